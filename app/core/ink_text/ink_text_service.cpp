/*
 * Reads the handwriting in saved ink blobs in the background and answers text lookups from the
 * cached results. Saved blobs and the backfill scan feed one queue, which is worked off one job at
 * a time: password test, filtering of the ink, recognition, then a cache entry and a delayed save.
 * Nothing is queued or found until init has set the vault path and loaded the cache. The
 * background coroutines hold the alive flag and the cache pointer across suspensions and compare
 * them on waking, so results for a closed vault are dropped.
 */
#include "core/ink_text/ink_text_service.h"

#include "core/ink/ink_blob_codec.h"
#include "core/ink/ink_mark_filter.h"
#include "core/ink/stroke_entity.h"
#include "core/ink/text_box_entity.h"
#include "core/ink_text/ink_to_text.h"
#include "utils/detached_task.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

void logLine(const QString &line) {
    // noquote keeps Qt from putting the line in quotation marks and escaping its characters.
    qWarning().noquote() << line;
}

StateError noStore() {
    return StateError(QStringLiteral("EncryptedRepo not initialized. Call EncryptedRepo.init() before accessing EncryptedRepo.to."));
}


QString sha256Hex(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The blocks of a stored note document in order with their keys: a map's entries, or a
// list's items (keyless).
QList<std::pair<QString, const Json *>> blocksOfDoc(const Json &doc) {
    // The pointers lead into the document, so the list may be used only while the document lives
    // unchanged.
    QList<std::pair<QString, const Json *>> out;
    if (!doc.is_object())
        return out;
    const auto blocks = doc.find("blocks");
    if (blocks == doc.end())
        return out;
    if (blocks->is_object()) {
        for (const auto &[key, block] : blocks->items())
            out.append({fromStd(key), &block});
    } else if (blocks->is_array()) {
        for (const Json &block : *blocks)
            out.append({QString(), &block});
    }
    return out;
}

QList<std::pair<QString, const Json *>> blocksOf(const Json &document) {
    const auto doc = document.find("doc");
    if (doc == document.end())
        return {};
    return blocksOfDoc(*doc);
}

// A missing member, another type and an empty string all give none, so callers need no further
// checks.
std::optional<QString> nonEmptyString(const Json &object, const char *key) {
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string() || it->get_ref<const std::string &>().empty())
        return std::nullopt;
    return fromStd(it->get_ref<const std::string &>());
}

// The blob of an ink canvas block, as the canvas names it.
std::optional<QString> canvasBlobOf(const Json &block) {
    if (!block.is_object())
        return std::nullopt;
    // Compared as stored: a draft's every block is looked at on each of its emissions.
    const auto type = block.find("type");
    if (type == block.end() || !type->is_string() || type->get_ref<const std::string &>() != "ink_canvas")
        return std::nullopt;
    const auto attrs = block.find("attrs");
    if (attrs == block.end() || !attrs->is_object())
        return std::nullopt;
    // The mere presence of the first spelling decides: if it is there but null or empty, the block
    // has no blob and the second spelling is not tried.
    if (attrs->contains("stroke_blob_id"))
        return nonEmptyString(*attrs, "stroke_blob_id");
    return nonEmptyString(*attrs, "strokeBlobId");
}

// The blobs of the ink canvas blocks of a "doc" member, in block order (the blocks read in
// place, their keys not copied).
void appendCanvasBlobs(const Json &doc, QStringList &out) {
    if (!doc.is_object())
        return;
    const auto blocks = doc.find("blocks");
    // Iterating a JSON scalar yields the scalar itself as one element, so anything but an object
    // or array is turned away first.
    if (blocks == doc.end() || (!blocks->is_object() && !blocks->is_array()))
        return;
    for (const Json &block : *blocks)
        if (auto blob = canvasBlobOf(block))
            out << *blob;
}

// Blank lines are dropped, but the kept ones retain their own leading and trailing spaces;
// trimming serves only the test.
QStringList nonBlankLines(const QString &text) {
    QStringList out;
    for (const QString &line : text.split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            out << line;
    return out;
}

} // namespace

InkTextService &InkTextService::instance() {
    // Allocated and never deleted, so the service is not torn down among the other static objects
    // at exit.
    static InkTextService *service = new InkTextService();
    return *service;
}

