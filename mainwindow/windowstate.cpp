// How the main window keeps its place, size, state and the sizes of its
// panes in the settings file (section "svcMainWnd") between runs.

#include "mainwindow/mainwindow.h"

#include "data/datamodule.h"
#include "data/inifile.h"
#include "platform/windowgeometry.h"

#include <QFrame>
#include <QHash>
#include <QLayout>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSplitter>

namespace {

// Minimized is tested first, then full screen, then maximized. A window both minimized and
// maximized stores 1. The codes 0 to 3 are those windowStatesOf reads back.
int stateCode(Qt::WindowStates states)
{
    if (states & Qt::WindowMinimized)
        return 1;
    if (states & Qt::WindowFullScreen)
        return 3;
    if (states & Qt::WindowMaximized)
        return 2;
    return 0;
}

Qt::WindowStates windowStatesOf(int code)
{
    // Any unknown stored code, 7 for example, opens the window in the normal state.
    switch (code) {
    case 1:
        return Qt::WindowMinimized;
    case 2:
        return Qt::WindowMaximized;
    case 3:
        return Qt::WindowFullScreen;
    default:
        return Qt::WindowNoState;
    }
}

// Which splitter holds a pane, and on which side.
struct PaneLocation
{
    QSplitter *splitter;
    // Which of the splitter's two sizes belongs to the pane: 0 or 1.
    int index;
};
} // namespace

// panLeft reports its width and the other panes their height, matching the values setPaneSize
// receives from the settings file. Unknown names give 0.
int TsvcMainWnd::paneSize(const QString &name) const
{
    if (name == QLatin1String("panLeft"))
        return panLeft->width();
    if (name == QLatin1String("panLBottom"))
        return panLBottom->height();
    if (name == QLatin1String("panRDetail"))
        return panRDetail->height();
    if (name == QLatin1String("eTxt"))
        return eTxt->height();
    if (name == QLatin1String("ePozn"))
        return ePozn->height();
    if (name == QLatin1String("ePoznUkony"))
        return ePoznUkony->height();
    if (name == QLatin1String("ePoznProved"))
        return ePoznProved->height();
    return 0;
}

// Sets one side and gives the rest to the other, keeping the splitter's total. With sizes {300,
// 500}, total 800: panLBottom (index 1) at 200 gives {600, 200}, and at 900 it is bounded to 800,
// giving {0, 800}.
void TsvcMainWnd::setPaneSize(const QString &name, int size)
{
    const QHash<QString, PaneLocation> locations{
        {QStringLiteral("panLeft"), {splitter1, 0}},     {QStringLiteral("panLBottom"), {splitter2, 1}},
        {QStringLiteral("panRDetail"), {Splitter3, 0}},  {QStringLiteral("eTxt"), {splitterZarizeni, 1}},
        {QStringLiteral("ePozn"), {Splitter4, 1}},       {QStringLiteral("ePoznUkony"), {Splitter6, 1}},
        {QStringLiteral("ePoznProved"), {Splitter5, 1}},
    };
    const auto it = locations.constFind(name);
    // Unknown names are ignored.
    if (it == locations.constEnd())
        return;
    QSplitter *s = it->splitter;
    QList<int> sizes = s->sizes();
    // Only splitters with exactly two panes are resized.
    if (sizes.size() != 2)
        return;
    const int total = sizes[0] + sizes[1];
    const int wanted = qBound(0, size, total);
    sizes[it->index] = wanted;
    sizes[1 - it->index] = total - wanted;
    s->setSizes(sizes);
}

void TsvcMainWnd::applyPendingPaneSizes()
{
    // Layouts are activated first so the splitters have their laid-out sizes. With a total of 0,
    // every stored size would be bounded to 0.
    if (QLayout *layout = centralWidget()->layout())
        layout->activate();
    for (QWidget *w :
         {static_cast<QWidget *>(panLeft), static_cast<QWidget *>(panRight), static_cast<QWidget *>(panLdetail),
          static_cast<QWidget *>(panLBottom), static_cast<QWidget *>(panRDetail), static_cast<QWidget *>(panR)})
        if (w->layout())
            w->layout()->activate();
    for (const PaneSetting &pane : std::as_const(m_pendingPanes))
        setPaneSize(pane.name, pane.value);
    // Emptied so the stored sizes are applied only once.
    m_pendingPanes.clear();
}

void TsvcMainWnd::loadWindowState()
{
    TIniFile *ini = dm->iniFile.get();
    const QString section = QString::fromLatin1(settingsSection);
    // Without a settings file the state is 0, the normal window.
    m_loadedState = ini ? ini->readInteger(section, QStringLiteral("state"), 0) : 0;
    setWindowState(windowStatesOf(m_loadedState));
    // Geometry and pane sizes are read only for a normal window, the only state in which
    // saveWindowState writes them.
    if (m_loadedState != 0 || !ini)
        return;
    // On the first start (no size kept yet) the window opens at its design
    // size, the 913 × 600 working area under the menu, so that the grids'
    // column titles fit; later starts take the size kept at the last close.
    const bool sizeKept =
        ini->valueExists(section, QStringLiteral("Width")) || ini->valueExists(section, QStringLiteral("Height"));
    // If only one of Width or Height is stored, the other falls back to 800 or 600, not to the
    // design size.
    restoreWindowRect(this, ini->readInteger(section, QStringLiteral("Left"), 8),
                      ini->readInteger(section, QStringLiteral("Top"), 8),
                      sizeKept ? ini->readInteger(section, QStringLiteral("Width"), 800) : designWidth,
                      sizeKept ? ini->readInteger(section, QStringLiteral("Height"), 600)
                               : designHeight + menuBar()->sizeHint().height());
    // Missing pane sizes default to half of the window's width or height, taken from the size just
    // restored.
    m_pendingPanes = {
        {QStringLiteral("panLeft"), ini->readInteger(section, QStringLiteral("panLeft"), width() / 2)},
        {QStringLiteral("panLBottom"), ini->readInteger(section, QStringLiteral("panLBottom"), height() / 2)},
        {QStringLiteral("panRDetail"), ini->readInteger(section, QStringLiteral("panRDetail"), height() / 2)},
    };
    // Note panes are resized only when the file holds a value for them.
    for (const QString &note : {QStringLiteral("eTxt"), QStringLiteral("ePozn"), QStringLiteral("ePoznUkony"),
                                QStringLiteral("ePoznProved")}) {
        if (ini->valueExists(section, note))
            m_pendingPanes << PaneSetting{note, ini->readInteger(section, note, 48)};
    }
}

void TsvcMainWnd::saveWindowState()
{
    TIniFile *ini = dm->iniFile.get();
    if (!ini)
        return;
    const QString section = QString::fromLatin1(settingsSection);
    const int state = stateCode(windowState());
    ini->writeInteger(section, QStringLiteral("state"), state);
    // In any other state the stored geometry and pane sizes are left as they were, so the next
    // normal start uses them.
    if (state != 0)
        return;
    ini->writeInteger(section, QStringLiteral("Left"), x());
    ini->writeInteger(section, QStringLiteral("Top"), y());
    ini->writeInteger(section, QStringLiteral("Width"), width());
    ini->writeInteger(section, QStringLiteral("Height"), height());
    for (const QString &pane :
         {QStringLiteral("panLeft"), QStringLiteral("panLBottom"), QStringLiteral("panRDetail"), QStringLiteral("eTxt"),
          QStringLiteral("ePozn"), QStringLiteral("ePoznUkony"), QStringLiteral("ePoznProved")})
        ini->writeInteger(section, pane, paneSize(pane));
}
