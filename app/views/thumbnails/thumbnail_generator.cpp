/*
 * Turns a draw request into PNG bytes through a chain of coroutines. The request's document
 * becomes a render record, its formulas are typeset against a trial layout, and a renderer built
 * from the record is painted into an image that a worker encodes. Notes whose meta holds a
 * complete locked page geometry take a separate path that lays them out in page pixels. On both
 * paths decorations and ink need a first renderer to measure the blocks, then a second one built
 * with the placements. Formulas come before measuring, because block rectangles depend on them.
 * Exceptions end in a log entry and an empty result.
 */
#include "views/thumbnails/thumbnail_generator.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/math/math_typeset_service.h"
#include "utils/errors.h"
#include "views/thumbnails/thumbnail_formula_source.h"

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

// Carries over the style values that the document's own overrides may replace. The font size is
// not among them: render passes it on through the renderer options.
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

// Runs on a worker thread, so it touches nothing but the image it is given. A buffer that does not
// open and a failed write both give none.
std::optional<QByteArray> thumbGenEncodePng(const QImage &image) {
    QBuffer buffer;
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return std::nullopt;
    return buffer.data();
}

// Whether any block record holds a formula: a display formula or an inline one in its text.
bool thumbGenHasFormulas(const Json &value, int depth = 0) {
    // The cap bounds the recursion on deeply nested data. The outer value has depth 0, so
    // containers at depth 65 are not looked into and count as holding no formula.
    if (depth > 64)
        return false;
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if ((it.key() == "type" && it->is_string() && it->get_ref<const std::string &>() == "math_block") ||
                (it.key() == "kind" && it->is_string() && it->get_ref<const std::string &>() == "math_inline_new"))
                return true;
            if ((it->is_object() || it->is_array()) && thumbGenHasFormulas(*it, depth + 1))
                return true;
        }
    } else if (value.is_array()) {
        for (const Json &item : value)
            if ((item.is_object() || item.is_array()) && thumbGenHasFormulas(item, depth + 1))
                return true;
    }
    return false;
}

// Typesets the formulas the page shows when `layOut` lays it out, and gives the record them.
// False when the typesetter did not answer in time.
QCoro::Task<bool> thumbGenTypesetFormulas(ThumbnailRenderInputs &inputs,
                                          std::function<void(const ThumbnailRenderInputs &)> layOut, double pixelRatio,
                                          ThumbnailFormulaTypesetting formulas) {
    // A page without formulas skips the trial layout and the wait; true tells the caller to go on.
    if (!thumbGenHasFormulas(inputs.blocks))
        co_return true;
    // The probe holds references to the record and to layOut. Both stay valid because this
    // coroutine's frame and the caller's remain until the await below is over.
    std::function<void(std::shared_ptr<const ThumbnailFormulaSource>)> probe =
        [&inputs, &layOut](std::shared_ptr<const ThumbnailFormulaSource> source) {
            // The record's earlier formulas are put back after the trial layout, so a probe's
            // source does not stay in it.
            const std::shared_ptr<const ThumbnailFormulaSource> before = inputs.formulas;
            inputs.formulas = std::move(source);
            layOut(inputs);
            inputs.formulas = before;
        };
    MathTypesetService &typesetter = formulas.typesetter ? *formulas.typesetter : mathTypesetService();
    QCoro::Task<std::optional<std::shared_ptr<const ThumbnailFormulaSet>>> typeset =
        ThumbnailFormulas::prepare(std::move(probe), typesetter, pixelRatio, formulas.waitLimit);
    std::optional<std::shared_ptr<const ThumbnailFormulaSet>> set = co_await std::move(typeset);
    // Two kinds of empty are told apart: no outer value means the wait ran out and the drawing is
    // given up, while a null set inside it leaves the record's formulas as they were and counts as
    // success.
    if (!set)
        co_return false;
    if (*set)
        inputs.formulas = *set;
    co_return true;
}

} // namespace

