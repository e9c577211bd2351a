// Stored documents: the size limit, replacing a document in one transaction,
// look-ups, and the copy that is opened with the desktop's program.

#include "data/apperror.h"
#include "data/datamodule.h"
#include "data/userhooks.h"
#include "scratchdir.h"
#include "testdb.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns an empty array when the file cannot be opened, so a missing copy simply compares unequal
// to any non-empty expected content.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncates before writing so shorter content fully replaces a longer earlier file, and requires
// the write to report every byte as written.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Uses lstat, so a symbolic link reports its own mode rather than its target's. Masking with 07777
// keeps only the permission, setuid, setgid and sticky bits, so a folder created with 0700
// compares equal to mode_t(0700). A path that cannot be examined yields mode_t(-1), which matches
// no expected mode.
mode_t modeOf(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : mode_t(-1);
}

} // namespace

// Each slot runs between init and cleanup, so every test gets fresh scratch folders, environment
// variables, desktop hooks and database.
class TestDocuments : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sizeLimit_data();
    void sizeLimit();
    void storingAgainReplacesTheDocument();
    void failedReplacementKeepsTheOldDocument();
    void unreadableFileRaisesAndChangesNothing();
    void deviceWithoutDocument();
    void openingWritesTheCopyAndAsksTheDesktop_data();
    void openingWritesTheCopyAndAsksTheDesktop();
    void openingWithoutDocumentAsksNothing();
    void copyReplacesASymbolicLinkInsteadOfWritingThroughIt();
    void unsafeCopyFolderIsRefused_data();
    void unsafeCopyFolderIsRefused();
    void copyFolderFollowsTheEnvironment_data();
    void copyFolderFollowsTheEnvironment();

private:
    // Reads the row of one device straight from the table, bypassing the module, so tests check
    // what was really stored.
    QString docRow(qint64 id, QByteArray *content = nullptr);

    // The data folder, which becomes XDG_DATA_HOME in init.
    std::unique_ptr<ScratchDir> m_home;
    // Holds the source files that tests store as documents.
    std::unique_ptr<ScratchDir> m_files;
    // The base named by TEMP, under which the copy folder is expected.
    std::unique_ptr<ScratchDir> m_temp;
    std::unique_ptr<TestDataStore> m_store;
    std::unique_ptr<Tdm> m_data;
    // Every path the open-file hook received, in call order.
    QStringList m_opened;
    // Every text given to the progress hook; an empty string marks the panel being hidden.
    QStringList m_progress;
    // The answer the open-file hook returns, so a test can make the desktop refuse.
    bool m_desktopAccepts = true;
};

void TestDocuments::init()
{
    m_home = std::make_unique<ScratchDir>();
    m_files = std::make_unique<ScratchDir>();
    m_temp = std::make_unique<ScratchDir>();
    // TEMP points at a scratch folder and TMP is unset, so the copy folder lands under m_temp,
    // given that TEMP takes precedence.
    qputenv("XDG_DATA_HOME", m_home->path().toUtf8());
    qputenv("TEMP", m_temp->path().toUtf8());
    qunsetenv("TMP");
    m_opened.clear();
    m_progress.clear();
    m_desktopAccepts = true;
    // Hooks are installed before the store is created, so any call the module makes is recorded
    // from the start.
    CoreUi::setOpenFile([this](const QString &path) {
        m_opened << path;
        return m_desktopAccepts;
    });
    CoreUi::setProgress([this](const QString &text) { m_progress << text; });
    m_store = std::make_unique<TestDataStore>();
    m_data = std::make_unique<Tdm>();
    // The global dm is pointed at this test's module before the store is built on it.
    dm = m_data.get();
    m_store->create(*m_data);
    QVERIFY(m_data->isConnected());
}

void TestDocuments::cleanup()
{
    // The module is destroyed before dm is cleared. m_store is left for init to replace on the
    // next run.
    m_data.reset();
    dm = nullptr;
    CoreUi::setOpenFile(nullptr);
    CoreUi::setProgress(nullptr);
    qunsetenv("TEMP");
}

