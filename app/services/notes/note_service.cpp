/*
 * Takes a note's edits from memory to its stored document and reads that document back. A save is
 * registered per note and held back by a debounce timer; a flush then takes it out under that
 * note's write lock and compares it with what was last written or read before it builds and writes
 * anything. Without a current store, reads and writes go through the channel to the main window
 * instead. Both directions share maps keyed by note id (pending saves, cache, disk states,
 * generations, content hashes), and the flushes are coroutines, so those maps may change at any
 * co_await. A save whose write fails returns to the pending map unless a newer one has taken its
 * slot.
 */
#include "services/notes/note_service.h"
#include "core/tags/tag_service.h"
#include "utils/lifetime.h"

#include "core/crypto/crypto.h"
#include "core/diagnostics/diagnostic_log.h"
#include "core/settings/settings_service.h"
#include "models/note/legacy_note_text.h"
#include "services/notes/encrypted_repo_note_store.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_store.h"
#include "services/vault/primary_json_util.h"
#include "utils/errors.h"

#include <QCoroFuture>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QtConcurrent/QtConcurrent>
#include <QRegularExpression>
#include <algorithm>
#include <future>
#include <vector>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

const QString kReadPJ = QStringLiteral("readPJ");
const QString kFlushPJ = QStringLiteral("flushPJ");

// An empty note id is recorded as no id at all, as when the whole cache is cleared. The detail
// comes before the caller here, while recordStorage takes them the other way round.
void storage(const QString &action, const QString &result, const QString &noteId,
             const std::optional<QString> &detail = std::nullopt, const std::optional<QString> &caller = std::nullopt) {
    DiagnosticLog::instance().recordStorage(action, result, noteId.isEmpty() ? std::nullopt : std::optional<QString>(noteId),
                                            caller, detail);
}

// The text of the stored document `built` made of the editor's document `doc`, whose own
// text is `docText`. The stored "doc" member is `doc` with "payload_kind" put first, so
// its text is `docText` with that member added in front; a document that carries its own
// "payload_kind" (or is no object) is written whole.
QByteArray storedText(const Json &built, const Json &doc, const QByteArray &docText) {
    const auto member = built.find("doc");
    // The shortcut holds only if the stored member is the document plus one key in first place; in
    // any other shape the added text would not match what was built, so the whole document is
    // serialised instead.
    if (!doc.is_object() || doc.contains("payload_kind") || member == built.end() || !member->is_object() ||
        member->size() != doc.size() + 1 || member->begin().key() != "payload_kind")
        return dumpJson(built);
    // The head is left open so that the document's own text can follow. With a docText of
    // {"root":[]} the first brace is cut off and the result is
    // {"payload_kind":"blocks_v2_primary","root":[]}. This needs docText to start with its brace.
    // The test above looks at the key alone, so the value spelled out here has to stay equal to
    // the one the builder puts in.
    const QByteArrayView head(R"({"payload_kind":"blocks_v2_primary")");
    // An empty object would leave a comma with nothing after it, so it is closed directly.
    if (doc.empty())
        return dumpJsonReplacing(built, &*member, {head, "}"});
    return dumpJsonReplacing(built, &*member, {head, ",", QByteArrayView(docText).sliced(1)});
}

// A document text of this many bytes or more is hashed in parts.
constexpr qsizetype kPartedHashBytes = 4 * 1024 * 1024;

// A missing value becomes the word null, which lets contentHash tell it from a value that is
// present but empty.
QString optText(const std::optional<QString> &v) {
    return v ? *v : QStringLiteral("null");
}

QString boolText(bool b) {
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

NoteService &NoteService::instance() {
    // The function-local static runs both steps once, on first use, with the store installed
    // before the service is made. This instance is not deleted, so the destructor matters for
    // services made elsewhere.
    static NoteService *service = [] {
        // The open vault's EncryptedRepo is the note services' store; its writes of stored
        // documents reach this service through the outside-write hook.
        EncryptedRepoNoteStore::install();
        return new NoteService();
    }();
    return *service;
}

NoteService::NoteService(Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock), m_alive(std::make_shared<bool>(true)) {
    // The reader is a replaceable member; readPrimaryJsonEnabled decides what a missing or failing
    // one means.
    primaryJsonEnabledReader = []() -> QCoro::Task<bool> {
        const AppSettings settings = co_await SettingsService::instance().loadApp();
        co_return settings.primaryJsonEnabled;
    };
    // The destructor does not take the hook back, so the hook can outlive the service. It
    // therefore holds a weak copy of m_alive and asks it before touching this.
    std::weak_ptr<bool> alive = m_alive;
    NoteStore::setOutsideWriteHook([this, alive](const QString &noteId) {
        if (stillAlive(alive))
            onExternalEncPrimaryJsonWrite(noteId);
    });
}

// The debounce callbacks capture this and must not fire after it is gone. The lock watchdog and
// the child time-outs are not in this map and need no cancelling here, as they capture just an id
// or a completion. The clock has to outlive the service.
NoteService::~NoteService() {
    for (Clock::TimerId id : std::as_const(m_debounceTimers))
        m_clock.cancelTimer(id);
}

// ---------------------------------------------------------------- the stored document

TagService &NoteService::requireTags(const char *what) const {
    return m_handedTags.require(QLatin1String(what));
}

// A save is built with the tag service it was made with, even if another has been handed in since.
// A QPointer turns null once its object is destroyed, and then the service held now is used.
TagService &NoteService::tagsOf(const QPointer<TagService> &madeWith, const char *what) const {
    if (madeWith)
        return *madeWith;
    return requireTags(what);
}

SharedJson NoteService::buildV2PrimaryJson(const SharedJson &doc, const NoteEntry &entry, const QString &noteId,
                                           const PrimaryJsonBuildOptions &options) const {
    return SharedJson(zd::buildV2PrimaryJson(doc.get(), entry.meta(), noteId, options, QDateTime::currentMSecsSinceEpoch(),
                                             requireTags("Building a stored note document")));
}

// Two documents with the same canonical form get the same hash, which is how a note is compared
// with its file. The whole document is canonicalised and serialised for it, so the cost grows with
// the note; recordDiskState puts it off for documents written here.
QString NoteService::canonHashOf(const SharedJson &document) {
    return QString::fromLatin1(crypto::sha256(dumpJson(canonicalizePrimaryJson(document.get()))).toHex());
}

QHash<QString, qint64> NoteService::parseTagCreatedAt(const SharedJson &document) {
    return zd::parseTagCreatedAt(document.get());
}

// ---------------------------------------------------------------- reading and the cache

void NoteService::cacheStore(const QString &noteId, const SharedJson &doc) {
    // The eager entry has to go first: cachedDocument looks there before the cache, and would
    // build the older pending save and put it over this document.
    m_eagerCached.remove(noteId);
    m_primaryJsonCache.insert(noteId, doc);
    m_primaryJsonCacheTime.insert(noteId, m_clock.nowMs());
}

// Gives the cached document, building the stored form of a pending save the first time it is read
// and keeping the result for later readers. The cache time is left as it was, so building does not
// prolong the entry's life. For a note that is in neither map the result is a default SharedJson,
// so callers check first that the cache holds it.
SharedJson NoteService::cachedDocument(const QString &noteId) {
    const auto eager = m_eagerCached.constFind(noteId);
    if (eager == m_eagerCached.constEnd())
        return m_primaryJsonCache.value(noteId);
    const PrimaryJsonPending &p = eager->pending;
    const NoteMeta &meta = p.entry->meta();
    // The file's update time is left out of the options, and the moment the save entered the cache
    // is passed as the build time.
    const SharedJson doc(zd::buildV2PrimaryJson(p.doc.get(), meta, noteId, buildOptionsFor(meta, noteId, false), eager->at,
                                             tagsOf(p.tags, "Building a stored note document")));
    // The entry is erased only after the build, because p refers into it. If the build throws, the
    // pending form stays in place for the next reader.
    m_eagerCached.erase(eager);
    m_primaryJsonCache.insert(noteId, doc);
    return doc;
}

// Clears the three cache maps together, so no document is left without its time. The protected
// mark and the disk state are separate and stay.
void NoteService::dropCached(const QString &noteId) {
    m_eagerCached.remove(noteId);
    m_primaryJsonCache.remove(noteId);
    m_primaryJsonCacheTime.remove(noteId);
}

// Turns an exception into an empty result after logging it, so a caller cannot tell a failed read
// from a note without a document.
QCoro::Task<std::optional<SharedJson>> NoteService::tryReadPrimaryJson(QString noteId, std::optional<QString> npPassword) {
    try {
        co_return co_await readPrimaryJson(std::move(noteId), std::move(npPassword));
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NoteService] tryReadPrimaryJson failed: ") + errorMessage(e);
    }
    co_return std::nullopt;
}

