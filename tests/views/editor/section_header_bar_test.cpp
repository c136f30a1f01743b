// The section header in the real editor: the header paragraph takes no room and shows no text,
// its bar floats above the section's start while the section is in use and lets the pointer
// through otherwise, and the bar's menu and title run the section commands, each one undo step.
#include "section_editor_fixture.h"
#include "support/frosted_menu_rows.h"

#include "views/editor/section_block_builder.h"
#include "views/editor/section_chrome.h"
#include "views/editor/section_commands.h"
#include "views/editor/section_grip_drag.h"
#include "views/editor/section_header_bar.h"
#include "views/editor/section_rows.h"

#include "core/editor/block_drag_controller.h"
#include "ui/common/frosted_menu.h"
#include "views/editor/editor_overlays.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/editor.h"
#include "folivane/editor/requests.h"
#include "folivane/editor/composer_commands.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"

#include <QFileDialog>
#include <QLineEdit>

namespace zd {
namespace section_header_bar_test {

using namespace folivane;

// `spatial` is the JSON text of the block's place in its section. The default leaves it out, for
// members whose place does not matter to the test.
DocumentNodePtr member(const QString &id, const char *spatial = nullptr) {
    return test::sectionBlock(id, "Block " + id + " with a few words", spatial);
}

// The info of a header record against a document of members a, b and c (b and c follow when
// `follow` is set).
SectionHeaderInfo infoOf(const char *attrs, bool follow = false) {
    // Reads the record from the header's metadata as it was stored, so a malformed one reaches
    // sectionHeaderInfoOf() unrepaired. The document lives only for this call and the summary is
    // returned by value.
    const char *follower = follow ? R"({"follow": true})" : nullptr;
    MutableDocument document({test::sectionHeader(attrs), member("a"), member("b", follower), member("c", follower)});
    return sectionHeaderInfoOf(document, document.getNodeById("s")->getMetadataValue(QStringLiteral("sectionAttrs")));
}

// Members, cards and links are counted by different rules. With b and c following a there are
// three members but one card. A child that is not in the document counts as a member only. Of the
// four edges, a to b and b to a are one pair, a to c is a second, and the one to zz has no card at
// its end, which makes 2.
TEST(SectionHeaderInfoTest, SummarisesTheRecordLeniently) {
    struct Row {
        const char *name;
        const char *attrs;
        bool follow;
        SectionHeaderInfo expected;
    };
    // Fills the fields by position, so the order here has to be that of SectionHeaderInfo. A field
    // added in the middle would shift the ones after it.
    auto info = [](int columns, bool free, std::optional<QString> title, SpatialAppearance look, int members, int cards,
                   int edges) { return SectionHeaderInfo{columns, free, std::move(title), look, members, cards, edges}; };
    const auto quiet = SpatialAppearance::quiet;
    // A column count that is missing, zero, negative or a text becomes 2, and a huge one becomes
    // 3. The member count then limits it: 3 columns for two members give 2, and one member gives
    // 1. With no members at all, as for the record that is not a map, it stays 2.
    const Row rows[] = {
        {"no column count: 2", R"({"children": ["a", "b", "c"]})", false, info(2, false, {}, quiet, 3, 3, 0)},
        {"zero: 2", R"({"column_count": 0, "children": ["a", "b", "c"]})", false, info(2, false, {}, quiet, 3, 3, 0)},
        {"negative: 2", R"({"column_count": -4, "children": ["a", "b", "c"]})", false, info(2, false, {}, quiet, 3, 3, 0)},
        {"a text: 2", R"({"column_count": "3", "children": ["a", "b", "c"]})", false, info(2, false, {}, quiet, 3, 3, 0)},
        {"three", R"({"column_count": 3, "children": ["a", "b", "c"]})", false, info(3, false, {}, quiet, 3, 3, 0)},
        {"two billion are laid out as three", R"({"column_count": 2000000000, "children": ["a", "b", "c"]})", false,
         info(3, false, {}, quiet, 3, 3, 0)},
        {"never more columns than members", R"({"column_count": 3, "children": ["a", "b"]})", false,
         info(2, false, {}, quiet, 2, 2, 0)},
        {"repeats once, non-texts skipped", R"({"children": ["a", "a", 7, null, "b"]})", false,
         info(2, false, {}, quiet, 2, 2, 0)},
        {"followers make one card", R"({"layout": "free", "children": ["a", "b", "c"]})", true,
         info(2, true, {}, quiet, 3, 1, 0)},
        {"a missing member is a member but no card", R"({"layout": "free", "children": ["a", "gone"]})", false,
         info(2, true, {}, quiet, 2, 1, 0)},
        {"title and looks", R"({"layout": "free", "title": "Plans", "appearance": "board", "children": ["a"]})", false,
         info(1, true, QStringLiteral("Plans"), SpatialAppearance::board, 1, 1, 0)},
        {"paper; a title that is no text", R"({"title": 4, "appearance": "paper", "children": ["a"]})", false,
         info(1, false, {}, SpatialAppearance::paper, 1, 1, 0)},
        {"an unknown look is quiet", R"({"appearance": "loud", "children": ["a"]})", false, info(1, false, {}, quiet, 1, 1, 0)},
        {"links between cards, one per pair, none inside a card",
         R"({"layout": "free", "children": ["a", "b", "c"], "edges": [{"id": "e1", "from": "a", "to": "b"},
            {"id": "e2", "from": "b", "to": "a"}, {"id": "e3", "from": "a", "to": "c"}, {"id": "e4", "from": "a", "to": "zz"}]})",
         false, info(2, true, {}, quiet, 3, 3, 2)},
        {"not a map", R"([1, 2])", false, info(2, false, {}, quiet, 0, 0, 0)},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // The fields are compared one by one so that a failure names the field, and the trace
        // names the row.
        const SectionHeaderInfo got = infoOf(r.attrs, r.follow);
        EXPECT_EQ(got.columnCount, r.expected.columnCount);
        EXPECT_EQ(got.isFree, r.expected.isFree);
        EXPECT_EQ(got.title, r.expected.title);
        EXPECT_EQ(got.appearance, r.expected.appearance);
        EXPECT_EQ(got.memberCount, r.expected.memberCount);
        EXPECT_EQ(got.cardCount, r.expected.cardCount);
        EXPECT_EQ(got.edgeCount, r.expected.edgeCount);
    }
    // Only a paragraph is a header: a list item or task carrying the type is not.
    const QVariantMap headerMeta = test::sectionHeader(R"({"children": ["a"]})")->metadata();
    // Carries exactly the metadata of a real header, so the kind of node is the only thing that
    // can make the builder turn it down.
    auto item = std::make_shared<ListItemNode>("li", ListItemType::unordered, AttributedText(QStringLiteral("x")), headerMeta);
    MutableDocument withItem({item, member("a")});
    SectionBlockBuilder builder{SectionBlockInputs{}};
    // No view model and no summary either: an entry left under "li" would describe a section that
    // does not exist.
    EXPECT_FALSE(builder.createViewModel(withItem, item));
    EXPECT_FALSE(builder.headerInfo().contains("li"));
    MutableDocument document({member("b"), member("a", R"({"follow": true})"), member("c")});
    // The ids are passed in another order than the document's. In the passed order a would follow
    // c; in the document it follows b, and that is the run expected. The id that is not in the
    // document is dropped.
    const CardRuns runs = sectionCardRunsIn(document, {"c", "a", "b", "gone"});
    ASSERT_EQ(runs.size(), 2u) << "in document order: b leads a, then c";
    EXPECT_EQ(runs[0].first, "b");
    EXPECT_EQ(runs[0].second, QStringList({"b", "a"}));
    EXPECT_EQ(runs[1].first, "c");
}

