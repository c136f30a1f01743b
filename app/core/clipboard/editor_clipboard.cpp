/*
 * Carries a selection of the document to the clipboard and turns clipboard content back into
 * nodes. Copy and cut write the selection as plain text, then store a rich record beside it:
 * blocks under fresh ids plus the bytes of their resources. Paste takes an undo snapshot, offers
 * the clipboard data to a chain of handlers and falls back to plain text when none takes it; the
 * handlers that build nodes meet in insertParsedNodesAtCaret. Edits run as requests through the
 * editor of the shared state, so the selection is read again after a step that may have moved it.
 */
#include "core/clipboard/editor_clipboard.h"

#include "core/clipboard/html_paste_handler.h"
#include "core/clipboard/paste_detection.h"
#include "core/editor/edit_request_handlers.h"
#include "core/editor/resource_blocks.h"
#include "core/editor/table_node.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/edit_pipeline.h"
#include "folivane/editor/requests.h"
#include "folivane/model/document_change.h"

#include <QUrl>
#include <QUuid>

#include <nlohmann/json.hpp>

namespace zd {

using folivane::ChangeSelectionRequest;
using folivane::DocumentPosition;
using folivane::DocumentSelection;
using folivane::ImageNode;
using folivane::ListItemNode;
using folivane::ParagraphNode;
using folivane::SelectionChangeType;
using folivane::TaskNode;
using folivane::TextAffinity;
using folivane::TextNode;
using folivane::TextNodePosition;
using folivane::UpstreamDownstreamNodePosition;

namespace {

// Zero width space. A text block holding just this character counts as empty when nodes are
// pasted, and plainTextFromSelection removes it from what it returns.
const QChar kZwsp(0x200B);

QString stripZwsp(QString s) {
    s.remove(kZwsp);
    return s;
}

// A position at the edge of a block has no offset and reads as 0 here. Where 0 would wrongly mean
// the start of the text, callers ask hasOffset first and take the whole text instead.
int offsetOf(const DocumentPosition &p) { return p.nodePosition().isText() ? p.nodePosition().asText().offset() : 0; }
bool hasOffset(const DocumentPosition &p) { return p.nodePosition().isText(); }

// The two ends of a selection in document order: startIndex is at most endIndex, and inside one
// text block the offset of `start` is at most that of `end`.
struct Ordered {
    int startIndex = -1, endIndex = -1;
    DocumentPosition start, end;
};

// Sorts by node index first and by offset inside one node. Base in node 4 and extent in node 2
// give start 2 and end 4; base 7 and extent 3 in the same text give start 3 and end 7. The answer
// is nullopt when either end names a node that the document does not hold.
std::optional<Ordered> order(const folivane::MutableDocument &doc, const DocumentSelection &sel) {
    const int bi = doc.getNodeIndexById(sel.base().nodeId());
    const int ei = doc.getNodeIndexById(sel.extent().nodeId());
    if (bi < 0 || ei < 0)
        return std::nullopt;
    Ordered o{bi, ei, sel.base(), sel.extent()};
    if (ei < bi || (ei == bi && offsetOf(sel.extent()) < offsetOf(sel.base()))) {
        std::swap(o.startIndex, o.endIndex);
        std::swap(o.start, o.end);
    }
    return o;
}

// Cut leaves a node with one of these ids out of its Markdown text and refuses to delete it when
// it is selected by itself.
bool isVirtualEdgeId(const QString &id) { return id == kVirtualHeaderId || id == kVirtualFooterId; }

QString storedBlockType(const DocumentNodePtr &n) { return n->getMetadataValue(QStringLiteral("qxBlockType")).toString(); }

// True for an asset paragraph whose resource_id is a string with more than blanks in it.
// `resource` is written on success alone, so a caller that passes an empty string can test it for
// emptiness afterwards.
bool isAssetWithResource(const DocumentNodePtr &n, QString *resource) {
    if (!nodeAs<ParagraphNode>(n) || storedBlockType(n) != QLatin1String("asset"))
        return false;
    const QVariant v = n->getMetadataValue(QStringLiteral("resource_id"));
    if (v.typeId() != QMetaType::QString)
        return false;
    const QString r = v.toString().trimmed();
    if (r.isEmpty())
        return false;
    if (resource)
        *resource = r;
    return true;
}

QString resourceLabel(const DocumentNodePtr &n, const QString &reference) {
    QString label;
    if (auto img = nodeAs<ImageNode>(n))
        label = img->altText().trimmed();
    else if (auto t = nodeAs<TextNode>(n))
        label = stripZwsp(t->text().text()).trimmed();
    if (!label.isEmpty())
        return label;
    const QUrl url(reference);
    if (!url.isValid())
        return {};
    const QString path = url.path();
    if (!path.isEmpty() && path != QLatin1String("/")) {
        const QStringList segments = path.split(QLatin1Char('/'));
        return QUrl::fromPercentEncoding(segments.last().toUtf8());
    }
    return url.host();
}

// Empty when the reference cannot be encoded. plainTextFromSelection then has nothing to copy for
// a single block, but falls back to the bare URL for an image among several blocks.
QString referenceText(const DocumentNodePtr &n, const QString &reference) {
    return BlockTransfer::encodeInternalResourceClipboardText(resourceLabel(n, reference), reference).value_or(QString());
}

// A text block takes the caret behind its last character. Other blocks have no offsets, so the
// caret goes to their downstream edge.
DocumentPosition endOf(const DocumentNodePtr &n) {
    if (auto t = nodeAs<TextNode>(n))
        return DocumentPosition(n->id(), TextNodePosition(t->text().length()));
    return DocumentPosition(n->id(), UpstreamDownstreamNodePosition::downstream());
}

// Puts nodes after one node in one step: the document's id cache is rebuilt once, so a paste
// of many blocks costs time in proportion to the document, not to blocks times document.
class InsertNodesAfterCommand final : public folivane::EditCommand {
public:
    InsertNodesAfterCommand(QString existingId, NodeList nodes) : m_existingId(std::move(existingId)), m_nodes(std::move(nodes)) {}
    void execute(folivane::EditContext &context, folivane::CommandExecutor &executor) override {
        auto &document = context.document();
        const int at = document.getNodeIndexById(m_existingId);
        if (at < 0)
            throw std::invalid_argument(("Could not find node with ID: " + m_existingId).toStdString());
        // The events are built before the nodes are moved into the document, because their ids are
        // read from m_nodes. With the existing node at index 4, three new nodes are logged at 5, 6
        // and 7, which is where insertNodesAt puts them.
        folivane::EditEvents events;
        events.reserve(m_nodes.size());
        for (size_t i = 0; i < m_nodes.size(); ++i)
            events.push_back(folivane::documentEdit<folivane::NodeInsertedEvent>(m_nodes[i]->id(), at + 1 + int(i)));
        document.insertNodesAt(at + 1, std::move(m_nodes));
        executor.logChanges(events);
    }

private:
    QString m_existingId;
    NodeList m_nodes;
};

// Wraps the command as a request, so it can stand in one list with a selection change and both run
// as a single edit.
folivane::EditRequestPtr insertNodesAfter(const QString &existingId, NodeList nodes) {
    return std::make_shared<RunCommandRequest>(std::make_shared<InsertNodesAfterCommand>(existingId, std::move(nodes)));
}

// Block types that must stay blocks of their own. Merging such a node into the text at the caret
// would carry over its text and lose what makes it a code block, a diagram or a quote.
bool isSpecialPasted(const DocumentNodePtr &n) {
    static const QSet<QString> special{QStringLiteral("code_block"), QStringLiteral("math_block"), QStringLiteral("asset_block"),
                                       QStringLiteral("diagram"), QStringLiteral("ref_block"), QStringLiteral("blockquote")};
    return special.contains(n->blockType());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Messages

QString clipboardText(const QString &localeName, const char *key) {
    struct Entry {
        const char *key, *en, *zh, *de;
    };
    static const Entry entries[] = {
        {"copied", "Copied to clipboard", "已复制到剪贴板", "In die Zwischenablage kopiert"},
        {"selectCopy", "Select text to copy first", "请先选择要复制的文本", "Wähle zuerst Text zum Kopieren aus"},
        {"cut", "Cut to clipboard", "已剪切到剪贴板", "Ausgeschnitten"},
        {"selectCut", "Select text to cut first", "请先选择要剪切的文本", "Wähle zuerst Text zum Ausschneiden aus"},
        {"writeFailed", "Could not write to the clipboard; nothing was cut", "无法写入剪贴板，未剪切任何内容",
         "Die Zwischenablage ließ sich nicht beschreiben; nichts wurde ausgeschnitten"},
        {"imagesSkipped",
         "Some images were not copied into this note: the originals could not be read from the source note, so they were skipped",
         "有图片未能复制到本笔记：原图在源笔记里读不到，已跳过",
         "Einige Bilder wurden nicht in diese Notiz kopiert: Die Originale ließen sich aus der Quellnotiz nicht lesen und wurden "
         "übersprungen"},
        {"pasteTooLarge", "The clipboard text is too large to paste", "剪贴板文本过大，无法粘贴",
         "Der Text in der Zwischenablage ist zu groß zum Einfügen"},
    };
    // Two letters decide the language: de_AT becomes "de". A language other than Chinese or German
    // gets the English text, and a key that is not in the table comes back as it is, so a mistyped
    // key shows up on screen.
    const QString lang = localeName.left(2).toLower();
    for (const Entry &e : entries)
        if (qstrcmp(e.key, key) == 0)
            return QString::fromUtf8(lang == QLatin1String("zh") ? e.zh : lang == QLatin1String("de") ? e.de : e.en);
    return QString::fromLatin1(key);
}

EditorClipboard::EditorClipboard(RichDocEditorState &state, ClipboardPort &clipboard, ClipboardHost host)
    : m_state(state), m_clipboard(clipboard), m_host(std::move(host)) {}

QString EditorClipboard::text(const char *key) const {
    // The locale is asked for on each call, so a change of language takes effect with the next
    // message. Without a host callback the default locale of Qt decides.
    return clipboardText(m_host.localeName ? m_host.localeName() : QLocale().name(), key);
}

void EditorClipboard::toast(const QString &message, int icon) const {
    if (m_host.showToast)
        m_host.showToast(message, icon);
}

std::optional<DocumentSelection> EditorClipboard::selection() const {
    // No composer reads as no selection, which leaves callers a single case to check.
    auto *composer = m_state.composer();
    return composer ? composer->selection() : std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Selection text

std::optional<QString> EditorClipboard::plainTextFromSelection(const DocumentSelection &sel) const {
    // An empty result is reported as nullopt on each path, so a caller can tell "nothing to copy"
    // without looking at the blocks. Cut uses that to switch to Markdown for blocks such as
    // tables.
    auto *doc = m_state.tryGetDocumentOrNull();
    if (!doc)
        return std::nullopt;
    const auto o = order(*doc, sel);
    if (!o)
        return std::nullopt;
    if (o->startIndex == o->endIndex) {
        const DocumentNodePtr n = doc->getNodeAt(o->startIndex);
        QString resource;
        if (auto img = nodeAs<ImageNode>(n)) {
            const QString url = img->imageUrl().trimmed();
            if (url.isEmpty())
                return std::nullopt;
            const QString t = referenceText(n, url);
            return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
        }
        // This test has to stand before the text case: an asset is itself a paragraph, and the
        // text case would copy its label without the reference. The offsets are ignored, because
        // part of a reference would be of no use.
        if (isAssetWithResource(n, &resource)) {
            const QString t = referenceText(n, resource);
            return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
        }
        if (auto t = nodeAs<TextNode>(n)) {
            QString s = t->text().text();
            // When one end has no offset the whole text is taken. Otherwise the offsets are
            // clamped to the text as it is now: with 5 characters and the offsets 2 and 9, a is 2
            // and b is 5, which copies 3 characters.
            if (hasOffset(o->start) && hasOffset(o->end)) {
                const int len = int(s.size());
                const int a = std::clamp(std::min(offsetOf(o->start), offsetOf(o->end)), 0, len);
                const int b = std::clamp(std::max(offsetOf(o->start), offsetOf(o->end)), 0, len);
                s = s.mid(a, b - a);
            }
            s = stripZwsp(s);
            return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
        }
        return std::nullopt;
    }
    QString out;
    // Set once some text has been put out. Line breaks are added from then on, so empty blocks at
    // the start vanish while empty ones in between keep their line: "", "a", "", "b" give "a", an
    // empty line and "b".
    bool written = false;
    for (int i = o->startIndex; i <= o->endIndex; ++i) {
        const DocumentNodePtr n = doc->getNodeAt(i);
        QString resource;
        if (auto img = nodeAs<ImageNode>(n)) {
            const QString url = img->imageUrl().trimmed();
            if (url.isEmpty())
                continue;
            QString t = referenceText(n, url);
            if (t.isEmpty())
                t = url;
            t = stripZwsp(t);
            if (t.isEmpty())
                continue;
            if (written)
                out += QLatin1Char('\n');
            out += t;
            written = true;
            continue;
        }
        // Blocks that are neither image nor text, a table for instance, add nothing here, not even
        // a line break.
        auto tn = nodeAs<TextNode>(n);
        if (!tn)
            continue;
        QString part;
        if (isAssetWithResource(n, &resource)) {
            part = referenceText(n, resource);
        } else {
            part = tn->text().text();
            const int len = int(part.size());
            // Just the first and the last block are cut. They are different blocks in this branch,
            // so at most one of the two cuts applies to a block, and an end without an offset
            // leaves its block whole.
            if (i == o->endIndex && hasOffset(o->end))
                part = part.left(std::clamp(offsetOf(o->end), 0, len));
            if (i == o->startIndex && hasOffset(o->start))
                part = part.mid(std::clamp(offsetOf(o->start), 0, len));
        }
        part = stripZwsp(part);
        if (written)
            out += QLatin1Char('\n');
        if (!part.isEmpty() || written) {
            out += part;
            written = written || !part.isEmpty();
        }
        // An empty contribution before anything was written leaves no trace.
        if (!part.isEmpty())
            written = true;
    }
    // Removes the line breaks left by empty blocks at the end, and with them blanks that closed
    // the last text.
    while (!out.isEmpty() && out.back().isSpace())
        out.chop(1);
    return out.isEmpty() ? std::nullopt : std::optional<QString>(out);
}

std::optional<QString> EditorClipboard::extractTextFromNode(const DocumentNodePtr &node) {
    return GhostContext::extractTextFromNode(node);
}

std::optional<QString> EditorClipboard::getSelectedText() const {
    // Answers for a range inside one text block and gives nullopt for a caret, a selection over
    // several blocks or an end without an offset. Zero width spaces stay in, so the length of the
    // answer is the distance between the clamped offsets.
    const auto sel = selection();
    auto *doc = m_state.tryGetDocumentOrNull();
    if (!sel || !doc || sel->isCollapsed() || sel->base().nodeId() != sel->extent().nodeId())
        return std::nullopt;
    auto t = nodeAs<TextNode>(doc->getNodeById(sel->base().nodeId()));
    if (!t || !hasOffset(sel->base()) || !hasOffset(sel->extent()))
        return std::nullopt;
    const int len = t->text().length();
    const int a = std::clamp(std::min(offsetOf(sel->base()), offsetOf(sel->extent())), 0, len);
    const int b = std::clamp(std::max(offsetOf(sel->base()), offsetOf(sel->extent())), 0, len);
    return t->text().text().mid(a, b - a);
}

QString EditorClipboard::getSelectedTextMultiNode() const {
    const auto sel = selection();
    auto *doc = m_state.tryGetDocumentOrNull();
    if (!sel || !doc)
        return {};
    // Nothing selected: the writing actions read the blocks before the caret.
    if (sel->isCollapsed())
        return m_state.ghost().getContextBeforeCursor(*sel);
    const auto o = order(*doc, *sel);
    if (!o)
        return {};
    QString out;
    for (int i = o->startIndex; i <= o->endIndex; ++i) {
        const auto text = extractTextFromNode(doc->getNodeAt(i));
        if (!text)
            continue;
        // The offsets belong to the node's own text, while `text` is what the extraction made of
        // it and may be shorter, so each cut is clamped to this length.
        const int len = int(text->size());
        if (o->startIndex == o->endIndex) {
            if (hasOffset(o->start) && hasOffset(o->end)) {
                const int a = std::clamp(std::min(offsetOf(o->start), offsetOf(o->end)), 0, len);
                const int b = std::clamp(std::max(offsetOf(o->start), offsetOf(o->end)), 0, len);
                out += text->mid(a, b - a);
            } else {
                out += *text;
            }
        } else if (i == o->startIndex) {
            // Blocks before the last one bring their own line break. "ab" from offset 1 and "cd"
            // up to offset 1 give "b", a line break and "c". A block without extractable text is
            // skipped together with its break.
            out += text->mid(hasOffset(o->start) ? std::clamp(offsetOf(o->start), 0, len) : 0) + QLatin1Char('\n');
        } else if (i == o->endIndex) {
            out += hasOffset(o->end) ? text->left(std::clamp(offsetOf(o->end), 0, len)) : *text;
        } else {
            out += *text + QLatin1Char('\n');
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Copy and cut

bool EditorClipboard::copySelectionToClipboardFromContextMenu() {
    // The answer says whether the command was dealt with, not whether text was copied: an empty
    // selection shows a hint and still gives true. False means that the clipboard refused the
    // write.
    if (m_host.requestFocus)
        m_host.requestFocus();
    const auto sel = selection();
    if (!sel || sel->isCollapsed()) {
        toast(text("selectCopy"), kIconCopy);
        return true;
    }
    const auto plain = plainTextFromSelection(*sel);
    if (!plain || plain->isEmpty())
        return true;
    if (!m_clipboard.writeText(*plain)) {
        qWarning("[Copy] The clipboard write failed");
        return false;
    }
    toast(text("copied"), kIconCopy);
    // The rich record follows the successful write. A failed write returns above and leaves the
    // earlier record in place, so the record does not run ahead of the clipboard.
    cacheResourceBytesForCopy(*sel, *plain);
    return true;
}

void EditorClipboard::cutSelectionToClipboardFromContextMenu() {
    if (m_host.requestFocus)
        m_host.requestFocus();
    const auto sel = selection();
    auto *doc = m_state.tryGetDocumentOrNull();
    if (!sel || sel->isCollapsed() || !doc) {
        toast(text("selectCut"), kIconCut);
        return;
    }
    // A failure while collecting the text is logged and treated like a selection without text, so
    // the Markdown below still gets its chance.
    std::optional<QString> plain;
    try {
        plain = plainTextFromSelection(*sel);
    } catch (const std::exception &e) {
        qWarning("[Cut] Selection text failed: %s", e.what());
    }
    if (!plain || plain->isEmpty()) {
        // Blocks without text (a table, a rule): their Markdown travels as the clipboard text
        // and the blocks themselves in the rich record, so a paste brings them back.
        if (const auto o = order(*doc, *sel)) {
            QString md;
            for (int i = o->startIndex; i <= o->endIndex; ++i) {
                const DocumentNodePtr n = doc->getNodeAt(i);
                if (isVirtualEdgeId(n->id()))
                    continue;
                // Each block is written into a string of its own, so that one which yields just
                // blanks can be dropped without leaving an empty line between its neighbours.
                QString one;
                m_state.markdownWriter().writeNodeMarkdown(n, one);
                if (!one.trimmed().isEmpty())
                    md += (md.isEmpty() ? QString() : QStringLiteral("\n")) + one.trimmed();
            }
            if (!md.isEmpty())
                plain = md;
        }
    }
    if (plain && !plain->isEmpty()) {
        // The selection goes only once the clipboard holds it.
        if (!m_clipboard.writeText(*plain)) {
            qWarning("[Cut] The clipboard write failed; nothing deleted");
            toast(text("writeFailed"), kIconCut);
            return;
        }
        // The text is in the clipboard by now, and the record is an addition to it. A failure here
        // costs the rich paste but does not stop the cut.
        try {
            cacheResourceBytesForCopy(*sel, *plain);
        } catch (const std::exception &e) {
            qWarning("[Cut] Rich record failed: %s", e.what());
        }
    }
    // Without text in the clipboard the condition ends before the delete call, so nothing is
    // removed that could not be pasted back. The message reports a cut only when the deletion took
    // place.
    const bool deleted = plain && !plain->isEmpty() && deleteSelectionForContextMenuCut(*sel);
    toast(text(deleted ? "cut" : "selectCut"), kIconCut);
}

void EditorClipboard::placeCaretAtNearest(int index) {
    // The guards pick the paragraph, and the caret goes to its start. When they find none, the
    // selection stays as it is.
    if (auto p = m_state.editGuards().nearestCaretParagraph(index))
        m_state.editor()->execute(std::make_shared<ChangeSelectionRequest>(
            DocumentSelection::collapsed(DocumentPosition(p->id(), TextNodePosition(0))), SelectionChangeType::placeCaret));
}

bool EditorClipboard::deleteSelectionForContextMenuCut(const DocumentSelection &sel, bool skipSnapshot) {
    // Returns true when something was deleted. The refusals below move the caret to a nearby
    // paragraph and leave the content alone. Callers that paste pass skipSnapshot, since they have
    // taken an undo snapshot already.
    auto *doc = m_state.tryGetDocumentOrNull();
    if (!doc || !m_state.editor())
        return false;
    const auto o = order(*doc, sel);
    if (!o)
        return false;
    // Tells blocks that can only go as a whole from those where a range of text can be deleted.
    // Atomic paragraphs belong to the first group, with code blocks as the exception, because
    // their text is edited in place. Non-text, virtual and undeletable nodes count as whole blocks
    // too, and canDelete then decides whether they may go.
    auto wholeBlockOnly = [](const DocumentNodePtr &n) {
        if (nodeAs<TextNode>(n) && !isVirtualEdgeId(n->id()) && n->isDeletable())
            return nodeAs<ParagraphNode>(n) && isAtomicParagraphNode(n) &&
                   storedBlockType(n) != QLatin1String("code_block");
        return true;
    };
    auto canDelete = [](const DocumentNodePtr &n) { return !isVirtualEdgeId(n->id()) && n->isDeletable(); };
    // Clean-up after a range was deleted. The trailing paragraph is ensured first, so there is a
    // place for the caret even when the deletion emptied the document. The caret is moved only if
    // the edit left a range or a position in a node that is gone.
    auto finish = [this](int index) {
        m_state.bodyNodes().ensureTrailingCaretParagraph();
        const auto now = selection();
        auto *d = m_state.tryGetDocumentOrNull();
        if (!now || !now->isCollapsed() || !d || !d->getNodeById(now->extent().nodeId()))
            placeCaretAtNearest(index);
        m_state.rebuild();
    };
    const DocumentNodePtr startNode = doc->getNodeAt(o->startIndex);
    // One whole block is removed as a node. A range delete would need text offsets, which such a
    // block does not offer.
    if (o->startIndex == o->endIndex && wholeBlockOnly(startNode)) {
        if (canDelete(startNode)) {
            if (!skipSnapshot)
                m_state.history().pushHistorySnapshot(QStringLiteral("cut"));
            m_state.editor()->execute(std::make_shared<folivane::DeleteNodeRequest>(startNode->id()));
            m_state.bodyNodes().ensureTrailingCaretParagraph();
            placeCaretAtNearest(o->startIndex);
            m_state.rebuild();
            return true;
        }
        placeCaretAtNearest(o->startIndex);
        return false;
    }
    const DocumentSelection ordered(o->start, o->end);
    // Over several blocks the guards plan what may go, and a plan that would change nothing ends
    // the cut here. Inside one block a guarded or undeletable node ends it.
    if (o->startIndex != o->endIndex) {
        const auto plan = m_state.editGuards().planProtectedDelete(*doc, ordered);
        if (plan && plan->isNoop()) {
            placeCaretAtNearest(o->startIndex);
            return false;
        }
    } else if (!canDelete(startNode) || EditGuards::isEditGuardedNode(startNode)) {
        placeCaretAtNearest(o->startIndex);
        return false;
    }
    // Taken after the refusals above, so a cut that deletes nothing leaves no undo step behind.
    if (!skipSnapshot)
        m_state.history().pushHistorySnapshot(QStringLiteral("cut"));
    // DeleteSelectionRequest carries no range and works on the current selection, so the wanted
    // range is selected first, within the same edit. It goes in document order, whichever way the
    // user dragged.
    m_state.editor()->execute(folivane::EditRequests{
        std::make_shared<ChangeSelectionRequest>(ordered, SelectionChangeType::expandSelection),
        std::make_shared<folivane::DeleteSelectionRequest>(TextAffinity::downstream)});
    finish(o->startIndex);
    return true;
}

void EditorClipboard::cacheResourceBytesForCopy(const DocumentSelection &sel, const QString &plainText) {
    // Each call takes the next number and compares it again at the end. Reading resources runs
    // host code, and if another copy starts meanwhile, the older call finds a higher number and
    // does not overwrite the newer record.
    const int generation = ++m_copyGeneration;
    auto *doc = m_state.tryGetDocumentOrNull();
    if (!doc)
        return;
    const auto o = order(*doc, sel);
    if (!o)
        return;
    Json root = Json::array();
    Json blocks = Json::object();
    // Maps the id of a node in the document to its id in the record. A block whose node has no
    // serialized form gets no entry.
    QHash<QString, QString> fresh;
    std::vector<DocumentNodePtr> copied;
    for (int i = o->startIndex; i <= o->endIndex; ++i) {
        const DocumentNodePtr n = doc->getNodeAt(i);
        // Noted before serializing, so the resource of a block that cannot be serialized is still
        // collected further down.
        copied.push_back(n);
        const QString id = m_state.ids().uniqueNid();
        auto block = m_state.blockWriter().serializeNodeToBlock(n);
        if (!block)
            continue;
        // Text blocks are cut to the selected range, so the first and last block of the record
        // carry what the plain text carries. Other blocks go in whole.
        if (nodeAs<TextNode>(n))
            BlockTransfer::trimDraftBlockToSelectionRange(*block, i, o->startIndex, o->endIndex, o->start, o->end);
        (*block)["id"] = id.toStdString();
        root.push_back(id.toStdString());
        blocks[id.toStdString()] = std::move(*block);
        fresh.insert(n->id(), id);
    }
    // Swaps an id for its fresh one. An id outside the selection stays as it was, and the paste
    // later drops such members and edges from a spatial section.
    auto remap = [&](Json &v) {
        if (v.is_string())
            if (auto it = fresh.constFind(QString::fromStdString(v.get<std::string>())); it != fresh.cend())
                v = it->toStdString();
    };
    // A second pass is needed because a block can refer to one further down, whose fresh id did
    // not exist when the first was serialized. A caption copied before its target would otherwise
    // keep the old id.
    for (auto &[key, block] : blocks.items()) {
        if (!block.contains("attrs") || !block["attrs"].is_object())
            continue;
        Json &attrs = block["attrs"];
        const std::string type = block.value("type", std::string());
        if (attrs.contains("for_node_id"))
            remap(attrs["for_node_id"]);
        if (type == "spatial_section") {
            if (attrs.contains("children") && attrs["children"].is_array())
                for (Json &c : attrs["children"])
                    remap(c);
            if (attrs.contains("edges") && attrs["edges"].is_array())
                for (Json &e : attrs["edges"])
                    if (e.is_object()) {
                        if (e.contains("from"))
                            remap(e["from"]);
                        if (e.contains("to"))
                            remap(e["to"]);
                    }
        }
    }
    InternalRichClipboard::Record record;
    record.plainText = plainText;
    record.sourceNoteId = m_host.noteId ? m_host.noteId() : QString();
    // The record keeps the ids in document order under "root" and the blocks by id under "blocks",
    // the form that handleInternalRichClipboardPaste walks. With no serializable block the draft
    // stays unset.
    if (!root.empty())
        record.draftDoc = std::make_shared<const Json>(Json{{"root", std::move(root)}, {"blocks", std::move(blocks)}});
    QStringList refs;
    for (const auto &n : copied) {
        QString ref;
        if (auto img = nodeAs<ImageNode>(n))
            ref = img->imageUrl().trimmed();
        else
            isAssetWithResource(n, &ref);
        // Each reference is listed once, in document order, so an image used twice is read once
        // and counts once towards the cap.
        if (!ref.isEmpty() && !refs.contains(ref))
            refs << ref;
    }
    // The reader travels with the record, so that bytes left out of it can still be fetched from
    // the source note at paste time.
    record.sourceReader = m_host.resourceReader ? m_host.resourceReader() : InternalRichClipboard::ResourceReader();
    qint64 cached = 0;
    for (const QString &ref : refs) {
        if (!record.sourceReader) {
            qWarning("[Copy] Failed to resolve resource %s: no resource reader", qPrintable(ref));
            continue;
        }
        try {
            const auto bytes = record.sourceReader(ref);
            if (!bytes || bytes->isEmpty())
                continue;
            // The cap applies to the sum, and a resource that does not fit does not end the loop.
            // If the cap were 10, the sizes 6, 7 and 3 would store the first, list the second as
            // uncached, and store the third for a total of 9.
            if (cached + bytes->size() > InternalRichClipboard::kMaxCachedBytes) {
                // Above the cap the bytes are read again from the source note at paste.
                record.uncachedReferences << ref;
                continue;
            }
            cached += bytes->size();
            record.resourceBytes.insert(ref, *bytes);
        } catch (const std::exception &e) {
            qWarning("[Copy] Failed to resolve resource %s: %s", qPrintable(ref), e.what());
        }
    }
    if (generation == m_copyGeneration)
        InternalRichClipboard::store(std::move(record));
}

// ---------------------------------------------------------------------------------------------
// Paste entry points

void EditorClipboard::handleCtrlVPaste() {
    // A second key press that arrives while a paste is still running is dropped, so two pastes
    // cannot interleave their edits.
    if (m_pasteInFlight)
        return;
    m_pasteInFlight = true;
    // Resets the flag on each way out, early returns and exceptions included. A flag left set
    // would block all later pastes by key.
    struct Clear {
        bool &flag;
        ~Clear() { flag = false; }
    } clear{m_pasteInFlight};
    // Taken before the first edit. Deletions made on the way skip their own snapshot, so undo
    // brings back the replaced selection together with the state before the paste.
    m_state.history().pushHistorySnapshot(QStringLiteral("paste"));
    // In a structural block the handler chain is not asked, since its handlers insert whole
    // blocks. The clipboard's plain text goes in instead.
    if (m_state.blockClassification().isCaretInStructuralBlock()) {
        auto data = m_clipboard.read();
        if (!m_state.mounted() || !data)
            return;
        if (const QString t = plainTextFromMimeData(*data); !t.isEmpty())
            insertPlainTextAtCaret(t);
        return;
    }
    // The handlers call into the host, so the editor may have been closed when they return.
    // mounted() is asked again before more is inserted.
    if (handleClipboardPasteAll() || !m_state.mounted())
        return;
    auto data = m_clipboard.read();
    if (!m_state.mounted() || !data)
        return;
    if (const QString t = plainTextFromMimeData(*data); !t.isEmpty())
        insertPlainTextAtCaret(t);
}

void EditorClipboard::pasteFromClipboardFromContextMenu() {
    m_state.history().pushHistorySnapshot(QStringLiteral("paste"));
    // Follows the same order as the paste by key: in a structural block the chain is passed over,
    // and elsewhere plain text is the fallback when no handler takes the data.
    if (!m_state.blockClassification().isCaretInStructuralBlock() && handleClipboardPasteAll())
        return;
    auto data = m_clipboard.read();
    if (!data)
        return;
    if (const QString t = plainTextFromMimeData(*data); !t.isEmpty())
        insertPlainTextAtCaret(t);
}

void EditorClipboard::pasteAsPlainText() {
    // The handler chain is left out, so text that looks like a table or Markdown is inserted
    // literally. The snapshot has its own name to keep it apart from a normal paste.
    m_state.history().pushHistorySnapshot(QStringLiteral("paste-plain"));
    auto data = m_clipboard.read();
    if (!data)
        return;
    if (const QString t = plainTextFromMimeData(*data); !t.isEmpty())
        insertPlainTextAtCaret(t);
}

bool EditorClipboard::handleClipboardPasteAll() {
    // Remembers which handler took the paste, so a name from the last paste must not survive one
    // that nobody takes. The clipboard is read once here, and all handlers judge the same data.
    m_lastHandler.clear();
    auto data = m_clipboard.read();
    if (!data)
        return false;
    auto took = [this](const QString &name) {
        m_lastHandler = name;
        qInfo("[PASTE-DIAG] intercepted by: %s", qPrintable(name));
        return true;
    };
    if (m_host.leadingPaste)
        if (const auto name = m_host.leadingPaste(*data))
            return took(*name);
    // The first handler to answer true ends the chain, so one that answers false must have left
    // the document unchanged. Tab-separated text stands before HTML, because a spreadsheet offers
    // both and the table handler uses the HTML for merged cells. The rich record stands before
    // Markdown: both start from the same plain text, but the record holds the copied blocks
    // themselves.
    const std::pair<const char *, bool (EditorClipboard::*)(const QMimeData &)> chain[] = {
        {"TsvTablePaste", &EditorClipboard::handleTsvTablePaste},
        {"HtmlPaste", &EditorClipboard::handleHtmlPaste},
        {"InternalRichClipboard", &EditorClipboard::handleInternalRichClipboardPaste},
        {"MarkdownTextPaste", &EditorClipboard::handleMarkdownTextPaste},
    };
    for (const auto &[name, handler] : chain)
        if ((this->*handler)(*data))
            return took(QString::fromLatin1(name));
    if (m_host.mixedTextResourcePaste && m_host.mixedTextResourcePaste(*data))
        return took(QStringLiteral("MixedTextResourcePaste"));
    qInfo("[PASTE-DIAG] NO handler matched — falling through to plain text");
    return false;
}

// ---------------------------------------------------------------------------------------------
// Plain text

bool EditorClipboard::parkCaretForPaste(const QString &thenInsert) {
    // Deals with carets where no text can go: a selected surface, an uneditable block, or the edge
    // of a block without text. True means that `thenInsert` went along with the request, so the
    // caller must not insert it a second time.
    const auto sel = selection();
    auto *doc = m_state.tryGetDocumentOrNull();
    if (!sel || !doc)
        return false;
    std::optional<QString> target = m_state.editGuards().wholeSurfaceSelectedNodeId();
    bool before = false;
    if (!target && sel->isCollapsed()) {
        const DocumentNodePtr n = doc->getNodeById(sel->extent().nodeId());
        if (n && BlockClassification::isUneditableSurfaceNode(n)) {
            target = n->id();
        } else if (n && !nodeAs<TextNode>(n) && sel->extent().nodePosition().isEdge()) {
            target = n->id();
            // An upstream edge is the side in front of the block, so the text goes before it. From
            // the downstream edge it goes after.
            before = sel->extent().nodePosition().asEdge().isUpstream();
            // A caption is the block right behind its image and names it in _captionFor. Parking
            // behind the caption keeps the two together, where a paragraph directly after the
            // image would separate them.
            if (!before && nodeAs<ImageNode>(n)) {
                const int idx = doc->getNodeIndexById(n->id());
                if (idx + 1 < doc->nodeCount()) {
                    const DocumentNodePtr next = doc->getNodeAt(idx + 1);
                    if (next->getMetadataValue(QStringLiteral("_captionFor")).toString() == n->id())
                        target = next->id();
                }
            }
        }
    }
    if (!target)
        return false;
    m_state.editor()->execute(std::make_shared<ParkCaretAfterSurfaceRequest>(*target, thenInsert, before));
    return true;
}

void EditorClipboard::insertTextAtSelection(const QString &t) {
    const auto sel = selection();
    if (!sel || t.isEmpty())
        return;
    auto *doc = m_state.tryGetDocumentOrNull();
    folivane::EditRequests requests;
    DocumentPosition at = sel->extent();
    if (!sel->isCollapsed()) {
        const auto o = order(*doc, *sel);
        if (!o)
            return;
        // Deletion and insertion run as one edit. The start of the range is a valid place for the
        // text afterwards, because the deletion removes only what lies behind it.
        requests.push_back(std::make_shared<folivane::DeleteSelectionRequest>(TextAffinity::downstream));
        at = o->start;
    }
    auto node = nodeAs<TextNode>(doc->getNodeById(at.nodeId()));
    // Nothing has been executed at this point. If the start is not a text block, the collected
    // deletion is dropped too, and the selection remains.
    if (!node)
        return;
    // A position without an offset appends to the text. The caret ends behind the inserted text:
    // offset 3 with 4 new characters gives 7.
    const int offset = hasOffset(at) ? std::clamp(offsetOf(at), 0, node->text().length()) : node->text().length();
    const DocumentPosition pos(at.nodeId(), TextNodePosition(offset));
    requests.push_back(std::make_shared<folivane::InsertTextRequest>(pos, t));
    requests.push_back(std::make_shared<ChangeSelectionRequest>(
        DocumentSelection::collapsed(DocumentPosition(at.nodeId(), TextNodePosition(offset + int(t.size())))),
        SelectionChangeType::placeCaret));
    m_state.editor()->execute(requests);
    m_state.input().noteEdit();
}

QStringList EditorClipboard::splitPastedLines(const QString &t) {
    // Limits how many nodes a paste can create. Up to the limit each line is its own entry; beyond
    // it, neighbouring lines share an entry with their line breaks kept, so no text is lost. Text
    // without a break gives one entry, so callers may use first() without a check.
    const qsizetype breaks = t.count(QLatin1Char('\n'));
    if (breaks <= kMaxPastedLineNodes)
        return t.split(QLatin1Char('\n'));
    // Runs of `per` lines are cut from the text as they stand, line breaks inside: a list of
    // every line of a long paste would cost more than the text itself.
    const qsizetype per = (breaks + kMaxPastedLineNodes - 1) / kMaxPastedLineNodes;
    QStringList out;
    out.reserve(kMaxPastedLineNodes + 1);
    const qsizetype firstBreak = t.indexOf(QLatin1Char('\n'));
    // The first line stays alone, because it goes into the block at the caret while the others
    // become new nodes.
    out << t.first(firstBreak);
    qsizetype groupStart = firstBreak + 1;
    qsizetype from = groupStart;
    qsizetype inGroup = 0;
    for (;;) {
        const qsizetype next = t.indexOf(QLatin1Char('\n'), from);
        const qsizetype lineEnd = next < 0 ? t.size() : next;
        // Closes a group when it is full or the text ends, so the last group may be shorter. If
        // the limit were 3, a text with 7 breaks would give per = (7 + 2) / 3 = 3: after the first
        // line come groups of 3, 3 and 1 lines.
        if (++inGroup == per || next < 0) {
            out << t.sliced(groupStart, lineEnd - groupStart);
            groupStart = lineEnd + 1;
            inGroup = 0;
        }
        if (next < 0)
            break;
        from = next + 1;
    }
    return out;
}

void EditorClipboard::insertPlainTextAtCaret(const QString &t) {
    // Checked before the caret or the selection is touched, so a refused paste leaves the document
    // as it was and says why.
    if (t.size() > kMaxPlainPasteChars) {
        qWarning("[Paste] Refused %lld characters of plain text", qlonglong(t.size()));
        toast(text("pasteTooLarge"), kIconCopy);
        return;
    }
    if (m_host.requestFocus)
        m_host.requestFocus();
    const QStringList lines = splitPastedLines(t);
    // Parking comes first and takes the first line with it. The selection is read afterwards,
    // since the request may have moved the caret.
    const bool parked = parkCaretForPaste(lines.first());
    const auto sel = selection();
    // A selection across blocks is removed here, without a snapshot, as the paste has one already.
    // A selection inside one block is left to insertTextAtSelection, which replaces it in the same
    // edit as the insertion.
    if (sel && !sel->isCollapsed() && sel->base().nodeId() != sel->extent().nodeId())
        deleteSelectionForContextMenuCut(*sel, true);
    if (lines.size() > 1) {
        insertMultiLine(lines, parked);
        return;
    }
    // A parked line is in the document already.
    if (!parked)
        insertTextAtSelection(t);
}

void EditorClipboard::insertMultiLine(const QStringList &lines, bool parked) {
    auto *doc = m_state.tryGetDocumentOrNull();
    auto sel = selection();
    if (!doc || !sel)
        return;
    // Fetched before the first line goes in. The type and indent of this node shape the new lines
    // further down.
    const DocumentNodePtr anchor = doc->getNodeById(sel->extent().nodeId());
    auto para = nodeAs<ParagraphNode>(anchor);
    // Code blocks and quotes hold line breaks in their own text, so all lines stay in the one
    // block instead of leaving it as paragraphs.
    if (para && (BlockClassification::isCodeBlockNode(anchor) || para->blockType() == QLatin1String("blockquote"))) {
        insertTextAtSelection(lines.join(QLatin1Char('\n')));
        return;
    }
    if (!parked && !lines.first().isEmpty())
        insertTextAtSelection(lines.first());
    // Inserting the first line has moved the caret, and the new nodes go after the block that
    // holds it now.
    sel = selection();
    if (!sel)
        return;
    // All further lines in one edit: one undo step, and no per-line pipeline round.
    QStringList rest = lines.mid(1);
    if (rest.size() > kMaxPastedLineNodes) {
        const int per = int((rest.size() + kMaxPastedLineNodes - 1) / kMaxPastedLineNodes);
        QStringList grouped;
        grouped.reserve(kMaxPastedLineNodes);
        for (qsizetype i = 0; i < rest.size(); i += per)
            grouped << QStringList(rest.mid(i, per)).join(QLatin1Char('\n'));
        rest = std::move(grouped);
    }
    NodeList created;
    created.reserve(size_t(rest.size()));
    const QString anchorId = sel->extent().nodeId();
    auto item = nodeAs<ListItemNode>(anchor);
    auto task = nodeAs<TaskNode>(anchor);
    // The new lines continue the kind of block the caret is in: list items keep its type and
    // indent, tasks its indent. In another kind of block, a heading for example, they become plain
    // paragraphs.
    for (const QString &text : std::as_const(rest)) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const AttributedText line(text);
        DocumentNodePtr node;
        if (item)
            node = std::make_shared<ListItemNode>(id, item->type(), line, QVariantMap{{QStringLiteral("blockType"), QStringLiteral("listItem")}},
                                                  item->indent());
        else if (task)
            node = std::make_shared<TaskNode>(id, line, false, QVariantMap{{QStringLiteral("blockType"), QStringLiteral("task")}},
                                              task->indent());
        else
            node = std::make_shared<ParagraphNode>(id, line, QVariantMap{{QStringLiteral("blockType"), QStringLiteral("paragraph")}});
        created.push_back(std::move(node));
    }
    // Read before `created` is moved into the request. The caller passes at least two lines, so
    // there is a last node, and the caret goes behind its text.
    const QString lastId = created.back()->id();
    m_state.editor()->execute(folivane::EditRequests{
        insertNodesAfter(anchorId, std::move(created)),
        std::make_shared<ChangeSelectionRequest>(DocumentSelection::collapsed(DocumentPosition(lastId, TextNodePosition(int(rest.last().size())))),
                                                 SelectionChangeType::placeCaret)});
    m_state.input().noteEdit();
}

// ---------------------------------------------------------------------------------------------
// Tables, HTML and Markdown

bool EditorClipboard::handleTsvTablePaste(const QMimeData &data) {
    QString t = plainTextFromMimeData(data);
    // Without a tab there is no table to find, and an oversized text is left alone before any work
    // is spent on splitting it.
    if (t.isEmpty() || !t.contains(QLatin1Char('\t')) || t.size() > kMaxPlainPasteChars)
        return false;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = t.split(QLatin1Char('\n'));
    // Spreadsheets end their text with a line break. Left in, it would add an empty row and lower
    // the share of lines with tabs.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    if (lines.size() < 2)
        return false;
    int withTab = 0;
    for (const QString &l : lines)
        withTab += l.contains(QLatin1Char('\t')) ? 1 : 0;
    // At least 80 percent of the lines need a tab. Of 5 lines, 4 with a tab pass because 4 is not
    // less than 4.0, and 3 fail. Indented code and prose with a stray tab mostly end here.
    if (withTab < 0.8 * lines.size())
        return false;
    std::vector<QStringList> cells;
    cells.reserve(size_t(lines.size()));
    int columns = 0;
    double sum = 0;
    for (const QString &l : lines) {
        cells.push_back(l.split(QLatin1Char('\t')));
        columns = std::max(columns, int(cells.back().size()));
        sum += double(cells.back().size());
    }
    if (columns <= 1)
        return false;
    // The row widths must be close to each other. Widths 3, 3, 3 and 2 have the mean 2.75 and the
    // variance 0.19, which passes; 2, 2 and 6 have the variance 3.56 and are turned down.
    const double mean = sum / double(lines.size());
    double variance = 0;
    for (const auto &c : cells)
        variance += (double(c.size()) - mean) * (double(c.size()) - mean);
    if (variance / double(lines.size()) > 1.0)
        return false;
    std::vector<TableNode::Row> rows;
    rows.reserve(cells.size());
    for (const auto &c : cells) {
        TableNode::Row row;
        // Short rows are filled up with empty cells, so each row has `columns` cells. The check of
        // merged regions below relies on that rectangle.
        for (int k = 0; k < columns; ++k)
            row.emplace_back(k < c.size() ? c[k].trimmed() : QString());
        rows.push_back(std::move(row));
    }
    QVariantMap meta;
    const QString htmlText = htmlFromMimeData(data);
    if (!htmlText.isEmpty()) {
        // Plain text cannot say which cells are merged, so the regions come from the first table
        // in the HTML flavour. One that reaches beyond the grid built from the text is left out;
        // the two flavours need not agree, and trailing blank lines were removed here.
        const auto merged = HtmlPasteHandler::extractMergedCellsFromHtml(htmlText);
        QVariantList kept;
        if (!merged.empty())
            for (const MergedRegion &r : merged.front())
                if (r.startRow < int(rows.size()) && r.endRow < int(rows.size()) && r.startCol < columns && r.endCol < columns)
                    kept << r.toMap();
        if (!kept.isEmpty()) {
            meta.insert(QStringLiteral("mergedCells"), kept);
            qInfo("[TSV Paste] %d merged regions", int(kept.size()));
        }
    }
    insertParsedNodesAtCaret({std::make_shared<TableNode>(m_state.ids().uniqueNid(), std::move(rows), meta)});
    return true;
}

bool EditorClipboard::handleHtmlPaste(const QMimeData &data) {
    const QString htmlText = htmlFromMimeData(data);
    if (htmlText.isEmpty())
        return false;
    // HTML without one of these tags has little more than its plain text to offer and is left to
    // the next handlers. The short names are listed with a closing bracket or a blank, so that
    // "<b" does not match "<body" or "<br", nor "<a" match "<article".
    static const char *const rich[] = {"<img", "<table", "<ul", "<ol", "<li", "<h1", "<h2", "<h3", "<h4", "<h5", "<h6",
                                       "<blockquote", "<pre", "<code", "<b>", "<b ", "<strong", "<em", "<i>", "<i ",
                                       "<a ", "<span ", "<sup", "<sub"};
    bool found = false;
    for (const char *tag : rich)
        if (htmlText.contains(QLatin1String(tag))) {
            found = true;
            break;
        }
    if (!found) {
        qInfo("[WYS] HTML paste skipped: no rich tags (%lld chars)", qlonglong(htmlText.size()));
        return false;
    }
    qInfo("[WYS] HTML paste detected (%lld chars)", qlonglong(htmlText.size()));
    // Gives the HTML handler its two ways back into the editor: images are saved through the same
    // importer as cached resources, and draft blocks go through the note's own block reader.
    PasteContext context;
    context.saveImageBytes = [this](const QByteArray &bytes, const QString &name) { return importCachedResourceBytes(bytes, name); };
    context.parseDraftBlocks = [this](const Json &doc) -> std::optional<NodeList> {
        return m_state.blockReader().tryBuildParagraphNodesFromBlocksV1SubFromMap(Json{{"payload_kind", "blocks_v1_sub"}, {"doc", doc}}, false);
    };
    const PasteResult result = HtmlPasteHandler().handle(htmlText, context);
    // A failure or an empty result inserts nothing and answers false, so the plain text of the
    // same clipboard still gets its turn.
    if (result.kind == PasteResult::Kind::success && !result.nodes.empty()) {
        qInfo("[WYS] HTML paste inserts %d nodes", int(result.nodes.size()));
        insertParsedNodesAtCaret(result.nodes);
        return true;
    }
    qInfo("[WYS] %s", qPrintable(result.toString()));
    return false;
}

bool EditorClipboard::handleMarkdownTextPaste(const QMimeData &data) {
    QString t = plainTextFromMimeData(data);
    if (t.isEmpty() || t.size() > kMaxPlainPasteChars)
        return false;
    // A text that is one display formula is rewritten between lines of $$ so that the Markdown
    // reader sees a math block. It skips the Markdown test, which other text has to pass.
    if (const auto latex = soleDisplayMathLatex(t))
        t = QStringLiteral("$$\n") + *latex + QStringLiteral("\n$$");
    else if (!looksLikeMarkdownForPaste(t))
        return false;
    const NodeList nodes = m_state.markdownReader().markdownToParagraphNodes(t);
    if (nodes.empty())
        return false;
    // Too many blocks are refused here and not cut short. The plain-text paste then takes the text
    // and groups its lines to keep the number of nodes down.
    if (int(nodes.size()) > kMaxParsedPasteNodes) {
        qWarning("[WYS] Markdown paste of %d blocks left to the plain-text paste", int(nodes.size()));
        return false;
    }
    insertParsedNodesAtCaret(nodes);
    return true;
}

void EditorClipboard::placeCaretAtEnd(const QString &nodeId) {
    auto *doc = m_state.tryGetDocumentOrNull();
    if (!doc)
        return;
    // The node is looked up at the time of the call. The deferred call from
    // insertParsedNodesAtCaret can come after an edit that removed it, and then the caret stays
    // where it is.
    if (const DocumentNodePtr n = doc->getNodeById(nodeId))
        m_state.editor()->execute(
            std::make_shared<ChangeSelectionRequest>(DocumentSelection::collapsed(endOf(n)), SelectionChangeType::placeCaret));
}

void EditorClipboard::insertParsedNodesAtCaret(const NodeList &nodes) {
    // The common end of the handlers that build nodes. It clears the selection first, then chooses
    // by the block at the caret: an empty one is replaced by the first node, a single plain text
    // is merged into existing text, and all else goes in after the block. Callers take the undo
    // snapshot.
    if (nodes.empty() || !m_state.editor())
        return;
    parkCaretForPaste();
    auto sel = selection();
    auto *doc = m_state.tryGetDocumentOrNull();
    if (!sel || !doc)
        return;
    // Remembers that the selection covered the whole text of its block. Such a block looks empty
    // afterwards, but it was chosen by the user and should keep its own kind, so a pasted line
    // goes into it instead of replacing it.
    bool wholeTextReplaced = false;
    if (!sel->isCollapsed()) {
        if (sel->base().nodeId() == sel->extent().nodeId()) {
            const DocumentNodePtr n = doc->getNodeById(sel->base().nodeId());
            auto p = nodeAs<ParagraphNode>(n);
            // Inside one list item or task the selection is replaced as in a paragraph.
            auto tn = nodeAs<TextNode>(n);
            if (tn && hasOffset(sel->base()) && hasOffset(sel->extent())) {
                const int len = tn->text().length();
                const int a = std::clamp(std::min(offsetOf(sel->base()), offsetOf(sel->extent())), 0, len);
                const int b = std::clamp(std::max(offsetOf(sel->base()), offsetOf(sel->extent())), 0, len);
                // The block is rebuilt without the selected part under its old id, so the caret
                // set in the same edit finds it, and so does the lookup of the anchor below. A
                // paragraph keeps its metadata and indent, other text blocks their metadata.
                const AttributedText rest = tn->text().removeRegion(a, b);
                wholeTextReplaced = len > 0 && stripZwsp(rest.text()).isEmpty();
                DocumentNodePtr replacement = p ? std::make_shared<ParagraphNode>(p->id(), rest, p->metadata(), p->indent())
                                                : DocumentNodePtr(tn->copyTextNodeWith(rest, tn->metadata()));
                m_state.editor()->execute(folivane::EditRequests{
                    std::make_shared<folivane::ReplaceNodeRequest>(n->id(), replacement),
                    std::make_shared<ChangeSelectionRequest>(DocumentSelection::collapsed(DocumentPosition(n->id(), TextNodePosition(a))),
                                                             SelectionChangeType::placeCaret)});
            }
        } else {
            // The entry points have pushed a snapshot, so this deletion must not add another one
            // to undo.
            deleteSelectionForContextMenuCut(*sel, true);
        }
    }
    // Both ways of removing the selection moved the caret, so the earlier value is out of date.
    sel = selection();
    if (!sel)
        return;
    const DocumentNodePtr anchor = doc->getNodeById(sel->extent().nodeId());
    if (!anchor)
        return;
    QString lastId = nodes.front()->id();
    auto anchorText = nodeAs<TextNode>(anchor);
    const bool caretEmpty = anchorText && (anchorText->text().text().isEmpty() || anchorText->text().text() == QString(kZwsp));
    auto firstText = nodeAs<TextNode>(nodes.front());
    // One ordinary text pasted over a whole heading takes on the heading's style. A node with a
    // qxBlockType or of a special kind is not merged, since it would lose what it is.
    const bool mergeIntoReplaced = wholeTextReplaced && nodes.size() == 1 && firstText &&
                                   !nodes.front()->metadata().contains(QStringLiteral("qxBlockType")) && !isSpecialPasted(nodes.front());
    if (!caretEmpty || mergeIntoReplaced) {
        // Several nodes, or one that cannot be merged, follow the anchor as whole blocks. The
        // anchor is not split, even with the caret in the middle of its text.
        if (nodes.size() > 1 || !firstText || !anchorText || isSpecialPasted(nodes.front())) {
            m_state.editor()->execute(insertNodesAfter(anchor->id(), nodes));
            lastId = nodes.back()->id();
        } else {
            const AttributedText &pasted = firstText->text();
            if (pasted.isEmpty())
                return;
            const int len = anchorText->text().length();
            // c is the place of the insertion, which is the end of the text when the caret has no
            // offset, and d is the number of characters that come in.
            const int c = hasOffset(sel->extent()) ? std::clamp(offsetOf(sel->extent()), 0, len) : len;
            const int d = pasted.length();
            if (auto p = nodeAs<ParagraphNode>(anchor)) {
                const QString merged = anchorText->text().text().left(c) + pasted.text() + anchorText->text().text().mid(c);
                AttributedText next(merged);
                std::vector<folivane::AttributionSpan> spans;
                // Shifts the formatting of the old text. With c = 3 and d = 2, a span 0 to 2
                // stays, 1 to 5 becomes 1 to 7, and 4 to 6 becomes 6 to 8. A span ending exactly
                // at 3 grows to 5, so text pasted right behind bold words turns bold too.
                for (auto sp : anchorText->text().spans()) {
                    if (sp.end >= c) {
                        // A span covering the caret stretches over the pasted text.
                        sp.end += d;
                        if (sp.start >= c)
                            sp.start += d;
                    }
                    sp.start = std::clamp(sp.start, 0, int(merged.size()));
                    sp.end = std::clamp(sp.end, 0, int(merged.size()));
                    if (sp.end > sp.start)
                        spans.push_back(sp);
                }
                // The spans of the pasted text count from its own start and move by c to sit over
                // the same characters in the merged text. Empty ones and those outside the text
                // are dropped.
                for (auto sp : pasted.spans()) {
                    sp.start += c;
                    sp.end += c;
                    if (sp.start >= 0 && sp.end <= int(merged.size()) && sp.end > sp.start)
                        spans.push_back(sp);
                }
                next.addNonConflictingAttributions(std::move(spans));
                m_state.editor()->execute(folivane::EditRequests{
                    std::make_shared<folivane::ReplaceNodeRequest>(
                        anchor->id(), std::make_shared<ParagraphNode>(anchor->id(), next, p->metadata(), p->indent())),
                    std::make_shared<ChangeSelectionRequest>(
                        DocumentSelection::collapsed(DocumentPosition(anchor->id(), TextNodePosition(c + d))),
                        SelectionChangeType::placeCaret)});
            } else {
                // List items and tasks take the pasted characters through a text insertion, which
                // carries no spans. The block keeps its type, but the formatting of the pasted
                // text does not come along.
                m_state.editor()->execute(folivane::EditRequests{
                    std::make_shared<folivane::InsertTextRequest>(DocumentPosition(anchor->id(), TextNodePosition(c)), pasted.text()),
                    std::make_shared<ChangeSelectionRequest>(
                        DocumentSelection::collapsed(DocumentPosition(anchor->id(), TextNodePosition(c + d))),
                        SelectionChangeType::placeCaret)});
            }
            m_state.input().noteEdit();
            m_state.rebuild();
            return;
        }
    } else {
        // The empty block gives way to the first node. The requests run in order, so by the time
        // the remaining nodes are inserted the first one is in the document and serves as their
        // anchor.
        folivane::EditRequests requests{
            std::make_shared<folivane::ReplaceNodeRequest>(anchor->id(), nodes.front()),
            std::make_shared<ChangeSelectionRequest>(DocumentSelection::collapsed(endOf(nodes.front())), SelectionChangeType::placeCaret)};
        if (nodes.size() > 1)
            requests.push_back(insertNodesAfter(nodes.front()->id(), NodeList(nodes.begin() + 1, nodes.end())));
        m_state.editor()->execute(requests);
        lastId = nodes.back()->id();
    }
    // After a table or an image at the end there would be no place to type, so an empty paragraph
    // follows and becomes the target of the caret.
    if (const DocumentNodePtr last = doc->getNodeById(lastId); last && !nodeAs<TextNode>(last)) {
        const QString id = m_state.ids().nid();
        m_state.editor()->execute(std::make_shared<folivane::InsertNodeAfterNodeRequest>(
            lastId, std::make_shared<ParagraphNode>(id, AttributedText())));
        lastId = id;
    }
    m_state.input().noteEdit();
    m_state.rebuild();
    // The caret goes to the end of what was pasted once the frame is laid out.
    placeCaretAtEnd(lastId);
    // The caret was set just before as well; this repeats it after the layout. The editor may be
    // gone by then, hence the question to mounted().
    m_state.afterFrame([this, lastId] {
        if (m_state.mounted())
            placeCaretAtEnd(lastId);
    });
}

// ---------------------------------------------------------------------------------------------
// The rich record

bool EditorClipboard::clipboardSourceIsCurrentNote() const {
    // Also false when there is no record or the host names no note. The paste then treats the
    // content as foreign and checks its resources.
    const auto source = InternalRichClipboard::sourceNoteId();
    return source && m_host.noteId && *source == m_host.noteId();
}

bool EditorClipboard::resourceReadableInCurrentNote(const QString &reference) const {
    QString ref = reference.trimmed();
    if (ref.isEmpty() || !m_host.resourceReader)
        return false;
    if (!ref.startsWith(QLatin1String("att://")) && !ref.startsWith(QLatin1String("attachment://")))
        ref = QStringLiteral("att://") + encodeUriComponent(ref);
    // A reader that is missing, fails or returns no bytes counts as unreadable, so the block in
    // question is judged unavailable and the paste goes on.
    try {
        const auto reader = m_host.resourceReader();
        const auto bytes = reader ? reader(ref) : std::nullopt;
        return bytes && !bytes->isEmpty();
    } catch (const std::exception &e) {
        qWarning("[Paste] Resource check failed for %s: %s", qPrintable(ref), e.what());
        return false;
    }
}

std::optional<QString> EditorClipboard::importCachedResourceBytes(const QByteArray &bytes, const QString &fileName) const {
    if (!m_host.importResourceBytes) {
        qWarning("[Paste] Failed to import cached resource: no importer");
        return std::nullopt;
    }
    // The name is only a label for the attachment: no path part survives.
    QString name = fileName.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1).trimmed();
    // Names such as "a/b\c.png" have been cut to "c.png". What can remain is empty or a dot name,
    // as with "dir/..", and gets a neutral label.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("attachment");
    try {
        const auto answer = m_host.importResourceBytes(bytes, name);
        // A blank answer counts as a failed import. Otherwise an empty reference would be written
        // into the pasted blocks.
        if (!answer || answer->trimmed().isEmpty())
            return std::nullopt;
        return answer->trimmed();
    } catch (const std::exception &e) {
        qWarning("[Paste] Failed to import cached resource: %s", e.what());
        return std::nullopt;
    }
}

bool EditorClipboard::handleInternalRichClipboardPaste(const QMimeData &data) {
    const QString t = plainTextFromMimeData(data);
    if (t.isEmpty())
        return false;
    // The record is asked for with the text now in the clipboard. When it has no blocks to give,
    // the Markdown handler gets its turn on the same text.
    auto doc = InternalRichClipboard::getDraftDoc(t);
    if (!doc)
        return false;
    // Inside the same note the references still point to the right resources. Importing them would
    // store the same bytes again, so the whole step is passed over.
    const bool sameNote = clipboardSourceIsCurrentNote();
    QSet<QString> imported;
    if (!sameNote) {
        QHash<QString, QString> replacement;
        const auto bytes = InternalRichClipboard::getResourceBytes(t);
        if (bytes)
            for (auto it = bytes->cbegin(); it != bytes->cend(); ++it) {
                const QString &ref = it.key();
                QString fileName = QStringLiteral("attachment");
                const QString rest = ref.startsWith(QLatin1String("att://"))          ? ref.mid(6)
                                     : ref.startsWith(QLatin1String("attachment://")) ? ref.mid(13)
                                                                                      : QString();
                if (!rest.isEmpty())
                    fileName = QUrl::fromPercentEncoding(rest.toUtf8());
                const auto fresh = importCachedResourceBytes(it.value(), fileName);
                // The old reference stays in the blocks, and the pruning below decides whether
                // this note can read it.
                if (!fresh)
                    continue;
                // Blocks name a resource by its full reference or by the bare name, so both lead
                // to the new one. `imported` likewise takes the new reference and its decoded
                // name, so the pruning recognises either form.
                replacement.insert(ref, *fresh);
                replacement.insert(fileName, *fresh);
                imported.insert(*fresh);
                if (fresh->startsWith(QLatin1String("att://")))
                    imported.insert(QUrl::fromPercentEncoding(fresh->mid(6).toUtf8()));
            }
        if (!replacement.isEmpty())
            BlockTransfer::rewriteResourceUrlsInDraftDoc(*doc, replacement);
        // The rewriting above has to come first, so that the pruning looks at the new references.
        // The lines after the call read `shared` and `dropped` straight away, so the check must
        // give its answer before it returns, as this one does.
        auto shared = std::make_shared<Json>(std::move(*doc));
        int dropped = 0;
        pruneUnavailableResourceBlocks(
            shared, [this](const QString &ref, std::function<void(bool)> answer) { answer(resourceReadableInCurrentNote(ref)); },
            imported, [&dropped](int n) { dropped = n; });
        doc = std::move(*shared);
        if (dropped > 0 && m_state.mounted())
            toast(text("imagesSkipped"), kIconBrokenImage);
    }
    // The blocks get new ids once more at each paste. The record can be pasted several times, and
    // two copies with the same ids would clash in the document. Blocks that "root" does not list
    // are left behind, as are listed ids without a block.
    Json newRoot = Json::array();
    Json newBlocks = Json::object();
    QHash<QString, QString> fresh;
    if ((*doc)["root"].is_array() && (*doc)["blocks"].is_object())
        for (const Json &idValue : (*doc)["root"]) {
            if (!idValue.is_string() || !(*doc)["blocks"].contains(idValue.get<std::string>()))
                continue;
            const QString old = QString::fromStdString(idValue.get<std::string>());
            const QString id = m_state.ids().uniqueNid();
            fresh.insert(old, id);
            Json block = (*doc)["blocks"][idValue.get<std::string>()];
            block["id"] = id.toStdString();
            newBlocks[id.toStdString()] = std::move(block);
            newRoot.push_back(id.toStdString());
        }
    // Answers whether the target was pasted along. The value changes only in that case, so a
    // caller can either drop the entry or leave it alone.
    auto remap = [&](Json &v) -> bool {
        if (!v.is_string())
            return false;
        auto it = fresh.constFind(QString::fromStdString(v.get<std::string>()));
        if (it == fresh.cend())
            return false;
        v = it->toStdString();
        return true;
    };
    // Runs after all ids are known, since a block can refer to a later one.
    for (auto &[key, block] : newBlocks.items()) {
        if (!block.contains("attrs") || !block["attrs"].is_object())
            continue;
        Json &attrs = block["attrs"];
        if (block.value("type", std::string()) == "spatial_section") {
            // Members and edges whose ends were not pasted go.
            if (attrs.contains("children") && attrs["children"].is_array()) {
                // Built from copies and then put in place of the old list, which keeps the loop
                // free of removals. Members keep their order.
                Json kept = Json::array();
                for (Json c : attrs["children"])
                    if (remap(c))
                        kept.push_back(c);
                attrs["children"] = kept;
            }
            if (attrs.contains("edges") && attrs["edges"].is_array()) {
                Json kept = Json::array();
                // An edge needs both of its ends. If a and b were pasted and x was not, the edge
                // from a to b stays with new ids, and the one from b to x goes.
                for (Json e : attrs["edges"])
                    if (e.is_object() && e.contains("from") && e.contains("to") && remap(e["from"]) && remap(e["to"]))
                        kept.push_back(e);
                attrs["edges"] = kept;
            }
        }
        // Unlike members and edges, this reference is kept when its target was not pasted, and
        // then still holds the earlier id.
        if (attrs.contains("for_node_id"))
            remap(attrs["for_node_id"]);
    }
    const auto nodes = m_state.blockReader().tryBuildParagraphNodesFromBlocksV1SubFromMap(
        Json{{"payload_kind", "blocks_v1_sub"}, {"doc", Json{{"root", newRoot}, {"blocks", newBlocks}}}}, false);
    // Nothing has been inserted yet, so the next handler can still use the plain text.
    if (!nodes || nodes->empty())
        return false;
    qInfo("[WYS] Rich clipboard paste inserts %d nodes", int(nodes->size()));
    insertParsedNodesAtCaret(*nodes);
    return true;
}

} // namespace zd
