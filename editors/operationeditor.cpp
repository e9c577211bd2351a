#include "editors/operationeditor.h"

#include "data/datamodule.h"
#include "data/formats.h"
#include "data/runningstates.h"
#include "dialogs/questiondialog.h"
#include "platform/accessibility.h"
#include "platform/application.h"
#include "widgets/columnlimit.h"
#include "widgets/dateentry.h"
#include "widgets/memoentry.h"
#include "widgets/numberentry.h"
#include "widgets/unitcombo.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QVBoxLayout>

#include <memory>

TfProvoz::TfProvoz(QWidget *parent)
    : TRecordEditor(dm->tProvoz, 200, parent), lZarid(new QLabel(this)), eDatum(new TDateEntry(this)),
      eHodnota(new TNumberEntry(this)), eJednotka(new TUnitCombo(this)), ePopis(new QLineEdit(this)),
      eTxt(new TMemoEntry(this)), lStav(new QLabel(QStringLiteral("Stav tachometru:"), this)),
      eStav(new TNumberEntry(this)), lStavInfo(new QLabel(this))
{
    setObjectName(QStringLiteral("fProvoz"));
    resize(650, 320);
    lZarid->setObjectName(QStringLiteral("lZarid"));
    lZarid->setTextFormat(Qt::PlainText); // the device title, never markup
    QFont title = lZarid->font();
    title.setBold(true);
    title.setPixelSize(15);
    lZarid->setFont(title);
    eDatum->setObjectName(QStringLiteral("eDatum"));
    eHodnota->setObjectName(QStringLiteral("eHodnota"));
    eJednotka->setObjectName(QStringLiteral("eJednotka"));
    ePopis->setObjectName(QStringLiteral("ePopis"));
    limitToColumn(ePopis, *ds, QStringLiteral("POPIS"));
    eTxt->setObjectName(QStringLiteral("eTxt"));
    lStav->setObjectName(QStringLiteral("lStav"));
    eStav->setObjectName(QStringLiteral("eStav"));
    lStavInfo->setObjectName(QStringLiteral("lStavInfo"));
    lStavInfo->setTextFormat(Qt::PlainText);
    lStavInfo->setWordWrap(true); // a refusal names a date and a state: never cut at the edge
    nameByLabel(lStav, eStav);
    setAccessibleNameOf(eJednotka, QStringLiteral("Jednotka"));

    auto *grid = new QGridLayout;
    grid->addWidget(fieldLabel(QStringLiteral("Datum:"), eDatum, this), 0, 0);
    grid->addWidget(eDatum, 0, 1);
    grid->addWidget(fieldLabel(QStringLiteral("Hodnota, jednotka:"), eHodnota, this), 1, 0);
    grid->addWidget(eHodnota, 1, 1);
    grid->addWidget(eJednotka, 1, 2);
    grid->addWidget(lStav, 2, 0);
    grid->addWidget(eStav, 2, 1);
    grid->addWidget(lStavInfo, 2, 2, 1, 2);
    grid->addWidget(fieldLabel(QStringLiteral("Popis:"), ePopis, this), 3, 0);
    grid->addWidget(ePopis, 3, 1, 1, 3);
    grid->addWidget(fieldLabel(QStringLiteral("Poznámka:"), eTxt, this), 4, 0, Qt::AlignTop);
    grid->addWidget(eTxt, 4, 1, 1, 3);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(4, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lZarid);
    layout->addLayout(grid, 1);
    layout->addWidget(buttonRow());

    setTabCycle({bOK, bCan, eDatum, eHodnota, eJednotka, eStav, ePopis, eTxt});
    for (QWidget *entry :
         {static_cast<QWidget *>(eDatum->edit()), static_cast<QWidget *>(eHodnota->edit()),
          static_cast<QWidget *>(eJednotka), static_cast<QWidget *>(eStav->edit()), static_cast<QWidget *>(ePopis)})
        enterAsTab(entry);
    escCancels(eTxt);
    // The state before the record follows the date and the unit; the amount
    // and the reading follow each other.
    connect(eDatum, &TDateEntry::changed, this, &TfProvoz::updateState);
    connect(eJednotka, &TUnitCombo::changed, this, &TfProvoz::updateState);
    connect(eHodnota, &TNumberEntry::changed, this, &TfProvoz::amountEdited);
    connect(eStav, &TNumberEntry::changed, this, &TfProvoz::readingEdited);
    connect(eDatum, &TDateEntry::changed, this, &TfProvoz::inputValid);
    connect(eHodnota, &TNumberEntry::changed, this, &TfProvoz::inputValid);
    connect(eJednotka, &TUnitCombo::changed, this, &TfProvoz::inputValid);
    connect(bOK, &QPushButton::clicked, this, [this] { guarded([this] { bOKClick(); }); });
    bOK->setEnabled(false);
    FormCreate();
}

