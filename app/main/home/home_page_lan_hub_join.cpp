/*
 * Lets the user take a vault over from a LAN hub by one of two routes: a network client built from
 * the hub in the settings, or a folder client on this computer's hub folder. Both show the
 * candidates in the same dialog, turn the chosen one into the cloud sync wizard's result type and
 * hand it to handleCloudSyncResult with the client that listed it. The picker only stores a hub in
 * the settings and then runs the network route. The coroutines hold the page by QPointer and test
 * it again after a wait before they use it, since it can close while a dialog is open.
 */
#include "main/home/home_page_lan_hub_join.h"

#include "core/lan_hub_client/lan_hub_sync_adapter.h"
#include "core/nearby/nearby_client.h"
#include "core/nearby/nearby_device_identity.h"
#include "core/settings/vault_paths.h"
#include "core/sync/local_folder_sync_adapter.h"
#include "core/sync/sync_account.h"
#include "l10n/localization_scope.h"
#include "main/home/home_page_cloud_sync.h"
#include "main/home/home_page_state.h"
#include "main/vault/cloud_sync_join.h"
#include "main/vault/vault_folders.h"
#include "main/vault/vault_reinit.h"
#include "ui/common/fixed_confirm.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/sync/lan_hub_join_dialog.h"
#include "views/sync/lan_hub_picker_dialog.h"
#include "services/lan_hub/lan_hub_service.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace zd {

namespace {

// Shows a message with one OK button and drops the answer. It returns at once when the page is
// gone or not shown, so a caller may pass a state it has not tested since its last wait.
QCoro::Task<void> hubJoinTell(QPointer<HomePageState> state, QString title, QString message) {
    if (!state || !state->shown())
        co_return;
    QList<SyncResultButton> ok{SyncResultButton{QStringLiteral("OK"), std::nullopt, true}};
    QCoro::Task<std::optional<QVariant>> shown = showFrostedSyncResultDialog(state->dialogParent(), title, message, ok);
    (void)co_await std::move(shown);
}

// An empty string stands for no open folder. Both joins take this value before their dialog opens
// and hand it to the listing beside the client.
QString hubJoinOpenVaultId(const HomePageState &state) {
    return state.vaultFolder() ? VaultReinit::fingerprintOf(*state.vaultFolder()) : QString();
}

// The result the join flow takes for a chosen vault of the hub.
QCoro::Task<CloudSyncWizardResult> hubJoinResultFor(LanHubJoinCandidate candidate, QString provider) {
    CloudSyncWizardResult result;
    // The provider is "lan_hub" for the network route and "local_folder" for the hub folder; the
    // second also needs localFolderPath, which its caller fills in afterwards.
    result.provider = provider;
    result.vault.vaultId = candidate.vaultId;
    result.vault.displayName = S::current().hub_join_vault_title(candidate.shortId());
    // A vault counts as encrypted exactly when its candidate has a key file.
    result.vault.isEncrypted = candidate.hasKeyFile;
    // This is the moment of the join in UTC, not the age of the vault on the hub.
    result.vault.createdAt = QDateTime::currentDateTimeUtc();
    QCoro::Task<QString> rootTask = defaultVaultsRoot();
    const QString root = co_await std::move(rootTask);
    // The local folder is named after the vault id, not the display title, so choosing the same
    // vault again leads to the same path under the default root.
    result.localPath = QDir(root).filePath(candidate.vaultId);
    co_return result;
}

} // namespace

