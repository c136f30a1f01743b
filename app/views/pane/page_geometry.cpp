/*
 * Works out where a note's page shows in the pane: settings and note metadata go in, plain structs
 * of sizes, scales and offsets come out. Nothing here keeps state between calls. For a flowing
 * page, flowingLayout picks the column width and fit scale from the view width, and placeFlowing
 * then applies the zoom to that result. For a fixed page, resolvePageSettings layers the settings
 * and placeFixed turns them into pixels. The marks a note carries (ink, decorations, a locked
 * typeset) decide whether the default line width, body font and block rhythm may apply.
 */
#include "views/pane/page_geometry.h"

#include "core/ink/page_ink_layout.h"

#include "core/settings/app_settings.h"
#include "models/note/note_meta.h"

#include <QDebug>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace zd::page_geometry {

namespace {

std::optional<QSizeF> presetMm(const QString &id) {
    if (id == QLatin1String("A4"))
        return QSizeF(210, 297);
    if (id == QLatin1String("Letter"))
        return QSizeF(215.9, 279.4);
    if (id == QLatin1String("Legal"))
        return QSizeF(215.9, 355.6);
    if (id == QLatin1String("A5"))
        return QSizeF(148, 210);
    return std::nullopt; // "Custom" and unknown ids use the given size
}

} // namespace

// A known preset wins over the given width and height. Landscape swaps the sides of whichever was
// chosen, so A4 becomes 297 x 210 mm, and a custom size is swapped too.
QSizeF calculatePageSize(const PageSizeInput &input) {
    QSizeF mm = presetMm(input.paperPreset).value_or(QSizeF(input.widthMm, input.heightMm));
    if (input.orientation == QLatin1String("landscape"))
        mm.transpose();
    return mm * kPxPerMm;
}

// The zd:: qualifier is needed: without it the name would resolve to this function and recurse.
std::optional<double> editorReadableBoxWidth(double fontSize, double available) {
    return zd::editorReadableBoxWidth(fontSize, available);
}

LayoutFit pageInkResolveLayout(std::optional<double> width, double available) {
    const PageInkLayout layout = zd::pageInkResolveLayout(width, available);
    return {layout.scale, layout.width};
}

// Decorations do not count as a mark while the page layout lock is still pending; page ink and a
// locked typeset count regardless.
bool hasNoPageMarks(const PageMarks &marks) {
    if (marks.pageInk)
        return false;
    if (marks.decorations && !marks.pageLayoutPending)
        return false;
    return !marks.lockedTypeset;
}

FlowingLayout flowingLayout(double viewWidth, std::optional<double> pageInkWidth, bool limitLineWidth, double fontSize,
                            const PageMarks &marks) {
    FlowingLayout out;
    // Clamping to 0 first keeps the bounds of the std::clamp below in order. A view of 1000 gives
    // a gutter of 16 and 984 available; a view of 500 has no gutter.
    const double a = std::max(0.0, viewWidth);
    out.gutter = a >= 600 ? 16 : 0;
    out.availableWidth = std::clamp(a - out.gutter, 0.0, a);
    // A stored ink width takes precedence over the readable line width, which is used only for a
    // note without marks.
    std::optional<double> basis = pageInkWidth;
    if (!basis && limitLineWidth && hasNoPageMarks(marks))
        basis = editorReadableBoxWidth(fontSize, out.availableWidth);
    const LayoutFit fit = pageInkResolveLayout(basis, out.availableWidth);
    out.layoutWidth = fit.width;
    out.scale = fit.scale;
    return out;
}

std::optional<int> bodyFont(std::optional<double> pageInkWidth, const PageMarks &marks, bool latinBodyDefault) {
    if (!pageInkWidth && hasNoPageMarks(marks))
        return latinBodyDefault ? 4 : 2;
    return std::nullopt;
}

std::optional<int> blockRhythm(std::optional<double> pageInkWidth, const PageMarks &marks) {
    if (!pageInkWidth && hasNoPageMarks(marks))
        return 3;
    return std::nullopt;
}

PageMarks pageMarksOf(const NoteMeta &meta) {
    PageMarks marks;
    marks.pageInk = meta.pageInkBlobId && !meta.pageInkBlobId->isEmpty();
    marks.decorations = meta.decorations && !meta.decorations->isEmpty();
    marks.lockedTypeset = meta.pageLayoutTypeset.has_value();
    marks.pageLayoutPending = meta.pageLayoutLockPending;
    return marks;
}

// A locked typeset decides alone, even when it yields no font: missing or non-positive gives none,
// 1 becomes 2, and 2 or more becomes 4.
std::optional<int> noteBodyFont(const NoteMeta &meta, bool latinBodyDefault) {
    if (meta.pageLayoutTypeset) {
        const std::optional<int> b = meta.pageLayoutTypeset->bodyFont;
        if (!b || *b <= 0)
            return std::nullopt;
        return *b < 2 ? 2 : 4;
    }
    return bodyFont(meta.pageInkLayoutWidth, pageMarksOf(meta), latinBodyDefault);
}

