#pragma once
// The print layout of a list of editor blocks: one page view with the note's typography, as
// the print preview and the picture-based PDF export show and capture it. A renderer keeps
// nothing between builds and owns none of its inputs; every block of the view carries the key
// "block:" followed by its node's id.
#include "core/typography/block_rhythm.h"
#include "export/print/print_boxes.h"

#include "folivane/layout/quote_width.h"
#include "folivane/layout/text_style.h"
#include "folivane/model/document_node.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zd {

class TableNode;
class PrintLayoutNotifier;

// Loads the bytes of an image that was not decoded in advance; none when it cannot.
using PrintImageResolver = std::function<QCoro::Task<std::optional<QByteArray>>(const QString &reference)>;

// A diagram drawn beforehand: its picture and the picture pixels per logical pixel.
struct PrintRenderedDiagram {
    QImage image;
    double renderScale = 1;
};

// A typeset formula: its picture, logical size and the distance from its top to its baseline.
struct PrintFormulaImage {
    QImage image;
    QSizeF size;
    double ascent = 0;
};
// Typesets a formula for print, none when it cannot (display or text style, colour, size in
// logical pixels).
using PrintMathTypesetter =
    std::function<std::optional<PrintFormulaImage>(const QString &latex, bool display, const QColor &color, double fontSize)>;

// The laid-out page: the column of blocks, its height and where each block sits.
class PrintPageView {
public:
    PrintPageView(std::unique_ptr<PrintColumn> column, double width, std::shared_ptr<PrintLayoutNotifier> notifier = nullptr);
    ~PrintPageView();
    PrintPageView(const PrintPageView &) = delete;
    PrintPageView &operator=(const PrintPageView &) = delete;

    // Called after an image that arrived late replaced its placeholder and the view was laid
    // out again.
    void setChangedHandler(std::function<void()> handler) { m_changed = std::move(handler); }

    double width() const { return m_width; }
    double height() const { return m_column->size().height(); }
    void paint(QPainter &painter, const QPointF &topLeft = {}) const { m_column->paint(painter, topLeft); }
    // The block of each key ("block:" and the node id), in the view's coordinates; the space
    // above a block lies outside its rectangle.
    std::optional<QRectF> blockRect(const QString &key) const;
    QStringList blockKeys() const;
    const PrintColumn &column() const { return *m_column; }
    // The view painted on white at `pixelRatio` device pixels per logical pixel.
    QImage toImage(double pixelRatio = 1, const QColor &background = Qt::white) const;

private:
    void relayout();

    std::unique_ptr<PrintColumn> m_column;
    double m_width;
    std::shared_ptr<PrintLayoutNotifier> m_notifier;
    std::function<void()> m_changed;
};

class PrintDocumentRenderer {
public:
    struct Inputs {
        std::vector<folivane::DocumentNodePtr> nodes;
        double contentWidth = 0;
        folivane::TextStyle baseStyle;
        PrintImageResolver resolveImage;
        std::optional<QColor> inkColor;
        QHash<QString, QImage> preResolvedImages;
        QString orderedListStyle = QStringLiteral("simple");
        std::optional<QHash<int, int>> orderedListNumbers;
        QHash<QString, PrintRenderedDiagram> diagramImages;
        QHash<QString, QImage> inkCanvasImages;
        QHash<QString, QImage> canvasImages;
        bool firstLineIndent = false;
        bool dropCap = false;
        bool refinedDropCap = true;
        folivane::QuotePolicy quotePolicy;
        // Without one, formulas print as their source.
        PrintMathTypesetter typesetMath;
    };

    explicit PrintDocumentRenderer(Inputs inputs);

    // The page view, laid out at the content width.
    std::unique_ptr<PrintPageView> build() const;

    // --- metrics ---
    double baseSize() const;
    double baseLH() const;
    double row() const { return baseSize() * baseLH(); }
    QColor ink() const;
    // The ink with its opacity replaced by `percent` %.
    QColor inkAt(double percent) const;
    folivane::TextStyle paragraphStyle() const;

    // --- shared rules ---
    static std::vector<double> rhythmGaps(const std::vector<folivane::DocumentNodePtr> &nodes, bool indentParagraphs,
                                          double fontSize, double lineHeight);
    static BlockKind rhythmKindOf(const folivane::DocumentNode &node, std::optional<BlockKind> previous);
    static std::optional<int> detectHeadingLevel(const folivane::ParagraphNode &node);
    static bool isHorizontalRule(const folivane::ParagraphNode &node);
    static bool isDropCapEligible(const folivane::ParagraphNode &node);

    // --- block builders ---
    PrintBoxPtr buildParagraph(const folivane::ParagraphNode &node) const;
    PrintBoxPtr buildHeading(const folivane::ParagraphNode &node, int level) const;
    PrintBoxPtr buildBlockquote(const folivane::ParagraphNode &node) const;
    PrintBoxPtr buildCodeBlock(const folivane::ParagraphNode &node, const std::optional<QString> &language) const;
    PrintBoxPtr buildMathBlock(const QString &text, Qt::Alignment align) const;
    PrintBoxPtr buildHorizontalRule() const;
    PrintBoxPtr buildTask(const folivane::TaskNode &node) const;
    PrintBoxPtr buildUnorderedListItem(const folivane::ListItemNode &node) const;
    PrintBoxPtr buildOrderedListItem(const folivane::ListItemNode &node, int number) const;
    PrintBoxPtr buildDropCapParagraph(const folivane::ParagraphNode &node) const;

