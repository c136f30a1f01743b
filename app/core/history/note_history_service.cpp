/*
 * Keeps past states of a note as sealed files in a folder per note, beside a sealed meta that
 * lists them and an "ink" folder of blobs named by content key. A save prepares the meta and
 * hashes the content, then takes the note's lock, writes ink, snapshot and meta in that order, and
 * prunes. Changes to the meta run under that lock and stop when the old meta is unreadable, while
 * getHistory shows an empty history instead. Pruning and deleting finish by removing ink blobs
 * that no snapshot refers to. Sealing and opening are left to the vault.
 */
#include "core/history/note_history_service.h"

#include "core/history/canonical_serialization.h"
#include "core/history/history_vault.h"
#include "core/ink/ink_model.h"
#include "core/settings/settings_service.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <algorithm>

namespace zd {

namespace {

const QString kMetaFile = QStringLiteral("meta.json.enc");
const QString kSnapshotSuffix = QStringLiteral(".hist.enc");
const QString kBlobSuffix = QStringLiteral(".blob.enc");
// A kept copy ends in a number, so the searches for snapshot files and for ".tmp" leftovers pass
// it by.
const QString kUnreadablePrefix = QStringLiteral("meta.json.enc.unreadable-");
constexpr qint64 kHourMs = 3600LL * 1000;
constexpr qint64 kDayMs = 24 * kHourMs;
constexpr int kDefaultRetentionDays = 90;
constexpr int kDefaultMaxEntries = 100;

void logWarning(const QString &line) { qWarning().noquote() << line; }

QByteArray readFileBytes(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("Cannot read %1: %2").arg(QFileInfo(path).fileName(), f.errorString()));
    return f.readAll();
}

// Removing a file that is not there fails too, so callers check or list the file first.
void removeFileOrThrow(const QString &path) {
    QFile f(path);
    if (!f.remove())
        throw IoError(QStringLiteral("Cannot delete %1: %2").arg(QFileInfo(path).fileName(), f.errorString()));
}

// Plain files of the folder (no links) whose names end with the suffix, sorted by name.
QStringList filesEndingWith(const QString &dir, const QString &suffix) {
    QStringList out;
    // Hidden entries are asked for so that names starting with a dot are found as well. A folder
    // that does not exist gives an empty list.
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &e : entries) {
        if (!e.isSymLink() && e.fileName().endsWith(suffix))
            out.append(e.fileName());
    }
    return out;
}

// Adds the sizes recorded in the entries, not those on disk. Pruning and reconciling recount the
// total with it instead of adjusting the old one.
qint64 sizeOf(const QList<SnapshotMeta> &snapshots) {
    qint64 total = 0;
    for (const SnapshotMeta &s : snapshots)
        total += s.size;
    return total;
}

QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// Entries with equal keys compete for one place in pruneIfNeeded. Midday on 2024-03-05 gives
// "2024-03-05" while under 7 days old, "2024-W09" under 30 days, and "2024-03" after that.
QString bucketKey(const QDateTime &localTime, qint64 ageDays) {
    const QDate d = localTime.date();
    if (ageDays < 7)
        return QStringLiteral("%1-%2-%3").arg(d.year()).arg(twoDigits(d.month()), twoDigits(d.day()));
    if (ageDays < 30) {
        const QDateTime yearStart(QDate(d.year(), 1, 1), QTime(0, 0));
        // Weeks are counted from 1 January and start at 00, unlike ISO weeks: 5 March 2024 is 64
        // whole days into the year, and 64 / 7 gives 9.
        const qint64 wholeDays = yearStart.msecsTo(localTime) / kDayMs;
        return QStringLiteral("%1-W%2").arg(d.year()).arg(twoDigits(static_cast<int>(wholeDays / 7)));
    }
    return QStringLiteral("%1-%2").arg(d.year()).arg(twoDigits(d.month()));
}

// The compact JSON text of a copy of the object whose member `key` is `value` (in place of
// the object's own, or added last), written straight from the object without the copy.
QByteArray dumpWithMember(const Json &object, const char *key, const Json &value) {
    // With key "meta" and value 3, both {"a":1,"meta":2} and {"a":1} come out as {"a":1,"meta":3}.
    QByteArray out;
    out.append('{');
    bool first = true;
    bool placed = false;
    const auto member = [&](const std::string &name, const Json &v) {
        if (!first)
            out.append(',');
        first = false;
        appendJsonString(out, name);
        out.append(':');
        appendJson(out, v);
    };
    // The object must already be known to be one, as get_ref raises an error for another type.
    // Saving checks that before it hashes.
    for (const auto &[name, v] : object.get_ref<const Json::object_t &>()) {
        if (name == key) {
            member(name, value);
            placed = true;
        } else {
            member(name, v);
        }
    }
    if (!placed)
        member(key, value);
    out.append('}');
    return out;
}

} // namespace

QString snapshotSaveOutcomeName(SnapshotSaveOutcome outcome) {
    switch (outcome) {
    case SnapshotSaveOutcome::saved: return QStringLiteral("saved");
    case SnapshotSaveOutcome::duplicate: return QStringLiteral("duplicate");
    case SnapshotSaveOutcome::throttled: return QStringLiteral("throttled");
    case SnapshotSaveOutcome::disabled: return QStringLiteral("disabled");
    case SnapshotSaveOutcome::failed: return QStringLiteral("failed");
    }
    // Reached only by a value outside the enumeration. The switch has no default label, so a
    // compiler can point out an outcome added without a name.
    return QString();
}

