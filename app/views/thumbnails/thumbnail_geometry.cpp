#include "views/thumbnails/thumbnail_geometry.h"

#include <algorithm>

namespace zd {

const QList<PaperPreset> &PaperPreset::all() {
    static const QList<PaperPreset> presets = {
        {QStringLiteral("A4"), QStringLiteral("A4"), 210.0, 297.0},
        {QStringLiteral("Letter"), QStringLiteral("Letter"), 215.9, 279.4},
        {QStringLiteral("Legal"), QStringLiteral("Legal"), 215.9, 355.6},
        {QStringLiteral("A5"), QStringLiteral("A5"), 148.0, 210.0},
        {QStringLiteral("Custom"), QStringLiteral("Custom"), 210.0, 297.0},
    };
    return presets;
}

std::optional<PaperPreset> PaperPreset::byId(const QString &id) {
    for (const PaperPreset &p : all())
        if (p.id == id)
            return p;
    return std::nullopt;
}

QList<DecorationPlacement> computeThumbnailDecorationPlacements(const QHash<QString, QRectF> &rects,
                                                                const QList<Decoration> &decorations, double s) {
    QList<DecorationPlacement> out;
    for (const Decoration &d : decorations) {
        const DecorationAnchor &a = d.anchor;
        if (a.rel == AnchorRelation::free) {
            out.append({d, QPointF(thumbnail_geometry::kSideMargin + a.dx * s, a.dy * s)});
            continue;
        }
        if (!a.blockId)
            continue;
        const auto rect = rects.constFind(*a.blockId);
        if (rect == rects.cend())
            continue;
        const double x = rect->left() + a.dx * s;
        const double y = a.rel == AnchorRelation::after ? rect->bottom() + a.dy * s : rect->top() - a.dy * s;
        out.append({d, QPointF(x, y)});
    }
    return out;
}

InkStroke scaleThumbInkStroke(const InkStroke &stroke, double s) {
    if (s == 1.0)
        return stroke;
    InkStroke out = stroke;
    out.width = stroke.width * s;
    for (InkPoint &p : out.points) {
        p.x *= s;
        p.y *= s;
    }
    return out;
}

PageInkExportData scalePageInkData(const PageInkExportData &pageInk, double s) {
    if (s == 1.0)
        return pageInk;
    PageInkExportData out;
    out.strokes.reserve(pageInk.strokes.size());
    for (const InkStroke &stroke : pageInk.strokes)
        out.strokes.append(scaleThumbInkStroke(stroke, s));
    for (auto it = pageInk.pageInkAnchors.cbegin(); it != pageInk.pageInkAnchors.cend(); ++it) {
        PageInkAnchor anchor = it.value();
        anchor.dy *= s;
        out.pageInkAnchors.insert(it.key(), anchor);
    }
    return out;
}

double pageInkBboxRight(const QList<InkStroke> &strokes) {
    double right = 0;
    for (const InkStroke &stroke : strokes)
        for (const InkPoint &p : stroke.points)
            right = std::max(right, p.x);
    return right;
}

double thumbnailInkScale(const QList<InkStroke> &strokes) {
    return thumbnail_geometry::kContentWidth / std::max(thumbnail_geometry::kEditorPageWidth, pageInkBboxRight(strokes));
}

} // namespace zd
