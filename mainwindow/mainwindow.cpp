/*
 * The main window puts four record grids (devices, operation records, prescribed work, performed
 * maintenance) in nested splitters, each above a read-only note box that follows its current row.
 * It binds them to the data module's tables through the global dm, which must be set before the
 * window is built. Keys on a grid become commands or a typed filter, whose text lives in a toolbar
 * label that each grid points to through its filterLabel property. Which commands are enabled
 * follows the connection, whether the tables are open, and whether each grid shows rows. The
 * window also hands the data module callbacks and global pointers that the destructor takes back.
 */
#include "mainwindow/mainwindow.h"

#include "data/datamodule.h"
#include "data/userhooks.h"
#include "dialogs/questiondialog.h"
#include "dialogs/storewindow.h"
#include "editors/deviceeditor.h"
#include "editors/maintenanceeditor.h"
#include "editors/operationeditor.h"
#include "editors/workcatalogue.h"
#include "editors/workeditor.h"
#include "evaluation/workflags.h"
#include "grid/dbgrid.h"
#include "mainwindow/backupcommands.h"
#include "mainwindow/recordcommands.h"
#include "mainwindow/statusfields.h"
#include "platform/application.h"
#include "platform/imagelist.h"
#include "platform/windowgeometry.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

QFont pixelFont(const QString &family, int pixels, bool bold = false)
{
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QFrame *panel(const QString &name, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameStyle(QFrame::NoFrame);
    return frame;
}

QSplitter *splitter(const QString &name, Qt::Orientation orientation, QWidget *parent)
{
    auto *s = new QSplitter(orientation, parent);
    s->setObjectName(name);
    s->setHandleWidth(5);
    // No pane can be dragged down to nothing. The 5-pixel handle is subtracted again in
    // FormResize.
    s->setChildrenCollapsible(false);
    return s;
}

QVBoxLayout *columnLayout(QWidget *owner)
{
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// What a screen reader says for a grid and for the note box under it.
void nameForScreenReaders(QWidget *grid, QWidget *note, const QString &gridName, const QString &noteName)
{
    grid->setAccessibleName(gridName);
    note->setAccessibleName(noteName);
}

// The base colour is set to the button colour, so the read-only note looks like part of the panel
// rather than an input field. The 48-pixel minimum matches the note height in createLayout's
// splitter sizes.
QPlainTextEdit *noteBox(const QString &name, QWidget *parent)
{
    auto *note = new QPlainTextEdit(parent);
    note->setObjectName(name);
    note->setReadOnly(true);
    note->setMinimumHeight(48);
    note->setFont(pixelFont(QStringLiteral("Courier New"), 12));
    note->setBackgroundRole(QPalette::Button);
    QPalette palette = note->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    note->setPalette(palette);
    note->setContentsMargins(4, 4, 4, 4);
    note->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    note->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return note;
}

// Control characters (C0, DEL and C1) never enter a text filter.
bool isFilterCharacter(QChar c)
{
    // Below 32 are the C0 controls; Other_Control also covers DEL and the C1 range. Tab (9) is
    // refused and "é" is taken.
    return c.unicode() >= 32 && c.category() != QChar::Other_Control;
}

// A blank cannot start a filter: the label would show nothing while the grid
// hides every row without a blank (Space is pressed by mistake more often
// than meant as a filter).
bool startsWithBlank(const QString &filter, QChar typed)
{
    return filter.isEmpty() && typed.isSpace();
}

// A device's or work's name in a menu caption: an "&" in it is shown, not
// taken for a keyboard accelerator.
QString menuText(QString text)
{
    // "A&B" becomes "A&&B", which a menu shows as "A&B".
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Runs `then` once a window has been drawn for the first time: after the
// first paint event of the window or any of its widgets, one turn of the
// event loop later, when the whole window has been painted in that pass and
// handed to the screen. Work that would hold the event loop (the count of
// due work over a large fleet) thus never keeps a new window black.
class AfterFirstPaint : public QObject
{
public:
    AfterFirstPaint(QWidget *window, std::function<void()> then)
        : QObject(window), m_window(window), m_then(std::move(then))
    {
        // A filter on the whole application, because a paint event reaches the child widget being
        // drawn rather than the window.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_painted && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window() == m_window) {
            // The flag keeps a second paint, arriving before the timer fires, from starting the
            // work twice.
            m_painted = true;
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                // The function is moved out before deleteLater, so it runs from a local whatever
                // becomes of the object.
                const std::function<void()> then = std::move(m_then);
                deleteLater();
                then();
            });
        }
        // The paint is only watched, never consumed.
        return false;
    }

private:
    QWidget *m_window;
    std::function<void()> m_then;
    bool m_painted = false;
};

} // namespace

