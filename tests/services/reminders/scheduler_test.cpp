// The two schedulers together on a manual clock against a real vault and a notification
// server in memory: timers per note and kind, one delivery per reminder per device, missed
// reminders at start, coalesced and overlapping rebuilds, receipts.
#include "services/reminders/delivery_receipts.h"
#include "services/reminders/notification_service.h"
#include "services/reminders/reminder_history.h"
#include "services/reminders/reminder_scheduler.h"
#include "services/reminders/reminder_store.h"
#include "services/reminders/system_notification_scheduler.h"

#include "../vault/vault_fixture.h"
#include "fake_notification_bus.h"

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::test;

namespace {

constexpr qint64 kMin = 60'000;
constexpr qint64 kHour = 60 * kMin;
constexpr qint64 kDay = 24 * kHour;
// The default title of test reminders, distinctive enough that finding it in a notification means
// the title was shown.
const QString kSecret = QStringLiteral("Secret-Title-Xq");

// Connects the process-wide services to one manual clock, one vault and an in-memory notification
// bus. Time in the schedulers moves only when a test advances the clock, while coroutines and Qt
// events still need the real event loop, which is what settle is for.
class SchedulerTest : public VaultTest {
protected:
    // The order matters: each service is reset before it gets the clock, and the bus is in place
    // before notifications are initialised. The three stores are opened last, when the repo they
    // ask for through their callbacks exists.
    void SetUp() override {
        VaultTest::SetUp();
        useFastKdf();
        repo = open(QStringLiteral("pw"));
        EncryptedRepo::setCurrent(repo.get());
        reminderVaultStore().bind(*repo);
        notifications().resetForTesting();
        auto fake = std::make_unique<FakeNotificationBus>();
        // The raw pointer is taken before ownership moves to the notification service. It is for
        // looking at the fake only and must not be used once TearDown has reset the service.
        bus = fake.get();
        notifications().setBus(std::move(fake));
        notifications().setClock(&clock);
        wait(notifications().init());
        sys().resetForTesting();
        sys().setClock(&clock);
        inApp().resetForTesting();
        inApp().setClock(&clock);
        DeliveryReceiptStore::instance().setClock(&clock);
        ReminderHistoryService::instance().setClockForTesting(&clock);
        wait(ReminderHistoryService::instance().init(vault, true, [this] { return repo.get(); }));
        wait(ReminderStore::instance().init(vault, true, [this] { return repo.get(); }));
        wait(DeliveryReceiptStore::instance().init(vault, true, [this] { return repo.get(); }));
    }
    // The schedulers stop first, then the stores close, and only then does the repo go. The store
    // callbacks capture this fixture and the clock is one of its members, so the singletons must
    // let go of both before the fixture is destroyed.
    void TearDown() override {
        inApp().resetForTesting();
        sys().resetForTesting();
        notifications().resetForTesting();
        ReminderStore::instance().dispose();
        DeliveryReceiptStore::instance().dispose();
        DeliveryReceiptStore::instance().setClock(nullptr);
        ReminderHistoryService::instance().dispose();
        ReminderHistoryService::instance().setClockForTesting(nullptr);
        EncryptedRepo::setCurrent(nullptr);
        repo.reset();
        VaultTest::TearDown();
    }

    static NotificationService &notifications() { return NotificationService::instance(); }
    static SystemNotificationScheduler &sys() { return SystemNotificationScheduler::instance(); }
    static ReminderScheduler &inApp() { return ReminderScheduler::instance(); }

    // Creates a note and then sets its reminder fields through a batch edit, since create takes no
    // such fields. It doesn't set in-app timers itself; tests that need them call resyncFromIndex
    // afterwards.
    QString note(std::function<void(IndexRecord &)> fields, const QString &title = kSecret) {
        const IndexRecord rec = wait(repo->notes().create(QStringLiteral("note"), {}, title));
        QMap<QString, EncryptedRepo::IndexRecordEdit> edits;
        edits.insert(rec.id, std::move(fields));
        wait(repo->batchUpdateMeta(edits));
        return rec.id;
    }
    IndexRecord record(const QString &id) { return wait(repo->index().getRecord(id)); }

