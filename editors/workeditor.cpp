/*
 * Builds and runs the prescribed-work editor over dm->tUkony for the current device: a work name
 * chosen from the catalogue (eUkon, bSel), a kind picked with three radio buttons, and either an
 * interval (an amount and a unit) or a span of two dates, with a note. editRecord starts a new or
 * the current row, loadRow fills the entries, runModal shows the window and finishEditing closes
 * the row. ePriznakChange enables the interval entries or the dates by kind, editChange judges OK
 * through isValid, and eNasledExit keeps the end date from being before the start. bOKClick writes
 * the entries into the row, clearing what the kind does not use, and saves through the base
 * editor; a row that is no longer active opens with its entries disabled.
 */
#include "editors/workeditor.h"

#include "data/datamodule.h"
#include "data/formats.h"
#include "dialogs/questiondialog.h"
#include "editors/workcatalogue.h"
#include "platform/accessibility.h"
#include "platform/application.h"
#include "widgets/dateentry.h"
#include "widgets/lookupcombo.h"
#include "widgets/memoentry.h"
#include "widgets/numberentry.h"
#include "widgets/unitcombo.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <memory>

TfUkony::TfUkony(QWidget *parent)
    : TRecordEditor(dm->tUkony, 300, parent), lZarid(new QLabel(this)), eUkon(new TLookupCombo(this)),
      bSel(new QPushButton(QStringLiteral("..."), this)), ePriznak(new QGroupBox(QStringLiteral("Interval:"), this)),
      kinds(new QButtonGroup(this)), eHodnota(new TNumberEntry(this)), eJednotka(new TUnitCombo(this)),
      eNasled2(new TDateEntry(this)), eNasled(new TDateEntry(this)), eTxt(new TMemoEntry(this)),
      labAkt(new QLabel(QStringLiteral("Záznam je neaktivní, předepsaná práce již byla splněna."), this))
{
    setObjectName(QStringLiteral("fUkony"));
    // A fixed size: the window cannot be resized.
    setFixedSize(570, 400);
    lZarid->setObjectName(QStringLiteral("lZarid"));
    lZarid->setTextFormat(Qt::PlainText); // the device title, never markup
    QFont title = lZarid->font();
    title.setBold(true);
    title.setPixelSize(16);
    lZarid->setFont(title);
    eUkon->setObjectName(QStringLiteral("eUkon"));
    bSel->setObjectName(QStringLiteral("bSel"));
    bSel->setToolTip(QStringLiteral("vybrat / nový / úprava"));
    bSel->setAccessibleName(QStringLiteral("Číselník úkonů"));
    setAccessibleNameOf(eJednotka, QStringLiteral("Jednotka"));
    bSel->setAutoDefault(false);
    // Pressed by Enter or Space in the work-name list, or clicked; not a stop of Tab.
    bSel->setFocusPolicy(Qt::NoFocus);
    QFont bold = bSel->font();
    bold.setBold(true);
    bSel->setFont(bold);
    bSel->setFixedWidth(32);
    ePriznak->setObjectName(QStringLiteral("ePriznak"));
    ePriznak->setFont(bold);
    auto *kindRow = new QHBoxLayout(ePriznak);
    // The buttons get ids 1 to 3 in this order; the id is what PRIZNAK stores, and 3 is the kind
    // with dates.
    const QStringList kindNames{QStringLiteral("Periodický"), QStringLiteral("Jednorázový"), QStringLiteral("Termín")};
    for (int i = 0; i < kindNames.size(); ++i) {
        auto *radio = new QRadioButton(kindNames[i], ePriznak);
        radio->setObjectName(QStringLiteral("ePriznak%1").arg(i + 1));
        kinds->addButton(radio, i + 1);
        kindRow->addWidget(radio);
    }
    eHodnota->setObjectName(QStringLiteral("eHodnota"));
    eJednotka->setObjectName(QStringLiteral("eJednotka"));
    eNasled2->setObjectName(QStringLiteral("eNasled2"));
    eNasled->setObjectName(QStringLiteral("eNasled"));
    eTxt->setObjectName(QStringLiteral("eTxt"));
    labAkt->setObjectName(QStringLiteral("labAkt"));
    labAkt->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
    // Shown by showEvent only for a row that is no longer active.
    labAkt->hide();

    auto *grid = new QGridLayout;
    grid->addWidget(fieldLabel(QStringLiteral("Ůkon:"), eUkon, this), 0, 0);
    auto *work = new QHBoxLayout;
    work->addWidget(eUkon, 1);
    work->addWidget(bSel);
    grid->addLayout(work, 0, 1, 1, 3);
    grid->addWidget(ePriznak, 1, 0, 1, 4);
    grid->addWidget(fieldLabel(QStringLiteral("Hodnota, jednotka:"), eHodnota, this), 2, 0);
    grid->addWidget(eHodnota, 2, 1);
    grid->addWidget(eJednotka, 2, 2);
    grid->addWidget(fieldLabel(QStringLiteral("Počátek termínu:"), eNasled2, this), 3, 0);
    grid->addWidget(eNasled2, 3, 1);
    grid->addWidget(fieldLabel(QStringLiteral("Vyprší dne:"), eNasled, this), 3, 2, Qt::AlignRight);
    grid->addWidget(eNasled, 3, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lZarid);
    layout->addLayout(grid);
    layout->addWidget(fieldLabel(QStringLiteral("Poznámka:"), eTxt, this));
    layout->addWidget(eTxt, 1);
    layout->addWidget(labAkt);
    layout->addWidget(buttonRow());

    // The group box is one stop in the cycle; its radio buttons are reached inside it.
    setTabCycle({bOK, bCan, eUkon, ePriznak, eHodnota, eJednotka, eNasled2, eNasled, eTxt});
    for (QWidget *entry : {static_cast<QWidget *>(eHodnota->edit()), static_cast<QWidget *>(eJednotka),
                           static_cast<QWidget *>(eNasled2->edit()), static_cast<QWidget *>(eNasled->edit())})
        enterAsTab(entry);
    for (QAbstractButton *radio : kinds->buttons())
        enterAsTab(radio);
    escCancels(eTxt);
    // eventFilter gives eUkon its Enter, Space and Esc keys and its focus colour.
    eUkon->installEventFilter(this);

    // idToggled fires for the button unchecked as well; only the one being checked calls
    // ePriznakChange, so it runs once per change.
    connect(kinds, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            ePriznakChange();
    });
    connect(eUkon, &TLookupCombo::changed, this, &TfUkony::editChange);
    connect(eHodnota, &TNumberEntry::changed, this, &TfUkony::editChange);
    connect(eJednotka, &TUnitCombo::changed, this, &TfUkony::editChange);
    connect(eNasled, &TDateEntry::changed, this, &TfUkony::editChange);
    connect(eNasled2, &TDateEntry::changed, this, &TfUkony::editChange);
    // eNasled is aligned both when it is entered and when it is left; eNasled2 only when it is
    // left.
    connect(eNasled, &TDateEntry::entered, this, &TfUkony::eNasledExit);
    connect(eNasled, &TDateEntry::left, this, &TfUkony::eNasledExit);
    connect(eNasled2, &TDateEntry::left, this, &TfUkony::eNasledExit);
    connect(bSel, &QPushButton::clicked, this, [this] { guarded([this] { bSelClick(); }); });
    connect(bOK, &QPushButton::clicked, this, [this] { guarded([this] { bOKClick(); }); });
    FormCreate();
}

