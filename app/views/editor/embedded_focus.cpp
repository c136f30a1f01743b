/*
 * Keeps two flags in step with the keyboard focus of embedded blocks, the editor's own and the
 * pane's: a focus report sets both and then drops the document selection, and a return clears
 * both.
 */
#include "views/editor/embedded_focus.h"

#include "core/editor/rich_doc_editor_state.h"
#include "views/editor/rich_doc_editor.h"

namespace zd {

void FlagNotifier::setValue(bool on) {
    if (on == m_value)
        return;
    m_value = on;
    emit changed(on);
}

EmbeddedFocus::~EmbeddedFocus() {
    // The QPointer reads null once the pane flag is destroyed, so either object may go first.
    if (m_paneFlagSet)
        m_paneFlagSet->setValue(false);
}

void EmbeddedFocus::handleEmbeddedFocus() {
    m_active.setValue(true);
    setPaneFlag(true);
    m_editor.state().clearSelection();
}

void EmbeddedFocus::handleEmbeddedFocusReturn() {
    m_active.setValue(false);
    setPaneFlag(false);
}

void EmbeddedFocus::setPaneFlag(bool on) {
    FlagNotifier *flag = m_editor.params().embeddedEditing;
    // A pane flag handed over before the current one no longer stands for this editor.
    if (m_paneFlagSet && m_paneFlagSet != flag)
        m_paneFlagSet->setValue(false);
    m_paneFlagSet = on ? flag : nullptr;
    if (flag)
        flag->setValue(on);
}

} // namespace zd
