// The save timer: polls the dirty flag and emits the draft payload, assembled incrementally
// from cached block records of unchanged nodes.
#include "core/editor/draft_emitter.h"

#include "core/editor/block_cache.h"
#include "core/editor/draft_payload.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/styled_display.h"
#include "core/editor/table_node.h"
#include "utils/errors.h"
#include "utils/json_util.h"
#include "utils/large_buffer.h"

#include <QCryptographicHash>
#include <QThread>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace zd {

using namespace folivane;

namespace {

constexpr qint64 kIdleInterval = 500;
constexpr qint64 kMaxDraftInterval = 3000;

int countNodes(const MutableDocument &document) {
    int n = 0;
    for (auto it = document.begin(); it != document.end(); ++it)
        ++n;
    return n;
}

struct Hasher {
    size_t h = 0x345678;
    void add(size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); }
    void add(const QString &s) { add(qHash(s)); }
    void add(const QVariant &v) {
        if (!v.isValid()) {
            add(size_t(0x51));
            return;
        }
        if (const Json *j = variantJson(v)) {
            add(std::hash<std::string>{}(j->dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace)));
            return;
        }
        add(size_t(v.metaType().id()));
        add(v.toString());
    }
};

} // namespace

struct DraftPayloadMap {
    std::once_flag built;
    std::function<Json()> build;
    std::shared_ptr<const Json> value;
    std::shared_ptr<const DraftBlocks> blocks;

    static const std::shared_ptr<const Json> &of(const std::shared_ptr<DraftPayloadMap> &source) {
        std::call_once(source->built, [&source] {
            source->value = std::make_shared<const Json>(source->build());
            source->build = nullptr;
        });
        return source->value;
    }
};

std::shared_ptr<const Json> DraftPayload::sharedMap() const { return DraftPayloadMap::of(mapSource); }

SharedJson DraftPayload::deferredMap() const {
    return SharedJson::deferred([source = mapSource] { return DraftPayloadMap::of(source); },
                                mapSource->blocks ? mapSource->blocks->size() : 0);
}

std::shared_ptr<const DraftBlocks> DraftPayload::blocks() const { return mapSource ? mapSource->blocks : nullptr; }

const Json &DraftPayload::map() const { return *sharedMap(); }

namespace {

// The record text as UTF-8 a draft text can take in by conversion alone, and its length in
// UTF-16. A text that is not UTF-8 is first read as a draft text reads it (each bad byte a
// replacement character).
QByteArray wellFormedUtf8(const QByteArray &json, qsizetype &utf16Size) {
    const QByteArray text = QByteArrayView(json).isValidUtf8() ? json : QString::fromUtf8(json).toUtf8();
    qsizetype n = 0;
    const char *p = text.constData(), *end = p + text.size();
    while (p < end) {
        // Eight plain characters at a time (a note's text is mostly such runs).
        if (end - p >= 8) {
            std::uint64_t v;
            std::memcpy(&v, p, 8);
            if ((v & 0x8080808080808080ULL) == 0) {
                n += 8;
                p += 8;
                continue;
            }
        }
        const auto b = static_cast<unsigned char>(*p++);
        // A lead byte starts one UTF-16 unit; a four-byte sequence takes two.
        n += ((b & 0xC0) != 0x80) + (b >= 0xF0);
    }
    utf16Size = n;
    return text;
}

std::shared_ptr<CachedBlock> makeCachedBlock(const QString &id, const QByteArray &json, std::string type, bool caretPlaceholder,
                                             const DocumentNodePtr &source) {
    qsizetype utf16Size = 0;
    QByteArray text = wellFormedUtf8(json, utf16Size);
    auto block = std::make_shared<CachedBlock>(CachedBlock{std::move(text), draft::idJson(id), std::move(type), caretPlaceholder, source});
    block->key = toStd(id);
    block->json16Size = utf16Size;
    return block;
}

} // namespace

BlockCacheEntry makeBlockCacheEntry(const QString &id, Json &&record, size_t fingerprint, const DocumentNodePtr &source) {
    const auto type = record.is_object() ? record.find("type") : record.end();
    auto block = makeCachedBlock(id, dumpJson(record), type != record.end() && type->is_string() ? type->get<std::string>() : std::string(),
                                 DraftEmitter::isTrailingCaretPlaceholderBlock(record), source);
    // The record is at hand: a map of it never reads the text back.
    std::call_once(block->parsed->once, [&record, &block] { block->parsed->value = std::make_shared<const Json>(std::move(record)); });
    return BlockCacheEntry{std::move(block), fingerprint};
}

BlockCacheEntry makeBlockCacheEntry(const QString &id, const QByteArray &json, std::string type, bool caretPlaceholder,
                                    size_t fingerprint, const DocumentNodePtr &source) {
    return BlockCacheEntry{makeCachedBlock(id, json, std::move(type), caretPlaceholder, source), fingerprint};
}

size_t DraftEmitter::attrTextSpansHash(const AttributedText &text) {
    if (text.isEmpty())
        return 0;
    Hasher h;
    h.h = 0;
    for (const auto &s : attributionSpansInRange(text, 0, text.length() - 1)) {
        h.add(size_t(s.start));
        h.add(size_t(s.end));
        h.add(s.attribution->hash());
    }
    return h.h;
}

