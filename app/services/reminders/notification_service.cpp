/*
 * Turns due reminders into desktop notifications and leads clicks back to the application. Note
 * and standalone reminders are offered to onInAppReminder first; if the panel doesn't settle them,
 * they get a text for the privacy level and a payload and go to showNow. Task timers run on
 * m_clock and lead straight to showNow. showNow ties the service's own ids to the server's ids, so
 * that a repeated show replaces the earlier notification and a click finds its payload. init has
 * to run before reminders reach the desktop or timers are set.
 */
#include "services/reminders/notification_service.h"

#include "utils/calendar_days.h"
#include "l10n/app_localizations.h"
#include "utils/date_display.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <QtDebug>
#include <nlohmann/json.hpp>

namespace zd {
namespace {

// The translations of the display locale's language (German or Chinese; English for any other).
std::unique_ptr<AppLocalizations> texts() {
    // Only the language part counts, so de_AT and de_DE both become de.
    const QString language = displayLocale().left(2);
    return localizationsOrEnglish(QLocale(language));
}

// Stands in as the title when the privacy level hides the real one, or when the real one is empty
// at level "full".
const QString kProduct = QStringLiteral("Zodozad Erire");

QString pendingText() {
    return texts()->services_reminder_you_have_a_pending_reminder();
}

} // namespace

NotificationService &NotificationService::instance() {
    static NotificationService service;
    return service;
}

NotificationService::NotificationService() = default;

// Pending timer callbacks capture this, so they are cancelled before the object goes. The clock
// must therefore still be alive here.
NotificationService::~NotificationService() {
    cancelAllReminders();
}

// The callbacks capture this, which holds because the service owns the bus. A closed notification
// loses its payload, so a late action for its id is ignored. Setting a bus doesn't initialize the
// service; init still has to run.
void NotificationService::setBus(std::unique_ptr<NotificationBus> bus) {
    m_bus = std::move(bus);
    if (m_bus) {
        m_bus->onActionInvoked = [this](quint32 id, const QString &key) { handleAction(id, key); };
        m_bus->onClosed = [this](quint32 id) { m_payloadFor.remove(id); };
    }
}

void NotificationService::resetForTesting() {
    // The timers have to be cancelled while m_clock is still the clock that issued their ids;
    // further down it is switched back to the system clock.
    cancelAllReminders();
    m_bus.reset();
    m_initialized = false;
    m_nextId = 1;
    m_idForKey.clear();
    m_pinned.clear();
    m_scheduledIds.clear();
    m_serverIdFor.clear();
    m_payloadFor.clear();
    m_privacyLevel = QStringLiteral("strict");
    m_foreground = {};
    m_clock = &Clock::system();
    onNotificationTap = {};
    onInAppReminder = {};
}

QCoro::Task<void> NotificationService::init() {
    if (m_initialized)
        co_return;
    qInfo().noquote() << "[NotificationService] Initializing on linux...";
    try {
        // A bus set beforehand is kept, which lets tests run init without D-Bus.
        if (!m_bus)
            setBus(makeDBusNotificationBus());
        // Set before the server is looked for, so a missing server only causes a warning and later
        // notifications are still attempted.
        m_initialized = true;
        qInfo().noquote() << "[NotificationService] ✅ Initialized on linux";
        const bool server = m_bus->hasServer();
        qInfo().noquote() << "[NotificationService] notification server present:" << server;
        if (!server)
            qWarning().noquote() << "[NotificationService] ⚠️ No notification server on the session bus. System "
                                    "notifications will not appear.";
    } catch (const std::exception &e) {
        // Creating the bus may itself have failed, leaving m_bus null. That is why the methods
        // that use the bus check it as well as, or instead of, this flag.
        m_initialized = true;
        qWarning().noquote() << "[NotificationService] ⚠️ Init warning (will still attempt notifications):"
                             << errorMessage(e);
    }
}

// Has three answers: true or false for a server being present or not, and none when the service
// isn't initialized or the query failed.
std::optional<bool> NotificationService::checkNotificationPermission() {
    if (!m_initialized || !m_bus)
        return std::nullopt;
    try {
        return m_bus->hasServer();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[NotificationService] checkNotificationPermission failed:" << errorMessage(e);
    }
    return std::nullopt;
}

// There is no permission prompt to show, so this asks the same question as
// checkNotificationPermission.
std::optional<bool> NotificationService::requestNotificationPermission() {
    if (!m_initialized || !m_bus)
        return std::nullopt;
    try {
        return m_bus->hasServer();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[NotificationService] requestNotificationPermission failed:" << errorMessage(e);
    }
    return std::nullopt;
}

void NotificationService::openSystemNotificationSettings() {
    const std::optional<bool> granted = requestNotificationPermission();
    if (!granted || !*granted)
        qWarning().noquote() << "[NotificationService] openSystemNotificationSettings: no notification server runs";
}

void NotificationService::handleAction(quint32 serverId, const QString &actionKey) {
    // "default" is the key the freedesktop interface uses for a click on the notification itself.
    // showNow registers that key and no other.
    if (actionKey != QLatin1String("default"))
        return;
    // An id that is unknown or already closed yields an empty string, the same as an empty
    // payload, and neither reaches the tap callback.
    const QString payload = m_payloadFor.value(serverId);
    if (payload.isEmpty())
        return;
    qInfo().noquote() << "[NotificationService] Notification tapped:" << payload;
    if (onNotificationTap)
        onNotificationTap(payload);
}

// For a task titled "Buy milk", "full" gives that title with the current time, and "normal" gives
// a general heading with the title as body. Any other level, "strict" or a misspelt one included,
// falls through to the texts that reveal nothing of the title.
NotificationContent NotificationService::buildNotificationContent(const QString &title, const QString &level,
                                                                  const QString &kind) const {
    if (level == QLatin1String("full")) {
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(m_clock->nowMs(), Qt::LocalTime);
        return {title.isEmpty() ? kProduct : title, timeText(now)};
    }
    if (level == QLatin1String("normal")) {
        if (kind == QLatin1String("task"))
            return {texts()->services_reminder_task_due_soon(), title};
        return {texts()->services_reminder_note_reminder(), title};
    }
    return {kProduct, pendingText()};
}

// Differs from the general content only at level "full", where the body carries the title and the
// time the task is due instead of the time of showing.
NotificationContent NotificationService::taskNotificationContent(const QString &title, const QDateTime &due) const {
    if (m_privacyLevel != QLatin1String("full"))
        return buildNotificationContent(title, m_privacyLevel, QStringLiteral("task"));
    const QString time = timeText(due);
    const QString body = texts()->services_reminder_task_due_at(title, time);
    return {texts()->services_reminder_task_due_soon_2(), body};
}

// Notes and tasks travel as their bare id. A standalone reminder r1 linked to note n5 becomes a
// JSON object with type "standalone", reminderId "r1" and linkedNoteId "n5"; without a link the
// last key is left out. parsePayload reads both forms, so the two must change together.
QString NotificationService::buildPayload(const std::optional<QString> &linkedNoteId, const QString &id,
                                          const QString &kind) {
    if (kind != QLatin1String("standalone"))
        return id;
    Json j = Json::object();
    j["type"] = "standalone";
    j["reminderId"] = toStd(id);
    if (linkedNoteId)
        j["linkedNoteId"] = toStd(*linkedNoteId);
    return dumpJsonString(j);
}

// Never fails: whatever isn't a well-formed object comes back as type "note" with the whole text
// as noteId, which is also how a bare id is read.
NotificationPayload NotificationService::parsePayload(const QString &text) {
    NotificationPayload plain;
    plain.noteId = text;
    if (!text.startsWith(QLatin1Char('{')))
        return plain;
    const std::optional<Json> j = parseJson(text);
    if (!j || !j->is_object())
        return plain;
    NotificationPayload out;
    out.noteId.reset();
    // A missing key is accepted and leaves its target empty, but a key holding something other
    // than a string returns false, and the whole text is then treated as a bare id.
    const auto field = [&](const char *key, std::optional<QString> &into) {
        if (!j->contains(key))
            return true;
        if (!(*j)[key].is_string())
            return false;
        into = fromStd((*j)[key].get<std::string>());
        return true;
    };
    std::optional<QString> type;
    if (!field("type", type) || !field("noteId", out.noteId) || !field("reminderId", out.reminderId) ||
        !field("linkedNoteId", out.linkedNoteId))
        return plain;
    out.type = type.value_or(QStringLiteral("note"));
    return out;
}

// Gives each key one id for the life of the service: "task_a" gets 1, "note_b" gets 2, and
// "task_a" asked again still gets 1. The stable id is what lets showNow find the notification to
// replace.
int NotificationService::notifIdFor(const QString &key) {
    const auto it = m_idForKey.constFind(key);
    if (it != m_idForKey.constEnd())
        return *it;
    const int id = m_nextId++;
    m_idForKey.insert(key, id);
    return id;
}

void NotificationService::showNow(int notificationId, const NotificationContent &content, const QString &payload) {
    if (!m_bus)
        return;
    try {
        // 0 means nothing was shown under this id yet, and the bus then opens a new notification
        // instead of replacing one.
        const quint32 previous = m_serverIdFor.value(notificationId, 0);
        // The list alternates between key and visible label, as the freedesktop interface expects.
        const QStringList actions{QStringLiteral("default"), texts()->services_reminder_open()};
        const quint32 serverId = m_bus->notify(previous, content.title, content.body, actions);
        // The server may answer a replacement with a new id. If 7 was replaced and 9 comes back,
        // the payload kept for 7 is dropped so that it doesn't linger.
        if (previous != 0 && previous != serverId)
            m_payloadFor.remove(previous);
        // Both maps change only after notify has succeeded, so a failed show leaves the earlier
        // notification's links as they were.
        m_serverIdFor.insert(notificationId, serverId);
        m_payloadFor.insert(serverId, payload);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[NotificationService] Show failed:" << errorMessage(e);
    }
}

QCoro::Task<void> NotificationService::showReminderNotification(QString noteId, QString title, QString level,
                                                                QString kind) {
    std::optional<bool> taken;
    // The offer comes before the check for initialization, so the panel still works when the
    // desktop side isn't ready.
    if (onInAppReminder) {
        InAppReminderOffer offer{noteId, title, kind, noteId, std::nullopt, m_clock->nowMs(), false};
        taken = onInAppReminder(offer);
    }
    // Both conditions are needed: a reminder the panel took while the application is in the
    // background still goes to the desktop. No answer counts as not taken.
    if (taken.value_or(false) && appIsForeground()) {
        qInfo().noquote() << "[NotificationService] Foreground — in-app panel only for" << noteId;
        co_return;
    }
    if (!m_initialized) {
        qInfo().noquote() << "[NotificationService] Not initialized, in-app only for" << noteId;
        co_return;
    }
    // Kind and id together form the key, so a note n1 and a task n1 don't replace each other. For
    // kind "task" the key equals the one showTaskNotification uses, and those two do replace each
    // other.
    showNow(notifIdFor(kind + QLatin1Char('_') + noteId), buildNotificationContent(title, level, kind), noteId);
    qInfo().noquote() << "[NotificationService] Reminder notification shown:" << noteId << "(" + kind + ")";
}

QCoro::Task<void> NotificationService::showScheduledNotification(std::optional<QString> linkedNoteId, QString id,
                                                                 QString title, int notificationId, bool shownBySystem,
                                                                 QString level, qint64 remindAtMs, QString kind) {
    // Decides what id means: for a standalone reminder it is the reminder's own id and the note is
    // the optional link; for other kinds it is the note's id.
    const bool standalone = kind == QLatin1String("standalone");
    std::optional<bool> taken;
    if (onInAppReminder) {
        InAppReminderOffer offer{id,
                                 title,
                                 kind,
                                 standalone ? linkedNoteId : std::optional<QString>(id),
                                 standalone ? std::optional<QString>(id) : std::nullopt,
                                 remindAtMs,
                                 standalone};
        taken = onInAppReminder(offer);
    }
    const QString occ = QString::number(notificationId);
    if (taken.value_or(false) && appIsForeground()) {
        qInfo().noquote() << "[NotificationService] Foreground — in-app panel only for" << id << "(occ=" + occ + ")";
        co_return;
    }
    // Checked only after the offer, so the panel hears of the reminder even when its desktop
    // notification is left to the system.
    if (shownBySystem) {
        qInfo().noquote() << "[NotificationService] OS schedule owns delivery for" << id << "(occ=" + occ + ")";
        co_return;
    }
    if (!m_initialized) {
        qInfo().noquote() << "[NotificationService] Not initialized, in-app only for" << id;
        co_return;
    }
    // The caller's id is used directly, not one from notifIdFor, so showing the same
    // notificationId again replaces the earlier notification.
    showNow(notificationId, buildNotificationContent(title, level, kind), buildPayload(linkedNoteId, id, kind));
    qInfo().noquote() << "[NotificationService] Scheduled notification shown: noteId=" + id + ", occId=" + occ;
}

QCoro::Task<void> NotificationService::scheduleZonedNotification(int notificationId, QString, QString, QString,
                                                                 QDateTime at) {
    // No system schedule here: the registration is remembered and the in-app timer shows it.
    if (!m_initialized || !m_bus)
        co_return;
    const qint64 atMs = at.isValid() ? at.toMSecsSinceEpoch() : 0;
    // The time must lie strictly ahead: with now at 1000, 1000 is refused and 1001 is registered.
    if (!at.isValid() || atMs <= m_clock->nowMs()) {
        qWarning().noquote() << "[NotificationService] zonedSchedule failed: the time is not in the future";
        co_return;
    }
    m_scheduledIds.insert(notificationId);
    qInfo().noquote() << "[NotificationService] zonedSchedule registered: id=" + QString::number(notificationId) +
                             ", at=" + (at.timeSpec() == Qt::LocalTime ? isoLocalWithMs(atMs) : isoLocalWithMs(at));
}

// Forgets the registrations only; notifications already on screen and the task timers stay.
QCoro::Task<void> NotificationService::cancelScheduledNotifications() {
    m_scheduledIds.clear();
    co_return;
}

bool NotificationService::releaseScheduledOsId(int notificationId) {
    // The system never shows a scheduled item here, so the caller always delivers it.
    m_scheduledIds.remove(notificationId);
    return false;
}

// Replaces the whole set: tasks absent from records lose their timers too. Records with no
// minutes, or with zero or fewer, get none. The logged number counts the timers really pending, so
// reminders whose time has passed aren't in it.
void NotificationService::scheduleAllTaskReminders(const QList<TaskReminderRecord> &records) {
    cancelAllReminders();
    for (const TaskReminderRecord &r : records)
        if (r.reminderMinutes && *r.reminderMinutes > 0)
            scheduleTaskReminder(r.dueDate, r.noteId, r.title, *r.reminderMinutes);
    qInfo().noquote() << "[NotificationService] Scheduled" << m_taskTimers.size() << "reminders out of"
                      << records.size() << "tasks";
}

void NotificationService::scheduleTaskReminder(const QDateTime &dueDate, const QString &taskId, const QString &title,
                                               int minutesBefore) {
    if (!m_initialized)
        return;
    // Runs before the time check, so moving a task to a time already past also removes its old
    // timer.
    cancelTaskReminder(taskId);
    // A task due at 3,600,000 with 10 minutes' notice fires at 3,000,000; with now at 2,400,000
    // the delay is 600,000, or 10 min. The product is taken in 64 bits because an int would
    // overflow above 35,791 minutes. A delay of exactly 0 still gets a timer.
    const qint64 at = dueDate.toMSecsSinceEpoch() - qint64(minutesBefore) * 60'000;
    const qint64 delay = at - m_clock->nowMs();
    if (delay < 0) {
        qInfo().noquote() << "[NotificationService] Reminder time already passed for" << taskId;
        return;
    }
    qInfo().noquote() << "[NotificationService] Scheduling reminder for" << taskId << "in" << delay / 60'000 << "min";
    // The callback holds copies of the title and due date, so an edited task must be scheduled
    // again for the change to show.
    const Clock::TimerId timer = m_clock->startTimer(delay, [this, taskId, title, dueDate] {
        // The entry goes first, so m_taskTimers holds pending timers only and no later cancel is
        // given the id of one that has fired.
        m_taskTimers.remove(taskId);
        showTaskNotification(taskId, title, dueDate);
    });
    m_taskTimers.insert(taskId, timer);
}

void NotificationService::showTaskNotification(const QString &taskId, const QString &title, const QDateTime &dueDate) {
    if (!m_initialized)
        return;
    showNow(notifIdFor(QStringLiteral("task_") + taskId), taskNotificationContent(title, dueDate), taskId);
    qInfo().noquote() << "[NotificationService] Notification shown for" << taskId;
}

void NotificationService::cancelTaskReminder(const QString &taskId) {
    const auto it = m_taskTimers.find(taskId);
    if (it == m_taskTimers.end())
        return;
    m_clock->cancelTimer(*it);
    m_taskTimers.erase(it);
}

void NotificationService::cancelAllReminders() {
    for (Clock::TimerId t : std::as_const(m_taskTimers))
        m_clock->cancelTimer(t);
    m_taskTimers.clear();
}

QCoro::Task<void> NotificationService::unpinFromStatusBar(QString noteId) {
    if (m_bus) {
        // Looked up directly and not through notifIdFor, which would hand out a new id for a note
        // that has none.
        const auto key = m_idForKey.constFind(QStringLiteral("pin_") + noteId);
        if (key != m_idForKey.constEnd() && m_serverIdFor.contains(*key)) {
            try {
                m_bus->closeNotification(m_serverIdFor.value(*key));
            } catch (const std::exception &e) {
                qWarning().noquote() << "[NotificationService] unpin failed:" << errorMessage(e);
            }
        }
        // Reached even when closing failed, so the note no longer counts as pinned in either case.
        m_pinned.remove(noteId);
        qInfo().noquote() << "[NotificationService] Unpinned from status bar:" << noteId;
    }
    co_return;
}

} // namespace zd
