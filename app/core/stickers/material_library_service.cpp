/*
 * Keeps the user's sticker images sealed on disk, with an encrypted manifest that lists them and
 * one encrypted blob per image. init has to succeed first; until then lists and reads come back
 * empty and changes are refused. Adding an image validates and hashes it, waits for its turn,
 * checks the current list, writes the blob and then replaces the manifest. Removing takes the same
 * turn and ends in the same persist step. Decryption is skipped where possible: the list is reused
 * while the manifest's time and size are unchanged, and image bytes come from a small in-memory
 * cache.
 */
#include "core/stickers/material_library_service.h"

#include "core/crypto/crypto.h"
#include "core/stickers/done_notifier.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <QBuffer>
#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStandardPaths>
#include <QUuid>

#include <nlohmann/json.hpp>

namespace zd {

namespace {

const QString kUserPrefix = QStringLiteral("user-");

} // namespace

// --- items ---

Json MaterialLibraryItem::toJson() const {
    Json j = Json::object();
    j["resourceId"] = toStd(resourceId);
    j["displayName"] = toStd(displayName);
    j["addedAtMs"] = addedAtMs;
    j["sha256"] = toStd(sha256);
    // Absent optionals are written as null, which fromJson treats like a missing key, so they come
    // back absent.
    j["etag"] = etag ? Json(toStd(*etag)) : Json(nullptr);
    j["lastModifiedRemoteMs"] = lastModifiedRemoteMs ? Json(*lastModifiedRemoteMs) : Json(nullptr);
    return j;
}

// Only "resourceId" is required. A missing or mistyped name falls back to the id, the time to 0
// and the hash to an empty string, which cannot match a real digest in addPng's duplicate check.
std::optional<MaterialLibraryItem> MaterialLibraryItem::fromJson(const Json &json) {
    if (!json.is_object())
        return std::nullopt;
    const auto id = json.find("resourceId");
    if (id == json.end() || !id->is_string() || id->get_ref<const std::string &>().empty())
        return std::nullopt;
    MaterialLibraryItem item;
    item.resourceId = fromStd(id->get_ref<const std::string &>());
    const auto name = json.find("displayName");
    item.displayName = name != json.end() && name->is_string() ? fromStd(name->get_ref<const std::string &>()) : item.resourceId;
    const auto added = json.find("addedAtMs");
    item.addedAtMs = added != json.end() && added->is_number_integer() ? added->get<qint64>() : 0;
    const auto sha = json.find("sha256");
    item.sha256 = sha != json.end() && sha->is_string() ? fromStd(sha->get_ref<const std::string &>()) : QString();
    // A wrong type here throws instead of dropping the entry. In listItems that leaves the loop
    // for the catch block, so the whole read falls back to the list held in memory.
    if (const auto etag = json.find("etag"); etag != json.end() && !etag->is_null()) {
        if (!etag->is_string())
            throw FormatError(QStringLiteral("library entry \"etag\" must be a string or null"));
        item.etag = fromStd(etag->get_ref<const std::string &>());
    }
    if (const auto remote = json.find("lastModifiedRemoteMs"); remote != json.end() && !remote->is_null()) {
        if (!remote->is_number_integer())
            throw FormatError(QStringLiteral("library entry \"lastModifiedRemoteMs\" must be an integer or null"));
        item.lastModifiedRemoteMs = remote->get<qint64>();
    }
    return item;
}

StickerSpec specFromMaterialItem(const MaterialLibraryItem &item) {
    return specFromMaterialItemId(item.resourceId);
}

// --- blob store ---

QString FilesystemBlobStore::fileFor(const QString &key) const {
    // The key goes into the path as it is, so callers must pass a plain file name. addPng passes a
    // fresh UUID, and readBytes checks the key before it gets here.
    return QDir(m_folder).filePath(key + QStringLiteral(".bin"));
}

QCoro::Task<std::optional<QByteArray>> FilesystemBlobStore::read(QString key) const {
    QFile f(fileFor(key));
    if (!f.exists())
        co_return std::nullopt;
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << QStringLiteral("[FilesystemBlobStore] read %1 failed: %2").arg(key, f.errorString());
        co_return std::nullopt;
    }
    co_return f.readAll();
}

QCoro::Task<void> FilesystemBlobStore::write(QString key, QByteArray bytes) const {
    if (!makeOwnerOnlyPath(m_folder))
        throw IoError(QStringLiteral("cannot create %1").arg(m_folder));
    writeFileAtomic(fileFor(key), bytes);
    co_return;
}

// --- byte cache ---

std::optional<QByteArray> LruBytesCache::get(const QString &key) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->first == key) {
            // splice relinks the node at the newest end without copying the bytes, so the entry
            // just found is now back().
            m_entries.splice(m_entries.end(), m_entries, it);
            return m_entries.back().second;
        }
    }
    return std::nullopt;
}

