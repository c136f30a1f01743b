/*
 * Converts what is being painted into link and heading marks in page points. Both recorders go
 * through pdfPageRect with the painter's current transform, so they must be called while that
 * transform is still in place. Without marks or a painter, as in a measuring pass, they record
 * nothing and return false.
 */
#include "export/renderers/pdf_mark_geometry.h"

#include <QPaintDevice>
#include <QPainter>
#include <QUrl>

namespace zd {

QRectF pdfPageRect(const QPainter &painter, const QRectF &local) {
    const QRectF mapped = painter.worldTransform().mapRect(local);
    const QPaintDevice *device = painter.device();
    // A missing or zero resolution counts as 72 dpi, which leaves coordinates unscaled. At 1200
    // dpi, 600 device units become 36 points.
    const double dpiX = device && device->logicalDpiX() > 0 ? device->logicalDpiX() : 72.0;
    const double dpiY = device && device->logicalDpiY() > 0 ? device->logicalDpiY() : 72.0;
    const double kx = 72.0 / dpiX, ky = 72.0 / dpiY;
    return QRectF(mapped.x() * kx, mapped.y() * ky, mapped.width() * kx, mapped.height() * ky);
}

bool pdfLinkActionAllowed(const QString &url) {
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid()) return false;
    const QString scheme = parsed.scheme().toLower();
    if (scheme == QLatin1String("mailto")) return !parsed.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !parsed.host().isEmpty();
}

bool pdfRecordLink(PdfFlowContext &ctx, const QRectF &local, const QString &url) {
    if (!ctx.marks || !ctx.painter || local.width() <= 0 || local.height() <= 0) return false;
    if (!pdfLinkActionAllowed(url)) return false;
    // The address is stored trimmed, the same form that was checked.
    ctx.marks->links.push_back(PdfLinkMark{ctx.page, pdfPageRect(*ctx.painter, local), url.trimmed()});
    return true;
}

bool pdfRecordHeading(PdfFlowContext &ctx, const QPointF &local, int level, const QString &title) {
    if (!ctx.marks || !ctx.painter) return false;
    const QRectF page = pdfPageRect(*ctx.painter, QRectF(local, QSizeF(0, 0)));
    // Levels below 1 are raised to 1.
    ctx.marks->outline.push_back(PdfOutlineMark{std::max(1, level), title, ctx.page, page.y()});
    return true;
}

} // namespace zd