// The labels of the entries (submenus with their children), with a "*" on chosen ones and the
// submenu hint after a "|".
QStringList labels(const std::vector<FrostedMenuEntry> &entries) {
    // Makes one line per entry. In "Layout|2 columns 2 columns* 3 columns" the first "2 columns"
    // is the hint, and the chosen one among the children carries the star.
    QStringList out;
    for (const FrostedMenuEntry &e : entries) {
        QString line = e.isDivider ? QStringLiteral("---") : e.label + (e.selected ? "*" : "");
        if (e.submenuHint)
            line += "|" + *e.submenuHint;
        for (const FrostedMenuEntry &c : e.children)
            line += " " + c.label + (c.selected ? "*" : "");
        out << line;
    }
    return out;
}

TEST(SectionCommandEntriesTest, ListTheCommandsForTheSectionsLayout) {
    struct Row {
        const char *name;
        bool free, freeEnabled;
        int columns;
        SpatialAppearance look;
        QStringList expected;
    };
    // Appearance, background colour and export are listed for free boards only. Switching the free
    // layout off removes it from the choices but not from the hint of a board that is already
    // free, so that row shows the hint and no star. One column is not on offer either: the hint
    // falls back to 2 columns and nothing is marked.
    const Row rows[] = {
        {"two columns", false, true, 2, SpatialAppearance::quiet,
         {"Rename…", "Layout|2 columns 2 columns* 3 columns Free layout", "---", "Dissolve"}},
        {"three columns, no free layout offered", false, false, 3, SpatialAppearance::quiet,
         {"Rename…", "Layout|3 columns 2 columns 3 columns*", "---", "Dissolve"}},
        {"another count shows two, marks none", false, true, 1, SpatialAppearance::quiet,
         {"Rename…", "Layout|2 columns 2 columns 3 columns Free layout", "---", "Dissolve"}},
        {"a free board", true, true, 2, SpatialAppearance::paper,
         {"Rename…", "Appearance|Paper cards Quiet Paper cards* Board", "Background color…",
          "Layout|Free layout 2 columns 3 columns Free layout*",
          "Export JSON Canvas", "---", "Dissolve"}},
        {"a free board while free layout is off", true, false, 2, SpatialAppearance::board,
         {"Rename…", "Appearance|Board Quiet Paper cards Board*", "Background color…", "Layout|Free layout 2 columns 3 columns",
          "Export JSON Canvas", "---", "Dissolve"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        SectionCommandMenu menu;
        // The menu's owner decides which value an entry carries. The prefix makes the values
        // differ from the bare action names, so the checks below show that the entries took them
        // from this function.
        menu.valueOf = [](SectionMenuAction a) { return QVariant(QStringLiteral("v:") + sectionMenuActionName(a)); };
        menu.isFree = r.free;
        menu.freeLayoutEnabled = r.freeEnabled;
        menu.columnCount = r.columns;
        menu.appearance = r.look;
        const auto entries = buildSectionCommandEntries(menu);
        EXPECT_EQ(labels(entries), r.expected);
        // Rename comes first and Dissolve last in each of the layouts above.
        EXPECT_EQ(entries.front().value, QVariant(QStringLiteral("v:rename")));
        EXPECT_EQ(entries.back().value, QVariant(QStringLiteral("v:dissolve")));
    }
    // An action's name has to lead back to that same action, so a new action whose name is not
    // recognised, or is shared with another, fails here. An unknown name gives no action.
    for (SectionMenuAction a : kSectionMenuActions)
        EXPECT_EQ(sectionMenuActionNamed(sectionMenuActionName(a)), a);
    EXPECT_FALSE(sectionMenuActionNamed(QStringLiteral("explode")));
}

// Drives the bar through the viewport with real mouse and key events. The rectangles of the bar's
// parts come from partsOf() in document coordinates, also while the bar is hidden, which lets the
// tests aim at a bar nobody can see.
class SectionHeaderBarTest : public test::SectionEditorFixture {
protected:
    // A menu left open by a test would still be found by the next one, since
    // openFrostedMenuPanel() takes no editor. The short wait lets the event loop run once the menu
    // is dismissed.
    void TearDown() override {
        dismissFrostedMenu();
        QTest::qWait(1);
    }
    FolivaneView &view() { return *editor->editorView(); }
    SectionHeaderBars &bars() { return editor->sectionChrome().bars(); }
    // An id without a component gives an empty rectangle, so its height reads as 0.
    QRectF rectOf(const QString &id) { return view().documentLayout().componentRect(id).value_or(QRectF()); }
    QPoint onScreen(QPointF doc) { return view().documentToViewport(doc).toPoint(); }
    void click(QPointF doc, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(view().viewport(), button, {}, onScreen(doc));
        QTest::qWait(400); // past the double-click interval
    }
    // The wait lets the hover be handled before the test goes on, as the bar may appear or change
    // with the pointer.
    void moveTo(QPointF doc) {
        QTest::mouseMove(view().viewport(), onScreen(doc));
        QTest::qWait(20);
    }
    // Missing parts fail the test and then read as empty, so the caller can go on without a crash.
    // The check also counts inside a waitUntil(): one try without parts fails the test even if a
    // later try finds them.
    SectionBarParts parts() {
        const auto p = bars().partsOf("s");
        EXPECT_TRUE(p.has_value());
        return p.value_or(SectionBarParts());
    }
    // How many pixels of the bar's place on screen are darker than the paper.
    int inkPixelsIn(const QRectF &doc) {
        // Grabs what the viewport really paints, so it tells a hidden bar from one that merely
        // reports itself hidden. The area is cut to the picture, and a part outside it counts 0
        // pixels; that is why the same button is also checked for more than 0 when it shows.
        QTest::qWait(250); // past the fade
        const QImage shot = view().viewport()->grab().toImage();
        const QRect area = view().documentToViewport(doc).toAlignedRect() & shot.rect();
        int dark = 0;
        // QRect's bottom and right are the last row and column inside it, hence the `<=`. An empty
        // area has its bottom above its top and the loop does not run. A grey of 199 counts as
        // ink, 200 does not.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                dark += qGray(shot.pixel(x, y)) < 200;
        return dark;
    }
    QString caretNode() {
        const auto s = editor->state().composer()->selection();
        return s ? s->extent().nodeId() : QString();
    }
    // The row of the open menu (or its submenu) showing the label.
    static QWidget *menuRow(const QString &label) { return test::frostedMenuRow(label); }
    QStringList menuLabels() { return test::frostedMenuLabels(); }
    // Finds rows of the open submenu too, so two calls in a row go down a level: "Layout" first,
    // then "Free layout". The row is looked up on each try because it may not be there yet, and a
    // label that never appears ends the helper before the click.
    void chooseInMenu(const QString &label) {
        QWidget *row = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (row = menuRow(label)) != nullptr; })) << label.toStdString();
        QTest::mouseClick(row, Qt::LeftButton);
        QTest::qWait(20);
    }
    // Sends Ctrl+Z to the widget that takes the typing, so the shortcut is tested along with the
    // undo itself.
    void undo() {
        QTest::keyClick(editor->inputWidget(), Qt::Key_Z, Qt::ControlModifier);
        QApplication::processEvents();
    }
};

