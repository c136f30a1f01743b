/*
 * Checks how theme presets are compared, translated and stored. A Look is the visible part of a
 * preset, and matching it against a preset tells whether a page currently wears that preset. User
 * presets travel as JSON text through CustomPresetStore, which reads what it can and holds on to
 * the rest, so that writing the list back loses nothing.
 */
#include "core/page_style/editor_theme_preset.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd {
namespace {

// Filled by position, so the order here has to follow the fields of Look; two swapped fields of
// the same type would still compile.
EditorThemePreset::Look lookOf(const EditorThemePreset &p) {
    return {p.fontColorHex, p.fontFamily, p.ligature, p.lineColorHex, p.lineStyle, p.fontSize,
            p.lineHeight,   p.lined,      p.paperColorHex, p.paperStyle, p.textAlign};
}

// An unknown id marks the test as failed and returns a default preset, so the caller runs on and
// may report further failures.
EditorThemePreset builtIn(const QString &id, bool zh = false) {
    for (const auto &p : builtInThemePresets(zh))
        if (p.id == id)
            return p;
    ADD_FAILURE() << "no built-in preset " << id.toStdString();
    return {};
}

TEST(EditorThemePreset, MatchingAllowsSmallDifferencesOfSizeAndLineHeight) {
    const EditorThemePreset writing = builtIn(QStringLiteral("writing"));
    // Each tolerance ends between two cases: a size of 18.4 still matches and 18.5 does not, a
    // line height of 1.74 matches and 1.70 does not.
    const struct {
        double size, lineHeight;
        bool matches;
    } cases[] = {{18.4, 1.75, true}, {18, 1.74, true}, {18.5, 1.75, false}, {18, 1.70, false}};
    for (const auto &c : cases) {
        EditorThemePreset::Look look = lookOf(writing);
        look.fontSize = c.size;
        look.lineHeight = c.lineHeight;
        EXPECT_EQ(writing.matchesAll(look), c.matches) << c.size << " " << c.lineHeight;
    }
    EditorThemePreset::Look look = lookOf(writing);
    // Colours are compared without regard to upper and lower case.
    look.paperColorHex = look.paperColorHex.toLower();
    EXPECT_TRUE(writing.matchesAll(look));
    look.fontColorHex = QStringLiteral("#123456");
    EXPECT_FALSE(writing.matchesAll(look));
    // The partial match looks at paper colour and paper style only, so the changed font colour
    // does not disturb it.
    EXPECT_TRUE(writing.matchesPartial(look.paperColorHex, look.paperStyle));
    look.fontFamily.reset();
    EXPECT_FALSE(writing.matchesAll(look));
}

TEST(EditorThemePreset, TheWritingFontFollowsTheLanguage) {
    EXPECT_EQ(builtIn(QStringLiteral("writing"), true).fontFamily, std::optional<QString>(QStringLiteral("KaiTi")));
    EXPECT_EQ(builtIn(QStringLiteral("writing"), false).fontFamily, std::optional<QString>(QStringLiteral("Georgia")));
    EXPECT_EQ(builtInThemePresets(false).size(), 8u);
    // An id that is not built in comes back as its own name and has an empty description.
    EXPECT_EQ(builtInPresetName(QStringLiteral("other")), QStringLiteral("other"));
    EXPECT_EQ(builtInPresetDesc(QStringLiteral("other")), QString());
}

TEST(EditorThemePreset, JsonKeepsEveryFieldAndTheDefaultFontAsNull) {
    EditorThemePreset p = builtIn(QStringLiteral("editorial"));
    p.isBuiltIn = false;
    const Json j = p.toJson();
    // Pins the number of stored keys, so a key added to or dropped from toJson shows up here.
    EXPECT_EQ(j.size(), 16u);
    EXPECT_EQ(EditorThemePreset::fromJson(j), p);
    p.fontFamily.reset();
    EXPECT_TRUE(p.toJson()["fontFamily"].is_null());
    // A missing key falls back to its default, while a value of the wrong type throws. The store
    // below has to survive such elements.
    EXPECT_EQ(EditorThemePreset::fromJson(Json::object()).paperColorHex, QStringLiteral("#FFFFFF"));
    EXPECT_THROW(EditorThemePreset::fromJson(Json::parse(R"({"fontSize":"big"})")), std::exception);
}

TEST(CustomPresetStore, UnreadableStoredPresetsAreKeptWhenTheListIsWritten) {
    EditorThemePreset mine;
    mine.id = QStringLiteral("1");
    mine.name = QStringLiteral("Mine");
    const struct {
        const char *name;
        QString stored;
        size_t shown;
        Json keptTail; // what the written array holds after the new preset
    } cases[] = {
        {"not JSON", QStringLiteral("{oops"), 0, Json::array({"{oops"})},
         {"not an array", QStringLiteral(R"({"a":1})"), 0, Json::array({R"({"a":1})"})},
        {"an element of another type", QStringLiteral(R"([{"id":"a","name":"A"}, 7, {"id":"b","lined":"yes"}])"), 1,
         Json::array({7, Json::parse(R"({"id":"b","lined":"yes"})")})},
        {"readable", QStringLiteral(R"([{"id":"a","name":"A"}])"), 1, Json::array()},
        {"empty text", QString(), 0, Json::array()},
    };
    // The written array holds the given presets in order, then what could not be read. In the
    // third case a is shown, so the result is a, Mine, 7 and the broken b: 1 + 1 + 2 elements.
    // Text that is no JSON array is kept whole as a single string. The text has to come from the
    // store that did the reading, because that store carries the remains.
    for (const auto &c : cases) {
        const CustomPresetStore store = CustomPresetStore::read(c.stored);
        EXPECT_EQ(store.presets().size(), c.shown) << c.name;
        std::vector<EditorThemePreset> list = store.presets();
        list.push_back(mine);
        const Json written = Json::parse(store.textFor(list).toStdString());
        ASSERT_TRUE(written.is_array()) << c.name;
        ASSERT_EQ(written.size(), c.shown + 1 + c.keptTail.size()) << c.name;
        EXPECT_EQ(written[c.shown]["name"], "Mine") << c.name;
        for (size_t i = 0; i < c.keptTail.size(); ++i)
            EXPECT_EQ(written[c.shown + 1 + i], c.keptTail[i]) << c.name;
        // Read back, the user's presets are all there.
        EXPECT_EQ(CustomPresetStore::read(store.textFor(list)).presets().size(), c.shown + 1) << c.name;
    }
}

} // namespace
} // namespace zd
