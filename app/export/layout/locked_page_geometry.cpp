/*
 * Rebuilds the page layout a note was locked to and answers where things land on it. `fromMeta`
 * validates the stored values and passes them to `fromLock`, which chooses between a fixed paper
 * sheet and the editor's own side insets. The remaining functions are pure calculations on block
 * rectangles and tops: one finds an anchor point, one carries a point on to later pages, and one
 * ties a height to the nearest block above it.
 */
#include "export/layout/locked_page_geometry.h"

#include "core/ink/page_ink_layout.h"
#include "utils/errors.h"

#include <QDebug>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace zd {

namespace {

constexpr double kPxPerMm = 96.0 / 25.4;
constexpr int kMaxSpotPageSteps = 4096;

struct Insets {
    double left, right;
};

// The bounds belong to the wider step: exactly 600 gets 28 and 24, exactly 960 gets 60 and 48.
Insets editorInsetsForWidth(double w) {
    if (w < 600)
        return {14, 10};
    if (w < 960)
        return {28, 24};
    return {60, 48};
}

} // namespace

std::optional<QSizeF> paperPresetSizeMm(const QString &id) {
    if (id == QLatin1String("A4"))
        return QSizeF(210, 297);
    if (id == QLatin1String("A5"))
        return QSizeF(148, 210);
    if (id == QLatin1String("Letter"))
        return QSizeF(215.9, 279.4);
    if (id == QLatin1String("Legal"))
        return QSizeF(215.9, 355.6);
    return std::nullopt;
}

LockedPaper lockedPaperOf(const NoteStyleOverride &o) {
    double w = o.pageWidthMm.value_or(210);
    double h = o.pageHeightMm.value_or(297);
    const QString preset = o.pagePaperPreset.value_or(QStringLiteral("A4"));
    // An unset preset counts as A4, so the stored width and height matter only for "Custom" or for
    // an id the preset table does not know.
    if (preset != QLatin1String("Custom"))
        if (auto size = paperPresetSizeMm(preset)) {
            w = size->width();
            h = size->height();
        }
    // Swaps whatever size was chosen: A4 becomes 297 by 210, while a custom size already wider
    // than high turns upright. The margins keep their sides.
    if (o.pageOrientation == QStringLiteral("landscape"))
        std::swap(w, h);
    LockedPaper p;
    p.sizePx = QSizeF(w * kPxPerMm, h * kPxPerMm);
    // An unset margin comes to 25.4 mm * 96 / 25.4 + 1 = 97 pixels.
    p.marginLeftPx = o.pageMarginLeftMm.value_or(25.4) * kPxPerMm + 1;
    p.marginTopPx = o.pageMarginTopMm.value_or(25.4) * kPxPerMm + 1;
    p.marginRightPx = o.pageMarginRightMm.value_or(25.4) * kPxPerMm + 1;
    p.marginBottomPx = o.pageMarginBottomMm.value_or(25.4) * kPxPerMm + 1;
    return p;
}

std::optional<LockedPageGeometry> LockedPageGeometry::fromMeta(const Json *meta) {
    if (!meta || !meta->is_object())
        return std::nullopt;
    auto width = meta->find("page_ink_layout_width");
    // Written as a negated comparison so that NaN is refused as well; infinity passes that test
    // and needs the separate check.
    if (width == meta->end() || !width->is_number() || !(width->get<double>() > 0) ||
        !std::isfinite(width->get<double>()))
        return std::nullopt;
    std::optional<NoteStyleOverride> typeset;
    auto ts = meta->find("page_layout_typeset");
    if (ts != meta->end() && ts->is_object()) {
        try {
            typeset = NoteStyleOverride::fromJson(*ts);
        } catch (const FormatError &e) {
            qWarning().noquote() << "[LockedPageGeometry] page_layout_typeset unreadable, layout taken as unstyled:"
                                 << e.message();
        }
    }
    QHash<QString, double> tops;
    auto t = meta->find("_export_lock_block_tops");
    if (t != meta->end() && t->is_object())
        for (auto it = t->begin(); it != t->end(); ++it)
            if (it->is_number())
                tops.insert(fromStd(it.key()), it->get<double>());
    double inset = 0;
    auto in = meta->find("_export_page_top_inset");
    if (in != meta->end() && in->is_number())
        inset = in->get<double>();
    return fromLock(std::move(tops), std::move(typeset), width->get<double>(), inset);
}

