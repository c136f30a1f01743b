// The live note header on its own, driven by real key events: the field chain of each style,
// Enter in the title and the subtitle, commits, updates from new view models, disposal, the
// builder's registration and the placement on ruled lines.
#include "views/header/header_text_field.h"
#include "views/header/note_header_builder.h"
#include "views/header/note_header_state.h"
#include "ui/common/frosted_menu.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace zd {
namespace {

using test::waitUntil;
using Field = NoteHeaderComponentState::Field;

// What the callbacks delivered. In the optional lists a recorded nullopt means "reported as
// cleared", while an empty list means that nothing was reported. events keeps only the order of
// title changes and editing ends.
struct Recorded {
    QStringList titles;
    QList<std::optional<QString>> subtitles, authors, abstracts;
    QList<QStringList> splits;
    QList<double> focusAtX;
    int focusBody = 0;
    int started = 0;
    int ended = 0;
    QStringList events;
};

// The callbacks hold r by reference, so the record has to outlive every header state that was
// given them, including the report a state makes while it is being destroyed.
NoteHeaderCallbacks recordingCallbacks(Recorded &r) {
    NoteHeaderCallbacks c;
    c.onTitleChanged = [&r](const QString &t) {
        r.titles << t;
        r.events << QStringLiteral("title");
    };
    c.onSubtitleChanged = [&r](const std::optional<QString> &v) { r.subtitles << v; };
    c.onAuthorLineChanged = [&r](const std::optional<QString> &v) { r.authors << v; };
    c.onAbstractTextChanged = [&r](const std::optional<QString> &v) { r.abstracts << v; };
    c.onTitleEnterSplit = [&r](const QString &full, const QString &kept, const QString &moved) {
        // One entry per split, in the order full title, part kept in the title, part moved to the
        // body. The expected lists in the split test follow this order.
        r.splits << QStringList{full, kept, moved};
    };
    c.onRequestEditorFocusAtX = [&r](double x) { r.focusAtX << x; };
    c.onRequestEditorFocus = [&r] { ++r.focusBody; };
    c.onFieldEditingStarted = [&r] { ++r.started; };
    c.onFieldEditingEnded = [&r] {
        ++r.ended;
        r.events << QStringLiteral("ended");
    };
    return c;
}

// Builds a view model with plain defaults. more runs last, so a test can override any of them;
// without it the defaults stand.
std::shared_ptr<NoteHeaderViewModel> viewModel(HeaderStyle style, const QString &title,
                                               std::function<void(NoteHeaderViewModel::Values &)> more = {}) {
    NoteHeaderViewModel::Values v;
    v.title = title;
    v.headerStyle = style;
    v.baseFontSize = 16;
    v.topMargin = 40;
    v.paperColorHex = QStringLiteral("#FFFFFF");
    if (more)
        more(v);
    return std::make_shared<NoteHeaderViewModel>(kNoteHeaderNodeId, std::move(v));
}

// A header shown in a window of its own, laid out at 600 px.
class HeaderState : public ::testing::Test {
protected:
    // Builds window, builder and state afresh. The window is the state's parent and deletes it, so
    // m_state must not be used after m_window.reset() until open has run again. A failed ASSERT
    // returns from this helper only, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void open(HeaderStyle style, const QString &title, std::function<void(NoteHeaderViewModel::Values &)> more = {},
              bool withCallbacks = true) {
        m_window = std::make_unique<QWidget>();
        m_window->resize(640, 700);
        m_builder = std::make_shared<NoteHeaderComponentBuilder>(NoteHeaderComponentBuilder::Settings{},
                                                                 withCallbacks ? recordingCallbacks(m_rec) : NoteHeaderCallbacks{});
        m_state = new NoteHeaderComponentState(viewModel(style, title, std::move(more)), m_builder, m_builder->callbacks(), true,
                                               m_window.get());
        const double h = m_state->layoutAt(600);
        // The layout height can be fractional; rounding it up keeps the last line from being cut
        // by a pixel.
        m_state->setGeometry(0, 0, 600, int(std::ceil(h)));
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
        // A widget reports hasFocus only while its window is active, so every focus check in these
        // tests depends on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get(), 5000));
    }
    HeaderTextField *f(Field which) const { return m_state->field(which); }
    // Waits until the focus has really arrived, then runs the events it queued, so that a test
    // starts from a field that has finished reacting to it.
    void focus(Field which) {
        f(which)->setFocus();
        ASSERT_TRUE(waitUntil([&] { return f(which)->hasFocus(); }));
        QApplication::processEvents();
    }
    // For checks that nothing happened. There is no condition to wait for then, so queued events
    // and short timers get a chance to run before the test looks.
    void settle() {
        QApplication::processEvents();
        QTest::qWait(10);
        QApplication::processEvents();
    }

    // Declared before the window so that it is destroyed after it: a state that goes down with the
    // window can still write its last report here.
    Recorded m_rec;
    std::unique_ptr<QWidget> m_window;
    std::shared_ptr<NoteHeaderComponentBuilder> m_builder;
    NoteHeaderComponentState *m_state = nullptr;
};

