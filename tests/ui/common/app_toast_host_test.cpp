/*
 * Drives a real AppToastHost in a shown 800 by 600 window and checks the card it puts up for the
 * toast held by AppToast::instance(). Tests show or dismiss toasts on that shared object and read
 * the result through host->card(), which is null when there is no toast. Toast lifetimes run on a
 * ManualClock that moves when a test advances it, while the cross-fade and some position changes
 * need real event-loop time. Stepping the clock and waiting therefore do different jobs, and
 * neither can replace the other.
 */
#include "ui/common/app_toast_host.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/frosted_menu.h"
#include "ui/common/overlay_layer.h"
#include "support/wait_until.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace zd;

namespace {

class AppToastHostTest : public ::testing::Test {
protected:
    // The toast object outlives each test, so a leftover toast is dismissed before the new host
    // can pick it up. The host has no layout to size it inside the window and gets its geometry by
    // hand.
    void SetUp() override {
        AppToast::instance().dismiss();
        content = new QWidget;
        button = new QPushButton(QStringLiteral("Content"), content);
        button->setGeometry(0, 0, 800, 600); // covers the whole window
        host = new AppToastHost(content, &clock, nullptr, &window);
        window.resize(800, 600);
        host->setGeometry(window.rect());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Runs while the fixture's members still exist, so a toast shown by the test is gone before
    // its clock and window are.
    void TearDown() override { AppToast::instance().dismiss(); }

    QRect cardRect() const { return host->card()->geometry(); }
    // A click where the window's hit testing sends it.
    void clickAt(QPoint pos) {
        // QTest::mouseClick delivers straight to the widget it is given, so the target is looked
        // up first; otherwise a layer that wrongly swallows clicks would go unnoticed. The
        // position is then mapped into the target's own coordinates.
        QWidget *target = window.childAt(pos);
        if (!target)
            target = &window;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&window, pos));
    }
    // Reads the text from the accessible name of the child called toastText, and gives an empty
    // string when there is none. The card itself must not be null.
    static QString cardText(ToastCard *card) {
        auto *text = card->findChild<QWidget *>(QStringLiteral("toastText"));
        return text ? text->accessibleName() : QString();
    }

    // Declared before window: members are destroyed in reverse order, so the clock the host points
    // to outlives it.
    ManualClock clock;
    QWidget window;
    QWidget *content = nullptr;
    QPushButton *button = nullptr;
    AppToastHost *host = nullptr;
};

} // namespace

TEST_F(AppToastHostTest, ShowsOneCardAtTheBottomCentreAndRemovesItOnTime) {
    AppToast::instance().show(QStringLiteral("Copied to clipboard"));
    ASSERT_TRUE(host->card());
    EXPECT_TRUE(host->card()->isVisible());
    EXPECT_EQ(cardText(host->card()), QStringLiteral("Copied to clipboard"));
    // QRect::bottom() is top + height - 1, so 1 is added to get the real edge, here 576.
    EXPECT_EQ(cardRect().bottom() + 1, 600 - 24);
    EXPECT_EQ(cardRect().width(), 520);
    // A 520 wide card spans x 140 to 659, and QRect::center() rounds 399.5 down to 399.
    EXPECT_EQ(cardRect().center().x(), 400 - 1 + (cardRect().width() % 2 ? 1 : 0));
    // The default lifetime is 1500 ms, tested on both sides of its last millisecond.
    clock.advance(1499);
    EXPECT_TRUE(AppToast::instance().message());
    clock.advance(1);
    EXPECT_FALSE(AppToast::instance().message());
    EXPECT_FALSE(host->card()) << "no card once the toast is gone";
}

TEST_F(AppToastHostTest, ANewToastReplacesTheCardAtOnce) {
    AppToast::instance().show(QStringLiteral("first"));
    ToastCard *first = host->card();
    clock.advance(1000);
    // Shown at 1000 with 3000 ms to live, so it ends at 4000. The first toast would have ended at
    // 1500, which the later advance to 3999 passes.
    AppToast::instance().show(QStringLiteral("second"), {std::nullopt, 3000, {}});
    ToastCard *second = host->card();
    ASSERT_NE(first, second);
    EXPECT_EQ(cardText(second), QStringLiteral("second"));
    // The outgoing card stays a child of the host while it fades, so visible cards are counted
    // rather than relying on host->card(), which already names the new one.
    const auto visibleCards = [&] {
        int n = 0;
        for (auto *c : host->findChildren<ToastCard *>())
            n += c->isVisible() ? 1 : 0;
        return n;
    };
    // The fade's last frame and the deletion after it may come late on a loaded machine.
    QTest::qWaitFor([&] { return visibleCards() == 1; }, AppToastHost::kCrossFadeMs + 5000);
    EXPECT_EQ(visibleCards(), 1) << "one toast per window once the cross-fade is over";
    clock.advance(2999);
    EXPECT_EQ(host->card(), second) << "the first toast's timer never removes the second";
    clock.advance(1);
    EXPECT_FALSE(host->card());
}

