#include "exchange/csv.h"

#include "data/filecopy.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <optional>

namespace Csv {

namespace {

bool startsFormula(QChar c)
{
    return c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('@')
           || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

bool needsQuotes(const QString &text, QChar separator)
{
    for (const QChar c : text)
        if (c == separator || c == QLatin1Char('"') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            return true;
    // Blanks at the ends would be lost by a spreadsheet.
    return !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
}

// Control characters other than tabs and line breaks (a NUL in a stored
// note, say) are no text of a spreadsheet; a file with them would not read.
QString withoutControlCharacters(const QString &cell)
{
    QString text = cell;
    text.removeIf([](QChar c) {
        return c.unicode() < 32 && c != QLatin1Char('\t') && c != QLatin1Char('\r') && c != QLatin1Char('\n');
    });
    return text;
}

void appendCell(QString &out, const QString &cell, QChar separator)
{
    const QString text = guardedCell(withoutControlCharacters(cell));
    if (!needsQuotes(text, separator)) {
        out += text;
        return;
    }
    out += QLatin1Char('"');
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            out += QLatin1Char('"');
        out += c;
    }
    out += QLatin1Char('"');
}

void appendRow(QString &out, const QStringList &cells, QChar separator)
{
    for (int i = 0; i < cells.size(); ++i) {
        if (i > 0)
            out += separator;
        appendCell(out, cells[i], separator);
    }
    out += QLatin1String("\r\n");
}

ReadResult failed(const QString &error)
{
    ReadResult result;
    result.error = error;
    return result;
}

QString lineText(int line)
{
    return QStringLiteral(" (řádek ") + QString::number(line) + QLatin1Char(')');
}

} // namespace

QString guardedCell(const QString &text)
{
    if (text.isEmpty())
        return text;
    const QChar first = text.front();
    if (first == QLatin1Char('\''))
        return QLatin1Char('\'') + text;
    if (!startsFormula(first))
        return text;
    // A plain negative number ("-12,5", or grouped in thousands as the
    // grids show it: "-1 736 780,8") is a number to a spreadsheet, not a
    // formula; anything more (other blanks, signs, letters) is guarded.
    static const QRegularExpression negativeNumber(QStringLiteral("^-([0-9]+|[0-9]{1,3}( [0-9]{3})+)(,[0-9]+)?$"));
    if (first == QLatin1Char('-') && negativeNumber.match(text).hasMatch())
        return text;
    return QLatin1Char('\'') + text;
}

QString unguardedCell(const QString &text)
{
    if (text.size() >= 2 && text.front() == QLatin1Char('\'')
        && (text.at(1) == QLatin1Char('\'') || startsFormula(text.at(1))))
        return text.mid(1);
    return text;
}

QByteArray encode(const Sheet &sheet)
{
    const QChar separator = QLatin1Char(';');
    QString text;
    appendRow(text, sheet.header, separator);
    for (const QStringList &row : sheet.rows)
        appendRow(text, row, separator);
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

bool writeFile(const QString &path, const Sheet &sheet, QString *reason)
{
    return FileCopy::writeReplacing(path, encode(sheet), reason);
}

struct Reader::Private
{
    // The source: bytes, or a file read in blocks.
    QByteArray bytes;
    std::unique_ptr<QFile> file;
    qsizetype blockSize = defaultBlockSize;
    qint64 offset = 0; // the source's next byte
    qint64 size = 0; // the source's bytes as the first look found them
    qint64 start = 0; // the text's first byte (after a byte-order mark)

    QString error;
    QString encoding;
    QChar separator = QLatin1Char(';');
    QStringList header;
    qint64 linesWithText = 0;

    std::optional<QStringDecoder> decoder;
    QByteArray carry; // bytes read and not yet decoded
    bool sourceEnd = false; // the source has given its last byte
    QString text; // the decoded text being parsed
    qsizetype at = 0; // the next character of `text`

    enum State { FieldStart, Unquoted, Quoted, QuoteInQuoted } state = FieldStart;
    int line = 1;
    int rowLine = 1;
    int quoteLine = 0;
    bool afterCarriageReturn = false; // a CR ended the last row: a LF next belongs to it
    qint64 cellsRead = 0;
    bool tooManyCells = false;
    QStringList row;
    QString field;
    bool finished = false;

    bool fail(const QString &message)
    {
        error = message;
        finished = true;
        header.clear();
        row.clear();
        field.clear();
        text.clear();
        carry.clear();
        return false;
    }
    bool read(QByteArray &into, qint64 max);
    void open();
    bool look();
    bool decodeMore();
    bool endField();
    bool takeRow(QStringList &cells, int &rowLine);
    bool nextRow(QStringList &cells, int &rowLine);
};

namespace {

QString tooLargeText()
{
    return QStringLiteral("Soubor je větší než ") + QString::number(fileSizeLimit / (1024 * 1024))
           + QStringLiteral(" MB.");
}

QString binaryText(int line)
{
    return QStringLiteral("Soubor obsahuje binární data, nejde o textový soubor CSV") + lineText(line)
           + QLatin1Char('.');
}

QString changedText()
{
    return QStringLiteral("Soubor se během čtení změnil; načtěte jej znovu.");
}

} // namespace

// Appends up to `max` bytes of the source to `into`; nothing at its end.
bool Reader::Private::read(QByteArray &into, qint64 max)
{
    if (!file) {
        const qint64 n = qBound<qint64>(0, max, bytes.size() - offset);
        into.append(bytes.constData() + offset, qsizetype(n));
        offset += n;
        return true;
    }
    const qsizetype had = into.size();
    into.resize(had + qsizetype(max));
    const qint64 n = file->read(into.data() + had, max);
    if (n < 0) {
        into.resize(had);
        return fail(QStringLiteral("Soubor nelze přečíst: ") + file->errorString());
    }
    into.resize(had + qsizetype(n));
    offset += n;
    return true;
}

// The first look through the whole source, keeping nothing of it: its size,
// marks, binary data, encoding and the separator of the first record.
bool Reader::Private::look()
{
    if ((file ? file->size() : bytes.size()) > fileSizeLimit)
        return fail(tooLargeText());

    QByteArray head; // the first bytes, for the marks
    while (head.size() < 3) {
        const qsizetype had = head.size();
        if (!read(head, 3 - had))
            return false;
        if (head.size() == had)
            break;
    }
    const bool bom = head.startsWith("\xEF\xBB\xBF");

    int lines = 1;
    int nulLine = 0;
    int controlLine = 0;
    int semicolons = 0;
    int commas = 0;
    bool quoted = false;
    bool firstRecordRead = false;
    bool lineHasText = false;
    auto scan = [&](const QByteArray &block) {
        for (const char ch : block) {
            const uchar c = uchar(ch);
            if (c != '\n' && c != '\r')
                lineHasText = true;
            if (c == '\n') {
                ++lines;
                linesWithText += lineHasText ? 1 : 0;
                lineHasText = false;
            } else if (c == 0 && nulLine == 0)
                nulLine = lines;
            else if (c < 32 && c != '\t' && c != '\r' && controlLine == 0)
                controlLine = lines;
            // The separator of the first record: the one of ';' and ','
            // that occurs more often outside quotes (';' when neither or
            // both equally). The marks of the text are all single bytes
            // alike in both encodings.
            if (firstRecordRead)
                continue;
            if (c == '"')
                quoted = !quoted;
            else if (!quoted && (c == '\n' || c == '\r'))
                firstRecordRead = true;
            else if (!quoted && c == ';')
                ++semicolons;
            else if (!quoted && c == ',')
                ++commas;
        }
    };

    // Whether the text is UTF-8, checked in pieces that end before a byte
    // below 128, which no character's bytes continue through.
    bool valid = true;
    QStringDecoder check(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString scratch;
    QByteArray pending = bom ? head.mid(3) : head;
    auto validate = [&](bool last) {
        qsizetype cut = pending.size();
        if (!last)
            while (cut > 0 && uchar(pending.at(cut - 1)) >= 0x80)
                --cut;
        if (cut == 0)
            return;
        if (valid) {
            check.resetState();
            scratch.resize(cut);
            check.appendToBuffer(scratch.data(), QByteArrayView(pending.constData(), cut));
            valid = !check.hasError();
        }
        pending.remove(0, cut);
    };

    scan(head);
    qint64 total = head.size();
    QByteArray block;
    for (;;) {
        block.clear();
        if (!read(block, blockSize))
            return false;
        if (block.isEmpty())
            break;
        total += block.size();
        if (total > fileSizeLimit)
            return fail(tooLargeText());
        scan(block);
        pending.append(block);
        validate(false);
    }
    validate(true);
    size = total;
    linesWithText += lineHasText ? 1 : 0;

    if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF"))
        return fail(QStringLiteral("Soubor je v kódování UTF-16; uložte jej jako CSV v UTF-8 nebo Windows-1250."));
    if (nulLine > 0)
        return fail(binaryText(nulLine));
    if (bom && !valid)
        return fail(QStringLiteral("Soubor má značku UTF-8, ale obsahuje neplatné znaky."));
    if (valid) {
        decoder.emplace(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        encoding = QStringLiteral("UTF-8");
    } else {
        decoder.emplace("windows-1250", QStringDecoder::Flag::Stateless);
        if (!decoder->isValid())
            return fail(QStringLiteral("Soubor není v UTF-8 a kódování Windows-1250 není k dispozici."));
        encoding = QStringLiteral("Windows-1250");
    }
    // Control characters other than tabs and line breaks do not occur in
    // a spreadsheet's text.
    if (controlLine > 0)
        return fail(binaryText(controlLine));
    separator = commas > semicolons ? QLatin1Char(',') : QLatin1Char(';');
    start = bom ? 3 : 0;
    return true;
}

void Reader::Private::open()
{
    if (!look())
        return;
    offset = start;
    if (file && !file->seek(start)) {
        fail(QStringLiteral("Soubor nelze přečíst: ") + file->errorString());
        return;
    }
    int headerLine = 0;
    if (!nextRow(header, headerLine)) {
        if (error.isEmpty())
            fail(QStringLiteral("Soubor je prázdný."));
        return;
    }
    for (QString &title : header)
        title = title.trimmed();
}

// Decodes the next piece of the source into `text`; false at its end or
// when it cannot be read.
bool Reader::Private::decodeMore()
{
    text.clear();
    at = 0;
    while (text.isEmpty()) {
        if (!sourceEnd) {
            const qsizetype had = carry.size();
            if (!read(carry, blockSize))
                return false;
            sourceEnd = carry.size() == had;
            if (offset > size || (sourceEnd && offset != size))
                return fail(changedText());
        }
        if (sourceEnd && carry.isEmpty())
            return false;
        // A piece ends before a byte below 128: in UTF-8 the pieces after
        // the first begin with a whole character, and in either encoding
        // never with what a decoder might take for a byte-order mark.
        qsizetype cut = carry.size();
        if (!sourceEnd) {
            while (cut > 1 && uchar(carry.at(cut - 1)) >= 0x80)
                --cut;
            --cut;
            if (cut <= 0)
                continue;
        }
        decoder->resetState();
        text.resize(cut);
        QChar *end = decoder->appendToBuffer(text.data(), QByteArrayView(carry.constData(), cut));
        text.truncate(end - text.constData());
        if (decoder->hasError())
            return fail(changedText());
        carry.remove(0, cut);
    }
    return true;
}

bool Reader::Private::endField()
{
    if (row.size() >= columnLimit)
        return false;
    if (++cellsRead > cellLimit) {
        tooManyCells = true;
        return false;
    }
    row << field;
    field.clear();
    return true;
}

// Hands over the row just ended unless it is empty.
bool Reader::Private::takeRow(QStringList &cells, int &lineOfRow)
{
    if (row.size() == 1 && row.front().isEmpty()) {
        row.clear();
        return false;
    }
    for (QString &cell : row)
        cell = unguardedCell(cell);
    cells = std::move(row);
    row.clear();
    lineOfRow = rowLine;
    return true;
}

bool Reader::Private::nextRow(QStringList &cells, int &lineOfRow)
{
    auto limitFailure = [this] {
        return fail(
            (tooManyCells
                 ? QStringLiteral("Soubor má více než ") + QString::number(cellLimit) + QStringLiteral(" buněk")
                 : QStringLiteral("Řádek má více než ") + QString::number(columnLimit) + QStringLiteral(" sloupců"))
            + lineText(rowLine) + QLatin1Char('.'));
    };
    auto tooLong = [this] {
        return fail(QStringLiteral("Pole je delší než ") + QString::number(fieldSizeLimit) + QStringLiteral(" znaků")
                    + lineText(rowLine) + QLatin1Char('.'));
    };
    while (!finished) {
        if (at >= text.size()) {
            if (decodeMore())
                continue;
            if (finished)
                return false;
            // The end of the text.
            finished = true;
            if (state == Quoted)
                return fail(QStringLiteral("Uvozovky otevřené na řádku ") + QString::number(quoteLine)
                            + QStringLiteral(" nejsou do konce souboru uzavřeny."));
            if (state != FieldStart || !row.isEmpty()) {
                if (!endField())
                    return limitFailure();
                return takeRow(cells, lineOfRow);
            }
            return false;
        }
        const QChar c = text.at(at++);
        if (afterCarriageReturn) {
            afterCarriageReturn = false;
            if (c == QLatin1Char('\n'))
                continue;
        }
        // What the first look found can only appear here when the file
        // changed since.
        if (c.unicode() < 32 && c != QLatin1Char('\t') && c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            return fail(changedText());
        const bool lineBreak = c == QLatin1Char('\n') || c == QLatin1Char('\r');
        if (state == Quoted) {
            if (c == QLatin1Char('"')) {
                state = QuoteInQuoted;
            } else {
                if (c == QLatin1Char('\n'))
                    ++line;
                field += c;
            }
        } else if (state == QuoteInQuoted && c == QLatin1Char('"')) {
            field += c; // a doubled quote inside quotes
            state = Quoted;
        } else if (state == FieldStart && c == QLatin1Char('"')) {
            state = Quoted;
            quoteLine = line;
        } else if (c == separator) {
            if (!endField())
                return limitFailure();
            state = FieldStart;
        } else if (lineBreak) {
            afterCarriageReturn = c == QLatin1Char('\r');
            ++line;
            if (!endField())
                return limitFailure();
            const bool taken = takeRow(cells, lineOfRow);
            rowLine = line;
            state = FieldStart;
            if (taken)
                return true;
        } else if (state == QuoteInQuoted) {
            return fail(QStringLiteral("Za uzavírací uvozovkou následuje další text") + lineText(line)
                        + QStringLiteral("; uvozovky v souboru nejsou v pořádku."));
        } else {
            // A quote inside an unquoted field is kept as it is.
            field += c;
            state = Unquoted;
        }
        if (field.size() > fieldSizeLimit)
            return tooLong();
    }
    return false;
}

Reader::Reader() : d(std::make_unique<Private>()) { }

Reader::Reader(const QByteArray &bytes, qsizetype blockSize) : Reader()
{
    d->bytes = bytes;
    d->blockSize = qMax<qsizetype>(1, blockSize);
    d->open();
}

Reader Reader::fromFile(const QString &path, qsizetype blockSize)
{
    Reader reader;
    reader.d->blockSize = qMax<qsizetype>(1, blockSize);
    reader.d->file = std::make_unique<QFile>(path);
    if (!reader.d->file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        reader.d->fail(QStringLiteral("Soubor nelze otevřít: ") + reader.d->file->errorString());
    else
        reader.d->open();
    return reader;
}

Reader::Reader(Reader &&) noexcept = default;
Reader &Reader::operator=(Reader &&) noexcept = default;
Reader::~Reader() = default;

bool Reader::failed() const
{
    return !d->error.isEmpty();
}

QString Reader::error() const
{
    return d->error;
}

QString Reader::encoding() const
{
    return d->encoding;
}

QChar Reader::separator() const
{
    return d->separator;
}

QStringList Reader::header() const
{
    return d->header;
}

qint64 Reader::linesWithText() const
{
    return d->linesWithText;
}

bool Reader::next(QStringList &cells, int &line)
{
    return d->nextRow(cells, line);
}

namespace {

ReadResult readAll(Reader &reader)
{
    ReadResult result;
    QStringList cells;
    int line = 0;
    while (reader.next(cells, line)) {
        result.sheet.rows << cells;
        result.lineOfRow << line;
    }
    if (reader.failed())
        return failed(reader.error());
    result.ok = true;
    result.encoding = reader.encoding();
    result.separator = reader.separator();
    result.sheet.header = reader.header();
    return result;
}

} // namespace

ReadResult decode(const QByteArray &bytes)
{
    Reader reader(bytes);
    return readAll(reader);
}

ReadResult readFile(const QString &path)
{
    Reader reader = Reader::fromFile(path);
    return readAll(reader);
}

} // namespace Csv