// The order of steps matters. The toolbars and menus need the actions and the toolbars that
// createLayout made. The pop-up menus need the grids. bindGrids may call zarSelected and
// ukonSelected at once, and these write to menuResult, menuResult2, menuAddUdrzba and the two
// toolAddUdrzba buttons, so it must follow all of those. FormCreate links the filter labels that
// createToolbars made.
TsvcMainWnd::TsvcMainWnd(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QString::fromLatin1(settingsSection));
    setMinimumSize(800, 600);
    resize(designWidth, designHeight);
    setFont(pixelFont(QStringLiteral("Arial Narrow"), 13));
    setHelpContext(this, 2);

    createActions();
    createLayout();
    createToolbars();
    createMenus();
    createPopupMenus();
    createExchangeCommands();
    createChartCommands();
    bindGrids();
    FormCreate();
}

TsvcMainWnd::~TsvcMainWnd()
{
    // FormDestroy is guarded by m_destroyed, so an earlier call makes this one do nothing.
    FormDestroy();
    if (dm) {
        // The data module outlives the window (main resets it only after the window's scope ends),
        // so the callbacks that capture this are cleared here.
        dm->mainWindowActivate = nullptr;
        dm->storeSwitched = nullptr;
        dm->mayFollowNow = nullptr;
        disconnect(dm, nullptr, this, nullptr);
    }
    // The global pointers are cleared only while they still point at this window's widgets.
    if (progressPanel == panelProgress)
        progressPanel = nullptr;
    if (printsMenu == mmTisky)
        printsMenu = nullptr;
}

// ---------------------------------------------------------------- commands

QAction *TsvcMainWnd::action(const QString &name) const
{
    // A linear search by object name over ac only, so mStore, mHelp and the other menu actions are
    // never found here. It returns nullptr for an unknown name.
    for (QAction *a : ac)
        if (a->objectName() == name)
            return a;
    return nullptr;
}

QString TsvcMainWnd::categoryOf(const QAction *action)
{
    // An action without the property gives an empty string, which matches no category.
    return action->property("category").toString();
}

// ---------------------------------------------------------------- layout

