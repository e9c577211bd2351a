/*
 * Holds one process-wide handler per kind of user interaction and forwards each call to it, so the
 * core can ask questions, show progress, open help or files and request passwords without any
 * window code. Each setter replaces the previous handler. Each caller checks for an empty handler
 * and falls back to a neutral answer: No (7), false, nullopt or nothing shown.
 */
#include "data/userhooks.h"

namespace CoreUi {
namespace {

// The one installed handler of each kind (empty until the program installs it).
template <typename Handler>
Handler &installed()
{
    // A function-local static gives one instance per Handler type, created on first call, so a
    // setter may run at any point of start-up.
    static Handler handler;
    return handler;
}

} // namespace

void setErrorQuestion(ErrorQuestion handler)
{
    installed<ErrorQuestion>() = std::move(handler);
}

int askError(const QString &title, const QString &text, const std::exception *error)
{
    const ErrorQuestion &handler = installed<ErrorQuestion>();
    // Without a handler the answer is 7, so the core goes on rather than quitting.
    return handler ? handler(title, text, error) : 7;
}

void setProgress(Progress handler)
{
    installed<Progress>() = std::move(handler);
}

void showProgress(const QString &text)
{
    if (const Progress &handler = installed<Progress>())
        handler(text);
}

void hideProgress()
{
    // Hiding is the same call with an empty text, which the progress handler takes as the signal
    // to hide.
    showProgress(QString());
}

void setHelp(Help handler)
{
    installed<Help>() = std::move(handler);
}

bool showHelp(int topic)
{
    const Help &handler = installed<Help>();
    return handler ? handler(topic) : false;
}

void setQuestion(Question handler)
{
    installed<Question>() = std::move(handler);
}

int ask(const QString &title, const QString &text, int kind, int helpTopic)
{
    const Question &handler = installed<Question>();
    return handler ? handler(title, text, kind, helpTopic) : 7;
}

void setOpenFile(OpenFile handler)
{
    installed<OpenFile>() = std::move(handler);
}

bool openFile(const QString &path)
{
    const OpenFile &handler = installed<OpenFile>();
    return handler ? handler(path) : false;
}

} // namespace CoreUi

namespace CoreUi {
namespace {
Password &passwordHandler()
{
    static Password handler;
    return handler;
}
} // namespace

void setPassword(Password handler)
{
    passwordHandler() = std::move(handler);
}

std::optional<QString> askPassword(const QString &server, const QString &message)
{
    // An empty handler gives nullopt, the same answer as a user who cancels.
    return passwordHandler() ? passwordHandler()(server, message) : std::nullopt;
}
} // namespace CoreUi
