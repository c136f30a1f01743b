/*
 * Turns a card's stored style texts and its interaction state into colours, borders, frames and
 * shadows. Texts are parsed first, and whatever does not parse becomes absent, so the later steps
 * handle only valid values or none. The palette functions work in HSL and branch on whether the
 * paper is dark, so one card colour gives different results on light and dark paper.
 * resolveSpatialCardLook builds the look of a styled card from them, while spatialCardStyle
 * derives the style for a state from accent, ink and paper alone.
 */
#include "core/canvas/spatial_card_look.h"

#include <algorithm>
#include <cmath>

namespace zd {

QString spatialAppearanceText(SpatialAppearance appearance) {
    switch (appearance) {
    case SpatialAppearance::quiet:
        return QStringLiteral("SpatialAppearance.quiet");
    case SpatialAppearance::paper:
        return QStringLiteral("SpatialAppearance.paper");
    case SpatialAppearance::board:
        return QStringLiteral("SpatialAppearance.board");
    }
    // Reached only by a value outside the enumerators, which is reported as paper.
    return QStringLiteral("SpatialAppearance.paper");
}

namespace {

// Only a variant that really holds a QString counts. A number is not converted to text but treated
// as absent, so the QVariant overloads below reject it.
std::optional<QString> textOf(const QVariant &value) {
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// Accepts ASCII digits and letters only and returns -1 for anything else, which spatialHexColor
// takes as a failed parse.
int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Non-finite input becomes 0, infinity included, because std::clamp would hand a NaN straight
// back.
double clamp01(double v) { return std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0); }

} // namespace

namespace SpatialFrame {

std::optional<QString> parse(const std::optional<QString> &value) {
    if (!value)
        return std::nullopt;
    for (const char *name : kNames)
        if (*value == QLatin1String(name))
            return value;
    return std::nullopt;
}

std::optional<QString> parse(const QVariant &value) { return parse(textOf(value)); }

} // namespace SpatialFrame

std::optional<QString> parseSpatialCardShape(const std::optional<QString> &value) {
    if (!value)
        return std::nullopt;
    static const char *const shapes[] = {"rect", "circle", "diamond", "capsule", "hexagon"};
    for (const char *name : shapes)
        if (*value == QLatin1String(name))
            return value;
    return std::nullopt;
}

std::optional<QString> parseSpatialCardShape(const QVariant &value) { return parseSpatialCardShape(textOf(value)); }

std::optional<QColor> spatialHexColor(const std::optional<QString> &value) {
    if (!value)
        return std::nullopt;
    // Surrounding spaces are dropped before the length test, so " #FFCDD2 " parses, while the
    // short form "#FCD" does not.
    const QString t = value->trimmed();
    if (t.size() != 7 || t[0] != QLatin1Char('#'))
        return std::nullopt;
    uint rgb = 0;
    for (qsizetype i = 1; i < 7; ++i) {
        const int d = hexDigit(t[i]);
        if (d < 0)
            return std::nullopt;
        // Each digit shifts the earlier ones up by four bits: "#FFCDD2" runs through 0xF, 0xFF,
        // 0xFFC and ends at 0xFFCDD2.
        rgb = rgb * 16 + uint(d);
    }
    return QColor::fromRgb(QRgb(0xFF000000u | rgb));
}

std::optional<QColor> spatialHexColor(const QVariant &value) { return spatialHexColor(textOf(value)); }

QString toHex(const QColor &color) {
    // Each channel is padded to two digits, so a red of 10 gives "0A" and the text always has
    // seven characters, as spatialHexColor requires.
    return QStringLiteral("#%1%2%3")
        .arg(color.red(), 2, 16, QLatin1Char('0'))
        .arg(color.green(), 2, 16, QLatin1Char('0'))
        .arg(color.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

// --- presets ----------------------------------------------------------------------------------

const QList<SpatialCardPreset> &spatialCardPresets() {
    using S = std::optional<QString>;
    // Built once on first use and returned by reference. Colours here must stay upper case, since
    // spatialCardPresetMatching upper-cases only the card's colour before comparing.
    static const QList<SpatialCardPreset> presets = {
        {QStringLiteral("default"), S(), S(), S()},
        {QStringLiteral("alert"), QStringLiteral("#FFCDD2"), QStringLiteral("solid"), QStringLiteral("diamond")},
        {QStringLiteral("success"), QStringLiteral("#C8E6C9"), QStringLiteral("solid"), S()},
        {QStringLiteral("warning"), QStringLiteral("#FFE0B2"), QStringLiteral("dashed"), S()},
        {QStringLiteral("info"), QStringLiteral("#BBDEFB"), QStringLiteral("solid"), QStringLiteral("capsule")},
        {QStringLiteral("idea"), QStringLiteral("#FFF9C4"), QStringLiteral("none"), QStringLiteral("circle")},
        {QStringLiteral("focus"), QStringLiteral("#E1BEE7"), QStringLiteral("solid"), QStringLiteral("hexagon")},
        {QStringLiteral("minimal"), QStringLiteral("#F5F5F5"), QStringLiteral("none"), QStringLiteral("rect")},
        {QStringLiteral("sticky"), QStringLiteral("#FFF9C4"), QStringLiteral("sticky"), QStringLiteral("rect")},
        {QStringLiteral("sketch"), S(), QStringLiteral("sketch"), S()},
        {QStringLiteral("emphasis"), S(), QStringLiteral("emphasis"), S()},
    };
    return presets;
}

std::optional<SpatialCardPreset> spatialCardPresetMatching(const std::optional<QString> &color,
                                                           const std::optional<QString> &frame,
                                                           const std::optional<QString> &shape) {
    const std::optional<QString> c = color ? std::optional<QString>(color->toUpper()) : std::nullopt;
    // The presets store no shape for a rounded card, so "rounded" has to become absent to match. A
    // card with "#c8e6c9", "solid" and "rounded" therefore finds "success".
    const std::optional<QString> s = shape && *shape == QLatin1String("rounded") ? std::nullopt : shape;
    for (const SpatialCardPreset &p : spatialCardPresets())
        if (p.color == c && p.frame == frame && p.shape == s)
            return p;
    return std::nullopt;
}

// --- palette ----------------------------------------------------------------------------------

QColor spatialAtAlpha(const QColor &color, double alpha) {
    QColor c = color;
    c.setAlphaF(float(clamp01(alpha)));
    return c;
}

double spatialHslLightness(const QColor &color) { return color.toHsl().lightnessF(); }
double spatialHslSaturation(const QColor &color) { return color.toHsl().hslSaturationF(); }

QColor spatialWithHsl(const QColor &color, std::optional<double> saturation, std::optional<double> lightness) {
    const QColor hsl = color.toHsl();
    // Qt reports hue -1 for a colour without hue; 0 replaces it to keep fromHslF in range. Zero is
    // red, so raising the saturation of a grey would tint it red, which is why callers that set a
    // fixed saturation test isGrey first.
    const float hue = hsl.hslHueF() < 0 ? 0.f : hsl.hslHueF();
    const float s = saturation ? float(clamp01(*saturation)) : hsl.hslSaturationF();
    const float l = lightness ? float(clamp01(*lightness)) : hsl.lightnessF();
    return QColor::fromHslF(hue, s, l, hsl.alphaF()).toRgb();
}

QColor spatialLerp(const QColor &a, const QColor &b, double t) {
    // The factor is not clamped here: 0 gives a, 1 gives b, and keeping it in range is up to the
    // caller.
    const auto mix = [t](float x, float y) { return float(x + (y - x) * t); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

// A lightness of exactly 0.5 counts as light.
bool isDarkPaper(const QColor &paper) { return spatialHslLightness(paper) < 0.5; }

namespace {

bool isGrey(const QColor &c) { return spatialHslSaturation(c) < 0.05; }

} // namespace

// Keeps the hue but fixes saturation and lightness, so strong and pale inputs end up equally
// visible: lighter than mid-tone on dark paper, slightly darker on light paper. Greys stay grey.
QColor spatialHueSolid(const QColor &color, const QColor &paper) {
    const bool dark = isDarkPaper(paper);
    const double s = isGrey(color) ? 0 : (dark ? 0.55 : 0.62);
    return spatialWithHsl(color, s, dark ? 0.66 : 0.46);
}

QColor spatialCardWash(const QColor &color, const QColor &paper, double amount) {
    if (!isDarkPaper(paper))
        return spatialLerp(paper, spatialHueSolid(color, paper), amount);
    // Dark paper mixes toward a more muted and darker tone than spatialHueSolid gives, but a
    // little further: the default amount of 0.16 becomes 0.176. The clamp matters for amounts
    // above about 0.91, which the factor would push past 1.
    const QColor toward = spatialWithHsl(color, isGrey(color) ? 0 : 0.35, 0.42);
    return spatialLerp(paper, toward, clamp01(amount * 1.1));
}

// On dark paper a sticky is a half-strength wash; on light paper it is a bright pastel that
// depends only on the hue, not on the paper.
QColor spatialStickyFill(const QColor &color, const QColor &paper) {
    if (isDarkPaper(paper))
        return spatialCardWash(color, paper, 0.5);
    return spatialWithHsl(color, isGrey(color) ? 0 : 0.85, 0.86);
}

QColor spatialCardTint(const QColor &color, const QColor &paper) {
    // The tint follows the paper, one step of 0.1 lighter, with the colour's saturation cut to
    // 0.55 of its value: 0.8 becomes 0.44. A grey therefore needs no separate test, since its
    // saturation stays near zero.
    if (isDarkPaper(paper))
        return spatialWithHsl(color, clamp01(spatialHslSaturation(color) * 0.55), clamp01(spatialHslLightness(paper) + 0.1));
    // Colours that are already pale pass unchanged: "#FFCDD2" has a lightness of about 0.90.
    // Darker ones are lifted to 0.84 with their saturation kept.
    if (spatialHslLightness(color) >= 0.84)
        return color;
    return spatialWithHsl(color, std::nullopt, 0.84);
}

QColor spatialPaperCardBg(const QColor &paper) {
    const double l = spatialHslLightness(paper);
    // Shifts the card away from the paper so it stands out: darker on light paper, lighter on
    // dark. White goes from 1 to 0.95, black from 0 to 0.08.
    return spatialWithHsl(paper, std::nullopt, std::clamp(l >= 0.5 ? l - 0.05 : l + 0.08, 0.02, 0.99));
}

// --- look and style ---------------------------------------------------------------------------

std::optional<SpatialCardLook> resolveSpatialCardLook(SpatialAppearance appearance, const std::optional<QString> &color,
                                                      const std::optional<QString> &frame, const QColor &ink,
                                                      const QColor &paper, const std::optional<QString> &shape) {
    // The raw texts are parsed before the test for unset values, so a card whose settings are all
    // unknown texts counts as unstyled.
    const std::optional<QColor> c = spatialHexColor(color);
    const std::optional<QString> f = SpatialFrame::parse(frame);
    const std::optional<QString> s = parseSpatialCardShape(shape);
    if (!c && !f && !s)
        return std::nullopt;
    const bool dark = isDarkPaper(paper);
    const bool quiet = appearance == SpatialAppearance::quiet;
    SpatialCardLook look;
    // Without a colour the border comes from the ink, stronger for the emphasis frame and slightly
    // stronger on dark paper. With a colour the frame has no effect on the border.
    if (!c)
        look.border = spatialAtAlpha(ink, f && *f == QLatin1String("emphasis") ? 0.7 : (dark ? 0.28 : 0.18));
    else
        look.border = spatialAtAlpha(spatialHueSolid(*c, paper), 0.55);
    // Sticky is tested first because it has a fill of its own even without a colour. Otherwise an
    // uncoloured card gets the plain card background, or no fill in the quiet appearance.
    if (f && *f == QLatin1String("sticky"))
        look.fill = c ? spatialStickyFill(*c, paper) : (dark ? QColor(0x3A, 0x36, 0x29) : QColor(0xFF, 0xF3, 0xB0));
    else if (!c)
        look.fill = quiet ? std::nullopt : std::optional<QColor>(spatialPaperCardBg(paper));
    else
        look.fill = spatialCardWash(*c, paper);
    // A named frame wins. Without one, a quiet card that has only a colour gets no frame, but
    // setting a shape brings in a solid one so that its outline shows.
    look.frame = f ? *f : ((!quiet || s) ? QStringLiteral("solid") : QStringLiteral("none"));
    look.shape = s.value_or(QStringLiteral("rounded"));
    return look;
}

QList<SpatialBoxShadow> spatialCardShadows(bool selected, bool hovered, const QColor &accent) {
    const QColor black(0, 0, 0);
    // Selection wins over hover and adds a glow in the accent colour beneath a faint black shadow.
    if (selected)
        return {{spatialAtAlpha(accent, 0.22), QPointF(0, 0), 10, 0.5}, {spatialAtAlpha(black, 0.06), QPointF(0, 1), 4, 0}};
    if (hovered)
        return {{spatialAtAlpha(black, 0.06), QPointF(0, 2), 6, 0}};
    return {{spatialAtAlpha(black, 0.06), QPointF(0, 1.5), 5, 0}};
}

QColor spatialBorderInk(const QColor &accent, bool selected, bool hovered) {
    if (selected)
        return accent;
    return spatialAtAlpha(accent, hovered ? 0.3 : 0.12);
}

QList<SpatialBoxShadow> spatialLiftedShadows() {
    const QColor black(0, 0, 0);
    return {{spatialAtAlpha(black, 0.14), QPointF(0, 10), 24, 0}, {spatialAtAlpha(black, 0.08), QPointF(0, 2), 6, 0}};
}

SpatialCardStyle spatialCardStyle(const QColor &accent, SpatialAppearance appearance, const QColor &ink,
                                  const QColor &paper, bool outlineQuiet, SpatialCardState state) {
    const QColor bg = spatialPaperCardBg(paper);
    const bool quiet = appearance == SpatialAppearance::quiet;
    SpatialCardStyle style;
    // The order of the branches is the priority of the states: dragging, drop target, selected,
    // hovered, then rest by appearance. A selected card being dragged thus looks dragged, and
    // loses its accent border until it is dropped.
    if (state.dragging) {
        style.background = bg;
        style.border = spatialAtAlpha(ink, 0.22);
        style.borderWidth = 1.2;
        style.shadows = spatialLiftedShadows();
    } else if (state.dropTarget) {
        style.background = quiet ? spatialAtAlpha(ink, 0.04) : bg;
        style.border = accent;
        style.borderWidth = 2;
        // With no blur and no offset, a spread of 3 draws an even ring around the card rather than
        // a soft shadow.
        if (!quiet)
            style.shadows = {{spatialAtAlpha(accent, 0.18), QPointF(0, 0), 0, 3}};
    } else if (state.selected) {
        // In the quiet appearance a selected card keeps an absent background and no shadows, so
        // only the accent border marks it.
        if (!quiet)
            style.background = bg;
        style.border = spatialAtAlpha(accent, 0.5);
        style.borderWidth = 1.5;
        if (!quiet)
            style.shadows = spatialCardShadows(true, false, accent);
    } else if (state.hovered) {
        style.background = quiet ? spatialAtAlpha(ink, 0.04) : bg;
        style.border = spatialAtAlpha(ink, 0.22);
        style.borderWidth = 1.2;
        if (!quiet)
            style.shadows = spatialCardShadows(false, true, accent);
    } else if (appearance == SpatialAppearance::board) {
        style.background = bg;
        style.border = spatialBorderInk(accent);
        style.shadows = spatialCardShadows(false, false, accent);
    } else if (appearance == SpatialAppearance::paper) {
        style.background = bg;
        style.border = spatialAtAlpha(ink, 0.14);
        style.shadows = spatialCardShadows(false, false, accent);
    } else {
        // A quiet card at rest has neither background nor shadow. Without outlineQuiet its border
        // is fully transparent but keeps the default width of 1.2, the same as when hovered.
        style.border = spatialAtAlpha(ink, outlineQuiet ? 0.1 : 0);
    }
    return style;
}

} // namespace zd
