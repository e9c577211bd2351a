#include "exchange/csv.h"

#include "data/filecopy.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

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

// The separator of the first record: the one of ';' and ',' that occurs
// more often outside quotes (';' when neither or both equally).
QChar detectSeparator(const QString &text)
{
    int semicolons = 0;
    int commas = 0;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && (c == QLatin1Char('\n') || c == QLatin1Char('\r')))
            break;
        else if (!quoted && c == QLatin1Char(';'))
            ++semicolons;
        else if (!quoted && c == QLatin1Char(','))
            ++commas;
    }
    return commas > semicolons ? QLatin1Char(',') : QLatin1Char(';');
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
    // A plain negative number ("-12,5") is a number to a spreadsheet, not
    // a formula; anything more (blanks, signs, letters) is guarded.
    static const QRegularExpression negativeNumber(QStringLiteral("^-[0-9]+(,[0-9]+)?$"));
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

ReadResult decode(const QByteArray &bytes)
{
    if (bytes.size() > fileSizeLimit)
        return failed(QStringLiteral("Soubor je větší než ") + QString::number(fileSizeLimit / (1024 * 1024))
                      + QStringLiteral(" MB."));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return failed(QStringLiteral("Soubor je v kódování UTF-16; uložte jej jako CSV v UTF-8 nebo Windows-1250."));
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        return failed(QStringLiteral("Soubor obsahuje binární data, nejde o textový soubor CSV")
                      + lineText(int(bytes.left(nul).count('\n')) + 1) + QLatin1Char('.'));

    ReadResult result;
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8.decode(bytes.mid(3));
        result.encoding = QStringLiteral("UTF-8");
        if (utf8.hasError())
            return failed(QStringLiteral("Soubor má značku UTF-8, ale obsahuje neplatné znaky."));
    } else {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8.decode(bytes);
        result.encoding = QStringLiteral("UTF-8");
        if (utf8.hasError()) {
            QStringDecoder cp1250("windows-1250", QStringDecoder::Flag::Stateless);
            if (!cp1250.isValid())
                return failed(QStringLiteral("Soubor není v UTF-8 a kódování Windows-1250 není k dispozici."));
            text = cp1250.decode(bytes);
            result.encoding = QStringLiteral("Windows-1250");
        }
    }

    // Control characters other than tabs and line breaks do not occur in
    // a spreadsheet's text.
    int line = 1;
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            ++line;
        else if (c.unicode() < 32 && c != QLatin1Char('\t') && c != QLatin1Char('\r'))
            return failed(QStringLiteral("Soubor obsahuje binární data, nejde o textový soubor CSV") + lineText(line)
                          + QLatin1Char('.'));
    }

    const QChar separator = detectSeparator(text);
    result.separator = separator;

    QList<QStringList> records;
    QList<int> recordLines;
    QStringList row;
    QString field;
    line = 1;
    int rowLine = 1;
    int quoteLine = 0;
    enum { FieldStart, Unquoted, Quoted, QuoteInQuoted } state = FieldStart;
    const qsizetype n = text.size();

    qint64 cells = 0;
    bool tooManyCells = false;
    auto endField = [&]() -> bool {
        if (row.size() >= columnLimit)
            return false;
        if (++cells > cellLimit) {
            tooManyCells = true;
            return false;
        }
        row << field;
        field.clear();
        return true;
    };
    auto endRow = [&]() {
        const bool empty = row.size() == 1 && row.front().isEmpty();
        if (!empty) {
            records << row;
            recordLines << rowLine;
        }
        row.clear();
    };
    const QString tooManyColumns = QStringLiteral("Řádek má více než ") + QString::number(columnLimit)
                                   + QStringLiteral(" sloupců");
    const QString manyCells = QStringLiteral("Soubor má více než ") + QString::number(cellLimit)
                              + QStringLiteral(" buněk");
    auto limitFailure = [&] {
        return failed((tooManyCells ? manyCells : tooManyColumns) + lineText(rowLine) + QLatin1Char('.'));
    };
    const QString tooLong = QStringLiteral("Pole je delší než ") + QString::number(fieldSizeLimit)
                            + QStringLiteral(" znaků");

    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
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
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            ++line;
            if (!endField())
                return limitFailure();
            endRow();
            rowLine = line;
            state = FieldStart;
        } else if (state == QuoteInQuoted) {
            return failed(QStringLiteral("Za uzavírací uvozovkou následuje další text") + lineText(line)
                          + QStringLiteral("; uvozovky v souboru nejsou v pořádku."));
        } else {
            // A quote inside an unquoted field is kept as it is.
            field += c;
            state = Unquoted;
        }
        if (field.size() > fieldSizeLimit)
            return failed(tooLong + lineText(rowLine) + QLatin1Char('.'));
    }
    if (state == Quoted)
        return failed(QStringLiteral("Uvozovky otevřené na řádku ") + QString::number(quoteLine)
                      + QStringLiteral(" nejsou do konce souboru uzavřeny."));
    if (state != FieldStart || !row.isEmpty()) {
        if (!endField())
            return limitFailure();
        endRow();
    }
    if (records.isEmpty())
        return failed(QStringLiteral("Soubor je prázdný."));

    for (QStringList &record : records)
        for (QString &cell : record)
            cell = unguardedCell(cell);
    result.sheet.header = records.takeFirst();
    for (QString &title : result.sheet.header)
        title = title.trimmed();
    recordLines.removeFirst();
    result.sheet.rows = std::move(records);
    result.lineOfRow = std::move(recordLines);
    result.ok = true;
    return result;
}

ReadResult readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(QStringLiteral("Soubor nelze otevřít: ") + file.errorString());
    if (file.size() > fileSizeLimit)
        return failed(QStringLiteral("Soubor je větší než ") + QString::number(fileSizeLimit / (1024 * 1024))
                      + QStringLiteral(" MB."));
    const QByteArray bytes = file.read(fileSizeLimit + 1);
    if (file.error() != QFileDevice::NoError)
        return failed(QStringLiteral("Soubor nelze přečíst: ") + file.errorString());
    return decode(bytes);
}

} // namespace Csv