// The renderer is taken by reference and must live until the painting is done; both callers keep
// it in their own frame while they await this. `size` is in layout units, and the pixel ratio
// turns it into image pixels.
QCoro::Task<std::optional<QByteArray>> ThumbnailDrawing::captureToPng(QSizeF size, const ThumbnailDocumentRenderer &renderer,
                                                                      double pixelRatio, std::function<void()> painted) {
    try {
        // An ordinary thumbnail is 300 × 400 at ratio 2, so 600 × 800. A locked page may have a
        // size and ratio with fractions, which the rounding absorbs.
        const QSize pixels(qRound(size.width() * pixelRatio), qRound(size.height() * pixelRatio));
        // A size that rounds to zero is thrown and caught below, so it is logged like any other
        // failure.
        if (pixels.isEmpty())
            throw FormatError(QStringLiteral("nothing to capture at %1x%2").arg(pixels.width()).arg(pixels.height()));
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        // Set before the painter is opened, so that painting uses layout units and Qt scales them
        // to pixels.
        image.setDevicePixelRatio(pixelRatio);
        image.fill(Qt::white);
        {
            // The inner block ends the painter before the image is copied for the worker.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.setRenderHint(QPainter::TextAntialiasing);
            painter.setClipRect(QRectF(QPointF(0, 0), size));
            // The page is centred at the top, as a narrower page would sit.
            renderer.paint(&painter, QPointF(std::max(0.0, (size.width() - renderer.width()) / 2), 0));
        }
        // Called between painting and encoding, so the caller learns that the drawing is over
        // without waiting for the PNG. An exception from it would also end in the handler below.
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

// Needs a geometry with a page typeset and a content width above 0: the typeset is dereferenced
// unchecked and the width is a divisor. render tests both before it comes here.
QCoro::Task<std::optional<QByteArray>> ThumbnailDrawing::renderLocked(QList<Decoration> decorations,
                                                                      ThumbnailRenderInputs inputs,
                                                                      LockedPageGeometry g,
                                                                      std::optional<PageInkExportData> pageInk,
                                                                      double fontSize, ThumbnailFormulaTypesetting formulas,
                                                                      std::function<void()> painted) {
    // For a content width of 680 the scale is 272 / 680 = 0.4, the area 750 × 1000 and the pixel
    // ratio 0.8, which again gives 600 × 800 pixels.
    const LockedThumbnailArea area = lockedThumbnailArea(g.contentWidthPx);
    const double b = area.scale;
    const QSizeF size = area.size;
    const NoteStyleOverride typeset = *g.pageLayoutTypeset;
    // Each call copies the record, so it can be used several times. It reads `inputs` by
    // reference, so formulas stored there later are seen by the next build.
    const auto build = [&](QList<InkStroke> strokes, QList<DecorationPlacement> placements) {
        ThumbnailRendererOptions o;
        o.placements = std::move(placements);
        o.pageInkStrokes = std::move(strokes);
        // Relative to a font size of 16.5: a page set in 22 gives about 1.33, and a page without a
        // size gives 1.
        o.decorationScale = typeset.fontSize.value_or(16.5) / 16.5;
        o.fontSize = fontSize;
        o.width = size.width();
        o.height = size.height();
        o.lockedTypeset = typeset;
        // Undoes the capture's shrinking for insets: a scale of 0.4 gives 2.5.
        // placeOnLockedThumbnail divides its side margin by the same scale.
        o.insetScale = 1 / b;
        return buildRenderer(inputs, o);
    };
    {
        // The argument can be ignored because the typesetting step changes and passes the very
        // record that `build` reads. The rectangles are dropped; only the layout pass is wanted.
        std::function<void(const ThumbnailRenderInputs &)> layOut = [&](const ThumbnailRenderInputs &) {
            (void)build({}, {})->blockRectsById();
        };
        QCoro::Task<bool> typeset = thumbGenTypesetFormulas(inputs, std::move(layOut), area.pixelRatio, formulas);
        const bool ready = co_await std::move(typeset);
        if (!ready)
            co_return std::nullopt;
    }
    const bool hasInk = pageInk && pageInk->isNotEmpty();
    if (!hasInk && decorations.isEmpty()) {
        const auto renderer = build({}, {});
        QCoro::Task<std::optional<QByteArray>> capture = captureToPng(size, *renderer, area.pixelRatio, std::move(painted));
        co_return co_await std::move(capture);
    }
    // This renderer only measures. Placements are fixed when a renderer is built, so the one that
    // paints has to be a new one.
    const auto probe = build({}, {});
    LockedThumbnailPlacement placed =
        placeOnLockedThumbnail(probe->blockRectsById(), probe->bodyLineHeight(), g, b, decorations, pageInk);
    const auto renderer = build(std::move(placed.strokes), std::move(placed.placements));
    QCoro::Task<std::optional<QByteArray>> capture = captureToPng(size, *renderer, area.pixelRatio, std::move(painted));
    co_return co_await std::move(capture);
}

// The request is taken by value and lives in this coroutine's frame across all waits. Whatever
// throws on the way is logged with the note's id and gives none.
QCoro::Task<std::optional<QByteArray>> ThumbnailDrawing::render(ThumbnailDrawRequest request,
                                                                ThumbnailFormulaTypesetting formulas) {
    try {
        // Copied now because the document is moved into the preparation below, while the locked
        // geometry is read from meta afterwards.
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
        // The preparation does not fill in the tag colours, so they are added here.
        inputs->tagColors = request.tagColors;
        const double fontSize = request.style.fontSize;
        if (meta) {
            // The locked path needs the geometry, a typeset with both font size and line height,
            // and a width above 0. If one is lacking, the note is drawn as an ordinary page.
            if (std::optional<LockedPageGeometry> g = LockedPageGeometry::fromMeta(&*meta);
                g && g->pageLayoutTypeset && g->pageLayoutTypeset->fontSize && g->pageLayoutTypeset->lineHeight &&
                g->contentWidthPx > 0) {
                // The record is moved away here, which is fine only because this branch returns.
                QCoro::Task<std::optional<QByteArray>> locked =
                    renderLocked(request.decorations, std::move(*inputs), std::move(*g), request.pageInk, fontSize, formulas,
                                 std::move(request.painted));
                co_return co_await std::move(locked);
            }
        }
        ThumbnailRendererOptions options;
        options.fontSize = fontSize;
        options.width = tg::kWidth;
        options.height = tg::kHeight;
        {
            // Unlike the locked path, this one builds from the record it is handed.
            std::function<void(const ThumbnailRenderInputs &)> layOut = [&options](const ThumbnailRenderInputs &probe) {
                (void)buildRenderer(probe, options)->blockRectsById();
            };
            QCoro::Task<bool> typeset = thumbGenTypesetFormulas(*inputs, std::move(layOut), tg::kPixelRatio, formulas);
            const bool ready = co_await std::move(typeset);
            if (!ready)
                co_return std::nullopt;
        }
        const bool hasInk = request.pageInk && request.pageInk->isNotEmpty();
        const bool measure = hasInk || !request.decorations.isEmpty();
        // Without anything to place the record goes to the one renderer; else a first one measures.
        auto renderer = measure ? buildRenderer(*inputs, options) : buildRenderer(std::move(*inputs), options);
        if (measure) {
            // Kept as a value, since the renderer it came from is released before the final one is
            // built.
            const QHash<QString, QRectF> rects = renderer->blockRectsById();
            // One factor serves ink and decorations alike, so they stay aligned. Without ink it is
            // 272 / 700, about 0.389.
            const double s = hasInk ? thumbnailInkScale(request.pageInk->strokes) : tg::kContentWidth / tg::kEditorPageWidth;
            QList<InkStroke> strokes;
            if (hasInk) {
                // The ink is scaled before it is placed, because the block tops it is matched with
                // are already in thumbnail units. The side margin is added last and is not scaled.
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
            // The measuring renderer is freed before the next is built. The record may be moved
            // now, as this is its last use.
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
    QCoro::Task<std::optional<QByteArray>> drawing = ThumbnailDrawing::render(std::move(request), m_formulas);
    co_return co_await std::move(drawing);
}

} // namespace zd
