/*
 * Opens a vault folder for the home page, either as the first vault or in place of the one already
 * open. A candidate store is opened beside the current one, and it becomes current only after it
 * has accepted a password and the old vault's pending writes are finished. Until that swap, any
 * refusal leaves the old vault in use and its services are started again. Calls run one after
 * another: later ones wait for the finished signal of the running one. Coroutines here hold a copy
 * of the shared alive flag, which tells them after a suspension whether the object still exists.
 * For a new vault, the recovery key is set up afterwards, from a timer.
 */
#include "main/vault/vault_reinit.h"

#include "core/cache/image_lru_cache.h"
#include "l10n/localization_scope.h"
#include "core/diagnostics/diagnostic_log.h"
#include "core/keychain/vault_keychain.h"
#include "core/settings/vault_paths.h"
#include "main/home/home_page_state.h"
#include "main/vault/vault_gates.h"
#include "main/vault/vault_labels.h"
#include "main/vault/vault_open_maintenance.h"
#include "main/vault/vault_password_prompts.h"
#include "services/demo_vault/demo_vault_installer.h"
#include "services/files/file_service.h"
#include "services/notes/note_service.h"
#include "services/saving/secure_temp_manager.h"
#include "services/vault/auto_lock_activity.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/recovery_key.h"
#include "views/dialogs/recovery_key_setup_dialog.h"
#include "services/vault_registry/vault_registry.h"
#include "utils/atomic_file.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <QCoro/QCoroSignal>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>

