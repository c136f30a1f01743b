// The note reminder dialog, the quick reminder dialog and the due date picker, opened in a
// window and driven with real clicks and keys: what each shows, what Confirm, Clear, Cancel
// and Escape return, and the reminder the quick dialog builds.
#include "views/reminders/due_date_picker_dialog.h"
#include "views/reminders/note_reminder_dialog.h"
#include "views/reminders/quick_reminder_dialog.h"

#include "reminder_view_fixture.h"
#include "support/qcoro_wait.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QUuid>
#include "views/reminders/reminder_pickers.h"

using namespace zd;

namespace {

// Holds what the tests share: each open helper starts a dialog's coroutine, keeps its task in a
// member and waits for the dialog's widget to show; the matching result helper waits for that task
// to finish. A test therefore opens, drives the widget with clicks and keys, and then collects the
// result once. Expected dates follow from the fixture's clock, which stands at 10:23 on 4 March
// 2026, so an hour ahead is 11:23.
class ReminderDialogsTest : public test::ReminderViewTest {
protected:
    // Polls for a child of the window of this type until it is visible, since a dialog may not be
    // on screen as soon as its coroutine starts. It uses EXPECT because gtest's ASSERT macros need
    // a function returning void; on a timeout the test goes on and the pointer may be null. The
    // widget belongs to the window's object tree, so the pointer is good only while the dialog
    // exists.
    template <typename State>
    State *shown() {
        State *state = nullptr;
        EXPECT_TRUE(test::waitUntil([&] { return (state = window.findChild<State *>()) && state->isVisible(); }));
        return state;
    }
    // Waits for the widget to leave the window's object tree, not merely to be hidden. Qt often
    // deletes widgets later from the event loop, so a single immediate look could still find it.
    template <typename State>
    bool gone() {
        return test::waitUntil([&] { return window.findChild<State *>() == nullptr; });
    }
    // Types the text and presses Return, so the field takes it at once. Tests that use retype or
    // setText alone leave the entry pending until Confirm reads it.
    static void commit(QLineEdit *field, const QString &text) {
        retype(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // The emplace replaces the previous task, so a test that opens several dialogs in turn has to
    // collect each result before opening the next.
    NoteReminderDialogState *openNote(NoteReminderInitial initial = {}) {
        noteTask.emplace(NoteReminderDialog::show(&window, std::move(initial), &clock));
        return shown<NoteReminderDialogState>();
    }
    // Moves the task out of the member, so this can be called once per opened dialog, and a check
    // with isReady has to come before it.
    std::optional<NoteReminderResult> noteResult() { return test::wait(std::move(*noteTask)); }

    QuickReminderDialogState *openQuick(std::optional<QDateTime> date = std::nullopt, std::optional<QString> noteId = std::nullopt,
                                        std::optional<QString> noteTitle = std::nullopt) {
        quickTask.emplace(QuickReminderDialog::show(&window, date, noteId, noteTitle, &clock));
        return shown<QuickReminderDialogState>();
    }
    // Fills the same task member as openQuick, so quickResult collects the outcome of either
    // creating or editing.
    QuickReminderDialogState *editQuick(StandaloneReminder reminder) {
        quickTask.emplace(QuickReminderDialog::edit(&window, std::move(reminder), &clock));
        return shown<QuickReminderDialogState>();
    }
    std::optional<QuickReminderResult> quickResult() { return test::wait(std::move(*quickTask)); }

    DueDatePickerDialogState *openDue(std::optional<QDateTime> due = std::nullopt, std::optional<int> lead = std::nullopt) {
        dueTask.emplace(DueDatePickerDialog::show(&window, due, lead, &clock));
        return shown<DueDatePickerDialogState>();
    }
    std::optional<DueDateResult> dueResult() { return test::wait(std::move(*dueTask)); }

    // A reminder with almost every field set to a recognisable value, so an edit that drops or
    // overwrites one shows up. The created and updated stamps, 1000 and 2000, differ from each
    // other and from the clock, which tells a kept stamp from a refreshed one.
    static StandaloneReminder stored() {
        StandaloneReminder r;
        r.id = QStringLiteral("a1b2c3");
        r.title = QStringLiteral("Water the plants");
        r.description = QStringLiteral("The ones on the balcony");
        r.startAtMs = QDateTime(QDate(2026, 3, 9), QTime(18, 30)).toMSecsSinceEpoch();
        r.alertsBefore = {15};
        r.recurringPattern = QStringLiteral("weekly");
        r.recurringEndMs = QDateTime(QDate(2026, 9, 1), QTime(0, 0)).toMSecsSinceEpoch();
        r.linkedNoteId = QStringLiteral("note-7");
        r.linkedNoteTitleSnapshot = QStringLiteral("Garden plan");
        r.source = ReminderSource::linkedNote;
        r.color = QStringLiteral("#34A853");
        r.exceptions = {OccurrenceException{111, QStringLiteral("skipped"), 222, std::nullopt, std::nullopt}};
        r.createdMs = 1000;
        r.updatedMs = 2000;
        return r;
    }

    // The tasks live here because a dialog's coroutine outlasts the helper that starts it. As
    // members of the derived class they are destroyed before anything the base fixture holds.
    std::optional<QCoro::Task<std::optional<NoteReminderResult>>> noteTask;
    std::optional<QCoro::Task<std::optional<QuickReminderResult>>> quickTask;
    std::optional<QCoro::Task<std::optional<DueDateResult>>> dueTask;
};

} // namespace

// ------------------------------------------------------------------------- note reminder

TEST_F(ReminderDialogsTest, ANoteWithoutAReminderGetsACollapsedPickerAnHourAheadAndNoClear) {
    NoteReminderDialogState *dialog = openNote();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isEditMode());
    EXPECT_FALSE(dialog->clearButton()->isVisible());
    EXPECT_FALSE(dialog->picker()->expanded());
    EXPECT_FALSE(dialog->picker()->allDayBox()->isVisible());
    EXPECT_EQ(dialog->findChild<QLabel *>("noteReminderTitle")->text(), "Set Reminder");
    click(dialog->confirmButton());
    const std::optional<NoteReminderResult> result = noteResult();
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->cleared);
    // Nothing was picked, so this is the proposed time: 10:23 on the clock plus one hour.
    EXPECT_EQ(result->dateTime, QDateTime(QDate(2026, 3, 4), QTime(11, 23)));
    EXPECT_EQ(result->recurringPattern, std::nullopt);
}

