/*
 * Builds the running header and footer of a PDF page, measures and paints them, and starts the PDF
 * export of a single locked note. The decorator turns layout settings and a page's numbers into
 * plain content values without drawing. The height functions and the paint functions then read the
 * same content through the same helpers, so the space reserved for a band matches what is drawn in
 * it. The printing part builds fixed options and a one-note context, and switches the export
 * service to its visual renderer just long enough to start the run.
 */
#include "export/layout/page_decorator.h"

#include "export/export_service.h"
#include "export/typography/pdf_qt_fonts.h"
#include "utils/errors.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace zd {

PageContext PageContext::forPage(int pageNumber, int pageCount, QString title, QString displayDate) {
    PageContext page;
    page.pageNumber = pageNumber;
    page.pageCount = pageCount;
    // Page numbers count from 1, and the header's first-page rule and the left and right sides of
    // the footer depend on that.
    page.isFirstPage = pageNumber == 1;
    page.isEvenPage = pageNumber % 2 == 0;
    page.title = std::move(title);
    page.displayDate = std::move(displayDate);
    return page;
}

std::optional<QString> PageDecorator::resolvePlaceholders(const std::optional<QString> &text, const PageContext &page) {
    if (!text)
        return std::nullopt;
    QString out = *text;
    // With page 3 of 12 and a title of "Plan {page}", the text "{title} {page}/{total}" becomes
    // "Plan {page} 3/12".
    out.replace(QLatin1String("{page}"), QString::number(page.pageNumber));
    out.replace(QLatin1String("{total}"), QString::number(page.pageCount));
    // The title and date go in after the numbers, so braces inside them stay as written.
    out.replace(QLatin1String("{section}"), QString());
    out.replace(QLatin1String("{author}"), QString());
    QString resolved;
    resolved.reserve(out.size());
    // One pass from left to right that never looks at inserted text again, so a title containing
    // "{date}" is not expanded either.
    for (qsizetype i = 0; i < out.size();) {
        if (out.mid(i, 7) == QLatin1String("{title}")) {
            resolved += page.title;
            i += 7;
        } else if (out.mid(i, 6) == QLatin1String("{date}")) {
            resolved += page.displayDate;
            i += 6;
        } else {
            resolved += out.at(i++);
        }
    }
    return resolved;
}

// No value means the layout has no header at all; `emptyBox` means it has one that this page
// leaves out. Both the height and the paint function treat an empty box as nothing.
std::optional<PageHeaderContent> PageDecorator::buildPdfHeader(const PageContext &page) const {
    if (!m_layout.header)
        return std::nullopt;
    const HeaderSpec &spec = *m_layout.header;
    PageHeaderContent header;
    if (page.isFirstPage && !spec.showOnFirstPage) {
        header.emptyBox = true;
        return header;
    }
    PageText title;
    title.text = resolvePlaceholders(spec.templateText, page).value_or(QString());
    title.style = {kPageTitleColor, m_fontSize * spec.fontScale, 0, m_titleFont, m_fallback};
    title.align = Qt::AlignLeft;
    title.maxLines = 1;
    header.title = title;
    if (spec.showSeparator)
        header.separator = PageSeparatorLine{0.4, kPageSeparatorColor, 5, 0};
    header.spaceBelow = 12;
    return header;
}

PageText PageDecorator::numberText(const QString &text, double size, Qt::Alignment align) const {
    PageText t;
    t.text = text;
    t.style = {kPageNumberColor, size, 0.5, m_font, m_fallback};
    t.align = align;
    return t;
}

