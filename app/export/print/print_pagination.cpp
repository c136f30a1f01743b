/*
 * Divides a note's blocks into pages by estimated heights, without laying anything out. Each
 * block's height is guessed from its type, text length and line height, and added to the current
 * page until the next one no longer fits. Tables first have their formulas replaced by results and
 * are then cut into chunks that repeat the first row. The estimates use the same rhythm gaps, font
 * size and line height factor as the drawn page, so those must stay in step with the renderer.
 */
#include "export/print/print_pagination.h"

#include "core/editor/inline_attributions.h"
#include "core/editor/metadata_json.h"
#include "core/editor/table_formula_evaluator.h"
#include "core/editor/table_node.h"
#include "export/converters/deck_outline.h"
#include "export/print/print_document_renderer.h"
#include "l10n/localization_scope.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace zd {

using folivane::DocumentNode;
using folivane::DocumentNodePtr;
using folivane::ParagraphNode;

namespace {

// Lines a text of `length` characters takes at `perLine` characters a line, 1..maxLines.
double lineCount(qsizetype length, double perLine, int maxLines) {
    // An empty text gives 0 here and is raised to one line; 120 characters at 50 a line give 3.
    const double lines = std::ceil(double(length) / std::max(1.0, perLine));
    return std::clamp(lines, 1.0, double(maxLines));
}

// Takes a character to be 0.6 of the line height wide: 640 pixels at a line height of 21 give 640
// / 12.6, so 50 characters. A line height of zero would divide by zero and yields 1 instead.
double charsPerLine(double innerWidth, double lineHeight) {
    return lineHeight > 0 ? std::floor(innerWidth / (0.6 * lineHeight)) : 1;
}

// Scales the height of the lines, not their number: headings are still counted at body text's
// characters per line.
double headingFactor(const QString &blockType) {
    if (blockType == QLatin1String("header1"))
        return 2.0;
    if (blockType == QLatin1String("header2"))
        return 1.7;
    if (blockType == QLatin1String("header3"))
        return 1.4;
    return 1.0;
}

// The deck data may be stored as a variant map or as JSON. Anything that is not an object counts
// as one line; otherwise each outline line wraps on its own and takes at least one line.
double deckHeight(const ParagraphNode &node, double perLine, double lineHeight) {
    const QVariant deck = node.getMetadataValue(QStringLiteral("deckData"));
    Json json;
    if (deck.typeId() == QMetaType::QVariantMap)
        json = variantToJson(deck);
    else if (const Json *j = variantJson(deck); j && j->is_object())
        json = *j;
    if (!json.is_object())
        return lineHeight;
    const QStringList lines = deckOutlinePlainText(buildDeckOutline(json)).split(QLatin1Char('\n'));
    double total = 0;
    for (const QString &line : lines)
        total += lineCount(line.size(), perLine, 100);
    return total * lineHeight + 8;
}

// One table row as the chunks measure it.
double chunkRowHeight(const TableNode &table, int row, double lineHeight) {
    // The 10 extra pixels make a row taller here than in estimateNodeHeight, so a chunk filled to
    // the limit with several rows is still estimated to fit. At a line height of 21 a row counts
    // 41.5 here and 31.5 there.
    return 1.5 * lineHeight + 10 + (PrintPagination::rowHasCellImage(table, row) ? 100 : 0);
}

} // namespace

PrintPagination::PrintPagination(std::optional<folivane::TextStyle> baseTextStyle, bool firstLineIndentEnabled)
    : m_style(std::move(baseTextStyle)), m_firstLineIndent(firstLineIndentEnabled) {}

double PrintPagination::fontSize() const { return m_style && m_style->fontSize ? *m_style->fontSize : 14.0; }

double PrintPagination::lineHeightFactor() const { return m_style && m_style->height ? *m_style->height : 1.5; }

bool PrintPagination::rowHasCellImage(const TableNode &table, int row) {
    if (row < 0 || row >= table.rowCount())
        return false;
    const auto &images = table.imageRow(row);
    // The first row sets the number of columns; image entries beyond it are ignored.
    const size_t cols = std::min(table.row(0).size(), images.size());
    for (size_t c = 0; c < cols; ++c)
        if (images[c] && !images[c]->isEmpty())
            return true;
    return false;
}

