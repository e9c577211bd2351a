#include "platform/helpviewer.h"

#include "data/datamodule.h"
#include "platform/helpfinding.h"
#include "platform/windowgeometry.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHelpEngine>
#include <QHelpLink>
#include <QHelpSearchEngine>
#include <QRegularExpression>
#include <QSplitter>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>

// A text browser that reads its pages from the help file.
class THelpViewer::Browser : public QTextBrowser
{
public:
    Browser(QHelpEngineCore *engine, QWidget *parent) : QTextBrowser(parent), m_engine(engine)
    {
        setOpenExternalLinks(false);
    }
    QVariant loadResource(int type, const QUrl &name) override
    {
        if (name.scheme() == QLatin1String("qthelp"))
            return m_engine->fileData(name);
        return QTextBrowser::loadResource(type, name);
    }

private:
    QHelpEngineCore *m_engine;
};

namespace {

const char *settingsSection = "helpViewer";

QPointer<THelpViewer> &theViewer()
{
    static QPointer<THelpViewer> viewer;
    return viewer;
}

// The engine over the help file, registered in a collection file of its own
// in the user's cache folder (the help file itself may lie in a read-only
// folder); the search keeps the words of the pages beside it, in the folder
// ".torvelka-help".
QHelpEngine *createEngine()
{
    const QString helpFile = THelpViewer::helpFilePath();
    if (!QFileInfo::exists(helpFile))
        return nullptr;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty() || !QDir().mkpath(cache))
        return nullptr;
    auto *engine = new QHelpEngine(cache + QStringLiteral("/torvelka-help.qhc"));
    engine->setReadOnly(false);
    if (!engine->setupData()) {
        delete engine;
        return nullptr;
    }
    const QString ns = QHelpEngineCore::namespaceName(helpFile);
    if (ns.isEmpty()) {
        delete engine;
        return nullptr;
    }
    // Register again when the program brings a different help file.
    if (engine->registeredDocumentations().contains(ns)
        && QFileInfo(engine->documentationFileName(ns)) != QFileInfo(helpFile))
        engine->unregisterDocumentation(ns);
    if (!engine->registeredDocumentations().contains(ns) && !engine->registerDocumentation(helpFile)) {
        delete engine;
        return nullptr;
    }
    return engine;
}

} // namespace

QString THelpViewer::helpFilePath()
{
    // Beside the program (a build, or a program copied by hand), else where
    // an installation puts it: <prefix>/share/<name>/ next to <prefix>/bin/,
    // or any of the system's data folders.
    const QFileInfo program(QCoreApplication::applicationFilePath());
    const QString name = program.completeBaseName() + QStringLiteral(".qch");
    const QString beside = program.absolutePath() + QLatin1Char('/') + name;
    if (QFileInfo::exists(beside))
        return beside;
    const QString installed = QDir::cleanPath(program.absolutePath() + QStringLiteral("/../share/")
                                              + program.completeBaseName() + QLatin1Char('/') + name);
    if (QFileInfo::exists(installed))
        return installed;
    const QString found = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                 program.completeBaseName() + QLatin1Char('/') + name);
    return found.isEmpty() ? beside : found;
}

bool THelpViewer::showTopic(int topic)
{
    QPointer<THelpViewer> &viewer = theViewer();
    if (!viewer) {
        QHelpEngine *engine = createEngine();
        if (!engine)
            return false;
        viewer = new THelpViewer(engine);
        viewer->setAttribute(Qt::WA_DeleteOnClose);
    }
    if (!viewer->openTopic(topic)) {
        if (!viewer->isVisible())
            delete viewer.data();
        return false;
    }
    keepUsableOverModalWindow(viewer);
    const bool opening = !viewer->isVisible();
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
    if (opening) {
        // The window manager places a new window where it finds room, now
        // and then partly below the screen's edge; the frame comes late.
        keepFrameOnScreen(viewer);
        QTimer::singleShot(300, viewer, [v = viewer.data()] { keepFrameOnScreen(v); });
    }
    return true;
}

void THelpViewer::keepUsableOverModalWindow(THelpViewer *viewer)
{
    // A modal window blocks every other window but those that belong to it.
    // The help window opened from a question, a file dialog or an editor is
    // made transient for that modal window: it stays usable (scroll, click,
    // close) while the modal window waits for its answer, and stays in front
    // of it. Without a modal window it stands on its own again.
    QWidget *modal = QApplication::activeModalWidget();
    QWindow *owner = modal ? modal->window()->windowHandle() : nullptr;
    viewer->winId(); // the native window, so that it has a handle
    QWindow *handle = viewer->windowHandle();
    if (!handle || handle->transientParent() == owner)
        return;
    // Qt works out whether a window is blocked when it is shown.
    const bool visible = viewer->isVisible();
    if (visible)
        viewer->hide();
    handle->setTransientParent(owner);
    if (visible)
        viewer->show();
}

