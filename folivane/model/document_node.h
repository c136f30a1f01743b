#pragma once

#include "folivane/model/attributed_text.h"
#include "folivane/model/document_position.h"
#include "folivane/model/node_position.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace folivane {

class DocumentNode;
using DocumentNodePtr = std::shared_ptr<const DocumentNode>;

// Metadata keys and block type ids the editor reads and writes. The "blockType" entry holds
// the block type's id as text ("paragraph", "header1", "listItem", ...).
namespace NodeMetadata {
inline const QString blockType = QStringLiteral("blockType");
inline const QString isDeletable = QStringLiteral("isDeletable");
inline const QString textAlign = QStringLiteral("textAlign");
} // namespace NodeMetadata

namespace BlockTypes {
inline const QString paragraph = QStringLiteral("paragraph");
inline const QString header1 = QStringLiteral("header1");
inline const QString header2 = QStringLiteral("header2");
inline const QString header3 = QStringLiteral("header3");
inline const QString header4 = QStringLiteral("header4");
inline const QString header5 = QStringLiteral("header5");
inline const QString header6 = QStringLiteral("header6");
inline const QString blockquote = QStringLiteral("blockquote");
inline const QString code = QStringLiteral("code");
inline const QString listItem = QStringLiteral("listItem");
inline const QString task = QStringLiteral("task");
inline const QString image = QStringLiteral("image");
inline const QString horizontalRule = QStringLiteral("horizontalRule");
} // namespace BlockTypes

// One block of a document. Nodes are values: an edit builds a changed copy and replaces the
// node by id. Metadata is private; the constructor copies the map it is given.
class DocumentNode {
public:
    virtual ~DocumentNode() = default;

    const QString &id() const { return m_id; }
    QVariant getMetadataValue(const QString &key) const { return m_metadata.value(key); }
    QVariantMap metadata() const { return m_metadata; }
    // False only when the "isDeletable" entry is false.
    bool isDeletable() const;
    // The "blockType" entry as text (empty when absent).
    QString blockType() const { return m_metadata.value(NodeMetadata::blockType).toString(); }

    virtual NodePosition beginningPosition() const = 0;
    virtual NodePosition endPosition() const = 0;
    virtual bool containsPosition(const NodePosition &position) const = 0;
    // The earlier of the two; throws std::invalid_argument for positions of the wrong kind.
    virtual NodePosition selectUpstreamPosition(const NodePosition &position1, const NodePosition &position2) const = 0;
    NodePosition selectDownstreamPosition(const NodePosition &position1, const NodePosition &position2) const;
    virtual NodeSelection computeSelection(const NodePosition &base, const NodePosition &extent) const = 0;
    // Plain text of the selected content, or nullopt when nothing is selected.
    virtual std::optional<QString> copyContent(const NodeSelection &selection) const = 0;
    // Same class and id, metadata with the entries added, then the class's blockType rule.
    virtual DocumentNodePtr copyWithAddedMetadata(const QVariantMap &entries) const = 0;

    virtual bool equals(const DocumentNode &other) const;
    virtual size_t hash() const;
    virtual QString typeName() const = 0;
    virtual QString toString() const;

protected:
    DocumentNode(QString id, QVariantMap metadata);

    QString m_id;
    QVariantMap m_metadata;

private:
    // Read from the metadata once: edits over long selections ask every node, often twice.
    bool m_isDeletable;
};

bool operator==(const DocumentNode &a, const DocumentNode &b);
// Null-safe equality of two node pointers under node equality.
bool nodeEquals(const DocumentNodePtr &a, const DocumentNodePtr &b);

template <class T> std::shared_ptr<const T> nodeAs(const DocumentNodePtr &node) {
    return std::dynamic_pointer_cast<const T>(node);
}

// A node holding attributed text: paragraphs, list items and tasks.
class TextNode : public DocumentNode {
public:
    const AttributedText &text() const { return m_text; }

    NodePosition beginningPosition() const override;
    NodePosition endPosition() const override;
    bool containsPosition(const NodePosition &position) const override;
    NodePosition selectUpstreamPosition(const NodePosition &position1, const NodePosition &position2) const override;
    NodeSelection computeSelection(const NodePosition &base, const NodePosition &extent) const override;
    std::optional<QString> copyContent(const NodeSelection &selection) const override;

    // Same id, kind, indent and other fields; only text (and metadata when given) replaced.
    virtual std::shared_ptr<const TextNode> copyTextNodeWith(const AttributedText &text,
                                                             std::optional<QVariantMap> metadata = std::nullopt) const = 0;

    DocumentPosition positionAt(int offset) const;
    DocumentSelection selectionAt(int offset) const;
    DocumentSelection selectionBetween(int baseOffset, int extentOffset) const;

    bool equals(const DocumentNode &other) const override;
    size_t hash() const override;
    QString toString() const override;

protected:
    TextNode(QString id, AttributedText text, QVariantMap metadata)
        : DocumentNode(std::move(id), std::move(metadata)), m_text(std::move(text)) {}

    AttributedText m_text;
};

class ParagraphNode final : public TextNode {
public:
    // A "blockType" already in the metadata (a header level, say) stays; else "paragraph".
    ParagraphNode(QString id, AttributedText text, QVariantMap metadata = {}, int indent = 0);

    int indent() const { return m_indent; }

    struct Changes {
        std::optional<int> indent;
        std::optional<QVariantMap> metadata;
        std::optional<AttributedText> text;
    };
    std::shared_ptr<const ParagraphNode> copyParagraphWith(const Changes &changes) const;
    std::shared_ptr<const TextNode> copyTextNodeWith(const AttributedText &text,
                                                     std::optional<QVariantMap> metadata = std::nullopt) const override;
    DocumentNodePtr copyWithAddedMetadata(const QVariantMap &entries) const override;

