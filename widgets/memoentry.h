#pragma once

#include <QPlainTextEdit>

// A multi-line note in a fixed-pitch font that takes at most a given number
// of characters: typing or pasting beyond it keeps only what fits. A stored
// note that is longer already is shown and kept whole; it only cannot grow.
class TMemoEntry : public QPlainTextEdit
{
    Q_OBJECT
public:
    static constexpr int defaultMaxLength = 8192;

    explicit TMemoEntry(QWidget *parent = nullptr);

    void setMaxLength(int length);
    int maxLength() const { return m_maxLength; }
    // Shows a stored note whole, whatever its length.
    void setPlainText(const QString &text);
    // Both scroll bars and no word wrap (true), or wrapped lines (false).
    void setBothScrollBars(bool both);

protected:
    void insertFromMimeData(const QMimeData *source) override;

private:
    void enforceLength();
    // The length typing may reach: the limit, or the longer stored note.
    qsizetype allowedLength() const { return qMax<qsizetype>(m_maxLength, m_storedLength); }

    int m_maxLength = defaultMaxLength;
    bool m_enforcing = false;
    qsizetype m_storedLength = 0;
};