// A null clock selects the system clock, and an empty settings source makes readSettings ask the
// shared settings service.
NoteHistoryService::NoteHistoryService(std::shared_ptr<HistoryVault> vault, Clock *clock, SettingsSource settings)
    : m_vault(std::move(vault)), m_clock(clock ? *clock : Clock::system()), m_settings(std::move(settings)) {}

NoteHistoryService::~NoteHistoryService() = default;

QString NoteHistoryService::vaultFolder() const { return m_vault->rootPath(); }

// Local time, because file names and pruning buckets follow the local calendar.
QDateTime NoteHistoryService::now() const { return QDateTime::fromMSecsSinceEpoch(m_clock.nowMs()).toLocalTime(); }

QCoro::Task<AppSettings> NoteHistoryService::readSettings() {
    if (m_settings)
        co_return co_await m_settings();
    co_return co_await SettingsService::instance().loadApp();
}

// Values below 1 are replaced, so 0 means 90 days, not "keep nothing" or "keep for good"; 1 is
// taken as it is.
int NoteHistoryService::effectiveRetentionDays(const AppSettings &settings) {
    return settings.historyRetentionDays < 1 ? kDefaultRetentionDays : settings.historyRetentionDays;
}

// As with the days, 0 or a negative limit becomes 100.
int NoteHistoryService::effectiveMaxEntries(const AppSettings &settings) {
    return settings.historyMaxEntriesPerNote < 1 ? kDefaultMaxEntries : settings.historyMaxEntriesPerNote;
}

void NoteHistoryService::requireThisVault(const QString &vaultFolder) const {
    // Compares cleaned path texts, so a trailing slash or a "." part makes no difference. Links
    // are not resolved: another path leading to the same folder is refused.
    if (QDir::cleanPath(vaultFolder) != QDir::cleanPath(m_vault->rootPath()))
        throw StateError(QStringLiteral("History of another vault: ") + vaultFolder);
}

// The gate for calls that name a vault and a note. The id becomes a folder name, so its shape is
// checked before any path is built, and the path starts from the vault's own root, not from the
// caller's spelling of it.
QString NoteHistoryService::historyDirChecked(const QString &vaultFolder, const QString &noteId) const {
    requireThisVault(vaultFolder);
    if (!isHistoryNoteId(noteId))
        throw StateError(QStringLiteral("Not a note id: ") + noteId.left(80));
    return getHistoryDir(m_vault->rootPath(), noteId);
}

// ---- files ----

QString NoteHistoryService::getHistoryDir(const QString &vaultFolder, const QString &noteId) {
    // Joins the names without checking them; the id has to be validated beforehand.
    return QDir(QDir(vaultFolder).filePath(QStringLiteral("history"))).filePath(noteId);
}

QString NoteHistoryService::inkDir(const QString &historyDir) { return QDir(historyDir).filePath(QStringLiteral("ink")); }

// The counter appears only when it is not 0: "20240305_140709.hist.enc", then
// "20240305_140709_1.hist.enc". A change here must stay within isSnapshotFileName, or the meta
// listing the new name could not be read again.
QString NoteHistoryService::formatFilename(const QDateTime &time, int counter) {
    QString name = time.toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    if (counter != 0)
        name += QLatin1Char('_') + QString::number(counter);
    return name + kSnapshotSuffix;
}

// The parameters are taken by value, as a coroutine can be suspended beyond the life of the
// caller's arguments.
QCoro::Task<void> NoteHistoryService::writeSealed(QString noteId, QString path, QByteArray utf8) {
    co_await m_vault->writeSealedForNote(std::move(noteId), std::move(path), std::move(utf8));
}

// A missing file is an empty history, the normal state before the first save. A file that cannot
// be opened, decrypted or parsed raises an error instead; the two loaders below differ in how they
// treat it.
QCoro::Task<HistoryMeta> NoteHistoryService::readMetaFile(QString noteId, QString historyDir) {
    const QString path = QDir(historyDir).filePath(kMetaFile);
    if (!QFileInfo::exists(path))
        co_return HistoryMeta::empty(noteId);
    const QString box = QString::fromUtf8(readFileBytes(path));
    const QString text = co_await m_vault->decryptForNote(noteId, box);
    const auto json = parseJson(text);
    if (!json || !json->is_object())
        throw FormatError(QStringLiteral("history meta is not a JSON object"));
    co_return HistoryMeta::fromJson(*json);
}

// For display only. It hides a read error behind an empty history, and saving such a meta would
// replace the list of the snapshots still on disk.
QCoro::Task<HistoryMeta> NoteHistoryService::loadMeta(QString noteId, QString historyDir) {
    try {
        co_return co_await readMetaFile(noteId, historyDir);
    } catch (const std::exception &e) {
        logWarning(QStringLiteral("[NoteHistoryService] Failed to load meta for ") + noteId + QStringLiteral(": ") +
                   errorMessage(e));
    }
    co_return HistoryMeta::empty(noteId);
}

