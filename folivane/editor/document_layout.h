#pragma once

#include "folivane/model/document_change.h"
#include "folivane/model/node_position.h"

#include <QPointF>
#include <QString>

#include <functional>
#include <optional>

namespace folivane {

// What the editing layer needs of the view that shows one node. The layout library
// implements these; the editor only asks.
class DocumentComponent {
public:
    enum class MovementModifier { none, word, line, paragraph };

    virtual ~DocumentComponent() = default;
    // Whether the view draws a caret or selection of its own.
    virtual bool isVisualSelectionSupported() const = 0;
    virtual NodePosition getBeginningPosition() const = 0;
    virtual NodePosition getEndPosition() const = 0;
    virtual NodePosition getBeginningPositionNearX(qreal x) const = 0;
    virtual NodePosition getEndPositionNearX(qreal x) const = 0;
    virtual QPointF getOffsetForPosition(const NodePosition &position) const = 0;
    // One step within the node, or nullopt when the step would leave it.
    virtual std::optional<NodePosition> movePositionLeft(const NodePosition &position,
                                                         MovementModifier modifier = MovementModifier::none) const = 0;
    virtual std::optional<NodePosition> movePositionRight(const NodePosition &position,
                                                          MovementModifier modifier = MovementModifier::none) const = 0;
    virtual std::optional<NodePosition> movePositionUp(const NodePosition &position) const = 0;
    virtual std::optional<NodePosition> movePositionDown(const NodePosition &position) const = 0;
};

// Text views also answer word and visual-paragraph queries in their own offsets.
class TextComposable {
public:
    virtual ~TextComposable() = default;
    virtual TextNodeSelection getWordSelectionAt(const TextNodePosition &position) const = 0;
    virtual TextNodeSelection getContiguousTextSelectionAt(const TextNodePosition &position) const = 0;
};

class DocumentLayout {
public:
    virtual ~DocumentLayout() = default;
    // The view that currently shows the node, or null when none is built for it.
    virtual DocumentComponent *getComponentByNodeId(const QString &nodeId) const = 0;
};

using DocumentLayoutResolver = std::function<DocumentLayout *()>;

// The editor view's layout as an editable under the key "layout"; silent at transaction ends.
class DocumentLayoutEditable : public Editable {
public:
    explicit DocumentLayoutEditable(DocumentLayoutResolver resolver) : m_resolver(std::move(resolver)) {}
    DocumentLayout *layout() const { return m_resolver ? m_resolver() : nullptr; }
    const DocumentLayoutResolver &resolver() const { return m_resolver; }

private:
    DocumentLayoutResolver m_resolver;
};

} // namespace folivane
