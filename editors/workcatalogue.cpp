/*
 * Shows and edits the catalogue of work names in dm->tNazvyUk: a one-column grid lists the names,
 * and an entry above it holds the name being added or renamed. browseMode and editMode switch
 * which controls work: while browsing, the entry follows the current row and is disabled; Add and
 * Edit put the table into insert or edit state and hand the focus to the entry; Save and Cancel
 * post or cancel the row and go back to browsing. Before posting a rename, renameStillWanted
 * checks, outside any transaction, whether someone else changed or deleted the row, and every save
 * or delete is reported to dm->catalogueChanged. Typing in the grid looks names up by their
 * beginning; Enter in the grid closes with OK, while Enter and Esc in the entry save or cancel.
 */
#include "editors/workcatalogue.h"

#include "data/datamodule.h"
#include "dialogs/questiondialog.h"
#include "editors/recordeditor.h"
#include "grid/dbgrid.h"
#include "platform/accessibility.h"
#include "platform/application.h"
#include "platform/imagelist.h"
#include "widgets/columnlimit.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

// CustomizeWindowHint with these hints gives the title bar, the system menu and the close box, and
// no other title-bar buttons.
Tfutypy::Tfutypy(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint),
      panTop(new QWidget(this)), bAdd(new QPushButton(QStringLiteral("Přidat"), panTop)),
      bEdit(new QPushButton(QStringLiteral("Upravit"), panTop)),
      bDele(new QPushButton(QStringLiteral("Smazat"), panTop)),
      bClose(new QPushButton(QStringLiteral("&Zavřít"), panTop)), panb(new QWidget(this)), eNazev(new QLineEdit(panb)),
      bSave(new QToolButton(panb)), bCan(new QToolButton(panb)), helpBtn(new QToolButton(panb)),
      lNazev(new TDBGrid(this)), ds(dm->tNazvyUk)
{
    setObjectName(QStringLiteral("futypy"));
    setWindowTitle(QStringLiteral("Číselník úkonů"));
    setHelpContext(this, 500);
    resize(400, 598);
    setMinimumSize(400, 300);
    // The width stays between 400 and 600; the height only has a minimum.
    setMaximumWidth(600);

    panTop->setObjectName(QStringLiteral("panTop"));
    panTop->setFixedHeight(36);
    const QList<QPair<QPushButton *, QIcon>> buttons{
        {bAdd, imageListIcon(2)},
        {bEdit, imageListIcon(4)},
        {bDele, imageListIcon(1)},
        {bClose, style()->standardIcon(QStyle::SP_DialogCloseButton)},
    };
    auto *top = new QHBoxLayout(panTop);
    top->setContentsMargins(4, 4, 4, 4);
    for (const auto &[button, icon] : buttons) {
        button->setIcon(icon);
        // Not auto-default, so a focused button does not become the dialog's default for Enter;
        // Enter is handled in eventFilter and keyPressEvent.
        button->setAutoDefault(false);
        top->addWidget(button);
    }
    bAdd->setObjectName(QStringLiteral("bAdd"));
    bEdit->setObjectName(QStringLiteral("bEdit"));
    bDele->setObjectName(QStringLiteral("bDele"));
    bClose->setObjectName(QStringLiteral("bClose"));

    panb->setObjectName(QStringLiteral("panb"));
    eNazev->setObjectName(QStringLiteral("eNazev"));
    limitToColumn(eNazev, *ds, QStringLiteral("NAZEV"));
    bSave->setObjectName(QStringLiteral("bSave"));
    bSave->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    bSave->setToolTip(QStringLiteral("Uložit"));
    bSave->setAccessibleName(bSave->toolTip());
    bCan->setObjectName(QStringLiteral("bCan"));
    bCan->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    bCan->setToolTip(QStringLiteral("Zrušit"));
    bCan->setAccessibleName(bCan->toolTip());
    helpBtn->setObjectName(QStringLiteral("helpBtn"));
    helpBtn->setAutoRaise(true);
    // Not a Tab stop: it is also missing from m_tabs.
    helpBtn->setFocusPolicy(Qt::NoFocus);
    helpBtn->setIcon(imageListIcon(16));
    helpBtn->setAccessibleName(QStringLiteral("Nápověda"));
    setHelpContext(helpBtn, 500);
    // browseMode sets these states again at the end of the constructor and on each show.
    bSave->setEnabled(false);
    bCan->setEnabled(false);
    auto *entry = new QGridLayout(panb);
    entry->setContentsMargins(4, 0, 4, 0);
    entry->setVerticalSpacing(1);
    entry->addWidget(fieldLabel(QStringLiteral("Název úkonu:"), eNazev, panb), 0, 0);
    entry->addWidget(eNazev, 1, 0);
    entry->addWidget(bSave, 1, 1);
    entry->addWidget(bCan, 1, 2);
    entry->addWidget(helpBtn, 1, 3);
    entry->setColumnStretch(0, 1);

    lNazev->setObjectName(QStringLiteral("lNazev"));
    lNazev->setAccessibleName(QStringLiteral("Názvy úkonů"));
    lNazev->setTable(ds);
    TDBGrid::ColumnSpec column;
    column.field = QStringLiteral("NAZEV");
    column.title = QStringLiteral("Název");
    column.width = 360;
    lNazev->setColumnSpecs({column});
    lNazev->setOptions(dm->gridOptions());
    lNazev->setSelectionMode(QAbstractItemView::SingleSelection);
    lNazev->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    lNazev->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lNazev->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The grid and the entry pass their keys through eventFilter first, for Enter and Esc.
    lNazev->installEventFilter(this);
    eNazev->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(panTop);
    layout->addWidget(panb);
    auto *gridBox = new QVBoxLayout;
    gridBox->setContentsMargins(4, 4, 4, 4);
    gridBox->addWidget(lNazev);
    layout->addLayout(gridBox, 1);

    connect(bAdd, &QPushButton::clicked, this, [this] { guarded([this] { bAddClick(); }); });
    connect(bEdit, &QPushButton::clicked, this, [this] { guarded([this] { bEditClick(); }); });
    connect(bDele, &QPushButton::clicked, this, [this] { guarded([this] { bDeleClick(); }); });
    connect(bClose, &QPushButton::clicked, this, [this] { bCloseClick(); });
    connect(bSave, &QToolButton::clicked, this, [this] { guarded([this] { bSaveClick(); }); });
    connect(bCan, &QToolButton::clicked, this, [this] { guarded([this] { bCanClick(); }); });
    connect(helpBtn, &QToolButton::clicked, this, [this] { helpClick(helpBtn); });
    // The grid's keys drive the lookup by typing.
    connect(lNazev, &TDBGrid::keyPress, this, &Tfutypy::findTyped);
    m_tabs.setControls({bAdd, bEdit, bDele, bClose, eNazev, bSave, bCan, lNazev});
    // While browsing, the entry shows the name of the current row.
    connect(ds, &TTable::currentChanged, this, [this] {
        // Only while browsing, so moving the row during an edit never overwrites the name being
        // typed.
        if (!editing && ds->state() == TTable::State::Browse)
            eNazev->setText(ds->isEmpty() ? QString() : ds->value(QStringLiteral("NAZEV")).toString());
    });
    browseMode();
}

