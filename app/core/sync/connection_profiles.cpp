#include "core/sync/connection_profiles.h"

#include "core/ai/ai_secret_storage.h"
#include "core/crypto/crypto.h"
#include "core/keychain/keychain.h"
#include "core/settings/app_settings.h"

#include <QLoggingCategory>
#include <QUuid>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace zd::sync {

namespace {
using Json = nlohmann::ordered_json;

QString textMember(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw std::invalid_argument(std::string("profile member ") + key + " is not text");
    return QString::fromStdString(it->get<std::string>()).trimmed();
}

AiSecretSlot aiSlotOf(ConnectionSlot slot) {
    switch (slot) {
    case ConnectionSlot::aiBackup: return AiSecretSlot::backup;
    case ConnectionSlot::aiEmbedding: return AiSecretSlot::embedding;
    default: return AiSecretSlot::primary;
    }
}

QString &apiKeyField(AppSettings &s, ConnectionSlot slot) {
    switch (slot) {
    case ConnectionSlot::aiBackup: return s.aiBackupApiKey;
    case ConnectionSlot::aiEmbedding: return s.aiEmbeddingApiKey;
    default: return s.aiApiKey;
    }
}

std::optional<QString> &activeIdField(AppSettings &s, ConnectionSlot slot) {
    switch (slot) {
    case ConnectionSlot::webdav: return s.activeWebdavProfileId;
    case ConnectionSlot::aiBackup: return s.activeAiBackupProfileId;
    case ConnectionSlot::aiEmbedding: return s.activeAiEmbeddingProfileId;
    case ConnectionSlot::aiPrimary: break;
    }
    return s.activeAiProfileId;
}

struct AiFields {
    QString *providerType;
    QString *baseUrl;
    QString *model;
};

AiFields aiFields(AppSettings &s, ConnectionSlot slot) {
    switch (slot) {
    case ConnectionSlot::aiBackup: return {&s.aiBackupProviderType, &s.aiBackupBaseUrl, &s.aiBackupModel};
    case ConnectionSlot::aiEmbedding: return {&s.aiEmbeddingProviderType, &s.aiEmbeddingBaseUrl, &s.aiEmbeddingModel};
    default: return {&s.aiProviderType, &s.aiBaseUrl, &s.aiModel};
    }
}
} // namespace

// ---- records -----------------------------------------------------------------------------

QString connectionKindWire(ConnectionKind kind) {
    return kind == ConnectionKind::ai ? QStringLiteral("ai") : QStringLiteral("webdav");
}

std::optional<ConnectionKind> connectionKindFromWire(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    for (ConnectionKind k : {ConnectionKind::webdav, ConnectionKind::ai})
        if (connectionKindWire(k) == *text)
            return k;
    return std::nullopt;
}

Json ConnectionProfile::toJson() const {
    Json out = Json::object();
    out["id"] = id.toStdString();
    out["kind"] = connectionKindWire(kind).toStdString();
    out["name"] = name.toStdString();
    out["url"] = url.toStdString();
    out["user"] = user.toStdString();
    out["skipCertVerification"] = skipCertVerification;
    out["providerType"] = providerType.toStdString();
    out["model"] = model.toStdString();
    return out;
}

std::optional<ConnectionProfile> ConnectionProfile::fromJson(const Json &value) {
    if (!value.is_object())
        return std::nullopt;
    ConnectionProfile p;
    p.id = textMember(value, "id");
    if (p.id.isEmpty())
        return std::nullopt;
    std::optional<QString> kindText;
    if (const auto it = value.find("kind"); it != value.end() && !it->is_null())
        kindText = textMember(value, "kind");
    const auto kind = connectionKindFromWire(kindText);
    if (!kind)
        return std::nullopt;
    p.kind = *kind;
    p.name = textMember(value, "name");
    p.url = textMember(value, "url");
    p.user = textMember(value, "user");
    p.providerType = textMember(value, "providerType");
    p.model = textMember(value, "model");
    const auto skip = value.find("skipCertVerification");
    p.skipCertVerification = skip != value.end() && skip->is_boolean() && skip->get<bool>();
    return p;
}

