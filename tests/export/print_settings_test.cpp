/*
 * Checks the print settings value and the paper and orientation helpers around it: point sizes,
 * locale defaults, page geometry, copying and the stored JSON form. Page sizes are in points and
 * margins in millimetres, so the factor 72 / 25.4 recurs in the expected numbers. Reading JSON
 * takes a second settings object that supplies the value of any field that cannot be used. The
 * label tests work on the global string table S, which their fixture resets after each test.
 */
#include "export/print/print_settings.h"

#include "l10n/localization_scope.h"
#include "utils/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QObject>

#include <memory>

using namespace zd;

namespace {

// One row of expected values for a paper size. Width and height are portrait points, and the name
// is the lower-case form that the JSON also stores.
struct PaperCase {
    PaperSize size;
    int index;
    double width;
    double height;
    const char *label;
    const char *description;
    const char *name;
};

// Carries no state; it only gives the parameterised test below its row type.
class PaperSizes : public ::testing::TestWithParam<PaperCase> {};

TEST_P(PaperSizes, HaveTheirPointsLabelsAndNames) {
    const PaperCase &c = GetParam();
    EXPECT_EQ(paperSizeIndex(c.size), c.index);
    EXPECT_EQ(paperSizeWidth(c.size), c.width);
    EXPECT_EQ(paperSizeHeight(c.size), c.height);
    // Landscape is the same pair swapped, not a second table: A4 gives 842 by 595.
    EXPECT_EQ(paperSizeLandscapePoints(c.size), QSizeF(c.height, c.width));
    EXPECT_EQ(paperSizeLabel(c.size), QString::fromUtf8(c.label));
    EXPECT_EQ(paperSizeDescription(c.size), QString::fromUtf8(c.description));
    EXPECT_EQ(paperSizeDisplayText(c.size), QString::fromUtf8(c.label) + " (" + QString::fromUtf8(c.description) + ")");
    EXPECT_EQ(paperSizeName(c.size), QString::fromLatin1(c.name));
    EXPECT_EQ(paperSizeText(c.size), QStringLiteral("PaperSize.") + c.name);
}

// The points are whole numbers. A4 is 210 mm * 72 / 25.4 = 595.28, kept as 595, and A5 is 148 mm =
// 419.53, kept as 420. The inch sizes come out exact, as 8.5 * 72 = 612.
INSTANTIATE_TEST_SUITE_P(
    All, PaperSizes,
    ::testing::Values(PaperCase{PaperSize::a4, 0, 595, 842, "A4", "210\u00D7297mm", "a4"},
                      PaperCase{PaperSize::letter, 1, 612, 792, "Letter", "8.5\u00D711\"", "letter"},
                      PaperCase{PaperSize::legal, 2, 612, 1008, "Legal", "8.5\u00D714\"", "legal"},
                      PaperCase{PaperSize::a5, 3, 420, 595, "A5", "148\u00D7210mm", "a5"}));

TEST(PrintSettings, PresetIdsIgnoreCaseAndFallBack) {
    // An id that matches no paper size, "custom" included, gives A4 unless the caller names
    // another fallback, as the two checks after the loop do. An empty id is treated the same way.
    const struct {
        const char *id;
        PaperSize expected;
    } cases[] = {{"LETTER", PaperSize::letter}, {"Legal", PaperSize::legal}, {"A5", PaperSize::a5}, {"a4", PaperSize::a4},
                 {"custom", PaperSize::a4},     {"b5", PaperSize::a4},       {"", PaperSize::a4}};
    for (const auto &c : cases)
        EXPECT_EQ(paperSizeFromPresetId(QString::fromLatin1(c.id)), c.expected) << c.id;
    EXPECT_EQ(paperSizeFromPresetId(QStringLiteral("b5"), PaperSize::legal), PaperSize::legal);
    EXPECT_EQ(paperSizeFromPresetId(QString(), PaperSize::a5), PaperSize::a5);
}

TEST(PrintSettings, DefaultPaperFollowsTheCountryOnly) {
    // The language plays no part: "es-US" gives Letter because of its country. Both separators are
    // accepted, an encoding suffix such as ".UTF-8" is ignored, and a locale without a country
    // gives A4.
    const struct {
        const char *locale;
        PaperSize expected;
    } cases[] = {{"en_US", PaperSize::letter}, {"fr_CA", PaperSize::letter},  {"es-US", PaperSize::letter},
                 {"en_US.UTF-8", PaperSize::letter}, {"en_GB", PaperSize::a4}, {"zh_CN", PaperSize::a4},
                 {"de_DE", PaperSize::a4},   {"en", PaperSize::a4},          {"", PaperSize::a4},
                 {"zh_Hans_CN", PaperSize::a4}, {"de_DD", PaperSize::a4}};
    for (const auto &c : cases)
        EXPECT_EQ(paperSizeDefaultForLocale(QString::fromLatin1(c.locale)), c.expected) << c.locale;
    // Retired country codes are replaced by their successors, so DD becomes DE, BU becomes MM and
    // FX becomes FR.
    EXPECT_EQ(localeCountryCode(QStringLiteral("de_DD")), QStringLiteral("DE"));
    EXPECT_EQ(localeCountryCode(QStringLiteral("my_BU")), QStringLiteral("MM"));
    EXPECT_EQ(localeCountryCode(QStringLiteral("fr-FX")), QStringLiteral("FR"));
    // The middle part is a script, not a country, and has to be skipped.
    EXPECT_EQ(localeCountryCode(QStringLiteral("zh_Hant_TW")), QStringLiteral("TW"));
    EXPECT_EQ(localeCountryCode(QStringLiteral("en")), QString());
}

TEST(PrintSettings, PageAndContentSizes) {
    // The content is the page less the margin on both sides. A standard margin is 72 points, so A4
    // leaves 595 - 144 = 451; narrow is 36, so Letter leaves 612 - 72 = 540; wide is 108, so A5
    // leaves 420 - 216 = 204.
    const struct {
        PaperSize paper;
        PrintOrientation orientation;
        PrintMargin margin;
        QSizeF page;
        QSizeF content;
    } cases[] = {
        {PaperSize::a4, PrintOrientation::portrait, PrintMargin::standard, {595, 842}, {451, 698}},
        {PaperSize::a4, PrintOrientation::landscape, PrintMargin::standard, {842, 595}, {698, 451}},
        {PaperSize::letter, PrintOrientation::portrait, PrintMargin::narrow, {612, 792}, {540, 720}},
        {PaperSize::legal, PrintOrientation::landscape, PrintMargin::none, {1008, 612}, {1008, 612}},
        {PaperSize::a5, PrintOrientation::portrait, PrintMargin::wide, {420, 595}, {204, 379}},
    };
    for (const auto &c : cases) {
        const PrintSettings s(c.paper, c.orientation, c.margin, std::nullopt);
        EXPECT_EQ(s.pageSize(), c.page);
        // Margins are converted from millimetres, which can leave a rounding error, while the page
        // size is whole points and is compared directly.
        EXPECT_NEAR(s.contentSize().width(), c.content.width(), 1e-9);
        EXPECT_NEAR(s.contentSize().height(), c.content.height(), 1e-9);
    }
}

TEST(PrintSettings, CustomMarginsOverrideThePresetAndAreNotClamped) {
    // The margins are in the order top, right, bottom, left. Left and right take 40 mm together,
    // or 113.386 points, which leaves 481.614 of the width. The wide preset given beside them has
    // no effect.
    const PrintSettings s(PaperSize::a4, PrintOrientation::portrait, PrintMargin::wide, PageMargins{10, 20, 10, 20});
    EXPECT_NEAR(s.contentSize().width(), 595 - 40 * 72 / 25.4, 1e-9);
    EXPECT_NEAR(s.contentSize().width(), 481.614, 1e-3);
    EXPECT_NEAR(s.contentSize().height(), 842 - 20 * 72 / 25.4, 1e-9);
    EXPECT_EQ(s.effectiveMargins(), (PageMargins{10, 20, 10, 20}));
    const PrintSettings wide(PaperSize::a5, PrintOrientation::portrait, PrintMargin::none, PageMargins{0, 200, 0, 200});
    // Side margins of 400 mm exceed the 148 mm sheet, and the width comes out at about -714. Code
    // that uses contentSize() has to expect negative values.
    EXPECT_LT(wide.contentSize().width(), 0);
}

TEST(PrintSettings, EffectiveMarginsOfAPresetAreMillimetres) {
    const PrintSettings s(PaperSize::letter, PrintOrientation::portrait, PrintMargin::standard, std::nullopt);
    EXPECT_EQ(s.effectiveMargins(), PageMargins::uniform(25.4));
}

TEST(PrintSettings, CopyWithReplacesGivenFieldsAndCanDropCustomMargins) {
    // Fields left out of the argument keep their old value. Custom margins therefore need a flag
    // of their own to be removed, since leaving them out means keeping them.
    const PrintSettings s(PaperSize::a4, PrintOrientation::portrait, PrintMargin::narrow, PageMargins{5, 5, 5, 5});
    const PrintSettings turned = s.copyWith({.orientation = PrintOrientation::landscape});
    EXPECT_EQ(turned.paperSize(), PaperSize::a4);
    EXPECT_EQ(turned.orientation(), PrintOrientation::landscape);
    EXPECT_EQ(turned.customMargins(), s.customMargins());
    const PrintSettings cleared = s.copyWith({.clearCustomMargins = true});
    EXPECT_EQ(cleared.paperSize(), PaperSize::a4);
    EXPECT_EQ(cleared.orientation(), PrintOrientation::portrait);
    EXPECT_EQ(cleared.margin(), PrintMargin::narrow);
    EXPECT_FALSE(cleared.customMargins());
    // Without custom margins the narrow preset applies again: 595 - 72 = 523 and 842 - 72 = 770.
    EXPECT_EQ(cleared.contentSize(), QSizeF(523, 770));
    EXPECT_EQ(s.copyWith({.paperSize = PaperSize::legal, .margin = PrintMargin::wide}).paperSize(), PaperSize::legal);
}

TEST(PrintSettings, PageLayoutKeepsWholePointsAndMargins) {
    const PrintSettings s(PaperSize::a4, PrintOrientation::landscape, PrintMargin::standard, std::nullopt);
    const QPageLayout layout = s.pageLayout();
    // The size is already turned here, so the full rectangle is wider than it is high.
    EXPECT_EQ(layout.fullRectPoints().size(), QSize(842, 595));
    EXPECT_NEAR(layout.margins(QPageLayout::Point).left(), 72, 1e-9);
    EXPECT_NEAR(layout.paintRect(QPageLayout::Point).width(), 698, 1e-9);
    // Margins the page cannot hold are given as none rather than a layout the writer refuses.
    const PrintSettings impossible(PaperSize::a5, PrintOrientation::portrait, PrintMargin::none, PageMargins{0, 200, 0, 200});
    EXPECT_EQ(impossible.pageLayout().margins(), QMarginsF());
}

TEST(PrintSettings, StoredFormReadsBack) {
    // Four different margins are used so that two swapped sides would show up.
    const PrintSettings s(PaperSize::legal, PrintOrientation::landscape, PrintMargin::narrow, PageMargins{1, 2, 3, 4});
    const Json j = s.toJson();
    // The whole string is compared, so the order of the keys is part of the stored form, and whole
    // margins are written as decimals such as 1.0.
    EXPECT_EQ(j.dump(), R"({"paperSize":"legal","orientation":"landscape","margin":"narrow","customMargins":{"topMm":1.0,"rightMm":2.0,"bottomMm":3.0,"leftMm":4.0}})");
    // This fallback differs from the stored settings in each field, so a field that was not read
    // would make the comparison fail.
    const PrintSettings fallback(PaperSize::a4, PrintOrientation::portrait, PrintMargin::standard, std::nullopt);
    EXPECT_EQ(PrintSettings::fromJson(j, fallback), s);
}

TEST(PrintSettings, DamagedStoredValuesFallBack) {
    const PrintSettings fallback(PaperSize::letter, PrintOrientation::portrait, PrintMargin::standard, std::nullopt);
    // Fields fall back one by one: a null orientation takes the fallback while "a5" and "wide"
    // beside it are kept. Stored names are matched by case, so "A4" is rejected here although
    // paperSizeFromPresetId accepts it. Custom margins are taken whole or not at all; one missing,
    // negative or non-numeric side drops all four.
    const struct {
        const char *json;
        PrintSettings expected;
    } cases[] = {
        {R"("A4")", fallback},
        {R"({})", fallback},
        {R"({"paperSize":"A4","orientation":"sideways","margin":7})", fallback},
        {R"({"paperSize":"a5","orientation":null,"margin":"wide"})",
         PrintSettings(PaperSize::a5, PrintOrientation::portrait, PrintMargin::wide, std::nullopt)},
        {R"({"paperSize":"a4","customMargins":{"topMm":1,"rightMm":2,"bottomMm":3}})",
         PrintSettings(PaperSize::a4, PrintOrientation::portrait, PrintMargin::standard, std::nullopt)},
        {R"({"customMargins":{"topMm":-1,"rightMm":2,"bottomMm":3,"leftMm":4}})", fallback},
        {R"({"customMargins":{"topMm":"1","rightMm":2,"bottomMm":3,"leftMm":4}})", fallback},
        {R"({"customMargins":[1,2,3,4]})", fallback},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PrintSettings::fromJson(Json::parse(c.json), fallback), c.expected) << c.json;
}

TEST(PrintSettings, OrientationTexts) {
    EXPECT_EQ(printOrientationName(PrintOrientation::landscape), QStringLiteral("landscape"));
    EXPECT_EQ(printOrientationText(PrintOrientation::portrait), QStringLiteral("PrintOrientation.portrait"));
    // Reading a name is case-sensitive and gives an empty result instead of a default, which
    // leaves the choice of fallback to the caller.
    EXPECT_EQ(printOrientationFromName(QStringLiteral("Landscape")), std::nullopt);
}

class OrientationLabels : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so S is reset while the root object still
    // exists.
    void TearDown() override { S::resetForTesting(); }
    void load(const char *language) {
        // Replacing the root deletes the previous one together with the scope it owns, so a test
        // may load several languages in turn. S has to be initialised again afterwards, once the
        // new scope has its language.
        m_root = std::make_unique<QObject>();
        // The root is the parent and deletes the scope, so the plain pointer needs no clean-up.
        auto *scope = new LocalizationScope(m_root.get());
        scope->load(QLocale(QString::fromLatin1(language)));
        S::init(m_root.get());
    }
    std::unique_ptr<QObject> m_root;
};

TEST_F(OrientationLabels, FollowTheInterfaceLanguage) {
    // The French row expects the same words as the English one; German and Chinese have their own.
    const struct {
        const char *language;
        const char *portrait;
        const char *landscape;
    } cases[] = {{"en", "Portrait", "Landscape"},
                 {"fr", "Portrait", "Landscape"},
                 {"de", "Hochformat", "Querformat"},
                 {"zh", "\u7EB5\u5411", "\u6A2A\u5411"}};
    for (const auto &c : cases) {
        load(c.language);
        EXPECT_EQ(printOrientationLocalizedLabel(PrintOrientation::portrait), QString::fromUtf8(c.portrait)) << c.language;
        EXPECT_EQ(printOrientationLocalizedLabel(PrintOrientation::landscape), QString::fromUtf8(c.landscape)) << c.language;
    }
}

TEST_F(OrientationLabels, ReadEnglishBeforeTranslationsAreLoaded) {
    // Resets explicitly, so the result does not depend on which tests ran earlier in the same
    // process.
    S::resetForTesting();
    EXPECT_EQ(printOrientationLocalizedLabel(PrintOrientation::portrait), QStringLiteral("Portrait"));
}

} // namespace
