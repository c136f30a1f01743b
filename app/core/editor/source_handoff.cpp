// The source editor's Markdown handed back to the rich document. The reader reports the lines
// where its run may be cut (nothing open, nothing before peeking past); between two such cuts
// around a change, reading the new lines alone gives what a read of the whole text gives
// there, so the nodes before and after are kept as they are.
#include "core/editor/source_handoff.h"

#include "core/editor/block_cache.h"
#include "core/editor/draft_payload.h"
#include "core/editor/edit_request_handlers.h"
#include "core/editor/markdown_lines.h"
#include "core/editor/markdown_syntax.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/styled_display.h"
#include "core/editor/task_registries.h"
#include "utils/json_util.h"

#include "folivane/editor/edit_pipeline.h"
#include "folivane/editor/editor.h"
#include "folivane/model/document_change.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace zd {

using namespace folivane;

namespace md {

bool startsIndependentRun(QStringView previous, QStringView line) {
    const QChar zwsp(kZwsp);
    QString item;
    QStringView cur = line;
    if (line.contains(zwsp)) {
        item = line.toString();
        item.remove(zwsp);
        cur = item;
    }
    if (isBlankLine(cur) || cur.contains(QLatin1Char('|')) || quoteLine(cur))
        return false;
    const QString text = trim(cur.toString());
    if (text.isEmpty() || text.startsWith(QLatin1Char('<')))
        return false;
    QString prev;
    QStringView before = previous;
    if (previous.contains(zwsp)) {
        prev = previous.toString();
        prev.remove(zwsp);
        before = prev;
    }
    return !before.startsWith(QStringLiteral("!["));
}

} // namespace md

namespace {

qsizetype countLineBreaks(QStringView s) { return s.count(QLatin1Char('\n')); }

// The start offsets of the given lines (ascending) of `text`, counting from `firstLine` at
// offset `from`.
std::vector<qsizetype> lineOffsets(const QString &text, qsizetype from, int firstLine, const std::vector<int> &lines) {
    std::vector<qsizetype> out;
    out.reserve(lines.size());
    int line = firstLine;
    qsizetype at = from;
    for (int wanted : lines) {
        while (line < wanted) {
            at = text.indexOf(QLatin1Char('\n'), at) + 1;
            ++line;
        }
        out.push_back(at);
    }
    return out;
}

// Takes the nodes at [first, first + removeCount) out and puts `inserted` in their place, in one
// step: the document's id cache is rebuilt once, and listeners hear one removal or insertion
// per node.
class ReplaceNodeRangeCommand final : public EditCommand {
public:
    ReplaceNodeRangeCommand(int first, int removeCount, NodeList inserted)
        : m_first(first), m_removeCount(removeCount), m_inserted(std::move(inserted)) {}
    void execute(EditContext &context, CommandExecutor &executor) override {
        auto &document = context.document();
        if (m_first < 0 || m_first + m_removeCount > document.nodeCount())
            throw std::out_of_range("replacing nodes outside the document");
        EditEvents events;
        events.reserve(size_t(m_removeCount) + m_inserted.size());
        std::vector<int> indices;
        indices.reserve(size_t(m_removeCount));
        for (int i = m_first; i < m_first + m_removeCount; ++i) {
            indices.push_back(i);
            const DocumentNodePtr node = document.getNodeAt(i);
            events.push_back(documentEdit<NodeRemovedEvent>(node->id(), node));
        }
        if (!indices.empty())
            document.deleteNodesAt(indices);
        for (size_t i = 0; i < m_inserted.size(); ++i)
            events.push_back(documentEdit<NodeInsertedEvent>(m_inserted[i]->id(), m_first + int(i)));
        if (!m_inserted.empty())
            document.insertNodesAt(m_first, std::move(m_inserted));
        executor.logChanges(events);
    }

private:
    int m_first;
    int m_removeCount;
    NodeList m_inserted;
};

bool isCaretParagraph(const DocumentNodePtr &node) {
    auto p = nodeAs<ParagraphNode>(node);
    return p && p->text().text() == QString(QChar(kZwsp)) && p->metadata().isEmpty();
}

} // namespace