// The stored file name of a device ("<none>" without a row), and its bytes.
QString TestDocuments::docRow(qint64 id, QByteArray *content)
{
    QSqlQuery q(m_data->db);
    // typeof(DOC) must be 'blob' and PRIZNAK must be 0; any other combination yields "<bad row:
    // type>". For example, a DOC stored as text gives "<bad row: text>" and fails the name
    // comparison.
    q.prepare("SELECT FILENAME, DOC, typeof(DOC), PRIZNAK FROM DOKLADY WHERE RECID = ?");
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return "<none>";
    // Content is filled before the row check, so the caller sees the bytes even of a bad row.
    if (content)
        *content = q.value(1).toByteArray();
    if (q.value(2).toString() != "blob" || q.value(3).toInt() != 0)
        return "<bad row: " + q.value(2).toString() + ">";
    return q.value(0).toString();
}

// The boundary is 32 MiB = 33554432 bytes. 33554431 is accepted and 33554432 is refused, so only
// sizes strictly below the limit pass. An empty file is accepted.
void TestDocuments::sizeLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("empty file") << qint64(0) << true;
    QTest::newRow("one byte below 32 MiB") << qint64(33554431) << true;
    QTest::newRow("exactly 32 MiB") << qint64(33554432) << false;
    QTest::newRow("larger") << qint64(40000000) << false;
}

void TestDocuments::sizeLimit()
{
    QFETCH(qint64, size);
    QFETCH(bool, accepted);
    // An earlier document is stored first, so a refusal can be shown to keep the old row.
    const QString old = m_files->filePath("old.txt");
    writeFile(old, "earlier document");
    QVERIFY(m_data->storeDocument(12, old));

    const QString path = m_files->filePath("big.bin");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // resize makes a file of the requested size. Writing 'Z' into its last byte gives a
        // non-zero tail, so a copy cut short produces a different digest. The seek is skipped for
        // size 0, where there is no last byte.
        QVERIFY(file.resize(size));
        if (size > 0) {
            file.seek(size - 1);
            file.putChar('Z');
        }
    }
    // An oversized file is reported by returning false rather than by throwing.
    QCOMPARE(m_data->storeDocument(12, path), accepted);
    QByteArray stored;
    if (accepted) {
        QCOMPARE(docRow(12, &stored), QString("big.bin"));
        QCOMPARE(stored.size(), size);
        // The digest covers every byte, including the final 'Z'.
        QCOMPARE(QCryptographicHash::hash(stored, QCryptographicHash::Sha1),
                 QCryptographicHash::hash(fileBytes(path), QCryptographicHash::Sha1));
    } else {
        QCOMPARE(docRow(12, &stored), QString("old.txt"));
        QCOMPARE(stored, QByteArray("earlier document"));
    }
    // The document handle is closed after both acceptance and refusal.
    QVERIFY(!m_data->tDoc->isOpen());
}

void TestDocuments::storingAgainReplacesTheDocument()
{
    const QString first = m_files->filePath("navod.pdf");
    const QString second = m_files->filePath("servisni kniha.txt");
    writeFile(first, "first");
    writeFile(second, "second");
    QVERIFY(m_data->storeDocument(12, first));
    QVERIFY(m_data->storeDocument(13, first));
    // Storing again for device 12 replaces its row. A count of 2 shows no second row was added,
    // and device 13 keeps its own copy.
    QVERIFY(m_data->storeDocument(12, second));
    QString name;
    QVERIFY(m_data->documentName(12, name));
    QCOMPARE(name, QString("servisni kniha.txt"));
    QByteArray content;
    QCOMPARE(docRow(12, &content), name);
    QCOMPARE(content, QByteArray("second"));
    QCOMPARE(docRow(13), QString("navod.pdf"));
    QSqlQuery q(m_data->db);
    QVERIFY(q.exec("SELECT COUNT(*) FROM DOKLADY") && q.next());
    QCOMPARE(q.value(0).toInt(), 2);
}