ConnectionProfile ConnectionProfile::copyWith(std::optional<QString> newName, std::optional<QString> newUrl,
                                              std::optional<QString> newUser, std::optional<bool> newSkip) const {
    ConnectionProfile copy = *this;
    if (newName)
        copy.name = *newName;
    if (newUrl)
        copy.url = *newUrl;
    if (newUser)
        copy.user = *newUser;
    if (newSkip)
        copy.skipCertVerification = *newSkip;
    return copy;
}

QString ConnectionProfile::toString() const {
    return QStringLiteral("ConnectionProfile(%1, id=%2, name=%3)").arg(connectionKindWire(kind), id, name);
}

QString ConnectionProfile::newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QList<ConnectionProfile> profilesOf(const AppSettings &settings) {
    QList<ConnectionProfile> out;
    try {
        for (const JsonBox &box : settings.connectionProfiles)
            if (auto p = ConnectionProfile::fromJson(box.get()))
                out.append(*p);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[ConnectionProfile] stored profiles unreadable:" << e.what();
        out.clear();
    }
    return out;
}

AppSettings withProfiles(const AppSettings &settings, const QList<ConnectionProfile> &profiles) {
    AppSettings out = settings;
    out.connectionProfiles.clear();
    for (const ConnectionProfile &p : profiles)
        out.connectionProfiles.append(JsonBox(p.toJson()));
    return out;
}

QString connectionSlotName(ConnectionSlot slot) {
    switch (slot) {
    case ConnectionSlot::webdav: return QStringLiteral("webdav");
    case ConnectionSlot::aiPrimary: return QStringLiteral("aiPrimary");
    case ConnectionSlot::aiBackup: return QStringLiteral("aiBackup");
    case ConnectionSlot::aiEmbedding: return QStringLiteral("aiEmbedding");
    }
    return {};
}

// ---- slots -------------------------------------------------------------------------------

namespace ConnectionSlots {

QCoro::Task<QString> currentSecretOf(AppSettings settings, ConnectionSlot slot) {
    if (slot != ConnectionSlot::webdav)
        co_return apiKeyField(settings, slot);
    const QString account = legacyWebdavKeychainKey(settings.webdavUrl.value_or(QString()),
                                                    settings.webdavUser.value_or(QString()));
    const std::optional<QString> stored = co_await SyncKeychain::tryReadPassword(account);
    co_return stored.value_or(QString());
}

AppSettings applyFields(const AppSettings &settings, ConnectionSlot slot, const ConnectionProfile &profile,
                        const QString &secret) {
    AppSettings out = settings;
    if (slot == ConnectionSlot::webdav) {
        out.syncProvider = QStringLiteral("webdav");
        out.webdavUrl = profile.url;
        out.webdavUser = profile.user;
        out.webdavSkipCertVerification = profile.skipCertVerification;
    } else {
        const AiFields f = aiFields(out, slot);
        *f.providerType = profile.providerType;
        *f.baseUrl = profile.url;
        *f.model = profile.model;
        if (!secret.isEmpty())
            apiKeyField(out, slot) = secret;
    }
    activeIdField(out, slot) = profile.id;
    return out;
}

ConnectionProfile captureCurrent(const AppSettings &settings, ConnectionSlot slot, const QString &name) {
    ConnectionProfile p;
    p.id = ConnectionProfile::newId();
    p.name = name;
    if (slot == ConnectionSlot::webdav) {
        p.kind = ConnectionKind::webdav;
        p.url = settings.webdavUrl.value_or(QString()).trimmed();
        p.user = settings.webdavUser.value_or(QString()).trimmed();
        p.skipCertVerification = settings.webdavSkipCertVerification;
        p.providerType = QStringLiteral("webdav");
        return p;
    }
    AppSettings copy = settings;
    const AiFields f = aiFields(copy, slot);
    p.kind = ConnectionKind::ai;
    p.url = *f.baseUrl;
    p.providerType = *f.providerType;
    p.model = *f.model;
    return p;
}

} // namespace ConnectionSlots

QString legacyWebdavKeychainKey(const QString &url, const QString &user) {
    return url.trimmed() + QLatin1Char('|') + user.trimmed();
}

// ---- keychain ----------------------------------------------------------------------------

