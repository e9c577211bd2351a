#include "platform/plaintext.h"

#include <QApplication>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

QString plainTextAsRichText(const QString &plain)
{
    return QStringLiteral("<p style='white-space:pre-wrap'>") + plain.toHtmlEscaped() + QStringLiteral("</p>");
}

namespace {

// Catches the tool-tip request of a widget before the widget shows its tool
// tip itself. Item views (their cells' hints) and menus (their commands' fixed
// hints) keep their own handling: the widget's own tool tip is what is looked at.
class PlainToolTipFilter : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        const QString tip = widget->toolTip();
        if (tip.isEmpty() || !Qt::mightBeRichText(tip))
            return false;
        const auto *help = static_cast<QHelpEvent *>(event);
        QToolTip::showText(help->globalPos(), plainTextAsRichText(tip), widget, QRect(), widget->toolTipDuration());
        return true;
    }
};

} // namespace

void installPlainToolTips(QApplication *app)
{
    static const char marker[] = "plainToolTipsInstalled";
    if (app->property(marker).toBool())
        return;
    app->setProperty(marker, true);
    app->installEventFilter(new PlainToolTipFilter(app));
}
