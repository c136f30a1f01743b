// The floating reminder panel driven by real clicks and swipes: its layout by window width,
// the three newest entries and the overflow line, the banner's self-close, the resolved
// form, the actions and snooze choices it reports, and the age texts in three languages.
#include "views/reminder_panel/reminder_floating_panel.h"

#include "l10n/localization_scope.h"
#include "ui/common/frosted_menu.h"
#include "support/wait_until.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace zd {
namespace {

// A fixed moment in milliseconds since 1970. Entries and ages are counted from it, so no result
// depends on the real time.
constexpr qint64 kNow = 1'760'000'000'000;

// Runs the panel on a page with a hand-moved clock. The panel reports through two callbacks that
// only record what was chosen and change no entry, so a card stays as it is until the test calls
// show() again.
class ReminderPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The language comes first because the panel takes its texts from S.
        useLanguage("en");
        // 900 pixels is wide enough for cards; tests that need banners make the page narrower.
        page.resize(900, 700);
        page.show();
        panel = new ReminderFloatingPanel(
            [this](const InAppReminderInfo &e, const QString &word) { actions.append({e.id, word}); },
            [this](const InAppReminderInfo &e, SnoozeDuration d) { snoozes.append({e.id, d}); }, &clock, &page);
    }
    // An open menu is closed so that it does not reach the next test. S is reset while l10nRoot
    // still exists, since S was set up from that object.
    void TearDown() override {
        dismissFrostedMenu();
        S::resetForTesting();
    }
    void useLanguage(const char *code) {
        // Replacing the root deletes the old one together with its scope. S must be pointed at the
        // new root by the init call below before a text is read again.
        l10nRoot = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(l10nRoot.get());
        scope->load(QLocale(QString::fromLatin1(code)));
        S::init(l10nRoot.get());
    }
    // By default a pending note reminder with a note. It is stamped with the manual clock's
    // current time, so its age is 0 when shown. Passing "standalone" also sets the flag and a
    // reminder id equal to the entry id.
    InAppReminderInfo entry(const QString &id, std::optional<QString> noteId = QStringLiteral("n"),
                            QString type = QStringLiteral("note")) const {
        InAppReminderInfo e;
        e.id = id;
        e.title = QStringLiteral("Title ") + id;
        e.reminderType = type;
        e.noteId = noteId;
        e.isStandalone = type == QLatin1String("standalone");
        if (e.isStandalone)
            e.reminderId = id;
        e.shownAt = QDateTime::fromMSecsSinceEpoch(clock.nowMs(), Qt::LocalTime);
        e.remindAtMs = clock.nowMs();
        return e;
    }
    void show(const QList<InAppReminderInfo> &entries) {
        panel->setEntries(entries);
        // Lets pending layout work run, so that sizes and positions can be read straight after.
        QCoreApplication::processEvents();
    }
    void resizePage(int w) {
        page.resize(w, 700);
        QCoreApplication::processEvents();
    }
    // The visible button or chip of an entry with this accessible name.
    static QPushButton *button(QWidget *in, const QString &name) {
        // Hidden buttons are skipped, so a null result means that the user cannot see such a
        // button. Tests use that to check that an action is not offered.
        for (QPushButton *b : in->findChildren<QPushButton *>())
            if (b->accessibleName() == name && b->isVisible())
                return b;
        return nullptr;
    }
    static QString titleOf(QWidget *in) {
        auto *label = in->findChild<QLabel *>(QStringLiteral("reminderTitle"));
        // The tooltip is read in place of the label's displayed text.
        return label ? label->toolTip() : QString();
    }
    static QString subtitleOf(QWidget *in) {
        auto *label = in->findChild<QLabel *>(QStringLiteral("reminderSubtitle"));
        // The tooltip comes first here as well, with the displayed text as the fallback when there
        // is none.
        return label ? (label->toolTip().isEmpty() ? label->text() : label->toolTip()) : QString();
    }
    // Null while no menu is open, so callers can poll it until the menu appears. The search starts
    // at the menu's window, which covers the rows wherever they sit inside it.
    QWidget *menuRow(const QString &label) {
        QWidget *menu = openFrostedMenuPanel();
        if (!menu)
            return nullptr;
        for (QWidget *w : menu->window()->findChildren<QWidget *>())
            if (w->accessibleName() == label && w->isVisible())
                return w;
        return nullptr;
    }

    // Members are destroyed in reverse order, so the clock, declared first, outlives the page and
    // the panel that was built on it.
    ManualClock clock{kNow};
    std::unique_ptr<QObject> l10nRoot;
    QWidget page;
    ReminderFloatingPanel *panel = nullptr;
    QList<std::pair<QString, QString>> actions;
    QList<std::pair<QString, SnoozeDuration>> snoozes;
};