THelpViewer::THelpViewer(QHelpEngine *engine, QWidget *parent)
    : QWidget(parent, Qt::Window), m_engine(engine), m_browser(new Browser(engine, this))
{
    m_engine->setParent(this);
    setObjectName(QStringLiteral("helpViewer"));
    setWindowTitle(QStringLiteral("Nápověda – Torvelka"));
    m_browser->setObjectName(QStringLiteral("helpBrowser"));

    auto *toolbar = new QToolBar(this);
    QAction *back = toolbar->addAction(QStringLiteral("◀ Zpět"), m_browser, &QTextBrowser::backward);
    QAction *forward = toolbar->addAction(QStringLiteral("Vpřed ▶"), m_browser, &QTextBrowser::forward);
    toolbar->addAction(QStringLiteral("Obsah"), this, [this] { openTopic(1); });
    back->setShortcut(QKeySequence::Back);
    forward->setShortcut(QKeySequence::Forward);
    back->setEnabled(false);
    forward->setEnabled(false);
    // Esc and Ctrl+W close the help, as they close other help and document windows.
    auto *closeHelp = new QAction(this);
    closeHelp->setObjectName(QStringLiteral("closeHelp"));
    closeHelp->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
    connect(closeHelp, &QAction::triggered, this, &QWidget::close);
    addAction(closeHelp);
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar);
    addFinding(toolbar, layout);

    // Wide enough for the index and the search beside a page.
    int width = 900, height = 560;
    if (dm && dm->iniFile) {
        width = dm->iniFile->readInteger(QString::fromLatin1(settingsSection), QStringLiteral("Width"), width);
        height = dm->iniFile->readInteger(QString::fromLatin1(settingsSection), QStringLiteral("Height"), height);
    }
    setMinimumSize(320, 240);
    restoreWindowSize(this, width, height);
}

THelpViewer::~THelpViewer() = default;

bool THelpViewer::openTopic(int topic)
{
    // A control without a topic of its own asks for 0: the contents page.
    if (topic <= 0)
        topic = 1;
    const QList<QHelpLink> links = m_engine->documentsForIdentifier(QStringLiteral("topic-%1").arg(topic));
    if (links.isEmpty())
        return false;
    m_browser->setSource(links.first().url);
    return true;
}

void THelpViewer::closeEvent(QCloseEvent *event)
{
    if (dm && dm->iniFile && windowState() == Qt::WindowNoState) {
        dm->iniFile->writeInteger(QString::fromLatin1(settingsSection), QStringLiteral("Width"), width());
        dm->iniFile->writeInteger(QString::fromLatin1(settingsSection), QStringLiteral("Height"), height());
    }
    QWidget::closeEvent(event);
}

void THelpViewer::addFinding(QToolBar *toolbar, QVBoxLayout *layout)
{
    m_index = new THelpIndexPane(m_engine);
    m_search = new THelpSearchPane(m_engine->searchEngine());
    auto *sidebar = new QTabWidget;
    sidebar->setObjectName(QStringLiteral("helpSidebar"));
    sidebar->addTab(m_index, QStringLiteral("Rejstřík"));
    sidebar->addTab(m_search, QStringLiteral("Hledání"));
    // The chosen tab takes the keys in its entry.
    connect(sidebar, &QTabWidget::currentChanged, sidebar,
            [sidebar] { sidebar->currentWidget()->setFocus(Qt::TabFocusReason); });

    m_findBar = new THelpFindBar(m_browser);
    auto *page = new QWidget;
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    pageLayout->addWidget(m_browser, 1);
    pageLayout->addWidget(m_findBar);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("helpSplitter"));
    splitter->addWidget(sidebar);
    splitter->addWidget(page);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({220, 680});
    layout->addWidget(splitter, 1);

    QAction *find = toolbar->addAction(QStringLiteral("Najít na stránce"), m_findBar, &THelpFindBar::start);
    find->setShortcut(QKeySequence::Find);
    find->setToolTip(QStringLiteral("Najít text na zobrazené stránce (Ctrl+F)"));
    // F3 and Shift+F3 go on finding what the bar holds; without the bar they open it.
    auto *next = new QAction(this);
    next->setShortcuts(QKeySequence::FindNext);
    connect(next, &QAction::triggered, this,
            [this] { m_findBar->isVisible() ? void(m_findBar->findNext()) : m_findBar->start(); });
    auto *previous = new QAction(this);
    previous->setShortcuts(QKeySequence::FindPrevious);
    connect(previous, &QAction::triggered, this,
            [this] { m_findBar->isVisible() ? void(m_findBar->findPrevious()) : m_findBar->start(); });
    addAction(next);
    addAction(previous);

    connect(m_index, &THelpIndexPane::pageChosen, this, [this](const QUrl &url) {
        // A double-click chooses twice: the page goes into the history once.
        if (m_browser->source() != url)
            m_browser->setSource(url);
    });
    connect(m_search, &THelpSearchPane::pageChosen, this, &THelpViewer::showSearchResult);
    // The words of the pages are read again in the background when the
    // help file is new or has changed since they were last read.
    m_engine->searchEngine()->scheduleIndexDocumentation();
}

void THelpViewer::showSearchResult(const QUrl &url, const QStringList &words)
{
    if (m_browser->source() != url)
        m_browser->setSource(url);
    QStringList beginnings;
    for (const QString &w : words)
        beginnings << QRegularExpression::escape(w);
    if (beginnings.isEmpty())
        return;
    const QRegularExpression anyWord(QStringLiteral("\\b(") + beginnings.join(QLatin1Char('|')) + QLatin1Char(')'),
                                     QRegularExpression::CaseInsensitiveOption
                                         | QRegularExpression::UseUnicodePropertiesOption);
    const QTextCursor match = m_browser->document()->find(anyWord);
    if (!match.isNull()) {
        m_browser->setTextCursor(match);
        m_browser->ensureCursorVisible();
    }
}
