/*
 * Gives controls accessible names. setAccessibleNameOf names the control and each widget along its
 * focus-proxy chain, while the label helpers take the name from a label's text and make that label
 * the control's buddy.
 */
#include "platform/accessibility.h"

#include <QLabel>
#include <QWidget>

void setAccessibleNameOf(QWidget *control, const QString &name)
{
    for (QWidget *w = control; w; w = w->focusProxy())
        w->setAccessibleName(name);
}

namespace {

QString nameInLabel(QString text)
{
    // For example, "&Datum: " becomes "Datum".
    text.remove(QLatin1Char('&'));
    text = text.trimmed();
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.trimmed();
}

} // namespace

void nameByLabel(QLabel *label, QWidget *control)
{
    label->setBuddy(control);
    setAccessibleNameOf(control, nameInLabel(label->text()));
}

QLabel *fieldLabel(const QString &text, QWidget *control, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    nameByLabel(label, control);
    return label;
}