namespace {

const std::array<QString, 12> &paragraphFingerprintKeys() {
    static const std::array<QString, 12> keys{
        QStringLiteral("blockType"),     QStringLiteral("qxBlockType"),        QStringLiteral("qxHeadingLevel"),
        QStringLiteral("language"),      QStringLiteral("diagramLanguage"),    QStringLiteral("diagramWidth"),
        QStringLiteral("diagramRenderWidth"), QStringLiteral("diagramAlign"), QStringLiteral("diagramOptions"),
        QStringLiteral("resource_id"),   QStringLiteral("embedTarget"),        QStringLiteral("canvasData")};
    return keys;
}

// The part of a node's fingerprint read from the node alone. Nodes are values, so this part
// is kept with the cache entry and computed again only for a new node.
size_t contentFingerprint(const DocumentNodePtr &node, OutsideState &outside) {
    Hasher h;
    outside = OutsideState::none;
    if (auto t = nodeAs<TaskNode>(node)) {
        outside = OutsideState::taskReminder;
        h.add(t->text().text());
        h.add(DraftEmitter::attrTextSpansHash(t->text()));
        h.add(size_t(t->isComplete()));
        h.add(size_t(t->indent()));
        return h.h;
    }
    if (auto p = nodeAs<ParagraphNode>(node)) {
        // Whether a paragraph is written as a caption depends on the node before it.
        if (p->getMetadataValue(QStringLiteral("qxBlockType")).toString() == QStringLiteral("image_caption"))
            outside = OutsideState::imageCaption;
        h.add(p->text().text());
        h.add(DraftEmitter::attrTextSpansHash(p->text()));
        for (const QString &k : paragraphFingerprintKeys())
            h.add(p->getMetadataValue(k));
        h.add(size_t(p->text().placeholders().size()));
        if (p->getMetadataValue(QStringLiteral("qxBlockType")).toString() == QStringLiteral("spatial_section")) {
            h.add(p->getMetadataValue(QStringLiteral("sectionAttrs")));
            // Written without the members removed since the open.
            outside = OutsideState::sectionMembers;
        }
        return h.h;
    }
    if (auto l = nodeAs<ListItemNode>(node)) {
        outside = OutsideState::listStart;
        h.add(l->text().text());
        h.add(DraftEmitter::attrTextSpansHash(l->text()));
        h.add(size_t(l->type() == ListItemType::ordered));
        h.add(size_t(l->indent()));
        return h.h;
    }
    if (auto img = nodeAs<ImageNode>(node)) {
        h.add(img->imageUrl());
        h.add(img->altText());
        h.add(img->getMetadataValue(QStringLiteral("width")));
        h.add(img->getMetadataValue(QStringLiteral("align")));
        h.add(img->getMetadataValue(QStringLiteral("resource_id")));
        return h.h;
    }
    if (auto tbl = nodeAs<TableNode>(node)) {
        h.h = (size_t(tbl->colCount()) << 16) ^ size_t(tbl->rowCount());
        for (int r = 0; r < tbl->rowCount(); ++r)
            for (int c = 0; c < tbl->colCount(); ++c) {
                h.add(tbl->cell(r, c).text());
                h.add(DraftEmitter::attrTextSpansHash(tbl->cell(r, c)));
                h.add(tbl->cellImage(r, c));
            }
        const QVariantMap meta = tbl->metadata();
        for (auto it = meta.begin(); it != meta.end(); ++it) {
            if (it.key() == QStringLiteral("blockType"))
                continue;
            h.add(it.key());
            h.add(it.value());
        }
        return h.h;
    }
    if (auto col = nodeAs<CollapsibleBlockNode>(node)) {
        h.add(col->titleText().text());
        h.add(DraftEmitter::attrTextSpansHash(col->titleText()));
        h.add(col->contentText().text());
        h.add(DraftEmitter::attrTextSpansHash(col->contentText()));
        h.add(size_t(col->isExpanded()));
        return h.h;
    }
    return node->hash() ^ std::hash<const void *>{}(node.get());
}

// The part read from outside the node: task reminders, list start numbers and whether an
// image caption stands as a paragraph.
size_t externalFingerprint(const RichDocEditorState &state, const DocumentNodePtr &node, size_t content,
                           OutsideState outside) {
    Hasher h;
    h.h = content;
    switch (outside) {
    case OutsideState::taskReminder: {
        // Without any reminder none is looked up (a long note of tasks would look up each).
        const auto r = state.listTasks().taskReminderCount() > 0 ? state.listTasks().getTaskReminder(node->id())
                                                                 : std::optional<TaskReminderData>();
        h.add(r && r->dueDateMs ? size_t(*r->dueDateMs) : size_t(0x77));
        h.add(r && r->reminderMinutesBefore ? size_t(*r->reminderMinutesBefore) : size_t(0x78));
        break;
    }
    case OutsideState::listStart: {
        const auto sn = state.listTasks().hasListStartNumbers() ? state.listTasks().listStartNumberOf(node->id())
                                                                : std::optional<qint64>();
        h.add(sn ? size_t(*sn) : size_t(0x79));
        break;
    }
    case OutsideState::imageCaption:
        h.add(size_t(state.blockWriter().captionEmitsAsParagraph(node)));
        break;
    case OutsideState::sectionMembers:
        h.add(size_t(state.drafts().removedBlockCount()));
        break;
    case OutsideState::none:
        // A paragraph that is no caption never is written as one.
        if (dynamic_cast<const ParagraphNode *>(node.get()))
            h.add(size_t(false));
        break;
    }
    return h.h;
}

} // namespace

size_t DraftEmitter::nodeFingerprint(const DocumentNodePtr &node) const {
    OutsideState outside = OutsideState::none;
    const size_t content = contentFingerprint(node, outside);
    return externalFingerprint(m_state, node, content, outside);
}

bool DraftEmitter::isTrailingCaretPlaceholderBlock(const Json &r) {
    if (!r.is_object() || !r.contains("type") || r["type"] != "paragraph" || r.contains("attrs"))
        return false;
    auto c = r.find("content");
    if (c == r.end() || !c->is_object())
        return false;
    auto t = c->find("text");
    if (t == c->end() || !t->is_string() || fromStd(t->get<std::string>()) != QString(QChar(kZwsp)))
        return false;
    auto s = c->find("spans");
    return s == c->end() || s->is_null() || (s->is_array() && s->empty());
}

int DraftEmitter::blockCacheSize() const { return int(m_state.m_blockCache->entries.size()); }

bool DraftEmitter::isFlushDraftReasonUrgent(const QString &reason) {
    return reason == QStringLiteral("dispose_flush") || reason == QStringLiteral("force_cache_refresh");
}

void DraftEmitter::setMdDirty(bool dirty) {
    if (dirty) {
        ++m_state.m_editCounter;
        if (m_state.m_input.hasFocus() && m_state.saveHooks.clearFindHits)
            m_state.saveHooks.clearFindHits();
    }
    m_state.m_mdDirty = dirty;
    if (dirty)
        m_state.m_history.documentChanged();
}

void DraftEmitter::markMdDirty() {
    setMdDirty(true);
    m_state.m_idleTicks = 0;
}

void DocumentOpen::setOutsideRebuild(bool active) {
    if (active && !m_state.m_outsideRebuild)
        ++m_state.m_outsideRebuildGeneration;
    m_state.m_outsideRebuild = active;
}

void DraftEmitter::startPolling(qint64 intervalMs) {
    stopPolling();
    m_runningInterval = intervalMs;
    m_pollTimer = m_state.m_clock.startTimer(intervalMs, [this, intervalMs]() {
        m_pollTimer.reset();
        // Re-arm first: the tick may restart polling with another interval.
        startPolling(intervalMs);
        onTick();
    });
}

