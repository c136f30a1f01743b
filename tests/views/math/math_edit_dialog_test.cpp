/*
 * Drives the LaTeX editing dialog with simulated keys and clicks, then checks its text, selection,
 * suggestions, preview and result. Most tests build the dialog widget directly through openDialog,
 * which also attaches spies for the submitted and cancelled signals. The opening tests go through
 * showMathEditDialog instead and wait on its task for an optional result. Part of the dialog's
 * work runs from the event loop, so input is followed by settle, and previewSettled waits for
 * typesetting before the preview is examined.
 */
#include "core/math/latex_placeholder.h"
#include "core/math/latex_structures.h"
#include "support/qcoro_wait.h"
#include "ui/common/frosted_menu.h"
#include "ui/common/frosted_panel.h"
#include "views/math/math_edit_dialog.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>

#include <memory>

using namespace zd;

namespace {

// An empty slot is a single placeholder character, so a selected slot always spans one position,
// for example 6 to 7.
const QString kSlotText(kLatexPlaceholder);

// Converts any UTF-16 literal, with or without slots. It lets the expected texts show the
// placeholder directly.
QString slotText(const char16_t *text) { return QString::fromUtf16(text); }

// Owns one shown dialog together with its signal spies. The spies are declared after the dialog
// and so are destroyed before it.
struct OpenDialog {
    std::unique_ptr<MathEditDialogState> state;
    std::unique_ptr<QSignalSpy> submitted;
    std::unique_ptr<QSignalSpy> cancelled;

    QPlainTextEdit *input() const { return state->input(); }
    QString text() const { return input()->toPlainText(); }
    // Start and end are in ascending order whichever way the selection was made. Equal numbers
    // mean a bare caret.
    std::pair<int, int> selection() const {
        const QTextCursor cursor = input()->textCursor();
        return {cursor.selectionStart(), cursor.selectionEnd()};
    }
    // Handling one round of events can post more work, so three rounds are run before anything is
    // checked.
    void settle() const {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }
    // The events settle once, after the last key. Keys in one call therefore follow each other as
    // in fast typing, with no pause in between.
    void type(const QString &keys) const {
        QTest::keyClicks(input(), keys);
        settle();
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        QTest::keyClick(input(), key, modifiers);
        settle();
    }
    // Clicks at the position instead of setting it, so the dialog sees a real caret movement. The
    // cursor here is a copy that serves to find the pixel, and changing it leaves the field's own
    // caret alone.
    void placeCaret(int offset) const {
        QTextCursor cursor = input()->textCursor();
        cursor.setPosition(offset);
        const QPoint at = input()->cursorRect(cursor).center();
        QTest::mouseClick(input()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        settle();
    }
    // Waits for the preview's typesetting (every wait has a time-out).
    bool previewSettled(int timeoutMs = 20'000) const {
        // Runs the event loop while waiting and returns false on a time-out, so callers assert on
        // the result.
        return QTest::qWaitFor([this] { return !state->preview()->isPending(); }, timeoutMs);
    }
};

// The two arguments override whatever latex and isBlock the config holds. Other settings, such as
// the ink colour, pass through.
OpenDialog openDialog(const QString &latex, bool isBlock, MathEditDialog config = {}) {
    config.latex = latex;
    config.isBlock = isBlock;
    OpenDialog dialog;
    // The locale is fixed because the tests compare English labels and messages.
    dialog.state = std::make_unique<MathEditDialogState>(config, nullptr, QStringLiteral("en_US"));
    // The spies are attached before the dialog is shown, so no signal from its opening can escape
    // them.
    dialog.submitted = std::make_unique<QSignalSpy>(dialog.state.get(), &MathEditDialogState::submitted);
    dialog.cancelled = std::make_unique<QSignalSpy>(dialog.state.get(), &MathEditDialogState::cancelled);
    dialog.state->resize(640, 480);
    dialog.state->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.state.get()));
    dialog.state->activateWindow();
    dialog.settle();
    EXPECT_TRUE(dialog.input()->hasFocus());
    return dialog;
}

