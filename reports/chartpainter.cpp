/*
 * Draws two charts with a QPainter and wraps such a drawing into a one-page printable report.
 * DevicePlot shows each unit's recorded states over a date span, a dashed forecast, coloured due
 * markers on the lines or on a timeline strip, and a legend. MonthsPlot shows one stacked bar per
 * month, counting works by code. Each plot works out its layout rectangles and scales once, in its
 * constructor. paint() and tipAt() then share the same mapping functions (xOf, yOf, markerPoint,
 * segmentRect), so the point under the mouse is the one that was drawn there.
 */
#include "reports/chartpainter.h"

#include "data/colors.h"
#include "data/formats.h"
#include "evaluation/dueday.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace ChartPainting {

namespace {

const QColor axisColor(96, 96, 96);
const QColor gridColor(224, 224, 224);
const QColor todayColor(128, 128, 128);
const QColor textColor(0, 0, 0);

// markerRadius sizes the marker dots and diamonds and widens the series clip. hitRadius is the
// largest distance, in painter units, at which tipAt still picks a point.
constexpr double markerRadius = 6;
constexpr double hitRadius = 8;
// Compared with series.unit and marker.unit: the scales and unitColor treat unitHours apart and
// every other unit as km.
constexpr qint64 unitKm = 1;
constexpr qint64 unitHours = 2;

// The texts the charts show, each in one place.
QString todayText()
{
    return QStringLiteral("dnes");
}
QString stateText(const QString &unit)
{
    return QStringLiteral("stav (%1)").arg(unit);
}
QString forecastText(const QString &unit)
{
    return QStringLiteral("odhad (%1)").arg(unit);
}
QString noRecordsText()
{
    return QStringLiteral("Zařízení nemá žádné provozní záznamy v km ani v motohodinách.");
}
QString undatedText()
{
    return QStringLiteral("Bez termínu (bez provozu za poslední rok): ");
}
QString worksText()
{
    return QStringLiteral("Počet úkonů");
}
QString laterText(int later, int undated)
{
    return QStringLiteral("Později: %1, bez termínu: %2").arg(later).arg(undated);
}
QString printedText(const QDateTime &at)
{
    return QStringLiteral("Vytištěno ") + Formats::dottedDate(at.date()) + QLatin1Char(' ')
           + at.time().toString(QStringLiteral("HH:mm"));
}

// Built once. Indexed by month − 1; QList::value yields an empty string for an index outside
// 0..11.
const QStringList &czechMonths()
{
    static const QStringList names{QStringLiteral("leden"),    QStringLiteral("únor"),     QStringLiteral("březen"),
                                   QStringLiteral("duben"),    QStringLiteral("květen"),   QStringLiteral("červen"),
                                   QStringLiteral("červenec"), QStringLiteral("srpen"),    QStringLiteral("září"),
                                   QStringLiteral("říjen"),    QStringLiteral("listopad"), QStringLiteral("prosinec")};
    return names;
}

// States and amounts in the tool tips go through this mask, so both read alike.
QString amount(double value)
{
    return Formats::maskedNumber(value, QStringLiteral("### ### ##0.0"));
}

// A step of 1, 2 or 5 times a power of ten that cuts `span` into about `parts`.
double niceStep(double span, int parts)
{
    // A span that is zero, negative, NaN or infinite gets a step of 1, so the axis loops always
    // advance.
    if (!(span > 0) || !std::isfinite(span))
        return 1;
    const double raw = span / parts;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double fraction = raw / power;
    // For example, span 137 in 5 parts gives raw 27.4, power 10 and fraction 2.74. That rounds up
    // to 5, so the step is 50.
    const double nice = fraction <= 1 ? 1 : fraction <= 2 ? 2 : fraction <= 5 ? 5 : 10;
    return nice * power;
}

// Places text by its baseline. The default puts the left end and the baseline at `at`. AlignTop
// moves down by the ascent, and AlignVCenter by half of (ascent − descent), which centres the
// letters' body on at.y().
void drawTextAt(QPainter &painter, const QPointF &at, const QString &text, Qt::Alignment alignment)
{
    const QFontMetricsF metrics(painter.font());
    const double width = metrics.horizontalAdvance(text);
    double x = at.x();
    if (alignment & Qt::AlignRight)
        x -= width;
    else if (alignment & Qt::AlignHCenter)
        x -= width / 2;
    double y = at.y();
    if (alignment & Qt::AlignVCenter)
        y += (metrics.ascent() - metrics.descent()) / 2;
    else if (alignment & Qt::AlignTop)
        y += metrics.ascent();
    painter.drawText(QPointF(x, y), text);
}

void drawDiamond(QPainter &painter, const QPointF &at, double r)
{
    const QPolygonF diamond{at + QPointF(0, -r), at + QPointF(r, 0), at + QPointF(0, r), at + QPointF(-r, 0)};
    painter.drawPolygon(diamond);
}

} // namespace

