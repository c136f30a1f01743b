// The small chrome several screens share: the margin chips, the notice bars, the empty search
// state, the full-screen and focus-mode buttons, the mini header bar and the sidebar handle.
#include "ui/common/chrome_controls.h"
#include "ui/common/margin_preset_chips.h"
#include "ui/common/mini_header_bar.h"
#include "ui/common/notice_bar.h"
#include "ui/common/sidebar_resize_handle.h"

#include "support/pseudo_texts.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <optional>
#include <vector>

namespace zd {
namespace {

using namespace std::chrono_literals;

// ---- margin chips

struct ChipsProbe {
    // Keeps the values in the order they were sent. Tests read back() for the latest one and clear
    // the list before a step whose messages they count.
    std::vector<PageMargins> sent;
    std::vector<bool> linked;
    // Declared last, so it is destroyed first: the widget's callbacks write into the two vectors,
    // which must still exist while it goes away.
    std::unique_ptr<MarginPresetChips> chips;

    // The callbacks capture this, so a probe has to stay where it was constructed; a moved one
    // would keep recording into the old object. The config is taken by value, so replacing its
    // handlers leaves the caller's copy alone.
    explicit ChipsProbe(MarginPresetChips::Config config, bool withLinking = false) {
        config.onChanged = [this](PageMargins m) { sent.push_back(m); };
        // Without this handler the lock button is disabled, so a test that clicks the lock has to
        // pass withLinking.
        if (withLinking)
            config.onLinkedChanged = [this](bool l) { linked.push_back(l); };
        chips = std::make_unique<MarginPresetChips>(std::move(config));
        chips->resize(320, 240);
        // Qt reports a child as visible only once its top-level window is shown, so the
        // isVisible() checks in the tests depend on this call.
        chips->show();
    }
    // Asks the four preset chips in turn and returns the first checked one, or nullopt when none
    // is. The Custom chip is not among them.
    std::optional<PrintMargin> selected() const {
        for (PrintMargin p : {PrintMargin::none, PrintMargin::narrow, PrintMargin::standard, PrintMargin::wide})
            if (chips->chip(p)->isChecked())
                return p;
        return std::nullopt;
    }
};

// The rows pin a tolerance of 0.05 mm around each preset: 12.74 lies 0.04 from 12.7 and selects
// narrow, while 12.76 lies 0.06 away, selects nothing and is printed with one decimal as 12.8.
TEST(MarginPresetChips, MarginsSelectAPresetOrShowTheirValues) {
    struct Case {
        const char *name;
        PageMargins margins;
        // With nullopt there are no editor margins to compare with, and no hint is expected.
        std::optional<PageMargins> editor;
        std::optional<PrintMargin> chip;
        QString offPreset; // empty: not shown
        QString diff;      // empty: not shown
    };
    // Top comes first and left last in the braces. No row expects both texts: when the editor's
    // margins differ, the hint takes the place of the custom line. It names the preset the
    // editor's margins match, so 25.4 gives Standard, and prints the four numbers when they match
    // none.
    const std::vector<Case> cases = {
        {"12.7 on all sides is narrow", PageMargins::uniform(12.7), std::nullopt, PrintMargin::narrow, {}, {}},
        {"12.74 is still narrow", PageMargins::uniform(12.74), std::nullopt, PrintMargin::narrow, {}, {}},
        {"12.76 is no preset", PageMargins::uniform(12.76), std::nullopt, std::nullopt, "Custom: 12.8/12.8/12.8/12.8 mm", {}},
        {"a spread under 0.05 is uniform", PageMargins{25.4, 25.4, 25.4, 25.43}, std::nullopt, PrintMargin::standard, {}, {}},
        {"a spread of 0.1 is not", PageMargins{25.4, 25.4, 25.4, 25.5}, std::nullopt, std::nullopt,
         "Custom: 25.4/25.4/25.4/25.5 mm", {}},
        {"off preset, the editor's own", PageMargins{20, 15, 20, 15}, PageMargins{20, 15, 20, 15}, std::nullopt,
         "Custom: 20.0/15.0/20.0/15.0 mm", {}},
        {"off preset, the editor differs: the hint instead", PageMargins{20, 15, 20, 15}, PageMargins::uniform(25.4),
         std::nullopt, {}, "Editor uses Standard"},
        {"a preset, the editor's margins are none", PageMargins::uniform(38.1), PageMargins{20, 15, 20, 15},
         PrintMargin::wide, {}, "Editor uses 20.0/15.0/20.0/15.0 mm"},
        {"the editor within 0.05 counts as the same", PageMargins::uniform(0), PageMargins{0, 0.01, 0, 0}, PrintMargin::none,
         {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MarginPresetChips::Config config;
        config.margins = c.margins;
        config.editorMargins = c.editor;
        ChipsProbe probe(config);
        EXPECT_EQ(probe.selected(), c.chip);
        // The line and the hint are dereferenced in every row, so they have to exist even while
        // hidden. The Custom chip differs: it is a null pointer when the config does not allow it.
        EXPECT_EQ(probe.chips->offPresetLine()->isVisible(), !c.offPreset.isEmpty());
        if (!c.offPreset.isEmpty())
            EXPECT_EQ(probe.chips->offPresetLine()->text(), c.offPreset);
        EXPECT_EQ(probe.chips->diffHint()->isVisible(), !c.diff.isEmpty());
        if (!c.diff.isEmpty())
            EXPECT_EQ(probe.chips->diffText()->text(), c.diff);
        EXPECT_EQ(probe.chips->customChip(), nullptr) << "no Custom chip unless asked for";
    }
}

// Starts on standard with an editor that uses other margins, so the hint and its reset link are
// there from the start and the link has something to go back to.
TEST(MarginPresetChips, ChipsAndTheResetLinkSendMargins) {
    MarginPresetChips::Config config;
    config.margins = PageMargins::uniform(25.4);
    config.editorMargins = PageMargins{20, 15, 20, 15};
    ChipsProbe probe(config);
    EXPECT_EQ(probe.chips->chip(PrintMargin::narrow)->text(), QStringLiteral("Narrow"));
    QTest::mouseClick(probe.chips->chip(PrintMargin::narrow), Qt::LeftButton);
    ASSERT_EQ(probe.sent.size(), 1u);
    EXPECT_EQ(probe.sent.back(), PageMargins::uniform(12.7));
    // The probe's handler just records the value and never calls setMargins, so the new selection
    // shows that the widget applies a click to itself.
    EXPECT_EQ(probe.selected(), PrintMargin::narrow);
    QTest::mouseClick(probe.chips->resetLink(), Qt::LeftButton);
    ASSERT_EQ(probe.sent.size(), 2u);
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into separate macro arguments.
    EXPECT_EQ(probe.sent.back(), (PageMargins{20, 15, 20, 15}));
    EXPECT_EQ(probe.selected(), std::nullopt);
    EXPECT_FALSE(probe.chips->diffHint()->isVisible()) << "the editor's margins are in use now";
    EXPECT_TRUE(probe.chips->offPresetLine()->isVisible());
}

TEST(MarginPresetChips, MatchingAndEquality) {
    const PageMargins a = PageMargins::uniform(20);
    // Arguments of copyWith go by side in the order of the braces, and nullopt keeps a side, so b
    // is 20, 20.01, 20, 20. The exact == tells it from a, the approximate comparison does not.
    const PageMargins b = a.copyWith(std::nullopt, 20.01);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(MarginPresetChips::marginsApproxEqual(a, b));
    // 25.44 is 0.04 above standard and still matches; 25.46 is 0.06 above and gives nullopt.
    EXPECT_EQ(MarginPresetChips::matchPresetMm(25.44), PrintMargin::standard);
    EXPECT_EQ(MarginPresetChips::matchPresetMm(25.46), std::nullopt);
    // The preset none means margins of zero and is a real match, not to be confused with nullopt,
    // which means that no preset fits.
    EXPECT_EQ(MarginPresetChips::matchPreset(PageMargins::uniform(0.04)), PrintMargin::none);
    // 108 * 25.4 / 72 is 38.1, the value that selects the wide chip in the table test.
    EXPECT_EQ(PageMargins::fromPrintMargin(PrintMargin::wide), PageMargins::uniform(108 * 25.4 / 72));
    EXPECT_EQ((PageMargins{1, 2, 3, 4}).copyWith(std::nullopt, std::nullopt, 9), (PageMargins{1, 2, 9, 4}));
}

// One probe runs through typing, the wheel, linking and the chips, and each part starts from the
// margins the one before left behind. Moving or removing a step changes the numbers expected
// later.
TEST(MarginPresetChips, CustomModeEditsFourSides) {
    MarginPresetChips::Config config;
    config.margins = PageMargins{10, 20, 30, 40};
    config.allowCustom = true;
    // The second argument installs the link handler; without it the lock further down would be
    // disabled and could not be clicked.
    ChipsProbe probe(config, true);
    ASSERT_NE(probe.chips->customChip(), nullptr);
    EXPECT_TRUE(probe.chips->customChip()->isChecked()) << "margins of no preset start in custom mode";
    ASSERT_TRUE(probe.chips->editor()->isVisible());
    EXPECT_FALSE(probe.chips->offPresetLine()->isVisible());
    QLineEdit *top = probe.chips->editor()->field("top")->edit();
    EXPECT_EQ(top->text(), QStringLiteral("10.0"));

    struct Typed {
        const char *text;
        // The last value sent while typing, or nullopt when the text must not send anything.
        std::optional<double> sent;
        QString afterCommit;
    };
    // The order of the rows matters: a comma is read as a decimal point, 80 is cut to the upper
    // limit of 50, and the two texts that are no number fall back to that 50 because it was the
    // last value accepted.
    const std::vector<Typed> typed = {
        {"12,5", 12.5, "12.5"},
        {"80", 50, "50.0"},
        {"abc", std::nullopt, "50.0"},
        {"  ", std::nullopt, "50.0"},
    };
    for (const Typed &t : typed) {
        SCOPED_TRACE(t.text);
        probe.sent.clear();
        top->setFocus();
        // With the old text selected, the first key replaces it; otherwise the new characters
        // would be mixed into the previous row's text.
        top->selectAll();
        QTest::keyClicks(top, QString::fromUtf8(t.text));
        // Has to be an ASSERT, since back() on an empty vector below would be undefined. Keys
        // arrive one at a time, so 80 passes through 8 first, and the checks therefore look at the
        // last value and not at the count.
        ASSERT_EQ(probe.sent.empty(), !t.sent.has_value());
        if (t.sent) {
            EXPECT_DOUBLE_EQ(probe.sent.back().top, *t.sent);
            EXPECT_DOUBLE_EQ(probe.sent.back().left, 40) << "the other sides stay";
        }
        EXPECT_EQ(top->text(), QString::fromUtf8(t.text)) << "the text stays as typed while typing";
        // Return commits: the field then shows the accepted value with one decimal, so 80 turns
        // into 50.0 although 50 had already been sent during typing.
        QTest::keyClick(top, Qt::Key_Return);
        EXPECT_EQ(top->text(), t.afterCommit);
    }

    // The wheel: up raises by 1, with Shift by 5, clamped to 50.
    QLineEdit *left = probe.chips->editor()->field("left")->edit();
    probe.sent.clear();
    const auto wheel = [&](int dy, Qt::KeyboardModifiers mods) {
        const QPointF at = left->rect().center();
        // The pixel delta is left empty and dy goes in as the angle delta, where 120 is one notch
        // of an ordinary mouse wheel. sendEvent delivers at once, so the result can be checked on
        // the next line.
        QWheelEvent event(at, left->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(left, &event);
    };
    // Left is still 40 here, because the typing above changed the top side alone.
    wheel(120, Qt::NoModifier);
    ASSERT_EQ(probe.sent.size(), 1u);
    EXPECT_DOUBLE_EQ(probe.sent.back().left, 41);
    EXPECT_EQ(left->text(), QStringLiteral("41.0"));
    // One notch down with Shift takes 41 to 36. The three notches up that follow would give 41, 46
    // and 51, and the last is held at 50.
    wheel(-120, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(probe.sent.back().left, 36);
    wheel(120, Qt::ShiftModifier);
    wheel(120, Qt::ShiftModifier);
    wheel(120, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(probe.sent.back().left, 50) << "clamped to 50";
    const size_t before = probe.sent.size();
    wheel(120, Qt::NoModifier);
    EXPECT_EQ(probe.sent.size(), before) << "nothing changes at the top";

    // Linking the sides sends their mean on all four.
    probe.chips->setMargins(PageMargins{10, 20, 30, 40});
    // Cleared after setMargins, so the single message expected below belongs to the click on the
    // lock.
    probe.sent.clear();
    QToolButton *lock = probe.chips->editor()->lockButton();
    ASSERT_TRUE(lock->isEnabled());
    EXPECT_EQ(lock->toolTip(), QStringLiteral("Lock all four sides to the same value"));
    QTest::mouseClick(lock, Qt::LeftButton);
    ASSERT_EQ(probe.linked, std::vector<bool>{true});
    ASSERT_EQ(probe.sent.size(), 1u);
    // The mean of 10, 20, 30 and 40 is 25. The click reports the new link state and the new
    // margins through two separate handlers.
    EXPECT_EQ(probe.sent.back(), PageMargins::uniform(25));
    EXPECT_EQ(lock->toolTip(), QStringLiteral("Unlock — edit each side independently"));
    // Linked, one side's change goes to all four.
    QLineEdit *bottom = probe.chips->editor()->field("bottom")->edit();
    bottom->setFocus();
    bottom->selectAll();
    QTest::keyClicks(bottom, QStringLiteral("7"));
    EXPECT_EQ(probe.sent.back(), PageMargins::uniform(7));

    // A preset chip leaves custom mode; the Custom chip goes back to it.
    QTest::mouseClick(probe.chips->chip(PrintMargin::standard), Qt::LeftButton);
    // Choosing a preset hides the four fields and unchecks Custom, even though the config still
    // allows custom margins.
    EXPECT_FALSE(probe.chips->editor()->isVisible());
    EXPECT_FALSE(probe.chips->customChip()->isChecked());
    QTest::mouseClick(probe.chips->customChip(), Qt::LeftButton);
    EXPECT_TRUE(probe.chips->editor()->isVisible());
    // The margins are still 25.4 on all sides, which would match standard, so custom mode is a
    // state of its own here and does not follow from the margins.
    EXPECT_EQ(probe.selected(), std::nullopt) << "no preset chip is selected in custom mode";
    EXPECT_EQ(probe.sent.back(), PageMargins::uniform(25.4)) << "Custom sends the margins unchanged";
}

TEST(MarginPresetChips, WithoutALinkHandlerTheLockIsDisabled) {
    MarginPresetChips::Config config;
    config.margins = PageMargins{10, 20, 30, 40};
    config.allowCustom = true;
    // Same margins and custom mode as the test above, but no link handler: that alone decides
    // whether the lock is enabled.
    ChipsProbe probe(config);
    EXPECT_FALSE(probe.chips->editor()->lockButton()->isEnabled());
}

// ---- notice bars

TEST(NoticeBars, PageLayoutAlignButtonsFollowTheCallbacksAndTheInkThePaper) {
    struct Case {
        const char *name;
        QColor paper;
        bool fit;
        QStringList buttons;
        bool lightText;
    };
    const std::vector<Case> cases = {
        {"white paper, a width to fit", Qt::white, true, {"Use this width", "Fit the handwriting", "Not now"}, false},
        {"black paper, nothing to fit", Qt::black, false, {"Use this width", "Not now"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList tapped;
        // Stays empty when there is nothing to fit, and the bar then leaves out the fit button
        // instead of showing one that does nothing.
        std::function<void()> fit;
        if (c.fit)
            fit = [&] { tapped << "fit"; };
        // The handlers write to tapped by reference; it is declared before the bar and so outlives
        // it.
        PageLayoutAlignNoticeBar bar(c.paper, [&] { tapped << "use"; }, fit, [&] { tapped << "dismiss"; });
        bar.resize(460, 200);
        bar.show();
        EXPECT_EQ(bar.titleLabel()->text(), QStringLiteral("Handwriting may not line up with the text"));
        QStringList shown;
        for (QPushButton *b : bar.buttons())
            shown << b->text();
        EXPECT_EQ(shown, c.buttons);
        // Clicked in the order they are listed, so the recorded names prove both that each button
        // has its own handler and that each fires once.
        for (QPushButton *b : bar.buttons())
            QTest::mouseClick(b, Qt::LeftButton);
        const QStringList expected = c.fit ? QStringList{"use", "fit", "dismiss"} : QStringList{"use", "dismiss"};
        EXPECT_EQ(tapped, expected);
        // The title's ink is the high-contrast ink of the paper: light on black, dark on white.
        EXPECT_EQ(bar.ink().lightness() > 128, c.lightText) << bar.ink().name().toStdString();
        const QColor ink = bar.ink();
        // The style sheet is searched as text, so the format has to agree to the character: no
        // spaces after the commas and 0.92 as the opacity.
        EXPECT_TRUE(bar.titleLabel()->styleSheet().contains(
            QStringLiteral("rgba(%1,%2,%3,0.92)").arg(ink.red()).arg(ink.green()).arg(ink.blue())))
            << bar.titleLabel()->styleSheet().toStdString();
        // Dismiss is the last button and the main action the first, with or without the fit button
        // between them, so front() and back() hold for both rows.
        EXPECT_TRUE(bar.buttons().back()->styleSheet().contains(QStringLiteral("font-weight: 400"))) << "the dismiss style";
        EXPECT_TRUE(bar.buttons().front()->styleSheet().contains(QStringLiteral("font-weight: 600")));
    }
}

// ---- small controls

TEST(SearchNoResults, ShowsTheQueryAndClears) {
    int cleared = 0;
    // The second argument is extra space at the top, which the layout adds to its own margin of
    // 32, giving 42 in the check below.
    SearchNoResults empty([&] { ++cleared; }, 10);
    empty.resize(300, 300);
    empty.show();
    EXPECT_EQ(empty.message()->text(), QStringLiteral("No notes match “”")) << "an empty query keeps its quotation marks";
    empty.setQuery(QStringLiteral("Foo"));
    EXPECT_EQ(empty.message()->text(), QStringLiteral("No notes match “Foo”"));
    EXPECT_EQ(empty.clearButton()->text(), QStringLiteral("Clear Search"));
    EXPECT_GE(empty.clearButton()->minimumHeight(), 44);
    EXPECT_EQ(empty.layout()->contentsMargins().top(), 10 + 32);
    QTest::mouseClick(empty.clearButton(), Qt::LeftButton);
    EXPECT_EQ(cleared, 1);
}

TEST(FullscreenToggleButton, OffersToEnterOrLeaveAndSitsInTheCorner) {
    QWidget host;
    host.resize(400, 300);
    int pressed = 0;
    // The host owns the button as its parent and deletes it, so there is no delete here.
    auto *button = new FullscreenToggleButton(true, [&] { ++pressed; }, Qt::white, Qt::black, &host);
    host.show();
    EXPECT_EQ(button->toolTip(), QStringLiteral("Enter fullscreen"));
    // QRect::right() is x + width - 1, hence the extra 1: with a gap of 12 in a host 400 wide the
    // last column is 387.
    EXPECT_EQ(button->geometry().right(), 400 - 12 - 1);
    EXPECT_EQ(button->y(), 12);
    // The host has no layout that could move the button, so the button has to place itself again
    // when its host is resized.
    host.resize(500, 300);
    EXPECT_EQ(button->geometry().right(), 500 - 12 - 1) << "follows its host's width";
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(pressed, 1);
    button->setEnter(false);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Exit fullscreen"));
}

TEST(FocusModeExitButton, TakesTheTapOnItsWholeSquare) {
    int tapped = 0;
    FocusModeExitButton button(Qt::black, [&] { ++tapped; });
    button.show();
    EXPECT_EQ(button.size(), QSize(32, 32));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Exit Focus Mode"));
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(tapped, 1) << "the corner outside the drawn square still takes the tap";
}

// Events collects the name of each handler that ran, in order, so a click that reaches the wrong
// handler or two handlers shows up in the list.
TEST(MiniHeaderBar, TitleMarksHoverAndClicks) {
    QStringList events;
    MiniHeaderBar::Config config;
    config.pinned = config.hasNotePassword = config.hasReminder = true;
    config.onScrollToTop = [&] { events << "top"; };
    config.onTogglePin = [&] { events << "pin"; };
    config.onToggleNoteLock = [&] { events << "lock"; };
    config.onOpenReminder = [&] { events << "reminder"; };
    MiniHeaderBar bar(config);
    bar.resize(300, 36);
    bar.show();
    EXPECT_EQ(bar.height(), 36);
    // No title was set in the config, so the placeholder appears both here and in the accessible
    // name.
    EXPECT_EQ(bar.titleLabel()->text(), QStringLiteral("Untitled Note"));
    EXPECT_EQ(bar.accessibleName(), QStringLiteral("Click to scroll to top: Untitled Note"));
    const QList<QWidget *> marks = bar.statusIcons();
    ASSERT_EQ(marks.size(), 3);
    // The list runs from left to right as lock, reminder, pin, and the clicks further down depend
    // on that order.
    EXPECT_LT(marks[0]->x(), marks[1]->x());
    EXPECT_LT(marks[1]->x(), marks[2]->x());
    // The tooltip may have several lines; just the first one is compared.
    EXPECT_EQ(marks[0]->toolTip().section(QLatin1Char('\n'), 0, 0), QStringLiteral("Note password set (tap to unlock)"));
    EXPECT_EQ(marks[1]->toolTip(), QStringLiteral("Edit reminder"));
    EXPECT_EQ(marks[2]->toolTip(), QStringLiteral("Unpin Note"));

    EXPECT_FALSE(bar.hovered());
    EXPECT_TRUE(bar.pill()->testAttribute(Qt::WA_TransparentForMouseEvents)) << "the pill takes no pointer at rest";
    // The events are sent by hand, so hovering does not depend on where the real pointer is. The
    // bar is a window of its own, which makes the local and the window position the same.
    QEnterEvent enter(QPointF(150, 18), QPointF(150, 18), bar.mapToGlobal(QPointF(150, 18)));
    QApplication::sendEvent(&bar, &enter);
    EXPECT_TRUE(bar.hovered());
    EXPECT_FALSE(bar.pill()->testAttribute(Qt::WA_TransparentForMouseEvents));
    for (QWidget *mark : marks)
        QTest::mouseClick(mark, Qt::LeftButton);
    // If a mark let its click through to the bar, "top" would appear among these names.
    EXPECT_EQ(events, (QStringList{"lock", "reminder", "pin"})) << "a mark's click is its own";
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(events.back(), QStringLiteral("top"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&bar, &leave);
    EXPECT_FALSE(bar.hovered());

    // A default config has no marks and no handlers. The bar need not be shown, since its text and
    // its list of marks are read directly.
    MiniHeaderBar::Config plain;
    plain.title = QStringLiteral("Groceries");
    MiniHeaderBar named(plain);
    EXPECT_EQ(named.titleLabel()->text(), QStringLiteral("Groceries"));
    EXPECT_TRUE(named.statusIcons().isEmpty());
}

TEST(SidebarResizeHandle, ReportsDragDeltasAndTheEnd) {
    std::vector<double> deltas;
    int ended = 0;
    QWidget host;
    host.resize(100, 300);
    auto *handle = new SidebarResizeHandle([&](double dx) { deltas.push_back(dx); }, [&] { ++ended; }, &host);
    handle->setGeometry(40, 0, SidebarResizeHandle::kWidth, 300);
    host.show();
    EXPECT_EQ(handle->width(), 6);
    EXPECT_EQ(handle->cursor().shape(), Qt::SplitHCursor);
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(3, 100));
    // In a move no button causes the event, so the first button argument is NoButton, while the
    // second says that left is held down.
    QMouseEvent move(QEvent::MouseMove, QPointF(33, 100), handle->mapToGlobal(QPointF(33, 100)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QMouseEvent back(QEvent::MouseMove, QPointF(13, 100), handle->mapToGlobal(QPointF(13, 100)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(handle, &back);
    EXPECT_EQ(ended, 0);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(13, 100));
    // Each delta counts from the previous position and not from the press: 3 to 33 gives 30, then
    // 33 to 13 gives -20. An owner has to add them up.
    EXPECT_EQ(deltas, (std::vector<double>{30, -20}));
    EXPECT_EQ(ended, 1);
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), handle->mapToGlobal(QPointF(3, 3)));
    QApplication::sendEvent(handle, &enter);
    EXPECT_TRUE(handle->hovering());
    // The line gains strength over time, so the test waits for full strength for up to two seconds
    // instead of checking at once.
    EXPECT_TRUE(test::waitUntil([&] { return handle->lineStrength() >= 1.0; }, 2s)) << "the line fades in";
}

// ---- every text from the table

TEST(UiChrome, NewViewsTakeTheirTextsFromTheTable) {
    // Declared before root, so it is in force while the views are built and goes away after they
    // are destroyed.
    test::PseudoLanguage pseudo;
    QWidget root;
    auto *column = new QVBoxLayout(&root);
    // Three sets of chips are needed because one cannot show all its texts at once: custom mode
    // hides the off-preset line, and the hint replaces it.
    MarginPresetChips::Config custom;
    custom.margins = PageMargins{10, 20, 30, 40};
    custom.allowCustom = true;
    custom.onLinkedChanged = [](bool) {};
    column->addWidget(new MarginPresetChips(custom));
    MarginPresetChips::Config hint;
    hint.margins = PageMargins{10, 20, 30, 40};
    hint.editorMargins = PageMargins::uniform(25.4);
    column->addWidget(new MarginPresetChips(hint));
    MarginPresetChips::Config offPreset;
    offPreset.margins = PageMargins{10, 20, 30, 40};
    column->addWidget(new MarginPresetChips(offPreset));
    column->addWidget(new PageLayoutAlignNoticeBar(Qt::white, [] {}, [] {}, [] {}));
    auto *empty = new SearchNoResults([] {});
    empty->setQuery(QStringLiteral("42"));
    column->addWidget(empty);
    column->addWidget(new FullscreenToggleButton(true, [] {}, Qt::white, Qt::black));
    column->addWidget(new FocusModeExitButton(Qt::black, [] {}));
    // The title is left out on purpose of coverage: the placeholder is a text of the bar's own and
    // is checked with the others.
    MiniHeaderBar::Config header;
    header.pinned = header.hasNotePassword = header.hasReminder = true;
    column->addWidget(new MiniHeaderBar(header));
    root.show();
    const auto unmarked = test::unmarkedTexts(&root);
    EXPECT_TRUE(unmarked.empty()) << test::describe(unmarked);
}

} // namespace
} // namespace zd
