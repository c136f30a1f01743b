/*
 * Converts tag styles to and from JSON and picks the style and colour a tag is shown with. Reading
 * goes through typed field helpers that treat a missing or null key as absent and throw on a wrong
 * type, while an unknown enum name falls back to a default. Writing leaves out unset optional
 * values, and the nested records are read and written by their own pair of methods. A registry
 * look-up tries the tag's own style, then an inheriting parent's, then a preset chosen by keyword
 * or by a hash of the name.
 */
#include "core/tags/tag_style.h"
#include "core/tags/json_members.h"

#include "utils/errors.h"

#include <array>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

// Never returns, so the helpers below can read the value right after their type check without an
// else branch.
[[noreturn]] void styleError(const char *key, const char *what) {
    throw FormatError(QStringLiteral("Tag style: \"%1\" is not %2").arg(QLatin1String(key), QLatin1String(what)));
}

// Null means both a missing key and a JSON null. The returned pointer refers into obj and is valid
// only as long as obj lives unchanged.
const Json *styleField(const Json &obj, const char *key) {
    if (!obj.is_object())
        throw FormatError(QStringLiteral("Tag style: not an object"));
    const auto it = obj.find(key);
    return it == obj.end() || it->is_null() ? nullptr : &*it;
}

std::optional<QString> styleText(const Json &obj, const char *key) {
    const Json *v = styleField(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        styleError(key, "a text");
    return fromStd(v->get<std::string>());
}

// Integers are accepted as well, so 1 and 1.0 both read as 1.0.
std::optional<double> styleReal(const Json &obj, const char *key) {
    const Json *v = styleField(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->is_number())
        styleError(key, "a number");
    return v->get<double>();
}

std::optional<qint64> styleInt(const Json &obj, const char *key) {
    const Json *v = styleField(obj, key);
    if (!v)
        return std::nullopt;
    if (!v->is_number_integer())
        styleError(key, "an integer");
    return v->get<qint64>();
}

// The fallback covers only an absent or null value; a text such as "true" throws.
bool styleBool(const Json &obj, const char *key, bool fallback) {
    const Json *v = styleField(obj, key);
    if (!v)
        return fallback;
    if (!v->is_boolean())
        styleError(key, "a boolean");
    return v->get<bool>();
}

const Json *styleObject(const Json &obj, const char *key) {
    const Json *v = styleField(obj, key);
    if (v && !v->is_object())
        styleError(key, "an object");
    return v;
}

// The position in the names array becomes the enum value. Matching is case-sensitive, and an
// unknown name gives the fallback instead of an error, so one odd name does not stop a whole file
// from loading.
template <typename E, size_t N>
E enumByName(const std::optional<QString> &name, const std::array<const char *, N> &names, E fallback) {
    if (!name)
        return fallback;
    for (size_t i = 0; i < N; ++i)
        if (*name == QLatin1String(names[i]))
            return E(i);
    return fallback;
}

// The name tables are indexed by enum value in both directions, so each must list its names in the
// order of the enum's declaration. For example "work" is at index 7, the value of
// SemanticColor::work. An enumerator added or moved without the same change here would save and
// load under the wrong name.
constexpr std::array<const char *, 15> kSemanticNames{"neutral", "primary", "secondary", "success", "warning",
                                                      "danger",  "info",    "work",      "personal", "creative",
                                                      "learning", "health", "finance",   "travel",  "social"};
constexpr std::array<const char *, 6> kVariantNames{"filled", "outlined", "soft", "ghost", "glass", "gradient"};
constexpr std::array<const char *, 3> kShapeNames{"rounded", "capsule", "square"};
constexpr std::array<const char *, 5> kIconTypeNames{"none", "material", "emoji", "custom", "lucide"};
constexpr std::array<const char *, 2> kGradientTypeNames{"linear", "radial"};

// The overloads write nothing for an unset value, so the key is missing rather than null; the
// style readers treat both alike.
void putOpt(Json &j, const char *key, const std::optional<QString> &v) {
    if (v)
        j[key] = toStd(*v);
}
void putOpt(Json &j, const char *key, const std::optional<double> &v) {
    if (v)
        j[key] = *v;
}
void putOpt(Json &j, const char *key, const std::optional<qint64> &v) {
    if (v)
        j[key] = *v;
}
void putOpt(Json &j, const char *key, const std::optional<SemanticColor> &v) {
    if (v)
        j[key] = kSemanticNames[size_t(*v)];
}

} // namespace

