// Times the charts against what they stand on, measured in the same run:
//   - the months ahead of all devices: TfMonthsAhead::showFleet (every work
//     evaluated with its forecast, put into its month, the first month
//     listed, the window shown) against the evaluation of all devices
//     (TfResult::showAllDevices). Goal: at most 1.5 ×. Also the months'
//     data alone (MonthsAhead::collect) against the engine's evaluate-all
//     with forecasts, for reference.
//   - a device's chart for the device of 10,000 operation records
//     (Fleet::addHeavyDevice): TfDeviceChart::showDevice (records read,
//     works evaluated, window shown) against reading that device's records
//     and works (named by record number, through SQLite's C interface).
//     Goal: at most 2 ×. Also the chart drawn once on a landscape page
//     (what the window paints), and the chart's data alone.
//
//   bench_charts [<fleet.db3>] [--runs N] [--order date|device]
//
// Without a database, fleets of 100, 2,000 and 8,000 devices are generated in
// the given order and measured in turn; a fleet file given is copied, never
// written. The program's clock is set to the fleet's last day.

#include "fleet.h"
#include "timing.h"

#include "data/apperror.h"
#include "data/datamodule.h"
#include "data/dbtable.h"
#include "data/formats.h"
#include "data/rowindex.h"
#include "evaluation/devicechart.h"
#include "evaluation/engine.h"
#include "evaluation/monthsahead.h"
#include "evaluation/ui/devicechartwindow.h"
#include "evaluation/ui/monthsaheadwindow.h"
#include "evaluation/ui/resultwindow.h"
#include "platform/windowregistry.h"
#include "reports/chartpainter.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using Bench::median;
using Bench::milliseconds;

volatile double sink = 0;

// Closes every output window (not timed).
void closeWindows()
{
    for (QWidget *window : QList<QWidget *>(openWindows))
        delete window;
    QApplication::processEvents();
}

