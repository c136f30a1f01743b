/*
 * Runs layout, painting and hit testing for a document with layers under and over it. The content
 * is laid out first and its size goes to each layer's build, so layers can also be rebuilt later
 * from the stored width and height.
 */
#include "folivane/view/content_layers.h"

#include "folivane/view/single_column_document_layout.h"

namespace folivane {

bool ContentLayers::contentLayoutPending() const { return m_content && m_content->needsLayout(); }

double ContentLayers::layout(double width) {
    if (!m_content) return 0;
    const double height = m_content->layout(width);
    const QSizeF size(width, height);
    for (auto &layer : m_underlays) layer->build(m_content, size);
    for (auto &layer : m_overlays) layer->build(m_content, size);
    return height;
}

void ContentLayers::rebuildLayers() {
    // With a layout pending the stored size is out of date; the coming layout() builds the layers
    // itself.
    if (!m_content || contentLayoutPending()) return;
    const QSizeF size(m_content->width(), m_content->height());
    for (auto &layer : m_underlays) layer->build(m_content, size);
    for (auto &layer : m_overlays) layer->build(m_content, size);
}

void ContentLayers::paint(QPainter &painter, const QRectF &visible) const {
    if (!m_content) return;
    for (const auto &layer : m_underlays) layer->paint(painter);
    m_content->paint(painter, visible);
    for (const auto &layer : m_overlays) layer->paint(painter);
}

ContentLayers::Hit ContentLayers::hitTest(QPointF p) const {
    if (!m_content) return Hit::none;
    for (const auto &layer : m_overlays)
        if (layer->hitTest(p)) return Hit::overlay;
    // The right and bottom edges are exclusive, so a point at x equal to the width misses the
    // content.
    if (p.x() >= 0 && p.y() >= 0 && p.x() < m_content->width() && p.y() < m_content->height()) return Hit::content;
    for (const auto &layer : m_underlays)
        if (layer->hitTest(p)) return Hit::underlay;
    return Hit::none;
}

} // namespace folivane
