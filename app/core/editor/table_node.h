#pragma once
// A table block: a rectangular grid of attributed cell texts, an optional image per cell and the
// table's settings in its metadata (column widths, row heights, merged ranges, alignments,
// colours, text scales, frame width). A node is an immutable value: every edit builds a new node
// and replaces the old one; the rows it did not change are shared with the old node, so a cell
// edit costs one row. The grid is normalised once, at construction.
#include "folivane/editor/editor.h"
#include "folivane/model/document_node.h"

#include <QHash>
#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace zd {

// One cell's new text, given as its inline markup (a formula stays literal).
struct TableCellWrite {
    int row = 0;
    int col = 0;
    QString text;
    bool operator==(const TableCellWrite &) const = default;
};

// The rows of a table, each shared between the versions of the table that did not change it.
// Rows sit in chunks of kChunk, each chunk shared too: a new version that changes one row copies
// the list of chunks, one chunk and that row, however long the table is.
class TableRows {
public:
    static constexpr size_t kChunk = 64;
    struct Data {
        std::vector<folivane::AttributedText> cells;
        std::vector<std::optional<QString>> images;
    };
    using RowPtr = std::shared_ptr<const Data>;

    TableRows() = default;
    explicit TableRows(std::vector<RowPtr> rows);

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const Data &operator[](size_t row) const { return *shared(row); }
    const RowPtr &shared(size_t row) const { return (*m_chunks[row / kChunk])[row % kChunk]; }
    // This list with one row replaced; the other rows and chunks are shared.
    TableRows with(size_t row, RowPtr data) const;
    // This list with several rows replaced (each index below size()); every chunk holding one
    // of them is copied once, the others are shared.
    TableRows with(const std::vector<std::pair<size_t, RowPtr>> &rows) const;
    // Every row, in order (the rows themselves are shared, not copied).
    std::vector<RowPtr> toVector() const;
    // True when both lists hold the very same chunk at that chunk index: its rows are the same.
    bool sameChunk(const TableRows &other, size_t chunk) const {
        return chunk < m_chunks.size() && chunk < other.m_chunks.size() && m_chunks[chunk] == other.m_chunks[chunk];
    }

private:
    using Chunk = std::vector<RowPtr>;
    std::vector<std::shared_ptr<const Chunk>> m_chunks;
    size_t m_size = 0;
};

class TableNode final : public folivane::BlockNode {
public:
    using Row = std::vector<folivane::AttributedText>;
    using ImageRow = std::vector<std::optional<QString>>;
    // No rows give 2 x 2 empty cells; otherwise every row is padded to the longest row (at
    // least one column). The images are cut or padded to the same shape.
    TableNode(QString id, std::vector<Row> rows, QVariantMap metadata = {},
                QHash<QPair<int, int>, QString> cellImages = {});
    TableNode(QString id, std::vector<Row> rows, QVariantMap metadata, std::vector<ImageRow> cellImages);
    // Rows another table holds, shared; padded as above where they differ in width.
    TableNode(QString id, TableRows rows, QVariantMap metadata);

    // max(rows, 1) x max(cols, 1) empty cells, no images, no metadata.
    static std::shared_ptr<TableNode> empty(QString id, int rows, int cols);

    // The shared rows (cells and images together).
    const TableRows &sharedRows() const { return m_rows; }
    const Row &row(int row) const { return m_rows[size_t(row)].cells; }
    const ImageRow &imageRow(int row) const { return m_rows[size_t(row)].images; }
    // True when both tables hold the very same row at that index (never changed between them).
    bool sharesRowWith(const TableNode &other, int row) const {
        return row >= 0 && size_t(row) < m_rows.size() && size_t(row) < other.m_rows.size() &&
               m_rows.shared(size_t(row)) == other.m_rows.shared(size_t(row));
    }
    // Copies the caller may change freely.
    std::vector<Row> cells() const;
    std::vector<ImageRow> cellImages() const;
    int rowCount() const { return int(m_rows.size()); }
    int colCount() const { return m_cols; }
    // No bounds checks: row < rowCount(), col < colCount().
    const folivane::AttributedText &cellAt(int row, int col) const { return m_rows[size_t(row)].cells[size_t(col)]; }
    const folivane::AttributedText &cell(int row, int col) const { return cellAt(row, col); }
    std::optional<QString> cellImageAt(int row, int col) const { return m_rows[size_t(row)].images[size_t(col)]; }
    // The image id of a cell holding an image; empty otherwise.
    QString cellImage(int row, int col) const { return m_rows[size_t(row)].images[size_t(col)].value_or(QString()); }

