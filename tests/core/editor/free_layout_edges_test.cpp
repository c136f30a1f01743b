/*
 * Checks where the loose end of a connection attaches to a target rectangle, given the source
 * rectangle and the dropped point. Each row names the expected side and exact point, or no snap at
 * all.
 */
#include "core/editor/free_layout_edges.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace zd;

TEST(FreeLayoutEdges, LooseEndsSnapToSidesBordersOrTheFacingSide) {
    const QRectF source(0, 0, 100, 50), target(300, 0, 100, 100);
    struct Row {
        const char *name;
        QPointF q;
        std::optional<ConnectionSide> side;
        QPointF point;
    };
    // At (380, -10) the x is kept and y moves to the border; (290, 55) goes to the side's middle
    // instead.
    const Row rows[] = {
        {"near the left middle", QPointF(290, 55), ConnectionSide::left, QPointF(300, 50)},
        {"near the top border away from its middle", QPointF(380, -10), ConnectionSide::top, QPointF(380, 0)},
        {"deep inside: the side facing the source", QPointF(350, 40), ConnectionSide::left, QPointF(300, 50)},
        {"far outside", QPointF(200, 200), std::nullopt, QPointF()},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const auto snap = snapConnection(source, r.q, target);
        ASSERT_EQ(snap.has_value(), r.side.has_value());
        if (!snap) continue;
        EXPECT_EQ(snap->side, *r.side);
        EXPECT_EQ(snap->point, r.point);
    }
}
