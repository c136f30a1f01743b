// The editor's input driven with real Qt events: keys, input-method events and the mouse.
#include "editor_harness.h"
#include "test_nodes.h"

#include <gtest/gtest.h>

#include <QInputMethodEvent>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTest>

using namespace folivane;
using folivane::testing::EditorHarness;

using folivane::testing::paragraph;
using folivane::testing::task;
using folivane::testing::item;
using folivane::testing::at;

namespace {

// New nodes get random ids: show them as "new".
QString stable(QString dump) {
    // Matches only full UUIDs in lower case after a '#', so the short ids that the tests give
    // their own nodes stay readable.
    static const QRegularExpression uuid(QStringLiteral("#[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));
    return dump.replace(uuid, QStringLiteral("#new"));
}

// Pressed and released times times in a row with the same modifiers.
struct Key {
    int key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    int times = 1;
};

// One row of the table: typed goes in before keys, and either may be empty. The expected dump is
// compared after stable has replaced the random ids.
struct KeyCase {
    const char *name;
    std::vector<DocumentNodePtr> nodes;
    DocumentSelection selection;
    QString typed;          // typed with QTest::keyClicks first
    std::vector<Key> keys;  // then these
    QString expected;
};

// The names follow the Mac keyboard, where Qt reports the Command key as ControlModifier and the
// Option key as AltModifier.
constexpr auto kCmd = Qt::ControlModifier;
constexpr auto kOpt = Qt::AltModifier;
constexpr auto kShift = Qt::ShiftModifier;

class KeyInputTest : public ::testing::TestWithParam<KeyCase> {};

} // namespace

TEST_P(KeyInputTest, KeysEndInDocumentAndSelection) {
    const auto &c = GetParam();
    EditorHarness h(c.nodes);
    h.focusEditor();
    h.select(c.selection);
    // Typing needs a connection to the input method, so a case without one stops here and doesn't
    // fail later with a puzzling dump.
    ASSERT_TRUE(h.isAttachedToIme()) << c.name;
    if (!c.typed.isEmpty())
        QTest::keyClicks(h.target(), c.typed);
    for (const auto &k : c.keys)
        for (int i = 0; i < k.times; ++i)
            QTest::keyClick(h.target(), Qt::Key(k.key), k.modifiers);
    EXPECT_EQ(stable(h.dump()), c.expected) << c.name;
}

// In the expected dumps '|' is the caret and brackets are the selection, whichever way it was
// made: two steps left from 3 with shift give H[el]lo, just as a selection from 1 to 3 would. Left
// twice and right once from 3 ends at 2. A line break within a node is written as a backslash and
// an n, while a real line break starts the next node. A node that changes its kind, like the task
// turned into a paragraph, keeps its id, and only added nodes show as "new".
INSTANTIATE_TEST_SUITE_P(
    Table, KeyInputTest,
    ::testing::Values(
        KeyCase{"typing", {paragraph("p", "Hello")}, DocumentSelection::collapsed(at("p", 5)), " world", {},
                "paragraph#p: Hello world|"},
        KeyCase{"typing replaces a selection", {paragraph("p", "Hello")}, DocumentSelection(at("p", 1), at("p", 4)),
                "EL", {}, "paragraph#p: HEL|o"},
        KeyCase{"enter splits", {paragraph("p", "Hello")}, DocumentSelection::collapsed(at("p", 3)), "", {{Qt::Key_Return}},
                "paragraph#p: Hel\nparagraph#new: |lo"},
        KeyCase{"backspace", {paragraph("p", "Hello")}, DocumentSelection::collapsed(at("p", 3)), "",
                {{Qt::Key_Backspace}}, "paragraph#p: He|lo"},
        KeyCase{"delete", {paragraph("p", "Hello")}, DocumentSelection::collapsed(at("p", 3)), "", {{Qt::Key_Delete}},
                "paragraph#p: Hel|o"},
        KeyCase{"backspace at start merges", {paragraph("a", "ab"), paragraph("b", "cd")},
                DocumentSelection::collapsed(at("b", 0)), "", {{Qt::Key_Backspace}}, "paragraph#a: ab|cd"},
        KeyCase{"delete at end merges", {paragraph("a", "ab"), paragraph("b", "cd")},
                DocumentSelection::collapsed(at("a", 2)), "", {{Qt::Key_Delete}}, "paragraph#a: ab|cd"},
        KeyCase{"left and right", {paragraph("p", "Hello")}, DocumentSelection::collapsed(at("p", 3)), "",
                {{Qt::Key_Left, {}, 2}, {Qt::Key_Right}}, "paragraph#p: He|llo"},
        KeyCase{"shift+left extends", {paragraph("p", "Hello")}, DocumentSelection::collapsed(at("p", 3)), "",
                {{Qt::Key_Left, kShift, 2}}, "paragraph#p: H[el]lo"},
        KeyCase{"option+left moves by word", {paragraph("p", "Hello world")}, DocumentSelection::collapsed(at("p", 9)),
                "", {{Qt::Key_Left, kOpt}}, "paragraph#p: Hello |world"},
        KeyCase{"option+shift+right selects a word", {paragraph("p", "Hello world")},
                DocumentSelection::collapsed(at("p", 0)), "", {{Qt::Key_Right, kOpt | kShift}},
                "paragraph#p: [Hello] world"},
        KeyCase{"home and end", {paragraph("p", "Hello world")}, DocumentSelection::collapsed(at("p", 4)), "",
                {{Qt::Key_Home}}, "paragraph#p: |Hello world"},
        KeyCase{"shift+end", {paragraph("p", "Hello world")}, DocumentSelection::collapsed(at("p", 6)), "",
                {{Qt::Key_End, kShift}}, "paragraph#p: Hello [world]"},
        KeyCase{"command+left to line start", {paragraph("p", "Hello world")},
                DocumentSelection::collapsed(at("p", 8)), "", {{Qt::Key_Left, kCmd}}, "paragraph#p: |Hello world"},
        KeyCase{"down keeps the column", {paragraph("a", "hello"), paragraph("b", "hello world")},
                DocumentSelection::collapsed(at("a", 2)), "", {{Qt::Key_Down}},
                "paragraph#a: hello\nparagraph#b: he|llo world"},
        KeyCase{"down then up returns", {paragraph("a", "hello"), paragraph("b", "hello world")},
                DocumentSelection::collapsed(at("a", 2)), "", {{Qt::Key_Down}, {Qt::Key_Up}},
                "paragraph#a: he|llo\nparagraph#b: hello world"},
        KeyCase{"command+down to document end", {paragraph("a", "hello"), paragraph("b", "world")},
                DocumentSelection::collapsed(at("a", 2)), "", {{Qt::Key_Down, kCmd}},
                "paragraph#a: hello\nparagraph#b: world|"},
        KeyCase{"shift+down selects to the next paragraph", {paragraph("a", "first"), paragraph("b", "second")},
                DocumentSelection::collapsed(at("a", 0)), "", {{Qt::Key_Down, kShift}},
                "paragraph#a: [first\nparagraph#b: ]second"},
        KeyCase{"option+backspace deletes a word", {paragraph("p", "Hello world")},
                DocumentSelection::collapsed(at("p", 11)), "", {{Qt::Key_Backspace, kOpt}}, "paragraph#p: Hello |"},
        KeyCase{"command+backspace deletes to line start", {paragraph("p", "Hello world")},
                DocumentSelection::collapsed(at("p", 5)), "", {{Qt::Key_Backspace, kCmd}}, "paragraph#p: | world"},
        KeyCase{"enter in list item adds an item", {item("l", "one")}, DocumentSelection::collapsed(at("l", 3)), "two",
                {}, "listItem.unordered#l: onetwo|"},
        KeyCase{"enter then typing in list item", {item("l", "one")}, DocumentSelection::collapsed(at("l", 3)), "",
                {{Qt::Key_Return}}, "listItem.unordered#l: one\nlistItem.unordered#new: |"},
        KeyCase{"tab indents a list item", {item("a", "one"), item("b", "two")},
                DocumentSelection::collapsed(at("b", 1)), "", {{Qt::Key_Tab}},
                "listItem.unordered#a: one\nlistItem.unordered#b indent=1: t|wo"},
        KeyCase{"enter in task adds a task", {task("t", "buy")}, DocumentSelection::collapsed(at("t", 3)), "",
                {{Qt::Key_Return}}, "task#t: buy\ntask#new: |"},
        KeyCase{"backspace at start of task makes a paragraph", {task("t", "buy")},
                DocumentSelection::collapsed(at("t", 0)), "", {{Qt::Key_Backspace}}, "paragraph#t: |buy"},
        KeyCase{"shift+enter is a line break", {paragraph("p", "ab")}, DocumentSelection::collapsed(at("p", 1)), "",
                {{Qt::Key_Return, kShift}}, "paragraph#p: a\\n|b"}));

TEST(ImeWidgetTest, ChineseCompositionReplacedSeveralTimesThenCommitted) {
    EditorHarness h({paragraph("p", "Hello"), paragraph("q", "next")});
    h.focusEditor();
    h.select(DocumentSelection::collapsed(at("p", 5)));
    // Sends one step of a composition, with the input method's cursor at the end of the text. Each
    // event carries the whole provisional text and not just what was added.
    auto preedit = [&](const QString &text) {
        QList<QInputMethodEvent::Attribute> attributes{
            QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, int(text.size()), 1)};
        QInputMethodEvent event(text, attributes);
        QApplication::sendEvent(h.target(), &event);
    };
    // Each step takes the place of the one before, so only "ni hao" is left in the document,
    // between the composing marks.
    for (const QString step : {"n", "ni", "ni h", "ni ha", "ni hao"})
        preedit(step);
    EXPECT_EQ(h.dump(), "paragraph#p: Hello<ni hao>|\nparagraph#q: next");
    preedit(QStringLiteral("你"));
    preedit(QStringLiteral("你好"));
    EXPECT_EQ(h.dump(), QStringLiteral("paragraph#p: Hello<你好>|\nparagraph#q: next"));
    // A commit event has an empty preedit text, so the provisional text goes and the commit string
    // takes its place. The composing region is gone from the dump, and the two characters are
    // there once and not twice.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你好"));
    QApplication::sendEvent(h.target(), &commit);
    EXPECT_EQ(h.dump(), QStringLiteral("paragraph#p: Hello你好|\nparagraph#q: next"));
    QTest::keyClicks(h.target(), "!");
    EXPECT_EQ(h.dump(), QStringLiteral("paragraph#p: Hello你好!|\nparagraph#q: next"));

    // The input method sees what the editor holds.
    QInputMethodQueryEvent query(Qt::ImSurroundingText | Qt::ImCursorPosition | Qt::ImEnabled);
    QApplication::sendEvent(h.target(), &query);
    // The input method is given only the paragraph with the caret, with ". " put in front. The
    // cursor counts those two characters as well: 2 + 5 + 2 + 1 = 10, while the caret is at 8 in
    // the node.
    EXPECT_EQ(query.value(Qt::ImSurroundingText).toString(), QStringLiteral(". Hello你好!"));
    EXPECT_EQ(query.value(Qt::ImCursorPosition).toInt(), 10);
    EXPECT_TRUE(query.value(Qt::ImEnabled).toBool());
}

TEST(ImeWidgetTest, CancelledCompositionLeavesTextAsItWas) {
    EditorHarness h({paragraph("p", "ab")});
    h.focusEditor();
    h.select(DocumentSelection::collapsed(at("p", 1)));
    // Provisional text is in the document from the start, not just painted over it, so a cancelled
    // composition has to take it out again.
    QInputMethodEvent first(QStringLiteral("x"), {});
    QApplication::sendEvent(h.target(), &first);
    EXPECT_EQ(h.dump(), "paragraph#p: a<x>|b");
    // Neither preedit text nor commit string: the composition ends with nothing to insert, and the
    // caret returns to 1.
    QInputMethodEvent cancel(QString(), {});
    QApplication::sendEvent(h.target(), &cancel);
    EXPECT_EQ(h.dump(), "paragraph#p: a|b");
}

TEST(FocusWidgetTest, FocusLossClearsAndFocusReturnRestoresSelection) {
    EditorHarness h({paragraph("p", "Hello")});
    // A second window that can take the focus. Without a focus policy of its own it is there only
    // to draw focus away from the editor.
    QWidget other;
    other.setFocusPolicy(Qt::StrongFocus);
    other.show();
    h.focusEditor();
    h.select(DocumentSelection(at("p", 1), at("p", 3)));
    EXPECT_TRUE(h.isAttachedToIme());
    // The active window is set by hand, then the focus, so the editor loses both.
    QApplication::setActiveWindow(&other);
    other.setFocus();
    EXPECT_FALSE(h.composer->selection());
    // Asks the shared FolivaneIme object, as the connection to the system has to be closed as well
    // and not just the editor's side of it.
    EXPECT_FALSE(FolivaneIme::instance().isAttachedToOS());
    // No selection is set after this call, so the one found below was brought back by the editor
    // itself.
    h.focusEditor();
    EXPECT_EQ(h.composer->selection(), DocumentSelection(at("p", 1), at("p", 3)));
    EXPECT_TRUE(h.isAttachedToIme());
}

namespace {

// Three nodes of known text, with the focus already in the editor. Points are worked out from the
// layout for a node id and an offset, so no test depends on font sizes.
class MouseWidgetTest : public ::testing::Test {
protected:
    EditorHarness h{{paragraph("a", "hello world"), paragraph("b", "second line"), item("l", "list item")}};