void TfUkony::FormCreate()
{
    const QString title = dm->deviceTitle();
    setWindowTitle(QStringLiteral("Předepsaná práce: ") + title);
    lZarid->setText(title);
    QStringList items;
    QStringList values;
    dm->fillUnits(items, values);
    eJednotka->fillUnits(items, values);
    // The list shows NAZEV and its key is RECID, the value UKONN stores.
    eUkon->setListSource(dm->tNazvyUk, QStringLiteral("RECID"), QStringLiteral("NAZEV"));
    // With no kind checked yet, workKind gives 0, so the interval entries start enabled and the
    // dates disabled.
    ePriznakChange();
    m_result = -1;
    isNew = false;
    eTxt->setMaxLength(TMemoEntry::defaultMaxLength);
}

qint64 TfUkony::editRecord(bool addNew)
{
    auto window = std::make_unique<TfUkony>(ownerWindow());
    // A missing device row gives a null value; null and a RECID of zero or less are both refused.
    const QVariant device = dm->tZarizeni->isEmpty() ? QVariant() : dm->tZarizeni->value(QStringLiteral("RECID"));
    if (device.isNull() || device.toLongLong() <= 0) {
        showDialog(QStringLiteral("Upozornění"), QStringLiteral("Nejprve je nutno vybrat / zadat zařízení."),
                   dkInformation);
        return -1;
    }
    // An empty table starts a new row even when editing was asked for. New rows are active and
    // start as kind 1.
    if (addNew || window->ds->isEmpty()) {
        window->startEditing(true);
        window->ds->setValue(QStringLiteral("AKTIVNI"), true);
        window->ds->setValue(QStringLiteral("ZARID"), device);
        window->ds->setValue(QStringLiteral("PRIZNAK"), 1);
    } else {
        window->startEditing(false);
    }
    window->loadRow();
    const qint64 result = window->runModal();
    window->finishEditing();
    return result;
}

