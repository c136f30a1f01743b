#pragma once
// Drops annotation marks from handwriting before it is recognised: brackets and bars
// taller than three lines of writing, long straight rules (underlines, strike-throughs)
// and loops drawn around words.
#include "core/ink/ink_line_segmenter.h"

namespace zd {

// The strokes that are not marks, in input order; the very list given (sharing its data)
// when nothing is dropped.
QList<StrokeEntityPtr> dropInkAnnotationMarks(const QList<StrokeEntityPtr> &strokes);

} // namespace zd
