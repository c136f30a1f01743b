#pragma once
// Removes what shares of notes packages leave behind in the application's temporary folder
// ("daveruz_export", one sub-folder per share) after a crash or a failed clean-up. Runs
// with the maintenance after a vault opens; the paths of files still waiting to be
// imported are spared. Nothing here raises: every failure is one log line.
#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace zd {

// The folder the package shares write into, directly inside the temporary folder.
inline constexpr const char *kTransientExportDirName = "daveruz_export";

// Sweeps "daveruz_export" in the platform's temporary folder, sparing `keep`.
QCoro::Task<void> sweepAllTransientArtifacts(QSet<QString> keep);

// The sweep of "daveruz_export" inside `tempDir`. With an empty keep set the folder goes
// whole; otherwise each direct entry goes unless it is in `keep` or holds a path of `keep`
// (links are removed themselves, never followed). An entry that cannot be removed stays
// and is logged; the sweep goes on.
QCoro::Task<void> purgeNamedDir(QString tempDir, QSet<QString> keep);

// Who knows the files still in use inside the temporary folder (the queue of received
// files) tells the sweep through this; the vault-open maintenance asks it. Without a
// provider nothing is kept; a provider that raises gives none, and the sweep is skipped
// rather than guessing which files are in use.
void setTransientKeepSetProvider(std::function<QSet<QString>()> provider);
std::optional<QSet<QString>> transientKeepSet();

// The vault-open step: the sweep with the provider's keep set (skipped when it failed).
QCoro::Task<void> sweepTransientArtifactsOnVaultOpen();

} // namespace zd