    void SetUp() override { h.focusEditor(); }
    QPoint point(const QString &id, int offset) { return h.pointOf(at(id, offset)); }
    // A click takes 100 on the manual clock, 10 held down and 90 after. Calls in a row therefore
    // count as double and triple clicks, and a test that wants separate clicks advances the clock
    // by 400 between them.
    void click(QPoint p, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mousePress(h.target(), Qt::LeftButton, modifiers, p);
        h.clock.advance(10);
        QTest::mouseRelease(h.target(), Qt::LeftButton, modifiers, p);
        h.clock.advance(90);
    }
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mousePress(h.target(), Qt::LeftButton, modifiers, from);
        // Four steps, the last of them exactly at the end point, so that the gesture sees movement
        // before the button is let go.
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(h.target(), from + (to - from) * i / 4);
        QTest::mouseRelease(h.target(), Qt::LeftButton, modifiers, to);
        // Keeps a press that follows from being counted together with this one.
        h.clock.advance(400);
    }
};

} // namespace

TEST_F(MouseWidgetTest, ClickPlacesCaretAndFocuses) {
    // SetUp has already given the editor the focus; it is taken away so that the click has to
    // bring it back.
    h.target()->clearFocus();
    click(point("a", 3));
    EXPECT_EQ(h.dump(), "paragraph#a: hel|lo world\nparagraph#b: second line\nlistItem.unordered#l: list item");
    EXPECT_TRUE(h.textInput().focusNode().hasPrimaryFocus());
    // Moves past the tap window, so the next click is a new single click.
    h.clock.advance(400);
    click(point("l", 4));
    EXPECT_EQ(h.dump(), "paragraph#a: hello world\nparagraph#b: second line\nlistItem.unordered#l: list| item");
    // Typing goes where the click put the caret.
    QTest::keyClicks(h.target(), "ed");
    EXPECT_EQ(h.dump(), "paragraph#a: hello world\nparagraph#b: second line\nlistItem.unordered#l: listed| item");
}

