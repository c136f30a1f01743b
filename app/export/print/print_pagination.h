#pragma once
// How the print preview divides a note's blocks into pages: heights are estimated from text
// lengths (nothing is laid out), a page is filled until the next block would pass its usable
// height, and a table that does not fit is cut into chunks that each repeat its first row.
// At most `kMaxPages` pages are built; the rest are counted so the preview can say so.
#include "folivane/layout/text_style.h"
#include "folivane/model/document_node.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace zd {

class TableNode;

// The blocks of one printed page, in document order.
using PrintPage = std::vector<folivane::DocumentNodePtr>;

class PrintPagination {
public:
    static constexpr int kMaxPages = 100;

    // `baseTextStyle` gives the font size (14 without one) and its line-height factor (1.5).
    PrintPagination(std::optional<folivane::TextStyle> baseTextStyle, bool firstLineIndentEnabled);

    double fontSize() const;
    double lineHeightFactor() const;
    // The font size times the line-height factor, in pixels.
    double lineHeight() const { return fontSize() * lineHeightFactor(); }

    // The pages of the nodes for a printable area `width` × `height` pixels whose first page
    // opens with a note header `headerHeight` pixels tall (0 for none). Never empty; every page
    // is kept, also past `kMaxPages`.
    std::vector<PrintPage> paginateDocumentNodes(const std::vector<folivane::DocumentNodePtr> &nodes, double width,
                                                 double height, double headerHeight) const;

    // Estimated height in pixels of a block in a column `innerWidth` wide.
    static double estimateNodeHeight(const folivane::DocumentNode &node, double innerWidth, double lineHeight);
    // The table itself when it fits below `usedHeight`, else its chunks "<id>_chunkN": the first
    // sized to the space left, every further one to a whole page, each with row 0 on top and
    // at least one more row.
    static std::vector<std::shared_ptr<const TableNode>>
    splitTableForPagination(const std::shared_ptr<const TableNode> &table, double innerWidth, double usableHeight,
                            double usedHeight, double lineHeight);
    // True when a cell of the row (counted to the length of row 0) holds an image id.
    static bool rowHasCellImage(const TableNode &table, int row);
    // The table with every formula cell replaced by its value, as plain text without inline
    // styles; the table itself when no cell changed. A formula set wholly as inline code stays.
    static std::shared_ptr<const TableNode> preEvaluateTableFormulas(const std::shared_ptr<const TableNode> &table);

    // The number of page views to build for that many pages: 1..kMaxPages.
    static int shownPageCount(size_t pages);
    // "" when every page is shown, else "100 of N pages" in the current language.
    static QString truncatedPagesNotice(size_t pages);

private:
    std::optional<folivane::TextStyle> m_style;
    bool m_firstLineIndent;
};

} // namespace zd
