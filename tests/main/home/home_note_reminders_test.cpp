// Note reminders set from the note menus, through the real dialogs driven with clicks, into
// a real vault: what lands in the note's index record and the in-app scheduler, the linked
// standalone reminder edited instead, and the toast when storing fails.
#include "main/home/home_note_reminders.h"

#include "../../services/vault/vault_fixture.h"
#include "l10n/localization_scope.h"
#include "models/note/note_entry.h"
#include "services/reminders/reminder_scheduler.h"
#include "services/reminders/reminder_store.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/index_record.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "utils/date_display.h"
#include "views/reminders/note_reminder_dialog.h"
#include "views/reminders/quick_reminder_dialog.h"

#include <QTest>

using namespace zd;
using namespace zd::test;

namespace {

// Stands in for the page behind HomeNoteReminders: the dialogs get a real window as parent and a
// real repo, while rescans, redraws and toasts are only counted or kept for the tests to compare.
// shown() is fixed to true, so these tests do not cover a page that has gone away.
struct FakeReminderHost : NoteReminderHost {
    QWidget *window = nullptr;
    // Not owned. The fixture points it at its open repo, and a test may set it to null to act as a
    // page without an open vault.
    EncryptedRepo *repo = nullptr;
    int rescans = 0;
    int redraws = 0;
    QStringList toasts;
    QWidget *dialogParent() const override { return window; }
    EncryptedRepo *store() const override { return repo; }
    bool shown() const override { return true; }
    // Finishes without suspending, so awaiting it adds no turn of the event loop, and the count
    // has already gone up when the call returns.
    QCoro::Task<void> rescan() override {
        ++rescans;
        co_return;
    }
    void redraw() override { ++redraws; }
    void toast(const QString &message) override { toasts << message; }
};

class HomeNoteRemindersTest : public VaultTest {
protected:
    // Builds the surroundings from the bottom up: vault folder, texts, open repo, reminder store,
    // scheduler, window, and last the object under test, which is handed the host and the same
    // clock as the scheduler.
    void SetUp() override {
        VaultTest::SetUp();
        l10nRoot = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(l10nRoot.get());
        scope->load(QLocale(QStringLiteral("en")));
        S::init(l10nRoot.get());
        // The display locale is fixed along with the text language, so neither depends on the
        // machine that runs the tests.
        setDisplayLocale(QStringLiteral("en_US"));
        useFastKdf();
        repo = open(QStringLiteral("pw"));
        EncryptedRepo::setCurrent(repo.get());
        // The store and the scheduler are process-wide singletons. Each is emptied before use, so
        // that reminders and timers of an earlier test cannot be counted here.
        ReminderStore::instance().dispose();
        wait(ReminderStore::instance().init(vault, true, [] { return EncryptedRepo::currentOrNull(); }));
        ReminderScheduler::instance().resetForTesting();
        // The scheduler and HomeNoteReminders must read the same manual clock. Otherwise a time
        // that lies ahead for the dialog could be past for the scheduler, and the timer checks
        // would depend on the real date.
        ReminderScheduler::instance().setClock(&clock);
        window.resize(900, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto fake = std::make_unique<FakeReminderHost>();
        fake->window = &window;
        fake->repo = repo.get();
        // The raw pointer is taken before ownership moves into HomeNoteReminders. It stays valid
        // until reminders is reset in TearDown.
        host = fake.get();
        reminders = std::make_unique<HomeNoteReminders>(std::move(fake), &clock);
    }
    void TearDown() override {
        // A test that stopped at a failed ASSERT can leave a dialog open. Dialogs go before the
        // reminders object they were opened by, and the child is looked up afresh each round
        // because every delete changes the child list.
        while (QWidget *child = window.findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            delete child;
        reminders.reset();
        ReminderScheduler::instance().resetForTesting();
        // The scheduler outlives the fixture, so it has to let go of the clock member before that
        // is destroyed. The same holds for the current repo, set to null below.
        ReminderScheduler::instance().setClock(nullptr);
        ReminderStore::instance().dispose();
        EncryptedRepo::setCurrent(nullptr);
        S::resetForTesting();
        VaultTest::TearDown();
    }

    // A note of the vault, listed as the library lists it.
    std::shared_ptr<NoteEntry> note(const QString &title, std::function<void(NoteMeta &)> edit = {}) {
        // Creates a real record in the vault, but the title and whatever edit changes go only into
        // the in-memory NoteMeta. A test that needs the index to agree, such as one with a
        // reminder already set, must write the index record as well.
        const IndexRecord record = wait(repo->notes().create("note", {}, "Body"));
        auto meta = std::make_shared<NoteMeta>();
        meta->title = title;
        if (edit)
            edit(*meta);
        // The entry gets a file name made of the record id and the encrypted note suffix. The
        // tests use n->id() as the key for the index and the scheduler.
        return std::make_shared<NoteEntry>(record.id + QStringLiteral(".md.enc"), meta, QString());
    }
    // Reads the record anew on each call, so a check made after an action sees the stored state
    // and not the NoteEntry, whose metadata these tests leave as it was.
    IndexRecord record(const std::shared_ptr<NoteEntry> &n) { return wait(repo->index().getRecord(n->id())); }

    // Waits until a dialog state of the asked type exists under the window and is visible. A
    // timeout is recorded as a non-fatal failure and the last lookup is returned, which is null if
    // nothing was found, hence the ASSERT_NE in tests that go on using it.
    template <typename State>
    State *shown() {
        State *state = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (state = window.findChild<State *>()) && state->isVisible(); }));
        return state;
    }
    // Sends a left click to the middle of the widget itself, so the button's own handling runs as
    // it would for a user.
    static void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

