/*
 * Builds the program's single question and message window and configures it for each purpose.
 * createDialog parents it to the owner's window or a fallback window, then sets the title, text
 * and help topic. showDialog, showChoiceDialog and showErrorDialog pick the icon, labels, visible
 * buttons and first focus before exec(). Yes (6) comes only from the Yes button; No, Escape and
 * the close box give No (7). A unique_ptr owns each dialog, so it is deleted when the function
 * returns.
 */
#include "dialogs/questiondialog.h"

#include "data/apperror.h"
#include "data/userhooks.h"
#include "platform/imagelist.h"
#include "platform/keyboard.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

// A tool window with a customised frame that asks only for a title bar.
TfDialogy::TfDialogy(QWidget *parent) : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("fDialogy"));
    setModal(true);
    // The absolute geometries below assume this size: the panel takes 192 of the 240 pixels of
    // height, and the button row takes the rest.
    setFixedSize(364, 240);

    panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("panel"));
    panel->setFixedHeight(192);
    panel->setAutoFillBackground(true);
    QPalette white = panel->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::Base, Qt::white);
    panel->setPalette(white);

    memo = new QPlainTextEdit(panel);
    memo->setObjectName(QStringLiteral("memo"));
    // Placeholder only; createDialog always replaces it with the caller's text.
    memo->setPlainText(QStringLiteral("memo"));
    memo->setReadOnly(true);
    memo->setFrameStyle(QFrame::NoFrame);
    memo->setPalette(white);
    QFont memoFont(QStringLiteral("Arial"));
    memoFont.setPixelSize(13);
    memo->setFont(memoFont);
    memo->setGeometry(16, 16, 296, 120);
    // Scroll bars are off for short messages; showErrorDialog turns the vertical one back on for
    // long error texts.
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setFocusPolicy(Qt::ClickFocus);
    memo->setAccessibleName(QStringLiteral("Zpráva"));

    ico = new QLabel(panel);
    ico->setObjectName(QStringLiteral("ico"));
    // Puts the icon at the top right: x = 364 - 32 - 8 = 324, leaving an 8-pixel margin.
    ico->setGeometry(364 - 32 - 8, 8, 32, 32);

    lNext = new QLabel(QStringLiteral("P o k r a č o v a t  ?"), panel);
    lNext->setObjectName(QStringLiteral("lNext"));
    QFont nextFont(QStringLiteral("Arial"));
    nextFont.setPixelSize(12);
    lNext->setFont(nextFont);
    lNext->setGeometry(16, 150, 296, 20);

    btnYOK = new QPushButton(QStringLiteral("Ano"), this);
    btnYOK->setObjectName(QStringLiteral("btnYOK"));
    btnNCan = new QPushButton(QStringLiteral("Ne"), this);
    btnNCan->setObjectName(QStringLiteral("btnNCan"));
    // No is the default button, so an Enter that no focused button takes declines.
    btnNCan->setDefault(true);
    btnHlp = new QToolButton(this);
    btnHlp->setObjectName(QStringLiteral("btnHlp"));
    btnHlp->setIcon(imageListIcon(16));
    btnHlp->setToolTip(QStringLiteral("Nápověda"));
    btnHlp->setAccessibleName(btnHlp->toolTip());
    // Stays hidden until setHelpTopic receives a positive topic.
    btnHlp->setVisible(false);

    // The buttons finish with 6 or 7 through done(), the values CoreUi callers expect.
    connect(btnYOK, &QPushButton::clicked, this, [this] { done(Yes); });
    connect(btnNCan, &QPushButton::clicked, this, [this] { done(No); });
    connect(btnHlp, &QToolButton::clicked, this, &TfDialogy::btnHlpClick);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 8, 12, 8);
    buttons->addWidget(btnHlp);
    buttons->addStretch();
    buttons->addWidget(btnYOK);
    buttons->addWidget(btnNCan);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(panel);
    layout->addLayout(buttons);

    FormCreate();
}

void TfDialogy::FormCreate()
{
    setProperty("tag", 0);
}

void TfDialogy::setHelpTopic(int topic)
{
    m_helpTopic = topic;
    btnHlp->setProperty("helpContext", topic);
    btnHlp->setVisible(topic > 0);
    // F1 anywhere in the dialog opens the same topic as its help button.
    setProperty("helpContext", topic > 0 ? topic : 0);
}

void TfDialogy::setIcon(const QIcon &icon)
{
    // Scaled to 32×32 to fill the fixed icon label.
    ico->setPixmap(icon.pixmap(32, 32));
}

