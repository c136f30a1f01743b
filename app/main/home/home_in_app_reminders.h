#pragma once
// The home page's side of the floating reminder panel: the reminders that fell due while
// the application runs (newest first, in memory only), how they arrive and leave, and what
// each action on one does: open its note, snooze, Done with five seconds to undo, close.
// Also the clicks on desktop notifications: the matching entry goes, the window comes
// forward and the reminder's note opens.
//
// The reminders themselves change only through the page (InAppReminderPage): a note
// reminder through the in-app reminder scheduler, a standalone one through the agenda's
// actions. Everything runs on the event loop; results that arrive after the page was
// disposed are ignored.
#include "main/agenda/agenda_items.h"
#include "models/reminders/in_app_reminder.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

class Clock;

// Puts a dismissed reminder back as it was; awaited by nobody. Held until its task ends.
using InAppUndoAction = std::function<QCoro::Task<void>()>;

// What the in-app reminder list needs of its home page.
class InAppReminderPage {
public:
    virtual ~InAppReminderPage() = default;
    // Whether the page's own screen is the current one (no dialog or page over it).
    virtual bool isCurrentScreen() const = 0;
    // Whether the library lists a note with this id.
    virtual bool hasNote(const QString &noteId) const = 0;
    // Shows the library's note with this id in the editor.
    virtual QCoro::Task<void> showNote(QString noteId) = 0;
    // Lists the library again (a note made since it was last listed is then in it).
    virtual QCoro::Task<void> refreshLibrary() = 0;
    // Shows the main window and gives it the focus.
    virtual void bringWindowForward() = 0;
    // Dismisses the agenda item without an undo toast; the undo, or none when the
    // standalone reminder no longer exists.
    virtual QCoro::Task<std::optional<InAppUndoAction>> dismiss(CalReminderItem item) = 0;
    // Moves a standalone reminder (or its current occurrence) to the target.
    virtual QCoro::Task<void> snoozeStandaloneTo(CalReminderItem item, QDateTime target) = 0;
    // Moves a note's reminder on by the duration.
    virtual QCoro::Task<void> snoozeNote(QString noteId, QString title, qint64 durationMs) = 0;
    // Tells the user that an action failed.
    virtual void showError(const QString &message) = 0;
};

class InAppReminders : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kUndoWindowMs = 5'000;

    InAppReminders(InAppReminderPage &page, Clock *clock = nullptr, QObject *parent = nullptr);
    ~InAppReminders() override;

    const QList<InAppReminderInfo> &list() const { return m_list; }
    bool hasUndo(const QString &id) const { return m_undo.contains(id); }

    // A due reminder (its `shownAt` and `status` are set here). Listed at the front unless
    // one with its id is listed already; answers whether the panel is visible.
    bool arrive(InAppReminderInfo reminder);
    // "view", "complete", "undo" or "close"; any other word does nothing.
    void handleFloatingReminderAction(const InAppReminderInfo &entry, const QString &action);
    void handleFloatingReminderSnooze(const InAppReminderInfo &entry, SnoozeDuration duration);
    void markInAppReminderResolved(const QString &id, InAppUndoAction undo);
    void removeInAppReminder(const QString &id);
    void handleNotificationClick(const QString &payload);

    // The page is gone: timers stop, nothing more is listed, late results are ignored.
    void dispose();
    bool shown() const { return *m_alive; }

signals:
    // The list changed; the panel is built again.
    void changed();

private:
    static CalReminderItem itemOf(const InAppReminderInfo &entry);
    QCoro::Task<void> complete(InAppReminderInfo entry);
    QCoro::Task<void> view(InAppReminderInfo entry);
    QCoro::Task<void> openTarget(QString noteId);
    void cancelRemovalTimer(const QString &id);
    static QCoro::Task<void> reportSnoozeFailure(QPointer<InAppReminders> self, QCoro::Task<void> snoozing);
    // Runs an undo to its end (the function is held meanwhile) and tells of a failure.
    static QCoro::Task<void> runUndo(QPointer<InAppReminders> self, QString id, InAppUndoAction undo);

    InAppReminderPage &m_page;
    Clock *m_clock;
    QList<InAppReminderInfo> m_list;
    QHash<QString, InAppUndoAction> m_undo;
    QHash<QString, quint64> m_removalTimers;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
