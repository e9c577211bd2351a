// The main window's action list, menus, toolbars and pop-up menus: every
// command once as an action, shown in as many places as it appears.

#include "mainwindow/mainwindow.h"

#include "data/inifile.h"
#include "data/language.h"
#include "dialogs/questiondialog.h"

#include "grid/dbgrid.h"
#include "mainwindow/recordcommands.h"
#include "platform/application.h"
#include "platform/contrast.h"
#include "platform/imagelist.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QToolBar>
#include <QToolButton>

namespace {

// The captions of the toolbars and the typed filters shown on them.
QFont toolbarFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(15);
    font.setBold(true);
    return font;
}

} // namespace

// Builds every command as a QAction in ac, then connects its handler by name. The link between the
// table, the handler list and the set of writing commands is the object name alone: action()
// returns nullptr for a name that is not in the table, so a name spelled differently in any of the
// three lists leaves its command unconnected or ungated.
void TsvcMainWnd::createActions()
{
    // One row per command. The name becomes the object name that action() finds. The caption is
    // UTF-8. An empty hint means the caption serves as the tool tip. The category is what
    // enableCategory switches as a group. The image is an index for imageListIcon, also kept as
    // the imageIndex property.
    struct Command
    {
        const char *name;
        const char *caption;
        const char *hint;
        const char *category;
        int image;
    };
    // The table's order is the order of ac, which enableActions and enableCategory walk.
    static const Command commands[] = {
        {"acPridatZ", "Přidat zařízení", "Přidat zařízení", "zarizeni", 2},
        {"acUpravitZ", "Upravit zařízení", "", "zarizeni", 4},
        {"acSmazatZ", "Smazat zařízení", "", "zarizeni", 1},
        {"acPridatU", "Přidat záznam předepsané práce", "Přidat úkon", "ukony", 2},
        {"acUpravitU", "Upravit záznam předepsané práce", "Upravit úkon", "ukony", 4},
        {"acSmazatU", "Smazat záznam předepsané práce", "Smazat úkon", "ukony", 1},
        {"acProvedP", "Přidat provedení údržby", "Přidat provedení", "proved", 3},
        {"acProvedU", "Upravit provedení údržby", "Upravit provedení", "proved", 4},
        {"acProvozP", "Přidat provozní záznam", "Přidat provozní záznam", "provoz", 2},
        {"acProvozU", "Upravit provozní záznam", "Upravit provozní záznam", "provoz", 4},
        {"acProvedX", "Smazat provedení údržby", "Smazat provedení", "proved", 1},
        {"acProvozX", "Smazat provozní záznam", "Smazat provozní záznam", "provoz", 1},
        {"acUtypy", "Číselník úkonů", "Číselník úkonů", "misc", 15},
        {"acPrintZ", "Tisk seznamu zařízení", "Tisk seznamu zařízení", "zarizeni", 8},
        {"acResult", "Vyhodnocení údržby", "Vyhodnocení údržby", "zarizeni", 5},
        {"acDoc", "Otevři dokument", "Otevři dokument", "zarizeni", 14},
        {"acPrintU", "Tisk úkonů zařízení", "Tisk úkonů zařízení", "ukony", 8},
        {"acPrintP", "Tisk provoznách záznamů", "Tisk provoznách záznamů", "provoz", 8},
        {"acPrintUdr", "Tisk provedené údržby", "Tisk provedené údržby", "proved", 8},
        {"acPrintDet", "Tisk detailu zařízení", "", "zarizeni", 8},
        {"acResultAll", "Vyhodnocení údržby všech zařízení", "Vyhodnocení údržby všech zařízení", "zarizeni", 5},
        {"acDelFilt", "Zrušení všech filtrů", "Zrušení všech filtrů", "misc", 20},
    };
    for (const Command &c : commands) {
        auto *a = new QAction(imageListIcon(c.image), QString::fromUtf8(c.caption), this);
        a->setObjectName(QString::fromLatin1(c.name));
        a->setProperty("category", QString::fromLatin1(c.category));
        a->setProperty("imageIndex", c.image);
        const QString hint = QString::fromUtf8(c.hint);
        // An empty hint falls back to the caption: acPrintDet, with hint "", gets the tool tip
        // "Tisk detailu zařízení".
        a->setToolTip(hint.isEmpty() ? a->text() : hint);
        ac << a;
    }
    // Member-function pointers keyed by the same names as the table above.
    const QList<QPair<const char *, void (TsvcMainWnd::*)()>> handlers{
        {"acPridatZ", &TsvcMainWnd::acPridatZExecute},     {"acUpravitZ", &TsvcMainWnd::acUpravitZExecute},
        {"acSmazatZ", &TsvcMainWnd::acSmazatZExecute},     {"acPridatU", &TsvcMainWnd::acPridatUExecute},
        {"acUpravitU", &TsvcMainWnd::acUpravitUExecute},   {"acSmazatU", &TsvcMainWnd::acSmazatUExecute},
        {"acProvedP", &TsvcMainWnd::acProvedPExecute},     {"acProvedU", &TsvcMainWnd::acProvedUExecute},
        {"acProvozP", &TsvcMainWnd::acProvozPExecute},     {"acProvozU", &TsvcMainWnd::acProvozUExecute},
        {"acProvedX", &TsvcMainWnd::acProvedXExecute},     {"acProvozX", &TsvcMainWnd::acProvozXExecute},
        {"acUtypy", &TsvcMainWnd::acUtypyExecute},         {"acPrintZ", &TsvcMainWnd::acPrintZExecute},
        {"acResult", &TsvcMainWnd::acResultExecute},       {"acDoc", &TsvcMainWnd::acDocExecute},
        {"acPrintU", &TsvcMainWnd::acPrintUExecute},       {"acPrintP", &TsvcMainWnd::acPrintPExecute},
        {"acPrintUdr", &TsvcMainWnd::acPrintUdrExecute},   {"acPrintDet", &TsvcMainWnd::acPrintDetExecute},
        {"acResultAll", &TsvcMainWnd::acResultAllExecute}, {"acDelFilt", &TsvcMainWnd::acDelFiltExecute},
    };
    // The commands that change data answer a user who may only read.
    static const QSet<QByteArray> writing{"acPridatZ", "acUpravitZ", "acSmazatZ", "acPridatU", "acUpravitU",
                                          "acSmazatU", "acProvedP",  "acProvedU", "acProvozP", "acProvozU",
                                          "acProvedX", "acProvozX",  "acUtypy"};
    // Whether a command writes is looked up once, here, and captured. Each trigger runs inside
    // guarded. A writing command calls writingRefused() first and runs its handler only if that
    // returns false, so the outputs, the document command and the filter reset stay usable for a
    // user who may only read.
    for (const auto &[name, handler] : handlers)
        connect(action(QString::fromLatin1(name)), &QAction::triggered, this,
                [this, h = handler, writes = writing.contains(name)] {
                    guarded([this, h, writes] {
                        if (!(writes && writingRefused()))
                            (this->*h)();
                    });
                });
    // Hidden, yet still listed in popupZ and still switched by updateActions; a hidden action
    // shows in no menu.
    action(QStringLiteral("acPrintDet"))->setVisible(false);
    action(QStringLiteral("acUpravitZ"))->setToolTip(QStringLiteral("Upravit zařízení"));
    action(QStringLiteral("acSmazatZ"))->setToolTip(QStringLiteral("Smazat zařízení"));

    // Never disabled: it is also the way out of a store that cannot be opened.
    mStore = new QAction(QStringLiteral("&Umístění dat"), this);
    mStore->setObjectName(QStringLiteral("mStore"));
    // Choosing the store goes through guarded but never through writingRefused.
    connect(mStore, &QAction::triggered, this, [this] { guarded([this] { mStoreClick(); }); });
    mBackup = new QAction(QStringLiteral("Záloha dat"), this);
    mBackup->setObjectName(QStringLiteral("mBackup"));
    // Backup has no writingRefused check. Unlike the other menu actions here, enableActions
    // switches it with the connection.
    connect(mBackup, &QAction::triggered, this, [this] { guarded([this] { mBackupClick(); }); });
    mRestore = new QAction(QStringLiteral("Obnova dat"), this);
    mRestore->setObjectName(QStringLiteral("mRestore"));
    // Restore, like the writing commands, is refused to a user who may only read.
    connect(mRestore, &QAction::triggered, this, [this] {
        guarded([this] {
            if (!writingRefused())
                mRestoreClick();
        });
    });
    mClose = new QAction(QStringLiteral("Konec"), this);
    mClose->setObjectName(QStringLiteral("mClose"));
    // Connected directly, not through guarded, since it only closes the window.
    connect(mClose, &QAction::triggered, this, &TsvcMainWnd::mCloseClick);
    mHelp = new QAction(imageListIcon(16), QStringLiteral("Nápověda"), this);
    mHelp->setObjectName(QStringLiteral("mHelp"));
    // mHelpClick reads this property from the object it is given, here the action itself.
    mHelp->setProperty("helpContext", 1);
    connect(mHelp, &QAction::triggered, this, [this] { mHelpClick(mHelp); });
    mAbout = new QAction(QStringLiteral("O programu"), this);
    // The object name matches its handler's name rather than its role.
    mAbout->setObjectName(QStringLiteral("MenuItem8"));
    connect(mAbout, &QAction::triggered, this, &TsvcMainWnd::MenuItem8Click);
}