QString semanticColorName(SemanticColor c) {
    return QString::fromLatin1(kSemanticNames[size_t(c)]);
}

// An unknown name becomes a set value, so a style read with one is written back as "neutral".
std::optional<SemanticColor> parseSemanticColor(const std::optional<QString> &name) {
    if (!name)
        return std::nullopt;
    return enumByName(name, kSemanticNames, SemanticColor::neutral);
}

// ---- records ----------------------------------------------------------------------------------

Json TagIcon::toJson() const {
    Json j = Json::object();
    j["type"] = kIconTypeNames[size_t(type)];
    putOpt(j, "value", value);
    putOpt(j, "color", color);
    return j;
}

TagIcon TagIcon::fromJson(const Json &obj) {
    TagIcon i;
    i.type = enumByName(styleText(obj, "type"), kIconTypeNames, TagIconType::none);
    i.value = styleText(obj, "value");
    i.color = styleText(obj, "color");
    return i;
}

Json GradientSpec::toJson() const {
    Json j = Json::object();
    j["colors"] = toJsonArray(colors);
    j["angle"] = angle;
    j["type"] = kGradientTypeNames[size_t(type)];
    return j;
}

GradientSpec GradientSpec::fromJson(const Json &obj) {
    GradientSpec g;
    if (const Json *c = styleField(obj, "colors")) {
        if (!c->is_array())
            styleError("colors", "a list");
        // The struct starts with two default colours, which must go before the listed ones are
        // added. Without the key the defaults stay; an empty list gives no colours.
        g.colors.clear();
        for (const Json &e : *c) {
            if (!e.is_string())
                styleError("colors", "a list of texts");
            g.colors.append(fromStd(e.get<std::string>()));
        }
    }
    // Repeats the struct's default, because the assignment would otherwise have no value when the
    // key is absent.
    g.angle = styleReal(obj, "angle").value_or(135);
    g.type = enumByName(styleText(obj, "type"), kGradientTypeNames, GradientType::linear);
    return g;
}

Json TimeBasedStyle::toJson() const {
    Json j = Json::object();
    putOpt(j, "urgent_within_hours", urgentWithinHours);
    putOpt(j, "urgent_color", urgentColor);
    putOpt(j, "overdue_color", overdueColor);
    j["pulse_when_urgent"] = pulseWhenUrgent;
    return j;
}

TimeBasedStyle TimeBasedStyle::fromJson(const Json &obj) {
    TimeBasedStyle t;
    t.urgentWithinHours = styleInt(obj, "urgent_within_hours");
    t.urgentColor = parseSemanticColor(styleText(obj, "urgent_color"));
    t.overdueColor = parseSemanticColor(styleText(obj, "overdue_color"));
    t.pulseWhenUrgent = styleBool(obj, "pulse_when_urgent", false);
    return t;
}

Json StateBasedStyle::toJson() const {
    Json j = Json::object();
    putOpt(j, "completed_opacity", completedOpacity);
    j["completed_strikethrough"] = completedStrikethrough;
    putOpt(j, "archived_opacity", archivedOpacity);
    return j;
}

StateBasedStyle StateBasedStyle::fromJson(const Json &obj) {
    StateBasedStyle s;
    s.completedOpacity = styleReal(obj, "completed_opacity");
    s.completedStrikethrough = styleBool(obj, "completed_strikethrough", false);
    s.archivedOpacity = styleReal(obj, "archived_opacity");
    return s;
}

Json HierarchyStyle::toJson() const {
    Json j = Json::object();
    j["inherit_from_parent"] = inheritFromParent;
    putOpt(j, "depth_darken_percent", depthDarkenPercent);
    j["show_depth_indicator"] = showDepthIndicator;
    return j;
}

HierarchyStyle HierarchyStyle::fromJson(const Json &obj) {
    HierarchyStyle h;
    // Inheritance is on unless switched off, so an empty "hierarchy_based" object is enough for
    // getStyle to pass this style on to child tags.
    h.inheritFromParent = styleBool(obj, "inherit_from_parent", true);
    h.depthDarkenPercent = styleReal(obj, "depth_darken_percent");
    h.showDepthIndicator = styleBool(obj, "show_depth_indicator", false);
    return h;
}

Json DynamicStyle::toJson() const {
    Json j = Json::object();
    if (timeBased)
        j["time_based"] = timeBased->toJson();
    if (stateBased)
        j["state_based"] = stateBased->toJson();
    if (hierarchyBased)
        j["hierarchy_based"] = hierarchyBased->toJson();
    return j;
}

