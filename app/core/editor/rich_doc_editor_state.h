#pragma once
// The rich editor's load-and-save state: node ids, the block writer and reader of the draft
// payload, the Markdown writer and reader, the legacy repairs, the save timer with its
// incremental draft assembly, and the document open with its warm-up. Owns the document.
// Focus, input-method composing and the caret paragraph are told by the view through setters.
#include "core/editor/inline_attributions.h"
#include "core/editor/metadata_json.h"
#include "core/editor/task_registries.h"
#include "utils/clock.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/editor.h"
#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zd {

using folivane::DocumentNode;
using folivane::DocumentNodePtr;
using NodeList = std::vector<DocumentNodePtr>;

inline const QString kVirtualHeaderId = QStringLiteral("__qx_virtual_header__");
inline const QString kVirtualFooterId = QStringLiteral("__qx_virtual_footer__");

enum class UndoPhase { idle, restoring, cooldown };

// The payload text and the same payload as JSON.
struct DraftPayload {
    QString text;
    std::shared_ptr<const Json> mapPtr;
    const Json &map() const { return *mapPtr; }
};

struct BlockCache;
struct DraftSpanArrays;

// A selection delete that touches the virtual header or footer or a protected block: the part
// that may go the ordinary way and the covered protected blocks to remove whole.
struct ProtectedDeletePlan {
    std::optional<folivane::DocumentSelection> trimmed;
    QStringList deleteIds;
    bool isNoop() const { return !trimmed && deleteIds.isEmpty(); }
};

