// The title line of a tile: laid out whole when it fits, else cut with an ellipsis exactly
// where the font metrics' eliding cuts it, with the hits marked only in the kept part.
#include "ui/library/note_tile_content.h"
#include "ui/library/title_tile_delegate.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QTextLayout>

using namespace zd;

namespace {

// Rows that leave fixedWidth out keep -1, which means unset. A value of 0 or more replaces the
// slack entirely, so the 0 in those rows has no effect.
struct TitleLineCase {
    const char *name;
    QString text;
    // Width as the title's own advance plus this many pixels (negative: narrower).
    double slack;
    // Or, when set, this width as it stands.
    double fixedWidth = -1;
};

// Measuring and layout must share one font, or the cut positions would not agree. Its widths
// depend on the application font, which is why most cases are given relative to the title's own
// advance.
QFont titleLineTestFont() { return TitleTileDelegate::titleFont(QApplication::font(), 500); }

} // namespace

TEST(TitleLine, CutsExactlyWhereTheMetricsElide) {
    const QFont font = titleLineTestFont();
    const QFontMetricsF fm(font);
    const QString longTitle = QStringLiteral("Quarterly planning notes for the garden shed and the workshop roof");
    const QList<TitleLineCase> cases = {
        {"short title, wide box", QStringLiteral("Groceries"), 200},
        {"exactly as wide as the box", QStringLiteral("Groceries and more"), 0},
        {"one pixel too narrow", QStringLiteral("Groceries and more"), -1},
        {"a quarter pixel too narrow", QStringLiteral("Groceries and more"), -0.25},
        {"long title, narrow box", longTitle, 0, 120},
        {"long title, wide box", longTitle, 4},
        {"trailing spaces past the box", QStringLiteral("Groceries   "), -2},
        {"trailing spaces inside the box", QStringLiteral("Groceries   "), 3},
        {"CJK cut", QString::fromUtf8("会议记录和下周的计划安排以及预算"), -20},
        {"right-to-left cut", QString::fromUtf8("ملاحظات الاجتماع الأسبوعي للفريق"), -30},
        {"empty title", QString(), 0, 80},
        {"box too narrow for anything", longTitle, 0, 3},
    };
    for (const TitleLineCase &c : cases) {
        SCOPED_TRACE(c.name);
        const double width = c.fixedWidth >= 0 ? c.fixedWidth : fm.horizontalAdvance(c.text) + c.slack;
        // Qt's own eliding is the reference, so no cut position is written down and the test holds
        // for whatever font is installed.
        const QString elided = fm.elidedText(c.text, Qt::ElideRight, width);
        QTextLayout layout;
        // The return value is the number of characters of the original title that stay visible,
        // without the ellipsis. No hits are passed here.
        const int kept = layOutTitleLine(layout, c.text, font, width, {}, QColor(Qt::red));
        EXPECT_EQ(layout.text(), elided);
        ASSERT_EQ(layout.lineCount(), 1);
        if (elided == c.text) {
            EXPECT_EQ(kept, c.text.size());
        } else if (elided.isEmpty()) {
            EXPECT_EQ(kept, 0);
        } else {
            // The kept part, a joiner in joining scripts, then the ellipsis.
            EXPECT_EQ(layout.text().back(), QChar(0x2026));
            EXPECT_EQ(layout.text().left(kept), c.text.left(kept));
            // With five characters kept, "Groce…" has size 6 and 5 is 6 - 1. If eliding puts a
            // zero width joiner before the ellipsis the size is 7, so 5 is 7 - 2 and index 5 must
            // hold that joiner.
            EXPECT_TRUE(kept == elided.size() - 1 || (kept == elided.size() - 2 && elided.at(kept) == QChar(0x200D)));
            EXPECT_GT(kept, 0);
        }
    }
}

TEST(TitleLine, MarksOnlyTheHitsInTheKeptPart) {
    const QFont font = titleLineTestFont();
    const QFontMetricsF fm(font);
    const QString title = QStringLiteral("alpha beta gamma delta epsilon zeta");
    // A run is a start and a length: {0, 5} covers "alpha" and {11, 5} covers "gamma".
    const QList<NoteTiles::HitRun> runs = {{0, 5}, {11, 5}, {30, 4}};
    struct RunCase {
        const char *name;
        double width;
        QList<std::pair<int, int>> marked;
    };
    // The second width fits the first 13 characters and the ellipsis, with half a pixel to spare
    // for rounding. The run at 11 is then clipped to 13 - 11 = 2 characters, and the one starting
    // at 30 disappears.
    const QList<RunCase> cases = {
        {"whole title", fm.horizontalAdvance(title) + 40, {{0, 5}, {11, 5}, {30, 4}}},
        {"cut inside the second hit", fm.horizontalAdvance(title.left(13) + QChar(0x2026)) + 0.5, {{0, 5}, {11, 2}}},
    };
    for (const RunCase &c : cases) {
        SCOPED_TRACE(c.name);
        QTextLayout layout;
        const int kept = layOutTitleLine(layout, title, font, c.width, runs, QColor(Qt::red));
        EXPECT_EQ(layout.text(), fm.elidedText(title, Qt::ElideRight, c.width));
        QList<std::pair<int, int>> marked;
        for (const QTextLayout::FormatRange &f : layout.formats()) {
            // A mark keeps the title's weight of 500. A bolder one would widen the text and move
            // the cut away from where the plain metrics put it.
            EXPECT_EQ(f.format.fontWeight(), 500);
            EXPECT_LE(f.start + f.length, kept);
            marked.append({f.start, f.length});
        }
        EXPECT_EQ(marked, c.marked);
    }
}
