// The page layout section of the paper segment driven with real clicks and keys: page mode,
// paper size and orientation, the custom size fields, the margins and their linking, where
// each change is stored, and the lock notice of a note laid out with page ink.
#include "page_tab_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

using namespace zd;
using namespace zd::test;

namespace {

class PageLayoutTest : public PageTabFixture {
protected:
    // The base for the tests of paper sizes, size fields and margins. plainGlobal leaves the page
    // mode at its default, which is adaptive.
    AppSettings fixedGlobal() {
        AppSettings g = plainGlobal();
        g.pageSizeMode = QStringLiteral("fixed");
        return g;
    }
    // Looks the preset up by the item's data, not its label. findData gives -1 for an unknown id,
    // which the range check turns into a failure.
    void choosePreset(const QString &id) {
        auto *box = find<QComboBox>(QStringLiteral("paperPresetBox"));
        ASSERT_TRUE(box);
        const int index = box->findData(id);
        ASSERT_GE(index, 0);
        box->setCurrentIndex(index);
        // Qt emits activated only for a choice made by the user, and setCurrentIndex does not
        // count as one, so the signal is sent by hand.
        emit box->activated(index);
    }
    void submit(const QString &field, const QString &text) {
        auto *edit = find<QLineEdit>(field);
        ASSERT_TRUE(edit) << field.toStdString();
        // Selecting the old text first makes the typed text replace it instead of being added to
        // it.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
};

} // namespace

TEST_F(PageLayoutTest, APaperSizeSetsItsPortraitSizeAndCustomKeepsTheSize) {
    // With neither note nor kind scope available the tab works on the global settings, so each
    // change arrives in pane.layouts.
    ASSERT_NO_FATAL_FAILURE(show(inputs(fixedGlobal(), std::nullopt, std::nullopt, false, false)));
    ASSERT_NO_FATAL_FAILURE(showSegment(kSegmentPaper));
    EXPECT_FALSE(find(QStringLiteral("page_limit_line_width_switch"))) << "only in the adaptive mode";
    ASSERT_NO_FATAL_FAILURE(choosePreset(QStringLiteral("Letter")));
    ASSERT_EQ(pane.layouts.size(), 1);
    EXPECT_EQ(pane.layouts.last().paperPreset, QStringLiteral("Letter"));
    EXPECT_DOUBLE_EQ(pane.layouts.last().widthMm, 215.9);
    EXPECT_DOUBLE_EQ(pane.layouts.last().heightMm, 279.4);
    EXPECT_TRUE(pane.settings.isEmpty()) << "the page layout goes its own way to the settings";

    // A5 comes first so that Custom has a known size to keep. The 148 by 210 checked below is A5's
    // size and not the Letter size stored before it.
    ASSERT_NO_FATAL_FAILURE(choosePreset(QStringLiteral("A5")));
    ASSERT_NO_FATAL_FAILURE(choosePreset(QStringLiteral("Custom")));
    EXPECT_DOUBLE_EQ(pane.layouts.last().widthMm, 148);
    EXPECT_DOUBLE_EQ(pane.layouts.last().heightMm, 210);
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("pageWidthField")) != nullptr; }));
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("pageWidthField"))->text(), QStringLiteral("148"));

    // Landscape leaves the size as it is.
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("orientation_landscape")));
    EXPECT_EQ(pane.layouts.last().orientation, QStringLiteral("landscape"));
    EXPECT_DOUBLE_EQ(pane.layouts.last().widthMm, 148);
}

TEST_F(PageLayoutTest, OnlyAPositiveNumberInASizeFieldIsStored) {
    AppSettings g = fixedGlobal();
    // The Custom preset brings up the size fields, so the height can be typed without choosing a
    // paper first.
    g.pagePaperPreset = QStringLiteral("Custom");
    ASSERT_NO_FATAL_FAILURE(show(inputs(g, std::nullopt, std::nullopt, false, false)));
    ASSERT_NO_FATAL_FAILURE(showSegment(kSegmentPaper));
    // Zero, a negative number and a text that is no number. The list must still be empty after
    // each of them, so one stored value fails that round and the ones after it.
    for (const char *bad : {"0", "-5", "wide"}) {
        ASSERT_NO_FATAL_FAILURE(submit(QStringLiteral("pageHeightField"), QString::fromLatin1(bad)));
        EXPECT_TRUE(pane.layouts.isEmpty()) << bad;
    }
    ASSERT_NO_FATAL_FAILURE(submit(QStringLiteral("pageHeightField"), QStringLiteral("297.5")));
    ASSERT_EQ(pane.layouts.size(), 1);
    EXPECT_DOUBLE_EQ(pane.layouts.last().heightMm, 297.5);
}

