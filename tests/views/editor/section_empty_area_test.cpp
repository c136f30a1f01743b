// The empty spots of a free board in the real editor: a tap focuses the section without a caret,
// a double click makes a card there with the caret in it, the secondary-click menu makes, pastes
// into or commands, and a slot hands a new card's box over to what lands next to it.
#include "section_editor_fixture.h"
#include "support/frosted_menu_rows.h"

#include "views/editor/free_region_queries.h"
#include "core/editor/section_membership.h"
#include "core/clipboard/editor_clipboard.h"
#include "core/insert/insert_menu.h"
#include "views/editor/section_chrome.h"
#include "views/editor/section_empty_area.h"
#include "views/editor/section_header_bar.h"
#include "views/editor/section_slots.h"

#include "ui/common/frosted_menu.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/editor.h"
#include "folivane/editor/requests.h"
#include "folivane/view/folivane_view.h"
#include "folivane/input/focus_node.h"

#include <QClipboard>
#include <QLineEdit>
#include <QGuiApplication>

namespace zd {
namespace section_empty_area_test {

using namespace folivane;

// Without `spatial` the paragraph carries no member record. The plain blocks p0 and p9 are made
// this way, and so are the inserted "rule" and "landed", so a box found on those later must have
// been handed over to them.
DocumentNodePtr member(const QString &id, const char *spatial = nullptr) {
    return test::sectionBlock(id, "Card " + id, spatial);
}

// Shared ground for the tests: an editor holding p0, the section header s with its cards, and p9,
// plus helpers that aim real mouse and key events at document points. p0 and p9 lie outside the
// section, so a click on them moves the caret off the board.
class SectionEmptyAreaTest : public test::SectionEditorFixture {
protected:
    // Runs while the fixture's editor still exists, so the menu closes before its owner goes. The
    // clipboard belongs to the whole process: text left in it would add a Paste row to a later
    // test's menu.
    void TearDown() override {
        dismissFrostedMenu();
        QGuiApplication::clipboard()->clear();
        QTest::qWait(1);
    }
    // The cards cover x 0 to 200 and 300 to 500 in stored coordinates. `attrs` has to describe a
    // free section, or there is no region and the check at the end fails. A failed ASSERT in this
    // or another helper returns from the helper alone; the calling test runs on.
    void openBoard(const char *attrs = R"({"layout": "free", "children": ["a", "b"]})", bool withClipboard = false) {
        const NodeList nodes{member("p0"), test::sectionHeader(attrs), member("a", R"({"x": 0, "y": 0, "w": 200})"),
                             member("b", R"({"x": 300, "y": 0, "w": 200})"), member("p9")};
        if (withClipboard)
            openWithClipboard(nodes);
        else
            open(nodes);
        // A snapshot of the board as opened, which emptySpot() and storageOf() read. It does not
        // follow later changes, so a test that needs the board after making a card must ask the
        // layout again.
        geometry = view().documentLayout().freeRegionGeometry("s").value_or(FreeRegionGeometry());
        ASSERT_FALSE(geometry.region.isEmpty()) << "fixture: the board is a region";
    }
    // As the fixture opens, with the editor's copy, cut and paste on the application clipboard.
    void openWithClipboard(const NodeList &nodes, InsertMenuActions actions = {}) {
        // Unlike open(), this passes neither a draft callback nor the fixture's clock: `drafts`
        // stays empty here, and holding `clock` still has no effect on this editor.
        RichDocEditorParams params;
        params.markdown = QStringLiteral("x");
        params.controller = &controller;
        params.clipboardHost = ClipboardHost{};
        params.insertMenuActions = std::move(actions);
        editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(900, 700);
        editor->show();
        QApplication::setActiveWindow(editor.get());
        editor->state().open().initEditorWithNodes(nodes);
        QTest::qWait(40);
        editor->activateWindow();
        editor->inputWidget()->setFocus(Qt::OtherFocusReason);
        // The wait looks for p9 by name, so `nodes` must contain a block with that id, or it runs
        // out and fails.
        ASSERT_TRUE(test::waitUntil([&] { return editor->editorView()->documentLayout().componentRect("p9").has_value(); }));
    }
    FolivaneView &view() { return *editor->editorView(); }
    SectionChrome &chrome() { return editor->sectionChrome(); }
    // Gives a position in the viewport widget, which is what the clicks are sent to, not a global
    // screen position. Rounding to whole pixels can shift a point by up to half a pixel, hence the
    // 0.5 tolerance in the box checks.
    QPoint onScreen(QPointF doc) { return view().documentToViewport(doc).toPoint(); }
    // An empty spot of the board below the first card, in document coordinates.
    QPointF emptySpot() const {
        // 60 in from card a's left edge and 14 above the board's bottom. This is empty as long as
        // card a ends higher than that.
        const QRectF a = geometry.cardRects.value("a");
        return QPointF(a.left() + 60, geometry.region.bottom() - 14);
    }
    // Converts to the coordinates the member records store, so a clicked point can be compared
    // with a card's x and y.
    QPointF storageOf(QPointF doc) const { return FreeRegionView(geometry).toStorage(doc); }
    void click(QPointF doc, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(view().viewport(), button, {}, onScreen(doc));
        QTest::qWait(400); // past the double-click interval
    }
    std::optional<DocumentSelection> selection() { return editor->state().composer()->selection(); }
    // Membership is worked out anew from the current document at each call, so the result is right
    // after an undo too. The order counts, since the tests compare whole lists.
    QStringList members() {
        return SectionMembership(doc()).sectionMembers(doc().getNodeById("s"));
    }
    // Sends the key to the input widget, so the editor's own key handling is tested as well. One
    // call is one undo step; the tests use that to show that a command is a single step.
    void undo() {
        QTest::keyClick(editor->inputWidget(), Qt::Key_Z, Qt::ControlModifier);
        QApplication::processEvents();
    }
    static QWidget *menuRow(const QString &label) { return test::frostedMenuRow(label); }
    QStringList menuLabels() { return test::frostedMenuLabels(); }
    void openMenuAt(QPointF doc) {
        QTest::mouseClick(view().viewport(), Qt::RightButton, {}, onScreen(doc));
        ASSERT_TRUE(test::waitUntil([] { return openFrostedMenuPanel() != nullptr; })) << "the empty-area menu opens";
    }
    // The lookup repeats until the row exists and keeps the row it found. This lets calls be
    // chained through submenus: "2 columns" can be asked for right after "Layout", before its row
    // is there.
    void choose(const QString &label) {
        QWidget *row = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (row = menuRow(label)) != nullptr; })) << label.toStdString();
        QTest::mouseClick(row, Qt::LeftButton);
        QTest::qWait(20);
    }
    // The card made last: the member that is neither a nor b.
    QString newCard() {
        // Meaningful while at most one card has been added, as the first id other than a and b
        // wins: a, b, n gives n. An empty result means no card yet, which is what the waits test
        // for.
        for (const QString &id : members())
            if (id != "a" && id != "b")
                return id;
        return {};
    }
    FreeRegionGeometry geometry;
};

