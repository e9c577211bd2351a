/*
 * Implements the device editor. editRecord builds a window on dm->tZarizeni, puts it in add or
 * edit mode, loads the row into the entries, runs it modally, saves its size and ends the edit.
 * Every edit of the names, the date or the km state reaches editChange, which enables OK only
 * while isValid holds and colours an unreadable km state red. bOKClick writes the entries back and
 * posts through save; beforeSave and afterSave then reread the prescribed-work rows that the
 * database adds for a new device. In edit mode the document button and the underlined label
 * attach, remove or open the device's stored document, and m_docStored tells which of the two the
 * button does.
 */
#include "editors/deviceeditor.h"

#include "data/datamodule.h"
#include "data/formats.h"
#include "dialogs/questiondialog.h"
#include "platform/accessibility.h"
#include "platform/application.h"
#include "widgets/columnlimit.h"
#include "widgets/dateentry.h"
#include "widgets/memoentry.h"
#include "widgets/numberentry.h"

#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSqlQuery>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

QComboBox *nameEntry(QWidget *parent, const QString &name)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(true);
    // With NoInsert, pressing Enter never adds the typed text to the box's list.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setMaxVisibleItems(20);
    // Existing names are offered in a list below the box as the user types;
    // what the user typed stays until one is chosen (never completed in
    // place, which would turn "T8" into "T815" on leaving the box).
    // The case stays as typed too: a box that matches an item on leaving
    // takes only one written exactly so.
    combo->completer()->setCompletionMode(QCompleter::PopupCompletion);
    combo->completer()->setCaseSensitivity(Qt::CaseSensitive);
    return combo;
}

// Filters are separated by ";;". The first one, for all files, is widened in documentDialog.
const QString documentFilter = QStringLiteral(
    "Všechny soubory (*.*);;Dokumenty PDF (*.pdf);;Dokumenty DOC? (*.doc, *.docx) (*.doc*);;Texty (*.txt)");

} // namespace

