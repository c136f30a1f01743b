/*
 * Passes find requests to the attached state, where open and findAll share one panel call and next
 * and prev share one step call, with 1 or -1.
 */
#include "core/editor/wys_find.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/wys_controller.h"

namespace zd {

void WysFind::open() {
    if (RichDocEditorState *s = m_controller.state())
        s->find().openFindPanel(false);
}

void WysFind::findAll(const QString &query) {
    if (RichDocEditorState *s = m_controller.state())
        s->find().openFindPanel(false, query);
}

int WysFind::next() { return m_controller.state() ? m_controller.state()->find().navigateMatch(1) : 0; }
int WysFind::prev() { return m_controller.state() ? m_controller.state()->find().navigateMatch(-1) : 0; }

int WysFind::revealSearch(const QString &query) {
    // A query of spaces alone gives 0; others are passed on untrimmed.
    if (!m_controller.mounted() || query.trimmed().isEmpty())
        return 0;
    return m_controller.state()->find().revealSearchHits(query);
}

} // namespace zd
