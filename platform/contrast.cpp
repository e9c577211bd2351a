/*
 * Measures contrast as WCAG 2 does and keeps a widget's text readable on its window colour.
 * readableOn walks a wanted colour toward white or black until the ratio is met. keepTextReadable
 * stores the role and wanted colour as dynamic properties on the widget. It installs one filter
 * that recomputes the colour on every palette change, and it applies the colour at once.
 */
#include "platform/contrast.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QWidget>

#include <cmath>

namespace {

double linear(double channel)
{
    // The sRGB transfer curve: channels at or below 0.04045 are linear and brighter ones follow
    // the 2.4 power, so 1.0 stays 1.0 and 0.5 becomes about 0.214.
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

QColor mixed(const QColor &from, const QColor &to, double share)
{
    auto channel = [share](int a, int b) { return int(std::lround(a + (b - a) * share)); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()));
}

} // namespace

double relativeLuminance(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

QColor readableOn(const QColor &background, const QColor &wanted, double minRatio)
{
    if (contrastRatio(wanted, background) >= minRatio)
        return wanted;
    const QColor end = contrastRatio(Qt::white, background) > contrastRatio(Qt::black, background) ? QColor(Qt::white)
                                                                                                   : QColor(Qt::black);
    constexpr int steps = 40;
    // Steps of 1/40 stop at the first mix that reaches the ratio, keeping as much of the hue as
    // possible; when none does, plain white or black is returned.
    for (int step = 1; step < steps; ++step) {
        const QColor candidate = mixed(wanted, end, double(step) / steps);
        if (contrastRatio(candidate, background) >= minRatio)
            return candidate;
    }
    return end;
}

namespace {

constexpr char wantedProperty[] = "readableTextWanted";
constexpr char roleProperty[] = "readableTextRole";

void showReadableText(QWidget *widget)
{
    const auto role = QPalette::ColorRole(widget->property(roleProperty).toInt());
    QColor wanted = widget->property(wantedProperty).value<QColor>();
    QPalette palette = widget->palette();
    // An invalid colour falls back to the application palette, not the widget's, whose text role
    // may already hold an earlier adjusted colour.
    if (!wanted.isValid())
        wanted = QApplication::palette(widget).color(QPalette::WindowText);
    const QColor shown = readableOn(palette.color(QPalette::Window), wanted);
    // setPalette below sends a PaletteChange back through the filter; this check ends that round
    // once the colour is in place.
    if (palette.color(role) == shown)
        return;
    palette.setColor(role, shown);
    widget->setPalette(palette);
}

// A palette change (of the desktop, the program or a parent) shows the text
// again in a colour that reads on the new background.
class ReadableTextFilter : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange && watched->isWidgetType())
            showReadableText(static_cast<QWidget *>(watched));
        return false;
    }
};

} // namespace

void keepTextReadable(QWidget *widget, int textRole, const QColor &wanted)
{
    // The role property marks a widget as already watched, so a second call only updates the
    // colours and never adds another filter; the filter is a child of the widget and goes with it.
    const bool watched = widget->property(roleProperty).isValid();
    widget->setProperty(roleProperty, textRole);
    widget->setProperty(wantedProperty, wanted);
    if (!watched)
        widget->installEventFilter(new ReadableTextFilter(widget));
    showReadableText(widget);
}
