/*
 * Spreads section members over columns and keeps their column numbers consistent when blocks are
 * inserted or moved. The functions work on id lists and callbacks and return new values, so
 * applying a result is up to the caller. Column numbers start at 0, a column count below 1 is
 * treated as 1, and an empty callback falls back to a default such as column 0.
 */
#include "core/editor/section_columns.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zd {

// Splits the members, in their order, into consecutive runs so that the tallest column is as low
// as possible. Heights 3, 1, 2 over two columns have prefix sums 0, 3, 4, 6: cutting after the
// second unit gives a tallest column of 4, cutting after the first gives 3, so the result is {3}
// and {1, 2}.
ColumnAssignment balanceIntoColumns(const QStringList &members, int count,
                                    const std::function<double(const QString &)> &heightOf,
                                    const std::function<bool(const QString &, const QString &)> &joinsPrevious) {
    count = std::max(count, 1);
    ColumnAssignment out(static_cast<std::size_t>(count));
    if (members.isEmpty())
        return out;
    std::vector<QStringList> units;
    for (const QString &id : members) {
        // A joined member is compared with the last id of the current unit, so joins can chain.
        // Units are what gets distributed, which keeps joined members in one column.
        if (!units.empty() && joinsPrevious && joinsPrevious(units.back().constLast(), id))
            units.back() << id;
        else
            units.push_back({id});
    }
    const std::size_t n = units.size();
    std::vector<double> prefix(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        double h = 0;
        for (const QString &id : units[i]) {
            const double v = heightOf ? heightOf(id) : 0;
            // A height that is not finite or not positive counts as 1; without heightOf the split
            // therefore balances the number of members.
            h += (std::isfinite(v) && v > 0) ? v : 1;
        }
        prefix[i + 1] = prefix[i] + h;
    }
    struct Best {
        double largest, squares;
    };
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // best[c][j] is the cost of the first j units in c columns, and choice[c][j] is how many of
    // them lie before the last of those columns. Row 1 is filled directly and row 0 is not read.
    std::vector<std::vector<Best>> best(std::size_t(count) + 1, std::vector<Best>(n + 1, Best{kInf, kInf}));
    std::vector<std::vector<std::size_t>> choice(std::size_t(count) + 1, std::vector<std::size_t>(n + 1, 0));
    for (std::size_t j = 0; j <= n; ++j)
        best[1][j] = {prefix[j], prefix[j] * prefix[j]};
    for (std::size_t c = 2; c <= std::size_t(count); ++c) {
        for (std::size_t j = 0; j <= n; ++j) {
            Best cur{kInf, kInf};
            std::size_t pick = 0;
            for (std::size_t k = j + 1; k-- > 0;) {
                const double s = prefix[j] - prefix[k];
                const Best cand{std::max(best[c - 1][k].largest, s), best[c - 1][k].squares + s * s};
                // Squares decide between equal tallest columns: heights 4, 1, 1 over three columns
                // give 18 for {4}, {1}, {1} but 20 for {4}, {1, 1}, {}. On a full tie the larger k
                // stays, because k counts down and the comparison is strict, so a single unit
                // lands in the first column and the rest stay empty.
                if (cand.largest < cur.largest || (cand.largest == cur.largest && cand.squares < cur.squares)) {
                    cur = cand;
                    pick = k;
                }
            }
            best[c][j] = cur;
            choice[c][j] = pick;
        }
    }
    std::vector<std::size_t> bounds(std::size_t(count) + 1, 0);
    bounds[std::size_t(count)] = n;
    // Walks back from the last column, as each cut is known only once the end of its column is.
    for (std::size_t c = std::size_t(count); c >= 2; --c)
        bounds[c - 1] = choice[c][bounds[c]];
    for (std::size_t c = 0; c < std::size_t(count); ++c)
        for (std::size_t u = bounds[c]; u < bounds[c + 1]; ++u)
            out[c] << units[u];
    return out;
}

ColumnAssignment groupMembersIntoColumns(const QStringList &members, int count,
                                         const std::function<Json(const QString &)> &spatialOf) {
    count = std::max(count, 1);
    ColumnAssignment out(static_cast<std::size_t>(count));
    for (const QString &id : members) {
        long long col = 0;
        if (spatialOf) {
            const Json spatial = spatialOf(id);
            if (spatial.is_object()) {
                const auto it = spatial.find("column");
                if (it != spatial.end() && it->is_number_integer())
                    col = it->get<long long>();
            }
        }
        // Stored numbers may exceed the current count: column 7 of 3 becomes 2. Members without an
        // integer column go to column 0.
        col = std::clamp<long long>(col, 0, count - 1);
        out[std::size_t(col)] << id;
    }
    return out;
}

