#pragma once
// Distribution of a column section's members over its columns: balancing by height when a
// section is made, grouping by the stored "column", chunking, compaction after a column empties,
// and the column of blocks inserted among or next to members. All functions are pure.
#include "core/editor/metadata_json.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace zd {

// Columns in order, each the member ids it shows in order. Always exactly as many as asked
// (a count below 1 counts as 1).
using ColumnAssignment = std::vector<QStringList>;

// Reading order kept; units (runs the predicate joins, asked with the previous member and the
// member) never split; the tallest column as short as possible, then the most even spread.
ColumnAssignment balanceIntoColumns(const QStringList &members, int count,
                                    const std::function<double(const QString &)> &heightOf,
                                    const std::function<bool(const QString &, const QString &)> &joinsPrevious);

// Members by their spatial record's integer "column" (else 0), clamped into the section.
ColumnAssignment groupMembersIntoColumns(const QStringList &members, int count,
                                         const std::function<Json(const QString &)> &spatialOf);

// Contiguous chunks of near-equal length, the longer ones first.
ColumnAssignment chunkIntoColumns(const QStringList &ids, int count);

// Every member's column renumbered so empty columns disappear; with the new column count.
std::pair<QHash<QString, int>, int> compactColumns(const QStringList &members, int count,
                                                   const std::function<int(const QString &)> &columnOf);

// The column blocks inserted at `index` of `documentIds` take.
int columnForInsert(const std::function<int(const QString &)> &columnOf, const QStringList &documentIds,
                    const QSet<QString> &members, const QSet<QString> &moving, int index);

// Section headers (in document order) with their listed children.
using SectionChildren = std::vector<std::pair<QString, QStringList>>;
struct AdoptedBlocks {
    QHash<QString, QStringList> children; // header id -> new children list (changed sections only)
    QHash<QString, int> columns;          // adopted block id -> column
};

// Inserted blocks that stand right after a member, or right after a header and before its first
// member, join that section.
AdoptedBlocks adoptInsertedBlocks(const SectionChildren &sections,
                                  const std::function<int(const QString &)> &columnOf,
                                  const QStringList &documentIds, const QSet<QString> &inserted);

} // namespace zd