TEST_F(SectionHeaderBarTest, TheHeaderTakesNoRoomAndItsBarShowsOnlyWhileTheSectionIsInUse) {
    open({member("p0"), test::sectionHeader(R"({"layout": "columns", "column_count": 2, "children": ["a", "b", "c"]})"),
          member("a", R"({"column": 0})"), member("b", R"({"column": 1})"), member("c", R"({"column": 1})"), member("p9")});
    // The header has no height, so its top and bottom are the same line: the start of the section.
    const QRectF header = rectOf("s");
    EXPECT_DOUBLE_EQ(header.height(), 0) << "the header paragraph shows nothing of its own";
    EXPECT_NEAR(rectOf("a").top(), header.bottom(), 24) << "the members follow right under it";
    // Puts the caret outside the section first. With it inside, the bar would show and there would
    // be no resting state to look at.
    click(rectOf("p0").center());
    ASSERT_EQ(caretNode(), "p0");
    EXPECT_FALSE(bars().visible("s")) << "at rest the bar is hidden";
    // Parts are given for a hidden bar too. They are kept here to click where its title and menu
    // button would be.
    const SectionBarParts resting = parts();
    EXPECT_EQ(inkPixelsIn(resting.menu), 0) << "nothing is drawn of a hidden bar";
    EXPECT_NEAR(resting.pill.bottom(), header.bottom(), 0.5) << "the bar sits just above the section's start";
    EXPECT_NEAR(resting.pill.right(), header.right(), 0.5) << "at its right end";
    // A hidden bar lets the pointer through: a click there reaches the text under it.
    click(resting.title.center());
    EXPECT_EQ(caretNode(), "p0");
    EXPECT_FALSE(openFrostedMenuPanel());
    click(resting.menu.center());
    EXPECT_FALSE(openFrostedMenuPanel()) << "the hidden menu button does not open the menu";

    click(rectOf("b").center());
    ASSERT_EQ(caretNode(), "b");
    // The bar may appear some time after the caret has moved, hence the wait. The ink check after
    // it shows that the bar is painted and not only marked as visible.
    ASSERT_TRUE(test::waitUntil([&] { return bars().visible("s"); })) << "the caret in the section shows the bar";
    const SectionBarParts shown = parts();
    EXPECT_GT(inkPixelsIn(shown.menu), 0) << "the shown bar draws its menu button";
    EXPECT_EQ(shown.titleText, "Untitled section");
    EXPECT_EQ(shown.countText, "3 blocks · 0 links");
    EXPECT_TRUE(shown.linksNoteText.isEmpty());
    EXPECT_TRUE(shown.overview.isEmpty()) << "no overview button outside the narrow detail view";
    click(rectOf("p9").center());
    ASSERT_TRUE(test::waitUntil([&] { return !bars().visible("s"); })) << "the caret leaving hides it";
}