TfZarizeni::TfZarizeni(QWidget *parent)
    : TRecordEditor(dm->tZarizeni, 100, parent), eNazev(nameEntry(this, QStringLiteral("eNazev"))),
      eOznaceni(nameEntry(this, QStringLiteral("eOznaceni"))), ePocatek(new TDateEntry(this)), eKM(new QLineEdit(this)),
      ePopis(new QLineEdit(this)), eTxt(new TMemoEntry(this)), labPoradi(new QLabel(QStringLiteral("Pořadí:"), this)),
      tPoradi(new QLabel(this)), labDoc2(new QLabel(QStringLiteral("Dokument:"), this)), labDoc(new QLabel(this)),
      bDoc(new QPushButton(QStringLiteral("Vložit dokument"), this))
{
    setObjectName(QStringLiteral("fZarizeni"));
    setWindowTitle(QStringLiteral("Zařízení"));
    ePocatek->setObjectName(QStringLiteral("ePocatek"));
    ePocatek->setCalendarTitle(QStringLiteral("Select a Date"));
    eKM->setObjectName(QStringLiteral("eKM"));
    eKM->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The validator checks only the characters and the length: up to 16 digits, signs and spaces
    // in any order. Whether the text is a number is decided by initialKm.
    eKM->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-+0-9 ]{0,16}")), eKM));
    ePopis->setObjectName(QStringLiteral("ePopis"));
    eTxt->setObjectName(QStringLiteral("eTxt"));
    labPoradi->setObjectName(QStringLiteral("labPoradi"));
    tPoradi->setObjectName(QStringLiteral("tPoradi"));
    tPoradi->setTextFormat(Qt::PlainText);
    QFont bold = tPoradi->font();
    bold.setBold(true);
    tPoradi->setFont(bold);
    labDoc2->setObjectName(QStringLiteral("labDoc2"));
    labDoc->setObjectName(QStringLiteral("labDoc"));
    labDoc->setTextFormat(Qt::PlainText); // the stored file's name, never markup
    labDoc->setStyleSheet(QStringLiteral("QLabel { color: blue; text-decoration: underline; }"));
    labDoc->setCursor(Qt::PointingHandCursor);
    // eventFilter turns a mouse release on this label into opening the stored document.
    labDoc->installEventFilter(this);
    bDoc->setObjectName(QStringLiteral("bDoc"));
    // A button that is not auto-default never becomes the dialog's default when it takes focus, so
    // Enter keeps acting on OK.
    bDoc->setAutoDefault(false);

    limitToColumn(eNazev->lineEdit(), *ds, QStringLiteral("NAZEV"));
    limitToColumn(eOznaceni->lineEdit(), *ds, QStringLiteral("OZNACENI"));
    limitToColumn(ePopis, *ds, QStringLiteral("POPIS"));

    auto *grid = new QGridLayout;
    grid->addWidget(fieldLabel(QStringLiteral("Název, druh:"), eNazev, this), 0, 0);
    grid->addWidget(eNazev, 0, 1, 1, 2);
    grid->addWidget(fieldLabel(QStringLiteral("Označení:"), eOznaceni, this), 0, 3);
    grid->addWidget(eOznaceni, 0, 4, 1, 2);
    grid->addWidget(fieldLabel(QStringLiteral("Počátek provozu dne:"), ePocatek, this), 1, 0);
    grid->addWidget(ePocatek, 1, 1);
    grid->addWidget(fieldLabel(QStringLiteral("Počáteční stav:"), eKM, this), 1, 3);
    auto *km = new QHBoxLayout;
    km->addWidget(eKM);
    km->addWidget(new QLabel(QStringLiteral("km"), this));
    grid->addLayout(km, 1, 4);
    auto *order = new QHBoxLayout;
    order->addStretch();
    order->addWidget(labPoradi);
    order->addWidget(tPoradi);
    grid->addLayout(order, 1, 5);
    grid->addWidget(fieldLabel(QStringLiteral("Popis:"), ePopis, this), 2, 0);
    grid->addWidget(ePopis, 2, 1, 1, 5);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(4, 1);
    grid->setColumnStretch(5, 1);

    auto *doc = new QHBoxLayout;
    doc->addWidget(labDoc2);
    doc->addWidget(labDoc, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(bDoc);
    bottom->addWidget(buttonRow(), 1);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(fieldLabel(QStringLiteral("Podrobnosti:"), eTxt, this));
    layout->addWidget(eTxt, 1);
    layout->addLayout(doc);
    layout->addLayout(bottom);

    // Tab follows this list rather than the layout, so the two name boxes come after the document
    // button. Focus starts on eNazev, as set in showEvent.
    setTabCycle({ePocatek, ePopis, eTxt, bOK, bCan, bDoc, eNazev, eOznaceni, eKM});

    // The combo boxes take the keys before their entries do.
    for (QWidget *entry : {static_cast<QWidget *>(eNazev), static_cast<QWidget *>(eNazev->lineEdit()),
                           static_cast<QWidget *>(eOznaceni), static_cast<QWidget *>(eOznaceni->lineEdit()),
                           static_cast<QWidget *>(ePocatek->edit()), static_cast<QWidget *>(ePopis)})
        enterAsTab(entry);
    escCancels(eTxt);
    escCancels(eKM);

    connect(eNazev, &QComboBox::editTextChanged, this, &TfZarizeni::editChange);
    connect(eOznaceni, &QComboBox::editTextChanged, this, &TfZarizeni::editChange);
    connect(ePocatek, &TDateEntry::changed, this, &TfZarizeni::editChange);
    connect(eKM, &QLineEdit::textChanged, this, &TfZarizeni::editChange);
    connect(bOK, &QPushButton::clicked, this, [this] { guarded([this] { bOKClick(); }); });
    connect(bDoc, &QPushButton::clicked, this, [this] { guarded([this] { bDocClick(); }); });

    // Returns the first selected file only when the dialog is accepted, and an empty string
    // otherwise, which adddocClick treats as a cancel.
    chooseDocument = [](QWidget *owner) {
        const std::unique_ptr<QFileDialog> od = documentDialog(owner);
        return od->exec() == QDialog::Accepted && !od->selectedFiles().isEmpty() ? od->selectedFiles().first()
                                                                                 : QString();
    };
    FormCreate();
}

