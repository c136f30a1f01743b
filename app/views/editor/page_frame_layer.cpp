/*
 * Draws the page as an underlay: `build` stores the laid-out size, `paint` reads it back through
 * `pageRect`, and the builder hands a copy of the frame to the layer it makes. Paint needs a prior
 * `build`, as the page's height comes from that size.
 */
#include "views/editor/page_frame_layer.h"

#include "theme/colors.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace zd {

QRectF EditorPageFrame::pageRect(double contentHeight) const {
    // A frame 1000 high with content 1500 high gives max(1000, 1500 - 32) = 1468; short content
    // leaves the page at 1000.
    const double height = std::max(this->height, contentHeight - kGapAbove - kGapBelow);
    return QRectF(kSide, kGapAbove, width, height);
}

void PageFrameUnderlay::build(folivane::VisualDocumentLayout *, const QSizeF &size) { m_size = size; }

void PageFrameUnderlay::paint(QPainter &painter) const {
    const QRectF band = painter.hasClipping() ? painter.clipBoundingRect() : QRectF(QPointF(0, 0), m_size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The surround, beside and between pages.
    painter.fillRect(band, m_frame.paper);
    const QRectF page = pageRect();
    if (page.intersects(band.adjusted(-32, -32, 32, 32))) {
        // A soft shadow: a wide faint one and a close one two pixels down.
        painter.setPen(Qt::NoPen);
        auto shadow = [&](double blur, double alpha, double dy) {
            const int steps = 6;
            for (int i = steps; i >= 1; --i) {
                // Six translucent boxes stack from the largest inwards: a blur of 24 grows them by
                // 12 down to 2, so the overlap is darkest near the page.
                const double grow = blur * i / steps / 2;
                QColor c(0, 0, 0);
                c.setAlphaF(float(alpha / steps));
                painter.setBrush(c);
                painter.drawRoundedRect(page.adjusted(-grow, -grow + dy, grow, grow + dy), 4 + grow, 4 + grow);
            }
        };
        shadow(24, 0.06, 0);
        shadow(6, 0.04, 2);
        QColor border = getHighContrastInkColor(m_frame.paper);
        border.setAlphaF(0.08f);
        painter.setBrush(m_frame.paper);
        painter.setPen(QPen(border, 1));
        painter.drawRoundedRect(page, 4, 4);
    }
    painter.restore();
}

folivane::FolivaneLayerBuilder pageFrameUnderlayBuilder(EditorPageFrame frame) {
    return [frame = std::move(frame)](folivane::FolivaneContext &) -> std::unique_ptr<folivane::ContentLayer> {
        return std::make_unique<PageFrameUnderlay>(frame);
    };
}

} // namespace zd
