/*
 * Checks how tag styles are read from JSON, written back and chosen for a tag. Most JSON tests
 * parse a text into a TagStyle or TagStyleRegistry and compare the dumped result character by
 * character, so key order, omitted defaults and number format all count. The lookup tests then
 * follow the fallback from a tag's own style to an inheriting parent and on to SmartPresets, which
 * picks by keyword group or, failing that, by a hash of the name.
 */
#include "core/tags/tag_style.h"

#include "utils/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {
QString dumped(const Json &j) {
    return dumpJsonString(j);
}
TagStyle read(const char *text) {
    return TagStyle::fromJson(Json::parse(text));
}
} // namespace

// The variant is written even at its default, while other unset fields are left out. Reading an
// empty object therefore gives a style equal to a default one.
TEST(TagStyleJson, DefaultStyleIsOnlyItsVariant) {
    EXPECT_EQ(dumped(TagStyle().toJson()), QStringLiteral(R"({"variant":"soft"})"));
    EXPECT_EQ(read("{}"), TagStyle());
}

// Values come back as they were given, with no clamping or checking: opacity 1.5, border width
// -1.0 and the gradient colour "#1" all survive. The raw string pieces join without spaces or line
// breaks, as the exact comparison requires.
TEST(TagStyleJson, FullStyleRoundTripsInKeyOrder) {
    const char *text = R"({"semantic":"danger","color_hex":"#112233","bg_hex":"#FF000000","text_hex":"#fff000",)"
                       R"("variant":"glass","icon":{"type":"material","value":"star","color":"#123456"},)"
                       R"("gradient":{"colors":["#1","#2","#3"],"angle":90.0,"type":"radial"},"shape":"capsule",)"
                       R"("glow_intensity":0.5,"border_radius":4.0,"elevation":2.0,"opacity":1.5,"border_width":-1.0,)"
                       R"("font_scale":1.25,"font_weight":700,"letter_spacing":0.5,)"
                       R"("dynamic":{"time_based":{"urgent_within_hours":24,"urgent_color":"warning",)"
                       R"("overdue_color":"danger","pulse_when_urgent":true},)"
                       R"("state_based":{"completed_opacity":0.4,"completed_strikethrough":true,"archived_opacity":0.2},)"
                       R"("hierarchy_based":{"inherit_from_parent":false,"depth_darken_percent":10.0,)"
                       R"("show_depth_indicator":true}},"priority":-1,"accessibility_label":"label"})";
    EXPECT_EQ(dumped(read(text).toJson()), QString::fromUtf8(text));
}