// Clear and Cancel must stay distinguishable: Clear returns a result with the flag set and all
// values absent, while Cancel returns no result at all.
TEST_F(ReminderDialogsTest, ClearReturnsNothingButTheFlagWhateverWasChanged) {
    NoteReminderInitial initial;
    initial.dateTime = QDateTime(QDate(2026, 3, 9), QTime(7, 0));
    initial.recurringPattern = QStringLiteral("daily");
    NoteReminderDialogState *dialog = openNote(initial);
    EXPECT_TRUE(dialog->isEditMode());
    EXPECT_TRUE(dialog->clearButton()->isVisible());
    EXPECT_TRUE(dialog->picker()->details()->isVisible());
    // Changes the pattern from daily to monthly first, to show that neither the stored nor the
    // newly chosen pattern leaks into a cleared result.
    click(dialog->picker()->repeatPill(QStringLiteral("monthly")));
    click(dialog->clearButton());
    const std::optional<NoteReminderResult> result = noteResult();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->cleared);
    EXPECT_EQ(result->dateTime, std::nullopt);
    EXPECT_EQ(result->recurringPattern, std::nullopt);
    EXPECT_EQ(result->recurringEndMs, std::nullopt);
    EXPECT_EQ(result->recurringDays, std::nullopt);
}

