/*
 * Turns a note's blocks into finished print pages in one coroutine run. Pictures and page ink are
 * prepared first for the whole note, then the blocks are divided into pages. A view is built for
 * each shown page, and from those views come the ink pictures and the previews. Views, rectangles
 * and ink share the page index, so they have to be filled in page order.
 */
#include "export/print/print_page_generation.h"

#include <QtDebug>

#include <exception>

namespace zd {

namespace {

// Holds its own share of the flag, so clearing it does not depend on the generator. As a local of
// the coroutine it clears the flag on return, on an exception and when a suspended run is
// destroyed.
struct GeneratingFlag {
    explicit GeneratingFlag(std::shared_ptr<bool> flag) : m_flag(std::move(flag)) { *m_flag = true; }
    ~GeneratingFlag() { *m_flag = false; }
    GeneratingFlag(const GeneratingFlag &) = delete;
    GeneratingFlag &operator=(const GeneratingFlag &) = delete;
    std::shared_ptr<bool> m_flag;
};

} // namespace

QCoro::Task<std::optional<PrintGeneratedPages>> PrintPageGenerator::generatePages(PrintGenerationInputs inputs) {
    // Nothing suspends between this test and setting the flag, so a second call made while the
    // first one waits finds it set and gets none.
    if (*m_generating)
        co_return std::nullopt;
    const GeneratingFlag flag(m_generating);
    PrintGeneratedPages out;
    try {
        // Points become logical pixels at 96 per inch: 72 points give 96 pixels.
        const QSizeF area = inputs.settings.contentSize() * 4.0 / 3.0;
        const std::vector<folivane::DocumentNodePtr> nodes = inputs.nodes;
        QHash<QString, PrintRenderedDiagram> diagrams = co_await m_pre.preRenderDiagrams(nodes);
        QHash<QString, QImage> inkCanvases = co_await m_pre.preRenderInkCanvases(nodes);
        QHash<QString, QImage> canvases = co_await m_pre.preRenderCanvases(nodes, inputs.useEditorBg, inputs.paperColorHex);
        QHash<QString, QImage> images = co_await m_pre.preResolveImages(nodes);
        PageInkExportData ink;
        if (inputs.includePageInk)
            ink = co_await m_pre.decodePageInk(inputs.pageInkBlobId, inputs.pageInkAnchors);

        const PrintPagination pagination(inputs.baseTextStyle, inputs.firstLineIndentEnabled);
        out.pages = pagination.paginateDocumentNodes(nodes, area.width(), area.height(), inputs.headerHeight);
        const int shown = PrintPagination::shownPageCount(out.pages.size());

        // Size and line height come from the pagination even without a base style, so the views
        // are drawn with the same values the page breaks were estimated with.
        folivane::TextStyle base;
        base.fontSize = pagination.fontSize();
        base.height = pagination.lineHeightFactor();
        if (inputs.baseTextStyle) {
            base = *inputs.baseTextStyle;
            base.fontSize = pagination.fontSize();
            base.height = pagination.lineHeightFactor();
        }
        const double inset = PrintPreRenderer::kPageInset;
        const bool needRects = inputs.decorationsShown || (inputs.includePageInk && !inputs.pageInkBlobId.isEmpty());
        for (int i = 0; i < shown; ++i) {
            PrintDocumentRenderer::Inputs in;
            in.nodes = size_t(i) < out.pages.size() ? out.pages[size_t(i)] : PrintPage{};
            in.contentWidth = std::max(0.0, area.width() - 2 * inset);
            in.baseStyle = base;
            in.preResolvedImages = images;
            in.diagramImages = diagrams;
            in.inkCanvasImages = inkCanvases;
            in.canvasImages = canvases;
            in.firstLineIndent = inputs.firstLineIndentEnabled;
            in.orderedListStyle = inputs.orderedListStyle;
            in.typesetMath = inputs.typesetMath;
            out.views.push_back(PrintDocumentRenderer(std::move(in)).build());
            PrintBlockRects rects;
            if (needRects) {
                // View coordinates start inside the page inset, and on the first page below the
                // note header too, so both are added to reach page coordinates.
                const double top = inset + (i == 0 ? inputs.headerHeight : 0);
                const PrintPageView &view = *out.views.back();
                for (const QString &key : view.blockKeys())
                    if (const auto rect = view.blockRect(key))
                        rects.insert(key.mid(int(qstrlen("block:"))), rect->translated(inset, top));
            }
            // Added even when empty, to keep the entries in step with the views.
            out.blockRects.push_back(std::move(rects));
        }
        std::vector<std::optional<PrintBlockRects>> pageRects(out.blockRects.begin(), out.blockRects.end());
        out.pageInkPngs = co_await m_pre.buildFullPageInkPngs(ink, shown, pageRects, inputs.editor, inputs.settings);
        std::vector<const PrintPageView *> views;
        for (const auto &view : out.views)
            views.push_back(view.get());
        out.previews = PrintPreRenderer::capturePages(views, area, PrintPreRenderer::kPreviewPixelRatio, inputs.headerHeight, inputs.paintHeader);
    } catch (...) {
        // Rethrown only to read the message; an exception not derived from std::exception keeps
        // the generic text.
        QString what = QStringLiteral("unknown error");
        try {
            std::rethrow_exception(std::current_exception());
        } catch (const std::exception &e) {
            what = QString::fromUtf8(e.what());
        } catch (...) {
        }
        qWarning().noquote() << "[PrintPreview] generate pages error: " + what;
        // Pages and views finished before the error stay in the result; only the previews are
        // emptied.
        out.previews = PrintPageCaptures{};
    }
    co_return out;
}

} // namespace zd
