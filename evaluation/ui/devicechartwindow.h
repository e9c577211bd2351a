#pragma once

#include "evaluation/devicechart.h"

#include <QMainWindow>

class QAction;
class QLabel;
class QToolBar;
class TChartView;
class TVyhodnot;

// A device's chart: its running states in km and engine hours over time,
// the forecast line for the next twelve months, and its active works as
// markers coloured by their evaluation codes. The wheel (or + and -)
// zooms in time around the mouse, the arrows move in time, 0 shows the
// whole span again; a point under the mouse says which record or work it
// is. Prints (also into PDF) and saves as PNG and SVG. Not modal; one
// window per device (kind 9, the device's RECID): asking again brings it
// to the front. Opening it evaluates the device's works, as every
// evaluation does (their active flags are written).
class TfDeviceChart : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int helpTopic = 603;
    static constexpr int windowKind = 9;

    // The chart of one device (its RECID); nothing for none. Database
    // errors reach the caller as AppError and leave no window.
    static void showDevice(qint64 zarId);

    const DeviceChart::Chart &chart() const { return m_chart; }
    // The span of days in view.
    QDate from() const { return m_from; }
    QDate to() const { return m_to; }
    // Zooms in time around a day by wheel steps (positive: closer).
    void zoom(double steps, const QDate &around);
    // Moves the span by a part of its length (negative: back).
    void pan(double parts);
    void showWholeSpan();

    QToolBar *tool = nullptr;
    TChartView *view = nullptr;
    QLabel *statusText = nullptr;
    QAction *wholeSpan = nullptr;
    QAction *windowItem = nullptr;

    ~TfDeviceChart() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    explicit TfDeviceChart(qint64 zarId);
    void fill(qint64 zarId);
    void paintChart(QPainter &painter, const QRectF &rect, bool inView) const;
    void updateStatus();
    QString title() const;

    TVyhodnot *m_engine = nullptr;
    DeviceChart::Chart m_chart;
    QDate m_from;
    QDate m_to;
    bool m_shown = false;
};