// Answers from the cache while it is fresh, else from the main window in a child window, else from
// the store. Both slower ways also record the disk state that later saves are compared with; a
// cache hit does not, so code that needs that state has to drop the cached copy before reading.
QCoro::Task<std::optional<SharedJson>> NoteService::readPrimaryJson(QString noteId, std::optional<QString> npPassword) {
    if (cacheHolds(noteId)) {
        const auto t = m_primaryJsonCacheTime.constFind(noteId);
        // An entry without a time counts as expired, and a hit does not extend the time. An
        // expired entry is dropped before the slower read, so it does not linger if that read
        // fails.
        if (t != m_primaryJsonCacheTime.constEnd() && m_clock.nowMs() - *t < kCacheTtlMs) {
            storage(kReadPJ, QStringLiteral("cache-hit"), noteId);
            co_return cachedDocument(noteId);
        }
        dropCached(noteId);
    }

    if (isChildWindow()) {
        qDebug().noquote() << QStringLiteral("📖 [NoteService] Reading Primary JSON via IPC: ") + noteId;
        if (!m_channel)
            co_return std::nullopt;
        Json args = Json::object();
        args["note_id"] = toStd(noteId);
        args["np_password"] = npPassword ? Json(toStd(*npPassword)) : Json();
        const std::optional<SharedJson> answer = co_await m_channel->requestMain(QStringLiteral("read_primary_json"), SharedJson(args));
        if (!answer || answer->get().is_null())
            co_return std::nullopt;
        // The answer goes through text once more, and anything that does not come back as an
        // object counts as no document.
        const auto fresh = parseJson(dumpJson(answer->get()));
        if (!fresh || !fresh->is_object())
            co_return std::nullopt;
        qDebug().noquote() << QStringLiteral("✅ [NoteService] Primary JSON converted (IPC): %1 (%2 keys)")
                                  .arg(noteId)
                                  .arg(fresh->size());
        const SharedJson doc(*fresh);
        // The answer is not put into the cache, so a child window asks the main window again at
        // its next read unless a save of its own has cached the note.
        recordDiskStateSmart(noteId, doc);
        co_return doc;
    }

    const std::optional<SharedJson> doc = co_await NoteStore::to().readPrimaryJson(noteId, npPassword);
    if (!doc) {
        storage(kReadPJ, QStringLiteral("null"), noteId);
        co_return std::nullopt;
    }
    cacheStore(noteId, *doc);
    recordDiskStateSmart(noteId, *doc);
    m_decorationPins.seedFromDisk(noteId, doc->get());
    const Json &d = doc->get();
    // In the record, -1 means there is no root array, while 0 means an empty one.
    qint64 rootLen = -1;
    if (d.contains("doc") && d["doc"].is_object() && d["doc"].contains("root") && d["doc"]["root"].is_array())
        rootLen = static_cast<qint64>(d["doc"]["root"].size());
    // The name comes from "format", else from "schema", and stays empty with neither; a value that
    // is not a string is recorded as its JSON text.
    QString format;
    if (d.contains("format"))
        format = d["format"].is_string() ? fromStd(d["format"].get<std::string>()) : dumpJsonString(d["format"]);
    else if (d.contains("schema"))
        format = d["schema"].is_string() ? fromStd(d["schema"].get<std::string>()) : dumpJsonString(d["schema"]);
    storage(kReadPJ, QStringLiteral("disk"), noteId, QStringLiteral("rootLen=%1 format=%2").arg(rootLen).arg(format));
    co_return doc;
}

// Restarts the time without looking at the file, so the caller must already know that the cached
// document is current. Returns false when there is nothing to refresh.
bool NoteService::refreshPrimaryJsonCacheTtl(const QString &noteId) {
    if (!cacheHolds(noteId))
        return false;
    m_primaryJsonCacheTime.insert(noteId, m_clock.nowMs());
    return true;
}

// Gathers what a build has to carry over from the file. Keys the format does not know are taken
// from the note's meta if it has them, else from the last recorded disk state, so they survive a
// save. The file's update time is passed only on request: comparisons want it so that the time
// makes no difference, writes set their own.
PrimaryJsonBuildOptions NoteService::buildOptionsFor(const NoteMeta &meta, const QString &noteId,
                                                     bool withDiskUpdatedAt) const {
    PrimaryJsonBuildOptions opt;
    const auto state = m_diskStates.constFind(noteId);
    const bool hasState = state != m_diskStates.constEnd();
    if (hasState) {
        opt.diskTagCreatedAt = state->tagCreatedAt;
        if (withDiskUpdatedAt)
            opt.overrideUpdatedAt = state->updatedAt;
    }
    opt.metaExtras = meta.metaExtras ? std::optional<SharedJson>(meta.metaExtras) : (hasState ? state->metaExtras : std::nullopt);
    opt.topLevelExtras = meta.topLevelExtras ? std::optional<SharedJson>(meta.topLevelExtras) : (hasState ? state->topLevelExtras : std::nullopt);
    return opt;
}

void NoteService::eagerCachePendingPrimaryJson(const QString &noteId) {
    const auto it = m_pendingSaves.constFind(noteId);
    if (it == m_pendingSaves.constEnd())
        return;
    // A save made against an older generation must not hide the file that replaced it: with an
    // expected 3 and a current 4, readers go on seeing the file. A save without an expected
    // generation is not held to this.
    if (it->expectedDiskGen && *it->expectedDiskGen != diskGenOf(noteId))
        return;
    // Readers see the pending document from now on; its stored form is built only for a
    // reader that comes before the write.
    m_primaryJsonCache.remove(noteId);
    m_eagerCached.insert(noteId, EagerCached{*it, m_clock.nowMs()});
    m_primaryJsonCacheTime.insert(noteId, m_clock.nowMs());
    // The mark keeps clearAllPrimaryJsonCache from dropping the document while it is not on disk
    // yet; the flush that ends the save takes it off.
    m_protectedCacheIds.insert(noteId);
}

// Also forgets the disk state, so the next save is not compared with a file that may have changed,
// and a silent write reads the file again for its time.
void NoteService::clearPrimaryJsonCache(const QString &noteId) {
    dropCached(noteId);
    m_diskStates.remove(noteId);
}

void NoteService::clearAllPrimaryJsonCache() {
    const qsizetype entries = m_primaryJsonCache.size() + m_eagerCached.size();
    const qsizetype protectedCount = m_protectedCacheIds.size();
    if (m_protectedCacheIds.isEmpty()) {
        m_primaryJsonCache.clear();
        m_eagerCached.clear();
        m_primaryJsonCacheTime.clear();
    } else {
        // Whatever enters the cache gets a time, so walking the times reaches each cached note.
        // keys() returns a copy, which lets dropCached remove entries during the loop.
        for (const QString &id : m_primaryJsonCacheTime.keys())
            if (!m_protectedCacheIds.contains(id))
                dropCached(id);
    }
    // Disk states go for protected notes as well: the mark covers the cached document, not what is
    // known of the file.
    m_diskStates.clear();
    storage(QStringLiteral("clearAllCache"), QStringLiteral("ok"), QString(),
            QStringLiteral("cleared=%1 protected=%2").arg(entries).arg(protectedCount), QStringLiteral("_scan"));
}

// The service marks a note in m_selfWriteIds while the store writes it. Without this test, its own
// write would throw away the document it has just cached. Other writes make the service forget the
// note but do not raise its generation, which recordOutsideReplacement does.
void NoteService::onExternalEncPrimaryJsonWrite(const QString &noteId) {
    if (m_selfWriteIds.contains(noteId))
        return;
    clearPrimaryJsonCache(noteId);
}

// A child window has no store to ask, so it answers yes and leaves it to the read to find out.
bool NoteService::primaryJsonExists(const QString &noteId) const {
    if (isChildWindow())
        return true;
    return NoteStore::to().primaryJsonExists(noteId);
}

// Raising the generation makes pending saves based on the old file stale: a save expecting 4 meets
// 5 at its flush and is not written over the new file. The content hash has to go too, or saving
// the former text again would be skipped as already stored.
void NoteService::recordOutsideReplacement(const QString &noteId) {
    m_diskGenerations.insert(noteId, diskGenOf(noteId) + 1);
    clearPrimaryJsonCache(noteId);
    // The file no longer holds what this service wrote into it.
    m_lastContentHash.remove(noteId);
    m_storedFrom.remove(noteId);
}

