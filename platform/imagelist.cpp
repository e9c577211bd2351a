#include "platform/imagelist.h"

#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPixmap>

namespace {

struct ImageEntry
{
    const char *themeName;
    const char *glyph; // drawn when the theme has no icon
    QRgb colour;
};

// Index -> what the picture shows.
const ImageEntry entries[imageListCount] = {
    {"dialog-ok", "\u2713", 0xff2e7d32},            // 0 confirm
    {"list-remove", "\u2715", 0xffc62828},          // 1 delete
    {"list-add", "+", 0xff2e7d32},                  // 2 add
    {"configure", "\u2692", 0xff1565c0},            // 3 tool: a performed maintenance, printer set-up
    {"document-edit", "\u270e", 0xff6d4c41},        // 4 edit
    {"view-statistics", "\u03a3", 0xff6a1b9a},      // 5 evaluation
    {"document-save", "\u25a0", 0xff1565c0},        // 6 save
    {"process-stop", "\u2716", 0xffc62828},         // 7 cancel
    {"document-print", "\u2261", 0xff37474f},       // 8 print
    {"go-up", "\u25b2", 0xff37474f},                // 9 previous page (arrow up)
    {"go-down", "\u25bc", 0xff37474f},              // 10 next page (arrow down)
    {"go-previous", "\u25c0", 0xff37474f},          // 11 previous page
    {"go-next", "\u25b6", 0xff37474f},              // 12 next page
    {"go-last", "\u23ed", 0xff37474f},              // 13 last page
    {"document-open", "\u2750", 0xffef6c00},        // 14 document
    {"view-list-details", "\u2630", 0xff00695c},    // 15 work-name catalogue
    {"help-contents", "?", 0xff1565c0},             // 16 help
    {"zoom-in", "\u2295", 0xff37474f},              // 17 zoom in
    {"zoom-out", "\u2296", 0xff37474f},             // 18 zoom out
    {"window-close", "\u00d7", 0xff37474f},         // 19 close
    {"edit-clear", "\u2298", 0xffc62828},           // 20 remove filters
};

QIcon drawnIcon(const ImageEntry &entry)
{
    QIcon icon;
    for (int size : {16, 24, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(size - 2);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(QColor::fromRgba(entry.colour));
        painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString::fromUtf8(entry.glyph));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

QIcon imageListIcon(int index)
{
    static QHash<int, QIcon> cache;
    if (index < 0 || index >= imageListCount)
        return {};
    auto it = cache.find(index);
    if (it == cache.end()) {
        const ImageEntry &entry = entries[index];
        it = cache.insert(index, QIcon::fromTheme(QLatin1String(entry.themeName), drawnIcon(entry)));
    }
    return *it;
}
