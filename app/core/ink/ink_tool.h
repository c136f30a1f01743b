#pragma once
// The tools of the ink surfaces and the entity kinds of a drawing, with the codes under
// which the ink stroke blob stores them.
#include <QString>
#include <QtGlobal>

namespace zd {

// Declaration order matters: the first six are the storable tools, their code is their position.
enum class InkTool : quint8 {
    pen,
    highlighter,
    eraserVector, // erases whole strokes
    eraserPixel,  // erases parts of strokes
    pencil,
    marker,
    select, // the four below exist only in the interface
    fill,
    text,
    sticker,
};

// The kind byte of a stored entity record; the code equals the position. Only stroke,
// shapeFill and textBox have entity classes; the others are reserved codes.
enum class InkEntityKind : quint8 {
    stroke,
    shapeFill,
    shapeRect,
    shapeEllipse,
    shapeLine,
    shapeArrow,
    textBox,
    bezierStroke,
};

constexpr int kInkEntityKindCount = 8;

// "pen", "eraserVector", ...
QString inkToolName(InkTool tool);
// "stroke", "shapeFill", ...
QString inkEntityKindName(InkEntityKind kind);

namespace InkToolCode {
// The stored code of a tool; a UI-only tool raises StateError.
int code(InkTool tool);
// The tool of a stored code 0 to 5; any other code raises std::invalid_argument.
InkTool fromCode(int code);
} // namespace InkToolCode

} // namespace zd
