#pragma once
// What the print preview prepares before it builds its page views: decoded pictures of the
// note's images, table-cell images, canvases, ink canvases and diagrams, the page ink placed
// on each printed page and rasterised over the whole page, and the captured page previews.
// The drawing services that need widgets or a diagram engine are handed in by the preview;
// a step whose service is missing prepares nothing. Every item is prepared on its own: one
// that fails is logged and left out, and the page view draws its own fallback for it.
#include "core/ink/ink_canvas_attrs.h"
#include "core/ink/ink_stroke.h"
#include "export/models/page_ink_export.h"
#include "export/print/print_document_renderer.h"
#include "export/print/print_settings.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

class QPainter;

namespace zd {

// A diagram as the render service gives it: its PNG (none when it drew none) and the PNG
// pixels per logical pixel (none for 1).
struct PrintDiagramPng {
    std::optional<QByteArray> png;
    std::optional<double> renderScale;
};

struct PrintPreRenderServices {
    using AssetLoader = std::function<QCoro::Task<std::optional<QByteArray>>(QString assetId)>;
    // The image bytes behind a reference ("att://<id>" and the like); none: nothing is fetched.
    PrintImageResolver imageResolver;
    // A canvas's stored map drawn on the paper colour, assets fetched through the loader; none
    // for a canvas without nodes.
    std::function<QCoro::Task<std::optional<QByteArray>>(QVariantMap canvasData, QString paperColorHex, AssetLoader assets)>
        renderCanvas;
    // An ink canvas with its paper and own decorations and these strokes, as PNG.
    std::function<QCoro::Task<QByteArray>(InkCanvasAttrs attrs, QList<InkStroke> strokes)> rasterizeInkCanvas;
    // A Mermaid diagram source drawn by the render service.
    std::function<QCoro::Task<PrintDiagramPng>(QString source)> renderDiagram;
    // Strokes on a transparent page of `size` pixels at `pixelRatio`; none for no strokes.
    std::function<QCoro::Task<std::optional<QByteArray>>(QSizeF size, QList<InkStroke> strokes, double pixelRatio)>
        rasterizePageInk;
};

// The editor's page geometry, by which strokes without a block on the printed page are placed.
struct PrintEditorPageGeometry {
    double marginTopPx = 0;
    double pageHeightPx = 0;
};

// Block id to the block's rectangle in its page view.
using PrintBlockRects = QHash<QString, QRectF>;

// The captured previews: one PNG per captured page, and the pages that could not be captured.
struct PrintPageCaptures {
    std::vector<QByteArray> pngs;
    std::vector<int> failedPages;
    // Printing from these would leave pages out.
    bool complete() const { return failedPages.empty(); }
};

class PrintPreRenderer {
public:
    static constexpr double kPreviewPixelRatio = 2;
    static constexpr double kPageInkPixelRatio = 3;
    // A page view pads its content by this much on every side.
    static constexpr double kPageInset = 16;

    explicit PrintPreRenderer(PrintPreRenderServices services) : m_services(std::move(services)) {}

    // Image node URLs as stored, and table-cell image ids ("att://" put before an id without
    // "://"), each fetched once, decoded to their first frame.
    QCoro::Task<QHash<QString, QImage>> preResolveImages(std::vector<folivane::DocumentNodePtr> nodes) const;
    // Canvas blocks by node id, drawn on white or, with `useEditorBg`, on `paperColorHex`.
    QCoro::Task<QHash<QString, QImage>> preRenderCanvases(std::vector<folivane::DocumentNodePtr> nodes, bool useEditorBg,
                                                           QString paperColorHex) const;
    // Ink canvas blocks by node id, with their strokes when the blob can be fetched, paper always.
    QCoro::Task<QHash<QString, QImage>> preRenderInkCanvases(std::vector<folivane::DocumentNodePtr> nodes) const;
    // Each distinct diagram source drawn once, by its source text.
    QCoro::Task<QHash<QString, PrintRenderedDiagram>> preRenderDiagrams(std::vector<folivane::DocumentNodePtr> nodes) const;
    // The note's page ink and its anchors; empty when there is no blob or it cannot be read.
    QCoro::Task<PageInkExportData> decodePageInk(QString pageInkBlobId, QHash<qint64, PageInkAnchor> anchors) const;

    // The strokes of printed page `pageIndex` in page-view coordinates: anchored to a block on
    // this page they keep their distance from its top; others go by the editor's page geometry.
    static QList<InkStroke> buildPageInkStrokesForPage(const PageInkExportData &ink, int pageIndex,
                                                       const std::optional<PrintBlockRects> &rects,
                                                       const PrintEditorPageGeometry &editor);
    // One transparent full-page PNG (margins included) per page, none for a page without strokes.
    QCoro::Task<std::vector<std::optional<QByteArray>>> buildFullPageInkPngs(PageInkExportData ink, int pageCount,
                                                                             std::vector<std::optional<PrintBlockRects>> rects,
                                                                             PrintEditorPageGeometry editor,
                                                                             PrintSettings settings) const;
    // Each page view captured as PNG at `pixelRatio`; a missing view or failed encoding is
    // logged and named in `failedPages`.
    static PrintPageCaptures capturePagePreviews(const std::vector<const PrintPageView *> &pages,
                                                 double pixelRatio = kPreviewPixelRatio);
    // The printed page area of `pageArea` logical pixels on white, the view's blocks placed at
    // the inset (and `topOffset` lower), whatever passes the area's edge cut off; `underlay`
    // paints first (the note header of page one). A null image when it cannot be drawn.
    using PagePainter = std::function<void(QPainter &painter, const QRectF &area)>;
    static QImage pageImage(const PrintPageView &view, const QSizeF &pageArea, double pixelRatio, double topOffset = 0,
                            const PagePainter &underlay = {});
    // The same page drawn onto `painter` (a printer's, say), its area at the painter's origin
    // in logical pixels: text stays text on a device that keeps it.
    static void paintPage(QPainter &painter, const PrintPageView &view, const QSizeF &pageArea, double topOffset = 0,
                          const PagePainter &underlay = {});
    // The pages captured as page images (see `pageImage`); the first page gets the underlay.
    static PrintPageCaptures capturePages(const std::vector<const PrintPageView *> &pages, const QSizeF &pageArea,
                                          double pixelRatio = kPreviewPixelRatio, double firstPageTop = 0,
                                          const PagePainter &firstPageUnderlay = {});

    // The image of the bytes' first frame; a null image when they do not decode.
    static QImage decodeFirstFrame(const QByteArray &bytes);

private:
    static PrintPageCaptures captureEach(const std::vector<const PrintPageView *> &pages,
                                         const std::function<QImage(const PrintPageView &, size_t)> &draw);
    PrintPreRenderServices m_services;
};

} // namespace zd
