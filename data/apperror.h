#pragma once

#include <QString>
#include <exception>

// The one error type of the program: carries a message meant for the user.
// Whatever a window does not catch reaches the application-wide handler,
// which shows this message below its own text.
class AppError : public std::exception
{
public:
    explicit AppError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) { }
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A write that the program refused for a reason that is no fault of the
// program (another workstation restored the data meanwhile, the server
// cannot be reached): the user is told in a plain message, and keeps what
// was typed.
class WriteRefused : public AppError
{
public:
    using AppError::AppError;
};

// The user-facing text of any exception.
inline QString errorMessage(const std::exception &e)
{
    if (auto *app = dynamic_cast<const AppError *>(&e))
        return app->message();
    return QString::fromUtf8(e.what());
}
