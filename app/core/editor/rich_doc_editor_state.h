#pragma once
// The rich editor's load-and-save state: node ids, the block writer and reader of the draft
// payload, the Markdown writer and reader, the legacy repairs, the save timer with its
// incremental draft assembly, and the document open with its warm-up. Owns the document.
// Focus, input-method composing and the caret paragraph are told by the view through setters.
#include "core/editor/ai_ghost_context.h"
#include "core/editor/markdown_writer.h"
#include "core/editor/doc_snapshot.h"
#include "core/editor/editor_formatting.h"
#include "core/editor/backspace_arm.h"
#include "core/editor/block_classification.h"
#include "core/editor/block_reader.h"
#include "core/editor/block_transfer.h"
#include "core/editor/block_writer.h"
#include "core/editor/body_nodes.h"
#include "core/editor/edit_guards.h"
#include "core/editor/live_text.h"
#include "core/editor/text_nodes.h"
#include "core/editor/find_replace.h"
#include "core/editor/floating_overlays.h"
#include "core/editor/snapshot_history.h"
#include "core/editor/block_formatting.h"
#include "core/editor/format_painter.h"
#include "core/editor/key_handler.h"
#include "core/editor/caret_guards.h"
#include "core/editor/draft_emitter.h"
#include "core/editor/document_open.h"
#include "core/editor/snapshot_restore.h"
#include "core/editor/reload_in_place.h"
#include "core/editor/markdown_load.h"
#include "core/editor/markdown_reader.h"
#include "core/editor/source_handoff.h"
#include "core/editor/legacy_repairs.h"
#include "core/editor/legacy_resources.h"
#include "core/editor/inline_formatting.h"
#include "core/editor/input_flags.h"
#include "core/editor/ime_services.h"
#include "core/editor/inline_attributions.h"
#include "core/editor/metadata_json.h"
#include "core/editor/node_ids.h"
#include "core/editor/outside_markdown.h"
#include "core/editor/reload_selection_anchor.h"
#include "core/editor/section_ops.h"
#include "core/editor/card_ops.h"
#include "core/editor/table_cell_editing.h"
#include "core/editor/task_registries.h"
#include "core/editor/typing.h"
#include "utils/clock.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/editor.h"
#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"

#include <QHash>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <nlohmann/json_fwd.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QKeyEvent;

namespace zd {

using folivane::DocumentNode;
using folivane::DocumentNodePtr;
using NodeList = std::vector<DocumentNodePtr>;

inline const QString kVirtualHeaderId = QStringLiteral("__qx_virtual_header__");
inline const QString kVirtualFooterId = QStringLiteral("__qx_virtual_footer__");

struct BlockCache;
struct SourceRuns;
struct DraftSpanArrays;

class OpenWarmupJob;
class SearchHitStyler;

class SectionViewCommands;

class RichDocEditorState {
public:
    explicit RichDocEditorState(Clock &clock = Clock::system());
    ~RichDocEditorState();
    RichDocEditorState(const RichDocEditorState &) = delete;
    RichDocEditorState &operator=(const RichDocEditorState &) = delete;

    // ---- what the view and the owner tell the state
    std::function<void(const DraftPayload &)> onDraftPayloadChanged;
    void setMounted(bool mounted) { m_mounted = mounted; }
    bool mounted() const { return m_mounted; }
    // Focus, modifier keys, the caret paragraph, input counts and edit times.
    InputFlags &input() { return m_input; }

    folivane::MutableDocument *tryGetDocumentOrNull() const { return m_document.get(); }
    // The edit pipeline of the open document; none before the first open.
    folivane::Editor *editor() const { return m_editor.get(); }
    folivane::MutableDocumentComposer *composer() const { return m_composer.get(); }
    Clock &clock() const { return m_clock; }

    // ---- node ids and text-node utilities
    NodeIds &ids() { return m_ids; }
    TextNodes &textNodes() { return m_textNodes; }
    BodyNodes &bodyNodes() { return m_bodyNodes; }
    const BodyNodes &bodyNodes() const { return m_bodyNodes; }

    // ---- edit guards used by the request handlers
    EditGuards &editGuards() { return m_editGuards; }
    // ---- block classification
    BlockClassification &blockClassification() { return m_blockClassification; }
    BackspaceArm &backspaceArm() { return m_backspaceArm; }

    // ---- block writer
    BlockWriter &blockWriter() { return m_blockWriter; }
    const BlockWriter &blockWriter() const { return m_blockWriter; }

    // ---- block reader
    BlockReader &blockReader() { return m_blockReader; }

