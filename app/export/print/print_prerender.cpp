/*
 * Turns a note's blocks into the pictures its page views draw, places page ink on the printed
 * pages, and turns finished page views into images and PNG bytes. The picture steps collect items
 * from the nodes, await a service for bytes, decode them with `decodeFirstFrame` and return hashes
 * keyed by stored reference, node id or diagram source. Page ink passes through `decodePageInk`
 * and then `buildFullPageInkPngs`, which needs the block rectangles of the page views to place
 * anchored strokes. Both capture methods run through `captureEach`, so they encode and report
 * failures alike.
 */
#include "export/print/print_prerender.h"
#include "utils/errors.h"

#include "core/editor/metadata_json.h"
#include "core/editor/table_node.h"
#include "core/ink/ink_blob_codec.h"
#include "core/ink/page_ink_layout.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QUrl>
#include <QtDebug>

#include <nlohmann/json.hpp>

#include <cmath>
#include <exception>

namespace zd {

using folivane::DocumentNodePtr;
using folivane::ParagraphNode;

namespace {

QString storedBlockTypeOf(const folivane::DocumentNode &node) {
    return node.getMetadataValue(QStringLiteral("qxBlockType")).toString();
}

// The ink canvas attributes a block stores: a map read through the attributes' own reader.
std::optional<InkCanvasAttrs> inkCanvasAttrsOf(const ParagraphNode &node) {
    // The value may arrive as the struct itself, as a plain map or as a JSON object, and the three
    // shapes are tried in that order.
    const QVariant attrs = node.getMetadataValue(QStringLiteral("qxInkCanvasAttrs"));
    // Convertibility alone would also accept other types that Qt can convert, so the exact type is
    // compared before the value is taken as it is.
    if (attrs.canConvert<InkCanvasAttrs>() && attrs.metaType() == QMetaType::fromType<InkCanvasAttrs>())
        return attrs.value<InkCanvasAttrs>();
    if (attrs.typeId() == QMetaType::QVariantMap)
        return InkCanvasAttrs::fromJson(variantToJson(attrs));
    if (const Json *json = variantJson(attrs); json && json->is_object())
        return InkCanvasAttrs::fromJson(*json);
    // Any other type, including a block without this metadata, counts as having no attributes, and
    // `preRenderInkCanvases` then skips the block.
    return std::nullopt;
}

// A canvas asset by id: "att://" and the id, percent-encoded; none without a resolver.
QCoro::Task<std::optional<QByteArray>> loadAsset(PrintImageResolver resolver, QString assetId) {
    // Both parameters are taken by value, so the coroutine frame owns them while the fetch is
    // suspended.
    if (!resolver)
        co_return std::nullopt;
    const QString reference = QStringLiteral("att://") + QString::fromUtf8(QUrl::toPercentEncoding(assetId));
    co_return co_await resolver(reference);
}

} // namespace

QImage PrintPreRenderer::decodeFirstFrame(const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image;
    // A failed read returns a fresh null image, so nothing half decoded gets out; callers test
    // `isNull()` and throw to reach their own logging.
    if (!reader.read(&image))
        return {};
    return image;
}

// The node vector is a by-value copy, so the shared pointers keep the nodes alive across each
// await. Work is done in two passes: references are gathered first, then fetched one after
// another.
QCoro::Task<QHash<QString, QImage>> PrintPreRenderer::preResolveImages(std::vector<DocumentNodePtr> nodes) const {
    QHash<QString, QImage> out;
    if (!m_services.imageResolver)
        co_return out;
    // `keys` keeps the document order, which a hash would lose, while `references` answers both
    // what to fetch and whether a key was seen before.
    QStringList keys;
    QHash<QString, QString> references;
    const auto add = [&keys, &references](const QString &key, const QString &reference) {
        if (!references.contains(key)) {
            keys << key;
            references.insert(key, reference);
        }
    };
    for (const auto &node : nodes) {
        if (const auto *image = dynamic_cast<const folivane::ImageNode *>(node.get())) {
            if (!image->imageUrl().isEmpty())
                add(image->imageUrl(), image->imageUrl());
        } else if (const auto *table = dynamic_cast<const TableNode *>(node.get())) {
            // Cells without an image give an empty optional or an empty id, and both are passed
            // over.
            for (int r = 0; r < table->rowCount(); ++r)
                for (const auto &id : table->imageRow(r))
                    if (id && !id->isEmpty())
                        add(*id, id->contains(QLatin1String("://")) ? *id : QStringLiteral("att://") + *id);
        }
    }
    for (const QString &key : keys) {
        try {
            const QString reference = references.value(key);
            const std::optional<QByteArray> bytes = co_await m_services.imageResolver(reference);
            // Missing or empty bytes leave the key out without a log line; bytes that are there
            // but do not decode throw, so the handler below logs them.
            if (bytes && !bytes->isEmpty()) {
                QImage image = decodeFirstFrame(*bytes);
                if (image.isNull())
                    throw std::runtime_error("the bytes are no image");
                out.insert(key, std::move(image));
            }
        } catch (...) {
            // The handler sits inside the loop, so one bad image does not stop the ones after it.
            qWarning().noquote() << "[PrintPreview] image pre-resolve failed: " + errorMessage(std::current_exception());
        }
    }
    qDebug().noquote() << QStringLiteral("[PrintPreview] pre-resolved %1 images").arg(out.size());
    co_return out;
}

QCoro::Task<QHash<QString, QImage>> PrintPreRenderer::preRenderCanvases(std::vector<DocumentNodePtr> nodes, bool useEditorBg,
                                                                        QString paperColorHex) const {
    QHash<QString, QImage> out;
    if (!m_services.renderCanvas)
        co_return out;
    // The resolver may be empty here. The loader then answers every asset request with none, and
    // the canvas is still handed to the service.
    const PrintImageResolver resolver = m_services.imageResolver;
    // Not a coroutine itself: the task must not outlive a lambda's captures.
    const PrintPreRenderServices::AssetLoader assets = [resolver](QString assetId) { return loadAsset(resolver, std::move(assetId)); };
    // The caller's colour counts only with `useEditorBg`; otherwise it is ignored and the paper is
    // white.
    const QString paper = useEditorBg ? paperColorHex : QStringLiteral("#FFFFFF");
    for (const auto &node : nodes) {
        const auto *p = dynamic_cast<const ParagraphNode *>(node.get());
        if (!p || storedBlockTypeOf(*p) != QLatin1String("canvas"))
            continue;
        const QVariant data = p->getMetadataValue(QStringLiteral("canvasData"));
        // A canvas block whose data is absent or not a map is skipped without a log line.
        if (data.typeId() != QMetaType::QVariantMap)
            continue;
        try {
            const QVariantMap canvas = data.toMap();
            const std::optional<QByteArray> png = co_await m_services.renderCanvas(canvas, paper, assets);
            // No PNG is a valid answer and adds no entry, whereas a PNG that does not decode is
            // treated as a failure.
            if (png) {
                QImage image = decodeFirstFrame(*png);
                if (image.isNull())
                    throw std::runtime_error("the canvas picture does not decode");
                out.insert(p->id(), std::move(image));
            }
        } catch (...) {
            qWarning().noquote() << "[PrintPreview] canvas pre-render failed: " + errorMessage(std::current_exception());
        }
    }
    co_return out;
}

QCoro::Task<QHash<QString, QImage>> PrintPreRenderer::preRenderInkCanvases(std::vector<DocumentNodePtr> nodes) const {
    QHash<QString, QImage> out;
    if (!m_services.rasterizeInkCanvas)
        co_return out;
    for (const auto &node : nodes) {
        const auto *p = dynamic_cast<const ParagraphNode *>(node.get());
        if (!p || storedBlockTypeOf(*p) != QLatin1String("ink_canvas"))
            continue;
        // Reading the attributes has its own handler because it can throw on malformed data; that
        // block is then skipped before any blob is fetched.
        std::optional<InkCanvasAttrs> attrs;
        try {
            attrs = inkCanvasAttrsOf(*p);
        } catch (...) {
            qWarning().noquote() << "[PrintPreview] ink rasterize failed: " + errorMessage(std::current_exception());
            continue;
        }
        if (!attrs)
            continue;
        // The list starts empty and stays so when there is no blob id, no resolver, no bytes or a
        // failed fetch. The canvas is rasterised in each of these cases, with its paper but
        // without strokes.
        QList<InkStroke> strokes;
        // A missing blob id and an empty one are treated alike.
        const QString blobId = attrs->strokeBlobId.value_or(QString());
        if (!blobId.isEmpty() && m_services.imageResolver) {
            try {
                const QString reference = QStringLiteral("att://") + blobId;
                const std::optional<QByteArray> bytes = co_await m_services.imageResolver(reference);
                if (bytes && !bytes->isEmpty())
                    strokes = decodeStrokeBlob(*bytes);
            } catch (...) {
                qWarning().noquote() << "[PrintPreview] ink blob fetch failed: " + errorMessage(std::current_exception());
            }
        }
        try {
            const InkCanvasAttrs canvas = *attrs;
            const QByteArray png = co_await m_services.rasterizeInkCanvas(canvas, strokes);
            QImage image = decodeFirstFrame(png);
            if (image.isNull())
                throw std::runtime_error("the ink canvas picture does not decode");
            out.insert(p->id(), std::move(image));
        } catch (...) {
            qWarning().noquote() << "[PrintPreview] ink rasterize failed: " + errorMessage(std::current_exception());
        }
    }
    co_return out;
}

QCoro::Task<QHash<QString, PrintRenderedDiagram>> PrintPreRenderer::preRenderDiagrams(std::vector<DocumentNodePtr> nodes) const {
    QHash<QString, PrintRenderedDiagram> out;
    if (!m_services.renderDiagram)
        co_return out;
    // Sources are gathered before drawing so that equal diagrams share one render: two blocks with
    // the same source give one service call and one entry.
    QStringList sources;
    for (const auto &node : nodes) {
        const auto *p = dynamic_cast<const ParagraphNode *>(node.get());
        // The type comes from `blockType()` here, not from the stored "qxBlockType" value that the
        // canvas steps read.
        if (!p || p->blockType() != QLatin1String("diagram"))
            continue;
        // The text goes through the renderer's `diagramSource`, and its result is both the
        // service's input and the key of the picture. A lookup has to derive its key the same way.
        const QString source = PrintDocumentRenderer::diagramSource(p->text().text());
        if (!source.isEmpty() && !sources.contains(source))
            sources << source;
    }
    for (const QString &source : sources) {
        try {
            const PrintDiagramPng result = co_await m_services.renderDiagram(source);
            if (!result.png)
                continue;
            QImage image = decodeFirstFrame(*result.png);
            if (image.isNull())
                throw std::runtime_error("the diagram picture does not decode");
            PrintRenderedDiagram rendered;
            rendered.image = std::move(image);
            // The scale travels with the picture so it can be drawn at its logical size: a PNG 600
            // pixels wide with scale 2 stands for 300 logical pixels. A service that names no
            // scale means 1.
            rendered.renderScale = result.renderScale.value_or(1.0);
            out.insert(source, std::move(rendered));
        } catch (...) {
            qWarning().noquote() << "[PrintPreview] diagram pre-render error: " + errorMessage(std::current_exception());
        }
    }
    co_return out;
}

QCoro::Task<PageInkExportData> PrintPreRenderer::decodePageInk(QString pageInkBlobId, QHash<qint64, PageInkAnchor> anchors) const {
    PageInkExportData data;
    if (pageInkBlobId.isEmpty() || !m_services.imageResolver)
        co_return data;
    try {
        const QString reference = QStringLiteral("att://") + pageInkBlobId;
        const std::optional<QByteArray> bytes = co_await m_services.imageResolver(reference);
        if (!bytes || bytes->isEmpty())
            co_return data;
        // Anchors are stored only after the strokes have decoded, so a result never carries
        // anchors without a decoded blob behind it.
        data.strokes = decodeStrokeBlob(*bytes);
        data.pageInkAnchors = std::move(anchors);
    } catch (...) {
        qWarning().noquote() << "[Print][Ink] decode failed: " + errorMessage(std::current_exception());
        // Resetting gives the caller the same empty data as a note without page ink.
        data = PageInkExportData{};
    }
    co_return data;
}

QList<InkStroke> PrintPreRenderer::buildPageInkStrokesForPage(const PageInkExportData &ink, int pageIndex,
                                                              const std::optional<PrintBlockRects> &rects,
                                                              const PrintEditorPageGeometry &editor) {
    QList<InkStroke> out;
    for (const InkStroke &stroke : ink.strokes) {
        // A stroke without a reference height cannot be placed by either rule below and is left
        // out.
        const std::optional<double> refY = pageInkStrokeRefY(stroke);
        if (!refY)
            continue;
        double dy = 0;
        const auto anchor = ink.pageInkAnchors.constFind(stroke.id);
        // An anchor is usable only when this page has rectangles and its block is among them;
        // `rects` is tested before it is dereferenced.
        const bool anchored = anchor != ink.pageInkAnchors.cend() && rects && rects->contains(anchor->blockId);
        if (anchored) {
            // The shift moves the stroke's reference height to the block's top plus the stored
            // distance. With top 200, `anchor->dy` 12 and reference 950 it is -738, and the
            // reference lands at 212.
            dy = rects->value(anchor->blockId).top() + anchor->dy - *refY;
        } else {
            // Written as a negation so that zero, negative and NaN heights are all refused before
            // the division below.
            if (!(editor.pageHeightPx > 0))
                continue;
            // With a top margin of 40 and a page height of 1000, a reference of 2100 gives
            // floor(2140 / 1000) = 2, so only page index 2 takes the stroke. Its shift is 40 -
            // 2000 - 16 = -1976. The comparison stays in doubles, so a huge quotient is never
            // converted to int.
            const double editorPage = std::floor((*refY + editor.marginTopPx) / editor.pageHeightPx);
            if (editorPage != double(pageIndex))
                continue;
            dy = editor.marginTopPx - editorPage * editor.pageHeightPx - kPageInset;
        }
        out.push_back(translatePageInkStroke(stroke, kPageInset, dy));
    }
    return out;
}

QCoro::Task<std::vector<std::optional<QByteArray>>>
PrintPreRenderer::buildFullPageInkPngs(PageInkExportData ink, int pageCount, std::vector<std::optional<PrintBlockRects>> rects,
                                       PrintEditorPageGeometry editor, PrintSettings settings) const {
    std::vector<std::optional<QByteArray>> out;
    // This returns an empty vector, not `pageCount` empty entries, so the size has to be checked
    // before indexing by page.
    if (ink.isEmpty() || !m_services.rasterizePageInk)
        co_return out;
    // The page size is in points, and 96 / 72 = 4 / 3 turns it into pixels: 600 points become 800.
    const QSizeF pageSize = settings.pageSize() * 4.0 / 3.0;
    const PageMargins margins = settings.effectiveMargins();
    // Margins are in millimetres, so they need their own factor to pixels: 25.4 mm give 96.
    const double left = margins.left * 96 / 25.4;
    const double top = margins.top * 96 / 25.4;
    for (int i = 0; i < pageCount; ++i) {
        // `rects` may be shorter than `pageCount`; the pages beyond its end are handled as having
        // no block rectangles.
        const std::optional<PrintBlockRects> pageRects = size_t(i) < rects.size() ? rects[size_t(i)] : std::nullopt;
        const QList<InkStroke> strokes = buildPageInkStrokesForPage(ink, i, pageRects, editor);
        if (strokes.isEmpty()) {
            // The empty entry keeps the vector's index equal to the page index.
            out.emplace_back(std::nullopt);
            continue;
        }
        // The strokes are in page-view coordinates, so they are shifted once more by the left and
        // top margins to suit the whole sheet.
        QList<InkStroke> moved;
        moved.reserve(strokes.size());
        for (const InkStroke &stroke : strokes)
            moved.push_back(translatePageInkStroke(stroke, left, top));
        const std::optional<QByteArray> png = co_await m_services.rasterizePageInk(pageSize, moved, kPageInkPixelRatio);
        out.push_back(png);
    }
    co_return out;
}

QImage PrintPreRenderer::pageImage(const PrintPageView &view, const QSizeF &pageArea, double pixelRatio, double topOffset,
                                   const PagePainter &underlay) {
    // Rounding up keeps a fractional last pixel: a width of 793.7 at ratio 2 gives 1588 pixels,
    // not 1587.
    const QSize pixels(int(std::ceil(pageArea.width() * pixelRatio)), int(std::ceil(pageArea.height() * pixelRatio)));
    if (pixels.width() <= 0 || pixels.height() <= 0)
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // The ratio is set before the painter is created, so that painting works in logical pixels and
    // `paintPage` needs no scaling of its own.
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    paintPage(painter, view, pageArea, topOffset, underlay);
    return image;
}

void PrintPreRenderer::paintPage(QPainter &painter, const PrintPageView &view, const QSizeF &pageArea, double topOffset,
                                 const PagePainter &underlay) {
    painter.save();
    const QRectF area(QPointF(0, 0), pageArea);
    // Intersecting keeps a clip the caller has already set; replacing it could let the page paint
    // outside that clip.
    painter.setClipRect(area, Qt::IntersectClip);
    if (underlay)
        underlay(painter, area);
    // The save and restore around this undo the clip and any state the underlay changed, so the
    // caller's painter comes back as it was.
    view.paint(painter, QPointF(kPageInset, kPageInset + topOffset));
    painter.restore();
}

PrintPageCaptures PrintPreRenderer::capturePages(const std::vector<const PrintPageView *> &pages, const QSizeF &pageArea,
                                                 double pixelRatio, double firstPageTop, const PagePainter &firstPageUnderlay) {
    return captureEach(pages, [&](const PrintPageView &view, size_t i) {
        // The first page is the first entry of `pages`, so a caller passing only part of the pages
        // gives the offset and underlay to whichever view leads.
        return pageImage(view, pageArea, pixelRatio, i == 0 ? firstPageTop : 0, i == 0 ? firstPageUnderlay : PagePainter{});
    });
}

PrintPageCaptures PrintPreRenderer::capturePagePreviews(const std::vector<const PrintPageView *> &pages, double pixelRatio) {
    return captureEach(pages, [pixelRatio](const PrintPageView &view, size_t) { return view.toImage(pixelRatio); });
}

PrintPageCaptures PrintPreRenderer::captureEach(const std::vector<const PrintPageView *> &pages,
                                                const std::function<QImage(const PrintPageView &, size_t)> &draw) {
    PrintPageCaptures captures;
    for (size_t i = 0; i < pages.size(); ++i) {
        try {
            // A null view becomes an ordinary failure of its page, and the remaining pages are
            // still captured.
            if (!pages[i])
                throw std::runtime_error("the page view is missing");
            const QImage image = draw(*pages[i], i);
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            if (image.isNull() || !image.save(&buffer, "PNG") || png.isEmpty())
                throw std::runtime_error("the page does not encode as PNG");
            // Only successes are appended, so positions shift after a failure: if page 1 of three
            // fails, `pngs` holds pages 0 and 2 and `failedPages` holds 1. Check `complete()`
            // before treating an index in `pngs` as a page index.
            captures.pngs.push_back(std::move(png));
        } catch (...) {
            qWarning().noquote() << QStringLiteral("[PrintPreview] capture page %1 error: ").arg(i) + errorMessage(std::current_exception());
            captures.failedPages.push_back(int(i));
        }
    }
    return captures;
}

} // namespace zd
