#include "services/reminders/reminder_index_follow.h"

#include "services/reminders/reminder_scheduler.h"
#include "services/reminders/system_notification_scheduler.h"
#include "services/vault/encrypted_repo.h"

#include <QDateTime>
#include <QtDebug>

namespace zd {
namespace {

// Arms the note's timer of `type` for `atMs`, or only asks for the rebuild when that very
// timer is armed already (the scheduler's own write, made while it fires or snoozes).
bool followKind(ReminderScheduler &scheduler, const IndexReminderChange &c, const QString &type,
                std::optional<qint64> atMs) {
    if (atMs && *atMs > scheduler.nowMs()) {
        if (scheduler.holdsTimer(c.noteId, type, *atMs))
            SystemNotificationScheduler::instance().rebuildSchedule(QStringLiteral("upsert:") + c.noteId);
        else
            scheduler.upsertReminder(c.noteId, QDateTime::fromMSecsSinceEpoch(*atMs, Qt::LocalTime), type, c.title);
        return true;
    }
    if (scheduler.hasTimer(c.noteId, type))
        scheduler.cancelKind(c.noteId, type);
    return false;
}

} // namespace

void applyReminderIndexChanges(EncryptedRepo &store, const QList<IndexReminderChange> &changes) {
    if (reminderVaultStore().get() != &store)
        return; // another vault's store (an import target, a transfer): not the one whose reminders run
    ReminderScheduler &scheduler = ReminderScheduler::instance();
    for (const IndexReminderChange &c : changes) {
        const IndexReminderFields &f = c.fields;
        std::optional<qint64> noteAt;
        if (f.remindAt && !f.remindFiredMs && !f.trashed)
            noteAt = f.remindAt;
        std::optional<qint64> taskAt;
        if (f.dueDate && f.reminderMinutes && !f.trashed)
            taskAt = *f.dueDate - *f.reminderMinutes * 60'000;
        const bool armedNote = followKind(scheduler, c, QStringLiteral("note"), noteAt);
        const bool armedTask = followKind(scheduler, c, QStringLiteral("task"), taskAt);
        if (!armedNote && !armedTask)
            SystemNotificationScheduler::instance().rebuildSchedule(QStringLiteral("cancel:") + c.noteId);
    }
}

void followReminderIndexWrites() {
    EncryptedRepo::setReminderFieldsWrittenHook(&applyReminderIndexChanges);
}

} // namespace zd
