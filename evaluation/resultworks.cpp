#include "evaluation/resultworks.h"

#include "data/apperror.h"
#include "data/datamodule.h"
#include "data/dbtable.h"
#include "data/formats.h"
#include "data/rowindex.h"
#include "data/serverhandle.h"
#include "evaluation/engine.h"
#include "evaluation/forecast.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace ResultWorks {

namespace {

// The works' statement (the window's `view`): every prescribed work of a device, active or not, by
// work kind and then by work-name number.
const char *const viewSelect =
    "SELECT RECID,ZARID,PRIZNAK,DRUH,UKONN,NAZEV,JEDNOTKA,HODNOTA,JEDN,NASLED,NASLED2,PROVOZ,POCATEKP FROM WUKONDET";
const char *const viewWhere = "WHERE ZARID=:zarid ";
const char *const viewOrder = "ORDER BY PRIZNAK,UKONN";
// A database server takes its parameters by number, puts NULLs last unless
// told, and gives rows alike in no particular order: the same rows in the
// same order as the file gives them (alike by record number, as it reads them).
const char *const serverWhere = "WHERE ZARID=? ";
const char *const serverOrder = "ORDER BY PRIZNAK NULLS FIRST,UKONN,RECID";
enum ViewColumn {
    vRECID,
    vZARID,
    vPRIZNAK,
    vDRUH,
    vUKONN,
    vNAZEV,
    vJEDNOTKA,
    vHODNOTA,
    vJEDN,
    vNASLED,
    vNASLED2,
    vPROVOZ,
    vPOCATEKP
};

const char *const amountMask = "### ##0.0";

// An amount with one decimal place and its unit: "1 234,5 km".
QString amountText(double value, const QString &unit)
{
    return Formats::maskedNumber(value, QString::fromLatin1(amountMask)) + QLatin1Char(' ') + unit;
}

// Up to this many evaluated works are read again one by one into the data
// module's prescribed-work table; more make it reload.
constexpr qsizetype rereadLimit = 200;

} // namespace

QString beyondHorizonNote()
{
    return QStringLiteral("Při dosavadním provozu bude limit dosažen až za více než %1 let, "
                          "proto se datum neuvádí.")
        .arg(Forecast::horizonYears);
}

MemoryRows::MemoryRows(const QString &connection) : m_connection(connection)
{
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(QStringLiteral(":memory:"));
    if (!db.open())
        throw AppError(db.lastError().text());
    QSqlQuery q(db);
    // LIMIT is a word of SQL: the limit text is kept as LIMITTEXT and
    // shown by the calculated field LIMIT.
    if (!q.exec(QStringLiteral("CREATE TABLE MEMO (RECID INTEGER PRIMARY KEY, RZ TEXT, ZARIZENI TEXT, NO INTEGER, "
                               "UKON TEXT, PROVEDENO TEXT, LIMITTEXT TEXT, NAJETO TEXT, ZBYVA TEXT, "
                               "PREKROCENO TEXT, NASLED2 TEXT, NASLED TEXT, RX INTEGER, RY REAL, ODHAD TEXT, "
                               "ODHADPOZN TEXT)")))
        throw AppError(q.lastError().text());
}

