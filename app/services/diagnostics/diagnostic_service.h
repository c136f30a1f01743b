#pragma once
// The diagnostic package: a ZIP archive describing the application, the open vault, its
// derived index, the note migration and sync, with the diagnostics log's recent lines and the
// storage log files. Apart from the logs it holds only counts, states and redacted error
// texts; the vault path appears as a hash code, and every log line passes through the log's
// redaction before it is packed.
#include "services/legacy_migration/migration_service.h"
#include "utils/json_util.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

namespace zd {

class DerivedService;
class DiagnosticLog;
class EncryptedRepo;
namespace sync {
class SyncStatusService;
}

// What the package describes: the open vault's folder and its services, handed in by the
// vault's session. A missing service turns its part of the package into an "error" value.
struct DiagnosticSources {
    QString vaultRoot;
    QPointer<EncryptedRepo> store;
    const DerivedService *derived = nullptr;
    const sync::SyncStatusService *sync = nullptr;
    // The vault the migration status is counted for.
    MigrationVault migration;
    // The diagnostics log; the process's own when none.
    const DiagnosticLog *log = nullptr;
};

class DiagnosticService {
public:
    static DiagnosticService &instance();

    // "diagnostic_" + the local time stamp with ':' and '.' as '-' + ".zip".
    static QString defaultPackageFileName();

    // The package bytes; the entries, in order: system_info.json, vault_meta.json,
    // index_status.json, migration_info.json, sync_status.json, recent_errors.log, then
    // storage.log and storage.log.1 when the log has a file and they exist. Raises IoError
    // only when the archive cannot be encoded; each collector turns its own failure into an
    // "error" value.
    QCoro::Task<QByteArray> buildPackageBytes(DiagnosticSources sources) const;

    // Writes the bytes to `target` through a hidden file beside it that is renamed into
    // place, so a failure leaves neither a partial package nor the hidden file; a file at
    // `target` is replaced. Raises IoError with the reason.
    static void writePackageFile(const QString &target, const QByteArray &bytes);

    static Json collectSystemInfo();
    static QCoro::Task<Json> collectVaultMeta(DiagnosticSources sources);
    static Json collectIndexStatus(const DerivedService *derived);
    static QCoro::Task<Json> collectMigrationInfo(MigrationVault vault);
    static Json collectSyncStatus(const sync::SyncStatusService *sync);

    // A stable non-cryptographic hash of the path text (FNV-1a, 64 bits) in lower-case hex.
    static QString pathHash(const QString &path);
};

} // namespace zd