void TsvcMainWnd::createLayout()
{
    auto *central = new QWidget(this);
    setCentralWidget(central);
    auto *centralLayout = columnLayout(central);

    splitter1 = splitter(QStringLiteral("splitter1"), Qt::Horizontal, central);
    splitter1->setStyleSheet(QStringLiteral("QSplitter#splitter1::handle { background: silver; }"));
    // While dragging, only the handle's line moves; the panes are laid out on release.
    splitter1->setOpaqueResize(false);
    centralLayout->addWidget(splitter1);

    // Left column: devices above, operation records below.
    panLeft = panel(QStringLiteral("panLeft"), splitter1);
    panLeft->setMinimumWidth(200);
    panLeft->setFont(pixelFont(QStringLiteral("Lucida Console"), 12));
    auto *leftLayout = columnLayout(panLeft);
    toolLU = new QToolBar(panLeft);
    toolLU->setObjectName(QStringLiteral("toolLU"));
    leftLayout->addWidget(toolLU);
    splitter2 = splitter(QStringLiteral("splitter2"), Qt::Vertical, panLeft);
    splitter2->setOpaqueResize(false);
    leftLayout->addWidget(splitter2);

    panLdetail = panel(QStringLiteral("panLdetail"), splitter2);
    panLdetail->setMinimumHeight(88);
    panLdetail->setFrameStyle(QFrame::Box | QFrame::Plain);
    panLdetail->setLineWidth(3);
    panLdetail->setStyleSheet(QStringLiteral("QFrame#panLdetail { border: 3px solid black; }"));
    auto *detailLayout = columnLayout(panLdetail);
    detailLayout->setContentsMargins(3, 3, 3, 3);
    splitterZarizeni = splitter(QStringLiteral("splitterZarizeni"), Qt::Vertical, panLdetail);
    detailLayout->addWidget(splitterZarizeni);
    gridZarizeni = new TDBGrid(splitterZarizeni);
    gridZarizeni->setObjectName(QStringLiteral("gridZarizeni"));
    eTxt = noteBox(QStringLiteral("eTxt"), splitterZarizeni);
    nameForScreenReaders(gridZarizeni, eTxt, QStringLiteral("Zařízení"), QStringLiteral("Podrobnosti o zařízení"));

    panLBottom = panel(QStringLiteral("panLBottom"), splitter2);
    panLBottom->setMinimumHeight(88);
    auto *bottomLayout = columnLayout(panLBottom);
    toolLD = new QToolBar(panLBottom);
    toolLD->setObjectName(QStringLiteral("toolLD"));
    bottomLayout->addWidget(toolLD);
    Splitter4 = splitter(QStringLiteral("Splitter4"), Qt::Vertical, panLBottom);
    bottomLayout->addWidget(Splitter4);
    gridProvoz = new TDBGrid(Splitter4);
    gridProvoz->setObjectName(QStringLiteral("gridProvoz"));
    ePozn = noteBox(QStringLiteral("ePozn"), Splitter4);
    nameForScreenReaders(gridProvoz, ePozn, QStringLiteral("Provozní záznamy"),
                         QStringLiteral("Poznámka k provoznímu záznamu"));

    // Right column: prescribed work above, performed maintenance below.
    panRight = panel(QStringLiteral("panRight"), splitter1);
    panRight->setMinimumWidth(200);
    auto *rightLayout = columnLayout(panRight);
    Splitter3 = splitter(QStringLiteral("Splitter3"), Qt::Vertical, panRight);
    Splitter3->setOpaqueResize(false);
    rightLayout->addWidget(Splitter3);

    panRDetail = panel(QStringLiteral("panRDetail"), Splitter3);
    panRDetail->setMinimumHeight(88);
    auto *rDetailLayout = columnLayout(panRDetail);
    toolRU = new QToolBar(panRDetail);
    toolRU->setObjectName(QStringLiteral("toolRU"));
    rDetailLayout->addWidget(toolRU);
    Splitter6 = splitter(QStringLiteral("Splitter6"), Qt::Vertical, panRDetail);
    rDetailLayout->addWidget(Splitter6);
    gridUkony = new TDBGrid(Splitter6);
    gridUkony->setObjectName(QStringLiteral("gridUkony"));
    ePoznUkony = noteBox(QStringLiteral("ePoznUkony"), Splitter6);
    nameForScreenReaders(gridUkony, ePoznUkony, QStringLiteral("Předepsané práce"),
                         QStringLiteral("Poznámka k předepsané práci"));

    panR = panel(QStringLiteral("panR"), Splitter3);
    panR->setMinimumHeight(88);
    auto *rLayout = columnLayout(panR);
    toolRD = new QToolBar(panR);
    toolRD->setObjectName(QStringLiteral("toolRD"));
    rLayout->addWidget(toolRD);
    Splitter5 = splitter(QStringLiteral("Splitter5"), Qt::Vertical, panR);
    rLayout->addWidget(Splitter5);
    gridProvedeno = new TDBGrid(Splitter5);
    gridProvedeno->setObjectName(QStringLiteral("gridProvedeno"));
    ePoznProved = noteBox(QStringLiteral("ePoznProved"), Splitter5);
    nameForScreenReaders(gridProvedeno, ePoznProved, QStringLiteral("Provedená údržba"),
                         QStringLiteral("Poznámka k provedené údržbě"));

    // Design sizes: grids take the room, note boxes 48 high.
    splitter1->setSizes({400, 508});
    splitter2->setSizes({338, 230});
    Splitter3->setSizes({256, 312});
    // On resizing, only the grid grows or shrinks; the note keeps its height.
    for (QSplitter *s : {splitterZarizeni, Splitter4, Splitter5, Splitter6}) {
        s->setStretchFactor(0, 1);
        s->setStretchFactor(1, 0);
        s->setSizes({200, 48});
    }

    status = new QLabel(QStringLiteral("   Database: "), this);
    status->setObjectName(QStringLiteral("status"));
    status->setTextFormat(Qt::PlainText); // a path may hold anything
    statusBar()->setObjectName(QStringLiteral("statusBar"));
    statusBar()->setFixedHeight(23);
    // A stretch factor of 1 lets the path take the status bar's width.
    statusBar()->addWidget(status, 1);

    // A child of the window at a fixed place, hidden until used through the global progressPanel
    // that FormCreate sets.
    panelProgress = new QLabel(QStringLiteral("Probíhá výpočet..."), this);
    panelProgress->setObjectName(QStringLiteral("panelProgress"));
    panelProgress->setTextFormat(Qt::PlainText);
    panelProgress->setGeometry(56, 64, 274, 50);
    panelProgress->setAlignment(Qt::AlignCenter);
    panelProgress->setFont(pixelFont(QStringLiteral("Arial"), 15, true));
    panelProgress->setAutoFillBackground(true);
    panelProgress->setFrameStyle(QFrame::Box | QFrame::Raised);
    QPalette progressPalette = panelProgress->palette();
    progressPalette.setColor(QPalette::Window, QColor(250, 253, 189));
    progressPalette.setColor(QPalette::WindowText, Qt::black); // on its own light yellow, whatever the palette
    panelProgress->setPalette(progressPalette);
    panelProgress->hide();

    setHelpContext(gridZarizeni, 2);
    setHelpContext(gridProvoz, 3);
    setHelpContext(gridUkony, 4);
    setHelpContext(gridProvedeno, 5);
}