ColumnAssignment chunkIntoColumns(const QStringList &ids, int count) {
    count = std::max(count, 1);
    ColumnAssignment out(static_cast<std::size_t>(count));
    const qsizetype q = ids.size() / count;
    const qsizetype r = ids.size() % count;
    qsizetype next = 0;
    for (int i = 0; i < count; ++i) {
        // The first r columns take one extra id: 7 ids over 3 columns give 3, 2, 2.
        const qsizetype take = q + (i < r ? 1 : 0);
        out[std::size_t(i)] = ids.mid(next, take);
        next += take;
    }
    return out;
}

// Closes gaps left by empty columns: members in columns 0, 2, 2 of 3 become 0, 1, 1 with a count
// of 2. The count is at least 1, even without members.
std::pair<QHash<QString, int>, int> compactColumns(const QStringList &members, int count,
                                                   const std::function<int(const QString &)> &columnOf) {
    const int highest = count < 1 ? 0 : count - 1;
    QHash<QString, int> clamped;
    std::vector<int> used;
    for (const QString &id : members) {
        const int col = std::clamp(columnOf ? columnOf(id) : 0, 0, highest);
        clamped.insert(id, col);
        used.push_back(col);
    }
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    // Each value is present in the sorted list, so its position there is its new column.
    for (auto it = clamped.begin(); it != clamped.end(); ++it)
        *it = int(std::lower_bound(used.begin(), used.end(), *it) - used.begin());
    return {clamped, std::max<int>(1, int(used.size()))};
}

int columnForInsert(const std::function<int(const QString &)> &columnOf, const QStringList &documentIds,
                    const QSet<QString> &members, const QSet<QString> &moving, int index) {
    const auto col = [&](const QString &id) { return columnOf ? columnOf(id) : 0; };
    if (index >= 0 && index < documentIds.size()) {
        const QString &at = documentIds[index];
        if (members.contains(at) && !moving.contains(at))
            return col(at);
    }
    // Otherwise the nearest block before the index that is not itself moving decides: a member
    // lends its column, anything else means column 0. An index past the end starts at the last
    // block.
    for (int i = std::min<int>(index, int(documentIds.size())) - 1; i >= 0; --i) {
        const QString &id = documentIds[i];
        if (moving.contains(id))
            continue;
        return members.contains(id) ? col(id) : 0;
    }
    return 0;
}

AdoptedBlocks adoptInsertedBlocks(const SectionChildren &sections,
                                  const std::function<int(const QString &)> &columnOf,
                                  const QStringList &documentIds, const QSet<QString> &inserted) {
    AdoptedBlocks out;
    if (inserted.isEmpty() || sections.empty())
        return out;
    const QSet<QString> present(documentIds.cbegin(), documentIds.cend());
    QSet<QString> headers;
    for (const auto &[header, children] : sections)
        headers.insert(header);
    QHash<QString, QString> owner;
    // The first section that lists a child owns it; children absent from the document are ignored.
    for (const auto &[header, children] : sections)
        for (const QString &child : children)
            if (child != header && present.contains(child) && !owner.contains(child))
                owner.insert(child, header);
    QHash<QString, QStringList> listed;
    for (const auto &[header, children] : sections)
        if (!listed.contains(header))
            listed.insert(header, children);
    const auto columnOfAnchor = [&](const QString &anchor) {
        const auto it = out.columns.constFind(anchor);
        if (it != out.columns.cend())
            return *it;
        return columnOf ? columnOf(anchor) : 0;
    };
    // Document order matters: an adopted block becomes an owner entry at once, so an inserted
    // block right after it can use it as anchor and take its column from out.columns.
    for (qsizetype i = 0; i < documentIds.size(); ++i) {
        const QString &id = documentIds[i];
        if (!inserted.contains(id) || headers.contains(id) || owner.contains(id))
            continue;
        QString header, anchor;
        bool after = true;
        if (i > 0 && owner.contains(documentIds[i - 1])) {
            anchor = documentIds[i - 1];
            // A block between a header and that header's own child goes before the child, since
            // the header gives no column to copy.
            header = owner.value(anchor);
        } else if (i > 0 && headers.contains(documentIds[i - 1]) && i + 1 < documentIds.size() &&
                   owner.value(documentIds[i + 1]) == documentIds[i - 1]) {
            header = documentIds[i - 1];
            anchor = documentIds[i + 1];
            after = false;
        } else {
            continue;
        }
        if (!out.children.contains(header))
            out.children.insert(header, listed.value(header));
        QStringList &kids = out.children[header];
        const qsizetype at = kids.indexOf(anchor);
        // Possible when a header is listed twice: ownership looks at both entries, while the list
        // copied here is the first one.
        if (at < 0)
            kids << id;
        else
            kids.insert(after ? at + 1 : at, id);
        owner.insert(id, header);
        out.columns.insert(id, columnOfAnchor(anchor));
    }
    return out;
}

} // namespace zd
