// The core's way to its database: statements, the values they read, and
// transactions, on a scratch SQLite connection.

#include "data/apperror.h"
#include "data/database.h"
#include "data/dbtable.h"
#include "evaluation/engine.h"
#include "testdb.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

TField integerField(const QString &name)
{
    TField field;
    field.name = name;
    field.type = TField::Type::Integer;
    return field;
}

} // namespace

class TestDatabase : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void storedValues_data();
    void storedValues();
    void boundValues_data();
    void boundValues();
    void transactions();
    void closedConnection_data();
    void closedConnection();

private:
    QSqlDatabase m_db;
    QTemporaryDir m_dir;
    std::unique_ptr<TestStore::ServerDatabase> m_server;
};

void TestDatabase::init()
{
    if (TestStore::onServer()) {
        // A server's column has one type: whole numbers, which the cases
        // that run on both stores write.
        m_server = std::make_unique<TestStore::ServerDatabase>();
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("database"));
        QVERIFY(TestStore::openOnServer(m_db, m_server->connInfo()));
        QSqlQuery q(m_db);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE T (RECID bigserial PRIMARY KEY, V bigint)")));
        return;
    }
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("database"));
    m_db.setDatabaseName(m_dir.filePath(QStringLiteral("scratch.db3")));
    QVERIFY(m_db.open());
    QSqlQuery q(m_db);
    QVERIFY(q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS T (RECID INTEGER PRIMARY KEY, V)")));
    QVERIFY(q.exec(QStringLiteral("DELETE FROM T")));
}

void TestDatabase::cleanup()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("database"));
    m_server.reset();
}

void TestDatabase::storedValues_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<int>("storage");
    const int integer = int(DbStorage::Integer), real = int(DbStorage::Real), text = int(DbStorage::Text),
              blob = int(DbStorage::Blob), null = int(DbStorage::Null);
    QTest::newRow("whole number") << "42" << integer;
    QTest::newRow("beyond 32 bits") << "-9007199254740993" << integer;
    QTest::newRow("real") << "2.5" << real;
    // A real with a whole value stays a real, as the driver gives it.
    QTest::newRow("whole-valued real") << "2.0" << real;
    QTest::newRow("text") << "'Tankování'" << text;
    QTest::newRow("empty text") << "''" << text;
    QTest::newRow("NULL") << "NULL" << null;
    // A blob stays bytes, even where its bytes would be a text.
    QTest::newRow("blob") << "x'00ff41'" << blob;
    QTest::newRow("blob of a date") << "CAST('2024-01-05' AS BLOB)" << blob;
    QTest::newRow("empty blob") << "x''" << blob;
    // Bytes that are no UTF-8 are read as SQLite reads them, not as Qt does.
    QTest::newRow("text not UTF-8") << "CAST(x'41c3ff80e282' AS TEXT)" << text;
    QTest::newRow("text with a NUL") << "CAST(x'610062' AS TEXT)" << text;
}

// The one conversion gives what the program's Qt driver gives, type and all.
void TestDatabase::storedValues()
{
    // SQLite's storage classes and its own literals.
    FILE_EDITION_ONLY();
    QFETCH(QString, expression);
    QFETCH(int, storage);
    const QString sql = QStringLiteral("SELECT ") + expression;

    QSqlQuery driver(m_db);
    QVERIFY(driver.exec(sql) && driver.next());
    const QVariant expected = driver.value(0);
    driver.finish();

    const std::unique_ptr<DbConnection> connection = DbConnection::of(m_db);
    const std::unique_ptr<DbStatement> st = connection->prepare(sql);
    QVERIFY(st->step());
    QCOMPARE(int(st->storage(0)), storage);
    QCOMPARE(st->isNull(0), expected.isNull());
    const QVariant value = st->value(0);
    QCOMPARE(value.isNull(), expected.isNull());
    if (expected.isNull()) {
        // The driver gives NULL the type of the column's declaration, which
        // no caller reads: here it is a NULL without a type.
        QVERIFY(!value.isValid());
        return;
    }
    QCOMPARE(value.typeId(), expected.typeId());
    QCOMPARE(value, expected);
    if (storage == int(DbStorage::Text))
        QCOMPARE(st->text(0), expected.toString());
    if (storage == int(DbStorage::Integer))
        QCOMPARE(st->integer(0), expected.toLongLong());
    if (storage == int(DbStorage::Real))
        QCOMPARE(st->real(0), expected.toDouble());
    if (storage == int(DbStorage::Blob))
        QCOMPARE(st->bytes(0).toByteArray(), expected.toByteArray());
    QVERIFY(!st->step());
}