    // ---- the reminders and start numbers of this document's tasks and list items
    ListTaskRegistry &listTasks() { return *m_listTasks; }
    const ListTaskRegistry &listTasks() const { return *m_listTasks; }
    // Shared with the list view, which may outlive a rebuild of its builders.
    const std::shared_ptr<ListTaskRegistry> &sharedListTasks() const { return m_listTasks; }

    // ---- Markdown reader and writer
    MarkdownReader &markdownReader() { return m_markdownReader; }
    MarkdownWriter &markdownWriter() { return m_markdownWriter; }

    // ---- legacy repairs
    LegacyRepairs &legacyRepairs() { return m_legacyRepairs; }

    // ---- draft emission and save timer
    // Where the snapshot undo, the footer word count and find-and-replace attach; each is
    // optional and called on the event loop.
    struct SaveHooks {
        // After a tick produced a payload: the snapshot undo may take a typing snapshot.
        std::function<void()> typingSnapshotChance;
        // After a tick delivered a payload, with the tick's time.
        std::function<void(qint64)> refreshFooterWordCountThrottled;
        // After an immediate emission, and on a clean tick while a recount is pending.
        std::function<void()> refreshFooterWordCount;
        std::function<bool()> footerRecountPending;
        // A new edit while the editor has focus: drop highlighted find hits.
        std::function<void()> clearFindHits;
    };
    SaveHooks saveHooks;
    // The table cell edits open in this editor; a draft flush commits them first.
    OpenCellEditRegistry &openCellEdits() { return m_openCellEdits; }

    // ---- document open and warm-up, teardown and the Markdown load
    DocumentOpen &open() { return m_open; }
    int subtreeEpoch() const { return m_subtreeEpoch; }

    // ---- view seams of the restore, reload and outside-Markdown steps; each is optional
    struct ViewHooks {
        std::function<void()> requestRebuild;
        // The scroll view's position and maximum extent; none before it has a position.
        std::function<std::optional<std::pair<double, double>>()> scrollPosition;
        std::function<void(double)> jumpTo;
        std::function<void()> requestFocus;
        // Ends an input-method composition, keeping its text.
        std::function<void()> breakImeCompositionSoft;
        std::function<void()> notifyViewportChanged;
        // The document's nodes were reordered in place (the block move engine does so without
        // an edit transaction): the view lays them out again in their new order.
        std::function<void()> nodesReordered;
        // The editor's Markdown-changed callback (the pane schedules its Markdown export).
        std::function<void(const QString &)> onMarkdownChanged;
    };
    ViewHooks viewHooks;
    // Runs after the next frame: a zero-delay timer on the state's clock.
    void afterFrame(std::function<void()> callback);
    void rebuild();

    // ---- Markdown load options and helpers
    MarkdownLoad &markdownLoad() { return m_markdownLoad; }
    void bumpFolivaneSubtreeEpoch() { ++m_subtreeEpoch; }

    // ---- snapshot undo and redo
    EditorSnapshotHistory &history() { return m_history; }

    // ---- snapshot restore
    SnapshotRestore &restore() { return m_restore; }
    void clearSelection();

    // ---- paragraph text replacement
    struct SetParagraphTextOptions {
        bool allowBlockAutoConvert = true;
        bool allowMdPrefixAutoConvert = true;
        std::optional<folivane::DocumentSelection> explicitSelectionAfterEdit;
        bool recordHistory = false;
        bool suppressCaretRestoreOnce = false;
    };
    void setParagraphText(const DocumentNodePtr &paragraph, const QString &text) {
        setParagraphText(paragraph, text, SetParagraphTextOptions());
    }
    void setParagraphText(const DocumentNodePtr &paragraph, const QString &text, const SetParagraphTextOptions &options);

    // ---- live markup repairs
    // The wiki-link repair and the sticky styles of the key handler and clipboard; each is
    // optional and a missing sticky style replaces nothing.
    struct RepairHooks {
        std::function<bool()> wikiLinkRepairBusy;
        std::function<void(const QString &)> scheduleWikiLinkRepairIfNeeded;
        std::function<bool(const DocumentNodePtr &)> applyStickyWebLinkAtCaretIfNeeded;
        std::function<bool(const DocumentNodePtr &)> applyStickyInlineMathAtCaretIfNeeded;
        std::function<bool(const DocumentNodePtr &)> applyStickyHeadingBodyAtCaretIfNeeded;
    };
    RepairHooks repairHooks;
    void onDocumentChange();
    void dispose();

