/*
 * Moves focus, caret and selection of the mounted editor through its state, and answers queries
 * about them. The focusing calls share one order: lift the caret suppression, ask the view for
 * focus, then set the selection. They differ in where the caret lands: returnFocus tries the
 * current selection, then the controller's remembered one, and falls back to requestFocus, which
 * starts at the top. Selections go either through the caret guards or as change requests marked as
 * user interaction.
 */
#include "core/editor/wys_caret.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/wys_controller.h"
#include "core/editor/wys_geometry.h"

#include "folivane/editor/composer_commands.h"

namespace zd {

using namespace folivane;

namespace {

// Puts the caret where the user would by clicking there.
void placeCaret(RichDocEditorState &state, const DocumentSelection &selection) {
    if (auto *editor = state.editor())
        editor->execute(std::make_shared<ChangeSelectionRequest>(selection, SelectionChangeType::placeCaret,
                                                                 SelectionReason::userInteraction));
}

} // namespace

void WysCaret::selectAll() {
    m_controller.safeExecute([](RichDocEditorState &s) {
        const auto first = s.caretGuards().getFirstBodyPosition();
        const auto last = s.caretGuards().getLastBodyPosition();
        // A note without body positions keeps the selection it has.
        if (!first || !last || !s.editor())
            return;
        s.editor()->execute(std::make_shared<ChangeSelectionRequest>(DocumentSelection(*first, *last),
                                                                     SelectionChangeType::expandSelection,
                                                                     SelectionReason::userInteraction));
    });
}

void WysCaret::requestFocus() {
    if (!m_controller.mounted())
        return;
    RichDocEditorState &s = *m_controller.state();
    // Undoes an earlier suppressCaret(true), so that the caret can show once the editor has focus.
    s.ime().setCaretSuppressed(false);
    if (s.viewHooks.requestFocus)
        s.viewHooks.requestFocus();
    auto *doc = s.tryGetDocumentOrNull();
    if (!doc)
        return;
    DocumentNodePtr target;
    // The first non-virtual paragraph, list item or task wins, even if another kind of block
    // precedes it: with a virtual block, an image and a paragraph, the caret goes to offset 0 of
    // the paragraph.
    for (const auto &node : doc->nodes())
        if (!isVirtualBlockId(node->id()) &&
            (nodeAs<ParagraphNode>(node) || nodeAs<ListItemNode>(node) || nodeAs<TaskNode>(node))) {
            target = node;
            break;
        }
    // With no such block in the note, the caret takes the first body node of whatever kind.
    if (!target)
        target = s.caretGuards().firstBodyNode();
    if (!target)
        return;
    // Character offsets exist only in text nodes; other blocks have just two edges, and upstream
    // is the one before the block.
    const NodePosition start = nodeAs<TextNode>(target) ? NodePosition(TextNodePosition(0))
                                                        : NodePosition(UpstreamDownstreamNodePosition::upstream());
    s.caretGuards().setSelection(DocumentSelection::collapsed(DocumentPosition(target->id(), start)));
}

void WysCaret::returnFocus() {
    if (!m_controller.mounted())
        return;
    RichDocEditorState &s = *m_controller.state();
    auto *doc = s.tryGetDocumentOrNull();
    // Both end blocks must still be in the document, since a remembered selection can outlive a
    // deleted block; a missing document makes every selection unusable.
    auto usable = [doc](const std::optional<DocumentSelection> &sel) {
        return sel && doc && doc->getNodeById(sel->base().nodeId()) && doc->getNodeById(sel->extent().nodeId());
    };
    std::optional<DocumentSelection> keep = s.caretGuards().getCurrentSelection();
    if (!usable(keep))
        keep = m_controller.m_lastSelection;
    if (!usable(keep)) {
        requestFocus();
        return;
    }
    s.ime().setCaretSuppressed(false);
    // Unlike requestFocus, this asks for focus only when the editor lacks it.
    if (!editorHasFocus() && s.viewHooks.requestFocus)
        s.viewHooks.requestFocus();
    s.caretGuards().setSelection(keep);
}

void WysCaret::requestFocusAtX(double globalX) {
    if (!m_controller.mounted())
        return;
    RichDocEditorState &s = *m_controller.state();
    s.ime().setCaretSuppressed(false);
    if (s.viewHooks.requestFocus)
        s.viewHooks.requestFocus();
    const auto node = s.caretGuards().firstBodyNode();
    if (!node)
        return;
    DocumentPosition caret(node->id(), nodeAs<TextNode>(node) ? NodePosition(TextNodePosition(0))
                                                              : NodePosition(UpstreamDownstreamNodePosition::upstream()));
    // Without the hook, or when it finds no position for this x, the caret stays at the start of
    // the first body block.
    if (s.formattingHooks.positionInFirstLineAtX)
        if (const auto nearest = s.formattingHooks.positionInFirstLineAtX(node->id(), globalX))
            caret = *nearest;
    placeCaret(s, DocumentSelection::collapsed(caret));
}

void WysCaret::suppressCaret(bool value) {
    // An unchanged value returns early, so a second suppressCaret(true) does not clear a selection
    // made since the first.
    if (!m_controller.mounted() || m_controller.state()->ime().caretSuppressed() == value)
        return;
    m_controller.state()->ime().setCaretSuppressed(value);
    if (value)
        m_controller.state()->clearSelection();
}

bool WysCaret::editorHasFocus() const {
    // An unset focus hook counts as not focused, which makes returnFocus ask for focus.
    const RichDocEditorState *s = m_controller.state();
    return s && s->imeHooks.focusHasFocus && s->imeHooks.focusHasFocus();
}

bool WysCaret::hasSelection() const {
    if (!m_controller.state())
        return false;
    const auto selection = m_controller.state()->caretGuards().getCurrentSelection();
    return selection && !selection->isCollapsed();
}

void WysCaret::suspendImeForOverlay() {
    if (m_controller.state())
        m_controller.state()->ime().suspendImeForOverlay();
}
void WysCaret::resumeImeAfterOverlay() {
    if (m_controller.state())
        m_controller.state()->ime().resumeImeAfterOverlay();
}

std::optional<folivane::DocumentSelection> WysCaret::currentSelection() const {
    return m_controller.state() ? m_controller.state()->caretGuards().getCurrentSelection() : std::nullopt;
}

} // namespace zd