    // Goes through the real store under a fresh random id, so the schedulers see it as they would
    // see a reminder the user had just saved. Start times in the past are allowed and used for the
    // missed cases.
    StandaloneReminder standalone(qint64 startMs, const QString &title = kSecret) {
        StandaloneReminder r;
        r.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        r.title = title;
        r.startAtMs = startMs;
        r.createdMs = clock.nowMs();
        r.updatedMs = clock.nowMs();
        return wait(ReminderStore::instance().create(r));
    }

    // Lets detached work finish: nothing pending, nothing rebuilding, events handled.
    void settle() {
        // Waits twice because handling events for 30 ms can start another rebuild after the first
        // wait has already found none running.
        EXPECT_TRUE(waitUntil([] { return !sys().rebuilding(); }));
        QTest::qWait(30);
        EXPECT_TRUE(waitUntil([] { return !sys().rebuilding(); }));
    }
    // Moves the clock on and lets what fired finish, coalesced rebuilds included.
    void advance(qint64 ms) {
        // The clock ends up at ms plus kCoalesceMs, so repeated calls drift a little past round
        // times. Tests that need an exact moment compute the distance from clock.nowMs(), and
        // advance(0) serves to run just the coalesced rebuild.
        clock.advance(ms);
        settle();
        clock.advance(SystemNotificationScheduler::kCoalesceMs);
        settle();
    }
    // Runs a rebuild at once and waits for it, without the coalescing delay that rebuildSchedule
    // goes through.
    void rebuild() {
        wait(sys().rebuildNow(QStringLiteral("test")));
    }

    ManualClock clock{1'760'000'000'000};
    std::unique_ptr<EncryptedRepo> repo;
    FakeNotificationBus *bus = nullptr;
};

} // namespace

TEST(NotificationIdTest, IsThe31BitFnvHashOfIdAndTime) {
    // Pins the value for one input, so a change to the hash or to how id and time are joined shows
    // up here. The second check holds the result to 31 bits, which keeps it from being negative as
    // a signed 32-bit number.
    EXPECT_EQ(SystemNotificationScheduler::notificationIdFor(QStringLiteral("abc"), 123), 795230349);
    EXPECT_GE(SystemNotificationScheduler::notificationIdFor(QStringLiteral("zzzzzzzzzzzz"), 1'760'000'000'000), 0);
}

TEST(NextUpcomingTest, KeepsTheEarliest48AndSkipsWhatIsNotAhead) {
    const qint64 now = 1'760'000'000'000;
    QList<IndexRecord> records;
    // Record n0 is due in 60 minutes and n59 in 1, the reverse of list order. The earliest 48 are
    // therefore n59 (1 minute) to n12 (48 minutes), and a limit applied before sorting would keep
    // the wrong ones.
    for (int i = 0; i < 60; ++i) {
        IndexRecord r;
        r.id = QStringLiteral("n%1").arg(i);
        r.title = r.id;
        r.remindAt = now + (60 - i) * kMin; // later records fire earlier
        records.append(r);
    }
    IndexRecord atNow;
    atNow.id = QStringLiteral("now");
    atNow.remindAt = now;
    IndexRecord fired;
    fired.id = QStringLiteral("fired");
    fired.remindAt = now + 1;
    fired.remindFiredMs = now - 1;
    // Put at the front, where they would take two of the 48 places if they weren't filtered. One
    // is due exactly now, which doesn't count as ahead; the other is due in 1 ms but already
    // carries a fired mark.
    records.prepend(atNow);
    records.prepend(fired);
    const QList<ScheduledItem> items = SystemNotificationScheduler::nextUpcoming(records, {}, now);
    ASSERT_EQ(items.size(), 48);
    EXPECT_EQ(items.first().sourceId, QStringLiteral("n59"));
    EXPECT_EQ(items.last().sourceId, QStringLiteral("n12"));
    for (qsizetype i = 1; i < items.size(); ++i)
        EXPECT_LT(items[i - 1].fireAtMs(), items[i].fireAtMs());
}

