/*
 * Ties a note's document state to the widget that shows it. State objects outlive the view:
 * `buildEditorView` makes a fresh view with its block builders, input chain and listeners, while
 * `applyMargins` restyles the current one. The state reaches the view through hooks that look it
 * up at call time, since it can be missing or replaced. Pointer and key events arrive through an
 * application-wide filter and pass a fixed order of handlers before the view sees them. After each
 * layout or scroll the live tables, drawings, header and footer are placed over their blocks.
 * `dispose` takes it all down in a set order.
 */
#include "views/editor/rich_doc_editor.h"
#include "views/editor/embedded_focus.h"
#include "views/editor/section_chrome.h"
#include "views/editor/section_block_builder.h"
#include "l10n/localization_scope.h"
#include "views/editor/block_kind_wiring.h"
#include "views/find/rich_doc_find.h"

#include <QEasingCurve>
#include "views/editor/custom_blocks.h"
#include "views/editor/floating_chrome.h"
#include "views/editor/section_rows.h"
#include "views/editor/free_card_mover.h"
#include "views/editor/block_drag_session.h"
#include "views/editor/editor_gutter_drag.h"
#include "views/editor/card_style_menu.h"
#include "utils/detached_task.h"
#include "views/editor/section_edge_menu.h"
#include "core/editor/section_edge_edits.h"
#include "views/editor/free_region_queries.h"
#include "core/editor/section_free_layout.h"
#include "core/editor/free_board_edits.h"
#include "core/editor/section_settle.h"
#include "views/editor/section_narrow_mode.h"
#include "views/editor/section_canvas_export.h"
#include "core/editor/section_card_caption.h"
#include "views/editor/editor_overlays.h"
#include "views/editor/image_proxy_builder.h"
#include "views/editor/image_block_actions.h"
#include "views/editor/rich_doc_editor_styling.h"
#include "views/editor/list_task_builders.h"
#include "views/editor/collapsible_block.h"
#include "core/editor/section_model.h"
#include <nlohmann/json.hpp>
#include "views/header/note_header_state.h"
#include "views/math/math_edit_dialog.h"
#include "views/editor/diagram_block_builder.h"
#include "views/editor/math_block_builder.h"
#include "views/editor/ink_canvas_block_builder.h"
#include "views/editor/ink_canvas_states.h"
#include "views/editor/canvas_block_builder.h"
#include "views/editor/drop_cap_builder.h"
#include "views/editor/first_line_indent_builder.h"
#include "views/editor/linked_note_wiring.h"
#include "services/saving/ink_stroke_store.h"
#include "views/editor/table_edit_host.h"
#include "views/table/table_grid.h"
#include "views/editor/math_document_tools.h"
#include "views/editor/inline_math_widget.h"
#include "core/clipboard/block_insertion.h"
#include "core/embedded/embedded_block_editing.h"

#include "views/links/link_menus.h"
#include "views/links/link_preview_overlay.h"
#include "views/links/rich_doc_links.h"
#include "views/editor/breathing_caret_layer.h"
#include "views/editor/latex_caret_preview.h"
#include "services/graph/title_mention_matcher.h"
#include "views/insert/slash_menu.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/editor/inline_attributions.h"
#include "core/editor/table_node.h"
#include "core/typography/body_font.h"
#include "core/typography/editor_typography.h"
#include "theme/colors.h"

#include "folivane/layout/layout_presenter.h"
#include "folivane/editor/editor.h"
#include "folivane/editor/composer_commands.h"
#include "folivane/editor/requests.h"
#include "folivane/input/desktop_input.h"
#include "folivane/input/focus_node.h"
#include "folivane/input/keyboard_action.h"
#include "folivane/layout/block_components.h"
#include "folivane/layout/list_item_component.h"
#include "folivane/layout/stylesheet.h"
#include "folivane/view/folivane_view.h"

#include <QApplication>
#include <QDateTime>
#include <QPointer>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QTimer>
#include <QUrl>
#include <QScreen>
#include <cmath>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace zd {

using namespace folivane;

namespace {

// The application shortcuts the key handler answers, blocked in the editor's own chain so
// that no key is handled twice.
KeyboardAction applicationShortcutCombos() {
    std::vector<SingleActivator> combos;
    // Takes the key with its shift and alt state; the other two flags are the same for each
    // combination in the list.
    auto cmd = [&](int key, bool shift = false, bool alt = false) {
        combos.push_back(SingleActivator{key, false, shift, alt, true});
    };
    cmd(Qt::Key_Z);
    cmd(Qt::Key_Z, true);
    cmd(Qt::Key_Y);
    cmd(Qt::Key_Y, true);
    cmd(Qt::Key_A);
    cmd(Qt::Key_Equal);
    cmd(Qt::Key_Plus);
    cmd(Qt::Key_Plus, true);
    cmd(Qt::Key_Minus);
    cmd(Qt::Key_0);
    // Qt numbers its digit keys in a row, so this adds seven combinations, 0 to 6, each with alt.
    for (int d = 0; d <= 6; ++d)
        cmd(Qt::Key_0 + d, false, true);
    return ignoreKeyCombos(std::move(combos));
}

QColor colorOr(const QString &hex, QColor fallback);

// Math blocks: the typeset formula at the editor's current font size and ink; a double click
// opens the formula dialog over the editor, a chosen alignment goes through the editor.
std::shared_ptr<InkCanvasBlockBuilder> makeInkCanvasBlockBuilder(RichDocEditor &owner) {
    // The callbacks below are stored in a builder whose life this function does not control. The
    // guarded pointer turns null with the editor, so a late call does nothing or answers with an
    // empty value.
    QPointer<RichDocEditor> self(&owner);
    InkCanvasBlockInputs in;
    in.selectionContext = owner.blockSelectionContext();
    in.selectionRectsByNodeId = owner.inkSelectionRects();
    in.onInkCanvasAttrsChanged = [self](const QString &id, const InkCanvasAttrs &a) {
        if (self)
            self->embeddedBlocks().onInkCanvasAttrsChanged(id, a);
    };
    in.onInkCanvasAutoLayoutAttrs = [self](const QString &id, const InkCanvasAttrs &a) {
        if (self)
            self->embeddedBlocks().onInkCanvasAutoLayoutAttrs(id, a);
    };
    in.onInkCanvasDeleteBlock = [self](const QString &id) {
        if (self)
            self->embeddedBlocks().onInkCanvasDeleteBlock(id);
    };
    in.onInkCanvasInsertText = [self](const QString &id, const QStringList &lines) {
        if (self)
            self->embeddedBlocks().onInkCanvasInsertText(id, lines);
    };
    in.currentNoteId = [self] { return self ? self->params().noteId : QString(); };
    // Holds the focus handle weakly: a callback that comes after the handle's owner has gone finds
    // nothing to lock and does not keep it alive.
    in.onEmbeddedFocus = [focus = owner.embeddedFocusHandle()] {
        if (auto f = focus.lock())
            f->handleEmbeddedFocus();
    };
    in.onFocusReturn = [focus = owner.embeddedFocusHandle()] {
        if (auto f = focus.lock())
            f->handleEmbeddedFocusReturn();
    };
    in.nightInk = [self] { return self && self->params().nightPaper; };
    in.paperColorHex = [self] { return self ? self->params().paperColorHex : QString(); };
    // The page's background is read anew at each question, so the three accessors below follow a
    // paper changed after this builder was made. An editor or paper that is gone gives empty
    // strings.
    const auto background = [self]() -> std::optional<PaperBackground> {
        if (!self || !self->params().paper)
            return std::nullopt;
        return self->params().paper->background;
    };
    in.paperStyle = [background] { return background() ? background()->paperStyle : QString(); };
    in.lineStyle = [background] { return background() ? background()->lineStyle : QString(); };
    in.lineColor = [background] { return background() ? background()->lineColorHex : QString(); };
    in.liveState = [self](PaintedInkRendererInputs inputs, std::shared_ptr<RectNotifier> rect) -> PaintedInkRendererState * {
        // No state can be given once the editor or its store of live drawings is gone; the caller
        // gets null in that case.
        if (!self || !self->inkCanvasStates())
            return nullptr;
        const RichDocEditorParams &p = self->params();
        inputs.store = p.inkStrokeStore ? p.inkStrokeStore : &InkStrokeStore::instance();
        // The params' own check decides when it is set; otherwise the store is asked. The drawing
        // is read-only when the answer is no.
        inputs.readOnly = p.inkIoAvailable ? !p.inkIoAvailable() : !inputs.store->isInkIoAvailable();
        QWidget *viewport = self->editorView() ? self->editorView()->viewport() : nullptr;
        // A wheel turn over a drawing is passed on to the document. The viewport is looked up
        // again at that moment, because the view may have been rebuilt since the drawing was made.
        inputs.forwardWheel = [self](QWheelEvent *event) {
            QWidget *view = self && self->editorView() ? self->editorView()->viewport() : nullptr;
            if (!view)
                return;
            // The local position is recomputed for the viewport; the drawing's own coordinates
            // would point at another place in the document. The other values are copied unchanged.
            const QPointF at = view->mapFromGlobal(event->globalPosition());
            QWheelEvent copy(at, event->globalPosition(), event->pixelDelta(), event->angleDelta(), event->buttons(),
                             event->modifiers(), event->phase(), event->inverted(), event->source());
            QApplication::sendEvent(view, &copy);
        };
        return self->inkCanvasStates()->stateFor(std::move(inputs), viewport,
                                                self->blockSelectionContext(), std::move(rect));
    };
    return std::make_shared<InkCanvasBlockBuilder>(std::move(in));
}

// Canvas blocks: their canvases are cached across builds by node id; changes are stored through
// the editor with an undo step, and each block's live view lies over its block in the viewport.
std::shared_ptr<CanvasBlockBuilder> makeCanvasBlockBuilder(RichDocEditor &owner) {
    QPointer<RichDocEditor> self(&owner);
    CanvasBuilderInputs in;
    in.selectionContext = owner.blockSelectionContext();
    // The map belongs to the editor, not to the builder, which is how canvas data gets across a
    // rebuild.
    in.canvasDataByNodeId = owner.canvasDataByNodeId();
    in.noteId = [self] { return self ? self->params().noteId : QString(); };
    in.paperColorHex = [self] { return self ? self->params().paperColorHex : QString(); };
    in.fontFamily = [self] { return self ? self->params().fontFamily : std::nullopt; };
    in.onCanvasDataChanged = [self](const QString &id, const Json &data) {
        if (self)
            self->embeddedBlocks().onCanvasDataChanged(id, data);
    };
    in.onDeleteBlock = [self](const QString &id) {
        if (self)
            self->embeddedBlocks().onInkCanvasDeleteBlock(id);
    };
    in.onEmbeddedFocus = [focus = owner.embeddedFocusHandle()] {
        if (auto f = focus.lock())
            f->handleEmbeddedFocus();
    };
    // Leaving a canvas also asks the caret guards for the focus, which the ink drawings'
    // counterpart above does not do.
    in.onFocusReturn = [self, focus = owner.embeddedFocusHandle()] {
        if (auto f = focus.lock())
            f->handleEmbeddedFocusReturn();
        if (self)
            self->state().caretGuards().ensureFocus();
    };
    // Undo and redo asked for inside a canvas go to the document's history, the same one the text
    // uses.
    in.onUndo = [self] {
        if (self)
            self->state().history().undo();
    };
    in.onRedo = [self] {
        if (self)
            self->state().history().redo();
    };
    in.windowHeight = [self]() -> std::optional<double> {
        if (!self || !self->window())
            return std::nullopt;
        return self->window()->height();
    };
    in.windowWidth = [self]() -> std::optional<double> {
        if (!self || !self->window())
            return std::nullopt;
        return self->window()->width();
    };
    // A canvas names its files by resource id alone.
    in.onOpenFile = [self](const QString &resourceId, const QString &label) {
        if (!self || !self->params().onOpenAttachment || resourceId.isEmpty())
            return;
        const bool hasScheme = resourceId.contains(QLatin1String("://"));
        self->params().onOpenAttachment(
            hasScheme ? resourceId : QStringLiteral("att://") + QString::fromUtf8(QUrl::toPercentEncoding(resourceId)), label);
    };
    in.liveState = [self](CanvasBlockInputs inputs) -> CanvasBlockComponentState * {
        if (!self || !self->canvasBlockStates())
            return nullptr;
        QWidget *viewport = self->editorView() ? self->editorView()->viewport() : nullptr;
        return self->canvasBlockStates()->stateFor(std::move(inputs), viewport, self->blockSelectionContext());
    };
    return std::make_shared<CanvasBlockBuilder>(std::move(in));
}

std::shared_ptr<MathBlockComponentBuilder> makeMathBlockBuilder(RichDocEditor &owner) {
    // Font size, inks and row height are copied into the builder here and do not follow later
    // changes, which is why `applyMargins` puts a new math builder in place of the old one.
    const RichDocEditorParams &params = owner.params();
    MathBlockStyle math;
    math.inkColorHex = params.fontColor;
    math.paperColorHex = params.paperColorHex;
    math.fontSize = owner.state().keys().runtimeFontSize();
    math.devicePixelRatio = owner.devicePixelRatioF();
    // Zero stands for paper without rows.
    math.ruleUnit = params.paper && params.paper->rows ? params.paper->rows->lineHeight : 0;
    math.localeName = QLocale().name();
    // On the typography's paper the block carries the paper colour; elsewhere it is clear.
    if (params.paper && QColor::isValidColorName(params.paperColorHex))
        math.background = QColor::fromString(params.paperColorHex);
    const QPointer<RichDocEditor> self(&owner);
    auto onEditMath = [self](const QString &nodeId, const QString &latex, const QRectF &anchorRect) {
        if (self)
            onBlockMathTap(self, anchorRect, latex, nodeId);
    };
    auto onSetAlign = [self](const QString &nodeId, const QString &align) {
        if (self)
            self->mathEditing().setMathBlockAlign(nodeId, align);
    };
    return std::make_shared<MathBlockComponentBuilder>(std::move(math), std::move(onEditMath), std::move(onSetAlign),
                                                         owner.blockSelectionContext());
}

// The diagram block writes its metadata, duplicates and deletes itself through the editor.
std::shared_ptr<DiagramComponentBuilder> makeDiagramBuilder(RichDocEditor &owner) {
    const RichDocEditorParams &params = owner.params();
    DiagramStyle style;
    style.paperColorHex = params.paperColorHex;
    style.inkColorHex = params.fontColor;
    style.localeName = QLocale().name();
    const QPointer<RichDocEditor> self(&owner);
    // Changes one metadata key and keeps the rest: the current metadata is copied, the key set or,
    // without a value, removed, and the paragraph replaced by one with the same id and text. A
    // node that is gone or no longer a paragraph is left alone.
    auto replaceMetadata = [self](const QString &nodeId, const QString &key, const std::optional<QVariant> &value) {
        if (!self || !self->state().editor())
            return;
        const auto paragraph = folivane::nodeAs<folivane::ParagraphNode>(self->state().tryGetNodeById(nodeId));
        if (!paragraph)
            return;
        QVariantMap meta = paragraph->metadata();
        if (value)
            meta.insert(key, *value);
        else
            meta.remove(key);
        // The change goes through the editor as a request, not into the node directly, so it takes
        // the same path as other edits.
        self->state().editor()->execute(std::make_shared<folivane::ReplaceNodeRequest>(
            nodeId, std::make_shared<folivane::ParagraphNode>(nodeId, paragraph->text(), meta)));
    };
    DiagramCallbacks callbacks;
    callbacks.onMetadataChanged = replaceMetadata;
    callbacks.onWidthChanged = [replaceMetadata](const QString &nodeId, std::optional<double> width) {
        // No width removes the key altogether instead of storing an empty value.
        replaceMetadata(nodeId, QStringLiteral("diagramWidth"), width ? std::optional<QVariant>(*width) : std::nullopt);
    };
    callbacks.onDuplicate = [self](const QString &nodeId) {
        if (!self || !self->state().editor())
            return;
        const auto paragraph = folivane::nodeAs<folivane::ParagraphNode>(self->state().tryGetNodeById(nodeId));
        if (!paragraph)
            return;
        // The copy gets an id of its own, as ids name nodes throughout the document; text and
        // metadata are taken over whole.
        self->state().editor()->execute(std::make_shared<folivane::InsertNodeAfterNodeRequest>(
            nodeId, std::make_shared<folivane::ParagraphNode>(folivane::Editor::createNodeId(), paragraph->text(),
                                                              paragraph->metadata())));
    };
    callbacks.onDelete = [self](const QString &nodeId) {
        if (self && self->state().editor())
            self->state().editor()->execute(std::make_shared<folivane::DeleteNodeRequest>(nodeId));
    };
    callbacks.showToast = [self](const QString &message) {
        if (self)
            self->state().overlays().showEditorToast(message, 0);
    };
    return std::make_shared<DiagramComponentBuilder>(std::move(style), std::move(callbacks));
}

QColor colorOr(const QString &hex, QColor fallback) {
    // An empty or malformed colour name gives the fallback, so callers can pass settings as they
    // come.
    return QColor::isValidColorName(hex) ? QColor::fromString(hex) : fallback;
}

// The selection is the ink at 0.3 opacity.
// Whether the node is a card of a free-layout section: a member of a section header whose
// layout is "free".
bool isFreeSectionCard(const folivane::MutableDocument &document, const QString &nodeId) {
    // One pass gathers the section headers, their attributes and the ids in document order;
    // ownership can be resolved only after the whole list is known. The cost grows with the
    // document, so this suits a single command, not a call per block.
    std::vector<std::pair<QString, Json>> headers;
    QStringList ids;
    QHash<QString, Json> attrsById;
    for (const auto &node : document) {
        ids << node->id();
        if (node->getMetadataValue(QStringLiteral("qxBlockType")).toString() != QLatin1String("spatial_section"))
            continue;
        const Json attrs = sectionAttrsOf(node->getMetadataValue(QStringLiteral("sectionAttrs")));
        attrsById.insert(node->id(), attrs);
        const auto children = attrs.find("children");
        // A header without a list of children is kept out of the ownership question, though its
        // attributes are still stored.
        if (children != attrs.end() && children->is_array())
            headers.emplace_back(node->id(), *children);
    }
    if (headers.empty())
        return false;
    const QString owner = resolveSectionOwners(headers, ids).value(nodeId);
    // An empty owner means that the block belongs to no section; it is ruled out before the layout
    // is read.
    return !owner.isEmpty() && sectionLayoutOf(attrsById.value(owner)) == QLatin1String("free");
}

// Tasks, list items and paragraphs of no kind of their own (headings too) fold in place.
bool canFoldCardInPlace(const DocumentNodePtr &node) { return SectionCardOps::canFoldCardInPlace(node); }

// A collapsible block at the caret: a card of a free section folds in place (its text as the
// title, its free position kept); elsewhere a new empty, open block follows the caret's block.
// Nothing without a caret. The document's listener marks the note dirty and the save timer
// writes it.
void insertCollapsibleAfterCaret(RichDocEditorState &state) {
    // Document, composer and editor are all needed, and each can be missing while a note is being
    // opened or swapped; the command then does nothing.
    auto *document = state.tryGetDocumentOrNull();
    auto *composer = state.composer();
    if (!document || !composer || !state.editor())
        return;
    const auto selection = composer->selection();
    if (!selection)
        return;
    const int index = document->getNodeIndexById(selection->extent().nodeId());
    if (index < 0)
        return;
    const DocumentNodePtr caretNode = document->getNodeAt(index);
    if (auto text = folivane::nodeAs<folivane::TextNode>(caretNode);
        text && canFoldCardInPlace(caretNode) && isFreeSectionCard(*document, caretNode->id())) {
        // The replacement's metadata starts empty and takes over the spatial placement alone. That
        // keeps the card where it lay on its board.
        QVariantMap metadata;
        if (const QVariant spatial = caretNode->getMetadataValue(QStringLiteral("qxSpatial")); spatial.isValid())
            metadata.insert(QStringLiteral("qxSpatial"), spatial);
        // The new block keeps the card's id, so the section's list of children still names it. The
        // old text becomes the title and the body starts empty.
        state.editor()->execute(std::make_shared<folivane::ReplaceNodeRequest>(
            caretNode->id(), std::make_shared<folivane::CollapsibleBlockNode>(caretNode->id(), text->text(), AttributedText(),
                                                                              true, metadata)));
        state.rebuild();
        return;
    }
    // Index plus one puts the block right after the one that holds the selection's extent; nothing
    // of that block changes.
    state.editor()->execute(std::make_shared<folivane::InsertNodeAtIndexRequest>(
        index + 1, std::make_shared<folivane::CollapsibleBlockNode>(folivane::Editor::createNodeId(), AttributedText(),
                                                                    AttributedText(), true)));
    // A last block keeps a line after it for the caret, so the writing can go on below.
    state.bodyNodes().ensureTrailingCaretParagraph();
    // Both ways through the function end with a rebuild request, which is what brings the new
    // block to the screen.
    state.rebuild();
}

QColor selectionInk(const QString &fontColor) {
    QColor ink = colorOr(fontColor, Qt::black);
    ink.setAlphaF(0.3f);
    return ink;
}

} // namespace

