/*
 * Opens the settings dialog from a button and puts each change it reports into force.
 * openSettingsCenter fills a SettingsDialogInputs with the current settings and callbacks, shows
 * the dialog, suspends until it closes and then has sync configured again. Changes made meanwhile
 * arrive through onSettingsChanged and go to applyChangedSettings, which passes them to the
 * settings store, the page state, notifications, backups and the agent API hook. The page can be
 * destroyed during the wait, so the callbacks and the code after it reach the page through a
 * QPointer.
 */
#include "main/settings_center_entry.h"

#include "core/settings/settings_service.h"
#include "l10n/localization_scope.h"
#include "main/agent_api_wiring.h"
#include "main/backup_wiring.h"
#include "main/embedding_wiring.h"
#include "main/home_page.h"
#include "main/tag_center_entry.h"
#include "main/vault_open_maintenance.h"
#include "core/sync/sync_status.h"
#include "services/reminders/notification_service.h"
#include "services/reminders/reminder_scheduler.h"
#include "services/reminders/system_notification_scheduler.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/settings/settings_dialog.h"

#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QToolButton>

namespace zd {

namespace {

// Takes the settings by value: the coroutine frame then owns a copy while the save is pending,
// whatever happens to the caller's object. A failed save is only logged, and the new settings stay
// in force for this run.
QCoro::Task<void> saveSettingsFile(AppSettings settings) {
    try {
        co_await SettingsService::instance().saveApp(settings);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Settings] saving the settings failed: ") + QString::fromUtf8(e.what());
    }
}

// The agent API server restarted from the settings in force; the page may be gone by then.
QCoro::Task<void> restartAgentApiFor(QPointer<HomePage> home) {
    // A closed page raises instead of returning, so whoever awaits the task does not take it for a
    // completed restart.
    if (!home)
        throw StateError(QStringLiteral("the home page is closed"));
    QCoro::Task<void> restart = restartAgentApiServer(*home);
    co_await std::move(restart);
}

} // namespace

void applyChangedSettings(HomePage &page, const AppSettings &settings) {
    HomePageState &state = page.state();
    // The application's record (the root stores it), else the file directly.
    if (state.hooks().onSettingsChanged)
        state.hooks().onSettingsChanged(settings);
    else
        runDetachedTask(saveSettingsFile(settings), QStringLiteral("[Settings] save"));
    state.setSettings(settings);
    // Notifications follow the switch and the privacy level at once.
    SystemNotificationScheduler &sys = SystemNotificationScheduler::instance();
    sys.updateEnabled(settings.systemNotificationsEnabled);
    sys.setPrivacyLevel(settings.notificationPrivacyLevel);
    ReminderScheduler::instance().setPrivacyLevel(settings.notificationPrivacyLevel);
    NotificationService::instance().setPrivacyLevel(settings.notificationPrivacyLevel);
    // Backups follow at once, while the dialog is still open.
    reconfigureBackupScheduler(state, settings);
    // The hook gets no arguments, so it comes after setSettings: the state already holds the new
    // values when it runs.
    if (state.hooks().updateAgentApiServer)
        state.hooks().updateAgentApiServer();
}

QCoro::Task<void> openSettingsCenter(HomePage &page, std::optional<QString> initialSection) {
    // The reference `page` may dangle once the coroutine has been suspended; after the wait below
    // only `home` may be used.
    QPointer<HomePage> home(&page);
    HomePageState &state = page.state();
    if (!state.vaultFolder()) {
        QMessageBox::information(&page, S::pick(QStringLiteral("Hint"), QStringLiteral("Hinweis"), QStringLiteral("提示")),
                                 S::pick(QStringLiteral("Please open a vault first"),
                                         QStringLiteral("Öffne zuerst einen Tresor"), QStringLiteral("请先打开一个笔记库")));
        co_return;
    }
    SettingsDialogInputs in;
    in.settings = state.settings();
    in.initialSection = initialSection;
    in.onSettingsChanged = [home](const AppSettings &s) {
        if (home)
            applyChangedSettings(*home, s);
    };
    in.vaultLabel = QFileInfo(*state.vaultFolder()).fileName();
    // Decided once, from the width at opening: 634 gives the narrow layout, 635 does not.
    in.narrowLayout = page.width() < 635;
    in.onLockAllNotes = [home] {
        if (home)
            home->state().lockAllNotes();
    };
    in.onOpenTagCenter = [home] {
        if (home)
            runDetachedTask(openTagCenter(QPointer<QWidget>(home.data()), &home->state()),
                            QStringLiteral("[Settings] tag center"));
    };
    in.onRestartAgentApi = [home] { return restartAgentApiFor(home); };
    // Another embedding model: the semantic index is rebuilt with it (after asking).
    in.onEmbeddingModelChanged = [home](const QString &previous, const QString &next) {
        if (home)
            runDetachedTask(onEmbeddingModelChanged(home->state(), home->libraryControls(), home, previous, next),
                            QStringLiteral("[AI] embedding model change"));
    };
    in.defaultBackupsDir = defaultBackupsDir();
    // Reads the sync status at the time of the call and answers false once the page is gone.
    in.remoteProbeUnsupported = [home] { return home && home->state().syncStatus().status().remoteProbeUnsupported; };
    in.checkNotificationPermission = [] { return NotificationService::instance().checkNotificationPermission(); };
    in.openSystemNotificationSettings = [] { NotificationService::instance().openSystemNotificationSettings(); };

    QPointer<SettingsDialog> dialog;
    // The builder holds its own copy of `in` but only a reference to `dialog`, which stays valid
    // because this frame is kept alive while it is suspended in the wait.
    DialogBuilder builder = [&dialog, in](QWidget *parent) -> QWidget * {
        auto *d = new SettingsDialog(in, parent);
        dialog = d;
        return d;
    };
    co_await showMovableDialog(&page, builder, settingsDialogOptions());
    if (!home)
        co_return;
    // Runs after the dialog closes whether or not a setting was changed.
    co_await home->state().configureSyncForCurrentVault();
}

QToolButton *makeSettingsButton(HomePage &page, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("activity_settings"));
    button->setAutoRaise(true);
    button->setFixedSize(40, 48);
    button->setText(MaterialIcons::text(0xE8B8));
    button->setFont(MaterialIcons::font(26));
    // Without a current localization the tooltip falls back to a fixed English text, so the button
    // can be built before one is set.
    button->setToolTip(S::hasCurrent() ? S::current().settings_title() : QStringLiteral("Settings"));
    QPointer<HomePage> home(&page);
    // The connection ends with the button, not with the page, so the page is tested on each click.
    QObject::connect(button, &QToolButton::clicked, button, [home] {
        if (home)
            runDetachedTask(openSettingsCenter(*home), QStringLiteral("[Settings] open"));
    });
    return button;
}

} // namespace zd