TfZarizeni::~TfZarizeni() = default;

std::unique_ptr<QFileDialog> TfZarizeni::documentDialog(QWidget *parent)
{
    auto od = std::make_unique<QFileDialog>(parent);
    od->setObjectName(QStringLiteral("od"));
    od->setFileMode(QFileDialog::ExistingFile);
    // The program's own dialog, whose matching of names it controls.
    od->setOption(QFileDialog::DontUseNativeDialog, true);
    od->setNameFilter(documentFilter);
    // "*.*" means every file, also one without a dot in its name: while the
    // first filter is chosen, the list matches every name.
    QFileDialog *dialog = od.get();
    // matchAll acts only while the first filter is selected, and sets the file model to match "*".
    // A file named "report", with no dot, is then listed too.
    const auto matchAll = [dialog](const QString &filter) {
        if (filter != dialog->nameFilters().value(0))
            return;
        if (auto *model = dialog->findChild<QFileSystemModel *>())
            model->setNameFilters({QStringLiteral("*")});
    };
    QObject::connect(dialog, &QFileDialog::filterSelected, dialog, matchAll);
    // filterSelected fires only when the user changes the filter, so the filter selected at the
    // start is handled here once.
    matchAll(dialog->selectedNameFilter());
    return od;
}

void TfZarizeni::FormCreate()
{
    // Resets the label, the result and the new-row flag before the window is used.
    labDoc->clear();
    m_result = -1;
    isNew = false;
    setMinimumSize(designWidth, designHeight);
    int width = designWidth;
    int height = designHeight;
    if (TIniFile *ini = dm->iniFile.get()) {
        width = ini->readInteger(QString::fromLatin1(settingsSection), QStringLiteral("width"), width);
        height = ini->readInteger(QString::fromLatin1(settingsSection), QStringLiteral("height"), height);
    }
    // Never smaller than the minimum, never larger than the screen.
    if (const QScreen *screen = (parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen())) {
        const QSize room = screen->availableGeometry().size();
        width = qMin(width, qMax(designWidth, room.width()));
        height = qMin(height, qMax(designHeight, room.height()));
    }
    resize(qMax(width, designWidth), qMax(height, designHeight));
    eTxt->setMaxLength(TMemoEntry::defaultMaxLength);
}

qint64 TfZarizeni::editRecord(bool addNew)
{
    auto window = std::make_unique<TfZarizeni>(ownerWindow());
    // An empty device table forces add mode even when editing was asked for.
    if (addNew || window->ds->isEmpty())
        window->enterAddMode();
    else
        window->startEditing(false);
    // Loading follows the mode, so a new row shows the start date set by enterAddMode. editChange
    // then sets OK and the km colour for the loaded values.
    window->loadRow();
    window->editChange();
    const qint64 result = window->runModal();
    // The size is saved however the window was closed.
    window->saveSize();
    window->finishEditing();
    return result;
}

void TfZarizeni::enterAddMode()
{
    // A row being added has no RECID yet, so the document controls and the order are hidden.
    for (QWidget *w : {static_cast<QWidget *>(bDoc), static_cast<QWidget *>(labDoc), static_cast<QWidget *>(labDoc2),
                       static_cast<QWidget *>(labPoradi), static_cast<QWidget *>(tPoradi)})
        w->hide();
    QStringList names;
    QStringList designations;
    // The name lists are filled only in add mode; in edit mode both boxes stay empty, and loadRow
    // hides their drop-down buttons.
    dm->deviceNames(names);
    dm->deviceDesignations(designations);
    // In Czech order, as the grids show them.
    for (QStringList *list : {&names, &designations})
        std::sort(list->begin(), list->end(),
                  [](const QString &a, const QString &b) { return Formats::compareCzech(a, b) < 0; });
    eNazev->addItems(names);
    eOznaceni->addItems(designations);
    startEditing(true);
    // A new device starts on today's date.
    ds->setValue(QStringLiteral("POCATEKP"), Formats::today());
}

