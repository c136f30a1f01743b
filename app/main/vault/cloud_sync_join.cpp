/*
 * Turns the wizard's answer into a linked local vault: it stores password and settings, prepares
 * the folder, fetches the key file, checks the vault password against the remote metadata, names
 * the folder and opens it. handleWizardResult() runs one join per chosen vault, and
 * handleCloudSyncResult() repeats the inner function for as long as that asks for another attempt.
 * The steps build on each other: the password check needs the local mk.json, and the label needs
 * the accepted password. Waits can outlast the user interface, so shown() is asked again before
 * dialogs. `wasEmpty`, taken before anything is downloaded, decides whether a failed join may
 * remove files.
 */
#include "main/vault/cloud_sync_join.h"

#include "core/settings/settings_service.h"
#include "core/settings/vault_paths.h"
#include "services/sync_join/cloud_join_checks.h"
#include "core/sync/connection_profiles.h"
#include "core/sync/local_folder_sync_adapter.h"
#include "core/sync/sync_binding.h"
#include "core/sync/webdav_client.h"
#include "l10n/localization_scope.h"
#include "services/vault/create_vault_steps.h"
#include "services/vault/unlock_password_match.h"
#include "services/vault/unlock_throttle.h"
#include "ui/common/movable_dialog.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"
#include "views/dialogs/master_password_dialog.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QUrl>
#include <QVBoxLayout>

