#pragma once
// The rich editor view of one open note: owns the editor state, puts the block editor view
// on the paper with the editor's margins, routes every key of the application through the
// state's key handler first, and places the input-method interceptor between the platform
// and the document.
#include "views/editor/ime_interceptor.h"
#include "views/editor/image_proxy_builder.h"
#include "views/editor/linked_note_card.h"
#include "views/editor/width_layout_info.h"
#include "core/clipboard/editor_clipboard.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/typography/editor_typography.h"
#include "core/media/encrypted_image_state.h"
#include "core/links/wiki_completion.h"
#include "core/editor/wys_controller.h"
#include "core/editor/math_editing.h"
#include "core/insert/insert_menu.h"
#include "views/editor/editor_hover_cursor.h"
#include "views/editor/embedded_focus.h"
#include "views/editor/editor_context_menu_port.h"
#include "views/editor/inline_math_widget.h"
#include "views/editor/page_frame_layer.h"
#include "views/paper/paper_underlay.h"
#include "views/header/note_footer_builder.h"
#include "views/header/note_header_builder.h"

#include "folivane/input/keyboard_action.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <memory>
#include <optional>

namespace folivane {
struct Folivane;
class ScrollController;
class FolivaneView;
class FolivaneDesktopTextInput;
class FocusNode;
} // namespace folivane