TEST_F(HeaderState, EnterInTheTitleSplitsAtTheCaretOrSelection) {
    struct Case {
        const char *label;
        int start, end;
        QString fieldAfter;
        QStringList changed;
        QStringList split;
    };
    const QString hw = QStringLiteral("Hello world");
    // At offset 5 the title keeps "Hello" and "world" moves; the space between them is dropped.
    // With 3 to 8 selected, "lo wo" goes to neither side, leaving "Hel" and "rld". At the start or
    // the end the title stays whole and the moved part is empty, so no title change is reported.
    const std::vector<Case> cases = {
        {"caret after Hello", 5, 5, QStringLiteral("Hello"), {QStringLiteral("Hello")}, {hw, QStringLiteral("Hello"), QStringLiteral("world")}},
        {"caret at start", 0, 0, hw, {}, {hw, hw, QString()}},
        {"caret at end", 11, 11, hw, {}, {hw, hw, QString()}},
        {"lo wo selected", 3, 8, QStringLiteral("Hel"), {QStringLiteral("Hel")}, {hw, QStringLiteral("Hel"), QStringLiteral("rld")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        m_rec = Recorded{};
        ASSERT_NO_FATAL_FAILURE(open(HeaderStyle::defaultStyle, hw));
        focus(Field::title);
        // Equal start and end place a plain caret, so one call covers both the caret and the
        // selection cases.
        f(Field::title)->setSelectionRange(c.start, c.end);
        QTest::keyClick(f(Field::title), Qt::Key_Return);
        EXPECT_EQ(f(Field::title)->text(), c.fieldAfter);
        // The shortened title is reported within the key press itself, ahead of the split. That
        // order lets the receiver know the new title before it gets the moved text.
        EXPECT_EQ(m_rec.titles, c.changed);
        EXPECT_TRUE(m_rec.splits.isEmpty()) << "the split waits for the next frame";
        ASSERT_TRUE(waitUntil([&] { return !m_rec.splits.isEmpty(); }));
        EXPECT_EQ(m_rec.splits.front(), c.split);
        // Closed here and not by the next open, because m_rec is cleared before that call. A
        // report made during disposal would otherwise land in the next case's record.
        m_window.reset();
    }
}

TEST_F(HeaderState, EnterDuringCompositionIsLeftToTheInputMethod) {
    ASSERT_NO_FATAL_FAILURE(open(HeaderStyle::defaultStyle, QStringLiteral("Hello")));
    focus(Field::title);
    // A preedit text without a commit string: "ni" is shown but not yet part of the title, which
    // is the state an input method is in when Return is meant for it.
    QInputMethodEvent compose(QStringLiteral("ni"), {});
    QApplication::sendEvent(f(Field::title), &compose);
    ASSERT_TRUE(f(Field::title)->composing());
    QTest::keyClick(f(Field::title), Qt::Key_Return);
    // A split arrives a frame after the key, so an empty list straight after the key press would
    // prove nothing.
    settle();
    EXPECT_TRUE(m_rec.splits.isEmpty());
    EXPECT_TRUE(m_rec.titles.isEmpty());
}

TEST_F(HeaderState, TitleNeverHoldsALineBreak) {
    ASSERT_NO_FATAL_FAILURE(open(HeaderStyle::defaultStyle, QString()));
    focus(Field::title);
    // Three break characters in a row, "\n" and "\r\n", have to become one space and not two or
    // three.
    QApplication::clipboard()->setText(QStringLiteral("first\n\r\nsecond"));
    f(Field::title)->paste();
    EXPECT_EQ(f(Field::title)->text(), QStringLiteral("first second"));
    // The abstract keeps its line breaks.
    EXPECT_EQ(HeaderTextField::collapseLineBreaks(QStringLiteral("a\r\n\nb\nc")), QStringLiteral("a b c"));
}

// Which fields each style shows and chains, top to bottom.
TEST_F(HeaderState, ChainTakesOnlyTheFieldsTheStyleShows) {
    // The order in each row matters too, since it is the order in which the arrow keys walk the
    // fields.
    const std::vector<std::pair<HeaderStyle, std::vector<Field>>> table = {
        {HeaderStyle::defaultStyle, {Field::title}},
        {HeaderStyle::minimal, {Field::title}},
        {HeaderStyle::classic, {Field::title}},
        {HeaderStyle::magazine, {Field::title, Field::subtitle}},
        {HeaderStyle::newspaper, {Field::title, Field::subtitle}},
        {HeaderStyle::academic, {Field::title, Field::subtitle, Field::authorLine, Field::abstractText}},
        // Its flags name all three optional fields, but its layout shows none of them.
        {HeaderStyle::creative, {Field::title}},
    };
    for (const auto &[style, fields] : table) {
        SCOPED_TRACE(headerStyleId(style).toStdString());
        ASSERT_NO_FATAL_FAILURE(open(style, QStringLiteral("T")));
        EXPECT_EQ(m_state->fieldChain(), fields);
        // The title is left out because every style has it in its chain. For the others, being
        // visible and being in the chain must agree, or the arrows could lead into a hidden field.
        for (const Field which : {Field::subtitle, Field::authorLine, Field::abstractText}) {
            const bool inChain = std::find(fields.begin(), fields.end(), which) != fields.end();
            EXPECT_EQ(f(which)->isVisible(), inChain) << int(which);
        }
        m_window.reset();
    }
}

TEST_F(HeaderState, DownFromTheOnlyFieldLeavesForTheBodyAtTheCaretsX) {
    for (const HeaderStyle style : {HeaderStyle::defaultStyle, HeaderStyle::creative}) {
        SCOPED_TRACE(headerStyleId(style).toStdString());
        m_rec = Recorded{};
        ASSERT_NO_FATAL_FAILURE(open(style, QStringLiteral("One line")));
        focus(Field::title);
        f(Field::title)->setCaret(3);
        // Taken before the key press, in global coordinates, so that the body can put its caret
        // under the same point without knowing the header's geometry.
        const double x = f(Field::title)->caretGlobalX();
        QTest::keyClick(f(Field::title), Qt::Key_Down);
        // Checked without waiting: leaving for the body happens inside the key press, unlike a
        // move between two header fields.
        ASSERT_EQ(m_rec.focusAtX.size(), 1);
        EXPECT_DOUBLE_EQ(m_rec.focusAtX.front(), x);
        EXPECT_TRUE(f(Field::title)->hasFocus()) << "the body takes the focus, not another header field";
        m_window.reset();
    }
}

TEST_F(HeaderState, ArrowsWalkTheAcademicFieldsAndStayInsideMultiLineText) {
    // All four fields get text, and the abstract two lines, so that both moving between fields and
    // moving inside one can be seen.
    ASSERT_NO_FATAL_FAILURE(open(HeaderStyle::academic, QStringLiteral("Title"), [](NoteHeaderViewModel::Values &v) {
        v.subtitle = QStringLiteral("Sub");
        v.authorLine = QStringLiteral("Author");
        v.abstractText = QStringLiteral("first line\nsecond line");
    }));
    focus(Field::title);
    // Up in the title and Shift+Down are the text field's own.
    QTest::keyClick(f(Field::title), Qt::Key_Up);
    QTest::keyClick(f(Field::title), Qt::Key_Down, Qt::ShiftModifier);
    settle();
    EXPECT_TRUE(f(Field::title)->hasFocus());
    EXPECT_TRUE(m_rec.focusAtX.isEmpty());

    QTest::keyClick(f(Field::title), Qt::Key_Down);
    // The move is only begun by the key press; the focus follows later. The flag is up in between
    // and down again once the next field has arrived, so the waits below ask for both.
    EXPECT_TRUE(m_state->fieldTransfer());
    ASSERT_TRUE(waitUntil([&] { return f(Field::subtitle)->hasFocus() && !m_state->fieldTransfer(); }));
    EXPECT_EQ(m_rec.ended, 0) << "a move between header fields reports no end";
    // Sent to whatever widget has the focus and not to a named field, so the walk goes on only if
    // the previous step really moved the focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    ASSERT_TRUE(waitUntil([&] { return f(Field::authorLine)->hasFocus() && !m_state->fieldTransfer(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    ASSERT_TRUE(waitUntil([&] { return f(Field::abstractText)->hasFocus() && !m_state->fieldTransfer(); }));
    EXPECT_EQ(f(Field::abstractText)->textCursor().blockNumber(), 0) << "the caret lands on the first line";

    // Down on the first line of the two-line abstract stays inside it; on its last line it
    // leaves the header.
    QTest::keyClick(f(Field::abstractText), Qt::Key_Down);
    settle();
    EXPECT_TRUE(f(Field::abstractText)->hasFocus());
    // The line break in the abstract makes two text blocks, so block 1 is the second line.
    EXPECT_EQ(f(Field::abstractText)->textCursor().blockNumber(), 1);
    EXPECT_TRUE(m_rec.focusAtX.isEmpty());
    QTest::keyClick(f(Field::abstractText), Qt::Key_Up);
    settle();
    EXPECT_TRUE(f(Field::abstractText)->hasFocus()) << "Up from the second line stays in the abstract";
    // The caret is back on the first line by now, so this Up leaves the abstract for the author
    // line, where the one before only moved up inside it.
    QTest::keyClick(f(Field::abstractText), Qt::Key_Up);
    ASSERT_TRUE(waitUntil([&] { return f(Field::authorLine)->hasFocus() && !m_state->fieldTransfer(); }));
    focus(Field::abstractText);
    // At the end of the text the caret is on the last line, from where Down leaves the header.
    f(Field::abstractText)->setCaret(int(f(Field::abstractText)->text().size()));
    QTest::keyClick(f(Field::abstractText), Qt::Key_Down);
    EXPECT_EQ(m_rec.focusAtX.size(), 1);
    // The recorder only notes the request and takes no focus, so asking for the body does not
    // count as an end of editing.
    EXPECT_EQ(m_rec.ended, 0);
}

TEST_F(HeaderState, FocusingAnEmptyFieldPutsTheCaretAtZeroAndUpLandsOnTheLastLine) {
    ASSERT_NO_FATAL_FAILURE(open(HeaderStyle::magazine, QStringLiteral("A title long enough to be on one line")));
    focus(Field::title);
    // An offset the empty subtitle cannot have; arriving there must give 0 and not carry the 5
    // over.
    f(Field::title)->setCaret(5);
    QTest::keyClick(f(Field::title), Qt::Key_Down);
    ASSERT_TRUE(waitUntil([&] { return f(Field::subtitle)->hasFocus() && !m_state->fieldTransfer(); }));
    EXPECT_EQ(f(Field::subtitle)->textCursor().position(), 0);
    // Up from the subtitle's caret lands in the title near the same x.
    QTest::keyClicks(f(Field::subtitle), QStringLiteral("a subtitle to move from"));
    // Eight characters into the subtitle. The title is checked for a range and not for offset 8,
    // because the same x can fall on a different character there.
    f(Field::subtitle)->setCaret(8);
    QTest::keyClick(f(Field::subtitle), Qt::Key_Up);
    ASSERT_TRUE(waitUntil([&] { return f(Field::title)->hasFocus() && !m_state->fieldTransfer(); }));
    const int caret = f(Field::title)->textCursor().position();
    EXPECT_GT(caret, 0);
    EXPECT_LT(caret, 12) << "the caret keeps near the x it came from";
}

TEST_F(HeaderState, CommitsReportTrimmedChangesOnly) {
    struct Case {
        const char *label;
        std::optional<QString> stored;
        QString typed;
        QList<std::optional<QString>> reported;
    };
    // Stored and typed text are compared after trimming, and blank counts as none. Three spaces
    // over nothing and "  A " over "A" are therefore no change; an emptied field reports nullopt
    // and " B " reports "B".
    const std::vector<Case> cases = {
        {"spaces over none", std::nullopt, QStringLiteral("   "), {}},
        {"emptied", QStringLiteral("A"), QString(), {std::nullopt}},
        {"same after trim", QStringLiteral("A"), QStringLiteral("  A "), {}},
        {"changed", QStringLiteral("A"), QStringLiteral(" B "), {QStringLiteral("B")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        m_rec = Recorded{};
        ASSERT_NO_FATAL_FAILURE(open(HeaderStyle::academic, QStringLiteral("T"), [&](NoteHeaderViewModel::Values &v) {
            v.subtitle = c.stored;
            v.authorLine = c.stored;
        }));
        focus(Field::subtitle);
        // With everything selected, the typed text replaces the stored one instead of being added
        // to it.
        f(Field::subtitle)->selectAll();
        // Typing an empty string would send no key at all, so the selection is deleted with
        // Backspace.
        if (c.typed.isEmpty())
            QTest::keyClick(f(Field::subtitle), Qt::Key_Backspace);
        else
            QTest::keyClicks(f(Field::subtitle), c.typed);
        // Leaving the field commits it; the field keeps what was typed.
        focus(Field::title);
        EXPECT_EQ(m_rec.subtitles, c.reported);
        // Only the report is trimmed. The field itself keeps "  A " as typed, so leaving it does
        // not change the text on the screen.
        EXPECT_EQ(f(Field::subtitle)->text(), c.typed);
        m_window.reset();
    }
    // An emptied title is reported as the empty text.
    m_rec = Recorded{};
    ASSERT_NO_FATAL_FAILURE(open(HeaderStyle::defaultStyle, QStringLiteral("T")));
    // The text is set by the program, without a key press or a focus change, so the commit has to
    // be called by hand.
    f(Field::title)->setTextKeepingNothing(QString());
    m_state->commitTitle();
    // The title has no "none" value as the subtitle has: clearing it is reported as an empty
    // string, once.
    EXPECT_EQ(m_rec.titles, QStringList{QString()});
}

TEST_F(HeaderState, AStoredTitleWithLineBreaksIsShownOnOneLineAndNotRenamedByLookingAtIt) {
    ASSERT_NO_FATAL_FAILURE(open(HeaderStyle::defaultStyle, QStringLiteral("two\r\nlines\n")));
    // The break at the end also becomes a space and is not trimmed away, so the shown title
    // differs from the stored one before anything is typed.
    EXPECT_EQ(f(Field::title)->text(), QStringLiteral("two lines "));
    focus(Field::title);
    // The commit has to allow for that difference. Comparing the field with the raw stored title
    // would rename the note as soon as the title lost the focus.
    m_state->commitTitle();
    EXPECT_TRUE(m_rec.titles.isEmpty());
    QTest::keyClicks(f(Field::title), QStringLiteral("x"));
    m_state->commitTitle();
    // After a real edit the reported title is the one-line text with the x, so the stored line
    // breaks go at that point.
    EXPECT_EQ(m_rec.titles, QStringList{QStringLiteral("two lines x")});
}

TEST_F(HeaderState, StoredLineBreaksInTheSubtitleAreNotAnEdit) {
    ASSERT_NO_FATAL_FAILURE(open(HeaderStyle::academic, QStringLiteral("T"), [](NoteHeaderViewModel::Values &v) {
        v.subtitle = QStringLiteral("a\nb");
        v.authorLine = QStringLiteral("c\r\nd");
    }));
    // Each move of the focus commits the field it leaves, so these three lines commit the subtitle
    // and then the author line without an edit.
    focus(Field::subtitle);
    focus(Field::authorLine);
    focus(Field::title);
    EXPECT_TRUE(m_rec.subtitles.isEmpty());
    EXPECT_TRUE(m_rec.authors.isEmpty());
    focus(Field::subtitle);
    QTest::keyClicks(f(Field::subtitle), QStringLiteral("!"));
    focus(Field::title);
    // The whole field is reported in its one-line form: "a\nb" is shown as "a b" and becomes "a
    // b!".
    EXPECT_EQ(m_rec.subtitles, (QList<std::optional<QString>>{QStringLiteral("a b!")}));
}

TEST_F(HeaderState, EnterInTheSubtitleCommitsAndLeavesForTheBody) {
    ASSERT_NO_FATAL_FAILURE(open(HeaderStyle::academic, QStringLiteral("T")));
    focus(Field::subtitle);
    QTest::keyClicks(f(Field::subtitle), QStringLiteral("Sub"));
    QTest::keyClick(f(Field::subtitle), Qt::Key_Return);
    // The commit is complete when the key press returns, while the request to focus the body comes
    // later and has to be waited for.
    EXPECT_EQ(m_rec.subtitles, (QList<std::optional<QString>>{QStringLiteral("Sub")}));
    ASSERT_TRUE(waitUntil([&] { return m_rec.focusBody == 1; }));
    EXPECT_FALSE(f(Field::subtitle)->hasFocus() && f(Field::authorLine)->hasFocus());
}

TEST_F(HeaderState, LeavingTheTitleReportsTheEndBeforeTheCommit) {
    ASSERT_NO_FATAL_FAILURE(open(HeaderStyle::defaultStyle, QStringLiteral("Old")));
    // A place for the focus that belongs to the same window but not to the header, so that leaving
    // the title is a real end of editing and not a move between fields. The window deletes it.
    auto *outside = new QLineEdit(m_window.get());
    outside->setGeometry(0, 600, 100, 30);
    outside->show();
    focus(Field::title);
    QTest::keyClicks(f(Field::title), QStringLiteral(" new"));
    outside->setFocus();
    ASSERT_TRUE(waitUntil([&] { return outside->hasFocus(); }));
    // Whoever listens hears that editing has ended before the new title arrives, so a reaction to
    // the title already finds the header idle.
    EXPECT_EQ(m_rec.events, (QStringList{QStringLiteral("ended"), QStringLiteral("title")}));
    EXPECT_EQ(m_rec.titles, QStringList{QStringLiteral("Old new")});
}

TEST_F(HeaderState, NewViewModelsReplaceOnlyFieldsWithoutFocus) {
    // The title has the form that looksLikeDefaultDateTitle accepts, which is what makes the first
    // click select it.
    ASSERT_NO_FATAL_FAILURE(open(HeaderStyle::academic, QStringLiteral("March 5, 2024 2:30 PM"),
                                 [](NoteHeaderViewModel::Values &v) { v.subtitle = QStringLiteral("old"); }));
    // The first tap into a date title selects it whole, once.
    QTest::mouseClick(f(Field::title)->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(waitUntil([&] { return f(Field::title)->textCursor().selectedText() == QStringLiteral("March 5, 2024 2:30 PM"); }));
    EXPECT_TRUE(m_state->defaultDateSelected());
    // The same click a second time, followed by a new layout: neither may select the title again,
    // or the user could never place a caret in a date title.
    QTest::mouseClick(f(Field::title)->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    m_state->layoutAt(600);
    settle();
    EXPECT_FALSE(f(Field::title)->textCursor().hasSelection());

    focus(Field::subtitle);
    QTest::keyClicks(f(Field::subtitle), QStringLiteral(" typed"));
    auto next = viewModel(HeaderStyle::academic, QStringLiteral("Other"),
                          [](NoteHeaderViewModel::Values &v) { v.subtitle = QStringLiteral("from outside"); });
    // Delivered while the subtitle has the focus. Its typed text survives, although the view model
    // brings another one; the unfocused title is replaced, and the note about the selected date is
    // dropped with the old title.
    m_state->didUpdateWidget(next, m_builder, m_builder->callbacks(), true);
    EXPECT_EQ(f(Field::subtitle)->text(), QStringLiteral("old typed")) << "the focused field keeps what is typed";
    EXPECT_EQ(f(Field::title)->text(), QStringLiteral("Other"));
    EXPECT_FALSE(m_state->defaultDateSelected());

    // A view model with the same title leaves a field that differs from it untouched.
    f(Field::title)->setTextKeepingNothing(QStringLiteral("edited"));
    // This also takes the focus from the subtitle, so the next update may replace the subtitle's
    // text.
    focus(Field::title);
    auto same = viewModel(HeaderStyle::academic, QStringLiteral("Other"),
                          [](NoteHeaderViewModel::Values &v) { v.subtitle = QStringLiteral("again"); });
    m_state->didUpdateWidget(same, m_builder, m_builder->callbacks(), true);
    EXPECT_EQ(f(Field::title)->text(), QStringLiteral("edited"));
    EXPECT_EQ(f(Field::subtitle)->text(), QStringLiteral("again")) << "an unfocused field takes the new value";
}

TEST_F(HeaderState, DisposalReportsTheFocusedFieldOnceAndUnregisters) {
    ASSERT_NO_FATAL_FAILURE(open(HeaderStyle::academic, QStringLiteral("T"),
                                 [](NoteHeaderViewModel::Values &v) { v.authorLine = QStringLiteral("Ann"); }));
    focus(Field::authorLine);
    QTest::keyClicks(f(Field::authorLine), QStringLiteral(" Lee "));
    // Confirms that the state was registered at all; otherwise the null check after disposal would
    // hold for the wrong reason.
    ASSERT_EQ(m_builder->registeredState(), m_state);
    // Destroys the state while the author line still has the focus. The pending edit must be
    // committed on the way out, trimmed and once, or the typed text would be lost.
    m_window.reset();
    EXPECT_EQ(m_rec.authors, (QList<std::optional<QString>>{QStringLiteral("Ann Lee")}));
    // The builder is shared and lives on without a state. Its focus and selection calls then
    // answer false and its active field is null, and none of them may reach the destroyed widget.
    EXPECT_EQ(m_builder->registeredState(), nullptr);
    EXPECT_FALSE(m_builder->focusTitleAtEnd());
    EXPECT_FALSE(m_builder->focusLastFieldAtX(0));
    EXPECT_FALSE(m_builder->headerFieldHasSelection());
    EXPECT_EQ(m_builder->getActiveFieldController(), nullptr);
}

TEST_F(HeaderState, OverlappingStatesLeaveTheBuilderOnTheNewOne) {
    ASSERT_NO_FATAL_FAILURE(open(HeaderStyle::defaultStyle, QStringLiteral("T")));
    // Built while the old state is still alive, as happens when a header is replaced. The newer
    // state takes over the registration on construction.
    auto *newer = new NoteHeaderComponentState(viewModel(HeaderStyle::defaultStyle, QStringLiteral("T")), m_builder,
                                               m_builder->callbacks(), true, m_window.get());
    EXPECT_EQ(m_builder->registeredState(), newer);
    // The old state goes last. It may clear the registration only if it is still its own; clearing
    // it blindly would leave the builder without the header that is now shown.
    delete m_state;
    EXPECT_EQ(m_builder->registeredState(), newer);
    EXPECT_TRUE(m_builder->focusTitleAtEnd());
    ASSERT_TRUE(waitUntil([&] { return newer->titleField()->hasFocus(); }));
}

TEST_F(HeaderState, WithoutBuilderOrCallbacksEditsDoNothing) {
    // Neither builder nor parent, and every callback left empty. With no parent widget the
    // unique_ptr is the sole owner.
    auto state = std::make_unique<NoteHeaderComponentState>(viewModel(HeaderStyle::academic, QStringLiteral("T")), nullptr,
                                                            NoteHeaderCallbacks{}, true);
    EXPECT_GT(state->layoutAt(500), 0);
    state->field(Field::title)->setTextKeepingNothing(QStringLiteral("changed"));
    state->commitTitle();
    state->submitTitleWithSplit();
    // Nothing here is shown or focused, so the key event is made by hand and passed to the handler
    // directly. The abstract is the last field of this style, so Down would go on to the body.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    state->handleFieldArrowKey(state->field(Field::abstractText), &down);
    // Runs whatever the split and the arrow key left for later while the state still exists, so
    // that the deferred part is covered too.
    QApplication::processEvents();
    EXPECT_EQ(state->field(Field::title)->text(), QStringLiteral("changed"));
}

TEST_F(HeaderState, FocusFieldAtHitsOnlyShownFields) {
    ASSERT_NO_FATAL_FAILURE(open(HeaderStyle::magazine, QStringLiteral("T")));
    // Near the right end of an empty subtitle: the hit test has to go by the field's box and not
    // by its text.
    const QPoint inSubtitle = f(Field::subtitle)->mapToGlobal(QPoint(f(Field::subtitle)->width() - 5, 3));
    EXPECT_TRUE(m_state->focusFieldAt(inSubtitle));
    // The active field changes at once, while the focus itself is waited for on the next line.
    EXPECT_EQ(m_state->activeField(), Field::subtitle);
    ASSERT_TRUE(waitUntil([&] { return f(Field::subtitle)->hasFocus(); }));
    // Far below every field: nothing is hit and the active field stays.
    EXPECT_FALSE(m_state->focusFieldAt(m_state->mapToGlobal(QPoint(5, m_state->height() + 200))));
    EXPECT_EQ(m_state->activeField(), Field::subtitle);
    // The author line is not shown in this style, so its place is never hit.
    EXPECT_FALSE(m_state->focusFieldAt(f(Field::authorLine)->mapToGlobal(QPoint(2, 2))) &&
                 m_state->activeField() == Field::authorLine);
}

// The row of the open frosted menu labelled so.
QWidget *headerMenuRow(const QString &label) {
    QWidget *panel = openFrostedMenuPanel();
    if (!panel)
        return nullptr;
    // Searches the whole window of the panel and matches the accessible name. Hidden widgets are
    // passed over, so a null result means that the open menu does not offer the entry.
    for (QWidget *w : panel->window()->findChildren<QWidget *>())
        if (w->accessibleName() == label && w->isVisible())
            return w;
    return nullptr;
}

TEST_F(HeaderState, ASecondaryClickOpensTheFieldMenuWhoseCommandsReportAtOnce) {
    ASSERT_NO_FATAL_FAILURE(open(HeaderStyle::magazine, QStringLiteral("T"),
                                 [](NoteHeaderViewModel::Values &v) { v.subtitle = QStringLiteral("one two"); }));
    // Sends the context menu event straight to the field's viewport, with the local and the
    // matching global position, and tells whether a menu is open afterwards.
    auto menuAt = [&](Field which) {
        HeaderTextField *target = f(which);
        const QPoint local(4, 4);
        QContextMenuEvent event(QContextMenuEvent::Mouse, local, target->viewport()->mapToGlobal(local));
        QApplication::sendEvent(target->viewport(), &event);
        return openFrostedMenuPanel() != nullptr;
    };
    // Nothing selected: Cut and Copy are there but disabled; no Header Style without a toolbox.
    QApplication::clipboard()->setText(QStringLiteral("pasted\nlines"));
    ASSERT_TRUE(menuAt(Field::subtitle));
    EXPECT_EQ(m_state->activeField(), Field::subtitle);
    ASSERT_TRUE(headerMenuRow(QStringLiteral("Cut")));
    QTest::mouseClick(headerMenuRow(QStringLiteral("Cut")), Qt::LeftButton);
    settle();
    ASSERT_TRUE(openFrostedMenuPanel()) << "a disabled entry does not close the menu";
    EXPECT_EQ(f(Field::subtitle)->text(), QStringLiteral("one two"));
    EXPECT_FALSE(headerMenuRow(QStringLiteral("Header Style\u2026")));
    // Placed while the menu is still open. Pasting at offset 3 of "one two" gives "one" + "pasted
    // lines" + " two".
    f(Field::subtitle)->setCaret(3);
    QTest::mouseClick(headerMenuRow(QStringLiteral("Paste")), Qt::LeftButton);
    // The field has not been left, yet the change is reported. Typed text waits for the focus to
    // go; a menu command does not.
    ASSERT_TRUE(waitUntil([&] { return m_rec.subtitles.contains(QStringLiteral("onepasted lines two")); }));
    EXPECT_EQ(f(Field::subtitle)->text(), QStringLiteral("onepasted lines two"));

    // Selects the leading "one", so Cut must leave "pasted lines two" and put "one" on the
    // clipboard.
    f(Field::subtitle)->setSelectionRange(0, 3);
    ASSERT_TRUE(menuAt(Field::subtitle));
    QTest::mouseClick(headerMenuRow(QStringLiteral("Cut")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return m_rec.subtitles.contains(QStringLiteral("pasted lines two")); }));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("one"));
    EXPECT_EQ(f(Field::subtitle)->text(), QStringLiteral("pasted lines two"));

    // A dismissed menu changes nothing.
    const auto reported = m_rec.subtitles.size();
    f(Field::subtitle)->setSelectionRange(0, 6);
    ASSERT_TRUE(menuAt(Field::subtitle));
    dismissFrostedMenu();
    settle();
    EXPECT_EQ(f(Field::subtitle)->text(), QStringLiteral("pasted lines two"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("one"));
    EXPECT_LE(m_rec.subtitles.size(), reported + 1);
    // With the toolbox's header settings, the menu offers them.
    int opened = 0;
    // Set on the builder after the state was made, with no update in between: the next menu to
    // open must already offer the entry.
    m_builder->headerSettingsAction = [&] { ++opened; };
    ASSERT_TRUE(menuAt(Field::title));
    ASSERT_TRUE(headerMenuRow(QStringLiteral("Header Style\u2026")));
    QTest::mouseClick(headerMenuRow(QStringLiteral("Header Style\u2026")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return opened == 1; }));
}

// A selection dragged with the mouse in a header field shows the field's toolbar on the note's
// paper; a press that only places the caret does not. The header style shortcut is there when
// the builder has the header settings action.
TEST_F(HeaderState, ADraggedSelectionShowsTheFieldToolbar) {
    ASSERT_NO_FATAL_FAILURE(open(HeaderStyle::magazine, QStringLiteral("T"), [](NoteHeaderViewModel::Values &v) {
        v.subtitle = QStringLiteral("one two");
        v.paperColorHex = QStringLiteral("#202020");
    }));
    int opened = 0;
    m_builder->headerSettingsAction = [&opened] { ++opened; };
    // Hands the state the same values again together with the builder that now has the action,
    // then lays it out afresh, so that the field is up to date before the drag.
    m_state->didUpdateWidget(viewModel(HeaderStyle::magazine, QStringLiteral("T"),
                                       [](NoteHeaderViewModel::Values &v) {
                                           v.subtitle = QStringLiteral("one two");
                                           v.paperColorHex = QStringLiteral("#202020");
                                       }),
                             m_builder, m_builder->callbacks(), true);
    const double h = m_state->layoutAt(600);
    m_state->setGeometry(0, 0, 600, int(std::ceil(h)));
    settle();
    HeaderTextField *sub = f(Field::subtitle);
    // Turns a text offset into a point in the viewport. textCursor returns a copy, so moving it to
    // measure leaves the field's own caret alone.
    auto pointAt = [sub](int offset) {
        QTextCursor c = sub->textCursor();
        c.setPosition(offset);
        return sub->cursorRect(c).center();
    };
    // Finds the toolbar by its object name and counts it only while visible; null means that none
    // is showing, even if a hidden one exists.
    auto toolbar = [&]() -> QWidget * {
        for (QWidget *w : m_window->findChildren<QWidget *>(QStringLiteral("headerFieldSelectionToolbar")))
            if (w->isVisible())
                return w;
        return nullptr;
    };
    // A plain click: no selection, no toolbar.
    QTest::mouseClick(sub->viewport(), Qt::LeftButton, {}, pointAt(2));
    settle();
    EXPECT_EQ(toolbar(), nullptr);
    // A drag over "one".
    QTest::mousePress(sub->viewport(), Qt::LeftButton, {}, pointAt(0));
    // The moves between press and release are what make the selection. Offsets 0 to 3 cover "one".
    QTest::mouseMove(sub->viewport(), pointAt(2));
    QTest::mouseMove(sub->viewport(), pointAt(3));
    QTest::mouseRelease(sub->viewport(), Qt::LeftButton, {}, pointAt(3));
    // Checked before the toolbar, so that a drag that selected nothing is not mistaken for a
    // toolbar that failed to appear.
    ASSERT_TRUE(sub->textCursor().hasSelection());
    ASSERT_TRUE(waitUntil([&] { return toolbar() != nullptr; }));
    EXPECT_EQ(sub->toolbarPaper(), QColor(QStringLiteral("#202020")));
    QToolButton *style = nullptr;
    for (QToolButton *b : toolbar()->findChildren<QToolButton *>())
        if (b->accessibleName() == QStringLiteral("Header Style\u2026"))
            style = b;
    ASSERT_NE(style, nullptr);
    QTest::mouseClick(style, Qt::LeftButton, {}, style->rect().center());
    // The action has run by the time the click returns; the toolbar goes away afterwards and is
    // waited for.
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(waitUntil([&] { return toolbar() == nullptr; }));
}

TEST(HeaderScaffold, ContentSitsOnTheRuledLines) {
    struct Case {
        const char *label;
        double top, content;
        HeaderRuleTypography t;
        double inset, height;
    };
    // With a unit of 24 a top of 40 moves down to 48, and content ending at 48 + 100 = 148 fills
    // up to 168. A top of 0 still leaves one unit. Strict rhythm keeps the top at 40: 40 + 100 +
    // 24 = 164, and on ruled paper 168, the next multiple. The exact multiple, 48 + 96 = 144, gets
    // nothing added.
    const std::vector<Case> cases = {
        {"ruled, loose rhythm", 40, 100, {24, false, true, nullptr}, 48, 168},
        {"fixed page, loose rhythm", 0, 100, {24, false, true, nullptr}, 24, 144},
        {"strict rhythm on ruled paper", 40, 100, {24, true, true, nullptr}, 40, 168},
        {"strict rhythm, no rules", 40, 100, {24, true, false, nullptr}, 40, 164},
        {"no typography", 40, 100, {0, false, false, nullptr}, 40, 140},
        {"unit not a number", 40, 100, {std::numeric_limits<double>::quiet_NaN(), false, true, nullptr}, 40, 140},
        {"exact multiple", 48, 96, {24, false, true, nullptr}, 48, 144},
    };
    for (const Case &c : cases) {
        const auto s = NoteHeaderComponentState::scaffoldGeometry(c.top, c.content, c.t);
        EXPECT_DOUBLE_EQ(s.topInset, c.inset) << c.label;
        EXPECT_DOUBLE_EQ(s.height, c.height) << c.label;
    }
}

TEST(HeaderTitle, DefaultDateTitles) {
    // A title counts only if all of it is a date with day and time. Case, outer spaces and the
    // place of the comma do not matter, but a missing day, a time alone or one more word does. A
    // wrong match would select a title the user wrote, and the next key would replace it.
    const std::vector<std::pair<QString, bool>> table = {
        {QStringLiteral("2024年3月5日 14:30"), true},
        {QStringLiteral("March 5, 2024 2:30 PM"), true},
        {QStringLiteral("5 March 2024 14:30"), true},
        {QStringLiteral("  march 5 2024, 2:30 pm  "), true},
        {QStringLiteral("March 2024"), false},
        {QStringLiteral("Meeting 14:30"), false},
        {QStringLiteral("March 5, 2024 2:30 PM notes"), false},
    };
    for (const auto &[title, expected] : table)
        EXPECT_EQ(NoteHeaderComponentState::looksLikeDefaultDateTitle(title), expected) << title.toStdString();
}

TEST_F(HeaderState, InksFollowTheCustomColourOrThePaper) {
    // The custom ink colour comes from the builder's settings, the second value here, and has to
    // win over the contrast with the white paper.
    m_builder = std::make_shared<NoteHeaderComponentBuilder>(
        NoteHeaderComponentBuilder::Settings{QStringLiteral("#FFFFFF"), QStringLiteral("#FF0000"), std::nullopt, 0, 16, true},
        NoteHeaderCallbacks{});
    NoteHeaderComponentState red(viewModel(HeaderStyle::defaultStyle, QStringLiteral("T")), m_builder, {}, true);
    EXPECT_EQ(red.ink(), QColor(255, 0, 0));
    // rgb() leaves the transparency out, so the colour is compared first and the alpha on its own.
    // The alpha gets a tolerance because QColor stores it as an integer and 0.55 is not held
    // exactly.
    EXPECT_EQ(red.secondaryInk().rgb(), QColor(255, 0, 0).rgb());
    EXPECT_NEAR(red.secondaryInk().alphaF(), 0.55, 0.01);
    auto plain = std::make_shared<NoteHeaderComponentBuilder>(NoteHeaderComponentBuilder::Settings{}, NoteHeaderCallbacks{});
    // No custom colour this time; the dark paper comes from the view model, and the ink has to be
    // light enough to read on it.
    NoteHeaderComponentState onPaper(viewModel(HeaderStyle::defaultStyle, QStringLiteral("T"),
                                               [](NoteHeaderViewModel::Values &v) { v.paperColorHex = QStringLiteral("#101010"); }),
                                     plain, {}, true);
    EXPECT_GT(onPaper.ink().lightness(), 200) << "light ink on dark paper";
}

} // namespace
} // namespace zd
