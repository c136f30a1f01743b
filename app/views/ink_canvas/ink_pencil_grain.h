#pragma once
// The pencil's grain: dots stamped along a stroke whose places come only from a hash of
// the stroke id and the points' order, so a stroke looks the same on every repaint, in
// every tile and in every export.
#include "core/ink/ink_model.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <optional>

namespace zd {

// Grain dots one stroke may paint; a longer stroke's grain stops there.
inline constexpr qsizetype kInkMaxGrainDotsPerStroke = 400'000;

quint32 inkGrainHash(quint64 o);

struct InkPencilGrain {
    QList<QPointF> dots;
    double dotRadius = 0.3;
    bool capped = false; // the dot budget ran out
};

// The dots of `stroke`; with `within`, only stamps that can reach that rectangle are
// placed (the others' dots would not show). At most `maxDots` dots.
InkPencilGrain pencilGrainDots(const InkStroke &stroke, std::optional<QRectF> within = std::nullopt,
                               qsizetype maxDots = kInkMaxGrainDotsPerStroke);

} // namespace zd