// The note follows three events: a new current row, a reload of the table, and a change in which
// rows the grid shows.
void TsvcMainWnd::bindNote(QPlainTextEdit *note, TDBGrid *grid, const QString &field)
{
    TTable *table = grid->table();
    // The note of the current row, and nothing while the grid shows no row.
    auto update = [note, grid, table, field] {
        const QString text = table->isOpen() && !grid->showsNoRows() ? table->value(field).toString() : QString();
        // Setting the same text again would reset the note's cursor and scrolling, so only a
        // change is written.
        if (note->toPlainText() != text)
            note->setPlainText(text);
    };
    connect(table, &TTable::currentChanged, note, update);
    connect(table, &TTable::modelReset, note, update);
    connect(grid, &TDBGrid::shownRowsChanged, note, update);
}

void TsvcMainWnd::bindGrids()
{
    using Spec = TDBGrid::ColumnSpec;
    const QFont arial12 = pixelFont(QStringLiteral("Arial"), 12);
    const QFont arial13 = pixelFont(QStringLiteral("Arial"), 13);
    const QFont boldArial12 = pixelFont(QStringLiteral("Arial"), 12, true);
    const QFont boldArial13 = pixelFont(QStringLiteral("Arial"), 13, true);
    const Qt::Alignment left = Qt::AlignLeft, centre = Qt::AlignHCenter, right = Qt::AlignRight;

    // dm is dereferenced here, so the data module must exist before the window.
    gridZarizeni->setTable(dm->tZarizeni);
    gridZarizeni->setColumnSpecs({
        Spec{"PRIZNAK", "No", 24, 24, 24, centre, {}, {}, false, {}},
        Spec{"NAZEV", "Název, druh", 61, 0, 0, left, {}, boldArial13, false, {}},
        Spec{"OZNACENI", "Označení", 60, 0, 0, left, {}, boldArial13, false, {}},
        Spec{"POCATEKP", "Počátek provozu", 80, 80, 80, left, {}, {}, false, {}},
        Spec{"POCATEKK", "Počáteční stav [km]", 80, 80, 80, centre, {}, {}, false, "### ### ##0"},
        Spec{"POPIS", "Popis", 60, 0, 0, left, {}, {}, false, {}},
    });
    gridZarizeni->setBackgroundColor(Qt::white);

    gridProvoz->setTable(dm->tProvoz);
    gridProvoz->setColumnSpecs({
        Spec{"DATUM", "Datum", 77, 0, 88, left, {}, {}, false, {}},
        Spec{"HODNOTA", "Hodnota", 77, 0, 80, right, {}, {}, true, {}},
        Spec{"JEDNOTKA", "Jednotka", 64, 0, 64, left, {}, {}, false, {}},
        Spec{"PRIZNAK", "Stav", 77, 0, 80, centre, {}, arial12, true, "### ### ###"},
        Spec{"POPIS", "Popis", 76, 0, 0, left, boldArial12, {}, false, {}},
    });
    gridProvoz->setBackgroundColor(QColor(232, 255, 254));

    gridUkony->setTable(dm->tUkony);
    gridUkony->setColumnSpecs({
        Spec{"LUKONN", "Název úkonu", 231, 0, 0, left, boldArial12, arial12, false, {}},
        Spec{"CUKONI", "Opakování", 88, 0, 88, centre, {}, arial12, false, {}},
        Spec{"CUKONN", "Hodnota", 160, 128, 160, left, arial13, arial12, false, {}},
    });
    gridUkony->setBackgroundColor(QColor(254, 255, 242));
    // Prescribed work that the evaluation found fulfilled is drawn grey.
    const int aktivni = dm->tUkony->fieldIndex(QStringLiteral("AKTIVNI"));
    gridUkony->setGreyRow([aktivni](int row) {
        const QVariant active = dm->tUkony->valueAt(row, aktivni);
        // Only an explicit false greys a row: NULL or true draw normally, 0 draws grey.
        return !active.isNull() && !active.toBool();
    });

    gridProvedeno->setTable(dm->tProved);
    gridProvedeno->setColumnSpecs({
        Spec{"PROVEDENO", "Provedeno", 88, 88, 88, left, {}, {}, false, {}},
        Spec{"UKON", "Úkon", 389, 0, 0, left, boldArial12, arial12, false, {}},
    });
    gridProvedeno->setBackgroundColor(QColor(254, 255, 242));

    const QList<QPair<TDBGrid *, void (TsvcMainWnd::*)()>> editHandlers{
        {gridZarizeni, &TsvcMainWnd::acUpravitZExecute},
        {gridProvoz, &TsvcMainWnd::acProvozUExecute},
        {gridUkony, &TsvcMainWnd::acUpravitUExecute},
        {gridProvedeno, &TsvcMainWnd::acProvedUExecute},
    };
    for (const auto &[grid, handler] : editHandlers) {
        TDBGrid *g = grid;
        // Double-click edits directly, even when the command is disabled.
        connect(g, &TDBGrid::gridDoubleClicked, this, [this, h = handler] {
            guarded([this, h] {
                if (!writingRefused())
                    (this->*h)();
            });
        });
        // Keys go through guarded, like the commands.
        connect(g, &TDBGrid::keyDown, this,
                [this, g](int key, Qt::KeyboardModifiers modifiers) { guarded([&] { keyDown(g, key, modifiers); }); });
        connect(g, &TDBGrid::keyPress, this, [this, g](const QString &text) { guarded([&] { keyPress(g, text); }); });
    }

    bindNote(eTxt, gridZarizeni, QStringLiteral("TXT"));
    bindNote(ePozn, gridProvoz, QStringLiteral("TXT"));
    bindNote(ePoznUkony, gridUkony, QStringLiteral("POZNAMKA"));
    bindNote(ePoznProved, gridProvedeno, QStringLiteral("POZNAMKA"));
    // Without this check a change of shown rows would let updateActions turn on categories that
    // enableActions had switched off for want of tables.
    for (TDBGrid *grid : {gridZarizeni, gridProvoz, gridUkony, gridProvedeno})
        connect(grid, &TDBGrid::shownRowsChanged, this, [this] {
            if (dm && dm->tablesOpen())
                updateActions();
        });

    // A new device or a reload rewrites the captions that name the device.
    connect(dm->tZarizeni, &TTable::currentChanged, this, &TsvcMainWnd::zarSelected);
    connect(dm->tZarizeni, &TTable::modelReset, this, &TsvcMainWnd::zarSelected);
    connect(dm->tUkony, &TTable::currentChanged, this, &TsvcMainWnd::ukonSelected);
    connect(dm->tUkony, &TTable::modelReset, this, &TsvcMainWnd::ukonSelected);
    // The data sources report the rows they find when they are linked.
    if (dm->tZarizeni->isOpen())
        zarSelected();
    if (dm->tUkony->isOpen())
        ukonSelected();
}

