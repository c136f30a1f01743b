/*
 * Carries out what a user can do with one agenda entry: dismiss, snooze, skip, edit, delete or
 * open its note. A standalone entry is changed in the reminder store, a note's entry through the
 * note index and the in-app scheduler. The usual path is to write first and then, through hooks,
 * rebuild the system schedule, scan the library and redraw the page. Skipping and dismissing also
 * offer an undo built from values read before the write. Work that outlives a call holds a shared
 * pointer to the object, and the page is checked again after awaits.
 */
#include "main/agenda/agenda_item_actions.h"

#include "core/overlay/app_toast.h"
#include "main/agenda/agenda_texts.h"
#include "main/library/library_chrome.h"
#include "main/vault/vault_session.h"
#include "models/note/note_entry.h"
#include "services/reminders/recurrence.h"
#include "services/reminders/reminder_scheduler.h"
#include "services/reminders/reminder_store.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/index_record.h"
#include "services/vault/store_slot.h"
#include "theme/color_scheme.h"
#include "ui/common/frosted_menu.h"
#include "utils/clock.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <exception>

namespace zd {

namespace {

constexpr char32_t kActEditIcon = 0xe3c9;      // edit
constexpr char32_t kActNoteIcon = 0xe873;      // description
constexpr char32_t kActLinkIcon = 0xe157;      // link
constexpr char32_t kActDoneIcon = 0xe86c;      // check_circle
constexpr char32_t kActSnoozeIcon = 0xe7f7;    // snooze
constexpr char32_t kActTomorrowIcon = 0xe1ac;  // wb_sunny
constexpr char32_t kActMondayIcon = 0xe916;    // date_range
constexpr char32_t kActSkipIcon = 0xe044;      // skip_next
constexpr char32_t kActRescheduleIcon = 0xe8b5; // schedule
constexpr char32_t kActDeleteIcon = 0xe872;    // delete

std::optional<IndexRecord> actFindRecord(const QList<IndexRecord> &records, const QString &noteId) {
    for (const IndexRecord &r : records)
        if (r.id == noteId)
            return r;
    return std::nullopt;
}

// Index records keep a missing recurrence as an empty string, while the date calculation and the
// dialog take none.
std::optional<QString> actTextOrNone(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Guards the dereferences of reminderId below; an entry flagged standalone but without an id is
// handled by its note id, if it has one.
bool actIsStandalone(const CalReminderItem &item) { return item.isStandalone && item.reminderId.has_value(); }

// Takes the pointer by value: the parameter is copied into the coroutine frame and is what keeps
// the closure alive while its task runs. A reference would leave that to the caller.
QCoro::Task<void> actRunHeldUndo(std::shared_ptr<const AgendaUndo> body) {
    QCoro::Task<void> running = (*body)();
    co_await std::move(running);
}

// An undo handed out of here is a coroutine lambda whose captures live in its closure. The
// closure is held by the running task itself, so the undo completes even when its caller
// drops the function as soon as it started it (the in-app panel does).
AgendaUndo actHeldUndo(AgendaUndo body) {
    auto held = std::make_shared<const AgendaUndo>(std::move(body));
    return [held] { return actRunHeldUndo(held); };
}

} // namespace

// Works on calendar dates in local time, not by adding 24 hours, so the result is 9:00 also across
// a clock change. At 00:30 on a Tuesday it gives Wednesday.
QDateTime agendaTomorrowNine(const QDateTime &now) { return QDateTime(now.date().addDays(1), QTime(9, 0)); }

QDateTime agendaNextMondayNine(const QDateTime &now) {
    // Qt counts Monday as 1 and Sunday as 7: Wednesday gives (8 - 3) % 7 = 5 days, Sunday gives 1.
    // Monday gives 0, which is turned into 7, so even early on a Monday the result is a week
    // ahead.
    int days = (8 - now.date().dayOfWeek()) % 7;
    if (days == 0)
        days = 7;
    return QDateTime(now.date().addDays(days), QTime(9, 0));
}

StandaloneReminder snoozedStandalone(const StandaloneReminder &reminder, qint64 occurrenceStartMs, qint64 targetMs,
                                     qint64 nowMs) {
    StandaloneReminder::Changes changes;
    changes.updatedMs = nowMs;
    if (reminder.isRecurring()) {
        // A recurring reminder keeps its startAtMs, and just the one occurrence gets an exception.
        // A daily 9:00 reminder snoozed to 10:00 records 9:00 as the occurrence and 10:00 as
        // snoozedUntilMs. Earlier exceptions are carried over.
        QList<OccurrenceException> exceptions = reminder.exceptions;
        OccurrenceException e;
        e.occurrenceStartMs = occurrenceStartMs;
        e.action = QStringLiteral("snoozed");
        e.actionAtMs = nowMs;
        e.snoozedUntilMs = targetMs;
        exceptions.append(e);
        changes.exceptions = exceptions;
    } else {
        // A one-time reminder has no series to preserve, so its start itself moves.
        changes.startAtMs = targetMs;
    }
    return reminder.copyWith(changes);
}

StandaloneReminder dismissedStandalone(const StandaloneReminder &reminder, qint64 nowMs) {
    // A recurring reminder is advanced with the action "dismissed"; only a one-time reminder gets
    // the dismissed status, together with the time it happened.
    if (reminder.isRecurring())
        return advanceRecurringStandalone(reminder, QStringLiteral("dismissed"), QDateTime::fromMSecsSinceEpoch(nowMs));
    StandaloneReminder::Changes changes;
    changes.status = ReminderStatus::dismissed;
    changes.dismissedMs = nowMs;
    changes.updatedMs = nowMs;
    return reminder.copyWith(changes);
}

// A null clock means the system clock. The pointer is kept and an undo may copy it, so a clock
// passed in must outlive those functions too.
AgendaItemActions::AgendaItemActions(AgendaActionHooks hooks, Clock *clock, QWidget *context)
    : m_hooks(std::move(hooks)), m_clock(clock ? clock : &Clock::system()), m_context(context) {}

qint64 AgendaItemActions::nowMs() const { return m_clock->nowMs(); }

// Without a context widget the page counts as gone; with one but without a shown hook it counts as
// shown. Callers ask again after a co_await, as the answer may have changed.
bool AgendaItemActions::pageShown() const { return m_context && (!m_hooks.shown || m_hooks.shown()); }

void AgendaItemActions::rebuildPage() const {
    if (pageShown() && m_hooks.rebuildPage)
        m_hooks.rebuildPage();
}

void AgendaItemActions::rebuildSchedule(const QString &reason) const {
    if (m_hooks.rebuildSchedule)
        m_hooks.rebuildSchedule(reason);
}

QCoro::Task<void> AgendaItemActions::rescan() const {
    if (!m_hooks.rescanLibrary)
        co_return;
    // The local copy keeps the hook's captures alive in this frame until the task it returned is
    // done, even if the hook is itself a coroutine lambda.
    const std::function<QCoro::Task<void>()> run = m_hooks.rescanLibrary;
    co_await run();
}

// Looks up the session on each call, so an undo run later writes to the store of that moment
// instead of a remembered one.
EncryptedRepo &AgendaItemActions::repo() const {
    return requireStore(storeOf(m_hooks.session ? m_hooks.session() : nullptr));
}

std::shared_ptr<NoteEntry> AgendaItemActions::libraryNote(const std::optional<QString> &noteId) const {
    if (!noteId || !m_hooks.notes)
        return nullptr;
    for (const auto &note : m_hooks.notes())
        if (note->id() == *noteId)
            return note;
    return nullptr;
}

void AgendaItemActions::openLibraryNote(const std::optional<QString> &noteId) const {
    if (auto note = libraryNote(noteId); note && m_hooks.openNote)
        m_hooks.openNote(std::move(note));
}

void AgendaItemActions::launch(std::function<QCoro::Task<void>()> operation) const {
    QPointer<QWidget> context = m_context;
    // The lambda captures nothing and takes all it needs as parameters, because run ends when
    // launch returns while the coroutine goes on. Holding op in the frame also keeps the
    // operation's closure, with the shared pointer it may have captured, alive until its task
    // ends.
    auto run = [](std::function<QCoro::Task<void>()> op, QPointer<QWidget> ctx,
                  std::function<bool()> shown) -> QCoro::Task<void> {
        auto task = failureOf(op());
        const std::optional<QString> failure = co_await std::move(task);
        if (failure) {
            const QString reason = *failure;
            qWarning().noquote() << QStringLiteral("[Agenda] reminder action failed: ") + reason;
            // The failure is logged in any case; the widget and the hook are asked only now, after
            // the await, so no toast is shown for a page that was left.
            if (ctx && (!shown || shown())) {
                SnackBarDescription bar;
                bar.content = agendaL10n()->agenda_action_failed(reason);
                AppToast::instance().showLegacySnackBar(bar);
            }
        }
    };
    run(std::move(operation), context, m_hooks.shown);
}

void AgendaItemActions::toastWithUndo(const QString &text, qint64 durationMs, AgendaUndo undo,
                                      std::optional<QString> actionLabel) const {
    if (!pageShown())
        return;
    SnackBarDescription bar;
    bar.content = text;
    auto self = shared_from_this();
    // The undo goes through launch(), so a failing undo is reported like other launched actions
    // and its closure is kept while it runs.
    bar.action = SnackBarDescription::Action{actionLabel.value_or(agendaL10n()->agenda_undo()), [self, undo] { self->launch(undo); }};
    AppToast::instance().showLegacySnackBar(bar, durationMs);
}

// Snoozes to a fixed time and refreshes schedule and page itself, without a toast; the batch calls
// it once per entry. When the reminder is gone or the entry has neither id, it returns without an
// error and without a refresh.
QCoro::Task<void> AgendaItemActions::snoozeTo(CalReminderItem item, QDateTime target) {
    const qint64 now = nowMs();
    const qint64 targetMs = target.toMSecsSinceEpoch();
    if (actIsStandalone(item)) {
        ReminderStore &store = ReminderStore::instance();
        const std::optional<StandaloneReminder> found = store.get(*item.reminderId);
        if (!found)
            co_return;
        auto write = store.update(snoozedStandalone(*found, item.startAtMs, targetMs, now));
        co_await std::move(write);
    } else if (item.noteId) {
        // The scheduler takes a length, not a time: with now at 10:00 and a target of 11:00 it
        // gets 3'600'000 ms.
        auto snooze = ReminderScheduler::instance().snoozeReminder(*item.noteId, item.title, targetMs - now);
        co_await std::move(snooze);
    } else {
        co_return;
    }
    rebuildSchedule(QStringLiteral("snoozed_from_menu"));
    rebuildPage();
}

QCoro::Task<void> AgendaItemActions::snoozeWithMenu(CalReminderItem item, std::optional<QPoint> globalPos) {
    const auto texts = agendaL10n();
    const QDateTime opened = QDateTime::fromMSecsSinceEpoch(nowMs());
    const qint64 durations[] = {3'600'000, opened.msecsTo(agendaTomorrowNine(opened)),
                                opened.msecsTo(agendaNextMondayNine(opened))};
    std::vector<FrostedMenuEntry> entries;
    const QString labels[] = {texts->agenda_in_1_hour(), texts->agenda_tomorrow_morning_9(),
                              texts->agenda_next_monday_9()};
    const char32_t icons[] = {kActSnoozeIcon, kActTomorrowIcon, kActMondayIcon};
    // The menu value i is the index into durations, labels and icons, so the three arrays must
    // keep the same order.
    for (int i = 0; i < 3; ++i) {
        FrostedMenuEntry e = FrostedMenuEntry::item(labels[i], i);
        e.icon = icons[i];
        entries.push_back(std::move(e));
    }
    FrostedMenuOptions options;
    options.globalPosition = globalPos.value_or(QPoint(200, 200));
    const ColorScheme s = library_chrome::schemeFor(m_context);
    auto menu = showFrostedMenu(m_context, std::move(entries), s.onSurface, s.surface, options);
    const std::optional<QVariant> chosen = co_await std::move(menu);
    if (!chosen || !m_context)
        co_return;
    // The clamp keeps an unexpected menu value inside the array; a value that is not a number
    // converts to 0, the one-hour choice.
    const qint64 duration = durations[std::clamp(chosen->toInt(), 0, 2)];
    const qint64 now = nowMs();
    if (actIsStandalone(item)) {
        ReminderStore &store = ReminderStore::instance();
        const std::optional<StandaloneReminder> found = store.get(*item.reminderId);
        if (!found)
            co_return;
        auto write = store.update(snoozedStandalone(*found, item.startAtMs, now + duration, now));
        co_await std::move(write);
        rebuildSchedule(QStringLiteral("standalone_snoozed"));
    } else if (item.noteId) {
        auto snooze = ReminderScheduler::instance().snoozeReminder(*item.noteId, item.title, duration);
        co_await std::move(snooze);
    } else {
        co_return;
    }
    if (pageShown()) {
        auto scan = rescan();
        co_await std::move(scan);
    }
    rebuildPage();
    if (pageShown()) {
        SnackBarDescription bar;
        bar.content = agendaL10n()->agenda_reminder_snoozed();
        AppToast::instance().showLegacySnackBar(bar, 2'000);
    }
}

QCoro::Task<void> AgendaItemActions::skipOnce(CalReminderItem item) {
    if (!item.isRecurring)
        co_return;
    const qint64 now = nowMs();
    if (actIsStandalone(item)) {
        ReminderStore &store = ReminderStore::instance();
        const std::optional<StandaloneReminder> found = store.get(*item.reminderId);
        if (!found)
            co_return;
        // Taken before the write: the undo puts back the whole reminder instead of reversing the
        // step. Changes made to the reminder between the skip and the undo are replaced as well.
        const StandaloneReminder snapshot = found->copyWith();
        auto write = store.update(
            advanceRecurringStandalone(*found, QStringLiteral("skipped"), QDateTime::fromMSecsSinceEpoch(now)));
        co_await std::move(write);
        rebuildSchedule(QStringLiteral("standalone_skipped"));
        rebuildPage();
        auto self = shared_from_this();
        toastWithUndo(agendaL10n()->agenda_occurrence_skipped(), 3'000, [self, snapshot]() -> QCoro::Task<void> {
            auto back = ReminderStore::instance().update(snapshot);
            co_await std::move(back);
            self->rebuildSchedule(QStringLiteral("standalone_undo_skip"));
            self->rebuildPage();
        });
        co_return;
    }
    if (!item.noteId)
        co_return;
    const QString noteId = *item.noteId;
    EncryptedRepo &store = repo();
    auto listing = store.list();
    const QList<IndexRecord> records = co_await std::move(listing);
    const std::optional<IndexRecord> record = actFindRecord(records, noteId);
    if (!record)
        co_return;
    // The undo needs just these two fields, as the skip edits no others in the record.
    const std::optional<qint64> oldAt = record->remindAt;
    const std::optional<qint64> oldFired = record->remindFiredMs;
    const std::optional<QDateTime> next =
        computeNextOccurrenceAfter(item.startAtMs, QDateTime::fromMSecsSinceEpoch(now), actTextOrNone(record->recurringDays),
                                   record->recurringEnd, record->recurringPattern);
    // Without a next occurrence there is nothing to skip to; the reminder stays as it is and no
    // toast appears.
    if (!next)
        co_return;
    const qint64 nextMs = next->toMSecsSinceEpoch();
    QMap<QString, EncryptedRepo::IndexRecordEdit> edits;
    edits.insert(noteId, [nextMs](IndexRecord &r) {
        r.remindAt = nextMs;
        r.remindFiredMs.reset();
    });
    // The index is written before the scheduler is told; if the write throws, the alert is not
    // moved.
    auto write = store.batchUpdateMeta(std::move(edits));
    co_await std::move(write);
    ReminderScheduler::instance().upsertReminder(noteId, *next, QStringLiteral("note"), item.title);
    rebuildSchedule(QStringLiteral("note_skipped"));
    if (pageShown()) {
        auto scan = rescan();
        co_await std::move(scan);
    }
    rebuildPage();
    auto self = shared_from_this();
    const QString title = item.title;
    toastWithUndo(agendaL10n()->agenda_occurrence_skipped(), 3'000,
                  [self, noteId, oldAt, oldFired, title]() -> QCoro::Task<void> {
                      QMap<QString, EncryptedRepo::IndexRecordEdit> back;
                      back.insert(noteId, [oldAt, oldFired](IndexRecord &r) {
                          r.remindAt = oldAt;
                          r.remindFiredMs = oldFired;
                      });
                      auto undo = self->repo().batchUpdateMeta(std::move(back));
                      co_await std::move(undo);
                      if (oldAt)
                          ReminderScheduler::instance().upsertReminder(noteId, QDateTime::fromMSecsSinceEpoch(*oldAt),
                                                                       QStringLiteral("note"), title);
                      self->rebuildSchedule(QStringLiteral("note_undo_skip"));
                      auto scan = self->rescan();
                      co_await std::move(scan);
                      self->rebuildPage();
                  });
}

// Dismisses without schedule rebuild, scan, redraw or toast, and returns the reasons and writes a
// caller needs for those and for an undo. dismiss() uses it for one entry, the batch for many.
// None means there was nothing to dismiss.
QCoro::Task<std::optional<AgendaDismissal>> AgendaItemActions::dismissQuietly(CalReminderItem item) {
    const qint64 now = nowMs();
    auto self = shared_from_this();
    AgendaDismissal done;
    if (actIsStandalone(item)) {
        ReminderStore &store = ReminderStore::instance();
        const std::optional<StandaloneReminder> found = store.get(*item.reminderId);
        if (!found)
            co_return std::nullopt;
        const StandaloneReminder snapshot = found->copyWith();
        auto write = store.update(dismissedStandalone(*found, now));
        co_await std::move(write);
        done.reason = QStringLiteral("standalone_dismissed");
        done.undoReason = QStringLiteral("standalone_undo_dismiss");
        done.undoWrites = actHeldUndo([snapshot]() -> QCoro::Task<void> {
            auto back = ReminderStore::instance().update(snapshot);
            co_await std::move(back);
        });
        co_return done;
    }
    if (!item.noteId)
        co_return std::nullopt;
    const QString noteId = *item.noteId;
    auto listing = repo().list();
    const QList<IndexRecord> records = co_await std::move(listing);
    const std::optional<IndexRecord> record = actFindRecord(records, noteId);
    // The values for the undo are gathered before the scheduler is asked to dismiss, since the
    // record may look different afterwards. With no record found, those read from it fall back to
    // empty or none, and the dismissal goes on.
    const std::optional<qint64> remindAt = item.startAtMs;
    // The entry tells here just whether the reminder fired, not when, so the time of the dismissal
    // is used as the fired time.
    const std::optional<qint64> firedAt = item.isFired ? std::optional<qint64>(now) : std::nullopt;
    const QString pattern = record ? record->recurringPattern : QString();
    const QString days = record ? record->recurringDays : QString();
    const std::optional<qint64> recurringEnd = record ? record->recurringEnd : std::nullopt;
    const std::optional<qint64> dueDate = record ? record->dueDate : std::nullopt;
    const std::optional<qint64> minutes = record ? record->reminderMinutes : std::nullopt;
    const QString title = item.title;
    // Tells dismiss() to scan the library again, which it does not do for a change in the reminder
    // store alone.
    done.noteData = true;
    if (item.isDueDate) {
        auto dismissing = ReminderScheduler::instance().dismissDueDate(noteId);
        const std::optional<QString> archiveId = co_await std::move(dismissing);
        done.reason = QStringLiteral("due_dismissed");
        done.undoReason = QStringLiteral("undo_dismiss_due");
        done.undoWrites = actHeldUndo([self, noteId, archiveId, dueDate, minutes]() -> QCoro::Task<void> {
            // The dismissal may have returned the id of an archive entry in the reminder store;
            // that entry is deleted so it does not stay beside the restored due date.
            if (archiveId) {
                auto gone = ReminderStore::instance().deleteReminder(*archiveId);
                co_await std::move(gone);
            }
            QMap<QString, EncryptedRepo::IndexRecordEdit> back;
            back.insert(noteId, [dueDate, minutes](IndexRecord &r) {
                r.dueDate = dueDate;
                r.reminderMinutes = minutes;
            });
            auto write = self->repo().batchUpdateMeta(std::move(back));
            co_await std::move(write);
        });
        co_return done;
    }
    auto dismissing = ReminderScheduler::instance().dismissReminder(noteId);
    const std::optional<QString> archiveId = co_await std::move(dismissing);
    Clock *clock = m_clock;
    done.reason = QStringLiteral("note_dismissed");
    done.undoReason = QStringLiteral("undo_dismiss");
    // The clock is read again when the undo runs: a 15:00 reminder that had not fired and was
    // dismissed at 14:50 is scheduled again by an undo at 14:55, while an undo at 15:05 restores
    // the record and sets no alert.
    done.undoWrites = actHeldUndo([self, clock, noteId, archiveId, remindAt, firedAt, pattern, days, recurringEnd,
                                   dueDate, minutes, title]() -> QCoro::Task<void> {
        if (archiveId) {
            auto gone = ReminderStore::instance().deleteReminder(*archiveId);
            co_await std::move(gone);
        }
        QMap<QString, EncryptedRepo::IndexRecordEdit> back;
        // The reminder is put back in one edit: time, fired mark, recurrence, due date and
        // minutes.
        back.insert(noteId, [=](IndexRecord &r) {
            r.remindAt = remindAt;
            r.remindFiredMs = firedAt;
            r.recurringPattern = pattern;
            r.recurringDays = days;
            r.recurringEnd = recurringEnd;
            r.dueDate = dueDate;
            r.reminderMinutes = minutes;
        });
        auto write = self->repo().batchUpdateMeta(std::move(back));
        co_await std::move(write);
        // A restored reminder that is still to come fires on time again.
        if (!firedAt && remindAt && *remindAt > clock->nowMs())
            ReminderScheduler::instance().upsertReminder(noteId, QDateTime::fromMSecsSinceEpoch(*remindAt),
                                                         QStringLiteral("note"), title);
    });
    co_return done;
}

QCoro::Task<std::optional<AgendaUndo>> AgendaItemActions::dismiss(CalReminderItem item, bool showUndoToast) {
    auto self = shared_from_this();
    auto dismissing = dismissQuietly(item);
    const std::optional<AgendaDismissal> done = co_await std::move(dismissing);
    if (!done)
        co_return std::nullopt;
    rebuildSchedule(done->reason);
    if (done->noteData && pageShown()) {
        auto scan = rescan();
        co_await std::move(scan);
    }
    rebuildPage();
    const AgendaDismissal d = *done;
    // The writes come first, then schedule, scan and redraw, so that these work from the restored
    // data.
    AgendaUndo undo = actHeldUndo([self, d]() -> QCoro::Task<void> {
        auto writes = d.undoWrites();
        co_await std::move(writes);
        self->rebuildSchedule(d.undoReason);
        if (d.noteData) {
            auto scan = self->rescan();
            co_await std::move(scan);
        }
        self->rebuildPage();
    });
    // The toast and the caller get the same undo. With showUndoToast false, the returned function
    // is the one way offered here to take the dismissal back.
    if (showUndoToast)
        toastWithUndo(agendaL10n()->agenda_reminder_dismissed(), item.isStandalone && item.reminderId ? 4'000 : 3'000,
                      undo);
    co_return undo;
}

QCoro::Task<void> AgendaItemActions::reschedule(CalReminderItem item) {
    if (actIsStandalone(item)) {
        if (m_hooks.editStandaloneReminder) {
            auto edit = m_hooks.editStandaloneReminder(*item.reminderId);
            co_await std::move(edit);
        }
    } else if (item.noteId) {
        auto edit = editNoteReminder(item);
        co_await std::move(edit);
    } else {
        co_return;
    }
    // The outcome of the editor is not looked at, so the page is scanned and redrawn even after a
    // cancelled dialog.
    if (pageShown()) {
        auto scan = rescan();
        co_await std::move(scan);
    }
    rebuildPage();
}

QCoro::Task<void> AgendaItemActions::editNoteReminder(CalReminderItem item) {
    if (!item.noteId || !m_hooks.noteReminderDialog)
        co_return;
    const QString noteId = *item.noteId;
    auto listing = repo().list();
    const QList<IndexRecord> records = co_await std::move(listing);
    const std::optional<IndexRecord> record = actFindRecord(records, noteId);
    if (!record)
        co_return;
    // The dialog starts from the index record rather than from the entry, so it shows the stored
    // time and recurrence.
    AgendaNoteReminderInitial initial;
    if (record->remindAt)
        initial.dateTime = QDateTime::fromMSecsSinceEpoch(*record->remindAt);
    initial.recurringPattern = actTextOrNone(record->recurringPattern);
    initial.recurringEndMs = record->recurringEnd;
    initial.recurringDays = actTextOrNone(record->recurringDays);
    auto dialog = m_hooks.noteReminderDialog(initial);
    const std::optional<AgendaNoteReminderChoice> choice = co_await std::move(dialog);
    if (!choice)
        co_return;
    // Cleared wipes time, fired mark and recurrence and cancels the alert; a date replaces them
    // and sets the alert anew; with neither, nothing is written but the refresh below still runs.
    // The due date is not touched in any case.
    if (choice->cleared) {
        QMap<QString, EncryptedRepo::IndexRecordEdit> edits;
        edits.insert(noteId, [](IndexRecord &r) {
            r.remindAt.reset();
            r.remindFiredMs.reset();
            r.recurringPattern.clear();
            r.recurringEnd.reset();
            r.recurringDays.clear();
        });
        // The repository is looked up again, because the dialog may have been open for long and
        // the session could have changed meanwhile.
        auto write = repo().batchUpdateMeta(std::move(edits));
        co_await std::move(write);
        ReminderScheduler::instance().cancelReminder(noteId);
    } else if (choice->dateTime) {
        const qint64 at = choice->dateTime->toMSecsSinceEpoch();
        const AgendaNoteReminderChoice c = *choice;
        QMap<QString, EncryptedRepo::IndexRecordEdit> edits;
        edits.insert(noteId, [at, c](IndexRecord &r) {
            r.remindAt = at;
            r.remindFiredMs.reset();
            r.recurringPattern = c.recurringPattern.value_or(QString());
            r.recurringEnd = c.recurringEndMs;
            r.recurringDays = c.recurringDays.value_or(QString());
        });
        auto write = repo().batchUpdateMeta(std::move(edits));
        co_await std::move(write);
        ReminderScheduler::instance().upsertReminder(noteId, *choice->dateTime, QStringLiteral("note"), item.title);
    }
    rebuildSchedule(QStringLiteral("note_reminder_edited"));
    if (pageShown()) {
        auto scan = rescan();
        co_await std::move(scan);
    }
    rebuildPage();
}

QCoro::Task<void> AgendaItemActions::deleteStandalone(CalReminderItem item) {
    if (!actIsStandalone(item))
        co_return;
    auto gone = ReminderStore::instance().deleteReminder(*item.reminderId);
    co_await std::move(gone);
    rebuildSchedule(QStringLiteral("standalone_deleted"));
    rebuildPage();
}

QCoro::Task<void> AgendaItemActions::openEditFromMenu(CalReminderItem item) {
    // For an entry that is not standalone, editNoteReminder does everything, including the
    // refresh. A standalone entry linked to a note opens the note first and then the editor;
    // without a note id the first step does nothing.
    if (!actIsStandalone(item)) {
        auto edit = editNoteReminder(item);
        co_await std::move(edit);
        co_return;
    }
    openLibraryNote(item.noteId);
    if (m_hooks.editStandaloneReminder) {
        auto edit = m_hooks.editStandaloneReminder(*item.reminderId);
        co_await std::move(edit);
    }
}

QCoro::Task<void> AgendaItemActions::showContextMenu(CalReminderItem item, QPoint globalPos) {
    const auto texts = agendaL10n();
    const ColorScheme s = library_chrome::schemeFor(m_context);
    const bool standalone = actIsStandalone(item);
    std::vector<FrostedMenuEntry> entries;
    // The returned reference points into the vector and holds only until the next entry is added,
    // so colours must be set right after the call.
    const auto add = [&](const QString &label, const char *value, char32_t icon) -> FrostedMenuEntry & {
        FrostedMenuEntry e = FrostedMenuEntry::item(label, QString::fromLatin1(value));
        e.icon = icon;
        entries.push_back(std::move(e));
        return entries.back();
    };
    // The value strings are compared again after the menu closes; a new entry needs a branch there
    // with the same spelling, or choosing it does nothing.
    add(texts->agenda_edit_reminder(), "edit", kActEditIcon);
    if (item.noteId)
        add(texts->agenda_open_note(), "open_note", standalone ? kActLinkIcon : kActNoteIcon);
    entries.push_back(FrostedMenuEntry::separator());
    add(texts->agenda_dismiss_reminder(), "done", kActDoneIcon).iconColor = s.primary;
    add(texts->agenda_snooze_1_hour(), "snooze_1h", kActSnoozeIcon);
    add(texts->agenda_snooze_tomorrow_9am(), "snooze_tomorrow", kActTomorrowIcon);
    add(texts->agenda_snooze_next_monday_9am(), "snooze_monday", kActMondayIcon);
    if (item.isRecurring)
        add(texts->agenda_skip_this_time(), "skip_once", kActSkipIcon);
    add(texts->agenda_reschedule(), "reschedule", kActRescheduleIcon);
    if (standalone) {
        entries.push_back(FrostedMenuEntry::separator());
        FrostedMenuEntry &del = add(texts->agenda_delete(), "delete", kActDeleteIcon);
        del.color = s.error;
        del.iconColor = s.error;
    }
    FrostedMenuOptions options;
    options.globalPosition = globalPos;
    options.width = 240;
    auto menu = showFrostedMenu(m_context, std::move(entries), s.onSurface, s.surface, options);
    const std::optional<QVariant> chosen = co_await std::move(menu);
    if (!chosen || !pageShown())
        co_return;
    const QString value = chosen->toString();
    // Read after the choice, so the snooze targets count from then: one hour picked at 10:02 means
    // 11:02.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs());
    auto self = shared_from_this();
    if (value == QLatin1String("edit")) {
        // The launched lambdas hold self and a copy of the entry, as the action may go on after
        // this coroutine has ended.
        launch([self, item] { return self->openEditFromMenu(item); });
    } else if (value == QLatin1String("open_note")) {
        openLibraryNote(item.noteId);
    } else if (value == QLatin1String("done")) {
        launch([self, item]() -> QCoro::Task<void> {
            auto d = self->dismiss(item, true);
            co_await std::move(d);
        });
    } else if (value == QLatin1String("snooze_1h") || value == QLatin1String("snooze_tomorrow") ||
               value == QLatin1String("snooze_monday")) {
        const QDateTime target = value == QLatin1String("snooze_1h")         ? now.addSecs(3600)
                                 : value == QLatin1String("snooze_tomorrow") ? agendaTomorrowNine(now)
                                                                             : agendaNextMondayNine(now);
        launch([self, item, target] { return self->snoozeTo(item, target); });
    } else if (value == QLatin1String("skip_once")) {
        launch([self, item] { return self->skipOnce(item); });
    } else if (value == QLatin1String("reschedule")) {
        launch([self, item] { return self->reschedule(item); });
    } else if (value == QLatin1String("delete")) {
        // Awaited here instead of launched, so an error goes to whoever awaits the menu coroutine.
        auto gone = deleteStandalone(item);
        co_await std::move(gone);
    }
}

} // namespace zd
