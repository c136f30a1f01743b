/*
 * Turns sync bindings and the per-vault sync settings into JSON and back, and reduces an endpoint
 * to a hash that can be kept in a marker file and compared later. Settings, marker and merge state
 * share one ".sync" folder inside the vault, so the path helpers and the resets all start from
 * syncFolder. Loading is split in two: the fromJson parsers throw on a wrongly typed value, while
 * the functions that read files catch this and fall back to defaults or a corrupt mark. The resets
 * collect their outcome per entry in a SyncStateResetResult instead of stopping at the first
 * failure.
 */
#include "core/sync/sync_binding.h"
#include "core/sync/sync_conflicts.h"

#include "core/crypto/crypto.h"
#include "core/settings/vault_paths.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <nlohmann/json.hpp>

#include <cmath>
#include <stdexcept>

namespace zd::sync {

namespace {
using Json = nlohmann::ordered_json;

QString syncFolder(const QString &vaultDir) {
    return QDir(vaultDir).filePath(QStringLiteral(".sync"));
}

// An absent key and a JSON null both give none, while a blank text gives a present but empty
// string: "  " becomes "". Callers that need real content therefore have to test for emptiness as
// well.
std::optional<QString> optionalText(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw std::invalid_argument(std::string("binding key ") + key + " is not text");
    return QString::fromStdString(it->get<std::string>()).trimmed();
}

// An absent value leaves its key out instead of writing null, so a value read back through
// optionalText is absent again.
void putOptional(Json &out, const char *key, const std::optional<QString> &value) {
    if (value)
        out[key] = value->toStdString();
}

// The length is passed explicitly, so the copy doesn't depend on a terminating zero.
QByteArray toBytes(const std::string &text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}
} // namespace

// ---- SyncBinding -------------------------------------------------------------------------

Json SyncBinding::toJson() const {
    // Json is the ordered variant, so keys come out in the order they are set here. bindingsKeyOf
    // compares this text, which means that reordering these lines changes the key of an unchanged
    // binding.
    Json out = Json::object();
    out["provider"] = provider.toStdString();
    putOptional(out, "connectionProfileId", connectionProfileId);
    putOptional(out, "localFolderPath", localFolderPath);
    putOptional(out, "lanHubFingerprint", lanHubFingerprint);
    return out;
}

std::optional<SyncBinding> SyncBinding::fromJson(const Json &value) {
    if (!value.is_object())
        return std::nullopt;
    const auto provider = optionalText(value, "provider");
    if (!provider || provider->isEmpty())
        return std::nullopt;
    SyncBinding binding;
    binding.provider = *provider;
    binding.connectionProfileId = optionalText(value, "connectionProfileId");
    binding.localFolderPath = optionalText(value, "localFolderPath");
    // Lower case here makes two spellings of the same hub fingerprint equal under operator== and
    // in bindingsKeyOf; endpointFingerprintFor lowers it in the same way.
    if (auto hub = optionalText(value, "lanHubFingerprint"))
        binding.lanHubFingerprint = hub->toLower();
    return binding;
}

// Each provider needs just its own field, and the others are ignored: "webdav" with only a
// localFolderPath is incomplete. The provider name is compared with case, and an unknown one is
// never complete, although fromJson accepts it.
bool SyncBinding::isComplete() const {
    // Trims again because the fields are public and may have been set without passing through
    // fromJson.
    const auto filled = [](const std::optional<QString> &v) { return v && !v->trimmed().isEmpty(); };
    if (provider == QLatin1String("webdav"))
        return filled(connectionProfileId);
    if (provider == QLatin1String("local_folder"))
        return filled(localFolderPath);
    if (provider == QLatin1String("lan_hub"))
        return filled(lanHubFingerprint);
    return false;
}

QString SyncBinding::toString() const {
    // All four values go into one arg() call, which substitutes them in a single pass; a "%2"
    // inside a folder path is therefore not taken for a placeholder.
    return QStringLiteral("SyncBinding(%1, cp=%2, dir=%3, hub=%4)")
        .arg(provider, connectionProfileId.value_or(QString()), localFolderPath.value_or(QString()),
             lanHubFingerprint.value_or(QString()));
}

// ---- VaultSyncConfig ---------------------------------------------------------------------

QString VaultSyncConfig::configPath(const QString &vaultDir) {
    return QDir(syncFolder(vaultDir)).filePath(QStringLiteral("sync_config.json"));
}

// A missing key keeps the member's default, and an unknown key is dropped, so it does not survive
// a load followed by a save. Null is accepted for remotePath alone; for the other keys it counts
// as a wrong type and throws.
VaultSyncConfig VaultSyncConfig::fromJson(const Json &object) {
    if (!object.is_object())
        throw std::invalid_argument("sync config is not an object");
    VaultSyncConfig config;
    if (const auto it = object.find("enabled"); it != object.end()) {
        if (!it->is_boolean())
            throw std::invalid_argument("enabled is not a boolean");
        config.enabled = it->get<bool>();
    }
    if (const auto it = object.find("intervalSeconds"); it != object.end()) {
        if (!it->is_number())
            throw std::invalid_argument("intervalSeconds is not a number");
        const double raw = it->get<double>();
        // The check must precede the cast, because converting a double outside the range of int is
        // undefined behaviour. The limit is the largest 32-bit int, applied to both signs.
        if (!std::isfinite(raw) || std::fabs(raw) > 2147483647.0)
            throw std::invalid_argument("intervalSeconds out of range");
        // Fractions are cut toward zero, so 90.9 becomes 90. Zero and negative intervals pass
        // through unchanged.
        config.intervalSeconds = int(std::trunc(raw));
    }
    if (const auto it = object.find("remotePath"); it != object.end() && !it->is_null()) {
        if (!it->is_string())
            throw std::invalid_argument("remotePath is not text");
        config.remotePath = QString::fromStdString(it->get<std::string>());
    }
    if (const auto it = object.find("conflictPolicy"); it != object.end()) {
        if (!it->is_string())
            throw std::invalid_argument("conflictPolicy is not text");
        // Any text is taken over as it stands; the policy is not checked against a list of known
        // names here.
        config.conflictPolicy = QString::fromStdString(it->get<std::string>());
    }
    if (const auto it = object.find("syncReminders"); it != object.end()) {
        if (!it->is_boolean())
            throw std::invalid_argument("syncReminders is not a boolean");
        config.syncReminders = it->get<bool>();
    }
    return config;
}

// One bad value discards the whole file, not just its key: {"enabled": true, "intervalSeconds":
// "600"} throws in fromJson and yields the defaults, with sync off and 900 seconds. A missing file
// gives the same defaults but logs nothing, since that is no error.
VaultSyncConfig VaultSyncConfig::loadSync(const QString &vaultDir) {
    QFile file(configPath(vaultDir));
    if (!file.exists())
        return {};
    try {
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        const QByteArray bytes = file.readAll();
        return fromJson(Json::parse(bytes.constBegin(), bytes.constEnd()));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[sync] sync_config.json unreadable, using the defaults:" << e.what();
        return {};
    }
}

// remotePath is written only when set; the other keys are always present. vaultConfigKeyOf uses
// the same text, so a field added here also becomes part of the change key.
Json VaultSyncConfig::toJson() const {
    Json out = Json::object();
    out["enabled"] = enabled;
    out["intervalSeconds"] = intervalSeconds;
    if (remotePath)
        out["remotePath"] = remotePath->toStdString();
    out["conflictPolicy"] = conflictPolicy.toStdString();
    out["syncReminders"] = syncReminders;
    return out;
}

// Nothing is awaited in the body, so the write runs on the calling thread before the task is
// returned. An exception from it is held in the task and reaches the caller on co_await; a task
// that is dropped loses it.
QCoro::Task<void> VaultSyncConfig::save(QString vaultDir) const {
    // Through a temporary sibling and a rename: a crash mid-write never leaves a torn file
    // that would read as "sync off".
    writeFileAtomic(configPath(vaultDir), toBytes(toJson().dump(2)));
    co_return;
}

// An empty argument means "leave as it is". remotePath and conflictPolicy cannot be changed
// through this method and are carried over from the copy.
VaultSyncConfig VaultSyncConfig::copyWith(std::optional<bool> newEnabled, std::optional<int> newInterval,
                                          std::optional<bool> newSyncReminders) const {
    VaultSyncConfig copy = *this;
    if (newEnabled)
        copy.enabled = *newEnabled;
    if (newInterval)
        copy.intervalSeconds = *newInterval;
    if (newSyncReminders)
        copy.syncReminders = *newSyncReminders;
    return copy;
}

QString VaultSyncConfig::toString() const {
    return QStringLiteral("VaultSyncConfig(enabled: %1, interval: %2s)")
        .arg(enabled ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(intervalSeconds);
}

// ---- endpoint identity -------------------------------------------------------------------

QString normalizeSyncBaseUrl(const QString &url) {
    // Backslashes are turned and blanks cut before the final slash is added, so the same address
    // typed with or without a closing slash gives one text. This text goes into the endpoint hash,
    // where any difference would look like another endpoint.
    QString out = sanitizeFullwidthUrl(url).text;
    out.replace(QLatin1Char('\\'), QLatin1Char('/'));
    out = out.trimmed();
    if (!out.endsWith(QLatin1Char('/')))
        out += QLatin1Char('/');
    return out;
}

// A relative path is resolved against the current working directory, then "." and ".." are folded
// by text alone: "/home/a/../b/" becomes "/home/b". Links are not resolved and letter case is
// kept, so two routes to one folder can still differ.
QString canonLocalPath(const QString &path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString out = QDir::cleanPath(QDir(p).absolutePath());
    out.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return out;
}

// Builds a text of provider, address and vault id joined by "|" and hashes it, for example
// "local_folder|/home/b|v1". The vault id is part of it, so two vaults in one place have different
// fingerprints. Any change to this format gives existing endpoints a new fingerprint that no
// longer equals the one in a stored marker.
QString endpointFingerprintFor(const QString &provider, const QString &vaultId, const QString &webdavUrl,
                               const QString &webdavUser, const QString &localFolderPath,
                               const QString &hubFingerprint) {
    QString key;
    if (provider == QLatin1String("local_folder")) {
        const QString folder = localFolderPath.trimmed();
        // A blank folder stays blank, because canonLocalPath would turn an empty text into the
        // current working directory.
        key = QStringLiteral("local_folder|") + (folder.isEmpty() ? QString() : canonLocalPath(folder));
    } else if (provider == QLatin1String("lan_hub")) {
        key = QStringLiteral("lan_hub|") + hubFingerprint.trimmed().toLower();
    } else {
        // Any provider other than the two above lands here and is hashed as "webdav". The user
        // name is included, so two accounts on one server count as separate endpoints.
        key = QStringLiteral("webdav|") + normalizeSyncBaseUrl(webdavUrl.trimmed()) + QLatin1Char('|') +
              webdavUser.trimmed();
    }
    key += QLatin1Char('|') + vaultId;
    return crypto::sha256Hex(key.toUtf8());
}

bool isEndpointFingerprint(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}$"));
    return pattern.match(text).hasMatch();
}

// The order of the list is part of the key: the same bindings in another order give a different
// text.
QString bindingsKeyOf(const QList<SyncBinding> &bindings) {
    Json array = Json::array();
    for (const SyncBinding &b : bindings)
        array.push_back(b.toJson());
    return QString::fromStdString(array.dump());
}

QString vaultConfigKeyOf(const VaultSyncConfig &config) {
    return QString::fromStdString(config.toJson().dump());
}

QString endpointMarkerFile(const QString &vaultDir) {
    return QDir(syncFolder(vaultDir)).filePath(QStringLiteral("endpoint.json"));
}

QCoro::Task<void> writeEndpointFingerprint(QString vaultDir, QString fingerprint) {
    try {
        Json marker = Json::object();
        // The reader below looks at "fp" alone and ignores "v".
        marker["v"] = 1;
        marker["fp"] = fingerprint.toStdString();
        writeFileAtomic(endpointMarkerFile(vaultDir), toBytes(marker.dump()));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[SyncCtrl] write endpoint marker failed:" << e.what();
    }
    co_return;
}

// No marker and a damaged marker are kept apart: the first gives none, the second a constant that
// isn't 64 hex digits and so can't equal a real fingerprint.
QCoro::Task<std::optional<QString>> readEndpointFingerprint(QString vaultDir) {
    QFile file(endpointMarkerFile(vaultDir));
    if (!file.exists())
        co_return std::nullopt;
    try {
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        const QByteArray bytes = file.readAll();
        const Json doc = Json::parse(bytes.constBegin(), bytes.constEnd());
        if (doc.is_object()) {
            const auto fp = doc.find("fp");
            if (fp != doc.end() && fp->is_string()) {
                const QString text = QString::fromStdString(fp->get<std::string>());
                if (isEndpointFingerprint(text))
                    co_return text;
            }
        }
        // Reached when the JSON parsed but is not an object, lacks "fp", or holds something there
        // that fails the format check. Parse and read errors go to the handler below instead.
        qWarning().noquote() << "[SyncCtrl] endpoint marker has no valid fingerprint";
    } catch (const std::exception &e) {
        qWarning().noquote() << "[SyncCtrl] endpoint marker unreadable:" << e.what();
    }
    co_return kCorruptEndpointMarker;
}

// ---- resets ------------------------------------------------------------------------------

void removeFilesSafely(const QString &folder, const QStringList &names, bool folders, SyncStateResetResult &result) {
    // Entries that don't exist are skipped and appear in neither list, so a repeated reset still
    // counts as clean.
    for (const QString &name : names) {
        const QString path = QDir(folder).filePath(name);
        const QFileInfo info(path);
        // exists() follows links and is false for one whose target is gone; without the second
        // test such a dangling link would be left behind.
        if (!info.exists() && !info.isSymLink())
            continue;
        // Links are handled before the kind of entry is looked at, since isDir() also follows them
        // and would report a link to a folder as a folder.
        if (info.isSymLink()) {
            const QString label = name + (folders ? QStringLiteral("/ (link)") : QStringLiteral(" (link)"));
            // QFile::remove on a link removes the link itself, never its target.
            QFile link(path);
            if (link.remove())
                result.removed.append(label);
            else
                result.failed.append(label + QStringLiteral(": ") + link.errorString());
            continue;
        }
        if (folders) {
            const QString label = name + QLatin1Char('/');
            if (!info.isDir()) {
                result.failed.append(label + QStringLiteral(": not a folder"));
            } else if (QDir(path).removeRecursively()) {
                result.removed.append(label);
            } else {
                result.failed.append(label + QStringLiteral(": could not remove every entry"));
            }
        } else {
            if (info.isDir()) {
                result.failed.append(name + QStringLiteral(": is a folder"));
                continue;
            }
            QFile file(path);
            if (file.remove())
                result.removed.append(name);
            else
                result.failed.append(name + QStringLiteral(": ") + file.errorString());
        }
    }
}

// Without a ".sync" folder nothing is done and the empty result counts as clean.
QCoro::Task<SyncStateResetResult> resetEndpointBinding(QString vaultDir) {
    SyncStateResetResult result;
    const QString folder = syncFolder(vaultDir);
    if (QFileInfo(folder).isDir())
        removeFilesSafely(folder, {QStringLiteral("index.base.json"), QStringLiteral("index.etag")}, false, result);
    co_return result;
}

QCoro::Task<SyncStateResetResult> resetSyncState(QString vaultDir) {
    SyncStateResetResult result;
    const QString folder = syncFolder(vaultDir);
    if (!QFileInfo(folder).isDir())
        co_return result;
    QStringList files{QStringLiteral("index.etag"),  QStringLiteral("link_state.json"),
                      QStringLiteral("index.base.json"), QStringLiteral("conflicts.json"),
                      QStringLiteral("verify.tmp"),      QStringLiteral("verify.tmp.sync.tmp"),
                      QStringLiteral("mk.json.tmp")};
    // Open conflicts stay listed: without their records the copies would be orphans.
    const ConflictListAtReset conflicts = conflictListAtReset(vaultDir);
    // This is decided before any deletion, while conflicts.json is still on disk. An unreadable
    // list is kept just like one with unresolved entries.
    if (conflicts.mustKeep()) {
        result.keptConflictRecords = true;
        files.removeAll(QStringLiteral("conflicts.json"));
        qWarning().noquote() << QStringLiteral("[SyncReset] conflicts.json kept: ") +
                                    (conflicts.readable ? QString::number(conflicts.unresolved) +
                                                              QStringLiteral(" unresolved conflicts listed")
                                                        : QStringLiteral("the list cannot be read"));
    }
    removeFilesSafely(folder, files, false, result);
    // The kind of entry applies to a whole call, so folders need a second one. Both append to the
    // same result, where a trailing "/" marks a folder, as in "base_notes/".
    removeFilesSafely(folder,
                      {QStringLiteral("base_notes"), QStringLiteral("base_tags"), QStringLiteral("merge_tmp"),
                       QStringLiteral("endpoints")},
                      true, result);
    co_return result;
}

QCoro::Task<void> cleanupLegacyFlatBinding(QString vaultDir) {
    try {
        const QDir folder(syncFolder(vaultDir));
        // One of the two files is enough to start the cleanup. If a removal fails, the file is
        // still there and the next call tries again.
        if (!folder.exists(QStringLiteral("index.base.json")) && !folder.exists(QStringLiteral("index.etag")))
            co_return;
        const SyncStateResetResult result = co_await resetEndpointBinding(vaultDir);
        if (!result.clean())
            qWarning().noquote() << "[SyncCtrl] legacy flat binding cleanup errors:" << result.failed;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[SyncCtrl] legacy flat binding cleanup failed:" << e.what();
    }
}

} // namespace zd::sync
