// Times the printed lists against reads of the same rows from SQLite:
//   - the report layer: the operation-record list of a device with 10,000
//     records laid out (time, time per page, against 20 plain reads of its
//     rows), its growth with the number of rows (time and peak memory in a
//     fresh process), and the first page painted against all pages;
//   - the five lists of the program (report windows, as the print commands
//     build them) for fleet L's largest device, and the device list of all
//     devices: preparation time and pages against reads of their rows.
//
// The floors read the same rows by the best plan: a device's rows by record
// number, put in the list's order in memory.
//
//   bench_reports [<fleet.db3>] [--runs N] [--order date|device]
//
// Without a database, fleets of 100, 2,000 and 8,000 devices are generated
// and measured in turn. Either way the benchmark works on a copy to which it
// adds one device with 10,000 operation records.

#include "fleet.h"
#include "timing.h"

#include "data/apperror.h"
#include "data/datamodule.h"
#include "platform/windowregistry.h"
#include "reports/layout.h"
#include "reports/painter.h"
#include "reports/sqlrowsource.h"
#include "reports/ui/reportwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTimer>

#include "dialogs/daterangedialog.h"

#include <cstdio>

namespace {

const QString workFolder = QString::fromLatin1(Tdm::workFolderName);
constexpr int heavyRecords = 10000;
volatile qint64 sink = 0;

using Bench::median;
using Bench::milliseconds;

void exec(QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw AppError(q.lastError().text());
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw AppError(q.lastError().text());
}

// The record numbers of a device's rows, known before the timing (as the
// program knows them from its index of each device's rows).
QString rowsOf(const QSqlDatabase &db, const QString &table, qint64 device)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT RECID FROM %1 WHERE ZARID=%2").arg(table).arg(device)))
        throw AppError(q.lastError().text());
    QStringList ids;
    while (q.next())
        ids << q.value(0).toString();
    return ids.join(QLatin1Char(','));
}

// The floor of a list: its rows read by the best plan (the device's rows by
// record number), every column as a plain client reads it, and put in the
// list's order in memory (stable, so ties stay by record number).
qint64 readSorted(const QSqlDatabase &db, const QString &sql, int sortColumn, bool descending)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql))
        throw AppError(q.lastError().text());
    std::vector<QVariantList> rows;
    while (q.next()) {
        const int columns = q.record().count();
        QVariantList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            row << q.value(c);
            sink = sink + row.back().toString().size();
        }
        rows.push_back(std::move(row));
    }
    if (sortColumn >= 0)
        std::stable_sort(rows.begin(), rows.end(), [&](const QVariantList &a, const QVariantList &b) {
            const QString x = a.value(sortColumn).toString(), y = b.value(sortColumn).toString();
            return descending ? y < x : x < y;
        });
    return qint64(rows.size());
}

// A bus with ten years of daily trips: 10,000 operation records. Returns its RECID.
qint64 addHeavyDevice(const QString &path)
{
    qint64 id = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("heavy"));
        db.setDatabaseName(path);
        if (!db.open())
            throw AppError(db.lastError().text());
        db.transaction();
        exec(db, QStringLiteral("INSERT INTO ZARIZENI (NAZEV,OZNACENI,POCATEKP,POCATEKK,POPIS,TXT) VALUES "
                                "('Autobus SOR','9A9 9999','2015-01-01',120000,'Linková doprava',"
                                "'Pravidelná údržba v depu.\r\nKontakt: dispečink')"));
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT MAX(RECID) FROM ZARIZENI"));
        q.next();
        id = q.value(0).toLongLong();
        const QDate start(2015, 1, 1);
        qint64 km = 120000;
        for (int i = 0; i < heavyRecords; ++i) {
            const QDate day = start.addDays(i * 3650 / heavyRecords);
            const double amount = 100 + (i * 37) % 400 + 0.5;
            km += qint64(amount);
            exec(db,
                 QStringLiteral("INSERT INTO PROVOZ (ZARID,PRIZNAK,DATUM,POPIS,JEDNOTKA,HODNOTA) VALUES (?,?,?,?,1,?)"),
                 {id, km, day.toString(Qt::ISODate), QStringLiteral("Jízdy linky %1").arg(100 + i % 50), amount});
        }
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("heavy"));
    return id;
}