TEST_F(SectionHeaderBarTest, AParagraphThatIsNoLongerAHeaderShowsAsAParagraphAgain) {
    open({member("p0"), test::sectionHeader(R"({"layout": "columns", "children": ["a", "b"]})"), member("a"), member("b"),
          member("p9")});
    // Makes sure the header was recognised and had no height to begin with, so the height found
    // later is due to the replacement.
    ASSERT_TRUE(editor->sectionChrome().headerInfo()->contains("s"));
    ASSERT_DOUBLE_EQ(rectOf("s").height(), 0);
    // The new paragraph keeps the id but has no section metadata. Keeping the id is the hard part:
    // a summary or view stored under "s" would go on being used if it were not dropped.
    editor->state().editor()->execute(std::make_shared<ReplaceNodeRequest>(
        "s", std::make_shared<ParagraphNode>("s", AttributedText(QStringLiteral("Plain again")))));
    // Any line of text is higher than 10, while the header paragraph had 0.
    ASSERT_TRUE(test::waitUntil([&] { return rectOf("s").height() > 10; })) << "laid out as the paragraph it now is";
    EXPECT_FALSE(editor->sectionChrome().headerInfo()->contains("s")) << "its summary is gone";
    EXPECT_FALSE(bars().visible("s"));
}

TEST_F(SectionHeaderBarTest, ANarrowBoardShowsItsBarInDetailAndItsButtonReturnsToTheOverview) {
    // The cards reach from 0 to 300 and from 700 to 1000, so the board is far too wide for an
    // editor of 420.
    open({member("p0"), test::sectionHeader(R"({"layout": "free", "children": ["a", "b"]})"),
          member("a", R"({"x": 0, "y": 0, "w": 300})"), member("b", R"({"x": 700, "y": 0, "w": 300})"), member("p9")});
    editor->resize(420, 700);
    // The value is optional, and nullopt equals neither true nor false. The wait therefore ends
    // only on a real overview and not on a board that is not yet known to be narrow.
    ASSERT_TRUE(test::waitUntil([&] { return editor->sectionChrome().narrowOverviewOf("s") == true; }))
        << "fixture: the board is too wide and shows as an overview";
    // Gives the bar time to appear wrongly. Without the wait the check could pass only because it
    // came too early.
    QTest::qWait(30);
    EXPECT_FALSE(bars().visible("s")) << "an overview not in use shows no bar";
    // The caret moving into the board opens its detail, which always shows the bar.
    editor->state().editor()->execute(std::make_shared<ChangeSelectionRequest>(
        DocumentSelection::collapsed(DocumentPosition("a", TextNodePosition(0))), SelectionChangeType::placeCaret));
    ASSERT_TRUE(test::waitUntil([&] { return editor->sectionChrome().narrowOverviewOf("s") == false; }));
    ASSERT_TRUE(test::waitUntil([&] { return bars().visible("s"); })) << "the detail view always shows the bar";
    const SectionBarParts detail = parts();
    ASSERT_FALSE(detail.overview.isEmpty()) << "with its overview button";
    click(detail.overview.center());
    EXPECT_TRUE(test::waitUntil([&] { return editor->sectionChrome().narrowOverviewOf("s") == true; }))
        << "the button goes back to the overview";
}

