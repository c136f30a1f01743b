// Reminders written while the application runs fire at their time, whoever writes them: the
// reminder store, the note index (every way of editing it) and the agent interface's
// reminder routes. Each write, once completed, arms the reminder's timer within a second
// and asks for a rebuild of the desktop schedule; the reminder then fires once, at the new
// time, and one removed or moved away before its time does not fire.
#include "core/tags/tag_service.h"
#include "services/agent_api/agent_api_controller.h"
#include "services/reminders/delivery_receipts.h"
#include "services/reminders/notification_service.h"
#include "services/reminders/reminder_history.h"
#include "services/reminders/reminder_index_follow.h"
#include "services/reminders/reminder_scheduler.h"
#include "services/reminders/reminder_store.h"
#include "services/reminders/system_notification_scheduler.h"

#include "../agent_api/fake_agent_api_host.h"
#include "../vault/vault_fixture.h"
#include "fake_notification_bus.h"
#include "support/wait_until.h"

#include <QUuid>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::test;

namespace {

constexpr qint64 kSec = 1000;
constexpr qint64 kMin = 60 * kSec;
constexpr qint64 kHour = 60 * kMin;

// A message handler is a plain function and cannot capture the fixture, so the lines live in a
// function-local static shared by all tests.
QStringList &capturedLog() {
    static QStringList lines;
    return lines;
}

// Messages are stored and not passed on to the previous handler, so log output stays silent while
// a test runs.
void captureLog(QtMsgType, const QMessageLogContext &, const QString &text) { capturedLog().append(text); }

// Wires the real stores, schedulers and agent controller to one open vault, with a manual clock
// and a fake notification bus. Only time and the bus are simulated, so a write takes the
// application's own path from the store or index to a shown notification.
class ReminderRebuildTest : public VaultTest {
public: // the table's writers reach the fixture
    // The services are singletons, so each is reset or given this test's clock before it is used.
    // The repo is opened and bound first because the later init calls reach it, and the log
    // handler goes in last so that set-up messages are not captured.
    void SetUp() override {
        VaultTest::SetUp();
        useFastKdf();
        repo = open(QStringLiteral("pw"));
        EncryptedRepo::setCurrent(repo.get());
        reminderVaultStore().bind(*repo);
        notifications().resetForTesting();
        // Ownership moves to the notification service; the raw pointer is kept to read what was
        // shown and is valid only until that service drops its bus.
        auto fake = std::make_unique<FakeNotificationBus>();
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
        // From here on, index writes that touch reminder fields reach the schedulers. TearDown
        // removes the hook again, since it is static and would outlive this fixture.
        followReminderIndexWrites();
        // The controller asks for the current store at each call instead of holding the repo, and
        // it gets no tag service, which the reminder routes used here do not need.
        controller = std::make_unique<AgentApiController>(std::make_unique<FakeAgentApiHost>(),
                                                          []() -> TagService * { return nullptr; },
                                                          [] { return EncryptedRepo::currentOrNull(); });
        capturedLog().clear();
        previousHandler = qInstallMessageHandler(captureLog);
    }
    // Takes things down from the outside in: the log handler and write hook first, then the
    // controller and schedulers, then the stores, and the repo last. The init lambdas capture this
    // fixture, so the stores must be disposed of before the repo is released.
    void TearDown() override {
        qInstallMessageHandler(previousHandler);
        EncryptedRepo::setReminderFieldsWrittenHook({});
        controller.reset();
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

    // Waits twice because work queued by a clock change may not have started when the first check
    // runs. The 20 ms of real time let the event loop deliver it, and the second wait then covers
    // a rebuild that began in between.
    void settle() {
        EXPECT_TRUE(waitUntil([] { return !sys().rebuilding(); }));
        QTest::qWait(20);
        EXPECT_TRUE(waitUntil([] { return !sys().rebuilding(); }));
    }
    // Moves only the manual clock; real time passes just as long as the rebuilds need. Code that
    // changes the clock directly would look at the schedule before it has caught up.
    void advance(qint64 ms) {
        clock.advance(ms);
        settle();
    }
    // The text is local time with whole seconds, so milliseconds are lost. Callers that compare
    // due times exactly must pass a multiple of 1000.
    QString iso(qint64 ms) const {
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).toString(Qt::ISODate);
    }
    // The new note has no reminder yet, so the writer under test makes the first reminder change.
    QString newNote(const QString &title) {
        return wait(repo->notes().create(QStringLiteral("note"), {}, title)).id;
    }
    void editIndex(const QString &id, EncryptedRepo::IndexRecordEdit edit) {
        QMap<QString, EncryptedRepo::IndexRecordEdit> edits;
        edits.insert(id, std::move(edit));
        wait(repo->batchUpdateMeta(edits));
    }
    // Only builds the value; nothing is stored or armed until it is passed to the store's create.
    StandaloneReminder makeStandalone(qint64 at) {
        StandaloneReminder r;
        r.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        r.title = QStringLiteral("Standalone");
        r.startAtMs = at;
        r.createdMs = r.updatedMs = clock.nowMs();
        return r;
    }
    // Matches the id and the exact time together, so a moved reminder can be found at its new time
    // and shown to be gone from its old one.
    bool scheduled(const QString &id, qint64 at) const {
        const QList<ScheduledItem> &items = sys().items();
        return std::any_of(items.begin(), items.end(),
                           [&](const ScheduledItem &i) { return i.sourceId == id && i.fireAtMs() == at; });
    }
    // Depends on the exact wording of the scheduler's log line. The comma closes the reason, so
    // "upsert:ab" is not taken for "upsert:abc".
    bool rebuildLogged(const QString &reason) const {
        const QString line = QStringLiteral("[SysNotifScheduler] Rebuilding schedule, reason=") + reason + ",";
        return std::any_of(capturedLog().begin(), capturedLog().end(),
                           [&](const QString &l) { return l.startsWith(line); });
    }

