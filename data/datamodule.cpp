#include "data/datamodule.h"
#include "data/runningstates.h"

#include "data/apperror.h"
#include "data/database.h"
#include "data/formats.h"
#include "data/querycloser.h"
#include "data/rowindex.h"
#include "data/savedpositions.h"
#include "data/schema.h"
#include "data/sqlitehandle.h"
#include "data/userhooks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlError>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstring>

Tdm *dm = nullptr;

namespace {

// Removes leading and trailing blanks and control characters and collapses
// doubled separators, so that a path put together from pieces stays clean.
QString normalisedPath(QString path)
{
    path = path.trimmed();
    while (path.contains(QLatin1String("//")))
        path.replace(QLatin1String("//"), QLatin1String("/"));
    return path;
}

const QString criticalTitle = QStringLiteral("Kritická chyba");

// Whether an error's text is SQLite's word for another connection's lock
// (the connection's own error code may be gone once the statement closed).
bool saysLocked(const QString &message)
{
    return message.contains(QLatin1String("database is locked"), Qt::CaseInsensitive)
           || message.contains(QLatin1String("database table is locked"), Qt::CaseInsensitive)
           || message.contains(QLatin1String("database schema is locked"), Qt::CaseInsensitive);
}

} // namespace

Tdm::Tdm(QObject *parent) : QObject(parent)
{
    connectionName = QStringLiteral("svc-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    q = QSqlQuery(db);
    dbCreator = std::make_unique<TSqlScript>(db);
    dbCreator->setLines(Schema::creationScript());
    createTables();
}

Tdm::~Tdm()
{
    DataModuleDestroy();
    delete tZarizeni;
    delete tUkony;
    delete tProved;
    delete tProvoz;
    delete tNazvyUk;
    delete tDoc;
    tZarizeni = tUkony = tProved = tProvoz = tNazvyUk = tDoc = nullptr;
    q = QSqlQuery();
    dbCreator.reset();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);
    if (dm == this)
        dm = nullptr;
}

// ---------------------------------------------------------------- files

QString Tdm::workFilePath(const QString &fileName)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty() || !QDir().mkpath(base))
        return {};
    const QString folder = normalisedPath(base + QLatin1Char('/') + QLatin1String(workFolderName));
    if (!QFileInfo(folder).isDir() && !QDir().mkdir(folder))
        throw AppError(QStringLiteral("Nemohu vytvořit pracovní složku: ") + QDir::toNativeSeparators(folder));
    return normalisedPath(folder + QLatin1Char('/') + fileName);
}

// ---------------------------------------------------------------- start and end

void Tdm::DataModuleCreate()
{
    unitNames = {{QStringLiteral("km"), 1}, {QStringLiteral("hod"), 1}, {QStringLiteral("dnů"), 0}};
    savedZarId = savedUkonId = savedProvozId = savedProvedId = 0;

    dbPath = workFilePath(QLatin1String(databaseFileName));
    if (dbPath.isEmpty()) {
        // Without a data folder there is nowhere to keep the database; the
        // program must not scatter files into whatever folder it runs in.
        iniFile = std::make_unique<TIniFile>(QString());
        const AppError error(QStringLiteral("Systém neurčil složku pro data aplikace."));
        showCriticalError(QStringLiteral("Soubor databáze ") + dbPath + QStringLiteral(" ")
                              + QStringLiteral("nelze otevřít! Můžete se pokusit obnovit databázi ze zálohy."),
                          &error);
        return;
    }
    iniFile = std::make_unique<TIniFile>(QFileInfo(dbPath).path() + QLatin1Char('/')
                                         + QFileInfo(dbPath).completeBaseName() + QStringLiteral(".ini"));
    removeRestoreLeftovers();
    openDatabase();
}

