#include "views/thumbnails/thumbnail_generator.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/ink/page_ink_layout.h"
#include "utils/errors.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

namespace tg = thumbnail_geometry;

ThumbnailStyleBase thumbGenBase(const EffectiveStyle &style) {
    ThumbnailStyleBase base;
    base.lineHeight = style.lineHeight;
    base.fontFamily = style.fontFamily;
    base.inkHex = style.inkHex;
    base.lineColor = style.lineColor;
    base.lineStyle = style.lineStyle;
    base.lined = style.lined;
    base.paperHex = style.paperHex;
    base.paperStyle = style.paperStyle;
    return base;
}

std::optional<QByteArray> thumbGenEncodePng(const QImage &image) {
    QBuffer buffer;
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return std::nullopt;
    return buffer.data();
}

// The first line of a block on a locked page: a locked table's or formula's first cell, else
// the block's top line (the renderer's rectangle cut to one body line).
std::optional<QRectF> thumbGenLineOf(const QHash<QString, QRectF> &rects, const QString &id, double lineHeight) {
    if (const auto cell = rects.constFind(id + QStringLiteral("#cell00")); cell != rects.cend())
        return *cell;
    const auto block = rects.constFind(id);
    if (block == rects.cend())
        return std::nullopt;
    return QRectF(block->left(), block->top(), block->width(), std::min(block->height(), lineHeight));
}

} // namespace