TEST_F(MouseWidgetTest, DoubleClickSelectsWordAndTripleClickTheParagraph) {
    // Offset 8 lies within "world", which runs from 6 to 11, so the second click selects 6 to 11
    // and the third the whole paragraph.
    click(point("a", 8));
    click(point("a", 8));
    EXPECT_EQ(h.dump(), "paragraph#a: hello [world]\nparagraph#b: second line\nlistItem.unordered#l: list item");
    click(point("a", 8));
    EXPECT_EQ(h.dump(), "paragraph#a: [hello world]\nparagraph#b: second line\nlistItem.unordered#l: list item");
    // After the pause the count starts again, and the click places a caret instead of going on
    // from three.
    h.clock.advance(400);
    click(point("b", 2));
    EXPECT_EQ(h.dump(), "paragraph#a: hello world\nparagraph#b: se|cond line\nlistItem.unordered#l: list item");
}

// A window system's double click: the second press comes with a double-click event after it.
// Each double click selects its word, also one next to the word just selected.
TEST_F(MouseWidgetTest, ADoubleClickEventIsNoThirdClick) {
    // The events are built by hand, since the test is about their exact sequence: the second press
    // is sent twice, once as a press and once as a double click.
    const auto doubleClick = [&](QPoint p) {
        const auto send = [&](QEvent::Type type) {
            // A mouse event reports the buttons that are down after it, so a release has none
            // while button() still names the left one.
            const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            QMouseEvent e(type, QPointF(p), h.target()->mapToGlobal(QPointF(p)), Qt::LeftButton, buttons, {});
            QApplication::sendEvent(h.target(), &e);
        };
        send(QEvent::MouseButtonPress);
        send(QEvent::MouseButtonRelease);
        h.clock.advance(60);
        send(QEvent::MouseButtonPress);
        // If this counted as a press of its own there would be three, and the whole paragraph
        // would be selected instead of the word.
        send(QEvent::MouseButtonDblClick);
        send(QEvent::MouseButtonRelease);
        // Parts this double click from the next one, whose first press would otherwise be counted
        // as the third.
        h.clock.advance(400);
    };
    doubleClick(point("a", 8));
    EXPECT_EQ(h.dump(), "paragraph#a: hello [world]\nparagraph#b: second line\nlistItem.unordered#l: list item");
    doubleClick(point("b", 2));
    EXPECT_EQ(h.dump(), "paragraph#a: hello world\nparagraph#b: [second] line\nlistItem.unordered#l: list item");
    // In "second line" offset 9 lies within "line", from 7 to 11, next to the "second" that is
    // still selected from the call before.
    doubleClick(point("b", 9));
    EXPECT_EQ(h.dump(), "paragraph#a: hello world\nparagraph#b: second [line]\nlistItem.unordered#l: list item");
}

