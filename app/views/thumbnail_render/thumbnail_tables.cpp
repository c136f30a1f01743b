// Tables of the page thumbnail: the compact grid of the first rows and columns, and the
// locked form that repeats the editor table's geometry.
#include "views/thumbnail_render/thumbnail_renderer_impl.h"

#include "theme/cjk_fallback.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

// Anything but an object whose "text" is a string gives an empty string, so malformed cells take
// their place in the grid as blank ones.
QString thumbCellText(const Json &cell) {
    if (!cell.is_object())
        return {};
    const auto it = cell.find("text");
    return it != cell.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Both conditions must hold: an asset cell without a resource_id counts as plain text. The locked
// grid uses the answer only to reserve height in layout().
bool thumbCellIsImage(const Json &cell) {
    return thumbTextOr(cell, "type") == QLatin1String("asset") && !thumbTextOr(cell, "resource_id").isEmpty();
}

// The height of a text wrapped to `width` in `font`, at `lineHeight` × the font size per line.
double thumbWrappedHeight(const QString &text, const QFont &font, double fontSize, double lineHeight, double width,
                          double stopAt) {
    // Empty text has no height at all, not one line; the callers supply their own minimum row
    // height.
    if (text.isEmpty())
        return 0;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double h = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width is kept at 1 px or more, so a column narrower than its padding still gives the
        // line a positive width to break at.
        line.setLineWidth(std::max(1.0, width));
        // The taller of the font's own line height and the requested one wins, so fallback glyphs
        // taller than the nominal line still fit. At size 11 and factor 1.35 a line counts for at
        // least 14.85 px.
        h += std::max(line.height(), fontSize * lineHeight);
        // Long texts stop being broken into lines once the limit is passed. The result can exceed
        // stopAt by part of a line, so it is exact only up to the limit and otherwise just means
        // "too tall".
        if (h > stopAt)
            break;
    }
    layout.endLayout();
    return h;
}

// The grid of the locked table, laid out when its width is known.
class ThumbLockedGrid final : public ThumbBox {
public:
    // Everything the grid needs, resolved beforehand so that layout() and paint() never touch the
    // JSON.
    struct Spec {
        int rows = 0;
        int columns = 0;
        std::vector<double> storedWidths;   // per column, none when not stored
        bool hasStoredWidths = false;
        std::vector<double> storedHeights;
        bool hasStoredHeights = false;
        double innerPadding = 0;
        double gutter = 0;
        QFont bodyFont, headFont;
        double fontSize = 11;
        QColor textColor;
        QColor gridColor;
        QColor headFill, oddFill;
        // The three callbacks take a zero-based row and column. They are asked about each grid
        // position they are needed for, including cells that a short row lacks, so they must
        // answer for those too.
        std::function<QString(int, int)> textAt;
        std::function<bool(int, int)> imageAt;
        std::function<std::optional<QColor>(int, int)> fillAt;
        // Rows starting below this y, measured from the top of the grid, are not laid out.
        double stopBelow = 1e9;
        QString firstCellKey;
    };
    explicit ThumbLockedGrid(Spec spec) : m_spec(std::move(spec)) {}

    // This and the two accessors below describe the last layout() call; before it the lists are
    // empty and no scrolling is reported.
    bool needsScroll() const { return m_needsScroll; }
    const std::vector<double> &columnWidths() const { return m_widths; }
    const std::vector<double> &rowHeights() const { return m_heights; }

