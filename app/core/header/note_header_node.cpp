/*
 * Implements the note header's document node, the function that fills it from a note's metadata
 * record, and the view model used for its layout. Values flow one way: noteHeaderNodeFromMeta
 * joins the record with the inputs supplied by the caller into a snapshot, and a changed note
 * needs a new node. Node and view model each list their compared fields by hand. A field added to
 * either Values struct has to be added to those lists too, or a change to it goes unnoticed.
 */
#include "core/header/note_header_node.h"

#include <QFileInfo>

#include <functional>

namespace zd {

using folivane::DocumentNodePtr;
using folivane::NodePosition;
using folivane::NodeSelection;
using folivane::UpstreamDownstreamNodePosition;
using folivane::UpstreamDownstreamNodeSelection;

NoteHeaderNode::NoteHeaderNode(Values values) : folivane::BlockNode(kNoteHeaderNodeId, {}), m_values(std::move(values)) {}

// Order counts: {"a", "b"} and {"b", "a"} are different. The sizes are compared first, so the
// index stays in range for both lists.
bool NoteHeaderNode::listEquals(const QStringList &a, const QStringList &b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a.at(i) != b.at(i))
            return false;
    return true;
}

// The fields are spelled out because Values also holds the metadata map, which must stay out of
// the comparison. Two nodes that differ only in added metadata are therefore equivalent.
bool NoteHeaderNode::hasEquivalentContent(const NoteHeaderNode &other) const {
    const Values &a = m_values;
    const Values &b = other.m_values;
    return a.noteId == b.noteId && a.title == b.title && a.createdMs == b.createdMs && a.pinned == b.pinned &&
           a.hasReminder == b.hasReminder && a.hidden == b.hidden && a.hasNp == b.hasNp &&
           a.backlinkCount == b.backlinkCount && listEquals(a.tags, b.tags) && a.kind == b.kind &&
           a.headerStyle == b.headerStyle && a.subtitle == b.subtitle && a.authorLine == b.authorLine &&
           a.abstractText == b.abstractText && a.coverImageId == b.coverImageId && a.titleAlign == b.titleAlign;
}

NodeSelection NoteHeaderNode::computeSelection(const NodePosition &, const NodePosition &) const {
    return UpstreamDownstreamNodeSelection(UpstreamDownstreamNodePosition::upstream(),
                                           UpstreamDownstreamNodePosition::upstream());
}

// No value means the header adds no text to what is copied.
std::optional<QString> NoteHeaderNode::copyContent(const NodeSelection &) const { return std::nullopt; }

DocumentNodePtr NoteHeaderNode::copyWithAddedMetadata(const QVariantMap &entries) const {
    // Works on a copy of all values, so holders of this node see no change. An entry whose key is
    // already present replaces the old value.
    Values values = m_values;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        values.metadata.insert(it.key(), it.value());
    return std::make_shared<NoteHeaderNode>(std::move(values));
}

QString noteIdFromPath(const QString &path) {
    QString name = QFileInfo(path).fileName();
    // The longest suffix has to be tried first: with ".enc" ahead of it, "a.md.enc" would become
    // "a.md" instead of "a". One suffix at most is removed, so "a.md.md" gives "a.md", and the
    // match is case-sensitive.
    for (const QString &suffix : {QStringLiteral(".md.enc"), QStringLiteral(".enc"), QStringLiteral(".md")})
        if (name.endsWith(suffix))
            return name.left(name.size() - suffix.size());
    return name;
}

// Tags, the reminder flag, the backlink count and the note id come from the inputs; the rest comes
// from the record. The node's metadata map starts empty.
std::shared_ptr<const NoteHeaderNode> noteHeaderNodeFromMeta(const NoteMeta &meta, const NoteHeaderInputs &inputs) {
    NoteHeaderNode::Values v;
    v.noteId = inputs.noteId;
    v.kind = meta.kind;
    v.title = meta.title;
    v.tags = inputs.tags;
    v.createdMs = meta.createdMs;
    v.pinned = meta.pinned;
    v.hasReminder = inputs.hasReminder;
    v.hasNp = meta.hasNp;
    v.hidden = meta.hidden;
    v.backlinkCount = inputs.backlinkCount;
    // A preset id that is empty or unknown becomes defaultStyle here, so the node holds a usable
    // style.
    v.headerStyle = headerStyleOrDefault(std::optional<QString>(meta.headerPresetId));
    v.subtitle = std::optional<QString>(meta.subtitle);
    v.authorLine = std::optional<QString>(meta.authorLine);
    v.abstractText = std::optional<QString>(meta.abstractText);
    v.coverImageId = std::optional<QString>(meta.coverImageId);
    v.titleAlign = std::optional<QString>(meta.titleAlign);
    return std::make_shared<NoteHeaderNode>(std::move(v));
}