    // ---- reload in place
    ReloadInPlace &reload() { return m_reload; }

    // ---- outside Markdown (templates, AI results) and block transfer
    OutsideMarkdown &outside() { return m_outside; }

    // ---- AI ghost text and the writing context
    GhostContext &ghost() { return m_ghost; }
    const GhostContext &ghost() const { return m_ghost; }
    // The source editor's text handed back after a typing pause.
    SourceHandoff &sourceHandoff() { return m_sourceHandoff; }
    // Copying blocks between notes.
    BlockTransfer &transfer() { return m_transfer; }

    // ---- legacy image resources
    LegacyResources &legacyResources() { return m_legacyResources; }

    // The controller asks it here; the count and time are kept by input().
    void noteUserInput() { m_input.noteUserInput(); }

    // Input method services. The view ends a composition through viewHooks.
    struct ImeHooks {
        // Rebuilds the inner editor view afresh (new subtree epoch and keys).
        std::function<void()> resetEditorView;
        std::function<bool()> focusHasFocus;
        std::function<void()> unfocus;
        std::function<void(const QString &)> diagnostic;
        // The composing range of the input client's current value, when it has a client.
        std::function<std::optional<std::pair<int, int>>()> clientComposingRange;
        // The caret was hidden or shown again.
        std::function<void(bool)> caretSuppressedChanged;
        // Ends the platform's composition, keeping its text.
        std::function<void()> commitComposition;
    };
    ImeHooks imeHooks;
    ImeServices &ime() { return m_ime; }

    // The node with the id: the document's lookup, then a scan in order; none before a document.
    DocumentNodePtr tryGetNodeById(const QString &id) const;
    // Time of the last table change; outside Markdown within 45 s of it is taken as an echo.
    std::optional<qint64> lastTableMutationAt;
    // Takes the editor a new load replaces, so that a view still showing it can let go of it
    // before it is destroyed; without a taker it is destroyed at once.
    std::function<void(std::unique_ptr<folivane::Editor>)> onEditorRetired;
    // ======== end of editor view lifecycle, keys, input method and caret guards ========
    // The editor view's formula tools: a formula or math block inserted at the caret and opened
    // in the formula dialog, and the dialog opened first for a new formula.
    struct MathHooks {
        std::function<void(const QString &latex, bool isBlock)> insertLatexFromToolbar;
        std::function<void()> openFormulaEditorFromMenu;
    };
    MathHooks mathHooks;
    // The editor view's block insertions at the caret (a table of columns x rows, a rule).
    struct BlockInsertHooks {
        std::function<void(int columns, int rows)> insertTable;
        std::function<void()> insertHrBlock;
        std::function<void()> insertDiagramBlock;
        std::function<void()> insertInkCanvasBlock;
        std::function<void()> insertCanvasBlock;
        // An empty, open collapsible block after the caret's block.
        std::function<void()> insertFoldMarker;
        // Paragraphs after their blocks (none, or a block no longer there: after the last
        // body block) as one undoable edit; the caret moves to the last one when asked.
        std::function<void(const std::vector<std::pair<std::optional<QString>, QString>> &items, bool moveCaret)>
            insertParagraphsAfterBlocks;
        // The AI chat's canvas: the texts of the first canvas block's nodes, and AI-made
        // nodes and edges merged into a canvas block (true when nodes were added).
        std::function<QStringList()> canvasLabels;
        std::function<bool(const Json &aiData)> addAiCanvasData;
    };
    BlockInsertHooks blockInsertHooks;
    // ==== inline and block formatting, find and replace, scrolling and live text, typing ====
    // What the controller, the table edit host, the toast layer and the note header lend these
    // operations; each is optional.
    struct FormattingHooks {
        // The controller publishes a report that differs from its last one.
        std::function<void(const WysActiveFormatting &)> syncActiveFormatting;
        // The controller's last selection.
        std::function<void(const folivane::DocumentSelection &)> recordLastSelection;
        std::function<std::optional<ActiveTableCell>()> activeTableCell;
        // A table's registered cell formatter: none when no formatter is registered, else
        // whether it took the style.
        std::function<std::optional<bool>(const QString &tableId, const AttributionPtr &)> cellFormatter;
        // A table's cell link inserter: the styles at the cell editor's caret while a cell is edited.
        std::function<std::optional<folivane::AttributionSet>(const QString &tableId)> cellEditorStyles;
        // The display text of a table cell.
        std::function<QString(const DocumentNodePtr &table, int row, int col)> cellDisplayText;
        std::function<void(const QString &)> showToast;
        // Asks for the start value of the numbered list item given (the editor's menus).
        std::function<void(const std::shared_ptr<const folivane::ListItemNode> &)> showListStartNumberDialog;
        std::function<void(const QString &)> titleAlignChanged;
        // Takes the focus from the editor; true when it had it.
        std::function<bool()> breakFocus;
        // The rectangle of a position in the document layout; none while it is not laid out.
        std::function<std::optional<QRectF>(const folivane::DocumentPosition &)> positionRect;
        // Animates the scroll view to an offset over a duration in ms.
        std::function<void(double, int)> animateScrollTo;
        // Scrolls over a duration in ms until a position's top lies this gap below the view's
        // top, following it while blocks on the way take their real heights; none: the scroll
        // goes to the offset `animateScrollTo` is given.
        std::function<void(const folivane::DocumentPosition &, double topGap, int)> revealPosition;
        // The block at a document offset as laid out now (between blocks, the one above), asked
        // without laying out the blocks above it; none: the blocks' rectangles are searched.
        std::function<std::optional<QString>(QPointF)> blockIdAtOffset;
        // The viewport height, for scrolling a match into view.
        std::function<std::optional<double>()> viewportHeight;
        // The rectangle of a block clipped to the editor view, none when not visible.
        std::function<std::optional<QRectF>(const QString &nodeId)> visibleBlockRect;
        // The rendered text of a diagram (source, language); none before it rendered.
        std::function<std::optional<QString>(const QString &, const QString &)> diagramVisibleText;
        std::function<void(int)> onWordCountChanged;
        // The find panel's overlay: created, or rebuilt when it exists; removed.
        std::function<void()> ensureFindOverlay;
        std::function<void()> removeFindOverlay;
        // Focuses the find field with its whole text selected.
        std::function<void()> focusFindField;
        std::function<void()> hideSelectionToolbar;
        // Opens the link dialog for the selection (else the controller's last selection) or the
        // active table cell, and applies its answer.
        std::function<void(const std::optional<folivane::DocumentSelection> &lastSelection)> insertUniversalLink;
        // The viewport changed; with the new change count.
        std::function<void(int)> viewportChanged;
        // The position in a block's first line nearest to a global horizontal position; none
        // while the block is not laid out.
        std::function<std::optional<folivane::DocumentPosition>(const QString &nodeId, double globalX)>
            positionInFirstLineAtX;
    };
    FormattingHooks formattingHooks;