void TestDocuments::failedReplacementKeepsTheOldDocument()
{
    const QString first = m_files->filePath("navod.pdf");
    const QString second = m_files->filePath("refused.txt");
    writeFile(first, "first");
    writeFile(second, "second");
    QVERIFY(m_data->storeDocument(12, first));
    {
        QSqlQuery q(m_data->db);
        // The trigger aborts only the insert of refused.txt, so the replacement fails after the
        // old row could already have been removed. Finding navod.pdf still present shows that
        // removal and insert are undone together.
        QVERIFY(q.exec("CREATE TRIGGER REFUSE BEFORE INSERT ON DOKLADY WHEN NEW.FILENAME = 'refused.txt' "
                       "BEGIN SELECT RAISE(ABORT, 'refused by test'); END"));
    }
    // A database failure surfaces as AppError, not as a false return.
    QVERIFY_THROWS_EXCEPTION(AppError, m_data->storeDocument(12, second));
    QByteArray content;
    QCOMPARE(docRow(12, &content), QString("navod.pdf"));
    QCOMPARE(content, QByteArray("first"));
    QVERIFY(!m_data->q.isActive());
    // Nothing is left half-open: the next store works, and no transaction is pending.
    QVERIFY(m_data->storeDocument(14, first));
    // SQLite cannot begin a transaction inside another, so a successful begin proves none was left
    // open. The rollback then ends this one.
    QVERIFY(m_data->db.transaction());
    QVERIFY(m_data->db.rollback());
}

void TestDocuments::unreadableFileRaisesAndChangesNothing()
{
    const QString first = m_files->filePath("navod.pdf");
    writeFile(first, "first");
    QVERIFY(m_data->storeDocument(12, first));
    // An unreadable source raises AppError, unlike an oversized one, and the stored row stays
    // unchanged.
    QVERIFY_THROWS_EXCEPTION(AppError, m_data->storeDocument(12, m_files->filePath("missing.pdf")));
    QCOMPARE(docRow(12), QString("navod.pdf"));
    QVERIFY(!m_data->tDoc->isOpen());
}

void TestDocuments::deviceWithoutDocument()
{
    QVERIFY(!m_data->hasDocument(12));
    QString name = "stale";
    // A device without a row makes documentName return false and clear the output, turning "stale"
    // into an empty string.
    QVERIFY(!m_data->documentName(12, name));
    QCOMPARE(name, QString());
    // Deleting a missing document reports false; deleting an existing one reports true.
    QVERIFY(!m_data->deleteDocument(12));
    QVERIFY(!m_data->tDoc->isOpen());

    const QString file = m_files->filePath("a.txt");
    writeFile(file, "a");
    QVERIFY(m_data->storeDocument(12, file));
    QVERIFY(m_data->hasDocument(12));
    QVERIFY(!m_data->hasDocument(13));
    QVERIFY(m_data->deleteDocument(12));
    QVERIFY(!m_data->hasDocument(12));
    QVERIFY(!m_data->tDoc->isOpen());
}

void TestDocuments::openingWritesTheCopyAndAsksTheDesktop_data()
{
    // The copy is named "svcf" followed by the device id, plus the text after the stored name's
    // last dot with some characters dropped. "archiv.tar.gz" gives ".gz". "plan.p d!f" loses the
    // space and '!' to give ".pdf". Rows whose text after the last dot contains a slash, or is
    // empty, get no extension. The last dot of "../../../etc/cron.d/job" is followed by "d/job",
    // so that copy is plain "svcf12".
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<QString>("copyName");
    QTest::addColumn<bool>("desktopAccepts");
    QTest::newRow("pdf") << "navod.pdf"
                         << "svcf12.pdf" << true;
    QTest::newRow("desktop refuses") << "navod.pdf"
                                     << "svcf12.pdf" << false;
    QTest::newRow("no dot") << "README"
                            << "svcf12" << true;
    QTest::newRow("last dot counts") << "archiv.tar.gz"
                                     << "svcf12.gz" << true;
    QTest::newRow("climbing out of the folder") << "../../../etc/cron.d/job"
                                                << "svcf12" << true;
    QTest::newRow("slashes after the dot") << "x.p/../../df"
                                           << "svcf12" << true;
    QTest::newRow("backslashes") << "..\\..\\evil.exe"
                                 << "svcf12.exe" << true;
    QTest::newRow("odd characters dropped") << "plan.p d!f"
                                            << "svcf12.pdf" << true;
    QTest::newRow("trailing dot") << "plan."
                                  << "svcf12" << true;
}

