/*
 * Implements the report model's helpers: font substitution and font choice, adding elements to a
 * band, finding a band by kind, and the in-memory row source. installFontSubstitutes runs once at
 * application start, and again through namedFont, which makes its call a no-op then. The base
 * RowSource::moveTo reaches a row by reopening and stepping. VectorRowSource jumps straight to the
 * row instead, with a cursor that runs from -1 (before the first row) to the row count (past the
 * last).
 */
#include "reports/reportmodel.h"

#include "data/apperror.h"

#include <QCoreApplication>
#include <QFont>

namespace Report {

void installFontSubstitutes()
{
    // The static flag makes every call after the first return at once.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // Explicit, so that the fonts that fontconfig would pick for an unknown
    // family (Noto Sans Mono, which is not reported as fixed pitch, say)
    // never decide the look or the measures of a window or a page.
    const struct
    {
        const char *family;
        const char *substitute;
    } substitutes[] = {
        {"Arial", "Liberation Sans"},
        {"Arial Narrow", "Liberation Sans Narrow"},
        {"Courier New", "Liberation Mono"},
        {"Lucida Console", "DejaVu Sans Mono"},
    };
    for (const auto &s : substitutes) {
        const QString family = QString::fromLatin1(s.family);
        // Existing substitutions are removed first, so the listed font is the only substitute
        // rather than one added after others.
        QFont::removeSubstitutions(family);
        QFont::insertSubstitution(family, QString::fromLatin1(s.substitute));
    }
}

QFont namedFont(const QString &family, double points)
{
    installFontSubstitutes();
    QFont font(family);
    font.setPointSizeF(points);
    const QString lower = family.toLower();
    // For example, "Lucida Console" gets the TypeWriter hint and "Arial" gets SansSerif, so a
    // family that is not found falls back to a font of the same kind.
    if (lower.contains(QLatin1String("console")) || lower.contains(QLatin1String("courier"))
        || lower.contains(QLatin1String("mono")))
        font.setStyleHint(QFont::TypeWriter);
    else
        font.setStyleHint(QFont::SansSerif);
    return font;
}

Element *Band::add(ElementKind elementKind)
{
    // Elements are held by unique_ptr, so the pointer returned stays valid while the band lives,
    // even when the vector grows.
    auto element = std::make_unique<Element>();
    element->kind = elementKind;
    elements.push_back(std::move(element));
    return elements.back().get();
}

// The margins are 10 mm, about 37.8 units, and the font is 11 pixels, which is 8.25 pt.
ReportDefinition::ReportDefinition()
    : margins(millimetresToUnits(10), millimetresToUnits(10), millimetresToUnits(10), millimetresToUnits(10)),
      font(namedFont(QStringLiteral("Arial"), pixelsToPoints(11)))
{ }

void ReportDefinition::setLandscape(bool landscape)
{
    // Transposing only when the orientation differs makes repeated calls harmless; a square page
    // counts as portrait.
    if (landscape != isLandscape())
        pageSize.transpose();
}

const Band *ReportDefinition::band(BandKind kind) const
{
    switch (kind) {
    case BandKind::Header:
        return &header;
    case BandKind::Detail:
        return &detail;
    case BandKind::Summary:
        return &summary;
    case BandKind::Footer:
        return &footer;
    }
    // Reached only for a value outside the enum.
    return nullptr;
}

bool RowSource::moveTo(int row)
{
    // The source restarts from before the first row, then moves `row` steps and one more onto the
    // row: moveTo(2) calls next three times.
    close();
    open();
    for (int i = 0; i < row; ++i)
        if (!next())
            return false;
    return next();
}

VectorRowSource::VectorRowSource(QStringList columns, std::vector<QVariantList> rows)
    : m_columns(std::move(columns)), m_rows(std::move(rows))
{ }

void VectorRowSource::open()
{
    m_open = true;
    m_current = -1;
}

void VectorRowSource::close()
{
    m_open = false;
    m_current = -1;
}

bool VectorRowSource::next()
{
    if (!m_open)
        return false;
    // The cursor stops at the row count, so calling next past the end keeps returning false
    // without moving further.
    if (m_current < qsizetype(m_rows.size()))
        ++m_current;
    return m_current < qsizetype(m_rows.size());
}

bool VectorRowSource::moveTo(int row)
{
    if (!m_open)
        return false;
    // Any row out of range, negative ones included, puts the cursor past the last row, as the base
    // version would.
    m_current = row >= 0 && row < qsizetype(m_rows.size()) ? row : qsizetype(m_rows.size());
    return m_current < qsizetype(m_rows.size());
}

int VectorRowSource::fieldIndex(const QString &field) const
{
    // Columns are matched without regard to case; with duplicate names, the first one wins.
    for (qsizetype i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].compare(field, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

QVariant VectorRowSource::value(int index) const
{
    if (!m_open || m_current < 0 || m_current >= qsizetype(m_rows.size()))
        return {};
    const QVariantList &row = m_rows[std::size_t(m_current)];
    // Columns beyond a short row read as a null QVariant.
    return index >= 0 && index < row.size() ? row[index] : QVariant();
}

} // namespace Report

namespace {
// Before any window or report asks for a font.
void installFontSubstitutesAtStart()
{
    Report::installFontSubstitutes();
}
} // namespace
// Runs as soon as the QCoreApplication object has been constructed.
Q_COREAPP_STARTUP_FUNCTION(installFontSubstitutesAtStart)