namespace {

// Copies only the fields the override sets, so unset ones keep the value of the layer below.
void applyOverride(PageSettings &page, const NoteStyleOverride &o) {
    if (o.pageSizeMode)
        page.sizeMode = *o.pageSizeMode;
    if (o.pagePaperPreset)
        page.size.paperPreset = *o.pagePaperPreset;
    if (o.pageOrientation)
        page.size.orientation = *o.pageOrientation;
    if (o.pageWidthMm)
        page.size.widthMm = *o.pageWidthMm;
    if (o.pageHeightMm)
        page.size.heightMm = *o.pageHeightMm;
    if (o.pageMarginTopMm)
        page.marginTopMm = *o.pageMarginTopMm;
    if (o.pageMarginRightMm)
        page.marginRightMm = *o.pageMarginRightMm;
    if (o.pageMarginBottomMm)
        page.marginBottomMm = *o.pageMarginBottomMm;
    if (o.pageMarginLeftMm)
        page.marginLeftMm = *o.pageMarginLeftMm;
    if (o.pageLimitLineWidth)
        page.limitLineWidth = *o.pageLimitLineWidth;
}

} // namespace

// Later layers win: app settings, then the theme of the note's kind, then the note's own override.
PageSettings resolvePageSettings(const AppSettings &settings, const NoteMeta &meta) {
    PageSettings page;
    page.sizeMode = settings.pageSizeMode;
    page.size = {settings.pagePaperPreset, settings.pageOrientation, settings.pageWidthMm, settings.pageHeightMm};
    page.marginTopMm = settings.pageMarginTopMm;
    page.marginRightMm = settings.pageMarginRightMm;
    page.marginBottomMm = settings.pageMarginBottomMm;
    page.marginLeftMm = settings.pageMarginLeftMm;
    page.limitLineWidth = settings.pageLimitLineWidth;
    const auto theme = settings.kindThemes.constFind(noteKindName(meta.kind));
    if (theme != settings.kindThemes.constEnd()) {
        // An unreadable theme throws before applyOverride runs, so the page keeps the app settings
        // and the note's own override still applies.
        try {
            if (const std::optional<NoteStyleOverride> o = NoteStyleOverride::fromJson(theme->get()))
                applyOverride(page, *o);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[PageGeometry] the theme of the note's kind is unreadable: ") +
                                        QString::fromUtf8(e.what());
        }
    }
    if (meta.styleOverride)
        applyOverride(page, *meta.styleOverride);
    return page;
}

PagePlacement placeFlowing(const FlowingLayout &flow, double viewWidth, double zoom) {
    PagePlacement out;
    out.layoutWidth = flow.layoutWidth;
    out.availableWidth = flow.availableWidth;
    out.fitScale = flow.scale;
    out.zoom = zoom;
    const double shown = flow.layoutWidth * flow.scale * zoom;
    // The half pixel of tolerance keeps rounding from causing an overflow. With a view of 1000 and
    // 984 available, a shown width of 700 gets left = 142, while 1400 overflows with a scroll
    // range of 400.
    out.overflow = shown > flow.availableWidth + 0.5;
    if (out.overflow) {
        // Its own width, scrolled within the whole area; no gutter.
        out.shownWidth = shown;
        out.scrollRange = std::max(0.0, shown - std::max(0.0, viewWidth));
    } else {
        // A width within the tolerance is cut to the available width, so left cannot turn
        // negative.
        out.shownWidth = std::min(shown, flow.availableWidth);
        out.left = (flow.availableWidth - out.shownWidth) / 2;
    }
    return out;
}

PagePlacement placeFixed(const PageSettings &page, double viewWidth, double zoom, double sideSpace) {
    PagePlacement out;
    out.fixedPage = true;
    const QSizeF size = calculatePageSize(page.size);
    out.pageWidth = size.width();
    out.pageHeight = size.height();
    out.pageContentWidth = std::max(0.0, size.width() - (page.marginLeftMm + page.marginRightMm) * kPxPerMm - 2);
    const double view = std::max(0.0, viewWidth);
    // The vertical scroll bar keeps a strip on the right of a wide area.
    out.availableWidth = view >= 600 ? view - 16 : view;
    out.layoutWidth = size.width() + 2 * sideSpace;
    out.zoom = zoom;
    out.fitScale = 1; // a page is fitted only when its layout is locked to a width
    out.shownWidth = out.layoutWidth * zoom;
    // Only the page itself counts as overflowing, not its side space. With 984 available, a page
    // of 800 with 150 on each side fits: left is -58, and the page still starts centred at 92.
    out.overflow = size.width() * zoom * out.fitScale > out.availableWidth + 0.5;
    if (out.overflow)
        out.scrollRange = std::max(0.0, out.shownWidth - view);
    else
        out.left = (out.availableWidth - out.shownWidth) / 2;
    return out;
}

} // namespace zd::page_geometry
