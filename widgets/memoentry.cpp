/*
 * Caps a plain-text note in two places: insertFromMimeData trims pasted text before it goes in,
 * and enforceLength, run on every text change, removes what typing put beyond the cap.
 * setPlainText records the stored length first, so the signal it triggers already finds that
 * length allowed. A cap of zero or less turns both checks off.
 */
#include "widgets/memoentry.h"

#include <QMimeData>
#include <QTextCursor>

TMemoEntry::TMemoEntry(QWidget *parent) : QPlainTextEdit(parent)
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    setFont(font);
    setTabChangesFocus(true);
    setBothScrollBars(true);
    connect(this, &QPlainTextEdit::textChanged, this, &TMemoEntry::enforceLength);
}

void TMemoEntry::setMaxLength(int length)
{
    m_maxLength = length;
    enforceLength();
}

void TMemoEntry::setPlainText(const QString &text)
{
    m_storedLength = text.size();
    QPlainTextEdit::setPlainText(text);
}

void TMemoEntry::setBothScrollBars(bool both)
{
    setLineWrapMode(both ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(both ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(both ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
}

void TMemoEntry::insertFromMimeData(const QMimeData *source)
{
    if (!source || !source->hasText() || m_maxLength <= 0) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    // Only as much of the pasted text as fits in beside what stays.
    const QTextCursor cursor = textCursor();
    const qsizetype staying = toPlainText().size() - (cursor.selectionEnd() - cursor.selectionStart());
    // For example, with a cap of 10 and a text of 8 characters with 3 selected, 5 characters stay,
    // so 5 pasted characters fit.
    const qsizetype room = qMax<qsizetype>(0, allowedLength() - staying);
    textCursor().insertText(source->text().left(room));
}

void TMemoEntry::enforceLength()
{
    if (m_enforcing || m_maxLength <= 0)
        return;
    const QString text = toPlainText();
    const qsizetype excess = text.size() - allowedLength();
    if (excess <= 0)
        return;
    // Takes back what was just typed beyond the limit, before the cursor.
    m_enforcing = true;
    QTextCursor cursor = textCursor();
    const int end = cursor.position();
    const int start = qMax(0, end - int(excess));
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    // For example, with a cap of 10, one letter typed at position 4 into 10 characters gives an
    // excess of 1, and the one character before the cursor is removed.
    if (cursor.selectedText().size() == excess) {
        cursor.removeSelectedText();
    } else {
        // The new text is not just before the cursor: cut the end instead.
        cursor.movePosition(QTextCursor::End);
        // Selects from the end back to the allowed length, so only the tail is removed.
        cursor.setPosition(int(allowedLength()), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    m_enforcing = false;
}
