#pragma once
// The rows the document layout shows for sections: a column section's members side by side,
// each in the column its card's head names. Free sections get no row (their members stack),
// and on a narrow screen column sections stack too.
#include "folivane/view/single_column_document_layout.h"

#include <QStringList>

#include <vector>

namespace folivane {
class MutableDocument;
}

namespace zd {

// Below this layout width column sections show one block under another.
inline constexpr double kNarrowSectionWidth = 600;

// Members to columns: each goes, in order, to the column named by the integer "column" of its
// record (0 when absent or not an integer), clamped into 0..count-1; a count below 1 counts as 1.
std::vector<QStringList> groupMembersIntoColumns(const QStringList &members, int columnCount,
                                                 const std::function<QVariant(const QString &)> &recordOf);

std::vector<folivane::LayoutRowGroup> resolveTableRowGroups(const folivane::MutableDocument &document,
                                                         const QStringList &nodeIds, double width);

} // namespace zd