TEST_F(SectionHeaderBarTest, TheCountsFollowTheLanguagesSingularAndTheTitleItsText) {
    struct Row {
        const char *attrs;
        const char *count;
        const char *title;
    };
    // A free board counts cards and a column section counts blocks; 1 takes the singular and 0 the
    // plural. Spaces around a title are dropped, and a title of spaces alone counts as none. In
    // the last row the edge leads to b, which is not among the children, so there are 0 links.
    const Row rows[] = {
        {R"({"layout": "free", "title": "  Trip  ", "children": ["a", "b", "c"],
             "edges": [{"id": "e1", "from": "a", "to": "b"}, {"id": "e2", "from": "b", "to": "c"}]})",
         "3 cards · 2 links", "Trip"},
        {R"({"layout": "free", "title": "   ", "children": ["a"], "edges": []})", "1 card · 0 links", "Untitled section"},
        {R"({"layout": "columns", "children": ["a"], "edges": [{"id": "e1", "from": "a", "to": "b"}]})", "1 block · 0 links",
         "Untitled section"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.attrs);
        open({member("p0"), test::sectionHeader(r.attrs), member("a", R"({"x": 0, "y": 0, "w": 200})"),
              member("b", R"({"x": 240, "y": 0, "w": 200})"), member("c", R"({"x": 480, "y": 0, "w": 200})"), member("p9")});
        // The bar is not brought up first, as its texts can be read while it is hidden.
        const SectionBarParts p = parts();
        EXPECT_EQ(p.countText, r.count);
        EXPECT_EQ(p.titleText, r.title);
        // The flag has to agree with the text, so that the placeholder is never taken for a title
        // the user gave.
        EXPECT_EQ(p.untitled, QString(r.title) == "Untitled section");
        editor.reset();
    }
}

TEST_F(SectionHeaderBarTest, LayoutFreeLayoutFromThePillsMenuGivesCardsWithStoredBoxes) {
    open({member("p0"), test::sectionHeader(R"({"layout": "columns", "column_count": 2, "children": ["a", "b"]})"),
          member("a", R"({"column": 0})"), member("b", R"({"column": 1})"), member("p9")});
    // The menu button reacts only while the bar shows, so the caret goes into the section before
    // the button is clicked.
    click(rectOf("a").center());
    ASSERT_TRUE(test::waitUntil([&] { return bars().visible("s"); }));
    moveTo(parts().menu.center());
    click(parts().menu.center());
    ASSERT_TRUE(test::waitUntil([&] { return openFrostedMenuPanel() != nullptr; })) << "the menu button opens the menu";
    // Only the top level is listed here, without the divider and without the choices inside the
    // Layout submenu.
    EXPECT_EQ(menuLabels(), QStringList({"Rename…", "Layout", "Dissolve"})) << "a column section's commands";
    chooseInMenu("Layout");
    chooseInMenu("Free layout");
    ASSERT_TRUE(test::waitUntil([&] { return attrs()["layout"] == "free"; }));
    EXPECT_EQ(attrs()["children"], Json::parse(R"(["a", "b"])"));
    // The cards had only a column before. Each must now have a numeric place and width of its own,
    // or the board could not be laid out from the record.
    for (const char *id : {"a", "b"}) {
        SCOPED_TRACE(id);
        const Json record = spatial(id);
        for (const char *k : {"x", "y", "w"})
            EXPECT_TRUE(record.contains(k) && record[k].is_number()) << k;
    }
    // Two columns become two places side by side. Equal `x` values would put the cards below or on
    // top of each other.
    EXPECT_NE(spatial("a")["x"], spatial("b")["x"]) << "side by side as they were";
    ASSERT_TRUE(test::waitUntil([&] { return parts().countText == "2 cards · 0 links"; })) << "the bar follows the change";
    // One undo has to take back the header's layout and the boxes of the cards together. If they
    // were separate steps, the layout and the card's record could not both be back after a single
    // Ctrl+Z.
    undo();
    EXPECT_EQ(attrs()["layout"], "columns") << "Ctrl+Z puts the columns back";
    EXPECT_FALSE(spatial("a").contains("x"));
}

