#pragma once
// Moving vault folders out of an application sandbox container, where they would be
// deleted together with the app. This system runs no app sandbox, so nothing ever lies
// inside a container; copying and checking a vault folder work anywhere.
#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

namespace zd {

enum class MigrationAction { migrate, later };

struct SandboxMigrationResult {
    MigrationAction action = MigrationAction::later;
    bool dontShowAgain = false;
    QMap<QString, QString> migratedPaths;
};

enum class ScMigrationRole { none, importIntoNew };

class SandboxMigrationService {
public:
    using Progress = std::function<void(int copied, int total)>;

    // False on this system: the app never runs in a sandbox container.
    static bool isSandboxed();
    // The given vault folders that lie inside the sandbox container (none here).
    static QStringList vaultsInsideContainer(const QStringList &vaultPaths);

    // Copies every regular file under `sourcePath` (links are neither followed nor copied)
    // to the same relative place under `destPath`. Raises StateError when the source is missing.
    static QCoro::Task<void> migrateVault(QString sourcePath, QString destPath, Progress onProgress = {});
    // True when both folders hold as many regular files with as many bytes in total.
    static QCoro::Task<bool> verifyMigration(QString sourcePath, QString destPath);
};

class ScVaultMigration {
public:
    // This build brings the vaults of a vault bundle from the old app in as new vaults.
    static ScMigrationRole role() { return ScMigrationRole::importIntoNew; }
};

} // namespace zd