void TfUkony::loadRow()
{
    eUkon->setKey(ds->value(QStringLiteral("UKONN")));
    eHodnota->setValue(ds->value(QStringLiteral("HODNOTA")));
    eJednotka->setValue(ds->value(QStringLiteral("JEDNOTKA")));
    eNasled2->setDate(Formats::storedDate(ds->value(QStringLiteral("NASLED2"))));
    eNasled->setDate(Formats::storedDate(ds->value(QStringLiteral("NASLED"))));
    eTxt->setPlainText(ds->value(QStringLiteral("POZNAMKA")).toString());
    // The kind is set before ePriznakChange, so a kind-3 row with empty dates gets today in both
    // date entries.
    setWorkKind(int(ds->value(QStringLiteral("PRIZNAK")).toLongLong()));
    ePriznakChange();
}

int TfUkony::workKind() const
{
    const int id = kinds->checkedId();
    // No checked button gives -1, reported as 0.
    return id < 0 ? 0 : id;
}

void TfUkony::setWorkKind(int kind)
{
    // A stored kind outside 1 to 3 unchecks every button; an exclusive group does not let its
    // checked button be unchecked, so exclusivity is turned off for that moment.
    if (QAbstractButton *button = kinds->button(kind)) {
        button->setChecked(true);
    } else if (QAbstractButton *checked = kinds->checkedButton()) {
        kinds->setExclusive(false);
        checked->setChecked(false);
        kinds->setExclusive(true);
    }
}

void TfUkony::showEvent(QShowEvent *event)
{
    TRecordEditor::showEvent(event);
    // Only the first show sets the focus and checks the row's state.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    eUkon->setFocus();
    const QVariant active = ds->value(QStringLiteral("AKTIVNI"));
    // Only an explicit false counts as inactive; a null AKTIVNI leaves the row editable.
    const bool inactive = !active.isNull() && !active.toBool();
    labAkt->setVisible(inactive);
    if (inactive)
        disableAll();
}

void TfUkony::disableAll()
{
    // Cancel is left enabled, so an inactive record can still be closed.
    for (QWidget *w :
         {static_cast<QWidget *>(eUkon), static_cast<QWidget *>(ePriznak), static_cast<QWidget *>(eHodnota),
          static_cast<QWidget *>(eJednotka), static_cast<QWidget *>(eNasled), static_cast<QWidget *>(eNasled2),
          static_cast<QWidget *>(eTxt), static_cast<QWidget *>(bOK), static_cast<QWidget *>(bSel)})
        w->setEnabled(false);
}

void TfUkony::ePriznakChange()
{
    const bool deadline = workKind() == 3;
    eNasled->setEnabled(deadline);
    eNasled2->setEnabled(deadline);
    eHodnota->setEnabled(!deadline);
    eJednotka->setEnabled(!deadline);
    if (deadline) {
        // Example: switching to kind 3 with both dates empty sets the end to today and the start
        // to the same day.
        if (!eNasled->hasValidDate())
            eNasled->setDate(Formats::today());
        if (!eNasled2->hasValidDate())
            eNasled2->setDate(eNasled->date());
    }
    editChange();
}