TEST_F(PageLayoutTest, InTheNoteScopeThePageLayoutIsPartOfTheNotesOverride) {
    // The default inputs offer the note scope and the tab starts in it. The same kind of change
    // that reaches pane.layouts in the global scope must land in pane.notes here.
    ASSERT_NO_FATAL_FAILURE(show(inputs(plainGlobal())));
    ASSERT_NO_FATAL_FAILURE(showSegment(kSegmentPaper));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("page_limit_line_width_switch")));
    ASSERT_EQ(pane.notes.size(), 1);
    EXPECT_EQ(jsonOf(pane.notes.last()), R"({"page_limit_line_width":true})");
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("pageMode_fixed")));
    EXPECT_EQ(pane.notes.last().pageSizeMode, std::optional<QString>(QStringLiteral("fixed")));
    EXPECT_TRUE(pane.layouts.isEmpty());
}

TEST_F(PageLayoutTest, GlobalMarginsStoreTheirMeanAndClearTheNotesOverride) {
    AppSettings g = fixedGlobal();
    g.pageMarginTopMm = g.pageMarginRightMm = g.pageMarginBottomMm = 20;
    // 20.04 and the 20.05 at the end of the test bracket the tolerance: a margin 0.04 mm off still
    // counts as equal, one 0.05 mm off does not.
    g.pageMarginLeftMm = 20.04;
    ASSERT_NO_FATAL_FAILURE(show(inputs(g)));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("scope_global")));
    ASSERT_NO_FATAL_FAILURE(showSegment(kSegmentPaper));
    EXPECT_TRUE(tab->model().marginsLinked()) << "20.04 counts as 20";
    QWidget *linked = find(QStringLiteral("marginsLinked"));
    ASSERT_TRUE(linked);
    // click() aims at the centre, which can miss the clickable part of a checkbox that is wider
    // than its label, so this click goes near the left edge.
    QTest::mouseClick(linked, Qt::LeftButton, {}, QPoint(8, linked->height() / 2)); // on its box
    EXPECT_FALSE(tab->model().marginsLinked());
    EXPECT_TRUE(pane.layouts.isEmpty()) << "unlinking stores nothing";
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("marginLeft")) != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(submit(QStringLiteral("marginLeft"), QStringLiteral("40")));
    ASSERT_EQ(pane.layouts.size(), 1);
    EXPECT_DOUBLE_EQ(pane.layouts.last().marginLeftMm, 40);
    // The single margin is the mean of the four sides: (20 + 20 + 20 + 40) / 4 = 25.
    EXPECT_DOUBLE_EQ(pane.layouts.last().marginMm, 25);
    ASSERT_FALSE(pane.notes.isEmpty());
    // The note's override is emptied along with the global change. Values left in it would keep
    // hiding the new margins in this note.
    EXPECT_TRUE(pane.notes.last().isEmpty());

    PageStyleValues v;
    v.pageMarginTopMm = v.pageMarginRightMm = v.pageMarginBottomMm = 20;
    v.pageMarginLeftMm = 20.05;
    // Calls the free function on plain values, so the limit is checked without a tab.
    EXPECT_FALSE(marginsLinked(v));
}

TEST_F(PageLayoutTest, TheLockNoticeShowsForAPageInkNoteInItsOwnScope) {
    PageTabInputs in = inputs(plainGlobal());
    // The inputs both mark the note as laid out with page ink and allow a new layout, so the row
    // and its button can be tested together.
    in.hasPageInkLayout = true;
    in.relayoutAvailable = true;
    ASSERT_NO_FATAL_FAILURE(show(in));
    ASSERT_TRUE(find(QStringLiteral("layoutLockRow")));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("relayoutButton")));
    EXPECT_EQ(pane.relayouts, 1);
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("scope_global")));
    EXPECT_FALSE(find(QStringLiteral("layoutLockRow")));
}

TEST_F(PageLayoutTest, NewStylesFromThePaneAreReadForTheScopeShown) {
    NoteStyleOverride kind;
    // The kind says fixed while the settings stay adaptive, so the value read back tells which
    // level the model used.
    kind.pageSizeMode = QStringLiteral("fixed");
    ASSERT_NO_FATAL_FAILURE(show(inputs(plainGlobal(), kind)));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("scope_global")));
    EXPECT_EQ(tab->model().values().pageSizeMode, QStringLiteral("adaptive"));
    // The pane rebuilds with a changed kind style: the global scope still shows the settings.
    NoteStyleOverride changed = kind;
    changed.pageOrientation = QStringLiteral("landscape");
    // New inputs for a running tab must not move it out of the scope the user chose.
    tab->setInputs(inputs(plainGlobal(), changed));
    EXPECT_EQ(tab->model().values().pageSizeMode, QStringLiteral("adaptive"));
    EXPECT_EQ(tab->model().values().pageOrientation, QStringLiteral("portrait"));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("scope_kind")));
    // The orientation that arrived while the global scope was shown is there once the kind scope
    // is opened.
    EXPECT_EQ(tab->model().values().pageOrientation, QStringLiteral("landscape"));
}