TEST(NextUpcomingTest, OneRecordGivesANoteAndATaskItemAndStandaloneOnesFollowTheirRules) {
    const qint64 now = 1'760'000'000'000;
    IndexRecord r;
    r.id = QStringLiteral("a");
    r.title = QStringLiteral("T");
    r.remindAt = now + 2 * kHour;
    r.dueDate = now + 3 * kHour;
    r.reminderMinutes = 30;
    StandaloneReminder snoozed;
    snoozed.id = QStringLiteral("s");
    snoozed.startAtMs = now - kHour;
    snoozed.linkedNoteTitleSnapshot = QStringLiteral("Linked");
    // The start is an hour past, but the snooze carries a new time an hour ahead and that becomes
    // the fire time. The reminder has no title, so the item takes the linked note's snapshot.
    snoozed.exceptions.append({snoozed.startAtMs, QStringLiteral("snoozed"), now - kMin, std::nullopt, now + kHour});
    StandaloneReminder handled;
    handled.id = QStringLiteral("h");
    handled.startAtMs = now + kHour;
    // Its start lies ahead, but that very occurrence is marked completed, so it gives no item.
    handled.exceptions.append({handled.startAtMs, QStringLiteral("completed"), now, std::nullopt, std::nullopt});
    const QList<ScheduledItem> items = SystemNotificationScheduler::nextUpcoming({r}, {snoozed, handled}, now);
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].kind, QStringLiteral("standalone"));
    EXPECT_EQ(items[0].title, QStringLiteral("Linked"));
    EXPECT_EQ(items[0].fireAtMs(), now + kHour);
    EXPECT_EQ(items[1].kind, QStringLiteral("note"));
    EXPECT_EQ(items[2].kind, QStringLiteral("task"));
    EXPECT_EQ(items[2].fireAtMs(), now + 3 * kHour - 30 * kMin);
}

TEST_F(SchedulerTest, ATaskTimerDoesNotReplaceTheNoteReminderAndChangesNoNoteField) {
    const qint64 now = clock.nowMs();
    // The task reminder is due at 3 h minus 120 minutes, so 1 h, ahead of the note's own at 2 h.
    // Timers are kept per note and kind; keyed by note alone, one would replace the other.
    const QString id = note([now](IndexRecord &r) {
        r.remindAt = now + 2 * kHour;
        r.dueDate = now + 3 * kHour;
        r.reminderMinutes = 120; // the task reminder fires first, an hour from now
    });
    wait(inApp().resyncFromIndex());
    EXPECT_TRUE(inApp().hasTimer(id, QStringLiteral("note")));
    EXPECT_TRUE(inApp().hasTimer(id, QStringLiteral("task")));
    settle();
    advance(kHour);
    ASSERT_TRUE(waitUntil([&] { return bus->shown.size() == 1; }));
    IndexRecord after = record(id);
    // Firing the task must not write the fired mark. The mark belongs to the note's own reminder,
    // which would otherwise be skipped an hour later.
    EXPECT_FALSE(after.remindFiredMs.has_value());
    EXPECT_EQ(after.remindAt, now + 2 * kHour);
    advance(kHour);
    ASSERT_TRUE(waitUntil([&] { return bus->shown.size() == 2; }));
    EXPECT_TRUE(record(id).remindFiredMs.has_value());
    // Runs past the due date at 3 h as well, where nothing more may appear.
    advance(2 * kHour);
    EXPECT_EQ(bus->shown.size(), 2);
}

TEST_F(SchedulerTest, ATaskReminderAtTheReminderTimeItselfNotifiesOnce) {
    const qint64 now = clock.nowMs();
    // Zero minutes before a due date equal to remindAt puts both timers on the same millisecond.
    // The user should see one notification, not two for the same moment.
    note([now](IndexRecord &r) {
        r.remindAt = now + kHour;
        r.dueDate = now + kHour;
        r.reminderMinutes = 0;
    });
    wait(inApp().resyncFromIndex());
    settle();
    advance(kHour);
    advance(kHour);
    EXPECT_EQ(bus->shown.size(), 1);
}

// At equal times either timer may expire first; when the system schedule's does, it must
// leave the note's reminders to the in-app scheduler, which holds a timer for them.
TEST_F(SchedulerTest, EachNoteAndTaskReminderIsShownOncePerDevice) {
    const qint64 now = clock.nowMs();
    note([now](IndexRecord &r) { r.remindAt = now + kHour; });
    note([now](IndexRecord &r) {
        r.dueDate = now + 2 * kHour;
        r.reminderMinutes = 30;
    });
    wait(inApp().resyncFromIndex());
    // Runs the pending rebuild, so the system schedule holds both items, at 1 h and at 2 h minus
    // 30 minutes.
    advance(0);
    const QList<ScheduledItem> items = sys().items();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(sys().timerCount(), 2);
    for (const ScheduledItem &item : items) {
        // Stops 1 ms before the in-app timer is due, so the direct call plays the system timer
        // winning the race. The remaining 1 ms is then added so that both sides reach their real
        // time.
        clock.advance(item.fireAtMs() - 1 - clock.nowMs());
        wait(sys().onZonedTimerFire(item)); // the system schedule's timer first …
        settle();
        advance(1); // … then both timers at their time
    }
    advance(kHour);
    EXPECT_EQ(bus->shown.size(), 2);
}

