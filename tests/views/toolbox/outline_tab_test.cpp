// The toolbox's outline tab driven with real clicks: the tree of headings and where each is
// drawn, folding and "Collapse All", the level filter and its empty state, the caret's
// heading, the to-do list and its count, and taps reaching the editor.
#include "views/toolbox/outline_tab.h"

#include <gtest/gtest.h>

#include "ui/common/material_icons.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace zd;

namespace {

QList<OutlineItem> headingsOf(std::initializer_list<std::pair<int, const char *>> levels) {
    QList<OutlineItem> out;
    int offset = 0;
    for (const auto &[level, text] : levels) {
        out.append({level, QString::fromUtf8(text), offset});
        offset += 100;
    }
    return out;
}

class OutlineTabTest : public ::testing::Test {
protected:
    std::unique_ptr<OutlineTab> tab;
    QList<int> headingJumps;
    QStringList taskJumps;

    void show(QList<OutlineItem> headings, QList<OutlineTaskItem> tasks = {}, int caret = -1) {
        OutlineTabInputs in;
        in.headings = std::move(headings);
        in.tasks = std::move(tasks);
        in.caretOffset = caret;
        in.paperColorHex = QStringLiteral("#FFFFFF");
        in.onJumpToHeading = [this](int offset) { headingJumps << offset; };
        in.onJumpToTask = [this](const QString &text) { taskJumps << text; };
        tab = std::make_unique<OutlineTab>(std::move(in));
        tab->resize(380, 600);
        tab->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
    }
    void clickRow(int i) {
        QTest::mouseClick(tab->list()->viewport(), Qt::LeftButton, {}, tab->list()->rowRect(i).center() + QPoint(80, 0));
    }
};

} // namespace

TEST_F(OutlineTabTest, TheTreeFoldsAndTapsJump) {
    // A, then B (H3) and C (H2) both under A, then D (H1).
    ASSERT_NO_FATAL_FAILURE(show(headingsOf({{1, "A"}, {3, "B"}, {2, "C"}, {1, "D"}}), {}, 150));
    EXPECT_EQ(tab->list()->rowCount(), 4);
    EXPECT_EQ(tab->countBadge(), QStringLiteral("4"));
    EXPECT_EQ(tab->list()->activeRow(), 1) << "the caret at 150 is in B";
    // Folding A by its chevron hides B and C.
    QTest::mouseClick(tab->list()->viewport(), Qt::LeftButton, {}, tab->list()->chevronRect(0).center());
    EXPECT_EQ(tab->list()->rowCount(), 2);
    EXPECT_TRUE(tab->collapsedOffsets().contains(0));
    EXPECT_EQ(tab->foldAllButton()->toolTip(), QStringLiteral("Expand All"));
    QTest::mouseClick(tab->foldAllButton(), Qt::LeftButton);
    EXPECT_EQ(tab->list()->rowCount(), 4);
    EXPECT_EQ(tab->foldAllButton()->toolTip(), QStringLiteral("Collapse All"));
    QTest::mouseClick(tab->foldAllButton(), Qt::LeftButton);
    EXPECT_EQ(tab->collapsedOffsets(), (QSet<int>{0})) << "only A has children";
    EXPECT_EQ(tab->list()->rowCount(), 2);
    clickRow(1);
    EXPECT_EQ(headingJumps, QList<int>{300});
    EXPECT_TRUE(tab->collapsedOffsets().contains(0)) << "a tap jumps and folds nothing";

    // New headings keep the folds: A, still at 0, stays folded over its new child.
    OutlineTabInputs in;
    in.headings = headingsOf({{1, "A"}, {2, "B"}, {1, "C"}});
    in.paperColorHex = QStringLiteral("#FFFFFF");
    tab->setInputs(in);
    EXPECT_EQ(tab->collapsedOffsets(), (QSet<int>{0}));
    EXPECT_EQ(tab->list()->rowCount(), 2) << "A folded over B, then C";
    EXPECT_EQ(tab->foldAllButton()->toolTip(), QStringLiteral("Expand All"));
    // A heading whose offset moved is another heading: it shows unfolded.
    in.headings[0].offset = 5;
    tab->setInputs(in);
    EXPECT_EQ(tab->list()->rowCount(), 3);
}

TEST_F(OutlineTabTest, TheLevelFilterAndItsEmptyStates) {
    ASSERT_NO_FATAL_FAILURE(show(headingsOf({{3, "Deep"}, {3, "Deeper"}}), {}, 0));
    EXPECT_EQ(tab->list()->activeRow(), 0) << "a caret at the first heading's offset marks it";
    tab->setLevelFilter(2);
    EXPECT_EQ(tab->levelButtonText(), QStringLiteral("H1-2"));
    EXPECT_EQ(tab->emptyTitle(), QStringLiteral("No Matching Headings"));
    EXPECT_EQ(tab->countBadge(), QStringLiteral("2")) << "the count is of every heading";
    tab->setLevelFilter(0);
    EXPECT_EQ(tab->levelButtonText(), QStringLiteral("All Levels"));
    EXPECT_EQ(tab->emptyTitle(), QString());

    ASSERT_NO_FATAL_FAILURE(show({}, {}, -1));
    EXPECT_EQ(tab->emptyTitle(), QStringLiteral("No Headings"));
    ASSERT_NO_FATAL_FAILURE(show(headingsOf({{2, "Later"}}), {}, -1));
    EXPECT_EQ(tab->list()->activeRow(), -1);
}