InkTextService::InkTextService(std::unique_ptr<InkTextBridge> bridge, QObject *parent)
    : QObject(parent), m_bridge(bridge ? std::move(bridge) : std::make_unique<InkTextBridge>()) {
    // Each scheduleSave restarts this single-shot timer, so a run of finished jobs leads to one
    // write, two seconds after the last of them.
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(2000);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] { runDetachedTask(flushCache(), QStringLiteral("[InkText] cache save")); });
    // Until the open vault hands its store over, every store call raises as the store does.
    m_ops.readVaultBlob = [](QString) -> QCoro::Task<std::optional<QByteArray>> { throw noStore(); co_return std::nullopt; };
    // The co_return after the throw is never reached but makes the lambda a coroutine, so the
    // error surfaces where the task is awaited and not at the call.
    m_ops.writeVaultBlob = [](QString, QByteArray) -> QCoro::Task<void> { throw noStore(); co_return; };
    m_ops.hasNotePassword = [](QString) -> QCoro::Task<bool> { throw noStore(); co_return false; };
    m_ops.readAttachment = [](QString, QString) -> QCoro::Task<QByteArray> { throw noStore(); co_return {}; };
    // Answers "no stored hash" instead of raising; the scan then reads the attachment and hashes
    // it itself.
    m_ops.attachmentSha256 = [](QString, QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    m_ops.onNoteTextChanged = [](QString) {};
}

// Suspended coroutines share this flag and test it on waking, before they touch a member of the
// destroyed object.
InkTextService::~InkTextService() {
    *m_alive = false;
}

void InkTextService::setOperations(InkTextOperations operations) {
    m_ops = std::move(operations);
}

void InkTextService::setDurations(std::chrono::milliseconds scanPause, std::chrono::milliseconds saveDelay,
                                  std::chrono::milliseconds downloadTimeout) {
    m_scanPause = scanPause;
    m_saveTimer.setInterval(int(saveDelay.count()));
    m_downloadTimeout = downloadTimeout;
}

// A capability that was not asked for yet, or whose query failed the first time, counts as no
// recognition.
bool InkTextService::recognitionPossible() const {
    return m_enabled && m_capability && m_capability->available;
}

// An entry stored without recognition is current only as long as recognition is impossible. With
// the same hash and rec=false it is up to date while the feature is off, and stale once it is on
// with a recogniser available, which gets the blob queued again.
bool InkTextService::upToDate(const std::optional<InkTextEntry> &entry, const QString &sha) const {
    if (!entry || entry->sha != sha)
        return false;
    return entry->rec || !recognitionPossible();
}

// ---------------------------------------------------------------------------------- start, stop

QCoro::Task<void> InkTextService::init(QString vaultPath, bool enabled) {
    const auto alive = m_alive;
    m_vaultPath = vaultPath;
    m_enabled = enabled;
    m_backfillStarted = false;
    try {
        const InkTextCapability cap = co_await m_bridge->capability();
        if (!*alive)
            co_return;
        // Must be set before loadCache, which takes the recogniser version from it to decide
        // whether the stored cache still fits.
        m_capability = cap;
        if (cap.needsModel && cap.available && !m_downloading) {
            const InkModelState state = co_await m_bridge->modelState();
            // A download may have begun during the wait, and its state must not be overwritten by
            // the older answer.
            if (*alive && !m_downloading)
                setModelState(state);
        }
    } catch (const std::exception &e) {
        // Only logged: the cache still loads and the scan still runs, so text boxes can be found
        // without a recogniser.
        logLine(QStringLiteral("[InkText] capability failed: ") + errorMessage(e));
    }
    if (!*alive)
        co_return;
    co_await loadCache();
    // Another vault may have been opened while the cache was being read; this call then leaves the
    // scan to the later init.
    if (*alive && m_vaultPath == vaultPath)
        startBackfill();
}

void InkTextService::dispose() {
    // The pending save is cancelled, not carried out. A caller that wants the latest results
    // stored awaits flushCache first.
    m_saveTimer.stop();
    m_queue.clear();
    m_failedShas.clear();
    // Dropping the cache also stops running jobs and scans, as they compare their own pointer with
    // this member after each wait.
    m_cache.reset();
    m_vaultPath.reset();
    m_backfillStarted = false;
}

// The scan returns at once when m_backfillStarted is set, so whoever wants another pass clears the
// flag before calling this.
void InkTextService::startBackfill() {
    runDetachedTask(runBackfillScan(), QStringLiteral("[InkText] backfill scan"));
}

QCoro::Task<void> InkTextService::setEnabled(bool enabled) {
    if (enabled == m_enabled)
        co_return;
    m_enabled = enabled;
    // The entries stay as they are, but whether their handwriting counts depends on the switch, so
    // every cached note is announced as changed.
    if (m_cache)
        for (const QString &noteId : m_cache->noteIds()) {
            m_ops.onNoteTextChanged(noteId);
            emit recognized(noteId);
        }
    if (enabled && m_vaultPath) {
        // Turning the feature on makes entries stored with rec=false stale, and a new scan is what
        // finds them.
        m_backfillStarted = false;
        startBackfill();
    }
}

// ---------------------------------------------------------------------------------- cache