// Remembers what the file holds. A document without a meta object or without an integer updated_at
// is ignored, and an earlier state of the note then stays.
void NoteService::recordDiskState(const QString &noteId, const SharedJson &document, bool writtenHere) {
    const Json &d = document.get();
    if (!d.is_object() || !d.contains("meta") || !d["meta"].is_object())
        return;
    const Json &updated = d["meta"].contains("updated_at") ? d["meta"]["updated_at"] : Json();
    if (!updated.is_number_integer())
        return;
    PrimaryJsonDiskState s;
    // Exactly one of the two is set. For a document written here the hash is put off until
    // something asks for it, which spares most saves the canonical form; diskState and
    // writePrimaryJsonNow work it out from the kept document.
    if (writtenHere)
        s.writtenDocument = document;
    else
        s.canonHash = canonHashOf(document);
    s.metaExtras = unknownPrimaryMetaKeys(d);
    s.tagCreatedAt = zd::parseTagCreatedAt(d);
    s.topLevelExtras = SharedJson(unknownPrimaryTopLevelKeys(d));
    s.updatedAt = updated.get<qint64>();
    m_diskStates.insert(noteId, s);
}

// Hashing a long document would hold up the read that delivered it. With 999 root blocks the state
// is recorded at once; from 1000 on it is queued to the event loop, and until that call has run
// the map holds the earlier state or none.
void NoteService::recordDiskStateSmart(const QString &noteId, const SharedJson &document) {
    m_reemitProbes.recordDiskDocument(noteId, document);
    const Json &d = document.get();
    const bool large = d.is_object() && d.contains("doc") && d["doc"].is_object() && d["doc"].contains("root") &&
                       d["doc"]["root"].is_array() && d["doc"]["root"].size() >= 1000;
    if (!large) {
        recordDiskState(noteId, document);
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    QMetaObject::invokeMethod(
        this,
        [this, alive, noteId, document] {
            if (!stillAlive(alive))
                return;
            // An exception must not leave a call made by the Qt event loop, so it ends here as a
            // warning.
            try {
                recordDiskState(noteId, document);
            } catch (const std::exception &e) {
                qWarning().noquote() << QStringLiteral("[NoteService] recordDiskState of %1 failed: %2").arg(noteId, errorMessage(e));
            }
        },
        Qt::QueuedConnection);
}

// Returns a copy with the hash filled in. The hash is not stored back, so each call for a document
// written here computes it again until writePrimaryJsonNow has put it into the map.
std::optional<PrimaryJsonDiskState> NoteService::diskState(const QString &noteId) const {
    const auto it = m_diskStates.constFind(noteId);
    if (it == m_diskStates.constEnd())
        return std::nullopt;
    PrimaryJsonDiskState state = *it;
    if (state.canonHash.isEmpty() && state.writtenDocument)
        state.canonHash = canonHashOf(*state.writtenDocument);
    return state;
}

// ---------------------------------------------------------------- the save pipeline

QString NoteService::writerTag(PrimaryJsonWriteOrigin origin, bool silent, bool childWindow) {
    // A silent user edit in a child window, for example, becomes userEdit+silent+childwin.
    QString tag;
    switch (origin) {
    case PrimaryJsonWriteOrigin::userEdit: tag = QStringLiteral("userEdit"); break;
    case PrimaryJsonWriteOrigin::reloadReemit: tag = QStringLiteral("reloadReemit"); break;
    case PrimaryJsonWriteOrigin::externalInject: tag = QStringLiteral("externalInject"); break;
    case PrimaryJsonWriteOrigin::migration: tag = QStringLiteral("migration"); break;
    }
    if (silent)
        tag += QStringLiteral("+silent");
    if (childWindow)
        tag += QStringLiteral("+childwin");
    return tag;
}

// The test is whether a store is current, so a service without an open store takes the child
// window's paths as well.
bool NoteService::isChildWindow() const {
    return NoteStore::current() == nullptr;
}

// True means that the incoming save is to be dropped. A user edit or an external inject replaces
// whatever is pending; a migration replaces a migration or a re-emit; a re-emit replaces only
// another re-emit. So a re-emit arriving after a user edit that is still waiting does not push
// that edit out.
bool NoteService::keepStrongerPending(const QString &noteId, PrimaryJsonWriteOrigin incoming) const {
    const auto it = m_pendingSaves.constFind(noteId);
    if (it == m_pendingSaves.constEnd())
        return false;
    const PrimaryJsonWriteOrigin pending = it->origin;
    switch (incoming) {
    case PrimaryJsonWriteOrigin::userEdit:
    case PrimaryJsonWriteOrigin::externalInject:
        return false;
    case PrimaryJsonWriteOrigin::reloadReemit:
        return pending != PrimaryJsonWriteOrigin::reloadReemit;
    case PrimaryJsonWriteOrigin::migration:
        return pending == PrimaryJsonWriteOrigin::userEdit || pending == PrimaryJsonWriteOrigin::externalInject;
    }
    return false;
}

// Has to run before the new save goes into the slot, since it looks at the one still there. Two
// saves on the same generation simply follow each other. With 3 pending and 4 incoming, the
// pending edit was made on a file that has since been replaced, so the newer save does not contain
// it and it is handed on instead of being overwritten. A re-emit is let go.
void NoteService::guardSlotDisplacement(const QString &noteId, const PrimaryJsonPending &incoming) {
    const auto it = m_pendingSaves.constFind(noteId);
    if (it == m_pendingSaves.constEnd())
        return;
    if (!it->expectedDiskGen || !incoming.expectedDiskGen || *it->expectedDiskGen == *incoming.expectedDiskGen)
        return;
    if (it->origin == PrimaryJsonWriteOrigin::reloadReemit)
        return;
    if (onDisplacedPending)
        onDisplacedPending(*it, QStringLiteral("displaced"));
    else
        resolveDisplacedStalePending(this, *it, m_alive);
}

// m_firstPendingAt is left alone, so putting a new timer in place of the old one does not restart
// the longest wait.
void NoteService::cancelTimer(const QString &noteId) {
    if (auto it = m_debounceTimers.find(noteId); it != m_debounceTimers.end()) {
        m_clock.cancelTimer(*it);
        m_debounceTimers.erase(it);
    }
}

// The completion is listed so that flushAllPrimaryJson can wait for flushes that a timer started.
// It is the handle others use; the task of runTracked itself is not kept.
void NoteService::trackInflight(QCoro::Task<void> &&task) {
    auto done = std::make_shared<Completion>();
    m_inflightFlushes.append(done);
    runTracked(this, done, std::move(task), m_alive);
}

// Static, with the service passed as a plain pointer, because the service may be destroyed while
// the task is suspended. The list is touched only if it still lives, but the completion is
// finished either way, so nobody waits on it for ever.
QCoro::Task<void> NoteService::runTracked(NoteService *self, CompletionPtr done, QCoro::Task<void> task,
                                          std::weak_ptr<bool> alive) {
    std::exception_ptr error;
    try {
        co_await task;
    } catch (...) {
        error = std::current_exception();
    }
    if (stillAlive(alive))
        self->m_inflightFlushes.removeOne(done);
    done->complete(error);
}

// Puts an exception into the completion, so that a caller can start many flushes, let them run
// side by side and look at each failure afterwards.
QCoro::Task<void> NoteService::runFlush(NoteService *self, QString id, FlushOptions options, CompletionPtr done) {
    std::exception_ptr error;
    try {
        co_await self->flushPendingSave(id, options);
    } catch (...) {
        error = std::current_exception();
    }
    done->complete(error);
}

QCoro::Task<void> NoteService::askChildToFlush(WindowChannel *channel, qint64 id, CompletionPtr done, Clock *clock,
                                               Clock::TimerId timeout, std::weak_ptr<bool> alive) {
    try {
        // A child that fails is logged and counts as having answered, so one broken window does
        // not hold up the barrier.
        co_await channel->requestChild(id, QStringLiteral("flush_primary_json"), SharedJson());
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NoteService] flush barrier: child window %1 failed: %2").arg(id).arg(errorMessage(e));
    }
    // A child may answer long after the barrier gave up on it.
    if (stillAlive(alive))
        clock->cancelTimer(timeout);
    done->complete();
}

