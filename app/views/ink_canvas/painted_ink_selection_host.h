#pragma once
// The ink canvas block as its select tool sees it: the block's ink, layers, id counter and
// commit, its view transform, size and paper, and the conversion of the selection to text.
// Private to the block's sources.
#include "views/ink_canvas/ink_select_host.h"

namespace zd {

class PaintedInkRendererState;

class PaintedInkSelectHost final : public InkSelectOverlayHost {
public:
    explicit PaintedInkSelectHost(PaintedInkRendererState &state) : m_state(state) {}

    QList<InkStroke> strokes() const override;
    QList<InkEntityPtr> extraEntities() const override;
    QList<InkLayer> effectiveLayers() const override;
    int effectiveActiveLayerId() const override;
    qint64 allocateStrokeId() override;
    void commitEdit(const QList<InkStroke> &strokes, const QList<InkEntityPtr> &extraEntities,
                    const InkEntityDiff &diff) override;
    void updateView() override;
    bool isMounted() const override;

    QTransform viewTransform() const override;
    QSizeF canvasSize() const override;
    QColor paperColor() const override;
    bool canConvertToText() const override;
    void convertSelectionToText() override;

private:
    PaintedInkRendererState &m_state;
};

} // namespace zd
