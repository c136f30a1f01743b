#pragma once
// What a migration of legacy notes did, note by note, and the report file every run of the
// interactive migration leaves in the vault's ".migration" folder (plain JSON,
// "migration_report_v1").
#include "utils/json_util.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace zd {

struct NoteMigrationResult {
    QString noteId;
    QString title;
    bool success = false;
    std::optional<QString> errorReason;
    bool skipped = false;    // already migrated, nothing done
    bool requiresNp = false; // not done: the note password is not available
    std::optional<qint64> oldSizeBytes;
    std::optional<qint64> newSizeBytes;
    std::optional<qint64> resourceCount;
    std::optional<QString> docHash;
    QDateTime timestamp = QDateTime::currentDateTime();

    Json toJson() const;
    // Raises FormatError when a required key is missing or of the wrong type.
    static NoteMigrationResult fromJson(const Json &json);
    bool operator==(const NoteMigrationResult &) const = default;
};

struct MigrationReport {
    QDateTime startedAt;
    std::optional<QDateTime> completedAt;
    int total = 0;
    int success = 0;
    int failed = 0;
    int skipped = 0;
    int requiresNp = 0;
    bool dryRun = false;
    QList<NoteMigrationResult> results;

    Json toJson() const;
    static MigrationReport fromJson(const Json &json);

    // ".migration/migration_report_[dry_]<started, ':' as '-'>.json" under the vault root,
    // the folder made when missing; answers the file written. Raises when it cannot be written.
    QCoro::Task<QString> save(QString vaultRoot) const;
    // The report whose path sorts last (the newest dry run before every real one); none
    // without one or when it cannot be read.
    static QCoro::Task<std::optional<MigrationReport>> loadLatest(QString vaultRoot);

    bool operator==(const MigrationReport &) const = default;
};

// Local time, ISO 8601 extended form without zone, with milliseconds: 2025-03-01T14:05:09.120.
QString migrationTimeText(const QDateTime &time);
std::optional<QDateTime> parseMigrationTime(const QString &text);

} // namespace zd