struct ReadCase {
    const char *input;
    const char *written;
};
class TagStyleRead : public ::testing::TestWithParam<ReadCase> {};
TEST_P(TagStyleRead, FallsBackAndWritesBack) {
    EXPECT_EQ(dumped(read(GetParam().input).toJson()), QString::fromUtf8(GetParam().written));
}
// Unknown words are forgiven: "Danger" with a capital becomes neutral, "neon" becomes soft and the
// shape "blob" is dropped. An icon without a type counts as none and is not written, nor is an
// empty dynamic block or a priority of 0. An empty gradient is filled with its defaults, and a
// whole number in a floating-point field gains a decimal, 3 becoming 3.0.
INSTANTIATE_TEST_SUITE_P(
    Table, TagStyleRead,
    ::testing::Values(
        ReadCase{R"({"semantic":"Danger"})", R"({"semantic":"neutral","variant":"soft"})"},
        ReadCase{R"({"variant":"neon","shape":"blob"})", R"({"variant":"soft"})"},
        ReadCase{R"({"icon":{"type":"none","value":"x"}})", R"({"variant":"soft"})"},
        ReadCase{R"({"icon":{"value":"x"}})", R"({"variant":"soft"})"},
        ReadCase{R"({"gradient":{}})",
                 R"({"variant":"soft","gradient":{"colors":["#808080","#606060"],"angle":135.0,"type":"linear"}})"},
        ReadCase{R"({"dynamic":{"hierarchy_based":{"inherit_from_parent":false}}})",
                 R"({"variant":"soft","dynamic":{"hierarchy_based":{"inherit_from_parent":false,)"
                 R"("show_depth_indicator":false}}})"},
        ReadCase{R"({"dynamic":{}})", R"({"variant":"soft"})"},
        ReadCase{R"({"priority":0,"elevation":3})", R"({"variant":"soft","elevation":3.0})"}));

class TagStyleDamaged : public ::testing::TestWithParam<const char *> {};
// One damaged style makes the whole read throw, so the good entry "ok" is not returned either.
// This applies to values of the wrong JSON type, unlike unknown words, which fall back to a
// default.
TEST_P(TagStyleDamaged, WrongTypesFailTheWholeRegistry) {
    const Json registry = Json::parse(std::string(R"({"ok":{"semantic":"work"},"bad":)") + GetParam() + "}");
    EXPECT_THROW(TagStyleRegistry::fromJson(registry), FormatError);
}
// Integer fields reject fractions, as with 700.5 and 1.5, and numbers in quotes are not converted.
// A bad element deep inside a list or nested block counts as well.
INSTANTIATE_TEST_SUITE_P(Table, TagStyleDamaged,
                         ::testing::Values(R"({"color_hex":5})", R"({"font_weight":700.5})", R"({"priority":"1"})",
                                           R"({"opacity":"0.5"})", R"({"icon":"star"})", R"({"gradient":[]})",
                                           R"({"dynamic":true})", R"({"gradient":{"colors":["#1",2]}})",
                                           R"({"dynamic":{"time_based":{"urgent_within_hours":1.5}}})"));

// Registering "a" again replaces its style but keeps it first, while the new id "c" goes to the
// end. An entry that is not an object, such as 3, is skipped without an error.
TEST(TagStyleRegistry, KeepsPlacesAndSkipsNonObjects) {
    TagStyleRegistry r = TagStyleRegistry::fromJson(Json::parse(R"({"a":{},"skip":3,"b":{"semantic":"info"}})"));
    r.registerStyle("a", TagStyle::semanticStyle(SemanticColor::success));
    r.registerStyle("c", TagStyle());
    EXPECT_EQ(dumped(r.toJson()), QStringLiteral(R"({"a":{"semantic":"success","variant":"soft"},)"
                                                 R"("b":{"semantic":"info","variant":"soft"},"c":{"variant":"soft"}})"));
}

TEST(TagStyleRegistry, LookupFallsBackThroughInheritingParentToPreset) {
    TagStyleRegistry r;
    TagStyle inheriting = TagStyle::semanticStyle(SemanticColor::travel);
    // A default HierarchyStyle inherits from the parent, as the "kid" lookup under "inherits"
    // shows.
    inheriting.dynamic = DynamicStyle{std::nullopt, std::nullopt, HierarchyStyle{}};
    TagStyle keeping = inheriting;
    keeping.dynamic->hierarchyBased->inheritFromParent = false;
    r.registerStyle("own", TagStyle::semanticStyle(SemanticColor::danger));
    r.registerStyle("inherits", inheriting);
    r.registerStyle("keeps", keeping);
    r.registerStyle("plain", TagStyle::semanticStyle(SemanticColor::primary));

    // The parent would allow inheritance here, but a tag's own style comes first.
    EXPECT_EQ(r.getStyle("own", QStringLiteral("inherits"), QStringLiteral("x")).semantic, SemanticColor::danger);
    // The child receives the parent's whole style, including its dynamic block, and not just its
    // colour.
    EXPECT_EQ(r.getStyle("kid", QStringLiteral("inherits"), QStringLiteral("x")), inheriting);
    // A parent that switches inheritance off is passed over, and so is one with no hierarchy
    // block, as "plain" shows below. The tag's name then decides.
    EXPECT_EQ(r.getStyle("kid", QStringLiteral("keeps"), QStringLiteral("Work")),
              SmartPresets::suggestForName("Work"));
    EXPECT_EQ(r.getStyle("kid", QStringLiteral("plain"), QStringLiteral("Work")),
              SmartPresets::suggestForName("Work"));
    // Without a parent or a name, the id itself serves as the text for the preset.
    EXPECT_EQ(r.getStyle("gym-id", std::nullopt, std::nullopt), SmartPresets::suggestForName("gym-id"));
}

// A missing colour becomes #9E9E9E and a missing filled flag counts as true. The old colour lands
// in color_hex with no semantic colour, and the entry "c" is skipped because it is not an object.
TEST(TagStyleRegistry, LegacyStylesConvert) {
    const TagStyleRegistry r =
        TagStyleRegistry::fromLegacyTagStyles(Json::parse(R"({"a":{},"b":{"color":"#123456","filled":false},"c":"x"})"));
    EXPECT_EQ(dumped(r.toJson()), QStringLiteral(R"({"a":{"color_hex":"#9E9E9E","variant":"filled"},)"
                                                 R"("b":{"color_hex":"#123456","variant":"outlined"}})"));
}

// Palette picks depend on these values, so a change to the hash would give unmatched names other
// colours. Empty text hashes to 1, not 0.
TEST(SmartPresets, TextHashMatchesKnownValues) {
    EXPECT_EQ(SmartPresets::textHash("work"), 0x190EF6B5u);
    EXPECT_EQ(SmartPresets::textHash("briefcase"), 0x37E901EBu);
    EXPECT_EQ(SmartPresets::textHash(""), 1u);
}

struct PresetCase {
    const char *name;
    SemanticColor color;
    const char *icon;
};
class SmartPresetGroups : public ::testing::TestWithParam<PresetCase> {};
// Keywords match inside words, and the order of the groups settles names that could fit several.
TEST_P(SmartPresetGroups, FirstMatchingGroupWins) {
    const TagStyle s = SmartPresets::suggestForName(QString::fromUtf8(GetParam().name));
    EXPECT_EQ(s.semantic, GetParam().color);
    EXPECT_EQ(s.icon, TagIcon::material(QString::fromLatin1(GetParam().icon)));
}
// "Start" contains "star" and gets that icon, and "Homework" and "teamwork" land in the same
// group. Chinese names are matched too.
INSTANTIATE_TEST_SUITE_P(
    Table, SmartPresetGroups,
    ::testing::Values(PresetCase{"Urgent tasks", SemanticColor::danger, "alert"},
                      PresetCase{"Done later", SemanticColor::success, "check"},
                      PresetCase{"Homework", SemanticColor::work, "briefcase"},
                      PresetCase{"teamwork", SemanticColor::work, "briefcase"},
                      PresetCase{"Start", SemanticColor::warning, "star"},
                      PresetCase{"Notebook", SemanticColor::learning, "book"},
                      PresetCase{"Recall", SemanticColor::social, "people"},
                      PresetCase{"已完成", SemanticColor::success, "check"},
                      PresetCase{"重要会议", SemanticColor::danger, "alert"}));

TEST(SmartPresets, UnmatchedNamesTakeAPaletteColourByTheirHash) {
    const TagStyle misc = SmartPresets::suggestForName("Misc");
    EXPECT_EQ(misc.icon.type, TagIconType::none);
    EXPECT_EQ(misc, SmartPresets::suggestForName("Misc"));
    // The order must be that of the palette in SmartPresets, because the hash modulo 8 is used as
    // an index. The empty name hashes to 1 and so takes success.
    const SemanticColor palette[] = {SemanticColor::info,     SemanticColor::success,  SemanticColor::warning,
                                     SemanticColor::personal, SemanticColor::creative, SemanticColor::learning,
                                     SemanticColor::health,   SemanticColor::finance};
    EXPECT_EQ(misc.semantic, palette[SmartPresets::textHash("Misc") % 8]);
    EXPECT_EQ(SmartPresets::suggestForName("").semantic, palette[1 % 8]);
}

// The same style is changed step by step, so travel is still set when the hex texts arrive and
// each of them overrides it. Even the unreadable "#12" does, giving grey instead of the travel
// colour.
TEST(TagStyleColour, PrimaryColourFromHexOrSemanticPair) {
    TagStyle s;
    EXPECT_EQ(s.getPrimaryColor(false), 0xFF4B5563u);
    s.semantic = SemanticColor::travel;
    EXPECT_EQ(s.getPrimaryColor(false), 0xFFF59E0Bu);
    EXPECT_EQ(s.getPrimaryColor(true), 0xFFFCD34Du);
    s.colorHex = QStringLiteral("#112233");
    EXPECT_EQ(s.getPrimaryColor(true), 0xFF112233u);
    s.colorHex = QStringLiteral("80112233");
    EXPECT_EQ(s.getPrimaryColor(false), 0x80112233u);
    s.colorHex = QStringLiteral("#12");
    EXPECT_EQ(s.getPrimaryColor(false), 0xFF9E9E9Eu);
}
