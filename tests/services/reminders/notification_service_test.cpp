/*
 * Checks how reminders and task due times become notifications, with the server and the clock
 * replaced by ones in memory, so no test waits for real time. A show call or an elapsed timer ends
 * in the fake's notify(), whose records are compared with the expected texts and ids; clicks go
 * the other way, from the fake to onNotificationTap. The tests share one service instance, so the
 * fixture resets it, installs the bus and the clock, and calls init() last. TearDown resets it
 * again while the clock it was given still exists.
 */
#include "services/reminders/notification_service.h"

#include "fake_notification_bus.h"
#include "support/qcoro_wait.h"
#include "utils/date_display.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::test;

namespace {

class NotificationServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        service().resetForTesting();
        auto fake = std::make_unique<FakeNotificationBus>();
        // The plain pointer is taken before the move because ownership of the fake then passes to
        // the service; it must not be used after the service has dropped its bus.
        bus = fake.get();
        service().setBus(std::move(fake));
        service().setClock(&clock);
        wait(service().init());
    }
    void TearDown() override { service().resetForTesting(); }
    static NotificationService &service() { return NotificationService::instance(); }
    FakeNotificationBus *bus = nullptr;
    // A fixed start in milliseconds since the epoch, so the results do not depend on the day of
    // the run.
    ManualClock clock{1'750'000'000'000};
};

// Contains the word Secret, which the strict test searches for in whatever was sent.
const QString kTitle = QStringLiteral("Buy-Secret-Gift");

} // namespace

struct PrivacyCase {
    const char *level;
    const char *kind;
    QString title;
    QString expectTitle; // "<time>" for the current time of day
    QString expectBody;
};

TEST_F(NotificationServiceTest, ContentFollowsThePrivacyLevelForEveryKind) {
    // At the full level the body is the current time of day, so the expected text is taken from
    // the same clock as the service uses.
    const QString now = timeText(QDateTime::fromMSecsSinceEpoch(clock.nowMs()));
    // An unknown level falls back to strict, so a bad setting hides the title. At normal the title
    // is the body under a fixed heading that depends on the kind; at full it is the heading
    // itself, and an empty title is replaced by the heading used for strict.
    const std::vector<PrivacyCase> cases = {
        {"strict", "note", kTitle, "Zodozad Erire", "You have a pending reminder"},
        {"strict", "task", kTitle, "Zodozad Erire", "You have a pending reminder"},
        {"strict", "standalone", kTitle, "Zodozad Erire", "You have a pending reminder"},
        {"whatever", "note", kTitle, "Zodozad Erire", "You have a pending reminder"},
        {"normal", "task", kTitle, "Task Due Soon", kTitle},
        {"normal", "note", kTitle, "Note Reminder", kTitle},
        {"normal", "standalone", kTitle, "Note Reminder", kTitle},
        {"full", "note", kTitle, kTitle, now},
        {"full", "standalone", "", "Zodozad Erire", now},
    };
    for (const PrivacyCase &c : cases) {
        SCOPED_TRACE(std::string(c.level) + " " + c.kind);
        EXPECT_EQ(service().buildNotificationContent(c.title, c.level, c.kind),
                  (NotificationContent{c.expectTitle, c.expectBody}));
    }
}

