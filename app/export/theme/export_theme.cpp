/*
 * Supplies the built-in export theme and derives from it the variants that follow the editor's
 * paper, ink, font, size and line height. An adaptation leaves its input alone: it fills a Changes
 * with just the fields to replace, and copyWith lays them over a copy. For PDF the colours are
 * replaced first, and the result goes through the same font step that can also be used by itself.
 * Colour mixing between ink and paper yields most of the derived scheme, and the number text goes
 * into theme ids.
 */
#include "export/theme/export_theme.h"

#include "export/models/export_options.h"
#include "theme/colors.h"

#include <QHashFunctions>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace zd {

QString exportRealText(double value) {
    // Infinities and NaN must leave here: their text has neither a point nor an "e" to stop the
    // last step from adding ".0" to it.
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("NaN") : (value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity"));
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // For 0.00001 the 'g' form has an exponent and is rewritten as "0.00001"; values from 1e21 up
    // keep theirs.
    if (text.contains(QLatin1Char('e'))) {
        // Plain positional form for magnitudes a page can hold.
        if (std::fabs(value) >= 1e-6 && std::fabs(value) < 1e21)
            text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    }
    // 11 becomes "11.0". Text with an exponent is left alone, since ".0" after the exponent would
    // no longer be a number.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QLatin1String(".0");
    return text;
}

// A negative n goes below the base: with 11 and 1.25, step(-1) is 8.8, step(0) is 11 and step(2)
// is 17.1875.
double TypeScale::step(int n) const { return base * std::pow(ratio, n); }

QString TypeScale::toString() const {
    return QStringLiteral("TypeScale(base=") + exportRealText(base) + QStringLiteral(", ratio=") + exportRealText(ratio) +
           QLatin1Char(')');
}

// Takes in the same two fields as the comparison, so equal scales hash alike.
size_t qHash(const TypeScale &scale, size_t seed) { return qHashMulti(seed, scale.base, scale.ratio); }

ExportColorScheme ExportColorScheme::professional() {
    // fromRgba keeps the alpha byte, which the QColor constructor for a QRgb would ignore; the
    // last colour below needs it to be transparent.
    auto c = [](quint32 argb) { return QColor::fromRgba(argb); };
    // The values go in by position, so they must follow the order of the members in
    // ExportColorScheme. Reordering those members alone would swap colours without a compile
    // error.
    return {c(0xFF1A1A1A), c(0xFF4A4A4A), c(0xFF888888), c(0xFF000000), c(0xFFFFFFFF), c(0xFFF8F8F8),
            c(0xFF2563EB), c(0xFF2563EB), c(0xFFF5F5F5), c(0xFFE0E0E0), c(0xFF333333), c(0xFFF0F0F0),
            c(0xFFFAFAFA), c(0xFFDDDDDD), c(0xFFE0E0E0), c(0xFFCCCCCC), c(0xFFBDBDBD), c(0x00000000)};
}

const ExportTheme &ExportTheme::professional() {
    // Made once, on the first call, and then shared by reference. This list is positional too: the
    // closing numbers are the base, heading and code line heights, the border radius and width,
    // and the list indent.
    static const ExportTheme theme{
        QStringLiteral("professional"),
        QStringLiteral("Professional"),
        QStringLiteral("Balanced and versatile for general documents"),
        QStringLiteral("Roboto"),
        QStringLiteral("Source Serif Pro"),
        QStringLiteral("JetBrains Mono"),
        TypeScale{11.0, 1.25},
        ExportColorScheme::professional(),
        SpacingScale{},
        1.45,
        1.2,
        1.35,
        4.0,
        1.0,
        18.0,
    };
    return theme;
}

// An empty optional keeps the field as it was. The id is no exception: a caller that wants a new
// one has to pass it.
ExportTheme ExportTheme::copyWith(const Changes &changes) const {
    ExportTheme out = *this;
    if (changes.id)
        out.id = *changes.id;
    if (changes.headingFontFamily)
        out.headingFontFamily = *changes.headingFontFamily;
    if (changes.bodyFontFamily)
        out.bodyFontFamily = *changes.bodyFontFamily;
    if (changes.typeScale)
        out.typeScale = *changes.typeScale;
    if (changes.colors)
        out.colors = *changes.colors;
    if (changes.baseLineHeight)
        out.baseLineHeight = *changes.baseLineHeight;
    return out;
}

QString ExportTheme::toString() const { return QStringLiteral("ExportTheme(") + id + QStringLiteral(": ") + name + QLatin1Char(')'); }

QColor exportLerpColor(const QColor &a, const QColor &b, double t) {
    // Rounds to the nearest step and then clamps, so a t outside 0 to 1 cannot leave the channel
    // range. From 0 to 255 at 0.35, 89.25 gives 89.
    auto mix = [t](int x, int y) { return std::clamp(int(std::lround(x + (y - x) * t)), 0, 255); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()), mix(a.alpha(), b.alpha()));
}

