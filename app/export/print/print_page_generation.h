#pragma once
// One page generation of the print preview: prepare pictures, decode page ink, divide the
// blocks into pages, build a page view per page, collect block rectangles, rasterise page ink
// per page and capture the previews. The preview measures its note header and hands the
// height in; one generation runs at a time per generator.
#include "export/print/print_pagination.h"
#include "export/print/print_prerender.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace zd {

struct PrintGenerationInputs {
    std::vector<folivane::DocumentNodePtr> nodes;
    PrintSettings settings{PaperSize::a4, PrintOrientation::portrait, PrintMargin::standard, std::nullopt};
    std::optional<folivane::TextStyle> baseTextStyle;
    bool firstLineIndentEnabled = false;
    // The note header and its 16-pixel gap above the first page's blocks; 0 for none.
    double headerHeight = 0;
    bool includePageInk = false;
    bool useEditorBg = false;
    QString paperColorHex = QStringLiteral("#FFFFFF");
    QString pageInkBlobId;
    QHash<qint64, PageInkAnchor> pageInkAnchors;
    PrintEditorPageGeometry editor;
    // Block rectangles are wanted for decorations even without page ink.
    bool decorationsShown = false;
    QString orderedListStyle = QStringLiteral("simple");
    PrintMathTypesetter typesetMath;
    // Paints the note header at the top of page one's capture; none paints no header.
    PrintPreRenderer::PagePainter paintHeader;
};

struct PrintGeneratedPages {
    // The pages as divided, every one of them, and the views built for the first 100.
    std::vector<PrintPage> pages;
    std::vector<std::unique_ptr<PrintPageView>> views;
    // Per built page: block id to rectangle in the page's coordinates (inset and header
    // included); empty maps unless rectangles were needed.
    std::vector<PrintBlockRects> blockRects;
    std::vector<std::optional<QByteArray>> pageInkPngs;
    // Page images of the printable area, blocks past the page's edge cut off.
    PrintPageCaptures previews;
    // Pages divided but not built; the preview says "100 of N pages"
    // (`PrintPagination::truncatedPagesNotice`).
    bool truncated() const { return pages.size() > views.size(); }
    int pageCount() const { return int(views.size()); }
};

class PrintPageGenerator {
public:
    explicit PrintPageGenerator(PrintPreRenderServices services) : m_pre(std::move(services)) {}

    bool isGenerating() const { return *m_generating; }
    // None while another generation runs. On an error the result holds no page images
    // (logged); single pictures or captures that fail are left out as the preparation says.
    QCoro::Task<std::optional<PrintGeneratedPages>> generatePages(PrintGenerationInputs inputs);

private:
    PrintPreRenderer m_pre;
    std::shared_ptr<bool> m_generating = std::make_shared<bool>(false);
};

} // namespace zd