namespace {

// The narrow mode's hold on this editor: its rows, the frame, the keyboard and the hint.
class EditorNarrowModeView final : public SectionNarrowModeView {
public:
    explicit EditorNarrowModeView(RichDocEditor &editor) : m_editor(editor) {}
    void regroupRows() override {
        // The view can be absent between two builds, in which case the next build groups the rows
        // anyway.
        if (auto *view = m_editor.editorView())
            view->documentLayout().invalidateRowGroups();
    }
    void afterFrame(std::function<void()> work) override {
        // With the editor as context object Qt drops the call if the editor is destroyed first.
        // The inner test covers an editor that still exists but has been disposed or has no view
        // at that moment.
        QTimer::singleShot(0, &m_editor, [editor = QPointer<RichDocEditor>(&m_editor), work = std::move(work)] {
            if (editor && editor->state().mounted() && editor->editorView())
                work();
        });
    }
    void takeKeyboardFocus() override {
        if (QWidget *input = m_editor.inputWidget())
            input->setFocus(Qt::OtherFocusReason);
    }
    bool overviewHintMayShow() const override { return !m_hintUsed && m_editor.params().sectionOverviewHintMayShow; }
    void overviewHintUsed() override {
        // Set before the callback runs, so a question asked from inside it already gets the answer
        // no.
        m_hintUsed = true;
        if (m_editor.params().onSectionOverviewHintShown)
            m_editor.params().onSectionOverviewHintShown();
    }

private:
    RichDocEditor &m_editor;
    // Used up here even before the pane hands over settings that say so.
    bool m_hintUsed = false;
};

} // namespace

