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

namespace {

QString tableText(const ExportBlock &block) {
    const auto cells = block.tableCells();
    if (!cells) return block.run.text;
    QStringList rows;
    for (const auto &row : *cells) {
        QStringList texts;
        for (const ExportTableCell &cell : row) texts << cell.run.text;
        rows << texts.join(QStringLiteral("   |   "));
    }
    return rows.join(QLatin1Char('\n'));
}

QString listMarker(const ExportBlock &block) {
    if (block.type == ExportBlockType::todoItem) return block.isChecked() ? QStringLiteral("[x] ") : QStringLiteral("[ ] ");
    if (block.isOrderedList()) return QString::number(block.listNumber.value_or(1)) + QStringLiteral(". ");
    return QStringLiteral("\u2022 ");
}

} // namespace

PdfElementRef PdfSemanticRenderer::renderPlainBlock(const ExportBlock &block, const BlockStyleMap &styles,
                                                    const PdfFontSet &fonts,
                                                    const OrderedMap<ResolvedResource> &resources,
                                                    const ExportTheme &theme, double contentWidth) const {
    const PdfPageSpaceRef space = m_pageSpace;
    PdfTextStyle style;
    style.font = pdfQtFont(fonts.bodyRegular, fonts.fallbacks, styles.paragraph.fontSize);
    style.color = toPdfColor(theme.colors.text);
    style.lineHeight = styles.paragraph.lineHeight;
    QString text = exportBlockPlainText(block);

    switch (block.type) {
    case ExportBlockType::heading: {
        const TextBlockStyle &h = styles.headings.level(block.headingLevel());
        style.font = pdfQtFont(fonts.headingBold, fonts.fallbacks, h.fontSize, kBoldUpright);
        style.color = toPdfColor(h.color.isValid() ? h.color : theme.colors.heading);
        style.lineHeight = h.lineHeight;
        break;
    }
    case ExportBlockType::paragraph:
        style.firstLineIndent = styles.paragraph.firstLineIndent.value_or(0);
        break;
    case ExportBlockType::listItem:
    case ExportBlockType::todoItem:
        style.indent = styles.list.indent * std::max(0, block.level);
        text = listMarker(block) + text;
        break;
    case ExportBlockType::blockquote:
        style.font = pdfQtFont(fonts.bodyItalic, fonts.fallbacks, styles.quote.fontSize, kRegularItalic);
        style.color = toPdfColor(theme.colors.textSecondary);
        style.indent = styles.quote.paddingLeft + styles.quote.borderWidth;
        break;
    case ExportBlockType::codeBlock:
    case ExportBlockType::diagram:
    case ExportBlockType::raw:
        style.font = pdfQtFont(fonts.mono, fonts.fallbacks, styles.code.fontSize);
        style.color = toPdfColor(theme.colors.codeText);
        style.lineHeight = styles.code.lineHeight;
        break;
    case ExportBlockType::table:
        text = tableText(block);
        break;
    case ExportBlockType::hr: {
        const HrBlockStyle hr = styles.hr;
        const double height = std::max(1.0, hr.marginTop + hr.thickness + hr.marginBottom);
        const QColor color = toPdfColor(hr.color.isValid() ? hr.color : theme.colors.divider);
        return std::make_shared<PdfFixedBox>(height, [hr, color](PdfFlowContext &ctx, const QRectF &rect) {
            if (ctx.painter)
                ctx.painter->fillRect(QRectF(rect.x(), rect.y() + hr.marginTop, rect.width(), std::max(0.5, hr.thickness)),
                                      color);
        });
    }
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
    if (text.isEmpty() && block.type != ExportBlockType::paragraph) return nullptr;
    return pdfTextLines(text, style, contentWidth, space);
}

} // namespace zd