QCoro::Task<void> InkTextService::loadCache() {
    const auto alive = m_alive;
    const QString recognizer = m_capability ? m_capability->version : QString();
    // The fresh pointer also identifies this load: a later init or a dispose replaces m_cache, and
    // the comparison after the read then discards what was read.
    auto cache = std::make_shared<InkTextCache>(recognizer);
    m_cache = cache;
    try {
        auto reading = m_ops.readVaultBlob(InkTextCache::kBlobName);
        const std::optional<QByteArray> bytes = co_await std::move(reading);
        if (!*alive || !bytes || m_cache != cache)
            co_return;
        const std::optional<Json> json = parseJson(*bytes);
        if (!json)
            throw FormatError(QStringLiteral("the stored cache is not JSON"));
        // A cache of another schema or recogniser is no error; the empty one stays in place and
        // the backfill scan fills it again.
        if (std::optional<InkTextCache> stored = InkTextCache::fromJson(*json, recognizer))
            *cache = std::move(*stored);
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[InkText] cache load failed: ") + errorMessage(e));
    }
}

void InkTextService::scheduleSave() {
    m_saveTimer.start();
}

QCoro::Task<void> InkTextService::flushCache() {
    // A direct call makes the waiting timed save needless.
    m_saveTimer.stop();
    if (!m_cache || !m_vaultPath)
        co_return;
    // Serialised before the first suspension, so entries put during the write cannot leave a
    // half-changed form in the stored bytes.
    const QByteArray bytes = dumpJson(m_cache->toJson());
    try {
        auto writing = m_ops.writeVaultBlob(InkTextCache::kBlobName, bytes);
        co_await std::move(writing);
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[InkText] cache save failed: ") + errorMessage(e));
    }
}

// ---------------------------------------------------------------------------------- jobs

void InkTextService::onInkBlobSaved(QString noteId, QString name, QString sha, QByteArray bytes) {
    if (!name.startsWith(kInkBlobPrefix) || !m_vaultPath || !m_cache)
        return;
    if (upToDate(m_cache->get(noteId, name), sha))
        return;
    enqueue(InkJob{std::move(noteId), std::move(name), std::move(sha), std::move(bytes)});
}

void InkTextService::enqueue(InkJob job) {
    const QString key = job.key();
    // A newer save of the same blob replaces the one still waiting and goes to the back. A job
    // already running has left the queue, so it finishes and the newer one follows.
    m_queue.removeIf([&key](const InkJob &queued) { return queued.key() == key; });
    m_queue.append(std::move(job));
    // Past the bound the longest-waiting jobs are lost from the queue. Their blobs still lack a
    // current entry, so a later scan can queue them again.
    while (m_queue.size() > kMaxQueue)
        m_queue.removeFirst();
    runDetachedTask(pump(), QStringLiteral("[InkText] recognition queue"));
}

QCoro::Task<void> InkTextService::pump() {
    // Every enqueue starts a pump, but one loop is enough: it looks at the queue again after each
    // job and so picks up what was added meanwhile.
    if (m_pumping)
        co_return;
    const auto alive = m_alive;
    m_pumping = true;
    while (*alive && !m_queue.isEmpty()) {
        InkJob job = m_queue.takeFirst();
        // run catches standard exceptions itself, so a failing job does not end the loop with
        // m_pumping still set.
        co_await run(std::move(job));
    }
    if (*alive)
        m_pumping = false;
}

