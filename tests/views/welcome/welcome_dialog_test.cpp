/*
 * Opens the welcome dialog over a plain window and moves through its three pages with buttons and
 * a swipe, checking the button texts as the page changes. The fixture installs English texts
 * before each test; tests that need others replace them before building the dialog. Opening starts
 * a coroutine, so the dialog is looked up among the window's children, and page turns and closing
 * are polled.
 */
#include "views/welcome/welcome_dialog.h"

#include "l10n/localization_scope.h"
#include "ui/common/movable_dialog.h"
#include "support/pseudo_texts.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace zd {
namespace {

class WelcomeDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        useLanguage("en");
        window.resize(900, 700);
        window.show();
    }
    // Runs before the members are destroyed, so S is cleared while l10nRoot still exists.
    void TearDown() override { S::resetForTesting(); }
    // The scope is a child of the root, so replacing the root deletes the previous scope with it.
    // The new one is loaded before S::init receives the root.
    void useLanguage(const char *code) {
        l10nRoot = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(l10nRoot.get());
        scope->load(QLocale(QString::fromLatin1(code)));
        S::init(l10nRoot.get());
    }
    // Can return null when the wait runs out. ASSERT cannot be used in a function that returns a
    // value, so callers check the pointer.
    WelcomeDialog *open() {
        task.emplace(showWelcomeDialog(&window));
        WelcomeDialog *dialog = nullptr;
        EXPECT_TRUE(test::waitUntil([&] {
            dialog = window.findChild<WelcomeDialog *>();
            return dialog && dialog->isVisible();
        }));
        return dialog;
    }
    // Waits until the dialog has left the window's children; one that is merely hidden does not
    // count as closed.
    bool closed() {
        return test::waitUntil([&] { return window.findChild<WelcomeDialog *>() == nullptr; });
    }
    // Clicks a button and waits for the page it turns to.
    void click(QPushButton *button, WelcomeDialog *dialog, int expectedPage) {
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(test::waitUntil([&] { return dialog->currentPage() == expectedPage; })) << dialog->currentPage();
    }
    std::unique_ptr<QObject> l10nRoot;
    QWidget window;
    std::optional<QCoro::Task<void>> task;
};

TEST_F(WelcomeDialogTest, ThreePagesWithPreviousAndNextThenGetStartedCloses) {
    WelcomeDialog *dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->currentPage(), 0);
    EXPECT_FALSE(dialog->previousButton()->isVisible());
    EXPECT_EQ(dialog->nextButton()->text(), QStringLiteral("Next"));
    // Counted while page 0 is current, so these 27 widgets must exist before any page is turned.
    EXPECT_EQ(dialog->findChildren<QWidget *>(QStringLiteral("welcomeShortcutRow")).size(), 8);
    EXPECT_EQ(dialog->findChildren<QWidget *>(QStringLiteral("welcomeFeatureChip")).size(), 15);
    EXPECT_EQ(dialog->findChildren<QWidget *>(QStringLiteral("welcomeTipRow")).size(), 4);

    click(dialog->nextButton(), dialog, 1);
    EXPECT_TRUE(dialog->previousButton()->isVisible());
    EXPECT_EQ(dialog->nextButton()->text(), QStringLiteral("Next"));
    click(dialog->nextButton(), dialog, 2);
    EXPECT_TRUE(dialog->previousButton()->isVisible());
    EXPECT_EQ(dialog->nextButton()->text(), QStringLiteral("Get Started"));
    click(dialog->previousButton(), dialog, 1);
    EXPECT_EQ(dialog->nextButton()->text(), QStringLiteral("Next"));
    click(dialog->nextButton(), dialog, 2);
    // click() does not fit here: this press closes the dialog, and the helper would go on asking
    // it for its page.
    QTest::mouseClick(dialog->nextButton(), Qt::LeftButton);
    EXPECT_TRUE(closed());
    ASSERT_TRUE(task);
    test::wait(*task);

    // Nothing is kept: the next opening starts on the shortcuts page again.
    WelcomeDialog *again = open();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->currentPage(), 0);
    EXPECT_FALSE(again->previousButton()->isVisible());
    QTest::keyClick(again, Qt::Key_Escape);
    EXPECT_TRUE(closed());
}

