/*
 * Builds and drives the non-modal chart window for one device, keeping the span of days in view
 * (m_from, m_to) inside the chart's whole span (m_chart.from to m_chart.to). TChartView draws
 * through paintChart and asks a DevicePlot for tool tips. Its wheel signal is turned into the day
 * under the mouse and passed to zoom, while keyPressEvent maps +, −, Left and Right to zoom and
 * pan, and the wholeSpan action resets the span. showDevice is the entry point: it reuses an open
 * window of the same kind and number, or else constructs one, fills it from the engine and shows
 * it. Every change of span ends with updateStatus and view->update, so the status text and the
 * drawing follow it.
 */
#include "evaluation/ui/devicechartwindow.h"

#include "data/datamodule.h"
#include "evaluation/engine.h"
#include "evaluation/ui/chartoutput.h"
#include "evaluation/ui/chartview.h"
#include "platform/application.h"
#include "platform/imagelist.h"
#include "platform/outputwindow.h"
#include "platform/windowregistry.h"
#include "reports/chartpainter.h"
#include "reports/ui/previewtoolbar.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QShortcut>
#include <QStatusBar>
#include <QToolBar>

#include <algorithm>
#include <cmath>

namespace {

// The texts of the window, each in one place.
QString captionOf(const QString &device)
{
    return QStringLiteral("Graf provozu ") + device;
}
QString wholeSpanText()
{
    return QStringLiteral("&Celé období");
}
QString helpText()
{
    return QStringLiteral("Nápo&věda");
}
QString spanText(const QDate &from, const QDate &to)
{
    return QStringLiteral("Zobrazeno %1 – %2")
        .arg(from.toString(QStringLiteral("dd.MM.yyyy")), to.toString(QStringLiteral("dd.MM.yyyy")));
}
QString keysText()
{
    return QStringLiteral("Kolečko myši nebo + a − mění měřítko, šipky posouvají, 0 ukáže celé období.");
}

// The shortest span the zoom goes to.
constexpr qint64 shortestSpan = 14;

} // namespace

TfDeviceChart::TfDeviceChart(qint64 zarId) : QMainWindow(nullptr)
{
    setObjectName(QStringLiteral("fDeviceChart"));
    OutputWindow::setUp(this, windowKind, zarId, helpTopic);
    // The engine is a child of the window and is deleted with it; without a data module it gets a
    // default QSqlDatabase.
    m_engine = new TVyhodnot(this, dm ? dm->db : QSqlDatabase());

    tool = addToolBar(QStringLiteral("tool"));
    tool->setObjectName(QStringLiteral("tool"));
    tool->setMovable(false);
    view = new TChartView(this);
    view->setObjectName(QStringLiteral("view"));
    view->setAccessibleName(QStringLiteral("Graf provozu"));
    setCentralWidget(view);
    // The window's view draws only the days in view (inView true), so zoom and pan show on screen.
    view->setPaint([this](QPainter &painter, const QRectF &rect) { paintChart(painter, rect, true); });
    view->setTip([this](const QPointF &at) {
        // A fresh DevicePlot with the same rectangle and span as the painting, so the tip is found
        // at the place where the point is drawn.
        return ChartPainting::DevicePlot(m_chart, view->chartRect(), m_from, m_to).tipAt(at);
    });
    connect(view, &TChartView::wheelTurned, this, [this](double steps, const QPointF &at) {
        const ChartPainting::DevicePlot plot(m_chart, view->chartRect(), m_from, m_to);
        // The mouse's fraction across the plot area, clamped so that a point left or right of it
        // counts as that edge. For example, a plot whose left is 100 and width is 400, with the
        // mouse at x 300, gives 0.5.
        const double share = std::clamp((at.x() - plot.plotRect().left()) / plot.plotRect().width(), 0.0, 1.0);
        // The day under the mouse, rounded to whole days. With 100 days in view and a share of
        // 0.25, it is the day 25 days after m_from.
        zoom(steps, m_from.addDays(qint64(std::lround(share * double(m_from.daysTo(m_to))))));
    });

    // For printing and saving, paintChart gets inView false and draws the whole span.
    const auto paint = [this](QPainter &painter, const QRectF &rect) { paintChart(painter, rect, false); };
    // The toolbar's output commands get the whole-span painter twice: once directly, and once
    // wrapped in a report with the window's title.
    ChartOutput::addCommands(
        this, tool, [this, paint] { return ChartPainting::chartReport(title(), paint); }, paint,
        [this] { return title(); }, QStringLiteral("graf-provozu"));
    tool->addSeparator();
    wholeSpan = new QAction(wholeSpanText(), this);
    wholeSpan->setObjectName(QStringLiteral("wholeSpan"));
    // The same key that keysText names for the whole span.
    wholeSpan->setShortcut(QKeySequence(Qt::Key_0));
    ChartOutput::addAltKey(wholeSpan);
    tool->addAction(wholeSpan);
    connect(wholeSpan, &QAction::triggered, this, &TfDeviceChart::showWholeSpan);
    tool->addSeparator();
    auto *help = new QAction(imageListIcon(16), helpText(), this);
    help->setObjectName(QStringLiteral("chartHelp"));
    ChartOutput::addAltKey(help);
    tool->addAction(help);
    connect(help, &QAction::triggered, this, [] { openHelpTopic(helpTopic); });

    // Esc closes, as Ctrl+W does.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    statusText = new QLabel(statusBar());
    statusText->setObjectName(QStringLiteral("statusText"));
    statusText->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(statusText, 1);
    auto *keys = new QLabel(keysText(), statusBar());
    keys->setTextFormat(Qt::PlainText);
    statusBar()->addPermanentWidget(keys);

    windowItem = OutputWindow::addWindowItem(this);
    OutputWindow::loadSize(this);
}

