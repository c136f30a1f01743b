// Table blocks of the vector PDF export: simple tables (shaded header row repeated on every
// page, striped rows, column shares from the note or from the cells' text) and tables with
// merged cells (each row its own table of fixed columns, a region's text divided over the rows
// it covers). A table whose rows all fit on a fresh page continues whole rows over pages; one
// with a taller row switches to the form that cuts rows.
#include "export/renderers/pdf_semantic_renderer.h"

#include "export/renderers/pdf_table.h"
#include "export/renderers/pdf_text_elements.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

namespace zd {

namespace {

const QColor kHeaderFill(0xF5, 0xF5, 0xF5);
// Points of padding inside a cell: 8 at the left and right, 4 above and below.
constexpr double kPadX = 8, kPadY = 4;
constexpr double kHeaderRule = 1.5;
constexpr double kImageGap = 4;

// A merged area in zero-based rows and columns, with both ends included. Regions kept by
// renderMergedTable lie inside the grid, have start at or before end, and cover at least two
// cells.
struct MergeRegion {
    int startRow = 0, startCol = 0, endRow = 0, endCol = 0;
};

// Justified text is reported through the flag because the returned alignment is still left for it.
// A missing or unknown value also gives left.
Qt::Alignment alignOf(const std::optional<QString> &align, bool *justify) {
    *justify = align == QStringLiteral("justify");
    if (align == QStringLiteral("center")) return Qt::AlignHCenter;
    if (align == QStringLiteral("right")) return Qt::AlignRight;
    return Qt::AlignLeft;
}

// Rows of one spec each, the split test and the switch to the cutting form.
PdfElementRef tableRowSplittable(std::vector<PdfTableRowSpecRef> specs, std::vector<std::vector<double>> widths,
                                 std::optional<PdfTableBorder> border, PdfPageSpaceRef space) {
    // The form tried first never cuts rows and starts at row 0 with no reserved height.
    auto normal = std::make_shared<PdfSplitTable>(border, specs, space, 0, widths, 0, false);
    // The split test needs a page height to compare with and a first row to look at, so without
    // either the whole-row form is returned as it is.
    if (!space || specs.empty()) return normal;
    // The two callbacks observe the table without owning it, so each has an answer for the case
    // that it is already gone.
    std::weak_ptr<PdfSplitTable> weak = normal;
    // Says whether some remaining row cannot fit on a fresh page. Heights come from rowHeight,
    // which remembers them, so asking again does not lay the rows out again.
    PdfOversizeSplit::NeedsSplit needs = [weak](double fresh) -> std::optional<bool> {
        const auto table = weak.lock();
        if (!table) return false;
        PdfFlowContext measure;
        const int n = int(table->rows.size());
        const double h0 = table->rows.front()->isHeader ? table->rowHeight(measure, 0) : 0;
        // Rows before the table's current one are already placed and are not tested again.
        for (int j = table->ctx.row; j < n; ++j) {
            // A row after the first shares its page with the repeated header. With a fresh page of
            // 700, a header of 30 and a row of 680, the sum is 710 and the table must be cut,
            // though the row alone would fit.
            const double h = table->rowHeight(measure, j) + (j >= 1 ? h0 : 0);
            if (h > fresh - table->reservedHeight) return true;
        }
        return false;
    };
    // The cutting form takes over at the row the whole-row form has reached, so rows already
    // placed are not drawn twice. Both forms share the same row specs.
    PdfOversizeSplit::Builder build = [weak, specs, widths, border, space](bool) -> PdfElementRef {
        const auto table = weak.lock();
        return std::make_shared<PdfSplitTable>(border, specs, space, table ? table->ctx.row : 0, widths, 0, true);
    };
    return std::make_shared<PdfOversizeSplit>(normal, std::move(build), space, std::move(needs));
}

} // namespace

// Builds one cell as a padded box holding an image, a text or the image above the text. With span
// set and some text present the content can continue over pages; otherwise it is the whole form.
PdfElementRef PdfSemanticRenderer::buildTableCellWidget(const ExportTableCell &cell, bool header,
                                                        const PdfFontSet &fonts, const ExportTheme &theme,
                                                        double size, const OrderedMap<ResolvedResource> &resources,
                                                        bool span) const {
    PdfElementRef image;
    if (cell.resourceId)
        if (const ResolvedResource *resource = resources.find(*cell.resourceId);
            resource && resource->isImage()) {
            // Decoded here only to learn the proportions and to see that the image can be read;
            // the element itself is given the original bytes.
            const QImage decoded = QImage::fromData(resource->bytes);
            if (!decoded.isNull() && decoded.height() > 0) {
                // The image is six font sizes tall and its width follows from its proportions: at
                // size 10, an image of 400 by 200 becomes 120 by 60. The height test above keeps
                // the division from meeting zero.
                const double h = 6 * size;
                image = std::make_shared<PdfFitImage>(resource->bytes, h * decoded.width() / decoded.height(), h, h);
            } else {
                qWarning() << "[PdfSemanticRenderer] a table cell's image" << *cell.resourceId
                           << "could not be read; the cell shows its text only";
            }
        }
    bool justify = false;
    const Qt::Alignment align = alignOf(cell.align, &justify);
    ExportTextRun run = cell.run;
    std::shared_ptr<PdfRichText> text;
    // Span ends are inclusive, so a header text of 5 characters gets a bold span from 0 to 4. An
    // empty text is skipped because its end would be -1.
    if (header && !run.text.isEmpty())
        run.spans.prepend(ExportSpan{ExportSpanType::bold, 0, int(run.text.size()) - 1, std::nullopt});
    if (hasInlineMath(run) || hasLinks(run) || hasHighlight(run)) {
        RichContentOptions options;
        options.align = align;
        options.justify = justify;
        text = buildRichContentWithMath(run, fonts, theme, span && !run.text.isEmpty(), size, options);
    } else {
        PdfRichTextOptions o;
        o.align = align;
        o.justify = justify;
        // An empty text has no lines to carry over, so it stays in the whole form even when span
        // is asked for.
        o.continues = span && !run.text.isEmpty();
        o.space = m_pageSpace;
        o.defaultColor = toPdfColor(theme.colors.text);
        text = std::make_shared<PdfRichText>(buildTextSpan(run, fonts, theme, size), std::move(o));
    }
    const PdfPadding padding{kPadX, kPadY, kPadX, kPadY};
    // A cell with only an image, or with nothing, falls through to the whole form below even in
    // the spanning case.
    if (span && !run.text.isEmpty()) {
        if (image)
            return std::make_shared<PdfInsetBox>(std::make_shared<PdfLeadThenSpan>(image, m_pageSpace, text, kImageGap),
                                                 padding);
        return std::make_shared<PdfInsetBox>(text, padding);
    }
    PdfElementRef content;
    // An image without text stands alone, so no gap and no blank text line are added under it. A
    // cell with neither still gets a text element, an empty one.
    if (image && run.text.isEmpty()) content = image;
    else if (image) content = std::make_shared<PdfStack>(std::vector<PdfElementRef>{image, pdfSpacer(kImageGap), text});
    else content = text;
    return std::make_shared<PdfInsetBox>(content, padding);
}

// Chooses between the two table builders and gives both the body text's font size. A block without
// cells becomes a spacer of no height.
PdfElementRef PdfSemanticRenderer::renderTable(const ExportBlock &block, const TableBlockStyle &style,
                                               const PdfFontSet &fonts, const ExportTheme &theme,
                                               const TextBlockStyle &body, double contentWidth,
                                               const OrderedMap<ResolvedResource> &resources) const {
    const auto cells = block.tableCells();
    if (!cells || cells->isEmpty()) return pdfSpacer(0);
    const double size = body.fontSize;
    const auto merged = block.attrs->find("mergedCells");
    // Only a non-empty array selects the merged form; a missing, empty or differently typed entry
    // leaves the table simple.
    if (merged != block.attrs->end() && merged->is_array() && !merged->empty())
        return renderMergedTable(block, *cells, style, fonts, theme, size, contentWidth, resources);
    return renderSimpleTable(block, *cells, style, fonts, theme, size, contentWidth, resources);
}

// Works out one set of column widths for the whole table, then makes a row spec per row with its
// whole cells built now and its continuing cells built on demand.
PdfElementRef PdfSemanticRenderer::renderSimpleTable(const ExportBlock &block, const QList<QList<ExportTableCell>> &cells,
                                                     const TableBlockStyle &style, const PdfFontSet &fonts,
                                                     const ExportTheme &theme, double size, double contentWidth,
                                                     const OrderedMap<ResolvedResource> &resources) const {
    const int firstCount = int(cells.first().size());
    int columns = firstCount;
    // Rows may differ in length. The longest sets the column count, and shorter ones are filled up
    // with empty cells by cellAt.
    for (const auto &row : cells) columns = std::max(columns, int(row.size()));
    if (columns == 0) return pdfSpacer(0);
    // Column shares: the note's widths when they match the first row, else by the cells' text.
    std::vector<double> shares(size_t(columns), 0);
    const auto given = block.columnWidths();
    double givenSum = 0;
    if (given) for (double w : *given) givenSum += w;
    // The given widths count only as proportions: 100 and 300 become shares of 0.25 and 0.75. A
    // positive sum is required because it is the divisor.
    if (given && given->size() == firstCount && columns == firstCount && givenSum > 0) {
        for (int j = 0; j < columns; ++j) shares[size_t(j)] = (*given)[j] / givenSum;
    } else {
        double sum = 0;
        for (int j = 0; j < columns; ++j) {
            // Each column weighs its longest text, held between 3 and 40 characters, plus 4.
            // Longest texts of 1 and 60 characters weigh 7 and 44, giving shares of about 0.14 and
            // 0.86, so a long text cannot squeeze a short column away.
            double longest = 3;
            for (const auto &row : cells)
                if (j < row.size()) longest = std::max(longest, std::min(40.0, double(row[j].run.text.size())));
            shares[size_t(j)] = longest + 4;
            sum += longest + 4;
        }
        for (double &s : shares) s /= sum;
    }
    std::vector<double> columnWidths;
    for (double s : shares) columnWidths.push_back(s * contentWidth);

    const QColor border = toPdfColor(style.borderColor.isValid() ? style.borderColor : QColor(0xE0, 0xE0, 0xE0));
    std::vector<PdfTableRowSpecRef> specs;
    std::vector<std::vector<double>> widths;
    // Returns a copy, and a default cell where the row is too short, so callers need no bounds
    // test.
    const auto cellAt = [&](const QList<ExportTableCell> &row, int j) { return j < row.size() ? row[j] : ExportTableCell{}; };
    for (int i = 0; i < cells.size(); ++i) {
        const QList<ExportTableCell> &row = cells[i];
        const bool header = i == 0;
        auto spec = std::make_shared<PdfTableRowSpec>();
        // Row 0 gets the header fill and a 1.5 point rule below it. The stripe then falls on rows
        // 2, 4 and so on, which leaves the first body row plain.
        if (header) spec->decoration = PdfCellRules{kHeaderFill, border, kHeaderRule, 0};
        else if (i % 2 == 0 && style.altRowBackground.isValid())
            spec->decoration = PdfCellRules{toPdfColor(style.altRowBackground), border, 0, 0};
        spec->isHeader = header;
        for (int j = 0; j < columns; ++j)
            spec->cells.push_back(buildTableCellWidget(cellAt(row, j), header, fonts, theme, size, resources));
        // Runs on the first call of spanCells, which can come after this function has returned.
        // The row and theme are therefore copied, while the renderer, fonts and resources are only
        // referred to and must outlive the table.
        spec->spanCellsBuilder = [this, row, header, columns, &fonts, theme, size, &resources, cellAt] {
            std::vector<PdfElementRef> out;
            for (int j = 0; j < columns; ++j)
                out.push_back(buildTableCellWidget(cellAt(row, j), header, fonts, theme, size, resources, true));
            return out;
        };
        specs.push_back(spec);
        // The table takes one list of widths per row because rows with merged cells differ; here
        // the same list is repeated.
        widths.push_back(columnWidths);
    }
    return tableRowSplittable(std::move(specs), std::move(widths), PdfTableBorder{border, 1}, m_pageSpace);
}

QList<ExportTextRun> PdfSemanticRenderer::splitExportTextRun(const ExportTextRun &run, int pieces, double width,
                                                            double size) {
    const int n = int(run.text.size());
    // An empty text comes back as a single entry whatever the number of pieces asked for, so
    // callers must go by the size of the list.
    if (n == 0 || pieces <= 1) return {run};
    const int perLine = std::clamp(int(std::floor(width / (0.6 * size))), 1, 9999);
    const int lines = std::clamp((n + perLine - 1) / perLine, 1, 9999);
    const int perPiece = std::clamp((lines + pieces - 1) / pieces, 1, 9999);
    QList<ExportTextRun> out;
    for (int k = 0; k < pieces; ++k) {
        // Both factors can reach 9999, and their product times k passes the range of a 32-bit int
        // once k is 22, hence the 64-bit offset.
        const qint64 e64 = qint64(perLine) * perPiece * k;
        // When the text runs out early the remaining pieces are blank runs, so each row of the
        // region still has its entry.
        if (e64 >= n) {
            out.append(ExportTextRun{});
            continue;
        }
        const int e = int(e64);
        const int end = int(std::min<qint64>(e64 + qint64(perLine) * perPiece, n));
        ExportTextRun piece;
        piece.text = run.text.mid(e, end - e);
        const int len = end - e;
        for (const ExportSpan &s : run.spans) {
            // A span's end is inclusive while the piece's end is not, which is why the two
            // comparisons differ.
            if (s.end < e || s.start >= end) continue;
            ExportSpan moved = s;
            // Offsets are moved to the piece's own start and cut at its edges. A span from 35 to
            // 45 over pieces of 40 characters becomes 35 to 39 in the first and 0 to 5 in the
            // second.
            moved.start = std::clamp(s.start - e, 0, len - 1);
            moved.end = std::clamp(s.end - e, 0, len - 1);
            piece.spans.append(moved);
        }
        out.append(piece);
    }
    return out;
}

// Maps each grid position to its region, divides the texts of regions that cover several rows,
// then plans and builds each row with its own cell widths. Because each row stays a separate row
// of the table, a page break can fall inside a merged region.
PdfElementRef PdfSemanticRenderer::renderMergedTable(const ExportBlock &block, const QList<QList<ExportTableCell>> &cells,
                                                     const TableBlockStyle &style, const PdfFontSet &fonts,
                                                     const ExportTheme &theme, double size, double contentWidth,
                                                     const OrderedMap<ResolvedResource> &resources) const {
    const int R = int(cells.size());
    // The first row sets the number of columns. Where a later row is shorter, cellAt finds no cell
    // and a spacer takes its place.
    const int C = R > 0 ? int(cells.first().size()) : 0;
    if (R < 1 || C == 0) return pdfSpacer(0);
    std::vector<MergeRegion> regions;
    // For each position, stored row by row as C * r + c, the index of its region, or -1 outside
    // the regions.
    std::vector<int> regionAt(size_t(R) * size_t(C), -1);
    for (const Json &entry : *block.attrs->find("mergedCells")) {
        if (!entry.is_object()) continue;
        // A missing or non-numeric bound is read as 0.
        const auto num = [&](const char *key) { return entry.contains(key) && entry[key].is_number() ? entry[key].get<int>() : 0; };
        // Clamping to the grid keeps the writes to regionAt in bounds whatever the note contains.
        MergeRegion m{std::clamp(num("startRow"), 0, R - 1), std::clamp(num("startCol"), 0, C - 1),
                      std::clamp(num("endRow"), 0, R - 1), std::clamp(num("endCol"), 0, C - 1)};
        // Corners may come in reverse order; the loops below need start before end.
        if (m.endRow < m.startRow) std::swap(m.endRow, m.startRow);
        if (m.endCol < m.startCol) std::swap(m.endCol, m.startCol);
        // A region of one cell merges nothing, so the cell is treated as an ordinary one.
        if (m.startRow == m.endRow && m.startCol == m.endCol) continue;
        regions.push_back(m);
        for (int r = m.startRow; r <= m.endRow; ++r)
            for (int c = m.startCol; c <= m.endCol; ++c) regionAt[size_t(C * r + c)] = int(regions.size()) - 1;
    }
    // C + 1 points are set aside for rules before the division: with 3 columns and a content width
    // of 484, each column is 160 wide. The floor of 1 keeps the width positive in a very narrow
    // space.
    const double colWidth = std::max(1.0, (contentWidth - (C + 1)) / C);
    // Kept by the cells' builders, which run while the page flow lays the table out.
    const auto kept = std::make_shared<const QList<QList<ExportTableCell>>>(cells);
    // The pointer stays valid because the lambda holds a share of the kept cells, and each builder
    // that copies the lambda holds one too.
    const auto cellAt = [kept](int r, int c) -> const ExportTableCell * {
        return r < kept->size() && c < (*kept)[r].size() ? &(*kept)[r][c] : nullptr;
    };
    // Divided texts of regions over several rows, keyed "row,col".
    QHash<QString, ExportTextRun> pieces;
    // A region within one row needs no division; its origin cell shows the whole text.
    for (const MergeRegion &m : regions) {
        if (m.startRow >= m.endRow) continue;
        const ExportTableCell *origin = cellAt(m.startRow, m.startCol);
        if (!origin || origin->run.text.isEmpty()) continue;
        const double w = colWidth * (m.endCol - m.startCol + 1);
        // One part per covered row, stored under the region's first column: a region over rows 2
        // to 4 in column 1 fills the keys 2,1 and 3,1 and 4,1.
        const QList<ExportTextRun> parts = splitExportTextRun(origin->run, m.endRow - m.startRow + 1, w, size);
        for (int j = 0; j < parts.size(); ++j)
            pieces.insert(QStringLiteral("%1,%2").arg(m.startRow + j).arg(m.startCol), parts[j]);
    }
    const QColor rule = toPdfColor(style.borderColor.isValid() ? style.borderColor : QColor(0xE0, 0xE0, 0xE0));
    const QColor stripe = style.altRowBackground.isValid() ? toPdfColor(style.altRowBackground) : QColor();
    // Row 0 has the header fill, other even rows the stripe, and odd rows an invalid colour, which
    // means no fill.
    const auto fillOf = [&](int row) { return row == 0 ? kHeaderFill : (row % 2 == 0 ? stripe : QColor()); };
    // One line of text plus the upper and lower cell padding, so a row holding only spacers still
    // has the height of a line: 23 points at size 10 with a line height of 1.5.
    const double minHeight = size * theme.baseLineHeight + 8;

    std::vector<PdfTableRowSpecRef> specs;
    std::vector<std::vector<double>> widths;
    for (int l = 0; l < R; ++l) {
        auto spec = std::make_shared<PdfTableRowSpec>();
        // Cells are laid out again at the height of the row, so their fills and rules reach its
        // bottom and bottom-aligned pieces have room to move down.
        spec->stretch = true;
        std::vector<double> rowWidths;
        std::vector<PdfCellRules> decorations;
        // What buildCell needs to know of one visible cell. It holds values only, because the
        // spanning builder keeps the plans after the local region tables are gone.
        struct CellPlan {
            int row, col;
            bool coveredAbove;
            std::optional<ExportTextRun> piece;
            bool originRow;
        };
        std::vector<CellPlan> plans;
        // Steps over the visible cells of the row: by the number of columns a cell covers, or by
        // one past a covered position.
        for (int i = 0; i < C;) {
            const int ri = regionAt[size_t(C * l + i)];
            const MergeRegion *m = ri >= 0 ? &regions[size_t(ri)] : nullptr;
            const bool origin = m && m->startRow == l && m->startCol == i;
            const bool sameRowCovered = m && m->startRow == l && m->startCol != i;
            const bool coveredAbove = m && m->startRow < l;
            // In each row only a region's first column yields a cell, which has the full width of
            // the region. Its other columns would add the width twice.
            if (sameRowCovered || (coveredAbove && i != m->startCol)) {
                ++i;
                continue;
            }
            // The cells under an origin take the same number of columns as the origin itself, so
            // the region keeps its width down to its last row.
            const int spanCols = std::clamp((origin || coveredAbove) ? m->endCol - m->startCol + 1 : 1, 1, C - i);
            rowWidths.push_back(colWidth * spanCols + (spanCols - 1));
            PdfCellRules rules;
            rules.rule = rule;
            // Rows inside a region have no line under them until its last row. In a table of 5
            // rows, a region over rows 1 to 3 gets a rule only under row 3. The table's last row
            // has none because the outer frame closes it.
            const bool bottom = m ? (l == m->endRow && m->endRow < R - 1) : l < R - 1;
            if (bottom) rules.bottom = l == 0 ? kHeaderRule : 1;
            const int lastCol = m ? m->endCol : i;
            // The last column needs no rule at its right, again because of the outer frame.
            if (lastCol < C - 1) rules.right = 1;
            // A region keeps the fill of the row it starts in, so stripes do not show through its
            // lower rows.
            rules.fill = coveredAbove ? fillOf(m->startRow) : fillOf(l);
            decorations.push_back(rules);
            CellPlan plan{l, i, coveredAbove, std::nullopt, origin};
            const QString key = QStringLiteral("%1,%2").arg(l).arg(i);
            // Only regions with text over several rows have entries here. Covered rows of a region
            // without text are left with no piece.
            if (pieces.contains(key)) plan.piece = pieces.value(key);
            plans.push_back(plan);
            i += spanCols;
        }
        // Shared by the whole form, called at once, and by the spanning form, called later through
        // a copy. The cells are kept alive by cellAt, but the fonts and resources are held by
        // reference.
        const auto buildCell = [this, &fonts, theme, size, &resources, cellAt, l](const CellPlan &plan,
                                                                                  bool span) -> PdfElementRef {
            if (plan.piece) {
                // A part of a region's divided text; the origin row shows the origin's image too.
                const ExportTextRun &run = *plan.piece;
                std::shared_ptr<PdfRichText> text;
                if (hasInlineMath(run) || hasLinks(run) || hasHighlight(run)) {
                    text = buildRichContentWithMath(run, fonts, theme, span && !run.text.isEmpty(), size);
                } else {
                    PdfRichTextOptions o;
                    o.continues = span && !run.text.isEmpty();
                    o.space = m_pageSpace;
                    o.defaultColor = toPdfColor(theme.colors.text);
                    text = std::make_shared<PdfRichText>(buildTextSpan(run, fonts, theme, size), std::move(o));
                }
                PdfElementRef image;
                if (plan.originRow)
                    if (const ExportTableCell *c = cellAt(plan.row, plan.col); c && c->resourceId)
                        if (const ResolvedResource *res = resources.find(*c->resourceId);
                            res && res->isImage()) {
                            const QImage decoded = QImage::fromData(res->bytes);
                            if (!decoded.isNull() && decoded.height() > 0)
                                image = std::make_shared<PdfFitImage>(res->bytes, 6 * size * decoded.width() / decoded.height(),
                                                                      6 * size, 6 * size);
                        }
                const PdfPadding padding{kPadX, kPadY, kPadX, kPadY};
                // A blank piece has nothing to continue and takes the whole form below.
                if (span && !run.text.isEmpty())
                    return std::make_shared<PdfInsetBox>(
                        image ? PdfElementRef(std::make_shared<PdfLeadThenSpan>(image, m_pageSpace, text, kImageGap)) : text,
                        padding);
                if (!image) return std::make_shared<PdfInsetBox>(text, padding);
                return std::make_shared<PdfInsetBox>(
                    std::make_shared<PdfStack>(std::vector<PdfElementRef>{image, pdfSpacer(kImageGap), text}), padding);
            }
            // A lower row of a region without text shows only the fill and rules around it.
            if (plan.coveredAbove) return pdfSpacer(0);
            if (const ExportTableCell *c = cellAt(plan.row, plan.col))
                return buildTableCellWidget(*c, l == 0, fonts, theme, size, resources, span);
            return pdfSpacer(0);
        };
        for (size_t k = 0; k < plans.size(); ++k) {
            PdfElementRef content = buildCell(plans[k], false);
            // The inner box from buildCell carries the padding; this outer one adds none and
            // carries the fill, rules and minimum height.
            auto cellBox = std::make_shared<PdfInsetBox>(content, PdfPadding{}, QColor(), 0, decorations[k], minHeight);
            // A region's first piece sits at the bottom of its row and the others at the top of
            // theirs, so the pieces read as one text across the hidden row lines.
            cellBox->alignBottom = plans[k].piece && plans[k].originRow;
            spec->cells.push_back(cellBox);
        }
        // Continuing cells are built without the decorated outer box, so their fills and rules are
        // handed over separately. Entry k belongs to cell k in both forms.
        spec->cellDecorations = decorations;
        spec->spanCellsBuilder = [plans, buildCell] {
            std::vector<PdfElementRef> out;
            for (const CellPlan &plan : plans) out.push_back(buildCell(plan, true));
            return out;
        };
        specs.push_back(spec);
        widths.push_back(rowWidths);
    }
    // No border is passed because each cell has its own rules and the box below draws the frame.
    PdfElementRef table = tableRowSplittable(std::move(specs), std::move(widths), std::nullopt, m_pageSpace);
    // The outer border closes the table: a 1 point frame around the rows.
    return std::make_shared<PdfInsetBox>(table, PdfPadding{1, 1, 1, 1}, QColor(), 0,
                                         PdfCellRules{QColor(), rule, 0, 0, 1}, 0);
}

} // namespace zd
