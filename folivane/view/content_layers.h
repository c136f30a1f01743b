#pragma once

#include "folivane/layout/document_layout.h"

#include <QPainter>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace folivane {

class SingleColumnDocumentLayout;

// A layer placed against the laid-out document, below it (underlay) or above it (overlay).
// Layers work in document coordinates and scroll with the document.
class ContentLayer {
public:
    virtual ~ContentLayer() = default;
    // Rebuilds the layer right after the document's layout, with fresh geometry; `layout`
    // is null when the content is no document layout.
    virtual void build(VisualDocumentLayout *layout, const QSizeF &size) = 0;
    virtual void paint(QPainter &painter) const = 0;
    virtual bool hitTest(QPointF documentOffset) const {
        Q_UNUSED(documentOffset)
        return false;
    }
};

// A layer over a document that computes its layout data from the document layout; between
// two layouts it keeps the data of the last one.
template <typename LayoutData>
class DocumentLayoutLayer : public ContentLayer {
public:
    void build(VisualDocumentLayout *layout, const QSizeF &size) override {
        m_size = size;
        m_data = layout ? computeLayoutDataWithDocumentLayout(*layout) : std::nullopt;
        onLayoutData();
    }
    const std::optional<LayoutData> &layoutData() const { return m_data; }

protected:
    virtual std::optional<LayoutData> computeLayoutDataWithDocumentLayout(VisualDocumentLayout &layout) = 0;
    virtual void onLayoutData() {}
    QSizeF m_size;

private:
    std::optional<LayoutData> m_data;
};

using ContentLayerBuilder = std::function<std::unique_ptr<ContentLayer>()>;

// The document content with layers under and over it: lays the content out first, then
// builds and lays out the layers, so every layer sees the current geometry. Paints
// underlays, content, overlays; hit tests overlays first, then the content, then underlays.
class ContentLayers {
public:
    explicit ContentLayers(SingleColumnDocumentLayout *content) : m_content(content) {}

    void setUnderlays(std::vector<std::unique_ptr<ContentLayer>> layers) { m_underlays = std::move(layers); }
    void setOverlays(std::vector<std::unique_ptr<ContentLayer>> layers) { m_overlays = std::move(layers); }
    const std::vector<std::unique_ptr<ContentLayer>> &underlays() const { return m_underlays; }
    const std::vector<std::unique_ptr<ContentLayer>> &overlays() const { return m_overlays; }
    SingleColumnDocumentLayout *content() const { return m_content; }

    bool contentLayoutPending() const;
    // Lays out the content within `width`, then rebuilds every layer; returns the height.
    double layout(double width);
    // Rebuilds the layers against the last layout, unless a content layout is pending.
    void rebuildLayers();
    void paint(QPainter &painter, const QRectF &visibleDocumentRect) const;

    enum class Hit { none, overlay, content, underlay };
    Hit hitTest(QPointF documentOffset) const;

private:
    SingleColumnDocumentLayout *m_content;
    std::vector<std::unique_ptr<ContentLayer>> m_underlays;
    std::vector<std::unique_ptr<ContentLayer>> m_overlays;
};

} // namespace folivane
