// Dates and numbers as the program shows and reads them: Czech forms on any
// machine, and absurd stored values shown without undefined behaviour.

#include "data/formats.h"

#include <QLocale>
#include <QtTest>

#include <cmath>
#include <limits>

// Qt Test runs each private slot once, in declaration order; a slot with a _data partner runs once
// per row that partner adds and reads the row through QFETCH and QTEST. initTestCase runs before
// every other slot and cleanupTestCase after them all.
class TestFormats : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void maskedNumbers_data();
    void maskedNumbers();
    void plainNumbers_data();
    void plainNumbers();
    void typedNumbers_data();
    void typedNumbers();
    void typedDates_data();
    void typedDates();
    void shortDateIgnoresTheMachineLocale();
    void wholeNumbersOfStoredValues_data();
    void wholeNumbersOfStoredValues();
    void storedDates_data();
    void storedDates();
    void storedDateParts_data();
    void storedDateParts();
    void datesWrittenAsQtWritesThem();
    void clockRunsOnFromTheMomentSet();

private:
    // Default-constructed when the test object is built, so it holds the default locale from
    // before initTestCase changed it; cleanupTestCase puts that locale back.
    QLocale m_machine;
};

void TestFormats::initTestCase()
{
    // An English machine: the forms below must not follow it.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestFormats::cleanupTestCase()
{
    QLocale::setDefault(m_machine);
}

// Rows show how a mask reads: '#' is an optional digit, '0' a required one, a blank groups digits,
// and the point marks decimals that are written with a comma. 2.25 with "##0.0" gives "2,3", so an
// exact half rounds away from zero. -0.01 gives "0,0" with no minus once rounded. The whole part
// is never cut to the mask: 1e20 against nine places still shows all 21 digits, grouped every
// three. A non-finite value gives an empty string.
void TestFormats::maskedNumbers_data()
{
    const double inf = std::numeric_limits<double>::infinity();
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("text");
    QTest::newRow("grouped with a decimal comma") << 2233.8 << "### ##0.0"
                                                  << "2 233,8";
    QTest::newRow("millions") << 1234567.0 << "### ### ##0"
                              << "1 234 567";
    QTest::newRow("rounded away from zero") << 2.25 << "##0.0"
                                            << "2,3";
    QTest::newRow("negative") << -1500.04 << "### ##0.0"
                              << "-1 500,0";
    QTest::newRow("a tiny negative is zero") << -0.01 << "##0.0"
                                             << "0,0";
    // The optional "#" decimal drops together with its comma when it would be zero: 12 rather than
    // "12,".
    QTest::newRow("optional decimals dropped") << 12.0 << "### ###.#"
                                               << "12";
    QTest::newRow("1e20 as it is") << 1e20 << "### ### ###"
                                   << "100 000 000 000 000 000 000";
    QTest::newRow("required zeros") << 42.0 << "00000"
                                    << "00042";
    // With no '0' before the point, a whole part of zero shows no digit at all.
    QTest::newRow("no whole part") << 0.5 << "#.##"
                                   << ",5";
    QTest::newRow("negative, no whole part") << -0.25 << "#.##"
                                             << "-,25";
    QTest::newRow("whole part grouped by a blank") << 1234567.06 << "### ### ##0.0"
                                                   << "1 234 567,1";
    QTest::newRow("infinity") << inf << "### ##0.0"
                              << "";
    QTest::newRow("minus infinity") << -inf << "### ##0.0"
                                    << "";
    QTest::newRow("not a number") << std::nan("") << "### ##0.0"
                                  << "";
}

void TestFormats::maskedNumbers()
{
    QFETCH(double, value);
    QFETCH(QString, mask);
    QTEST(Formats::maskedNumber(value, mask), "text");
}

// No grouping and a decimal comma; a value as large as 1e20 switches to exponent form, and a
// non-finite one gives an empty string.
void TestFormats::plainNumbers_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 5000.0 << "5000";
    QTest::newRow("decimal comma") << 12.5 << "12,5";
    QTest::newRow("huge") << 1e20 << "1e+20";
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "";
    QTest::newRow("not a number") << std::nan("") << "";
}

void TestFormats::plainNumbers()
{
    QFETCH(double, value);
    QTEST(Formats::plainNumber(value), "text");
}