void DraftEmitter::stopPolling() {
    if (m_pollTimer)
        m_state.m_clock.cancelTimer(*m_pollTimer);
    m_pollTimer.reset();
    m_runningInterval.reset();
}

void DraftEmitter::maybeAdjustPollingInterval() {
    const int count = m_state.m_document ? countNodes(*m_state.m_document) : 0;
    m_state.m_focusedInterval = count < 100 ? 120 : count < 500 ? 200 : 350;
    const qint64 chosen = (m_state.m_input.hasFocus() && m_state.m_idleTicks < 6) ? m_state.m_focusedInterval : kIdleInterval;
    if (!m_runningInterval || *m_runningInterval != chosen)
        startPolling(chosen);
}

void DraftEmitter::deliver(const DraftPayload &payload) {
    if (!m_state.onDraftPayloadChanged)
        return;
    try {
        if (m_state.m_input.migrationWriteActive()) {
            DraftPayload marked = payload;
            marked.migration = true;
            m_state.onDraftPayloadChanged(marked);
        } else {
            m_state.onDraftPayloadChanged(payload);
        }
    } catch (const std::exception &e) {
        qWarning("[RichDocEditorState] deliver: draft callback failed: %s", e.what());
    }
}

void DraftEmitter::onTick() {
    if (!m_state.m_mounted)
        return;
    if (m_state.ime().isMacOSImeComposingActive())
        return;
    if (m_imeDeferred) {
        m_imeDeferred = false;
        setMdDirty(true);
    }
    if (m_state.m_outsideRebuild)
        return;
    const qint64 generation = m_state.m_outsideRebuildGeneration;
    if (m_state.m_history.undoPhase() != UndoPhase::idle)
        return;
    ++m_tickCount;
    ++m_state.m_rebuildTickCount;
    const qint64 now = m_state.m_clock.nowMs();
    qint64 threshold = 350;
    if (m_state.m_input.hasFocus() && m_state.m_input.caretParagraphText()) {
        const QString lead = m_state.m_input.caretParagraphText()->trimmed();
        if (lead.startsWith(QLatin1Char('#')) || lead.startsWith(QChar(0xFF03)))
            threshold = 50;
    }
    if (m_state.m_input.lastEditTime() && now - *m_state.m_input.lastEditTime() < threshold) {
        if (!m_state.m_mdDirty || (m_lastTickEmission && now - *m_lastTickEmission < kMaxDraftInterval)) {
            maybeAdjustPollingInterval();
            return;
        }
    }
    if (m_state.m_mdDirty) {
        const int count = m_state.m_document ? countNodes(*m_state.m_document) : 0;
        const qint64 period = count < 1000 ? 50 : 200;
        const bool full = m_state.m_rebuildTickCount % period == 0;
        if (auto payload = assembleIncrementalDraftJson(full)) {
            m_state.m_lastDraftText = payload->text;
            if (m_state.saveHooks.typingSnapshotChance)
                m_state.saveHooks.typingSnapshotChance();
            m_state.m_idleTicks = 0;
            m_lastTickEmission = now;
            if (generation == m_state.m_outsideRebuildGeneration) {
                deliver(*payload);
                if (m_state.saveHooks.refreshFooterWordCountThrottled)
                    m_state.saveHooks.refreshFooterWordCountThrottled(now);
            }
            m_state.m_mdDirty = false;
            m_state.m_mdExportStale = true;
            maybeAdjustPollingInterval();
            return;
        }
    }
    if (!m_state.m_mdDirty && m_state.saveHooks.footerRecountPending && m_state.saveHooks.footerRecountPending() &&
        m_state.saveHooks.refreshFooterWordCount)
        m_state.saveHooks.refreshFooterWordCount();
    ++m_state.m_idleTicks;
    maybeAdjustPollingInterval();
}

void DraftEmitter::emitDraftNowFromDoc(const QString &reason) {
    if (!m_state.m_mounted || m_state.m_outsideRebuild)
        return;
    if (m_state.ime().isMacOSImeComposingActive() && !isFlushDraftReasonUrgent(reason)) {
        setMdDirty(true);
        m_imeDeferred = true;
        return;
    }
    m_state.m_mdDirty = false;
    m_state.m_mdExportStale = true;
    m_state.m_idleTicks = 0;
    // Emitted whether or not anything changed, every block written from its node as it is
    // now: a record is reused only when it was written from that very node.
    if (auto payload = assembleIncrementalDraftJson(DraftAssembly::exact)) {
        m_state.m_lastDraftText = payload->text;
        deliver(*payload);
    }
    // A flush waits for its save: the words are counted by the next quiet tick instead.
    if (isFlushDraftReasonUrgent(reason))
        m_state.m_liveText.m_recountPending = true;
    else if (m_state.saveHooks.refreshFooterWordCount)
        m_state.saveHooks.refreshFooterWordCount();
}

void DraftEmitter::flushDraftNow(const QString &reason) {
    if (m_state.m_mdDirty && m_state.m_mounted && !m_state.m_opening)
        emitDraftNowFromDoc(reason);
}

void DraftEmitter::forceEmitDraft() {
    if (m_state.m_mounted && !m_state.m_opening)
        emitDraftNowFromDoc(QStringLiteral("force_cache_refresh"));
}

std::optional<DraftPayload> DraftEmitter::assembleIncrementalDraftJson(bool fullRebuild) {
    return assembleIncrementalDraftJson(fullRebuild ? DraftAssembly::full : DraftAssembly::incremental);
}

namespace {

// A draft's text, made where it is first read. On the editor's thread, while the editor lives,
// its buffer writes it again only where the blocks changed since the last text made there;
// elsewhere it is written whole from the blocks, which nothing changes while it is held.
// Its weight is about its length.
DraftText deferredDraftText(const std::shared_ptr<DraftTextBuffer> &buffer, qint64 now, std::shared_ptr<BlockList> list,
                            qsizetype chars) {
    return DraftText::deferred(
        [buffer = std::weak_ptr<DraftTextBuffer>(buffer), thread = QThread::currentThread(), now, list = std::move(list)] {
            if (QThread::currentThread() == thread)
                if (const std::shared_ptr<DraftTextBuffer> editorBuffer = buffer.lock())
                    return editorBuffer->build(now, list);
            return draftTextFromBlocks(now, *list);
        },
        size_t(std::max<qsizetype>(chars, 0)));
}

// What a block adds to a draft text: its id in the root and before its record, a colon and
// two commas.
qsizetype draftChars(const CachedBlock &block) { return 2 * block.idJson.size() + 3 + block.json16Size; }

} // namespace

