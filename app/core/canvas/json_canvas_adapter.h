#pragma once
// The open JSON Canvas file format written from a canvas document: {"nodes": [...], "edges":
// [...]} with integer positions and sizes. Four node properties of our own travel under keys
// with the "daveruz:" prefix; whatever the format has no room for is left out.
#include "core/canvas/canvas_data.h"

#include <nlohmann/json.hpp>

namespace zd {

namespace JsonCanvasAdapter {
// Nodes first, then edges, each in list order. A coordinate or size that is not a finite
// number within the range of a 64-bit integer raises FormatError.
Json toJsonCanvas(const CanvasData &data);
} // namespace JsonCanvasAdapter

} // namespace zd
