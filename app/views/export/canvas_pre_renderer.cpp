/*
 * Turns the canvas blocks of an export into PNG pictures. preRenderAll() walks the documents and
 * hands each usable canvas to renderCanvasPng(), then stores the picture as a resource of the
 * document and points the block at it. renderCanvasPng() loads the canvas's pictures first, draws
 * an off-screen widget once to make it ask for them, waits, and then draws the final image. A
 * canvas that cannot be read or drawn is logged and left without a picture, and the export goes
 * on.
 */
#include "views/export/canvas_pre_renderer.h"

#include "core/canvas/canvas_data.h"
#include "export/image_pin.h"
#include "views/canvas/canvas_node_renderers.h"
#include "views/canvas/canvas_node_views.h"
#include "views/canvas/infinite_canvas_widget.h"

#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>

namespace zd {

namespace {

// How long the pictures of one canvas may take to load and decode before it is drawn anyway
// (their placeholders then show).
constexpr qint64 kPictureWaitMs = 15000;

bool isPictureNode(const CanvasNode &node) {
    if (node.type != QLatin1String("image"))
        return false;
    // A missing or empty mime type is accepted, since the node already says it is an image; a mime
    // type such as "application/pdf" is refused.
    if (node.mime && !node.mime->isEmpty() && !node.mime->startsWith(QLatin1String("image/")))
        return false;
    // Callers dereference resourceId without another test, so it must be present and not empty
    // here.
    return node.resourceId && !node.resourceId->isEmpty();
}

} // namespace

QCoro::Task<void> CanvasPreRenderer::preRenderAll(QList<ExportDocument> &documents, const ExportContext &context) {
    // Paper, font and size follow the editor only in the as-editor mode. Otherwise the canvas is
    // drawn on white, with no font family given and a size of 13; the same white and 13 also stand
    // in for values the options lack.
    const bool asEditor = context.options.colorMode == ExportColorMode::asEditor;
    const QString paper = asEditor ? context.options.paperColorHex.value_or(QStringLiteral("#FFFFFF")) : QStringLiteral("#FFFFFF");
    const std::optional<QString> family = asEditor ? context.options.editorFontFamily : std::nullopt;
    const double size = asEditor ? context.options.editorFontSize.value_or(13) : 13;
    for (ExportDocument &doc : documents) {
        for (ExportBlock &block : doc.blocks) {
            if (block.type != ExportBlockType::canvas)
                continue;
            auto data = block.attrs->find("canvasData");
            if (data == block.attrs->end() || !data->is_object())
                continue;
            // Decoded here to skip unreadable and empty canvases with a log line that names the
            // block and the note; renderCanvasPng() decodes the JSON again for itself.
            CanvasData canvas;
            try {
                canvas = CanvasData::fromJson(*data);
            } catch (const std::exception &e) {
                qWarning().noquote() << "[CanvasPreRenderer] canvas" << block.id << "of note" << doc.noteId
                                     << "unreadable, exported without a picture:" << errorMessage(e);
                continue;
            }
            if (canvas.nodes.isEmpty())
                continue;
            const QString noteId = doc.noteId;
            const ExportCallbacks::ResolveResource resolve = context.resolveResource;
            // The loader holds its own copies of the callback and the note id, because it is
            // called later, while this coroutine is suspended.
            AttachmentLoader loader = [resolve, noteId](QString resourceId) -> QCoro::Task<std::optional<QByteArray>> {
                if (!resolve)
                    co_return std::nullopt;
                co_return co_await resolve(noteId, resourceId);
            };
            // renderCanvasPng() takes the JSON by reference and suspends, so it is given a copy
            // that lives in this frame until the call is done.
            const Json canvasJson = *data;
            const std::optional<QByteArray> png = co_await renderCanvasPng(canvasJson, paper, loader, family, size);
            if (!png)
                continue;
            // Note "n1" with block "b2" gives the id "canvas_n1_b2" and the file
            // "canvas_n1_b2.png". Only the file name is cleaned below; the id stays as it is,
            // since the block refers to it.
            const QString id = QStringLiteral("canvas_") + doc.noteId + QLatin1Char('_') + block.id;
            // Ids come from the stored note: its file name keeps no path separators, so a block
            // id such as "a/../../b" names a plain file in the export's folder.
            QString fileName = id + QStringLiteral(".png");
            for (QChar &c : fileName)
                if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20)
                    c = QLatin1Char('_');
            doc.resources.insert(id, ResolvedResource(*png, kHeight, id, QStringLiteral("image/png"), kWidth, fileName));
            // The canvas data stays in the attributes; the picture's id, type and alignment are
            // added beside it.
            Json &attrs = block.attrs.get();
            attrs["resourceId"] = toStd(id);
            attrs["mime"] = "image/png";
            attrs["align"] = "center";
        }
    }
}

