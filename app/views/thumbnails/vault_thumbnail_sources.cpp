/*
 * Connects the thumbnail service to the open vault and to the process-wide file, ink, settings and
 * diagram services. The vault is looked up again on each call and no pointer to it is kept as a
 * member, so one object serves whichever vault is open. Without a vault, `readBlob`, `removeBlob`
 * and the two id listings return a plain result, while reading a document or writing a blob goes
 * through `EncryptedRepo::to()`, which raises.
 */
#include "views/thumbnails/vault_thumbnail_sources.h"

#include "core/diagram/diagram_render_service.h"
#include "core/settings/settings_service.h"
#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"
#include "utils/json_util.h"
#include "views/thumbnails/thumbnail_disk_record.h"

#include <QDir>
#include <nlohmann/json.hpp>
#include <QFile>
#include <QFileInfo>

namespace zd {

namespace {

// A key may contain folders: "a/b" becomes "a/b.enc.json" under the vault's root.
QString thumbSourcesBlobFile(const EncryptedRepo &repo, const QString &key) {
    return QDir(repo.rootPath()).filePath(key + QStringLiteral(".enc.json"));
}

std::function<const NoteTagResolver *()> &thumbSourcesTagSource() {
    static std::function<const NoteTagResolver *()> source;
    return source;
}

} // namespace

void setThumbnailTagSource(std::function<const NoteTagResolver *()> tags) { thumbSourcesTagSource() = std::move(tags); }

VaultThumbnailSources::VaultThumbnailSources(std::function<const NoteTagResolver *()> tags) : m_tags(std::move(tags)) {}

QCoro::Task<std::optional<Json>> VaultThumbnailSources::readDocument(QString noteId) {
    EncryptedRepo &repo = EncryptedRepo::to();
    QCoro::Task<std::optional<Json>> read = repo.notes().readPrimaryJson(noteId);
    co_return co_await std::move(read);
}

// A closed or locked vault and a missing file all give none, so a caller can treat them as "no
// picture yet"; an existing file that cannot be used raises instead.
QCoro::Task<std::optional<QByteArray>> VaultThumbnailSources::readBlob(QString key, qint64 maxBytes) {
    EncryptedRepo *repo = EncryptedRepo::currentOrNull();
    if (!repo || !repo->isUnlocked())
        co_return std::nullopt;
    const QFileInfo file(thumbSourcesBlobFile(*repo, key));
    if (!file.exists())
        co_return std::nullopt;
    // Sealing adds a little; a file far above the limit is not read into memory at all.
    if (file.size() > maxBytes * 2)
        throw FormatError(QStringLiteral("the file has %1 bytes, more than a thumbnail can").arg(file.size()));
    QCoro::Task<std::optional<QByteArray>> read = repo->readVaultBlob(key);
    std::optional<QByteArray> bytes = co_await std::move(read);
    // The file was found above, so an empty result here means it did not open, not that there is
    // no blob.
    if (!bytes)
        throw FormatError(QStringLiteral("it does not open with this vault's key"));
    co_return bytes;
}

QCoro::Task<void> VaultThumbnailSources::writeBlob(QString key, QByteArray bytes) {
    EncryptedRepo &repo = EncryptedRepo::to();
    QCoro::Task<void> write = repo.writeVaultBlob(std::move(key), std::move(bytes));
    co_await std::move(write);
}

bool VaultThumbnailSources::removeBlob(const QString &key) {
    EncryptedRepo *repo = EncryptedRepo::currentOrNull();
    if (!repo)
        return true;
    const QString path = thumbSourcesBlobFile(*repo, key);
    // The existence check comes first because `QFile::remove` returns false for a missing file,
    // which counts as success here.
    return !QFileInfo::exists(path) || QFile::remove(path);
}

// Needs no unlocked vault, since only file names are read. A missing folder gives an empty list,
// and names that `noteIdOfThumbnailFile` does not recognise are passed over.
QStringList VaultThumbnailSources::thumbnailNoteIds() {
    QStringList ids;
    EncryptedRepo *repo = EncryptedRepo::currentOrNull();
    if (!repo)
        return ids;
    const QDir dir(QDir(repo->rootPath()).filePath(QStringLiteral("thumbnails")));
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
        if (std::optional<QString> id = noteIdOfThumbnailFile(name))
            ids << *id;
    return ids;
}

// None and an empty list differ: none means the notes cannot be known now, an empty list that no
// note may keep a picture. A caller that clears leftovers by this list must not take the first for
// the second.
std::optional<QStringList> VaultThumbnailSources::noteIds() {
    EncryptedRepo *repo = EncryptedRepo::currentOrNull();
    if (!repo || !repo->isUnlocked())
        return std::nullopt;
    QStringList ids;
    for (const IndexRecord &record : repo->index().items())
        if (!record.hasNp)
            ids << record.id;
    return ids;
}

QCoro::Task<std::optional<QByteArray>> VaultThumbnailSources::resolveResource(QString noteId, QString resourceId) {
    QCoro::Task<std::optional<QByteArray>> load = FileService::instance().resolveResource(noteId, resourceId);
    co_return co_await std::move(load);
}

QCoro::Task<InkLoadResult> VaultThumbnailSources::loadInk(QString noteId, QString blobId) {
    QCoro::Task<InkLoadResult> load = InkStrokeStore::instance().load(noteId, blobId);
    co_return co_await std::move(load);
}

QCoro::Task<AppSettings> VaultThumbnailSources::loadSettings() {
    QCoro::Task<AppSettings> load = SettingsService::instance().loadApp();
    co_return co_await std::move(load);
}

// As with the tag colours, a resolver source given to the constructor decides alone, even when it
// returns null. The shared one is tested before the call because calling an empty `std::function`
// throws.
const NoteTagResolver *VaultThumbnailSources::tags() {
    if (m_tags)
        return m_tags();
    const auto &shared = thumbSourcesTagSource();
    return shared ? shared() : nullptr;
}

int VaultThumbnailSources::diagramRevision() { return DiagramRenderService::instance().cacheRevision(); }

// Only looks in the cache and starts no render. The bytes are passed on unchecked, so a cached
// result without a picture comes back as an empty array rather than none.
std::optional<QByteArray> VaultThumbnailSources::cachedDiagramPng(const QString &code, const QString &language) {
    const std::optional<DiagramRenderResult> render = DiagramRenderService::instance().peekCacheForCode(code, language);
    if (!render)
        return std::nullopt;
    return render->pngBytes;
}

} // namespace zd