class OpenWarmupJob;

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
    void setHasFocus(bool focus) { m_hasFocus = focus; }
    void setImeComposing(bool composing) { m_imeComposing = composing; }
    bool isMacOSImeComposingActive() const { return m_imeComposing; }
    // Text of the paragraph that holds the selection's extent, when the extent is in one.
    void setCaretParagraphText(std::optional<QString> text) { m_caretParagraphText = std::move(text); }
    void noteEdit() { m_lastEditTime = m_clock.nowMs(); }
    void setUndoPhase(UndoPhase phase) { m_undoPhase = phase; }
    void setOutsideRebuild(bool active);

    folivane::MutableDocument *tryGetDocumentOrNull() const { return m_document.get(); }
    // The edit pipeline of the open document; none before the first open.
    folivane::Editor *editor() const { return m_editor.get(); }
    folivane::MutableDocumentComposer *composer() const { return m_composer.get(); }
    Clock &clock() const { return m_clock; }

    // ---- node ids and text-node utilities
    QString nid();
    QString uniqueNid();
    void setSeq(qint64 seq) { m_seq = seq; }
    qint64 seq() const { return m_seq; }
    static DocumentNodePtr rebuildTextNode(const DocumentNodePtr &node);
    static DocumentNodePtr cloneTextNodeWithText(const DocumentNodePtr &node, const AttributedText &text);
    static DocumentNodePtr cloneTextNodeWithNewText(const DocumentNodePtr &node, const AttributedText &text);
    static AttributedText cloneAttributedTextKeepingAllSpans(const AttributedText &text);
    static std::pair<AttributedText, AttributedText> splitAttributedTextKeepingSpans(const AttributedText &text,
                                                                                     int offset);
    static int lineStartOf(const QString &text, int offset);
    // Replaces the inline styling of [start, end) and sends the rebuilt node through the editor.
    void applyInlineAttributions(const DocumentNodePtr &node, int start, int end,
                                 const std::vector<AttributionPtr> &attributions);
    // Puts the last known selection back when the composer has none.
    std::optional<folivane::DocumentSelection> restoreSelectionIfNeeded();
    static bool isBlankLine(const DocumentNodePtr &node);
    static int countNodes(const folivane::MutableDocument &document);
    void ensureTrailingCaretParagraph();
    NodeList getCurrentBodyNodes() const;
    static bool isHrNode(const DocumentNodePtr &node);

    // ---- edit guards used by the request handlers
    static bool isAtomicParagraphNode(const DocumentNodePtr &node);
    static bool isSelectFirstOnBackspaceNode(const DocumentNodePtr &node);
    static bool isSurfaceBlockNode(const DocumentNodePtr &node);
    static bool isEditGuardedNode(const DocumentNodePtr &node);
    // An empty paragraph with the node's id that keeps only its layout record.
    static DocumentNodePtr emptyParagraphReplacing(const DocumentNodePtr &node);
    static bool selectionIsWholeNode(const folivane::MutableDocument &document,
                                     const std::optional<folivane::DocumentSelection> &selection, const QString &nodeId);
    std::optional<QString> wholeSurfaceSelectedNodeId() const;
    // First backspace on a block: selects a block with text whole and arms it; an empty one
    // becomes an empty paragraph.
    folivane::EditCommandPtr blockStartBackspaceSelectFirst(const DocumentNodePtr &node);
    void expireBackspaceArm();
    const std::optional<QString> &armedBlockId() const { return m_armedBlockId; }
    void clearBackspaceArm() { m_armedBlockId.reset(); }
    std::optional<folivane::DocumentPosition> caretPositionNearRemoved(int index, bool preferPrevious) const;
    DocumentNodePtr nearestCaretParagraph(int index) const;
    std::optional<ProtectedDeletePlan> planProtectedDelete(const folivane::MutableDocument &document,
                                                           const folivane::DocumentSelection &selection) const;
    // The input-method interceptor's batch boundaries and its text-batch flag.
    void beginImeBatch(bool textBatch);
    void endImeBatch();
    bool isApplyingImeTextBatch() const { return m_imeTextBatch; }
    std::optional<folivane::DocumentPosition> recordedCaretPosition;
    std::optional<QString> parkedParagraphId;

    // ---- block writer
    std::optional<Json> serializeNodeToBlock(const DocumentNodePtr &node) const;
    std::optional<Json> serializeNodeToBlockCore(const DocumentNodePtr &node) const;
    static Json mergeRawBlockPassthrough(const DocumentNodePtr &node, const Json &record);
    bool captionEmitsAsParagraph(const DocumentNodePtr &node) const;
    static std::optional<int> detectHeadingLevelFromAttr(const AttributedText &text);
    static Json stripEdgePlaceholderZwsp(const QString &text, const Json &spans);
    static Json stripEmptyBlockPlaceholder(const Json &textRecord);
    static Json trimAssetLabelEdgeBlanks(const Json &textRecord);
    static Json draftStripPrefixAndShiftSpans(int prefixLength, const Json &spans, const QString &text);
    QStringList documentIdsInOrder() const;

    // ---- block reader
    std::optional<NodeList> tryBuildParagraphNodesFromBlocksV1Sub(const QString &payload, bool clearReminders = true,
                                                                  bool fromUndoSnapshot = false);
    // `spanArrays`: the span arrays a payload read by readDraftJsonText() stands for.
    std::optional<NodeList> tryBuildParagraphNodesFromBlocksV1SubFromMap(const Json &payload, bool clearReminders = true,
                                                                         bool fromUndoSnapshot = false,
                                                                         const DraftSpanArrays *spanArrays = nullptr);
    static void sanitizeCaptionOrphanage(NodeList &nodes, const QHash<QString, const Json *> &rawRecords, bool fromUndoSnapshot);
    void attachRawBlockPassthrough(NodeList &nodes, const QHash<QString, const Json *> &rawRecords) const;
    static AttributionPtr headingBodyAttrForLevel(int level);

    // ---- Markdown reader and writer
    NodeList markdownToParagraphNodes(const QString &markdown);
    static AttributedText buildCodeBlockText(const QString &code);
    void convertLegacyPrefixParagraphsToListTask(NodeList &nodes) const;
    QString exportMarkdown(const folivane::MutableDocument &document) const;
    QString exportMarkdown() const;
    void writeNodeMarkdown(const DocumentNodePtr &node, QString &out) const;
    void setLastExported(const QString &markdown);
    const QString &lastExported() const { return m_lastExported; }

    // ---- legacy repairs
    static NodeList normalizeLegacyInlineMathDollarInNodes(const NodeList &nodes);
    static AttributedText normalizeLegacyInlineMathDollarInAttributedText(const AttributedText &text);
    static Json normalizeLegacyInlineMathDollarInBlocks(const QString &text, const Json &spans);
    struct LegacyLinks {
        std::vector<int> indexMap;
        std::shared_ptr<const Json> spans;
        QString text;
    };
    static LegacyLinks legacyLinksToNativeTextAndSpans(const QString &text,
                                                       const std::vector<std::pair<int, int>> &codeRanges);
    static bool shouldReparseLegacyLinks(const QString &text);
    static int mapLegacyCaretOffsetToVisibleOffset(const AttributedText &text, int caret, int newLength);
    static int mapLegacyLinkCaretOffsetToVisibleOffset(const QString &text, int caret, int newLength);
    // Link markup and hidden markers of one paragraph become visible text with native spans.
    void normalizeLegacyLinksToNativeInParagraphOnLoad(const DocumentNodePtr &paragraph);
    bool legacyLinksConverted() const { return m_legacyLinksConverted; }
    // One plain paragraph per line of a code block, as one edit.
    void splitOneCodeBlockToParagraphs(const DocumentNodePtr &codeBlock, int index);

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
    void startPolling(qint64 intervalMs);
    void stopPolling();
    void maybeAdjustPollingInterval();
    void onTick();
    void emitDraftNowFromDoc(const QString &reason);
    std::optional<DraftPayload> assembleIncrementalDraftJson(bool fullRebuild);
    static bool isTrailingCaretPlaceholderBlock(const Json &record);
    size_t nodeFingerprint(const DocumentNodePtr &node) const;
    static size_t attrTextSpansHash(const AttributedText &text);
    void setMdDirty(bool dirty);
    // The document listener's reaction to a change: dirty, and no longer idle.
    void markMdDirty();
    bool mdDirty() const { return m_mdDirty; }
    qint64 editCounter() const { return m_editCounter; }
    QString wrapMarkdownAsBlocksV1SubDraftJson(const QString &markdown) const;
    QString wrapMarkdownAsDraftJson(const QString &markdown) const;
    static DraftPayload draftPayloadFromJsonString(const QString &text);
    static bool isFlushDraftReasonUrgent(const QString &reason);
    // Controller entry points.
    void flushDraftNow(const QString &reason = QStringLiteral("manual_flush"));
    void forceEmitDraft();
    std::optional<qint64> runningIntervalMs() const { return m_runningInterval; }
    const QString &lastDraftText() const { return m_lastDraftText; }
    int idleTicks() const { return m_idleTicks; }
    bool markdownExportStale() const { return m_mdExportStale; }
    int blockCacheSize() const;

    // ---- document open and warm-up
    // Where the snapshot undo attaches to an open; each is optional.
    struct OpenHooks {
        // After the first frame of an open not made with skipInitSnapshot: the "init" snapshot.
        std::function<void()> pushInitSnapshot;
        // After the first frame of every open: publish the undo state.
        std::function<void()> publishUndoState;
    };
    OpenHooks openHooks;
    struct OpenOptions {
        bool lazyOpenBaseline = false;
        bool skipEpochBump = false;
        bool skipInitSnapshot = false;
        bool skipMathNormalize = false;
    };
    struct OpenInput {
        QString markdown;
        std::shared_ptr<const Json> draftMap;
        std::optional<QString> draftText;
        DocumentNodePtr header;
        DocumentNodePtr footer;
        bool forceInitialDraftEmit = false;
    };
    // Chooses between the payload and the Markdown and opens the document.
    void startUp(const OpenInput &input);
    void initEditorWithNodes(const NodeList &nodes) { initEditorWithNodes(nodes, OpenOptions()); }
    void initEditorWithNodes(const NodeList &nodes, const OpenOptions &options);
    void initEditorWithBlocksNodesAsync(const NodeList &nodes, const QString &markdown);
    void buildFromMarkdown(const QString &markdown);
    void teardownDoc();
    void startOpenWarmup();
    void cancelOpenWarmup();
    void ensureMarkdownBaseline();
    bool documentIdsMatchDraftRoot(const Json &payload) const;
    bool isOpening() const { return m_opening; }
    int subtreeEpoch() const { return m_subtreeEpoch; }
    OpenWarmupJob *warmupJob() const { return m_warmup.get(); }
    static std::optional<QString> extractMarkdownFromDraftMap(const Json &payload);
    static std::optional<QString> extractMarkdownFromDraftJson(const QString &text);
    static bool isBlocksV1SubDraft(const std::optional<QString> &text);
    static bool hasStructuredBlocksInDraft(const std::optional<QString> &text);
    static QString loadingMessage(int nodeCount);

