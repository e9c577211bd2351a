/*
 * Maps image-list indexes to SVG paths in the compiled resources and turns each SVG into a QIcon
 * holding pixmaps drawn at several sizes. Icons are rendered on first request and kept in
 * function-local caches, one keyed by index and one by name, so later calls reuse them.
 */
#include "platform/imagelist.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace {

// Index -> the picture's file in resources/icons/images.
const char *const files[imageListCount] = {
    "00-confirm",  "01-delete",    "02-add",      "03-wrench",     "04-edit",     "05-evaluation", "06-save",
    "07-cancel",   "08-print",     "09-arrow-up", "10-arrow-down", "11-previous", "12-next",       "13-last",
    "14-document", "15-catalogue", "16-help",     "17-zoom-in",    "18-zoom-out", "19-close",      "20-clear-filters",
};

// Rendered here rather than by an icon-engine plug-in, so that a missing
// plug-in cannot leave the buttons blank.
QIcon renderedIcon(const QString &file)
{
    QSvgRenderer renderer(file);
    QIcon icon;
    // A file that is missing or not valid SVG yields an empty icon, and the callers cache that
    // empty icon like any other.
    if (!renderer.isValid())
        return icon;
    // Each size is drawn from the vector picture on its own, so the icon holds a sharp pixmap at
    // every size listed instead of one scaled pixmap.
    for (int size : {16, 22, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        // A new QPixmap's content is undefined, so it is cleared first to keep the picture's
        // background transparent.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

QString imageListFile(int index)
{
    if (index < 0 || index >= imageListCount)
        return {};
    return QStringLiteral(":/icons/images/") + QLatin1String(files[index]) + QStringLiteral(".svg");
}

QIcon imageListIcon(int index)
{
    static QHash<int, QIcon> cache;
    if (index < 0 || index >= imageListCount)
        return {};
    auto it = cache.find(index);
    // An out-of-range index returns before this point and is never cached. A failed render is
    // stored as an empty icon and is not retried.
    if (it == cache.end())
        it = cache.insert(index, renderedIcon(imageListFile(index)));
    return *it;
}

QIcon programIcon(const QString &name)
{
    static QHash<QString, QIcon> cache;
    auto it = cache.find(name);
    if (it == cache.end())
        it = cache.insert(name, renderedIcon(QStringLiteral(":/icons/images/") + name + QStringLiteral(".svg")));
    return *it;
}