// Registers the newest state of a note and starts its timer again, so a run of edits ends in one
// write. Nothing is written here. The save is dropped when a stronger one is pending, and a
// pending save on another file generation is dealt with before its slot is taken.
void NoteService::savePrimaryJsonDebounced(const QString &noteId, std::shared_ptr<NoteEntry> entry, const SharedJson &doc,
                                           std::optional<qint64> expectedDiskGen, std::optional<qint64> debounceMs,
                                           PrimaryJsonWriteOrigin origin) {
    if (keepStrongerPending(noteId, origin))
        return;
    NoteStore *store = NoteStore::current();
    // The root of the open vault goes with the save, so a flush after a vault switch can refuse
    // it. In a child window it is empty, which turns that check off.
    PrimaryJsonPending pending{noteId, std::move(entry), doc, origin, expectedDiskGen, store ? store->rootPath() : QString()};
    pending.tags = m_handedTags.get();
    guardSlotDisplacement(noteId, pending);
    m_pendingSaves.insert(noteId, pending);

    // Without a running timer this is the first edit of a new run, and the longest wait counts
    // from now. A fired timer keeps its entry in the map, hence the isActive test, and the look
    // must come before cancelTimer removes the entry.
    const auto timer = m_debounceTimers.constFind(noteId);
    if (timer == m_debounceTimers.constEnd() || !m_clock.isActive(*timer))
        m_firstPendingAt.insert(noteId, m_clock.nowMs());
    cancelTimer(noteId);

    qint64 delay = debounceMs.value_or(kDefaultDebounceMs);
    // Steady typing would otherwise put off the write for ever. With a longest wait of 5000 ms, a
    // first edit 4800 ms ago and a debounce of 500 ms, 200 ms are left and become the delay; a
    // negative rest becomes 0.
    const qint64 left = m_firstPendingAt.value(noteId, m_clock.nowMs()) + kPrimaryJsonMaxWaitMs - m_clock.nowMs();
    if (left < delay)
        delay = std::max<qint64>(left, 0);
    m_debounceTimers.insert(noteId, m_clock.startTimer(delay, [this, noteId] {
        m_firstPendingAt.remove(noteId);
        trackInflight(flushPendingSave(noteId, FlushOptions{}));
    }));
}

// A missing or failing reader counts as enabled, so trouble with the settings does not cost the
// user an edit.
QCoro::Task<bool> NoteService::readPrimaryJsonEnabled() {
    if (!primaryJsonEnabledReader)
        co_return true;
    try {
        co_return co_await primaryJsonEnabledReader();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NoteService] readPrimaryJsonEnabled failed, saving anyway: ") + errorMessage(e);
    }
    co_return true;
}

QCoro::Task<void> NoteService::flushPendingSave(QString noteId, FlushOptions options) {
    // A note still being created is waited for before the lock is taken, so the lock is not held
    // during that wait.
    if (const CompletionPtr creation = NoteCreationService::instance().pendingCreation(noteId))
        co_await Completion::wait(creation);
    // Lambdas stay out of co_await expressions: g++ 12 destroys their captures twice there.
    std::function<QCoro::Task<bool>()> body = [this, noteId, options]() { return flushPrimaryJsonLocked(noteId, options); };
    co_await withNoteWriteLock(noteId, std::move(body));
}

QCoro::Task<void> NoteService::runUnderNoteWriteLock(QString noteId, std::function<QCoro::Task<void>()> body) {
    // The lambda is a coroutine that uses its capture after being suspended, so it has to live
    // until the body ends; withNoteWriteLock keeps it in its by-value parameter for that long.
    std::function<QCoro::Task<bool>()> locked = [body]() -> QCoro::Task<bool> {
        co_await body();
        co_return true;
    };
    co_await withNoteWriteLock(std::move(noteId), std::move(locked));
}

// Runs one body at a time for a note, while other notes go on in parallel. The lock is an entry in
// m_writeLocks whose completion the next ones wait for. It is not re-entrant: a body that asks for
// the lock of its own note waits for itself and never ends.
QCoro::Task<bool> NoteService::withNoteWriteLock(QString noteId, std::function<QCoro::Task<bool>()> body) {
    std::optional<Clock::TimerId> watchdog;
    // Several callers may wait for the same completion. The first to go on puts its own into the
    // map, so the others have to look again, hence a loop and not a single test.
    while (const CompletionPtr held = m_writeLocks.value(noteId)) {
        // The watchdog only records a long wait; it neither breaks the lock nor gives up. One
        // timer covers the whole wait, however many holders pass.
        if (!watchdog)
            watchdog = m_clock.startTimer(kLockWatchdogMs, [noteId] {
                storage(QStringLiteral("pjWriteLock"), QStringLiteral("waited>5s"), noteId);
            });
        co_await Completion::wait(held);
    }
    if (watchdog)
        m_clock.cancelTimer(*watchdog);
    auto mine = std::make_shared<Completion>();
    m_writeLocks.insert(noteId, mine);
    bool result = false;
    std::exception_ptr error;
    try {
        result = co_await body();
    } catch (...) {
        error = std::current_exception();
    }
    // The entry is removed before the completion is finished, so a waiter that resumes right away
    // finds the lock free. An error from the body is held back until then, so a failure releases
    // the lock too.
    if (m_writeLocks.value(noteId) == mine)
        m_writeLocks.remove(noteId);
    mine->complete();
    if (error)
        std::rethrow_exception(error);
    co_return result;
}

// Keeps the failure notice up while a refused save of another vault is still pending, even though
// saves of the open vault succeed.
bool NoteService::holdsSaveOfAnotherVault() const {
    const NoteStore *store = NoteStore::current();
    if (!store)
        return false;
    const QString root = store->rootPath();
    return std::any_of(m_pendingSaves.cbegin(), m_pendingSaves.cend(),
                       [&root](const PrimaryJsonPending &p) { return !p.storeRoot.isEmpty() && p.storeRoot != root; });
}