    // Heading metrics of level N.
    double headingSize(int level) const;
    folivane::TextStyle headingStyle(int level) const;

    // --- tables, images and embedded blocks ---
    PrintBoxPtr buildTable(const TableNode &node) const;
    PrintBoxPtr buildCellImage(const QString &reference) const;
    std::optional<QImage> findInPreResolved(const QString &reference) const;
    PrintBoxPtr buildImage(const folivane::ImageNode &node) const;
    PrintBoxPtr buildImagePlaceholder(const QString &altText) const;
    PrintBoxPtr buildImageWithCaptionFromUiImage(const QImage &image, const QString &altText, std::optional<int> width,
                                                 const QString &align) const;
    PrintBoxPtr buildImageWithCaptionFromBytes(const QByteArray &bytes, const QString &altText, std::optional<int> width,
                                               const QString &align) const;
    PrintBoxPtr buildDiagramBlock(const QString &text) const;
    PrintBoxPtr buildDiagramFromUiImage(const QImage &image, double renderScale) const;
    PrintBoxPtr buildDiagramCodeFallback(const QString &source) const;
    PrintBoxPtr buildCanvasBlock(const folivane::ParagraphNode &node) const;
    PrintBoxPtr buildInkCanvasBlock(const folivane::ParagraphNode &node) const;
    PrintBoxPtr buildAssetBlock(const folivane::ParagraphNode &node) const;
    PrintBoxPtr buildDeckBlock(const folivane::ParagraphNode &node) const;

    // The shown size of an image of `pixels` in a column `columnWidth` wide: a decoded image
    // without a width keeps its size up to 0.9 of the column; a width is held to 50..column.
    static QSizeF shownImageSize(const QSize &pixels, std::optional<int> width, double columnWidth);
    // "1023 B", "1.5 KB", "1.00 MB", "2.00 GB"; none unless a whole number of 0 or more.
    static std::optional<QString> assetSizeLabel(const QVariant &sizeBytes);
    // "pdf", "archive", "audio", "video" or "file", by the lower-cased ending of the name.
    static QString assetIconKind(const QString &name);
    // The canvas size an ink canvas block declares (2000 × 1500 when it declares none).
    static QSizeF inkCanvasSize(const QVariant &attrs);
    // The diagram source of a block text: every U+200B removed, trimmed.
    static QString diagramSource(const QString &text);

    // --- text spans and numerals ---
    PrintBoxPtr buildAttributedText(const folivane::AttributedText &text, const folivane::TextStyle &style,
                                    double firstLineIndent = 0) const;
    PrintSpanTree attributedTextSpan(const folivane::AttributedText &text, const folivane::TextStyle &style,
                                     double firstLineIndent = 0) const;
    static bool hasInlineMath(const folivane::AttributedText &text);
    static QString generateOrderedListNumeral(int number, int level, const QString &style);
    static QString simpleStyleNumeral(int number, int level);
    static QString chineseStyleNumeral(int number, int level);
    static QString academicStyleNumeral(int number, int level);
    static QString intToChinese(int number);
    static std::optional<QString> intToRoman(int number);
    static QString intToAlpha(int number);

    const Inputs &inputs() const { return m_in; }

private:
    PrintBoxPtr buildBlock(size_t index, QHash<int, int> &counters, bool &dropCapPlaced) const;
    PrintBoxPtr plainText(const QString &text, const folivane::TextStyle &style, Qt::Alignment align = Qt::AlignLeft) const;
    std::shared_ptr<const PrintInlineBox> inlineFormula(const QString &latex, const folivane::TextStyle &style,
                                                        double sideSpace) const;
    PrintSpan fallbackFormulaSpan(const QString &source, const folivane::TextStyle &style) const;

    PrintBoxPtr lateImage(const QString &reference, PrintBoxPtr placeholder,
                          std::function<PrintBoxPtr(const QByteArray &bytes)> fromBytes) const;

    Inputs m_in;
    // Shared by the boxes of one build whose images arrive late, and by the view they form.
    mutable std::shared_ptr<PrintLayoutNotifier> m_notifier;
};

// Tells a page view that a box changed its size after the view was laid out.
class PrintLayoutNotifier {
public:
    void setTarget(std::function<void()> target) { m_target = std::move(target); }
    void changed() const {
        if (m_target)
            m_target();
    }

private:
    std::function<void()> m_target;
};

// The heading colour of level 6: the ink at 65 % of its opacity over the paper, darkened or
// lightened until it reads on the paper at a contrast of 4.5.
QColor printSecondaryHeadingInk(const QColor &ink, const QColor &paper);

} // namespace zd