void TfProvoz::FormCreate()
{
    const QString title = dm->deviceTitle();
    setWindowTitle(QStringLiteral("Provozní záznam: ") + title);
    lZarid->setText(title);
    QStringList items;
    QStringList values;
    dm->fillUnits(items, values);
    eJednotka->fillUnits(items, values);
    // Operation is entered in kilometres or hours only.
    eJednotka->removeUnit(2);
    m_result = -1;
    isNew = false;
    eTxt->setMaxLength(TMemoEntry::defaultMaxLength);
}

qint64 TfProvoz::editRecord(bool addNew)
{
    auto window = std::make_unique<TfProvoz>(ownerWindow());
    const qint64 device = dm->tZarizeni->isEmpty() ? 0 : dm->tZarizeni->recid();
    if (device <= 0) {
        showDialog(QStringLiteral("Upozornění"), QStringLiteral("Nejprve je nutno vybrat / zadat zařízení."),
                   dkInformation);
        return -1;
    }
    if (addNew || window->ds->isEmpty()) {
        window->startEditing(true);
        window->ds->setValue(QStringLiteral("ZARID"), device);
        window->ds->setValue(QStringLiteral("DATUM"), Formats::today());
        const qint64 unit = dm->lastUnit(device);
        if (unit > 0)
            window->ds->setValue(QStringLiteral("JEDNOTKA"), unit);
    } else {
        window->startEditing(false);
    }
    window->loadRow();
    const qint64 result = window->runModal();
    window->finishEditing();
    return result;
}

void TfProvoz::loadRow()
{
    eDatum->setDate(Formats::storedDate(ds->value(QStringLiteral("DATUM"))));
    eHodnota->setValue(ds->value(QStringLiteral("HODNOTA")));
    eJednotka->setValue(ds->value(QStringLiteral("JEDNOTKA")));
    ePopis->setText(ds->value(QStringLiteral("POPIS")).toString());
    eTxt->setPlainText(ds->value(QStringLiteral("TXT")).toString());
    m_readingTyped = false;
    updateState();
    inputValid();
}

QString TfProvoz::unitSuffix() const
{
    return eJednotka->value().toLongLong() == 2 ? QStringLiteral(" hod") : QStringLiteral(" km");
}

// The running state before the record, for the date and unit chosen; the
// record itself does not count when it is edited.
void TfProvoz::updateState()
{
    const qint64 unit = eJednotka->currentIndex() >= 0 ? eJednotka->value().toLongLong() : 0;
    lStav->setText(unit == 2 ? QStringLiteral("Stav motohodin:") : QStringLiteral("Stav tachometru:"));
    nameByLabel(lStav, eStav);
    try {
        readState();
    } catch (const std::exception &) {
        // The database cannot be read now: the amount is typed as it is.
        m_state = {};
    }
    eStav->setEnabled(m_state.before.has_value());
    if (m_readingTyped)
        applyReading();
    else
        showReading();
}

// The states around the record as the database has them now. Throws.
void TfProvoz::readState()
{
    m_state = {};
    const qint64 unit = eJednotka->currentIndex() >= 0 ? eJednotka->value().toLongLong() : 0;
    const QVariant device = ds->value(QStringLiteral("ZARID"));
    if ((unit != 1 && unit != 2) || !eDatum->hasValidDate() || device.isNull())
        return;
    const qint64 own = isNew ? 0 : ds->value(QStringLiteral("RECID")).toLongLong();
    m_state = RunningStates::stateAround(dm->db, device.toLongLong(), unit, eDatum->date(), own);
}

// The amount was typed: the reading shows the state after it.
void TfProvoz::amountEdited()
{
    if (m_syncing)
        return;
    m_readingTyped = false;
    showReading();
}

// The reading was typed: the amount becomes the reading less the state.
void TfProvoz::readingEdited()
{
    if (m_syncing)
        return;
    m_readingTyped = !eStav->isEmpty();
    if (m_readingTyped) {
        applyReading();
    } else {
        // Emptied: it stays empty while the user types, the amount stays.
        m_readingRefused = false;
        showStateInfo();
    }
    inputValid();
}

void TfProvoz::showReading()
{
    m_readingRefused = false;
    const QScopedValueRollback<bool> syncing(m_syncing, true);
    const std::optional<double> amount = eHodnota->value();
    if (m_state.before && amount)
        eStav->setValue(RunningStates::cleanedAmount(*m_state.before + *amount));
    else
        eStav->clear();
    showStateInfo();
}

void TfProvoz::showStateInfo()
{
    lStavInfo->setStyleSheet(QString());
    lStavInfo->setText(m_state.before ? QStringLiteral("stav před záznamem: ") + stateText(*m_state.before)
                                      : QString());
}