    // Fixes the column widths first, since the wrapped text heights depend on them, then the row
    // heights, then the total size. paint() and visitChildren() read the results, so layout() must
    // run before either. An infinite width is treated as 0, which leaves the columns at their
    // minimum or stored widths.
    QSizeF layout(double maxWidth) override {
        const double w = std::isfinite(maxWidth) ? std::max(0.0, maxWidth) : 0;
        const double available = w - 2 * m_spec.innerPadding - m_spec.gutter;
        m_widths.assign(size_t(m_spec.columns), 140.0);
        for (int c = 0; c < m_spec.columns; ++c) {
            if (m_spec.hasStoredWidths) {
                const double v = size_t(c) < m_spec.storedWidths.size() ? m_spec.storedWidths[size_t(c)] : 0;
                // A missing, zero or negative stored width falls back to 140; others are held
                // between 60 and 2000. A stored 30 becomes 60.
                m_widths[size_t(c)] = v > 0 ? std::clamp(v, 60.0, 2000.0) : 140.0;
            } else {
                // Without stored widths the columns share the space equally but never go below
                // 140. With 600 px available, three columns get 200 each, while five would get
                // 120, are raised to 140 and total 700, so the table needs scrolling.
                m_widths[size_t(c)] = std::max(140.0, available / m_spec.columns);
            }
        }
        double sum = 0;
        for (double v : m_widths)
            sum += v;
        // The half pixel of tolerance keeps rounding in the equal shares from being taken for
        // overflow.
        m_needsScroll = sum - available > 0.5;
        m_heights.clear();
        // Rows begin after a 6 px strip and the 1 px top line. paint() and visitChildren() use the
        // same offset, so the three must change together.
        double y = 6 + 1;
        for (int row = 0; row < m_spec.rows; ++row) {
            // Breaking here leaves m_heights shorter than the row count. Later code therefore
            // walks m_heights, not spec.rows.
            if (y > m_spec.stopBelow)
                break;
            double h = 36;
            if (m_spec.hasStoredHeights) {
                const double v = size_t(row) < m_spec.storedHeights.size() ? m_spec.storedHeights[size_t(row)] : 0;
                // The lower bound of 28 is also what lockedTable() divides by to decide how many
                // rows to read; lowering it here alone could lay out rows whose text was never
                // loaded.
                h = v > 0 ? std::clamp(v, 28.0, 500.0) : 36.0;
            } else {
                double tallest = 0;
                const QFont &font = row == 0 ? m_spec.headFont : m_spec.bodyFont;
                for (int c = 0; c < m_spec.columns; ++c) {
                    const QString text = m_spec.textAt(row, c);
                    // The 24 px taken off are the 12 px paddings left and right that paint()
                    // leaves around the text. The measuring font and width must match those in
                    // paint(), or the rows will not fit their text.
                    const double textHeight =
                        thumbWrappedHeight(text, font, m_spec.fontSize, 1.35, m_widths[size_t(c)] - 24, 500);
                    double cell = textHeight;
                    // An image reserves 80 px, and any text with it adds its own height plus a 4
                    // px gap: 30 px of text gives 114.
                    if (m_spec.imageAt(row, c))
                        cell = 80 + (text.isEmpty() ? 0 : textHeight + 4);
                    tallest = std::max(tallest, cell);
                }
                // Adds 10 px above and below the tallest cell, with 44 as the minimum. Two lines
                // of 14.85 px give 49.7, while one line gives 34.85 and is raised to 44.
                h = std::max(tallest + 20, 44.0);
            }
            m_heights.push_back(h);
            y += h;
        }
        double height = 6 + 1;
        for (double h : m_heights)
            height += h;
        // Extra height below the rows when the columns are wider than the space.
        if (m_needsScroll)
            height += 16;
        m_size = QSizeF(w, height);
        m_firstCell.reset();
        // The box is rebuilt on each layout and exists only when a key was given and there is at
        // least one row and column.
        if (!m_spec.firstCellKey.isEmpty() && !m_heights.empty() && !m_widths.empty()) {
            // The first cell's rectangle: an invisible box of the cell's size.
            m_firstCell = std::make_unique<ThumbSpace>(m_heights[0], m_widths[0], m_spec.firstCellKey);
            m_firstCell->layout(m_widths[0]);
        }
        return m_size;
    }

