#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// Spreadsheet files: what the program writes (UTF-8 with a byte-order mark,
// semicolons, quotes and line breaks escaped the usual way, one CRLF per
// row) and what it reads back (semicolons or commas, UTF-8 or
// Windows-1250), with limits that keep a damaged or hostile file from
// passing as data.
namespace Csv {

// A sheet: titles and rows of texts, as a grid shows them.
struct Sheet
{
    QStringList header;
    QList<QStringList> rows;
};

// A cell as written: a text that a spreadsheet would run as a formula
// (starting with '=', '+', '-', '@', a tab or a line break) gets an
// apostrophe in front so that it stays text; a text that starts with an
// apostrophe gets another one, so that reading it back gives the text as it
// was. Plain negative numbers ("-12,5", "-1 234,5") are left alone.
QString guardedCell(const QString &text);
// The reverse of guardedCell, applied to every cell read.
QString unguardedCell(const QString &text);

// The bytes of a sheet as the program writes it.
QByteArray encode(const Sheet &sheet);

// Writes the sheet to a temporary file beside `path` and renames it over
// `path`; on failure the target is as it was and `reason` says why.
bool writeFile(const QString &path, const Sheet &sheet, QString *reason = nullptr);

// Limits of what is read.
constexpr qint64 fileSizeLimit = qint64(64) * 1024 * 1024;
constexpr int fieldSizeLimit = 65536;
constexpr int columnLimit = 256;
// Cells of the whole file: a file of nothing but separators must not take
// gigabytes of memory.
constexpr qint64 cellLimit = 4000000;

struct ReadResult
{
    bool ok = false;
    QString error; // why the file cannot be read (Czech, for the user)
    QString encoding; // "UTF-8" or "Windows-1250"
    QChar separator; // ';' or ','
    Sheet sheet; // first row as header, the rest as rows
    QList<int> lineOfRow; // line (from 1) on which each row starts
};

// Reads a sheet one row at a time, from bytes or from a file read in blocks,
// so that a large file is never held whole, neither as bytes nor as text.
// The whole input is first looked through once (size, encoding, binary data,
// separator) without keeping it; then rows are decoded as they are asked for.
// Empty rows are skipped.
class Reader
{
public:
    static constexpr qsizetype defaultBlockSize = 64 * 1024;

    explicit Reader(const QByteArray &bytes, qsizetype blockSize = defaultBlockSize);
    static Reader fromFile(const QString &path, qsizetype blockSize = defaultBlockSize);
    Reader(Reader &&) noexcept;
    Reader &operator=(Reader &&) noexcept;
    ~Reader();

    // The input cannot be read (any further); error() says why (Czech, for
    // the user). A reader that failed gives no more rows.
    bool failed() const;
    QString error() const;
    QString encoding() const; // "UTF-8" or "Windows-1250"
    QChar separator() const; // ';' or ','
    // The first row, its titles trimmed.
    QStringList header() const;
    // How many lines of the input hold any text, from the first look: no
    // fewer than its rows but for rows ended by a lone CR, and a measure of
    // what the rows will take.
    qint64 linesWithText() const;

    // The next row and the line (from 1) on which it starts; false at the
    // end of the input or when it cannot be read further (see failed()).
    bool next(QStringList &cells, int &line);

private:
    Reader();
    struct Private;
    std::unique_ptr<Private> d;
};

// Reads a file's bytes whole (through Reader). Empty rows are skipped.
ReadResult decode(const QByteArray &bytes);
ReadResult readFile(const QString &path);

} // namespace Csv
