/*
 * Exercises the popover that edits a note's tags against an in-memory tag service, driving it with
 * simulated clicks and key presses. The fixture opens it on an anchor widget, feeds it fixed
 * recommendations and records what the apply callback receives, so a test can tell a change of the
 * pending selection from a result handed back to the note. Typed text sets a pending intent, which
 * decides the create row and the confirm text; Enter acts on it and leaves the popover open, while
 * Done also applies and closes. Intent resolution and panel placement are checked from value
 * tables, without a window.
 */
#include "views/tags/tag_quick_popover.h"
#include "theme/colors.h"

#include "tag_views_fixture.h"
#include "views/tags/compact_selected_tags.h"
#include "views/tags/tag_recommendation_strip.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace zd;
using namespace zd::test;

namespace {

struct IntentCase {
    QString text;
    PendingTagIntent intent;
};

class PendingIntent : public ::testing::TestWithParam<IntentCase> {};

// Both sets hold lower-case entries, and the typed text is looked up after its hashes, outer
// spaces and capitals are gone. The text is printed on failure because the generated case names
// carry just an index.
TEST_P(PendingIntent, FollowsTheCanonicalLowerCasedText) {
    const QSet<QString> live{"work", "home"};
    const QSet<QString> deleted{"archive", "old-id"};
    EXPECT_EQ(resolvePendingTagIntent(GetParam().text, live, deleted), GetParam().intent) << GetParam().text.toStdString();
}

// Hashes go wherever they stand, so "wo#rk" becomes "work" and selects the live tag. Part of a
// name is no match: "#wo" becomes "wo", which is in neither set, so it counts as new. Text with
// nothing left after cleaning, such as " # ## ", gives none.
INSTANTIATE_TEST_SUITE_P(Cases, PendingIntent,
                         ::testing::Values(IntentCase{"##Work ", PendingTagIntent::selectExisting},
                                           IntentCase{"WORK", PendingTagIntent::selectExisting},
                                           IntentCase{" # ## ", PendingTagIntent::none},
                                           IntentCase{"", PendingTagIntent::none},
                                           IntentCase{"Archive", PendingTagIntent::restoreDeleted},
                                           IntentCase{"#wo", PendingTagIntent::createNew},
                                           IntentCase{"wo#rk", PendingTagIntent::selectExisting}));

// The anchor is a child of the fixture's window and is deleted with it. An entry of applied stands
// for one call of the apply callback and holds the tag list of that call.
class QuickPopover : public TagViews {
protected:
    void SetUp() override {
        TagViews::SetUp();
        anchor = new QWidget(window.get());
        anchor->setGeometry(40, 40, 120, 24);
        anchor->show();
    }
    // The popover is hidden first, while its anchor, the window and the loaded tags still exist;
    // the base class then takes those down.
    void TearDown() override {
        TagQuickPopover::hide();
        TagViews::TearDown();
    }
    // Installs the provider before show(), so that it is in place when the popover asks for
    // recommendations, then waits for loading to end so that tests start from a settled state.
    TagQuickPopover *open(QStringList current, QList<TagRecommendation> recommendations = {}) {
        service().setRecommendationProviders({std::make_shared<FixedRecommendations>(recommendations)});
        TagQuickPopoverArgs args;
        args.context = anchor;
        args.currentTags = std::move(current);
        args.noteId = QString();
        args.title = QStringLiteral("A note");
        // Appends instead of overwriting, so a second call would show up as a second entry.
        args.apply = [this](const QStringList &tags) { applied.append(tags); };
        args.paper = QColor(0xFFF8F0E0);
        TagQuickPopover *p = TagQuickPopover::show(service(), nullptr, args);
        EXPECT_NE(p, nullptr);
        if (p) {
            EXPECT_TRUE(waitUntil([p] { return !p->recommendationsLoading(); }));
        }
        return p;
    }
    static QStringList rowIds(const TagQuickPopover *p) {
        QStringList out;
        for (const TagCandidateItem *r : p->candidateRows())
            out << r->tagId();
        return out;
    }
    // Searches the rows built so far. Rows are made in batches, so null can also mean that the tag
    // lies further down the list than has been scrolled.
    static TagCandidateItem *row(const TagQuickPopover *p, const QString &id) {
        for (TagCandidateItem *r : p->candidateRows())
            if (r->tagId() == id)
                return r;
        return nullptr;
    }

