// Whole cards of a free board in the real editor: the style menu a click on a card's grip
// opens, its style choices and card operations (split, merge, move out, delete), and the menu a
// tap on a connector opens. Each change is checked in the stored document, as one undo step
// that Ctrl+Z takes back.
#include "section_editor_fixture.h"
#include "support/frosted_menu_rows.h"

#include "core/editor/card_extraction.h"
#include "core/editor/card_ops.h"
#include "core/editor/card_styles.h"
#include "core/editor/section_edge_edits.h"
#include "ui/common/frosted_menu.h"
#include "views/editor/free_region_queries.h"
#include "views/editor/rich_doc_editor.h"
#include "views/editor/section_edge_menu.h"
#include "views/editor/section_edge_selection.h"
#include "views/editor/section_preset_grid.h"
#include "views/editor/card_style_menu.h"
#include "views/editor/section_background_menu.h"
#include "views/canvas/canvas_edge_panel.h"
#include "utils/detached_task.h"

#include "folivane/editor/requests.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/wait_until.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace zd {
namespace section_cards_test {

using namespace folivane;

// Without a text the block reads "Block " and its id. Without a spatial record it has no place on
// a board, which is how p0 and p9 stand outside it.
DocumentNodePtr member(const QString &id, const char *spatial = nullptr, const QString &text = QString()) {
    return test::sectionBlock(id, text.isEmpty() ? "Block " + id : text, spatial);
}

// Drives the editor with mouse and keys and reads the result from the stored document. Most tests
// follow one order: open a board, prime another card, note the undo depth, click the grip, choose,
// wait for the menu to close, then compare. The depth must be noted after priming, or the priming
// edit would be counted as well.
class SectionCardsTest : public test::SectionEditorFixture {
protected:
    // The open menu is found through a free function, not through the editor, so one left open by
    // a failed assertion could be taken for the next test's menu.
    void TearDown() override {
        dismissFrostedMenu();
        QApplication::processEvents();
    }
    FolivaneView &view() { return *editor->editorView(); }
    // Lays out first, so that rectangles read right after an edit belong to the edited document.
    SingleColumnDocumentLayout &layout() {
        view().ensureLaidOut();
        return view().documentLayout();
    }
    // The card's rectangle in document coordinates. A missing card is reported with its id, and an
    // empty rectangle is returned so that the caller can run on without dereferencing nothing.
    QRectF card(const QString &id) {
        const auto g = layout().freeRegionGeometry("s");
        EXPECT_TRUE(g && g->cardRects.contains(id)) << id.toStdString();
        return g ? g->cardRects.value(id) : QRectF();
    }
    QPoint at(QPointF doc) { return view().documentToViewport(doc).toPoint(); }
    // Tests compare this number before and after an action. Its absolute value also counts the
    // priming edit, so it says little alone.
    std::size_t undoDepth() { return editor->state().history().undoStack().size(); }
    // An edit of another card first, so that the history's last entry differs from the
    // document and a new step shows as one more entry.
    void prime(const QString &otherCard) {
        // Goes through the style class, without the menu, so that priming opens no panel. The card
        // given must not be the one under test, because its colour changes.
        SectionCardStyles(editor->state()).setStyle(otherCard, "color", QStringLiteral("#757575"));
        ASSERT_EQ(spatial(otherCard).value("color", ""), "#757575");
    }
    // The keys go to the editor's input widget, the way a user undoes. The result can arrive
    // later, so callers wait for the document to change back.
    void undo() {
        QTest::keyClick(editor->inputWidget(), Qt::Key_Z, Qt::ControlModifier);
        QApplication::processEvents();
    }
    // Clicks the middle of the block's own rectangle, which also works for a follower inside a
    // larger card, and then checks that the selection really landed in that block.
    void caretIn(const QString &id) {
        const auto r = layout().componentRect(id);
        ASSERT_TRUE(r);
        QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, at(r->center()));
        QTest::qWait(400); // past the double-click interval
        const auto s = editor->state().composer()->selection();
        ASSERT_TRUE(s && s->extent().nodeId() == id);
    }
    // A click on the card's grip, the band left of its top; true once the menu shows.
    bool clickGrip(const QString &id) {
        // The point lies 12 left of the card and 14 below its top. For a card whose top left
        // corner is at (100, 50) that is (88, 64).
        const QRectF r = card(id);
        QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, at(QPointF(r.left() - 12, r.top() + 14)));
        return test::waitUntil([] { return openFrostedMenuPanel() != nullptr; });
    }
    static QWidget *row(const QString &label) { return test::frostedMenuRow(label); }
    // Searches from the panel's window, so it is not limited to the panel's own children. Hidden
    // widgets are skipped because findChildren returns those too.
    static QWidget *named(const QString &objectName) {
        QWidget *panel = openFrostedMenuPanel();
        if (!panel)
            return nullptr;
        for (QWidget *w : panel->window()->findChildren<QWidget *>(objectName))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    // Clicks through the rows with these labels (submenus open on the click).
    void choose(const QStringList &labels) {
        // Waits for each label in turn, because the rows of a submenu exist only after the click
        // on the row that opens it. The widget found is kept from inside the wait.
        for (const QString &label : labels) {
            QWidget *w = nullptr;
            ASSERT_TRUE(test::waitUntil([&] { return (w = row(label)) != nullptr; })) << label.toStdString();
            QTest::mouseClick(w, Qt::LeftButton);
            QApplication::processEvents();
        }
    }
    // For targets without a row label, such as colour dots and preset cells: walks the submenu
    // path by label first and then clicks the widget with this object name.
    void clickNamed(const QStringList &submenu, const QString &objectName) {
        choose(submenu);
        QWidget *w = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (w = named(objectName)) != nullptr; })) << objectName.toStdString();
        QTest::mouseClick(w, Qt::LeftButton);
        QApplication::processEvents();
    }
    // The menu gone and its choice applied (the menu's caller resumes on a later turn).
    bool menuClosed() {
        // The result is taken before the pause, so the pause only delays the caller and cannot
        // turn a menu that stayed open into a closed one.
        const bool closed = test::waitUntil([] { return openFrostedMenuPanel() == nullptr; });
        QTest::qWait(20);
        return closed;
    }
    QStringList ids() { return editor->state().bodyNodes().documentIdsInOrder(); }
    // The document order as one string, such as "p0 s a b c p9". Ids that begin with two
    // underscores are left out, so expectations name only the blocks a test made.
    std::string order() {
        QStringList out;
        for (const QString &id : ids())
            if (!id.startsWith(QLatin1String("__")))
                out << id;
        return out.join(QLatin1Char(' ')).toStdString();
    }
};

const char *kWideText = "A card with enough words in it to fill a line";

// ---- the style menu's entries ----------------------------------------------------------------

