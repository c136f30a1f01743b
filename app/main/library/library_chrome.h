#pragma once
// What the library's chrome (search bar, list controls, sidebar) draws with: the brand colour
// scheme, symbol icons, translucent colours and the translations of a locale's language.
#include "l10n/app_localizations.h"

#include <QColor>
#include <QIcon>
#include <QLocale>
#include <QString>

#include <functional>
#include <memory>

class QAbstractButton;
class QWidget;

namespace zd {

struct ColorScheme;

namespace library_chrome {

inline constexpr QRgb kBrandGreen = 0xFF5B7553;

// The icon `draw` answers, drawn the first time the icon is painted or asked about.
QIcon deferredIcon(std::function<QIcon()> draw);
// The glyph at `codePoint` of the outlined symbol font, drawn in `color` at `size` pixels
// (when first needed); none without the font.
QIcon glyphIcon(char32_t codePoint, const QColor &color, int size);
// The icon kept under `key`, made by `make` when none is kept: the same key gives the same
// icon, drawn once, until the icon font's faces are registered again.
QIcon keptIcon(const QString &key, const std::function<QIcon()> &make);
// Hands `button` the icon unless it has that very icon already (no new layout, no repaint).
void setIconIfOther(QAbstractButton &button, const QIcon &icon);
// The brand's light or dark scheme, as the widget's window colour is light or dark.
ColorScheme schemeFor(const QWidget *widget);
QColor withAlpha(QColor color, double alpha);

// The translations of `locale`'s language; English for a language the app has none for.
// (In the app the default locale is the interface's; tests set another one.)
std::unique_ptr<AppLocalizations> textsFor(const QLocale &locale = QLocale());

} // namespace library_chrome
} // namespace zd
