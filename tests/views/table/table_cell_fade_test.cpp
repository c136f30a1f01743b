// A cell's fill fades to a new colour over 200 ms instead of jumping: from the colour shown at
// the change, with premultiplied mixing, per cell, and only while a fill really changed.
#include "views/table/table_cell_fade.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {

void expectNearColour(const QColor &actual, const QColor &expected, const char *what) {
    SCOPED_TRACE(what);
    EXPECT_NEAR(actual.red(), expected.red(), 2);
    EXPECT_NEAR(actual.green(), expected.green(), 2);
    EXPECT_NEAR(actual.blue(), expected.blue(), 2);
    EXPECT_NEAR(actual.alpha(), expected.alpha(), 2);
}

struct FillMixCase {
    const char *what;
    QColor from;
    QColor to;
    double t;
    QColor expected;
};

TEST(CellFillFade, MixesWithPremultipliedAlpha) {
    const FillMixCase cases[] = {
        {"start", QColor(255, 255, 255), QColor(0, 0, 0), 0.0, QColor(255, 255, 255)},
        {"half of white to black", QColor(255, 255, 255), QColor(0, 0, 0), 0.5, QColor(128, 128, 128)},
        {"quarter of white to black", QColor(255, 255, 255), QColor(0, 0, 0), 0.25, QColor(191, 191, 191)},
        {"end", QColor(255, 255, 255), QColor(0, 0, 0), 1.0, QColor(0, 0, 0)},
        {"past the end holds the target", QColor(255, 255, 255), QColor(0, 0, 0), 3.0, QColor(0, 0, 0)},
        // Out of transparent the hue is the target's from the first frame: no grey or black wash.
        {"transparent to red", QColor(0, 0, 0, 0), QColor(255, 0, 0), 0.5, QColor(255, 0, 0, 128)},
        {"white-transparent to blue", QColor(255, 255, 255, 0), QColor(0, 0, 255), 0.25, QColor(0, 0, 255, 64)},
        {"red to transparent", QColor(255, 0, 0), QColor(0, 0, 0, 0), 0.75, QColor(255, 0, 0, 64)},
        {"translucent tints", QColor(0, 0, 0, 20), QColor(0, 0, 0, 40), 0.5, QColor(0, 0, 0, 30)},
    };
    for (const auto &c : cases)
        expectNearColour(mixFill(c.from, c.to, c.t), c.expected, c.what);
}

TEST(CellFillFade, AChangedFillFadesOverTwoHundredMilliseconds) {
    CellFillFades fades;
    const QColor white(255, 255, 255);
    const QColor black(0, 0, 0);
    EXPECT_EQ(fades.shown(2, 1, white, 1000), white) << "a cell's first fill shows at once";
    EXPECT_FALSE(fades.running(1000));
    EXPECT_EQ(fades.shown(2, 1, white, 1050), white);
    EXPECT_FALSE(fades.running(1050)) << "an unchanged fill starts nothing";

    struct Step {
        qint64 at;
        QColor expected;
        bool running;
    };
    EXPECT_EQ(fades.shown(2, 1, black, 2000), white) << "the change starts from the colour shown";
    const Step steps[] = {{2050, QColor(191, 191, 191), true}, {2100, QColor(128, 128, 128), true}, {2199, QColor(1, 1, 1), true},
                          {2200, black, false}, {2600, black, false}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.at);
        expectNearColour(fades.shown(2, 1, black, step.at), step.expected, "fade step");
        EXPECT_EQ(fades.running(step.at), step.running);
    }
}

TEST(CellFillFade, ATargetChangedMidFadeStartsFromWhatIsShown) {
    CellFillFades fades;
    const QColor white(255, 255, 255);
    const QColor black(0, 0, 0);
    fades.shown(0, 0, white, 0);
    fades.shown(0, 0, black, 1000);
    expectNearColour(fades.shown(0, 0, black, 1100), QColor(128, 128, 128), "half way down");
    // Back to white: no jump to black or white, the new fade runs its own 200 ms from grey.
    expectNearColour(fades.shown(0, 0, white, 1100), QColor(128, 128, 128), "retargeted at grey");
    expectNearColour(fades.shown(0, 0, white, 1200), QColor(191, 191, 191), "half way back");
    EXPECT_TRUE(fades.running(1299));
    EXPECT_EQ(fades.shown(0, 0, white, 1300), white);
    EXPECT_FALSE(fades.running(1300));
}

TEST(CellFillFade, CellsFadeApartAndInvisibleChangesStartNothing) {
    CellFillFades fades;
    const QColor red(255, 0, 0);
    fades.shown(0, 0, QColor(Qt::transparent), 0);
    fades.shown(0, 1, red, 0);
    fades.shown(1, 0, red, 0);
    // Another fully transparent colour is no change: nothing fades, nothing repaints.
    EXPECT_EQ(fades.shown(0, 0, QColor(0, 0, 0, 0), 500).alpha(), 0);
    EXPECT_FALSE(fades.running(500));
    // Only the changed cell fades; its neighbours in the row and the column keep their fill.
    fades.shown(0, 1, QColor(0, 0, 255), 1000);
    EXPECT_EQ(fades.shown(1, 0, red, 1100), red);
    EXPECT_EQ(fades.shown(0, 0, QColor(Qt::transparent), 1100).alpha(), 0);
    expectNearColour(fades.shown(0, 1, QColor(0, 0, 255), 1100), QColor(128, 0, 128), "the changed cell");
    EXPECT_EQ(fades.tracked(), 3);
    fades.clear();
    EXPECT_EQ(fades.shown(0, 1, red, 1150), red) << "after clearing, a fill shows at once";
}

} // namespace
