/*
 * Turns notes into one PDF: each note's blocks become flow elements, are laid out into pages and
 * painted through a single painter into an in-memory buffer. renderToBytes and renderBatch both
 * lead to renderDocuments, which loads the fonts, resolves theme and layout, opens the writer and
 * calls renderDocument once per note. A Run carries the state the notes share, above all the count
 * of pages written, which numbers pages and shifts link and outline marks to their place in the
 * whole file. The marks and document info are added to the bytes after the painter has ended. The
 * page space of the current note is kept in m_pageSpace and has to be set before blocks are built,
 * because the split helpers read it.
 */
#include "export/renderers/pdf_semantic_renderer.h"

#include "export/export_service.h"
#include "export/layout/export_rhythm.h"
#include "export/layout/page_decorator.h"
#include "export/renderers/pdf_document_info.h"
#include "export/renderers/pdf_document_structure.h"
#include "export/renderers/pdf_text_elements.h"
#include "export/typography/typography_service.h"
#include "utils/date_display.h"
#include "utils/errors.h"

#include <QBuffer>
#include <QDebug>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSet>

#include <nlohmann/json.hpp>

namespace zd {

namespace {

// The author goes in only with the document info added after painting, while the creator is also
// set on the writer itself.
const QString kAuthor = QStringLiteral("Zodozad Erire");
const QString kCreator = QStringLiteral("Zodozad Erire Export");

// The run's header or footer band of one page, as an element of its own height.
PdfElementRef pageBand(std::optional<PageHeaderContent> header, std::optional<PageFooterContent> footer) {
    // A header wins if both are given; the callers pass one and leave the other unset. The drawing
    // functions own a copy of the content, because they run after this call has returned.
    if (header) {
        const double h = pageHeaderHeight(*header);
        return std::make_shared<PdfFixedBox>(h, [header = *header](PdfFlowContext &ctx, const QRectF &rect) {
            // The flow context may come without a painter, and then nothing is drawn.
            if (ctx.painter) paintPageHeader(*ctx.painter, rect, header);
        });
    }
    if (footer) {
        const double h = pageFooterHeight(*footer);
        return std::make_shared<PdfFixedBox>(h, [footer = *footer](PdfFlowContext &ctx, const QRectF &rect) {
            if (ctx.painter) paintPageFooter(*ctx.painter, rect, footer);
        });
    }
    // With neither band the page still gets an element, of height 0, so a page part does not have
    // to be null.
    return pdfSpacer(0);
}

// The list keeps the order of first appearance and the set answers whether a value was seen. Empty
// values are dropped, so callers can pass a missing formula as an empty string.
void addUnique(QStringList &list, QSet<QString> &seen, const QString &value) {
    if (value.isEmpty() || seen.contains(value)) return;
    seen.insert(value);
    list.append(value);
}

void collectInline(const ExportTextRun &run, QStringList &list, QSet<QString> &seen) {
    for (const ExportSpan &span : run.spans)
        if (span.type == ExportSpanType::mathInline) addUnique(list, seen, span.latex().value_or(QString()).trimmed());
}

} // namespace

// State of one export run, shared by all its notes. The writer and painter are borrowed from a
// block inside renderDocuments and must not be used after it ends. The fonts and the decorator are
// owned here and therefore outlive the elements that refer to them.
struct PdfSemanticRenderer::Run {
    ExportOptions options;
    ExportTheme theme;
    LayoutSpec layout;
    ResolvedLayout resolved;
    std::shared_ptr<const PdfFontSet> fonts;
    BlockStyleMap styles;
    std::unique_ptr<PageDecorator> decorator;
    std::optional<QColor> pageBackground;
    QPdfWriter *writer = nullptr;
    QPainter *painter = nullptr;
    // Pages started so far over all notes. Zero also means that the painter has not begun yet, so
    // it may only be raised once begin has succeeded.
    int pagesWritten = 0;
    // Links and headings of every note, pages counted over the whole file.
    PdfMarks marks;
};

PdfSemanticRenderer::PdfSemanticRenderer(TypographyService *typography)
    : m_typography(typography ? typography : &TypographyService::instance()) {}

// Trims and lowercases before the lookup, so " C++ " becomes "c++" and then "cpp". A name not in
// the table comes back trimmed and in lower case.
QString PdfSemanticRenderer::normalizeLanguage(const QString &language) {
    const QString l = language.trimmed().toLower();
    static const QHash<QString, QString> names{
        {"js", "javascript"},   {"ts", "typescript"},   {"py", "python"},       {"rb", "ruby"},
        {"sh", "bash"},         {"shell", "bash"},      {"zsh", "bash"},        {"yml", "yaml"},
        {"md", "markdown"},     {"objc", "objectivec"}, {"objective-c", "objectivec"},
        {"c++", "cpp"},         {"c#", "csharp"},       {"f#", "fsharp"},       {"ps", "powershell"},
        {"ps1", "powershell"},  {"dockerfile", "docker"}, {"tex", "latex"},
    };
    return names.value(l, l);
}

ExportTheme PdfSemanticRenderer::getTheme(const ExportOptions &options) {
    return editorAdaptedPdfTheme(ExportTheme::professional(), options);
}

MarginSpec PdfSemanticRenderer::marginFromOption(const PdfExportOptions &options) {
    if (options.customMargins) {
        const PageMargins &m = *options.customMargins;
        const double k = 72.0 / 25.4;
        return MarginSpec{m.left * k, m.top * k, m.right * k, m.bottom * k};
    }
    switch (options.margin) {
    case PrintMargin::none: return MarginSpec{0, 0, 0, 0};
    case PrintMargin::narrow: return MarginSpec{36, 36, 36, 36};
    case PrintMargin::standard: return MarginSpec{74, 68, 62, 68};
    case PrintMargin::wide: return MarginSpec{72, 90, 108, 108};
    }
    // Reached when the option holds a value outside the enum; it gets the standard margins.
    return MarginSpec{74, 68, 62, 68};
}

// Starts from the A4 preset and overwrites paper size, orientation, margins and both bands with
// the options.
LayoutSpec PdfSemanticRenderer::getLayoutSpec(const ExportOptions &options) {
    const PdfExportOptions &pdf = options.pdf;
    LayoutSpec spec = LayoutPresets::a4Standard();
    spec.paperSize = pdf.paperSize;
    spec.orientation = pdf.orientation;
    spec.margins = marginFromOption(pdf);
    if (pdf.showFooter) {
        FooterSpec footer;
        footer.position = PageNumberPosition::bottomCenter;
        footer.showTotal = false;
        footer.fontScale = 0.8;
        footer.showSeparator = true;
        spec.footer = footer;
    } else {
        // Clears whatever footer the preset carries, so that switching it off holds; the header
        // below is treated the same way.
        spec.footer.reset();
    }
    if (pdf.showHeader) {
        HeaderSpec header;
        header.templateText = QStringLiteral("{title}");
        header.showOnFirstPage = pdf.showHeaderOnFirstPage;
        header.fontScale = 0.8;
        header.showSeparator = true;
        spec.header = header;
    } else {
        spec.header.reset();
    }
    spec.pageNumberPosition = PageNumberPosition::bottomCenter;
    return spec;
}

// Gathers the formulas of all notes, each listed once per kind. Display and inline formulas have
// separate seen sets, so a formula used in both ways appears in both lists.
PdfSemanticRenderer::MathFormulas PdfSemanticRenderer::collectMathFormulas(const QList<ExportDocument> &documents) {
    MathFormulas out;
    QSet<QString> display, inlineSeen;
    for (const ExportDocument &document : documents) {
        for (const ExportBlock &block : document.blocks) {
            if (block.type == ExportBlockType::mathBlock)
                addUnique(out.display, display, block.latex().value_or(block.run.text).trimmed());
            collectInline(block.run, out.inlineFormulas, inlineSeen);
            // Table cells and collapsible titles keep text runs of their own, which the block's
            // main run above does not cover.
            if (block.type == ExportBlockType::table)
                if (const auto cells = block.tableCells())
                    for (const auto &row : *cells)
                        for (const ExportTableCell &cell : row) collectInline(cell.run, out.inlineFormulas, inlineSeen);
            if (block.type == ExportBlockType::collapsible)
                if (const auto title = block.collapsibleTitle()) collectInline(*title, out.inlineFormulas, inlineSeen);
        }
    }
    return out;
}

// Maps each diagram's trimmed code to its language. Identical code in several blocks gives one
// entry, with the language of the last one; empty code is left out.
QHash<QString, QString> PdfSemanticRenderer::collectDiagramCodes(const QList<ExportDocument> &documents) {
    QHash<QString, QString> codes;
    for (const ExportDocument &document : documents)
        for (const ExportBlock &block : document.blocks) {
            if (block.type != ExportBlockType::diagram) continue;
            const QString code = block.diagramCode().value_or(block.run.text).trimmed();
            if (!code.isEmpty()) codes.insert(code, block.diagramLanguage().value_or(QStringLiteral("mermaid")));
        }
    return codes;
}

// Wraps an element so that it can give way to its spanning form. With no page space set there is
// no page height to judge by, so the element is returned as it is. The flag handed to the builder
// is ignored: the spanning form is built the same way either time.
PdfElementRef PdfSemanticRenderer::splittable(PdfElementRef element, SpanBuilder buildSpanning) const {
    if (!m_pageSpace) return element;
    return std::make_shared<PdfOversizeSplit>(
        std::move(element), [buildSpanning = std::move(buildSpanning)](bool) { return buildSpanning(); }, m_pageSpace);
}

// Like splittable, but for a container whose children sit in a column. The builder receives the
// index of the first child still to be placed, and the container is split only if one of the
// remaining children is too tall by itself.
PdfElementRef PdfSemanticRenderer::containerSplittable(ContainerBuilder build, std::shared_ptr<PdfSpanColumn> column,
                                                       PdfElementRef element, double reservedHeight) const {
    if (!m_pageSpace) return element;
    // The column is held weakly so that the split's callbacks do not keep it alive. Once it is
    // gone, the start index reads as 0 and no split is asked for.
    std::weak_ptr<PdfSpanColumn> weak = column;
    const auto startOf = [weak]() -> int {
        const auto c = weak.lock();
        return c ? c->ctx.startIndex : 0;
    };
    PdfOversizeSplit::Builder builder = [build = std::move(build), startOf](bool) { return build(startOf()); };
    PdfOversizeSplit::NeedsSplit needs = [weak, startOf, reservedHeight](double fresh) -> std::optional<bool> {
        const auto c = weak.lock();
        if (!c) return false;
        PdfFlowContext measure;
        const PdfConstraints free{0, kPdfUnbounded, 0, kPdfUnbounded};
        // Children before the start index are already placed and are not measured. With 700 points
        // on a fresh page and 20 reserved, a remaining child of 690 asks for a split, while two of
        // 400 do not, since each fits under 680. Measuring overwrites the children's boxes.
        for (size_t i = size_t(startOf()); i < c->children.size(); ++i) {
            c->children[i]->layout(measure, free);
            if (c->children[i]->box.height > fresh - reservedHeight) return true;
        }
        return false;
    };
    return std::make_shared<PdfOversizeSplit>(std::move(element), std::move(builder), m_pageSpace, std::move(needs));
}

QCoro::Task<QByteArray> PdfSemanticRenderer::renderToBytes(const ExportDocument &document, const ExportContext &context) {
    QList<ExportDocument> documents{document};
    QByteArray bytes = co_await renderDocuments(std::move(documents), context);
    co_return bytes;
}

QCoro::Task<std::optional<ExportArtifact>> PdfSemanticRenderer::renderBatch(const QList<ExportDocument> &documents,
                                                                            const ExportContext &context) {
    QList<ExportDocument> copies = documents;
    QByteArray bytes = co_await renderDocuments(std::move(copies), context);
    ExportArtifact artifact;
    artifact.title = batchTitle(documents.size());
    artifact.bytes = std::move(bytes);
    artifact.fileName = suggestBatchFileName(documents, context);
    co_return artifact;
}

// Takes the notes and the context by value, so the coroutine owns them while it is suspended
// waiting for the fonts.
QCoro::Task<QByteArray> PdfSemanticRenderer::renderDocuments(QList<ExportDocument> documents, ExportContext context) {
    Run run;
    run.options = context.options;
    run.theme = getTheme(context.options);
    run.layout = getLayoutSpec(context.options);
    ExportTheme theme = run.theme;
    run.fonts = co_await m_typography->loadFontsForTheme(theme);
    run.resolved = PageLayoutEngine::resolve(run.layout, run.theme);
    run.styles = BlockStyleMap::fromTheme(run.theme);

    // Formula images and diagram pictures are drawn by their own renderers; until those are
    // there the blocks show their source text, so the collected sets are only counted.
    const MathFormulas formulas = collectMathFormulas(documents);
    const QHash<QString, QString> diagrams = collectDiagramCodes(documents);
    if (!formulas.display.isEmpty() || !formulas.inlineFormulas.isEmpty() || !diagrams.isEmpty())
        qDebug() << "[PdfSemanticRenderer] formulas and diagrams are written as their source:"
                 << formulas.display.size() + formulas.inlineFormulas.size() << "formulas," << diagrams.size()
                 << "diagrams";

    // A single note lends its title to the file; several notes, or none, get the general one.
    const QString title = documents.size() == 1 ? documents.first().metadata.title : QStringLiteral("Exported Notes");
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer and painter live in this inner block so that both are gone before the buffer
        // is closed and read. The painter is declared after the writer and so is destroyed first,
        // while its device still exists.
        QPdfWriter writer(&buffer);
        // At 72 dots per inch one device unit is one point, so layout coordinates are painted
        // without scaling.
        writer.setResolution(72);
        writer.setTitle(title);
        writer.setCreator(kCreator);
        const QSizeF page = run.layout.pageSize();
        // Portrait keeps Qt from swapping the width and height given here, and zero margins put
        // the painter's origin at the page corner. The layout's own margins are applied by the
        // page flow.
        writer.setPageLayout(QPageLayout(QPageSize(page, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                         QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        // The bands' text is 0.8 of the paragraph size: with 10 point paragraphs it is 8 points.
        run.decorator = std::make_unique<PageDecorator>(run.layout, run.fonts->bodyRegular, run.fonts->bodyBold,
                                                        run.fonts->fallbacks, 0.8 * run.styles.paragraph.fontSize);
        // Only the editor colour mode paints a page background; otherwise the pages are not
        // filled.
        if (context.options.colorMode == ExportColorMode::asEditor)
            run.pageBackground = toPdfColor(run.theme.colors.background);
        QPainter painter;
        // The painter is handed over before it has begun; renderDocument starts it at the first
        // page of the file.
        run.writer = &writer;
        run.painter = &painter;
        for (const ExportDocument &document : std::as_const(documents)) {
            // Cancelling takes effect here, between notes: the exception leaves the function and
            // the unfinished bytes go with it.
            context.cancelToken.throwIfCancelled();
            renderDocument(run, document);
        }
        if (run.pagesWritten == 0) {
            // A run of no notes still gives a readable file of one blank page.
            painter.begin(&writer);
        }
        // Ending the painter finishes the PDF in the buffer, which the step after this block needs
        // in order to read the trailer.
        if (painter.isActive()) painter.end();
    }
    buffer.close();
    const std::optional<QByteArray> withInfo =
        pdfWithDocumentStructure(buffer.data(), PdfDocumentInfo{title, kAuthor, kCreator}, run.marks);
    if (!withInfo) throw ZdError(QStringLiteral("the PDF writer wrote no readable trailer"));
    co_return *withInfo;
}

// Builds the note's elements, lays out all its pages, then paints them after those already in the
// file. A heading is joined to the block after it, so one pass of the loop may use up two blocks.
void PdfSemanticRenderer::renderDocument(Run &run, const ExportDocument &document) {
    m_figureCounter = 0;
    const PageFormat &format = run.resolved.pageFormat;
    const MarginSpec &margins = run.layout.margins;
    // Room for content on a page before header and footer are taken into account: a page 842 high
    // with margins of 68 and 68 gives 706. The object is shared with the splits and the band
    // wrappers of this note.
    auto space = std::make_shared<PdfPageSpace>(format.pageHeight - margins.top - margins.bottom);
    // Must come before any block is rendered, as splittable and containerSplittable return their
    // element unwrapped when this is unset, and otherwise keep the space they find here.
    m_pageSpace = space;
    auto registry = std::make_shared<BlockPositionRegistry>();
    auto tracker = std::make_shared<PdfPageTopTracker>();
    const bool probes = !document.decorations.isEmpty();
    if (document.lockedGeometry)
        qDebug() << "[PdfSemanticRenderer] the note" << document.noteId
                 << "has a locked page layout; it is flowed like any other note";

    // A note with a first-line indent of its own gets its own style map; the others share the
    // run's.
    const BlockStyleMap styles = document.metadata.firstLineIndent
                                     ? BlockStyleMap::fromTheme(run.theme, document.metadata.firstLineIndent)
                                     : run.styles;
    const double contentWidth = format.pageWidth - margins.inner - margins.outer;
    const double S = styles.paragraph.fontSize;
    const QList<double> gaps =
        exportBlockGapsEm(document.blocks, styles.paragraph.firstLineIndent.value_or(0) > 0, run.theme.baseLineHeight);

    std::vector<PdfElementRef> elements;
    elements.push_back(buildHeader(document.metadata, document.resources, run.theme, *run.fonts, styles, contentWidth,
                                   run.options.pdf.showMetadata, space));
    // Wraps an element together with its block id only if the note has decorations; otherwise it
    // passes through unchanged.
    const auto probe = [&](PdfElementRef element, const ExportBlock &block) -> PdfElementRef {
        if (!probes) return element;
        return std::make_shared<PdfBlockProbe>(std::move(element), block.id, registry);
    };
    // Gaps come in em of the paragraph size: 1.5 at 12 points is 18 points. An index past the list
    // gives 0.
    const auto gapOf = [&](qsizetype i) { return i < gaps.size() ? gaps[i] * S : 0.0; };
    const qsizetype n = document.blocks.size();
    bool dropCapPlaced = false;
    for (qsizetype i = 0; i < n; ++i) {
        const ExportBlock &block = document.blocks[i];
        if (document.metadata.dropCapEnabled && !dropCapPlaced && block.type == ExportBlockType::paragraph &&
            block.run.text.size() >= 2) {
            // The first paragraph of two or more characters opens with a drop cap.
            dropCapPlaced = true;
            PdfElementRef capped =
                renderDropCapParagraph(block, styles.paragraph, *run.fonts, run.theme, contentWidth);
            // The drop cap paragraph may already come back as a split; it is wrapped only if it
            // does not, so that splits are not nested.
            if (!dynamic_cast<PdfOversizeSplit *>(capped.get())) {
                const PdfFontSet &fonts = *run.fonts;
                const ExportTheme theme = run.theme;
                const TextBlockStyle paragraph = styles.paragraph;
                // The builder can run long after this loop step, so it holds copies of the block,
                // style and theme. The fonts are held by reference, which works because the run
                // owns them until after the note's flow is gone.
                capped = splittable(capped, [this, block, paragraph, &fonts, theme, contentWidth] {
                    return renderDropCapParagraph(block, paragraph, fonts, theme, contentWidth, false, true);
                });
            }
            elements.push_back(std::make_shared<PdfGapBefore>(probe(capped, block), gapOf(i), tracker));
            continue;
        }
        PdfElementRef element = renderBlock(block, styles, *run.fonts, document.resources, run.theme, contentWidth);
        // A block that gives no element is skipped together with its gap.
        if (!element) continue;
        // Joins the heading with the block after it, to keep the heading from standing alone at
        // the foot of a page. If the next block gives no element, the heading is added by itself
        // below.
        if (block.type == ExportBlockType::heading && i + 1 < n) {
            const ExportBlock &nextBlock = document.blocks[i + 1];
            PdfElementRef next = renderBlock(nextBlock, styles, *run.fonts, document.resources, run.theme, contentWidth);
            if (next) {
                const double G = gapOf(i + 1);
                PdfElementRef lead = probe(element, block);
                PdfElementRef tail = probe(next, nextBlock);
                std::vector<PdfElementRef> pair{lead};
                // The gap between the two blocks is part of the stack, so it counts when the
                // pair's height is measured.
                if (G > 0) pair.push_back(pdfSpacer(G));
                pair.push_back(tail);
                auto whole = std::make_shared<PdfStack>(std::move(pair));
                // Decides whether the pair must be split even on a fresh page. A next block
                // already marked oversize says yes, and one that cannot continue says no.
                // Otherwise its free height is compared: with 706 points fresh, a block of exactly
                // 706 asks for the split, because the heading needs room too.
                PdfOversizeSplit::NeedsSplit needs = [next, tail](double fresh) -> std::optional<bool> {
                    // The cast looks at next and not at tail, since tail may be the probe wrapped
                    // around it, which would hide the split.
                    if (const auto *split = dynamic_cast<const PdfOversizeSplit *>(next.get()); split && split->oversize)
                        return true;
                    if (!tail->canContinue()) return false;
                    PdfFlowContext measure;
                    tail->layout(measure, PdfConstraints{0, kPdfUnbounded, 0, kPdfUnbounded});
                    return tail->box.height > fresh - kPdfEpsilon;
                };
                // The split form uses the same heading and block objects as the whole stack. A
                // next block whose normal form cannot span pages is first forced into its split
                // form, so that the lead element has something it can continue.
                PdfOversizeSplit::Builder build = [lead, tail, next, space, G](bool started) -> PdfElementRef {
                    if (auto *split = dynamic_cast<PdfOversizeSplit *>(next.get()); split && !split->normalCanSpan())
                        split->forceSplit();
                    return std::make_shared<PdfLeadThenSpan>(lead, space, tail, G, started);
                };
                auto kept = std::make_shared<PdfOversizeSplit>(whole, std::move(build), space, std::move(needs));
                // The gap before the pair is the heading's own, so it must be read before the
                // index moves on.
                elements.push_back(std::make_shared<PdfGapBefore>(kept, gapOf(i), tracker));
                // Steps over the block just joined to the heading; without this it would be
                // written twice.
                ++i;
                continue;
            }
        }
        elements.push_back(std::make_shared<PdfGapBefore>(probe(element, block), gapOf(i), tracker));
    }

    // Pages written before this note, copied now because the run's count rises while the note is
    // painted.
    const int base = run.pagesWritten;
    const QString title = document.metadata.title;
    const QString date = dateText(document.metadata.updated);
    const PageDecorator *decorator = run.decorator.get();
    PdfPageFlow::PagePart header = [decorator, space, base, title, date](int page) -> PdfElementRef {
        // The flow counts pages from 0 within the note, while the printed number runs through the
        // whole file: after 3 earlier pages, the note's first page is numbered 4.
        const PageContext context = PageContext::forPage(base + page + 1, base + page + 1, title, date);
        return std::make_shared<PdfHeightRecorder>(pageBand(decorator->buildPdfHeader(context), std::nullopt), space, true);
    };
    PdfPageFlow::PagePart footer = [decorator, space, base, title, date](int page) -> PdfElementRef {
        const PageContext context = PageContext::forPage(base + page + 1, base + page + 1, title, date);
        return std::make_shared<PdfHeightRecorder>(pageBand(std::nullopt, decorator->buildPdfFooter(context)), space, false);
    };
    PdfPageFlow flow(QSizeF(format.pageWidth, format.pageHeight),
                     PdfPageFlow::Margins{margins.inner, margins.top, margins.outer, margins.bottom},
                     std::move(elements), std::move(header), std::move(footer));
    // The whole note is laid out before its first page is painted.
    flow.layoutPages();
    QPainter &painter = *run.painter;
    const QRectF pageRect(0, 0, format.pageWidth, format.pageHeight);
    PdfMarks marks;
    flow.paintPages(&painter, [&run, &painter, pageRect](int) {
        if (run.pagesWritten == 0) {
            // Beginning the painter already opens the first page of the file, so newPage is called
            // only for later ones; calling it here as well would leave a blank page in front.
            if (!painter.begin(run.writer)) throw ZdError(QStringLiteral("the PDF writer could not be started"));
        } else {
            run.writer->newPage();
        }
        ++run.pagesWritten;
        // The background is filled as the page starts, so that the content painted afterwards lies
        // on top of it.
        if (run.pageBackground) painter.fillRect(pageRect, *run.pageBackground);
    }, &marks);
    // Marks are recorded with page numbers local to the note. With 3 pages before it, a link on
    // local page 1 becomes page 4 of the file, counted from 0; outline marks are shifted in the
    // same way.
    for (PdfLinkMark &link : marks.links) {
        link.page += base;
        run.marks.links.push_back(std::move(link));
    }
    for (PdfOutlineMark &heading : marks.outline) {
        heading.page += base;
        run.marks.outline.push_back(std::move(heading));
    }
}

// Fills the second of the service's two PDF renderer places and sets the first to null. The
// service gets the renderer through a shared pointer.
void installSemanticPdfRenderer(ExportService &service) {
    service.setPdfRenderers(nullptr, std::make_shared<PdfSemanticRenderer>());
}

} // namespace zd
