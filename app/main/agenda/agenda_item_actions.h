#pragma once
// What the agenda and the calendar do to one entry: its context menu, the snooze button's
// menu, snoozing to a given time, skipping one occurrence of a series, dismissing with an
// undo, rescheduling, editing a note's reminder and deleting a standalone reminder.
//
// A note's reminder lives in its index record and is changed through the vault store's
// batchUpdateMeta and the in-app ReminderScheduler; a standalone reminder through the
// ReminderStore. Every change ends with a rebuild of the system schedule under a reason
// word, a rescan of the library when note data changed and a rebuild of the page. The
// operations themselves do not catch: `launch` runs one from a button or a menu and turns a
// failure into a log line and a toast, so nothing fails silently.
#include "main/agenda/agenda_items.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

class Clock;
class EncryptedRepo;
class NoteEntry;
class VaultSession;

// Writes a snapshot taken before a change back unchanged. The task it starts holds all it
// needs: the function may be dropped as soon as it was called.
using AgendaUndo = std::function<QCoro::Task<void>()>;

// Local snooze targets: tomorrow at 09:00, and the next Monday at 09:00 (always a later
// day: a week ahead on a Monday).
QDateTime agendaTomorrowNine(const QDateTime &now);
QDateTime agendaNextMondayNine(const QDateTime &now);

// What the note reminder dialog is opened with and what it answers.
struct AgendaNoteReminderInitial {
    std::optional<QDateTime> dateTime;
    std::optional<QString> recurringPattern;
    std::optional<qint64> recurringEndMs;
    std::optional<QString> recurringDays;
};
struct AgendaNoteReminderChoice {
    std::optional<QDateTime> dateTime;
    bool cleared = false;
    std::optional<QString> recurringPattern;
    std::optional<qint64> recurringEndMs;
    std::optional<QString> recurringDays;
};

// One dismissal done without touching the screen: the writes that undo it and the reason
// words of the schedule rebuilds after it and after its undo.
struct AgendaDismissal {
    AgendaUndo undoWrites;
    QString reason;
    QString undoReason;
    bool noteData = false; // the note index changed (the library wants a rescan)
};

struct AgendaActionHooks {
    // The open vault; none: no vault store (note-level changes then raise).
    std::function<VaultSession *()> session;
    // The home page's loaded notes.
    std::function<QList<std::shared_ptr<NoteEntry>>()> notes;
    // Asks for a rebuild of the system notification schedule; empty: none.
    std::function<void(QString reason)> rebuildSchedule;
    // Rescans the library after note data changed; empty: skipped.
    std::function<QCoro::Task<void>()> rescanLibrary;
    // Rebuilds the page so that the agenda and the calendar read the new state.
    std::function<void()> rebuildPage;
    // Whether the page is still shown (empty: always).
    std::function<bool()> shown;
    // Opens a library note in a tab; empty: nothing opens.
    std::function<void(std::shared_ptr<NoteEntry>)> openNote;
    // Opens the editor of a standalone reminder and completes when it closed; empty: none.
    std::function<QCoro::Task<void>(QString reminderId)> editStandaloneReminder;
    // The note reminder dialog; none when it was closed without a choice. Empty: no dialog,
    // editing a note's reminder changes nothing.
    std::function<QCoro::Task<std::optional<AgendaNoteReminderChoice>>(AgendaNoteReminderInitial)> noteReminderDialog;
};

class AgendaItemActions : public std::enable_shared_from_this<AgendaItemActions> {
public:
    AgendaItemActions(AgendaActionHooks hooks, Clock *clock, QWidget *context);

    const AgendaActionHooks &hooks() const { return m_hooks; }
    qint64 nowMs() const;

    QCoro::Task<void> showContextMenu(CalReminderItem item, QPoint globalPos);
    QCoro::Task<void> snoozeWithMenu(CalReminderItem item, std::optional<QPoint> globalPos = std::nullopt);
    QCoro::Task<void> snoozeTo(CalReminderItem item, QDateTime target);
    QCoro::Task<void> skipOnce(CalReminderItem item);
    // The undo of the dismissal; none when the standalone reminder is gone.
    QCoro::Task<std::optional<AgendaUndo>> dismiss(CalReminderItem item, bool showUndoToast = true);
    // The dismissal's writes only; none when there was nothing to dismiss.
    QCoro::Task<std::optional<AgendaDismissal>> dismissQuietly(CalReminderItem item);
    QCoro::Task<void> reschedule(CalReminderItem item);
    QCoro::Task<void> editNoteReminder(CalReminderItem item);
    QCoro::Task<void> deleteStandalone(CalReminderItem item);

    // Runs an operation without waiting for it; a failure is logged and shown as a toast.
    // Held through a shared pointer: an operation under way keeps it alive after its view.
    void launch(std::function<QCoro::Task<void>()> operation) const;
    // The library note with that id, or none.
    std::shared_ptr<NoteEntry> libraryNote(const std::optional<QString> &noteId) const;
    void openLibraryNote(const std::optional<QString> &noteId) const;
    bool pageShown() const;
    void rebuildPage() const;
    void rebuildSchedule(const QString &reason) const;
    QCoro::Task<void> rescan() const;
    EncryptedRepo &repo() const;
    void toastWithUndo(const QString &text, qint64 durationMs, AgendaUndo undo,
                       std::optional<QString> actionLabel = std::nullopt) const;

private:
    QCoro::Task<void> openEditFromMenu(CalReminderItem item);

    AgendaActionHooks m_hooks;
    Clock *m_clock;
    QPointer<QWidget> m_context;
};

// A standalone reminder moved to `targetMs`: a series keeps its start and gets a "snoozed"
// exception for the shown occurrence; a single reminder gets the new start (its end stays).
StandaloneReminder snoozedStandalone(const StandaloneReminder &reminder, qint64 occurrenceStartMs, qint64 targetMs,
                                     qint64 nowMs);
// Dismissed: a series moves past its current occurrence; any other becomes dismissed.
StandaloneReminder dismissedStandalone(const StandaloneReminder &reminder, qint64 nowMs);

} // namespace zd
