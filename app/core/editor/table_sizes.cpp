/*
 * Works out how large a table's header strips, columns, rows and cells are drawn. A row height is
 * either read from the table's settings or measured: solveRowHeights asks measureRowHeight for a
 * row, which takes the tallest result of measureCellHeight over its cells. Text heights and
 * character advances sit in one process-wide memo shared by all tables, while each TableSizes
 * object keeps just its last solved layout. Working overrides win over stored sizes, and the text
 * in the inline editor stands in for the text of the cell being edited.
 */
#include "core/editor/table_sizes.h"

#include "core/editor/metadata_json.h"
#include "core/editor/table_cell_editing.h"
#include "core/editor/table_node.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTextLayout>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace zd {

namespace {

constexpr int kMemoLimit = 39999;

// (width with two decimals, style hash, text): the text is shared, not copied.
struct MeasureKey {
    // Whole hundredths compare and hash exactly, so widths that differ only by floating-point
    // noise find the same entry.
    qint64 widthHundredths;
    size_t style;
    QString text;
    bool operator==(const MeasureKey &) const = default;
    friend size_t qHash(const MeasureKey &k, size_t seed = 0) { return qHashMulti(seed, k.widthHundredths, k.style, k.text); }
};

struct TextHeightMemo {
    QHash<MeasureKey, double> heights;
    // The advance of each printable ASCII character by font; below 0 for one the font lacks.
    QHash<QFont, std::array<double, 95>> asciiAdvances;
    // A running total that clearing the memo does not reset.
    int layoutsMade = 0;
    bool hooked = false;
};

// The hook needs a GUI application, so a call made before one exists leaves hooked false and a
// later call tries again.
TextHeightMemo &memo() {
    static TextHeightMemo m;
    // Fonts installed or removed change every measured height.
    if (!m.hooked && qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m.hooked = true;
        QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, qGuiApp, [] {
            memo().heights.clear();
            memo().asciiAdvances.clear();
        });
    }
    return m;
}

// Entry i of a stored list of sizes: the fallback unless a number above 0, else clamped.
double storedSize(const QVariant &list, int i, double fallback, double lo, double hi) {
    // With the column limits (fallback 140, range 60 to 2000), a stored list [50, 0, 3000] gives
    // 60, 140 and 2000, and column 3, past its end, gives 140.
    const Json j = variantToJson(list);
    if (!j.is_array() || i < 0 || i >= int(j.size()) || !j[size_t(i)].is_number())
        return fallback;
    const double v = j[size_t(i)].get<double>();
    // Written as !(v > 0) so that NaN, which fails every comparison, also takes the fallback.
    if (!(v > 0) || !std::isfinite(v))
        return fallback;
    return std::clamp(v, lo, hi);
}

// The order of calls matters: mixing in the same values in another order gives another hash, so
// swapped column widths do not look alike.
size_t combine(size_t h, size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }

double measureText(const QString &text, const CellTextStyle &style, double width) {
    // Text that fits on one line is one line: no layout is needed to tell.
    // Text that surely fits on one line is one line: no layout is needed to tell.
    if (const auto advance = plainAsciiAdvanceBound(text, style.font); advance && *advance < width) {
        ++memo().layoutsMade;
        // Qt reports a pixel size of -1 for a font set in points, hence the test. A 16 pixel font
        // at a factor of 1.35 gives 21.6, rounded up to 22.
        const double size = style.font.pixelSize() > 0 ? style.font.pixelSize() : style.font.pointSizeF();
        return std::ceil(size * style.lineHeight);
    }
    // A line feed in a cell starts a new line; the layout breaks lines only at line separators.
    QString lines = text;
    lines.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(lines, style.font);
    QTextOption option;
    // Breaks between words where it can and inside a word that is wider than the cell, so no line
    // runs past the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lineCount = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lineCount;
    }
    layout.endLayout();
    ++memo().layoutsMade;
    const double size = style.font.pixelSize() > 0 ? style.font.pixelSize() : style.font.pointSizeF();
    // Rounded up once for the whole text, not line by line: three lines of 16 at 1.35 are 64.8, so
    // 65 and not 66.
    return std::ceil(lineCount * size * style.lineHeight);
}

} // namespace