std::optional<std::optional<DraftPayload>> DraftEmitter::assembleWrittenNodes() {
    BlockCache &cache = *m_state.m_blockCache;
    const AssemblyMark &mark = cache.mark;
    const MutableDocument &document = *m_state.m_document;
    const auto &nodes = document.nodes();
    DraftTextBuffer &textBuffer = *cache.text;
    if (mark.line == 0 || mark.readsOthers != 0 || !cache.lastList ||
        cache.lastOrder.size() != nodes.size() || size_t(m_state.m_prevIds.size()) != nodes.size())
        return std::nullopt;
    const OutsideRevisions outsideNow{m_state.listTasks().reminderRevision(), m_state.listTasks().startNumberRevision()};
    if (cache.lastOutside != outsideNow)
        return std::nullopt;
    const NodeSlotLog::Mark now = document.slotLog().mark();
    const std::optional<std::vector<int>> written = document.slotLog().writtenSince({mark.line, mark.serial});
    constexpr size_t kMostWritten = 64;
    if (!written || written->size() > kMostWritten)
        return std::nullopt;
    // Each written node is read first; the last assembly's state is changed only once every
    // one of them is known to fit, so a node that does not leaves it whole for a full visit.
    struct Visit {
        size_t index = 0;
        size_t content = 0;
        OutsideState outside = OutsideState::none;
        size_t fingerprint = 0;
        std::shared_ptr<const CachedBlock> block;
    };
    std::vector<Visit> visits;
    visits.reserve(written->size());
    for (const int at : *written) {
        const size_t i = size_t(at);
        if (i < mark.nodeFrom || i >= mark.nodeTo)
            return std::nullopt;
        const DocumentNodePtr &node = nodes[i];
        if (cache.lastOrder[i].node == node)
            continue;
        const QString &id = node->id();
        if (id != m_state.m_prevIds[qsizetype(i)] || id == kVirtualHeaderId || id == kVirtualFooterId)
            return std::nullopt;
        Visit visit;
        visit.index = i;
        visit.content = contentFingerprint(node, visit.outside);
        if (visit.outside == OutsideState::imageCaption || visit.outside == OutsideState::sectionMembers)
            return std::nullopt;
        visit.fingerprint = externalFingerprint(m_state, node, visit.content, visit.outside);
        auto hit = cache.entries.constFind(id);
        if (hit == cache.entries.constEnd() || hit->fingerprint != visit.fingerprint) {
            auto rec = m_state.blockWriter().serializeNodeToBlockText(node);
            if (!rec)
                return std::nullopt;
            hit = cache.entries.insert(
                id, makeBlockCacheEntry(id, rec->json, std::move(rec->type), rec->caretPlaceholder, visit.fingerprint, node));
        }
        visit.block = hit->block;
        visits.push_back(std::move(visit));
    }
    // The last list, written over where nobody else holds it, else a copy of it.
    std::shared_ptr<BlockList> list = cache.reusableList();
    if (!list)
        list = std::make_shared<BlockList>(*cache.lastList);
    const bool overLast = textBuffer.holds(list.get());
    bool changed = false;
    for (Visit &visit : visits) {
        BlockSlot &slot = cache.lastOrder[visit.index];
        slot.node = nodes[visit.index];
        slot.contentFingerprint = visit.content;
        slot.outside = visit.outside;
        slot.fingerprint = visit.fingerprint;
        slot.block = visit.block;
        const size_t at = visit.index - mark.skippedBefore;
        if ((*list)[at] != visit.block) {
            cache.lastListChars += draftChars(*visit.block) - draftChars(*(*list)[at]);
            list->set(at, std::move(visit.block));
            if (overLast)
                textBuffer.noteChanged(at);
            changed = true;
        }
    }
    cache.mark.serial = now.serial;
    cache.lastList = list;
    if (!changed && m_state.m_lastPayloadHash != 0)
        return std::optional<DraftPayload>();
    if (m_state.m_lastPayloadHash == 0)
        m_state.m_lastPayloadHash = 1;
    const qint64 at = m_state.m_clock.nowMs();
    DraftText text = deferredDraftText(cache.text, at, list, cache.lastListChars);
    return std::optional<DraftPayload>(draftPayload(at, std::move(text), std::move(list)));
}