// Decides what becomes of the pending save: refused for another vault, set aside as stale, dropped
// while saving is off, delayed by the minimum gap, or written. True means that a document was
// written; false covers the other outcomes, a failed write included, which is logged and signalled
// but not thrown. Must run under the note's write lock.
QCoro::Task<bool> NoteService::flushPrimaryJsonLocked(QString noteId, FlushOptions options) {
    if (!m_pendingSaves.contains(noteId)) {
        storage(kFlushPJ, QStringLiteral("no-pending"), noteId);
        m_protectedCacheIds.remove(noteId);
        co_return false;
    }
    // Taking the save frees the slot for edits made while this flush is suspended. Code that puts
    // it back after a co_await therefore has to check that no newer save sits there.
    PrimaryJsonPending pending = m_pendingSaves.take(noteId);
    // The save stays pending to callers until this flush is over, whichever way it ends.
    struct FlushingMark {
        // Counts the running flushes of a note and drops the entry at zero. The destructor covers
        // each way out, exceptions included; copying is ruled out because a copy would count down
        // a second time.
        QHash<QString, int> &flushing;
        QString id;
        FlushingMark(QHash<QString, int> &f, QString i) : flushing(f), id(std::move(i)) { ++flushing[id]; }
        ~FlushingMark() {
            if (--flushing[id] <= 0)
                flushing.remove(id);
        }
        FlushingMark(const FlushingMark &) = delete;
        FlushingMark &operator=(const FlushingMark &) = delete;
    } flushingMark(m_flushingSaves, noteId);

    // A save made in another vault than the one open now (the vault was switched while it
    // failed or waited) is never written here: it stays pending for its own vault and the
    // failure is told.
    if (NoteStore *store = NoteStore::current(); !pending.storeRoot.isEmpty() && store && store->rootPath() != pending.storeRoot) {
        const QString why = QStringLiteral("the note %1 belongs to the vault at %2, which is not open").arg(noteId, pending.storeRoot);
        qWarning().noquote() << QStringLiteral("[NoteService] flushPendingSave of %1 refused: %2").arg(noteId, why);
        storage(kFlushPJ, QStringLiteral("other-vault"), noteId, pending.storeRoot);
        if (!m_pendingSaves.contains(noteId))
            m_pendingSaves.insert(noteId, pending);
        m_protectedCacheIds.remove(noteId);
        // The signal goes out only when saves begin to fail, so repeated failing flushes do not
        // repeat it.
        if (!m_savesFailing) {
            m_savesFailing = true;
            m_saveFailure = why;
            emit saveFailureChanged(true, why);
        }
        co_return false;
    }

    // The file was replaced since this save was made. A flush by timer keeps the save pending
    // without starting a new timer. A flush that defers stale saves does the same for a note open
    // in an editor, but drops a re-emit. Otherwise the edit is kept apart through
    // emitStalePendingArtifact, and a re-emit is let go. In no case is the new file overwritten.
    if (pending.expectedDiskGen && *pending.expectedDiskGen != diskGenOf(noteId)) {
        const bool reemit = pending.origin == PrimaryJsonWriteOrigin::reloadReemit;
        if (!options.bypassMinGap) {
            // No co_await lies between the take and this line, so the slot is still free and no
            // newer save can be lost.
            m_pendingSaves.insert(noteId, pending);
            storage(kFlushPJ, QStringLiteral("stale-defer"), noteId);
        } else if (options.deferStale && isNoteOpenInEditor && isNoteOpenInEditor(noteId)) {
            if (reemit) {
                storage(kFlushPJ, QStringLiteral("stale-drop-reemit"), noteId);
            } else {
                m_pendingSaves.insert(noteId, pending);
                storage(kFlushPJ, QStringLiteral("stale-presync-defer"), noteId);
            }
        } else if (!reemit) {
            bool kept = false;
            try {
                kept = co_await emitStalePendingArtifact(pending, QStringLiteral("stale-at-flush"));
            } catch (const std::exception &e) {
                qWarning().noquote() << QStringLiteral("[NoteService] stale artifact failed: ") + errorMessage(e);
            }
            if (kept) {
                storage(kFlushPJ, QStringLiteral("stale-artifact"), noteId);
            } else {
                // The edit could not be kept apart, and a newer save may have come in meanwhile.
                // If so, that one keeps the slot and this one is handed over or reported as lost;
                // if not, this one goes back to pending.
                if (m_pendingSaves.contains(noteId)) {
                    if (onDisplacedPending)
                        onDisplacedPending(pending, QStringLiteral("displaced-at-flush"));
                    else
                        reportStalePendingLoss(noteId, QStringLiteral("displaced-at-flush"));
                } else {
                    m_pendingSaves.insert(noteId, pending);
                }
                storage(kFlushPJ, QStringLiteral("stale-artifact-failed"), noteId);
            }
        }
        m_protectedCacheIds.remove(noteId);
        co_return false;
    }

    bool enabled = false;
    // flushAllPrimaryJson reads the setting once and passes it to the flushes it starts, which
    // saves one settings read per note.
    if (options.primaryJsonEnabledOverride)
        enabled = *options.primaryJsonEnabledOverride;
    else
        enabled = co_await readPrimaryJsonEnabled();
    if (!enabled) {
        qDebug().noquote() << QStringLiteral("[NoteService] Primary JSON disabled, skipping save: ") + noteId;
        m_protectedCacheIds.remove(noteId);
        co_return false;
    }

    // Timer flushes keep a minimum distance between two writes of a note; explicit ones skip it.
    // With a gap of 1000 ms and a write 300 ms ago, the flush is tried again after 700 ms. The
    // protected mark stays on here, because the save is still on its way.
    if (!options.bypassMinGap) {
        const auto last = m_lastWrittenAt.constFind(noteId);
        if (last != m_lastWrittenAt.constEnd() && m_clock.nowMs() - *last < kMinGapMs) {
            // A newer save may have been registered while this flush waited.
            if (!m_pendingSaves.contains(noteId))
                m_pendingSaves.insert(noteId, pending);
            cancelTimer(noteId);
            const qint64 rest = kMinGapMs - (m_clock.nowMs() - *last);
            m_debounceTimers.insert(noteId, m_clock.startTimer(rest, [this, noteId] {
                trackInflight(flushPendingSave(noteId, FlushOptions{}));
            }));
            co_return false;
        }
    }

    bool written = false;
    try {
        // A new note whose creation failed is created first; while that fails, the edit
        // stays pending.
        co_await NoteCreationService::instance().retryFailedPersist(noteId);
        // A migration is written silently, so the note keeps its update time, yet it still
        // advances the lineage. For the other origins writePrimaryJsonNow decides that itself.
        const bool migration = pending.origin == PrimaryJsonWriteOrigin::migration;
        // The index record's new update time rides on the store's coalesced index save;
        // a change of what the index shows (title, tags, ...) is still saved at once.
        written = co_await writePrimaryJsonNow(pending.doc, pending.entry, noteId, pending.origin, migration, true,
                                               migration ? std::optional<bool>(true) : std::nullopt, pending.tags);
        // Only a real write starts the minimum gap; a skipped one does not delay the next edit.
        if (written) {
            m_lastWrittenAt.insert(noteId, m_clock.nowMs());
            storage(kFlushPJ, QStringLiteral("written"), noteId);
        } else {
            storage(kFlushPJ, QStringLiteral("hash-skip"), noteId);
        }
        // A save skipped as already stored also counts as a success here.
        if (m_savesFailing && !holdsSaveOfAnotherVault()) {
            m_savesFailing = false;
            m_saveFailure.clear();
            qWarning().noquote() << QStringLiteral("[NoteService] saves succeed again: ") + noteId;
            emit saveFailureChanged(false, QString());
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NoteService] flushPendingSave of %1 failed: %2").arg(noteId, errorMessage(e));
        storage(kFlushPJ, QStringLiteral("error"), noteId, errorMessage(e));
        // The edit stays pending for the next flush unless a newer one replaced it. A disk
        // error is tried again by itself: a disk that was full takes the edit as soon as
        // space is back, whether or not the user goes on writing. (A refusal, such as a
        // locked vault, waits for the next flush.)
        if (!m_pendingSaves.contains(noteId))
            m_pendingSaves.insert(noteId, pending);
        // A timer that is already running will flush this note anyway, so it is neither replaced
        // nor pushed back.
        if (const auto timer = m_debounceTimers.constFind(noteId);
            dynamic_cast<const IoError *>(&e) && (timer == m_debounceTimers.constEnd() || !m_clock.isActive(*timer))) {
            cancelTimer(noteId);
            m_debounceTimers.insert(noteId, m_clock.startTimer(kFailedSaveRetryMs, [this, noteId] {
                trackInflight(flushPendingSave(noteId, FlushOptions{}));
            }));
        }
        if (!m_savesFailing) {
            m_savesFailing = true;
            m_saveFailure = errorMessage(e);
            emit saveFailureChanged(true, errorMessage(e));
        }
    }
    m_protectedCacheIds.remove(noteId);
    co_return written;
}

// Hashes the document text and the meta values that count as content, so a save that changes
// nothing can be skipped. A meta field that should lead to a write when it alone changes has to be
// in this list.
QString NoteService::contentHash(const QByteArray &docText, const NoteMeta &m) const {
    QStringList values;
    values << optText(m.titleAlign) << optText(m.customPresetId) << optText(m.headerPresetId) << boolText(m.dropCapEnabled)
           << optText(m.subtitle) << optText(m.authorLine) << optText(m.abstractText) << optText(m.coverImageId)
           << (m.styleOverride ? m.styleOverride->toCanonicalString() : QString());
    // No decorations give an empty text, an empty list gives [], so going from one to the other
    // counts as a change.
    if (m.decorations) {
        Json list = Json::array();
        for (const StoredDecoration &d : *m.decorations)
            list.push_back(d.toJson());
        values << dumpJsonString(list);
    } else {
        values << QString();
    }
    values << shortestDoubleText(m.pageZoom) << optText(m.pageInkBlobId);
    if (m.pageInkAnchors) {
        // Sorted in a copy, so that the order in which anchors are kept does not change the hash.
        // Offsets count to one decimal: 12.01 and 12.04 both become 12.0 and are the same content.
        PageInkAnchors sorted = *m.pageInkAnchors;
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QStringList parts;
        for (const auto &[id, a] : sorted)
            parts << QStringLiteral("%1:%2:%3").arg(id).arg(a.blockId).arg(a.dy, 0, 'f', 1);
        values << parts.join(QLatin1Char(','));
    } else {
        values << QString();
    }
    values << (m.pageInkLayoutWidth ? shortestDoubleText(*m.pageInkLayoutWidth) : QStringLiteral("null"))
           << (m.pageLayoutTypeset ? m.pageLayoutTypeset->toCanonicalString() : QString())
           << boolText(m.pageLayoutLockPending)
           << (m.createdMs ? QString::number(*m.createdMs) : QStringLiteral("null"));
    // The hash of the document's text followed by the values, taken without joining them. A
    // long text is hashed in four parts on worker threads and its hash is the one of the
    // parts' hashes (the hash only tells this process's saves apart).
    crypto::Sha256 hash;
    if (docText.size() < kPartedHashBytes) {
        hash.add(docText);
    } else {
        constexpr qsizetype kParts = 4;
        // Rounded up so that four parts cover the whole text. With 10 bytes, per is 3 and the
        // parts start at 0, 3, 6 and 9 with lengths 3, 3, 3 and 1.
        const qsizetype per = (docText.size() + kParts - 1) / kParts;
        const auto partHash = [&docText, per](qsizetype k) {
            // fromRawData copies nothing, so docText must stay unchanged until the last part is
            // done. The calling thread waits for all parts below, which ensures that.
            return crypto::sha256(QByteArray::fromRawData(docText.constData() + k * per,
                                                          std::min(per, docText.size() - k * per)));
        };
        std::vector<std::future<QByteArray>> rest;
        for (qsizetype k = 1; k < kParts; ++k)
            rest.push_back(std::async(std::launch::async, partHash, k));
        // The calling thread hashes the first part while the others run. The results are added in
        // the order of the parts, not of their finishing, so equal texts give equal hashes.
        hash.add(partHash(0));
        for (auto &part : rest)
            hash.add(part.get());
    }
    hash.add(values.join(QLatin1Char('|')).toUtf8());
    return QString::fromLatin1(hash.finish().toHex());
}

