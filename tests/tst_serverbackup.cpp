// Backup and restore on a database server, against a real PostgreSQL (the
// maintenance database named by TORVELKA_TEST_SERVER; skipped without it):
// a server's backup is the file edition's kind of file, a restore replaces
// the server's data all or nothing.

#include "data/apperror.h"
#include "data/datamodule.h"
#include "data/datastore.h"
#include "data/schema.h"
#include "data/serverbackup.h"
#include "scratchdir.h"
#include "testdb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QtTest>

namespace {

QString maintenanceServer()
{
    return qEnvironmentVariable("TORVELKA_TEST_SERVER");
}

// One statement on a connection, with bound values when given; fails the
// test run on error.
void execOn(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    bool ok = true;
    if (values.isEmpty()) {
        ok = q.exec(sql);
    } else {
        ok = q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        ok = ok && q.exec();
    }
    if (!ok)
        qFatal("statement failed: %s\n%s", qPrintable(q.lastError().text()), qPrintable(sql));
}

QVariant scalarOn(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        qFatal("query failed: %s\n%s", qPrintable(q.lastError().text()), qPrintable(sql));
    return q.value(0);
}

// A connection of its own to a database of the test server (its
// maintenance database when none is named).
QSqlDatabase connectTo(const QString &name, const QString &database = QString())
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    QString options = ServerAddress::keywordForm(maintenanceServer());
    if (!database.isEmpty())
        options += QStringLiteral(" dbname=") + database;
    db.setConnectOptions(options);
    if (!db.open())
        qFatal("cannot connect to the test server: %s", qPrintable(db.lastError().text()));
    return db;
}

// A new database on the test server with the program's schema, dropped with the object.
class ServerDb
{
public:
    ServerDb()
        : m_database(QStringLiteral("torvelka_test_") + QUuid::createUuid().toString(QUuid::Id128)),
          m_name(QStringLiteral("server-") + m_database)
    {
        {
            QSqlDatabase maintenance = connectTo(m_name + QStringLiteral("-m"));
            execOn(maintenance,
                   QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(m_database));
            maintenance.close();
        }
        QSqlDatabase::removeDatabase(m_name + QStringLiteral("-m"));
        m_db = connectTo(m_name, m_database);
        Schema::create(m_db);
    }
    ~ServerDb()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        {
            QSqlDatabase maintenance = connectTo(m_name + QStringLiteral("-m"));
            QSqlQuery(maintenance).exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(m_database));
            maintenance.close();
        }
        QSqlDatabase::removeDatabase(m_name + QStringLiteral("-m"));
    }
    ServerDb(const ServerDb &) = delete;
    ServerDb &operator=(const ServerDb &) = delete;

    QSqlDatabase db() const { return m_db; }
    const QString &database() const { return m_database; }
    QString connInfo() const
    {
        return ServerAddress::keywordForm(maintenanceServer()) + QStringLiteral(" dbname=") + m_database;
    }

private:
    QString m_database;
    QString m_name;
    QSqlDatabase m_db;
};