MemoryRows::~MemoryRows()
{
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

MemoryRows::Writer::Writer(MemoryRows &rows) : m_connection(DbConnection::of(rows.db))
{
    m_transaction.emplace(*m_connection);
    m_statement = m_connection->prepare(QStringLiteral("INSERT INTO MEMO VALUES (NULL,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
}

MemoryRows::Writer::~Writer() = default;

void MemoryRows::Writer::add(const Row &row)
{
    DbStatement &statement = *m_statement;
    int column = 0;
    auto text = [&](const QString &value) {
        ++column;
        if (value.isNull())
            statement.bindNull(column);
        else
            statement.bindText(column, value);
    };
    text(row.rz ? QStringLiteral("Y") : QStringLiteral("N"));
    text(row.device);
    statement.bindInteger(++column, row.order);
    text(row.work);
    text(row.performed);
    text(row.limit);
    text(row.used);
    text(row.remaining);
    text(row.exceeded);
    const QString termStart = row.termStart.isValid() ? Formats::toStoredDate(row.termStart) : QString();
    const QString expiry = row.expiry.isValid() ? Formats::toStoredDate(row.expiry) : QString();
    text(termStart);
    text(expiry);
    statement.bindInteger(++column, row.rx);
    if (row.ry && std::isfinite(*row.ry))
        statement.bindReal(++column, *row.ry);
    else
        statement.bindNull(++column);
    const QString forecast = row.forecast.isValid() ? Formats::toStoredDate(row.forecast) : QString();
    text(forecast);
    text(row.forecastBeyondHorizon ? beyondHorizonNote() : QString());
    // Every parameter is bound again before the next row, so the bindings
    // need no clearing (a tenth of the writing, over tens of thousands of rows).
    statement.run();
}

void MemoryRows::Writer::commit()
{
    m_statement.reset();
    m_transaction->commit();
}

QList<Device> shownDevices()
{
    QList<Device> devices;
    TTable *table = dm ? dm->tZarizeni : nullptr;
    if (!table || !table->isOpen())
        return devices;
    const int id = table->fieldIndex(QStringLiteral("RECID"));
    const int name = table->fieldIndex(QStringLiteral("NAZEV"));
    const int designation = table->fieldIndex(QStringLiteral("OZNACENI"));
    const int order = table->fieldIndex(QStringLiteral("PRIZNAK"));
    devices.reserve(table->recordCount());
    for (int row = 0; row < table->recordCount(); ++row) {
        const QVariant number = table->valueAt(row, order);
        devices << Device{table->valueAt(row, id).toLongLong(),
                          Tdm::deviceTitleOf(table->valueAt(row, name), table->valueAt(row, designation), number),
                          Formats::wholeNumber(number)};
    }
    return devices;
}

QList<Work> readWorks(const QList<Device> &devices, bool allDevices, QString &asRun)
{
    QList<Work> works;
    if (devices.isEmpty())
        return works;
    QHash<qint64, int> place;
    for (int i = 0; i < devices.size(); ++i)
        place.insert(devices[i].id, i);

    const bool server = isServerConnection(dm->db);
    QString sql = QString::fromLatin1(viewSelect) + QLatin1Char('\n');
    if (!allDevices) {
        QString where = QString::fromLatin1(server ? serverWhere : viewWhere);
        // The device's works named by record number, so that SQLite need not
        // read the whole table (UKONY has no index on ZARID); still checked by device.
        if (TDeviceRowIndex *index = TDeviceRowIndex::of(dm->db, QStringLiteral("UKONY"))) {
            const std::vector<qint64> rows = index->rowsOf(devices.first().id);
            if (rows.empty())
                return works;
            where += QStringLiteral("AND ") + TDeviceRowIndex::recidCondition(rows) + QLatin1Char(' ');
        }
        sql += where + QLatin1Char('\n') + QString::fromLatin1(server ? serverOrder : viewOrder);
    }
    // All devices: each device's works are put in that order in memory
    // below; sorting the whole table in SQLite would read UKONY through
    // its index on UKONN, row by row.

    asRun = sql;
    const std::unique_ptr<DbConnection> connection = DbConnection::of(dm->db);
    const std::unique_ptr<DbStatement> view = connection->prepare(sql);
    DbStatement &statement = *view;
    if (!allDevices)
        statement.bindInteger(1, devices.first().id);

    auto textOf = [&statement](int column) { return statement.text(column); };
    auto wholeOf = [&statement](int column) -> qint64 {
        switch (statement.storage(column)) {
        case DbStorage::Null:
            return 0;
        case DbStorage::Integer:
            return statement.integer(column);
        default:
            return Formats::wholeNumber(statement.text(column));
        }
    };
    // Names and units repeat from work to work: each text is kept once.
    QSet<QString> texts;
    auto shared = [&texts](QString text) {
        const auto found = texts.constFind(text);
        if (found != texts.constEnd())
            return *found;
        texts.insert(text);
        return text;
    };
    // All devices: room for every work at once (the list is large; growing
    // it would hold it twice for a moment).
    if (allDevices) {
        const std::unique_ptr<DbStatement> count = connection->prepare(QStringLiteral("SELECT COUNT(*) FROM UKONY"));
        if (count->step())
            works.reserve(qsizetype(count->integer(0)));
    }
    while (statement.step()) {
        const auto found = place.constFind(wholeOf(vZARID));
        if (found == place.constEnd())
            continue;
        Work work;
        work.recid = wholeOf(vRECID);
        work.device = *found;
        work.kind = wholeOf(vPRIZNAK);
        work.nameId = wholeOf(vUKONN);
        work.name = shared(textOf(vNAZEV));
        work.limit = statement.real(vHODNOTA);
        work.unit = shared(textOf(vJEDN));
        work.unitCode = wholeOf(vJEDNOTKA);
        work.expiry = textOf(vNASLED);
        work.termStart = textOf(vNASLED2);
        work.start = TVyhodnot::storedDateToDate(textOf(vPOCATEKP));
        works.append(std::move(work));
    }
    if (allDevices) {
        // Device by device in their order, within a device by kind and
        // work-name number, rows alike in the order read: the order worked
        // out on positions and then the works moved there in place.
        std::vector<qsizetype> order(std::size_t(works.size()));
        std::iota(order.begin(), order.end(), qsizetype(0));
        std::stable_sort(order.begin(), order.end(), [&works, server](qsizetype a, qsizetype b) {
            const Work &x = works[a], &y = works[b];
            if (x.device != y.device)
                return x.device < y.device;
            if (x.kind != y.kind)
                return x.kind < y.kind;
            // The server's rows come in no particular order; the file reads
            // them by record number.
            return x.nameId != y.nameId || !server ? x.nameId < y.nameId : x.recid < y.recid;
        });
        Work *data = works.data();
        for (std::size_t start = 0; start < order.size(); ++start) {
            if (order[start] == qsizetype(start))
                continue;
            // The cycle through start: each place takes the work its position names.
            Work held = std::move(data[start]);
            std::size_t at = start;
            while (std::size_t(order[at]) != start) {
                const std::size_t from = std::size_t(order[at]);
                data[at] = std::move(data[from]);
                order[at] = qsizetype(at);
                at = from;
            }
            data[at] = std::move(held);
            order[at] = qsizetype(at);
        }
    }
    return works;
}

void evaluate(TVyhodnot &engine, const QList<Work> &works, const QList<Device> &devices,
              const std::function<void(const Row &)> &take)
{
    QList<qint64> ids;
    ids.reserve(works.size());
    for (const Work &work : works)
        ids.append(work.recid);

    qsizetype next = 0;
    // The engine writes only UKONY.AKTIVNI; in a transaction of our own the
    // data module's other tables can be told that they need not reload.
    QSqlDatabase db = dm->db;
    const bool own = beginOwnTransaction(db);
    const qint64 before = TTable::totalChanges(db);
    auto commit = [&] {
        if (own && !db.commit()) {
            const QString message = db.lastError().text();
            db.rollback();
            throw AppError(message);
        }
    };
    try {
        engine.evaluateMany(ids, [&](const TVyhodnot &result) {
            const Work &work = works[next++];
            const Device &device = devices[work.device];
            Row row;
            row.device = device.title;
            row.order = device.order;
            row.work = work.name;
            if (work.kind == 3) {
                row.expiry = Formats::storedDate(work.expiry);
                row.termStart = Formats::storedDate(work.termStart);
            } else {
                row.limit = amountText(work.limit, work.unit);
            }
            // No performance after the start of operation: "Provedeno" stays empty.
            if (work.start < result.lastDate)
                row.performed = Formats::dottedDate(result.lastDate);
            row.used = amountText(result.used, work.unit);
            if (result.remaining > 0)
                row.remaining = amountText(result.remaining, work.unit);
            else
                row.exceeded = amountText(std::abs(result.remaining), work.unit);
            row.rx = result.resultCode;
            if (result.done)
                row.rx = -1;
            else
                row.ry = result.remaining;
            row.rz = result.resultCode < 2;
            row.forecast = result.forecast;
            row.forecastBeyondHorizon = result.forecastBeyondHorizon;
            take(row);
        });
    } catch (...) {
        // The flags written before the error stay, as the engine keeps them.
        if (own && !db.commit())
            db.rollback();
        throw;
    }
    commit();
    if (own) {
        // A few works: the prescribed-work table takes just their rows again
        // (their new flags); many: it reads the table again when it next refreshes.
        const qint64 after = TTable::totalChanges(db);
        TTable *prescribed = dm->tUkony;
        if (ids.size() <= rereadLimit && prescribed->isOpen() && prescribed->state() == TTable::State::Browse) {
            prescribed->noteOwnWrite(before, after);
            prescribed->rereadRecords(ids);
        } else {
            TTable::noteWrite(db, QStringLiteral("UKONY"), before, after);
        }
    }
}

} // namespace ResultWorks