void Tdm::openDatabase()
{
    // Another program holding the database is no damage: the user is told
    // so, never advised to restore a backup over good data, and may try
    // again once the other program lets go, or end.
    for (;;) {
        QString lockMessage;
        try {
            openDatabaseOnce();
            return;
        } catch (const std::exception &e) {
            const QString message = errorMessage(e);
            if (!failedOnLock(db, message) && !saysLocked(message)) {
                showCriticalError(QStringLiteral("Soubor databáze ") + dbPath + QStringLiteral(" ")
                                      + QStringLiteral("nelze otevřít! Můžete se pokusit obnovit databázi ze zálohy."),
                                  &e);
                return;
            }
            lockMessage = message;
        }
        // Half-open tables of this try must not stay behind.
        if (isConnected())
            disconnectDatabase();
        if (!askRetryWhileLocked(lockMessage)) {
            requestTerminate();
            return;
        }
    }
}

void Tdm::openDatabaseOnce()
{
    // A file that already holds data is never deleted, even if creating the
    // schema in it fails; only a file made empty by this start is.
    const QFileInfo before(dbPath);
    const bool hadData = before.exists() && before.size() > 0;

    connectDatabase();
    int n = countSchemaObjects();
    if (n == 0) {
        try {
            dbCreator->execute();
            n = countSchemaObjects();
        } catch (const std::exception &e) {
            if (isConnected())
                disconnectDatabase();
            if (!hadData)
                QFile::remove(db.databaseName());
            showCriticalError(QStringLiteral("Soubor databáze \"") + dbPath
                                  + QStringLiteral("\" nelze výtvořit! Můžete se pokusit obnovit databázi ze zálohy."),
                              &e);
        }
    }
    if (n == Schema::objectCount) {
        openTables();
    } else {
        if (isConnected())
            disconnectDatabase();
        showCriticalError(
            QStringLiteral("Soubor databáze \"") + dbPath
                + QStringLiteral("\" je pravděpodobně poškozen! Můžete se pokusit obnovit databázi ze zálohy."),
            nullptr);
    }
}

bool Tdm::askRetryWhileLocked(const QString &detail)
{
    // SQLite's own words ("database is locked") add nothing for the user.
    Q_UNUSED(detail);
    // Every statement of the start has already waited the connection's
    // usual few seconds for the lock. The question dialog asks "Pokračovat?"
    // below the text: Yes tries again.
    const QString text = QStringLiteral("Databázi \"") + dbPath
                         + QStringLiteral("\" právě používá jiný program. Data v ní jsou v pořádku.\r\n"
                                          "Až ji ten program uvolní (nebo ho ukončíte), zvolte Ano a databáze se "
                                          "otevře znovu. Ne ukončí program.");
    return CoreUi::ask(QStringLiteral("Databáze je používána"), text, 3, 0) == 6;
}

void Tdm::showCriticalError(const QString &text, const std::exception *error)
{
    if (CoreUi::askError(criticalTitle, text, error) == 6)
        requestTerminate();
}

