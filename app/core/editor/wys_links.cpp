/*
 * Runs the pane's link commands on the attached editor state. The dialog command goes through the
 * controller's wrapper, while the two mention commands work directly on the document and so check
 * first that it is loaded and has an editor. Both look for a linkable occurrence with
 * LinkableMentions, take a history snapshot, make the edit and close it with afterLinkEdit.
 */
#include "core/editor/wys_links.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/wys_controller.h"

#include <QDebug>

namespace zd {

void WysLinks::universalLink() {
    const RichDocEditorState *state = m_controller.state();
    // Asked before the wrapper starts, because the answer is one of its arguments: with an active
    // table cell the last argument is false, otherwise true.
    const bool cellActive = state && state->formattingHooks.activeTableCell && state->formattingHooks.activeTableCell();
    m_controller.safeExecute(
        [this](RichDocEditorState &s) {
            if (s.formattingHooks.insertUniversalLink)
                s.formattingHooks.insertUniversalLink(m_controller.lastSelection());
            else
                qWarning().noquote() << QStringLiteral("[WysController] universalLink: no link dialog in this view");
        },
        !cellActive);
}

AdoptLinkResult WysLinks::adoptInferredLink(const QString &mention, const QString &target,
                                            const QString &relatedLabel) {
    RichDocEditorState *state = m_controller.state();
    if (!m_controller.loaded() || !state->editor())
        return AdoptLinkResult::notReady;
    LinkableMentions mentions(*state, mentionBoundary);
    // An empty mention is not searched for and counts as not found, which leads to the appended
    // related line below.
    const auto occurrence =
        mention.isEmpty() ? std::nullopt : mentions.findLinkableOccurrence(mention, target);
    // Taken before either edit, so undo returns to the text without the link. Both branches change
    // the document, so the snapshot is never for nothing.
    state->history().snapshotBeforeLinkEdit(QStringLiteral("adoptInferredLink"));
    AdoptLinkResult result;
    if (occurrence) {
        mentions.linkOccurrence(occurrence->node, occurrence->start, int(mention.size()), target);
        result = AdoptLinkResult::linked;
    } else {
        mentions.appendRelatedLink(relatedLabel, target);
        result = AdoptLinkResult::appended;
    }
    mentions.afterLinkEdit(QStringLiteral("adoptInferredLink"));
    return result;
}

// Unlike adoptInferredLink this has no fallback: if the text is not found in the given context, it
// returns false before the snapshot, leaving document and history unchanged.
bool WysLinks::addWikiLinkToText(const QString &text, const QString &target, const QString &contextAfter,
                                 const QString &contextBefore) {
    RichDocEditorState *state = m_controller.state();
    if (!m_controller.loaded() || !state->editor())
        return false;
    LinkableMentions mentions(*state, mentionBoundary);
    const auto occurrence = mentions.findLinkableOccurrenceByContext(text, target, contextBefore, contextAfter);
    if (!occurrence)
        return false;
    state->history().snapshotBeforeLinkEdit(QStringLiteral("addWikiLink"));
    mentions.linkOccurrence(occurrence->node, occurrence->start, int(text.size()), target);
    mentions.afterLinkEdit(QStringLiteral("addWikiLinkToText"));
    return true;
}

} // namespace zd