namespace zd {
struct SectionRowState;
class FreeCardMover;
class BlockDragSession;
class BlockDragController;
class BlockDragLayoutProviderImpl;
class EditorGutterDrag;
class SectionEdgeTaps;
class SectionChrome;
class SectionNarrowMode;
class SectionNarrowModeView;
class SectionCanvasExport;

struct ImageBlockHost;
struct ImageRecoveryFound;
struct BlockSelectionContext;
class FloatingChromeRegistry;
class TableEditHostImpl;
class InkCanvasStates;
class CanvasBlockStates;
class CollapsibleBlockStates;
struct CanvasDataEntry;
class InkStrokeStore;
class TableComponentState;
class ImagePointerRouter;
class CustomBlockCaches;
class RichDocLinks;
class LatexCaretPreview;
class RichDocFind;
class SlashMenu;
class EmbeddedBlockEditing;
class RectNotifier;
enum class BuilderSlot;
class EmbeddedFocus;

struct RichDocEditorParams {
    // Content and persistence.
    QString markdown;
    std::optional<QString> draftJson;
    std::shared_ptr<const Json> draftMap;
    bool draftFromPrimaryDocument = false;
    bool forceInitialDraftEmit = false;
    std::function<void(const DraftPayload &)> onDraftChanged;
    std::function<void(const QString &)> onMarkdownChanged;
    // The pane's handle on this editor; the pane owns it and keeps it alive while it is given.
    WysController *controller = nullptr;
    // The note.
    QString noteId;
    QString noteTitle;
    QSet<QString> noteTitles;
    DocumentNodePtr headerNode;
    DocumentNodePtr footerNode;
    // Builds the header block's view; the view keeps the first builder it is given and takes
    // the settings and callbacks of later ones.
    std::shared_ptr<NoteHeaderComponentBuilder> headerBuilder;
    // Builds the footer block's view (the links to and from the note); none: no footer view.
    std::shared_ptr<NoteFooterComponentBuilder> footerBuilder;
    // Settings.
    double fontSize = 18;
    double lineHeight = 1.6;
    QString fontColor;
    // The body font family; none (or a default-family name) takes the app's body font.
    std::optional<QString> fontFamily;
    // The note's body-font level (none, 2 or 4 from the pane): which of the app's families
    // sets default body text and how quotation marks are set.
    std::optional<int> bodyFontLevel;
    bool ligature = true;
    // Night paper: text colours given in the document are made readable on the dark paper.
    bool nightPaper = false;
    bool smartPunctuation = true;
    // The note's drop cap, and the first-line indent of its body paragraphs.
    bool dropCapEnabled = false;
    bool firstLineIndent = false;
    // The settings' ordered-list numbering ("simple", "academic", "chinese", "numeric",
    // "outline") and list-break rule ("headingOnly", "blockLevelOnly", "anyNonList").
    QString orderedListStyle = QStringLiteral("simple");
    QString listBreakBehavior = QStringLiteral("headingOnly");
    // The note's block rhythm level; none: the older spacing (page ink or a locked layout).
    // From level 3 on the drop cap lets the text run beside and under it.
    std::optional<int> blockRhythm;
    // The page ink is anchored to the layout the note was first saved with: blocks then keep
    // off the ruled lines and the unified rhythm is off.
    bool inkLayoutLocked = false;
    bool fixedPageMode = false;
    // In fixed-page mode, the page the document is laid out on.
    std::optional<EditorPageFrame> pageFrame;
    // The scale the document is shown at (the page zoom times the page's fit).
    double pageScale = 1;
    // The paper under the text; none shows the plain window colour.
    std::optional<EditorPaper> paper;
    double topPadding = 0;
    double bottomPadding = 0;
    // Pane callbacks; each may be absent.
    std::function<void(double)> onFontSizeChanged;
    std::function<bool()> onUndoInkOrDecoration;
    std::function<bool()> onRedoInkOrDecoration;
    std::function<void()> onTogglePenMode;
    // A wheel turned while Control is held, with its vertical delta (page zoom).
    std::function<void(double)> onWheelZoom;
    // A link clicked with Control (or Meta) held: a wiki link's target or a web link's address.
    // Without it a web link opens in the browser and a wiki link does nothing.
    std::function<void(const QString &)> onLinkClick;
    // A wheel turned while Shift is held, with its vertical delta: true when the pane scrolled
    // the page sideways with it.
    std::function<bool(double)> onShiftWheel;
    // The caret moved; its global position, so the pane can bring it into a view that shows
    // only part of the page's width.
    std::function<void(QPoint)> onRevealCaretHorizontally;
    // The pane's attachment reader: plain bytes of an attachment reference of the open note,
    // decrypted in memory (the image blocks read through it).
    EncryptedImageWidgetState::LoadBytes onImageResolve;
    // An attachment the user asked to open (an image block whose file is no picture, a file on
    // a canvas): its reference ("att://" and the id) and the name to show and open it by.
    std::function<void(const QString &reference, const QString &name)> onOpenAttachment;
    // The pane's image store: keeps image bytes as an attachment of the open note and answers a
    // Markdown image text for them, or none (tables store their cell images through it).
    std::function<void(const QByteArray &bytes, std::function<void(std::optional<QString> markdown)> done)> onImageSave;
    // Image blocks: stores bytes as an attachment of the note (the note's own one when it holds
    // the same bytes) and answers its reference, or none; and the vault-wide search for a
    // missing attachment of the note (none: recovery is not offered here).
    std::function<QCoro::Task<std::optional<QString>>(QByteArray bytes, QString fileName)> onImportAttachmentBytes;
    std::function<QCoro::Task<ImageRecoveryFound>(QString resourceId)> onRecoverMissingAttachment;
    // Wiki-link completion: note titles and aliases matching a query (titles first), and a
    // note's blocks for heading and block links. Without a query the titles above are searched.
    std::function<QStringList(const QString &)> wikiLinkQuery;
    std::function<void(const QString &, WikiLinkCompletion::BlocksDone)> noteBlocksLoader;
    // The hover preview of a wiki link: the linked note's preview Markdown (none: it cannot be
    // previewed, the link's tooltip shows) and its first tags; a tag's name and dot colour.
    // Without them every link shows its tooltip. `linkHoverPreview` off: only with Control.
    std::function<void(const QString &target, std::function<void(std::optional<QString>)>)> noteContentQuery;
    std::function<void(const QString &target, std::function<void(QStringList)>)> noteTagsQuery;
    std::function<std::pair<QString, QColor>(const QString &tagId)> tagAppearance;
    // What reference and embed blocks show of the note a link target names; none: they show
    // it as not found. And the id of the note a title names (none when no note has it).
    LinkedNoteLoader noteEmbedContent;
    std::function<std::optional<QString>(const QString &title)> onResolveNoteId;
    bool linkHoverPreview = true;
    QString paperColorHex;
    // The user's favourite LaTeX symbol ids, and where a changed list goes (the pane stores it).
    QStringList latexFavoriteIds;
    std::function<void(const QStringList &)> onLatexFavoritesChanged;
    // Copy, cut and paste keys on the application's clipboard; without a host they stay unused.
    std::optional<ClipboardHost> clipboardHost;
    // The pane's vertical scroll controller: every view of this editor attaches its scroll
    // position to it (each view makes its own when none is given). It outlives the editor.
    folivane::ScrollController *scrollController = nullptr;
    // Whether ink can be stored now (an encrypted store is open, or this is a child window);
    // without it no ink canvas is inserted.
    std::function<bool()> inkIoAvailable;
    // Where ink canvas blocks read and write their drawings; none: the application's store.
    InkStrokeStore *inkStrokeStore = nullptr;
    // What the slash menu's items do (the pane's actions); an item without one inserts nothing.
    InsertMenuActions insertMenuActions;
    // The hint under a free section's overview may still show; the pane records it as shown.
    bool sectionOverviewHintMayShow = false;
    std::function<void()> onSectionOverviewHintShown;
    // The pane's flag of an embedded block (ink canvas, canvas) holding the keyboard focus; the
    // editor sets it with its own. It outlives the editor or is cleared on its way.
    QPointer<FlagNotifier> embeddedEditing;
    // The clock the editor's times and timers run on; none: the system's. It outlives the editor.
    Clock *clock = nullptr;
};

// The cursor request that lets an embedded block's own view choose the cursor.
inline constexpr Qt::CursorShape kEmbeddedViewCursor = Qt::CustomCursor;
// The toast icon of clearing formatting with nothing selected (format_clear).
inline constexpr int kIconFormatClear = 0xE239;

class RichDocEditor : public QWidget {
    Q_OBJECT
public:
    explicit RichDocEditor(RichDocEditorParams params, QWidget *parent = nullptr);
    ~RichDocEditor() override;

