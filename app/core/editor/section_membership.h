#pragma once
// Which blocks of the open document are section headers, which blocks each section holds and
// how a free section's members group into cards, asked of the live document (a flat node list
// in which a header names its members in "children"). Nothing is cached: every question reads
// the document as it is now, so callers ask once per edit and pass the answers on.
//
// Damaged records never fail a question: a missing node, attributes that are not a map,
// children that are not a list and entries that are not strings give empty answers. A header
// is never a member of another section, and when two headers name one block the first header
// in document order owns it.
//
// The node patches return new nodes (the node's own copy with added metadata); they never
// change the node they are given.
#include "core/editor/section_columns.h"
#include "core/editor/section_model.h"

#include "folivane/model/document_node.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace folivane {
class MutableDocument;
}

namespace zd {

using folivane::DocumentNodePtr;

// The metadata key naming a block's kind, and the kind of a section header.
inline const QString kBlockTypeKey = QStringLiteral("qxBlockType");
inline const QString kSectionBlockType = QStringLiteral("spatial_section");
// The most columns a section is laid out or made with: wider rows leave too little room for text.
inline constexpr int kMaxSectionColumns = 3;

// The ids as a JSON list of strings.
Json sectionIdList(const QStringList &ids);

bool isSectionHeader(const DocumentNodePtr &node);
// A header whose attributes are a map with "layout" "free".
bool isFreeSectionHeader(const DocumentNodePtr &node);
// The header's attributes; an empty map when they are missing or not a map.
Json sectionAttrsOfNode(const DocumentNodePtr &node);
// The member record when it is a map; none for absence, the tombstone or any other value.
std::optional<Json> spatialRecordOf(const DocumentNodePtr &node);

// The card box the node's record holds; none without a record or without "x", "y" and "w".
std::optional<FreeCardBox> storedCardBoxOf(const DocumentNodePtr &node);

// Member records and children lists written onto copies of nodes.
DocumentNodePtr withSectionSpatialPatch(const DocumentNodePtr &node, const Json &patch);
DocumentNodePtr withSectionColumn(const DocumentNodePtr &node, int column);
DocumentNodePtr asCardLeader(const DocumentNodePtr &node, const Json &patch);
DocumentNodePtr asCardFollower(const DocumentNodePtr &node);
DocumentNodePtr withSpatialRecord(const DocumentNodePtr &node, const Json &record);
DocumentNodePtr withSpatialTombstone(const DocumentNodePtr &node);
DocumentNodePtr withSectionChildren(const DocumentNodePtr &header, const QStringList &ids);
DocumentNodePtr withSectionAttrs(const DocumentNodePtr &header, const Json &attrs);

// Owners over `ids` (document order) from each header's listed children: a child naming its
// own header, a header, or an id not in `ids` is skipped; the first header listing a block wins.
QHash<QString, QString> sectionOwners(const QStringList &ids, const SectionChildren &childrenByHeader);

class SectionMembership {
public:
    explicit SectionMembership(const folivane::MutableDocument &document) : m_document(document) {}

    // Every node id in document order (the virtual header and footer included).
    QStringList documentIds() const;
    // The header's members in document order: each existing listed block once, never the
    // header itself or another header.
    QStringList sectionMembers(const DocumentNodePtr &header) const;
    // The headers among `ids`, in that order, each with the string entries of its children as
    // stored (unfiltered).
    SectionChildren sectionChildrenByHeader(const QStringList &ids) const;
    // member id -> header id over the whole document.
    QHash<QString, QString> sectionMembership() const;
    // The id itself for a header, else the owning header; none outside every section.
    std::optional<QString> sectionHeaderIdFor(const QString &id) const;
    // Runs in member order: a member whose record says "follow" joins the run before it.
    CardRuns cardRunsOf(const QStringList &members) const;
    bool isCardFollower(const QString &id) const;
    // The card (its members in order) holding the id, for a member of a free section only.
    std::optional<QStringList> freeCardRunContaining(const QString &id) const;
    // When the first member of a free section is marked as a follower: that member with the box
    // it should lead with (its own stored box, else one below every stored box).
    QHash<QString, FreeCardBox> orphanLeaderBoxes(const QString &headerId) const;
    // What the stored section lists hold that the questions above pass over, one line per
    // section (the header's own id, ids of no block, repeats, entries that are not ids,
    // headers, blocks another section owns); empty when nothing is damaged.
    QStringList damageReasons() const;

private:
    DocumentNodePtr node(const QString &id) const;
    const folivane::MutableDocument &m_document;
};

} // namespace zd
