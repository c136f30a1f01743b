#pragma once
// Keeping the hub's repository folder and the open vault apart, and telling whether a folder
// is the one this computer's hub serves.
#include <QString>

#include <optional>

namespace zd {

enum class LanHubRepoPathIssue { none, sameAsVault, insideVault, containsVault };

// "LanHubRepoPathIssue." + the value's name, for logs.
QString lanHubRepoPathIssueName(LanHubRepoPathIssue issue);

// How the repository folder relates to the vault folder, compared in canonical form; none
// when either is blank.
LanHubRepoPathIssue checkHubRepoPath(const QString &repoPath, const std::optional<QString> &vaultPath);

// Whether the running hub serves exactly `folder` (`servingPath` is the served folder, none
// while no hub runs).
bool lanHubServesFolder(const QString &folder, const std::optional<QString> &servingPath);

} // namespace zd
