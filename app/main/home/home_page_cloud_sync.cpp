// The home page's side of joining a vault that another device syncs: the cloud sync wizard
// and the join flow over its answer.
#include "main/home/home_page_cloud_sync.h"

#include "main/vault/cloud_sync_join.h"
#include "main/home/home_page_state.h"
#include "main/vault/vault_switch.h"
#include "main/vault/vault_folders.h"
#include "main/vault/vault_labels.h"
#include "main/vault/vault_password_prompts.h"
#include "main/vault/vault_reinit.h"

#include "core/channel/distribution_channel.h"
#include "core/settings/settings_service.h"
#include "core/settings/vault_paths.h"
#include "core/sync/connection_profiles.h"
#include "utils/errors.h"
#include "views/onboarding/open_vault_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

namespace zd {

namespace {

// The device's vault folders: the recent vaults, then the default vaults folder's direct
// subfolders, each once, kept when they hold a key file.
QCoro::Task<QStringList> listLocalVaultDirs() {
    // The candidates keep the spelling they were found with, while seen holds the canonical form.
    // A folder met twice is listed once, under its spelling in the recent vaults if it is there.
    QStringList candidates;
    QSet<QString> seen;
    const RecentVaultsRead recents = co_await readRecentVaults();
    // A problem is only logged; the paths that did come back are still used.
    if (recents.problem)
        qWarning().noquote() << QStringLiteral("[CloudSync] recent vaults unreadable: ") + *recents.problem;
    for (const QString &path : recents.paths)
        if (!seen.contains(canonVaultPath(path))) {
            seen.insert(canonVaultPath(path));
            candidates << path;
        }
    try {
        const QString root = co_await defaultVaultsRoot();
        QDir dir(root);
        // A root that does not exist adds nothing, and symbolic links in it are skipped.
        if (dir.exists())
            for (const QFileInfo &info : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
                if (!seen.contains(canonVaultPath(info.absoluteFilePath()))) {
                    seen.insert(canonVaultPath(info.absoluteFilePath()));
                    candidates << info.absoluteFilePath();
                }
    } catch (const std::exception &e) {
        // Without the default folder the recent vaults found above still make up the answer.
        qWarning().noquote() << QStringLiteral("[CloudSync] default vaults folder unavailable: ") + errorMessage(e);
    }
    // The key file is tested last, for both sources alike. With recents A and B and a default
    // folder holding B and C, the candidates are A, B and C; if C has no mk.json, the result is A
    // and B.
    QStringList out;
    for (const QString &path : candidates)
        if (QFileInfo(QDir(path).filePath(QStringLiteral("mk.json"))).isFile())
            out << path;
    co_return out;
}

} // namespace

HomePageCloudSync::HomePageCloudSync(HomePageState &state) : m_state(state) {}

// Defined here because the header only declares CloudSyncJoin, and unique_ptr needs the full type
// to delete it.
HomePageCloudSync::~HomePageCloudSync() = default;

// Built on first use and kept, so later calls share one join object. Its hooks hold a guarded
// pointer to the page's state, as a join can still be waiting when the page goes; they then give
// empty answers or do nothing.
CloudSyncJoin &HomePageCloudSync::cloudSyncJoin() {
    if (!m_cloudSyncJoin) {
        QPointer<HomePageState> self(&m_state);
        CloudJoinHooks hooks;
        hooks.shown = [self] { return self && self->shown(); };
        hooks.context = [self]() -> QWidget * { return self ? self->dialogParent() : nullptr; };
        hooks.settings = [self] { return self ? self->settings() : AppSettings{}; };
        hooks.setSettings = [self](AppSettings s) {
            if (self)
                self->setSettings(s);
        };
        hooks.settingsService = &SettingsService::instance();
        hooks.localVaultDirs = [] { return listLocalVaultDirs(); };
        hooks.fingerprintOf = [](QString folder) { return VaultReinit::fingerprintOf(folder); };
        hooks.openVault = [self](QString folder) -> QCoro::Task<bool> {
            // A page that is gone answers like a vault that did not open.
            if (!self)
                co_return false;
            const bool opened = co_await self->reinitForVault(folder, true);
            co_return opened;
        };
        hooks.setSessionPassword = [self](QString password, QString folder) {
            if (self)
                self->vaultSwitch().setSessionPasswordFor(std::move(password), std::move(folder));
        };
        hooks.clearSessionPasswordFor = [self](QString folder) {
            // Taking the password is what removes it; the value itself is thrown away.
            if (self)
                (void)self->vaultSwitch().takeSessionPasswordFor(folder);
        };
        hooks.writeVaultLabel = [](QString folder, QString label) {
            return VaultLabels::writeVaultLabel(std::move(folder), std::move(label));
        };
        hooks.rebuild = [self] {
            if (self)
                self->rebuildWith([] {});
        };
        hooks.startSync = [self](QString folder) {
            // The callback is read when a vault is ready, so it may be set after the join object
            // was built. While none is set, no sync is started here.
            if (self && self->cloudSync().onJoinedVaultReady)
                self->cloudSync().onJoinedVaultReady(std::move(folder));
        };
        m_cloudSyncJoin = std::make_unique<CloudSyncJoin>(std::move(hooks));
    }
    return *m_cloudSyncJoin;
}

QCoro::Task<void> HomePageCloudSync::openCloudSyncWizard(QString parentFolder, bool skipCredentials) {
    // Started from a button without anyone awaiting it: a failure is logged and said here.
    QPointer<HomePageState> self(&m_state);
    // Kept outside the try block so that the report comes after the wizard's task has ended. The
    // log gets the message in any case, the toast only when the page still exists and is shown.
    std::optional<QString> failure;
    try {
        co_await runCloudSyncWizard(parentFolder, skipCredentials);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (failure) {
        qWarning().noquote() << QStringLiteral("[CloudSync] sync from the cloud failed: ") + *failure;
        if (self && self->shown())
            self->showToast(*failure);
    }
}

// Lets its errors through to the caller. An unshown page or a wizard that returns no result ends
// it quietly.
QCoro::Task<void> HomePageCloudSync::runCloudSyncWizard(QString parentFolder, bool skipCredentials) {
    QPointer<HomePageState> self(&m_state);
    if (!m_state.shown())
        co_return;
    const QString url = m_state.m_settings.webdavUrl.value_or(QString()).trimmed();
    const QString user = m_state.m_settings.webdavUser.value_or(QString()).trimmed();
    std::optional<QString> stored;
    // The keychain is asked only when both parts are there, under the trimmed address and user
    // joined by a bar: address U and user bob look up "U|bob". Otherwise stored stays empty.
    if (!url.isEmpty() && !user.isEmpty())
        stored = co_await sync::SyncKeychain::tryReadPassword(url + QLatin1Char('|') + user);
    // self must be tested first: m_state is a plain reference and may not be touched once the page
    // is gone. The same order is kept after the wizard.
    if (!self || !m_state.shown())
        co_return;
    const bool skip = sync::shouldSkipSyncCredentialStep(skipCredentials, stored);
    const bool multi = channelConfigFor(kChannel()).multiVaultCloudSync;
    const std::optional<CloudSyncWizardResult> result =
        co_await showCloudSyncWizard(m_state.dialogParent(), multi, parentFolder, stored, m_state.m_settings.webdavUrl,
                                     m_state.m_settings.webdavUser, skip);
    if (!self || !result || !m_state.shown())
        co_return;
    co_await cloudSyncJoin().handleWizardResult(*result);
}

QCoro::Task<void> HomePageCloudSync::handleCloudSyncResult(CloudSyncWizardResult result,
                                                           std::shared_ptr<sync::SyncClient> joinClient) {
    // Joins the flow at the point the wizard leads to, with an answer already at hand. Errors
    // reach the caller here, without the toast of openCloudSyncWizard.
    co_await cloudSyncJoin().handleCloudSyncResult(std::move(result), std::move(joinClient));
}

} // namespace zd
