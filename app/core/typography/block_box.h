#pragma once
// A component that shows one child component at an offset inside its own box and answers
// every document and text query through it, so wrappers (gaps, rule snapping, height
// reports) stay transparent to carets, selections and hit tests.
#include "folivane/layout/component.h"

#include <memory>

namespace zd {

class BlockBox : public folivane::Component, public folivane::ProxyDocumentComponent,
                   public folivane::ProxyTextComposable {
public:
    BlockBox(QString key, std::unique_ptr<folivane::Component> child);

    folivane::Component &child() const { return *m_child; }
    void paint(QPainter &painter, const QPointF &topLeft) const override;
    folivane::VisualComponent *documentComponent() override;
    folivane::VisualTextComposable *textComposable() override;
    folivane::VisualComponent *childDocumentComponent() const override { return m_child->documentComponent(); }
    folivane::VisualTextComposable *childTextComposable() const override { return m_child->textComposable(); }
    QPointF childOrigin() const override { return m_childOrigin + QPointF(0, m_paintShift); }

protected:
    // Where the child sits in the box once laid out.
    void setChildOrigin(QPointF origin) { m_childOrigin = origin; }
    // A shift of the child's painting (and of its geometry answers) that the box's size
    // does not count.
    void setPaintShift(double shift) { m_paintShift = shift; }
    // The owner's layout is redone, as when the child's size changed on its own.
    void requestLayout() const { invalidateLayout(); }

private:
    std::unique_ptr<folivane::Component> m_child;
    QPointF m_childOrigin;
    double m_paintShift = 0;
};

// The child with fixed padding around it.
class PaddedBlock : public BlockBox {
public:
    PaddedBlock(QString key, std::unique_ptr<folivane::Component> child, folivane::EdgeInsets padding);
    QSizeF layout(double maxWidth) override;

private:
    folivane::EdgeInsets m_padding;
};

// The child in a box of a fixed height.
class FixedHeightBlock : public BlockBox {
public:
    FixedHeightBlock(QString key, std::unique_ptr<folivane::Component> child, double height);
    QSizeF layout(double maxWidth) override;

private:
    double m_height;
};

} // namespace zd
