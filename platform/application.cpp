/*
 * Connects the core's user-interface hooks in CoreUi to this program's dialogs, progress panel,
 * help viewer and desktop file opening. It also installs an application-wide F1 filter. Help
 * topics come from the helpContext property, looked up from the widget through its parents as far
 * as its window. Help requests go through dm->appHelp when a data module exists and straight to
 * CoreUi::showHelp otherwise. TApplication wraps event delivery so that an exception thrown in a
 * handler goes to reportUncaught instead of leaving notify.
 */
#include "platform/application.h"

#include "data/apperror.h"
#include "data/datamodule.h"
#include "data/userhooks.h"
#include "dialogs/passworddialog.h"
#include "dialogs/questiondialog.h"

#include "platform/helpviewer.h"
#include "reports/reportmodel.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QUrl>

// Set elsewhere; while it is null, progress text is dropped.
QLabel *progressPanel = nullptr;
QMenu *printsMenu = nullptr;

namespace {

void showProgressText(const QString &text)
{
    if (!progressPanel)
        return;
    // Empty text hides the panel.
    if (text.isEmpty()) {
        progressPanel->hide();
        return;
    }
    progressPanel->setText(text);
    progressPanel->show();
    progressPanel->raise();
    // Let the panel be drawn before the long work blocks the window.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

void installCoreUi()
{
    CoreUi::setErrorQuestion([](const QString &title, const QString &text, const std::exception *error) {
        return showErrorDialog(title, text, error, 0);
    });
    CoreUi::setProgress(showProgressText);
    CoreUi::setHelp(openHelpTopic);
    CoreUi::setQuestion([](const QString &title, const QString &text, int kind, int helpTopic) {
        // The kind is narrowed to unsigned char for showDialog.
        return showDialog(title, text, static_cast<unsigned char>(kind), helpTopic);
    });
    CoreUi::setOpenFile([](const QString &path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
    CoreUi::setPassword(TPasswordDialog::ask);
}

bool openHelpTopic(int topic)
{
    return THelpViewer::showTopic(topic);
}

namespace {

// F1 without modifiers opens the help topic of the focused control, or of
// the nearest parent that has one.
class HelpKeyFilter : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Events other than key presses go to the base filter unchanged.
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        auto *key = static_cast<QKeyEvent *>(event);
        // Other keys, and F1 with any modifier, return false so the event continues on its way.
        if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier)
            return false;
        auto *target = qobject_cast<QWidget *>(watched);
        if (!target)
            return false;
        QWidget *widget = QApplication::focusWidget();
        // If the focus is in another window than the watched widget, or nothing has focus, the
        // watched widget's topic is used.
        if (!widget || widget->window() != target->window())
            widget = target;
        const int topic = helpTopicOf(widget);
        bool callHelp = true;
        // callHelp is passed by reference, and its value afterwards is not used here.
        if (dm)
            dm->appHelp(1, topic, callHelp);
        else
            CoreUi::showHelp(topic);
        // Returning true consumes the F1 press.
        return true;
    }
};

} // namespace

void installHelpKey(QApplication *app)
{
    app->installEventFilter(new HelpKeyFilter(app));
}

int helpContextOf(const QWidget *widget)
{
    // A missing property converts to 0, the same as no topic.
    return widget ? widget->property("helpContext").toInt() : 0;
}

void setHelpContext(QWidget *widget, int topic)
{
    widget->setProperty("helpContext", topic);
}

int helpTopicOf(const QWidget *widget)
{
    // Up the parents to the window, not beyond: F1 in a dialog opens the
    // dialog's own topic, never its owner's.
    int topic = 0;
    // A topic of 0 or less means keep looking. For example, a button and its group with no topic
    // inside a dialog with topic 12 give 12, and the search stops at the dialog even if its owner
    // has a topic.
    for (const QWidget *w = widget; w && topic <= 0; w = w->isWindow() ? nullptr : w->parentWidget())
        topic = helpContextOf(w);
    return topic;
}

void helpClick(QWidget *sender)
{
    bool callHelp = true;
    if (dm)
        dm->appHelp(1, helpContextOf(sender), callHelp);
    else
        CoreUi::showHelp(helpContextOf(sender));
}

void reportUncaught(const std::exception &error)
{
    if (dm)
        dm->appException(error);
    else
        showErrorDialog(QStringLiteral("Chyba"), QStringLiteral("Došlo k chybě za běhu programu."), &error, 0);
}

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    // Font substitutes are installed as soon as the application object exists.
    Report::installFontSubstitutes();
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        reportUncaught(e);
    }
    // Reached only after an exception, and reports the event as not handled.
    return false;
}