QString SyncKeychain::keyFor(const QString &account) {
    return QStringLiteral("sync_pwd_") + crypto::sha256Hex((QStringLiteral("sync:") + account).toUtf8());
}

QCoro::Task<std::optional<QString>> SyncKeychain::readPassword(QString account) {
    co_return co_await keychain().read(keyFor(account));
}

QCoro::Task<std::optional<QString>> SyncKeychain::tryReadPassword(QString account) {
    try {
        co_return co_await readPassword(account);
    } catch (const KeychainError &e) {
        qWarning().noquote() << "[SyncKeychain] read failed:" << e.what();
    }
    co_return std::nullopt;
}

QCoro::Task<void> SyncKeychain::savePassword(QString account, QString password) {
    co_await keychain().write(keyFor(account), password);
}

QCoro::Task<void> SyncKeychain::deletePassword(QString account) {
    co_await keychain().remove(keyFor(account));
}

QString ConnectionSecretStorage::keyFor(const QString &id) {
    return QStringLiteral("cp:") + id;
}

QCoro::Task<std::optional<QString>> ConnectionSecretStorage::read(QString id) {
    if (id.isEmpty())
        co_return std::nullopt;
    try {
        co_return co_await keychain().read(keyFor(id));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[ConnectionSecret] read failed:" << e.what();
    }
    co_return std::nullopt;
}

QCoro::Task<void> ConnectionSecretStorage::write(QString id, QString secret) {
    if (id.isEmpty())
        co_return;
    try {
        if (secret.isEmpty())
            co_await keychain().remove(keyFor(id));
        else
            co_await keychain().write(keyFor(id), secret);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[ConnectionSecret] write failed:" << e.what();
    }
}

QCoro::Task<void> ConnectionSecretStorage::remove(QString id) {
    if (id.isEmpty())
        co_return;
    try {
        co_await keychain().remove(keyFor(id));
    } catch (const std::exception &e) {
        // A secret left behind by a failed delete is harmless: nothing reads it without its
        // profile. Noted for the diagnostics log all the same.
        qInfo().noquote() << "[ConnectionSecret] delete failed:" << e.what();
    }
}

// ---- applier -----------------------------------------------------------------------------

QCoro::Task<AppSettings> ConnectionProfileApplier::applySlot(AppSettings settings, ConnectionProfile profile,
                                                             ConnectionSlot slot) {
    const QString secret = (co_await ConnectionSecretStorage::read(profile.id)).value_or(QString());
    if (!secret.isEmpty()) {
        if (slot == ConnectionSlot::webdav)
            co_await SyncKeychain::savePassword(legacyWebdavKeychainKey(profile.url, profile.user), secret);
        else
            co_await AiSecretStorage::write(aiSlotOf(slot), secret);
    } else {
        qInfo().noquote() << "[ConnectionProfile] activate " + connectionSlotName(slot) +
                                 " without stored secret — leaving existing credential untouched";
    }
    co_return ConnectionSlots::applyFields(settings, slot, profile, secret);
}

QCoro::Task<AppSettings> ConnectionProfileApplier::reapplyAfterEdit(AppSettings settings, ConnectionProfile edited) {
    QList<ConnectionProfile> profiles = profilesOf(settings);
    for (ConnectionProfile &p : profiles)
        if (p.id == edited.id)
            p = edited;
    AppSettings out = withProfiles(settings, profiles);
    if (out.activeWebdavProfileId == edited.id)
        out = co_await applySlot(out, edited, ConnectionSlot::webdav);
    co_return out;
}

QCoro::Task<void> ConnectionProfileApplier::mirrorAiSecretsToProfiles(AppSettings settings) {
    for (ConnectionSlot slot : {ConnectionSlot::aiPrimary, ConnectionSlot::aiBackup, ConnectionSlot::aiEmbedding}) {
        const QString id = activeIdField(settings, slot).value_or(QString());
        if (id.isEmpty())
            continue;
        const QString secret = co_await ConnectionSlots::currentSecretOf(settings, slot);
        if (!secret.isEmpty())
            co_await ConnectionSecretStorage::write(id, secret);
    }
}