std::optional<DraftPayload> DraftEmitter::assembleIncrementalDraftJson(DraftAssembly mode) {
    if (m_state.m_opening || !m_state.m_document)
        return std::nullopt;
    if (mode == DraftAssembly::incremental)
        if (std::optional<std::optional<DraftPayload>> done = assembleWrittenNodes())
            return std::move(*done);
    const NodeSlotLog::Mark documentMark = m_state.m_document->slotLog().mark();
    const bool fullRebuild = mode == DraftAssembly::full;
    const bool exact = mode == DraftAssembly::exact;
    // The blocks in root order (the root is their ids); each is shared, so it stays valid
    // while the cache changes.
    const auto &nodes = m_state.m_document->nodes();
    // The last assembly's list, written over where it changed when nobody else holds it (a
    // long note's list is not copied, nor each of its blocks' counts changed, for one edit);
    // else a fresh one.
    DraftTextBuffer &textBuffer = *m_state.m_blockCache->text;
    std::shared_ptr<BlockList> list = m_state.m_blockCache->reusableList();
    if (!list) {
        list = std::make_shared<BlockList>();
        list->reserve(nodes.size());
    }
    BlockList &blocks = *list;
    // Changes to the list the last text was written of are noted: it is written again where
    // they lie.
    const bool overLast = textBuffer.holds(list.get());
    size_t written = 0;
    auto put = [&](const std::shared_ptr<const CachedBlock> &block) {
        if (written < blocks.size()) {
            if (blocks[written] != block) {
                blocks.set(written, block);
                if (overLast)
                    textBuffer.noteChanged(written);
            }
        } else {
            blocks.push_back(block);
            if (overLast)
                textBuffer.noteChanged(written);
        }
        ++written;
    };
    // The node ids against the last assembly's, compared as the loop goes.
    bool structureChanged = qsizetype(nodes.size()) != m_state.m_prevIds.size();
    // The last assembly's nodes in order: a node found at its old place unchanged costs no
    // lookup and no fingerprint of its content. With as many nodes as then, the slots are
    // updated where they are.
    std::vector<BlockSlot> &last = m_state.m_blockCache->lastOrder;
    const bool inPlace = last.size() == nodes.size();
    std::vector<BlockSlot> fresh(inPlace ? 0 : nodes.size());
    bool changed = fullRebuild || exact;
    size_t rolling = 0x345678;
    // A task or list item found where it was, its reminders and start numbers unchanged since,
    // hashes as it did then.
    const OutsideRevisions outsideNow{m_state.listTasks().reminderRevision(), m_state.listTasks().startNumberRevision()};
    const bool outsideSame = m_state.m_blockCache->lastOutside == outsideNow;
    // Where the nodes' blocks sit in the list: after the nodes left out before the first
    // block, up to the first node left out after it.
    size_t skippedBefore = 0, firstGap = nodes.size(), readsOthers = 0;
    auto leftOut = [&](size_t i) {
        if (written == 0)
            ++skippedBefore;
        else
            firstGap = std::min(firstGap, i);
    };
    for (size_t i = 0; i < nodes.size(); ++i) {
        const DocumentNodePtr &node = nodes[i];
        const BlockSlot *prev = i < last.size() ? &last[i] : nullptr;
        const bool samePlace = prev && prev->node == node;
        // The node found where it was has the id it had, and is no virtual node (those are
        // never kept in a slot): its id is not read.
        if (!samePlace) {
            const QString &id = node->id();
            if (!structureChanged && id != m_state.m_prevIds[qsizetype(i)])
                structureChanged = true;
            if (id == kVirtualHeaderId || id == kVirtualFooterId) {
                leftOut(i);
                continue;
            }
        }
        BlockSlot &slot = inPlace ? last[i] : fresh[i];
        const size_t lastFingerprint = prev ? prev->fingerprint : 0;
        if (samePlace) {
            slot.contentFingerprint = prev->contentFingerprint;
            slot.outside = prev->outside;
        } else {
            slot.contentFingerprint = contentFingerprint(node, slot.outside);
        }
        // A node read nothing from outside when it was last seen, or nothing it reads changed:
        // the same node hashes the same.
        const bool outsideKept =
            slot.outside == OutsideState::none ||
            (outsideSame && (slot.outside == OutsideState::taskReminder || slot.outside == OutsideState::listStart));
        const size_t fp = samePlace && outsideKept
                              ? lastFingerprint
                              : externalFingerprint(m_state, node, slot.contentFingerprint, slot.outside);
        if (!fullRebuild && samePlace && lastFingerprint == fp && prev->block &&
            (!exact || prev->block->writtenFrom(node))) {
            if (!inPlace)
                slot.block = prev->block;
        } else {
            const QString &id = node->id();
            auto hit = m_state.m_blockCache->entries.constFind(id);
            if (fullRebuild || hit == m_state.m_blockCache->entries.constEnd() || hit->fingerprint != fp ||
                (exact && !hit->block->writtenFrom(node))) {
                auto rec = m_state.blockWriter().serializeNodeToBlockText(node);
                if (!rec) {
                    slot.node.reset();
                    slot.block.reset();
                    slot.fingerprint = 0;
                    leftOut(i);
                    continue;
                }
                hit = m_state.m_blockCache->entries.insert(
                    id, makeBlockCacheEntry(id, rec->json, std::move(rec->type), rec->caretPlaceholder, fp, node));
                changed = true;
            }
            slot.block = hit->block;
        }
        if (!samePlace || !inPlace)
            slot.node = node;
        slot.fingerprint = fp;
        if (slot.outside == OutsideState::imageCaption || slot.outside == OutsideState::sectionMembers)
            ++readsOthers;
        put(slot.block);
        rolling ^= fp + 0x9e3779b97f4a7c15ULL + (rolling << 6) + (rolling >> 2);
    }
    if (!inPlace)
        last = std::move(fresh);
    m_state.m_blockCache->lastOutside = outsideNow;
    changed = changed || structureChanged;
    if (structureChanged) {
        const QStringList ids = m_state.bodyNodes().documentIdsInOrder();
        m_state.m_prevIds = ids;
        const QSet<QString> live(ids.begin(), ids.end());
        for (auto it = m_state.m_blockCache->entries.begin(); it != m_state.m_blockCache->entries.end();)
            it = live.contains(it.key()) ? std::next(it) : m_state.m_blockCache->entries.erase(it);
    }
    if (written < blocks.size()) {
        blocks.resize(written);
        if (overLast)
            textBuffer.noteChanged(written);
    }
    trimTrailingCaretBlocks(blocks);
    // The next assembly may visit only the nodes written until then, where each node's block
    // keeps its place and does not bear on the trailing caret paragraphs dropped (those kept
    // and the block before them).
    size_t caretsKept = 0;
    while (caretsKept < blocks.size() && blocks[blocks.size() - 1 - caretsKept]->caretPlaceholder)
        ++caretsKept;
    const size_t steadyBlocks = blocks.size() > caretsKept ? blocks.size() - caretsKept - 1 : 0;
    AssemblyMark &mark = m_state.m_blockCache->mark;
    mark = AssemblyMark{documentMark.line, documentMark.serial, skippedBefore,
                        std::min(firstGap, skippedBefore + steadyBlocks), skippedBefore, readsOthers};
    m_state.m_blockCache->lastList = list;
    qsizetype chars = 0;
    for (const auto &block : blocks)
        chars += draftChars(*block);
    m_state.m_blockCache->lastListChars = chars;
    if (!changed && m_state.m_lastPayloadHash != 0)
        return std::nullopt;
    if (blocks.empty()) {
        mark.line = 0;
        return std::nullopt;
    }
    const qint64 now = m_state.m_clock.nowMs();
    // A hash of the blocks' fingerprints in order (not of the whole text): only its being
    // non-zero is read, as "a payload was emitted since the last reset".
    m_state.m_lastPayloadHash = rolling == 0 ? 1 : rolling;
    DraftText text = deferredDraftText(m_state.m_blockCache->text, now, list, chars);
    return draftPayload(now, std::move(text), std::move(list));
}

const Json &CachedBlock::record() const {
    std::call_once(parsed->once, [this] { parsed->value = std::make_shared<const Json>(parseJson(json).value_or(Json())); });
    return *parsed->value;
}

namespace {

template <class Blocks>
int trimTrailingCarets(Blocks &blocks) {
    // Trailing caret paragraphs: none after a text block, one after any other block.
    int trailing = 0;
    while (trailing < int(blocks.size()) - 1 && blocks[blocks.size() - 1 - size_t(trailing)]->caretPlaceholder)
        ++trailing;
    if (trailing == 0)
        return 0;
    const std::string &type = blocks[blocks.size() - 1 - size_t(trailing)]->type;
    const int drop = (type == "paragraph" || type == "heading" || type == "blockquote") ? trailing : trailing - 1;
    blocks.resize(blocks.size() - size_t(drop));
    return drop;
}

template <class Blocks>
QString draftTextOf(qint64 now, const Blocks &blocks) {
    std::vector<const QByteArray *> texts;
    std::vector<const QString *> keys;
    texts.reserve(blocks.size());
    keys.reserve(blocks.size());
    for (const auto &b : blocks) {
        texts.push_back(&b->json);
        keys.push_back(&b->idJson);
    }
    return draft::envelopeText(now, keys, texts);
}

} // namespace

