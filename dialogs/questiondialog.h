#pragma once

#include <QDialog>
#include <QString>

#include <exception>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

// The one small modal window through which every question, warning, error
// and message of the program goes.
class TfDialogy : public QDialog
{
    Q_OBJECT
public:
    enum Result { Yes = 6, No = 7 };

    explicit TfDialogy(QWidget *parent = nullptr);

    QWidget *panel;
    QLabel *ico;
    QPlainTextEdit *memo;
    QLabel *lNext;
    QPushButton *btnYOK;
    QPushButton *btnNCan;
    QToolButton *btnHlp;

    void setHelpTopic(int topic);
    int helpTopic() const { return m_helpTopic; }
    void setIcon(const QIcon &icon);

public slots:
    // Escape and every other way of closing give the closing button's result.
    void reject() override;

protected:
    // Enter presses the focused button ("?" included); elsewhere the default one.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormCreate();
    void btnHlpClick();
    int m_helpTopic = 0;
};

// Kinds of showDialog.
enum DialogKind : unsigned char { dkWarning = 0, dkError = 1, dkInformation = 2, dkQuestion = 3 };

// Shows a question or message; returns 6 for "Ano", 7 otherwise. Help topic
// 0 or below shows no help button. The dialog stands over `owner` when one
// is given, else over the active window (or the program's first window).
int showDialog(const QString &title, const QString &text, unsigned char kind, int helpTopic = 0,
               QWidget *owner = nullptr);

// Asks a question whose two answers are named by their buttons; returns 6
// for `yesText`, 7 for `noText` (also Esc and the close box).
int showChoiceDialog(const QString &title, const QString &text, const QString &yesText, const QString &noText,
                     int helpTopic = 0, QWidget *owner = nullptr);

// Shows an error below the text and asks whether to end the program;
// 6 = the user wants to quit, 7 = go on. The caller decides what Yes does.
int showErrorDialog(const QString &title, const QString &text, const std::exception *error, int helpTopic = 0);
