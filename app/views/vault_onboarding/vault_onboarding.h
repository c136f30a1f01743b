#pragma once
// The rules that decide whether a folder may become a new vault or be opened as one, how a
// typed vault path is read, and how vaults are named and shortened for display. Every
// validator answers none for acceptable input and otherwise one message to show as it is.
// Nothing is cached: each call looks at the disk anew, and only the existence of the
// path's ancestors and at most one folder listing are examined.
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

using ValidationMessage = std::optional<QString>;

// Trimmed, with a leading "~" (alone, or before "/" or "\") replaced by the home folder.
// "~user" is not expanded; without a home folder the trimmed text is returned.
QString expandTildePath(const QString &typed);
// Absolute by POSIX rules: begins with "/".
bool isFullVaultPath(const QString &path);
// The folder holds "mk.json", a "notes" folder or ".sync/vault.label". Only existence is
// tested; a refused test counts as absent.
bool isVaultRoot(const QString &folder);
// The trimmed ".sync/vault.label" unless it is empty or shaped like a vault id; else (and
// on any read error) the folder's last path component.
QString readVaultLabel(const QString &vaultPath);
// Exactly 64 lower-case hexadecimal digits after trimming.
bool looksLikeVaultId(const QString &text);

// \ / : * ? " < > |, their full-width forms, U+0000–U+001F and U+007F.
bool isVaultNameForbiddenChar(QChar c);
// The same set as a regular expression character class.
QString vaultNameForbiddenPattern();

ValidationMessage validateVaultName(const QString &typed);
// Path shape, then the checks on disk; file-system errors become one message.
ValidationMessage validateCreateVaultPath(const QString &typed);
// For an expanded absolute path: parent present, not a vault itself, not inside a vault,
// no vault directly inside. Raises IoError when the system refuses an existence test.
ValidationMessage validateCreateVaultPathOnDisk(const QString &expanded);
// The new folder against the recent vaults (same as, inside or around one of them).
ValidationMessage vaultNestingError(const QString &typed, const QStringList &recentVaults);
// validateCreateVaultPath, then the nesting check against the recent-vault registry; an
// unreadable registry skips that check (logged).
QCoro::Task<ValidationMessage> validateCreateVaultPathDeep(QString typed);
// Validates the already expanded path of a new vault in full and creates the folder with
// any missing parents. None when the folder is ready; nothing is created on a message.
QCoro::Task<ValidationMessage> prepareNewVaultDir(QString expandedPath);

// Whether an existing vault may be opened at the path (not trimmed, no "~" expanded).
ValidationMessage validateOpenVaultPath(const QString &path);
// Raises IoError when the system refuses an existence test.
ValidationMessage validateOpenVaultPathOnDisk(const QString &path);
// A folder exists at the path; false when the system refuses the test.
bool userDirExists(const QString &path);

// "…/parent/last" for paths of three or more components; shorter paths unchanged.
QString shortVaultPath(const QString &vaultPath);

} // namespace zd