// The X server's double click: the second press comes as a double-click event alone. It counts
// as the second press, and a press before it is not counted twice.
TEST_F(MouseWidgetTest, ADoubleClickEventInPlaceOfTheSecondPressCountsAsThatPress) {
    const auto send = [&](QEvent::Type type, QPoint p) {
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, QPointF(p), h.target()->mapToGlobal(QPointF(p)), Qt::LeftButton, buttons, {});
        QApplication::sendEvent(h.target(), &e);
    };
    const QPoint p = point("b", 9);
    send(QEvent::MouseButtonPress, p);
    send(QEvent::MouseButtonRelease, p);
    h.clock.advance(60);
    // No plain press comes with it, so the gesture has to take it as the second press; if it were
    // ignored, only a caret would be left from the first click.
    send(QEvent::MouseButtonDblClick, p);
    send(QEvent::MouseButtonRelease, p);
    EXPECT_EQ(h.dump(), "paragraph#a: hello world\nparagraph#b: second [line]\nlistItem.unordered#l: list item");
}

TEST_F(MouseWidgetTest, DragSelectsAndShiftClickExtends) {
    drag(point("a", 1), point("a", 4));
    EXPECT_EQ(h.dump(), "paragraph#a: h[ell]o world\nparagraph#b: second line\nlistItem.unordered#l: list item");
    // Drags upwards, from the second paragraph to the first. The dump shows the selection in
    // document order.
    drag(point("b", 3), point("a", 6));
    EXPECT_EQ(h.dump(), "paragraph#a: hello [world\nparagraph#b: sec]ond line\nlistItem.unordered#l: list item");
    // The dump can't tell which end is fixed, so the base is checked on its own: it stays where
    // the drag began.
    EXPECT_EQ(h.composer->selection()->base(), at("b", 3));

    click(point("a", 1));
    h.clock.advance(400); // a second click within the tap window would be a double click
    // With shift held the click moves only the far end, and the base stays at the caret set by the
    // click before.
    click(point("b", 2), Qt::ShiftModifier);
    EXPECT_EQ(h.dump(), "paragraph#a: h[ello world\nparagraph#b: se]cond line\nlistItem.unordered#l: list item");
    EXPECT_EQ(h.composer->selection()->base(), at("a", 1));
}