QCoro::Task<std::optional<QByteArray>> ThumbnailDrawing::captureToPng(QSizeF size, const ThumbnailDocumentRenderer &renderer,
                                                                      double pixelRatio) {
    try {
        const QSize pixels(qRound(size.width() * pixelRatio), qRound(size.height() * pixelRatio));
        if (pixels.isEmpty())
            throw FormatError(QStringLiteral("nothing to capture at %1x%2").arg(pixels.width()).arg(pixels.height()));
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(pixelRatio);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.setRenderHint(QPainter::TextAntialiasing);
            painter.setClipRect(QRectF(QPointF(0, 0), size));
            // The page is centred at the top, as a narrower page would sit.
            renderer.paint(&painter, QPointF(std::max(0.0, (size.width() - renderer.width()) / 2), 0));
        }
        // The worker encodes its own copy; the picture here goes with this frame.
        QFuture<std::optional<QByteArray>> work = QtConcurrent::run([copy = image]() { return thumbGenEncodePng(copy); });
        std::optional<QByteArray> png = co_await work;
        co_return png;
    } catch (const std::exception &e) {
        DiagnosticLog::instance().record(QStringLiteral("[Thumb] capture failed: ") + errorMessage(e));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QByteArray>> ThumbnailDrawing::renderLocked(QList<Decoration> decorations,
                                                                      ThumbnailRenderInputs inputs,
                                                                      LockedPageGeometry g,
                                                                      std::optional<PageInkExportData> pageInk,
                                                                      double fontSize) {
    const double b = tg::kContentWidth / g.contentWidthPx;
    const QSizeF size(tg::kWidth / b, tg::kHeight / b);
    const NoteStyleOverride typeset = *g.pageLayoutTypeset;
    const auto build = [&](QList<InkStroke> strokes, QList<DecorationPlacement> placements) {
        ThumbnailRendererOptions o;
        o.placements = std::move(placements);
        o.pageInkStrokes = std::move(strokes);
        o.decorationScale = typeset.fontSize.value_or(16.5) / 16.5;
        o.fontSize = fontSize;
        o.width = size.width();
        o.height = size.height();
        o.lockedTypeset = typeset;
        o.insetScale = 1 / b;
        return buildRenderer(inputs, o);
    };
    const bool hasInk = pageInk && pageInk->isNotEmpty();
    if (!hasInk && decorations.isEmpty()) {
        const auto renderer = build({}, {});
        QCoro::Task<std::optional<QByteArray>> capture = captureToPng(size, *renderer, 2 * b);
        co_return co_await std::move(capture);
    }
    const auto probe = build({}, {});
    const QHash<QString, QRectF> rects = probe->blockRectsById();
    const double lineHeight = probe->bodyLineHeight();
    const auto lineOf = [&](const QString &id) { return thumbGenLineOf(rects, id, lineHeight); };
    double leastTop = std::numeric_limits<double>::infinity();
    for (auto it = rects.cbegin(); it != rects.cend(); ++it)
        if (!it.key().contains(QLatin1Char('#')))
            leastTop = std::min(leastTop, it->top());
    if (!std::isfinite(leastTop))
        leastTop = 0;
    const auto yForDoc = [&](double y) {
        const double d = y - g.topInsetPx;
        if (const auto pin = lockedPinEquivalent(g.blockTops, d))
            if (const std::optional<QRectF> line = lineOf(pin->first))
                return line->top() + pin->second;
        return leastTop + d;
    };
    QList<DecorationPlacement> placements;
    for (const Decoration &d : decorations) {
        const DecorationAnchor &a = d.anchor;
        if (a.rel == AnchorRelation::free || !a.blockId) {
            placements.append({d, QPointF(a.dx - g.leftInsetPx + tg::kSideMargin / b, yForDoc(a.dy + g.pageTopInset))});
            continue;
        }
        const std::optional<QRectF> rect = lineOf(*a.blockId);
        if (!rect)
            continue;
        const QPointF point = lockedAnchorPoint(a, *rect);
        placements.append({d, QPointF(point.x() - g.leftInsetPx, point.y() - g.topInsetPx)});
    }
    QList<InkStroke> strokes;
    if (hasInk) {
        for (const InkStroke &stroke : pageInk->strokes) {
            const std::optional<double> refY = pageInkStrokeRefY(stroke);
            if (!refY)
                continue;
            double newY = 0;
            const auto anchor = pageInk->pageInkAnchors.constFind(stroke.id);
            const std::optional<QRectF> line =
                anchor != pageInk->pageInkAnchors.cend() ? lineOf(anchor->blockId) : std::optional<QRectF>();
            if (line)
                newY = line->top() + anchor->dy - g.topInsetPx;
            else
                newY = yForDoc(*refY);
            strokes.append(translatePageInkStroke(stroke, -g.leftInsetPx + tg::kSideMargin / b, newY - *refY));
        }
    }
    const auto renderer = build(std::move(strokes), std::move(placements));
    QCoro::Task<std::optional<QByteArray>> capture = captureToPng(size, *renderer, 2 * b);
    co_return co_await std::move(capture);
}

QCoro::Task<std::optional<QByteArray>> ThumbnailDrawing::render(ThumbnailDrawRequest request) {
    try {
        const Json document = request.document;
        QCoro::Task<std::optional<ThumbnailRenderInputs>> prepare = ThumbnailGenerator::prepareRenderInputs(
            request.resolver, request.diagramImages, request.ink, document, request.sectionsEnabled, request.title,
            thumbGenBase(request.style), request.tags, ThumbnailGenerator::kThumbnailImageScanBlocks);
        std::optional<ThumbnailRenderInputs> inputs = co_await std::move(prepare);
        if (!inputs)
            co_return std::nullopt;
        const double fontSize = request.style.fontSize;
        if (const auto meta = document.find("meta"); meta != document.end() && meta->is_object()) {
            const Json metaCopy = *meta;
            if (std::optional<LockedPageGeometry> g = LockedPageGeometry::fromMeta(&metaCopy);
                g && g->pageLayoutTypeset && g->pageLayoutTypeset->fontSize && g->pageLayoutTypeset->lineHeight &&
                g->contentWidthPx > 0) {
                QCoro::Task<std::optional<QByteArray>> locked =
                    renderLocked(request.decorations, std::move(*inputs), std::move(*g), request.pageInk, fontSize);
                co_return co_await std::move(locked);
            }
        }
        ThumbnailRendererOptions options;
        options.fontSize = fontSize;
        options.width = tg::kWidth;
        options.height = tg::kHeight;
        auto renderer = buildRenderer(*inputs, options);
        const bool hasInk = request.pageInk && request.pageInk->isNotEmpty();
        if (hasInk || !request.decorations.isEmpty()) {
            const QHash<QString, QRectF> rects = renderer->blockRectsById();
            const double s = hasInk ? thumbnailInkScale(request.pageInk->strokes) : tg::kContentWidth / tg::kEditorPageWidth;
            QList<InkStroke> strokes;
            if (hasInk) {
                const PageInkExportData scaled = scalePageInkData(*request.pageInk, s);
                const BlockTopOf blockTop = [&rects](const QString &id) -> std::optional<double> {
                    const auto it = rects.constFind(id);
                    return it == rects.cend() ? std::nullopt : std::optional<double>(it->top());
                };
                for (const InkStroke &stroke : placePageInkByBlock(blockTop, scaled).strokes)
                    strokes.append(translatePageInkStroke(stroke, tg::kSideMargin, 0));
            }
            options.placements = computeThumbnailDecorationPlacements(rects, request.decorations, s);
            options.pageInkStrokes = std::move(strokes);
            options.decorationScale = s;
            renderer = buildRenderer(*inputs, options);
        }
        QCoro::Task<std::optional<QByteArray>> capture =
            captureToPng(QSizeF(tg::kWidth, tg::kHeight), *renderer, tg::kPixelRatio);
        co_return co_await std::move(capture);
    } catch (const std::exception &e) {
        DiagnosticLog::instance().record(QStringLiteral("[Thumb] generate failed: %1 (note %2)").arg(errorMessage(e), request.noteId));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QByteArray>> ThumbnailGeneratorPainter::draw(ThumbnailDrawRequest request) {
    QCoro::Task<std::optional<QByteArray>> drawing = ThumbnailDrawing::render(std::move(request));
    co_return co_await std::move(drawing);
}

} // namespace zd
