// The one-time hint after a section edit: nothing when the flag is on, shown and closed by
// its button or by a click outside, and the caller's action runs only after it was shown.
#include "views/dialogs/old_device_hint_dialog.h"

#include "ui/common/movable_dialog.h"

#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace zd;

namespace {

// The window is the context handed to the hint and also the root under which the open dialog is
// looked up. `shownCalls` counts how often the caller's action ran.
struct OldDeviceHintTest : ::testing::Test {
    QWidget window;
    int shownCalls = 0;
    void SetUp() override {
        window.resize(800, 600);
        window.show();
        // The hint is not shown for a hidden context, so the window has to be on screen before a
        // test body starts.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Looks the dialog up afresh at each call and gives null when there is none, so no pointer is
    // kept past the dialog's closing.
    MleOldDeviceHintDialog *dialog() { return window.findChild<MleOldDeviceHintDialog *>(); }
    std::function<void()> countShown() {
        return [this] { ++shownCalls; };
    }
};

TEST_F(OldDeviceHintTest, FlagOnShowsNothing) {
    // The window is visible here, so the flag is the one reason left for the hint to stay away.
    AppSettings settings = AppSettings().copyWith({.mleOldDeviceHintShown = true});
    EXPECT_FALSE(test::wait(showMleOldDeviceHintOnce(&window, settings, countShown())));
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(shownCalls, 0);
}

TEST_F(OldDeviceHintTest, HiddenContextShowsNothing) {
    // This widget is never shown and the settings are the defaults, so the refusal comes from the
    // context and not from the flag.
    QWidget hidden;
    EXPECT_FALSE(test::wait(showMleOldDeviceHintOnce(&hidden, AppSettings(), countShown())));
    EXPECT_EQ(shownCalls, 0);
}

TEST_F(OldDeviceHintTest, ButtonClosesAndRunsOnShownAfterwards) {
    // The task is held and not waited for yet: it ends only when the hint closes, and the click
    // that closes it comes further down.
    auto task = showMleOldDeviceHintOnce(&window, AppSettings(), countShown());
    ASSERT_TRUE(test::waitUntil([&] { return dialog() && dialog()->isVisible(); }));
    EXPECT_EQ(shownCalls, 0) << "the flag is set only once the hint has closed";
    auto *title = dialog()->findChild<QLabel *>(QStringLiteral("mleOldDeviceHintTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("Update your other devices first"));
    auto *text = dialog()->findChild<QLabel *>(QStringLiteral("mleOldDeviceHintText"));
    EXPECT_TRUE(text->text().contains(QStringLiteral("1.1.4 or newer")));
    EXPECT_GE(dialog()->minimumWidth(), 280);
    EXPECT_LE(dialog()->maximumWidth(), 560);
    QTest::mouseClick(dialog()->findChild<QPushButton *>(QStringLiteral("mleOldDeviceHintOk")), Qt::LeftButton);
    // Waiting for the task first makes sure the callback has run before its count is read. True
    // means that the hint was shown.
    EXPECT_TRUE(test::wait(std::move(task)));
    EXPECT_EQ(shownCalls, 1);
    // The dialog object may still exist for a moment after the task has ended, so both a missing
    // and a hidden dialog count as closed.
    EXPECT_TRUE(test::waitUntil([&] { return dialog() == nullptr || !dialog()->isVisible(); }));
}

TEST_F(OldDeviceHintTest, ClickOutsideCountsAsShown) {
    auto task = showMleOldDeviceHintOnce(&window, AppSettings(), countShown());
    ASSERT_TRUE(test::waitUntil([&] { return dialog() && dialog()->isVisible(); }));
    DialogRoute *route = DialogRoute::of(dialog());
    ASSERT_TRUE(route);
    // The point is in the route's own coordinates, close to its top left corner and away from the
    // dialog. This click answers like the button: true, with one call of the action.
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(test::wait(std::move(task)));
    EXPECT_EQ(shownCalls, 1);
}

TEST_F(OldDeviceHintTest, ShownOnceAcrossEditsWhenTheCallerStoresTheFlag) {
    // The caller's part: the flag turned on in its settings once the hint has shown.
    AppSettings settings;
    int dialogsSeen = 0;
    // In round 0 the hint shows and its callback turns the flag on; rounds 1 and 2 pass the
    // changed settings, so `dialogsSeen` stays at 1.
    for (int edit = 0; edit < 3; ++edit) {
        auto task = showMleOldDeviceHintOnce(&window, settings, [&] {
            settings = settings.copyWith({.mleOldDeviceHintShown = true});
        });
        // Not finding a dialog is a normal outcome here, so the wait is short: two of the three
        // rounds run it to its end.
        if (test::waitUntil([&] { return dialog() && dialog()->isVisible(); }, std::chrono::milliseconds(300))) {
            ++dialogsSeen;
            QTest::mouseClick(dialog()->findChild<QPushButton *>(QStringLiteral("mleOldDeviceHintOk")), Qt::LeftButton);
        }
        // Waited for in rounds without a dialog too, so the callback's change to `settings` is in
        // place before the next round reads them.
        test::wait(std::move(task));
        QApplication::processEvents();
    }
    EXPECT_EQ(dialogsSeen, 1);
    EXPECT_TRUE(settings.mleOldDeviceHintShown);
}

} // namespace
