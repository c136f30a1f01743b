// Rail width from its labels, measured with a real font.
#include "theme/rail_width.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>

#include <cmath>

using namespace zd;

namespace {

QFont labelFont() {
    QFont f(QStringLiteral("Noto Sans"));
    f.setPointSizeF(12);
    return f;
}

TEST(NavRailWidth, ShortLabelsOnOneLineLongOnesOnTwo) {
    const QFont font = labelFont();
    const QFontMetricsF m(font);
    const double one = m.horizontalAdvance(QStringLiteral("Sync settings"));
    EXPECT_EQ(navRailWidthForLabels({QStringLiteral("Sync settings")}, 1.0, font, 20, 400, 50), std::ceil(one + 21));

    // Four words or more break into two lines at the best word boundary.
    const QString longLabel = QStringLiteral("Backup and restore everything");
    const double twoLines = std::max(m.horizontalAdvance(QStringLiteral("Backup and")),
                                     m.horizontalAdvance(QStringLiteral("restore everything")));
    const double split2 = std::max(m.horizontalAdvance(QStringLiteral("Backup and restore")),
                                   m.horizontalAdvance(QStringLiteral("everything")));
    const double split1 = std::max(m.horizontalAdvance(QStringLiteral("Backup")),
                                   m.horizontalAdvance(QStringLiteral("and restore everything")));
    const double best = std::min({twoLines, split2, split1});
    EXPECT_EQ(navRailWidthForLabels({longLabel}, 1.0, font, 20, 400, 50), std::ceil(best + 21));
    EXPECT_LT(best, m.horizontalAdvance(longLabel));

    // The widest label wins; the minimum and maximum bound the result.
    EXPECT_EQ(navRailWidthForLabels({QStringLiteral("A"), QStringLiteral("Sync settings")}, 1.0, font, 20, 400, 50),
              std::ceil(one + 21));
    EXPECT_EQ(navRailWidthForLabels({QStringLiteral("A")}, 1.0, font, 0, 400, 72), 72);
    EXPECT_EQ(navRailWidthForLabels({QStringLiteral("Sync settings")}, 1.0, font, 20, 60, 50), 60);
    // A larger text scale widens the rail.
    EXPECT_GT(navRailWidthForLabels({QStringLiteral("Sync settings")}, 1.5, font, 20, 400, 50),
              navRailWidthForLabels({QStringLiteral("Sync settings")}, 1.0, font, 20, 400, 50));
}

} // namespace