// The board whose menu was used is the one saved, though the caret is elsewhere.
TEST_F(SectionHeaderBarTest, ExportFromABoardsMenuSavesThatBoardWhereverTheCaretIs) {
    open({member("p0"), test::sectionHeader(R"({"layout": "free", "children": ["a", "b"]})"),
          member("a", R"({"x": 0, "y": 0, "w": 200})"), member("b", R"({"x": 300, "y": 0, "w": 200})"), member("p9")});
    // The caret is put outside the board and only the pointer brings the bar up. A command that
    // looked for the section around the caret would find none here and no dialog would open.
    click(rectOf("p0").center());
    ASSERT_EQ(caretNode(), "p0");
    moveTo(rectOf("a").center());
    ASSERT_TRUE(test::waitUntil([&] { return bars().visible("s"); })) << "the pointer over the board shows its bar";
    click(parts().menu.center());
    ASSERT_TRUE(test::waitUntil([&] { return openFrostedMenuPanel() != nullptr; }));
    chooseInMenu("Export JSON Canvas");
    QFileDialog *dialog = nullptr;
    // The dialog is a window of its own and not a child of the editor, so it is looked for among
    // the top-level widgets. Hidden ones are passed over, as they are not the one just opened.
    ASSERT_TRUE(test::waitUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
                dialog = d;
        return dialog != nullptr;
    })) << "the save dialog asks where the board goes";
    // Cancels the dialog so that no file is written. The test ends with the question of where to
    // save.
    dialog->reject();
    QApplication::processEvents();
}

TEST_F(SectionHeaderBarTest, AFreeBoardsMenuSetsItsLookAndATapOnTheTitleRenamesIt) {
    open({member("p0"), test::sectionHeader(R"({"layout": "free", "children": ["a", "b"]})"),
          member("a", R"({"x": 0, "y": 0, "w": 200})"), member("b", R"({"x": 300, "y": 0, "w": 200})"), member("p9")});
    click(rectOf("a").center());
    ASSERT_TRUE(test::waitUntil([&] { return bars().visible("s"); }));
    click(parts().menu.center());
    ASSERT_TRUE(test::waitUntil([&] { return openFrostedMenuPanel() != nullptr; }));
    // The free board has three commands more than the column section: its appearance, its
    // background colour and the export.
    EXPECT_EQ(menuLabels(),
              QStringList({"Rename…", "Appearance", "Background color…", "Layout", "Export JSON Canvas", "Dissolve"}));
    chooseInMenu("Appearance");
    chooseInMenu("Board");
    ASSERT_TRUE(test::waitUntil([&] { return attrs()["appearance"] == "board"; }));

    click(parts().title.center());
    InlineTextPrompt *prompt = nullptr;
    // The prompt is searched for from the window and not from the editor, since it may be laid
    // over the editor's surroundings.
    ASSERT_TRUE(test::waitUntil([&] { return (prompt = editor->window()->findChild<InlineTextPrompt *>()) != nullptr; }))
        << "a tap on the title asks for a new one";
    // The bar shows "Untitled section" at this point, but that is a placeholder and must not turn
    // up as text to edit.
    EXPECT_TRUE(prompt->field()->text().isEmpty());
    QTest::keyClicks(prompt->field(), QStringLiteral("  Weekend plans "));
    QTest::keyClick(prompt->field(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return attrs()["title"] == "Weekend plans"; })) << "stored trimmed";
    ASSERT_TRUE(test::waitUntil([&] { return parts().titleText == "Weekend plans"; }));
    // Takes back the title only. The appearance was set before it and has to survive, which it
    // would not if the two commands shared a step.
    undo();
    EXPECT_FALSE(attrs().contains("title"));
    EXPECT_EQ(attrs()["appearance"], "board") << "each command is its own undo step";
}

// The colour dot of the open menu (or its submenu) with the object name.
QWidget *swatch(const QString &objectName) {
    // Searches the whole window of the panel, so that a submenu's dots are found too. Gives null
    // while no menu is open, which lets the callers poll it. Hidden widgets may carry the same
    // name and are skipped.
    QWidget *panel = openFrostedMenuPanel();
    if (!panel)
        return nullptr;
    for (QWidget *w : panel->window()->findChildren<QWidget *>(objectName))
        if (w->isVisible())
            return w;
    return nullptr;
}

