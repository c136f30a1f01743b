/*
 * Turns the settings record into the JSON of section "app" and back, and derives changed copies of
 * a record. The field table is expanded once for each job (copying, comparing, writing, reading,
 * type checking, listing the known keys), and overloads picked by a field's type do the
 * conversions. Reading runs the table first and the hand-written steps for older layouts, margins
 * and special containers after it, since some of these build on values already read. For a save,
 * mergeAppSection takes the output of toJson and adds the stored keys that the table does not
 * list.
 */
#include "core/settings/app_settings.h"

#include "core/settings/vault_paths.h"
#include "utils/json_util.h"

#include <QDebug>
#include <QLocale>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <set>
#include <string>

namespace zd {

// --- JsonBox -----------------------------------------------------------------------------

JsonBox::JsonBox() : m_value(std::make_shared<const Json>()) {}
// The value is copied once, here; copies of the box then share that allocation. The default
// constructor allocates too, holding a JSON null, so get can dereference without a check unless
// the box was moved from.
JsonBox::JsonBox(const Json &value) : m_value(std::make_shared<const Json>(value)) {}
const Json &JsonBox::get() const { return *m_value; }
bool JsonBox::operator==(const JsonBox &other) const {
    // Copies of one box share a pointer and compare equal at once; the deep comparison runs when
    // the pointers differ.
    return m_value == other.m_value || *m_value == *other.m_value;
}

// --- KindCustomization -------------------------------------------------------------------

Json KindCustomization::toJson() const {
    Json j = Json::object();
    if (displayNameZh)
        j["displayNameZh"] = toStd(*displayNameZh);
    if (displayNameEn)
        j["displayNameEn"] = toStd(*displayNameEn);
    return j;
}

KindCustomization KindCustomization::fromJson(const Json &j) {
    return {jsonOptString(j, "displayNameZh"), jsonOptString(j, "displayNameEn")};
}

namespace {

// Plain fields are read and written through the table, Memory fields are read but not written, and
// Special fields are skipped by both table loops and handled by hand in toJson and fromJson.
enum class Kind { Plain, Special, Memory };
struct Where {
    const char *object;
    Kind kind;
};

// The table's object column is pasted onto ZD_WHERE_, so TOP becomes ZD_WHERE_TOP. A new object
// name in the table needs a macro here, or the expansions do not compile. A null object means the
// key sits directly in the section.
#define ZD_WHERE_TOP Where{nullptr, Kind::Plain}
#define ZD_WHERE_SPECIAL Where{nullptr, Kind::Special}
#define ZD_WHERE_MEMORY Where{"ai", Kind::Memory}
#define ZD_WHERE_WINDOW Where{"windowLayout", Kind::Plain}
#define ZD_WHERE_SANDBOX Where{"sandboxMigration", Kind::Plain}
#define ZD_WHERE_NOTIFICATIONS Where{"notifications", Kind::Plain}
#define ZD_WHERE_UPDATE_CHECK Where{"updateCheck", Kind::Plain}
#define ZD_WHERE_IMAGE_COMPRESSION Where{"imageCompression", Kind::Plain}
#define ZD_WHERE_EDITOR Where{"editor", Kind::Plain}
#define ZD_WHERE_PAGE_LAYOUT Where{"pageLayout", Kind::Plain}
#define ZD_WHERE_WEIGHTS Where{"weights", Kind::Plain}
#define ZD_WHERE_SEMANTIC_SEARCH Where{"semanticSearch", Kind::Plain}
#define ZD_WHERE_CALENDAR_FILTERS Where{"calendarFilters", Kind::Plain}
#define ZD_WHERE_NOTE_HISTORY Where{"noteHistory", Kind::Plain}
#define ZD_WHERE_CHAT_HISTORY Where{"chatHistory", Kind::Plain}
#define ZD_WHERE_AI Where{"ai", Kind::Plain}

// The result points into obj and holds only while obj is unchanged. A key stored as null still
// gives a pointer, so callers can tell it from a missing key.
const Json *member(const Json &obj, const char *key) {
    if (!obj.is_object())
        return nullptr;
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// Gives nullptr alike for a missing object, a holder that is not an object and a missing key;
// mistypedKeys looks at the holder again to tell these apart.
const Json *located(const Json &app, Where where, const char *key) {
    if (where.object == nullptr)
        return member(app, key);
    const Json *obj = member(app, where.object);
    return obj ? member(*obj, key) : nullptr;
}

// Reads of one stored value into a field; a value of another type leaves the field as it
// was (its default).
std::optional<qint64> asInteger(const Json &v) {
    if (v.is_number_integer())
        return v.get<qint64>();
    if (v.is_number_float()) {
        // Fractions are cut toward zero, so 80.9 reads as 80. The bounds lie just inside the
        // qint64 range, because casting a double outside it is undefined; NaN fails both
        // comparisons and gives nullopt.
        const double d = v.get<double>();
        if (d >= -9.2e18 && d <= 9.2e18)
            return static_cast<qint64>(d);
    }
    return std::nullopt;
}

void readValue(const Json &v, bool &out) {
    if (v.is_boolean())
        out = v.get<bool>();
}
void readValue(const Json &v, qint64 &out) {
    if (auto i = asInteger(v))
        out = *i;
}
void readValue(const Json &v, int &out) {
    // Clamped, not wrapped: a stored 5000000000 becomes 2147483647.
    if (auto i = asInteger(v))
        out = static_cast<int>(std::clamp<qint64>(*i, INT_MIN, INT_MAX));
}
void readValue(const Json &v, double &out) {
    if (v.is_number())
        out = v.get<double>();
}
void readValue(const Json &v, QString &out) {
    if (v.is_string())
        out = fromStd(v.get<std::string>());
}
template <typename T> void readValue(const Json &v, std::optional<T> &out) {
    // For an optional field null is a real value meaning "absent", so it clears the field, while a
    // wrong type leaves it alone.
    if (v.is_null()) {
        out.reset();
        return;
    }
    T value{};
    bool typed = false;
    if constexpr (std::is_same_v<T, QString>)
        typed = v.is_string();
    else if constexpr (std::is_same_v<T, bool>)
        typed = v.is_boolean();
    else
        typed = v.is_number();
    if (typed) {
        readValue(v, value);
        out = value;
    }
}
// Items that are not strings are kept as their JSON text, so [1, "a"] reads as "1" and "a".
QString itemText(const Json &item) {
    return item.is_string() ? fromStd(item.get<std::string>()) : fromStd(item.dump());
}
void readValue(const Json &v, QStringList &out) {
    if (!v.is_array())
        return;
    // Cleared only after the type check: a wrong type keeps the default, while an array replaces
    // it whole, even an empty one.
    out.clear();
    for (const Json &item : v)
        if (!item.is_null())
            out << itemText(item);
}
void readValue(const Json &v, QSet<QString> &out) {
    if (!v.is_array())
        return;
    out.clear();
    // Unlike the list reader, this one drops items that are not strings.
    for (const Json &item : v)
        if (item.is_string())
            out.insert(fromStd(item.get<std::string>()));
}
void readValue(const Json &v, QMap<QString, QString> &out) {
    if (!v.is_object())
        return;
    out.clear();
    for (auto it = v.begin(); it != v.end(); ++it)
        if (it->is_string())
            out.insert(fromStd(it.key()), fromStd(it->get<std::string>()));
}
// Catch-all for the Special containers. The table loops test the kind at run time, so their bodies
// must compile for those types too. A new Plain field type needs its own readValue, fitsType and
// toJsonValue, or it falls through to the catch-alls and is neither read nor checked, and is
// written as null.
template <typename T> void readValue(const Json &, T &) {}

// Whether a stored value has the type its field reads; one that does not is left at the
// field's default and named in the log.
bool fitsType(const Json &v, const bool &) { return v.is_boolean(); }
// Goes through asInteger, as the reader does, so a float such as 80.5 is accepted by both.
bool fitsType(const Json &v, const int &) { return asInteger(v).has_value(); }
bool fitsType(const Json &v, const qint64 &) { return asInteger(v).has_value(); }
bool fitsType(const Json &v, const double &) { return v.is_number(); }
bool fitsType(const Json &v, const QString &) { return v.is_string(); }
// For containers only the outer type is tested; items that the reader drops or converts are not
// reported.
bool fitsType(const Json &v, const QStringList &) { return v.is_array(); }
bool fitsType(const Json &v, const QSet<QString> &) { return v.is_array(); }
bool fitsType(const Json &v, const QMap<QString, QString> &) { return v.is_object(); }
// Null fits an optional field but not a plain one, so a null "backupDir" passes and a null
// "locale" is reported.
template <typename T> bool fitsType(const Json &v, const std::optional<T> &) { return v.is_null() || fitsType(v, T{}); }
template <typename T> bool fitsType(const Json &, const T &) { return true; }

// Writes; an absent optional writes nothing.
template <typename T> bool present(const T &) { return true; }
template <typename T> bool present(const std::optional<T> &v) { return v.has_value(); }

Json toJsonValue(bool v) { return v; }
Json toJsonValue(int v) { return v; }
Json toJsonValue(qint64 v) { return v; }
Json toJsonValue(double v) { return v; }
Json toJsonValue(const QString &v) { return toStd(v); }
Json toJsonValue(const QStringList &v) { return toJsonArray(v); }
Json toJsonValue(const QSet<QString> &v) {
    // QSet has no fixed iteration order; sorting makes equal sets give the same JSON.
    QStringList sorted(v.begin(), v.end());
    sorted.sort();
    return toJsonArray(sorted);
}
Json toJsonValue(const QMap<QString, QString> &v) {
    Json j = Json::object();
    for (auto it = v.begin(); it != v.end(); ++it)
        j[toStd(it.key())] = toStd(it.value());
    return j;
}
// Dereferences without a check, so present must have returned true first, as it does in toJson.
template <typename T> Json toJsonValue(const std::optional<T> &v) { return toJsonValue(*v); }
template <typename T> Json toJsonValue(const T &) { return nullptr; }

void writeValue(Json &app, Where where, const char *key, const Json &value) {
    if (where.object == nullptr) {
        app[key] = value;
        return;
    }
    // The first field of an object creates it: operator[] adds a null entry, which the next step
    // turns into an object. Later fields of the same object then join it.
    Json &obj = app[where.object];
    if (!obj.is_object())
        obj = Json::object();
    obj[key] = value;
}

// Text of nothing but spaces becomes an empty string, not an absent value.
void trimOptional(std::optional<QString> &v) {
    if (v)
        v = v->trimmed();
}

bool systemWritesCjk() {
    const QLocale::Language lang = QLocale::system().language();
    return lang == QLocale::Chinese || lang == QLocale::Japanese;
}

} // namespace

// --- AppSettings -------------------------------------------------------------------------

AppSettings AppSettings::copyWith(const AppSettingsPatch &patch) const {
    AppSettings out = *this;
// For optional fields too, the patch can set a value but not clear one. To make a field absent, go
// through withChanges, which assigns the field as it is.
#define ZD_X(type, name, def, obj, key)                                                        \
    if (patch.name)                                                                            \
        out.name = *patch.name;
    ZD_APP_SETTINGS_FIELDS(ZD_X)
#undef ZD_X
    return out;
}

// With before {a=1, b=1}, after {a=2, b=1} and this record {a=1, b=5}, the result is {a=2, b=5}.
// Where both sides changed the same field, after wins.
AppSettings AppSettings::withChanges(const AppSettings &before, const AppSettings &after) const {
    AppSettings out = *this;
#define ZD_X(type, name, def, obj, key)                                                        \
    if (!(before.name == after.name))                                                          \
        out.name = after.name;
    ZD_APP_SETTINGS_FIELDS(ZD_X)
#undef ZD_X
    return out;
}

Json AppSettings::toJson() const {
    Json app = Json::object();
#define ZD_X(type, name, def, obj, key)                                                        \
    if (ZD_WHERE_##obj.kind == Kind::Plain && present(name))                                   \
        writeValue(app, ZD_WHERE_##obj, key, toJsonValue(name));
    // Has to run before the margin step below, which overwrites the "marginMm" just written from
    // pageMarginMm. Sides of 20, 10, 20 and 10 store 15, so pageMarginMm itself does not survive a
    // save and reload.
    ZD_APP_SETTINGS_FIELDS(ZD_X)
#undef ZD_X
    // The single margin is kept as the mean of the four sides for older readers.
    app["pageLayout"]["marginMm"] =
        (pageMarginTopMm + pageMarginRightMm + pageMarginBottomMm + pageMarginLeftMm) / 4.0;

    // The four special containers are written even when empty, so the section shows that they were
    // emptied.
    Json bindings = Json::array();
    for (const JsonBox &b : extraSyncBindings)
        bindings.push_back(b.get());
    app["extraSyncBindings"] = std::move(bindings);
    Json profiles = Json::array();
    for (const JsonBox &p : connectionProfiles)
        profiles.push_back(p.get());
    app["connectionProfiles"] = std::move(profiles);
    Json themes = Json::object();
    for (auto it = kindThemes.begin(); it != kindThemes.end(); ++it)
        themes[toStd(it.key())] = it.value().get();
    app["kindThemes"] = std::move(themes);
    Json customs = Json::object();
    for (auto it = kindCustomizations.begin(); it != kindCustomizations.end(); ++it)
        customs[toStd(it.key())] = it.value().toJson();
    app["kindCustomizations"] = std::move(customs);
    return app;
}

AppSettings AppSettings::fromJson(const Json &app) {
    AppSettings s;
    // A section that is not an object gives the bare table defaults; the steps below, including
    // the language-based indent, are not reached.
    if (!app.is_object())
        return s;
    // A value of the wrong type keeps the field's default; the next save writes its own type.
    if (const QStringList wrong = mistypedKeys(app); !wrong.isEmpty())
        qWarning().noquote() << QStringLiteral("[Settings] values of the wrong type take their defaults: ") +
                                    wrong.join(QStringLiteral(", "));
#define ZD_X(type, name, def, obj, key)                                                        \
    if (ZD_WHERE_##obj.kind != Kind::Special)                                                  \
        if (const Json *v = located(app, ZD_WHERE_##obj, key))                                 \
            readValue(*v, s.name);
    ZD_APP_SETTINGS_FIELDS(ZD_X)
#undef ZD_X

    // Older files: sections had two switches of their own.
    if (!member(app, "sectionsEnabled")) {
        const bool columns = jsonBool(app, "sectionColumnsEnabled", false);
        const bool free = jsonBool(app, "sectionFreeLayoutEnabled", false);
        // Without either old switch the default, true, stays. With at least one present, sections
        // are on if either is: columns false and free true gives true, both false gives false.
        if (member(app, "sectionColumnsEnabled") || member(app, "sectionFreeLayoutEnabled"))
            s.sectionsEnabled = columns || free;
    }
    // Keys that some files keep at the top level instead of in their object.
    if (!located(app, ZD_WHERE_PAGE_LAYOUT, "headerDensity"))
        if (const Json *v = member(app, "headerDensity"))
            readValue(*v, s.headerDensity);
    // The old top-level keys count only when the whole "calendarFilters" object is missing. toJson
    // writes that object, so once saved they are no longer consulted.
    if (!member(app, "calendarFilters")) {
        if (const Json *v = member(app, "calFilterNotes"))
            readValue(*v, s.calFilterNotes);
        if (const Json *v = member(app, "calFilterReminders"))
            readValue(*v, s.calFilterReminders);
        if (const Json *v = member(app, "calFilterDueDates"))
            readValue(*v, s.calFilterDueDates);
    }
    // The table's default for this field is false, but a missing key takes the system language
    // instead: true for Chinese or Japanese. A value of the wrong type counts as present and keeps
    // false.
    if (!located(app, ZD_WHERE_EDITOR, "firstLineIndent"))
        s.editorFirstLineIndent = systemWritesCjk();
    // A side missing from the file takes the single margin.
    if (located(app, ZD_WHERE_PAGE_LAYOUT, "marginMm")) {
        if (!located(app, ZD_WHERE_PAGE_LAYOUT, "marginTopMm"))
            s.pageMarginTopMm = s.pageMarginMm;
        if (!located(app, ZD_WHERE_PAGE_LAYOUT, "marginRightMm"))
            s.pageMarginRightMm = s.pageMarginMm;
        if (!located(app, ZD_WHERE_PAGE_LAYOUT, "marginBottomMm"))
            s.pageMarginBottomMm = s.pageMarginMm;
        if (!located(app, ZD_WHERE_PAGE_LAYOUT, "marginLeftMm"))
            s.pageMarginLeftMm = s.pageMarginMm;
    }
    trimOptional(s.webdavUrl);
    trimOptional(s.webdavUser);
    trimOptional(s.localFolderPath);
    trimOptional(s.backupDir);

    if (const Json *list = member(app, "extraSyncBindings"); list && list->is_array())
        for (const Json &b : *list)
            if (b.is_object() && !b.empty())
                s.extraSyncBindings << JsonBox(b);
    if (const Json *list = member(app, "connectionProfiles"); list && list->is_array())
        for (const Json &p : *list) {
            const QString id = jsonString(p, "id");
            const QString kind = jsonString(p, "kind");
            // Profiles without an id or with another kind are left out of the record, and
            // mergeAppSection does not bring them back, since it takes this list whole from the
            // record.
            if (p.is_object() && !id.isEmpty() && (kind == QLatin1String("webdav") || kind == QLatin1String("ai")))
                s.connectionProfiles << JsonBox(p);
        }
    if (const Json *map = member(app, "kindThemes"); map && map->is_object())
        for (auto it = map->begin(); it != map->end(); ++it)
            if (it->is_object() && !it->empty())
                s.kindThemes.insert(fromStd(it.key()), JsonBox(*it));
    if (const Json *map = member(app, "kindCustomizations"); map && map->is_object())
        for (auto it = map->begin(); it != map->end(); ++it)
            if (it->is_object())
                s.kindCustomizations.insert(fromStd(it.key()), KindCustomization::fromJson(*it));
    return s;
}

QStringList AppSettings::mistypedKeys(const Json &app) {
    QStringList mistyped;
    if (!app.is_object())
        return mistyped;
    // Serves only to select the fitsType overload by each field's type; its values are not
    // compared with anything.
    const AppSettings defaults;
    // If "editor" holds a number, every editor field fails to be located. This set makes the
    // object's name appear once instead of once per field.
    std::set<std::string> badObjects;
#define ZD_X(type, name, def, obj, key)                                                        \
    if (ZD_WHERE_##obj.kind != Kind::Special) {                                                \
        if (const Json *v = located(app, ZD_WHERE_##obj, key)) {                               \
            if (!fitsType(*v, defaults.name))                                                  \
                mistyped << (ZD_WHERE_##obj.object ? QString::fromLatin1(ZD_WHERE_##obj.object) + u'.' : QString()) + \
                                QString::fromLatin1(key);                                      \
        } else if (ZD_WHERE_##obj.object && ZD_WHERE_##obj.kind == Kind::Plain) {              \
            const Json *holder = member(app, ZD_WHERE_##obj.object);                           \
            if (holder && !holder->is_object() && badObjects.insert(ZD_WHERE_##obj.object).second) \
                mistyped << QString::fromLatin1(ZD_WHERE_##obj.object);                        \
        }                                                                                      \
    }
    ZD_APP_SETTINGS_FIELDS(ZD_X)
#undef ZD_X
    for (const char *key : {"extraSyncBindings", "connectionProfiles"})
        if (const Json *v = member(app, key); v && !v->is_array())
            mistyped << QString::fromLatin1(key);
    for (const char *key : {"kindThemes", "kindCustomizations"})
        if (const Json *v = member(app, key); v && !v->is_object())
            mistyped << QString::fromLatin1(key);
    if (const Json *map = member(app, "kindCustomizations"); map && map->is_object())
        for (auto it = map->begin(); it != map->end(); ++it)
            for (const char *name : {"displayNameZh", "displayNameEn"})
                if (const Json *v = member(*it, name); (v && !v->is_string()) || !it->is_object()) {
                    mistyped << QStringLiteral("kindCustomizations.") + fromStd(it.key());
                    break;
                }
    mistyped.removeDuplicates();
    return mistyped;
}

ImageCompressionMode AppSettings::imageCompressionMode() const {
    // The enabled switch outranks imageAutoCompress, which keeps its value while compression is
    // off and has no effect then.
    if (!imageCompressionEnabled)
        return ImageCompressionMode::never;
    return imageAutoCompress ? ImageCompressionMode::always : ImageCompressionMode::ask;
}

AppSettings AppSettings::withImageCompressionMode(ImageCompressionMode mode) const {
    AppSettings out = *this;
    switch (mode) {
    case ImageCompressionMode::never:
        out.imageCompressionEnabled = false;
        break;
    case ImageCompressionMode::always:
        out.imageCompressionEnabled = true;
        out.imageAutoCompress = true;
        break;
    case ImageCompressionMode::ask:
        out.imageCompressionEnabled = true;
        out.imageAutoCompress = false;
        break;
    }
    return out;
}

AppSettings AppSettings::rememberCompressionChoice(int quality, bool compress) const {
    AppSettings out = *this;
    // imageCompressionEnabled is not touched here, so the resulting mode is always only if
    // compression was already on, as it is in ask mode. Refusing ignores the quality.
    if (compress) {
        out.imageAutoCompress = true;
        out.imageCompressionQuality = quality;
    } else {
        out.imageCompressionEnabled = false;
    }
    return out;
}

QString AppSettings::getUnlockModeForVault(const QString &vaultPath) const {
    const QString key = canonVaultPathForKey(vaultPath);
    // An empty key means the path gave nothing to look up; such a vault counts as "password", like
    // one without an entry.
    if (key.isEmpty())
        return QStringLiteral("password");
    return vaultUnlockModes.value(key, QStringLiteral("password"));
}

bool AppSettings::wantKeychainFor(const QString &vaultPath) const {
    // Any mode other than "password" counts, even an unknown string, whereas requireBiometricFor
    // needs an exact match.
    return getUnlockModeForVault(vaultPath) != QLatin1String("password");
}

bool AppSettings::requireBiometricFor(const QString &vaultPath) const {
    return getUnlockModeForVault(vaultPath) == QLatin1String("biometric");
}

AppSettings AppSettings::withVaultUnlockMode(const QString &vaultPath, const QString &mode) const {
    AppSettings out = *this;
    const QString key = canonVaultPathForKey(vaultPath);
    if (key.isEmpty())
        return out;
    // Rebuilds the map without entries whose path has the same canonical form, so that several
    // spellings of one folder end as a single entry under the canonical key. The mode is stored
    // unchecked.
    StringMap modes;
    for (auto it = vaultUnlockModes.begin(); it != vaultUnlockModes.end(); ++it)
        if (canonVaultPath(it.key()) != key)
            modes.insert(it.key(), it.value());
    modes.insert(key, mode);
    out.vaultUnlockModes = modes;
    return out;
}

Json mergeAppSection(const Json &stored, const Json &written) {
    // Holds pairs of object and key, with "" for the section itself. Memory fields are included,
    // which is what keeps a stored "ai.apiKey" from being copied back.
    static const std::set<std::pair<std::string, std::string>> known = [] {
        std::set<std::pair<std::string, std::string>> k;
#define ZD_X(type, name, def, obj, key)                                                        \
    k.emplace(ZD_WHERE_##obj.object ? ZD_WHERE_##obj.object : "", key);
        ZD_APP_SETTINGS_FIELDS(ZD_X)
#undef ZD_X
        k.emplace("pageLayout", "marginMm");
        return k;
    }();
    // These maps and lists hold user entries, not fixed keys. Merging inside them would revive
    // what was removed, such as the theme of a kind that has just been reset.
    static const std::set<std::string> wholeValues = {"extraSyncBindings", "connectionProfiles", "kindThemes",
                                                      "kindCustomizations", "vaultUnlockModes"};
    // Expects the full output of toJson: known lists an object's inner keys but not the object's
    // own name, so an object absent from written is copied whole from stored.
    Json out = written.is_object() ? written : Json::object();
    if (!stored.is_object())
        return out;
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        const std::string &key = it.key();
        if (!out.contains(key)) {
            // A known key that was not written is an optional now absent; copying it would undo
            // the clearing, for example of "webdavUrl".
            if (!known.count({"", key}))
                out[key] = it.value();
            continue;
        }
        // This refers to an element inside out, and an ordered object may move its elements when
        // it grows, so add nothing to out while mine is in use.
        Json &mine = out[key];
        if (wholeValues.count(key) || !mine.is_object() || !it->is_object())
            continue;
        // Goes one level deep: an unknown key is copied with everything below it, but objects
        // nested inside a key present on both sides are not merged.
        for (auto inner = it->begin(); inner != it->end(); ++inner)
            if (!mine.contains(inner.key()) && !known.count({key, inner.key()}))
                mine[inner.key()] = inner.value();
    }
    return out;
}

} // namespace zd