// A state as the dial shows it, with the decimals the amounts gave it.
QString TfProvoz::stateText(double state) const
{
    return Formats::maskedNumber(state, QStringLiteral("### ### ##0.##")) + unitSuffix();
}

// The typed reading cannot be taken: no amount, OK disabled, and why in red.
void TfProvoz::refuseReading(const QString &why)
{
    m_readingRefused = true;
    eHodnota->clear();
    lStavInfo->setStyleSheet(QStringLiteral("color: rgb(200, 0, 0);"));
    lStavInfo->setText(why);
}

void TfProvoz::applyReading()
{
    m_readingRefused = false;
    showStateInfo();
    if (!m_state.before)
        return;
    const QScopedValueRollback<bool> syncing(m_syncing, true);
    const std::optional<double> reading = eStav->value();
    if (!reading) {
        // A text that is no number, or one beyond the entry's range, gives
        // no amount: never the amount of what was typed before it.
        refuseReading(QStringLiteral("Stav musí být číslo nejvýše ")
                      + Formats::maskedNumber(TNumberEntry::largest, QStringLiteral("### ### ##0"))
                      + QStringLiteral(", nelze jej zapsat."));
        return;
    }
    if (*reading < *m_state.before) {
        // Never a negative amount: the reading is refused until it is corrected.
        refuseReading(QStringLiteral("Stav je nižší než stav před záznamem (") + stateText(*m_state.before)
                      + QStringLiteral("), nelze jej zapsat."));
        return;
    }
    if (m_state.later && *reading > *m_state.later) {
        // A record put between older ones cannot read more than the dial
        // showed on a later day.
        refuseReading(QStringLiteral("Stav je vyšší než stav pozdějšího záznamu ze dne ")
                      + Formats::dottedDate(m_state.laterDate) + QStringLiteral(" (") + stateText(*m_state.later)
                      + QStringLiteral("), nelze jej zapsat."));
        return;
    }
    eHodnota->setValue(RunningStates::cleanedAmount(*reading - *m_state.before));
}

void TfProvoz::showEvent(QShowEvent *event)
{
    TRecordEditor::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        eDatum->setFocus();
        valuesChanged = false;
    }
}

bool TfProvoz::isValid() const
{
    const std::optional<double> amount = eHodnota->value();
    return amount && *amount > 0 && eJednotka->currentIndex() >= 0 && eDatum->hasValidDate() && !m_readingRefused;
}

void TfProvoz::inputValid()
{
    bOK->setEnabled(isValid());
    valuesChanged = true;
}

void TfProvoz::bOKClick()
{
    if (m_readingRefused) {
        showDialog(QStringLiteral("Upozornění"), lStavInfo->text(), dkWarning);
        return;
    }
    if (!isValid() || !dm->confirmDate(eDatum->date()))
        return;
    ds->setValue(QStringLiteral("DATUM"), eDatum->date());
    ds->setValue(QStringLiteral("HODNOTA"), *eHodnota->value());
    ds->setValue(QStringLiteral("JEDNOTKA"), eJednotka->value());
    ds->setValue(QStringLiteral("POPIS"), ePopis->text());
    if (!save(QStringLiteral("TXT"), eTxt->toPlainText()))
        return;
    accept();
}

// A typed reading is what the user means: another program may have added
// or changed a record since the state before was read, so the amount is the
// reading less the state the database has now, read in the save's
// transaction. A reading that no longer fits is refused and the editor
// shows the new state.
void TfProvoz::beforeSave()
{
    if (!m_readingTyped)
        return;
    readState();
    if (!m_state.before)
        throw SaveRefused(QStringLiteral("Stav před záznamem nelze zjistit, zadejte hodnotu místo stavu."));
    applyReading();
    inputValid();
    if (m_readingRefused)
        throw SaveRefused(lStavInfo->text());
    if (!isValid()) // the reading is the state before: no amount
        throw SaveRefused(QStringLiteral("Stav není vyšší než stav před záznamem (") + stateText(*m_state.before)
                          + QStringLiteral("), nelze jej zapsat."));
    ds->setValue(QStringLiteral("HODNOTA"), *eHodnota->value());
}

// The device is locked before the record is written: a recalculation of
// its states elsewhere waits for the save, and the save for it, never each
// for the other's rows.
void TfProvoz::lockBeforeSave()
{
    const QVariant device = ds->value(QStringLiteral("ZARID"));
    if (!device.isNull())
        RunningStates::lockDevice(ds->database(), device.toLongLong());
}

// The running states follow the saved record in the same transaction: one
// flush to disk, and no record saved with states that were not.
void TfProvoz::beforeCommit()
{
    if (valuesChanged)
        dm->recalcStates();
}