TEST_F(ReminderDialogsTest, ATypedDateCountsWithoutEnterAndAnUnreadableTimeIsRefusedBeforeAnythingReturns) {
    NoteReminderInitial initial;
    initial.dateTime = QDateTime(QDate(2026, 3, 9), QTime(7, 0));
    initial.recurringPattern = QStringLiteral("weekly");
    initial.recurringEndMs = 123456789;
    NoteReminderDialogState *dialog = openNote(initial);
    // The date is typed but not committed with Return, so Confirm itself has to read it. Month
    // comes first: 4/2 is 2 April, in 2026.
    retype(dialog->picker()->dateField(), "4/2");
    // The hour 25 and the minute 99 are both out of range, and setText puts them in without a
    // Return, so the bad time is first met when Confirm is clicked.
    dialog->picker()->timeField()->setText("25:99");
    click(dialog->picker()->repeatPill(std::nullopt));
    click(dialog->confirmButton());
    // Gives a result that is wrongly on its way the chance to arrive, so that the isReady check
    // below means something.
    QApplication::processEvents();
    // The refusal shows and nothing is returned yet.
    EXPECT_FALSE(noteTask->isReady());
    EXPECT_TRUE(dialog->picker()->refusal()->isVisible());
    EXPECT_EQ(dialog->picker()->refusal()->text(), "Not a valid time, nothing was changed");
    // Only the unreadable field falls back to its last good value. The typed date stays, which is
    // why the second Confirm yields 2 April at 07:00 rather than 9 March.
    EXPECT_EQ(dialog->picker()->timeField()->text(), "07:00");
    // Confirmed again, the restored time is what the user now sees and gets.
    click(dialog->confirmButton());
    const std::optional<NoteReminderResult> result = noteResult();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->dateTime, QDateTime(QDate(2026, 4, 2), QTime(7, 0)));
    EXPECT_EQ(result->recurringPattern, std::nullopt);
    // Switching repetition off removes the pattern but leaves the stored end as it was; callers
    // have to look at the pattern to know whether the reminder repeats.
    EXPECT_EQ(result->recurringEndMs, 123456789);
}

TEST_F(ReminderDialogsTest, AnImpossibleTypedDateKeepsTheQuickDialogOpen) {
    QuickReminderDialogState *dialog = openQuick();
    QTest::keyClicks(dialog->titleField(), "Taxes");
    click(dialog->picker()->moreToggle());
    // No reading of this gives a date: February 2025 has 28 days, and there is no month 31.
    dialog->picker()->dateField()->setText("31/02/2025");
    click(dialog->confirmButton());
    QApplication::processEvents();
    EXPECT_FALSE(quickTask->isReady());
    EXPECT_EQ(dialog->picker()->refusal()->text(), "Not a valid date, nothing was changed");
    // Month and day need no leading zeros, and a typed date before the clock's today is accepted,
    // unlike a proposed date in the past, which is replaced by an hour ahead.
    commit(dialog->picker()->dateField(), "2025-2-28");
    click(dialog->confirmButton());
    const std::optional<QuickReminderResult> result = quickResult();
    ASSERT_TRUE(result.has_value());
    // Compares the day alone, because the time of day was not what this test changed.
    EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(result->reminder.startAtMs).date(), QDate(2025, 2, 28));
}

TEST_F(ReminderDialogsTest, CancelTheCloseButtonAndEscapeReturnNone) {
    click(openNote()->cancelButton());
    EXPECT_FALSE(noteResult().has_value());
    click(openNote()->closeButton());
    EXPECT_FALSE(noteResult().has_value());
    NoteReminderDialogState *dialog = openNote();
    // The key goes to a button, not to the dialog, so Escape has to work while a control inside
    // has the focus.
    QTest::keyClick(dialog->confirmButton(), Qt::Key_Escape);
    EXPECT_FALSE(noteResult().has_value());
    // Returning a result is not enough; the dialog must also be removed from the window.
    EXPECT_TRUE(gone<NoteReminderDialogState>());
}

TEST_F(ReminderDialogsTest, OnAWideWindowEveryControlFitsInsideThePanelAndChipsWrap) {
    NoteReminderInitial initial;
    initial.dateTime = QDateTime(QDate(2026, 3, 9), QTime(7, 0));
    NoteReminderDialogState *dialog = openNote(initial);
    QWidget *panel = window.findChild<QWidget *>("reminderDialogPanel");
    ASSERT_NE(panel, nullptr);
    ReminderTimePicker *picker = dialog->picker();
    // A sample from the parts most likely to stick out: the button row, a quick pill, the toggle,
    // the custom repeat pill and the time field. The initial date makes Clear visible and opens
    // the details, so that these controls are laid out.
    QWidget *const controls[] = {dialog->confirmButton(), dialog->cancelButton(), dialog->clearButton(), picker->pill(2),
                                 picker->moreToggle(), picker->repeatPill(QStringLiteral("custom")), picker->timeField()};
    // Wrapping rows may need several layout passes, so the geometry is polled for up to three
    // seconds. The panel's area is computed anew on each try because its size can change too, and
    // everything is mapped to window coordinates since the controls have different parents.
    ASSERT_TRUE(test::waitUntil([&] {
        const QRect area(panel->mapTo(&window, QPoint(0, 0)), panel->size());
        for (QWidget *w : controls)
            if (!area.contains(QRect(w->mapTo(&window, QPoint(0, 0)), w->size())))
                return false;
        return true;
    }, std::chrono::milliseconds(3000)));
    EXPECT_LE(panel->width(), 400);
    // The quick pills take more than one line in 400 pixels.
    EXPECT_GT(picker->pill(3)->mapTo(&window, QPoint(0, 0)).y(), picker->pill(0)->mapTo(&window, QPoint(0, 0)).y());
    click(dialog->cancelButton());
    EXPECT_FALSE(noteResult().has_value());
}

