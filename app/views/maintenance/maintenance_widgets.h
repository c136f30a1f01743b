#pragma once
// Small pieces the Vault Center's files share: texts of the interface language, glyph
// labels and the colour scheme of a widget.
#include "theme/color_scheme.h"

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

namespace zd::maintenance {

// The wording of the interface language (English for English, French and without any).
QString tr3(const QString &english, const QString &german, const QString &chinese);
// True when the interface language is French.
bool french();
// Two-letter language code of the interface ("en" without one).
QString languageCode();
// A label drawing one symbol glyph in `color`.
QLabel *glyph(char32_t codePoint, int size, const QColor &color, QWidget *parent, bool filled = false);
// The brand's light or dark scheme for the widget's palette.
ColorScheme schemeFor(const QWidget *widget);
// A label of wrapping text.
QLabel *textLabel(const QString &text, QWidget *parent, const char *objectName = nullptr);

} // namespace zd::maintenance
