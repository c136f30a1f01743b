/*
 * Converts page presets to and from JSON, compares them with a look, and supplies the built-in
 * ones. Reading a single preset throws on a value of the wrong type; the store catches this for
 * each element and keeps the raw JSON beside the presets it could read. Writing the store puts
 * both groups back, so entries that cannot be read survive a save.
 */
#include "core/page_style/editor_theme_preset.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/typography/paper_line_styles.h"
#include "l10n/localization_scope.h"
#include "utils/errors.h"

#include <cmath>

namespace zd {

namespace {

// Does not return, so the readers below may convert the value straight after their type check.
[[noreturn]] void wrongType(const char *key) {
    throw FormatError(QStringLiteral("Preset field \"%1\" has the wrong type").arg(QLatin1String(key)));
}

// A missing key and an explicit null look the same to the readers: both give the fallback. The
// pointer refers into the given object and is valid only while that object lives unchanged.
const Json *field(const Json &j, const char *key) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null())
        return nullptr;
    return &*it;
}

QString readText(const Json &j, const char *key, const QString &fallback) {
    const Json *v = field(j, key);
    if (!v)
        return fallback;
    if (!v->is_string())
        wrongType(key);
    return fromStd(v->get<std::string>());
}

bool readBool(const Json &j, const char *key, bool fallback) {
    const Json *v = field(j, key);
    if (!v)
        return fallback;
    if (!v->is_boolean())
        wrongType(key);
    return v->get<bool>();
}

double readNumber(const Json &j, const char *key, double fallback) {
    const Json *v = field(j, key);
    if (!v)
        return fallback;
    // Integers pass as well, so a stored 16 is read as 16.0.
    if (!v->is_number())
        wrongType(key);
    return v->get<double>();
}

// Used for hex colours, where "#eff3e8" and "#EFF3E8" mean the same.
bool sameText(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

} // namespace

// The built-in flag is not written, so a preset read back has the default value for it. The keys
// must stay equal to those in fromJson, which silently falls back to the default for a key it does
// not find.
Json EditorThemePreset::toJson() const {
    Json j = Json::object();
    j["id"] = toStd(id);
    j["name"] = toStd(name);
    j["paperStyle"] = toStd(paperStyle);
    j["paperColorHex"] = toStd(paperColorHex);
    j["lineColorHex"] = toStd(lineColorHex);
    j["lineStyle"] = toStd(lineStyle);
    j["fontColorHex"] = toStd(fontColorHex);
    // No font is written as null, which fromJson treats like a missing key, so the empty optional
    // survives the round trip.
    j["fontFamily"] = fontFamily ? Json(toStd(*fontFamily)) : Json(nullptr);
    j["fontSize"] = fontSize;
    j["lineHeight"] = lineHeight;
    j["lined"] = lined;
    j["ligature"] = ligature;
    j["headerStyleId"] = toStd(headerStyleId);
    j["headerDensityId"] = toStd(headerDensityId);
    j["dropCap"] = dropCap;
    j["textAlign"] = toStd(textAlign);
    return j;
}

EditorThemePreset EditorThemePreset::fromJson(const Json &j) {
    if (!j.is_object())
        throw FormatError(QStringLiteral("A preset is not an object"));
    // The default-constructed preset supplies the fallbacks, so a field absent from the JSON keeps
    // the struct's own default.
    EditorThemePreset p;
    p.id = readText(j, "id", p.id);
    p.name = readText(j, "name", p.name);
    p.paperStyle = readText(j, "paperStyle", p.paperStyle);
    p.paperColorHex = readText(j, "paperColorHex", p.paperColorHex);
    p.lineColorHex = readText(j, "lineColorHex", p.lineColorHex);
    p.lineStyle = readText(j, "lineStyle", p.lineStyle);
    p.fontColorHex = readText(j, "fontColorHex", p.fontColorHex);
    // Checked first because readText would turn a missing font into an empty string, which is a
    // set value and would not equal an unset font in matchesAll.
    if (field(j, "fontFamily"))
        p.fontFamily = readText(j, "fontFamily", QString());
    p.fontSize = readNumber(j, "fontSize", p.fontSize);
    p.lineHeight = readNumber(j, "lineHeight", p.lineHeight);
    p.lined = readBool(j, "lined", p.lined);
    p.ligature = readBool(j, "ligature", p.ligature);
    p.headerStyleId = readText(j, "headerStyleId", p.headerStyleId);
    p.headerDensityId = readText(j, "headerDensityId", p.headerDensityId);
    p.dropCap = readBool(j, "dropCap", p.dropCap);
    p.textAlign = readText(j, "textAlign", p.textAlign);
    return p;
}