MathEditResult submittedResult(const OpenDialog &dialog) {
    EXPECT_EQ(dialog.submitted->count(), 1);
    // A failed expectation does not end this function, so the empty case returns a default result
    // instead of reading the first entry of an empty list.
    if (dialog.submitted->isEmpty()) {
        return {};
    }
    return dialog.submitted->first().first().value<MathEditResult>();
}

TEST(MathEditDialog, CompletesFracWalksSlotsAndRefusesOkWhileOneRemains) {
    OpenDialog dialog = openDialog(QString(), false);
    dialog.type(QStringLiteral("\\fr"));
    // Asserted, not just expected, because the next line reads the first suggestion.
    ASSERT_EQ(dialog.state->suggestions().size(), 1);
    EXPECT_EQ(dialog.state->suggestions().first().command, QStringLiteral("\\frac"));
    EXPECT_TRUE(dialog.state->suggestionList()->isVisible());

    dialog.press(Qt::Key_Return);
    EXPECT_EQ(dialog.text(), slotText(u"\\frac{⬚}{⬚}"));
    EXPECT_FALSE(dialog.state->suggestionList()->isVisible());
    // In "\frac{⬚}{⬚}" the backslash is at 0, the first brace at 5 and the slots at 6 and 9. Tab
    // therefore moves between (6, 7) and (9, 10) and wraps round at either end.
    EXPECT_EQ(dialog.selection(), std::make_pair(6, 7));
    // In inline mode Return normally submits, but an open suggestion list takes the key first.
    EXPECT_EQ(dialog.submitted->count(), 0);
    dialog.press(Qt::Key_Tab);
    EXPECT_EQ(dialog.selection(), std::make_pair(9, 10));
    dialog.press(Qt::Key_Tab);
    EXPECT_EQ(dialog.selection(), std::make_pair(6, 7));
    dialog.press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(dialog.selection(), std::make_pair(9, 10));

    // OK is refused while a slot remains: the warning shows and the first slot is selected.
    QTest::mouseClick(dialog.state->okButton(), Qt::LeftButton);
    dialog.settle();
    EXPECT_EQ(dialog.submitted->count(), 0);
    EXPECT_TRUE(dialog.state->showUnfilledWarning());
    EXPECT_EQ(dialog.state->slotStatusLabel()->text(), QStringLiteral("Fill the remaining 2 slot(s) first"));
    // The colour is matched without its alpha and closing bracket, so the warning may use any
    // opacity of the danger colour.
    EXPECT_TRUE(dialog.state->slotStatusLabel()->styleSheet().contains(
        QStringLiteral("rgba(%1,%2,%3").arg(dialog.state->dangerColor().red()).arg(dialog.state->dangerColor().green()).arg(dialog.state->dangerColor().blue())));
    EXPECT_EQ(dialog.selection(), std::make_pair(6, 7));
    // "Go to slot" walks forward like Tab and keeps the warning.
    QTest::mouseClick(dialog.state->goToSlotButton(), Qt::LeftButton);
    dialog.settle();
    EXPECT_EQ(dialog.selection(), std::make_pair(9, 10));
    EXPECT_TRUE(dialog.state->showUnfilledWarning());
    dialog.press(Qt::Key_Tab);
    EXPECT_EQ(dialog.selection(), std::make_pair(6, 7));

    // The next keystroke fills the slot and brings the normal line back.
    dialog.type(QStringLiteral("1"));
    EXPECT_FALSE(dialog.state->showUnfilledWarning());
    EXPECT_EQ(dialog.state->slotStatusLabel()->text(), QString::fromUtf16(u"1 empty slot(s) left \u2014 press Tab to jump"));
    // One slot is left, at offset 9, since the "1" took exactly the place of the first slot.
    dialog.press(Qt::Key_Tab);
    dialog.type(QStringLiteral("2"));
    EXPECT_EQ(dialog.text(), QStringLiteral("\\frac{1}{2}"));
    EXPECT_FALSE(dialog.state->slotStatusLabel()->isVisible());
    QTest::mouseClick(dialog.state->okButton(), Qt::LeftButton);
    const MathEditResult result = submittedResult(dialog);
    EXPECT_EQ(result.latex, QStringLiteral("\\frac{1}{2}"));
    EXPECT_FALSE(result.isBlock);
}

