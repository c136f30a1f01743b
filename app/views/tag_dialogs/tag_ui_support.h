#pragma once
// Small helpers shared by the tag dialogs, menus and the tag center's views: the colour
// scheme of a widget, quoted tag ids and the primary colour of a tag.
#include "theme/color_scheme.h"

#include <QColor>
#include <QString>

class QWidget;

namespace zd {

class TagService;

// The scheme of the window `widget` sits in (light or dark after its palette).
ColorScheme tagUiScheme(const QWidget *widget);
bool tagUiDark(const QWidget *widget);

// An id or name between straight double quotes, or „ and “ in German.
QString tagUiQuoted(const QString &text);

QColor tagUiWithAlpha(QColor colour, double alpha);

// The tag's primary colour for the widget's brightness (through the tag service's style).
QColor tagUiPrimaryColor(const TagService &tags, const QString &tagId, const QWidget *widget);

} // namespace zd