TEST_F(SectionHeaderBarTest, BackgroundColorFromTheBarsMenuIsStoredAndOneUndoTakesItBack) {
    open({member("p0"), test::sectionHeader(R"({"layout": "free", "children": ["a", "b"]})"),
          member("a", R"({"x": 0, "y": 0, "w": 200})"), member("b", R"({"x": 300, "y": 0, "w": 200})"), member("p9")});
    click(rectOf("a").center());
    ASSERT_TRUE(test::waitUntil([&] { return bars().visible("s"); }));
    click(parts().menu.center());
    ASSERT_TRUE(test::waitUntil([&] { return openFrostedMenuPanel() != nullptr; }));
    chooseInMenu("Background color…");
    QWidget *dot = nullptr;
    // A dot's object name ends in the very text that is stored as the colour, so the name looked
    // up here and the value checked below have to stay the same.
    ASSERT_TRUE(test::waitUntil([&] { return (dot = swatch("swatch_#C8E6C9")) != nullptr; }))
        << "the background colours open in place of the menu";
    EXPECT_TRUE(swatch("swatch_none")) << "with the dot for no colour";
    // A window's geometry is in screen coordinates, so the corner of the button goes from the
    // document to the viewport and from there to the screen before the two are compared. The 24
    // leaves room for the panel's margin.
    const QRect shown(dot->window()->geometry());
    EXPECT_NEAR(shown.right(), view().viewport()->mapToGlobal(onScreen(parts().menu.bottomRight())).x(), 24)
        << "under the menu button, aligned to its right";
    QTest::mouseClick(dot, Qt::LeftButton);
    // The fallback makes a missing colour read as an empty text, so the polling goes on until the
    // colour is there.
    ASSERT_TRUE(test::waitUntil([&] { return attrs().value("color", "") == "#C8E6C9"; })) << attrs().dump();
    // Setting the colour must leave the rest of the record alone; losing the children would take
    // the cards out of the section.
    EXPECT_EQ(attrs()["children"], Json::parse(R"(["a", "b"])"));
    undo();
    ASSERT_TRUE(test::waitUntil([&] { return !attrs().contains("color"); })) << attrs().dump();
}

// The grip of the bar carries the whole section: pointer tracking with the mouse grab from the
// press on the grip to the release, the drop one undo step.
class SectionGripDragTest : public SectionHeaderBarTest {
protected:
    // Opens the order that `unmoved` lists, so the two have to be changed together. An ASSERT in
    // here leaves only this helper, which is why the tests call it inside ASSERT_NO_FATAL_FAILURE.
    void openColumns() {
        open({member("p0"), test::sectionHeader(R"({"layout": "columns", "column_count": 2, "children": ["a", "b"]})"),
              member("a", R"({"column": 0})"), member("b", R"({"column": 1})"), member("p9")});
        click(rectOf("a").center());
        ASSERT_TRUE(test::waitUntil([&] { return bars().visible("s"); })) << "fixture: the bar shows";
    }
    // Presses the grip and moves in a dozen steps to the document point; no release.
    void pressAndMove(QPointF to) {
        // The start is taken once, before anything moves, and the steps are measured from it. The
        // pointer first rests on the grip without a button, so that the hover cursor can be read
        // before the press changes it.
        const QPoint from = onScreen(parts().grip.center());
        QTest::mouseMove(view().viewport(), from);
        QApplication::processEvents();
        hoverShape = editor->hoverCursor().held();
        QTest::mousePress(view().viewport(), Qt::LeftButton, {}, from);
        // Step i lies i/12 of the way along, so the twelfth is exactly the target: 120 pixels are
        // done in steps of 10. Several moves are needed because the first ones only carry the
        // pointer past the distance at which a drag starts.
        for (int i = 1; i <= 12; ++i) {
            QTest::mouseMove(view().viewport(), from + (onScreen(to) - from) * i / 12);
            QApplication::processEvents();
        }
    }
    void release(QPointF at) {
        QTest::mouseRelease(view().viewport(), Qt::LeftButton, {}, onScreen(at));
        QApplication::processEvents();
    }
    bool dragging() { return editor->blockDragController().isDragging(); }
    // Leaves out blocks whose id begins with two underscores, so the list can be compared with the
    // blocks the test itself put in.
    QStringList order() {
        QStringList out;
        for (const auto &node : doc().nodes())
            if (!node->id().startsWith(QLatin1String("__")))
                out << node->id();
        return out;
    }
    // The blocks of the last stored draft, in order.
    QStringList storedOrder() {
        // Reads the order from the draft's `root` list, so it shows what was saved and not what
        // the editor holds. Blocks of type "raw" are left out, and with no draft yet the list is
        // empty.
        QStringList out;
        if (drafts.empty())
            return out;
        const Json draft = Json::parse(drafts.back().toStdString());
        for (const Json &id : draft["doc"]["root"])
            if (draft["doc"]["blocks"][id.get<std::string>()]["type"] != "raw")
                out << QString::fromStdString(id.get<std::string>());
        return out;
    }
    size_t undoSteps() { return editor->state().history().undoStack().size(); }
    const QStringList unmoved{"p0", "s", "a", "b", "p9"};
    // The cursor held while the pointer rested on the grip before the press.
    std::optional<Qt::CursorShape> hoverShape;
};