std::optional<double> plainAsciiAdvanceBound(const QString &text, const QFont &font) {
    if (text.isEmpty() || font.letterSpacing() != 0 || font.wordSpacing() != 0)
        return std::nullopt;
    // This also turns away line feeds and tabs, so a text with several lines never takes the
    // one-line shortcut in measureText.
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return std::nullopt;
    auto &table = memo().asciiAdvances;
    auto it = table.find(font);
    if (it == table.end()) {
        // Keeps the table small when many fonts pass through; a dropped font is simply measured
        // again.
        if (table.size() > 64)
            table.clear();
        const QFontMetricsF fm(font);
        std::array<double, 95> advances{};
        for (int i = 0; i < 95; ++i) {
            const QChar c(char16_t(0x20 + i));
            advances[size_t(i)] = fm.inFont(c) ? fm.horizontalAdvance(c) : -1;
        }
        it = table.insert(font, advances);
    }
    double sum = 0;
    for (const QChar c : text) {
        const double advance = (*it)[size_t(c.unicode() - 0x20)];
        // The font lacks this character, so another font would supply it and its advance is
        // unknown here.
        if (advance < 0)
            return std::nullopt;
        sum += advance;
    }
    // Kerning and ligatures narrow a run as shaped; the margin covers the rounding of its advances.
    return sum * 1.02 + 2;
}

CellTextStyle CellTextStyle::withWeight(int weight) const {
    CellTextStyle s = *this;
    s.font.setWeight(QFont::Weight(weight));
    return s;
}

size_t CellTextStyle::hash() const { return combine(qHash(font), qHash(lineHeight)); }

// A body size of 16 gives 14, and 8 gives 10. The inner max keeps the upper bound from falling
// below 10, because std::clamp needs its bounds in order.
double TableSizes::kHeaderFontSize(double s) { return std::clamp(s - 2, 10.0, std::max(s, 10.0)); }
double TableSizes::kColHeaderH(double s) { return std::clamp(kHeaderFontSize(s) + 8, 18.0, 64.0); }
double TableSizes::kRowHeaderW(double s, int rowCount) {
    const int digits = int(QString::number(std::max(rowCount, 0)).size());
    return std::clamp(digits * kHeaderFontSize(s) * 0.62 + 12, 24.0, 200.0);
}

// An override is returned as it is, without the 60 to 2000 clamp; a column past the end of the
// overrides falls back to the stored width.
double TableSizes::getColumnWidth(const TableNode &node, int col) const {
    if (columnWidthOverrides && col >= 0 && col < int(columnWidthOverrides->size()))
        return (*columnWidthOverrides)[size_t(col)];
    return storedSize(node.metadata().value(QStringLiteral("columnWidths")), col, 140, 60, 2000);
}

double TableSizes::getRowHeight(const TableNode &node, int row) const {
    if (rowHeightOverrides && row >= 0 && row < int(rowHeightOverrides->size()))
        return (*rowHeightOverrides)[size_t(row)];
    return storedSize(node.metadata().value(QStringLiteral("rowHeights")), row, 36, 28, 500);
}

// The image fills the column less 24, the same inset the text gets: a column of 140 and an aspect
// of 2 give 116 / 2 = 58. Until the aspect is known the height is 80.
double TableSizes::cellImageHeight(const QString &imageRef, double colWidth, bool) const {
    if (!imageAspects || !imageAspects->contains(imageRef))
        return 80;
    const double aspect = imageAspects->value(imageRef);
    return std::clamp(std::max(colWidth - 24, 24.0) / aspect, 24.0, 1600.0);
}

double TableSizes::measureCellHeight(const TableNode &node, int col, const std::optional<QString> &textOverride, int row,
                                       const CellTextStyle &style, double colWidth, double minHeight) const {
    const QString text = textOverride ? *textOverride : node.cellAt(row, col).text();
    double textHeight = 0;
    if (!text.isEmpty()) {
        const double w = std::max(colWidth - 24, 1.0);
        const MeasureKey key{qint64(std::llround(w * 100)), style.hash(), text};
        auto &m = memo();
        const auto it = m.heights.constFind(key);
        if (it != m.heights.constEnd()) {
            textHeight = *it;
        } else {
            textHeight = measureText(text, style, w);
            // Tested before the insert, so the memo never holds more than 40000 heights; it is
            // emptied whole instead of dropping single entries.
            if (m.heights.size() > kMemoLimit)
                m.heights.clear();
            m.heights.insert(key, textHeight);
        }
    }
    double total = textHeight;
    // An image stands above the text with a gap of 4, and 20 is added around both: an image of 58
    // with a text of 22 gives 84, then 104.
    if (const auto image = node.cellImageAt(row, col))
        total = cellImageHeight(*image, colWidth) + (text.isEmpty() ? 0 : textHeight + 4);
    return std::max(total + 20, minHeight);
}

