// AI results written back into the document (the suggestion panel's Apply): the text becomes
// blocks (Markdown read as such, plain text one paragraph per run between blank lines) that
// replace the selection or follow the caret, joined with the text around it, as exactly one
// step of the snapshot undo.
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/styled_display.h"

#include "folivane/editor/requests.h"

#include <QDebug>
#include <QRegularExpression>

#include <stdexcept>

namespace zd {

using namespace folivane;

namespace {

// Characters a model may leave in its answer that show nothing.
QString withoutInvisibleCharacters(QString text) {
    // Each of these is a single UTF-16 unit, so removing one QChar at a time is enough. An answer
    // made of nothing else ends up empty and is not written.
    static const char16_t invisible[] = {0x200B, 0x200C, 0x200D, 0x200E, 0x200F, 0x2060,
                                         0x2061, 0x2062, 0x2063, 0x2064, 0xFEFF};
    for (const char16_t c : invisible)
        text.remove(QChar(c));
    return text;
}

// Block or inline Markdown that the reader should turn into structure.
bool containsMarkdown(const QString &text) {
    // A mark counts only at the start of a line, after spaces or tabs at most, and headings and
    // list marks need white space behind them: "# Title" and "1) one" match, "#tag" does not.
    static const QRegularExpression block(QStringLiteral(R"((^|\n)[ \t]*(#{1,6}[ \t]|[-*+][ \t]|\d+[.)][ \t]|>|```|~~~|\$\$|\|.*\||(-{3,}|\*{3,}|_{3,})[ \t]*(\n|$)))"));
    // Bold, code, links and double brackets count wherever they stand in a line; a single pair of
    // asterisks, as in "*word*", does not.
    static const QRegularExpression inlineMarks(QStringLiteral(R"(\*\*[^*\n]+\*\*|__[^_\n]+__|`[^`\n]+`|\[[^\]\n]+\]\([^)\n]+\)|\[\[[^\]\n]+\]\])"));
    return block.match(text).hasMatch() || inlineMarks.match(text).hasMatch();
}

// Narrower than asTextBlock: a heading has editable text but is not plain. Only a plain block may
// dissolve into the target block, because its own kind is lost there.
bool isPlainTextBlock(const DocumentNodePtr &node) {
    if (nodeAs<ListItemNode>(node) || nodeAs<TaskNode>(node))
        return true;
    const auto p = nodeAs<ParagraphNode>(node);
    if (!p)
        return false;
    const QString type = p->blockType();
    return (type.isEmpty() || type == QLatin1String("paragraph")) &&
           p->getMetadataValue(QStringLiteral("qxBlockType")).toString().isEmpty();
}

// A block that holds editable text (a rule or an asset holds only a placeholder).
std::shared_ptr<const TextNode> asTextBlock(const DocumentNodePtr &node) {
    return GhostContext::extractTextFromNode(node) ? nodeAs<TextNode>(node) : nullptr;
}

int textLength(const DocumentNodePtr &node) {
    const auto t = nodeAs<TextNode>(node);
    return t ? t->text().length() : 0;
}

// -1 stands for a position without a text offset, since 0 is a real place in a text.
int offsetOf(const DocumentPosition &p) { return p.nodePosition().isText() ? p.nodePosition().asText().offset() : -1; }

} // namespace

NodeList OutsideMarkdown::aiTextToNodes(const QString &text) {
    // One mark anywhere sends the whole text to the Markdown reader; the two ways are not mixed
    // within one answer.
    if (containsMarkdown(text))
        return m_state.m_markdownReader.markdownToParagraphNodes(text);
    NodeList nodes;
    // A match takes up just two line breaks, so "a\n\n\nb" splits into "a" and "\nb". The loops
    // below remove such leftover breaks, while single breaks inside a run stay in its paragraph.
    static const QRegularExpression blankLines(QStringLiteral(R"(\r?\n[ \t]*\r?\n)"));
    for (QString run : text.split(blankLines)) {
        run.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        while (run.startsWith(QLatin1Char('\n')))
            run.remove(0, 1);
        while (run.endsWith(QLatin1Char('\n')))
            run.chop(1);
        if (!run.trimmed().isEmpty())
            nodes.push_back(std::make_shared<ParagraphNode>(m_state.m_ids.uniqueNid(), AttributedText(run)));
    }
    return nodes;
}

// Finds a target (the given selection, the current one, or the end of the body), reduces it to one
// block, then inserts after that block or splits its text around the new blocks. True also covers
// an answer with nothing to write; false means there was no document or the change was undone.
bool OutsideMarkdown::applyAiWriteback(const std::optional<DocumentSelection> &at, const QString &text) {
    const QString clean = withoutInvisibleCharacters(text);
    if (clean.trimmed().isEmpty())
        return true;
    if (!m_state.m_document || !m_state.m_editor) {
        qWarning().noquote() << QStringLiteral("[RichDocEditor] AI result not written: no document");
        return false;
    }
    // The blocks are made before the snapshot, so an answer that yields none leaves no undo step.
    NodeList blocks = aiTextToNodes(clean);
    if (blocks.empty())
        return true;
    m_state.m_find.clearSearchHits();
    // The one undo step: everything below happens after this snapshot.
    m_state.m_history.pushHistorySnapshot(QStringLiteral("ai_writeback"), true);
    try {
        // The given selection is fitted to the document as it is now, which may have changed since
        // the selection was taken.
        std::optional<DocumentSelection> target = at ? m_state.m_restore.clampSelectionToDoc(*at) : std::nullopt;
        if (!target)
            target = m_state.m_caretGuards.getCurrentSelection();
        if (!target) {
            // No place at all: the blocks go to the end of the body.
            int index = m_state.m_document->nodeCount();
            // The virtual footer has to stay last: with five nodes and the footer at 4, two blocks
            // go to 4 and 5 and push it to 6.
            if (index > 0 && m_state.m_document->getNodeAt(index - 1)->id() == kVirtualFooterId)
                --index;
            EditRequests requests;
            for (size_t i = 0; i < blocks.size(); ++i)
                requests.push_back(std::make_shared<InsertNodeAtIndexRequest>(index + int(i), blocks[i]));
            m_state.m_editor->execute(requests);
            // This branch returns by itself, so it repeats the closing steps of the main path; a
            // step added to one is needed in the other too.
            m_state.rebuild();
            m_state.m_drafts.emitDraftNowFromDoc(QStringLiteral("ai_writeback"));
            m_state.m_history.updateHistoryVN();
            return true;
        }
        const bool oneBlock = target->base().nodeId() == target->extent().nodeId();
        // Offsets can be compared only within one text, so both ends must be text positions in the
        // same text block.
        const bool inText = oneBlock && nodeAs<TextNode>(m_state.m_document->getNodeById(target->base().nodeId())) &&
                            target->base().nodePosition().isText() && target->extent().nodePosition().isText();
        if (!inText) {
            // Over several blocks, or a whole block that holds no text: the selected content
            // goes (never the virtual header or footer) and the blocks land where it began.
            m_state.m_caretGuards.setSelection(target);
            // Runs on its own, as the code below needs the caret that the removal leaves. It still
            // belongs to the same undo step, because the snapshot was taken before it.
            m_state.m_editor->execute(std::make_shared<DeleteSelectionRequest>(TextAffinity::downstream));
            target = m_state.m_caretGuards.getCurrentSelection();
            if (!target)
                throw std::runtime_error("no caret after removing the selection");
            target = DocumentSelection::collapsed(target->extent());
        }
        const QString id = target->extent().nodeId();
        const DocumentNodePtr block = m_state.m_document->getNodeById(id);
        if (!block)
            return true;
        const int index = m_state.m_document->getNodeIndexById(id);
        // Only builds the request. It uses nothing of the node but its id, so it must come after
        // the request that puts that node into the document.
        auto placeCaretAt = [&](const DocumentNodePtr &node, int offset) {
            return std::make_shared<ChangeSelectionRequest>(
                DocumentSelection::collapsed(DocumentPosition(node->id(), TextNodePosition(offset, TextAffinity::downstream))),
                SelectionChangeType::placeCaret, SelectionReason::userInteraction);
        };
        const auto textBlock = nodeAs<TextNode>(block);
        const int c0 = offsetOf(target->base());
        const int d0 = offsetOf(target->extent());
        const int length = textLength(block);
        // With the caret at the end there is no text to split, so even a single plain block is
        // inserted as a block of its own: in a text of 5, offset 5 comes here and offset 3 does
        // not. An empty block counts as being at its end and stays.
        if (!textBlock || (target->isCollapsed() && (d0 < 0 || d0 >= length))) {
            // After the block.
            EditRequests requests;
            for (size_t i = 0; i < blocks.size(); ++i)
                requests.push_back(std::make_shared<InsertNodeAtIndexRequest>(index + 1 + int(i), blocks[i]));
            // A last block without editable text gets no caret request.
            if (asTextBlock(blocks.back()))
                requests.push_back(placeCaretAt(blocks.back(), textLength(blocks.back())));
            m_state.m_editor->execute(requests);
        } else {
            // A selection may run backwards, so the offsets are put in order first. With "Hello
            // world" selected from 11 to 6, c is 6 and d is 11: the head is "Hello ", the tail is
            // empty and "world" is replaced. A collapsed caret gives c equal to d, and nothing is
            // lost.
            const int c = std::clamp(std::min(c0, d0), 0, length);
            const int d = std::clamp(std::max(c0, d0), 0, length);
            const AttributedText head = TextNodes::splitAttributedTextKeepingSpans(textBlock->text(), c).first;
            const AttributedText tail = TextNodes::splitAttributedTextKeepingSpans(textBlock->text(), d).second;
            EditRequests requests;
            if (blocks.size() == 1 && isPlainTextBlock(blocks.front())) {
                // One plain block: it becomes part of this one, which keeps its kind and id.
                const AttributedText middle = nodeAs<TextNode>(blocks.front())->text();
                const AttributedText joined = head.copyAndAppend(middle).copyAndAppend(tail);
                requests.push_back(std::make_shared<ReplaceNodeRequest>(id, TextNodes::cloneTextNodeWithText(block, joined)));
                // The clone keeps the block's id, so the old node still names the right place. A
                // head of 6 and a middle of 5 put the caret at 11, before the tail.
                requests.push_back(placeCaretAt(block, head.length() + middle.length()));
            } else {
                NodeList out;
                const auto first = asTextBlock(blocks.front());
                // Text in front of the caret draws the first new block into the target block,
                // which keeps its kind and id; a heading that comes first gives up its own kind
                // here.
                if (first && head.length() > 0)
                    out.push_back(TextNodes::cloneTextNodeWithText(block, head.copyAndAppend(first->text())));
                else if (head.length() == 0)
                    out.push_back(blocks.front());
                else {
                    // The first new block has no text to join, so the head stays behind as a block
                    // of its own.
                    out.push_back(TextNodes::cloneTextNodeWithText(block, head));
                    out.push_back(blocks.front());
                }
                out.insert(out.end(), blocks.begin() + 1, blocks.end());
                std::optional<std::pair<DocumentNodePtr, int>> caret;
                const auto last = asTextBlock(out.back());
                // The tail joins the last new block only when there are at least two. After a
                // single one, such as a heading, it becomes a paragraph of its own and does not
                // turn into part of that heading.
                if (tail.length() > 0 && blocks.size() >= 2 && last) {
                    // The length is taken before the tail is added, so the caret stands between
                    // the new text and the tail.
                    caret = std::pair(out.back(), last->text().length());
                    out.back() = TextNodes::cloneTextNodeWithText(out.back(), last->text().copyAndAppend(tail));
                    caret->first = out.back();
                } else {
                    if (last)
                        caret = std::pair(out.back(), last->text().length());
                    // The tail needs a fresh id, since the old one belongs to the head or goes
                    // away with the block.
                    if (tail.length() > 0)
                        out.push_back(std::make_shared<ParagraphNode>(m_state.m_ids.uniqueNid(), tail));
                }
                // The block keeps its place when it stays first; else the first new block takes it.
                size_t from = 0;
                // For a block at index 3 and three nodes in `out`, a replaced first node leaves
                // inserts at 4 and 5; after a deletion all three go in, at 3, 4 and 5. The
                // deletion has to come first for these places to be right.
                if (out.front()->id() == id) {
                    requests.push_back(std::make_shared<ReplaceNodeRequest>(id, out.front()));
                    from = 1;
                } else {
                    requests.push_back(std::make_shared<DeleteNodeRequest>(id));
                }
                for (size_t i = from; i < out.size(); ++i)
                    requests.push_back(std::make_shared<InsertNodeAtIndexRequest>(index + int(i), out[i]));
                // Comes last, because the caret's node may be one that the requests before it
                // insert.
                if (caret)
                    requests.push_back(placeCaretAt(caret->first, caret->second));
            }
            m_state.m_editor->execute(requests);
        }
        // Still inside the try, so an exception from the rebuild or the draft takes the edit back
        // as well.
        m_state.rebuild();
        m_state.m_drafts.emitDraftNowFromDoc(QStringLiteral("ai_writeback"));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[RichDocEditor] AI result not written, undoing:" << e.what();
        // Goes back to the snapshot, which also restores a selection removed in its own step
        // above.
        m_state.m_history.undo();
        return false;
    }
    m_state.m_history.updateHistoryVN();
    return true;
}

} // namespace zd