void TestDatabase::boundValues_data()
{
    QTest::addColumn<std::function<void(DbStatement &)>>("bind");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("stored");
    using Bind = std::function<void(DbStatement &)>;
    QTest::newRow("whole number") << Bind([](DbStatement &st) { st.bindInteger(1, qint64(1) << 40); }) << "integer"
                                  << "1099511627776";
    QTest::newRow("real") << Bind([](DbStatement &st) { st.bindReal(1, 0.5); }) << "real"
                          << "0.5";
    QTest::newRow("UTF-8") << Bind([](DbStatement &st) { st.bindText(1, QByteArrayView("Přepočet")); }) << "text"
                           << "Přepočet";
    QTest::newRow("QString") << Bind([](DbStatement &st) { st.bindText(1, QStringView(u"Jízdy")); }) << "text"
                             << "Jízdy";
    // An empty text is a text, not a NULL, however it is bound.
    QTest::newRow("empty UTF-8") << Bind([](DbStatement &st) { st.bindText(1, QByteArrayView()); }) << "text"
                                 << "";
    QTest::newRow("empty QString") << Bind([](DbStatement &st) { st.bindText(1, QStringView()); }) << "text"
                                   << "";
    QTest::newRow("NULL") << Bind([](DbStatement &st) { st.bindNull(1); }) << "null"
                          << "";
    QTest::newRow("variant bool") << Bind([](DbStatement &st) { st.bind(1, true); }) << "integer"
                                  << "1";
    QTest::newRow("variant date") << Bind([](DbStatement &st) { st.bind(1, QDate(2024, 1, 5)); }) << "text"
                                  << "2024-01-05";
    QTest::newRow("variant null") << Bind([](DbStatement &st) { st.bind(1, QVariant()); }) << "null"
                                  << "";
}

// What a statement binds is what lands in the table, and a statement runs
// again with new values.
void TestDatabase::boundValues()
{
    // SQLite's typeof() of what was bound.
    FILE_EDITION_ONLY();
    QFETCH(std::function<void(DbStatement &)>, bind);
    QFETCH(QString, type);
    QFETCH(QString, stored);
    const std::unique_ptr<DbConnection> connection = DbConnection::of(m_db);
    const std::unique_ptr<DbStatement> insert = connection->prepare(QStringLiteral("INSERT INTO T (V) VALUES (?)"));
    for (int run = 0; run < 2; ++run) {
        bind(*insert);
        insert->run();
        QCOMPARE(insert->changes(), qint64(1));
    }
    QCOMPARE(connection->lastInsertId(), qint64(2));
    QSqlQuery q(m_db);
    QVERIFY(q.exec(QStringLiteral("SELECT typeof(V), COALESCE(V, '') FROM T ORDER BY RECID")));
    for (int run = 0; run < 2; ++run) {
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), type);
        QCOMPARE(q.value(1).toString(), stored);
    }
}

void TestDatabase::transactions()
{
    const std::unique_ptr<DbConnection> connection = DbConnection::of(m_db);
    const std::unique_ptr<DbStatement> insert = connection->prepare(QStringLiteral("INSERT INTO T (V) VALUES (?)"));
    auto count = [this] {
        QSqlQuery q(m_db);
        return q.exec(QStringLiteral("SELECT COUNT(*) FROM T")) && q.next() ? q.value(0).toInt() : -1;
    };
    // Left without a commit (an error on the way): nothing stays.
    try {
        DbTransaction transaction(*connection);
        QVERIFY(transaction.own());
        insert->bindInteger(1, 1);
        insert->run();
        throw AppError(QStringLiteral("failed"));
    } catch (const AppError &) { }
    QVERIFY(!connection->inTransaction());
    QCOMPARE(count(), 0);
    {
        DbTransaction transaction(*connection);
        insert->bindInteger(1, 2);
        insert->run();
        transaction.commit();
    }
    QCOMPARE(count(), 1);
    // Inside the caller's transaction the guard neither commits nor rolls
    // back: the caller's rollback takes its row as well.
    QVERIFY(connection->begin());
    {
        DbTransaction inner(*connection);
        QVERIFY(!inner.own());
        insert->bindInteger(1, 3);
        insert->run();
        inner.commit();
    }
    QVERIFY(connection->inTransaction());
    {
        DbTransaction inner(*connection);
        insert->bindInteger(1, 4);
        insert->run();
    }
    QVERIFY(connection->inTransaction());
    QCOMPARE(count(), 3);
    connection->rollback();
    QCOMPARE(count(), 1);
}

void TestDatabase::closedConnection_data()
{
    // Each case closes the connection where the program could meet it closed.
    QTest::addColumn<std::function<void(QSqlDatabase)>>("use");
    using Use = std::function<void(QSqlDatabase)>;
    QTest::newRow("connection") << Use([](QSqlDatabase db) {
        db.close();
        DbConnection::of(db);
    });
    QTest::newRow("evaluation of many works") << Use([](QSqlDatabase db) {
        db.close();
        TVyhodnot engine(nullptr, db);
        engine.evaluateMany({1, 2});
    });
    QTest::newRow("table load") << Use([](QSqlDatabase db) {
        TTable table(db, QStringLiteral("T"));
        table.addField(integerField(QStringLiteral("RECID")));
        table.addField(integerField(QStringLiteral("V")));
        db.close();
        table.open();
    });
    QTest::newRow("column write") << Use([](QSqlDatabase db) {
        QSqlQuery(db).exec(QStringLiteral("INSERT INTO T (RECID, V) VALUES (1, 5)"));
        TTable table(db, QStringLiteral("T"));
        table.addField(integerField(QStringLiteral("RECID")));
        table.addField(integerField(QStringLiteral("V")));
        table.open();
        db.close();
        table.writeColumn(QStringLiteral("V"), {{1, 6}});
    });
}

// A closed connection gives the one message, whatever meets it.
void TestDatabase::closedConnection()
{
    QFETCH(std::function<void(QSqlDatabase)>, use);
    try {
        use(m_db);
        QFAIL("no error");
    } catch (const AppError &error) {
        QCOMPARE(error.message(), databaseNotOpenText());
    }
    QCOMPARE(databaseNotOpenText(), QStringLiteral("Databáze není otevřena."));
}

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
