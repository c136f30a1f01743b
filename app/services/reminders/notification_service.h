#pragma once
// The one gateway to the desktop's notifications: titles and bodies by the user's privacy
// level, the payload a clicked notification carries back, notifications shown at once, the
// bookkeeping of scheduled ones, and the due reminders of tasks with timers of its own.
// Every due reminder is first offered to the in-app panel; while the application is in
// the foreground and the panel takes it, no desktop notification is shown.
//
// On this platform the server is the freedesktop Notifications service (behind
// NotificationBus); "permission" is a server owning its name. There is no system schedule:
// scheduled registrations are only remembered and the in-app timers deliver them. A click
// ("default" action) hands back the payload kept for that server id; a notification shown
// again for the same key replaces the earlier one. One service per process.
#include "services/reminders/notification_bus.h"
#include "utils/clock.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

struct NotificationContent {
    QString title;
    QString body;
    bool operator==(const NotificationContent &) const = default;
};

struct NotificationPayload {
    QString type = QStringLiteral("note");
    std::optional<QString> noteId;
    std::optional<QString> reminderId;
    std::optional<QString> linkedNoteId;
    bool operator==(const NotificationPayload &) const = default;
};

// A due reminder offered to the in-app panel.
struct InAppReminderOffer {
    QString id;
    QString title;
    QString reminderType;
    std::optional<QString> noteId;
    std::optional<QString> reminderId;
    qint64 remindAtMs = 0;
    bool isStandalone = false;
};

struct TaskReminderRecord {
    QDateTime dueDate;
    QString noteId;
    std::optional<int> reminderMinutes;
    QString title;
};

class NotificationService {
public:
    static NotificationService &instance();
    NotificationService();
    ~NotificationService();

    // Callbacks of the home page: a clicked notification's payload, and the in-app panel's
    // offer (true when the panel shows the reminder).
    std::function<void(const QString &payload)> onNotificationTap;
    std::function<std::optional<bool>(const InAppReminderOffer &)> onInAppReminder;

    // Seams: the bus (made on first init when none was set), the clock of task timers and
    // "now", and whether the application is in the foreground (false until set).
    void setBus(std::unique_ptr<NotificationBus> bus);
    void setClock(Clock *clock) { m_clock = clock ? clock : &Clock::system(); }
    void setForegroundProbe(std::function<bool()> probe) { m_foreground = std::move(probe); }
    // The level task notifications follow; the schedulers hand in the setting.
    void setPrivacyLevel(const QString &level) { m_privacyLevel = level; }
    QString privacyLevel() const { return m_privacyLevel; }
    // Forgets everything (tests).
    void resetForTesting();

    QCoro::Task<void> init();
    bool isInitialized() const { return m_initialized; }
    std::optional<bool> checkNotificationPermission();
    std::optional<bool> requestNotificationPermission();
    // Only checks again: there is no settings pane to open for a server that is missing.
    void openSystemNotificationSettings();
    std::optional<bool> canScheduleExactAlarms() const { return std::nullopt; }
    bool appIsForeground() const { return m_foreground && m_foreground(); }

    QCoro::Task<void> showReminderNotification(QString noteId, QString title, QString privacyLevel, QString kind);
    QCoro::Task<void> showScheduledNotification(std::optional<QString> linkedNoteId, QString id, QString title,
                                                int notificationId, bool shownBySystem, QString privacyLevel,
                                                qint64 remindAtMs, QString kind);
    QCoro::Task<void> scheduleZonedNotification(int notificationId, QString title, QString body, QString payload,
                                                QDateTime at);
    QCoro::Task<void> cancelScheduledNotifications();
    bool releaseScheduledOsId(int notificationId);
    int scheduledCount() const { return int(m_scheduledIds.size()); }

    int notifIdFor(const QString &key);
    NotificationContent buildNotificationContent(const QString &title, const QString &privacyLevel,
                                                 const QString &kind) const;
    static QString buildPayload(const std::optional<QString> &linkedNoteId, const QString &id, const QString &kind);
    static NotificationPayload parsePayload(const QString &text);

    // Task reminders.
    void scheduleAllTaskReminders(const QList<TaskReminderRecord> &records);
    void scheduleTaskReminder(const QDateTime &dueDate, const QString &taskId, const QString &title, int minutesBefore);
    void cancelTaskReminder(const QString &taskId);
    void cancelAllReminders();
    int taskTimerCount() const { return int(m_taskTimers.size()); }
    // The content of a task's due notification under the current privacy level.
    NotificationContent taskNotificationContent(const QString &title, const QDateTime &dueDate) const;

    bool pinToStatusBar(const QString &) { return false; }
    QCoro::Task<void> unpinFromStatusBar(QString noteId);
    bool isPinned(const QString &noteId) const { return m_pinned.contains(noteId); }

private:
    void showNow(int notificationId, const NotificationContent &content, const QString &payload);
    void showTaskNotification(const QString &taskId, const QString &title, const QDateTime &dueDate);
    void handleAction(quint32 serverId, const QString &actionKey);

    std::unique_ptr<NotificationBus> m_bus;
    Clock *m_clock = &Clock::system();
    std::function<bool()> m_foreground;
    QString m_privacyLevel = QStringLiteral("strict");
    bool m_initialized = false;
    int m_nextId = 1;
    QHash<QString, int> m_idForKey;
    QSet<QString> m_pinned;
    QSet<int> m_scheduledIds;
    QHash<QString, Clock::TimerId> m_taskTimers;
    QHash<int, quint32> m_serverIdFor;       // our id → the server's id of the notification shown
    QHash<quint32, QString> m_payloadFor;   // the server's id → the payload a click hands back
};

} // namespace zd
