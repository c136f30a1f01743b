#pragma once
// Conflict records: one per conflict copy kept in the vault's "conflicts" folder, all in
// ".sync/conflicts.json", and how displays classify and label them.
#include "core/sync/sync_binding.h" // isEndpointFingerprint
#include "utils/json_util.h"

#include <QList>
#include <QSet>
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

// ".sync/conflicts.json" of the given vault folder.
QString conflictsFileOf(const QString &vaultDir);
// The records of a conflicts file: an empty list without the file, none when it cannot be
// read or is damaged (logged).
std::optional<QList<ConflictRecord>> readConflictRecords(const QString &file);
int unresolvedConflictCount(const QList<ConflictRecord> &records);

// Whether the conflict list of a vault may go with a reset of its sync state. While it lists
// an unresolved conflict, or cannot be read, it must stay: removing it would drop those
// conflicts from the conflict manager while their copies stay in the vault.
struct ConflictListAtReset {
    bool readable = true;
    int unresolved = 0;
    bool mustKeep() const { return !readable || unresolved > 0; }
};
ConflictListAtReset conflictListAtReset(const QString &vaultDir);

enum class ConflictKind { note, attachment, reminder, other };
ConflictKind conflictKindOf(QString path);
// The note or reminder id a path names: notes/abc.json.enc gives abc.
QString conflictEntityId(const QString &path);
QString conflictResolutionLabel(const QString &resolution);

// The original paths with open conflicts, as the sync controller keeps them for the home
// page's note markers; read from a service's records.
class ConflictPathSet {
public:
    // Takes the unresolved records' paths from the given records; none empties the set.
    void refresh(const std::optional<QList<ConflictRecord>> &records);
    // True when the full or relative path ends with, or contains, an open conflict's path.
    bool hasConflict(const QString &path) const;
    const QSet<QString> &paths() const { return m_paths; }
    // The first unresolved record whose original path the given path ends with or contains.
    static std::optional<ConflictRecord> findForNote(const QList<ConflictRecord> &records, const QString &path);

private:
    QSet<QString> m_paths;
};

} // namespace zd::sync
