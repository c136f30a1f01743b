#pragma once

#include "folivane/model/document_position.h"
#include "folivane/model/node_position.h"

#include <QString>

#include <optional>
#include <vector>

namespace folivane {

class DocumentLayout;
class ListItemNode;
class MutableDocument;

// Offsets moved by one user-perceived character (grapheme cluster) or one word. Offsets count
// UTF-16 code units; an offset outside [0, length] throws std::out_of_range
// "Index 'N' is out of string range. Length: L". A word ends at a character that is one code
// point of a separator or punctuation category, so an unbroken CJK run is one word.
namespace CharacterMovement {
std::optional<int> moveOffsetUpstreamByCharacter(const QString &text, int offset);
std::optional<int> moveOffsetDownstreamByCharacter(const QString &text, int offset);
std::optional<int> moveOffsetUpstreamByWord(const QString &text, int offset);
std::optional<int> moveOffsetDownstreamByWord(const QString &text, int offset);
} // namespace CharacterMovement

// Grapheme cluster boundaries of a text, 0 and length included.
std::vector<int> graphemeBoundaries(const QString &text);

// Start of the character holding the code unit before the offset (0 at 0).
int getCharacterStartBounds(const QString &text, int offset);
// End of the character that starts at or contains the offset (length at length).
int getCharacterEndBounds(const QString &text, int offset);

// The word around the offset, delimited by U+0020 only; invalid (-1) for empty text.
TextNodeSelection expandPositionToWord(const QString &text, const TextNodePosition &position);

// The word / visual paragraph at a position, as the text view lays it out; nullopt when the
// node has no text view or the position is not a text position.
std::optional<DocumentSelection> getWordSelection(const DocumentPosition &position, const DocumentLayout &layout);
std::optional<DocumentSelection> getParagraphSelection(const DocumentPosition &position, const DocumentLayout &layout);

// Right-to-left when the first non-space character is Hebrew, Arabic, Syriac, Thaana or N'Ko.
Qt::LayoutDirection getParagraphDirection(const QString &text);

// The number shown in front of an ordered list item (0 for unordered ones).
int computeListItemOrdinalValue(const ListItemNode &listItem, const MutableDocument &document);

} // namespace folivane
