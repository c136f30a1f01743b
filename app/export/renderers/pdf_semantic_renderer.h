#pragma once
// The vector PDF renderer: each note flowed over pages as text with embedded fonts, opened by
// its note header, with the running page header and footer; several notes go into one file
// one after another, each from a fresh page, their page numbers running on.
#include "export/layout/page_layout.h"
#include "export/renderers/export_renderer.h"
#include "export/renderers/pdf_page_flow.h"
#include "export/renderers/pdf_rich_text.h"
#include "export/renderers/pdf_split_elements.h"
#include "export/theme/block_style_map.h"
#include "export/theme/export_theme.h"
#include "export/typography/pdf_font_cache.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class ExportService;
class TypographyService;

// How a text run is set: colour, letter spacing and line height over the theme's.
struct PdfTextSpanOptions {
    std::optional<QColor> color;
    std::optional<double> letterSpacing;  // points
    std::optional<double> lineHeight;     // factor of the size; the theme's base line height when unset
    bool strikethrough = false;
};

// How a rich content text is set.
struct PdfRichContentOptions {
    double firstLineIndent = 0;
    bool strikethrough = false;
    Qt::Alignment align = Qt::AlignLeft;
    bool justify = false;
    double opacity = 1;
};

class PdfSemanticRenderer : public BinaryExportRenderer {
public:
    // Fonts come from the given typography service (the shared one when none).
    explicit PdfSemanticRenderer(TypographyService *typography = nullptr);

    ExportFormat format() const override { return ExportFormat::pdf; }
    bool supportsBatch() const override { return true; }
    QCoro::Task<QByteArray> renderToBytes(const ExportDocument &document, const ExportContext &context) override;
    QCoro::Task<std::optional<ExportArtifact>> renderBatch(const QList<ExportDocument> &documents,
                                                           const ExportContext &context) override;

    // The same red, green, blue and alpha.
    static QColor toPdfColor(const QColor &color) { return color; }
    using SpanBuilder = std::function<PdfElementRef()>;
    // The element, switching to the builder's spanning form when taller than a fresh page.
    PdfElementRef splittable(PdfElementRef element, SpanBuilder buildSpanning) const;
    using ContainerBuilder = std::function<PdfElementRef(int startIndex)>;
    // The same for a container of `column`: its spanning form starts at the first item the
    // column has not drawn yet, and it is needed when one of the items left is taller than a
    // fresh page less `reservedHeight`.
    PdfElementRef containerSplittable(ContainerBuilder build, std::shared_ptr<PdfSpanColumn> column,
                                      PdfElementRef element, double reservedHeight) const;
    // Lower-cased, trimmed, and common short names mapped to the highlighter's names.
    static QString normalizeLanguage(const QString &language);

    // The theme of a run: the professional theme in the editor's colours ("as editor" with a
    // paper colour) and fonts.
    static ExportTheme getTheme(const ExportOptions &options);
    static MarginSpec marginFromOption(const PdfExportOptions &options);
    static LayoutSpec getLayoutSpec(const ExportOptions &options);

    // Display formulas and inline formulas of all documents, first-seen order, no repeats.
    struct MathFormulas {
        QStringList display, inlineFormulas;
    };
    static MathFormulas collectMathFormulas(const QList<ExportDocument> &documents);
    // Trimmed diagram code -> its language ("mermaid" unless given); the last block wins.
    static QHash<QString, QString> collectDiagramCodes(const QList<ExportDocument> &documents);

    // The note header (first element of every note's flow), by the note's header preset.
    static PdfElementRef buildHeader(const ExportMetadata &metadata, const OrderedMap<ResolvedResource> &resources,
                                     const ExportTheme &theme, const PdfFontSet &fonts, const BlockStyleMap &styles,
                                     double contentWidth, bool showMetadata, PdfPageSpaceRef space = nullptr);
    static PdfElementRef buildTagsAndDate(const ExportMetadata &metadata, const ExportTheme &theme,
                                          const PdfFontSet &fonts, const BlockStyleMap &styles, double width);
    static PdfElementRef buildTagsAndDateCentered(const ExportMetadata &metadata, const ExportTheme &theme,
                                                  const PdfFontSet &fonts, const BlockStyleMap &styles, double width);
    static PdfElementRef buildTags(const QStringList &tags, const ExportTheme &theme, const PdfFontSet &fonts,
                                   const BlockStyleMap &styles, double width, bool centred = false);
    static PdfElementRef buildCoverImage(const std::optional<QString> &coverImageId,
                                         const OrderedMap<ResolvedResource> &resources, double width, double height);

    // The block as an element, or none for a block that draws nothing.
    PdfElementRef renderBlock(const ExportBlock &block, const BlockStyleMap &styles, const PdfFontSet &fonts,
                              const OrderedMap<ResolvedResource> &resources, const ExportTheme &theme,
                              double contentWidth) const;

