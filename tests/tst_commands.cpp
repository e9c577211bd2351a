// The main window's delete commands and its document command: what they ask,
// what a delete removes, and what follows it.

#include "data/datamodule.h"
#include "data/userhooks.h"
#include "dialogs/questiondialog.h"
#include "guitest.h"
#include "mainwindow/mainwindow.h"
#include "scratchdir.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QtTest>

namespace {

// One question dialog as answer() saw it: its window title, trimmed, and the plain text of its
// memo.
struct Asked
{
    QString title;
    QString text;
};

} // namespace

class TestCommands : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void deleteDevice_data();
    void deleteDevice();
    void deletePrescribedWorkWithItsMaintenance();
    void deletePerformedMaintenanceReevaluates();
    void deleteOperationRecordRecalculates();
    void documentCommand();

private:
    void exec(const QString &sql);
    int count(const QString &sql);
    // Answers the coming messages in order (true: "Ano") and records them.
    void answer(const QList<bool> &answers);

    std::unique_ptr<ScratchDir> m_home;
    // Owns the data module for one test; the global dm points at it from init until cleanup.
    std::unique_ptr<Tdm> m_data;
    std::unique_ptr<TsvcMainWnd> m_window;
    QList<Asked> m_asked;
    // Paths handed to the open-file hook, in call order, including those it refused.
    QStringList m_opened;
    // The open-file hook's result, so a test can make the desktop refuse a document; init resets
    // it to true.
    bool m_openAccepted = true;
};

