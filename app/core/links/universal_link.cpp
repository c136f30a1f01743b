/*
 * Inserts or changes a link from one dialog, whether the caret is in body text or a table cell.
 * insertUniversalLink picks the place, prefills the dialog from the selected text and hands the
 * answer to the cell's own inserter or to applyBodyAnswer. The answer is a map keyed by
 * UniversalLinkKeys, which the free functions build and read. The document can change while the
 * dialog is open, so only ids and offsets are kept across it and looked up again afterwards. The
 * done callback runs on cancel and on failure too, but not once the flow has been destroyed.
 */
#include "core/links/universal_link.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/links/web_links.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/editor.h"
#include "folivane/editor/requests.h"
#include "folivane/model/mutable_document.h"

#include <QRegularExpression>
#include <QUrl>

namespace zd {

using namespace folivane;

// Case-sensitive tests on the start of the target, apart from "://", which may stand anywhere;
// "http" covers https as well. Whatever matches none of them is taken as a note title.
bool isUniversalWebTarget(const QString &t) {
    return t.startsWith(QLatin1String("http")) || t.startsWith(QLatin1String("www.")) ||
           t.contains(QLatin1String("://")) || t.startsWith(QLatin1String("mailto:")) ||
           t.startsWith(QLatin1String("file:"));
}

std::optional<QVariantMap> universalLinkAnswer(const QString &target, const QString &displayText, bool asBlock,
                                               const QString &refMode, const QString &refPreview,
                                               const QString &blockId) {
    const QString t = target.trimmed();
    if (t.isEmpty()) {
        return std::nullopt;
    }
    const QString text = displayText.trimmed();
    const bool web = isUniversalWebTarget(t);
    QVariantMap answer;
    answer.insert(QLatin1String(UniversalLinkKeys::type), web ? QStringLiteral("md") : QStringLiteral("wiki"));
    answer.insert(QLatin1String(UniversalLinkKeys::target), t);
    answer.insert(QLatin1String(UniversalLinkKeys::text), text.isEmpty() ? t : text);
    // Only a note can be embedded as a block, so the wish is dropped for a web target.
    answer.insert(QLatin1String(UniversalLinkKeys::asBlock), asBlock && !web);
    answer.insert(QLatin1String(UniversalLinkKeys::refMode), refMode);
    answer.insert(QLatin1String(UniversalLinkKeys::refPreview), refPreview);
    answer.insert(QLatin1String(UniversalLinkKeys::blockId), blockId.trimmed());
    return answer;
}

UniversalLinkPrefill universalLinkPrefill(const QString &t) {
    static const QRegularExpression wiki(QStringLiteral("^\\[\\[([^\\]]+)\\]\\]$"));
    static const QRegularExpression markdown(QStringLiteral("^\\[([^\\]]+)\\]\\(([^)]+)\\)$"));
    if (const auto m = wiki.match(t); m.hasMatch()) {
        const QString inner = m.captured(1);
        const qsizetype bar = inner.indexOf(u'|');
        if (bar >= 0) {
            return {inner.mid(bar + 1), inner.left(bar)};
        }
        return {inner, inner};
    }
    if (const auto m = markdown.match(t); m.hasMatch()) {
        return {m.captured(1), m.captured(2)};
    }
    // Plain text is offered as the display text only; the target is filled too when the text
    // itself looks like an address.
    const bool address = t.startsWith(QLatin1String("http")) || t.startsWith(QLatin1String("file:"));
    return {t, address ? t : QString()};
}

QString universalLinkFileUri(const QString &localPath) {
    return QString::fromUtf8(QUrl::fromLocalFile(localPath).toEncoded(QUrl::FullyEncoded));
}

QString universalLinkNoteTitle(const QString &target) {
    QString title = target.trimmed();
    const qsizetype hash = title.indexOf(u'#');
    // A hash at the very start is not cut off, as that would leave an empty title. "Plan#Goals"
    // becomes "Plan".
    if (hash > 0) {
        title = title.left(hash);
    }
    return title.trimmed();
}

// Headings are addressed by their text and other blocks by id: "Plan#Goals" against "Plan#^a1".
// The second value is the text to show for the link.
UniversalLinkBlockChoice universalLinkBlockChoice(const QString &noteTitle, const NoteBlockInfo &block) {
    if (block.kind.startsWith(QLatin1String("heading"))) {
        const QString heading = block.headingText && !block.headingText->isEmpty() ? *block.headingText : block.preview;
        return {noteTitle + u'#' + heading, heading};
    }
    return {noteTitle + QStringLiteral("#^") + block.id, block.preview};
}

// Reads the answer back into the fields of a reference block and fills in defaults for mode and
// preview, so a caller may leave those keys out.
UniversalLinkRefBlock universalLinkRefBlock(const QVariantMap &answer) {
    const QString target = answer.value(QLatin1String(UniversalLinkKeys::target)).toString().trimmed();
    UniversalLinkRefBlock block;
    block.title = universalLinkNoteTitle(target);
    block.blockId = answer.value(QLatin1String(UniversalLinkKeys::blockId)).toString().trimmed();
    // A target written with its block ("Note#^id") names the block when none was chosen.
    const qsizetype hash = target.indexOf(u'#');
    // In "Note#^id" the hash is at 4, the caret sign at 5 and the id starts at 6, hence the two
    // different offsets. "Note#Part" names a heading and gives no block id.
    if (block.blockId.isEmpty() && hash > 0 && target.mid(hash + 1).startsWith(QLatin1Char('^')))
        block.blockId = target.mid(hash + 2).trimmed();
    block.label = answer.value(QLatin1String(UniversalLinkKeys::text)).toString().trimmed();
    block.mode = answer.value(QLatin1String(UniversalLinkKeys::refMode)).toString();
    if (block.mode.isEmpty())
        block.mode = QStringLiteral("reference");
    block.preview = answer.value(QLatin1String(UniversalLinkKeys::refPreview)).toString();
    if (block.preview.isEmpty())
        block.preview = QStringLiteral("snippet");
    return block;
}

// The extent decides which node gets the link. Returns none when it is not in a text node, so that
// the caller can look for another place.
std::optional<LinkCtx> linkCtxFromSelection(const MutableDocument &document,
                                            const std::optional<DocumentSelection> &selection) {
    if (!selection) {
        return std::nullopt;
    }
    const DocumentPosition &extent = selection->extent();
    const DocumentPosition &base = selection->base();
    const DocumentNodePtr node = document.getNodeById(extent.nodeId());
    if (!nodeAs<TextNode>(node) || !extent.nodePosition().isText()) {
        return std::nullopt;
    }
    const int e = extent.nodePosition().asText().offset();
    if (base.nodeId() != extent.nodeId()) {
        // One link cannot span nodes, so a selection across several shrinks to a caret at its
        // extent, and the selected text is neither offered nor replaced.
        return LinkCtx{node, e, e, true};
    }
    if (!base.nodePosition().isText()) {
        return std::nullopt;
    }
    const int b = base.nodePosition().asText().offset();
    return LinkCtx{node, std::min(b, e), std::max(b, e), b == e};
}

// ---------------------------------------------------------------------------------------

UniversalLinkFlow::UniversalLinkFlow(RichDocEditorState &state, WikiLinkCompletion &wiki)
    : m_state(state), m_wiki(wiki) {}

UniversalLinkFlow::~UniversalLinkFlow() = default;

void UniversalLinkFlow::insertUniversalLink(const std::optional<DocumentSelection> &lastSelection,
                                            std::function<void()> done) {
    if (hideSelectionToolbar) {
        hideSelectionToolbar();
    }
    const auto finish = [done] {
        if (done) {
            done();
        }
    };
    if (!showDialog) {
        DiagnosticLog::instance().record(QStringLiteral("[UniversalLink] no link dialog is available in this view"));
        finish();
        return;
    }
    // Opening the link command can cost the editor its selection; the one the caller remembered
    // then stands in.
    std::optional<DocumentSelection> selection = m_state.caretGuards().getCurrentSelection();
    if (!selection) {
        selection = lastSelection;
    }
    // Cells come first because bodyContext may append a paragraph to the document, which must not
    // happen for a link meant for a table.
    if (tryCellLink(selection, done)) {
        return;
    }
    std::optional<LinkCtx> ctx = bodyContext(lastSelection);
    if (!ctx) {
        finish();
        return;
    }
    QString display;
    QString target;
    // The offsets may come from a remembered selection and be out of date, so they are checked
    // against the current text. If they do not fit, the dialog opens empty.
    if (auto text = nodeAs<TextNode>(ctx->node);
        text && !ctx->collapsed && ctx->start >= 0 && ctx->end <= text->text().length()) {
        const UniversalLinkPrefill prefill = universalLinkPrefill(text->text().text().mid(ctx->start, ctx->end - ctx->start));
        display = prefill.displayText;
        target = prefill.target;
    }
    const QString nodeId = ctx->node->id();
    const int start = ctx->start;
    const int end = ctx->end;
    std::weak_ptr<int> alive = m_alive;
    // The node id and offsets are captured instead of the node, which may have been replaced by
    // the time the answer comes.
    showDialog(display, target, [this, alive, nodeId, start, end, finish](std::optional<QVariantMap> answer) {
        if (alive.expired()) {
            return; // the editor view is gone
        }
        if (answer) {
            applyBodyAnswer(nodeId, start, end, *answer);
        }
        finish();
    });
}

// Returning true means the dialog is open and this function now owes the call to done; false means
// nothing was started and the caller carries on. It calls showDialog unchecked, so the caller must
// have tested it.
bool UniversalLinkFlow::tryCellLink(const std::optional<DocumentSelection> &selection, const std::function<void()> &done) {
    if (!activeTableCell || !cellLinkTarget) {
        return false;
    }
    const std::optional<ActiveTableCell> cell = activeTableCell();
    if (!cell || !selection || selection->extent().nodeId() != cell->tableId) {
        return false;
    }
    const std::optional<UniversalLinkCellTarget> inserter = cellLinkTarget(cell->tableId);
    if (!inserter) {
        return false;
    }
    const QString tableId = cell->tableId;
    const QString selected = inserter->selectedText ? inserter->selectedText() : QString();
    if (inserter->setLinkDialogOpen) {
        inserter->setLinkDialogOpen(true);
    }
    std::weak_ptr<int> alive = m_alive;
    showDialog(selected, QString(), [this, alive, tableId, done](std::optional<QVariantMap> answer) {
        if (alive.expired()) {
            return; // dropped: the editor view is gone
        }
        // The table may have registered anew, or gone, while the dialog was open.
        const std::optional<UniversalLinkCellTarget> current = cellLinkTarget(tableId);
        // Reset on cancel as well as on an answer, through the table's current registration and
        // not the one taken before the dialog.
        if (current && current->setLinkDialogOpen) {
            current->setLinkDialogOpen(false);
        }
        if (answer && current && current->applyLink) {
            current->applyLink(answer->value(QLatin1String(UniversalLinkKeys::text)).toString(),
                               answer->value(QLatin1String(UniversalLinkKeys::target)).toString(),
                               answer->value(QLatin1String(UniversalLinkKeys::type)).toString() == u"wiki");
        }
        if (done) {
            done();
        }
    });
    return true;
}

// Looks for a place in three steps: the live selection, the remembered one if it lies within one
// text node, then the end of the document. It returns none only without a document, and the last
// step may change the document before the dialog has been answered.
std::optional<LinkCtx> UniversalLinkFlow::bodyContext(const std::optional<DocumentSelection> &lastSelection) {
    MutableDocument *document = m_state.tryGetDocumentOrNull();
    if (!document) {
        return std::nullopt;
    }
    if (auto ctx = linkCtxFromSelection(*document, m_state.caretGuards().getCurrentSelection())) {
        return ctx;
    }
    if (lastSelection && lastSelection->base().nodeId() == lastSelection->extent().nodeId() &&
        lastSelection->base().nodePosition().isText() && lastSelection->extent().nodePosition().isText()) {
        const DocumentNodePtr node = document->getNodeById(lastSelection->extent().nodeId());
        if (nodeAs<TextNode>(node)) {
            const int b = lastSelection->base().nodePosition().asText().offset();
            const int e = lastSelection->extent().nodePosition().asText().offset();
            return LinkCtx{node, std::min(b, e), std::max(b, e), b == e};
        }
    }
    // The end of the document. The note's virtual footer, when shown, stays last.
    int insertAt = document->nodeCount();
    DocumentNodePtr last = document->lastOrNull();
    if (last && last->id() == kVirtualFooterId) {
        // With five nodes and the footer last, insertAt becomes 4, so a new paragraph lands before
        // the footer, and the node at index 3 is the one considered for the link.
        --insertAt;
        last = insertAt > 0 ? document->getNodeAt(insertAt - 1) : nullptr;
    }
    // The virtual header is never written into. After it, or after a last node that is not a
    // paragraph, a new paragraph is made.
    if (last && last->id() != kVirtualHeaderId) {
        if (auto paragraph = nodeAs<ParagraphNode>(last)) {
            const int offset = paragraph->text().length();
            return LinkCtx{last, offset, offset, true};
        }
    }
    auto fresh = std::make_shared<ParagraphNode>(m_state.ids().nid(), AttributedText());
    document->insertNodeAt(insertAt, fresh);
    return LinkCtx{fresh, 0, 0, true};
}

// Applies the answer to a freshly looked-up node and does nothing if that node is gone or no
// longer holds text. A reference block is tried first; without a maker for it or a title, the
// answer falls through to an inline link.
void UniversalLinkFlow::applyBodyAnswer(const QString &nodeId, int start, int end, const QVariantMap &answer) {
    const bool wiki = answer.value(QLatin1String(UniversalLinkKeys::type)).toString() == u"wiki";
    if (answer.value(QLatin1String(UniversalLinkKeys::asBlock)).toBool() && wiki) {
        const UniversalLinkRefBlock block = universalLinkRefBlock(answer);
        if (insertRefBlock && !block.title.isEmpty()) {
            // The editor lost its caret to the dialog: the block goes after the text the link
            // was asked for, so the caret goes back there first.
            MutableDocument *document = m_state.tryGetDocumentOrNull();
            const auto text = document ? nodeAs<TextNode>(document->getNodeById(nodeId)) : nullptr;
            if (!text || !m_state.editor())
                return;
            // The text may have become shorter while the dialog was open, so the caret is kept
            // within it.
            const int at = std::clamp(end, 0, text->text().length());
            m_state.editor()->execute(std::make_shared<ChangeSelectionRequest>(
                DocumentSelection::collapsed(DocumentPosition(nodeId, TextNodePosition(at, TextAffinity::downstream))),
                SelectionChangeType::placeCaret, SelectionReason::userInteraction));
            insertRefBlock(block.blockId, block.label, block.mode, block.preview, block.title);
            return;
        }
        DiagnosticLog::instance().record(QStringLiteral("[UniversalLink] no reference block can be made here; inserted an inline link"));
    }
    MutableDocument *document = m_state.tryGetDocumentOrNull();
    if (!document) {
        return;
    }
    const DocumentNodePtr node = document->getNodeById(nodeId);
    auto textNode = nodeAs<TextNode>(node);
    if (!textNode) {
        return;
    }
    const AttributedText &text = textNode->text();
    const int length = text.length();
    // The start is clamped first and the end then against it, so s <= e holds for everything
    // below.
    int s = std::clamp(start, 0, length);
    int e = std::clamp(end, s, length);
    if (s == e && length > 0 && s > 0) {
        // A caret strictly inside a link widens to the whole link, so it is replaced and not
        // split. Span ends are inclusive: for a link over 3 to 7 and a caret at 5, the range
        // becomes 3 to 8. A caret at 8, just behind the link, fails the end test and inserts a new
        // one.
        if (auto span = findUniversalLinkSpanAtOffset(text, s - 1); span && span->end >= s && span->start <= s - 1) {
            s = span->start;
            e = span->end + 1;
        }
    }
    // A paragraph holding only the empty-line character takes the link in its place.
    if (text.text() == QString(QChar(0x200B)) && s == e) {
        s = 0;
        e = 1;
    }
    const QString target = answer.value(QLatin1String(UniversalLinkKeys::target)).toString();
    QString display = answer.value(QLatin1String(UniversalLinkKeys::text)).toString().trimmed();
    // The dialog answers the target as the text when its display field was left empty; over a
    // selected text or an existing link that text stays and only gets the new target.
    if (display.isEmpty() || (display == target.trimmed() && s < e && text.text().mid(s, e - s) != QString(QChar(0x200B)))) {
        display = s < e ? text.text().mid(s, e - s) : target;
    }
    // An empty display text would also give the attribution below an end before its start.
    if (display.isEmpty() || target.trimmed().isEmpty()) {
        return;
    }
    if (wiki) {
        // Note links go through the completion's own insertion, which is passed the end of the
        // range before its start.
        m_wiki.insertWikiLinkCore(display, node, e, s, target);
        return;
    }
    AttributedText next = replaceTextRangeMovingSpans(text, s, e, display);
    // The range end is inclusive: "Note" inserted at 4 is covered by 4 to 7.
    next.addAttribution(folivane::makeAttribution<LinkAttribution>(target), {s, s + int(display.size()) - 1});
    DocumentNodePtr replacement;
    // The node is rebuilt as its own type with the same id, metadata and indent, so only the text
    // changes. For a text node of another type the replacement stays null and the document is left
    // as it was.
    if (auto t = nodeAs<TaskNode>(node)) {
        replacement = std::make_shared<TaskNode>(t->id(), next, t->isComplete(), t->metadata(), t->indent());
    } else if (auto p = nodeAs<ParagraphNode>(node)) {
        replacement = std::make_shared<ParagraphNode>(p->id(), next, p->metadata(), p->indent());
    } else if (auto l = nodeAs<ListItemNode>(node)) {
        replacement = std::make_shared<ListItemNode>(l->id(), l->type(), next, l->metadata(), l->indent());
    }
    Editor *editor = m_state.editor();
    if (!replacement || !editor) {
        return;
    }
    const int caret = s + int(display.size());
    // Both requests go in one call, the replacement first, because the caret offset counts in the
    // new text and may lie past the end of the old one.
    editor->execute(EditRequests{
        std::make_shared<ReplaceNodeRequest>(node->id(), replacement),
        std::make_shared<ChangeSelectionRequest>(
            DocumentSelection::collapsed(DocumentPosition(node->id(), TextNodePosition(caret, TextAffinity::downstream))),
            SelectionChangeType::placeCaret, SelectionReason::userInteraction)});
    removeLinkFromComposerPreferences();
}

void UniversalLinkFlow::removeLinkFromComposerPreferences() {
    MutableDocumentComposer *composer = m_state.composer();
    if (!composer) {
        return;
    }
    // Sorts the current attributions into links and the rest, then clears all and adds the rest
    // back: bold plus link leaves bold. Without a link among them the preferences are not touched.
    auto &prefs = composer->preferences();
    AttributionSet keep;
    bool hadLink = false;
    for (const auto &a : prefs.currentAttributions()) {
        if (attrAs<LinkAttribution>(a)) {
            hadLink = true;
        } else {
            keep.insert(a);
        }
    }
    if (!hadLink) {
        return;
    }
    prefs.clearStyles();
    if (!keep.isEmpty()) {
        prefs.addStyles(keep);
    }
}

} // namespace zd
