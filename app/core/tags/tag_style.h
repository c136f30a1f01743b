#pragma once
// How the chip of one tag looks (colours, variant, shape, icon, gradient, effects and
// dynamic rules) as plain values with their JSON form, the registry of a vault's styles by
// tag id, and the ready-made styles a tag gets from its name.
#include "utils/ordered_map.h"
#include "utils/json_util.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace zd {

enum class SemanticColor {
    neutral, primary, secondary, success, warning, danger, info,
    work, personal, creative, learning, health, finance, travel, social
};
enum class PillVariant { filled, outlined, soft, ghost, glass, gradient };
enum class PillShape { rounded, capsule, square };
enum class TagIconType { none, material, emoji, custom, lucide };
enum class GradientType { linear, radial };

QString semanticColorName(SemanticColor c);
// Null for an absent value; `neutral` for a name that matches none.
std::optional<SemanticColor> parseSemanticColor(const std::optional<QString> &name);

struct TagIcon {
    TagIconType type = TagIconType::none;
    std::optional<QString> value;
    std::optional<QString> color;

    static TagIcon material(const QString &name) { return {TagIconType::material, name, std::nullopt}; }
    Json toJson() const;
    static TagIcon fromJson(const Json &obj);
    bool operator==(const TagIcon &) const = default;
};

struct GradientSpec {
    QStringList colors{QStringLiteral("#808080"), QStringLiteral("#606060")};
    double angle = 135;
    GradientType type = GradientType::linear;

    Json toJson() const;
    static GradientSpec fromJson(const Json &obj);
    bool operator==(const GradientSpec &) const = default;
};

struct TimeBasedStyle {
    std::optional<qint64> urgentWithinHours;
    std::optional<SemanticColor> urgentColor;
    std::optional<SemanticColor> overdueColor;
    bool pulseWhenUrgent = false;
    Json toJson() const;
    static TimeBasedStyle fromJson(const Json &obj);
    bool operator==(const TimeBasedStyle &) const = default;
};

struct StateBasedStyle {
    std::optional<double> completedOpacity;
    bool completedStrikethrough = false;
    std::optional<double> archivedOpacity;
    Json toJson() const;
    static StateBasedStyle fromJson(const Json &obj);
    bool operator==(const StateBasedStyle &) const = default;
};

struct HierarchyStyle {
    bool inheritFromParent = true;
    std::optional<double> depthDarkenPercent;
    bool showDepthIndicator = false;
    Json toJson() const;
    static HierarchyStyle fromJson(const Json &obj);
    bool operator==(const HierarchyStyle &) const = default;
};

struct DynamicStyle {
    std::optional<TimeBasedStyle> timeBased;
    std::optional<StateBasedStyle> stateBased;
    std::optional<HierarchyStyle> hierarchyBased;
    bool hasAnyRule() const { return timeBased || stateBased || hierarchyBased; }
    Json toJson() const;
    static DynamicStyle fromJson(const Json &obj);
    bool operator==(const DynamicStyle &) const = default;
};

// An immutable style value; copies share the icon and dynamic rules.
struct TagStyle {
    std::optional<SemanticColor> semantic;
    std::optional<QString> colorHex;
    std::optional<QString> bgHex;
    std::optional<QString> textHex;
    PillVariant variant = PillVariant::soft;
    TagIcon icon;
    std::optional<GradientSpec> gradient;
    PillShape shape = PillShape::rounded;
    std::optional<double> glowIntensity;
    std::optional<double> borderRadius;
    std::optional<double> elevation;
    std::optional<double> opacity;
    std::optional<double> borderWidth;
    std::optional<double> fontScale;
    std::optional<qint64> fontWeight;
    std::optional<double> letterSpacing;
    std::optional<DynamicStyle> dynamic;
    qint64 priority = 0;
    std::optional<QString> accessibilityLabel;

    static TagStyle semanticStyle(SemanticColor color, TagIcon icon = {});
    struct Changes {
        std::optional<QString> colorHex;
        std::optional<PillVariant> variant;
        std::optional<double> fontScale;
    };
    TagStyle copyWith(const Changes &c) const;
    // The main colour as 32-bit ARGB for light or dark surroundings: "color_hex" when set
    // (a grey when it is not 6 or 8 hexadecimal digits), else the semantic colour's pair.
    quint32 getPrimaryColor(bool dark) const;

    Json toJson() const;
    // Throws FormatError for a value of the wrong JSON type.
    static TagStyle fromJson(const Json &obj);
    bool operator==(const TagStyle &) const = default;
};

// At most one style per tag id, in insertion order.
class TagStyleRegistry {
public:
    void registerStyle(const QString &tagId, const TagStyle &style) { m_styles.insert(tagId, style); }
    bool remove(const QString &tagId) { return m_styles.remove(tagId); }
    // The tag's style, an inheriting parent's, or the preset of its name (or id).
    TagStyle getStyle(const QString &tagId, const std::optional<QString> &parentId,
                      const std::optional<QString> &tagName) const;
    const TagStyle *find(const QString &tagId) const { return m_styles.find(tagId); }
    OrderedMap<TagStyle> all() const { return m_styles; }
    qsizetype size() const { return m_styles.size(); }
    bool isEmpty() const { return m_styles.isEmpty(); }

    Json toJson() const;
    // Throws FormatError when any style is malformed; no registry is produced then.
    static TagStyleRegistry fromJson(const Json &obj);
    // Styles of the older file keyed by tag name: {"color", "filled"} per entry.
    static TagStyleRegistry fromLegacyTagStyles(const Json &obj);

private:
    OrderedMap<TagStyle> m_styles;
};

// Ready-made styles from a tag's name: keyword groups first, else a colour by name hash.
namespace SmartPresets {
TagStyle suggestForName(const QString &name);
bool matchesAny(const QString &lowerName, const QStringList &keywords);
TagStyle styleFromHash(const QString &name);
// The 30-bit one-at-a-time hash over the UTF-16 code units; never 0.
quint32 textHash(const QString &text);
} // namespace SmartPresets

} // namespace zd