bool TfUkony::isValid() const
{
    if (!eUkon->hasKey())
        return false;
    if (workKind() == 3)
        return eNasled2->hasValidDate() && eNasled->hasValidDate() && eNasled->date() >= eNasled2->date();
    const std::optional<double> value = eHodnota->value();
    // Interval kinds, and a row with no kind, need a positive amount and a chosen unit.
    return value && *value > 0 && eJednotka->currentIndex() >= 0;
}

void TfUkony::editChange()
{
    // While the inactive notice shows, OK stays disabled whatever changes.
    if (labAkt->isVisible())
        return;
    bOK->setEnabled(isValid());
}

void TfUkony::eNasledExit()
{
    // Example: a start of 10 May with an end of 5 May, or with no end, sets the end to 10 May.
    if (eNasled2->hasValidDate() && (!eNasled->hasValidDate() || eNasled->date() < eNasled2->date()))
        eNasled->setDate(eNasled2->date());
}

void TfUkony::bSelClick()
{
    // The list is reloaded before the key is set, so a name just added in the catalogue can be
    // shown.
    if (Tfutypy::showCatalogue(true) == Tfutypy::OK && !dm->tNazvyUk->isEmpty()) {
        eUkon->reloadList();
        eUkon->setKey(dm->tNazvyUk->value(QStringLiteral("RECID")));
    } else {
        // Names may have been added or renamed meanwhile.
        eUkon->reloadList();
    }
}

void TfUkony::bOKClick()
{
    if (!isValid())
        return;
    const int kind = workKind();
    ds->setValue(QStringLiteral("UKONN"), eUkon->key());
    ds->setValue(QStringLiteral("PRIZNAK"), kind);
    ds->setValue(QStringLiteral("AKTIVNI"), true);
    // Counted by operation unless the unit is days (the third item).
    ds->setValue(QStringLiteral("PROVOZ"), eJednotka->currentIndex() != 2);
    if (kind == 3) {
        // Aligns the dates once more before they are written.
        eNasledExit();
        // A kind-3 row keeps no amount and unit 3; the other kinds keep no dates.
        ds->setValue(QStringLiteral("HODNOTA"), QVariant());
        ds->setValue(QStringLiteral("JEDNOTKA"), 3);
        ds->setValue(QStringLiteral("NASLED2"), eNasled2->date());
        ds->setValue(QStringLiteral("NASLED"), eNasled->date());
    } else {
        ds->setValue(QStringLiteral("HODNOTA"), *eHodnota->value());
        ds->setValue(QStringLiteral("JEDNOTKA"), eJednotka->value());
        ds->setValue(QStringLiteral("NASLED2"), QVariant());
        ds->setValue(QStringLiteral("NASLED"), QVariant());
    }
    // On false the window stays open with everything typed.
    if (!save(QStringLiteral("POZNAMKA"), eTxt->toPlainText()))
        return;
    accept();
}

bool TfUkony::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == eUkon) {
        // The combo gets the base background only while it has the focus.
        if (event->type() == QEvent::FocusIn)
            eUkon->setStyleSheet(QStringLiteral("QComboBox { background: palette(base); }"));
        else if (event->type() == QEvent::FocusOut)
            eUkon->setStyleSheet(QString());
        else if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // Enter with no name chosen opens the catalogue; once a name is chosen, it moves
                // the focus on.
                if (!eUkon->hasKey())
                    bSel->click();
                else
                    focusNextChild();
                return true;
            }
            // Space always opens the catalogue, and Esc cancels the editor; each key is consumed.
            if (key->key() == Qt::Key_Space) {
                bSel->click();
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                bCan->click();
                return true;
            }
        }
    }
    // Other events go to the base editor, which handles the entries registered with enterAsTab and
    // escCancels.
    return TRecordEditor::eventFilter(watched, event);
}
