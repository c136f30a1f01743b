#pragma once
// The running header and footer of paged PDF exports, and the options and context under
// which a note with locked page geometry is printed.
#include "export/layout/page_layout.h"
#include "export/models/export_context.h"
#include "export/typography/pdf_font.h"

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace zd {

// What the decorator knows of one page.
struct PageContext {
    int pageNumber = 1; // from 1
    int pageCount = 1;
    bool isFirstPage = true;
    bool isEvenPage = false;
    QString title;
    QString displayDate;

    static PageContext forPage(int pageNumber, int pageCount, QString title, QString displayDate);
};

struct PageTextStyle {
    QColor color;
    double size = 0;
    double letterSpacing = 0;
    PdfFontRef font;
    QList<PdfFontRef> fallbacks;
    bool operator==(const PageTextStyle &) const = default;
};

struct PageText {
    QString text;
    PageTextStyle style;
    Qt::Alignment align = Qt::AlignLeft;
    int maxLines = 0; // 0: no limit
    bool operator==(const PageText &) const = default;
};

struct PageSeparatorLine {
    double height = 0.4;
    QColor color;
    double spaceAbove = 0;
    double spaceBelow = 0;
    bool operator==(const PageSeparatorLine &) const = default;
};

// A header: an empty box (the area keeps its height), or the title with its separator.
struct PageHeaderContent {
    bool emptyBox = false;
    std::optional<PageText> title;
    std::optional<PageSeparatorLine> separator;
    double spaceBelow = 0;
};

// A footer: one text (centred or placed to a side), or a row of three equal cells.
struct PageFooterContent {
    std::optional<PageSeparatorLine> separator;
    std::optional<PageText> single;
    bool row = false;
    PageText left, right;
    std::optional<PageText> center;
    double spaceAbove = 0;
};

inline const QColor kPageTitleColor{0x2C, 0x2C, 0x2C};
inline const QColor kPageNumberColor{0x77, 0x77, 0x77};
inline const QColor kPageSecondaryColor{0x99, 0x99, 0x99};
inline const QColor kPageSeparatorColor{0xDD, 0xDD, 0xDD};

class PageDecorator {
public:
    PageDecorator(LayoutSpec layout, PdfFontRef font, PdfFontRef titleFont, QList<PdfFontRef> fontFallback, double fontSize)
        : m_layout(std::move(layout)), m_font(std::move(font)), m_titleFont(std::move(titleFont)),
          m_fallback(std::move(fontFallback)), m_fontSize(fontSize) {}

    std::optional<PageHeaderContent> buildPdfHeader(const PageContext &page) const;
    std::optional<PageFooterContent> buildPdfFooter(const PageContext &page) const;
    static std::optional<QString> resolvePlaceholders(const std::optional<QString> &text, const PageContext &page);

    const LayoutSpec &layout() const { return m_layout; }
    double fontSize() const { return m_fontSize; }

private:
    PageText numberText(const QString &text, double size, Qt::Alignment align) const;

    LayoutSpec m_layout;
    PdfFontRef m_font;
    PdfFontRef m_titleFont;
    QList<PdfFontRef> m_fallback;
    double m_fontSize;
};

// Drawing the contents into a page's header band (from its top) or footer band (up to its
// bottom); each returns the height it takes. Needs a QGuiApplication for the fonts.
double pageHeaderHeight(const PageHeaderContent &header);
double pageFooterHeight(const PageFooterContent &footer);
void paintPageHeader(QPainter &painter, const QRectF &band, const PageHeaderContent &header);
void paintPageFooter(QPainter &painter, const QRectF &band, const PageFooterContent &footer);

// ---- printing a note with locked page geometry ----

struct LockedNotePrintSetup {
    PaperSize paperSize = PaperSize::a4;
    PrintOrientation orientation = PrintOrientation::portrait;
    PrintMargin margin = PrintMargin::standard;
    std::optional<PageMargins> customMargins;
};

ExportOptions lockedNotePrintOptions(const LockedNotePrintSetup &setup, const QString &paperColorHex,
                                     double decorationFontScale, bool includePageInk, bool useEditorBackground);

struct LockedNotePrintLoaders {
    ExportCallbacks::GetMetadata getMetadata;
    ExportCallbacks::LoadDraftJson loadDraftJson;
    ExportCallbacks::ResolveResource resolveResource;
};

// One note, format pdf, empty vault path and name, no Markdown and no attachments. Throws
// ExportArgumentError when a loader is missing.
ExportContext lockedNotePrintContext(const QString &noteId, const ExportOptions &options,
                                     const LockedNotePrintLoaders &loaders);

class ExportService;

// Prints one note through the visual PDF renderer: the PDF bytes of the run's first artifact,
// or none when it made none. The renderer is fixed for this run only: the service's PDF
// renderer choice is back to what it was as soon as the run has started, so other runs never
// see the switch. A run that fails raises StateError with its message; a cancelled one gives none.
QCoro::Task<std::optional<QByteArray>> buildLockedNotePrintPdf(
    LockedNotePrintLoaders loaders, bool includePageInk, QString noteId, QString paperColorHex,
    double decorationFontScale, LockedNotePrintSetup setup, bool useEditorBackground, ExportService *service = nullptr);

} // namespace zd
