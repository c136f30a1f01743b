#pragma once
// What the command palette and the shortcut cheat sheet share: the colours they paint with,
// the label of a command, the frame around their content and the glyphs of the icon font.
#include "theme/color_scheme.h"

#include <QColor>
#include <QString>
#include <QStringView>

#include <optional>

class QLabel;
class QWidget;

namespace zd::commands_ui {

// The theme's colours for the window that shows `widget` (dark when its palette is dark).
ColorScheme schemeFor(const QWidget *widget);
QColor withAlpha(QColor colour, double alpha);

// The label of a command's label key in the current language; the key itself when the table
// has no text for it or the lookup fails (the failure is logged).
QString commandLabelText(const QString &labelKey);

// The dialog's frame around `content`: a frosted panel with corners of 12 when the window is at
// least 600 wide, else an opaque card in the surface colour with a shadow.
QWidget *dialogFrame(QWidget *content, const QWidget *window, const ColorScheme &scheme, QWidget *parent);

// A label that draws one glyph of the outlined icon font; empty when the font lacks it.
QLabel *glyphLabel(std::optional<char32_t> codePoint, int pixelSize, const QColor &colour, QWidget *parent);
// The code point when the icon font has a glyph for it.
std::optional<char32_t> drawableGlyph(char32_t codePoint);

} // namespace zd::commands_ui
