/*
 * Builds the diagnostic ZIP in memory and, as a separate step, writes it to disk.
 * buildPackageBytes gathers one JSON object from each collector, adds the recent log lines and the
 * storage log files, and hands the named members to zipInMemory. Collectors that depend on a
 * service catch std::exception and leave an "error" value in their own object, so one missing
 * service does not cost the rest of the package. Exception texts pass through diagErrorText and
 * log lines through diagRedactedLine before they are packed. The collectors are static and share
 * no state, so each can also be called alone.
 */
#include "services/diagnostics/diagnostic_service.h"

#include "config/app_config.h"
#include "core/derived/derived_service.h"
#include "core/diagnostics/diagnostic_log.h"
#include "core/sync/sync_status.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"
#include "utils/zip/zip_writer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QSysInfo>
#include <QThread>

#include <nlohmann/json.hpp>

#include <vector>

namespace zd {

namespace {

// The local time in the log's time-stamp form.
QString diagTimeText(const QDateTime &time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QByteArray diagJsonBytes(const Json &json) { return QByteArray::fromStdString(json.dump(2)); }

QString diagErrorText(const std::exception &e) { return DiagnosticLog::redact(errorMessage(e)); }

// The names end up in sync_status.json. The switch has no default branch, so a compiler that warns
// about unhandled enumerators can point out a newly added state.
const char *diagSyncStateName(sync::SyncState state) {
    switch (state) {
    case sync::SyncState::notConfigured:
        return "notConfigured";
    case sync::SyncState::disconnected:
        return "disconnected";
    case sync::SyncState::connecting:
        return "connecting";
    case sync::SyncState::syncing:
        return "syncing";
    case sync::SyncState::synced:
        return "synced";
    case sync::SyncState::conflict:
        return "conflict";
    case sync::SyncState::error:
        return "error";
    case sync::SyncState::offline:
        return "offline";
    case sync::SyncState::hubOffline:
        return "hubOffline";
    case sync::SyncState::hubOffNetwork:
        return "hubOffNetwork";
    }
    // Reached by a value outside the enumerators handled above; the function still returns a
    // string then.
    return "unknown";
}

// A log line with the vault folder masked wherever it lies (the redaction knows only the
// usual home and temporary folders), then redacted.
QString diagRedactedLine(const QString &line, const QString &vaultRoot) {
    // The vault folder is masked first: if the redaction rewrote the home part of the path
    // beforehand, the full root would no longer be found in the line.
    QString out = line;
    // Replacing an empty string would insert the mask around every character ("ab" would become
    // "<path>a<path>b<path>"), so an empty root is skipped.
    if (!vaultRoot.isEmpty())
        out.replace(vaultRoot, QStringLiteral("<path>"));
    return DiagnosticLog::redact(out);
}

// Every line of a log file passed through the redaction; the line ends stay as they were.
QByteArray diagRedactedLog(const QByteArray &raw, const QString &vaultRoot) {
    // Splitting "a\nb\n" gives "a", "b" and an empty last piece. Putting '\n' back between the
    // pieces restores the final line end too, and a '\r' simply stays part of its line.
    const QList<QByteArray> lines = raw.split('\n');
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out += '\n';
        out += diagRedactedLine(QString::fromUtf8(lines[i]), vaultRoot).toUtf8();
    }
    return out;
}

} // namespace

DiagnosticService &DiagnosticService::instance() {
    static DiagnosticService service;
    return service;
}

QString DiagnosticService::defaultPackageFileName() {
    QString stamp = DiagnosticLog::timeStamp();
    // A ':' is not allowed in file names on some systems, and with the '.' gone the only dot left
    // is the one of ".zip": 07:08:09.123 becomes 07-08-09-123.
    stamp.replace(QLatin1Char(':'), QLatin1Char('-')).replace(QLatin1Char('.'), QLatin1Char('-'));
    return QStringLiteral("diagnostic_") + stamp + QStringLiteral(".zip");
}

// The text is hashed as given, without normalising it, so "/a" and "/a/" differ. An empty path
// yields the start value itself, cbf29ce484222325. The hex text is not padded and can be shorter
// than 16 digits.
QString DiagnosticService::pathHash(const QString &path) {
    quint64 hash = 14695981039346656037ULL;
    for (const char byte : path.toUtf8()) {
        // The cast keeps a byte of 0x80 or more from being sign-extended where char is signed,
        // which would flip the upper bits and make the hash depend on the platform.
        hash ^= quint8(byte);
        hash *= 1099511628211ULL;
    }
    return QString::number(hash, 16);
}

Json DiagnosticService::collectSystemInfo() {
    Json info = Json::object();
    info["appVersion"] = toStd(AppConfig::version());
    info["buildNumber"] = toStd(AppConfig::buildNumber());
    info["displayVersion"] = toStd(AppConfig::displayVersion());
    info["platform"] = toStd(QSysInfo::kernelType());
    info["platformVersion"] = toStd(QSysInfo::productVersion());
    info["qtVersion"] = qVersion();
    info["locale"] = toStd(QLocale::system().name());
    info["numberOfProcessors"] = QThread::idealThreadCount();
    info["collectedAt"] = toStd(DiagnosticLog::timeStamp());
    return info;
}

// The sources are taken by value because the coroutine's frame must own them while it is suspended
// on the listing.
QCoro::Task<Json> DiagnosticService::collectVaultMeta(DiagnosticSources sources) {
    Json meta = Json::object();
    meta["isEncrypted"] = true;
    // Set before the try, so the hash is in the result even when no store is open.
    meta["vaultPathHash"] = toStd(pathHash(sources.vaultRoot));
    try {
        if (!sources.store)
            throw StateError(QStringLiteral("no vault store is open"));
        QCoro::Task<QList<IndexRecord>> listing = sources.store->list();
        const QList<IndexRecord> notes = co_await std::move(listing);
        meta["noteCount"] = notes.size();
        const QDir resources(QDir(sources.vaultRoot).filePath(QStringLiteral("resources")));
        // Counts the direct entries of the folder, hidden ones and subfolders included, without
        // descending. A vault without the folder counts as 0 and not as an error.
        meta["resourceCount"] =
            resources.exists() ? resources.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size()
                               : 0;
    } catch (const std::exception &e) {
        // Added to what is already there: after a failed listing the object holds isEncrypted,
        // vaultPathHash and error, but no noteCount.
        meta["error"] = toStd(diagErrorText(e));
    }
    co_return meta;
}

Json DiagnosticService::collectIndexStatus(const DerivedService *derived) {
    try {
        if (!derived)
            throw StateError(QStringLiteral("the derived index service is not available"));
        Json status = Json::object();
        status["isInitialized"] = derived->isInitialized();
        status["isRebuilding"] = derived->isRebuilding();
        // The counts are asked for just when the index is initialised; before that "stats" is
        // absent, which a reader can tell apart from an index whose counts are zero.
        if (derived->isInitialized()) {
            Json stats = Json::object();
            for (const auto &[name, count] : derived->stats())
                stats[toStd(name)] = count;
            status["stats"] = std::move(stats);
        }
        return status;
    } catch (const std::exception &e) {
        // Starts from a new object, so a failure halfway, for example in stats(), leaves no
        // earlier values beside the error.
        Json failed = Json::object();
        failed["isInitialized"] = false;
        failed["error"] = toStd(diagErrorText(e));
        return failed;
    }
}

QCoro::Task<Json> DiagnosticService::collectMigrationInfo(MigrationVault vault) {
    Json info = Json::object();
    try {
        QCoro::Task<MigrationStatus> counting = MigrationService::instance().getStatus(std::move(vault));
        const MigrationStatus status = co_await std::move(counting);
        info["total"] = status.total;
        info["alreadyMigrated"] = status.alreadyMigrated;
        info["needsMigration"] = status.needsMigration;
        info["requiresNp"] = status.requiresNp;
        info["progressPercent"] = status.progressPercent();
        info["isComplete"] = status.isComplete();
    } catch (const std::exception &e) {
        // Drops the values filled in so far: the reader gets either the whole set of counts or
        // just the error.
        info = Json::object();
        info["error"] = toStd(diagErrorText(e));
    }
    co_return info;
}

Json DiagnosticService::collectSyncStatus(const sync::SyncStatusService *syncStatus) {
    Json out = Json::object();
    try {
        if (!syncStatus)
            throw StateError(QStringLiteral("sync is not available"));
        const sync::SyncStatus &s = syncStatus->status();
        out["status"] = diagSyncStateName(s.state);
        out["pendingUploads"] = s.pendingUploads;
        out["pendingDownloads"] = s.pendingDownloads;
        out["conflictCount"] = s.conflictCount;
        // A sync that has not happened yet is written as null, so the key is present either way;
        // the same holds for an empty error text below.
        out["lastSyncAt"] = s.lastSyncAt ? Json(toStd(diagTimeText(*s.lastSyncAt))) : Json(nullptr);
        out["errorMessage"] = s.errorText.isEmpty() ? Json(nullptr) : Json(toStd(DiagnosticLog::redact(s.errorText)));
    } catch (const std::exception &e) {
        out = Json::object();
        out["error"] = toStd(diagErrorText(e));
    }
    return out;
}

QCoro::Task<QByteArray> DiagnosticService::buildPackageBytes(DiagnosticSources sources) const {
    // What is reached through the raw pointers in sources (log, derived, sync) is read before the
    // first co_await. Once the coroutine is suspended, the vault's session may go on and those
    // objects may be gone, so keep new reads of them above that point.
    const DiagnosticLog &log = sources.log ? *sources.log : DiagnosticLog::instance();
    const Json system = collectSystemInfo();
    const Json index = collectIndexStatus(sources.derived);
    const Json syncState = collectSyncStatus(sources.sync);
    const QStringList errors = log.entries();
    const std::optional<QString> logFile = log.logFilePath();
    // Passes a copy of sources, since migration and vaultRoot are still needed afterwards.
    QCoro::Task<Json> vaultTask = collectVaultMeta(sources);
    const Json vault = co_await std::move(vaultTask);
    QCoro::Task<Json> migrationTask = collectMigrationInfo(sources.migration);
    const Json migration = co_await std::move(migrationTask);

    std::vector<ZipMemberBytes> entries;
    entries.push_back({QStringLiteral("system_info.json"), diagJsonBytes(system)});
    entries.push_back({QStringLiteral("vault_meta.json"), diagJsonBytes(vault)});
    entries.push_back({QStringLiteral("index_status.json"), diagJsonBytes(index)});
    entries.push_back({QStringLiteral("migration_info.json"), diagJsonBytes(migration)});
    entries.push_back({QStringLiteral("sync_status.json"), diagJsonBytes(syncState)});
    QStringList redactedErrors;
    for (const QString &line : errors)
        redactedErrors << diagRedactedLine(line, sources.vaultRoot);
    // Without errors the member holds a fixed sentence, so an empty log can be told apart from a
    // member that failed to be written.
    entries.push_back({QStringLiteral("recent_errors.log"),
                       errors.isEmpty() ? QByteArrayLiteral("(no errors recorded)")
                                        : redactedErrors.join(QLatin1Char('\n')).toUtf8()});
    // A log without a file gives no storage members at all. Otherwise the current file and the one
    // with ".1" appended are each packed if they exist.
    if (logFile) {
        const struct {
            QString path;
            QString entry;
        } files[] = {{*logFile, QStringLiteral("storage.log")},
                     {*logFile + QStringLiteral(".1"), QStringLiteral("storage.log.1")}};
        for (const auto &f : files) {
            if (!QFileInfo::exists(f.path))
                continue;
            QFile file(f.path);
            if (!file.open(QIODevice::ReadOnly)) {
                // An unreadable file costs just its own member. The note goes to the process's log
                // after the recent lines were copied, so it does not show up in this package.
                DiagnosticLog::instance().record(QStringLiteral("[Diag] cannot read the storage log for the package: ") +
                                                 file.errorString());
                continue;
            }
            entries.push_back({f.entry, diagRedactedLog(file.readAll(), sources.vaultRoot)});
        }
    }
    co_return zipInMemory(entries);
}

void DiagnosticService::writePackageFile(const QString &target, const QByteArray &bytes) {
    // QSaveFile writes a hidden file beside the target and renames it over the target on
    // commit; any failure before that removes it.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        throw IoError(file.errorString());
    if (file.write(bytes) != bytes.size()) {
        // The reason is copied before cancelWriting, because later calls on the file may change
        // its error text.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw IoError(reason);
    }
    // Until commit succeeds, a file already at the target keeps its old content.
    if (!file.commit())
        throw IoError(file.errorString());
}

} // namespace zd