TEST_F(ReminderPanelTest, ShowsTheThreeNewestAsCardsAtTheTopRightAndCountsTheRest) {
    // The list is given newest first and the panel keeps that order: d, c and b are shown, and a
    // is the one counted as "+1".
    show({entry("d"), entry("c"), entry("b"), entry("a")});
    const QList<AnimatedReminderCard *> shown = panel->shownEntries();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0]->entry().id, QStringLiteral("d"));
    EXPECT_EQ(shown[2]->entry().id, QStringLiteral("b"));
    for (AnimatedReminderCard *card : shown)
        EXPECT_FALSE(card->isBanner());
    // A margin of 16 at the top and right: 900 - 16 - 340 puts the left edge at 544.
    EXPECT_EQ(panel->geometry().topLeft(), QPoint(900 - 16 - 340, 16));
    EXPECT_EQ(panel->width(), 340);
    // QRect::bottom() is the last row inside the rectangle, so + 1 gives the first free row and 8
    // is the true gap.
    EXPECT_EQ(shown[1]->y(), shown[0]->geometry().bottom() + 1 + 8) << "8 apart";
    ASSERT_TRUE(panel->overflowLine()->isVisible());
    EXPECT_EQ(panel->overflowLine()->text(), QStringLiteral("+1 more reminders"));
    EXPECT_EQ(panel->overflowLine()->y(), shown[2]->geometry().bottom() + 1 + 6);
    // No entries: nothing shown, no room taken.
    show({});
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(panel->shownEntries().isEmpty());
}

TEST_F(ReminderPanelTest, TheWindowWidthChoosesCardsOrBannersAndTheBannerWidth) {
    struct Case {
        int windowWidth;
        bool banners;
        int panelWidth;
    };
    // Cards start at exactly 600. A banner takes the window width less 24, held between 200 and
    // 480: 599 gives 575, cut to 480; 400 gives 376; 223 gives 199, raised to 200. At 150 the
    // banner is wider than the window, and centring puts its x at -25.
    const Case cases[] = {{600, false, 340}, {599, true, 480}, {400, true, 376}, {223, true, 200}, {150, true, 200}};
    show({entry("a")});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.windowWidth);
        resizePage(c.windowWidth);
        // The cards are fetched again after each resize, since the layout may have replaced them.
        ASSERT_EQ(panel->shownEntries().size(), 1);
        EXPECT_EQ(panel->shownEntries()[0]->isBanner(), c.banners);
        EXPECT_EQ(panel->width(), c.panelWidth);
        if (c.banners) {
            EXPECT_EQ(panel->x(), (c.windowWidth - c.panelWidth) / 2) << "centred";
            EXPECT_EQ(panel->y(), 8);
        }
    }
}

TEST_F(ReminderPanelTest, APendingBannerClosesItselfAfterEightSecondsUnlessDoneFirst) {
    resizePage(500);
    show({entry("a"), entry("b")});
    // One millisecond short of the eight seconds.
    clock.advance(7'999);
    EXPECT_TRUE(actions.isEmpty());
    // "b" is resolved before its time: its timer is cancelled.
    InAppReminderInfo resolved = entry("b").copyWith(QStringLiteral("completed"));
    show({entry("a"), resolved});
    EXPECT_FALSE(panel->shownEntries()[1]->autoCloseArmed());
    // "a" is now at exactly 8,000 ms and closes, which shows that setting the entries again did
    // not restart its timer.
    clock.advance(1);
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0], std::make_pair(QStringLiteral("a"), QStringLiteral("close")));
    // Nothing takes "a" out of the entries after its close, so this also checks that the close is
    // reported once only.
    clock.advance(60'000);
    EXPECT_EQ(actions.size(), 1) << "cards and resolved banners never close themselves";
}