RichDocEditor::RichDocEditor(RichDocEditorParams params, QWidget *parent)
    : QWidget(parent), m_params(std::move(params)),
      m_state(std::make_unique<RichDocEditorState>(m_params.clock ? *m_params.clock : Clock::system())),
      m_customBlockCaches(std::make_shared<CustomBlockCaches>()),
      m_captionPairHeights(std::make_shared<ImageCaptionPairHeights>()),
      m_floatingChrome(std::make_shared<FloatingChromeRegistry>()),
      m_tableHost(std::make_unique<TableEditHostImpl>(*m_state)), m_inkStates(std::make_unique<InkCanvasStates>()),
      m_canvasStates(std::make_unique<CanvasBlockStates>()), m_collapsibleStates(std::make_unique<CollapsibleBlockStates>()),
      m_canvasDataByNodeId(std::make_shared<CanvasDataByNodeId>()) {
    // Shared ownership lets the blocks hold weak handles to this object, see the builder factories
    // above.
    m_embeddedFocus = std::make_shared<EmbeddedFocus>(*this);
    m_floatingChrome->addListener([this] {
        if (!m_view)
            return;
        // The chrome shows where it showed before and where it shows now; the rest of the page
        // stays as painted.
        QRegion dirty;
        // Collects the viewport rectangles of the chrome in view coordinates, widened by 2 for
        // rounding and antialiased edges.
        auto add = [&] {
            for (const auto &[owner, rect] : m_floatingChrome->docRects())
                dirty += m_view->documentToViewport(rect).toAlignedRect().adjusted(-2, -2, 2, 2);
        };
        add();
        for (const QRectF &rect : m_floatingChrome->takeVacatedRects())
            dirty += m_view->documentToViewport(rect).toAlignedRect().adjusted(-2, -2, 2, 2);
        m_view->contentLayers().rebuildLayers();
        // The second call, after the layers are rebuilt, adds the places the chrome occupies now.
        // The first call and the vacated rectangles cover where it was; leaving either out would
        // keep stale pixels or miss new ones.
        add();
        m_view->viewport()->update(dirty & m_view->viewport()->rect());
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The helpers get a function instead of a view pointer, because the view is replaced by each
    // build and a stored pointer would go stale.
    m_links = std::make_unique<RichDocLinks>(*m_state, this, [this] { return m_view.get(); });
    wireLatexPreview();
    m_slash = std::make_unique<SlashMenu>(*m_state, this, [this] { return m_view.get(); });
    m_slash->actions = [this] { return &m_params.insertMenuActions; };
    m_slash->paperColorHex = [this] { return m_params.paperColorHex; };
    syncLinkParams();
    wireBlockToolbar();
    m_sectionChrome = std::make_unique<SectionChrome>(*this);
    // Has to come last: it wires the state to the links, the slash menu and the formula preview,
    // and builds the first view, which needs the section chrome.
    initState();
}

RichDocEditor::~RichDocEditor() { dispose(); }

// Returns the left and right margins for a layout width. The limits belong to the wider class: 599
// gives 14 and 10, 600 gives 28 and 24, 960 gives 60 and 48. A fixed page brings its own margins,
// hence zeros.
std::pair<int, int> RichDocEditor::sideMargins(double width, bool fixedPageMode) {
    if (fixedPageMode)
        return {0, 0};
    if (width < 600)
        return {14, 10};
    if (width < 960)
        return {28, 24};
    return {60, 48};
}

QWidget *RichDocEditor::inputWidget() const { return m_view ? m_view->viewport() : nullptr; }

FolivaneDesktopTextInput *RichDocEditor::textInput() const {
    // Null both without a view and when the view's input system is of another type; callers have
    // to test it.
    return m_view ? dynamic_cast<FolivaneDesktopTextInput *>(m_view->textInputSystem()) : nullptr;
}

FocusNode *RichDocEditor::focusNode() const {
    auto *input = textInput();
    return input ? &input->focusNode() : nullptr;
}

void RichDocEditor::wireState() {
    // Connects the state, which knows nothing of widgets, to this editor. Runs once from
    // `initState` before the document is opened, so that the hooks are in place when opening asks
    // for rebuilds or focus. The hooks look up `m_view` at each call, since they outlast single
    // views.
    RichDocEditorState &s = *m_state;
    QPointer<RichDocEditor> self(this);
    EditorHoverCursorScope::install(this, m_hoverCursor.get());
    m_hoverCursor->addListener([self] {
        if (self && !self->m_disposed)
            self->m_state->overlays().scheduleCursorUpdate(self->m_hoverCursor->inForce(self->m_defaultCursor));
    });
    s.mathHooks.insertLatexFromToolbar = [self](const QString &latex, bool isBlock) {
        if (self)
            insertToolbarLatex(self, latex, isBlock);
    };
    s.mathHooks.openFormulaEditorFromMenu = [self] {
        if (self)
            openMenuFormulaEditor(self);
    };
    // While an outside text is being loaded the state's changes are not the user's, so no draft is
    // reported until the reload has ended.
    s.onDraftPayloadChanged = [this](const DraftPayload &payload) {
        if (m_reloading)
            return;
        if (m_params.onDraftChanged)
            m_params.onDraftChanged(payload);
    };
    s.viewHooks.requestRebuild = [this] { onRebuildRequested(); };
    wireOverlays();
    m_find = std::make_unique<RichDocFind>(
        s, RichDocFind::Host{this, [this] { return m_params.paperColorHex; }, [this] { requestEditorFocus(); }});
    // The state gives up an editor that the current view may still be showing. If it is, the
    // editor is kept until that view is destroyed; if not, it is released here by going out of
    // scope.
    s.onEditorRetired = [this](std::unique_ptr<Editor> editor) {
        if (!m_view || m_viewEditor != editor.get())
            return;
        // Stored before the view is retired: the view still refers to the editor until its
        // deferred deletion runs.
        m_retiredEditors.push_back(std::move(editor));
        retireView();
        // The new editor normally asks for a rebuild itself; this catches a load that does not.
        QTimer::singleShot(0, this, [this] {
            if (!m_disposed && !m_view)
                buildEditorView();
        });
    };
    s.viewHooks.scrollPosition = [this]() -> std::optional<std::pair<double, double>> {
        if (!m_view)
            return std::nullopt;
        auto &p = m_view->documentScrollPosition();
        return std::make_pair(p.pixels(), p.maxScrollExtent());
    };
    s.viewHooks.jumpTo = [this](double to) {
        if (m_view)
            m_view->documentScrollPosition().jumpTo(to);
    };
    s.viewHooks.requestFocus = [this] { requestEditorFocus(); };
    s.viewHooks.nodesReordered = [this] {
        // The presenter is sent back to the document (its order changed, so it lays out
        // afresh) and the section rows are grouped again.
        const folivane::MutableDocument *doc = m_state->tryGetDocumentOrNull();
        if (m_view && doc && !doc->isEmpty()) {
            // Marking one node is enough to send the presenter through the document; the first is
            // taken because it exists whenever the document is not empty.
            m_view->presenter().markNodesChanged({doc->first()->id()});
            m_view->documentLayout().invalidateRowGroups();
        }
    };
    s.viewHooks.breakImeCompositionSoft = [this] { m_state->ime().breakImeCompositionSoft(); };
    s.viewHooks.onMarkdownChanged = [this](const QString &md) {
        if (m_params.onMarkdownChanged)
            m_params.onMarkdownChanged(md);
    };
    s.keys().keyHooks.hasPrimaryFocus = [this] {
        auto *f = focusNode();
        return f && f->hasPrimaryFocus();
    };
    s.keys().keyHooks.clientComposingRange = [this]() -> std::optional<std::pair<int, int>> {
        // The client is the input method's connection to the text; without one, or without a
        // value, there is no composing range to report.
        auto *client = m_imeInterceptor.client();
        auto *value = client ? client->currentTextEditingValue() : nullptr;
        if (!value)
            return std::nullopt;
        return std::make_pair(value->composing.start, value->composing.end);
    };
    s.keys().keyHooks.onFontSizeChanged = [this](double size) {
        if (m_params.onFontSizeChanged)
            m_params.onFontSizeChanged(size);
    };
    // Assigned only when the params bring a handler, so the key handler can see an empty hook as
    // "no pen mode".
    if (m_params.onTogglePenMode)
        s.keys().keyHooks.togglePenMode = m_params.onTogglePenMode;
    // The format painter: Escape turns it off, and the cross-hair shows over the text while it
    // is armed.
    s.keys().keyHooks.disarmFormatPainter = [this] { return m_state->formatPainter().disarmByKey(); };
    s.formatPainter().onChanged = [this] {
        // The painter's address serves as the key for its cursor hold. Holding with no cursor
        // gives the hold up again, and other holders are not touched.
        const void *owner = &m_state->formatPainter();
        m_hoverCursor->hold(owner, m_state->formatPainter().armed() ? std::optional(Qt::CrossCursor) : std::nullopt);
    };
    // Formatting keys reach the state's formatting operations.
    s.keys().keyHooks.toggleInlineAttribution = [this](const QString &id) { m_state->inlineFormatting().toggleInlineAttribution(named(id)); };
    s.keys().keyHooks.toggleBlockquoteNode = [this] { m_state->blockFormatting().toggleBlockquoteNode(); };
    s.keys().keyHooks.toggleUnorderedListNode = [this] { m_state->blockFormatting().toggleUnorderedListNode(); };
    s.keys().keyHooks.toggleOrderedListNode = [this] { m_state->blockFormatting().toggleOrderedListNode(); };
    s.keys().keyHooks.toggleTaskNode = [this] { m_state->blockFormatting().toggleTaskNode(); };
    s.keys().keyHooks.toggleCodeBlockNode = [this] { m_state->blockFormatting().toggleCodeBlockNode(); };
    s.keys().keyHooks.setBlockAlign = [this](const QString &a) { m_state->blockFormatting().setBlockAlign(a); };
    s.keys().keyHooks.safeHeading = [this](int l) { m_state->blockFormatting().safeHeading(l); };
    s.keys().keyHooks.clearInlineFormattingFromPreferences = [this] { m_state->inlineFormatting().clearInlineFormattingFromPreferences(); };
    s.caretGuards().caretHooks.hiddenAttributions = [] { return InlineFormatting::hiddenAttributions(); };
    // Geometry for the controller and the scrolls: document-layout rectangles and the viewport.
    s.formattingHooks.positionRect = [this](const DocumentPosition &p) -> std::optional<QRectF> {
        return m_view ? m_view->documentLayout().getRectForPosition(p) : std::nullopt;
    };
    s.formattingHooks.animateScrollTo = [this](double to, int durationMs) {
        if (m_view)
            m_view->documentScrollPosition().animateTo(to, durationMs, QEasingCurve::OutCubic);
    };
    s.formattingHooks.revealPosition = [this](const DocumentPosition &p, double topGap, int durationMs) {
        if (!m_view)
            return;
        // The target is given as a question instead of a number, so it can be answered again if
        // the layout moves during the animation. A top of 500 with a gap of 40 aims at 460, and no
        // rectangle means no target.
        m_view->animateToDocumentOffset(
            // The view owns the scroll position that keeps this query, so it outlives it.
            [view = m_view.get(), p, topGap]() -> std::optional<double> {
                const auto rect = view->documentLayout().getRectForPosition(p);
                return rect ? std::optional<double>(rect->top() - topGap) : std::nullopt;
            },
            durationMs);
    };
    s.formattingHooks.blockIdAtOffset = [this](QPointF offset) -> std::optional<QString> {
        if (!m_view)
            return std::nullopt;
        // The layout reports "nothing here" as an empty id, which is turned into no value for the
        // state.
        const QString id = m_view->documentLayout().nodeIdAtOffset(offset);
        return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    };
    s.sections().hooks.blockRect = [this](const QString &id) -> std::optional<QRectF> {
        return m_view ? m_view->documentLayout().componentRect(id) : std::nullopt;
    };
    s.sections().hooks.moveNotice = [this](BlockMoveNotice kind) {
        // Glyphs of the icon font: align to top, align to bottom, four-way move arrows.
        const auto &t = S::current();
        if (kind == BlockMoveNotice::atTop)
            m_state->overlays().showEditorToast(t.block_move_at_top(), 0xE25A);
        else if (kind == BlockMoveNotice::atBottom)
            m_state->overlays().showEditorToast(t.block_move_at_bottom(), 0xE258);
        else
            m_state->overlays().showEditorToast(t.block_move_drag_cards(), 0xE89F);
    };
    // A card laid out on a board (not stacked, nor in an overview) moves by its grip, not by keys.
    s.sections().hooks.shownAsFreeRegion = [this](const QString &cardId) {
        if (!m_view)
            return false;
        const SingleColumnDocumentLayout &layout = m_view->documentLayout();
        for (const LayoutRowGroup &g : layout.rowGroups()) {
            // Rows that are not free boards, and boards shown as an overview, are passed over. The
            // card has to have a rectangle in a remaining board's geometry to count.
            if (!g.freeRegion || g.freeRegion->overview)
                continue;
            if (const auto geometry = layout.freeRegionGeometry(g.id); geometry && geometry->cardRects.contains(cardId))
                return true;
        }
        return false;
    };
    s.sections().hooks.layoutWidth = [this]() -> std::optional<double> {
        // Written as "not greater than zero" so that a width that is not a number is refused along
        // with zero.
        if (!m_view || !(m_view->documentLayout().width() > 0))
            return std::nullopt;
        return m_view->documentLayout().width();
    };
    s.formattingHooks.viewportHeight = [this]() -> std::optional<double> {
        if (!m_view)
            return std::nullopt;
        return m_view->documentScrollPosition().viewportDimension();
    };
    s.formattingHooks.positionInFirstLineAtX = [this](const QString &id, double globalX) -> std::optional<DocumentPosition> {
        if (!m_view)
            return std::nullopt;
        // The first character's rectangle tells where the first line lies; its vertical centre is
        // combined with the wanted horizontal position below.
        const auto start = m_view->documentLayout().getRectForPosition(DocumentPosition(id, TextNodePosition(0)));
        if (!start)
            return std::nullopt;
        // Just the horizontal coordinate matters here. The zeros stand in for the vertical one,
        // which comes from the first line.
        const QPoint local = m_view->viewport()->mapFromGlobal(QPoint(int(globalX), 0));
        const QPointF doc = m_view->viewportToDocument(QPointF(local.x(), 0));
        const auto nearest = m_view->documentLayout().getDocumentPositionNearestToOffset(QPointF(doc.x(), start->center().y()));
        // The nearest position may lie in a neighbouring block, for instance beside a card; that
        // is refused so that the caret does not land in a block nobody asked for.
        if (!nearest || nearest->nodeId() != id)
            return std::nullopt;
        return nearest;
    };
    // Copied by value, so `setParams` has to assign both again when new handlers arrive.
    s.history().hooks.routeInkOrDecorationUndo = m_params.onUndoInkOrDecoration;
    s.history().hooks.routeInkOrDecorationRedo = m_params.onRedoInkOrDecoration;
    s.imeHooks.clientComposingRange = s.keys().keyHooks.clientComposingRange;
    // A reset of the input method goes through a full rebuild, which also creates a new text
    // input.
    s.imeHooks.resetEditorView = [this] { buildEditorView(); };
    s.imeHooks.focusHasFocus = [this] {
        auto *f = focusNode();
        return f && f->hasFocus();
    };
    s.imeHooks.unfocus = [this] {
        if (auto *f = focusNode())
            f->unfocus();
    };
    s.imeHooks.diagnostic = [](const QString &line) { DiagnosticLog::instance().record(line); };
    // The new value is not needed: the caret layer asks the state for it while painting, so a
    // repaint is enough to hide or show the caret.
    s.imeHooks.caretSuppressedChanged = [this](bool) {
        if (m_view)
            m_view->update();
    };
    s.imeHooks.commitComposition = [] {
        if (auto *im = QGuiApplication::inputMethod())
            im->commit();
    };
    s.caretGuards().caretHooks.dismissLatexPreview = [this] { m_latexPreview->dismissLatexPreview(); };
    // The keyboard moving into the card itself keeps it.
    s.caretGuards().caretHooks.latexPreviewPinned = [this] {
        return m_latexPreview->pinned() || m_latexPreview->holdsFocus();
    };
    // The keyboard back in the text: no embedded block holds it any more. The view counts as
    // focused while a block inside it has the keyboard, so only the text input itself counts.
    s.caretGuards().caretHooks.setEmbeddedFocus = [self = QPointer<RichDocEditor>(this),
                                                   focus = embeddedFocusHandle()](bool on) {
        auto f = focus.lock();
        if (f && self && !on && self->inputWidget() && QApplication::focusWidget() == self->inputWidget())
            f->handleEmbeddedFocusReturn();
    };
    s.caretGuards().caretHooks.focusWithinThisEditor = [this] {
        // Counts focus on the editor itself and on its descendants; a dialog or another window
        // does not count.
        QWidget *focus = QApplication::focusWidget();
        return focus && (focus == this || isAncestorOf(focus));
    };

    // The interceptor takes the reverse of the setting: it undoes the platform's punctuation when
    // smart punctuation is off.
    m_imeInterceptor.undoSmartPunctuation = !m_params.smartPunctuation;
    m_imeInterceptor.onImeCorruption = [this](const QString &reason) { m_state->ime().recoverImeAfterCorruption(reason); };
    m_imeInterceptor.onBeforeDeltaBatch = [this] { m_state->ime().dropStaleComposingRegion(); };
    m_imeInterceptor.onTextBatchChanged = [this] {
        // Called at both ends of a batch. At the start the edit guard is raised and the composing
        // state left alone, because the range is still changing; at the end the guard is lowered
        // and the range read.
        if (m_imeInterceptor.applyingTextBatch) {
            m_state->editGuards().beginImeBatch(true);
            return;
        }
        m_state->editGuards().endImeBatch();
        const auto range = m_state->keys().keyHooks.clientComposingRange();
        // A range counts as composing only if both ends are set and differ: 3 to 5 does, 3 to 3
        // and -1 to -1 do not.
        m_state->ime().setImeComposing(range && range->first >= 0 && range->second >= 0 && range->first != range->second);
    };
    wireClipboard();
}

// The clipboard keys work on the application's clipboard through the host the pane lends; the
// host is taken once, so what it answers (note, attachments) must follow the open note itself.
void RichDocEditor::wireOverlays() {
    // Gives the state's overlays their place on the screen and connects the insert commands to the
    // document. Toasts and prompts belong to the window, not to this widget, so they are not
    // clipped to the editor's area.
    RichDocEditorState &s = *m_state;
    s.overlays().overlayHooks.editorBox = [this]() -> std::optional<QRectF> {
        // Before the first layout the widget has no size, and an overlay would have nowhere to go.
        if (width() <= 0 || height() <= 0)
            return std::nullopt;
        // The box is in the window's coordinates, the same space the toast layer is created in.
        return QRectF(mapTo(window(), QPoint(0, 0)), QSizeF(size()));
    };
    s.overlays().overlayHooks.insertToastLayer = [this](const QRectF &box, const QString &message, int icon) -> QObject * {
        const QColor paper = editorToastPaper(m_params.paperColorHex, palette().color(QPalette::Window));
        return new EditorToastLayer(window(), box, message, icon, paper);
    };
    s.overlays().overlayHooks.promptInlineText = [this](const QPointF &position, const QString &hint, const QString &initialText,
                                             std::function<void(std::optional<QString>)> done) {
        new InlineTextPrompt(window(), position, hint, initialText, colorWithFallback(m_params.paperColorHex, Qt::white),
                             std::move(done));
    };
    s.overlays().overlayHooks.applyMouseCursor = [this](Qt::CursorShape cursor) {
        if (!m_view)
            return;
        // The embedded view cursor is a marker for "none of ours": unsetting lets the viewport
        // fall back to the cursor Qt would use without an own one.
        if (cursor == kEmbeddedViewCursor)
            m_view->viewport()->unsetCursor();
        else
            m_view->viewport()->setCursor(cursor);
    };
    s.overlays().overlayHooks.dismissWikiLinkOverlay = [this] { m_links->wiki().dismissWikiLinkOverlay(); };
    s.overlays().overlayHooks.hideWysInsertMenu = [this] { m_slash->hideWysInsertMenu(); };
    // The insertion helper is made for the one call over the lasting state, so it carries nothing
    // from one command to the next. The sibling hooks below follow the same pattern.
    s.blockInsertHooks.insertTable = [state = &s](int columns, int rows) {
        BlockInsertion(*state).insertTableNodeAtCaret(columns, rows);
    };
    s.blockInsertHooks.insertHrBlock = [state = &s] { BlockInsertion(*state).insertHrBlock(); };
    s.blockInsertHooks.insertDiagramBlock = [state = &s] { BlockInsertion(*state).insertDiagramNodeAtCaret(); };
    s.blockInsertHooks.insertInkCanvasBlock = [this] { embeddedBlocks().insertInkCanvasBlock(); };
    s.blockInsertHooks.insertCanvasBlock = [this] { embeddedBlocks().insertCanvasBlock(); };
    s.blockInsertHooks.insertFoldMarker = [state = &s] { insertCollapsibleAfterCaret(*state); };
    s.blockInsertHooks.canvasLabels = [this] { return embeddedBlocks().getCanvasLabelsFromOutside(); };
    s.blockInsertHooks.addAiCanvasData = [this](const Json &data) { return embeddedBlocks().addAiCanvasDataFromOutside(data); };
    s.blockInsertHooks.insertParagraphsAfterBlocks =
        [state = &s](const std::vector<std::pair<std::optional<QString>, QString>> &items, bool moveCaret) {
            BlockInsertion(*state).insertParagraphsAfterBlocks(items, moveCaret);
        };
    s.formattingHooks.showToast = [this](const QString &message) { m_state->overlays().showEditorToast(message, kIconFormatClear); };
}

void RichDocEditor::syncLoadingHud() {
    // Brings the overlay in line with the state and may be called as often as wanted: not opening
    // removes it, opening creates it once, and an existing one is left as it is.
    if (!m_state->open().isOpening() || m_disposed) {
        delete m_loadingHud.data();
        return;
    }
    if (m_loadingHud)
        return;
    const QColor paper = colorWithFallback(m_params.paperColorHex, Qt::white);
    // Without a valid font colour the ink is chosen for contrast with the paper, so the overlay
    // stays readable on a dark page too.
    const QColor ink = colorWithFallback(m_params.fontColor, getHighContrastInkColor(paper));
    m_loadingHud = buildLoadingHudOverlay(ink, paper, m_state->open().loadingMarkdown().size(), this);
    m_loadingHud->setGeometry(rect());
    m_loadingHud->show();
    // The overlay is a sibling of the view, so it has to be raised to lie over it.
    m_loadingHud->raise();
}

void RichDocEditor::wireClipboard() {
    // Runs at most once with effect: without a host there is nothing to wire, and an existing
    // clipboard keeps its host and key hooks.
    if (!m_params.clipboardHost || m_clipboard)
        return;
    ClipboardHost host = *m_params.clipboardHost;
    // Copy, cut and paste report on the editor's own toast.
    host.showToast = [this](const QString &message, int icon) { m_state->overlays().showEditorToast(message, icon); };
    // The pane's own way of giving back the focus wins; the editor's fills in when there is none.
    // The toast above is replaced in either case.
    if (!host.requestFocus)
        host.requestFocus = [this] { requestEditorFocus(); };
    // The port has to exist before the clipboard, which is given a reference to it, and has to
    // live as long.
    m_clipboardPort = std::make_unique<QtClipboardPort>();
    m_clipboard = std::make_unique<EditorClipboard>(*m_state, *m_clipboardPort, std::move(host));
    m_state->keys().keyHooks.copySelection = [this] { m_clipboard->copySelectionToClipboardFromContextMenu(); };
    m_state->keys().keyHooks.cutSelection = [this] { m_clipboard->cutSelectionToClipboardFromContextMenu(); };
    m_state->keys().keyHooks.pastePlainText = [this] { m_clipboard->pasteAsPlainText(); };
    m_state->keys().keyHooks.handleCtrlVPaste = [this] { m_clipboard->handleCtrlVPaste(); };
}

void RichDocEditor::initState() {
    // The order matters: hooks first, then font sizes, then the document, then the view.
    // `m_initialised` is still false while the document opens, so rebuild requests raised by that
    // are ignored and one view is built at the end.
    wireState();
    m_state->keys().setBaseFontSize(m_params.fontSize);
    m_state->keys().setRuntimeFontSize(m_params.fontSize);
    // The application-level key handler sees every key before the focused view.
    if (!m_keyboardHandlerRegistered) {
        // Installed on the application, this filter sees events for every object in it, so
        // `eventFilter` has to check whom an event is for. `dispose` removes it again.
        qApp->installEventFilter(this);
        m_keyboardHandlerRegistered = true;
    }
    DocumentOpen::OpenInput input;
    input.markdown = m_params.markdown;
    input.draftMap = m_params.draftMap;
    input.draftText = m_params.draftJson;
    input.header = m_params.headerNode;
    input.footer = m_params.footerNode;
    input.forceInitialDraftEmit = m_params.forceInitialDraftEmit;
    // Counted before the document opens, so the draft code can tell later whether the user has
    // typed since.
    const qint64 inputsAtOpen = m_state->input().userInputs();
    m_state->open().startUp(input);
    // The controller is attached after the document has been started up, so what it reaches
    // through the state is already there.
    if (m_params.controller) {
        m_params.controller->attach(*m_state);
        // Mentions of another note count on word boundaries as the knowledge graph finds them.
        m_params.controller->links().mentionBoundary = kg::mentionBoundaryOk;
    }
    m_initialised = true;
    buildEditorView();
    // The opening tasks, after the first frame.
    QPointer<RichDocEditor> self(this);
    m_state->afterFrame([this, inputsAtOpen] {
        // The editor can be disposed before the first frame ends; the opening tasks are then
        // dropped.
        if (!m_state->mounted())
            return;
        m_state->caretGuards().autoFocusOnInit();
        m_state->drafts().adoptGivenDraftAsLastEmitted(m_params.draftJson, inputsAtOpen);
        if (!m_state->open().isOpening()) {
            // The node list is copied before the walk, because a repair may replace nodes in the
            // document while the loop runs. The step is skipped when the draft came from the
            // primary document.
            if (!m_params.draftFromPrimaryDocument)
                if (auto *doc = m_state->tryGetDocumentOrNull())
                    for (const auto &n : std::vector<DocumentNodePtr>(doc->nodes()))
                        if (nodeAs<ParagraphNode>(n))
                            m_state->legacyRepairs().normalizeLegacyLinksToNativeInParagraphOnLoad(n);
            // Taken after the link repair, so that undoing back to the start does not bring the
            // old link form back.
            m_state->history().pushHistorySnapshot(QStringLiteral("init"));
        }
        // These two also run while a long note is still opening; the repair and the first snapshot
        // do not.
        m_state->history().updateHistoryVN();
        listenToComposer();
    });
}

void RichDocEditor::listenToComposer() {
    // Called after each build and each rebuild request. The attach calls come before the early
    // return, so links and slash menu are attached even when the composer is the same.
    m_links->attach();
    m_slash->attach();
    auto *composer = m_state->composer();
    if (composer == m_listenedComposer)
        return;
    // A replaced composer may be gone already: its listener stays with it and checks that its
    // composer is still the current one.
    m_listenedComposer = composer;
    m_selectionListener = 0;
    // The listener keeps the composer's address just to compare it with the current one. It does
    // not use it, since a replaced composer may already be destroyed.
    if (composer)
        m_selectionListener = composer->selectionNotifier().addListener([this, self = QPointer<RichDocEditor>(this), composer] {
            if (self && !m_disposed && m_state->composer() == composer) {
                // The guard runs first, as it may move the caret out of hidden markup; what
                // follows should see the corrected position.
                m_state->caretGuards().guardCursorAgainstHiddenZones();
                scheduleCaretReveal();
                checkInlineMathPlaceholderClick();
                if (m_narrowMode)
                    m_narrowMode->syncSectionNarrowModes();
                followCaptionSlot();
            }
        });
}

void RichDocEditor::scheduleCaretReveal() {
    // Several selection changes in one turn lead to one reveal: the flag stays up until the queued
    // call has run. Without a receiver nothing is scheduled.
    if (!m_params.onRevealCaretHorizontally || m_caretRevealScheduled)
        return;
    m_caretRevealScheduled = true;
    // After the edit's layout, where the caret now shows.
    QTimer::singleShot(0, this, [this] {
        // Lowered before the checks, so that a call that ends early does not block the later ones.
        m_caretRevealScheduled = false;
        auto *composer = m_state->composer();
        if (m_disposed || !m_view || !composer || !composer->selection() || !m_params.onRevealCaretHorizontally)
            return;
        // The layout is brought up to date first; otherwise the caret's rectangle would be that of
        // the text before the edit.
        m_view->ensureLaidOut();
        const auto rect = m_view->documentLayout().getRectForPosition(composer->selection()->extent());
        if (!rect)
            return;
        // The point reported is the left edge of the caret at half its height, in global
        // coordinates.
        const QPointF shown = m_view->documentToViewport(QPointF(rect->left(), rect->center().y()));
        m_params.onRevealCaretHorizontally(m_view->viewport()->mapToGlobal(shown.toPoint()));
    });
}

void RichDocEditor::retireView() {
    // Takes the current view off the screen and queues its deletion. The view is not deleted on
    // the spot, so a call that came from inside it can still return through it.
    if (!m_view)
        return;
    // The live widgets are children of the view's viewport, and Qt deletes children with their
    // parent. They are detached first, so their state moves on to the next view.
    if (m_inkStates)
        m_inkStates->unparent();
    if (m_canvasStates)
        m_canvasStates->unparent();
    if (m_collapsibleStates)
        m_collapsibleStates->unparent();
    // The focus is remembered across calls by or-ing, because an editor change may retire the view
    // before the build that replaces it. `buildEditorView` reads and clears it.
    m_focusAtRetire = m_focusAtRetire || (focusNode() && focusNode()->hasFocus());
    if (m_listenedFocus && m_focusListener)
        m_listenedFocus->removeListener(m_focusListener);
    m_listenedFocus = nullptr;
    m_focusListener = 0;
    // Ownership passes from the smart pointer to the event loop. The list holds guarded pointers,
    // which turn null by themselves when the views are destroyed.
    FolivaneView *old = m_view.release();
    m_viewEditor = nullptr;
    layout()->removeWidget(old);
    old->hide();
    m_retiringViews.push_back(old);
    connect(old, &QObject::destroyed, this, [this] {
        // Qt has already cleared the guarded pointer when it announces the destruction, so the
        // view concerned shows up here as null. When the last view is gone, no one refers to the
        // retired editors any longer and they are freed.
        std::erase_if(m_retiringViews, [](const QPointer<FolivaneView> &v) { return v.isNull(); });
        if (m_retiringViews.empty())
            m_retiredEditors.clear();
    });
    old->deleteLater();
}

EditorTypography RichDocEditor::blockTypography() const {
    EditorTypography t;
    t.fontSize = m_state->keys().runtimeFontSize();
    t.lineHeight = m_params.lineHeight;
    // The unit is one body line: a ruled row, or on plain paper the text's own line height.
    const double rows = m_params.paper && m_params.paper->rows ? m_params.paper->rows->lineHeight : 0;
    t.ruledPaper = rows > 0;
    // A font size of 16 at line height 1.6 gives a unit of 25.6 on plain paper; on ruled paper
    // with rows of 28 the unit is 28 whatever the font.
    t.ruleUnit = t.ruledPaper ? rows : t.fontSize * m_params.lineHeight;
    t.captionHeights = m_captionPairHeights;
    t.inkLayoutLocked = m_params.inkLayoutLocked;
    // A page whose ink is locked to its layout keeps the old spacing even if a rhythm is set, as
    // other gaps would move the text under the drawing.
    t.unifiedSpacing = m_params.blockRhythm.has_value() && !m_params.inkLayoutLocked;
    return t;
}

std::shared_ptr<ImageBlockHost> RichDocEditor::imageHost() {
    // Host and pointer router are made once and keep their image states across builds. The
    // settings below are written anew at each call, since they come from params that may have
    // changed.
    if (!m_imageHost) {
        m_imageHost = std::make_shared<ImageBlockHost>();
        m_imageHost->editor = [this] { return m_state->editor(); };
        m_imageHost->newNodeId = [this] { return m_state->ids().uniqueNid(); };
        m_imageHost->selectionContext = [this]() -> const BlockSelectionContext * { return m_blockSelection.get(); };
        m_imagePointer = std::make_unique<ImagePointerRouter>(m_imageHost);
    }
    m_imageHost->loadBytes = m_params.onImageResolve;
    m_imageHost->onOpenAttachment = m_params.onOpenAttachment;
    // Table cell images load through the same resolver.
    m_tableHost->resolveResourceBytes = [load = m_params.onImageResolve](const QString &ref, TableEditHost::ResourceDone done) {
        if (!load) {
            done(std::nullopt);
            return;
        }
        load(attachmentReference(ref), [done](std::optional<QByteArray> bytes, std::optional<QString> error) {
            if (error)
                DiagnosticLog::instance().record(QStringLiteral("[Table] a cell image did not load: %1").arg(*error));
            done(error ? std::nullopt : bytes);
        });
    };
    m_tableHost->saveImage = m_params.onImageSave;
    // States of images that are no longer in the document are let go here, once per build.
    m_imageHost->dropStatesNotIn(m_state->tryGetDocumentOrNull());
    m_imageHost->textColor = colorOr(m_params.fontColor, Qt::black);
    m_imageHost->paperColor = colorOr(m_params.paperColorHex, Qt::white);
    m_imageHost->fontSize = m_params.fontSize;
    m_imageHost->typography = blockTypography();
    wireImageBlockActions(*m_imageHost, *this);
    return m_imageHost;
}

std::vector<std::pair<BuilderSlot, ComponentBuilderPtr>> RichDocEditor::paragraphTypographyBuilders() const {
    // Gives fresh builders for the drop cap and the indent, in the current font size and inks.
    // Both a full build and `applyMargins` use it, so the two cannot drift apart.
    std::vector<std::pair<BuilderSlot, ComponentBuilderPtr>> out;
    const double fontSize = m_state->keys().runtimeFontSize();
    if (m_params.dropCapEnabled) {
        DropCapSettings settings;
        // The dense rhythm (the unified rhythm from level 3 on) asks for the true form.
        settings.useTrueDropCap = blockTypography().unifiedSpacing && *m_params.blockRhythm >= 3;
        // The document decides which paragraph comes first and may carry the cap, so the builder
        // has to be made for the current one.
        settings.document = m_state->tryGetDocumentOrNull();
        settings.fontSize = fontSize;
        settings.fontFamily = m_params.fontFamily;
        settings.inkColor = colorOr(m_params.fontColor, Qt::black);
        settings.selectionColor = selectionInk(m_params.fontColor);
        // On ruled paper the cap spans whole rows.
        if (const EditorTypography typography = blockTypography(); typography.ruledPaper)
            settings.typography = typography;
        out.emplace_back(BuilderSlot::dropCap, std::make_shared<DropCapParagraphBuilder>(std::move(settings)));
    }
    // The indent is two font sizes wide: 32 at a font size of 16.
    if (m_params.firstLineIndent)
        out.emplace_back(BuilderSlot::firstLineIndent, std::make_shared<FirstLineIndentParagraphBuilder>(true, 2 * fontSize,
                                                                                                 m_state->tryGetDocumentOrNull()));
    return out;
}

void RichDocEditor::followDropCapParagraph() {
    // Called at each build. It notes the paragraph that has the cap now and, once per document,
    // starts listening for edits that hand the cap to another one.
    auto *document = m_state->tryGetDocumentOrNull();
    if (!document)
        return;
    // Every build gives the cap to the paragraph that is first now.
    m_dropCapParagraph = DropCapParagraphBuilder::firstContentParagraphId(*document);
    if (document == m_dropCapListenedDocument)
        return;
    // A second listener on the same document would do each rebuild twice, so the document listened
    // to is remembered. The listener compares documents itself and falls silent when the state has
    // moved on.
    m_dropCapListenedDocument = document;
    // The cap goes with the first content paragraph: when another paragraph becomes it (text
    // typed above, the first one emptied), both are built again.
    document->addListener([this, document](const DocumentChangeLog &) {
        // Without the cap nothing follows it (switching it on builds every block anew).
        if (m_state->tryGetDocumentOrNull() != document || !m_params.dropCapEnabled)
            return;
        const QString first = DropCapParagraphBuilder::firstContentParagraphId(*document);
        if (first == m_dropCapParagraph)
            return;
        // Both the old and the new holder need rebuilding. An empty id, meaning there was or is no
        // such paragraph, is taken out of the set.
        QSet<QString> ids{m_dropCapParagraph, first};
        ids.remove(QString());
        // Updated before the rebuild, so a change raised by the rebuild compares against the new
        // holder.
        m_dropCapParagraph = first;
        if (m_view)
            m_view->documentLayout().rebuildComponents(ids);
    });
}

void RichDocEditor::buildEditorView() {
    // Replaces the view as a whole: retires the old one, collects the block builders, sets up
    // layers, row grouping and input, creates the view and hangs listeners on it. Needed when the
    // editor or the set of builders changes; for colours, margins and font size `applyMargins` is
    // enough. Does nothing without an editor or after disposal.
    Editor *editor = m_state->editor();
    if (!editor || m_disposed)
        return;
    // The tables' and drawings' live states outlast the view (they move into the next one's viewport).
    m_tableHost->unparentStates();
    m_inkStates->unparent();
    m_canvasStates->unparent();
    m_collapsibleStates->unparent();
    retireView();
    // Filled in by `retireView`, either just now or earlier when the state gave up the editor. The
    // focus goes back to the new view at the end of this function.
    const bool hadFocus = m_focusAtRetire;
    m_focusAtRetire = false;
    retireView();

    Folivane config;
    config.editor = editor;
    config.scrollController = m_params.scrollController;
    config.inputName = QStringLiteral("daveruz_editor_") + m_params.noteId;
    // Custom blocks: the caches of this editor keep only nodes its document still holds, and a
    // new selection context is made for each build.
    m_customBlockCaches->dropNotIn(m_state->tryGetDocumentOrNull());
    m_blockSelection = std::make_shared<BlockSelectionContext>();
    m_blockSelection->composer = m_state->composer();
    m_blockSelection->document = m_state->tryGetDocumentOrNull();
    m_blockSelection->focusEditor = [this] { m_state->caretGuards().focusEditorForBlockSelection(); };
    // The menu is looked up when it is needed, as it may be set after the build and is cleared by
    // `dispose`.
    m_blockSelection->showContextMenu = [this](QPointF global) {
        if (m_contextMenu && !m_disposed)
            m_contextMenu->showEditorContextMenuForBlock(global);
    };
    m_blockSelection->color = colorOr(m_params.fontColor, Qt::black);
    m_blockSelection->isBlockForComposition = &BlockClassification::isBlockForComposition;
    m_blockSelection->componentGlobalRect = [this](const QString &key) -> std::optional<QRectF> {
        if (!m_view)
            return std::nullopt;
        const auto rect = m_view->documentLayout().componentRect(key);
        if (!rect)
            return std::nullopt;
        const auto &layout = m_view->documentLayout();
        // Both corners are converted, not just the origin, so the size is right at a scaled page
        // too.
        return QRectF(layout.getGlobalOffsetFromDocumentOffset(rect->topLeft()),
                      layout.getGlobalOffsetFromDocumentOffset(rect->bottomRight()));
    };
    // Builders are gathered by slot; `ordered` below turns the slots into the list the view is
    // given.
    CustomBlockRegistry builders;
    builders.add(BuilderSlot::imageProxy, std::make_shared<ImageProxyBuilder>(imageHost()));
    {
        // Collapsible blocks: their live views outlast this build, one per node id.
        CollapsibleBuilderInputs in;
        in.fontFamily = resolveEditorBodyFont(m_params.bodyFontLevel, m_params.fontFamily).family;
        in.fontSize = m_state->keys().runtimeFontSize();
        in.textColor = colorOr(m_params.fontColor, Qt::black);
        in.paperColor = colorOr(m_params.paperColorHex, Qt::white);
        in.ruleUnit = m_params.paper && m_params.paper->rows ? m_params.paper->rows->lineHeight : 0;
        // On ruled paper the rows already give the distance, so no extra margin is added.
        in.marginV = in.ruleUnit > 0 ? 0 : 6;
        const QPointer<RichDocEditor> self(this);
        // The inputs are copied into this callback as they are now. Font, colours and margin
        // therefore have to be set above it; a later assignment would not reach the blocks.
        in.blockInputs = [self, in](const QString &nodeId) {
            CollapsibleBlockInputs block;
            block.nodeId = nodeId;
            // After the editor is gone a block still gets its id, with everything else at its
            // default.
            if (!self)
                return block;
            block.editor = self->m_state->editor();
            block.setSuppressEditorCaret = [self](bool value) {
                if (self && !self->m_disposed)
                    self->m_state->ime().setSuppressEditorCaret(value);
            };
            block.anchorSelectionToNode = [self](const QString &id, const folivane::NodePosition &position) {
                if (self && !self->m_disposed)
                    self->m_state->caretGuards().anchorSelectionToNode(id, position);
            };
            block.revealInBlock = [self](const QString &id, double localY) {
                if (self && !self->m_disposed)
                    self->revealInBlock(id, localY);
            };
            block.fontFamily = in.fontFamily;
            block.fontSize = in.fontSize;
            block.textColor = in.textColor;
            block.paperColor = in.paperColor;
            return block;
        };
        in.liveView = [self](CollapsibleBlockInputs inputs, std::shared_ptr<const folivane::CollapsibleBlockNode> node)
            -> CollapsibleBlockView * {
            if (!self || !self->m_collapsibleStates || self->m_disposed)
                return nullptr;
            // While a view is being constructed `m_view` does not point to it yet, so the viewport
            // may be null here. `placeCollapsibleBlocks` passes the real one after layout.
            QWidget *viewport = self->m_view ? self->m_view->viewport() : nullptr;
            return self->m_collapsibleStates->stateFor(std::move(inputs), std::move(node), viewport, self->m_blockSelection);
        };
        builders.add(BuilderSlot::collapsible, std::make_shared<CollapsibleBlockBuilder>(std::move(in)));
    }
    {
        // List items and tasks in the body paragraph's font; numbers from this document's own
        // start numbers.
        EditorStyleSettings body;
        body.fontSize = m_state->keys().runtimeFontSize();
        body.lineHeight = m_params.lineHeight;
        body.textColor = colorOr(m_params.fontColor, Qt::black);
        const EditorBodyFont bodyFont = resolveEditorBodyFont(m_params.bodyFontLevel, m_params.fontFamily);
        body.fontFamily = bodyFont.family;
        body.fontFamilyFallback = bodyFont.fallback;
        body.ligature = m_params.ligature;
        ListStyleInputs lists;
        // The base style is worked out once and returned for whatever attributions are asked
        // about, so it is not computed again for each item.
        lists.paragraphBaseStyle = [base = editorParagraphBaseStyle(body)](const AttributionSet &) { return base; };
        lists.headingSizeForLevel = [size = body.fontSize](int level) { return size * headingRatio(level, false); };
        lists.selectionColor = selectionInk(m_params.fontColor);
        lists.ruleUnit = m_params.paper && m_params.paper->rows ? m_params.paper->rows->lineHeight : 0;
        lists.bodyFontSize = body.fontSize;
        // A line height of zero or less means that none is set; lists then use 1.6.
        lists.bodyLineHeight = body.lineHeight > 0 ? body.lineHeight : 1.6;
        builders.add(BuilderSlot::listItem, std::make_shared<ListItemBuilder>(
                                                       m_state->sharedListTasks(), lists,
                                                       orderedListHierarchyStyleFromText(m_params.orderedListStyle),
                                                       listRunBreakFromText(m_params.listBreakBehavior)));
        builders.add(BuilderSlot::task,
                     std::make_shared<TaskBuilder>(*editor, lists, [state = m_state.get()](int pointerId) {
                         state->caretGuards().markInEditorControlPointer(pointerId);
                     }));
    }
    builders.add(BuilderSlot::section, m_sectionChrome->makeBuilder(m_floatingChrome, m_blockSelection));
    builders.add(BuilderSlot::mathBlock, makeMathBlockBuilder(*this));
    builders.add(BuilderSlot::diagram, makeDiagramBuilder(*this));
    builders.add(BuilderSlot::inkCanvas, makeInkCanvasBlockBuilder(*this));
    builders.add(BuilderSlot::canvas, makeCanvasBlockBuilder(*this));
    // Rules, image captions, attachments, code blocks, quotes and blocks of unknown kinds.
    addBlockKindBuilders(builders, *this);
    for (auto &[slot, builder] : paragraphTypographyBuilders())
        builders.add(slot, std::move(builder));
    // Loaded contents of linked notes are kept across builds, less those whose block has left the
    // document. The embed and reference builders share them.
    m_linkedNotes->dropNotIn(m_state->tryGetDocumentOrNull());
    builders.add(BuilderSlot::embed, makeEmbedBlockBuilder(*this, m_linkedNotes));
    builders.add(BuilderSlot::refBlock, makeRefBlockBuilder(*this, m_linkedNotes));
    // A drawing survives if its node still exists and is still an ink canvas; a block that changed
    // its kind under the same id loses its live state.
    m_inkStates->dropNotIn([document = m_state->tryGetDocumentOrNull()](const QString &id) {
        const auto node = document ? document->getNodeById(id) : nullptr;
        return node && node->getMetadataValue(QStringLiteral("qxBlockType")).toString() == QStringLiteral("ink_canvas");
    });
    m_tableHost->dropTablesNotIn(m_state->tryGetDocumentOrNull());
    {
        // The table builder is given the width the document is laid out at, that is, the widget's
        // width divided by the page scale.
        auto tables = std::make_shared<TableComponentBuilder>(editor, m_tableHost.get(), m_blockSelection, m_params.fontFamily,
                                                                m_params.fontSize, colorOr(m_params.fontColor, Qt::black),
                                                                layoutWidth());
        tables->setRuleUnit(m_params.paper && m_params.paper->rows ? m_params.paper->rows->lineHeight : 0);
        builders.add(BuilderSlot::table, std::move(tables));
    }
    // Added to the standard slot ahead of the default builders.
    builders.add(BuilderSlot::standard, std::make_shared<DecoratedParagraphBuilder>());
    for (auto &builder : defaultComponentBuilders())
        builders.add(BuilderSlot::standard, std::move(builder));
    config.componentBuilders = builders.ordered();
    // The note header goes ahead of every other builder.
    if (m_params.headerBuilder)
        installHeaderBuilder(config);
    // So does the footer, whose node no other builder takes.
    if (m_params.footerBuilder) {
        // The mount is made once and lent to whatever footer builder is current, so the live
        // footer stays the same across builds.
        if (!m_footerMount)
            m_footerMount = std::make_shared<NoteFooterMount>();
        m_footerMount->parent = this;
        m_params.footerBuilder->setMount(m_footerMount);
        // Inserted at the front after the header's builder was, so it ends up ahead of it.
        config.componentBuilders.insert(config.componentBuilders.begin(), m_params.footerBuilder);
    }
    // Long notes lay out lazily except on fixed pages. Far blocks are sized from their text and
    // the editor's typography: its font size and line height, on ruled paper whole rows.
    config.lazyLayoutAllowed = !m_params.fixedPageMode;
    {
        LazyBlockEstimator estimator;
        const double rows = m_params.paper && m_params.paper->rows ? m_params.paper->rows->lineHeight : 0;
        estimator.fontSize = m_state->keys().runtimeFontSize();
        // With rows of 28 a far line counts 28; without rows a font size of 16 at 1.6 counts 25.6.
        // An estimate far from the real height would make the scroll range jump when blocks are
        // measured.
        estimator.lineHeight = rows > 0 ? rows : estimator.fontSize * m_params.lineHeight;
        estimator.ruleUnit = estimator.lineHeight;
        estimator.alignsToRule = rows > 0;
        config.lazyEstimator = estimator;
    }
    // The registry is captured by shared pointer, so the callback and the layer stay valid however
    // long the view lives on after being retired.
    config.ownerNodeAt = [registry = m_floatingChrome](QPointF p) { return registry->ownerNodeAt(p); };
    config.documentOverlayBuilders.push_back(
        [registry = m_floatingChrome](FolivaneContext &) { return std::make_unique<FloatingChromeLayer>(registry); });
    // The caret breathes instead of blinking; it shows only while the body has the keyboard
    // and no input method hides it.
    config.documentOverlayBuilders.push_back([this](FolivaneContext &context) -> std::unique_ptr<ContentLayer> {
        // Without a composer there is no selection and so no caret to draw; the builder then gives
        // no layer.
        if (!context.composer)
            return nullptr;
        const QPointer<RichDocEditor> self(this);
        auto caret = std::make_unique<BreathingCaretLayer>(
            *context.composer,
            [self]() -> QColor {
                // The colour is asked for while painting, and a transparent one is how the caret
                // is hidden. That is why focus and suppression need a repaint and no rebuild.
                if (!self || self->m_state->ime().caretSuppressed())
                    return Qt::transparent;
                auto *focus = self->focusNode();
                if (!focus || !focus->hasFocus())
                    return Qt::transparent;
                return colorOr(self->m_params.fontColor, Qt::black);
            },
            [self](const QRectF &documentRect) {
                // Each beat of the caret repaints its own rectangle, not the whole page.
                if (self && self->m_view)
                    self->m_view->viewport()->update(self->m_view->documentToViewport(documentRect).toAlignedRect());
            });
        // Blocks that take part in a selection as a whole, and embedded ones, show no text caret.
        // An id that names no node gets none either.
        caret->showsCaretIn = [self](const QString &id) {
            const auto node = self ? self->m_state->tryGetNodeById(id) : nullptr;
            return node && !BlockClassification::isBlockForComposition(node) && !BlockClassification::isEmbeddedBlockNode(node);
        };
        return caret;
    });
    config.rowGroupsAffectedBy = [this](const QString &id) { return affectsRowGroups(id); };
    // No block shows what a table holds (a caption is a paragraph after an image): a cell edit
    // rebuilds the table's view model alone.
    config.contentReadByNoNeighbour = [](const folivane::DocumentNode &node) { return typeid(node) == typeid(TableNode); };
    // A section's attributes and a member's placement live in metadata the view models do not
    // show: their edits regroup the rows here.
    if (auto *document = m_state->tryGetDocumentOrNull(); document && document != m_sectionListenedDocument) {
        // One listener per document, remembered so that a rebuild of the view does not add
        // another.
        m_sectionListenedDocument = document;
        document->addListener([this, document](const DocumentChangeLog &log) {
            if (!m_view || m_state->tryGetDocumentOrNull() != document)
                return;
            // The first change that matters is enough, as the groups are thrown away as a whole.
            // The cast holds because the kind is tested before it.
            for (const auto &change : log.changes())
                if ((change->kind() == DocumentChangeKind::nodeChanged || change->kind() == DocumentChangeKind::nodeInserted) &&
                    affectsRowGroups(static_cast<const NodeDocumentChange &>(*change).nodeId())) {
                    m_view->documentLayout().invalidateRowGroups();
                    return;
                }
        });
    }
    followDropCapParagraph();
    // Row state, narrow mode, export and card mover are made at the first build and kept; they
    // reach the view through the editor or through the arguments they are handed, so a new view
    // needs no new ones.
    if (!m_sectionRows)
        m_sectionRows = std::make_unique<SectionRowState>();
    if (!m_narrowMode) {
        m_narrowView = std::make_unique<EditorNarrowModeView>(*this);
        m_narrowMode = std::make_unique<SectionNarrowMode>(*m_state, *m_sectionRows, *m_narrowView);
    }
    if (!m_canvasExport)
        m_canvasExport = std::make_unique<SectionCanvasExport>(*this);
    m_state->sectionViewCommands = m_canvasExport.get();
    if (!m_freeCardMover) {
        m_freeCardMover = std::make_unique<FreeCardMover>(
            [this](const QString &, const QString &cardId, const FreeCardBox &box) {
                // A move writes the whole placement and a resize just the width, each under a name
                // of its own. Both go through the board edits, not straight into the node.
                FreeBoardEdits(*m_state).patchCard(cardId, box.toSpatialPatch(), QStringLiteral("moveCard"));
            },
            [this](const QString &, const QString &cardId, double w) {
                FreeBoardEdits(*m_state).patchCard(cardId, Json{{"w", w}}, QStringLiteral("resizeCard"));
            },
            [this](const QString &sectionId, const QString &from, const QString &to) {
                SectionEdgeEdits(*m_state).addEdge(sectionId, from, to);
            },
            m_hoverCursor.get());
        // A card pulled off its board becomes a block drag into the flow.
        m_freeCardMover->setHandOff(&blockDrag());
        m_freeCardMover->setOnGripClick([this](const QString &, const QString &cardId, QPoint global) {
            // The menu runs as a detached task: the click returns at once and the menu's steps go
            // on while it is open. It gets a guarded editor pointer for that reason.
            runDetachedTask(showSectionCardStyleMenu(QPointer<RichDocEditor>(this), cardId, global), QStringLiteral("card style menu"));
        });
        m_edgeTaps = std::make_unique<SectionEdgeTaps>(
            [this](const QString &sectionId, const QString &edgeId, QPoint global, std::optional<QRect> label) {
                runDetachedTask(showSectionEdgeMenu(QPointer<RichDocEditor>(this), sectionId, edgeId, global, label),
                                QStringLiteral("connector menu"));
            });
        m_state->cardOps().hooks.cardStorageHeight = [this](const QString &cardId) -> std::optional<double> {
            // Without a view no height is known, and the card operations are told so instead of
            // getting a guess.
            return m_view ? FreeRegionQueries(m_view->documentLayout()).freeCardStorageHeight(cardId) : std::nullopt;
        };
    }
    config.resolveRowGroups = [this](const QStringList &ids, double width) {
        // Called by the layout with the ids and the width it works at. Everything in the context
        // is a question back to this editor, so each layout sees the caret, the hovered section
        // and the drag as they are then.
        const auto *document = m_state->tryGetDocumentOrNull();
        if (!document)
            return std::vector<LayoutRowGroup>{};
        SectionRowContext context;
        context.paperColorHex = m_params.paperColorHex;
        context.caretNodeId = [this] {
            const auto selection = m_state->composer() ? m_state->composer()->selection() : std::nullopt;
            return selection ? selection->extent().nodeId() : QString();
        };
        context.isImageNode = [this](const QString &id) { return bool(nodeAs<ImageNode>(m_state->tryGetNodeById(id))); };
        context.imageHasCaption = [this](const QString &id) { return m_state->blockClassification().imageHasCaption(id); };
        context.onCardGrew = [this](const QString &sectionId, const QString &cardId, double from, double to) {
            // Typing made the card grow into the cards below it: they move down together, as
            // one batch without an undo step of its own.
            const auto input = m_state->input().lastUserInputAt();
            // Growth counts as typing only within 1500 ms of the last user input. A card that
            // grows for another reason, such as a late image, does not push its neighbours.
            if (!m_view || !m_state->editor() || !input || m_state->clock().nowMs() - *input > 1500)
                return;
            const auto region = FreeRegionQueries(m_view->documentLayout()).regionOf(sectionId);
            if (!region)
                return;
            // The geometry is in displayed units while the edits are stored unscaled. A card shown
            // 300 wide at a scale of 0.5 is stored as 600.
            const double s = region->displayScale();
            FreeBoxList others;
            std::optional<FreeCardBox> grown;
            for (auto it = region->geometry().cardRects.cbegin(); it != region->geometry().cardRects.cend(); ++it) {
                const QPointF at = region->toStorage(it->topLeft());
                const FreeCardBox box(at.x(), at.y(), it->width() / s);
                // The grown card is told apart from the others here, since it pushes and is not
                // pushed itself.
                if (it.key() == cardId)
                    grown = box;
                else
                    others.emplace_back(it.key(), box);
            }
            if (!grown)
                return;
            // The first box marks the old bottom edge less 1: a card at 100 that was 40 high gives
            // 139. The last argument is the new height.
            FreeBoardEdits(*m_state).moveCardsDown(pushDownBelow(grown->copyWith({.y = grown->y() + from - 1}), others, *grown, to));
        };
        context.sectionRevealed = [this](const QString &id) {
            return m_view && m_view->documentLayout().hoveredGroupId() == id;
        };
        context.isDropTarget = [this](const QString &id) {
            return m_blockDrag && m_blockDrag->dropTargetSection().value() == std::optional<QString>(id);
        };
        // The placeholder and the fonts are copied at each call, so a change of language or font
        // shows with the next grouping.
        context.fontSize = m_params.fontSize;
        context.fontFamily = m_params.fontFamily;
        context.captionPlaceholder = S::current().section_caption_placeholder();
        if (m_narrowView && m_narrowView->overviewHintMayShow())
            context.overviewHint = S::current().section_overview_hint();
        // A new board settles to its cards' measured heights; a card just dropped on a board
        // is then moved sideways when, at its real height, its grip would crowd another card.
        context.wantsHeights = [this](const QString &id) {
            return FreeSectionSettling(*m_state).pending(id) || (m_blockDrag && m_blockDrag->pendingDropGaps().contains(id));
        };
        // Settling comes first, because it can move the cards whose gap the drag check then looks
        // at.
        context.onHeightsMeasured = [this](const QString &id, const QHash<QString, double> &heights) {
            if (m_disposed)
                return;
            FreeSectionSettling(*m_state).settleFreeSection(id, heights);
            if (m_blockDrag)
                m_blockDrag->checkDropGripGap(id);
        };
        // Remembered before the call, as grouping may switch sections between narrow and wide and
        // raise the counter.
        const int generation = m_sectionRows->narrowGeneration;
        auto groups = resolveRowGroups(*document, ids, width, context, m_sectionRows.get());
        // Sections went narrow or wide: the detail follows the caret again after this frame.
        if (m_sectionRows->narrowGeneration != generation)
            m_narrowView->afterFrame([this] { m_narrowMode->syncSectionNarrowModes(); });
        return groups;
    };
    config.selectionStyles.selectionColor = selectionInk(m_params.fontColor);
    // Layers go in before the view is made, like the stylesheet below, so the first layout already
    // has them.
    setPageLayers(config);
    FolivaneDesktopInputOptions options;
    // The interceptor sits between the platform's input method and the text. It belongs to the
    // editor and serves each new view in turn.
    options.clientDecorator = &m_imeInterceptor;
    // Taps on the empty spots of free sections come before every other tap handler.
    options.contentTapDelegateFactories.insert(options.contentTapDelegateFactories.begin(),
                                               m_sectionChrome->tapDelegateFactory());
    // Enter in a code block or diagram: the key handler took the key-down; its repeats stop
    // here, so a held Enter adds one line break only and never splits the block.
    KeyboardAction codeBlockEnterHalt = [this](const FolivaneContext &, const KeyEvent &event) {
        // Keys with modifiers and an input method in the middle of composing are left to the
        // others: Enter may be confirming a candidate there.
        if (!event.isDownOrRepeat() || !event.isEnter() || QGuiApplication::keyboardModifiers() != Qt::NoModifier ||
            m_state->ime().isMacOSImeComposingActive())
            return ExecutionInstruction::continueExecution;
        // A range is not handled here, as Enter has to replace it first.
        const auto selection = m_state->caretGuards().getCurrentSelection();
        if (!selection || !selection->isCollapsed())
            return ExecutionInstruction::continueExecution;
        auto p = nodeAs<ParagraphNode>(m_state->tryGetNodeById(selection->extent().nodeId()));
        if (!p)
            return ExecutionInstruction::continueExecution;
        // Older and newer nodes may name their kind in the block type or in the metadata, so both
        // are looked at for both kinds.
        const QString kind = p->getMetadataValue(QStringLiteral("qxBlockType")).toString();
        const bool code = p->blockType() == QStringLiteral("code_block") || kind == QStringLiteral("code_block");
        const bool diagram = p->blockType() == QStringLiteral("diagram") || kind == QStringLiteral("diagram");
        return code || diagram ? ExecutionInstruction::haltExecution : ExecutionInstruction::continueExecution;
    };
    // The link actions come first: they keep raw link markup whole and drive the completion list.
    std::vector<KeyboardAction> chain = m_links->keyboardActions();
    // The slash menu's keys follow the completion list's.
    chain.push_back([this](const FolivaneContext &context, const KeyEvent &event) {
        return m_slash->slashKeyboardAction(context, event);
    });
    chain.push_back(codeBlockEnterHalt);
    // Only a note with a header gets this action; without one Up on the first line has nowhere
    // else to go.
    if (m_viewHeaderBuilder)
        chain.push_back([this](const FolivaneContext &, const KeyEvent &event) { return arrowUpIntoHeader(event); });
    // Alt+Up and Alt+Down move the caret's blocks past their neighbour (the text input would
    // otherwise take them as paragraph moves of the caret).
    chain.push_back([this](const FolivaneContext &, const KeyEvent &event) {
        const HardwareKeyboard &keys = HardwareKeyboard::instance();
        // Exactly Alt and an arrow: with a further modifier, or without a controller to do the
        // move, the key goes on down the chain.
        if (!event.isDownOrRepeat() || (event.logicalKey != Qt::Key_Up && event.logicalKey != Qt::Key_Down) ||
            !keys.isAltPressed() || keys.isControlPressed() || keys.isShiftPressed() || keys.isMetaPressed() ||
            !m_params.controller)
            return ExecutionInstruction::continueExecution;
        if (event.logicalKey == Qt::Key_Up)
            m_params.controller->sections().moveBlockUp();
        else
            m_params.controller->sections().moveBlockDown();
        // The key is used up even when the block could not move, otherwise the caret would jump at
        // the end of the document.
        return ExecutionInstruction::haltExecution;
    });
    // Placed just before the defaults, so these combinations do not reach them; the application
    // filter has already answered them.
    chain.push_back(applicationShortcutCombos());
    const auto &defaults = defaultImeKeyboardActions();
    // The toolkit's own actions come last and get what nothing above has taken.
    chain.insert(chain.end(), defaults.begin(), defaults.end());
    options.keyboardActions = std::move(chain);
    useDesktopInput(config, std::move(options));
    // The page stylesheet goes in before the view is made: setting it afterwards would build
    // every block's component a second time.
    setPageStylesheet(config);
    m_view = std::make_unique<FolivaneView>(std::move(config), this);
    // Scale and least height are set before the view is shown, so its first frame has the right
    // size. Outside fixed pages the least height is 0.
    m_view->setContentScale(m_params.pageScale);
    m_view->setMinimumContentHeight(m_params.fixedPageMode && m_params.pageFrame ? m_params.pageFrame->minimumContentHeight() : 0);
    layout()->addWidget(m_view.get());
    // Editor and epoch are noted so that `onRebuildRequested` can tell whether the view still
    // matches the state.
    m_viewEditor = editor;
    m_viewEpoch = m_state->subtreeEpoch();
    if (auto *f = focusNode()) {
        // Node and handle are kept to take the listener off again when the view is retired or the
        // editor disposed.
        m_listenedFocus = f;
        m_focusListener = f->addListener([this, f] { m_state->caretGuards().onFocusChange(f->hasFocus()); });
    }
    m_view->documentScrollPosition().addListener([this] {
        if (m_disposed)
            return;
        // Work that depends on what is visible is told of each scroll, even when the toolbar has
        // nothing to follow.
        m_state->liveText().notifyViewportChanged();
        // The selection toolbar follows its selection (or its block) across the screen and goes
        // when nothing of it is in view.
        if (m_links)
            m_links->toolbar().notifySelectionRect();
    });
    listenToComposer();
    // Header, tables and the other live widgets are attached to the new view's signals here; those
    // of the old view are ignored by a check in each handler.
    attachHeaderMount();
    wireTableHost();
    // Without tracking Qt reports moves only while a button is held, and the hover cursor and link
    // previews would not work.
    m_view->viewport()->setMouseTracking(true);
    m_view->show();
    syncGutterDrag();
    if (hadFocus)
        requestEditorFocus();
    // The new view was added on top of an overlay that may already show, so the overlay is lifted
    // again.
    if (m_loadingHud)
        m_loadingHud->raise();
    syncLoadingHud();
}

void RichDocEditor::applyMargins() {
    if (!m_view)
        return;
    // Works on a copy of the live configuration, replaces the parts that depend on the page and
    // hands the whole back. View, scroll position and focus stay, which makes this the cheaper
    // path beside `buildEditorView`.
    Folivane config = m_view->config();
    setPageLayers(config);
    setPageStylesheet(config);
    // Math blocks follow the font size and inks of the new stylesheet.
    for (auto &builder : config.componentBuilders)
        if (dynamic_cast<const MathBlockComponentBuilder *>(builder.get()))
            builder = makeMathBlockBuilder(*this);
    // So do the drop cap and the first-line indent.
    const auto typographyBuilders = paragraphTypographyBuilders();
    // Swaps builders that are already in the list and adds none. Switching the cap or the indent
    // on or off therefore has to go through `buildEditorView`, as `setParams` does.
    for (auto &builder : config.componentBuilders)
        for (const auto &[slot, fresh] : typographyBuilders)
            if ((slot == BuilderSlot::dropCap && dynamic_cast<const DropCapParagraphBuilder *>(builder.get())) ||
                (slot == BuilderSlot::firstLineIndent && dynamic_cast<const FirstLineIndentParagraphBuilder *>(builder.get())))
                builder = fresh;
    config.selectionStyles.selectionColor = selectionInk(m_params.fontColor);
    // Handed over once at the end, so the view is not laid out for each single change.
    m_view->setConfig(std::move(config));
    m_view->setMinimumContentHeight(m_params.fixedPageMode && m_params.pageFrame ? m_params.pageFrame->minimumContentHeight() : 0);
}

void RichDocEditor::setPageLayers(Folivane &config) const {
    // The configuration may be a copy that still holds the old layers; without clearing it, each
    // call would add another paper below the text.
    config.documentUnderlayBuilders.clear();
    if (m_params.paper)
        config.documentUnderlayBuilders.push_back(paperUnderlayBuilder(*m_params.paper));
    // Pushed after the paper, so the page frame comes later in the list and lies over it.
    if (m_params.fixedPageMode && m_params.pageFrame)
        config.documentUnderlayBuilders.push_back(pageFrameUnderlayBuilder(*m_params.pageFrame));
}

bool RichDocEditor::affectsRowGroups(const QString &nodeId) const {
    const auto *document = m_state->tryGetDocumentOrNull();
    const auto node = document ? document->getNodeById(nodeId) : nullptr;
    // True for a section header and for a block with a place on a board. A node that is no longer
    // in the document gives false.
    return node && (node->getMetadataValue(QStringLiteral("qxBlockType")).toString() == QStringLiteral("spatial_section") ||
                    node->getMetadataValue(QStringLiteral("qxSpatial")).isValid());
}

double RichDocEditor::layoutWidth() const {
    const double scale = m_params.pageScale > 0 ? m_params.pageScale : 1;
    // The widget's width in document units: 1200 at a scale of 1.5 gives 800. Before the first
    // layout 800 is assumed, and a scale that is not positive counts as 1.
    return (width() > 0 ? width() : 800) / scale;
}

void RichDocEditor::setPageScale(double scale) {
    // Zero, negative values and values that are not numbers are refused, as the width is divided
    // by the scale; an unchanged scale costs no layout.
    if (!(scale > 0) || scale == m_params.pageScale)
        return;
    m_params.pageScale = scale;
    if (m_view)
        m_view->setContentScale(scale);
    // Comes after the param is stored, which it reads, and before the margins, so header and body
    // are laid out at the same scale.
    applyHeaderScale();
    // The side margins follow the width the document is laid out at.
    applyMargins();
}

void RichDocEditor::setPageFrame(std::optional<EditorPageFrame> frame) {
    // A frame switches the fixed page on and no frame switches it off, so the flag and the frame
    // cannot contradict each other through this call.
    const bool fixed = frame.has_value();
    if (fixed == m_params.fixedPageMode && frame == m_params.pageFrame)
        return;
    m_params.fixedPageMode = fixed;
    m_params.pageFrame = std::move(frame);
    applyMargins();
}

void RichDocEditor::setPaperColorHex(const QString &hex) {
    if (hex == m_params.paperColorHex)
        return;
    m_params.paperColorHex = hex;
    // The paper drawn under the document is the same paper.
    if (m_params.paper)
        m_params.paper->background.paperColorHex = hex;
    // The image host keeps its own copy of the colour, which would otherwise stay as it was until
    // the next build.
    if (m_imageHost)
        m_imageHost->paperColor = colorOr(hex, Qt::white);
    applyMargins();
    // The loading overlay is drawn for its paper when it is made.
    if (m_loadingHud) {
        // Deleting clears the guarded pointer, and the sync then makes a new overlay in the new
        // colour if the note is still opening.
        delete m_loadingHud.data();
        syncLoadingHud();
    }
}

void RichDocEditor::setFontSize(double size) {
    if (!(size > 0))
        return;
    // The keys may have changed the size shown since the last setting: the shown one counts.
    m_params.fontSize = size;
    // The base size is set even when the size shown does not change, so that a later reset of the
    // zoom returns to this setting.
    m_state->keys().setBaseFontSize(size);
    if (m_imageHost)
        m_imageHost->fontSize = size;
    // Compared after clamping: a size beyond the limits may come out as the one already shown, and
    // no new layout is needed then.
    if (KeyHandler::clampFontSize(size) == m_state->keys().runtimeFontSize())
        return;
    m_state->keys().setRuntimeFontSize(size);
    applyMargins();
}

void RichDocEditor::setPageStylesheet(Folivane &config) {
    const double width = layoutWidth();
    const auto [left, right] = sideMargins(width, m_params.fixedPageMode);
    const double top = (m_params.fixedPageMode ? 0 : 20) + m_params.topPadding;
    // At a width of 700 with no extra padding the text gets 28 and 24 at the sides, 20 above and
    // 48 below; at 500 it gets 14, 10, 20 and 24.
    const double bottom = (m_params.fixedPageMode ? 0 : width >= 600 ? 48 : 24) + m_params.bottomPadding;
    EdgeInsets padding{double(left), top, double(right), bottom};
    if (m_params.fixedPageMode && m_params.pageFrame) {
        // The text sits inside the page's margins.
        const QMarginsF page = m_params.pageFrame->documentPadding();
        padding = EdgeInsets{page.left(), page.top() + m_params.topPadding, page.right(), page.bottom() + m_params.bottomPadding};
    }
    // Titles are lowered once here, so the styler can look up links without regard to case in a
    // set instead of walking the list.
    QSet<QString> lowerTitles;
    for (const QString &title : m_params.noteTitles)
        lowerTitles.insert(title.toLower());
    EditorStyleSettings style;
    style.fontSize = m_state->keys().runtimeFontSize();
    style.lineHeight = m_params.lineHeight;
    style.textColor = colorOr(m_params.fontColor, Qt::black);
    style.paperColor = colorOr(m_params.paperColorHex, Qt::white);
    const EditorBodyFont bodyFont = resolveEditorBodyFont(m_params.bodyFontLevel, m_params.fontFamily);
    style.fontFamily = bodyFont.family;
    style.fontFamilyFallback = bodyFont.fallback;
    // The quote policy is part of the configuration, not of the stylesheet, but comes from the
    // same font choice, so it is set alongside.
    config.quotePolicy = bodyFont.quotePolicy;
    style.ligature = m_params.ligature;
    style.nightPaper = m_params.nightPaper;
    // Rows without a usable height still count as ruled paper; only the row height is then left
    // unset.
    style.ruledPaper = m_params.paper && m_params.paper->rows;
    if (style.ruledPaper && m_params.paper->rows->lineHeight > 0)
        style.rowHeight = m_params.paper->rows->lineHeight;
    style.lowerTitles = std::move(lowerTitles);
    style.documentPadding = padding;
    config.stylesheet = buildEditorStylesheet(style);
    // Inline formulas show typeset; a result that arrives later lays the page out again.
    folivane::InlineWidgetBuilders inlineBuilders = config.stylesheet->inlineWidgetBuilders();
    InlineMathWidgetStyle inlineMath;
    inlineMath.devicePixelRatio = devicePixelRatioF();
    // Made once and kept, as it holds the results of typesetting. Its callback runs this function
    // again through `applyMargins`, at which point the finished formula is there to be used.
    if (!m_inlineMath)
        m_inlineMath = std::make_unique<InlineMathTypesetting>([self = QPointer<RichDocEditor>(this)] {
            if (self && !self->m_disposed)
                self->applyMargins();
        });
    // Put at the front, so formulas are offered to it before the stylesheet's other inline
    // builders.
    inlineBuilders.insert(inlineBuilders.begin(), m_inlineMath->builder(inlineMath));
    folivane::Stylesheet::CopyOptions withFormulas;
    withFormulas.inlineWidgetBuilders = std::move(inlineBuilders);
    config.stylesheet = config.stylesheet->copyWith(config.stylesheet->inlineTextStyler(), std::move(withFormulas));
    // Noted for `onRebuildRequested`, which restyles when the size shown has moved away from this
    // one.
    m_viewFontSize = m_state->keys().runtimeFontSize();
}

void RichDocEditor::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The base class has run first, so the width read here is the new one.
    const double width = layoutWidth();
    // The side paddings follow the width alone: a change of height keeps the body as built.
    if (const WidthLayoutInfo info = WidthLayoutInfo::of(width); m_marginsBuiltFor != info) {
        m_marginsBuiltFor = info;
        EditorViewportScope::install(this, std::isfinite(width) && width > 0 ? width : double(screen() ? screen()->size().width() : 0));
        applyMargins();
    }
    // The strip, the overlay and the find bar are placed by hand, not by the layout, so they have
    // to follow each change of size, height included.
    if (m_gutterDrag)
        m_gutterDrag->followInset();
    if (m_loadingHud)
        m_loadingHud->setGeometry(rect());
    if (m_find)
        m_find->place();
}

void RichDocEditor::requestEditorFocus() {
    // Asking again while the focus is already there is skipped, so callers need not check.
    if (auto *f = focusNode(); f && !f->hasFocus())
        f->requestFocus();
}

void RichDocEditor::onRebuildRequested() {
    // The state's single way to ask for fresh display. It picks the smallest sufficient step: a
    // new view for a new editor or epoch, a restyle for another font size, renumbering for changed
    // start numbers, else nothing.
    if (m_disposed || !m_initialised)
        return;
    syncLoadingHud();
    // The composer may have been replaced along with the document, so the selection listener is
    // moved before the view is looked at.
    listenToComposer();
    m_find->sync();
    if (m_state->editor() != m_viewEditor || m_state->subtreeEpoch() != m_viewEpoch) {
        buildEditorView();
        return;
    }
    if (m_state->keys().runtimeFontSize() != m_viewFontSize)
        applyMargins();
    // Start numbers live beside the document: a change of one numbers the lists again.
    if (m_view && m_state->listTasks().startNumberRevision() != m_viewStartRevision) {
        // Stored before the nodes are marked, so one change of the numbers leads to one
        // renumbering.
        m_viewStartRevision = m_state->listTasks().startNumberRevision();
        folivane::NodeIdSet items;
        // All list items are marked, not just those behind the change, since the revision does not
        // say which number has changed.
        if (const auto *document = m_state->tryGetDocumentOrNull())
            for (const auto &node : document->nodes())
                if (folivane::nodeAs<folivane::ListItemNode>(node))
                    items.insert(node->id());
        m_view->presenter().markNodesChanged(items);
    }
    // Otherwise the view paints what its layout pass finds changed.
}

void RichDocEditor::setParams(RichDocEditorParams params) {
    // The new params are in place before anything is compared or called, because the hooks and
    // `applyMargins` read `m_params`. The old ones live on locally for the comparisons.
    RichDocEditorParams old = std::move(m_params);
    m_params = std::move(params);
    // Another note in the same editor: a link preview of the former one must not carry over.
    if (m_params.noteId != old.noteId)
        m_links->hover().resetForNewNote();
    if (m_params.controller != old.controller) {
        // The former controller lets go of the state before the new one takes hold, so the two are
        // not attached at once.
        if (old.controller)
            old.controller->detach(*m_state);
        if (m_params.controller) {
            m_params.controller->attach(*m_state);
            m_params.controller->links().mentionBoundary = kg::mentionBoundaryOk;
        }
    }
    // Both tests are needed: the setting has to have changed, or a zoom by keys would be undone by
    // any other new param; and the clamped size has to differ from what is shown.
    if (const double size = KeyHandler::clampFontSize(m_params.fontSize);
        m_params.fontSize != old.fontSize && size != m_state->keys().runtimeFontSize()) {
        m_state->keys().setRuntimeFontSize(size);
        m_state->keys().setBaseFontSize(m_params.fontSize);
        applyMargins();
    }
    if (m_params.smartPunctuation != old.smartPunctuation)
        m_imeInterceptor.undoSmartPunctuation = !m_params.smartPunctuation;
    m_state->history().hooks.routeInkOrDecorationUndo = m_params.onUndoInkOrDecoration;
    m_state->history().hooks.routeInkOrDecorationRedo = m_params.onRedoInkOrDecoration;
    // The link helpers hold copies of titles, queries and handlers, so they are given the new ones
    // each time.
    syncLinkParams();
    if (m_params.pageScale != old.pageScale)
        applyHeaderScale();
    if (m_params.pageScale != old.pageScale && m_view)
        m_view->setContentScale(m_params.pageScale);
    if (m_imageHost)
        m_imageHost->paperColor = colorOr(m_params.paperColorHex, Qt::white);
    if (m_imageHost)
        m_imageHost->textColor = colorOr(m_params.fontColor, Qt::black);
    // These values end up in the stylesheet, the margins or the underlays, so a restyle of the
    // existing view covers them.
    if (m_params.noteTitles != old.noteTitles || m_params.fontColor != old.fontColor || m_params.pageScale != old.pageScale ||
        m_params.paperColorHex != old.paperColorHex || m_params.fontFamily != old.fontFamily ||
        m_params.bodyFontLevel != old.bodyFontLevel ||
        m_params.lineHeight != old.lineHeight || m_params.ligature != old.ligature || m_params.nightPaper != old.nightPaper ||
        m_params.fixedPageMode != old.fixedPageMode || m_params.pageFrame != old.pageFrame ||
        m_params.topPadding != old.topPadding || m_params.bottomPadding != old.bottomPadding || m_params.paper != old.paper)
        applyMargins();
    // Another drop cap, indent or list setting: the blocks are built anew by the builders it asks for.
    if (m_view && (m_params.dropCapEnabled != old.dropCapEnabled || m_params.firstLineIndent != old.firstLineIndent ||
                   m_params.blockRhythm != old.blockRhythm || m_params.inkLayoutLocked != old.inkLayoutLocked ||
                   m_params.orderedListStyle != old.orderedListStyle ||
                   m_params.listBreakBehavior != old.listBreakBehavior))
        buildEditorView();
    if (m_params.markdown != old.markdown && !externalMarkdownUpdate(m_params.markdown))
        return;
    // Header nodes are compared on what they show; a builder with other settings rebuilds the
    // header's view model through a fresh copy of the node.
    const auto newHeader = nodeAs<NoteHeaderNode>(m_params.headerNode);
    const auto oldHeader = nodeAs<NoteHeaderNode>(old.headerNode);
    bool headerSettingsChanged = false;
    if (m_params.headerBuilder && m_viewHeaderBuilder && m_params.headerBuilder != m_viewHeaderBuilder) {
        headerSettingsChanged = !(m_params.headerBuilder->settings() == m_viewHeaderBuilder->settings());
        // The view's configuration holds the first header builder. It stays in place and takes
        // over the new settings, so the view need not be rebuilt for them.
        m_viewHeaderBuilder->adopt(*m_params.headerBuilder);
        // The pane's newest builder reaches the live header too.
        if (auto *live = m_viewHeaderBuilder->registeredState())
            m_params.headerBuilder->registerState(live);
    }
    bool headerReplaced = false;
    if (newHeader && oldHeader) {
        if (!newHeader->hasEquivalentContent(*oldHeader) || headerSettingsChanged) {
            // A new node is made from the same values, since it takes a replaced node for the
            // header's component to be built anew.
            m_state->caretGuards().updateVirtualHeaderNode(std::make_shared<NoteHeaderNode>(newHeader->values()));
            headerReplaced = true;
        }
    } else if (m_params.headerNode && old.headerNode && !m_params.headerNode->equals(*old.headerNode)) {
        m_state->caretGuards().updateVirtualHeaderNode(m_params.headerNode);
        headerReplaced = true;
    }
    // The header is swapped outside the editor's edits, which the layout alone hears of: it
    // builds the header's view model (its top margin, paper, fonts) again when told.
    if (headerReplaced && m_view)
        m_view->presenter().markNodesChanged({kVirtualHeaderId});
}

// ---- tables

void RichDocEditor::wireTableHost() {
    if (!m_view || !m_tableHost)
        return;
    FolivaneView *view = m_view.get();
    // The hooks outlive this view and get reassigned by the next build. In between, the guarded
    // pointer makes them answer as if nothing were shown.
    QPointer<FolivaneView> guard(view);
    auto &hooks = m_tableHost->viewHooks;
    hooks.viewport = [guard]() -> QWidget * { return guard ? guard->viewport() : nullptr; };
    hooks.blockDocRect = [guard](const QString &id) -> std::optional<QRectF> {
        if (!guard)
            return std::nullopt;
        return guard->documentLayout().componentRect(id);
    };
    hooks.visibleDocTop = [guard]() -> std::optional<double> {
        if (!guard)
            return std::nullopt;
        // The document height at the viewport's upper edge, which moves with scrolling and scale.
        return guard->viewportToDocument(QPointF(0, 0)).y();
    };
    hooks.listenToScroll = [guard](std::function<void()> listener) -> std::function<void()> {
        if (!guard)
            return [] {};
        QPointer<ScrollPosition> position(&guard->documentScrollPosition());
        // The returned function takes the listener off again. It guards the scroll position
        // separately, as that goes with its view; without a view a function that does nothing is
        // returned, so the caller can call it in either case.
        const int handle = position->addListener(std::move(listener));
        return [position, handle] {
            if (position)
                position->removeListener(handle);
        };
    };
    hooks.floatingChrome = m_floatingChrome.get();
    hooks.repaint = [guard] {
        if (guard)
            guard->viewport()->update();
    };
    hooks.paperColorHex = m_params.paperColorHex;
    hooks.nightPaper = m_params.nightPaper;
    hooks.latexFavoriteIds = [this] { return m_params.latexFavoriteIds; };
    hooks.updateLatexFavorites = [this](const QStringList &ids) {
        // The params are updated along with the report, so the next question is answered with the
        // new list even before the pane sends new params.
        m_params.latexFavoriteIds = ids;
        if (m_params.onLatexFavoritesChanged)
            m_params.onLatexFavoritesChanged(ids);
    };
    // The active cell's row kept in view: the least scroll that shows the band, over 120 ms.
    m_tableHost->revealInTable = [guard](const QString &id, double top, double bottom) {
        if (!guard)
            return;
        const auto block = guard->documentLayout().componentRect(id);
        if (!block)
            return;
        const QRectF band = guard->documentToViewport(QRectF(block->left(), block->top() + top, block->width(), bottom - top));
        const double viewportHeight = guard->viewport()->height();
        ScrollPosition &position = guard->documentScrollPosition();
        double delta = 0;
        if (band.top() < 0)
            delta = band.top();
        else if (band.bottom() > viewportHeight)
            delta = band.bottom() - viewportHeight;
        const double target = std::clamp(position.pixels() + delta, position.minScrollExtent(), position.maxScrollExtent());
        if (std::abs(target - position.pixels()) >= 1)
            position.animateTo(target, 120, QEasingCurve::OutCubic);
    };
    m_state->formattingHooks.activeTableCell = [this]() -> std::optional<ActiveTableCell> {
        return m_tableHost ? m_tableHost->activeCell() : std::nullopt;
    };
    m_state->formattingHooks.cellFormatter = [this](const QString &table, const AttributionPtr &style) -> std::optional<bool> {
        return m_tableHost ? m_tableHost->runCellFormatter(table, style) : std::nullopt;
    };
    m_state->formattingHooks.cellEditorStyles = [this](const QString &table) -> std::optional<AttributionSet> {
        // The inserter exists for a table with a cell being edited; without it, or without styles,
        // the formatting code is told there is nothing to go by.
        const CellLinkInserter *inserter = m_tableHost ? m_tableHost->cellLinkInserter(table) : nullptr;
        if (!inserter || !inserter->activeStyles)
            return std::nullopt;
        return inserter->activeStyles();
    };
    m_links->universalLinks().cellLinkTarget = [this](const QString &table) -> std::optional<UniversalLinkCellTarget> {
        const CellLinkInserter *inserter = m_tableHost ? m_tableHost->cellLinkInserter(table) : nullptr;
        if (!inserter)
            return std::nullopt;
        UniversalLinkCellTarget target;
        target.setLinkDialogOpen = inserter->setOverlayOpen;
        target.selectedText = inserter->selectedText;
        // The two sides order their arguments differently: here the target comes before the wiki
        // flag, in the cell editor after it.
        if (inserter->applyLink)
            target.applyLink = [apply = inserter->applyLink](const QString &display, const QString &to, bool isWiki) {
                apply(display, isWiki, to);
            };
        return target;
    };
    m_tableHost->insertLinkIntoActiveCell = [this] {
        if (m_state->formattingHooks.insertUniversalLink)
            m_state->formattingHooks.insertUniversalLink(m_state->composer() ? m_state->composer()->selection() : std::nullopt);
    };
    // A retired view can still lay out before it is deleted. Comparing it with the current view
    // keeps it from moving the widgets that now belong to its successor.
    connect(view, &FolivaneView::documentLaidOut, this, [this, view] {
        if (view == m_view.get())
            placeTables();
    });
    connect(view, &FolivaneView::documentLaidOut, this, [this, view] {
        if (view == m_view.get())
            placeInkCanvases();
    });
    connect(view, &FolivaneView::documentLaidOut, this, [this, view] {
        if (view == m_view.get())
            placeCanvasBlocks();
    });
    connect(view, &FolivaneView::documentLaidOut, this, [this, view] {
        if (view == m_view.get())
            placeCollapsibleBlocks();
    });
    connect(view, &FolivaneView::documentLaidOut, this, [this, view] {
        if (view == m_view.get())
            syncMathBlockMenus();
    });
    // Scrolling moves the blocks without a new layout, so the live widgets have to be placed here
    // too.
    view->documentScrollPosition().addListener([this, guard] {
        if (guard && guard == m_view.get() && !m_disposed) {
            placeTables();
            placeInkCanvases();
            placeCanvasBlocks();
            placeCollapsibleBlocks();
        }
    });
}

void RichDocEditor::placeTables() {
    if (!m_view || !m_tableHost)
        return;
    FolivaneView *view = m_view.get();
    // Each table is asked for by id and gets its block's rectangle in the viewport. A block that
    // has no rectangle gives none, which leaves the handling to the table host.
    m_tableHost->placeStates([view](const QString &id) -> std::optional<QRectF> {
        const auto rect = view->documentLayout().componentRect(id);
        if (!rect)
            return std::nullopt;
        return view->documentToViewport(*rect);
    }, m_params.pageScale);
}

void RichDocEditor::placeInkCanvases() {
    if (!m_view || !m_inkStates)
        return;
    FolivaneView *view = m_view.get();
    const folivane::MutableDocument *document = m_state->tryGetDocumentOrNull();
    // States whose block is gone are dropped before placing, so a deleted drawing does not linger
    // over the text until the next build.
    m_inkStates->dropNotIn([document](const QString &id) {
        const auto node = document ? document->getNodeById(id) : nullptr;
        return node && node->getMetadataValue(QStringLiteral("qxBlockType")).toString() == QStringLiteral("ink_canvas");
    });
    m_inkStates->place(view->viewport(), [view](const QString &id) -> std::optional<QRectF> {
        const auto rect = view->documentLayout().componentRect(id);
        if (!rect)
            return std::nullopt;
        return view->documentToViewport(*rect);
    });
}

void RichDocEditor::placeCanvasBlocks() {
    if (!m_view || !m_canvasStates)
        return;
    FolivaneView *view = m_view.get();
    const folivane::MutableDocument *document = m_state->tryGetDocumentOrNull();
    // The document is looked up freshly for this pass; without one no canvas counts as held and
    // the states are dropped.
    m_canvasStates->dropNotIn([document](const QString &id) {
        const auto node = document ? document->getNodeById(id) : nullptr;
        return node && node->getMetadataValue(QStringLiteral("qxBlockType")).toString() == QStringLiteral("canvas");
    });
    m_canvasStates->place(view->viewport(), [view](const QString &id) -> std::optional<QRectF> {
        const auto rect = view->documentLayout().componentRect(id);
        if (!rect)
            return std::nullopt;
        return view->documentToViewport(*rect);
    });
}

void RichDocEditor::revealInBlock(const QString &nodeId, double localY) {
    if (!m_view)
        return;
    FolivaneView *view = m_view.get();
    // The block may just have grown by the typing that led here, so it is measured before its edge
    // is used.
    view->ensureLaidOut();
    const auto rect = view->documentLayout().componentRect(nodeId);
    if (!rect)
        return;
    // At once, no animation: the point goes to the bottom edge when it lies below it.
    const double y = view->documentToViewport(QPointF(0, rect->top() + localY)).y();
    // Pixels per document unit, read off as the distance between two points one unit apart. The
    // overshoot is in pixels and the scroll position in document units: 60 too low at a scale of
    // 1.5 scrolls by 40.
    const double scale = view->documentToViewport(QPointF(0, 1)).y() - view->documentToViewport(QPointF(0, 0)).y();
    const double bottom = view->viewport()->height();
    if (y > bottom && scale > 0) {
        auto &position = view->documentScrollPosition();
        position.jumpTo(position.pixels() + (y - bottom) / scale);
    }
}

void RichDocEditor::placeCollapsibleBlocks() {
    if (!m_view || !m_collapsibleStates)
        return;
    FolivaneView *view = m_view.get();
    const folivane::MutableDocument *document = m_state->tryGetDocumentOrNull();
    // Here the node's type decides, not its metadata: a collapsible block is a class of its own.
    m_collapsibleStates->dropNotIn([document](const QString &id) {
        return document && folivane::nodeAs<folivane::CollapsibleBlockNode>(document->getNodeById(id)) != nullptr;
    });
    m_collapsibleStates->place(view->viewport(), [view](const QString &id) -> std::optional<QRectF> {
        const auto rect = view->documentLayout().componentRect(id);
        if (!rect)
            return std::nullopt;
        return view->documentToViewport(*rect);
    });
}

// ---- the note header block

HeaderRuleTypography RichDocEditor::headerTypography() const {
    HeaderRuleTypography t;
    // Rows of zero height count as unruled, which spares the header a division or rounding by
    // zero.
    t.ruledPaper = m_params.paper && m_params.paper->rows && m_params.paper->rows->lineHeight > 0;
    t.unit = t.ruledPaper ? m_params.paper->rows->lineHeight : 0;
    // The ruled background leaves the header's height unlined.
    if (t.ruledPaper)
        t.headerHeight = m_params.paper->rows->skipDocTop;
    return t;
}

void RichDocEditor::installHeaderBuilder(Folivane &config) {
    // One mount for the editor's life: the live header keeps its state across views.
    if (!m_headerMount)
        m_headerMount = std::make_shared<NoteHeaderMount>();
    // Typography and scale are put into the mount before the builder gets it, so the header's
    // first layout already uses them.
    m_headerMount->typography = headerTypography();
    m_headerMount->scale = m_params.pageScale > 0 ? m_params.pageScale : 1.0;
    // The first builder stays for the editor's life and later ones pass on their settings. The
    // live header is registered with it, so exchanging the object would lose the fields and their
    // focus.
    if (!m_viewHeaderBuilder)
        m_viewHeaderBuilder = m_params.headerBuilder;
    else if (m_params.headerBuilder != m_viewHeaderBuilder)
        m_viewHeaderBuilder->adopt(*m_params.headerBuilder);
    m_viewHeaderBuilder->setMount(m_headerMount);
    config.componentBuilders.insert(config.componentBuilders.begin(), m_viewHeaderBuilder);
    // Answers false without a header, which tells the caret code to look for another way.
    m_state->caretGuards().caretHooks.focusHeaderTitleEnd = [this] { return m_viewHeaderBuilder && m_viewHeaderBuilder->focusTitleAtEnd(); };
}

void RichDocEditor::attachHeaderMount() {
    if (!m_headerMount || !m_view)
        return;
    // The live header sits over the view, outside it: its fields' focus is not the document's.
    m_headerMount->parent = this;
    m_headerMount->wheelTarget = m_view->viewport();
    // The header's state may exist from an earlier view and still point its wheel turns at that
    // one's viewport.
    if (m_headerMount->state)
        m_headerMount->state->wheelTarget = m_view->viewport();
    FolivaneView *view = m_view.get();
    connect(view, &FolivaneView::documentLaidOut, this, [this, view] {
        if (view == m_view.get()) {
            placeHeader();
            placeFooter();
        }
    });
    QPointer<FolivaneView> guard(view);
    // Hung on the new view's scroll position; the check against the current view makes the handler
    // idle once the view is retired.
    view->documentScrollPosition().addListener([this, guard] {
        if (guard && guard == m_view.get() && !m_disposed) {
            placeHeader();
            placeFooter();
        }
    });
}

void RichDocEditor::placeHeader() {
    if (!m_view || !m_headerMount)
        return;
    const auto rect = m_view->documentLayout().componentRect(kVirtualHeaderId);
    // Without a rectangle the header is not part of the layout now, and the mount is told so
    // instead of keeping the old place.
    if (!rect) {
        m_headerMount->place(std::nullopt);
        return;
    }
    // The header is a child of this editor, not of the viewport, so the viewport's offset has to
    // be added to the position.
    const QPoint origin = m_view->viewport()->mapTo(this, QPoint(0, 0));
    m_headerMount->place(m_view->documentToViewport(*rect).translated(origin));
    // Raised after each placing, as the view is a sibling widget and a rebuilt one would lie on
    // top.
    if (m_headerMount->state)
        m_headerMount->state->raise();
}

void RichDocEditor::placeFooter() {
    if (!m_view || !m_footerMount)
        return;
    const auto rect = m_view->documentLayout().componentRect(kVirtualFooterId);
    if (!rect) {
        m_footerMount->place(std::nullopt);
        return;
    }
    const QPoint origin = m_view->viewport()->mapTo(this, QPoint(0, 0));
    // Only the part inside the viewport shows: the footer never covers what lies around it.
    QRectF shown = m_view->documentToViewport(*rect);
    m_footerMount->place(shown.translated(origin));
    if (m_footerMount->view) {
        m_footerMount->view->wheelTarget = m_view->viewport();
        // The viewport's area in the editor's coordinates, the space the footer's geometry is in,
        // so that the two can be intersected.
        const QRect clip = QRect(QPoint(0, 0), m_view->viewport()->size()).translated(origin);
        const QRect inside = m_footerMount->view->geometry().intersected(clip);
        // Qt takes an empty mask as "no mask" and would show the footer whole, so a footer that is
        // fully outside gets a single pixel instead. The mask itself is relative to the footer's
        // own corner.
        m_footerMount->view->setMask(inside.isEmpty() ? QRegion(0, 0, 1, 1)
                                                      : QRegion(inside.translated(-m_footerMount->view->pos())));
        m_footerMount->view->raise();
    }
}

// The header is drawn at the document's scale; its component lays out again at it.
void RichDocEditor::applyHeaderScale() {
    if (!m_headerMount)
        return;
    const double scale = m_params.pageScale > 0 ? m_params.pageScale : 1.0;
    // Compared with the mount's scale, not with the params, because several callers store the new
    // scale before coming here.
    if (scale == m_headerMount->scale)
        return;
    m_headerMount->scale = scale;
    if (m_headerMount->state)
        m_headerMount->state->setDisplayScale(scale);
    // The values stay the same; the new node is what makes the layout measure the header at the
    // new scale.
    if (const auto header = nodeAs<NoteHeaderNode>(m_params.headerNode))
        m_state->caretGuards().updateVirtualHeaderNode(std::make_shared<NoteHeaderNode>(header->values()));
}

// Up on the first line of the first body block moves into the header's last field.
ExecutionInstruction RichDocEditor::arrowUpIntoHeader(const KeyEvent &event) {
    // Goes through its conditions from cheap to costly and lets the key pass at the first one that
    // fails, so normal caret movement stays untouched.
    if (!event.isDownOrRepeat() || event.logicalKey != Qt::Key_Up || !m_viewHeaderBuilder || !m_view)
        return ExecutionInstruction::continueExecution;
    if (HardwareKeyboard::instance().modifiers() &
        (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier))
        return ExecutionInstruction::continueExecution;
    const auto selection = m_state->caretGuards().getCurrentSelection();
    const auto first = m_state->caretGuards().firstBodyNode();
    if (!selection || !selection->isCollapsed() || !first || selection->extent().nodeId() != first->id())
        return ExecutionInstruction::continueExecution;
    // If the block itself can move the caret up, it is not on its first line yet, and the key
    // stays with the text.
    auto &layout = m_view->documentLayout();
    if (auto *component = layout.getComponentByNodeId(first->id());
        component && component->movePositionUp(selection->extent().nodePosition()))
        return ExecutionInstruction::continueExecution;
    const auto caret = layout.getRectForPosition(selection->extent());
    if (!caret)
        return ExecutionInstruction::continueExecution;
    // The caret's horizontal place on the screen is handed over, so that the header can put its
    // own caret beneath the same column.
    const QPointF inViewport = m_view->documentToViewport(caret->center());
    const double globalX = m_view->viewport()->mapToGlobal(inViewport).x();
    if (!m_viewHeaderBuilder->focusLastFieldAtX(globalX))
        return ExecutionInstruction::continueExecution;
    // Cleared only after the header has taken the focus; otherwise a refusal would leave the note
    // without a caret.
    m_state->caretGuards().setSelection(std::nullopt);
    return ExecutionInstruction::haltExecution;
}

bool RichDocEditor::externalMarkdownUpdate(const QString &markdown) {
    RichDocEditorState &s = *m_state;
    // False means that nothing is reloaded. True means that the reload is under way: the old
    // document is already torn down here and the new one is built on the next turn.
    if (!s.outside().outsideMarkdownNeedsReload(markdown))
        return false;
    m_reloading = true;
    // Each reload gets a number. Queued steps compare it and give up if another reload has started
    // since, so an older text cannot overwrite a newer one.
    const int generation = ++m_loadGeneration;
    s.drafts().stopPolling();
    s.open().teardownDoc();
    QPointer<RichDocEditor> self(this);
    QTimer::singleShot(0, this, [this, self, generation, markdown] {
        if (!self || m_disposed || generation != m_loadGeneration)
            return;
        try {
            m_state->open().buildFromMarkdown(markdown);
        } catch (const std::exception &e) {
            // The flag has to fall on this path too, or no draft would be reported for the rest of
            // the editor's life.
            m_reloading = false;
            DiagnosticLog::instance().record(QStringLiteral("[RichDocEditor] outside Markdown reload failed: %1")
                                                 .arg(QString::fromUtf8(e.what())));
            return;
        }
        // The text just loaded is recorded as the last export, so it does not count as a change to
        // be written back.
        m_state->markdownWriter().setLastExported(markdown);
        if (auto *job = m_state->open().warmupJob())
            job->skipMarkdown();
        onRebuildRequested();
        m_state->afterFrame([this, generation] {
            if (m_disposed || generation != m_loadGeneration)
                return;
            // The snapshot is taken while drafts are still held back; the flag falls after it, and
            // changes from then on are the user's.
            m_state->history().pushHistorySnapshot(QStringLiteral("external_update"));
            m_reloading = false;
        });
    });
    return true;
}

std::optional<QPointF> RichDocEditor::documentPointOf(QPoint global) const {
    // The shared first step of the position tests below: global to viewport to document. No value
    // without a view, which each caller treats as "not there".
    if (!m_view)
        return std::nullopt;
    return m_view->viewportToDocument(m_view->viewport()->mapFromGlobal(global));
}

bool RichDocEditor::isPositionOverHeaderNode(QPoint global) const {
    const auto point = documentPointOf(global);
    // Testing the header node first spares the layout lookup for notes without one.
    if (!point || !m_params.headerNode)
        return false;
    const auto box = m_view->documentLayout().componentRect(kVirtualHeaderId);
    return box && box->contains(*point);
}

bool RichDocEditor::isPositionInEditableContent(QPoint global) const {
    const auto point = documentPointOf(global);
    if (!point)
        return false;
    // The nearest position is found even for points outside the text, which is wanted here: a
    // click beside or below a line still belongs to the body. What has to be ruled out is the
    // header and what lies above its lower edge.
    const auto position = m_view->documentLayout().getDocumentPositionNearestToOffset(*point);
    if (!position || position->nodeId() == kVirtualHeaderId)
        return false;
    const auto header = m_view->documentLayout().componentRect(kVirtualHeaderId);
    return !header || point->y() >= header->bottom();
}

bool RichDocEditor::isPositionOverEmbeddedBlock(QPoint global) const {
    const auto point = documentPointOf(global);
    if (!point)
        return false;
    const auto position = m_view->documentLayout().getDocumentPositionNearestToOffset(*point);
    if (!position)
        return false;
    const auto node = m_state->tryGetNodeById(position->nodeId());
    if (!node)
        return false;
    const auto box = m_view->documentLayout().componentRect(node->id());
    if (!box)
        return false;
    // A task is ordinary text with a control at its side, so just that side counts as embedded.
    if (nodeAs<TaskNode>(node)) {
        // The checkbox area: from the box's left edge up to the task's text.
        const auto text = m_view->documentLayout().getRectForPosition(DocumentPosition(node->id(), TextNodePosition(0)));
        return text && point->y() >= box->top() && point->y() < box->bottom() && point->x() >= box->left() &&
               point->x() < text->left();
    }
    // Plain text is not embedded. Attachments are text nodes too but behave like a block, hence
    // the exception by block type.
    if (nodeAs<TextNode>(node) && !BlockClassification::isEmbeddedBlockNode(node) &&
        node->blockType() != QStringLiteral("asset_block"))
        return false;
    // Only the height is compared, so the space left and right of an embedded block counts as part
    // of it.
    return point->y() >= box->top() && point->y() < box->bottom();
}

bool RichDocEditor::placeCaretAt(QPoint global) {
    // Sets the caret from a point outside the normal click path, for instance a drop. Returns
    // false and leaves the selection alone when the point is not over visible body text.
    if (!m_view || m_disposed || !m_state->composer())
        return false;
    m_view->ensureLaidOut();
    if (!m_view->viewport()->rect().contains(m_view->viewport()->mapFromGlobal(global)) || !isPositionInEditableContent(global))
        return false;
    const auto point = documentPointOf(global);
    const auto position = point ? m_view->documentLayout().getDocumentPositionNearestToOffset(*point) : std::nullopt;
    if (!position)
        return false;
    // Marked as the user's own action, so listeners treat it like a click.
    m_state->composer()->setSelectionWithReason(DocumentSelection::collapsed(*position), folivane::SelectionReason::userInteraction);
    return true;
}

namespace {

// The math block under a viewport point, with the point inside its box (document units).
struct MathBlockHit {
    MathBlockSurface *surface = nullptr;
    QRectF box; // the block's box in the document
    QPointF local;
};

MathBlockHit mathBlockAt(FolivaneView &view, QPointF viewportPoint) {
    // The nearest block is found even for a point in a gap, so the box is tested as well. An empty
    // hit, with a null surface, means no formula there.
    const QPointF doc = view.viewportToDocument(viewportPoint);
    const auto position = view.documentLayout().getDocumentPositionNearestToOffset(doc);
    if (!position)
        return {};
    auto *surface = dynamic_cast<MathBlockSurface *>(view.documentLayout().getViewComponentByNodeId(position->nodeId()));
    const auto rect = view.documentLayout().componentRect(position->nodeId());
    if (!surface || !rect || !rect->contains(doc))
        return {};
    return {surface, *rect, doc - rect->topLeft()};
}

QRectF globalRectOf(FolivaneView &view, const QRectF &documentRect) {
    const auto &layout = view.documentLayout();
    return QRectF(layout.getGlobalOffsetFromDocumentOffset(documentRect.topLeft()),
                  layout.getGlobalOffsetFromDocumentOffset(documentRect.bottomRight()));
}

// Presses and wheel turns over a math block: a first click selects the block (or clears the
// selection when it lands more than a few pixels beside the formula), a second press within
// the double-click time opens the formula dialog, and a sideways turn scrolls a formula wider
// than the block. True when the event was taken.
bool routeMathBlockPointer(QEvent *event, FolivaneView &view, const BlockSelectionContext *selection) {
    const auto type = event->type();
    if (type == QEvent::Wheel) {
        // The wheel is dealt with before the buttons. A formula that fits its block has nothing to
        // scroll and lets the turn through.
        auto *wheel = static_cast<QWheelEvent *>(event);
        const MathBlockHit hit = mathBlockAt(view, wheel->position());
        if (!hit.surface || hit.surface->maxScrollX() <= 0)
            return false;
        const QPoint angle = wheel->angleDelta();
        const QPoint pixels = wheel->pixelDelta();
        double dx = 0;
        // Exact pixels are preferred where the device reports them; else one notch of 120 moves
        // 50. The sign is turned, since a positive angle means towards the start.
        if (angle.x() != 0 || pixels.x() != 0)
            dx = !pixels.isNull() ? -pixels.x() : -angle.x() / 120.0 * 50.0;
        else if (wheel->modifiers() == Qt::ShiftModifier)
            dx = !pixels.isNull() ? -pixels.y() : -angle.y() / 120.0 * 50.0;
        // A formula already at its end does not move, and the turn goes on to the document instead
        // of being swallowed.
        if (dx == 0 || !hit.surface->scrollBy(dx))
            return false;
        view.viewport()->update();
        wheel->accept();
        return true;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    const MathBlockHit hit = mathBlockAt(view, mouse->position());
    if (!hit.surface)
        return false;
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::RightButton) {
        // The block's context menu: the editor's own when a mixed selection holds the block,
        // else the block's menu.
        const QString nodeId = hit.surface->nodeId();
        if (selection && selection->showContextMenu && selection->shouldDeferRightClick(nodeId)) {
            selection->showContextMenu(mouse->globalPosition());
            return true;
        }
        // The menu can stay open while the view is rebuilt or the block removed. Its anchor is
        // asked for at need and is empty in those cases.
        QPointer<FolivaneView> guarded(&view);
        hit.surface->showBlockMenu(view.viewport(), mouse->globalPosition(), [guarded, nodeId]() -> QRectF {
            if (!guarded)
                return QRectF();
            const auto box = guarded->documentLayout().componentRect(nodeId);
            return box ? globalRectOf(*guarded, *box) : QRectF();
        });
        return true;
    }
    // The platform's own double-click event follows the second press, which already counted.
    if (type == QEvent::MouseButtonDblClick)
        return mouse->button() == Qt::LeftButton;
    using Press = MathBlockSurfaceState::PressResult;
    // The state keeps the time of the last press to tell a first from a second. A first click
    // leaves the switch and goes on to select the block; ignored presses stay with the document.
    switch (hit.surface->state().onPointerDown(mouse->buttons(), QDateTime::currentMSecsSinceEpoch())) {
    case Press::ignored:
        return false;
    case Press::openEditor:
        hit.surface->openMathEditor(globalRectOf(view, hit.box));
        return true;
    case Press::firstClick:
        break;
    }
    if (!selection)
        return true;
    // Shift held on this press extends the selection to the block; the press tells.
    BlockSelectionContext nearFormula = *selection;
    nearFormula.keyboardModifiers = [modifiers = mouse->modifiers()] { return modifiers; };
    // Without a typeset formula there is no box to be near to, so a click anywhere on the block
    // selects it.
    if (hit.surface->content() == MathBlockSurface::Content::hint || hit.surface->formulaRect().isEmpty()) {
        nearFormula.selectWholeNode(hit.surface->nodeId());
        return true;
    }
    // The nearness test runs against the typeset formula's box, not the whole block's.
    const QRectF formula = globalRectOf(view, hit.surface->formulaRect().translated(hit.box.topLeft()));
    nearFormula.componentGlobalRect = [formula](const QString &) { return std::optional<QRectF>(formula); };
    nearFormula.selectWholeNodeOrClear(hit.surface->nodeId(), mouse->globalPosition(), hit.surface->key());
    return true;
}

} // namespace

std::optional<RichDocEditor::LinkHit> RichDocEditor::linkAt(QPointF viewportPoint) const {
    if (!m_view)
        return std::nullopt;
    // Uses the exact position at the point, not the nearest one: beside the text there is no link
    // to hit.
    const auto position = m_view->documentLayout().getDocumentPositionAtOffset(m_view->viewportToDocument(viewportPoint));
    const auto *document = m_state->tryGetDocumentOrNull();
    if (!position || !document || !position->nodePosition().isText())
        return std::nullopt;
    const auto node = nodeAs<folivane::TextNode>(document->getNodeById(position->nodeId()));
    if (!node || node->text().isEmpty())
        return std::nullopt;
    // The caret position the point maps to lies between two characters: either may be the
    // one under the point.
    const int offset = position->nodePosition().asText().offset();
    // Offset 5 stands between characters 4 and 5, so 5 is tried first and then 4. Positions
    // outside the text are skipped, which covers both ends.
    for (const int at : {offset, offset - 1}) {
        if (at < 0 || at >= node->text().length())
            continue;
        const std::optional<UniversalLinkSpan> span = findUniversalLinkSpanAtOffset(node->text(), at);
        if (!span || at < span->start || at > span->end)
            continue;
        // The flag tells the caller how to open the target: a link to a note by its title or an
        // address from the web.
        if (const auto *wiki = dynamic_cast<const WikiLinkAttribution *>(span->attribution.get()))
            return LinkHit{wiki->target(), true};
        if (const auto *web = dynamic_cast<const folivane::LinkAttribution *>(span->attribution.get()))
            return LinkHit{web->linkText(), false};
    }
    return std::nullopt;
}

namespace {

// A secondary press on a diagram block opens the block's menu (the editor's own when a mixed
// selection holds the block). True when the event was taken.
bool routeDiagramBlockPointer(QEvent *event, FolivaneView &view, const BlockSelectionContext *selection) {
    // Only the secondary press is taken. All other events over a diagram go on to the handlers
    // after it.
    if (event->type() != QEvent::MouseButtonPress)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::RightButton)
        return false;
    const QPointF doc = view.viewportToDocument(mouse->position());
    const auto position = view.documentLayout().getDocumentPositionNearestToOffset(doc);
    if (!position)
        return false;
    // The component is looked up by the nearest block, so both its type and its box are checked
    // before it counts as hit.
    auto *surface = dynamic_cast<DiagramSurface *>(view.documentLayout().getViewComponentByNodeId(position->nodeId()));
    const auto rect = view.documentLayout().componentRect(position->nodeId());
    if (!surface || !rect || !rect->contains(doc))
        return false;
    if (selection && selection->showContextMenu && selection->shouldDeferRightClick(surface->nodeId())) {
        selection->showContextMenu(mouse->globalPosition());
        return true;
    }
    surface->showBlockMenu(view.viewport(), mouse->globalPosition());
    return true;
}

} // namespace