TEST_F(SchedulerTest, StrictLevelShowsNoTitle) {
    const qint64 now = clock.nowMs();
    // A note and a standalone reminder are used because each has its own delivery path, and both
    // have to hide the title. No level is set, so this is also the behaviour after a reset.
    note([now](IndexRecord &r) { r.remindAt = now + 3000; });
    standalone(now + 3000);
    wait(inApp().resyncFromIndex());
    advance(3000);
    ASSERT_TRUE(waitUntil([&] { return bus->shown.size() == 2; }));
    for (const auto &s : bus->shown) {
        EXPECT_EQ(s.summary, QStringLiteral("Zodozad Erire"));
        EXPECT_EQ(s.body, QStringLiteral("You have a pending reminder"));
        EXPECT_FALSE(s.summary.contains(kSecret) || s.body.contains(kSecret));
    }
}

// One missed note reminder: how long ago it was due and how many notifications the start should
// bring.
struct MissedCase {
    const char *name;
    qint64 agoMs;
    int notifications;
};

// The cut-off for notes lies between 7 days 23 hours, still shown, and 8 full days, no longer
// shown.
TEST_F(SchedulerTest, MissedNoteRemindersAtStart) {
    const std::vector<MissedCase> cases = {
        {"an hour", kHour, 1},
        {"7 days 23 hours", 7 * kDay + 23 * kHour, 1},
        {"8 days", 8 * kDay, 0},
    };
    for (const MissedCase &c : cases) {
        SCOPED_TRACE(c.name);
        bus->shown.clear();
        const qint64 at = clock.nowMs() - c.agoMs;
        const QString id = note([at](IndexRecord &r) { r.remindAt = at; });
        wait(inApp().resyncFromIndex());
        settle();
        EXPECT_EQ(bus->shown.size(), c.notifications);
        // Holds for the 8-day case too: a reminder too old to show is still marked as fired, so
        // later starts don't consider it again.
        EXPECT_TRUE(record(id).remindFiredMs.has_value());
        // A restart finds the mark and shows nothing again.
        wait(inApp().resyncFromIndex());
        settle();
        EXPECT_EQ(bus->shown.size(), c.notifications);
        // Takes the reminder off this note, so the resync of the next case deals only with its
        // own.
        QMap<QString, EncryptedRepo::IndexRecordEdit> clear;
        clear.insert(id, [](IndexRecord &r) { r.remindAt.reset(); });
        wait(repo->batchUpdateMeta(clear));
    }
}

TEST_F(SchedulerTest, MissedStandaloneRemindersAreCaughtUpOnceWithinSevenDays) {
    const qint64 now = clock.nowMs();
    // Due 6 days, 8 days and 1 minute ago. The first and last are shown, while the 8-day one is
    // neither shown nor given a receipt, hence two of each.
    standalone(now - 6 * kDay);
    standalone(now - 8 * kDay);
    const StandaloneReminder past = standalone(now - kMin); // created already in the past
    wait(inApp().resyncFromIndex());
    settle();
    EXPECT_EQ(bus->shown.size(), 2);
    EXPECT_EQ(DeliveryReceiptStore::instance().count(), 2);
    // Neither a rebuild nor a restart (receipts read from the vault again) delivers again.
    rebuild();
    EXPECT_EQ(sys().timerCount(), 0);
    // Opening the receipt store again reads its file from the vault, as after a restart, so the
    // check covers the saved receipts and not only those in memory.
    wait(DeliveryReceiptStore::instance().init(vault, true, [this] { return repo.get(); }));
    wait(inApp().resyncFromIndex());
    advance(kHour);
    EXPECT_EQ(bus->shown.size(), 2);
    EXPECT_TRUE(DeliveryReceiptStore::instance().isDelivered({past.id, past.startAtMs, 0}));
}

