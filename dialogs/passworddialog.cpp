#include "dialogs/passworddialog.h"

#include "platform/accessibility.h"
#include "platform/plaintext.h"

#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A label that shows a text from outside the program (a host name, the
// server's message) as it stands, never as markup.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// While the program waits (a busy cursor over a start or a switch) the
// dialog must still show the ordinary pointer; the busy one comes back after.
class NormalCursor
{
public:
    NormalCursor()
    {
        while (const QCursor *cursor = QApplication::overrideCursor()) {
            m_taken.prepend(*cursor);
            QApplication::restoreOverrideCursor();
        }
    }
    ~NormalCursor()
    {
        for (const QCursor &cursor : m_taken)
            QApplication::setOverrideCursor(cursor);
    }
    NormalCursor(const NormalCursor &) = delete;
    NormalCursor &operator=(const NormalCursor &) = delete;

private:
    QList<QCursor> m_taken; // the outermost first
};

} // namespace

TPasswordDialog::TPasswordDialog(const QString &server, const QString &message, QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("fPassword"));
    setWindowTitle(QStringLiteral("Heslo k databázi"));

    lServer = plainLabel(server, this);
    lServer->setObjectName(QStringLiteral("lServer"));
    // The server's own words: why the last password was not taken.
    lMessage = plainLabel(message, this);
    lMessage->setObjectName(QStringLiteral("lMessage"));
    lMessage->setVisible(!message.isEmpty());

    eHeslo = new QLineEdit(this);
    eHeslo->setObjectName(QStringLiteral("eHeslo"));
    eHeslo->setEchoMode(QLineEdit::Password);
    // No completion or input-method memory of what was typed.
    eHeslo->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);

    auto *buttons = new QDialogButtonBox(this);
    bOK = buttons->addButton(QDialogButtonBox::Ok);
    bOK->setObjectName(QStringLiteral("bOK"));
    bOK->setDefault(true);
    bCancel = buttons->addButton(QDialogButtonBox::Cancel);
    bCancel->setObjectName(QStringLiteral("bCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *form = new QFormLayout;
    form->addRow(fieldLabel(QStringLiteral("Server:"), lServer, this), lServer);
    form->addRow(fieldLabel(QStringLiteral("&Heslo:"), eHeslo, this), eHeslo);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Server žádá heslo pro připojení k databázi."), this));
    layout->addLayout(form);
    layout->addWidget(lMessage);
    layout->addStretch(1);
    layout->addWidget(buttons);

    setMinimumWidth(420);
    eHeslo->setFocus();
}

std::optional<QString> TPasswordDialog::ask(const QString &server, const QString &message)
{
    const NormalCursor cursor;
    TPasswordDialog dialog(server, message, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.eHeslo->text();
}