int Tfutypy::showCatalogue(bool selectMode)
{
    auto window = std::make_unique<Tfutypy>(TRecordEditor::ownerWindow());
    // Only the text changes; the button still accepts, and the caller reads the chosen name from
    // the table's current row.
    if (selectMode)
        window->bClose->setText(QStringLiteral("Vybrat"));
    // Accepted comes only through accept: the closing button, or Enter in the grid. Esc and the
    // close box go through reject and give Cancel.
    return window->exec() == QDialog::Accepted ? OK : Cancel;
}

void Tfutypy::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Each show starts in browse mode with the grid focused.
    browseMode();
}

void Tfutypy::browseMode()
{
    editing = false;
    for (QWidget *w : {static_cast<QWidget *>(bAdd), static_cast<QWidget *>(bEdit), static_cast<QWidget *>(bClose)})
        w->setEnabled(true);
    for (QWidget *w : {static_cast<QWidget *>(bSave), static_cast<QWidget *>(bCan), static_cast<QWidget *>(eNazev)})
        w->setEnabled(false);
    // An empty table shows an empty entry.
    eNazev->setText(ds->isEmpty() ? QString() : ds->value(QStringLiteral("NAZEV")).toString());
    lNazev->setFocus();
}

void Tfutypy::editMode()
{
    editing = true;
    for (QWidget *w : {static_cast<QWidget *>(bAdd), static_cast<QWidget *>(bEdit), static_cast<QWidget *>(bClose)})
        w->setEnabled(false);
    for (QWidget *w : {static_cast<QWidget *>(bSave), static_cast<QWidget *>(bCan), static_cast<QWidget *>(eNazev)})
        w->setEnabled(true);
    eNazev->setFocus();
}

