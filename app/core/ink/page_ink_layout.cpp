/*
 * Holds the stateless calculations behind page ink and page layout: stroke extents and the choice
 * of a block for a figure, page counts, width and scale, copying typesetting between settings and
 * a note, and the pending mark in a note's metadata. Strokes are measured by their points, without
 * pen width. The width functions share one padding table that itself depends on the width, so they
 * test a candidate width against the padding it would get.
 */
#include "core/ink/page_ink_layout.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

struct Padding {
    double outer;
    double inner;
    bool operator==(const Padding &) const = default;
};

// The editor's horizontal padding for a width.
Padding paddingFor(double width) {
    // A width on a limit belongs to the wider step: 599 gets 14 and 10, 600 gets 28 and 24.
    if (width < 600)
        return {14, 10};
    if (width < 960)
        return {28, 24};
    return {60, 48};
}

bool positiveFinite(double v) {
    return std::isfinite(v) && v > 0;
}

bool isNumber(const Json &object, const char *key) {
    if (!object.is_object())
        return false;
    const auto it = object.find(key);
    return it != object.end() && it->is_number();
}

} // namespace

QString pageInkAnchorText(const PageInkAnchor &anchor) {
    return QStringLiteral("PageInkAnchor(block: ") + anchor.blockId + QStringLiteral(", dy: ") + QString::number(anchor.dy) +
           QLatin1Char(')');
}

// The reference is the highest point, not the first one drawn; anchor distances are measured from
// it.
std::optional<double> pageInkStrokeRefY(const InkStroke &stroke) {
    if (stroke.points.isEmpty())
        return std::nullopt;
    double top = stroke.points.first().y;
    for (const InkPoint &p : stroke.points)
        top = std::min(top, p.y);
    return top;
}

