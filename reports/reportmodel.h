#pragma once

// A printed report as a model: a page, four bands and the elements on them,
// and the rows the detail band is printed for. Units are 1/96 inch.

#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Report {

constexpr double unitsPerInch = 96.0;
inline double pointsToUnits(double points)
{
    return points * unitsPerInch / 72.0;
}
inline double pixelsToPoints(double pixels)
{
    return pixels * 72.0 / unitsPerInch;
}
inline double millimetresToUnits(double mm)
{
    return mm * unitsPerInch / 25.4;
}

// A4 in report units.
inline constexpr double a4Width = 794;
inline constexpr double a4Height = 1123;

// A font by family and size in points. The Windows families the windows
// and reports name are replaced by the fonts the program depends on
// (installFontSubstitutes), whatever else the machine has installed.
QFont namedFont(const QString &family, double points);

// The fonts that stand in for the Windows families: Arial and Arial Narrow
// by Liberation Sans (Narrow), Courier New by Liberation Mono (their metric
// twins), Lucida Console by DejaVu Sans Mono. Installed once, when the
// application object is created; calling it again does nothing.
void installFontSubstitutes();

enum Border : unsigned {
    NoBorder = 0,
    LeftBorder = 1,
    TopBorder = 2,
    RightBorder = 4,
    BottomBorder = 8,
    AllBorders = 15
};

enum class ElementKind { Label, DataText, Memo, SystemInfo };
enum class SystemInfo { PrintDate, PageNumber };
enum class BandKind { Header, Detail, Summary, Footer };

class RowSource;

// What one printing of an element shows; its before-print hook may change it
// (a hook that needs other columns of the row being printed reads them from
// the row source, which stands on that row).
struct ElementPrint
{
    QString text;
    QFont font;
    QColor color;
    bool visible = true;
};

struct Element
{
    ElementKind kind = ElementKind::Label;
    double left = 0;
    double top = 0;
    double width = 0;
    // 0: one line of the element's font.
    double height = 0;
    // Width and height follow the text (labels).
    bool autoSize = false;
    // A label's caption or a memo's text.
    QString text;
    // Data text: the column, read from `source` or, when none, from the report's rows.
    QString field;
    RowSource *source = nullptr;
    // Data text: number display mask such as "### ##0.0" (empty: the value as text).
    QString mask;
    // Data text: a stored date ('YYYY-MM-DD') shown as a date.
    bool showAsDate = false;
    SystemInfo info = SystemInfo::PrintDate;
    Qt::Alignment alignment = Qt::AlignLeft;
    // Memo: lines broken at word boundaries to the width.
    bool wordWrap = false;
    // None: the band's font, or else the report's; the same for the colour.
    std::optional<QFont> font;
    std::optional<QColor> color;
    std::function<void(ElementPrint &)> beforePrint;
};

struct Band
{
    explicit Band(BandKind bandKind) : kind(bandKind) { }
    Band(const Band &) = delete;
    Band &operator=(const Band &) = delete;

    Element *add(ElementKind kind);

    BandKind kind;
    double height = 0;
    bool visible = true;
    unsigned borders = NoBorder;
    QColor borderColor = QColor(192, 192, 192);
    // The font and colour of the elements that have none of their own; a
    // before-print hook of the band may change them for the printing to come.
    std::optional<QFont> font;
    std::optional<QColor> color;
    std::vector<std::unique_ptr<Element>> elements;
    // Asked before every printing of the band; setting `print` false skips it.
    std::function<void(bool &print)> beforePrint;
};

class ReportDefinition
{
public:
    ReportDefinition();

    void setLandscape(bool landscape);
    bool isLandscape() const { return pageSize.width() > pageSize.height(); }
    // The width of every band: the page less its left and right margins.
    double bandWidth() const { return pageSize.width() - margins.left() - margins.right(); }
    double contentHeight() const { return pageSize.height() - margins.top() - margins.bottom(); }
    const Band *band(BandKind kind) const;

    QString title;
    QSizeF pageSize{a4Width, a4Height};
    QMarginsF margins;
    QFont font;
    QColor color = Qt::black;
    // The rows the detail band is printed for (none: no detail rows).
    RowSource *dataSource = nullptr;
    Band header{BandKind::Header};
    Band detail{BandKind::Detail};
    Band summary{BandKind::Summary};
    Band footer{BandKind::Footer};
};

// The rows a report is printed for. open() starts before the first row,
// next() moves on and tells whether there is a row. Errors are AppError.
class RowSource
{
public:
    virtual ~RowSource() = default;
    virtual void open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual bool next() = 0;
    // Goes to the row `row` (from 0, not negative), as open() and row + 1 calls of next()
    // would; false when there is no such row (then past the last one). The
    // source must be open. Sources that can go to a row directly say so and
    // override it; this one opens the rows again and walks to it.
    virtual bool moveTo(int row);
    virtual bool movesDirectly() const { return false; }
    // The column's position in a row, -1 when there is no such column.
    virtual int fieldIndex(const QString &field) const = 0;
    virtual QVariant value(int index) const = 0;
};

// Rows kept in memory.
class VectorRowSource : public RowSource
{
public:
    VectorRowSource(QStringList columns, std::vector<QVariantList> rows);
    void open() override;
    void close() override;
    bool isOpen() const override { return m_open; }
    bool next() override;
    bool moveTo(int row) override;
    bool movesDirectly() const override { return true; }
    int fieldIndex(const QString &field) const override;
    QVariant value(int index) const override;

private:
    QStringList m_columns;
    std::vector<QVariantList> m_rows;
    qsizetype m_current = -1;
    bool m_open = false;
};

} // namespace Report
