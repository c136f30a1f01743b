/*
 * Checks the geometry of cards on a free section: clamping boxes, placing cards that have none,
 * building first boxes from rectangles, pushing cards down, keeping a gap to grips, and snapping.
 * A box holds x, y, width and an optional layer but no height, so the stacking functions take
 * heights from a callback, a map or an argument, or assume 40. Stacked cards stand 8 apart, which
 * explains most odd-looking numbers in the expectations. The cases call free functions on plain
 * values and share only the constants and the lookup helper at the top, so their order does not
 * matter.
 */
#include "core/editor/section_free_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zd;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Returns a reference into the map, so the map must outlive the result; callers pass named maps,
// not temporaries. A missing id fails the test but does not stop it: the static box of -1 values
// keeps the reference valid and makes the following comparison fail too.
const FreeCardBox &boxOf(const FreeBoxMap &m, const char *id) {
    const auto it = m.constFind(QString::fromLatin1(id));
    EXPECT_NE(it, m.cend()) << id;
    static const FreeCardBox none(-1, -1, -1, -1);
    return it == m.cend() ? none : *it;
}

} // namespace

TEST(FreeLayout, ClampsBoxesIntoTheRegion) {
    struct Row {
        FreeCardBox in;
        double maxWidth;
        FreeCardBox out;
    };
    // The width is settled first, then x. 160 is the least width, even in a region of 100, and a
    // width that is not finite becomes 320 or the region's width if that is less. x may go up to
    // region minus width, so 450 becomes 500 - 200 = 300. An infinite x becomes 0, not the right
    // edge, and an infinite region gives the narrowest card at x 0. The layer passes through.
    const Row rows[] = {
        {FreeCardBox(-20, kNaN, 100), 500, FreeCardBox(0, 0, 160)},
        {FreeCardBox(450, 10, 200), 500, FreeCardBox(300, 10, 200)},
        {FreeCardBox(0, 0, kInf), 1000, FreeCardBox(0, 0, 320)},
        {FreeCardBox(0, 0, kInf), 200, FreeCardBox(0, 0, 200)},
        {FreeCardBox(50, 5, 300, 3), 100, FreeCardBox(0, 5, 160, 3)},
        {FreeCardBox(50, 5, 300), kInf, FreeCardBox(0, 5, 160)},
        {FreeCardBox(kInf, -3, 200, 2), 800, FreeCardBox(0, 0, 200, 2)},
    };
    for (const Row &r : rows) {
        const FreeCardBox got = clampFreeCardBox(r.in, r.maxWidth);
        EXPECT_EQ(got, r.out) << got.x() << "," << got.y() << "," << got.w() << "," << got.z();
    }
}

TEST(FreeLayout, DefaultBoxesStackBelowPlacedCards) {
    const QHash<QString, double> heights{{"a", 50}, {"b", 70}, {"p", 60}};
    const auto heightOf = [&](const QString &id) { return heights.value(id); };

    // With nothing placed the stack starts at 0, and b follows a's height of 50 plus 8. An
    // infinite region gives the least width, 160, where the region of 1000 below gives 320.
    const FreeBoxMap fresh = fillUnplacedCards({"a", "b"}, {}, heightOf, kInf);
    EXPECT_EQ(boxOf(fresh, "a"), FreeCardBox(0, 0, 160));
    EXPECT_EQ(boxOf(fresh, "b"), FreeCardBox(0, 58, 160));

    FreeBoxMap placed;
    placed.insert("p", FreeCardBox(30, 100, 250, 2));
    // p ends at 100 + 60 = 160, so the new cards start at 168 and p keeps its box and layer. The
    // order of the ids decides who comes first: a, then b another 50 + 8 lower.
    const FreeBoxMap filled = fillUnplacedCards({"a", "p", "b"}, placed, heightOf, 1000);
    EXPECT_EQ(filled.size(), 3);
    EXPECT_EQ(boxOf(filled, "p"), FreeCardBox(30, 100, 250, 2));
    EXPECT_EQ(boxOf(filled, "a"), FreeCardBox(0, 168, 320));
    EXPECT_EQ(boxOf(filled, "b"), FreeCardBox(0, 168 + 58, 320));
}

