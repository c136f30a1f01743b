/*
 * Looks for old key copies in a vault, asks for the earlier password or recovery key that opens
 * them, recovers what they lock and then deletes them. One shared Run passes through the steps;
 * the first scan decides between no copies, copies that can go without a question, and a prompt
 * loop that can lead to finish. The dialogs' callbacks leave their result in Run::outcome, which
 * the loop reads once the dialog has closed. Since the vault can be switched or locked during a
 * wait, stillSameVault is asked again before work continues on the store.
 */
#include "main/vault/legacy_key_recovery_flow.h"

#include "core/ai/chat_history/chat_history_service.h"
#include "core/overlay/app_toast.h"
#include "core/settings/vault_paths.h"
#include "l10n/localization_scope.h"
#include "services/reminders/delivery_receipts.h"
#include "services/reminders/reminder_history.h"
#include "services/reminders/reminder_scheduler.h"
#include "services/reminders/reminder_store.h"
#include "services/reminders/system_notification_scheduler.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/legacy_mk_copies.h"
#include "utils/errors.h"
#include "views/dialogs/master_password_dialog.h"
#include "views/dialogs/recovery_key_input_dialog.h"

#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

namespace zd {

namespace {

// Fills only the empty hooks, so a second pass changes nothing. That matters because the run and
// reloadStoresAfterRecovery both apply it to the same environment.
LegacyKeyRunEnvironment withDefaults(LegacyKeyRunEnvironment env) {
    if (!env.currentStore)
        env.currentStore = [] { return &EncryptedRepo::to(); };
    if (!env.askPassword)
        env.askPassword = [](QWidget *context, MasterPasswordOptions options) {
            return showMasterPasswordDialog(context, MasterPasswordMode::recoverOldMaster, std::move(options));
        };
    if (!env.askRecoveryKey)
        env.askRecoveryKey = [](QWidget *context, EncryptedRepo *store, QString vaultPath, RecoveryKeyInputOptions options) {
            return showRecoveryKeyInputDialog(context, store, std::move(vaultPath), std::move(options));
        };
    if (!env.toast)
        env.toast = [](QString message) { AppToast::instance().show(message); };
    if (!env.sleep)
        env.sleep = [](int ms) { return QCoro::sleepFor(std::chrono::milliseconds(ms)); };
    if (!env.chatIndexLocked)
        env.chatIndexLocked = [](QString vaultDir) { return AiChatHistoryService::instance().isIndexLocked(std::move(vaultDir)); };
    if (!env.adoptOrphanChats)
        env.adoptOrphanChats = [](QString vaultDir, bool replaceLocked) {
            return AiChatHistoryService::instance().adoptOrphanSessions(std::move(vaultDir), replaceLocked);
        };
    if (!env.reloadReminders) {
        // Copied out of env because the environment is moved on after this function; the lambda
        // must not refer to the local one.
        const auto currentStore = env.currentStore;
        env.reloadReminders = [currentStore](QString vaultDir) -> QCoro::Task<void> {
            // Whether a store is open decides whether the files are read as sealed ones.
            const std::function<EncryptedRepo *()> store = [currentStore]() -> EncryptedRepo * {
                try {
                    return currentStore();
                } catch (const StateError &) {
                    return nullptr; // no open store: the services read nothing sealed
                }
            };
            const bool encrypted = store() != nullptr;
            // The order counts: reminders, history and receipts are read again first, so that the
            // resync and the rebuilt schedule work on the reloaded data. A reminder store that is
            // not open is left alone.
            if (ReminderStore::instance().isOpen())
                co_await ReminderStore::instance().loadAll();
            co_await ReminderHistoryService::instance().init(vaultDir, encrypted, store);
            co_await DeliveryReceiptStore::instance().init(vaultDir, encrypted, store);
            co_await ReminderScheduler::instance().resyncFromIndex();
            SystemNotificationScheduler::instance().rebuildSchedule(QStringLiteral("legacy_key_recovery"));
        };
    }
    return env;
}

void debugLine(const QString &line) {
    qDebug().noquote() << line;
}

// "[LegacyKeys] <what> failed (<error type>)", with the error's message after it.
void failureLine(const QString &what, const std::exception &e) {
    qWarning().noquote() << QStringLiteral("[LegacyKeys] ") + what + QStringLiteral(" failed (") +
                                LegacyMkCopies::errorKindName(e) + QStringLiteral("): ") + errorMessage(e);
}

// One run's state: the store and vault it works for, the prompts' line and what was recovered.
struct Run {
    LegacyKeyRunEnvironment env;
    std::function<bool()> canPrompt;
    std::function<QWidget *()> promptContext;
    std::function<QCoro::Task<void>()> reloadTags;
    QString vaultDir;
    // Turns null by itself when the store is destroyed, which stillSameVault reads as the end of
    // the run.
    QPointer<EncryptedRepo> store;
    // The sum over all prompt cycles, shown once at the end and not after each password.
    int total = 0;
    // The line above the password prompt: none in the first cycle, later how many copies are still
    // locked.
    std::optional<QString> line;
    // Per prompt cycle.
    std::optional<LegacyRecoveryOutcome> outcome;
    bool wantsRecoveryKey = false;

