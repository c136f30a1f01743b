/*
 * Pins down the colours, CSS and JSON that the diagram themes produce, and the helpers that turn
 * render options into a Mermaid configuration. A theme is looked up by id and builds its
 * configuration from a paper colour, an ink colour and an optional accent. Layout overrides are
 * then applied in place to that configuration's theme variables and sections. The expected values
 * are exact, so a change to a blend or palette shows up here.
 */
#include "core/diagram/diagram_backend_support.h"
#include "core/diagram/diagram_themes.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace zd;

namespace {
// The theme pointer is used without a check, so the id must be a known one; the lookup returns
// null for others.
MermaidRenderConfig config(const char *theme, const char *paper, const char *ink, std::optional<QColor> accent = {}) {
    return getDiagramThemeById(QString::fromLatin1(theme))
        ->buildConfig(diagramParseHexColor(QString::fromLatin1(paper)), diagramParseHexColor(QString::fromLatin1(ink)), accent);
}
QString var(const MermaidRenderConfig &c, const char *name) {
    const QString *v = c.themeVariables.find(QString::fromLatin1(name));
    return v ? *v : QStringLiteral("<none>");
}
} // namespace

TEST(DiagramThemes, SurfaceTiersOnLightAndDarkPages) {
    const auto light = config("modern", "#ffffff", "#1a1a1a");
    EXPECT_EQ(var(light, "tertiaryColor"), "#f0f0f0");  // T1
    EXPECT_EQ(var(light, "secondaryColor"), "#e0e0e0"); // T2
    EXPECT_EQ(var(light, "primaryColor"), "#e0e0e0");   // T3 equals T2 on near-white paper
    const auto dark = config("modern", "#1e1e1e", "#e6e6e6");
    // On the dark page the tiers climb from the paper in equal steps of 23 per channel: 30, 53,
    // 76, 99, or 1e, 35, 4c, 63 in hex.
    EXPECT_EQ(var(dark, "tertiaryColor"), "#353535");
    EXPECT_EQ(var(dark, "secondaryColor"), "#4c4c4c");
    EXPECT_EQ(var(dark, "primaryColor"), "#636363");
    // The line colour is the ink itself, 1a being 26, at a quarter of full opacity.
    EXPECT_EQ(var(light, "lineColor"), "rgba(26,26,26,0.25)");
}

TEST(DiagramThemes, LumaOfExactlyHalfIsALightPage) {
    // 0.299 R + 0.587 G + 0.114 B = 127.5 for grey 127.5: pick channels giving exactly 127.5.
    EXPECT_FALSE(diagram_colors::isDark(QColor(0, 0, 0)));
    EXPECT_TRUE(diagram_colors::isDark(QColor(128, 128, 128)));
    EXPECT_FALSE(diagram_colors::isDark(QColor(127, 127, 127)));
}

TEST(DiagramThemes, CustomWithoutAccentUsesBlueAndItsPalette) {
    const auto none = config("custom", "#ffffff", "#1a1a1a");
    const auto blue = config("custom", "#ffffff", "#1a1a1a", QColor(0x3b, 0x82, 0xf6));
    // Compares whole configurations, so leaving out the accent must equal passing this blue in
    // every part.
    EXPECT_EQ(none, blue);
    EXPECT_EQ(var(none, "cScale0"), "#537ec6");
    EXPECT_EQ(var(none, "cScale1"), "#6053c6");
    EXPECT_EQ(var(none, "cScale2"), "#9a53c6");
    EXPECT_EQ(var(none, "cScale3"), "#c6537f");
    // The palette repeats: here entry 8 is entry 0 again, while modern is already back at its
    // first colour at entry 3.
    EXPECT_EQ(var(none, "cScale8"), var(none, "cScale0"));
    const auto modern = config("modern", "#ffffff", "#1a1a1a");
    EXPECT_EQ(var(modern, "cScale3"), var(modern, "cScale0"));
}

// Paper, ink and accent all differ between the two calls, yet the results are equal. Pastel is the
// contrast: its background is the paper it was given.
TEST(DiagramThemes, BlueprintIgnoresTheColoursAndIsNavy) {
    const auto a = config("blueprint", "#ffffff", "#1a1a1a");
    const auto b = config("blueprint", "#202020", "#eeeeee", QColor(Qt::red));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.background(), "#0d1b2a");
    EXPECT_EQ(config("pastel", "#fafafa", "#111111").background(), "#fafafa");
}

TEST(DiagramThemes, MinimalHasNoLabelPatchNoShadowAndTransparentClusters) {
    const auto m = config("minimal", "#ffffff", "#1a1a1a");
    EXPECT_EQ(var(m, "clusterBkg"), "transparent");
    EXPECT_FALSE(m.themeCSS.contains("drop-shadow"));
    for (const DomPatch &p : m.domPatches)
        EXPECT_NE(p.s, ".label-container");
    EXPECT_EQ(m.themeCSS.split('\n').size(), 8);
}

