// Spreadsheet exchange: the files the program writes, the files it reads
// (and refuses), the import's per-row reasons, duplicates, running states,
// and the round trip of the main window's grids through a file.

#include "data/apperror.h"
#include "data/datamodule.h"
#include "data/userhooks.h"
#include "dialogs/daterangedialog.h"
#include "dialogs/questiondialog.h"
#include "exchange/calendar.h"
#include "exchange/csv.h"
#include "exchange/importer.h"
#include "exchange/ui/gridexport.h"
#include "exchange/ui/importpreview.h"
#include "exchange/ui/reportexport.h"
#include "grid/dbgrid.h"
#include "guitest.h"
#include "mainwindow/mainwindow.h"
#include "platform/windowregistry.h"
#include "reports/ui/reportwindow.h"
#include "scratchdir.h"
#include "testdb.h"

#include "widgets/dateentry.h"
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QtTest>

namespace {

// Turns text into Windows-1250 bytes, so a test can hand the reader a file as a Windows program
// set to that code page would save it; Czech letters such as ř or ů then take one byte each
// instead of the two they take in UTF-8.
QByteArray cp1250(const QString &text)
{
    QStringEncoder encoder("windows-1250");
    return encoder.encode(text);
}

// Counts a table's rows through the test database's scalar query. The table name is joined
// straight into the SQL text, so callers pass only the fixed table names used in this file.
int count(const TestDb &db, const QString &table)
{
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt();
}

} // namespace

// Qt Test runs each private slot as a test function. A slot whose name ends in _data fills a table
// of rows, the slot of the same name then runs once per row, and QFETCH reads that row's columns.
class TestExchange : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls cleanup after each test function, so this check follows the pure reading tests
    // as well as the ones that open windows.
    void cleanup() { failUnseenModalWindows(); }
    void guardedCells_data();
    void guardedCells();
    void writtenBytes();
    void writeReplacesOnlyWhenComplete();
    void readForms_data();
    void readForms();
    void rowByRowReading_data();
    void rowByRowReading();
    void hostileFiles_data();
    void hostileFiles();
    void rowReasons();
    void previewShowsTheFileNameAsTyped();
    void rowsTheEditorsRefuse_data();
    void rowsTheEditorsRefuse();
    void devicesAsPeopleWriteThem_data();
    void devicesAsPeopleWriteThem();
    void helpExamplesImport();
    void formulaTextStaysText();
    void duplicatesOnSecondImport_data();
    void duplicatesOnSecondImport();
    void recordsOldestFirst();
    void runningStatesAfterImport();
    void importAfterTheHighestRecordNumber();
    void failedWriteLeavesNothing();

    void gridExportFollowsGrid();
    void gridRoundTrip();
    void exportCommandsInPopupMenus();
    void calendarCommandAtTheEndOfOutputs();
    void previewCancelWritesNothing();
    void printedListExport();
    void printedListTitles_data();
    void printedListTitles();

private:
    // Starts the program against a scratch folder: the data module, the store's database and the
    // main window, which must be exposed before any test drives it. Pair each call with
    // closeProgram.
    void openProgram(const QString &home);
    // Undoes openProgram in reverse order, window first and data module second.
    void closeProgram();
    // Closes the report windows and lets them go before the data module.
    void closeLists();
    // Fills the opened program with devices and records whose texts need quoting or guarding, with
    // running states computed by the program itself.
    void fillFleet();
    // Imports through the preview window, confirming it.
    bool importConfirmed(const QString &path);

    // Made by openProgram and released by closeProgram, which resets the window before the data
    // module so the window does not outlive the data it shows.
    std::unique_ptr<TestDataStore> m_store;
    std::unique_ptr<Tdm> m_data;
    std::unique_ptr<TsvcMainWnd> m_window;
};

// ---------------------------------------------------------------- writing

void TestExchange::guardedCells_data()
{
    // Each row gives a cell's text and the exact text the writer must put in the file. A cell
    // starting with =, +, -, @ or a tab gains a leading apostrophe so a spreadsheet takes it as
    // text, and a leading apostrophe is doubled so the reader can take exactly one back off.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << "Škoda Octavia"
                           << "Škoda Octavia";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("formula") << "=SUM(A1:A9)"
                             << "'=SUM(A1:A9)";
    QTest::newRow("command") << "=cmd|' /C calc'!A0"
                             << "'=cmd|' /C calc'!A0";
    QTest::newRow("plus") << "+420 777"
                          << "'+420 777";
    QTest::newRow("plus number") << "+5"
                                 << "'+5";
    QTest::newRow("minus text") << "-2+3"
                                << "'-2+3";
    QTest::newRow("at") << "@SUM(1)"
                        << "'@SUM(1)";
    QTest::newRow("tab") << "\tx"
                         << "'\tx";
    // A minus sign stays bare only before a number in the form the program writes: digits, an
    // optional decimal comma, and single blanks between groups of three digits, as in -1 736
    // 780,8. The rows that follow break that form with a unit, a group of two digits after the
    // blank, two blanks, or a blank at the end, and so are guarded.
    QTest::newRow("negative number") << "-12,5"
                                     << "-12,5";
    QTest::newRow("grouped negative") << "-1 234,5"
                                      << "-1 234,5";
    QTest::newRow("grouped negative millions") << "-1 736 780,8"
                                               << "-1 736 780,8";
    QTest::newRow("negative with its unit") << "-1 234,5 km"
                                            << "'-1 234,5 km";
    QTest::newRow("negative, blank not between thousands") << "-12 34"
                                                           << "'-12 34";
    QTest::newRow("negative, two blanks") << "-1  234"
                                          << "'-1  234";
    QTest::newRow("negative, blank at the end") << "-1 234 "
                                                << "'-1 234 ";
    QTest::newRow("negative whole") << "-7"
                                    << "-7";
    QTest::newRow("apostrophe") << "'abc"
                                << "''abc";
    QTest::newRow("apostrophe formula") << "'=x"
                                        << "''=x";
}

// Checks both directions for every row: the guard must match the table, and unguardedCell must
// give back the original text, turning a doubled apostrophe back into one.
void TestExchange::guardedCells()
{
    QFETCH(QString, text);
    QFETCH(QString, written);
    QCOMPARE(Csv::guardedCell(text), written);
    // What is written reads back as the text it was.
    QCOMPARE(Csv::unguardedCell(written), text);
}

// Pins the whole byte stream of a written sheet: the UTF-8 byte order mark, semicolons between
// cells, CRLF after every row, and quotes around cells that hold the separator, quotes, a line
// break or blanks at either end, with inner quotes doubled. A comma is not the separator here, so
// the first title stays unquoted.
void TestExchange::writtenBytes()
{
    Csv::Sheet sheet;
    sheet.header = {QStringLiteral("Název, druh"), QStringLiteral("Popis")};
    sheet.rows = {{QStringLiteral("Žebřík; hliníkový"), QStringLiteral("řekl \"ano\"")},
                  {QStringLiteral("dva\nřádky"), QStringLiteral("=1+1")},
                  {QString(), QStringLiteral(" okraj ")},
                  {QStringLiteral("nul") + QChar(0) + QStringLiteral("x"), QStringLiteral("zvonek\a")}};
    const QByteArray expected = QByteArray("\xEF\xBB\xBF")
                                + QStringLiteral("Název, druh;Popis\r\n"
                                                 "\"Žebřík; hliníkový\";\"řekl \"\"ano\"\"\"\r\n"
                                                 "\"dva\nřádky\";'=1+1\r\n"
                                                 ";\" okraj \"\r\n"
                                                 // Control characters are no text: left out, so the file reads.
                                                 "nulx;zvonek\r\n")
                                      .toUtf8();
    QCOMPARE(Csv::encode(sheet), expected);
    // And it reads back cell for cell.
    const Csv::ReadResult read = Csv::decode(expected);
    QVERIFY2(read.ok, qPrintable(read.error));
    QCOMPARE(read.sheet.header, sheet.header);
    // Control characters were dropped on writing, so the last row reads back without them; the
    // expected sheet is changed to match before comparing.
    sheet.rows.last() = QStringList{QStringLiteral("nulx"), QStringLiteral("zvonek")};
    QCOMPARE(read.sheet.rows, sheet.rows);
    QCOMPARE(read.lineOfRow, (QList<int>{2, 3, 5, 6}));
}

// The target already holds other bytes. After writing, it must hold exactly the encoded sheet, and
// the folder listing, hidden files included, must show nothing else, so a temporary file left
// beside it would fail the test.
void TestExchange::writeReplacesOnlyWhenComplete()
{
    ScratchDir dir;
    const QString path = dir.filePath(QStringLiteral("seznam.csv"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("staré");
    old.close();
    // One title and one row of one cell.
    Csv::Sheet sheet{{QStringLiteral("A")}, {{QStringLiteral("1")}}};
    QString reason;
    QVERIFY2(Csv::writeFile(path, sheet, &reason), qPrintable(reason));
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), Csv::encode(sheet));
    // No temporary file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("seznam.csv")});
    // A target in a folder that does not exist fails with a reason.
    QVERIFY(!Csv::writeFile(dir.filePath(QStringLiteral("chybí/seznam.csv")), sheet, &reason));
    QVERIFY(!reason.isEmpty());
}

// ---------------------------------------------------------------- reading