// ---------------------------------------------------------------- keys and the typed filter

void TsvcMainWnd::keyDown(TDBGrid *grid, int key, Qt::KeyboardModifiers modifiers)
{
    // Each grid's edit, add and delete commands, so that one key does the same thing on every
    // grid.
    struct GridCommands
    {
        TDBGrid *grid;
        const char *edit, *add, *remove;
    };
    const GridCommands commands[] = {
        {gridZarizeni, "acUpravitZ", "acPridatZ", "acSmazatZ"},
        {gridProvoz, "acProvozU", "acProvozP", "acProvozX"},
        {gridUkony, "acUpravitU", "acPridatU", "acSmazatU"},
        {gridProvedeno, "acProvedU", "acProvedP", "acProvedX"},
    };
    const auto it = std::find_if(std::begin(commands), std::end(commands),
                                 [grid](const GridCommands &c) { return c.grid == grid; });
    // A grid not in the list gets no key commands.
    if (it == std::end(commands))
        return;
    // The keypad flag is dropped, so the keypad's Enter and Delete act like the main keys.
    const Qt::KeyboardModifiers mods = modifiers & ~Qt::KeypadModifier;
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        action(QString::fromLatin1(it->edit))->trigger();
    else if (key == Qt::Key_Insert)
        action(QString::fromLatin1(it->add))->trigger();
    else if (key == Qt::Key_Delete && mods == Qt::NoModifier)
        keyPress(grid, QStringLiteral("\b"));
    else if (key == Qt::Key_Delete && mods == Qt::ControlModifier)
        action(QString::fromLatin1(it->remove))->trigger();
}

// nullptr before FormCreate has set the property, or when the property holds no label.
QLabel *TsvcMainWnd::filterLabelOf(const TDBGrid *grid) const
{
    return qobject_cast<QLabel *>(grid->property("filterLabel").value<QObject *>());
}

// Only the first character of the text is tested, but the whole text is appended. Backspace, also
// sent by Delete from keyDown, empties the whole filter rather than one character. The limit
// counts UTF-8 bytes, not characters: "č" takes 2 of the 32. The filter is passed to the data
// module after every key, even one that was refused.
void TsvcMainWnd::keyPress(TDBGrid *grid, const QString &text)
{
    QLabel *label = filterLabelOf(grid);
    if (!label || text.isEmpty())
        return;
    const QChar c = text.at(0);
    if (c.unicode() == 8)
        label->clear();
    else if (isFilterCharacter(c) && label->text().toUtf8().size() < 32 && !startsWithBlank(label->text(), c))
        label->setText(label->text() + text);

    const QString filter = label->text();
    if (grid == gridZarizeni)
        dm->setZarFilter(filter);
    else if (grid == gridUkony)
        dm->setUkonyFilter(filter);
    else if (grid == gridProvoz)
        dm->setProvozFilter(filter);
    else if (grid == gridProvedeno)
        dm->setProvedFilter(filter);
    showFilterLabels();
}