// A fixed creation time keeps the moment of construction out of the model.
NoteHeaderViewModel::NoteHeaderViewModel(QString nodeId, Values v)
    : folivane::SingleColumnLayoutComponentViewModel(std::move(nodeId), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)),
      values(std::move(v)) {}

folivane::MutableComponentViewModelPtr NoteHeaderViewModel::copy() const {
    return std::make_shared<NoteHeaderViewModel>(nodeId, values);
}

bool NoteHeaderViewModel::equals(const folivane::SingleColumnLayoutComponentViewModel &other) const {
    if (this == &other)
        return true;
    // The exact type is checked before the static_cast below, which would be undefined for another
    // type of view model.
    if (typeid(other) != typeid(NoteHeaderViewModel))
        return false;
    const auto &o = static_cast<const NoteHeaderViewModel &>(other);
    const Values &a = values;
    const Values &b = o.values;
    return nodeId == o.nodeId && a.noteId == b.noteId && a.title == b.title && listEquals(a.tags, b.tags) &&
           a.createdMs == b.createdMs && a.pinned == b.pinned && a.hasReminder == b.hasReminder &&
           a.hidden == b.hidden && a.hasNp == b.hasNp && a.backlinkCount == b.backlinkCount &&
           a.paperColorHex == b.paperColorHex && a.fontFamily == b.fontFamily && a.topMargin == b.topMargin &&
           a.baseFontSize == b.baseFontSize && a.kind == b.kind && a.headerStyle == b.headerStyle &&
           a.subtitle == b.subtitle && a.authorLine == b.authorLine && a.abstractText == b.abstractText &&
           a.coverImageId == b.coverImageId && a.titleAlign == b.titleAlign;
}

namespace {
// The seed is shifted and mixed into itself, so the result depends on the order in which values
// are added.
void combineHash(size_t &seed, size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }
// Absent counts as 0. The added one keeps a present string whose hash is 0 from looking absent.
size_t hashOptional(const std::optional<QString> &v) { return v ? qHash(*v) + 1 : 0; }
} // namespace

size_t NoteHeaderViewModel::hash() const {
    const Values &v = values;
    size_t h = qHash(nodeId);
    combineHash(h, qHash(v.noteId));
    combineHash(h, qHash(v.title));
    // The tags get a seed of their own and enter the main hash as one value, in list order.
    size_t tags = 17;
    for (const QString &t : v.tags)
        combineHash(tags, qHash(t));
    combineHash(h, tags);
    // The same plus one as in hashOptional separates a stored time that hashes to 0 from no time.
    combineHash(h, v.createdMs ? std::hash<qint64>()(*v.createdMs) + 1 : 0);
    // One bit per flag: a note that is pinned and hidden gives 1 | 4 = 5.
    combineHash(h, size_t(v.pinned) | size_t(v.hasReminder) << 1 | size_t(v.hidden) << 2 | size_t(v.hasNp) << 3);
    combineHash(h, std::hash<qint64>()(v.backlinkCount));
    combineHash(h, hashOptional(v.paperColorHex));
    combineHash(h, hashOptional(v.fontFamily));
    combineHash(h, std::hash<double>()(v.topMargin));
    combineHash(h, std::hash<double>()(v.baseFontSize));
    combineHash(h, size_t(v.kind));
    combineHash(h, size_t(v.headerStyle));
    combineHash(h, hashOptional(v.subtitle));
    combineHash(h, hashOptional(v.authorLine));
    combineHash(h, hashOptional(v.abstractText));
    combineHash(h, hashOptional(v.coverImageId));
    combineHash(h, hashOptional(v.titleAlign));
    return h;
}

} // namespace zd