int trimTrailingCaretBlocks(std::vector<std::shared_ptr<const CachedBlock>> &blocks) { return trimTrailingCarets(blocks); }
int trimTrailingCaretBlocks(BlockList &blocks) { return trimTrailingCarets(blocks); }

QString draftTextFromBlocks(qint64 now, const std::vector<std::shared_ptr<const CachedBlock>> &blocks) { return draftTextOf(now, blocks); }
QString draftTextFromBlocks(qint64 now, const BlockList &blocks) { return draftTextOf(now, blocks); }

size_t BlockList::commonPrefix(const BlockList &a, const BlockList &b) {
    const size_t most = std::min(a.size(), b.size());
    size_t p = 0;
    while (p < most) {
        // A shared chunk holds the same blocks in both from here to its end.
        if (a.sameChunk(b, p / kChunk)) {
            p = std::min((p / kChunk + 1) * kChunk, most);
            continue;
        }
        if (a[p] != b[p])
            break;
        ++p;
    }
    return p;
}

std::optional<std::vector<size_t>> BlockList::differences(const BlockList &a, const BlockList &b, size_t most) {
    if (a.size() != b.size())
        return std::nullopt;
    std::vector<size_t> out;
    for (size_t c = 0; c * kChunk < a.size(); ++c) {
        if (a.sameChunk(b, c))
            continue;
        for (size_t i = c * kChunk; i < std::min((c + 1) * kChunk, a.size()); ++i)
            if (a[i] != b[i]) {
                if (out.size() == most)
                    return std::nullopt;
                out.push_back(i);
            }
    }
    return out;
}

size_t BlockList::commonSuffix(const BlockList &a, const BlockList &b, size_t most) {
    const size_t na = a.size(), nb = b.size();
    most = std::min({most, na, nb});
    size_t s = 0;
    while (s < most) {
        // Lists of one length have their chunks at the same places: a shared chunk holds the
        // same blocks in both from its start to here.
        if (na == nb) {
            const size_t at = na - 1 - s, start = at / kChunk * kChunk;
            if (a.sameChunk(b, at / kChunk) && at - start + 1 <= most - s) {
                s += at - start + 1;
                continue;
            }
        }
        if (a[na - 1 - s] != b[nb - 1 - s])
            break;
        ++s;
    }
    return s;
}

namespace {

// A payload's blocks, each read from its cached record.
class CachedBlocks final : public DraftBlocks {
public:
    explicit CachedBlocks(std::shared_ptr<const BlockList> list) : m_list(std::move(list)) {}
    size_t size() const override { return m_list->size(); }
    const std::string &typeAt(size_t i) const override { return (*m_list)[i]->type; }
    const Json &recordAt(size_t i) const override { return (*m_list)[i]->record(); }
    const DraftOutlineEntry *outlineAt(size_t i) const override {
        const CachedBlock &block = *(*m_list)[i];
        // Only headings' and tasks' records are read.
        if (block.type != "heading" && block.type != "todo_item")
            return nullptr;
        std::call_once(block.outline.once, [&block] { block.outline.entry = draftOutlineEntry(block.record()); });
        return block.outline.entry ? &*block.outline.entry : nullptr;
    }
    std::optional<std::vector<size_t>> changedSince(const DraftBlocks &earlier) const override {
        constexpr size_t kMostChanged = 64;
        const auto *cached = dynamic_cast<const CachedBlocks *>(&earlier);
        return cached ? BlockList::differences(*cached->m_list, *m_list, kMostChanged) : std::nullopt;
    }

private:
    std::shared_ptr<const BlockList> m_list;
};

} // namespace

DraftPayload draftPayload(qint64 now, DraftText text, std::shared_ptr<const BlockList> blocks) {
    auto map = std::make_shared<DraftPayloadMap>();
    map->blocks = std::make_shared<const CachedBlocks>(blocks);
    // The map is made of the blocks' records when asked for, keyed as the text is (by each
    // block's own id); a block's record is read from its text only the first time.
    map->build = [now, blocks = std::move(blocks)] {
        std::vector<const Json *> records;
        std::vector<const std::string *> keys;
        records.reserve(blocks->size());
        keys.reserve(blocks->size());
        for (const auto &b : *blocks) {
            records.push_back(&b->record());
            keys.push_back(&b->key);
        }
        return draft::envelopeMap(now, keys, records);
    };
    return DraftPayload{std::move(text), std::move(map)};
}

DraftPayload draftPayloadFromBlocks(qint64 now, std::vector<std::shared_ptr<const CachedBlock>> blocks) {
    QString text = draftTextFromBlocks(now, blocks);
    return draftPayload(now, std::move(text), std::make_shared<const BlockList>(blocks));
}

void DraftTextBuffer::clear() {
    m_text[0] = QString();
    m_text[1] = QString();
    m_layout = Layout();
    m_changed = false;
}

void DraftTextBuffer::noteChanged(size_t index) {
    m_changedFrom = m_changed ? std::min(m_changedFrom, index) : index;
    m_changedTo = m_changed ? std::max(m_changedTo, index + 1) : index + 1;
    m_changed = true;
}

QString DraftTextBuffer::build(qint64 updatedAtMs, const std::shared_ptr<BlockList> &list) {
    const BlockList &blocks = *list;
    const size_t n = blocks.size(), oldN = m_layout.rootAt.size();
    // The blocks the last text holds at its start and at its end, unchanged: from the changes
    // noted when the last list was written over, else by comparing the two lists (which the
    // last list no longer tells once written over).
    size_t prefix = 0, suffix = 0;
    if (m_layout.blocks && list == m_layout.blocks) {
        if (!m_changed) {
            prefix = std::min(n, oldN);
        } else {
            prefix = std::min({m_changedFrom, n, oldN});
            if (n == oldN)
                suffix = n - std::max(std::min(m_changedTo, n), prefix);
        }
    } else if (m_layout.blocks && !m_changed) {
        const BlockList &was = *m_layout.blocks;
        prefix = BlockList::commonPrefix(was, blocks);
        suffix = BlockList::commonSuffix(was, blocks, std::min(was.size(), n) - prefix);
    }
    m_changed = false;
    if (m_layout.blocks && m_text[m_current].isDetached() && spliceInPlace(updatedAtMs, blocks, prefix, suffix)) {
        m_layout.blocks = list;
        return m_text[m_current];
    }
    QString &into = m_text[1 - m_current];
    // A text still held elsewhere is left to its holders.
    if (!into.isDetached())
        into = QString();
    write(into, updatedAtMs, blocks, prefix, suffix);
    m_current = 1 - m_current;
    m_layout.blocks = list;
    return into;
}