TEST_F(ReminderDialogsTest, OnANarrowWindowTheDialogFillsIt) {
    // At 500 pixels wide the dialog is expected in the plain container that covers the whole
    // window, instead of the centred panel of at most 400 pixels.
    window.resize(500, 640);
    QApplication::processEvents();
    NoteReminderDialogState *dialog = openNote();
    QWidget *plain = window.findChild<QWidget *>("reminderDialogPlain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->size(), window.size());
    click(dialog->cancelButton());
    EXPECT_FALSE(noteResult().has_value());
}

// ------------------------------------------------------------------------ quick reminder

TEST_F(ReminderDialogsTest, CreateWithABlankTitleStaysOpenWithTheFocusInTheTitle) {
    QuickReminderDialogState *dialog = openQuick();
    EXPECT_EQ(dialog->title()->text(), "Quick Reminder");
    EXPECT_EQ(dialog->confirmButton()->text(), "Create");
    ASSERT_TRUE(test::waitUntil([&] { return dialog->titleField()->hasFocus(); }));
    // Three spaces count as blank. They also stay in the field, so the text typed later follows
    // them and the field holds them in front of "Call the dentist".
    QTest::keyClicks(dialog->titleField(), "   ");
    click(dialog->confirmButton());
    QApplication::processEvents();
    // The same widget must still be there, not a fresh one, or the user's other entries would be
    // lost.
    EXPECT_EQ(window.findChild<QuickReminderDialogState *>(), dialog);
    EXPECT_TRUE(dialog->titleField()->hasFocus());
    EXPECT_FALSE(quickTask->isReady());
    QTest::keyClicks(dialog->titleField(), "Call the dentist");
    QTest::keyClick(dialog->titleField(), Qt::Key_Return); // Enter confirms
    const std::optional<QuickReminderResult> result = quickResult();
    ASSERT_TRUE(result.has_value());
    const StandaloneReminder &r = result->reminder;
    // The title is stored without the three leading spaces that are still in the field.
    EXPECT_EQ(r.title, "Call the dentist");
    // fromString returns a null id for text it cannot parse, so this proves the id is a
    // well-formed UUID; the next check wants a random one.
    EXPECT_FALSE(QUuid::fromString(r.id).isNull());
    EXPECT_EQ(QUuid::fromString(r.id).version(), QUuid::Random);
    EXPECT_EQ(r.startAtMs, QDateTime(QDate(2026, 3, 4), QTime(11, 23)).toMSecsSinceEpoch());
    // Without a choice the list holds a single 0, an alert at the start time itself, rather than
    // being empty.
    EXPECT_EQ(r.alertsBefore, QList<int>{0});
    EXPECT_EQ(r.source, ReminderSource::standalone);
    EXPECT_EQ(r.status, ReminderStatus::active);
    EXPECT_EQ(r.description, std::nullopt);
    EXPECT_EQ(r.createdMs, clock.nowMs());
    EXPECT_EQ(r.updatedMs, clock.nowMs());
    EXPECT_EQ(r.linkedNoteId, std::nullopt);
}

TEST_F(ReminderDialogsTest, FromANoteTheTitleAndLinkAreFilledIn) {
    QuickReminderDialogState *dialog = openQuick(std::nullopt, QStringLiteral("note-42"), QStringLiteral("Trip to Lisbon"));
    // The note's title serves twice, as an editable title and as the label of the link, and the
    // result carries it in both places.
    EXPECT_EQ(dialog->titleField()->toPlainText(), "Trip to Lisbon");
    EXPECT_TRUE(dialog->linkedNoteLabel()->isVisible());
    EXPECT_EQ(dialog->linkedNoteLabel()->text(), "Trip to Lisbon");
    click(dialog->confirmButton());
    const std::optional<QuickReminderResult> result = quickResult();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->reminder.source, ReminderSource::linkedNote);
    EXPECT_EQ(result->reminder.linkedNoteId, QStringLiteral("note-42"));
    EXPECT_EQ(result->reminder.linkedNoteTitleSnapshot, QStringLiteral("Trip to Lisbon"));
}

