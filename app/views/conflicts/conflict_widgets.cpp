/*
 * Builds the labels, icons and placeholders shown in the conflict dialogs. Glyphs are drawn with
 * the icon font and words with the widget's own font, so the two never share a label. The
 * placeholder helpers append to a column the caller owns, and the widgets they make are children
 * of the given box, which deletes them.
 */
#include "views/conflicts/conflict_widgets.h"

#include "theme/colors.h"
#include "ui/common/material_icons.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QVBoxLayout>

namespace zd::conflict_widgets {

QLabel *glyphLabel(char32_t glyph, int size, const QColor &colour, QWidget *parent) {
    auto *l = new QLabel(MaterialIcons::text(glyph), parent);
    l->setFont(MaterialIcons::font(size));
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(colour)));
    return l;
}

QLabel *textLabel(const QString &text, int px, const QColor &colour, QWidget *parent, QFont::Weight weight) {
    auto *l = new QLabel(parent);
    // Set before the text, because a label otherwise detects rich text by itself: a title such as
    // "<b>x</b>" must appear literally.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setWeight(weight);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(colour)));
    return l;
}

QIcon glyphIcon(char32_t glyph, const QColor &colour) {
    const int size = 18;
    // The pixmap holds 36 by 36 device pixels at a ratio of 2, so the painter works in 18 by 18
    // logical units and the glyph stays sharp on dense screens.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setFont(MaterialIcons::font(16));
    p.setPen(colour);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, MaterialIcons::text(glyph));
    // Painting has to end before the pixmap is copied into the icon.
    p.end();
    return QIcon(pixmap);
}

void addCentredSpinner(QVBoxLayout *column, QWidget *box, const QString &name) {
    auto *bar = new QProgressBar(box);
    bar->setObjectName(name);
    // An empty range makes the bar run as a busy indicator with no percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(160);
    column->addStretch(1);
    column->addWidget(bar, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

QLabel *addCentredMessage(QVBoxLayout *column, QWidget *box, char32_t glyph, int glyphSize, const QString &text,
                          const QColor &colour, const QString &name) {
    column->addStretch(1);
    column->addWidget(glyphLabel(glyph, glyphSize, colour, box), 0, Qt::AlignHCenter);
    auto *label = textLabel(text, 13, colour, box);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    return label;
}

} // namespace zd::conflict_widgets