QCoro::Task<void> InkTextService::run(InkJob job) {
    const auto alive = m_alive;
    if (!m_cache || !m_vaultPath)
        co_return;
    const std::shared_ptr<InkTextCache> cache = m_cache;
    const QString key = job.key();
    try {
        auto asking = m_ops.hasNotePassword(job.noteId);
        const bool protectedNote = co_await std::move(asking);
        if (!*alive)
            co_return;
        // A note with its own password leaves no readable text behind: its earlier entries go too,
        // and the ink is not even decoded.
        if (protectedNote) {
            if (cache->hasNote(job.noteId)) {
                cache->removeNote(job.noteId);
                // The save writes m_cache, so it is scheduled only if that is still the cache
                // changed here.
                if (m_cache == cache)
                    scheduleSave();
            }
            co_return;
        }
        const std::optional<InkTextEntry> old = cache->get(job.noteId, job.blobName);
        // Checked again because the entry may have been written, or recognition switched off,
        // while the job waited.
        if (upToDate(old, job.sha))
            co_return;
        const InkTextPrepared prepared = prepare(job.bytes);
        QString text;
        QList<QList<qint64>> lineIds;
        bool rec = false;
        if (!prepared.blob) {
            // No blob means no writing was left after filtering. That counts as recognised, so the
            // blob is not taken up again when a recogniser becomes available.
            rec = true;
        } else if (!recognitionPossible() || m_failedShas.value(key) == job.sha) {
            // The same content failed before, or nothing can read it. The entry still gets its box
            // texts; edited ink has another hash and so gets a new attempt.
            rec = false;
        } else if (!co_await ensureModel()) {
            // Without the model the entry is stored unrecognised, which lets a later scan take the
            // blob up again.
            rec = false;
        } else {
            try {
                auto recognising = m_bridge->recognize(*prepared.blob);
                const InkTextResult result = co_await std::move(recognising);
                if (!*alive)
                    co_return;
                // The recogniser changed since the cache was loaded. Storing this text would mix
                // versions under one cache label, so no entry is written; a reply without a
                // version is accepted.
                if (!result.recognizerVersion.isEmpty() && result.recognizerVersion != cache->recognizer())
                    co_return;
                QStringList texts;
                for (const InkTextLine &line : result.lines) {
                    // Skipped for both lists at once, which keeps lineIds[i] the strokes of line i
                    // of the joined text.
                    if (line.text.isEmpty())
                        continue;
                    texts << line.text;
                    lineIds << strokesUnderLine(line.box, prepared.strokes);
                }
                text = texts.join(QLatin1Char('\n'));
                rec = true;
            } catch (const InkChannelError &e) {
                if (e.code() == QLatin1String("model_unavailable")) {
                    // A missing model says nothing about the ink, so the hash is not marked as
                    // failed, and the next job that needs the model starts a download.
                    setModelState(InkModelState::absent);
                } else {
                    m_failedShas.insert(key, job.sha);
                    logLine(QStringLiteral("[InkText] recognize failed ") + key + QStringLiteral(": ") + e.message());
                }
                // Execution goes on to the entry below, which then holds the box texts and
                // rec=false.
                text.clear();
                lineIds.clear();
                rec = false;
            }
        }
        // The vault was closed or reopened during recognition, so the result belongs to a cache
        // that is no longer in use.
        if (!*alive || m_cache != cache)
            co_return;
        const QString boxes = prepared.boxTexts.join(QLatin1Char('\n'));
        // A missing entry compares as two empty texts: the first result for a blob with no words
        // in it announces nothing.
        const bool changed = (old ? old->text : QString()) != text || (old ? old->boxes : QString()) != boxes;
        InkTextEntry entry;
        entry.sha = job.sha;
        entry.text = text;
        entry.at = QDateTime::currentMSecsSinceEpoch();
        entry.boxes = boxes;
        entry.rec = rec;
        entry.ls = lineIds;
        cache->put(job.noteId, job.blobName, std::move(entry));
        cache->evictIfNeeded();
        scheduleSave();
        if (changed) {
            m_ops.onNoteTextChanged(job.noteId);
            emit recognized(job.noteId);
        }
    } catch (const std::exception &e) {
        if (!*alive)
            co_return;
        // Remembered by content, so the scan passes over this blob until its ink changes or
        // dispose clears the list.
        m_failedShas.insert(key, job.sha);
        logLine(QStringLiteral("[InkText] recognize failed ") + key + QStringLiteral(": ") + errorMessage(e));
    }
}

// Splits a blob into what the recogniser should see and what is text already. The result has no
// blob when no writing remains, the original bytes when nothing was filtered out, and a new
// encoding of the kept strokes otherwise.
InkTextPrepared InkTextService::prepare(const QByteArray &blob) {
    InkTextPrepared out;
    QList<InkEntityPtr> entities;
    try {
        entities = decodeEntityBlob(blob);
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[InkText] the blob does not decode, sent as it is: ") + errorMessage(e));
        // Handed on unread, leaving the verdict to the recogniser. With no strokes known, any
        // lines it returns get empty id lists.
        out.blob = blob;
        return out;
    }
    bool changed = false;
    QList<StrokeEntityPtr> writing;
    QList<std::shared_ptr<const TextBoxEntity>> boxes;
    for (const InkEntityPtr &entity : entities) {
        if (auto stroke = std::dynamic_pointer_cast<const StrokeEntity>(entity); stroke && isWritingStroke(*stroke)) {
            writing << stroke;
            continue;
        }
        // Whatever is not a writing stroke, even a blank text box, must not reach the recogniser,
        // so the original bytes can no longer be used.
        changed = true;
        if (auto box = std::dynamic_pointer_cast<const TextBoxEntity>(entity); box && !box->text().trimmed().isEmpty())
            boxes << box;
    }
    const QList<StrokeEntityPtr> kept = dropInkAnnotationMarks(writing);
    if (kept.size() != writing.size())
        changed = true;
    // Reading order by exact top, then left: a box at top 10 precedes one at 10.5 even if it
    // stands further right. Boxes with equal corners keep their stored order.
    std::stable_sort(boxes.begin(), boxes.end(), [](const auto &a, const auto &b) {
        if (a->bbox().top != b->bbox().top)
            return a->bbox().top < b->bbox().top;
        return a->bbox().left < b->bbox().left;
    });
    for (const auto &box : boxes)
        for (const QString &piece : box->text().split(QLatin1Char('\n'))) {
            const QString trimmed = piece.trimmed();
            if (!trimmed.isEmpty())
                out.boxTexts << trimmed;
        }
    out.strokes = kept;
    // Returns with the blob unset, which run takes as nothing to recognise.
    if (kept.isEmpty())
        return out;
    if (changed) {
        QList<InkEntityPtr> strokes;
        for (const StrokeEntityPtr &s : kept)
            strokes << s;
        out.blob = encodeEntityBlob(strokes);
    } else {
        out.blob = blob;
    }
    return out;
}

