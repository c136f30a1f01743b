/*
 * Checks how an editor style is assembled from three layers: the app settings at the bottom, an
 * optional override for the note's kind, and an optional override for the single note on top.
 * Plain fields are expected from the nearest layer that sets them, pack lists are joined instead,
 * and lines and font colour are then adjusted to the paper that won. The last two tests follow the
 * result onward, back into settings and from a note's metadata to the theme of its kind.
 */
#include "core/note_style/note_style_resolver.h"

#include "theme/colors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd {
namespace {

// The values differ from those the overrides use, so a result shows which layer it came from.
// Lines are switched on here, so a style without lines owes that to a higher layer or to its
// paper.
AppSettings baseSettings() {
    AppSettings s;
    s.editorFontFamily = QStringLiteral("Settings Sans");
    s.editorFontSize = 16;
    s.editorLineHeight = 1.6;
    s.editorFontColorHex = QStringLiteral("#222222");
    s.editorPaperColorHex = QStringLiteral("#FFFFFF");
    s.editorPaperStyle = QStringLiteral("blank");
    s.editorLined = true;
    return s;
}

TEST(NoteStyleResolver, EachFieldComesFromTheNearestLayerThatSetsIt) {
    NoteStyleOverride kind;
    kind.paperColorHex = QStringLiteral("#FFF8E0");
    kind.fontSize = 20;
    NoteStyleOverride note;
    // Paper colour is set in both overrides and must come from the note; the size is set only by
    // the kind; everything else has to fall through to the settings.
    note.paperColorHex = QStringLiteral("#E8F0FF");
    const AppSettings s = baseSettings();
    const ResolvedEditorStyle r = resolveNoteStyle(s, kind, note);
    EXPECT_EQ(r.paperColorHex, QStringLiteral("#E8F0FF"));
    EXPECT_DOUBLE_EQ(r.fontSize, 20);
    EXPECT_EQ(r.fontFamily, QStringLiteral("Settings Sans"));
    EXPECT_DOUBLE_EQ(r.lineHeight, 1.6);
    EXPECT_EQ(r.paperStyle, QStringLiteral("blank"));
    EXPECT_TRUE(r.lined);
    // Neither layer: the settings alone.
    const ResolvedEditorStyle plain = resolveNoteStyle(s, std::nullopt, std::nullopt);
    EXPECT_DOUBLE_EQ(plain.fontSize, 16);
    EXPECT_EQ(plain.paperColorHex, QStringLiteral("#FFFFFF"));
}

TEST(NoteStyleResolver, GridAndDotGridPaperCarryNoLines) {
    struct Case {
        const char *paperStyle;
        bool lined;
    };
    const Case cases[] = {{"grid", false}, {"dotgrid", false}, {"blank", true}, {"lined", true}};
    for (const Case &c : cases) {
        NoteStyleOverride kind;
        kind.paperStyle = QString::fromLatin1(c.paperStyle);
        NoteStyleOverride note;
        // The paper comes from the kind and the wish for lines from the note, so the rule has to
        // act on the merged result: grid paper wins even over a nearer layer that asks for lines.
        note.lined = true;
        EXPECT_EQ(resolveNoteStyle(baseSettings(), kind, note).lined, c.lined) << c.paperStyle;
    }
}

TEST(NoteStyleResolver, PackListsJoinInLayerOrderEachIdOnce) {
    AppSettings s = baseSettings();
    s.globalFavoritePackIds = {QStringLiteral("a"), QStringLiteral("b")};
    NoteStyleOverride kind;
    kind.favoritePackIds = QStringList{QStringLiteral("b"), QStringLiteral("c")};
    NoteStyleOverride note;
    // Settings give a, b; the kind adds only c because b is already there; of the note's c, a, d
    // only d is new. A repeated id keeps its first position.
    note.favoritePackIds = QStringList{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("d")};
    EXPECT_EQ(resolveNoteStyle(s, kind, note).favoritePackIds,
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    // Without the kind the note itself supplies c, then a is skipped and d added, which gives the
    // same list.
    EXPECT_EQ(resolveNoteStyle(s, std::nullopt, note).favoritePackIds,
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    EXPECT_EQ(resolveNoteStyle(s, kind, std::nullopt).favoritePackIds,
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

TEST(NoteStyleResolver, ReadableFontColourKeepsALegibleTextAndDarkensAFaintOne) {
    struct Case {
        const char *font;
        const char *paper;
        bool kept;
    };
    const Case cases[] = {
        {"#555555", "#FFFFFF", true},  // contrast about 7.5
        {"#777777", "#ffffff", true},  // about 4.5, kept as written (lower case)
        {"#DDDDDD", "#FFFFFF", false}, // about 1.4
        {"#FFE0E0", "#FFFFFF", false}, // a faint red
        {"#202020", "#101010", false}, // dark on dark
    };
    for (const Case &c : cases) {
        const QString font = QString::fromLatin1(c.font);
        const QString paper = QString::fromLatin1(c.paper);
        const QString out = readableFontColorHex(font, paper);
        if (c.kept) {
            EXPECT_EQ(out, font) << c.font;
            continue;
        }
        EXPECT_NE(out, font) << c.font;
        const QColor got = colorOfHex(out);
        // A replaced colour must reach 12:1, far above the roughly 4.5:1 at which a colour is
        // still kept. On #101010 even black stays near 1.1:1, so that row can only pass with a
        // lighter colour. The small slack absorbs floating point rounding.
        EXPECT_GE(contrastRatio(got, colorOfHex(paper)), 12.0 - 1e-6) << c.font << " -> " << out.toStdString();
        const QColor was = colorOfHex(font);
        // Greys have no usable hue, so only a coloured input, here #FFE0E0, is held to its hue.
        if (was.hslSaturationF() > 0.01)
            EXPECT_NEAR(got.hslHueF(), was.hslHueF(), 0.02) << c.font;
    }
    // The resolved style carries the readable colour of the resolved paper.
    AppSettings s = baseSettings();
    s.editorFontColorHex = QStringLiteral("#EEEEEE");
    const ResolvedEditorStyle onWhite = resolveNoteStyle(s, std::nullopt, std::nullopt);
    EXPECT_GE(contrastRatio(colorOfHex(onWhite.fontColorHex), Qt::white), 12.0 - 1e-6);
    NoteStyleOverride dark;
    dark.paperColorHex = QStringLiteral("#111111");
    // The font colour comes from the settings and the paper from the note. #EEEEEE is about 1.2:1
    // on white but about 16:1 on #111111, so here it stays untouched.
    EXPECT_EQ(resolveNoteStyle(s, std::nullopt, dark).fontColorHex, QStringLiteral("#EEEEEE"));
}

TEST(NoteStyleResolver, DecorationFieldsDefaultWhenNoLayerSetsThem) {
    const ResolvedEditorStyle r = resolveNoteStyle(baseSettings(), std::nullopt, std::nullopt);
    EXPECT_EQ(r.decorationDensity, QStringLiteral("unlimited"));
    EXPECT_TRUE(r.showDecorations);
    NoteStyleOverride kind;
    // An explicit false must count as a set value, not as an unset field, or the default of true
    // would show through.
    kind.showDecorations = false;
    kind.decorationDensity = QStringLiteral("minimal");
    const ResolvedEditorStyle k = resolveNoteStyle(baseSettings(), kind, std::nullopt);
    EXPECT_FALSE(k.showDecorations);
    EXPECT_EQ(k.decorationDensity, QStringLiteral("minimal"));
}

TEST(NoteStyleResolver, SettingsWrittenBackTakeTheStyleAndTheMeanMargin) {
    NoteStyleOverride note;
    // Four different margins reveal swapped sides, and their mean is (10 + 20 + 30 + 40) / 4 = 25.
    note.pageMarginTopMm = 10;
    note.pageMarginRightMm = 20;
    note.pageMarginBottomMm = 30;
    note.pageMarginLeftMm = 40;
    note.fontFamily = QStringLiteral("Note Serif");
    note.lineHeight = 2.0;
    note.paperStyle = QStringLiteral("grid");
    note.showDecorations = false;
    AppSettings s = baseSettings();
    s.autoLockMinutes = 7;
    // The same settings serve twice: as the lowest layer of the style and as the base the style is
    // written onto.
    const AppSettings out = resolveNoteStyle(s, std::nullopt, note).toAppSettings(s);
    EXPECT_DOUBLE_EQ(out.pageMarginMm, 25);
    EXPECT_DOUBLE_EQ(out.pageMarginTopMm, 10);
    EXPECT_DOUBLE_EQ(out.pageMarginLeftMm, 40);
    EXPECT_EQ(out.editorFontFamily, std::optional<QString>(QStringLiteral("Note Serif")));
    EXPECT_DOUBLE_EQ(out.editorLineHeight, 2.0);
    EXPECT_EQ(out.editorPaperStyle, QStringLiteral("grid"));
    // The base has lines on and the note does not mention them; the grid paper alone turns them
    // off.
    EXPECT_FALSE(out.editorLined);
    // Fields the style does not carry stay as they were.
    EXPECT_EQ(out.autoLockMinutes, 7);
}

TEST(NoteStyleResolver, KindThemeIsReadFromTheSettingsMapAndABadOneIsNone) {
    AppSettings s = baseSettings();
    s.kindThemes.insert(QStringLiteral("task"), JsonBox(Json{{"font_size", 22.0}}));
    // A string where a number belongs makes the whole theme count as absent, so the size falls
    // back to 16 from the settings.
    s.kindThemes.insert(QStringLiteral("journal"), JsonBox(Json{{"font_size", "large"}}));
    NoteMeta meta;
    meta.kind = NoteKind::Task;
    EXPECT_DOUBLE_EQ(resolveNoteStyleOf(s, meta).fontSize, 22);
    meta.kind = NoteKind::Journal;
    EXPECT_FALSE(kindThemeOf(s, NoteKind::Journal).has_value());
    EXPECT_DOUBLE_EQ(resolveNoteStyleOf(s, meta).fontSize, 16);
    meta.kind = NoteKind::Note;
    EXPECT_FALSE(kindThemeOf(s, NoteKind::Note).has_value());
}

} // namespace
} // namespace zd