// parseNumber takes a comma or a point as the decimal mark, blanks and no-break spaces as
// grouping, and blanks around a sign. A rejected text sets ok to false and returns 0.0; the rows
// pin 0.0 as well, so empty input can never be taken as a typed zero.
void TestFormats::typedNumbers_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::newRow("decimal comma") << "12,5" << true << 12.5;
    QTest::newRow("decimal point") << "12.5" << true << 12.5;
    QTest::newRow("as a grid shows it") << "2 233,8" << true << 2233.8;
    QTest::newRow("no-break grouping") << QString("1\u00a0000") << true << 1000.0;
    QTest::newRow("sign and blanks") << "  -7 " << true << -7.0;
    QTest::newRow("empty is no zero") << "" << false << 0.0;
    QTest::newRow("letters") << "12a" << false << 0.0;
    QTest::newRow("two separators") << "1,2,3" << false << 0.0;
    QTest::newRow("infinity") << "inf" << false << 0.0;
    QTest::newRow("overflow") << "1e999" << false << 0.0;
    QTest::newRow("not a number") << "nan" << false << 0.0;
}

void TestFormats::typedNumbers()
{
    QFETCH(QString, typed);
    // Starting ok at false means a row only passes if parseNumber itself sets the flag.
    bool ok = false;
    const double value = Formats::parseNumber(typed, &ok);
    QTEST(ok, "ok");
    // Compared even when ok is false, so a failed parse must also return exactly 0.0.
    QTEST(value, "value");
}

// parseDate reads day.month.year with one- or two-digit day and month and blanks around the parts.
// Only a four-digit year is accepted here; a day the calendar lacks, the stored ISO form and the
// slash form all give a null QDate.
void TestFormats::typedDates_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("date");
    QTest::newRow("full form") << "02.04.2013" << QDate(2013, 4, 2);
    QTest::newRow("short day and month") << "2.4.2013" << QDate(2013, 4, 2);
    QTest::newRow("blanks around") << " 31. 12. 2026 " << QDate(2026, 12, 31);
    QTest::newRow("leap day") << "29.02.2024" << QDate(2024, 2, 29);
    QTest::newRow("no such day") << "29.02.2026" << QDate();
    QTest::newRow("two-digit year") << "02.04.13" << QDate();
    QTest::newRow("stored form") << "2013-04-02" << QDate();
    QTest::newRow("English form") << "4/2/2013" << QDate();
    QTest::newRow("empty") << "" << QDate();
}

void TestFormats::typedDates()
{
    QFETCH(QString, typed);
    QTEST(Formats::parseDate(typed), "date");
}

// Formats::shortDate gives dd.MM.yyyy even though initTestCase made the default locale English; a
// null date gives an empty string.
void TestFormats::shortDateIgnoresTheMachineLocale()
{
    QCOMPARE(Formats::shortDate(QDate(2013, 4, 2)), QString("02.04.2013"));
    QCOMPARE(Formats::shortDate(QDate()), QString());
}

// wholeNumber(value, fallback) keeps integers exactly, even past 32 bits, rounds 2.5 to 3 and
// converts numeric text. 1e20, which is outside qint64, non-finite reals, letters and a null
// variant all give the fallback, here -1.
void TestFormats::wholeNumbersOfStoredValues_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<qint64>("number");
    QTest::newRow("integer") << QVariant(qint64(1234567890123)) << qint64(1234567890123);
    QTest::newRow("real rounds") << QVariant(2.5) << qint64(3);
    QTest::newRow("number text") << QVariant(QString("42")) << qint64(42);
    QTest::newRow("1e20") << QVariant(1e20) << qint64(-1);
    QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity()) << qint64(-1);
    QTest::newRow("not a number") << QVariant(std::nan("")) << qint64(-1);
    QTest::newRow("letters") << QVariant(QString("x")) << qint64(-1);
    QTest::newRow("NULL") << QVariant() << qint64(-1);
}

void TestFormats::wholeNumbersOfStoredValues()
{
    QFETCH(QVariant, stored);
    QTEST(Formats::wholeNumber(stored, -1), "number");
}

