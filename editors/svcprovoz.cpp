/*
 * Builds and runs the operation-record editor over dm->tProvoz. editRecord checks that a device is
 * current, puts a new or the current row into insert or edit state, has loadRow copy the row into
 * the entries and shows the window with runModal; finishEditing then cancels whatever was left
 * unsaved. While the user types, updateState fetches the running state before the record, and
 * amountEdited and readingEdited keep the amount and the reading in step, with m_syncing stopping
 * each from answering the other's write. inputValid enables OK, and bOKClick writes the entries
 * into the row and saves it through the base editor, whose transaction calls beforeCommit to
 * recompute the running states.
 */
#include "editors/svcprovoz.h"

#include "data/formats.h"
#include "data/runningstates.h"
#include "data/svcdm.h"
#include "dialogs/dialogy.h"
#include "editors/entries/columnlimit.h"
#include "editors/entries/dateentry.h"
#include "editors/entries/memoentry.h"
#include "editors/entries/numberentry.h"
#include "editors/entries/unitcombo.h"
#include "platform/accessibility.h"
#include "platform/dmui.h"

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
    // Called again in updateState, because the label's text changes with the unit.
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

    // OK and Cancel come first, so Tab from the last entry, the note, goes back to OK.
    setTabCycle({bOK, bCan, eDatum, eHodnota, eJednotka, eStav, ePopis, eTxt});
    // The note eTxt is left out here: only Esc is taken from it, and Enter keeps its own meaning
    // there.
    for (QWidget *entry : {static_cast<QWidget *>(eDatum->edit()), static_cast<QWidget *>(eHodnota->edit()),
                           static_cast<QWidget *>(eJednotka), static_cast<QWidget *>(eStav->edit()),
                           static_cast<QWidget *>(ePopis)})
        enterAsTab(entry);
    escCancels(eTxt);
    // The state before the record follows the date and the unit; the amount
    // and the reading follow each other.
    connect(eDatum, &TDateEntry::changed, this, &TfProvoz::updateState);
    // Qt calls slots in the order they were connected, so the date and unit first update the state
    // and the reading, and inputValid then judges OK on the new values.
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
    // The defaults until editRecord's startEditing sets isNew and a save sets the result.
    m_result = -1;
    isNew = false;
    eTxt->setMaxLength(TMemoEntry::defaultMaxLength);
}

qint64 TfProvoz::editRecord(bool addNew)
{
    // The window is created before the device check; the unique_ptr deletes it on the early return
    // as well.
    auto window = std::make_unique<TfProvoz>(ownerWindow());
    // With no device row the device is 0, so an empty device table and a RECID of zero or less are
    // both refused.
    const qint64 device = dm->tZarizeni->isEmpty() ? 0 : dm->tZarizeni->recid();
    if (device <= 0) {
        showDialog(QStringLiteral("Upozornění"), QStringLiteral("Nejprve je nutno vybrat / zadat zařízení."), dkInformation);
        return -1;
    }
    // An empty table starts a new row even when editing was asked for. A new row gets the device,
    // today's date, and the device's last unit only when lastUnit gives a positive id.
    if (addNew || window->ds->isEmpty()) {
        window->startEditing(true);
        window->ds->setValue(QStringLiteral("ZARID"), device);
        window->ds->setValue(QStringLiteral("DATUM"), QDate::currentDate());
        const qint64 unit = dm->lastUnit(device);
        if (unit > 0)
            window->ds->setValue(QStringLiteral("JEDNOTKA"), unit);
    } else {
        window->startEditing(false);
    }
    // Runs after startEditing, so a new row's entries show the defaults just set.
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
    // The amount leads after a load, so the reading is computed from the stored amount.
    m_readingTyped = false;
    updateState();
    inputValid();
}

QString TfProvoz::unitSuffix() const
{
    // Only unit 2 gives hours; any other value, including no unit chosen, gives " km".
    return eJednotka->value().toLongLong() == 2 ? QStringLiteral(" hod") : QStringLiteral(" km");
}

// The running state before the record, for the date and unit chosen; the
// record itself does not count when it is edited.
void TfProvoz::updateState()
{
    // No unit chosen gives unit 0, which fetches no state.
    const qint64 unit = eJednotka->currentIndex() >= 0 ? eJednotka->value().toLongLong() : 0;
    lStav->setText(unit == 2 ? QStringLiteral("Stav motohodin:") : QStringLiteral("Stav tachometru:"));
    nameByLabel(lStav, eStav);
    // Cleared first, so a case that does not apply or a failed read leaves no stale state behind.
    m_stateBefore.reset();
    const QVariant device = ds->value(QStringLiteral("ZARID"));
    if ((unit == 1 || unit == 2) && eDatum->hasValidDate() && !device.isNull()) {
        // A new row passes 0; an edited row passes its own RECID, so its stored amount is not
        // counted in the state before it.
        const qint64 own = isNew ? 0 : ds->value(QStringLiteral("RECID")).toLongLong();
        try {
            m_stateBefore = RunningStates::stateBefore(dm->db, device.toLongLong(), unit, eDatum->date(), own);
        } catch (const std::exception &) {
            // The database cannot be read now: the amount is typed as it is.
            m_stateBefore.reset();
        }
    }
    eStav->setEnabled(m_stateBefore.has_value());
    // Whichever entry the user typed last stays as typed and the other is recomputed. Example:
    // state 12000 and amount 350 give reading 12350; after a date change moves the state to 11800,
    // the reading becomes 12150 when the amount leads, or the amount becomes 550 when the reading
    // 12350 leads.
    if (m_readingTyped)
        applyReading();
    else
        showReading();
}

