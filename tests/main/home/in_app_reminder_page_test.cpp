// The floating panel's Done, Undo and snooze through the home page, against a real vault:
// a fired note reminder in the note's index record and standalone reminders in the store,
// the in-app scheduler on a manual clock.
#include "main/home/home_in_app_reminder_page.h"
#include "main/home/home_in_app_reminders.h"
#include "main/home/home_page_host.h"
#include "main/home/home_page_state.h"

#include "../../services/vault/vault_fixture.h"
#include "services/reminders/reminder_history.h"
#include "services/reminders/reminder_scheduler.h"
#include "services/reminders/reminder_store.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/index_record.h"
#include "services/vault/store_slot.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "utils/clock.h"

#include <QTest>
#include <QWidget>

using namespace zd;
using namespace zd::test;

namespace {

constexpr qint64 kPageMin = 60'000;
constexpr qint64 kPageHour = 3'600'000;

// Each test runs on a freshly opened vault, with the process-wide reminder services bound to it
// and to one manual clock. A test puts a reminder in the vault or the store, hands the panel a
// matching entry through arrive(), then acts on that entry. Panel actions reach the vault through
// page and state and finish later, so results are polled with waitUntil before the rest is
// checked.
class InAppReminderPageTest : public VaultTest {
protected:
    void SetUp() override {
        VaultTest::SetUp();
        useFastKdf();
        repo = open(QStringLiteral("pw"));
        EncryptedRepo::setCurrent(repo.get());
        reminderVaultStore().bind(*repo);
        // The scheduler, history and store are singletons that outlive a test, so each is cleared
        // before it is set up again; a leftover timer or reminder would upset the hasTimer and
        // count checks.
        ReminderScheduler::instance().resetForTesting();
        ReminderScheduler::instance().setClock(&clock);
        ReminderHistoryService::instance().dispose();
        ReminderHistoryService::instance().setClockForTesting(&clock);
        // The lambda looks up repo on each call and captures this, so it is valid only while the
        // fixture lives; TearDown disposes both services for that reason.
        wait(ReminderHistoryService::instance().init(vault, true, [this] { return repo.get(); }));
        ReminderStore::instance().dispose();
        wait(ReminderStore::instance().init(vault, true, [this] { return repo.get(); }));
        state = std::make_unique<HomePageState>(AppSettings(), pageHost, &clock);
        state->setVaultFolder(vault);
        window.resize(600, 400);
        window.show();
        // A failure here leaves SetUp with page and reminders still null. The test body is then
        // skipped but TearDown runs, where resetting a null unique_ptr does nothing.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        page = std::make_unique<HomeInAppReminderPage>(*state, &window, &clock);
        reminders = std::make_unique<InAppReminders>(*page, &clock);
    }
    void TearDown() override {
        // Teardown goes against the order of construction: reminders was built on page, and page
        // on state and window.
        reminders.reset();
        page.reset();
        state.reset();
        ReminderScheduler::instance().resetForTesting();
        // The clock is a member of the fixture, so the singletons must let go of its address
        // before the fixture is destroyed.
        ReminderScheduler::instance().setClock(nullptr);
        ReminderHistoryService::instance().dispose();
        ReminderHistoryService::instance().setClockForTesting(nullptr);
        ReminderStore::instance().dispose();
        // Cleared before repo.reset(), so that the current repo never points at a destroyed
        // object.
        EncryptedRepo::setCurrent(nullptr);
        repo.reset();
        VaultTest::TearDown();
    }