void TestDocuments::openingWritesTheCopyAndAsksTheDesktop()
{
    QFETCH(QString, storedName);
    QFETCH(QString, copyName);
    QFETCH(bool, desktopAccepts);
    m_desktopAccepts = desktopAccepts;
    // A name as a restored file might carry it.
    const QByteArray bytes("document\0bytes", 14);
    {
        QSqlQuery q(m_data->db);
        q.prepare("INSERT INTO DOKLADY (RECID, FILENAME, DOC) VALUES (12, ?, ?)");
        q.addBindValue(storedName);
        q.addBindValue(bytes);
        QVERIFY(q.exec());
    }
    // The result mirrors the hook's answer, and the copy is written even when the desktop refuses.
    QCOMPARE(m_data->openDocument(12), desktopAccepts);

    // The copy folder is TEMP/torvelka-<effective uid>.
    const QString folder = m_temp->filePath("torvelka-" + QString::number(::geteuid()));
    QCOMPARE(m_opened, QStringList{folder + "/" + copyName});
    QCOMPARE(fileBytes(m_opened[0]), bytes);
    QCOMPARE(modeOf(folder), mode_t(0700));
    // Exactly one entry, the copy itself, must be present, so no hidden or temporary leftovers may
    // remain.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{copyName});
    QCOMPARE(m_progress, QStringList({"Otevírám dokument...", QString()}));
    QVERIFY(!m_data->tDoc->isOpen());
    QVERIFY(!m_data->q.isActive());

    // Opening again overwrites the copy.
    {
        QSqlQuery q(m_data->db);
        // The blob literal holds the bytes compared at the end.
        QVERIFY(q.exec("UPDATE DOKLADY SET DOC = x'6E65776572' WHERE RECID = 12"));
    }
    // The second opening writes to the same path and overwrites the earlier copy.
    m_data->openDocument(12);
    QCOMPARE(m_opened.size(), 2);
    QCOMPARE(fileBytes(m_opened.last()), QByteArray("newer"));
}

void TestDocuments::openingWithoutDocumentAsksNothing()
{
    // Without a document, the progress panel is still shown and hidden, but the desktop is never
    // asked.
    QVERIFY(!m_data->openDocument(12));
    QVERIFY(m_opened.isEmpty());
    QCOMPARE(m_progress, QStringList({"Otevírám dokument...", QString()}));
    QVERIFY(!m_data->tDoc->isOpen());
}

void TestDocuments::copyReplacesASymbolicLinkInsteadOfWritingThroughIt()
{
    const QString victim = m_files->filePath("victim.txt");
    writeFile(victim, "must stay");
    // The folder must exist after this call, since the link is created inside it.
    const QString folder = Tdm::documentCopyFolder();
    // The link sits at the exact path the copy of "navod.txt" for device 12 will take.
    QVERIFY(QFile::link(victim, folder + "/svcf12.txt"));

    const QString doc = m_files->filePath("navod.txt");
    writeFile(doc, "document");
    QVERIFY(m_data->storeDocument(12, doc));
    QVERIFY(m_data->openDocument(12));

    QCOMPARE(fileBytes(victim), QByteArray("must stay"));
    const QFileInfo copy(folder + "/svcf12.txt");
    QVERIFY(!copy.isSymLink());
    QCOMPARE(fileBytes(copy.filePath()), QByteArray("document"));
}

