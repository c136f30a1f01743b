// The home page's list of reminders due while the application runs, against a page of the
// test's: arrival and visibility, Done with its five seconds of Undo, Close, View, the
// snooze targets, and clicks on desktop notifications.
#include "main/home/home_in_app_reminders.h"

#include "support/wait_until.h"
#include "utils/clock.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QSet>

#include <chrono>
#include <memory>

namespace zd {
namespace {

// Stands in for the page that the reminder list works on. It records what the list asks for in
// plain fields that the tests read back, and the flags let a test choose the answers before it
// acts. Apart from an undo told to wait, its coroutines end without suspending, so a few turns of
// the event loop are enough to see their effects.
struct FakeReminderPage : InAppReminderPage {
    bool current = true;
    // The one note in the library at the start. A test that needs a note the library lacks uses
    // another id.
    QSet<QString> notes{QStringLiteral("n1")};
    QStringList shownNotes;
    int broughtForward = 0;
    QList<CalReminderItem> dismissed;
    bool dismissGivesUndo = true;
    bool dismissFails = false;
    int undone = 0;
    // Makes the undo suspend for 30 ms of real time, which the manual clock does not control, so a
    // test has to poll for its end.
    bool undoWaits = false;
    QString undoFailure;
    // Weak, so that it watches how long the undo's captures live without keeping them alive
    // itself.
    std::weak_ptr<int> undoProbe;
    QList<std::pair<QString, QDateTime>> standaloneSnoozes;
    // Holds a span in milliseconds, whereas the standalone snoozes above hold the moment itself.
    QList<std::pair<QString, qint64>> noteSnoozes;
    QStringList errors;

