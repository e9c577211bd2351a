#pragma once

#include <QWidget>

#include <functional>

// The area a chart window draws its chart in: it draws through the
// window's painting routine, shows what lies under the mouse as a tool tip
// and tells the window of the wheel, clicks and keys. It takes the focus,
// so that the keyboard reaches the chart.
class TChartView : public QWidget
{
    Q_OBJECT
public:
    using Paint = std::function<void(QPainter &painter, const QRectF &rect)>;
    using Tip = std::function<QString(const QPointF &at)>;

    explicit TChartView(QWidget *parent = nullptr);

    void setPaint(Paint paint) { m_paint = std::move(paint); }
    void setTip(Tip tip) { m_tip = std::move(tip); }
    // The rectangle the chart is drawn into.
    QRectF chartRect() const;

signals:
    // Steps of the wheel (positive away from the user) at a point.
    void wheelTurned(double steps, const QPointF &at);
    void clicked(const QPointF &at);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    Paint m_paint;
    Tip m_tip;
};
