/*
 * Finds character, word and paragraph limits in text and numbers ordered list items. Character and
 * word moves first check the offset, then take the ascending boundary list from
 * graphemeBoundaries, turn the offset into an index with collectedEnd and step through the list by
 * index, so their results fall on cluster boundaries. Word and paragraph selection at a document
 * position is left to the node's text view.
 */
#include "folivane/editor/text_tools.h"

#include "folivane/editor/document_layout.h"
#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"

#include <QTextBoundaryFinder>

#include <stdexcept>

namespace folivane {

std::vector<int> graphemeBoundaries(const QString &text) {
    // Starting with 0 keeps the list non-empty even for empty text, which back() below and the
    // index arithmetic of the callers rely on.
    std::vector<int> b{0};
    if (text.isEmpty())
        return b;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toStart();
    // The finder returns -1 when it runs out of boundaries. The comparison keeps the list strictly
    // ascending, so 0 is not entered twice.
    for (qsizetype p = finder.toNextBoundary(); p != -1; p = finder.toNextBoundary())
        if (p > b.back())
            b.push_back(int(p));
    if (b.back() != text.size())
        b.push_back(int(text.size()));
    return b;
}

namespace {

void checkRange(const QString &text, int offset) {
    if (offset < 0 || offset > text.size())
        throw std::out_of_range(
            QStringLiteral("Index '%1' is out of string range. Length: %2").arg(offset).arg(text.size()).toStdString());
}

// Index of the last boundary at or before the offset: the characters before it are "collected".
size_t collectedEnd(const std::vector<int> &b, int offset) {
    // An offset inside a cluster rounds down to the cluster's start. For "e", a combining accent
    // and "x" the boundaries are 0, 2, 3: offset 1 gives index 0 and offset 2 gives index 1.
    size_t k = 0;
    while (k + 1 < b.size() && b[k + 1] <= offset)
        ++k;
    return k;
}

bool isSeparator(const QString &text, int start, int end) {
    // A surrogate pair is decoded when it makes up the whole cluster. In a longer cluster cp stays
    // the first code unit, and the length test below then rejects it.
    const char32_t cp = text.at(start).isHighSurrogate() && end - start == 2
                            ? QChar::surrogateToUcs4(text.at(start), text.at(start + 1))
                            : text.at(start).unicode();
    const int units = cp > 0xFFFF ? 2 : 1;
    if (end - start != units)
        return false; // several code points: never a separator
    switch (QChar::category(cp)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
        return true;
    // Tab and line feed are control characters, so they land here and count as part of a word.
    default:
        return false;
    }
}

} // namespace

namespace CharacterMovement {

std::optional<int> moveOffsetUpstreamByCharacter(const QString &text, int offset) {
    checkRange(text, offset);
    const auto b = graphemeBoundaries(text);
    const size_t k = collectedEnd(b, offset);
    if (k == 0)
        return std::nullopt;
    return b[k - 1];
}

// From inside a cluster this moves to that cluster's end: with boundaries 0, 2, 3, offset 1 has
// index 0 and yields 2. At the end of the text there is no next boundary, hence nullopt.
std::optional<int> moveOffsetDownstreamByCharacter(const QString &text, int offset) {
    checkRange(text, offset);
    const auto b = graphemeBoundaries(text);
    const size_t k = collectedEnd(b, offset);
    if (k + 1 >= b.size())
        return std::nullopt;
    return b[k + 1];
}

std::optional<int> moveOffsetUpstreamByWord(const QString &text, int offset) {
    checkRange(text, offset);
    if (offset == 0)
        return std::nullopt;
    const auto b = graphemeBoundaries(text);
    size_t k = collectedEnd(b, offset);
    // Separators next to the offset are skipped first, then the word before them. In "ab, cd"
    // offset 4 passes the space and the comma to index 2, then the letters to 0.
    while (k > 0 && isSeparator(text, b[k - 1], b[k]))
        --k;
    while (k > 0 && !isSeparator(text, b[k - 1], b[k]))
        --k;
    return b[k];
}

std::optional<int> moveOffsetDownstreamByWord(const QString &text, int offset) {
    checkRange(text, offset);
    if (offset == text.size())
        return std::nullopt;
    const auto b = graphemeBoundaries(text);
    size_t k = collectedEnd(b, offset);
    // The mirror image: in "ab, cd" offset 2 passes the comma and the space, then "cd", and yields
    // 6, the end of the next word.
    while (k + 1 < b.size() && isSeparator(text, b[k], b[k + 1]))
        ++k;
    while (k + 1 < b.size() && !isSeparator(text, b[k], b[k + 1]))
        ++k;
    return b[k];
}

} // namespace CharacterMovement

int getCharacterStartBounds(const QString &text, int offset) {
    checkRange(text, offset);
    if (offset == 0)
        return 0;
    const auto b = graphemeBoundaries(text);
    // Looking up offset - 1 makes an offset on a boundary choose the cluster that ends there. With
    // boundaries 0, 2, 3, offset 2 gives 0 and offset 3 gives 2.
    return b[collectedEnd(b, offset - 1)];
}

int getCharacterEndBounds(const QString &text, int offset) {
    checkRange(text, offset);
    if (offset == text.size())
        return offset;
    for (int boundary : graphemeBoundaries(text))
        if (boundary > offset)
            return boundary;
    return int(text.size());
}

TextNodeSelection expandPositionToWord(const QString &text, const TextNodePosition &position) {
    if (text.isEmpty())
        return TextNodeSelection::invalid();
    // An offset beyond the text is clamped to its end. With spaces on both sides, or at a text end
    // next to a space, neither scan moves and the result is collapsed at p.
    const int p = std::min(position.offset(), int(text.size()));
    int start = p, end = p;
    while (start > 0 && text.at(start - 1) != QLatin1Char(' '))
        --start;
    while (end < text.size() && text.at(end) != QLatin1Char(' '))
        ++end;
    return TextNodeSelection(start, end);
}

static std::optional<DocumentSelection> textViewSelection(const DocumentPosition &position, const DocumentLayout &layout,
                                                          bool word) {
    DocumentComponent *component = layout.getComponentByNodeId(position.nodeId());
    auto *text = dynamic_cast<TextComposable *>(component);
    if (!text || !position.nodePosition().isText())
        return std::nullopt;
    const int offset = position.nodePosition().asText().offset();
    // The word lookup gets a position rebuilt from the offset alone, while the paragraph lookup
    // gets the original one with its affinity.
    const TextNodeSelection s = word ? text->getWordSelectionAt(TextNodePosition(offset))
                                     : text->getContiguousTextSelectionAt(position.nodePosition().asText());
    return DocumentSelection({position.nodeId(), TextNodePosition(s.baseOffset(), s.affinity())},
                             {position.nodeId(), TextNodePosition(s.extentOffset(), s.affinity())});
}

std::optional<DocumentSelection> getWordSelection(const DocumentPosition &position, const DocumentLayout &layout) {
    return textViewSelection(position, layout, true);
}

std::optional<DocumentSelection> getParagraphSelection(const DocumentPosition &position, const DocumentLayout &layout) {
    return textViewSelection(position, layout, false);
}

Qt::LayoutDirection getParagraphDirection(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return Qt::LeftToRight;
    // The first character alone decides, so a leading digit or Latin letter gives left-to-right
    // even when Hebrew follows. Blank text has already returned left-to-right.
    const char16_t c = trimmed.at(0).unicode();
    const bool rtl = (c >= 0x0591 && c <= 0x07FF) || (c >= 0xFB1D && c <= 0xFDFD) || (c >= 0xFE70 && c <= 0xFEFC);
    return rtl ? Qt::RightToLeft : Qt::LeftToRight;
}

int computeListItemOrdinalValue(const ListItemNode &listItem, const MutableDocument &document) {
    if (listItem.type() != ListItemType::ordered)
        return 0;
    int count = 1;
    // Walks up from the item. Deeper items are skipped, while a shallower item, a non-list node or
    // an unordered item of the same indent ends the run. For ordered items with indents 0, 1, 0
    // the last one skips the middle, counts the first and gets 2.
    for (int i = document.getNodeIndexById(listItem.id()) - 1; i >= 0; --i) {
        auto item = nodeAs<ListItemNode>(document.getNodeAt(i));
        if (!item || item->indent() < listItem.indent())
            break;
        if (item->indent() > listItem.indent())
            continue;
        if (item->type() == ListItemType::unordered)
            break;
        ++count;
    }
    return count;
}

} // namespace folivane