bool RichDocEditor::routeSecondaryClick(QMouseEvent *mouse) {
    // The last stage for a secondary click, after the blocks and links had their turn. False lets
    // the press go on to the caret handling.
    if (mouse->button() != Qt::RightButton || !m_contextMenu || !m_view)
        return false;
    const QPoint global = mouse->globalPosition().toPoint();
    // The header's fields and the links have menus of their own.
    if (isPositionOverHeaderNode(global) || !isPositionInEditableContent(global) || linkAt(mouse->position()))
        return false;
    m_contextMenu->showEditorContextMenuForBlock(mouse->globalPosition());
    return true;
}

void RichDocEditor::followCaptionSlot() {
    // The caption line shows under an image card without caption while it holds the caret.
    const auto selection = m_state->composer() ? m_state->composer()->selection() : std::nullopt;
    const QString id = selection ? selection->extent().nodeId() : QString();
    // Needs three things: the caret's block is a member of a free section, it is an image, and it
    // has no caption yet.
    const bool slot = m_sectionRows && m_sectionRows->freeSectionMembers.contains(id) &&
                      nodeAs<ImageNode>(m_state->tryGetNodeById(id)) && !m_state->blockClassification().imageHasCaption(id);
    const QString card = slot ? id : QString();
    if (card == m_captionSlotCard)
        return;
    // Remembered so that caret moves within the same card do not group the rows again. Entering
    // and leaving each do so once, which shows and hides the line.
    m_captionSlotCard = card;
    if (m_view)
        m_view->documentLayout().invalidateRowGroups();
}

