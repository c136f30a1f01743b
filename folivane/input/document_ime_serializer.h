#pragma once
// The part of the document the user is editing as the one plain string an input method
// understands, behind an invisible ". " prefix, with the offset mapping both ways.
#include "folivane/input/text_input.h"
#include "folivane/model/document_node.h"
#include "folivane/model/document_position.h"

#include <optional>
#include <utility>
#include <vector>

namespace folivane {

class MutableDocument;

enum class PrependedCharacterPolicy { include, exclude };

// A snapshot of one document state and selection; build a new one for a new state.
class DocumentImeSerializer {
public:
    DocumentImeSerializer(const MutableDocument &document, DocumentSelection selection,
                          std::optional<DocumentRange> composingRegion = std::nullopt,
                          PrependedCharacterPolicy prependedCharacterPolicy = PrependedCharacterPolicy::include);

    const QString &imeText() const { return m_imeText; }
    bool didPrependPlaceholder() const { return !m_prependedText.isEmpty(); }
    const QString &prependedText() const { return m_prependedText; }
    const DocumentSelection &selection() const { return m_selection; }
    const std::vector<DocumentNodePtr> &selectedNodes() const { return m_selectedNodes; }
    // One entry per serialized node, in document order.
    const std::vector<std::pair<TextEditingRange, QString>> &rangeToNodeId() const { return m_rangeToNodeId; }
    std::optional<TextEditingRange> rangeForNode(const QString &nodeId) const;

    TextEditingValue toTextEditingValue() const;

    TextSelection documentToImeSelection(const DocumentSelection &selection) const;
    TextEditingRange documentToImeRange(const std::optional<DocumentRange> &range) const;
    int documentToImePosition(const DocumentPosition &position) const;

    std::optional<DocumentSelection> imeToDocumentSelection(const TextSelection &selection) const;
    std::optional<DocumentRange> imeToDocumentRange(const TextEditingRange &range) const;
    DocumentPosition imeToDocumentPosition(int offset, TextAffinity affinity = TextAffinity::downstream) const;

    bool isPositionInsidePlaceholder(int offset) const;

private:
    void serialize();

    const MutableDocument &m_document;
    DocumentSelection m_selection;
    std::optional<DocumentRange> m_composingRegion;
    PrependedCharacterPolicy m_policy;
    std::vector<DocumentNodePtr> m_selectedNodes;
    std::vector<std::pair<TextEditingRange, QString>> m_rangeToNodeId;
    std::vector<std::pair<QString, TextEditingRange>> m_nodeIdToRange;
    QString m_prependedText;
    QString m_imeText;
};

} // namespace folivane
