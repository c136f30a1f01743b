/*
 * Turns a scroll position and the sliver's geometry into equal box rectangles, which the hit tests
 * then search, so layout has to run before them.
 */
#include "folivane/view/sliver_hybrid_stack.h"

#include <cmath>

namespace folivane {

SliverGeometry SliverHybridStack::layout(const SliverConstraints &c, const std::optional<SliverGeometry> &sliver,
                                         int boxCount) {
    m_boxes.clear();
    m_crossAxisExtent = c.crossAxisExtent;
    if (!sliver) {
        m_hasSize = true;
        m_size = QSizeF(c.crossAxisExtent, 0);
        return {};
    }
    if (sliver->scrollOffsetCorrection) {
        SliverGeometry g;
        g.scrollOffsetCorrection = sliver->scrollOffsetCorrection;
        return g;
    }
    double height = sliver->scrollExtent;
    // A sliver 300 tall in an 800 viewport gives boxes 800 tall at offset 0, but 300 tall with top
    // -10 at offset 10. An infinite viewport extent keeps the sliver's height.
    if (c.scrollOffset == 0 && std::isfinite(c.viewportMainAxisExtent) && m_fillViewport) height = c.viewportMainAxisExtent;
    for (int i = 0; i < boxCount; ++i) m_boxes.emplace_back(0, -c.scrollOffset, c.crossAxisExtent, height);
    m_hasSize = true;
    m_size = QSizeF(c.crossAxisExtent, sliver->paintExtent);
    return *sliver;
}

std::optional<int> SliverHybridStack::hitTestBoxes(double m, double c) const {
    // Written as negated comparisons so that NaN is rejected too.
    if (!(m >= 0) || !(c >= 0) || !(c < m_crossAxisExtent)) return std::nullopt;
    for (int i = int(m_boxes.size()) - 1; i >= 0; --i) {
        const QRectF &r = m_boxes[size_t(i)];
        // Top and left edges count as inside, bottom and right do not.
        if (m >= r.top() && m < r.bottom() && c >= r.left() && c < r.right()) return i;
    }
    return std::nullopt;
}

bool SliverHybridStack::hitTest(double m, double c, bool sliverHit) const {
    if (!(m >= 0) || !(c >= 0) || !(c < m_crossAxisExtent)) return false;
    return hitTestBoxes(m, c).has_value() || sliverHit;
}

} // namespace folivane
