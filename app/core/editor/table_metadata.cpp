/*
 * Carries a table's settings over when a row or column is inserted, removed or reordered, so that
 * each setting stays with the cells it was made for. The three transforms copy the settings map
 * and take the copy through the same steps: edit the positional lists, re-key the maps, adjust the
 * merged ranges. For the keyed maps the change is a function from old index to new index, where no
 * value means that the entry goes. Values are read as JSON whatever form they came in, and are
 * written back only when they changed, in the form they had.
 */
#include "core/editor/table_metadata.h"

#include "core/editor/metadata_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <functional>

namespace zd {

namespace {

using IndexMap = std::function<std::optional<int>(int)>;

// "columnAligns" is left out because its keys, when it is a map at all, are bare column numbers
// and not "row,col".
const char *const kCellKeyedMaps[] = {"cellAligns", "cellColors", "cellFontColors", "cellFontSizes"};

// A JSON value back in the form the metadata held it: stored values stay JSON, values the
// application set as Qt lists and maps stay Qt lists and maps.
QVariant plainVariant(const Json &j) {
    if (j.is_array()) {
        QVariantList l;
        for (const Json &e : j)
            l << plainVariant(e);
        return l;
    }
    if (j.is_object()) {
        QVariantMap m;
        for (auto it = j.begin(); it != j.end(); ++it)
            m.insert(QString::fromStdString(it.key()), plainVariant(*it));
        return m;
    }
    return jsonToVariant(j);
}

// The form is decided by the value that was read, so callers must pass that one and not the edited
// list or map.
void storeLike(QVariantMap &meta, const QString &key, const QVariant &original, const Json &value) {
    meta.insert(key, variantJson(original) ? jsonVariant(value) : plainVariant(value));
}

// Whole floats count as integers (2.0 gives 2, 2.5 gives none). Clamping to a billion either way
// comes before the cast, since casting a double outside the int range is undefined, and it leaves
// room for the later + 1 on starts and ends.
std::optional<int> intOf(const Json *j) {
    if (!j)
        return std::nullopt;
    if (j->is_number_integer())
        return int(std::clamp<qint64>(j->get<qint64>(), -1'000'000'000, 1'000'000'000));
    if (j->is_number_float()) {
        const double d = j->get<double>();
        if (std::isfinite(d) && d == std::floor(d))
            return int(std::clamp(d, -1e9, 1e9));
    }
    return std::nullopt;
}

// The pointer leads into o and holds only until o is changed.
const Json *member(const Json &o, const char *k) {
    auto it = o.find(k);
    return it == o.end() ? nullptr : &*it;
}

// Start and end of a range along the axis, as readers take them.
std::pair<int, int> spanOf(const Json &o, TableAxis axis) {
    // With startRow 4 and endRow 2 this gives {2, 4}; with only startRow 4 it gives {4, 4}.
    const char *s = axis == TableAxis::rows ? "startRow" : "startCol";
    const char *e = axis == TableAxis::rows ? "endRow" : "endCol";
    const int start = intOf(member(o, s)).value_or(0);
    const int end = intOf(member(o, e)).value_or(start);
    return {std::min(start, end), std::max(start, end)};
}

// Writes both ends even where one was missing before; the other fields of the entry are left
// alone.
void setSpan(Json &o, TableAxis axis, int start, int end) {
    o[axis == TableAxis::rows ? "startRow" : "startCol"] = start;
    o[axis == TableAxis::rows ? "endRow" : "endCol"] = end;
}

bool singleCell(const Json &o) {
    const auto [r0, r1] = spanOf(o, TableAxis::rows);
    const auto [c0, c1] = spanOf(o, TableAxis::columns);
    return r0 == r1 && c0 == c1;
}

// Applies fn to each readable merge; fn returns false to drop the range.
void rewriteMerges(QVariantMap &meta, const std::function<bool(Json &)> &fn) {
    // The original value is kept because storeLike needs its form at the end.
    const QVariant v = meta.value(QStringLiteral("mergedCells"));
    Json list = variantToJson(v);
    if (!list.is_array())
        return;
    Json out = Json::array();
    bool changed = false;
    for (const Json &entry : list) {
        // Entries that are no map cannot be read as a range and pass through in their place.
        if (!entry.is_object()) {
            out.push_back(entry);
            continue;
        }
        // fn works on a copy, so comparing it with the entry shows whether anything moved.
        Json copy = entry;
        if (!fn(copy)) {
            changed = true;
            continue;
        }
        changed = changed || copy != entry;
        out.push_back(std::move(copy));
    }
    if (changed)
        storeLike(meta, QStringLiteral("mergedCells"), v, out);
}

// Re-keys the per-cell maps along the axis; keys that are no cell key stay as they are.
void rewriteCellMaps(QVariantMap &meta, TableAxis axis, const IndexMap &map) {
    for (const char *name : kCellKeyedMaps) {
        const QString key = QString::fromLatin1(name);
        const QVariant v = meta.value(key);
        Json m = variantToJson(v);
        if (!m.is_object() || m.empty())
            continue;
        // The result is built in a fresh map: moving "1,0" to "2,0" in place would overwrite the
        // entry that still has to go from "2,0" to "3,0".
        Json out = Json::object();
        for (auto it = m.begin(); it != m.end(); ++it) {
            const auto cell = parseTableCellKey(QString::fromStdString(it.key()));
            if (!cell) {
                out[it.key()] = *it;
                continue;
            }
            const int along = axis == TableAxis::rows ? cell->first : cell->second;
            const auto moved = map(along);
            // No new index means that the cell's row or column was removed, and its setting goes
            // with it.
            if (!moved)
                continue;
            const QString nk = axis == TableAxis::rows ? tableCellKey(*moved, cell->second) : tableCellKey(cell->first, *moved);
            out[nk.toStdString()] = *it;
        }
        if (out != m)
            storeLike(meta, key, v, out);
    }
}

// A map keyed by decimal column numbers ("columnAligns" of older content) re-keyed; keys that
// are no number go.
void rewriteNumberKeyedMap(QVariantMap &meta, const QString &key, const IndexMap &map) {
    const QVariant v = meta.value(key);
    Json m = variantToJson(v);
    // Only the map form is handled here. When "columnAligns" is a list this returns, and editList
    // does the work; for a map it is the other way round.
    if (!m.is_object() || m.empty())
        return;
    Json out = Json::object();
    for (auto it = m.begin(); it != m.end(); ++it) {
        bool ok = false;
        const int k = QString::fromStdString(it.key()).toInt(&ok);
        if (!ok)
            continue;
        if (const auto moved = map(k))
            out[std::to_string(*moved)] = *it;
    }
    if (out != m)
        storeLike(meta, key, v, out);
}

// A list setting with one entry per row or column, and the value a new entry takes.
struct ListKey {
    const char *name;
    Json fallback;
};

std::vector<ListKey> listKeysOf(TableAxis axis) {
    if (axis == TableAxis::rows)
        return {{"rowHeights", 36}};
    return {{"columnWidths", 140}, {"columnAligns", "left"}};
}

// fn edits the list in place and returns whether it did; on false the stored value is not touched.
void editList(QVariantMap &meta, const char *name, const std::function<bool(Json &)> &fn) {
    const QString key = QString::fromLatin1(name);
    const QVariant v = meta.value(key);
    Json list = variantToJson(v);
    // An empty list means "not set" (rows are measured, widths automatic): it stays empty.
    if (!list.is_array() || list.empty())
        return;
    if (fn(list))
        storeLike(meta, key, v, list);
}

} // namespace

// Works down one level at a time by wrapping each child as a JSON value and calling itself. A
// value that is not stored JSON is returned at once, without a look inside it.
QVariant tableMetadataPlain(const QVariant &value) {
    const Json *j = variantJson(value);
    if (!j)
        return value;
    if (j->is_array()) {
        QVariantList l;
        for (const Json &e : *j)
            l << tableMetadataPlain(jsonVariant(e));
        return l;
    }
    if (j->is_object()) {
        QVariantMap m;
        for (auto it = j->begin(); it != j->end(); ++it)
            m.insert(QString::fromStdString(it.key()), tableMetadataPlain(jsonVariant(*it)));
        return m;
    }
    return jsonToVariant(*j);
}

QString tableCellKey(int row, int col) { return QString::number(row) + QLatin1Char(',') + QString::number(col); }

std::optional<std::pair<int, int>> parseTableCellKey(const QString &key) {
    const qsizetype comma = key.indexOf(QLatin1Char(','));
    // Refuses an empty row part and a second comma: ",2" and "1,2,3" are no cell keys.
    if (comma <= 0 || key.indexOf(QLatin1Char(','), comma + 1) >= 0)
        return std::nullopt;
    bool okRow = false, okCol = false;
    const QStringView k(key);
    const int row = k.left(comma).toInt(&okRow);
    const int col = k.mid(comma + 1).toInt(&okCol);
    // toInt accepts a plus sign and surrounding spaces, so these are refused by hand; "+1,2" would
    // otherwise be read as cell 1,2.
    if (!okRow || !okCol || row < 0 || col < 0 || k.left(comma).startsWith(u'+') || k.mid(comma + 1).startsWith(u'+') ||
        key.contains(QLatin1Char(' ')))
        return std::nullopt;
    return std::make_pair(row, col);
}

// The ranges are not cut to the grid, whose size is not known here, so callers must expect ranges
// that reach past it.
std::vector<TableMergeRange> tableMergedRanges(const QVariantMap &metadata) {
    std::vector<TableMergeRange> out;
    const Json list = variantToJson(metadata.value(QStringLiteral("mergedCells")));
    if (!list.is_array())
        return out;
    for (const Json &e : list) {
        if (!e.is_object())
            continue;
        const auto [r0, r1] = spanOf(e, TableAxis::rows);
        const auto [c0, c1] = spanOf(e, TableAxis::columns);
        out.push_back({r0, c0, r1, c1});
    }
    return out;
}

QVariantMap shiftTableMetadataForInsert(const QVariantMap &metadata, TableAxis axis, int index) {
    QVariantMap meta = metadata;
    for (const ListKey &lk : listKeysOf(axis))
        editList(meta, lk.name, [&](Json &list) {
            // A list that ends before the new entry is left short. At index == size the default is
            // appended: index 2 turns [36, 50] into [36, 50, 36].
            if (index > int(list.size()))
                return false;
            list.insert(list.begin() + index, lk.fallback);
            return true;
        });
    const IndexMap map = [index](int k) -> std::optional<int> { return k >= index ? k + 1 : k; };
    rewriteCellMaps(meta, axis, map);
    if (axis == TableAxis::columns)
        rewriteNumberKeyedMap(meta, QStringLiteral("columnAligns"), map);
    // A range of rows 1 to 3 becomes 2 to 4 for an insert at 1, 1 to 4 for an insert at 2 or 3,
    // and stays for an insert at 4.
    rewriteMerges(meta, [&](Json &o) {
        const auto [s, e] = spanOf(o, axis);
        if (s >= index)
            setSpan(o, axis, s + 1, e + 1);
        else if (e >= index)
            setSpan(o, axis, s, e + 1);
        return true;
    });
    return meta;
}

QVariantMap shiftTableMetadataForRemove(const QVariantMap &metadata, TableAxis axis, int index) {
    QVariantMap meta = metadata;
    for (const ListKey &lk : listKeysOf(axis))
        editList(meta, lk.name, [&](Json &list) {
            if (index >= int(list.size()))
                return false;
            list.erase(list.begin() + index);
            return true;
        });
    // Removing index 2 drops key 2 and turns key 3 into 2; keys 0 and 1 stay.
    const IndexMap map = [index](int k) -> std::optional<int> {
        if (k == index)
            return std::nullopt;
        return k > index ? k - 1 : k;
    };
    rewriteCellMaps(meta, axis, map);
    if (axis == TableAxis::columns)
        rewriteNumberKeyedMap(meta, QStringLiteral("columnAligns"), map);
    // The range is before the removed index, after it, or across it. Rows 1 to 3 become 1 to 2
    // whichever of the three goes, because the rows below close the gap.
    rewriteMerges(meta, [&](Json &o) {
        const auto [s, e] = spanOf(o, axis);
        if (e < index)
            return true;
        if (s > index) {
            setSpan(o, axis, s - 1, e - 1);
            return true;
        }
        if (s == e)
            return false; // the range lay wholly in the removed row or column
        setSpan(o, axis, s, e - 1);
        // Both axes count: two rows by two columns shrink to one by two and stay, while two rows
        // by one column end as a single cell and are dropped.
        return !singleCell(o);
    });
    return meta;
}

QVariantMap permuteTableMetadata(const QVariantMap &metadata, TableAxis axis, const std::vector<int> &newIndexOf) {
    QVariantMap meta = metadata;
    const int count = int(newIndexOf.size());
    for (const ListKey &lk : listKeysOf(axis))
        editList(meta, lk.name, [&](Json &list) {
            // Entries past the list read as the default: the list grows to cover every moved one.
            bool inside = true;
            // The list has to grow only when an entry would cross its end. With four rows and [50,
            // 60], swapping rows 0 and 1 keeps two entries, while moving row 0 to 3 pads to four
            // and gives [60, 36, 36, 50].
            for (int k = 0; k < count; ++k)
                if ((k < int(list.size())) != (newIndexOf[size_t(k)] < int(list.size())))
                    inside = false;
            if (!inside)
                while (int(list.size()) < count)
                    list.push_back(lk.fallback);
            // Reads come from list and writes go to out, so no entry is overwritten before it has
            // moved. Entries past count keep their place.
            Json out = list;
            for (int k = 0; k < count && k < int(list.size()); ++k)
                out[size_t(newIndexOf[size_t(k)])] = list[size_t(k)];
            // Compared after the padding: if the order makes no difference, the shorter list stays
            // stored as it was.
            const bool changed = out != list;
            list = std::move(out);
            return changed;
        });
    // Keys outside the grid have no place in the permutation and stay as they are.
    const IndexMap map = [&](int k) -> std::optional<int> {
        return k >= 0 && k < count ? std::optional<int>(newIndexOf[size_t(k)]) : std::optional<int>(k);
    };
    rewriteCellMaps(meta, axis, map);
    if (axis == TableAxis::columns)
        rewriteNumberKeyedMap(meta, QStringLiteral("columnAligns"), map);
    rewriteMerges(meta, [&](Json &o) {
        const auto [s, e] = spanOf(o, axis);
        if (s < 0 || e >= count)
            return true; // outside the grid: nothing of it moved
        // The new indexes are distinct, so the range is still in one piece exactly when hi - lo
        // equals e - s. For rows 1 to 2, {2, 0, 1} moves the range to 0 to 1, while {0, 2, 1}
        // drops it because old row 1 is no longer on top.
        int lo = count, hi = -1;
        for (int k = s; k <= e; ++k) {
            lo = std::min(lo, newIndexOf[size_t(k)]);
            hi = std::max(hi, newIndexOf[size_t(k)]);
        }
        // Pulled apart, or its first row or column (which holds the content) is no longer first.
        if (hi - lo != e - s || newIndexOf[size_t(s)] != lo)
            return false;
        if (lo != s)
            setSpan(o, axis, lo, hi);
        return true;
    });
    return meta;
}

} // namespace zd