namespace {

// The end of the entry `i` of a section whose entries start at `at` and end at `end`.
qsizetype entryEnd(const std::vector<qsizetype> &at, qsizetype end, size_t i) {
    return i + 1 < at.size() ? at[i + 1] - 1 : end;
}

QChar *putText(QChar *out, const QString &text) { return std::copy_n(text.constData(), text.size(), out); }

QChar *putMember(QChar *out, const CachedBlock &b) {
    out = putText(out, b.idJson);
    *out++ = QLatin1Char(':');
    return draft::putUtf8(out, b.json);
}

} // namespace

void DraftTextBuffer::write(QString &into, qint64 updatedAtMs, const BlockList &blocks, size_t prefix, size_t suffix) {
    const QString head = draft::envelopeHead(updatedAtMs);
    const QLatin1String middle(draft::kEnvelopeMiddle), tail(draft::kEnvelopeTail);
    const QString &from = m_text[m_current];
    const Layout &was = m_layout;
    const size_t n = blocks.size();
    const size_t oldN = was.rootAt.size();
    const size_t changedEnd = n - suffix;
    // The old text's runs of the unchanged entries [a, b) of a section.
    auto runOf = [](const std::vector<qsizetype> &at, qsizetype end, size_t a, size_t b) {
        return std::pair<qsizetype, qsizetype>(at[a], entryEnd(at, end, b - 1));
    };
    qsizetype total = head.size() + middle.size() + tail.size() + 2 * qsizetype(n > 0 ? n - 1 : 0);
    if (prefix > 0) {
        const auto r = runOf(was.rootAt, was.rootEnd, 0, prefix), m = runOf(was.memberAt, was.memberEnd, 0, prefix);
        total += r.second - r.first + m.second - m.first - 2 * qsizetype(prefix - 1);
    }
    if (suffix > 0) {
        const auto r = runOf(was.rootAt, was.rootEnd, oldN - suffix, oldN);
        const auto m = runOf(was.memberAt, was.memberEnd, oldN - suffix, oldN);
        total += r.second - r.first + m.second - m.first - 2 * qsizetype(suffix - 1);
    }
    for (size_t j = prefix; j < changedEnd; ++j)
        total += 2 * blocks[j]->idJson.size() + 1 + blocks[j]->json16Size;
    // Room to grow, so the next few edits are written in place.
    if (into.capacity() < total)
        reserveLargeBuffer(into, total + total / 32 + 4096);
    into.resize(total);
    QChar *const base = into.data();
    QChar *out = base;
    std::vector<qsizetype> rootAt, memberAt;
    rootAt.swap(m_spareRoot);
    memberAt.swap(m_spareMember);
    rootAt.resize(n);
    memberAt.resize(n);
    out = putText(out, head);
    // One section: the unchanged runs copied (their starts moved along), the rest written.
    auto section = [&](std::vector<qsizetype> &at, const std::vector<qsizetype> &wasAt, qsizetype wasEnd, auto putEntry) {
        bool any = false;
        auto comma = [&] {
            if (any)
                *out++ = QLatin1Char(',');
            any = true;
        };
        auto copyRun = [&](size_t a, size_t b, size_t to) {
            comma();
            const auto r = runOf(wasAt, wasEnd, a, b);
            const qsizetype shift = (out - base) - r.first;
            out = std::copy_n(from.constData() + r.first, r.second - r.first, out);
            for (size_t i = a; i < b; ++i)
                at[to + i - a] = wasAt[i] + shift;
        };
        if (prefix > 0)
            copyRun(0, prefix, 0);
        for (size_t j = prefix; j < changedEnd; ++j) {
            comma();
            at[j] = out - base;
            out = putEntry(out, *blocks[j]);
        }
        if (suffix > 0)
            copyRun(oldN - suffix, oldN, changedEnd);
    };
    section(rootAt, was.rootAt, was.rootEnd, [](QChar *o, const CachedBlock &b) { return putText(o, b.idJson); });
    const qsizetype rootEnd = out - base;
    for (char c : middle)
        *out++ = QLatin1Char(c);
    section(memberAt, was.memberAt, was.memberEnd, putMember);
    const qsizetype memberEnd = out - base;
    for (char c : tail)
        *out++ = QLatin1Char(c);
    into.truncate(out - base);
    m_spareRoot.swap(m_layout.rootAt);
    m_spareMember.swap(m_layout.memberAt);
    m_layout.rootAt = std::move(rootAt);
    m_layout.memberAt = std::move(memberAt);
    m_layout.rootEnd = rootEnd;
    m_layout.memberEnd = memberEnd;
    m_layout.headSize = head.size();
}

