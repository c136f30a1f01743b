#pragma once
// Small helpers shared by the tag dialogs, menus and the tag center's views: the colour
// scheme of a widget, the wording of the current language, quoted tag ids and the primary
// colour of a tag.
#include "theme/color_scheme.h"

#include <QColor>
#include <QString>

class QWidget;

namespace zd {

class TagService;

// The scheme of the window `widget` sits in (light or dark after its palette).
ColorScheme tagUiScheme(const QWidget *widget);
bool tagUiDark(const QWidget *widget);

// The wording of the current language: English (also for French and while no translations
// are loaded), German or Chinese.
QString tagUiText(const char16_t *english, const char16_t *german, const char16_t *chinese);
// Like tagUiText, with a French form of its own.
QString tagUiTextFr(const char16_t *english, const char16_t *german, const char16_t *chinese, const char16_t *french);
bool tagUiGerman();
bool tagUiChinese();

// An id or name between straight double quotes, or „ and “ in German.
QString tagUiQuoted(const QString &text);

QColor tagUiWithAlpha(QColor colour, double alpha);

// The tag's primary colour for the widget's brightness (through the tag service's style).
QColor tagUiPrimaryColor(const TagService &tags, const QString &tagId, const QWidget *widget);

} // namespace zd
