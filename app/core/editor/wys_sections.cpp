/*
 * Passes section and block-order commands to the attached editor state. The commands run inside
 * the controller's safeExecute, whereas the query canMakeFreeSection reads the state directly and
 * so does its own null and mounted checks.
 */
#include "core/editor/wys_sections.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/wys_controller.h"
#include "core/editor/block_move_engine.h"
#include "core/editor/snapshot_history.h"
#include "core/editor/draft_emitter.h"
#include "core/editor/caret_guards.h"
#include "core/editor/section_canvas_export.h"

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
void WysSections::exportCurrentSectionJsonCanvas() {
    m_controller.safeExecute([](RichDocEditorState &s) {
        // The exporter belongs to the view and may be absent; the command then does nothing.
        if (s.sectionViewCommands)
            s.sectionViewCommands->exportCurrentSectionJsonCanvas();
    });
}
// Asks without the wrapper, so that the question does not move focus or selection.
bool WysSections::canMakeFreeSection() const {
    const RichDocEditorState *s = m_controller.state();
    return s && s->mounted() && s->sections().canMakeFreeSection();
}
void WysSections::moveBlockUp() {
    // The mover is a temporary built on the state for this one step, so it keeps nothing between
    // two moves.
    m_controller.safeExecute([](RichDocEditorState &s) { SectionKeyboardMoves(s).handleMoveBlockUp(); });
}

void WysSections::moveBlockDown() {
    m_controller.safeExecute([](RichDocEditorState &s) { SectionKeyboardMoves(s).handleMoveBlockDown(); });
}

} // namespace zd
