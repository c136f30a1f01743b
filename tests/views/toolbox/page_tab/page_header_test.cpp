// The header segment driven with real clicks: the style cards and their hint, the density
// that always goes to the global settings, the drop cap that always stays with the note,
// and the request that opens the segment.
#include "page_tab_fixture.h"

#include <QCheckBox>

using namespace zd;
using namespace zd::test;

namespace {

class PageHeaderTest : public PageTabFixture {
protected:
    // Uses find, which sees only visible widgets, so a card that is not shown counts as
    // unselected. A false result therefore covers both a missing card and an unselected one.
    bool selected(const QString &name) const {
        QWidget *w = find(name);
        return w && w->property("selected").toBool();
    }
};

} // namespace

// The pane only records what it is told and never hands new inputs back. The selection, the hint
// and the chip text seen after a click thus come from the tab's own state.
TEST_F(PageHeaderTest, StyleCardsGoToTheNoteAndTheFieldsHintFollowsTheStyle) {
    ASSERT_NO_FATAL_FAILURE(show(inputs(plainGlobal())));
    ASSERT_NO_FATAL_FAILURE(showSegment(kSegmentHeader));
    EXPECT_TRUE(selected(QStringLiteral("headerStyle_defaultStyle")));
    EXPECT_FALSE(find(QStringLiteral("headerStyle_creative"))) << "never offered";
    EXPECT_FALSE(find(QStringLiteral("headerHint")));

    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("headerStyle_magazine")));
    ASSERT_EQ(pane.headerStyles.size(), 1);
    EXPECT_EQ(pane.headerStyles.last(), HeaderStyle::magazine);
    // Polled because the cards may be refreshed in a later turn of the event loop than the click.
    ASSERT_TRUE(waitUntil([&] { return selected(QStringLiteral("headerStyle_magazine")); }));
    EXPECT_TRUE(find(QStringLiteral("headerHint")));
    EXPECT_TRUE(pane.notes.isEmpty()) << "the header style is not part of the page style";
    EXPECT_EQ(tab->summaryChip(1)->text(), QStringLiteral("Magazine"));

    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("headerStyle_classic")));
    ASSERT_TRUE(waitUntil([&] { return selected(QStringLiteral("headerStyle_classic")); }));
    EXPECT_FALSE(find(QStringLiteral("headerHint")));
}

// The controls are crossed with the scopes on purpose. The density is clicked in the note scope
// and the drop cap in the global scope, so a control that followed the current scope would store
// to the wrong place and be caught.
TEST_F(PageHeaderTest, TheDensityAlwaysChangesTheGlobalSettingsAndTheDropCapOnlyTheNote) {
    ASSERT_NO_FATAL_FAILURE(show(inputs(plainGlobal())));
    ASSERT_EQ(tab->model().scope(), StyleScope::note);
    ASSERT_NO_FATAL_FAILURE(showSegment(kSegmentHeader));
    EXPECT_TRUE(selected(QStringLiteral("density_comfortable")));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("density_compact")));
    ASSERT_EQ(pane.settings.size(), 1);
    EXPECT_EQ(pane.settings.last().headerDensity, QStringLiteral("compact"));
    ASSERT_TRUE(waitUntil([&] { return selected(QStringLiteral("density_compact")); }));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("density_compact")));
    EXPECT_EQ(pane.settings.size(), 2) << "the selected density is stored again";
    EXPECT_TRUE(pane.notes.isEmpty());

    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("scope_global")));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("dropCapSwitch")));
    ASSERT_EQ(pane.dropCaps.size(), 1);
    EXPECT_TRUE(pane.dropCaps.last());
    EXPECT_EQ(pane.settings.size(), 2) << "the drop cap is the note's, not the settings'";
    EXPECT_TRUE(pane.notes.isEmpty());
}

TEST_F(PageHeaderTest, ACreativeHeaderIsNamedButNotOffered) {
    PageTabInputs in = inputs(plainGlobal());
    // No card offers this style, so it can only come in through the inputs.
    in.headerStyle = HeaderStyle::creative;
    ASSERT_NO_FATAL_FAILURE(show(in));
    EXPECT_EQ(tab->summaryChip(1)->text(), QStringLiteral("Creative"));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("summary_1")));
    EXPECT_EQ(tab->model().segment(), kSegmentHeader);
    for (HeaderStyle style : HeaderPresetRegistry::availableStyles())
        EXPECT_FALSE(selected(QStringLiteral("headerStyle_") + headerStyleId(style)));
    EXPECT_TRUE(find(QStringLiteral("headerHint")));
}

TEST_F(PageHeaderTest, OutsideTheModernLayoutTheSegmentIsEmpty) {
    AppSettings g = plainGlobal();
    g.editorLayoutMode = QStringLiteral("classic");
    ASSERT_NO_FATAL_FAILURE(show(inputs(g)));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("summary_1")));
    EXPECT_EQ(tab->model().segment(), kSegmentHeader);
    // The container is present, so the missing cards and switch below come from the layout mode
    // and not from a segment that failed to open.
    EXPECT_TRUE(find(QStringLiteral("headerSegment")));
    EXPECT_FALSE(find(QStringLiteral("headerStyle_defaultStyle")));
    EXPECT_FALSE(find(QStringLiteral("dropCapSwitch")));
}

TEST_F(PageHeaderTest, TheHeaderRequestOpensTheSegmentBeforeAndAfterTheTabStarts) {
    // No tab exists yet. The request waits in the controller, whose headerSegmentRequest the
    // inputs point to, and the tab serves it when it starts.
    controller.openPageHeader();
    ASSERT_NO_FATAL_FAILURE(show(inputs(plainGlobal())));
    EXPECT_EQ(tab->model().segment(), kSegmentHeader);
    // Serving a request must also reset it, or the next tab to start would find it pending and
    // open this segment again.
    EXPECT_FALSE(controller.headerSegmentRequest.value());
    ASSERT_NO_FATAL_FAILURE(showSegment(kSegmentPaper));
    // With a running tab the segment changes within this call, so the checks below need no wait.
    controller.openPageHeader();
    EXPECT_EQ(tab->model().segment(), kSegmentHeader);
    EXPECT_TRUE(find(QStringLiteral("headerSegment")));
    EXPECT_FALSE(controller.headerSegmentRequest.value());
}
