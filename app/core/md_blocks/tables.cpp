// Table elements (pipe tables and rebuilt HTML tables) into table blocks with merged cells,
// colours and alignment.
#include "core/md_blocks/block_json.h"
#include "core/md_blocks/json_text.h"
#include "core/md_blocks/markdown_to_blocks.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

namespace zd::mdblocks {

namespace {

// Upper limit for one colspan or rowspan. It bounds the fill loops in processTable to 50 by 50
// slots for a cell, whatever number the source gives.
constexpr int kMaxSpan = 50;

// Falls back to 1 for a missing attribute and for text that toInt rejects, which includes numbers
// too large for an int. The clamp then handles the rest: "0" and "-3" give 1, " 4 " gives 4 and
// "999" gives 50. Callers can therefore rely on a span of at least 1.
int spanOf(const MdNode &cell, const QString &name) {
    const QString *v = cell.attr(name);
    if (!v)
        return 1;
    bool ok = false;
    const int n = v->trimmed().toInt(&ok);
    return std::clamp(ok ? n : 1, 1, kMaxSpan);
}

// Stands in both for the slots a merged cell covers and for the padding of short rows, so each
// position of the finished table holds a cell object.
Json emptyCell() {
    Json c = objectWithRoom<Json>(2);
    c["text"] = "";
    c["spans"] = Json::array();
    return c;
}

// One cell as read from its row, before its column is known. The column depends on the rowspans
// above it, so placing is left to a second pass.
struct SourceCell {
    Json cell;
    int colspan = 1;
    int rowspan = 1;
    QString style;
};

// Whether `s` holds `lower` (ASCII, lower case) in any case, as QString::contains with
// Qt::CaseInsensitive finds it (the Kelvin sign folds to "k" and the long s to "s"), without
// its general search: short styles are asked three times per cell.
bool holdsNoCase(QStringView s, QLatin1StringView lower) {
    auto fold = [](char16_t c) -> char16_t {
        if (c >= u'A' && c <= u'Z')
            return char16_t(c + 32);
        if (c == 0x212A)
            return u'k';
        if (c == 0x017F)
            return u's';
        return c;
    };
    // Plain scan over each start position that still leaves room for the whole word; a text
    // shorter than the word never enters the loop and gives false.
    const qsizetype n = lower.size();
    for (qsizetype i = 0; i + n <= s.size(); ++i) {
        qsizetype j = 0;
        while (j < n && fold(s[i + j].unicode()) == char16_t(uchar(lower.data()[j])))
            ++j;
        if (j == n)
            return true;
    }
    return false;
}

// Zero-based "row,column" key of the colour and alignment maps: the first cell of the second row
// is "1,0".
QString cellKey(std::size_t r, std::size_t c) {
    return QString::number(r) + u',' + QString::number(c);
}

} // namespace

// Folds an align attribute into the CSS text so that later steps read alignment from one place.
// Values other than left, center and right are ignored, and an alignment already found in the
// style wins over the attribute. With align "CENTER", the style "color: red" becomes "color: red;
// text-align: center".
QString MarkdownToBlocks::mergeAlignAttrIntoStyle(const QString *style, const QString *align) {
    if (!align)
        return style ? *style : QString();
    const QString a = align->trimmed().toLower();
    if (a != QStringLiteral("left") && a != QStringLiteral("center") && a != QStringLiteral("right"))
        return style ? *style : QString();
    if (extractCssTextAlign(style))
        return *style;
    const QString s = style ? style->trimmed() : QString();
    if (s.isEmpty())
        return QStringLiteral("text-align: ") + a;
    // A style that already ends in a semicolon gets no second one.
    if (s.endsWith(u';'))
        return s + QStringLiteral(" text-align: ") + a;
    return s + QStringLiteral("; text-align: ") + a;
}

// Works in three passes: read the rows into SourceCells, lay them out on a grid that honours
// spans, then write the grid out as a rectangle while collecting colours and alignments by cell
// key. Cells are moved from one pass to the next, so an earlier stage must not be read again
// afterwards.
void MarkdownToBlocks::processTable(const MdNode &table, Doc &doc, const WikiLinkResolver *resolver) {
    std::vector<std::vector<SourceCell>> rows;
    for (const auto &section : table.children) {
        if (!section->isElement() || (section->tag != QStringLiteral("thead") && section->tag != QStringLiteral("tbody")))
            continue;
        for (const auto &tr : section->children) {
            if (!tr->isElement() || tr->tag != QStringLiteral("tr"))
                continue;
            std::vector<SourceCell> row;
            row.reserve(tr->children.size());
            for (const auto &cellEl : tr->children) {
                if (!cellEl->isElement() || (cellEl->tag != QStringLiteral("th") && cellEl->tag != QStringLiteral("td")))
                    continue;
                SourceCell sc;
                sc.colspan = spanOf(*cellEl, QStringLiteral("colspan"));
                sc.rowspan = spanOf(*cellEl, QStringLiteral("rowspan"));
                auto [text, spans] = extractTextAndSpans(*cellEl, resolver);
                // A cell whose whole text is "nan" in any case, such as " NaN ", becomes empty.
                // The spans go with the text because they would otherwise refer to characters that
                // no longer exist.
                if (QStringView(text).trimmed().compare(u"nan", Qt::CaseInsensitive) == 0) {
                    text.clear();
                    spans = Json::array();
                }
                sc.cell = objectWithRoom<Json>(4);
                sc.cell["text"] = utf8Of(text);
                sc.cell["spans"] = std::move(spans);
                if (const QString *src = cellEl->attr(QStringLiteral("_qx_asset_src"))) {
                    QString rid;
                    // The two prefixes are 11 and 6 characters long, matching the mid() offsets.
                    // Only the second form passes through decodeRid; the first is taken as
                    // written.
                    if (src->startsWith(QStringLiteral("qx://asset/")))
                        rid = src->mid(11);
                    else if (src->startsWith(QStringLiteral("att://")))
                        rid = decodeRid(src->mid(6));
                    if (!rid.isEmpty()) {
                        sc.cell["type"] = "asset";
                        sc.cell["resource_id"] = rid.toStdString();
                    }
                }
                sc.style = mergeAlignAttrIntoStyle(cellEl->attr(QStringLiteral("style")), cellEl->attr(QStringLiteral("align")));
                row.push_back(std::move(sc));
            }
            rows.push_back(std::move(row));
        }
    }
    // No tr was found, so no block is appended. A tr without cells still counts as a row and gets
    // past this check.
    if (rows.empty())
        return;

    // An empty optional marks a free slot. The styles grid is resized together with this one so
    // that both take the same indices.
    std::vector<std::vector<std::optional<Json>>> grid;
    std::vector<std::vector<QString>> styles;
    grid.reserve(rows.size());
    styles.reserve(rows.size());
    // Null until a member comes: a table without merges, colours or alignments makes none.
    Json merges;
    // Grows both grids to include (r, c) and never shrinks them. The resize can move the rows in
    // memory, so the loops below index afresh instead of holding a reference to a row.
    auto ensureSlot = [&](std::size_t r, std::size_t c) {
        if (grid.size() <= r) {
            grid.resize(r + 1);
            styles.resize(r + 1);
        }
        if (grid[r].size() <= c) {
            grid[r].resize(c + 1);
            styles[r].resize(c + 1);
        }
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Rowspans from above may already have created this row. Otherwise it is added here, which
        // also keeps a row that has no cells.
        if (grid.size() <= i) {
            grid.resize(i + 1);
            styles.resize(i + 1);
        }
        // Room for the row's own cells; spans from rows above may widen it further.
        std::size_t width = 0;
        for (const auto &sc : rows[i])
            width += std::size_t(sc.colspan);
        grid[i].reserve(width);
        styles[i].reserve(width);
        std::size_t j = 0;
        for (auto &sc : rows[i]) {
            // Skips slots already covered by a rowspan from above. If the first cell of row 0 has
            // rowspan 2, slot (1, 0) is filled, and the first source cell of row 1 lands in column
            // 1.
            while (j < grid[i].size() && grid[i][j])
                ++j;
            ensureSlot(i, j);
            grid[i][j] = std::move(sc.cell);
            styles[i][j] = sc.style;
            // Merge ends are inclusive: a cell at row 1, column 0 with rowspan 2 and colspan 3
            // gives endRow 2 and endCol 2.
            if (sc.colspan > 1 || sc.rowspan > 1) {
                Json m = Json::object();
                m["startRow"] = int(i);
                m["startCol"] = int(j);
                m["endRow"] = int(i) + sc.rowspan - 1;
                m["endCol"] = int(j) + sc.colspan - 1;
                merges.push_back(std::move(m));
            }
            for (int k = 0; k < sc.rowspan; ++k)
                for (int l = 0; l < sc.colspan; ++l) {
                    if (k == 0 && l == 0)
                        continue;
                    // Covered slots are filled so that the search for a free column passes over
                    // them in later rows. A rowspan reaching below the last source row adds grid
                    // rows: rowspan 3 on the last row adds two.
                    ensureSlot(i + k, j + l);
                    grid[i + k][j + l] = emptyCell();
                }
            j += sc.colspan;
        }
    }
    // The widest row sets the column count, and shorter rows are padded to it below.
    std::size_t cols = 0;
    for (const auto &r : grid)
        cols = std::max(cols, r.size());
    Json cells = Json::array();
    cells.get_ref<Json::array_t &>().reserve(grid.size());
    Json colors, fontColors, aligns;
    for (std::size_t r = 0; r < grid.size(); ++r) {
        Json row = Json::array();
        row.get_ref<Json::array_t &>().reserve(cols);
        for (std::size_t c = 0; c < cols; ++c) {
            if (c < grid[r].size() && grid[r][c])
                row.push_back(std::move(*grid[r][c]));
            else
                row.push_back(emptyCell());
            // Only the slot where a cell starts was given a style, so a merged cell adds colours
            // and alignment once, under its top-left key.
            const QString style = c < styles[r].size() ? styles[r][c] : QString();
            if (style.isEmpty())
                continue;
            // Each pattern needs its property's name, so a style without it is not matched.
            const std::string key = utf8Of(cellKey(r, c));
            if (holdsNoCase(style, QLatin1StringView("background")))
                if (const auto bg = extractCssColor(style, QStringLiteral("background")))
                    colors[key] = utf8Of(*bg);
            // This test also passes for a style that holds just "background-color", so it is only
            // a quick filter and extractCssColor decides.
            if (holdsNoCase(style, QLatin1StringView("color")))
                if (const auto fg = extractCssColor(style, QStringLiteral("color")))
                    fontColors[key] = utf8Of(*fg);
            if (holdsNoCase(style, QLatin1StringView("text-align")))
                if (const auto align = extractCssTextAlign(&style))
                    aligns[key] = utf8Of(*align);
        }
        cells.push_back(std::move(row));
    }
    // The row count comes from the grid and not from the source rows, because rowspans may have
    // added some.
    doc.append(BlockJsonUtils::createTable(int(grid.size()), int(cols), std::move(cells), std::move(aligns),
                                           std::move(colors), std::move(fontColors), std::move(merges)));
}

} // namespace zd::mdblocks