void TsvcMainWnd::showFilterLabels()
{
    // Visibility follows the data module's filters, not the label text, so a filter cleared
    // elsewhere hides its label too.
    const QList<QPair<QLabel *, QString>> labels{{filtZar, dm->zarFilter},
                                                 {filtUkon, dm->ukonyFilter},
                                                 {filtProvoz, dm->provozFilter},
                                                 {filtProved, dm->provedFilter}};
    for (const auto &[label, filter] : labels) {
        auto *toolbar = qobject_cast<QToolBar *>(label->parentWidget());
        for (QAction *a : toolbar ? toolbar->actions() : QList<QAction *>())
            if (toolbar->widgetForAction(a) == label)
                a->setVisible(!filter.isEmpty());
    }
}

// ---------------------------------------------------------------- life of the window

void TsvcMainWnd::FormCreate()
{
    progressPanel = panelProgress;
    // Each grid takes the options the data module prescribes.
    for (TDBGrid *grid : {gridZarizeni, gridUkony, gridProvedeno, gridProvoz})
        grid->setOptions(Tdm::gridOptions());
    printsMenu = mmTisky;
    for (QLabel *label : {filtZar, filtUkon, filtProved, filtProvoz})
        label->clear();
    gridZarizeni->setProperty("filterLabel", QVariant::fromValue<QObject *>(filtZar));
    gridUkony->setProperty("filterLabel", QVariant::fromValue<QObject *>(filtUkon));
    gridProvedeno->setProperty("filterLabel", QVariant::fromValue<QObject *>(filtProved));
    gridProvoz->setProperty("filterLabel", QVariant::fromValue<QObject *>(filtProvoz));
    // Runs after the grids exist, since it may restore their pane sizes.
    loadWindowState();
    setWindowTitle(QString::fromLatin1(applicationTitle));
    // Created before the callbacks below, which use it.
    statusFields = new TStatusFields(*this);
    dm->mainWindowActivate = [this] { FormActivate(); };
    dm->storeSwitched = [this] { statusFields->storeSwitched(); };
    // Other workstations' writes reach the tables when the user is not in
    // the middle of something: no editor, question or menu open.
    dm->mayFollowNow = [] { return !QApplication::activeModalWidget() && !QApplication::activePopupWidget(); };
    connect(dm, &Tdm::followedOtherWorkstations, statusFields, &TStatusFields::followOtherWorkstations);
    // A change of connection rewrites the status line both ways.
    connect(dm, &Tdm::serverConnectionChanged, this, [this](bool connected) {
        showStore();
        // The count's statements were prepared on the connection that broke.
        if (connected)
            statusFields->storeSwitched();
    });
    // Performed maintenance decides which prescribed work is still active.
    WorkFlags::followPerformedMaintenance(*dm);
    // Called here once; changeEvent calls it again on each activation.
    FormActivate();
}

void TsvcMainWnd::FormShow()
{
    gridZarizeni->setFocus();
    if (dm->tZarizeni->isEmpty()) {
        bool callHelp = true;
        // With no devices at all, the start opens a help topic. The flag is passed by reference,
        // and its value afterwards is not used.
        dm->appHelp(1, 1000, callHelp);
    }
}

void TsvcMainWnd::FormActivate()
{
    // The data module calls this also after it moved to another store.
    showStore();
    enableActions(dm->isConnected());
}

void TsvcMainWnd::showStore()
{
    // The description of the store in use follows the fixed prefix.
    QString text = QStringLiteral("   Database: ") + dm->storeDescription();
    // Said here, once, rather than by a message at every failed try; first,
    // where a narrow window still shows it.
    if (dm->serverConnectionLost())
        text = QStringLiteral("   Spojení se serverem je přerušené, připojuji se znovu…") + text;
    status->setText(text);
    // The tool tip explains the lost connection only while it lasts.
    status->setToolTip(dm->serverConnectionLost() ? Tdm::serverLostText() : QString());
}

// First every command in ac is switched as a whole, then updateActions narrows them to what the
// grids allow. Connected without open tables, every command in ac is off and only backup is on.
// mStore, mRestore and mClose are never touched here.
void TsvcMainWnd::enableActions(bool enabled)
{
    // The data commands work on the loaded tables: connected without them
    // (the start could not read the database) they would only fail.
    const bool withTables = enabled && dm->tablesOpen();
    for (QAction *a : ac)
        a->setEnabled(withTables);
    mBackup->setEnabled(enabled);
    if (withTables)
        updateActions();
}

