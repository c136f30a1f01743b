#include "main/wiring/reminder_wiring.h"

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
    try {
        co_await NotificationService::instance().init();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[NotificationService] init failed: " + errorMessage(e);
    }
    // The reminder files are sealed by the store of whichever vault the page has open.
    const auto store = [page]() -> EncryptedRepo * { return storeOf(page ? page->session() : nullptr); };
    co_await ReminderHistoryService::instance().init(folder, kEncrypted, store);
    co_await ReminderStore::instance().init(folder, kEncrypted, store);
    co_await DeliveryReceiptStore::instance().init(folder, kEncrypted, store);
    ReminderScheduler &scheduler = ReminderScheduler::instance();
    // Note reminders written into the index from here on arm their timers once written.
    followReminderIndexWrites();
    scheduler.onReminderFired = [page](const QString &, const QString &) {
        if (!page)
            return;
        runDetachedTask(page->scan(), QStringLiteral("[ReminderScheduler] library refresh"));
    };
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

QCoro::Task<void> stopReminders() {
    ReminderScheduler::instance().cancelAllReminders();
    co_await SystemNotificationScheduler::instance().cancelAllForVault();
    ReminderStore::instance().dispose();
    DeliveryReceiptStore::instance().dispose();
    ReminderHistoryService::instance().dispose();
}

QCoro::Task<void> openTapped(QPointer<HomePageState> page, QPointer<QWidget> window, QString payload) {
    // The page sits inside the host's window: that window is the one brought back.
    if (QWidget *top = window ? window->window() : nullptr) {
        if (top->isMinimized())
            top->showNormal();
        top->show();
        top->raise();
        top->activateWindow();
    }
    const std::optional<QString> noteId = noteIdOfPayload(payload);
    if (!page || !noteId)
        co_return;
    // A note made since the library was last listed is found after listing it again.
    for (int attempt = 0; attempt < 2 && page; ++attempt) {
        if (attempt == 1)
            co_await page->scan();
        if (!page)
            co_return;
        for (const std::shared_ptr<NoteEntry> &note : page->notes()) {
            if (note && note->id() == *noteId) {
                co_await page->switchToNote(note);
                co_return;
            }
        }
    }
    qWarning().noquote() << "[NotificationService] The tapped notification's note is not in the library";
}

} // namespace

std::optional<QString> noteIdOfPayload(const QString &payload) {
    const NotificationPayload p = NotificationService::parsePayload(payload);
    if (p.noteId && !p.noteId->isEmpty())
        return p.noteId;
    if (p.linkedNoteId && !p.linkedNoteId->isEmpty())
        return p.linkedNoteId;
    return std::nullopt;
}

PerVaultService reminderVaultService(HomePageState &page) {
    PerVaultService s;
    s.name = QStringLiteral("reminders");
    const QPointer<HomePageState> p(&page);
    s.stop = [] { return stopReminders(); };
    s.start = [p](QString folder) { return startReminders(p, std::move(folder)); };
    return s;
}

void connectReminderNotifications(HomePageState &page, QWidget *window) {
    NotificationService &service = NotificationService::instance();
    service.setForegroundProbe([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; });
    // Without the floating panel no in-app handler takes due reminders: each one goes to the
    // desktop, and a click brings the window forward with its note.
    const QPointer<HomePageState> p(&page);
    const QPointer<QWidget> w(window);
    service.onNotificationTap = [p, w](const QString &payload) {
        runDetachedTask(openTapped(p, w, payload), QStringLiteral("[NotificationService] open tapped note"));
    };
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app || !window)
        return;
    QObject::connect(app, &QGuiApplication::applicationStateChanged, window,
                     [last = std::make_shared<Qt::ApplicationState>(app->applicationState())](Qt::ApplicationState state) {
                         const bool resumed = state == Qt::ApplicationActive && *last != Qt::ApplicationActive;
                         *last = state;
                         if (resumed && ReminderStore::instance().isOpen())
                             SystemNotificationScheduler::instance().rebuildSchedule(QStringLiteral("app_resumed"));
                     });
}

} // namespace zd