double TableSizes::measureRowHeight(const TableNode &node, const CellTextStyle &style, int colCount,
                                      const std::vector<double> &widths, const CellTextStyle &headerStyle, int row, double minHeight,
                                      std::optional<double> floor) const {
    // The floor can only raise the result, so a row measured with its stored height as floor may
    // grow but not shrink.
    double h = std::max(floor.value_or(0), minHeight);
    for (int c = 0; c < colCount; ++c) {
        std::optional<QString> text;
        if (inlineEditing && editingRow == row && editingCol == c && cellEditingController)
            text = cellEditingController->text();
        // A column without an entry in widths counts as 140, the same default as in
        // getColumnWidth.
        const double width = c < int(widths.size()) ? widths[size_t(c)] : 140;
        h = std::max(h, measureCellHeight(node, c, text, row, row == 0 ? headerStyle : style, width, minHeight));
    }
    return h;
}

// The node must not be null. The returned reference points at this object's cache, which the next
// solve may overwrite, so copy what has to last.
const TableSizes::RowLayout &TableSizes::solveRowHeights(const std::shared_ptr<const TableNode> &node, const CellTextStyle &style,
                                                             int colCount, const std::vector<double> &widths, int rowCount) {
    const QVariant storedList = node->metadata().value(QStringLiteral("rowHeights"));
    const Json storedJson = variantToJson(storedList);
    const bool stored = rowHeightOverrides.has_value() || (storedJson.is_array() && !storedJson.empty());
    size_t key = std::hash<const void *>()(node.get());
    for (double w : widths)
        key = combine(key, qHash(w));
    key = combine(key, style.hash());
    key = combine(key, stored);
    if (rowHeightOverrides)
        for (double h : *rowHeightOverrides)
            key = combine(key, qHash(h));
    key = combine(key, qHash(editingRow.value_or(-1)));
    key = combine(key, qHash(editingCol.value_or(-1)));
    if (inlineEditing && cellEditingController)
        key = combine(key, qHash(cellEditingController->text()) + 1);
    // New aspects reach this object through a shared hash without a new node, so the revision has
    // to be raised with them or the old heights stay in use.
    key = combine(key, qHash(imageAspectRevision));
    // The weak pointer guards against a new node placed at the address of a freed one: the key
    // could match, but the expired pointer would not.
    if (m_cacheKey == key && m_cacheNode.lock() == node && int(m_cache.heights.size()) == rowCount)
        return m_cache;

    const CellTextStyle headerStyle = style.withWeight(600);
    RowLayout out;
    out.heights.reserve(size_t(rowCount));
    for (int r = 0; r < rowCount; ++r) {
        double h = 0;
        if (stored) {
            h = getRowHeight(*node, r);
            // While a row with a stored height is edited, it is measured too, with that height as
            // floor, so longer text makes it grow as it is typed.
            if (inlineEditing && editingRow == r)
                h = measureRowHeight(*node, style, colCount, widths, headerStyle, r, 44, h);
        } else {
            h = measureRowHeight(*node, style, colCount, widths, headerStyle, r, 44);
        }
        out.heights.push_back(h);
    }
    // Heights 44 and 60 give offsets 0, 44 and 104: row r starts at offsets[r], and the last entry
    // is the total height.
    out.offsets.push_back(0);
    for (double h : out.heights)
        out.offsets.push_back(out.offsets.back() + h);
    m_cacheKey = key;
    m_cacheNode = node;
    m_cache = std::move(out);
    return m_cache;
}

int TableSizes::cellTextHeightMemoSize() { return int(memo().heights.size()); }
void TableSizes::clearCellTextHeightMemo() {
    memo().heights.clear();
    memo().asciiAdvances.clear();
}
int TableSizes::textLayoutsMade() { return memo().layoutsMade; }

} // namespace zd
