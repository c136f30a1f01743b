#pragma once
// Which relative paths may appear in a catalogue, which files sync never transfers, and
// which remote folders a scan does not enter.
#include <QString>
#include <QStringView>

namespace zd::sync::paths {

// Not empty, not absolute, no backslash, and strictly inside the vault folder once joined
// and normalised ("a/../b" passes, "a/../../b", "." and "a/.." do not).
bool isSafeRelPath(const QString &vaultDir, const QString &rel);
// The state folders, the key file, the local and remote index files and the vault
// metadata file: handled outside every catalogue.
bool isLocalScanExcluded(const QString &rel);

struct SkipOptions {
    bool encryptedVault = false; // the vault held "index.json.enc" when the service was made
    bool syncReminders = false;  // reminder files travel for this vault
};
// True for a file that sync never transfers. Folder names are looked for only in the part
// of the path inside the vault folder, so a vault kept below a folder called "temp" or
// "history" still syncs.
bool skipPath(const QString &vaultDir, const QString &absolutePath, const SkipOptions &options);
// The same test for a path relative to the vault folder, without touching the file system;
// a path with an empty, "." or ".." segment is skipped.
bool skipRelPath(const QString &rel, const SkipOptions &options);
// The test itself, on the part of the path inside the vault with its leading "/".
bool skipInner(QStringView inner, const SkipOptions &options);
// True when every file below the relative folder `relDir` is one that isLocalScanExcluded or
// skipRelPath leaves out, whatever its name: a local scan need not enter it.
bool skipsEveryFileBelow(const QString &relDir, const SkipOptions &options);
// True for a remote folder a scan does not enter.
bool skipScanDir(const QString &vaultDir, const QString &relDir, const SkipOptions &options);

// The normalised absolute form of a folder, without a trailing separator.
QString normalizedDir(const QString &dir);

} // namespace zd::sync::paths
