/*
 * Keeps one replaceable callback each for error questions, progress text, help topics, plain
 * questions and opening files, so the core can reach the user without any window code. Each
 * callback lives in a function-local static that its setter replaces and its caller reads. When
 * none is set, askError and ask answer 7, showHelp and openFile give false, and the progress calls
 * do nothing.
 */
#include "data/coreui.h"

namespace CoreUi {
namespace {
ErrorQuestion &errorQuestion()
{
    static ErrorQuestion handler;
    return handler;
}
Progress &progress()
{
    static Progress handler;
    return handler;
}
} // namespace

void setErrorQuestion(ErrorQuestion handler)
{
    errorQuestion() = std::move(handler);
}

int askError(const QString &title, const QString &text, const std::exception *error)
{
    if (errorQuestion())
        return errorQuestion()(title, text, error);
    return 7;
}

void setProgress(Progress handler)
{
    progress() = std::move(handler);
}

void showProgress(const QString &text)
{
    if (progress())
        progress()(text);
}

void hideProgress()
{
    // The handler is told to hide its progress by receiving an empty text.
    if (progress())
        progress()(QString());
}

} // namespace CoreUi

namespace CoreUi {
namespace {
Help &help()
{
    static Help handler;
    return handler;
}
} // namespace

void setHelp(Help handler)
{
    help() = std::move(handler);
}

bool showHelp(int topic)
{
    return help() ? help()(topic) : false;
}
} // namespace CoreUi

namespace CoreUi {
namespace {
Question &question()
{
    static Question handler;
    return handler;
}
OpenFile &fileOpener()
{
    static OpenFile handler;
    return handler;
}
} // namespace

void setQuestion(Question handler)
{
    question() = std::move(handler);
}

int ask(const QString &title, const QString &text, int kind, int helpTopic)
{
    return question() ? question()(title, text, kind, helpTopic) : 7;
}

void setOpenFile(OpenFile handler)
{
    fileOpener() = std::move(handler);
}

bool openFile(const QString &path)
{
    return fileOpener() ? fileOpener()(path) : false;
}
} // namespace CoreUi
