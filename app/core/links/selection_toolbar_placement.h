#pragma once
// Where the floating format toolbar goes for a selection: above it when there is room, else
// below it, else held inside the window and moved beside the selection. All values are
// logical pixels in window coordinates.
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace zd {

struct SelectionToolbarPlacement {
    double left = 0;
    double top = 0;
    bool overlapsSelection = false;
    QString toString() const;
};

SelectionToolbarPlacement computeSelectionToolbarPlacement(std::optional<double> editorLeft,
                                                           std::optional<double> editorRight, const QRectF &selection,
                                                           const QSizeF &screen, double gap, double leftShift,
                                                           double toolbarHeight, double toolbarWidth);

// The values the rich editor passes for a window width and the kind of selection.
struct SelectionToolbarMetrics {
    double widthLimit = 0;
    double gap = 0;
    double leftShift = 0;
    double estimatedHeight = 0;
};
// `kind` is the selection kind ("text", "block", "mixed"); `panel` the open toolbar panel or empty.
SelectionToolbarMetrics selectionToolbarMetrics(double windowWidth, const QString &kind, bool expanded,
                                                const QString &panel);

} // namespace zd
