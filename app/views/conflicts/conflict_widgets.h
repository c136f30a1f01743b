#pragma once
// The small pieces both conflict dialogs are drawn from: an icon-font glyph as a label or as
// a button icon, and a plain-text label of one size and colour.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

class QLabel;
class QWidget;

namespace zd::conflict_widgets {

QLabel *glyphLabel(char32_t glyph, int size, const QColor &colour, QWidget *parent);
QLabel *textLabel(const QString &text, int px, const QColor &colour, QWidget *parent,
                  QFont::Weight weight = QFont::Normal);
// An icon drawn from a glyph of the icon font: the font itself never renders the words of a
// button, since its ligatures would turn them into icons.
QIcon glyphIcon(char32_t glyph, const QColor &colour);

} // namespace zd::conflict_widgets
