/*
 * Holds a table as a block of a document and turns edit requests into changed copies of it. Rows
 * sit behind shared pointers in chunks, so an edit of a few cells copies the touched rows and
 * chunks and shares the rest with the old node. Every row of a node has the same number of cells
 * and image slots, which the constructors establish and the cell access relies on. A request
 * becomes a command through tableRequestHandler; the command's execute looks up the node, lets
 * apply build a new one, and replaces the old node under the same id. Commands that change the
 * grid pass the same index or permutation to the metadata functions, so settings and cells move
 * together.
 */
#include "core/editor/table_node.h"

#include "core/editor/cell_markup.h"
#include "core/editor/table_formula_evaluator.h"
#include "core/editor/table_metadata.h"

#include "folivane/editor/edit_context.h"
#include "folivane/editor/node_commands.h"
#include "folivane/model/mutable_document.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <numeric>

namespace zd {

using folivane::AttributedText;

// ---- shared rows

TableRows::TableRows(std::vector<RowPtr> rows) : m_size(rows.size()) {
    // Rounds up, so that a last, partly filled chunk is counted.
    m_chunks.reserve((rows.size() + kChunk - 1) / kChunk);
    for (size_t start = 0; start < rows.size(); start += kChunk) {
        const size_t end = std::min(rows.size(), start + kChunk);
        m_chunks.push_back(std::make_shared<const Chunk>(std::make_move_iterator(rows.begin() + std::ptrdiff_t(start)),
                                                         std::make_move_iterator(rows.begin() + std::ptrdiff_t(end))));
    }
}

// Copies one chunk of row pointers and shares the other chunks with this object, which itself
// stays unchanged. The row must exist; it is not checked.
TableRows TableRows::with(size_t row, RowPtr data) const {
    TableRows out = *this;
    auto chunk = std::make_shared<Chunk>(*m_chunks[row / kChunk]);
    (*chunk)[row % kChunk] = std::move(data);
    out.m_chunks[row / kChunk] = std::move(chunk);
    return out;
}

TableRows TableRows::with(const std::vector<std::pair<size_t, RowPtr>> &rows) const {
    TableRows out = *this;
    // One slot per chunk, filled at the first write into it, so many rows in one chunk cost a
    // single chunk copy. If a row is given twice, the later one stays.
    std::vector<std::shared_ptr<Chunk>> copied(m_chunks.size());
    for (const auto &[row, data] : rows) {
        auto &chunk = copied[row / kChunk];
        if (!chunk)
            chunk = std::make_shared<Chunk>(*m_chunks[row / kChunk]);
        (*chunk)[row % kChunk] = data;
    }
    for (size_t i = 0; i < copied.size(); ++i)
        if (copied[i])
            out.m_chunks[i] = std::move(copied[i]);
    return out;
}

// Copies the pointers only: the row contents stay shared with this object.
std::vector<TableRows::RowPtr> TableRows::toVector() const {
    std::vector<RowPtr> out;
    out.reserve(m_size);
    for (const auto &chunk : m_chunks)
        out.insert(out.end(), chunk->begin(), chunk->end());
    return out;
}

// ---- the node

TableNode::TableNode(QString id, std::vector<Row> rows, QVariantMap metadata, QHash<QPair<int, int>, QString> cellImages)
    : BlockNode(std::move(id), std::move(metadata)) {
    std::vector<ImageRow> images(rows.size());
    for (auto it = cellImages.begin(); it != cellImages.end(); ++it) {
        const auto [r, c] = it.key();
        // Images of rows that do not exist, and empty references, are left out. A column past the
        // cells is accepted here and cut later in setRows.
        if (r >= 0 && c >= 0 && size_t(r) < rows.size() && !it.value().isEmpty()) {
            auto &imageRow = images[size_t(r)];
            if (imageRow.size() <= size_t(c))
                imageRow.resize(size_t(c) + 1);
            imageRow[size_t(c)] = it.value();
        }
    }
    setRows(std::move(rows), std::move(images));
}

TableNode::TableNode(QString id, std::vector<Row> rows, QVariantMap metadata, std::vector<ImageRow> cellImages)
    : BlockNode(std::move(id), std::move(metadata)) {
    setRows(std::move(rows), std::move(cellImages));
}

TableNode::TableNode(QString id, TableRows rows, QVariantMap metadata)
    : BlockNode(std::move(id), std::move(metadata)), m_rows(std::move(rows)) {
    // The rows come from outside and may differ in width, so their shape is checked before use.
    normaliseShared();
}

// Skips the shape check. The caller vouches that each row has exactly cols cells and cols image
// slots, as holds when single cells of an existing node are replaced.
TableNode::TableNode(QString id, TableRows rows, QVariantMap metadata, int cols, SameShape)
    : BlockNode(std::move(id), std::move(metadata)), m_rows(std::move(rows)), m_cols(cols) {}

void TableNode::setRows(std::vector<Row> rows, std::vector<ImageRow> images) {
    // A table is never without cells: no rows at all gives two by two, and rows without cells are
    // widened to one column.
    if (rows.empty())
        rows.assign(2, Row(2));
    size_t width = 1;
    for (const Row &r : rows)
        width = std::max(width, r.size());
    // Images past the cells are cut; the columns come from the cells alone.
    images.resize(rows.size());
    std::vector<TableRows::RowPtr> shared;
    shared.reserve(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        auto data = std::make_shared<TableRows::Data>();
        // Shorter rows are filled up with empty cells to the widest one: rows of 1 and 3 cells
        // both end with 3.
        data->cells = std::move(rows[r]);
        data->cells.resize(width);
        data->images = std::move(images[r]);
        data->images.resize(width);
        shared.push_back(std::move(data));
    }
    m_rows = TableRows(std::move(shared));
    m_cols = int(width);
}

// Brings shared rows to one width while leaving alone those that already fit, so they go on being
// shared with other nodes.
void TableNode::normaliseShared() {
    if (m_rows.empty()) {
        setRows({}, {});
        return;
    }
    size_t width = 1;
    bool even = true;
    for (size_t r = 0; r < m_rows.size(); ++r) {
        const auto &row = m_rows[r];
        even = even && row.cells.size() == m_rows[0].cells.size() && row.images.size() == row.cells.size();
        width = std::max(width, row.cells.size());
    }
    m_cols = int(width);
    // The width test is needed besides even: rows that all have no cells are alike, yet the width
    // is at least 1 and they must still be widened.
    if (even && m_rows[0].cells.size() == width)
        return;
    // Only rows of another shape are made anew.
    auto all = m_rows.toVector();
    for (auto &row : all) {
        if (row->cells.size() == width && row->images.size() == width)
            continue;
        // The row may belong to other nodes as well, so it is copied before it is resized.
        auto data = std::make_shared<TableRows::Data>(*row);
        data->cells.resize(width);
        data->images.resize(width);
        row = std::move(data);
    }
    m_rows = TableRows(std::move(all));
}

std::shared_ptr<TableNode> TableNode::empty(QString id, int rows, int cols) {
    // Sizes below 1 are raised to 1, so a request for 0 by 0 gives a single cell.
    return std::make_shared<TableNode>(std::move(id), std::vector<Row>(size_t(std::max(rows, 1)), Row(size_t(std::max(cols, 1)))));
}

// Copies every cell. Code that only reorders or swaps whole rows should use sharedRows, which
// copies pointers.
std::vector<TableNode::Row> TableNode::cells() const {
    std::vector<Row> out;
    out.reserve(m_rows.size());
    for (size_t r = 0; r < m_rows.size(); ++r)
        out.push_back(m_rows[r].cells);
    return out;
}

std::vector<TableNode::ImageRow> TableNode::cellImages() const {
    std::vector<ImageRow> out;
    out.reserve(m_rows.size());
    for (size_t r = 0; r < m_rows.size(); ++r)
        out.push_back(m_rows[r].images);
    return out;
}

// What is not given is taken from this node. With only metadata given the rows stay shared; with
// cells or images given every row is built anew. The copy carries no stored record.
std::shared_ptr<TableNode> TableNode::copyWith(std::optional<std::vector<Row>> cells, std::optional<std::vector<ImageRow>> images,
                                                   std::optional<QVariantMap> metadata) const {
    QVariantMap meta = metadata ? std::move(*metadata) : this->metadata();
    if (!cells && !images)
        return std::make_shared<TableNode>(id(), m_rows, std::move(meta));
    return std::make_shared<TableNode>(id(), cells ? std::move(*cells) : this->cells(), std::move(meta),
                                         images ? std::move(*images) : cellImages());
}

// The position must lie inside the table, which the command checks beforehand. Only this row is
// copied, and since its width stays the same the shape check is skipped.
std::shared_ptr<TableNode> TableNode::withCell(int row, int col, AttributedText text) const {
    auto data = std::make_shared<TableRows::Data>(m_rows[size_t(row)]);
    data->cells[size_t(col)] = std::move(text);
    return std::shared_ptr<TableNode>(new TableNode(id(), m_rows.with(size_t(row), std::move(data)), metadata(), m_cols, SameShape{}));
}

// An absent image clears the slot. As in withCell, the caller must have checked the position.
std::shared_ptr<TableNode> TableNode::withCellImage(int row, int col, std::optional<QString> image) const {
    auto data = std::make_shared<TableRows::Data>(m_rows[size_t(row)]);
    data->images[size_t(col)] = std::move(image);
    return std::shared_ptr<TableNode>(new TableNode(id(), m_rows.with(size_t(row), std::move(data)), metadata(), m_cols, SameShape{}));
}

// Writes outside the table are skipped one by one and do not stop the others. When none is left
// the result is null, which execute takes as nothing to do.
std::shared_ptr<TableNode> TableNode::withCells(const std::vector<TableCellWrite> &writes) const {
    // Each touched row is copied once, in the order the writes first reach it.
    QHash<int, size_t> slotOfRow;
    std::vector<std::pair<size_t, std::shared_ptr<TableRows::Data>>> changed;
    for (const TableCellWrite &write : writes) {
        if (write.row < 0 || write.col < 0 || write.row >= rowCount() || write.col >= m_cols)
            continue;
        // The slot is the row's position in changed. For writes to rows 5, 2, 5 the slots are 0,
        // 1, 0, so both writes to row 5 land in the same copy.
        auto slot = slotOfRow.constFind(write.row);
        if (slot == slotOfRow.constEnd()) {
            slot = slotOfRow.insert(write.row, changed.size());
            changed.emplace_back(size_t(write.row), std::make_shared<TableRows::Data>(m_rows[size_t(write.row)]));
        }
        // Writes are applied in order, so the last one to a cell wins.
        changed[*slot].second->cells[size_t(write.col)] = cellTextToAttributed(write.text);
    }
    if (changed.empty())
        return nullptr;
    std::vector<std::pair<size_t, TableRows::RowPtr>> rows;
    rows.reserve(changed.size());
    for (auto &[row, data] : changed)
        rows.emplace_back(row, std::move(data));
    return std::shared_ptr<TableNode>(new TableNode(id(), m_rows.with(rows), metadata(), m_cols, SameShape{}));
}

// Goes through the checking constructor, so rows of uneven width are evened out. The metadata must
// already fit the new rows.
std::shared_ptr<TableNode> TableNode::withRows(TableRows rows, QVariantMap metadata) const {
    return std::make_shared<TableNode>(id(), std::move(rows), std::move(metadata));
}

// The positions are ignored: any selection within the table covers the block from its beginning to
// its end.
folivane::NodeSelection TableNode::computeSelection(const folivane::NodePosition &, const folivane::NodePosition &) const {
    return folivane::UpstreamDownstreamNodeSelection(beginningPosition().asEdge(), endPosition().asEdge());
}

// Gives the whole table whatever the selection, with tabs between cells and line breaks between
// rows. A formula cell gives its text, not its result.
std::optional<QString> TableNode::copyContent(const folivane::NodeSelection &) const {
    QStringList lines;
    for (size_t r = 0; r < m_rows.size(); ++r) {
        QStringList cells;
        for (int c = 0; c < colCount(); ++c)
            cells << m_rows[r].cells[size_t(c)].text();
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

// Keeps the record along with the metadata of this moment, which storedRecord later compares
// against.
std::shared_ptr<TableNode> TableNode::withStoredRecord(const nlohmann::ordered_json &record) const {
    auto out = copyWith();
    out->m_stored = std::make_shared<const StoredRecord>(
        StoredRecord{std::make_shared<const nlohmann::ordered_json>(record), metadata()});
    return out;
}

// Comparing the metadata is enough, because nodes built with other cells start without a record.
// The pointer belongs to the node's shared record and must not outlive it.
const nlohmann::ordered_json *TableNode::storedRecord() const {
    if (!m_stored || m_stored->metadata != metadata())
        return nullptr;
    return m_stored->record.get();
}

// Entries replace those of the same key. The kept record still has its old metadata snapshot, so
// storedRecord gives it only while the merged settings equal that snapshot.
folivane::DocumentNodePtr TableNode::copyWithAddedMetadata(const QVariantMap &entries) const {
    QVariantMap m = metadata();
    for (auto it = entries.begin(); it != entries.end(); ++it)
        m.insert(it.key(), it.value());
    auto out = copyWith(std::nullopt, std::nullopt, m);
    // The cells are those read: the record still holds while the settings come out the same.
    out->m_stored = m_stored;
    return out;
}

bool TableNode::equals(const folivane::DocumentNode &other) const {
    auto o = dynamic_cast<const TableNode *>(&other);
    // The size and column checks come before the cell loop, which relies on both tables having the
    // same rows. The stored record takes no part in equality.
    if (!o || o->id() != id() || o->m_rows.size() != m_rows.size() || o->m_cols != m_cols || o->metadata() != metadata())
        return false;
    for (size_t r = 0; r < m_rows.size(); ++r) {
        // A chunk shared by both tables is equal without a look inside. The index goes to the
        // chunk's last row and the loop's own step then enters the next chunk, so this test must
        // only run at a chunk's start.
        if (r % TableRows::kChunk == 0 && m_rows.sameChunk(o->m_rows, r / TableRows::kChunk)) {
            r += TableRows::kChunk - 1;
            continue;
        }
        // Rows that are the same object need no comparison either; this pays off when chunks were
        // rebuilt around unchanged rows.
        const auto &mine = m_rows.shared(r);
        const auto &theirs = o->m_rows.shared(r);
        if (mine != theirs && (mine->cells != theirs->cells || mine->images != theirs->images))
            return false;
    }
    return true;
}

// The metadata is left out, so tables that differ only in settings share a hash; equal tables
// still have equal hashes, as is required.
size_t TableNode::hash() const {
    size_t h = qHash(id());
    for (size_t r = 0; r < m_rows.size(); ++r)
        for (const auto &c : m_rows[r].cells)
            h = h * 31 + c.hash();
    // The + 1 tells an image whose own hash is 0 from an empty slot.
    for (size_t r = 0; r < m_rows.size(); ++r)
        for (const auto &i : m_rows[r].images)
            h = h * 31 + (i ? qHash(*i) + 1 : 0);
    return h;
}

// An excess of up to 0.5 does not count: 300.4 in 300 needs no scrolling, 300.6 does.
bool tableNeedsHScroll(double contentWidth, double availableWidth) { return contentWidth - availableWidth > 0.5; }


// ---- commands

void TableCommand::execute(folivane::EditContext &context, folivane::CommandExecutor &executor) {
    auto &document = context.document();
    // The node may have been deleted since the request was made, or be of another type; either way
    // the command does nothing.
    if (document.getNodeIndexById(m_nodeId) < 0)
        return;
    auto table = folivane::nodeAs<TableNode>(document.getNodeById(m_nodeId));
    if (!table)
        return;
    // Null from apply means that nothing changes, and then no replacement is executed.
    auto changed = apply(*table);
    if (!changed)
        return;
    executor.executeCommand(std::make_shared<folivane::ReplaceNodeCommand>(m_nodeId, std::move(changed)));
}

namespace {

bool insideCell(const TableNode &t, int row, int col) { return row >= 0 && col >= 0 && row < t.rowCount() && col < t.colCount(); }

// The target is the index after the entry was taken out: moving 0 to 2 in A B C D gives B C A D.
// Both indexes must be inside the vector.
template <class T> void moveEntry(std::vector<T> &v, int from, int to) {
    T item = std::move(v[size_t(from)]);
    v.erase(v.begin() + from);
    v.insert(v.begin() + to, std::move(item));
}

// newIndexOf[old] for taking out the entry at from and putting it back at to.
std::vector<int> movePermutation(int count, int from, int to) {
    // Moves the old indexes exactly as the rows or cells are moved, then inverts the result. For
    // 4, 0, 2 the order is 1 2 0 3, and newIndexOf becomes {2, 0, 1, 3}.
    std::vector<int> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    moveEntry(order, from, to);
    std::vector<int> newIndexOf(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        newIndexOf[size_t(order[size_t(i)])] = i;
    return newIndexOf;
}

// The key names must match those that tableMergedRanges reads.
QVariant mergeEntry(const TableMergeRange &m) {
    return QVariantMap{{"startRow", m.startRow}, {"startCol", m.startCol}, {"endRow", m.endRow}, {"endCol", m.endCol}};
}

// Lower case makes the text order ignore case. The key is the cell's text, so a formula sorts by
// its formula and not by its result.
QString sortKey(const AttributedText &t) { return t.text().toLower(); }

TableRows::RowPtr emptyRow(int cols) {
    auto data = std::make_shared<TableRows::Data>();
    data->cells.resize(size_t(std::max(cols, 1)));
    data->images.resize(size_t(std::max(cols, 1)));
    return data;
}

} // namespace

std::shared_ptr<TableNode> UpdateTableCellTextCommand::apply(const TableNode &table) const {
    if (!insideCell(table, m_row, m_col))
        return nullptr;
    // Text that already has attributes wins over the plain text, which is converted first.
    return table.withCell(m_row, m_col, m_attributedText ? *m_attributedText : cellTextToAttributed(m_text));
}

std::shared_ptr<TableNode> UpdateTableCellTextsCommand::apply(const TableNode &table) const {
    return table.withCells(m_writes);
}

std::shared_ptr<TableNode> InsertTableRowCommand::apply(const TableNode &table) const {
    // An index past the end appends. The clamped index goes to both the rows and the settings;
    // using m_index for one of them would set them apart.
    const int index = std::clamp(m_index, 0, table.rowCount());
    auto rows = table.sharedRows().toVector();
    rows.insert(rows.begin() + index, emptyRow(table.colCount()));
    return table.withRows(TableRows(std::move(rows)), shiftTableMetadataForInsert(table.metadata(), TableAxis::rows, index));
}

std::shared_ptr<TableNode> RemoveTableRowCommand::apply(const TableNode &table) const {
    // The last row cannot be removed, because a node without rows would be refilled as an empty
    // two by two table.
    if (table.rowCount() <= 1)
        return nullptr;
    const int index = std::clamp(m_index, 0, table.rowCount() - 1);
    auto rows = table.sharedRows().toVector();
    rows.erase(rows.begin() + index);
    return table.withRows(TableRows(std::move(rows)), shiftTableMetadataForRemove(table.metadata(), TableAxis::rows, index));
}

std::shared_ptr<TableNode> InsertTableColumnCommand::apply(const TableNode &table) const {
    const int index = std::clamp(m_index, 0, std::max(table.colCount(), 1));
    // A new column changes every row, so cells and images are copied out and all rows are built
    // anew. Both get their new entry at the same index to stay aligned.
    auto cells = table.cells();
    auto images = table.cellImages();
    for (auto &r : cells)
        r.insert(r.begin() + std::min<int>(index, int(r.size())), AttributedText());
    for (auto &r : images)
        r.insert(r.begin() + std::min<int>(index, int(r.size())), std::nullopt);
    return table.copyWith(std::move(cells), std::move(images), shiftTableMetadataForInsert(table.metadata(), TableAxis::columns, index));
}

std::shared_ptr<TableNode> RemoveTableColumnCommand::apply(const TableNode &table) const {
    // At least one column stays, as with rows.
    if (table.colCount() <= 1)
        return nullptr;
    const int index = std::clamp(m_index, 0, table.colCount() - 1);
    auto cells = table.cells();
    auto images = table.cellImages();
    for (auto &r : cells)
        r.erase(r.begin() + index);
    for (auto &r : images)
        r.erase(r.begin() + index);
    return table.copyWith(std::move(cells), std::move(images), shiftTableMetadataForRemove(table.metadata(), TableAxis::columns, index));
}

std::shared_ptr<TableNode> MoveTableRowCommand::apply(const TableNode &table) const {
    const int n = table.rowCount();
    // Indexes outside the table refuse the move, unlike insert and remove, which clamp them.
    if (m_from == m_to || m_from < 0 || m_to < 0 || m_from >= n || m_to >= n)
        return nullptr;
    auto rows = table.sharedRows().toVector();
    moveEntry(rows, m_from, m_to);
    // The permutation describes the same move as moveEntry above, so heights, cell settings and
    // merges follow their rows.
    return table.withRows(TableRows(std::move(rows)),
                          permuteTableMetadata(table.metadata(), TableAxis::rows, movePermutation(n, m_from, m_to)));
}

std::shared_ptr<TableNode> MoveTableColumnCommand::apply(const TableNode &table) const {
    const int n = table.colCount();
    if (m_from == m_to || m_from < 0 || m_to < 0 || m_from >= n || m_to >= n)
        return nullptr;
    // Every row gets the same move, in cells and images alike, and the settings get the matching
    // permutation.
    auto cells = table.cells();
    auto images = table.cellImages();
    for (auto &r : cells)
        moveEntry(r, m_from, m_to);
    for (auto &r : images)
        moveEntry(r, m_from, m_to);
    return table.copyWith(std::move(cells), std::move(images),
                          permuteTableMetadata(table.metadata(), TableAxis::columns, movePermutation(n, m_from, m_to)));
}

std::shared_ptr<TableNode> MergeTableCellsCommand::apply(const TableNode &table) const {
    // The corners may come in any order and may lie outside the table. They are clamped first, so
    // a range that shrinks to one cell is refused just below.
    const int r0 = std::clamp(m_startRow, 0, table.rowCount() - 1), r1 = std::clamp(m_endRow, 0, table.rowCount() - 1);
    const int c0 = std::clamp(m_startCol, 0, table.colCount() - 1), c1 = std::clamp(m_endCol, 0, table.colCount() - 1);
    if (r0 == r1 && c0 == c1)
        return nullptr;
    const int top = std::min(r0, r1), bottom = std::max(r0, r1), left = std::min(c0, c1), right = std::max(c0, c1);
    // Only the rows of the range are made anew.
    TableRows rows = table.sharedRows();
    // Collects the texts that are not blank, row by row and left to right. Cells a, blank, b, c in
    // two rows of two give three lines: a, b, c.
    QString joined;
    for (int r = top; r <= bottom; ++r) {
        auto data = std::make_shared<TableRows::Data>(rows[size_t(r)]);
        for (int c = left; c <= right; ++c) {
            const QString t = cellEditText(data->cells[size_t(c)]).trimmed();
            if (!t.isEmpty()) {
                if (!joined.isEmpty())
                    joined += QLatin1Char('\n');
                joined += t;
            }
            // Images go from every cell of the range, the top left one included; only text is
            // gathered.
            data->images[size_t(c)].reset();
            if (r != top || c != left)
                data->cells[size_t(c)] = AttributedText();
        }
        rows = rows.with(size_t(r), std::move(data));
    }
    {
        // The top left cell is written last, because its text is complete only after the loop has
        // been through all rows. It is read from rows, which already has the top row's other cells
        // emptied.
        auto data = std::make_shared<TableRows::Data>(rows[size_t(top)]);
        data->cells[size_t(left)] = cellTextToAttributed(joined);
        rows = rows.with(size_t(top), std::move(data));
    }
    // Readable ranges that overlap the new one go; the rest are written back well formed.
    QVariantList kept;
    for (const auto &m : tableMergedRanges(table.metadata())) {
        // Two ranges overlap when they meet on both axes. A merge of rows 0 to 1 meets a new one
        // from row 1 on, if they also share a column.
        const bool overlaps = m.endRow >= top && bottom >= m.startRow && m.endCol >= left && right >= m.startCol;
        if (!overlaps)
            kept << mergeEntry(m);
    }
    // The new range goes in after the overlapping ones are out, so no cell in it belongs to two
    // ranges.
    kept << mergeEntry({top, left, bottom, right});
    QVariantMap meta = table.metadata();
    meta.insert(QStringLiteral("mergedCells"), kept);
    return table.withRows(std::move(rows), std::move(meta));
}

std::shared_ptr<TableNode> UnmergeTableCellsCommand::apply(const TableNode &table) const {
    const auto ranges = tableMergedRanges(table.metadata());
    QVariantList kept;
    bool found = false;
    for (const auto &m : ranges) {
        // Any cell of a range will do, not only its top left one. The cells are not touched: text
        // joined by the merge stays in the top left cell.
        if (m.contains(m_row, m_col)) {
            found = true;
            continue;
        }
        kept << mergeEntry(m);
    }
    if (!found)
        return nullptr;
    QVariantMap meta = table.metadata();
    meta.insert(QStringLiteral("mergedCells"), kept);
    return table.copyWith(std::nullopt, std::nullopt, std::move(meta));
}

std::shared_ptr<TableNode> SortTableByColumnCommand::apply(const TableNode &table) const {
    const int n = table.rowCount();
    // Row 0 stays on top and is not sorted, so below three rows there are not two rows to compare.
    if (m_col < 0 || m_col >= table.colCount() || n < 3)
        return nullptr;
    // A range merged over several rows would be torn apart by reordering them.
    for (const auto &m : tableMergedRanges(table.metadata()))
        if (m.endRow > m.startRow && m.endRow >= 1)
            return nullptr;
    // Old row numbers in their new order, beginning with 1 since row 0 takes no part.
    std::vector<int> order(static_cast<size_t>(n - 1));
    std::iota(order.begin(), order.end(), 1);
    // Worked out once per row before sorting and indexed by old row number, so slot 0 stays
    // unused.
    std::vector<QString> keys(static_cast<size_t>(n));
    std::vector<std::optional<double>> numbers(static_cast<size_t>(n));
    for (int r = 1; r < n; ++r) {
        keys[size_t(r)] = sortKey(table.cellAt(r, m_col));
        numbers[size_t(r)] = TableFormulaEvaluator::parseNumber(keys[size_t(r)]);
    }
    // Two numbers compare by value, so 9 comes before 10; as text "10" would come first. If either
    // is no number, the texts decide. Descending order swaps the arguments and does not reverse
    // the result, so equal rows keep their order both ways.
    auto compare = [&](int a, int b) {
        if (numbers[size_t(a)] && numbers[size_t(b)])
            return *numbers[size_t(a)] < *numbers[size_t(b)];
        return keys[size_t(a)] < keys[size_t(b)];
    };
    // The mixed number and text comparison is not a strict order: a merge sort stays in bounds.
    if (m_ascending)
        std::stable_sort(order.begin(), order.end(), compare);
    else
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(b, a); });
    // Turns the order round into old row to new row, as permuteTableMetadata takes it. Order 2 3 1
    // puts old row 2 at 1, row 3 at 2 and row 1 at 3.
    std::vector<int> newIndexOf(static_cast<size_t>(n));
    newIndexOf[0] = 0;
    for (int i = 0; i < n - 1; ++i)
        newIndexOf[size_t(order[size_t(i)])] = i + 1;
    bool moved = false;
    for (int r = 0; r < n; ++r)
        moved = moved || newIndexOf[size_t(r)] != r;
    // Rows that are already in order give no edit.
    if (!moved)
        return nullptr;
    // Rows change places as pointers; no cell is copied.
    std::vector<TableRows::RowPtr> rows(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r)
        rows[size_t(newIndexOf[size_t(r)])] = table.sharedRows().shared(size_t(r));
    return table.withRows(TableRows(std::move(rows)), permuteTableMetadata(table.metadata(), TableAxis::rows, newIndexOf));
}

std::shared_ptr<TableNode> UpdateTableMetadataCommand::apply(const TableNode &table) const {
    QVariantMap meta = table.metadata();
    // Replaces the whole value of the key. A new node results even when the value is the same as
    // before.
    meta.insert(m_key, m_value);
    return table.copyWith(std::nullopt, std::nullopt, std::move(meta));
}

std::shared_ptr<TableNode> UpdateTableCellImageCommand::apply(const TableNode &table) const {
    // withCellImage does not check the position itself, so it has to be done here.
    if (!insideCell(table, m_row, m_col))
        return nullptr;
    return table.withCellImage(m_row, m_col, m_imageRef);
}

// Maps each request type to its command and copies the request's fields. The result is null for a
// request of another type.
folivane::EditCommandPtr tableRequestHandler(folivane::Editor &, const folivane::EditRequest &request) {
    using std::make_shared;
    if (auto r = dynamic_cast<const UpdateTableCellTextRequest *>(&request))
        return make_shared<UpdateTableCellTextCommand>(r->nodeId, r->row, r->col, r->text, std::nullopt);
    if (auto r = dynamic_cast<const UpdateTableCellTextsRequest *>(&request))
        return make_shared<UpdateTableCellTextsCommand>(r->nodeId, r->writes);
    // Shares the command with the plain text request: the empty string is not used, since the
    // attributed text is given.
    if (auto r = dynamic_cast<const UpdateTableCellAttributedTextRequest *>(&request))
        return make_shared<UpdateTableCellTextCommand>(r->nodeId, r->row, r->col, QString(), r->text);
    if (auto r = dynamic_cast<const InsertTableRowRequest *>(&request))
        return make_shared<InsertTableRowCommand>(r->nodeId, r->index);
    if (auto r = dynamic_cast<const RemoveTableRowRequest *>(&request))
        return make_shared<RemoveTableRowCommand>(r->nodeId, r->index);
    if (auto r = dynamic_cast<const InsertTableColumnRequest *>(&request))
        return make_shared<InsertTableColumnCommand>(r->nodeId, r->index);
    if (auto r = dynamic_cast<const RemoveTableColumnRequest *>(&request))
        return make_shared<RemoveTableColumnCommand>(r->nodeId, r->index);
    if (auto r = dynamic_cast<const MoveTableRowRequest *>(&request))
        return make_shared<MoveTableRowCommand>(r->nodeId, r->fromIndex, r->toIndex);
    if (auto r = dynamic_cast<const MoveTableColumnRequest *>(&request))
        return make_shared<MoveTableColumnCommand>(r->nodeId, r->fromIndex, r->toIndex);
    if (auto r = dynamic_cast<const MergeTableCellsRequest *>(&request))
        return make_shared<MergeTableCellsCommand>(r->nodeId, r->startRow, r->startCol, r->endRow, r->endCol);
    if (auto r = dynamic_cast<const UnmergeTableCellsRequest *>(&request))
        return make_shared<UnmergeTableCellsCommand>(r->nodeId, r->row, r->col);
    if (auto r = dynamic_cast<const SortTableByColumnRequest *>(&request))
        return make_shared<SortTableByColumnCommand>(r->nodeId, r->col, r->ascending, true);
    if (auto r = dynamic_cast<const UpdateTableMetadataRequest *>(&request))
        return make_shared<UpdateTableMetadataCommand>(r->nodeId, r->key, r->value);
    if (auto r = dynamic_cast<const UpdateTableCellImageRequest *>(&request))
        return make_shared<UpdateTableCellImageCommand>(r->nodeId, r->row, r->col, r->imageRef);
    return nullptr;
}

} // namespace zd
