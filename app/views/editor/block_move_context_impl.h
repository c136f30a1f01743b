#pragma once
// The block move engine's view of the rich editor: the document and selection, one forced undo
// step and an immediate save per move (always as "blockMove"), and after the move a rebuild
// and the moved block scrolled into view once the next frame has laid it out.
#include "core/editor/block_move_engine.h"

namespace zd {

class RichDocEditor;

// How near the top or bottom of the view (logical pixels) a moved block is scrolled to.
inline constexpr double kMovedBlockMargin = 48;

class BlockMoveContextImpl final : public BlockMoveContext {
public:
    explicit BlockMoveContextImpl(RichDocEditor &editor) : m_editor(editor) {}
    folivane::MutableDocument &document() override;
    int virtualHeaderOffset() const override;
    std::optional<folivane::DocumentSelection> currentSelection() const override;
    void setSelection(const folivane::DocumentSelection &selection) override;
    void pushHistorySnapshot(const QString &reason) override;
    void invalidateCaches() override;
    void markDirtyAndSerialize(const QString &reason) override;
    void ensureNodeVisible(const QString &nodeId) override;
    void refreshUI() override;

private:
    RichDocEditor &m_editor;
};

} // namespace zd
