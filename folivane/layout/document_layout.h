/*
 * Sets out the geometry queries an editor asks of its layout, at three levels: one block, the text
 * inside a block, and the whole document. Positions name places in the content, while offsets and
 * rectangles are pixels in the coordinates of whoever is asked. The two proxy classes at the end
 * let a component wrap another and still answer for it. Pixel values are shifted by childOrigin()
 * on the way in and back on the way out, while positions pass through untouched, so a proxy and
 * its child must speak about the same node.
 */
#pragma once

#include "folivane/editor/document_layout.h"
#include "folivane/model/document_change.h"
#include "folivane/model/document_position.h"
#include "folivane/model/node_position.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace folivane {

using MovementModifier = DocumentComponent::MovementModifier;

// The full geometry contract of one block, in the component's own coordinates, about its
// own node's positions. Queries that cannot be answered give nullopt.
class VisualComponent : public DocumentComponent {
public:
    virtual std::optional<NodePosition> getPositionAtOffset(QPointF offset) const = 0;
    // Caret rectangle of a position. A position of the wrong kind throws std::invalid_argument.
    virtual QRectF getRectForPosition(const NodePosition &position) const = 0;
    virtual QRectF getRectForSelection(const NodePosition &base, const NodePosition &extent) const = 0;
    virtual QRectF getEdgeForPosition(const NodePosition &position) const = 0;
    bool isVisualSelectionSupported() const override { return true; }
};

// The text-only queries of components that show one text.
class VisualTextComposable : public TextComposable {
public:
    virtual TextNodePosition getPositionAtStartOfLine(const TextNodePosition &position) const = 0;
    virtual TextNodePosition getPositionAtEndOfLine(const TextNodePosition &position) const = 0;
    // The optional lets an implementation report that there is no line above, whereas the two
    // queries before it have to come back with a position. The same holds for the query one line
    // down.
    virtual std::optional<TextNodePosition> getPositionOneLineUp(const TextNodePosition &position) const = 0;
    virtual std::optional<TextNodePosition> getPositionOneLineDown(const TextNodePosition &position) const = 0;
    virtual QString getAllText() const = 0;
};

// Geometry of the whole document, in document coordinates.
class VisualDocumentLayout : public DocumentLayout {
public:
    // Redeclared with VisualComponent as its result, so a caller holding this layout reaches the
    // geometry queries above without a cast.
    VisualComponent *getComponentByNodeId(const QString &nodeId) const override = 0;
    virtual std::optional<DocumentPosition> getDocumentPositionAtOffset(QPointF offset) const = 0;
    virtual std::optional<DocumentPosition> getDocumentPositionNearestToOffset(QPointF offset) const = 0;
    virtual std::optional<DocumentPosition> findLastSelectablePosition() const = 0;
    virtual std::optional<DocumentSelection> getDocumentSelectionInRegion(QPointF baseOffset,
                                                                          QPointF extentOffset) const = 0;
    // A document position names a node as well as a place in it, so unlike the per-block query of
    // the same name this one can answer that it has no rectangle.
    virtual std::optional<QRectF> getRectForPosition(const DocumentPosition &position) const = 0;
    virtual std::optional<QRectF> getRectForSelection(const DocumentPosition &base,
                                                      const DocumentPosition &extent) const = 0;
    virtual std::optional<QRectF> getEdgeForPosition(const DocumentPosition &position) const = 0;
    // Three coordinate spaces meet here: document, ancestor and global. This query and the next
    // are opposite directions of one mapping, so an implementation has to keep them inverse to
    // each other.
    virtual QPointF getDocumentOffsetFromAncestorOffset(QPointF ancestorOffset) const = 0;
    virtual QPointF getAncestorOffsetFromDocumentOffset(QPointF documentOffset) const = 0;
    virtual QPointF getGlobalOffsetFromDocumentOffset(QPointF documentOffset) const = 0;
};

// Forwards every component query to a wrapped component, moving offsets between the
// proxy's box and the child's box.
class ProxyDocumentComponent : public VisualComponent {
public:
    // The forwarding methods below dereference this without a check, so it must give a component
    // whenever a query can arrive. The raw pointer hands over no ownership.
    virtual VisualComponent *childDocumentComponent() const = 0;
    // The child's top-left in the proxy's box.
    virtual QPointF childOrigin() const = 0;