TEST(FreeLayout, InitialBoxesKeepRelativePlacesWithoutOverlap) {
    // Two text cards one above the other, 320 wide: the second clears the first's estimate.
    const std::vector<std::pair<QString, FreeRect>> stacked{{"a", {100, 20, 320, 60}}, {"b", {100, 50, 320, 30}}};
    const auto pref320 = [](const QString &) -> std::optional<double> { return 320.0; };
    const auto text = [](const QString &) { return true; };
    // The group is moved so that its leftmost card lands at x 40 and its topmost at y 0. b would
    // then sit at 30, inside a's 60 units of height, and is pushed to 68.
    const FreeBoxMap boxes = initialFreeBoxes(stacked, pref320, {}, text);
    EXPECT_EQ(boxOf(boxes, "a"), FreeCardBox(40, 0, 320));
    EXPECT_EQ(boxOf(boxes, "b"), FreeCardBox(40, 0 + 60 + 8, 320));

    // A wide text card narrowed to 320 is estimated taller (640 wide, 50 high -> 100), and a
    // measured height wins for a reflowing card; a card beside it (no horizontal overlap) stays.
    const std::vector<std::pair<QString, FreeRect>> wide{
        {"t", {0, 0, 640, 50}}, {"u", {0, 10, 640, 20}}, {"side", {400, 5, 100, 20}}};
    // The preferred width only narrows: t goes from 640 to 320, but side stays 100 wide. side
    // begins at 400 + 40 = 440, right of t's end at 360, and so keeps y 5.
    const FreeBoxMap narrowed = initialFreeBoxes(wide, pref320, {}, text);
    EXPECT_EQ(boxOf(narrowed, "u"), FreeCardBox(40, 100 + 8, 320));
    EXPECT_EQ(boxOf(narrowed, "side"), FreeCardBox(440, 5, 100));
    const FreeBoxMap measured = initialFreeBoxes(wide, pref320, {{"t", 70}}, text);
    EXPECT_EQ(boxOf(measured, "u"), FreeCardBox(40, 78, 320));

    // A card that does not reflow keeps the larger of its measured and its scaled height.
    const auto rigid = [](const QString &) { return false; };
    // Halving the width halves a rigid card's height, 50 * 320 / 640 = 25, which beats the
    // measured 10.
    const FreeBoxMap scaled = initialFreeBoxes(wide, pref320, {{"t", 10}}, rigid);
    EXPECT_EQ(boxOf(scaled, "u"), FreeCardBox(40, 25 + 8, 320));

    EXPECT_TRUE(initialFreeBoxes({}, pref320, {}, text).isEmpty());
}

TEST(FreeLayout, RowsOfCards) {
    // Card 3 has no usable height, which must not spoil the first row: its tallest is still card 2
    // with 90, so the second row starts at 90 + 8 = 98.
    const QHash<QString, double> h{{"1", 50}, {"2", 90}, {"3", kNaN}, {"4", 30}, {"5", 10}};
    const auto heightAt = [&](const QString &id, double) { return h.value(id); };
    const auto rows = rowFreeBoxes({"1", "2", "3", "4", "5"}, heightAt, 700);
    ASSERT_TRUE(rows.has_value());
    // Three columns share what is left of 700 after 40 at the left edge and two gaps of 40, about
    // 193.3 each. Four columns would get (700 - 40 - 120) / 4 = 135, less than the least card
    // width of 160.
    const double w = (700.0 - 40 - 80) / 3;
    ASSERT_EQ(rows->size(), 5u);
    EXPECT_EQ((*rows)[0].second, FreeCardBox(40, 0, w));
    EXPECT_EQ((*rows)[1].second, FreeCardBox(40 + (w + 40), 0, w));
    EXPECT_EQ((*rows)[2].second, FreeCardBox(40 + 2 * (w + 40), 0, w));
    EXPECT_EQ((*rows)[3].second, FreeCardBox(40, 98, w));
    EXPECT_EQ((*rows)[4].second, FreeCardBox(40 + (w + 40), 98, w));

    struct NoRow {
        QStringList ids;
        double width;
    };
    // No rows come back when two cards would get (350 - 40 - 40) / 2 = 135 each, when there is a
    // single card, or when the region has no finite width.
    for (const NoRow &r : {NoRow{{"1", "2"}, 350}, NoRow{{"1"}, 900}, NoRow{{"1", "2"}, kInf}})
        EXPECT_FALSE(rowFreeBoxes(r.ids, heightAt, r.width).has_value()) << r.width;
}