    // A node with the same id; parts not given are taken from this node.
    std::shared_ptr<TableNode> copyWith(std::optional<std::vector<Row>> cells = std::nullopt,
                                          std::optional<std::vector<ImageRow>> cellImages = std::nullopt,
                                          std::optional<QVariantMap> metadata = std::nullopt) const;
    // A node with the same id and settings where one cell holds other text or another image;
    // every other row is shared with this node. No bounds checks.
    std::shared_ptr<TableNode> withCell(int row, int col, folivane::AttributedText text) const;
    std::shared_ptr<TableNode> withCellImage(int row, int col, std::optional<QString> image) const;
    // A node where every write inside the grid sets its cell (a later write to the same cell
    // wins); writes outside the grid are left out. None when no write lies inside.
    std::shared_ptr<TableNode> withCells(const std::vector<TableCellWrite> &writes) const;
    // A node with the same id holding these rows (shared) and settings.
    std::shared_ptr<TableNode> withRows(TableRows rows, QVariantMap metadata) const;

    // The block record this table was read from, so that a table nobody touched saves back
    // exactly as stored (ragged rows, declared sizes and key order included). The record stands
    // for the node only while the node is the one read: any copy with new cells, images or
    // settings drops it, and a copy that only adds metadata keeps it while the settings are
    // still those the record was attached with.
    std::shared_ptr<TableNode> withStoredRecord(const nlohmann::ordered_json &record) const;
    // The stored record while this node is unchanged since it was read; none otherwise.
    const nlohmann::ordered_json *storedRecord() const;

    folivane::NodeSelection computeSelection(const folivane::NodePosition &base,
                                             const folivane::NodePosition &extent) const override;
    std::optional<QString> copyContent(const folivane::NodeSelection &selection) const override;
    folivane::DocumentNodePtr copyWithAddedMetadata(const QVariantMap &entries) const override;
    bool equals(const folivane::DocumentNode &other) const override;
    size_t hash() const override;
    QString typeName() const override { return QStringLiteral("QXTableNode"); }

private:
    // Rows of this node's own shape with one row changed in place: nothing to normalise, so a
    // cell edit costs the same in a long table as in a short one.
    struct SameShape {};
    TableNode(QString id, TableRows rows, QVariantMap metadata, int cols, SameShape);
    void setRows(std::vector<Row> rows, std::vector<ImageRow> images);
    void normaliseShared();
    TableRows m_rows;
    int m_cols = 0;
    struct StoredRecord {
        std::shared_ptr<const nlohmann::ordered_json> record;
        QVariantMap metadata; // the settings the record was attached with
    };
    std::shared_ptr<const StoredRecord> m_stored;
};

// True when a table of that content width would scroll sideways in the available width.
bool tableNeedsHScroll(double contentWidth, double availableWidth);


// ---- Requests. Every index is 0-based; nodeId names the table.

// Replaces one cell by its inline markup text (a formula stays literal).
class UpdateTableCellTextRequest final : public folivane::EditRequest {
public:
    UpdateTableCellTextRequest(QString nodeId, int row, int col, QString text)
        : nodeId(std::move(nodeId)), row(row), col(col), text(std::move(text)) {}
    QString typeName() const override { return QStringLiteral("QXUpdateTableCellTextRequest"); }
    QString nodeId;
    int row;
    int col;
    QString text;
};

// Replaces the texts of several cells of a table at once: one change of the node, however many
// cells it sets.
class UpdateTableCellTextsRequest final : public folivane::EditRequest {
public:
    UpdateTableCellTextsRequest(QString nodeId, std::vector<TableCellWrite> writes)
        : nodeId(std::move(nodeId)), writes(std::move(writes)) {}
    QString typeName() const override { return QStringLiteral("QXUpdateTableCellTextsRequest"); }
    QString nodeId;
    std::vector<TableCellWrite> writes;
};

// Replaces the text of one cell of a table.
class UpdateTableCellAttributedTextRequest final : public folivane::EditRequest {
public:
    UpdateTableCellAttributedTextRequest(QString nodeId, int row, int col, folivane::AttributedText text)
        : nodeId(std::move(nodeId)), row(row), col(col), text(std::move(text)) {}
    QString typeName() const override { return QStringLiteral("QXUpdateTableCellAttributedTextRequest"); }
    QString nodeId;
    int row;
    int col;
    folivane::AttributedText text;
};