    // A new configuration from the pane (the state lives on).
    void setParams(RichDocEditorParams params);
    const RichDocEditorParams &params() const { return m_params; }

    RichDocEditorState &state() { return *m_state; }
    RichDocLinks &links() { return *m_links; }
    // The find and replace bar of this editor.
    RichDocFind &find() { return *m_find; }
    // The slash menu ("/" at the start of a paragraph).
    SlashMenu &slashMenu() { return *m_slash; }
    DaveruzImeDeltaInterceptor &imeInterceptor() { return m_imeInterceptor; }
    folivane::FolivaneView *editorView() const { return m_view.get(); }
    // Overview and detail of the free sections too wide for the editor; none before the first view.
    SectionNarrowMode *sectionNarrowMode() const { return m_narrowMode.get(); }
    // The typeset card of the formula at the caret.
    LatexCaretPreview &latexPreview() const { return *m_latexPreview; }
    // The widget that takes the keyboard and the input method.
    QWidget *inputWidget() const;
    folivane::FocusNode *focusNode() const;
    bool loading() const { return m_state->open().isOpening(); }
    bool reloading() const { return m_reloading; }
    int loadGeneration() const { return m_loadGeneration; }
    bool deactivated() const { return m_deactivated; }
    bool keyboardHandlerRegistered() const { return m_keyboardHandlerRegistered; }
    // The side margins the current width gives (left, right).
    static std::pair<int, int> sideMargins(double width, bool fixedPageMode);
    // Shows the document at a scale: laid out at the editor's width divided by it, and drawn,
    // hit tested and scrolled at it.
    void setPageScale(double scale);
    double pageScale() const { return m_params.pageScale; }
    // Lays the document out on a fixed page, or (none) as a flowing column.
    void setPageFrame(std::optional<EditorPageFrame> frame);
    // Shows the document on another paper: the inks made for the paper (links, highlights,
    // search hits, image handles, toasts, prompts) follow it; the document, its undo history
    // and the caret stay.
    void setPaperColorHex(const QString &hex);
    // Another base font size (the settings'): the body is laid out at it from now on.
    void setFontSize(double size);
    // The width the document is laid out at: the editor's width at the page scale.
    double layoutWidth() const;

    // Pointer tests of the hover and tap handlers, at global points.
    bool isPositionOverHeaderNode(QPoint global) const;
    bool isPositionInEditableContent(QPoint global) const;
    bool isPositionOverEmbeddedBlock(QPoint global) const;
    // Puts the caret at the body position nearest a global point (where something dropped on
    // the editor lands); false over the header, outside the document or without a view.
    bool placeCaretAt(QPoint global);

