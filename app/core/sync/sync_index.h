#pragma once
// The catalogue of a synced vault (path -> row), the remote index document that carries it
// (version 3, encrypted with the vault's master key), the base index document kept locally,
// and the small records a round uses while it reads the remote side.
#include "utils/json_util.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace zd::sync {

// One row of a catalogue.
struct Idx {
    qint64 ts = 0;   // ms since the epoch: modification, scan start or deletion time
    qint64 size = 0; // bytes; 0 for a tombstone and a row from a listing
    std::optional<QString> hash; // lower-case hex SHA-256 of the stored bytes
    bool deleted = false;

    bool alive() const { return !deleted; }
    static Idx tombstone(qint64 ts) { return Idx{ts, 0, std::nullopt, true}; }
    bool operator==(const Idx &) const = default;

    // {"ts","size"[,"hash"][,"deleted":true]} in that order.
    Json toJson() const;
    // Any JSON value; a non-object reads as {}. Throws FormatError for a wrongly typed field.
    static Idx fromDyn(const Json &value);
};

// A map that keeps the order in which keys first came.
template <typename V> class OrderedMap {
public:
    using Entry = std::pair<QString, V>;

    const V *find(const QString &key) const {
        const auto it = m_pos.constFind(key);
        return it == m_pos.constEnd() ? nullptr : &m_items[static_cast<size_t>(*it)].second;
    }
    bool contains(const QString &key) const { return m_pos.contains(key); }
    // A new key goes to the end; a known one keeps its place and takes the value.
    void insert(const QString &key, V value) {
        const auto it = m_pos.constFind(key);
        if (it != m_pos.constEnd()) {
            m_items[static_cast<size_t>(*it)].second = std::move(value);
            return;
        }
        m_pos.insert(key, static_cast<qsizetype>(m_items.size()));
        m_items.emplace_back(key, std::move(value));
    }
    void reserve(qsizetype n) {
        m_items.reserve(static_cast<size_t>(n));
        m_pos.reserve(n);
    }
    qsizetype size() const { return static_cast<qsizetype>(m_items.size()); }
    bool isEmpty() const { return m_items.empty(); }
    // find() that first tries the entry at place `hint` (the place the key has in another map
    // of the same order), sparing the hash look-up when the orders agree.
    const V *findNear(const QString &key, qsizetype hint) const {
        if (hint >= 0 && hint < size()) {
            const Entry &e = m_items[static_cast<size_t>(hint)];
            if (e.first == key)
                return &e.second;
        }
        return find(key);
    }
    auto begin() const { return m_items.cbegin(); }
    auto end() const { return m_items.cend(); }
    QStringList keys() const {
        QStringList out;
        out.reserve(size());
        for (const auto &e : m_items)
            out.append(e.first);
        return out;
    }
    bool operator==(const OrderedMap &other) const { return m_items == other.m_items; }

private:
    std::vector<Entry> m_items;
    QHash<QString, qsizetype> m_pos;
};

using Catalogue = OrderedMap<Idx>;

// The verdict of the three-way merge for one path, in this declaration order.
enum class MergeAction { noop, download, upload, deleteFile, conflict, defer };
const char *mergeActionName(MergeAction action);

struct MergeEntry {
    Idx idx; // the row the next remote index records for the path
    MergeAction action = MergeAction::noop;
    bool operator==(const MergeEntry &) const = default;
};

// Path -> entry, in the order paths first appeared (base, then local only, then remote only).
using MergeResult = OrderedMap<MergeEntry>;

// What a remote directory scan found.
struct RemoteScanView {
    Catalogue files;      // rows with ts = scan start, size 0, no hash, alive
    QSet<QString> listedDirs; // folders listed in full; "" is the vault folder itself
    bool complete = true; // false once any folder is not listed in full
};

// Limits a probe to once per 30 minutes while it keeps finding nothing.
class ProbeGate {
public:
    static constexpr qint64 kQuietMs = 30LL * 60 * 1000;
    void markEmpty() { m_emptyAt = QDateTime::currentMSecsSinceEpoch(); }
    void markEmptyAt(qint64 msSinceEpoch) { m_emptyAt = msSinceEpoch; }
    bool due() const { return dueAt(QDateTime::currentMSecsSinceEpoch()); }
    bool dueAt(qint64 nowMs) const { return !m_emptyAt || nowMs - *m_emptyAt >= kQuietMs; }

private:
    std::optional<qint64> m_emptyAt;
};

namespace indexdoc {

// UTC time as "2024-05-01T10:20:30.123Z" (six fraction digits when microseconds are set).
QString isoUtcNow();
// Local time in the same form without a zone designator.
QString isoLocalNow();

// The plain text of the remote index document: version, capabilities, files, updatedAt.
QByteArray remoteDocument(const Catalogue &files);
// The plain text of the base index document: version, capabilities, files, savedAt.
QByteArray baseDocument(const Catalogue &files);

// The outcome of taking the catalogue out of a decoded index document.
struct ReadCatalogue {
    // None when the document has no usable "files" (no key, null, or not an object read as
    // incompatible rather than as an empty vault).
    std::optional<Catalogue> files;
};
// Throws FormatError for a wrongly typed row. `keep(path)` filters the paths.
ReadCatalogue catalogueOf(const Json &document, const std::function<bool(const QString &)> &keep);

// The rows of an index document in the compact form this system writes, read in one pass
// without building the JSON document: plain ASCII strings without escapes, integer numbers,
// rows of "ts", "size", "hash" and "deleted" only. None for anything else (the caller then
// reads the text through the JSON parser, which decides what it means); no paths filtered.
std::optional<Catalogue> readCompactFiles(QByteArrayView text);

} // namespace indexdoc

// Content equality of two catalogues: hash-bearing rows compare by hash, the others by ts.
bool indexContentEquals(const Catalogue &a, const Catalogue &b);

} // namespace zd::sync