// The stored block type is tested before the text, because canvases and decks are paragraph nodes
// too and their text says nothing about their height.
double PrintPagination::estimateNodeHeight(const DocumentNode &node, double innerWidth, double lineHeight) {
    const double lh = lineHeight;
    const double perLine = charsPerLine(innerWidth, lh);
    if (dynamic_cast<const folivane::TaskNode *>(&node) || dynamic_cast<const folivane::ListItemNode *>(&node)) {
        const auto &text = static_cast<const folivane::TextNode &>(node).text().text();
        return lineCount(text.size(), perLine, 50) * lh + 4;
    }
    if (const auto *p = dynamic_cast<const ParagraphNode *>(&node)) {
        const QString storedTypeName = p->getMetadataValue(QStringLiteral("qxBlockType")).toString();
        if (storedTypeName == QLatin1String("ink_canvas")) {
            const QSizeF canvas = PrintDocumentRenderer::inkCanvasSize(p->getMetadataValue(QStringLiteral("qxInkCanvasAttrs")));
            // The canvas is taken as drawn across the full inner width, so only its proportions
            // matter: 2000 by 1500 gives 0.75 of the width.
            const double ratio = canvas.width() > 0 ? canvas.height() / canvas.width() : 0.75;
            return innerWidth * ratio + 16;
        }
        if (storedTypeName == QLatin1String("canvas"))
            return innerWidth * 1000 / 1600 + 16;
        if (storedTypeName == QLatin1String("deck"))
            return deckHeight(*p, perLine, lh);
        const QString &text = p->text().text();
        if (text.isEmpty())
            return lh;
        // A header1 of 120 characters at 50 a line and a line height of 21 gives 3 * 21 * 2 + 8 =
        // 134.
        return lineCount(text.size(), perLine, 100) * lh * headingFactor(p->blockType()) + 8;
    }
    if (dynamic_cast<const folivane::ImageNode *>(&node))
        return 200;
    if (const auto *table = dynamic_cast<const TableNode *>(&node)) {
        // Four rows without images at a line height of 21 give 4 * 31.5 + 16 = 142; each row
        // holding an image adds 100 once, however many it has.
        double height = table->rowCount() * lh * 1.5 + 16;
        for (int r = 0; r < table->rowCount(); ++r)
            if (rowHasCellImage(*table, r))
                height += 100;
        return height;
    }
    return lh + 8;
}

// Returns the table itself when it fits the rest of the page. Otherwise, with ten plain rows, a
// line height of 21 and 200 free pixels, the repeated first row and the margin take 57.5, three
// rows of 41.5 bring that to 182, and the nine remaining rows make three chunks.
std::vector<std::shared_ptr<const TableNode>>
PrintPagination::splitTableForPagination(const std::shared_ptr<const TableNode> &table, double innerWidth,
                                         double usableHeight, double usedHeight, double lineHeight) {
    const int rows = table->rowCount();
    if (rows == 0 || estimateNodeHeight(*table, innerWidth, lineHeight) <= usableHeight - usedHeight)
        return {table};
    const double head = chunkRowHeight(*table, 0, lineHeight) + 16;
    const TableRows &shared = table->sharedRows();
    std::vector<std::shared_ptr<const TableNode>> chunks;
    int start = 1;
    while (start < rows) {
        // Only the first chunk shares its page with earlier blocks; the later ones have a whole
        // page.
        const double limit = chunks.empty() ? usableHeight - usedHeight : usableHeight;
        double used = head;
        std::vector<TableRows::RowPtr> taken{shared.shared(0)};
        int r = start;
        for (; r < rows; ++r) {
            const double rowHeight = chunkRowHeight(*table, r, lineHeight);
            // The size test lets one row in beside the first row even if it is too tall. Without
            // it such a row would never be taken and the outer loop would not end.
            if (taken.size() > 1 && used + rowHeight > limit)
                break;
            taken.push_back(shared.shared(size_t(r)));
            used += rowHeight;
        }
        const QString id = table->id() + QStringLiteral("_chunk%1").arg(chunks.size());
        chunks.push_back(std::make_shared<TableNode>(id, TableRows(std::move(taken)), QVariantMap{}));
        start = r;
    }
    // A table of a single row never enters the loop and stays whole.
    if (chunks.empty())
        return {table};
    return chunks;
}