TEST_F(ReminderPanelTest, CardButtonsReportTheirActionsAndSnoozeChoices) {
    show({entry("a")});
    QWidget *card = panel->shownEntries()[0];
    EXPECT_EQ(titleOf(card), QStringLiteral("Title a"));
    EXPECT_EQ(subtitleOf(card), QStringLiteral("Just now · Note Reminder"));
    QPushButton *done = button(card, QStringLiteral("Done"));
    ASSERT_TRUE(done);
    QTest::mouseClick(done, Qt::LeftButton);
    // "Done" was only recorded and the entry is still pending, so View and Close are still there.
    // The card is looked up afresh for each click in case it was rebuilt.
    QTest::mouseClick(button(panel->shownEntries()[0], QStringLiteral("View")), Qt::LeftButton);
    QTest::mouseClick(button(panel->shownEntries()[0], QStringLiteral("Close")), Qt::LeftButton);
    EXPECT_EQ(actions, (QList<std::pair<QString, QString>>{{QStringLiteral("a"), QStringLiteral("complete")},
                                                           {QStringLiteral("a"), QStringLiteral("view")},
                                                           {QStringLiteral("a"), QStringLiteral("close")}}));
    // Every label fits its pill whole.
    for (QPushButton *b : panel->shownEntries()[0]->findChildren<QPushButton *>()) {
        if (!b->isVisible())
            continue;
        for (QLabel *l : b->findChildren<QLabel *>()) {
            // A label narrower than its size hint would cut its text. QRect::right() is the last
            // column inside, so width - 1 is the furthest it may reach.
            EXPECT_GE(l->width(), l->sizeHint().width()) << b->accessibleName().toStdString() << " squeezed";
            EXPECT_LE(l->geometry().right(), b->width() - 1) << b->accessibleName().toStdString();
        }
    }
    QTest::mouseClick(button(panel->shownEntries()[0], QStringLiteral("Snooze")), Qt::LeftButton);
    QWidget *row = nullptr;
    // The menu may open after the click has returned, so its row is waited for.
    ASSERT_TRUE(test::waitUntil([&] { return (row = menuRow(QStringLiteral("In 15 minutes"))) != nullptr; }));
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !snoozes.isEmpty(); }));
    EXPECT_EQ(snoozes[0], std::make_pair(QStringLiteral("a"), SnoozeDuration::min15));
    // Resolved: "Done: " and the title, Undo and Close only.
    show({entry("a").copyWith(QStringLiteral("completed"))});
    // The entry has a new state, so the card is fetched again before it is read.
    card = panel->shownEntries()[0];
    EXPECT_EQ(titleOf(card), QStringLiteral("Done: Title a"));
    EXPECT_FALSE(button(card, QStringLiteral("Done")));
    EXPECT_FALSE(button(card, QStringLiteral("Snooze")));
    QTest::mouseClick(button(card, QStringLiteral("Undo")), Qt::LeftButton);
    EXPECT_EQ(actions.last(), std::make_pair(QStringLiteral("a"), QStringLiteral("undo")));
}

TEST_F(ReminderPanelTest, AStandaloneEntryWithoutANoteHasNoViewAndItsBannerIgnoresTaps) {
    // With no note id there is nothing to open, so View is missing while Done stays.
    show({entry("s", std::nullopt, QStringLiteral("standalone"))});
    QWidget *card = panel->shownEntries()[0];
    EXPECT_FALSE(button(card, QStringLiteral("View")));
    EXPECT_TRUE(button(card, QStringLiteral("Done")));
    EXPECT_EQ(subtitleOf(card), QStringLiteral("Just now · Reminder"));
    resizePage(500);
    QWidget *banner = panel->shownEntries()[0]->findChild<QWidget *>(QStringLiteral("reminderBanner"));
    ASSERT_TRUE(banner);
    // A click on the banner's body, which would report "view" if the entry had a note.
    QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(60, 20));
    EXPECT_TRUE(actions.isEmpty());
    // A task entry with its note: the tap opens it.
    show({entry("t", QStringLiteral("n"), QStringLiteral("task"))});
    banner = panel->shownEntries()[0]->findChild<QWidget *>(QStringLiteral("reminderBanner"));
    ASSERT_TRUE(banner);
    // A banner names the kind first and the age second, the other way round from a card.
    EXPECT_EQ(subtitleOf(banner), QStringLiteral("Task Reminder · Just now"));
    QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(60, 20));
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0], std::make_pair(QStringLiteral("t"), QStringLiteral("view")));
}

