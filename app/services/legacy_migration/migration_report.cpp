/*
 * Converts migration reports to JSON and back and keeps them as files in the vault's .migration
 * folder. save goes through MigrationReport::toJson, which calls NoteMigrationResult::toJson for
 * each result, and loadLatest takes the reverse path through the two fromJson methods. Reading is
 * strict: a missing required key or a wrong type raises FormatError naming the key, and loadLatest
 * turns that into a log line and an empty result. Times are written and read as local time, and
 * the start time also forms the file name.
 */
#include "services/legacy_migration/migration_report.h"

#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace zd {

namespace migration_report_detail {

// The other required readers build on this one, so a missing key and a wrong type give different
// messages. The reference points into the given object and must not outlive it.
const Json &required(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end())
        throw FormatError(QStringLiteral("migration report: \"%1\" is missing").arg(QString::fromLatin1(key)));
    return *it;
}

QString requiredText(const Json &object, const char *key) {
    const Json &v = required(object, key);
    if (!v.is_string())
        throw FormatError(QStringLiteral("migration report: \"%1\" is not a text").arg(QString::fromLatin1(key)));
    return fromStd(v.get<std::string>());
}

int requiredInt(const Json &object, const char *key) {
    const Json &v = required(object, key);
    // The JSON library treats 3.0 as a float, so it is refused even though its value is whole.
    if (!v.is_number_integer())
        throw FormatError(QStringLiteral("migration report: \"%1\" is not an integer").arg(QString::fromLatin1(key)));
    return v.get<int>();
}

bool requiredBool(const Json &object, const char *key) {
    const Json &v = required(object, key);
    if (!v.is_boolean())
        throw FormatError(QStringLiteral("migration report: \"%1\" is not true or false").arg(QString::fromLatin1(key)));
    return v.get<bool>();
}

// A missing key and null both read as false, but a value of another type still raises, so a
// damaged entry is not taken for false.
bool optionalBool(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return false;
    if (!it->is_boolean())
        throw FormatError(QStringLiteral("migration report: \"%1\" is not true or false").arg(QString::fromLatin1(key)));
    return it->get<bool>();
}

// Missing and null both become "no value", while 0 stays a real 0, so an unknown size is not mixed
// up with an empty one.
std::optional<qint64> optionalInt(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_number_integer())
        throw FormatError(QStringLiteral("migration report: \"%1\" is not an integer").arg(QString::fromLatin1(key)));
    return it->get<qint64>();
}

std::optional<QString> optionalText(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw FormatError(QStringLiteral("migration report: \"%1\" is not a text").arg(QString::fromLatin1(key)));
    return fromStd(it->get<std::string>());
}

QDateTime requiredTime(const Json &object, const char *key) {
    // Text that is present but no valid date-time raises just as a missing key does, with its own
    // message.
    const std::optional<QDateTime> t = parseMigrationTime(requiredText(object, key));
    if (!t)
        throw FormatError(QStringLiteral("migration report: \"%1\" is not a date-time").arg(QString::fromLatin1(key)));
    return *t;
}

} // namespace migration_report_detail

using namespace migration_report_detail;

