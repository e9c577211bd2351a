// The data module's table components: their fields, sort orders, record
// filters and the handlers that tie them together, set once at creation.

#include "data/datamodule.h"

// ---------------------------------------------------------------- table definitions

namespace {

// Base for the other helpers. It sets name, type, visibility and label, and leaves every other
// TField member at its default.
TField dataField(const QString &name, TField::Type type, bool visible = true, const QString &label = {})
{
    TField f;
    f.name = name;
    f.type = type;
    f.visible = visible;
    f.label = label;
    return f;
}

// Hidden, required integer fields, used for the RECID and ZARID keys.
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

// Lookup and calculated fields are declared as strings of the given size; their values come from a
// look-up table or a calcFields handler.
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
    // All six components share the module's connection `db`; the pointers are kept in the module's
    // members.
    tZarizeni = new TTable(db, QStringLiteral("ZARIZENI"));
    tUkony = new TTable(db, QStringLiteral("UKONY"));
    tProved = new TTable(db, QStringLiteral("PROVED"));
    tProvoz = new TTable(db, QStringLiteral("PROVOZ"));
    tNazvyUk = new TTable(db, QStringLiteral("NAZVYUK"));
    tDoc = new TTable(db, QStringLiteral("DOKLADY"));
    // The names set here are then replaced by the explicit ones below, which are what the
    // components keep.
    for (TTable *t : {tZarizeni, tUkony, tProved, tProvoz, tNazvyUk, tDoc})
        t->setObjectName(QLatin1Char('t') + t->tableName());
    tZarizeni->setObjectName(QStringLiteral("tZarizeni"));
    tUkony->setObjectName(QStringLiteral("tUkony"));
    tProved->setObjectName(QStringLiteral("tProved"));
    tProvoz->setObjectName(QStringLiteral("tProvoz"));
    tNazvyUk->setObjectName(QStringLiteral("tNazvyUk"));
    tDoc->setObjectName(QStringLiteral("tDoc"));
    // The look-up table is defined before tUkony, whose LUKONN field refers to it.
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
    // The same handler runs after opening, scrolling and posting, so whatever depends on the
    // current device follows it whichever way it changes.
    tZarizeni->afterOpen = [this](TTable &t) { tZarizeniAfterScroll(t); };
    tZarizeni->afterScroll = [this](TTable &t) { tZarizeniAfterScroll(t); };
    tZarizeni->afterPost = [this](TTable &t) { tZarizeniAfterScroll(t); };
}

void Tdm::defineUkony()
{
    tUkony->addField(idField(QStringLiteral("RECID")));
    tUkony->addField(idField(QStringLiteral("ZARID")));
    TField aktivni = dataField(QStringLiteral("AKTIVNI"), TField::Type::Boolean);
    // Display texts for true and false are given as one string separated by ';', in the same form
    // as PROVOZ below.
    aktivni.displayValues = QStringLiteral("True;False");
    tUkony->addField(aktivni);
    tUkony->addField(dataField(QStringLiteral("PRIZNAK"), TField::Type::Integer));
    TField ukonn = dataField(QStringLiteral("UKONN"), TField::Type::Integer);
    // UKONN is required, unlike the other plain fields of this table, and LUKONN looks up its name
    // by it.
    ukonn.required = true;
    tUkony->addField(ukonn);
    TField jednotka = dataField(QStringLiteral("JEDNOTKA"), TField::Type::Integer, true, QStringLiteral("Jednotka"));
    // The unit code is shown through tUkonyJEDNOTKAGetText, the same getter that tProvoz's
    // JEDNOTKA uses.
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
    // For each row, UKONN is matched against RECID in tNazvyUk and that row's NAZEV is shown.
    TField lukonn = computedField(QStringLiteral("LUKONN"), TField::Kind::Lookup, 64);
    lukonn.lookupTable = tNazvyUk;
    lukonn.keyField = QStringLiteral("UKONN");
    lukonn.lookupKey = QStringLiteral("RECID");
    lukonn.lookupResult = QStringLiteral("NAZEV");
    tUkony->addField(lukonn);
    // CUKONN and CUKONI have no column of their own; tUkonyCalcFields fills them for each record
    // through calcFields.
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
    // UKON is filled per record by tProvedCalcFields.
    tProved->addField(computedField(QStringLiteral("UKON"), TField::Kind::Calculated, 255));
    tProved->setSortKeys({{QStringLiteral("PROVEDENO"), true}});
    tProved->calcFields = [this](TTable &t, TRecord &r) { tProvedCalcFields(t, r); };
    // Posting or deleting a performed work both call tellPerformedMaintenanceChanged.
    tProved->afterPost = [this](TTable &) { tellPerformedMaintenanceChanged(); };
    tProved->afterDelete = [this](TTable &) { tellPerformedMaintenanceChanged(); };
}

void Tdm::defineProvoz()
{
    tProvoz->addField(idField(QStringLiteral("RECID")));
    tProvoz->addField(idField(QStringLiteral("ZARID")));
    tProvoz->addField(dataField(QStringLiteral("UKONID"), TField::Type::Integer, false));
    // Here PRIZNAK is visible and labelled as a reading, while the other tables hide it or show it
    // without a label.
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
    // Two keys: records with the same DATUM are ordered by RECID.
    tProvoz->setSortKeys({{QStringLiteral("DATUM"), true}, {QStringLiteral("RECID"), true}});
}

void Tdm::defineNazvyUk()
{
    tNazvyUk->addField(idField(QStringLiteral("RECID")));
    TField nazev = stringField(QStringLiteral("NAZEV"), 64, QStringLiteral("Název úkonu"));
    // A work name is required, so no look-up result from LUKONN can be blank for a stored row.
    nazev.required = true;
    tNazvyUk->addField(nazev);
    tNazvyUk->setSortKeys({{QStringLiteral("NAZEV"), false}});
}

void Tdm::defineDoc()
{
    tDoc->addField(idField(QStringLiteral("RECID")));
    tDoc->addField(dataField(QStringLiteral("PRIZNAK"), TField::Type::Integer));
    tDoc->addField(stringField(QStringLiteral("FILENAME"), 256));
    // The DOC column is left out of this component, which defines only RECID, PRIZNAK and
    // FILENAME.
    tDoc->excludeColumn(QStringLiteral("DOC"));
}