LockedPageGeometry LockedPageGeometry::fromLock(QHash<QString, double> blockTops, std::optional<NoteStyleOverride> typeset,
                                                double layoutWidth, double pageTopInset) {
    LockedPageGeometry g;
    // The paper must be computed before `typeset` is moved into the result below. On paper the
    // layout width is already the content width, so nothing is taken off it.
    if (pageLayoutIsPaper(typeset)) {
        g.contentWidthPx = layoutWidth;
        g.leftInsetPx = 0;
        g.topInsetPx = 0;
        g.paper = lockedPaperOf(*typeset);
    } else {
        const Insets in = editorInsetsForWidth(layoutWidth);
        // A layout 800 wide falls in the middle step and leaves 800 - 28 - 24 = 748 for content.
        g.contentWidthPx = layoutWidth - in.left - in.right;
        g.leftInsetPx = in.left;
        g.topInsetPx = 20;
    }
    g.pageLayoutTypeset = std::move(typeset);
    g.blockTops = std::move(blockTops);
    g.pageTopInset = pageTopInset;
    return g;
}

QString LockedSpot::toString() const {
    return QStringLiteral("LockedSpot(p%1, Offset(%2, %3))").arg(page).arg(point.x()).arg(point.y());
}

// Gives none when the block has no page or no rectangle. For a block on page 2, a point at y 1500,
// a content height of 1000 and 900 used on page 2, the mark moves to page 3 at y 600. A point
// exactly at the content height stays, and one above the page top is not carried back.
std::optional<LockedSpot> lockedSpotForBlock(const QString &blockId, const QHash<QString, int> &pageIndexByBlock,
                                             const QHash<QString, QRectF> &geometryByBlock,
                                             const std::function<QPointF(const QRectF &)> &pointOf,
                                             const QList<double> &usedPageHeights, double pageContentHeight) {
    auto page = pageIndexByBlock.constFind(blockId);
    auto rect = geometryByBlock.constFind(blockId);
    if (page == pageIndexByBlock.constEnd() || rect == geometryByBlock.constEnd())
        return std::nullopt;
    const QPointF p = pointOf(*rect);
    int i = *page;
    double y = p.y();
    for (int steps = 0; y > pageContentHeight && steps < kMaxSpotPageSteps; ++steps) {
        // A page outside the list counts as 0 here and so falls back to the full content height.
        const double used = i >= 0 && i < usedPageHeights.size() ? usedPageHeights.at(i) : 0;
        // A page height that is not positive would never move the mark on.
        const double h = used > 0 ? used : pageContentHeight;
        if (!(h > 0))
            break;
        y -= h;
        ++i;
    }
    return LockedSpot{i, QPointF(p.x(), y)};
}

// `before` measures from the block's top left corner, `after` from its bottom left and `overlay`
// from its centre. `free` ignores the block and takes the offsets as the point itself.
QPointF lockedAnchorPoint(const DecorationAnchor &a, const QRectF &r) {
    switch (a.rel) {
    case AnchorRelation::before:
        return {r.left() + a.dx, r.top() + a.dy};
    case AnchorRelation::after:
        return {r.left() + a.dx, r.bottom() + a.dy};
    case AnchorRelation::overlay:
        return {r.center().x() + a.dx, r.center().y() + a.dy};
    case AnchorRelation::free:
        break;
    }
    return {a.dx, a.dy};
}

// With tops a = 0, b = 100 and c = 300, a `y` of 250 gives b and 150. A `y` of -20 lies above them
// all and gives the topmost block with a negative offset, a and -20.
std::optional<std::pair<QString, double>> lockedPinEquivalent(const QHash<QString, double> &tops, double y) {
    // Equal tops are decided by the smaller id, so the answer does not hang on hash order.
    auto better = [](const QString &id, double top, const QString &bestId, double bestTop, bool wantLarger) {
        if (top != bestTop)
            return wantLarger ? top > bestTop : top < bestTop;
        return id < bestId;
    };
    std::optional<std::pair<QString, double>> below, smallest;
    for (auto it = tops.constBegin(); it != tops.constEnd(); ++it) {
        const double top = it.value();
        // NaN would make the comparisons below meaningless, and an infinite top would give an
        // infinite offset.
        if (!std::isfinite(top))
            continue;
        if (top <= y && (!below || better(it.key(), top, below->first, below->second, true)))
            below = std::pair{it.key(), top};
        if (!smallest || better(it.key(), top, smallest->first, smallest->second, false))
            smallest = std::pair{it.key(), top};
    }
    const auto &pick = below ? below : smallest;
    if (!pick)
        return std::nullopt;
    return std::pair{pick->first, y - pick->second};
}

} // namespace zd
