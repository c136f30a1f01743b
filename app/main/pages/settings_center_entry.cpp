/*
 * Opens the settings dialog over the home page and carries its changes into the running
 * application. openSettingsCenter fills a HomeSettingsInputs object from the page state and the
 * appearance root, shows the dialog and, once it has closed, configures sync for the vault that is
 * then open. While the dialog is up it calls back into that object, which forwards each action to
 * the page, a service or another dialog. The object reaches the page through a QPointer that is
 * tested before use. Changed records go through applyChangedSettings, which the about dialog uses
 * too.
 */
#include "main/pages/settings_center_entry.h"
#include "main/home/home_page_sync.h"
#include "main/home/home_page_locks.h"
#include "main/home/home_page_lan_hub_join.h"

#include "core/derived/derived_service.h"
#include "core/settings/settings_service.h"
#include "import/markdown_importer.h"
#include "services/diagnostics/diagnostic_service.h"
#include "services/files/file_service.h"
#include "services/notes/note_service.h"
#include "services/vault/encrypted_repo.h"
#include "views/settings/settings_vault_tools.h"
#include "l10n/localization_scope.h"
#include "main/wiring/agent_api_wiring.h"
#include "main/wiring/backup_wiring.h"
#include "main/wiring/embedding_wiring.h"
#include "main/home/home_page.h"
#include "core/review/store_review_link.h"
#include "main/pages/about_entry.h"
#include "main/wiring/review_prompt_wiring.h"
#include "main/pages/tag_center_entry.h"
#include "main/pages/user_guide_entry.h"
#include "main/vault/vault_open_maintenance.h"
#include "core/sync/sync_status.h"
#include "services/reminders/notification_service.h"
#include "services/reminders/reminder_scheduler.h"
#include "services/reminders/system_notification_scheduler.h"
#include "ui/common/material_icons.h"
#include "ui/library/status_dots.h"
#include "ui/common/movable_dialog.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/commands/shortcut_cheatsheet_dialog.h"
#include "views/settings/settings_dialog.h"
#include "views/settings/settings_prompts.h"
#include "views/settings/theme_color_picker.h"
#include "main/home/appearance_root.h"

#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QToolButton>

namespace zd {

namespace {

// The agent API server restarted from the settings in force; the page may be gone by then.
QCoro::Task<void> restartAgentApiFor(QPointer<HomePage> home) {
    // Unlike the void actions of the dialog, which quietly do nothing without a page, this one
    // fails with an error, so the awaiting caller does not take a restart that never ran for a
    // finished one.
    if (!home)
        throw StateError(QStringLiteral("the home page is closed"));
    QCoro::Task<void> restart = restartAgentApiServer(*home);
    co_await std::move(restart);
}

// The open vault of the home page as the history and extensions pages use it; nothing
// while no vault is open or the page is gone.
class HomeSettingsVaultTools final : public SettingsVaultTools {
public:
    explicit HomeSettingsVaultTools(HomePage &page) : m_home(&page) {}

    QCoro::Task<QByteArray> buildDiagnosticPackage() const override {
        const std::optional<MigrationVault> vault = migrationVault();
        // A package needs the page, an open repository and a vault folder; if one is absent the
        // task fails instead of producing a partial package.
        if (!m_home || !vault || !m_home->state().vaultFolder())
            throw StateError(QStringLiteral(
                "EncryptedRepo not initialized. Call EncryptedRepo.init() before accessing EncryptedRepo.to."));
        DiagnosticSources sources;
        sources.vaultRoot = vault->store->rootPath();
        sources.store = vault->store;
        sources.derived = &DerivedService::instance();
        sources.sync = &m_home->state().vaultSync().syncStatus();
        sources.migration = *vault;
        QCoro::Task<QByteArray> building = DiagnosticService::instance().buildPackageBytes(std::move(sources));
        co_return co_await std::move(building);
    }
    // Gathers borrowed pointers to the services and to the repository FileService holds. Nothing
    // is owned by the result, so it should be used while that repository stays open, not kept for
    // later.
    std::optional<MigrationVault> migrationVault() const override {
        FileService &files = FileService::instance();
        if (!m_home || !files.hasRepo())
            return std::nullopt;
        MigrationVault vault;
        vault.store = &files.repo();
        vault.documents = &MarkdownImporter::instance();
        // The password is looked up when the function is called, so the result reflects the cache
        // at that moment and no password is stored in the MigrationVault.
        vault.cachedNotePassword = [](const QString &id) { return FileService::instance().getCachedNpPassword(id); };
        vault.notes = &NoteService::instance();
        return vault;
    }

private:
    QPointer<HomePage> m_home;
};

// The home page's side of the settings dialog. The page may be gone when an action runs
// (they run after the dialog closed): then it does nothing.
class HomeSettingsInputs final : public SettingsDialogInputs {
public:
    // The vault tools get the page as well and guard it with their own QPointer, so either object
    // can notice its end without the other.
    explicit HomeSettingsInputs(HomePage &page) : m_home(&page), m_vaultTools(page) {}

