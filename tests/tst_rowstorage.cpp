// The compact row storage of the tables: whole numbers in cells as wide as
// their values need, texts in one buffer, a text column of few distinct texts
// as small numbers a row. Every value must come back as it was put, whatever
// the cells grew to in between.

#include "data/rowstorage.h"

#include <QtTest>

#include <limits>

using RowStorage::Cell;
using RowStorage::Column;
using RowStorage::RepeatedTexts;
using RowStorage::TextBuffer;

namespace {

constexpr qint64 lowest = std::numeric_limits<qint64>::min();
constexpr qint64 highest = std::numeric_limits<qint64>::max();

Cell numberCell(qint64 value)
{
    Cell cell;
    cell.i = value;
    return cell;
}

Cell textCell(TextBuffer &buffer, const QByteArray &text)
{
    Cell cell;
    cell.s.len = quint32(text.size());
    cell.s.pos = buffer.append(text.constData(), std::size_t(text.size()));
    return cell;
}

// A text as a load puts it: one that repeats is kept once, as the shared
// texts of a column need.
Cell loadedText(RepeatedTexts &texts, const QByteArray &text)
{
    Cell cell;
    cell.s.len = quint32(text.size());
    cell.s.pos = texts.append(text.constData(), std::size_t(text.size()));
    return cell;
}

QByteArray textOf(const TextBuffer &buffer, const Cell &cell)
{
    if (cell.s.len == 0)
        return QByteArray(""); // an empty text, never a NULL
    return QByteArray(buffer.data() + cell.s.pos, qsizetype(cell.s.len));
}

// The values of an integer column, a NULL as an empty QVariant.
QList<QVariant> integersOf(const Column &column)
{
    QList<QVariant> values;
    for (std::size_t row = 0; row < column.size(); ++row)
        values << (column.isNull(row) ? QVariant() : QVariant(column.integer(row)));
    return values;
}

// Texts as the test compares them: a NULL as "(NULL)", so that it never
// passes for an empty text.
QStringList shown(const QList<QByteArray> &texts)
{
    QStringList shownTexts;
    for (const QByteArray &text : texts)
        shownTexts << (text.isNull() ? QStringLiteral("(NULL)") : QString::fromUtf8(text));
    return shownTexts;
}

// The texts of a text column, a NULL as a null QByteArray.
QStringList textsOf(const Column &column, const TextBuffer &buffer)
{
    QList<QByteArray> texts;
    for (std::size_t row = 0; row < column.size(); ++row)
        texts << (column.isNull(row) ? QByteArray() : textOf(buffer, column.cell(row)));
    return shown(texts);
}

} // namespace

class TestRowStorage : public QObject
{
    Q_OBJECT

private slots:
    void integersKeepTheirValues_data();
    void integersKeepTheirValues();
    void rowsInsertedAndErased();
    void sharedTextsReadAsBefore_data();
    void sharedTextsReadAsBefore();
    void textsWrittenAfterSharing();
    void repeatedTextsKeptOnce();
    void textBufferGrowsAndShrinks();
};

// Each value in the narrowest cell first, then values that need wider cells:
// the earlier values must survive every widening, put row by row (a load) or
// set into rows that exist (an edit).
void TestRowStorage::integersKeepTheirValues_data()
{
    QTest::addColumn<QList<QVariant>>("values");

    QTest::newRow("one byte") << QList<QVariant>{0, 127, -128, 1};
    QTest::newRow("two bytes") << QList<QVariant>{-1, 128, 5, -32768, 32767};
    QTest::newRow("four bytes") << QList<QVariant>{7, -129, 32768, -2147483648LL, 2147483647LL, -3};
    QTest::newRow("eight bytes") << QList<QVariant>{-5, 300, 2147483648LL, lowest, highest, 1};
    QTest::newRow("one step to eight") << QList<QVariant>{100, -100, qint64(1) << 40, 0};
    QTest::newRow("null first") << QList<QVariant>{QVariant(), 1, 70000, QVariant()};
    QTest::newRow("null in the middle") << QList<QVariant>{-2, 40000, QVariant(), highest, 0};
    QTest::newRow("nulls only") << QList<QVariant>{QVariant(), QVariant()};
    // A Julian day of today takes four bytes; 0 is a value, not a NULL.
    QTest::newRow("days and zero") << QList<QVariant>{2460000, 0, QVariant(), 2461000};
}

void TestRowStorage::integersKeepTheirValues()
{
    QFETCH(QList<QVariant>, values);

    Column appended;
    appended.reset(true, 2);
    for (const QVariant &value : values)
        appended.append(numberCell(value.isNull() ? 99 : value.toLongLong()), value.isNull());
    QCOMPARE(integersOf(appended), values);

    // Set last row first, so that the widest value comes into narrow cells
    // that already hold other rows.
    Column set;
    set.reset(true, 0);
    for (qsizetype i = 0; i < values.size(); ++i)
        set.insertZero(std::size_t(i));
    for (qsizetype i = values.size() - 1; i >= 0; --i)
        set.set(std::size_t(i), numberCell(values[i].isNull() ? 99 : values[i].toLongLong()), values[i].isNull());
    QCOMPARE(integersOf(set), values);

    set.shrink();
    QCOMPARE(integersOf(set), values);
}

