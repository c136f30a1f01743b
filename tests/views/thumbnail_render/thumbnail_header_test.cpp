/*
 * Checks the header that ThumbnailDocumentRenderer lays out above the blocks: preset metrics,
 * visible fields, alignment, tags, cover band and growth under a locked typeset. Each test fills a
 * ThumbnailRenderInputs, builds a renderer from it and reads back getters, drawn texts, block
 * rectangles or pixels. Layout results are there as soon as the constructor returns; only the
 * cover test goes on to paint an image. A renderer takes its inputs by value, so a test that needs
 * them twice passes a copy first and moves them last.
 */
#include "thumbnail_test_support.h"

#include "l10n/localization_scope.h"

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::thumbtest;

namespace {

// All four text fields are filled, so a text absent from a result was left out by the preset and
// not for want of input. An empty optional stands for "no preset chosen", which is a separate case
// from a preset with an unknown name.
ThumbnailRenderInputs headerInputs(std::optional<QString> preset) {
    ThumbnailRenderInputs in;
    in.title = QStringLiteral("A title");
    in.subtitle = QStringLiteral("Sub line");
    in.authorLine = QStringLiteral("By someone");
    in.abstractText = QStringLiteral("Abstract words");
    in.headerPresetId = std::move(preset);
    return in;
}

// The search rectangle is the whole page, so the list holds header text alone only while the
// inputs have no blocks, as with the callers below. They compare the order too.
QStringList headerTexts(const ThumbnailDocumentRenderer &renderer) {
    return plainTexts(textsIn(renderer, QRectF(0, 0, renderer.width(), renderer.height())));
}

} // namespace

TEST(ThumbnailHeader, PresetValues) {
    struct Case {
        std::optional<QString> id;
        double title;
        int weight;
        double spacing;
        double subtitle;
        double aspect;
    };
    // A missing id and the unknown id "foo" must both give the defaultStyle numbers. The other
    // rows differ from it only in some columns, so a preset that changes one metric must leave the
    // rest alone.
    const std::vector<Case> cases = {
        {std::nullopt, 22, 700, -0.3, 12, 3.6},          {QStringLiteral("defaultStyle"), 22, 700, -0.3, 12, 3.6},
        {QStringLiteral("magazine"), 24, 700, -0.3, 12, 3.6}, {QStringLiteral("newspaper"), 26, 800, -0.5, 12.5, 4.5},
        {QStringLiteral("academic"), 21, 600, -0.3, 11.5, 3.6}, {QStringLiteral("foo"), 22, 700, -0.3, 12, 3.6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.value_or(QStringLiteral("none")).toStdString());
        ThumbnailDocumentRenderer r(headerInputs(c.id));
        // These are exact comparisons of doubles: they hold while the getters return the preset
        // values unscaled. A value computed on the way would need a tolerance.
        EXPECT_EQ(r.titleFontSize(), c.title);
        EXPECT_EQ(r.titleFontWeight(), c.weight);
        EXPECT_EQ(r.titleLetterSpacing(), c.spacing);
        EXPECT_EQ(r.subtitleFontSize(), c.subtitle);
        EXPECT_EQ(r.coverAspect(), c.aspect);
    }
}

TEST(ThumbnailHeader, PresetDecidesWhichFieldsShow) {
    ThumbnailDocumentRenderer plain(headerInputs(QStringLiteral("defaultStyle")));
    // Subtitle, author and abstract are set here as well, but the default preset drops them.
    EXPECT_EQ(headerTexts(plain), QStringList{QStringLiteral("A title")});

    ThumbnailDocumentRenderer academic(headerInputs(QStringLiteral("academic")));
    EXPECT_EQ(headerTexts(academic), (QStringList{QStringLiteral("A title"), QStringLiteral("Sub line"),
                                                  QStringLiteral("By someone"), QStringLiteral("Abstract words")}));
    EXPECT_EQ(academic.headerCrossAxis(), ThumbnailCrossAxis::center);
    EXPECT_EQ(academic.headerTextAlign(), Qt::AlignHCenter);

    ThumbnailRenderInputs left = headerInputs(QStringLiteral("academic"));
    // An explicit alignment moves the text lines only. The academic column itself stays centred,
    // so text alignment and cross axis must be kept as two separate results.
    left.titleAlign = QStringLiteral("left");
    ThumbnailDocumentRenderer academicLeft(std::move(left));
    EXPECT_EQ(academicLeft.headerTextAlign(), Qt::AlignLeft);
    EXPECT_EQ(academicLeft.headerCrossAxis(), ThumbnailCrossAxis::center);

    // Without a preset the title alignment does reach the cross axis: "right" gives end, and no
    // alignment gives stretch.
    ThumbnailRenderInputs right = headerInputs(std::nullopt);
    right.titleAlign = QStringLiteral("right");
    EXPECT_EQ(ThumbnailDocumentRenderer(std::move(right)).headerCrossAxis(), ThumbnailCrossAxis::end);
    EXPECT_EQ(ThumbnailDocumentRenderer(headerInputs(std::nullopt)).headerCrossAxis(), ThumbnailCrossAxis::stretch);
}

TEST(ThumbnailHeader, BlankTitleShowsUntitledAndLongTitleStopsAfterTwoLines) {
    ThumbnailRenderInputs in;
    // A title of spaces counts as no title. The expected text is read from the localisation, so
    // the check does not depend on the language in use.
    in.title = QStringLiteral("    ");
    ThumbnailDocumentRenderer blank(std::move(in));
    EXPECT_EQ(headerTexts(blank), QStringList{S::current().thumbnail_render_untitled()});

    ThumbnailRenderInputs longTitle;
    // Sixty words of five characters make 300 characters, far more than two lines hold at the
    // default page width, so the cut must show as elision.
    longTitle.title = QStringLiteral("word ").repeated(60);
    ThumbnailDocumentRenderer renderer(std::move(longTitle));
    const std::vector<const ThumbText *> texts = textsIn(renderer, QRectF(0, 0, 300, 400));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts.front()->lineCount(), 2);
    EXPECT_TRUE(texts.front()->elided());
}

