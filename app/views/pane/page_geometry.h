#pragma once
// Page geometry of the editor pane: the page size of the fixed-page mode, the readable width
// that caps a flowing column, the fit of a layout width into the offered width, and the body
// font and block rhythm the pane hands to the editor.
#include <QSizeF>
#include <QString>
#include <optional>

namespace zd {

struct AppSettings;
struct NoteMeta;

struct PageSizeInput {
    QString paperPreset = QStringLiteral("A4");
    QString orientation = QStringLiteral("portrait");
    double widthMm = 210.0;
    double heightMm = 297.0;
};

// A layout width fitted into an offered width: the width kept and the scale it is shown at.
struct LayoutFit {
    double scale = 1;
    double width = 0;
};

// The flowing column: the width it is laid out at, the width available to it, its scale and
// the gutter on its right.
struct FlowingLayout {
    double layoutWidth = 0;
    double availableWidth = 0;
    double scale = 1;
    double gutter = 0;
    double scaledWidth() const { return layoutWidth * scale; }
};

// What the page marks of the open note are: subsystems that draw on the page (page ink,
// decorations, locked typesets) report here; none of them marks a page in this build.
struct PageMarks {
    bool pageInk = false;
    bool decorations = false;
    bool lockedTypeset = false;
    bool pageLayoutPending = false;
};

// The page settings a note is shown with: the application's, over them the theme of the
// note's kind, over that the note's own style override.
struct PageSettings {
    QString sizeMode = QStringLiteral("adaptive");
    PageSizeInput size;
    double marginTopMm = 25.4;
    double marginRightMm = 25.4;
    double marginBottomMm = 25.4;
    double marginLeftMm = 25.4;
    bool limitLineWidth = false;
    // Fixed paper pages rather than a flowing column.
    bool fixed() const { return sizeMode == QLatin1String("fixed"); }
};

// Where the body's column shows in the page area at the current zoom. The column is laid out
// `layoutWidth` wide and shown at `scale()`; a column wider than the area keeps its width and
// scrolls sideways, a narrower one is centred.
struct PagePlacement {
    bool fixedPage = false;
    // Fixed pages: the page's size and the width its text is laid out at, in pixels.
    double pageWidth = 0;
    double pageHeight = 0;
    double pageContentWidth = 0;
    double layoutWidth = 0;
    double availableWidth = 0;
    double fitScale = 1;
    double zoom = 1;
    // The column's width on screen.
    double shownWidth = 0;
    // Wider than the area: shown at its own width, scrolled sideways over `scrollRange`.
    bool overflow = false;
    double scrollRange = 0;
    // The column's left edge while it fits.
    double left = 0;
    double scale() const { return zoom * fitScale; }
};

namespace page_geometry {

constexpr double kPxPerMm = 3.7795275590551185;

QSizeF calculatePageSize(const PageSizeInput &input);
// The widest column a body of this font size reads well at, when `available` is wider; none
// when no cap applies.
std::optional<double> editorReadableBoxWidth(double fontSize, double available);
LayoutFit pageInkResolveLayout(std::optional<double> width, double available);
bool hasNoPageMarks(const PageMarks &marks);
// The flowing layout for a view `viewWidth` wide; `pageInkWidth` is the page-ink layout width
// when the note has one.
FlowingLayout flowingLayout(double viewWidth, std::optional<double> pageInkWidth, bool limitLineWidth, double fontSize,
                            const PageMarks &marks);
// Body font code: 4 for the Latin default face, 2 for the system face; none leaves it open.
std::optional<int> bodyFont(std::optional<double> pageInkWidth, const PageMarks &marks, bool latinBodyDefault);
std::optional<int> blockRhythm(std::optional<double> pageInkWidth, const PageMarks &marks);
// The page marks a note's metadata records: page ink, decorations, a locked typeset and a
// pending page-layout lock.
PageMarks pageMarksOf(const NoteMeta &meta);
// The body font code the pane hands the editor for a note: its locked typeset's (2 below 2,
// else 4; none without one above 0), else `bodyFont` of its page marks.
std::optional<int> noteBodyFont(const NoteMeta &meta, bool latinBodyDefault);

PageSettings resolvePageSettings(const AppSettings &settings, const NoteMeta &meta);
// The flowing column at a zoom, in a page area `viewWidth` wide.
PagePlacement placeFlowing(const FlowingLayout &flow, double viewWidth, double zoom);
// Fixed paper pages at a zoom, in a page area `viewWidth` wide; `sideSpace` is the room the
// column keeps beside the page on each side (for its shadow).
PagePlacement placeFixed(const PageSettings &page, double viewWidth, double zoom, double sideSpace);

} // namespace page_geometry
} // namespace zd
