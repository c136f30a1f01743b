#include "views/maintenance/maintenance_widgets.h"

#include "l10n/app_localizations_languages.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "theme/theme.h"
#include "ui/common/material_icons.h"

#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace zd::maintenance {

namespace {
constexpr QRgb kBrandGreen = 0xFF5B7553;
}

QString tr3(const QString &english, const QString &german, const QString &chinese) {
    if (!S::hasCurrent())
        return english;
    return S::pick(english, german, chinese);
}

bool french() { return S::hasCurrent() && dynamic_cast<const AppLocalizationsFr *>(&S::current()) != nullptr; }

QString languageCode() {
    if (!S::hasCurrent())
        return QStringLiteral("en");
    return S::current().localeName.left(2);
}

QLabel *glyph(char32_t codePoint, int size, const QColor &color, QWidget *parent, bool filled) {
    auto *l = new QLabel(MaterialIcons::text(codePoint), parent);
    l->setFont(MaterialIcons::font(size, filled));
    l->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(color)));
    l->setFixedSize(size + 2, size + 2);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

ColorScheme schemeFor(const QWidget *widget) {
    if (widget && widget->palette().color(QPalette::Window).lightnessF() < 0.5) {
        static const ColorScheme dark = Theme::getDarkTheme(QColor::fromRgba(kBrandGreen)).colorScheme;
        return dark;
    }
    static const ColorScheme light = Theme::getLightTheme(QColor::fromRgba(kBrandGreen)).colorScheme;
    return light;
}

QLabel *textLabel(const QString &text, QWidget *parent, const char *objectName) {
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    if (objectName)
        l->setObjectName(QString::fromLatin1(objectName));
    return l;
}

} // namespace zd::maintenance