TEST_F(SectionEmptyAreaTest, ADoubleClickOnAnEmptySpotMakesACardThereWithTheCaretInIt) {
    openBoard();
    const QPointF spot = emptySpot();
    const auto found = chrome().emptyArea().freeSectionEmptyAt(spot);
    ASSERT_TRUE(found) << "fixture: the spot is empty";
    EXPECT_EQ(found->sectionId, "s");
    EXPECT_FALSE(chrome().emptyArea().freeSectionEmptyAt(geometry.cardRects.value("b").center())) << "a card is no empty spot";
    // Taken before the clicks, together with the record of card a, so both describe the board
    // before the new card can change it.
    const QPointF at = storageOf(spot);
    const Json before = spatial("a");
    // Two clicks as a hand makes them: the second some 100 ms after the first.
    QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, onScreen(spot));
    // click() cannot be used here: its 400 ms pause would turn the pair into two single taps,
    // which make no card.
    QTest::qWait(100);
    QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, onScreen(spot));
    ASSERT_TRUE(test::waitUntil([&] { return !newCard().isEmpty(); })) << "a card was made";
    const QString card = newCard();
    EXPECT_EQ(members(), QStringList({"a", "b", card})) << "the new card goes after the last member";
    const Json box = spatial(card);
    // The card's corner lies 10 left of and 10 above the spot, but not below zero: a spot stored
    // at x 60 gives 50, one at 5 gives 0 instead of -5.
    EXPECT_NEAR(box["x"].get<double>(), std::max(0.0, at.x() - 10), 0.5);
    EXPECT_NEAR(box["y"].get<double>(), std::max(0.0, at.y() - 10), 0.5);
    EXPECT_EQ(box["w"], 320);
    ASSERT_TRUE(selection());
    EXPECT_EQ(selection()->extent().nodeId(), card) << "the caret is in the new card";
    undo();
    // Node, member list and neighbouring record are all checked after a single undo, because
    // making a card changes the document in more than one place.
    EXPECT_FALSE(editor->state().tryGetNodeById(card)) << "one Ctrl+Z takes the card away";
    EXPECT_EQ(spatial("a"), before);
    EXPECT_EQ(members(), QStringList({"a", "b"}));
}

