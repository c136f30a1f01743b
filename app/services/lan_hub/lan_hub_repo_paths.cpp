/*
 * Compares folders as canonical path strings: blank input is settled first, then canonVaultPath
 * brings both sides to one spelling, and only then do the equality and prefix tests run.
 */
#include "services/lan_hub/lan_hub_repo_paths.h"

#include "core/settings/vault_paths.h"

namespace zd {

namespace {

bool repoPathsWithin(const QString &inner, const QString &outer) {
    // The closing slash keeps siblings apart: "/a/bc" does not start with "/a/b/", though it does
    // start with "/a/b". A root that already ends in a slash gets no second one.
    const QString prefix = outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/');
    return inner.startsWith(prefix);
}

} // namespace

QString lanHubRepoPathIssueName(LanHubRepoPathIssue issue) {
    switch (issue) {
    case LanHubRepoPathIssue::none: return QStringLiteral("LanHubRepoPathIssue.none");
    case LanHubRepoPathIssue::sameAsVault: return QStringLiteral("LanHubRepoPathIssue.sameAsVault");
    case LanHubRepoPathIssue::insideVault: return QStringLiteral("LanHubRepoPathIssue.insideVault");
    case LanHubRepoPathIssue::containsVault: return QStringLiteral("LanHubRepoPathIssue.containsVault");
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new value lacks its case.
    return QStringLiteral("LanHubRepoPathIssue.none");
}

LanHubRepoPathIssue checkHubRepoPath(const QString &repoPath, const std::optional<QString> &vaultPath) {
    const QString repo = repoPath.trimmed();
    const QString vault = vaultPath.value_or(QString()).trimmed();
    if (repo.isEmpty() || vault.isEmpty())
        return LanHubRepoPathIssue::none;
    const QString r = canonVaultPath(repo);
    const QString v = canonVaultPath(vault);
    // Must come before the prefix tests: two equal roots "/" would otherwise count as one inside
    // the other.
    if (r == v)
        return LanHubRepoPathIssue::sameAsVault;
    if (repoPathsWithin(r, v))
        return LanHubRepoPathIssue::insideVault;
    if (repoPathsWithin(v, r))
        return LanHubRepoPathIssue::containsVault;
    return LanHubRepoPathIssue::none;
}

bool lanHubServesFolder(const QString &folder, const std::optional<QString> &servingPath) {
    const QString f = folder.trimmed();
    const QString s = servingPath.value_or(QString()).trimmed();
    if (f.isEmpty() || s.isEmpty())
        return false;
    return canonVaultPath(f) == canonVaultPath(s);
}

} // namespace zd