    void deactivate();
    void activate();

    // The caches of this editor's custom block builders, and the whole-block selection context
    // of the current build (null before the first build).
    const std::shared_ptr<CustomBlockCaches> &customBlockCaches() const { return m_customBlockCaches; }
    // The rows and rhythm that the block views follow: ruled paper, the rule unit, the unified
    // rhythm and the ink layout lock, with the register of image heights for captions.
    EditorTypography blockTypography() const;
    const std::shared_ptr<BlockSelectionContext> &blockSelectionContext() const { return m_blockSelection; }
    const std::shared_ptr<QHash<QString, std::shared_ptr<RectNotifier>>> &inkSelectionRects() const {
        return m_inkSelectionRects;
    }
    // Chrome that blocks float above the text; a click on it reaches its block.
    FloatingChromeRegistry &floatingChrome() const { return *m_floatingChrome; }
    // The sections' header bars, focused section and empty-area menu; the rows the last layout
    // resolved for them (null before the first).
    SectionChrome &sectionChrome() const { return *m_sectionChrome; }
    SectionRowState *sectionRowState() const { return m_sectionRows.get(); }
    // The tables' edit host: their live states and every change they make.
    TableEditHostImpl &tableHost() const { return *m_tableHost; }
    // The live views of the ink canvas blocks.
    InkCanvasStates *inkCanvasStates() const { return m_inkStates.get(); }
    // The live views of the canvas blocks and their canvases by node id.
    CanvasBlockStates *canvasBlockStates() const { return m_canvasStates.get(); }
    CollapsibleBlockStates *collapsibleBlockStates() const { return m_collapsibleStates.get(); }
    const std::shared_ptr<QHash<QString, CanvasDataEntry>> &canvasDataByNodeId() const { return m_canvasDataByNodeId; }

    bool eventFilter(QObject *watched, QEvent *event) override;

    // The context menu that secondary clicks open; none leaves them to the body. The menu
    // outlives nothing of the editor: disposal tells it first.
    void setContextMenu(EditorContextMenuPort *menu) { m_contextMenu = menu; }
    EditorContextMenuPort *contextMenu() const { return m_contextMenu; }
    // Removes the selected blocks or text for the menus, or toasts that nothing can go.
    void deleteSelectionFromMenu();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void initState();
    void dispose();
    void wireState();
    void buildEditorView();
    std::shared_ptr<ImageBlockHost> imageHost();
    // The drop cap and first-line indent builders the settings ask for, with their slots.
    std::vector<std::pair<BuilderSlot, folivane::ComponentBuilderPtr>> paragraphTypographyBuilders() const;
    void retireView();
    void onRebuildRequested();
    // True when the update went through to a reload (a skipped one ends the configuration update).
    bool externalMarkdownUpdate(const QString &markdown);
    void listenToComposer();
    void scheduleCaretReveal();
    bool m_caretRevealScheduled = false;
    void applyMargins();
    void setPageLayers(folivane::Folivane &config) const;
    // The stylesheet of the page at the current width and font size, into config.
    void setPageStylesheet(folivane::Folivane &config);
    void requestEditorFocus();
    bool handlePointer(QEvent *event);
    void followCaptionSlot();
    // A secondary press in the body's text opens the context menu; true when it did.
    bool routeSecondaryClick(QMouseEvent *mouse);
    // The wiki link's target or the web link's address under a point of the viewport.
    struct LinkHit {
        QString target;
        bool wiki = false;
    };
    std::optional<LinkHit> linkAt(QPointF viewportPoint) const;
    std::optional<QPointF> documentPointOf(QPoint global) const;
    folivane::FolivaneDesktopTextInput *textInput() const;