// Only the first ten characters after trimming are read as yyyy-MM-dd, so a time or any text after
// them is ignored. An impossible day, month 13, year 0, a one-digit month and other separators
// give a null date.
void TestFormats::storedDates_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QDate>("date");
    QTest::newRow("plain") << "2024-02-29" << QDate(2024, 2, 29);
    QTest::newRow("with a time") << "2024-01-05 10:30:00" << QDate(2024, 1, 5);
    QTest::newRow("ISO time") << "2024-01-05T10:30" << QDate(2024, 1, 5);
    QTest::newRow("text after") << "2024-01-05xyz" << QDate(2024, 1, 5);
    QTest::newRow("blanks around") << "  2024-01-05  " << QDate(2024, 1, 5);
    QTest::newRow("no such day") << "2023-02-29" << QDate();
    QTest::newRow("month 13") << "2024-13-01" << QDate();
    QTest::newRow("year 0") << "0000-01-01" << QDate();
    QTest::newRow("short month") << "2024-1-05" << QDate();
    QTest::newRow("slashes") << "2024/01/05" << QDate();
    QTest::newRow("dotted") << "05.01.2024" << QDate();
    QTest::newRow("empty") << "" << QDate();
}

// The quick reading of plain stored dates answers as the general parser does,
// from a QString and from SQLite's UTF-8 text alike.
void TestFormats::storedDates()
{
    QFETCH(QString, stored);
    QFETCH(QDate, date);
    // Reference answer from Qt's own parser, built from the same trimmed first ten characters, so
    // every row is checked against QDate::fromString before the quick reader is compared with it.
    const QString trimmed = stored.trimmed();
    const QDate general =
        trimmed.size() < 10 ? QDate() : QDate::fromString(trimmed.left(10), QStringLiteral("yyyy-MM-dd"));
    QCOMPARE(general, date);
    QCOMPARE(Formats::storedDate(QVariant(stored)), date);
    const QByteArray utf8 = stored.toUtf8();
    // Same text passed as a raw pointer and byte count, as a database driver hands over UTF-8.
    QCOMPARE(Formats::storedDate(utf8.constData(), utf8.size()), date);
    // A variant that already holds a QDate comes back unchanged.
    QCOMPARE(Formats::storedDate(QVariant(date)), date);
    QCOMPARE(Formats::storedDate(QVariant()), QDate());
}

// Dates are written digit by digit for the years 1 to 9999, and as Qt writes
// them for any other year.
void TestFormats::storedDateParts_data()
{
    // storedDateParts returns the year, month and day numbers even for a day that does not exist,
    // while plainStoredDate gives a valid QDate only for a real day written with dashes.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("anySeparators");
    QTest::addColumn<QString>("parts"); // "Y-M-D", empty for none
    QTest::addColumn<QDate>("date"); // plainStoredDate with dashes
    QTest::newRow("plain") << "2024-02-29" << false << "2024-2-29" << QDate(2024, 2, 29);
    QTest::newRow("time after") << "2024-01-05 10:30:00" << false << "2024-1-5" << QDate(2024, 1, 5);
    // The parts of an impossible day are read; the date is invalid.
    QTest::newRow("no such day") << "2023-02-30" << false << "2023-2-30" << QDate();
    QTest::newRow("year 0") << "0000-01-01" << false << "0-1-1" << QDate();
    // With dashes required, slashes give no parts. Allowed separators read them, but
    // plainStoredDate still gives a null date.
    QTest::newRow("slashes") << "2024/01/05" << false << "" << QDate();
    QTest::newRow("slashes, any separators") << "2024/01/05" << true << "2024-1-5" << QDate();
    // Nine characters: a day of one digit where any separator goes, and
    // nothing for a shorter text however it is read.
    QTest::newRow("one-digit day") << "2024-01-5" << false << "" << QDate();
    QTest::newRow("one-digit day, any separators") << "2024-01-5" << true << "2024-1-5" << QDate();
    QTest::newRow("one-digit day then more") << "2024-01-5x" << true << "" << QDate();
    QTest::newRow("eight characters") << "2024-1-5" << true << "" << QDate();
    // Unlike storedDate, which accepts "  2024-01-05  ", this reader wants an ASCII digit from the
    // first character: a blank, a sign or Arabic-Indic digits give nothing.
    QTest::newRow("leading blank") << " 2024-01-05" << true << "" << QDate();
    QTest::newRow("sign") << "+024-01-05" << true << "" << QDate();
    QTest::newRow("dotted") << "05.01.2024" << true << "" << QDate();
    QTest::newRow("digits not ASCII") << QString::fromUtf8("٢٠٢٤-01-05") << true << "" << QDate();
    QTest::newRow("empty") << "" << true << "" << QDate();
}

