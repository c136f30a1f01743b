// First card boxes of blocks turning into cards: the row grid, the stacked boxes, heads that
// are not laid out, and measured heights winning over estimates.
#include "core/editor/section_settle.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zd;

namespace {

// Returned for a missing id: no x, y or width expected below is negative, so a card without a box
// fails its check.
const FreeCardBox kNoBox(-1, -1, -1);

// Cards not named in images act as paragraphs: they prefer 320 and may reflow. Images have no
// preferred width and stay out of the reflow set.
FreeSettle settleOf(const QStringList &cards, const QHash<QString, FreeRect> &rects, std::optional<double> rowWidth,
                    const QSet<QString> &images = {}) {
    QHash<QString, std::optional<double>> preferred;
    QSet<QString> reflowing;
    for (const QString &id : cards) {
        preferred.insert(id, images.contains(id) ? std::nullopt : std::optional<double>(320));
        if (!images.contains(id))
            reflowing.insert(id);
    }
    return FreeSettle(cards, rects, preferred, reflowing, rowWidth);
}

} // namespace

TEST(FreeSettle, RowGridOfThreeThenASecondRow) {
    const QHash<QString, FreeRect> rects{{"a", {100, 0, 600, 20}}, {"b", {100, 30, 600, 20}},
                                         {"c", {100, 60, 600, 20}}, {"d", {100, 90, 600, 20}}};
    std::vector<FreeRect> all;
    for (const auto &r : rects)
        all.push_back(r);
    struct Row {
        const char *name;
        double layoutWidth;
        std::optional<double> rowWidth;
    };
    // With no bound the rects' own 600 is used. A 900 wide layout leaves that alone, while 600
    // gives 560, 40 less than the layout.
    for (const Row &r : {Row{"before the first layout", std::numeric_limits<double>::infinity(), 600.0},
                         Row{"a wide editor", 900, 600.0}, Row{"an editor that fits 560", 600, 560.0}}) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(settleRowWidth(all, r.layoutWidth), r.rowWidth);
    }
    const FreeBoxMap boxes = settleOf({"a", "b", "c", "d"}, rects, 600.0).layout();
    struct Expect {
        const char *id;
        double x;
    };
    // Slots are 160 wide and start 200 apart from 40, so the third ends at 600 and fills the row.
    // A fourth would start at 640, hence d goes back to 40.
    for (const Expect &e : {Expect{"a", 40}, Expect{"b", 240}, Expect{"c", 440}, Expect{"d", 40}}) {
        SCOPED_TRACE(e.id);
        EXPECT_DOUBLE_EQ(boxes.value(e.id, kNoBox).x(), e.x);
        EXPECT_DOUBLE_EQ(boxes.value(e.id, kNoBox).w(), 160);
    }
    EXPECT_DOUBLE_EQ(boxes.value("a", kNoBox).y(), 0);
    EXPECT_GT(boxes.value("d", kNoBox).y(), boxes.value("a", kNoBox).y()) << "the fourth card starts the second row";
    // Two slots need 40 + 160 + 40 + 160 = 400, more than 380, so layout() gives the same boxes as
    // stacked().
    EXPECT_EQ(settleOf({"a", "b", "c"}, rects, 380.0).layout(), settleOf({"a", "b", "c"}, rects, std::nullopt).stacked({}))
        << "a row below two slots stacks";
}

TEST(FreeSettle, StackedKeepsPlacesAndWidths) {
    const QHash<QString, FreeRect> rects{{"wide", {20, 0, 500, 40}}, {"narrow", {20, 100, 200, 40}},
                                         {"img", {20, 200, 400, 100}}};
    // No row width is given, which makes layout() stack the cards; lazy has no rect.
    const FreeBoxMap boxes = settleOf({"wide", "narrow", "img", "lazy"}, rects, std::nullopt, {"img"}).layout();
    EXPECT_DOUBLE_EQ(boxes.value("wide", kNoBox).w(), 320) << "a paragraph wider than a card gets the card width";
    EXPECT_DOUBLE_EQ(boxes.value("narrow", kNoBox).w(), 200);
    EXPECT_DOUBLE_EQ(boxes.value("img", kNoBox).w(), 400) << "an image keeps its laid-out width";
    EXPECT_DOUBLE_EQ(boxes.value("wide", kNoBox).x(), 40);
    ASSERT_TRUE(boxes.contains("lazy")) << "a head that is not laid out still gets a box";
    EXPECT_DOUBLE_EQ(boxes.value("lazy", kNoBox).x(), 0);
    // Without a known place, lazy goes below the cards that have one.
    for (const char *id : {"wide", "narrow", "img"})
        EXPECT_GT(boxes.value("lazy", kNoBox).y(), boxes.value(id, kNoBox).y()) << id;
}

TEST(FreeSettle, MeasuredHeightWinsOverTheEstimate) {
    const FreeSettle s = settleOf({"a"}, {{"a", {0, 0, 400, 50}}}, std::nullopt);
    struct Row {
        double measured, width, height;
    };
    // A measured height above 0 is used as it is. With 0 the estimate keeps the area of a
    // reflowing card: 50 high at 400 wide becomes 50 * 400 / 200 = 100 at 200 wide.
    for (const Row &r : {Row{90, 200, 90}, Row{0, 200, 100}, Row{0, 400, 50}}) {
        SCOPED_TRACE(r.measured);
        EXPECT_DOUBLE_EQ(s.heightAt("a", r.width, {{"a", r.measured}}), r.height);
    }
    // A card with neither a rect nor a measured height gets 40.
    EXPECT_DOUBLE_EQ(s.heightAt("none", 200, {}), 40);
}
