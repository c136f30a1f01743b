#include "core/editor/wys_history.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/wys_controller.h"

namespace zd {

// The pane's undo and redo commands: while the pane routes them elsewhere (page ink in pen
// mode) the step is taken there and the document is left alone.
void WysHistory::undo() {
    RichDocEditorState *s = m_controller.state();
    if (!s)
        return;
    if (const auto &route = s->history().hooks.routeInkOrDecorationUndo; route && route())
        return;
    s->history().undo();
}
void WysHistory::redo() {
    RichDocEditorState *s = m_controller.state();
    if (!s)
        return;
    if (const auto &route = s->history().hooks.routeInkOrDecorationRedo; route && route())
        return;
    s->history().redo();
}
void WysHistory::refreshPlatformUndoState() {
    if (RichDocEditorState *s = m_controller.state())
        s->history().updateHistoryVN();
}

} // namespace zd
