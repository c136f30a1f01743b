#include "views/conflicts/conflict_widgets.h"

#include "theme/colors.h"
#include "ui/common/material_icons.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace zd::conflict_widgets {

QLabel *glyphLabel(char32_t glyph, int size, const QColor &colour, QWidget *parent) {
    auto *l = new QLabel(MaterialIcons::text(glyph), parent);
    l->setFont(MaterialIcons::font(size));
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(colour)));
    return l;
}

QLabel *textLabel(const QString &text, int px, const QColor &colour, QWidget *parent, QFont::Weight weight) {
    auto *l = new QLabel(parent);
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
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setFont(MaterialIcons::font(16));
    p.setPen(colour);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, MaterialIcons::text(glyph));
    p.end();
    return QIcon(pixmap);
}

} // namespace zd::conflict_widgets