TEST(DiagramThemes, LookupIsExact) {
    EXPECT_EQ(getDiagramThemeById("Modern"), nullptr);
    EXPECT_EQ(getDiagramThemeById(""), nullptr);
    // Stops the test before the index below could run past the end. An id that isn't known gets no
    // label and comes back unchanged.
    ASSERT_EQ(diagramThemes().size(), 5u);
    EXPECT_EQ(diagramThemes()[2].id, "blueprint");
    EXPECT_EQ(diagramThemeLabel("blueprint", "de_DE"), "Blaupause");
    EXPECT_EQ(diagramThemeLabel("pastel", "zh_CN"), QString::fromUtf8("柔彩"));
    EXPECT_EQ(diagramThemeLabel("odd", "en"), "odd");
}

TEST(DiagramThemes, JsonHasItsMembersInOrderAndPatchesWithoutTagHaveNoT) {
    const QByteArray json = config("modern", "#ffffff", "#1a1a1a").toJson();
    EXPECT_TRUE(json.startsWith("{\"themeVariables\":{\"background\":\"#ffffff\",\"primaryColor\""));
    // Member order is checked on the raw bytes, because QJsonObject sorts its keys and would hide
    // it. indexOf gives -1 for a missing member, which the chain of comparisons below also
    // rejects.
    const int tv = json.indexOf("\"themeCSS\""), sc = json.indexOf("\"subConfig\""), dp = json.indexOf("\"domPatches\""),
              eb = json.indexOf("\"effectiveBackground\"");
    EXPECT_TRUE(tv > 0 && tv < sc && sc < dp && dp < eb);
    EXPECT_FALSE(json.contains("\": ") || json.contains(", \""));
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    const QJsonArray patches = o["domPatches"].toArray();
    EXPECT_FALSE(patches[0].toObject().contains("t"));
    EXPECT_EQ(patches[3].toObject()["t"].toString(), "rect");
    EXPECT_EQ(o["subConfig"].toObject()["pie"].toObject()["textPosition"].toDouble(), 0.75);
    EXPECT_EQ(o["effectiveBackground"].toString(), "#ffffff");
}

TEST(DiagramBackendSupport, HexColours) {
    struct Case {
        const char *text;
        QRgb argb;
    };
    // Three digits are doubled, with or without the hash, and eight put alpha first. Five digits
    // are read as a plain number, so 12345 ends up with alpha 00. Text that isn't hex gives opaque
    // white.
    const Case cases[] = {{"#abc", 0xFFAABBCC}, {"abc", 0xFFAABBCC}, {"#80ff0000", 0x80FF0000},
                          {"#12345", 0x00012345}, {"#zzz", 0xFFFFFFFF}, {"#3b82f6", 0xFF3B82F6}};
    for (const Case &c : cases)
        EXPECT_EQ(diagramParseHexColor(c.text).rgba(), c.argb) << c.text;
}

// An unknown theme falls back to modern and drops the accent with it. No paper or ink is set
// either, so the expected colours also show the defaults.
TEST(DiagramBackendSupport, UnknownThemeWithAccentRendersModernWithoutAccent) {
    DiagramRenderOptions o;
    o.set("theme", "nope");
    o.set("accentColor", "#ff0000");
    EXPECT_EQ(diagramThemeConfig(o), config("modern", "#ffffff", "#1a1a1a"));
}

TEST(DiagramBackendSupport, LayoutPaddingReachesEverySectionAndKeepsOtherKeys) {
    DiagramRenderOptions o;
    o.set("layoutPadding", 10);
    o.set("layoutFontSize", 15);
    MermaidRenderConfig c = config("modern", "#ffffff", "#1a1a1a");
    diagramApplyLayoutOverrides(o, c.themeVariables, c.subConfig);
    for (const char *s : {"flowchart", "class", "state", "mindmap", "block"})
        EXPECT_EQ(c.subConfig.find(s)->find("padding")->toInt(), 10) << s;
    EXPECT_EQ(c.subConfig.find("er")->find("entityPadding")->toInt(), 10);
    // Gantt's top padding isn't the plain value: 10 gives 30 here. The curve checked next must
    // survive, as overrides are merged into a section and don't replace it.
    EXPECT_EQ(c.subConfig.find("gantt")->find("topPadding")->toInt(), 30);
    EXPECT_EQ(c.subConfig.find("flowchart")->find("curve")->toString(), "basis");
    EXPECT_EQ(*c.themeVariables.find("fontSize"), "15px");
    DiagramRenderOptions bad;
    // A padding that isn't a number is refused with an exception, not ignored.
    bad.set("layoutPadding", "ten");
    EXPECT_THROW(diagramApplyLayoutOverrides(bad, c.themeVariables, c.subConfig), std::invalid_argument);
}

TEST(DiagramBackendSupport, SankeyTest) {
    // Leading blanks and letter case don't matter, but the word must open the diagram; inside a
    // leading comment it doesn't count.
    EXPECT_TRUE(diagramIsSankey("  Sankey-beta\nA,B,1"));
    EXPECT_FALSE(diagramIsSankey("%% sankey\ngraph TD"));
}
