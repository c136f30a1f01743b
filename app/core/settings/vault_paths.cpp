/*
 * Brings vault folder paths to one comparable form and works out from it how a vault was entered.
 * The canonical form is read from the file system, so the result for a path can change once
 * missing folders are created or a link points elsewhere. The record key and the
 * opened/reopened/switched choice go through the same function and so agree on what one folder is.
 * The URL clean-up stands apart and touches text alone.
 */
#include "core/settings/vault_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace zd {

QString canonVaultPath(const QString &path) {
    QString abs = QDir::cleanPath(QDir(QDir::currentPath()).absoluteFilePath(path));
    // Walk up to the longest leading part that exists and resolve its links there.
    QString head = abs;
    QStringList tail;
    // With only /data present, /data/a/b gives up "b", then "a": head ends as /data and tail as
    // [a, b], in path order because parts are prepended.
    while (!head.isEmpty() && !QFileInfo::exists(head)) {
        const int slash = head.lastIndexOf(QLatin1Char('/'));
        if (slash < 0) {
            head.clear();
            break;
        }
        tail.prepend(head.mid(slash + 1));
        // A slash at index 0 leaves the root to try; left(0) would empty the head and skip it.
        head = slash == 0 ? QStringLiteral("/") : head.left(slash);
    }
    QString resolved = abs;
    if (!head.isEmpty()) {
        const QString canonical = QFileInfo(head).canonicalFilePath();
        // An empty answer means the path could not be resolved after all; the cleaned absolute
        // path then stands.
        if (!canonical.isEmpty()) {
            resolved = canonical;
            for (const QString &part : tail)
                resolved += QLatin1Char('/') + part;
        }
    }
    resolved = QDir::cleanPath(resolved);
    resolved.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return resolved;
}

QString canonVaultPathForKey(const QString &path) {
    if (path.trimmed().isEmpty())
        return {};
    return canonVaultPath(path);
}

QStringList vaultPathSpellings(const QString &path) {
    const QString p = path.trimmed();
    if (p.isEmpty())
        return {};
    QStringList out{p};
    // The 8 characters of "/private" go and the next slash stays: "/private/var/x" also gives
    // "/var/x".
    if (p.startsWith(QLatin1String("/private/")))
        out << p.mid(8);
    else if (p.startsWith(QLatin1String("/var/")) || p.startsWith(QLatin1String("/tmp/"))
             || p.startsWith(QLatin1String("/etc/")))
        out << QStringLiteral("/private") + p;
    return out;
}

VaultEnteredKind vaultEnteredKind(const std::optional<QString> &previousPath, const QString &newPath) {
    if (!previousPath || previousPath->trimmed().isEmpty())
        return VaultEnteredKind::opened;
    return canonVaultPath(*previousPath) == canonVaultPath(newPath) ? VaultEnteredKind::reopened
                                                                     : VaultEnteredKind::switched;
}

QString vaultSplashLoadingText(std::optional<VaultEnteredKind> kind) {
    if (kind == VaultEnteredKind::switched)
        return QCoreApplication::translate("VaultSplash", "Switching vault…");
    return QCoreApplication::translate("VaultSplash", "Opening vault…");
}

SanitizedUrl sanitizeFullwidthUrl(const QString &text) {
    static const QChar from[] = {QChar(0xFF1A), QChar(0xFF0F), QChar(0xFF0E), QChar(0xFF1F), QChar(0xFF06),
                                 QChar(0xFF1D), QChar(0xFF05), QChar(0xFF03), QChar(0xFF20)};
    // Pairs with the table above by index, so both must keep the same length and order.
    static const char to[] = {':', '/', '.', '?', '&', '=', '%', '#', '@'};
    SanitizedUrl out{text, false};
    for (QChar &c : out.text) {
        for (size_t i = 0; i < sizeof(to); ++i) {
            if (c == from[i]) {
                c = QLatin1Char(to[i]);
                out.changed = true;
                break;
            }
        }
    }
    return out;
}

} // namespace zd
