/*
 * Tests the one toast the app shows at a time: which texts and durations it accepts, how older
 * snack bar descriptions are turned into toasts, and when a toast goes away. Showing a toast
 * yields an id, and both the timer and the conditional dismissal use the id to leave a newer toast
 * alone. The last test checks the arithmetic that places the card in the window.
 */
#include "core/overlay/app_toast.h"

#include <QRectF>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace zd;

namespace {

// The toast object is shared by the whole process, so it is emptied before and after each test; a
// toast left over would otherwise leak into the next one.
class AppToastTest : public ::testing::Test {
protected:
    void SetUp() override { toast().dismiss(); }
    void TearDown() override { toast().dismiss(); }
    static AppToast &toast() { return AppToast::instance(); }
};

} // namespace

TEST_F(AppToastTest, BlankTextShowsNothingAndKeepsTheCurrentToast) {
    const int id = toast().show(QStringLiteral("Saved"));
    EXPECT_GT(id, 0);
    // Zero means nothing was shown; real ids are positive.
    EXPECT_EQ(toast().show(QString()), 0);
    EXPECT_EQ(toast().show(QStringLiteral(" \n\t")), 0);
    ASSERT_TRUE(toast().message());
    EXPECT_EQ(toast().message()->id, id);
    EXPECT_EQ(toast().message()->text, QStringLiteral("Saved"));
}

TEST_F(AppToastTest, DurationsFollowTheActionRule) {
    struct Case {
        std::optional<qint64> duration;
        bool action;
        qint64 expected;
    };
    // With an action 5000 ms is a minimum: 2000 is raised to it and 7000 stays. Without an action
    // a given time is used as it is, even 800, and 1500 is only the default.
    const Case cases[] = {{std::nullopt, false, 1500}, {std::nullopt, true, 5000}, {2000, true, 5000},
                          {7000, true, 7000},          {800, false, 800}};
    for (const Case &c : cases) {
        ToastOptions o;
        o.durationMs = c.duration;
        if (c.action) {
            o.actionLabel = QStringLiteral("Undo");
            o.onAction = [] {};
        }
        toast().show(QStringLiteral("x"), o);
        EXPECT_EQ(toast().message()->durationMs, c.expected);
    }
}

TEST_F(AppToastTest, LegacySnackBarsMapTheirDurationAndDismissBeforeTheirAction) {
    SnackBarDescription plain{QStringLiteral("Copied"), std::nullopt};
    EXPECT_FALSE(AppToast::legacySnackBarDuration(plain, std::nullopt).has_value());
    EXPECT_EQ(AppToast::legacySnackBarDuration(plain, 900), 900);
    toast().showLegacySnackBar(plain);
    EXPECT_EQ(toast().message()->durationMs, 1500);
    SnackBarDescription three{QStringLiteral("Copied"), std::nullopt, 3000};
    toast().showLegacySnackBar(three);
    EXPECT_EQ(toast().message()->durationMs, 3000);

    // Starts as true so that the final check also fails if the action never runs.
    bool sawToastWhenPressed = true;
    SnackBarDescription withAction{QStringLiteral("Deleted"),
                                   SnackBarDescription::Action{QStringLiteral("Undo"), [&] {
                                       sawToastWhenPressed = toast().message().has_value();
                                   }}};
    toast().showLegacySnackBar(withAction);
    ASSERT_TRUE(toast().message());
    EXPECT_EQ(toast().message()->durationMs, 5000);
    EXPECT_EQ(toast().message()->actionLabel, QStringLiteral("Undo"));
    toast().message()->onAction();
    EXPECT_FALSE(sawToastWhenPressed) << "the toast is gone before the action runs";
}

TEST_F(AppToastTest, TimerRemovesOnlyTheToastItWasStartedFor) {
    ManualClock clock;
    AppToastTimer timer(toast(), clock);
    toast().show(QStringLiteral("first"));
    clock.advance(1000);
    // Shown at 1000 ms for 3000 ms, so it must end at 4000. The clock then stands at 1600, past
    // the first toast's 1500, next at 3999 with the toast still up, and at 4000 it is gone.
    const int second = toast().show(QStringLiteral("second"), {std::nullopt, 3000, {}});
    clock.advance(600); // the first toast's 1.5 s have passed
    ASSERT_TRUE(toast().message());
    EXPECT_EQ(toast().message()->id, second);
    clock.advance(2399);
    EXPECT_TRUE(toast().message());
    clock.advance(1);
    EXPECT_FALSE(toast().message());
    // The replaced toast must not leave its timer behind either.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(AppToastTest, DismissIfCurrentLeavesALaterToast) {
    const int progress = toast().show(QStringLiteral("Downloading image…"), {std::nullopt, 30000, {}});
    const int later = toast().show(QStringLiteral("Copied"));
    // This id belongs to a toast already replaced, so the call must do nothing.
    toast().dismissIfCurrent(progress);
    ASSERT_TRUE(toast().message());
    EXPECT_EQ(toast().message()->id, later);
    toast().dismissIfCurrent(later);
    EXPECT_FALSE(toast().message());
    EXPECT_GT(later, progress);
}

TEST_F(AppToastTest, CardSitsAboveKeyboardBarOrSystemInset) {
    EXPECT_DOUBLE_EQ(toastBottomDistance(0, 20, 60), 88);
    // Here 316 is 300 + 16: with the keyboard up the other two distances are not added. With only
    // the 20 left, the next line gives 20 + 24 = 44.
    EXPECT_DOUBLE_EQ(toastBottomDistance(300, 20, 60), 316);
    EXPECT_DOUBLE_EQ(toastBottomDistance(0, 20, 0), 44);
    EXPECT_DOUBLE_EQ(toastBottomDistance(0, 0, 0), 24);
    // The wanted 900 is capped at 520 and centred: (1200 - 520) / 2 = 340. The bottom edge is 800
    // - 24 = 776.
    const QRectF wide = toastCardRect(QSizeF(1200, 800), QSizeF(900, 40), 24);
    EXPECT_DOUBLE_EQ(wide.width(), 520);
    EXPECT_DOUBLE_EQ(wide.left(), 340);
    EXPECT_DOUBLE_EQ(wide.bottom(), 776);
    // Too narrow for the cap, so a margin of 16 on both sides decides: 300 - 32 = 268.
    const QRectF narrow = toastCardRect(QSizeF(300, 800), QSizeF(900, 40), 24);
    EXPECT_DOUBLE_EQ(narrow.left(), 16);
    EXPECT_DOUBLE_EQ(narrow.width(), 268);
}
