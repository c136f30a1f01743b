#pragma once
// The vector PDF renderer: each note flowed over pages as text with embedded fonts, opened by
// its note header, with the running page header and footer; several notes go into one file
// one after another, each from a fresh page, their page numbers running on.
#include "export/layout/page_layout.h"
#include "export/renderers/export_renderer.h"
#include "export/renderers/pdf_page_flow.h"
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

    // Renderer state of the run in progress (read by the block renderers).
    int figureCounter() const { return m_figureCounter; }
    PdfPageSpaceRef currentPageSpace() const { return m_pageSpace; }

private:
    struct Run;
    QCoro::Task<QByteArray> renderDocuments(QList<ExportDocument> documents, ExportContext context);
    void renderDocument(Run &run, const ExportDocument &document);

    TypographyService *m_typography;
    int m_figureCounter = 0;
    PdfPageSpaceRef m_pageSpace;
};

// Registers a semantic renderer as the service's PDF renderer (keeping no visual one).
void installSemanticPdfRenderer(ExportService &service);

} // namespace zd