std::optional<QRectF> pageInkStrokeBounds(const InkStroke &stroke) {
    if (stroke.points.isEmpty())
        return std::nullopt;
    double left = stroke.points.first().x, right = left;
    double top = stroke.points.first().y, bottom = top;
    for (const InkPoint &p : stroke.points) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    // A dot or a straight level line gives a rectangle of zero height, which callers must accept
    // as valid.
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// Looks for an anchored stroke that `stroke` overlaps or nearly touches, so that the parts of one
// figure can hang on the same block. Among several matches the one reaching highest wins, and on a
// tie the earlier in the list.
std::optional<QString> pageInkFigureAnchorBlockId(const QList<InkStroke> &strokes,
                                                  const QHash<qint64, PageInkAnchor> &anchors, const InkStroke &stroke) {
    const std::optional<QRectF> s = pageInkStrokeBounds(stroke);
    if (!s)
        return std::nullopt;
    const QRectF e = s->adjusted(-6, -6, 6, 6);
    const InkStroke *best = nullptr;
    double bestTop = 0;
    for (const InkStroke &other : strokes) {
        if (other.id == stroke.id)
            continue;
        if (!anchors.contains(other.id))
            continue;
        const std::optional<QRectF> r = pageInkStrokeBounds(other);
        if (!r)
            continue;
        // Compared by hand with inclusive edges, because QRectF::intersects() reports no hit for a
        // rectangle of zero width or height.
        if (!(r->left() <= e.right() && r->right() >= e.left() && r->top() <= e.bottom() && r->bottom() >= e.top()))
            continue;
        // The overlap is taken with the enlarged box, the heights without the margin. A stroke
        // from y 100 to 120 reaches 94 to 126: another from 115 to 155 overlaps by 11 and passes
        // the needed 10, one from 122 to 162 overlaps by 4 and fails. Nearly flat strokes only
        // need to touch.
        const double overlap = std::min(e.bottom(), r->bottom()) - std::max(e.top(), r->top());
        const double h = std::min(s->height(), r->height());
        if (!(h <= 1 || overlap >= h / 2))
            continue;
        if (!best || r->top() < bestTop) {
            best = &other;
            bestTop = r->top();
        }
    }
    if (!best)
        return std::nullopt;
    return anchors.value(best->id).blockId;
}

QList<InkStroke> pageInkStrokesOutsideWindow(const QList<InkStroke> &strokes, double windowTop, double windowBottom) {
    QList<InkStroke> out;
    // Written as a negation so that NaN limits also give an empty result.
    if (!(windowTop < windowBottom))
        return out;
    for (const InkStroke &s : strokes) {
        const std::optional<QRectF> b = pageInkStrokeBounds(s);
        // A stroke that touches the window's edge counts as inside, and one without points is
        // never listed.
        if (b && (b->bottom() < windowTop || b->top() > windowBottom))
            out << s;
    }
    return out;
}

int pageInkMaxPageIndex(double offset, double maxRefY, double pageHeight) {
    if (!(pageHeight > 0) || maxRefY < 0)
        return 0;
    // The index counts from 0: offset 40 and reference 1500 on pages of 700 give 2.2, hence index
    // 2, the third page.
    const double index = std::floor((offset + maxRefY) / pageHeight);
    if (std::isnan(index) || index < 0)
        return 0;
    // Damaged coordinates must not ask an exporter for countless empty pages.
    return int(std::min(index, double(kPageInkMaxPages)));
}

bool pageInkShouldReloadForLateBlobId(const std::optional<QString> &loadedBlobId, const std::optional<QString> &newBlobId,
                                      const std::optional<QString> &previousBlobId, int strokeCount) {
    // Any stroke already present, or a blob already loaded, blocks the reload; an unchanged id
    // does not trigger it either.
    return newBlobId && newBlobId != previousBlobId && !loadedBlobId && strokeCount == 0;
}

PageInkLayout pageInkResolveLayout(std::optional<double> lockedWidth, double currentWidth) {
    if (lockedWidth && positiveFinite(*lockedWidth) && currentWidth > 0)
        return {currentWidth >= *lockedWidth ? 1.0 : currentWidth / *lockedWidth, *lockedWidth};
    return {1.0, currentWidth};
}

bool pageLayoutIsPaper(const std::optional<NoteStyleOverride> &typeset) {
    return typeset && typeset->pageSizeMode == QStringLiteral("fixed");
}

bool pageLayoutHasTypesetting(const std::optional<NoteStyleOverride> &typeset) {
    return typeset && typeset->fontSize && typeset->lineHeight;
}

bool pageLayoutIsLockingDevice(std::optional<double> lockedWidth, double currentWidth) {
    // Less than 1 apart counts as the same width, so 800 and 800.6 match.
    return lockedWidth && std::abs(*lockedWidth - currentWidth) < 1;
}

NoteStyleOverride pageLayoutTypesetFrom(const AppSettings &settings, bool paper, std::optional<int> blockRhythm,
                                        std::optional<int> bodyFont) {
    NoteStyleOverride t;
    t.fontFamily = settings.editorFontFamily;
    t.fontSize = settings.editorFontSize;
    t.lineHeight = settings.editorLineHeight;
    t.firstLineIndent = settings.editorFirstLineIndent;
    t.pageSizeMode = paper ? QStringLiteral("fixed") : QStringLiteral("adaptive");
    // For an adaptive page the paper values are not copied, so pageLayoutApplyTypeset leaves those
    // of the settings in force.
    if (paper) {
        t.pagePaperPreset = settings.pagePaperPreset;
        t.pageOrientation = settings.pageOrientation;
        t.pageMarginTopMm = settings.pageMarginTopMm;
        t.pageMarginRightMm = settings.pageMarginRightMm;
        t.pageMarginBottomMm = settings.pageMarginBottomMm;
        t.pageMarginLeftMm = settings.pageMarginLeftMm;
        t.pageWidthMm = settings.pageWidthMm;
        t.pageHeightMm = settings.pageHeightMm;
    }
    t.blockRhythm = blockRhythm;
    t.bodyFont = bodyFont;
    return t;
}

AppSettings pageLayoutApplyTypeset(const AppSettings &settings, const NoteStyleOverride &t) {
    // Starts from a full copy, so each value the note does not override keeps the user's setting.
    AppSettings out = settings;
    if (t.fontFamily)
        out.editorFontFamily = t.fontFamily;
    if (t.fontSize)
        out.editorFontSize = *t.fontSize;
    if (t.lineHeight)
        out.editorLineHeight = *t.lineHeight;
    if (t.firstLineIndent)
        out.editorFirstLineIndent = *t.firstLineIndent;
    if (t.pageSizeMode)
        out.pageSizeMode = *t.pageSizeMode;
    if (t.pagePaperPreset)
        out.pagePaperPreset = *t.pagePaperPreset;
    if (t.pageOrientation)
        out.pageOrientation = *t.pageOrientation;
    if (t.pageMarginTopMm)
        out.pageMarginTopMm = *t.pageMarginTopMm;
    if (t.pageMarginRightMm)
        out.pageMarginRightMm = *t.pageMarginRightMm;
    if (t.pageMarginBottomMm)
        out.pageMarginBottomMm = *t.pageMarginBottomMm;
    if (t.pageMarginLeftMm)
        out.pageMarginLeftMm = *t.pageMarginLeftMm;
    if (t.pageWidthMm)
        out.pageWidthMm = *t.pageWidthMm;
    if (t.pageHeightMm)
        out.pageHeightMm = *t.pageHeightMm;
    return out;
}

double pageLayoutFitWidth(double needed, double current) {
    if (!positiveFinite(needed))
        return current;
    // The current width is kept if the content fits beside its inner padding; the result is never
    // a reason to shrink.
    if (needed <= current - paddingFor(current).inner)
        return current;
    // Padding depends on the width sought, so each step is tried and taken only if the resulting
    // width falls into that step. For 595, adding 10 gives 605, which belongs to the 24 step;
    // adding 24 gives 619, which fits.
    for (const double inner : {10.0, 24.0, 48.0}) {
        const double w = std::ceil(needed + inner);
        if (paddingFor(w).inner == inner)
            return w;
    }
    return std::ceil(needed + 48);
}

std::optional<double> editorReadableBoxWidth(double fontSize, double available) {
    if (!positiveFinite(fontSize) || !positiveFinite(available))
        return std::nullopt;
    std::optional<double> width;
    for (const Padding p : {Padding{14, 10}, Padding{28, 24}, Padding{60, 48}}) {
        // The text column is 42 font sizes wide. At size 16 that is 672: with the first padding
        // 696, which belongs to the second step, and with the second 724, which fits.
        const double w = std::ceil(42 * fontSize + p.outer + p.inner);
        if (paddingFor(w) == p) {
            width = w;
            break;
        }
    }
    if (!width)
        width = std::ceil(42 * fontSize + 108);
    // None tells the caller that the space is no wider than the readable box, so there is nothing
    // to narrow.
    return available > *width ? width : std::nullopt;
}

void pageLayoutUpdatePendingOnDecorationWrite(Json &meta, const Json &before, bool decorationsRemain) {
    if (!meta.is_object())
        return;
    // A stored width settles the lock, and without decorations there is nothing to lock for;
    // either way the mark goes.
    if (isNumber(meta, "page_ink_layout_width") || !decorationsRemain) {
        meta.erase("page_layout_lock_pending");
        return;
    }
    if (isNumber(before, "page_ink_layout_width"))
        return;
    // A note that already had typesetting, ink or decorations before this write is not getting its
    // first decoration, so its mark stays as it was, set or not.
    if (before.is_object()) {
        if (const auto t = before.find("page_layout_typeset"); t != before.end() && t->is_object())
            return;
        if (const auto b = before.find("page_ink_blob_id"); b != before.end() && b->is_string() && !b->get_ref<const std::string &>().empty())
            return;
        if (const auto d = before.find("decorations"); d != before.end() && d->is_array() && !d->empty())
            return;
    }
    meta["page_layout_lock_pending"] = true;
}

InkFingerInput parseInkFingerInput(const std::optional<QString> &name) {
    if (name == QStringLiteral("draw"))
        return InkFingerInput::draw;
    if (name == QStringLiteral("scroll"))
        return InkFingerInput::scroll;
    // A missing or unknown name falls back to automatic instead of failing.
    return InkFingerInput::autoMode;
}

QString encodeInkFingerInput(InkFingerInput policy) {
    switch (policy) {
    case InkFingerInput::draw: return QStringLiteral("draw");
    case InkFingerInput::scroll: return QStringLiteral("scroll");
    case InkFingerInput::autoMode: break;
    }
    return QStringLiteral("auto");
}

} // namespace zd