    QWidget *anchor = nullptr;
    QList<QStringList> applied;
};

// "#work" loses its hash and matches the live tag, while "# #" is blank once cleaned and leaves no
// entry. The search field has the focus from the start, so typing needs no click.
TEST_F(QuickPopover, NoteTagsAreCanonicalisedAndBlankOnesDropped) {
    service().load({node("work"), node("home")}, {});
    TagQuickPopover *p = open({"#work", "# #", "home"});
    EXPECT_EQ(p->selection(), (QStringList{"work", "home"}));
    EXPECT_TRUE(row(p, "work")->selected());
    EXPECT_EQ(p->searchField(), QApplication::focusWidget());
}

// "##Work " cleans to "work", which is live, so there is no create row and the button reads plain
// Done. Done then puts the match after "home", and the node count staying at 2 shows that no
// second tag was made under the typed spelling.
TEST_F(QuickPopover, TypedHashWorkSelectsTheLiveTagWorkOnDone) {
    service().load({node("home"), node("work")}, {});
    TagQuickPopover *p = open({"home"});
    QTest::keyClicks(p->searchField(), QStringLiteral("##Work "));
    EXPECT_EQ(p->pendingIntent(), PendingTagIntent::selectExisting);
    EXPECT_EQ(p->createRow(), nullptr);
    EXPECT_EQ(p->confirmButton()->text(), QStringLiteral("Done"));
    click(p->confirmButton());
    // The callback may come after the click returns, so the result is awaited before it is read.
    ASSERT_TRUE(waitUntil([&] { return !applied.isEmpty(); }));
    EXPECT_EQ(applied, (QList<QStringList>{{"home", "work"}}));
    EXPECT_EQ(TagQuickPopover::current(), nullptr);
    EXPECT_EQ(graph().nodeCount(), 2);
}

// Creating keeps the capital F although matching ignores case: id and name both become "Fresh"
// once the hash is gone. Enter adds the tag to the graph and selects it, but the popover stays
// open and the note gets nothing until Done. No style is stored for a typed tag, whereas adopting
// a named recommendation does store one.
TEST_F(QuickPopover, EnterCreatesATagWhoseIdAndNameAreTheText) {
    service().load({node("work")}, {});
    TagQuickPopover *p = open({});
    QTest::keyClicks(p->searchField(), QStringLiteral("#Fresh"));
    ASSERT_NE(p->createRow(), nullptr);
    EXPECT_EQ(p->createRow()->text(), QStringLiteral("Create \"#Fresh\""));
    EXPECT_EQ(p->confirmButton()->text(), QStringLiteral("Create & Done"));
    EXPECT_TRUE(rowIds(p).isEmpty()); // the query keeps its "#"
    QTest::keyClick(p->searchField(), Qt::Key_Return);
    const TagNode *made = graph().getActiveNode(QStringLiteral("Fresh"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name, QStringLiteral("Fresh"));
    EXPECT_FALSE(service().tagStyles().contains(QStringLiteral("Fresh")));
    EXPECT_EQ(p->selection(), QStringList{"Fresh"});
    EXPECT_TRUE(p->searchField()->text().isEmpty());
    // Clearing the field lifts the filter, and the new tag joins the list after the one already
    // loaded.
    EXPECT_EQ(rowIds(p), (QStringList{"work", "Fresh"}));
    EXPECT_TRUE(applied.isEmpty());
}

// Done covers pending text too: one press creates the tag, adds it to the selection and applies,
// with no Enter before it.
TEST_F(QuickPopover, DoneWithNewTextCreatesTheTagAndAppliesIt) {
    service().load({node("work")}, {});
    TagQuickPopover *p = open({"work"});
    QTest::keyClicks(p->searchField(), QStringLiteral("ideas"));
    click(p->confirmButton());
    ASSERT_TRUE(waitUntil([&] { return !applied.isEmpty(); }));
    EXPECT_EQ(applied.first(), (QStringList{"work", "ideas"}));
    EXPECT_NE(graph().getActiveNode(QStringLiteral("ideas")), nullptr);
}

// Selection order is the order of choosing. Dropping "a" from a, b, c leaves b, c, and choosing it
// again puts it last, not back in its old place.
TEST_F(QuickPopover, TogglingRowsKeepsTheSelectionOrder) {
    service().load({node("a"), node("b"), node("c")}, {});
    TagQuickPopover *p = open({"a", "b"});
    click(row(p, "c"));
    EXPECT_EQ(p->selection(), (QStringList{"a", "b", "c"}));
    click(row(p, "a"));
    EXPECT_EQ(p->selection(), (QStringList{"b", "c"}));
    click(row(p, "a"));
    EXPECT_EQ(p->selection(), (QStringList{"b", "c", "a"}));
    EXPECT_TRUE(row(p, "a")->selected());
}

// The filter is a case-insensitive substring search on ids that keeps the load order, so "WO"
// finds "work" and also "homework". Whether the text names a live tag is judged apart from the
// filter: "WOrk" offers no create row although two rows remain.
TEST_F(QuickPopover, TypingFiltersTheCandidatesByIdAndClearsAfterAToggle) {
    service().load({node("work"), node("homework"), node("play"), node("Shown", {}, QStringLiteral("zzz"))}, {});
    TagQuickPopover *p = open({});
    QTest::keyClicks(p->searchField(), QStringLiteral("WO"));
    EXPECT_EQ(rowIds(p), (QStringList{"work", "homework"}));
    QTest::keyClicks(p->searchField(), QStringLiteral("rk"));
    EXPECT_EQ(rowIds(p), (QStringList{"work", "homework"}));
    EXPECT_EQ(p->createRow(), nullptr); // "work" is live
    click(row(p, "homework"));
    EXPECT_TRUE(p->searchField()->text().isEmpty());
    EXPECT_EQ(rowIds(p).size(), 4);
    // Names are not searched: "zzz" is the name of "Shown" and proposes a new tag.
    QTest::keyClicks(p->searchField(), QStringLiteral("zzz"));
    EXPECT_TRUE(rowIds(p).isEmpty());
    EXPECT_EQ(p->pendingIntent(), PendingTagIntent::createNew);
}

// "#" is read in two ways. For the intent it cleans to nothing, so there is nothing to create; for
// the filter it is still a query, which the id "work" does not contain, so the label appears.
TEST_F(QuickPopover, OnlyHashesShowNoMatchingResults) {
    service().load({node("work")}, {});
    TagQuickPopover *p = open({});
    QTest::keyClicks(p->searchField(), QStringLiteral("#"));
    EXPECT_EQ(p->createRow(), nullptr);
    ASSERT_NE(p->noResultsLabel(), nullptr);
    EXPECT_EQ(p->noResultsLabel()->text(), QStringLiteral("No matching results"));
    EXPECT_EQ(p->confirmButton()->text(), QStringLiteral("Done"));
}

// A deleted tag can be found by its name, whatever the case, but what gets selected is its id. The
// row therefore quotes the typed "archive" while the toast names "old-id".
TEST_F(QuickPopover, TheNameOfABinnedTagRestoresItById) {
    service().load({node("work"), deletedNode("old-id", "Archive")}, {});
    TagQuickPopover *p = open({});
    QTest::keyClicks(p->searchField(), QStringLiteral("archive"));
    ASSERT_NE(p->createRow(), nullptr);
    EXPECT_EQ(p->createRow()->text(), QStringLiteral("Restore \u201Carchive\u201D and use it"));
    EXPECT_EQ(p->confirmButton()->text(), QStringLiteral("Restore & Done"));
    click(p->createRow());
    // Restoring may finish after the click returns, so the selection is awaited before the graph
    // and the toast are read.
    ASSERT_TRUE(waitUntil([&] { return p->selection().contains(QStringLiteral("old-id")); }));
    EXPECT_TRUE(graph().getNode(QStringLiteral("old-id"))->isLive());
    EXPECT_EQ(toastText(), QStringLiteral("Restored tag: old-id"));
    EXPECT_TRUE(p->searchField()->text().isEmpty());
    EXPECT_TRUE(p->knownTags().contains(QStringLiteral("old-id")));
    EXPECT_TRUE(applied.isEmpty());
}

// "a" is dropped because the note already has it, and the first five of the rest are kept, which
// cuts off "r6" and the repeated "r2". The name "Second again" therefore plays no part when the
// tag is created.
TEST_F(QuickPopover, RecommendationsSkipSelectedTagsKeepFiveAndAdoptWithOneClick) {
    service().load({node("a"), node("b")}, {});
    TagQuickPopover *p = open({"a"}, {rec("a"), rec("r1"), rec("r2", QStringLiteral("Second")), rec("r3"), rec("r4"),
                                      rec("r5"), rec("r6"), rec("r2", QStringLiteral("Second again"))});
    QStringList ids;
    for (const TagRecommendation &r : p->recommendations())
        ids << r.tagId;
    EXPECT_EQ(ids, (QStringList{"r1", "r2", "r3", "r4", "r5"}));
    TagRecommendationStrip *strip = p->recommendationStrip();
    ASSERT_TRUE(strip->isVisible());
    ASSERT_GE(strip->chips().size(), 2);
    // Index 1 is "r2". One click creates the tag under its suggested name and selects it.
    click(strip->chips().at(1));
    EXPECT_EQ(p->selection(), (QStringList{"a", "r2"}));
    const TagNode *made = graph().getActiveNode(QStringLiteral("r2"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name, QStringLiteral("Second"));
    ids.clear();
    for (const TagRecommendation &r : p->recommendations())
        ids << r.tagId;
    // Adopting "r2" leaves four entries; "r6" does not move up to fill the gap.
    EXPECT_EQ(ids, (QStringList{"r1", "r3", "r4", "r5"}));
    EXPECT_NE(row(p, "r2"), nullptr);
    // Selecting a recommended tag from the list hides its chip, not the strip.
    click(row(p, "b"));
    // The chips are read from the strip again because the set has changed since the first click;
    // "r1" now comes first.
    click(strip->chips().first());
    EXPECT_EQ(p->selection(), (QStringList{"a", "r2", "b", "r1"}));
}

// The chips are fetched anew for the second removal, because the selection they mirror has
// changed. With nothing selected their row hides, yet Done still calls back: applied then holds
// one entry that is itself an empty list, so removing the last tag counts as a result.
TEST_F(QuickPopover, SelectedChipsRemoveTagsFromThePopover) {
    service().load({node("a"), node("b")}, {});
    TagQuickPopover *p = open({"a", "b"});
    CompactSelectedTags *chips = p->selectedTags();
    ASSERT_TRUE(chips->isVisible());
    click(chips->chips().first()->closeButton());
    EXPECT_EQ(p->selection(), QStringList{"b"});
    EXPECT_FALSE(row(p, "a")->selected());
    click(p->selectedTags()->chips().first()->closeButton());
    EXPECT_FALSE(p->selectedTags()->isVisible());
    click(p->confirmButton());
    ASSERT_TRUE(waitUntil([&] { return !applied.isEmpty(); }));
    EXPECT_EQ(applied.first(), QStringList{});
}

enum class CloseBy { cancel, escape, outside, tagCenter, reopen };

// WithParamInterface is used because QuickPopover already derives from the gtest Test class;
// TestWithParam would bring in a second copy of it.
class QuickPopoverClose : public QuickPopover, public ::testing::WithParamInterface<CloseBy> {};

// Builds its arguments by hand, because open() sets no openTagCenter callback and the reopen case
// needs the same arguments twice. A changed selection and unsaved text are put in place first, so
// that each way out has something to discard.
TEST_P(QuickPopoverClose, ClosesWithoutApplying) {
    service().load({node("a"), node("b")}, {});
    bool centerOpened = false;
    service().setRecommendationProviders({});
    TagQuickPopoverArgs args;
    args.context = anchor;
    args.currentTags = {"a"};
    args.apply = [this](const QStringList &tags) { applied.append(tags); };
    args.openTagCenter = [&] { centerOpened = true; };
    // QPointer turns null when the popover is deleted, which lets the test check the closing and
    // the later deletion separately.
    QPointer<TagQuickPopover> p = TagQuickPopover::show(service(), nullptr, args);
    ASSERT_NE(p, nullptr);
    click(row(p, "b"));
    QTest::keyClicks(p->searchField(), QStringLiteral("new-one"));
    switch (GetParam()) {
    case CloseBy::cancel:
        click(p->cancelButton());
        break;
    case CloseBy::escape:
        QTest::keyClick(p->searchField(), Qt::Key_Escape);
        break;
    case CloseBy::outside:
        // The popover widget reaches beyond its panel, so a point 3 pixels in from its bottom
        // right corner hits the popover but not the panel.
        click(p, QPoint(p->width() - 3, p->height() - 3));
        break;
    case CloseBy::tagCenter:
        click(p->tagCenterButton());
        EXPECT_TRUE(centerOpened);
        break;
    case CloseBy::reopen:
        // A second show() closes the first popover and puts a new one in its place, which TearDown
        // then hides.
        TagQuickPopover::show(service(), nullptr, args);
        EXPECT_NE(TagQuickPopover::current(), p.data());
        break;
    }
    // Closing takes effect at once but deletion comes later, so the object can still be queried
    // here and must be gone after the wait.
    EXPECT_TRUE(p->isClosed());
    EXPECT_FALSE(p->isVisible());
    EXPECT_TRUE(waitUntil([&] { return p.isNull(); }));
    EXPECT_TRUE(applied.isEmpty());
    EXPECT_EQ(graph().getNode(QStringLiteral("new-one")), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Ways, QuickPopoverClose,
                         ::testing::Values(CloseBy::cancel, CloseBy::escape, CloseBy::outside, CloseBy::tagCenter,
                                           CloseBy::reopen));

// "old" matches a deleted tag, so Done has to restore it before it can apply.
TEST_F(QuickPopover, DoneAppliesExactlyOnce) {
    service().load({deletedNode("old", "Old")}, {});
    TagQuickPopover *p = open({});
    QTest::keyClicks(p->searchField(), QStringLiteral("old"));
    QPointer<QPushButton> confirm = p->confirmButton();
    click(confirm);
    ASSERT_TRUE(waitUntil([&] { return !applied.isEmpty(); }));
    // A second press reaching the button before it goes away applies nothing more.
    ASSERT_FALSE(confirm.isNull());
    // Calling the button's own click() bypasses the test helper, which waits for the widget to be
    // visible and would fail on a popover that has already closed.
    confirm->click();
    EXPECT_TRUE(waitUntil([&] { return confirm.isNull(); }));
    EXPECT_EQ(applied, (QList<QStringList>{{"old"}}));
}

// SetUp leaves the service unloaded and nothing is loaded here. Enter then creates and selects
// nothing, and the typed text stays in the field.
TEST_F(QuickPopover, CreatingIsRefusedBeforeTheTagsLoad) {
    TagQuickPopover *p = open({});
    QTest::keyClicks(p->searchField(), QStringLiteral("fresh"));
    QTest::keyClick(p->searchField(), Qt::Key_Return);
    EXPECT_EQ(graph().nodeCount(), 0);
    EXPECT_EQ(p->searchField()->text(), QStringLiteral("fresh"));
    EXPECT_TRUE(p->selection().isEmpty());
}

// The tag goes straight into the graph after the popover has opened, so "late" is still treated as
// new text. The clash comes out when Enter tries to create it; nothing is selected and the text is
// kept.
TEST_F(QuickPopover, ATagMadeElsewhereMeanwhileGivesTheConflictToast) {
    service().load({node("work")}, {});
    TagQuickPopover *p = open({});
    graph().addTag(node("late"));
    QTest::keyClicks(p->searchField(), QStringLiteral("late"));
    QTest::keyClick(p->searchField(), Qt::Key_Return);
    EXPECT_EQ(toastText(), QStringLiteral("\u201Clate\u201D conflicts with an existing tag; nothing was created"));
    EXPECT_TRUE(p->selection().isEmpty());
    EXPECT_EQ(p->searchField()->text(), QStringLiteral("late"));
}

// The scheme derives from the paper colour that open() passes: the paper becomes the surface, and
// being pale it gives a light scheme. The accent equals the text colour, and the expected outline
// alpha comes from the colour helper at 0.3 opacity, so that both sides round alike.
TEST_F(QuickPopover, TheInkSchemeFollowsThePaper) {
    service().load({}, {});
    TagQuickPopover *p = open({});
    const ColorScheme &s = p->inkScheme();
    EXPECT_EQ(s.surface, QColor(0xFFF8F0E0));
    EXPECT_EQ(s.brightness, Brightness::light);
    EXPECT_EQ(s.primary, s.onSurface);
    EXPECT_EQ(s.outline.alphaF(), colorWithOpacity(s.onSurface, 0.3).alphaF());
}

struct PlaceCase {
    QRect anchor;
    QSize area;
    int width;
    int left;
    bool below;
    // The y coordinate the panel is held to: its top when below is true, otherwise its bottom.
    int edge;
};

class QuickPopoverPlacement : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(QuickPopoverPlacement, PlacesThePanel) {
    const PlaceCase &c = GetParam();
    const TagQuickPopoverPlacement p = TagQuickPopoverPlacement::compute(c.anchor, c.area);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.left, c.left);
    EXPECT_EQ(p.below, c.below);
    EXPECT_EQ(p.edge, c.edge);
}

// The panel keeps 6 from the anchor and 8 from the sides of the area. First case: 100 + 20 + 6 =
// 126. Second: starting at 900 would overflow, so left is 1000 - 360 - 8 = 632. Third: the anchor
// leaves 380 below and 400 above, so the panel goes above and ends at 400 - 6 = 394. Fourth: an
// area 420 wide allows 420 - 16 = 404, and the panel ends at 800 - 8 = 792, near the bottom of the
// area instead of beside the anchor.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuickPopoverPlacement,
    ::testing::Values(PlaceCase{QRect(100, 100, 50, 20), QSize(1000, 800), 360, 100, true, 126},
                      PlaceCase{QRect(900, 100, 50, 20), QSize(1000, 800), 360, 632, true, 126},
                      PlaceCase{QRect(100, 400, 50, 20), QSize(1000, 800), 360, 100, false, 394},
                      PlaceCase{QRect(100, 100, 50, 20), QSize(420, 800), 404, 8, false, 792}));

} // namespace

namespace {

// Numbers are padded to five digits, as in "tag-00007", so that a typed prefix picks out a known
// range of ids.
QList<TagNode> numberedTags(int count) {
    QList<TagNode> nodes;
    for (int i = 0; i < count; ++i)
        nodes << node(QStringLiteral("tag-%1").arg(i, 5, 10, QLatin1Char('0')));
    return nodes;
}

// Rows are built for one batch at most, but the filter covers the whole list: "tag-0999" matches
// the ten ids from 09990 to 09999, which lie at its far end.
TEST_F(QuickPopover, TenThousandTagsOpenWithRowsForTheFirstOnlyAndAQueryNarrowsThem) {
    service().load(numberedTags(10'000), {});
    TagQuickPopover *p = open({});
    ASSERT_FALSE(p->candidateRows().isEmpty());
    EXPECT_EQ(p->candidateRows().first()->tagId(), QStringLiteral("tag-00000"));
    EXPECT_LE(p->candidateRows().size(), TagQuickPopover::kRowBatch);
    QTest::keyClicks(p->searchField(), QStringLiteral("tag-0999"));
    QStringList ids;
    for (const TagCandidateItem *r : p->candidateRows())
        ids << r->tagId();
    EXPECT_EQ(ids.size(), 10);
    EXPECT_EQ(ids.first(), QStringLiteral("tag-09990"));
    EXPECT_EQ(ids.last(), QStringLiteral("tag-09999"));
}

// One jump to the end may not be enough, since reaching it can add another batch and raise the
// scroll bar's maximum. The condition therefore jumps to the current maximum again and runs
// pending events until the last of the 200 tags has a row.
TEST_F(QuickPopover, ScrollingToTheEndReachesTheLastTag) {
    service().load(numberedTags(200), {});
    TagQuickPopover *p = open({});
    QScrollBar *bar = p->candidateList()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] {
        bar->setValue(bar->maximum());
        QApplication::processEvents();
        return !p->candidateRows().isEmpty() && p->candidateRows().last()->tagId() == QStringLiteral("tag-00199");
    }));
}

// The label shows the first parent in the tag's own order, so "two" shows "p2" although "p1" was
// loaded earlier. The marker counts the remaining parents, here a superscript plus and 1, and its
// tooltip lists them all. A tag without parents has no label.
TEST_F(QuickPopover, CandidateRowsShowTheFirstParentAndAllParentsInTheTooltip) {
    service().load({node("p1"), node("p2"), node("one", {"p1"}), node("two", {"p2", "p1"})}, {});
    TagQuickPopover *p = open({});
    TagCandidateItem *one = row(p, "one");
    ASSERT_NE(one->parentLabel(), nullptr);
    EXPECT_EQ(one->parentLabel()->text(), QStringLiteral("p1"));
    EXPECT_EQ(one->extraParentMarker(), nullptr);
    TagCandidateItem *two = row(p, "two");
    EXPECT_EQ(two->parentLabel()->text(), QStringLiteral("p2"));
    ASSERT_NE(two->extraParentMarker(), nullptr);
    EXPECT_EQ(two->extraParentMarker()->text(), QStringLiteral("\u207A1"));
    EXPECT_EQ(two->extraParentMarker()->toolTip(), QStringLiteral("Belongs to: p2, p1"));
    EXPECT_EQ(row(p, "p1")->parentLabel(), nullptr);
}

// The width follows the pointer from where the drag began: 360 + 60 = 420. The pull of 900 goes
// past the upper bound and stops at 520.
TEST_F(QuickPopover, TheResizeHandleWidensWithinItsBounds) {
    service().load({node("a")}, {});
    TagQuickPopover *p = open({});
    QWidget *handle = p->panel()->findChild<QWidget *>(QStringLiteral("popoverResizeHandle"));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(p->panel()->width(), 360);
    const QPoint start = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, start);
    // The moves are built by hand so that they report the left button as held and carry a global
    // position that agrees with the local one.
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(60, 40)), handle->mapToGlobal(QPointF(start + QPoint(60, 40))),
                     Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    EXPECT_EQ(p->panel()->width(), 420);
    QMouseEvent far(QEvent::MouseMove, QPointF(start + QPoint(900, 40)), handle->mapToGlobal(QPointF(start + QPoint(900, 40))),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &far);
    EXPECT_EQ(p->panel()->width(), 520);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, start);
}

} // namespace

namespace {

// With a null vault an empty note id does not block AI, but a given id does. The popover is shown
// with the same null and a note id, so its strip must carry the notice; open() would not do here
// because it passes an empty id.
TEST_F(QuickPopover, WithoutAVaultANoteCountsAsHavingItsOwnPassword) {
    EXPECT_FALSE(tagRecoNpBlocksAi(nullptr, QString()));
    EXPECT_TRUE(tagRecoNpBlocksAi(nullptr, QStringLiteral("some-note")));
    service().load({node("a")}, {});
    service().setRecommendationProviders({std::make_shared<FixedRecommendations>(QList<TagRecommendation>{rec("b")})});
    TagQuickPopoverArgs args;
    args.context = anchor;
    args.noteId = QStringLiteral("some-note");
    TagQuickPopover *p = TagQuickPopover::show(service(), nullptr, args);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(waitUntil([p] { return !p->recommendationsLoading(); }));
    ASSERT_NE(p->recommendationStrip()->localRulesNotice(), nullptr);
    EXPECT_EQ(p->recommendationStrip()->localRulesNotice()->text(), QStringLiteral("Local rules only (note password set)"));
}

} // namespace