    // The start is a whole second, and the tests add whole seconds, so times sent through iso()
    // come back unchanged.
    ManualClock clock{1'760'000'000'000};
    std::unique_ptr<EncryptedRepo> repo;
    FakeNotificationBus *bus = nullptr;
    std::unique_ptr<AgentApiController> controller;
    QtMessageHandler previousHandler = nullptr;
};

// What a writer did: the reminder it wrote (or moved away, or removed), when it is due, and
// the reason of the rebuild it asks for.
struct Written {
    QString id;
    qint64 dueMs = 0;         // 0: nothing may fire
    qint64 formerDueMs = 0;   // a time the reminder had before the write, which must stay silent
    QString reason;
};

// Each case performs one kind of write and reports it as a Written; the loop below then runs the
// same timeline for all of them. A new way of writing reminders needs only a new case here.
TEST_F(ReminderRebuildTest, EveryWriterArmsItsReminderWithinASecondAndItFiresOnceOnTime) {
    using Writer = std::function<Written(ReminderRebuildTest &)>;
    struct Case {
        const char *name;
        Writer write;
    };
    const Case cases[] = {
        {"store: created",
         [](ReminderRebuildTest &t) {
             // Forty seconds is beyond the one second the loop allows for arming, so the timer can
             // be seen standing before it fires.
             const qint64 at = t.clock.nowMs() + 40 * kSec;
             const StandaloneReminder r = wait(ReminderStore::instance().create(t.makeStandalone(at)));
             return Written{r.id, at, 0, QStringLiteral("standalone_created:") + r.id};
         }},
        {"store: moved earlier",
         [](ReminderRebuildTest &t) {
             const qint64 old = t.clock.nowMs() + 2 * kHour;
             StandaloneReminder r = wait(ReminderStore::instance().create(t.makeStandalone(old)));
             // Lets the schedule pick up the old time first. Without this the update would have no
             // standing entry to replace, and the check for the old time would prove little.
             t.advance(kSec);
             r.startAtMs = t.clock.nowMs() + 40 * kSec;
             wait(ReminderStore::instance().update(r));
             return Written{r.id, r.startAtMs, old, QStringLiteral("standalone_updated:") + r.id};
         }},
        {"store: deleted before its time",
         [](ReminderRebuildTest &t) {
             const qint64 old = t.clock.nowMs() + 40 * kSec;
             const StandaloneReminder r = wait(ReminderStore::instance().create(t.makeStandalone(old)));
             t.advance(kSec);
             wait(ReminderStore::instance().deleteReminder(r.id));
             // A due time of 0 tells the loop to expect silence, while the old time makes it run
             // the clock past the moment the deleted reminder would have fired.
             return Written{r.id, 0, old, QStringLiteral("standalone_deleted:") + r.id};
         }},
        {"index: remind_at by batchUpdateMeta",
         [](ReminderRebuildTest &t) {
             const QString id = t.newNote(QStringLiteral("Batch"));
             const qint64 at = t.clock.nowMs() + 40 * kSec;
             t.editIndex(id, [at](IndexRecord &r) { r.remindAt = at; });
             return Written{id, at, 0, QStringLiteral("upsert:") + id};
         }},
        {"index: remind_at by updateIndexMeta",
         [](ReminderRebuildTest &t) {
             const QString id = t.newNote(QStringLiteral("One"));
             const qint64 at = t.clock.nowMs() + 40 * kSec;
             wait(t.repo->updateIndexMeta(id, [at](IndexRecord &r) { r.remindAt = at; }));
             return Written{id, at, 0, QStringLiteral("upsert:") + id};
         }},
        {"index: remind_at by updateIndexMetaKeepingTimes",
         [](ReminderRebuildTest &t) {
             const QString id = t.newNote(QStringLiteral("Kept"));
             const qint64 at = t.clock.nowMs() + 40 * kSec;
             // Takes a list of ids and one edit for them all, and must report the reminder change
             // like the other two index edits.
             wait(t.repo->updateIndexMetaKeepingTimes({id}, [at](IndexRecord &r) { r.remindAt = at; }));
             return Written{id, at, 0, QStringLiteral("upsert:") + id};
         }},
        {"index: remind_at moved earlier, recurring daily",
         [](ReminderRebuildTest &t) {
             const QString id = t.newNote(QStringLiteral("Daily"));
             const qint64 old = t.clock.nowMs() + 2 * kHour;
             t.editIndex(id, [old](IndexRecord &r) { r.remindAt = old; });
             t.advance(kSec);
             const qint64 at = t.clock.nowMs() + 40 * kSec;
             t.editIndex(id, [at](IndexRecord &r) {
                 r.remindAt = at;
                 // The loop watches for about three hours after this write, so the next daily turn
                 // lies outside it and one notification is still the right count.
                 r.recurringPattern = QStringLiteral("daily");
             });
             return Written{id, at, old, QStringLiteral("upsert:") + id};
         }},
        {"index: a fired reminder set again",
         [](ReminderRebuildTest &t) {
             const QString id = t.newNote(QStringLiteral("Again"));
             const qint64 past = t.clock.nowMs() - kHour;
             t.editIndex(id, [past](IndexRecord &r) {
                 r.remindAt = past;
                 // The fired mark equals the reminder's time, so this one counts as already
                 // delivered and should not itself be shown.
                 r.remindFiredMs = past;
             });
             const qint64 at = t.clock.nowMs() + 40 * kSec;
             t.editIndex(id, [at](IndexRecord &r) {
                 r.remindAt = at;
                 // The mark is cleared together with setting the new time, so the note goes back
                 // from delivered to waiting.
                 r.remindFiredMs.reset();
             });
             return Written{id, at, 0, QStringLiteral("upsert:") + id};
         }},
        {"index: due_date and reminder_minutes",
         [](ReminderRebuildTest &t) {
             const QString id = t.newNote(QStringLiteral("Task"));
             // The reminder time is derived: due in 10 min 40 s, less 10 reminder minutes, gives
             // 40 s from now, the same distance as in the other cases.
             const qint64 due = t.clock.nowMs() + 10 * kMin + 40 * kSec;
             t.editIndex(id, [due](IndexRecord &r) {
                 r.dueDate = due;
                 r.reminderMinutes = 10;
             });
             return Written{id, due - 10 * kMin, 0, QStringLiteral("upsert:") + id};
         }},
        {"index: remind_at cleared before its time",
         [](ReminderRebuildTest &t) {
             const QString id = t.newNote(QStringLiteral("Cleared"));
             const qint64 old = t.clock.nowMs() + 40 * kSec;
             t.editIndex(id, [old](IndexRecord &r) { r.remindAt = old; });
             t.advance(kSec);
             t.editIndex(id, [](IndexRecord &r) { r.remindAt.reset(); });
             // With no reminder left, the write is reported with the reason "cancel:" instead of
             // "upsert:".
             return Written{id, 0, old, QStringLiteral("cancel:") + id};
         }},
        {"index: note trashed before its time",
         [](ReminderRebuildTest &t) {
             const QString id = t.newNote(QStringLiteral("Trashed"));
             const qint64 old = t.clock.nowMs() + 40 * kSec;
             t.editIndex(id, [old](IndexRecord &r) { r.remindAt = old; });
             t.advance(kSec);
             // The edit leaves remindAt alone, yet a trashed note must be treated like one whose
             // reminder was cleared.
             wait(t.repo->moveToTrash(id));
             return Written{id, 0, old, QStringLiteral("cancel:") + id};
         }},
        {"agent API: POST /reminders",
         [](ReminderRebuildTest &t) {
             // Dividing and multiplying by kSec cuts the time to a whole second, as a time ending
             // in 40,500 ms would become 40,000. The route receives text without milliseconds, so
             // the expected time must have none either.
             const qint64 at = (t.clock.nowMs() + 40 * kSec) / kSec * kSec;
             const Json out = wait(t.controller->createReminderFromBody(
                 Json{{"startAt", t.iso(at).toStdString()}, {"title", "From the agent"}}));
             // A reply without an id gives an empty string, which the loop's assertion on the id
             // then catches.
             const QString id = QString::fromStdString(out.value("id", std::string()));
             return Written{id, at, 0, QStringLiteral("standalone_created:") + id};
         }},
        {"agent API: PATCH /reminders moves it earlier",
         [](ReminderRebuildTest &t) {
             const qint64 old = (t.clock.nowMs() + 2 * kHour) / kSec * kSec;
             const Json out = wait(t.controller->createReminderFromBody(Json{{"startAt", t.iso(old).toStdString()}}));
             const QString id = QString::fromStdString(out.value("id", std::string()));
             t.advance(kSec);
             const qint64 at = (t.clock.nowMs() + 40 * kSec) / kSec * kSec;
             // Only startAt is sent. The reminder keeps its id, so the old time and the new one
             // are looked up under the same source.
             const Json patched = wait(t.controller->updateReminderImpl(id, Json{{"startAt", t.iso(at).toStdString()}}));
             EXPECT_EQ(patched.value("ok", false), true);
             return Written{id, at, old, QStringLiteral("standalone_updated:") + id};
         }},
        {"agent API: a note writer's reminder",
         [](ReminderRebuildTest &t) {
             const QString noteId = t.newNote(QStringLiteral("Linked"));
             const qint64 at = (t.clock.nowMs() + 40 * kSec) / kSec * kSec;
             wait(t.controller->applyReminder(noteId, Json{{"at", t.iso(at).toStdString()}}));
             const QList<StandaloneReminder> linked = ReminderStore::instance().listByLinkedNote(noteId);
             EXPECT_EQ(linked.size(), 1);
             // The route makes a standalone reminder linked to the note, so the id to follow is
             // the reminder's and not the note's. If none was made, the empty id ends the test at
             // the loop's assertion.
             const QString id = linked.isEmpty() ? QString() : linked.first().id;
             return Written{id, at, 0, QStringLiteral("standalone_created:") + id};
         }},
        {"agent API: a note writer clears its reminder",
         [](ReminderRebuildTest &t) {
             const QString noteId = t.newNote(QStringLiteral("Unlinked"));
             const qint64 old = (t.clock.nowMs() + 40 * kSec) / kSec * kSec;
             wait(t.controller->applyReminder(noteId, Json{{"at", t.iso(old).toStdString()}}));
             const QList<StandaloneReminder> linked = ReminderStore::instance().listByLinkedNote(noteId);
             EXPECT_EQ(linked.size(), 1);
             t.advance(kSec);
             wait(t.controller->clearReminder(noteId));
             // The id was read before clearing, because the linked reminder can no longer be
             // listed afterwards.
             const QString id = linked.isEmpty() ? QString() : linked.first().id;
             return Written{id, 0, old, QStringLiteral("standalone_deleted:") + id};
         }},
    };
    // The cases share one vault and one clock that only moves forward, so each must leave nothing
    // due that could fire during the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The schedule stands; nothing else asks for a rebuild from here on.
        wait(sys().rebuildNow(QStringLiteral("test")));
        // Cleared after the rebuild above, so that shown notifications and logged reasons can come
        // only from this case's writer.
        bus->shown.clear();
        capturedLog().clear();
        const Written w = c.write(*this);
        ASSERT_FALSE(w.id.isEmpty());
        // This is the one second allowed for arming. It also lets the requested rebuild finish
        // before the log and schedule are read.
        advance(kSec);
        EXPECT_TRUE(rebuildLogged(w.reason)) << w.reason.toStdString();
        if (w.formerDueMs)
            EXPECT_FALSE(scheduled(w.id, w.formerDueMs)) << "the old time is no longer scheduled";
        if (w.dueMs) {
            EXPECT_TRUE(scheduled(w.id, w.dueMs)) << "armed within a second of the write";
            // Stops one millisecond short. With a reminder due 40 s after the write and 1 s
            // already spent, the clock moves 38,999 ms.
            advance(w.dueMs - 1 - clock.nowMs());
            EXPECT_TRUE(bus->shown.isEmpty()) << "nothing before its time";
            advance(1);
            // The count is taken only after the coalescing time has passed as well, so a
            // notification held back for that long is included.
            advance(SystemNotificationScheduler::kCoalesceMs);
            EXPECT_EQ(bus->shown.size(), 1) << "once, at its time";
        }
        // The later of the two times. For a reminder moved from two hours to 40 s ahead this is
        // the old time, which must pass in silence; for a deleted one it is the only time there
        // is.
        const qint64 last = std::max(w.dueMs, w.formerDueMs);
        // When there is no later former time, the clock is already past the due time, and the
        // difference would be negative.
        if (last > clock.nowMs())
            advance(last - clock.nowMs());
        // One more hour catches a repeated or late notification.
        advance(kHour);
        advance(SystemNotificationScheduler::kCoalesceMs);
        EXPECT_EQ(bus->shown.size(), w.dueMs ? 1 : 0) << "never again, never at the old time";
        // The reminders had titles such as "Batch" or "Standalone", and none of those may reach
        // the bus, whose text other programs on the desktop can read.
        for (const FakeNotificationBus::Shown &s : bus->shown)
            EXPECT_EQ(s.summary.toStdString(), "Zodozad Erire") << "strict: no title";
    }
}

