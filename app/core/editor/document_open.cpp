// Opening a note's document: payload or Markdown, immediate or behind a loading paragraph,
// then the warm-up that fills the block cache and the Markdown baseline in slices.
#include "core/editor/document_open.h"

#include "core/editor/block_cache.h"
#include "core/editor/draft_payload.h"
#include "core/editor/edit_request_handlers.h"
#include "core/editor/json_text_reader.h"
#include "core/editor/markdown_syntax.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/styled_display.h"
#include "core/editor/task_registries.h"
#include "utils/json_util.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/default_editor.h"
#include "folivane/editor/reactions.h"

#include <QElapsedTimer>
#include <QLocale>
#include <nlohmann/json.hpp>

namespace zd {

using namespace folivane;

namespace {

// A draft with up to 200 body nodes is built at once; from 201 on the loading paragraph comes
// first and the build waits 50 ms. The last two pace the warm-up: about 6 ms of work, then a pause
// of 4 ms.
constexpr int kSyncOpenLimit = 200;
constexpr qint64 kAsyncOpenDelayMs = 50;
constexpr qint64 kSliceBudgetUs = 6000;
constexpr qint64 kSlicePauseMs = 4;

// A typed list marker converts only in a paragraph that holds text; rules, code, math and the
// other block kinds kept in paragraphs keep the marker as text.
class TextParagraphsOnlyReaction final : public EditReaction {
public:
    explicit TextParagraphsOnlyReaction(EditReactionPtr inner) : m_inner(std::move(inner)) {}
    void react(EditContext &context, RequestDispatcher &dispatcher, const EditEvents &changeList) override {
        // Without typed text in the change list the inner reaction still runs; only typing in an
        // atomic paragraph is held back.
        const auto typed = EditInspector::findLastTextUserTyped(changeList);
        if (typed && isAtomicParagraphNode(context.document().getNodeById(typed->nodeId)))
            return;
        m_inner->react(context, dispatcher, changeList);
    }

private:
    EditReactionPtr m_inner;
};

} // namespace

RichDocEditorState::RichDocEditorState(Clock &clock) : m_clock(clock), m_blockCache(std::make_unique<BlockCache>()) {
    saveHooks.typingSnapshotChance = [this] { m_history.offerTypingSnapshot(); };
}

// The open timer and the warm-up timer call into the state without testing m_alive, so they have
// to be cancelled here.
RichDocEditorState::~RichDocEditorState() {
    m_overlays.removeEditorToast();
    m_open.cancelOpenWarmup();
    m_drafts.stopPolling();
    if (m_openTimer)
        m_clock.cancelTimer(*m_openTimer);
}

// True while the loading paragraph stands in for the document; initEditorWithNodes ends it.
bool DocumentOpen::isOpening() const {
    return m_state.m_opening;
}

const QString &DocumentOpen::loadingMarkdown() const {
    return m_state.m_pendingMarkdown;
}

// The deferred draft emit captures this without an alive test, so it must not fire after
// destruction.
DocumentOpen::~DocumentOpen() {
    if (m_frameTimer)
        m_state.m_clock.cancelTimer(*m_frameTimer);
}

// Null when no warm-up is running; the state keeps ownership.
OpenWarmupJob *DocumentOpen::warmupJob() const { return m_state.m_warmup.get(); }

QString DocumentOpen::loadingMessage(int n) {
    const QString lang = QLocale().name();
    if (lang.startsWith(QStringLiteral("zh")))
        return QStringLiteral("正在加载文档 (%1 blocks)...").arg(n);
    if (lang.startsWith(QStringLiteral("de")))
        return QStringLiteral("Dokument wird geladen (%1 Blöcke) …").arg(n);
    return QStringLiteral("Loading document (%1 blocks)...").arg(n);
}

// Takes the document from a parsed draft map first, then from draft text, then from plain
// Markdown. Markdown embedded in the draft replaces input.markdown even when it is an empty
// string, because value_or looks only at presence.
void DocumentOpen::startUp(const OpenInput &input) {
    m_input = input;
    std::optional<NodeList> nodes;
    std::optional<QString> embedded;
    if (input.draftMap) {
        nodes = m_state.blockReader().tryBuildParagraphNodesFromBlocksV1SubFromMap(*input.draftMap);
        embedded = extractMarkdownFromDraftMap(*input.draftMap);
    } else if (input.draftText) {
        // One read of the payload gives both the blocks and the Markdown it embeds.
        const QByteArray utf8 = input.draftText->toUtf8();
        DraftSpanArrays spanArrays;
        const auto payload = readDraftJsonText(utf8, spanArrays);
        if (payload && payload->is_object()) {
            nodes = m_state.blockReader().tryBuildParagraphNodesFromBlocksV1SubFromMap(*payload, true, false, &spanArrays);
            embedded = extractMarkdownFromDraftMap(*payload);
        } else {
            m_state.listTasks().clearAllTaskReminders();
        }
    }
    const QString markdown = embedded.value_or(input.markdown);
    const QString embeddedText = embedded.value_or(QString());
    bool markdownPath = !nodes || nodes->empty();
    // A rule in the embedded Markdown without a rule node among the blocks is taken as a sign that
    // the blocks are incomplete, so the Markdown is used instead. The collapsible check below
    // works the same way.
    if (!markdownPath && MarkdownLoad::mdHasHrOutsideFrontYaml(embeddedText) &&
        std::none_of(nodes->begin(), nodes->end(), [](const DocumentNodePtr &n) { return isHrNode(n); }))
        markdownPath = true;
    if (!markdownPath && MarkdownLoad::mdHasCollapsibleOutsideFrontYaml(embeddedText) &&
        std::none_of(nodes->begin(), nodes->end(),
                     [](const DocumentNodePtr &n) { return bool(nodeAs<CollapsibleBlockNode>(n)); }))
        markdownPath = true;
    // The initial draft, built from the document's Markdown, after the first frame.
    // The timers below may outlive the state (a note closed right after opening): they run
    // only while it lives.
    std::weak_ptr<int> alive = m_state.m_alive;
    const qint64 inputsAtOpen = m_state.m_input.userInputs();
    m_state.m_clock.startTimer(0, [this, alive, input, inputsAtOpen] {
        // alive is tested first because the other tests read members through this. While the
        // loading paragraph is up nothing may be exported, or its message would become the draft;
        // initEditorWithNodes then takes over a forced emit.
        if (!alive.lock() || !m_state.m_mounted || m_state.m_opening)
            return;
        // Started without waiting; an open still pending in the background does not start it.
        m_state.m_legacyResources.migrateLegacyResourcesOnOpen();
        // The deferred emit in initEditorWithNodes sets the same flag, so only one of the two
        // places sends the initial draft.
        if (m_initialDraftEmitted)
            return;
        const QString md = m_state.markdownWriter().exportMarkdown();
        m_state.markdownWriter().setLastExported(md);
        // Keys may reach the editor before this runs: their edits stay marked for the tick.
        if (m_state.m_input.userInputs() == inputsAtOpen)
            m_state.m_mdDirty = false;
        const bool fromText = input.draftText.has_value();
        // Besides a forced emit, a note opened from text sends a draft when legacy links were
        // converted, the payload is of another kind, or it holds no block other than raw ones. An
        // empty draft text qualifies as well, since isBlocksV1SubDraft answers false for it.
        const bool emitNow = input.forceInitialDraftEmit ||
                             (fromText && (m_state.m_legacyRepairs.m_legacyLinksConverted || !isBlocksV1SubDraft(input.draftText) ||
                                           !hasStructuredBlocksInDraft(input.draftText)));
        if (!emitNow)
            return;
        m_initialDraftEmitted = true;
        qDebug("[RichDocEditorState] emitting initial draft (forceInitialDraftEmit=%s)", input.forceInitialDraftEmit ? "true" : "false");
        m_state.m_drafts.deliver(m_state.m_drafts.blocksV1SubDraftPayload(md));
    });
    if (markdownPath) {
        buildFromMarkdown(markdown);
    } else if (int(nodes->size()) <= kSyncOpenLimit) {
        OpenOptions o;
        o.skipMathNormalize = true;
        // Lets postLoad keep the given draft map as the baseline instead of exporting the document
        // again.
        o.lazyOpenBaseline = true;
        initEditorWithNodes(*nodes, o);
    } else {
        initEditorWithBlocksNodesAsync(*nodes, markdown);
    }
}

// Replaces document, composer and editor with ones built from the body nodes. The warm-up holds a
// raw pointer to the old document and is cancelled first; export and snapshot are left to postLoad
// in a timer.
void DocumentOpen::initEditorWithNodes(const NodeList &given, const OpenOptions &options) {
    cancelOpenWarmup();
    m_state.m_ids.clearIssued();
    if (!options.skipEpochBump)
        ++m_state.m_subtreeEpoch;
    const bool wasOpening = m_state.m_opening;
    m_state.m_opening = false;
    m_state.m_pendingMarkdown.clear();
    // The timer of startUp gives up while a document is opening, so a forced draft is sent from
    // here once the loading paragraph is gone. An earlier timer is replaced to keep it to one
    // emit.
    if (wasOpening && m_input.forceInitialDraftEmit && !m_initialDraftEmitted) {
        if (m_frameTimer)
            m_state.m_clock.cancelTimer(*m_frameTimer);
        m_frameTimer = m_state.m_clock.startTimer(0, [this] {
            m_frameTimer.reset();
            if (!m_state.m_mounted || m_state.m_opening || m_initialDraftEmitted)
                return;
            const QString md = m_state.markdownWriter().exportMarkdown();
            m_state.markdownWriter().setLastExported(md);
            m_state.m_mdDirty = false;
            m_initialDraftEmitted = true;
            qDebug("[RichDocEditorState] deferred initial draft emit after async load");
            m_state.m_drafts.deliver(m_state.m_drafts.blocksV1SubDraftPayload(md));
        });
    }
    NodeList nodes = options.skipMathNormalize ? given : LegacyRepairs::normalizeLegacyInlineMathDollarInNodes(given);
    NodeList list;
    if (m_input.header)
        list.push_back(m_input.header);
    // The body is never empty: without nodes it gets one empty paragraph.
    if (nodes.empty())
        list.push_back(std::make_shared<ParagraphNode>(m_state.ids().nid(), AttributedText()));
    else
        list.insert(list.end(), nodes.begin(), nodes.end());
    m_state.m_document = std::make_shared<MutableDocument>(std::move(list));
    // The trailing paragraph is settled while the body still ends the document; the footer goes in
    // afterwards and comes last.
    m_state.bodyNodes().ensureTrailingCaretParagraph();
    if (m_input.footer)
        m_state.m_document->insertNodeAt(m_state.m_document->nodeCount(), m_input.footer);
    m_state.m_reload.m_reloadBodySnapshot = m_state.m_reload.snapshotBodyForReload();
    m_state.m_listenedDocument = m_state.m_document.get();
    // The listeners are attached after the footer went in, so building the document does not
    // itself mark it dirty.
    m_state.m_documentChangeListener = m_state.m_document->addListener([this](const DocumentChangeLog &) { m_state.onDocumentChange(); });
    m_state.m_document->addListener([this](const DocumentChangeLog &) { m_state.m_drafts.markMdDirty(); });
    m_state.m_removedBlockIds.clear();
    // Keeps the ids that were removed and not put back. Changes are taken in order, so a block
    // removed and inserted again in one log is not in the set at the end.
    m_state.m_document->addListener([this](const DocumentChangeLog &log) {
        for (const auto &change : log.changes()) {
            if (change->kind() == DocumentChangeKind::nodeRemoved)
                m_state.m_removedBlockIds.insert(static_cast<const NodeDocumentChange &>(*change).nodeId());
            else if (change->kind() == DocumentChangeKind::nodeInserted)
                m_state.m_removedBlockIds.remove(static_cast<const NodeDocumentChange &>(*change).nodeId());
        }
    });
    retireEditor();
    m_state.m_composer = std::make_shared<MutableDocumentComposer>();
    m_state.m_editor = std::make_unique<Editor>(EditContext::Entries{{QStringLiteral("document"), m_state.m_document},
                                                             {QStringLiteral("composer"), m_state.m_composer}},
                                        editRequestHandlers(m_state),
                                        // A typed "- ", "* " or "1. " alone in a paragraph makes it a list item.
                                        std::vector<EditReactionPtr>{
                                            std::make_shared<TextParagraphsOnlyReaction>(
                                                std::make_shared<UnorderedListItemConversionReaction>()),
                                            std::make_shared<TextParagraphsOnlyReaction>(
                                                std::make_shared<OrderedListItemConversionReaction>()),
                                            // Blocks made inside a section join it; removed card
                                            // leaders hand their card over.
                                            std::make_shared<SectionAdoptionReaction>(m_state)});
    m_state.m_backspaceArm.clearBackspaceArm();
    m_state.m_composer->selectionNotifier().addListener([this] { m_state.m_backspaceArm.expireBackspaceArm(); });
    m_state.installEditingListeners();
    // Damage found in the sections is logged and opening goes on.
    if (const MutableDocument *opened = m_state.m_document.get())
        for (const QString &reason : SectionMembership(*opened).damageReasons())
            qWarning().noquote() << "[sections]" << reason;
    m_state.rebuild();
    // The caret goes to the start of the first text node in document order; without one no
    // selection is set.
    for (const auto &n : m_state.m_document->nodes())
        if (auto text = nodeAs<TextNode>(n)) {
            m_state.m_composer->setSelectionWithReason(text->selectionAt(0), SelectionReason::userInteraction);
            break;
        }
    m_state.m_drafts.startPolling(m_state.m_focusedInterval);
    // The timer uses doc only to compare it with the current document and does not dereference it,
    // as the old one may be gone by then. The two counters show later whether edits or keys came
    // in between.
    MutableDocument *doc = m_state.m_document.get();
    const qint64 counter = m_state.m_editCounter;
    const qint64 inputs = m_state.m_input.userInputs();
    const bool lazy = options.lazyOpenBaseline;
    const bool skipInit = options.skipInitSnapshot;
    std::weak_ptr<int> alive = m_state.m_alive;
    m_state.m_clock.startTimer(0, [this, alive, doc, counter, inputs, lazy, skipInit] {
        if (!alive.lock())
            return;
        postLoad(doc, counter, inputs, lazy, skipInit);
        if (m_state.m_mounted && doc == m_state.m_document.get() && m_state.saveHooks.refreshFooterWordCount)
            m_state.saveHooks.refreshFooterWordCount();
    });
}

// Sets the first draft text and Markdown baseline. Either the given draft map is kept and the
// Markdown follows in slices, or the document is exported now. If the document was replaced in the
// meantime, nothing happens.
void DocumentOpen::postLoad(MutableDocument *doc, qint64 editCounter, qint64 userInputsAtOpen, bool lazyOpenBaseline,
                                  bool skipInitSnapshot) {
    if (!m_state.m_mounted || doc != m_state.m_document.get())
        return;
    // The map can stand for the document only if nothing was edited since the open and no draft
    // text exists yet. A note opened from draft text does not qualify.
    const bool mayServe = lazyOpenBaseline && editCounter == m_state.m_editCounter && m_state.m_lastDraftText.isEmpty() && m_input.draftMap;
    // The draft text wrapping the Markdown, when the open makes one. The init snapshot's
    // capture, seeing it wrap the Markdown, would replace it by a fresh assembly (or clear it)
    // without reading it: it is then written only when no capture took place.
    std::optional<QString> wrapFrom;
    // mayServe implies that draftMap is set, so it has to be tested before the map is
    // dereferenced.
    if (!mayServe || !documentIdsMatchDraftRoot(*m_input.draftMap)) {
        const QString md = m_state.markdownWriter().exportMarkdown();
        m_state.markdownWriter().setLastExported(md);
        // A full restore has just marked the document dirty so that it is emitted, and keys may
        // have reached the editor before this step: keep their marks.
        if (!skipInitSnapshot && m_state.m_input.userInputs() == userInputsAtOpen)
            m_state.m_mdDirty = false;
        if (m_state.m_lastDraftText.isEmpty()) {
            if (skipInitSnapshot || m_state.m_opening)
                m_state.m_lastDraftText = m_state.m_drafts.wrapMarkdownAsBlocksV1SubDraftJson(md);
            else
                wrapFrom = md;
        }
    } else {
        m_state.m_lastDraftText = dumpJsonString(*m_input.draftMap);
        m_state.m_mdDirty = false;
        // Needed only here: the other branch has just exported the Markdown in full.
        startOpenWarmup();
    }
    if (!skipInitSnapshot) {
        // An unchanged count after the push means that it captured nothing, and the wrapped
        // Markdown is then written here.
        const quint64 captures = m_state.m_history.draftCaptures();
        m_state.m_history.pushHistorySnapshot(QStringLiteral("init"));
        if (wrapFrom && m_state.m_history.draftCaptures() == captures)
            m_state.m_lastDraftText = m_state.m_drafts.wrapMarkdownAsBlocksV1SubDraftJson(*wrapFrom);
    }
    m_state.m_history.updateHistoryVN();
}

// Shows one paragraph with the block count and builds the real document after the delay. Until
// then the given Markdown counts as the last export, since the current document holds only the
// loading message.
void DocumentOpen::initEditorWithBlocksNodesAsync(const NodeList &nodes, const QString &markdown) {
    const qint64 generation = m_state.m_outsideRebuildGeneration;
    m_state.markdownWriter().setLastExported(markdown);
    m_state.m_mdDirty = false;
    m_state.m_outside.markPendingExternalMdEcho(markdown);
    m_state.m_opening = true;
    m_state.m_pendingMarkdown = markdown;
    ++m_state.m_subtreeEpoch;
    m_state.m_document = std::make_shared<MutableDocument>(
        NodeList{std::make_shared<ParagraphNode>(m_state.ids().nid(), AttributedText(loadingMessage(int(nodes.size()))))});
    retireEditor();
    m_state.m_composer = std::make_shared<MutableDocumentComposer>();
    // The loading paragraph is never an address worth checking.
    m_state.m_editor = createDefaultDocumentEditor(m_state.m_composer, m_state.m_document, ImageUrlProbe());
    // A second open replaces a waiting one, so two builds do not land one after the other.
    if (m_state.m_openTimer)
        m_state.m_clock.cancelTimer(*m_state.m_openTimer);
    m_state.m_openTimer = m_state.m_clock.startTimer(kAsyncOpenDelayMs, [this, nodes, generation] {
        m_state.m_openTimer.reset();
        // A changed generation means the document was rebuilt from outside during the delay, so
        // these nodes are out of date.
        if (!m_state.m_mounted || generation != m_state.m_outsideRebuildGeneration)
            return;
        OpenOptions o;
        o.skipMathNormalize = true;
        o.lazyOpenBaseline = true;
        initEditorWithNodes(nodes, o);
    });
}

// Ownership passes to onEditorRetired when it is set, so the receiver decides how long the old
// editor lives; otherwise it is destroyed here.
void DocumentOpen::retireEditor() {
    auto old = std::move(m_state.m_editor);
    if (old && m_state.onEditorRetired)
        m_state.onEditorRetired(std::move(old));
}

// Forgets what was derived from the old document, so the next one is not compared with its ids,
// payload hash or draft text. The warm-up is stopped first because it writes into the cache
// cleared here.
void DocumentOpen::teardownDoc() {
    cancelOpenWarmup();
    m_state.m_blockCache->clear();
    m_state.m_prevIds.clear();
    m_state.m_lastPayloadHash = 0;
    m_state.m_lastDraftText.clear();
    m_state.m_mdExportStale = true;
    m_state.m_rebuildTickCount = 0;
    if (m_state.m_ime.isMacOSImeComposingActive() && m_state.viewHooks.breakImeCompositionSoft)
        m_state.viewHooks.breakImeCompositionSoft();
    m_state.m_history.resetHistory();
    // The view may still hold the old document and composer until the next frame.
    std::shared_ptr<MutableDocument> document = m_state.m_document;
    std::shared_ptr<MutableDocumentComposer> composer = m_state.m_composer;
    // The lambda holds its own shared pointers and not this, so it works even after the members
    // were replaced or the state is gone. Each disposal has its own try block, so a failure of one
    // does not skip the other.
    m_state.m_clock.startTimer(0, [document, composer] {
        try {
            if (composer)
                composer->dispose();
        } catch (const std::exception &e) {
            qWarning("[RichDocEditorState] teardownDoc: disposing the old composer failed: %s", e.what());
        }
        try {
            if (document)
                document->dispose();
        } catch (const std::exception &e) {
            qWarning("[RichDocEditorState] teardownDoc: disposing the old document failed: %s", e.what());
        }
    });
}

// Records the edit count and node count at the start, which warmupMarkdownValid compares later. An
// older job is dropped first.
void DocumentOpen::startOpenWarmup() {
    cancelOpenWarmup();
    if (!m_state.m_document)
        return;
    m_state.m_warmup = std::make_unique<OpenWarmupJob>(m_state, m_state.m_document.get(), m_state.m_editCounter, m_state.m_document->nodeCount());
    OpenWarmupJob *job = m_state.m_warmup.get();
    job->timer = m_state.m_clock.startTimer(kSlicePauseMs, [this, job] { runWarmupSlice(job); });
}

// The job's timer holds a raw pointer to it, so cancel stops that timer before the job is freed.
void DocumentOpen::cancelOpenWarmup() {
    if (m_state.m_warmup) {
        m_state.m_warmup->cancel();
        m_state.m_warmup.reset();
    }
}

bool DocumentOpen::warmupValid(const OpenWarmupJob *job) const {
    return !job->m_cancelled && m_state.m_mounted && job->document == m_state.m_document.get() && !m_state.m_opening;
}

// Stricter than warmupValid: the Markdown is one buffer grown node by node, and an edit halfway
// would mix old and new text. Block records need no such test, since each carries a fingerprint of
// its node.
bool DocumentOpen::warmupMarkdownValid(const OpenWarmupJob *job) const {
    return job->editCounterAtStart == m_state.m_editCounter && m_state.m_document && job->nodeCountAtStart == m_state.m_document->nodeCount();
}

void DocumentOpen::runWarmupSlice(OpenWarmupJob *job) {
    job->timer.reset();
    if (job != m_state.m_warmup.get())
        return;
    if (!warmupValid(job)) {
        cancelOpenWarmup();
        return;
    }
    // An edit costs only the Markdown half of the job; the block records go on.
    if (!job->m_markdownDone && !warmupMarkdownValid(job))
        job->skipMarkdown();
    QElapsedTimer elapsed;
    elapsed.start();
    // The time is checked before each step, so the last one may overrun: steps of 2500 µs start at
    // 0, 2500 and 5000, and the slice ends near 7500.
    while (!(job->m_blocksDone && job->m_markdownDone) && elapsed.nsecsElapsed() / 1000 < kSliceBudgetUs)
        warmupStep(job);
    if (job->m_blocksDone && job->m_markdownDone) {
        m_state.m_warmup.reset();
        return;
    }
    job->timer = m_state.m_clock.startTimer(kSlicePauseMs, [this, job] { runWarmupSlice(job); });
}

// Serializes a node into the cache unless a record with the same fingerprint is there. The virtual
// header and footer are passed over, and a node without a record leaves the cache as it was.
void DocumentOpen::cacheNodeRecord(const DocumentNodePtr &node) {
    if (node->id() == kVirtualHeaderId || node->id() == kVirtualFooterId)
        return;
    const size_t fp = m_state.m_drafts.nodeFingerprint(node);
    auto hit = m_state.m_blockCache->entries.constFind(node->id());
    if (hit != m_state.m_blockCache->entries.constEnd() && hit->fingerprint == fp)
        return;
    if (auto rec = m_state.blockWriter().serializeNodeToBlockText(node))
        m_state.m_blockCache->entries.insert(node->id(),
                                     makeBlockCacheEntry(node->id(), rec->json, std::move(rec->type), rec->caretPlaceholder, fp, node));
}

// Handles one node of the first unfinished phase, blocks before Markdown. The call after the last
// node only closes the phase, so three nodes take four calls in each. The size is read anew every
// time because edits may change the list while blocks are cached.
bool DocumentOpen::warmupStep(OpenWarmupJob *job) {
    const auto &nodes = job->document->nodes();
    if (!job->m_blocksDone) {
        if (job->blockCursor >= int(nodes.size())) {
            job->m_blocksDone = true;
            m_state.m_prevIds = m_state.bodyNodes().documentIdsInOrder();
        } else {
            cacheNodeRecord(nodes[size_t(job->blockCursor++)]);
        }
        return true;
    }
    if (!job->m_markdownDone) {
        if (job->markdownCursor >= int(nodes.size())) {
            job->m_markdownDone = true;
            // The baseline is replaced only once the buffer is complete, so a partial one is not
            // taken for an export.
            m_state.m_lastExported = job->markdownBuffer;
            job->markdownBuffer.clear();
        } else {
            m_state.markdownWriter().writeNodeMarkdown(nodes[size_t(job->markdownCursor++)], job->markdownBuffer);
        }
        return true;
    }
    return false;
}

// Finishes the Markdown at once from where the slices stopped. It has to run before an edit is
// counted: after that warmupMarkdownValid fails and the Markdown is given up.
void DocumentOpen::ensureMarkdownBaseline() {
    OpenWarmupJob *job = m_state.m_warmup.get();
    if (!job || job->m_markdownDone)
        return;
    if (!warmupValid(job)) {
        cancelOpenWarmup();
        return;
    }
    if (!warmupMarkdownValid(job)) {
        job->skipMarkdown();
        return;
    }
    const auto &nodes = job->document->nodes();
    while (job->markdownCursor < int(nodes.size()))
        m_state.m_markdownWriter.writeNodeMarkdown(nodes[size_t(job->markdownCursor++)], job->markdownBuffer);
    job->m_markdownDone = true;
    m_state.m_lastExported = job->markdownBuffer;
    job->markdownBuffer.clear();
    if (job->m_blocksDone)
        m_state.m_warmup.reset();
}

// Counts the phase as done without touching m_lastExported, so the earlier baseline stays.
void OpenWarmupJob::skipMarkdown() {
    if (m_markdownDone)
        return;
    m_markdownDone = true;
    markdownBuffer.clear();
}

void OpenWarmupJob::cancel() {
    m_cancelled = true;
    if (timer)
        m_state.m_clock.cancelTimer(*timer);
    timer.reset();
}

// True only if root lists the body's ids in the same number and order. A root of a, b against a
// body of a, b, c fails on the count, and postLoad then exports the document afresh.
bool DocumentOpen::documentIdsMatchDraftRoot(const Json &payload) const {
    if (!payload.is_object() || !payload.contains("doc") || !payload["doc"].is_object())
        return false;
    const Json &doc = payload["doc"];
    if (!doc.contains("root") || !doc["root"].is_array())
        return false;
    QStringList ids;
    for (const auto &n : m_state.bodyNodes().getCurrentBodyNodes())
        ids << n->id();
    const Json &root = doc["root"];
    if (int(root.size()) != ids.size())
        return false;
    for (int i = 0; i < ids.size(); ++i)
        if (!root[size_t(i)].is_string() || fromStd(root[size_t(i)].get<std::string>()) != ids[i])
            return false;
    return true;
}

// Two payload kinds carry Markdown: markdown_cache in a top-level field, the block draft in a raw
// block. An empty string is a valid result, nullopt means none was found, and an exception while
// reading is logged and ends as nullopt.
std::optional<QString> DocumentOpen::extractMarkdownFromDraftMap(const Json &p) {
    try {
        if (!p.is_object() || !p.contains("payload_kind") || !p["payload_kind"].is_string())
            return std::nullopt;
        const std::string kind = p["payload_kind"].get<std::string>();
        if (kind == "markdown_cache") {
            if (p.contains("markdown") && p["markdown"].is_string())
                return fromStd(p["markdown"].get<std::string>());
            return std::nullopt;
        }
        if (kind != draft::kPayloadKind || !p.contains("doc") || !p["doc"].is_object() || !p["doc"].contains("blocks") ||
            !p["doc"]["blocks"].is_object())
            return std::nullopt;
        // The first raw Markdown block wins. Blocks of another shape are passed over and do not
        // end the search.
        for (const Json &b : p["doc"]["blocks"]) {
            if (!b.is_object() || !b.contains("type") || b["type"] != "raw" || !b.contains("content") ||
                !b["content"].is_object())
                continue;
            const Json &c = b["content"];
            if (c.contains("raw_kind") && c["raw_kind"] == "markdown" && c.contains("raw") && c["raw"].is_string())
                return fromStd(c["raw"].get<std::string>());
        }
    } catch (const std::exception &e) {
        qWarning("[RichDocEditorState] extractMarkdownFromDraftMap: %s", e.what());
    }
    return std::nullopt;
}

std::optional<QString> DocumentOpen::extractMarkdownFromDraftJson(const QString &text) {
    auto j = parseJson(text);
    if (!j || !j->is_object())
        return std::nullopt;
    return extractMarkdownFromDraftMap(*j);
}

// Looks at the payload kind only, not at the blocks. Absent, empty or unreadable text gives false.
bool isBlocksV1SubDraft(const std::optional<QString> &text) {
    if (!text || text->isEmpty())
        return false;
    auto j = parseJson(*text);
    return j && j->is_object() && j->contains("payload_kind") && (*j)["payload_kind"] == draft::kPayloadKind;
}

// One block of a type other than raw is enough. The first check has already parsed the same text,
// so the second parse is dereferenced without a test.
bool DocumentOpen::hasStructuredBlocksInDraft(const std::optional<QString> &text) {
    if (!isBlocksV1SubDraft(text))
        return false;
    auto j = parseJson(*text);
    if (!j->contains("doc") || !(*j)["doc"].is_object() || !(*j)["doc"].contains("blocks") ||
        !(*j)["doc"]["blocks"].is_object())
        return false;
    for (const Json &b : (*j)["doc"]["blocks"])
        if (b.is_object() && b.contains("type") && b["type"].is_string() && b["type"] != "raw")
            return true;
    return false;
}

} // namespace zd
