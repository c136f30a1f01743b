/*
 * Edits blocks embedded in the document: ink canvases, canvases and diagrams. They are paragraphs
 * marked by metadata; ink and canvas content lives in that metadata, a diagram's source in the
 * paragraph's text. An edit looks the paragraph up by id, replaces the node with a changed copy
 * under the same id, marks the draft and the Markdown export as outdated and has the view rebuilt.
 * Where a draft is emitted after the frame, the callback holds the editor state and ids, not
 * nodes, and looks things up again, because the document may have changed by then.
 */
#include "core/embedded/embedded_block_editing.h"

#include "core/canvas/canvas_data.h"
#include "core/clipboard/block_insertion.h"
#include "core/clipboard/editor_colors.h"
#include "core/editor/metadata_json.h"
#include "theme/colors.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/requests.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace zd {

using folivane::ChangeSelectionRequest;
using folivane::DocumentPosition;
using folivane::DocumentSelection;
using folivane::ParagraphNode;
using folivane::SelectionChangeType;
using folivane::TextNode;
using folivane::TextNodePosition;
using folivane::UpstreamDownstreamNodePosition;

namespace {

// Zero-width space, used as the text of blocks that show none and of empty paragraphs made here.
const QString kZwspText = QString(QChar(0x200B));
const QString kBlockType = QStringLiteral("qxBlockType");
const QString kInkAttrs = QStringLiteral("qxInkCanvasAttrs");

// The comparison is exact and case-sensitive; newInkCanvasAttrs replaces a style that is not
// listed by dotgrid.
bool isKnownPaperStyle(const QString &style) {
    static const QStringList styles = {"blank", "line", "grid", "dotgrid", "cornell", "todo", "cream", "kraft"};
    return styles.contains(style);
}

} // namespace

// Builds the attributes of an empty ink canvas. Portrait needs a window taller than it is wide; a
// square or unknown window counts as landscape. With a content width of 900 the height is 1200 in
// portrait and 675 in landscape.
InkCanvasAttrs EmbeddedBlockEditing::newInkCanvasAttrs(const QString &paperStyle, const QString &lineStyle,
                                                         const QString &lineColor, std::optional<double> contentWidth,
                                                         std::optional<QSizeF> windowSize) {
    const bool portrait = windowSize && windowSize->height() > windowSize->width();
    // Zero, negative, infinite and NaN widths fall back to the fixed ones, which give 1500 by 2000
    // in portrait and 2000 by 1500 in landscape.
    const double w = contentWidth && std::isfinite(*contentWidth) && *contentWidth > 0 ? *contentWidth
                     : portrait                                                       ? 1500.0
                                                                                      : 2000.0;
    InkCanvasAttrs a;
    a.width = w;
    a.height = portrait ? w * 4 / 3 : w * 3 / 4;
    a.paperStyle = isKnownPaperStyle(paperStyle) ? paperStyle : QStringLiteral("dotgrid");
    a.lineStyle = lineStyle;
    a.lineColorHex = lineColor;
    a.lineHeight = 28;
    a.strokeBlobId.reset();
    a.strokeCount = 0;
    a.layers.clear();
    a.activeLayerId = 0;
    a.shapeSnapEnabled = false;
    a.snapToGrid = false;
    a.decorations.clear();
    a.embedHeight.reset();
    a.align = QStringLiteral("center");
    a.pageMode = QStringLiteral("auto");
    return a;
}

// With a paper colour the font colour is ignored: ink is black on light paper and white on dark.
// Without one the font colour is used, with black as the fallback.
QColor EmbeddedBlockEditing::getInkColorFor(const QString &paperColorHex, const QString &fontColorHex) {
    if (paperColorHex.isEmpty())
        return editorColorFromHex(fontColorHex, QColor(Qt::black));
    return isLightColor(editorColorFromHex(paperColorHex, QColor(Qt::white))) ? QColor(Qt::black) : QColor(Qt::white);
}