// The text carries no time zone offset. Its fields have fixed widths, from the year down to
// milliseconds, so string order follows the written times; loadLatest relies on that when it sorts
// file names.
QString migrationTimeText(const QDateTime &time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

std::optional<QDateTime> parseMigrationTime(const QString &text) {
    // Text without an offset is read as local time, which matches what migrationTimeText writes.
    // The format also accepts the milliseconds that it adds.
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    return t;
}

Json NoteMigrationResult::toJson() const {
    Json j = Json::object();
    j["note_id"] = toStd(noteId);
    j["title"] = toStd(title);
    j["success"] = success;
    // Optional values are left out when unset, not written as null; fromJson treats both forms
    // alike.
    if (errorReason)
        j["error_reason"] = toStd(*errorReason);
    j["skipped"] = skipped;
    j["requires_np"] = requiresNp;
    if (oldSizeBytes)
        j["old_size_bytes"] = *oldSizeBytes;
    if (newSizeBytes)
        j["new_size_bytes"] = *newSizeBytes;
    if (resourceCount)
        j["resource_count"] = *resourceCount;
    if (docHash)
        j["doc_hash"] = toStd(*docHash);
    j["timestamp"] = toStd(migrationTimeText(timestamp));
    return j;
}

// Only the id, the title, success and the timestamp are required. An entry without "skipped" or
// "requires_np" reads as false for both.
NoteMigrationResult NoteMigrationResult::fromJson(const Json &json) {
    if (!json.is_object())
        throw FormatError(QStringLiteral("migration report: a result is not an object"));
    NoteMigrationResult r;
    r.noteId = requiredText(json, "note_id");
    r.title = requiredText(json, "title");
    r.success = requiredBool(json, "success");
    r.errorReason = optionalText(json, "error_reason");
    r.skipped = optionalBool(json, "skipped");
    r.requiresNp = optionalBool(json, "requires_np");
    r.oldSizeBytes = optionalInt(json, "old_size_bytes");
    r.newSizeBytes = optionalInt(json, "new_size_bytes");
    r.resourceCount = optionalInt(json, "resource_count");
    r.docHash = optionalText(json, "doc_hash");
    r.timestamp = requiredTime(json, "timestamp");
    return r;
}

Json MigrationReport::toJson() const {
    Json j = Json::object();
    j["schema"] = "migration_report_v1";
    j["started_at"] = toStd(migrationTimeText(startedAt));
    // Absent as long as no completion time is set, so a reader can tell an unfinished run from a
    // finished one.
    if (completedAt)
        j["completed_at"] = toStd(migrationTimeText(*completedAt));
    Json summary = Json::object();
    // The counters are written as stored, not counted again from the results, so whoever fills the
    // report must keep the two in step.
    summary["total"] = total;
    summary["success"] = success;
    summary["failed"] = failed;
    summary["skipped"] = skipped;
    summary["requires_np"] = requiresNp;
    j["summary"] = std::move(summary);
    j["dry_run"] = dryRun;
    Json list = Json::array();
    for (const NoteMigrationResult &r : results)
        list.push_back(r.toJson());
    j["results"] = std::move(list);
    return j;
}

MigrationReport MigrationReport::fromJson(const Json &json) {
    if (!json.is_object())
        throw FormatError(QStringLiteral("migration report: not an object"));
    MigrationReport r;
    r.startedAt = requiredTime(json, "started_at");
    // Optional, but strict once present: text that is not a date-time raises instead of being
    // taken for an unfinished run.
    if (const std::optional<QString> done = optionalText(json, "completed_at")) {
        r.completedAt = parseMigrationTime(*done);
        if (!r.completedAt)
            throw FormatError(QStringLiteral("migration report: \"completed_at\" is not a date-time"));
    }
    const Json &summary = required(json, "summary");
    if (!summary.is_object())
        throw FormatError(QStringLiteral("migration report: \"summary\" is not an object"));
    r.total = requiredInt(summary, "total");
    r.success = requiredInt(summary, "success");
    r.failed = requiredInt(summary, "failed");
    r.skipped = requiredInt(summary, "skipped");
    r.requiresNp = requiredInt(summary, "requires_np");
    r.dryRun = requiredBool(json, "dry_run");
    const Json &list = required(json, "results");
    if (!list.is_array())
        throw FormatError(QStringLiteral("migration report: \"results\" is not a list"));
    // One bad entry raises and rejects the whole report; no partial list is returned.
    for (const Json &entry : list)
        r.results.append(NoteMigrationResult::fromJson(entry));
    return r;
}

// Returns the path of the written file and raises IoError when the folder cannot be created. The
// name depends only on the start time and dryRun, so saving the same report again, for instance
// after it is completed, targets the same file.
QCoro::Task<QString> MigrationReport::save(QString vaultRoot) const {
    const QString folder = QDir(vaultRoot).filePath(QStringLiteral(".migration"));
    if (!QDir().mkpath(folder))
        throw IoError(QStringLiteral("cannot create ") + folder);
    // Windows does not allow colons in file names: 09:07:03.250 becomes 09-07-03.250. The widths
    // do not change, so names with the same prefix still sort by time.
    const QString stamp = migrationTimeText(startedAt).replace(QLatin1Char(':'), QLatin1Char('-'));
    const QString name = (dryRun ? QStringLiteral("migration_report_dry_") : QStringLiteral("migration_report_")) + stamp +
                         QStringLiteral(".json");
    const QString file = QDir(folder).filePath(name);
    writeFileAtomic(file, QByteArray::fromStdString(toJson().dump(2)));
    co_return file;
}

// No folder, no JSON file and an unreadable report all give an empty result; only the last is
// logged.
QCoro::Task<std::optional<MigrationReport>> MigrationReport::loadLatest(QString vaultRoot) {
    const QDir folder(QDir(vaultRoot).filePath(QStringLiteral(".migration")));
    if (!folder.exists())
        co_return std::nullopt;
    QStringList paths;
    for (const QFileInfo &info : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        if (info.isFile() && !info.isSymLink() && info.fileName().endsWith(QStringLiteral(".json")))
            paths.append(info.absoluteFilePath());
    if (paths.isEmpty())
        co_return std::nullopt;
    // Descending string order of the full paths. All share the same folder, so the file names
    // decide.
    std::sort(paths.begin(), paths.end(), [](const QString &a, const QString &b) { return a > b; });
    try {
        // Only the first path is tried; if it cannot be read, no other report takes its place.
        QFile f(paths.first());
        if (!f.open(QIODevice::ReadOnly))
            throw IoError(QStringLiteral("cannot read ") + paths.first());
        // Malformed JSON throws an exception derived from std::exception, so it ends in the catch
        // below like a file that cannot be opened.
        const Json json = Json::parse(f.readAll().toStdString());
        co_return fromJson(json);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Migration] report %1 unreadable: %2").arg(paths.first(), errorMessage(e));
    }
    co_return std::nullopt;
}

} // namespace zd
