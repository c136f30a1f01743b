#pragma once
// Whole-card edits of a free board: a card cut in two at one of its blocks, a card merged into
// the card before it, a card's blocks taken out of the board and a card deleted. Each reads the
// document as it is, runs its requests in one transaction as one undo step (none while an undo
// or redo is put back) and ends with the sections' common epilogue. A request that finds its
// card, block or board missing does nothing and records no step.
#include "folivane/editor/edit_pipeline.h"
#include "folivane/model/document_node.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zd {

class RichDocEditorState;
using folivane::DocumentNodePtr;

class SectionCardOps {
public:
    explicit SectionCardOps(RichDocEditorState &state) : m_state(state) {}
    SectionCardOps(const SectionCardOps &) = delete;
    SectionCardOps &operator=(const SectionCardOps &) = delete;

    // What the view lends; optional.
    struct Hooks {
        // A card's laid-out height in storage units while a board shows it; none otherwise.
        std::function<std::optional<double>(const QString &cardId)> cardStorageHeight;
    };
    Hooks hooks;

    // The card of `cardId` cut before `memberId`: that block and the ones after it become a
    // new card with the old card's look, placed under it; cards below that are in the way move
    // down together.
    void splitAt(const QString &cardId, const QString &memberId);
    // The card's head becomes a follower of the card before it; its connectors move there.
    void mergeIntoPrevious(const QString &cardId);
    // The card's blocks (with an image's caption) go right after the board's last other block;
    // a board left without blocks goes with them in the same step.
    void moveOut(const QString &cardId);
    // The card's blocks deleted, with the caption paragraph after each image; a board left
    // without blocks goes with them in the same step.
    void deleteCard(const QString &cardId);

    // Whether a card's block can itself become a collapsible block (keeping its id and place):
    // tasks, list items and paragraphs of no kind of their own that are not code, reference,
    // asset or math blocks.
    static bool canFoldCardInPlace(const DocumentNodePtr &node);

private:
    RichDocEditorState &m_state;
};

} // namespace zd