// The loader to use before saveMeta: it returns the true meta or raises StateError. The caller
// holds the note's lock.
QCoro::Task<HistoryMeta> NoteHistoryService::loadMetaForChange(QString noteId, QString historyDir) {
    QString error;
    try {
        co_return co_await readMetaFile(noteId, historyDir);
    } catch (const std::exception &e) {
        error = errorMessage(e);
    }
    // Keep the unreadable file's bytes aside once (a later fix of its key or text can
    // still read them), and refuse the change: a new meta would list only the new
    // snapshot and orphan every older one.
    const QString path = QDir(historyDir).filePath(kMetaFile);
    QString keptAs;
    // Keeping the copy is a side step. If it fails, that is logged and the change is refused all
    // the same.
    try {
        const QByteArray bytes = readFileBytes(path);
        // Copies are compared by content, so repeated attempts on the same unreadable meta do not
        // pile up files.
        for (const QString &name : filesEndingWith(historyDir, QString())) {
            if (name.startsWith(kUnreadablePrefix) && readFileBytes(QDir(historyDir).filePath(name)) == bytes) {
                keptAs = name;
                break;
            }
        }
        if (keptAs.isEmpty()) {
            keptAs = kUnreadablePrefix + QString::number(m_clock.nowMs());
            writeFileAtomic(QDir(historyDir).filePath(keptAs), bytes);
        }
    } catch (const std::exception &e) {
        logWarning(QStringLiteral("[NoteHistoryService] Could not keep the unreadable meta of ") + noteId +
                   QStringLiteral(" aside: ") + errorMessage(e));
    }
    logWarning(QStringLiteral("[NoteHistoryService] Failed to load meta for ") + noteId + QStringLiteral(": ") + error +
               (keptAs.isEmpty() ? QString() : QStringLiteral(" (kept as ") + keptAs + QLatin1Char(')')));
    throw StateError(QStringLiteral("History meta of %1 is unreadable and is left as it is: %2").arg(noteId, error));
}

// Replaces the whole meta, so `meta` must come from loadMetaForChange under the same hold of the
// lock; otherwise a change saved in between would be lost.
QCoro::Task<void> NoteHistoryService::saveMeta(QString noteId, QString historyDir, HistoryMeta meta) {
    co_await writeSealed(noteId, QDir(historyDir).filePath(kMetaFile), dumpJson(meta.toJson()));
}

QCoro::Task<void> NoteHistoryService::writeSnapshotAtomic(QByteArray jsonText, QString noteId, QString snapshotPath) {
    co_await writeSealed(noteId, snapshotPath, std::move(jsonText));
}

QCoro::Task<void> NoteHistoryService::writeInkBlobIfAbsent(QString historyDir, QString noteId, QString inkKey,
                                                           QByteArray blob) {
    // The key becomes a file name, hence the check of its shape.
    if (!isInkContentKey(inkKey))
        throw StateError(QStringLiteral("Not an ink content key: ") + inkKey.left(80));
    const QString target = QDir(inkDir(historyDir)).filePath(inkKey + kBlobSuffix);
    // An existing file has the same canonical ink and is kept. Its stroke ids may differ from
    // those of the blob at hand, which is why anchors are stored by stroke position and not by id.
    if (QFileInfo::exists(target))
        co_return;
    if (!makeOwnerOnlyPath(inkDir(historyDir)))
        throw IoError(QStringLiteral("Cannot create the ink folder of ") + noteId);
    // The vault seals UTF-8 text, so the binary blob goes in as base64; loadSnapshotInk decodes
    // it.
    co_await writeSealed(noteId, target, blob.toBase64());
}

// Raises an error for a damaged snapshot rather than returning something empty, and gcInkBlobs
// depends on that to notice keys it cannot know.
QCoro::Task<Json> NoteHistoryService::readSnapshotFile(QString noteId, QString path) {
    const QString box = QString::fromUtf8(readFileBytes(path));
    const QString text = co_await m_vault->decryptForNote(noteId, box);
    auto json = parseJson(text);
    if (!json || !json->is_object())
        throw FormatError(QStringLiteral("Snapshot is not a JSON object: ") + QFileInfo(path).fileName());
    co_return std::move(*json);
}

// ---- saving ----

AsyncMutex &NoteHistoryService::getLock(const QString &noteId) {
    // The mutex is made at the first use of an id and held by pointer, so the returned reference
    // stays good when the map rearranges its slots.
    auto &slot = m_locks[noteId];
    if (!slot)
        slot = std::make_unique<AsyncMutex>();
    return *slot;
}

// Only saves noted by this service object count; a note without one is not held back. Whole
// seconds are compared: with an interval of 60, a save after 59,999 ms gives 59 and is throttled,
// one after 60,000 ms passes.
bool NoteHistoryService::shouldThrottle(const QString &noteId, const AppSettings &settings) const {
    const auto it = m_lastSaves.constFind(noteId);
    if (it == m_lastSaves.cend())
        return false;
    const qint64 elapsedSeconds = (m_clock.nowMs() - it->toMSecsSinceEpoch()) / 1000;
    return elapsedSeconds < settings.historyMinIntervalSeconds;
}

// True only for a snapshot newly written. A duplicate gives false although the content is already
// in the history.
QCoro::Task<bool> NoteHistoryService::saveHistorySnapshot(SharedJson document, QString noteId, QString vaultFolder) {
    SnapshotSaveRequest request;
    request.vaultFolder = std::move(vaultFolder);
    request.noteId = std::move(noteId);
    request.document = std::move(document);
    request.trigger = QStringLiteral("conflict_resolve");
    request.unthrottled = true;
    co_return co_await saveHistorySnapshotDetailed(std::move(request)) == SnapshotSaveOutcome::saved;
}

