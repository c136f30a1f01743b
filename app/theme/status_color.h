#pragma once
// Status colours (success, warning, danger) made readable on the background they sit on,
// and the scrim behind modal surfaces.
#include "theme/color_scheme.h"

namespace zd {

namespace StatusColor {
// The base greens and oranges by the scheme's brightness, unadjusted.
QColor successBase(Brightness brightness);
QColor successBase(const ColorScheme &scheme);
QColor warningBase(Brightness brightness);
QColor warningBase(const ColorScheme &scheme);
// The base colour (danger: the scheme's error colour) through readableTint against
// the background.
QColor success(const ColorScheme &scheme, const QColor &background, double minRatio = 4.5);
QColor warning(const ColorScheme &scheme, const QColor &background, double minRatio = 4.5);
QColor danger(const ColorScheme &scheme, const QColor &background, double minRatio = 4.5);
} // namespace StatusColor

namespace ScrimColor {
// The scheme's scrim colour (black when it has none) at alpha 0.32.
QColor of(const ColorScheme &scheme);
} // namespace ScrimColor

} // namespace zd