    std::unique_ptr<QObject> l10nRoot;
    // Wednesday 10 June 2026, 10:00 local time. The expected times in the tests are worked out
    // from this moment, for instance one hour ahead is 11:00.
    ManualClock clock{QDateTime(QDate(2026, 6, 10), QTime(10, 0)).toMSecsSinceEpoch()};
    std::unique_ptr<EncryptedRepo> repo;
    QWidget window;
    FakeReminderHost *host = nullptr;
    std::unique_ptr<HomeNoteReminders> reminders;
};

} // namespace

TEST_F(HomeNoteRemindersTest, ConfirmingStoresTheTimeAndRepeatInTheIndexAndArmsTheTimer) {
    const auto n = note("Dentist");
    // An old fired mark is planted first, so that finding it empty at the end proves that storing
    // a new time clears it.
    wait(repo->updateIndexMeta(n->id(), [](IndexRecord &r) { r.remindFiredMs = 5; }));
    // A QCoro task starts running at once and stops where it waits for the dialog. It is kept in a
    // variable so that the test can click in between, then wait for the rest.
    QCoro::Task<void> setting = reminders->setReminderForNote(n);
    NoteReminderDialogState *dialog = shown<NoteReminderDialogState>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isEditMode());
    click(dialog->picker()->pill(2)); // tomorrow morning
    click(dialog->picker()->moreToggle());
    click(dialog->picker()->repeatPill(QStringLiteral("custom")));
    // The weekdays are clicked as 3, then 1, while the stored text is expected to be "1,3": the
    // order of the clicks must not show in the record.
    click(dialog->picker()->weekdayCircle(3));
    click(dialog->picker()->weekdayCircle(1));
    click(dialog->confirmButton());
    wait(std::move(setting));
    // The clock stands at 10 June 10:00, so the tomorrow morning pill has to give 11 June 09:00.
    // The same value is expected in the index and in the scheduler.
    const qint64 at = QDateTime(QDate(2026, 6, 11), QTime(9, 0)).toMSecsSinceEpoch();
    const IndexRecord r = record(n);
    EXPECT_EQ(r.remindAt, at);
    EXPECT_EQ(r.remindFiredMs, std::nullopt);
    EXPECT_EQ(r.recurringPattern, "custom");
    EXPECT_EQ(r.recurringDays, "1,3");
    EXPECT_EQ(r.recurringEnd, std::nullopt);
    // Timers are looked up by id together with a kind, here "note", which lets one note hold a
    // separate timer for its due date.
    EXPECT_EQ(ReminderScheduler::instance().timerAt(n->id(), QStringLiteral("note")), at);
    EXPECT_EQ(host->rescans, 1);
    EXPECT_TRUE(host->toasts.isEmpty());
}