TEST_F(ReminderDialogsTest, AProposedDateInThePastStartsAnHourAheadOneInTheFutureStartsThere) {
    // A minute in the past already counts as past. An absent value means there is no usable
    // proposal, and the picker then falls back to its own default.
    EXPECT_EQ(QuickReminderDialog::createInitialDate(now().addSecs(-60), now()), std::nullopt);
    EXPECT_EQ(QuickReminderDialog::createInitialDate(std::nullopt, now()), std::nullopt);
    QuickReminderDialogState *past = openQuick(now().addDays(-2));
    // The hour is counted from the clock, not from the proposed date: the result is 11:23 today,
    // not two days ago.
    EXPECT_EQ(past->picker()->selectedDateTime(), now().addSecs(3600));
    click(past->cancelButton());
    EXPECT_FALSE(quickResult().has_value());
    const QDateTime future(QDate(2026, 5, 1), QTime(14, 0));
    QuickReminderDialogState *later = openQuick(future);
    EXPECT_EQ(later->picker()->selectedDateTime(), future);
    click(later->closeButton());
    EXPECT_FALSE(quickResult().has_value());
}

TEST_F(ReminderDialogsTest, AlertsKeepTheOrderChosenAndNeverEmpty) {
    QuickReminderDialogState *dialog = openQuick();
    EXPECT_FALSE(dialog->alertsSection()->isVisible());
    EXPECT_FALSE(dialog->colorRow()->isVisible());
    click(dialog->picker()->moreToggle());
    ASSERT_TRUE(dialog->alertsSection()->isVisible());
    EXPECT_TRUE(dialog->colorRow()->isVisible());
    EXPECT_EQ(dialog->alertChip(15)->text(), "15 min before");
    click(dialog->alertChip(15));
    click(dialog->alertChip(5));
    // Chips append in the order clicked and are not sorted: {0} becomes {0, 15} and then {0, 15,
    // 5}.
    EXPECT_EQ(dialog->alertsBefore(), (QList<int>{0, 15, 5}));
    // Clicking again removes: {0, 15, 5} goes to {15, 5}, then {5}. Removing the last 5 would
    // leave nothing, so the list returns to {0} and that chip is selected again.
    for (int m : {0, 15, 5})
        click(dialog->alertChip(m));
    EXPECT_EQ(dialog->alertsBefore(), QList<int>{0});
    EXPECT_TRUE(dialog->alertChip(0)->property("selected").toBool());
    click(dialog->alertChip(60));
    click(dialog->swatch(5));
    EXPECT_EQ(dialog->color(), QStringLiteral("#EA4335"));
    // Collapsing must not reset anything; the 60 minute alert and the colour chosen above are
    // expected in the result although their rows are hidden when Create is clicked.
    click(dialog->picker()->moreToggle()); // Less hides, keeps the values
    EXPECT_FALSE(dialog->alertsSection()->isVisible());
    QTest::keyClicks(dialog->titleField(), "Stretch");
    click(dialog->confirmButton());
    const std::optional<QuickReminderResult> result = quickResult();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->reminder.alertsBefore, (QList<int>{0, 60}));
    EXPECT_EQ(result->reminder.color, QStringLiteral("#EA4335"));
}