void TestDocuments::unsafeCopyFolderIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("symbolic link to another folder") << "link";
    QTest::newRow("regular file") << "file";
    QTest::newRow("folder of another user") << "foreign";
}

// Each row leaves something unsafe at the copy folder's path: a link to another folder, a plain
// file, or a folder owned by other user ids. Opening must throw without calling the desktop and
// without writing anywhere.
void TestDocuments::unsafeCopyFolderIsRefused()
{
    QFETCH(QString, kind);
    const QString folder = m_temp->filePath("torvelka-" + QString::number(::geteuid()));
    ScratchDir elsewhere;
    if (kind == "link") {
        QVERIFY(QFile::link(elsewhere.path(), folder));
    } else if (kind == "file") {
        writeFile(folder, "x");
    } else {
        // Only root can hand a folder to other user ids with chown, so this row is skipped
        // otherwise.
        if (::geteuid() != 0)
            QSKIP("needs root to give a folder to another user");
        QVERIFY(QDir().mkdir(folder));
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    }
    const QString doc = m_files->filePath("navod.txt");
    writeFile(doc, "document");
    QVERIFY(m_data->storeDocument(12, doc));
    QVERIFY_THROWS_EXCEPTION(AppError, m_data->openDocument(12));
    QVERIFY(m_opened.isEmpty());
    QVERIFY(QDir(elsewhere.path()).isEmpty());
    if (kind == "foreign")
        QVERIFY(QDir(folder).isEmpty());
    QCOMPARE(m_progress.last(), QString()); // the panel is hidden after the error
    QVERIFY(!m_data->tDoc->isOpen());
}

// The expected precedence is TEMP, then TMP, then TMPDIR.
void TestDocuments::copyFolderFollowsTheEnvironment_data()
{
    QTest::addColumn<bool>("setTemp");
    QTest::addColumn<bool>("setTmp");
    QTest::addColumn<QString>("expectedBase"); // "TEMP", "TMP" or "TMPDIR"
    QTest::newRow("TEMP first") << true << true << "TEMP";
    QTest::newRow("TMP without TEMP") << false << true << "TMP";
    QTest::newRow("neither: the system's folder") << false << false << "TMPDIR";
}

void TestDocuments::copyFolderFollowsTheEnvironment()
{
    QFETCH(bool, setTemp);
    QFETCH(bool, setTmp);
    QFETCH(QString, expectedBase);
    ScratchDir temp, tmp, tmpdir;
    // The old TMPDIR is restored afterwards. An empty value and an unset one are both restored as
    // unset.
    const QByteArray oldTmpdir = qgetenv("TMPDIR");
    // init set TEMP, so it is cleared first for the rows that leave it out.
    qunsetenv("TEMP");
    if (setTemp)
        qputenv("TEMP", temp.path().toUtf8());
    if (setTmp)
        qputenv("TMP", tmp.path().toUtf8());
    qputenv("TMPDIR", tmpdir.path().toUtf8());
    const QString base = expectedBase == "TEMP" ? temp.path() : expectedBase == "TMP" ? tmp.path() : tmpdir.path();
    const QString expected = base + "/torvelka-" + QString::number(::geteuid());
    // An existing folder that others could read is closed to them.
    QVERIFY(QDir().mkdir(expected));
    QVERIFY(::chmod(QFile::encodeName(expected).constData(), 0755) == 0);
    const QString folder = Tdm::documentCopyFolder();
    // The variables are restored before any comparison can return early. Otherwise they would keep
    // naming scratch folders that are removed when this slot ends.
    qunsetenv("TMP");
    if (oldTmpdir.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTmpdir);
    QCOMPARE(folder, expected);
    QCOMPARE(modeOf(folder), mode_t(0700));
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestDocuments)
#include "tst_documents.moc"
