#pragma once

#include "folivane/layout/document_layout.h"
#include "folivane/layout/layout_view_model.h"
#include "folivane/layout/text_style.h"

#include <QPainter>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace folivane {

// A laid-out block as the document layout shows it: lays itself out within a width and
// paints itself. Components that show a node's content also answer the geometry contract.
class Component {
public:
    explicit Component(QString key) : m_key(std::move(key)) {}
    virtual ~Component() = default;
    Component(const Component &) = delete;
    Component &operator=(const Component &) = delete;

    const QString &key() const { return m_key; }
    // Lays out within `maxWidth` (finite) and returns the size taken.
    virtual QSizeF layout(double maxWidth) = 0;
    // A quick guess of the height `layout(maxWidth)` would take, for a component the document
    // layout does not lay out yet (far off screen); none when only a real layout can tell.
    virtual std::optional<double> estimateHeight(double maxWidth) const {
        Q_UNUSED(maxWidth)
        return std::nullopt;
    }
    QSizeF size() const { return m_size; }
    virtual void paint(QPainter &painter, const QPointF &topLeft) const = 0;

    virtual VisualComponent *documentComponent() { return nullptr; }
    // Asked by the document layout after laying the component out again at the size its block
    // had before (the component may be a new one for the same node): the parts of its box, in
    // its own coordinates, that may now paint differently from what was painted there: the
    // pixels whose centres they hold are painted again. None (the default) means the whole box;
    // an empty list means nothing changed on screen.
    virtual std::optional<std::vector<QRectF>> takeRepaintRects() { return std::nullopt; }
    // Called by the component when its size may have changed on its own (an image arrived).
    void setLayoutInvalidator(std::function<void()> invalidate) { m_invalidate = std::move(invalidate); }
    virtual VisualTextComposable *textComposable() { return nullptr; }
    // The node's view model went from `from` (the one this component was built from) to `to`,
    // which differs from it only in the selection shown: answers whether this component now
    // shows `to` as a component built from it would, its layout kept. No (the default): the
    // document layout builds a new component.
    virtual bool takeSelectionOf(const ComponentViewModelPtr &from, const ComponentViewModelPtr &to) {
        Q_UNUSED(from)
        Q_UNUSED(to)
        return false;
    }
    // Padding the layout puts around this component in place of its view model's padding:
    // a builder that takes over a block's spacing sets it once it has built the component.
    const std::optional<EdgeInsets> &paddingOverride() const { return m_paddingOverride; }
    void setPaddingOverride(std::optional<EdgeInsets> padding) { m_paddingOverride = padding; }

protected:
    void invalidateLayout() const {
        if (m_invalidate) m_invalidate();
    }
    QSizeF m_size;
    std::function<void()> m_invalidate;

private:
    std::optional<EdgeInsets> m_paddingOverride;
    QString m_key;
};

} // namespace folivane