// The order matters. Each category switch also reaches that category's delete command, and the
// lines after it then set that command from its own table. For example, with devices and no
// operation records, provoz is enabled and acProvozX is then switched off. Of category zarizeni,
// only acSmazatZ, acResult and acPrintDet follow the device count; the rest stay as enableActions
// left them.
void TsvcMainWnd::updateActions()
{
    // A grid whose own conditions hide every row counts as an empty table:
    // no command may act on a record the user cannot see.
    const bool devices = !dm->tZarizeni->isEmpty() && !gridZarizeni->showsNoRows();
    const bool works = !dm->tUkony->isEmpty() && !gridUkony->showsNoRows();
    enableCategory(QStringLiteral("provoz"), devices);
    enableCategory(QStringLiteral("ukony"), devices);
    enableCategory(QStringLiteral("proved"), works && devices);
    action(QStringLiteral("acSmazatZ"))->setEnabled(devices);
    // The one-device outputs need a device, as the per-device lists do.
    action(QStringLiteral("acResult"))->setEnabled(devices);
    action(QStringLiteral("acPrintDet"))->setEnabled(devices);
    action(QStringLiteral("acSmazatU"))->setEnabled(works);
    action(QStringLiteral("acProvozX"))->setEnabled(!dm->tProvoz->isEmpty() && !gridProvoz->showsNoRows());
    action(QStringLiteral("acProvedX"))->setEnabled(!dm->tProved->isEmpty() && !gridProvedeno->showsNoRows());
}

void TsvcMainWnd::enableCategory(const QString &category, bool enabled)
{
    for (QAction *a : ac)
        if (categoryOf(a) == category)
            a->setEnabled(enabled);
}

void TsvcMainWnd::FormResize()
{
    // Half the window minus 8 for the left column. With a width of 1000, the left column gets 492,
    // and a 1000-wide splitter gives the right 1000 - 492 - 5 = 503.
    const int leftWidth = width() / 2 - 8;
    // qMax keeps a pane from a negative size while the splitter is still narrower than the halves.
    splitter1->setSizes({leftWidth, qMax(0, splitter1->width() - leftWidth - splitter1->handleWidth())});
    const int leftHeight = splitter2->height();
    splitter2->setSizes(
        {panLeft->height() / 2, qMax(0, leftHeight - panLeft->height() / 2 - splitter2->handleWidth())});
    const int rightHeight = Splitter3->height();
    Splitter3->setSizes(
        {panRight->height() / 2, qMax(0, rightHeight - panRight->height() / 2 - Splitter3->handleWidth())});
}

void TsvcMainWnd::FormDestroy()
{
    if (m_destroyed)
        return;
    // The flag is set first, so the destructor's call after an earlier one does nothing.
    m_destroyed = true;
    dm->tZarizeni->close();
    saveWindowState();
}

// ---------------------------------------------------------------- events

void TsvcMainWnd::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Everything below runs on the first show only.
    if (m_shown)
        return;
    m_shown = true;
    // The saved place was fitted to the screen without the frame, which only
    // the shown window has (a window manager may add it a moment later).
    keepFrameOnScreen(this);
    // A second fit 300 ms later catches a frame that the window manager adds after the show.
    QTimer::singleShot(300, this, [this] { keepFrameOnScreen(this); });
    // The restored pane sizes need the shown window's real size.
    applyPendingPaneSizes();
    guarded([this] { FormShow(); });
    // Counting what is due waits until the window has been drawn, and then
    // runs in slices.
    new AfterFirstPaint(this, [this] { statusFields->start(); });
}

void TsvcMainWnd::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The first size comes with the first show, which restores the saved
    // panes; every later change of size re-centres the splits.
    if (m_shown && event->oldSize().isValid() && event->oldSize() != event->size())
        FormResize();
}

void TsvcMainWnd::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Only on becoming active: the store and the connection may have changed while another window
    // had the focus.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

bool TsvcMainWnd::event(QEvent *event)
{
    // The status bar keeps the database path: command hints are tool tips,
    // not status bar messages.
    if (event->type() == QEvent::StatusTip)
        return true;
    return QMainWindow::event(event);
}

void TsvcMainWnd::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    // A close that was refused ends nothing.
    if (!event->isAccepted())
        return;
    // Closing the main window ends the program, whatever other windows of
    // ours (help, output windows) are still open.
    emit closed();
}

