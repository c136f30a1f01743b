#pragma once
// Blocks leaving a section for the normal flow: an image and its caption always travel
// together, the moved blocks land consecutively in their order, a free card pulled off its
// board lands where the pointer left it (never between an image and its caption, never inside
// another section), and a section that loses its last member goes with it.
#include "folivane/editor/edit_pipeline.h"

#include <QPointF>
#include <QString>
#include <QStringList>

#include <optional>

namespace folivane {
class MutableDocument;
}

namespace zd {

class RichDocEditorState;

// A free card being dragged off its board: where the pointer holds it (storage units from the
// card's corner), its section, the card's leader and the blocks that leave with it (its run,
// with the image of a leading caption and the caption of a trailing image), in document order.
struct CardDragOut {
    QPointF grabOffset;
    QString sectionId;
    QString cardId;
    QStringList movedIds;
};

// The blocks a drop moves and the document index before which they go (the document length:
// at the end). `resolved`: section rules chose the target, which then counts even at the end.
struct DragMovePlan {
    QStringList ids;
    int target = 0;
    bool resolved = false;
    bool operator==(const DragMovePlan &) const = default;
};

// The ids with the image before a leading caption put in front and the caption after a
// trailing image appended.
QStringList withCaptionPairs(const folivane::MutableDocument &document, const QStringList &ids);
// One past an image caption that directly follows its image, else the index itself.
int targetOutsideCaptionPairs(const folivane::MutableDocument &document, int index);
// Moves that leave the ids consecutive and in their order: after `after`, else before
// `before`, else at the end. `before` must not be one of the ids.
folivane::EditRequests moveRequestsTo(const folivane::MutableDocument &document, const QStringList &ids,
                                      const std::optional<QString> &after, const std::optional<QString> &before);
// The first id of the document at index `target` or later that is not moving; none: the end.
std::optional<QString> blockBeforeWhichAt(const folivane::MutableDocument &document, const QStringList &moving,
                                          int target);
// Where a card dragged off its board lands for a raw drop index: past an image caption and
// out of every section's run, as a resolved plan over the card's moved blocks.
DragMovePlan extractionTarget(const folivane::MutableDocument &document, const CardDragOut &card, int target);

class CardExtraction {
public:
    explicit CardExtraction(RichDocEditorState &state) : m_state(state) {}
    // Moves the blocks out of the section before `before` (none: the end), strips their member
    // records and takes them off the section's list, as one undo step. A section left with no
    // member is dissolved in the same step: an empty header would show a pill over nothing.
    void moveCardOutOfSection(const QString &headerId, const QStringList &ids, const std::optional<QString> &before);

private:
    RichDocEditorState &m_state;
};

} // namespace zd
