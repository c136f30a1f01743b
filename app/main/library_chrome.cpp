/*
 * Small drawing, colour and text helpers with no shared state: each result comes from the
 * arguments and fixed theme or font data.
 */
#include "main/library_chrome.h"

#include "theme/theme.h"
#include "ui/common/material_icons.h"

#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace zd::library_chrome {

// Draws at twice the asked size: 24 gives a 48 by 48 pixmap with a 48 pixel font.
QIcon glyphIcon(char32_t codePoint, const QColor &color, int size) {
    const int px = size * 2;
    QPixmap pixmap(px, px);
    // A new pixmap's pixels are undefined, so it is cleared before the glyph is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setFont(MaterialIcons::font(px));
    painter.setPen(color);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QString::fromUcs4(&codePoint, 1));
    return QIcon(pixmap);
}

QXColorScheme schemeFor(const QWidget *widget) {
    // The widget's own window colour decides: #202020 has lightness near 0.13 and counts as dark.
    const bool dark = widget->palette().color(QPalette::Window).lightnessF() < 0.5;
    return dark ? QXTheme::getDarkTheme(QColor::fromRgba(kBrandGreen)).colorScheme
                : QXTheme::getLightTheme(QColor::fromRgba(kBrandGreen)).colorScheme;
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(alpha);
    return color;
}

QString pick(const Texts &t, const QLocale &locale) {
    switch (locale.language()) {
    case QLocale::Chinese:
        return QString::fromUtf16(t.zh);
    case QLocale::German:
        return QString::fromUtf16(t.de);
    default:
        return QString::fromUtf16(t.en);
    }
}

} // namespace zd::library_chrome