namespace zd {

namespace {

void logLine(const QString &line) { qWarning().noquote() << line; }

// Doubles as a marker: step 11 compares error texts with it to tell a wrong password from other
// errors, so both places must use this same constant.
const QString kWrongPassword = QStringLiteral("Incorrect password. Please try again.");

// The remote side of one join: a file download and the listing of the vault's notes.
struct RemoteAccess {
    // Paths start with the vault id, as in "<id>/mk.json". The variant for a sync client strips
    // that part again, because its client takes the id separately.
    std::function<QCoro::Task<void>(QString remotePath, QString localFile)> download;
    std::function<QCoro::Task<QStringList>()> listNotes;
    std::shared_ptr<sync::WebDavClient> webdav;
    // Does nothing for joins without a WebDAV client, so the exits of a join can call it without
    // asking which kind they have.
    void close() {
        if (webdav)
            webdav->close();
    }
};

// Files that desktop systems drop into folders by themselves. A folder holding nothing else still
// counts as empty in step 6. The comparison is exact, including case.
bool isIgnorableName(const QString &name) {
    return name == QLatin1String(".DS_Store") || name == QLatin1String("Thumbs.db") ||
           name == QLatin1String("desktop.ini") || name == QLatin1String(".localized");
}

} // namespace

CloudSyncJoin::CloudSyncJoin(CloudJoinHooks hooks) : m_hooks(std::move(hooks)) {}

QString CloudSyncJoin::joinSourceLabel(const QString &provider) {
    if (provider == QLatin1String("lan_hub"))
        return S::current().main_vault_local_sync();
    if (provider == QLatin1String("local_folder"))
        return S::current().main_vault_external_folder();
    // Any provider other than the two above is shown as WebDAV, which matches how
    // handleCloudSyncResultInner() sorts them.
    return QStringLiteral("WebDAV");
}

std::optional<QString> CloudSyncJoin::readVaultPasswordHint(const QString &vaultPath) {
    try {
        QFile file(QDir(vaultPath).filePath(QStringLiteral("mk.json")));
        if (!file.exists() || !file.open(QIODevice::ReadOnly))
            return std::nullopt;
        // Parsing with exceptions turned off gives a discarded value for malformed text. That is
        // not an object, so the next test turns it into "no hint".
        const auto json = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
        if (!json.is_object() || !json.contains("hint") || !json["hint"].is_string())
            return std::nullopt;
        const QString hint = QString::fromStdString(json["hint"].get<std::string>()).trimmed();
        // A hint made of blanks counts as none, so callers need not test for an empty string.
        return hint.isEmpty() ? std::nullopt : std::optional<QString>(hint);
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[CloudSync] read password hint failed: ") + errorMessage(e));
        return std::nullopt;
    }
}

void CloudSyncJoin::cleanupWizardArtifacts(const QString &folder, bool wasEmpty) {
    // What was in the folder before the join belongs to the user. A single such file is enough to
    // keep everything, including what the join itself added.
    if (!wasEmpty) {
        logLine(QStringLiteral("[CloudSync] localDir was not empty before wizard, skip cleanup"));
        return;
    }
    // Removes a fixed set of names and nothing else; the folder itself stays. A failed removal is
    // logged and the rest is still tried.
    const QDir dir(folder);
    for (const char *name : {"mk.json", "index.json.enc", "resource_registry_v1.json", "resource_registry_v1.enc.json"})
        if (QFileInfo::exists(dir.filePath(QString::fromLatin1(name))) &&
            !QFile::remove(dir.filePath(QString::fromLatin1(name))))
            logLine(QStringLiteral("[CloudSync] cleanup ") + dir.filePath(QString::fromLatin1(name)) +
                    QStringLiteral(" failed: cannot remove"));
    for (const char *name : {"notes", ".trash", ".keyguard", ".sync"}) {
        QDir sub(dir.filePath(QString::fromLatin1(name)));
        if (sub.exists() && !sub.removeRecursively())
            logLine(QStringLiteral("[CloudSync] cleanup ") + sub.path() + QStringLiteral(" failed: cannot remove"));
    }
}

QCoro::Task<std::optional<QString>> CloudSyncJoin::findLocalVaultById(QString vaultId) {
    // Without a usable id or either hook no comparison is possible, and the join goes on as if the
    // vault were new to this device.
    if (vaultId.trimmed().isEmpty() || !m_hooks.localVaultDirs || !m_hooks.fingerprintOf)
        co_return std::nullopt;
    const QStringList dirs = co_await m_hooks.localVaultDirs();
    for (const QString &dir : dirs) {
        const QString fp = m_hooks.fingerprintOf(dir);
        // A folder without a fingerprint cannot match. The first match wins, even if several
        // folders hold the same vault.
        if (!fp.isEmpty() && fp == vaultId)
            co_return dir;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QVariant>> CloudSyncJoin::resultDialog(QString title, QString message,
                                                                 QList<SyncResultButton> buttons) {
    // The hook takes the place of the built-in dialog and must answer in the same way: the value
    // of the pressed button, or nothing.
    if (m_hooks.resultDialog) {
        const auto answer = co_await m_hooks.resultDialog(std::move(title), std::move(message), std::move(buttons));
        co_return answer;
    }
    const auto answer = co_await showFrostedSyncResultDialog(context(), std::move(title), std::move(message),
                                                             std::move(buttons));
    co_return answer;
}

// Stores first and publishes second: if saving raises, the settings held in memory stay as they
// were.
QCoro::Task<void> CloudSyncJoin::saveSettings(AppSettings settings) {
    if (m_hooks.settingsService)
        co_await m_hooks.settingsService->saveApp(settings);
    if (m_hooks.setSettings)
        m_hooks.setSettings(settings);
}

QCoro::Task<void> CloudSyncJoin::handleWizardResult(CloudSyncWizardResult result) {
    // A shared sync folder is reached through its own client; a WebDAV result makes its client
    // per attempt.
    std::shared_ptr<sync::SyncClient> client;
    // With a blank folder path the client stays null, and step 7 then treats the remote side as
    // unreachable.
    if (result.provider == QLatin1String("local_folder") && result.localFolderPath &&
        !result.localFolderPath->trimmed().isEmpty())
        client = std::make_shared<sync::LocalFolderSyncAdapter>(result.localFolderPath->trimmed());
    co_await handleCloudSyncResult(result, client);
    for (const CloudSyncExtraVault &extra : result.extraVaults) {
        // Asked before each further vault, so the remaining ones are dropped once nothing is shown
        // any more. A join that was cancelled or failed without raising does not stop the next
        // one.
        if (!shown())
            co_return;
        // Provider, address and credentials are shared by the chosen vaults; just the vault and
        // its folder differ. The list is cleared so that the copy describes a single join.
        CloudSyncWizardResult next = result;
        next.vault = extra.vault;
        next.localPath = extra.localPath;
        next.extraVaults.clear();
        co_await handleCloudSyncResult(next, client);
    }
}

QCoro::Task<void> CloudSyncJoin::handleCloudSyncResult(CloudSyncWizardResult result,
                                                       std::shared_ptr<sync::SyncClient> joinClient) {
    try {
        // `result` is passed by value, so a new attempt starts from the wizard's own answers and
        // not from what the last attempt made of them.
        while (true) {
            const bool again = co_await handleCloudSyncResultInner(result, joinClient);
            if (!again || !shown())
                break;
        }
    } catch (...) {
        // The overlay may be up at many points inside, so it is taken down here on the error path
        // and again below on the normal one.
        m_overlay.hide();
        throw;
    }
    m_overlay.hide();
}

// True asks the caller to run the whole sequence again from step 1. Success, cancelling and a
// vanished user interface all give false.
QCoro::Task<bool> CloudSyncJoin::handleCloudSyncResultInner(CloudSyncWizardResult result,
                                                            std::shared_ptr<sync::SyncClient> joinClient) {
    const QString provider = result.provider;
    const bool webdav = provider != QLatin1String("lan_hub") && provider != QLatin1String("local_folder");
    const QString url = result.url.trimmed();
    const QString user = result.username.trimmed();
    // Built from the trimmed values, so stray blanks do not lead to a second keychain entry: user
    // " me " and user "me" give the same account.
    const QString account = url + QLatin1Char('|') + user;

    // 1. The sync password goes to the keychain only.
    if (!result.password.isEmpty()) {
        // The error text is carried out of the handler because C++ does not allow co_await inside
        // a catch block, and the dialog below has to be awaited.
        std::optional<QString> failure;
        try {
            co_await sync::SyncKeychain::savePassword(account, result.password);
        } catch (const std::exception &e) {
            failure = errorMessage(e);
        }
        // Ends the join before settings or folders are touched, so a keychain failure leaves
        // nothing to undo.
        if (failure) {
            logLine(QStringLiteral("[CloudSync] save password failed: ") + *failure);
            if (shown()) {
                QList<SyncResultButton> ok{SyncResultButton{QStringLiteral("OK"), std::nullopt, true}};
                (void)co_await resultDialog(
                    S::current().main_vault_couldnt_save_the_sync_password(),
                    QStringLiteral("Your system keychain isn't available, so Daveruz couldn't save the sync password. "
                                   "Without a saved password Daveruz can't sync automatically, so nothing was "
                                   "downloaded. On Linux with automatic login, the “Login” keyring is often locked — "
                                   "you can unlock it in Passwords and Keys. Then sync from the cloud again."),
                    ok);
            }
            co_return false;
        }
    }

    // 2–3. The sync settings (never the password).
    AppSettings settings = m_hooks.settings ? m_hooks.settings() : AppSettings{};
    if (provider == QLatin1String("lan_hub")) {
        settings.syncProvider = QStringLiteral("lan_hub");
    } else if (webdav) {
        settings.syncProvider = QStringLiteral("webdav");
        settings.webdavUrl = result.url;
        settings.webdavUser = result.username;
        settings.webdavSkipCertVerification = result.skipCertVerification;
    }
    // A shared folder is left out here and saved in step 13, after the password has been accepted.
    // Cancelling before that keeps the previous provider.
    if (provider != QLatin1String("local_folder"))
        co_await saveSettings(settings);
    if (webdav) {
        // The returned settings replace the local copy and are saved again. Step 13 goes on from
        // this copy, so dropping the assignment would lose the changes.
        settings = co_await sync::ConnectionProfileApplier::syncProfileAfterExternalWebdavSave(settings, result.password,
                                                                                                url, user);
        co_await saveSettings(settings);
    }

    // 4. A vault this device already holds.
    if (const std::optional<QString> existing = co_await findLocalVaultById(result.vault.vaultId)) {
        if (!shown())
            co_return false;
        QList<SyncResultButton> buttons{
            SyncResultButton{S::current().main_vault_cancel(), QVariant(QStringLiteral("cancel")), false},
            SyncResultButton{S::current().main_vault_clone_anyway(), QVariant(QStringLiteral("clone")), false},
            SyncResultButton{S::current().main_vault_open_the_existing_one(),
                             QVariant(QStringLiteral("open")), true}};
        const auto answer = co_await resultDialog(
            S::current().main_vault_you_already_have_this_vault(),
            QLatin1Char('"') + QFileInfo(*existing).fileName() +
                QStringLiteral("\" is the same vault you are adding. Cloning again leaves two independent copies on "
                               "this device, each syncing on its own from then on. Opening the existing one is "
                               "usually what you want."),
            buttons);
        // A dialog closed without a value gives an empty string, which is neither "open" nor
        // "clone" and therefore ends the join below.
        const QString choice = answer ? answer->toString() : QString();
        if (choice == QLatin1String("open")) {
            if (shown() && m_hooks.openVault)
                (void)co_await m_hooks.openVault(*existing);
            co_return false;
        }
        if (choice != QLatin1String("clone"))
            co_return false;
    }

    // 5. Progress.
    const QString source = joinSourceLabel(provider);
    if (shown()) {
        m_overlay.begin(source, result.vault.displayName);
        m_overlay.show(context());
    }

    // 6. The local folder.
    QString folder = result.localPath;
    // Stays false on the problem paths, so a folder that could not be examined is not taken for an
    // empty one.
    bool wasEmpty = false;
    {
        std::optional<QString> problem;
        QFileInfo info(folder);
        if (!info.exists()) {
            // A folder the join has just made counts as empty, which allows the later clean-up to
            // act in it.
            if (makeOwnerOnlyPath(folder))
                wasEmpty = true;
            else
                problem = QStringLiteral("cannot create ") + folder;
        } else if (!info.isDir()) {
            problem = folder + QStringLiteral(" is not a folder");
        } else {
            QDir dir(folder);
            if (!dir.isReadable()) {
                problem = QStringLiteral("cannot list ") + folder;
            } else {
                wasEmpty = true;
                // Hidden and system entries are listed too, or a folder with nothing but dot files
                // would pass for empty. With .DS_Store alone the result is true; with .DS_Store
                // and .git it is false.
                for (const QString &name :
                     dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
                    if (!isIgnorableName(name))
                        wasEmpty = false;
            }
        }
        if (problem) {
            if (!shown())
                co_return false;
            const bool retry = co_await m_overlay.fail(
                context(), JoinStep::connect,
                S::current().main_vault_failed_to_create_directory() + *problem,
                std::nullopt, true);
            // A retry comes back through step 1, so the folder is examined again and `wasEmpty` is
            // worked out anew.
            co_return retry;
        }
    }

    // 7. Remote access.
    RemoteAccess remote;
    std::optional<QString> remoteProblem;
    const QString vaultId = result.vault.vaultId;
    // A client handed in by the caller takes precedence, whatever the provider is.
    if (joinClient) {
        remote.download = [joinClient, vaultId](QString path, QString local) -> QCoro::Task<void> {
            QString rel = path;
            // For the id "v1" the path "v1/mk.json" becomes "mk.json": two characters of id plus
            // the slash are cut. A path without that prefix goes through unchanged.
            if (rel.startsWith(vaultId + QLatin1Char('/')))
                rel = rel.mid(vaultId.size() + 1);
            co_await joinClient->downloadFile(vaultId, rel, local, std::nullopt);
        };
        remote.listNotes = [joinClient, vaultId]() -> QCoro::Task<QStringList> {
            const sync::RemoteListing listing = co_await joinClient->listRemoteFiles(vaultId, QStringLiteral("notes"));
            // A short list must not pass for the full one, since the preflight below relies on
            // this listing and could take the vault for emptier than it is.
            if (!listing.complete)
                throw sync::HttpError(QStringLiteral("the listing of the vault's notes is incomplete"));
            co_return listing.names;
        };
    } else if (!webdav) {
        remoteProblem = provider + QStringLiteral(" result without joinClient");
    } else {
        remote.webdav = std::make_shared<sync::WebDavClient>(CloudSyncWizardDialogState::syncRootFor(url),
                                                             result.password, user, result.skipCertVerification);
        // The callbacks hold the client through a shared pointer, so it lives as long as a copy of
        // them does, such as the one inside the password check. Closing it is still up to close().
        auto client = remote.webdav;
        remote.download = [client](QString path, QString local) -> QCoro::Task<void> {
            (void)co_await client->downloadFile(path, local);
        };
        remote.listNotes = [client, vaultId]() -> QCoro::Task<QStringList> {
            const QStringList names = co_await client->listDirectory(vaultId + QStringLiteral("/notes"));
            co_return names;
        };
    }

    // 8. The key file.
    const QString mkFile = QDir(folder).filePath(QStringLiteral("mk.json"));
    const QString workDir = QDir(folder).filePath(QStringLiteral(".sync"));
    // A missing remote side is handled as a failed download, so both cases meet in step 9.
    bool downloadFailed = remoteProblem.has_value();
    if (remoteProblem)
        logLine(QStringLiteral("[CloudSync] pre-download mk.json failed: ") + *remoteProblem);
    // An mk.json already in the folder is kept and not fetched again.
    if (!downloadFailed && !QFileInfo::exists(mkFile)) {
        try {
            co_await remote.download(vaultId + QStringLiteral("/mk.json"), mkFile);
        } catch (const std::exception &e) {
            logLine(QStringLiteral("[CloudSync] pre-download mk.json failed: ") + errorMessage(e));
            downloadFailed = true;
        }
    }

    // 9. An encrypted vault cannot be linked without its key file.
    const bool encrypted = result.vault.isEncrypted;
    // An unencrypted vault goes on despite the failed download. If there was no remote side at
    // all, the callbacks in `remote` are empty; the later steps that call them run for encrypted
    // vaults, and those stop here.
    if (downloadFailed && encrypted) {
        remote.close();
        if (!shown())
            co_return false;
        const bool retry = co_await m_overlay.fail(
            context(), JoinStep::connect,
            QStringLiteral("Failed to download the key file (mk.json), so the encrypted vault could not be linked. "
                           "Please ensure the original device has completed at least one sync."),
            std::nullopt, true);
        co_return retry;
    }

    // 10. Preflight.
    if (encrypted) {
        // The download function is copied into the callback, which therefore does not depend on
        // `remote`.
        sync::MetaDownload meta = [download = remote.download, vaultId](QString local) -> QCoro::Task<void> {
            co_await download(vaultId + QStringLiteral("/vault_meta.enc"), local);
        };
        const sync::CloudClonePreflight outcome =
            co_await sync::preflightCloudClone(meta, remote.listNotes, workDir + QStringLiteral("/preflight_meta.tmp"));
        if (!shown()) {
            remote.close();
            co_return false;
        }
        // Two outcomes end the join, one asks the user, and the last goes straight on to the
        // password.
        switch (outcome) {
        case sync::CloudClonePreflight::blockUnknown: {
            remote.close();
            // Done before the message appears, which tells the user that no local vault was
            // created.
            cleanupWizardArtifacts(folder, wasEmpty);
            if (!shown())
                co_return false;
            const bool retry = co_await m_overlay.fail(
                context(), JoinStep::connect,
                QStringLiteral("Something went wrong while connecting, so this vault can't be cloned safely right now. "
                               "Please check your connection and try again. No local vault was created."),
                QStringLiteral("Can't confirm this vault's state"), true);
            co_return retry;
        }
        case sync::CloudClonePreflight::blockMissingMeta: {
            remote.close();
            cleanupWizardArtifacts(folder, wasEmpty);
            if (!shown())
                co_return false;
            const bool retry = co_await m_overlay.fail(
                context(), JoinStep::verify,
                QStringLiteral("This vault is missing its sync metadata, so the password can't be verified and its "
                               "notes can't be decrypted. Please open the vault on the original device and let it "
                               "sync once, then try again. No local vault was created."),
                QStringLiteral("Can't open this vault"), false);
            co_return retry;
        }
        case sync::CloudClonePreflight::confirmEmptyVault: {
            // The overlay makes way for the question and comes back in step 12.
            m_overlay.hide();
            QList<SyncResultButton> buttons{
                SyncResultButton{S::current().main_vault_cancel(), QVariant(false), false},
                SyncResultButton{S::current().main_vault_continue_anyway(), QVariant(true), true}};
            const auto answer = co_await resultDialog(
                S::current().main_vault_empty_vault_title(),
                S::current().main_vault_empty_vault_text(),
                buttons);
            if (!shown()) {
                remote.close();
                co_return false;
            }
            // Closing the dialog without an answer counts as cancelling. The key file fetched in
            // step 8 is then removed if the folder started out empty.
            if (!answer || !answer->toBool()) {
                remote.close();
                cleanupWizardArtifacts(folder, wasEmpty);
                co_return false;
            }
            break;
        }
        case sync::CloudClonePreflight::verifyAgainstMeta: break;
        }
    }

    // 11. The vault password, checked against the remote metadata.
    std::optional<QString> vaultPassword;
    if (encrypted) {
        m_overlay.step(JoinStep::verify);
        m_overlay.hide();
        UnlockThrottle &throttle = m_hooks.throttle ? *m_hooks.throttle : UnlockThrottle::instance();
        // Read before the dialog opens, so that earlier failed attempts for this folder already
        // show in it.
        const ThrottleState throttleState = co_await throttle.getState(folder);
        if (!shown()) {
            remote.close();
            co_return false;
        }
        // Carries the password that really matched out of the check. It can differ from the typed
        // text, because the matcher decides which candidates to try.
        auto accepted = std::make_shared<std::optional<QString>>();
        const QString newer = QStringLiteral("This vault was encrypted by a newer version of Zodozad Erire. Update the "
                                             "app to open it. Nothing in it has been changed.");
        auto download = remote.download;
        UnlockThrottle *throttlePtr = &throttle;
        // Everything is captured by value except the throttle, which is held by plain pointer and
        // must outlive the dialog.
        VaultPasswordCheck check = [download, mkFile, newer, workDir, vaultId, accepted, throttlePtr,
                                    folder](QString typed) -> QCoro::Task<std::optional<QString>> {
            auto lastError = std::make_shared<std::optional<QString>>();
            // This lambda is a coroutine whose captures live in the function object, not in the
            // coroutine's frame. Keeping it in a local variable that outlasts the awaited match
            // keeps them valid.
            std::function<QCoro::Task<bool>(QString)> verify = [=](QString candidate) -> QCoro::Task<bool> {
                const std::optional<QString> error = co_await sync::verifyVaultPasswordViaCloudMeta(
                    download, mkFile, newer, candidate, workDir, vaultId, kWrongPassword);
                *lastError = error;
                if (!error)
                    co_return true;
                // A wrong password is an ordinary "no" to the matcher. Any other error, such as
                // the one about a newer version, is raised, which leaves the match and reaches the
                // user with its own text.
                if (*error != kWrongPassword)
                    throw StateError(*error);
                co_return false;
            };
            std::optional<QString> remaining;
            try {
                const std::optional<QString> match = co_await matchVaultUnlockPassword(typed, verify);
                if (match)
                    *accepted = match;
                else
                    remaining = lastError->value_or(kWrongPassword);
            } catch (const std::exception &e) {
                remaining = errorMessage(e);
            }
            // An empty `remaining` means the password was accepted. The result is recorded here,
            // after the try block, because a handler could not await it.
            if (!remaining)
                co_await throttlePtr->recordSuccess(folder);
            else
                (void)co_await throttlePtr->recordFail(folder);
            co_return remaining;
        };
        std::optional<QString> typed;
        // Comes from the mk.json that step 8 left in the folder, so it is available before any
        // password has been accepted.
        const std::optional<QString> hint = readVaultPasswordHint(folder);
        if (m_hooks.askVaultPassword) {
            typed = co_await m_hooks.askVaultPassword(result.vault.displayName, hint, check);
        } else {
            MasterPasswordOptions options;
            options.vaultName = result.vault.displayName;
            options.initialThrottleState = throttleState;
            options.passwordHint = hint;
            options.onValidate = check;
            const MasterPasswordResult answer =
                co_await showMasterPasswordDialog(context(), MasterPasswordMode::unlock, std::move(options));
            if (answer.isSuccess())
                typed = answer.password;
        }
        if (!typed) {
            remote.close();
            cleanupWizardArtifacts(folder, wasEmpty);
            co_return false;
        }
        // The matched candidate goes first, as it is the one that was verified. The typed text is
        // used when the check left none, which can happen if a hook answers without calling it.
        vaultPassword = accepted->has_value() ? **accepted : *typed;
    }

    // 12.
    if (shown()) {
        m_overlay.step(JoinStep::download);
        m_overlay.show(context());
    }

    // 13. The label.
    if (provider == QLatin1String("local_folder")) {
        // Changes the same settings copy that was read in step 2, now that the password step is
        // behind.
        const QString shared = result.localFolderPath.value_or(QString()).trimmed();
        if (!shared.isEmpty()) {
            settings.syncProvider = QStringLiteral("local_folder");
            settings.localFolderPath = shared;
            co_await saveSettings(settings);
        }
    }
    QString label = result.vault.displayName;
    // The stored label needs the password to be read. If that fails or gives a blank text, the
    // name from the wizard stays, and the join goes on.
    if (encrypted && vaultPassword && !vaultPassword->isEmpty()) {
        try {
            const std::optional<QString> stored =
                co_await sync::readVaultLabelFromCloudMeta(remote.download, mkFile, *vaultPassword, workDir, vaultId);
            if (stored && !stored->trimmed().isEmpty())
                label = stored->trimmed();
        } catch (const std::exception &e) {
            logLine(QStringLiteral("[CloudSync] read vault label failed: ") + errorMessage(e));
        }
    }
    // The last use of the remote side; the steps below work on the local folder and the hooks.
    remote.close();

    // 14. The folder named after the label.
    m_overlay.rename(label);
    std::function<void(const QString &)> renameLog = [](const QString &line) {
        logLine(QStringLiteral("[CloudSync] ") + line);
    };
    // The returned path replaces `folder`, and all later steps must use it: label, identity, sync
    // settings, session password and opening would otherwise go to the old place.
    folder = co_await renameVaultDirToLabel(folder, label, renameLog, vaultId);
    if (m_hooks.writeVaultLabel) {
        // Failing to write the label does not undo the join; it is logged and the vault is still
        // opened.
        try {
            co_await m_hooks.writeVaultLabel(folder, label);
        } catch (const std::exception &e) {
            logLine(QStringLiteral("[CloudSync] write vault label failed: ") + errorMessage(e));
        }
    }

    // 15. Identity and sync settings.
    {
        const QDir sync(QDir(folder).filePath(QStringLiteral(".sync")));
        try {
            writeFileAtomic(sync.filePath(QStringLiteral("active_vault_id")), vaultId.toUtf8());
        } catch (const std::exception &e) {
            logLine(QStringLiteral("[CloudSync] write active_vault_id: ") + errorMessage(e));
        }
    }
    // Saved before the vault is opened and sync started. The interval of 300 seconds is five
    // minutes. Unlike the two writes above, an error here is not caught: it leaves through
    // handleCloudSyncResult(), which hides the overlay and raises it again.
    sync::VaultSyncConfig config;
    config.enabled = true;
    config.intervalSeconds = 300;
    config.conflictPolicy = QStringLiteral("keep_both");
    config.syncReminders = true;
    co_await config.save(folder);

    // 16. Open.
    if (vaultPassword && m_hooks.setSessionPassword)
        m_hooks.setSessionPassword(*vaultPassword, folder);
    m_overlay.step(JoinStep::open);
    // Stays false without an open hook, so such a join takes the failure path below.
    bool opened = false;
    if (m_hooks.openVault)
        opened = co_await m_hooks.openVault(folder);
    if (opened) {
        // Sync starts even when nothing is shown any more; shown() guards just the rebuild and the
        // success message.
        if (m_hooks.startSync)
            m_hooks.startSync(folder);
        if (shown()) {
            if (m_hooks.rebuild)
                m_hooks.rebuild();
            co_await m_overlay.succeed(context(), label);
        }
        co_return false;
    }
    // Takes back the session password set before opening, under the same final folder path.
    if (m_hooks.clearSessionPasswordFor)
        m_hooks.clearSessionPasswordFor(folder);
    // Also removes the .sync folder with the identity and settings written in step 15, provided
    // the folder was empty at the start. The renamed folder itself remains.
    cleanupWizardArtifacts(folder, wasEmpty);
    if (!shown())
        co_return false;
    const bool again = co_await m_overlay.fail(
        context(), JoinStep::open,
        S::current().main_vault_open_went_wrong(), S::current().main_vault_failed_to_open_this(), false);
    co_return again;
}

// Waits until a button is pressed and returns that button's value. A button without a value, such
// as the OK of the keychain message, gives the same empty answer as no choice.
QCoro::Task<std::optional<QVariant>> showFrostedSyncResultDialog(QWidget *context, QString title, QString message,
                                                                 QList<SyncResultButton> buttons) {
    FixedDialogOptions options;
    // A click beside the dialog does not close it, so the question cannot be lost by accident.
    options.barrierDismissible = false;
    // Title, message and buttons are copied into the builder, so it does not depend on this
    // function's parameters when it runs.
    DialogBuilder builder = [title, message, buttons](QWidget *parent) -> QWidget * {
        auto *box = new QWidget(parent);
        box->setObjectName(QStringLiteral("syncResultDialog"));
        box->setMaximumWidth(420);
        box->setAutoFillBackground(true);
        auto *column = new QVBoxLayout(box);
        auto *heading = new QLabel(title, box);
        heading->setObjectName(QStringLiteral("syncResultTitle"));
        QFont font = heading->font();
        // Scaled from the current font, so the heading follows the user's text size: 10 points
        // become 13.
        font.setPointSizeF(font.pointSizeF() * 1.3);
        font.setBold(true);
        heading->setFont(font);
        heading->setWordWrap(true);
        column->addWidget(heading);
        auto *body = new QLabel(message, box);
        body->setObjectName(QStringLiteral("syncResultMessage"));
        body->setWordWrap(true);
        column->addWidget(body);
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addStretch(1);
        int index = 0;
        for (const SyncResultButton &b : buttons) {
            auto *button = new QPushButton(b.label, box);
            // Named by position from 0, so the first button is syncResultButton0 whatever its
            // label or language.
            button->setObjectName(QStringLiteral("syncResultButton%1").arg(index++));
            button->setDefault(b.emphasised);
            // A copy for the click handler, which runs long after the loop variable is gone. With
            // `box` as the connection's context, the handler is dropped together with the dialog.
            const std::optional<QVariant> value = b.value;
            QObject::connect(button, &QPushButton::clicked, box, [box, value] { DialogRoute::pop(box, value); });
            row->addWidget(button);
        }
        column->addLayout(row);
        return box;
    };
    const auto answer = co_await showFixedDialog(context, std::move(builder), options);
    co_return answer;
}

} // namespace zd