DynamicStyle DynamicStyle::fromJson(const Json &obj) {
    DynamicStyle d;
    // An empty object still creates the rule set with its defaults, and hasAnyRule then counts it.
    // Only a missing or null key leaves it unset.
    if (const Json *t = styleObject(obj, "time_based"))
        d.timeBased = TimeBasedStyle::fromJson(*t);
    if (const Json *s = styleObject(obj, "state_based"))
        d.stateBased = StateBasedStyle::fromJson(*s);
    if (const Json *h = styleObject(obj, "hierarchy_based"))
        d.hierarchyBased = HierarchyStyle::fromJson(*h);
    return d;
}

// ---- TagStyle -------------------------------------------------------------------------------

TagStyle TagStyle::semanticStyle(SemanticColor color, TagIcon icon) {
    TagStyle s;
    s.semantic = color;
    s.icon = std::move(icon);
    return s;
}

// An unset change means "keep", so this can replace the hex colour or font scale but not clear
// them.
TagStyle TagStyle::copyWith(const Changes &c) const {
    TagStyle s = *this;
    if (c.colorHex)
        s.colorHex = c.colorHex;
    if (c.variant)
        s.variant = *c.variant;
    if (c.fontScale)
        s.fontScale = c.fontScale;
    return s;
}

quint32 TagStyle::getPrimaryColor(bool dark) const {
    constexpr quint32 kStandardGrey = 0xFF9E9E9E;
    // An explicit colour wins over the semantic one and is the same for light and dark.
    if (colorHex) {
        QString digits = *colorHex;
        digits.remove(QLatin1Char('#'));
        bool ok = false;
        const quint32 value = digits.toUInt(&ok, 16);
        // The length check is needed because toUInt also accepts shorter numbers, such as "FFF".
        // Text that is not hexadecimal or does not fit 32 bits clears ok.
        if (!ok || (digits.size() != 6 && digits.size() != 8))
            return kStandardGrey;
        // Six digits carry no alpha, so full opacity is added: "#2563EB" becomes 0xFF2563EB. Eight
        // digits are taken as alpha, red, green, blue.
        return digits.size() == 6 ? (0xFF000000u | value) : value;
    }
    struct Pair {
        quint32 light;
        quint32 dark;
    };
    // Used when no semantic colour is set; it equals the neutral pair.
    Pair pair{0xFF4B5563, 0xFF9CA3AF};
    if (semantic) {
        switch (*semantic) {
        case SemanticColor::neutral:
        case SemanticColor::secondary: pair = {0xFF4B5563, 0xFF9CA3AF}; break;
        case SemanticColor::primary:
        case SemanticColor::info: pair = {0xFF2563EB, 0xFF3B82F6}; break;
        case SemanticColor::success: pair = {0xFF16A34A, 0xFF22C55E}; break;
        case SemanticColor::warning: pair = {0xFFD97706, 0xFFFBBF24}; break;
        case SemanticColor::danger: pair = {0xFFDC2626, 0xFFEF4444}; break;
        case SemanticColor::work: pair = {0xFF2563EB, 0xFF60A5FA}; break;
        case SemanticColor::personal: pair = {0xFF7C3AED, 0xFFA78BFA}; break;
        case SemanticColor::creative: pair = {0xFFDB2777, 0xFFF472B6}; break;
        case SemanticColor::learning: pair = {0xFF059669, 0xFF34D399}; break;
        case SemanticColor::health: pair = {0xFF10B981, 0xFF6EE7B7}; break;
        case SemanticColor::finance: pair = {0xFF0D9488, 0xFF2DD4BF}; break;
        case SemanticColor::travel: pair = {0xFFF59E0B, 0xFFFCD34D}; break;
        case SemanticColor::social: pair = {0xFFEC4899, 0xFFF9A8D4}; break;
        }
    }
    return dark ? pair.dark : pair.light;
}

