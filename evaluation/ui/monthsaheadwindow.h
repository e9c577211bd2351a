#pragma once

#include "evaluation/monthsahead.h"
#include "reports/layout.h"

#include <QMainWindow>
#include <QSqlDatabase>

#include <memory>

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QToolBar;
class TChartView;
class TDBGrid;
class TTable;
class TVyhodnot;

namespace Report {
class ReportDefinition;
class VectorRowSource;
} // namespace Report

// The months ahead of the fleet: for each of the next twelve months (the
// current one first) how many prescribed works fall due, stacked by their
// evaluation codes, for every device the device grid shows (under its
// filter). A click on a month (or the arrows) lists its works below in a
// grid with the grids' CSV export and a printed list. The chart prints
// (also into PDF) and saves as PNG and SVG. Not modal; one window (kind
// 10, number 0): asking again brings it to the front. Opening it
// evaluates the works, as every evaluation does.
class TfMonthsAhead : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int helpTopic = 604;
    static constexpr int windowKind = 10;

    // Database errors reach the caller as AppError and leave no window.
    static void showFleet();

    const MonthsAhead::Plan &plan() const { return m_plan; }
    int selectedMonth() const { return m_selected; }
    void selectMonth(int month);
    // The printed list of the selected month's works.
    Report::PreparedReport monthList();

    QToolBar *tool = nullptr;
    QSplitter *splitter = nullptr;
    TChartView *view = nullptr;
    QLabel *listTitle = nullptr;
    TDBGrid *grid = nullptr;
    QMenu *gridPopup = nullptr;
    QAction *printList = nullptr;
    QAction *exportList = nullptr;
    QLabel *filterNote = nullptr;
    QAction *windowItem = nullptr;
    TTable *monthTable = nullptr;

    ~TfMonthsAhead() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    TfMonthsAhead();
    void createTable();
    void createGrid(QWidget *parent);
    void fill(const QList<ResultWorks::Device> &devices, const QString &filter);
    void paintChart(QPainter &painter, const QRectF &rect, bool inView) const;
    QString title() const;
    QString monthTitle() const;

    TVyhodnot *m_engine = nullptr;
    MonthsAhead::Plan m_plan;
    int m_selected = 0;
    QString m_connection;
    QSqlDatabase m_memory;
    // What the printed list of a month is laid out from; kept while printing.
    std::unique_ptr<Report::ReportDefinition> m_listReport;
    std::unique_ptr<Report::VectorRowSource> m_listRows;
    Report::FontMeasurer m_measurer;
    bool m_shown = false;
};
