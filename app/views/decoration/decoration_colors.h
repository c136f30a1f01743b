#pragma once
// The colours of decorations: the fixed palette of the colour panel, the result of a pick,
// and the two conversions between colours and the hex texts kept in a decoration's extras
// ("tint_color", "bg_color", "text_color", "tape_color").
#include "core/decorations/decoration.h"

#include <QColor>
#include <QString>

#include <array>
#include <optional>

namespace zd {

struct DecorationColorPickResult {
    // "#" and six upper-case hex digits, or empty for "no colour".
    QString hex;
    DecorationColorPurpose purpose = DecorationColorPurpose::stickerTint;
    bool operator==(const DecorationColorPickResult &) const = default;
};

// The 24 swatch colours (ARGB) in display order.
inline constexpr std::array<quint32, 24> decorationPalette{
    0xFF111111, 0xFF424242, 0xFF9E9E9E, 0xFFEEEEEE, 0xFFE53935, 0xFFD81B60, 0xFFFF5722, 0xFFFF9800,
    0xFFFFC107, 0xFFFFEB3B, 0xFFCDDC39, 0xFF8BC34A, 0xFF4CAF50, 0xFF009688, 0xFF00BCD4, 0xFF03A9F4,
    0xFF3478F6, 0xFF1565C0, 0xFF3F51B5, 0xFF673AB7, 0xFF8E24AA, 0xFFE91E63, 0xFF8D6E63, 0xFFFFE0B2,
};

// "#RRGGBB" of the low 24 bits, upper case; the alpha byte is dropped.
QString argbToHex(quint32 argb);
// The first "#" removed (wherever it stands), then trimmed; 6 digits give an opaque colour,
// 8 digits alpha first; anything else (absent, empty, other lengths, non-hex digits) none.
std::optional<QColor> decorationColorFromHex(const std::optional<QString> &hex);
std::optional<QColor> decorationColorFromHex(const QString &hex);

// `color` moved `t` of the way towards `target`, channel by channel (alpha too).
QColor lerpColor(const QColor &color, const QColor &target, double t);
// The colour with its alpha replaced.
QColor withAlpha(const QColor &color, double alpha);

} // namespace zd
