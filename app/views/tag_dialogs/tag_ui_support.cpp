/*
 * Gives the tag widgets the light or dark ColorScheme that matches a widget's palette, a tag's
 * primary colour for that brightness, and quotation marks for the current locale. tagUiDark makes
 * the light or dark choice for both colour functions, and a null widget counts as light. Both
 * schemes grow from one seed colour.
 */
#include "views/tag_dialogs/tag_ui_support.h"

#include "core/tags/tag_service.h"
#include "core/tags/tag_style_colors.h"
#include "l10n/localization_scope.h"
#include "theme/theme.h"

#include <QPalette>
#include <QWidget>

namespace zd {

namespace {
constexpr QRgb kSeed = 0xFF5B7553;

enum class Lang { en, de, zh, fr };

Lang currentLang() {
    if (!S::hasCurrent())
        return Lang::en;
    const QString name = S::current().localeName;
    // Matching by prefix lets regional names such as "fr_CA" count too; any other language falls
    // back to English.
    if (name.startsWith(QLatin1String("fr")))
        return Lang::fr;
    if (name.startsWith(QLatin1String("zh")))
        return Lang::zh;
    if (name.startsWith(QLatin1String("de")))
        return Lang::de;
    return Lang::en;
}
} // namespace

bool tagUiDark(const QWidget *widget) {
    return widget && widget->palette().color(QPalette::Window).lightnessF() < 0.5;
}

ColorScheme tagUiScheme(const QWidget *widget) {
    if (tagUiDark(widget)) {
        // Built once, on the first dark request, and copied out afterwards.
        static const ColorScheme dark = Theme::getDarkTheme(QColor::fromRgba(kSeed)).colorScheme;
        return dark;
    }
    static const ColorScheme light = Theme::getLightTheme(QColor::fromRgba(kSeed)).colorScheme;
    return light;
}

QString tagUiQuoted(const QString &text) {
    if (currentLang() == Lang::de)
        return QString::fromUtf16(u"\u201E") + text + QString::fromUtf16(u"\u201C");
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QColor tagUiWithAlpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

QColor tagUiPrimaryColor(const TagService &tags, const QString &tagId, const QWidget *widget) {
    return tagPrimaryColor(tags.getStyle(tagId), tagUiDark(widget));
}

} // namespace zd