// The floors' statements: the same rows and columns as the lists read, by
// record number (works and performances sorted by the work-name number and
// the date in memory).
QString operationsFloorSql(const QString &ids)
{
    return QStringLiteral("SELECT RECID,DATUM,POPIS,HODNOTA,JEDNOTKA,PRIZNAK FROM PROVOZ WHERE RECID IN (%1)").arg(ids);
}

// The program's statement of the device's operation-record list (its rows
// named by record number from the connection's row index), the first
// `limit` rows when given.
QString operationsSql(const QSqlDatabase &db, qint64 device, int limit = 0)
{
    QString sql = TrRepo::operationsQuery(db, device, QString());
    if (limit > 0)
        sql += QStringLiteral(" LIMIT %1").arg(limit);
    return sql;
}

// The operation-record list's bands and columns on the report layer alone.
void defineOperationList(Report::ReportDefinition &report)
{
    report.title = QStringLiteral("Seznam provozních záznamů");
    report.header.height = 116;
    report.header.borders = Report::BottomBorder;
    auto label = [&](Report::Band &band, double left, double top, double points, const QString &text) {
        Report::Element *e = band.add(Report::ElementKind::Label);
        e->left = left;
        e->top = top;
        e->text = text;
        e->autoSize = true;
        QFont font = report.font;
        font.setPointSizeF(points);
        e->font = font;
        return e;
    };
    label(report.header, 4, 8, 11, QStringLiteral("Autobus SOR 9A9 9999 (1)"));
    for (const auto &[left, caption] : std::initializer_list<std::pair<double, const char *>>{
             {4, "Datum"}, {150, "Hodnota"}, {238, "Stav [km]"}, {300, "Popis"}})
        label(report.header, left, 102, 8, QString::fromUtf8(caption))->font->setBold(true);
    Report::Element *date = report.header.add(Report::ElementKind::SystemInfo);
    date->left = 456;
    date->top = 11;
    date->width = 248;
    date->alignment = Qt::AlignRight;
    report.detail.height = 14;
    auto column = [&](const char *field, double left, double width, Qt::Alignment align, const QString &mask) {
        Report::Element *e = report.detail.add(Report::ElementKind::DataText);
        e->field = QString::fromLatin1(field);
        e->left = left;
        e->top = 2;
        e->width = width;
        e->alignment = align;
        e->mask = mask;
        e->showAsDate = e->field == QLatin1String("DATUM");
    };
    column("DATUM", 4, 88, Qt::AlignLeft, QString());
    column("HODNOTA", 96, 80, Qt::AlignRight, QStringLiteral("### ##0.0"));
    column("JEDN", 178, 28, Qt::AlignLeft, QString());
    column("PRIZNAK", 208, 80, Qt::AlignRight, QStringLiteral("### ### ###"));
    column("POPIS", 300, 590, Qt::AlignLeft, QString());
    report.summary.height = 48;
    report.summary.borders = Report::AllBorders;
    label(report.summary, 8, 8, 8, QStringLiteral("c e l k e m"));
    report.footer.height = 24;
    report.footer.borders = Report::TopBorder;
    Report::Element *page = report.footer.add(Report::ElementKind::SystemInfo);
    page->info = Report::SystemInfo::PageNumber;
    page->left = 617;
    page->top = 4;
    page->width = 72;
}

// In a fresh process: lays out `limit` rows of the device's list and prints
// the peak memory before and after, in KiB.
int memoryChild(const QString &path, qint64 device, int limit)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(path);
    if (!db.open())
        return 1;
    Report::ReportDefinition report;
    defineOperationList(report);
    Report::FontMeasurer measurer;
    measurer.lineHeight(report.font);
    const QString sql = operationsSql(db, device, limit); // the row index is the program's, not the layout's
    const qint64 before = std::max<qint64>(0, Fleet::statusKiB("VmHWM:"));
    Report::SqlRowSource rows(db);
    rows.setSql(sql);
    const Report::PreparedReport prepared = Report::layoutReport(report, &rows, measurer);
    std::printf("%lld %lld %d\n", before, std::max<qint64>(0, Fleet::statusKiB("VmHWM:")), prepared.pageCount());
    return 0;
}