    void onSettingsChanged(const AppSettings &settings) const override {
        if (m_home)
            applyChangedSettings(*m_home, settings);
    }
    // The dialog offers no recovery key set-up and no rows into the vault centre yet (their
    // screens are not there); its help page opens the user guide, the keyboard shortcuts, the
    // about box and the rating page.
    bool offersRecoveryKeySetup() const override { return false; }
    // The interface asks for a task even though the step is not offered, so one that completes
    // without doing anything is returned.
    QCoro::Task<void> onSetupRecoveryKey() const override { return noAction(); }
    void onLockAllNotes() const override {
        if (m_home)
            m_home->state().locks().lockAllNotes();
    }
    bool offersUserGuide() const override { return true; }
    void onOpenUserGuide() const override {
        if (m_home)
            openHelpPage(*m_home);
    }
    void onShowShortcuts() const override {
        // The callback returns void and cannot wait, so the dialog's task runs detached; the text
        // passed along labels that task. The other actions here that open a dialog do the same.
        if (m_home)
            runDetachedTask(showShortcutCheatsheet(m_home.data()), QStringLiteral("[Settings] keyboard shortcuts"));
    }
    bool offersAbout() const override { return true; }
    void onShowAbout() const override {
        if (m_home)
            runDetachedTask(showAboutDialogFromSettings(*m_home), QStringLiteral("[Settings] about"));
    }
    // The same condition decides the rating entry of the help menu, so the two places agree on
    // whether it is shown.
    bool offersRating() const override { return rateAppEntryVisible(); }
    void onRateApp() const override { openRateApp(); }
    void onOpenTagCenter() const override {
        if (m_home)
            runDetachedTask(openTagCenter(QPointer<QWidget>(m_home.data()), &m_home->state()),
                            QStringLiteral("[Settings] tag center"));
    }
    bool offersVaultCenter() const override { return false; }
    void onOpenVaultCenter() const override {}
    void onOpenVaultCenterAt(const QString &) const override {}
    // Another embedding model: the semantic index is rebuilt with it (after asking).
    void onEmbeddingModelChanged(const QString &previous, const QString &next) const override {
        if (m_home)
            runDetachedTask(zd::onEmbeddingModelChanged(m_home->state(), m_home->libraryControls(), m_home, previous, next),
                            QStringLiteral("[AI] embedding model change"));
    }
    // The appearance the root holds; without a root nothing changes.
    void onThemeModePrefChanged(const QString &preference) const override {
        if (m_home && m_home->appearanceRoot())
            m_home->appearanceRoot()->setThemeModePref(preference);
    }
    void onFollowEditorTintChanged(bool follow) const override {
        if (m_home && m_home->appearanceRoot())
            m_home->appearanceRoot()->setFollowEditorTint(follow);
    }
    void onSeedPicked(const QColor &color) const override {
        if (m_home && m_home->appearanceRoot())
            m_home->appearanceRoot()->pickSeed(color);
    }
    // The picker shows over the home page, above the settings dialog.
    QCoro::Task<std::optional<QString>> onPickColorHex(QWidget *context, QString currentHex) const override {
        // Without the page the picker falls back to the widget the dialog passed in. The cast
        // gives both branches the type QWidget *, which the conditional expression needs.
        return pickThemeColorHex(m_home ? static_cast<QWidget *>(m_home.data()) : context, std::move(currentHex));
    }
    void onResetHintCopies() const override { SettingsService::instance().resetHintCopies(); }
    QCoro::Task<void> onRestartAgentApi() const override { return restartAgentApiFor(m_home); }
    std::optional<bool> checkNotificationPermission() const override {
        return NotificationService::instance().checkNotificationPermission();
    }
    void openSystemNotificationSettings() const override { NotificationService::instance().openSystemNotificationSettings(); }
    bool remoteProbeUnsupported() const override {
        // Without a page the answer is false, meaning no limitation is reported.
        return m_home && m_home->state().vaultSync().syncStatus().status().remoteProbeUnsupported;
    }
    QCoro::Task<std::optional<QString>> pickFolder(QWidget *context, QString start) const override {
        return pickFolderInWindow(context, std::move(start));
    }
    QCoro::Task<std::optional<std::pair<int, int>>> pickTime(QWidget *context, int hour, int minute) const override {
        return pickTimeInWindow(context, hour, minute);
    }
    QCoro::Task<std::optional<QString>> askText(QWidget *context, QString label, QString hint,
                                                QString initial) const override {
        return askTextInWindow(context, std::move(label), std::move(hint), std::move(initial));
    }
    QCoro::Task<bool> confirm(QWidget *context, QString question, QString yes, QString no) const override {
        return confirmInWindow(context, std::move(question), std::move(yes), std::move(no));
    }
    // This computer's hub and the hubs nearby.
    bool offersLanHub() const override { return true; }
    void onJoinFromHub() const override {
        if (m_home)
            runDetachedTask(openLanHubJoinDialog(QPointer<HomePageState>(&m_home->state())),
                            QStringLiteral("[LanHub] join a vault from the hub"));
    }
    void onOpenHubVault() const override {
        if (m_home)
            runDetachedTask(openHubRepoJoinDialog(QPointer<HomePageState>(&m_home->state())),
                            QStringLiteral("[LanHub] open a vault of the hub folder"));
    }
    std::optional<QString> openVaultFolder() const override {
        return m_home ? m_home->state().vaultFolder() : std::nullopt;
    }
    // Without zd:: this member would call itself without end instead of the free function of the
    // same name.
    QString lanHubFailureText(LanHubStartFailure failure) const override { return zd::lanHubFailureText(failure); }
    sync::SyncStatusService *syncStatusService() const override {
        // The status service belongs to the page's sync object; callers get a borrowed pointer, or
        // null once the page is gone.
        return m_home ? &m_home->state().vaultSync().syncStatus() : nullptr;
    }

