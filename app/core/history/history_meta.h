#pragma once
// The records of a note's history (the meta listing its snapshots), the names its files
// may have, and the fingerprints history takes of a note's meta and ink.
#include "utils/json_util.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace zd {

// One listed snapshot of a note.
struct SnapshotMeta {
    QString filename;
    QDateTime timestamp; // local time
    QString contentHash;
    qint64 size = 0;
    QString trigger;
    bool important = false;
    int manualSaveCount = 0;
    std::optional<QString> inkSha;
    std::optional<QStringList> canvasInkShas;

    bool operator==(const SnapshotMeta &) const = default;

    SnapshotMeta copyWith(bool important, std::optional<int> manualSaveCount = std::nullopt) const;
    Json toJson() const;
    // Raises FormatError when a required member is missing or mistyped, or the file name
    // is not a snapshot name.
    static SnapshotMeta fromJson(const Json &json);
};

// The history of one note: its snapshots, newest first.
struct HistoryMeta {
    QString noteId;
    QList<SnapshotMeta> snapshots;
    qint64 totalSize = 0;
    std::optional<QDateTime> lastCleanup;

    bool operator==(const HistoryMeta &) const = default;

    static HistoryMeta empty(const QString &noteId) { return HistoryMeta{noteId, {}, 0, std::nullopt}; }
    std::optional<SnapshotMeta> latestSnapshot() const;
    HistoryMeta copyWith(QList<SnapshotMeta> snapshots, std::optional<qint64> totalSize = std::nullopt,
                         std::optional<QDateTime> lastCleanup = std::nullopt) const;
    Json toJson() const;
    // Raises FormatError for a meta that is unreadable as a whole.
    static HistoryMeta fromJson(const Json &json);
};

// Date-time text of history records: local time without a zone, milliseconds.
QString historyDateTimeText(const QDateTime &time);
// Any ISO 8601 date-time; one with a zone designator is taken as UTC. None when unreadable.
std::optional<QDateTime> parseHistoryDateTime(const QString &text);

// Names that stored data may turn into paths of the history folder.
// A note id: letters, digits, "_", "-" and "." (not first), at most 128 characters.
bool isHistoryNoteId(const QString &noteId);
// A snapshot file name: "yyyyMMdd_HHmmss", optionally "_" and a counter, then ".hist.enc".
bool isSnapshotFileName(const QString &name);
// An ink content key: 64 lower-case hexadecimal digits.
bool isInkContentKey(const QString &key);

// Of a history meta, only the members that make the note's content (presentation fields
// and recorded ink) take part in the content hash.
Json contentMetaForHash(const Json &historyMeta);
// The ink content key of an ink stroke blob: stroke ids, point times and sub-pixel
// jitter do not count. A blob that does not decode is keyed by its raw bytes.
QString pageInkContentKey(const QByteArray &blob);
// The canonical text the ink key is the digest of; none when the blob does not decode.
std::optional<QByteArray> pageInkCanonicalText(const QByteArray &blob);
// `value` rounded to `decimals` places, halves away from zero, from its exact binary value.
QByteArray formatFixedHalfAway(double value, int decimals);

} // namespace zd