std::shared_ptr<const TableNode> PrintPagination::preEvaluateTableFormulas(const std::shared_ptr<const TableNode> &table) {
    const int rows = table->rowCount();
    const int cols = rows > 0 ? int(table->row(0).size()) : 0;
    if (rows == 0 || cols == 0)
        return table;
    std::vector<std::vector<QString>> grid(static_cast<size_t>(rows), std::vector<QString>(static_cast<size_t>(cols)));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            grid[size_t(r)][size_t(c)] = table->cellAt(r, c).text();
    // Reads the working grid, so a formula sees the results of formulas before it in row order
    // rather than their source. Positions outside the table read as empty.
    const TableFormulaEvaluator::CellReader lookup = [&grid, rows, cols](int row, int col) {
        return row >= 0 && row < rows && col >= 0 && col < cols ? grid[size_t(row)][size_t(col)] : QString();
    };
    bool changed = false;
    std::vector<std::vector<bool>> replaced(static_cast<size_t>(rows), std::vector<bool>(static_cast<size_t>(cols), false));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const QString text = grid[size_t(r)][size_t(c)];
            qsizetype lead = 0;
            while (lead < text.size() && text.at(lead).isSpace())
                ++lead;
            // Spaces before the equals sign are allowed, and a cell written wholly as code is left
            // as text.
            if (!QStringView(text).mid(lead).startsWith(QLatin1Char('=')) || textIsWhollyInlineCode(table->cellAt(r, c)))
                continue;
            // A formula without a result keeps its source text.
            if (auto result = TableFormulaEvaluator::evaluate(text, lookup, cols, c, r, rows)) {
                grid[size_t(r)][size_t(c)] = std::move(*result);
                replaced[size_t(r)][size_t(c)] = true;
                changed = true;
            }
        }
    }
    if (!changed)
        return table;
    // Only the results become plain text: every other cell keeps its formatting, so a cell
    // written as code stays code (and is not taken for a formula when the page is drawn).
    std::vector<TableNode::Row> cells(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        cells[size_t(r)].reserve(size_t(cols));
        for (int c = 0; c < cols; ++c) {
            if (replaced[size_t(r)][size_t(c)])
                cells[size_t(r)].emplace_back(std::move(grid[size_t(r)][size_t(c)]));
            else
                cells[size_t(r)].push_back(table->cellAt(r, c));
        }
    }
    return table->copyWith(std::move(cells));
}

std::vector<PrintPage> PrintPagination::paginateDocumentNodes(const std::vector<DocumentNodePtr> &nodes, double width,
                                                              double height, double headerHeight) const {
    // No blocks still make one empty page, so callers have a page to show.
    if (nodes.empty())
        return {PrintPage{}};
    const double lh = lineHeight();
    const double inner = width - 32;
    const double usable = height - 32;
    const double header = headerHeight;
    const std::vector<double> gaps = PrintDocumentRenderer::rhythmGaps(nodes, m_firstLineIndent, fontSize(), lineHeightFactor());
    // The gap above a block counts only when the page already holds a block before it.
    const auto gapOf = [&gaps](size_t i) { return i > 0 && i < gaps.size() ? gaps[i] : 0.0; };

    std::vector<PrintPage> pages;
    PrintPage current;
    // The note header takes room on the first page only; later pages start without it.
    double used = header;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const DocumentNodePtr &node = nodes[i];
        if (auto table = std::dynamic_pointer_cast<const TableNode>(node)) {
            // Formulas are evaluated before the split because a chunk holds only some of the rows
            // they may refer to.
            const auto parts = splitTableForPagination(preEvaluateTableFormulas(table), inner, usable, used, lh);
            for (size_t j = 0; j < parts.size(); ++j) {
                const double h = estimateNodeHeight(*parts[j], inner, lh) + (j == 0 && !current.empty() ? gapOf(i) : 0);
                // Each chunk after the first opens a new page, even if there seems to be room
                // left.
                if (j > 0 || used + h > usable) {
                    // An empty page is kept only when it is the first one and carries the note
                    // header.
                    if (!current.empty() || (pages.empty() && header > 0))
                        pages.push_back(std::move(current));
                    current = PrintPage{parts[j]};
                    used = h;
                } else {
                    current.push_back(parts[j]);
                    used += h;
                }
            }
            continue;
        }
        const double h = estimateNodeHeight(*node, inner, lh) + (!current.empty() ? gapOf(i) : 0);
        // A block moves on if the page already has blocks, or if only the header is in its way.
        // With 900 usable pixels and a header of 300, a block of 700 goes to page two, while one
        // of 1000 fits no page and stays under the header.
        if (used + h > usable && (!current.empty() || (pages.empty() && header > 0 && h <= usable))) {
            pages.push_back(std::move(current));
            current = PrintPage{};
            used = 0;
        }
        current.push_back(node);
        used += h;
    }
    if (!current.empty())
        pages.push_back(std::move(current));
    if (pages.empty())
        pages.push_back(PrintPage{});
    return pages;
}

// At least one page and at most the maximum: 0 gives 1, 250 gives 100.
int PrintPagination::shownPageCount(size_t pages) { return int(std::clamp<size_t>(pages, 1, kMaxPages)); }

QString PrintPagination::truncatedPagesNotice(size_t pages) {
    // An empty notice means that every page is shown.
    if (pages <= size_t(kMaxPages))
        return {};
    return S::current().export_pages_shown_of_total(kMaxPages, qint64(pages));
}

} // namespace zd
