#pragma once
// Committing an eraser stroke on its whole path: the vector eraser removes every stroke it
// touches, the pixel eraser replaces each touched stroke by what remains of it. Both ink
// surfaces commit through this and record one undo step from its result.
#include "core/ink/ink_stroke.h"

#include <QList>

#include <functional>

namespace zd {

struct InkEraseResult {
    QList<InkStroke> removed;   // the touched strokes, in stroke order
    QList<InkStroke> added;     // pixel eraser: the pieces that remain, with new ids
    QList<InkStroke> remaining; // the strokes after the erase, pieces in place of their stroke

    bool changed() const { return !removed.isEmpty(); }
};

InkEraseResult commitInkErase(const QList<InkPoint> &path, const QList<InkStroke> &strokes, bool pixelMode,
                              const std::function<qint64()> &allocateId);

} // namespace zd