TEST(ThumbnailHeader, TagsShowTwoChipsAndAnOverflowCount) {
    struct Case {
        QStringList tags;
        QStringList shown;
    };
    // Two tags fit without a counter. Beyond that the counter shows the tags left out: seven tags
    // give 7 − 2 = "+5".
    const std::vector<Case> cases = {
        {{"a", "b"}, {"a", "b"}},
        {{"a", "b", "c"}, {"a", "b", "+1"}},
        {{"a", "b", "c", "d", "e", "f", "g"}, {"a", "b", "+5"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tags.join(',').toStdString());
        ThumbnailRenderInputs in;
        in.title = QStringLiteral("T");
        in.tags = c.tags;
        ThumbnailDocumentRenderer renderer(std::move(in));
        QStringList texts = headerTexts(renderer);
        ASSERT_FALSE(texts.isEmpty());
        // The title "T" comes first in the list; without it only the chips remain. The assertion
        // above is needed because removeFirst() must not run on an empty list.
        texts.removeFirst();
        EXPECT_EQ(texts, c.shown);
    }
}

TEST(ThumbnailHeader, TagDotColourFallsBackToAStableHashedHue) {
    // The grey here has a saturation below 1 %, so it is a defined colour that the renderer is
    // expected to replace. Red is kept as it is, and other tags have no colour at all.
    struct Styles final : ThumbnailTagColors {
        std::optional<QColor> primaryColor(const QString &tag, bool) const override {
            if (tag == QLatin1String("grey"))
                return QColor(128, 128, 130);
            if (tag == QLatin1String("red"))
                return QColor(220, 30, 30);
            return std::nullopt;
        }
    };
    ThumbnailRenderInputs in;
    in.tagColors = std::make_shared<Styles>();
    ThumbnailDocumentRenderer renderer(std::move(in));
    EXPECT_EQ(renderer.resolveTagDotColor(QStringLiteral("red"), true), QColor(220, 30, 30));
    const QColor grey = renderer.resolveTagDotColor(QStringLiteral("grey"), true);
    EXPECT_NE(grey, QColor(128, 128, 130));
    // Saturation is fixed at 0.55 and lightness depends on the flag: 0.45 for true, 0.65 for
    // false.
    EXPECT_NEAR(grey.hslSaturationF(), 0.55, 0.01);
    EXPECT_NEAR(grey.lightnessF(), 0.45, 0.01);
    EXPECT_NEAR(renderer.resolveTagDotColor(QStringLiteral("grey"), false).lightnessF(), 0.65, 0.01);
    EXPECT_EQ(renderer.resolveTagDotColor(QStringLiteral("grey"), true), grey);
    // With no colour service the same tag must give the same colour, so the replacement hue cannot
    // come from the rejected grey.
    ThumbnailDocumentRenderer noService{ThumbnailRenderInputs{}};
    EXPECT_EQ(noService.resolveTagDotColor(QStringLiteral("grey"), true), grey);
}

TEST(ThumbnailHeader, LockedHeaderGrowsWithTheTypeset) {
    ThumbnailRenderInputs in;
    in.title = QStringLiteral("Title");
    in.rootIds = Json::array({"p"});
    in.blocks["p"] = paragraph("x");
    ThumbnailDocumentRenderer thumb(in);
    // 16.5 is 1.5 × 11, which is where the factor in the check below comes from. The first
    // renderer got a copy, so this change does not reach it.
    in.lockedTypeset = lockedTypeset(16.5);
    ThumbnailDocumentRenderer locked(std::move(in));
    // The distance from the content origin to the first block is the height taken by the header,
    // including any gap below it.
    const double thumbHeader = thumb.blockRects().value(QStringLiteral("block:p")).top() - thumb.contentOrigin().y();
    const double lockedHeader = locked.blockRects().value(QStringLiteral("block:p")).top() - locked.contentOrigin().y();
    EXPECT_NEAR(lockedHeader, thumbHeader * 1.5, 1.0);
    EXPECT_LE(locked.blockRects().value(QStringLiteral("block:p")).right(), 300 - 14 + 0.01);
}

TEST(ThumbnailHeader, CoverBandFollowsThePreset) {
    QImage cover(90, 20, QImage::Format_RGB32);
    cover.fill(Qt::magenta);
    struct Case {
        QString preset;
        double band;
    };
    for (const Case &c : {Case{QStringLiteral("newspaper"), 300 / 4.5}, Case{QStringLiteral("magazine"), 300 / 3.6},
                          Case{QStringLiteral("academic"), 0}}) {
        SCOPED_TRACE(c.preset.toStdString());
        ThumbnailRenderInputs in;
        in.coverImage = cover;
        in.headerPresetId = c.preset;
        ThumbnailDocumentRenderer renderer(std::move(in));
        // Content starts 12 px below the band. Newspaper gives 300 / 4.5 = 66.7 px and magazine
        // 83.3 px; academic gives no band even though a cover is supplied.
        EXPECT_NEAR(renderer.contentOrigin().y(), c.band + 12, 1e-9);
        const QImage image = renderer.renderToImage(1);
        // The cover has the ratio 4.5, so fitting it whole and centred into the magazine band
        // would leave about 8 px free above it. Magenta at y = 5 therefore shows that the band is
        // filled.
        EXPECT_EQ(image.pixelColor(150, 5) == QColor(Qt::magenta), c.band > 0);
    }
}