void SourceRuns::noteReminders(const ListTaskRegistry &registry, const NodeList &read) {
    for (const auto &node : read)
        if (nodeAs<TaskNode>(node))
            if (const auto reminder = registry.getTaskReminder(node->id()))
                reminders.insert(node->id(), *reminder);
}

void SourceHandoff::replaceMarkdownFromSource(const QString &markdown) {
    m_lastSourceHandoffInPlace = false;
    m_lastSourceHandoffLinesRead = 0;
    bool inPlace = false;
    try {
        inPlace = handOffSourceInPlace(markdown);
    } catch (const std::exception &e) {
        // The document is read whole instead; nothing of the text is lost.
        qWarning("[RichDocEditorState] the source hand-off in place failed, the whole text is read: %s", e.what());
        m_sourceRuns.reset();
    }
    if (!inPlace)
        rebuildFromSource(markdown);
    m_lastSourceHandoffInPlace = inPlace;
    m_state.markdownWriter().setLastExported(markdown);
    if (m_state.viewHooks.onMarkdownChanged)
        m_state.viewHooks.onMarkdownChanged(markdown);
    try {
        m_state.m_drafts.deliver(sourceDraftPayload(markdown));
    } catch (const std::exception &e) {
        qWarning("[RichDocEditorState] announcing the source change failed: %s", e.what());
    }
    m_state.m_history.updateHistoryVN();
    m_state.rebuild();
}

void SourceHandoff::rebuildFromSource(const QString &markdown) {
    m_state.m_history.pushHistorySnapshot(QStringLiteral("template_full"));
    const std::vector<DocSnapshot> kept = m_state.m_history.m_undoStack;
    m_state.m_open.teardownDoc();
    m_sourceRuns.reset();
    m_state.listTasks().clearAllTaskReminders();
    std::vector<MarkdownReader::MarkdownCut> cuts;
    NodeList nodes = m_state.m_markdownLoad.firstLineIndent() ? m_state.markdownReader().markdownToParagraphNodes(MarkdownLoad::stripLeadingFullWidthSpacesFromParagraphs(markdown))
                                       : m_state.markdownReader().markdownToParagraphNodes(markdown, &cuts);
    m_lastSourceHandoffLinesRead = int(countLineBreaks(markdown)) + 1;
    nodes = LegacyRepairs::normalizeLegacyInlineMathDollarInNodes(nodes);
    DocumentOpen::OpenOptions options;
    options.skipMathNormalize = true;
    m_state.m_open.initEditorWithNodes(nodes, options);
    m_state.m_history.m_undoStack = kept;
    if (m_state.m_markdownLoad.firstLineIndent() || !m_state.m_document)
        return;
    auto runs = std::make_shared<SourceRuns>();
    runs->markdown = markdown;
    runs->lineCount = m_lastSourceHandoffLinesRead;
    std::vector<int> lines;
    lines.reserve(cuts.size());
    for (const MarkdownReader::MarkdownCut &c : cuts)
        lines.push_back(c.line);
    const std::vector<qsizetype> offsets = lineOffsets(markdown, 0, 0, lines);
    runs->cuts.reserve(cuts.size());
    for (size_t i = 0; i < cuts.size(); ++i)
        runs->cuts.push_back({cuts[i].line, cuts[i].nodes, offsets[i]});
    runs->nodes.assign(nodes.begin(), nodes.end());
    runs->blocks.assign(runs->nodes.size(), nullptr);
    runs->noteReminders(m_state.listTasks(), runs->nodes);
    m_sourceRuns = std::move(runs);
    const int bodyStart = !m_state.m_document->isEmpty() && m_state.m_document->first()->id() == kVirtualHeaderId ? 1 : 0;
    if (!sourceRunsMatchDocument(bodyStart))
        m_sourceRuns.reset();
}

