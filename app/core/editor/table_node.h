#pragma once
// A table block: rows of attributed cell texts, optional cell images and table settings.
// Rows are padded to the longest row; the column count is the length of the first row.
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

    std::optional<QString> copyContent(const folivane::NodeSelection &selection) const override;
    folivane::DocumentNodePtr copyWithAddedMetadata(const QVariantMap &entries) const override;
    bool equals(const folivane::DocumentNode &other) const override;
    size_t hash() const override;
    QString typeName() const override { return QStringLiteral("QXTableNode"); }

private:
    std::vector<Row> m_rows;
    QHash<QPair<int, int>, QString> m_cellImages;
};

} // namespace zd