TEST(FreeLayout, PushDownMovesOnlyTheOverlappingBlockBelow) {
    const FreeCardBox grown(40, 0, 300);
    // The probe sits one unit above the card's former bottom at 50, so that only cards starting
    // below that edge are candidates; "above" starts at 10 and is left alone although it overlaps.
    const FreeCardBox probe(40, 0 + 50 - 1, 300);
    const FreeBoxList others{{"below1", FreeCardBox(40, 60, 300)},
                             {"below2", FreeCardBox(100, 120, 200, 4)},
                             {"aside", FreeCardBox(400, 70, 200)},
                             {"above", FreeCardBox(40, 10, 300)}};
    // The new bottom is 0 + 100 + 8 = 108, so below1 moves from 60 by 48. below2 moves by the same
    // 48, from 120 to 168, which keeps the distance between them. Only moved cards are returned.
    const FreeBoxList moved = pushDownBelow(probe, others, grown, 100);
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[0].first, "below1");
    EXPECT_EQ(moved[0].second, FreeCardBox(40, 108, 300));
    EXPECT_EQ(moved[1].second, FreeCardBox(100, 168, 200, 4));

    EXPECT_TRUE(pushDownBelow(probe, {{"aside", FreeCardBox(400, 70, 200)}}, grown, 100).empty());
    EXPECT_TRUE(pushDownBelow(probe, {{"far", FreeCardBox(40, 108, 300)}}, grown, 100).empty());
    // An unmeasured new height counts as 40: the bottom (48) is already clear of the card at 60.
    EXPECT_TRUE(pushDownBelow(probe, {{"c", FreeCardBox(40, 60, 300)}}, grown, kNaN).empty());
}

TEST(FreeLayout, DropKeepsGapBesideOtherGrips) {
    // The band covers x 200 to 300. The fourth argument is the gap to keep and the fifth the
    // smallest x allowed, so the right-hand place is 300 + 40 = 340 and the left-hand one 0, which
    // a smallest x of 40 rules out.
    const std::vector<FreeRect> bands{{200, 0, 100, 50}};
    // Dropped 10 units right of the band's right edge: right side (x 340) is nearer than left.
    const FreeCardBox dropped(310, 10, 160);
    EXPECT_EQ(keepGripGapOnDrop(dropped, bands, 1000, 40, 40).x(), 340);
    // Dropped just left of the band: it goes left (200 - 40 - 160 = 0) only when allowed.
    const FreeCardBox leftish(30, 10, 160);
    EXPECT_EQ(keepGripGapOnDrop(leftish, bands, 1000, 40, 0).x(), 0);
    EXPECT_EQ(keepGripGapOnDrop(leftish, bands, 1000, 40, 40).x(), 340);
    // Neither side fits in a narrow region: it stays.
    EXPECT_EQ(keepGripGapOnDrop(dropped, bands, 400, 40, 40), dropped);
    // No vertical overlap: unchanged.
    const FreeCardBox lower(310, 60, 160);
    EXPECT_EQ(keepGripGapOnDrop(lower, bands, 1000, 40, 40), lower);
}

TEST(FreeLayout, SnapsAdoptsAndFits) {
    struct Row {
        double in, out;
    };
    // The grid step is 8 and halves round away from zero: 12 is one and a half steps and goes to
    // 16, -4 goes to -8.
    for (const Row &r : {Row{12, 16}, Row{11.9, 8}, Row{-4, -8}, Row{4, 8}, Row{3.9, 0}})
        EXPECT_EQ(snapToGrid(r.in), r.out) << r.in;
    EXPECT_TRUE(std::isnan(snapToGrid(kNaN)));
    EXPECT_EQ(snapToGrid(kInf), kInf);
    // Checked by the sign bit because -0.0 compares equal to 0.0, so EXPECT_EQ would not notice
    // it.
    EXPECT_FALSE(std::signbit(snapToGrid(-0.3))) << "stored as 0, not -0";

    // The adopted card goes 8 below the given height, 100 + 60 + 8, with x, width and layer kept.
    // A height of -5 counts as 40, hence 148.
    EXPECT_EQ(placeAdoptedCard(FreeCardBox(40, 100, 300, 2), 60), FreeCardBox(40, 168, 300, 2));
    EXPECT_EQ(placeAdoptedCard(FreeCardBox(40, 100, 300), -5), FreeCardBox(40, 148, 300));
    EXPECT_EQ(freeSectionFitContentWidth(false, 800), 760);
    EXPECT_EQ(freeSectionFitContentWidth(true, 800), 752);
}