TEST_F(HomeNoteRemindersTest, ClearingRemovesTheTimeWithTheRepeatFieldsAndTheTimer) {
    const qint64 at = clock.nowMs() + 3'600'000;
    const auto n = note("Standup", [at](NoteMeta &m) {
        m.remindAtMs = at;
        m.recurringPattern = QStringLiteral("daily");
    });
    // The index gets the same time and repeat as the metadata, plus an end one day later and a
    // weekday. With all four fields filled beforehand, the checks after clearing cannot pass
    // merely because a field was never set.
    wait(repo->updateIndexMeta(n->id(), [at](IndexRecord &r) {
        r.remindAt = at;
        r.recurringPattern = QStringLiteral("daily");
        r.recurringEnd = at + 86'400'000;
        r.recurringDays = QStringLiteral("1");
    }));
    ReminderScheduler::instance().upsertReminder(n->id(), QDateTime::fromMSecsSinceEpoch(at), QStringLiteral("note"), "Standup");
    // Makes sure the timer is there to begin with; without this, the check that it is gone could
    // pass for the wrong reason.
    ASSERT_TRUE(ReminderScheduler::instance().hasTimer(n->id(), QStringLiteral("note")));
    QCoro::Task<void> setting = reminders->setReminderForNote(n);
    NoteReminderDialogState *dialog = shown<NoteReminderDialogState>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isEditMode());
    EXPECT_EQ(dialog->picker()->recurringPattern(), QStringLiteral("daily"));
    click(dialog->clearButton());
    wait(std::move(setting));
    const IndexRecord r = record(n);
    EXPECT_EQ(r.remindAt, std::nullopt);
    // The pattern and the days are cleared to empty text, while the time and the end become unset.
    // Code that reads these records has to expect both forms of nothing.
    EXPECT_EQ(r.recurringPattern, "");
    EXPECT_EQ(r.recurringEnd, std::nullopt);
    EXPECT_EQ(r.recurringDays, "");
    EXPECT_FALSE(ReminderScheduler::instance().hasTimer(n->id(), QStringLiteral("note")));
    EXPECT_EQ(host->rescans, 1);
}

TEST_F(HomeNoteRemindersTest, ClearingATaskNotesReminderKeepsItsDueReminder) {
    const qint64 at = clock.nowMs() + 3'600'000;
    // Four hours after 10:00 is 14:00. With 30 reminder minutes, the task timer belongs 1,800,000
    // ms earlier, at 13:30, while the note's own reminder is at 11:00.
    const qint64 due = clock.nowMs() + 4 * 3'600'000;
    const auto n = note("Report", [at](NoteMeta &m) { m.remindAtMs = at; });
    wait(repo->updateIndexMeta(n->id(), [at, due](IndexRecord &r) {
        r.remindAt = at;
        r.dueDate = due;
        r.reminderMinutes = 30;
    }));
    ReminderScheduler::instance().upsertReminder(n->id(), QDateTime::fromMSecsSinceEpoch(at), QStringLiteral("note"), "Report");
    // Both timers carry the same note id and differ only in their kind. Clearing by id alone would
    // remove this one too, and the last check would fail.
    ReminderScheduler::instance().upsertReminder(n->id(), QDateTime::fromMSecsSinceEpoch(due - 1'800'000),
                                                 QStringLiteral("task"), "Report");
    QCoro::Task<void> setting = reminders->setReminderForNote(n);
    click(shown<NoteReminderDialogState>()->clearButton());
    wait(std::move(setting));
    EXPECT_EQ(record(n).remindAt, std::nullopt);
    EXPECT_EQ(record(n).dueDate, due);
    EXPECT_FALSE(ReminderScheduler::instance().hasTimer(n->id(), QStringLiteral("note")));
    EXPECT_EQ(ReminderScheduler::instance().timerAt(n->id(), QStringLiteral("task")), due - 1'800'000);
}

TEST_F(HomeNoteRemindersTest, CancellingChangesNothing) {
    const auto n = note("Nothing");
    QCoro::Task<void> setting = reminders->setReminderForNote(n);
    // Cancel still has to let the task finish: the wait that follows would not end if the dialog
    // closed without giving its answer.
    click(shown<NoteReminderDialogState>()->cancelButton());
    wait(std::move(setting));
    EXPECT_EQ(record(n).remindAt, std::nullopt);
    EXPECT_EQ(host->rescans, 0);
    EXPECT_EQ(ReminderScheduler::instance().timerCount(), 0);
}