// The variant is written even at its default, while no icon, the rounded shape and priority 0 are
// left out. That works because fromJson falls back to the same values; a changed default there
// would alter the meaning of styles already saved.
Json TagStyle::toJson() const {
    Json j = Json::object();
    putOpt(j, "semantic", semantic);
    putOpt(j, "color_hex", colorHex);
    putOpt(j, "bg_hex", bgHex);
    putOpt(j, "text_hex", textHex);
    j["variant"] = kVariantNames[size_t(variant)];
    if (icon.type != TagIconType::none)
        j["icon"] = icon.toJson();
    if (gradient)
        j["gradient"] = gradient->toJson();
    if (shape != PillShape::rounded)
        j["shape"] = kShapeNames[size_t(shape)];
    putOpt(j, "glow_intensity", glowIntensity);
    putOpt(j, "border_radius", borderRadius);
    putOpt(j, "elevation", elevation);
    putOpt(j, "opacity", opacity);
    putOpt(j, "border_width", borderWidth);
    putOpt(j, "font_scale", fontScale);
    putOpt(j, "font_weight", fontWeight);
    putOpt(j, "letter_spacing", letterSpacing);
    // A rule holder with nothing in it is not written, so it reads back as unset and then compares
    // unequal to the original.
    if (dynamic && dynamic->hasAnyRule())
        j["dynamic"] = dynamic->toJson();
    if (priority != 0)
        j["priority"] = priority;
    putOpt(j, "accessibility_label", accessibilityLabel);
    return j;
}

TagStyle TagStyle::fromJson(const Json &obj) {
    TagStyle s;
    s.semantic = parseSemanticColor(styleText(obj, "semantic"));
    s.colorHex = styleText(obj, "color_hex");
    s.bgHex = styleText(obj, "bg_hex");
    s.textHex = styleText(obj, "text_hex");
    s.variant = enumByName(styleText(obj, "variant"), kVariantNames, PillVariant::soft);
    // Nested records are parsed only when present. Any error inside one leaves through this
    // method, so no half-read style is returned.
    if (const Json *i = styleObject(obj, "icon"))
        s.icon = TagIcon::fromJson(*i);
    if (const Json *g = styleObject(obj, "gradient"))
        s.gradient = GradientSpec::fromJson(*g);
    s.shape = enumByName(styleText(obj, "shape"), kShapeNames, PillShape::rounded);
    s.glowIntensity = styleReal(obj, "glow_intensity");
    s.borderRadius = styleReal(obj, "border_radius");
    s.elevation = styleReal(obj, "elevation");
    s.opacity = styleReal(obj, "opacity");
    s.borderWidth = styleReal(obj, "border_width");
    s.fontScale = styleReal(obj, "font_scale");
    s.fontWeight = styleInt(obj, "font_weight");
    s.letterSpacing = styleReal(obj, "letter_spacing");
    if (const Json *d = styleObject(obj, "dynamic"))
        s.dynamic = DynamicStyle::fromJson(*d);
    s.priority = styleInt(obj, "priority").value_or(0);
    s.accessibilityLabel = styleText(obj, "accessibility_label");
    return s;
}

// ---- registry -------------------------------------------------------------------------------

TagStyle TagStyleRegistry::getStyle(const QString &tagId, const std::optional<QString> &parentId,
                                    const std::optional<QString> &tagName) const {
    // A registered style is returned whole; nothing from the parent is blended in.
    if (const TagStyle *own = m_styles.find(tagId))
        return *own;
    // Only the direct parent is looked at, and only its registered style. A parent that itself
    // shows an inherited or preset style passes nothing on.
    if (parentId)
        if (const TagStyle *parent = m_styles.find(*parentId))
            if (parent->dynamic && parent->dynamic->hierarchyBased && parent->dynamic->hierarchyBased->inheritFromParent)
                return *parent;
    // Computed anew on each call and not stored in the registry, so a renamed tag can change its
    // preset look.
    return SmartPresets::suggestForName(tagName.value_or(tagId));
}

Json TagStyleRegistry::toJson() const {
    Json j = Json::object();
    for (const auto &[id, style] : m_styles)
        tagjson::appendNew(j, id, style.toJson());
    return j;
}

TagStyleRegistry TagStyleRegistry::fromJson(const Json &obj) {
    if (!obj.is_object())
        throw FormatError(QStringLiteral("Tag styles: not an object"));
    TagStyleRegistry r;
    // Entries that are not objects are skipped, but an object with a field of the wrong type
    // throws and the registry built so far is discarded.
    for (auto it = obj.begin(); it != obj.end(); ++it)
        if (it.value().is_object())
            r.registerStyle(fromStd(it.key()), TagStyle::fromJson(it.value()));
    return r;
}

