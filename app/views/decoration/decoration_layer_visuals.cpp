/*
 * Sizes a decoration by its kind and stored render value, and paints it as an outlined rounded
 * box.
 */
#include "views/decoration/decoration_layer_visuals.h"

#include "theme/colors.h"

#include <nlohmann/json.hpp>

namespace zd {

QSizeF decorationLayerBaseSize(const Decoration &d) {
    // Tested first, so a sticky note whose extras say tape still gets 120 by 120.
    if (d.kind == DecorationKind::stickyNote)
        return QSizeF(120, 120);
    if (decorationExtraString(d.extras, "render") == QStringLiteral("tape"))
        return QSizeF(93.6, 19.8);
    return QSizeF(36, 36);
}

void paintDecorationLayerVisual(QPainter &painter, const Decoration &d, const QRectF &rect, double,
                                const QString &paperColorHex, const QString &, const DecorationPreview *) {
    painter.save();
    const QColor ink = QXgetHighContrastInkColor(QXcolorFromHex(paperColorHex));
    QColor fill = d.kind == DecorationKind::stickyNote ? QColor(0xFFF3B0) : QColor(0xC8E0FF);
    painter.setPen(QPen(ink, 1));
    painter.setBrush(fill);
    // Insetting by half the pen width keeps the outline inside rect: 36 wide becomes 35, plus 0.5
    // each side.
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    painter.restore();
}

} // namespace zd
