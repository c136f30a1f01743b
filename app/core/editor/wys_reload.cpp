/*
 * Passes the steps of an in-place reload to the state's reload part and carries focus and caret
 * across it. A caller captures the base and the anchor first, applies the new document, then
 * restores the anchor.
 */
#include "core/editor/wys_reload.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/wys_controller.h"

#include <nlohmann/json.hpp>

namespace zd {

std::optional<ReloadBase> WysReload::captureReloadBase(const Json &document) {
    return m_controller.mounted() ? m_controller.state()->reload().captureReloadBase(&document) : std::nullopt;
}

std::optional<ReloadInPlaceResult> WysReload::applyReloadedDocument(const Json &document, const ReloadBase &base) {
    return m_controller.mounted() ? m_controller.state()->reload().applyReloadInPlace(document, base) : std::nullopt;
}

std::optional<ReloadAnchor> WysReload::captureReloadAnchor() const {
    if (!m_controller.loaded())
        return std::nullopt;
    auto anchor = m_controller.state()->reload().captureReloadAnchor();
    // The pane's focus is added here, since restoreReloadAnchor moves the caret back just for an
    // anchor that had it.
    if (anchor)
        anchor->hadFocus = m_controller.caret().editorHasFocus();
    return anchor;
}

// False means that no document is loaded. True covers the cases with nothing to restore as well:
// no earlier focus, no document, or a selection that no longer resolves.
bool WysReload::restoreReloadAnchor(const ReloadAnchor &anchor) {
    if (!m_controller.loaded())
        return false;
    if (!anchor.hadFocus)
        return true;
    RichDocEditorState &s = *m_controller.state();
    auto *doc = s.tryGetDocumentOrNull();
    if (!doc)
        return true;
    const auto resolved = resolveReloadSelection(*doc, anchor.bodyIndex, anchor.selection);
    if (!resolved)
        return true;
    if (!m_controller.caret().editorHasFocus() && s.viewHooks.requestFocus)
        s.viewHooks.requestFocus();
    s.caretGuards().setSelection(resolved);
    m_controller.m_lastSelection = resolved;
    return true;
}

} // namespace zd
