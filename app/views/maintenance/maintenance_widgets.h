#pragma once
// Small parts the Vault Center's files share: glyph labels and the colour scheme of a
// widget.
#include "theme/color_scheme.h"

#include <QColor>
#include <QString>

class QLabel;
class QToolButton;
class QWidget;

namespace zd::maintenance {

// A label drawing one symbol glyph in `color`.
QLabel *glyph(char32_t codePoint, int size, const QColor &color, QWidget *parent, bool filled = false);
// The brand's light or dark scheme for the widget's palette.
ColorScheme schemeFor(const QWidget *widget);
// A label of wrapping text.
QLabel *textLabel(const QString &text, QWidget *parent, const char *objectName = nullptr);
// A flat button showing one symbol glyph in `color`, its text as the tooltip.
QToolButton *iconButton(char32_t icon, const QString &tooltip, const char *name, const QColor &color, QWidget *parent);

} // namespace zd::maintenance