// ---------------------------------------------------------------------------------- backfill

QCoro::Task<void> InkTextService::runBackfillScan() {
    if (m_backfillStarted)
        co_return;
    // Set before the first suspension, so a second call made while this scan waits returns at
    // once.
    m_backfillStarted = true;
    if (!m_vaultPath || !m_cache)
        co_return;
    const auto alive = m_alive;
    const QString path = *m_vaultPath;
    const std::shared_ptr<InkTextCache> cache = m_cache;
    // Path and cache are both compared, since the same vault closed and opened again has an equal
    // path but a new cache.
    const auto stillHere = [this, alive, path, cache] {
        return *alive && m_vaultPath == path && m_cache == cache;
    };
    const QDir attachments(QDir(path).filePath(QStringLiteral("notes/attachments")));
    if (!attachments.exists())
        co_return;
    for (const QString &noteId : attachments.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!stillHere())
            co_return;
        const QStringList files = QDir(attachments.filePath(noteId))
                                      .entryList({kInkBlobPrefix + QStringLiteral("*.enc")}, QDir::Files);
        // Folders without ink are passed over before the store is asked about a password.
        if (files.isEmpty())
            continue;
        try {
            auto asking = m_ops.hasNotePassword(noteId);
            const bool protectedNote = co_await std::move(asking);
            if (!stillHere())
                co_return;
            if (protectedNote) {
                if (cache->hasNote(noteId)) {
                    cache->removeNote(noteId);
                    scheduleSave();
                }
                continue;
            }
        } catch (const std::exception &e) {
            logLine(QStringLiteral("[InkText] the note password test failed for %1, note skipped: %2").arg(noteId, errorMessage(e)));
            // When the test fails the note might be protected, so its ink is left unread.
            continue;
        }
        for (const QString &file : files) {
            if (!stillHere())
                co_return;
            // Cuts off the four characters of ".enc", giving the name under which entries are
            // cached.
            const QString blobName = file.chopped(4);
            const QString key = noteId + QLatin1Char('/') + blobName;
            bool paused = false;
            try {
                auto hashing = m_ops.attachmentSha256(noteId, blobName);
                std::optional<QString> sha = co_await std::move(hashing);
                std::optional<QByteArray> bytes;
                // A hash from the store saves reading the attachment; without one the bytes are
                // read and hashed here.
                if (!sha) {
                    auto reading = m_ops.readAttachment(noteId, blobName);
                    bytes = co_await std::move(reading);
                    sha = sha256Hex(*bytes);
                }
                if (!stillHere())
                    co_return;
                // Leaves paused false, so blobs that need no work are passed without delay and a
                // fully cached vault is scanned quickly.
                if (upToDate(cache->get(noteId, blobName), *sha) || m_failedShas.value(key) == *sha)
                    continue;
                if (!bytes) {
                    auto reading = m_ops.readAttachment(noteId, blobName);
                    bytes = co_await std::move(reading);
                    if (!stillHere())
                        co_return;
                }
                enqueue(InkJob{noteId, blobName, *sha, *bytes});
                paused = true;
            } catch (const std::exception &e) {
                logLine(QStringLiteral("[InkText] backfill skipped %1: %2").arg(key, errorMessage(e)));
                paused = true;
            }
            // The wait keeps the scan from outrunning the queue, which drops its oldest jobs past
            // kMaxQueue. It stands after the handler because co_await is not allowed inside a
            // catch block.
            if (paused)
                co_await QCoro::sleepFor(m_scanPause);
        }
    }
}

// ---------------------------------------------------------------------------------- model

void InkTextService::setModelState(InkModelState state) {
    if (state == m_modelState)
        return;
    m_modelState = state;
    emit modelStateChanged(state);
}

void InkTextService::startForcedDownload() {
    // The pointer is passed as a parameter because parameters are kept in the coroutine's frame,
    // while captures would die with the temporary lambda at the first suspension.
    runDetachedTask([](QPointer<InkTextService> self) -> QCoro::Task<void> {
        if (self)
            co_await self->ensureModel(true);
    }(QPointer<InkTextService>(this)),
                    QStringLiteral("[InkText] model download"));
}

QCoro::Task<bool> InkTextService::retryModelDownload() {
    co_return co_await ensureModel(true);
}

QCoro::Task<bool> InkTextService::ensureModel(bool force) {
    // Also true while the capability is unknown: there is then no known model to wait for.
    if (!m_capability || !m_capability->needsModel || m_modelState == InkModelState::ready)
        co_return true;
    // After a failure ordinary jobs do not try again by themselves; only a forced call, such as
    // retryModelDownload, does.
    if (m_modelState == InkModelState::failed && !force)
        co_return false;
    // A download already under way is waited for, so that two never run side by side.
    if (m_downloading) {
        co_await qCoro(this, &InkTextService::modelDownloadFinished);
        co_return m_modelState == InkModelState::ready;
    }
    co_return co_await download();
}

