#pragma once
// Page geometry of the editor pane: the page size of the fixed-page mode, the readable width
// that caps a flowing column, the fit of a layout width into the offered width, and the body
// font and block rhythm the pane hands to the editor.
#include <QSizeF>
#include <QString>
#include <optional>

namespace zd {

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

} // namespace page_geometry
} // namespace zd