bool DraftTextBuffer::spliceInPlace(qint64 updatedAtMs, const BlockList &blocks, size_t prefix, size_t suffix) {
    constexpr size_t kMostChanged = 64;
    Layout &was = m_layout;
    const size_t n = blocks.size();
    if (n != was.rootAt.size() || n - prefix - suffix > kMostChanged)
        return false;
    const size_t changedEnd = n - suffix;
    QString &text = m_text[m_current];
    const QString head = draft::envelopeHead(updatedAtMs);
    // The three parts written anew: the head, and the changed entries of the root and of the
    // blocks; between them the text stays and moves.
    qsizetype rootFrom = 0, rootTo = 0, memberFrom = 0, memberTo = 0, rootSize = 0, memberSize = 0;
    if (changedEnd > prefix) {
        rootFrom = was.rootAt[prefix];
        rootTo = entryEnd(was.rootAt, was.rootEnd, changedEnd - 1);
        memberFrom = was.memberAt[prefix];
        memberTo = entryEnd(was.memberAt, was.memberEnd, changedEnd - 1);
        for (size_t j = prefix; j < changedEnd; ++j) {
            rootSize += blocks[j]->idJson.size() + (j > prefix);
            memberSize += blocks[j]->idJson.size() + 1 + blocks[j]->json16Size + (j > prefix);
        }
    }
    const qsizetype dHead = head.size() - was.headSize;
    const qsizetype dRoot = rootSize - (rootTo - rootFrom);
    const qsizetype dMember = memberSize - (memberTo - memberFrom);
    // The runs between the parts move by these; moved one by one, all must go the same way.
    const qsizetype shifts[3] = {dHead, dHead + dRoot, dHead + dRoot + dMember};
    const bool right = shifts[0] >= 0 && shifts[1] >= 0 && shifts[2] >= 0;
    const bool left = shifts[0] <= 0 && shifts[1] <= 0 && shifts[2] <= 0;
    const qsizetype newSize = text.size() + shifts[2];
    if ((!right && !left) || newSize > text.capacity())
        return false;
    const qsizetype oldSize = text.size();
    if (newSize > oldSize)
        text.resize(newSize);
    QChar *const base = text.data();
    // The runs after the head, the root part and the block part, as [from, to) of the old text.
    const qsizetype runs[3][2] = {{was.headSize, rootFrom}, {rootTo, memberFrom}, {memberTo, oldSize}};
    auto move = [&](int i) {
        if (shifts[i] != 0 && runs[i][1] > runs[i][0])
            std::memmove(base + runs[i][0] + shifts[i], base + runs[i][0], size_t(runs[i][1] - runs[i][0]) * sizeof(QChar));
    };
    if (changedEnd > prefix) {
        if (right)
            for (int i = 2; i >= 0; --i)
                move(i);
        else
            for (int i = 0; i < 3; ++i)
                move(i);
    } else {
        // Nothing but the head changed: one run after it.
        if (dHead != 0)
            std::memmove(base + head.size(), base + was.headSize, size_t(oldSize - was.headSize) * sizeof(QChar));
    }
    putText(base, head);
    if (changedEnd > prefix) {
        QChar *out = base + rootFrom + shifts[0];
        for (size_t j = prefix; j < changedEnd; ++j) {
            if (j > prefix)
                *out++ = QLatin1Char(',');
            was.rootAt[j] = out - base;
            out = putText(out, blocks[j]->idJson);
        }
        out = base + memberFrom + shifts[1];
        for (size_t j = prefix; j < changedEnd; ++j) {
            if (j > prefix)
                *out++ = QLatin1Char(',');
            was.memberAt[j] = out - base;
            out = putMember(out, *blocks[j]);
        }
    } else {
        for (auto &at : was.rootAt)
            at += dHead;
        for (auto &at : was.memberAt)
            at += dHead;
    }
    if (changedEnd > prefix) {
        // Starts of the unchanged entries, by the run each lies in.
        auto shiftStarts = [](std::vector<qsizetype> &at, size_t a, size_t b, qsizetype by) {
            if (by != 0)
                for (size_t i = a; i < b; ++i)
                    at[i] += by;
        };
        shiftStarts(was.rootAt, 0, prefix, shifts[0]);
        shiftStarts(was.rootAt, changedEnd, n, shifts[1]);
        shiftStarts(was.memberAt, 0, prefix, shifts[1]);
        shiftStarts(was.memberAt, changedEnd, n, shifts[2]);
    }
    was.rootEnd += changedEnd > prefix ? shifts[1] : dHead;
    was.memberEnd += changedEnd > prefix ? shifts[2] : dHead;
    was.headSize = head.size();
    if (newSize < oldSize)
        text.truncate(newSize);
    return true;
}

QString DraftEmitter::wrapMarkdownAsDraftJson(const QString &markdown) const {
    const Json block = draft::rawMarkdownBlock(QStringLiteral("b0"), markdown);
    return dumpJsonString(draft::envelopeMap(m_state.m_clock.nowMs(), {QStringLiteral("b0")}, {&block}));
}

QString DraftEmitter::wrapMarkdownAsBlocksV1SubDraftJson(const QString &markdown) const {
    return blocksV1SubDraftPayload(markdown).text;
}

DraftPayload DraftEmitter::blocksV1SubDraftPayload(const QString &markdown) const {
    if (m_state.m_opening)
        return draftPayloadFromJsonString(wrapMarkdownAsDraftJson(markdown));
    // Each block is written as text (paragraphs without building their records), under the
    // node's id as every draft keys it; the map is read from those texts only when asked for.
    std::vector<std::shared_ptr<const CachedBlock>> blocks;
    if (m_state.m_document) {
        blocks.reserve(size_t(m_state.m_document->nodeCount()) + 1);
        for (const auto &node : m_state.m_document->nodes())
            if (auto text = m_state.blockWriter().serializeNodeToBlockText(node))
                blocks.push_back(
                    makeBlockCacheEntry(node->id(), text->json, std::move(text->type), text->caretPlaceholder, 0, node).block);
    }
    const QString rawId = QStringLiteral("_raw_md");
    blocks.push_back(makeBlockCacheEntry(rawId, draft::rawMarkdownBlock(rawId, markdown), 0, nullptr).block);
    return draftPayloadFromBlocks(m_state.m_clock.nowMs(), std::move(blocks));
}

DraftPayload DraftEmitter::draftPayloadFromJsonString(const QString &text) {
    auto j = parseJson(text);
    if (!j || !j->is_object())
        throw FormatError(QStringLiteral("Draft payload is not a JSON object"));
    auto map = std::make_shared<DraftPayloadMap>();
    map->build = [parsed = std::make_shared<Json>(std::move(*j))] { return std::move(*parsed); };
    return {text, std::move(map)};
}

int DraftEmitter::removedBlockCount() const { return int(m_state.m_removedBlockIds.size()); }

bool DraftEmitter::mdDirty() const {
    return m_state.m_mdDirty;
}

qint64 DraftEmitter::editCounter() const {
    return m_state.m_editCounter;
}

const QString &DraftEmitter::lastDraftText() const {
    return m_state.m_lastDraftText.get();
}

int DraftEmitter::idleTicks() const { return m_state.m_idleTicks; }

void DraftEmitter::resetIncrementalEmission() {
    m_state.m_blockCache->clear();
    m_state.m_prevIds.clear();
    m_state.m_lastPayloadHash = 0;
    m_state.m_lastDraftText.clear();
}

void DraftEmitter::adoptGivenDraftAsLastEmitted(const std::optional<QString> &draftJson, qint64 userInputsAtOpen) {
    if (m_state.m_lastDraftText.isEmpty() && draftJson && isBlocksV1SubDraft(draftJson)) {
        m_state.m_lastDraftText = *draftJson;
        if (m_state.m_input.userInputs() == userInputsAtOpen)
            m_state.m_mdDirty = false;
    }
}

} // namespace zd