TEST(FreeLayout, LayoutBoxesBoundHugeAndFarAwayStoredValues) {
    struct Row {
        const char *name;
        QHash<QString, FreeCardBox> stored;
        QHash<QString, FreeCardBox> expected;
        QSet<QString> unplaced;
    };
    const QStringList heads = {"a", "b"};
    // x and width are each capped at 4000, and the region of 1000 does not pull them in further. A
    // y too far down is not capped: the card counts as unplaced and is stacked anew. 4040 is still
    // kept, being 4000 past a's assumed bottom at 40.
    const Row rows[] = {
        {"within bounds", {{"a", FreeCardBox(40, 0, 320)}, {"b", FreeCardBox(400, 50, 300, 2)}},
         {{"a", FreeCardBox(40, 0, 320)}, {"b", FreeCardBox(400, 50, 300, 2)}}, {}},
        {"x and w above the bound", {{"a", FreeCardBox(1e300, 0, 320)}, {"b", FreeCardBox(0, 50, 1e9)}},
         {{"a", FreeCardBox(4000, 0, 320)}, {"b", FreeCardBox(0, 50, 4000)}}, {}},
        // b stacks below a: a's top 0 counted 40 high, 8 apart.
        {"y far below the others", {{"a", FreeCardBox(0, 0, 320)}, {"b", FreeCardBox(0, 1e12, 320)}},
         {{"a", FreeCardBox(0, 0, 320)}, {"b", FreeCardBox(0, 48, 320)}}, {"b"}},
        {"y just within reach", {{"a", FreeCardBox(0, 0, 320)}, {"b", FreeCardBox(0, 4040, 320)}},
         {{"a", FreeCardBox(0, 0, 320)}, {"b", FreeCardBox(0, 4040, 320)}}, {}},
        {"non-finite and missing", {{"a", FreeCardBox(kNaN, 0, 320)}},
         {{"a", FreeCardBox(0, 0, 320)}, {"b", FreeCardBox(0, 48, 320)}}, {"a", "b"}},
        {"the only card far down", {{"a", FreeCardBox(0, 5000, 320)}, {"b", FreeCardBox(0, 9000, 320)}},
         {{"a", FreeCardBox(0, 0, 320)}, {"b", FreeCardBox(0, 48, 320)}}, {"a", "b"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        QSet<QString> unplaced;
        const FreeBoxMap got = layoutFreeBoxes(heads, r.stored, 1000, &unplaced);
        for (const QString &id : heads) {
            SCOPED_TRACE(id.toStdString());
            const FreeCardBox &box = boxOf(got, id.toLatin1().constData());
            // An id without an expected box gets -1 values, so a forgotten entry in a row fails
            // instead of passing.
            const FreeCardBox &want = r.expected.value(id, FreeCardBox(-1, -1, -1));
            EXPECT_EQ(box, want) << box.x() << "," << box.y() << "," << box.w();
        }
        EXPECT_EQ(unplaced, r.unplaced);
    }
}

TEST(FreeLayout, ResizedCardsStopShortOfTheGripsToTheirRight) {
    struct Row {
        const char *name;
        FreeCardBox box;
        double previous;
        double width;
    };
    // One card band at x 500..700, y 0..100.
    const std::vector<FreeRect> bands = {{500, 0, 200, 100}};
    // The cap is the band's left edge less 40 less the card's x: 500 - 40 - 40 = 420. At x 400
    // only 60 would be left, below the least width, so the cap gives way to a simpler rule: the
    // result is the smaller of the wanted and the previous width. Bands that the card does not
    // meet vertically, or that lie to its left, do not count.
    const Row rows[] = {
        {"fits", FreeCardBox(40, 0, 400), 320, 400},
        {"capped 40 before the band", FreeCardBox(40, 0, 600), 320, 420},
        {"below the band's reach", FreeCardBox(40, 200, 600), 320, 600},
        {"too little room: may shrink", FreeCardBox(400, 0, 300), 320, 300},
        {"too little room: may not grow", FreeCardBox(400, 0, 300), 200, 200},
        {"band to the left", FreeCardBox(720, 0, 600), 320, 600},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_DOUBLE_EQ(capWidthForGripGap(r.box, bands, 28, r.previous), r.width);
    }
}
