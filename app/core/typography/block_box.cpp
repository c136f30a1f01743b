/*
 * Gives the wrapper boxes their behaviour by forwarding to the one child they own. Each `layout`
 * sizes the child first, then stores its origin and the box's own size; `paint` later adds that
 * origin, so layout has to run before painting.
 */
#include "core/typography/block_box.h"

namespace zd {

BlockBox::BlockBox(QString key, std::unique_ptr<folivane::Component> child)
    : Component(std::move(key)), m_child(std::move(child)) {
    // A child that changes size on its own has to reach the box's owner, or the old box size would
    // stay.
    m_child->setLayoutInvalidator([this] { invalidateLayout(); });
}

void BlockBox::paint(QPainter &painter, const QPointF &topLeft) const { m_child->paint(painter, topLeft + childOrigin()); }

folivane::VisualComponent *BlockBox::documentComponent() {
    return m_child->documentComponent() ? static_cast<folivane::VisualComponent *>(this) : nullptr;
}

folivane::VisualTextComposable *BlockBox::textComposable() {
    return m_child->textComposable() ? static_cast<folivane::VisualTextComposable *>(this) : nullptr;
}

PaddedBlock::PaddedBlock(QString key, std::unique_ptr<folivane::Component> child, folivane::EdgeInsets padding)
    : BlockBox(std::move(key), std::move(child)), m_padding(padding) {}

QSizeF PaddedBlock::layout(double maxWidth) {
    // Horizontal padding of 60 in a width of 50 gives the child 0, not -10.
    const QSizeF inner = child().layout(std::max(0.0, maxWidth - m_padding.horizontal()));
    setChildOrigin(QPointF(m_padding.left, m_padding.top));
    m_size = QSizeF(inner.width() + m_padding.horizontal(), inner.height() + m_padding.vertical());
    return m_size;
}

FixedHeightBlock::FixedHeightBlock(QString key, std::unique_ptr<folivane::Component> child, double height)
    : BlockBox(std::move(key), std::move(child)), m_height(height) {}

QSizeF FixedHeightBlock::layout(double maxWidth) {
    const QSizeF inner = child().layout(maxWidth);
    setChildOrigin(QPointF(0, 0));
    m_size = QSizeF(inner.width(), m_height);
    return m_size;
}

} // namespace zd
