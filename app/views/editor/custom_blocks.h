#pragma once
// Custom blocks of the rich editor: the product's own block kinds (rule, attachment, reference,
// math, code, diagram, canvas, deck, section, ink canvas, opaque, table...) shown by builders of
// their own.
//
// How to add a block kind
// -----------------------
// 1. Hold the block in a node: most kinds are a `ParagraphNode` whose metadata name the kind
//    (`qxBlockType`, or the `blockType` attribution), with a single U+200B as text when the block
//    has no text of its own (see `BlockClassification::isBlockForComposition` for whole blocks).
// 2. Write a `folivane::ComponentBuilder`: `createViewModel` answers none for any other node;
//    `createComponent` answers none unless the view model is its own. A builder that reuses the
//    standard paragraph view model keeps the ids it owns (and copies of their metadata) in a
//    `CustomBlockNodeCache` taken from the editor's `CustomBlockCaches` — never in statics:
//    the caches belong to one editor and drop the nodes its document no longer holds.
// 3. Register it: `CustomBlockRegistry::add(slot, builder)`. The slot fixes where it stands in
//    the editor's builder list (first answer wins), whatever order builders are added in.
// 4. A block the caret does not enter derives its component from `AtomicBlockComponent`,
//    which answers every position as offset 0 (before) or offset L (after), and paints its
//    whole-block selection with `paintBlockSelection` under the state
//    `blockSelectionState` (core/editor/block_selection.h) gives it.
#include "core/editor/block_selection.h"

#include "folivane/layout/component.h"
#include "folivane/layout/layout_view_model.h"

#include <QHash>
#include <QSet>
#include <QVariantMap>

#include <map>
#include <memory>
#include <optional>

class QWidget;

namespace folivane {
class MutableDocument;
}

namespace zd {

// Where a builder stands in the editor's list; the list runs in this order.
enum class BuilderSlot {
    blockSpacing,
    italicSpacing,
    hr,
    collapsible,
    table,
    linedEmptyParagraph,
    pane, // the note header and footer builders the pane hands in
    imageProxy,
    imageCaption,
    listItem,
    task,
    asset,
    codeBlock,
    blockquote,
    mathBlock,
    diagram,
    canvas,
    deck,
    section,
    opaque,
    inkCanvas,
    embed,
    refBlock,
    dropCap,
    firstLineIndent,
    standard, // the paragraph decorations and the library's standard builders
};

// The editor's builder list by slot. Builders in one slot keep the order they were added in.
class CustomBlockRegistry {
public:
    void add(BuilderSlot slot, folivane::ComponentBuilderPtr builder);
    folivane::ComponentBuilders ordered() const;

private:
    std::map<BuilderSlot, folivane::ComponentBuilders> m_slots;
};

// The node ids one builder owns in one editor, with a copy of each node's metadata.
class CustomBlockNodeCache {
public:
    void remember(const QString &nodeId, const QVariantMap &metadata);
    void forget(const QString &nodeId);
    bool contains(const QString &nodeId) const { return m_ids.contains(nodeId); }
    // The stored metadata; empty when the node is not remembered.
    QVariantMap metadataOf(const QString &nodeId) const { return m_metadata.value(nodeId); }
    int size() const { return int(m_ids.size()); }
    void dropNotIn(const folivane::MutableDocument *document);
    void clear();

private:
    QSet<QString> m_ids;
    QHash<QString, QVariantMap> m_metadata;
};

// The caches of one editor, one per builder name. The editor drops the entries of nodes its
// document lost, and all of them when it opens another document.
class CustomBlockCaches {
public:
    std::shared_ptr<CustomBlockNodeCache> cache(const QString &builderName);
    void dropNotIn(const folivane::MutableDocument *document);
    void clear();

private:
    QHash<QString, std::shared_ptr<CustomBlockNodeCache>> m_caches;
};

// One entry of a block's own context menu.
struct BlockMenuItem {
    QString id;
    int icon = 0; // a Material Symbols code point
    QString label;
    bool enabled = true;
    bool danger = false;
    bool divider = false;
    std::optional<QString> trailing;
    static BlockMenuItem separator() { return {QString(), 0xE15B, QString(), false, false, true, std::nullopt}; }
    bool operator==(const BlockMenuItem &) const = default;
};

// Paints a block's selection over `box`: the fill in any state but none, and in solo also a
// 1-px border; both with the corner radius.
void paintBlockSelection(QPainter &painter, const QRectF &box, BlockSelectionState state, const QColor &color,
                           double radius);

// The 90 ms fade of a painted block's selection between shown (any state but none) and hidden.
// Fading out keeps the last shown look. Times in milliseconds.
class BlockSelectionFade {
public:
    static constexpr qint64 kFadeMs = 90;
    // Takes the state at `nowMs`; answers whether the opacity is still moving.
    bool update(BlockSelectionState state, qint64 nowMs);
    double opacityAt(qint64 nowMs) const;
    // The look to paint (the last state shown while fading out).
    BlockSelectionState look() const { return m_look; }

private:
    bool m_shown = false;
    BlockSelectionState m_look = BlockSelectionState::none;
    double m_from = 0;
    qint64 m_start = 0;
    bool m_started = false;
};

// The vertical gap the block spacing placed above a block, published to the block's views.
namespace BlockGapScope {
void install(QWidget *host, double top);
// The top gap of the nearest enclosing scope, none without one.
std::optional<double> topOf(const QWidget *widget);
// Whether dependants must be rebuilt: the gap differs (a NaN on either side always does).
bool updateShouldNotify(double oldTop, double newTop);
} // namespace BlockGapScope

// A block the caret does not enter, answered as a run of L characters the caret can only
// stand before (offset 0) or after (offset L). Before layout there is no box: positions are
// offset 0, offsets (0, 0) and rectangles empty.
class AtomicBlockComponent : public folivane::Component, public folivane::VisualComponent {
public:
    AtomicBlockComponent(QString key, int length) : Component(std::move(key)), m_length(std::max(0, length)) {}
    // L of a block's text: its length, or 1 for an empty text when `emptyCountsAsOne`.
    static int lengthOf(const QString &text, bool emptyCountsAsOne);