    // Points into this object, so the result is valid only as long as these inputs are.
    const SettingsVaultTools *vaultTools() const override { return &m_vaultTools; }

private:
    static QCoro::Task<void> noAction() { co_return; }

    QPointer<HomePage> m_home;
    HomeSettingsVaultTools m_vaultTools;
};

} // namespace

// Takes the whole record, not a difference, so a caller must start from a copy of the current
// settings or it will overwrite the fields it did not mean to touch. The steps run on every call,
// whichever field changed.
void applyChangedSettings(HomePage &page, const AppSettings &settings) {
    HomePageState &state = page.state();
    // The application's record (the root stores it), else the file directly.
    state.host().onSettingsChanged(settings);
    // Set before the backup scheduler is reconfigured, because that call receives the state as
    // well and should find the new record in it.
    state.setSettings(settings);
    // Notifications follow the switch and the privacy level at once.
    SystemNotificationScheduler &sys = SystemNotificationScheduler::instance();
    sys.updateEnabled(settings.systemNotificationsEnabled);
    // The same level goes to three places, the system scheduler, the reminder scheduler and the
    // notification service; leaving one out would let it go on with the old privacy level.
    sys.setPrivacyLevel(settings.notificationPrivacyLevel);
    ReminderScheduler::instance().setPrivacyLevel(settings.notificationPrivacyLevel);
    NotificationService::instance().setPrivacyLevel(settings.notificationPrivacyLevel);
    // Backups follow at once, while the dialog is still open.
    reconfigureBackupScheduler(state, settings);
    state.host().updateAgentApiServer();
}

QCoro::Task<void> openSettingsCenter(HomePage &page, std::optional<QString> initialSection) {
    QPointer<HomePage> home(&page);
    HomePageState &state = page.state();
    // The dialog is built around an open vault: its label below dereferences the folder, which
    // this check guarantees is there.
    if (!state.vaultFolder()) {
        QMessageBox::information(&page, S::current().pages_hint(),
                                 S::current().pages_please_open_a_vault_first());
        co_return;
    }
    // Shared ownership lets the builder's copy and the dialog use the inputs while this coroutine
    // is suspended.
    auto in = std::make_shared<HomeSettingsInputs>(page);
    in->settings = state.settings();
    in->initialSection = initialSection;
    // Only the last part of the path is shown: a vault in /home/me/Notes is labelled "Notes".
    in->vaultLabel = QFileInfo(*state.vaultFolder()).fileName();
    // Decided once from the page's width at opening: 634 gives the narrow layout, 635 the wide
    // one.
    in->narrowLayout = page.width() < 635;
    in->defaultBackupsDir = defaultBackupsDir();
    // Without an appearance root the three fields keep the defaults of the inputs, and the
    // matching callbacks change nothing.
    if (const std::shared_ptr<AppearanceRoot> &root = page.appearanceRoot()) {
        in->themeModePref = root->themeModePref();
        in->followEditorTint = root->followEditorTint();
        in->seedColor = root->seedColor();
    }

    QPointer<SettingsDialog> dialog;
    DialogBuilder builder = [&dialog, in](QWidget *parent) -> QWidget * {
        auto *d = new SettingsDialog(in, parent);
        dialog = d;
        return d;
    };
    co_await showMovableDialog(&page, builder, settingsDialogOptions());
    // The page may have been destroyed while the dialog was open. The reference `state` would then
    // dangle, so after the wait the state is reached through `home` alone.
    if (!home)
        co_return;
    // Runs after every close, whether or not something was changed, and asks for the state anew,
    // so it applies to the vault open now.
    co_await home->state().vaultSync().configureSyncForCurrentVault();
}

QToolButton *makeSettingsButton(HomePage &page, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("activity_settings"));
    button->setAutoRaise(true);
    button->setFixedSize(40, 48);
    button->setText(MaterialIcons::text(0xE8B8));
    button->setFont(MaterialIcons::font(26));
    // The button can be made before a localization is in place; the English word then stands in,
    // and the tooltip is not updated here later.
    button->setToolTip(S::hasCurrent() ? S::current().settings_title() : QStringLiteral("Settings"));
    QPointer<HomePage> home(&page);
    QObject::connect(button, &QToolButton::clicked, button, [home] {
        if (home)
            runDetachedTask(openSettingsCenter(*home), QStringLiteral("[Settings] open"));
    });
    return button;
}

} // namespace zd
