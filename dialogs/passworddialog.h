#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the password of a database server that wants one. The password
// goes back to the caller only; the dialog keeps and writes nothing.
class TPasswordDialog : public QDialog
{
    Q_OBJECT
public:
    // `server` as the user knows it ("server <host>, databáze <name>");
    // `message` is the server's answer to the last try, empty on the first.
    TPasswordDialog(const QString &server, const QString &message, QWidget *owner = nullptr);

    // Shows the dialog over the active window; nullopt when the user cancels.
    static std::optional<QString> ask(const QString &server, const QString &message);

    QLabel *lServer;
    QLabel *lMessage;
    QLineEdit *eHeslo;
    QPushButton *bOK;
    QPushButton *bCancel;
};