void TestExchange::readForms_data()
{
    // Each row gives a file's bytes and what decoding must find in them: the encoding name, the
    // separator, the first data row and the number of data rows after the title row.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QStringList>("firstRow");
    QTest::addColumn<int>("rows");

    const QString czech = QStringLiteral("Škoda;Čepička;Žluťoučký kůň");
    QTest::newRow("utf-8 with mark, semicolons, CRLF")
        << QByteArray("\xEF\xBB\xBF") + QStringLiteral("A;B;C\r\n%1\r\n").arg(czech).toUtf8() << "UTF-8"
        << ";" << QStringList{QStringLiteral("Škoda"), QStringLiteral("Čepička"), QStringLiteral("Žluťoučký kůň")} << 1;
    // The comma is the separator here, yet the quoted "12,5" and "1 000,0" must each stay one cell
    // with their decimal comma and blanks.
    QTest::newRow("utf-8 without mark, commas, LF, decimal commas quoted")
        << QStringLiteral("Datum,Hodnota,Jednotka\n1.2.2026,\"12,5\",km\n2.2.2026,\"1 000,0\",hod\n").toUtf8()
        << "UTF-8"
        << "," << QStringList{QStringLiteral("1.2.2026"), QStringLiteral("12,5"), QStringLiteral("km")} << 2;
    QTest::newRow("windows-1250, commas")
        << cp1250(QStringLiteral("Název, druh,Označení\r\nŠkoda,Čepička\r\nŽluťoučký kůň,ÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ\r\n"))
        << "Windows-1250"
        << "," << QStringList{QStringLiteral("Škoda"), QStringLiteral("Čepička")} << 2;
    // The last row has no line break after it and must still be counted.
    QTest::newRow("windows-1250, semicolons, no final line break")
        << cp1250(QStringLiteral("A;B\r\nřeřicha;ďábel")) << "Windows-1250"
        << ";" << QStringList{QStringLiteral("řeřicha"), QStringLiteral("ďábel")} << 1;
    // Blank lines before and after the data are not rows, while the line break inside quotes stays
    // in the cell, so exactly one row is read.
    QTest::newRow("quoted line break, empty rows skipped")
        << QByteArray("A;B\n\n\"one\ntwo\";x\n\n") << "UTF-8"
        << ";" << QStringList{QStringLiteral("one\ntwo"), QStringLiteral("x")} << 1;
}

// Decodes each sample whole and checks what was detected; the separator is a single character,
// made into a string to compare with the table's column.
void TestExchange::readForms()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, encoding);
    QFETCH(QString, separator);
    QFETCH(QStringList, firstRow);
    QFETCH(int, rows);
    const Csv::ReadResult read = Csv::decode(bytes);
    QVERIFY2(read.ok, qPrintable(read.error));
    QCOMPARE(read.encoding, encoding);
    QCOMPARE(QString(read.separator), separator);
    QCOMPARE(read.sheet.rows.size(), rows);
    QCOMPARE(read.sheet.rows.front(), firstRow);
}

// The row-at-a-time reader, from bytes and from a file, in blocks small
// enough to cut every line break, quote and character of several bytes,
// gives the rows, lines, encoding and errors of reading the text whole.
void TestExchange::rowByRowReading_data()
{
    // An empty error means the bytes must read cleanly. A non-empty error is the exact message the
    // reader must give, and the encoding, header, rows and lines are then empty.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QList<int>>("lines");
    QTest::addColumn<QString>("error");

    QTest::newRow("quotes, doubled quotes, separators and line breaks in quotes")
        << QByteArray("\"A\";B\r\n\"x \"\"y\"\" z\";\"1;2\"\r\n\"multi\r\nline\";q\r\n\"\";\"\"\r\n") << "UTF-8"
        << QStringList{"A", "B"} << QList<QStringList>{{"x \"y\" z", "1;2"}, {"multi\r\nline", "q"}, {"", ""}}
        << QList<int>{2, 3, 5} << QString();
    QTest::newRow("LF, CR, CRLF and empty rows")
        << QByteArray("A;B\n\n1;2\r\r\n3;4\r5;6") << "UTF-8" << QStringList{"A", "B"}
        << QList<QStringList>{{"1", "2"}, {"3", "4"}, {"5", "6"}} << QList<int>{3, 5, 6} << QString();
    // With blocks of one to three bytes, the two-byte letters, the three-byte euro sign and the
    // four-byte emoji are cut across blocks and must still decode whole.
    QTest::newRow("mark, commas, characters of two to four bytes")
        << QByteArray("\xEF\xBB\xBF")
               + QStringLiteral("Jméno,Označení\r\nŠkoda,\"Čepička, žlutá\"\r\n€😀,ďÁ\r\n").toUtf8()
        << "UTF-8" << QStringList{"Jméno", "Označení"} << QList<QStringList>{{"Škoda", "Čepička, žlutá"}, {"€😀", "ďÁ"}}
        << QList<int>{2, 3} << QString();
    // The bytes that are not valid UTF-8 come only in the final row, after rows of plain ASCII, so
    // the encoding is settled only at the end of the input; the last row, quoted line break
    // included, must still come out as Windows-1250 text.
    QTest::newRow("windows-1250 found only in the last row")
        << QByteArray("A;B\r\n1;2\r\n") + cp1250(QStringLiteral("Žluťoučký;\"kůň\r\núpěl\"")) << "Windows-1250"
        << QStringList{"A", "B"} << QList<QStringList>{{"1", "2"}, {"Žluťoučký", "kůň\r\núpěl"}} << QList<int>{2, 3}
        << QString();
    // Titles lose their surrounding blanks, cells lose one leading apostrophe (a doubled one
    // leaves one), and a separator at the end of a row adds an empty last cell.
    QTest::newRow("guarded cells, titles trimmed, separator at the end")
        << QByteArray(" A ;B\n'=1+1;''x\n1;") << "UTF-8" << QStringList{"A", "B"}
        << QList<QStringList>{{"=1+1", "'x"}, {"1", ""}} << QList<int>{2, 3} << QString();
    QTest::newRow("bad quotes after good rows")
        << QByteArray("A;B\n1;2\n3;\"4\"x\n5;6\n") << QString() << QStringList() << QList<QStringList>() << QList<int>()
        << "Za uzavírací uvozovkou následuje další text (řádek 3); uvozovky v souboru nejsou v pořádku.";
    QTest::newRow("quotes open to the end")
        << QByteArray("A;B\n1;2\n\"3;4\n5;6\n") << QString() << QStringList() << QList<QStringList>() << QList<int>()
        << "Uvozovky otevřené na řádku 3 nejsou do konce souboru uzavřeny.";
    // A BEL character in the very last cell, with no line break after it, still fails the read.
    QTest::newRow("control character in the last row")
        << QByteArray("A;B\r\n1;2\r\n3;\x07") << QString() << QStringList() << QList<QStringList>() << QList<int>()
        << "Soubor obsahuje binární data, nejde o textový soubor CSV (řádek 3).";
    // A byte order mark commits the reader to UTF-8, so a two-byte sequence cut off at the end is
    // an error, not a reason to read the file as Windows-1250.
    QTest::newRow("invalid UTF-8 after a mark") << QByteArray("\xEF\xBB\xBF"
                                                              "A;B\n1;\xC3")
                                                << QString() << QStringList() << QList<QStringList>() << QList<int>()
                                                << "Soubor má značku UTF-8, ale obsahuje neplatné znaky.";
    QTest::newRow("field over the limit")
        << QByteArray("A\n1\n") + QByteArray(Csv::fieldSizeLimit + 1, 'x') << QString() << QStringList()
        << QList<QStringList>() << QList<int>() << "Pole je delší než 65536 znaků (řádek 3).";
    QTest::newRow("columns over the limit")
        << QByteArray("A\n\"x\"") + QByteArray(256, ';') << QString() << QStringList() << QList<QStringList>()
        << QList<int>() << "Řádek má více než 256 sloupců (řádek 2).";
    // A mark followed only by empty lines counts as an empty file.
    QTest::newRow("only a mark and empty rows") << QByteArray("\xEF\xBB\xBF\r\n\r\n") << QString() << QStringList()
                                                << QList<QStringList>() << QList<int>() << "Soubor je prázdný.";
}

// Writes the sample to a file, reads it row by row from the bytes and from the file at several
// block sizes, and finally reads it whole with readFile; every way must give the table's result.
void TestExchange::rowByRowReading()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, encoding);
    QFETCH(QStringList, header);
    QFETCH(QList<QStringList>, rows);
    QFETCH(QList<int>, lines);
    QFETCH(QString, error);

    ScratchDir dir;
    const QString path = dir.filePath(QStringLiteral("radky.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    // Drains a reader, collecting each row with the line it starts on, then compares. The reader
    // is taken by value, so each call gets a reader of its own. When an error is expected, only
    // the message is checked.
    auto check = [&](Csv::Reader reader, const char *how) {
        QList<QStringList> read;
        QList<int> readLines;
        QStringList cells;
        int line = 0;
        while (reader.next(cells, line)) {
            read << cells;
            readLines << line;
        }
        // failed() must agree with whether an error was expected; on a mismatch the message names
        // the source being read.
        QVERIFY2(reader.failed() == !error.isEmpty(),
                 qPrintable(reader.error() + QStringLiteral(" (from ") + how + ')'));
        QCOMPARE(reader.error(), error);
        if (!error.isEmpty())
            return;
        QCOMPARE(reader.encoding(), encoding);
        QCOMPARE(reader.header(), header);
        QCOMPARE(read, rows);
        QCOMPARE(readLines, lines);
    };
    // Blocks of 1, 2, 3 and 7 bytes cut CRLFs, doubled quotes and multi-byte characters at many
    // points (with 1 byte, at every point); the default size covers the usual case.
    for (const qsizetype block :
         {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7), Csv::Reader::defaultBlockSize}) {
        check(Csv::Reader(bytes, block), "bytes");
        check(Csv::Reader::fromFile(path, block), "file");
        // QVERIFY and QCOMPARE inside the lambda return only from the lambda, so the loop asks Qt
        // Test whether the test has failed, stops at the first failing block size and names it.
        if (QTest::currentTestFailed()) {
            qWarning("read in blocks of %lld bytes", qint64(block));
            return;
        }
    }
    // Read whole, the same.
    const Csv::ReadResult whole = Csv::readFile(path);
    // readFile must agree as well, with an empty header, rows and lines when the read fails.
    QCOMPARE(whole.error, error);
    QCOMPARE(whole.sheet.header, header);
    QCOMPARE(whole.sheet.rows, rows);
    QCOMPARE(whole.lineOfRow, lines);
}