QCoro::Task<std::optional<QByteArray>> CanvasPreRenderer::renderCanvasPng(const Json &canvasData, QString paperColorHex,
                                                                          AttachmentLoader loader,
                                                                          std::optional<QString> fontFamily,
                                                                          double fontSize) {
    auto data = std::make_shared<CanvasData>();
    try {
        *data = CanvasData::fromJson(canvasData);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[CanvasPreRenderer] canvas unreadable:" << errorMessage(e);
        co_return std::nullopt;
    }
    if (data->nodes.isEmpty())
        co_return std::nullopt;
    registerBuiltInCanvasRenderers();

    // The canvas's pictures are fetched before it is drawn, and held decoded until it is.
    auto preloaded = std::make_shared<QHash<QString, QByteArray>>();
    QList<ImagePin> pins;
    for (const CanvasNode &node : std::as_const(data->nodes)) {
        // Nodes that share a resource load it once. A load that failed or came back empty is not
        // stored, so the next node with the same id tries again.
        if (!isPictureNode(node) || preloaded->contains(*node.resourceId) || !loader)
            continue;
        try {
            const std::optional<QByteArray> bytes = co_await loader(*node.resourceId);
            if (!bytes || bytes->isEmpty())
                continue;
            preloaded->insert(*node.resourceId, *bytes);
            // The bytes are kept even when they cannot be pinned; the pin only holds the decoded
            // image until it is released at the end.
            if (std::optional<ImagePin> pin = co_await ImagePin::pin(*bytes))
                pins.append(*pin);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[CanvasPreRenderer] picture" << *node.resourceId << "not loaded:" << errorMessage(e);
        }
    }

    InfiniteCanvasHost host;
    host.onChanged = [](CanvasData &) {};
    host.readOnly = true;
    host.paperColor = paperColorHex;
    host.fontFamily = fontFamily;
    host.baseFontSize = fontSize;
    // Serves the bytes fetched above and asks the real loader only for a resource that is not
    // among them.
    host.resourceLoader = [preloaded, loader](QString resourceId) -> QCoro::Task<std::optional<QByteArray>> {
        if (auto it = preloaded->constFind(resourceId); it != preloaded->cend())
            co_return *it;
        if (!loader)
            co_return std::nullopt;
        co_return co_await loader(resourceId);
    };
    // Drawn off screen: the view is shown only to the painter, never on a display.
    auto view = std::make_unique<InfiniteCanvasWidget>(data, std::move(host));
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->resize(kWidth, kHeight);
    view->show();
    // Each wait below lets the event loop run, in which the view could be destroyed, so the guard
    // is tested after a wait before the view is used.
    QPointer<InfiniteCanvasWidget> guard(view.get());

    std::optional<QByteArray> png;
    try {
        // Two turns of the event loop let the view handle the events of being shown and resized
        // before it is fitted and drawn.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        // One draw at the export's fit asks for every picture at the size the export shows it;
        // the export then waits for them before it draws for real.
        InfiniteCanvasWidgetState::FitArgs fit;
        fit.padding = 40;
        fit.maxZoom = 5;
        view->state().fitToView(fit);
        view->state().renderContent(kPixelRatio);
        QElapsedTimer waited;
        waited.start();
        // Looks every 5 ms whether pictures are still pending, and gives up after kPictureWaitMs
        // so that one stuck picture cannot hold up the export.
        while (guard && view->nodeViews() && view->nodeViews()->pendingCount() > 0 && waited.elapsed() < kPictureWaitMs)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        if (guard && view->nodeViews() && view->nodeViews()->pendingCount() > 0)
            qWarning() << "[CanvasPreRenderer] pictures still loading after" << kPictureWaitMs << "ms; drawn with placeholders";
        if (guard)
            png = co_await view->state().exportToPng(kPixelRatio);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[CanvasPreRenderer] drawing failed:" << errorMessage(e);
        png.reset();
    }
    // If something else deleted the view, the unique_ptr must give up its pointer, or the reset
    // below would delete it a second time.
    if (!guard)
        (void)view.release(); // destroyed elsewhere already
    view.reset();
    // Released only after the view is gone, so the decoded pictures last through the final draw.
    // Drawing errors are caught above, so this is reached after a failure too.
    for (ImagePin &pin : pins)
        pin.release();
    if (!png)
        qWarning() << "[CanvasPreRenderer] canvas not drawn; exported without a picture";
    co_return png;
}

} // namespace zd