// A second action with a caption of its own that stands in for target. It copies target's icon
// once. It follows target's enabled state one way through enabledChanged. It forwards its own
// trigger to target->trigger(), so target's handler, with its guarded and writingRefused checks,
// is the one that runs. This lets zarSelected and ukonSelected rewrite a menu caption per row
// without touching target's text elsewhere.
QAction *TsvcMainWnd::proxyAction(QAction *target, const QString &name, const QString &caption)
{
    auto *proxy = new QAction(target->icon(), caption, this);
    proxy->setObjectName(name);
    proxy->setEnabled(target->isEnabled());
    connect(target, &QAction::enabledChanged, proxy, &QAction::setEnabled);
    connect(proxy, &QAction::triggered, target, &QAction::trigger);
    return proxy;
}

void TsvcMainWnd::createMenus()
{
    QMenuBar *mm = menuBar();
    mm->setObjectName(QStringLiteral("mm"));
    // An empty name, written {} in the lists below, becomes a separator.
    auto commands = [this](QMenu *menu, const QStringList &names) {
        for (const QString &name : names) {
            if (name.isEmpty())
                menu->addSeparator();
            else
                menu->addAction(action(name));
        }
    };
    // The File menu is built from the member actions, none of which is in ac.
    QMenu *soubor = mm->addMenu(QStringLiteral("&Soubor"));
    soubor->addAction(mStore);
    soubor->addSeparator();
    soubor->addAction(mBackup);
    soubor->addAction(mRestore);
    soubor->addSeparator();
    soubor->addAction(mClose);

    QMenu *dataMenu = mm->addMenu(QStringLiteral("&Data"));
    commands(dataMenu, {QStringLiteral("acPridatZ"),
                        QStringLiteral("acUpravitZ"),
                        QStringLiteral("acSmazatZ"),
                        {},
                        QStringLiteral("acProvozP"),
                        QStringLiteral("acProvozU"),
                        QStringLiteral("acProvozX"),
                        {},
                        QStringLiteral("acPridatU"),
                        QStringLiteral("acUpravitU"),
                        QStringLiteral("acSmazatU"),
                        {},
                        QStringLiteral("acProvedP"),
                        QStringLiteral("acProvedU"),
                        QStringLiteral("acProvedX"),
                        {},
                        QStringLiteral("acUtypy"),
                        {},
                        QStringLiteral("acDelFilt")});

    QMenu *vystupy = mm->addMenu(QStringLiteral("&Výstupy"));
    vystupy->addAction(action(QStringLiteral("acDoc")));
    QAction *acResult = action(QStringLiteral("acResult"));
    // A proxy rather than acResult itself, so the menu item can carry the current device's title
    // (zarSelected) while acResult keeps its plain caption.
    menuResult = proxyAction(acResult, QStringLiteral("menuResult"), acResult->text());
    vystupy->addAction(menuResult);
    vystupy->addAction(action(QStringLiteral("acResultAll")));
    vystupy->addSeparator();
    commands(vystupy, {QStringLiteral("acPrintZ"), QStringLiteral("acPrintU"), QStringLiteral("acPrintP"),
                       QStringLiteral("acPrintUdr")});

    // Left empty here. FormCreate hands it on as printsMenu, and the destructor clears that
    // pointer only while it is still this menu.
    mmTisky = mm->addMenu(QStringLiteral("&Okna"));
    mmTisky->setObjectName(QStringLiteral("mmTisky"));

    QMenu *pomoc = mm->addMenu(QStringLiteral("&Pomoc"));
    pomoc->addAction(mHelp);
    pomoc->addMenu(createLanguageMenu());
    pomoc->addAction(mAbout);
}