QCoro::Task<void> openLanHubJoinDialog(QPointer<HomePageState> state) {
    if (!state || !state->shown())
        co_return;
    const AppSettings settings = state->settings();
    const QString fingerprint = settings.lanHubFingerprint.value_or(QString()).trimmed();
    const QString host = settings.lanHubHost.value_or(QString()).trimmed();
    // A missing port becomes 0, which the range test below turns down like any other value outside
    // 1 to 65535.
    const int port = settings.lanHubPort.value_or(0);
    // Exactly 64 lower-case hexadecimal digits pass; 63 digits or an upper-case letter lead to the
    // same hint as a missing host. The pattern is static, so it is built once.
    static const QRegularExpression fullFingerprint(QStringLiteral("^[0-9a-f]{64}$"));
    // Only a paired hub on a private address of the local network is ever contacted.
    if (!fullFingerprint.match(fingerprint).hasMatch() || host.isEmpty() || port <= 0 || port > 65535 ||
        !NearbyTransferClient::isAllowedTarget(host)) {
        QCoro::Task<void> told = hubJoinTell(state, S::current().hub_join_title(), S::current().hub_address_hint());
        co_await std::move(told);
        co_return;
    }
    std::shared_ptr<sync::LanHubSyncAdapter> client;
    // A handler may not contain co_await, so the error text is kept here and its dialog is shown
    // after the try block has ended.
    std::optional<QString> failure;
    try {
        QCoro::Task<NearbyDeviceIdentity> loading = NearbyIdentityStore::loadOrCreate();
        const NearbyDeviceIdentity identity = co_await std::move(loading);
        // The cast to 16 bits loses nothing, because the port was found to lie between 1 and 65535
        // above.
        client = std::make_shared<sync::LanHubSyncAdapter>(host, fingerprint, identity, quint16(port));
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    // A page that closed during the load ends the join silently. A failure is logged even then,
    // and hubJoinTell decides whether a dialog can still appear.
    if (failure || !state || !state->shown()) {
        if (failure) {
            qWarning().noquote() << QStringLiteral("[LanHub] joining from the hub failed: ") + *failure;
            QCoro::Task<void> told =
                hubJoinTell(state, S::current().hub_join_title(), S::current().hub_join_read_failed(*failure));
            co_await std::move(told);
        }
        co_return;
    }
    const QString current = hubJoinOpenVaultId(*state);
    // The lambda below holds its own shared pointer, so the client lives at least as long as the
    // dialog keeps the listing function.
    const std::shared_ptr<sync::SyncClient> listed = client;
    QCoro::Task<std::optional<LanHubJoinCandidate>> choosing = showLanHubJoinDialog(
        state->dialogParent(), [listed, current] { return listLanHubJoinCandidates(listed, current); });
    const std::optional<LanHubJoinCandidate> chosen = co_await std::move(choosing);
    if (chosen && state && state->shown()) {
        try {
            QCoro::Task<CloudSyncWizardResult> making = hubJoinResultFor(*chosen, QStringLiteral("lan_hub"));
            CloudSyncWizardResult result = co_await std::move(making);
            // Finding the default vaults root was another wait, so the page is tested once more
            // before its cloud sync part is used.
            if (state && state->shown()) {
                QCoro::Task<void> joining = state->cloudSync().handleCloudSyncResult(std::move(result), client);
                co_await std::move(joining);
            }
        } catch (const std::exception &e) {
            failure = errorMessage(e);
        }
    }
    // A finished join, a cancelled dialog, a closed page and a caught std::exception all come
    // through here, so the connection is closed before any error dialog waits for the user.
    client->close();
    if (failure) {
        qWarning().noquote() << QStringLiteral("[LanHub] joining from the hub failed: ") + *failure;
        QCoro::Task<void> told =
            hubJoinTell(state, S::current().hub_join_title(), S::current().hub_join_read_failed(*failure));
        co_await std::move(told);
    }
}

QCoro::Task<void> pickHubThenJoin(QPointer<HomePageState> state) {
    if (!state || !state->shown())
        co_return;
    QCoro::Task<std::optional<sync::LanHubCandidate>> picking = showLanHubPickerDialog(state->dialogParent());
    const std::optional<sync::LanHubCandidate> hub = co_await std::move(picking);
    if (!hub || !state || !state->shown())
        co_return;
    // Host, port and fingerprint are replaced together, because the join needs all three to
    // describe the same hub.
    const AppSettings next = state->settings().copyWith(
        {.lanHubHost = hub->host, .lanHubPort = int(hub->port), .lanHubFingerprint = hub->fingerprint});
    state->host().onSettingsChanged(next);
    // This must come before openLanHubJoinDialog, which reads the hub from the page's settings and
    // would otherwise use the earlier one.
    state->setSettings(next);
    try {
        QCoro::Task<void> applying = LanHubService::instance().applySettings(next);
        co_await std::move(applying);
    } catch (const std::exception &e) {
        // A service that does not take the settings is only logged: the join that follows builds
        // its own client and can go on.
        qWarning().noquote() << QStringLiteral("[LanHub] applySettings failed: ") + errorMessage(e);
    }
    QCoro::Task<void> joining = openLanHubJoinDialog(state);
    co_await std::move(joining);
}

QCoro::Task<void> openHubRepoJoinDialog(QPointer<HomePageState> state) {
    if (!state || !state->shown())
        co_return;
    const AppSettings settings = state->settings();
    const QString repo = settings.lanHubRepoPath.value_or(QString()).trimmed();
    // The folder is checked at each join, as it may have been moved or deleted since the setting
    // was made.
    if (repo.isEmpty() || !QFileInfo(repo).isDir()) {
        QCoro::Task<void> told = hubJoinTell(state, S::current().hub_repo_join_title(), S::current().hub_repo_missing());
        co_await std::move(told);
        co_return;
    }
    const auto client = std::make_shared<sync::LocalFolderSyncAdapter>(repo);
    const QString current = hubJoinOpenVaultId(*state);
    const std::shared_ptr<sync::SyncClient> listed = client;
    QCoro::Task<std::optional<LanHubJoinCandidate>> choosing = showLanHubJoinDialog(
        state->dialogParent(), [listed, current] { return listLanHubJoinCandidates(listed, current); });
    const std::optional<LanHubJoinCandidate> chosen = co_await std::move(choosing);
    if (!chosen || !state || !state->shown())
        co_return;
    // Sync moves to the hub folder unless it uses that folder already.
    const bool already = settings.syncProvider == QLatin1String("local_folder") &&
                         canonVaultPath(settings.localFolderPath.value_or(QString())) == canonVaultPath(repo);
    // The question is skipped only when the provider is already "local_folder" and both paths are
    // equal in canonical form. The same path stored under another provider still asks, since
    // joining changes the provider.
    if (!already) {
        FixedConfirmTexts texts;
        texts.objectName = QStringLiteral("hubRepoJoinConfirm");
        texts.title = S::current().hub_repo_join_title();
        texts.text = S::current().hub_repo_join_confirm();
        texts.no = S::current().hub_cancel();
        texts.yes = S::current().hub_repo_join_open();
        QCoro::Task<bool> asking = askFixedConfirm(state->dialogParent(), texts);
        const bool yes = co_await std::move(asking);
        if (!yes || !state || !state->shown())
            co_return;
    }
    std::optional<QString> failure;
    try {
        QCoro::Task<CloudSyncWizardResult> making = hubJoinResultFor(*chosen, QStringLiteral("local_folder"));
        CloudSyncWizardResult result = co_await std::move(making);
        // The shared helper knows only the vault, so the hub folder that the "local_folder"
        // provider works on is added here.
        result.localFolderPath = repo;
        if (state && state->shown()) {
            QCoro::Task<void> joining = state->cloudSync().handleCloudSyncResult(std::move(result), client);
            co_await std::move(joining);
        }
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (failure) {
        qWarning().noquote() << QStringLiteral("[LanHub] opening a vault of the hub folder failed: ") + *failure;
        QCoro::Task<void> told = hubJoinTell(state, S::current().hub_repo_join_title(), *failure);
        co_await std::move(told);
    }
}

// The mode is settled when the action is made, not when it runs, so an entry that outlives a
// settings change must ask for a new action. The page may close in between; each coroutine tests
// that first. A null page gives an action that does nothing.
std::function<void()> hubJoinEntryAction(QPointer<HomePageState> state) {
    if (!state)
        return [] {};
    switch (sync::decideHubJoinEntryMode(state->settings())) {
    case sync::HubJoinEntryMode::network:
        return [state] { runDetachedTask(openLanHubJoinDialog(state), QStringLiteral("[LanHub] joining from the hub")); };
    case sync::HubJoinEntryMode::localRepo:
        return [state] { runDetachedTask(openHubRepoJoinDialog(state), QStringLiteral("[LanHub] joining from the hub folder")); };
    case sync::HubJoinEntryMode::none:
        break;
    }
    return [state] { runDetachedTask(pickHubThenJoin(state), QStringLiteral("[LanHub] picking a hub to join from")); };
}

} // namespace zd
