#pragma once
// The background work each vault opening starts over the vault's earlier master-key copies
// (services/vault/legacy_mk_copies.h): copies with nothing locked go silently; when files are
// still locked under an earlier key, the user is asked, once the home page is ready, for an
// earlier password (or an earlier recovery key), every file it opens is sealed again under
// the current key, what reads those files is reloaded, and the copies go at the end. A chat
// index nothing can open any more is replaced once no copy is left. The work never holds the
// opening up and ends, silently, as soon as its vault is no longer the open, unlocked one.
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class QWidget;

namespace zd {

class EncryptedRepo;
struct MasterPasswordOptions;
struct MasterPasswordResult;
struct RecoveryKeyInputOptions;

// What a run works with besides its four inputs. Every member left empty is the
// application's own: the current store (EncryptedRepo::to), the master password dialog, the
// recovery key dialog, the application's toast, a real wait, the reminder services and the
// assistant's chat history.
struct LegacyKeyRunEnvironment {
    // The open vault's store; raises StateError when none exists.
    std::function<EncryptedRepo *()> currentStore;
    std::function<QCoro::Task<MasterPasswordResult>(QWidget *context, MasterPasswordOptions options)> askPassword;
    std::function<QCoro::Task<bool>(QWidget *context, EncryptedRepo *store, QString vaultPath,
                                    RecoveryKeyInputOptions options)>
        askRecoveryKey;
    std::function<void(QString message)> toast;
    std::function<QCoro::Task<void>(int ms)> sleep;
    // Reminders, their history and delivery receipts read again, schedules rebuilt.
    std::function<QCoro::Task<void>(QString vaultDir)> reloadReminders;
    std::function<QCoro::Task<bool>(QString vaultDir)> chatIndexLocked;
    std::function<QCoro::Task<int>(QString vaultDir, bool replaceLocked)> adoptOrphanChats;
};

inline constexpr int kLegacyKeyReadyChecks = 240;
inline constexpr int kLegacyKeyReadyWaitMs = 500;

// `canPrompt`: true while a prompt may be shown for this vault; `promptContext`: the widget
// the prompts open over (the run ends when it is gone or hidden); `reloadTags`: reloads the
// vault's tags. Ends when the run is over; callers do not wait for it. Never raises.
QCoro::Task<void> runLegacyKeyCopyMaintenance(std::function<bool()> canPrompt, std::function<QWidget *()> promptContext,
                                              std::function<QCoro::Task<void>()> reloadTags, QString vaultDir,
                                              LegacyKeyRunEnvironment env = {});

// What reads the recovered files, read again: the reminders, the chats that became readable,
// then the tags. A failure of the reminders or the tags is logged; one of the chats is raised.
QCoro::Task<void> reloadStoresAfterRecovery(QString vaultDir, std::function<QCoro::Task<void>()> reloadTags,
                                            LegacyKeyRunEnvironment env = {});

} // namespace zd
