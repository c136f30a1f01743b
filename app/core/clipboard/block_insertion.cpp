/*
 * Inserts blocks and inline content into the open note and keeps selection, history, view and
 * draft in step with the edit. Most block methods build a node and pass it to
 * insertAfterCaretWithTrailing() or placeBlockAtCaret(), which put the block at the caret and move
 * the caret below it within one edit. The history snapshot, the rebuild and the draft follow,
 * partly in a callback after the frame, when the rebuilt view can take the focus. Those callbacks
 * hold a copy of this object instead of a pointer to it.
 */
#include "core/clipboard/block_insertion.h"

#include "core/editor/markdown_syntax.h"

#include "core/editor/edit_request_handlers.h"
#include "core/editor/inline_attributions.h"
#include "core/editor/table_node.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/requests.h"

namespace zd {

using folivane::ChangeSelectionRequest;
using folivane::DocumentPosition;
using folivane::DocumentSelection;
using folivane::ParagraphNode;
using folivane::SelectionChangeType;
using folivane::TextNode;
using folivane::TextNodePosition;

namespace {

// A zero-width space stands in for missing text in the paragraphs made here. Such a paragraph
// looks blank but its text is not isEmpty(), so tests for emptiness have to consider both forms.
const QString kEmptyMarker = QString(QChar(0x200B));

bool isEmptyText(const DocumentNodePtr &n) {
    auto p = nodeAs<ParagraphNode>(n);
    return p && (p->text().text().isEmpty() || p->text().text() == kEmptyMarker);
}

DocumentNodePtr trailingParagraph(const QString &id) {
    return std::make_shared<ParagraphNode>(id, AttributedText(kEmptyMarker));
}

} // namespace

QString BlockInsertion::guessMimeFromName(const QString &name) { return md::assetMimeFromName(name); }

// Either mark is enough. insertAssetBlockNodeAtCaret() writes both, and a null node gives false.
bool BlockInsertion::isAssetBlockNode(const DocumentNodePtr &node) {
    return node && (node->blockType() == QLatin1String("asset_block") ||
                    node->getMetadataValue(QStringLiteral("qxBlockType")).toString() == QLatin1String("asset"));
}

std::optional<DocumentSelection> BlockInsertion::selection() const {
    auto *composer = m_state.composer();
    return composer ? composer->selection() : std::nullopt;
}

// Returns -1 when there is no composer, selection or document, which callers treat as "do
// nothing". For a selected range the extent counts, that is, the end that moves.
int BlockInsertion::caretBlockIndex() const {
    const auto sel = selection();
    auto *doc = m_state.tryGetDocumentOrNull();
    return sel && doc ? doc->getNodeIndexById(sel->extent().nodeId()) : -1;
}

void BlockInsertion::caretInto(const QString &nodeId) {
    auto *doc = m_state.tryGetDocumentOrNull();
    if (!doc || !m_state.editor())
        return;
    const DocumentNodePtr n = doc->getNodeById(nodeId);
    // The node may have vanished since the callback was queued. When two images are inserted in
    // one frame, the second can replace the blank paragraph left by the first, and the first
    // callback then carries the id of a removed node.
    if (!n)
        return;
    // Text nodes take a character offset; other nodes, such as images, have just a leading and a
    // trailing edge, so the caret goes to the leading one.
    const DocumentPosition at = nodeAs<TextNode>(n) ? DocumentPosition(nodeId, TextNodePosition(0))
                                                    : DocumentPosition(nodeId, folivane::UpstreamDownstreamNodePosition::upstream());
    m_state.editor()->execute(std::make_shared<ChangeSelectionRequest>(DocumentSelection::collapsed(at), SelectionChangeType::placeCaret));
    if (m_state.viewHooks.requestFocus)
        m_state.viewHooks.requestFocus();
}

// Adds the block and a fresh paragraph below the caret block, whatever follows there already;
// placeBlockAtCaret() is the variant that can reuse a neighbour or replace a blank block. A
// selected range is not deleted.
void BlockInsertion::insertAfterCaretWithTrailing(const DocumentNodePtr &block, const QString &reason) {
    const int index = caretBlockIndex();
    if (index < 0)
        return;
    const QString trailingId = folivane::Editor::createNodeId();
    // The caret moves into the trailing paragraph in the same edit: an insertion that follows
    // before the next frame (several pasted files answered at once) then lands after this
    // block instead of above it.
    m_state.editor()->execute(folivane::EditRequests{
        // The requests run in order, so the second index already counts the new block: with the
        // caret in block 3, the block becomes 4 and the paragraph 5. The selection request comes
        // last because its target has to exist by then.
        std::make_shared<folivane::InsertNodeAtIndexRequest>(index + 1, block),
        std::make_shared<folivane::InsertNodeAtIndexRequest>(index + 2, trailingParagraph(trailingId)),
        std::make_shared<ChangeSelectionRequest>(DocumentSelection::collapsed(DocumentPosition(trailingId, TextNodePosition(0))),
                                                 SelectionChangeType::placeCaret)});
    // Called after the edit, so the new block is already in the document;
    // insertParagraphsAfterBlocks() and appendTodoSkeleton() push theirs before it.
    if (!restoring())
        m_state.history().pushHistorySnapshot(reason);
    m_state.rebuild();
    // The editor can be closed before the frame ends, hence the mounted() test before anything
    // else is touched.
    m_state.afterFrame([self = *this, reason]() mutable {
        if (!self.m_state.mounted())
            return;
        self.m_state.caretGuards().ensureFocus();
        self.m_state.drafts().emitDraftNowFromDoc(reason);
    });
}

void BlockInsertion::insertAssetBlockNodeAtCaret(const QString &name, const QString &mime, const QString &reference,
                                                 std::optional<qint64> sizeBytes) {
    QVariantMap meta{{QStringLiteral("blockType"), QStringLiteral("asset_block")},
                     {QStringLiteral("qxBlockType"), QStringLiteral("asset")},
                     {QStringLiteral("resource_id"), reference},
                     {QStringLiteral("mime"), mime}};
    // The key is left out when the size is unknown, so a reader can tell "unknown" from a real
    // size of 0.
    if (sizeBytes)
        meta.insert(QStringLiteral("size_bytes"), *sizeBytes);
    insertAfterCaretWithTrailing(
        std::make_shared<ParagraphNode>(folivane::Editor::createNodeId(), AttributedText(name.isEmpty() ? kEmptyMarker : name), meta),
        QStringLiteral("insertAssetBlock"));
}

void BlockInsertion::insertMathBlockNodeAtCaret(const QString &latex) {
    insertAfterCaretWithTrailing(
        std::make_shared<ParagraphNode>(folivane::Editor::createNodeId(), AttributedText(latex.isEmpty() ? kEmptyMarker : latex),
                                        QVariantMap{{QStringLiteral("blockType"), QStringLiteral("math_block")},
                                                    {QStringLiteral("qxBlockType"), QStringLiteral("math_block")}}),
        QStringLiteral("insertMathBlock"));
}

void BlockInsertion::insertRefBlockNodeAtCaret(const QString &blockId, const QString &label, const QString &mode,
                                               const QString &preview, const QString &title,
                                               const std::optional<QString> &noteId) {
    // Without a note id the title takes its place, so target_note_id does not always hold an id.
    // An empty blockId is stored as a null value under a key that is still present. ref_id is new
    // for each insertion, which keeps two references to the same target apart.
    QVariantMap meta{{QStringLiteral("blockType"), QStringLiteral("ref_block")},
                     {QStringLiteral("qxBlockType"), QStringLiteral("ref_block")},
                     {QStringLiteral("ref_id"), folivane::Editor::createNodeId()},
                     {QStringLiteral("ref_mode"), mode},
                     {QStringLiteral("target_note_id"), noteId && !noteId->isEmpty() ? *noteId : title},
                     {QStringLiteral("target_block_id"), blockId.isEmpty() ? QVariant() : QVariant(blockId)},
                     {QStringLiteral("ref_preview"), preview},
                     {QStringLiteral("target_title"), title}};
    // The visible text falls back from label to title and then to the zero-width marker.
    const QString shown = label.isEmpty() ? title : label;
    insertAfterCaretWithTrailing(
        std::make_shared<ParagraphNode>(folivane::Editor::createNodeId(), AttributedText(shown.isEmpty() ? kEmptyMarker : shown), meta),
        QStringLiteral("insertRefBlock"));
}

void BlockInsertion::insertDiagramNodeAtCaret() {
    auto *doc = m_state.tryGetDocumentOrNull();
    if (!doc || doc->nodeCount() == 0)
        return;
    // insertAfterCaretWithTrailing() gives up without a caret, so one is first placed at the end
    // of the last node and the diagram lands at the bottom of the note.
    if (!selection()) {
        const DocumentNodePtr last = doc->getNodeAt(doc->nodeCount() - 1);
        // The end of a text node is its length, 5 for "Hello"; a node without text uses its
        // trailing edge.
        const DocumentPosition end = nodeAs<TextNode>(last)
                                         ? DocumentPosition(last->id(), TextNodePosition(nodeAs<TextNode>(last)->text().length()))
                                         : DocumentPosition(last->id(), folivane::UpstreamDownstreamNodePosition::downstream());
        m_state.editor()->execute(std::make_shared<ChangeSelectionRequest>(DocumentSelection::collapsed(end), SelectionChangeType::placeCaret));
    }
    insertAfterCaretWithTrailing(
        std::make_shared<ParagraphNode>(folivane::Editor::createNodeId(), AttributedText(QStringLiteral("graph TD\n    A[Start] --> B[End]")),
                                        QVariantMap{{QStringLiteral("blockType"), QStringLiteral("diagram")},
                                                    {QStringLiteral("qxBlockType"), QStringLiteral("diagram")},
                                                    {QStringLiteral("diagramLanguage"), QStringLiteral("mermaid")}}),
        QStringLiteral("insertDiagramBlock"));
}

// Puts the block in place of a blank caret block or below the caret block, and returns the id of
// the node that then holds the caret, or nullopt when there was no caret and nothing changed.
// History, rebuild and draft are left to the caller.
std::optional<QString> BlockInsertion::placeBlockAtCaret(const DocumentNodePtr &block, bool firstMayBeReplaced) {
    const int index = caretBlockIndex();
    if (index < 0)
        return std::nullopt;
    // Needs no null test: caretBlockIndex() gives 0 or more only when a document exists.
    auto *doc = m_state.tryGetDocumentOrNull();
    const DocumentNodePtr caretBlock = doc->getNodeAt(index);
    // The note header, when shown, sits above the body: "first" is the body's first block.
    const bool replaceable = isEmptyText(caretBlock) && (firstMayBeReplaced || index != m_state.bodyNodes().virtualHeaderOffset());
    // Suppose the header takes index 0 and the body starts at 1. With the caret in a blank block
    // 1, an image (false) goes below it while a table (true) replaces it. A blank paragraph at
    // index 3 is replaced in both cases.
    if (replaceable) {
        const QString id = m_state.ids().nid();
        // The order matters: the paragraph is anchored to block->id(), which is in the document
        // only once the replacement has run.
        m_state.editor()->execute(folivane::EditRequests{
            std::make_shared<folivane::ReplaceNodeRequest>(caretBlock->id(), block),
            std::make_shared<folivane::InsertNodeAfterNodeRequest>(block->id(), trailingParagraph(id)),
            std::make_shared<ChangeSelectionRequest>(DocumentSelection::collapsed(DocumentPosition(id, TextNodePosition(0))),
                                                     SelectionChangeType::placeCaret)});
        return id;
    }
    // The block follows the caret block through the pipeline, so the document's listeners
    // and the draft see it.
    folivane::EditRequests requests{std::make_shared<folivane::InsertNodeAtIndexRequest>(index + 1, block)};
    std::optional<QString> target;
    // Read before the edit, so index + 1 is still the old neighbour. The insertion shifts it down
    // by one, but its id stays the same, which is why the target is kept as an id.
    const DocumentNodePtr next = index + 1 < doc->nodeCount() ? doc->getNodeAt(index + 1) : nullptr;
    // Asset, math, reference and diagram blocks are ParagraphNodes too, so the node type alone
    // does not show a plain paragraph. A neighbour carrying a qxBlockType key, whatever its value,
    // or a rule gets a new paragraph put in front of it to hold the caret.
    if (next && nodeAs<ParagraphNode>(next) && !next->metadata().contains(QStringLiteral("qxBlockType")) &&
        !isHrNode(next)) {
        target = next->id();
    } else {
        const QString id = m_state.ids().nid();
        requests.push_back(std::make_shared<folivane::InsertNodeAtIndexRequest>(index + 2, trailingParagraph(id)));
        target = id;
    }
    // As in the replacing branch, the caret reaches its target in this edit, so the next
    // insertion before the frame ends goes below this block.
    requests.push_back(std::make_shared<ChangeSelectionRequest>(DocumentSelection::collapsed(DocumentPosition(*target, TextNodePosition(0))),
                                                                SelectionChangeType::placeCaret));
    m_state.editor()->execute(requests);
    return target;
}

void BlockInsertion::insertImageNodeAtCaret(const QString &reference) {
    const auto image = std::make_shared<folivane::ImageNode>(
        m_state.ids().nid(), reference, QString(), QVariantMap{{QStringLiteral("width"), 400.0}, {QStringLiteral("align"), QStringLiteral("left")}});
    // With false, a blank first body block stays above the image, so there is still a line to type
    // on before it.
    const auto target = placeBlockAtCaret(image, false);
    if (!target)
        return;
    if (!restoring())
        m_state.history().pushHistorySnapshot(QStringLiteral("insertImage"));
    m_state.rebuild();
    // The edit has already moved the caret; caretInto() repeats the move after the frame mainly to
    // ask for the focus.
    m_state.afterFrame([self = *this, id = *target]() mutable {
        if (!self.m_state.mounted())
            return;
        self.caretInto(id);
        self.m_state.drafts().emitDraftNowFromDoc(QStringLiteral("insertImage"));
    });
}

void BlockInsertion::insertTableNodeAtCaret(int columns, int rows) {
    // The selection can be lost before this is called, so a restore is tried first and the table
    // is dropped if there is still none.
    if (!selection())
        m_state.bodyNodes().restoreSelectionIfNeeded();
    if (!selection())
        return;
    // Clamping comes before the cast, since a negative count turned into size_t would ask for a
    // gigantic grid. 0 rows become 1, 5000 rows become 1000, and 250 columns become 100.
    std::vector<TableNode::Row> grid(size_t(std::clamp(rows, 1, 1000)), TableNode::Row(size_t(std::clamp(columns, 1, 100))));
    const auto target = placeBlockAtCaret(std::make_shared<TableNode>(m_state.ids().uniqueNid(), std::move(grid)), true);
    if (!target)
        return;
    // Here the draft goes out at once, while the rebuild and the history snapshot wait for the end
    // of the frame.
    m_state.drafts().markMdDirty();
    m_state.input().noteEdit();
    m_state.drafts().emitDraftNowFromDoc(QStringLiteral("insert_table"));
    m_state.afterFrame([self = *this, id = *target]() mutable {
        if (!self.m_state.mounted())
            return;
        self.m_state.rebuild();
        if (!self.restoring())
            self.m_state.history().pushHistorySnapshot(QStringLiteral("insert_table"));
        self.caretInto(id);
    });
}

// A rule is stored as an ordinary paragraph of seven bar characters; the qxBlockType "hr" and the
// hr_line attribution are what set it apart from typed text.
void BlockInsertion::insertHrBlock() {
    const int index = caretBlockIndex();
    if (index < 0)
        return;
    const QString rule(7, QChar(0x2015));
    AttributedText t(rule);
    // The range names the first and the last character, so seven characters give 0 to 6.
    t.addAttribution(named(QStringLiteral("hr_line")), {0, int(rule.size()) - 1});
    m_state.editor()->execute(std::make_shared<folivane::InsertNodeAtIndexRequest>(
        index + 1, std::make_shared<ParagraphNode>(folivane::Editor::createNodeId(), t, QVariantMap{{QStringLiteral("qxBlockType"), QStringLiteral("hr")}})));
    // Runs before the snapshot and the draft, so that both see a paragraph it may add below the
    // rule.
    m_state.bodyNodes().ensureTrailingCaretParagraph();
    m_state.history().pushHistorySnapshot(QStringLiteral("insertHr"));
    m_state.drafts().emitDraftNowFromDoc(QStringLiteral("insertHr"));
    m_state.rebuild();
}

// Replaces the selected text, or inserts at the caret, with an inline formula. Both ends of the
// selection have to lie in the same text node; otherwise nothing happens.
void BlockInsertion::insertMathInlineAtCaret(const QString &latex) {
    const auto sel = selection();
    auto *doc = m_state.tryGetDocumentOrNull();
    if (!sel || !doc || sel->base().nodeId() != sel->extent().nodeId() || !sel->base().nodePosition().isText() ||
        !sel->extent().nodePosition().isText() || !nodeAs<TextNode>(doc->getNodeById(sel->base().nodeId())))
        return;
    const int a = sel->base().nodePosition().asText().offset(), b = sel->extent().nodePosition().asText().offset();
    // A selection made backwards has its base after its extent: base 9 and extent 4 give start 4
    // and end 9.
    const int start = std::min(a, b), end = std::max(a, b);
    QString src = latex.trimmed();
    // One pair of delimiters is stripped from the source. The double dollar has to be tested
    // before the single one, or "$$x$$" would come out as "$x$". The size tests keep the opening
    // and closing marks from overlapping: "$$x^2$$" has 7 characters, so mid(2, 3) leaves "x^2",
    // while a lone "$" stays as it is.
    if (src.isEmpty()) {
        src = QStringLiteral(" ");
    } else if (src.size() >= 4 && src.startsWith(QLatin1String("$$")) && src.endsWith(QLatin1String("$$"))) {
        src = src.mid(2, src.size() - 4);
    } else if (src.size() >= 2 && src.startsWith(QLatin1Char('$')) && src.endsWith(QLatin1Char('$'))) {
        src = src.mid(1, src.size() - 2);
    } else if (src.size() >= 4 && src.startsWith(QLatin1String("\\(")) && src.endsWith(QLatin1String("\\)"))) {
        src = src.mid(2, src.size() - 4);
    }
    // Carriage returns go first so that a Windows line break turns into one space: "a\r\nb"
    // becomes "a b".
    src.remove(QLatin1Char('\r'));
    src.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString id = sel->base().nodeId();
    folivane::EditRequests requests;
    // The placeholder request works at the caret, so after the deletion the caret is set to the
    // start of the removed range before the insertion is queued.
    if (start != end) {
        requests.push_back(std::make_shared<folivane::DeleteContentRequest>(
            folivane::DocumentRange(DocumentPosition(id, TextNodePosition(start)), DocumentPosition(id, TextNodePosition(end)))));
        requests.push_back(std::make_shared<ChangeSelectionRequest>(DocumentSelection::collapsed(DocumentPosition(id, TextNodePosition(start))),
                                                                    SelectionChangeType::placeCaret));
    }
    requests.push_back(std::make_shared<folivane::InsertInlinePlaceholderAtCaretRequest>(QVariant::fromValue(InlineMathPlaceholder{src})));
    m_state.editor()->execute(requests);
    if (!restoring())
        m_state.history().pushHistorySnapshot(QStringLiteral("insertMathInline"));
    m_state.rebuild();
    m_state.drafts().emitDraftNowFromDoc(QStringLiteral("insertMathInline"));
}

// Puts each text in a paragraph of its own below its anchor block. An item with no anchor, or with
// one that is not in the document, goes below the last body block instead.
void BlockInsertion::insertParagraphsAfterBlocks(const std::vector<std::pair<std::optional<QString>, QString>> &items, bool moveCaret) {
    auto *doc = m_state.tryGetDocumentOrNull();
    if (items.empty() || !doc)
        return;
    DocumentNodePtr lastBody;
    // Searches from the end and skips the virtual header and footer, so that text without an
    // anchor lands in the body and not below the footer. lastBody stays null when the document
    // holds nothing else.
    for (int i = doc->nodeCount() - 1; i >= 0 && !lastBody; --i)
        if (const auto n = doc->getNodeAt(i); n->id() != kVirtualHeaderId && n->id() != kVirtualFooterId)
            lastBody = n;
    if (!restoring()) {
        m_state.drafts().setMdDirty(true);
        m_state.history().pushHistorySnapshot(QStringLiteral("inkToText"));
    }
    folivane::EditRequests requests;
    // Remembers the newest paragraph placed under each anchor so that items sharing one keep their
    // order. For (A, "x") and (A, "y"), the second goes after x and gives A, x, y; anchoring both
    // to A would give A, y, x.
    QHash<QString, QString> lastInsertFor;
    QString lastId;
    for (const auto &[anchorId, text] : items) {
        QString anchor;
        // The lookup sees the document as it was before this batch, because the queued requests
        // run together after the loop.
        if (anchorId && doc->getNodeById(*anchorId))
            anchor = *anchorId;
        else if (lastBody)
            anchor = lastBody->id();
        const QString id = m_state.ids().nid();
        auto p = std::make_shared<ParagraphNode>(id, AttributedText(text));
        if (anchor.isEmpty()) {
            // requests.size() is the number of insertions queued so far, so successive items get
            // 0, 1, 2 and stay in order.
            requests.push_back(std::make_shared<folivane::InsertNodeAtIndexRequest>(int(requests.size()), p));
        } else {
            requests.push_back(std::make_shared<folivane::InsertNodeAfterNodeRequest>(lastInsertFor.value(anchor, anchor), p));
            lastInsertFor.insert(anchor, id);
        }
        lastId = id;
    }
    m_state.editor()->execute(requests);
    m_state.drafts().setMdDirty(true);
    if (!m_state.mounted())
        return;
    m_state.rebuild();
    // With moveCaret the caret goes behind the last character of the last paragraph; without it
    // the selection is left alone.
    m_state.afterFrame([self = *this, lastId, moveCaret]() mutable {
        if (moveCaret)
            if (auto t = nodeAs<TextNode>(self.m_state.tryGetDocumentOrNull()->getNodeById(lastId)))
                self.m_state.editor()->execute(std::make_shared<ChangeSelectionRequest>(
                    DocumentSelection::collapsed(DocumentPosition(lastId, TextNodePosition(t->text().length()))), SelectionChangeType::placeCaret));
        self.m_state.drafts().emitDraftNowFromDoc(QStringLiteral("inkToText"));
    });
}

void BlockInsertion::appendTodoSkeleton() {
    auto *doc = m_state.tryGetDocumentOrNull();
    if (!doc || !m_state.editor())
        return;
    // A single task anywhere in the note is enough to stop, so calling this again does not pile up
    // more skeletons.
    for (const auto &n : doc->nodes())
        if (nodeAs<folivane::TaskNode>(n))
            return;
    m_state.history().pushHistorySnapshot(QStringLiteral("todoSkeleton"));
    folivane::EditRequests requests;
    int index = doc->nodeCount();
    const int bodyStart = m_state.bodyNodes().virtualHeaderOffset();
    // A body made of one blank paragraph is replaced instead of being left above the tasks. With a
    // header offset of 1 and two nodes in all, the paragraph at 1 is deleted first and the tasks
    // then take 1, 2 and 3. The marker is removed before trimming so that a paragraph holding
    // nothing else counts as blank.
    if (doc->nodeCount() == bodyStart + 1) {
        auto p = nodeAs<ParagraphNode>(doc->getNodeAt(bodyStart));
        if (p && QString(p->text().text()).remove(kEmptyMarker).trimmed().isEmpty()) {
            requests.push_back(std::make_shared<folivane::DeleteNodeRequest>(p->id()));
            index = bodyStart;
        }
    }
    QString firstId;
    for (int k = 0; k < 3; ++k) {
        const QString id = m_state.ids().nid();
        if (firstId.isEmpty())
            firstId = id;
        requests.push_back(std::make_shared<folivane::InsertNodeAtIndexRequest>(
            index + k, std::make_shared<folivane::TaskNode>(id, AttributedText(), false, QVariantMap{{QStringLiteral("blockType"), QStringLiteral("task")}})));
    }
    m_state.editor()->execute(requests);
    m_state.bodyNodes().ensureTrailingCaretParagraph();
    // Sent as a separate edit after ensureTrailingCaretParagraph(), so the caret ends up in the
    // first task whatever that call does to the selection.
    m_state.editor()->execute(std::make_shared<ChangeSelectionRequest>(
        DocumentSelection::collapsed(DocumentPosition(firstId, TextNodePosition(0))), SelectionChangeType::insertContent));
    m_state.drafts().emitDraftNowFromDoc(QStringLiteral("todoSkeleton"));
    m_state.rebuild();
}

// Lists the images in document order; one that appears twice is listed twice.
std::vector<ImageResource> BlockInsertion::getImageResources() const {
    std::vector<ImageResource> out;
    auto *doc = m_state.tryGetDocumentOrNull();
    if (!doc)
        return out;
    for (const auto &n : doc->nodes()) {
        auto img = nodeAs<folivane::ImageNode>(n);
        if (!img)
            continue;
        QString id;
        if (img->metadata().contains(QStringLiteral("resource_id")))
            id = img->getMetadataValue(QStringLiteral("resource_id")).toString().trimmed();
        else if (img->imageUrl().startsWith(QLatin1String("att://")))
            id = img->imageUrl().mid(6);
        else if (img->imageUrl().startsWith(QLatin1String("qx://asset/")))
            id = img->imageUrl().mid(11);
        if (id.isEmpty())
            continue;
        // The type is derived from the id as if it were a file name, so an id that does not lead
        // to an image type is left out.
        const QString mime = guessMimeFromName(id);
        if (mime.startsWith(QLatin1String("image/")))
            out.push_back({mime, id});
    }
    return out;
}

} // namespace zd