void Tdm::requestTerminate()
{
    m_terminateRequested = true;
    // During start-up no event loop runs yet: a posted quit would only end
    // the next message's own loop and be lost. The program start looks at the
    // flag instead. Once the main window runs, the quit ends its loop.
    if (!mainWindowActivate)
        return;
    if (auto *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

void Tdm::DataModuleDestroy()
{
    iniFile.reset();
    if (isConnected())
        disconnectDatabase();
}

void Tdm::connectDatabase()
{
    if (db.isOpen())
        return;
    db.setDatabaseName(dbPath);
    if (!db.open())
        throw AppError(db.lastError().text());
}

void Tdm::disconnectDatabase()
{
    dbBeforeDisconnect();
    q.finish();
    db.close();
}

void Tdm::dbBeforeDisconnect()
{
    for (TTable *table : {tNazvyUk, tUkony, tProved, tProvoz, tZarizeni})
        table->close();
    tDoc->close();
}

int Tdm::countSchemaObjects()
{
    return Schema::countObjects(q);
}

void Tdm::openTables()
{
    const QList<TTable *> browsed{tZarizeni, tProved, tProvoz, tUkony};
    for (TTable *table : browsed)
        table->setFiltered(false);
    tNazvyUk->open();
    for (TTable *table : browsed) {
        table->open();
        table->first();
    }
    for (TTable *table : browsed)
        table->setFilterRoutine([this](TTable &t, const TRecord &r) { return tFilterRecord(t, r); });
    // The record filter keeps only the current device's rows of the detail
    // tables; their index by ZARID spares asking it about the others.
    for (TTable *table : {tProved, tProvoz, tUkony})
        table->setFilterKey(QStringLiteral("ZARID"), [this] { return currentDeviceKey(); });
    for (TTable *table : browsed)
        table->setFiltered(true);
    for (TTable *table : browsed)
        table->first();
}

bool Tdm::tablesOpen() const
{
    return isConnected() && tZarizeni->isOpen() && tUkony->isOpen() && tProved->isOpen() && tProvoz->isOpen()
           && tNazvyUk->isOpen();
}

void Tdm::notifyMainWindow()
{
    if (mainWindowActivate)
        mainWindowActivate();
}

void Tdm::appException(const std::exception &error)
{
    if (CoreUi::askError(QStringLiteral("Chyba"), QStringLiteral("Došlo k chybě za běhu programu."), &error) == 6)
        requestTerminate();
    else
        notifyMainWindow();
}

bool Tdm::appHelp(quint16 command, int data, bool &callHelp)
{
    Q_UNUSED(command);
    Q_UNUSED(callHelp);
    return CoreUi::showHelp(data);
}

// ---------------------------------------------------------------- table definitions

namespace {

TField dataField(const QString &name, TField::Type type, bool visible = true, const QString &label = {})
{
    TField f;
    f.name = name;
    f.type = type;
    f.visible = visible;
    f.label = label;
    return f;
}

TField idField(const QString &name)
{
    TField f = dataField(name, TField::Type::Integer, false);
    f.required = true;
    return f;
}

TField stringField(const QString &name, int size, const QString &label = {})
{
    TField f = dataField(name, TField::Type::String, true, label);
    f.size = size;
    return f;
}

TField computedField(const QString &name, TField::Kind kind, int size, const QString &label = {})
{
    TField f = dataField(name, TField::Type::String, true, label);
    f.kind = kind;
    f.size = size;
    return f;
}

} // namespace

void Tdm::createTables()
{
    tZarizeni = new TTable(db, QStringLiteral("ZARIZENI"));
    tUkony = new TTable(db, QStringLiteral("UKONY"));
    tProved = new TTable(db, QStringLiteral("PROVED"));
    tProvoz = new TTable(db, QStringLiteral("PROVOZ"));
    tNazvyUk = new TTable(db, QStringLiteral("NAZVYUK"));
    tDoc = new TTable(db, QStringLiteral("DOKLADY"));
    for (TTable *t : {tZarizeni, tUkony, tProved, tProvoz, tNazvyUk, tDoc})
        t->setObjectName(QLatin1Char('t') + t->tableName());
    tZarizeni->setObjectName(QStringLiteral("tZarizeni"));
    tUkony->setObjectName(QStringLiteral("tUkony"));
    tProved->setObjectName(QStringLiteral("tProved"));
    tProvoz->setObjectName(QStringLiteral("tProvoz"));
    tNazvyUk->setObjectName(QStringLiteral("tNazvyUk"));
    tDoc->setObjectName(QStringLiteral("tDoc"));
    defineNazvyUk();
    defineZarizeni();
    defineUkony();
    defineProved();
    defineProvoz();
    defineDoc();
}

void Tdm::defineZarizeni()
{
    tZarizeni->addField(idField(QStringLiteral("RECID")));
    tZarizeni->addField(dataField(QStringLiteral("PRIZNAK"), TField::Type::Integer, false));
    tZarizeni->addField(stringField(QStringLiteral("NAZEV"), 32, QStringLiteral("Název")));
    tZarizeni->addField(stringField(QStringLiteral("OZNACENI"), 32, QStringLiteral("Označení")));
    tZarizeni->addField(stringField(QStringLiteral("POPIS"), 64, QStringLiteral("Popis")));
    tZarizeni->addField(
        dataField(QStringLiteral("POCATEKP"), TField::Type::Date, true, QStringLiteral("Počátek provozu")));
    tZarizeni->addField(
        dataField(QStringLiteral("POCATEKK"), TField::Type::Integer, true, QStringLiteral("Počáteční stav")));
    tZarizeni->addField(dataField(QStringLiteral("TXT"), TField::Type::Blob, true, QStringLiteral("Podrobnosti")));
    tZarizeni->setSortKeys({{QStringLiteral("OZNACENI"), false}});
    tZarizeni->afterOpen = [this](TTable &t) { tZarizeniAfterScroll(t); };
    tZarizeni->afterScroll = [this](TTable &t) { tZarizeniAfterScroll(t); };
    tZarizeni->afterPost = [this](TTable &t) { tZarizeniAfterScroll(t); };
}

void Tdm::defineUkony()
{
    tUkony->addField(idField(QStringLiteral("RECID")));
    tUkony->addField(idField(QStringLiteral("ZARID")));
    TField aktivni = dataField(QStringLiteral("AKTIVNI"), TField::Type::Boolean);
    aktivni.displayValues = QStringLiteral("True;False");
    tUkony->addField(aktivni);
    tUkony->addField(dataField(QStringLiteral("PRIZNAK"), TField::Type::Integer));
    TField ukonn = dataField(QStringLiteral("UKONN"), TField::Type::Integer);
    ukonn.required = true;
    tUkony->addField(ukonn);
    TField jednotka = dataField(QStringLiteral("JEDNOTKA"), TField::Type::Integer, true, QStringLiteral("Jednotka"));
    jednotka.getText = [this](const QVariant &v) { return tUkonyJEDNOTKAGetText(v); };
    tUkony->addField(jednotka);
    TField hodnota = dataField(QStringLiteral("HODNOTA"), TField::Type::Float, true, QStringLiteral("Hodnota"));
    hodnota.displayFormat = QStringLiteral("### ##0.0");
    tUkony->addField(hodnota);
    tUkony->addField(dataField(QStringLiteral("NASLED"), TField::Type::Date, true, QStringLiteral("Vyprší dne")));
    tUkony->addField(dataField(QStringLiteral("NASLED2"), TField::Type::Date, true, QStringLiteral("Počátek termínu")));
    TField provoz = dataField(QStringLiteral("PROVOZ"), TField::Type::Boolean, false, QStringLiteral("Provoz"));
    provoz.displayValues = QStringLiteral("provoz;doba");
    tUkony->addField(provoz);
    tUkony->addField(dataField(QStringLiteral("POZNAMKA"), TField::Type::Blob, true, QStringLiteral("Poznámka")));
    TField lukonn = computedField(QStringLiteral("LUKONN"), TField::Kind::Lookup, 64);
    lukonn.lookupTable = tNazvyUk;
    lukonn.keyField = QStringLiteral("UKONN");
    lukonn.lookupKey = QStringLiteral("RECID");
    lukonn.lookupResult = QStringLiteral("NAZEV");
    tUkony->addField(lukonn);
    tUkony->addField(computedField(QStringLiteral("CUKONN"), TField::Kind::Calculated, 64, QStringLiteral("Hodnota")));
    tUkony->addField(
        computedField(QStringLiteral("CUKONI"), TField::Kind::Calculated, 16, QStringLiteral("Opakování")));
    tUkony->setSortKeys({{QStringLiteral("UKONN"), false}});
    tUkony->afterScroll = [this](TTable &t) { tUkonyAfterScroll(t); };
    tUkony->calcFields = [this](TTable &t, TRecord &r) { tUkonyCalcFields(t, r); };
}

void Tdm::defineProved()
{
    tProved->addField(idField(QStringLiteral("RECID")));
    tProved->addField(idField(QStringLiteral("ZARID")));
    TField ukonid = dataField(QStringLiteral("UKONID"), TField::Type::Integer);
    ukonid.required = true;
    tProved->addField(ukonid);
    tProved->addField(dataField(QStringLiteral("PRIZNAK"), TField::Type::Integer, false));
    TField provedeno = dataField(QStringLiteral("PROVEDENO"), TField::Type::Date, true, QStringLiteral("Provedeno"));
    provedeno.displayFormat = QStringLiteral("DD.MM.YYYY");
    tProved->addField(provedeno);
    tProved->addField(dataField(QStringLiteral("POZNAMKA"), TField::Type::Blob, true, QStringLiteral("Poznámka")));
    tProved->addField(computedField(QStringLiteral("UKON"), TField::Kind::Calculated, 255));
    tProved->setSortKeys({{QStringLiteral("PROVEDENO"), true}});
    tProved->calcFields = [this](TTable &t, TRecord &r) { tProvedCalcFields(t, r); };
    tProved->afterPost = [this](TTable &) { tellPerformedMaintenanceChanged(); };
    tProved->afterDelete = [this](TTable &) { tellPerformedMaintenanceChanged(); };
}

void Tdm::defineProvoz()
{
    tProvoz->addField(idField(QStringLiteral("RECID")));
    tProvoz->addField(idField(QStringLiteral("ZARID")));
    tProvoz->addField(dataField(QStringLiteral("UKONID"), TField::Type::Integer, false));
    tProvoz->addField(dataField(QStringLiteral("PRIZNAK"), TField::Type::Integer, true, QStringLiteral("Stav [km]")));
    tProvoz->addField(dataField(QStringLiteral("DATUM"), TField::Type::Date));
    tProvoz->addField(stringField(QStringLiteral("POPIS"), 64, QStringLiteral("Popis")));
    TField jednotka = dataField(QStringLiteral("JEDNOTKA"), TField::Type::Integer, true, QStringLiteral("Jednotka"));
    jednotka.getText = [this](const QVariant &v) { return tUkonyJEDNOTKAGetText(v); };
    tProvoz->addField(jednotka);
    TField hodnota = dataField(QStringLiteral("HODNOTA"), TField::Type::Float, true, QStringLiteral("Hodnota"));
    hodnota.displayFormat = QStringLiteral("### ##0.0");
    tProvoz->addField(hodnota);
    tProvoz->addField(dataField(QStringLiteral("TXT"), TField::Type::Blob, true, QStringLiteral("Podrobnosti")));
    tProvoz->setSortKeys({{QStringLiteral("DATUM"), true}, {QStringLiteral("RECID"), true}});
}

void Tdm::defineNazvyUk()
{
    tNazvyUk->addField(idField(QStringLiteral("RECID")));
    TField nazev = stringField(QStringLiteral("NAZEV"), 64, QStringLiteral("Název úkonu"));
    nazev.required = true;
    tNazvyUk->addField(nazev);
    tNazvyUk->setSortKeys({{QStringLiteral("NAZEV"), false}});
}

void Tdm::defineDoc()
{
    tDoc->addField(idField(QStringLiteral("RECID")));
    tDoc->addField(dataField(QStringLiteral("PRIZNAK"), TField::Type::Integer));
    tDoc->addField(stringField(QStringLiteral("FILENAME"), 256));
    tDoc->excludeColumn(QStringLiteral("DOC"));
}

// ---------------------------------------------------------------- code texts

QString Tdm::workKindText(qint64 code)
{
    switch (code) {
    case 1:
        return QStringLiteral("Periodicky");
    case 2:
        return QStringLiteral("Jednorázově");
    case 3:
        return QStringLiteral("Termín");
    default:
        return {};
    }
}

QString Tdm::unitText(qint64 code) const
{
    if (code >= 1 && code <= unitNames.size())
        return unitNames[int(code) - 1].name;
    return QStringLiteral("?");
}

QString Tdm::tUkonyJEDNOTKAGetText(const QVariant &value) const
{
    const qint64 code = Formats::wholeNumber(value);
    return code > 0 ? unitText(code) : QString();
}

QString Tdm::catalogueName(const QVariant &catalogueId)
{
    if (!tNazvyUk->isOpen())
        tNazvyUk->open();
    const QVariant name = tNazvyUk->lookupValue(QStringLiteral("RECID"), catalogueId, QStringLiteral("NAZEV"));
    if (name.isNull())
        return {};
    tNazvyUk->locate(catalogueId.toLongLong());
    return name.toString();
}

QString Tdm::workName(const QVariant &workId)
{
    QueryCloser closer(q);
    if (!q.exec(QStringLiteral("SELECT RECID,NAZEV FROM WUKONY2 WHERE RECID=") + QString::number(workId.toLongLong())))
        throw AppError(q.lastError().text());
    return q.next() ? q.value(1).toString() : QString();
}

// ---------------------------------------------------------------- titles

QString Tdm::deviceTitle() const
{
    return deviceTitleOf(tZarizeni->value(QStringLiteral("NAZEV")), tZarizeni->value(QStringLiteral("OZNACENI")),
                         tZarizeni->value(QStringLiteral("PRIZNAK")));
}

QString Tdm::deviceTitleOf(const QVariant &name, const QVariant &designation, const QVariant &order)
{
    QString title = name.toString() + QLatin1Char(' ') + designation.toString();
    const qint64 number = order.toLongLong();
    if (number > 0)
        title += QStringLiteral("  (") + QString::number(number) + QLatin1Char(')');
    return title;
}

QString Tdm::workTitle() const
{
    return deviceTitle() + QStringLiteral(": ") + tUkony->value(QStringLiteral("LUKONN")).toString();
}

// ---------------------------------------------------------------- calculated fields

void Tdm::tUkonyCalcFields(TTable &, TRecord &record)
{
    const qint64 kind = Formats::wholeNumber(record.value(QStringLiteral("PRIZNAK")));
    record.setValue(QStringLiteral("CUKONI"), workKindText(kind));
    if (kind == 3) {
        record.setValue(QStringLiteral("CUKONN"),
                        Formats::shortDate(record.value(QStringLiteral("NASLED2")).toDate()) + QStringLiteral(" - ")
                            + Formats::shortDate(record.value(QStringLiteral("NASLED")).toDate()));
    } else {
        const QVariant hodnota = record.value(QStringLiteral("HODNOTA"));
        const QString number = hodnota.isNull() ? QString() : Formats::plainNumber(hodnota.toDouble());
        record.setValue(QStringLiteral("CUKONN"),
                        number + QLatin1Char(' ')
                            + unitText(Formats::wholeNumber(record.value(QStringLiteral("JEDNOTKA")))));
    }
}

void Tdm::tProvedCalcFields(TTable &, TRecord &record)
{
    record.setValue(QStringLiteral("UKON"), workName(record.value(QStringLiteral("UKONID"))));
}

// ---------------------------------------------------------------- record filter

QString Tdm::filterOf(const TTable &table) const
{
    if (&table == tZarizeni)
        return zarFilter;
    if (&table == tUkony)
        return ukonyFilter;
    if (&table == tProved)
        return provedFilter;
    if (&table == tProvoz)
        return provozFilter;
    return {};
}

QString Tdm::filterFieldText(const TField &field, const QVariant &value)
{
    if (field.name == QLatin1String("UKONN"))
        return catalogueName(value);
    if (field.name == QLatin1String("UKONID"))
        return workName(value);
    if (field.name == QLatin1String("PRIZNAK"))
        return workKindText(Formats::wholeNumber(value));
    if (field.name == QLatin1String("JEDNOTKA"))
        return unitText(Formats::wholeNumber(value));
    if (value.isNull() || !value.isValid())
        return {};
    // Formatting dates and numbers by the locale is slow next to the rest of
    // the filter, and the same values come back on every typed character.
    if (field.type == TField::Type::Date) {
        const qint64 day = value.toDate().toJulianDay();
        const auto known = m_dateTexts.constFind(day);
        if (known != m_dateTexts.cend())
            return *known;
        if (m_dateTexts.size() > 100000)
            m_dateTexts.clear();
        return *m_dateTexts.insert(day, TTable::valueText(field, value));
    }
    if (field.type == TField::Type::Float) {
        const double number = value.toDouble();
        quint64 bits = 0;
        std::memcpy(&bits, &number, sizeof bits);
        const auto known = m_numberTexts.constFind(bits);
        if (known != m_numberTexts.cend())
            return *known;
        if (m_numberTexts.size() > 100000)
            m_numberTexts.clear();
        return *m_numberTexts.insert(bits, TTable::valueText(field, value));
    }
    return TTable::valueText(field, value);
}

std::optional<qint64> Tdm::currentDeviceKey() const
{
    if (!tZarizeni->isOpen() || tZarizeni->isEmpty() || tZarizeni->currentRow() < 0)
        return std::nullopt;
    return tZarizeni->recid();
}

bool Tdm::tFilterRecord(TTable &table, const TRecord &record)
{
    if (!table.isOpen())
        return false;
    if (table.hasField(QStringLiteral("ZARID"))) {
        if (!tZarizeni->isOpen() || tZarizeni->isEmpty() || tZarizeni->currentRow() < 0)
            return false;
        if (record.value(QStringLiteral("ZARID")).toLongLong() != tZarizeni->recid())
            return false;
    }
    const QString filter = filterOf(table);
    if (filter.isEmpty())
        return true;
    const QString wanted = Formats::upper(filter);
    const QList<TField> &fields = table.fields();
    for (int i = 0; i < fields.size(); ++i) {
        const TField &field = fields[i];
        if (!field.visible || !field.isDataField())
            continue;
        if (Formats::upper(filterFieldText(field, record.value(i))).contains(wanted))
            return true;
    }
    return false;
}

void Tdm::setZarFilter(const QString &text)
{
    if (text == zarFilter)
        return;
    zarFilter = text;
    tZarizeni->setFiltered(!text.isEmpty());
    if (tZarizeni->isOpen())
        tZarizeni->refresh();
}

void Tdm::setUkonyFilter(const QString &text)
{
    if (text == ukonyFilter)
        return;
    ukonyFilter = text;
    if (tUkony->isOpen())
        tUkony->refresh();
}

void Tdm::setProvedFilter(const QString &text)
{
    if (text == provedFilter)
        return;
    provedFilter = text;
    if (tProved->isOpen())
        tProved->refresh();
}

void Tdm::setProvozFilter(const QString &text)
{
    if (text == provozFilter)
        return;
    provozFilter = text;
    if (tProvoz->isOpen())
        tProvoz->refresh();
}

void Tdm::clearFilters()
{
    setProvozFilter(QString());
    setProvedFilter(QString());
    setUkonyFilter(QString());
    setZarFilter(QString());
}

// ---------------------------------------------------------------- refresh cascade

void Tdm::tZarizeniAfterScroll(TTable &)
{
    if (tUkony->isOpen() && tProvoz->isOpen() && tProved->isOpen() && tNazvyUk->isOpen()) {
        tUkony->refresh();
        tProvoz->refresh();
        notifyMainWindow();
    }
}

void Tdm::tUkonyAfterScroll(TTable &)
{
    if (tUkony->isOpen() && tProved->isOpen() && tNazvyUk->isOpen()) {
        tProved->refresh();
        notifyMainWindow();
    }
}

void Tdm::catalogueChanged()
{
    // Prescribed work shows its name from the catalogue (LUKONN): the
    // browsed table shows the names anew, unless an editor has one of its
    // rows open.
    if (tUkony->isOpen() && tUkony->state() == TTable::State::Browse)
        tUkony->refresh();
}

void Tdm::tellPerformedMaintenanceChanged()
{
    if (performedMaintenanceChanged)
        performedMaintenanceChanged();
}

// ---------------------------------------------------------------- positions

void Tdm::savePositions()
{
    savedZarId = tZarizeni->isOpen() ? tZarizeni->recid() : 0;
    savedUkonId = tUkony->isOpen() ? tUkony->recid() : 0;
    savedProvozId = tProvoz->isOpen() ? tProvoz->recid() : 0;
    savedProvedId = tProved->isOpen() ? tProved->recid() : 0;
    for (TTable *table : {tZarizeni, tProved, tProvoz, tUkony})
        table->disableControls();
}

void Tdm::restorePositions()
{
    // The controls follow the tables again whatever happens while moving.
    const auto enable = qScopeGuard([this] {
        for (TTable *table : {tZarizeni, tProved, tProvoz, tUkony})
            table->enableControls();
    });
    const QList<QPair<TTable *, qint64>> targets{
        {tZarizeni, savedZarId}, {tUkony, savedUkonId}, {tProved, savedProvedId}, {tProvoz, savedProvozId}};
    for (const auto &[table, id] : targets)
        if (table->isOpen() && table->state() == TTable::State::Browse)
            table->locate(id);
}

// ---------------------------------------------------------------- re-evaluation and running states

void showProgress(const QString &text)
{
    CoreUi::showProgress(text);
}

QList<qint64> Tdm::workIdsOfDevice(qint64 deviceId)
{
    QueryCloser closer(q);
    QString sql = QStringLiteral("SELECT RECID FROM UKONY WHERE ZARID=") + QString::number(deviceId);
    // The device's works by record number: UKONY has no index on ZARID.
    const QString rows = TDeviceRowIndex::rowsCondition(db, QStringLiteral("UKONY"), deviceId);
    if (!rows.isEmpty())
        sql += QStringLiteral(" AND ") + rows;
    if (!q.exec(sql))
        throw AppError(q.lastError().text());
    QList<qint64> ids;
    while (q.next())
        ids << q.value(0).toLongLong();
    if (q.lastError().isValid())
        throw AppError(q.lastError().text());
    return ids;
}

QVariant Tdm::storedStartState()
{
    const std::optional<qint64> device = currentDeviceKey();
    if (!device)
        return {};
    QueryCloser closer(q);
    q.prepare(QStringLiteral("SELECT POCATEKK FROM ZARIZENI WHERE RECID=?"));
    q.addBindValue(*device);
    if (!q.exec())
        throw AppError(q.lastError().text());
    return q.next() ? q.value(0) : QVariant();
}

qint64 Tdm::recalcStates()
{
    // The states are totals over all of the device's records, so the walk
    // ignores the grid's text filter. The start and the records are read
    // from the database, not from the rows in memory, which another program
    // may have changed meanwhile; reading and writing in one transaction
    // keeps others from committing in between. Oldest first, ties by RECID.
    const bool own = db.transaction();
    // Inside the caller's transaction (a record being saved) no table moves
    // off its row, and putting them back would have them read their tables
    // whole before the caller's writes are committed.
    std::optional<TSavedPositions> positions;
    if (own)
        positions.emplace(*this);
    const auto progressHidden = qScopeGuard([&] {
        if (!positions)
            CoreUi::hideProgress();
    });
    // Rolled back before the positions are restored.
    auto rollback = qScopeGuard([&] {
        if (own)
            db.rollback();
    });
    qint64 km = 0;
    showProgress(QStringLiteral("Přepočet km/hod..."));
    const std::optional<qint64> device = currentDeviceKey();

    const std::optional<qint64> kmState = RunningStates::kmStart(storedStartState());
    std::vector<RunningStates::Row> rows;
    if (device) {
        QString sql = QStringLiteral("SELECT RECID,DATUM,JEDNOTKA,HODNOTA,PRIZNAK FROM PROVOZ WHERE ZARID=")
                      + QString::number(*device);
        // The index names the device's rows, so the database reads just those.
        if (TDeviceRowIndex *index = TDeviceRowIndex::of(db, QStringLiteral("PROVOZ")))
            sql += QStringLiteral(" AND ") + TDeviceRowIndex::recidCondition(index->rowsOf(*device));
        // A device may have many thousands of records: no QVariant for its
        // dates, the other values as the Qt driver gives them.
        const std::unique_ptr<DbConnection> connection = DbConnection::of(db);
        const std::unique_ptr<DbStatement> st = connection->prepare(sql);
        while (st->step())
            rows.push_back({storedDateOf(*st, 1), st->value(0).toLongLong(), Formats::wholeNumber(st->value(2), 0),
                            st->value(3).toDouble(), st->value(4)});
    }
    const QList<QPair<qint64, QVariant>> corrections = RunningStates::corrections(rows, kmState, &km);
    // Only the wrong states, all in one transaction.
    const qint64 before = TTable::totalChanges(db);
    tProvoz->writeColumn(QStringLiteral("PRIZNAK"), corrections);
    if (own) {
        rollback.dismiss();
        if (!db.commit()) {
            const QString message = db.lastError().text();
            db.rollback();
            throw AppError(message);
        }
        // Only PROVOZ was written, and the table took the new states into
        // memory: no table needs to read it again.
        tProvoz->noteOwnWrite(before, TTable::totalChanges(db));
        tProvoz->refresh();
    } else {
        // Inside the caller's transaction (a record being saved): the table
        // holds the new states already, and the caller notes its writes
        // once they are committed; a refresh now would read the table whole.
        tProvoz->refilter();
    }
    if (positions)
        positions->finish();
    return km;
}
