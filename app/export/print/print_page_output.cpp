/*
 * Paints each view on its own device page under one painter, stopping at the first step the device
 * refuses.
 */
#include "export/print/print_page_output.h"

#include <QPainter>
#include <QtDebug>

namespace zd {

bool printPageViews(QPagedPaintDevice &device, const PrintSettings &settings, const std::vector<const PrintPageView *> &pages) {
    if (!device.setPageLayout(settings.pageLayout())) {
        qWarning() << "[Print] the device refused the page layout" << settings.pageSize();
        return false;
    }
    QPainter painter;
    if (!painter.begin(&device)) {
        qWarning() << "[Print] the device cannot be painted on";
        return false;
    }
    // A device of 1200 dots per inch gives a scale of 12.5.
    const double scale = device.logicalDpiX() / 96.0;
    const QSizeF content = settings.contentSize() * (96.0 / 72.0);
    bool first = true;
    for (const PrintPageView *page : pages) {
        // Painting begins on the first page, so a new one is requested only from the second entry
        // on.
        if (!first && !device.newPage()) {
            qWarning() << "[Print] the device could not start a new page";
            painter.end();
            return false;
        }
        first = false;
        // A null entry still uses up its page, which stays blank.
        if (!page)
            continue;
        // Restored after each view, otherwise scale and clip would build up from page to page.
        painter.save();
        painter.scale(scale, scale);
        // Content taller or wider than the printable area is cut off by the page.
        painter.setClipRect(QRectF(QPointF(0, 0), content.expandedTo(QSizeF(0, 0))));
        page->paint(painter);
        painter.restore();
    }
    return painter.end();
}

} // namespace zd
