/*
 * Checks the strip of recommended tags in two parts. The first builds the widget from a config and
 * reads back its chips, badges, toggle and notices, with clicks reported through the adopt
 * callback, which here just records the id. The second calls adoptRecommendedTag directly against
 * the tag service and looks at the returned id, the graph, the stored styles and the toast. The
 * widget tests therefore need no loaded tags, while the adoption tests mostly begin with a load.
 */
#include "views/tags/tag_recommendation_strip.h"

#include "core/tags/tag_style.h"
#include "tag_views_fixture.h"
#include "utils/json_util.h"

#include <QLabel>

using namespace zd;
using namespace zd::test;

namespace {

class RecommendationStrip : public TagViews {
protected:
    // The strip is a child of the window, so it is deleted with it in TearDown. It is shown at a
    // fixed size because the click helper waits for a visible widget that is not empty.
    TagRecommendationStrip *strip(QList<TagRecommendation> recs, QSet<QString> excluded = {}, bool loading = false) {
        TagRecommendationStripConfig config;
        config.scheme = lightScheme();
        config.recommendations = std::move(recs);
        config.excludedTagIds = std::move(excluded);
        config.loading = loading;
        config.adopt = [this](const TagRecommendation &r) { adopted.append(r.tagId); };
        auto *s = new TagRecommendationStrip(config, window.get());
        s->setGeometry(0, 0, 800, 200);
        s->show();
        return s;
    }
    static QStringList labels(const TagRecommendationStrip *s) {
        QStringList out;
        for (const TagRecommendationChip *c : s->chips())
            out << c->view().label;
        return out;
    }
    // One more than the four chips a collapsed strip shows, which is the smallest list that needs
    // a toggle.
    static QList<TagRecommendation> five() {
        return {rec("a"), rec("b"), rec("c"), rec("d"), rec("e")};
    }
    QStringList adopted;
};

// The toggle counts what is hidden: 5 - 4 gives "+1". It is fetched again after a click, because
// expanding puts a collapse chip in its place.
TEST_F(RecommendationStrip, FiveShowFourAndAnExpanderThatExpandsAndCollapses) {
    TagRecommendationStrip *s = strip(five());
    EXPECT_EQ(labels(s), (QStringList{"a", "b", "c", "d"}));
    ASSERT_NE(s->toggleChip(), nullptr);
    EXPECT_EQ(s->toggleChip()->text(), QStringLiteral("+1"));

    click(s->toggleChip());
    EXPECT_TRUE(s->expanded());
    EXPECT_EQ(labels(s), (QStringList{"a", "b", "c", "d", "e"}));
    ASSERT_NE(s->toggleChip(), nullptr);
    EXPECT_EQ(s->toggleChip()->objectName(), QStringLiteral("collapseChip"));

    click(s->toggleChip());
    EXPECT_FALSE(s->expanded());
    EXPECT_EQ(labels(s).size(), 4);
}

TEST_F(RecommendationStrip, FourOrFewerNeverShowAToggle) {
    TagRecommendationStrip *s = strip({rec("a"), rec("b"), rec("c"), rec("d")});
    EXPECT_EQ(labels(s).size(), 4);
    EXPECT_EQ(s->toggleChip(), nullptr);
}

// Exclusion comes before the limit of four. Six recommendations without "b" and "e" leave exactly
// four, so "f" is shown and no toggle is needed.
TEST_F(RecommendationStrip, ExcludedTagsAreNeitherShownNorCounted) {
    QList<TagRecommendation> recs = five();
    recs << rec("f");
    TagRecommendationStrip *s = strip(recs, {"b", "e"});
    EXPECT_EQ(labels(s), (QStringList{"a", "c", "d", "f"}));
    EXPECT_EQ(s->toggleChip(), nullptr);
}

// Loading wins over content: the five recommendations are in the config, yet no chip is built.
TEST_F(RecommendationStrip, LoadingShowsOnlyTheHeadingAndTheLoadingRow) {
    TagRecommendationStrip *s = strip(five(), {}, true);
    EXPECT_TRUE(s->showsLoading());
    EXPECT_TRUE(s->chips().isEmpty());
    EXPECT_EQ(s->toggleChip(), nullptr);
}

struct ChipCase {
    TagRecommendation recommendation;
    QString label;
    bool newBadge;
    QString sourceBadge;
    QString tooltip;
};

class RecommendationChipFace : public RecommendationStrip, public ::testing::WithParamInterface<ChipCase> {};

TEST_P(RecommendationChipFace, ShowsLabelBadgesAndFirstReason) {
    const ChipCase &c = GetParam();
    TagRecommendationStrip *s = strip({c.recommendation});
    ASSERT_EQ(s->chips().size(), 1);
    const TagRecommendationChip *chip = s->chips().first();
    EXPECT_EQ(chip->labelText(), c.label);
    EXPECT_EQ(chip->showsNewBadge(), c.newBadge);
    EXPECT_EQ(chip->sourceBadgeText(), c.sourceBadge);
    EXPECT_EQ(chip->toolTip(), c.tooltip);
}

// The new badge goes with a suggested name, which then also replaces the id as the label. The
// source "ai" gives AI, while "rule" and "keyword" both give RULE. Of several reasons just the
// first becomes the tooltip.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecommendationChipFace,
    ::testing::Values(ChipCase{rec("work"), "work", false, "RULE", ""},
                      ChipCase{rec("deep", QStringLiteral("Deep Work"), "ai", {"first", "second"}), "Deep Work", true,
                               "AI", "first"},
                      ChipCase{rec("x", std::nullopt, "keyword", {"why"}), "x", false, "RULE", "why"}));