    // Creates a note, writes the reminder fields straight into its index record, then rescans so
    // that state knows the note before the panel acts on it. Returns the new note's id.
    QString note(const QString &title, std::function<void(IndexRecord &)> fields) {
        const IndexRecord rec = wait(repo->notes().create(QStringLiteral("note"), {}, title));
        QMap<QString, EncryptedRepo::IndexRecordEdit> edits;
        edits.insert(rec.id, std::move(fields));
        wait(repo->batchUpdateMeta(edits));
        wait(state->scan());
        return rec.id;
    }
    IndexRecord record(const QString &id) { return wait(repo->index().getRecord(id)); }
    // For a note reminder the entry's id and noteId are both the note's id, which lets the tests
    // use one id for the panel, the record and the scheduler.
    static InAppReminderInfo noteEntry(const QString &id, qint64 at) {
        InAppReminderInfo e;
        e.id = id;
        e.title = QStringLiteral("Water the plants");
        e.reminderType = QStringLiteral("note");
        e.noteId = id;
        e.remindAtMs = at;
        return e;
    }
    static InAppReminderInfo standaloneEntry(const QString &id, qint64 at) {
        InAppReminderInfo e;
        e.id = id;
        e.title = QStringLiteral("Call the harbour");
        e.reminderType = QStringLiteral("standalone");
        e.reminderId = id;
        e.isStandalone = true;
        e.remindAtMs = at;
        return e;
    }
    // Creation is dated an hour before the start: a start at 09:59 gives 08:59 for both created
    // and updated.
    StandaloneReminder standalone(const QString &id, qint64 start) {
        StandaloneReminder r;
        r.id = id;
        r.title = QStringLiteral("Call the harbour");
        r.startAtMs = start;
        r.createdMs = r.updatedMs = start - kPageHour;
        return wait(ReminderStore::instance().create(r));
    }
    // Gives null when the panel has no such entry, which the tests use as a presence check. Look
    // the entry up again after each action, since an action can remove it from the list.
    const InAppReminderInfo *listed(const QString &id) const {
        for (const InAppReminderInfo &e : reminders->list())
            if (e.id == id)
                return &e;
        return nullptr;
    }
    // A missing entry ends only this helper, not the calling test, as a fatal assertion returns
    // from the function it stands in.
    void act(const QString &id, const char *action) {
        const InAppReminderInfo *entry = listed(id);
        ASSERT_TRUE(entry) << id.toStdString();
        reminders->handleFloatingReminderAction(*entry, QString::fromLatin1(action));
    }

    // Starts at 10:00 local time and moves only on advance(), so times can be compared exactly.
    // Being declared first, it is destroyed after the members that were given its address.
    ManualClock clock{QDateTime(QDate(2026, 6, 10), QTime(10, 0)).toMSecsSinceEpoch()};
    std::unique_ptr<EncryptedRepo> repo;
    DefaultHomePageHost pageHost;
    std::unique_ptr<HomePageState> state;
    QWidget window;
    std::unique_ptr<HomeInAppReminderPage> page;
    std::unique_ptr<InAppReminders> reminders;
};

} // namespace