// Writes one document unless it is already stored, and returns whether it did; a failed write
// throws. The cheap test on the content hash comes first, then the comparison with the file, and
// only then is the stored form built, cached and written. The callers hold the note's write lock,
// so the hash, the disk state and the file of this note are not changed by another save in
// between.
QCoro::Task<bool> NoteService::writePrimaryJsonNow(SharedJson doc, std::shared_ptr<NoteEntry> entry, QString noteId,
                                                   PrimaryJsonWriteOrigin origin, bool silent, bool deferIndexSave,
                                                   std::optional<bool> advanceLineage, QPointer<TagService> madeWith) {
    NoteMeta &meta = entry->meta();
    // The stored document holds a copy of the document. A long one is copied on a worker
    // while its text is taken here (both only read it); should nothing be written, the
    // copy is dropped.
    // A long document made where it is first read (an editor's draft) is made there too.
    std::optional<QFuture<std::shared_ptr<Json>>> copying;
    const auto isLong = [&doc] {
        // A document that is not built yet is judged by its weight, since counting its blocks
        // would build it on this thread.
        if (!doc.built())
            return doc.weight() >= size_t(kBackgroundCopyBlocks);
        const auto blocks = doc->find("blocks");
        return doc->is_object() && blocks != doc->end() && blocks->size() >= kBackgroundCopyBlocks;
    };
    if (isLong()) {
        auto copy = QtConcurrent::run([doc] { return std::make_shared<Json>(copyJson(doc.get())); });
        copying = std::move(copy);
    }
    // The document is serialised once (or not at all when it comes with its text, as the
    // editor's drafts do): its text is hashed here and becomes the stored document's "doc"
    // member below. A text still to be made is made here: nothing may wait before the write is
    // marked as running below, or a draft made meanwhile would not know of it.
    QByteArray docText = doc.text() ? *doc.text() : dumpJson(doc.get());
    const QString hash = contentHash(docText, meta);
    const bool probing = !silent && m_reemitProbes.live(noteId);
    if (m_lastContentHash.value(noteId) == hash) {
        if (probing)
            m_reemitProbes.report(noteId, QStringLiteral("memhash-skip"), QString());
        // The file holds this content, so the document at hand becomes the one it was stored from,
        // although nothing is written.
        m_storedFrom.insert(noteId, doc);
        co_return false;
    }
    // This block only reports on a re-emit being watched; it does not change whether the note is
    // written. An unknown or unreadable disk state is passed on as no hash.
    if (probing) {
        std::optional<QString> diskHash;
        if (m_diskStates.contains(noteId)) {
            try {
                diskHash = diskState(noteId)->canonHash;
            } catch (const std::exception &e) {
                qWarning().noquote() << QStringLiteral("[reemitProbe] the disk state of %1 is unreadable: %2")
                                            .arg(noteId, errorMessage(e));
            }
        }
        m_reemitProbes.judge(noteId, diskHash, [&] {
            return zd::buildV2PrimaryJson(doc.get(), meta, noteId, buildOptionsFor(meta, noteId, true), 0,
                                          tagsOf(madeWith, "Comparing a re-emitted note with its file"));
        });
    }

    // After this service's own write, with its content hash still remembered, a new hash
    // means new content: the file cannot hold it already, so no canonical form is taken.
    const auto ownState = m_diskStates.constFind(noteId);
    const bool ownWriteUnchanged = ownState != m_diskStates.constEnd() && ownState->writtenDocument &&
                                   m_lastContentHash.contains(noteId);
    if (!silent && m_diskStates.contains(noteId) && !ownWriteUnchanged) {
        try {
            PrimaryJsonDiskState &stored = m_diskStates[noteId];
            // The hash is put into the map itself, so a later comparison with the same stored
            // document does not compute it again.
            if (stored.canonHash.isEmpty() && stored.writtenDocument)
                stored.canonHash = canonHashOf(*stored.writtenDocument);
            const PrimaryJsonDiskState state = stored;
            // Built with the file's own update time and a build time of 0, so a difference in the
            // hashes comes from the content and not from the moment of saving.
            const Json asOnDisk = zd::buildV2PrimaryJson(doc.get(), meta, noteId, buildOptionsFor(meta, noteId, true), 0,
                                                          tagsOf(madeWith, "Comparing a note with its file"));
            if (canonHashOf(SharedJson(asOnDisk)) == state.canonHash) {
                // Remembering the hash lets the next save of the same content stop at the first
                // test above.
                m_lastContentHash.insert(noteId, hash);
                m_storedFrom.insert(noteId, doc);
                storage(kFlushPJ, QStringLiteral("disk-equal-skip"), noteId);
                co_return false;
            }
        } catch (const std::exception &e) {
            // The comparison only saves a write: without it the note is written.
            qWarning().noquote() << QStringLiteral("[NoteService] disk comparison of %1 failed: %2").arg(noteId, errorMessage(e));
        }
    }

    // A re-emit comes this far only to be compared: when it differs from the file, the file
    // stands. The test must follow the comparison, so that an equal re-emit still gets its hash
    // remembered.
    if (origin == PrimaryJsonWriteOrigin::reloadReemit) {
        storage(kFlushPJ, QStringLiteral("reload-reemit-skip"), noteId);
        co_return false;
    }

    // A silent write keeps the stored document's own time (known once it was read or
    // written here), else the one of the note's record. Once a scan or an outside write made
    // this service forget the file, the file is read again for its time: the record may
    // have been taken before the note's last save.
    if (silent && !m_diskStates.contains(noteId)) {
        // A cached copy would answer the read without recording a disk state, and the file's time
        // would stay unknown.
        dropCached(noteId);
        co_await tryReadPrimaryJson(noteId);
    }
    const qint64 now = m_clock.nowMs();
    const auto diskState = m_diskStates.constFind(noteId);
    // A loud write takes the time of writing. A silent one whose file is known to be from 1700
    // keeps 1700; with no such time but a record saying 1500 it takes 1500, and with neither it
    // takes the time of writing.
    const qint64 updateTime = !silent                                                          ? now
                              : diskState != m_diskStates.constEnd() && diskState->updatedAt > 0 ? diskState->updatedAt
                              : meta.updatedMs                                                 ? *meta.updatedMs
                                                                                               : now;
    // Drafts made while this write runs are based on it as much as on the document before.
    struct WritingMark {
        QHash<QString, qint64> &writing;
        QString id;
        qint64 at;
        WritingMark(QHash<QString, qint64> &w, QString i, qint64 t) : writing(w), id(std::move(i)), at(t) { writing.insert(id, at); }
        ~WritingMark() {
            // Removes the mark only if it is still this write's own. The default at + 1 can never
            // equal at, so a note without an entry does not match either.
            if (writing.value(id, at + 1) == at)
                writing.remove(id);
        }
        WritingMark(const WritingMark &) = delete;
        WritingMark &operator=(const WritingMark &) = delete;
    } writingMark(m_writingUpdatedAt, noteId, updateTime);
    PrimaryJsonBuildOptions opt = buildOptionsFor(meta, noteId, false);
    opt.overrideUpdatedAt = updateTime;
    Json body;
    if (copying) {
        // The worker's copy belongs to this write alone, so it can be moved from. The document
        // itself stays whole, as storedText needs it below.
        const std::shared_ptr<Json> copy = co_await *copying;
        body = std::move(*copy);
    } else {
        body = doc.get();
    }
    const SharedJson built(zd::buildV2PrimaryJson(std::move(body), meta, noteId, opt, now, tagsOf(madeWith, "Writing a note")));
    m_decorationPins.recordWrite(noteId, meta.decorations ? &*meta.decorations : nullptr,
                                 writerTag(origin, silent, isChildWindow()));
    // Cached before the write, so a reader that comes while the store is busy already gets the new
    // document; a failed write takes it out again.
    cacheStore(noteId, built);

    try {
        if (isChildWindow()) {
            qDebug().noquote() << QStringLiteral("💾 [NoteService] Writing Primary JSON via IPC: ") + noteId;
            if (!m_channel)
                throw StateError(QStringLiteral("No main window to write through"));
            Json args = Json::object();
            args["note_id"] = toStd(noteId);
            args["primary_json"] = built.get();
            co_await m_channel->requestMain(QStringLiteral("write_primary_json"), SharedJson(args));
            qDebug().noquote() << QStringLiteral("✅ [NoteService] Primary JSON saved via IPC: ") + noteId;
        } else {
            NoteStore &store = NoteStore::to();
            NoteStoreWriteOptions w;
            w.preEncodedJson = storedText(built.get(), doc.get(), docText); // the bytes the store writes
            docText = QByteArray(); // held in the stored text now; a long note's text is not kept twice
            w.silent = silent;
            w.deferIndexSave = deferIndexSave;
            // The store applies the function during the awaited write, while the note's meta may
            // be edited. Copies keep the index record in line with the document built above.
            const NoteMeta snapshot = meta;
            const QStringList shownTags = meta.displayTags(tagsOf(madeWith, "Writing a note's index record"));
            w.mutateMeta = [snapshot, shownTags, silent, now](IndexRecord &r) {
                r.title = snapshot.title;
                r.aliases = snapshot.aliases;
                r.tags = shownTags;
                r.pinned = snapshot.pinned;
                r.hidden = snapshot.hidden;
                r.kind = noteKindName(snapshot.kind);
                r.dueDate = snapshot.dueDateMs;
                r.isDeck = snapshot.isDeck;
                r.origin = snapshot.origin.value_or(QString());
                r.importKey = snapshot.importKey.value_or(QString());
                // The index keeps its own time for a silent write, just as the document does.
                if (!silent)
                    r.updated = now;
            };
            m_selfWriteIds.insert(noteId);
            // The error is held until the mark is gone. An id left in m_selfWriteIds would make
            // later outside writes to this note go unnoticed.
            std::exception_ptr error;
            try {
                co_await store.writePrimaryJson(noteId, built, std::move(w));
            } catch (...) {
                error = std::current_exception();
            }
            m_selfWriteIds.remove(noteId);
            if (error)
                std::rethrow_exception(error);
        }
    } catch (...) {
        // The cache must not serve a document the file does not hold.
        dropCached(noteId);
        throw;
    }

    // Set only once the write has gone through, so a failed one is tried again in full. The hash
    // was taken at the start: meta changed during the waits gives another hash at the next save
    // and is not mistaken for stored.
    m_lastContentHash.insert(noteId, hash);
    m_storedFrom.insert(noteId, doc);
    // The file is already written, so trouble with recording its state must not turn the save into
    // a failure.
    try {
        recordDiskState(noteId, built, true);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NoteService] recordDiskState of %1 failed: %2").arg(noteId, errorMessage(e));
    }
    if (advanceLineage.value_or(origin == PrimaryJsonWriteOrigin::userEdit)) {
        // The old hash belongs to the earlier lineage document and goes when the new one is put in
        // place.
        m_lineageCanonHash.remove(noteId);
        m_lineageWrittenDoc.insert(noteId, built);
    }
    if (origin == PrimaryJsonWriteOrigin::userEdit && !silent && onUserEdit)
        onUserEdit();
    // An exception from one of these hooks would make the caller treat a finished write as failed
    // and put the save back, so each is caught and logged by itself.
    if (origin != PrimaryJsonWriteOrigin::migration && onPrimaryJsonWritten) {
        try {
            onPrimaryJsonWritten(noteId);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[NoteService] onPrimaryJsonWritten hook failed: ") + errorMessage(e);
        }
    }
    if (!silent && onNoteIndexStamped) {
        try {
            onNoteIndexStamped(noteId, now);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[NoteService] onNoteIndexStamped hook failed: ") + errorMessage(e);
        }
    }
    if (derivedUpdateNote) {
        try {
            derivedUpdateNote(noteId);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[NoteService] derivedUpdateNote hook failed: ") +
                                        errorMessage(e);
        }
    }
    co_return true;
}