void TestExchange::hostileFiles_data()
{
    // Each row is a file the importer must refuse, with the start of the message it must give;
    // hostileFiles compares with startsWith, so a row may give only the first part of a message.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");

    const QByteArray header = QStringLiteral("Datum;Hodnota;Jednotka;Popis\r\n").toUtf8();
    QTest::newRow("unbalanced quotes") << header + "1.1.2026;5;km;\"open\r\n2.1.2026;6;km;x\r\n"
                                       << "Uvozovky otevřené na řádku 2 nejsou do konce souboru uzavřeny.";
    QTest::newRow("text after a closing quote") << header + "1.1.2026;5;km;\"a\"b\r\n"
                                                << "Za uzavírací uvozovkou následuje další text (řádek 2)";
    QTest::newRow("bad quotes after good rows") << header + "1.1.2026;5;km;a\r\n2.1.2026;6;km;\"b\"c\r\n"
                                                << "Za uzavírací uvozovkou následuje další text (řádek 3)";
    QTest::newRow("unknown titles, bad quotes further on")
        << QByteArray("foo;bar\n1;2\n\"x\"y\n") << "Za uzavírací uvozovkou následuje další text (řádek 3)";
    // A 10 MiB cell is refused by its length. The second case fills a quoted cell with semicolons,
    // which are text inside quotes and count toward the same limit.
    QTest::newRow("10 MB field") << header + "1.1.2026;5;km;" + QByteArray(10 * 1024 * 1024, 'x') + "\r\n"
                                 << "Pole je delší než 65536 znaků (řádek 2).";
    QTest::newRow("10 MB quoted field") << header + "1.1.2026;5;km;\"" + QByteArray(10 * 1024 * 1024, ';') + "\"\r\n"
                                        << "Pole je delší než 65536 znaků (řádek 2).";
    // 4096 bytes of fixed pseudo-random data: a linear congruential step from a fixed seed,
    // keeping the top byte of each 32-bit state, so every run tests the same bytes.
    QByteArray garbage;
    quint32 seed = 12345;
    for (int i = 0; i < 4096; ++i) {
        seed = seed * 1103515245u + 12345u;
        garbage += char(seed >> 24);
    }
    QTest::newRow("binary garbage") << garbage << "Soubor obsahuje binární data";
    QTest::newRow("control characters") << header + "1.1.2026;5;km;\x01\x02\x1b[2J\r\n"
                                        << "Soubor obsahuje binární data, nejde o textový soubor CSV (řádek 2).";
    // A UTF-16 little-endian byte order mark followed by a title. The length of 12 (2 mark bytes
    // and 5 characters of 2 bytes) is given because the bytes contain zeros, and a plain C string
    // would end at the first of them.
    QTest::newRow("utf-16") << QByteArray("\xFF\xFE"
                                          "D\0a\0t\0u\0m\0",
                                          12)
                            << "Soubor je v kódování UTF-16";
    QTest::newRow("empty") << QByteArray() << "Soubor je prázdný.";
    QTest::newRow("too many columns") << QByteArray(1000, ';') << "Řádek má více než 256 sloupců (řádek 1).";
    QByteArray separators;
    for (int i = 0; i < 20001; ++i)
        separators += QByteArray(199, ';') + "\n";
    QTest::newRow("too many cells") << separators << "Soubor má více než 4000000 buněk (řádek 20001).";
    QTest::newRow("no known columns") << QByteArray("foo;bar\n1;2\n") << "V prvním řádku souboru chybí názvy sloupců.";
    // Dates and values with no unit column are refused as a whole file, not row by row.
    QTest::newRow("records without unit")
        << QByteArray("Datum;Hodnota\n1.1.2026;5\n") << "Provozním záznamům v souboru chybí sloupec „Jednotka“.";
}