    // True only while the current store is the very object the run began with, is unlocked and
    // still has the run's folder as its root. The path is compared too, since the same object
    // could have been pointed at another vault.
    bool stillSameVault() const {
        EncryptedRepo *now = nullptr;
        try {
            now = env.currentStore();
        } catch (const StateError &) {
            debugLine(QStringLiteral("[LegacyKeys] the vault's store is gone; stopping"));
            return false;
        }
        return store && now == store.data() && store->isUnlocked() &&
               canonVaultPath(store->rootPath()) == canonVaultPath(vaultDir);
    }

    // The prompts' widget while it is shown; null ends the run.
    QWidget *context() const {
        QWidget *w = promptContext ? promptContext() : nullptr;
        return w && w->isVisible() ? w : nullptr;
    }
};

// The prompts' checks; a run that is over (null) refuses.
QCoro::Task<std::optional<QString>> checkEarlierPassword(std::shared_ptr<Run> run, QString password) {
    // The run is null when a dialog's callback outlives it. The dialog then gets the same message
    // as for a wrong password.
    if (!run || !run->stillSameVault() || !run->store)
        co_return S::current().legacy_keys_not_an_earlier_password();
    // The check is the recovery itself, not a trial before it. A password that recovers nothing is
    // refused, and an accepted one has already done its work when the dialog closes.
    QCoro::Task<LegacyRecoveryOutcome> recovering =
        LegacyMkCopies::recoverMkDirectWithOldPassword(*run->store, std::move(password));
    const LegacyRecoveryOutcome outcome = co_await std::move(recovering);
    if (!outcome.recoveredAny())
        co_return S::current().legacy_keys_not_an_earlier_password();
    // Set only after something was recovered, so the loop can take a filled outcome as proof of
    // success.
    run->outcome = outcome;
    co_return std::nullopt;
}

// The counterpart for the recovery key dialog, with the answer turned round: here true accepts,
// while the password check accepts with none.
QCoro::Task<bool> checkEarlierRecoveryKey(std::shared_ptr<Run> run, QString key) {
    if (!run || !run->stillSameVault() || !run->store)
        co_return false;
    QCoro::Task<LegacyRecoveryOutcome> recovering =
        LegacyMkCopies::recoverMkDirectWithOldRecoveryKey(*run->store, std::move(key));
    const LegacyRecoveryOutcome outcome = co_await std::move(recovering);
    if (!outcome.recoveredAny())
        co_return false;
    run->outcome = outcome;
    co_return true;
}

QCoro::Task<LegacyKeyScan> scanOf(std::shared_ptr<Run> run) {
    // The exception leaves the whole run and is logged in runLegacyKeyCopyMaintenance.
    if (!run->store)
        throw StateError(QStringLiteral("the vault's store is gone"));
    QCoro::Task<LegacyKeyScan> scanning = LegacyMkCopies::scanLegacyKeyCopies(*run->store);
    co_return co_await std::move(scanning);
}

// The true lets a locked index be replaced, unlike the false in reloadStoresAfterRecovery. Callers
// must first know that no key copy is left.
QCoro::Task<void> replaceLockedChatIndex(std::shared_ptr<Run> run) {
    QCoro::Task<int> adopting = run->env.adoptOrphanChats(run->vaultDir, true);
    (void)co_await std::move(adopting);
}

// The end: the total shown, the copies deleted, and a chat index that stays unreadable
// replaced once no copy is left.
QCoro::Task<void> finish(std::shared_ptr<Run> run) {
    if (!run->stillSameVault())
        co_return;
    if (run->total > 0)
        run->env.toast(S::current().legacy_keys_recovered_total(run->total));
    // The deletion works from a scan taken now, not from the one the loop ended with.
    QCoro::Task<LegacyKeyScan> scanning = scanOf(run);
    const LegacyKeyScan scan = co_await std::move(scanning);
    if (!run->stillSameVault())
        co_return;
    QCoro::Task<int> deleting = LegacyMkCopies::deleteLegacyKeyCopies(*run->store, scan);
    (void)co_await std::move(deleting);
    if (!run->stillSameVault())
        co_return;
    // Counted again because the deletion may leave copies behind; with even one left, the chat
    // index stays as it is.
    QCoro::Task<LegacyKeyScan> rescanning = scanOf(run);
    const LegacyKeyScan after = co_await std::move(rescanning);
    if (after.copyCount == 0 && run->stillSameVault())
        co_await replaceLockedChatIndex(run);
}

// Waits for the home page to be ready for a prompt; false when the run should stop.
QCoro::Task<bool> waitUntilPromptable(std::shared_ptr<Run> run) {
    // Tests before it sleeps, so a ready page is not delayed. With 3 checks there would be up to 3
    // tests, each followed by a sleep, and the test after the loop would be the fourth, so the
    // last sleep is not wasted.
    bool ready = false;
    for (int i = 0; i < kLegacyKeyReadyChecks; ++i) {
        if (run->canPrompt && run->canPrompt()) {
            ready = true;
            break;
        }
        QCoro::Task<void> waiting = run->env.sleep(kLegacyKeyReadyWaitMs);
        co_await std::move(waiting);
        if (!run->stillSameVault())
            co_return false;
    }
    if (!ready && !(run->canPrompt && run->canPrompt()))
        co_return false;
    co_return run->stillSameVault();
}

QCoro::Task<void> runSteps(std::shared_ptr<Run> run) {
    // Fixes the store for the whole run; later checks compare the current store with this one. If
    // no store is open, the StateError ends the run in the caller's handler.
    run->store = run->env.currentStore();
    if (!run->store || !run->store->isUnlocked() ||
        canonVaultPath(run->store->rootPath()) != canonVaultPath(run->vaultDir))
        co_return;
    QCoro::Task<LegacyKeyScan> firstScan = scanOf(run);
    LegacyKeyScan scan = co_await std::move(firstScan);

    // Without copies there is nothing to ask for, and what remains is a chat index that cannot be
    // read, which is then replaced.
    if (scan.copyCount == 0) {
        if (!run->stillSameVault())
            co_return;
        QCoro::Task<bool> probing = run->env.chatIndexLocked(run->vaultDir);
        const bool locked = co_await std::move(probing);
        if (locked && run->stillSameVault())
            co_await replaceLockedChatIndex(run);
        co_return;
    }
    // The scan itself allows the deletion here, so it happens without a prompt.
    if (scan.safeToAutoDelete()) {
        if (!run->stillSameVault())
            co_return;
        QCoro::Task<int> deleting = LegacyMkCopies::deleteLegacyKeyCopies(*run->store, scan);
        (void)co_await std::move(deleting);
        co_return;
    }
    if (scan.recoverablePaths.isEmpty())
        co_return; // locked under some other key: the copies stay

    QCoro::Task<bool> readying = waitUntilPromptable(run);
    if (!co_await std::move(readying))
        co_return;

    for (;;) {
        QWidget *context = run->context();
        if (!context)
            co_return;
        // Cleared for each cycle: a leftover outcome would make a cancelled prompt look like a
        // success and add its count to the total again.
        run->outcome.reset();
        run->wantsRecoveryKey = false;
        MasterPasswordOptions options;
        options.sourceLabel = run->line;
        options.hasRecoveryKey = scan.hasOldRecoveryKey;
        // The callbacks hold the run weakly, so a dialog that keeps them does not keep the run
        // alive; once it is gone they refuse or do nothing.
        const std::weak_ptr<Run> weak = run;
        options.onUseRecoveryKey = [weak] {
            if (const auto r = weak.lock())
                r->wantsRecoveryKey = true;
        };
        options.onValidate = [weak](QString password) { return checkEarlierPassword(weak.lock(), std::move(password)); };
        QCoro::Task<MasterPasswordResult> asking = run->env.askPassword(context, std::move(options));
        const MasterPasswordResult result = co_await std::move(asking);
        if (!run->stillSameVault())
            co_return;

        // The user switched to the recovery key, so the password dialog's own result no longer
        // counts. The widget is fetched anew because the page may have been hidden meanwhile.
        if (run->wantsRecoveryKey) {
            QWidget *keyContext = run->context();
            if (!keyContext)
                co_return;
            RecoveryKeyInputOptions keyOptions;
            keyOptions.description = S::current().legacy_keys_earlier_recovery_key();
            keyOptions.verifyOnly = [weak](QString key) { return checkEarlierRecoveryKey(weak.lock(), std::move(key)); };
            // The returned bool is dropped: whether a key was accepted is read from the outcome
            // its check has set.
            QCoro::Task<bool> askingKey =
                run->env.askRecoveryKey(keyContext, run->store.data(), run->vaultDir, std::move(keyOptions));
            (void)co_await std::move(askingKey);
            if (!run->stillSameVault())
                co_return;
            if (!run->outcome)
                continue; // the key was never accepted: the password prompt again, same line
        }

        if (!run->outcome) {
            // Skipping and closing differ: a skip leaves the loop for finish, which goes on to
            // delete the copies, while closing returns and keeps them.
            if (result.skipped)
                break;
            // Closed without a password: the copies stay for the next opening.
            if (run->total > 0)
                run->env.toast(S::current().legacy_keys_recovered_total(run->total));
            co_return;
        }

        const LegacyRecoveryOutcome outcome = *run->outcome;
        // Runs before the new scan and the count. If taking in the chats fails, the exception ends
        // the run here, so finish is not reached and its deletion does not happen.
        QCoro::Task<void> reloading = reloadStoresAfterRecovery(run->vaultDir, run->reloadTags, run->env);
        co_await std::move(reloading);
        if (!run->stillSameVault())
            co_return;
        QCoro::Task<LegacyKeyScan> rescanning = scanOf(run);
        scan = co_await std::move(rescanning);
        // If the first password recovers 2 and the scan still finds 3 recoverable paths, the total
        // is 2 and the next prompt names 3. A second password that recovers 3 makes the total 5.
        run->total += outcome.recovered();
        // Ends the loop also when copies remain but none is recoverable, since another prompt
        // could not open them.
        if (scan.copyCount == 0 || scan.recoverablePaths.isEmpty())
            break;
        run->line = S::current().legacy_keys_still_locked(int(scan.recoverablePaths.size()));
    }
    co_await finish(run);
}

} // namespace

QCoro::Task<void> reloadStoresAfterRecovery(QString vaultDir, std::function<QCoro::Task<void>()> reloadTags,
                                            LegacyKeyRunEnvironment env) {
    // The environment is the coroutine's own copy, so its hooks stay alive through the waits
    // below.
    env = withDefaults(std::move(env));
    try {
        QCoro::Task<void> reminders = env.reloadReminders(vaultDir);
        co_await std::move(reminders);
    } catch (const std::exception &e) {
        failureLine(QStringLiteral("reminder reload"), e);
    }
    // Chats that became readable join the index; a failure here ends the run.
    QCoro::Task<int> adopting = env.adoptOrphanChats(vaultDir, false);
    (void)co_await std::move(adopting);
    if (!reloadTags)
        co_return;
    // A tag failure is logged and swallowed like a reminder failure, so neither stops the caller's
    // next scan.
    try {
        QCoro::Task<void> tags = reloadTags();
        co_await std::move(tags);
    } catch (const std::exception &e) {
        failureLine(QStringLiteral("tag reload"), e);
    }
}

QCoro::Task<void> runLegacyKeyCopyMaintenance(std::function<bool()> canPrompt, std::function<QWidget *()> promptContext,
                                              std::function<QCoro::Task<void>()> reloadTags, QString vaultDir,
                                              LegacyKeyRunEnvironment env) {
    // Shared ownership keeps the state alive across the steps and lets the dialogs' callbacks
    // refer to it weakly.
    auto run = std::make_shared<Run>();
    run->env = withDefaults(std::move(env));
    run->canPrompt = std::move(canPrompt);
    run->promptContext = std::move(promptContext);
    run->reloadTags = std::move(reloadTags);
    run->vaultDir = std::move(vaultDir);
    // Standard exceptions from the steps end here in the log, so a failed run does not reach the
    // caller as an error.
    try {
        QCoro::Task<void> steps = runSteps(run);
        co_await std::move(steps);
    } catch (const std::exception &e) {
        failureLine(QStringLiteral("maintenance"), e);
    }
}

} // namespace zd