// Prepares everything that needs no files, then takes the lock for the rest. A wrong vault, a bad
// id or a document that is no object raises an error from here, whereas errors during the locked
// part become the outcome "failed".
QCoro::Task<SnapshotSaveOutcome> NoteHistoryService::saveHistorySnapshotDetailed(SnapshotSaveRequest request) {
    const AppSettings settings = co_await readSettings();
    if (!settings.historyEnabled)
        co_return SnapshotSaveOutcome::disabled;
    (void)historyDirChecked(request.vaultFolder, request.noteId);

    // Refers into the request, so it must not be used once the request is moved to
    // saveSnapshotLocked.
    const Json &document = request.document.get();
    if (!document.is_object())
        throw FormatError(QStringLiteral("A snapshot document must be a JSON object"));
    // A working copy, as members are added below and the caller's objects must stay unchanged. The
    // meta given with the request wins over the document's own; with neither, no ink is recorded.
    std::optional<Json> historyMeta;
    if (request.noteMeta && request.noteMeta->get().is_object())
        historyMeta = request.noteMeta->get();
    else if (const auto own = document.find("meta"); own != document.end() && own->is_object())
        historyMeta = *own;

    std::optional<QString> pageInkKey;
    std::map<QString, QByteArray> canvasInkByKey;
    if (historyMeta) {
        Json &meta = *historyMeta;
        meta["history_meta_v"] = 1;
        if (request.recordInk) {
            meta["history_ink_v"] = 1;
            // The note names a page ink blob but none was handed over. The mark lets the snapshot
            // tell "ink existed and is not here" from "no ink".
            if (!request.pageInk) {
                const auto id = meta.find("page_ink_blob_id");
                if (id != meta.end() && id->is_string() && !id->get_ref<const std::string &>().empty())
                    meta["page_ink_unrecorded"] = true;
            } else {
                pageInkKey = pageInkContentKey(*request.pageInk);
                meta["page_ink_blob_sha"] = toStd(*pageInkKey);
                // None when the blob does not decode; the anchors then keep their stroke ids and
                // get no order mark.
                if (const auto order = pageInkStrokeOrder(*request.pageInk)) {
                    const auto anchors = meta.find("page_ink_anchors");
                    // Blobs are shared between saves whose strokes differ only in id, so an id
                    // could miss its stroke in the stored blob. The position holds, since the
                    // order of strokes is part of the key.
                    meta["page_ink_anchors"] =
                        anchorsByStrokeOrder(anchors != meta.end() ? *anchors : Json(nullptr), *order);
                    // Tells a reader that the anchor ids are now positions counted from 1.
                    meta["page_ink_anchor_order"] = 1;
                }
            }
            if (request.canvasInk && !request.canvasInk->isEmpty()) {
                Json shas = Json::object();
                // Two canvases with equal ink get two entries in `shas` but share one in
                // canvasInkByKey, so the blob is written once.
                for (auto it = request.canvasInk->cbegin(); it != request.canvasInk->cend(); ++it) {
                    const QString key = pageInkContentKey(it.value());
                    shas[toStd(it.key())] = toStd(key);
                    canvasInkByKey[key] = it.value();
                }
                meta["canvas_ink_v"] = 1;
                meta["canvas_ink_shas"] = std::move(shas);
            }
        }
    }

    // The hash is taken over the document as it stands, its meta reduced to the content
    // fields: the canonical text goes to the digest as it is written, nothing is copied.
    QString hash = historyMeta ? CanonicalSerializer::computeHashWithMember(document, "meta", contentMetaForHash(*historyMeta))
                               : CanonicalSerializer::computeHash(document);

    // Ink is recorded only with a meta to record it in.
    request.recordInk = historyMeta && request.recordInk;
    // The snapshot stores the full meta, while the hash above saw only its content fields.
    std::optional<JsonBox> storedMeta;
    if (historyMeta)
        storedMeta = JsonBox(*historyMeta);
    // The guard lives in this coroutine until the awaited save is over, so writing and pruning
    // both happen under the lock.
    auto guard = co_await getLock(request.noteId).lock();
    co_return co_await saveSnapshotLocked(std::move(request), std::move(storedMeta), std::move(hash),
                                          std::move(pageInkKey), std::move(canvasInkByKey), settings);
}