    RichDocEditorParams m_params;
    std::unique_ptr<RichDocEditorState> m_state;
    // Image blocks: what their builder and views share, and their pointer routing.
    std::shared_ptr<ImageBlockHost> m_imageHost;
    // The header builder installed in the current view and where its live header sits.
    std::shared_ptr<NoteHeaderComponentBuilder> m_viewHeaderBuilder;
    std::shared_ptr<NoteHeaderMount> m_headerMount;
    void installHeaderBuilder(folivane::Folivane &config);
    void attachHeaderMount();
    void placeHeader();
    // The live footer view laid over the footer block.
    std::shared_ptr<NoteFooterMount> m_footerMount;
    void placeFooter();
    void applyHeaderScale();
    HeaderRuleTypography headerTypography() const;
    folivane::ExecutionInstruction arrowUpIntoHeader(const folivane::KeyEvent &event);
    std::unique_ptr<ImagePointerRouter> m_imagePointer;
    std::shared_ptr<CustomBlockCaches> m_customBlockCaches;
    std::shared_ptr<ImageCaptionPairHeights> m_captionPairHeights;
    // What this editor's reference and embed blocks loaded, by node id.
    std::shared_ptr<LinkedNoteContents> m_linkedNotes = std::make_shared<LinkedNoteContents>();
    std::shared_ptr<BlockSelectionContext> m_blockSelection;
    // The selection rectangles of ink canvas blocks, kept across builder generations.
    std::shared_ptr<QHash<QString, std::shared_ptr<RectNotifier>>> m_inkSelectionRects =
        std::make_shared<QHash<QString, std::shared_ptr<RectNotifier>>>();
    std::shared_ptr<FloatingChromeRegistry> m_floatingChrome;
    std::unique_ptr<TableEditHostImpl> m_tableHost;
    void wireTableHost();
    void placeTables();
    std::unique_ptr<InkCanvasStates> m_inkStates;
    void placeInkCanvases();
    std::unique_ptr<CanvasBlockStates> m_canvasStates;
    std::unique_ptr<CollapsibleBlockStates> m_collapsibleStates;
    void placeCollapsibleBlocks();
    void revealInBlock(const QString &nodeId, double localY);
    quint64 m_viewStartRevision = 0;
    std::shared_ptr<QHash<QString, CanvasDataEntry>> m_canvasDataByNodeId;
    void placeCanvasBlocks();
    // The selection toolbar's row for a block selected whole, and the block menus it offers
    // (the tables' through their host, the math blocks' own).
    void wireBlockToolbar();
    void syncMathBlockMenus();
    QSet<QString> m_mathBlockMenus;
    EditorContextMenuPort *m_contextMenu = nullptr;
    // Presses on a table's floating column band (painted over the text above the table) go to
    // the table, and the moves and release of that press after them.
    bool routeTableBandPointer(QEvent *event);
    QPointer<TableComponentState> m_bandPointerTable;
    // The document whose section edits this editor listens to (they regroup the layout's rows).
    const folivane::MutableDocument *m_sectionListenedDocument = nullptr;
    bool affectsRowGroups(const QString &nodeId) const;
    // What the last resolution of the section rows left behind (card runs, narrow sections).
    std::unique_ptr<SectionRowState> m_sectionRows;
    std::unique_ptr<FreeCardMover> m_freeCardMover;
    std::unique_ptr<SectionEdgeTaps> m_edgeTaps;
    std::unique_ptr<SectionNarrowModeView> m_narrowView;
    std::unique_ptr<SectionNarrowMode> m_narrowMode;
    std::unique_ptr<SectionCanvasExport> m_canvasExport;
    // The image card of a free section that holds the caret and has no caption (its caption line shows).
    QString m_captionSlotCard;
    // The document whose first content paragraph (the one with the drop cap) is followed, and
    // that paragraph's id.
    const folivane::MutableDocument *m_dropCapListenedDocument = nullptr;
    QString m_dropCapParagraph;
    void followDropCapParagraph();
    std::unique_ptr<RichDocLinks> m_links;
    std::unique_ptr<LatexCaretPreview> m_latexPreview;
    std::unique_ptr<RichDocFind> m_find;
    std::unique_ptr<SlashMenu> m_slash;
    void wireLatexPreview();
    void syncLinkParams();
    DaveruzImeDeltaInterceptor m_imeInterceptor;
    std::unique_ptr<folivane::FolivaneView> m_view;
    // The width the body's margins were last chosen for on a resize.
    std::optional<WidthLayoutInfo> m_marginsBuiltFor;
    // Views replaced by a new load that are still on their way out, and the editors they
    // showed, kept until the last of those views is gone.
    std::vector<QPointer<folivane::FolivaneView>> m_retiringViews;
    std::vector<std::unique_ptr<folivane::Editor>> m_retiredEditors;
    bool m_initialised = false;
    bool m_focusAtRetire = false;
    folivane::Editor *m_viewEditor = nullptr;
    int m_viewEpoch = -1;
    double m_viewFontSize = 0;
    folivane::MutableDocumentComposer *m_listenedComposer = nullptr;
    int m_selectionListener = 0;
    quint64 m_focusListener = 0;
    folivane::FocusNode *m_listenedFocus = nullptr;
    bool m_keyboardHandlerRegistered = false;
    bool m_deactivated = false;
    bool m_disposed = false;
    bool m_reloading = false;
    int m_loadGeneration = 0;
    // The key the handler answered at the shortcut-override phase of the same press.
    struct PendingPress {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool used;
    };
    std::optional<PendingPress> m_pendingPress;
    const QEvent *m_lastKeyEvent = nullptr;
    ulong m_lastKeyTimestamp = 0;
    QEvent::Type m_lastKeyType = QEvent::None;

public:
    // Copy, cut and paste of this editor; null without a clipboard host.
    EditorClipboard *clipboard() const { return m_clipboard.get(); }

private:
    void wireClipboard();
    void wireOverlays();
    // Shows the loading overlay over the editor while its document opens, removes it after.
    void syncLoadingHud();
    QPointer<QWidget> m_loadingHud;

public:
    QWidget *loadingHud() const { return m_loadingHud.data(); }

