#pragma once
// The layout a note was locked to in the editor (content width, side insets, measured block
// tops, and the sheet of a fixed paper layout), read from the note's meta, with the placement
// of decorations and page ink on exported pages. Values are the editor's logical pixels.
#include "core/decorations/decoration.h"
#include "models/note/note_style_override.h"
#include "utils/json_util.h"

#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace zd {

struct LockedPaper {
    QSizeF sizePx;
    double marginLeftPx = 0;
    double marginTopPx = 0;
    double marginRightPx = 0;
    double marginBottomPx = 0;

    QSizeF contentSizePx() const {
        return {sizePx.width() - marginLeftPx - marginRightPx, sizePx.height() - marginTopPx - marginBottomPx};
    }
    bool operator==(const LockedPaper &) const = default;
};

// The sheet and margins of a style override's paper layout: preset or custom size in mm,
// orientation, margins in mm (25.4 when unset) plus one pixel on every side.
LockedPaper lockedPaperOf(const NoteStyleOverride &typeset);

// Width and height in mm of a named paper preset ("A4", "A5", "Letter", "Legal"); none for
// "Custom" and unknown ids.
std::optional<QSizeF> paperPresetSizeMm(const QString &id);

class LockedPageGeometry {
public:
    double contentWidthPx = 0;
    double leftInsetPx = 0;
    double topInsetPx = 0;
    std::optional<NoteStyleOverride> pageLayoutTypeset;
    std::optional<LockedPaper> paper;
    QHash<QString, double> blockTops;
    double pageTopInset = 0;

    // None unless "page_ink_layout_width" is a number above 0.
    static std::optional<LockedPageGeometry> fromMeta(const Json *meta);
    static LockedPageGeometry fromLock(QHash<QString, double> blockTops, std::optional<NoteStyleOverride> typeset,
                                       double layoutWidth, double pageTopInset);
    bool operator==(const LockedPageGeometry &) const = default;
};

struct LockedSpot {
    int page = 0;
    QPointF point;
    QString toString() const;
    bool operator==(const LockedSpot &) const = default;
};

// Where a mark of block `blockId` lands: the point on the block's page, carried down page by
// page while it lies below the content height (at most 4096 pages).
std::optional<LockedSpot> lockedSpotForBlock(const QString &blockId, const QHash<QString, int> &pageIndexByBlock,
                                             const QHash<QString, QRectF> &geometryByBlock,
                                             const std::function<QPointF(const QRectF &)> &pointOf,
                                             const QList<double> &usedPageHeights, double pageContentHeight);

QPointF lockedAnchorPoint(const DecorationAnchor &anchor, const QRectF &blockRect);

// The block whose top is the largest one not below `y` (else the topmost block) and `y`
// relative to that top; none without a finite top.
std::optional<std::pair<QString, double>> lockedPinEquivalent(const QHash<QString, double> &blockTops, double y);

} // namespace zd
