// The pick rows of the cell menu, built alone and tapped with real clicks: their controls,
// order, tooltips and the ids they report.
#include "views/table/table_pick_rows.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

namespace zd {
namespace {

// Builds a pick row on a bare host widget, finds its controls by the start of their object names
// and clicks them from left to right. The ids that arrive through the choose callback are
// collected as strings and compared with the expected names in order. The host must be shown and
// laid out before the controls are gathered, because their order is taken from their positions.
// The size previews are checked as plain numbers, with no widget.
struct PickRowCase {
    const char *what;
    std::function<QWidget *(QWidget *, const QColor &, TablePickChoose)> build;
    // Serves both as the filter for object names and as the stem of the expected ids: font_size_
    // with a count of 7 stands for font_size_0 to font_size_6.
    const char *prefix;
    int count;
    const char *title;
    QStringList tooltips;
};

// The row's tappable controls in their order on screen.
std::vector<QWidget *> controlsOf(QWidget *row, const QString &prefix) {
    std::vector<QWidget *> out;
    // findChildren also goes into nested widgets, and the prefix keeps out the title and other
    // helpers.
    for (QWidget *w : row->findChildren<QWidget *>())
        if (w->objectName().startsWith(prefix))
            out.push_back(w);
    // x() is measured in the parent's coordinates, so this order holds for laid-out controls that
    // share a parent.
    std::sort(out.begin(), out.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
    return out;
}

TEST(TablePickRowsTest, SwatchRowsReportTheirIdsInOrder) {
    const PickRowCase cases[] = {
        {"text size", &buildFontSizePickRow, "font_size_", 7, "TEXT SIZE",
         {"Default", "XS", "S", "M", "L", "XL", "XXL"}},
        {"text colour", &buildFontColorPickRow, "font_color_", 8, "TEXT COLOR",
         {"Default", "Black", "Red", "Orange", "Blue", "Green", "Purple", "Gray"}},
        {"cell colour", &buildCellColorPickRow, "cell_color_", 8, "CELL COLOR",
         {"Clear", "Red", "Orange", "Yellow", "Green", "Blue", "Purple", "Gray"}},
    };
    for (const PickRowCase &c : cases) {
        // A new host and a new list for each case keep one row's clicks out of the next row's
        // result.
        QWidget host;
        QStringList chosen;
        QWidget *row = c.build(&host, Qt::black, [&](std::optional<QVariant> id) { chosen << (id ? id->toString() : QStringLiteral("<none>")); });
        row->adjustSize();
        // The host takes the row's adjusted size, so the row fits inside it when the clicks are
        // sent.
        host.resize(row->size());
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host)) << c.what;
        // The row leads with its titled icon.
        QWidget *title = row->findChild<QWidget *>(QStringLiteral("tablePickRowTitle"));
        ASSERT_NE(title, nullptr) << c.what;
        EXPECT_EQ(title->toolTip(), QString::fromLatin1(c.title)) << c.what;
        const auto controls = controlsOf(row, QString::fromLatin1(c.prefix));
        // This has to be an ASSERT, since the loop below indexes the controls up to count.
        ASSERT_EQ(int(controls.size()), c.count) << c.what;
        EXPECT_LT(title->x(), controls.front()->x()) << c.what;
        QStringList tips;
        QStringList expected;
        // Comparing whole lists after the loop catches a click that reports twice, not at all or
        // with a neighbour's id.
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(controls[size_t(i)]->size(), QSize(22, 22)) << c.what;
            tips << controls[size_t(i)]->toolTip();
            QTest::mouseClick(controls[size_t(i)], Qt::LeftButton);
            expected << QString::fromLatin1(c.prefix) + QString::number(i);
        }
        EXPECT_EQ(tips, c.tooltips) << c.what;
        EXPECT_EQ(chosen, expected) << c.what;
    }
}

TEST(TablePickRowsTest, TheActiveColumnAlignmentIsTheOnlyFilledButton) {
    for (const ColumnAlign active : {ColumnAlign::left, ColumnAlign::center, ColumnAlign::right}) {
        QWidget host;
        QStringList chosen;
        QWidget *row = buildAlignPickRow(&host, Qt::black, active, [&](std::optional<QVariant> id) { chosen << id->toString(); });
        row->adjustSize();
        host.resize(row->size());
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        const auto buttons = controlsOf(row, QStringLiteral("col_align_"));
        ASSERT_EQ(buttons.size(), 3u);
        // Reading the mark and clicking take turns, so a click that moved the fill would be
        // noticed. With right active, the left and centre buttons are clicked before the right one
        // is read, and it must still be marked.
        QStringList filled;
        for (QWidget *b : buttons) {
            EXPECT_EQ(b->size(), QSize(32, 28));
            if (b->property("zdActive").toBool())
                filled << b->objectName();
            QTest::mouseClick(b, Qt::LeftButton);
        }
        const char *name = active == ColumnAlign::left ? "col_align_left" : active == ColumnAlign::center ? "col_align_center" : "col_align_right";
        EXPECT_EQ(filled, QStringList{QString::fromLatin1(name)});
        // The button that is already active reports its id like the others.
        EXPECT_EQ(chosen, (QStringList{"col_align_left", "col_align_center", "col_align_right"}));
        EXPECT_EQ(row->findChild<QWidget *>(QStringLiteral("tablePickRowTitle")), nullptr) << "the alignment row has no title";
    }
}

TEST(TablePickRowsTest, SizePreviewsAreClampedSoTheLargeOnesLookAlike) {
    // From index 4 on the preview stays at 13, and index 1 is the smallest at 9, below the 10 of
    // index 0.
    const int expected[] = {10, 9, 10, 12, 13, 13, 13};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(tablePickSizePreviewPx(i), expected[i]) << i;
}

} // namespace
} // namespace zd
