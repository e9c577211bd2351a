#pragma once

#include <QString>

class QLabel;
class QWidget;

// What a screen reader says for a control. A compound entry (a date or number
// with its pop-up button) passes its name on to the line that takes the focus,
// which is what the screen reader reads.
void setAccessibleNameOf(QWidget *control, const QString &name);

// A label beside the control it names: the label's text (without the colon)
// becomes the control's accessible name, and the label its buddy.
QLabel *fieldLabel(const QString &text, QWidget *control, QWidget *parent);
void nameByLabel(QLabel *label, QWidget *control);