#define ZD_TABLE_INDEX_REQUEST(Name)                                                            \
    class Name final : public folivane::EditRequest {                                          \
    public:                                                                                    \
        Name(QString nodeId, int index) : nodeId(std::move(nodeId)), index(index) {}           \
        QString typeName() const override { return QStringLiteral(#Name); }                    \
        QString nodeId;                                                                        \
        int index;                                                                             \
    };
ZD_TABLE_INDEX_REQUEST(InsertTableRowRequest)
ZD_TABLE_INDEX_REQUEST(RemoveTableRowRequest)
ZD_TABLE_INDEX_REQUEST(InsertTableColumnRequest)
ZD_TABLE_INDEX_REQUEST(RemoveTableColumnRequest)
#undef ZD_TABLE_INDEX_REQUEST

#define ZD_TABLE_MOVE_REQUEST(Name)                                                             \
    class Name final : public folivane::EditRequest {                                          \
    public:                                                                                    \
        Name(QString nodeId, int fromIndex, int toIndex)                                       \
            : nodeId(std::move(nodeId)), fromIndex(fromIndex), toIndex(toIndex) {}             \
        QString typeName() const override { return QStringLiteral(#Name); }                    \
        QString nodeId;                                                                        \
        int fromIndex;                                                                         \
        int toIndex;                                                                           \
    };
ZD_TABLE_MOVE_REQUEST(MoveTableRowRequest)
ZD_TABLE_MOVE_REQUEST(MoveTableColumnRequest)
#undef ZD_TABLE_MOVE_REQUEST

// Two opposite corners of the range, in any order.
class MergeTableCellsRequest final : public folivane::EditRequest {
public:
    MergeTableCellsRequest(QString nodeId, int startRow, int startCol, int endRow, int endCol)
        : nodeId(std::move(nodeId)), startRow(startRow), startCol(startCol), endRow(endRow), endCol(endCol) {}
    QString typeName() const override { return QStringLiteral("QXMergeTableCellsRequest"); }
    QString nodeId;
    int startRow;
    int startCol;
    int endRow;
    int endCol;
};

// Any cell inside the merged range.
class UnmergeTableCellsRequest final : public folivane::EditRequest {
public:
    UnmergeTableCellsRequest(QString nodeId, int row, int col) : nodeId(std::move(nodeId)), row(row), col(col) {}
    QString typeName() const override { return QStringLiteral("QXUnmergeTableCellsRequest"); }
    QString nodeId;
    int row;
    int col;
};

class SortTableByColumnRequest final : public folivane::EditRequest {
public:
    SortTableByColumnRequest(QString nodeId, int col, bool ascending, bool hasHeaderRow = true)
        : nodeId(std::move(nodeId)), col(col), ascending(ascending), hasHeaderRow(hasHeaderRow) {}
    QString typeName() const override { return QStringLiteral("QXSortTableByColumnRequest"); }
    QString nodeId;
    int col;
    bool ascending;
    bool hasHeaderRow; // not read: the first row is always the header row
};

// Sets one metadata key; an invalid value is stored as null (readers treat it as absent).
class UpdateTableMetadataRequest final : public folivane::EditRequest {
public:
    UpdateTableMetadataRequest(QString nodeId, QString key, QVariant value)
        : nodeId(std::move(nodeId)), key(std::move(key)), value(std::move(value)) {}
    QString typeName() const override { return QStringLiteral("QXUpdateTableMetadataRequest"); }
    QString nodeId;
    QString key;
    QVariant value;
};

// Sets (or with none clears) the image of one cell.
class UpdateTableCellImageRequest final : public folivane::EditRequest {
public:
    UpdateTableCellImageRequest(QString nodeId, int row, int col, std::optional<QString> imageRef)
        : nodeId(std::move(nodeId)), row(row), col(col), imageRef(std::move(imageRef)) {}
    QString typeName() const override { return QStringLiteral("QXUpdateTableCellImageRequest"); }
    QString nodeId;
    int row;
    int col;
    std::optional<QString> imageRef;
};

// ---- Commands. Each looks the table up by id and changes nothing when it is missing, not a
// table, or a guard fails; otherwise the new node takes the old one's place.

class TableCommand : public folivane::EditCommand {
public:
    void execute(folivane::EditContext &context, folivane::CommandExecutor &executor) final;

protected:
    explicit TableCommand(QString nodeId) : m_nodeId(std::move(nodeId)) {}
    // The changed node, or none for no change.
    virtual std::shared_ptr<TableNode> apply(const TableNode &table) const = 0;
    QString m_nodeId;
};

class UpdateTableCellTextCommand final : public TableCommand {
public:
    UpdateTableCellTextCommand(QString nodeId, int row, int col, QString text,
                                 std::optional<folivane::AttributedText> attributedText)
        : TableCommand(std::move(nodeId)), m_row(row), m_col(col), m_text(std::move(text)),
          m_attributedText(std::move(attributedText)) {}

private:
    std::shared_ptr<TableNode> apply(const TableNode &table) const override;
    int m_row;
    int m_col;
    QString m_text;
    std::optional<folivane::AttributedText> m_attributedText;
};

class UpdateTableCellTextsCommand final : public TableCommand {
public:
    UpdateTableCellTextsCommand(QString nodeId, std::vector<TableCellWrite> writes)
        : TableCommand(std::move(nodeId)), m_writes(std::move(writes)) {}

private:
    std::shared_ptr<TableNode> apply(const TableNode &table) const override;
    std::vector<TableCellWrite> m_writes;
};

#define ZD_TABLE_INDEX_COMMAND(Name)                                                            \
    class Name final : public TableCommand {                                                 \
    public:                                                                                    \
        Name(QString nodeId, int index) : TableCommand(std::move(nodeId)), m_index(index) {} \
                                                                                               \
    private:                                                                                   \
        std::shared_ptr<TableNode> apply(const TableNode &table) const override;           \
        int m_index;                                                                           \
    };
ZD_TABLE_INDEX_COMMAND(InsertTableRowCommand)
ZD_TABLE_INDEX_COMMAND(RemoveTableRowCommand)
ZD_TABLE_INDEX_COMMAND(InsertTableColumnCommand)
ZD_TABLE_INDEX_COMMAND(RemoveTableColumnCommand)
#undef ZD_TABLE_INDEX_COMMAND

#define ZD_TABLE_MOVE_COMMAND(Name)                                                             \
    class Name final : public TableCommand {                                                 \
    public:                                                                                    \
        Name(QString nodeId, int fromIndex, int toIndex)                                       \
            : TableCommand(std::move(nodeId)), m_from(fromIndex), m_to(toIndex) {}           \
                                                                                               \
    private:                                                                                   \
        std::shared_ptr<TableNode> apply(const TableNode &table) const override;           \
        int m_from;                                                                            \
        int m_to;                                                                              \
    };
ZD_TABLE_MOVE_COMMAND(MoveTableRowCommand)
ZD_TABLE_MOVE_COMMAND(MoveTableColumnCommand)
#undef ZD_TABLE_MOVE_COMMAND

class MergeTableCellsCommand final : public TableCommand {
public:
    MergeTableCellsCommand(QString nodeId, int startRow, int startCol, int endRow, int endCol)
        : TableCommand(std::move(nodeId)), m_startRow(startRow), m_startCol(startCol), m_endRow(endRow), m_endCol(endCol) {}

private:
    std::shared_ptr<TableNode> apply(const TableNode &table) const override;
    int m_startRow, m_startCol, m_endRow, m_endCol;
};

class UnmergeTableCellsCommand final : public TableCommand {
public:
    UnmergeTableCellsCommand(QString nodeId, int row, int col) : TableCommand(std::move(nodeId)), m_row(row), m_col(col) {}

private:
    std::shared_ptr<TableNode> apply(const TableNode &table) const override;
    int m_row, m_col;
};

class SortTableByColumnCommand final : public TableCommand {
public:
    SortTableByColumnCommand(QString nodeId, int col, bool ascending, bool hasHeaderRow = true)
        : TableCommand(std::move(nodeId)), m_col(col), m_ascending(ascending), m_hasHeaderRow(hasHeaderRow) {}

private:
    std::shared_ptr<TableNode> apply(const TableNode &table) const override;
    int m_col;
    bool m_ascending;
    bool m_hasHeaderRow;
};

class UpdateTableMetadataCommand final : public TableCommand {
public:
    UpdateTableMetadataCommand(QString nodeId, QString key, QVariant value)
        : TableCommand(std::move(nodeId)), m_key(std::move(key)), m_value(std::move(value)) {}

private:
    std::shared_ptr<TableNode> apply(const TableNode &table) const override;
    QString m_key;
    QVariant m_value;
};

class UpdateTableCellImageCommand final : public TableCommand {
public:
    UpdateTableCellImageCommand(QString nodeId, int row, int col, std::optional<QString> imageRef)
        : TableCommand(std::move(nodeId)), m_row(row), m_col(col), m_imageRef(std::move(imageRef)) {}

private:
    std::shared_ptr<TableNode> apply(const TableNode &table) const override;
    int m_row, m_col;
    std::optional<QString> m_imageRef;
};

// The table's command for each table edit request; none for other requests.
folivane::EditCommandPtr tableRequestHandler(folivane::Editor &editor, const folivane::EditRequest &request);

} // namespace zd