// Every hostile file must fail at planning with nothing planned, and applying that failed plan
// must leave both tables as they were: no records, and only the one device inserted here.
void TestExchange::hostileFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    TestDb db;
    db.exec(QStringLiteral("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Auto', 'A1')"));
    ScratchDir dir;
    const QString path = dir.filePath(QStringLiteral("zly.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    Exchange::Importer importer(db.db());
    // Device 1 is passed as the device for files that name none, so a refusal here cannot come
    // from a missing device.
    const Exchange::ImportPlan plan = importer.planFile(path, 1);
    QVERIFY(!plan.ok);
    QVERIFY2(plan.error.startsWith(message), qPrintable(plan.error));
    QVERIFY(plan.records.isEmpty() && plan.devices.isEmpty());
    // A plan that failed writes nothing.
    const Exchange::ImportResult result = importer.apply(plan);
    QCOMPARE(result.recordsAdded + result.devicesAdded, 0);
    QCOMPARE(count(db, QStringLiteral("PROVOZ")), 0);
    QCOMPARE(count(db, QStringLiteral("ZARIZENI")), 1);
}

// ---------------------------------------------------------------- import

void TestExchange::rowReasons()
{
    TestDb db;
    db.exec(
        QStringLiteral("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Auto', 'A1'), ('Auto', 'A1'), ('Bagr', 'B7')"));
    const QByteArray bytes = (QStringLiteral("Název, druh;Označení;No;Datum;Hodnota;Jednotka;Popis\r\n"
                                             "Auto;A1;2;1.2.2026;12,5;km;dobrý\r\n" // 2 ok, device 2
                                             "Auto;A1;1;31.2.2026;1;km;\r\n" // 3 bad date
                                             "Auto;A1;1;2026-02-01;1;km;\r\n" // 4 bad date
                                             "Auto;A1;1;1.2.2026;12.5.;km;\r\n" // 5 bad number
                                             "Auto;A1;1;1.2.2026;;km;\r\n" // 6 bad number
                                             "Auto;A1;1;1.2.2026;5;míle;\r\n" // 7 unknown unit
                                             "Auto;A1;1;1.2.2026;5;;\r\n" // 8 unknown unit
                                             "Tatra;T1;;1.2.2026;5;km;\r\n" // 9 missing device
                                             "Bagr;B7;;3.2.2026;1 234,5;hod;bez čísla\r\n" // 10 ok, device 3
                                             "Bagr;B7;;3.2.2026;7;dnů;") // 11 too long
                              + QString(65, QLatin1Char('x')) + QStringLiteral("\r\n"))
                                 .toUtf8();
    Exchange::Importer importer(db.db());
    // plan only reads and judges the rows; the file is decoded whole first and the kind of import
    // is chosen from its titles.
    const Exchange::ImportPlan plan = importer.plan(Csv::decode(bytes));
    QVERIFY2(plan.ok, qPrintable(plan.error));
    QCOMPARE(plan.kind, Exchange::ImportKind::OperationRecords);
    QCOMPARE(plan.records.size(), 2);
    // Amounts take a decimal comma and blanks between thousands: 12,5 becomes 12.5 and 1 234,5
    // becomes 1234.5, and the unit hod is stored as 2.
    QCOMPARE(plan.records[0].deviceId, 2);
    QCOMPARE(plan.records[0].amount, 12.5);
    QCOMPARE(plan.records[1].deviceId, 3);
    QCOMPARE(plan.records[1].amount, 1234.5);
    QCOMPARE(plan.records[1].unit, 2);
    // The preview shows each record's line, device title and description.
    {
        // The preview's device title is name, designation, two blanks and the device's order among
        // devices of that name, so device 3 shows as Bagr B7  (1) and device 2 as Auto A1  (2);
        // column 0 holds the file line.
        const TfImport preview(QStringLiteral("provoz.csv"), plan);
        const QAbstractItemModel *added = preview.gridNew->model();
        const QStringList shown{added->index(0, 0).data().toString(), added->index(0, 1).data().toString(),
                                added->index(0, 5).data().toString(), added->index(1, 0).data().toString(),
                                added->index(1, 1).data().toString(), added->index(1, 5).data().toString()};
        QCOMPARE(shown, (QStringList{"2", "Auto A1  (2)", "dobrý", "10", "Bagr B7  (1)", "bez čísla"}));
    }
    const QList<QPair<int, QString>> expected{
        {3, QStringLiteral("Chybné datum „31.2.2026“")},
        {4, QStringLiteral("Chybné datum „2026-02-01“")},
        {5, QStringLiteral("Chybné číslo „12.5.“")},
        {6, QStringLiteral("Chybné číslo „“")},
        {7, QStringLiteral("Neznámá jednotka „míle“")},
        {8, QStringLiteral("Neznámá jednotka „“")},
        {9, QStringLiteral("Chybí zařízení: „Tatra T1“ v databázi není")},
        {11, QStringLiteral("Text sloupce „Popis“ je delší než 64 znaků")},
    };
    QCOMPARE(plan.rejected.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(plan.rejected[i].line, expected[i].first);
        QCOMPARE(plan.rejected[i].reason, expected[i].second);
    }
    // Nothing is written before apply.
    QCOMPARE(count(db, QStringLiteral("PROVOZ")), 0);

    // A file that does not name the device: only with a device given.
    const QByteArray unnamed = QByteArray("Datum;Hodnota;Jednotka\n1.2.2026;1;km\n");
    // The same importer plans again. Without a device argument the row is refused; with device 3
    // given, it goes to device 3.
    const Exchange::ImportPlan without = importer.plan(Csv::decode(unnamed));
    QCOMPARE(without.records.size(), 0);
    QCOMPARE(without.rejected.size(), 1);
    QCOMPARE(without.rejected[0].reason,
             QStringLiteral("Chybí zařízení: soubor neuvádí, ke kterému zařízení záznam patří"));
    const Exchange::ImportPlan with = importer.plan(Csv::decode(unnamed), 3);
    QCOMPARE(with.records.size(), 1);
    QCOMPARE(with.records[0].deviceId, 3);

    // Devices: bad date, bad start state, over-long name, no name at all.
    const QByteArray devices = QStringLiteral("No;Název, druh;Označení;Počátek provozu;Počáteční stav [km];Popis\n"
                                              "1;Jeřáb;J1;1.13.2020;;\n"
                                              "1;Jeřáb;J2;;12,5;\n"
                                              "1;%1;J3;;;\n"
                                              "1;;;1.1.2020;;jen popis\n"
                                              "1;Jeřáb;J4;01.02.2020;1 200 000;Popis\n")
                                   .arg(QString(33, QLatin1Char('N')))
                                   .toUtf8();
    const Exchange::ImportPlan devicePlan = importer.plan(Csv::decode(devices));
    QCOMPARE(devicePlan.kind, Exchange::ImportKind::Devices);
    QCOMPARE(devicePlan.devices.size(), 1);
    QCOMPARE(devicePlan.devices[0].start, QDate(2020, 2, 1));
    QCOMPARE(devicePlan.devices[0].startState.toLongLong(), 1200000);
    QStringList reasons;
    for (const Exchange::RejectedRow &row : devicePlan.rejected)
        reasons << QString::number(row.line) + QLatin1Char(' ') + row.reason;
    QCOMPARE(reasons,
             (QStringList{QStringLiteral("2 Chybné datum „1.13.2020“"), QStringLiteral("3 Chybné číslo „12,5“"),
                          QStringLiteral("4 Text sloupce „Název, druh“ je delší než 32 znaků"),
                          QStringLiteral("5 Chybí název i označení zařízení")}));
}

// A file may be named like markup; the preview names it as it stands.
void TestExchange::previewShowsTheFileNameAsTyped()
{
    // A plan built by hand, with no importer, is enough for the preview window.
    Exchange::ImportPlan plan;
    plan.ok = true;
    plan.kind = Exchange::ImportKind::Devices;
    const TfImport preview(QStringLiteral("/tmp/<img src=nikde.png>zarizeni.csv"), plan);
    // The name must appear as plain text in lInfo, and the helper must find no label on the
    // preview that shows markup.
    QVERIFY(preview.lInfo->text().contains(QStringLiteral("<img src=nikde.png>zarizeni.csv")));
    const QStringList rich = labelsShowingMarkup(&preview);
    QVERIFY2(rich.isEmpty(), qPrintable(rich.join(QStringLiteral("; "))));
}

void TestExchange::rowsTheEditorsRefuse_data()
{
    // Rows test the limits the program's editors keep, at their edges. An empty reason means the
    // row must import; stored is then the value read back from the database, empty for NULL.
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("reason"); // empty: imported
    QTest::addColumn<QString>("stored"); // the stored amount or start state, as text

    const QString records = QStringLiteral("Zařízení;Datum;Hodnota;Jednotka");
    // Amounts must be above zero, so 0 and -2,5 are refused.
    QTest::newRow("amount 0") << records << "Auto A1  (1);1.2.2026;0;km"
                              << "Hodnota „0“ není větší než 0"
                              << "";
    QTest::newRow("negative amount") << records << "Auto A1  (1);1.2.2026;-2,5;hod"
                                     << "Hodnota „-2,5“ není větší než 0"
                                     << "";
    // Whole numbers stop at 2^53 - 1 = 9007199254740991, the largest value below which every whole
    // number is exact in a double; 2^53 itself is refused, also when written with blanks between
    // thousands.
    QTest::newRow("amount 2^53 + 1") << records << "Auto A1  (1);1.2.2026;9007199254740993;km"
                                     << "Číslo „9007199254740993“ je příliš velké"
                                     << "";
    QTest::newRow("amount 2^53") << records << "Auto A1  (1);1.2.2026;9 007 199 254 740 992;km"
                                 << "Číslo „9 007 199 254 740 992“ je příliš velké"
                                 << "";
    QTest::newRow("date before day 1") << records << "Auto A1  (1);30.12.1899;1;km"
                                       << "Chybné datum „30.12.1899“"
                                       << "";
    QTest::newRow("smallest amount") << records << "Auto A1  (1);1.2.2026;0,1;km"
                                     << ""
                                     << "0.1";
    QTest::newRow("largest whole amount") << records << "Auto A1  (1);1.2.2026;9007199254740991;km"
                                          << ""
                                          << "9007199254740991";

    const QString devices = QStringLiteral("Název, druh;Označení;Počátek provozu;Počáteční stav [km]");
    // Device rows need a name, a designation and a start date. The start state may be empty and is
    // then stored as NULL; it is refused at 2^53 + 1 and at -2^53, as amounts are.
    QTest::newRow("no designation") << devices << "Jeřáb;;1.1.2020;"
                                    << "Chybí označení zařízení"
                                    << "";
    QTest::newRow("no name") << devices << ";J9;1.1.2020;"
                             << "Chybí název zařízení"
                             << "";
    QTest::newRow("no start date") << devices << "Jeřáb;J9;;"
                                   << "Chybí počátek provozu"
                                   << "";
    QTest::newRow("start state 2^53 + 1") << devices << "Jeřáb;J9;1.1.2020;9007199254740993"
                                          << "Číslo „9007199254740993“ je příliš velké"
                                          << "";
    QTest::newRow("start state -2^53") << devices << "Jeřáb;J9;1.1.2020;-9007199254740992"
                                       << "Číslo „-9007199254740992“ je příliš velké"
                                       << "";
    QTest::newRow("largest start state") << devices << "Jeřáb;J9;1.1.2020;9007199254740991"
                                         << ""
                                         << "9007199254740991";
    QTest::newRow("device without start state") << devices << "Jeřáb;J9;1.1.2020;"
                                                << ""
                                                << "";
}

void TestExchange::rowsTheEditorsRefuse()
{
    QFETCH(QString, header);
    QFETCH(QString, row);
    QFETCH(QString, reason);
    QFETCH(QString, stored);
    TestDb db;
    db.exec(QStringLiteral("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKP) VALUES ('Auto', 'A1', '2020-01-01')"));
    Exchange::Importer importer(db.db());
    const Exchange::ImportPlan plan = importer.plan(Csv::decode((header + "\n" + row + "\n").toUtf8()));
    QVERIFY2(plan.ok, qPrintable(plan.error));
    if (!reason.isEmpty()) {
        QCOMPARE(plan.additions(), 0);
        QCOMPARE(plan.rejected.size(), 1);
        QCOMPARE(plan.rejected[0].reason, reason);
        QCOMPARE(plan.rejected[0].line, 2);
        return;
    }
    QCOMPARE(plan.rejected.size(), 0);
    QCOMPARE(plan.additions(), 1);
    importer.apply(plan);
    // The plan's kind was chosen from the titles, so it tells which table holds the stored value;
    // NULL becomes an empty string to compare with stored.
    const bool records = plan.kind == Exchange::ImportKind::OperationRecords;
    const QVariant value =
        db.scalar(records ? "SELECT HODNOTA FROM PROVOZ" : "SELECT POCATEKK FROM ZARIZENI WHERE RECID = 2");
    QCOMPARE(value.isNull() ? QString() : value.toString(), stored);
}

void TestExchange::devicesAsPeopleWriteThem_data()
{
    // Device names as people write them in the device column. Device 1 is unique; devices 2 and 3
    // are both Auto A1, so only an order in parentheses tells them apart, and (2) is the second of
    // that name, RECID 3.
    QTest::addColumn<QString>("written");
    QTest::addColumn<int>("device"); // 0: rejected
    QTest::addColumn<QString>("reason");
    // Blanks are not counted strictly: the order may follow one blank or two, and doubled blanks
    // inside the name still match.
    QTest::newRow("as the grid shows it") << "Škoda Octavia 4AB 1234  (1)" << 1 << "";
    QTest::newRow("without the order") << "Škoda Octavia 4AB 1234" << 1 << "";
    QTest::newRow("double blanks") << "Škoda  Octavia  4AB  1234" << 1 << "";
    QTest::newRow("order after one blank") << "Škoda Octavia 4AB 1234 (1)" << 1 << "";
    QTest::newRow("one of two with the order") << "Auto A1 (2)" << 3 << "";
    // With no order, two devices match, so the row is refused with a message that counts them and
    // shows how to write the order.
    QTest::newRow("names two devices") << "Auto  A1" << 0
                                       << "Zařízení „Auto  A1“ není jednoznačné: tak se jmenuje 2 zařízení; uveďte i "
                                          "pořadí, jak je ukazuje tabulka, např. „Auto A1  (1)“";
    QTest::newRow("no such device") << "Škoda Octavia 4AB 12345" << 0
                                    << "Chybí zařízení: „Škoda Octavia 4AB 12345“ v databázi není";
}

void TestExchange::devicesAsPeopleWriteThem()
{
    QFETCH(QString, written);
    QFETCH(int, device);
    QFETCH(QString, reason);
    TestDb db;
    db.exec(QStringLiteral("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Škoda Octavia', '4AB 1234'), "
                           "('Auto', 'A1'), ('Auto', 'A1')"));
    Exchange::Importer importer(db.db());
    const Exchange::ImportPlan plan =
        importer.plan(Csv::decode(("Zařízení;Datum;Hodnota;Jednotka\n" + written + ";1.2.2026;12;km\n").toUtf8()));
    QVERIFY2(plan.ok, qPrintable(plan.error));
    if (device > 0) {
        QCOMPARE(plan.rejected.size(), 0);
        QCOMPARE(plan.records.size(), 1);
        QCOMPARE(plan.records[0].deviceId, device);
    } else {
        QCOMPARE(plan.records.size(), 0);
        QCOMPARE(plan.rejected.size(), 1);
        QCOMPARE(plan.rejected[0].reason, reason);
    }
}

// The example files of the help page import as they stand.
void TestExchange::helpExamplesImport()
{
    // The page is read from the HELP_SOURCE folder; the test fails if it cannot be opened.
    QFile page(QStringLiteral(HELP_SOURCE "/tabulky.html"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    // Takes the text between <pre id="..."> and the next '<', as UTF-8. An example must therefore
    // contain no '<', and entities in it are not decoded; a missing id gives empty bytes, and
    // planning fails.
    auto example = [&html](const QString &id) {
        const QRegularExpression pre(QStringLiteral("<pre id=\"") + id + QStringLiteral("\">([^<]*)</pre>"));
        return pre.match(html).captured(1).toUtf8();
    };
    TestDb db;
    Exchange::Importer importer(db.db());
    // The devices go in first because the records example names those devices; apply then reports
    // that devices 1 and 2 got records.
    const Exchange::ImportPlan devices = importer.plan(Csv::decode(example(QStringLiteral("priklad-zarizeni"))));
    QVERIFY2(devices.ok, qPrintable(devices.error));
    QCOMPARE(devices.kind, Exchange::ImportKind::Devices);
    QCOMPARE(devices.rejected.size(), 0);
    QCOMPARE(devices.additions(), 2);
    importer.apply(devices);
    const Exchange::ImportPlan records = importer.plan(Csv::decode(example(QStringLiteral("priklad-provoz"))));
    QVERIFY2(records.ok, qPrintable(records.error));
    QCOMPARE(records.kind, Exchange::ImportKind::OperationRecords);
    QCOMPARE(records.rejected.size(), 0);
    QCOMPARE(records.additions(), 3);
    QCOMPARE(importer.apply(records).devicesWithRecords, (QList<qint64>{1, 2}));
}

void TestExchange::formulaTextStaysText()
{
    // Description cells pass through unchanged apart from the guard, while a formula in the date
    // column is simply a bad date.
    TestDb db;
    db.exec(QStringLiteral("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Auto', 'A1')"));
    // Raw formulas in a file are text to the program; guarded ones lose
    // their guard.
    const QByteArray bytes = QByteArray("Datum;Hodnota;Jednotka;Popis\n"
                                        "1.2.2026;1;km;=cmd|' /C calc'!A0\n"
                                        "2.2.2026;2;km;'=HYPERLINK(\"x\")\n"
                                        "=1+1;3;km;x\n");
    Exchange::Importer importer(db.db());
    // Device 1 is given because the file names no device.
    const Exchange::ImportPlan plan = importer.plan(Csv::decode(bytes), 1);
    QCOMPARE(plan.records.size(), 2);
    QCOMPARE(plan.rejected.size(), 1);
    QCOMPARE(plan.rejected[0].reason, QStringLiteral("Chybné datum „=1+1“"));
    importer.apply(plan);
    QCOMPARE(db.scalar(QStringLiteral("SELECT POPIS FROM PROVOZ WHERE HODNOTA = 1")).toString(),
             QStringLiteral("=cmd|' /C calc'!A0"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT POPIS FROM PROVOZ WHERE HODNOTA = 2")).toString(),
             QStringLiteral("=HYPERLINK(\"x\")"));
    // Written out again, both are guarded.
    const QByteArray written = Csv::encode(
        {{QStringLiteral("Popis")}, {{QStringLiteral("=cmd|' /C calc'!A0")}, {QStringLiteral("=HYPERLINK(\"x\")")}}});
    // The first text only gains the apostrophe; the second also holds quotes, so it is quoted
    // whole with doubled quotes, and the apostrophe sits just inside the opening quote.
    QVERIFY(written.contains("'=cmd|' /C calc'!A0\r\n"));
    QVERIFY(written.contains("\"'=HYPERLINK(\"\"x\"\")\"\r\n"));
}

void TestExchange::duplicatesOnSecondImport_data()
{
    // Each row is a file imported twice, the table it fills and how many rows the first import
    // adds. Within one file, identical rows are not merged: both are added.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("added");

    // The two Auto A1 devices differ in start date, start state and description, and both are new.
    QTest::newRow("devices, two of one kind")
        << QStringLiteral("No;Název, druh;Označení;Počátek provozu;Počáteční stav [km];Popis\r\n"
                          "1;Auto;A1;1.1.2020;1 000;\r\n2;Auto;A1;1.1.2021;;druhé\r\n1;Bagr;B7;1.1.2022;;\r\n")
               .toUtf8()
        << "ZARIZENI" << 3;
    QTest::newRow("records, two alike on one day") << QStringLiteral("Zařízení;Datum;Hodnota;Jednotka;Popis\r\n"
                                                                     "Auto A1  (1);1.2.2026;12,5;km;tankování\r\n"
                                                                     "Auto A1  (1);1.2.2026;12,5;km;tankování\r\n"
                                                                     "Auto A1  (1);1.2.2026;12,5;hod;tankování\r\n"
                                                                     "Auto A1  (1);2.2.2026;12,5;km;tankování\r\n")
                                                          .toUtf8()
                                                   << "PROVOZ" << 4;
    QTest::newRow("records, Windows-1250 with commas")
        << cp1250(QStringLiteral("Zařízení,Datum,Hodnota,Jednotka,Popis\r\n"
                                 "Auto A1  (1),1.2.2026,\"12,5\",km,Čerpací stanice Šumperk\r\n"
                                 "Auto A1  (1),2.2.2026,\"1 000,0\",hod,Žďár\r\n"))
        << "PROVOZ" << 2;
}

// Planning the same bytes after applying must find every row already there, and the second apply
// adds nothing. Then one more copy of the last row is appended and exactly one row is new, so
// existing rows are matched one to one, not merely by an equal row being present.
void TestExchange::duplicatesOnSecondImport()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, table);
    QFETCH(int, added);
    TestDb db;
    // Record files name Auto A1, which must exist as RECID 1.
    if (table == QLatin1String("PROVOZ"))
        db.exec(QStringLiteral("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Auto', 'A1')"));
    const int before = count(db, table);
    Exchange::Importer importer(db.db());
    const Exchange::ImportPlan first = importer.plan(Csv::decode(bytes));
    QCOMPARE(first.additions(), added);
    QCOMPARE(first.duplicates, 0);
    importer.apply(first);
    QCOMPARE(count(db, table), before + added);
    // Only the Windows-1250 row checks decoded text: Žďár must survive the code page, and "1
    // 000,0" must be stored as 1000.
    if (QByteArray(QTest::currentDataTag()).contains("1250")) {
        QCOMPARE(db.scalar(QStringLiteral("SELECT POPIS FROM PROVOZ WHERE JEDNOTKA = 2")).toString(),
                 QStringLiteral("Žďár"));
        QCOMPARE(db.scalar(QStringLiteral("SELECT HODNOTA FROM PROVOZ WHERE JEDNOTKA = 2")).toDouble(), 1000.0);
    }

    const Exchange::ImportPlan second = importer.plan(Csv::decode(bytes));
    QCOMPARE(second.additions(), 0);
    QCOMPARE(second.duplicates, added);
    importer.apply(second);
    QCOMPARE(count(db, table), before + added);

    // One more row in the file: only that one is new.
    const QByteArray more = bytes + bytes.mid(bytes.lastIndexOf("\r\n", bytes.size() - 3) + 2);
    const Exchange::ImportPlan third = importer.plan(Csv::decode(more));
    QCOMPARE(third.additions(), 1);
    QCOMPARE(third.duplicates, added);
}

// Rows in no order of dates are written oldest first, rows of one day in the
// order of the file.
void TestExchange::recordsOldestFirst()
{
    TestDb db;
    db.exec(QStringLiteral("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Auto', 'A1')"));
    const QByteArray bytes("Datum;Hodnota;Jednotka;Popis\n"
                           "1.1.2026;1;km;a\n"
                           "3.1.2026;2;km;c\n"
                           "1.1.2026;3;km;a\n"
                           "5.1.2026;4;km;e\n"
                           "2.1.2026;5;km;b\n"
                           "5.1.2026;6;km;f\n");
    Exchange::Importer importer(db.db());
    // Sorted by date, keeping file order within a day: 1.1 gives 1a then 3a, 2.1 gives 5b, 3.1
    // gives 2c, and 5.1 gives 4e then 6f.
    const Exchange::ImportPlan plan = importer.plan(Csv::decode(bytes), 1);
    QStringList planned;
    for (const Exchange::RecordRow &row : plan.records)
        planned << QString::number(row.amount) + plan.text(row.description);
    QCOMPARE(planned, (QStringList{"1a", "3a", "5b", "2c", "4e", "6f"}));
    QCOMPARE(importer.apply(plan).recordsAdded, 6);
    // The RECID order in the table must match the plan, so records are inserted in planned order.
    QSqlQuery q(db.db());
    QVERIFY(q.exec(QStringLiteral("SELECT HODNOTA, POPIS FROM PROVOZ ORDER BY RECID")));
    QStringList written;
    while (q.next())
        written << QString::number(q.value(0).toDouble()) + q.value(1).toString();
    QCOMPARE(written, planned);
}

void TestExchange::runningStatesAfterImport()
{
    // Device 1 starts at 1000 km and already has a km record on 1 March with state 1050; device 2
    // has one record. The file adds an earlier km record, whose Stav of 999 is not what gets
    // stored, and two hour records.
    TestDb db;
    db.exec(QStringLiteral(
        "INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKK) VALUES ('Auto', 'A1', 1000), ('Bagr', 'B7', 5)"));
    db.exec(QStringLiteral("INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA, PRIZNAK) VALUES "
                           "(1, '2026-03-01', 1, 50.5, 1050), (2, '2026-03-01', 1, 10, 15)"));
    const QByteArray bytes = QStringLiteral("Zařízení;Datum;Hodnota;Jednotka;Stav;Popis\n"
                                            "Auto A1  (1);10.01.2026;100,4;km;999;\n"
                                            "Auto A1  (1);01.02.2026;3,5;hod;;\n"
                                            "Auto A1  (1);01.03.2026;2,5;hod;;\n")
                                 .toUtf8();
    Exchange::Importer importer(db.db());
    // Only device 1 got records, so only its states are recomputed, and device 2 keeps its state
    // of 15.
    const Exchange::ImportResult result = importer.apply(importer.plan(Csv::decode(bytes)));
    QCOMPARE(result.recordsAdded, 3);
    QCOMPARE(result.devicesWithRecords, QList<qint64>{1});
    QSqlQuery q(db.db());
    // Sorted by device, date and RECID, so the two 1 March rows of different units come in a fixed
    // order.
    QVERIFY(q.exec(QStringLiteral("SELECT ZARID, DATUM, JEDNOTKA, PRIZNAK FROM PROVOZ ORDER BY ZARID, DATUM, RECID")));
    QStringList states;
    while (q.next())
        states << QStringLiteral("%1 %2 %3 %4")
                      .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString());
    // km: 1000 + 100 (100.4) = 1100, then the old record 1100 + 50 (50.5
    // to even) = 1150; hours 4 (3.5 to even), then 4 + 2 (2.5 to even) = 6;
    // the other device is left alone.
    QCOMPARE(states, (QStringList{QStringLiteral("1 2026-01-10 1 1100"), QStringLiteral("1 2026-02-01 2 4"),
                                  QStringLiteral("1 2026-03-01 1 1150"), QStringLiteral("1 2026-03-01 2 6"),
                                  QStringLiteral("2 2026-03-01 1 15")}));
}

// No number follows the highest one: SQLite picks free numbers of its own,
// and the states still follow the dates.
void TestExchange::importAfterTheHighestRecordNumber()
{
    // SQLite numbers on below a record at the highest number; a server's
    // counter ends there.
    if (TestStore::onServer())
        QSKIP("the server's record numbers end at the highest number");
    TestDb db;
    db.exec(QStringLiteral("INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKK) VALUES ('Auto', 'A1', 1000)"));
    // 9223372036854775807 is the largest 64-bit integer, so no record number can follow this one.
    db.exec(QStringLiteral("INSERT INTO PROVOZ (RECID, ZARID, DATUM, JEDNOTKA, HODNOTA, PRIZNAK) VALUES "
                           "(9223372036854775807, 1, '2026-03-01', 1, 50, 1050)"));
    const QByteArray bytes = QStringLiteral("Zařízení;Datum;Hodnota;Jednotka\n"
                                            "Auto A1;10.01.2026;100;km\nAuto A1;01.04.2026;7;km\n")
                                 .toUtf8();
    Exchange::Importer importer(db.db());
    // Both records still go in. States follow the dates, not the record numbers: 1000 + 100 = 1100
    // on 10 January, the old 50 makes 1150 on 1 March, and 7 more on 1 April make 1157.
    QCOMPARE(importer.apply(importer.plan(Csv::decode(bytes))).recordsAdded, 2);
    QSqlQuery q(db.db());
    QVERIFY(q.exec(QStringLiteral("SELECT DATUM, PRIZNAK FROM PROVOZ ORDER BY DATUM")));
    QStringList states;
    while (q.next())
        states << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString();
    QCOMPARE(states, (QStringList{QStringLiteral("2026-01-10 1100"), QStringLiteral("2026-03-01 1150"),
                                  QStringLiteral("2026-04-01 1157")}));
}

void TestExchange::failedWriteLeavesNothing()
{
    TestDb db;
    db.exec(QStringLiteral("INSERT INTO ZARIZENI (NAZEV, OZNACENI) VALUES ('Auto', 'A1'), ('Bagr', 'B7')"));
    const QByteArray bytes = QStringLiteral("Zařízení;Datum;Hodnota;Jednotka\n"
                                            "Auto A1  (1);1.1.2026;1;km\nBagr B7  (1);1.1.2026;1;km\n")
                                 .toUtf8();
    Exchange::Importer importer(db.db());
    // The plan is made while both devices exist; the device deleted after it leaves the planned
    // second record pointing at nothing.
    const Exchange::ImportPlan plan = importer.plan(Csv::decode(bytes));
    QCOMPARE(plan.records.size(), 2);
    // The second device goes away between the preview and the write.
    db.exec(QStringLiteral("DELETE FROM ZARIZENI WHERE RECID = 2"));
    // apply throws AppError, and not even the first record, whose device still exists, is left
    // behind: the write is all or nothing.
    QVERIFY_THROWS_EXCEPTION(AppError, importer.apply(plan));
    QCOMPARE(count(db, QStringLiteral("PROVOZ")), 0);
    // The connection is usable and outside a transaction afterwards.
    QVERIFY(db.db().transaction());
    QVERIFY(db.db().rollback());

    // A database that takes no writes: said in Czech, the database's words as the detail.
    db.exec(db.onServer() ? QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY")
                          : QStringLiteral("PRAGMA query_only = ON"));
    // QFAIL catches an apply that returns without throwing; the catch checks the message's prefix
    // and then the driver's own words, which differ between SQLite and the server.
    try {
        importer.apply(importer.plan(Csv::decode(bytes)));
        QFAIL("the import wrote into a read-only database");
    } catch (const AppError &e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("Do databáze nelze zapisovat")), qPrintable(e.message()));
        if (db.onServer()) {
            QVERIFY2(e.message().contains(QStringLiteral("\r\nPodrobnosti: ")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("read-only transaction")), qPrintable(e.message()));
        } else {
            QVERIFY2(e.message().contains(QStringLiteral("\r\nPodrobnosti: attempt to write a readonly database")),
                     qPrintable(e.message()));
        }
    }
    QCOMPARE(count(db, QStringLiteral("PROVOZ")), 0);
}

