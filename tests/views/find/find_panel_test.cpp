// The find and replace bar on its own, driven with real mouse and key events: what it shows
// for the editor's state (counter, tooltips in each language, options, error text, replace
// row), which callback each control and key reaches, the drag of its grip, its width and
// place, and its refusal to build without translations.
#include "views/find/find_replace_panel_overlay.h"

#include "l10n/localization_scope.h"
#include "ui/common/frosted_panel.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include <ostream>

// googletest finds this by argument-dependent lookup, so it has to stand in QString's own
// namespace, outside zd. Failed comparisons then print readable text.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace zd {
namespace {

// A test calls show() to build the bar, then setConfig() to play the editor's part, and reads what
// came back from calls and dragged. Language changes go before show().
class FindPanelTest : public ::testing::Test {
protected:
    std::unique_ptr<QObject> l10nRoot;
    std::unique_ptr<QWidget> window;
    // Both pointers lead into the widget tree owned by window and dangle once it is reset; show()
    // sets them again.
    FrostedPanel *panel = nullptr;
    FindReplacePanelOverlay *bar = nullptr;
    // Every callback as it was reached, with its argument when it has one.
    QStringList calls;
    // Sum of the reported steps, so it tells distances between events apart from distances to the
    // start.
    QPointF dragged;