// Editing starts from the stored reminder and overwrites the fields the dialog offers. The id, the
// exceptions, the created stamp and the note link must come through, or saving would detach the
// reminder from its history.
TEST_F(ReminderDialogsTest, EditingShowsEverythingAndReplacesOnlyTheEditedFields) {
    const StandaloneReminder original = stored();
    QuickReminderDialogState *dialog = editQuick(original);
    EXPECT_EQ(dialog->title()->text(), "Edit Reminder");
    EXPECT_EQ(dialog->confirmButton()->text(), "Save");
    EXPECT_TRUE(dialog->descriptionField()->isVisible());
    EXPECT_FALSE(dialog->descriptionToggle()->isVisible());
    EXPECT_TRUE(dialog->alertsSection()->isVisible());
    EXPECT_EQ(dialog->alertsBefore(), QList<int>{15});
    // Swatch 2 stands for the stored #34A853.
    EXPECT_TRUE(dialog->swatch(2)->property("selected").toBool());
    EXPECT_EQ(dialog->linkedNoteLabel()->text(), "Garden plan");
    EXPECT_EQ(dialog->picker()->selectedDateTime(), QDateTime(QDate(2026, 3, 9), QTime(18, 30)));
    dialog->descriptionField()->selectAll();
    // An emptied description comes back as absent, not as an empty string.
    QTest::keyClick(dialog->descriptionField(), Qt::Key_Backspace);
    click(dialog->picker()->repeatPill(std::nullopt));
    // Swatch 0 is the choice of no colour, so the stored one becomes absent.
    click(dialog->swatch(0));
    click(dialog->confirmButton());
    const std::optional<QuickReminderResult> result = quickResult();
    ASSERT_TRUE(result.has_value());
    const StandaloneReminder &r = result->reminder;
    EXPECT_EQ(r.id, original.id);
    EXPECT_EQ(r.description, std::nullopt);
    EXPECT_EQ(r.recurringPattern, std::nullopt);
    EXPECT_EQ(r.recurringEndMs, original.recurringEndMs);
    EXPECT_EQ(r.color, std::nullopt);
    EXPECT_EQ(r.exceptions, original.exceptions);
    EXPECT_EQ(r.createdMs, original.createdMs);
    EXPECT_EQ(r.source, ReminderSource::linkedNote);
    EXPECT_EQ(r.linkedNoteId, original.linkedNoteId);
    // Saving refreshes the updated stamp from 2000 to the clock, while the created stamp stays at
    // 1000.
    EXPECT_EQ(r.updatedMs, clock.nowMs());
    EXPECT_EQ(r.startAtMs, original.startAtMs);
}

// Odd stored data must neither stop the dialog from opening nor be silently replaced by defaults.
// The day list is the exception: it is written back in a tidied form.
TEST_F(ReminderDialogsTest, DamagedStoredValuesOpenAndAreKeptUntilChanged) {
    StandaloneReminder r = stored();
    r.color = QStringLiteral("red");
    r.alertsBefore = {};
    r.recurringPattern = QStringLiteral("custom");
    // Parsing drops the "x" and the empty entry and ignores the space before the 2, which leaves 9
    // and 2.
    r.recurringDays = QStringLiteral("x,,9, 2");
    r.description = QString(200'000, QLatin1Char('a'));
    r.startAtMs = QDateTime(QDate(9999, 12, 31), QTime(23, 59)).toMSecsSinceEpoch();
    QuickReminderDialogState *dialog = editQuick(r);
    ASSERT_NE(dialog, nullptr);
    // The loop includes swatch 0, so an unknown colour is not passed off as no colour; showing it
    // that way would hide that "red" is still stored.
    for (int i = 0; i < QuickReminderDialogState::swatchColors().size(); ++i)
        EXPECT_FALSE(dialog->swatch(i)->property("selected").toBool()) << i;
    for (int minutes : QuickReminderDialogState::alertOffsets())
        EXPECT_FALSE(dialog->alertChip(minutes)->property("selected").toBool()) << minutes;
    EXPECT_EQ(dialog->picker()->customDays(), (QSet<int>{2, 9}));
    EXPECT_EQ(dialog->picker()->dateField()->text(), "9999/12/31");
    click(dialog->confirmButton());
    const std::optional<QuickReminderResult> result = quickResult();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->reminder.color, QStringLiteral("red"));
    // An empty alert list is kept as it was. The rule that it falls back to {0} applies when the
    // user unselects the last chip, not on opening or saving.
    EXPECT_TRUE(result->reminder.alertsBefore.isEmpty());
    // The days are rebuilt from the parsed set in ascending order, without the unreadable parts.
    EXPECT_EQ(result->reminder.recurringDays, QStringLiteral("2,9"));
    EXPECT_EQ(result->reminder.description, r.description);
    EXPECT_EQ(result->reminder.startAtMs, r.startAtMs);
}

TEST_F(ReminderDialogsTest, EnterInTheDescriptionAddsALine) {
    QuickReminderDialogState *dialog = openQuick();
    EXPECT_FALSE(dialog->descriptionField()->isVisible());
    click(dialog->descriptionToggle());
    ASSERT_TRUE(test::waitUntil([&] { return dialog->descriptionField()->hasFocus(); }));
    QTest::keyClicks(dialog->descriptionField(), "first");
    // Return adds a line here but confirms in the title field, so the two fields have to treat the
    // same key differently.
    QTest::keyClick(dialog->descriptionField(), Qt::Key_Return);
    QTest::keyClicks(dialog->descriptionField(), "second");
    EXPECT_FALSE(quickTask->isReady());
    QTest::keyClicks(dialog->titleField(), "Lines");
    click(dialog->confirmButton());
    const std::optional<QuickReminderResult> result = quickResult();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->reminder.description, QStringLiteral("first\nsecond"));
}

