#pragma once
// A short, persistent history of what sync did for one vault: uploads, downloads, merges,
// conflicts, deletions, errors, notices and completed rounds, newest 100 kept in
// ".sync/activity.json". The engine only writes log lines; classify() turns a line into
// its type by the marker it starts with.
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace zd::sync {

enum class SyncActivityType { upload, download, merge, conflict, deletion, error, info, syncComplete };

// The stored name of a type ("upload", …, "delete", …, "syncComplete").
QString activityTypeName(SyncActivityType type);

struct SyncActivityEntry {
    QDateTime ts;
    SyncActivityType type = SyncActivityType::info;
    QString msg;
    std::optional<QString> path;

    nlohmann::ordered_json toJson() const;
    // Throws std::invalid_argument when "ts" is missing, not a number or out of range.
    static SyncActivityEntry fromJson(const nlohmann::ordered_json &object);
};

class SyncActivityLog {
public:
    static constexpr int kMaxEntries = 100;

    explicit SyncActivityLog(QString vaultDir);

    // Replaces the entries from the file; a damaged file gives an empty history. A missing
    // file leaves the entries as they are.
    QCoro::Task<void> load();
    // Appends, keeps the newest 100 and rewrites the file. The list changes at once; the
    // file writes follow in the order of the additions.
    QCoro::Task<void> add(SyncActivityEntry entry);
    // An entry of this moment, added without waiting for its file write (a failed write is
    // logged).
    void record(SyncActivityType type, const QString &message);
    QList<SyncActivityEntry> entries() const { return m_entries; }

    static SyncActivityType classify(const QString &message);
    QString filePath() const;

private:
    void writeFile();

    QString m_vaultDir;
    QList<SyncActivityEntry> m_entries;
};

} // namespace zd::sync
