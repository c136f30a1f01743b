/*
 * Turns a requested page layout into the measures a PDF page is set up with. resolve() takes the
 * oriented paper size, lets ensureMinimumContent() narrow margins that leave too little room, and
 * derives both the content size and the page format from the corrected margins, so the two agree.
 * The spec passed in stays as it was. Page size and margin correction share one orientation
 * helper, so landscape is handled in a single place.
 */
#include "export/layout/page_layout.h"

#include "export/theme/export_theme.h"

#include <algorithm>

namespace zd {

QString pageNumberPositionName(PageNumberPosition position) {
    switch (position) {
    case PageNumberPosition::bottomCenter: return QStringLiteral("bottomCenter");
    case PageNumberPosition::bottomOuter: return QStringLiteral("bottomOuter");
    case PageNumberPosition::bottomInner: return QStringLiteral("bottomInner");
    case PageNumberPosition::none: return QStringLiteral("none");
    }
    // Reached only by a value outside the enum, such as one cast from an integer.
    return QStringLiteral("none");
}

// An absent change keeps the current side; an explicit 0 is a value and replaces it.
MarginSpec MarginSpec::copyWith(const Changes &changes) const {
    return {changes.inner.value_or(inner), changes.top.value_or(top), changes.outer.value_or(outer),
            changes.bottom.value_or(bottom)};
}

QString MarginSpec::toString() const {
    return QStringLiteral("MarginSpec(inner=") + exportRealText(inner) + QStringLiteral(", top=") + exportRealText(top) +
           QStringLiteral(", outer=") + exportRealText(outer) + QStringLiteral(", bottom=") + exportRealText(bottom) +
           QLatin1Char(')');
}

namespace {
QSizeF orientedSize(PaperSize paper, PrintOrientation orientation) {
    const QSizeF size = paperSizePoints(paper);
    return orientation == PrintOrientation::landscape ? size.transposed() : size;
}
} // namespace

QSizeF LayoutSpec::pageSize() const { return orientedSize(paperSize, orientation); }

QString LayoutSpec::toString() const {
    return QStringLiteral("LayoutSpec(") + paperSizeName(paperSize) + QStringLiteral(", ") +
           printOrientationName(orientation) + QStringLiteral(", margins=") + margins.toString() + QLatin1Char(')');
}

// Built on the first call and kept for the life of the program, so callers may hold the reference.
const LayoutSpec &LayoutPresets::a4Standard() {
    static const LayoutSpec spec = [] {
        LayoutSpec s;
        s.paperSize = PaperSize::a4;
        s.orientation = PrintOrientation::portrait;
        // Positional, in MarginSpec order: inner, top, outer, bottom.
        s.margins = {74.0, 68.0, 62.0, 68.0};
        FooterSpec footer;
        footer.position = PageNumberPosition::bottomCenter;
        footer.format = QStringLiteral(" of {total}");
        footer.showTotal = true;
        footer.fontScale = 0.8;
        footer.showSeparator = false;
        s.footer = footer;
        s.pageNumberPosition = PageNumberPosition::bottomCenter;
        return s;
    }();
    return spec;
}

MarginSpec MarginCalculator::ensureMinimumContent(PaperSize paper, const MarginSpec &m, PrintOrientation orientation) {
    const QSizeF page = orientedSize(paper, orientation);
    // A side shrinks by `by` but not below the floor, and never grows.
    auto shrink = [](double side, double by) { return std::min(side, std::max(kMinMargin, side - by)); };
    MarginSpec out = m;
    const double cw = page.width() - (m.inner + m.outer);
    if (cw < kMinContentWidth) {
        // Each side gives up half of what is missing. On a page 400 wide with margins 74 and 62
        // the content is 264, so each loses 18 and 56 + 44 leaves 300. A side stopped by the floor
        // does not pass its rest to the other, so the content can stay below the minimum.
        const double e = (kMinContentWidth - cw) / 2;
        out.inner = shrink(m.inner, e);
        out.outer = shrink(m.outer, e);
    }
    const double ch = page.height() - (m.top + m.bottom);
    if (ch < kMinContentHeight) {
        const double g = (kMinContentHeight - ch) / 2;
        out.top = shrink(m.top, g);
        out.bottom = shrink(m.bottom, g);
    }
    return out;
}

double MarginCalculator::optimalFontSize(double contentWidth, double largest, double smallest) {
    // The upper bound is raised to the smallest size because std::clamp is undefined when its
    // bounds cross. A width of 330 gives 10 if the bounds allow it.
    return std::clamp(contentWidth / 33, smallest, std::max(smallest, largest));
}

ResolvedLayout PageLayoutEngine::resolve(const LayoutSpec &spec, const ExportTheme &) {
    const QSizeF page = spec.pageSize();
    const MarginSpec m = MarginCalculator::ensureMinimumContent(spec.paperSize, spec.margins, spec.orientation);
    ResolvedLayout out;
    out.contentSize = QSizeF(page.width() - (m.inner + m.outer), page.height() - (m.top + m.bottom));
    // PageFormat wants top, bottom, left, right, unlike MarginSpec; inner becomes left and outer
    // right on every page.
    out.pageFormat = {page.width(), page.height(), m.top, m.bottom, m.inner, m.outer};
    return out;
}

} // namespace zd
