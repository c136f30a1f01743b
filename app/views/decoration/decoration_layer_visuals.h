#pragma once
// What the decoration layer needs of the decoration visuals: the base box of a decoration and
// the painting of one decoration's look into its visual rectangle, with live preview values.
#include "core/decorations/decoration.h"

#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace zd {

// Live values of the stamp and polaroid edit panels, replacing stored extras while shown.
struct DecorationPreview {
    std::optional<QString> stampText, stampShape, stampFont, stampTextPos, stampInk;
    std::optional<QString> polaroidCaption;
    std::optional<bool> polaroidFrameOn;
    std::optional<QString> polaroidFilter;
};

// The unscaled base box of a decoration.
QSizeF decorationLayerBaseSize(const Decoration &decoration);
// Paints the decoration's look, unrotated and fully opaque, into `rect` (its visual rectangle
// at drawing scale `k`).
void paintDecorationLayerVisual(QPainter &painter, const Decoration &decoration, const QRectF &rect, double k,
                                const QString &paperColorHex, const QString &noteId,
                                const DecorationPreview *preview);

} // namespace zd