bool EditorThemePreset::matchesAll(const Look &l) const {
    // Header style, density and drop cap take no part, so presets that differ only in these match
    // the same look. The tolerances are strict: sizes 16 and 16.5 differ, while line heights 1.75
    // and 1.765 count as equal.
    return paperStyle == l.paperStyle && sameText(paperColorHex, l.paperColorHex) &&
           sameText(lineColorHex, l.lineColorHex) && lineStyle == l.lineStyle &&
           sameText(fontColorHex, l.fontColorHex) && fontFamily == l.fontFamily &&
           std::fabs(fontSize - l.fontSize) < 0.5 && std::fabs(lineHeight - l.lineHeight) < 0.05 &&
           lined == l.lined && ligature == l.ligature && textAlign == l.textAlign;
}

bool EditorThemePreset::matchesPartial(const QString &paperColorHex_, const QString &paperStyle_) const {
    return paperStyle == paperStyle_ && sameText(paperColorHex, paperColorHex_);
}

bool presetsUseChineseFonts() { return currentTranslationSet() == TranslationSet::chinese; }

// The flag chooses only the font column. Names follow the current translation whatever the flag
// says, so a list built earlier keeps its old names after a language change.
std::vector<EditorThemePreset> builtInThemePresets(bool zh) {
    struct Row {
        const char *id, *paperStyle, *paper, *line, *lineStyle, *text;
        double size, lineHeight;
        bool lined;
        const char *header, *density;
        bool dropCap;
        const char *font, *fontZh;
    };
    // Each id must also appear in builtInPresetName and builtInPresetDesc, or the preset shows its
    // bare id and no description. Every text column except the two fonts is read as Latin-1, so it
    // must stay within that set.
    static const Row kRows[] = {
        {"daveruz", "blank", "#EFF3E8", "#CDD9B4", "solid", "#2A3420", 16.5, 1.7, false, "defaultStyle", "comfortable",
         false, nullptr, nullptr},
        {"minimal", "blank", "#F8F5F1", "#E2DDD8", "solid", "#333333", 16.0, 1.625, false, "minimal", "compact", false,
         nullptr, nullptr},
        {"writing", "line", "#F4EDDF", "#E0D5BE", "solid", "#3D3530", 18.0, 1.75, true, "classic", "comfortable", false,
         "Georgia", "KaiTi"},
        {"structured", "grid", "#F4F7F9", "#C0CADA", "solid", "#2C3E50", 16.0, 1.625, false, "defaultStyle",
         "compact", false, "Segoe UI", nullptr},
        {"editorial", "blank", "#FAF7F2", "#E0DDD8", "solid", "#2C2C2C", 17.0, 1.765, false, "magazine", "expanded",
         true, "Cambria", nullptr},
        {"dark", "blank", "#161311", "#26211D", "solid", "#E7DED2", 17.0, 1.765, false, "minimal", "compact", false,
         "Segoe UI", "Microsoft YaHei UI"},
        {"stealth", "blank", "#18181B", "#2C2C2E", "none", "#D1D1D6", 16.0, 1.625, false, "magazine", "expanded", false,
         nullptr, nullptr},
        {"engineer", "dotgrid", "#1A1A2E", "#2A2A3E", "none", "#A8B4C0", 15.0, 1.667, false, "minimal", "compact",
         false, "Consolas", "Cascadia Code"},
    };
    std::vector<EditorThemePreset> out;
    for (const Row &r : kRows) {
        EditorThemePreset p;
        p.id = QLatin1String(r.id);
        p.name = builtInPresetName(p.id);
        p.paperStyle = QLatin1String(r.paperStyle);
        p.paperColorHex = QLatin1String(r.paper);
        p.lineColorHex = QLatin1String(r.line);
        p.lineStyle = QLatin1String(r.lineStyle);
        p.fontColorHex = QLatin1String(r.text);
        p.fontSize = r.size;
        p.lineHeight = r.lineHeight;
        p.lined = r.lined;
        p.headerStyleId = QLatin1String(r.header);
        p.headerDensityId = QLatin1String(r.density);
        p.dropCap = r.dropCap;
        // Neither column stands in for the other: "writing" gets Georgia or KaiTi, while
        // "structured" gets Segoe UI or, in the Chinese list, no font at all.
        const char *font = zh ? r.fontZh : r.font;
        if (font)
            p.fontFamily = QString::fromUtf8(font);
        p.isBuiltIn = true;
        out.push_back(std::move(p));
    }
    return out;
}