TEST_F(OutlineTabTest, TasksShowTheirCountAndJump) {
    ASSERT_NO_FATAL_FAILURE(show(headingsOf({{1, "A"}}), {{"Buy milk", false, 0}, {"Call Ann", true, 1}, {"Ship", false, 0}}));
    QTest::mouseClick(tab->segment(true), Qt::LeftButton);
    EXPECT_TRUE(tab->taskMode());
    EXPECT_EQ(tab->countBadge(), QStringLiteral("1/3"));
    EXPECT_FALSE(tab->levelButton()->isVisible());
    EXPECT_FALSE(tab->foldAllButton()->isVisible());
    EXPECT_EQ(tab->list()->rowCount(), 3);
    QTest::mouseClick(tab->list()->viewport(), Qt::LeftButton, {}, tab->list()->rowRect(1).center());
    EXPECT_EQ(taskJumps, QStringList{"Call Ann"});
    QTest::mouseClick(tab->segment(false), Qt::LeftButton);
    EXPECT_FALSE(tab->taskMode());

    ASSERT_NO_FATAL_FAILURE(show({}, {}));
    tab->setTaskMode(true);
    EXPECT_EQ(tab->emptyTitle(), QStringLiteral("No Tasks"));
}

// The segment buttons draw their glyph from the icon font as an icon beside the label; the
// label itself holds no glyph, so no box shows in the text font, and without the font the
// label stands alone.
TEST_F(OutlineTabTest, SegmentGlyphsComeFromTheIconFontOrStayAway) {
    struct Restore {
        ~Restore() { MaterialIcons::registerFaces(MaterialIcons::fontFolderCandidates()); }
    } restore;
    ASSERT_TRUE(MaterialIcons::registerFaces(MaterialIcons::fontFolderCandidates()).outlined);
    ASSERT_NO_FATAL_FAILURE(show(headingsOf({{1, "A"}, {2, "B"}})));
    for (const bool tasks : {false, true}) {
        QToolButton *b = tab->segment(tasks);
        EXPECT_EQ(b->text(), tasks ? QStringLiteral("Tasks") : QStringLiteral("Headings"));
        EXPECT_FALSE(b->icon().isNull()) << "the glyph, drawn with the icon font";
    }

    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    ASSERT_FALSE(MaterialIcons::registerFaces({empty.path()}).outlined);
    ASSERT_NO_FATAL_FAILURE(show(headingsOf({{1, "A"}, {2, "B"}})));
    for (const bool tasks : {false, true}) {
        QToolButton *b = tab->segment(tasks);
        EXPECT_EQ(b->text(), tasks ? QStringLiteral("Tasks") : QStringLiteral("Headings"));
        EXPECT_TRUE(b->icon().isNull());
    }
    const QString foldText = tab->foldAllButton()->text();
    ASSERT_EQ(foldText.size(), 1);
    EXPECT_FALSE(foldText.at(0).category() == QChar::Other_PrivateUse) << "a stand-in, not a glyph of the missing font";
    // Folding still works; the rows paint their chevron with lines then.
    QTest::mouseClick(tab->foldAllButton(), Qt::LeftButton);
    EXPECT_EQ(tab->list()->rowCount(), 1);
    (void)tab->list()->grab();
}

namespace zd {
namespace {

// A tab made before its paper was known (the drawer builds it first) writes in the ink of the
// paper it is then given: dark on light paper, light on dark.
TEST(OutlineTabInk, TheEmptyStateTakesTheInkOfThePaperGivenLater) {
    OutlineTab tab({});
    tab.resize(380, 600);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    auto inkOf = [&] {
        QLabel *title = tab.findChild<QLabel *>(QStringLiteral("toolboxOutlineEmptyTitle"));
        return title ? title->grab().toImage() : QImage();
    };
    auto darkestShownLightness = [&] {
        const QImage shot = inkOf();
        int darkest = 255;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                darkest = std::min(darkest, QColor(shot.pixel(x, y)).lightness());
        return darkest;
    };
    OutlineTabInputs light;
    light.paperColorHex = QStringLiteral("#EFF3E8");
    tab.setInputs(light);
    ASSERT_FALSE(tab.emptyTitle().isEmpty());
    EXPECT_LT(darkestShownLightness(), 140) << "dark letters on the light paper";
    OutlineTabInputs dark;
    dark.paperColorHex = QStringLiteral("#1E1E1E");
    tab.setInputs(dark);
    QLabel *title = tab.findChild<QLabel *>(QStringLiteral("toolboxOutlineEmptyTitle"));
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->styleSheet().contains(QStringLiteral("rgba(255,255,255"))) << title->styleSheet().toStdString();
}

} // namespace
} // namespace zd