TEST_F(ReminderPanelTest, AnUpwardSwipeClosesEvenAResolvedBannerASlowOneDoesNot) {
    resizePage(500);
    show({entry("a").copyWith(QStringLiteral("completed"))});
    QWidget *banner = panel->shownEntries()[0]->findChild<QWidget *>(QStringLiteral("reminderBanner"));
    ASSERT_TRUE(banner);
    // 40 pixels up in 2 seconds: 20 px/s, too slow.
    QTest::mousePress(banner, Qt::LeftButton, {}, QPoint(60, 50));
    // The last argument is the delay in milliseconds before the event, which sets how long the
    // swipe takes.
    QTest::mouseRelease(banner, Qt::LeftButton, {}, QPoint(60, 10), 2000);
    // A swipe that is too slow is not taken for a tap either: neither "close" nor "view" is
    // reported.
    EXPECT_TRUE(actions.isEmpty());
    // 40 pixels up in 100 ms: 400 px/s.
    QTest::mousePress(banner, Qt::LeftButton, {}, QPoint(60, 50), 10);
    QTest::mouseRelease(banner, Qt::LeftButton, {}, QPoint(60, 10), 100);
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0], std::make_pair(QStringLiteral("a"), QStringLiteral("close")));
}

TEST_F(ReminderPanelTest, TheAgeRefreshesEveryThirtySeconds) {
    show({entry("a")});
    EXPECT_EQ(subtitleOf(panel->shownEntries()[0]), QStringLiteral("Just now · Note Reminder"));
    // The panel's own refresh falls due at this step; the entries are not set again.
    clock.advance(30'000);
    QCoreApplication::processEvents();
    EXPECT_EQ(subtitleOf(panel->shownEntries()[0]), QStringLiteral("30s ago · Note Reminder"));
    // 90 seconds in all, and whole minutes are counted, so the text is 1 minute.
    clock.advance(60'000);
    QCoreApplication::processEvents();
    EXPECT_EQ(subtitleOf(panel->shownEntries()[0]), QStringLiteral("1 min ago · Note Reminder"));
}

TEST_F(ReminderPanelTest, AgeTextsInEachLanguage) {
    struct Case {
        const char *language;
        qint64 ageSeconds;
        const char *text;
    };
    // Ages are cut down, not rounded: 90 minutes is 1 hour and 3,599 seconds is 59 minutes. Below
    // 30 seconds, and for a time in the future (-60), it says "Just now"; at 30 the seconds
    // appear. German has separate words for one day and several. French shows the English age
    // text, though its button labels below are French.
    const Case cases[] = {
        {"en", -60, "Just now"},          {"en", 29, "Just now"},        {"en", 45, "45s ago"},
        {"en", 90 * 60, "1 hours ago"},   {"en", 59 * 60 + 59, "59 min ago"}, {"en", 86'400, "1 days ago"},
        {"zh", 45, "45秒前"},             {"zh", 3 * 3600, "3小时前"},      {"zh", 2 * 86'400, "2天前"},
        {"de", 30, "vor 30 s"},           {"de", 120, "vor 2 Min."},     {"de", 86'400, "vor 1 Tag"},
        {"de", 3 * 86'400, "vor 3 Tagen"}, {"fr", 45, "45s ago"},
    };
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(kNow, Qt::LocalTime);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.ageSeconds));
        useLanguage(c.language);
        // A negative age moves the time forward, so -60 stands for an entry one minute ahead of
        // now.
        EXPECT_EQ(relativeTime(now.addSecs(-c.ageSeconds), now).toStdString(), c.text);
    }
    // The German overflow line has its own form for one and for several.
    useLanguage("de");
    EXPECT_EQ(S::current().reminder_panel_more(1), QStringLiteral("+1 weitere Erinnerung"));
    EXPECT_EQ(S::current().reminder_panel_more(2), QStringLiteral("+2 weitere Erinnerungen"));
    useLanguage("fr");
    EXPECT_EQ(S::current().reminder_panel_close(), QStringLiteral("Fermer"));
    EXPECT_EQ(S::current().reminder_panel_done(), QStringLiteral("OK"));
}

} // namespace
} // namespace zd
