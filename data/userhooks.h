#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <optional>

// How the non-visual core reaches the user. The program installs the visual
// forms at start; without them (in tests of the core) nothing is shown and
// questions are answered "No" (7), so the program goes on.
namespace CoreUi {

// Error form of the question dialog: title, text, optional error. Returns
// the modal result: 6 = the user wants to quit, 7 = go on.
using ErrorQuestion = std::function<int(const QString &title, const QString &text, const std::exception *error)>;
// Shows a text on the busy panel; an empty text hides it.
using Progress = std::function<void(const QString &text)>;

void setErrorQuestion(ErrorQuestion handler);
int askError(const QString &title, const QString &text, const std::exception *error);

void setProgress(Progress handler);
void showProgress(const QString &text);
void hideProgress();

// Shows the busy panel for the lifetime of the guard and hides it in every
// case, also when an error leaves the scope.
class ProgressGuard
{
public:
    explicit ProgressGuard(const QString &text) { CoreUi::showProgress(text); }
    ~ProgressGuard() { CoreUi::hideProgress(); }
    ProgressGuard(const ProgressGuard &) = delete;
    ProgressGuard &operator=(const ProgressGuard &) = delete;
};

} // namespace CoreUi

namespace CoreUi {
// Opens help at a topic; true when a viewer showed it.
using Help = std::function<bool(int topic)>;
void setHelp(Help handler);
bool showHelp(int topic);
} // namespace CoreUi

namespace CoreUi {
// The question dialog: title, text, kind (0 warning, 1 error, 2 information,
// 3 question), help topic. Returns 6 for Yes, 7 otherwise; without a handler
// the answer is No.
using Question = std::function<int(const QString &title, const QString &text, int kind, int helpTopic)>;
void setQuestion(Question handler);
int ask(const QString &title, const QString &text, int kind, int helpTopic = 0);

// Opens a file with the program the desktop associates with its type; true
// when the desktop accepted the request. Without a handler nothing opens.
using OpenFile = std::function<bool(const QString &path)>;
void setOpenFile(OpenFile handler);
bool openFile(const QString &path);
} // namespace CoreUi

namespace CoreUi {
// Asks for the password of a database server that wants one: the server as
// the user knows it (ServerAddress::description) and the server's message.
// The password is kept for the run only. nullopt when the user cancels, and
// without a handler.
using Password = std::function<std::optional<QString>(const QString &server, const QString &message)>;
void setPassword(Password handler);
std::optional<QString> askPassword(const QString &server, const QString &message);
} // namespace CoreUi