// "Jazyk / Language": each language named in itself, so that a user who
// cannot read the current one finds theirs. The choice is kept in the
// settings file and takes effect at the next start.
QMenu *TsvcMainWnd::createLanguageMenu()
{
    auto *menu = new QMenu(QStringLiteral("&Jazyk / Language"), this);
    menu->setObjectName(QStringLiteral("mLanguage"));
    // An action group is exclusive by default, so checking one language unchecks the other.
    auto *group = new QActionGroup(menu);
    const std::pair<UiLanguage, QString> languages[] = {{UiLanguage::Czech, QStringLiteral("Čeština")},
                                                        {UiLanguage::English, QStringLiteral("English")}};
    for (const auto &[language, name] : languages) {
        QAction *choice = menu->addAction(name);
        choice->setObjectName(QStringLiteral("mLanguage_") + Language::codeOf(language));
        choice->setCheckable(true);
        // The check starts on the language this run speaks, not on a remembered choice that waits
        // for the next start.
        choice->setChecked(language == Language::current());
        group->addAction(choice);
        // The structured binding is copied into an init-capture, since a lambda cannot capture the
        // binding's name itself.
        connect(choice, &QAction::triggered, this, [this, language = language] { chooseLanguage(language); });
    }
    return menu;
}

// The choice is written to the settings file before the comparison, so choosing the running
// language again undoes a pending change. For example, while Czech runs, choosing English stores
// English and shows the English note; choosing Čeština afterwards stores Czech again and shows
// nothing.
void TsvcMainWnd::chooseLanguage(UiLanguage language)
{
    TIniFile settings(Language::settingsPath());
    Language::remember(settings, language);
    if (language == Language::current())
        return;
    // Said in the language chosen, which the running program does not speak yet.
    if (language == UiLanguage::English)
        showDialog(QStringLiteral("Language"), QStringLiteral("The program speaks English from its next start."),
                   dkInformation);
    else
        showDialog(QStringLiteral("Jazyk"), QStringLiteral("Program bude mluvit česky od příštího spuštění."),
                   dkInformation);
}

