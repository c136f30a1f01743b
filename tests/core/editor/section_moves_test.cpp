// Moves and insert targets around section runs, picking the block at a point, side zones.
#include "core/editor/section_moves.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {

// H, m1 and m2 form one run at indices 0 to 2, so insert slots 1 and 2 lie inside it and slots 0,
// 3 and 4 outside.
const QStringList kOrder{"H", "m1", "m2", "p"};
const SectionChildren kSections{{"H", {"m1", "m2"}}};

} // namespace

TEST(SectionMoves, InsertTargetsLeaveTheRun) {
    struct Row {
        int wanted, expected;
    };
    // A slot inside the run goes to its nearer end: 2 is one step from 3, and 1 is one step from
    // 0. Out-of-range slots clamp to 0 and to the list length 4.
    for (const Row &r : {Row{2, 3}, Row{1, 0}, Row{3, 3}, Row{0, 0}, Row{-5, 0}, Row{99, 4}}) {
        SCOPED_TRACE(r.wanted);
        EXPECT_EQ(sectionAwareInsertTarget(kSections, kOrder, r.wanted), r.expected);
    }
    EXPECT_EQ(sectionUnitRange(kOrder, kSections, "H"), std::make_pair(0, 2));
    EXPECT_EQ(sectionUnitRange(kOrder, kSections, "p"), std::nullopt);
}

TEST(SectionMoves, MovesStayInsideOrTakeTheWholeSection) {
    struct Row {
        const char *name;
        QStringList ids;
        std::optional<int> direction, target;
        SectionMove expected;
    };
    // Target slots are counted before the moved blocks are taken out: H, m1 and m2 going past p at
    // 3 get slot 4. The flag is false for an unknown id and an empty list. An explicit slot 2 for
    // p becomes 3, but moving p up goes to 0, since slot 3 would leave it where it is.
    const Row rows[] = {
        {"m2 up stays inside", {"m2"}, -1, std::nullopt, {{"m2"}, 1, true}},
        {"m1 up does not pass the header", {"m1"}, -1, std::nullopt, {{"m1"}, 1, true}},
        {"p up jumps the whole section", {"p"}, -1, std::nullopt, {{"p"}, 0, true}},
        {"H down takes its members along", {"H"}, 1, std::nullopt, {{"H", "m1", "m2"}, 4, true}},
        {"m1 and p down widen to the section", {"m1", "p"}, 1, std::nullopt, {{"H", "m1", "m2", "p"}, 5, true}},
        {"an unknown id", {"zz"}, -1, std::nullopt, {{"zz"}, -1, false}},
        {"nothing to move", {}, 1, 3, {{}, 3, false}},
        {"p to an explicit target inside the run", {"p"}, std::nullopt, 2, {{"p"}, 3, true}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(sectionAwareMove(kSections, r.direction, kOrder, r.ids, r.target), r.expected);
    }
    SCOPED_TRACE("a member parted from its header by a plain block is not in the run");
    const QStringList parted{"H", "x", "m1", "p"};
    EXPECT_EQ(sectionAwareInsertTarget(kSections, parted, 3), 3);
    EXPECT_EQ(sectionUnitRange(parted, kSections, "H"), std::nullopt);
}

TEST(SectionMoves, PickingAndSideZones) {
    const std::vector<std::pair<QString, QRectF>> row{{"left", QRectF(0, 0, 100, 50)}, {"right", QRectF(300, 0, 100, 50)},
                                                      {"low", QRectF(0, 100, 100, 20)}};
    struct Pick {
        const char *name;
        QPointF at;
        const char *expected;
    };
    // Distance counts in both directions: (350, 80) is 20 above low but 250 to its side, and 30
    // below right, so right wins.
    for (const Pick &p : {Pick{"left of two on a row", {-20, 10}, "left"}, Pick{"nearer the right", {280, 10}, "right"},
                          Pick{"below everything", {50, 500}, "low"}, Pick{"above everything", {50, -40}, "left"},
                          Pick{"between rows", {350, 80}, "right"}}) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(pickBlockAtPoint(row, p.at), QString(p.expected));
    }
    EXPECT_EQ(pickBlockAtPoint({}, {0, 0}), std::nullopt);
    struct Zone {
        QRectF rect;
        double x;
        std::optional<int> expected;
    };
    // The zone is no fixed share of the width: 32 of 100 is inside, yet 350 in the 400 wide rect,
    // 50 from its edge, is not.
    for (const Zone &z : {Zone{QRectF(0, 0, 400, 50), 40, -1}, Zone{QRectF(0, 0, 400, 50), 350, std::nullopt},
                          Zone{QRectF(0, 0, 400, 50), 360, 1}, Zone{QRectF(0, 0, 100, 50), 32, -1},
                          Zone{QRectF(0, 0, 100, 50), 68, 1}, Zone{QRectF(0, 0, 100, 50), 50, std::nullopt}}) {
        SCOPED_TRACE(z.x);
        EXPECT_EQ(sideZoneFor(z.rect, QPointF(z.x, 10)), z.expected);
    }
    // x 10 lies within the left zone, so y alone rejects the point; QRectF::contains would count
    // this edge as inside.
    EXPECT_EQ(sideZoneFor(QRectF(0, 0, 400, 50), QPointF(10, 50)), std::nullopt) << "the bottom edge is outside";
}