    // With the child at (24, 8), the proxy's point (30, 10) is the child's (6, 2), and
    // getOffsetFromChild() takes (6, 2) back to (30, 10).
    QPointF getChildOffset(QPointF offset) const { return offset - childOrigin(); }
    QPointF getOffsetFromChild(QPointF offset) const { return offset + childOrigin(); }
    QRectF getRectFromChild(const QRectF &r) const {
        // Both corners move by the same origin, so the size is kept: a 10 by 20 rectangle at (0,
        // 0) in a child placed at (24, 8) comes out 10 by 20 at (24, 8). A rectangle without size
        // stays without size but is moved too.
        return QRectF(getOffsetFromChild(r.topLeft()), getOffsetFromChild(r.bottomRight()));
    }

    std::optional<NodePosition> getPositionAtOffset(QPointF offset) const override {
        // Points outside the child, such as in a margin left of it, are forwarded as well and may
        // turn negative. The child decides what they hit, and its nullopt is passed on.
        return childDocumentComponent()->getPositionAtOffset(getChildOffset(offset));
    }
    QPointF getOffsetForPosition(const NodePosition &p) const override {
        return getOffsetFromChild(childDocumentComponent()->getOffsetForPosition(p));
    }
    QRectF getRectForPosition(const NodePosition &p) const override {
        return getRectFromChild(childDocumentComponent()->getRectForPosition(p));
    }
    QRectF getRectForSelection(const NodePosition &b, const NodePosition &e) const override {
        return getRectFromChild(childDocumentComponent()->getRectForSelection(b, e));
    }
    QRectF getEdgeForPosition(const NodePosition &p) const override {
        return getRectFromChild(childDocumentComponent()->getEdgeForPosition(p));
    }
    NodePosition getBeginningPosition() const override { return childDocumentComponent()->getBeginningPosition(); }
    NodePosition getBeginningPositionNearX(double x) const override {
        // Just x matters, so the point's y of 0 is a filler that is dropped again. With the child
        // 24 from the left, an x of 30 reaches it as 6.
        return childDocumentComponent()->getBeginningPositionNearX(getChildOffset(QPointF(x, 0)).x());
    }
    NodePosition getEndPosition() const override { return childDocumentComponent()->getEndPosition(); }
    NodePosition getEndPositionNearX(double x) const override {
        return childDocumentComponent()->getEndPositionNearX(getChildOffset(QPointF(x, 0)).x());
    }
    // Moves go from position to position, so no pixels need shifting. C++ takes a default argument
    // from the static type of the call, so the default is repeated here and should stay equal to
    // that of the other declarations.
    std::optional<NodePosition> movePositionLeft(const NodePosition &p, MovementModifier m = MovementModifier::none) const override {
        return childDocumentComponent()->movePositionLeft(p, m);
    }
    std::optional<NodePosition> movePositionRight(const NodePosition &p, MovementModifier m = MovementModifier::none) const override {
        return childDocumentComponent()->movePositionRight(p, m);
    }
    std::optional<NodePosition> movePositionUp(const NodePosition &p) const override {
        return childDocumentComponent()->movePositionUp(p);
    }
    std::optional<NodePosition> movePositionDown(const NodePosition &p) const override {
        return childDocumentComponent()->movePositionDown(p);
    }
    // Replaces the plain yes of VisualComponent with the child's own answer, so wrapping a
    // component that refuses visual selection does not make it selectable.
    bool isVisualSelectionSupported() const override { return childDocumentComponent()->isVisualSelectionSupported(); }
};

// Forwards the line-start, word and contiguous-run queries to a wrapped text.
class ProxyTextComposable : public VisualTextComposable {
public:
    // Dereferenced unchecked by the queries below, so it must not be null when one is made. Text
    // positions are handed over unshifted, which requires the child's text offsets to be those the
    // proxy's callers use.
    virtual VisualTextComposable *childTextComposable() const = 0;
    TextNodePosition getPositionAtStartOfLine(const TextNodePosition &p) const override {
        return childTextComposable()->getPositionAtStartOfLine(p);
    }
    TextNodePosition getPositionAtEndOfLine(const TextNodePosition &p) const override {
        return childTextComposable()->getPositionAtEndOfLine(p);
    }
    std::optional<TextNodePosition> getPositionOneLineUp(const TextNodePosition &p) const override {
        return childTextComposable()->getPositionOneLineUp(p);
    }
    std::optional<TextNodePosition> getPositionOneLineDown(const TextNodePosition &p) const override {
        return childTextComposable()->getPositionOneLineDown(p);
    }
    TextNodeSelection getWordSelectionAt(const TextNodePosition &p) const override {
        return childTextComposable()->getWordSelectionAt(p);
    }
    TextNodeSelection getContiguousTextSelectionAt(const TextNodePosition &p) const override {
        return childTextComposable()->getContiguousTextSelectionAt(p);
    }
    // Gives the child's text alone, so whatever else a proxy shows beside it does not appear here.
    QString getAllText() const override { return childTextComposable()->getAllText(); }
};

} // namespace folivane