    void paint(QPainter &painter, const QPointF &topLeft) const override {
        painter.save();
        // The clip starts below the 6 px strip and cuts off columns running past the laid out
        // width. Intersecting keeps whatever clip the caller had set.
        const QRectF clip(topLeft.x(), topLeft.y() + 6, m_size.width(), m_size.height() - 6);
        painter.setClipRect(clip, Qt::IntersectClip);
        const double gridLeft = topLeft.x() + m_spec.gutter;
        double y = topLeft.y() + 6 + 1;
        double gridWidth = 0;
        for (double v : m_widths)
            gridWidth += v;
        for (size_t row = 0; row < m_heights.size(); ++row) {
            double x = gridLeft + 1;
            const double h = m_heights[row];
            for (int c = 0; c < m_spec.columns; ++c) {
                const double cw = m_widths[size_t(c)];
                // Columns further right lie wholly outside the clip, so the rest of the row is
                // skipped.
                if (x > clip.right())
                    break;
                const QRectF cell(x, y, cw, h);
                QColor fill = Qt::transparent;
                // A stored cell colour wins over the header fill and the striping. Row 0 is the
                // header, rows 1, 3, 5 get the odd fill, and the other even rows stay transparent.
                if (const std::optional<QColor> stored = m_spec.fillAt(int(row), c))
                    fill = *stored;
                else if (row == 0)
                    fill = m_spec.headFill;
                else if (row % 2 == 1)
                    fill = m_spec.oddFill;
                if (fill.alpha() > 0)
                    painter.fillRect(cell, fill);
                // Each cell draws only its right and bottom line, inside its own rectangle, so
                // neighbours do not double them. The top and left edges of the grid are drawn
                // after the loop.
                painter.fillRect(QRectF(cell.right() - 1, cell.top(), 1, h), m_spec.gridColor);
                painter.fillRect(QRectF(cell.left(), cell.bottom() - 1, cw, 1), m_spec.gridColor);
                const QString text = m_spec.textAt(int(row), c);
                if (!text.isEmpty()) {
                    const QFont &font = row == 0 ? m_spec.headFont : m_spec.bodyFont;
                    const double textHeight = thumbWrappedHeight(text, font, m_spec.fontSize, 1.35, cw - 24, h);
                    // Centres the text in the height left between the 10 px paddings. With h = 100
                    // and 30 px of text the offset is 10 + (80 - 30) / 2 = 35. Text taller than
                    // the space starts at 10 and is cut by the cell clip.
                    const double top = 10 + std::max((h - 20 - textHeight) / 2, 0.0);
                    painter.save();
                    painter.setClipRect(cell, Qt::IntersectClip);
                    painter.setFont(font);
                    painter.setPen(m_spec.textColor);
                    painter.drawText(QRectF(cell.left() + 12, cell.top() + top, std::max(1.0, cw - 24), h),
                                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
                    painter.restore();
                }
                x += cw;
            }
            y += h;
        }
        painter.fillRect(QRectF(gridLeft, topLeft.y() + 6, gridWidth + 1, 1), m_spec.gridColor);
        // After the loop y is the bottom of the last row, which gives the left line its length.
        painter.fillRect(QRectF(gridLeft, topLeft.y() + 6, 1, y - topLeft.y() - 6), m_spec.gridColor);
        painter.restore();
    }

    // The offset is the top left corner of cell (0, 0) as paint() places it, relative to the grid.
    void visitChildren(const std::function<void(const ThumbBox &, const QPointF &)> &visit) const override {
        if (m_firstCell)
            visit(*m_firstCell, QPointF(m_spec.gutter + 1, 6 + 1));
    }

private:
    Spec m_spec;
    std::vector<double> m_widths;
    std::vector<double> m_heights;
    bool m_needsScroll = false;
    std::unique_ptr<ThumbSpace> m_firstCell;
};

} // namespace