bool RichDocEditor::handlePointer(QEvent *event) {
    // Offers the event to one handler after another; the first to return true keeps it from the
    // view. Overlays that lie on top of blocks come first, then the kinds of blocks, then inline
    // formulas, and what is left is treated as a click on the text.
    if (m_view && m_narrowMode && m_narrowMode->handlePointer(event, *m_view))
        return true;
    // A click on the caption line of an image card adds the caption.
    if (m_view && event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        if (const auto card = captionSlotAt(m_view->documentLayout(),
                                            m_view->viewportToDocument(static_cast<QMouseEvent *>(event)->position()))) {
            SectionCardCaption(*m_state).addSectionCardCaption(*card);
            return true;
        }
    if (m_view && m_freeCardMover && m_freeCardMover->handle(event, *m_view))
        return true;
    if (m_view && m_edgeTaps && m_edgeTaps->handle(event, *m_view))
        return true;
    if (m_view && m_sectionChrome->handlePointer(event, *m_view))
        return true;
    if (m_view && routeTableBandPointer(event))
        return true;
    if (m_imagePointer && m_view && m_imagePointer->handle(event, *m_view))
        return true;
    if (m_view && routeMathBlockPointer(event, *m_view, m_blockSelection.get()))
        return true;
    if (m_view && routeDiagramBlockPointer(event, *m_view, m_blockSelection.get()))
        return true;
    if (m_view && routeBlockKindPointer(event, *this))
        return true;
    if (m_view && routeLinkedNoteCardPointer(event, *m_view))
        return true;
    if (m_view && routeInlineMathPointer(event))
        return true;
    switch (event->type()) {
    // The order for a press is the embedded block's claim, then the link's menu, then the editor's
    // menu, then the caret's own bookkeeping.
    case QEvent::MouseButtonPress:
        // A secondary click an embedded block took is not the document's.
        if (TableGrid::takeBlockSecondaryClickClaim())
            return true;
        // A secondary click on a link opens the link's menu, elsewhere the editor's.
        if (static_cast<QMouseEvent *>(event)->button() == Qt::RightButton &&
            m_links->openLinkMenuAt(static_cast<QMouseEvent *>(event)->globalPosition().toPoint()))
            return true;
        if (routeSecondaryClick(static_cast<QMouseEvent *>(event)))
            return true;
        m_state->caretGuards().onSelectionPointerDown();
        // The selection toolbar waits for the release of a press that may drag a selection.
        if (m_links)
            m_links->toolbar().onSelectionPointerDown();
        if (auto *f = focusNode(); f && !f->hasFocus())
            f->requestFocus(Qt::MouseFocusReason);
        // False although the press was noted: the view still has to place the caret or start the
        // selection.
        return false;
    case QEvent::MouseButtonRelease: {
        m_state->caretGuards().onSelectionPointerUp();
        // The range the drag ended on takes the painter's format once the release is handled.
        if (m_state->formatPainter().armed())
            m_state->afterFrame([state = m_state.get()] {
                // Asked again after the frame, because the composer may have been replaced by
                // then.
                if (state->composer())
                    state->formatPainter().applyOnPointerUp(state->composer()->selection());
            });
        m_state->caretGuards().clearInEditorControlPointer();
        if (m_links)
            m_links->toolbar().onSelectionPointerUp();
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A plain release ends here. Opening a link takes Control or Meta, so that a simple click
        // can put the caret into its text.
        if (mouse->button() != Qt::LeftButton || !(mouse->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
            return false;
        if (const std::optional<LinkHit> link = linkAt(mouse->position())) {
            // The pane's handler gets both kinds of links. Without it a web link is opened
            // directly and a link to a note does nothing.
            if (m_params.onLinkClick)
                m_params.onLinkClick(link->target);
            else if (!link->wiki)
                m_links->openExternalLink(link->target);
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // With a button held this is a drag, whose cursor and previews are not decided here.
        if (mouse->buttons() != Qt::NoButton || !m_view)
            return false;
        const QPoint global = mouse->globalPosition().toPoint();
        m_links->pointerHovered(global);
        // The order matters: the header's area could also count as embedded, and the text cursor
        // is what remains.
        if (isPositionOverHeaderNode(global))
            m_defaultCursor = Qt::ArrowCursor;
        else if (isPositionOverEmbeddedBlock(global))
            m_defaultCursor = kEmbeddedViewCursor;
        else
            m_defaultCursor = Qt::IBeamCursor;
        // A held or hovered cursor of a view inside the document wins over the editor's own.
        m_state->overlays().scheduleCursorUpdate(m_hoverCursor->inForce(m_defaultCursor));
        return false;
    }
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(event);
        if ((wheel->modifiers() & Qt::ShiftModifier) && !(wheel->modifiers() & Qt::ControlModifier) && m_params.onShiftWheel) {
            // Shift turns the wheel sideways: Qt may report the turn on either axis.
            const QPoint angle = wheel->angleDelta();
            const QPoint pixels = wheel->pixelDelta();
            // One notch of 120 on the vertical axis gives -50; exact pixels of -30 give 30. The
            // vertical value wins, and the horizontal one is used when it is zero.
            const double delta = !pixels.isNull() ? -(pixels.y() != 0 ? pixels.y() : pixels.x())
                                                  : -(angle.y() != 0 ? angle.y() : angle.x()) / 120.0 * 50.0;
            // The pane may decline the turn, for instance with nothing to scroll sideways; it then
            // goes to the document.
            if (m_params.onShiftWheel(delta)) {
                wheel->accept();
                return true;
            }
            return false;
        }
        // Control zooms, as beside the page (Meta too, where the two are swapped).
        if (!(wheel->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) || !m_params.onWheelZoom)
            return false;
        // The raw angle is passed on; how much one notch zooms is up to the receiver.
        m_params.onWheelZoom(wheel->angleDelta().y());
        wheel->accept();
        return true;
    }
    default:
        return false;
    }
}

EmbeddedBlockEditing RichDocEditor::embeddedBlocks() {
    // Makes a new helper for each call over the lasting state. Its questions are answered at call
    // time through guarded pointers, so it can be kept in callbacks without holding the editor.
    EmbeddedBlockHost host;
    host.inkIoAvailable = [self = QPointer<RichDocEditor>(this)] {
        return self && self->m_params.inkIoAvailable && self->m_params.inkIoAvailable();
    };
    const auto background = [self = QPointer<RichDocEditor>(this)]() -> std::optional<PaperBackground> {
        if (!self || !self->m_params.paper)
            return std::nullopt;
        return self->m_params.paper->background;
    };
    host.paperStyle = [background] { return background() ? background()->paperStyle : QString(); };
    host.lineStyle = [background] { return background() ? background()->lineStyle : QString(); };
    host.lineColor = [background] { return background() ? background()->lineColorHex : QString(); };
    // The text column's width: the box of the block the caret is in, as last laid out.
    host.contentWidth = [self = QPointer<RichDocEditor>(this)]() -> std::optional<double> {
        if (!self || !self->m_view || self->m_disposed)
            return std::nullopt;
        const auto *composer = self->m_state->composer();
        const auto selection = composer ? composer->selection() : std::nullopt;
        const auto *doc = self->m_state->tryGetDocumentOrNull();
        // Without a caret the block goes after the last one.
        const QString nodeId = selection ? selection->extent().nodeId()
                               : doc && doc->nodeCount() > 0 ? doc->getNodeAt(doc->nodeCount() - 1)->id()
                                                             : QString();
        if (nodeId.isEmpty())
            return std::nullopt;
        // An insertion may follow an edit in the same turn, so the width is read from an
        // up-to-date layout. A width of zero counts as unknown.
        self->m_view->ensureLaidOut();
        const auto box = self->m_view->documentLayout().componentRect(nodeId);
        if (!box || !(box->width() > 0))
            return std::nullopt;
        return box->width();
    };
    host.windowSize = [self = QPointer<RichDocEditor>(this)]() -> std::optional<QSizeF> {
        if (!self || !self->window())
            return std::nullopt;
        return QSizeF(self->window()->size());
    };
    return EmbeddedBlockEditing(*m_state, std::move(host));
}

MathEditing RichDocEditor::mathEditing() {
    MathInsertHooks hooks;
    // The raw pointer holds as long as the helper is used within the editor's life, which its use
    // for single calls gives.
    RichDocEditorState *state = m_state.get();
    hooks.insertMathInlineAtCaret = [state](const QString &latex) { BlockInsertion(*state).insertMathInlineAtCaret(latex); };
    hooks.insertMathBlockNodeAtCaret = [state](const QString &latex) {
        BlockInsertion(*state).insertMathBlockNodeAtCaret(latex);
    };
    // The memo belongs to the editor and is passed to each new helper. Press times and the pending
    // formula are kept there; otherwise a second press would find nothing of the first.
    return MathEditing(*m_state, m_mathMemo, std::move(hooks));
}

std::optional<QRectF> RichDocEditor::globalRectForTextSpan(const QString &nodeId, int start, std::optional<int> end) const {
    if (!m_view || m_disposed)
        return std::nullopt;
    // Measured before reading, so a span just typed has its place. No value is given if either end
    // cannot be located.
    m_view->ensureLaidOut();
    const auto &layout = m_view->documentLayout();
    std::optional<QRectF> rect = layout.getRectForPosition(DocumentPosition(nodeId, TextNodePosition(start)));
    if (!rect)
        return std::nullopt;
    if (end && *end != start) {
        const auto last = layout.getRectForPosition(DocumentPosition(nodeId, TextNodePosition(*end)));
        if (!last)
            return std::nullopt;
        // The smallest box around both carets: on one line it covers the span, across two lines it
        // reaches over both rows.
        rect = rect->united(*last);
    }
    return QRectF(layout.getGlobalOffsetFromDocumentOffset(rect->topLeft()),
                  layout.getGlobalOffsetFromDocumentOffset(rect->bottomRight()));
}

std::optional<InlineMathRef> RichDocEditor::inlineMathAt(QPointF global) const {
    if (!m_view || m_disposed)
        return std::nullopt;
    // A block restyled by the last edit or caret move is measured afresh first.
    m_view->ensureLaidOut();
    const auto point = documentPointOf(global.toPoint());
    if (!point)
        return std::nullopt;
    const auto &layout = m_view->documentLayout();
    const auto position = layout.getDocumentPositionNearestToOffset(*point);
    if (!position || !position->nodePosition().isText())
        return std::nullopt;
    const auto node = nodeAs<TextNode>(m_state->tryGetNodeById(position->nodeId()));
    if (!node)
        return std::nullopt;
    const int a = position->nodePosition().asText().offset();
    // The nearest caret position can be on either side of the formula: at offset 5 the placeholder
    // may sit at 5 or at 4.
    for (const int offset : {a, a - 1}) {
        const auto it = node->text().placeholders().constFind(offset);
        if (offset < 0 || it == node->text().placeholders().constEnd() || !mathPlaceholderLatex(*it))
            continue;
        // From the caret before the formula to the caret after it.
        const auto before = layout.getRectForPosition(DocumentPosition(node->id(), TextNodePosition(offset)));
        const auto after = layout.getRectForPosition(DocumentPosition(node->id(), TextNodePosition(offset + 1)));
        if (!before || !after)
            continue;
        // The formula's box is spanned by the carets on its two sides. The tolerance of 2 on each
        // side makes thin formulas easier to hit.
        const std::optional<QRectF> box = before->united(*after);
        if (point->x() >= box->left() - 2 && point->x() < box->right() + 2 && point->y() >= box->top() - 2 &&
            point->y() < box->bottom() + 2)
            return InlineMathRef{node->id(), offset, *mathPlaceholderLatex(*it)};
    }
    return std::nullopt;
}

// A primary press on an inline formula arms its double press; the release of the second opens
// its dialog after the frame. The presses still reach the editor (the caret moves as usual).
// The window system hands the second press of a double click over as a double-click event,
// not as a press: it counts as the second press.
bool RichDocEditor::routeInlineMathPointer(QEvent *event) {
    const auto type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A press with a second button held is not a click on a formula; the set of buttons has to
        // be exactly the left one.
        if (mouse->button() != Qt::LeftButton || mouse->buttons() != Qt::MouseButtons(Qt::LeftButton))
            return false;
        if (const auto formula = inlineMathAt(mouse->globalPosition()))
            mathEditing().onInlineMathPointerDown(*formula, m_state->clock().nowMs());
        return false;
    }
    if (type == QEvent::MouseButtonRelease) {
        if (const auto pending = mathEditing().takePendingMathPlaceholderTap()) {
            // Put off a turn, so the release is fully handled before a dialog takes over. The
            // formula is copied, as the pending one has been taken.
            QTimer::singleShot(0, this, [self = QPointer<RichDocEditor>(this), formula = *pending] {
                if (self && !self->m_disposed && self->m_state->mounted())
                    onInlineMathPlaceholderTap(self, formula);
            });
        }
    }
    return false;
}

void RichDocEditor::checkInlineMathPlaceholderClick() {
    // The second way to a formula's dialog, run from the selection listener; it returns a formula
    // when the caret's move completes such a click.
    const auto formula = mathEditing().checkInlineMathPlaceholderClick(m_state->clock().nowMs());
    if (!formula)
        return;
    // Not inside the composer's notification: the dialog opens on the next turn.
    QTimer::singleShot(0, this, [self = QPointer<RichDocEditor>(this), formula = *formula] {
        if (self && !self->m_disposed && self->m_state->mounted())
            onInlineMathPlaceholderTap(self, formula);
    });
}

void RichDocEditor::deactivate() { m_deactivated = true; }
void RichDocEditor::activate() { m_deactivated = false; }

// Sits on the application and sorts events in stages: painting of the viewport, pointer events of
// the viewport, keys that end a running drag, then keyboard input. Returning true keeps an event
// from its receiver.
bool RichDocEditor::eventFilter(QObject *watched, QEvent *event) {
    const auto type = event->type();
    if (!m_disposed && m_view && watched == m_view->viewport() && type == QEvent::Paint && !m_framePhaseOpen) {
        // The document lays out and paints now, the views inside it with it: cursor holds taken
        // meanwhile are announced once the frame is done.
        m_framePhaseOpen = true;
        m_hoverCursor->beginFramePhase();
        // The find bar follows the editor's visible area frame by frame.
        m_find->place();
        QTimer::singleShot(0, this, [this] {
            m_framePhaseOpen = false;
            m_hoverCursor->endFramePhase();
        });
    }
    if (!m_disposed && m_view && watched == m_view->viewport() &&
        (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease || type == QEvent::MouseMove ||
         type == QEvent::MouseButtonDblClick || type == QEvent::Wheel || type == QEvent::Leave))
        return handlePointer(event);
    // Escape, or the window losing the pointer, ends a card move with nothing moved.
    if (!m_disposed && m_view && m_freeCardMover && m_freeCardMover->moving() &&
        (type == QEvent::KeyPress || type == QEvent::WindowDeactivate || type == QEvent::FocusOut) &&
        m_freeCardMover->handle(event, *m_view))
        return true;
    // Escape ends a block drag with nothing moved.
    if (!m_disposed && m_blockDrag && m_blockDrag->handleKey(event))
        return true;
    if (m_disposed || (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease))
        return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // A key event travels up the widget tree and passes this filter once per stop.
    if (event == m_lastKeyEvent && key->timestamp() == m_lastKeyTimestamp && type == m_lastKeyType)
        return false;
    // The event's address alone would not do, as a later event can reuse it; time and type are
    // compared with it.
    m_lastKeyEvent = event;
    m_lastKeyTimestamp = key->timestamp();
    m_lastKeyType = type;
    // Control or Command pressed while the pointer rests on a link shows its preview at once.
    if (type == QEvent::KeyPress && (key->key() == Qt::Key_Control || key->key() == Qt::Key_Meta) && !key->isAutoRepeat())
        m_links->hover().modifierPressed();
    if (type == QEvent::ShortcutOverride) {
        // The first sight of a press: the handler runs here, before the editor's own chain.
        // An open wiki-link list takes Escape itself, ahead of the Escape ladder.
        if (key->key() == Qt::Key_Escape && (m_links->wiki().overlayShown() || m_slash->isOpen())) {
            // Recorded as unused, so the key press that follows is let through to the open list
            // and not offered to the key handler a second time.
            m_pendingPress = PendingPress{key->key(), key->modifiers(), false};
            return false;
        }
        // Qt sends a shortcut override ahead of the press. The handler expects a press, so one is
        // made from the same data.
        QKeyEvent press(QEvent::KeyPress, key->key(), key->modifiers(), key->text(), key->isAutoRepeat());
        // The find keys come before the Escape ladder: Escape closes an open find bar first.
        const bool used = (m_state->keys().keyHooks.hasPrimaryFocus() && m_find->documentKey(press)) || m_state->keys().onKeyEvent(press);
        // The result waits for the real press. The handler has done its work by then, and running
        // it again would carry out the command twice.
        m_pendingPress = PendingPress{key->key(), key->modifiers(), used};
        if (used) {
            key->accept();
            return true;
        }
        return false;
    }
    if (type == QEvent::KeyPress) {
        // The press belongs to the override seen before if key and modifiers agree. It gets the
        // recorded answer: used up, or passed on to the editor's chain.
        if (m_pendingPress && m_pendingPress->key == key->key() && m_pendingPress->modifiers == key->modifiers()) {
            const bool used = m_pendingPress->used;
            m_pendingPress.reset();
            if (used)
                key->accept();
            return used;
        }
        // A press without its override, or after a different one. The stale note is dropped and
        // the press handled from the start.
        m_pendingPress.reset();
        if (m_state->keys().keyHooks.hasPrimaryFocus() && m_find->documentKey(*key)) {
            key->accept();
            return true;
        }
    }
    // Releases reach the handler too, which may need them to track held keys, but they are not
    // withheld from others.
    if (m_state->keys().onKeyEvent(*key) && type == QEvent::KeyPress) {
        key->accept();
        return true;
    }
    return false;
}

void RichDocEditor::wireLatexPreview() {
    // The formula at the caret gets its typeset card; while it shows, the selection toolbar waits.
    m_latexPreview = std::make_unique<LatexCaretPreview>(*m_state, this);
    // Asked for at each showing, so the card follows a change of paper.
    m_latexPreview->backgroundHex = [this] { return m_params.paperColorHex; };
    auto &hooks = m_links->toolbar().hooks;
    hooks.maybeShowLatexPreview = [this](const QRectF &caret) { return m_latexPreview->maybeShowLatexPreview(caret); };
    hooks.latexPreviewOpen = [this] { return m_latexPreview->open(); };
    // A card the keyboard went into (a press on it) stays while the selection is cleared.
    hooks.latexPreviewPinned = [this] { return m_latexPreview->pinned() || m_latexPreview->holdsFocus(); };
    // The toolbar decides when card and bar take turns; these hooks are its whole knowledge of the
    // preview.
    hooks.dismissLatexPreview = [this] { m_latexPreview->dismissLatexPreview(); };
}

void RichDocEditor::syncLinkParams() {
    // Hands the current params to the link helpers. Values such as titles and queries are copies,
    // which is why `setParams` calls this again; the functions read `m_params` themselves.
    WikiLinkCompletion &wiki = m_links->wiki();
    wiki.setNoteTitles(m_params.noteTitles);
    wiki.wikiLinkQuery = m_params.wikiLinkQuery;
    wiki.noteBlocksLoader = m_params.noteBlocksLoader;
    wiki.noteTitle = m_params.noteTitle;
    wiki.requestFocus = [this] { requestEditorFocus(); };
    m_links->paperColorHex = [this] { return m_params.paperColorHex; };
    m_links->fontColorHex = [this] { return m_params.fontColor; };
    m_links->resolveNoteId = m_params.onResolveNoteId;
    m_links->onWikiLinkOpen = [this](const QString &target) {
        if (m_params.onLinkClick)
            m_params.onLinkClick(target);
    };
    LinkHoverController &hover = m_links->hover();
    hover.hoverPreviewsOn = [this] { return m_params.linkHoverPreview; };
    hover.noteContentQuery = m_params.noteContentQuery;
    hover.noteTagsQuery = m_params.noteTagsQuery;
    m_links->previewOverlay().tagAppearance = m_params.tagAppearance;
}

void RichDocEditor::dispose() {
    // Runs from the destructor and may run earlier; the flag makes the second call do nothing. It
    // is set first, so callbacks raised by the steps below find the editor disposed and stay out.
    if (m_disposed)
        return;
    m_disposed = true;
    // The strip cancels a drag it runs while the controller is still there.
    m_gutterDrag.reset();
    // The drag controller is told but kept, as the card mover still holds a pointer to it.
    if (m_blockDrag)
        m_blockDrag->dispose();
    // The live tables and drawings go before the view: they sit in its viewport, and they still
    // find their document while they are destroyed.
    m_tableHost.reset();
    m_captionPairHeights->dispose();
    // Pending ink is written as the drawings go.
    m_inkStates.reset();
    m_canvasStates.reset();
    m_collapsibleStates.reset();
    m_sectionChrome->dispose();
    m_hoverCursor->dispose();
    m_floatingChrome->dispose();
    m_links->toolbar().dispose();
    // Open cards, lists and menus are closed while the state they write to is still alive.
    m_latexPreview->dismissLatexPreview();
    m_links->hover().dispose();
    m_links->wiki().dismissWikiLinkOverlay();
    m_links->wiki().detach();
    m_slash->hideWysInsertMenu();
    m_slash->detach();
    // An open context menu would keep its barrier over the window: it goes first.
    if (m_contextMenu)
        m_contextMenu->editorDisposed();
    // Not owned here, so the pointer is just cleared after the menu has been told.
    m_contextMenu = nullptr;
    m_state->overlays().removeEditorToast();
    // The bar goes with the editor (nothing is given the keyboard back), then the state gives
    // up the application's one bar.
    m_find.reset();
    m_state->find().removeFindOverlay();
    delete m_loadingHud.data();
    m_state->open().cancelOpenWarmup();
    if (m_keyboardHandlerRegistered) {
        // The application would otherwise go on sending events to this object until it is
        // destroyed.
        qApp->removeEventFilter(this);
        m_keyboardHandlerRegistered = false;
    }
    m_state->drafts().stopPolling();
    // The controller lets go while the state is still whole, before its own disposal at the end.
    if (m_params.controller)
        m_params.controller->detach(*m_state);
    // The composer listened to may have been replaced and destroyed. Its pointer is used only if
    // it is still the state's current one.
    if (m_listenedComposer && m_selectionListener && m_listenedComposer == m_state->composer())
        m_listenedComposer->selectionNotifier().removeListener(m_selectionListener);
    m_listenedComposer = nullptr;
    // The focus node belongs to the view's text input, so the listener is taken off before the
    // view goes.
    if (m_listenedFocus && m_focusListener)
        m_listenedFocus->removeListener(m_focusListener);
    m_listenedFocus = nullptr;
    m_view.reset();
    // Views still on their way out go now, before the editors they show: each one's farewell
    // would otherwise edit this list while it is walked, and free the editors of the others.
    const std::vector<QPointer<FolivaneView>> retiring = std::move(m_retiringViews);
    m_retiringViews.clear();
    // All handlers are cut off before the first view is deleted; otherwise the last view's
    // farewell would touch the members in the middle of this.
    for (const auto &old : retiring)
        if (old)
            disconnect(old.data(), &QObject::destroyed, this, nullptr);
    for (const auto &old : retiring)
        delete old.data();
    // Now that no view refers to them, the replaced editors can go.
    m_retiredEditors.clear();
    m_imeInterceptor.setClient(nullptr);
    if (m_imageHost)
        m_imageHost->dropStatesNotIn(nullptr);
    // The state holds a plain pointer to the export object, which dies with this editor.
    m_state->sectionViewCommands = nullptr;
    // Comes near the end, since nearly every step above still speaks to the state. Marked as
    // unmounted last, which stops work queued for a later frame.
    m_state->dispose();
    m_state->setMounted(false);
}

// The width of the viewport left of the text: the side padding, or on a fixed page the space
// beside the page and its left margin, as the page's scale shows them.
double RichDocEditor::gutterInset() const {
    // Zero without a view, so the strip that asks has no width to work with instead of an old one.
    if (!m_view || m_disposed)
        return 0;
    const double left = m_params.fixedPageMode && m_params.pageFrame ? m_params.pageFrame->documentPadding().left()
                                                                     : double(sideMargins(layoutWidth(), m_params.fixedPageMode).first);
    // Document coordinates become viewport pixels here, scale and sideways scroll included. When
    // the page is scrolled past its margin the value would be negative and is held at 0.
    return std::max(0.0, m_view->documentToViewport(QPointF(left, 0)).x());
}

// The gutter strip lies over the body's viewport; a rebuilt body gets a new one.
void RichDocEditor::syncGutterDrag() {
    if (m_disposed || !m_view)
        return;
    QWidget *viewport = m_view->viewport();
    // The strip is a child of the viewport. If that is still the current one, following the inset
    // is enough, and a drag in progress is not disturbed.
    if (m_gutterDrag && m_gutterDrag->strip() && m_gutterDrag->strip()->parentWidget() == viewport) {
        m_gutterDrag->followInset();
        return;
    }
    // The old strip is released before a new one is made, so the two are not at work on the same
    // drag controller together.
    m_gutterDrag.reset();
    const BlockDragColors colors =
        BlockDragColors::forPage(colorOr(m_params.paperColorHex, Qt::white), palette().color(QPalette::Highlight));
    // View and inset are passed as functions, since both change during the strip's life; the
    // colours are fixed when it is made.
    m_gutterDrag = std::make_unique<EditorGutterDrag>(
        viewport, [this]() -> folivane::FolivaneView * { return m_disposed ? nullptr : m_view.get(); }, blockDragController(),
        blockDragLayout(), [this] { return gutterInset(); }, colors);
}

} // namespace zd