    // Registers the caret-style and report listeners on the composer and the recent-edit,
    // viewport and find-hit listeners on the document; called when a document is installed.
    void installEditingListeners();


    // ---- scrolling, viewport and live text
    LiveText &liveText() { return m_liveText; }

    // ---- find and replace
    EditorFindReplace &find() { return m_find; }
    const EditorFindReplace &find() const { return m_find; }

    // ---- typing
    Typing &typing() { return m_typing; }
    // ==== end of formatting, find, scrolling and typing ====
    // ==== editor toast, inline prompt, floating overlays and the mouse cursor ====
    FloatingOverlays &overlays() { return m_overlays; }
    // ==== end of toast, prompt, overlays and cursor ====



    // ---- InlineFormatting
    InlineFormatting &inlineFormatting() { return m_inlineFormatting; }

    // ---- DraftEmitter
    DraftEmitter &drafts() { return m_drafts; }
    const DraftEmitter &drafts() const { return m_drafts; }

    // ---- CaretGuards
    CaretGuards &caretGuards() { return m_caretGuards; }
    const CaretGuards &caretGuards() const { return m_caretGuards; }

    // ---- KeyHandler
    KeyHandler &keys() { return m_keys; }

    // ---- BlockFormatting
    BlockFormatting &blockFormatting() { return m_blockFormatting; }

    // ---- the format painter
    RichFormatPainter &formatPainter() { return m_formatPainter; }

    // ---- sections: making, dissolving and their shared edit steps
    SectionEdits &sections() { return m_sections; }
    const SectionEdits &sections() const { return m_sections; }
    // Splitting, merging, moving out and deleting whole cards of a free board.
    SectionCardOps &cardOps() { return m_cardOps; }
    // What the mounted view lends the section commands; null while none is mounted.
    SectionViewCommands *sectionViewCommands = nullptr;

private:
    OpenCellEditRegistry m_openCellEdits;
    friend class OpenWarmupJob;

    void runRepairPass(const QString &nodeId, bool reparse);
    void installParagraphInPlace(const DocumentNodePtr &old, const DocumentNodePtr &replacement);