// A note reminder the in-app timer fired a minute ago: Done clears it from the index record
// (kept as an archived copy), Undo writes it back fired, as the panel got it, with no timer
// armed again and no archived copy left.
TEST_F(InAppReminderPageTest, DoneAndUndoOfAFiredNoteReminderPutTheRecordBackFired) {
    const qint64 firedAt = clock.nowMs() - kPageMin;
    const QString id = note(QStringLiteral("Water the plants"), [&](IndexRecord &r) {
        r.remindAt = firedAt;
        r.remindFiredMs = firedAt;
    });
    reminders->arrive(noteEntry(id, firedAt));
    // Now it is 10:00:10 while the reminder fired at 09:59:00, so an Undo that wrote the current
    // time instead of the old one would be noticed.
    clock.advance(10'000);
    act(id, "complete");
    // Done finishes asynchronously; the undo becoming available is the sign that the record and
    // the store can be read.
    ASSERT_TRUE(waitUntil([&] { return reminders->hasUndo(id); }));
    EXPECT_FALSE(record(id).remindAt);
    // The store began empty and a note's reminder lives in its index record, so the single item
    // can only be the archived copy.
    EXPECT_EQ(ReminderStore::instance().count(), 1) << "the dismissal is archived";
    EXPECT_EQ(listed(id)->status, QStringLiteral("completed"));

    act(id, "undo");
    // The entry leaves the panel at once, while the record is written back later and has to be
    // waited for.
    EXPECT_FALSE(listed(id));
    ASSERT_TRUE(waitUntil([&] { return record(id).remindAt == firedAt; }));
    EXPECT_TRUE(record(id).remindFiredMs.has_value());
    EXPECT_FALSE(ReminderScheduler::instance().hasTimer(id, QStringLiteral("note")));
    EXPECT_TRUE(waitUntil([] { return ReminderStore::instance().count() == 0; })) << "the archived copy stays";
    EXPECT_TRUE(state->lastToast().isEmpty()) << state->lastToast().toStdString();
}

TEST_F(InAppReminderPageTest, DoneAndUndoOfAStandaloneReminderTurnItsStatusBackAndForth) {
    const qint64 at = clock.nowMs() - kPageMin;
    standalone(QStringLiteral("call"), at);
    reminders->arrive(standaloneEntry(QStringLiteral("call"), at));
    act(QStringLiteral("call"), "complete");
    ASSERT_TRUE(waitUntil([&] { return reminders->hasUndo(QStringLiteral("call")); }));
    // A standalone reminder has its own item in the store, so Done changes that item's status
    // where a note's reminder is cleared and archived.
    EXPECT_EQ(ReminderStore::instance().get("call")->status, ReminderStatus::dismissed);
    act(QStringLiteral("call"), "undo");
    ASSERT_TRUE(waitUntil([] { return ReminderStore::instance().get("call")->status == ReminderStatus::active; }));
    EXPECT_FALSE(ReminderStore::instance().get("call")->dismissedMs);
}

// Snooze moves the note's own time on, unfired and armed again, and a standalone
// reminder's start; both to the chosen moment.
TEST_F(InAppReminderPageTest, SnoozeMovesANoteReminderAndAStandaloneOneToTheChosenTime) {
    const qint64 at = clock.nowMs() - kPageMin;
    const QString id = note(QStringLiteral("Water the plants"), [&](IndexRecord &r) {
        r.remindAt = at;
        r.remindFiredMs = at;
    });
    standalone(QStringLiteral("call"), at);
    reminders->arrive(noteEntry(id, at));
    reminders->arrive(standaloneEntry(QStringLiteral("call"), at));
    // Snooze counts from now, not from the old time: 10:00 plus 15 minutes is 10:15, where
    // counting from 09:59 would give 10:14. The clock stands still, so the match is exact.
    const qint64 in15 = clock.nowMs() + 15 * kPageMin;
    reminders->handleFloatingReminderSnooze(*listed(id), SnoozeDuration::min15);
    reminders->handleFloatingReminderSnooze(*listed(QStringLiteral("call")), SnoozeDuration::hour1);
    // Both entries are gone before either write has been waited for.
    EXPECT_TRUE(reminders->list().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return record(id).remindAt == in15; }));
    EXPECT_FALSE(record(id).remindFiredMs);
    // Unlike hasTimer, this also compares the time, so a timer left on the old moment would not
    // pass.
    EXPECT_TRUE(ReminderScheduler::instance().holdsTimer(id, QStringLiteral("note"), in15));
    ASSERT_TRUE(waitUntil([&] { return ReminderStore::instance().get("call")->startAtMs == clock.nowMs() + kPageHour; }));
    EXPECT_TRUE(state->lastToast().isEmpty()) << state->lastToast().toStdString();
}

// Without an open vault store Done cannot clear the note's reminder: the entry stays
// pending and the page says why.
TEST_F(InAppReminderPageTest, DoneWithoutAnOpenVaultKeepsTheEntryAndSaysWhy) {
    const qint64 at = clock.nowMs() - kPageMin;
    const QString id = note(QStringLiteral("Water the plants"), [&](IndexRecord &r) {
        r.remindAt = at;
        r.remindFiredMs = at;
    });
    reminders->arrive(noteEntry(id, at));
    // Only the page loses its vault; the fixture's repo stays open, so record() can still read the
    // note below.
    state->setVaultFolder(std::nullopt);
    act(id, "complete");
    // The toast is the one visible change to wait for, as the entry and the record are both
    // expected to stay as they were.
    ASSERT_TRUE(waitUntil([&] { return !state->lastToast().isEmpty(); }));
    ASSERT_TRUE(listed(id));
    EXPECT_FALSE(listed(id)->resolved());
    EXPECT_EQ(record(id).remindAt, at) << "nothing was changed";
}