Json EmbeddedBlockEditing::diagramOptionsForTheme(const QVariant &current, const QString &theme,
                                                    const std::optional<QString> &accentColor,
                                                    const std::optional<QVariantMap> &layout) {
    // The stored options may be JSON held in a variant or a plain map; both are copied so that
    // unrelated options survive. Other values count as no options.
    Json options = Json::object();
    if (const Json *j = variantJson(current); j && j->is_object())
        options = *j;
    else if (current.metaType() == QMetaType::fromType<QVariantMap>())
        options = variantToJson(current);
    options["theme"] = theme.toStdString();
    // Settings that are not given keep their stored value. The layout is written after the accent
    // colour, so an accentColor entry in it would win.
    if (theme == QLatin1String("custom")) {
        if (accentColor)
            options["accentColor"] = accentColor->toStdString();
        if (layout)
            for (auto it = layout->cbegin(); it != layout->cend(); ++it)
                options[it.key().toStdString()] = variantToJson(it.value());
    } else {
        // Leaving the custom theme removes its settings, or they would linger under the new theme.
        // A new layout setting has to be added to this list as well.
        for (const char *key : {"accentColor", "layoutFontSize", "layoutNodeSpacing", "layoutRankSpacing", "layoutPadding"})
            options.erase(key);
    }
    return options;
}

std::shared_ptr<const ParagraphNode> EmbeddedBlockEditing::paragraphOf(const QString &blockId) const {
    auto *doc = m_state.tryGetDocumentOrNull();
    return doc ? nodeAs<ParagraphNode>(doc->getNodeById(blockId)) : nullptr;
}

// Puts a new paragraph in place of the old one under the same id, so later lookups by id find it.
// The metadata replaces the old map as a whole, so callers start from a copy of it. The editor
// must exist; callers check that first.
void EmbeddedBlockEditing::replaceNode(const std::shared_ptr<const ParagraphNode> &p, const AttributedText &text,
                                         const QVariantMap &metadata) {
    m_state.editor()->execute(std::make_shared<folivane::ReplaceNodeRequest>(
        p->id(), std::make_shared<ParagraphNode>(p->id(), text, metadata, p->indent())));
}

void EmbeddedBlockEditing::replaceMetadata(const std::shared_ptr<const ParagraphNode> &p, const QVariantMap &metadata) {
    replaceNode(p, p->text(), metadata);
}

// While history is restoring a state nothing is pushed, since that would record the restore itself
// as a new step.
void EmbeddedBlockEditing::snapshot(const QString &reason) {
    if (m_state.history().undoPhase() != UndoPhase::restoring)
        m_state.history().pushHistorySnapshot(reason);
}

// Two separate flags: one for the draft text, one for the exported Markdown. A change to the
// document has to raise both.
void EmbeddedBlockEditing::dirty() {
    m_state.drafts().setMdDirty(true);
    m_state.markdownWriter().setMarkdownExportStale(true);
}

void EmbeddedBlockEditing::emitAfterFrame(const QString &reason) {
    // Captures the state rather than this object, and tests mounted when it runs, as the editor
    // may be closed before the frame ends.
    m_state.afterFrame([state = &m_state, reason] {
        if (state->mounted())
            state->drafts().emitDraftNowFromDoc(reason);
    });
}

// Stores the attributes and marks the document dirty; rebuilding and emitting the draft are left
// to the caller. With undoStep the snapshot comes before the replacement, so it holds the old
// attributes.
void EmbeddedBlockEditing::storeInkAttrs(const QString &blockId, const InkCanvasAttrs &attrs, bool undoStep) {
    const auto p = paragraphOf(blockId);
    if (!p || !m_state.editor())
        return;
    if (undoStep)
        snapshot(QStringLiteral("editInkCanvas"));
    QVariantMap metadata = p->metadata();
    metadata.insert(kInkAttrs, jsonVariant(attrs.toJson()));
    replaceMetadata(p, metadata);
    dirty();
}

void EmbeddedBlockEditing::onInkCanvasAttrsChanged(const QString &blockId, const InkCanvasAttrs &attrs) {
    // storeInkAttrs makes this test too but reports nothing back; testing here avoids a rebuild
    // and a draft for a block that is gone.
    if (!paragraphOf(blockId))
        return;
    storeInkAttrs(blockId, attrs, true);
    m_state.rebuild();
    emitAfterFrame(QStringLiteral("inkCanvasAttrsChanged"));
}