// The device's rows of a table, named by record number (known before the
// timing, as the program knows them from its index of each device's rows).
QString rowsOf(QSqlDatabase db, const QString &table, qint64 device)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT RECID FROM %1 WHERE ZARID=%2 ORDER BY RECID").arg(table).arg(device)))
        throw AppError(q.lastError().text());
    std::vector<qint64> rows;
    while (q.next())
        rows.push_back(q.value(0).toLongLong());
    return TDeviceRowIndex::recidCondition(rows);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (Fleet::wantsHelp(args)) {
        Fleet::printUsage("bench_charts");
        return 0;
    }
    QString source;
    int runs = 5;
    Fleet::Order order = Fleet::Order::ByDate;
    QStringList childArguments;
    if (!Fleet::parseRunArguments(args, source, runs, order, childArguments))
        return 2;
    if (source.isEmpty())
        return Fleet::runOnStandardFleets(childArguments, order);

    try {
        QTemporaryDir home;
        const QString folder = home.filePath(QString::fromLatin1(Tdm::workFolderName));
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/servisy.db3");
        Fleet::workingCopy(source, folder);
        QDate today;
        qint64 heavy = 0;
        {
            Fleet::Connection fleet(path);
            heavy = Fleet::addHeavyDevice(fleet.db());
            today = Fleet::todayOf(fleet.db());
        }
        Formats::setClock(QDateTime(today, QTime(12, 0)));
        qputenv("XDG_DATA_HOME", home.path().toUtf8());

        Tdm data;
        dm = &data;
        data.DataModuleCreate();
        if (!data.tZarizeni->isOpen())
            throw AppError(QStringLiteral("the tables did not open"));
        const QList<qint64> works = [&] {
            QList<qint64> ids;
            QSqlQuery q(data.db);
            q.setForwardOnly(true);
            q.exec(QStringLiteral("SELECT RECID FROM UKONY ORDER BY ZARID, RECID"));
            while (q.next())
                ids.append(q.value(0).toLongLong());
            return ids;
        }();
        QList<ResultWorks::Device> devices;
        for (int row = 0; row < data.tZarizeni->recordCount(); ++row)
            devices << ResultWorks::Device{
                data.tZarizeni->valueAt(row, data.tZarizeni->fieldIndex(QStringLiteral("RECID"))).toLongLong(),
                QString(), 0};
        const QString heavyRecords = rowsOf(data.db, QStringLiteral("PROVOZ"), heavy);
        const QString heavyWorks = rowsOf(data.db, QStringLiteral("UKONY"), heavy);
        std::printf("%d devices, %lld works; the heavy device RECID %lld with %d records\n",
                    data.tZarizeni->recordCount(), qint64(works.size()), heavy, Fleet::heavyDeviceRecords);

        // Warm-up: the row indexes, fonts and first windows.
        TfResult::showAllDevices();
        closeWindows();
        TfMonthsAhead::showFleet();
        closeWindows();
        TfDeviceChart::showDevice(heavy);
        closeWindows();

        Fleet::RawConnection raw(data.db);
        std::vector<double> evaluation, months, monthsData, engineForecast, readFloor, chartWindow, chartData,
            chartPaint;
        int monthWorks = 0, markers = 0;
        QImage page(1123, 700, QImage::Format_RGB32);
        for (int r = 0; r < runs; ++r) {
            evaluation.push_back(milliseconds([] { TfResult::showAllDevices(); }));
            closeWindows();
            months.push_back(milliseconds([] { TfMonthsAhead::showFleet(); }));
            if (auto *window = qobject_cast<TfMonthsAhead *>(openWindows.value(0)))
                monthWorks = int(window->plan().works.size());
            closeWindows();
            qint64 before = TTable::totalChanges(data.db);
            engineForecast.push_back(milliseconds([&] {
                TVyhodnot engine(nullptr, data.db);
                engine.setForecasting(true);
                engine.evaluateMany(works, [](const TVyhodnot &e) { sink = sink + e.remaining; });
            }));
            TTable::noteWrite(data.db, QStringLiteral("UKONY"), before, TTable::totalChanges(data.db));
            monthsData.push_back(milliseconds([&] {
                TVyhodnot engine(nullptr, data.db);
                sink = sink + double(MonthsAhead::collect(engine, devices, true).works.size());
            }));

            readFloor.push_back(milliseconds([&] {
                sink = sink
                       + raw.readAll(QStringLiteral("SELECT RECID, DATUM, JEDNOTKA, HODNOTA, POPIS FROM PROVOZ WHERE ")
                                     + heavyRecords)
                       + raw.readAll(QStringLiteral("SELECT RECID, PRIZNAK, UKONN, JEDNOTKA, HODNOTA, NASLED, NASLED2 "
                                                    "FROM UKONY WHERE ")
                                     + heavyWorks);
            }));
            chartWindow.push_back(milliseconds([&] { TfDeviceChart::showDevice(heavy); }));
            closeWindows();
            DeviceChart::Chart chart;
            chartData.push_back(milliseconds([&] {
                TVyhodnot engine(nullptr, data.db);
                chart = DeviceChart::read(engine, heavy);
            }));
            markers = int(chart.markers.size());
            chartPaint.push_back(milliseconds([&] {
                QPainter painter(&page);
                ChartPainting::DevicePlot(chart, QRectF(0, 0, 1123, 700)).paint(painter);
            }));
        }
        const double all = median(evaluation), ahead = median(months), floor = median(readFloor),
                     chart = median(chartWindow);
        std::printf("evaluation, all devices median %9.2f ms  (TfResult::showAllDevices)\n", all);
        std::printf("months ahead window     median %9.2f ms  %d works in the twelve months; "
                    "ratio to the evaluation of all devices %.3f (goal <= 1.5)\n",
                    ahead, monthWorks, ahead / all);
        std::printf("    months' data alone  median %9.2f ms  ratio to evaluate-all with forecasts (%.2f ms) %.3f\n",
                    median(monthsData), median(engineForecast), median(monthsData) / median(engineForecast));
        std::printf("heavy device: records and works read median %9.2f ms  (the floor)\n", floor);
        std::printf("device chart window     median %9.2f ms  %d markers; ratio to the floor %.3f (goal <= 2)\n", chart,
                    markers, chart / floor);
        std::printf("    chart's data alone  median %9.2f ms; drawn on a page %9.2f ms\n", median(chartData),
                    median(chartPaint));
        dm = nullptr;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_charts: %s\n", e.what());
        return 1;
    }
    return 0;
}
