#pragma once

#include "folivane/editor/pausable_value_notifier.h"
#include "folivane/layout/notifiers.h"
#include "folivane/model/document_position.h"
#include "folivane/view/content_layers.h"

namespace folivane {

class MutableDocument;

struct DocumentSelectionLayout {
    std::optional<QRectF> caret;
    std::optional<QRectF> upstream;
    std::optional<QRectF> downstream;
    std::optional<QRectF> expandedSelectionBounds;
};

// Places invisible anchors at the caret, at both ends of an expanded selection and around
// its bounds, so that controls elsewhere can follow them.
class SelectionLeadersDocumentLayer : public DocumentLayoutLayer<DocumentSelectionLayout> {
public:
    SelectionLeadersDocumentLayer(const MutableDocument &document,
                                  PausableValueNotifier<std::optional<DocumentSelection>> &selection,
                                  const SelectionLayerLinks &links, std::function<void()> requestRebuild = {});
    ~SelectionLeadersDocumentLayer() override;
    void paint(QPainter &) const override {}

protected:
    std::optional<DocumentSelectionLayout> computeLayoutDataWithDocumentLayout(VisualDocumentLayout &layout) override;
    void onLayoutData() override;

private:
    const MutableDocument &m_document;
    PausableValueNotifier<std::optional<DocumentSelection>> &m_selection;
    SelectionLayerLinks m_links;
    int m_listener = 0;
};

} // namespace folivane