// Rows come and go in the middle (a record given a number between others);
// their values and NULL flags move with them, and the column stays sorted
// for the search by value.
void TestRowStorage::rowsInsertedAndErased()
{
    Column column;
    column.reset(true, 0);
    for (const qint64 value : {10, 20, 30, 40})
        column.append(numberCell(value), false);
    column.insertZero(2);
    column.set(2, numberCell(25), false);
    column.insertZero(0);
    column.set(0, {}, true);
    QCOMPARE(integersOf(column), (QList<QVariant>{QVariant(), 10, 20, 25, 30, 40}));

    column.insertZero(6);
    column.set(6, numberCell(100000), false); // widens past the NULL flags
    column.erase(0);
    column.erase(1);
    QCOMPARE(integersOf(column), (QList<QVariant>{10, 25, 30, 40, 100000}));

    QCOMPARE(column.lowerBound(10), std::size_t(0));
    QCOMPARE(column.lowerBound(26), std::size_t(2));
    QCOMPARE(column.lowerBound(40), std::size_t(3));
    QCOMPARE(column.lowerBound(100001), std::size_t(5));
}

// Texts put the way a load puts them, then shared where few texts repeat on
// many rows: every row reads the same text, NULL and empty ones included.
void TestRowStorage::sharedTextsReadAsBefore_data()
{
    QTest::addColumn<QList<QByteArray>>("texts");

    QList<QByteArray> few, distinct, manyOfFew;
    for (int row = 0; row < 40; ++row) {
        few << (row % 7 == 3   ? QByteArray()
                : row % 5 == 0 ? QByteArray("")
                               : QByteArray(row % 2 ? "Tankování" : "STK"));
        distinct << "Jízdy " + QByteArray::number(row);
    }
    // More distinct texts than a one-byte number tells apart.
    for (int row = 0; row < 2000; ++row)
        manyOfFew << "Servis " + QByteArray::number(row % 300);
    QTest::newRow("few texts, NULLs and empty") << few;
    QTest::newRow("every text distinct") << distinct;
    QTest::newRow("three hundred texts") << manyOfFew;
    QTest::newRow("one row") << QList<QByteArray>{"Olej"};
}

void TestRowStorage::sharedTextsReadAsBefore()
{
    QFETCH(QList<QByteArray>, texts);

    TextBuffer buffer;
    RepeatedTexts loaded(buffer);
    Column column;
    column.reset(false, 0);
    for (const QByteArray &text : texts)
        column.append(text.isNull() ? Cell{} : loadedText(loaded, text), text.isNull());
    column.shareTexts();
    column.shrink();
    QCOMPARE(textsOf(column, buffer), shown(texts));
}

// A column that shares its texts takes texts written after the load: each
// gets a number of its own, and the numbers outgrow their one-byte cells
// while the rows written before keep theirs.
void TestRowStorage::textsWrittenAfterSharing()
{
    TextBuffer buffer;
    RepeatedTexts loaded(buffer);
    Column column;
    column.reset(false, 0);
    QList<QByteArray> expected;
    for (int row = 0; row < 400; ++row) {
        expected << QByteArray(row % 3 ? "Výměna oleje" : "Mytí");
        column.append(loadedText(loaded, expected.back()), false);
    }
    column.shareTexts();
    for (int row = 0; row < 400; row += 2) {
        expected[row] = "Oprava " + QByteArray::number(row);
        column.set(std::size_t(row), textCell(buffer, expected[row]), false);
    }
    column.set(1, {}, true);
    expected[1] = QByteArray();
    column.set(3, textCell(buffer, ""), false);
    expected[3] = "";
    QCOMPARE(textsOf(column, buffer), shown(expected));

    column.insertZero(0);
    expected.prepend("");
    QCOMPARE(textsOf(column, buffer), shown(expected));
}

// A short text that recurs is put in the buffer once; a long one, or
// another text, gets bytes of its own.
void TestRowStorage::repeatedTextsKeptOnce()
{
    TextBuffer buffer;
    RepeatedTexts texts(buffer);
    const QByteArray refuel("Tankování"), wash("Mytí"), longText(300, 'x');
    const quint32 first = texts.append(refuel.constData(), std::size_t(refuel.size()));
    const quint32 other = texts.append(wash.constData(), std::size_t(wash.size()));
    QCOMPARE(texts.append(refuel.constData(), std::size_t(refuel.size())), first);
    QVERIFY(other != first);
    // The first bytes of a longer text are no copy of a shorter one.
    const quint32 prefix = texts.append(refuel.constData(), 4);
    QVERIFY(prefix != first);
    const quint32 longFirst = texts.append(longText.constData(), std::size_t(longText.size()));
    const quint32 longAgain = texts.append(longText.constData(), std::size_t(longText.size()));
    QVERIFY(longAgain != longFirst);
    QCOMPARE(QByteArray(buffer.data() + first, refuel.size()), refuel);
    QCOMPARE(QByteArray(buffer.data() + prefix, 4), refuel.left(4));
    QCOMPARE(QByteArray(buffer.data() + longAgain, longText.size()), longText);
    QCOMPARE(buffer.size(), std::size_t(refuel.size() + wash.size() + 4 + 2 * longText.size()));
}

// The buffer grows in place far past its first block and gives back what it
// does not need, keeping its bytes; a moved buffer takes them along.
void TestRowStorage::textBufferGrowsAndShrinks()
{
    TextBuffer buffer;
    QByteArray expected;
    for (int i = 0; i < 5000; ++i) {
        const QByteArray text = "Záznam " + QByteArray::number(i) + ';';
        QCOMPARE(buffer.append(text.constData(), std::size_t(text.size())), quint32(expected.size()));
        expected += text;
    }
    buffer.shrink();
    QCOMPARE(QByteArray(buffer.data(), qsizetype(buffer.size())), expected);
    TextBuffer moved(std::move(buffer));
    QCOMPARE(QByteArray(moved.data(), qsizetype(moved.size())), expected);
    moved.append("!", 1);
    QCOMPARE(moved.data()[expected.size()], '!');
    moved.clear();
    QCOMPARE(moved.size(), std::size_t(0));
}

QTEST_APPLESS_MAIN(TestRowStorage)
#include "tst_rowstorage.moc"
