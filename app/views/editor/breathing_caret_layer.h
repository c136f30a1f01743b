#pragma once
// The rich editor's caret: instead of blinking it breathes, its opacity falling from full to
// nothing and back, 900 ms each way on an ease-in-out curve, and it shows fully again at once
// whenever the selection changes, so a caret that just moved or took a character is always
// seen. A layer over the document, placed at the selection's extent after every layout.
#include "folivane/view/content_layers.h"

#include <QColor>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>

class QVariantAnimation;

namespace folivane {
class MutableDocumentComposer;
} // namespace folivane

namespace zd {

class BreathingCaretLayer : public folivane::DocumentLayoutLayer<QRectF> {
public:
    static constexpr int kBreathMs = 900;
    static constexpr double kCaretWidth = 2;

    // `color` is asked at every paint (transparent hides the caret); `repaint` asks for the
    // caret's box to be drawn again, in document coordinates.
    BreathingCaretLayer(folivane::MutableDocumentComposer &composer, std::function<QColor()> color,
                        std::function<void(const QRectF &)> repaint);
    // Blocks the editor shows whole (formulas, tables, images) mark their selection themselves:
    // no caret is drawn in a block this says no to.
    std::function<bool(const QString &nodeId)> showsCaretIn;
    ~BreathingCaretLayer() override;

    void paint(QPainter &painter) const override;

    // The opacity the caret is drawn with now (0 to 1).
    double opacity() const;
    // The breath's own value before the curve (1 full, 0 gone), and whether it runs.
    double breathValue() const;
    bool breathing() const;
    // With reduced motion the caret stands still at full opacity.
    void setReduceMotion(bool reduce);
    // The caret's box as of the last layout, in document coordinates.
    std::optional<QRectF> caretRect() const { return layoutData(); }

protected:
    std::optional<QRectF> computeLayoutDataWithDocumentLayout(folivane::VisualDocumentLayout &layout) override;
    // A new place is drawn, and the old one cleared.
    void onLayoutData() override;

private:
    void onSelectionChange();
    void startOrStopBreathing();
    void requestRepaint();

    folivane::MutableDocumentComposer &m_composer;
    std::function<QColor()> m_color;
    std::function<void(const QRectF &)> m_repaint;
    std::unique_ptr<QVariantAnimation> m_animation;
    double m_value = 1;
    std::optional<QRectF> m_drawnAt;
    bool m_reduceMotion = false;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace zd