ThumbBoxPtr ThumbTableDrawer::table(const Json &content) const {
    const auto cellsIt = content.find("cells");
    if (cellsIt == content.end() || !cellsIt->is_array() || cellsIt->empty())
        return d.placeholder(QStringLiteral("▦"));
    std::vector<QStringList> rows;
    int longest = 0;
    int looked = 0;
    for (const Json &row : *cellsIt) {
        // Counts the entries looked at, not the rows kept, so an entry that is not an array still
        // uses up one of the three.
        if (looked++ >= 3)
            break;
        if (!row.is_array())
            continue;
        QStringList texts;
        for (const Json &cell : row) {
            if (texts.size() >= 4)
                break;
            texts.append(thumbCellText(cell));
        }
        longest = std::max(longest, int(texts.size()));
        rows.push_back(texts);
    }
    // Rows may exist and still all be empty arrays, which would leave no column to draw.
    if (rows.empty() || longest == 0)
        return d.placeholder(QStringLiteral("▦"));
    const QColor border = d.ink(0.2);
    const QColor headFill = d.ink(0.04);
    std::vector<ThumbColumn::Item> items;
    for (size_t r = 0; r < rows.size(); ++r) {
        QStringList texts = rows[r];
        // Short rows are padded to the longest one, so every row has the same number of cells and
        // the column lines drawn per row meet.
        while (texts.size() < longest)
            texts.append(QString());
        std::vector<ThumbRow::Cell> cells;
        for (const QString &text : std::as_const(texts)) {
            ThumbTextOptions options;
            options.maxLines = 1;
            options.noWrap = true;
            ThumbFrame::Look look;
            look.left = look.right = 4;
            look.top = look.bottom = 2;
            // One line of 9 × 1.25 = 11.25 px plus 2 px above and below, 15.25 in all, so that
            // blank cells keep the height of a filled one.
            look.minHeight = 9 * 1.25 + 4;
            look.childAlign = Qt::AlignLeft | Qt::AlignVCenter;
            cells.push_back({std::make_unique<ThumbFrame>(
                                 std::make_unique<ThumbText>(std::vector<ThumbTextPiece>{{text.left(200), {}, std::nullopt, {}}},
                                                             d.plainStyle(9, d.ink(0.85), r == 0 ? 600 : 400, 1.25), options),
                                 look),
                             std::nullopt, 0});
        }
        ThumbFrame::Look rowLook;
        if (r == 0)
            rowLook.background = [headFill](QPainter &p, const QRectF &rect) { p.fillRect(rect, headFill); };
        const int columns = longest;
        // The colour and column count are captured by value because the painting happens after
        // table() has returned.
        rowLook.foreground = [border, columns](QPainter &p, const QRectF &rect) {
            // Borders 0.5 px: the bottom of every row and the inner column lines.
            p.fillRect(QRectF(rect.left(), rect.bottom() - 0.5, rect.width(), 0.5), border);
            // Starts at 1 to draw inner lines only: with 4 columns across 200 px they fall at 50,
            // 100 and 150, each centred on its boundary.
            for (int c = 1; c < columns; ++c) {
                const double x = rect.left() + rect.width() * c / columns;
                p.fillRect(QRectF(x - 0.25, rect.top(), 0.5, rect.height()), border);
            }
        };
        items.push_back({std::make_unique<ThumbFrame>(std::make_unique<ThumbRow>(std::move(cells), ThumbRow::VAlign::center),
                                                      rowLook),
                         0, 0});
    }
    ThumbFrame::Look outer;
    // Only the top, left and right edges; the bottom one comes from the last row's own line.
    outer.foreground = [border](QPainter &p, const QRectF &rect) {
        p.fillRect(QRectF(rect.left(), rect.top(), rect.width(), 0.5), border);
        p.fillRect(QRectF(rect.left(), rect.top(), 0.5, rect.height()), border);
        p.fillRect(QRectF(rect.right() - 0.5, rect.top(), 0.5, rect.height()), border);
    };
    return std::make_unique<ThumbFrame>(std::make_unique<ThumbColumn>(std::move(items)), outer);
}