// ---------------------------------------------------------------- the main window's grids

void TestExchange::openProgram(const QString &home)
{
    // XDG_DATA_HOME sends the data the program keeps under the XDG data home into the scratch
    // folder, so each test starts from a fresh one.
    qputenv("XDG_DATA_HOME", home.toUtf8());
    CoreUi::setHelp([](int) { return false; });
    m_store = std::make_unique<TestDataStore>();
    m_data = std::make_unique<Tdm>();
    dm = m_data.get();
    m_store->create(*m_data);
    // The window is built only after the store has created the module's database.
    m_window = std::make_unique<TsvcMainWnd>();
    m_window->show();
    // Waiting for exposure makes sure later clicks and key presses reach a shown window.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestExchange::closeProgram()
{
    // The window goes before the module it reads from, and DataModuleDestroy runs before the
    // module object is freed; the null check lets this run when no module was made.
    m_window.reset();
    if (m_data)
        m_data->DataModuleDestroy();
    m_data.reset();
    dm = nullptr;
    CoreUi::setHelp(nullptr);
}

void TestExchange::closeLists()
{
    // Iterates over a copy of the open windows, so closing them cannot change the list being
    // walked; deferred deletions then run at once, so the report windows are gone before
    // closeProgram frees the data module.
    for (QWidget *w : QList<QWidget *>(openWindows))
        w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestExchange::fillFleet()
{
    // Four devices, two of them both Škoda Octavia 1AB 2345, with texts that need quoting or
    // guarding (a semicolon and quotes, a leading =, a line break), and six records: five for
    // device 1 in three units and one for the Bagr, device 3. Records are inserted without the
    // state column.
    QSqlQuery q(m_data->db);
    for (const char *sql : {
             "INSERT INTO ZARIZENI (NAZEV, OZNACENI, POCATEKP, POCATEKK, POPIS) VALUES "
             "('Škoda Octavia', '1AB 2345', '2019-03-01', 12000, 'služební; \"modrá\"'), "
             "('Škoda Octavia', '1AB 2345', '2021-06-30', NULL, '=druhá'), "
             "('Bagr', 'JCB 3CX', '2020-05-15', 0, ''), "
             "('Žací traktor', 'ZT-1', '2022-04-01', 250, 'zahrada\nsever')",
             "INSERT INTO PROVOZ (ZARID, DATUM, JEDNOTKA, HODNOTA, POPIS) VALUES "
             "(1, '2026-01-10', 1, 100.4, 'Brno'), (1, '2026-01-10', 1, 20, 'Brno zpět'), "
             "(1, '2026-02-01', 2, 3, '-servis'), (1, '2026-03-01', 1, 1234.5, 'Praha; zpět'), "
             "(1, '2026-03-02', 3, 1, ''), (3, '2026-01-05', 2, 7.5, 'výkop')",
         })
        QVERIFY2(q.exec(QString::fromUtf8(sql)), sql);
    // Refresh so the devices table sees the rows inserted through plain SQL.
    m_data->tZarizeni->refresh();
    // Correct running states, as the program keeps them.
    for (qint64 id : {1, 3}) {
        // recalcStates works on the current device, so each device that has records is located
        // first.
        QVERIFY(m_data->locateRecord(*m_data->tZarizeni, id, id));
        m_data->recalcStates();
    }
    // Leaves the first device current.
    m_data->tZarizeni->first();
}

bool TestExchange::importConfirmed(const QString &path)
{
    // The handler confirms the preview with OK and closes any other modal window; the result is
    // true only when the preview appeared and importFrom reported something added.
    bool shown = false;
    whenModalShown([&shown](QWidget *w) {
        auto *window = qobject_cast<TfImport *>(w);
        shown = window != nullptr;
        if (window)
            window->bOK->click();
        else
            w->close();
    });
    const bool added = m_window->importFrom(path);
    return shown && added;
}

void TestExchange::gridExportFollowsGrid()
{
    ScratchDir home;
    openProgram(home.path());
    fillFleet();
    TDBGrid *grid = m_window->gridZarizeni;
    // Titles come from the grid's columns, and numbers and dates are formatted as the cells show
    // them, e.g. 12 000 and 01.03.2019.
    Csv::Sheet all = GridExport::sheetOf(grid);
    QCOMPARE(all.header, (QStringList{QStringLiteral("No"), QStringLiteral("Název, druh"), QStringLiteral("Označení"),
                                      QStringLiteral("Počátek provozu"), QStringLiteral("Počáteční stav [km]"),
                                      QStringLiteral("Popis")}));
    QCOMPARE(all.rows.size(), 4);
    // Sorted by designation, as the table is; texts as the cells show them.
    QCOMPARE(all.rows[0], (QStringList{QStringLiteral("1"), QStringLiteral("Škoda Octavia"), QStringLiteral("1AB 2345"),
                                       QStringLiteral("01.03.2019"), QStringLiteral("12 000"),
                                       QStringLiteral("služební; \"modrá\"")}));

    // The grid's own filter, sort and hidden columns.
    grid->setConditions({{1, QStringLiteral("obsahuje"), QStringLiteral("škoda")}});
    // The condition on column 1 keeps both Octavias, whose names begin with a capital Š; sorting
    // the order column descending then puts No 2 first.
    grid->sortByColumn(0, Qt::DescendingOrder);
    grid->setColumnHidden(5, true);
    const Csv::Sheet shown = GridExport::sheetOf(grid);
    QCOMPARE(shown.header.size(), 5);
    QVERIFY(!shown.header.contains(QStringLiteral("Popis")));
    QCOMPARE(shown.rows.size(), 2);
    QCOMPARE(shown.rows[0][0], QStringLiteral("2"));
    QCOMPARE(shown.rows[1][0], QStringLiteral("1"));
    // The text filter typed into the grid.
    grid->setConditions({});
    grid->setColumnHidden(5, false);
    // With the conditions cleared and column 5 shown again, only the text filter is in force, and
    // JCB matches the Bagr's designation alone; it is cleared again before closing.
    m_data->setZarFilter(QStringLiteral("JCB"));
    QCOMPARE(GridExport::sheetOf(grid).rows.size(), 1);
    m_data->setZarFilter(QString());
    closeProgram();
}

void TestExchange::gridRoundTrip()
{
    // Exports the devices and device 1's records from one program, imports them into a fresh one
    // and exports again. The second files must equal the first, compared as text so any difference
    // is printed readably.
    ScratchDir files;
    const QString devicesA = files.filePath(QStringLiteral("zarizeni-a.csv"));
    const QString devicesB = files.filePath(QStringLiteral("zarizeni-b.csv"));
    const QString recordsA = files.filePath(QStringLiteral("provoz-a.csv"));
    const QString recordsB = files.filePath(QStringLiteral("provoz-b.csv"));
    auto bytesOf = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    ScratchDir first;
    openProgram(first.path());
    fillFleet();
    QString reason;
    QVERIFY2(GridExport::writeGrid(m_window->gridZarizeni, devicesA, &reason), qPrintable(reason));
    QVERIFY(m_data->locateRecord(*m_data->tZarizeni, 1, 1));
    // Device 1's five records from fillFleet.
    QCOMPARE(m_window->gridProvoz->model()->rowCount(), 5);
    QVERIFY2(GridExport::writeGrid(m_window->gridProvoz, recordsA, &reason), qPrintable(reason));
    closeProgram();

    // Into an empty database: the devices, then the first device's records
    // (recognised by the device title over the grid's last column).
    ScratchDir second;
    openProgram(second.path());
    QVERIFY(m_data->tZarizeni->isEmpty());
    // The devices file goes through the preview into the empty database, and both Octavias come
    // back, four devices in all.
    QVERIFY(importConfirmed(devicesA));
    QCOMPARE(m_data->tZarizeni->recordCount(), 4);
    QVERIFY(GridExport::writeGrid(m_window->gridZarizeni, devicesB, &reason));
    QCOMPARE(QString::fromUtf8(bytesOf(devicesB)), QString::fromUtf8(bytesOf(devicesA)));

    QVERIFY(m_data->locateRecord(*m_data->tZarizeni, 3, 3)); // another device is current
    QVERIFY(importConfirmed(recordsA));
    QSqlQuery q(m_data->db);
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM PROVOZ WHERE ZARID = 1")) && q.next());
    QCOMPARE(q.value(0).toInt(), 5);
    QVERIFY(m_data->locateRecord(*m_data->tZarizeni, 1, 1));
    QVERIFY(GridExport::writeGrid(m_window->gridProvoz, recordsB, &reason));
    QCOMPARE(QString::fromUtf8(bytesOf(recordsB)), QString::fromUtf8(bytesOf(recordsA)));

    // The same files again add nothing; the preview says so and cannot write.
    bool nothingToAdd = false;
    // The handler records whether the preview had OK disabled and reported the four devices
    // already present, then closes it, so importFrom must return false.
    whenModalShown([&nothingToAdd](QWidget *w) {
        auto *window = qobject_cast<TfImport *>(w);
        nothingToAdd =
            window && !window->bOK->isEnabled() && window->lInfo->text().contains(QStringLiteral("Již v databázi: 4."));
        w->close();
    });
    QVERIFY(!m_window->importFrom(devicesA));
    QVERIFY(nothingToAdd);
    QCOMPARE(m_data->tZarizeni->recordCount(), 4);
    closeProgram();
}

// "Export termínů do kalendáře..." ends the menu "Výstupy", asks for the
// file in the export's dialog and writes the calendar of every device.
void TestExchange::calendarCommandAtTheEndOfOutputs()
{
    ScratchDir home;
    openProgram(home.path());
    fillFleet();
    QMenu *outputs = nullptr;
    // The menu is found by its text with the & of its accelerator removed.
    for (QAction *menu : m_window->menuBar()->actions())
        if (menu->menu() && menu->text().remove('&') == QStringLiteral("Výstupy"))
            outputs = menu->menu();
    QVERIFY(outputs);
    QAction *command = outputs->actions().constLast();
    QCOMPARE(command->objectName(), QStringLiteral("acExportCal"));
    QCOMPARE(command->text(), QStringLiteral("Export termínů do kalendáře..."));
    QVERIFY(outputs->actions().at(outputs->actions().size() - 2)->isSeparator());
    QVERIFY(command->isEnabled());

    const QString path = home.filePath(QStringLiteral("terminy"));
    QStringList filters;
    int topic = 0;
    QString message;
    // Records the file dialog's filters and help topic and chooses the path without an extension.
    // The second handler is set before accepting, because the message about what was written comes
    // up only after the dialog closes.
    whenModalShown([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (dialog) {
            filters = dialog->nameFilters();
            topic = dialog->property("helpContext").toInt();
            dialog->selectFile(path);
            // Then the message of what was written.
            whenModalShown([&message](QWidget *shown) {
                if (auto *said = qobject_cast<TfDialogy *>(shown))
                    message = said->memo->toPlainText();
                shown->close();
            });
            // QFileDialog declares its accept override protected, so it is called through the
            // meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            w->close();
        }
    });
    command->trigger();
    QCOMPARE(filters.value(0), QStringLiteral("Kalendář iCalendar (*.ics)"));
    // The program appends .ics to a name typed without it, and its message counts the items
    // Calendar::collect finds in the database.
    QCOMPARE(message,
             Calendar::writtenMessage(int(Calendar::collect(m_data->db).size()), path + QStringLiteral(".ics")));
    QFile written(path + QStringLiteral(".ics"));
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    QVERIFY(bytes.startsWith("BEGIN:VCALENDAR\r\n"));
    QVERIFY(bytes.endsWith("END:VCALENDAR\r\n"));
    // One VEVENT for each collected item, inside the calendar's opening and closing lines, each
    // ending in CRLF.
    QCOMPARE(int(bytes.count("BEGIN:VEVENT")), int(Calendar::collect(m_data->db).size()));
    // The chosen folder is stored under export/folder for the next export.
    QCOMPARE(m_data->iniFile->readString(QStringLiteral("export"), QStringLiteral("folder"), QString()),
             QFileInfo(path).absolutePath());
    // Off while no database is connected, like the evaluation of all devices.
    m_window->enableActions(false);
    QVERIFY(!command->isEnabled());
    m_window->enableActions(true);
    QVERIFY(command->isEnabled());
    QCOMPARE(topic, 802);
    closeProgram();
}

void TestExchange::exportCommandsInPopupMenus()
{
    ScratchDir home;
    openProgram(home.path());
    // Each of the four pop-up menus must end with a separator and a CSV export command whose tool
    // tip says more than its text.
    for (QMenu *menu : {m_window->popupZ, m_window->popupPz, m_window->popupU, m_window->popupPd}) {
        QAction *last = menu->actions().constLast();
        QVERIFY2(last->objectName().startsWith(QStringLiteral("acExport")), qPrintable(menu->objectName()));
        QCOMPARE(last->text(), QStringLiteral("Export do CSV..."));
        QVERIFY(!last->toolTip().isEmpty() && last->toolTip() != last->text());
        QVERIFY(menu->actions().at(menu->actions().size() - 2)->isSeparator());
    }
    // The command asks for the file and writes what the grid shows.
    fillFleet();
    const QString path = home.filePath(QStringLiteral("vybrane"));
    bool asked = false;
    whenModalShown([&asked, path](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        asked = dialog && dialog->acceptMode() == QFileDialog::AcceptSave;
        if (dialog) {
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            w->close();
        }
    });
    // The device pop-up's export writes path + .csv, with exactly the bytes of the grid's sheet.
    m_window->popupZ->actions().constLast()->trigger();
    QVERIFY(asked);
    QFile written(path + QStringLiteral(".csv"));
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), Csv::encode(GridExport::sheetOf(m_window->gridZarizeni)));
    // The folder is remembered for the next time.
    QCOMPARE(m_data->iniFile->readString(QStringLiteral("export"), QStringLiteral("folder"), QString()),
             QFileInfo(path).absolutePath());

    QAction *import = m_window->findChild<QAction *>(QStringLiteral("acImport"));
    QVERIFY(import);
    QCOMPARE(import->text(), QStringLiteral("Import z CSV..."));
    // The import command asks for the file (in the folder used last) and
    // shows the preview: the file just written holds only known devices.
    QString previewInfo;
    bool opened = false;
    // The import's file dialog must open in the folder the export stored. The preview handler is
    // set before the dialog is accepted, and the preview is closed without importing.
    whenModalShown([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        opened = dialog && dialog->acceptMode() == QFileDialog::AcceptOpen
                 && dialog->directory().absolutePath() == QFileInfo(path).absolutePath();
        whenModalShown([&](QWidget *preview) {
            if (auto *window = qobject_cast<TfImport *>(preview))
                previewInfo = window->lInfo->text();
            preview->close();
        });
        if (dialog) {
            dialog->selectFile(path + QStringLiteral(".csv"));
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            w->close();
        }
    });
    import->trigger();
    QVERIFY(opened);
    QVERIFY2(previewInfo.contains(QStringLiteral("Přidá se: 0 zařízení. Již v databázi: 4.")), qPrintable(previewInfo));
    // Like every data command, it is off while no database is connected.
    m_window->enableActions(false);
    QVERIFY(!import->isEnabled());
    m_window->enableActions(true);
    QVERIFY(import->isEnabled());
    closeProgram();
}

