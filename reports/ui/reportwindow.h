#pragma once

#include "reports/layout.h"
#include "reports/sqlrowsource.h"

#include <QMainWindow>
#include <QSqlQuery>

#include <memory>

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QToolBar;
class TReportPreview;

// The report window: one printed list, built at run time by one of the list
// routines, in a preview that fills the window, with the preview commands on
// its toolbar and pop-up menu. Not modal; freed when closed. While open it is
// in the registry of output windows under its key and has an entry in the
// main window's menu "Okna".
class TrRepo : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int helpTopic = 602;

    // Creates the window with its key (kind × 65536 + number), registered
    // as an output window from the start.
    TrRepo(int kind, int number, QWidget *parent = nullptr);
    ~TrRepo() override;

    // The window's caption, also given to its entry in the menu "Okna".
    void setCaption(const QString &caption);

    // Building the report (the list routines).
    Report::Element *addLabel(Report::Band &band, double left, double top, double fontSize, const QString &caption);
    Report::Element *addDBText(Report::Band &band, double left, double top, double width, const QString &field,
                               Report::RowSource *source = nullptr);
    Report::Element *addMemo(Report::Band &band, double left, double top, double width, double maxHeight,
                             const QString &text);
    // The report's caption, title and print-job title; binds it to `ds`.
    void setReportTitle(Report::ReportDefinition &report, const QString &text);

    // Lays the report out from `query` into the preview and writes the page
    // count into the status bar. Database errors reach the caller as AppError.
    void prepare();
    // prepare(), then shows the window.
    void prepareAndShow();
    const Report::PreparedReport &prepared() const { return m_prepared; }

    // The number of lines of a memo's text as its height counts them.
    static int memoLineCount(const QString &text);

    // ---- The printed lists (svcrepolists.cpp). Each takes its window key;
    // asking for a list whose window is open brings that window forward.
    // Database errors reach the caller as AppError and leave no window.

    // All devices, whatever the main window's filter.
    static void printDevices(int kind, int number);
    // The current device's block with its details.
    static void printDeviceDetail(int kind, int number);
    // The current device's prescribed work.
    static void printWorks(int kind, int number);
    // The current device's performed maintenance, newest first, after the date-range question.
    static void printPerformed(int kind, int number);
    // The current device's operation records with the sums of km and hours,
    // oldest first, after the date-range question.
    static void printOperations(int kind, int number);

    // The statements of the per-device lists on a connection: the device's
    // prescribed work (by work-name number), its performed maintenance
    // (newest first) and its operation records (oldest first), each list's
    // rows of the same key by record number; `condition` is the date-range
    // dialog's, empty for the whole list.
    static QString worksQuery(const QSqlDatabase &db, qint64 deviceId);
    static QString performedQuery(const QSqlDatabase &db, qint64 deviceId, const QString &condition);
    static QString operationsQuery(const QSqlDatabase &db, qint64 deviceId, const QString &condition);
    // The statement of the device list: by name, designation and order.
    static QString devicesQuery(const QSqlDatabase &db);

    // The current device's block at the top of the header band; the header
    // then ends 88 below its details box. Returns the header's height.
    double addDeviceHeader(double maxMemoHeight);
    // The current device's operation records in a unit, summed over the
    // condition: "1 234,5 km", or empty when there are none.
    QString sumText(int unit, const QString &condition);
    // A text of several lines on one line, its lines joined by "; ".
    static QString joinLines(const QString &text);

    QToolBar *tool;
    TReportPreview *repoPreview;
    QMenu *popup;
    QStatusBar *status;
    QLabel *statusPages;

    Report::ReportDefinition RLReport;
    Report::Band &bandHeader;
    Report::Band &bandDetail;
    Report::Band &bandSum;
    Report::Band &bandFooter;
    Report::Element *RLSystemInfo1;
    Report::Element *pageNo;

    // The rows of the report: its text is set by the list routine; opened
    // only while the report is prepared.
    Report::SqlRowSource query;
    Report::RowSource *ds;
    // A second query on the connection, for sums.
    QSqlQuery q;

    // The date range the list was asked for ("Období: ..."), written into
    // its spreadsheet export; empty for lists without one.
    QString dateRange;

    // The entry in the menu "Okna".
    QAction *windowItem = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void FormDestroy();

    Report::FontMeasurer m_measurer;
    Report::PreparedReport m_prepared;
    bool m_shown = false;
};
