#pragma once

#include "evaluation/resultworks.h"
#include "reports/layout.h"

#include <QMainWindow>
#include <QStyle>

#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPainter;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QToolButton;
class TDBGrid;
class TReportPreview;
class TTable;
class TVyhodnot;

// The evaluation window: what the evaluation engine says of every
// prescribed work of one device, or of all devices, as a colour-coded table
// (page "Přehled") and as a printable report with its preview (page
// "Tisk"), the most urgent work first. Not modal; freed when closed. There
// is at most one window per device and one for all devices: asking again
// for an open one brings it to the front. While open it is in the registry
// of output windows (kind 8, the device's RECID or 0) and has an entry in
// the main window's menu "Okna"; it shares the size of the report windows.
//
// The window shows a snapshot: opening it evaluates again (which writes the
// AKTIVNI flags of the listed work), later changes of the data do not show.
class TfResult : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int helpTopic = 601;
    static constexpr int windowKind = 8;

    // The evaluation of one device (its RECID) and of every device that the
    // device table shows, in its order and under its filter. Database errors
    // reach the caller as AppError and leave no window.
    static void showDevice(qint64 zarId);
    static void showAllDevices();

    // The colour of the box in the column "_" for a result code (-1: fulfilled work).
    static QColor resultColor(int rx);

    const Report::PreparedReport &prepared() const { return m_prepared; }

    // The tool tip of a grid cell: why a forecast is missing ("Odhad"
    // beyond its horizon); empty for every other cell.
    QString cellToolTip(int viewRow, int column) const;

    QToolBar *toolGrid = nullptr;
    QToolButton *helpBtn = nullptr;
    QTabWidget *pages = nullptr;
    QWidget *tabGrid = nullptr;
    TDBGrid *grid = nullptr;
    QWidget *tabRepo = nullptr;
    QToolBar *toolRepo = nullptr;
    TReportPreview *repoPreview = nullptr;
    QMenu *popup = nullptr;
    QStatusBar *status = nullptr;
    QLabel *statusPages = nullptr; // panel 0: the number of report pages
    QLabel *statusPanel1 = nullptr;
    // Says that the device grid's filter chose the devices (all-devices evaluation only).
    QLabel *filterNote = nullptr;

    // The landscape report of the rows of memoTable, in its order.
    Report::ReportDefinition RLReport;
    Report::Band &bandHeader;
    Report::Band &bandDetail1;
    Report::Band &bandFooter;
    Report::Element *RLDBText6 = nullptr; // "Překročeno" of a row

    // The statement that lists the prescribed work of a device (or of all
    // devices) for the evaluation, as last run; read straight through SQLite.
    QString view;
    // One row per evaluated prescribed work (a table of a private in-memory
    // database), sorted by the result code, highest first.
    TTable *memoTable = nullptr;
    // The rows of memoTable for the report.
    Report::RowSource *ds = nullptr;
    // The window's own evaluation engine.
    TVyhodnot *engine = nullptr;
    // The entry in the menu "Okna".
    QAction *windowItem = nullptr;

    ~TfResult() override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void addGridExport();
    QMenu *gridPopup = nullptr;
    using Device = ResultWorks::Device;
    using MemoryRows = ResultWorks::MemoryRows;
    class TableRows;

    explicit TfResult(qint64 number);
    static void showWindow(qint64 number, const QString &caption, bool allDevices);

    void FormCreate();
    void FormDestroy();
    void createMemoTable();
    void createReport();
    void setCaption(const QString &caption);
    void setFilterNote(const QString &filter);

    void fill(const QList<Device> &devices, bool allDevices);
    void setupGrid();
    void prepareReport();

    void drawGrid(QPainter &painter, const QRect &rect, int column, int viewRow, QStyle::State state);
    static QString memoTableRZGetText(const QVariant &value);
    void bandDetail1BeforePrint(bool &print);
    void RLDBText6BeforePrint(Report::ElementPrint &print);

    QString m_memoConnection;
    std::unique_ptr<MemoryRows> m_memory;
    std::unique_ptr<TableRows> m_rows;
    Report::FontMeasurer m_measurer;
    Report::PreparedReport m_prepared;
    bool m_shown = false;
    bool m_zoomPending = true;
};