    bool isCurrentScreen() const override { return current; }
    bool hasNote(const QString &id) const override { return notes.contains(id); }
    QCoro::Task<void> showNote(QString id) override {
        shownNotes.append(id);
        co_return;
    }
    void bringWindowForward() override { ++broughtForward; }
    // A listing of the library finds the notes made since the last one.
    QSet<QString> madeSinceListed;
    int listings = 0;
    QCoro::Task<void> refreshLibrary() override {
        ++listings;
        notes += madeSinceListed;
        co_return;
    }
    QCoro::Task<std::optional<InAppUndoAction>> dismiss(CalReminderItem item) override {
        // Recorded before the flags are looked at, so failed dismissals and those without an undo
        // are counted too.
        dismissed.append(item);
        if (dismissFails)
            throw ZdError(QStringLiteral("disk full"));
        if (!dismissGivesUndo)
            co_return std::nullopt;
        // Read by the undo only after its wait: it must still be there then.
        auto probe = std::make_shared<int>(0);
        // Each dismissal overwrites the probe, so it watches the latest undo.
        undoProbe = probe;
        // The captures of a lambda coroutine live in the closure object, not in the coroutine's
        // frame. Whoever runs this action must therefore keep it until the task ends, or the code
        // after the wait reads a destroyed closure. Once dismiss() has returned, the closure holds
        // the strong reference to the probe.
        co_return InAppUndoAction([this, probe]() -> QCoro::Task<void> {
            if (undoWaits)
                co_await QCoro::sleepFor(std::chrono::milliseconds(30));
            // Counted before the failure is thrown, so a failing undo adds to undone as well.
            ++*probe;
            ++undone;
            if (!undoFailure.isEmpty())
                throw ZdError(undoFailure);
        });
    }
    QCoro::Task<void> snoozeStandaloneTo(CalReminderItem item, QDateTime target) override {
        standaloneSnoozes.append({item.reminderId.value_or(QString()), target});
        co_return;
    }
    QCoro::Task<void> snoozeNote(QString noteId, QString, qint64 durationMs) override {
        noteSnoozes.append({noteId, durationMs});
        co_return;
    }
    void showError(const QString &message) override { errors.append(message); }
};

class InAppRemindersTest : public ::testing::Test {
protected:
    // The entry id doubles as the note id and there is no reminder id, so Done and snooze can go
    // by the note alone.
    static InAppReminderInfo note(const QString &id) {
        InAppReminderInfo e;
        e.id = id;
        e.title = QStringLiteral("Note ") + id;
        e.reminderType = QStringLiteral("note");
        e.noteId = id;
        e.remindAtMs = 1234;
        return e;
    }
    // The entry id doubles as the reminder id. Without a linked note, noteId stays empty.
    static InAppReminderInfo standalone(const QString &id, std::optional<QString> linked = std::nullopt) {
        InAppReminderInfo e;
        e.id = id;
        e.title = QStringLiteral("Call");
        e.reminderType = QStringLiteral("standalone");
        e.reminderId = id;
        e.noteId = linked;
        e.isStandalone = true;
        e.remindAtMs = 5678;
        return e;
    }
    // Points into the list, so the result holds only until the list next changes. The tests look
    // the entry up again for each step, and null means that it is gone.
    const InAppReminderInfo *listed(const QString &id) const {
        for (const InAppReminderInfo &e : reminders.list())
            if (e.id == id)
                return &e;
        return nullptr;
    }
    // Several passes, because one handled event may post the next. It does not wait for time to
    // pass, so an undo that sleeps is not finished by it.
    void settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Late on the last day of a month, so that two hours ahead and tomorrow both fall in February.
    // Local time keeps the expected hours the same whatever zone the machine is in.
    ManualClock clock{QDateTime(QDate(2027, 1, 31), QTime(22, 15), Qt::LocalTime).toMSecsSinceEpoch()};
    FakeReminderPage page;
    // Declared last, so it is built after the page and the clock it works with and destroyed
    // before them.
    InAppReminders reminders{page, &clock};
};

TEST_F(InAppRemindersTest, AnArrivalIsListedOnceNewestFirstAndAnswersWhetherThePanelShows) {
    int changes = 0;
    QObject::connect(&reminders, &InAppReminders::changed, [&] { ++changes; });
    EXPECT_TRUE(reminders.arrive(note(QStringLiteral("a"))));
    // The second between the arrivals tells them apart: b is shown at the present time and a 1000
    // ms earlier.
    clock.advance(1000);
    EXPECT_TRUE(reminders.arrive(note(QStringLiteral("b"))));
    page.current = false; // a dialog covers the page: listed, yet not visible
    // A repeat of an id already listed. The entry keeps its place behind b and its first shownAt,
    // and no change is signalled, so the count stays at 2.
    EXPECT_FALSE(reminders.arrive(note(QStringLiteral("a"))));
    ASSERT_EQ(reminders.list().size(), 2);
    EXPECT_EQ(reminders.list()[0].id, QStringLiteral("b"));
    EXPECT_EQ(reminders.list()[1].shownAt.toMSecsSinceEpoch(), clock.nowMs() - 1000);
    EXPECT_FALSE(reminders.list()[0].resolved());
    EXPECT_EQ(changes, 2);
    // After dispose() arrivals are refused even with the page current again, while the two entries
    // already listed stay.
    reminders.dispose();
    page.current = true;
    EXPECT_FALSE(reminders.arrive(note(QStringLiteral("c"))));
    EXPECT_EQ(reminders.list().size(), 2);
}

TEST_F(InAppRemindersTest, DoneResolvesWithUndoForFiveSecondsThenTheEntryGoes) {
    reminders.arrive(standalone(QStringLiteral("s"), QStringLiteral("n1")));
    reminders.arrive(note(QStringLiteral("n1")));
    reminders.handleFloatingReminderAction(*listed(QStringLiteral("s")), QStringLiteral("complete"));
    settle();
    ASSERT_EQ(page.dismissed.size(), 1);
    const CalReminderItem &item = page.dismissed[0];
    EXPECT_EQ(item.reminderId, QStringLiteral("s"));
    // The linked note travels along with the reminder id, so the page receives both and can tell
    // which reminder is meant.
    EXPECT_EQ(item.noteId, QStringLiteral("n1"));
    EXPECT_EQ(item.startAtMs, 5678);
    EXPECT_TRUE(item.isFired);
    EXPECT_TRUE(item.isStandalone);
    EXPECT_FALSE(item.isRecurring || item.isDueDate || item.isAllDay);
    ASSERT_TRUE(listed(QStringLiteral("s")));
    // Done does not remove the entry at once. It stays as completed so that there is something to
    // offer Undo on.
    EXPECT_EQ(listed(QStringLiteral("s"))->status, QStringLiteral("completed"));
    EXPECT_TRUE(reminders.hasUndo(QStringLiteral("s")));
    // Undo within the five seconds: the entry goes and the reminder comes back.
    clock.advance(4'999);
    reminders.handleFloatingReminderAction(*listed(QStringLiteral("s")), QStringLiteral("undo"));
    settle();
    EXPECT_EQ(page.undone, 1);
    EXPECT_FALSE(listed(QStringLiteral("s")));
    // The note's Done, left alone: gone after five seconds, and Undo is no longer offered.
    reminders.handleFloatingReminderAction(*listed(QStringLiteral("n1")), QStringLiteral("complete"));
    settle();
    // A copy, because the entry itself will be gone from the list when the late undo is sent
    // below.
    const InAppReminderInfo resolvedNote = *listed(QStringLiteral("n1"));
    // The time runs from the note's own Done and not from its arrival. It had been listed for
    // 4,999 ms by then and still lasts another 5,000.
    clock.advance(4'999);
    EXPECT_TRUE(listed(QStringLiteral("n1")));
    // This makes exactly 5,000 ms since Done: the entry goes at that moment, not one step after
    // it.
    clock.advance(1);
    EXPECT_FALSE(listed(QStringLiteral("n1")));
    EXPECT_FALSE(reminders.hasUndo(QStringLiteral("n1")));
    reminders.handleFloatingReminderAction(resolvedNote, QStringLiteral("undo"));
    settle();
    EXPECT_EQ(page.undone, 1) << "no undo after the five seconds";
}

// An undo that waits before its last steps (a store write) keeps what it captured until it
// ends, though the entry and its Undo are gone at once; a failing undo tells the user.
TEST_F(InAppRemindersTest, AnUndoThatWaitsRunsToItsEndAndAFailureIsShown) {
    page.undoWaits = true;
    reminders.arrive(note(QStringLiteral("n1")));
    reminders.handleFloatingReminderAction(*listed(QStringLiteral("n1")), QStringLiteral("complete"));
    settle();
    ASSERT_TRUE(reminders.hasUndo(QStringLiteral("n1")));
    reminders.handleFloatingReminderAction(*listed(QStringLiteral("n1")), QStringLiteral("undo"));
    // Checked without settling: the entry leaves the list during the call, while the undo is still
    // in its sleep.
    EXPECT_FALSE(listed(QStringLiteral("n1")));
    EXPECT_FALSE(page.undoProbe.expired()) << "the undo's captures went while it still ran";
    ASSERT_TRUE(test::waitUntil([&] { return page.undone == 1; }));
    // The list has to let go of the action once the task has ended, or the captures would stay for
    // good.
    EXPECT_TRUE(test::waitUntil([&] { return page.undoProbe.expired(); })) << "held after its end";
    EXPECT_TRUE(page.errors.isEmpty());

    page.undoFailure = QStringLiteral("disk full");
    // undoWaits is still set, so this undo throws only after the action call has returned. The
    // list has to catch the failure inside its own task for the message to reach the page.
    reminders.arrive(note(QStringLiteral("n2")));
    reminders.handleFloatingReminderAction(*listed(QStringLiteral("n2")), QStringLiteral("complete"));
    settle();
    reminders.handleFloatingReminderAction(*listed(QStringLiteral("n2")), QStringLiteral("undo"));
    ASSERT_TRUE(test::waitUntil([&] { return !page.errors.isEmpty(); }));
    EXPECT_EQ(page.errors, QStringList{QStringLiteral("disk full")});
    // One undo that succeeded and one that failed, as the fake counts both.
    EXPECT_EQ(page.undone, 2);
}

TEST_F(InAppRemindersTest, CloseKeepsTheDismissalAndDoneWithoutUndoOrIdsRemovesTheEntry) {
    reminders.arrive(note(QStringLiteral("n1")));
    reminders.handleFloatingReminderAction(*listed(QStringLiteral("n1")), QStringLiteral("complete"));
    settle();
    // Close on a completed entry drops its undo without running it.
    reminders.handleFloatingReminderAction(*listed(QStringLiteral("n1")), QStringLiteral("close"));
    EXPECT_FALSE(listed(QStringLiteral("n1")));
    // Twice the undo period, to show that the expiry of an entry already closed runs no undo
    // either.
    clock.advance(10'000);
    EXPECT_EQ(page.undone, 0);
    // The standalone reminder was deleted meanwhile: no undo, the entry goes.
    page.dismissGivesUndo = false;
    reminders.arrive(standalone(QStringLiteral("gone")));
    reminders.handleFloatingReminderAction(*listed(QStringLiteral("gone")), QStringLiteral("complete"));
    settle();
    EXPECT_FALSE(listed(QStringLiteral("gone")));
    // Neither a note nor a standalone reminder id: removed without a dismissal.
    InAppReminderInfo bare = note(QStringLiteral("bare"));
    bare.noteId.reset();
    reminders.arrive(bare);
    // The parts above have already dismissed two entries, so the count is compared with this value
    // and not with zero.
    const qsizetype before = page.dismissed.size();
    reminders.handleFloatingReminderAction(*listed(QStringLiteral("bare")), QStringLiteral("complete"));
    settle();
    EXPECT_EQ(page.dismissed.size(), before);
    EXPECT_FALSE(listed(QStringLiteral("bare")));
    // An unknown word does nothing.
    reminders.arrive(note(QStringLiteral("n1")));
    // Close freed this id, so the note could be listed anew. The entry must survive a word the
    // list does not know.
    reminders.handleFloatingReminderAction(*listed(QStringLiteral("n1")), QStringLiteral("explode"));
    EXPECT_TRUE(listed(QStringLiteral("n1")));
}

TEST_F(InAppRemindersTest, AFailedDoneKeepsTheEntryPendingAndTellsTheUser) {
    page.dismissFails = true;
    reminders.arrive(note(QStringLiteral("n1")));
    reminders.handleFloatingReminderAction(*listed(QStringLiteral("n1")), QStringLiteral("complete"));
    settle();
    ASSERT_TRUE(listed(QStringLiteral("n1")));
    // The failure surfaces when the list awaits the dismissal. The entry must not be marked
    // completed before that, so that the user can press Done again.
    EXPECT_FALSE(listed(QStringLiteral("n1"))->resolved());
    EXPECT_EQ(page.errors, QStringList{QStringLiteral("disk full")});
}

TEST_F(InAppRemindersTest, SnoozeMovesTheRightReminderToTheChosenTime) {
    // Now is 31 January, 22:15 local time.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock.nowMs(), Qt::LocalTime);
    struct Case {
        SnoozeDuration duration;
        QDateTime target;
    };
    // Tomorrow means nine in the morning of the next day and not 24 hours on: from 22:15 that is
    // normally 10 h 45 min, or 38,700,000 ms. Two hours ends at 00:15 on 1 February.
    const Case cases[] = {
        {SnoozeDuration::min5, now.addSecs(300)},      {SnoozeDuration::min15, now.addSecs(900)},
        {SnoozeDuration::min30, now.addSecs(1800)},    {SnoozeDuration::hour1, now.addSecs(3600)},
        {SnoozeDuration::hour2, now.addSecs(7200)},
        {SnoozeDuration::tomorrow, QDateTime(QDate(2027, 2, 1), QTime(9, 0), Qt::LocalTime)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.duration));
        // Emptied in each round, so that a size of 1 below counts this round's snoozes alone.
        page.standaloneSnoozes.clear();
        page.noteSnoozes.clear();
        // A standalone reminder linked to a note: the standalone one moves, not the note's own.
        reminders.arrive(standalone(QStringLiteral("s"), QStringLiteral("n1")));
        reminders.handleFloatingReminderSnooze(*listed(QStringLiteral("s")), c.duration);
        // Checked before settling: the entry leaves the list during the call, without waiting for
        // the page to store the new time.
        EXPECT_FALSE(listed(QStringLiteral("s")));
        reminders.arrive(note(QStringLiteral("n1")));
        reminders.handleFloatingReminderSnooze(*listed(QStringLiteral("n1")), c.duration);
        EXPECT_FALSE(listed(QStringLiteral("n1")));
        settle();
        ASSERT_EQ(page.standaloneSnoozes.size(), 1);
        EXPECT_EQ(page.standaloneSnoozes[0].first, QStringLiteral("s"));
        EXPECT_EQ(page.standaloneSnoozes[0].second, c.target);
        ASSERT_EQ(page.noteSnoozes.size(), 1);
        // The note's snooze is handed over as a span from the present, for example 300,000 ms for
        // five minutes.
        EXPECT_EQ(page.noteSnoozes[0], std::make_pair(QStringLiteral("n1"), now.msecsTo(c.target)));
    }
}

TEST_F(InAppRemindersTest, ViewOpensTheNoteWhenTheLibraryHasIt) {
    reminders.arrive(note(QStringLiteral("n1")));
    reminders.arrive(note(QStringLiteral("gone")));
    // This note is not in the library, so nothing is shown for it, yet its entry is removed just
    // like the other one.
    reminders.handleFloatingReminderAction(*listed(QStringLiteral("gone")), QStringLiteral("view"));
    reminders.handleFloatingReminderAction(*listed(QStringLiteral("n1")), QStringLiteral("view"));
    settle();
    EXPECT_EQ(page.shownNotes, QStringList{QStringLiteral("n1")});
    EXPECT_TRUE(reminders.list().isEmpty());
}

TEST_F(InAppRemindersTest, ANotificationClickRemovesItsEntryAndOpensItsNote) {
    struct Case {
        const char *name;
        QString payload;
        QString entryId;     // the entry the click removes
        // How often the window is raised. A standalone reminder without a note raises it although
        // nothing opens, while a note that cannot be found leaves it where it is.
        int broughtForward;
        QStringList opened;
    };
    // A payload is either a bare note id or a JSON object. For the object the entry is found by
    // reminderId, and linkedNoteId only decides which note to open.
    const Case cases[] = {
        {"a plain note id (task reminders)", QStringLiteral("n1"), QStringLiteral("n1"), 1, {QStringLiteral("n1")}},
        {"standalone without a note", QStringLiteral(R"({"type":"standalone","reminderId":"s"})"), QStringLiteral("s"), 1, {}},
        {"standalone with its note", QStringLiteral(R"({"type":"standalone","reminderId":"s","linkedNoteId":"n1"})"),
         QStringLiteral("s"), 1, {QStringLiteral("n1")}},
        {"standalone whose note is gone", QStringLiteral(R"({"type":"standalone","reminderId":"s","linkedNoteId":"x"})"),
         QStringLiteral("s"), 0, {}},
        {"a note no longer in the library", QStringLiteral("x"), QStringLiteral("x"), 0, {}},
        {"a note made since the library was listed", QStringLiteral("fresh"), QStringLiteral("fresh"), 1,
         {QStringLiteral("fresh")}},
    };
    // These ids join the library only through refreshLibrary(), so opening the note takes a new
    // listing first.
    page.madeSinceListed = {QStringLiteral("fresh")};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        page.broughtForward = 0;
        page.shownNotes.clear();
        // A bystander that no payload names. It shows that a click removes its own entry and not
        // the whole list.
        reminders.arrive(note(QStringLiteral("other")));
        // A note entry serves for the standalone payloads as well, since it carries the id that
        // the payload names.
        InAppReminderInfo e = note(c.entryId);
        reminders.arrive(e);
        reminders.handleNotificationClick(c.payload);
        settle();
        EXPECT_FALSE(listed(c.entryId));
        EXPECT_TRUE(listed(QStringLiteral("other")));
        EXPECT_EQ(page.broughtForward, c.broughtForward);
        EXPECT_EQ(page.shownNotes, c.opened);
    }
}

} // namespace
} // namespace zd
