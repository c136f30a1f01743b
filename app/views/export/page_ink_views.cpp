/*
 * Draws page ink and placed decorations for exports, either as PNG bytes or as widgets that let
 * the pointer through. The widget builders return an empty box of size 0 when there is nothing to
 * draw, so callers get a usable widget in that case too.
 */
#include "views/export/page_ink_views.h"

#include "views/decoration/decoration_export_visual.h"
#include "views/ink_canvas/ink_canvas_painter.h"
#include "views/ink_canvas/ink_raster_export.h"

#include <QPainter>

#include <algorithm>

namespace zd {

QCoro::Task<std::optional<QByteArray>> rasterizePageInkStrokes(QSizeF size, QList<InkStroke> strokes, double pixelRatio) {
    // Written as !(x > 0) so that a NaN side is refused along with zero and negative ones.
    if (strokes.isEmpty() || !(size.width() > 0) || !(size.height() > 0))
        co_return std::nullopt;
    QByteArray png = co_await InkRasterExporter::exportPageInkToPng(size, strokes, pixelRatio);
    co_return png;
}

namespace {

class PageInkOverlay : public QWidget {
public:
    PageInkOverlay(QSizeF size, QList<InkStroke> strokes)
        : m_painter(std::move(strokes), size, QColor(Qt::transparent)), m_size(size) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
        // A negative side becomes 0. The widget gets whole pixels, while painting keeps the exact
        // m_size.
        resize(QSizeF(std::max(0.0, size.width()), std::max(0.0, size.height())).toSize());
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter canvas(this);
        canvas.setRenderHint(QPainter::Antialiasing);
        m_painter.paint(canvas, m_size);
    }

private:
    InkCanvasPainter m_painter;
    QSizeF m_size;
};

std::unique_ptr<QWidget> emptyBox() {
    auto box = std::make_unique<QWidget>();
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->resize(0, 0);
    return box;
}

} // namespace

std::unique_ptr<QWidget> buildPageInkOverlay(QSizeF size, const QList<InkStroke> &strokes) {
    if (strokes.isEmpty())
        return emptyBox();
    return std::make_unique<PageInkOverlay>(size, strokes);
}

std::unique_ptr<QWidget> OffscreenDecorationLayer::build() const {
    if (placements.isEmpty())
        return emptyBox();
    auto stack = std::make_unique<QWidget>();
    stack->setAttribute(Qt::WA_TransparentForMouseEvents);
    stack->setAttribute(Qt::WA_TranslucentBackground);
    const QList<DecorationPlacement> ordered = sortByDecorationPaintOrder<DecorationPlacement>(
        placements, [](const DecorationPlacement &p) -> const Decoration & { return p.decoration; });
    QRect bounds;
    // Later siblings lie above earlier ones in Qt, so adding the visuals in paint order gives the
    // right stacking.
    for (const DecorationPlacement &placement : ordered) {
        std::unique_ptr<DecorationExportVisual> visual =
            buildDecorationVisualForExport(placement.decoration, paperColorHex, fontScale);
        visual->setParent(stack.get());
        // The base box's top-left at the placement; the visual grows about the box's centre.
        visual->placeAt(placement.position);
        visual->setAttribute(Qt::WA_TransparentForMouseEvents);
        bounds = bounds.united(visual->geometry());
        // The stack owns the visual since setParent; release keeps the unique_ptr from deleting it
        // as well. The show is needed because setParent hides a widget.
        visual.release()->show();
    }
    // QRect::right() is left + width - 1, so a visual at x 10 with width 20 ends at 29 and needs a
    // stack 30 wide.
    stack->resize(QSize(std::max(0, bounds.right() + 1), std::max(0, bounds.bottom() + 1)));
    return stack;
}

} // namespace zd