// Sizes are in painter units, rounded, at least 1 pixel: 0.4 becomes 1.
QFont chartFont(double units, bool bold)
{
    QFont font(QStringLiteral("Arial"));
    // Pixels of the painter's coordinates: report units on every device.
    font.setPixelSize(std::max(1, int(std::lround(units))));
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QColor codeColor(int code)
{
    const ColorValue value = resultCodeColor(code);
    // The colour value holds red in its lowest byte, then green, then blue.
    return QColor(int(value & 0xff), int(value >> 8 & 0xff), int(value >> 16 & 0xff));
}

QColor unitColor(qint64 unit)
{
    // One colour for hours and another for every other unit, shared by lines, scales and legend
    // samples.
    return unit == unitHours ? QColor(176, 88, 0) : QColor(0, 70, 160);
}

const std::array<int, MonthsAhead::codeCount> &stackOrder()
{
    // The order in which codes stack from the bottom of a bar: 4, 3, 2, 1, 0, then 5 on top.
    // segmentRect and paint both follow it.
    static const std::array<int, MonthsAhead::codeCount> order{4, 3, 2, 1, 0, 5};
    return order;
}

QString monthName(const QDate &day)
{
    return czechMonths().value(day.month() - 1) + QLatin1Char(' ') + QString::number(day.year());
}

// ---------------------------------------------------------------- device

DevicePlot::DevicePlot(const DeviceChart::Chart &chart, const QRectF &area, const QDate &from, const QDate &to)
    : m_chart(chart), m_area(area), m_from(from.isValid() ? from : chart.from), m_to(to.isValid() ? to : chart.to)
{
    // A missing bound falls back to the chart's own span. An empty or reversed span becomes one
    // day, so xOf never divides by zero.
    if (m_to <= m_from)
        m_to = m_from.addDays(1);
    // Layout from the bottom up: the legend, then the timeline strip above it, then a row for
    // month labels, then the plot. A 64-unit margin on each side holds the scales.
    constexpr double axisWidth = 64;
    constexpr double legendHeight = 40;
    constexpr double timelineHeight = 46;
    constexpr double dateRow = 18;
    const double left = area.left() + axisWidth;
    const double right = area.right() - axisWidth;
    m_legend = QRectF(area.left(), area.bottom() - legendHeight, area.width(), legendHeight);
    m_timeline = QRectF(left, m_legend.top() - timelineHeight, right - left, timelineHeight);
    m_plot = QRectF(left, area.top() + 8, right - left, m_timeline.top() - dateRow - area.top() - 8);

    // Each unit's scale covers its states, its line and its markers within the span.
    for (const DeviceChart::Series &series : chart.series) {
        // The scale starts from today's state and the forecast state at the end of the span, then
        // widens over every record and every dated marker of this unit inside the span.
        double low = series.stateToday;
        double high = series.stateAt(m_to);
        for (const DeviceChart::Point &point : series.points) {
            low = std::min(low, point.state);
            high = std::max(high, point.state);
        }
        for (const DeviceChart::Marker &marker : chart.markers)
            if (marker.unit == series.unit && marker.date.isValid() && marker.date >= m_from && marker.date <= m_to) {
                low = std::min(low, marker.state);
                high = std::max(high, marker.state);
            }
        // A flat series still gets a span of 1, so yOf never divides by zero.
        if (high - low < 1)
            high = low + 1;
        Axis axis;
        axis.step = niceStep(high - low, 5);
        // Bounds are rounded outward to whole steps: low 1234 and high 1371 give step 50, so the
        // scale runs from 1200 to 1400.
        axis.low = std::floor(low / axis.step) * axis.step;
        axis.high = std::ceil(high / axis.step) * axis.step;
        (series.unit == unitHours ? m_hours : m_km) = axis;
    }
}

// Null when the chart has no series of this unit. That hides the unit's scale and its on-line
// markers.
const DevicePlot::Axis *DevicePlot::axisOf(qint64 unit) const
{
    return m_chart.seriesOf(unit) ? (unit == unitHours ? &m_hours : &m_km) : nullptr;
}

double DevicePlot::xOf(const QDate &day) const
{
    // Linear in days from m_from. Days before m_from or after m_to fall outside the plot, where
    // the clip in paint() cuts them.
    const double days = double(m_from.daysTo(m_to));
    return m_plot.left() + m_plot.width() * double(m_from.daysTo(day)) / days;
}

double DevicePlot::yOf(qint64 unit, double state) const
{
    const Axis *axis = axisOf(unit);
    if (!axis)
        return m_plot.bottom();
    // A state at axis.low maps to the plot's bottom edge and axis.high to its top. A unit without
    // a scale maps to the bottom.
    return m_plot.bottom() - m_plot.height() * (state - axis->low) / (axis->high - axis->low);
}

std::optional<QPointF> DevicePlot::markerPoint(const DeviceChart::Marker &marker) const
{
    // Undated markers and those outside the span are not drawn. On-line markers sit at their state
    // on their unit's scale. Other markers sit on the timeline's centre line.
    if (!marker.date.isValid() || marker.date < m_from || marker.date > m_to)
        return std::nullopt;
    if (marker.onLine()) {
        if (!axisOf(marker.unit))
            return std::nullopt;
        return QPointF(xOf(marker.date), yOf(marker.unit, marker.state));
    }
    return QPointF(xOf(marker.date), m_timeline.center().y());
}

void DevicePlot::paint(QPainter &painter) const
{
    // Order matters: the white ground, then grid and scales, then the lines over them, then
    // markers over the lines, then the legend.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(m_area, Qt::white);
    paintAxes(painter);
    painter.save();
    // Lines are clipped to the plot plus a marker radius, so records outside the span do not run
    // into the scales. Markers are painted after the restore, unclipped.
    painter.setClipRect(m_plot.adjusted(-markerRadius, -markerRadius, markerRadius, markerRadius));
    for (const DeviceChart::Series &series : m_chart.series)
        paintSeries(painter, series);
    painter.restore();
    paintMarkers(painter);
    paintLegend(painter);
    painter.restore();
}

void DevicePlot::paintAxes(QPainter &painter) const
{
    painter.setFont(chartFont(11));
    // Months along the time axis: a line at each first day, named where there is room.
    const double days = double(m_from.daysTo(m_to));
    // Every month, or every 2nd, 3rd, 4th, 6th or 12th: as many as have room, always the same ones a year.
    const double needed = days / 30.4 / std::max(1.0, m_plot.width() / 70);
    // For example, a 365-day span on a 700-unit plot gives needed = 365 / 30.4 / 10 ≈ 1.2, so
    // every 2nd month is drawn.
    int monthStep = 12;
    for (const int step : {1, 2, 3, 4, 6})
        if (step >= needed) {
            monthStep = step;
            break;
        }
    QDate month(m_from.year(), m_from.month(), 1);
    // Month lines fall only on first days inside the span, so a span starting mid-month begins
    // with the next month.
    if (month < m_from)
        month = month.addMonths(1);
    for (int i = 0; month <= m_to; month = month.addMonths(1), ++i) {
        const double x = xOf(month);
        if ((month.month() - 1) % monthStep == 0) {
            painter.setPen(QPen(gridColor, 1));
            painter.drawLine(QPointF(x, m_plot.top()), QPointF(x, m_timeline.bottom()));
            painter.setPen(axisColor);
            // i counts every month in the span, drawn or not. The span's first month, if drawn,
            // and each January carry the year as well.
            const QString label = month.month() == 1 || i == 0
                                      ? QStringLiteral("%1/%2").arg(month.month()).arg(month.year())
                                      : QString::number(month.month());
            drawTextAt(painter, QPointF(x, m_plot.bottom() + 3), label, Qt::AlignHCenter | Qt::AlignTop);
        }
    }
    // The states' scales: km on the left, hours on the right.
    for (const qint64 unit : {unitKm, unitHours}) {
        const Axis *axis = axisOf(unit);
        if (!axis)
            continue;
        const bool left = unit == unitKm;
        const double x = left ? m_plot.left() : m_plot.right();
        painter.setPen(QPen(unitColor(unit), 1));
        painter.drawLine(QPointF(x, m_plot.top()), QPointF(x, m_plot.bottom()));
        // The half step of slack keeps the top tick, which float sums can push just past
        // axis.high.
        for (double value = axis->low; value <= axis->high + axis->step / 2; value += axis->step) {
            const double y = yOf(unit, value);
            // Horizontal grid lines follow the km ticks. The hours scale draws them only when
            // there is no km scale, so the grid never doubles.
            if (left || !axisOf(unitKm)) {
                painter.setPen(QPen(gridColor, 1));
                painter.drawLine(QPointF(m_plot.left(), y), QPointF(m_plot.right(), y));
            }
            painter.setPen(unitColor(unit));
            drawTextAt(painter, QPointF(left ? x - 4 : x + 4, y),
                       Formats::maskedNumber(value, QStringLiteral("### ### ##0")),
                       (left ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        }
        // Not null here: axisOf returned a scale only because this series exists.
        const DeviceChart::Series *series = m_chart.seriesOf(unit);
        painter.setFont(chartFont(11, true));
        drawTextAt(painter, QPointF(left ? m_area.left() + 2 : m_area.right() - 2, m_plot.top()), series->unitText,
                   (left ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignTop);
        painter.setFont(chartFont(11));
    }
    painter.setPen(QPen(axisColor, 1));
    painter.drawRect(m_plot);
    painter.drawRect(m_timeline);
    // Without series, the empty plot carries a notice instead.
    if (m_chart.series.isEmpty()) {
        painter.setPen(textColor);
        painter.drawText(m_plot, Qt::AlignCenter | Qt::TextWordWrap, noRecordsText());
    }
    // Today.
    if (m_chart.today >= m_from && m_chart.today <= m_to) {
        const double x = xOf(m_chart.today);
        painter.setPen(QPen(todayColor, 1, Qt::DashLine));
        painter.drawLine(QPointF(x, m_plot.top()), QPointF(x, m_timeline.bottom()));
        painter.setPen(todayColor);
        drawTextAt(painter, QPointF(x + 3, m_plot.top() + 2), todayText(), Qt::AlignLeft | Qt::AlignTop);
    }
}

void DevicePlot::paintSeries(QPainter &painter, const DeviceChart::Series &series) const
{
    const QColor color = unitColor(series.unit);
    // The states: a point per record, joined; at most one corner per
    // unit of width counts, so that ten thousand records draw at once.
    QPolygonF line;
    // Thinning below keeps at most one corner per quarter unit of width, so the reserve is capped
    // near width × 4.
    line.reserve(std::min<qsizetype>(series.points.size(), qsizetype(m_plot.width() * 4) + 2));
    double lastX = -1e9;
    for (const DeviceChart::Point &point : series.points) {
        const QPointF at(xOf(point.date), yOf(series.unit, point.state));
        // A record less than 0.25 units right of the last corner does not add a corner. It moves
        // that corner to its own state, so the line ends at the latest state at each x.
        if (!line.isEmpty() && at.x() - lastX < 0.25) {
            line.back().setY(at.y());
            continue;
        }
        line << at;
        lastX = at.x();
    }
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(line);
    // Dots are drawn at the thinned corners, and only for up to 200 records or when records
    // average more than 6 units apart.
    if (series.points.size() <= 200 || double(series.points.size()) * 6 < m_plot.width()) {
        painter.setBrush(color);
        painter.setPen(Qt::NoPen);
        for (const QPointF &at : line)
            painter.drawEllipse(at, 2.5, 2.5);
    }
    // The forecast line, dashed, from today's state.
    painter.setPen(QPen(color, 2, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    // Runs from today's state at forecastStart to the forecast state at forecastEnd.
    painter.drawLine(QPointF(xOf(series.forecastStart), yOf(series.unit, series.stateToday)),
                     QPointF(xOf(series.forecastEnd), yOf(series.unit, series.stateAt(series.forecastEnd))));
}

void DevicePlot::paintMarkers(QPainter &painter) const
{
    painter.setFont(chartFont(11));
    const QFontMetricsF metrics(painter.font());
    // Labels take turns above and below their markers; one that would run
    // into the last label of its row is left out (the tool tip names it).
    std::array<double, 4> rowEnds{-1e9, -1e9, -1e9, -1e9};
    // Separate counters for line markers and timeline markers, so each kind alternates above and
    // below on its own. Rows 0 and 1 are line labels; rows 2 and 3 are timeline labels.
    int onLine = 0;
    int onTimeline = 0;
    auto label = [&](int row, const QPointF &at, const QString &text) {
        const double width = metrics.horizontalAdvance(text);
        double &end = rowEnds[std::size_t(row)];
        // A label is skipped when it starts less than 4 units after the row's last label or would
        // pass the chart's right edge. For example, a row-0 label from 100 to 150 blocks the next
        // row-0 label at 152, though not one at 155.
        if (at.x() < end + 4 || at.x() + width > m_area.right())
            return;
        end = at.x() + width;
        painter.setPen(textColor);
        drawTextAt(painter, at, text, Qt::AlignLeft);
    };
    for (const DeviceChart::Marker &marker : m_chart.markers) {
        const std::optional<QPointF> at = markerPoint(marker);
        if (!at)
            continue;
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(codeColor(marker.code));
        if (marker.onLine()) {
            painter.drawEllipse(*at, markerRadius, markerRadius);
            const bool above = onLine++ % 2 == 0;
            const double dy = above ? -markerRadius - 3 : markerRadius + 3 + metrics.ascent();
            label(above ? 0 : 1, *at + QPointF(markerRadius, dy), marker.name);
        } else {
            drawDiamond(painter, *at, markerRadius);
            const bool above = onTimeline++ % 2 == 0;
            label(above ? 2 : 3,
                  above ? QPointF(at->x() + markerRadius, m_timeline.top() + 2 + metrics.ascent())
                        : QPointF(at->x() + markerRadius, m_timeline.bottom() - 3),
                  marker.name);
        }
    }
}

void DevicePlot::paintLegend(QPainter &painter) const
{
    painter.setFont(chartFont(11));
    const QFontMetricsF metrics(painter.font());
    // One running x for all entries: per series a solid and a dashed sample, then a dot per code.
    // Each advance adds its text's width and a fixed gap.
    double x = m_legend.left() + 4;
    const double y = m_legend.top() + 12;
    for (const DeviceChart::Series &series : m_chart.series) {
        const QColor color = unitColor(series.unit);
        painter.setPen(QPen(color, 2));
        painter.drawLine(QPointF(x, y), QPointF(x + 20, y));
        painter.setPen(textColor);
        drawTextAt(painter, QPointF(x + 24, y), stateText(series.unitText), Qt::AlignLeft | Qt::AlignVCenter);
        x += 30 + metrics.horizontalAdvance(stateText(series.unitText));
        painter.setPen(QPen(color, 2, Qt::DashLine));
        painter.drawLine(QPointF(x, y), QPointF(x + 20, y));
        painter.setPen(textColor);
        drawTextAt(painter, QPointF(x + 24, y), forecastText(series.unitText), Qt::AlignLeft | Qt::AlignVCenter);
        x += 36 + metrics.horizontalAdvance(forecastText(series.unitText));
    }
    for (int code = 0; code < MonthsAhead::codeCount; ++code) {
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(codeColor(code));
        painter.drawEllipse(QPointF(x + 5, y), 5, 5);
        painter.setPen(textColor);
        const QString text = DueDay::codeMeaning(code);
        drawTextAt(painter, QPointF(x + 14, y), text, Qt::AlignLeft | Qt::AlignVCenter);
        x += 24 + metrics.horizontalAdvance(text);
    }
    // Works that have no day (no usage lately) cannot be placed: named below.
    QStringList undated;
    for (const DeviceChart::Marker &marker : m_chart.markers)
        if (!marker.date.isValid())
            undated << marker.name;
    if (!undated.isEmpty()) {
        painter.setPen(textColor);
        // Cut to the legend's width with an ellipsis, on a second row below the samples.
        const QString text = metrics.elidedText(undatedText() + undated.join(QStringLiteral(", ")), Qt::ElideRight,
                                                m_legend.width() - 8);
        drawTextAt(painter, QPointF(m_legend.left() + 4, y + 16), text, Qt::AlignLeft | Qt::AlignVCenter);
    }
}

QString DevicePlot::tipAt(const QPointF &at) const
{
    // Starts at hitRadius², so nothing further than 8 units away is picked. The text is only built
    // for a point that is nearer than any before.
    double best = hitRadius * hitRadius;
    QString tip;
    auto consider = [&](const QPointF &point, const std::function<QString()> &text) {
        const QPointF d = point - at;
        const double distance = d.x() * d.x() + d.y() * d.y();
        // <= lets a later point at the same distance replace an earlier one.
        if (distance <= best) {
            best = distance;
            tip = text();
        }
    };
    for (const DeviceChart::Marker &marker : m_chart.markers)
        if (const std::optional<QPointF> point = markerPoint(marker))
            consider(*point, [&] {
                QString text = marker.name + QLatin1Char('\n') + Formats::dottedDate(marker.date);
                if (marker.onLine())
                    text += QStringLiteral(" při ") + amount(marker.state) + QLatin1Char(' ') + marker.unitText;
                return text + QLatin1Char('\n')
                       + QStringLiteral("Kód %1: %2").arg(marker.code).arg(DueDay::codeMeaning(marker.code));
            });
    // Any marker within reach wins over every record.
    if (!tip.isEmpty())
        return tip;
    for (const DeviceChart::Series &series : m_chart.series) {
        // Only the records near the mouse's day are looked at.
        const QDate day = m_from.addDays(
            qint64(std::lround((at.x() - m_plot.left()) / m_plot.width() * double(m_from.daysTo(m_to)))));
        // For example, a 365-day span on a 730-unit plot gives 0.5 days per unit, so around =
        // ceil(4) + 1 = 5. Only records within 5 days of the mouse's day are measured.
        const double daysPerUnit = double(m_from.daysTo(m_to)) / m_plot.width();
        const qint64 around = qint64(std::ceil(hitRadius * daysPerUnit)) + 1;
        // lower_bound needs series.points in date order.
        const auto first = std::lower_bound(series.points.begin(), series.points.end(), day.addDays(-around),
                                            [](const DeviceChart::Point &p, const QDate &d) { return p.date < d; });
        for (auto it = first; it != series.points.end() && it->date <= day.addDays(around); ++it)
            consider(QPointF(xOf(it->date), yOf(series.unit, it->state)), [&] {
                QString text = Formats::dottedDate(it->date) + QStringLiteral(": ") + amount(it->amount)
                               + QLatin1Char(' ') + series.unitText + QStringLiteral(", stav ") + amount(it->state)
                               + QLatin1Char(' ') + series.unitText;
                if (!it->description.isEmpty())
                    text += QLatin1Char('\n') + it->description;
                return text;
            });
    }
    return tip;
}

// ---------------------------------------------------------------- months

MonthsPlot::MonthsPlot(const MonthsAhead::Plan &plan, const QRectF &area) : m_plan(plan), m_area(area)
{
    // Leaves 36 units above the plot for the heading and the totals, and two rows of month and
    // year names plus a legend row below it.
    constexpr double axisWidth = 48;
    constexpr double monthRows = 34;
    constexpr double legendHeight = 26;
    m_plot = QRectF(area.left() + axisWidth, area.top() + 36, area.width() - axisWidth - 8,
                    area.height() - 36 - monthRows - legendHeight);
    int most = 0;
    for (const MonthsAhead::Month &month : plan.months)
        most = std::max(most, month.total());
    // Both step and top are at least 1, so yOf never divides by zero. A largest total of 23 gives
    // step 5 and top 25. With no works at all, step and top are both 1.
    m_step = std::max(1.0, niceStep(double(std::max(most, 1)), 5));
    m_high = std::max(m_step, std::ceil(double(std::max(most, 1)) / m_step) * m_step);
}

double MonthsPlot::columnWidth() const
{
    // Each month takes an equal column.
    return m_plot.width() / MonthsAhead::monthCount;
}

double MonthsPlot::yOf(double count) const
{
    return m_plot.bottom() - m_plot.height() * count / m_high;
}

QRectF MonthsPlot::segmentRect(int month, int code) const
{
    if (month < 0 || month >= MonthsAhead::monthCount)
        return {};
    const MonthsAhead::Month &m = m_plan.months[std::size_t(month)];
    const double width = columnWidth();
    // The bar fills the middle 70% of its column, with 15% left empty on each side.
    const double left = m_plot.left() + width * month + width * 0.15;
    double below = 0;
    for (const int c : stackOrder()) {
        const int count = m.counts[std::size_t(c)];
        // The segment starts on the counts stacked beneath it. With 2 of code 4 and 3 of code 3,
        // code 3 spans counts 2 to 5. A zero count, an unknown code or a month out of range gives
        // an empty rect, which paint skips.
        if (c == code)
            return count == 0 ? QRectF()
                              : QRectF(QPointF(left, yOf(below + count)), QPointF(left + width * 0.7, yOf(below)));
        below += count;
    }
    return {};
}

int MonthsPlot::monthAt(const QPointF &at) const
{
    // Outside the columns across, or outside the whole chart up or down, there is no month: -1.
    if (at.x() < m_plot.left() || at.x() >= m_plot.right() || at.y() < m_area.top() || at.y() > m_area.bottom())
        return -1;
    // The clamp guards against rounding pushing an x just left of the right edge into a thirteenth
    // column.
    return std::clamp(int((at.x() - m_plot.left()) / columnWidth()), 0, MonthsAhead::monthCount - 1);
}

QString MonthsPlot::tipAt(const QPointF &at) const
{
    const int month = monthAt(at);
    if (month < 0)
        return {};
    const MonthsAhead::Month &m = m_plan.months[std::size_t(month)];
    QStringList lines{monthName(m.first) + QStringLiteral(": ") + QString::number(m.total())};
    // Codes that occur are listed from the highest to 0, after the month's name and total.
    for (int code = MonthsAhead::codeCount - 1; code >= 0; --code)
        if (m.counts[std::size_t(code)] > 0)
            lines << QStringLiteral("%1: %2").arg(DueDay::codeMeaning(code)).arg(m.counts[std::size_t(code)]);
    return lines.join(QLatin1Char('\n'));
}

void MonthsPlot::paint(QPainter &painter, int selected) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(m_area, Qt::white);
    painter.setFont(chartFont(11));
    const QFontMetricsF metrics(painter.font());
    // The count scale.
    for (double value = 0; value <= m_high + m_step / 2; value += m_step) {
        const double y = yOf(value);
        painter.setPen(QPen(gridColor, 1));
        painter.drawLine(QPointF(m_plot.left(), y), QPointF(m_plot.right(), y));
        painter.setPen(axisColor);
        drawTextAt(painter, QPointF(m_plot.left() - 4, y), QString::number(qint64(value)),
                   Qt::AlignRight | Qt::AlignVCenter);
    }
    painter.setFont(chartFont(11, true));
    drawTextAt(painter, QPointF(m_area.left() + 2, m_area.top() + 2), worksText(), Qt::AlignLeft | Qt::AlignTop);
    painter.setFont(chartFont(11));
    // The bars, the most urgent at the bottom.
    const double width = columnWidth();
    for (int month = 0; month < MonthsAhead::monthCount; ++month) {
        const MonthsAhead::Month &m = m_plan.months[std::size_t(month)];
        painter.setPen(QPen(Qt::black, 1));
        // Segments are drawn in the same stack order segmentRect uses.
        for (const int code : stackOrder()) {
            const QRectF segment = segmentRect(month, code);
            if (segment.isEmpty())
                continue;
            painter.setBrush(codeColor(code));
            painter.drawRect(segment);
        }
        // The total stands above the bar. The month's name and its year go in two rows below the
        // axis.
        const double centre = m_plot.left() + width * (month + 0.5);
        painter.setPen(textColor);
        if (m.total() > 0)
            drawTextAt(painter, QPointF(centre, yOf(m.total()) - 3), QString::number(m.total()), Qt::AlignHCenter);
        const QString name = czechMonths().value(m.first.month() - 1);
        drawTextAt(painter, QPointF(centre, m_plot.bottom() + 3), name, Qt::AlignHCenter | Qt::AlignTop);
        drawTextAt(painter, QPointF(centre, m_plot.bottom() + 3 + metrics.height()), QString::number(m.first.year()),
                   Qt::AlignHCenter | Qt::AlignTop);
        // A dotted frame around the whole column, from the total above to the year below. A
        // `selected` outside 0..monthCount − 1 frames none.
        if (month == selected) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(Qt::black, 2, Qt::DotLine));
            painter.drawRect(QRectF(m_plot.left() + width * month + 2, m_plot.top() - metrics.height() - 4, width - 4,
                                    m_plot.height() + metrics.height() + 7 + 2 * metrics.height()));
        }
    }
    painter.setPen(QPen(axisColor, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(m_plot.bottomLeft(), m_plot.bottomRight());
    painter.drawLine(m_plot.bottomLeft(), m_plot.topLeft());
    // The legend: the codes, and what lies beyond the twelve months.
    double x = m_plot.left();
    // The code samples run left to right, while the counts beyond the twelve months are
    // right-aligned on the same line.
    const double y = m_area.bottom() - 10;
    for (int code = 0; code < MonthsAhead::codeCount; ++code) {
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(codeColor(code));
        painter.drawRect(QRectF(x, y - 5, 10, 10));
        painter.setPen(textColor);
        const QString text = DueDay::codeMeaning(code);
        drawTextAt(painter, QPointF(x + 14, y), text, Qt::AlignLeft | Qt::AlignVCenter);
        x += 26 + metrics.horizontalAdvance(text);
    }
    drawTextAt(painter, QPointF(m_area.right() - 4, y), laterText(m_plan.later, m_plan.undated),
               Qt::AlignRight | Qt::AlignVCenter);
    painter.restore();
}

// ---------------------------------------------------------------- printing

namespace {

Report::PreparedReport chartReportOn(const QString &title, const std::function<void(QPainter &, const QRectF &)> &draw,
                                     const Report::Paper &paper, const QDateTime &printedAt)
{
    // One page: the title on the left 70% of the top, the printing time on the right 30%, and the
    // picture on all that lies below.
    Report::PreparedReport report;
    report.title = title;
    report.pageSize = paper.size;
    report.paper = paper;
    // The page inside the margins, in report units.
    const QRectF inside(
        QPointF(paper.margins.left(), paper.margins.top()),
        QPointF(paper.size.width() - paper.margins.right(), paper.size.height() - paper.margins.bottom()));
    Report::Page page;
    auto text = [&page](const QRectF &rect, const QString &line, const QFont &font, Qt::Alignment alignment) {
        Report::PlacedItem item;
        item.kind = Report::PlacedItem::Text;
        item.rect = rect;
        item.lines = QStringList{line};
        item.font = font;
        item.color = Qt::black;
        item.alignment = alignment;
        item.lineHeight = rect.height();
        page.items.push_back(item);
    };
    text(QRectF(inside.left(), inside.top(), inside.width() * 0.7, 24), title, chartFont(18, true), Qt::AlignLeft);
    text(QRectF(inside.left() + inside.width() * 0.7, inside.top(), inside.width() * 0.3, 16), printedText(printedAt),
         chartFont(11), Qt::AlignRight);
    Report::PlacedItem picture;
    picture.kind = Report::PlacedItem::Picture;
    // Starts 34 units below the margin top, clear of the 24-unit title.
    picture.rect = inside.adjusted(0, 34, 0, 0);
    picture.draw = draw;
    page.items.push_back(picture);
    report.pages.push_back(std::move(page));
    // Building again for other paper reuses the title, the drawing and the first printing time, so
    // a change of paper keeps the time shown.
    report.onPaper = [title, draw, printedAt](const Report::Paper &other) {
        return chartReportOn(title, draw, other, printedAt);
    };
    return report;
}

} // namespace

Report::PreparedReport chartReport(const QString &title, const std::function<void(QPainter &, const QRectF &)> &draw)
{
    // Landscape A4 with margins of a centimetre.
    const double margin = Report::millimetresToUnits(10);
    // Landscape: A4's height becomes the width.
    const Report::Paper paper{QSizeF(Report::a4Height, Report::a4Width), QMarginsF(margin, margin, margin, margin)};
    return chartReportOn(title, draw, paper, Formats::now());
}

} // namespace ChartPainting
