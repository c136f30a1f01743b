#pragma once
// The assistant's stored conversations inside a vault, encrypted under the vault's master
// key: "chat/sessions.json.enc" lists them, "chat/<id>.session.json.enc" holds one each.
// Every operation names the vault by its folder and takes that folder's lock (but loading).
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class AsyncMutex;
class ChatHistoryVault;
using Json = nlohmann::ordered_json;

class AiChatHistoryService : public QObject {
    Q_OBJECT
public:
    // The current vault store; null when none exists.
    using VaultSource = std::function<std::shared_ptr<ChatHistoryVault>()>;
    struct Settings {
        bool enabled = true;
        int retentionDays = 90;
        int maxSessions = 100;
    };
    using SettingsSource = std::function<QCoro::Task<Settings>()>;

    static AiChatHistoryService &instance();
    AiChatHistoryService();

    void setVaultSource(VaultSource source) { m_vaultSource = std::move(source); }
    // Without one the settings file is read afresh on every save.
    void setSettingsSource(SettingsSource source) { m_settingsSource = std::move(source); }

    // Session ids name files: only 1 to 64 letters, digits, "_" and "-".
    static bool isValidSessionId(const QString &id);

    QCoro::Task<bool> saveSession(Json indexEntry, QString sessionId, Json session, QString vaultDir);
    QCoro::Task<QList<Json>> listSessions(QString vaultDir);
    QCoro::Task<std::optional<Json>> loadSession(QString vaultDir, QString sessionId);
    QCoro::Task<bool> renameSession(QString title, QString sessionId, QString vaultDir);
    // Failures propagate.
    QCoro::Task<void> deleteSession(QString vaultDir, QString sessionId);
    QCoro::Task<void> clearAll(QString vaultDir);
    QCoro::Task<void> reconcileAll(QString vaultDir);
    QCoro::Task<int> adoptOrphanSessions(QString vaultDir, bool replaceLocked = false);
    QCoro::Task<bool> isIndexLocked(QString vaultDir);

    int revision() const { return m_revision; }
    // The current vault store's id; raises StateError when no store exists.
    QString vaultId() const;

    static QString chatDir(const QString &vaultDir);
    static QString indexPath(const QString &vaultDir);
    static QString sessionPath(const QString &vaultDir, const QString &sessionId);

signals:
    void revisionChanged(int revision);

private:
    struct Index;
    AsyncMutex &getLock(const QString &vaultDir);
    std::shared_ptr<ChatHistoryVault> vault() const;
    QCoro::Task<Settings> readSettings();
    QCoro::Task<void> writeEncryptedAtomic(QString path, QString plain);
    QCoro::Task<Index> loadIndexLocked(QString vaultDir);
    QCoro::Task<void> saveIndexLocked(QString vaultDir, QList<Json> entries);
    QCoro::Task<QList<Json>> readableSessionEntriesLocked(QString vaultDir);
    QCoro::Task<void> pruneLocked(QString vaultDir, Settings settings);
    void bumpRevision();

    VaultSource m_vaultSource;
    SettingsSource m_settingsSource;
    QHash<QString, std::shared_ptr<AsyncMutex>> m_locks;
    int m_revision = 0;
};

} // namespace zd