// A fleet with a value of every kind the tables hold, written by the same
// statements into the file and onto the server: whole numbers beyond a
// double's precision, reals that need all their digits, dates and NULL
// dates, flags, notes with diacritics, quotes and line breaks, and
// documents of any bytes (an empty one too).
void fillFleet(const QSqlDatabase &db)
{
    const QByteArray document = QByteArray("%PDF-1.4\0\xff\xfe\\x00'\n", 16) + QByteArray(70000, '\x7f');
    const QString note = QStringLiteral("Příliš žluťoučký kůň\r\núpěl ďábelské ódy\n'uvozovky' \\ a \"dvojité\"");
    execOn(db,
           QStringLiteral("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI, POCATEKP, POCATEKK, POPIS, TXT) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?)"),
           {3, QStringLiteral("Traktor Zetor"), QStringLiteral("1AB 2345"), QStringLiteral("2019-04-30"),
            qint64(9007199254740993), QStringLiteral("Šéfův"), note});
    execOn(db,
           QStringLiteral("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI, POCATEKP, POCATEKK, POPIS, TXT) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?)"),
           {8, QStringLiteral("Bagr"), QStringLiteral("B-1"), QVariant(), QVariant(), QVariant(), QVariant()});
    // A device's order as the user left it, not as a new device would get it.
    execOn(db, QStringLiteral("UPDATE ZARIZENI SET PRIZNAK = 5 WHERE RECID = 8"));
    execOn(db, QStringLiteral("INSERT INTO NAZVYUK (RECID, NAZEV) VALUES (?, ?), (?, ?)"),
           {2, QStringLiteral("Výměna oleje"), 7, QStringLiteral("STK")});
    execOn(db,
           QStringLiteral("INSERT INTO UKONY (RECID, ZARID, AKTIVNI, PRIZNAK, UKONN, JEDNOTKA, HODNOTA, NASLED, "
                          "NASLED2, PROVOZ, POZNAMKA) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?), "
                          "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
           {11,
            3,
            QStringLiteral("Y"),
            1,
            2,
            1,
            15000.0,
            QStringLiteral("2026-01-31"),
            QVariant(),
            QStringLiteral("Y"),
            note,
            12,
            8,
            QStringLiteral("N"),
            3,
            7,
            3,
            0.1 + 0.2,
            QStringLiteral("2025-12-01"),
            QStringLiteral("2027-02-28"),
            QStringLiteral("N"),
            QVariant()});
    execOn(db,
           QStringLiteral("INSERT INTO PROVED (RECID, ZARID, UKONID, PRIZNAK, PROVEDENO, POZNAMKA) "
                          "VALUES (?, ?, ?, ?, ?, ?), (?, ?, ?, ?, ?, ?)"),
           {21, 3, 11, 0, QStringLiteral("2025-06-15"), note, 22, 8, 12, 0, QVariant(), QStringLiteral("")});
    execOn(db,
           QStringLiteral("INSERT INTO PROVOZ (RECID, ZARID, UKONID, PRIZNAK, DATUM, POPIS, JEDNOTKA, HODNOTA, TXT) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?), (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
           {31, 3, 0, 123456, QStringLiteral("2025-06-14"), QStringLiteral("Žně"), 1, 1234.5, note, 35, 3, 0, 0,
            QVariant(), QVariant(), 2, -7.25e-3, QVariant()});
    execOn(
        db, QStringLiteral("INSERT INTO DOKLADY (RECID, PRIZNAK, FILENAME, DOC) VALUES (?, ?, ?, ?), (?, ?, ?, ?)"),
        {3, 3, QStringLiteral("technický průkaz.pdf"), document, 8, 8, QStringLiteral("prázdný.txt"), QByteArray("")});
}

} // namespace

class TestServerBackup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void backupHoldsWhatTheFileHolds();
    void restoreBringsTheFileOntoTheServer_data();
    void restoreBringsTheFileOntoTheServer();
    void restoreRefusesADamagedFile_data();
    void restoreRefusesADamagedFile();
    void restoreThatFailsHalfwayKeepsTheServersData();
    void tablesHeldByAnotherProgramAreWaitedForAWhile_data();
    void tablesHeldByAnotherProgramAreWaitedForAWhile();
    void dataModuleOnAServerBacksUpAndRestores();

private:
    QString fileBackup(const ServerDb &server, const QString &name);
    QString check(const QString &path) { return m_checker.backupProblems(path); }
    ServerBackup::BackupCheck checker()
    {
        return [this](const QString &path) { return check(path); };
    }
    // The server's data as the text of a backup of it.
    QString contentOf(const ServerDb &server);

    ScratchDir m_files;
    Tdm m_checker;
    int m_backups = 0;
};

