#pragma once
// The colours of styled cards. A card keeps at most three style settings as text (a colour
// "#RRGGBB", a frame name and a shape name); these functions turn them, with the paper colour
// under the card and the ink for that paper, into the look the frame painter draws, the
// interaction style of a card (resting, hovered, selected, dragged, drop target), the palette
// of section tints, washes and sticky fills, and the table of card style presets. Every
// function is pure; an input that does not parse gives an absent result, never an error.
#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <QVariant>

#include <array>
#include <optional>

namespace zd {

// How strongly a section draws its cards: no chrome at rest, a soft card, or cards edged
// in the accent colour.
enum class SpatialAppearance { quiet, paper, board };
// "SpatialAppearance.quiet", "SpatialAppearance.paper", "SpatialAppearance.board".
QString spatialAppearanceText(SpatialAppearance appearance);

namespace SpatialFrame {
// The seven frame names, in their fixed order.
inline constexpr std::array<const char *, 7> kNames = {"none", "solid", "dashed", "dotted", "emphasis", "sketch", "sticky"};
// The text when it is exactly one of the frame names; letter case counts.
std::optional<QString> parse(const QVariant &value);
std::optional<QString> parse(const std::optional<QString> &value);
} // namespace SpatialFrame

// "rect", "circle", "diamond", "capsule" or "hexagon"; "rounded" is the default and never a
// setting, so it parses as absent like any other text.
std::optional<QString> parseSpatialCardShape(const QVariant &value);
std::optional<QString> parseSpatialCardShape(const std::optional<QString> &value);

// A trimmed text of "#" and six hexadecimal digits as an opaque colour.
std::optional<QColor> spatialHexColor(const QVariant &value);
std::optional<QColor> spatialHexColor(const std::optional<QString> &value);
// "#RRGGBB", upper case; alpha is dropped.
QString toHex(const QColor &color);

struct SpatialCardLook {
    QString shape = QStringLiteral("rounded");
    std::optional<QColor> fill;
    QColor border;
    QString frame = QStringLiteral("none");

    bool operator==(const SpatialCardLook &o) const {
        return shape == o.shape && fill == o.fill && border == o.border && frame == o.frame;
    }
};

struct SpatialBoxShadow {
    QColor color;
    QPointF offset;
    double blurRadius = 0;
    double spreadRadius = 0;

    bool operator==(const SpatialBoxShadow &o) const {
        return color == o.color && offset == o.offset && blurRadius == o.blurRadius && spreadRadius == o.spreadRadius;
    }
};

struct SpatialCardStyle {
    std::optional<QColor> background;
    QColor border;
    double borderWidth = 1.2;
    QList<SpatialBoxShadow> shadows;

    bool operator==(const SpatialCardStyle &o) const {
        return background == o.background && border == o.border && borderWidth == o.borderWidth && shadows == o.shadows;
    }
};

struct SpatialCardPreset {
    QString id;
    std::optional<QString> color;
    std::optional<QString> frame;
    std::optional<QString> shape;
};

// The eleven presets in their fixed order ("default" first).
const QList<SpatialCardPreset> &spatialCardPresets();
// The first preset whose colour (compared upper-cased), frame (as given) and shape ("rounded"
// counting as none) all equal the card's; absent matches only absent.
std::optional<SpatialCardPreset> spatialCardPresetMatching(const std::optional<QString> &color,
                                                           const std::optional<QString> &frame,
                                                           const std::optional<QString> &shape);

// --- palette ---------------------------------------------------------------------------------
// The colour with its HSL saturation and/or lightness replaced; hue and alpha kept.
QColor spatialWithHsl(const QColor &color, std::optional<double> saturation, std::optional<double> lightness);
// Channel-wise interpolation, alpha included.
QColor spatialLerp(const QColor &a, const QColor &b, double t);
double spatialHslLightness(const QColor &color);
double spatialHslSaturation(const QColor &color);

// Paper whose HSL lightness is below 0.5.
bool isDarkPaper(const QColor &paper);
QColor spatialHueSolid(const QColor &color, const QColor &paper);
QColor spatialCardWash(const QColor &color, const QColor &paper, double amount = 0.16);
QColor spatialStickyFill(const QColor &color, const QColor &paper);
QColor spatialCardTint(const QColor &color, const QColor &paper);
QColor spatialPaperCardBg(const QColor &paper);

// --- look and style --------------------------------------------------------------------------
// Absent when colour, frame and shape are all unset: the card is drawn by its interaction
// style alone.
std::optional<SpatialCardLook> resolveSpatialCardLook(SpatialAppearance appearance, const std::optional<QString> &color,
                                                      const std::optional<QString> &frame, const QColor &ink,
                                                      const QColor &paper, const std::optional<QString> &shape);

struct SpatialCardState {
    bool dragging = false;
    bool dropTarget = false;
    bool hovered = false;
    bool selected = false;
};
SpatialCardStyle spatialCardStyle(const QColor &accent, SpatialAppearance appearance, const QColor &ink,
                                  const QColor &paper, bool outlineQuiet, SpatialCardState state = {});
QList<SpatialBoxShadow> spatialCardShadows(bool selected, bool hovered, const QColor &accent);
QColor spatialBorderInk(const QColor &accent, bool selected = false, bool hovered = false);
QList<SpatialBoxShadow> spatialLiftedShadows();

// The colour with its alpha replaced.
QColor spatialAtAlpha(const QColor &color, double alpha);

} // namespace zd