// Stores attributes that come from automatic layout, which must not become an undo step. Instead,
// snapshots that hold the draft from before are moved to the draft from after, so that the layout
// change alone does not look like an edit to the history.
void EmbeddedBlockEditing::onInkCanvasAutoLayoutAttrs(const QString &blockId, const InkCanvasAttrs &attrs) {
    if (!paragraphOf(blockId) || !m_state.editor())
        return;
    // Must be read before storeInkAttrs, which sets the dirty flag. The last draft matches the
    // document only if nothing was pending, no input method was composing and a draft exists;
    // otherwise there is no text to compare with.
    const bool tracking =
        !m_state.drafts().mdDirty() && !m_state.ime().isMacOSImeComposingActive() && !m_state.drafts().lastDraftText().isEmpty();
    const QString before = tracking ? EditorSnapshotHistory::draftWithoutUpdateStamp(m_state.drafts().lastDraftText()) : QString();
    storeInkAttrs(blockId, attrs, false);
    if (!m_state.mounted())
        return;
    m_state.rebuild();
    const QString reason = QStringLiteral("inkCanvasAutoLayout");
    if (!tracking) {
        m_state.drafts().emitDraftNowFromDoc(reason);
        return;
    }
    // The flag covers just this one emission and is lowered on the exception path too, or later
    // user edits would be taken for migration writes.
    m_state.input().setMigrationWrite(true);
    try {
        m_state.drafts().emitDraftNowFromDoc(reason);
    } catch (...) {
        m_state.input().setMigrationWrite(false);
        throw;
    }
    m_state.input().setMigrationWrite(false);
    if (m_state.drafts().mdDirty())
        return; // the emission was deferred: the history stays as it is
    const QString after = EditorSnapshotHistory::draftWithoutUpdateStamp(m_state.drafts().lastDraftText());
    // Both texts are compared without their update stamp, so a new stamp alone moves nothing.
    if (!after.isEmpty() && after != before)
        m_state.history().moveSnapshotsHoldingDraft(before, after);
}

void EmbeddedBlockEditing::onInkCanvasDeleteBlock(const QString &blockId) {
    auto *doc = m_state.tryGetDocumentOrNull();
    if (!doc || !m_state.editor())
        return;
    const auto block = doc->getNodeById(blockId);
    const int index = block ? doc->getNodeIndexById(blockId) : -1;
    if (!block || index < 0)
        return;
    snapshot(QStringLiteral("deleteInkCanvas"));
    QString target;
    // The caret's next home is chosen while the block still has its index: the block before it, or
    // for the first block the one after. Deleting block 2 gives block 1, and deleting block 0 of
    // several gives block 1 too.
    if (index >= 1)
        target = doc->getNodeAt(index - 1)->id();
    else if (doc->nodeCount() >= 2)
        target = doc->getNodeAt(index + 1)->id();
    // The block is the sole one, so a fresh paragraph is put in before the deletion and the
    // document does not become empty.
    if (target.isEmpty()) {
        target = m_state.ids().nid();
        doc->insertNodeAt(0, std::make_shared<ParagraphNode>(target, AttributedText(kZwspText)));
    }
    m_state.editor()->execute(std::make_shared<folivane::DeleteNodeRequest>(blockId));
    dirty();
    if (!m_state.mounted())
        return;
    m_state.rebuild();
    // The target is kept by id and looked up again after the frame. The caret goes to the end of a
    // text block or behind any other kind; the draft is emitted even if the target is gone.
    m_state.afterFrame([state = &m_state, target] {
        if (!state->mounted())
            return;
        auto *d = state->tryGetDocumentOrNull();
        const auto node = d ? d->getNodeById(target) : nullptr;
        if (node && state->editor()) {
            const DocumentPosition at =
                nodeAs<TextNode>(node)
                    ? DocumentPosition(target, TextNodePosition(nodeAs<TextNode>(node)->text().length()))
                    : DocumentPosition(target, UpstreamDownstreamNodePosition::downstream());
            state->editor()->execute(
                std::make_shared<ChangeSelectionRequest>(DocumentSelection::collapsed(at), SelectionChangeType::placeCaret));
            state->caretGuards().ensureFocus();
        }
        state->drafts().emitDraftNowFromDoc(QStringLiteral("deleteInkCanvas"));
    });
}