void TestServerBackup::initTestCase()
{
    if (maintenanceServer().isEmpty())
        QSKIP("TORVELKA_TEST_SERVER is not set: no database server to test on");
    QVERIFY(QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")));
}

QString TestServerBackup::fileBackup(const ServerDb &server, const QString &name)
{
    const QString path = m_files.filePath(name);
    ServerBackup::backupTo(server.db(), path, checker());
    return path;
}

QString TestServerBackup::contentOf(const ServerDb &server)
{
    const QString path = fileBackup(server, QStringLiteral("content-%1.svs").arg(++m_backups));
    const QString content = databaseContent(path);
    QFile::remove(path);
    return content;
}

void TestServerBackup::backupHoldsWhatTheFileHolds()
{
    TestDb file;
    fillFleet(file.db());
    ServerDb server;
    fillFleet(server.db());

    const QString backup = fileBackup(server, QStringLiteral("zaloha.svs"));
    QCOMPARE(check(backup), QString());
    const QString expected = databaseContent(file.path());
    QVERIFY(expected.contains(QLatin1String("\nDOKLADY|33|")));
    QCOMPARE(databaseContent(backup), expected);
    // Nothing but the finished file is left beside it.
    QCOMPARE(QDir(m_files.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("zaloha.svs")});
}

void TestServerBackup::restoreBringsTheFileOntoTheServer_data()
{
    QTest::addColumn<bool>("serverHadData");
    QTest::newRow("empty server") << false;
    // Higher RECIDs than the backup's: the numbering must come down to it.
    QTest::newRow("server with other data") << true;
}

void TestServerBackup::restoreBringsTheFileOntoTheServer()
{
    QFETCH(bool, serverHadData);
    TestDb file;
    fillFleet(file.db());
    ServerDb server;
    if (serverHadData) {
        execOn(server.db(), QStringLiteral("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI) VALUES (900, 'Jeřáb', 'J')"));
        execOn(server.db(), QStringLiteral("INSERT INTO NAZVYUK (RECID, NAZEV) VALUES (950, 'Mazání')"));
        execOn(server.db(), QStringLiteral("INSERT INTO UKONY (RECID, ZARID, UKONN) VALUES (990, 900, 950)"));
    }

    ServerBackup::restoreFrom(server.db(), file.path(), checker());

    // The rows came as they were: no new device took the first one's work
    // or an order number of its own.
    const QString expected = databaseContent(file.path());
    QCOMPARE(contentOf(server), expected);
    // Numbering goes on after each table's highest RECID, as in the file.
    execOn(server.db(), QStringLiteral("INSERT INTO NAZVYUK (NAZEV) VALUES ('Nový')"));
    QCOMPARE(scalarOn(server.db(), QStringLiteral("SELECT MAX(RECID) FROM NAZVYUK")).toLongLong(), 8);
    execOn(server.db(), QStringLiteral("INSERT INTO PROVED (ZARID, UKONID) VALUES (3, 11)"));
    QCOMPARE(scalarOn(server.db(), QStringLiteral("SELECT MAX(RECID) FROM PROVED")).toLongLong(), 23);

    // From there to another server and back to a file: the same data.
    ServerDb other;
    const QString backup = fileBackup(server, QStringLiteral("zaloha.svs"));
    ServerBackup::restoreFrom(other.db(), backup, checker());
    QCOMPARE(contentOf(other), databaseContent(backup));
}

void TestServerBackup::restoreRefusesADamagedFile_data()
{
    QTest::addColumn<QString>("damage");
    // What the message says after "Obnova se nezdařila!" (SQLite's words
    // where the copy of the file fails already).
    QTest::addColumn<QString>("reason");
    QTest::newRow("no database") << QStringLiteral("text") << QStringLiteral("file is not a database");
    QTest::newRow("cut short") << QStringLiteral("cut") << QString();
    QTest::newRow("a foreign table") << QStringLiteral("foreign")
                                     << QStringLiteral("Záloha neprošla kontrolou: Soubor nemá tabulky");
    QTest::newRow("missing") << QStringLiteral("missing") << QString();
}

void TestServerBackup::restoreRefusesADamagedFile()
{
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    ServerDb server;
    fillFleet(server.db());
    const QString before = contentOf(server);

    const QString path = m_files.filePath(QStringLiteral("poskozena.svs"));
    QFile::remove(path);
    if (damage == QLatin1String("foreign")) {
        TestDb file;
        fillFleet(file.db());
        file.exec(QStringLiteral("CREATE TABLE CIZI (A INTEGER)"));
        file.db().close();
        QVERIFY(QFile::copy(file.path(), path));
    } else if (damage != QLatin1String("missing")) {
        const QString whole = fileBackup(server, QStringLiteral("cela.svs"));
        QFile in(whole);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray bytes = in.readAll();
        bytes = damage == QLatin1String("cut") ? bytes.left(bytes.size() / 2) : QByteArray("Toto není záloha.\n");
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    try {
        ServerBackup::restoreFrom(server.db(), path, checker());
        QFAIL("a damaged file was restored");
    } catch (const AppError &e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("Obnova se nezdařila!")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
    }
    QCOMPARE(contentOf(server), before);
}

void TestServerBackup::restoreThatFailsHalfwayKeepsTheServersData()
{
    ServerDb server;
    fillFleet(server.db());
    const QString before = contentOf(server);

    // A backup that passes the checks but whose last table holds a row the
    // server refuses (a text where it keeps whole numbers); the tables
    // before it have gone onto the server by then, with higher RECIDs.
    TestDb file;
    fillFleet(file.db());
    file.exec(QStringLiteral("INSERT INTO NAZVYUK (RECID, NAZEV) VALUES (500, 'Až z pětistovky')"));
    file.exec(QStringLiteral("INSERT INTO DOKLADY (RECID, PRIZNAK, FILENAME) VALUES (600, 'x', 'a.txt')"));
    QCOMPARE(check(file.path()), QString());

    try {
        ServerBackup::restoreFrom(server.db(), file.path(), checker());
        QFAIL("the server took a row it cannot hold");
    } catch (const AppError &e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("Obnova se nezdařila!\r\n")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QLatin1String("bigint")), qPrintable(e.message()));
    }
    QCOMPARE(contentOf(server), before);
    // The numbering is as it was too: the next name gets the number after 7.
    execOn(server.db(), QStringLiteral("INSERT INTO NAZVYUK (NAZEV) VALUES ('Nový')"));
    QCOMPARE(scalarOn(server.db(), QStringLiteral("SELECT MAX(RECID) FROM NAZVYUK")).toLongLong(), 8);
}