// One typing scenario: the starting text, the caret offset in it, the keys, and the text and
// selection expected afterwards.
struct TypingCase {
    QString initial;
    int caret;
    QString keys;
    QString text;
    std::pair<int, int> selection;
};

TEST(MathEditDialog, ClosesGroupsAndBracketsJustTyped) {
    // After "_" or "^" a group with a selected slot is added, so in "_2" the digit lands inside
    // and the caret stops at 4, before the closing brace. If a brace already follows, as in
    // "x{a}", no second group is made. An opening bracket is closed at the end of the text or
    // before "$", "&" or a slot, but not before a letter: "(" in front of "a" gives "(a".
    const TypingCase cases[] = {
        {QStringLiteral("x"), 1, QStringLiteral("_"), slotText(u"x_{⬚}"), {3, 4}},
        {QStringLiteral("x"), 1, QStringLiteral("_2"), QStringLiteral("x_{2}"), {4, 4}},
        {QStringLiteral("x"), 1, QStringLiteral("^"), slotText(u"x^{⬚}"), {3, 4}},
        {QStringLiteral("x{a}"), 1, QStringLiteral("^"), QStringLiteral("x^{a}"), {2, 2}},
        {QStringLiteral("x"), 1, QStringLiteral("("), QStringLiteral("x()"), {2, 2}},
        {QStringLiteral("a"), 0, QStringLiteral("("), QStringLiteral("(a"), {1, 1}},
        {QStringLiteral("$"), 0, QStringLiteral("["), QStringLiteral("[]$"), {1, 1}},
        {QStringLiteral("&"), 0, QStringLiteral("["), QStringLiteral("[]&"), {1, 1}},
        {kSlotText, 0, QStringLiteral("["), slotText(u"[]⬚"), {1, 1}},
        {QStringLiteral("x"), 1, QStringLiteral("{"), QStringLiteral("x{}"), {2, 2}},
        {QStringLiteral("x"), 1, QStringLiteral("(a"), QStringLiteral("x(a)"), {3, 3}},
    };
    for (const TypingCase &c : cases) {
        SCOPED_TRACE((c.initial + QStringLiteral(" + ") + c.keys).toStdString());
        // A fresh dialog for each case keeps undo history, suggestions and selection from leaking
        // into the next.
        OpenDialog dialog = openDialog(c.initial, true);
        dialog.placeCaret(c.caret);
        dialog.type(c.keys);
        EXPECT_EQ(dialog.text(), c.text);
        EXPECT_EQ(dialog.selection(), c.selection);
    }
}

// Completion must react to typing alone. If it reacted to the character before the caret, merely
// walking through a formula would change it.
TEST(MathEditDialog, MovingTheCaretBehindAnUnderscoreOrBracketInsertsNothing) {
    const QString initials[] = {QStringLiteral("x_y"), QStringLiteral("a^b"), QStringLiteral("f(x"),
                                QStringLiteral("x_"), QStringLiteral("[")};
    for (const QString &initial : initials) {
        SCOPED_TRACE(initial.toStdString());
        OpenDialog dialog = openDialog(initial, true);
        // A click right after the character, then the keyboard's way there.
        dialog.placeCaret(initial.size() >= 3 ? 2 : static_cast<int>(initial.size()));
        EXPECT_EQ(dialog.text(), initial);
        // Home and End jump across the text, then Left and Right step near its end. In "x_y" Left
        // stops right behind the underscore, and in "x_" Right does.
        dialog.press(Qt::Key_Home);
        dialog.press(Qt::Key_End);
        dialog.press(Qt::Key_Left);
        dialog.press(Qt::Key_Right);
        EXPECT_EQ(dialog.text(), initial);
    }
}

