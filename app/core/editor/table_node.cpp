#include "core/editor/table_node.h"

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

} // namespace zd
