// Markdown handed in from outside (templates, assistant results), the echo guard on the
// editor's own Markdown coming back.
#include "core/editor/outside_markdown.h"

#include "core/editor/resource_blocks.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/styled_display.h"
#include "utils/json_util.h"

#include <QUrl>
#include <nlohmann/json.hpp>

namespace zd {

using namespace folivane;

namespace {

constexpr qint64 kEchoWindowMs = 180'000;

// The ranges stop at U+200A, so a zero width space U+200B counts as text here.
bool isGuardSpace(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) ||
           u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

// Insertion strips the same character before testing a paragraph for blankness, so a later insert
// with the caret here replaces this paragraph.
DocumentNodePtr caretParagraph(RichDocEditorState &s) {
    return std::make_shared<ParagraphNode>(s.ids().nid(), AttributedText(QString(QChar(kZwsp))));
}

} // namespace

// Callers change the document and record the exported text first. The hook then hears of the
// Markdown before the draft is delivered, and the history and view are refreshed last.
void OutsideMarkdown::announceOutsideChange(const QString &markdown) {
    if (m_state.viewHooks.onMarkdownChanged)
        m_state.viewHooks.onMarkdownChanged(markdown);
    try {
        // A std::exception from building or delivering the draft is only logged, so the refresh
        // below still runs.
        m_state.m_drafts.deliver(m_state.m_drafts.blocksV1SubDraftPayload(markdown));
    } catch (const std::exception &e) {
        qWarning("[RichDocEditorState] announcing the outside change failed: %s", e.what());
    }
    m_state.m_history.updateHistoryVN();
    m_state.rebuild();
}

// Works at the selection's extent, and falls back to appending when there is no selection or
// document. A blank paragraph under the caret is replaced; otherwise the new nodes go after the
// caret's node.
void OutsideMarkdown::insertMarkdownAtCursorFromOutside(const QString &markdown) {
    const auto sel = m_state.m_composer ? m_state.m_composer->selection() : std::nullopt;
    if (!sel || !m_state.m_document) {
        appendMarkdownAtEnd(markdown);
        return;
    }
    // Taken before the document is touched, so undo returns to the state without the inserted
    // text.
    m_state.m_history.pushHistorySnapshot(QStringLiteral("template_snippet"));
    const NodeList nodes = m_state.m_markdownReader.markdownToParagraphNodes(markdown);
    if (nodes.empty())
        return;
    const DocumentNodePtr x = m_state.m_document->getNodeById(sel->extent().nodeId());
    // When the extent's node is gone, the last index is used and the step below moves past it, so
    // the nodes land at the end.
    int j = x ? m_state.m_document->getNodeIndexById(x->id()) : m_state.m_document->nodeCount() - 1;
    bool replaceX = false;
    if (auto p = nodeAs<ParagraphNode>(x)) {
        QString t = p->text().text();
        t.remove(QChar(kZwsp));
        replaceX = t.trimmed().isEmpty();
    }
    // With the caret at index 2 and three new nodes, a blank paragraph is deleted and they take 2
    // to 4; otherwise they take 3 to 5. `after` is then 5 or 6.
    if (replaceX)
        m_state.m_document->deleteNodeAt(j);
    else
        ++j;
    for (size_t i = 0; i < nodes.size(); ++i)
        m_state.m_document->insertNodeAt(j + int(i), nodes[i]);
    const int after = j + int(nodes.size());
    const DocumentNodePtr following = m_state.m_document->getNodeAt(after);
    // Keeps a paragraph to type in below the inserted content when nothing but the footer would
    // follow it.
    if (!following || following->id() == kVirtualFooterId)
        m_state.m_document->insertNodeAt(after, caretParagraph(m_state));
    const DocumentNodePtr &last = nodes.back();
    // The caret goes to the end of the last inserted text; a node without text gets offset 0.
    const int offset = nodeAs<TextNode>(last) ? nodeAs<TextNode>(last)->text().length() : 0;
    m_state.m_composer->setSelectionWithReason(
        DocumentSelection::collapsed(DocumentPosition(last->id(), TextNodePosition(offset, TextAffinity::downstream))),
        QStringLiteral("insertContent"));
    const QString md = m_state.m_markdownWriter.exportMarkdown();
    // Recorded before the announcement, so the hook already runs with this text on record as the
    // last export.
    m_state.m_markdownWriter.setLastExported(md);
    announceOutsideChange(md);
}

void OutsideMarkdown::appendMarkdownAtEnd(const QString &markdown) {
    m_state.m_history.pushHistorySnapshot(QStringLiteral("template_snippet_append"));
    if (!m_state.m_document)
        return;
    const NodeList nodes = m_state.markdownReader().markdownToParagraphNodes(markdown);
    if (nodes.empty())
        return;
    // New nodes go in front of the footer, so it stays last; a negative index means there is none,
    // and the end of the document is used.
    int at = m_state.m_document->getNodeIndexById(kVirtualFooterId);
    if (at < 0)
        at = m_state.m_document->nodeCount();
    for (size_t i = 0; i < nodes.size(); ++i)
        m_state.m_document->insertNodeAt(at + int(i), nodes[i]);
    m_state.m_document->insertNodeAt(at + int(nodes.size()), caretParagraph(m_state));
    const QString md = m_state.markdownWriter().exportMarkdown();
    m_state.markdownWriter().setLastExported(md);
    announceOutsideChange(md);
}

void OutsideMarkdown::replaceAllMarkdownFromOutside(const QString &markdown) {
    m_state.m_history.pushHistorySnapshot(QStringLiteral("template_full"));
    // Copied after the push, so it holds the snapshot of the old document. It is put back once the
    // new document is built, which keeps undo across the replacement whatever teardown and
    // building do to the stack.
    const std::vector<DocSnapshot> kept = m_state.m_history.m_undoStack;
    m_state.m_open.teardownDoc();
    m_state.m_open.buildFromMarkdown(markdown, true);
    m_state.m_history.m_undoStack = kept;
    m_state.m_markdownWriter.setLastExported(markdown);
    announceOutsideChange(markdown);
}

void OutsideMarkdown::markPendingExternalMdEcho(const QString &markdown) {
    m_pendingExternalMdEcho = OutsideMarkdown::normalizeMarkdownForLoopGuard(markdown);
    m_pendingExternalMdEchoAt = m_state.m_clock.nowMs();
    // The edit count lets the swallowing side tell whether the document has changed since this
    // text was handed out.
    m_pendingExternalMdEchoEdits = m_state.m_editCounter;
}

// Reduces Markdown to a form in which harmless differences vanish, for comparison only. For
// example, "a\r\n| b |  \r\n\r\n" becomes "a\n| b |\n", and empty input becomes "\n".
QString OutsideMarkdown::normalizeMarkdownForLoopGuard(const QString &markdown) {
    QString m = markdown;
    // Pairs go first; otherwise the lone-return step would turn each "\r\n" into two line feeds.
    m.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = m.split(QLatin1Char('\n'));
    bool inFence = false;
    for (QString &line : lines) {
        int lead = 0;
        while (lead < line.size() && isGuardSpace(line.at(lead)))
            ++lead;
        const QString t = line.mid(lead);
        // Fence lines and the lines between them are kept exactly, since spaces and odd characters
        // there are content.
        if (t.startsWith(QStringLiteral("```")) || t.startsWith(QStringLiteral("~~~"))) {
            inFence = !inFence;
            continue;
        }
        if (inFence)
            continue;
        if (line == QString(QChar(kZwsp)) || line == QStringLiteral("<ZWSP>")) {
            line.clear();
            continue;
        }
        // The test uses the text without its indent, so indented table rows are trimmed too; the
        // indent itself stays.
        if (t.startsWith(QLatin1Char('|')))
            while (!line.isEmpty() && (line.back() == QLatin1Char(' ') || line.back() == QLatin1Char('\t')))
                line.chop(1);
    }
    QString out = lines.join(QLatin1Char('\n'));
    while (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out + QLatin1Char('\n');
}

// True when the input is the awaited echo, which is then used up: a second arrival of the same
// text is not swallowed here.
bool OutsideMarkdown::swallowExternalMdEcho(const QString &input) {
    const QString n = normalizeMarkdownForLoopGuard(input);
    if (!m_pendingExternalMdEcho)
        return false;
    // A mark without a time counts as fresh. At 179,999 ms it still holds; at 180,000 ms it is
    // dropped.
    const bool fresh = !m_pendingExternalMdEchoAt || m_state.m_clock.nowMs() - *m_pendingExternalMdEchoAt < kEchoWindowMs;
    if (!fresh) {
        m_pendingExternalMdEcho.reset();
        m_pendingExternalMdEchoAt.reset();
        return false;
    }
    // Other text leaves the mark in place, so the real echo can still arrive later within the
    // window.
    if (*m_pendingExternalMdEcho != n)
        return false;
    m_state.markdownWriter().setLastExported(input);
    // Edits made since the text was handed out are not in it: they stay marked for the save
    // timer, which would otherwise never write them.
    if (m_state.m_editCounter == m_pendingExternalMdEchoEdits)
        m_state.m_mdDirty = false;
    m_state.m_idleTicks = 0;
    m_pendingExternalMdEcho.reset();
    m_pendingExternalMdEchoAt.reset();
    return true;
}

// Decides whether incoming Markdown should replace the open document. The checks run from the
// surest sign of an echo to mere timing, and several of them record the text as last exported even
// though nothing is loaded.
bool OutsideMarkdown::outsideMarkdownNeedsReload(const QString &markdown) {
    m_state.m_open.ensureMarkdownBaseline();
    auto skipWarmupMarkdown = [this] {
        if (m_state.m_warmup)
            m_state.m_warmup->skipMarkdown();
    };
    // Comes before the comparison with the last export, which would return early and leave the
    // pending mark and the dirty flag untouched.
    if (swallowExternalMdEcho(markdown)) {
        skipWarmupMarkdown();
        return false;
    }
    if (normalizeMarkdownForLoopGuard(markdown) == normalizeMarkdownForLoopGuard(m_state.m_lastExported))
        return false;
    const qint64 now = m_state.m_clock.nowMs();
    if (m_state.lastTableMutationAt && now - *m_state.lastTableMutationAt < 45'000) {
        // Taken for the echo of the table's own change; edits not yet saved stay marked (the
        // echo may be of an earlier state, and nothing here saved them).
        m_state.markdownWriter().setLastExported(markdown);
        skipWarmupMarkdown();
        m_state.m_idleTicks = 0;
        return false;
    }
    // Typing wins over incoming text for five seconds: after input at 10,000 ms, text arriving at
    // 14,999 is not loaded, while at 15,000 focus decides.
    if (m_state.m_input.lastUserInputAt() && now - *m_state.m_input.lastUserInputAt() < 5'000) {
        m_state.markdownWriter().setLastExported(markdown);
        skipWarmupMarkdown();
        return false;
    }
    // A focused editor is not reloaded. The text is not recorded as exported here, so handing it
    // in again after focus has left can still cause a reload.
    return !m_state.m_caretGuards.isFocusWithinThisEditor();
}

} // namespace zd