TEST(MathEditDialog, SuggestionsNavigateWrapAndEscapeHidesBeforeCancelling) {
    OpenDialog dialog = openDialog(QString(), true);
    dialog.type(QStringLiteral("\\s"));
    ASSERT_EQ(dialog.state->suggestions().size(), 8);
    QStringList firstFour;
    for (int i = 0; i < 4; ++i) {
        firstFour << dialog.state->suggestions()[i].command;
    }
    // Matching ignores case, since the typed "\s" also offers "\Sigma". The order is part of the
    // expectation, because row 3 is clicked below.
    EXPECT_EQ(firstFour, (QStringList{"\\sqrt", "\\sigma", "\\Sigma", "\\sum"}));
    // Up from the first of the eight rows wraps to index 7, and Down from there wraps back to 0.
    dialog.press(Qt::Key_Up);
    EXPECT_EQ(dialog.state->selectedSuggestion(), 7);
    dialog.press(Qt::Key_Down);
    EXPECT_EQ(dialog.state->selectedSuggestion(), 0);
    dialog.press(Qt::Key_Down);
    EXPECT_EQ(dialog.state->selectedSuggestion(), 1);

    // A click on a row accepts it.
    QTest::mouseClick(dialog.state->suggestionList(), Qt::LeftButton, Qt::NoModifier,
                      dialog.state->suggestionList()->rowRect(3).center());
    dialog.settle();
    EXPECT_EQ(dialog.text(), slotText(u"\\sum_{⬚}^{⬚}"));
    // Row 3 is "\sum" although row 1 was the selected one, so a click takes the row under the
    // pointer. The first slot follows "\sum_{" and so begins at offset 6.
    EXPECT_EQ(dialog.selection(), std::make_pair(6, 7));

    // Leaves the slots behind, so that the new command is typed at the end and replaces nothing.
    dialog.press(Qt::Key_End);
    dialog.type(QStringLiteral(" \\al"));
    EXPECT_EQ(dialog.state->suggestions().size(), 2); // \alpha, \aleph
    // Escape works in two steps: with suggestions showing it just closes them, and the next press
    // cancels the dialog.
    dialog.press(Qt::Key_Escape);
    EXPECT_TRUE(dialog.state->suggestions().isEmpty());
    EXPECT_EQ(dialog.cancelled->count(), 0);
    dialog.press(Qt::Key_Escape);
    EXPECT_EQ(dialog.cancelled->count(), 1);
    EXPECT_EQ(dialog.submitted->count(), 0);
}

TEST(MathEditDialog, NoSuggestionsForALoneBackslashOrADigit) {
    // Suggestions need at least one letter after the backslash and a known command that matches
    // it. The last case has letters but no match.
    for (const QString &keys : {QStringLiteral("\\"), QStringLiteral("\\2"), QStringLiteral("x \\qqq")}) {
        SCOPED_TRACE(keys.toStdString());
        OpenDialog dialog = openDialog(QString(), true);
        dialog.type(keys);
        EXPECT_TRUE(dialog.state->suggestions().isEmpty());
        EXPECT_FALSE(dialog.state->suggestionList()->isVisible());
    }
}

