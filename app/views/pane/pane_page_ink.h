#pragma once
// The look of a fixed paper page: its fill, rounded corners, hairline border and two soft
// shadows under it.
#include <QColor>
#include <QPointF>
#include <QList>
#include <optional>

namespace zd {

struct PaperBoxShadow {
    QColor color;
    double blur = 0;
    QPointF offset;
    bool operator==(const PaperBoxShadow &) const = default;
};

struct PaperBoxBorder {
    QColor color;
    double width = 1;
    bool operator==(const PaperBoxBorder &) const = default;
};

struct PaperBoxDecoration {
    QColor fill;
    double cornerRadius = 4;
    std::optional<PaperBoxBorder> border;
    QList<PaperBoxShadow> shadows;
    bool operator==(const PaperBoxDecoration &) const = default;
};

} // namespace zd

namespace zd {

// What the tail pad below the document is worked out from.
struct InkTailPadInput {
    double viewport = 0;      // height of the editor's viewport
    double contentHeight = 0; // the document's height, the current pad included
    double pad = 0;           // the current pad
    double keyboardSlack = 0; // room a soft keyboard takes at the bottom
    double inkBottom = 0;     // lowest point of the page ink in document coordinates
    double scrollOffset = 0;
    bool penMode = false;
};

// The pad the body should keep below the document; none keeps the current one (in pen mode
// the pad never shrinks, and an equal pad changes nothing).
std::optional<double> inkTailPadFor(const InkTailPadInput &in);

} // namespace zd