QCoro::Task<bool> InkTextService::download() {
    const auto alive = m_alive;
    m_downloading = true;
    setModelState(InkModelState::downloading);
    // Empty while undecided. It is shared because the download can end after this coroutine has
    // returned and must still find valid memory.
    auto outcome = std::make_shared<std::optional<bool>>();
    QPointer<InkTextService> self(this);
    // The download and its time-out race; the first to end decides.
    [](InkTextBridge *bridge, std::shared_ptr<std::optional<bool>> result, QPointer<InkTextService> owner,
       std::shared_ptr<bool> living) -> QCoro::Task<void> {
        bool ok = false;
        try {
            ok = co_await bridge->downloadModel();
        } catch (const std::exception &e) {
            logLine(QStringLiteral("[InkText] model download failed: ") + errorMessage(e));
        }
        // A download that ends after the time-out finds false here, and its late result is
        // ignored.
        if (!*living || *result)
            co_return;
        *result = ok;
        if (owner)
            emit owner->modelDownloadFinished();
    }(m_bridge.get(), outcome, self, alive);
    // The download may have ended without suspending. Its signal has then already been sent, and
    // waiting for it now would not end.
    if (!*outcome) {
        QTimer timeout;
        timeout.setSingleShot(true);
        connect(&timeout, &QTimer::timeout, this, [this, outcome] {
            if (*outcome)
                return;
            // Only the waiting stops; the host's download is not cancelled.
            logLine(QStringLiteral("[InkText] model download timed out"));
            *outcome = false;
            emit modelDownloadFinished();
        });
        timeout.start(int(m_downloadTimeout.count()));
        co_await qCoro(this, &InkTextService::modelDownloadFinished);
    }
    if (!*alive)
        co_return false;
    const bool ok = outcome->value_or(false);
    m_downloading = false;
    setModelState(ok ? InkModelState::ready : InkModelState::failed);
    // Runs after success and failure alike: blobs stored with rec=false in the meantime are stale
    // while a recogniser is available, and the new scan queues them again.
    if (m_vaultPath) {
        m_backfillStarted = false;
        startBackfill();
    }
    co_return ok;
}

// ---------------------------------------------------------------------------------- lookups

QStringList InkTextService::referencedInkBlobNames(const Json &document) {
    // Page ink comes first and the canvases follow in block order, which is also the order in
    // which lines returns their text.
    QStringList out;
    if (const auto meta = document.find("meta"); meta != document.end())
        if (auto page = nonEmptyString(*meta, "page_ink_blob_id"))
            out << *page;
    if (const auto doc = document.find("doc"); doc != document.end())
        appendCanvasBlobs(*doc, out);
    return out;
}

QStringList InkTextService::referencedInkBlobNames(const std::optional<QString> &pageInkBlob, const Json *doc) {
    QStringList out;
    if (pageInkBlob && !pageInkBlob->isEmpty())
        out << *pageInkBlob;
    if (doc)
        appendCanvasBlobs(*doc, out);
    return out;
}

QStringList InkTextService::referencedInkBlobNames(const std::optional<QString> &pageInkBlob, const DraftBlocks &blocks) {
    return referencedInkBlobNames(pageInkBlob, nullptr) + canvasBlobNames(blocks);
}

QStringList InkTextService::canvasBlobNames(const DraftBlocks &blocks, const DraftBlocks *earlier, const QStringList &earlierBlobs) {
    static const std::string canvas = "ink_canvas";
    // If no changed place holds a canvas in either draft, the earlier list still stands. Both must
    // be looked at: a canvas turned into a paragraph shows only in the earlier one. The list
    // passed in has to be the one made from that same draft.
    if (earlier)
        if (const std::optional<std::vector<size_t>> places = blocks.changedSince(*earlier);
            places && std::none_of(places->begin(), places->end(),
                                   [&](size_t i) { return blocks.typeAt(i) == canvas || earlier->typeAt(i) == canvas; }))
            return earlierBlobs;
    QStringList out;
    for (size_t i = 0; i < blocks.size(); ++i)
        if (blocks.typeAt(i) == canvas)
            if (auto blob = canvasBlobOf(blocks.recordAt(i)))
                out << *blob;
    return out;
}