void TestExchange::previewCancelWritesNothing()
{
    ScratchDir home;
    openProgram(home.path());
    const QString path = home.filePath(QStringLiteral("zarizeni.csv"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(cp1250(
        QStringLiteral("\"Název, druh\",Označení,Počátek provozu\r\nJeřáb,J1,1.1.2020\r\nJeřáb,J2,1.13.2020\r\n")));
    f.close();
    int added = -1;
    int rejected = -1;
    QStringList visited;
    bool closedByEnter = false;
    // Drives the preview from the keyboard: from the new-rows grid, the first Tab must reach the
    // refused-rows grid, and Cancel must be reached within four presses; Enter on it must close
    // the window. If the window is still open, Cancel is clicked so importFrom can return and the
    // failure is reported.
    whenModalShown([&](QWidget *w) {
        auto *window = qobject_cast<TfImport *>(w);
        if (window) {
            added = window->gridNew->model()->rowCount();
            rejected = window->gridErrors->model()->rowCount();
            // By keyboard: Tab leaves each list for the next control, Enter
            // presses the focused button.
            QApplication::setActiveWindow(window);
            // The window is made active and waited for, so key presses go to its focus widget.
            QVERIFY(QTest::qWaitForWindowActive(window));
            window->gridNew->setFocus();
            for (int i = 0; i < 4 && QApplication::focusWidget() != window->bCancel; ++i) {
                platformKeyClick(QApplication::focusWidget(), Qt::Key_Tab, QStringLiteral("\t"));
                visited << QApplication::focusWidget()->objectName();
            }
            platformKeyClick(QApplication::focusWidget(), Qt::Key_Return, QStringLiteral("\r"));
            closedByEnter = !window->isVisible();
            if (window->isVisible())
                window->bCancel->click();
        } else {
            w->close();
        }
    });
    QVERIFY(!m_window->importFrom(path));
    QCOMPARE(added, 1);
    QCOMPARE(rejected, 1);
    QCOMPARE(visited.value(0), QStringLiteral("gridErrors"));
    QCOMPARE(visited.last(), QStringLiteral("bCancel"));
    QVERIFY(closedByEnter);
    QVERIFY(m_data->tZarizeni->isEmpty());

    // A file that cannot be read at all is reported, nothing is written.
    QString message;
    whenModalShown([&message](QWidget *w) {
        if (auto *d = qobject_cast<TfDialogy *>(w))
            message = d->memo->toPlainText();
        w->close();
    });
    // Opening with WriteOnly truncates the file. The new content has a quote that is never closed,
    // so the read fails and only an error message is shown.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("Datum;Hodnota;Jednotka\n\"1.1.2026;5;km\n");
    f.close();
    QVERIFY(!m_window->importFrom(path));
    QVERIFY2(message.contains(QStringLiteral("nejsou do konce souboru uzavřeny")), qPrintable(message));
    QVERIFY(m_data->tZarizeni->isEmpty());
    closeProgram();
}

void TestExchange::printedListExport()
{
    ScratchDir home;
    openProgram(home.path());
    fillFleet();
    QVERIFY(m_data->locateRecord(*m_data->tZarizeni, 1, 1));
    // Device 1 is current. The date dialog is answered with 1 January to 28 February 2026 and
    // confirmed with BitBtn1, after which the record list is the newest open window.
    whenModalShown([](QWidget *w) {
        if (auto *d = qobject_cast<TfDatF *>(w)) {
            d->checkAll->setChecked(false);
            d->dOd->setDate(QDate(2026, 1, 1));
            d->dDo->setDate(QDate(2026, 2, 28));
            d->BitBtn1->click();
        } else {
            w->close();
        }
    });
    m_window->action(QStringLiteral("acPrintP"))->trigger();
    QVERIFY(!openWindows.isEmpty());
    auto *list = qobject_cast<TrRepo *>(openWindows.last());
    QVERIFY(list);

    // The command after the report window's own pop-up items.
    QAction *command = list->popup->actions().constLast();
    QCOMPARE(command->objectName(), QStringLiteral("acExportList"));
    QCOMPARE(command->text(), QStringLiteral("Export do CSV..."));
    QVERIFY(list->popup->actions().at(list->popup->actions().size() - 2)->isSeparator());

    // The list's prepared report becomes a sheet whose header is the title and the period. Three
    // of device 1's five records fall in the range; states run 12000 + 100 (100,4 rounded) = 12
    // 100 and + 20 = 12 120 km, and 3 for hours. The sum row adds 100,4 + 20 = 120,4 km and 3,0
    // hod.
    const Csv::Sheet sheet = ReportExport::sheetOf(list->RLReport, list->prepared(), list->dateRange);
    QCOMPARE(sheet.header, (QStringList{QStringLiteral("Seznam provozních záznamů 1AB 2345"),
                                        QStringLiteral("Období: 01.01.2026 - 28.02.2026")}));
    const QList<QStringList> expected{
        {"Datum", "Hodnota", "Jednotka", "Stav [km]", "Popis"},
        {"10.01.2026", "100,4", "km", "12 100", "Brno"},
        {"10.01.2026", "20,0", "km", "12 120", "Brno zpět"},
        {"01.02.2026", "3,0", "hod", "3", "-servis"},
        // The sums of the same range as the last row.
        {"c e l k e m", "120,4 km; 3,0 hod", "", "", ""},
    };
    QCOMPARE(sheet.rows, expected);
    QCOMPARE(ReportExport::rangeText(QString()), QStringLiteral("Období: vše"));

    // Written through the command.
    const QString path = home.filePath(QStringLiteral("provoz-leden-unor.csv"));
    // The chosen name already ends in .csv, and the written bytes must equal the encoded sheet.
    whenModalShown([path](QWidget *w) {
        if (auto *dialog = qobject_cast<QFileDialog *>(w)) {
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            w->close();
        }
    });
    command->trigger();
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), Csv::encode(sheet));
    // Report windows go before the data module.
    closeLists();
    closeProgram();
}