TagStyleRegistry TagStyleRegistry::fromLegacyTagStyles(const Json &obj) {
    if (!obj.is_object())
        throw FormatError(QStringLiteral("Legacy tag styles: not an object"));
    TagStyleRegistry r;
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        if (!it.value().is_object())
            continue;
        TagStyle s;
        // A missing colour becomes grey and a missing "filled" counts as true. The entry's key, a
        // tag name, is used directly as the registry's tag id.
        s.colorHex = styleText(it.value(), "color").value_or(QStringLiteral("#9E9E9E"));
        s.variant = styleBool(it.value(), "filled", true) ? PillVariant::filled : PillVariant::outlined;
        r.registerStyle(fromStd(it.key()), s);
    }
    return r;
}

// ---- presets --------------------------------------------------------------------------------

namespace SmartPresets {

namespace {
struct KeywordGroup {
    QStringList keywords;
    SemanticColor color;
    const char *icon;
};

// Order matters, since suggestForName takes the first group with a match: "urgent work" gets the
// danger style, not the work one. Keywords must be lower case because they are compared with a
// lowered name. The list is built once, on first use.
const QList<KeywordGroup> &keywordGroups() {
    static const QList<KeywordGroup> groups{
        {{"urgent", "critical", "asap", "紧急", "重要"}, SemanticColor::danger, "alert"},
        {{"done", "complete", "finished", "完成", "已完成"}, SemanticColor::success, "check"},
        {{"todo", "pending", "later", "待办", "稍后"}, SemanticColor::warning, "clock"},
        {{"star", "favorite", "starred", "收藏", "星标"}, SemanticColor::warning, "star"},
        {{"work", "job", "office", "business", "工作", "职场"}, SemanticColor::work, "briefcase"},
        {{"personal", "private", "life", "个人", "生活"}, SemanticColor::personal, "person"},
        {{"study", "learn", "course", "book", "学习", "读书", "课程"}, SemanticColor::learning, "book"},
        {{"code", "dev", "programming", "tech", "代码", "开发", "技术"}, SemanticColor::info, "code"},
        {{"health", "fitness", "workout", "gym", "健康", "运动", "健身"}, SemanticColor::health, "fitness"},
        {{"money", "finance", "budget", "invest", "理财", "投资", "财务"}, SemanticColor::finance, "money"},
        {{"travel", "trip", "vacation", "旅行", "出行", "旅游"}, SemanticColor::travel, "travel"},
        {{"idea", "creative", "design", "art", "创意", "设计", "想法"}, SemanticColor::creative, "lightbulb"},
        {{"meeting", "call", "team", "people", "会议", "团队", "协作"}, SemanticColor::social, "people"},
    };
    return groups;
}

// A tag without a keyword match takes its colour from this list by index, so reordering or
// resizing it recolours such tags.
constexpr std::array<SemanticColor, 8> kHashPalette{SemanticColor::info,     SemanticColor::success,
                                                    SemanticColor::warning,  SemanticColor::personal,
                                                    SemanticColor::creative, SemanticColor::learning,
                                                    SemanticColor::health,   SemanticColor::finance};
} // namespace

// Matches inside words too: "homework" contains "work". The comparison is case-sensitive, so the
// caller lowers the name first.
bool matchesAny(const QString &lowerName, const QStringList &keywords) {
    for (const QString &k : keywords)
        if (lowerName.contains(k))
            return true;
    return false;
}

// Unsigned arithmetic wraps at 32 bits, which the mixing relies on, and the mask then keeps the
// low 30 bits. For "a" the result is 0x0A2E9442. A change in any step would give tags other
// colours.
quint32 textHash(const QString &text) {
    quint32 h = 0;
    for (const QChar c : text) {
        h += c.unicode();
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    h &= 0x3FFFFFFFu;
    return h == 0 ? 1 : h;
}

// The remainder picks the palette entry: "a" hashes to 0x0A2E9442, which leaves 2 when divided by
// 8, so it gets the warning colour. The style has no icon.
TagStyle styleFromHash(const QString &name) {
    return TagStyle::semanticStyle(kHashPalette[textHash(name) % kHashPalette.size()]);
}

TagStyle suggestForName(const QString &name) {
    const QString lower = name.toLower();
    for (const KeywordGroup &g : keywordGroups())
        if (matchesAny(lower, g.keywords))
            return TagStyle::semanticStyle(g.color, TagIcon::material(QString::fromLatin1(g.icon)));
    // The name is hashed as written, not lowered, so spellings that differ only in case can get
    // different colours.
    return styleFromHash(name);
}

} // namespace SmartPresets

} // namespace zd