bool SourceHandoff::sourceRunsMatchDocument(int bodyStart) const {
    if (!m_sourceRuns || !m_state.m_document)
        return false;
    const auto &nodes = m_state.m_document->nodes();
    const auto &read = m_sourceRuns->nodes;
    if (nodes.size() < size_t(bodyStart) + read.size())
        return false;
    for (size_t i = 0; i < read.size(); ++i)
        if (nodes[size_t(bodyStart) + i] != read[i])
            return false;
    // After them at most the caret paragraph and the virtual footer.
    size_t rest = size_t(bodyStart) + read.size();
    if (rest < nodes.size() && nodes[rest]->id() != kVirtualFooterId && isCaretParagraph(nodes[rest]))
        ++rest;
    if (rest < nodes.size() && nodes[rest]->id() == kVirtualFooterId)
        ++rest;
    return rest == nodes.size();
}

bool SourceHandoff::handOffSourceInPlace(const QString &markdown) {
    if (!m_sourceRuns || m_state.m_opening || !m_state.m_document || !m_state.m_editor || !m_state.m_composer || m_state.m_markdownLoad.firstLineIndent() || m_state.m_outsideRebuild)
        return false;
    const int bodyStart = !m_state.m_document->isEmpty() && m_state.m_document->first()->id() == kVirtualHeaderId ? 1 : 0;
    if (!sourceRunsMatchDocument(bodyStart))
        return false;
    SourceRuns &runs = *m_sourceRuns;
    const QString &old = runs.markdown;
    const qsizetype oldLength = old.size(), newLength = markdown.size();
    // The changed characters: old [prefix, oldLength - suffix), new [prefix, newLength - suffix).
    qsizetype prefix = 0;
    const qsizetype shorter = std::min(oldLength, newLength);
    while (prefix < shorter && old.at(prefix) == markdown.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && old.at(oldLength - 1 - suffix) == markdown.at(newLength - 1 - suffix))
        ++suffix;
    const QStringView oldChanged = QStringView(old).mid(prefix, oldLength - suffix - prefix);
    const QStringView newChanged = QStringView(markdown).mid(prefix, newLength - suffix - prefix);
    const int firstChanged = int(countLineBreaks(QStringView(old).left(prefix)));
    const int suffixLines = int(countLineBreaks(QStringView(old).right(suffix)));
    const int lineShift = int(countLineBreaks(newChanged) - countLineBreaks(oldChanged));
    const qsizetype offsetShift = newLength - oldLength;
    const int oldLines = runs.lineCount;
    const int newLines = oldLines + lineShift;
    const auto &cuts = runs.cuts;

    // The last cut whose two lines lie before the change (the reading before it never looked
    // at a changed line).
    auto startIt = std::lower_bound(cuts.begin(), cuts.end(), firstChanged,
                                    [](const SourceRuns::Cut &c, int line) { return c.line < line; });
    const int startLine = startIt == cuts.begin() ? 0 : std::prev(startIt)->line;
    const int startNodes = startIt == cuts.begin() ? 0 : std::prev(startIt)->nodes;
    const qsizetype startOffset = startIt == cuts.begin() ? 0 : std::prev(startIt)->offset;
    // The first cut whose line and the line before it are both unchanged.
    const int firstUnchanged = oldLines - suffixLines;
    auto endIt = std::lower_bound(cuts.begin(), cuts.end(), firstUnchanged + 1,
                                  [](const SourceRuns::Cut &c, int line) { return c.line < line; });

    // The undo step holds the document as it is, reminders included.
    m_state.m_history.pushHistorySnapshot(QStringLiteral("template_full"));
    // The registry then holds what this read sets (as after a whole read); the kept tasks'
    // reminders are put back below.
    m_state.listTasks().clearAllTaskReminders();
    NodeList read;
    int oldCount = 0;
    bool toEnd = false;
    std::vector<MarkdownReader::MarkdownCut> windowCuts;
    while (true) {
        windowCuts.clear();
        if (endIt == cuts.end()) {
            // The change reaches the last run: everything from the start cut is read.
            read = m_state.markdownReader().markdownToParagraphNodes(markdown.mid(startOffset), &windowCuts);
            m_lastSourceHandoffLinesRead = newLines - startLine;
            oldCount = int(runs.nodes.size()) - startNodes;
            toEnd = true;
            break;
        }
        // The lines up to the end cut, with the end cut's own line: the reader must find the
        // same cut there, so that what follows reads as before.
        const int endLine = endIt->line + lineShift;
        const qsizetype endStart = endIt->offset + offsetShift;
        qsizetype endOfLine = markdown.indexOf(QLatin1Char('\n'), endStart);
        if (endOfLine < 0)
            endOfLine = newLength;
        NodeList window = m_state.markdownReader().markdownToParagraphNodes(markdown.mid(startOffset, endOfLine - startOffset), &windowCuts);
        const int relative = endLine - startLine;
        auto found = std::find_if(windowCuts.begin(), windowCuts.end(), [relative](const MarkdownReader::MarkdownCut &c) { return c.line == relative; });
        if (found != windowCuts.end() && found->nodes > 0) {
            read.assign(window.begin(), window.begin() + found->nodes);
            windowCuts.erase(found, windowCuts.end());
            oldCount = endIt->nodes - startNodes;
            m_lastSourceHandoffLinesRead = relative + 1;
            break;
        }
        // Still inside something the change opened: read on, twice as far each time.
        const int further = endIt->line + std::max(64, 2 * (endIt->line - startLine));
        endIt = std::lower_bound(std::next(endIt), cuts.end(), further,
                                 [](const SourceRuns::Cut &c, int line) { return c.line < line; });
    }
    if (read.empty()) {
        m_sourceRuns.reset();
        return false;
    }
    read = LegacyRepairs::normalizeLegacyInlineMathDollarInNodes(read);

    const auto &nodes = m_state.m_document->nodes();
    const int first = bodyStart + startNodes;
    int removeCount = oldCount;
    NodeList inserted = read;
    if (toEnd) {
        // The caret paragraph after the last block follows the new last block.
        const size_t after = size_t(first + oldCount);
        if (after < nodes.size() && nodes[after]->id() != kVirtualFooterId)
            ++removeCount;
        auto p = nodeAs<ParagraphNode>(inserted.back());
        if (!p || isHrNode(p) || p->getMetadataValue(QStringLiteral("qxBlockType")).toString() == QStringLiteral("asset"))
            inserted.push_back(std::make_shared<ParagraphNode>(m_state.ids().nid(), AttributedText(QString(QChar(kZwsp)))));
    }
    for (int i = first; i < first + removeCount; ++i) {
        m_state.listTasks().removeTaskReminder(nodes[size_t(i)]->id());
        runs.reminders.remove(nodes[size_t(i)]->id());
    }
    runs.noteReminders(m_state.listTasks(), read);
    for (auto it = runs.reminders.cbegin(); it != runs.reminders.cend(); ++it)
        m_state.listTasks().setTaskReminder(it.key(), it.value());
    // The caret stays where it was when its block stays, else it goes where a full read puts
    // it; no repair runs on the way.
    const std::optional<DocumentSelection> selection = m_state.m_composer->selection();
    m_state.m_composer->clearSelection();
    m_state.m_editor->execute(std::make_shared<RunCommandRequest>(std::make_shared<ReplaceNodeRangeCommand>(first, removeCount, inserted)));
    const bool selectionKept = selection && m_state.m_document->getNodeById(selection->base().nodeId()) &&
                               m_state.m_document->getNodeById(selection->extent().nodeId());
    if (selectionKept) {
        m_state.m_composer->setSelectionWithReason(selection, SelectionReason::userInteraction);
    } else {
        for (const auto &n : m_state.m_document->nodes())
            if (auto text = nodeAs<TextNode>(n)) {
                m_state.m_composer->setSelectionWithReason(text->selectionAt(0), SelectionReason::userInteraction);
                break;
            }
    }
    m_state.m_reload.m_reloadBodySnapshot = m_state.m_reload.snapshotBodyForReload();

    // What was read now stands in place of the old run.
    const int nodeShift = int(read.size()) - oldCount;
    std::vector<SourceRuns::Cut> next;
    next.reserve(cuts.size() + windowCuts.size());
    next.insert(next.end(), cuts.begin(), startIt);
    std::vector<int> lines;
    lines.reserve(windowCuts.size());
    for (const MarkdownReader::MarkdownCut &c : windowCuts)
        lines.push_back(startLine + c.line);
    const std::vector<qsizetype> offsets = lineOffsets(markdown, startOffset, startLine, lines);
    for (size_t i = 0; i < windowCuts.size(); ++i)
        next.push_back({lines[i], startNodes + windowCuts[i].nodes, offsets[i]});
    if (!toEnd)
        for (auto it = endIt; it != cuts.end(); ++it)
            next.push_back({it->line + lineShift, it->nodes + nodeShift, it->offset + offsetShift});
    runs.cuts = std::move(next);
    runs.nodes.erase(runs.nodes.begin() + startNodes, runs.nodes.begin() + startNodes + oldCount);
    runs.nodes.insert(runs.nodes.begin() + startNodes, read.begin(), read.end());
    runs.blocks.erase(runs.blocks.begin() + startNodes, runs.blocks.begin() + startNodes + oldCount);
    runs.blocks.insert(runs.blocks.begin() + startNodes, read.size(), nullptr);
    if (const size_t after = size_t(startNodes) + read.size(); after < runs.blocks.size())
        runs.blocks[after] = nullptr;
    runs.markdown = markdown;
    runs.lineCount = newLines;
    if (!sourceRunsMatchDocument(bodyStart))
        m_sourceRuns.reset();
    return true;
}