// The amount was typed: the reading shows the state after it.
void TfProvoz::amountEdited()
{
    // Set while showReading or applyReading write an entry themselves, so that write is not taken
    // as typing.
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
    // An emptied reading no longer leads.
    m_readingTyped = !eStav->isEmpty();
    if (m_readingTyped) {
        applyReading();
    } else {
        // Emptied: it stays empty while the user types, the amount stays.
        m_readingBelow = false;
        showStateInfo();
    }
    // m_readingBelow may have changed either way, so OK is judged again.
    inputValid();
}

void TfProvoz::showReading()
{
    // The reading now follows the amount, so no refused reading is left.
    m_readingBelow = false;
    // The rollback restores m_syncing when the method returns, on an exception too.
    const QScopedValueRollback<bool> syncing(m_syncing, true);
    const std::optional<double> amount = eHodnota->value();
    // Example: state 12000 and amount 350 show 12350; with no state or no amount the reading is
    // emptied.
    if (m_stateBefore && amount)
        eStav->setValue(double(*m_stateBefore) + *amount);
    else
        eStav->clear();
    showStateInfo();
}

void TfProvoz::showStateInfo()
{
    // Drops the red colour applyReading may have set.
    lStavInfo->setStyleSheet(QString());
    lStavInfo->setText(m_stateBefore ? QStringLiteral("stav před záznamem: ") + stateText() : QString());
}

QString TfProvoz::stateText() const
{
    return m_stateBefore ? Formats::maskedNumber(double(*m_stateBefore), QStringLiteral("### ### ##0")) + unitSuffix()
                         : QString();
}

void TfProvoz::applyReading()
{
    const std::optional<double> reading = eStav->value();
    m_readingBelow = false;
    showStateInfo();
    // With no state or an empty reading the amount is left as it is.
    if (!m_stateBefore || !reading)
        return;
    const QString before = stateText();
    const QScopedValueRollback<bool> syncing(m_syncing, true);
    // Example: state 12000 and reading 11900 are refused: the amount is cleared, so isValid fails
    // on it too. A reading of 12000 gives amount 0, which isValid also rejects.
    if (*reading < double(*m_stateBefore)) {
        // Never a negative amount: the reading is refused until it is corrected.
        m_readingBelow = true;
        eHodnota->clear();
        lStavInfo->setStyleSheet(QStringLiteral("color: rgb(200, 0, 0);"));
        lStavInfo->setText(QStringLiteral("Stav je nižší než stav před záznamem (") + before
                           + QStringLiteral("), nelze jej zapsat."));
        return;
    }
    // Example: state 12000 and reading 12350 give amount 350.
    eHodnota->setValue(*reading - double(*m_stateBefore));
}

void TfProvoz::showEvent(QShowEvent *event)
{
    TRecordEditor::showEvent(event);
    // Only the first show moves the focus and clears valuesChanged: loadRow's inputValid has
    // already set it, and only what the user changes afterwards counts.
    if (!m_shownOnce) {
        m_shownOnce = true;
        eDatum->setFocus();
        valuesChanged = false;
    }
}

bool TfProvoz::isValid() const
{
    const std::optional<double> amount = eHodnota->value();
    return amount && *amount > 0 && eJednotka->currentIndex() >= 0 && eDatum->hasValidDate() && !m_readingBelow;
}

void TfProvoz::inputValid()
{
    bOK->setEnabled(isValid());
    // Set on every call, the one from loadRow included; showEvent clears it once the window
    // appears.
    valuesChanged = true;
}

void TfProvoz::bOKClick()
{
    // A refused reading is explained again with lStavInfo's text, and nothing is written.
    if (m_readingBelow) {
        showDialog(QStringLiteral("Upozornění"), lStavInfo->text(), dkWarning);
        return;
    }
    // Stops without a message when dm->confirmDate returns false.
    if (!isValid() || !dm->confirmDate(eDatum->date()))
        return;
    ds->setValue(QStringLiteral("DATUM"), eDatum->date());
    // isValid has just required the amount to have a value.
    ds->setValue(QStringLiteral("HODNOTA"), *eHodnota->value());
    ds->setValue(QStringLiteral("JEDNOTKA"), eJednotka->value());
    ds->setValue(QStringLiteral("POPIS"), ePopis->text());
    // On false the window stays open with everything typed; accept runs only after a save that
    // went through.
    if (!save(QStringLiteral("TXT"), eTxt->toPlainText()))
        return;
    accept();
}

// The running states follow the saved record in the same transaction: one
// flush to disk, and no record saved with states that were not.
void TfProvoz::beforeCommit()
{
    // Skipped when only the description or the note changed, since the running states do not
    // depend on them.
    if (valuesChanged)
        dm->recalcStates();
}
