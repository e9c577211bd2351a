#pragma once

#include <QPlainTextEdit>

// A multi-line note in a fixed-pitch font that takes at most a given number
// of characters: typing or pasting beyond it keeps only what fits.
class TMemoEntry : public QPlainTextEdit
{
    Q_OBJECT
public:
    static constexpr int defaultMaxLength = 8192;

    explicit TMemoEntry(QWidget *parent = nullptr);

    void setMaxLength(int length);
    int maxLength() const { return m_maxLength; }
    // Both scroll bars and no word wrap (true), or wrapped lines (false).
    void setBothScrollBars(bool both);

protected:
    void insertFromMimeData(const QMimeData *source) override;

private:
    void enforceLength();

    int m_maxLength = defaultMaxLength;
    bool m_enforcing = false;
};
