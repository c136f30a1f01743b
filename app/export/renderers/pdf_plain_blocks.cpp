// Blocks of a vector PDF that have no styled form yet, as plain text in the style of their
// kind: code in the monospaced face, formulas and diagrams as their source, collapsibles,
// embeds, references, raw blocks, canvases and decks as their text, pictures as the image
// itself. Nothing of the text is left out.
#include "export/renderers/pdf_semantic_renderer.h"

#include "export/renderers/block_plain_text.h"
#include "export/renderers/pdf_text_elements.h"
#include "export/typography/pdf_qt_fonts.h"

#include <QPainter>

#include <algorithm>

namespace zd {

PdfElementRef PdfSemanticRenderer::renderPlainBlock(const ExportBlock &block, const BlockStyleMap &styles,
                                                    const PdfFontSet &fonts,
                                                    const OrderedMap<ResolvedResource> &resources,
                                                    const ExportTheme &theme, double contentWidth) const {
    const PdfPageSpaceRef space = m_pageSpace;
    PdfTextStyle style;
    style.font = pdfQtFont(fonts.bodyRegular, fonts.fallbacks, styles.paragraph.fontSize);
    style.color = toPdfColor(theme.colors.text);
    style.lineHeight = styles.paragraph.lineHeight;
    const QString text = exportBlockPlainText(block);

    switch (block.type) {
    case ExportBlockType::codeBlock:
    case ExportBlockType::diagram:
    case ExportBlockType::raw:
        style.font = pdfQtFont(fonts.mono, fonts.fallbacks, styles.code.fontSize);
        style.color = toPdfColor(theme.colors.codeText);
        style.lineHeight = styles.code.lineHeight;
        break;
    case ExportBlockType::image: {
        const std::optional<QString> id = block.resourceId();
        const ResolvedResource *resource = id ? resources.find(*id) : nullptr;
        if (resource && resource->isImage() && resource->width && resource->height && *resource->width > 0 &&
            *resource->height > 0) {
            // Pixels to points; never taller than a fresh page.
            const double maxHeight = space ? space->freshAvail(0) : kPdfUnbounded;
            return std::make_shared<PdfFitImage>(resource->bytes, *resource->width * 0.75, *resource->height * 0.75,
                                                 maxHeight);
        }
        break;
    }
    default:
        break;
    }
    if (text.isEmpty()) return nullptr;
    return pdfTextLines(text, style, contentWidth, space);
}

} // namespace zd