    int length() const { return m_length; }
    bool hasBox() const { return m_hasBox; }
    folivane::VisualComponent *documentComponent() override { return this; }

    std::optional<folivane::NodePosition> getPositionAtOffset(QPointF offset) const override;
    QPointF getOffsetForPosition(const folivane::NodePosition &position) const override;
    QRectF getRectForPosition(const folivane::NodePosition &position) const override;
    QRectF getRectForSelection(const folivane::NodePosition &base, const folivane::NodePosition &extent) const override;
    QRectF getEdgeForPosition(const folivane::NodePosition &position) const override;
    folivane::NodePosition getBeginningPosition() const override;
    folivane::NodePosition getBeginningPositionNearX(qreal x) const override;
    folivane::NodePosition getEndPosition() const override;
    folivane::NodePosition getEndPositionNearX(qreal x) const override;
    std::optional<folivane::NodePosition>
    movePositionLeft(const folivane::NodePosition &position,
                     folivane::MovementModifier modifier = folivane::MovementModifier::none) const override;
    std::optional<folivane::NodePosition>
    movePositionRight(const folivane::NodePosition &position,
                      folivane::MovementModifier modifier = folivane::MovementModifier::none) const override;
    std::optional<folivane::NodePosition> movePositionUp(const folivane::NodePosition &) const override {
        return std::nullopt;
    }
    std::optional<folivane::NodePosition> movePositionDown(const folivane::NodePosition &) const override {
        return std::nullopt;
    }
    bool isVisualSelectionSupported() const override { return true; }

protected:
    // Subclasses end their layout with this: it records the box and returns its size.
    QSizeF finishLayout(QSizeF size);
    int clampedOffset(const folivane::NodePosition &position) const;

private:
    int m_length;
    bool m_hasBox = false;
};

} // namespace zd
