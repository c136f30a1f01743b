#pragma once
// Housekeeping started when a vault opens, never delaying or breaking the open: the trash
// emptied of notes trashed more than 30 days ago, and history folders of notes the vault
// no longer has removed. Also the open vault's trash folder.
#include "core/settings/app_settings.h"
#include "services/backup/backup_service.h"
#include "utils/clock.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <optional>

namespace zd {

class EncryptedRepo;
class VaultSession;

class VaultOpenMaintenance {
public:
    static constexpr qint64 kTrashKeepMs = 30LL * 24 * 60 * 60 * 1000;

    // ".trash" of the open vault, created when missing; raises StateError without a vault.
    static QString trashDir(const std::optional<QString> &vaultFolder);
    // The setting `backupDir` trimmed when not blank, else the default backups folder.
    static QString backupsDir(const AppSettings &settings);

    // Deletes, as a permanent delete does (files, history and the index record), every note
    // of the open vault's store trashed more than 30 days ago, counted from the moment it was
    // trashed. Without a vault, or with a locked store, nothing happens. Never fails: errors
    // are logged. Answers how many notes went.
    static QCoro::Task<qsizetype> cleanupTrashOlderThanDays(VaultSession *session, Clock *clock = nullptr);

    // The sweep on opening `vaultPath`: the history of each note is reconciled with its
    // files, then the ids of the file service's store (records and trash) are the live
    // notes and the history of a note that is not live and has no file is deleted (none
    // while the store lists no note). The first error ends the sweep and is logged. Then the
    // package shares' leftovers in the temporary folder are swept. Never fails.
    static QCoro::Task<void> runVaultOpenMaintenance(QString vaultPath);
};

} // namespace zd