QCoro::Task<SnapshotSaveOutcome> NoteHistoryService::saveSnapshotLocked(SnapshotSaveRequest request,
                                                                        std::optional<JsonBox> historyMeta, QString hash,
                                                                        std::optional<QString> pageInkKey,
                                                                        std::map<QString, QByteArray> canvasInkByKey,
                                                                        AppSettings settings) {
    const bool inkRecorded = request.recordInk;
    try {
        // Uses the id without another check; saveHistorySnapshotDetailed has validated it.
        const QString historyDir = getHistoryDir(m_vault->rootPath(), request.noteId);
        if (!makeOwnerOnlyPath(historyDir))
            throw IoError(QStringLiteral("Cannot create the history folder of ") + request.noteId);
        // Comes before any ink or snapshot is written, so an unreadable meta stops the save
        // without leaving new files that nothing lists.
        HistoryMeta meta = co_await loadMetaForChange(request.noteId, historyDir);

        // Tested under the lock, so of two saves waiting for the same note the second sees the
        // time of the first. It also comes before the duplicate test, so unchanged content can be
        // reported as throttled.
        if (!request.isManualSave && !request.unthrottled && shouldThrottle(request.noteId, settings))
            co_return SnapshotSaveOutcome::throttled;

        // Only the newest snapshot is compared: going from A to B and back to A gives three
        // entries, which keeps the order of events.
        if (const auto latest = meta.latestSnapshot(); latest && latest->contentHash == hash) {
            if (request.isManualSave) {
                // A manual save of known content marks the existing entry instead of adding one.
                // An automatic entry with count 0 becomes important with 1, and the next manual
                // save makes it 2.
                meta.snapshots[0] = latest->copyWith(true, latest->manualSaveCount + 1);
                co_await saveMeta(request.noteId, historyDir, meta);
            }
            co_return SnapshotSaveOutcome::duplicate;
        }

        // Ink goes first, then the snapshot, then the meta, so an entry is listed only after the
        // files it refers to exist. A failure in between leaves files without an entry, not an
        // entry without files.
        if (pageInkKey && request.pageInk)
            co_await writeInkBlobIfAbsent(historyDir, request.noteId, *pageInkKey, *request.pageInk);
        for (const auto &[key, bytes] : canvasInkByKey)
            co_await writeInkBlobIfAbsent(historyDir, request.noteId, key, bytes);

        const QDateTime time = now();
        int counter = 0;
        QString name = formatFilename(time, counter);
        // Both places are asked. A file on disk that is not listed would be overwritten, and a
        // listed name whose file is gone would end up in two entries.
        const auto taken = [&](const QString &candidate) {
            if (QFileInfo::exists(QDir(historyDir).filePath(candidate)))
                return true;
            return std::any_of(meta.snapshots.cbegin(), meta.snapshots.cend(),
                               [&](const SnapshotMeta &s) { return s.filename == candidate; });
        };
        // A second snapshot within the same second gets "_1", a third "_2".
        while (taken(name))
            name = formatFilename(time, ++counter);
        const QString path = QDir(historyDir).filePath(name);
        {
            // The one serialised text is the only copy of the snapshot; it is handed over and
            // gone once the file is written, before the meta and pruning steps.
            QByteArray text = historyMeta ? dumpWithMember(request.document.get(), "meta", historyMeta->get())
                                          : dumpJson(request.document.get());
            co_await writeSnapshotAtomic(std::move(text), request.noteId, path);
        }
        // The size of the sealed file, not of the JSON text; totalSize adds up these values.
        const qint64 size = QFileInfo(path).size();

        SnapshotMeta entry;
        entry.filename = name;
        entry.timestamp = time;
        entry.contentHash = hash;
        entry.size = size;
        entry.trigger = request.trigger;
        // Manual snapshots start as important, which exempts them from pruning until the mark is
        // taken off.
        entry.important = request.isManualSave;
        entry.manualSaveCount = request.isManualSave ? 1 : 0;
        entry.inkSha = pageInkKey;
        // The list is set even when it is empty. Together with inkSha it lets gcInkBlobs skip
        // opening the snapshot file.
        if (inkRecorded) {
            QStringList keys;
            for (const auto &[key, bytes] : canvasInkByKey)
                keys.append(key);
            entry.canvasInkShas = keys;
        }
        // Goes in front because latestSnapshot and the duplicate test take the first entry as the
        // newest.
        meta.snapshots.prepend(entry);
        meta.totalSize += size;
        co_await saveMeta(request.noteId, historyDir, meta);
        // Noted only after the meta is saved, so a save that failed earlier does not throttle the
        // next attempt.
        m_lastSaves.insert(request.noteId, time);

        co_await pruneIfNeeded(m_vault->rootPath(), request.noteId, historyDir, meta, settings);
        co_return SnapshotSaveOutcome::saved;
    } catch (const std::exception &e) {
        logWarning(QStringLiteral("[NoteHistoryService] Failed to save snapshot: ") + errorMessage(e));
    }
    co_return SnapshotSaveOutcome::failed;
}

// ---- pruning ----

QCoro::Task<void> NoteHistoryService::pruneIfNeeded(QString vaultFolder, QString noteId, QString historyDir,
                                                    HistoryMeta meta, AppSettings settings) {
    // Sorts the entries into keep and drop: everything of the last day, then one per day, week and
    // month as they grow older, nothing beyond the retention time, and at last the limit on their
    // number. Important entries are exempt throughout. The note's lock must be held, as files and
    // meta are changed.
    const QDateTime nowTime = now();
    const qint64 nowMs = nowTime.toMSecsSinceEpoch();
    const qint64 cutoffMs = nowMs - qint64(effectiveRetentionDays(settings)) * kDayMs;
    const int maxEntries = effectiveMaxEntries(settings);

    // Newest first, whatever the order in the list, so that the newest entry takes each bucket.
    // The sort is stable, so equal times keep their list order.
    QList<SnapshotMeta> ordered = meta.snapshots;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const SnapshotMeta &a, const SnapshotMeta &b) { return a.timestamp > b.timestamp; });
    QList<SnapshotMeta> keep, drop;
    QSet<QString> usedKeys;
    for (const SnapshotMeta &s : ordered) {
        // Leaves before a bucket key is made, so an important entry does not use up the place of
        // an ordinary one.
        if (s.important) {
            keep.append(s);
            continue;
        }
        const qint64 ts = s.timestamp.toMSecsSinceEpoch();
        // An entry exactly at the cutoff stays; with 90 days the cutoff lies 7,776,000,000 ms
        // back.
        if (ts < cutoffMs) {
            drop.append(s);
            continue;
        }
        const qint64 ageMs = nowMs - ts;
        // A time in the future, after the clock was set back, has a negative age and is kept here
        // too.
        if (ageMs < kDayMs) {
            keep.append(s);
            continue;
        }
        // Day, week and month keys never look alike, so one set serves all three buckets.
        const QString key = bucketKey(s.timestamp.toLocalTime(), ageMs / kDayMs);
        // Of two entries from 10:00 and 18:00 on a day three days ago, the later one comes first
        // and claims the key, and the earlier one is dropped.
        if (usedKeys.contains(key)) {
            drop.append(s);
        } else {
            usedKeys.insert(key);
            keep.append(s);
        }
    }
    // Important entries count towards the limit but are not removed, so the list can stay above
    // it. With limit 3 and A, B, C, D, E from oldest to newest, A and D important, B and C go and
    // A, D, E remain.
    if (keep.size() > maxEntries) {
        std::reverse(keep.begin(), keep.end()); // oldest first
        for (qsizetype i = 0; i < keep.size() && keep.size() > maxEntries;) {
            if (keep[i].important) {
                ++i;
                continue;
            }
            // The index stays, since takeAt moves the next entry into this place.
            drop.append(keep.takeAt(i));
        }
        std::reverse(keep.begin(), keep.end());
    }
    // Nothing is written in this case, so lastCleanup tells when entries were last dropped, not
    // when pruning last looked.
    if (drop.isEmpty())
        co_return;
    // Files go before the meta is written. If this breaks off, the meta still lists the missing
    // files and reconcileNote can take them out; files already gone are passed over.
    for (const SnapshotMeta &s : drop) {
        const QString path = QDir(historyDir).filePath(s.filename);
        if (QFileInfo::exists(path))
            removeFileOrThrow(path);
    }
    HistoryMeta next = meta.copyWith(keep, sizeOf(keep), nowTime);
    co_await saveMeta(noteId, historyDir, next);
    // Needs the shortened meta, as the old one would still refer to the ink of the dropped
    // snapshots.
    co_await gcInkBlobs(vaultFolder, noteId, historyDir, next);
}