void TsvcMainWnd::createPopupMenus()
{
    // Each grid asks for its menu through customContextMenuRequested. For a scroll area, that
    // position is in viewport coordinates, so it is mapped to global through the viewport. The
    // menu is the connection's context, so the connection ends with the menu.
    auto popup = [this](const QString &name, TDBGrid *grid) {
        auto *menu = new QMenu(this);
        menu->setObjectName(name);
        grid->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(grid, &QWidget::customContextMenuRequested, menu,
                [menu, grid](const QPoint &pos) { menu->popup(grid->viewport()->mapToGlobal(pos)); });
        return menu;
    };
    auto add = [this](QMenu *menu, const QStringList &names) {
        for (const QString &name : names) {
            if (name.isEmpty())
                menu->addSeparator();
            else
                menu->addAction(action(name));
        }
    };
    QAction *acResult = action(QStringLiteral("acResult"));
    QAction *acProvedP = action(QStringLiteral("acProvedP"));

    popupZ = popup(QStringLiteral("popupZ"), gridZarizeni);
    // The list ends in a separator so that menuResult2, added after it, stands apart.
    add(popupZ, {QStringLiteral("acDoc"),
                 {},
                 QStringLiteral("acPridatZ"),
                 QStringLiteral("acUpravitZ"),
                 QStringLiteral("acSmazatZ"),
                 {},
                 QStringLiteral("acPrintDet"),
                 {}});
    // A second proxy of acResult. zarSelected copies menuResult's caption to it.
    menuResult2 = proxyAction(acResult, QStringLiteral("menuResult2"), acResult->text());
    popupZ->addAction(menuResult2);

    popupPz = popup(QStringLiteral("popupPz"), gridProvoz);
    add(popupPz, {QStringLiteral("acProvozP"),
                  QStringLiteral("acProvozU"),
                  {},
                  QStringLiteral("acProvozX"),
                  {},
                  QStringLiteral("acPrintP")});

    popupU = popup(QStringLiteral("popupU"), gridUkony);
    // The first item of popupZ's neighbour grid is a proxy of acProvedP whose caption ukonSelected
    // fills with the current work. It gets an icon other than acProvedP's own.
    menuAddUdrzba = proxyAction(acProvedP, QStringLiteral("menuAddUdrzba"), acProvedP->text());
    menuAddUdrzba->setIcon(imageListIcon(15));
    popupU->addAction(menuAddUdrzba);
    // The list opens with a separator that sets the proxy above apart from the work commands.
    add(popupU, {{},
                 QStringLiteral("acPridatU"),
                 QStringLiteral("acUpravitU"),
                 {},
                 QStringLiteral("acSmazatU"),
                 {},
                 QStringLiteral("acPrintU"),
                 {},
                 QStringLiteral("acUtypy")});

    popupPd = popup(QStringLiteral("popupPd"), gridProvedeno);
    // The same proxy again for the performed-maintenance grid. ukonSelected sets both captions.
    menuAddUdrzba2 = proxyAction(acProvedP, QStringLiteral("menuAddUdrzba2"), acProvedP->text());
    menuAddUdrzba2->setIcon(imageListIcon(15));
    popupPd->addAction(menuAddUdrzba2);
    add(popupPd, {QStringLiteral("acProvedU"), {}, QStringLiteral("acProvedX"), {}, QStringLiteral("acPrintUdr")});
}

