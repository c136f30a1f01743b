#pragma once
// The checks before an encrypted vault on a sync remote is joined onto this device, run
// against the new, still empty local vault folder: can the password be verified at all
// (is there a "vault_meta.enc", are there notes), is it right, what is the vault called,
// and which local folders a join of one or several vaults uses. The remote is reached
// through two callbacks, so the checks work over any transport whose missing files fail
// with an HttpError holding "404".
#include "core/crypto/crypto.h"
#include "utils/json_util.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zd::sync {

enum class CloudClonePreflight {
    verifyAgainstMeta, // "vault_meta.enc" is there: the password can and must be checked against it
    blockMissingMeta,  // no "vault_meta.enc" but encrypted notes: nothing can be verified or opened
    blockUnknown,      // the state could not be found out
    confirmEmptyVault, // neither metadata nor notes: the user confirms the unverifiable password
};

// Fetches a remote path into a local file.
using RemoteFileDownload = std::function<QCoro::Task<void>(QString remotePath, QString localFile)>;
// Fetches "vault_meta.enc" into a local file.
using MetaDownload = std::function<QCoro::Task<void>(QString localFile)>;
// The names in the vault's "notes" folder.
using RemoteNotesListing = std::function<QCoro::Task<QStringList>()>;

// Never fails; its temporary file (and a ".sync.tmp" leftover) is removed.
QCoro::Task<CloudClonePreflight> preflightCloudClone(MetaDownload downloadMeta, RemoteNotesListing listRemoteNotes,
                                                     QString tempFile);

// None when the password opens "vault_meta.enc" (or there is none to check it against); else
// the message to show: `newerVersionMessage` when "mk.json" names a key derivation this
// version does not know, `wrongPasswordMessage` for every other failure. A file in the clear
// proves nothing and is a failure. Never fails.
QCoro::Task<std::optional<QString>> verifyVaultPasswordViaCloudMeta(RemoteFileDownload download, QString mkJsonFile,
                                                                   QString newerVersionMessage, QString password,
                                                                   QString workDir, QString remoteVaultPath,
                                                                   QString wrongPasswordMessage);

// The trimmed "vaultLabel" of the sealed "vault_meta.enc", or none. Fails only when the folder
// of its temporary file cannot be made.
QCoro::Task<std::optional<QString>> readVaultLabelFromCloudMeta(RemoteFileDownload download, QString mkJsonFile,
                                                               QString password, QString workDir,
                                                               QString remoteVaultPath);

// One local folder per name, in order: the name made safe for a folder, then " (2)", " (3)"…
// until it is neither taken by an earlier name (letter case ignored) nor by `isTaken`.
QStringList planMultiJoinLocalPaths(const QStringList &names, const std::function<bool(const QString &)> &isTaken,
                                    const QString &parentDir);
// The same for the join of a single vault.
QString planJoinLocalPath(const QString &name, const std::function<bool(const QString &)> &isTaken,
                          const QString &parentDir);
// The wizard's test: the folder exists and is not empty, or looking at it fails.
bool joinFolderTaken(const QString &path);

// Whether a record's "mk" key wrap opens with the vault key (for the metadata merge).
std::function<bool(const Json &wrap)> mkWrapOpensWith(crypto::SecretKey masterKey);

} // namespace zd::sync