void LruBytesCache::put(const QString &key, const QByteArray &bytes) {
    // Dropping an older entry first keeps each key in the list once and makes this one the newest.
    // With 50 other keys held, adding one more makes 51 and the front entry goes.
    m_entries.remove_if([&key](const auto &e) { return e.first == key; });
    m_entries.emplace_back(key, bytes);
    while (int(m_entries.size()) > kCapacity)
        m_entries.pop_front();
}

// --- service ---

MaterialLibraryService &MaterialLibraryService::instance() {
    // Allocated once and not deleted, so the destructor does not run during static teardown at
    // exit.
    static MaterialLibraryService *service = new MaterialLibraryService();
    return *service;
}

MaterialLibraryService::MaterialLibraryService(QString supportFolder, KeychainBackend *keychain, QObject *parent)
    : QObject(parent), m_supportFolder(std::move(supportFolder)), m_cipher(keychain),
      m_changeDone(std::make_unique<DoneNotifier>()) {}

// Defined here because the header only forward-declares DoneNotifier, and unique_ptr needs the
// complete type to delete it.
MaterialLibraryService::~MaterialLibraryService() = default;

// The signal is sent only on a real change, so setting the same value twice notifies listeners
// once.
void MaterialLibraryService::setMigrating(bool migrating) {
    if (m_migrating == migrating)
        return;
    m_migrating = migrating;
    emit migratingChanged(migrating);
}

QString MaterialLibraryService::libraryFolder() const {
    const QString root = m_supportFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                                   : m_supportFolder;
    return QDir(root).filePath(QStringLiteral("material_library"));
}

QCoro::Task<bool> MaterialLibraryService::init() {
    if (m_initStarted)
        co_return m_enabled;
    // Set before the first wait, so a second call cannot run the setup again while this one is
    // suspended. Later calls just report the current m_enabled, and a failed start is not retried.
    m_initStarted = true;
    // Checked before any folder is made, so a machine without a usable cipher gets no library
    // folder from this call.
    if (!co_await m_cipher.isAvailable()) {
        qWarning().noquote() << QStringLiteral("[MaterialLibrary] cipher unavailable — service disabled");
        m_enabled = false;
        co_return false;
    }
    try {
        const QString folder = libraryFolder();
        const QString blobs = QDir(folder).filePath(QStringLiteral("blobs"));
        if (!makeOwnerOnlyPath(folder) || !makeOwnerOnlyPath(blobs))
            throw IoError(QStringLiteral("cannot create %1").arg(blobs));
        m_manifest = QDir(folder).filePath(QStringLiteral(".index.json.enc"));
        m_blobs.emplace(blobs);
        m_enabled = true;
        qInfo().noquote() << QStringLiteral("[MaterialLibrary] initialized at ") + folder;
        co_return true;
    } catch (const std::exception &e) {
        // Both members go back to unset together, because the other methods test m_manifest and
        // m_blobs, not m_enabled, to tell whether the library can be used.
        qWarning().noquote() << QStringLiteral("[MaterialLibrary] init failed: ") + errorMessage(e);
        m_manifest.reset();
        m_blobs.reset();
        m_enabled = false;
        co_return false;
    }
}

QCoro::Task<QList<MaterialLibraryItem>> MaterialLibraryService::listItems() {
    if (!m_manifest)
        co_return QList<MaterialLibraryItem>();
    const QString path = *m_manifest;
    if (!QFileInfo::exists(path)) {
        m_items.clear();
        m_itemsModified.reset();
        m_itemsSize = 0;
        co_return QList<MaterialLibraryItem>();
    }
    try {
        // Time and size are taken before the file is read. If the manifest is replaced while the
        // decrypt is pending, the stored pair describes the older file, and the next call sees the
        // difference and reads again.
        const QFileInfo info(path);
        const QDateTime modified = info.lastModified();
        const qint64 size = info.size();
        if (m_itemsModified && modified == *m_itemsModified && size == m_itemsSize)
            co_return QList<MaterialLibraryItem>(m_items); // a copy: the task takes its value by move
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw IoError(f.errorString());
        const QByteArray sealed = f.readAll();
        f.close();
        const QByteArray plain = co_await m_cipher.decrypt(sealed);
        QList<MaterialLibraryItem> items;
        if (const auto json = parseJson(plain); json && json->is_array())
            for (const Json &e : *json)
                if (auto item = MaterialLibraryItem::fromJson(e))
                    items.append(std::move(*item));
        // The list and its two stamps are set together and only after a full parse; a throw above
        // leaves the previous three in place.
        m_items = items;
        m_itemsModified = modified;
        m_itemsSize = size;
        co_return items;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[MaterialLibrary] listItems failed: ") + errorMessage(e);
        co_return QList<MaterialLibraryItem>(m_items); // a copy: the task takes its value by move
    }
}

