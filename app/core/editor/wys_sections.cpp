#include "core/editor/wys_sections.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/wys_controller.h"
#include "core/editor/block_move_engine.h"
#include "core/editor/snapshot_history.h"
#include "core/editor/draft_emitter.h"
#include "core/editor/caret_guards.h"

namespace zd {

void WysSections::makeSection(int columns) {
    m_controller.safeExecute([columns](RichDocEditorState &s) { s.sections().makeSection(columns); });
}
void WysSections::makeFreeSection() {
    m_controller.safeExecute([](RichDocEditorState &s) { s.sections().makeFreeSection(); });
}
void WysSections::dissolveCurrentSection() {
    m_controller.safeExecute([](RichDocEditorState &s) { s.sections().dissolveCurrentSection(); });
}
void WysSections::exportCurrentSectionJsonCanvas() { m_controller.safeExecute([](RichDocEditorState &) {}); }
bool WysSections::canMakeFreeSection() const {
    const RichDocEditorState *s = m_controller.state();
    return s && s->mounted() && s->sections().canMakeFreeSection();
}
namespace {

// The block moves of the caret's blocks, on the attached editor's document.
class StateBlockMoves final : public BlockMoveContext {
public:
    explicit StateBlockMoves(RichDocEditorState &state) : m_state(state) {}
    folivane::MutableDocument &document() override { return *m_state.tryGetDocumentOrNull(); }
    int virtualHeaderOffset() const override {
        const folivane::MutableDocument *doc = m_state.tryGetDocumentOrNull();
        return doc && doc->nodeCount() > 0 && doc->getNodeAt(0)->id() == kVirtualHeaderId ? 1 : 0;
    }
    std::optional<folivane::DocumentSelection> currentSelection() const override {
        return m_state.caretGuards().getCurrentSelection();
    }
    void setSelection(const folivane::DocumentSelection &selection) override {
        if (m_state.composer())
            m_state.composer()->setSelectionWithReason(selection);
    }
    void pushHistorySnapshot(const QString &reason) override { m_state.history().pushHistorySnapshot(reason, true); }
    void invalidateCaches() override { m_state.drafts().setMdDirty(true); }
    void markDirtyAndSerialize(const QString &reason) override { m_state.drafts().emitDraftNowFromDoc(reason); }
    void ensureNodeVisible(const QString &) override {}
    void refreshUI() override { m_state.rebuild(); }

private:
    RichDocEditorState &m_state;
};

void moveCaretBlocks(RichDocEditorState &s, int direction) {
    if (!s.tryGetDocumentOrNull())
        return;
    StateBlockMoves moves(s);
    const QStringList ids = BlockMoveEngine::getSelectedBodyNodeIds(*s.tryGetDocumentOrNull(), moves.currentSelection());
    if (!ids.isEmpty())
        BlockMoveEngine::moveBlocks(moves, ids, direction, std::nullopt);
}

} // namespace

void WysSections::moveBlockUp() {
    m_controller.safeExecute([](RichDocEditorState &s) { moveCaretBlocks(s, -1); });
}

void WysSections::moveBlockDown() {
    m_controller.safeExecute([](RichDocEditorState &s) { moveCaretBlocks(s, 1); });
}

} // namespace zd