TEST_F(SchedulerTest, ASecondDeliveryOfAStandaloneOccurrenceIsRefused) {
    const StandaloneReminder r = standalone(clock.nowMs() + kHour);
    // Built by hand to call deliver directly. Source id and fire time match the stored reminder,
    // so both calls stand for the same occurrence.
    ScheduledItem item;
    item.sourceId = r.id;
    item.kind = QStringLiteral("standalone");
    item.setFireAt(r.startAtMs);
    // The first call delivers and the second returns false, without depending on which timer or
    // rebuild asked.
    EXPECT_TRUE(wait(sys().deliver(item)));
    EXPECT_FALSE(wait(sys().deliver(item)));
    EXPECT_EQ(bus->shown.size(), 1);
}

TEST_F(SchedulerTest, AClickOnAStandaloneNotificationHandsBackItsJsonPayload) {
    // The empty edit leaves a note without any reminder of its own, so the only notification that
    // can appear is the standalone one.
    const QString noteId = note([](IndexRecord &) {});
    StandaloneReminder r;
    r.id = QStringLiteral("r-1");
    r.title = kSecret;
    r.startAtMs = clock.nowMs() + kMin;
    r.linkedNoteId = noteId;
    r.createdMs = r.updatedMs = clock.nowMs();
    wait(ReminderStore::instance().create(r));
    QString tapped;
    notifications().onNotificationTap = [&](const QString &payload) { tapped = payload; };
    rebuild();
    advance(kMin);
    ASSERT_EQ(bus->shown.size(), 1);
    // The fake reports a click under the id it gave out when showing, so the service has to find
    // its own payload from that id.
    bus->click(bus->shown.first().serverId);
    // Compared as exact text, so key order and the lack of spaces matter here as well.
    EXPECT_EQ(tapped, QStringLiteral(R"({"type":"standalone","reminderId":"r-1","linkedNoteId":")") + noteId +
                          QStringLiteral("\"}"));
    // Ids that would need escaping still make valid JSON.
    const QString odd = NotificationService::buildPayload(QStringLiteral("a\"b"), QStringLiteral("c\\d"),
                                                          QStringLiteral("standalone"));
    // buildPayload takes the note id first and the reminder id second, as the two checks show. The
    // quote and the backslash would break the JSON if the ids were pasted in unescaped.
    const NotificationPayload back = NotificationService::parsePayload(odd);
    EXPECT_EQ(back.reminderId, QStringLiteral("c\\d"));
    EXPECT_EQ(back.linkedNoteId, QStringLiteral("a\"b"));
}