TEST_F(RecommendationStrip, OneClickAdoptsThatRecommendation) {
    TagRecommendationStrip *s = strip({rec("a"), rec("b")});
    click(s->chips().at(1));
    EXPECT_EQ(adopted, QStringList{"b"});
}

TEST_F(RecommendationStrip, LocalRulesNoticeShowsOnlyWhenAsked) {
    TagRecommendationStripConfig config;
    config.scheme = lightScheme();
    config.recommendations = {rec("a")};
    // This strip lives on the stack although the window is its parent. It is destroyed at the end
    // of the test body and so leaves the window before TearDown deletes the window's children.
    TagRecommendationStrip s(config, window.get());
    EXPECT_EQ(s.localRulesNotice(), nullptr);
    config.localRulesOnly = true;
    s.setConfig(config);
    ASSERT_NE(s.localRulesNotice(), nullptr);
    EXPECT_EQ(s.localRulesNotice()->text(), QStringLiteral("Local rules only (note password set)"));
}

// ---- adoption -------------------------------------------------------------------------------

TEST_F(RecommendationStrip, AdoptingALiveTagCreatesNothing) {
    service().load({node("work")}, {});
    EXPECT_EQ(adoptRecommendedTag(service(), rec("work")), std::optional<QString>("work"));
    EXPECT_EQ(graph().nodeCount(), 1);
}

// The id comes from the recommendation and the name from its suggestion. The style is worked out
// from the full name, so the test compares it, as JSON text, with what the presets suggest for
// that same name.
TEST_F(RecommendationStrip, AdoptingANewNameCreatesTheTagWithTheSuggestedStyle) {
    service().load({node("work")}, {});
    EXPECT_EQ(adoptRecommendedTag(service(), rec("deep-work", QStringLiteral("Deep Work urgent"))),
              std::optional<QString>("deep-work"));
    const TagNode *made = graph().getActiveNode(QStringLiteral("deep-work"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name, QStringLiteral("Deep Work urgent"));
    EXPECT_TRUE(made->createdAt.has_value());
    ASSERT_TRUE(service().tagStyles().contains(QStringLiteral("deep-work")));
    EXPECT_EQ(dumpJsonString(service().tagStyles().value(QStringLiteral("deep-work")).toJson()),
              dumpJsonString(SmartPresets::suggestForName(QStringLiteral("Deep Work urgent")).toJson()));
}

// A deleted tag is neither restored nor created anew, and no id is returned. The toast quotes the
// suggested name "Old one", not the stored name "Old".
TEST_F(RecommendationStrip, AdoptingATagInTheBinShowsTheTrashToastAndChangesNothing) {
    service().load({deletedNode("old", "Old")}, {});
    EXPECT_EQ(adoptRecommendedTag(service(), rec("old", QStringLiteral("Old one"))), std::nullopt);
    EXPECT_EQ(toastText(),
              QStringLiteral("\u201COld one\u201D is in the trash \u2014 restore it in Tag Center first"));
    EXPECT_FALSE(graph().getNode(QStringLiteral("old"))->isLive());
    EXPECT_FALSE(service().tagStyles().contains(QStringLiteral("old")));
}

// Nothing is loaded, so the adoption is refused, here without a toast.
TEST_F(RecommendationStrip, AdoptingBeforeTheTagsLoadGivesNothing) {
    EXPECT_EQ(adoptRecommendedTag(service(), rec("fresh", QStringLiteral("Fresh"))), std::nullopt);
    EXPECT_EQ(graph().nodeCount(), 0);
    EXPECT_TRUE(toastText().isEmpty());
}

// A caller's lookup decides which tag is meant, and its answer is what comes back: "WORK" yields
// the stored spelling "Work", and no second node is made.
TEST_F(RecommendationStrip, TheLookupDecidesWhatCountsAsKnown) {
    service().load({node("Work")}, {});
    const auto lookup = [](const QString &id) -> std::optional<QString> {
        return id.toLower() == QStringLiteral("work") ? std::optional<QString>("Work") : std::nullopt;
    };
    EXPECT_EQ(adoptRecommendedTag(service(), rec("WORK"), lookup), std::optional<QString>("Work"));
    EXPECT_EQ(graph().nodeCount(), 1);
}

} // namespace
