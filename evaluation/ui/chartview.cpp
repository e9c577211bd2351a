/*
 * A widget that draws a chart through a Paint callback on white, with a dotted focus frame. Tool
 * tips come from a tip callback, and wheel turns and left clicks are passed on as signals with the
 * position.
 */
#include "evaluation/ui/chartview.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

TChartView::TChartView(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // White whatever the palette: the chart looks as it prints.
    setAutoFillBackground(false);
    setMinimumSize(480, 260);
}

QRectF TChartView::chartRect() const
{
    // An 8-pixel margin on each side: a 480 by 260 widget gives a 464 by 244 chart.
    return QRectF(rect()).adjusted(8, 8, -8, -8);
}

void TChartView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (m_paint)
        m_paint(painter, chartRect());
    if (hasFocus()) {
        // Where the keyboard is: a thin frame inside the edge.
        painter.setPen(QPen(QColor(0, 90, 180), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

bool TChartView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = m_tip ? m_tip(QPointF(help->pos())) : QString();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        // The event is taken even with no tip, so the base class shows none of its own.
        return true;
    }
    return QWidget::event(event);
}

void TChartView::wheelEvent(QWheelEvent *event)
{
    // One wheel notch is 120 units, so 240 gives 2 steps. Finer wheels give fractions, and a
    // purely horizontal turn gives 0 and no signal.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0)
        emit wheelTurned(steps, event->position());
    // Accepted, so the wheel does not also scroll a parent.
    event->accept();
}

void TChartView::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton)
        emit clicked(event->position());
    QWidget::mousePressEvent(event);
}

void TChartView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Repaints so that the focus frame appears (and disappears on focus out).
    update();
}

void TChartView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}