std::optional<QString> SourceHandoff::handedSourceSnapshotText() const {
    if (!m_sourceRuns || m_sourceRuns->handed.empty() || m_sourceRuns->handedAtEdit != m_state.m_editCounter || !m_state.m_document)
        return std::nullopt;
    const int bodyStart = !m_state.m_document->isEmpty() && m_state.m_document->first()->id() == kVirtualHeaderId ? 1 : 0;
    if (!sourceRunsMatchDocument(bodyStart))
        return std::nullopt;
    // An undo entry's time is always 0.
    return draftTextFromBlocks(0, m_sourceRuns->handed);
}

DraftPayload SourceHandoff::sourceDraftPayload(const QString &markdown) {
    if (m_state.m_opening || !m_state.m_document)
        return m_state.m_drafts.blocksV1SubDraftPayload(markdown);
    std::vector<std::shared_ptr<const CachedBlock>> blocks;
    blocks.reserve(m_state.m_document->nodes().size() + 1);
    // The blocks of the nodes the last read left as they were are known without a look.
    const int bodyStart = !m_state.m_document->isEmpty() && m_state.m_document->first()->id() == kVirtualHeaderId ? 1 : 0;
    SourceRuns *runs = sourceRunsMatchDocument(bodyStart) ? m_sourceRuns.get() : nullptr;
    const auto &nodes = m_state.m_document->nodes();
    for (size_t at = 0; at < nodes.size(); ++at) {
        const DocumentNodePtr &node = nodes[at];
        const QString &id = node->id();
        const size_t read = at - size_t(bodyStart);
        std::shared_ptr<const CachedBlock> *known = runs && at >= size_t(bodyStart) && read < runs->nodes.size() ? &runs->blocks[read] : nullptr;
        if (known && *known && (*known)->writtenFrom(node)) {
            blocks.push_back(*known);
            continue;
        }
        const size_t fp = m_state.m_drafts.nodeFingerprint(node);
        auto hit = m_state.m_blockCache->entries.constFind(id);
        if (hit == m_state.m_blockCache->entries.constEnd() || hit->fingerprint != fp || !hit->block->writtenFrom(node)) {
            // Written as a record: the map handed on takes it as it is, with no read of its text.
            auto rec = m_state.blockWriter().serializeNodeToBlock(node);
            if (!rec)
                continue;
            hit = m_state.m_blockCache->entries.insert(id, makeBlockCacheEntry(id, std::move(*rec), fp, node));
        }
        blocks.push_back(hit->block);
        if (known)
            *known = hit->block;
    }
    if (runs) {
        runs->handed = blocks;
        trimTrailingCaretBlocks(runs->handed);
        runs->handedAtEdit = m_state.m_editCounter;
    }
    const QString rawId = QStringLiteral("_raw_md");
    blocks.push_back(makeBlockCacheEntry(rawId, draft::rawMarkdownBlock(rawId, markdown), 0).block);
    return draftPayloadFromBlocks(m_state.m_clock.nowMs(), std::move(blocks));
}

} // namespace zd
