/*
 * Keeps the derived index of the open vault in memory and serves searches, link degrees and graph
 * slices from it. Single notes are re-indexed after a debounce and swapped into the record, while
 * a rebuild fills separate maps and replaces the record in one step. Changes reach the vault as
 * one JSON blob, encoded on a worker thread from a copy of the record. Work that waits remembers
 * the generation it started in and checks it after resuming, because init and reset raise the
 * number and may replace the record and callbacks meanwhile. Set the callbacks through init or
 * initForVault before any update or rebuild, which otherwise return at once.
 */
#include "core/derived/derived_service.h"

#include "core/derived/strict_json.h"
#include "utils/errors.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QHashFunctions>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>

namespace zd {

namespace {

// What a note's index document gives every builder: its updated time and title.
struct DocumentHeader {
    qint64 updatedAt = 0;
    QString title;
};

// An updated_at that is missing or not an integer falls back to nowMs, so such a note gets the
// time of indexing. The title falls back to "Untitled" when meta is missing or is not an object.
// Callers run this inside their try block, together with the builders.
DocumentHeader readHeader(const Json &document, qint64 nowMs) {
    DocumentHeader h;
    const Json *meta = strict::member(document, "meta");
    const Json *updated = meta ? strict::member(*meta, "updated_at") : nullptr;
    h.updatedAt = updated && updated->is_number_integer() ? updated->get<qint64>() : nowMs;
    h.title = meta && meta->is_object() ? strict::text(*meta, "title", QStringLiteral("Untitled"))
                                        : QStringLiteral("Untitled");
    return h;
}

// The seed is fixed at 0 so that equal texts give equal hashes from one save to the next, which
// the comparison in saveToPersistence depends on.
quint64 textHash(const QByteArray &text) {
    return quint64(qHashBits(text.constData(), size_t(text.size()), 0));
}

// A sleep of 0 ms still suspends until the event loop runs its timers, so pending events get a
// turn. Anything may have changed by the time it returns, so callers must check their generation
// or serial again.
QCoro::Task<void> yieldToEventLoop() {
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

// Carries the outcome of decoding back from the worker thread: either record is set, or error says
// why it is not.
struct Decoded {
    std::optional<DerivedIndex> record;
    QString error;
};

} // namespace

// Every entry one note contributes, built before any of them is swapped into the record.
struct DerivedService::NoteEntries {
    QList<BacklinkIndexEntry> backlinks;
    QList<ResourceIndexEntry> resources;
    QList<TagIndexEntry> tags;
    SearchIndexEntry search;
};

DerivedService::DerivedService(Clock *clock, QObject *parent)
    : QObject(parent), m_clock(clock ? clock : &Clock::system()) {}

// The timer callbacks capture a bare this, so none may outlive the service. Suspended coroutines
// notice the destruction through their QPointer instead.
DerivedService::~DerivedService() {
    cancelPendingTimers();
}

// The instance is created on first use and never deleted, so its destructor does not run at exit.
DerivedService &DerivedService::instance() {
    static auto *service = new DerivedService();
    return *service;
}

// The queued call delivers the event on a later turn of the event loop, after the caller's current
// step has finished. Listeners therefore never run in the middle of a change to the record. The
// event is captured by value because the caller's copy may be gone by then.
void DerivedService::post(const DerivedIndexEvent &event) {
    QMetaObject::invokeMethod(this, [this, event] { emit updates(event); }, Qt::QueuedConnection);
}

// The only way to replace the whole record. The raised serial tells a running warmSearchNormalized
// that its keys belong to an old record; changes to single notes leave the serial alone.
void DerivedService::installRecord(DerivedIndex record) {
    m_record = std::move(record);
    ++m_recordSerial;
}

// Everything up to the load runs without a pause, so older coroutines that resume later find both
// the new generation and an empty record. A written hash of 0 makes the first save of the new
// vault write unless its text happens to hash to 0. A failed load still ends with m_initialized
// set, on an empty record.
QCoro::Task<void> DerivedService::init(DerivedServiceCallbacks callbacks) {
    cancelPendingTimers();
    const quint64 gen = ++m_generation;
    m_callbacks = std::move(callbacks);
    m_initialized = false;
    m_rebuilding = false;
    m_touchedDuringRebuild.clear();
    m_lastWrittenHash = 0;
    installRecord(DerivedIndex::empty());
    QPointer<DerivedService> self(this);
    co_await loadFromPersistence();
    if (self && self->current(gen))
        m_initialized = true;
}

QCoro::Task<void> DerivedService::initForVault(DerivedServiceCallbacks callbacks) {
    // init raises the generation by one, so the value it will use is worked out beforehand. If
    // another init or a reset comes in while this one loads, the numbers differ and no rebuild is
    // started here.
    const quint64 gen = m_generation + 1;
    QPointer<DerivedService> self(this);
    co_await init(std::move(callbacks));
    if (!self || !self->current(gen) || !m_record.backlinks.isEmpty())
        co_return;
    // The rebuild runs detached, so initForVault finishes without waiting for it. The lambda takes
    // the service as a parameter because parameters are copied into the coroutine frame, while
    // captures would die with the temporary closure. The rebuild starts whenever there are no
    // backlinks, which covers a missing, stale or unreadable blob and also a stored index whose
    // notes have no links.
    [](QPointer<DerivedService> s) -> QCoro::Task<void> {
        try {
            co_await s->rebuildAll();
        } catch (const std::exception &e) {
            qWarning().noquote() << "[DerivedService] Rebuild error: " + errorMessage(e);
        }
    }(this);
}

// Raising the generation is what stops running work: a load, update, save or rebuild that resumes
// afterwards sees that it is out of date and leaves the new state alone.
void DerivedService::reset() {
    cancelPendingTimers();
    ++m_generation;
    m_callbacks = {};
    m_initialized = false;
    m_rebuilding = false;
    m_touchedDuringRebuild.clear();
    m_lastWrittenHash = 0;
    installRecord(DerivedIndex::empty());
}

// ---------------------------------------------------------------- updates

void DerivedService::updateNoteDebounced(const QString &noteId) {
    // Each call for the same note restarts its delay, so five quick edits lead to one update after
    // the last of them. Other notes keep their own timers.
    if (const auto it = m_pendingUpdates.constFind(noteId); it != m_pendingUpdates.cend())
        m_clock->cancelTimer(*it);
    const quint64 gen = m_generation;
    m_pendingUpdates.insert(noteId, m_clock->startTimer(kUpdateDebounceMs, [this, noteId, gen] {
        // The entry is removed first, so a later call for this note does not try to cancel a timer
        // that has already fired.
        m_pendingUpdates.remove(noteId);
        if (!current(gen))
            return;
        // Nobody awaits this update, so its exceptions have to end here; updateNote logs build
        // errors and then raises them again.
        [](QPointer<DerivedService> self, QString id) -> QCoro::Task<void> {
            try {
                co_await self->updateNote(id);
            } catch (const std::exception &e) {
                qWarning().noquote() << "[DerivedService] debounced update of " + id + " dropped: " + errorMessage(e);
            } catch (...) {
                qWarning().noquote() << "[DerivedService] debounced update of " + id + " dropped: unknown error";
            }
        }(this, noteId);
    }));
}

// Extra text is optional: with no provider, or one that fails, the note is indexed without it. The
// arguments are taken by value and the provider is copied, because the caller's variables and
// m_callbacks may change while the provider runs.
QCoro::Task<std::optional<QString>> DerivedService::extraTextFor(QString noteId, std::shared_ptr<const Json> document) {
    if (!m_callbacks.extraTextProvider)
        co_return std::nullopt;
    auto provider = m_callbacks.extraTextProvider;
    try {
        co_return co_await provider(noteId, std::move(document));
    } catch (const std::exception &e) {
        qDebug().noquote() << "[DerivedService] extraTextProvider failed for " + noteId + ": " + errorMessage(e);
    } catch (...) {
        qDebug().noquote() << "[DerivedService] extraTextProvider failed for " + noteId + ": unknown error";
    }
    co_return std::nullopt;
}

// Builds all entries into locals and touches the record only when each builder has succeeded, so a
// failure leaves the note's previous entries in place. There are two waits, for the document and
// for the extra text, and the generation is checked after both.
QCoro::Task<void> DerivedService::updateNote(QString noteId) {
    if (!m_callbacks.noteLoader)
        co_return;
    const quint64 gen = m_generation;
    QPointer<DerivedService> self(this);
    auto loader = m_callbacks.noteLoader;
    std::optional<Json> loaded = co_await loader(noteId);
    if (!self || !self->current(gen))
        co_return;
    // No document means the note is gone, so an update of a deleted note turns into its removal.
    if (!loaded) {
        co_await removeNote(noteId);
        co_return;
    }
    const auto document = std::make_shared<const Json>(std::move(*loaded));
    NoteEntries entries;
    DocumentHeader header;
    NoteDocumentRef ref;
    try {
        header = readHeader(*document, m_clock->nowMs());
        ref = NoteDocumentRef{noteId, header.updatedAt, document};
        entries.backlinks = BacklinksBuilder::buildForNote(NoteRefData::from(ref));
        entries.backlinks += canvasEdgeBacklinksFor(noteId, header.updatedAt, *document);
        entries.resources = ResourceIndexBuilder::buildForNote(NoteResourceData::from(ref));
        entries.tags = TagIndexBuilder::buildForNote(NoteTagData::from(ref));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[DerivedService] Update error for " + noteId + ": " + errorMessage(e);
        throw;
    }
    const std::optional<QString> extra = co_await extraTextFor(noteId, document);
    if (!self || !self->current(gen))
        co_return;
    try {
        entries.search = SearchIndexBuilder::buildForNote(
            NoteSearchData{noteId, header.updatedAt, header.title, indexDocumentBlocks(*document), extra});
    } catch (const std::exception &e) {
        qWarning().noquote() << "[DerivedService] Update error for " + noteId + ": " + errorMessage(e);
        throw;
    }

    // Swap the note's entries in as a whole; nothing below waits or raises.
    BacklinksBuilder::removeNoteFromIndex(m_record.backlinks, noteId);
    appendEntries(m_record.backlinks, entries.backlinks, [](const BacklinkIndexEntry &e) { return e.targetNoteId; });
    // The outgoing index is derived from the backlinks and would go on answering with the old
    // links if it were kept.
    m_record.clearOutgoingIndex();
    ResourceIndexBuilder::removeNoteFromIndex(m_record.resources, noteId);
    appendEntries(m_record.resources, entries.resources, [](const ResourceIndexEntry &e) { return e.resourceId; });
    TagIndexBuilder::removeNoteFromIndex(m_record.tags, noteId);
    appendEntries(m_record.tags, entries.tags, [](const TagIndexEntry &e) { return e.tagId; });
    m_record.search.insertOrAssign(noteId, std::move(entries.search));
    // The rebuild may already have read an older state of this note, and its new record will
    // replace the one just changed. Remembering the id lets runRebuild apply the update again on
    // the new record.
    if (m_rebuilding)
        m_touchedDuringRebuild.insert(noteId);
    persistDebounced();
    post(DerivedIndexEvent::noteUpdated(noteId));
}

// Unlike an update, a removal is saved at once rather than after the debounce. Save errors are
// caught in saveToPersistence, so the removed event is posted even if the write failed, but not if
// the vault changed meanwhile.
QCoro::Task<void> DerivedService::removeNote(QString noteId) {
    const quint64 gen = m_generation;
    QPointer<DerivedService> self(this);
    BacklinksBuilder::removeNoteFromIndex(m_record.backlinks, noteId);
    ResourceIndexBuilder::removeNoteFromIndex(m_record.resources, noteId);
    TagIndexBuilder::removeNoteFromIndex(m_record.tags, noteId);
    m_record.search.remove(noteId);
    m_record.clearOutgoingIndex();
    // When the rebuild replays this id, updateNote loads the note again and, finding none, removes
    // it from the new record too.
    if (m_rebuilding)
        m_touchedDuringRebuild.insert(noteId);
    co_await saveToPersistence();
    if (!self || !self->current(gen))
        co_return;
    post(DerivedIndexEvent::noteRemoved(noteId));
}

// ---------------------------------------------------------------- persistence

void DerivedService::persistDebounced() {
    if (m_persistTimer)
        m_clock->cancelTimer(m_persistTimer);
    // Every further update pushes the save back, so a burst of updates ends in one write. The
    // generation is captured so that a timer from an earlier vault saves nothing.
    const quint64 gen = m_generation;
    m_persistTimer = m_clock->startTimer(kPersistDebounceMs, [this, gen] {
        m_persistTimer = 0;
        if (!current(gen))
            return;
        [](QPointer<DerivedService> self) -> QCoro::Task<void> { co_await self->saveToPersistence(); }(this);
    });
}

void DerivedService::cancelPendingTimers() {
    for (const Clock::TimerId id : std::as_const(m_pendingUpdates))
        m_clock->cancelTimer(id);
    m_pendingUpdates.clear();
    if (m_persistTimer)
        m_clock->cancelTimer(m_persistTimer);
    m_persistTimer = 0;
}

// Encodes, compares and writes, and reports failure only in the log, so callers cannot tell
// whether the blob was stored. A save that finds its text unchanged ends before calling the
// callback.
QCoro::Task<void> DerivedService::saveToPersistence() {
    if (!m_callbacks.saveBlob)
        co_return;
    const quint64 gen = m_generation;
    QPointer<DerivedService> self(this);
    auto save = m_callbacks.saveBlob;
    try {
        // The closures sit in named locals: a temporary with captures inside a co_await
        // expression is destroyed twice by this compiler.
        auto record = std::make_shared<const DerivedIndex>(m_record);
        // The worker reads its own const copy of the record, so updates made on the service
        // meanwhile neither disturb the encoding nor appear in this text.
        QFuture<QByteArray> encoding = QtConcurrent::run([record]() { return record->toJsonText(); });
        const QByteArray text = co_await encoding;
        if (!self || !self->current(gen)) {
            qDebug().noquote() << "[DerivedService] persist dropped (vault changed)";
            co_return;
        }
        const quint64 hash = textHash(text);
        if (hash == m_lastWrittenHash) {
            qDebug().noquote() << "[DerivedService] persist skipped (content unchanged)";
            co_return;
        }
        co_await save(kBlobKey, text);
        // The hash is remembered only after the write succeeded. After a failed write the same
        // text is therefore tried again at the next save instead of being skipped as unchanged.
        if (self && self->current(gen))
            m_lastWrittenHash = hash;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[DerivedService] Save error: " + errorMessage(e);
    } catch (...) {
        qDebug().noquote() << "[DerivedService] Save error: unknown error";
    }
}

// A missing blob, broken JSON, a value of the wrong type or another version all end in an empty
// record, which initForVault answers with a rebuild. Only a record of the current version is
// installed.
QCoro::Task<void> DerivedService::loadFromPersistence() {
    if (!m_callbacks.loadBlob)
        co_return;
    const quint64 gen = m_generation;
    QPointer<DerivedService> self(this);
    auto load = m_callbacks.loadBlob;
    try {
        const std::optional<QByteArray> text = co_await load(kBlobKey);
        if (!self || !self->current(gen))
            co_return;
        if (!text) {
            installRecord(DerivedIndex::empty());
            co_return;
        }
        // Parsing happens on a worker thread with its own copy of the text. Errors come back as
        // text in Decoded and are raised again below, so that all load failures meet in one
        // handler.
        QFuture<Decoded> decoding = QtConcurrent::run([text = *text]() {
            Decoded out;
            const std::optional<Json> j = parseJson(text);
            if (!j)
                out.error = QStringLiteral("the stored text is not valid JSON");
            else if (!j->is_object())
                out.error = QStringLiteral("the stored text is not a JSON object");
            else
                try {
                    out.record = DerivedIndex::fromJson(*j);
                } catch (const std::exception &e) {
                    out.error = errorMessage(e);
                }
            return out;
        });
        Decoded decoded = co_await decoding;
        if (!self || !self->current(gen))
            co_return;
        if (!decoded.record)
            throw FormatError(decoded.error);
        if (decoded.record->version == DerivedIndex::kCurrentVersion) {
            installRecord(std::move(*decoded.record));
            qDebug().noquote() << "[DerivedService] Loaded index: " + m_record.statsText();
            [](QPointer<DerivedService> s) -> QCoro::Task<void> { co_await s->warmSearchNormalized(); }(this);
        } else {
            qDebug().noquote() << QStringLiteral("[DerivedService] Discarding stale index (v%1 != v%2) — will rebuild")
                                      .arg(decoded.record->version)
                                      .arg(DerivedIndex::kCurrentVersion);
            installRecord(DerivedIndex::empty());
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[DerivedService] Load error: " + errorMessage(e);
        // After a vault change the record already belongs to the new generation, so a late failure
        // must not empty it.
        if (self && self->current(gen))
            installRecord(DerivedIndex::empty());
    }
}

// Fills the lower-case copies ahead of the first search, in batches that let the event loop run in
// between. The first batch runs before any pause, so a short index is finished before the caller
// goes on.
QCoro::Task<void> DerivedService::warmSearchNormalized() {
    const quint64 serial = m_recordSerial;
    QPointer<DerivedService> self(this);
    const QStringList keys = m_record.search.keys();
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (i > 0 && i % kWarmYieldEvery == 0) {
            co_await yieldToEventLoop();
            if (!self || self->m_recordSerial != serial)
                co_return;
        }
        // Notes may be removed during a pause without the serial changing, so each key is looked
        // up again. The result of titleLower is dropped; the call is made for the copies the entry
        // then keeps.
        if (const SearchIndexEntry *e = m_record.search.find(keys.at(i)))
            e->titleLower();
    }
}

// ---------------------------------------------------------------- rebuild

QCoro::Task<void> DerivedService::rebuildAll(std::function<void(int, int)> onProgress) {
    if (!m_callbacks.noteIdsProvider || !m_callbacks.noteLoader)
        co_return;
    if (m_rebuilding) {
        // Join the running rebuild: wait until it settles.
        const quint64 running = m_runningRebuild;
        QPointer<DerivedService> self(this);
        while (self) {
            // A rebuild left over from an earlier generation also emits this signal when it ends,
            // so the id is compared and the wait goes on if it is another one.
            const quint64 settled = co_await qCoro(this, &DerivedService::rebuildSettled);
            if (settled == running)
                break;
        }
        co_return;
    }
    co_await runRebuild(std::move(onProgress));
}

// Until the new record is installed, the old one keeps answering queries and taking updates, and a
// failure before that point leaves it in place. A change of vault is raised as a StateError to
// leave the nested steps, and the handler at the end then posts no failed event.
QCoro::Task<void> DerivedService::runRebuild(std::function<void(int, int)> onProgress) {
    const quint64 gen = m_generation;
    const quint64 rebuildId = ++m_rebuildSerial;
    m_runningRebuild = rebuildId;
    QPointer<DerivedService> self(this);
    auto alive = [&] { return self && self->current(gen); };
    m_rebuilding = true;
    m_touchedDuringRebuild.clear();
    post(DerivedIndexEvent::rebuildStarted());
    auto idsProvider = m_callbacks.noteIdsProvider;
    auto loader = m_callbacks.noteLoader;
    try {
        const QStringList ids = co_await idsProvider();
        if (!alive())
            throw StateError(QStringLiteral("vault changed"));
        const int total = int(ids.size());
        // Each note's entries, built whole so that a damaged note is left out whole; the
        // maps are then filled in note order, as the builders' full builds fill them.
        QList<NoteEntries> built;
        QList<QList<BacklinkIndexEntry>> canvasLinks;
        built.reserve(total);
        SearchMap search;
        search.reserve(total);
        for (int i = 0; i < total; ++i) {
            const QString &id = ids.at(i);
            // Progress is reported before the note is loaded and counts ids, so missing and
            // skipped notes count too. With three ids the calls are (1, 3), (2, 3) and (3, 3).
            if (onProgress)
                onProgress(i + 1, total);
            if ((i + 1) % kRebuildYieldEvery == 0) {
                co_await yieldToEventLoop();
                if (!alive())
                    throw StateError(QStringLiteral("vault changed"));
            }
            // The loader runs outside the per-note try block, so an exception from it ends the
            // whole rebuild, whereas a builder's exception only skips the one note.
            std::optional<Json> loaded = co_await loader(id);
            if (!alive())
                throw StateError(QStringLiteral("vault changed"));
            if (!loaded)
                continue;
            const auto document = std::make_shared<const Json>(std::move(*loaded));
            const std::optional<QString> extra = co_await extraTextFor(id, document);
            if (!alive())
                throw StateError(QStringLiteral("vault changed"));
            try {
                const DocumentHeader header = readHeader(*document, m_clock->nowMs());
                const NoteDocumentRef ref{id, header.updatedAt, document};
                NoteEntries e;
                e.backlinks = BacklinksBuilder::buildForNote(NoteRefData::from(ref));
                QList<BacklinkIndexEntry> canvas = canvasEdgeBacklinksFor(id, header.updatedAt, *document);
                e.resources = ResourceIndexBuilder::buildForNote(NoteResourceData::from(ref));
                e.tags = TagIndexBuilder::buildForNote(NoteTagData::from(ref));
                e.search = SearchIndexBuilder::buildForNote(
                    NoteSearchData{id, header.updatedAt, header.title, indexDocumentBlocks(*document), extra});
                search.insertOrAssign(id, std::move(e.search));
                built << std::move(e);
                canvasLinks << std::move(canvas);
            } catch (const std::exception &e) {
                qWarning().noquote() << "[DerivedService] Rebuild skipped " + id + ": " + errorMessage(e);
            }
        }
        BacklinkMap backlinks;
        ResourceMap resources;
        TagMap tags;
        for (const NoteEntries &e : std::as_const(built)) {
            appendEntries(backlinks, e.backlinks, [](const BacklinkIndexEntry &b) { return b.targetNoteId; });
            appendEntries(resources, e.resources, [](const ResourceIndexEntry &r) { return r.resourceId; });
            appendEntries(tags, e.tags, [](const TagIndexEntry &t) { return t.tagId; });
        }
        // Canvas links are added after the ordinary links of all notes, so in each target's list
        // they stand behind them. This is why they were not merged into NoteEntries above.
        for (const QList<BacklinkIndexEntry> &c : std::as_const(canvasLinks))
            appendEntries(backlinks, c, [](const BacklinkIndexEntry &b) { return b.targetNoteId; });
        built.clear();
        // The maps are swapped in together and without a pause, so no query sees a mixture of old
        // and new entries.
        installRecord(DerivedIndex(DerivedIndex::kCurrentVersion, m_clock->nowMs(), std::move(backlinks),
                                   std::move(resources), std::move(tags), std::move(search)));
        // Updates that landed on the old record while this one was built are applied again.
        const QSet<QString> touched = std::exchange(m_touchedDuringRebuild, {});
        for (const QString &id : touched) {
            try {
                co_await updateNote(id);
            } catch (const std::exception &e) {
                qWarning().noquote() << "[DerivedService] re-applying " + id + " after the rebuild failed: " +
                                            errorMessage(e);
            }
            if (!alive())
                throw StateError(QStringLiteral("vault changed"));
        }
        [](QPointer<DerivedService> s) -> QCoro::Task<void> { co_await s->warmSearchNormalized(); }(this);
        co_await saveToPersistence();
        if (!alive())
            throw StateError(QStringLiteral("vault changed"));
        post(DerivedIndexEvent::rebuildCompleted(total));
        qDebug().noquote() << QStringLiteral("[DerivedService] Rebuild completed: %1 notes").arg(total);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[DerivedService] Rebuild error: " + errorMessage(e);
        if (alive())
            post(DerivedIndexEvent::rebuildFailed(errorMessage(e)));
    }
    if (!self)
        co_return;
    // If the generation changed, init or reset has already cleared the flag and a newer rebuild
    // may have set it again, so this one must leave it alone.
    if (current(gen)) {
        m_rebuilding = false;
        m_touchedDuringRebuild.clear();
    }
    // Emitted after success, failure and a change of vault alike, because callers waiting in
    // rebuildAll are woken only by this signal.
    emit rebuildSettled(rebuildId);
}

// ---------------------------------------------------------------- queries

QList<SearchResult> DerivedService::searchNotes(const QString &query, int limit) const {
    return SearchIndexBuilder::search(m_record.search, query, limit);
}

// Returns a copy, so the caller's entry stays valid when the note is later updated or removed.
std::optional<SearchIndexEntry> DerivedService::getSearchEntry(const QString &noteId) const {
    const SearchIndexEntry *e = m_record.search.find(noteId);
    return e ? std::optional<SearchIndexEntry>(*e) : std::nullopt;
}

// The filtered count goes over links, not notes: two links from the same source count as 2 unless
// that source is excluded.
int DerivedService::getInDegree(const QString &noteId, const QSet<QString> &excludeIds) const {
    if (excludeIds.isEmpty())
        return m_record.getInDegree(noteId);
    int n = 0;
    if (const auto *list = m_record.backlinks.find(noteId))
        for (const BacklinkIndexEntry &e : *list)
            n += !excludeIds.contains(e.noteId);
    return n;
}

int DerivedService::getOutDegree(const QString &noteId, const QSet<QString> &excludeIds) const {
    if (excludeIds.isEmpty())
        return m_record.getOutDegree(noteId);
    int n = 0;
    for (const BacklinkIndexEntry &e : m_record.getOutgoingLinksFrom(noteId))
        n += !excludeIds.contains(e.targetNoteId);
    return n;
}

// Searches breadth first from the center, following links in both directions, so members are
// listed nearest first. The center counts towards maxNodes and is kept even if excludeIds contains
// it. A depth of 0 gives the center alone, without edges.
GraphSlice DerivedService::getGraphSlice(const QString &centerId, int depth, int maxNodes,
                                         const QSet<QString> &excludeIds) const {
    GraphSlice slice{centerId, depth, {}, {}};
    QStringList members{centerId};
    QSet<QString> inSlice{centerId};
    QSet<QString> edgeKeys;
    QStringList frontier{centerId};
    // Walks one list of links; false once the slice filled up in the middle of it.
    auto walk = [&](const QString &self, const QList<BacklinkIndexEntry> &links, bool incoming, QStringList &next) {
        for (const BacklinkIndexEntry &e : links) {
            const QString &other = incoming ? e.noteId : e.targetNoteId;
            if (excludeIds.contains(other))
                continue;
            if (!inSlice.contains(other)) {
                if (members.size() >= maxNodes)
                    return;
                inSlice.insert(other);
                members << other;
                next << other;
            }
            const QString from = incoming ? other : self;
            const QString to = incoming ? self : other;
            // The same link is met from both ends. A link from A to B with refId r1 is outgoing at
            // A and incoming at B, but both give the key "A->B:r1", so one edge is stored. Links
            // with different refIds between the same two notes stay separate edges.
            const QString key = from + QStringLiteral("->") + to + QLatin1Char(':') + e.refId;
            if (!edgeKeys.contains(key)) {
                edgeKeys.insert(key);
                slice.edges << GraphSliceEdge{from, to, e.refId};
            }
        }
    };
    // Only the notes of the current frontier are walked, so the outermost ring is added but not
    // explored. With depth 1 around A and neighbours B and C, a link from B to C is not among the
    // edges.
    for (int hop = 0; hop < depth && members.size() < maxNodes; ++hop) {
        QStringList next;
        for (const QString &id : std::as_const(frontier)) {
            walk(id, m_record.getBacklinksTo(id), true, next);
            walk(id, m_record.getOutgoingLinksFrom(id), false, next);
        }
        if (next.isEmpty())
            break;
        frontier = next;
    }
    for (const QString &id : std::as_const(members)) {
        const SearchIndexEntry *entry = m_record.search.find(id);
        // The degrees cover the whole index apart from excluded notes, so they can exceed the
        // number of edges in the slice. A link target without a search entry is shown under its
        // id.
        slice.nodes << GraphSliceNode{id, entry ? entry->title : id, getInDegree(id, excludeIds),
                                      getOutDegree(id, excludeIds), m_record.getTagsForNote(id)};
    }
    return slice;
}

} // namespace zd
