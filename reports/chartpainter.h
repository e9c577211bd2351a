#pragma once

// The two charts drawn with QPainter on any device: the window's chart,
// an image (PNG), an SVG file, a printer or a PDF file, all alike, in
// report units (1/96 inch) and the program's own fonts and colours, so
// that they look the same whatever fonts, icon theme and palette the
// machine has. The windows ask the same geometry what stands under the
// mouse.

#include "evaluation/devicechart.h"
#include "evaluation/monthsahead.h"
#include "reports/layout.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <optional>

class QPainter;

namespace ChartPainting {

// Arial (Liberation Sans) at a size in report units, bold or not.
QFont chartFont(double units, bool bold = false);

// The colour of an evaluation code (data/colors) and of a unit's line.
QColor codeColor(int code);
QColor unitColor(qint64 unit);

// A device's chart over a span of days (the chart's own when not given).
class DevicePlot
{
public:
    DevicePlot(const DeviceChart::Chart &chart, const QRectF &area, const QDate &from = {}, const QDate &to = {});

    void paint(QPainter &painter) const;

    QRectF plotRect() const { return m_plot; }
    QRectF timelineRect() const { return m_timeline; }
    QDate from() const { return m_from; }
    QDate to() const { return m_to; }
    double xOf(const QDate &day) const;
    double yOf(qint64 unit, double state) const;
    // Where a work's marker stands: on the line of its unit, or on the
    // time line below the plot for day and deadline work; none when it has
    // no day or its day lies outside the span.
    std::optional<QPointF> markerPoint(const DeviceChart::Marker &marker) const;
    // What lies under `at` (a record or a work), as a tool tip shows it;
    // empty when nothing lies within a few units.
    QString tipAt(const QPointF &at) const;

private:
    struct Axis
    {
        double low = 0;
        double high = 1;
        double step = 1;
    };
    void paintAxes(QPainter &painter) const;
    void paintSeries(QPainter &painter, const DeviceChart::Series &series) const;
    void paintMarkers(QPainter &painter) const;
    void paintLegend(QPainter &painter) const;
    const Axis *axisOf(qint64 unit) const;

    const DeviceChart::Chart &m_chart;
    QRectF m_area;
    QRectF m_plot;
    QRectF m_timeline;
    QRectF m_legend;
    QDate m_from;
    QDate m_to;
    Axis m_km;
    Axis m_hours;
};

// The months ahead as stacked bars, one per month.
class MonthsPlot
{
public:
    MonthsPlot(const MonthsAhead::Plan &plan, const QRectF &area);

    // `selected`: the month whose works are listed (-1: none), outlined.
    void paint(QPainter &painter, int selected = -1) const;

    QRectF plotRect() const { return m_plot; }
    // The part of a month's bar that holds the works of one code (empty
    // when it has none), and the month whose column holds `at` (-1: none).
    QRectF segmentRect(int month, int code) const;
    int monthAt(const QPointF &at) const;
    QString tipAt(const QPointF &at) const;

private:
    double columnWidth() const;
    double yOf(double count) const;

    const MonthsAhead::Plan &m_plan;
    QRectF m_area;
    QRectF m_plot;
    double m_high = 1;
    double m_step = 1;
};

// The codes in the order the bars stack them, from the bottom.
const std::array<int, MonthsAhead::codeCount> &stackOrder();

// "leden 2027": the month of a day, in words.
QString monthName(const QDate &day);

// One landscape A4 page (or a page of the paper chosen for a print) with
// the title and date of printing at the top and the chart drawn by `draw`
// below them, for the print route of the output windows.
Report::PreparedReport chartReport(const QString &title,
                                   const std::function<void(QPainter &painter, const QRectF &rect)> &draw);

} // namespace ChartPainting