void TfZarizeni::loadRow()
{
    // Without a list the two entries look and act as plain entries.
    for (QComboBox *combo : {eNazev, eOznaceni}) {
        if (combo->count() == 0)
            combo->setStyleSheet(QStringLiteral("QComboBox::drop-down { width: 0px; border: none; }"));
        // addItems on an editable box selects the first item and shows its text; index -1 clears
        // that before the row's own text is set.
        combo->setCurrentIndex(-1);
    }
    eNazev->setEditText(ds->value(QStringLiteral("NAZEV")).toString());
    eOznaceni->setEditText(ds->value(QStringLiteral("OZNACENI")).toString());
    ePocatek->setDate(Formats::storedDate(ds->value(QStringLiteral("POCATEKP"))));
    const QVariant km = ds->value(QStringLiteral("POCATEKK"));
    // A null km state shows an empty entry; any other value is shown as a whole number.
    eKM->setText(km.isNull() ? QString() : QString::number(km.toLongLong()));
    ePopis->setText(ds->value(QStringLiteral("POPIS")).toString());
    eTxt->setPlainText(ds->value(QStringLiteral("TXT")).toString());
    const QVariant order = ds->value(QStringLiteral("PRIZNAK"));
    tPoradi->setText(order.isNull() ? QString() : QString::number(order.toLongLong()));
}

void TfZarizeni::showEvent(QShowEvent *event)
{
    TRecordEditor::showEvent(event);
    // showEvent can run again when the window is shown again; the document lookup and the first
    // focus happen only the first time.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    guarded([this] { documentState(); });
    eNazev->setFocus();
}

qint64 TfZarizeni::deviceId() const
{
    const QVariant id = ds->value(QStringLiteral("RECID"));
    // A null RECID gives 0, which documentState and adddocClick treat as no stored device.
    return id.isNull() ? 0 : id.toLongLong();
}

void TfZarizeni::documentState()
{
    QString name;
    // New rows and rows without an id never look up a document; documentName fills name when it
    // returns true.
    if (!isNew && deviceId() > 0 && dm->documentName(deviceId(), name)) {
        labDoc->setText(name);
        bDoc->setText(QStringLiteral("Odebrat dokument"));
        m_docStored = true;
    } else {
        labDoc->clear();
        bDoc->setText(QStringLiteral("Vložit dokument"));
        m_docStored = false;
    }
}

std::optional<QVariant> TfZarizeni::initialKm() const
{
    // An empty or all-space entry gives a null LongLong variant. That still counts as a value, so
    // isValid accepts an empty km state, while nullopt marks text that cannot be stored.
    if (eKM->text().trimmed().isEmpty())
        return QVariant(QMetaType(QMetaType::LongLong));
    bool ok = false;
    const double number = Formats::parseNumber(eKM->text(), &ok);
    // A parsed 2.5 is refused because its floor is 2, and so is any magnitude above
    // TNumberEntry::largest. The range check comes before the cast to qint64.
    if (!ok || number != std::floor(number) || std::fabs(number) > TNumberEntry::largest)
        return std::nullopt;
    return QVariant(qint64(number));
}

// Both names must be non-empty, the date valid and the km state readable.
bool TfZarizeni::isValid() const
{
    // Spaces count as text; nothing is trimmed.
    return !eNazev->currentText().isEmpty() && !eOznaceni->currentText().isEmpty() && ePocatek->hasValidDate()
           && initialKm().has_value();
}

// Description and details are not wired here because they do not affect validity.
void TfZarizeni::editChange()
{
    bOK->setEnabled(isValid());
    eKM->setStyleSheet(initialKm() ? QString() : QStringLiteral("QLineEdit { color: red; }"));
}

void TfZarizeni::bOKClick()
{
    // The same tests run again, so OK writes nothing for input that has turned invalid.
    if (!isValid())
        return;
    ds->setValue(QStringLiteral("NAZEV"), eNazev->currentText());
    ds->setValue(QStringLiteral("OZNACENI"), eOznaceni->currentText());
    ds->setValue(QStringLiteral("POCATEKP"), ePocatek->date());
    // isValid has just confirmed that initialKm yields a value.
    ds->setValue(QStringLiteral("POCATEKK"), *initialKm());
    ds->setValue(QStringLiteral("POPIS"), ePopis->text());
    // The prescribed-work table takes the work the database copied to a new
    // device (afterSave), and the table's after-post routine shows it.
    if (!save(QStringLiteral("TXT"), eTxt->toPlainText()))
        return;
    // The window closes only when save reports success; otherwise it stays open with the entries
    // as typed.
    accept();
}

