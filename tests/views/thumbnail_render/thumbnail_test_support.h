#pragma once
// Small documents for the page thumbnail tests and readers of what the renderer laid out.
#include "views/thumbnail_render/thumb_boxes.h"
#include "views/thumbnail_render/thumbnail_document_renderer.h"

#include <QImage>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zd::thumbtest {

inline Json textBlock(const std::string &type, const std::string &text, Json attrs = Json::object(),
                      Json spans = Json()) {
    Json content{{"text", text}};
    if (!spans.is_null())
        content["spans"] = std::move(spans);
    return Json{{"type", type}, {"content", std::move(content)}, {"attrs", std::move(attrs)}};
}

inline Json paragraph(const std::string &text, Json spans = Json()) {
    return textBlock("paragraph", text, Json::object(), std::move(spans));
}

inline Json span(const std::string &kind, double start, double end, Json data = Json()) {
    Json s{{"kind", kind}, {"start", start}, {"end", end}};
    if (!data.is_null())
        s["data"] = std::move(data);
    return s;
}

using Blocks = std::vector<std::pair<std::string, Json>>;

inline ThumbnailRenderInputs inputsWith(const Blocks &blocks) {
    ThumbnailRenderInputs in;
    in.title = QStringLiteral("Title");
    for (const auto &[id, block] : blocks) {
        in.rootIds.push_back(id);
        in.blocks[id] = block;
    }
    return in;
}

inline NoteStyleOverride lockedTypeset(double fontSize, double lineHeight = 1.6) {
    NoteStyleOverride o;
    o.fontSize = fontSize;
    o.lineHeight = lineHeight;
    return o;
}

// Every box of the tree with its top left on the page.
inline void visitAll(const ThumbBox &box, const QPointF &origin,
                     const std::function<void(const ThumbBox &, const QPointF &)> &visit) {
    visit(box, origin);
    box.visitChildren([&](const ThumbBox &child, const QPointF &offset) { visitAll(child, origin + offset, visit); });
}

// The texts laid out inside `area` of the page, in tree order.
inline std::vector<const ThumbText *> textsIn(const ThumbnailDocumentRenderer &renderer, const QRectF &area) {
    std::vector<const ThumbText *> out;
    if (!renderer.contentRoot())
        return out;
    visitAll(*renderer.contentRoot(), renderer.contentOrigin(), [&](const ThumbBox &box, const QPointF &at) {
        if (const auto *text = dynamic_cast<const ThumbText *>(&box))
            if (const QRectF grown = area.adjusted(-0.5, -0.5, 0.5, 0.5);
                grown.contains(QRectF(at, text->size())) || (text->size().isEmpty() && grown.contains(at)))
                out.push_back(text);
    });
    return out;
}

inline std::vector<const ThumbText *> textsOfBlock(const ThumbnailDocumentRenderer &renderer, const QString &id) {
    return textsIn(renderer, renderer.blockRects().value(QStringLiteral("block:") + id));
}

inline QStringList plainTexts(const std::vector<const ThumbText *> &texts) {
    QStringList out;
    for (const ThumbText *t : texts)
        out.append(t->text());
    return out;
}

// Pixels of `image` (logical coordinates) inside `area` close to `color`.
inline int pixelsNear(const QImage &image, const QRectF &area, const QColor &color, int tolerance = 40) {
    const double dpr = image.devicePixelRatio();
    const QRect px = QRectF(area.x() * dpr, area.y() * dpr, area.width() * dpr, area.height() * dpr).toAlignedRect() &
                     image.rect();
    int count = 0;
    for (int y = px.top(); y <= px.bottom(); ++y)
        for (int x = px.left(); x <= px.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) <= tolerance && std::abs(c.green() - color.green()) <= tolerance &&
                std::abs(c.blue() - color.blue()) <= tolerance)
                ++count;
        }
    return count;
}

} // namespace zd::thumbtest