    bool equals(const DocumentNode &other) const override;
    size_t hash() const override;
    QString typeName() const override { return QStringLiteral("ParagraphNode"); }

private:
    int m_indent;
};

enum class ListItemType { ordered, unordered };
QString toString(ListItemType type);

class ListItemNode final : public TextNode {
public:
    ListItemNode(QString id, ListItemType type, AttributedText text, QVariantMap metadata = {}, int indent = 0);
    static std::shared_ptr<const ListItemNode> ordered(const QString &id, const AttributedText &text, int indent = 0);
    static std::shared_ptr<const ListItemNode> unordered(const QString &id, const AttributedText &text, int indent = 0);

    ListItemType type() const { return m_type; }
    int indent() const { return m_indent; }

    struct Changes {
        std::optional<QString> id;
        std::optional<int> indent;
        std::optional<QVariantMap> metadata;
        std::optional<AttributedText> text;
    };
    std::shared_ptr<const ListItemNode> copyListItemWith(const Changes &changes) const;
    std::shared_ptr<const TextNode> copyTextNodeWith(const AttributedText &text,
                                                     std::optional<QVariantMap> metadata = std::nullopt) const override;
    DocumentNodePtr copyWithAddedMetadata(const QVariantMap &entries) const override;

    bool equals(const DocumentNode &other) const override;
    size_t hash() const override;
    QString typeName() const override { return QStringLiteral("ListItemNode"); }

private:
    ListItemType m_type;
    int m_indent;
};

class TaskNode final : public TextNode {
public:
    TaskNode(QString id, AttributedText text, bool isComplete, QVariantMap metadata = {}, int indent = 0);

    bool isComplete() const { return m_isComplete; }
    int indent() const { return m_indent; }

    struct Changes {
        std::optional<int> indent;
        std::optional<bool> isComplete;
        std::optional<QVariantMap> metadata;
        std::optional<AttributedText> text;
    };
    std::shared_ptr<const TaskNode> copyTaskWith(const Changes &changes) const;
    std::shared_ptr<const TextNode> copyTextNodeWith(const AttributedText &text,
                                                     std::optional<QVariantMap> metadata = std::nullopt) const override;
    DocumentNodePtr copyWithAddedMetadata(const QVariantMap &entries) const override;

    bool equals(const DocumentNode &other) const override;
    size_t hash() const override;
    QString typeName() const override { return QStringLiteral("TaskNode"); }

private:
    bool m_isComplete;
    int m_indent;
};

// A block without text; its positions are its two edges.
class BlockNode : public DocumentNode {
public:
    NodePosition beginningPosition() const override;
    NodePosition endPosition() const override;
    bool containsPosition(const NodePosition &position) const override;
    NodePosition selectUpstreamPosition(const NodePosition &position1, const NodePosition &position2) const override;
    NodeSelection computeSelection(const NodePosition &base, const NodePosition &extent) const override;

protected:
    BlockNode(QString id, QVariantMap metadata) : DocumentNode(std::move(id), std::move(metadata)) {}
    // Shared copyContent rule of edge-selected blocks.
    std::optional<QString> copyEdgeContent(const NodeSelection &selection, const QString &content) const;
};

class ImageNode final : public BlockNode {
public:
    ImageNode(QString id, QString imageUrl, QString altText = {}, QVariantMap metadata = {});
    const QString &imageUrl() const { return m_imageUrl; }
    const QString &altText() const { return m_altText; }

    std::optional<QString> copyContent(const NodeSelection &selection) const override;
    DocumentNodePtr copyWithAddedMetadata(const QVariantMap &entries) const override;
    bool equals(const DocumentNode &other) const override;
    size_t hash() const override;
    QString typeName() const override { return QStringLiteral("ImageNode"); }

private:
    QString m_imageUrl;
    QString m_altText;
};

class HorizontalRuleNode final : public BlockNode {
public:
    explicit HorizontalRuleNode(QString id, QVariantMap metadata = {});
    std::optional<QString> copyContent(const NodeSelection &selection) const override;
    DocumentNodePtr copyWithAddedMetadata(const QVariantMap &entries) const override;
    bool equals(const DocumentNode &other) const override;
    size_t hash() const override;
    QString typeName() const override { return QStringLiteral("HorizontalRuleNode"); }
};

// A block with a title and a body that can be folded away.
class CollapsibleBlockNode final : public BlockNode {
public:
    CollapsibleBlockNode(QString id, AttributedText titleText, AttributedText contentText, bool isExpanded,
                           QVariantMap metadata = {});
    const AttributedText &titleText() const { return m_title; }
    const AttributedText &contentText() const { return m_content; }
    bool isExpanded() const { return m_isExpanded; }

    struct Changes {
        std::optional<AttributedText> titleText;
        std::optional<AttributedText> contentText;
        std::optional<bool> isExpanded;
        std::optional<QVariantMap> metadata;
    };
    // Mirrors given title, content and expanded flag into the metadata keys "title",
    // "content" and "isExpanded".
    std::shared_ptr<const CollapsibleBlockNode> copyWith(const Changes &changes) const;

    std::optional<QString> copyContent(const NodeSelection &selection) const override;
    DocumentNodePtr copyWithAddedMetadata(const QVariantMap &entries) const override;
    bool equals(const DocumentNode &other) const override;
    size_t hash() const override;
    QString typeName() const override { return QStringLiteral("QXCollapsibleBlockNode"); }

private:
    AttributedText m_title;
    AttributedText m_content;
    bool m_isExpanded;
};

} // namespace folivane