TEST_F(HomeNoteRemindersTest, ANoteWithOnlyALinkedReminderEditsThatReminder) {
    // The metadata has no reminder time of its own. That, together with the linked reminder stored
    // below, is what leads to the quick reminder dialog.
    const auto n = note("Garden");
    StandaloneReminder linked;
    linked.id = QStringLiteral("linked-1");
    linked.title = QStringLiteral("Water the roses");
    linked.startAtMs = clock.nowMs() + 7'200'000;
    linked.linkedNoteId = n->id();
    linked.source = ReminderSource::linkedNote;
    linked.createdMs = linked.updatedMs = clock.nowMs() - 1000;
    wait(ReminderStore::instance().create(linked));
    QCoro::Task<void> setting = reminders->setReminderForNote(n);
    QuickReminderDialogState *dialog = shown<QuickReminderDialogState>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(window.findChild<NoteReminderDialogState *>(), nullptr);
    EXPECT_TRUE(dialog->isEditMode());
    // Selecting the old title first makes the typed text replace it instead of being added to it.
    dialog->titleField()->selectAll();
    QTest::keyClicks(dialog->titleField(), "Water the tulips");
    click(dialog->confirmButton());
    wait(std::move(setting));
    const std::optional<StandaloneReminder> stored = ReminderStore::instance().get(QStringLiteral("linked-1"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->title, "Water the tulips");
    EXPECT_EQ(stored->linkedNoteId, n->id());
    // A changed standalone reminder asks the page for a redraw, and the note's index record must
    // stay without a time: the edit belongs to the linked reminder alone.
    EXPECT_EQ(host->redraws, 1);
    EXPECT_EQ(record(n).remindAt, std::nullopt);
}

TEST_F(HomeNoteRemindersTest, ANoteWithItsOwnAndALinkedReminderOpensTheNoteDialog) {
    const qint64 at = clock.nowMs() + 3'600'000;
    // The note's own time decides which dialog opens, even though a linked reminder exists. The
    // picker must start at that time, 11:00 on the manual clock.
    const auto n = note("Both", [at](NoteMeta &m) { m.remindAtMs = at; });
    StandaloneReminder linked;
    linked.id = QStringLiteral("linked-2");
    linked.title = QStringLiteral("Other");
    linked.startAtMs = at;
    linked.linkedNoteId = n->id();
    linked.createdMs = linked.updatedMs = clock.nowMs();
    wait(ReminderStore::instance().create(linked));
    QCoro::Task<void> setting = reminders->setReminderForNote(n);
    NoteReminderDialogState *dialog = shown<NoteReminderDialogState>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->picker()->selectedDateTime(), QDateTime::fromMSecsSinceEpoch(at));
    click(dialog->cancelButton());
    wait(std::move(setting));
}

TEST_F(HomeNoteRemindersTest, WithoutAnOpenVaultTheFailureIsToldAndNothingIsScheduled) {
    const auto n = note("No vault");
    // Only the host loses its repo. The fixture's stays open, so record(n) can still show at the
    // end that nothing was written.
    host->repo = nullptr;
    QCoro::Task<void> setting = reminders->setReminderForNote(n);
    // Nothing is picked before confirming, so the time the dialog starts with is what gets
    // submitted.
    click(shown<NoteReminderDialogState>()->confirmButton());
    wait(std::move(setting));
    ASSERT_EQ(host->toasts.size(), 1);
    EXPECT_TRUE(host->toasts[0].startsWith("Could not save the reminder: ")) << host->toasts[0].toStdString();
    // The timer must not be armed when storing fails; otherwise a reminder would go off that no
    // record holds.
    EXPECT_EQ(ReminderScheduler::instance().timerCount(), 0);
    EXPECT_EQ(host->rescans, 0);
    EXPECT_EQ(record(n).remindAt, std::nullopt);
}

TEST_F(HomeNoteRemindersTest, AStandaloneEditThatCannotBeStoredIsToldAndTheIdGoneDoesNothing) {
    StandaloneReminder r;
    r.id = QStringLiteral("gone-soon");
    r.title = QStringLiteral("Pay rent");
    r.startAtMs = clock.nowMs() + 3'600'000;
    r.createdMs = r.updatedMs = clock.nowMs();
    wait(ReminderStore::instance().create(r));
    QCoro::Task<void> editing = reminders->editStandaloneReminder(r.id);
    QuickReminderDialogState *dialog = shown<QuickReminderDialogState>();
    ASSERT_NE(dialog, nullptr);
    // Deleted (say by a sync) while the dialog is open.
    wait(ReminderStore::instance().deleteReminder(r.id));
    click(dialog->confirmButton());
    wait(std::move(editing));
    ASSERT_EQ(host->toasts.size(), 1);
    EXPECT_TRUE(host->toasts[0].startsWith("Could not save the reminder: "));
    // The toast carries the reason after its fixed opening, and here the reason names the id that
    // could not be found.
    EXPECT_TRUE(host->toasts[0].contains("gone-soon"));
    EXPECT_EQ(host->redraws, 0);

    // With an unknown id the task ends by itself, with no dialog to answer. The toast count of 1
    // below is still the one from the failed edit above.
    wait(reminders->editStandaloneReminder(QStringLiteral("never-was")));
    EXPECT_EQ(window.findChild<QuickReminderDialogState *>(), nullptr);
    EXPECT_EQ(host->toasts.size(), 1);
}
