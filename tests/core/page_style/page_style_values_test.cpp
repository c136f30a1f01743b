/*
 * Checks how a page's style is put together from three levels and taken apart again.
 * resolvePageStyle lays the note's override over the kind's and both over the global settings, and
 * its two flags leave out the note and the kind. overrideFromValues goes the other way and keeps
 * just the fields that differ from the level below, so later changes there still show through.
 * globalWithValues writes the values into the global settings instead.
 */
#include "core/page_style/page_style_values.h"

#include "config/picker_config.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

// The values differ from those the tests give to kind and note, so a result shows which level it
// came from.
AppSettings globalSettings() {
    AppSettings g;
    g.editorFontSize = 16;
    g.editorPaperStyle = QStringLiteral("blank");
    g.editorFontFamily = QStringLiteral("Global Serif");
    g.globalFavoritePackIds = {QStringLiteral("g1")};
    return g;
}

TEST(PageStyleValues, EachLevelFallsThroughToTheOneBelow) {
    NoteStyleOverride kind;
    kind.fontSize = 18;
    kind.paperStyle = QStringLiteral("grid");
    kind.favoritePackIds = QStringList{QStringLiteral("k1")};
    NoteStyleOverride note;
    note.paperStyle = QStringLiteral("line");
    note.favoritePackIds = QStringList{QStringLiteral("n1")};
    const AppSettings g = globalSettings();

    // The note sets no size, so 18 comes from the kind; neither override names a font, so that
    // comes from the global settings.
    const PageStyleValues all = resolvePageStyle(g, kind, note, false, false);
    EXPECT_EQ(all.paperStyle, QStringLiteral("line"));
    EXPECT_DOUBLE_EQ(all.fontSize, 18);
    EXPECT_EQ(all.selectedFont, QStringLiteral("Global Serif"));
    EXPECT_EQ(all.favoritePackIds, QStringList{QStringLiteral("n1")});
    EXPECT_TRUE(all.showDecorations);
    EXPECT_EQ(all.decorationDensity, QStringLiteral("unlimited"));

    // The first flag skips the note, which uncovers the grid and the favourites of the kind.
    const PageStyleValues kindLevel = resolvePageStyle(g, kind, note, true, false);
    EXPECT_EQ(kindLevel.paperStyle, QStringLiteral("grid"));
    EXPECT_EQ(kindLevel.favoritePackIds, QStringList{QStringLiteral("k1")});

    // With both flags set the overrides are passed in but have no effect.
    const PageStyleValues globalLevel = resolvePageStyle(g, kind, note, true, true);
    EXPECT_EQ(globalLevel.paperStyle, QStringLiteral("blank"));
    EXPECT_DOUBLE_EQ(globalLevel.fontSize, 16);
    EXPECT_EQ(globalLevel.favoritePackIds, QStringList{QStringLiteral("g1")});

    // The favourites of the note level do not fall through to the kind's.
    NoteStyleOverride bare;
    // One field is set so that the note has an override at all. Its favourites are still empty,
    // neither k1 nor g1.
    bare.lined = true;
    EXPECT_TRUE(resolvePageStyle(g, kind, bare, false, false).favoritePackIds.isEmpty());
    AppSettings noFont = g;
    noFont.editorFontFamily.reset();
    // Without a font on any level the picker's default is filled in, so selectedFont is not left
    // empty.
    EXPECT_EQ(resolvePageStyle(noFont, std::nullopt, std::nullopt, false, false).selectedFont,
              PickerConfig::defaultFont());
}

TEST(PageStyleValues, TheFontSizeIsClampedToTheRange) {
    const struct {
        // Both ends, 12 and 80, belong to the range, and fractions inside it are not rounded.
        double stored, shown;
    } cases[] = {{9, 12}, {95, 80}, {12, 12}, {80, 80}, {33.5, 33.5}};
    for (const auto &c : cases) {
        AppSettings g;
        g.editorFontSize = c.stored;
        EXPECT_DOUBLE_EQ(resolvePageStyle(g, std::nullopt, std::nullopt, true, true).fontSize, c.shown) << c.stored;
    }
}

TEST(PageStyleValues, AnOverrideHoldsOnlyWhatDiffersFromTheLevelBelow) {
    const AppSettings g = globalSettings();
    NoteStyleOverride kind;
    kind.fontSize = 18;
    const struct {
        // The level below is the kind with 18, not the global 16. A difference of 0.005 counts as
        // none, while 18.5 is stored.
        double size;
        std::optional<double> stored;
    } cases[] = {{18, std::nullopt}, {18.005, std::nullopt}, {18.5, 18.5}};
    for (const auto &c : cases) {
        PageStyleValues v = resolvePageStyle(g, kind, std::nullopt, false, false);
        v.fontSize = c.size;
        const NoteStyleOverride o = overrideFromValues(v, kind, g);
        EXPECT_EQ(o.fontSize, c.stored) << c.size;
        // With the size unchanged no other field may be stored either, so the whole override is
        // empty.
        if (!c.stored)
            EXPECT_TRUE(o.isEmpty()) << c.size;
    }

    // Against the global settings only, the kind's own 18 is kept.
    PageStyleValues kindLevel = resolvePageStyle(g, kind, std::nullopt, true, false);
    // Leaving out the kind changes the base to the global 16, from which 18 differs.
    EXPECT_EQ(overrideFromValues(kindLevel, std::nullopt, g).fontSize, std::optional<double>(18));

    // One changed field: only that field.
    PageStyleValues v = resolvePageStyle(g, kind, std::nullopt, false, false);
    v.paperStyle = QStringLiteral("grid");
    NoteStyleOverride expected;
    expected.paperStyle = QStringLiteral("grid");
    // Comparing whole overrides also catches a field that was stored without having been changed.
    EXPECT_EQ(overrideFromValues(v, kind, g), expected);
}

TEST(PageStyleValues, TheDefaultFontIsNeverStored) {
    const AppSettings g = globalSettings();
    PageStyleValues v = resolvePageStyle(g, std::nullopt, std::nullopt, false, false);
    // The default font is expressed by having no value, in an override as well as in the global
    // settings. resolvePageStyle turns a missing global font back into it.
    v.selectedFont = PickerConfig::defaultFont();
    EXPECT_FALSE(overrideFromValues(v, std::nullopt, g).fontFamily.has_value());
    EXPECT_FALSE(globalWithValues(g, v).editorFontFamily.has_value());
    v.selectedFont = QStringLiteral("Georgia");
    EXPECT_EQ(overrideFromValues(v, std::nullopt, g).fontFamily, std::optional<QString>(QStringLiteral("Georgia")));
    EXPECT_EQ(globalWithValues(g, v).editorFontFamily, std::optional<QString>(QStringLiteral("Georgia")));
}

TEST(PageStyleValues, ClearingRemovesOnlyTheNamedField) {
    NoteStyleOverride o;
    o.lined = true;
    o.firstLineIndent = true;
    o.fontSize = 20;
    EXPECT_TRUE(clearOverrideField(o, QStringLiteral("lined")));
    EXPECT_FALSE(o.lined.has_value());
    EXPECT_TRUE(clearOverrideField(o, QStringLiteral("firstLineIndent")));
    EXPECT_FALSE(o.firstLineIndent.has_value());
    EXPECT_EQ(o.fontSize, std::optional<double>(20));
    // An unknown name is reported by false and leaves the override as it was.
    EXPECT_FALSE(clearOverrideField(o, QStringLiteral("nonsense")));
    EXPECT_EQ(o.fontSize, std::optional<double>(20));
}

} // namespace
} // namespace zd
