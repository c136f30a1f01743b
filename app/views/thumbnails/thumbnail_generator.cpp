#include "views/thumbnails/thumbnail_generator.h"

#include "core/diagnostics/diagnostic_log.h"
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

} // namespace

QCoro::Task<std::optional<QByteArray>> ThumbnailDrawing::captureToPng(QSizeF size, const ThumbnailDocumentRenderer &renderer,
                                                                      double pixelRatio, std::function<void()> painted) {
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
        if (painted)
            painted();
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
    const LockedThumbnailArea area = lockedThumbnailArea(g.contentWidthPx);
    const double b = area.scale;
    const QSizeF size = area.size;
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
        QCoro::Task<std::optional<QByteArray>> capture = captureToPng(size, *renderer, area.pixelRatio);
        co_return co_await std::move(capture);
    }
    const auto probe = build({}, {});
    LockedThumbnailPlacement placed =
        placeOnLockedThumbnail(probe->blockRectsById(), probe->bodyLineHeight(), g, b, decorations, pageInk);
    const auto renderer = build(std::move(placed.strokes), std::move(placed.placements));
    QCoro::Task<std::optional<QByteArray>> capture = captureToPng(size, *renderer, area.pixelRatio);
    co_return co_await std::move(capture);
}

QCoro::Task<std::optional<QByteArray>> ThumbnailDrawing::render(ThumbnailDrawRequest request) {
    try {
        std::optional<Json> meta;
        if (const auto m = request.document.find("meta"); request.document.is_object() && m != request.document.end() &&
                                                         m->is_object())
            meta = *m;
        QCoro::Task<std::optional<ThumbnailRenderInputs>> prepare = ThumbnailGenerator::prepareRenderInputs(
            request.resolver, request.diagramImages, request.ink, std::move(request.document), request.sectionsEnabled,
            request.title, thumbGenBase(request.style), request.tags, ThumbnailGenerator::kThumbnailImageScanBlocks);
        std::optional<ThumbnailRenderInputs> inputs = co_await std::move(prepare);
        if (!inputs)
            co_return std::nullopt;
        const double fontSize = request.style.fontSize;
        if (meta) {
            if (std::optional<LockedPageGeometry> g = LockedPageGeometry::fromMeta(&*meta);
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
        const bool hasInk = request.pageInk && request.pageInk->isNotEmpty();
        const bool measure = hasInk || !request.decorations.isEmpty();
        // Without anything to place the record goes to the one renderer; else a first one measures.
        auto renderer = measure ? buildRenderer(*inputs, options) : buildRenderer(std::move(*inputs), options);
        if (measure) {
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
            renderer.reset();
            renderer = buildRenderer(std::move(*inputs), options);
        }
        QCoro::Task<std::optional<QByteArray>> capture =
            captureToPng(QSizeF(tg::kWidth, tg::kHeight), *renderer, tg::kPixelRatio, std::move(request.painted));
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
