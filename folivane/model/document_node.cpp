/*
 * Implements the document's nodes as values. Each copy method hands the fields it keeps and those
 * that change to the class's constructor, which applies that class's blockType rule, while the
 * DocumentNode base reads the deletable flag afresh. TextNode and BlockNode hold the shared
 * position rules: text nodes work with offsets, blocks with edges, and ordering or selecting with
 * the wrong kind throws std::invalid_argument. Text node equality runs up to DocumentNode::equals,
 * which settles the class before any cast; the block classes compare on their own.
 */
#include "folivane/model/document_node.h"

#include <QDebug>
#include <QHash>

#include <stdexcept>

namespace folivane {

namespace {

// Being noreturn, this lets callers go straight on to asText() or asEdge() after their check. The
// message names the argument at fault, as in "Expected a TextNodePosition for position1 but
// received a ...".
[[noreturn]] void wrongPosition(const char *expected, const char *which, const NodePosition &got) {
    throw std::invalid_argument(QStringLiteral("Expected a %1 for %2 but received a %3")
                                    .arg(QLatin1String(expected), QLatin1String(which), got.typeName())
                                    .toStdString());
}

QString metadataText(const QVariantMap &metadata) {
    QString s;
    QDebug(&s).noquote().nospace() << metadata;
    return s;
}

// Takes the map by value, so the caller's stays as it was, and overwrites a blockType already
// present: a list item given "header1" still becomes "listItem".
QVariantMap withBlockType(QVariantMap metadata, const QString &blockType) {
    metadata.insert(NodeMetadata::blockType, blockType);
    return metadata;
}

// New entries win over old ones: {a: 1, b: 2} with {b: 3} gives {a: 1, b: 3}. Keys cannot be
// removed this way.
QVariantMap merged(QVariantMap metadata, const QVariantMap &entries) {
    for (auto it = entries.begin(); it != entries.end(); ++it)
        metadata.insert(it.key(), it.value());
    return metadata;
}

} // namespace

DocumentNode::DocumentNode(QString id, QVariantMap metadata) : m_id(std::move(id)), m_metadata(std::move(metadata)) {
    const auto v = m_metadata.constFind(NodeMetadata::isDeletable);
    // Only a real boolean false blocks deletion; a missing entry, the number 0 or the string
    // "false" leaves the node deletable. A subclass must not change m_metadata after construction,
    // or this flag would no longer match it.
    m_isDeletable = v == m_metadata.cend() || !(v->isValid() && v->typeId() == QMetaType::Bool && !v->toBool());
}

bool DocumentNode::isDeletable() const { return m_isDeletable; }

NodePosition DocumentNode::selectDownstreamPosition(const NodePosition &position1, const NodePosition &position2) const {
    // Equal positions return position2, which has the same value. For the edges downstream and
    // upstream, the earlier one differs from position1, so position1 is returned.
    return selectUpstreamPosition(position1, position2) == position1 ? position2 : position1;
}

bool DocumentNode::equals(const DocumentNode &other) const {
    // The typeid check demands exactly the same class, and the text overrides rely on it before
    // their static_cast. The id is not compared here; the subclasses add it.
    return typeid(*this) == typeid(other) && m_metadata == other.m_metadata;
}

size_t DocumentNode::hash() const { return qHash(m_id); }

QString DocumentNode::toString() const {
    return QStringLiteral("[%1] - id: %2, metadata: %3").arg(typeName(), m_id, metadataText(m_metadata));
}

bool operator==(const DocumentNode &a, const DocumentNode &b) { return a.equals(b); }

bool nodeEquals(const DocumentNodePtr &a, const DocumentNodePtr &b) {
    // Covers a shared node and also two null pointers, so past the next test both pointers can be
    // dereferenced.
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    return a->equals(*b);
}

// ---- TextNode

NodePosition TextNode::beginningPosition() const { return TextNodePosition(0); }

NodePosition TextNode::endPosition() const { return TextNodePosition(m_text.length()); }

bool TextNode::containsPosition(const NodePosition &position) const {
    if (!position.isText())
        return false;
    const int o = position.asText().offset();
    // The length itself is allowed, since a caret can stand after the last character: "Hello"
    // accepts 0 to 5.
    return o >= 0 && o <= m_text.length();
}

NodePosition TextNode::selectUpstreamPosition(const NodePosition &position1, const NodePosition &position2) const {
    if (!position1.isText())
        wrongPosition("TextNodePosition", "position1", position1);
    if (!position2.isText())
        wrongPosition("TextNodePosition", "position2", position2);
    // Equal offsets return position2, so on a tie its affinity is the one that comes back.
    return position1.asText().offset() < position2.asText().offset() ? position1 : position2;
}

NodeSelection TextNode::computeSelection(const NodePosition &base, const NodePosition &extent) const {
    if (!base.isText())
        wrongPosition("TextNodePosition", "base", base);
    if (!extent.isText())
        wrongPosition("TextNodePosition", "extent", extent);
    // Base and extent keep their order, so a backward selection stays backward; only the extent's
    // affinity is carried over.
    return TextNodeSelection(base.asText().offset(), extent.asText().offset(), extent.asText().affinity());
}

std::optional<QString> TextNode::copyContent(const NodeSelection &selection) const {
    if (!selection.isText())
        throw std::invalid_argument("TextNode can only copy content from a TextSelection.");
    const auto &s = selection.asText();
    // Clamping lets a selection that reaches past the text still copy: 3 to 9 in "Hello" becomes 3
    // to 5 and yields "lo". The end is clamped from start upward, so the length is never negative,
    // and a collapsed selection gives an empty string.
    const int start = std::clamp(s.start(), 0, m_text.length());
    const int end = std::clamp(s.end(), start, m_text.length());
    return m_text.text().mid(start, end - start);
}

DocumentPosition TextNode::positionAt(int offset) const { return {m_id, TextNodePosition(offset)}; }

DocumentSelection TextNode::selectionAt(int offset) const { return DocumentSelection::collapsed(positionAt(offset)); }

DocumentSelection TextNode::selectionBetween(int baseOffset, int extentOffset) const {
    return {positionAt(baseOffset), positionAt(extentOffset)};
}

bool TextNode::equals(const DocumentNode &other) const {
    if (!DocumentNode::equals(other))
        return false;
    auto &o = static_cast<const TextNode &>(other);
    return m_id == o.m_id && m_text == o.m_text;
}

size_t TextNode::hash() const { return qHash(m_id) ^ m_text.hash(); }

QString TextNode::toString() const {
    return QStringLiteral("[TextNode] - text: ") + m_text.toDebugString() + QStringLiteral(", metadata: ") +
           metadataText(m_metadata);
}

// ---- ParagraphNode

static QVariantMap paragraphMetadata(QVariantMap metadata) {
    // Unlike the forced blockType of list items and tasks, a value already present stays, so a
    // heading survives copying. Replacing the metadata with a map that lacks the key turns it back
    // into "paragraph".
    if (!metadata.contains(NodeMetadata::blockType))
        metadata.insert(NodeMetadata::blockType, BlockTypes::paragraph);
    return metadata;
}

ParagraphNode::ParagraphNode(QString id, AttributedText text, QVariantMap metadata, int indent)
    : TextNode(std::move(id), std::move(text), paragraphMetadata(std::move(metadata))), m_indent(indent) {}

std::shared_ptr<const ParagraphNode> ParagraphNode::copyParagraphWith(const Changes &c) const {
    return std::make_shared<ParagraphNode>(m_id, c.text ? *c.text : m_text, c.metadata ? *c.metadata : m_metadata,
                                           c.indent ? *c.indent : m_indent);
}

std::shared_ptr<const TextNode> ParagraphNode::copyTextNodeWith(const AttributedText &text,
                                                                std::optional<QVariantMap> metadata) const {
    return copyParagraphWith({.indent = std::nullopt, .metadata = metadata, .text = text});
}

DocumentNodePtr ParagraphNode::copyWithAddedMetadata(const QVariantMap &entries) const {
    // An added blockType takes effect here: {blockType: header2} turns the paragraph into that
    // heading, whereas list items and tasks reset the entry in their constructors.
    return copyParagraphWith({.indent = std::nullopt, .metadata = merged(m_metadata, entries), .text = std::nullopt});
}

bool ParagraphNode::equals(const DocumentNode &other) const {
    return TextNode::equals(other) && static_cast<const ParagraphNode &>(other).m_indent == m_indent;
}

size_t ParagraphNode::hash() const { return TextNode::hash() ^ size_t(m_indent); }

// ---- ListItemNode

QString toString(ListItemType type) {
    return type == ListItemType::ordered ? QStringLiteral("ListItemType.ordered") : QStringLiteral("ListItemType.unordered");
}

ListItemNode::ListItemNode(QString id, ListItemType type, AttributedText text, QVariantMap metadata, int indent)
    : TextNode(std::move(id), std::move(text), withBlockType(std::move(metadata), BlockTypes::listItem)), m_type(type),
      m_indent(indent) {}

std::shared_ptr<const ListItemNode> ListItemNode::ordered(const QString &id, const AttributedText &text, int indent) {
    return std::make_shared<ListItemNode>(id, ListItemType::ordered, text, QVariantMap{}, indent);
}

std::shared_ptr<const ListItemNode> ListItemNode::unordered(const QString &id, const AttributedText &text, int indent) {
    return std::make_shared<ListItemNode>(id, ListItemType::unordered, text, QVariantMap{}, indent);
}

std::shared_ptr<const ListItemNode> ListItemNode::copyListItemWith(const Changes &c) const {
    // The id can be replaced here, which the other node classes' copy methods do not offer. The
    // list type has no field in Changes and is carried over, so changing it means constructing a
    // new node.
    return std::make_shared<ListItemNode>(c.id ? *c.id : m_id, m_type, c.text ? *c.text : m_text,
                                          c.metadata ? *c.metadata : m_metadata, c.indent ? *c.indent : m_indent);
}

std::shared_ptr<const TextNode> ListItemNode::copyTextNodeWith(const AttributedText &text,
                                                               std::optional<QVariantMap> metadata) const {
    return copyListItemWith({.id = std::nullopt, .indent = std::nullopt, .metadata = metadata, .text = text});
}

DocumentNodePtr ListItemNode::copyWithAddedMetadata(const QVariantMap &entries) const {
    return copyListItemWith({.id = std::nullopt, .indent = std::nullopt, .metadata = merged(m_metadata, entries),
                             .text = std::nullopt});
}

bool ListItemNode::equals(const DocumentNode &other) const {
    if (!TextNode::equals(other))
        return false;
    auto &o = static_cast<const ListItemNode &>(other);
    return o.m_type == m_type && o.m_indent == m_indent;
}

// Shifting the indent by two keeps it clear of the type's bit: indent 1 mixes in 4 for an ordered
// item and 5 for an unordered one.
size_t ListItemNode::hash() const { return TextNode::hash() ^ (size_t(m_indent) << 2) ^ size_t(m_type); }

// ---- TaskNode

TaskNode::TaskNode(QString id, AttributedText text, bool isComplete, QVariantMap metadata, int indent)
    : TextNode(std::move(id), std::move(text), withBlockType(std::move(metadata), BlockTypes::task)),
      m_isComplete(isComplete), m_indent(indent) {}

std::shared_ptr<const TaskNode> TaskNode::copyTaskWith(const Changes &c) const {
    return std::make_shared<TaskNode>(m_id, c.text ? *c.text : m_text, c.isComplete ? *c.isComplete : m_isComplete,
                                      c.metadata ? *c.metadata : m_metadata, c.indent ? *c.indent : m_indent);
}

std::shared_ptr<const TextNode> TaskNode::copyTextNodeWith(const AttributedText &text,
                                                           std::optional<QVariantMap> metadata) const {
    return copyTaskWith({.indent = std::nullopt, .isComplete = std::nullopt, .metadata = metadata, .text = text});
}

DocumentNodePtr TaskNode::copyWithAddedMetadata(const QVariantMap &entries) const {
    return copyTaskWith({.indent = std::nullopt, .isComplete = std::nullopt, .metadata = merged(m_metadata, entries),
                         .text = std::nullopt});
}

bool TaskNode::equals(const DocumentNode &other) const {
    if (!TextNode::equals(other))
        return false;
    auto &o = static_cast<const TaskNode &>(other);
    return o.m_isComplete == m_isComplete && o.m_indent == m_indent;
}

size_t TaskNode::hash() const { return TextNode::hash() ^ (size_t(m_indent) << 3) ^ size_t(m_isComplete); }

// ---- BlockNode

NodePosition BlockNode::beginningPosition() const { return UpstreamDownstreamNodePosition::upstream(); }

NodePosition BlockNode::endPosition() const { return UpstreamDownstreamNodePosition::downstream(); }

bool BlockNode::containsPosition(const NodePosition &position) const { return position.isEdge(); }

NodePosition BlockNode::selectUpstreamPosition(const NodePosition &position1, const NodePosition &position2) const {
    if (!position1.isEdge())
        wrongPosition("UpstreamDownstreamNodePosition", "position1", position1);
    if (!position2.isEdge())
        wrongPosition("UpstreamDownstreamNodePosition", "position2", position2);
    // With just two places, a single upstream argument decides: downstream with upstream gives
    // upstream. The result is a new edge rather than one of the arguments, so callers must compare
    // it by value.
    if (position1.asEdge().isUpstream() || position2.asEdge().isUpstream())
        return UpstreamDownstreamNodePosition::upstream();
    return UpstreamDownstreamNodePosition::downstream();
}

NodeSelection BlockNode::computeSelection(const NodePosition &base, const NodePosition &extent) const {
    if (!base.isEdge())
        wrongPosition("UpstreamDownstreamNodePosition", "base", base);
    if (!extent.isEdge())
        wrongPosition("UpstreamDownstreamNodePosition", "extent", extent);
    return UpstreamDownstreamNodeSelection(base.asEdge(), extent.asEdge());
}

std::optional<QString> BlockNode::copyEdgeContent(const NodeSelection &selection, const QString &content) const {
    if (!selection.isEdge())
        throw std::invalid_argument(
            (typeName() + QStringLiteral(" can only copy content from a UpstreamDownstreamNodeSelection.")).toStdString());
    // Nothing is selected when both edges are the same; from one edge to the other the whole
    // content is copied, as an edge selection cannot cover part of a block.
    if (selection.asEdge().isCollapsed())
        return std::nullopt;
    return content;
}

// ---- ImageNode

ImageNode::ImageNode(QString id, QString imageUrl, QString altText, QVariantMap metadata)
    : BlockNode(std::move(id), withBlockType(std::move(metadata), BlockTypes::image)), m_imageUrl(std::move(imageUrl)),
      m_altText(std::move(altText)) {}

std::optional<QString> ImageNode::copyContent(const NodeSelection &selection) const {
    return copyEdgeContent(selection, m_imageUrl);
}

DocumentNodePtr ImageNode::copyWithAddedMetadata(const QVariantMap &entries) const {
    return std::make_shared<ImageNode>(m_id, m_imageUrl, m_altText, merged(m_metadata, entries));
}

bool ImageNode::equals(const DocumentNode &other) const {
    // The pointer cast gives null for another class, which ends the test. Metadata is not
    // compared, so two images that differ only there are equal.
    auto *o = dynamic_cast<const ImageNode *>(&other);
    return o && o->m_id == m_id && o->m_imageUrl == m_imageUrl && o->m_altText == m_altText;
}

size_t ImageNode::hash() const { return qHash(m_id) ^ qHash(m_imageUrl) ^ qHash(m_altText); }

// ---- HorizontalRuleNode

HorizontalRuleNode::HorizontalRuleNode(QString id, QVariantMap metadata)
    : BlockNode(std::move(id), withBlockType(std::move(metadata), BlockTypes::horizontalRule)) {}

std::optional<QString> HorizontalRuleNode::copyContent(const NodeSelection &selection) const {
    return copyEdgeContent(selection, QStringLiteral("---"));
}

DocumentNodePtr HorizontalRuleNode::copyWithAddedMetadata(const QVariantMap &entries) const {
    return std::make_shared<HorizontalRuleNode>(m_id, merged(m_metadata, entries));
}

bool HorizontalRuleNode::equals(const DocumentNode &other) const {
    auto *o = dynamic_cast<const HorizontalRuleNode *>(&other);
    // The id alone decides between two rules, and the hash uses the same field.
    return o && o->m_id == m_id;
}

size_t HorizontalRuleNode::hash() const { return qHash(m_id); }

// ---- CollapsibleBlockNode

CollapsibleBlockNode::CollapsibleBlockNode(QString id, AttributedText titleText, AttributedText contentText,
                                               bool isExpanded, QVariantMap metadata)
    : BlockNode(std::move(id), std::move(metadata)), m_title(std::move(titleText)), m_content(std::move(contentText)),
      m_isExpanded(isExpanded) {}

std::shared_ptr<const CollapsibleBlockNode> CollapsibleBlockNode::copyWith(const Changes &c) const {
    // Starts from the replacement map if given, else the current one. The mirrored keys are
    // written on top, so a given titleText wins over a "title" entry passed in the same call.
    // Fields not given leave their keys untouched, and the constructor itself writes none of these
    // keys.
    QVariantMap metadata = c.metadata ? *c.metadata : m_metadata;
    if (c.titleText)
        metadata.insert(QStringLiteral("title"), c.titleText->text());
    if (c.contentText)
        metadata.insert(QStringLiteral("content"), c.contentText->text());
    if (c.isExpanded)
        metadata.insert(QStringLiteral("isExpanded"), *c.isExpanded);
    return std::make_shared<CollapsibleBlockNode>(m_id, c.titleText ? *c.titleText : m_title,
                                                    c.contentText ? *c.contentText : m_content,
                                                    c.isExpanded ? *c.isExpanded : m_isExpanded, metadata);
}

std::optional<QString> CollapsibleBlockNode::copyContent(const NodeSelection &) const {
    // The selection is not consulted: title and body are returned whole, folded or not.
    return m_title.text() + QLatin1Char('\n') + m_content.text();
}

DocumentNodePtr CollapsibleBlockNode::copyWithAddedMetadata(const QVariantMap &entries) const {
    // The entries reach only the metadata. Title, body and expanded flag come from this node, so
    // those are changed through copyWith.
    return std::make_shared<CollapsibleBlockNode>(m_id, m_title, m_content, m_isExpanded, merged(m_metadata, entries));
}

bool CollapsibleBlockNode::equals(const DocumentNode &other) const {
    auto *o = dynamic_cast<const CollapsibleBlockNode *>(&other);
    // Compared as plain text, so nodes that differ only in attributions are equal.
    return o && o->m_id == m_id && o->m_isExpanded == m_isExpanded && o->m_title.text() == m_title.text() &&
           o->m_content.text() == m_content.text();
}

// The body is left out, which hashing permits: equal nodes still hash equal, and nodes that differ
// only in body share a hash until equals tells them apart.
size_t CollapsibleBlockNode::hash() const { return qHash(m_id) ^ qHash(m_title.text()) ^ size_t(m_isExpanded); }

} // namespace folivane
