#pragma once
// A table block: rows of attributed cell texts, optional cell images and table settings.
// Rows are padded to the longest row; the column count is the length of the first row.
#include "folivane/editor/editor.h"
#include "folivane/model/document_node.h"

#include <QHash>

#include <vector>

namespace zd {

class QXTableNode final : public folivane::BlockNode {
public:
    using Row = std::vector<folivane::AttributedText>;
    QXTableNode(QString id, std::vector<Row> rows, QVariantMap metadata = {},
                QHash<QPair<int, int>, QString> cellImages = {});

    const std::vector<Row> &rows() const { return m_rows; }
    int rowCount() const { return int(m_rows.size()); }
    int colCount() const { return m_rows.empty() ? 0 : int(m_rows.front().size()); }
    const folivane::AttributedText &cell(int row, int col) const { return m_rows[size_t(row)][size_t(col)]; }
    // The image id of a cell holding an image; empty otherwise.
    QString cellImage(int row, int col) const { return m_cellImages.value({row, col}); }
    const QHash<QPair<int, int>, QString> &cellImages() const { return m_cellImages; }

    std::optional<QString> copyContent(const folivane::NodeSelection &selection) const override;
    folivane::DocumentNodePtr copyWithAddedMetadata(const QVariantMap &entries) const override;
    bool equals(const folivane::DocumentNode &other) const override;
    size_t hash() const override;
    QString typeName() const override { return QStringLiteral("QXTableNode"); }

private:
    std::vector<Row> m_rows;
    QHash<QPair<int, int>, QString> m_cellImages;
};

// Replaces the text of one cell of a table.
class QXUpdateTableCellAttributedTextRequest final : public folivane::EditRequest {
public:
    QXUpdateTableCellAttributedTextRequest(QString nodeId, int row, int col, folivane::AttributedText text)
        : nodeId(std::move(nodeId)), row(row), col(col), text(std::move(text)) {}
    QString typeName() const override { return QStringLiteral("QXUpdateTableCellAttributedTextRequest"); }
    QString nodeId;
    int row;
    int col;
    folivane::AttributedText text;
};

// Replaces one cell by plain text.
class QXUpdateTableCellTextRequest final : public folivane::EditRequest {
public:
    QXUpdateTableCellTextRequest(QString nodeId, int row, int col, QString text)
        : nodeId(std::move(nodeId)), row(row), col(col), text(std::move(text)) {}
    QString typeName() const override { return QStringLiteral("QXUpdateTableCellTextRequest"); }
    QString nodeId;
    int row;
    int col;
    QString text;
};

// Changes nothing when the node is not a table or the cell lies outside it.
class QXUpdateTableCellCommand final : public folivane::EditCommand {
public:
    QXUpdateTableCellCommand(QString nodeId, int row, int col, folivane::AttributedText text)
        : m_nodeId(std::move(nodeId)), m_row(row), m_col(col), m_text(std::move(text)) {}
    void execute(folivane::EditContext &context, folivane::CommandExecutor &executor) override;

private:
    QString m_nodeId;
    int m_row;
    int m_col;
    folivane::AttributedText m_text;
};

// The table's commands for table edit requests; none for other requests.
folivane::EditCommandPtr qxTableRequestHandler(folivane::Editor &editor, const folivane::EditRequest &request);

} // namespace zd