    void SetUp() override { useLanguage("en"); }
    void TearDown() override {
        // The widgets go first, while the translations they were built with still exist. S is
        // static and was given l10nRoot, so it is reset before the fixture frees that object.
        window.reset();
        S::resetForTesting();
    }
    void useLanguage(const char *code) {
        // Assigning the new root deletes the old one together with its scope. S must be given the
        // new root before any text is read again.
        l10nRoot = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(l10nRoot.get());
        scope->load(QLocale(QString::fromLatin1(code)));
        S::init(l10nRoot.get());
    }
    // Replaces every callback in c and keeps its other fields. setConfig() takes a whole config,
    // so later configs start from here too, or the recording would be lost.
    FindReplacePanelConfig recording(FindReplacePanelConfig c = {}) {
        // The inner lambda keeps only the pointer, so name has to be a string literal or something
        // else that lives as long as the bar.
        auto note = [this](const char *name) { return [this, name] { calls << QString::fromLatin1(name); }; };
        c.onClose = note("close");
        c.onToggleReplace = note("toggleReplace");
        c.onQueryChanged = [this](const QString &t) { calls << "query:" + t; };
        c.onQuerySubmitted = [this](const QString &t) { calls << "submit:" + t; };
        c.onPrevious = note("previous");
        c.onNext = note("next");
        c.onToggleCase = note("case");
        c.onToggleWholeWord = note("word");
        c.onToggleRegex = note("regex");
        c.onReplace = note("replace");
        c.onReplaceAll = note("replaceAll");
        c.onReplacementChanged = [this](const QString &t) { calls << "replacement:" + t; };
        c.onDrag = [this](QPointF d) { dragged += d; };
        c.onFindKey = note("findKey");
        c.onReplaceKey = note("replaceKey");
        return c;
    }
    void show(FindReplacePanelConfig c = {}) {
        // Destroys the previous window and its bar, so a test can call show() once per language.
        window = std::make_unique<QWidget>();
        window->resize(1000, 400);
        panel = FindReplacePanelOverlay::build(recording(std::move(c)), window.get());
        bar = FindReplacePanelOverlay::of(panel);
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_NE(bar, nullptr);
        // No layout places the panel, so its geometry is set by hand, with the height taken from
        // its own size hint.
        panel->setGeometry(FindReplacePanelOverlay::panelGeometry(window->rect(), panel->sizeHint().height()));
        window->show();
        // A field gets the keyboard focus only in the active window, and the key tests set focus
        // on the fields.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
};

TEST_F(FindPanelTest, CounterReadsIndexOverCount) {
    struct Case {
        int count, index;
        const char *text;
    };
    // The index counts from zero, so index 2 of 12 reads "3/12". A count of zero or less, or an
    // index of -1, gives "0/0" whatever the other number says.
    const Case cases[] = {{12, 2, "3/12"}, {1, 0, "1/1"}, {0, -1, "0/0"}, {5, -1, "0/0"}, {0, 0, "0/0"}, {-1, 3, "0/0"}};
    show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        FindReplacePanelConfig config = recording();
        config.matchCount = c.count;
        config.currentIndex = c.index;
        bar->setConfig(config);
        EXPECT_EQ(bar->counterText(), QString::fromLatin1(c.text));
    }
}

// Tabular figures: in a font whose digits differ in width, the counter's chip keeps one
// width for every number of the same length of digits.
TEST_F(FindPanelTest, CounterKeepsItsWidthWhileTheNumbersChange) {
    show();
    QFont proportional(QStringLiteral("Inter"));
    proportional.setPixelSize(12);
    const QFontMetricsF metrics(proportional);
    // If the font is missing and its substitute has digits of equal width, the widths would match
    // for no reason, so the test stops here.
    ASSERT_NE(metrics.horizontalAdvance(QLatin1Char('1')), metrics.horizontalAdvance(QLatin1Char('8')))
        << "the test needs a font with proportional digits";
    bar->counterChip()->setFont(proportional);
    QList<int> widths;
    // These read "11/11", "88/88", "11/18" and "81/81": five characters each, from the narrowest
    // digits to wide ones. The spelled-out first pair gives the list its element type.
    for (const auto &[count, index] : {std::pair{11, 10}, {88, 87}, {18, 10}, {81, 80}}) {
        FindReplacePanelConfig config = recording();
        config.matchCount = count;
        config.currentIndex = index;
        bar->setConfig(config);
        widths << bar->counterChip()->sizeHint().width();
    }
    EXPECT_EQ(widths, QList<int>(4, widths.first()));
    // Longer numbers still widen it.
    FindReplacePanelConfig config = recording();
    // "888/888" has two digits more than the others, so the fixed width is per digit and not for
    // the chip as a whole.
    config.matchCount = 888;
    config.currentIndex = 887;
    bar->setConfig(config);
    EXPECT_GT(bar->counterChip()->sizeHint().width(), widths.first());
}

TEST_F(FindPanelTest, TooltipsNameTheNativeKeysInEachLanguage) {
    struct Case {
        const char *language;
        QString replaceToggle, findToggle, previous, next, close, caseTip, word, regex, replaceAll;
    };
    // Key names stay the same in every language, "Ctrl" in German included. The French row shows
    // the fallback working string by string: only the close tip is translated and the rest read in
    // English.
    const Case cases[] = {
        {"en", "Replace (Ctrl+H)", "Find (Ctrl+F)", "Previous (Shift+F3)", "Next (F3)", "Close (Esc)", "Case Sensitive",
         "Whole Word", "Regex (Regular Expression)", "Replace All"},
        {"de", "Ersetzen (Ctrl+H)", "Suchen (Ctrl+F)", u"Zur\u00FCck (Shift+F3)"_qs, "Weiter (F3)", u"Schlie\u00DFen (Esc)"_qs,
         u"Gro\u00DF-/Kleinschreibung"_qs, "Ganzes Wort", u"Regex (regul\u00E4rer Ausdruck)"_qs, "Alle ersetzen"},
        {"zh", u"\u66FF\u6362 (Ctrl+H)"_qs, u"\u67E5\u627E (Ctrl+F)"_qs, u"\u4E0A\u4E00\u6B65 (Shift+F3)"_qs,
         u"\u4E0B\u4E00\u6B65 (F3)"_qs, u"\u5173\u95ED (Esc)"_qs, u"\u533A\u5206\u5927\u5C0F\u5199"_qs,
         u"\u5168\u8BCD\u5339\u914D"_qs, u"\u6B63\u5219\u8868\u8FBE\u5F0F"_qs, u"\u66FF\u6362\u5168\u90E8"_qs},
        {"fr", "Replace (Ctrl+H)", "Find (Ctrl+F)", "Previous (Shift+F3)", "Next (F3)", "Fermer (Esc)", "Case Sensitive",
         "Whole Word", "Regex (Regular Expression)", "Replace All"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        // The language is set before the new bar is built, so every text checked below is made
        // with it.
        useLanguage(c.language);
        show();
        EXPECT_EQ(bar->modeToggle()->toolTip(), c.replaceToggle);
        EXPECT_EQ(bar->previousButton()->toolTip(), c.previous);
        EXPECT_EQ(bar->nextButton()->toolTip(), c.next);
        EXPECT_EQ(bar->closeButton()->toolTip(), c.close);
        EXPECT_EQ(bar->caseChip()->toolTip(), c.caseTip);
        EXPECT_EQ(bar->wholeWordChip()->toolTip(), c.word);
        EXPECT_EQ(bar->wholeWordChip()->text(), c.word); // the chip's label is its tooltip
        EXPECT_EQ(bar->regexChip()->toolTip(), c.regex);
        EXPECT_EQ(bar->replaceAllButton()->toolTip(), c.replaceAll);
        // These two labels are symbols and stay the same in each language; only their tooltips are
        // translated.
        EXPECT_EQ(bar->caseChip()->text(), "Aa");
        EXPECT_EQ(bar->regexChip()->text(), ".*");
        // With the replace row shown the toggle names the way back.
        FindReplacePanelConfig shown = recording();
        shown.showReplace = true;
        bar->setConfig(shown);
        EXPECT_EQ(bar->modeToggle()->toolTip(), c.findToggle);
    }
}

TEST_F(FindPanelTest, ReplaceRowFollowsTheMode) {
    show();
    EXPECT_FALSE(bar->replaceRow()->isVisible());
    // Taken before the switch, since the hint must grow with the second row for the panel to be
    // given enough height.
    const int findHeight = panel->sizeHint().height();
    FindReplacePanelConfig c = recording();
    c.showReplace = true;
    bar->setConfig(c);
    EXPECT_TRUE(bar->replaceRow()->isVisible());
    EXPECT_GT(panel->sizeHint().height(), findHeight);
    EXPECT_EQ(bar->replaceField()->placeholderText(), "Replace");
    EXPECT_EQ(bar->queryField()->placeholderText(), "Find");
}

TEST_F(FindPanelTest, EveryControlReachesItsCallback) {
    FindReplacePanelConfig c;
    // Without the replace row its two buttons would be hidden and fail the visibility check.
    c.showReplace = true;
    show(c);
    // The bar only reports clicks and waits for the editor to answer with a new config. That is
    // why the replace buttons are still visible after the mode toggle and the close button were
    // clicked earlier in the loop.
    const std::pair<QAbstractButton *, const char *> buttons[] = {
        {bar->modeToggle(), "toggleReplace"}, {bar->previousButton(), "previous"}, {bar->nextButton(), "next"},
        {bar->closeButton(), "close"},        {bar->caseChip(), "case"},           {bar->wholeWordChip(), "word"},
        {bar->regexChip(), "regex"},          {bar->replaceButton(), "replace"},   {bar->replaceAllButton(), "replaceAll"},
    };
    for (const auto &[button, name] : buttons) {
        SCOPED_TRACE(name);
        // Cleared for each button, so the comparison also catches a click that reaches two
        // callbacks.
        calls.clear();
        ASSERT_TRUE(button->isVisible());
        ASSERT_TRUE(button->isEnabled()); // no control is ever disabled
        click(button);
        EXPECT_EQ(calls, QStringList{QString::fromLatin1(name)});
    }
}

TEST_F(FindPanelTest, TypingAndEnterInTheFields) {
    FindReplacePanelConfig c;
    c.showReplace = true;
    show(c);
    bar->focusQuery();
    QTest::keyClicks(bar->queryField(), "ab");
    QTest::keyClick(bar->queryField(), Qt::Key_Return);
    // Each typed character reports the whole text so far, and Enter submits it. In the replace
    // field Enter asks for a replacement and passes no text.
    EXPECT_EQ(calls, QStringList({"query:a", "query:ab", "submit:ab"}));
    calls.clear();
    bar->replaceField()->setFocus();
    QTest::keyClicks(bar->replaceField(), "z");
    QTest::keyClick(bar->replaceField(), Qt::Key_Return);
    EXPECT_EQ(calls, QStringList({"replacement:z", "replace"}));
    // Texts the editor sets are shown, not echoed back; an unchanged text keeps the caret.
    calls.clear();
    FindReplacePanelConfig next = recording();
    next.showReplace = true;
    next.queryText = "ab";
    next.replacementText = "z";
    // The field already holds "ab". Setting the same text again would send the caret to the end,
    // so position 1 survives only if the bar skips equal texts.
    bar->queryField()->setCursorPosition(1);
    bar->setConfig(next);
    EXPECT_EQ(bar->queryField()->cursorPosition(), 1);
    next.queryText = "other";
    bar->setConfig(next);
    EXPECT_EQ(bar->queryField()->text(), "other");
    // Neither config reported a query or replacement. An echo would send the editor's own change
    // back to it as if the user had typed it.
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(FindPanelTest, KeyBindingsInsideEitherField) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        // Null means that no callback may be reached.
        const char *call;
    };
    // Modifiers have to match exactly: Shift turns F3 from next to previous, and Ctrl+H with Shift
    // added must not open the replace row.
    const Case cases[] = {
        {Qt::Key_Escape, Qt::NoModifier, "close"},  {Qt::Key_F, Qt::ControlModifier, "findKey"},
        {Qt::Key_H, Qt::ControlModifier, "replaceKey"}, {Qt::Key_F3, Qt::NoModifier, "next"},
        {Qt::Key_F3, Qt::ShiftModifier, "previous"},
        // The window's history key passes through.
        {Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier, nullptr},
    };
    FindReplacePanelConfig c;
    c.showReplace = true;
    show(c);
    for (QLineEdit *field : {bar->queryField(), bar->replaceField()}) {
        field->setFocus();
        for (const Case &k : cases) {
            SCOPED_TRACE(k.call);
            calls.clear();
            QTest::keyClick(field, Qt::Key(k.key), k.mods);
            EXPECT_EQ(calls, k.call ? QStringList{QString::fromLatin1(k.call)} : QStringList{});
        }
        EXPECT_EQ(field->text(), ""); // no key was typed as text
    }
}

TEST_F(FindPanelTest, LongErrorTakesTwoLinesAndKeepsTheWidth) {
    FindReplacePanelConfig c;
    c.errorText = "Regex error: " + QString("missing closing parenthesis after a very long pattern ").repeated(6);
    show(c);
    // The text is broken to the label's width, which is known only after the layout has run.
    ASSERT_TRUE(test::waitUntil([&] { return bar->errorLabel()->width() > 0; }));
    const QStringList lines = bar->errorLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("Regex error: "));
    // The ellipsis shows that the rest was cut at the second line instead of adding a third.
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
    // A message of over 300 characters must not push the panel past its maximum width.
    EXPECT_LE(panel->width(), FindReplacePanelOverlay::kMaxWidth);
    EXPECT_LE(bar->errorLabel()->geometry().right(), bar->width());
    // A short error is one line, none without an error.
    c = recording();
    c.errorText = "Regex error: x";
    bar->setConfig(c);
    EXPECT_EQ(bar->errorLines(), QStringList{"Regex error: x"});
    c.errorText.reset();
    bar->setConfig(c);
    EXPECT_TRUE(bar->errorLines().isEmpty());
}

