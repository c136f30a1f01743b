/*
 * Implements the footer block's document node and the view model its links are laid out from. The
 * node acts as one unit that holds no selectable or copyable text, and adding metadata yields a
 * new node rather than changing the old one. The view model compares and hashes its values, so
 * equals and hash must cover matching fields.
 */
#include "core/header/note_footer_node.h"

#include <QDateTime>
#include <QHash>

#include <limits>

namespace zd {

using folivane::DocumentNodePtr;
using folivane::NodePosition;
using folivane::NodeSelection;
using folivane::UpstreamDownstreamNodePosition;
using folivane::UpstreamDownstreamNodeSelection;

NoteFooterNode::NoteFooterNode(QString noteId, std::vector<BacklinkEntry> incoming, std::vector<BacklinkEntry> outgoing,
                               QVariantMap metadata)
    : folivane::BlockNode(kNoteFooterNodeId, {}), m_noteId(std::move(noteId)), m_incoming(std::move(incoming)),
      m_outgoing(std::move(outgoing)), m_metadata(std::move(metadata)) {}

// Both positions are ignored: the two ends are the same upstream edge, so the selection is
// collapsed whatever was asked for.
NodeSelection NoteFooterNode::computeSelection(const NodePosition &, const NodePosition &) const {
    return UpstreamDownstreamNodeSelection(UpstreamDownstreamNodePosition::upstream(),
                                           UpstreamDownstreamNodePosition::upstream());
}

std::optional<QString> NoteFooterNode::copyContent(const NodeSelection &) const { return std::nullopt; }

// Entries replace values under the same key and leave the others: {a: 1} with {a: 2, b: 3} gives
// {a: 2, b: 3}.
DocumentNodePtr NoteFooterNode::copyWithAddedMetadata(const QVariantMap &entries) const {
    QVariantMap metadata = m_metadata;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        metadata.insert(it.key(), it.value());
    return std::make_shared<NoteFooterNode>(m_noteId, m_incoming, m_outgoing, std::move(metadata));
}

// The creation time is fixed at the epoch instead of read from the clock, so it does not depend on
// when the model was built.
NoteFooterViewModel::NoteFooterViewModel(Values v)
    : folivane::SingleColumnLayoutComponentViewModel(kNoteFooterNodeId, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)),
      values(std::move(v)) {
    maxWidth = std::numeric_limits<double>::infinity();
    padding = folivane::EdgeInsets{};
}

folivane::MutableComponentViewModelPtr NoteFooterViewModel::copy() const {
    return std::make_shared<NoteFooterViewModel>(values);
}

bool NoteFooterViewModel::equals(const folivane::SingleColumnLayoutComponentViewModel &other) const {
    if (this == &other)
        return true;
    // The cast gives null for another kind of view model, which then counts as unequal.
    const auto *o = dynamic_cast<const NoteFooterViewModel *>(&other);
    return o && nodeId == o->nodeId && values == o->values;
}

size_t NoteFooterViewModel::hash() const {
    size_t h = qHash(nodeId) ^ (qHash(values.noteId) << 1);
    auto mix = [&h](const std::vector<BacklinkEntry> &list) {
        for (const BacklinkEntry &e : list)
            h = h * 31 + qHash(e.noteId) + qHash(e.title) + (e.targetBlockId ? qHash(*e.targetBlockId) : 0) + size_t(e.exists);
        // The length closes each list, so an entry that moves from incoming to outgoing normally
        // changes the hash.
        h = h * 31 + list.size();
    };
    mix(values.incoming);
    mix(values.outgoing);
    return h * 31 + qHash(values.paperColorHex) + qHash(values.fontColorHex);
}

} // namespace zd
