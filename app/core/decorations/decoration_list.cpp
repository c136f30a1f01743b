/*
 * Turns stored JSON into entries and back, keeping their order. readEntry decides for both
 * fromJson and fromStored whether an element becomes a record or stays as its JSON, and the edits
 * build a new list and return it. An entry without a record must have a non-null kept pointer:
 * toJson, toStored and operator== dereference it unchecked.
 */
#include "core/decorations/decoration_list.h"

#include "utils/errors.h"

#include <QDebug>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <initializer_list>

namespace zd {

namespace {

// A value that is not an object passes, so an odd "anchor" such as a number is left for
// Decoration::fromJson to judge instead of being reported as unknown keys.
bool onlyKeys(const Json &obj, std::initializer_list<const char *> known) {
    if (!obj.is_object())
        return true;
    for (const auto &item : obj.items()) {
        const std::string &key = item.key();
        if (std::none_of(known.begin(), known.end(), [&key](const char *k) { return key == k; }))
            return false;
    }
    return true;
}

DecorationList::Entry keptEntry(const Json &json, QString reason, const QString &logTag) {
    qWarning().noquote() << logTag + QStringLiteral(" decoration kept as stored, not drawn: ") + reason;
    DecorationList::Entry e;
    e.kept = std::make_shared<const Json>(json);
    e.keptReason = std::move(reason);
    return e;
}

DecorationList::Entry readEntry(const Json &json, const QString &logTag) {
    // Asked before reading, because an entry with a record is saved from that record's toJson, and
    // an unknown key could be lost there.
    if (DecorationList::hasUnknownKeys(json))
        return keptEntry(json, QStringLiteral("keys this version does not know"), logTag);
    try {
        DecorationList::Entry e;
        e.record = Decoration::fromJson(json);
        return e;
    } catch (const std::exception &err) {
        return keptEntry(json, errorMessage(err), logTag);
    }
}

} // namespace

bool DecorationList::hasUnknownKeys(const Json &record) {
    if (!record.is_object())
        return false;
    // These key lists must keep up with Decoration::toJson: a key written there but absent here
    // would make the next load keep the record as JSON and stop drawing it.
    if (!onlyKeys(record, {"id", "kind", "resource_id", "anchor", "transform", "locked", "extras"}))
        return true;
    if (const auto a = record.find("anchor"); a != record.end() && !onlyKeys(*a, {"block_id", "rel", "dx", "dy"}))
        return true;
    if (const auto t = record.find("transform");
        t != record.end() && !onlyKeys(*t, {"scale", "rotation", "z_index", "opacity"}))
        return true;
    return false;
}

DecorationList DecorationList::fromJson(const Json &array, const QString &logTag) {
    DecorationList out;
    if (!array.is_array())
        return out;
    out.m_entries.reserve(qsizetype(array.size()));
    for (const Json &element : array)
        out.m_entries.append(readEntry(element, logTag));
    return out;
}

DecorationList DecorationList::fromStored(const QList<StoredDecoration> &stored, const QString &logTag) {
    DecorationList out;
    out.m_entries.reserve(stored.size());
    for (const StoredDecoration &s : stored)
        out.m_entries.append(readEntry(s.toJson(), logTag));
    return out;
}

DecorationList DecorationList::fromNoteDocument(const Json &primaryDocument) {
    if (!primaryDocument.is_object())
        return {};
    const auto meta = primaryDocument.find("meta");
    if (meta == primaryDocument.end() || !meta->is_object())
        return {};
    const auto list = meta->find("decorations");
    return list == meta->end() ? DecorationList() : fromJson(*list, QStringLiteral("[NoteDecorations]"));
}

Json DecorationList::toJson() const {
    Json out = Json::array();
    for (const Entry &e : m_entries)
        out.push_back(e.record ? e.record->toJson() : *e.kept);
    return out;
}

QList<StoredDecoration> DecorationList::toStored() const {
    QList<StoredDecoration> out;
    out.reserve(m_entries.size());
    for (const Entry &e : m_entries)
        out.append(StoredDecoration::keep(e.record ? e.record->toJson() : *e.kept));
    return out;
}

QList<Decoration> DecorationList::decorations() const {
    QList<Decoration> out;
    out.reserve(m_entries.size());
    for (const Entry &e : m_entries)
        if (e.record)
            out.append(*e.record);
    return out;
}

qsizetype DecorationList::keptCount() const {
    return std::count_if(m_entries.begin(), m_entries.end(), [](const Entry &e) { return !e.record; });
}

DecorationList DecorationList::withDecorations(const QList<Decoration> &records) const {
    DecorationList out;
    // Room for the longer of the two outcomes. With entries A, K, B where K is kept, records X, Y,
    // Z give X, K, Y, Z (3 + 1 slots), while X alone gives X, K and B's slot goes.
    out.m_entries.reserve(std::max(m_entries.size(), records.size() + keptCount()));
    qsizetype next = 0;
    for (const Entry &e : m_entries) {
        if (!e.record) {
            out.m_entries.append(e);
        } else if (next < records.size()) {
            Entry r;
            r.record = records[next++];
            out.m_entries.append(std::move(r));
        }
    }
    for (; next < records.size(); ++next) {
        Entry r;
        r.record = records[next];
        out.m_entries.append(std::move(r));
    }
    return out;
}

DecorationList DecorationList::withoutId(const QString &id) const {
    DecorationList out;
    out.m_entries.reserve(m_entries.size());
    // Kept entries pass whatever id their JSON holds, since the id is compared on read records
    // alone.
    for (const Entry &e : m_entries)
        if (!e.record || e.record->id != id)
            out.m_entries.append(e);
    return out;
}

// Stops at the first match, the same one find returns, so a second record with that id stays as it
// is; withoutId removes them all.
DecorationList DecorationList::withReplaced(const Decoration &decoration) const {
    // The copy shares its data until the loop below first reaches into it for writing, so this
    // list keeps its old records.
    DecorationList out = *this;
    for (Entry &e : out.m_entries) {
        if (e.record && e.record->id == decoration.id) {
            e.record = decoration;
            break;
        }
    }
    return out;
}

DecorationList DecorationList::withAppended(const Decoration &decoration) const {
    DecorationList out = *this;
    Entry r;
    r.record = decoration;
    out.m_entries.append(std::move(r));
    return out;
}

std::optional<Decoration> DecorationList::find(const QString &id) const {
    for (const Entry &e : m_entries)
        if (e.record && e.record->id == id)
            return e.record;
    return std::nullopt;
}

bool DecorationList::operator==(const DecorationList &o) const {
    if (m_entries.size() != o.m_entries.size())
        return false;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry &a = m_entries[i];
        const Entry &b = o.m_entries[i];
        if (a.record.has_value() != b.record.has_value())
            return false;
        // Both sides are of the same sort here, so one test picks the comparison. Kept JSON is
        // compared by value, not by pointer, and keptReason is left out.
        if (a.record ? !(*a.record == *b.record) : !(*a.kept == *b.kept))
            return false;
    }
    return true;
}

} // namespace zd