TEST(MathEditDialog, EnterFollowsTheModeAndTheSwitchSetsTheResultMode) {
    {
        OpenDialog dialog = openDialog(QStringLiteral("a"), true);
        dialog.press(Qt::Key_End);
        dialog.press(Qt::Key_Return);
        // In block mode plain Return is a line break, and Ctrl+Return submits the text with that
        // break kept.
        EXPECT_EQ(dialog.text(), QStringLiteral("a\n"));
        EXPECT_EQ(dialog.submitted->count(), 0);
        dialog.type(QStringLiteral("b"));
        dialog.press(Qt::Key_Return, Qt::ControlModifier);
        const MathEditResult result = submittedResult(dialog);
        EXPECT_EQ(result.latex, QStringLiteral("a\nb"));
        EXPECT_TRUE(result.isBlock);
    }
    {
        OpenDialog dialog = openDialog(QStringLiteral("x+1"), false);
        dialog.press(Qt::Key_End);
        // Inline formulas have no line breaks: Shift+Return neither adds one nor submits, while
        // plain Return submits.
        dialog.press(Qt::Key_Return, Qt::ShiftModifier);
        EXPECT_EQ(dialog.text(), QStringLiteral("x+1"));
        EXPECT_EQ(dialog.submitted->count(), 0);
        dialog.press(Qt::Key_Return);
        const MathEditResult result = submittedResult(dialog);
        EXPECT_EQ(result.latex, QStringLiteral("x+1"));
        EXPECT_FALSE(result.isBlock);
    }
    {
        OpenDialog dialog = openDialog(QStringLiteral("  y^2 "), false);
        EXPECT_EQ(dialog.state->titleLabel()->text(), QStringLiteral("Inline Math"));
        QTest::mouseClick(dialog.state->displaySegment(), Qt::LeftButton);
        dialog.settle();
        EXPECT_TRUE(dialog.state->isBlock());
        EXPECT_EQ(dialog.state->titleLabel()->text(), QStringLiteral("Block Math"));
        QTest::mouseClick(dialog.state->okButton(), Qt::LeftButton);
        const MathEditResult result = submittedResult(dialog);
        // Outer spaces are trimmed on submission. The mode in the result is the one chosen in the
        // dialog, not the one it was opened with.
        EXPECT_EQ(result.latex, QStringLiteral("y^2"));
        EXPECT_TRUE(result.isBlock);
    }
}

TEST(MathEditDialog, InsertedStructuresReplaceTheSelectionAndSelectTheirFirstSlot) {
    OpenDialog dialog = openDialog(QStringLiteral("A = M"), true);
    QTextCursor cursor = dialog.input()->textCursor();
    // The first call puts the anchor before "M" and the second extends the selection over it, so
    // the insertion has something to replace.
    cursor.setPosition(4);
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    dialog.input()->setTextCursor(cursor);
    dialog.state->insertStructureAtCursor(buildLatexStructure(LatexStructureKind::matrix, 2, 2, QStringLiteral("bmatrix")));
    dialog.settle();
    EXPECT_EQ(dialog.text(), slotText(u"A = \\begin{bmatrix}\n⬚ & ⬚ \\\\\n⬚ & ⬚\n\\end{bmatrix}"));
    // "A = " takes 4 characters, "\begin{bmatrix}" 15 and the line feed one, which puts the first
    // slot at 20.
    EXPECT_EQ(dialog.selection(), std::make_pair(20, 21)); // after "A = \\begin{bmatrix}" and its line feed
    // The dialog's own edit closes nothing and shows no suggestions.
    EXPECT_TRUE(dialog.state->suggestions().isEmpty());
    dialog.state->insertSymbolAtCursor(QStringLiteral("\\alpha"));
    dialog.settle();
    // The symbol replaces the selected slot. Its six characters begin at 20, so the caret ends at
    // 26 with nothing selected.
    EXPECT_EQ(dialog.text().mid(20, 6), QStringLiteral("\\alpha"));
    EXPECT_EQ(dialog.selection(), std::make_pair(26, 26));
}

TEST(MathEditDialog, TabWithoutSlotsMovesOnAndEnterOnAnEmptyInputSubmitsEmpty) {
    {
        OpenDialog dialog = openDialog(QStringLiteral("x+y"), false);
        dialog.press(Qt::Key_End);
        dialog.press(Qt::Key_Tab);
        // With no slot to jump to, Tab must not put a tab character into the formula either.
        EXPECT_EQ(dialog.text(), QStringLiteral("x+y"));
        EXPECT_FALSE(dialog.input()->hasFocus()) << "the key went on to focus traversal";
    }
    {
        OpenDialog dialog = openDialog(QString(), false);
        // The OK button is disabled for empty text, but Return still submits. The caller then
        // receives an empty formula, which is not the same as a cancelled dialog.
        EXPECT_FALSE(dialog.state->okButton()->isEnabled());
        dialog.press(Qt::Key_Return);
        const MathEditResult result = submittedResult(dialog);
        EXPECT_TRUE(result.latex.isEmpty());
    }
}