// A write of another vault's store (an import target) leaves this vault's timers alone.
TEST_F(ReminderRebuildTest, WritesOfAnotherStoreArmNothing) {
    const QString id = newNote(QStringLiteral("Here"));
    const qint64 at = clock.nowMs() + 40 * kSec;
    // The change is built by hand and the note's own record has no reminder, so a timer can come
    // only from the applyReminderIndexChanges calls below.
    IndexReminderChange change{id, QStringLiteral("Here"), IndexReminderFields{}};
    change.fields.remindAt = at;
    // This store is never opened or made current; it only has to be a different object from the
    // vault's own repo.
    const std::unique_ptr<EncryptedRepo> other = makeRepo({});
    applyReminderIndexChanges(*other, {change});
    EXPECT_FALSE(inApp().hasTimer(id, QStringLiteral("note")));
    // The same change arms a timer when it comes from the current store. This shows that the
    // silence above was due to the store and not to a change that could never arm anything.
    applyReminderIndexChanges(*repo, {change});
    EXPECT_EQ(inApp().timerAt(id, QStringLiteral("note")), at);
}

} // namespace

namespace {

// Passing nullopt makes a record without a reminder, which serves both for a cleared reminder and
// for a note that never had one.
IndexRecord reminderRecord(const char *id, std::optional<qint64> remindAt) {
    IndexRecord r;
    r.id = QString::fromLatin1(id);
    r.title = r.id;
    r.remindAt = remindAt;
    return r;
}

// Sorted, so the comparisons do not depend on the order in which the watch reports changes.
QStringList idsOf(const QList<IndexReminderChange> &changes) {
    QStringList out;
    for (const IndexReminderChange &c : changes)
        out.append(c.noteId);
    out.sort();
    return out;
}

// Each write is compared with the one before it on disk; a write that finishes after a
// newer one was reported tells nothing (its state is older than what the timers follow).
TEST(IndexReminderWatchTest, ReportsChangedClearedAndRemovedRecordsOncePerWriteInOrder) {
    // Writes arrive numbered 2, 1, 3, 4. Number 1 carries "a" at 99 and is dropped; since number
    // 3, with "a" back at 11, reports nothing, the dropped state was not kept as the base for the
    // next comparison.
    IndexReminderWatch watch;
    // The starting state has number 0 and is not reported; it is only what the first write is
    // compared with.
    watch.reset(IndexReminderWatch::take({reminderRecord("a", 10), reminderRecord("b", 20), reminderRecord("c", 30),
                                          reminderRecord("plain", std::nullopt)}),
                0);
    // "a" moved, "b" cleared, "c" left the index, "d" is new; "plain" never had any.
    const QList<IndexReminderChange> first = watch.advance(
        IndexReminderWatch::take({reminderRecord("a", 11), reminderRecord("b", std::nullopt), reminderRecord("d", 40),
                                  reminderRecord("plain", std::nullopt)}),
        2);
    EXPECT_EQ(idsOf(first), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    // A cleared record and one gone from the index look the same to the receiver: "b" and "c" both
    // arrive with no reminder fields, which is the signal to cancel.
    for (const IndexReminderChange &c : first) {
        if (c.noteId == QLatin1String("a"))
            EXPECT_EQ(c.fields.remindAt, 11);
        else if (c.noteId != QLatin1String("d"))
            EXPECT_TRUE(c.fields.none()) << c.noteId.toStdString();
    }
    // The write numbered 1 completes late: nothing.
    EXPECT_TRUE(watch.advance(IndexReminderWatch::take({reminderRecord("a", 99)}), 1).isEmpty());
    // The same state written again: nothing changed.
    EXPECT_TRUE(
        watch.advance(IndexReminderWatch::take({reminderRecord("a", 11), reminderRecord("d", 40)}), 3).isEmpty());
    // The trash flag alone counts as a change of a record with a reminder.
    IndexRecord trashed = reminderRecord("d", 40);
    // The time stays at 40, so the flag is the only difference from the state of write 3.
    trashed.trashed = true;
    const QList<IndexReminderChange> last =
        watch.advance(IndexReminderWatch::take({reminderRecord("a", 11), trashed}), 4);
    // "a" is in this write too but unchanged, so it must not be reported again.
    ASSERT_EQ(idsOf(last), QStringList{QStringLiteral("d")});
    EXPECT_TRUE(last.first().fields.trashed);
}

} // namespace
