// Several workstations on one database server: what one writes shows in the
// other within two seconds, a restore by one is never overwritten by a save
// the other began before it, and a program whose server stopped and started
// again connects by itself with nothing lost or written half.
// Runs on the PostgreSQL server that TORVELKA_TEST_SERVER names.

#include "data/apperror.h"
#include "data/datamodule.h"
#include "data/schema.h"
#include "data/serverbackup.h"
#include "data/userhooks.h"
#include "scratchdir.h"
#include "testdb.h"

#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QtTest>

namespace {

// What another workstation's commit may take to show.
constexpr int followLimitMs = 2000;

QStringList shownValues(const TTable &table, const QString &field)
{
    QStringList values;
    const int column = table.fieldIndex(field);
    for (int row = 0; row < table.recordCount(); ++row)
        values << table.valueAt(row, column).toString();
    return values;
}

// A connection of another workstation that writes as psql would.
class OtherWorkstation
{
public:
    explicit OtherWorkstation(const QString &connInfo)
        : m_name(QStringLiteral("other-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
        if (!TestStore::openOnServer(m_db, connInfo))
            qFatal("cannot open the other workstation's connection: %s", qPrintable(m_db.lastError().text()));
    }
    ~OtherWorkstation()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return m_db; }
    void exec(const QString &sql) const
    {
        QSqlQuery q(m_db);
        if (!q.exec(sql))
            qFatal("the other workstation's statement failed: %s", qPrintable(q.lastError().text()));
    }
    QVariant scalar(const QString &sql) const
    {
        QSqlQuery q(m_db);
        if (!q.exec(sql) || !q.next())
            return {};
        return q.value(0);
    }

private:
    QString m_name;
    QSqlDatabase m_db;
};

// Runs tools/pgserver.sh with a command; its standard output, or nothing
// when it failed.
std::optional<QByteArray> pgServer(const QStringList &arguments, const QString &folder = QString())
{
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("TORVELKA_TEST_PGDIR"));
    script.setProcessEnvironment(environment);
    script.start(QStringLiteral(PGSERVER_SCRIPT), folder.isEmpty() ? arguments : arguments + QStringList{folder});
    if (!script.waitForFinished(120000) || script.exitCode() != 0)
        qWarning("pgserver.sh %s failed: %s", qPrintable(arguments.join(' ')),
                 script.readAllStandardError().constData());
    if (script.exitCode() != 0)
        return std::nullopt;
    return script.readAllStandardOutput();
}

// The value of one export line of pgserver.sh ("export NAME='value'").
QString exported(const QByteArray &lines, const QString &name)
{
    for (const QByteArray &line : lines.split('\n')) {
        const QString text = QString::fromUtf8(line);
        const QString head = QStringLiteral("export ") + name + QStringLiteral("='");
        if (text.startsWith(head) && text.endsWith(QLatin1Char('\'')))
            return text.mid(head.size(), text.size() - head.size() - 1);
    }
    return {};
}

} // namespace

class TestWorkstations : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void deviceAddedInOneProgramAppearsInTheOther();
    void writesOfAnotherWorkstationShowKeepingTheCurrentRows_data();
    void writesOfAnotherWorkstationShowKeepingTheCurrentRows();
    void databaseMadeBeforeTheNotificationsGetsThem();
    void statementsThatChangeNoRowTellNoOne();
    void saveOpenDuringAnotherWorkstationsRestoreIsRefused_data();
    void saveOpenDuringAnotherWorkstationsRestoreIsRefused();
    void serverStoppedAndStartedUnderARunningProgram();

private:
    std::unique_ptr<ScratchDir> m_home;
    QStringList m_messages;
};

void TestWorkstations::init()
{
    m_home = std::make_unique<ScratchDir>();
    qputenv("XDG_DATA_HOME", m_home->path().toUtf8());
    m_messages.clear();
    CoreUi::setErrorQuestion([this](const QString &, const QString &text, const std::exception *error) {
        m_messages << text + (error ? QStringLiteral(" / ") + errorMessage(*error) : QString());
        return 7;
    });
    CoreUi::setQuestion([this](const QString &, const QString &text, int, int) {
        m_messages << text;
        return 7;
    });
}

void TestWorkstations::cleanup()
{
    CoreUi::setErrorQuestion(nullptr);
    CoreUi::setQuestion(nullptr);
}

