/*
 * Flattens the selected nodes into one plain string for the input method and translates positions
 * both ways. The constructor serializes once, filling the text and two tables that link each node
 * id to its range; the conversion methods then search those tables. The result is a snapshot, so a
 * new serializer is needed after the document or selection changes. Nodes outside the selection
 * have no range and cannot be converted.
 */
#include "folivane/input/document_ime_serializer.h"

#include "folivane/model/document_inspect.h"
#include "folivane/model/mutable_document.h"

#include <stdexcept>

namespace folivane {

DocumentImeSerializer::DocumentImeSerializer(const MutableDocument &document, DocumentSelection selection,
                                             std::optional<DocumentRange> composingRegion,
                                             PrependedCharacterPolicy prependedCharacterPolicy)
    : m_document(document), m_selection(std::move(selection)), m_composingRegion(std::move(composingRegion)),
      m_policy(prependedCharacterPolicy) {
    serialize();
}

// Builds text and ranges together, with count as the offset of the next character. With the prefix
// included, a paragraph "Hi", an image and a paragraph "Yo" become ". Hi", "~" and "Yo" joined by
// newlines, with the ranges 2 to 4, 5 to 6 and 7 to 9.
void DocumentImeSerializer::serialize() {
    int count = 0;
    if (m_policy == PrependedCharacterPolicy::include) {
        m_prependedText = QStringLiteral(". ");
        m_imeText = m_prependedText;
        // Must equal the length of the prefix, as all node ranges start from it.
        count = 2;
    }
    m_selectedNodes = InspectDocumentSelection::getNodesInContentOrder(m_document, m_selection);
    // A selection over a long note takes every node's text: the room for it is made once.
    qsizetype length = m_imeText.size() + qsizetype(m_selectedNodes.size());
    for (const auto &node : m_selectedNodes)
        if (auto text = nodeAs<TextNode>(node))
            length += text->text().text().size();
    // Only a capacity hint: one extra character per node stands for separators and placeholders,
    // and the string still grows if that is too little.
    m_imeText.reserve(length);
    m_rangeToNodeId.reserve(m_rangeToNodeId.size() + m_selectedNodes.size());
    m_nodeIdToRange.reserve(m_nodeIdToRange.size() + m_selectedNodes.size());
    bool first = true;
    for (const auto &node : m_selectedNodes) {
        if (!first) {
            // The newline lies between two ranges and belongs to neither node, so neighbouring
            // ranges never share an offset, even when a text node is empty.
            m_imeText += QLatin1Char('\n');
            count += 1;
        }
        first = false;
        TextEditingRange range;
        if (auto text = nodeAs<TextNode>(node)) {
            // Inline placeholders are already single U+FFFC characters in the text.
            const QString &plain = text->text().text();
            range = {count, count + int(plain.size())};
            m_imeText += plain;
        } else {
            // A node without text takes one placeholder character, which gives it two distinct
            // offsets, one before and one after.
            range = {count, count + 1};
            m_imeText += QLatin1Char('~');
        }
        count = range.end;
        m_rangeToNodeId.emplace_back(range, node->id());
        m_nodeIdToRange.emplace_back(node->id(), range);
    }
}

std::optional<TextEditingRange> DocumentImeSerializer::rangeForNode(const QString &nodeId) const {
    for (const auto &[id, range] : m_nodeIdToRange) {
        if (id == nodeId)
            return range;
    }
    return std::nullopt;
}

TextEditingValue DocumentImeSerializer::toTextEditingValue() const {
    return {m_imeText, documentToImeSelection(m_selection), documentToImeRange(m_composingRegion)};
}

// Adds the offset within the node to the start of its range: offset 1 in "Yo" at 7 to 9 gives 8.
// For a node shown as "~" at 5 to 6, the upstream edge gives 5 and the downstream edge 6. Throws
// for a node outside the serialized content or for another kind of position.
int DocumentImeSerializer::documentToImePosition(const DocumentPosition &position) const {
    const auto range = rangeForNode(position.nodeId());
    if (!range)
        throw std::runtime_error(
            ("No such document position in the IME content: " + position.toString()).toStdString());
    const NodePosition &nodePosition = position.nodePosition();
    if (nodePosition.isText())
        return range->start + nodePosition.asText().offset();
    if (nodePosition.isEdge())
        return nodePosition.asEdge().isUpstream() ? range->start : range->start + 1;
    throw std::runtime_error(("Unsupported node position type: " + position.toString()).toStdString());
}

TextSelection DocumentImeSerializer::documentToImeSelection(const DocumentSelection &selection) const {
    const TextAffinity affinity = InspectDocumentAffinity::getAffinityForSelection(m_document, selection);
    // Base and extent are converted separately and not sorted, so a selection dragged backwards
    // keeps its direction.
    return {documentToImePosition(selection.base()), documentToImePosition(selection.extent()), affinity};
}

TextEditingRange DocumentImeSerializer::documentToImeRange(const std::optional<DocumentRange> &range) const {
    // No composing region is expressed as the empty range.
    if (!range)
        return TextEditingRange::empty();
    return {documentToImePosition(range->start()), documentToImePosition(range->end())};
}

DocumentPosition DocumentImeSerializer::imeToDocumentPosition(int offset, TextAffinity affinity) const {
    Q_UNUSED(affinity)
    for (const auto &[range, nodeId] : m_rangeToNodeId) {
        // Both ends count as inside, so the caret can sit after the last character, and an empty
        // text node with start equal to end is still found. Offsets in the prefix match no range
        // and end in the exception below, which is why the callers clamp them first.
        if (range.start <= offset && offset <= range.end) {
            const auto node = m_document.getNodeById(nodeId);
            if (nodeAs<TextNode>(node))
                return {nodeId, TextNodePosition(offset - range.start, TextAffinity::downstream)};
            // For a placeholder at 5 to 6, offset 5 becomes the node's beginning and 6 its end. If
            // the node has since left the document, the search goes on and finally throws.
            if (node)
                return {nodeId, offset <= range.start ? node->beginningPosition() : node->endPosition()};
        }
    }
    throw std::runtime_error(("Couldn't map an IME position to a document position. \nTextEditingValue: '" +
                              m_imeText + "'\nIME position: " + QString::number(offset))
                                 .toStdString());
}

// Translates a selection while keeping the prefix out of the document. With a two-character
// prefix, a caret at 1 and a selection from 0 to 2 give nothing, 0 to 4 becomes 2 to 4, and a
// backward selection from 4 to 0 becomes 4 to 2. A caret at 2 is the start of the first node and
// is kept.
std::optional<DocumentSelection> DocumentImeSerializer::imeToDocumentSelection(const TextSelection &selection) const {
    const int p = int(m_prependedText.size());
    TextSelection s = selection;
    // Negative offsets mean that there is no selection.
    if (s.start() < 0 || s.end() < 0)
        return std::nullopt;
    if (p > 0) {
        if (s.isCollapsed() && s.extentOffset < p)
            return std::nullopt;
        if (s.start() < p && s.end() == p)
            return std::nullopt;
        if (s.start() < p) {
            s.baseOffset = std::max(s.baseOffset, p);
            s.extentOffset = std::max(s.extentOffset, p);
        }
    }
    return DocumentSelection(imeToDocumentPosition(s.baseOffset), imeToDocumentPosition(s.extentOffset));
}

// Applies the rules of imeToDocumentSelection to a range that has no direction: one lying wholly
// in the prefix gives nothing, and one reaching past it is cut to begin at the first node.
std::optional<DocumentRange> DocumentImeSerializer::imeToDocumentRange(const TextEditingRange &range) const {
    const int p = int(m_prependedText.size());
    if (range.start < 0 || range.end < 0)
        return std::nullopt;
    TextEditingRange r = range;
    if (p > 0) {
        if (r.isCollapsed() && r.end < p)
            return std::nullopt;
        if (r.start < p && r.end == p)
            return std::nullopt;
        r.start = std::max(r.start, p);
        r.end = std::max(r.end, p);
    }
    return DocumentRange(imeToDocumentPosition(r.start), imeToDocumentPosition(r.end));
}

// With the two-character prefix this holds for offsets 0 and 1 but not 2, where the first node
// begins. Without a prefix it is false for every offset.
bool DocumentImeSerializer::isPositionInsidePlaceholder(int offset) const {
    return !m_prependedText.isEmpty() && offset >= 0 && offset < int(m_prependedText.size());
}

} // namespace folivane
