#include "views/decoration/decoration_layer_visuals.h"

#include "theme/colors.h"
#include "views/decoration/decoration_sizes.h"
#include "views/decoration/sticky_note_widget.h"

#include <nlohmann/json.hpp>

namespace zd {

QSizeF decorationLayerBaseSize(const Decoration &d) { return decorationBaseSizeForExport(d); }

void paintDecorationLayerVisual(QPainter &painter, const Decoration &d, const QRectF &rect, double k,
                                const QString &paperColorHex, const QString &, const DecorationPreview *) {
    if (d.kind == DecorationKind::stickyNote) {
        StickyNoteLook look = StickyNoteLook::fromDecoration(d, 1.0);
        look.scale = k;
        paintStickyNote(painter, look, rect.topLeft());
        return;
    }
    painter.save();
    const QColor ink = QXgetHighContrastInkColor(QXcolorFromHex(paperColorHex));
    QColor fill = d.kind == DecorationKind::stickyNote ? QColor(0xFFF3B0) : QColor(0xC8E0FF);
    painter.setPen(QPen(ink, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    painter.restore();
}

} // namespace zd
