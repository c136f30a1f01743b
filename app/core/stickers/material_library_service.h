#pragma once
// The machine-local library of the user's own sticker images (PNG or JPEG), shared by all
// vaults. Every file of it, the manifest ".index.json.enc" and each image blob, is sealed
// with the machine-bound cipher; without a keychain key the library stays disabled and
// reads as empty. Images are named "user-" + a random UUID.
#include "core/stickers/machine_bound_cipher.h"
#include "core/stickers/sticker_pack.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <list>
#include <memory>
#include <optional>
#include <utility>

namespace zd {

class DoneNotifier;

struct MaterialLibraryItem {
    QString resourceId;
    QString displayName;
    qint64 addedAtMs = 0;
    QString sha256;
    std::optional<QString> etag;
    std::optional<qint64> lastModifiedRemoteMs;

    Json toJson() const;
    // Nothing for an entry that is not an object or has no text "resourceId"; raises
    // FormatError for an "etag" or "lastModifiedRemoteMs" of a wrong type.
    static std::optional<MaterialLibraryItem> fromJson(const Json &json);
    bool operator==(const MaterialLibraryItem &) const = default;
};

StickerSpec specFromMaterialItem(const MaterialLibraryItem &item);

// One blob per key, "<key>.bin" in its folder.
class FilesystemBlobStore {
public:
    explicit FilesystemBlobStore(QString folder) : m_folder(std::move(folder)) {}
    QString fileFor(const QString &key) const;
    // Nothing when missing or unreadable (logged).
    QCoro::Task<std::optional<QByteArray>> read(QString key) const;
    // Raises IoError.
    QCoro::Task<void> write(QString key, QByteArray bytes) const;
    const QString &folder() const { return m_folder; }

private:
    QString m_folder;
};

// Plain image bytes by resource id, the least recently used going first beyond 50 entries.
class LruBytesCache {
public:
    static constexpr int kCapacity = 50;
    std::optional<QByteArray> get(const QString &key);
    void put(const QString &key, const QByteArray &bytes);
    void clear() { m_entries.clear(); }
    int size() const { return int(m_entries.size()); }

private:
    std::list<std::pair<QString, QByteArray>> m_entries; // oldest first
};

class MaterialLibraryService : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxBytes = 2'097'152;
    static constexpr int kMaxDimension = 2048;
    static constexpr int kMaxItems = 100;

    // The process's library, in the application support folder, over the process keychain.
    static MaterialLibraryService &instance();
    // A library under `supportFolder` (its "material_library" folder) over `keychain`
    // (null: the process keychain).
    explicit MaterialLibraryService(QString supportFolder = {}, KeychainBackend *keychain = nullptr,
                                    QObject *parent = nullptr);
    ~MaterialLibraryService() override;

    QCoro::Task<bool> init();
    bool enabled() const { return m_enabled; }
    int revision() const { return m_revision; }
    bool migrating() const { return m_migrating; }
    void setMigrating(bool migrating);
    QString libraryFolder() const;

    QCoro::Task<QList<MaterialLibraryItem>> listItems();
    QCoro::Task<std::optional<QByteArray>> readBytes(QString resourceId);
    std::optional<QByteArray> cachedBytes(const QString &resourceId);
    // (error token, item): exactly one is present.
    QCoro::Task<std::pair<std::optional<QString>, std::optional<MaterialLibraryItem>>>
    addPng(QByteArray bytes, std::optional<QString> displayName = std::nullopt);
    QCoro::Task<bool> removeItem(QString resourceId);
    QCoro::Task<std::optional<QString>> sha256ForResourceId(QString resourceId);
    QCoro::Task<StickerPack> currentPack();
    void dispose();

    // "invalid_png", "too_big_dim" or nothing for a usable image.
    static QCoro::Task<std::optional<QString>> validatePng(QByteArray bytes);

signals:
    void revisionChanged(int revision);
    void migratingChanged(bool migrating);

private:
    QCoro::Task<bool> persist(QList<MaterialLibraryItem> items);
    // Manifest changes run one at a time; the turn ends when the returned guard goes.
    QCoro::Task<std::shared_ptr<void>> changeTurn();

    QString m_supportFolder;
    MachineBoundCipher m_cipher;
    std::optional<FilesystemBlobStore> m_blobs;
    std::optional<QString> m_manifest;
    LruBytesCache m_bytes;
    int m_revision = 0;
    bool m_migrating = false;
    QList<MaterialLibraryItem> m_items;
    std::optional<QDateTime> m_itemsModified;
    qint64 m_itemsSize = -1;
    bool m_initStarted = false;
    bool m_enabled = false;
    bool m_changing = false;
    std::unique_ptr<DoneNotifier> m_changeDone;
};

} // namespace zd