TEST_F(SectionGripDragTest, ASectionDraggedByItsGripBelowAParagraphLandsThereAndOneUndoRestores) {
    ASSERT_NO_FATAL_FAILURE(openColumns());
    const size_t before = undoSteps();
    // Two pixels above the bottom of p9 is in its lower part, which makes the drop land after the
    // block and not before it.
    pressAndMove(QPointF(rectOf("p9").center().x(), rectOf("p9").bottom() - 2));
    ASSERT_TRUE(dragging()) << "the drag started once the pointer travelled";
    ASSERT_TRUE(bars().gripDrag() && bars().gripDrag()->dragging());
    // With the grab, the moves and the release reach the viewport even when the pointer leaves it;
    // it has to be given back or other widgets would get no mouse events.
    EXPECT_EQ(QWidget::mouseGrabber(), view().viewport()) << "the viewport holds the grab";
    EXPECT_TRUE(bars().visible("s"));
    EXPECT_EQ(hoverShape, Qt::OpenHandCursor) << "the grip shows the open hand";
    EXPECT_EQ(editor->hoverCursor().held(), Qt::ClosedHandCursor) << "and the closed hand while dragging";
    release(QPointF(rectOf("p9").center().x(), rectOf("p9").bottom() - 2));
    EXPECT_FALSE(dragging());
    EXPECT_NE(QWidget::mouseGrabber(), view().viewport()) << "the release gives the grab back";
    // The header and its members have to arrive together and in their old order. The header alone
    // behind p9 would leave its cards in front of it.
    const QStringList moved{"p0", "p9", "s", "a", "b"};
    EXPECT_EQ(order(), moved);
    // The draft is written out on each try, so the wait does not depend on when the editor would
    // save by itself.
    ASSERT_TRUE(test::waitUntil([&] {
        controller.drafts().flushDraftNow();
        return storedOrder() == moved;
    })) << storedOrder().join(',').toStdString();
    EXPECT_EQ(spatial("b")["column"], 1) << "the members keep their columns";
    // Three blocks moved, yet there is one step more than before, so one undo is enough to bring
    // the whole section back.
    EXPECT_EQ(undoSteps(), before + 1);
    undo();
    ASSERT_TRUE(test::waitUntil([&] { return order() == unmoved; })) << order().join(',').toStdString();
}

TEST_F(SectionGripDragTest, AShortPressEscapeOrALostWindowMovesNothing) {
    enum class End { shortPress, escape, deactivated };
    // The three endings share the checks at the bottom: same order, same number of undo steps, no
    // drag left over.
    for (const End end : {End::shortPress, End::escape, End::deactivated}) {
        SCOPED_TRACE(int(end));
        ASSERT_NO_FATAL_FAILURE(openColumns());
        const size_t before = undoSteps();
        const QPointF below(rectOf("p9").center().x(), rectOf("p9").bottom() - 2);
        if (end == End::shortPress) {
            // The twelve moves together cover only 2 pixels, so many small moves must not add up
            // to a drag either.
            pressAndMove(parts().grip.center() + QPointF(2, 0));
            EXPECT_FALSE(dragging()) << "under 3 pixels no drag starts";
        } else {
            pressAndMove(below);
            ASSERT_TRUE(dragging());
            if (end == End::escape) {
                // The viewport holds the mouse, but the keys still go to the input widget, so the
                // cancel has to work from there.
                QTest::keyClick(editor->inputWidget(), Qt::Key_Escape);
            } else {
                // The event is sent by hand to the editor's window, so the test does not need a
                // second window that takes the focus.
                QEvent deactivate(QEvent::WindowDeactivate);
                QApplication::sendEvent(editor->window(), &deactivate);
            }
            QApplication::processEvents();
            EXPECT_FALSE(dragging()) << "cancelled before the release";
            EXPECT_NE(QWidget::mouseGrabber(), view().viewport());
        }
        // After a cancel the button is still down and its release is yet to come. It must not drop
        // the section, although the pointer stands over a valid place.
        release(below);
        QTest::qWait(20);
        EXPECT_FALSE(dragging());
        EXPECT_EQ(order(), unmoved);
        EXPECT_EQ(undoSteps(), before);
        // Closes this editor so that the next ending starts from a newly opened document.
        editor.reset();
    }
}

} // namespace section_header_bar_test
} // namespace zd
