// Free sections in the real editor once their cards are measured and when the editor is too
// narrow for them: a new board settles to its cards' real heights (until the user moves a
// card, or for 1500 ms), and a narrow board's overview opens a card in detail when it is
// clicked, follows the caret and goes back when the caret leaves.
#include "section_editor_fixture.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/section_ops.h"
#include "core/editor/section_membership.h"
#include "core/editor/section_settle.h"
#include "core/editor/snapshot_history.h"
#include "views/editor/section_narrow_mode.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/editor.h"
#include "folivane/editor/requests.h"
#include "folivane/view/folivane_view.h"

namespace zd {
namespace section_free_modes_test {

using namespace folivane;

// The helpers use the `editor` that open() puts up, so a test calls open() before any of them.
// Those that wait for a view look at the section with the id "s", which narrowBoard() sets up; a
// board made by a command gets an id of its own and is found through headerOfP2().
class FreeModesTest : public test::SectionEditorFixture {
protected:
    SingleColumnDocumentLayout &layout() { return editor->editorView()->documentLayout(); }
    // Gives a pointer to an entry of the layout's list, or null when no row group has the id.
    // showsOverview() looks it up again on each try instead of keeping it, since a new layout may
    // replace the entry.
    const LayoutRowGroup *group(const QString &id) {
        for (const LayoutRowGroup &g : layout().rowGroups())
            if (g.id == id) return &g;
        return nullptr;
    }
    // The node at the moving end of the selection. Without a selection it is an empty string, so a
    // comparison with a block id just fails.
    QString caretNode() {
        const auto s = editor->state().composer()->selection();
        return s ? s->extent().nodeId() : QString();
    }
    // Takes document coordinates, as the layout's rectangles have them, and converts them at the
    // moment of the click. A rectangle read before a change of view has to be read again if its
    // block moved.
    void click(QPointF documentPoint) {
        QTest::mouseClick(editor->editorView()->viewport(), Qt::LeftButton, {},
                          editor->editorView()->documentToViewport(documentPoint).toPoint());
        QTest::qWait(400); // past the double-click interval
    }
    // Waits until section "s" shows as an overview (or not).
    bool showsOverview(bool overview) {
        // Lays out on each try, so the answer is about the current width and not the last paint. A
        // section with no group or no free region matches neither value: waiting for `false` means
        // waiting for a detail view, not for the board to be missing.
        return test::waitUntil([&] {
            editor->editorView()->ensureLaidOut();
            const LayoutRowGroup *g = group("s");
            return g && g->freeRegion && g->freeRegion->overview == overview;
        });
    }
    // Keeps a stored 0 apart from no stored place: a `y` that is absent or no number gives
    // nullopt, which never equals 0.0.
    std::optional<double> storedY(const QString &id) {
        const Json s = spatial(id);
        return s.is_object() && s.contains("y") && s["y"].is_number() ? std::optional<double>(s["y"].get<double>())
                                                                     : std::nullopt;
    }
    // Selects from the start of `from` to the end of the text of `to`, which must be a text node.
    // makeFreeSection() takes no argument, so this selection is what decides which blocks become
    // cards.
    void selectAcross(const QString &from, const QString &to) {
        const auto last = nodeAs<TextNode>(editor->state().tryGetNodeById(to));
        ASSERT_TRUE(last);
        editor->state().composer()->setSelectionWithReason(
            DocumentSelection(DocumentPosition(from, TextNodePosition(0)),
                              DocumentPosition(to, TextNodePosition(int(last->text().text().length())))));
        QApplication::processEvents();
    }
    // The command picks the header's id, so the header is found by its place directly before the
    // first card. The callers then assert that this id has a pending settle, which catches the
    // case where p1 still stands there because no board was made.
    QString headerOfP2() {
        const int at = doc().getNodeIndexById("p2");
        return at > 0 ? doc().getNodeAt(at - 1)->id() : QString();
    }
};

// Four blocks that become a board of two rows: three cards side by side, one below them.
NodeList fourLongParagraphs() {
    // The text of p3 is the longest of the first row (5 repeats against 3 and 1), so at equal card
    // widths a second row placed by p2 or p4 would start too high and be noticed.
    const QString words = QStringLiteral("Words enough to wrap over several lines once the block is a card of its narrow width. ");
    return {test::sectionBlock("p1", QStringLiteral("Before")), test::sectionBlock("p2", words.repeated(3)),
            test::sectionBlock("p3", words.repeated(5)), test::sectionBlock("p4", words),
            test::sectionBlock("p5", words), test::sectionBlock("p6", QStringLiteral("After"))};
}

TEST_F(FreeModesTest, ANewBoardSettlesToItsMeasuredHeights) {
    open(fourLongParagraphs());
    selectAcross("p2", "p5");
    controller.sections().makeFreeSection();
    const QString s = headerOfP2();
    ASSERT_TRUE(editor->state().sections().pendingSettles.contains(s));
    // Counted after the board was made, so the board's own step is in the number and only a step
    // added by the settle could change it.
    const size_t undoSteps = editor->state().history().undoStack().size();
    // The second row starts 8 under the real bottom of the tallest card of the first.
    auto settled = [&] {
        editor->editorView()->ensureLaidOut();
        const auto geometry = layout().freeRegionGeometry(s);
        // Until all four cards have a measured height the row's bottom is not known, and the wait
        // goes on.
        if (!geometry || geometry->storedHeights.size() != 4) return false;
        const auto &h = geometry->storedHeights;
        // With heights of 60, 100 and 20 in the first row, p5 has to be stored at 100 + 8 = 108,
        // give or take less than 1.
        const double firstRow = std::max({h.value("p2"), h.value("p3"), h.value("p4")});
        const auto y5 = storedY("p5");
        return storedY("p2") == 0.0 && storedY("p3") == 0.0 && y5 && std::abs(*y5 - (firstRow + 8)) < 1;
    };
    EXPECT_TRUE(test::waitUntil(settled)) << "p3 " << spatial("p3").dump() << " p5 " << spatial("p5").dump();
    EXPECT_TRUE(editor->state().sections().pendingSettles.contains(s)) << "later reports settle again until it expires";
    EXPECT_EQ(editor->state().history().undoStack().size(), undoSteps) << "the settle adds no undo step";
    ASSERT_FALSE(drafts.empty());
    const Json stored = Json::parse(drafts.back().toStdString())["doc"]["blocks"]["p5"]["attrs"]["spatial"];
    // The two fallbacks differ (-1 and 0), so a `y` missing on both sides is not taken for a
    // match.
    EXPECT_NEAR(stored.value("y", -1.0), storedY("p5").value_or(0), 0.01) << "the settled place is in the saved draft";
}

// Calls the settling directly with invented heights and a set age instead of waiting for a layout,
// so that each row has one single reason to go on or to end.
TEST_F(FreeModesTest, SettlingStopsForAMovedCardAndAfterItsTime) {
    struct Row {
        const char *name;
        bool moveCard;
        qint64 ageMs;
        bool keepsEntry;
    };
    // The limit is inclusive: an age of 1500 still settles and 1501 does not. The moved card has
    // age 0, so only the move can end that row's settling.
    const Row rows[] = {
        {"a card the user moved: nothing is settled, the settling ends", true, 0, false},
        {"a report 1501 ms later: nothing is settled, the settling ends", false, 1501, false},
        {"a report 1500 ms later still settles", false, 1500, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        open(fourLongParagraphs());
        selectAcross("p2", "p5");
        controller.sections().makeFreeSection();
        const QString s = headerOfP2();
        // A reference into the state of this row's editor. It must not be used after the
        // editor.reset() at the end of the loop body.
        auto &pending = editor->state().sections().pendingSettles;
        ASSERT_TRUE(pending.contains(s));
        // Heights no layout gives here: the card of the second row would go to 508.
        const QHash<QString, double> heights{{"p2", 500}, {"p3", 500}, {"p4", 500}, {"p5", 500}};
        // The heights the settle saw last are those of its estimate.
        pending.find(s)->settle.lastHeights.clear();
        if (r.moveCard) {
            // The patch names only `x`: a move sideways is enough to end the settling, though the
            // height of the rows does not depend on it.
            Json patch = Json::object();
            patch["x"] = 200;
            editor->state().editor()->execute(std::make_shared<ReplaceNodeRequest>(
                "p5", withSectionSpatialPatch(doc().getNodeById("p5"), patch)));
        }
        // Read after the move, so a difference later on can only come from the settle.
        const auto y5 = storedY("p5");
        // Held, so the report comes exactly that long after the board was made.
        clock.hold();
        // Moves the time the board was made back instead of the clock forward. At 1500 a single
        // millisecond passing before the settle reads the clock would make it 1501 and turn the
        // result round.
        pending.find(s)->atMs = clock.nowMs() - r.ageMs;
        FreeSectionSettling(editor->state()).settleFreeSection(s, heights);
        clock.release();
        EXPECT_EQ(pending.contains(s), r.keepsEntry);
        // 508 is the tallest first-row height, 500, plus the gap of 8. When the settling has
        // ended, the place read before the report has to stand.
        EXPECT_EQ(storedY("p5"), r.keepsEntry ? std::optional<double>(508) : y5);
        EXPECT_EQ(storedY("p3"), 0.0);
        editor.reset();
    }
}

// The cards reach from 0 to 320 and from 380 to 700, so the board needs 700 and cannot fit an
// editor 680 wide, while it fits at the width the fixture opens with.
NodeList narrowBoard() {
    return {test::sectionBlock("p0", QStringLiteral("Before the board")),
            test::sectionHeader(R"({"layout": "free", "children": ["a", "b"]})"),
            test::sectionBlock("a", QStringLiteral("First card"), R"({"x": 0, "y": 0, "w": 320})"),
            test::sectionBlock("b", QStringLiteral("Second card, with words on either side of its middle"), R"({"x": 380, "y": 0, "w": 320})"),
            test::sectionBlock("p9", QStringLiteral("After the board"))};
}

TEST_F(FreeModesTest, AClickOnAnOverviewCardOpensItInDetailUntilTheCaretLeaves) {
    open(narrowBoard());
    editor->resize(680, 700);
    ASSERT_TRUE(showsOverview(true));
    SectionNarrowMode &narrow = *editor->sectionNarrowMode();
    EXPECT_EQ(narrow.sectionNarrowOverviewOf("s"), std::optional<bool>(true));
    const QString caretBefore = caretNode();
    // Measured while the overview shows, where the cards are drawn at other places than in detail.
    // The drag at the end uses it again, when the overview is back at the same width.
    const QRectF b = layout().freeRegionGeometry("s")->cardRects.value("b");
    click(b.center());
    ASSERT_TRUE(showsOverview(false)) << "the click opened the section in detail";
    EXPECT_EQ(narrow.sectionNarrowOverviewOf("s"), std::optional<bool>(false));
    ASSERT_TRUE(test::waitUntil([&] { return caretNode() == "b"; })) << "the caret went into the clicked card";
    const auto selection = editor->state().composer()->selection();
    // The click hit the middle of the card, which has words on both sides, so a caret put at the
    // clicked point would not be at the end and would fail here.
    EXPECT_EQ(selection->extent().nodePosition(), doc().getNodeById("b")->endPosition()) << "at the end of its text";
    

    // In detail the board takes clicks like any other text.
    click(layout().componentRect("a")->center());
    EXPECT_EQ(caretNode(), "a");
    EXPECT_EQ(narrow.sectionNarrowOverviewOf("s"), std::optional<bool>(false));

    // The caret leaving the section puts it back to its overview.
    click(layout().componentRect("p9")->center());
    EXPECT_EQ(caretNode(), "p9");
    EXPECT_TRUE(showsOverview(true));
    const QRectF a = layout().freeRegionGeometry("s")->cardRects.value("a");
    EXPECT_NE(caretBefore, "a");
    // A drag across the overview selects nothing in it.
    QTest::mousePress(editor->editorView()->viewport(), Qt::LeftButton, {},
                      editor->editorView()->documentToViewport(a.center()).toPoint());
    // Pressed on a and released on b. The caret stays in p9, so neither the card of the press nor
    // that of the release was opened.
    QTest::mouseMove(editor->editorView()->viewport(), editor->editorView()->documentToViewport(b.center()).toPoint());
    QTest::mouseRelease(editor->editorView()->viewport(), Qt::LeftButton, {},
                        editor->editorView()->documentToViewport(b.center()).toPoint());
    // Leaves time for a late opening, which would otherwise come after the checks and go unseen.
    QTest::qWait(400);
    EXPECT_EQ(caretNode(), "p9") << "a press that ends on another card opens nothing";
    EXPECT_TRUE(showsOverview(true));
}

TEST_F(FreeModesTest, TheToggleOpensTheFirstCardAndClosesTheDetail) {
    open(narrowBoard());
    SectionNarrowMode &narrow = *editor->sectionNarrowMode();
    // The value has three states: nullopt when the board fits, true for the overview and false for
    // the detail view.
    EXPECT_EQ(narrow.sectionNarrowOverviewOf("s"), std::nullopt) << "a board that fits is not narrow";
    editor->resize(680, 700);
    ASSERT_TRUE(showsOverview(true));
    // The same call goes both ways: from the overview into the detail with the caret in the first
    // card, and from the detail back with the selection cleared.
    narrow.toggleSectionNarrowMode("s");
    ASSERT_TRUE(showsOverview(false));
    ASSERT_TRUE(test::waitUntil([&] { return caretNode() == "a"; })) << "the first card holds the caret";
    narrow.toggleSectionNarrowMode("s");
    EXPECT_TRUE(showsOverview(true));
    EXPECT_FALSE(editor->state().composer()->selection()) << "the caret in the closed section is cleared";
    narrow.toggleSectionNarrowMode("unknown");
    EXPECT_TRUE(showsOverview(true)) << "a section without cards is not opened";
    // Back at a width the board fits: it shows whole and nothing was rewritten.
    const Json a = spatial("a"), b = spatial("b"), s = attrs();
    editor->resize(1200, 700);
    EXPECT_TRUE(test::waitUntil([&] {
        editor->editorView()->ensureLaidOut();
        return !narrow.sectionNarrowOverviewOf("s").has_value();
    }));
    EXPECT_EQ(spatial("a"), a);
    EXPECT_EQ(spatial("b"), b);
    EXPECT_EQ(attrs(), s);
}

TEST_F(FreeModesTest, TheOverviewShowsItsHintUntilADetailIsOpened) {
    open(narrowBoard());
    int used = 0;
    RichDocEditorParams params = editor->params();
    params.sectionOverviewHintMayShow = true;
    params.onSectionOverviewHintShown = [&] { ++used; };
    // Set before the resize, so the very first overview may already show the hint. `used` is
    // captured by reference and has to outlive the calls.
    editor->setParams(params);
    editor->resize(680, 700);
    ASSERT_TRUE(showsOverview(true));
    // An empty rectangle means either no hint or no geometry at all. The checks for an empty
    // footer therefore come after showsOverview() has found the region.
    auto footer = [&] {
        editor->editorView()->ensureLaidOut();
        const auto geometry = layout().freeRegionGeometry("s");
        return geometry ? geometry->footer : QRectF();
    };
    ASSERT_TRUE(test::waitUntil([&] { return !footer().isEmpty(); })) << "room for the hint under the overview";
    EXPECT_GE(footer().top(), layout().freeRegionGeometry("s")->cardRects.value("a").bottom());
    EXPECT_GE(layout().componentRect("p9")->top(), footer().bottom()) << "the next block comes below the hint";
    editor->sectionNarrowMode()->enterSectionDetail("s", "a");
    ASSERT_TRUE(showsOverview(false));
    EXPECT_EQ(used, 1) << "opening a detail uses the hint up";
    EXPECT_TRUE(footer().isEmpty()) << "no hint under a detail";
    ASSERT_TRUE(test::waitUntil([&] { return caretNode() == "a"; }));
    click(layout().componentRect("p9")->center());
    ASSERT_TRUE(showsOverview(true));
    // The parameters still allow the hint, as the test never changes them back. The editor itself
    // has to remember that it was used up.
    EXPECT_TRUE(footer().isEmpty()) << "the overview shows no hint once it is used up";
    editor->sectionNarrowMode()->enterSectionDetail("s", "b");
    EXPECT_EQ(used, 1) << "told once";
}

TEST_F(FreeModesTest, EnteringTheDetailOfACardThatIsGoneOnlyFocusesTheEditor) {
    open(narrowBoard());
    editor->resize(680, 700);
    ASSERT_TRUE(showsOverview(true));
    const QString before = caretNode();
    editor->sectionNarrowMode()->enterSectionDetail("s", "gone");
    ASSERT_TRUE(showsOverview(false));
    // Placing the caret may come after the call, as the waits in the other tests allow for, so a
    // wrong placement gets time to show before the caret is compared.
    QTest::qWait(50);
    EXPECT_EQ(caretNode(), before);
    EXPECT_TRUE(editor->inputWidget()->hasFocus());
}

} // namespace section_free_modes_test
} // namespace zd