namespace zd {

namespace {

void logLine(const QString &line) { qWarning().noquote() << line; }

// The open ended without an error to pass on (refused, cancelled, told to the user).
struct Refused {};

// The trimmed text of a small identity file; empty when missing or blank.
QString readIdFile(const QString &path, const QString &failurePrefix) {
    // A file that exists but cannot be read is logged and then answers like a missing one, so
    // callers move on to their next source.
    QFile f(path);
    if (!f.exists())
        return QString();
    if (!f.open(QIODevice::ReadOnly)) {
        logLine(failurePrefix + f.errorString());
        return QString();
    }
    return QString::fromUtf8(f.readAll()).trimmed();
}

QCoro::Task<void> defaultOverlapDialog() {
    QMessageBox box;
    box.setObjectName(QStringLiteral("vaultLocationOverlapDialog"));
    box.setWindowTitle(S::current().main_vault_choose_different_location());
    box.setText(S::current().main_vault_choose_different_location());
    box.setInformativeText(
        S::current().main_vault_location_overlaps_sync_repository() +
        QStringLiteral("\n\n") +
        S::current().main_vault_pick_location_outside());
    box.setStandardButtons(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    // open() returns at once and the coroutine suspends until the box is finished, so no nested
    // event loop runs. The box lives in the coroutine frame and therefore outlasts the wait.
    box.open();
    co_await qCoro(&box, &QDialog::finished);
}

} // namespace

VaultReinit::VaultReinit(HomePageState &page, QObject *parent) : QObject(parent), m_page(page) {}

// Suspended coroutines share ownership of this flag, so they can still read it after the object is
// destroyed.
VaultReinit::~VaultReinit() { *m_alive = false; }

// Decides whether opening the folder would create a vault. True for a missing folder, an empty
// one, or one whose sole entry is an empty subfolder; everything doubtful counts as existing,
// including a failed check. For example, a folder with just an empty "notes" directory is new,
// while one with two empty directories or a single symlink is not. The answer steers the overlap
// check, the create form and the recovery key setup.
bool VaultReinit::isBrandNew(const QString &folder) {
    try {
        const QFileInfo info(folder);
        if (!info.exists())
            return true;
        if (!fingerprintOf(folder).isEmpty())
            return false;
        const QDir dir(folder);
        // The fingerprint is also empty when mk.json exists but cannot be read, so its mere
        // existence is tested separately.
        if (QFileInfo::exists(dir.filePath(QStringLiteral("mk.json"))))
            return false;
        static const QRegularExpression vaultIdName(QStringLiteral("^[0-9A-Fa-f]{64}$"));
        // Hidden and system entries are listed too, so a folder that merely looks empty, for
        // instance one holding a single dot file, is not taken for a new location.
        const QFileInfoList entries =
            dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &entry : entries) {
            if (entry.isFile() && !entry.isSymLink())
                return false;
            if (entry.isDir() && !entry.isSymLink() && vaultIdName.match(entry.fileName()).hasMatch() &&
                QFileInfo::exists(QDir(entry.filePath()).filePath(QStringLiteral("mk.json"))))
                return false;
        }
        if (entries.isEmpty())
            return true;
        if (entries.size() == 1 && entries.first().isDir() && !entries.first().isSymLink())
            return QDir(entries.first().filePath())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                .isEmpty();
        return false;
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[VaultReinit] brand-new check failed: ") + errorMessage(e));
        return false;
    }
}

// Answers the first identity found: the id under .sync, then the one under .keyguard, then the
// SHA-256 of mk.json as 64 hex digits. The hash changes with any byte of mk.json, whereas the two
// ids do not depend on it. Empty means that no identity could be read.
QString VaultReinit::fingerprintOf(const QString &folder) {
    const QDir dir(folder);
    const QString syncId = readIdFile(dir.filePath(QStringLiteral(".sync/active_vault_id")),
                                      QStringLiteral("[Fingerprint] read active_vault_id failed: "));
    if (!syncId.isEmpty())
        return syncId;
    const QString guardId = readIdFile(dir.filePath(QStringLiteral(".keyguard/vault_id")),
                                       QStringLiteral("[Fingerprint] read .keyguard/vault_id failed: "));
    if (!guardId.isEmpty())
        return guardId;
    QFile mk(dir.filePath(QStringLiteral("mk.json")));
    if (!mk.exists())
        return QString();
    if (!mk.open(QIODevice::ReadOnly)) {
        logLine(QStringLiteral("[Fingerprint] read mk.json failed: ") + mk.errorString());
        return QString();
    }
    return QString::fromLatin1(QCryptographicHash::hash(mk.readAll(), QCryptographicHash::Sha256).toHex());
}

// Tests both directions, because a vault inside the repository and a repository inside the vault
// are equally unwanted. Both paths are brought to canonical form first so that the text comparison
// is meaningful.
bool VaultReinit::overlapsRepo(const QString &repo, const QString &folder) {
    const QString a = canonVaultPath(repo);
    const QString b = canonVaultPath(folder);
    // The slash is added before comparing so that only whole path components match: "/data/repo2"
    // is not inside "/data/repo", but "/data/repo/x" is. A parent that already ends in a slash,
    // such as the root, gets no second one.
    const auto inside = [](const QString &child, const QString &parent) {
        return child == parent || child.startsWith(parent.endsWith(QLatin1Char('/')) ? parent : parent + QLatin1Char('/'));
    };
    return inside(a, b) || inside(b, a);
}

void VaultReinit::snack(const QString &message) {
    if (m_hooks.snack)
        m_hooks.snack(message);
    else
        m_page.showToast(message);
}

QCoro::Task<void> VaultReinit::stopServices() {
    for (const PerVaultService &service : std::as_const(m_services)) {
        if (!service.stop)
            continue;
        // Each service has its own try block, so one that fails to stop is logged and the
        // remaining ones are still stopped.
        try {
            co_await service.stop();
        } catch (const std::exception &e) {
            logLine(QStringLiteral("[VaultReinit] stopping %1 failed: ").arg(service.name) + errorMessage(e));
        }
    }
}

QCoro::Task<void> VaultReinit::startServices(QString folder) {
    // Iterating over a local copy keeps the list valid while a start is awaited, whatever happens
    // to the member meanwhile.
    const QList<PerVaultService> services = m_services;
    for (const PerVaultService &service : services) {
        if (!service.start)
            continue;
        try {
            co_await service.start(folder);
        } catch (const std::exception &e) {
            logLine(QStringLiteral("[VaultReinit] starting %1 failed: ").arg(service.name) + errorMessage(e));
        }
    }
}

QCoro::Task<void> VaultReinit::setUpRecoveryKey(QString folder) {
    const std::shared_ptr<bool> alive = m_alive;
    if (m_page.shown()) {
        try {
            EncryptedRepo &repo = FileService::instance().repo();
            const QString key = co_await repo.setupRecoveryKey();
            // The marker id is derived from the wrapped key, so it is read after the setup that
            // creates it.
            const std::optional<QString> markerId = recoveryKeyMarkerId(repo.recoveryWrappedMk());
            if (!*alive)
                co_return;
            VaultPasswordPrompts *prompts = &m_page.passwordPrompts();
            const auto mark = [prompts, alive, markerId](bool saved) -> QCoro::Task<void> {
                if (*alive)
                    co_await prompts->markRecoveryKey(markerId, saved);
            };
            // Both callbacks test the alive flag again when they run, since the object may have
            // gone between making the key and showing it. A page no longer shown counts as not
            // confirmed.
            const auto show = [this, alive, key, folder]() -> QCoro::Task<bool> {
                if (!*alive || !m_page.shown())
                    co_return false;
                const QString name = VaultLabels::readVaultLabelSync(folder);
                if (m_hooks.showRecoveryKey) {
                    const bool confirmed = co_await m_hooks.showRecoveryKey(key, name);
                    co_return confirmed;
                }
                const bool confirmed = co_await showRecoveryKeySetupDialog(nullptr, key, false, name);
                co_return confirmed;
            };
            co_await presentRecoveryKey(mark, show);
        } catch (const std::exception &e) {
            logLine(QStringLiteral("[Recovery] AC1 setup failed: ") + errorMessage(e));
        }
    }
    if (!*alive)
        co_return;
    // Reached after a failed setup and for a hidden page as well, so that nobody waiting for the
    // signal is left hanging. The flag is cleared first, so slots already see the setup as over.
    m_recoverySetupRunning = false;
    emit recoverySetupDone();
}

// Lets one open run at a time. If call 1 is opening folder A and call 2 also asks for A, call 2
// waits and returns true without opening anything; if call 1 failed or opened B, call 2 goes on to
// its own run.
QCoro::Task<bool> VaultReinit::reinitForVault(QString folder, bool silent) {
    const std::shared_ptr<bool> alive = m_alive;
    // A call already running is waited for; when it opened this very folder, so did this call.
    while (m_inFlight) {
        const quint64 running = *m_inFlight;
        bool opened = false;
        while (true) {
            const auto [call, ok] = co_await qCoro(this, &VaultReinit::finished);
            // The signal carries a call number because other calls may finish while this one
            // waits; only the result of the awaited call counts.
            if (call == running) {
                opened = ok;
                break;
            }
        }
        if (!*alive)
            co_return false;
        // Success of the other call is not enough, as it may have opened a different folder, so
        // the page's current folder is compared too. If they differ, the outer loop looks at
        // m_inFlight again, because another waiter may have claimed it first.
        const std::optional<QString> open = m_page.vaultFolder();
        if (opened && open && canonVaultPath(*open) == canonVaultPath(folder))
            co_return true;
    }
    // There is no suspension between the loop seeing m_inFlight empty and the claim here. An await
    // added in between would let two calls run together.
    const quint64 call = ++m_calls;
    m_inFlight = call;
    bool opened = false;
    try {
        opened = co_await run(folder, silent, call);
    } catch (...) {
        // Waiters depend on this signal, so it is sent for a failed call too before the exception
        // goes on to the caller.
        if (*alive)
            emit finished(call, false);
        throw;
    }
    if (*alive)
        emit finished(call, opened);
    co_return opened;
}

namespace {

// The keychain after a vault opened: its remembered password follows the unlock mode.
// Failures are logged.
QCoro::Task<void> bringKeychainInLine(QString folder, bool wanted, std::optional<QString> password, QString fingerprint) {
    try {
        // The three cases are tried in order: an unlock mode without the keychain deletes the
        // entry, the example vault's password is never saved, and otherwise the password is stored
        // along with the fingerprint. If the password or fingerprint is missing or empty, an
        // existing entry stays as it is.
        if (!wanted)
            co_await VaultKeychain::instance().deletePassword(folder);
        else if (DemoVaultInstaller::isInstalledDemoNow(folder))
            qInfo().noquote() << QStringLiteral("[VaultReinit] the example vault's password is not kept in the keychain");
        else if (password && !password->isEmpty() && !fingerprint.isEmpty())
            co_await VaultKeychain::instance().savePasswordWithFingerprint(folder, fingerprint, *password);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[VaultReinit] keychain update failed (ignored): ") + errorMessage(e);
    }
}

} // namespace

// Does the actual switch; true means that every step up to the end was reached. Refused is thrown
// to leave early once there is nothing further to report, and is swallowed below, while other
// exceptions are kept and rethrown after the closing actions.
QCoro::Task<bool> VaultReinit::run(QString folder, bool silent, quint64 call) {
    (void)call;
    const std::shared_ptr<bool> alive = m_alive;
    const std::optional<QString> previous = m_page.vaultFolder();
    m_switching = true;
    co_await stopServices();
    NoteService::instance().resetSwapReconcileState();

    // The two flags differ in the middle of the work: switched is set as soon as the new store is
    // current, opened only at the very end. If loading the pin order throws, switched is true and
    // opened false, so the old vault's services are not started again.
    bool switched = false;
    bool opened = false;
    std::exception_ptr failure;
    std::optional<QString> openError;   // a refusal of the store: its message
    std::optional<QString> otherError;  // any other failure of the open
    std::shared_ptr<VaultOpenAttempt> attempt;
    std::shared_ptr<EncryptedRepo> store;
    try {
        const AppSettings settings = m_page.settings();
        // The location of a new vault must stay clear of the sync repository folder.
        const bool brandNew = isBrandNew(folder);
        const QString hubRepo = settings.lanHubRepoPath.value_or(QString()).trimmed();
        // Only a new location is tested, so an existing vault that overlaps the repository can
        // still be opened.
        if (brandNew && !hubRepo.isEmpty() && overlapsRepo(hubRepo, folder)) {
            if (!silent && m_page.shown()) {
                if (m_hooks.showOverlapDialog)
                    co_await m_hooks.showOverlapDialog();
                else
                    co_await defaultOverlapDialog();
            }
            throw Refused{};
        }

        // The candidate store: the open vault's store stays current while it opens.
        attempt = m_page.passwordPrompts().beginAttempt(folder, previous, brandNew, fingerprintOf(folder));
        // The callback holds the attempt while the attempt is handed the store, so the two refer
        // to each other until setTrialStore(nullptr) is called.
        store = std::make_shared<EncryptedRepo>(
            [attempt](QString prompt) { return attempt->promptPassword(std::move(prompt)); },
            FileService::instance().writer(), false);
        store->setFileWriter(FileService::instance().fileWriter());
        store->setByteWriter(FileService::instance().byteWriter());
        store->setSealWriter(FileService::instance().sealWriter());
        attempt->setTrialStore(store);
        try {
            co_await store->init(folder);
        } catch (const StateError &e) {
            // The message is only stored here, because co_await is not allowed inside a catch
            // handler and forgetting the keychain password has to be awaited. Catching StateError
            // apart from other errors keeps an I/O failure from reaching that keychain step.
            openError = e.message();
        } catch (const std::exception &e) {
            otherError = errorMessage(e);
        }
        // Must happen on success and failure alike: it ends the mutual ownership of store and
        // attempt and, after a typed password, triggers the attempt's own keychain update.
        attempt->setTrialStore(nullptr);
        if (openError) {
            // Only a remembered password the store refused is forgotten.
            co_await attempt->forgetKeychainPasswordIfRefused(*openError);
            // A start-up open ended by the recovery-key path says nothing: the vault opens again.
            if (*alive && m_page.shown() && !m_page.gates().recoveryRunning())
                snack(openError->isEmpty() ? S::current().main_vault_password_error_keeping_current() : *openError);
            throw Refused{};
        }
        if (otherError) {
            logLine(QStringLiteral("[VaultReinit] opening %1 failed: ").arg(folder) + *otherError);
            // At start-up no other vault stays open: the user learns why nothing opened.
            if (*alive && m_page.shown())
                snack(m_page.bootstrapping() ? S::current().main_vault_could_not_be_opened(*otherError)
                                             : S::current().main_vault_failed_to_open_keeping_current());
            throw Refused{};
        }

        const std::optional<QString> password = attempt->password();
        if (password)
            m_page.passwordPrompts().setSessionPassword(*password, folder);
        if (!m_page.shown())
            throw Refused{};

        // Every write of the open vault is finished against its own store before another one
        // becomes current: a save that would run later would land in the new vault.
        if (previous && m_hooks.flushOpenVault) {
            const QStringList errors = co_await m_hooks.flushOpenVault();
            if (!*alive)
                co_return false;
            if (!errors.isEmpty()) {
                logLine(QStringLiteral("[VaultReinit] writes of %1 not finished: ").arg(*previous) +
                        errors.join(QStringLiteral("; ")));
                snack(S::current().main_vault_changes_not_saved_keeping_current(errors.join(QStringLiteral("; "))));
                throw Refused{};
            }
        }

        // Up to here the old vault's views and image cache are untouched, so an earlier refusal
        // needs no reload. From this point on they are given up.
        ImageLruCache::instance().clear();
        SecureTempManager::instance().cleanupAll();
        NoteService::instance().clearAllDebounceMetadata();
        // The views leave the old vault; an editor going away hands its last edits over,
        // which are written to the old vault before the swap.
        m_page.resetViewsForVaultBoundary();
        // The second flush is needed because resetting the views can produce new writes. The old
        // store is still current here, so those edits go to the vault they belong to.
        if (previous && m_hooks.flushOpenVault) {
            const QStringList errors = co_await m_hooks.flushOpenVault();
            if (!*alive)
                co_return false;
            if (!errors.isEmpty()) {
                logLine(QStringLiteral("[VaultReinit] writes of %1 not finished: ").arg(*previous) +
                        errors.join(QStringLiteral("; ")));
                snack(S::current().main_vault_changes_not_saved_keeping_current(errors.join(QStringLiteral("; "))));
                // The views were already reset for the switch, so the vault that stays open is
                // scanned again.
                if (m_hooks.scan)
                    co_await m_hooks.scan();
                throw Refused{};
            }
        }

        makeOwnerOnlyPath(QDir(folder).filePath(QStringLiteral("notes")));
        // This is the point of the swap. The store, the switched flag and the page's folder change
        // without a suspension in between, so no other coroutine sees the new store paired with
        // the old folder.
        FileService::instance().adoptRepo(store, folder);
        switched = true;
        m_page.setVaultFolder(folder);
        // The vault is open: the keychain follows its unlock mode now, without being waited for
        // (each of its calls has its own time limit), so that a keychain that answers late or
        // asks the user never holds the unlock up.
        // (A password typed into an existing vault's dialog brought the keychain in line already.)
        if (attempt->source() != VaultOpenAttempt::Source::dialog || brandNew)
            runDetachedTask(bringKeychainInLine(folder, settings.wantKeychainFor(folder), password, fingerprintOf(folder)),
                            QStringLiteral("[VaultReinit] keychain update"));

        DiagnosticLog::instance().initFileLog(folder, settings.storageLogEnabled);
        co_await m_page.loadPinOrder();
        co_await m_page.loadLastOpenedNote();
        if (!*alive)
            co_return false;
        if (m_hooks.scan)
            co_await m_hooks.scan();
        if (!*alive)
            co_return false;
        m_page.loadStyleHints();
        AutoLockActivity::instance().feed();
        VaultOpenMaintenance::runVaultOpenMaintenance(folder);
        co_await startServices(folder);
        VaultOpenMaintenance::cleanupTrashOlderThanDays(m_page.session());

        // The vault is already open at this stage, so a registry that cannot be updated is logged
        // and does not fail the open.
        try {
            VaultRegistry registry;
            co_await registry.addRecent(folder);
            co_await registry.setLastUsed(folder);
            co_await registry.createAndSaveBookmark(folder);
        } catch (const std::exception &e) {
            logLine(QStringLiteral("[VaultReinit] vault registry update failed: ") + errorMessage(e));
        }
        if (!*alive)
            co_return false;

        if (brandNew && m_page.shown()) {
            snack(S::current().main_vault_encryption_enabled());
            VaultPasswordPrompts &prompts = m_page.passwordPrompts();
            // Hint and label from the create form are copied and then cleared before the next
            // await, so they apply to this vault alone. Each is written in its own try block, so
            // losing one does not lose the other.
            const std::optional<QString> hint = prompts.pendingVaultHint();
            const std::optional<QString> label = prompts.pendingVaultLabel();
            prompts.clearPendingVaultForm();
            if (hint) {
                try {
                    co_await store->setVaultPasswordHint(*hint);
                } catch (const std::exception &e) {
                    logLine(QStringLiteral("[Hint] Failed to save vault hint: ") + errorMessage(e));
                }
            }
            if (label && !label->trimmed().isEmpty()) {
                try {
                    co_await VaultLabels::writeVaultLabel(folder, label->trimmed());
                } catch (const std::exception &e) {
                    logLine(QStringLiteral("[VaultReinit] vault label not written: ") + errorMessage(e));
                }
            }
            // The new vault's recovery key is made and shown once the page has drawn.
            m_recoverySetupRunning = true;
            // The running flag is raised before the timer fires, so the pending setup is visible
            // as soon as this call returns. With this object as the timer's context, the setup is
            // dropped if the object is destroyed first.
            QTimer::singleShot(0, this, [this, folder] { setUpRecoveryKey(folder); });
        }
        if (!*alive)
            co_return false;
        m_page.refreshOtherVaults();
        opened = true;
    } catch (const Refused &) {
    } catch (...) {
        // Kept instead of rethrown at once, so the closing actions, which may await, run before
        // the caller sees the error.
        failure = std::current_exception();
    }
    // Usually a repeat of the release after init; it matters when an exception passed that line
    // by.
    if (attempt)
        attempt->setTrialStore(nullptr);
    // Everything below uses members and the page, so a destroyed object has to leave here.
    if (!*alive)
        co_return false;

    // Closing actions, on every way out.
    m_inFlight.reset();
    // The in-flight mark is already cleared by now, so waiters woken by the finished signal can
    // proceed. The switching state is reset even when the page is hidden; only the rebuild that
    // lifts the loading gate is skipped then.
    if (m_switching || m_switchingVaultLabel) {
        m_switching = false;
        m_switchingVaultLabel.reset();
        m_enteredKind.reset();
        if (m_page.shown())
            m_page.rebuildWith([this] { m_page.gates().clearVaultLoading(); });
    }
    // The vault that stays open gets back the services stopped for the switch.
    if (!switched && previous && m_page.shown())
        co_await startServices(*previous);
    if (failure)
        std::rethrow_exception(failure);
    co_return opened;
}

} // namespace zd
