/*
 * Holds an open vault's note records in list order, the ids inserted locally and the optional
 * journal of records still to reach the index file. Loading and the sync merge both replace the
 * list but put local inserts in front of the new one. Callers may edit the list and the id sets
 * directly, which is why remembered positions are checked at each lookup. Journal changes build a
 * new ordered object and swap it in. Nothing here encrypts or writes files; that is left to the
 * caller.
 */
#include "services/vault/vault_index.h"

#include "utils/json_object_builder.h"
#include "utils/json_util.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include <nlohmann/json.hpp>

namespace zd {

qsizetype VaultIndex::positionOf(const QString &id) const {
    // Positions are remembered counted from the end of the list, so that a record put in
    // front (a new note) leaves the others' valid, and checked on use; a stale or missing
    // entry rebuilds them.
    auto lookup = [&]() -> qsizetype {
        const auto it = m_idPositions.constFind(id);
        if (it == m_idPositions.constEnd())
            return -1;
        // With 5 records the first is remembered as 4. After one is put in front the size is 6,
        // and 6 - 1 - 4 = 1 is its new position.
        const qsizetype at = m_records.size() - 1 - it.value();
        if (at >= 0 && at < m_records.size() && m_records.at(at).id == id)
            return at;
        return -1;
    };
    if (const qsizetype at = lookup(); at >= 0)
        return at;
    m_idPositions.clear();
    const qsizetype last = m_records.size() - 1;
    // Walking from the end makes the foremost record win when an id occurs twice, as a later
    // insert replaces the earlier one.
    for (qsizetype i = last; i >= 0; --i)
        m_idPositions.insert(m_records.at(i).id, last - i);
    return lookup();
}

void VaultIndex::prepend(const IndexRecord &record) {
    m_records.prepend(record);
    // An empty map is left empty, since the first lookup fills it whole. Otherwise the new front
    // record is size - 1 away from the end.
    if (!m_idPositions.isEmpty())
        m_idPositions.insert(record.id, m_records.size() - 1);
}

IndexRecord *VaultIndex::find(const QString &id) {
    const qsizetype at = positionOf(id);
    // The pointer holds only until the list changes. Indexing the non-const list also detaches it
    // from copies that share its data, which the const overload avoids.
    return at < 0 ? nullptr : &m_records[at];
}

const IndexRecord *VaultIndex::find(const QString &id) const {
    const qsizetype at = positionOf(id);
    return at < 0 ? nullptr : &m_records.at(at);
}

qsizetype VaultIndex::adopt(const Json &root) {
    QList<IndexRecord> loaded;
    // A root without an "items" array counts as an empty index. A record that fails to read raises
    // before m_records is touched.
    if (root.contains("items") && root["items"].is_array())
        for (const Json &item : root["items"])
            loaded.append(IndexRecord::fromJson(item));
    return adoptRecords(std::move(loaded));
}

qsizetype VaultIndex::adoptRecords(QList<IndexRecord> loaded) {
    if (m_pendingInsertIds.isEmpty()) {
        m_records = std::move(loaded);
        return 0;
    }
    QSet<QString> loadedIds;
    for (const auto &r : loaded)
        loadedIds.insert(r.id);
    QList<IndexRecord> kept;
    // With [N, A] in memory, N pending and [A, B] loaded, the result is [N, A, B] and 1 is
    // returned. For an id on both sides the loaded record wins.
    for (const auto &r : std::as_const(m_records))
        if (m_pendingInsertIds.contains(r.id) && !loadedIds.contains(r.id))
            kept.append(r);
    m_records = kept + loaded;
    return kept.size();
}

QList<Json> VaultIndex::toJsonItems() const {
    QList<Json> out;
    out.reserve(m_records.size());
    for (const auto &r : m_records)
        out.append(r.toJson());
    return out;
}

QByteArray VaultIndex::serialize() {
    Json arr = Json::array();
    for (auto &r : m_records) {
        r.hasNp = r.np.has_value();
        arr.push_back(r.toJson());
    }
    Json root = Json::object();
    root["version"] = 1;
    root["items"] = std::move(arr);
    return dumpJson(root);
}

QStringList VaultIndex::snapshotsNewestFirst(const QString &dir) {
    QFileInfoList candidates;
    for (const QFileInfo &fi : QDir(dir).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden))
        if (fi.fileName().endsWith(QStringLiteral(".enc")) && fi.lastModified().isValid())
            candidates.append(fi);
    std::stable_sort(candidates.begin(), candidates.end(), [](const QFileInfo &a, const QFileInfo &b) {
        if (a.lastModified() != b.lastModified())
            return a.lastModified() > b.lastModified();
        // Equal times fall back to the name, the greater one first, so the order does not depend
        // on the directory listing.
        return a.fileName() > b.fileName();
    });
    QStringList paths;
    for (const QFileInfo &fi : std::as_const(candidates))
        paths.append(fi.absoluteFilePath());
    return paths;
}

bool VaultIndex::recordsRead(const Json &root, const QString &label) {
    try {
        // The records are built only to see whether they raise. A missing "items" passes as an
        // empty list; a root that is not an object raises in value() and gives false.
        for (const Json &item : root.value("items", Json::array()))
            (void)IndexRecord::fromJson(item);
        return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[VaultIndex] recordsRead: skipping " + label + ":" << e.what();
        return false;
    }
}

