#pragma once
// Where moved and inserted blocks may go in a document with sections: a move inside a section
// stays inside it, a move touching a section takes the whole section along, and a target inside
// a section's unbroken run of members is pushed to the nearer edge of the run. Also which block
// lies nearest a point, and whether a point is in a block's left or right side zone. Pure.
#include "core/editor/section_columns.h"

#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace zd {

struct SectionRuns {
    QHash<QString, QString> owner; // member id -> header id
    QHash<QString, int> runEnd;    // header id -> index of the last member right after it
};

SectionRuns sectionUnits(const QStringList &order, const SectionChildren &sections, const QHash<QString, int> &indexOf);
// The wanted index clamped into the order and moved out of every run (a tie goes before the header).
int sectionAwareInsertTarget(const SectionChildren &sections, const QStringList &order, int wanted);
// (header index, last member index) of the header's run; none without a run.
std::optional<std::pair<int, int>> sectionUnitRange(const QStringList &order, const SectionChildren &sections,
                                                    const QString &headerId);

struct SectionMove {
    QStringList ids;
    int target = 0;
    bool shaped = false; // sections changed the move
    bool operator==(const SectionMove &) const = default;
};
// `direction` -1 up, 1 down; `target` an explicit index before which the blocks go.
SectionMove sectionAwareMove(const SectionChildren &sections, std::optional<int> direction, const QStringList &order,
                             const QStringList &ids, std::optional<int> target);

// The block under or nearest a point (document coordinates); none without candidates.
std::optional<QString> pickBlockAtPoint(const std::vector<std::pair<QString, QRectF>> &candidates, QPointF point);
// -1 in the left side zone, 1 in the right, none in neither.
std::optional<int> sideZoneFor(const QRectF &rect, QPointF point);

} // namespace zd