    // Formulas in the document: the edits on this editor's state and what is remembered between
    // presses; the formula dialog itself is opened by views/editor/math_document_tools.h.
    MathEditing mathEditing();
    // The write-back of embedded blocks, with this editor's paper settings and ink storage.
    EmbeddedBlockEditing embeddedBlocks();
    MathEditingMemo &mathMemo() { return m_mathMemo; }
    // The placeholder formula under a global point (2 px around its box count), if any.
    std::optional<InlineMathRef> inlineMathAt(QPointF global) const;
    // The global box of a text range, [start, end) or the position at start; none when it
    // cannot be measured.
    std::optional<QRectF> globalRectForTextSpan(const QString &nodeId, int start,
                                                std::optional<int> end = std::nullopt) const;

    // The cursor requests of the views inside the document; the editor applies what is in force.
    EditorHoverCursorController &hoverCursor() const { return *m_hoverCursor; }

private:
    MathEditingMemo m_mathMemo;
    std::unique_ptr<EditorHoverCursorController> m_hoverCursor = std::make_unique<EditorHoverCursorController>();
    std::unique_ptr<InlineMathTypesetting> m_inlineMath;
    bool m_framePhaseOpen = false;
    Qt::CursorShape m_defaultCursor = Qt::IBeamCursor;
    bool routeInlineMathPointer(QEvent *event);
    void checkInlineMathPlaceholderClick();

private:
    std::unique_ptr<ClipboardPort> m_clipboardPort;
    std::unique_ptr<EditorClipboard> m_clipboard;

public:
    // Block dragging: the editor's drag controller and its layout provider, made on first use
    // and disposed with the editor, and what the section rows left from their last resolution.
    BlockDragSession &blockDrag();
    BlockDragController &blockDragController();
    BlockDragLayoutProviderImpl &blockDragLayout();

private:
    // Declared last: goes first, while the state and the view it reads are still there.
    std::unique_ptr<BlockDragSession> m_blockDrag;
    // The gutter strip over the left inset through which blocks are grabbed; it goes before the
    // drag it drives.
    std::unique_ptr<EditorGutterDrag> m_gutterDrag;
    void syncGutterDrag();
    double gutterInset() const;

public:
    EditorGutterDrag *gutterDrag() const { return m_gutterDrag.get(); }
private:
    std::unique_ptr<SectionChrome> m_sectionChrome;

public:
    // Whether an embedded block holds the keyboard focus; the blocks' focus callbacks end here.
    EmbeddedFocus &embeddedFocus() { return *m_embeddedFocus; }
    std::weak_ptr<EmbeddedFocus> embeddedFocusHandle() const { return m_embeddedFocus; }
private:
    // Shared so the blocks' callbacks hold it weakly: they may still run while the editor's
    // children go.
    std::shared_ptr<EmbeddedFocus> m_embeddedFocus;
};

} // namespace zd