std::optional<PageFooterContent> PageDecorator::buildPdfFooter(const PageContext &page) const {
    PageFooterContent footer;
    if (!m_layout.footer) {
        const QString n = QString::number(page.pageNumber);
        // Without a footer spec the layout's own number position decides. Even pages are taken as
        // left-hand ones, so an outer number stands left on page 4 and right on page 5, and an
        // inner one the other way round.
        switch (m_layout.pageNumberPosition) {
        case PageNumberPosition::bottomCenter: footer.single = numberText(n, m_fontSize, Qt::AlignHCenter); break;
        case PageNumberPosition::bottomOuter:
            footer.single = numberText(n, m_fontSize, page.isEvenPage ? Qt::AlignLeft : Qt::AlignRight);
            break;
        case PageNumberPosition::bottomInner:
            footer.single = numberText(n, m_fontSize, page.isEvenPage ? Qt::AlignRight : Qt::AlignLeft);
            break;
        case PageNumberPosition::none: return std::nullopt;
        }
        return footer;
    }
    const FooterSpec &spec = *m_layout.footer;
    QString n = QString::number(page.pageNumber);
    // The total wins over a custom format, giving "3 of 12". A format is appended to the number
    // and does not replace it: on page 3 of 12, " / {total}" gives "3 / 12".
    if (spec.showTotal)
        n += QStringLiteral(" of ") + QString::number(page.pageCount);
    else if (spec.format)
        n += resolvePlaceholders(spec.format, page).value_or(QString());
    const double s = m_fontSize * spec.fontScale;
    // Numbers at the sides are set a tenth smaller than a centred one: at a size of 10 they come
    // out at 9.
    const PageTextStyle secondary{kPageSecondaryColor, s * 0.9, 0, m_font, m_fallback};
    std::optional<QString> left, center, right;
    switch (spec.position) {
    case PageNumberPosition::bottomCenter: center = n; break;
    case PageNumberPosition::bottomOuter: (page.isEvenPage ? left : right) = n; break;
    case PageNumberPosition::bottomInner: (page.isEvenPage ? right : left) = n; break;
    // Unlike the case without a spec, the footer is still returned here: it becomes a row of empty
    // texts that keeps its height and any separator.
    case PageNumberPosition::none: break;
    }
    // At most one of the three is set, so a centred number gets the whole band width while a side
    // number goes into a row.
    if (center && !left && !right) {
        footer.single = numberText(*center, s, Qt::AlignHCenter);
    } else {
        footer.row = true;
        footer.left = PageText{left.value_or(QString()), secondary, Qt::AlignLeft, 0};
        footer.right = PageText{right.value_or(QString()), secondary, Qt::AlignRight, 0};
        if (center)
            footer.center = numberText(*center, s, Qt::AlignHCenter);
    }
    if (spec.showSeparator)
        footer.separator = PageSeparatorLine{0.4, kPageSeparatorColor, 0, 10};
    footer.spaceAbove = 8;
    return footer;
}

// ---- drawing ----