void TfZarizeni::beforeSave()
{
    // The highest UKONY RECID before posting; afterSave treats rows above it as the copies made
    // for the new device.
    m_lastWork = dm->maxRecid(QStringLiteral("UKONY"));
}

void TfZarizeni::afterSave()
{
    // A new device can have received copies of prescribed work (the
    // database's insert trigger): the rows above the highest one before.
    if (!isNew || !dm->tUkony->isOpen())
        return;
    // Example: with m_lastWork at 120 and a trigger that added rows 121 and 122, rereadRecords
    // gets {121, 122}.
    QList<qint64> copies;
    QSqlQuery q(dm->db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT RECID FROM UKONY WHERE RECID>?"));
    q.addBindValue(m_lastWork);
    // If the query fails, the whole prescribed-work table is closed and reopened instead.
    if (!q.exec()) {
        dm->tUkony->close();
        dm->tUkony->open();
        return;
    }
    while (q.next())
        copies << q.value(0).toLongLong();
    dm->tUkony->rereadRecords(copies);
}

void TfZarizeni::saveSize()
{
    if (TIniFile *ini = dm->iniFile.get()) {
        ini->writeInteger(QString::fromLatin1(settingsSection), QStringLiteral("width"), width());
        ini->writeInteger(QString::fromLatin1(settingsSection), QStringLiteral("height"), height());
    }
}

void TfZarizeni::bDocClick()
{
    // documentState and deldocClick set the button's text together with m_docStored, so the label
    // always matches the action.
    if (m_docStored)
        deldocClick();
    else
        adddocClick();
}

void TfZarizeni::adddocClick()
{
    // Without a stored device there is nothing to attach the document to.
    if (deviceId() <= 0)
        return;
    const QString path = chooseDocument ? chooseDocument(this) : QString();
    if (path.isEmpty())
        return;
    // The absolute path is used only in the messages; storeDocument receives the path as chosen.
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    if (dm->storeDocument(deviceId(), path)) {
        // Rereading the document state shows the stored name and turns the button into the remove
        // action.
        documentState();
        showDialog(QStringLiteral("Info"), QStringLiteral("Dokument \"") + fullPath + QStringLiteral("\" byl vložen."),
                   dkInformation, 0);
    } else {
        showDialog(QStringLiteral("Upozornění"),
                   QStringLiteral("Dokument \"") + fullPath + QStringLiteral("\" je pravděpodobně příliš velký."),
                   dkError, 0);
    }
}

void TfZarizeni::deldocClick()
{
    // Only a Yes answer continues; a failed delete leaves the label and the button as they were.
    if (showDialog(QStringLiteral("Vymazat dokument"), QStringLiteral("Opravdu odebrat vložený dokument?"), dkQuestion,
                   0)
        != TfDialogy::Yes)
        return;
    if (!dm->deleteDocument(deviceId()))
        return;
    // The state is set directly, without asking the data module again.
    labDoc->clear();
    bDoc->setText(QStringLiteral("Vložit dokument"));
    m_docStored = false;
    showDialog(QStringLiteral("Info"), QStringLiteral("Dokument byl odebrán."), dkInformation, 0);
}

void TfZarizeni::labDocClick()
{
    if (!dm->openDocument(deviceId()))
        showDialog(QStringLiteral("Upozornění"), QStringLiteral("Dokument se nepodařilo otevřit."), dkError, 0);
}

bool TfZarizeni::eventFilter(QObject *watched, QEvent *event)
{
    // Only the release is acted on, and returning true consumes it; every other event goes on to
    // the base class.
    if (watched == labDoc && event->type() == QEvent::MouseButtonRelease) {
        guarded([this] { labDocClick(); });
        return true;
    }
    return TRecordEditor::eventFilter(watched, event);
}