// ---------------------------------------------------------------------- due date picker

TEST_F(ReminderDialogsTest, WithoutADueDateItProposesAnHourAheadRemindingAnHourBefore) {
    DueDatePickerDialogState *dialog = openDue();
    EXPECT_EQ(dialog->selectedDate(), now().addSecs(3600).date());
    EXPECT_EQ(dialog->selectedTime(), QTime(11, 23));
    EXPECT_EQ(dialog->selectedLead(), 60);
    EXPECT_EQ(dialog->leadBox()->currentText(), "1 hour before");
    EXPECT_EQ(dialog->leadBox()->count(), 7);
    EXPECT_FALSE(dialog->clearButton()->isVisible());
    // The calendar reaches 365 days back and 1825 days ahead, five times 365; from 4 March 2026
    // the earliest day is 4 March 2025.
    EXPECT_EQ(dialog->calendar()->minimumDate(), now().date().addDays(-365));
    EXPECT_EQ(dialog->calendar()->maximumDate(), now().date().addDays(1825));
    click(dialog->confirmButton());
    const std::optional<DueDateResult> result = dueResult();
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->isCleared);
    EXPECT_EQ(result->dueDate, QDateTime(QDate(2026, 3, 4), QTime(11, 23)));
    EXPECT_EQ(result->reminderMinutesBefore, 60);
}

TEST_F(ReminderDialogsTest, WithADueDateItShowsItAndOffersClear) {
    const QDateTime due(QDate(2026, 3, 20), QTime(17, 45, 30));
    // With a due date passed in, its own time and lead are shown instead of the defaults of an
    // hour ahead and 60 minutes, and there is something to clear.
    DueDatePickerDialogState *dialog = openDue(due, 15);
    EXPECT_EQ(dialog->calendar()->selectedDate(), due.date());
    // The expected text goes through timeText, as a fixed string would tie the test to one time
    // format. The day in 2000 is only a carrier for the time, and the 30 seconds are not shown.
    EXPECT_EQ(dialog->timeButton()->text(), timeText(QDateTime(QDate(2000, 1, 1), QTime(17, 45))) + QStringLiteral("  \u25BE"));
    EXPECT_EQ(dialog->leadBox()->currentText(), "15 minutes before");
    ASSERT_TRUE(dialog->clearButton()->isVisible());
    click(dialog->clearButton());
    const std::optional<DueDateResult> result = dueResult();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->isCleared);
    EXPECT_EQ(result->reminderMinutesBefore, std::nullopt);
}

TEST_F(ReminderDialogsTest, NoReminderIsAbsentNotZeroAndADayAndTimeCanBePicked) {
    DueDatePickerDialogState *dialog = openDue(QDateTime(QDate(2026, 3, 20), QTime(17, 45)), 15);
    dialog->leadBox()->setFocus();
    // Home moves a combo box to its first entry, which is the one without a reminder.
    QTest::keyClick(dialog->leadBox(), Qt::Key_Home);
    EXPECT_EQ(dialog->leadBox()->currentText(), "No reminder");
    // The day grid is a view inside QCalendarWidget with no public accessor, so it is looked up by
    // its base class. Rows are weeks, so Down moves from 20 to 27 March.
    QWidget *days = dialog->calendar()->findChild<QAbstractItemView *>();
    ASSERT_NE(days, nullptr);
    days->setFocus();
    QTest::keyClick(days, Qt::Key_Down); // a week later
    click(dialog->timeButton());
    ReminderTimePickerPanel *wheels = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (wheels = window.findChild<ReminderTimePickerPanel *>()) && wheels->isVisible(); }));
    wheels->hourWheel()->setFocus();
    // The row above hour 17 is 16; the minutes stay, which gives 16:45.
    QTest::keyClick(wheels->hourWheel(), Qt::Key_Up); // the row above
    click(wheels->okButton());
    // The picked time may reach the dialog only after the wheel panel has closed, so Confirm has
    // to wait for it or it could return 17:45.
    ASSERT_TRUE(test::waitUntil([&] { return dialog->selectedTime() == QTime(16, 45); }));
    click(dialog->confirmButton());
    const std::optional<DueDateResult> result = dueResult();
    ASSERT_TRUE(result.has_value());
    // Absent means no reminder, whereas 0 would mean a reminder at the due time itself.
    EXPECT_EQ(result->reminderMinutesBefore, std::nullopt);
    EXPECT_EQ(result->dueDate, QDateTime(QDate(2026, 3, 27), QTime(16, 45)));
}