void TestServerBackup::tablesHeldByAnotherProgramAreWaitedForAWhile_data()
{
    QTest::addColumn<bool>("restore");
    QTest::newRow("backup") << false;
    QTest::newRow("restore") << true;
}

void TestServerBackup::tablesHeldByAnotherProgramAreWaitedForAWhile()
{
    QFETCH(bool, restore);
    ServerDb server;
    fillFleet(server.db());
    const QString target = fileBackup(server, QStringLiteral("zaloha.svs"));
    const QString content = databaseContent(target);

    // Another program holds a table against everyone until it commits.
    const QString otherName = QStringLiteral("other-") + server.database();
    {
        QSqlDatabase other = connectTo(otherName, server.database());
        execOn(other, QStringLiteral("BEGIN"));
        execOn(other, QStringLiteral("LOCK TABLE PROVOZ IN ACCESS EXCLUSIVE MODE"));
        QElapsedTimer timer;
        timer.start();
        try {
            if (restore)
                ServerBackup::restoreFrom(server.db(), target, checker());
            else
                ServerBackup::backupTo(server.db(), target, checker());
            QFAIL("the tables were not waited for");
        } catch (const AppError &e) {
            const QString expected = restore ? QStringLiteral("Obnova se nezdařila!\r\nDatabázi právě používá jiný "
                                                              "program. Ukončete ho a obnovu opakujte.")
                                             : QStringLiteral("Záloha se nezdařila!\r\nDatabázi právě používá jiný "
                                                              "program. Ukončete ho a zálohu opakujte.");
            QCOMPARE(e.message(), expected);
        }
        QVERIFY2(timer.elapsed() >= 1900 && timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
        execOn(other, QStringLiteral("COMMIT"));
        other.close();
    }
    QSqlDatabase::removeDatabase(otherName);
    QCOMPARE(databaseContent(target), content);
    QCOMPARE(contentOf(server), content);
}

void TestServerBackup::dataModuleOnAServerBacksUpAndRestores()
{
    ScratchDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    TestDb file;
    fillFleet(file.db());
    ServerDb server;
    execOn(server.db(), QStringLiteral("INSERT INTO ZARIZENI (RECID, NAZEV, OZNACENI) VALUES (900, 'Jeřáb', 'J')"));

    Tdm data;
    dm = &data;
    const auto forget = qScopeGuard([] { dm = nullptr; });
    data.chooseStore(DataStore::server(server.connInfo()));
    data.DataModuleCreate();
    QVERIFY(data.onServer());
    QVERIFY(data.tablesOpen());
    QCOMPARE(data.tZarizeni->recordCount(), 1);

    // "Obnova dat" puts the file's data on the server and the tables show them.
    QVERIFY(data.restoreFrom(file.path()));
    QVERIFY(data.tablesOpen());
    QCOMPARE(data.tZarizeni->recordCount(), 2);
    QVERIFY(data.tZarizeni->locate(3));
    QCOMPARE(data.tZarizeni->value(QStringLiteral("NAZEV")).toString(), QStringLiteral("Traktor Zetor"));

    // "Záloha dat" writes the file edition's kind of file.
    const QString target = m_files.filePath(QStringLiteral("zaloha_modul.svs"));
    QVERIFY(data.backupTo(target));
    QCOMPARE(data.backupProblems(target), QString());
    QCOMPARE(databaseContent(target), databaseContent(file.path()));
}

QTEST_GUILESS_MAIN(TestServerBackup)
#include "tst_serverbackup.moc"
