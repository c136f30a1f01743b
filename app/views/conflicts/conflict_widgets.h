#pragma once
// The small pieces both conflict dialogs are drawn from: an icon-font glyph as a label or as
// a button icon, and a plain-text label of one size and colour.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace zd::conflict_widgets {

QLabel *glyphLabel(char32_t glyph, int size, const QColor &colour, QWidget *parent);
QLabel *textLabel(const QString &text, int px, const QColor &colour, QWidget *parent,
                  QFont::Weight weight = QFont::Normal);
// An icon drawn from a glyph of the icon font: the font itself never renders the words of a
// button, since its ligatures would turn them into icons.
QIcon glyphIcon(char32_t glyph, const QColor &colour);
// A busy bar in the middle of `column` (of `box`), named `name`.
void addCentredSpinner(QVBoxLayout *column, QWidget *box, const QString &name);
// A glyph over a wrapped, centred message, stretched into the middle of `column`; answers
// the message label, named `name`. The caller closes the column with a stretch.
QLabel *addCentredMessage(QVBoxLayout *column, QWidget *box, char32_t glyph, int glyphSize, const QString &text,
                          const QColor &colour, const QString &name);

} // namespace zd::conflict_widgets
