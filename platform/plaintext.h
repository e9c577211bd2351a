#pragma once

#include <QString>

class QApplication;

// Names, notes and file names come from the user (or from an imported file)
// and may hold anything, "<img src=...>" included. Qt takes a text that looks
// like markup for rich text in labels and tool tips, so such texts are shown
// through these helpers, never as markup.

// The rich-text form that shows a plain text exactly as it stands, blanks and
// line breaks included.
QString plainTextAsRichText(const QString &plain);

// Tool tips of widgets are shown as plain text, whatever they hold: a widget's
// tool tip that Qt would take for markup is shown escaped instead. Installed
// once on the application.
void installPlainToolTips(QApplication *app);
