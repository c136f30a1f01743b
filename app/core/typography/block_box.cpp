#include "core/typography/block_box.h"

namespace zd {

QXBlockBox::QXBlockBox(QString key, std::unique_ptr<folivane::Component> child)
    : Component(std::move(key)), m_child(std::move(child)) {
    m_child->setLayoutInvalidator([this] { invalidateLayout(); });
}

void QXBlockBox::paint(QPainter &painter, const QPointF &topLeft) const { m_child->paint(painter, topLeft + childOrigin()); }

folivane::VisualComponent *QXBlockBox::documentComponent() {
    return m_child->documentComponent() ? static_cast<folivane::VisualComponent *>(this) : nullptr;
}

folivane::VisualTextComposable *QXBlockBox::textComposable() {
    return m_child->textComposable() ? static_cast<folivane::VisualTextComposable *>(this) : nullptr;
}

QXPaddedBlock::QXPaddedBlock(QString key, std::unique_ptr<folivane::Component> child, folivane::EdgeInsets padding)
    : QXBlockBox(std::move(key), std::move(child)), m_padding(padding) {}

QSizeF QXPaddedBlock::layout(double maxWidth) {
    const QSizeF inner = child().layout(std::max(0.0, maxWidth - m_padding.horizontal()));
    setChildOrigin(QPointF(m_padding.left, m_padding.top));
    m_size = QSizeF(inner.width() + m_padding.horizontal(), inner.height() + m_padding.vertical());
    return m_size;
}

QXFixedHeightBlock::QXFixedHeightBlock(QString key, std::unique_ptr<folivane::Component> child, double height)
    : QXBlockBox(std::move(key), std::move(child)), m_height(height) {}

QSizeF QXFixedHeightBlock::layout(double maxWidth) {
    const QSizeF inner = child().layout(maxWidth);
    setChildOrigin(QPointF(0, 0));
    m_size = QSizeF(inner.width(), m_height);
    return m_size;
}

} // namespace zd