private:
    friend class OpenWarmupJob;

    std::optional<Json> serializeParagraph(const std::shared_ptr<const folivane::ParagraphNode> &p) const;
    Json sectionAttrsForWrite(const DocumentNodePtr &node) const;
    void cacheNodeRecord(const DocumentNodePtr &node);
    void runWarmupSlice(OpenWarmupJob *job);
    bool warmupStep(OpenWarmupJob *job);
    bool warmupValid(const OpenWarmupJob *job) const;
    bool warmupMarkdownValid(const OpenWarmupJob *job) const;
    void postLoad(folivane::MutableDocument *doc, qint64 editCounter, bool lazyOpenBaseline, bool skipInitSnapshot);
    void deliver(const DraftPayload &payload);

    Clock &m_clock;
    std::shared_ptr<folivane::MutableDocument> m_document;
    std::shared_ptr<folivane::MutableDocumentComposer> m_composer;
    std::unique_ptr<folivane::Editor> m_editor;
    std::optional<folivane::DocumentSelection> m_lastSelection;
    std::optional<QString> m_armedBlockId;
    bool m_imeTextBatch = false;
    OpenInput m_input;

    qint64 m_seq = 0;
    QSet<QString> m_issuedIds;

    bool m_mounted = true;
    bool m_hasFocus = true;
    bool m_imeComposing = false;
    std::optional<QString> m_caretParagraphText;
    bool m_outsideRebuild = false;
    qint64 m_outsideRebuildGeneration = 0;
    UndoPhase m_undoPhase = UndoPhase::idle;

    bool m_mdDirty = true;
    qint64 m_editCounter = 0;
    std::optional<Clock::TimerId> m_pollTimer;
    std::optional<qint64> m_runningInterval;
    qint64 m_focusedInterval = 120;
    qint64 m_tickCount = 0;
    qint64 m_rebuildTickCount = 0;
    int m_idleTicks = 0;
    std::optional<qint64> m_lastEditTime;
    std::optional<qint64> m_lastTickEmission;
    bool m_imeDeferred = false;
    QString m_lastDraftText;
    bool m_mdExportStale = true;
    std::unique_ptr<BlockCache> m_blockCache;
    QStringList m_prevIds;
    size_t m_lastPayloadHash = 0;

    bool m_opening = false;
    bool m_legacyLinksConverted = false;
    QString m_pendingMarkdown;
    bool m_initialDraftEmitted = false;
    int m_subtreeEpoch = 0;
    QString m_lastExported;
    std::unique_ptr<OpenWarmupJob> m_warmup;
    std::optional<Clock::TimerId> m_openTimer;
    std::optional<Clock::TimerId> m_frameTimer;
};

// Fills the block cache and writes the Markdown baseline of a fresh document in slices.
class OpenWarmupJob {
public:
    OpenWarmupJob(RichDocEditorState &state, folivane::MutableDocument *document, qint64 editCounter, int nodeCount)
        : m_state(state), document(document), editCounterAtStart(editCounter), nodeCountAtStart(nodeCount) {}
    ~OpenWarmupJob() { cancel(); }
    void skipMarkdown();
    void cancel();
    bool markdownDone() const { return m_markdownDone; }
    bool blocksDone() const { return m_blocksDone; }
    bool cancelled() const { return m_cancelled; }

private:
    friend class RichDocEditorState;
    RichDocEditorState &m_state;
    folivane::MutableDocument *document;
    qint64 editCounterAtStart;
    int nodeCountAtStart;
    int markdownCursor = 0;
    QString markdownBuffer;
    bool m_markdownDone = false;
    int blockCursor = 0;
    bool m_blocksDone = false;
    bool m_cancelled = false;
    std::optional<Clock::TimerId> timer;
};

} // namespace zd
