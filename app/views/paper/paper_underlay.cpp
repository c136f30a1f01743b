#include "views/paper/paper_underlay.h"

#include <QPainter>

namespace zd {

PaperUnderlay::PaperUnderlay(EditorPaper paper) : m_paper(std::move(paper)) {}

void PaperUnderlay::build(folivane::VisualDocumentLayout *, const QSizeF &size) { m_size = size; }

void PaperUnderlay::paint(QPainter &painter) const {
    // The band being repainted, in document coordinates; the whole document without a clip.
    QRectF band = painter.hasClipping() ? painter.clipBoundingRect() : QRectF(QPointF(0, 0), m_size);
    band.setLeft(0); // vertical grid lines keep to the document's own columns
    if (band.isEmpty()) return;
    painter.save();
    painter.translate(band.topLeft());
    PaperBackground background = m_paper.background;
    background.phase = band.top();
    background.paint(painter, band.size());
    if (m_paper.rows) {
        LinedBgPainter rows = *m_paper.rows;
        rows.scrollOffset = band.top();
        if (painter.device()) rows.devicePixelRatio = painter.device()->devicePixelRatioF();
        rows.paint(painter, band.size());
    }
    painter.restore();
}

folivane::FolivaneLayerBuilder paperUnderlayBuilder(EditorPaper paper) {
    return [paper = std::move(paper)](folivane::FolivaneContext &) -> std::unique_ptr<folivane::ContentLayer> {
        return std::make_unique<PaperUnderlay>(paper);
    };
}

} // namespace zd