TEST_F(ReminderDialogsTest, ADueDateFarOutsideTheCalendarWidensItAndCancelReturnsNone) {
    const QDateTime old(QDate(2019, 1, 5), QTime(9, 0));
    DueDatePickerDialogState *dialog = openDue(old, 5);
    // The due date lies well before the usual limit of 4 March 2025. QCalendarWidget keeps its
    // selection within its limits, so without lowering the minimum the dialog would show a
    // different day from the stored one.
    EXPECT_EQ(dialog->calendar()->minimumDate(), old.date());
    EXPECT_EQ(dialog->calendar()->selectedDate(), old.date());
    click(dialog->cancelButton());
    EXPECT_FALSE(dueResult().has_value());
}

// The buttons stand at the right, 8 apart, on one line in a wide dialog; in a narrow one
// they wrap into more lines, each at the right, and none is cut off.
TEST_F(ReminderDialogsTest, DueDateButtonsWrapAtTheRightWhenTheDialogIsNarrow) {
    struct Case {
        int width;
        bool wraps;
    };
    // The widest the dialog gets must hold all three buttons on one line; 200 pixels is too narrow
    // for that.
    const Case cases[] = {{DueDatePickerDialogState::kMaxWidth, false}, {200, true}};
    for (const Case &c : cases) {
        QWidget host;
        // Built directly under a bare host instead of through show, so the test sets the exact
        // width itself. The host owns the dialog and deletes it at the end of each round. A due
        // date is passed so that Clear is visible and the row has three buttons.
        auto *dialog = new DueDatePickerDialogState(QDateTime(QDate(2026, 3, 20), QTime(17, 45)), 15, &clock, &host);
        host.resize(c.width, 800);
        // The host has no layout, so resizing it would not resize the dialog.
        dialog->setGeometry(0, 0, c.width, 800);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        QApplication::processEvents();
        QWidget *row = dialog->buttonRow();
        const QList<QPushButton *> buttons{dialog->clearButton(), dialog->cancelButton(), dialog->confirmButton()};
        for (QPushButton *b : buttons) {
            ASSERT_TRUE(b->isVisible()) << b->objectName().toStdString();
            EXPECT_TRUE(row->rect().contains(b->geometry())) << c.width << " " << b->objectName().toStdString();
            // The point at x = width is one past the button's last pixel, so it may equal the
            // dialog's width but not exceed it.
            EXPECT_LE(b->mapTo(dialog, QPoint(b->width(), 0)).x(), c.width) << c.width << " " << b->objectName().toStdString();
        }
        // The last button ends at the row's right edge.
        EXPECT_EQ(buttons.back()->geometry().right(), row->rect().right()) << c.width;
        if (!c.wraps) {
            for (int i = 1; i < buttons.size(); ++i) {
                EXPECT_EQ(buttons[i]->geometry().center().y(), buttons[0]->geometry().center().y()) << i;
                // QRect::right is the last pixel inside, hence the 1 before the gap of 8: a button
                // at x 100 and 80 wide has right 179, and the next one starts at 188.
                EXPECT_EQ(buttons[i]->x(), buttons[i - 1]->geometry().right() + 1 + 8) << i;
            }
            continue;
        }
        EXPECT_GT(buttons.back()->y(), buttons.front()->geometry().bottom()) << "the row wraps";
        // Every line stands at the right: a button followed by one on a lower line ends at
        // the right edge.
        for (int i = 0; i + 1 < buttons.size(); ++i) {
            // A top below this button's bottom means the next button began a new line, so this one
            // is the last on its own.
            if (buttons[i + 1]->y() > buttons[i]->geometry().bottom()) {
                EXPECT_EQ(buttons[i]->geometry().right(), row->rect().right()) << i;
            }
        }
        // The dialog's layout makes room for the lower line.
        EXPECT_GE(row->height(), buttons.back()->geometry().bottom() + 1);
    }
}
