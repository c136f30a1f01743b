#pragma once
// The line styles of ruled paper: one routine draws a straight segment in a named style
// (plain, dashed, dotted, waves, rails, embossed, a hand-drawn sketch …), stored names are
// normalised to style ids, and the styles' labels follow the interface language.
#include <QColor>
#include <QPointF>
#include <QString>

#include <utility>
#include <vector>

class QPainter;

namespace zd {

// The translation set the interface shows.
enum class TranslationSet { chinese, english, french, german };
// The set for a locale name ("zh_CN", "de", …); English for languages without their own set.
TranslationSet translationSetFor(const QString &localeName);
// The set of the current locale.
TranslationSet currentTranslationSet();

using LabelList = std::vector<std::pair<QString, QString>>;

// Draws the segment in `color`, the (normalised) `style` and nominal stroke width `width`.
void drawLineByStyle(QPainter &painter, QPointF from, QPointF to, const QColor &color, const QString &style,
                     double width);
QString normalizeLineStyle(const QString &style);
// Style ids in display order with their labels.
LabelList getLineStyleLabels(TranslationSet set);
inline LabelList getLineStyleLabels() { return getLineStyleLabels(currentTranslationSet()); }

// A colour with its alpha replaced by `opacity` (0..1).
QColor withOpacitySet(const QColor &color, double opacity);

} // namespace zd