    // --- Styled text of blocks ---
    // Spans covering one character, in the run's order.
    using SpanSet = std::vector<const ExportSpan *>;
    // The text without zero-width characters and soft hyphens.
    static QString sanitize(const QString &text);
    // "#rrggbb" as a colour; none for anything else.
    static std::optional<QColor> parseColor(const QString &text);
    // Whether two sets style text alike (same types and data, positions aside).
    static bool sameSpanSet(const SpanSet &a, const SpanSet &b);
    // The style of text covered by the spans.
    static PdfSpanStyle mergedStyle(const SpanSet &spans, const PdfFontSet &fonts, const ExportTheme &theme,
                                    bool strikethrough, double fontSize);
    using TextSpanOptions = PdfTextSpanOptions;
    // One span whose children hold the run's text in its merged styles; links are coloured but
    // carry no target, inline formulas show their source.
    static PdfTextSpan buildTextSpan(const ExportTextRun &run, const PdfFontSet &fonts, const ExportTheme &theme,
                                     double fontSize, const TextSpanOptions &options = {});
    // The text cut into line-breaking units: one per CJK character (closing punctuation kept with
    // it, opening brackets with the character after them), Latin text in runs; curly quotes
    // beside CJK text set in a full-width fallback.
    static std::vector<PdfTextSpan> cjkBreakSpans(const QString &text, const PdfSpanStyle &style,
                                                  const std::optional<QString> &context = std::nullopt,
                                                  int contextStart = 0);
    // The first fallback whose right single quote is full width; null when none is.
    static PdfFontRef wideQuoteFallback(const PdfSpanStyle &style);
    static bool hasHighlight(const ExportTextRun &run);
    static bool hasLinks(const ExportTextRun &run);
    static bool hasInlineMath(const ExportTextRun &run);
    static double bodyLineSpacing(const PdfFontSet &fonts, const ExportTheme &theme, double size);
    using RichContentOptions = PdfRichContentOptions;
    // The run as a rich text whose links are clickable; continues over pages when `span` is set.
    std::shared_ptr<PdfRichText> buildRichContentWithMath(const ExportTextRun &run, const PdfFontSet &fonts,
                                                          const ExportTheme &theme, bool span, double size,
                                                          const RichContentOptions &options = {}) const;

    // --- Text blocks ---
    PdfElementRef renderParagraph(const ExportBlock &block, const TextBlockStyle &style, const PdfFontSet &fonts,
                                  const ExportTheme &theme, bool span = false) const;
    PdfElementRef renderHeading(const ExportBlock &block, const HeadingBlockStyle &styles, const PdfFontSet &fonts,
                                const ExportTheme &theme) const;
    static PdfTextSpan buildHeadingSpan(const ExportTextRun &run, const PdfFontSet &fonts, const ExportTheme &theme,
                                        std::optional<QColor> color, double size, double letterSpacing,
                                        double lineHeight);
    PdfElementRef renderListItem(const ExportBlock &block, const PdfFontSet &fonts, const ExportTheme &theme,
                                 const TextBlockStyle &paragraph, bool span = false) const;
    static PdfElementRef buildTriangleMarker(bool outlined, double size);
    PdfElementRef renderTodoItem(const ExportBlock &block, const PdfFontSet &fonts, const ExportTheme &theme,
                                 const TextBlockStyle &paragraph, bool span = false) const;
    static PdfElementRef buildCheckbox(bool done, double size);
    PdfElementRef renderBlockquote(const ExportBlock &block, const QuoteBlockStyle &style, const PdfFontSet &fonts,
                                   const ExportTheme &theme, bool span = false) const;
    static PdfElementRef renderHr(const HrBlockStyle &style);
    // The paragraph opened by a drop cap at `width`; a plain paragraph when it cannot take one.
    PdfElementRef renderDropCapParagraph(const ExportBlock &block, const TextBlockStyle &style, const PdfFontSet &fonts,
                                         const ExportTheme &theme, double width, bool leadDone = false,
                                         bool span = false) const;

    // --- Tables ---
    PdfElementRef renderTable(const ExportBlock &block, const TableBlockStyle &style, const PdfFontSet &fonts,
                              const ExportTheme &theme, const TextBlockStyle &body, double contentWidth,
                              const OrderedMap<ResolvedResource> &resources) const;
    PdfElementRef buildTableCellWidget(const ExportTableCell &cell, bool header, const PdfFontSet &fonts,
                                       const ExportTheme &theme, double size,
                                       const OrderedMap<ResolvedResource> &resources, bool span = false) const;
    // The run cut into `pieces` runs of whole estimated lines at `width`; the run alone when it
    // is empty or one piece is asked for.
    static QList<ExportTextRun> splitExportTextRun(const ExportTextRun &run, int pieces, double width, double size);

    // Renderer state of the run in progress (read by the block renderers).
    int figureCounter() const { return m_figureCounter; }
    PdfPageSpaceRef currentPageSpace() const { return m_pageSpace; }

private:
    struct Run;
    PdfElementRef renderPlainBlock(const ExportBlock &block, const BlockStyleMap &styles, const PdfFontSet &fonts,
                                   const OrderedMap<ResolvedResource> &resources, const ExportTheme &theme,
                                   double contentWidth) const;
    std::shared_ptr<PdfRichText> blockText(const ExportTextRun &run, const PdfFontSet &fonts, const ExportTheme &theme,
                                           double size, bool span, bool strikethrough = false,
                                           double firstLineIndent = 0, double opacity = 1) const;
    PdfElementRef renderSimpleTable(const ExportBlock &block, const QList<QList<ExportTableCell>> &cells,
                                    const TableBlockStyle &style, const PdfFontSet &fonts, const ExportTheme &theme,
                                    double size, double contentWidth,
                                    const OrderedMap<ResolvedResource> &resources) const;
    PdfElementRef renderMergedTable(const ExportBlock &block, const QList<QList<ExportTableCell>> &cells,
                                    const TableBlockStyle &style, const PdfFontSet &fonts, const ExportTheme &theme,
                                    double size, double contentWidth,
                                    const OrderedMap<ResolvedResource> &resources) const;
    QCoro::Task<QByteArray> renderDocuments(QList<ExportDocument> documents, ExportContext context);
    void renderDocument(Run &run, const ExportDocument &document);

    TypographyService *m_typography;
    int m_figureCounter = 0;
    PdfPageSpaceRef m_pageSpace;
};

// Registers a semantic renderer as the service's PDF renderer (keeping no visual one).
void installSemanticPdfRenderer(ExportService &service);

} // namespace zd