ExportColorScheme editorColorScheme(const QString &paperHex, const std::optional<QString> &inkHex) {
    const QColor p = colorOfHex(paperHex);
    const QColor i = inkHex ? colorOfHex(*inkHex) : getHighContrastInkColor(p);
    float h = 0, s = 0, l = 0, alpha = 0;
    i.getHslF(&h, &s, &l, &alpha);
    // The accent keeps the ink's hue, saturation and alpha but takes its lightness from the kind
    // of paper. Qt reports a negative hue for greys; 0 replaces it, with no visible effect at
    // their saturation of 0.
    const QColor accent = QColor::fromHslF(h < 0 ? 0 : h, s, isLightColor(p) ? 0.45f : 0.65f, alpha);
    ExportColorScheme c;
    c.text = i;
    // The first colour is the one a tint stays close to: softer text starts from the ink, surfaces
    // and borders from the paper. With black ink on white paper, textSecondary has 89 in each
    // channel and codeBackground 245.
    c.textSecondary = exportLerpColor(i, p, 0.35);
    c.textMuted = exportLerpColor(i, p, 0.55);
    c.heading = i;
    c.background = p;
    c.surfaceAlt = exportLerpColor(p, i, 0.05);
    c.accent = accent;
    c.link = accent;
    c.codeBackground = exportLerpColor(p, i, 0.04);
    c.codeBorder = exportLerpColor(p, i, 0.12);
    c.codeText = i;
    c.tableHeader = exportLerpColor(p, i, 0.06);
    c.tableAlt = exportLerpColor(p, i, 0.025);
    c.tableBorder = exportLerpColor(p, i, 0.15);
    c.border = exportLerpColor(p, i, 0.15);
    c.divider = exportLerpColor(p, i, 0.1);
    c.quoteBorder = accent;
    c.reserved = QColor(0, 0, 0, 0);
    return c;
}

ExportTheme editorAdaptedTheme(const ExportTheme &theme, const ExportOptions &options) {
    const std::optional<QString> &f = options.editorFontFamily;
    const std::optional<double> &size = options.editorFontSize;
    const std::optional<double> &lineHeight = options.editorLineHeight;
    if (!f && !size && !lineHeight)
        return theme;
    ExportTheme::Changes changes;
    // A setting that is absent shows as "_": the professional theme with font Inter, no size and
    // line height 1.5 becomes "professional-editor:Inter:_:1.5".
    changes.id = theme.id + QStringLiteral("-editor:") + (f ? *f : QStringLiteral("_")) + QLatin1Char(':') +
                 (size ? exportRealText(*size) : QStringLiteral("_")) + QLatin1Char(':') +
                 (lineHeight ? exportRealText(*lineHeight) : QStringLiteral("_"));
    if (f) {
        changes.bodyFontFamily = *f;
        changes.headingFontFamily = *f;
    }
    if (size)
        changes.typeScale = TypeScale{*size * 72.0 / 96.0, 1.25};
    if (lineHeight)
        changes.baseLineHeight = *lineHeight;
    return theme.copyWith(changes);
}

ExportTheme editorAdaptedPdfTheme(const ExportTheme &theme, const ExportOptions &options) {
    ExportTheme base = theme;
    // Without a paper colour the theme's own colours stay, even in this mode, because the derived
    // scheme is mixed from the paper. The ink may be absent.
    if (options.colorMode == ExportColorMode::asEditor && options.paperColorHex) {
        ExportTheme::Changes changes;
        changes.colors = editorColorScheme(*options.paperColorHex, options.inkColorHex);
        base = theme.copyWith(changes);
    }
    // Takes base, not theme, so that the colours replaced above are kept.
    return editorAdaptedTheme(base, options);
}

QColor exportSecondaryHeadingInk(const QColor &ink, const QColor &paper) {
    QColor faded = ink;
    // Scales the alpha the ink already has: an ink at 0.5 goes on at 0.325.
    faded.setAlphaF(ink.alphaF() * 0.65f);
    return readableOnPaper(faded, paper, 4.5);
}

} // namespace zd
