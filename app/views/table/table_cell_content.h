#pragma once
// What a table cell shows inside its surface: a formula's result (italic, its source as
// tooltip), a checkbox line, text with inline styles, links, wiki links and inline formulas,
// bare web addresses made into links, or plain text; placed by the cell's alignment. The
// content is laid out once into a text document that paints, measures and answers which link
// or checkbox lies under a point.
#include "core/editor/table_formula_evaluator.h"
#include "folivane/model/attributed_text.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QTextCharFormat>
#include <QTextDocument>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace zd {

class TableNode;

enum class CellAlign { left, center, right };

// The text a cell shows and whether it is a formula.
struct CellShown {
    QString edit;   // the cell's markup text
    QString shown;  // the formula's result, else edit
    bool formula = false;
    bool hasResult = false;
};
// `pass` (when given) shares referenced results across the cells of one build.
CellShown cellShownText(const TableNode &node, int row, int col, TableFormulaEvaluator::Pass *pass = nullptr);
// The getter formulas read cells through: the text with one U+FFFC per inline object, no markup.
TableFormulaEvaluator::CellReader tableFormulaCellReader(const TableNode &node);

// A checkbox line: "[ ]", "[x]", "[X]" alone or followed by a blank and a label.
struct CellCheckbox {
    bool ticked = false;
    QString label;
};
std::optional<CellCheckbox> cellCheckbox(const QString &shown);
// The cell's new plain text when its box is clicked.
QString cellCheckboxToggledText(const CellCheckbox &box);

// Long, multi-line and formula content gets a tooltip (the formula's source for a formula).
std::optional<QString> cellTooltip(const CellShown &shown);

enum class CellViewKind { spans, formula, plain };
CellViewKind cellViewKind(const folivane::AttributedText &cell, const CellShown &shown);

// One element of a cell's span tree.
struct CellSpanElement {
    enum class Kind { text, math, raised, lowered };
    Kind kind = Kind::text;
    QString text;              // a run's characters, or the formula's source for math
    QTextCharFormat format;
    QString url;               // a link's address (a link wins over a wiki link)
    QString wikiTarget;        // a wiki link's target
    bool tappable() const { return !url.isEmpty() || !wikiTarget.isEmpty(); }
};
// The elements of an attributed cell text: runs of equal round-trippable styles, inline
// formulas on their own, raised and lowered runs, links; runs without any style have their
// bare web addresses linked in the theme's primary colour.
std::vector<CellSpanElement> buildCellSpans(const folivane::AttributedText &text, const QTextCharFormat &base,
                                                const QColor &primary);
std::vector<CellSpanElement> buildRichCellTextSpans(const QString &text, const QTextCharFormat &style, const QColor &primary);

// Opens a link of a cell: web and mail addresses only; others are refused and logged.
bool openCellUrl(const QString &address);

// "tableCellImg_" + node id + "_" + row + "_" + column + "_" + image id.
QString heroTagOfCellImage(const QString &nodeId, int row, int col, const QString &imageId);

// Typesets an inline formula for a cell; none while it is not ready, an error result when it
// cannot be typeset.
struct CellMathImage {
    QImage image; // null: failed
    qreal ascent = 0;
};
using CellMathTypesetter = std::function<std::optional<CellMathImage>(const QString &latex, const QColor &color, qreal size)>;

class TableEditHost;

// The picture of a cell image: loads its bytes once per image id through the table's host,
// reports the picture's width / height, and paints a spinner while loading, a broken-image
// sign without bytes or when they do not decode, else the picture fitted into its box.
class TableCellImageWidget {
public:
    TableCellImageWidget(QString imageId, TableEditHost *host, std::function<void(const QString &, double)> onAspect);
    ~TableCellImageWidget() { m_state->alive = false; }
    TableCellImageWidget(const TableCellImageWidget &) = delete;
    TableCellImageWidget &operator=(const TableCellImageWidget &) = delete;
    QString imageId;
    TableEditHost *host = nullptr;
    std::function<void()> onTap;
    std::optional<QString> heroTag;
    std::function<void(const QString &, double)> onAspect;
    // Runs when a load finishes (the table repaints).
    std::function<void()> onChanged;

    enum class Status { pending, missing, image };
    Status status() const { return m_state->status; }
    // A rebuild with another image id loads again; the same id reuses what was loaded.
    void setImageId(const QString &id);
    void fetchImage();
    void paint(QPainter &painter, const QRectF &box) const;

private:
    struct LoadState {
        Status status = Status::pending;
        QImage image;
        bool alive = true;
    };
    std::shared_ptr<LoadState> m_state = std::make_shared<LoadState>();
};

// The theme colours cell content uses.
struct CellContentTheme {
    QColor primary = QColor(0x1E, 0x88, 0xE5);
    QColor error = QColor(0xD3, 0x2F, 0x2F);
    QColor onSurface = Qt::black;
};

// The laid-out content of one cell.
class CellContent {
public:
    struct Inputs {
        const TableNode *node = nullptr;
        int row = 0;
        int col = 0;
        QTextCharFormat style; // the cell's text style (font, colour)
        CellAlign align = CellAlign::left;
        CellContentTheme theme;
        CellMathTypesetter typeset;
        TableFormulaEvaluator::Pass *pass = nullptr;
        // The cell's image view and the box height the table gives it (none: no image).
        const TableCellImageWidget *image = nullptr;
        double imageHeight = 80;
    };
    explicit CellContent(const Inputs &in);

    const CellShown &shown() const { return m_shown; }
    CellViewKind kind() const { return m_kind; }
    const std::optional<CellCheckbox> &checkbox() const { return m_checkbox; }
    const std::optional<QString> &tooltip() const { return m_tooltip; }
    // The image box within a content box, when the cell has an image.
    std::optional<QRectF> imageRect(const QRectF &box) const;
    // Text follows the image (a non-empty text or a checkbox line).
    bool textFollowsImage() const;
    const std::vector<CellSpanElement> &elements() const { return m_elements; }
    // The text as laid out (for checks and accessibility).
    QString plainText() const;
    bool italic() const { return m_italic; }

    // The content's natural height at a width, and painting into a content box.
    double heightForWidth(double width) const;
    void paint(QPainter &painter, const QRectF &box) const;
    // What lies under a point of the content box: the checkbox, a link (its element), or nothing.
    struct Hit {
        bool checkbox = false;
        const CellSpanElement *element = nullptr;
    };
    Hit hitTest(const QRectF &box, const QPointF &point) const;

    static constexpr double kCheckboxSize = 18;
    static constexpr double kCheckboxGap = 4;

private:
    void layoutDocument(double width) const;
    double textHeightForWidth(double width) const;
    QRectF placedTextRect(const QRectF &box) const;
    QRectF textBox(const QRectF &box) const;
    QRectF simpleTextRect(const QRectF &box) const;
    QRectF checkboxRect(const QRectF &box) const;

    CellShown m_shown;
    CellViewKind m_kind = CellViewKind::plain;
    std::optional<CellCheckbox> m_checkbox;
    std::optional<QString> m_tooltip;
    std::vector<CellSpanElement> m_elements;
    CellAlign m_align = CellAlign::left;
    QColor m_textColor;
    bool m_italic = false;
    bool m_scaleDown = false; // formulas and inline math shrink to fit, never grow
    std::unique_ptr<QTextDocument> m_doc;
    const TableCellImageWidget *m_image = nullptr;
    bool m_simple = false; // single-style text drawn without a document
    QFont m_simpleFont;
    double m_imageHeight = 80;
    // Where each element starts in the document.
    std::vector<std::pair<int, int>> m_elementRanges;
};

} // namespace zd