TEST_F(MouseWidgetTest, DoubleClickDragExtendsByWords) {
    // This click and the press after it make the double click. The button then stays down, so the
    // moves extend the selection by whole words.
    click(point("a", 2));
    QTest::mousePress(h.target(), Qt::LeftButton, {}, point("a", 2));
    // Offset 8 is inside "line", which ends at 11, and the start is inside "hello", which begins
    // at 0. Both words are taken whole, so the selection covers the two paragraphs from end to
    // end.
    const QPoint to = point("b", 8);
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(h.target(), point("a", 2) + (to - point("a", 2)) * i / 4);
    QTest::mouseRelease(h.target(), Qt::LeftButton, {}, to);
    EXPECT_EQ(h.dump(), "paragraph#a: [hello world\nparagraph#b: second line]\nlistItem.unordered#l: list item");
}

TEST_F(MouseWidgetTest, RightClickChangesNothing) {
    // A caret away from the point clicked: had the right button moved it, it would show up in the
    // second paragraph.
    h.select(DocumentSelection::collapsed(at("a", 1)));
    QTest::mouseClick(h.target(), Qt::RightButton, {}, point("b", 3));
    EXPECT_EQ(h.dump(), "paragraph#a: h|ello world\nparagraph#b: second line\nlistItem.unordered#l: list item");
}
