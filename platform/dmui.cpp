/*
 * Connects the core's callbacks for the user to the error dialog, the busy panel and help. Help
 * requests and uncaught errors go through dm's appHelp and appException when dm is set, and
 * otherwise straight to the core's help or the dialog. TApplication::notify catches a
 * std::exception thrown while any event is delivered.
 */
#include "platform/dmui.h"

#include "data/apperror.h"
#include "data/coreui.h"
#include "data/svcdm.h"
#include "dialogs/dialogy.h"

#include <QLabel>
#include <QMenu>

QLabel *progressPanel = nullptr;
QMenu *printsMenu = nullptr;

namespace {

void showProgressText(const QString &text)
{
    // Before the main window sets the panel, busy texts are dropped.
    if (!progressPanel)
        return;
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
}

bool openHelpTopic(int topic)
{
    // The help viewer is not part of the program yet: nothing is shown and
    // nothing fails.
    Q_UNUSED(topic);
    return false;
}

int helpContextOf(const QWidget *widget)
{
    return widget ? widget->property("helpContext").toInt() : 0;
}

void setHelpContext(QWidget *widget, int topic)
{
    widget->setProperty("helpContext", topic);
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

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        reportUncaught(e);
    }
    // An event whose handler threw counts as not handled.
    return false;
}
