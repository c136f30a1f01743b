/*
 * Turns hex text into colours and derives inks, tints and fills that stay legible on a given
 * background. The contrast functions ignore alpha, so most of the derived colours follow one path:
 * flatten the translucent layers with `alphaBlend`, measure with `contrastRatio`, then shift the
 * HSL lightness in `readableTint` or choose black or white in `neutralInk`. The functions keep no
 * state between calls.
 */
#include "theme/colors.h"

#include <algorithm>
#include <cmath>

namespace zd {
namespace {

const QColor kBlack = QColor::fromRgba(0xFF000000);
const QColor kWhite = QColor::fromRgba(0xFFFFFFFF);

QColor fromArgb(quint32 argb) {
    return QColor::fromRgba(argb);
}

// Each character is checked first because `toUInt` in base 16 would also accept leading spaces or
// a 0x prefix. More than 32 bits of digits gives none.
std::optional<quint32> parseHexDigits(const QString &digits) {
    if (digits.isEmpty())
        return std::nullopt;
    for (QChar c : digits)
        if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1())) || c.unicode() > 0x7F)
            return std::nullopt;
    bool ok = false;
    const quint32 v = digits.toUInt(&ok, 16);
    return ok ? std::optional<quint32>(v) : std::nullopt;
}

// Undoes the sRGB transfer curve for a channel of 0 to 255. Channels up to 10 take the straight
// segment (10 / 255 = 0.0392); 128 gives about 0.216.
double linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

QColor withLightness(const QColor &color, double lightness) {
    float h = 0, s = 0, l = 0, a = 0;
    color.getHslF(&h, &s, &l, &a);
    // Greys report hue -1; their saturation is 0, so hue 0 gives the same grey.
    if (h < 0)
        h = 0;
    return QColor::fromHslF(h, s, static_cast<float>(std::clamp(lightness, 0.0, 1.0)), a);
}

double hslLightness(const QColor &color) {
    return color.toHsl().lightnessF();
}

bool reaches(const QColor &candidate, const QColor &background, double minRatio) {
    return contrastRatio(candidate, background) >= minRatio;
}

// A neutral ink for the background: black 87 % or white 95 % when that reaches the
// ratio, else the pure one that contrasts more.
QColor neutralInk(const QColor &background, double minRatio) {
    const QColor dark = fromArgb(0xDD000000);
    const QColor light = fromArgb(0xF2FFFFFF);
    // Blended before measuring because the ratio ignores alpha. On white the dark ink becomes grey
    // 34, a ratio of about 15.9. The ink returned below is still the translucent one.
    const double darkRatio = contrastRatio(alphaBlend(dark, background), background);
    const double lightRatio = contrastRatio(alphaBlend(light, background), background);
    const QColor best = darkRatio >= lightRatio ? dark : light;
    if (std::max(darkRatio, lightRatio) >= minRatio)
        return best;
    return contrastRatio(kBlack, background) >= contrastRatio(kWhite, background) ? kBlack : kWhite;
}

} // namespace

QColor colorOfHex(const QString &hex) {
    QString digits = hex.trimmed();
    // Removes every "#", wherever it stands, unlike `parseHexColorText`, which drops one leading
    // "#".
    digits.remove(QLatin1Char('#'));
    // "#1af" becomes "11aaff", then "FF11aaff" once the opaque alpha is prepended below.
    if (digits.size() == 3) {
        QString doubled;
        for (QChar c : digits)
            doubled += QString(2, c);
        digits = doubled;
    }
    if (digits.size() == 6)
        digits.prepend(QStringLiteral("FF"));
    if (digits.size() != 8)
        return kBlack;
    const auto value = parseHexDigits(digits);
    return value ? fromArgb(*value) : kBlack;
}

QString cssColor(const QColor &color) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

