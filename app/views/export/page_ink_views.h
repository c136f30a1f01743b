#pragma once
// The drawn side of page ink and decorations in exports: page-ink strokes rasterised to a
// PNG, the overlay that paints them over a page view, and the off-screen layer of the
// decorations placed on one page.
#include "export/models/page_ink_export.h"

#include <QByteArray>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

namespace zd {

// None for no strokes or a size that is not positive both ways; else the PNG of the strokes
// at `pixelRatio` on a transparent background.
QCoro::Task<std::optional<QByteArray>> rasterizePageInkStrokes(QSizeF size, QList<InkStroke> strokes,
                                                               double pixelRatio = 2);

// A view of `size` that paints the strokes on a transparent background and takes no pointer
// input; an empty box of size 0 when there are no strokes.
std::unique_ptr<QWidget> buildPageInkOverlay(QSizeF size, const QList<InkStroke> &strokes);

class OffscreenDecorationLayer {
public:
    QList<DecorationPlacement> placements;
    QString paperColorHex;
    double fontScale = 1.0;

    // The decorations' export views in paint order, each where its placement says (a scaled
    // decoration stays centred on its unscaled box); an empty box of size 0 without placements.
    std::unique_ptr<QWidget> build() const;
};

} // namespace zd