void Tfutypy::bAddClick()
{
    editMode();
    // The new row starts blank, so the entry is cleared rather than showing the previous row's
    // name.
    ds->append();
    eNazev->clear();
}

void Tfutypy::bEditClick()
{
    editMode();
    // Editing an empty catalogue adds its first name.
    if (ds->isEmpty()) {
        ds->append();
        eNazev->clear();
        return;
    }
    ds->edit();
    eNazev->setText(ds->value(QStringLiteral("NAZEV")).toString());
    // Selected, so typing replaces the old name at once.
    eNazev->selectAll();
}

// Whether a renamed name may be saved: when someone else renamed or deleted
// it since it was opened here, the user is told, and keeps the typed name
// (true) or takes the other's (false: the name is left as stored). Asked
// outside any transaction, so that nobody waits while the user thinks.
bool Tfutypy::renameStillWanted()
{
    // Repeats after the user keeps the typed name, in case the row changed once more while the
    // question was open.
    for (;;) {
        // A new row in insert state has nothing stored to compare, so it is always saved.
        if (ds->state() != TTable::State::Edit)
            return true;
        QSqlDatabase db = ds->database();
        // The stored row is read inside a transaction that is rolled back at once when this call
        // began it, so none is left open while the dialogs below wait for the user.
        const bool own = beginOwnTransaction(db);
        const TTable::StoredRow stored = ds->storedRowSinceEdit();
        if (own)
            db.rollback();
        if (stored == TTable::StoredRow::Unchanged)
            return true;
        // Deleted elsewhere: the user is told and the caller cancels the row.
        if (stored == TTable::StoredRow::Gone) {
            showDialog(QStringLiteral("Upozornění"),
                       QStringLiteral("Záznam mezitím vymazal jiný program, změny nelze uložit."), dkError, 0);
            return false;
        }
        // Any answer other than TfDialogy::Yes takes the other's version.
        if (showChoiceDialog(QStringLiteral("Upozornění"),
                             QStringLiteral("Záznam mezitím změnil jiný uživatel.\r\nUložit, co jste zadali (jeho "
                                            "změny se přepíší), nebo převzít jeho verzi (vaše úpravy se zahodí)?"),
                             QStringLiteral("Uložit moje"), QStringLiteral("Převzít jeho"), 0, this)
            != TfDialogy::Yes)
            return false;
        // The stored row becomes the base the edit is compared with, so the next pass finds it
        // unchanged unless it changed again.
        ds->takeStoredRowAsEditBase();
    }
}

