/*
 * Lets a test write a document as a short list of ids and texts, with empty metadata filled in and
 * an indent that is zero unless given.
 */
#pragma once
// Builders of the nodes and positions the input tests start from.
#include "folivane/model/document_node.h"
#include "folivane/model/document_position.h"
#include "folivane/model/node_position.h"

namespace folivane::testing {

inline DocumentNodePtr paragraph(const QString &id, const QString &text, int indent = 0) {
    return std::make_shared<ParagraphNode>(id, AttributedText(text), QVariantMap{}, indent);
}
inline DocumentNodePtr task(const QString &id, const QString &text, int indent = 0) {
    return std::make_shared<TaskNode>(id, AttributedText(text), false, QVariantMap{}, indent);
}
// The list type is fixed to unordered; a test that needs another type has to build its
// ListItemNode itself.
inline DocumentNodePtr item(const QString &id, const QString &text, int indent = 0) {
    return std::make_shared<ListItemNode>(id, ListItemType::unordered, AttributedText(text), QVariantMap{}, indent);
}
inline DocumentPosition at(const QString &id, int offset) { return {id, TextNodePosition(offset)}; }

} // namespace folivane::testing