QCoro::Task<std::optional<QByteArray>> MaterialLibraryService::readBytes(QString resourceId) {
    if (!resourceId.startsWith(kUserPrefix) || !m_blobs)
        co_return std::nullopt;
    if (auto cached = m_bytes.get(resourceId))
        co_return cached;
    // "user-ab12" gives the key "ab12", and so the file "ab12.bin". The test below refuses
    // separators, dot names and NUL, so an id taken from a vault cannot lead outside the blobs
    // folder.
    const QString key = resourceId.mid(kUserPrefix.size());
    if (key.isEmpty() || key == QLatin1String(".") || key == QLatin1String("..") || key.contains(QLatin1Char('/')) ||
        key.contains(QLatin1Char('\\')) || key.contains(QChar(0)))
        co_return std::nullopt;
    try {
        // read is a coroutine that uses its object after it starts, so it runs on a copy held in
        // this frame and does not depend on m_blobs during the wait.
        const FilesystemBlobStore blobs = *m_blobs;
        const std::optional<QByteArray> sealed = co_await blobs.read(key);
        if (!sealed)
            co_return std::nullopt;
        QByteArray plain = co_await m_cipher.decrypt(*sealed);
        // Only decrypted bytes are cached, under the full id with its prefix. A missing blob or a
        // failed decrypt stores nothing, so the next call tries the disk again.
        m_bytes.put(resourceId, plain);
        co_return plain;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[MaterialLibrary] readBytes failed: ") + errorMessage(e);
        co_return std::nullopt;
    }
}

std::optional<QByteArray> MaterialLibraryService::cachedBytes(const QString &resourceId) {
    return m_bytes.get(resourceId);
}

// Accepts JPEG as well as PNG, going by the leading bytes: eight for PNG, three for JPEG. Anything
// else is refused before a decoder is set up.
QCoro::Task<std::optional<QString>> MaterialLibraryService::validatePng(QByteArray bytes) {
    static const char png[] = {char(137), 'P', 'N', 'G', '\r', '\n', char(26), '\n'};
    const bool isPng = bytes.size() >= 8 && bytes.startsWith(QByteArray(png, 8));
    const bool isJpeg = !isPng && bytes.size() >= 3 && bytes.startsWith(QByteArray("\xFF\xD8\xFF", 3));
    if (!isPng && !isJpeg)
        co_return QStringLiteral("invalid_png");
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, isPng ? "png" : "jpeg");
    reader.setDecideFormatFromContent(false);
    // A size over the limit is refused from the header, before a frame is decoded: a small
    // file can name a huge image.
    if (const QSize header = reader.size(); header.isValid() && (header.width() > kMaxDimension || header.height() > kMaxDimension))
        co_return QStringLiteral("too_big_dim");
    const QImage frame = reader.read();
    if (frame.isNull())
        co_return QStringLiteral("invalid_png");
    // Checked again on the decoded frame, since the header check is skipped when the reader cannot
    // give a size in advance. A side of 2048 passes, 2049 does not.
    if (frame.width() > kMaxDimension || frame.height() > kMaxDimension)
        co_return QStringLiteral("too_big_dim");
    co_return std::nullopt;
}

QCoro::Task<std::shared_ptr<void>> MaterialLibraryService::changeTurn() {
    // A loop, not a single test: several waiters may wake from one signal. The first to resume
    // takes the turn, and the others find m_changing set again and go back to waiting.
    while (m_changing)
        co_await qCoro(m_changeDone.get(), &DoneNotifier::finished);
    m_changing = true;
    // The shared_ptr holds no object; it exists for its deleter, which runs even for a null
    // pointer once the last copy goes. Every exit from the caller, early return or exception,
    // therefore ends the turn. The flag is cleared before the signal, so that a woken waiter finds
    // the turn free. The service must outlive the guard, which captures this.
    co_return std::shared_ptr<void>(nullptr, [this](void *) {
        m_changing = false;
        m_changeDone->finish();
    });
}

