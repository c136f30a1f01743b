#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace folivane {

// What a scroll view hands its content: where it is scrolled to and how big the viewport is.
struct SliverConstraints {
    double scrollOffset = 0;
    double crossAxisExtent = 0;
    double viewportMainAxisExtent = 0;
};

// The geometry the content reports back.
struct SliverGeometry {
    double scrollExtent = 0;
    double paintExtent = 0;
    std::optional<double> scrollOffsetCorrection;
    bool visible() const { return paintExtent > 0; }
};

// One sliver (the document) with boxes stretched over it that scroll with it: the sliver
// decides the geometry, each box covers the document (or the whole viewport while a short
// document is not scrolled and `fillViewport` is set).
class SliverHybridStack {
public:
    explicit SliverHybridStack(bool fillViewport = true) : m_fillViewport(fillViewport) {}
    void setFillViewport(bool fill) { m_fillViewport = fill; }

    // Lays the boxes out for the sliver's geometry; `boxCount` boxes, all alike.
    SliverGeometry layout(const SliverConstraints &constraints, const std::optional<SliverGeometry> &sliver,
                          int boxCount);
    // A box's rectangle in the sliver's coordinates (y = its layout offset).
    const std::vector<QRectF> &boxRects() const { return m_boxes; }
    // Hit test at main-axis m and cross-axis c: the index of the box hit (last first), or
    // nullopt; the sliver itself is represented by `sliverHit`.
    std::optional<int> hitTestBoxes(double mainAxis, double crossAxis) const;
    bool hitTest(double mainAxis, double crossAxis, bool sliverHit) const;

    bool hasSize() const { return m_hasSize; }
    QSizeF size() const { return m_size; }

private:
    bool m_fillViewport;
    bool m_hasSize = false;
    QSizeF m_size;
    double m_crossAxisExtent = 0;
    std::vector<QRectF> m_boxes;
};

} // namespace folivane
