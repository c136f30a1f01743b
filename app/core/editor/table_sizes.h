#pragma once
// Sizes of a table's grid: header sizes from the body font, column widths and row heights from
// the table's settings (or working overrides while resizing), and rows measured from their cell
// texts and images when the table stores no heights. Measured text heights are remembered
// process-wide by (width, style, text) — they depend on nothing else — and dropped when the
// system's fonts change; the solved heights of a table are reused until an input changes.
#include <QFont>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace zd {

class TableNode;
class CellEditingController;

// The text style cells are measured with: the font (its weight makes the header style) and
// the line height as a factor of the font size.
struct CellTextStyle {
    QFont font;
    double lineHeight = 1.35;
    CellTextStyle withWeight(int weight) const;
    size_t hash() const;
};

// More than the advance of `text` set in `font` on one line, from the advances of its
// characters, for a text of printable ASCII the font holds; none for any other text. The
// advances are remembered by font (and forgotten when the system's fonts change).
std::optional<double> plainAsciiAdvanceBound(const QString &text, const QFont &font);

class TableSizes {
public:
    static double kHeaderFontSize(double bodyFontSize);
    static double kColHeaderH(double bodyFontSize);
    static double kRowHeaderW(double bodyFontSize, int rowCount);

    // Working sizes of a resize or auto-fit; they win over the stored ones while set.
    std::optional<std::vector<double>> columnWidthOverrides;
    std::optional<std::vector<double>> rowHeightOverrides;
    // The inline editor and the cell it edits; its controller's text is measured in the cell's place.
    bool inlineEditing = false;
    std::optional<int> editingRow;
    std::optional<int> editingCol;
    const CellEditingController *cellEditingController = nullptr;
    // Raised when a cell image reports a new aspect ratio.
    int imageAspectRevision = 0;
    // Width over height of cell images by image id, of the editor this table is in.
    const QHash<QString, double> *imageAspects = nullptr;

    double getColumnWidth(const TableNode &node, int col) const;
    double getRowHeight(const TableNode &node, int row) const;

    struct RowLayout {
        std::vector<double> heights;
        std::vector<double> offsets; // heights.size() + 1 running sums from 0
    };
    const RowLayout &solveRowHeights(const std::shared_ptr<const TableNode> &node, const CellTextStyle &style, int colCount,
                                     const std::vector<double> &widths, int rowCount);
    double measureRowHeight(const TableNode &node, const CellTextStyle &style, int colCount, const std::vector<double> &widths,
                            const CellTextStyle &headerStyle, int row, double minHeight, std::optional<double> floor = std::nullopt) const;
    double measureCellHeight(const TableNode &node, int col, const std::optional<QString> &textOverride, int row,
                             const CellTextStyle &style, double colWidth, double minHeight) const;
    double cellImageHeight(const QString &imageRef, double colWidth, bool editing = false) const;

    // The process-wide memo of measured text heights (for tests and the font-change hook).
    static int cellTextHeightMemoSize();
    static void clearCellTextHeightMemo();
    // How many texts were measured (laid out, or told one line from their characters' advances).
    static int textLayoutsMade();

private:
    std::optional<size_t> m_cacheKey;
    std::weak_ptr<const TableNode> m_cacheNode;
    RowLayout m_cache;
};

} // namespace zd