TEST(MathEditDialog, AZeroWidthSpaceOpensEmptyWithTheHintAndOkDisabled) {
    // A lone zero-width space is how an empty block is stored. It has to open as truly empty text,
    // or an invisible character would enable OK and hide the hint.
    OpenDialog dialog = openDialog(QString(QChar(0x200B)), true);
    EXPECT_EQ(dialog.text(), QString());
    EXPECT_FALSE(dialog.state->okButton()->isEnabled());
    EXPECT_EQ(dialog.state->preview()->hintText(), QStringLiteral("Type LaTeX to preview"));
    dialog.type(QStringLiteral("x"));
    EXPECT_TRUE(dialog.state->okButton()->isEnabled());
    EXPECT_TRUE(dialog.state->preview()->hintText().isEmpty());
}

TEST(MathEditDialog, TypesetsThePreviewWithRealInk) {
    MathEditDialog config;
    config.inkColor = QColor(20, 40, 160);
    OpenDialog dialog = openDialog(QStringLiteral("\\frac{a}{b} + \\sqrt{x}"), true, config);
    // The wait covers the typesetting, and the settle after it lets the label take up the new
    // image before it is grabbed.
    ASSERT_TRUE(dialog.previewSettled());
    dialog.settle();
    EXPECT_FALSE(dialog.state->preview()->image().isNull());
    EXPECT_TRUE(dialog.state->preview()->errorMessage().isEmpty());
    QLabel *label = dialog.state->preview()->imageLabel();
    // Grabs what the label really draws, so a formula that was typeset but never shown would fail.
    // The fixed format makes the pixel reads uniform.
    const QImage shot = label->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int inked = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor pixel = shot.pixelColor(x, y);
            // Full ink gives 160 - 20 = 140 and 160 - 40 = 120, both well above 60. Grey gives 0
            // in both comparisons, so a formula drawn in the wrong colour is not counted.
            if (pixel.blue() - pixel.red() > 60 && pixel.blue() - pixel.green() > 60) { // the ink, not grey
                ++inked;
            }
        }
    }
    EXPECT_GT(inked, 80);
}

TEST(MathEditDialog, BadLatexShowsTheHumanisedMessageAndAClickableExcerpt) {
    // Twenty characters come before "\frc", and enough follow it for the excerpt to be cut on both
    // sides.
    OpenDialog dialog = openDialog(QStringLiteral("a + b + c + d + e + \\frc{1}{2} + f + g + h + i"), true);
    ASSERT_TRUE(dialog.previewSettled());
    dialog.settle();
    EXPECT_EQ(dialog.state->preview()->errorMessage(), QStringLiteral("A command is misspelled or unsupported"));
    // The parser stops after "\frc" at offset 24.
    const QString input = dialog.text();
    // The excerpt reaches 12 characters to each side of offset 24, so it covers 12 up to 36 of the
    // 46 characters. Both ends are cut, hence an ellipsis on each.
    EXPECT_EQ(dialog.state->preview()->excerptText(), QChar(0x2026) + input.mid(12, 24) + QChar(0x2026));
    QTest::mouseClick(dialog.state->preview()->excerptLabel(), Qt::LeftButton);
    dialog.settle();
    // A click on the excerpt brings the caret to the error position and returns the focus, so
    // typing can go on there.
    EXPECT_EQ(dialog.selection(), std::make_pair(24, 24));
    EXPECT_TRUE(dialog.input()->hasFocus());

    // Fixing it brings the formula back.
    dialog.placeCaret(23);
    dialog.type(QStringLiteral("a"));
    EXPECT_EQ(dialog.text().mid(20, 6), QStringLiteral("\\frac{"));
    ASSERT_TRUE(dialog.previewSettled());
    dialog.settle();
    // The old error has to go once the text parses, or it would stand beside the new image.
    EXPECT_TRUE(dialog.state->preview()->errorMessage().isEmpty());
    EXPECT_FALSE(dialog.state->preview()->image().isNull());
}