// A toolbar button that runs a command and follows its enabled state but
// keeps a hint of its own (the hint follows the current prescribed work).
void TsvcMainWnd::linkButton(QToolButton *button, QAction *target)
{
    // The icon is copied once and is not followed afterwards.
    button->setIcon(target->icon());
    button->setAutoRaise(true);
    // Like the toolbars' other buttons: clicked, never a Tab stop.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAccessibleName(target->text());
    // This tool tip lasts only until ukonSelected writes one naming the current work.
    button->setToolTip(target->toolTip());
    button->setEnabled(target->isEnabled());
    connect(target, &QAction::enabledChanged, button, &QWidget::setEnabled);
    // The click runs the action's own handler, so writingRefused still applies.
    connect(button, &QToolButton::clicked, target, &QAction::trigger);
}

QToolButton *TsvcMainWnd::helpButton(QToolBar *toolbar, int topic)
{
    auto *button = new QToolButton(toolbar);
    button->setIcon(imageListIcon(16));
    button->setToolTip(QStringLiteral("Nápověda"));
    button->setAccessibleName(button->toolTip());
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus); // a flat help button; F1 does the same
    // The click passes the button itself to mHelpClick, which opens the topic from the button's
    // helpContext property.
    setHelpContext(button, topic);
    connect(button, &QToolButton::clicked, this, [this, button] { mHelpClick(button); });
    toolbar->addWidget(button);
    return button;
}