QString builtInPresetName(const QString &id) {
    const auto &s = S::current();
    if (id == QLatin1String("daveruz")) return s.page_preset_daveruz();
    if (id == QLatin1String("minimal")) return s.page_preset_minimal();
    if (id == QLatin1String("writing")) return s.page_preset_writing();
    if (id == QLatin1String("structured")) return s.page_preset_structured();
    if (id == QLatin1String("editorial")) return s.page_preset_editorial();
    if (id == QLatin1String("dark")) return s.page_preset_dark();
    if (id == QLatin1String("stealth")) return s.page_preset_stealth();
    if (id == QLatin1String("engineer")) return s.page_preset_engineer();
    // An id outside the built-in set comes back as its own name, so the result is empty only if
    // the id or the translation is.
    return id;
}

QString builtInPresetDesc(const QString &id) {
    const auto &s = S::current();
    if (id == QLatin1String("daveruz")) return s.page_preset_daveruz_desc();
    if (id == QLatin1String("minimal")) return s.page_preset_minimal_desc();
    if (id == QLatin1String("writing")) return s.page_preset_writing_desc();
    if (id == QLatin1String("structured")) return s.page_preset_structured_desc();
    if (id == QLatin1String("editorial")) return s.page_preset_editorial_desc();
    if (id == QLatin1String("dark")) return s.page_preset_dark_desc();
    if (id == QLatin1String("stealth")) return s.page_preset_stealth_desc();
    if (id == QLatin1String("engineer")) return s.page_preset_engineer_desc();
    // Unlike the name, an unknown id has no description and gives an empty string.
    return QString();
}

CustomPresetStore CustomPresetStore::read(const QString &stored) {
    CustomPresetStore store;
    // Blank text means nothing was stored: no presets, nothing kept and no log entry.
    if (stored.trimmed().isEmpty())
        return store;
    const std::optional<Json> parsed = parseJson(stored);
    if (!parsed || !parsed->is_array()) {
        DiagnosticLog::instance().record(
            QStringLiteral("[PageStyle] the stored custom presets are no JSON array; kept as they are"));
        // The whole text is kept as one JSON string, because it may not parse as JSON itself.
        // After a save it is an element of a proper array; the next read rejects it for not being
        // an object and keeps the same string, so it is not wrapped a second time.
        store.m_kept.push_back(Json(toStd(stored)));
        return store;
    }
    for (const Json &element : *parsed) {
        // The try block surrounds a single element, so one unreadable preset does not cost the
        // others.
        try {
            store.m_presets.push_back(EditorThemePreset::fromJson(element));
        } catch (const std::exception &e) {
            DiagnosticLog::instance().record(QStringLiteral("[PageStyle] a stored custom preset is unreadable (") +
                                             errorMessage(e) + QStringLiteral("); kept as it is"));
            // The original element is kept, not the half-read preset, so its fields are written
            // back with the values they had.
            store.m_kept.push_back(element);
        }
    }
    return store;
}

// Writes the presets it is given and not the store's own list, so the caller must pass every
// preset that should remain. Only the unreadable elements come from the store.
QString CustomPresetStore::textFor(const std::vector<EditorThemePreset> &presets) const {
    Json array = Json::array();
    for (const EditorThemePreset &p : presets)
        array.push_back(p.toJson());
    // Kept elements go after the presets, so their place among them is lost: a stored a, bad, b is
    // written as a, b, bad. The order within each group stays the same.
    for (const Json &kept : m_kept)
        array.push_back(kept);
    return dumpJsonString(array);
}

} // namespace zd
