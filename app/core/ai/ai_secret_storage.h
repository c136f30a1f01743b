#pragma once
// Provider API keys in the keychain, never in the settings file: reads and writes of the
// three slots, the one-time move of an older file's plaintext keys, and the write of all
// three after a settings change.
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

struct AppSettings;
class SettingsService;

enum class AiSecretSlot { primary, backup, embedding };

struct AiSecretSlots {
    static QString account(AiSecretSlot slot);
    static std::optional<AiSecretSlot> fromAccount(const QString &account);
};

// What the start-up move did. `settingsNeedSave` is true whenever the loaded record held a
// plaintext key (only an older file puts one there), so the caller rewrites the file without
// keys even when the keychain already had one or refused the write; `failedAccounts` names
// the slots the keychain refused (their keys live in memory for this run only).
struct AiSecretMigration {
    bool moved = false;
    bool settingsNeedSave = false;
    QStringList failedAccounts;
};

class AiSecretStorage {
public:
    // None when there is no item or the keychain fails (logged).
    static QCoro::Task<std::optional<QString>> read(AiSecretSlot slot);
    // An empty value deletes the item. False when the keychain refused (logged).
    static QCoro::Task<bool> write(AiSecretSlot slot, QString value);
    // Fills the key fields from the keychain, moving plaintext file keys into it.
    static QCoro::Task<AiSecretMigration> migrateAll(AppSettings &settings);
    // The launch step: loads the settings file, runs migrateAll and, when the file held a
    // key, rewrites it without keys. A failed rewrite is logged and raised.
    static QCoro::Task<AppSettings> migrateSettingsFile(SettingsService &service, AiSecretMigration *report = nullptr);
    // Writes the three fields, primary first; the accounts whose write failed.
    static QCoro::Task<QStringList> persistAll(AppSettings settings);
};

} // namespace zd
