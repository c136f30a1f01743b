/*
 * Connects the editor's block drag report to the app settings: the first report stores the flag
 * through the pane, while repeats and reports after the pane is gone do nothing.
 */
#include "views/pane/pane_first_use_hints.h"

#include "views/editor/block_drag_session.h"
#include "views/editor/rich_doc_editor.h"
#include "views/pane/editor_pane.h"

#include <QPointer>

namespace zd {

void PaneFirstUseHints::install(EditorPane &pane, RichDocEditor &editor) {
    editor.blockDrag().onBlockDragHintShown = [p = QPointer<EditorPane>(&pane)] {
        if (!p || p->m_disposed || p->settings().blockDragHintShown)
            return;
        AppSettings next = p->settings();
        next.blockDragHintShown = true;
        p->handleSettingsChanged(next);
    };
}

} // namespace zd