ThumbBoxPtr ThumbTableDrawer::lockedTable(const std::optional<QString> &id, const Json &content,
                                                         const Json &attrs) const {
    const auto cellsIt = content.find("cells");
    if (cellsIt == content.end() || !cellsIt->is_array() || cellsIt->empty())
        return d.placeholder(QStringLiteral("▦"));
    const Json &cells = *cellsIt;
    const int rowCount = int(cells.size());
    int columnCount = 0;
    // All rows are scanned, even those below the page, because the widest one sets the column
    // count and with it the column widths. An entry that is not an array still counts as a row,
    // without cells.
    for (const Json &row : cells)
        if (row.is_array())
            columnCount = std::max(columnCount, int(row.size()));
    if (columnCount == 0)
        return d.placeholder(QStringLiteral("▦"));
    const double f = d.lockedFontSize();
    const double unit = d.r.ruleUnit();
    const double outerMargin = d.in.lined ? 0 : unit * 0.5;
    const double innerPadding = unit * 0.3;
    const int digits = int(QString::number(rowCount).size());
    const double rowHeaderSize = std::max(f - 2, 10.0);
    // The gutter grows with the digits of the highest row number. With a header size of 10, 9 rows
    // give 18.2, raised to 24, and 100 rows give 3 × 6.2 + 12 = 30.6.
    const double gutter = std::clamp(digits * rowHeaderSize * 0.62 + 12, 24.0, 200.0);

    ThumbLockedGrid::Spec spec;
    spec.rows = rowCount;
    spec.columns = columnCount;
    if (const auto w = attrs.find("columnWidths"); w != attrs.end() && w->is_array() && !w->empty()) {
        spec.hasStoredWidths = true;
        for (const Json &v : *w)
            spec.storedWidths.push_back(v.is_number() && std::isfinite(v.get<double>()) ? v.get<double>() : 0.0);
    }
    if (const auto h = attrs.find("rowHeights"); h != attrs.end() && h->is_array() && !h->empty()) {
        spec.hasStoredHeights = true;
        for (const Json &v : *h)
            spec.storedHeights.push_back(v.is_number() && std::isfinite(v.get<double>()) ? v.get<double>() : 0.0);
    }
    spec.innerPadding = innerPadding;
    spec.gutter = gutter;
    folivane::TextStyle body = d.bodyStyle();
    body.fontSize = f * d.r.textScale();
    body.height = 1.35;
    body.color = d.in.textColor;
    folivane::TextStyle head = body;
    head.fontWeight = 600;
    spec.bodyFont = CjkFallback::withQxCjkFallback(body.toFont(f));
    spec.headFont = CjkFallback::withQxCjkFallback(head.toFont(f));
    spec.fontSize = f * d.r.textScale();
    spec.textColor = d.in.textColor;
    spec.gridColor = d.ink(0.1);
    spec.headFill = d.ink(0.06);
    spec.oddFill = d.ink(0.035);
    // Only the rows that can reach the page are read: every row is at least 28 px high.
    spec.stopBelow = d.in.live ? 20000 : std::max(d.in.height, 1.0);
    // For a page 800 px high this is ceil(28.57) + 2 = 31 rows. Layout begins at y = 7 and stops
    // past 800, so even at 28 px a row it reaches only 29 of them.
    const int readRows = int(std::min<double>(rowCount, std::ceil(spec.stopBelow / 28.0) + 2));
    // Held by shared pointers, so copying the callbacks or moving the spec does not copy the
    // texts.
    auto texts = std::make_shared<std::vector<QStringList>>();
    auto images = std::make_shared<std::vector<std::vector<bool>>>();
    for (int row = 0; row < readRows; ++row) {
        const Json &rowJson = cells[size_t(row)];
        QStringList rowTexts;
        std::vector<bool> rowImages;
        if (rowJson.is_array())
            for (const Json &cell : rowJson) {
                // A cell never shows more than a page of text: a huge one is cut before layout.
                rowTexts.append(thumbCellText(cell).left(20000));
                rowImages.push_back(thumbCellIsImage(cell));
            }
        // Pushed even when the row is not an array, which keeps list positions equal to row
        // numbers.
        texts->push_back(rowTexts);
        images->push_back(rowImages);
    }
    spec.textAt = [texts](int row, int column) {
        // Covers rows that were not read and rows shorter than the column count; both yield empty
        // text.
        if (row < 0 || size_t(row) >= texts->size() || column < 0 || column >= (*texts)[size_t(row)].size())
            return QString();
        return (*texts)[size_t(row)].at(column);
    };
    spec.imageAt = [images](int row, int column) {
        if (row < 0 || size_t(row) >= images->size() || column < 0 || size_t(column) >= (*images)[size_t(row)].size())
            return false;
        return bool((*images)[size_t(row)][size_t(column)]);
    };
    const Json colors = thumbMap(attrs, "cellColors");
    // Colours are looked up under "row,column" counted from zero, so "1,2" is the third cell of
    // the second row. Only a # with six hex digits is taken, always fully opaque; anything else
    // leaves the cell to the header or stripe fill.
    spec.fillAt = [colors](int row, int column) -> std::optional<QColor> {
        const std::optional<QString> text = thumbText(colors, QStringLiteral("%1,%2").arg(row).arg(column).toStdString().c_str());
        if (!text || text->size() != 7 || !text->startsWith(QLatin1Char('#')))
            return std::nullopt;
        bool ok = false;
        const uint v = text->mid(1).toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        return QColor::fromRgb(QRgb(0xFF000000u | v));
    };
    // Without an id the key stays empty and layout() creates no first cell box.
    if (id)
        spec.firstCellKey = QStringLiteral("block:") + *id + QStringLiteral("#cell00");
    ThumbFrame::Look look;
    look.left = look.right = innerPadding;
    // The outer margin is added above and below only. With a rule unit of 20 the top is 6 + 10 =
    // 16, or just 6 on a lined page.
    look.top = innerPadding + outerMargin;
    look.bottom = innerPadding + outerMargin;
    return std::make_unique<ThumbFrame>(std::make_unique<ThumbLockedGrid>(std::move(spec)), look);
}

} // namespace zd