void VaultIndex::splitLocalOnly(const QSet<QString> &incomingIds, QList<IndexRecord> *preserved,
                                QList<IndexRecord> *dropped) const {
    for (const auto &r : m_records) {
        if (incomingIds.contains(r.id))
            continue;
        if (m_pendingInsertIds.contains(r.id) || m_unsyncedInsertIds.contains(r.id))
            preserved->append(r);
        else if (dropped)
            dropped->append(r);
    }
}

qsizetype VaultIndex::takeRemote(const QList<IndexRecord> &incoming) {
    QSet<QString> incomingIds;
    for (const auto &r : incoming)
        incomingIds.insert(r.id);
    QList<IndexRecord> preserved;
    // No list for the dropped records is asked for: a caller who wants them has to call
    // splitLocalOnly before this replaces the list.
    splitLocalOnly(incomingIds, &preserved, nullptr);
    m_records = preserved + incoming;
    QSet<QString> now;
    for (const auto &r : std::as_const(m_records))
        now.insert(r.id);
    // Unsynced ids whose record is gone are forgotten; erase hands back the next iterator, so the
    // loop must not advance it again.
    for (auto it = m_unsyncedInsertIds.begin(); it != m_unsyncedInsertIds.end();)
        it = now.contains(*it) ? std::next(it) : m_unsyncedInsertIds.erase(it);
    return preserved.size();
}

Json VaultIndex::journal() const {
    // Returns a copy, so a caller can walk it while the journal itself changes.
    return m_journal ? Json(*m_journal) : Json::object();
}

void VaultIndex::adoptJournal(const std::optional<QByteArray> &bytes) {
    // The new object is filled first and put in place last, so an error on the way leaves the
    // former journal. Bytes that hold no JSON object give an empty journal that still counts as
    // loaded.
    auto map = std::make_shared<Json>(Json::object());
    if (bytes) {
        const auto j = parseJson(*bytes);
        if (j && j->is_object()) {
            JsonObjectBuilder records(j->size());
            for (auto it = j->begin(); it != j->end(); ++it)
                if (it.value().is_object())
                    records.append(it.key(), it.value());
            *map = records.take();
        }
    }
    m_journal = map;
}

// The journal is an ordered object, whose lookups by key walk its members: the changes below
// go through sets of ids, so a journal of many records is not walked once per record.
void VaultIndex::journalRecords(const QList<IndexRecord> &records) {
    if (!m_journal)
        m_journal = std::make_shared<Json>(Json::object());
    std::unordered_map<std::string, Json> incoming;
    std::vector<std::string> order;
    for (const auto &r : records) {
        std::string id = toStd(r.id);
        // When a note occurs twice in the input, the later record is kept at the place of the
        // first.
        const auto [it, added] = incoming.insert_or_assign(id, r.toJson());
        if (added)
            order.push_back(std::move(id));
    }
    // Records of notes already in the journal keep their place; the others follow in order.
    JsonObjectBuilder merged(m_journal->size() + order.size());
    // A journal of A and B that takes in C and a new B becomes A, new B, C. Values are moved out
    // of the old object, which is unusable until the merged one replaces it.
    for (auto it = m_journal->begin(); it != m_journal->end(); ++it) {
        if (const auto found = incoming.find(it.key()); found != incoming.end()) {
            merged.append(it.key(), std::move(found->second));
            incoming.erase(found);
        } else {
            merged.append(it.key(), std::move(it.value()));
        }
    }
    // Ids that replaced an entry were erased from the map above, so only new ones are found and
    // appended.
    for (const std::string &id : order)
        if (const auto found = incoming.find(id); found != incoming.end())
            merged.append(id, std::move(found->second));
    *m_journal = merged.take();
}

QStringList VaultIndex::journalledRecordIds() const {
    QStringList ids;
    if (!m_journal || m_journal->empty())
        return ids;
    QSet<QString> journalled;
    journalled.reserve(static_cast<qsizetype>(m_journal->size()));
    for (auto it = m_journal->begin(); it != m_journal->end(); ++it)
        journalled.insert(fromStd(it.key()));
    // Journalled ids without an index record are left out. saveIndex relies on this to trim only
    // what its file really carries.
    for (const auto &r : m_records)
        if (journalled.contains(r.id))
            ids.append(r.id);
    return ids;
}

void VaultIndex::dropFromJournal(const QStringList &ids) {
    if (!m_journal || ids.isEmpty())
        return;
    std::unordered_set<std::string> dropped;
    for (const QString &id : ids)
        dropped.insert(toStd(id));
    JsonObjectBuilder kept(m_journal->size());
    for (auto it = m_journal->begin(); it != m_journal->end(); ++it)
        if (!dropped.contains(it.key()))
            kept.append(it.key(), std::move(it.value()));
    *m_journal = kept.take();
}

QByteArray VaultIndex::journalBytes() const {
    return m_journal ? dumpJson(*m_journal) : QByteArray("{}");
}

} // namespace zd
