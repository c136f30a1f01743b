#pragma once
// Canonical forms of vault folder paths, so that two spellings of one folder compare
// equal and key the same per-vault records.
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

// Absolute and normalised, symbolic links resolved on the longest leading part that
// exists (the rest appended unchanged), normalised again, backslashes made slashes.
// Letter case is kept. Never fails.
QString canonVaultPath(const QString &path);
// The empty text for a blank path, else canonVaultPath.
QString canonVaultPathForKey(const QString &path);
// The spellings under which a path may have been recorded (at most two): the trimmed
// path, then its "/private" twin.
QStringList vaultPathSpellings(const QString &path);

enum class VaultEnteredKind { opened, reopened, switched };
VaultEnteredKind vaultEnteredKind(const std::optional<QString> &previousPath, const QString &newPath);
// The splash text while a vault opens: "Switching vault…" when switching, else "Opening vault…".
QString vaultSplashLoadingText(std::optional<VaultEnteredKind> kind);

// Replaces the full-width forms of : / . ? & = % # @ by their ASCII characters; `changed`
// tells whether anything was replaced.
struct SanitizedUrl {
    QString text;
    bool changed = false;
};
SanitizedUrl sanitizeFullwidthUrl(const QString &text);

} // namespace zd