// Fills the four toolbars that createLayout made, so it needs both createLayout and createActions
// to have run. Each toolbar holds, in this order: a caption, its commands, a help button, a
// separator and a hidden label for the typed filter.
void TsvcMainWnd::createToolbars()
{
    auto label = [](const QString &text, QToolBar *toolbar) {
        auto *l = new QLabel(text, toolbar);
        l->setFont(toolbarFont());
        toolbar->addWidget(l);
        return l;
    };
    auto filterLabel = [](const QString &name, QToolBar *toolbar) {
        auto *l = new QLabel(toolbar);
        l->setObjectName(name);
        l->setTextFormat(Qt::PlainText); // the user's typed text, never markup
        l->setFont(toolbarFont());
        // Red, as dark as the toolbar's colour needs for the typed text to read.
        keepTextReadable(l, QPalette::WindowText, QColor(Qt::red));
        // A widget on a toolbar is shown or hidden through the action that addWidget returns.
        // showFilterLabels finds that action later by widgetForAction.
        toolbar->addWidget(l)->setVisible(false);
        return l;
    };
    // As in the menus, an empty name becomes a separator.
    auto commands = [this](QToolBar *toolbar, const QStringList &names) {
        for (const QString &name : names) {
            if (name.isEmpty())
                toolbar->addSeparator();
            else
                toolbar->addAction(action(name));
        }
    };
    // The same look for all four: fixed height, small icons, icon-only buttons, never moved or
    // torn off.
    for (QToolBar *toolbar : {toolLU, toolLD, toolRU, toolRD}) {
        toolbar->setFixedHeight(26);
        toolbar->setIconSize(QSize(16, 16));
        toolbar->setMovable(false);
        toolbar->setFloatable(false);
        toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }

    label(QStringLiteral("  Zařízení  "), toolLU);
    commands(toolLU, {QStringLiteral("acPridatZ"),
                      QStringLiteral("acUpravitZ"),
                      QStringLiteral("acSmazatZ"),
                      {},
                      QStringLiteral("acPrintZ"),
                      QStringLiteral("acDoc"),
                      QStringLiteral("acResultAll"),
                      {},
                      QStringLiteral("acDelFilt"),
                      {}});
    helpButton(toolLU, 2);
    toolLU->addSeparator();
    filtZar = filterLabel(QStringLiteral("filtZar"), toolLU);

    label(QStringLiteral(" Provoz"), toolLD);
    commands(toolLD, {QStringLiteral("acProvozP"),
                      QStringLiteral("acProvozU"),
                      QStringLiteral("acProvozX"),
                      {},
                      QStringLiteral("acPrintP"),
                      {}});
    helpButton(toolLD, 3);
    toolLD->addSeparator();
    filtProvoz = filterLabel(QStringLiteral("filtProvoz"), toolLD);

    QLabel *ukonyLabel = label(QStringLiteral(" Předepsané práce "), toolRU);
    ukonyLabel->setFixedWidth(148);
    ukonyLabel->setAlignment(Qt::AlignCenter);
    commands(toolRU, {QStringLiteral("acPridatU"), QStringLiteral("acUpravitU"), QStringLiteral("acSmazatU"), {}});
    // A button rather than acProvedP itself, so its hint can name the current work while acProvedP
    // keeps its own hint in the menus.
    toolAddUdrzba2 = new QToolButton(toolRU);
    toolAddUdrzba2->setObjectName(QStringLiteral("toolAddUdrzba2"));
    linkButton(toolAddUdrzba2, action(QStringLiteral("acProvedP")));
    toolRU->addWidget(toolAddUdrzba2);
    commands(toolRU, {QStringLiteral("acUtypy"), {}, QStringLiteral("acPrintU")});
    helpButton(toolRU, 4);
    toolRU->addSeparator();
    filtUkon = filterLabel(QStringLiteral("filtUkon"), toolRU);

    label(QStringLiteral(" Údržba  "), toolRD);
    // The second button for acProvedP, on the maintenance toolbar. ukonSelected gives both buttons
    // the same hint.
    toolAddUdrzba = new QToolButton(toolRD);
    toolAddUdrzba->setObjectName(QStringLiteral("toolAddUdrzba"));
    linkButton(toolAddUdrzba, action(QStringLiteral("acProvedP")));
    toolRD->addWidget(toolAddUdrzba);
    commands(toolRD, {QStringLiteral("acProvedU"), QStringLiteral("acProvedX"), {}, QStringLiteral("acPrintUdr"), {}});
    helpButton(toolRD, 5);
    toolRD->addSeparator();
    filtProved = filterLabel(QStringLiteral("filtProved"), toolRD);
}