// The one reader of stored dates, from a QString and from SQLite's UTF-8
// text alike.
void TestFormats::storedDateParts()
{
    QFETCH(QString, stored);
    QFETCH(bool, anySeparators);
    QFETCH(QString, parts);
    QFETCH(QDate, date);
    const Formats::DateSeparators separators =
        anySeparators ? Formats::DateSeparators::AnySeparators : Formats::DateSeparators::Dashes;
    // Turns the optional parts into an unpadded "Y-M-D", or an empty string for none, so one
    // string column checks both outcomes.
    auto text = [](const std::optional<Formats::DateParts> &p) {
        return p ? QStringLiteral("%1-%2-%3").arg(p->year).arg(p->month).arg(p->day) : QString();
    };
    // QByteArrayView does not own its bytes, so the UTF-8 copy is held in a named QByteArray for
    // as long as the views below use it.
    const QByteArray utf8 = stored.toUtf8();
    QCOMPARE(text(Formats::storedDateParts(QStringView(stored), separators)), parts);
    QCOMPARE(text(Formats::storedDateParts(QByteArrayView(utf8), separators)), parts);
    QCOMPARE(Formats::plainStoredDate(QStringView(stored)), date);
    QCOMPARE(Formats::plainStoredDate(QByteArrayView(utf8)), date);
}

void TestFormats::datesWrittenAsQtWritesThem()
{
    // Year 999 must come out padded to "0999", and 10000 and -5 fall outside 1 to 9999. Each date
    // must match QDate::toString exactly, in both the dotted and the stored form.
    for (const QDate &date : {QDate(2024, 2, 29), QDate(1, 1, 1), QDate(999, 12, 31), QDate(9999, 12, 31),
                              QDate(10000, 1, 1), QDate(-5, 6, 7), QDate(1899, 12, 30)}) {
        QCOMPARE(Formats::dottedDate(date), date.toString(QStringLiteral("dd.MM.yyyy")));
        QCOMPARE(Formats::toStoredDate(date), date.toString(QStringLiteral("yyyy-MM-dd")));
    }
    QCOMPARE(Formats::dottedDate(QDate()), QString());
    QCOMPARE(Formats::toStoredDate(QDate()), QString());
}

// The suites run on a clock set to one day; a clock set runs on from the
// moment set, across midnight too, and an invalid moment gives the
// machine's clock back.
void TestFormats::clockRunsOnFromTheMomentSet()
{
    // Saved so the end of this slot can hand the suite's fixed clock back to the slots after it.
    const QDateTime suitesClock = Formats::now();
    QCOMPARE(suitesClock.date(), QDate(2026, 12, 16));

    // One second before the year ends, so the next second crosses both a day and a year.
    Formats::setClock(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)));
    QCOMPARE(Formats::today(), QDate(2026, 12, 31));
    // QTRY_COMPARE polls until its timeout, so this passes only if the set clock advances in real
    // time.
    QTRY_COMPARE(Formats::today(), QDate(2027, 1, 1));
    // Less than a minute past midnight: the clock runs at real speed rather than jumping ahead.
    QVERIFY(Formats::now() < QDateTime(QDate(2027, 1, 1), QTime(0, 1)));
    // A two-digit year reads in the window around the program's today.
    QCOMPARE(Formats::parseTypedDate(QStringLiteral("1.1.46")), QDate(2046, 1, 1));

    // A null QDateTime hands the clock back to the machine.
    Formats::setClock(QDateTime());
    QVERIFY(qAbs(Formats::now().msecsTo(QDateTime::currentDateTime())) < 1000);
    const QDate seen = Formats::today();
    const QDate machine = QDate::currentDate();
    // today is read before the machine date, so midnight may fall between the two calls; the
    // machine may then be exactly one day ahead.
    QVERIFY(seen == machine || seen.addDays(1) == machine);

    Formats::setClock(suitesClock);
}

// Runs the suite under a QCoreApplication, without widgets.
QTEST_GUILESS_MAIN(TestFormats)
#include "tst_formats.moc"