TEST_F(SectionEmptyAreaTest, ATapOnAnEmptySpotFocusesTheSectionWithoutACaret) {
    openBoard();
    click(geometry.cardRects.value("a").center());
    ASSERT_TRUE(selection()) << "fixture: a caret in the card";
    // Moves caret and pointer off the board first. Otherwise a bar seen after the tap could come
    // from either of them and would prove nothing about the focus.
    click(editor->editorView()->documentLayout().componentRect("p9")->center());
    ASSERT_FALSE(chrome().bars().visible("s")) << "fixture: the caret outside, the pointer off the board";
    click(emptySpot());
    EXPECT_FALSE(selection()) << "the tap clears the caret";
    EXPECT_EQ(chrome().focusedSection(), "s");
    EXPECT_TRUE(chrome().bars().visible("s")) << "the focused section shows its bar";
    EXPECT_EQ(members(), QStringList({"a", "b"})) << "a single tap makes nothing";
    click(editor->editorView()->documentLayout().componentRect("p0")->center());
    EXPECT_FALSE(chrome().focusedSection()) << "a caret elsewhere ends the focus";

    // Without the keyboard: the focus the tap brings may put a caret back; the section stays focused.
    QLineEdit elsewhere(editor.get());
    // A child created after its parent was shown stays hidden until shown itself, and a hidden
    // widget does not take the focus. Being a local, it is destroyed before the fixture's editor,
    // so the parent does not delete it again.
    elsewhere.show();
    elsewhere.setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(test::waitUntil([&] { return !editor->focusNode()->hasFocus(); }));
    click(emptySpot());
    EXPECT_FALSE(selection()) << "no caret after the focus came";
    EXPECT_EQ(chrome().focusedSection(), "s");
}

TEST_F(SectionEmptyAreaTest, TheMenuOffersANewCardTheTitleAndTheCommands) {
    // The title is padded with spaces on purpose: the menu is expected to show it trimmed, as
    // "Trip".
    openBoard(R"({"layout": "free", "title": " Trip ", "children": ["a", "b"]})");
    QGuiApplication::clipboard()->clear();
    openMenuAt(emptySpot());
    EXPECT_EQ(menuLabels(), QStringList({"New card", "Trip", "Rename…", "Appearance", "Background color…", "Layout",
                                         "Export JSON Canvas", "Dissolve"}))
        << "no paste with an empty clipboard, no insert without insert actions";
    const QPointF at = storageOf(emptySpot());
    choose("New card");
    ASSERT_TRUE(test::waitUntil([&] { return !newCard().isEmpty(); }));
    EXPECT_NEAR(spatial(newCard())["x"].get<double>(), std::max(0.0, at.x() - 10), 0.5);
    ASSERT_TRUE(selection());
    EXPECT_EQ(selection()->extent().nodeId(), newCard());

    // The new card covers the first spot: the next menu opens left of it, in the grips' room.
    const auto board = view().documentLayout().freeRegionGeometry("s");
    // Read afresh, because `geometry` still describes the board without the new card.
    ASSERT_TRUE(board);
    openMenuAt(QPointF(board->region.left() + 8, board->region.bottom() - 14));
    choose("Layout");
    choose("2 columns");
    ASSERT_TRUE(test::waitUntil([&] { return attrs()["layout"] == "columns"; })) << "the commands run from here too";
    EXPECT_EQ(attrs()["column_count"], 2);
}

TEST_F(SectionEmptyAreaTest, BackgroundColorFromTheMenuIsStoredAndOneUndoTakesItBack) {
    openBoard(R"({"layout": "free", "children": ["a", "b"], "color": "#FFCDD2"})");
    openMenuAt(emptySpot());
    // Noted before the choice, while the first panel is still there to measure.
    const QPoint opened = openFrostedMenuPanel()->window()->geometry().topLeft();
    choose("Background color…");
    // Yields null until a visible swatch of that name is in the open panel, so the wait below can
    // poll it while the menu changes to the colors.
    auto swatch = [](const char *name) -> QWidget * {
        QWidget *panel = openFrostedMenuPanel();
        QWidget *dot = panel ? panel->window()->findChild<QWidget *>(QString::fromLatin1(name)) : nullptr;
        return dot && dot->isVisible() ? dot : nullptr;
    };
    QWidget *dot = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (dot = swatch("swatch_#BBDEFB")) != nullptr; }));
    // The limit is on the horizontal and vertical shifts added up: 10 across and 14 down passes,
    // 13 and 12 does not.
    EXPECT_LE((dot->window()->geometry().topLeft() - opened).manhattanLength(), 24) << "where the menu was opened";
    QTest::mouseClick(dot, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return attrs().value("color", "") == "#BBDEFB"; })) << attrs().dump();
    EXPECT_EQ(members(), QStringList({"a", "b"})) << "no card is made for the command";
    undo();
    ASSERT_TRUE(test::waitUntil([&] { return attrs().value("color", "") == "#FFCDD2"; })) << attrs().dump();
}