QCoro::Task<QStringList> InkTextService::lines(QString noteId, std::shared_ptr<const Json> document, bool boxes,
                                               bool handwriting) {
    // With recognition off, cached handwriting is hidden but not deleted, while box texts stay
    // available.
    const bool countHandwriting = handwriting && recognitionPossible();
    if ((!boxes && !countHandwriting) || !m_cache || !m_cache->hasNote(noteId) || !document)
        co_return QStringList{};
    const std::shared_ptr<InkTextCache> cache = m_cache;
    try {
        auto asking = m_ops.hasNotePassword(noteId);
        const bool protectedNote = co_await std::move(asking);
        if (protectedNote) {
            // The note received a password after its text was cached, so the text is removed on
            // this first lookup.
            if (m_cache == cache && cache->hasNote(noteId)) {
                cache->removeNote(noteId);
                scheduleSave();
            }
            co_return QStringList{};
        }
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[InkText] the note password test failed for %1: %2").arg(noteId, errorMessage(e)));
        // An unanswered password test is treated like a protected note: no text is given out.
        co_return QStringList{};
    }
    QStringList out;
    // Fetched after the wait, since the note may have been removed during it. Nothing below
    // suspends, so the pointer stays valid.
    const OrderedMap<InkTextEntry> *entries = cache->entriesOf(noteId);
    if (!entries)
        co_return out;
    // Goes by the blobs the document names, so entries of canvases since deleted from the note
    // contribute nothing.
    for (const QString &blob : referencedInkBlobNames(*document)) {
        const InkTextEntry *e = entries->find(blob);
        if (!e)
            continue;
        if (boxes)
            out << nonBlankLines(e->boxes);
        if (countHandwriting)
            out << nonBlankLines(e->text);
    }
    co_return out;
}

QCoro::Task<std::optional<QString>> InkTextService::textForIndex(QString noteId, std::shared_ptr<const Json> document) {
    const QStringList all = co_await linesForAi(std::move(noteId), std::move(document));
    // None, not an empty string, when the note has no ink text.
    if (all.isEmpty())
        co_return std::nullopt;
    co_return all.join(QLatin1Char('\n'));
}

QCoro::Task<QStringList> InkTextService::linesForAi(QString noteId, std::shared_ptr<const Json> document) {
    co_return co_await lines(std::move(noteId), std::move(document), true, true);
}

QCoro::Task<QStringList> InkTextService::handwritingLines(QString noteId, std::shared_ptr<const Json> document) {
    co_return co_await lines(std::move(noteId), std::move(document), false, true);
}

QCoro::Task<QStringList> InkTextService::canvasTextLines(QString noteId, std::shared_ptr<const Json> document) {
    co_return co_await lines(std::move(noteId), std::move(document), true, false);
}

QCoro::Task<std::optional<QString>> InkTextService::blockForQuery(QString noteId, std::shared_ptr<const Json> document,
                                                                  QString query) {
    // Lowered once here; resolveBlockForQuery lowers the stored texts and expects the query in
    // this form. A blank query would match everything and is refused.
    const QString lower = query.trimmed().toLower();
    if (lower.isEmpty() || !m_cache || !m_cache->hasNote(noteId) || !document)
        co_return std::nullopt;
    const std::shared_ptr<InkTextCache> cache = m_cache;
    try {
        auto asking = m_ops.hasNotePassword(noteId);
        if (co_await std::move(asking))
            co_return std::nullopt;
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[InkText] the note password test failed for %1: %2").arg(noteId, errorMessage(e)));
        co_return std::nullopt;
    }
    const OrderedMap<InkTextEntry> *entries = cache->entriesOf(noteId);
    if (!entries)
        co_return std::nullopt;
    co_return resolveBlockForQuery(*document, *entries, lower, recognitionPossible());
}

std::optional<QString> InkTextService::resolveBlockForQuery(const Json &document, const OrderedMap<InkTextEntry> &entries,
                                                            const QString &lowerQuery, bool handwriting) {
    const auto meta = document.find("meta");
    // Page ink is searched before the canvases. It belongs to no block of its own, so a match
    // there is led back to one through the strokes' anchors.
    if (handwriting && meta != document.end() && meta->is_object()) {
        const auto pageId = meta->find("page_ink_blob_id");
        const InkTextEntry *page = (pageId != meta->end() && pageId->is_string())
                                       ? entries.find(fromStd(pageId->get_ref<const std::string &>()))
                                       : nullptr;
        if (page && !page->text.isEmpty()) {
            QHash<qint64, QString> anchorOf;
            if (const auto anchors = meta->find("page_ink_anchors"); anchors != meta->end() && anchors->is_array())
                for (const Json &a : *anchors) {
                    if (!a.is_object())
                        continue;
                    const auto id = a.find("id");
                    const auto block = a.find("block");
                    if (id != a.end() && id->is_number() && block != a.end() && block->is_string())
                        anchorOf.insert(id->get<qint64>(), fromStd(block->get_ref<const std::string &>()));
                }
            const QStringList lineTexts = page->text.split(QLatin1Char('\n'));
            // The id lists may be fewer than the lines, as they are optional in storage. With
            // three lines and two lists only the first two lines are searched, since the third has
            // no strokes to follow.
            const qsizetype n = std::min(lineTexts.size(), page->ls.size());
            for (qsizetype i = 0; i < n; ++i) {
                if (!lineTexts[i].toLower().contains(lowerQuery))
                    continue;
                // A matching line whose strokes lead to no block does not end the search; later
                // lines and then the canvases are still tried.
                if (std::optional<QString> block = anchorBlockForLine(page->ls[i], anchorOf))
                    return block;
            }
        }
    }
    for (const auto &[key, block] : blocksOf(document)) {
        const std::optional<QString> blob = canvasBlobOf(*block);
        if (!blob)
            continue;
        const InkTextEntry *e = entries.find(*blob);
        if (!e)
            continue;
        // Box texts count even with handwriting off, because they were typed and not recognised.
        const bool match = e->boxes.toLower().contains(lowerQuery) || (handwriting && e->text.toLower().contains(lowerQuery));
        if (!match)
            continue;
        if (auto id = nonEmptyString(*block, "id"))
            return id;
        // The map key stands in only when the block has no "id" at all. A block with an empty or
        // non-string id, or a list item without one, is passed over and the search goes on.
        if (!block->contains("id") && !key.isEmpty())
            return key;
    }
    return std::nullopt;
}

