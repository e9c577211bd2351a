#include "platform/helpviewer.h"

#include "data/svcdm.h"
#include "platform/windowgeometry.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHelpEngineCore>
#include <QHelpLink>
#include <QStandardPaths>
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
// in the user's cache folder (the help file itself may lie in a read-only folder).
QHelpEngineCore *createEngine()
{
    const QString helpFile = THelpViewer::helpFilePath();
    if (!QFileInfo::exists(helpFile))
        return nullptr;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty() || !QDir().mkpath(cache))
        return nullptr;
    auto *engine = new QHelpEngineCore(cache + QStringLiteral("/torvelka-help.qhc"));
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
    const QString installed =
        QDir::cleanPath(program.absolutePath() + QStringLiteral("/../share/") + program.completeBaseName() + QLatin1Char('/') + name);
    if (QFileInfo::exists(installed))
        return installed;
    const QString found =
        QStandardPaths::locate(QStandardPaths::GenericDataLocation, program.completeBaseName() + QLatin1Char('/') + name);
    return found.isEmpty() ? beside : found;
}

bool THelpViewer::showTopic(int topic)
{
    QPointer<THelpViewer> &viewer = theViewer();
    if (!viewer) {
        QHelpEngineCore *engine = createEngine();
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
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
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

THelpViewer::THelpViewer(QHelpEngineCore *engine, QWidget *parent)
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
    layout->addWidget(m_browser);

    int width = 720, height = 560;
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