    std::shared_ptr<ListTaskRegistry> m_listTasks = std::make_shared<ListTaskRegistry>();
    friend class BlockWriter;
    BlockWriter m_blockWriter{*this};
    friend class BlockReader;
    BlockReader m_blockReader{*this};
    friend class MarkdownReader;
    MarkdownReader m_markdownReader{*this};

    Clock &m_clock;
    std::shared_ptr<folivane::MutableDocument> m_document;
    std::shared_ptr<folivane::MutableDocumentComposer> m_composer;
    std::unique_ptr<folivane::Editor> m_editor;
    std::optional<folivane::DocumentSelection> m_lastSelection;
    friend class BackspaceArm;
    BackspaceArm m_backspaceArm{*this};
    friend class DocumentOpen;
    DocumentOpen m_open{*this};
    friend class BlockClassification;
    BlockClassification m_blockClassification{*this};
    friend class EditGuards;
    EditGuards m_editGuards{*this};

    friend class NodeIds;
    NodeIds m_ids{*this};
    friend class BodyNodes;
    BodyNodes m_bodyNodes{*this};
    friend class TextNodes;
    TextNodes m_textNodes{*this};

    bool m_mounted = true;
    friend class InputFlags;
    InputFlags m_input{*this};
    bool m_outsideRebuild = false;
    qint64 m_outsideRebuildGeneration = 0;

    bool m_mdDirty = true;
    qint64 m_editCounter = 0;
    qint64 m_focusedInterval = 120;
    qint64 m_rebuildTickCount = 0;
    int m_idleTicks = 0;
    // Made where it is first read, as every draft text.
    DraftText m_lastDraftText;
    bool m_mdExportStale = true;
    std::unique_ptr<BlockCache> m_blockCache;
    QStringList m_prevIds;
    // Blocks removed from the open document (and not put back): a section still naming one
    // drops it when written; names the stored note held that never were blocks are kept.
    QSet<QString> m_removedBlockIds;
    size_t m_lastPayloadHash = 0;

    bool m_opening = false;
    friend class LegacyRepairs;
    LegacyRepairs m_legacyRepairs{*this};
    QString m_pendingMarkdown;
    int m_subtreeEpoch = 0;
    QString m_lastExported;
    std::unique_ptr<OpenWarmupJob> m_warmup;
    std::optional<Clock::TimerId> m_openTimer;

    MarkdownLoad m_markdownLoad;
    friend class SourceHandoff;
    SourceHandoff m_sourceHandoff{*this};
    friend class SnapshotRestore;
    SnapshotRestore m_restore{*this};
    int m_documentChangeListener = 0;
    folivane::MutableDocument *m_listenedDocument = nullptr;

    friend class FloatingOverlays;
    FloatingOverlays m_overlays{*this};

    bool m_applyingPrefixShortcut = false;
    friend class ReloadInPlace;
    ReloadInPlace m_reload{*this};
    friend class OutsideMarkdown;
    OutsideMarkdown m_outside{*this};
    friend class LegacyResources;
    LegacyResources m_legacyResources{*this};
    BlockTransfer m_transfer;
    // Deferred work checks this before touching a state that may be gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);

    friend class ImeServices;
    ImeServices m_ime{*this};
    // ==== formatting, find, scrolling and typing fields ====
    void placeCaretDirect(const folivane::DocumentSelection &selection);
    std::optional<folivane::DocumentSelection> currentSelection() const;
    friend class LiveText;
    LiveText m_liveText{*this};
    friend class EditorFindReplace;
    EditorFindReplace m_find{*this};
    friend class EditorSnapshotHistory;
    EditorSnapshotHistory m_history{*this};
    friend class BlockFormatting;
    BlockFormatting m_blockFormatting{*this};
    friend class RichFormatPainter;
    RichFormatPainter m_formatPainter{*this};
    friend class KeyHandler;
    KeyHandler m_keys{*this};
    friend class CaretGuards;
    CaretGuards m_caretGuards{*this};
    friend class DraftEmitter;
    DraftEmitter m_drafts{*this};
    friend class InlineFormatting;
    InlineFormatting m_inlineFormatting{*this};
    friend class GhostContext;
    GhostContext m_ghost{*this};
    friend class MarkdownWriter;
    MarkdownWriter m_markdownWriter{*this};
    friend class Typing;
    Typing m_typing{*this};
    SectionEdits m_sections{*this};
    SectionCardOps m_cardOps{*this};
    int m_formattingSelectionListener = 0;
    folivane::MutableDocumentComposer *m_formattingComposer = nullptr;
};

} // namespace zd
