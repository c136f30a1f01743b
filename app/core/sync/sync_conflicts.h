#pragma once
// Conflict records: one per conflict copy kept in the vault's "conflicts" folder, all in
// ".sync/conflicts.json", and how displays classify and label them.
#include "utils/json_util.h"

#include <QString>

#include <optional>

namespace zd::sync {

struct ConflictRecord {
    QString originalPath; // vault-relative, "/"-separated
    QString conflictPath; // the copy as written: vault folder + "/conflicts/" + copy name
    qint64 timestamp = 0; // ms since the epoch when the copy was made
    bool resolved = false;
    std::optional<QString> endpointFp;
    std::optional<QString> backendLabel;
    std::optional<QString> mergeDeclineReason;
    std::optional<qint64> resolvedAt;
    std::optional<QString> resolution;

    Json toJson() const;
    // Throws FormatError for a value that is not an object or lacks a required key.
    static ConflictRecord fromJson(const Json &value);
    ConflictRecord resolvedWith(qint64 at, const QString &how) const;
    QString toString() const;
    bool operator==(const ConflictRecord &) const = default;
};

// Whether a text is 64 lower-case hexadecimal digits.
bool isEndpointFingerprint(const QString &text);

enum class ConflictKind { note, attachment, reminder, other };
ConflictKind conflictKindOf(QString path);
// The note or reminder id a path names: notes/abc.json.enc gives abc.
QString conflictEntityId(const QString &path);
QString conflictResolutionLabel(const QString &resolution);

} // namespace zd::sync
