#pragma once
// Runs the note-level reminders (the reminder fields of the note index) while the
// application is open: in-app timers, firing, snooze and dismissal. A reminder fires once
// across devices: the device that fires it writes "remind_fired" into the index (or moves a
// repeating "remind_at" on), sync carries the index, and every device rebuilds its timers
// from the index after each sync.
//
// A note holds at most one timer per kind: the note reminder ("note", at "remind_at") and
// the task's due reminder ("task", at "due_date" minus "reminder_minutes"), so neither
// hides the other. A task firing touches the note-reminder fields only when "remind_at" is
// the due date itself; then the two are one reminder and notify once. One scheduler per
// process.
#include "services/vault/store_slot.h"
#include "utils/clock.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace zd {

struct IndexRecord;

// The store whose note index the reminders read and edit: the open vault binds it.
StoreSlot &reminderVaultStore();

// The bound store's index records not in the trash, for work nobody asked for (timers,
// resync, rebuilds): never asks for the password; raises StateError "Vault not unlocked"
// while the vault is locked and "EncryptedRepo not initialized" without one.
QCoro::Task<QList<IndexRecord>> readReminderIndex();

class ReminderScheduler {
public:
    static ReminderScheduler &instance();

    std::function<void(const QString &noteId, const QString &type)> onReminderFired;

    void setClock(Clock *clock) { m_clock = clock ? clock : &Clock::system(); }
    qint64 nowMs() const { return m_clock->nowMs(); }
    void setPrivacyLevel(const QString &level) { m_privacyLevel = level; }
    QString privacyLevel() const { return m_privacyLevel; }

    QCoro::Task<void> resyncFromIndex();
    void upsertReminder(const QString &noteId, const QDateTime &at, const QString &type, const QString &title);
    // Cancels every timer of the note.
    void cancelReminder(const QString &noteId);
    // Cancels the note's timer of one kind ("note" or "task") only.
    void cancelKind(const QString &noteId, const QString &type);
    void cancelAllReminders();
    QCoro::Task<void> snoozeReminder(QString noteId, QString title, qint64 durationMs);
    QCoro::Task<std::optional<QString>> dismissReminder(QString noteId);
    QCoro::Task<std::optional<QString>> dismissDueDate(QString noteId);
    QCoro::Task<std::optional<QString>> archiveNoteLevelReminder(QString noteId, qint64 atMs, QString title);
    void requestOsResync(const QString &reason);

    // Whether the note holds a timer of that kind due at that instant.
    bool holdsTimer(const QString &noteId, const QString &type, qint64 atMs) const;
    bool hasTimer(const QString &noteId, const QString &type) const { return m_timers.contains(keyOf(noteId, type)); }
    std::optional<qint64> timerAt(const QString &noteId, const QString &type) const;
    int timerCount() const { return int(m_timers.size()); }
    void resetForTesting();

    QCoro::Task<void> onTimerFired(QString noteId, QString title, QString type, Clock::TimerId timer);
    QCoro::Task<void> fireMissedReminder(QString noteId, QString title);

private:
    struct Armed {
        Clock::TimerId timer = 0;
        qint64 atMs = 0;
    };
    static QString keyOf(const QString &noteId, const QString &type) { return type + QLatin1Char(':') + noteId; }
    void arm(const QString &noteId, qint64 atMs, const QString &type, const QString &title);

    Clock *m_clock = &Clock::system();
    QString m_privacyLevel = QStringLiteral("strict");
    QHash<QString, Armed> m_timers; // "<type>:<note id>"
};

} // namespace zd
