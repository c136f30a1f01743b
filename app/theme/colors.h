#pragma once
// Colour helpers shared by every screen: hex forms, WCAG contrast, ink colours for a
// background, tints that stay readable on a paper colour, and the night-paper forms.
#include <QColor>
#include <QString>

#include <optional>

namespace zd {

// Hex text → colour. "#" optional and surrounding space ignored; 3 digits are doubled,
// 6 digits are opaque, 8 digits are alpha first. Empty, other lengths or non-hex digits
// give opaque black. Never fails.
QColor colorOfHex(const QString &hex);
// "#RRGGBB" for an opaque colour, else "#AARRGGBB"; upper case.
QString hexOfColor(const QColor &color);
// "rgba(r,g,b,a)" for style sheets, the alpha with three decimals.
QString cssColor(const QColor &color);
// "#RRGGBB" or "#AARRGGBB" ("#" optional) → colour; none when the text does not parse.
std::optional<QColor> parseHexColorText(const QString &hex);
// The fallback for a blank text, else colorOfHex.
QColor colorWithFallback(const QString &hex, const QColor &fallback);

// Relative luminance of the sRGB colour (alpha ignored).
double luminanceOf(const QColor &color);
// (L1 + 0.05) / (L2 + 0.05), the lighter first.
double contrastRatio(const QColor &a, const QColor &b);
// True when black contrasts at least as well with the colour as white does.
bool isLightColor(const QColor &color);

// `foreground` laid over `background` (source-over, 8-bit channels).
QColor alphaBlend(const QColor &foreground, const QColor &background);
// The colour with full alpha.
QColor opaqueColor(const QColor &color);
// The colour with alpha = round(255 × opacity).
QColor colorWithOpacity(const QColor &color, double opacity);

// Inks for text on a background: black 87 % / white 95 %; subtle black 65 % / white
// 75 %; muted black 40 % / white 50 % (the first on light backgrounds).
QColor getHighContrastInkColor(const QColor &background);
QColor getSubtleInkColor(const QColor &background);
QColor getMutedInkColor(const QColor &background);

// The colour itself when its contrast ratio against the (opaque) background reaches
// `minRatio`; else the same hue, saturation and alpha at the nearest HSL lightness that
// reaches it (bisection, 24 steps towards black and 24 towards white); when neither
// does: with `keepHue` lightness 0.18 or 0.88, whichever contrasts more, else a neutral
// ink for the background.
QColor readableTint(const QColor &color, const QColor &background, double minRatio = 4.5, bool keepHue = false);
// The colour laid over the opaque paper, then readableTint of it on the paper.
QColor readableOnPaper(const QColor &color, const QColor &paper, double minRatio = 4.5, bool keepHue = false);
// Ink for content drawn on `color` laid over `background`: black 87 % or white 95 %,
// whichever contrasts more, when it reaches `minRatio`; else pure black or white.
QColor inkOnColor(const QColor &color, const QColor &background, double minRatio = 4.5);
// Ink (contrast ≥ 4.5) for content on `container` drawn at `opacity` over `background`.
QColor onTranslucentContainer(const QColor &container, const QColor &background, double opacity);
// The accent, hue kept, readable (contrast ≥ 3.0) on `container` at `opacity` over `background`.
QColor accentInkOnTranslucent(const QColor &accent, const QColor &container, const QColor &background,
                                double opacity);

// A highlight behind text: 50 % of it on light paper; on dark paper its saturation × 0.8 at 35 %.
QColor adaptiveHighlightBg(const QColor &highlight, const QColor &paper);
// The background of a search hit: the adaptive highlight of orange #FF9800.
QColor searchHitBg(const QColor &paper);
// A link colour for text of `textColor` on `paper`: hue turned from the text's, readable.
QColor computeAdaptiveLinkColor(const QColor &textColor, const QColor &paper);

// Night paper: a text colour on the dark paper; a table cell fill; an ink colour with
// its HSL lightness inverted (hue, saturation and alpha kept).
QColor nightTextColor(const QColor &color, const QColor &paper);
QColor nightCellFill(const QColor &color, const QColor &paper);
QColor nightInkColor(const QColor &color);
// True when night paper is on, the theme is dark and the paper colour is light.
bool nightPaperActive(bool darkTheme, bool nightPaperEnabled, const QString &paperColorHex);

enum class KeyboardBrightness { light, dark };
KeyboardBrightness keyboardBrightnessForPaper(const QColor &paper);

} // namespace zd
