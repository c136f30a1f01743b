/*
 * Copies the formatting at the cursor and paints it onto a selection made later. toggle() captures
 * the block format and inline styles into m_manager, which holds the armed and locked state, and
 * remembers the selection they came from. applyOnPointerUp() then does the painting: a selection
 * within one node gets both block format and inline styles, one over several nodes gets the inline
 * styles only. Both paths report back through m_manager.onApplied().
 */
#include "core/editor/format_painter.h"

#include "core/editor/rich_doc_editor_state.h"

#include "folivane/editor/requests.h"

namespace zd {

using namespace folivane;

namespace {

bool painterTakesNode(const DocumentNodePtr &node) {
    return nodeAs<ParagraphNode>(node) || nodeAs<ListItemNode>(node) || nodeAs<TaskNode>(node);
}

} // namespace

// The lambdas look up onDisarmed and onChanged when they run, so these can be set or replaced
// after construction, and an empty one is skipped.
RichFormatPainter::RichFormatPainter(RichDocEditorState &state)
    : m_state(state),
      m_manager([this] { if (onDisarmed) onDisarmed(); }, [this] { if (onChanged) onChanged(); }) {}

// Returns whether the painter is armed afterwards. When armed, it disarms unless a lock is asked
// for and not yet held.
bool RichFormatPainter::toggle(bool lock) {
    if (m_manager.armed()) {
        if (!lock || m_manager.locked()) {
            m_manager.disarm();
            return false;
        }
        // Locking reuses the format already copied instead of capturing again, so a cursor moved
        // since then doesn't change what gets painted.
        m_manager.armLocked(m_manager.blockFormat(), m_manager.copiedAttributions());
        return true;
    }
    const FormatCapture capture = m_state.inlineFormatting().getFormatAtCursor();
    if (lock)
        m_manager.armLocked(capture.block, capture.inlineStyles);
    else
        m_manager.arm(capture.block, capture.inlineStyles);
    m_source = m_state.currentSelection();
    return true;
}

// Three quick taps arm, lock and disarm in turn; a second tap after kDoubleTapMs or more disarms
// instead of locking.
bool RichFormatPainter::tapButton() {
    const qint64 now = m_state.clock().nowMs();
    const bool lock = m_lastTap && now - *m_lastTap < kDoubleTapMs;
    m_lastTap = now;
    return toggle(lock);
}

bool RichFormatPainter::disarmByKey() {
    if (!m_manager.armed())
        return false;
    m_manager.disarm();
    return true;
}

void RichFormatPainter::applyOnPointerUp(const std::optional<DocumentSelection> &selection) {
    if (!m_manager.armed() || !selection || selection->isCollapsed())
        return;
    // The release that leaves the source selection unchanged must not paint the source onto itself
    // and use up the painter.
    if (m_source && *m_source == *selection)
        return;
    const InlineFormatting::SelectedNodes selected = m_state.inlineFormatting().getNodesInSelection(*selection);
    if (selected.nodes.empty())
        return;
    // Both calls come before the edit, so the snapshot holds the document as it was before
    // painting.
    m_state.drafts().setMdDirty(true);
    m_state.history().pushHistorySnapshot(QStringLiteral("formatPainterApply"));
    if (selected.nodes.size() > 1)
        paintAcross(selected.nodes, selected.start, selected.end);
    else
        paintOne(selected.nodes.front(), *selection);
}

void RichFormatPainter::paintAcross(const std::vector<DocumentNodePtr> &nodes, const DocumentPosition &start,
                                    const DocumentPosition &end) {
    const std::vector<AttributionPtr> copied = m_manager.copiedAttributions().items();
    EditRequests requests;
    for (const auto &node : nodes) {
        auto text = nodeAs<TextNode>(node);
        if (!painterTakesNode(node) || !text || text->text().isEmpty())
            continue;
        const auto range = InlineFormatting::textRangeForNodeInSelection(node, nodes, start, end);
        if (!range)
            continue;
        // The range's end is exclusive, while repaintInlineStyles takes the last character's
        // index. For a range of 2 to 9 in a text of 6 characters, last is 5, first stays 2 and
        // final is 8 clamped to 5.
        const int last = text->text().length() - 1;
        const int first = std::clamp(range->first, 0, last);
        const int final = std::clamp(range->second - 1, 0, last);
        if (final < first)
            continue;
        // Works on a copy; the document changes only when the collected requests run together in
        // one execute() call below.
        AttributedText painted = text->text();
        TextNodes::repaintInlineStyles(painted, first, final, copied);
        requests.push_back(
            std::make_shared<ReplaceNodeRequest>(node->id(), TextNodes::cloneTextNodeWithText(node, painted)));
    }
    if (!requests.empty() && m_state.m_editor)
        m_state.m_editor->execute(requests);
    m_manager.onApplied();
}

void RichFormatPainter::paintOne(const DocumentNodePtr &node, const DocumentSelection &selection) {
    // An image, a table and the like take no text styles: the painter stays armed.
    if (!painterTakesNode(node))
        return;
    // The id is kept because applying the block format can put a new node in place of this one.
    // The node and the selection's bounds are therefore fetched again before the inline styles go
    // on, and that step is skipped if the node is gone.
    const QString id = node->id();
    if (const auto &block = m_manager.blockFormat())
        m_state.blockFormatting().applyBlockFormat(node, *block);
    if (const DocumentNodePtr now = m_state.m_document ? m_state.m_document->getNodeById(id) : nullptr) {
        const std::vector<DocumentNodePtr> single{now};
        const InlineFormatting::SelectedNodes selected = m_state.inlineFormatting().getNodesInSelection(selection);
        if (const auto range =
                InlineFormatting::textRangeForNodeInSelection(now, single, selected.start, selected.end))
            m_state.textNodes().applyInlineAttributions(now, range->first, range->second,
                                                        m_manager.copiedAttributions().items());
    }
    m_manager.onApplied();
}

} // namespace zd
