/*
 * Runs the reminder services for the open vault and links their notifications to the window. A
 * start opens the history, reminder and receipt stores, applies the page's settings and then lets
 * the scheduler resync from the index; a stop cancels what is pending before it closes the stores.
 * Independently of the vault, connectReminderNotifications sends due reminders and notification
 * clicks to the in-app list and rebuilds the system schedule when the application becomes active
 * again.
 */
#include "main/wiring/reminder_wiring.h"

#include "main/home/home_in_app_reminders.h"
#include "main/home/home_page_state.h"
#include "models/note/note_entry.h"
#include "services/reminders/delivery_receipts.h"
#include "services/reminders/notification_service.h"
#include "services/reminders/reminder_history.h"
#include "services/reminders/reminder_index_follow.h"
#include "services/reminders/reminder_scheduler.h"
#include "services/reminders/reminder_store.h"
#include "services/reminders/system_notification_scheduler.h"
#include "services/vault/encrypted_repo.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QtDebug>

namespace zd {
namespace {

// Every vault of this application is encrypted under its master key.
constexpr bool kEncrypted = true;

QCoro::Task<void> startReminders(QPointer<HomePageState> page, QString folder) {
    // A failure here is only logged: the stores and timers below start even without working
    // notifications.
    try {
        co_await NotificationService::instance().init();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[NotificationService] init failed: " + errorMessage(e);
    }
    // The reminder files are sealed by the store of whichever vault the page has open.
    const auto store = [page]() -> EncryptedRepo * { return storeOf(page ? page->session() : nullptr); };
    // The three stores are opened one after another and awaited, so they are ready before the
    // resync at the end arms anything.
    co_await ReminderHistoryService::instance().init(folder, kEncrypted, store);
    co_await ReminderStore::instance().init(folder, kEncrypted, store);
    co_await DeliveryReceiptStore::instance().init(folder, kEncrypted, store);
    ReminderScheduler &scheduler = ReminderScheduler::instance();
    // Note reminders written into the index from here on arm their timers once written.
    followReminderIndexWrites();
    // Replaced at each vault start, so a single handler remains however often vaults are opened.
    // It rescans the library after a reminder has fired, unless the page is gone.
    scheduler.onReminderFired = [page](const QString &, const QString &) {
        if (!page)
            return;
        runDetachedTask(page->scan(), QStringLiteral("[ReminderScheduler] library refresh"));
    };
    // Without a page the settings are left as they were, but the resync still runs. The privacy
    // level goes to three services, each of which keeps its own; a new level has to reach all of
    // them.
    if (page) {
        const AppSettings &settings = page->settings();
        SystemNotificationScheduler &sys = SystemNotificationScheduler::instance();
        sys.updateEnabled(settings.systemNotificationsEnabled);
        sys.setPrivacyLevel(settings.notificationPrivacyLevel);
        scheduler.setPrivacyLevel(settings.notificationPrivacyLevel);
        NotificationService::instance().setPrivacyLevel(settings.notificationPrivacyLevel);
    }
    runDetachedTask(scheduler.resyncFromIndex(), QStringLiteral("[ReminderScheduler] resync"));
}

// The order matters: timers are cancelled first so that none fires into a closed store, then the
// vault's system notifications are withdrawn, and only after that wait are the stores disposed.
QCoro::Task<void> stopReminders() {
    ReminderScheduler::instance().cancelAllReminders();
    co_await SystemNotificationScheduler::instance().cancelAllForVault();
    ReminderStore::instance().dispose();
    DeliveryReceiptStore::instance().dispose();
    ReminderHistoryService::instance().dispose();
}

} // namespace

PerVaultService reminderVaultService(HomePageState &page) {
    PerVaultService s;
    s.name = QStringLiteral("reminders");
    const QPointer<HomePageState> p(&page);
    s.stop = [] { return stopReminders(); };
    s.start = [p](QString folder) { return startReminders(p, std::move(folder)); };
    return s;
}

void connectReminderNotifications(QWidget *window, InAppReminders &reminders) {
    NotificationService &service = NotificationService::instance();
    service.setForegroundProbe([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; });
    // A due reminder goes to the floating panel first; while the window is active and the
    // panel shows, no desktop notification follows. A click on one opens its note.
    const QPointer<InAppReminders> list(&reminders);
    // Passes on the answer of the list's arrive call. Once the list is gone it answers false, so
    // the reminder isn't reported as shown in the panel.
    service.onInAppReminder = [list](const InAppReminderOffer &offer) -> std::optional<bool> {
        if (!list)
            return false;
        InAppReminderInfo info;
        info.id = offer.id;
        info.title = offer.title;
        info.reminderType = offer.reminderType;
        info.noteId = offer.noteId;
        info.reminderId = offer.reminderId;
        info.remindAtMs = offer.remindAtMs;
        info.isStandalone = offer.isStandalone;
        return list->arrive(std::move(info));
    };
    service.onNotificationTap = [list](const QString &payload) {
        if (list && !payload.isEmpty())
            list->handleNotificationClick(payload);
    };
    // Without a GUI application or a window the callbacks above stay set, but resuming is not
    // followed.
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app || !window)
        return;
    // The window is the context object, so the connection ends with it. The last state is kept to
    // find the change itself: inactive to active counts as resumed, active to active doesn't.
    QObject::connect(app, &QGuiApplication::applicationStateChanged, window,
                     [last = std::make_shared<Qt::ApplicationState>(app->applicationState())](Qt::ApplicationState state) {
                         const bool resumed = state == Qt::ApplicationActive && *last != Qt::ApplicationActive;
                         *last = state;
                         // Between two vaults the store is closed, and there is nothing to build a
                         // schedule from.
                         if (resumed && ReminderStore::instance().isOpen())
                             SystemNotificationScheduler::instance().rebuildSchedule(QStringLiteral("app_resumed"));
                     });
}

} // namespace zd