TfDeviceChart::~TfDeviceChart()
{
    OutputWindow::windowDestroyed(this, m_shown);
}

QString TfDeviceChart::title() const
{
    return captionOf(m_chart.title);
}

void TfDeviceChart::fill(qint64 zarId)
{
    // If reading throws, the window is never shown, and showDevice's unique_ptr deletes it.
    m_chart = DeviceChart::read(*m_engine, zarId);
    // A new window starts with the chart's whole span in view.
    m_from = m_chart.from;
    m_to = m_chart.to;
    setWindowTitle(title());
    windowItem->setText(title());
    updateStatus();
}

void TfDeviceChart::showDevice(qint64 zarId)
{
    // With no device or no data module, nothing opens.
    if (zarId <= 0 || !dm)
        return;
    if (::activateWindow(windowKind, zarId))
        return;
    BusyCursor busy;
    // Held by a unique_ptr so that a failing fill deletes the half-built window.
    std::unique_ptr<TfDeviceChart> window(new TfDeviceChart(zarId));
    window->fill(zarId);
    window->show();
    // QWidget's default key handling ignores the keys, so they pass from the focused view up to
    // this window's keyPressEvent.
    window->view->setFocus();
    window.release(); // freed when closed
}

void TfDeviceChart::paintChart(QPainter &painter, const QRectF &rect, bool inView) const
{
    // On paper and in files the whole span; in the window the span in view.
    const ChartPainting::DevicePlot plot(m_chart, rect, inView ? m_from : QDate(), inView ? m_to : QDate());
    plot.paint(painter);
}

void TfDeviceChart::zoom(double steps, const QDate &around)
{
    const qint64 span = m_from.daysTo(m_to);
    const qint64 whole = m_chart.from.daysTo(m_chart.to);
    const qint64 wanted =
        std::clamp<qint64>(qint64(std::lround(double(span) * std::pow(0.8, steps))), shortestSpan, whole);
    // The fraction of the span at which the day lies, so that it stays at the same place after
    // zooming. A zero span uses the middle and avoids dividing by zero.
    const double share = span > 0 ? double(m_from.daysTo(around)) / double(span) : 0.5;
    // A day 25 days into a 100-day span (share 0.25) zoomed to 80 days starts the new span 20 days
    // before that day.
    QDate from = around.addDays(-qint64(std::lround(share * double(wanted))));
    // Shifted, not shortened, so that the span never leaves the chart's days.
    from = std::clamp(from, m_chart.from, m_chart.to.addDays(-wanted));
    m_from = from;
    m_to = from.addDays(wanted);
    updateStatus();
    view->update();
}

void TfDeviceChart::pan(double parts)
{
    const qint64 span = m_from.daysTo(m_to);
    // A part of the span in whole days. For example, 100 days at −0.2 move 20 days back.
    const qint64 move = qint64(std::lround(double(span) * parts));
    // The clamp keeps the span's length, so panning at either end of the chart stops without
    // shrinking the span.
    const QDate from = std::clamp(m_from.addDays(move), m_chart.from, m_chart.to.addDays(-span));
    m_from = from;
    m_to = from.addDays(span);
    updateStatus();
    view->update();
}

void TfDeviceChart::showWholeSpan()
{
    m_from = m_chart.from;
    m_to = m_chart.to;
    updateStatus();
    view->update();
}

void TfDeviceChart::updateStatus()
{
    statusText->setText(spanText(m_from, m_to));
}

void TfDeviceChart::keyPressEvent(QKeyEvent *event)
{
    // The middle day by integer division: a 101-day span gives the day 50 days after m_from.
    const QDate middle = m_from.addDays(m_from.daysTo(m_to) / 2);
    switch (event->key()) {
    case Qt::Key_Plus:
        zoom(1, middle);
        return;
    case Qt::Key_Minus:
        zoom(-1, middle);
        return;
    case Qt::Key_Left:
        // The arrows move a fifth of the span in view.
        pan(-0.2);
        return;
    case Qt::Key_Right:
        pan(0.2);
        return;
    default:
        // Other keys, among them 0 and Esc, go on to the actions and shortcuts.
        QMainWindow::keyPressEvent(event);
    }
}

void TfDeviceChart::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Passed to OutputWindow::windowDestroyed when the window goes.
    m_shown = true;
}