// Writes a note's pending save now, without the debounce or the minimum gap. A failure is logged
// and not thrown. The completion in the list lets a flush of all notes wait for this one too.
QCoro::Task<void> NoteService::flushPrimaryJson(QString noteId) {
    cancelTimer(noteId);
    auto done = std::make_shared<Completion>();
    m_inflightFlushes.append(done);
    std::exception_ptr error;
    try {
        co_await flushPendingSave(noteId, FlushOptions{true, false, std::nullopt});
    } catch (...) {
        error = std::current_exception();
    }
    m_inflightFlushes.removeOne(done);
    done->complete(error);
    if (error)
        qWarning().noquote() << QStringLiteral("[NoteService] flush failed: ") + errorMessage(error);
}

// Writes the pending saves and waits for flushes that were already running. Failed flushes are
// logged one by one and do not stop the others; the deferred index save comes last, so it includes
// what these writes changed.
QCoro::Task<void> NoteService::flushAllPrimaryJson(bool deferStale) {
    const QStringList ids = m_pendingSaves.keys();
    if (ids.isEmpty() && m_inflightFlushes.isEmpty()) {
        co_await flushDeferredIndexSave();
        co_return;
    }
    // The timers are stopped before the first co_await, so none of them fires for these notes
    // while the setting is read.
    for (const QString &id : ids)
        cancelTimer(id);
    const bool enabled = co_await readPrimaryJsonEnabled();
    QList<CompletionPtr> started;
    for (const QString &id : ids) {
        auto done = std::make_shared<Completion>();
        started.append(done);
        // All flushes are started before the first is waited for, so notes do not queue behind
        // each other; the write lock orders only saves of the same note.
        runFlush(this, id, FlushOptions{true, deferStale, enabled}, done);
    }
    for (const CompletionPtr &c : started) {
        co_await Completion::wait(c);
        if (c->error())
            qWarning().noquote() << QStringLiteral("[NoteService] flush failed: ") + errorMessage(c->error());
    }
    // A copy, because a flush that ends removes itself from the list during the loop.
    const QList<CompletionPtr> inflight = m_inflightFlushes;
    for (const CompletionPtr &c : inflight) {
        co_await Completion::wait(c);
        if (c->error())
            qWarning().noquote() << QStringLiteral("[NoteService] inflight wait error: ") + errorMessage(c->error());
    }
    co_await flushDeferredIndexSave();
}

QCoro::Task<void> NoteService::flushDeferredIndexSave() {
    // A child window has no store, so it has no index save to flush either.
    if (isChildWindow())
        co_return;
    try {
        co_await NoteStore::to().flushDeferredIndexSave();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NoteService] deferred index save failed: ") + errorMessage(e);
    }
}

// Creations are finished first, then this window's saves, and then the child windows are asked for
// theirs. A child window stops after its own saves, since asking others is the main window's part.
// Failures and time-outs are logged, so the barrier ends even when a window does not answer.
QCoro::Task<void> NoteService::flushAllPrimaryJsonBarrier(bool deferStale) {
    try {
        co_await NoteCreationService::instance().awaitInflightPersists();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NoteService] flush barrier: creation persist failed: ") + errorMessage(e);
    }
    co_await flushAllPrimaryJson(deferStale);
    if (isChildWindow() || !m_channel)
        co_return;
    try {
        const QList<qint64> children = co_await m_channel->childWindowIds();
        QList<CompletionPtr> waits;
        for (qint64 id : children) {
            auto done = std::make_shared<Completion>();
            waits.append(done);
            // The time-outs of all children run side by side, so several silent windows together
            // cost about one time-out and not their sum.
            const Clock::TimerId timeout = m_clock.startTimer(kChildFlushTimeoutMs, [done, id] {
                if (!done->isDone()) {
                    qWarning().noquote() << QStringLiteral("[NoteService] flush barrier: child window %1 failed: time-out").arg(id);
                    done->complete();
                }
            });
            askChildToFlush(m_channel, id, done, &m_clock, timeout, m_alive);
        }
        for (const CompletionPtr &c : waits)
            co_await Completion::wait(c);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NoteService] flush barrier failed: ") + errorMessage(e);
    }
}

// Writes under the lock as a migration, so the onPrimaryJsonWritten hook is not called. A pending
// save of the note is not touched and is flushed later over this document.
QCoro::Task<bool> NoteService::writePrimaryJsonSilent(SharedJson doc, std::shared_ptr<NoteEntry> entry, QString noteId,
                                                      bool deferIndexSave) {
    std::function<QCoro::Task<bool>()> body = [this, doc, entry, noteId, deferIndexSave]() {
        return writePrimaryJsonNow(doc, entry, noteId, PrimaryJsonWriteOrigin::migration, true, deferIndexSave);
    };
    co_return co_await withNoteWriteLock(noteId, std::move(body));
}

