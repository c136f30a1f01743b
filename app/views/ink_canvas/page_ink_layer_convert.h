#pragma once
// What the page ink layer hands its handwriting-to-text converter: its strokes and anchors,
// the body blocks of the editor under it, where its content lies in the window, the editor's
// paragraph insertion and its own stroke deletion.
#include "views/ink_canvas/page_ink_convert.h"

namespace zd {

class PageInkLayer;

PageInkConvertHooks pageInkConvertHooks(PageInkLayer &layer);

} // namespace zd
