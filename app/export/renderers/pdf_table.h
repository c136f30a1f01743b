#pragma once
// Tables of the vector PDF export as page-flow elements. A table continues row by row over
// pages and repeats its header row at the top of each continued page; in its cutting form a row
// taller than a fresh page is cut into row fragments, each cell continuing on the next page from
// where it stopped while cells that ended are drawn empty (fill and rules only). A row that
// cannot be cut even on a fresh page is drawn there whole, clipped to the page, so the table
// always moves on.
#include "export/renderers/pdf_page_flow.h"
#include "export/renderers/pdf_split_elements.h"

#include <QColor>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zd {

// A fill and the rules along the bottom and right edges of a row or cell.
struct PdfCellRules {
    QColor fill;  // invalid: none
    QColor rule;
    double bottom = 0, right = 0;
    double frame = 0;  // a rule along all four edges
};

struct PdfTableBorder {
    QColor color;
    double width = 1;
};

// A child inside padding, with an optional bar along its left edge and an optional fill and
// rules behind it; continues whenever the child does, each fragment with its own padding, bar
// and rules. A minimum height given by the constraints is filled.
class PdfInsetBox : public PdfElement {
public:
    PdfInsetBox(PdfElementRef child, PdfPadding padding, QColor bar = QColor(), double barWidth = 0,
                std::optional<PdfCellRules> rules = std::nullopt, double minHeight = 0);
    void layout(PdfFlowContext &ctx, const PdfConstraints &c) override;
    void paint(PdfFlowContext &ctx) override;
    bool canContinue() const override { return child->canContinue(); }
    bool moreRemains() const override { return child->moreRemains(); }
    PdfPlace *savePlace() override { return child->savePlace(); }
    void continueAfter(const PdfPlace &record) override { child->continueAfter(record); }
    void applyPlace(const PdfPlace &record) override { child->applyPlace(record); }

    PdfElementRef child;
    PdfPadding padding;
    QColor bar;
    double barWidth;
    std::optional<PdfCellRules> rules;
    double minHeight;
    bool empty = false;
    // A child shorter than the box sits at its bottom instead of its top.
    bool alignBottom = false;
};

// Paints a fill and bottom and right rules over a rectangle.
void pdfPaintCellRules(PdfFlowContext &ctx, const QRectF &rect, const PdfCellRules &rules, bool fill, bool lines);

struct PdfTableRowSpec {
    std::vector<PdfElementRef> cells;  // whole form
    std::function<std::vector<PdfElementRef>()> spanCellsBuilder;
    std::optional<PdfCellRules> decoration;
    bool isHeader = false;
    bool stretch = false;  // cells laid out again at the row's height
    std::optional<std::vector<PdfCellRules>> cellDecorations;

    // The cells in the form that continues, built on first use.
    const std::vector<PdfElementRef> &spanCells();
    // Per continuing cell, its place at its beginning (null for a cell that cannot continue).
    const std::vector<std::shared_ptr<PdfPlace>> &initialCellPlaces() {
        spanCells();
        return m_initial;
    }

private:
    bool m_built = false;
    std::vector<PdfElementRef> m_spanCells;
    std::vector<std::shared_ptr<PdfPlace>> m_initial;
};
using PdfTableRowSpecRef = std::shared_ptr<PdfTableRowSpec>;

class PdfSplitTable;

class SplitTableContext : public PdfPlace {
public:
    PdfSplitTable *table = nullptr;  // owner; absent in copies
    int row = 0;
    bool started = false;
    std::vector<bool> startDone;
    std::vector<std::shared_ptr<PdfPlace>> startCellPlaces;
    int endRow = 0;
    bool endStarted = false;
    std::vector<bool> endDone;
    std::vector<std::shared_ptr<PdfPlace>> endCellPlaces;
    bool drew = false;

    SplitTableContext() = default;
    SplitTableContext(const SplitTableContext &other);
    SplitTableContext &operator=(const SplitTableContext &) = delete;
    std::unique_ptr<PdfPlace> copy() const override { return std::make_unique<SplitTableContext>(*this); }
    bool fragmentEmpty() const override { return !drew; }
    void copyScalars(const SplitTableContext &other);
    // "SplitTableContext row: 2 started: true -> 3 false"
    QString toString() const;
};

class PdfSplitTable : public PdfElement {
public:
    // `cutRows` false gives the whole-row form: rows never cut, one taller than a fresh page
    // drawn there alone and clipped.
    PdfSplitTable(std::optional<PdfTableBorder> border, std::vector<PdfTableRowSpecRef> rows, PdfPageSpaceRef space,
                  int startRow, std::vector<std::vector<double>> widths, double reservedHeight, bool cutRows = true);

    void layout(PdfFlowContext &ctx, const PdfConstraints &c) override;
    void paint(PdfFlowContext &ctx) override;
    bool canContinue() const override { return true; }
    bool moreRemains() const override;
    PdfPlace *savePlace() override;
    void continueAfter(const PdfPlace &record) override;
    void applyPlace(const PdfPlace &record) override;
    void applyFrom(const SplitTableContext &record);

    bool repeatHeader() const;
    double layoutNormal(PdfFlowContext &ctx, int row);
    // The whole row's height, laid out once and remembered (for measuring).
    double rowHeight(PdfFlowContext &ctx, int row);
    struct Fragment {
        std::vector<bool> done;
        bool ended = false;
        double height = 0;
        std::vector<bool> laidOut;
    };
    std::optional<Fragment> fragment(PdfFlowContext &ctx, int row, bool first, const std::vector<bool> &done,
                                     double available);
    bool layoutFragment(PdfFlowContext &ctx, double maxHeight, bool withHeader);
    std::vector<std::shared_ptr<PdfPlace>> cellContexts(int row, const std::vector<bool> &done);

    struct DrawnRow {
        int row = 0;
        bool fragment = false;
        double top = 0, height = 0;
        std::vector<bool> laidOut;
        bool clipped = false;  // drawn whole though taller than the page
    };

    std::optional<PdfTableBorder> border;
    std::vector<PdfTableRowSpecRef> rows;
    std::vector<std::vector<double>> widths;
    PdfPageSpaceRef space;
    double reservedHeight;
    bool cutRows;
    SplitTableContext ctx;
    std::vector<DrawnRow> drawnRows;
    bool headerTooTall = false;

private:
    std::vector<double> m_rowHeights;  // negative: not measured yet
    double freshHeight(const PdfFlowContext &ctx) const;
    double rowWidth(int row) const;
};

} // namespace zd
