#pragma once
// Turning what an element paints into marks: a rectangle in the painter's own coordinates
// mapped to points from the page's top-left corner (through the painter's world transform and
// the device's resolution), and the recording of link areas and outline headings.
#include "export/renderers/pdf_page_flow.h"

#include <QRectF>
#include <QString>

class QPainter;

namespace zd {

// The rectangle in page points, top-left origin.
QRectF pdfPageRect(const QPainter &painter, const QRectF &local);

// Whether a link target may become a clickable action in the PDF: http, https and mailto only.
bool pdfLinkActionAllowed(const QString &url);

// Records a clickable area for `url` when the context paints into marks and the target may
// become an action; returns whether it was recorded.
bool pdfRecordLink(PdfFlowContext &ctx, const QRectF &local, const QString &url);

// Records an outline heading whose top-left corner is `local`'s; level 1 is a top entry.
bool pdfRecordHeading(PdfFlowContext &ctx, const QPointF &local, int level, const QString &title);

} // namespace zd