// Collects the ink keys still in use, from the meta and from snapshot files, then deletes the
// blobs outside that set. The note's lock must be held: a blob just written by a save has no entry
// yet and would be taken for unused.
QCoro::Task<void> NoteHistoryService::gcInkBlobs(QString vaultFolder, QString noteId, QString historyDir,
                                                 HistoryMeta meta) {
    Q_UNUSED(vaultFolder);
    const QString ink = inkDir(historyDir);
    if (!QFileInfo(ink).isDir())
        co_return;
    QSet<QString> referenced;
    QSet<QString> described;
    for (const SnapshotMeta &s : meta.snapshots) {
        if (s.inkSha)
            referenced.insert(*s.inkSha);
        if (s.canvasInkShas)
            for (const QString &k : *s.canvasInkShas)
                referenced.insert(k);
        // Only an entry with both members tells all its ink. One without page ink or without a
        // canvas record has its snapshot file opened below.
        if (s.inkSha && s.canvasInkShas)
            described.insert(s.filename);
    }
    // Goes by the files on disk, not by the list, so a snapshot that the meta does not mention
    // keeps its ink as well.
    for (const QString &name : filesEndingWith(historyDir, kSnapshotSuffix)) {
        if (described.contains(name))
            continue;
        try {
            const Json doc = co_await readSnapshotFile(noteId, QDir(historyDir).filePath(name));
            const auto m = doc.find("meta");
            if (m == doc.end() || !m->is_object())
                continue;
            if (const auto sha = m->find("page_ink_blob_sha"); sha != m->end() && sha->is_string())
                referenced.insert(QString::fromStdString(sha->get<std::string>()));
            if (const auto shas = m->find("canvas_ink_shas"); shas != m->end() && shas->is_object())
                for (const auto &[blobId, key] : shas->items())
                    if (key.is_string())
                        referenced.insert(QString::fromStdString(key.get<std::string>()));
        } catch (const std::exception &e) {
            logWarning(QStringLiteral("[NoteHistoryService] Ink blobs of %1 kept: snapshot %2 unreadable: %3")
                           .arg(noteId, name, errorMessage(e)));
            // The keys of an unreadable snapshot are unknown, so nothing is deleted at all;
            // removing a blob it needs could not be undone.
            co_return;
        }
    }
    for (const QString &name : filesEndingWith(ink, kBlobSuffix)) {
        // "<key>.blob.enc" without its suffix is the key.
        const QString key = name.chopped(kBlobSuffix.size());
        if (referenced.contains(key))
            continue;
        QFile f(QDir(ink).filePath(name));
        // A blob that stays behind only takes up space, so a failure is logged and the next
        // collection tries again.
        if (!f.remove())
            logWarning(QStringLiteral("[NoteHistoryService] Cannot delete ink blob %1 of %2: %3")
                           .arg(name, noteId, f.errorString()));
    }
}

// ---- reconcile and purge ----

QCoro::Task<void> NoteHistoryService::reconcileAll(QString vaultFolder) {
    try {
        // A wrong vault raises StateError, which is caught below: callers get a log line, not an
        // exception.
        requireThisVault(vaultFolder);
        const QString root = QDir(vaultFolder).filePath(QStringLiteral("history"));
        if (!QFileInfo(root).isDir())
            co_return;
        const QFileInfoList dirs = QDir(root).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &d : dirs) {
            const QString noteId = d.fileName();
            // Links are not followed, as reconciling deletes files and could then reach outside
            // the history folder.
            if (d.isSymLink() || !isHistoryNoteId(noteId)) {
                logWarning(QStringLiteral("[NoteHistoryService] Reconcile skips a folder that is no note's: ") +
                           noteId.left(80));
                continue;
            }
            // Each note has its own try block, so one unreadable meta does not keep the notes
            // after it from being reconciled.
            try {
                co_await reconcileNote(noteId, d.absoluteFilePath());
            } catch (const std::exception &e) {
                logWarning(QStringLiteral("[NoteHistoryService] Failed to reconcile note ") + noteId +
                           QStringLiteral(": ") + errorMessage(e));
            }
        }
    } catch (const std::exception &e) {
        logWarning(QStringLiteral("[NoteHistoryService] Reconcile failed: ") + errorMessage(e));
    }
}