void TestExchange::printedListTitles_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("firstRow");

    // Each row names a print command, the header lines its list must give, its column titles and
    // its first data row. Only the performed-maintenance list has a period line, and the CRLF in
    // its note comes out as "; ".
    QTest::newRow("devices") << "acPrintZ" << QStringList{"Seznam zařízení"}
                             << QStringList{"No", "Název", "Označení", "Popis", "Počátek provozu"}
                             << QStringList{"1", "Bagr", "JCB 3CX", "", "15.05.2020"};
    QTest::newRow("prescribed work")
        << "acPrintU" << QStringList{"Seznam předepsaných prací 1AB 2345"}
        << QStringList{"Předepsané práce / úkony", "Druh", "Hodnota", "Jednotka", "Počátek", "Vyprší dne"}
        << QStringList{"Výměna oleje", "Periodicky", "15 000", "km", "", ""};
    QTest::newRow("performed maintenance, whole range")
        << "acPrintUdr" << QStringList{"Seznam provedené údržby 1AB 2345", "Období: vše"}
        << QStringList{"Název", "Provedeno", "Poznámka"} << QStringList{"Výměna oleje", "05.01.2026", "dílna; Brno"};
}

void TestExchange::printedListTitles()
{
    QFETCH(QString, command);
    QFETCH(QStringList, header);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, firstRow);
    ScratchDir home;
    openProgram(home.path());
    fillFleet();
    // Adds one task name, a prescribed task for device 1 with value 15000 in unit 1, and one
    // performed maintenance on 5 January 2026 whose note holds a CRLF.
    QSqlQuery q(m_data->db);
    QVERIFY(q.exec("INSERT INTO NAZVYUK (NAZEV) VALUES ('Výměna oleje')"));
    QVERIFY(
        q.exec("INSERT INTO UKONY (ZARID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA, PROVOZ) VALUES (1, 1, 1, 1, 15000, 'Y')"));
    QVERIFY(
        q.exec("INSERT INTO PROVED (ZARID, UKONID, PROVEDENO, POZNAMKA) VALUES (1, 1, '2026-01-05', 'dílna\r\nBrno')"));
    m_data->tZarizeni->refresh();
    QVERIFY(m_data->locateRecord(*m_data->tZarizeni, 1, 1));
    // Only the lists of a period ask for it.
    if (header.size() > 1) {
        // A second header line marks a list over a period; its date dialog is answered with the
        // whole range.
        whenModalShown([](QWidget *w) {
            if (auto *d = qobject_cast<TfDatF *>(w)) {
                d->checkAll->setChecked(true);
                d->BitBtn1->click();
            } else {
                w->close();
            }
        });
    }
    m_window->action(command)->trigger();
    QVERIFY(!openWindows.isEmpty());
    auto *list = qobject_cast<TrRepo *>(openWindows.last());
    QVERIFY(list);
    const Csv::Sheet sheet = ReportExport::sheetOf(list->RLReport, list->prepared(), list->dateRange);
    QCOMPARE(sheet.header, header);
    // Row 0 of the sheet holds the column titles and row 1 the first data row.
    QVERIFY(sheet.rows.size() >= 2);
    QCOMPARE(sheet.rows[0], titles);
    QCOMPARE(sheet.rows[1], firstRow);
    closeLists();
    closeProgram();
}

// QTEST_MAIN supplies main, creating the application object the widget tests need and running the
// test slots in the order they are declared.
QTEST_MAIN(TestExchange)
#include "tst_exchange.moc"