void Tfutypy::bSaveClick()
{
    const QString name = eNazev->text();
    // A blank or whitespace-only name does nothing and the entry stays in edit mode; a name that
    // is saved is stored as typed, spaces included.
    if (name.trimmed().isEmpty())
        return;
    bool saved = false;
    try {
        ds->setValue(QStringLiteral("NAZEV"), name);
        if (!renameStillWanted()) {
            // The row is cancelled and read again, so the grid shows the other's version.
            ds->cancel();
            ds->refresh();
            browseMode();
            return;
        }
        ds->post();
        saved = true;
    } catch (const std::exception &) {
        showDialog(QStringLiteral("Pozor"),
                   QStringLiteral("Název \"") + name + QStringLiteral("\" nelze uložit, již pravděpodobné existuje."),
                   dkError, 0);
        ds->cancel();
    }
    browseMode();
    // The data module is told only after a post that went through.
    if (saved)
        dm->catalogueChanged();
}

void Tfutypy::bCanClick()
{
    ds->cancel();
    browseMode();
}

void Tfutypy::bDeleClick()
{
    // A pending add or rename is cancelled first, so the delete acts on a stored row.
    if (editing)
        bCanClick();
    if (ds->isEmpty())
        return;
    // A name that is used in UKONY through its UKONN column is never deleted.
    if (dm->recordExists(QStringLiteral("UKONY"), QStringLiteral("UKONN"), ds->recid())) {
        showDialog(QStringLiteral("Upozornění"),
                   QStringLiteral("Tento název úkonu nelze vymazat, již je použit v záznamech."), dkError, 0);
        return;
    }
    // The name is shown in the question's title; only Yes deletes.
    if (showDialog(QStringLiteral("Vymazat typ úkonu ") + ds->value(QStringLiteral("NAZEV")).toString(),
                   QStringLiteral("Opravdu vymazat tento úkon?"), dkQuestion, 0)
        == TfDialogy::Yes) {
        ds->deleteRecord();
        dm->catalogueChanged();
        browseMode();
    }
}

void Tfutypy::bCloseClick()
{
    // A pending add or rename is dropped, never saved, by closing.
    if (editing)
        bCanClick();
    accept();
}

void Tfutypy::reject()
{
    // Esc and the close box cancel a pending row before the dialog closes.
    if (editing) {
        ds->cancel();
        editing = false;
    }
    QDialog::reject();
}

bool Tfutypy::focusNextPrevChild(bool next)
{
    // m_tabs decides where the focus goes and whether it moved.
    return m_tabs.move(next);
}

void Tfutypy::keyPressEvent(QKeyEvent *event)
{
    if (pressFocusedButton(event))
        return;
    QDialog::keyPressEvent(event);
}

void Tfutypy::findTyped(const QString &text)
{
    constexpr qint64 pauseMs = 1500;
    // Example: "k" and then "o" typed within 1500 ms search for "ko"; after a longer pause the
    // next letter starts a new search.
    if (!m_lastTyped.isValid() || m_lastTyped.elapsed() > pauseMs)
        m_typed.clear();
    m_lastTyped.start();
    // A backspace removes the last letter typed.
    if (text == QLatin1String("\b"))
        m_typed.chop(1);
    else
        m_typed += text;
    if (m_typed.isEmpty() || ds->isEmpty())
        return;
    const int nameIndex = ds->fieldIndex(QStringLiteral("NAZEV"));
    // Rows are scanned in table order and the first case-insensitive match wins; with no match the
    // current row stays.
    for (int row = 0; row < ds->recordCount(); ++row) {
        if (ds->valueAt(row, nameIndex).toString().startsWith(m_typed, Qt::CaseInsensitive)) {
            ds->moveTo(row);
            return;
        }
    }
}

bool Tfutypy::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Enter in the grid is always consumed; it closes only while browsing, when the closing
        // button is enabled.
        if (watched == lNazev && enter) {
            if (bClose->isEnabled())
                bClose->click();
            return true;
        }
        // Enter in the entry saves the name and Esc cancels it, so neither reaches the dialog's
        // own handling.
        if (watched == eNazev && enter) {
            bSave->click();
            return true;
        }
        if (watched == eNazev && key->key() == Qt::Key_Escape) {
            bCan->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
