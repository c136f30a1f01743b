#pragma once
// Where a page-ink entity hangs in the note: a block and a vertical offset from it.
#include "utils/json_util.h"

#include <QList>
#include <QPair>
#include <QString>

namespace zd {

struct PageInkAnchor {
    QString blockId;
    double dy = 0;
    bool operator==(const PageInkAnchor &) const = default;
};

// Entity id to anchor, in insertion order.
using PageInkAnchors = QList<QPair<qint64, PageInkAnchor>>;

// One {"id", "block", "dy"} per anchor, in order.
Json encodePageInkAnchors(const PageInkAnchors &anchors);
// The anchors of any stored value: elements with a numeric "id" (truncated), a string
// "block" and a numeric "dy"; others are skipped, and a later id replaces an earlier one in
// its place. Anything but an array gives none.
PageInkAnchors decodePageInkAnchors(const Json &value);

} // namespace zd