// Writes only if the file still holds the document the caller worked from. Check and write share
// one hold of the lock, so no other save of this note by the service can come between them.
QCoro::Task<bool> NoteService::writePrimaryJsonSilentIfStored(SharedJson doc, std::shared_ptr<NoteEntry> entry, QString noteId,
                                                              SharedJson readDocument, std::optional<QString> npPassword) {
    std::function<QCoro::Task<bool>()> body = [this, doc, entry, noteId, readDocument, npPassword]() {
        return writeSilentIfStoredLocked(doc, entry, noteId, readDocument, npPassword);
    };
    co_return co_await withNoteWriteLock(noteId, std::move(body));
}

QCoro::Task<bool> NoteService::writeSilentIfStoredLocked(SharedJson doc, std::shared_ptr<NoteEntry> entry, QString noteId,
                                                         SharedJson readDocument, std::optional<QString> npPassword) {
    // What the file holds now, not what the cache holds: a read that began before a write
    // may have cached the older document after that write cached the newer one.
    std::optional<SharedJson> current;
    if (NoteStore *store = NoteStore::current())
        current = co_await store->readPrimaryJson(noteId, npPassword);
    else
        current = co_await tryReadPrimaryJson(noteId, npPassword);
    // No document counts as changed, so this never brings back a note that is gone. The quick test
    // for the same value comes first and spares a comparison of the contents.
    if (!current || (!current->sameValue(readDocument) && current->get() != readDocument.get())) {
        // The cache may hold the older document: the next read takes the file's.
        dropCached(noteId);
        storage(QStringLiteral("writePJSilent"), QStringLiteral("stale-skip"), noteId);
        co_return false;
    }
    co_return co_await writePrimaryJsonNow(doc, entry, noteId, PrimaryJsonWriteOrigin::migration, true, false);
}

void NoteService::cleanupDebounceState(const QString &noteId) {
    m_lastWrittenAt.remove(noteId);
    m_lastContentHash.remove(noteId);
    m_storedFrom.remove(noteId);
    // Fingerprints are kept by file and not by id, so the whole map is searched. erase returns the
    // next entry, hence the step forward only in the other branch.
    for (auto it = m_lastSavedFingerprints.begin(); it != m_lastSavedFingerprints.end();) {
        if (NoteEntry::idFromFile(it.key()) == noteId)
            it = m_lastSavedFingerprints.erase(it);
        else
            ++it;
    }
}

// Pending saves, their timers and the disk generations are left alone, so unsaved edits are still
// written and still checked against a replaced file. With the start of a run forgotten,
// savePrimaryJsonDebounced counts its longest wait from the next edit.
void NoteService::clearAllDebounceMetadata() {
    m_reemitProbes.clear();
    m_lastWrittenAt.clear();
    m_lastContentHash.clear();
    m_storedFrom.clear();
    m_lastSavedFingerprints.clear();
    m_firstPendingAt.clear();
    m_primaryJsonCache.clear();
    m_eagerCached.clear();
    m_primaryJsonCacheTime.clear();
    m_protectedCacheIds.clear();
    m_diskStates.clear();
}

// ---------------------------------------------------------------- the legacy text form

QString NoteService::serialize(const NoteMeta &meta, const QString &body) const {
    return serializeLegacyNote(meta, body, requireTags("Writing a note's text"));
}

std::unique_ptr<NoteEntry> NoteService::parseNote(const QString &file, const QString &text) const {
    return parseLegacyNote(file, text, requireTags("Reading a note's text"));
}

NoteTags NoteService::migrateFromV1Tags(const QStringList &names, qint64 createdAtMs) const {
    return zd::migrateFromV1Tags(names, createdAtMs, requireTags("Migrating a note's tags"));
}

quint64 NoteService::computeFingerprint(const NoteEntry &entry) const {
    return computeNoteFingerprint(entry, requireTags("Comparing a note's changes"));
}

QString NoteService::markdownFileText(const NoteEntry &entry, const QString &onDisk) const {
    // A file that opens with a front-matter header keeps one, made from the meta as it is now.
    const bool headed = onDisk.trimmed().startsWith(QStringLiteral("---"));
    // A missing or empty file counts as having no header and gets the body alone.
    return headed ? serialize(entry.meta(), entry.body()) : entry.body();
}

namespace {

// Whether `file` lies inside the store's folder (after resolving "." and ".." parts).
bool insideStore(const QString &file, const QString &root) {
    if (root.isEmpty())
        return false;
    // The slash added to the root keeps out neighbours with a similar name: with the root
    // /v/notes, /v/notes/a.md is inside and /v/notes2/a.md is not, nor is /v/notes/../a.md once
    // its path is cleaned.
    const QString cleanRoot = QDir::cleanPath(QDir(root).absolutePath());
    const QString cleanFile = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    return cleanFile.startsWith(cleanRoot + QLatin1Char('/'));
}

} // namespace

// Saves a note's index record and, for a Markdown note with an edited body, its text file; the
// stored document goes through the pipeline above. A masked entry is refused with false, a failure
// is logged and thrown on, and nothing is tried again by itself.
QCoro::Task<bool> NoteService::saveNote(std::shared_ptr<NoteEntry> entry, bool force) {
    if (entry->masked()) {
        qWarning().noquote() << QStringLiteral("[NoteService] refusing to save a masked entry: ") + entry->file();
        co_return false;
    }
    NoteMeta &meta = entry->meta();
    const QString fingerprint = QString::number(computeFingerprint(*entry));
    // A note that did not change keeps its update time. A file not saved since the fingerprints
    // were last cleared has none and counts as changed.
    if (m_lastSavedFingerprints.value(entry->file()) != fingerprint) {
        const qint64 now = m_clock.nowMs();
        meta.updatedMs = now;
        if (!meta.createdMs)
            meta.createdMs = now;
    }
    try {
        NoteStore &store = NoteStore::to();
        static const QRegularExpression ending(QStringLiteral("(\\.md\\.enc|\\.md)$"));
        // The id is the file name without its ending: a/b/n1.md.enc and a/b/n1.md both give n1.
        QString id = entry->file().section(QLatin1Char('/'), -1);
        id.remove(ending);
        // The record is changed after several waits, so the values are copied now and later edits
        // of the note do not slip in half-way.
        const NoteMeta snapshot = meta;
        const QStringList shownTags = meta.displayTags(requireTags("Writing a note's index record"));
        std::function<void(IndexRecord &)> edit = [snapshot, shownTags](IndexRecord &r) {
                r.title = snapshot.title;
                r.aliases = snapshot.aliases;
                r.tags = shownTags;
                r.pinned = snapshot.pinned;
                r.hidden = snapshot.hidden;
                r.kind = noteKindName(snapshot.kind);
                r.dueDate = snapshot.dueDateMs;
                r.isDeck = snapshot.isDeck;
                r.origin = snapshot.origin.value_or(QString());
                r.importKey = snapshot.importKey.value_or(QString());
        };
        co_await NoteCreationService::instance().retryFailedPersist(id);
        // A note kept as Markdown text has its content in its body: an edited body goes to
        // the note's own file, which must lie in the vault.
        const QString file = entry->file();
        if (!file.endsWith(QStringLiteral(".md.enc")) && entry->bodyEdited()) {
            if (!insideStore(file, store.rootPath()))
                throw IoError(QStringLiteral("The note file %1 lies outside the vault").arg(file));
            QString onDisk;
            if (QFile in(file); in.exists()) {
                // A file that exists but cannot be read must stop the save: taken as empty, it
                // would lose its front-matter header to the new text.
                if (!in.open(QIODevice::ReadOnly))
                    throw IoError(QStringLiteral("Cannot read %1: %2").arg(file, in.errorString()));
                onDisk = QString::fromUtf8(in.readAll());
            }
            // Kept from before the write, so the entry is told exactly which text was written,
            // even if its body is edited during the wait.
            const QString body = entry->body();
            const QString text = markdownFileText(*entry, onDisk);
            // An unchanged text leaves the file alone, but the entry still learns that its body is
            // stored.
            if (text != onDisk)
                co_await store.atomicSavePublic(file, text);
            entry->bodyWritten(body);
        }
        co_await store.updateIndexMeta(id, std::move(edit), force);
        // Reached only after both the file and the index took the note; an exception before this
        // leaves the entry dirty and its old fingerprint in place.
        entry->setDirty(false);
        m_lastSavedFingerprints.insert(entry->file(), fingerprint);
        if (derivedUpdateNote) {
            try {
                derivedUpdateNote(id);
            } catch (const std::exception &e) {
                qWarning().noquote() << QStringLiteral("[NoteService] derivedUpdateNote hook failed: ") + errorMessage(e);
            }
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NoteService] save failed: ") + errorMessage(e);
        throw;
    }
    co_return true;
}

} // namespace zd
