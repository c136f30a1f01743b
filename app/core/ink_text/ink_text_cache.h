#pragma once
// What was recognised in each ink blob of a vault's notes, with the content hash of the blob
// it came from and the texts of its text boxes. Belongs to the recogniser that filled it: a
// cache of another recogniser version does not load.
#include "utils/json_util.h"
#include "utils/ordered_map.h"

#include <QList>
#include <QString>
#include <optional>

namespace zd {

struct InkTextEntry {
    QString sha;     // SHA-256 of the blob's plain bytes, lowercase hex
    QString text;    // one line per recognised line
    qint64 at = 0;   // when written, ms since the epoch
    QString boxes;   // the text-box lines, top to bottom then left to right
    bool rec = true; // `text` is a recognition result
    QList<QList<qint64>> ls; // for each line of `text`, the ids of the strokes under it

    Json toJson() const;
    static std::optional<InkTextEntry> fromJson(const Json &value);
    bool operator==(const InkTextEntry &) const = default;
};

class InkTextCache {
public:
    static constexpr int kMaxEntries = 4000;
    static inline const QString kBlobName = QStringLiteral("derived/ink_text_cache");
    static inline const QString kSchema = QStringLiteral("ink_text_v3");

    explicit InkTextCache(QString recognizer = {}) : m_recognizer(std::move(recognizer)) {}

    const QString &recognizer() const { return m_recognizer; }
    std::optional<InkTextEntry> get(const QString &noteId, const QString &blobName) const;
    void put(const QString &noteId, const QString &blobName, InkTextEntry entry);
    void removeNote(const QString &noteId);
    bool hasNote(const QString &noteId) const { return m_notes.contains(noteId); }
    QStringList noteIds() const { return m_notes.keys(); }
    // The note's entries by blob name, in the order they were put.
    const OrderedMap<InkTextEntry> *entriesOf(const QString &noteId) const { return m_notes.find(noteId); }
    int entryCount() const;
    // Drops the oldest entries (by `at`) above the bound; a note left empty goes with them.
    void evictIfNeeded();

    Json toJson() const;
    // A cache of `recognizer` from its stored form; none for another schema or recogniser.
    static std::optional<InkTextCache> fromJson(const Json &value, const QString &recognizer);

private:
    QString m_recognizer;
    OrderedMap<OrderedMap<InkTextEntry>> m_notes;
};

} // namespace zd
