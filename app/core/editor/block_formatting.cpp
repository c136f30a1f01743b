// Block formatting: code blocks, tasks, numbered and bullet lists, quotes and headings
// switched on and off, paragraph alignment, list start numbers and the format painter's
// block format. Nodes keep their ids, so a selection held before a toggle stays valid.
#include "core/editor/block_formatting.h"

#include "core/editor/inline_codec.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/styled_display.h"
#include "core/editor/task_registries.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/requests.h"

namespace zd {

using namespace folivane;

namespace {

const QString kParagraph = QStringLiteral("paragraph");

// The replacement nodes built with this keep nothing of the old metadata, so an alignment or a
// code language stored there is dropped along with the old block type.
QVariantMap onlyBlockType(const QString &type) { return QVariantMap{{QStringLiteral("blockType"), type}}; }

// Headings, quotes and code blocks pass too: they are ParagraphNodes told apart by their metadata.
bool isConvertible(const DocumentNodePtr &n) {
    return nodeAs<ParagraphNode>(n) || nodeAs<ListItemNode>(n) || nodeAs<TaskNode>(n);
}

// Strips a copy, because the text handed in still belongs to a node in the document.
AttributedText withoutHeadingMarkers(const AttributedText &text) {
    AttributedText copy = text;
    InlineFormatting::stripHeadingBodyAttrs(copy);
    return copy;
}

// The paragraphs, list items and tasks the selection (restored if need be) spans, in
// document order; none without a selection, document or editor.
NodeList selectedConvertibleNodes(RichDocEditorState &state) {
    const auto sel = state.bodyNodes().restoreSelectionIfNeeded();
    MutableDocument *doc = state.tryGetDocumentOrNull();
    if (!sel || !doc || !state.editor())
        return {};
    const auto [start, end] = state.blockFormatting().selectionNodeRange(*sel);
    NodeList nodes;
    // The start >= 0 test matters: for a range of {-1, -1} the index test alone would let one
    // round through and ask for node -1. Nodes of other types inside the range are skipped, not
    // treated as a reason to stop.
    for (int i = start; start >= 0 && i <= end; ++i)
        if (isConvertible(doc->getNodeAt(i)))
            nodes.push_back(doc->getNodeAt(i));
    return nodes;
}

} // namespace

// Gives the indices of the first and last selected node in document order, whichever way the
// selection was dragged, or {-1, -1} when there is no document or either end's node is gone.
// Callers must test for the negative pair before looping.
std::pair<int, int> BlockFormatting::selectionNodeRange(const DocumentSelection &selection) const {
    if (!m_state.m_document)
        return {-1, -1};
    const int b = m_state.m_document->getNodeIndexById(selection.base().nodeId());
    const int e = m_state.m_document->getNodeIndexById(selection.extent().nodeId());
    if (b < 0 || e < 0)
        return {-1, -1};
    int start = std::min(b, e), end = std::max(b, e);
    // Picks the end that lies lower in the document, which is the base when the selection was
    // dragged upwards.
    const DocumentPosition &endPos = b > e ? selection.base() : selection.extent();
    // A selection that stops before the first character of its last node shows nothing selected
    // there, so that node is left out: from node 2 to offset 0 of node 5 gives {2, 4}. With both
    // ends in one node the start < end test fails, so a caret at offset 0 keeps its block.
    if (start < end && endPos.nodePosition().isText() && endPos.nodePosition().asText().offset() == 0)
        --end;
    return {start, end};
}

// Returns an empty string both for a node without text and for one whose whole text is a single
// kZwsp, so that an apparently empty block adds an empty line to a code block, not an invisible
// character.
QString BlockFormatting::plainTextOfConvertibleNode(const DocumentNodePtr &node) {
    auto t = nodeAs<TextNode>(node);
    if (!t)
        return {};
    const QString &s = t->text().text();
    return s == QString(QChar(kZwsp)) ? QString() : s;
}

// Merges the selected blocks into one code block, or splits them back into paragraphs if all of
// them are code already. Unlike the task and list toggles, it gives up without any change as soon
// as the range holds a node that is not convertible, since the merge would have to delete or jump
// over it.
void BlockFormatting::toggleCodeBlockNode() {
    const auto sel = m_state.currentSelection();
    if (!sel || !m_state.m_document || !m_state.m_editor)
        return;
    const auto [start, end] = selectionNodeRange(*sel);
    if (start < 0)
        return;
    NodeList range;
    for (int i = start; i <= end; ++i) {
        const DocumentNodePtr n = m_state.m_document->getNodeAt(i);
        if (!isConvertible(n))
            return;
        range.push_back(n);
    }
    const bool allCode = std::all_of(range.begin(), range.end(),
                                     [](const DocumentNodePtr &n) { return nodeAs<ParagraphNode>(n) && BlockClassification::isCodeBlockNode(n); });
    if (allCode) {
        // Goes from the last block to the first, because a split into several paragraphs shifts
        // the blocks below it. The index is also looked up again by id for each block.
        for (int i = int(range.size()) - 1; i >= 0; --i)
            m_state.markdownReader().splitOneCodeBlockToParagraphs(range[size_t(i)], m_state.m_document->getNodeIndexById(range[size_t(i)]->id()));
        m_state.m_drafts.emitDraftNowFromDoc(QStringLiteral("toggleCodeBlockOff"));
        return;
    }
    // Each block becomes one line in document order and its inline formatting is lost: blocks "a",
    // "b" and an empty one are joined as "a\nb\n".
    QStringList lines;
    for (const auto &n : range)
        lines << plainTextOfConvertibleNode(n);
    const AttributedText code = MarkdownReader::buildCodeBlockText(lines.join(QLatin1Char('\n')));
    QVariantMap meta{{QStringLiteral("blockType"), QStringLiteral("code_block")},
                     {QStringLiteral("qxBlockType"), QStringLiteral("code_block")}};
    // Only the first block can pass on a language, and only if it is a paragraph with a non-blank
    // string. Languages of later code blocks in the range are lost in the merge.
    if (auto first = nodeAs<ParagraphNode>(range.front())) {
        const QVariant lang = first->getMetadataValue(QStringLiteral("language"));
        if (lang.typeId() == QMetaType::QString && !lang.toString().trimmed().isEmpty())
            meta.insert(QStringLiteral("language"), lang.toString().trimmed());
    }
    const QString id = range.front()->id();
    // The first node takes the whole text under its own id and the others are deleted. The caret
    // then goes to the end of that node, because the old selection may have ended in a node that
    // no longer exists. All of it runs as one batch.
    EditRequests requests{std::make_shared<ReplaceNodeRequest>(id, std::make_shared<ParagraphNode>(id, code, meta))};
    for (size_t i = 1; i < range.size(); ++i)
        requests.push_back(std::make_shared<DeleteNodeRequest>(range[i]->id()));
    requests.push_back(std::make_shared<ChangeSelectionRequest>(
        DocumentSelection::collapsed(DocumentPosition(id, TextNodePosition(code.length()))), SelectionChangeType::placeCaret,
        SelectionReason::userInteraction));
    m_state.m_editor->execute(requests);
    m_state.m_drafts.setMdDirty(true);
    m_state.markdownWriter().setLastExported(QString());
    m_state.m_drafts.emitDraftNowFromDoc(QStringLiteral("toggleCodeBlockOn"));
}

// A single selected task has its completion flipped and stays a task. With several nodes, a
// selection made up of tasks turns into paragraphs; in a mixed one the paragraphs and list items
// become open tasks.
void BlockFormatting::toggleTaskNode() {
    const NodeList nodes = selectedConvertibleNodes(m_state);
    if (nodes.empty())
        return;
    if (nodes.size() == 1) {
        if (auto task = nodeAs<TaskNode>(nodes.front())) {
            m_state.m_editor->execute(std::make_shared<ReplaceNodeRequest>(
                task->id(), task->copyTaskWith({.indent = {}, .isComplete = !task->isComplete(), .metadata = {}, .text = {}})));
            return;
        }
    }
    const bool allTasks = std::all_of(nodes.begin(), nodes.end(), [](const DocumentNodePtr &n) { return bool(nodeAs<TaskNode>(n)); });
    EditRequests requests;
    for (const auto &n : nodes) {
        // The cast cannot fail here, as all the convertible types are text nodes, so t is used
        // without a null test.
        auto t = nodeAs<TextNode>(n);
        DocumentNodePtr replacement;
        if (allTasks) {
            // Reminders are addressed by node id and the new paragraph keeps that id, so the
            // reminder has to be removed explicitly or it would outlive the task.
            m_state.listTasks().removeTaskReminder(n->id());
            replacement = std::make_shared<ParagraphNode>(n->id(), t->text(), onlyBlockType(kParagraph));
        } else if (auto p = nodeAs<ParagraphNode>(n)) {
            replacement = std::make_shared<TaskNode>(n->id(), withoutHeadingMarkers(p->text()), false,
                                                     onlyBlockType(QStringLiteral("task")), 0);
        } else if (auto l = nodeAs<ListItemNode>(n)) {
            // A list item hands its indent on to the task, while a paragraph starts at 0. A task
            // in a mixed selection matches neither branch, gets no replacement and so keeps its
            // completion and reminder.
            replacement = std::make_shared<TaskNode>(n->id(), l->text(), false, onlyBlockType(QStringLiteral("task")), l->indent());
        }
        if (replacement)
            requests.push_back(std::make_shared<ReplaceNodeRequest>(n->id(), replacement));
    }
    if (!requests.empty())
        m_state.m_editor->execute(requests);
}

namespace {

// Shared by both list buttons. If each selected node is already a list item of this kind, all
// become paragraphs and lose their indent; otherwise those that differ are converted. For a
// bullet, a numbered item and a paragraph, the ordered toggle replaces the first and third, and a
// second press turns all three into paragraphs.
void toggleList(RichDocEditorState &state, ListItemType kind) {
    const NodeList nodes = selectedConvertibleNodes(state);
    if (nodes.empty())
        return;
    const bool allK = std::all_of(nodes.begin(), nodes.end(), [kind](const DocumentNodePtr &n) {
        auto l = nodeAs<ListItemNode>(n);
        return l && l->type() == kind;
    });
    EditRequests requests;
    for (const auto &n : nodes) {
        auto t = nodeAs<TextNode>(n);
        DocumentNodePtr replacement;
        if (allK) {
            replacement = std::make_shared<ParagraphNode>(n->id(), t->text(), onlyBlockType(kParagraph));
        } else if (auto task = nodeAs<TaskNode>(n)) {
            state.listTasks().removeTaskReminder(n->id());
            replacement = std::make_shared<ListItemNode>(n->id(), kind, task->text(), onlyBlockType(QStringLiteral("listItem")),
                                                         task->indent());
        } else if (auto l = nodeAs<ListItemNode>(n)) {
            // An item already of the wanted kind is left as it is, so its metadata survives;
            // replacing it would reset that to the block type alone.
            if (l->type() != kind)
                replacement = std::make_shared<ListItemNode>(n->id(), kind, l->text(),
                                                             onlyBlockType(QStringLiteral("listItem")), l->indent());
        } else if (auto p = nodeAs<ParagraphNode>(n)) {
            replacement = std::make_shared<ListItemNode>(n->id(), kind, withoutHeadingMarkers(p->text()),
                                                         onlyBlockType(QStringLiteral("listItem")), 0);
        }
        if (replacement)
            requests.push_back(std::make_shared<ReplaceNodeRequest>(n->id(), replacement));
    }
    if (!requests.empty())
        state.editor()->execute(requests);
}

} // namespace

void BlockFormatting::toggleOrderedListNode() { toggleList(m_state, ListItemType::ordered); }
void BlockFormatting::toggleUnorderedListNode() { toggleList(m_state, ListItemType::unordered); }

// Works in two batches: list items and tasks first become plain paragraphs, then the quote type is
// set on or removed from the whole range. Nodes without text are passed over.
void BlockFormatting::toggleBlockquoteNode() {
    const auto sel = m_state.currentSelection();
    if (!sel || !m_state.m_document || !m_state.m_editor)
        return;
    const int b = m_state.m_document->getNodeIndexById(sel->base().nodeId());
    const int e = m_state.m_document->getNodeIndexById(sel->extent().nodeId());
    if (b < 0 || e < 0)
        return;
    std::vector<std::shared_ptr<const ParagraphNode>> paragraphs;
    QSet<QString> converted;
    EditRequests first;
    for (int i = std::min(b, e); i <= std::max(b, e); ++i) {
        const DocumentNodePtr n = m_state.m_document->getNodeAt(i);
        if (auto p = nodeAs<ParagraphNode>(n)) {
            paragraphs.push_back(p);
            continue;
        }
        auto t = nodeAs<TextNode>(n);
        if (!t)
            continue;
        if (nodeAs<TaskNode>(n))
            m_state.listTasks().removeTaskReminder(n->id());
        // The new paragraph goes into both the batch and the paragraphs list, so the second pass
        // can build on it without reading it back from the document.
        auto p = std::make_shared<const ParagraphNode>(n->id(), withoutHeadingMarkers(t->text()));
        first.push_back(std::make_shared<ReplaceNodeRequest>(n->id(), p));
        paragraphs.push_back(p);
        converted.insert(n->id());
    }
    if (paragraphs.empty())
        return;
    if (!first.empty())
        m_state.m_editor->execute(first);
    bool quoted = true;
    for (const auto &p : paragraphs)
        if (!converted.contains(p->id()) && p->blockType() != QStringLiteral("blockquote"))
            quoted = false;
    // One converted node is enough to turn quoting on. A quote selected together with a list item
    // therefore gives two quotes, and the existing quote is not switched off. Only a range made up
    // purely of quotes is unquoted.
    if (!converted.isEmpty())
        quoted = false;
    EditRequests second;
    for (const auto &p : paragraphs) {
        // Starts from the existing metadata, so entries not touched below, such as the alignment,
        // survive the toggle; the indent is passed on as well.
        QVariantMap meta = p->metadata();
        AttributedText text = p->text();
        if (quoted) {
            meta.remove(QStringLiteral("blockType"));
        } else {
            // Both traces of a heading must go, the level in the metadata and the attributions on
            // the text, or the quote would still carry heading formatting.
            meta.remove(QStringLiteral("qxHeadingLevel"));
            m_state.m_inlineFormatting.stripHeadingBodyAttrs(text);
            meta.insert(QStringLiteral("blockType"), QStringLiteral("blockquote"));
        }
        second.push_back(std::make_shared<ReplaceNodeRequest>(p->id(), std::make_shared<ParagraphNode>(p->id(), text, meta, p->indent())));
    }
    m_state.m_editor->execute(second);
}

// Gives the selected blocks a heading level, or clears it with 0. List items and tasks are turned
// into paragraphs beforehand, because setHeadingLevel ignores anything else. The ids are collected
// for all blocks, including those that need no conversion.
void BlockFormatting::safeHeading(int level) {
    QStringList ids;
    EditRequests conversions;
    for (const DocumentNodePtr &n : selectedConvertibleNodes(m_state)) {
        ids << n->id();
        if (nodeAs<ParagraphNode>(n))
            continue;
        if (nodeAs<TaskNode>(n))
            m_state.listTasks().removeTaskReminder(n->id());
        conversions.push_back(std::make_shared<ReplaceNodeRequest>(
            n->id(), std::make_shared<ParagraphNode>(n->id(), withoutHeadingMarkers(nodeAs<TextNode>(n)->text()))));
    }
    if (ids.isEmpty())
        return;
    if (!conversions.empty())
        m_state.m_editor->execute(conversions);
    rebuildWithTemporaryFocusBreak([this, ids, level] {
        // Fetches each node by id again, since the conversion batch has put new node objects
        // behind some of these ids.
        for (const QString &id : ids)
            if (auto p = nodeAs<ParagraphNode>(m_state.m_document->getNodeById(id))) {
                const int length = p->text().length();
                setHeadingLevel(level, ParagraphCtx{p, length, length});
            }
    });
}

// Takes only the id from the context and reads the current node from the document, so a context
// holding an outdated node does no harm. A heading is recorded twice, as qxHeadingLevel in the
// metadata and as an attribution over the whole text, and the two must change together.
void BlockFormatting::setHeadingLevel(int level, const ParagraphCtx &paragraph) {
    if (!paragraph.node || !m_state.m_document || !m_state.m_editor)
        return;
    auto p = nodeAs<ParagraphNode>(m_state.m_document->getNodeById(paragraph.node->id()));
    if (!p)
        return;
    AttributedText text = p->text();
    // The old level's attributions go first; otherwise a change from level 1 to 3 would leave both
    // on the text.
    m_state.m_inlineFormatting.stripHeadingBodyAttrs(text);
    QVariantMap meta = p->metadata();
    meta.remove(QStringLiteral("blockType"));
    meta.remove(QStringLiteral("qxHeadingLevel"));
    // Out-of-range levels are pulled in, so 9 becomes 6 and -1 becomes 0, which means no heading.
    level = std::clamp(level, 0, 6);
    if (level == 0) {
        m_state.m_editor->execute(std::make_shared<ReplaceNodeRequest>(p->id(), std::make_shared<ParagraphNode>(p->id(), text, meta, p->indent())));
        m_state.rebuild();
        m_state.m_drafts.emitDraftNowFromDoc(QStringLiteral("setHeadingLevel(0)"));
        return;
    }
    meta.insert(QStringLiteral("qxHeadingLevel"), level);
    // The range's end is inclusive, so five characters are covered by {0, 4}. An empty text would
    // give {0, -1}, so an empty heading has its level in the metadata alone.
    if (!text.isEmpty())
        text.addAttribution(BlockReader::headingBodyAttrForLevel(level), {0, text.length() - 1});
    m_state.m_editor->execute(std::make_shared<ReplaceNodeRequest>(p->id(), std::make_shared<ParagraphNode>(p->id(), text, meta, p->indent())));
    m_state.rebuild();
}

void BlockFormatting::rebuildWithTemporaryFocusBreak(const std::function<void()> &action) {
    // The hook runs only if the input has focus, and its result decides whether focus is requested
    // again afterwards. The action itself runs in either case.
    const bool hadFocus = m_state.m_input.hasFocus() && m_state.formattingHooks.breakFocus && m_state.formattingHooks.breakFocus();
    action();
    if (!hadFocus)
        return;
    // Focus comes back after the frame, once the action's rebuild has had its turn. The editor may
    // have been unmounted by then, hence the check inside the callback.
    m_state.afterFrame([this] {
        if (m_state.m_mounted && m_state.viewHooks.requestFocus)
            m_state.viewHooks.requestFocus();
    });
}

// Without a selection the alignment goes to the title alone. A selection that touches the virtual
// header aligns the title too, and one lying wholly inside it stops there without reaching the
// body.
void BlockFormatting::setBlockAlign(const QString &align) {
    const auto sel = m_state.currentSelection();
    if (!sel) {
        if (m_state.formattingHooks.titleAlignChanged)
            m_state.formattingHooks.titleAlignChanged(align);
        return;
    }
    const bool baseInHeader = sel->base().nodeId() == kVirtualHeaderId;
    const bool extentInHeader = sel->extent().nodeId() == kVirtualHeaderId;
    if ((baseInHeader || extentInHeader) && m_state.formattingHooks.titleAlignChanged)
        m_state.formattingHooks.titleAlignChanged(align);
    if (baseInHeader && extentInHeader)
        return;
    if (!m_state.m_document || !m_state.m_editor)
        return;
    const int b = m_state.m_document->getNodeIndexById(sel->base().nodeId());
    const int e = m_state.m_document->getNodeIndexById(sel->extent().nodeId());
    if (b < 0 || e < 0)
        return;
    // Any other string, including an unknown one, ends up as left.
    TextAlignment alignment = TextAlignment::left;
    if (align == QStringLiteral("center"))
        alignment = TextAlignment::center;
    else if (align == QStringLiteral("right"))
        alignment = TextAlignment::right;
    else if (align == QStringLiteral("justify"))
        alignment = TextAlignment::justify;
    EditRequests requests;
    // Only paragraphs in the range are aligned; list items, tasks and other nodes are skipped.
    for (int i = std::min(b, e); i <= std::max(b, e); ++i)
        if (auto p = nodeAs<ParagraphNode>(m_state.m_document->getNodeAt(i)))
            requests.push_back(std::make_shared<ChangeParagraphAlignmentRequest>(p->id(), alignment));
    if (!requests.empty())
        m_state.m_editor->execute(requests);
}

// Returns the alignment shared by all paragraphs in the range, or nothing when they differ, when
// the range has no paragraph or when an end cannot be found.
std::optional<QString> BlockFormatting::getActiveAlignAtSelection() const {
    const auto sel = m_state.currentSelection();
    if (!sel || !m_state.m_document)
        return std::nullopt;
    const int b = m_state.m_document->getNodeIndexById(sel->base().nodeId());
    const int e = m_state.m_document->getNodeIndexById(sel->extent().nodeId());
    if (b < 0 || e < 0)
        return std::nullopt;
    std::optional<QString> common;
    for (int i = std::min(b, e); i <= std::max(b, e); ++i) {
        auto p = nodeAs<ParagraphNode>(m_state.m_document->getNodeAt(i));
        if (!p)
            continue;
        const QVariant v = p->getMetadataValue(NodeMetadata::textAlign);
        const QString text = v.typeId() == QMetaType::QString ? v.toString() : QString();
        QString align;
        // Math blocks are centred unless set to left or right, whereas other paragraphs default to
        // left. A plain paragraph and a math block, both without a stored alignment, thus compare
        // as left and center and give no common value.
        if (p->blockType() == QStringLiteral("math_block"))
            align = (text == QStringLiteral("left") || text == QStringLiteral("right")) ? text : QStringLiteral("center");
        else
            align = text.isEmpty() ? QStringLiteral("left") : text;
        if (!common)
            common = align;
        else if (*common != align)
            return std::nullopt;
    }
    return common;
}

// Sets the item's start number, or clears it when number is empty. The caret is put on the item
// first and the history snapshot is pushed before the number changes, so that undo has the earlier
// state to return to.
void BlockFormatting::setListStartNumber(const std::shared_ptr<const ListItemNode> &item, std::optional<qint64> number) {
    if (!item || !m_state.m_editor)
        return;
    const DocumentSelection caret = DocumentSelection::collapsed(DocumentPosition(item->id(), TextNodePosition(0)));
    m_state.placeCaretDirect(caret);
    m_state.m_history.pushHistorySnapshot(QStringLiteral("listStartNumber"));
    if (number)
        m_state.listTasks().setListStartNumberOf(item->id(), *number);
    else
        m_state.listTasks().clearListStartNumberOf(item->id());
    m_state.m_editor->execute(std::make_shared<ChangeSelectionRequest>(caret, SelectionChangeType::placeCaret, SelectionReason::userInteraction));
    // The start number lives outside the document: the next save must write it.
    m_state.m_drafts.setMdDirty(true);
    m_state.rebuild();
}

// Rebuilds the node under the same id with the given block type, keeping its text and inline
// spans. The old metadata is not carried over, and a task always starts out open.
void BlockFormatting::applyBlockFormat(const DocumentNodePtr &node, const BlockFormat &format) {
    auto t = nodeAs<TextNode>(node);
    if (!t || !m_state.m_editor)
        return;
    AttributedText copy = TextNodes::cloneAttributedTextKeepingAllSpans(t->text());
    DocumentNodePtr replacement;
    if (format.nodeType == QStringLiteral("task")) {
        replacement = std::make_shared<TaskNode>(node->id(), copy, false, QVariantMap{}, format.indent);
    } else if (format.nodeType == QStringLiteral("listItem")) {
        // Any list type other than "ordered" gives a bullet item.
        const ListItemType type = format.listType == QStringLiteral("ordered") ? ListItemType::ordered : ListItemType::unordered;
        replacement = std::make_shared<ListItemNode>(node->id(), type, copy, QVariantMap{}, format.indent);
    } else if (!format.headingLevel || *format.headingLevel <= 0) {
        m_state.m_inlineFormatting.stripHeadingBodyAttrs(copy);
        replacement = std::make_shared<ParagraphNode>(node->id(), copy);
    } else {
        m_state.m_inlineFormatting.stripHeadingBodyAttrs(copy);
        const int level = std::clamp(*format.headingLevel, 1, 6);
        if (!copy.isEmpty())
            copy.addAttribution(BlockReader::headingBodyAttrForLevel(level), {0, copy.length() - 1});
        replacement = std::make_shared<ParagraphNode>(node->id(), copy, QVariantMap{{QStringLiteral("qxHeadingLevel"), level}});
    }
    m_state.m_editor->execute(std::make_shared<ReplaceNodeRequest>(node->id(), replacement));
}

// Cuts the first n characters and moves the attributions of the rest n places to the left. An n
// below 1 returns the text unchanged, and an n that reaches its length returns an empty text. For
// "> bold x" with n = 2 and "bold" attributed at 2 to 5, the result is "bold x" with the
// attribution at 0 to 3.
AttributedText BlockFormatting::stripPrefixPreserveAttributions(const AttributedText &text, int n) {
    if (n < 1)
        return text;
    if (n >= text.length())
        return AttributedText();
    AttributedText out(text.text().mid(n));
    int runStart = n;
    AttributionSet runSet = text.getAllAttributionsAt(n);
    const auto flush = [&](int runEnd) {
        for (const auto &a : runSet)
            out.addAttribution(a, {runStart - n, runEnd - n});
    };
    // Collects neighbouring characters with equal attribution sets into one run and writes a run
    // out only when the set changes, at i - 1 because range ends are inclusive.
    for (int i = n + 1; i < text.length(); ++i) {
        const AttributionSet at = text.getAllAttributionsAt(i);
        if (at == runSet)
            continue;
        flush(i - 1);
        runStart = i;
        runSet = at;
    }
    // The last run has no change after it to trigger a flush, so it is written here. This also
    // covers a remainder of one character, where the loop never runs.
    flush(text.length() - 1);
    return out;
}

void BlockFormatting::setExistingTitles(const QSet<QString> &titles) {
    m_existingTitles = titles;
    rebuildLowerTitles();
}

// Derived from m_existingTitles and stale until rebuilt after a change there. Titles that differ
// only in case, such as "Plan" and "plan", share one entry, and lookups must use lower case.
void BlockFormatting::rebuildLowerTitles() {
    m_lowerTitles.clear();
    for (const QString &t : m_existingTitles)
        m_lowerTitles.insert(t.toLower());
}

} // namespace zd