TEST_F(NotificationServiceTest, TaskNotificationsFollowThePrivacyLevelToo) {
    struct Row {
        const char *level;
        QString summary;
        std::function<QString(const QDateTime &due)> body;
    };
    // At full the body names the time the task is due, not the moment the notification appears, so
    // each row builds its text from due.
    const std::vector<Row> rows = {
        {"strict", "Zodozad Erire", [](const QDateTime &) { return QStringLiteral("You have a pending reminder"); }},
        {"normal", "Task Due Soon", [](const QDateTime &) { return kTitle; }},
        {"full", "Task due soon", [](const QDateTime &due) { return "\"" + kTitle + "\" is due at " + timeText(due); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.level);
        // The rows share one service and one clock that keeps moving, so the records are cleared
        // and due is computed anew for each.
        bus->shown.clear();
        const QDateTime due = QDateTime::fromMSecsSinceEpoch(clock.nowMs() + 3'600'000);
        service().setPrivacyLevel(row.level);
        // Due in 60 minutes with a lead of 30, the timer belongs at minute 30: nothing is shown
        // after 29 minutes, one notification after one more, and then no timer is left.
        service().scheduleTaskReminder(due, "task-1", kTitle, 30);
        EXPECT_EQ(service().taskTimerCount(), 1);
        clock.advance(29 * 60'000);
        EXPECT_TRUE(bus->shown.isEmpty());
        clock.advance(60'000);
        ASSERT_EQ(bus->shown.size(), 1);
        EXPECT_EQ(bus->shown[0].summary, row.summary);
        EXPECT_EQ(bus->shown[0].body, row.body(due));
        EXPECT_EQ(service().taskTimerCount(), 0);
    }
}

TEST_F(NotificationServiceTest, StrictTrafficCarriesNoTitle) {
    wait(service().showReminderNotification("note-1", kTitle, "strict", "note"));
    wait(service().showScheduledNotification(QString("note-2"), "rem-1", kTitle, 4242, false, "strict", 1, "standalone"));
    service().setPrivacyLevel("strict");
    // Task reminders take their level from setPrivacyLevel(), not from an argument. Due in two
    // minutes with a lead of one, this fires after 60 seconds and makes the third record.
    service().scheduleTaskReminder(QDateTime::fromMSecsSinceEpoch(clock.nowMs() + 120'000), "t", kTitle, 1);
    clock.advance(60'000);
    ASSERT_EQ(bus->shown.size(), 3);
    for (const auto &s : bus->shown) {
        EXPECT_EQ(s.summary, "Zodozad Erire");
        EXPECT_EQ(s.body, "You have a pending reminder");
        EXPECT_FALSE(s.summary.contains("Secret") || s.body.contains("Secret"));
    }
}

TEST_F(NotificationServiceTest, ClicksHandBackThePayloadOfThatNotification) {
    QStringList tapped;
    service().onNotificationTap = [&](const QString &p) { tapped << p; };
    wait(service().showReminderNotification("note-1", "t", "strict", "note"));
    wait(service().showScheduledNotification(QString("note-9"), "rem-1", "t", 77, false, "strict", 1, "standalone"));
    ASSERT_EQ(bus->shown.size(), 2);
    EXPECT_EQ(bus->shown[0].actions.first(), "default");
    // The later notification is clicked first, so its payload is tapped[0]. The action "other" and
    // the id 999, which was not handed out, must do nothing, so four clicks give two taps.
    bus->click(bus->shown[1].serverId);
    bus->click(bus->shown[0].serverId, "other");
    bus->click(bus->shown[0].serverId);
    bus->click(999);
    ASSERT_EQ(tapped.size(), 2);
    const NotificationPayload p = NotificationService::parsePayload(tapped[0]);
    EXPECT_EQ(p, (NotificationPayload{"standalone", std::nullopt, QString("rem-1"), QString("note-9")}));
    EXPECT_EQ(tapped[1], "note-1");
    // After the server reports a notification closed, its id no longer leads to a payload and a
    // late click is ignored.
    bus->onClosed(bus->shown[0].serverId);
    bus->click(bus->shown[0].serverId);
    EXPECT_EQ(tapped.size(), 2);
}

TEST_F(NotificationServiceTest, ARepeatedIdReplacesTheShownNotification) {
    wait(service().showReminderNotification("note-1", "t", "strict", "note"));
    wait(service().showReminderNotification("note-1", "t", "strict", "note"));
    wait(service().showReminderNotification("note-2", "t", "strict", "note"));
    ASSERT_EQ(bus->shown.size(), 3);
    // Only the second call repeats a key already shown, so it passes the server id of the first,
    // 100 with this fake; the others pass 0 for a new notification.
    EXPECT_EQ(bus->shown[0].replacesId, 0u);
    EXPECT_EQ(bus->shown[1].replacesId, bus->shown[0].serverId);
    EXPECT_EQ(bus->shown[2].replacesId, 0u);
    // The service's own ids are numbered by key in order of first use and stay fixed, apart from
    // the server's ids: note-1 keeps 1 even after note-2 has received 2.
    EXPECT_EQ(service().notifIdFor("note_note-1"), 1);
    EXPECT_EQ(service().notifIdFor("note_note-2"), 2);
    EXPECT_EQ(service().notifIdFor("note_note-1"), 1);
}

TEST_F(NotificationServiceTest, InTheForegroundThePanelTakesTheReminder) {
    std::vector<InAppReminderOffer> offers;
    // Answering true means the reminder was taken in the app, and then nothing may reach the bus.
    service().onInAppReminder = [&](const InAppReminderOffer &o) -> std::optional<bool> {
        offers.push_back(o);
        return true;
    };
    service().setForegroundProbe([] { return true; });
    wait(service().showReminderNotification("n", "t", "full", "note"));
    wait(service().showScheduledNotification(QString("linked"), "r", "t", 5, false, "full", 9, "standalone"));
    EXPECT_TRUE(bus->shown.isEmpty());
    ASSERT_EQ(offers.size(), 2u);
    EXPECT_EQ(offers[1].noteId, QString("linked"));
    EXPECT_EQ(offers[1].reminderId, QString("r"));
    EXPECT_TRUE(offers[1].isStandalone);
    EXPECT_EQ(offers[1].remindAtMs, 9);
    // The callback is still set; the probe alone now decides that the reminder goes to the bus.
    service().setForegroundProbe([] { return false; });
    wait(service().showReminderNotification("n", "t", "full", "note"));
    EXPECT_EQ(bus->shown.size(), 1);
    wait(service().showScheduledNotification(QString("linked"), "r", "t", 5, true, "full", 9, "standalone"));
    EXPECT_EQ(bus->shown.size(), 1); // the system already showed it
}

TEST_F(NotificationServiceTest, PayloadsAndTheirParsing) {
    // Only a standalone reminder gets a JSON payload, without linkedNoteId when there is no linked
    // note. For a note the payload is the bare id, and the first argument is not used: n is
    // dropped and note-7 stays.
    EXPECT_EQ(NotificationService::buildPayload(std::nullopt, "r1", "standalone"),
              R"({"type":"standalone","reminderId":"r1"})");
    EXPECT_EQ(NotificationService::buildPayload(QString("n"), "r\"1", "standalone"),
              R"({"type":"standalone","reminderId":"r\"1","linkedNoteId":"n"})");
    EXPECT_EQ(NotificationService::buildPayload(QString("n"), "note-7", "note"), "note-7");
    // Whatever does not parse as a standalone payload counts whole as a note id: plain text,
    // broken JSON, and an object that has no type and a numeric reminderId.
    EXPECT_EQ(NotificationService::parsePayload("note-7"), (NotificationPayload{"note", QString("note-7"), {}, {}}));
    EXPECT_EQ(NotificationService::parsePayload("{broken"), (NotificationPayload{"note", QString("{broken"), {}, {}}));
    EXPECT_EQ(NotificationService::parsePayload(R"({"reminderId":5})"),
              (NotificationPayload{"note", QString(R"({"reminderId":5})"), {}, {}}));
    EXPECT_EQ(NotificationService::parsePayload(R"({"type":"standalone","reminderId":"r1"})"),
              (NotificationPayload{"standalone", std::nullopt, QString("r1"), std::nullopt}));
}

TEST_F(NotificationServiceTest, PermissionIsANameOwnerAndTasksNeedALeadTime) {
    EXPECT_EQ(service().checkNotificationPermission(), std::optional<bool>(true));
    // The bus is asked each time, so a server that goes away changes the answer without another
    // init().
    bus->server = false;
    EXPECT_EQ(service().checkNotificationPermission(), std::optional<bool>(false));
    EXPECT_EQ(service().requestNotificationPermission(), std::optional<bool>(false));
    EXPECT_EQ(service().canScheduleExactAlarms(), std::nullopt);
    EXPECT_FALSE(service().pinToStatusBar("n"));
    EXPECT_FALSE(service().isPinned("n"));

    const QDateTime due = QDateTime::fromMSecsSinceEpoch(clock.nowMs() + 86'400'000);
    // Only c gets a timer: a has a lead of 0, b has none, and d was due a millisecond ago.
    // Cancelling c must also take its timer off the clock, or it would still fire.
    service().scheduleAllTaskReminders({{due, "a", 0, "t"}, {due, "b", std::nullopt, "t"}, {due, "c", 15, "t"},
                                        {QDateTime::fromMSecsSinceEpoch(clock.nowMs() - 1), "d", 5, "t"}});
    EXPECT_EQ(service().taskTimerCount(), 1);
    service().cancelTaskReminder("c");
    EXPECT_EQ(service().taskTimerCount(), 0);
    EXPECT_EQ(clock.pendingTimers(), 0);

    // Scheduled items are bookkeeping only: the in-app timer always delivers them.
    wait(service().scheduleZonedNotification(12, "t", "b", "p", QDateTime::fromMSecsSinceEpoch(clock.nowMs() + 5000)));
    // A time already past is not recorded, so only 12 is counted.
    wait(service().scheduleZonedNotification(13, "t", "b", "p", QDateTime::fromMSecsSinceEpoch(clock.nowMs() - 5000)));
    EXPECT_EQ(service().scheduledCount(), 1);
    // Releasing 12 removes its entry, yet the answer is false although the id was held.
    EXPECT_FALSE(service().releaseScheduledOsId(12));
    EXPECT_EQ(service().scheduledCount(), 0);
}

TEST_F(NotificationServiceTest, AFailedShowIsLoggedAndTheCallerGoesOn) {
    bus->refuse = true;
    // While refuse is set notify() throws, and the service has to catch it: an exception coming
    // out of wait() would fail here.
    EXPECT_NO_THROW(wait(service().showReminderNotification("n", "t", "strict", "note")));
    EXPECT_TRUE(bus->shown.isEmpty());
}