void TfDialogy::reject()
{
    done(No);
}

void TfDialogy::keyPressEvent(QKeyEvent *event)
{
    // Keys that pressFocusedButton does not take go to QDialog, which maps Enter to the default
    // button and Escape to reject().
    if (pressFocusedButton(event, focusWidget()))
        return;
    QDialog::keyPressEvent(event);
}

void TfDialogy::btnHlpClick()
{
    // Reads the topic back from the property set in setHelpTopic; without an installed help
    // handler nothing opens.
    CoreUi::showHelp(btnHlp->property("helpContext").toInt());
}

namespace {

// The window the dialog is centred over: the active window, else the
// program's first visible top-level window.
QWidget *dialogParent()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows)
        if (w->isVisible() && w->isWindow() && !qobject_cast<QDialog *>(w))
            return w;
    return nullptr;
}

QString withLineBreaks(QString text)
{
    // Turns CRLF pairs into LF, so texts joined with \r\n, such as the error message, reach the
    // memo with plain newlines.
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

std::unique_ptr<TfDialogy> createDialog(const QString &title, const QString &text, int helpTopic,
                                        QWidget *owner = nullptr)
{
    // window() makes the top-level window the parent even when the owner is a child widget.
    auto dialog = std::make_unique<TfDialogy>(owner ? owner->window() : dialogParent());
    dialog->setWindowTitle(QStringLiteral("   ") + title);
    dialog->memo->setPlainText(withLineBreaks(text));
    dialog->setHelpTopic(helpTopic);
    return dialog;
}

} // namespace

int showDialog(const QString &title, const QString &text, unsigned char kind, int helpTopic, QWidget *owner)
{
    auto dialog = createDialog(title, text, helpTopic, owner);
    QStyle *style = dialog->style();
    QWidget *focus = nullptr;
    switch (kind) {
    case dkWarning:
        dialog->setIcon(style->standardIcon(QStyle::SP_MessageBoxWarning));
        // Warnings focus No, so a hasty Enter declines.
        focus = dialog->btnNCan;
        break;
    case dkError:
        dialog->setIcon(style->standardIcon(QStyle::SP_MessageBoxCritical));
        // Errors and information keep only one closing button, whose result is always No (7).
        dialog->lNext->hide();
        dialog->btnYOK->hide();
        dialog->btnNCan->setText(QStringLiteral("Storno"));
        focus = dialog->btnNCan;
        break;
    case dkInformation:
        dialog->setIcon(style->standardIcon(QStyle::SP_MessageBoxInformation));
        dialog->lNext->hide();
        dialog->btnYOK->hide();
        dialog->btnNCan->setText(QStringLiteral("Zavřít"));
        focus = dialog->btnNCan;
        break;
    case dkQuestion:
        dialog->setIcon(style->standardIcon(QStyle::SP_MessageBoxQuestion));
        // Questions focus Yes.
        focus = dialog->btnYOK;
        break;
    // Unknown kinds keep the plain layout: no icon, both buttons, and focus left to Qt.
    default:
        break;
    }
    if (focus)
        focus->setFocus();
    return dialog->exec();
}

int showChoiceDialog(const QString &title, const QString &text, const QString &yesText, const QString &noText,
                     int helpTopic, QWidget *owner)
{
    auto dialog = createDialog(title, text, helpTopic, owner);
    dialog->setIcon(dialog->style()->standardIcon(QStyle::SP_MessageBoxQuestion));
    // The buttons say what each answer does: no "Pokračovat ?" above them.
    dialog->lNext->hide();
    dialog->btnYOK->setText(yesText);
    dialog->btnNCan->setText(noText);
    dialog->btnYOK->setFocus();
    return dialog->exec();
}

int showErrorDialog(const QString &title, const QString &text, const std::exception *error, int helpTopic)
{
    // Text, a separator line and a blank line, then the error's message; with a null error only
    // the separator follows the text.
    QString message = text + QStringLiteral("\r\n") + QStringLiteral("_____________________\r\n\r\n");
    if (error)
        message += errorMessage(*error);
    auto dialog = createDialog(title, message, helpTopic);
    dialog->setIcon(dialog->style()->standardIcon(QStyle::SP_MessageBoxCritical));
    dialog->memo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    dialog->lNext->setText(QStringLiteral("U K O N Č I T ?"));
    // Focus on No makes Enter mean going on rather than quitting.
    dialog->btnNCan->setFocus();
    return dialog->exec();
}
