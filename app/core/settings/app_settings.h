#pragma once
// The application settings record: every setting with its default, stored in section
// "app" of the settings file. A value type: copyWith gives a changed copy and leaves the
// record it was called on as it was. Secrets (provider API keys, the agent API token)
// live in the record in memory only and never reach the file.
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>

#include "core/settings/app_settings_fields.h"

namespace zd {

using Json = nlohmann::ordered_json;

// A JSON value held by a record whose header sees only the forward declaration; shared
// and immutable, so copies are cheap. Compared by value.
class JsonBox {
public:
    JsonBox();
    explicit JsonBox(const Json &value);
    const Json &get() const;
    bool operator==(const JsonBox &other) const;

private:
    std::shared_ptr<const Json> m_value;
};

// Custom display names of a note kind; only the names that are set are stored.
struct KindCustomization {
    std::optional<QString> displayNameZh;
    std::optional<QString> displayNameEn;

    Json toJson() const;
    static KindCustomization fromJson(const Json &j);
    bool operator==(const KindCustomization &) const = default;
};

enum class ImageCompressionMode { ask, always, never };

namespace settings_detail {
// The patch type of a field: none means "not given"; for a field that may itself be
// absent the patch holds the value directly, so none keeps the old value there too.
template <typename T> struct PatchOf { using type = std::optional<T>; };
template <typename T> struct PatchOf<std::optional<T>> { using type = std::optional<T>; };
} // namespace settings_detail

#define ZD_SETTINGS_TYPE_ALIASES                                                               \
    using OptString = std::optional<QString>;                                                  \
    using OptDouble = std::optional<double>;                                                   \
    using OptBool = std::optional<bool>;                                                       \
    using OptInt = std::optional<int>;                                                         \
    using StringMap = QMap<QString, QString>;                                                  \
    using StringSet = QSet<QString>;                                                           \
    using JsonList = QList<JsonBox>;                                                           \
    /* note kind → the kind's style override as stored (read with NoteStyleOverride::fromJson) */ \
    using JsonMap = QMap<QString, JsonBox>;                                                    \
    using KindCustomizationMap = QMap<QString, KindCustomization>;

// The fields given to AppSettings::copyWith; a field left out keeps its value.
// Fill it by name: `AppSettingsPatch p; p.autoLockMinutes = 5;`, or with designated
// initialisers in the record's field order.
struct AppSettingsPatch {
    ZD_SETTINGS_TYPE_ALIASES
#define ZD_X(T, name, def, obj, key) settings_detail::PatchOf<T>::type name{};
    ZD_APP_SETTINGS_FIELDS(ZD_X)
#undef ZD_X
};

struct AppSettings {
    ZD_SETTINGS_TYPE_ALIASES
#define ZD_X(T, name, def, obj, key) T name = def;
    ZD_APP_SETTINGS_FIELDS(ZD_X)
#undef ZD_X

    bool operator==(const AppSettings &) const = default;

    // A copy with the given fields replaced.
    AppSettings copyWith(const AppSettingsPatch &patch) const;
    // A copy taking from `after` every field in which it differs from `before`: one screen's
    // change laid over settings that may have changed elsewhere meanwhile.
    AppSettings withChanges(const AppSettings &before, const AppSettings &after) const;

    // The JSON of section "app" (compact key order of the file); secrets left out.
    Json toJson() const;
    // Reads section "app"; missing or mistyped keys take their defaults, an older file's
    // plaintext API keys and agent token are taken into the in-memory fields.
    static AppSettings fromJson(const Json &app);
    // The stored keys ("ai.agentApiPaused", "aiMaxToolRounds") whose value has a type the
    // field cannot take; such a field keeps its default.
    static QStringList mistypedKeys(const Json &app);

    ImageCompressionMode imageCompressionMode() const;
    AppSettings withImageCompressionMode(ImageCompressionMode mode) const;
    // The user's answer to the compression question, kept: compress → always at that
    // quality; don't → never.
    AppSettings rememberCompressionChoice(int quality, bool compress) const;

    // "password", "biometric" or "trust_device" for a vault folder, by canonical path.
    QString getUnlockModeForVault(const QString &vaultPath) const;
    bool wantKeychainFor(const QString &vaultPath) const;
    bool requireBiometricFor(const QString &vaultPath) const;
    AppSettings withVaultUnlockMode(const QString &vaultPath, const QString &mode) const;
};

// Section "app" as it goes back to the file: the record's JSON, followed by the keys of
// the stored section (top level and inside its objects) that this version does not know,
// so settings written by a newer version survive. Plaintext secrets are not carried over.
Json mergeAppSection(const Json &stored, const Json &written);

} // namespace zd
