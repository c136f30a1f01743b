#pragma once
// The vault's registry of stored attachments: for each resource id its kind, MIME type,
// plain size, SHA-256, where its encrypted file lies, when it was first recorded and last
// seen, and which notes refer to it. Kept as the vault blob "resource_registry_v1"; the
// store that owns it hands in how that blob is read and written. An older plain file
// "resource_registry_v1.json" is taken in on load, stored encrypted and deleted.
//
// Everything runs on the event loop. Saves are serialised by one chain; a save writes the
// entries as they are when it starts. A registry whose blob could not be read (the vault
// was locked) never overwrites it: every save fails until a load succeeds.
#include "utils/clock.h"
#include "utils/json_util.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace zd {

struct ResourceEntryV1 {
    QString resourceId;
    QString kind = QStringLiteral("asset");
    QString mime = QStringLiteral("application/octet-stream");
    qint64 byteSize = 0;
    qint64 createdAt = 0;
    qint64 lastSeenAt = 0;
    QString storageRelpath;
    std::optional<QString> sha256;
    std::optional<QString> originalName;
    std::optional<QString> ext;
    std::optional<qint64> width;
    std::optional<qint64> height;
    QStringList noteRefs; // sorted ascending

    // Keys in the stored order; optional ones only when set, "note_refs" only when not empty.
    Json toJson() const;
    // A missing or null key takes its default; a present value of the wrong type raises
    // FormatError (the entry is unreadable).
    static ResourceEntryV1 fromJson(const QString &key, const Json &object);
};

struct ResourceHolder {
    QString noteId;
    QString resourceId;
    bool operator==(const ResourceHolder &) const = default;
};

class ResourceRegistryV1 {
public:
    static constexpr qint64 kTouchSaveDelayMs = 800;

    // The blob's text; none when there is no blob or it does not open; raises when the
    // vault is locked.
    using ReadBlob = std::function<QCoro::Task<std::optional<QString>>()>;
    using WriteBlob = std::function<QCoro::Task<void>(QString text)>;

    struct Inferred {
        QString kind;
        QString mime;
        std::optional<QString> ext;
    };

    ResourceRegistryV1(QString vaultDir, QString plainFile, QString blobFile, ReadBlob read, WriteBlob write,
                       Clock &clock = Clock::system());
    ~ResourceRegistryV1();
    ResourceRegistryV1(const ResourceRegistryV1 &) = delete;
    ResourceRegistryV1 &operator=(const ResourceRegistryV1 &) = delete;

    // Does nothing once loaded. A failed blob read leaves the registry not loaded and is
    // not raised.
    QCoro::Task<void> load();
    bool isLoaded() const { return m_loaded; }

    // What is in memory; never loads.
    std::optional<ResourceEntryV1> get(const QString &resourceId) const;
    const std::map<QString, ResourceEntryV1> &entries() const { return m_entries; }

    // Marks the resource as seen by the note; saved 800 ms after the last touch.
    QCoro::Task<void> touch(QString noteId, QString resourceId);
    // Records an attachment just written; saves at once (its failure is raised) unless a
    // batch is open.
    QCoro::Task<void> upsertAttachment(qint64 byteSize, QString noteId, QString attachmentName, QString resourceId,
                                       std::optional<QString> sha256, QString storagePath);
    // Copies the entry of `oldName` to `newName` stored at `newStoragePath` (the old entry
    // stays); nothing when there is none. Never raises.
    QCoro::Task<void> carryEntry(QString oldName, QString noteId, QString newName, QString newStoragePath);
    // True when the same content is already stored for the id at that path.
    QCoro::Task<bool> canSkipAttachmentWriteBySha256(qint64 byteSize, QString noteId, QString resourceId,
                                                     QString sha256, QString storagePath);
    // The smallest id (text order) of the note holding content with this SHA-256.
    QCoro::Task<std::optional<QString>> findReusableResourceIdBySha256InNote(
        QString noteId, QString sha256, std::optional<QString> excludeId = std::nullopt,
        std::function<bool(const QString &)> accept = {});
    // Every (note, resource) stored under "notes/attachments/<note>/" with this SHA-256.
    QCoro::Task<QList<ResourceHolder>> findBySha256(QString sha256);

    // Runs the action with saves held; the outermost batch saves once at its end, also
    // when the action fails (its error is raised after that save).
    template <typename T>
    QCoro::Task<T> batchSaves(std::function<QCoro::Task<T>()> action);
    QCoro::Task<void> batchSaves(std::function<QCoro::Task<void>()> action);
    QCoro::Task<void> flushBatchedSaves();

    // Waits for every save queued so far.
    QCoro::Task<void> whenSaved();

    static QString attachmentDirPrefixFor(const QString &noteId);
    static Inferred inferFromName(const QString &name);
    // Map of id to entry; none when the text is not JSON, its root is not an object, or an
    // entry is unreadable. A missing "resources" object gives an empty map.
    static std::optional<std::map<QString, ResourceEntryV1>> parse(const QString &text);
    // A stored path with "." and ".." resolved by POSIX rules; none when it is empty, names
    // the vault folder itself, is absolute or leaves the vault folder.
    static std::optional<QString> vaultRelativePath(const QString &path);

private:
    QCoro::Task<void> saveNow();
    QCoro::Task<void> doSave();
    void mergeIn(const std::map<QString, ResourceEntryV1> &incoming);
    void deletePlaintext();
    void deletePlaintextTempLeftovers();
    bool recordMatchesPhysicalSize(const ResourceEntryV1 &entry) const;
    QString relativePathOf(const QString &storagePath) const;
    void scheduleTouchSave();
    void beginBatch() { ++m_batchDepth; }
    QCoro::Task<void> endBatch();

    QString m_vaultDir;
    QString m_plainFile;
    QString m_blobFile;
    ReadBlob m_read;
    WriteBlob m_write;
    Clock &m_clock;
    std::map<QString, ResourceEntryV1> m_entries;
    bool m_loaded = false;
    bool m_plainPending = false;
    bool m_touchDirty = false;
    std::optional<Clock::TimerId> m_touchTimer;
    int m_batchDepth = 0;
    bool m_batchDirty = false;
    std::optional<QFuture<void>> m_lastSave;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

template <typename T>
QCoro::Task<T> ResourceRegistryV1::batchSaves(std::function<QCoro::Task<T>()> action) {
    beginBatch();
    std::optional<T> result;
    std::exception_ptr error;
    try {
        QCoro::Task<T> running = action();
        result = co_await std::move(running);
    } catch (...) {
        error = std::current_exception();
    }
    co_await endBatch();
    if (error)
        std::rethrow_exception(error);
    co_return std::move(*result);
}

} // namespace zd