QCoro::Task<std::pair<std::optional<QString>, std::optional<MaterialLibraryItem>>>
MaterialLibraryService::addPng(QByteArray bytes, std::optional<QString> displayName) {
    using Result = std::pair<std::optional<QString>, std::optional<MaterialLibraryItem>>;
    const auto error = [](const char *token) { return Result{QString::fromLatin1(token), std::nullopt}; };
    if (!m_blobs || !m_manifest)
        co_return error("not_initialized");
    if (bytes.size() > kMaxBytes)
        co_return error("too_large");
    if (const std::optional<QString> invalid = co_await validatePng(bytes))
        co_return Result{*invalid, std::nullopt};
    const QString sha = crypto::sha256Hex(bytes);
    // Validation and hashing are done before this point, so they do not hold up other changes. The
    // list must be read after the turn is taken, or two additions could start from the same list
    // and the later write would drop the earlier item.
    const std::shared_ptr<void> turn = co_await changeTurn();
    const QList<MaterialLibraryItem> current = co_await listItems();
    // The hash is of the plain bytes. A known image returns its existing item as a success,
    // ignoring the new display name, and this comes before the limit check, so it also works with
    // 100 items stored.
    for (const MaterialLibraryItem &item : current)
        if (item.sha256 == sha)
            co_return Result{std::nullopt, item};
    if (current.size() >= kMaxItems)
        co_return error("full");
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    try {
        const QByteArray sealed = co_await m_cipher.encrypt(bytes);
        const FilesystemBlobStore blobs = *m_blobs;
        // The blob is written before the manifest names it. A failure in between leaves an
        // unlisted blob, not a listed item without an image.
        co_await blobs.write(uuid, sealed);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[MaterialLibrary] write_failed: ") + errorMessage(e);
        co_return error("write_failed");
    }
    MaterialLibraryItem item;
    item.resourceId = kUserPrefix + uuid;
    item.displayName = displayName.value_or(QStringLiteral("Custom ") + uuid);
    item.addedAtMs = QDateTime::currentMSecsSinceEpoch();
    item.sha256 = sha;
    // The new item goes in front, so the manifest and the pack built from it run from newest to
    // oldest.
    QList<MaterialLibraryItem> next{item};
    next << current;
    if (!co_await persist(next))
        co_return error("write_failed");
    m_bytes.put(item.resourceId, bytes);
    co_return Result{std::nullopt, item};
}

// Both callers hold the change turn, and a new caller must too, since the whole manifest is
// replaced by the list passed in.
QCoro::Task<bool> MaterialLibraryService::persist(QList<MaterialLibraryItem> items) {
    if (!m_manifest)
        co_return false;
    const QString path = *m_manifest;
    try {
        Json array = Json::array();
        for (const MaterialLibraryItem &item : items)
            array.push_back(item.toJson());
        const QByteArray sealed = co_await m_cipher.encrypt(dumpJson(array));
        writeFileAtomic(path, sealed);
        const QFileInfo info(path);
        // Memory follows only after the file is written. On failure the old list, stamps and
        // revision stay; on success the stamps match the new file, so the next listItems needs no
        // decrypt.
        m_items = items;
        m_itemsModified = info.lastModified();
        m_itemsSize = info.size();
        ++m_revision;
        emit revisionChanged(m_revision);
        co_return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[MaterialLibrary] manifest persist failed: ") + errorMessage(e);
        co_return false;
    }
}

// Only the manifest entry goes. The blob file and any cached bytes stay, so readBytes can still
// answer for the removed id. An unknown id returns false without a write.
QCoro::Task<bool> MaterialLibraryService::removeItem(QString resourceId) {
    if (!m_manifest)
        co_return false;
    const std::shared_ptr<void> turn = co_await changeTurn();
    const QList<MaterialLibraryItem> current = co_await listItems();
    QList<MaterialLibraryItem> kept;
    for (const MaterialLibraryItem &item : current)
        if (item.resourceId != resourceId)
            kept.append(item);
    if (kept.size() == current.size())
        co_return false;
    co_return co_await persist(kept);
}

QCoro::Task<std::optional<QString>> MaterialLibraryService::sha256ForResourceId(QString resourceId) {
    if (!resourceId.startsWith(kUserPrefix) || !m_manifest)
        co_return std::nullopt;
    const QList<MaterialLibraryItem> items = co_await listItems();
    for (const MaterialLibraryItem &item : items)
        if (item.resourceId == resourceId)
            co_return item.sha256;
    co_return std::nullopt;
}

QCoro::Task<StickerPack> MaterialLibraryService::currentPack() {
    const QList<MaterialLibraryItem> items = co_await listItems();
    QList<StickerSpec> specs;
    specs.reserve(items.size());
    for (const MaterialLibraryItem &item : items)
        specs.append(specFromMaterialItem(item));
    co_return buildMaterialLibraryPack(specs);
}

// Clears memory only. The manifest path and blob store stay set, so the library remains usable,
// and the next listItems reads the file because no time stamp is left to match.
void MaterialLibraryService::dispose() {
    m_itemsModified.reset();
    m_itemsSize = -1;
    m_items.clear();
    m_bytes.clear();
}

} // namespace zd