namespace {

QFont fontOf(const PageTextStyle &style) {
    // Sizes are held to at least 1 because Qt accepts only point sizes above zero. Without a font
    // of its own the text uses the application's default font.
    QFont font = style.font ? pdfQtFont(style.font, style.fallbacks, std::max(1.0, style.size)) : QFont();
    if (!style.font)
        font.setPointSizeF(std::max(1.0, style.size));
    if (style.letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    return font;
}

// The height of one line, whatever the text says, so an empty text still reserves its line.
double textHeight(const PageText &text) { return QFontMetricsF(fontOf(text.style)).height(); }

void drawText(QPainter &painter, const QRectF &box, const PageText &text) {
    if (text.text.isEmpty())
        return;
    painter.save();
    painter.setFont(fontOf(text.style));
    painter.setPen(text.style.color);
    QString shown = text.text;
    // Line feeds turn into spaces before the text is shortened, so the width is measured on the
    // single line that is drawn.
    if (text.maxLines == 1) {
        shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
        shown = QFontMetricsF(painter.font()).elidedText(shown, Qt::ElideRight, box.width());
    }
    painter.drawText(box, int(text.align | Qt::AlignTop) | (text.maxLines == 1 ? Qt::TextSingleLine : Qt::TextWordWrap),
                     shown);
    painter.restore();
}

double separatorHeight(const std::optional<PageSeparatorLine> &line) {
    return line ? line->spaceAbove + line->height + line->spaceBelow : 0;
}

// Returns the full height used, which must stay the same sum as in `separatorHeight`; otherwise
// the footer text would shift against the height measured for it.
double drawSeparator(QPainter &painter, double x, double y, double width, const PageSeparatorLine &line) {
    painter.fillRect(QRectF(x, y + line.spaceAbove, width, line.height), line.color);
    return line.spaceAbove + line.height + line.spaceBelow;
}

// A single text takes precedence over a row, in the same order as in `paintPageFooter`. The row is
// as high as its tallest cell.
double footerTextHeight(const PageFooterContent &footer) {
    if (footer.single)
        return textHeight(*footer.single);
    if (!footer.row)
        return 0;
    double h = std::max(textHeight(footer.left), textHeight(footer.right));
    if (footer.center)
        h = std::max(h, textHeight(*footer.center));
    return h;
}

} // namespace

// The space below the title is part of the height although nothing is painted there; it keeps the
// body away from the header.
double pageHeaderHeight(const PageHeaderContent &header) {
    if (header.emptyBox || !header.title)
        return 0;
    return textHeight(*header.title) + separatorHeight(header.separator) + header.spaceBelow;
}

double pageFooterHeight(const PageFooterContent &footer) {
    return footer.spaceAbove + separatorHeight(footer.separator) + footerTextHeight(footer);
}

void paintPageHeader(QPainter &painter, const QRectF &band, const PageHeaderContent &header) {
    if (header.emptyBox || !header.title)
        return;
    const double h = textHeight(*header.title);
    drawText(painter, QRectF(band.left(), band.top(), band.width(), h), *header.title);
    if (header.separator)
        drawSeparator(painter, band.left(), band.top() + h, band.width(), *header.separator);
}

void paintPageFooter(QPainter &painter, const QRectF &band, const PageFooterContent &footer) {
    // The footer is laid out upwards from the band's bottom edge. With 8 above, a separator of
    // 10.4 in all and text 12 high, a band ending at 800 puts the separator part at 777.6 and the
    // text at 788, ending at 800.
    double y = band.bottom() - pageFooterHeight(footer) + footer.spaceAbove;
    if (footer.separator)
        y += drawSeparator(painter, band.left(), y, band.width(), *footer.separator);
    const double h = footerTextHeight(footer);
    if (footer.single) {
        drawText(painter, QRectF(band.left(), y, band.width(), h), *footer.single);
        return;
    }
    if (!footer.row)
        return;
    // Equal thirds keep the cells apart: a band 600 wide gives each text 200.
    const double cell = band.width() / 3;
    drawText(painter, QRectF(band.left(), y, cell, h), footer.left);
    if (footer.center)
        drawText(painter, QRectF(band.left() + cell, y, cell, h), *footer.center);
    drawText(painter, QRectF(band.left() + 2 * cell, y, cell, h), footer.right);
}

// ---- locked-note printing ----

ExportOptions lockedNotePrintOptions(const LockedNotePrintSetup &setup, const QString &paperColorHex,
                                     double decorationFontScale, bool includePageInk, bool useEditorBackground) {
    ExportOptions options;
    options.pdf.paperSize = setup.paperSize;
    options.pdf.orientation = setup.orientation;
    options.pdf.margin = setup.margin;
    options.pdf.customMargins = setup.customMargins;
    // Header, footer and metadata are all off, so the export adds none of its own to the locked
    // page.
    options.pdf.showHeader = false;
    options.pdf.showHeaderOnFirstPage = false;
    options.pdf.showFooter = false;
    options.pdf.showMetadata = false;
    options.pdf.pageBreakBetweenNotes = true;
    options.pdf.orderedListStyle = QStringLiteral("simple");
    options.pdf.listBreakBehavior = ListBreakBehavior::headingOnly;
    options.includeImages = true;
    options.includeAttachments = true;
    options.compressAsZip = false;
    options.colorMode = useEditorBackground ? ExportColorMode::asEditor : ExportColorMode::standard;
    options.paperColorHex = paperColorHex;
    options.decorationFontScale = decorationFontScale;
    options.includePageInk = includePageInk;
    return options;
}

ExportContext lockedNotePrintContext(const QString &noteId, const ExportOptions &options,
                                     const LockedNotePrintLoaders &loaders) {
    ExportContextBuilder builder;
    builder.noteIds = QStringList{noteId};
    builder.format = ExportFormat::pdf;
    builder.options = options;
    builder.vaultPath = QString();
    builder.vaultName = QString();
    builder.loadDraftJson = loaders.loadDraftJson;
    // Answers that there is no Markdown, so the stored document is the only source and a note
    // without one cannot be exported from text instead. The lambda captures nothing, which matters
    // for a coroutine: its captures would live in the lambda object and not in the running task.
    builder.loadMarkdown = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    builder.resolveResource = loaders.resolveResource;
    builder.getMetadata = loaders.getMetadata;
    builder.listAttachments = [](QString) -> QCoro::Task<QStringList> { co_return QStringList(); };
    return builder.build();
}

QCoro::Task<std::optional<QByteArray>> buildLockedNotePrintPdf(LockedNotePrintLoaders loaders, bool includePageInk,
                                                               QString noteId, QString paperColorHex,
                                                               double decorationFontScale, LockedNotePrintSetup setup,
                                                               bool useEditorBackground, ExportService *service) {
    ExportService &exports = service ? *service : ExportService::instance();
    const ExportOptions options =
        lockedNotePrintOptions(setup, paperColorHex, decorationFontScale, includePageInk, useEditorBackground);
    ExportContext context = lockedNotePrintContext(noteId, options, loaders);
    // The renderer choice is shared by every user of the service, so the earlier one is remembered
    // and put back.
    const PdfRendererType before = exports.pdfRendererType();
    exports.setPdfRenderer(PdfRendererType::visual);
    // Kept in an optional outside the `try` so that the run can be started under the visual
    // renderer and awaited only after the earlier choice is back.
    std::optional<QCoro::Task<ExportResult>> running;
    try {
        // A run takes its renderer when it starts, before its first wait.
        running.emplace(exports.exportSingle(std::move(context), noteId));
    } catch (...) {
        // The choice must be put back on this path too, or later exports would go on using the
        // visual renderer.
        exports.setPdfRenderer(before);
        throw;
    }
    // Done before the wait: an export started meanwhile must find the usual renderer, and a choice
    // made during the wait must not be overwritten afterwards.
    exports.setPdfRenderer(before);
    const ExportResult result = co_await std::move(*running);
    if (result.artifacts.isEmpty()) {
        // A failed run is an error for the printer, not an empty page; a cancelled one gives none.
        if (result.hasFailures())
            throw StateError(result.failures.first().message);
        co_return std::nullopt;
    }
    // The context names one note, so the first artifact is the one wanted.
    co_return result.artifacts.first().bytes;
}

} // namespace zd
