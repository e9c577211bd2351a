#pragma once

#include <QApplication>

#include <exception>

class QLabel;
class QMenu;
class QWidget;

// The visual side of the data module: how its messages, help requests and
// busy texts reach the user, and the application object that hands every
// uncaught error to the data module's error handler.

// The main window's busy panel (set when the main window is created).
extern QLabel *progressPanel;
// The main window's menu "Okna" (set when the main window is created).
extern QMenu *printsMenu;

// Installs the dialogs, the busy panel and help as the core's ways to reach the user.
void installCoreUi();

// Help button handler: opens the help topic of the sender's help context.
void helpClick(QWidget *sender);
// The help context of a widget (0 when none is set).
int helpContextOf(const QWidget *widget);
void setHelpContext(QWidget *widget, int topic);
// The topic that F1 opens for a control: its own help context, or that of
// the nearest parent that has one, up to its window (0 when none has).
int helpTopicOf(const QWidget *widget);

// Hands an error that a window handler did not catch to the data module's
// error handler (or, before it exists, straight to the error dialog).
void reportUncaught(const std::exception &error);

// Runs a window handler; an error it raises reaches reportUncaught.
template <typename Fn>
void guarded(Fn &&handler)
{
    try {
        handler();
    } catch (const std::exception &e) {
        reportUncaught(e);
    }
}

// F1 opens help at the topic of the focused control (or its parents).
void installHelpKey(QApplication *app);

// Opens help at a topic; false when there is no help to show.
bool openHelpTopic(int topic);

class TApplication : public QApplication
{
public:
    TApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
