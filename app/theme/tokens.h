#pragma once
// Design tokens of the sidebar rows and the phone navigation bar, derived from the
// colour scheme so they stay readable on any seed and paper.
#include "theme/color_scheme.h"

#include <QString>

#include <optional>

namespace zd {

struct CardDecoration {
    QColor fill;
    double cornerRadius = 12;
    double borderWidth = 1;
    QColor borderColor;
};

namespace SidebarTokens {
// Primary at alpha 0.30 (dark) or 0.24 (light), kept distinct on tinted paper.
QColor selectedFill(const ColorScheme &scheme);
// Primary at opacity 0.25.
QColor selectedBorder(const ColorScheme &scheme);
// The primary colour, or a tint of it readable (≥ 4.5) over the selected fill laid on
// `over` (the surface by default).
QColor selectedInk(const ColorScheme &scheme, const std::optional<QColor> &over = std::nullopt);
// On-surface at 0.55 made readable (≥ 4.5) over `over` (the surface by default).
QColor secondaryInk(const ColorScheme &scheme, const std::optional<QColor> &over = std::nullopt);
// On-surface at 0.45 made readable (≥ 3.0) over the surface.
QColor iconInk(const ColorScheme &scheme);
// Surface-container fill, radius 12, 1-wide outline-variant border at opacity 0.4.
CardDecoration cardDecoration(const ColorScheme &scheme);
} // namespace SidebarTokens

namespace MobileNavTokens {
// Ink of the selected item for the style "accent", "tinted" or anything else (plain ink).
QColor selectedInk(const ColorScheme &scheme, const QColor &barColor, const QString &style);
QColor unselectedInk(const QColor &barColor);
} // namespace MobileNavTokens

} // namespace zd