QCoro::Task<AppSettings> ConnectionProfileApplier::syncProfileAfterExternalWebdavSave(AppSettings settings,
                                                                                      QString password, QString url,
                                                                                      QString user) {
    const QString activeId = settings.activeWebdavProfileId.value_or(QString());
    if (activeId.isEmpty())
        co_return settings;
    std::optional<ConnectionProfile> active;
    for (const ConnectionProfile &p : profilesOf(settings))
        if (p.id == activeId)
            active = p;
    if (!active)
        co_return settings;
    if (active->url.trimmed() == url.trimmed() && active->user.trimmed() == user.trimmed()) {
        if (!password.isEmpty())
            co_await ConnectionSecretStorage::write(activeId, password);
        co_return settings;
    }
    qInfo().noquote() << "[ConnectionProfile] external save diverged from active profile — clearing selection";
    settings.activeWebdavProfileId = QString();
    co_return settings;
}

// ---- migration ---------------------------------------------------------------------------

LegacyConnectionSnapshot LegacyConnectionSnapshot::of(const AppSettings &s) {
    LegacyConnectionSnapshot snap;
    snap.syncProvider = s.syncProvider;
    snap.webdavUrl = s.webdavUrl.value_or(QString());
    snap.webdavUser = s.webdavUser.value_or(QString());
    snap.webdavSkipCertVerification = s.webdavSkipCertVerification;
    snap.aiProviderType = s.aiProviderType;
    snap.aiBaseUrl = s.aiBaseUrl;
    snap.aiModel = s.aiModel;
    snap.aiBackupProviderType = s.aiBackupProviderType;
    snap.aiBackupBaseUrl = s.aiBackupBaseUrl;
    snap.aiBackupModel = s.aiBackupModel;
    snap.aiEmbeddingProviderType = s.aiEmbeddingProviderType;
    snap.aiEmbeddingBaseUrl = s.aiEmbeddingBaseUrl;
    snap.aiEmbeddingModel = s.aiEmbeddingModel;
    return snap;
}

ConnectionMigrationPlan planConnectionMigration(const QList<ConnectionProfile> &existing,
                                                const LegacyConnectionSnapshot &defaults,
                                                const MigrationLabels &labels,
                                                const LegacyConnectionSnapshot &current) {
    ConnectionMigrationPlan plan;
    plan.profiles = existing;
    const auto hasKind = [&](ConnectionKind kind) {
        return std::any_of(existing.begin(), existing.end(), [kind](const ConnectionProfile &p) { return p.kind == kind; });
    };
    if (!hasKind(ConnectionKind::webdav)) {
        const QString url = current.webdavUrl.trimmed();
        const QString user = current.webdavUser.trimmed();
        if (!url.isEmpty() || !user.isEmpty()) {
            ConnectionProfile p;
            p.id = ConnectionProfile::newId();
            p.kind = ConnectionKind::webdav;
            p.name = labels.webdav;
            p.url = url;
            p.user = user;
            p.skipCertVerification = current.webdavSkipCertVerification;
            p.providerType = QStringLiteral("webdav");
            plan.profiles.append(p);
            plan.secretJobs.append({legacyWebdavKeychainKey(url, user), p.id});
            plan.webdavProfileId = p.id;
        }
    }
    if (!hasKind(ConnectionKind::ai)) {
        const auto addAi = [&](const QString &label, const QString &providerType, const QString &baseUrl,
                               const QString &model, const QString &legacyKey, bool hasSecret,
                               const QString &defaultProviderType, const QString &defaultBaseUrl,
                               std::optional<QString> &activeId) {
            if (providerType.isEmpty() && baseUrl.isEmpty())
                return;
            if (!hasSecret && providerType == defaultProviderType && baseUrl == defaultBaseUrl)
                return;
            ConnectionProfile p;
            p.id = ConnectionProfile::newId();
            p.kind = ConnectionKind::ai;
            p.name = label;
            p.url = baseUrl;
            p.providerType = providerType;
            p.model = model;
            plan.profiles.append(p);
            plan.secretJobs.append({legacyKey, p.id});
            activeId = p.id;
        };
        addAi(labels.ai, current.aiProviderType, current.aiBaseUrl, current.aiModel,
              AiSecretSlots::account(AiSecretSlot::primary), current.hasAiSecret, defaults.aiProviderType,
              defaults.aiBaseUrl, plan.aiProfileId);
        addAi(labels.aiBackup, current.aiBackupProviderType, current.aiBackupBaseUrl, current.aiBackupModel,
              AiSecretSlots::account(AiSecretSlot::backup), current.hasAiBackupSecret, defaults.aiBackupProviderType,
              defaults.aiBackupBaseUrl, plan.aiBackupProfileId);
        addAi(labels.aiEmbedding, current.aiEmbeddingProviderType, current.aiEmbeddingBaseUrl,
              current.aiEmbeddingModel, AiSecretSlots::account(AiSecretSlot::embedding), current.hasAiEmbeddingSecret,
              defaults.aiEmbeddingProviderType, defaults.aiEmbeddingBaseUrl, plan.aiEmbeddingProfileId);
    }
    return plan;
}

