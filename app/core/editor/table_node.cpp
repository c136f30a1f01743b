#include "core/editor/table_node.h"

#include "folivane/editor/node_commands.h"
#include "folivane/model/mutable_document.h"

namespace zd {

QXTableNode::QXTableNode(QString id, std::vector<Row> rows, QVariantMap metadata,
                         QHash<QPair<int, int>, QString> cellImages)
    : BlockNode(std::move(id), std::move(metadata)), m_rows(std::move(rows)), m_cellImages(std::move(cellImages)) {
    size_t width = 0;
    for (const Row &r : m_rows)
        width = std::max(width, r.size());
    for (Row &r : m_rows)
        r.resize(width);
}

std::optional<QString> QXTableNode::copyContent(const folivane::NodeSelection &selection) const {
    QStringList lines;
    for (const Row &r : m_rows) {
        QStringList cells;
        for (const auto &c : r)
            cells << c.text();
        lines << cells.join(QLatin1Char('\t'));
    }
    return copyEdgeContent(selection, lines.join(QLatin1Char('\n')));
}

folivane::DocumentNodePtr QXTableNode::copyWithAddedMetadata(const QVariantMap &entries) const {
    QVariantMap m = metadata();
    for (auto it = entries.begin(); it != entries.end(); ++it)
        m.insert(it.key(), it.value());
    return std::make_shared<QXTableNode>(id(), m_rows, m, m_cellImages);
}

bool QXTableNode::equals(const folivane::DocumentNode &other) const {
    auto o = dynamic_cast<const QXTableNode *>(&other);
    return o && o->id() == id() && o->m_rows == m_rows && o->m_cellImages == m_cellImages &&
           o->metadata() == metadata();
}

size_t QXTableNode::hash() const {
    size_t h = qHash(id());
    for (const Row &r : m_rows)
        for (const auto &c : r)
            h = h * 31 + c.hash();
    return h;
}

void QXUpdateTableCellCommand::execute(folivane::EditContext &context, folivane::CommandExecutor &executor) {
    auto table = folivane::nodeAs<QXTableNode>(context.document().getNodeById(m_nodeId));
    if (!table || m_row < 0 || m_col < 0 || m_row >= table->rowCount() || m_col >= table->colCount())
        return;
    std::vector<QXTableNode::Row> rows = table->rows();
    rows[size_t(m_row)][size_t(m_col)] = m_text;
    executor.executeCommand(std::make_shared<folivane::ReplaceNodeCommand>(
        m_nodeId, std::make_shared<QXTableNode>(m_nodeId, std::move(rows), table->metadata(), table->cellImages())));
}

folivane::EditCommandPtr qxTableRequestHandler(folivane::Editor &, const folivane::EditRequest &request) {
    if (auto r = dynamic_cast<const QXUpdateTableCellAttributedTextRequest *>(&request))
        return std::make_shared<QXUpdateTableCellCommand>(r->nodeId, r->row, r->col, r->text);
    if (auto r = dynamic_cast<const QXUpdateTableCellTextRequest *>(&request))
        return std::make_shared<QXUpdateTableCellCommand>(r->nodeId, r->row, r->col, folivane::AttributedText(r->text));
    return nullptr;
}

} // namespace zd
