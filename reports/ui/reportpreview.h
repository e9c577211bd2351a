#pragma once

#include "reports/layout.h"

#include <QAbstractScrollArea>

class QMenu;

// Shows laid-out pages one below the other and draws only the pages in
// view, so the first page shows at once however long the report is.
// Zoom is in percent: 100 shows a page at its printed size.
class TReportPreview : public QAbstractScrollArea
{
    Q_OBJECT
public:
    static constexpr double minimumZoom = 10;

    explicit TReportPreview(QWidget *parent = nullptr);

    // The pages to show (owned by the caller, kept while shown); none shows nothing.
    void setReport(const Report::PreparedReport *report);
    const Report::PreparedReport *report() const { return m_report; }
    // Tells the preview that the report's pages changed.
    void reportChanged();

    int pageCount() const;
    // "Strana x z y" for the page in view (empty when there are no pages).
    QString pageText() const;
    // The page in view, from 1 (0 when there are no pages).
    int currentPage() const { return m_currentPage; }
    void setCurrentPage(int page);

    double zoom() const { return m_zoom; }
    // Takes zooms of 10 or more; a smaller one is refused (false) and the
    // old zoom stays.
    bool setZoom(double percent);
    // The zoom at which a page fills the preview's width.
    double fullWidthZoom() const;
    void zoomToWidth();

    // The pop-up menu offered on a right click.
    void setPopupMenu(QMenu *menu) { m_popup = menu; }
    QMenu *popupMenu() const { return m_popup; }

    // Where a page stands in the scrolled content, in screen pixels.
    QRectF pageRect(int pageIndex) const;

signals:
    void currentPageChanged(int page);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    double scale() const;
    QSizeF pageSizeOnScreen() const;
    void updateScrollBars();
    void scrollToPage(int page);
    void setCurrent(int page);

    const Report::PreparedReport *m_report = nullptr;
    QMenu *m_popup = nullptr;
    double m_zoom = 100;
    int m_currentPage = 0;
    bool m_scrolling = false;
};