QString hexOfColor(const QColor &color) {
    const QRgb argb = color.rgba();
    if (qAlpha(argb) == 255)
        return QStringLiteral("#%1").arg(argb & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
    // Padding to eight digits keeps the leading zero of an alpha below 16. Half-transparent red
    // (alpha 128) gives "#80FF0000".
    return QStringLiteral("#%1").arg(argb, 8, 16, QLatin1Char('0')).toUpper();
}

std::optional<QColor> parseHexColorText(const QString &hex) {
    QString digits = hex.trimmed();
    if (digits.startsWith(QLatin1Char('#')))
        digits.remove(0, 1);
    // There is no three-digit form here: "#1af" gives none, where `colorOfHex` gives a colour.
    if (digits.size() == 6)
        digits.prepend(QStringLiteral("FF"));
    if (digits.size() != 8)
        return std::nullopt;
    const auto value = parseHexDigits(digits);
    if (!value)
        return std::nullopt;
    return fromArgb(*value);
}

QColor colorWithFallback(const QString &hex, const QColor &fallback) {
    return hex.trimmed().isEmpty() ? fallback : colorOfHex(hex);
}

double luminanceOf(const QColor &color) {
    const QRgb c = color.rgb();
    return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
}

// Symmetric in its arguments, from 1 for equal luminance to 21 for black against white.
double contrastRatio(const QColor &a, const QColor &b) {
    const double la = luminanceOf(a);
    const double lb = luminanceOf(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The switch lies at a luminance of about 0.179, not at half: grey #777777, at about 0.184,
// already counts as light. A tie counts as light too.
bool isLightColor(const QColor &color) {
    return contrastRatio(color, kBlack) >= contrastRatio(color, kWhite);
}

QColor alphaBlend(const QColor &foreground, const QColor &background) {
    const QRgb fg = foreground.rgba();
    const QRgb bg = background.rgba();
    const int alpha = qAlpha(fg);
    // Also keeps `outAlpha` below from being zero when both colours are fully transparent.
    if (alpha == 0)
        return background;
    const int inv = 255 - alpha;
    int backAlpha = qAlpha(bg);
    if (backAlpha == 255)
        return QColor::fromRgba(qRgba((alpha * qRed(fg) + inv * qRed(bg)) / 255, (alpha * qGreen(fg) + inv * qGreen(bg)) / 255,
                            (alpha * qBlue(fg) + inv * qBlue(bg)) / 255, 255));
    // The background counts only through the share the foreground leaves uncovered. Alpha 128 over
    // alpha 128 leaves 128 * 127 / 255 = 63, for a total of 191.
    backAlpha = backAlpha * inv / 255;
    const int outAlpha = alpha + backAlpha;
    return QColor::fromRgba(qRgba((qRed(fg) * alpha + qRed(bg) * backAlpha) / outAlpha,
                        (qGreen(fg) * alpha + qGreen(bg) * backAlpha) / outAlpha,
                        (qBlue(fg) * alpha + qBlue(bg) * backAlpha) / outAlpha, outAlpha));
}

QColor opaqueColor(const QColor &color) {
    QColor c = color;
    c.setAlpha(255);
    return c;
}

QColor colorWithOpacity(const QColor &color, double opacity) {
    QColor c = color;
    // Replaces the colour's own alpha instead of scaling it; 0.5 gives 128.
    c.setAlpha(static_cast<int>(std::lround(255.0 * std::clamp(opacity, 0.0, 1.0))));
    return c;
}

QColor getHighContrastInkColor(const QColor &background) {
    return isLightColor(background) ? fromArgb(0xDD000000) : fromArgb(0xF2FFFFFF);
}

QColor getSubtleInkColor(const QColor &background) {
    return isLightColor(background) ? colorWithOpacity(kBlack, 0.65) : colorWithOpacity(kWhite, 0.75);
}

QColor getMutedInkColor(const QColor &background) {
    return isLightColor(background) ? colorWithOpacity(kBlack, 0.40) : colorWithOpacity(kWhite, 0.50);
}

// Luminance rises with lightness, so the lightnesses that fail form one band around the
// background's, with at most one edge on each side. Each bisection looks for its edge and the
// closer one wins. The colour's alpha is not taken into account, so a translucent colour should be
// flattened first, as `readableOnPaper` does.
QColor readableTint(const QColor &color, const QColor &background, double minRatio, bool keepHue) {
    const QColor bg = opaqueColor(background);
    if (reaches(color, bg, minRatio))
        return color;
    const double own = hslLightness(color);

    std::optional<double> darker;
    // If even black fails, there is no edge on this side to search for.
    if (reaches(withLightness(color, 0.0), bg, minRatio)) {
        double lo = 0.0, hi = own; // lo reaches, hi does not
        for (int i = 0; i < 24; ++i) {
            const double mid = (lo + hi) / 2;
            (reaches(withLightness(color, mid), bg, minRatio) ? lo : hi) = mid;
        }
        // `lo` is the end known to pass, so the result meets the ratio. For #999999 on white at
        // 4.5 it ends near lightness 0.46, about #767676, and the lighter side yields nothing
        // because white on white is 1.
        darker = lo;
    }
    std::optional<double> lighter;
    if (reaches(withLightness(color, 1.0), bg, minRatio)) {
        double lo = own, hi = 1.0; // hi reaches, lo does not
        for (int i = 0; i < 24; ++i) {
            const double mid = (lo + hi) / 2;
            (reaches(withLightness(color, mid), bg, minRatio) ? hi : lo) = mid;
        }
        lighter = hi;
    }
    // At equal distance the darker one is taken.
    if (darker && lighter)
        return withLightness(color, own - *darker <= *lighter - own ? *darker : *lighter);
    if (darker)
        return withLightness(color, *darker);
    if (lighter)
        return withLightness(color, *lighter);
    // Black or white reaches at least about 4.58 on any background, so this point is reached only
    // with a larger `minRatio`.
    if (keepHue) {
        const QColor dark = withLightness(color, 0.18);
        const QColor light = withLightness(color, 0.88);
        return contrastRatio(dark, bg) >= contrastRatio(light, bg) ? dark : light;
    }
    return neutralInk(bg, minRatio);
}

QColor readableOnPaper(const QColor &color, const QColor &paper, double minRatio, bool keepHue) {
    const QColor flat = opaqueColor(paper);
    return readableTint(alphaBlend(color, flat), flat, minRatio, keepHue);
}

QColor inkOnColor(const QColor &color, const QColor &background, double minRatio) {
    const QColor base = alphaBlend(color, opaqueColor(background));
    // The ink may be translucent, and its ratio holds when it is drawn over `base`.
    return neutralInk(base, minRatio);
}

QColor onTranslucentContainer(const QColor &container, const QColor &background, double opacity) {
    const QColor blend = alphaBlend(colorWithOpacity(container, opacity), opaqueColor(background));
    // `blend` is opaque, so laying it over itself in `inkOnColor` leaves it unchanged.
    return inkOnColor(blend, blend, 4.5);
}

QColor accentInkOnTranslucent(const QColor &accent, const QColor &container, const QColor &background,
                                double opacity) {
    const QColor blend = alphaBlend(colorWithOpacity(container, opacity), opaqueColor(background));
    // At 3.0 black or white always passes, so the accent is only made lighter or darker, never
    // replaced by a neutral ink.
    return readableTint(accent, blend, 3.0, true);
}

QColor adaptiveHighlightBg(const QColor &highlight, const QColor &paper) {
    if (isLightColor(paper))
        return colorWithOpacity(highlight, 0.5);
    float h = 0, s = 0, l = 0, a = 0;
    highlight.getHslF(&h, &s, &l, &a);
    // The highlight's own alpha is dropped here and on light paper alike; the fixed opacity takes
    // its place.
    const QColor muted = QColor::fromHslF(h < 0 ? 0 : h, std::clamp(s * 0.8f, 0.0f, 1.0f), l);
    return colorWithOpacity(muted, 0.35);
}

QColor searchHitBg(const QColor &paper) {
    return adaptiveHighlightBg(fromArgb(0xFFFF9800), paper);
}

QColor computeAdaptiveLinkColor(const QColor &textColor, const QColor &paper) {
    const QColor bg = opaqueColor(paper);
    float h = 0, s = 0, l = 0, a = 0;
    textColor.getHslF(&h, &s, &l, &a);
    const double hue = h < 0 ? 0.0 : h * 360.0;
    const bool paperLight = isLightColor(bg);
    // Tries the hues furthest from the text's first, each at three saturations, and takes the
    // first that reaches 4.5.
    for (double turn : {150.0, -150.0, 120.0, -120.0, 90.0, -90.0}) {
        // Adding 360 keeps the `fmod` result from going negative: hue 30 turned by -150 gives 240.
        const double turned = std::fmod(hue + turn + 360.0, 360.0) / 360.0;
        for (double sat : {0.55, 0.7, 0.4}) {
            const QColor start = QColor::fromHslF(static_cast<float>(turned), static_cast<float>(sat), 0.5f);
            const QColor tint = readableTint(start, bg, 4.5, true);
            if (contrastRatio(tint, bg) >= 4.5)
                return tint;
        }
    }
    const double opposite = std::fmod(hue + 180.0, 360.0) / 360.0;
    return QColor::fromHslF(static_cast<float>(opposite), 0.5f, paperLight ? 0.25f : 0.75f);
}

QColor nightTextColor(const QColor &color, const QColor &paper) {
    const QColor bg = opaqueColor(paper);
    const QColor hsl = color.toHsl();
    const double l = hsl.lightnessF();
    const double s = hsl.hslSaturationF();
    // Near-black and dark greyish colours count as ordinary black text and get the paper's neutral
    // ink, blended to an opaque colour. #333333 goes this way; dark blue #000080 (lightness 0.25,
    // full saturation) keeps its hue below.
    if ((l < 0.35 && s < 0.25) || l < 0.12)
        return alphaBlend(getHighContrastInkColor(bg), bg);
    return readableTint(color, bg, 4.5, true);
}

QColor nightCellFill(const QColor &color, const QColor &paper) {
    const QColor bg = opaqueColor(paper);
    // Flattened on the paper, so the fill is opaque.
    return alphaBlend(adaptiveHighlightBg(color, bg), bg);
}

QColor nightInkColor(const QColor &color) {
    float h = 0, s = 0, l = 0, a = 0;
    color.getHslF(&h, &s, &l, &a);
    // Black becomes white, while pure red, at lightness 0.5, stays as it is.
    return QColor::fromHslF(h < 0 ? 0 : h, s, 1.0f - l, a);
}

bool nightPaperActive(bool darkTheme, bool nightPaperEnabled, const QString &paperColorHex) {
    // Paper text that does not parse reads as black, which is not light, so night paper stays off.
    return nightPaperEnabled && darkTheme && isLightColor(colorOfHex(paperColorHex));
}

KeyboardBrightness keyboardBrightnessForPaper(const QColor &paper) {
    return isLightColor(paper) ? KeyboardBrightness::light : KeyboardBrightness::dark;
}

} // namespace zd