TEST_F(FindPanelTest, GripDragReportsThePointerMovement) {
    show();
    QWidget *grip = bar->grip();
    EXPECT_EQ(grip->cursor().shape(), Qt::SizeAllCursor);
    const QPoint start = grip->rect().center();
    QTest::mousePress(grip, Qt::LeftButton, {}, start);
    // Built by hand so that the event carries the held left button along with the global position.
    QMouseEvent move1(QEvent::MouseMove, QPointF(start + QPoint(10, 4)), grip->mapToGlobal(QPointF(start + QPoint(10, 4))),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grip, &move1);
    QMouseEvent move2(QEvent::MouseMove, QPointF(start + QPoint(30, -6)), grip->mapToGlobal(QPointF(start + QPoint(30, -6))),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grip, &move2);
    QTest::mouseRelease(grip, Qt::LeftButton, {}, start + QPoint(30, -6));
    // The steps are (10, 4) and then (20, -10), which add up to (30, -6). Had each move reported
    // its distance from the press, the sum would be (40, -2). The release at the last position
    // adds nothing.
    EXPECT_EQ(dragged, QPointF(30, -6));
}

TEST_F(FindPanelTest, PlacedTopRightWithinTheWidthLimits) {
    struct Case {
        QRect overlay;
        QRect expected;
    };
    // The bar keeps 24 from the right edge and 10 from the top, and its width is the overlay's
    // less 24, held between 420 and 620. So 600 gives 576, while 1000 is capped at 620. At 300 the
    // minimum wins and the left edge falls at -144, outside the overlay.
    const Case cases[] = {
        {QRect(0, 0, 1000, 600), QRect(1000 - 24 - 620, 10, 620, 80)},
        {QRect(50, 30, 600, 600), QRect(50 + 600 - 24 - 576, 40, 576, 80)},
        {QRect(0, 0, 300, 600), QRect(300 - 24 - 420, 10, 420, 80)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FindReplacePanelOverlay::panelGeometry(c.overlay, 80), c.expected);
}

TEST_F(FindPanelTest, WithoutTranslationsTheBarReadsEnglish) {
    // SetUp has loaded English, so this drops it. The bar must still build and take its texts from
    // the built-in English.
    S::resetForTesting();
    show();
    EXPECT_EQ(bar->closeButton()->toolTip(), QStringLiteral("Close (Esc)"));
    EXPECT_EQ(bar->nextButton()->toolTip(), QStringLiteral("Next (F3)"));
}

} // namespace
} // namespace zd