// Standalone reminders stored, moved and removed while the schedule stands (nothing else asks
// for a rebuild) fire at their time, each with the summary its privacy level gives: an empty
// title falls back to the linked note's snapshot, then to the wording of the level.
TEST_F(SchedulerTest, StandaloneRemindersChangedWhileRunningFireOnTimeWithTheirSummary) {
    struct Case {
        const char *name;
        QString title;
        std::optional<QString> snapshot;
        QString level;
        QString summary;
        QString body; // checked unless the level shows the time
    };
    const Case cases[] = {
        {"titled, full", QStringLiteral("Call the plumber"), std::nullopt, QStringLiteral("full"),
         QStringLiteral("Call the plumber"), QString()},
        {"untitled, full", QString(), std::nullopt, QStringLiteral("full"), QStringLiteral("Zodozad Erire"), QString()},
        {"untitled with a snapshot, full", QString(), QStringLiteral("Beans"), QStringLiteral("full"),
         QStringLiteral("Beans"), QString()},
        {"untitled, strict", QString(), std::nullopt, QStringLiteral("strict"), QStringLiteral("Zodozad Erire"),
         QStringLiteral("You have a pending reminder")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The level is set before the rebuild and the shown list is cleared after it, so whatever
        // the previous case left behind can't be counted for this one.
        sys().setPrivacyLevel(c.level);
        rebuild();
        bus->shown.clear();
        ReminderStore &store = ReminderStore::instance();
        StandaloneReminder r;
        r.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        r.title = c.title;
        r.linkedNoteTitleSnapshot = c.snapshot;
        // Stored for tomorrow first, so firing in ten minutes requires the update to have reached
        // the schedule.
        r.startAtMs = clock.nowMs() + kDay;
        r.createdMs = r.updatedMs = clock.nowMs();
        wait(store.create(r));
        // Moved from tomorrow to ten minutes from now; another one stored and deleted again.
        const qint64 due = clock.nowMs() + 10 * kMin;
        r.startAtMs = due;
        wait(store.update(r));
        StandaloneReminder gone = r;
        gone.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Due five minutes before the real one. If the deletion didn't reach the schedule, this
        // would show up in the emptiness check below.
        gone.startAtMs = clock.nowMs() + 5 * kMin;
        wait(store.create(gone));
        wait(store.deleteReminder(gone.id));
        advance(0); // the coalesced rebuild the changes asked for
        // Goes to 1 ms before the due time, with the coalescing delay already spent taken into
        // account. Nothing may be shown yet, and the next millisecond must bring exactly one.
        clock.advance(due - 1 - clock.nowMs());
        settle();
        EXPECT_TRUE(bus->shown.isEmpty());
        advance(1);
        ASSERT_EQ(bus->shown.size(), 1);
        EXPECT_EQ(bus->shown.first().summary.toStdString(), c.summary.toStdString());
        if (c.level != QLatin1String("full"))
            EXPECT_EQ(bus->shown.first().body.toStdString(), c.body.toStdString());
        // An hour later there is still one notification, so neither the other scheduler nor a
        // later rebuild repeats it.
        advance(kHour);
        EXPECT_EQ(bus->shown.size(), 1);
    }
}

TEST_F(SchedulerTest, ABurstOfRequestsRebuildsOnceAndARequestDuringARebuildRunsOnceAfterIt) {
    const qint64 now = clock.nowMs();
    for (int i = 0; i < 3; ++i)
        note([now, i](IndexRecord &r) { r.remindAt = now + (i + 1) * kHour; });
    // Five requests inside one coalescing window have to end in a single rebuild; the clock then
    // moves by just that window to release it.
    for (int i = 0; i < 5; ++i)
        sys().rebuildSchedule(QStringLiteral("burst"));
    clock.advance(SystemNotificationScheduler::kCoalesceMs);
    settle();
    EXPECT_EQ(sys().rebuildsRun(), 1);
    EXPECT_EQ(sys().timerCount(), 3);

    // A slow index read keeps the first rebuild running while more requests come in.
    sys().setIndexSource([this]() -> QCoro::Task<QList<IndexRecord>> {
        QTimer slow;
        slow.setSingleShot(true);
        slow.start(50);
        co_await slow;
        co_return co_await repo->list();
    });
    // The task starts at once and runs up to its first suspension, so rebuilding() is already true
    // on the next line. Requests b and c both arrive while a is waiting.
    auto first = sys().rebuildNow(QStringLiteral("a"));
    EXPECT_TRUE(sys().rebuilding());
    auto second = sys().rebuildNow(QStringLiteral("b"));
    auto third = sys().rebuildNow(QStringLiteral("c"));
    // The later two are awaited before the first, which shows that their tasks also complete
    // although they don't start rebuilds of their own.
    wait(std::move(second));
    wait(std::move(third));
    wait(std::move(first));
    EXPECT_FALSE(sys().rebuilding());
    // One run from the burst, one for a, and a single one that serves b and c together make three.
    // The timers are still three as well, so repeated rebuilds don't pile them up.
    EXPECT_EQ(sys().rebuildsRun(), 3);
    EXPECT_EQ(sys().timerCount(), 3);
    EXPECT_EQ(sys().items().size(), 3);
}

TEST_F(SchedulerTest, DisabledSchedulesNothingAndCatchesNothingUp) {
    // An hour late is well inside the catch-up window, and the note below is due in an hour, so
    // each would lead to something if scheduling were enabled.
    standalone(clock.nowMs() - kHour);
    note([this](IndexRecord &r) { r.remindAt = clock.nowMs() + kHour; });
    sys().updateEnabled(false);
    rebuild();
    wait(sys().catchUpMissedStandalone());
    EXPECT_EQ(sys().timerCount(), 0);
    EXPECT_TRUE(bus->shown.isEmpty());
}

TEST_F(SchedulerTest, ARecurringNoteReminderMovesOnWhenItFires) {
    const qint64 now = clock.nowMs();
    const QString id = note([now](IndexRecord &r) {
        r.remindAt = now + kHour;
        r.recurringPattern = QStringLiteral("daily");
    });
    wait(inApp().resyncFromIndex());
    advance(kHour);
    ASSERT_TRUE(waitUntil([&] { return bus->shown.size() == 1; }));
    const IndexRecord after = record(id);
    // A recurring reminder moves to its next time and carries no fired mark, since that mark would
    // stop the next occurrence from firing.
    EXPECT_FALSE(after.remindFiredMs.has_value());
    ASSERT_TRUE(after.remindAt.has_value());
    // Compares the local time of day and doesn't add 24 hours, so the check also holds when the
    // clocks change between the two days.
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(*after.remindAt).time(), QDateTime::fromMSecsSinceEpoch(now + kHour).time());
    // The in-app timer must already stand at the new time, without another resync. The move is
    // also written to the history as one entry for this note.
    EXPECT_EQ(inApp().timerAt(id, QStringLiteral("note")), after.remindAt);
    const auto history = ReminderHistoryService::instance().getRecent(5, id);
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history.first().action, QStringLiteral("auto_advanced"));
}

