/*
 * Records the attachments stored in a vault (size, hash, media type, path, referring notes) in one
 * map keyed by resource id. The map is filled from the blob that the read callback returns and
 * from a plain registry file if one exists, and it is written back whole as one JSON document
 * through the write callback. The coroutine lookups and updates await load first, and a save is
 * refused until a load has finished, so a blob that could not be read is not replaced by a nearly
 * empty map. Saves queue behind one another through m_lastSave. Touches are saved after a delay,
 * and attachments recorded inside a batch share one save at its end. The shared m_alive flag tells
 * work that outlives the object to stop.
 */
#include "services/resources/resource_registry.h"

#include "utils/errors.h"

#include <QCoro/QCoroFuture>
#include <nlohmann/json.hpp>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <algorithm>

namespace zd {

namespace {

const QString kAttachmentsPrefix = QStringLiteral("notes/attachments/");

// A text member, the default when missing or null; FormatError for another type.
QString textOr(const Json &o, const char *key, const QString &fallback) {
    const auto it = o.find(key);
    if (it == o.end() || it->is_null())
        return fallback;
    if (!it->is_string())
        throw FormatError(QStringLiteral("resource entry: %1 must be a text").arg(QLatin1String(key)));
    return fromStd(it->get<std::string>());
}

// Absent and null stay nullopt instead of turning into a default, so toJson leaves the member out
// again and a round trip adds nothing.
std::optional<QString> optText(const Json &o, const char *key) {
    const auto it = o.find(key);
    if (it == o.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw FormatError(QStringLiteral("resource entry: %1 must be a text").arg(QLatin1String(key)));
    return fromStd(it->get<std::string>());
}

// Only JSON integers pass: 12 is taken, while 12.0 or "12" raises FormatError, which makes parse
// reject the whole text.
std::optional<qint64> optInt(const Json &o, const char *key) {
    const auto it = o.find(key);
    if (it == o.end() || it->is_null())
        return std::nullopt;
    if (!it->is_number_integer())
        throw FormatError(QStringLiteral("resource entry: %1 must be an integer").arg(QLatin1String(key)));
    return it->get<qint64>();
}

// Keeps the list free of duplicates and in text order, so the saved JSON does not depend on the
// order in which notes were seen. An empty note id is ignored.
void addSorted(QStringList &refs, const QString &noteId) {
    if (noteId.isEmpty() || refs.contains(noteId))
        return;
    refs.append(noteId);
    refs.sort();
}

// Both sides of a hash comparison go through this, so " AB12" and "ab12" count as the same digest.
QString lowerHex(const QString &sha) {
    return sha.trimmed().toLower();
}

} // namespace

// ---------------------------------------------------------------- entry

Json ResourceEntryV1::toJson() const {
    Json j = Json::object();
    j["resource_id"] = toStd(resourceId);
    j["kind"] = toStd(kind);
    j["mime"] = toStd(mime);
    j["byte_size"] = byteSize;
    j["created_at"] = createdAt;
    j["last_seen_at"] = lastSeenAt;
    j["storage_relpath"] = toStd(storageRelpath);
    // Optional members are written only when set, and note_refs only when it has entries; fromJson
    // reads their absence back as nullopt or an empty list.
    if (sha256)
        j["sha256"] = toStd(*sha256);
    if (originalName)
        j["original_name"] = toStd(*originalName);
    if (ext)
        j["ext"] = toStd(*ext);
    if (width)
        j["width"] = *width;
    if (height)
        j["height"] = *height;
    if (!noteRefs.isEmpty())
        j["note_refs"] = toJsonArray(noteRefs);
    return j;
}

// The map key is not used here: parse files the entry under that key, while resourceId comes from
// the member of the entry itself and is empty when missing. A scalar member of the wrong type
// raises FormatError.
ResourceEntryV1 ResourceEntryV1::fromJson(const QString &key, const Json &o) {
    Q_UNUSED(key);
    ResourceEntryV1 e;
    e.resourceId = textOr(o, "resource_id", QString());
    e.kind = textOr(o, "kind", QStringLiteral("asset"));
    e.mime = textOr(o, "mime", QStringLiteral("application/octet-stream"));
    e.byteSize = optInt(o, "byte_size").value_or(0);
    e.createdAt = optInt(o, "created_at").value_or(0);
    e.lastSeenAt = optInt(o, "last_seen_at").value_or(0);
    e.storageRelpath = textOr(o, "storage_relpath", QString());
    e.sha256 = optText(o, "sha256");
    e.originalName = optText(o, "original_name");
    e.ext = optText(o, "ext");
    e.width = optInt(o, "width");
    e.height = optInt(o, "height");
    // More lenient than the scalar members: a note_refs that is not an array is ignored, and items
    // that are not text are skipped. The order and any duplicates in the file are kept as read;
    // upsertAttachment tidies them.
    if (const auto refs = o.find("note_refs"); refs != o.end() && refs->is_array())
        for (const Json &v : *refs)
            if (v.is_string())
                e.noteRefs.append(fromStd(v.get<std::string>()));
    return e;
}

// ---------------------------------------------------------------- registry

ResourceRegistryV1::ResourceRegistryV1(QString vaultDir, QString plainFile, QString blobFile, ReadBlob read,
                                       WriteBlob write, Clock &clock)
    : m_vaultDir(std::move(vaultDir)), m_plainFile(std::move(plainFile)), m_blobFile(std::move(blobFile)),
      m_read(std::move(read)), m_write(std::move(write)), m_clock(clock) {}

// Clears the shared flag first, because a save waiting in the queue holds a copy of it and must
// find out that the members are gone. Nothing is written here, since a save is asynchronous and
// could not finish.
ResourceRegistryV1::~ResourceRegistryV1() {
    *m_alive = false;
    if (m_touchTimer)
        m_clock.cancelTimer(*m_touchTimer);
    if (m_touchDirty)
        qWarning().noquote() << "[ResourceRegistry] closed with touches not saved yet: their last-seen times are lost";
}

QString ResourceRegistryV1::attachmentDirPrefixFor(const QString &noteId) {
    return kAttachmentsPrefix + noteId + QLatin1Char('/');
}

ResourceRegistryV1::Inferred ResourceRegistryV1::inferFromName(const QString &name) {
    QString last = name;
    // Accepts either separator, whichever comes last: "a/b\Photo.JPG" gives "Photo.JPG", then the
    // extension ".jpg" and the type image/jpeg.
    const qsizetype slash = std::max(last.lastIndexOf(QLatin1Char('/')), last.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0)
        last = last.mid(slash + 1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    std::optional<QString> ext;
    // The dot must not be the first character, so ".png" counts as a name without an extension.
    // Only the last part counts: "x.tar.gz" gives ".gz", which is not in the table and keeps the
    // defaults below, yet is still returned as the extension.
    if (dot > 0)
        ext = last.mid(dot).toLower();
    static const std::map<QString, std::pair<const char *, const char *>> table = {
        {QStringLiteral(".png"), {"image", "image/png"}},   {QStringLiteral(".jpg"), {"image", "image/jpeg"}},
        {QStringLiteral(".jpeg"), {"image", "image/jpeg"}}, {QStringLiteral(".gif"), {"image", "image/gif"}},
        {QStringLiteral(".webp"), {"image", "image/webp"}}, {QStringLiteral(".bmp"), {"image", "image/bmp"}},
        {QStringLiteral(".tif"), {"image", "image/tiff"}},  {QStringLiteral(".tiff"), {"image", "image/tiff"}},
        {QStringLiteral(".heic"), {"image", "application/octet-stream"}},
        {QStringLiteral(".pdf"), {"asset", "application/pdf"}}, {QStringLiteral(".txt"), {"asset", "text/plain"}},
        {QStringLiteral(".md"), {"asset", "text/markdown"}},
    };
    Inferred out{QStringLiteral("asset"), QStringLiteral("application/octet-stream"), ext};
    if (ext) {
        if (const auto it = table.find(*ext); it != table.end()) {
            out.kind = QLatin1String(it->second.first);
            out.mime = QLatin1String(it->second.second);
        }
    }
    return out;
}

// The two empty results differ. Nullopt means the text was rejected: not JSON, not an object, or
// holding an entry with a member of the wrong type. An empty map means a readable registry without
// entries. load relies on this to choose between deleting the plain file and merging it. Values
// under "resources" that are not objects are skipped.
std::optional<std::map<QString, ResourceEntryV1>> ResourceRegistryV1::parse(const QString &text) {
    const std::optional<Json> root = parseJson(text);
    if (!root || !root->is_object())
        return std::nullopt;
    std::map<QString, ResourceEntryV1> out;
    const auto resources = root->find("resources");
    if (resources == root->end() || !resources->is_object())
        return out;
    try {
        for (auto it = resources->begin(); it != resources->end(); ++it)
            if (it->is_object())
                out[fromStd(it.key())] = ResourceEntryV1::fromJson(fromStd(it.key()), *it);
    } catch (const FormatError &e) {
        qWarning().noquote() << "[ResourceRegistry] unreadable entry, the registry text is not taken:" << errorMessage(e);
        return std::nullopt;
    }
    return out;
}

// Resolves the path by text alone, without looking at the disk: "a/./b/../c" becomes "a/c".
// Nullopt for a leading slash, for a ".." that climbs above the start ("../x", "a/../../x") and
// for a path that resolves to nothing ("a/.."). Only forward slashes separate parts.
std::optional<QString> ResourceRegistryV1::vaultRelativePath(const QString &path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    QStringList parts;
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (parts.isEmpty())
                return std::nullopt;
            parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QLatin1Char('/'));
}

// For a file outside the vault folder the result begins with "../", which upsertAttachment then
// has refused by vaultRelativePath.
QString ResourceRegistryV1::relativePathOf(const QString &storagePath) const {
    QString rel = QDir(m_vaultDir).relativeFilePath(storagePath);
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(rel);
}

// The recorded size is a lower bound: with byteSize 100, a file of 100 or 130 bytes passes and one
// of 99 fails, as does a missing file or a folder. Contents are not read, so callers compare
// hashes as well.
bool ResourceRegistryV1::recordMatchesPhysicalSize(const ResourceEntryV1 &entry) const {
    const QFileInfo fi(QDir::cleanPath(QDir(m_vaultDir).filePath(entry.storageRelpath)));
    return fi.exists() && fi.isFile() && fi.size() >= entry.byteSize;
}

// The entry seen last wins as a whole; note references of the two are not joined. On equal times
// the present one stays, so load's order of blob first, plain file second, lets the blob win a
// tie.
void ResourceRegistryV1::mergeIn(const std::map<QString, ResourceEntryV1> &incoming) {
    for (const auto &[id, entry] : incoming) {
        const std::optional<QString> rel = vaultRelativePath(entry.storageRelpath);
        if (!rel) {
            qWarning().noquote() << "[ResourceRegistry] entry" << id << "not taken: its path" << entry.storageRelpath
                                 << "is not inside the vault folder";
            continue;
        }
        const auto present = m_entries.find(id);
        if (present != m_entries.end() && present->second.lastSeenAt >= entry.lastSeenAt)
            continue;
        ResourceEntryV1 taken = entry;
        // The normalised path is stored, because later lookups compare it as text against prefixes
        // and against relativePathOf.
        taken.storageRelpath = *rel;
        m_entries[id] = std::move(taken);
    }
}

void ResourceRegistryV1::deletePlaintextTempLeftovers() {
    const QFileInfo plain(m_plainFile);
    const QDir folder = plain.absoluteDir();
    // The trailing dot limits the match to siblings that extend the plain file's name: for
    // "r.json", "r.json.1.tmp" is deleted while "r.json" itself is not. Symbolic links are left
    // alone.
    const QString stem = plain.fileName() + QLatin1Char('.');
    const auto files = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::System);
    for (const QFileInfo &f : files) {
        const QString name = f.fileName();
        if (!f.isFile() || f.isSymLink() || !name.startsWith(stem))
            continue;
        if (name.endsWith(QStringLiteral(".tmp")) || name.contains(QStringLiteral(".__tmp__"))) {
            if (!QFile::remove(f.absoluteFilePath()))
                qWarning().noquote() << "[ResourceRegistry] a temporary leftover could not be deleted:" << name;
        }
    }
}

void ResourceRegistryV1::deletePlaintext() {
    if (QFileInfo::exists(m_plainFile) && !QFile::remove(m_plainFile))
        qWarning().noquote() << "[ResourceRegistry] the plain registry file could not be deleted";
    deletePlaintextTempLeftovers();
}

// Returns at once when loaded, so callers may await it before each use. When reading the blob
// throws, m_loaded stays false: the call returns normally, the next one tries again, and doSave
// refuses to write in the meantime.
QCoro::Task<void> ResourceRegistryV1::load() {
    if (m_loaded)
        co_return;
    deletePlaintextTempLeftovers();
    const bool plainExists = QFileInfo::exists(m_plainFile);
    const bool blobExists = QFileInfo::exists(m_blobFile);
    std::optional<std::map<QString, ResourceEntryV1>> fromBlob;
    if (blobExists) {
        std::optional<QString> text;
        try {
            QCoro::Task<std::optional<QString>> reading = m_read();
            text = co_await std::move(reading);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[ResourceRegistry] load postponed, the blob cannot be read now:" << errorMessage(e);
            co_return;
        }
        // Callers can overlap during the read above. Going on here would merge a text read earlier
        // into a map that may have changed since, and handle the plain file twice.
        if (m_loaded) // another load finished while this one read
            co_return;
        if (text)
            fromBlob = parse(*text);
    }
    std::optional<std::map<QString, ResourceEntryV1>> fromPlain;
    bool plainUnreadable = false;
    if (plainExists) {
        QFile f(m_plainFile);
        if (f.open(QIODevice::ReadOnly))
            fromPlain = parse(QString::fromUtf8(f.readAll()));
        else
            plainUnreadable = true;
    }
    // Set before the save below, which would otherwise throw. There is no suspension between here
    // and the end of the merges, so no other coroutine sees a loaded but half-filled map.
    m_loaded = true;
    if (fromBlob)
        mergeIn(*fromBlob);
    if (fromPlain) {
        mergeIn(*fromPlain);
        // Tells doSave that the plain file may go once its entries have been written through the
        // callback.
        m_plainPending = true;
    }
    // A plain file that could not be opened is left in place. One that was opened but rejected by
    // parse is deleted without being merged.
    if (plainExists && !plainUnreadable) {
        if (!fromPlain) {
            deletePlaintext();
        } else {
            // A failed save does not fail the load: the entries are in memory, and the plain file
            // and its pending mark remain for the next save to deal with.
            try {
                co_await saveNow();
            } catch (const std::exception &e) {
                qWarning().noquote() << "[ResourceRegistry] storing the plain registry encrypted failed:" << errorMessage(e);
            }
        }
    }
}

// Returns a copy, which stays valid while the caller awaits and the map changes.
std::optional<ResourceEntryV1> ResourceRegistryV1::get(const QString &resourceId) const {
    const auto it = m_entries.find(resourceId);
    if (it == m_entries.end())
        return std::nullopt;
    return it->second;
}

// Waits for the save that is last in the queue at the time of the call, not for ones queued later.
// A failed save also ends the wait without an error, since saveNow reports failures only to its
// own caller.
QCoro::Task<void> ResourceRegistryV1::whenSaved() {
    if (m_lastSave && !m_lastSave->isFinished()) {
        const QFuture<void> last = *m_lastSave;
        co_await last;
    }
}

// Each call takes the previous future and puts its own in its place before it first suspends,
// which forms a chain. With calls A, B and C, B waits for A and C waits for B, so writes never
// overlap and the last one holds the newest state.
QCoro::Task<void> ResourceRegistryV1::saveNow() {
    const std::optional<QFuture<void>> previous = m_lastSave;
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    m_lastSave = promise->future();
    // A copy in the coroutine frame, readable even when the registry is destroyed during the wait
    // below.
    const std::shared_ptr<bool> alive = m_alive;
    if (previous && !previous->isFinished()) {
        const QFuture<void> before = *previous;
        co_await before;
    }
    // Must come before any member is used after the wait.
    if (!*alive)
        throw StateError(QStringLiteral("resource registry closed before its save"));
    // The error is held until the promise has finished, so a failed write lets the next save in
    // the queue go on and is then raised to this caller.
    std::exception_ptr error;
    try {
        co_await doSave();
    } catch (...) {
        error = std::current_exception();
    }
    promise->finish();
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<void> ResourceRegistryV1::doSave() {
    if (!m_loaded)
        throw StateError(QStringLiteral("resource registry not loaded; refusing to overwrite"));
    Json doc = Json::object();
    doc["version"] = 1;
    doc["updated_at"] = m_clock.nowMs();
    Json resources = Json::object();
    // The document is built without suspending, so it is one consistent state of the map. Changes
    // made while the write runs need a save of their own.
    for (const auto &[id, entry] : m_entries)
        resources[toStd(id)] = entry.toJson();
    doc["resources"] = std::move(resources);
    QCoro::Task<void> writing = m_write(dumpJsonString(doc));
    co_await std::move(writing);
    // Reached only when the write did not throw, so the plain file stays on disk until its entries
    // are stored elsewhere.
    if (m_plainPending && QFileInfo::exists(m_plainFile)) {
        deletePlaintext();
        m_plainPending = false;
    }
}

// Each touch restarts the delay, so a burst of touches costs one save, which starts
// kTouchSaveDelayMs after the last of them.
void ResourceRegistryV1::scheduleTouchSave() {
    m_touchDirty = true;
    if (m_touchTimer)
        m_clock.cancelTimer(*m_touchTimer);
    const std::shared_ptr<bool> alive = m_alive;
    m_touchTimer = m_clock.startTimer(kTouchSaveDelayMs, [this, alive] {
        if (!*alive)
            return;
        // The timer has expired, so its id is forgotten; otherwise the next touch or the
        // destructor would cancel an id no longer in use.
        m_touchTimer.reset();
        if (!m_touchDirty)
            return;
        // Cleared before the save starts, so a touch that arrives during the write marks the map
        // again and arms a new timer.
        m_touchDirty = false;
        // The object is passed as a parameter because parameters are copied into the coroutine
        // frame, whereas captures would vanish with this temporary lambda at the first suspension.
        // Nobody awaits the task, so errors are logged inside it.
        [](ResourceRegistryV1 *self) -> QCoro::Task<void> {
            try {
                co_await self->saveNow();
            } catch (const std::exception &e) {
                qWarning().noquote() << "[ResourceRegistry] saving touches failed:" << errorMessage(e);
            }
        }(this);
    });
}

QCoro::Task<void> ResourceRegistryV1::touch(QString noteId, QString resourceId) {
    co_await load();
    const auto it = m_entries.find(resourceId);
    // An unknown id is ignored: a touch never creates an entry. The iterator is looked up after
    // the await and used without another one, so it cannot go stale.
    if (it == m_entries.end())
        co_return;
    it->second.lastSeenAt = m_clock.nowMs();
    addSorted(it->second.noteRefs, noteId);
    scheduleTouchSave();
}

QCoro::Task<void> ResourceRegistryV1::upsertAttachment(qint64 byteSize, QString noteId, QString attachmentName,
                                                       QString resourceId, std::optional<QString> sha256,
                                                       QString storagePath) {
    co_await load();
    const std::optional<QString> rel = vaultRelativePath(relativePathOf(storagePath));
    if (!rel) {
        qWarning().noquote() << "[ResourceRegistry] attachment" << resourceId << "not recorded: its path" << storagePath
                             << "is not inside the vault folder";
        co_return;
    }
    const qint64 now = m_clock.nowMs();
    const Inferred inferred = inferFromName(attachmentName);
    // Recording an id again keeps its creation time and note references, and its hash when the
    // caller passes none. Kind, type and extension are worked out anew from the name.
    const std::optional<ResourceEntryV1> present = get(resourceId);
    ResourceEntryV1 e;
    e.resourceId = resourceId;
    e.kind = inferred.kind;
    e.mime = inferred.mime;
    e.byteSize = byteSize;
    e.createdAt = present ? present->createdAt : now;
    e.lastSeenAt = now;
    e.storageRelpath = *rel;
    e.sha256 = sha256 ? sha256 : (present ? present->sha256 : std::nullopt);
    e.originalName = attachmentName;
    e.ext = inferred.ext;
    if (present)
        e.noteRefs = present->noteRefs;
    addSorted(e.noteRefs, noteId);
    // addSorted returns early when the note is already listed, so a list read from a file could
    // still be unsorted or hold duplicates; these two steps put it in order.
    e.noteRefs.removeDuplicates();
    e.noteRefs.sort();
    m_entries[resourceId] = std::move(e);
    // Inside a batch the entry is only marked as unsaved, and the end of the outermost batch
    // writes it.
    if (m_batchDepth == 0)
        co_await saveNow();
    else
        m_batchDirty = true;
}

// Adds an entry under the new name, with the size and hash of the old one; the old entry stays in
// the map. The new name serves both as attachment name and as resource id. Failures are logged and
// do not reach the caller.
QCoro::Task<void> ResourceRegistryV1::carryEntry(QString oldName, QString noteId, QString newName,
                                                 QString newStoragePath) {
    try {
        co_await load();
        const std::optional<ResourceEntryV1> old = get(oldName);
        if (!old)
            co_return;
        co_await upsertAttachment(old->byteSize, noteId, newName, newName, old->sha256, newStoragePath);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[ResourceRegistry] carrying the entry of a renamed attachment failed:" << errorMessage(e);
    }
}

QCoro::Task<bool> ResourceRegistryV1::canSkipAttachmentWriteBySha256(qint64 byteSize, QString noteId,
                                                                     QString resourceId, QString sha256,
                                                                     QString storagePath) {
    Q_UNUSED(noteId);
    if (sha256.isEmpty())
        co_return false;
    co_await load();
    const std::optional<ResourceEntryV1> e = get(resourceId);
    if (!e)
        co_return false;
    // True only when path, recorded size, hash and the file on disk all agree. An entry without a
    // hash compares as empty text and so does not match a digest.
    co_return e->storageRelpath == relativePathOf(storagePath) && e->byteSize == byteSize &&
        lowerHex(e->sha256.value_or(QString())) == lowerHex(sha256) && recordMatchesPhysicalSize(*e);
}

QCoro::Task<std::optional<QString>> ResourceRegistryV1::findReusableResourceIdBySha256InNote(
    QString noteId, QString sha256, std::optional<QString> excludeId, std::function<bool(const QString &)> accept) {
    if (sha256.isEmpty())
        co_return std::nullopt;
    co_await load();
    const QString prefix = attachmentDirPrefixFor(noteId);
    for (const auto &[id, e] : m_entries) { // std::map: ascending text order
        if (excludeId && id == *excludeId)
            continue;
        if (accept && !accept(id))
            continue;
        // The note must be listed in the entry and the file must lie in that note's own folder, so
        // a copy held by another note is not offered. With several matches the smallest id is
        // returned, which makes the choice repeatable.
        if (e.sha256 && lowerHex(*e.sha256) == lowerHex(sha256) && e.noteRefs.contains(noteId) &&
            e.storageRelpath.startsWith(prefix) && recordMatchesPhysicalSize(e))
            co_return id;
    }
    co_return std::nullopt;
}

// Searches the folders of all notes and goes by the records alone: unlike the search within one
// note, it does not check that the file exists.
QCoro::Task<QList<ResourceHolder>> ResourceRegistryV1::findBySha256(QString sha256) {
    QList<ResourceHolder> out;
    if (sha256.isEmpty())
        co_return out;
    co_await load();
    for (const auto &[id, e] : m_entries) {
        if (!e.sha256 || lowerHex(*e.sha256) != lowerHex(sha256) || !e.storageRelpath.startsWith(kAttachmentsPrefix))
            continue;
        const QString rest = e.storageRelpath.mid(kAttachmentsPrefix.size());
        // The folder name after the prefix is the note id: "notes/attachments/n1/a.png" leaves
        // "n1/a.png", the slash is at 2 and the holder is "n1". A file directly under the prefix
        // has no further slash and is skipped.
        const qsizetype slash = rest.indexOf(QLatin1Char('/'), 1);
        if (rest.isEmpty() || slash < 1)
            continue;
        out.append(ResourceHolder{rest.left(slash), id});
    }
    co_return out;
}

QCoro::Task<void> ResourceRegistryV1::batchSaves(std::function<QCoro::Task<void>()> action) {
    beginBatch();
    // An exception from the action is held because a catch block cannot await. The batch is closed
    // first, so the depth is restored and entries recorded before the failure are still saved, and
    // then the exception goes on to the caller.
    std::exception_ptr error;
    try {
        QCoro::Task<void> running = action();
        co_await std::move(running);
    } catch (...) {
        error = std::current_exception();
    }
    co_await endBatch();
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<void> ResourceRegistryV1::endBatch() {
    // Batches nest: going from depth 2 to 1 saves nothing, and only the step to 0 flushes. The
    // floor of 0 keeps an extra call from making the depth negative.
    m_batchDepth = std::max(0, m_batchDepth - 1);
    if (m_batchDepth == 0)
        co_await flushBatchedSaves();
}

QCoro::Task<void> ResourceRegistryV1::flushBatchedSaves() {
    if (!m_batchDirty)
        co_return;
    // Cleared before the save, so an entry added in a new batch while the write runs marks it
    // again. On failure the mark is set back and the error is only logged, so the caller of
    // batchSaves does not learn of it.
    m_batchDirty = false;
    try {
        co_await saveNow();
    } catch (const std::exception &e) {
        m_batchDirty = true;
        qWarning().noquote() << "[ResourceRegistry] the batched save failed, a later flush retries:" << errorMessage(e);
    }
}

} // namespace zd