void EmbeddedBlockEditing::onInkCanvasInsertText(const QString &blockId, const QStringList &texts) {
    auto *doc = m_state.tryGetDocumentOrNull();
    if (!doc || !doc->getNodeById(blockId))
        return;
    std::vector<std::pair<std::optional<QString>, QString>> items;
    // All texts are tied to the same ink block, in the order given.
    for (const QString &text : texts)
        items.emplace_back(blockId, text);
    BlockInsertion(m_state).insertParagraphsAfterBlocks(items, true);
}

void EmbeddedBlockEditing::insertInkCanvasBlock() {
    // Without ink storage, or without a host that can tell, no block is inserted.
    if (!m_host.inkIoAvailable || !m_host.inkIoAvailable())
        return;
    // Host callbacks are optional. A missing one yields empty text or no value, for which
    // newInkCanvasAttrs chooses the paper style and size itself.
    const auto text = [](const std::function<QString()> &f) { return f ? f() : QString(); };
    const InkCanvasAttrs attrs =
        newInkCanvasAttrs(text(m_host.paperStyle), text(m_host.lineStyle), text(m_host.lineColor),
                          m_host.contentWidth ? m_host.contentWidth() : std::nullopt,
                          m_host.windowSize ? m_host.windowSize() : std::nullopt);
    insertBlockAfterCaret({{kBlockType, QStringLiteral("ink_canvas")}, {kInkAttrs, jsonVariant(attrs.toJson())}},
                          QStringLiteral("insertInkCanvasBlock"));
}

void EmbeddedBlockEditing::insertCanvasBlock() {
    // An empty canvas is stored from the start, because isCanvasBlock in ai_canvas_data.cpp
    // accepts a block just if its data is an object.
    insertBlockAfterCaret({{kBlockType, QStringLiteral("canvas")}, {QStringLiteral("canvasData"), jsonVariant(CanvasData().toJson())}},
                          QStringLiteral("insertCanvasBlock"));
}

// Inserts the block after the caret's block, followed by an empty paragraph for the caret, and
// returns the block's id. No value comes back if there is no document, composer or editor, or no
// place to insert.
std::optional<QString> EmbeddedBlockEditing::insertBlockAfterCaret(const QVariantMap &metadata, const QString &reason) {
    auto *doc = m_state.tryGetDocumentOrNull();
    auto *composer = m_state.composer();
    if (!doc || !composer || !m_state.editor())
        return std::nullopt;
    std::optional<DocumentSelection> selection = composer->selection();
    // Without a selection the caret is first put at the end of the document, so the block lands
    // there.
    if (!selection) {
        if (doc->nodeCount() == 0)
            return std::nullopt;
        const auto last = doc->getNodeAt(doc->nodeCount() - 1);
        const DocumentPosition end = nodeAs<TextNode>(last)
                                         ? DocumentPosition(last->id(), TextNodePosition(nodeAs<TextNode>(last)->text().length()))
                                         : DocumentPosition(last->id(), UpstreamDownstreamNodePosition::downstream());
        composer->setSelectionWithReason(DocumentSelection::collapsed(end), folivane::SelectionReason::userInteraction);
        selection = composer->selection();
    }
    // For a range the extent decides, the end that moves while selecting, which need not be the
    // later one.
    const int index = selection ? doc->getNodeIndexById(selection->extent().nodeId()) : -1;
    if (index < 0)
        return std::nullopt;
    const QString blockId = folivane::Editor::createNodeId();
    const QString placeholderId = folivane::Editor::createNodeId();
    folivane::EditRequests requests;
    // The requests run in order, so the second index counts the first new node: with the caret in
    // block 3 they become blocks 4 and 5.
    requests.push_back(std::make_shared<folivane::InsertNodeAtIndexRequest>(
        index + 1, std::make_shared<ParagraphNode>(blockId, AttributedText(kZwspText), metadata)));
    requests.push_back(std::make_shared<folivane::InsertNodeAtIndexRequest>(
        index + 2, std::make_shared<ParagraphNode>(placeholderId, AttributedText(kZwspText))));
    m_state.editor()->execute(requests);
    snapshot(reason);
    dirty();
    m_state.rebuild();
    m_state.afterFrame([state = &m_state, placeholderId, reason] {
        if (!state->mounted())
            return;
        auto *d = state->tryGetDocumentOrNull();
        // The paragraph may have been removed before the frame ended; the caret is then left alone
        // but the draft still goes out.
        if (d && d->getNodeById(placeholderId) && state->editor()) {
            state->editor()->execute(std::make_shared<ChangeSelectionRequest>(
                DocumentSelection::collapsed(DocumentPosition(placeholderId, TextNodePosition(0))),
                SelectionChangeType::placeCaret));
            state->caretGuards().ensureFocus();
        }
        state->drafts().emitDraftNowFromDoc(reason);
    });
    return blockId;
}