void TestWorkstations::deviceAddedInOneProgramAppearsInTheOther()
{
    // Two programs, each with its own settings folder, on one database.
    TestDataStore store;
    Tdm data;
    store.create(data);
    QVERIFY(data.tablesOpen());
    for (const QString &name : {QStringLiteral("Traktor"), QStringLiteral("Bagr")}) {
        data.tZarizeni->append();
        data.tZarizeni->setValue("NAZEV", name);
        data.tZarizeni->post();
    }
    QVERIFY(data.tZarizeni->locate(data.tZarizeni->lastPostedRecid()));
    const qint64 current = data.tZarizeni->recid();

    const ScratchDir otherHome;
    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(QStringLiteral(WORKSTATION_CHILD), {otherHome.path(), store.connInfo(), "add-device", "Jeřáb"});
    QVERIFY(other.waitForFinished(60000));
    QCOMPARE(other.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(shownValues(*data.tZarizeni, "NAZEV").contains("Jeřáb"), followLimitMs);
    QCOMPARE(data.tZarizeni->recid(), current);

    // And the other way round: the other program, running, shows a device
    // this one adds.
    QProcess waiting;
    waiting.start(QStringLiteral(WORKSTATION_CHILD),
                  {otherHome.path(), store.connInfo(), "await-device", "Vysokozdvižný vozík", "5000"});
    QVERIFY(waiting.waitForReadyRead(60000));
    QCOMPARE(waiting.readLine().trimmed(), QByteArray("ready"));
    data.tZarizeni->append();
    data.tZarizeni->setValue("NAZEV", QStringLiteral("Vysokozdvižný vozík"));
    data.tZarizeni->post();
    QVERIFY(waiting.waitForFinished(60000));
    QCOMPARE(waiting.exitCode(), 0);
}

void TestWorkstations::writesOfAnotherWorkstationShowKeepingTheCurrentRows_data()
{
    // What the other workstation writes (%1 the current device, %2 its
    // current work, %3 the catalogue name of that work), the table of ours
    // that must show it, its field and the value.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::newRow("a device") << "INSERT INTO zarizeni (nazev) VALUES ('Sekačka')"
                              << "ZARIZENI"
                              << "NAZEV"
                              << "Sekačka";
    QTest::newRow("a device renamed") << "UPDATE zarizeni SET nazev = 'Nakladač' WHERE recid = %1"
                                      << "ZARIZENI"
                                      << "NAZEV"
                                      << "Nakladač";
    QTest::newRow("prescribed work") << "INSERT INTO ukony (zarid, priznak, ukonn, jednotka, hodnota, aktivni) "
                                        "VALUES (%1, 1, %3, 1, 777, 'Y')"
                                     << "UKONY"
                                     << "HODNOTA"
                                     << "777";
    QTest::newRow("an operation record")
        << "INSERT INTO provoz (zarid, datum, jednotka, hodnota, popis) VALUES (%1, '2024-03-01', 1, 55, 'Jízda')"
        << "PROVOZ"
        << "POPIS"
        << "Jízda";
    QTest::newRow("performed maintenance")
        << "INSERT INTO proved (zarid, ukonid, provedeno, poznamka) VALUES (%1, %2, '2024-03-02', 'Hotovo')"
        << "PROVED"
        << "POZNAMKA"
        << "Hotovo";
    QTest::newRow("a catalogue name") << "UPDATE nazvyuk SET nazev = 'Výměna filtru' WHERE recid = %3"
                                      << "NAZVYUK"
                                      << "NAZEV"
                                      << "Výměna filtru";
}

void TestWorkstations::writesOfAnotherWorkstationShowKeepingTheCurrentRows()
{
    QFETCH(QString, sql);
    QFETCH(QString, table);
    QFETCH(QString, field);
    QFETCH(QString, value);
    TestDataStore store;
    Tdm data;
    store.create(data);
    QVERIFY(data.tablesOpen());
    OtherWorkstation other(store.connInfo());
    other.exec("INSERT INTO nazvyuk (nazev) VALUES ('Výměna oleje')");
    const qint64 name = other.scalar("SELECT max(recid) FROM nazvyuk").toLongLong();
    other.exec("INSERT INTO zarizeni (nazev) VALUES ('Traktor'), ('Bagr')");
    const qint64 device = other.scalar("SELECT max(recid) FROM zarizeni").toLongLong();
    other.exec(QStringLiteral("INSERT INTO ukony (zarid, priznak, ukonn, jednotka, hodnota, aktivni) "
                              "VALUES (%1, 1, %2, 1, 1000, 'Y')")
                   .arg(device)
                   .arg(name));
    const qint64 work = other.scalar("SELECT max(recid) FROM ukony").toLongLong();
    // Our program on the second device and its work.
    QTRY_VERIFY_WITH_TIMEOUT(data.tZarizeni->locate(device), followLimitMs);
    QTRY_VERIFY_WITH_TIMEOUT(data.tUkony->locate(work), followLimitMs);

    other.exec(sql.replace("%1", QString::number(device))
                   .replace("%2", QString::number(work))
                   .replace("%3", QString::number(name)));
    TTable *shown = nullptr;
    for (TTable *t : {data.tZarizeni, data.tUkony, data.tProvoz, data.tProved, data.tNazvyUk})
        if (t->tableName() == table)
            shown = t;
    QVERIFY(shown);
    QTRY_VERIFY_WITH_TIMEOUT(shownValues(*shown, field).contains(value), followLimitMs);
    QCOMPARE(data.tZarizeni->recid(), device);
    QCOMPARE(data.tUkony->recid(), work);
    if (table == "NAZVYUK") // the works show the catalogue's name
        QTRY_COMPARE_WITH_TIMEOUT(data.tUkony->value("LUKONN").toString(), value, followLimitMs);
}

void TestWorkstations::databaseMadeBeforeTheNotificationsGetsThem()
{
    // A database made by the program before it notified of changes: the
    // schema without them.
    TestDataStore store;
    {
        OtherWorkstation maker(store.connInfo());
        QSqlQuery q(maker.db());
        QVERIFY2(q.exec(Schema::serverCreationScript()), qPrintable(q.lastError().text()));
        QVERIFY(!Schema::hasLiveChanges(maker.db()));
    }
    Tdm data;
    store.create(data);
    QVERIFY(data.tablesOpen());
    QVERIFY(Schema::hasLiveChanges(data.db));
    OtherWorkstation other(store.connInfo());
    other.exec("INSERT INTO zarizeni (nazev) VALUES ('Sekačka')");
    QTRY_VERIFY_WITH_TIMEOUT(shownValues(*data.tZarizeni, "NAZEV").contains("Sekačka"), followLimitMs);
}

// The evaluation writes every work's flag where it stands, which changes no
// row: the other workstations are not told, or every count anywhere would
// have all of them read their tables again.
void TestWorkstations::statementsThatChangeNoRowTellNoOne()
{
    TestDataStore store;
    Tdm data;
    store.create(data);
    QVERIFY(data.tablesOpen());
    OtherWorkstation listener(store.connInfo());
    QVERIFY(listener.db().driver()->subscribeToNotification(QStringLiteral("torvelka")));
    QSignalSpy told(listener.db().driver(), &QSqlDriver::notification);
    OtherWorkstation writer(store.connInfo());

    // The insert and what its trigger writes.
    writer.exec("INSERT INTO zarizeni (nazev) VALUES ('Traktor')");
    QTRY_VERIFY_WITH_TIMEOUT(!told.isEmpty(), followLimitMs);
    QTest::qWait(300);
    told.clear();
    writer.exec("UPDATE zarizeni SET nazev = 'Traktor' WHERE recid = -1");
    writer.exec("DELETE FROM zarizeni WHERE recid = -1");
    writer.exec("UPDATE ukony SET aktivni = 'Y' WHERE recid = -1");
    writer.exec("UPDATE zarizeni SET popis = 'modrý'");
    QTRY_COMPARE_WITH_TIMEOUT(told.count(), 1, followLimitMs);
    QTest::qWait(300);
    QCOMPARE(told.count(), 1);
    QVERIFY2(told.first().at(2).toString().startsWith(QStringLiteral("zarizeni UPDATE ")),
             qPrintable(told.first().at(2).toString()));
}

void TestWorkstations::saveOpenDuringAnotherWorkstationsRestoreIsRefused_data()
{
    QTest::addColumn<bool>("newRow");
    QTest::newRow("a changed device") << false;
    QTest::newRow("a new device") << true;
}

void TestWorkstations::saveOpenDuringAnotherWorkstationsRestoreIsRefused()
{
    QFETCH(bool, newRow);
    TestDataStore store;
    Tdm data;
    store.create(data);
    QVERIFY(data.tablesOpen());
    data.tZarizeni->append();
    data.tZarizeni->setValue("NAZEV", QStringLiteral("Traktor"));
    data.tZarizeni->post();
    const qint64 kept = data.tZarizeni->lastPostedRecid();
    const QString backup = m_home->path() + QStringLiteral("/zaloha.db3");
    QVERIFY(data.backupTo(backup));
    const QString backedUp = store.content(QString());
    data.tZarizeni->append();
    data.tZarizeni->setValue("NAZEV", QStringLiteral("Po záloze"));
    data.tZarizeni->post();

    // An editor open on our workstation...
    QVERIFY(data.tZarizeni->locate(kept));
    if (newRow)
        data.tZarizeni->append();
    else
        data.tZarizeni->edit();
    data.tZarizeni->setValue("NAZEV", QStringLiteral("Zapsáno před obnovou"));
    // ... while the other restores the backup.
    {
        OtherWorkstation other(store.connInfo());
        ServerBackup::restoreFrom(other.db(), backup,
                                  [&data](const QString &path) { return data.backupProblems(path); });
    }
    QVERIFY_THROWS_EXCEPTION(WriteRefused, data.tZarizeni->post());
    QCOMPARE(store.content(QString()), backedUp);

    // Closed without saving, the tables read the restored data.
    data.tZarizeni->cancel();
    QTRY_VERIFY_WITH_TIMEOUT(!shownValues(*data.tZarizeni, "NAZEV").contains("Po záloze"), followLimitMs);
    QCOMPARE(shownValues(*data.tZarizeni, "NAZEV"), QStringList{"Traktor"});
    // Later saves go into the restored data.
    data.tZarizeni->edit();
    data.tZarizeni->setValue("NAZEV", QStringLiteral("Traktor 2"));
    data.tZarizeni->post();
    QCOMPARE(OtherWorkstation(store.connInfo()).scalar("SELECT nazev FROM zarizeni").toString(),
             QStringLiteral("Traktor 2"));
}

void TestWorkstations::serverStoppedAndStartedUnderARunningProgram()
{
    // A server of this test's own: stopping the suites' server would cut
    // off the suites that run beside this one.
    const QByteArray lines = pgServer({QStringLiteral("start")}).value_or(QByteArray());
    const QString folder = exported(lines, QStringLiteral("TORVELKA_TEST_PGDIR"));
    const QString connInfo = exported(lines, QStringLiteral("TORVELKA_TEST_SERVER"));
    QVERIFY2(!folder.isEmpty() && !connInfo.isEmpty(), lines.constData());
    const auto removed = qScopeGuard([&folder] { pgServer({QStringLiteral("stop")}, folder); });

    Tdm data;
    data.chooseStore(DataStore::server(connInfo));
    data.DataModuleCreate();
    QVERIFY(data.tablesOpen());
    QSignalSpy connection(&data, &Tdm::serverConnectionChanged);
    data.tZarizeni->append();
    data.tZarizeni->setValue("NAZEV", QStringLiteral("Traktor"));
    data.tZarizeni->post();
    // An editor open with what was typed.
    data.tZarizeni->append();
    data.tZarizeni->setValue("NAZEV", QStringLiteral("Rozepsaný"));

    QVERIFY(pgServer({QStringLiteral("pause")}, folder));
    QTRY_VERIFY_WITH_TIMEOUT(data.serverConnectionLost(), 5000);
    QCOMPARE(connection.size(), 1);
    QCOMPARE(connection.first().first().toBool(), false);
    QVERIFY(!data.isConnected());
    // The editor keeps what was typed and the grids their rows; a save
    // fails and leaves it so.
    QCOMPARE(data.tZarizeni->state(), TTable::State::Insert);
    QVERIFY_THROWS_EXCEPTION(AppError, data.tZarizeni->post());
    QCOMPARE(data.tZarizeni->value("NAZEV").toString(), QStringLiteral("Rozepsaný"));
    data.tZarizeni->cancel();
    data.tZarizeni->refresh();
    QCOMPARE(shownValues(*data.tZarizeni, "NAZEV"), QStringList{"Traktor"});
    // Nothing to say more than once while it is away.
    QTest::qWait(3000);
    QCOMPARE(connection.size(), 1);
    QVERIFY(m_messages.isEmpty());

    QVERIFY(pgServer({QStringLiteral("resume")}, folder));
    QTRY_VERIFY_WITH_TIMEOUT(!data.serverConnectionLost() && data.isConnected(), Tdm::reconnectLimitMs + 5000);
    QCOMPARE(connection.size(), 2);
    QCOMPARE(connection.last().first().toBool(), true);
    // Nothing of the failed save was written; the save works again.
    OtherWorkstation other(connInfo);
    QCOMPARE(other.scalar("SELECT count(*) FROM zarizeni").toInt(), 1);
    data.tZarizeni->append();
    data.tZarizeni->setValue("NAZEV", QStringLiteral("Rozepsaný"));
    data.tZarizeni->post();
    QCOMPARE(other.scalar("SELECT count(*) FROM zarizeni").toInt(), 2);
    // And the others' writes show again: it listens on the new connection.
    other.exec("INSERT INTO zarizeni (nazev) VALUES ('Bagr')");
    QTRY_VERIFY_WITH_TIMEOUT(shownValues(*data.tZarizeni, "NAZEV").contains("Bagr"), followLimitMs);
}

QTEST_GUILESS_MAIN(TestWorkstations)
#include "tst_workstations.moc"