QCoro::Task<void> NoteHistoryService::reconcileNote(QString noteId, QString historyDir) {
    if (!isHistoryNoteId(noteId))
        throw StateError(QStringLiteral("Not a note id: ") + noteId.left(80));
    // Taken before the leftovers are cleared, because a save of this note in progress has a live
    // ".tmp" file of its own.
    auto guard = co_await getLock(noteId).lock();
    for (const QString &dir : {historyDir, inkDir(historyDir)}) {
        if (!QFileInfo(dir).isDir())
            continue;
        // Sealed files are written to a ".tmp" sibling and then renamed, so one found while no
        // write is running comes from an interrupted write.
        for (const QString &name : filesEndingWith(dir, QStringLiteral(".tmp")))
            removeFileOrThrow(QDir(dir).filePath(name));
    }
    // The meta is fitted to the files: entries without a file go, while files without an entry are
    // neither added nor deleted.
    const QStringList present = filesEndingWith(historyDir, kSnapshotSuffix);
    HistoryMeta meta = co_await loadMetaForChange(noteId, historyDir);
    QList<SnapshotMeta> kept;
    for (const SnapshotMeta &s : meta.snapshots)
        if (present.contains(s.filename))
            kept.append(s);
    // `kept` is a part of the list, so an equal count means nothing is missing and the meta need
    // not be written.
    if (kept.size() == meta.snapshots.size())
        co_return;
    HistoryMeta next = meta;
    next.snapshots = kept;
    next.totalSize = sizeOf(kept);
    co_await saveMeta(noteId, historyDir, next);
}

QCoro::Task<int> NoteHistoryService::purgeOrphans(QString vaultFolder, QSet<QString> existingIds) {
    int removed = 0;
    try {
        requireThisVault(vaultFolder);
        const QString root = QDir(vaultFolder).filePath(QStringLiteral("history"));
        if (!QFileInfo(root).isDir())
            co_return 0;
        // An empty set is taken as a failed listing, not as a vault without notes. Going on would
        // put every history folder up for deletion except where noteExists objects.
        if (existingIds.isEmpty()) {
            logWarning(QStringLiteral("[NoteHistoryService] purgeOrphans skipped: the vault lists no notes"));
            co_return 0;
        }
        const QFileInfoList dirs = QDir(root).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &d : dirs) {
            const QString noteId = d.fileName();
            if (existingIds.contains(noteId) || d.isSymLink() || !isHistoryNoteId(noteId))
                continue;
            // Asked again just before deleting, since the set was made earlier and a note may have
            // been added since. If this raises an error, the whole run ends and the count so far
            // is returned.
            if (co_await m_vault->noteExists(noteId))
                continue;
            // Only folders removed completely are counted; a partial removal is logged.
            if (QDir(d.absoluteFilePath()).removeRecursively())
                ++removed;
            else
                logWarning(QStringLiteral("[NoteHistoryService] purgeOrphans could not delete the history of ") + noteId);
        }
    } catch (const std::exception &e) {
        logWarning(QStringLiteral("[NoteHistoryService] purgeOrphans failed: ") + errorMessage(e));
    }
    co_return removed;
}

// ---- reads and edits ----

QCoro::Task<HistoryMeta> NoteHistoryService::getHistory(QString vaultFolder, QString noteId) {
    // Takes no lock and does not fail on a damaged meta, so an empty result can also mean that it
    // was unreadable; the log tells which.
    const QString dir = historyDirChecked(vaultFolder, noteId);
    co_return co_await loadMeta(noteId, dir);
}

QCoro::Task<Json> NoteHistoryService::loadSnapshot(QString filename, QString noteId, QString vaultFolder) {
    const QString dir = historyDirChecked(vaultFolder, noteId);
    // The name is checked before it is joined to the folder, so text with a path separator is
    // refused.
    if (!isSnapshotFileName(filename))
        throw StateError(QStringLiteral("Not a snapshot name: ") + filename.left(80));
    const QString path = QDir(dir).filePath(filename);
    if (!QFileInfo::exists(path))
        throw StateError(QStringLiteral("Snapshot not found: ") + filename);
    co_return co_await readSnapshotFile(noteId, path);
}

QCoro::Task<QByteArray> NoteHistoryService::loadSnapshotInk(QString noteId, QString inkKey, QString vaultFolder) {
    const QString dir = historyDirChecked(vaultFolder, noteId);
    if (!isInkContentKey(inkKey))
        throw StateError(QStringLiteral("Not an ink content key: ") + inkKey.left(80));
    const QString path = QDir(inkDir(dir)).filePath(inkKey + kBlobSuffix);
    const QString box = QString::fromUtf8(readFileBytes(path));
    const QString text = co_await m_vault->decryptForNote(noteId, box);
    // Strict decoding: a stray character is an error, where the lenient mode would skip it and
    // return other bytes.
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw FormatError(QStringLiteral("ink blob is not base64: ") + inkKey);
    // Confirms that the file holds the ink its name promises. Differences the canonical text
    // leaves out, such as stroke ids, pass this check.
    if (pageInkContentKey(*decoded) != inkKey)
        throw StateError(QStringLiteral("ink blob content key mismatch: ") + inkKey);
    co_return *decoded;
}

QCoro::Task<void> NoteHistoryService::toggleSnapshotImportant(QString filename, bool important, QString noteId,
                                                              QString vaultFolder) {
    const QString dir = historyDirChecked(vaultFolder, noteId);
    if (!isSnapshotFileName(filename))
        throw StateError(QStringLiteral("Not a snapshot name: ") + filename.left(80));
    auto guard = co_await getLock(noteId).lock();
    HistoryMeta meta = co_await loadMetaForChange(noteId, dir);
    bool found = false;
    for (SnapshotMeta &s : meta.snapshots) {
        if (s.filename == filename) {
            // Without a count given, copyWith keeps manualSaveCount, so taking the mark off does
            // not forget the manual saves.
            s = s.copyWith(important);
            found = true;
        }
    }
    // An unlisted name changes nothing and raises no error, unlike deleteSnapshot, which reports a
    // missing file.
    if (found)
        co_await saveMeta(noteId, dir, meta);
}