TEST_F(SchedulerTest, AReminderFiredOnAnotherDeviceIsNotShown) {
    const qint64 now = clock.nowMs();
    const QString id = note([now](IndexRecord &r) { r.remindAt = now + kHour; });
    wait(inApp().resyncFromIndex());
    settle();
    // The other device's mark arrives by sync before the timer expires.
    QMap<QString, EncryptedRepo::IndexRecordEdit> mark;
    // Only the mark changes and remindAt stays where it is, so the local timer still expires. The
    // scheduler has to read the record again at that moment, and any mark counts, even one earlier
    // than remindAt.
    mark.insert(id, [now](IndexRecord &r) { r.remindFiredMs = now + 1; });
    wait(repo->batchUpdateMeta(mark));
    // Counts the callback as well, because a reminder handled elsewhere should not be announced
    // inside the app either.
    int fired = 0;
    inApp().onReminderFired = [&](const QString &, const QString &) { ++fired; };
    advance(kHour);
    advance(kHour);
    EXPECT_TRUE(bus->shown.isEmpty());
    EXPECT_EQ(fired, 0);
}

TEST_F(SchedulerTest, DismissingClearsTheReminderAndArchivesACopy) {
    const qint64 now = clock.nowMs();
    // Reminder and due date are both set, so the note starts with two kinds of timer and
    // dismissing has to clear both.
    const QString id = note([now](IndexRecord &r) {
        r.remindAt = now + kHour;
        r.dueDate = now + kHour;
        r.reminderMinutes = 10;
    });
    wait(inApp().resyncFromIndex());
    // Returns the id of the archived copy, which is then looked up in the reminder store. The copy
    // has the status dismissed and links back to the note.
    const std::optional<QString> archive = wait(inApp().dismissReminder(id));
    ASSERT_TRUE(archive.has_value());
    const IndexRecord after = record(id);
    // All three fields go, the due date included, so a later resync finds nothing on this note to
    // set a timer for.
    EXPECT_FALSE(after.remindAt || after.dueDate || after.reminderMinutes);
    const std::optional<StandaloneReminder> copy = ReminderStore::instance().get(*archive);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->status, ReminderStatus::dismissed);
    EXPECT_EQ(copy->linkedNoteId, id);
    EXPECT_EQ(inApp().timerCount(), 0);
}

TEST_F(SchedulerTest, ReceiptsOlderThanThirtyDaysAreDroppedOnLoad) {
    DeliveryReceiptStore &store = DeliveryReceiptStore::instance();
    // A receipt's age comes from the store's clock at the time of recording. "old" is 31 days old
    // at the reload and "new" has just been written.
    wait(store.record({QStringLiteral("old"), 1, 0}));
    clock.advance(31 * kDay);
    wait(store.record({QStringLiteral("new"), 2, 0}));
    // Both are still there because old receipts are dropped while loading, not while recording;
    // the init that follows brings the count down to one.
    EXPECT_EQ(store.count(), 2);
    wait(store.init(vault, true, [this] { return repo.get(); }));
    EXPECT_EQ(store.count(), 1);
    EXPECT_TRUE(store.isDelivered({QStringLiteral("new"), 2, 0}));
    // Sealed in the encrypted vault: no id in clear.
    EXPECT_FALSE(readBytes(path(DeliveryReceiptStore::fileName())).contains("new"));
}