QList<qint64> InkTextService::strokesUnderLine(const QRectF &box, const QList<StrokeEntityPtr> &strokes) {
    // The margin catches strokes that reach slightly outside the reported box. A line from x 100
    // to 200 is tested as 96 to 204: a stroke starting at 203 counts, one starting at exactly 204
    // does not. A stroke that overlaps two lines is listed under both.
    const QRectF grown = box.adjusted(-4, -4, 4, 4);
    QList<qint64> ids;
    for (const StrokeEntityPtr &stroke : strokes) {
        const std::optional<QRectF> b = stroke ? inkStrokeBox(*stroke) : std::nullopt;
        if (!b)
            continue;
        if (b->right() > grown.left() && b->left() < grown.right() && b->bottom() > grown.top() && b->top() < grown.bottom())
            ids << stroke->id();
    }
    return ids;
}

QCoro::Task<bool> InkTextService::noteHasOwnPassword(QString noteId) {
    try {
        auto asking = m_ops.hasNotePassword(noteId);
        const bool protectedNote = co_await std::move(asking);
        co_return protectedNote;
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[InkText] the note password test failed for %1, its ink stays unread: %2")
                    .arg(noteId, errorMessage(e)));
    }
    // Reached only after a failed test: the note is then reported as protected, so its ink stays
    // unread.
    co_return true;
}

bool InkTextService::isWritingStroke(const StrokeEntity &stroke) {
    return stroke.tool() == InkTool::pen || stroke.tool() == InkTool::pencil || stroke.tool() == InkTool::marker;
}

// Makes the same selection as prepare, for strokes already in memory: writing tools first, then
// without annotation marks. Null pointers are skipped.
QList<StrokeEntityPtr> InkTextService::textStrokesOf(const QList<StrokeEntityPtr> &strokes) {
    QList<StrokeEntityPtr> writing;
    for (const StrokeEntityPtr &s : strokes)
        if (s && isWritingStroke(*s))
            writing << s;
    return dropInkAnnotationMarks(writing);
}

// Recognises at once, past the queue and the cache, and stores nothing. Annotation marks are not
// filtered here; textStrokesOf does that for a caller who wants it.
QCoro::Task<QList<InkTextLine>> InkTextService::recognizeStrokes(QList<StrokeEntityPtr> strokes) {
    if (!recognitionPossible())
        co_return QList<InkTextLine>{};
    QList<InkEntityPtr> writing;
    for (const StrokeEntityPtr &s : strokes)
        if (s && isWritingStroke(*s))
            writing << s;
    if (writing.isEmpty())
        co_return QList<InkTextLine>{};
    if (m_capability->needsModel && m_modelState != InkModelState::ready) {
        // Read before the download starts, because starting it moves the state from failed to
        // downloading.
        const bool failed = m_modelState == InkModelState::failed;
        if (m_modelState != InkModelState::downloading)
            startForcedDownload();
        // Does not wait for the model: the caller learns at once that it is missing and can ask
        // again later.
        throw InkModelNotReadyException(failed);
    }
    try {
        auto recognising = m_bridge->recognize(encodeEntityBlob(writing));
        const InkTextResult result = co_await std::move(recognising);
        QList<InkTextLine> out;
        for (const InkTextLine &line : result.lines)
            if (!line.text.trimmed().isEmpty())
                out << line;
        co_return out;
    } catch (const InkChannelError &e) {
        // Other channel errors go to the caller unchanged; only a model lost since the last check
        // is handled below.
        if (e.code() != QLatin1String("model_unavailable") || !m_capability->needsModel)
            throw;
    }
    // Must come before the download, as ensureModel returns at once while the state still says
    // ready.
    setModelState(InkModelState::absent);
    startForcedDownload();
    throw InkModelNotReadyException(false);
}

} // namespace zd