TEST_F(SectionEmptyAreaTest, PasteFillsANewCardAtTheSpot) {
    openBoard(R"({"layout": "free", "children": ["a", "b"]})", true);
    // Set before the menu opens, since the Paste row depends on what the clipboard holds.
    QGuiApplication::clipboard()->setText(QStringLiteral("Pasted words"));
    openMenuAt(emptySpot());
    EXPECT_TRUE(menuLabels().contains("Paste"));
    choose("Paste");
    ASSERT_TRUE(test::waitUntil([&] { return !newCard().isEmpty(); }));
    const QString card = newCard();
    // A second wait, because the card can exist before its text has arrived.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto node = nodeAs<ParagraphNode>(editor->state().tryGetNodeById(card));
        return node && node->text().text() == "Pasted words";
    })) << "the text went into the new card";
    EXPECT_EQ(spatial(card)["w"], 320) << "the card keeps its box";
    EXPECT_TRUE(test::waitUntil([&] { return !chrome().sectionSlots().armed(); })) << "the slot ends at its next look";
    EXPECT_EQ(members(), QStringList({"a", "b", card}));
}

TEST_F(SectionEmptyAreaTest, ABlockInsertedFromTheMenuTakesTheNewCardsPlace) {
    // The insert action puts its block after the caret's paragraph under a new id, as the
    // editor's rule and table actions do.
    InsertMenuActions actions;
    // Works from the caret, so the menu must have put it in the new card before calling the
    // action; with the caret elsewhere the block would land there.
    actions.onHr = [this] {
        const auto selection = editor->state().composer()->selection();
        ASSERT_TRUE(selection);
        editor->state().editor()->execute(
            std::make_shared<InsertNodeAfterNodeRequest>(selection->extent().nodeId(), member("rule")));
    };
    openWithClipboard({member("p0"), test::sectionHeader(R"({"layout": "free", "children": ["a", "b"]})"),
                       member("a", R"({"x": 0, "y": 0, "w": 200})"), member("b", R"({"x": 300, "y": 0, "w": 200})"),
                       member("p9")},
                      std::move(actions));
    // Filled by hand because openBoard() is not used here, and emptySpot() and storageOf() depend
    // on it.
    geometry = view().documentLayout().freeRegionGeometry("s").value_or(FreeRegionGeometry());
    ASSERT_FALSE(geometry.region.isEmpty());
    const QPointF at = storageOf(emptySpot());
    openMenuAt(emptySpot());
    choose("Insert block");
    EXPECT_TRUE(menuRow("Horizontal Rule")) << "the insert actions there are";
    EXPECT_FALSE(menuRow("Table")) << "no entry without an action";
    choose("Horizontal Rule");
    ASSERT_TRUE(test::waitUntil([&] { return members() == QStringList({"a", "b", "rule"}); }))
        << "the inserted block takes the card's place and the empty card goes";
    EXPECT_NEAR(spatial("rule")["x"].get<double>(), std::max(0.0, at.x() - 10), 0.5) << "with the card's box";
    EXPECT_EQ(spatial("rule")["w"], 320);
    EXPECT_FALSE(chrome().sectionSlots().armed());
}