TEST_F(WelcomeDialogTest, ASwipeBackFromTheTipsTurnsGetStartedBackIntoNext) {
    WelcomeDialog *dialog = open();
    ASSERT_NE(dialog, nullptr);
    click(dialog->nextButton(), dialog, 1);
    click(dialog->nextButton(), dialog, 2);
    WelcomePager *pager = dialog->pager();
    // The drag starts a quarter of the way in and goes right by half the width: in a pager 400
    // wide, from x = 100 to 300.
    const QPoint start(pager->width() / 4, pager->height() / 2);
    // Events go to the innermost child under the start point, as with a real press, so positions
    // are converted to its coordinates. The pager has to notice a drag that begins on its content.
    QWidget *target = pager->childAt(start);
    ASSERT_NE(target, nullptr);
    const QPoint local = target->mapFrom(pager, start);
    QTest::mousePress(target, Qt::LeftButton, {}, local);
    for (int dx = 20; dx <= pager->width() / 2; dx += 20)
        QTest::mouseMove(target, local + QPoint(dx, 0));
    QTest::mouseRelease(target, Qt::LeftButton, {}, local + QPoint(pager->width() / 2, 0));
    EXPECT_TRUE(test::waitUntil([&] { return dialog->currentPage() == 1; })) << dialog->currentPage();
    EXPECT_EQ(dialog->nextButton()->text(), QStringLiteral("Next"));
}

TEST_F(WelcomeDialogTest, TheTextsFollowTheLanguage) {
    struct Case {
        const char *language;
        const char16_t *title;
        const char16_t *next;
    };
    const Case cases[] = {
        {"de", u"Willkommen bei Zodozad Erire", u"Weiter"},
        {"zh", u"\u6B22\u8FCE\u4F7F\u7528 Zodozad Erire", u"\u4E0B\u4E00\u6B65"},
        // French: the title alone is French.
        {"fr", u"Bienvenue dans Zodozad Erire", u"Next"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        useLanguage(c.language);
        // Built after the switch and destroyed at the end of each turn, so it is gone before the
        // next language replaces the texts.
        WelcomeDialog dialog;
        auto *title = dialog.findChild<QLabel *>(QStringLiteral("welcomeTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), QString::fromUtf16(c.title));
        EXPECT_EQ(dialog.nextButton()->text(), QString::fromUtf16(c.next));
    }
}

TEST_F(WelcomeDialogTest, EveryTextComesFromTheTable) {
    // Drops the English texts from SetUp before the pseudo language takes over.
    S::resetForTesting();
    test::PseudoLanguage pseudo;
    WelcomeDialog *dialog = open();
    ASSERT_NE(dialog, nullptr);
    for (int page = 0; page < WelcomeDialog::kPageCount; ++page) {
        SCOPED_TRACE(page);
        const auto unmarked = test::unmarkedTexts(dialog, [](const QString &text) {
            return text == QStringLiteral("Zodozad Erire"); // the product's name stays as it is
        });
        EXPECT_TRUE(unmarked.empty()) << test::describe(unmarked);
        // Not on the last page, where the button closes the dialog instead of turning it.
        if (page + 1 < WelcomeDialog::kPageCount)
            click(dialog->nextButton(), dialog, page + 1);
    }
    // A text written in place is found, with where it is.
    auto *stray = new QLabel(QStringLiteral("Written in place"), dialog);
    // The reported path ends in the object name, so the label needs one to be recognised.
    stray->setObjectName(QStringLiteral("stray"));
    stray->show();
    // Called without the exemption, so other texts may be listed too; the label is accepted at
    // either end of the list.
    const auto unmarked = test::unmarkedTexts(dialog);
    ASSERT_FALSE(unmarked.empty());
    EXPECT_TRUE(unmarked.back().path.endsWith(QStringLiteral("welcomeDialog/stray")) ||
                unmarked.front().path.endsWith(QStringLiteral("welcomeDialog/stray")))
        << test::describe(unmarked);
}

} // namespace
} // namespace zd
