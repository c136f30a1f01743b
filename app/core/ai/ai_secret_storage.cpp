#include "core/ai/ai_secret_storage.h"

#include "core/ai/ai_service.h"
#include "core/keychain/keychain.h"
#include "core/settings/app_settings.h"
#include "core/settings/settings_service.h"

#include <QtDebug>

namespace zd {

namespace {
constexpr AiSecretSlot kSlots[] = {AiSecretSlot::primary, AiSecretSlot::backup, AiSecretSlot::embedding};

QString &fieldOf(AppSettings &s, AiSecretSlot slot) {
    switch (slot) {
    case AiSecretSlot::backup:
        return s.aiBackupApiKey;
    case AiSecretSlot::embedding:
        return s.aiEmbeddingApiKey;
    case AiSecretSlot::primary:
        break;
    }
    return s.aiApiKey;
}
} // namespace

QString AiSecretSlots::account(AiSecretSlot slot) {
    switch (slot) {
    case AiSecretSlot::backup:
        return QStringLiteral("ai-backup-api-key");
    case AiSecretSlot::embedding:
        return QStringLiteral("ai-embedding-api-key");
    case AiSecretSlot::primary:
        break;
    }
    return QStringLiteral("ai-api-key");
}

std::optional<AiSecretSlot> AiSecretSlots::fromAccount(const QString &account) {
    for (AiSecretSlot slot : kSlots)
        if (AiSecretSlots::account(slot) == account)
            return slot;
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> AiSecretStorage::read(AiSecretSlot slot) {
    const QString name = AiSecretSlots::account(slot);
    try {
        co_return co_await keychain().read(name);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AiSecretStorage] read" << name << "failed:" << AiService::sanitizeError(errorMessage(e));
    }
    co_return std::nullopt;
}

QCoro::Task<bool> AiSecretStorage::write(AiSecretSlot slot, QString value) {
    const QString name = AiSecretSlots::account(slot);
    try {
        if (value.isEmpty())
            co_await keychain().remove(name);
        else
            co_await keychain().write(name, value);
        co_return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AiSecretStorage] write" << name << "failed:" << AiService::sanitizeError(errorMessage(e));
    }
    co_return false;
}

QCoro::Task<AiSecretMigration> AiSecretStorage::migrateAll(AppSettings &settings) {
    AiSecretMigration out;
    for (AiSecretSlot slot : kSlots) {
        QString &field = fieldOf(settings, slot);
        const std::optional<QString> stored = co_await read(slot);
        if (stored && !stored->isEmpty()) {
            // The keychain wins; a different plaintext key still leaves the file.
            if (!field.isEmpty())
                out.settingsNeedSave = true;
            field = *stored;
            continue;
        }
        if (field.isEmpty())
            continue;
        out.settingsNeedSave = true;
        if (co_await write(slot, field)) {
            out.moved = true;
            qDebug().noquote() << "[AiSecretStorage] migrated" << AiSecretSlots::account(slot) << "from plaintext";
        } else {
            // The key stays in memory for this run only: it never goes back to the file.
            out.failedAccounts.append(AiSecretSlots::account(slot));
        }
    }
    co_return out;
}

QCoro::Task<AppSettings> AiSecretStorage::migrateSettingsFile(SettingsService &service, AiSecretMigration *report) {
    AppSettings settings = co_await service.loadApp();
    const AiSecretMigration migration = co_await migrateAll(settings);
    if (report)
        *report = migration;
    if (!migration.failedAccounts.isEmpty())
        qWarning().noquote() << "[AiSecretStorage] keychain refused" << migration.failedAccounts.join(QStringLiteral(", "))
                             << "- the key is kept for this run only";
    if (migration.settingsNeedSave) {
        try {
            co_await service.saveApp(settings);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[AiSecretStorage] rewriting the settings without keys failed:"
                                 << AiService::sanitizeError(errorMessage(e));
            throw;
        }
    }
    co_return settings;
}

QCoro::Task<QStringList> AiSecretStorage::persistAll(AppSettings settings) {
    QStringList failed;
    for (AiSecretSlot slot : kSlots)
        if (!co_await write(slot, fieldOf(settings, slot)))
            failed.append(AiSecretSlots::account(slot));
    co_return failed;
}

} // namespace zd