TEST_F(AppToastHostTest, CardFloatsAboveBottomBarsAndTheKeyboard) {
    {
        // The obstruction lasts as long as this object, so the inner scope decides when the bar
        // goes away.
        AppToastBottomObstruction bar(60, new QWidget, content);
        AppToast::instance().show(QStringLiteral("Saved"));
        ASSERT_TRUE(zd::test::waitUntil([&] { return (AppToast::instance().bottomObstruction()) == (60.0); })) << "AppToast::instance().bottomObstruction()";
        EXPECT_EQ(cardRect().bottom() + 1, 600 - (60 + 8));
        bar.setObstructionHeight(80);
        ASSERT_TRUE(zd::test::waitUntil([&] { return (cardRect().bottom() + 1) == (600 - (80 + 8)); })) << "cardRect().bottom() + 1";
        // With the 80 high bar still there the card sits 300 + 16 above the bottom: the bar's
        // height is not added to the keyboard's.
        host->setKeyboardInsetForTesting(300);
        EXPECT_EQ(cardRect().bottom() + 1, 600 - 316);
        // Drops the keyboard inset, so the last check depends on the bar alone.
        host->setKeyboardInsetForTesting(std::nullopt);
    }
    // The bar is gone: back to 24 above the bottom after the turn.
    ASSERT_TRUE(zd::test::waitUntil([&] { return (cardRect().bottom() + 1) == (600 - 24); })) << "cardRect().bottom() + 1";
}

TEST_F(AppToastHostTest, OnlyTheCardTakesClicks) {
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    clickAt(QPoint(400, 590));
    EXPECT_EQ(clicks, 1) << "without a toast the content takes the click";
    AppToast::instance().show(QStringLiteral("Hello"));
    // Real time, not the manual clock: lets the card finish fading in before it is clicked.
    QTest::qWait(AppToastHost::kCrossFadeMs + 50);
    const QPoint onCard = cardRect().center();
    clickAt(onCard);
    EXPECT_EQ(clicks, 1) << "the card takes its own clicks";
    clickAt(QPoint(400, 100));
    EXPECT_EQ(clicks, 2) << "elsewhere the content still does";
    auto *dismiss = host->card()->findChild<QWidget *>(QStringLiteral("toastDismiss"));
    ASSERT_TRUE(dismiss);
    QTest::mouseClick(dismiss, Qt::LeftButton);
    EXPECT_FALSE(AppToast::instance().message());
}

TEST_F(AppToastHostTest, ActionButtonRunsItsCallbackAndLegacyActionsDismissFirst) {
    int undone = 0;
    AppToast::instance().show(QStringLiteral("Note deleted"), {QStringLiteral("Undo"), std::nullopt, [&] { ++undone; }});
    auto *action = host->card()->findChild<QPushButton *>(QStringLiteral("toastAction"));
    ASSERT_TRUE(action);
    EXPECT_EQ(action->text(), QStringLiteral("Undo"));
    // A card with an action has no dismiss button.
    EXPECT_FALSE(host->card()->findChild<QWidget *>(QStringLiteral("toastDismiss")));
    QTest::mouseClick(action, Qt::LeftButton);
    EXPECT_EQ(undone, 1);
    EXPECT_TRUE(AppToast::instance().message()) << "the action alone does not dismiss";
    SnackBarDescription snack{QStringLiteral("Moved"), SnackBarDescription::Action{QStringLiteral("Open"), [&] { ++undone; }}};
    AppToast::instance().showLegacySnackBar(snack);
    // The snack bar has a new card, so its button is looked up again; the earlier pointer belongs
    // to the replaced card.
    QTest::mouseClick(host->card()->findChild<QPushButton *>(QStringLiteral("toastAction")), Qt::LeftButton);
    EXPECT_EQ(undone, 2);
    EXPECT_FALSE(AppToast::instance().message());
}

TEST_F(AppToastHostTest, LongTextsStopAtThreeLinesAndTheCardIsFrosted) {
    // Each run of seven letters becomes "word ", which leaves 1430 characters with spaces to wrap
    // at, far more than three lines hold.
    AppToast::instance().show(QString(2000, QLatin1Char('x')).replace(QStringLiteral("xxxxxxx"), QStringLiteral("word ")));
    ToastCard *card = host->card();
    ASSERT_TRUE(card);
    const QFontMetrics fm(card->findChild<QWidget *>(QStringLiteral("toastText"))->font());
    EXPECT_LE(cardRect().height(), 3 * fm.lineSpacing() + 16 + 8 + 2);
    FrostedPanel *panel = card->panel();
    EXPECT_EQ(panel->style(), FrostStyle::floating);
    EXPECT_DOUBLE_EQ(panel->borderRadius(), 22);
    EXPECT_DOUBLE_EQ(panel->shadowAlpha(), 0.1);
    EXPECT_DOUBLE_EQ(panel->shadowBlur(), 18);
}

TEST_F(AppToastHostTest, MenusOpenInTheHostsOverlayBelowTheToast) {
    EXPECT_EQ(overlayFor(button), host->overlay());
    AppToast::instance().show(QStringLiteral("Above menus"));
    openFrostedMenu(button, {FrostedMenuEntry::item(QStringLiteral("A"), 1)}, Qt::black, Qt::white, {},
                    [](std::optional<QVariant>) {});
    QWidget *menu = openFrostedMenuPanel();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->parentWidget(), host->overlay());
    // The card is a later sibling of the overlay: it stacks above every menu and dialog.
    const auto children = host->children();
    EXPECT_GT(children.indexOf(host->card()), children.indexOf(host->overlay()));
    // The open menu is reached through free functions and not through the fixture, so it is closed
    // here before the window goes.
    dismissFrostedMenu();
}