TEST(MathEditDialog, HundredThousandNestedBracesShowAnErrorAndStayUsable) {
    // Valid but extremely deep nesting must be answered with an error, not with a crash or a
    // frozen dialog.
    const QString nested = QString(100'000, QLatin1Char('{')) + QStringLiteral("x") + QString(100'000, QLatin1Char('}'));
    // Both modes are tried, since display and inline formulas may be typeset along different ways.
    for (const bool isBlock : {true, false}) {
        SCOPED_TRACE(isBlock ? "display" : "inline");
        OpenDialog dialog = openDialog(nested, isBlock);
        ASSERT_TRUE(dialog.previewSettled(10'000));
        dialog.settle();
        EXPECT_EQ(dialog.state->preview()->errorMessage(), QStringLiteral("Something is wrong at this position"));
        EXPECT_TRUE(dialog.state->preview()->image().isNull());
        // Still answers keys: the caret moves and Escape cancels.
        dialog.press(Qt::Key_Home, Qt::ControlModifier);
        EXPECT_EQ(dialog.selection(), std::make_pair(0, 0));
        // No suggestions are open, so a single Escape is enough to cancel.
        dialog.press(Qt::Key_Escape);
        EXPECT_EQ(dialog.cancelled->count(), 1);
    }
}

} // namespace

namespace {

TEST(MathEditDialogOpening, WideWindowsGetAFrostedPanelAndTheResultComesBack) {
    QWidget window;
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    MathEditDialog config;
    config.latex = slotText(u"\\frac{1}{⬚}");
    config.isBlock = true;
    // The anchor is given in global screen coordinates, hence the mapping from the window's own.
    config.anchorRect = QRectF(window.mapToGlobal(QPoint(100, 100)), QSizeF(200, 40));
    // The dialog can be found right after this call with no events processed in between, so the
    // task must start at once and not when it is first awaited.
    auto task = showMathEditDialog(&window, config);
    MathEditDialogState *state = window.findChild<MathEditDialogState *>();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->width(), 640);
    EXPECT_TRUE(qobject_cast<FrostedPanel *>(state->parentWidget()));
    EXPECT_TRUE(state->titleLabel()->isVisible());
    EXPECT_EQ(state->titleLabel()->text(), QStringLiteral("Block Math"));
    EXPECT_EQ(state->keyHintLabel()->text(), QString::fromUtf16(u"Ctrl+Enter \u2713  Esc \u2717"));
    // Keys are sent once the input has the focus, which may arrive later than the dialog itself.
    ASSERT_TRUE(zd::test::waitUntil([state] { return state->input()->hasFocus(); }));
    // Tab selects the one remaining slot and "2" replaces it. Without this, Ctrl+Return would be
    // refused because of the unfilled slot.
    QTest::keyClick(state->input(), Qt::Key_Tab);
    QTest::keyClicks(state->input(), QStringLiteral("2"));
    QTest::keyClick(state->input(), Qt::Key_Return, Qt::ControlModifier);
    // Runs the task to its end and takes its result. The dialog pointer is not used after this,
    // since the dialog may be gone by then.
    const std::optional<MathEditResult> result = test::wait(std::move(task));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isBlock);
    EXPECT_EQ(result->latex, QStringLiteral("\\frac{1}{2}"));
}

// At 480 pixels the dialog has no frosted panel around it, and its own title and key hint stay
// hidden.
TEST(MathEditDialogOpening, NarrowWindowsGetAPlainDialogAndEscapeGivesNoResult) {
    QWidget window;
    window.resize(480, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto task = showMathEditDialog(&window, MathEditDialog{});
    MathEditDialogState *state = window.findChild<MathEditDialogState *>();
    ASSERT_TRUE(state);
    EXPECT_FALSE(qobject_cast<FrostedPanel *>(state->parentWidget()));
    EXPECT_FALSE(state->titleLabel()->isVisible());
    EXPECT_FALSE(state->keyHintLabel()->isVisible());
    ASSERT_TRUE(zd::test::waitUntil([state] { return state->input()->hasFocus(); }));
    QTest::keyClick(state->input(), Qt::Key_Escape);
    // Cancelling gives no value at all, so a caller can tell it from submitting an empty formula.
    EXPECT_FALSE(test::wait(std::move(task)).has_value());
}

} // namespace

namespace {

// Finds a visible row of the open menu by its accessible name. Null means either that no menu is
// open or that the entry is not offered, so tests for a missing entry first assert that the menu
// is open.
QWidget *frostedMenuRow(const QString &label) {
    QWidget *panel = openFrostedMenuPanel();
    if (!panel) {
        return nullptr;
    }
    for (QWidget *widget : panel->window()->findChildren<QWidget *>()) {
        if (widget->accessibleName() == label && widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

TEST(MathEditDialog, InputContextMenuOffersTheFieldsEntriesOnAFrostedPanel) {
    OpenDialog dialog = openDialog(QStringLiteral("x^2 + y^2"), true);
    QTextCursor cursor = dialog.input()->textCursor();
    // Selects the first three characters, "x^2", which is what Copy must put on the clipboard.
    cursor.setPosition(0);
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    dialog.input()->setTextCursor(cursor);
    // Cleared first, so the final check cannot succeed on text left over from elsewhere.
    QApplication::clipboard()->clear();
    // cursorRect gives viewport coordinates, so the event goes to the viewport with that point,
    // along with its global counterpart.
    const QPoint at = dialog.input()->cursorRect(cursor).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, dialog.input()->viewport()->mapToGlobal(at));
    // sendEvent delivers at once, so the menu can be checked on the next line without a wait.
    QApplication::sendEvent(dialog.input()->viewport(), &event);
    ASSERT_TRUE(openFrostedMenuPanel());
    EXPECT_TRUE(frostedMenuRow(QStringLiteral("Select All")));
    EXPECT_FALSE(frostedMenuRow(QStringLiteral("Undo"))) << "nothing to undo: the entry is left out";
    QWidget *copy = frostedMenuRow(QStringLiteral("Copy"));
    ASSERT_TRUE(copy);
    QTest::mouseClick(copy, Qt::LeftButton);
    dialog.settle();
    EXPECT_FALSE(openFrostedMenuPanel());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("x^2"));
}

} // namespace

namespace {

// Opens and closes the dialog 40 times on one window, switching between block and inline mode, to
// catch state that leaks from one opening to the next or a config read after the caller has
// changed it.
TEST(MathEditDialogOpening, OpeningManyTimesKeepsTheConfigurationIntact) {
    QWidget window;
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        MathEditDialog config;
        config.latex = QStringLiteral("x_{%1} + \\frac{%1}{y}").arg(i); // a fresh text each time
        config.isBlock = i % 2 == 0;
        auto task = showMathEditDialog(&window, config);
        config = MathEditDialog{}; // the opener must hold its own copy
        MathEditDialogState *state = window.findChild<MathEditDialogState *>();
        ASSERT_TRUE(state);
        EXPECT_EQ(state->input()->toPlainText(), QStringLiteral("x_{%1} + \\frac{%1}{y}").arg(i));
        // The submitting key follows the mode: Ctrl+Return for block, where plain Return would add
        // a line, and plain Return for inline.
        QTest::keyClick(state->input(), Qt::Key_Return, i % 2 == 0 ? Qt::ControlModifier : Qt::NoModifier);
        const std::optional<MathEditResult> result = test::wait(std::move(task));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->latex, QStringLiteral("x_{%1} + \\frac{%1}{y}").arg(i));
        EXPECT_EQ(result->isBlock, i % 2 == 0);
        // The old dialog may outlive its result for a moment. Unless it is gone, findChild in the
        // next turn could return it in place of the new one.
        ASSERT_TRUE(zd::test::waitUntil([&window] { return window.findChildren<MathEditDialogState *>().isEmpty(); }));
    }
}

} // namespace