QCoro::Task<void> NoteHistoryService::deleteSnapshot(QString filename, QString noteId, QString vaultFolder) {
    const QString dir = historyDirChecked(vaultFolder, noteId);
    if (!isSnapshotFileName(filename))
        throw StateError(QStringLiteral("Not a snapshot name: ") + filename.left(80));
    auto guard = co_await getLock(noteId).lock();
    const QString path = QDir(dir).filePath(filename);
    // Looked up under the lock, so of two deletes of the same snapshot the second reports it as
    // not found.
    if (!QFileInfo::exists(path))
        throw StateError(QStringLiteral("Snapshot not found: ") + filename);
    // The meta is read first: an unreadable one stops the delete before any file goes.
    HistoryMeta meta = co_await loadMetaForChange(noteId, dir);
    // Measured before the removal, as the size cannot be read afterwards.
    const qint64 length = QFileInfo(path).size();
    removeFileOrThrow(path);
    meta.snapshots.removeIf([&](const SnapshotMeta &s) { return s.filename == filename; });
    meta.totalSize -= length;
    co_await saveMeta(noteId, dir, meta);
    // Ink shared with another snapshot survives, because the remaining entries still refer to its
    // key.
    co_await gcInkBlobs(m_vault->rootPath(), noteId, dir, meta);
}

// ---- helpers for callers ----

QStringList canvasInkBlobIdsOf(const Json &document) {
    QStringList ids;
    if (!document.is_object())
        return ids;
    const auto doc = document.find("doc");
    if (doc == document.end() || !doc->is_object())
        return ids;
    const auto blocks = doc->find("blocks");
    if (blocks == doc->end() || !blocks->is_object())
        return ids;
    for (const auto &[blockId, block] : blocks->items()) {
        if (!block.is_object())
            continue;
        const auto type = block.find("type");
        if (type == block.end() || !type->is_string() || type->get_ref<const std::string &>() != "ink_canvas")
            continue;
        const auto attrs = block.find("attrs");
        if (attrs == block.end() || !attrs->is_object())
            continue;
        const auto id = attrs->find("stroke_blob_id");
        if (id == attrs->end() || !id->is_string() || id->get_ref<const std::string &>().empty())
            continue;
        const QString text = QString::fromStdString(id->get<std::string>());
        // Several blocks may name the same blob; it is listed once, at its first place.
        if (!ids.contains(text))
            ids.append(text);
    }
    return ids;
}

std::optional<QList<quint64>> pageInkStrokeOrder(const QByteArray &blob) {
    QList<InkEntityPtr> entities;
    try {
        entities = decodeEntityBlob(blob);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    QList<quint64> order;
    // Other entities are skipped, so positions count strokes only. A blob without strokes gives an
    // empty list, which differs from none for a blob that does not decode.
    for (const InkEntityPtr &e : entities)
        if (const auto *stroke = dynamic_cast<const StrokeEntity *>(e.get()))
            order.append(stroke->toStroke().id);
    return order;
}

// Replaces each anchor's stroke id by the stroke's position and sorts by it. With order 70, 12 and
// anchors for 12, 70 and 5, the result holds anchor 70 as 1 and anchor 12 as 2; 5 has no stroke
// and is left out. Anything but an array gives an empty array.
Json anchorsByStrokeOrder(const Json &anchors, const QList<quint64> &order) {
    Json out = Json::array();
    if (!anchors.is_array())
        return out;
    QHash<quint64, int> position;
    for (int i = 0; i < order.size(); ++i)
        position.insert(order[i], i + 1);
    std::vector<std::pair<int, Json>> kept;
    for (const Json &a : anchors) {
        if (!a.is_object())
            continue;
        const auto id = a.find("id");
        if (id == a.end() || !id->is_number())
            continue;
        double raw = id->get<double>();
        // The bound is 2^64. The range is checked on the double first, because casting a real
        // outside the integer's range is undefined in C++.
        if (!std::isfinite(raw) || raw < 0 || raw >= 18446744073709551616.0)
            continue;
        // Integers are read directly and not through the double, which holds 53 bits exactly:
        // 9007199254740993 would turn into 9007199254740992 and miss its stroke.
        const quint64 strokeId = id->is_number_unsigned()   ? id->get<std::uint64_t>()
                                 : id->is_number_integer() ? static_cast<quint64>(id->get<std::int64_t>())
                                                           : static_cast<quint64>(std::trunc(raw));
        const auto p = position.constFind(strokeId);
        if (p == position.cend())
            continue;
        Json copy = a;
        copy["id"] = *p;
        kept.emplace_back(*p, std::move(copy));
    }
    // Stable, so several anchors on one stroke keep their order and equal input gives equal text
    // for the hash.
    std::stable_sort(kept.begin(), kept.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    for (auto &[pos, anchor] : kept)
        out.push_back(std::move(anchor));
    return out;
}

QList<InkStroke> renumberStrokesInOrder(const QList<InkStroke> &strokes) {
    QList<InkStroke> out;
    out.reserve(strokes.size());
    for (qsizetype i = 0; i < strokes.size(); ++i) {
        InkStroke copy = strokes[i];
        // Numbers from 1 like anchorsByStrokeOrder, so stored anchors find their strokes again as
        // long as the list holds the strokes in blob order.
        copy.id = static_cast<quint64>(i + 1);
        out.append(copy);
    }
    return out;
}

} // namespace zd
