#pragma once
// The list of a line diff that the history viewer and the conflict compare dialog show:
// one monospace row per line, "+ " on the added tint, "- " on the removed tint, two spaces
// before an unchanged line. The row keeps its line kind under Qt::UserRole.
#include "core/diff_utils/diff_utils.h"

#include <QColor>
#include <QList>

class QListWidget;
class QWidget;

namespace zd {

struct DiffLineColors {
    QColor addedFill;
    QColor addedInk;
    QColor removedFill;
    QColor removedInk;
    QColor unchangedInk;
};

// A list view makes only the rows on screen, so a long diff costs nothing to show.
QListWidget *makeDiffLineList(const QList<DiffLineData> &lines, const DiffLineColors &colors, QWidget *parent);

} // namespace zd
