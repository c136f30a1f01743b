/*
 * Turns tools and entity kinds into names, and storable tools into integers and back. The codes
 * are the enumerator positions, which ties code and fromCode to the declaration order in the
 * header. The switches have no default, so a compiler that warns about unhandled enumerators can
 * point out a newly added one.
 */
#include "core/ink/ink_tool.h"

#include "utils/errors.h"

#include <stdexcept>
#include <string>

namespace zd {

QString inkToolName(InkTool tool) {
    switch (tool) {
    case InkTool::pen: return QStringLiteral("pen");
    case InkTool::highlighter: return QStringLiteral("highlighter");
    case InkTool::eraserVector: return QStringLiteral("eraserVector");
    case InkTool::eraserPixel: return QStringLiteral("eraserPixel");
    case InkTool::pencil: return QStringLiteral("pencil");
    case InkTool::marker: return QStringLiteral("marker");
    case InkTool::select: return QStringLiteral("select");
    case InkTool::fill: return QStringLiteral("fill");
    case InkTool::text: return QStringLiteral("text");
    case InkTool::sticker: return QStringLiteral("sticker");
    }
    // Reached only by a value that is no declared enumerator, such as one cast from an arbitrary
    // number.
    return QStringLiteral("unknown");
}

QString inkEntityKindName(InkEntityKind kind) {
    switch (kind) {
    case InkEntityKind::stroke: return QStringLiteral("stroke");
    case InkEntityKind::shapeFill: return QStringLiteral("shapeFill");
    case InkEntityKind::shapeRect: return QStringLiteral("shapeRect");
    case InkEntityKind::shapeEllipse: return QStringLiteral("shapeEllipse");
    case InkEntityKind::shapeLine: return QStringLiteral("shapeLine");
    case InkEntityKind::shapeArrow: return QStringLiteral("shapeArrow");
    case InkEntityKind::textBox: return QStringLiteral("textBox");
    case InkEntityKind::bezierStroke: return QStringLiteral("bezierStroke");
    }
    return QStringLiteral("unknown");
}

namespace InkToolCode {

int code(InkTool tool) {
    switch (tool) {
    case InkTool::pen:
    case InkTool::highlighter:
    case InkTool::eraserVector:
    case InkTool::eraserPixel:
    case InkTool::pencil:
    case InkTool::marker:
        // The cast is the whole mapping: pen gives 0, marker gives 5. Moving or inserting a tool
        // among these six would change what stored codes mean.
        return int(tool);
    case InkTool::select:
    case InkTool::fill:
    case InkTool::text:
    case InkTool::sticker:
        break;
    }
    throw StateError(QStringLiteral("InkTool.%1 is a UI-only tool and must not be serialized.").arg(inkToolName(tool)));
}

InkTool fromCode(int code) {
    // The check must precede the cast, which would turn 6 into select, a tool that code refuses to
    // store.
    if (code < 0 || code > 5)
        throw std::invalid_argument("Unknown InkTool code: " + std::to_string(code));
    return InkTool(code);
}

} // namespace InkToolCode

} // namespace zd