// Each test gets a fresh scratch home, a newly created data module with the same rows, and a new
// shown main window, so no test sees another's deletions.
void TestCommands::init()
{
    m_home = std::make_unique<ScratchDir>();
    // The data folder and temporary files are redirected into the scratch directory, so the
    // module's database and any written documents land there.
    qputenv("XDG_DATA_HOME", m_home->path().toUtf8());
    qputenv("TEMP", m_home->path().toUtf8());
    m_asked.clear();
    m_opened.clear();
    m_openAccepted = true;
    // The help hook always declines, and the open-file hook records the path instead of starting a
    // viewer.
    CoreUi::setHelp([](int) { return false; });
    CoreUi::setOpenFile([this](const QString &path) {
        m_opened << path;
        return m_openAccepted;
    });
    m_data = std::make_unique<Tdm>();
    // Set before DataModuleCreate and before the window is built, so code that reads the global dm
    // finds this test's module.
    dm = m_data.get();
    m_data->DataModuleCreate();
    // Device 1 (A1) has a one-off work done once and two operation records;
    // device 2 (B2) has nothing.
    exec("INSERT INTO NAZVYUK (NAZEV) VALUES ('Výměna oleje')");
    // POCATEKK 1000 is A1's starting value; the PROVOZ rows below carry running totals from it:
    // 1000 + 100 = 1100, then 1100 + 50 = 1150.
    exec("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKK) VALUES ('Auto', 'A1', 1000), ('Auto', 'B2', 0)");
    exec("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA, AKTIVNI) VALUES (1, 2, 1, 1, 500, 'N')");
    exec("INSERT INTO PROVED (ZARID, UKONID, PROVEDENO) VALUES (1, 1, '2026-01-05')");
    exec("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA, PRIZNAK) VALUES (1, '2026-01-10', 1, 100, 1100)");
    exec("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA, PRIZNAK) VALUES (1, '2026-02-10', 1, 50, 1150)");
    exec("INSERT INTO DOKLADY (RECID, FILENAME, DOC) VALUES (1, 'navod.pdf', x'255044462D')");
    m_data->tNazvyUk->refresh();
    m_data->tZarizeni->refresh();
    // A1 becomes the current device; tests that need B2 move to the last record themselves.
    m_data->tZarizeni->first();
    m_window = std::make_unique<TsvcMainWnd>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestCommands::cleanup()
{
    // Runs before teardown while the window still exists; the window goes before the data module
    // it reads through dm, and dm is cleared last so it never points at a freed module.
    failUnseenModalWindows();
    m_window.reset();
    m_data.reset();
    dm = nullptr;
    CoreUi::setHelp(nullptr);
    CoreUi::setOpenFile(nullptr);
}

void TestCommands::exec(const QString &sql)
{
    QSqlQuery q(m_data->db);
    QVERIFY2(q.exec(sql), qPrintable(sql));
}

int TestCommands::count(const QString &sql)
{
    QSqlQuery q(m_data->db);
    // Yields -1 when the statement fails or returns no row, so a broken query never matches an
    // expected count.
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

// The handler given to whenModalShown takes the first answer, and after clicking it calls answer
// with the rest, so each following dialog gets the next answer; an empty list stops the chain.
void TestCommands::answer(const QList<bool> &answers)
{
    if (answers.isEmpty())
        return;
    whenModalShown([this, answers](QWidget *w) {
        auto *d = qobject_cast<TfDialogy *>(w);
        // A window that is no TfDialogy is recorded with an empty title and text and gets no
        // click, yet it still uses up its answer.
        m_asked << Asked{d ? d->windowTitle().trimmed() : QString(), d ? d->memo->toPlainText() : QString()};
        const QList<bool> rest = answers.mid(1);
        // A true answer clicks btnYOK only when that button is visible; otherwise btnNCan is
        // clicked, even for a true answer.
        if (d && answers.first() && d->btnYOK->isVisible())
            d->btnYOK->click();
        else if (d)
            d->btnNCan->click();
        answer(rest);
    });
}

void TestCommands::deleteDevice_data()
{
    QTest::addColumn<QString>("designation");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<bool>("deleted");

    QTest::newRow("no records: only the final question")
        << "B2" << QList<bool>{true} << QStringList{"Vymazat zařízení Auto B2  (1)"} << true;
    QTest::newRow("records: warning, then No")
        << "A1" << QList<bool>{true, false} << QStringList{"Upozornění", "Vymazat zařízení Auto A1  (1)"} << false;
    QTest::newRow("records: No to the warning") << "A1" << QList<bool>{false} << QStringList{"Upozornění"} << false;
    QTest::newRow("records: warning and Yes")
        << "A1" << QList<bool>{true, true} << QStringList{"Upozornění", "Vymazat zařízení Auto A1  (1)"} << true;
}

void TestCommands::deleteDevice()
{
    QFETCH(QString, designation);
    QFETCH(QList<bool>, answers);
    QFETCH(QStringList, titles);
    QFETCH(bool, deleted);
    // B2 is the second inserted device, so last() selects it.
    if (designation == "B2")
        m_data->tZarizeni->last();
    // Taken before the trigger because the current record moves once the device is deleted.
    const qint64 device = m_data->tZarizeni->recid();
    answer(answers);
    m_window->action("acSmazatZ")->trigger();
    QStringList seen;
    for (const Asked &a : m_asked)
        seen << a.title;
    QCOMPARE(seen, titles);
    if (designation == "A1" && !m_asked.isEmpty())
        QCOMPARE(m_asked.first().text,
                 QString("Zařízení \"Auto A1  (1)\" již má pořízeny záznamy v předepsaných pracech, "
                         "nebo provozních záznamech. Budou vymazány také."));
    QCOMPARE(count(QString("SELECT COUNT(*) FROM ZARIZENI WHERE RECID=%1").arg(device)), deleted ? 0 : 1);
    if (deleted && designation == "A1") {
        for (const char *table : {"UKONY", "PROVED", "PROVOZ"})
            QCOMPARE(count(QString("SELECT COUNT(*) FROM %1").arg(table)), 0);
        QCOMPARE(count("SELECT COUNT(*) FROM DOKLADY"), 1); // the document row stays
    }
    // Two devices exist after init, so one deletion leaves 1 and a refusal leaves 2.
    QCOMPARE(m_data->tZarizeni->recordCount(), deleted ? 1 : 2);
    // The command states follow: one device is always left here.
    QVERIFY(m_window->action("acSmazatZ")->isEnabled());
}

void TestCommands::deletePrescribedWorkWithItsMaintenance()
{
    // The single PROVED row belongs to A1's only work, which the delete below removes together
    // with that row.
    QCOMPARE(m_data->tProved->recordCount(), 1);
    answer({true, true});
    m_window->action("acSmazatU")->trigger();
    QCOMPARE(m_asked.size(), 2);
    QCOMPARE(m_asked[0].text,
             QString("Předepsaná práce \"Výměna oleje\" již má pořízeny záznamy v údržbě. Budou vymazány také."));
    QCOMPARE(m_asked[1].title, QString("Vymazat předepsanou práci"));
    QCOMPARE(m_asked[1].text, QString("Opravdu vymazat tento záznam (Výměna oleje) ?"));
    QCOMPARE(count("SELECT COUNT(*) FROM UKONY"), 0);
    QCOMPARE(count("SELECT COUNT(*) FROM PROVED"), 0);
    QCOMPARE(m_data->tProved->recordCount(), 0);
    // A1 has no prescribed work left, so the commands on a work and on performing it are both
    // disabled.
    QVERIFY(!m_window->action("acSmazatU")->isEnabled());
    QVERIFY(!m_window->action("acProvedP")->isEnabled());
}

void TestCommands::deletePerformedMaintenanceReevaluates()
{
    // The one-off work counts as done while its performance exists.
    answer({true});
    m_window->action("acProvedX")->trigger();
    QCOMPARE(m_asked.size(), 1);
    QCOMPARE(m_asked[0].title, QString("Vymazat údržbu"));
    QCOMPARE(m_asked[0].text, QString("Opravdu vymazat vybraný záznam údržby?"));
    QCOMPARE(count("SELECT COUNT(*) FROM PROVED"), 0);
    QCOMPARE(m_data->tProved->recordCount(), 0);
    // Re-evaluated: no performance any more, so the work is active again.
    QSqlQuery q(m_data->db);
    // Checked in the table, not in a cached dataset, to show that the re-evaluation was written.
    QVERIFY(q.exec("SELECT AKTIVNI FROM UKONY WHERE RECID=1") && q.next());
    QCOMPARE(q.value(0).toString(), QString("Y"));
    QVERIFY(!m_window->action("acProvedX")->isEnabled());
}

void TestCommands::deleteOperationRecordRecalculates()
{
    // Newest first: the 50 km record of February goes.
    QCOMPARE(m_data->tProvoz->value("HODNOTA").toDouble(), 50.0);
    // RECID 1 should be 1000 + 100 = 1100 once the February record is gone; 9999 ensures that the
    // 1100 checked below comes from the recalculation, not from the stored value.
    exec("UPDATE PROVOZ SET PRIZNAK=9999 WHERE RECID=1"); // a wrong state the recalculation mends
    answer({true});
    m_window->action("acProvozX")->trigger();
    QCOMPARE(m_asked.size(), 1);
    QCOMPARE(m_asked[0].title, QString("Vymazat provoz"));
    QCOMPARE(count("SELECT COUNT(*) FROM PROVOZ"), 1);
    QCOMPARE(count("SELECT PRIZNAK FROM PROVOZ"), 1100);
    QVERIFY(m_window->action("acProvozX")->isEnabled());

    // Deleting the last one disables the command; "Ne" deletes nothing.
    answer({false});
    m_window->action("acProvozX")->trigger();
    QCOMPARE(count("SELECT COUNT(*) FROM PROVOZ"), 1);
    answer({true});
    m_window->action("acProvozX")->trigger();
    QCOMPARE(count("SELECT COUNT(*) FROM PROVOZ"), 0);
    QVERIFY(!m_window->action("acProvozX")->isEnabled());
}

void TestCommands::documentCommand()
{
    // Device A1 has a document: it opens without a message.
    m_window->action("acDoc")->trigger();
    QVERIFY(m_asked.isEmpty());
    QCOMPARE(m_opened.size(), 1);
    QVERIFY(m_opened[0].endsWith("/svcf1.pdf"));

    // The desktop refusing to open it.
    m_openAccepted = false;
    // The failure message is answered with false; the refused path is still recorded in m_opened,
    // because the hook records before it returns.
    answer({false});
    m_window->action("acDoc")->trigger();
    QCOMPARE(m_asked.size(), 1);
    QCOMPARE(m_asked[0].text, QString("Dokument se nepodařilo otevřit."));

    // Device B2 has none.
    m_data->tZarizeni->last();
    answer({false});
    m_window->action("acDoc")->trigger();
    QCOMPARE(m_asked.size(), 2);
    QCOMPARE(m_asked[1].title, QString("Upozornění"));
    QCOMPARE(m_asked[1].text, QString("Vybrané zařízení nemá vložen žádný dokument."));
    // Two entries: A1's opened document and the refused attempt; B2 without a document adds none.
    QCOMPARE(m_opened.size(), 2);
}

QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