void TsvcMainWnd::restoreAndRaise()
{
    // Only the minimized flag is removed, so a maximized window comes back maximized.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

// ---------------------------------------------------------------- command handlers

void TsvcMainWnd::acPridatZExecute()
{
    // An add can turn an empty table into a filled one, so the commands are re-checked. An edit
    // leaves the count alone and does not re-check.
    addRecordCommand(*dm->tZarizeni, gridZarizeni, TfZarizeni::editRecord);
    updateActions();
}

void TsvcMainWnd::acUpravitZExecute()
{
    editRecordCommand(*dm->tZarizeni, gridZarizeni, TfZarizeni::editRecord, true);
}

void TsvcMainWnd::acPridatUExecute()
{
    addRecordCommand(*dm->tUkony, gridUkony, TfUkony::editRecord);
    updateActions();
}

void TsvcMainWnd::acUpravitUExecute()
{
    editRecordCommand(*dm->tUkony, gridUkony, TfUkony::editRecord, true);
}

void TsvcMainWnd::acProvedPExecute()
{
    addRecordCommand(*dm->tProved, gridProvedeno, TfProved::editRecord);
    updateActions();
}

void TsvcMainWnd::acProvedUExecute()
{
    editRecordCommand(*dm->tProved, gridProvedeno, TfProved::editRecord, true);
}

void TsvcMainWnd::acProvozPExecute()
{
    addRecordCommand(*dm->tProvoz, gridProvoz, TfProvoz::editRecord);
    updateActions();
}

void TsvcMainWnd::acProvozUExecute()
{
    editRecordCommand(*dm->tProvoz, gridProvoz, TfProvoz::editRecord, false);
}

void TsvcMainWnd::acUtypyExecute()
{
    Tfutypy::showCatalogue(false);
}

void TsvcMainWnd::acSmazatZExecute()
{
    // A delete can empty the table, so the commands are re-checked afterwards.
    deleteDevice();
    updateActions();
}

void TsvcMainWnd::acSmazatUExecute()
{
    deletePrescribedWork();
    updateActions();
}

void TsvcMainWnd::acProvedXExecute()
{
    deletePerformedMaintenance();
    updateActions();
}

void TsvcMainWnd::acProvozXExecute()
{
    deleteOperationRecord();
    updateActions();
}

void TsvcMainWnd::acDocExecute()
{
    openDeviceDocument();
}

void TsvcMainWnd::acDelFiltExecute()
{
    // The data module's filters and the typed labels are cleared together, then the labels are
    // hidden by showFilterLabels.
    dm->clearFilters();
    for (QLabel *label : {filtZar, filtUkon, filtProved, filtProvoz})
        label->clear();
    showFilterLabels();
}

// ---------------------------------------------------------------- menu handlers

void TsvcMainWnd::mCloseClick()
{
    close();
}

void TsvcMainWnd::mStoreClick()
{
    TStoreWindow::chooseStore(this);
}

void TsvcMainWnd::mBackupClick()
{
    backupCommand(*this);
}

void TsvcMainWnd::mRestoreClick()
{
    restoreCommand(*this);
}

void TsvcMainWnd::mHelpClick(QObject *sender)
{
    // The topic comes from the sender's helpContext property: 1 for the menu action, or the topic
    // set on each help button.
    CoreUi::showHelp(sender->property("helpContext").toInt());
}

void TsvcMainWnd::MenuItem8Click()
{
    // The name and version, then who holds the copyright, the licence with
    // its lack of warranty and where its full text is.
    showDialog(QStringLiteral("O programu"),
               QStringLiteral("Torvelka\r\n\r\nverze 1.0 beta.\r\n\r\n"
                              "Copyright © 2026 autoři programu Torvelka\r\n"
                              "Licence GPL-3.0-or-later, bez jakékoli záruky:\r\n"
                              "https://www.gnu.org/licenses/gpl-3.0.html"),
               dkInformation, 0);
}

// ---------------------------------------------------------------- captions that follow the current row

void TsvcMainWnd::zarSelected()
{
    const QString title = dm->deviceTitle();
    // Column 4 of the operation records and column 1 of the performed maintenance carry the
    // current device's title as their caption.
    gridProvoz->setColumnTitle(4, title);
    gridProvedeno->setColumnTitle(1, title);
    // The title is escaped once here. menuResult2 copies the escaped text as it stands, so it is
    // not escaped again.
    menuResult->setText(QStringLiteral("Vyhodnocení udržby:") + menuText(title));
    menuResult2->setText(menuResult->text());
}

void TsvcMainWnd::ukonSelected()
{
    // The work column's caption shows the device whose work is listed.
    gridUkony->setColumnTitle(0, dm->deviceTitle());
    const QString hint = QStringLiteral("Přidat záznam údržby: ") + dm->workTitle();
    toolAddUdrzba->setToolTip(hint);
    // The tool tips take the title plainly; the menu captions escape "&" so that it is shown
    // rather than taken for an accelerator.
    toolAddUdrzba2->setToolTip(toolAddUdrzba->toolTip());
    menuAddUdrzba->setText(menuText(toolAddUdrzba->toolTip()));
    menuAddUdrzba2->setText(menuText(toolAddUdrzba->toolTip()));
}
