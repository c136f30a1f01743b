#pragma once
// The vault folders the user has opened: recent vaults (most recent first), the vault used
// last (opened at start-up) and a bookmark per folder. Stored under "vault_registry" in the
// settings file; nothing is kept in memory. Changes run one at a time, process-wide.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zd {

class FolderBookmarkService;
class SettingsService;

class VaultRegistry {
public:
    static constexpr int kMaxRecents = 24;

    // The stored registry as read; `bookmarks` keep their stored order.
    struct Stored {
        QStringList recents;
        std::optional<QString> lastUsed;
        std::vector<std::pair<QString, QString>> bookmarks;
        bool bookmarksIsObject = false;
        // The stored "bookmarks" object as JSON text, carried over by changes that keep it.
        QByteArray bookmarksJson;
    };

    // Over the process's settings file and this system's bookmarks unless given others.
    explicit VaultRegistry(SettingsService *settings = nullptr, const FolderBookmarkService *bookmarks = nullptr);

    // Absolute, links resolved, normalised; none when the folder does not exist.
    static std::optional<QString> normalize(const QString &path);

    // Never fails: anything unreadable reads as the empty registry.
    QCoro::Task<Stored> read() const;

    QCoro::Task<QStringList> listRecent() const;
    QCoro::Task<std::optional<QString>> getLastUsed() const;
    QCoro::Task<std::optional<QString>> lastUsedOrNull() const;
    QCoro::Task<std::optional<QString>> getBookmark(QString folder) const;

    QCoro::Task<void> addRecent(QString folder);
    QCoro::Task<void> setLastUsed(QString folder);
    QCoro::Task<void> removeRecent(QString folder);
    QCoro::Task<void> saveBookmark(QString folder, QString bookmark);
    // Failures are logged, never raised.
    QCoro::Task<void> createAndSaveBookmark(QString folder);
    QCoro::Task<void> removeBookmark(QString folder);

    QCoro::Task<bool> beginScopedAccess(QString folder) const;
    QCoro::Task<void> beginScopedAccessForAllBookmarks() const;

    // Runs one registry change after every change started before it; the next one may
    // start also when this one fails.
    static QCoro::Task<void> withLock(std::function<QCoro::Task<void>()> action);

private:
    QCoro::Task<void> putFirst(QString folder, bool asLastUsed);
    // Replaces the stored registry; `bookmarks` none keeps the stored object.
    QCoro::Task<void> write(const Stored &stored, const QStringList &recents, const std::optional<QString> &lastUsed,
                            const std::vector<std::pair<QString, QString>> *bookmarks);

    SettingsService *m_settings;
    const FolderBookmarkService *m_bookmarks;
};

// The display name in the folder's ".sync/vault.label" when it is not blank, else (and on
// any read error) the folder's last path component.
QString readVaultLabelSync(const QString &folder);
// The vault's name as lists, cards and headers show it: its label, marked for the installed
// example vault, whose password anyone can know. Never fails.
QString readVaultDisplayLabelSync(const QString &folder);
// `label` with that mark when `folder` is the installed example vault.
QString vaultDisplayLabel(const QString &folder, const QString &label);

} // namespace zd