TEST_F(SectionCardsTest, TheMenuOffersSplitAndMergeOnlyWhereTheyApply) {
    // Blocks a and b form one card because b follows, c is the second card, and p0 and p9 stand
    // outside the board.
    open({member("p0"), test::sectionHeader(R"({"layout": "free", "children": ["a", "b", "c"]})"),
          member("a", R"({"x": 40, "y": 0, "w": 240})"), member("b", R"({"follow": true})"),
          member("c", R"({"x": 480, "y": 0, "w": 240})"), member("p9")});
    // The caret's block and the clicked card are separate columns, because splitting depends on
    // where the caret is and merging on which card it is.
    struct Row {
        const char *name;
        const char *caret;
        const char *card;
        bool split, merge;
    };
    const Row rows[] = {
        {"caret in the head: no split; the first card: no merge", "a", "a", false, false},
        {"caret in the second block: split there", "b", "a", true, false},
        {"the second card merges", "p9", "c", false, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // The caret has to be placed before the grip is clicked, since the menu offers the split
        // for the caret's place.
        caretIn(r.caret);
        ASSERT_TRUE(clickGrip(r.card));
        // The menu is showing by now, so a missing row can be judged at once. Waiting for it would
        // only time out.
        EXPECT_EQ(row("Split at cursor") != nullptr, r.split);
        EXPECT_EQ(row("Merge into previous card") != nullptr, r.merge);
        EXPECT_TRUE(row("Move out of section") && row("Delete") && row("Frame") && row("Shape"));
        EXPECT_FALSE(row("Caption position")) << "no image card";
        dismissFrostedMenu();
        ASSERT_TRUE(menuClosed());
        // Keeps the next row's first click from being taken as the second half of a double click.
        QTest::qWait(400);
    }
    // The last row left the caret in p9, outside the card, so the model of card a has no place to
    // split at.
    const auto model = SectionCardStyles(editor->state()).menuModel("a");
    EXPECT_FALSE(model.splitPoint) << "the caret left the card";
}

// ---- styles ----------------------------------------------------------------------------------

TEST_F(SectionCardsTest, StyleChoicesStoreOnTheHeadAsOneUndoStepEach) {
    // The record before, the way through the menu, and the whole record expected after. Comparing
    // whole records also catches a key that was added or lost by mistake.
    struct Row {
        const char *name;
        const char *stored;
        QStringList submenu;
        QString pick;    // a row label, or an object name starting with "swatch_" or "section-preset:"
        const char *expected;
    };
    // Choosing None and choosing Default are different: None stores "none" as the frame, Default
    // removes the key. Rounded is the shape that needs no key. A preset replaces colour, frame and
    // shape together, so success removes the hexagon, which it does not set itself.
    const Row rows[] = {
        {"frame None stores none", R"({"x": 40, "y": 0, "w": 240, "frame": "solid"})", {"Frame"}, "None",
         R"({"x": 40, "y": 0, "w": 240, "frame": "none"})"},
        {"frame Default removes it", R"({"x": 40, "y": 0, "w": 240, "frame": "dashed"})", {"Frame"}, "Default",
         R"({"x": 40, "y": 0, "w": 240})"},
        {"Rounded removes the shape", R"({"x": 40, "y": 0, "w": 240, "shape": "circle"})", {"Shape"}, "Rounded",
         R"({"x": 40, "y": 0, "w": 240})"},
        {"a colour dot", R"({"x": 40, "y": 0, "w": 240})", {"Card color"}, "swatch_#BBDEFB",
         R"({"x": 40, "y": 0, "w": 240, "color": "#BBDEFB"})"},
        {"the no-colour dot", R"({"x": 40, "y": 0, "w": 240, "color": "#BBDEFB"})", {"Card color"}, "swatch_none",
         R"({"x": 40, "y": 0, "w": 240})"},
        {"the preset success over a hexagon", R"({"x": 40, "y": 0, "w": 240, "shape": "hexagon"})", {"Style Preset"},
         "section-preset:success", R"({"x": 40, "y": 0, "w": 240, "color": "#C8E6C9", "frame": "solid"})"},
        {"the preset default removes all three", R"({"x": 40, "y": 0, "w": 240, "color": "#FFCDD2", "frame": "solid", "shape": "diamond"})",
         {"Style Preset"}, "section-preset:default", R"({"x": 40, "y": 0, "w": 240})"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        open({member("p0"), test::sectionHeader(R"({"layout": "free", "children": ["a", "b"]})"), member("a", r.stored),
              member("b", R"({"x": 480, "y": 0, "w": 240})"), member("p9")});
        const Json before = spatial("a");
        // Card b is primed after the record of a was noted, which is fine because priming does not
        // touch a.
        prime("b");
        const std::size_t depth = undoDepth();
        ASSERT_TRUE(clickGrip("a"));
        // The prefix decides how the pick is found: dots and preset cells by object name,
        // everything else as a last row label after the submenu.
        if (r.pick.startsWith(QLatin1String("swatch_")) || r.pick.startsWith(QLatin1String("section-preset:")))
            clickNamed(r.submenu, r.pick);
        else
            choose(QStringList(r.submenu) << r.pick);
        ASSERT_TRUE(menuClosed());
        EXPECT_EQ(spatial("a"), Json::parse(r.expected)) << spatial("a").dump();
        // One step also for a preset that changes several keys, so a single undo must bring the
        // whole record back.
        EXPECT_EQ(undoDepth(), depth + 1);
        undo();
        ASSERT_TRUE(test::waitUntil([&] { return spatial("a") == before; })) << spatial("a").dump();
        editor.reset();
    }
}

TEST_F(SectionCardsTest, TheMenuShowsThePresentStyleAndAnUnchangedPickRecordsNothing) {
    // The colour is stored in lower case on purpose. Matching a preset must not depend on case,
    // and the later checks show that the stored spelling is kept.
    open({member("p0"), test::sectionHeader(R"({"layout": "free", "children": ["a", "b"]})"),
          member("a", R"({"x": 40, "y": 0, "w": 240, "color": "#ffcdd2", "frame": "solid", "shape": "diamond"})"),
          member("b", R"({"x": 480, "y": 0, "w": 240})"), member("p9")});
    const auto model = SectionCardStyles(editor->state()).menuModel("a");
    EXPECT_EQ(model.preset, std::optional<QString>("alert")) << "the colour is matched in upper case";
    EXPECT_EQ(model.shape, "diamond");
    prime("b");
    const std::size_t depth = undoDepth();
    ASSERT_TRUE(clickGrip("a"));
    choose({"Shape", "Diamond"});
    ASSERT_TRUE(menuClosed());
    EXPECT_EQ(undoDepth(), depth) << "the shape it has already";
    // The pick matches what is stored, so neither the record nor the undo depth moves.
    EXPECT_EQ(spatial("a")["shape"], "diamond");
    // Only the caption position leaves the remembered style alone.
    SectionCardStyles(editor->state()).setStyle("a", "frame", QStringLiteral("dotted"));
    // The remembered style is kept per section, here under the header's id s.
    const QVariant remembered = editor->state().sections().adoption().rememberedCardStyles.value("s");
    ASSERT_TRUE(variantJson(remembered));
    // Changing the frame remembers the card's full style, with the colour and shape it had
    // already, and not just the key that changed.
    EXPECT_EQ(*variantJson(remembered), Json::parse(R"({"color": "#ffcdd2", "frame": "dotted", "shape": "diamond"})"));
    // The caption position is stored on the card like the other styles, but the remembered style
    // must come out the same as before.
    SectionCardStyles(editor->state()).setStyle("a", "caption", QStringLiteral("left"));
    EXPECT_EQ(spatial("a")["caption"], "left");
    EXPECT_EQ(*variantJson(editor->state().sections().adoption().rememberedCardStyles.value("s")),
              Json::parse(R"({"color": "#ffcdd2", "frame": "dotted", "shape": "diamond"})"));
}

TEST_F(SectionCardsTest, AStyleOnAFollowerLeadsItAndACardWithoutARecordTakesNone) {
    open({member("p0"), test::sectionHeader(R"({"layout": "free", "children": ["a", "b"]})"),
          member("a", R"({"x": 40, "y": 0, "w": 240})"), member("b", R"({"follow": true})"), member("p9")});
    SectionCardStyles styles(editor->state());
    styles.setStyle("b", "color", QStringLiteral("#FFFFFF"));
    // The follow key is gone, so b leads a card of its own from here on. No position is written
    // with it; the record holds the colour alone.
    EXPECT_EQ(spatial("b"), Json::parse(R"({"color": "#FFFFFF"})"));
    prime("a");
    const std::size_t depth = undoDepth();
    // Three requests that must record nothing: a block without a member record, a preset that does
    // not exist, and a choice without a value after its key.
    styles.setStyle("p9", "color", QStringLiteral("#FFFFFF"));
    styles.applyMenuChoice("a", "preset:nosuch");
    styles.applyMenuChoice("a", "frame");
    EXPECT_EQ(undoDepth(), depth);
    EXPECT_TRUE(spatial("p9").is_null());
    // The only change to a is the colour from priming.
    EXPECT_EQ(spatial("a"), Json::parse(R"({"x": 40, "y": 0, "w": 240, "color": "#757575"})"));
}

// ---- card operations -------------------------------------------------------------------------

TEST_F(SectionCardsTest, SplitAtTheCaretMakesACardUnderTheOldOneAndPushesCardsBelow) {
    // Blocks a, b and c are one card at x 40 to 280. Card d lies in the same columns and has to
    // make room; card e, at x 600 to 800, shares none of them and has to stay.
    open({member("p0"), test::sectionHeader(R"({"layout": "free", "children": ["a", "b", "c", "d", "e"]})"),
          member("a", R"({"x": 40, "y": 0, "w": 240, "z": 2, "color": "#FFCDD2", "frame": "dashed", "shape": "rect", "caption": "top"})", kWideText),
          member("b", R"({"follow": true})", kWideText), member("c", R"({"follow": true})"),
          member("d", R"({"x": 40, "y": 60, "w": 240})"), member("e", R"({"x": 600, "y": 60, "w": 200})"), member("p9")});
    // Measured before the split, because afterwards a is a smaller card and the height needed here
    // is that of the undivided one.
    const auto height = FreeRegionQueries(layout()).freeCardStorageHeight("a");
    ASSERT_TRUE(height);
    const QRectF ra = *layout().componentRect("a"), rb = *layout().componentRect("b"), rc = *layout().componentRect("c");
    // Scales the laid out height of b and c by the ratio of stored to laid out height of the whole
    // card. If the card is laid out 100 high and stored as 120, blocks 60 high together count as
    // 72.
    const double newHeight = rb.united(rc).height() * *height / ra.united(rb).united(rc).height();
    // The old card's y of 0, its full stored height, and a gap of 8.
    const double newY = 0 + *height + 8;
    caretIn("b");
    // Card e is primed because only its colour changes, while its y is what the test checks later.
    prime("e");
    const std::size_t depth = undoDepth();
    ASSERT_TRUE(clickGrip("a"));
    choose({"Split at cursor"});
    ASSERT_TRUE(menuClosed());
    // The new head takes over position, width, stacking order and style from the old one, and its
    // follow key has to go.
    const Json b = spatial("b");
    EXPECT_EQ(b.value("color", ""), "#FFCDD2");
    EXPECT_EQ(b.value("frame", ""), "dashed");
    EXPECT_EQ(b.value("shape", ""), "rect");
    EXPECT_FALSE(b.contains("caption")) << "the caption position stays with the image's card";
    EXPECT_FALSE(b.contains("follow"));
    EXPECT_EQ(b.value("x", -1.0), 40);
    EXPECT_EQ(b.value("w", -1.0), 240);
    EXPECT_EQ(b.value("z", -1), 2);
    EXPECT_NEAR(b.value("y", -1.0), newY, 1e-6);
    EXPECT_EQ(spatial("c"), Json::parse(R"({"follow": true})")) << "the rest follows the new head";
    // With a card 100 high and a new one 60 high, the new card would stand at 108 and d at 108 +
    // 60 + 8 = 176.
    EXPECT_NEAR(spatial("d").value("y", -1.0), newY + newHeight + 8, 1e-6) << "the card under it moves down";
    EXPECT_EQ(spatial("e").value("y", -1.0), 60) << "a card beside it stays";
    EXPECT_EQ(undoDepth(), depth + 1);
    undo();
    ASSERT_TRUE(test::waitUntil([&] { return spatial("b") == Json::parse(R"({"follow": true})"); }));
    // The push of d belongs to the same step as the split, so the one undo puts it back at 60 as
    // well.
    EXPECT_EQ(spatial("d").value("y", -1.0), 60);
}

// Every call breaks a precondition of its operation. The undo depth, the header's attributes, a
// member record and the block order are all compared, so an edit that leaves no step would show
// too.
TEST_F(SectionCardsTest, OperationsThatDoNotApplyChangeNothing) {
    open({member("p0"), test::sectionHeader(R"({"layout": "free", "children": ["a", "b", "c"]})"),
          member("a", R"({"x": 40, "y": 0, "w": 240})"), member("b", R"({"follow": true})"),
          member("c", R"({"x": 480, "y": 0, "w": 240})"), member("p9")});
    prime("c");
    const std::size_t depth = undoDepth();
    // Noted after priming, so that the comparison covers only the calls below.
    const Json before = attrs();
    SectionCardOps &ops = editor->state().cardOps();
    ops.splitAt("a", "a");       // at the head
    ops.splitAt("a", "c");       // at another card's block
    ops.splitAt("p9", "p9");     // outside every board
    ops.mergeIntoPrevious("a");  // the first card
    ops.mergeIntoPrevious("p9");
    ops.moveOut("p9");
    CardExtraction(editor->state()).moveCardOutOfSection("a", {"b"}, std::nullopt); // not a header
    CardExtraction(editor->state()).moveCardOutOfSection("s", {"gone"}, std::nullopt);
    ops.deleteCard("gone");
    EXPECT_EQ(undoDepth(), depth);
    EXPECT_EQ(attrs(), before);
    EXPECT_EQ(spatial("b"), Json::parse(R"({"follow": true})"));
    EXPECT_EQ(order(), "p0 s a b c p9");
}

// Once b joins a, connector e1 would run from a card to itself and is dropped, while e2 now starts
// at a and keeps its id and label.
TEST_F(SectionCardsTest, MergeMakesTheHeadAFollowerAndMovesItsConnectors) {
    open({member("p0"),
          test::sectionHeader(R"({"layout": "free", "children": ["a", "b", "c"], "edges": [
              {"id": "e1", "from": "a", "to": "b"}, {"id": "e2", "from": "b", "to": "c", "label": "x"}]})"),
          member("a", R"({"x": 40, "y": 0, "w": 240})"), member("b", R"({"x": 40, "y": 200, "w": 240, "color": "#FFFFFF"})"),
          member("c", R"({"x": 480, "y": 0, "w": 240})"), member("p9")});
    prime("c");
    const std::size_t depth = undoDepth();
    ASSERT_TRUE(clickGrip("b"));
    choose({"Merge into previous card"});
    ASSERT_TRUE(menuClosed());
    // The old head keeps neither its position nor its colour; as a follower it is placed by the
    // card it joined.
    EXPECT_EQ(spatial("b"), Json::parse(R"({"follow": true})"));
    EXPECT_EQ(attrs()["edges"], Json::parse(R"([{"id": "e2", "from": "a", "to": "c", "label": "x"}])"));
    EXPECT_EQ(undoDepth(), depth + 1);
    // The layout can trail the stored change, so the board's cards are polled.
    ASSERT_TRUE(test::waitUntil([&] { return !layout().freeRegionGeometry("s")->cardRects.contains("b"); }))
        << "the board shows one card fewer";
    undo();
    // The colour serves as the sign that b's own record is back, since the follower record has
    // none.
    ASSERT_TRUE(test::waitUntil([&] { return spatial("b").contains("color"); }));
    EXPECT_EQ(attrs()["edges"].size(), 2u);
}

TEST_F(SectionCardsTest, MovingACardOutPutsItsBlocksAfterTheBoard) {
    open({member("p0"), test::sectionHeader(R"({"layout": "free", "children": ["a", "b", "c", "d"]})"),
          member("a", R"({"x": 40, "y": 0, "w": 240})"), member("b", R"({"x": 480, "y": 0, "w": 240})"),
          member("c", R"({"follow": true})"), member("d", R"({"x": 40, "y": 200, "w": 240})"), member("p9")});
    prime("d");
    const std::size_t depth = undoDepth();
    ASSERT_TRUE(clickGrip("b"));
    choose({"Move out of section"});
    ASSERT_TRUE(menuClosed());
    // The moved blocks go behind d, the last block of the board, and not to where they stood
    // between a and d. They keep their order, b before c.
    EXPECT_EQ(order(), "p0 s a d b c p9");
    // The header's list loses both blocks of the card, the follower included.
    EXPECT_EQ(attrs()["children"], Json::parse(R"(["a", "d"])"));
    EXPECT_TRUE(spatial("b").is_null() && spatial("c").is_null()) << "their member records are gone";
    EXPECT_EQ(spatial("a").value("x", -1.0), 40) << "the other cards stay";
    EXPECT_EQ(undoDepth(), depth + 1);
    undo();
    // Undo has to reverse the move as well as the records, so the order is checked first and then
    // the follower's record.
    ASSERT_TRUE(test::waitUntil([&] { return order() == "p0 s a b c d p9"; })) << order();
    EXPECT_EQ(spatial("c"), Json::parse(R"({"follow": true})"));
}

TEST_F(SectionCardsTest, MovingOutTheOnlyCardLeavesNoEmptyHeaderBehind) {
    open({member("p0"), test::sectionHeader(R"({"layout": "free", "children": ["a", "b"]})"),
          member("a", R"({"x": 40, "y": 0, "w": 240})"), member("b", R"({"follow": true})"), member("p9")});
    // There is no second card to prime, and styling the only one would change what is tested.
    // Writing the section's connector list gives the history its extra entry instead.
    SectionEdgeEdits(editor->state()).setEdges("s", Json::array(), "prime");
    const std::size_t depth = undoDepth();
    ASSERT_TRUE(clickGrip("a"));
    choose({"Move out of section"});
    ASSERT_TRUE(menuClosed());
    EXPECT_EQ(order(), "p0 a b p9") << "the blocks stand where the board was, and no header over nothing";
    EXPECT_TRUE(spatial("a").is_null() && spatial("b").is_null());
    // Moving the blocks and removing the header are one step. Two steps would let a single undo
    // stop halfway, with the header still missing.
    EXPECT_EQ(undoDepth(), depth + 1) << "one step for both";
    // Drafts can be saved later than the edit, so the latest one is polled until the section is
    // gone from it.
    ASSERT_TRUE(test::waitUntil([&] { return !drafts.empty() && !drafts.back().contains("spatial_section"); }))
        << "the saved note holds no section";
    undo();
    ASSERT_TRUE(test::waitUntil([&] { return order() == "p0 s a b p9"; })) << order();
    EXPECT_EQ(spatial("b"), Json::parse(R"({"follow": true})"));
    // The header returns with its list of children, and so the blocks are on the board again.
    EXPECT_EQ(attrs()["children"], Json::parse(R"(["a", "b"])"));
}

TEST_F(SectionCardsTest, DeletingACardDeletesAllItsBlocks) {
    open({member("p0"), test::sectionHeader(R"({"layout": "free", "children": ["a", "b", "c"]})"),
          member("a", R"({"x": 40, "y": 0, "w": 240})"), member("b", R"({"follow": true})"),
          member("c", R"({"x": 480, "y": 0, "w": 240})"), member("p9")});
    prime("c");
    const std::size_t depth = undoDepth();
    ASSERT_TRUE(clickGrip("a"));
    choose({"Delete"});
    ASSERT_TRUE(menuClosed());
    // The follower b goes with its head a, although only the card's grip was clicked.
    EXPECT_EQ(order(), "p0 s c p9");
    EXPECT_EQ(undoDepth(), depth + 1);
    undo();
    ASSERT_TRUE(test::waitUntil([&] { return order() == "p0 s a b c p9"; })) << order();
    // Deleting the last card leaves no empty header behind either.
    ASSERT_TRUE(test::waitUntil([&] { return editor->state().history().undoPhase() == UndoPhase::idle; }))
        << "past the pause after an undo, which takes no new steps";
    // Called directly this time, because the menu's way was covered above. It leaves c as the only
    // card, which the next deletion needs.
    editor->state().cardOps().deleteCard("a");
    EXPECT_EQ(order(), "p0 s c p9");
    ASSERT_TRUE(clickGrip("c"));
    choose({"Delete"});
    ASSERT_TRUE(menuClosed());
    // The header is deleted together with its last card.
    EXPECT_EQ(order(), "p0 p9");
    undo();
    ASSERT_TRUE(test::waitUntil([&] { return order() == "p0 s c p9"; })) << order();
    EXPECT_EQ(attrs()["children"], Json::parse(R"(["c"])")) << "the header comes back as it was";
}

TEST_F(SectionCardsTest, MoveRequestsPutTheIdsTogetherInOrder) {
    open({member("p0"), member("x"), member("b"), member("y"), member("p9")});
    const QStringList all = ids();
    const int b = int(all.indexOf("b"));
    // Asks for x and y to stand in front of b. One of them is before b in the document and the
    // other behind it, so both directions of a move are covered.
    const auto requests = moveRequestsTo(doc(), {"x", "y"}, std::nullopt, QStringLiteral("b"));
    ASSERT_EQ(requests.size(), 2u);
    const auto *first = dynamic_cast<const MoveNodeRequest *>(requests[0].get());
    const auto *second = dynamic_cast<const MoveNodeRequest *>(requests[1].get());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->nodeId, "x");
    // Counted from p0 as 0, the order is x 1, b 2, y 3. Taking x out moves b down to 1, so x goes
    // in at 1; y then goes in at 2 and pushes b to 3.
    EXPECT_EQ(first->newIndex, b - 1) << "b's index once x is out of the way";
    EXPECT_EQ(second->nodeId, "y");
    EXPECT_EQ(second->newIndex, first->newIndex + 1);
    // Runs the requests in their order, since each index counts on the moves before it.
    editor->state().editor()->execute(requests);
    EXPECT_EQ(order(), "p0 x y b p9");
}

TEST_F(SectionCardsTest, AnImageCardTakesItsCaptionAlong) {
    // A function because the board is opened twice, once for moving out and once for deleting. The
    // caption has no member record and is not among the header's children; its block type and its
    // place after the image tie it to the card.
    auto board = [] {
        return NodeList{member("p0"), test::sectionHeader(R"({"layout": "free", "children": ["img", "c"]})"),
                        std::make_shared<ImageNode>("img", QStringLiteral("att://missing.png"), QString(),
                                                    QVariantMap{{"qxSpatial", jsonVariant(Json::parse(R"({"x": 40, "y": 0, "w": 240})"))}}),
                        std::make_shared<ParagraphNode>("cap", AttributedText("A caption"), QVariantMap{{"qxBlockType", "image_caption"}}),
                        member("c", R"({"x": 480, "y": 0, "w": 240})"), member("p9")};
    };
    open(board());
    // Either half of the pair brings in the other, and the result is in document order whichever
    // one was given.
    EXPECT_EQ(withCaptionPairs(doc(), {"img"}), QStringList({"img", "cap"}));
    EXPECT_EQ(withCaptionPairs(doc(), {"cap"}), QStringList({"img", "cap"}));
    const auto model = SectionCardStyles(editor->state()).menuModel("img");
    EXPECT_TRUE(model.imageCard) << "an image card offers the caption position";
    // A menu choice is a key and a value joined by a colon, here the caption position top.
    SectionCardStyles(editor->state()).applyMenuChoice("img", "caption:top");
    EXPECT_EQ(spatial("img").value("caption", ""), "top");
    editor->state().cardOps().moveOut("img");
    EXPECT_EQ(order(), "p0 s c img cap p9");
    // The image left the board above, so deleting is tried on a fresh copy.
    open(board());
    editor->state().cardOps().deleteCard("img");
    EXPECT_EQ(order(), "p0 s c p9");
}

TEST_F(SectionCardsTest, ASplitWithoutALaidOutCardCountsItFortyHigh) {
    // Card d covers x 0 to 200 and the new card x 40 to 280. They share 40 to 200, so d has to
    // move down.
    open({member("p0"), test::sectionHeader(R"({"layout": "free", "children": ["a", "b", "d"]})"),
          member("a", R"({"x": 40, "y": 16, "w": 240})"), member("b", R"({"follow": true})"),
          member("d", R"({"x": 0, "y": 50, "w": 200})"), member("p9")});
    // Without this hook the operation cannot ask the layout for a card's height and uses its
    // estimate.
    editor->state().cardOps().hooks.cardStorageHeight = nullptr;
    editor->state().cardOps().splitAt("a", "b");
    EXPECT_EQ(spatial("b"), Json::parse(R"({"x": 40, "y": 64, "w": 240})")) << "16 + 40 + 8";
    // This comes to 112: the new card's y of 64, its estimated height of 40 and the gap of 8.
    EXPECT_EQ(spatial("d").value("y", -1.0), 64 + 40 + 8) << "the new card is estimated 40 high too";
}

TEST_F(SectionCardsTest, DamagedRecordsTakeNoStyle) {
    // The record of a is a JSON string and that of b an array. Both parse, but neither is an
    // object that could hold a style key.
    open({member("p0"), test::sectionHeader(R"({"layout": "free", "children": ["a", "b", "c"]})"),
          member("a", R"("junk")"), member("b", R"([1, 2])"), member("c", R"({"x": 480, "y": 0, "w": 240})"), member("p9")});
    prime("c");
    const std::size_t depth = undoDepth();
    SectionCardStyles styles(editor->state());
    styles.setStyle("a", "color", QStringLiteral("#FFFFFF"));
    styles.setStyle("b", "frame", QStringLiteral("solid"));
    EXPECT_EQ(undoDepth(), depth);
    // The damaged record stays as it was found and is not replaced by a new one.
    EXPECT_EQ(spatial("a"), Json("junk"));
    // Reading a key from a damaged record and reading from a block that does not exist both give
    // no value.
    EXPECT_FALSE(styles.memberSpatialString("a", "color"));
    EXPECT_FALSE(styles.memberSpatialString("gone", "color"));
}

TEST_F(SectionCardsTest, EditsReadBackTheSameAfterARestart) {
    open({member("p0"),
          test::sectionHeader(R"({"layout": "free", "children": ["a", "b", "c"], "edges": [{"id": "e1", "from": "a", "to": "c"}]})"),
          member("a", R"({"x": 40, "y": 0, "w": 240})"), member("b", R"({"follow": true})"),
          member("c", R"({"x": 480, "y": 0, "w": 240})"), member("p9")});
    // Makes one change of each kind, a card style, a connector style and a split, so that the
    // saved draft has to carry all of them.
    SectionCardStyles(editor->state()).applyMenuChoice("a", "preset:info");
    const auto edge = SectionEdgeEdits(editor->state()).edgeById("s", "e1");
    ASSERT_TRUE(edge);
    SectionEdgeEdits(editor->state()).applyMenuChoice("s", *edge, false, "dashed");
    editor->state().cardOps().splitAt("a", "b");
    ASSERT_FALSE(drafts.empty());
    const QString saved = drafts.back();
    // Noted from the running editor, as the state the reopened one has to match. The two checks
    // after it make sure that the edits really took hold, or equal records would prove little.
    const Json sectionBefore = attrs(), a = spatial("a"), b = spatial("b"), c = spatial("c");
    ASSERT_EQ(a.value("shape", ""), "capsule");
    ASSERT_TRUE(b.contains("y"));
    // The old editor is destroyed before the new one is built, so that the draft text is what
    // carries the edits over.
    editor.reset();
    RichDocEditorParams params;
    // The Markdown differs from the draft on purpose. It has none of the board's blocks, so
    // finding p9 below shows that the draft was loaded.
    params.markdown = QStringLiteral("x");
    params.draftJson = saved;
    editor = std::make_unique<RichDocEditor>(std::move(params));
    editor->resize(900, 700);
    editor->show();
    ASSERT_TRUE(test::waitUntil([&] { return !editor->loading() && editor->state().tryGetNodeById("p9"); }));
    EXPECT_EQ(attrs(), sectionBefore);
    EXPECT_EQ(spatial("a"), a);
    EXPECT_EQ(spatial("b"), b);
    EXPECT_EQ(spatial("c"), c);
}

TEST(SectionPresetGrid, ColumnsFollowTheOfferedWidth) {
    struct Row {
        double offered;
        int columns, cell, width;
    };
    // The widths work out to cells of 68 with gaps of 6. Four columns need 4 * 68 + 3 * 6 = 290,
    // so 300 is enough and 289 falls back to three, 3 * 68 + 2 * 6 = 216. At 200 the three columns
    // stay and the cells shrink: (200 - 12) / 3 is 62 rounded down, 198 in all.
    for (const Row &r : {Row{289, 3, 68, 216}, Row{300, 4, 68, 290}, Row{200, 3, 62, 198}}) {
        SCOPED_TRACE(r.offered);
        QString picked;
        // The label function returns the id itself, so the test needs no translated names. The
        // last function records the pick.
        SpatialPresetGrid grid(Qt::white, Qt::black, QStringLiteral("idea"), [](const QString &id) { return id; },
                               [&](const QString &id) { picked = id; }, r.offered);
        EXPECT_EQ(grid.columns(), r.columns);
        EXPECT_EQ(grid.cellWidth(), r.cell);
        EXPECT_EQ(grid.width(), r.width);
        auto *cell = grid.findChild<QAbstractButton *>("section-preset:focus");
        ASSERT_TRUE(cell);
        cell->click();
        // The pick reports the bare preset id, without the prefix that the cell's object name has.
        EXPECT_EQ(picked, "focus");
    }
}

TEST_F(SectionCardsTest, TheBackgroundMenuSetsAndClearsTheSectionColour) {
    open({member("p0"), test::sectionHeader(R"({"layout": "free", "children": ["a", "b"], "color": "#bbdefb"})"),
          member("a", R"({"x": 40, "y": 0, "w": 240})"), member("b", R"({"x": 480, "y": 0, "w": 240})"), member("p9")});
    prime("b");
    struct Row {
        const char *name;
        const char *dot;
        std::optional<std::string> colour;
    };
    // The rows run on one open board and build on each other: the first starts from the stored
    // #bbdefb, the second from no colour, the third from the colour the second has set.
    const Row rows[] = {{"the no-colour dot removes it", "swatch_none", std::nullopt},
                        {"a palette dot", "swatch_#FFE0B2", "#FFE0B2"},
                        {"the same colour again is still a step", "swatch_#FFE0B2", "#FFE0B2"}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // The history takes no new steps during the pause after an undo, so each row begins once
        // it is idle.
        ASSERT_TRUE(test::waitUntil([&] { return editor->state().history().undoPhase() == UndoPhase::idle; }));
        const Json before = attrs();
        const std::size_t depth = undoDepth();
        // The menu's task ends only after a choice, so it is started detached and the test goes on
        // to make that choice itself.
        runDetachedTask(showSectionBackgroundMenu(editor.get(), "s", editor.get(), editor->mapToGlobal(QPoint(200, 100))),
                        "background menu");
        QWidget *dot = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (dot = named(r.dot)) != nullptr; }));
        // The dots are named in upper case while the first stored colour is in lower case, so the
        // name is built from the upper case form. The present colour's dot has to be the marked
        // one.
        if (before.contains("color"))
            EXPECT_TRUE(static_cast<SpatialColorDot *>(named(QStringLiteral("swatch_") +
                                                             QString::fromStdString(before["color"]).toUpper()))->isSelectedDot());
        QTest::mouseClick(dot, Qt::LeftButton);
        ASSERT_TRUE(menuClosed());
        ASSERT_TRUE(test::waitUntil([&] { return undoDepth() == depth + 1; })) << "the choice is applied once the menu is gone";
        // Without a colour the key is absent; it is not stored as an empty value.
        EXPECT_EQ(attrs().contains("color"), r.colour.has_value());
        if (r.colour)
            EXPECT_EQ(attrs()["color"], *r.colour);
        EXPECT_EQ(undoDepth(), depth + 1);
    }
    // The step of the unchanged pick holds nothing to take back: Ctrl+Z goes on to the pick
    // before it.
    undo();
    ASSERT_TRUE(test::waitUntil([&] { return !attrs().contains("color"); })) << attrs().dump();
    // Undoing the colour leaves the rest of the header alone.
    EXPECT_EQ(attrs()["children"], Json::parse(R"(["a", "b"])"));
}

// ---- connectors ------------------------------------------------------------------------------

class SectionEdgeMenuTest : public SectionCardsTest {
protected:
    // Two cards side by side, one line high, joined by the connector `edge` (JSON text).
    void openJoined(const char *edge) {
        // The text goes into the edges array as it is, so two objects separated by a comma give
        // two connectors. Card c stands apart from the joined pair, which lets tests prime it.
        const std::string attrs = std::string(R"({"layout": "free", "children": ["a", "b", "c"], "edges": [)") + edge + "]}";
        open({member("p0"), test::sectionHeader(attrs.c_str()), member("a", R"({"x": 40, "y": 0, "w": 200})", "One"),
              member("b", R"({"x": 480, "y": 0, "w": 200})", "Two"), member("c", R"({"x": 40, "y": 200, "w": 200})", "Three"),
              member("p9")});
        ASSERT_TRUE(test::waitUntil([&] { return layout().freeRegionGeometry("s").has_value(); }));
    }
    // A tap on the middle of the connector between a and b; true once the menu shows.
    bool tapConnector() {
        // Cards a and b start at the same height and hold one line each, so the connector passes
        // halfway between a's right edge and b's left edge at the height of a's centre.
        const QRectF a = card("a"), b = card("b");
        QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, at(QPointF((a.right() + b.left()) / 2, a.center().y())));
        return test::waitUntil([] { return openFrostedMenuPanel() != nullptr; });
    }
    // Gives a null value when the header has no edges key, which differs from the empty list left
    // after a deletion.
    Json edges() { return attrs().value("edges", Json()); }
};

TEST_F(SectionEdgeMenuTest, MenuChoicesRewriteTheConnectorAsOneUndoStep) {
    // The swatch is set only for the colour row, where the path opens the submenu and a dot is
    // clicked instead of a row. The step column says whether the pick counts as an edit.
    struct Row {
        const char *name;
        const char *edge;
        QStringList path;
        QString swatch;
        const char *expected; // the stored list afterwards
        bool step;
    };
    // Medium is stored as no width, so it removes stroke_width. Picking it again still counts as a
    // step, while picking the present arrow does not. In the last row both entries have the id e1:
    // the menu edits the first one, and the result replaces both, so the connector from b to c
    // becomes a second copy of a to b.
    const Row rows[] = {
        {"dashed", R"({"id": "e1", "from": "a", "to": "b"})", {"Dashed"}, {}, R"([{"id": "e1", "from": "a", "to": "b", "dashed": true}])", true},
        {"medium on a thick one", R"({"id": "e1", "from": "a", "to": "b", "stroke_width": 3})", {"Line width", "Medium"}, {},
         R"([{"id": "e1", "from": "a", "to": "b"}])", true},
        {"medium again still records", R"({"id": "e1", "from": "a", "to": "b"})", {"Line width", "Medium"}, {},
         R"([{"id": "e1", "from": "a", "to": "b"}])", true},
        {"the present arrow records nothing", R"({"id": "e1", "from": "a", "to": "b"})", {"Arrow Direction", "Forward"}, {},
         R"([{"id": "e1", "from": "a", "to": "b"}])", false},
        {"no arrow", R"({"id": "e1", "from": "a", "to": "b"})", {"Arrow Direction", "No Arrow"}, {},
         R"([{"id": "e1", "from": "a", "to": "b", "arrow_mode": "none"}])", true},
        {"straight", R"({"id": "e1", "from": "a", "to": "b"})", {"Line Style", "Straight"}, {},
         R"([{"id": "e1", "from": "a", "to": "b", "style": "straight"}])", true},
        {"a reference", R"({"id": "e1", "from": "a", "to": "b"})", {"Use as reference"}, {},
         R"([{"id": "e1", "from": "a", "to": "b", "link": true}])", true},
        {"a colour", R"({"id": "e1", "from": "a", "to": "b"})", {"Color"}, "swatch_#90CAF9",
         R"([{"id": "e1", "from": "a", "to": "b", "color": "#90CAF9"}])", true},
        {"delete", R"({"id": "e1", "from": "a", "to": "b", "link": true})", {"Delete"}, {}, "[]", true},
        {"an id two entries share: the first is shown and both change",
         R"({"id": "e1", "from": "a", "to": "b"}, {"id": "e1", "from": "b", "to": "c"})", {"Dashed"}, {},
         R"([{"id": "e1", "from": "a", "to": "b", "dashed": true}, {"id": "e1", "from": "a", "to": "b", "dashed": true}])", true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        openJoined(r.edge);
        const Json before = edges();
        prime("c");
        const std::size_t depth = undoDepth();
        ASSERT_TRUE(tapConnector());
        if (r.swatch.isEmpty())
            choose(r.path);
        else
            clickNamed(r.path, r.swatch);
        ASSERT_TRUE(menuClosed());
        EXPECT_EQ(edges(), Json::parse(r.expected)) << edges().dump();
        EXPECT_EQ(undoDepth(), depth + (r.step ? 1 : 0));
        // Where no step was recorded, an undo would take back the priming edit of c instead.
        if (r.step) {
            undo();
            ASSERT_TRUE(test::waitUntil([&] { return edges() == before; })) << edges().dump();
        }
        editor.reset();
    }
}

TEST_F(SectionEdgeMenuTest, TheLabelIsAskedForAndATapOnACardOpensNoMenu) {
    openJoined(R"({"id": "e1", "from": "a", "to": "b", "link": true})");
    QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, at(card("a").center()));
    QTest::qWait(100);
    EXPECT_FALSE(openFrostedMenuPanel()) << "a card takes its own clicks";
    // Without this pause the tap on the connector could count as a double click together with the
    // click on the card.
    QTest::qWait(400);
    ASSERT_TRUE(tapConnector());
    choose({"Label"});
    QLineEdit *field = nullptr;
    // The prompt opens after the menu's choice, so the field is found by waiting for a line edit
    // to take the focus.
    ASSERT_TRUE(test::waitUntil([&] {
        field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        return field != nullptr;
    }));
    // The spaces around the word are typed to show that the label is stored trimmed.
    QTest::keyClicks(field, "  causes  ");
    QTest::keyClick(field, Qt::Key_Return);
    // The other keys, link among them, have to survive the new label.
    ASSERT_TRUE(test::waitUntil([&] { return edges() == Json::parse(R"([{"link": true, "id": "e1", "from": "a", "to": "b", "label": "causes"}])"); }))
        << edges().dump();
    undo();
    ASSERT_TRUE(test::waitUntil([&] { return edges() == Json::parse(R"([{"id": "e1", "from": "a", "to": "b", "link": true}])"); }));
}

TEST_F(SectionEdgeMenuTest, TheTappedConnectorIsDrawnSelectedUntilItsMenuAndPromptAreDone) {
    openJoined(R"({"id": "e1", "from": "a", "to": "b"})");
    // Looks the mark up among the viewport's children on each call. Do not keep the pointer,
    // because the mark goes away when the selection ends.
    auto mark = [&] { return view().viewport()->findChild<SelectedSectionEdge *>(); };
    // How many pixels across the connector's middle are drawn, in a band around it.
    auto thickness = [&] {
        // Takes a picture of the viewport and walks 25 pixels down through the connector's middle,
        // from 12 above to 12 below, counting those with a grey value under 230. This relies on a
        // light background around the line.
        QApplication::processEvents();
        const QImage shot = view().viewport()->grab().toImage();
        const QRectF a = card("a"), b = card("b");
        const QPoint middle = at(QPointF((a.right() + b.left()) / 2, a.center().y()));
        int drawn = 0;
        for (int y = middle.y() - 12; y <= middle.y() + 12; ++y)
            drawn += qGray(shot.pixel(middle.x(), y)) < 230;
        return drawn;
    };
    // The thickness without a selection. It has to be above zero, or the comparisons below would
    // hold for a connector that was never drawn.
    const int resting = thickness();
    ASSERT_GT(resting, 0) << "fixture: the connector is drawn there";
    EXPECT_FALSE(mark());
    ASSERT_TRUE(tapConnector());
    ASSERT_TRUE(mark()) << "the tap selects the connector";
    EXPECT_EQ(mark()->edgeId(), "e1");
    EXPECT_EQ(mark()->sectionId(), "s");
    EXPECT_GT(thickness(), resting) << "drawn as selected while the menu is open";
    dismissFrostedMenu();
    ASSERT_TRUE(menuClosed());
    ASSERT_TRUE(test::waitUntil([&] { return !mark(); })) << "a dismissed menu ends the selection";
    // Back to the exact resting value, so no trace of the selected drawing is left.
    EXPECT_EQ(thickness(), resting);

    // The second round ends through the label prompt. The menu is closed by then, so the mark has
    // to outlast it.
    ASSERT_TRUE(tapConnector());
    choose({"Label"});
    QLineEdit *field = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (field = qobject_cast<QLineEdit *>(QApplication::focusWidget())) != nullptr; }));
    EXPECT_TRUE(mark()) << "still selected while its label is asked for";
    // Escape leaves the prompt without a label, and the stored connector must stay as it was.
    QTest::keyClick(field, Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !mark(); })) << "the prompt done, the selection ends";
    EXPECT_EQ(edges(), Json::parse(R"([{"id": "e1", "from": "a", "to": "b"}])")) << "a dismissed prompt writes nothing";
}

TEST_F(SectionEdgeMenuTest, DrawnConnectorsAreKeptOnCardsAndNeverRepeated) {
    // The stored connector starts at a2, a follower in card a, so it already joins the cards a and
    // b although neither end names a.
    open({member("p0"), test::sectionHeader(R"({"layout": "free", "children": ["a", "a2", "b"], "edges": [{"id": "old", "from": "a2", "to": "b"}]})"),
          member("a", R"({"x": 40, "y": 0, "w": 200})"), member("a2", R"({"follow": true})"),
          member("b", R"({"x": 480, "y": 0, "w": 200})"), member("p9")});
    SectionEdgeEdits edits(editor->state());
    prime("b");
    const std::size_t depth = undoDepth();
    edits.addEdge("s", "a", "b");
    edits.addEdge("s", "b", "b");
    edits.addEdge("s", "a", "p9");
    EXPECT_EQ(undoDepth(), depth) << "joined already (through a follower), one card, an end outside";
    // A refused connector must not tidy the list either: the old entry still starts at the
    // follower a2.
    EXPECT_EQ(attrs()["edges"], Json::parse(R"([{"id": "old", "from": "a2", "to": "b"}])"));
    open({member("p0"), test::sectionHeader(R"({"layout": "free", "children": ["a", "a2", "b", "c"], "edges": [{"id": "old", "from": "a2", "to": "b"}]})"),
          member("a", R"({"x": 40, "y": 0, "w": 200})"), member("a2", R"({"follow": true})"),
          member("b", R"({"x": 480, "y": 0, "w": 200})"), member("c", R"({"x": 40, "y": 200, "w": 200})"), member("p9")});
    // This connector is accepted, because c is a card of its own and not yet joined to b. Writing
    // the list then also moves the old entry's end from a2 to its head a.
    SectionEdgeEdits(editor->state()).addEdge("s", "c", "b");
    const Json stored = attrs()["edges"];
    ASSERT_EQ(stored.size(), 2u) << stored.dump();
    EXPECT_EQ(stored[0], Json::parse(R"({"id": "old", "from": "a", "to": "b"})")) << "the stored list is kept on card heads";
    EXPECT_EQ(stored[1].value("from", ""), "c");
    EXPECT_EQ(stored[1].value("to", ""), "b");
    // The new id is generated, so only its prefix can be checked.
    EXPECT_TRUE(QString::fromStdString(stored[1].value("id", "")).startsWith("edge_"));
}

TEST(CardStyleMenuEntries, EntriesFollowWhatTheCardOffers) {
    // The three things a card can differ in, and the row labels expected from them from top to
    // bottom.
    struct Row {
        const char *name;
        std::optional<QString> split;
        bool merge, image;
        QStringList labels; // "-" for a separator
    };
    const QStringList head{"Style Preset", "-", "Card color", "Frame", "Shape"};
    // Each group that is empty takes its separator with it, so a card with neither split nor merge
    // shows no two separators in a row. The caption position belongs to the style group and stands
    // before the separator.
    const Row rows[] = {
        {"neither split nor merge: one separator before moving out", std::nullopt, false, false,
         QStringList(head) << "-" << "Move out of section" << "Delete"},
        {"split and merge", QStringLiteral("b"), true, false,
         QStringList(head) << "-" << "Split at cursor" << "Merge into previous card" << "-" << "Move out of section" << "Delete"},
        {"an image card", std::nullopt, true, true,
         QStringList(head) << "Caption position" << "-" << "Merge into previous card" << "-" << "Move out of section" << "Delete"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        CardStyleMenuModel model;
        model.cardId = "a";
        model.splitPoint = r.split;
        model.mergeAllowed = r.merge;
        model.imageCard = r.image;
        model.shape = "rounded";
        QStringList labels;
        // Separators are entries with an empty label and are written as a dash, so that their
        // places are compared along with the rows.
        for (const FrostedMenuEntry &e : cardStyleMenuEntries(model, Qt::white, Qt::black))
            labels << (e.label.isEmpty() ? QStringLiteral("-") : e.label);
        EXPECT_EQ(labels, r.labels);
    }
    CardStyleMenuModel styled;
    styled.shape = "rounded";
    styled.preset = "success";
    const auto entries = cardStyleMenuEntries(styled, Qt::white, Qt::black);
    // The positions count separators: 0 is the preset, 1 a separator, 2 the card colour, 3 the
    // frame and 4 the shape.
    EXPECT_EQ(entries[0].submenuHint, std::optional<QString>("Success"));
    EXPECT_EQ(entries[3].submenuHint, std::optional<QString>("Default")) << "no valid frame";
    EXPECT_EQ(entries[4].submenuHint, std::optional<QString>("Rounded"));
    // An empty value after the colon stands for removing the key, so the entry for the default
    // shape carries no name.
    EXPECT_EQ(entries[4].children[0].value, QVariant("shape:")) << "rounded is stored as no shape";
    EXPECT_TRUE(entries[4].children[0].selected);
}

TEST(SectionEdgeMenuEntries, TheWidthIsShownOnlyForTheThreeNamedWidths) {
    struct Row {
        std::optional<double> width;
        std::optional<QString> hint;
        const char *marked; // the marked width entry, or none
    };
    // No stored width means Medium. A stored width of 2 is none of the three named ones, so the
    // menu shows no hint and marks no entry, instead of rounding to the nearest.
    const Row rows[] = {{1.0, "Thin", "Thin"}, {std::nullopt, "Medium", "Medium"}, {3.0, "Thick", "Thick"}, {2.0, std::nullopt, nullptr}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.width.value_or(-1));
        CanvasEdge edge;
        edge.id = "e";
        edge.fromNode = "a";
        edge.toNode = "b";
        edge.strokeWidth = r.width;
        const auto entries = sectionEdgeMenuEntries(edge, false);
        // The entry is found by its label, so the test does not depend on its position in the
        // menu.
        const auto widths = std::find_if(entries.cbegin(), entries.cend(), [](const FrostedMenuEntry &e) { return e.label == "Line width"; });
        ASSERT_NE(widths, entries.cend());
        EXPECT_EQ(widths->submenuHint, r.hint);
        QStringList marked;
        for (const FrostedMenuEntry &e : widths->children)
            if (e.selected)
                marked << e.label;
        // Comparing the list of marked labels also catches two widths marked at the same time.
        EXPECT_EQ(marked, r.marked ? QStringList{r.marked} : QStringList{});
    }
}

} // namespace section_cards_test
} // namespace zd
