#pragma once
// The width of a side rail that fits its labels, each on one line or broken at word
// boundaries into at most two.
#include <QFont>
#include <QStringList>

namespace zd {

// For each label its narrowest width (fewer than four words: on one line; else the
// narrowest two-line break at a word boundary) plus `allowance` plus 1; the largest of
// these and `minimum`, capped at `maximum`, rounded up. `textScale` scales the font.
double navRailWidthForLabels(const QStringList &labels, double textScale, const QFont &labelStyle, double allowance,
                             double maximum, double minimum);

} // namespace zd