// Replaces the canvas data as a whole, so callers pass the full canvas and not a change to it. The
// AI merge ends here as well.
void EmbeddedBlockEditing::onCanvasDataChanged(const QString &blockId, const Json &canvasData) {
    const auto p = paragraphOf(blockId);
    if (!p || !m_state.editor())
        return;
    snapshot(QStringLiteral("editCanvas"));
    QVariantMap metadata = p->metadata();
    metadata.insert(QStringLiteral("canvasData"), jsonVariant(canvasData));
    replaceMetadata(p, metadata);
    dirty();
    m_state.rebuild();
    emitAfterFrame(QStringLiteral("canvasDataChanged"));
}

void EmbeddedBlockEditing::onDiagramCodeChanged(const QString &blockId, const QString &code) {
    const auto p = paragraphOf(blockId);
    // Unchanged code ends here, so a repeated notification adds no undo step.
    if (!p || !m_state.editor() || p->text().text() == code)
        return;
    snapshot(QStringLiteral("editDiagram"));
    // Emptied code is stored as a zero-width space, so the paragraph's text is not empty. Width,
    // theme and other metadata are kept.
    replaceNode(p, AttributedText(code.isEmpty() ? kZwspText : code), p->metadata());
    dirty();
    m_state.rebuild();
}

void EmbeddedBlockEditing::onDiagramWidthChanged(const QString &blockId, std::optional<double> width) {
    // No width becomes an invalid variant, which the metadata method takes as a request to remove
    // the key.
    onDiagramMetadataChanged(blockId, QStringLiteral("diagramWidth"), width ? QVariant(*width) : QVariant());
}

void EmbeddedBlockEditing::onDiagramMetadataChanged(const QString &blockId, const QString &key, const QVariant &value) {
    const auto p = paragraphOf(blockId);
    if (!p || !m_state.editor())
        return;
    QVariantMap metadata = p->metadata();
    if (value.isValid())
        metadata.insert(key, value);
    else
        metadata.remove(key);
    replaceMetadata(p, metadata);
    dirty();
    m_state.rebuild();
}

void EmbeddedBlockEditing::onDiagramThemeChanged(const QString &blockId, const QString &theme,
                                                   const std::optional<QString> &accentColor,
                                                   const std::optional<QVariantMap> &layout) {
    const auto p = paragraphOf(blockId);
    if (!p || !m_state.editor())
        return;
    QVariantMap metadata = p->metadata();
    // The new options are derived from the stored ones, so settings that do not depend on the
    // theme are carried over.
    metadata.insert(QStringLiteral("diagramOptions"),
                    jsonVariant(diagramOptionsForTheme(metadata.value(QStringLiteral("diagramOptions")), theme,
                                                       accentColor, layout)));
    replaceMetadata(p, metadata);
    dirty();
    m_state.rebuild();
}

void EmbeddedBlockEditing::onDiagramDuplicate(const QString &blockId) {
    auto *doc = m_state.tryGetDocumentOrNull();
    const auto p = paragraphOf(blockId);
    if (!doc || !p || !m_state.editor())
        return;
    const int index = doc->getNodeIndexById(blockId);
    if (index < 0)
        return;
    // The copy gets its own id, the plain source text and the same metadata, so width and theme
    // match. It is placed directly after the original.
    m_state.editor()->execute(std::make_shared<folivane::InsertNodeAtIndexRequest>(
        index + 1, std::make_shared<ParagraphNode>(folivane::Editor::createNodeId(), AttributedText(p->text().text()),
                                                   p->metadata())));
    snapshot(QStringLiteral("duplicateDiagramBlock"));
    dirty();
    m_state.rebuild();
    // Emitted at once and not after the frame, as there is no caret to place first.
    m_state.drafts().emitDraftNowFromDoc(QStringLiteral("duplicateDiagramBlock"));
}

} // namespace zd