// Answers the date-range dialog with the whole list.
void answerRangeDialogs()
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [] {
        if (auto *dialog = qobject_cast<TfDatF *>(QApplication::activeModalWidget())) {
            dialog->checkAll->setChecked(true);
            dialog->BitBtn1->click();
        }
    });
    timer->start(1);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--memory-child"))
        return memoryChild(args.value(1), args.value(2).toLongLong(), args.value(3).toInt());

    QString source;
    int runs = 5;
    Fleet::Order order = Fleet::Order::ByDate;
    QStringList childArguments;
    if (Fleet::wantsHelp(args)) {
        Fleet::printUsage("bench_reports");
        return 0;
    }
    if (!Fleet::parseRunArguments(args, source, runs, order, childArguments))
        return 2;
    if (source.isEmpty())
        return Fleet::runOnStandardFleets(childArguments, order);

    try {
        QTemporaryDir home;
        const QString folder = home.filePath(workFolder);
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/servisy.db3");
        Fleet::workingCopy(source, folder);
        const qint64 heavy = addHeavyDevice(path);
        qputenv("XDG_DATA_HOME", home.path().toUtf8());

        Tdm data;
        dm = &data;
        data.DataModuleCreate();
        if (!data.tZarizeni->isOpen())
            throw AppError(QStringLiteral("the tables did not open"));

        // ---- The report layer on the 10,000-record list.
        std::printf("\nreport layer: operation-record list of device %lld (%d records)\n", heavy, heavyRecords);
        Report::ReportDefinition report;
        defineOperationList(report);
        Report::FontMeasurer measurer;
        Report::SqlRowSource rows(data.db);
        rows.setSql(operationsSql(data.db, heavy));
        Report::PreparedReport prepared;
        std::vector<double> layoutTimes, readTimes;
        prepared = Report::layoutReport(report, &rows, measurer); // warm-up
        const QString heavyRows = rowsOf(data.db, QStringLiteral("PROVOZ"), heavy);
        for (int r = 0; r < runs; ++r) {
            readTimes.push_back(milliseconds([&] { readSorted(data.db, operationsFloorSql(heavyRows), 1, false); }));
            layoutTimes.push_back(milliseconds([&] { prepared = Report::layoutReport(report, &rows, measurer); }));
        }
        const double layout = median(layoutTimes), read = median(readTimes);
        std::printf("read rows      median %9.2f ms  (the list's rows read by record number and sorted)\n", read);
        std::printf("prepare        median %9.2f ms  %d pages, %.3f ms per page; ratio to 20 reads %.3f (goal < 1)\n",
                    layout, prepared.pageCount(), layout / prepared.pageCount(), layout / (20 * read));

        QImage page(794, 1123, QImage::Format_ARGB32_Premultiplied);
        std::vector<double> firstTimes, allTimes;
        for (int r = 0; r < runs; ++r) {
            firstTimes.push_back(milliseconds([&] {
                QPainter painter(&page);
                Report::paintPage(painter, prepared.page(0));
            }));
            allTimes.push_back(milliseconds([&] {
                for (int p = 0; p < prepared.pageCount(); ++p) {
                    QPainter painter(&page);
                    Report::paintPage(painter, prepared.page(p));
                }
            }));
        }
        std::printf("paint page 1   median %9.2f ms  (what the preview draws before the window shows)\n",
                    median(firstTimes));
        std::printf("paint all      median %9.2f ms  (all %d pages; the preview never waits for these)\n",
                    median(allTimes), prepared.pageCount());

        std::printf("growth (fresh process per size):\n");
        for (int limit : {2500, 5000, 10000}) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--memory-child"), path, QString::number(heavy), QString::number(limit)});
            child.waitForFinished(-1);
            const QList<QByteArray> out = child.readAllStandardOutput().trimmed().split(' ');
            rows.setSql(operationsSql(data.db, heavy, limit));
            std::vector<double> times;
            for (int r = 0; r < runs; ++r)
                times.push_back(milliseconds([&] { Report::layoutReport(report, &rows, measurer); }));
            const double grown = (out.value(1).toDouble() - out.value(0).toDouble()) / 1024;
            std::printf("  %6d rows  %4s pages  prepare %8.2f ms (%.2f µs per row)  peak memory +%.1f MiB "
                        "(%.0f bytes per row)\n",
                        limit, out.value(2).constData(), median(times), median(times) * 1000 / limit, grown,
                        grown * 1024 * 1024 / limit);
        }

        // ---- The program's lists.
        QSqlQuery q(data.db);
        q.exec(QStringLiteral("SELECT ZARID, COUNT(*) AS N FROM PROVOZ WHERE ZARID<>%1 GROUP BY ZARID "
                              "ORDER BY N DESC LIMIT 1")
                   .arg(heavy));
        q.next();
        const qint64 largest = q.value(0).toLongLong();
        q.finish();
        std::printf("\nthe program's lists (report windows as the print commands build them)\n");
        answerRangeDialogs();
        struct List
        {
            const char *name;
            qint64 device;
            void (*open)(int, int);
            QString floorSql;
            int sortColumn;
            bool descending;
        };
        auto worksFloor = [&](qint64 d) {
            return QStringLiteral("SELECT UKONY.PRIZNAK,NAZVYUK.NAZEV,UKONY.HODNOTA,UKONY.JEDNOTKA,UKONY.NASLED2,"
                                  "UKONY.NASLED,UKONY.PROVOZ,printf('%08d',UKONY.UKONN) FROM UKONY JOIN NAZVYUK ON "
                                  "NAZVYUK.RECID=UKONY.UKONN WHERE UKONY.RECID IN (%1)")
                .arg(rowsOf(data.db, QStringLiteral("UKONY"), d));
        };
        auto performedFloor = [&](qint64 d) {
            return QStringLiteral("SELECT NAZVYUK.NAZEV,PROVED.PROVEDENO,PROVED.POZNAMKA FROM PROVED JOIN UKONY ON "
                                  "UKONY.RECID=PROVED.UKONID JOIN NAZVYUK ON NAZVYUK.RECID=UKONY.UKONN "
                                  "WHERE PROVED.RECID IN (%1)")
                .arg(rowsOf(data.db, QStringLiteral("PROVED"), d));
        };
        // The device list reads every device: the whole table is its rows.
        const std::vector<List> lists{
            {"device list (all devices)", largest, &TrRepo::printDevices,
             QStringLiteral("SELECT PRIZNAK,NAZEV,OZNACENI,POCATEKP,POPIS FROM ZARIZENI"), 1, false},
            {"device detail", largest, &TrRepo::printDeviceDetail,
             QStringLiteral("SELECT * FROM ZARIZENI WHERE RECID=%1").arg(largest), -1, false},
            {"prescribed work", largest, &TrRepo::printWorks, worksFloor(largest), 7, false},
            {"performed maintenance", largest, &TrRepo::printPerformed, performedFloor(largest), 1, true},
            {"operation records", largest, &TrRepo::printOperations,
             operationsFloorSql(rowsOf(data.db, QStringLiteral("PROVOZ"), largest)), 1, false},
            {"operation records, 10,000", heavy, &TrRepo::printOperations, operationsFloorSql(heavyRows), 1, false},
        };
        int number = 100;
        for (const List &list : lists) {
            data.tZarizeni->locate(list.device);
            const int kind = list.open == &TrRepo::printDevices ? 0 : 2;
            // The first list of a table pays for the index of each device's
            // rows (one pass over the table, kept afterwards); then each open
            // is the routine's own cost.
            const double first = milliseconds([&] { list.open(kind, ++number); });
            delete openWindows.last();
            std::vector<double> openTimes;
            for (int r = 0; r < runs; ++r) {
                openTimes.push_back(milliseconds([&] { list.open(kind, ++number); }));
                if (r + 1 < runs)
                    delete openWindows.last();
            }
            auto *window = qobject_cast<TrRepo *>(openWindows.last());
            std::vector<double> prepareTimes, floorTimes;
            for (int r = 0; r < runs; ++r) {
                floorTimes.push_back(
                    milliseconds([&] { readSorted(data.db, list.floorSql, list.sortColumn, list.descending); }));
                prepareTimes.push_back(milliseconds([&] { window->prepare(); }));
            }
            const double prep = median(prepareTimes), floor = median(floorTimes);
            std::printf("%-26s rows %5d pages %3d  open %7.2f ms (first %7.2f ms)  prepare median %7.2f ms  "
                        "floor %6.2f ms  ratio to the floor %6.2f, to 20 floors %5.3f (goal < 1)\n",
                        list.name, window->prepared().rowCount, window->prepared().pageCount(), median(openTimes),
                        first, prep, floor, prep / floor, prep / (20 * floor));
            delete window;
        }
        dm = nullptr;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