QCoro::Task<AppSettings> ConnectionProfileService::migrateIfNeeded(AppSettings settings, MigrationLabels labels,
                                                                   bool *changed) {
    if (changed)
        *changed = false;
    const auto hasSecret = [](const std::optional<QString> &s) { return s && !s->isEmpty(); };
    const bool primary = hasSecret(co_await AiSecretStorage::read(AiSecretSlot::primary));
    const bool backup = hasSecret(co_await AiSecretStorage::read(AiSecretSlot::backup));
    const bool embedding = hasSecret(co_await AiSecretStorage::read(AiSecretSlot::embedding));

    const LegacyConnectionSnapshot defaults = LegacyConnectionSnapshot::of(AppSettings{});
    LegacyConnectionSnapshot current = LegacyConnectionSnapshot::of(settings);
    current.hasAiSecret = primary;
    current.hasAiBackupSecret = backup;
    current.hasAiEmbeddingSecret = embedding;
    const ConnectionMigrationPlan plan = planConnectionMigration(profilesOf(settings), defaults, labels, current);
    if (plan.secretJobs.isEmpty())
        co_return settings;

    for (const SecretCopyJob &job : plan.secretJobs) {
        const auto profile = std::find_if(plan.profiles.begin(), plan.profiles.end(),
                                          [&](const ConnectionProfile &p) { return p.id == job.profileId; });
        if (profile == plan.profiles.end())
            continue;
        std::optional<QString> secret;
        if (profile->kind == ConnectionKind::ai) {
            if (const auto slot = AiSecretSlots::fromAccount(job.legacyKey))
                secret = co_await AiSecretStorage::read(*slot);
        } else {
            secret = co_await SyncKeychain::readPassword(job.legacyKey);
        }
        if (secret && !secret->isEmpty())
            co_await ConnectionSecretStorage::write(job.profileId, *secret);
    }
    qInfo().noquote() << QStringLiteral("[ConnectionProfile] migrated %1 profile(s)").arg(plan.secretJobs.size());
    AppSettings out = withProfiles(settings, plan.profiles);
    if (plan.webdavProfileId)
        out.activeWebdavProfileId = plan.webdavProfileId;
    if (plan.aiProfileId)
        out.activeAiProfileId = plan.aiProfileId;
    if (plan.aiBackupProfileId)
        out.activeAiBackupProfileId = plan.aiBackupProfileId;
    if (plan.aiEmbeddingProfileId)
        out.activeAiEmbeddingProfileId = plan.aiEmbeddingProfileId;
    if (changed)
        *changed = true;
    co_return out;
}

// ---- credential step ---------------------------------------------------------------------

std::optional<QString> resolveEffectiveSyncPassword(const QString &typed, const std::optional<QString> &stored) {
    if (!typed.isEmpty())
        return typed;
    if (stored && !stored->isEmpty())
        return stored;
    return std::nullopt;
}

bool shouldSkipSyncCredentialStep(bool skipRequested, const std::optional<QString> &stored) {
    return skipRequested && stored && !stored->isEmpty();
}

QStringList missingSyncCredentialFields(const QString &password, const QString &passwordLabel, const QString &url,
                                        const QString &urlLabel, const QString &user, const QString &userLabel) {
    QStringList out;
    if (url.trimmed().isEmpty())
        out << urlLabel;
    if (user.trimmed().isEmpty())
        out << userLabel;
    if (password.isEmpty())
        out << passwordLabel;
    return out;
}

} // namespace zd::sync
