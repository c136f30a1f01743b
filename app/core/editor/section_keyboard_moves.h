#pragma once
// Moving the selected blocks one step up or down by keyboard: an image keeps its caption, an
// image-and-caption pair is stepped over in one go, sections stay whole, and inside a free card
// lines move within the card with its leader kept right. At either end the user is told.
#include "core/editor/block_move_engine.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

class RichDocEditorState;

// What a keyboard move tells the user when nothing can move.
enum class BlockMoveNotice { atTop, atBottom, dragCards };

class SectionKeyboardMoves {
public:
    explicit SectionKeyboardMoves(RichDocEditorState &state) : m_state(state) {}

    void handleMoveBlockUp() { handleMove(-1); }
    void handleMoveBlockDown() { handleMove(1); }
    // Past an image and its caption in one step; none when no such pair is next.
    std::optional<int> keyboardTargetAroundCaptionPairs(const QStringList &ids, int direction) const;
    // True when the move is a free card's matter (whether or not anything moved).
    bool moveWithinFreeCard(const QStringList &ids, int direction);

private:
    void handleMove(int direction);
    bool moveBlocks(const QStringList &ids, std::optional<int> direction, std::optional<int> target);
    void notice(BlockMoveNotice kind);
    RichDocEditorState &m_state;
};

// The save that ends every block move, by keyboard or by drag: a caret paragraph stays last
// when the move leaves an image or a rule at the end, and the draft is written at once.
void saveMovedBlocks(RichDocEditorState &state, const QString &reason);

// The block mover's view of an attached editor state.
class StateBlockMoves final : public BlockMoveContext {
public:
    explicit StateBlockMoves(RichDocEditorState &state) : m_state(state) {}
    folivane::MutableDocument &document() override;
    int virtualHeaderOffset() const override;
    std::optional<folivane::DocumentSelection> currentSelection() const override;
    void setSelection(const folivane::DocumentSelection &selection) override;
    void pushHistorySnapshot(const QString &reason) override;
    void invalidateCaches() override;
    void markDirtyAndSerialize(const QString &reason) override;
    void ensureNodeVisible(const QString &) override {}
    void refreshUI() override;

private:
    RichDocEditorState &m_state;
};

} // namespace zd