TEST_F(SectionEmptyAreaTest, ANewCardTakesTheSectionsRememberedStyle) {
    openBoard();
    editor->state().sections().adoption().rememberedCardStyles.insert(
        "s", jsonVariant(Json::parse(R"({"color": "#FFCC00", "shape": "cloud"})")));
    // The point is in stored coordinates: 5 - 10 is held at 0, and 30 - 10 gives 20.
    const auto card = chrome().emptyArea().createSectionCardAt("s", QPointF(5, 30));
    ASSERT_TRUE(card);
    const Json record = spatial(*card);
    EXPECT_EQ(record["x"], 0) << "never left of the board";
    EXPECT_EQ(record["y"], 20);
    EXPECT_EQ(record["color"], "#FFCC00");
    EXPECT_EQ(record["shape"], "cloud");
    EXPECT_FALSE(chrome().emptyArea().createSectionCardAt("p0", QPointF(5, 30))) << "no card outside a free section";
}

TEST_F(SectionEmptyAreaTest, ANewCardAfterAnImageGoesAfterItsCaption) {
    const auto meta = [](const char *json) { return jsonVariant(Json::parse(json)); };
    // The caption has no member record and is not among the children; its metadata ties it to the
    // image. Placing a card directly after the last member would therefore split the two.
    open({member("p0"), test::sectionHeader(R"({"layout": "free", "children": ["a", "img"]})"),
          member("a", R"({"x": 0, "y": 0, "w": 200})"),
          std::make_shared<ImageNode>("img", QStringLiteral("att://missing.png"), QString(),
                                      QVariantMap{{"qxSpatial", meta(R"({"x": 300, "y": 0, "w": 200})")}}),
          std::make_shared<ParagraphNode>("cap", AttributedText(QStringLiteral("A cat")),
                                          QVariantMap{{"qxBlockType", "image_caption"}, {"_captionFor", "img"}}),
          member("p9")});
    const auto card = chrome().emptyArea().createSectionCardAt("s", QPointF(40, 200));
    ASSERT_TRUE(card);
    // Counting from 0, the image is at 3 and the caption at 4, so the card goes to 5 and p9 moves
    // on to 6.
    EXPECT_EQ(doc().getNodeIndexById(*card), doc().getNodeIndexById("cap") + 1) << "never between image and caption";
    EXPECT_TRUE(members().contains(*card)) << "and still a card of the board";
    EXPECT_EQ(spatial(*card)["y"], 190);
}

TEST_F(SectionEmptyAreaTest, ASlotHandsTheCardsBoxToWhatLandsAndDropsAnUnusedCard) {
    struct Row {
        const char *name;
        bool land;    // a block lands right after the card
        bool type;    // the card is typed into
        bool elsewhere; // the caret goes to another block
    };
    const Row rows[] = {
        {"landed: the block takes the box, the empty card goes", true, false, false},
        {"typed into: the card stays as it is", false, true, false},
        {"the caret went elsewhere: the empty card goes", false, false, true},
        {"nothing yet: the slot waits", false, false, false},
    };
    // Rows run on a fresh editor, so an outcome cannot leak into the next row.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        openBoard();
        SectionSlots &watch = chrome().sectionSlots();
        const auto card = chrome().emptyArea().createSectionCardAt("s", QPointF(410, 90));
        ASSERT_TRUE(card);
        const Json box = spatial(*card);
        // Armed by hand, since the card is made directly and not through the menu.
        watch.arm("s", *card);
        ASSERT_TRUE(watch.armed());
        Editor &e = *editor->state().editor();
        if (r.land)
            e.execute(std::make_shared<InsertNodeAfterNodeRequest>(*card, member("landed")));
        if (r.type)
            e.execute(std::make_shared<InsertTextRequest>(DocumentPosition(*card, TextNodePosition(0)), QStringLiteral("Hi")));
        if (r.elsewhere)
            e.execute(std::make_shared<ChangeSelectionRequest>(
                DocumentSelection::collapsed(DocumentPosition("p0", TextNodePosition(0))), SelectionChangeType::placeCaret));
        // Called directly, so the outcome can be checked at once without waiting for the slot's
        // own look.
        watch.reconcile();
        const bool cardKept = editor->state().tryGetNodeById(*card) != nullptr;
        if (r.land) {
            EXPECT_FALSE(watch.armed());
            EXPECT_FALSE(cardKept);
            // The landed block came without a record, so equal values show that the card's box was
            // passed on.
            for (const char *k : {"x", "y", "w"})
                EXPECT_EQ(spatial("landed")[k], box[k]) << k;
            EXPECT_EQ(members(), QStringList({"a", "b", "landed"}));
            ASSERT_TRUE(selection());
            EXPECT_EQ(selection()->extent().nodeId(), "landed") << "the caret left in the card moves to what landed";
        } else if (r.type) {
            EXPECT_FALSE(watch.armed());
            EXPECT_TRUE(cardKept);
        } else if (r.elsewhere) {
            EXPECT_FALSE(watch.armed());
            EXPECT_FALSE(cardKept);
            EXPECT_EQ(members(), QStringList({"a", "b"}));
        } else {
            EXPECT_TRUE(watch.armed());
            EXPECT_TRUE(cardKept);
        }
        // Destroys the editor, and `watch` with it, before the next row opens one. Left to the
        // assignment in open(), the new editor would be built while the old one still existed,
        // both with the same controller.
        editor.reset();
    }
}

} // namespace section_empty_area_test
} // namespace zd
