/*
 * Creates, updates and dissolves spatial sections directly in a document's JSON, without an
 * editor. A section is a header block in root whose attrs.children names its members, while each
 * member's place sits in its own attrs.spatial and the connectors sit in the header's attrs.edges.
 * Each of the three operations opens the tree, resolves ids, runs its checks and returns an error
 * code before its first write, so a refused call leaves the JSON as it was. Update first groups
 * members into cards, so that boxes and connectors belong to a card's head; create treats each
 * block as a card of its own.
 */
#include "core/editor/section_api_ops.h"

#include "core/editor/section_columns.h"
#include "core/editor/section_free_layout.h"
#include "core/editor/section_model.h"

#include <QRegularExpression>
#include <QSet>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace zd {

namespace {

// Block types that may be put into a new section. "spatial_section" is not among them, which keeps
// one section from being nested in another.
const QSet<QString> &eligibleTypes() {
    static const QSet<QString> types{
        "paragraph", "heading",   "blockquote", "code_block", "math_block", "list_item", "todo_item",
        "asset",     "hr",        "image",      "table",      "collapsible", "raw",      "diagram",
        "ref_block", "image_caption", "embed",  "canvas",     "ink_canvas", "deck"};
    return types;
}

// Throws when the value is not a string, so callers test is_string() first.
QString qs(const Json &j) { return QString::fromStdString(j.get<std::string>()); }

// Only the error is filled in; sectionId and members are set on the success paths alone.
SectionOpResult failure(const QString &code) {
    SectionOpResult r;
    r.error = code;
    return r;
}

// A view into the caller's JSON: root and blocks point into it and are valid only while it lives.
// rootIds is a copy taken at opening and does not follow later writes to root.
struct Doc {
    Json *root = nullptr;
    Json *blocks = nullptr;
    QStringList rootIds;
};

// Accepts only an object with doc.root as an array and doc.blocks as an object. The operations
// turn an empty result into invalid_document.
std::optional<Doc> openDocument(Json &document) {
    if (!document.is_object())
        return std::nullopt;
    auto doc = document.find("doc");
    if (doc == document.end() || !doc->is_object())
        return std::nullopt;
    auto root = doc->find("root");
    auto blocks = doc->find("blocks");
    if (root == doc->end() || !root->is_array() || blocks == doc->end() || !blocks->is_object())
        return std::nullopt;
    Doc d{&*root, &*blocks, {}};
    for (const Json &id : *root)
        if (id.is_string())
            d.rootIds << qs(id);
    return d;
}

// Null when no block has this id. The value found may still be of another JSON type, so callers
// check is_object() before relying on it.
const Json *blockOf(const Doc &d, const QString &id) {
    const auto it = d.blocks->find(id.toStdString());
    return it == d.blocks->end() ? nullptr : &*it;
}

QString typeOf(const Json &block) {
    const auto it = block.find("type");
    return (it != block.end() && it->is_string()) ? qs(*it) : QString();
}

// Returns a reference either into the block or to one shared empty object, so callers copy it
// before changing it.
const Json &attrsOf(const Json &block) {
    static const Json empty = Json::object();
    const auto it = block.find("attrs");
    return (it != block.end() && it->is_object()) ? *it : empty;
}

// A block with no record and a block whose record was set to null both read as null here, so a
// member of a dissolved section looks like one that was never placed.
const Json &spatialOf(const Json &block) {
    static const Json none;
    const Json &attrs = attrsOf(block);
    const auto it = attrs.find("spatial");
    return it == attrs.end() ? none : *it;
}

// The member's block replaced by a copy whose record has `patch` merged in.
void writeSpatial(Doc &d, const QString &id, const Json &patch) {
    // operator[] would add an entry for an unknown id, so callers make sure beforehand that the
    // block exists and is an object.
    Json &block = (*d.blocks)[id.toStdString()];
    // Work on a copy, since attrsOf may hand back the shared empty object. Other attributes of the
    // block are carried over.
    Json attrs = attrsOf(block);
    attrs["spatial"] = mergeSpatial(spatialOf(block), patch);
    block["attrs"] = std::move(attrs);
}

// The id must be a string, stand in root and name a block of type spatial_section. A header kept
// in blocks but absent from root is not found.
std::optional<QString> findSection(const Doc &d, const Json &sectionId) {
    if (!sectionId.is_string())
        return std::nullopt;
    const QString id = qs(sectionId);
    if (!d.rootIds.contains(id))
        return std::nullopt;
    const Json *block = blockOf(d, id);
    if (!block || !block->is_object() || typeOf(*block) != QLatin1String("spatial_section"))
        return std::nullopt;
    return id;
}

// Needs an id that findSection has returned, because the block is dereferenced unchecked. Without
// a children array the section has no members.
QStringList sectionMembers(const Doc &d, const QString &sectionId) {
    const Json &attrs = attrsOf(*blockOf(d, sectionId));
    const auto children = attrs.find("children");
    if (children == attrs.end() || !children->is_array())
        return {};
    QStringList members = resolveSectionMembers(*children, d.rootIds);
    // A header that lists itself must not count as its own member, or dissolving would handle it
    // as both.
    members.removeAll(sectionId);
    return members;
}

// The number has to be a JSON integer: 2 passes, 2.0 does not.
bool validColumnCount(const Json &v) {
    return v.is_number_integer() && (v.get<long long>() == 2 || v.get<long long>() == 3);
}

// Both bounds are allowed, and integers are accepted as well as fractions.
bool inRange(const Json &v, double lo, double hi) {
    if (!v.is_number())
        return false;
    const double d = v.get<double>();
    return std::isfinite(d) && d >= lo && d <= hi;
}

// A placement patch in stored form, or none when the entry is bad.
std::optional<Json> placementPatch(const Json &entry, int columnCount) {
    // An empty object is refused too: a position entry has to say something.
    if (!entry.is_object() || entry.empty())
        return std::nullopt;
    Json patch = Json::object();
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        const std::string &key = it.key();
        // Coordinates and widths are stored as doubles whatever number type was sent, so 40 is
        // kept as 40.0.
        if (key == "x" || key == "y") {
            if (!inRange(*it, 0, 100000))
                return std::nullopt;
            patch[key] = it->get<double>();
        } else if (key == "w") {
            if (!inRange(*it, 160, 4000))
                return std::nullopt;
            patch[key] = it->get<double>();
        } else if (key == "column") {
            // Columns count from 0: with columnCount 3 the values 0, 1 and 2 pass and 3 is
            // refused.
            if (!it->is_number_integer() || it->get<long long>() < 0 || it->get<long long>() > columnCount - 1)
                return std::nullopt;
            patch[key] = it->get<long long>();
        } else {
            // One unknown key spoils the whole entry, so {"x": 10, "h": 50} gives no patch at all
            // instead of a patch with only x.
            return std::nullopt;
        }
    }
    return patch;
}

// Patches by card id. When error is set, patches may hold the entries read before the bad one, so
// callers check error first.
struct Positions {
    QHash<QString, Json> patches;
    std::optional<QString> error;
};

// Null means no positions were sent and is not an error. Parsing stops at the first bad entry, and
// nothing is written to the document here.
Positions parsePositions(const Json &positions, const QStringList &members, const QHash<QString, QString> &cardOf,
                         int columnCount) {
    Positions out;
    if (positions.is_null())
        return out;
    if (!positions.is_object()) {
        out.error = QStringLiteral("invalid_positions");
        return out;
    }
    for (auto it = positions.begin(); it != positions.end(); ++it) {
        const QString id = QString::fromStdString(it.key());
        if (!members.contains(id)) {
            out.error = QStringLiteral("invalid_positions: %1 is not a member").arg(id);
            return out;
        }
        // An id not in cardOf is its own head, which is why create can pass an empty map. A line
        // further down a card is refused, as the card is placed through its head.
        const QString head = cardOf.value(id, id);
        if (head != id) {
            out.error = QStringLiteral("invalid_positions: %1 is not a card (it follows %2)").arg(id, head);
            return out;
        }
        std::optional<Json> patch = placementPatch(*it, columnCount);
        if (!patch) {
            out.error = QStringLiteral("invalid_positions: bad entry for %1").arg(id);
            return out;
        }
        out.patches.insert(id, std::move(*patch));
    }
    return out;
}

// Removes control characters but keeps tab, line feed and carriage return, then limits the length.
QString cleanLabel(const QString &label) {
    QString kept;
    kept.reserve(label.size());
    for (const QChar c : label) {
        const ushort u = c.unicode();
        if (u <= 0x08 || u == 0x0B || u == 0x0C || (u >= 0x0E && u <= 0x1F) || u == 0x7F)
            continue;
        kept.append(c);
    }
    // Cut to 200 characters, never inside a surrogate pair.
    qsizetype chars = 0;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        // Reached only when a 201st character exists, so a label of exactly 200 is returned whole
        // by the last line.
        if (chars == 200)
            return kept.left(i);
        // A surrogate pair counts as one character: 200 emoji of two units each take 400 UTF-16
        // units and are all kept.
        if (kept[i].isHighSurrogate() && i + 1 < kept.size() && kept[i + 1].isLowSurrogate())
            ++i;
        ++chars;
    }
    return kept;
}

// Connectors in stored form, in the order they were sent. As with Positions, list is usable only
// when error is unset.
struct Edges {
    Json list = Json::array();
    std::optional<QString> error;
};

// Checks each connector and rewrites its ends from member ids to card heads. The first bad one
// ends the parse, and its index goes into the error text.
Edges parseEdges(const Json &edges, const QStringList &members, const QHash<QString, QString> &cardOf,
                 const EdgeIdGenerator &edgeId) {
    Edges out;
    if (!edges.is_array()) {
        out.error = QStringLiteral("invalid_edges");
        return out;
    }
    if (edges.size() > 500) {
        out.error = QStringLiteral("invalid_edges: more than 500");
        return out;
    }
    static const QRegularExpression idPattern(QString::fromLatin1(kEdgeIdPattern));
    static const QSet<QString> arrowModes{"forward", "backward", "both", "none"};
    const QSet<QString> memberSet(members.cbegin(), members.cend());
    QSet<QString> pairs, ids;
    for (std::size_t n = 0; n < edges.size(); ++n) {
        const int i = int(n);
        const QString at = QStringLiteral("invalid_edges[%1]").arg(i);
        const Json &e = edges[n];
        if (!e.is_object()) {
            out.error = at;
            return out;
        }
        const auto from = e.find("from");
        const auto to = e.find("to");
        const bool fromStr = from != e.end() && from->is_string();
        const bool toStr = to != e.end() && to->is_string();
        const QString f = fromStr ? qs(*from) : QString();
        const QString t = toStr ? qs(*to) : QString();
        // Ends may name any line of a card; from here on the head stands for the whole card.
        const QString cf = cardOf.value(f, f);
        const QString ct = cardOf.value(t, t);
        // Tested before the general check to give a clearer message when two different members
        // share a card. An edge from a block to itself has f == t and falls through to the next
        // error.
        if (fromStr && toStr && f != t && memberSet.contains(f) && memberSet.contains(t) && cf == ct) {
            out.error = at + QStringLiteral(": from / to are in the same card");
            return out;
        }
        if (!fromStr || !toStr || cf == ct || !memberSet.contains(cf) || !memberSet.contains(ct)) {
            out.error = at + QStringLiteral(": from / to must be two different members");
            return out;
        }
        // The smaller id goes first, so direction does not matter and two cards can share only one
        // connector. If card a1 also holds a2, then a1 to b1 and b1 to a2 both give "a1|b1", and
        // the second is refused as a duplicate.
        const QString key = cf < ct ? cf + QLatin1Char('|') + ct : ct + QLatin1Char('|') + cf;
        if (pairs.contains(key)) {
            out.error = at + QStringLiteral(": duplicate pair");
            return out;
        }
        pairs.insert(key);
        const auto label = e.find("label");
        // A label that is present must be a string; an explicit null is refused, while leaving the
        // key out is fine. arrowMode and link follow the same rule.
        if (label != e.end() && !label->is_string()) {
            out.error = at + QStringLiteral(": label");
            return out;
        }
        const auto arrow = e.find("arrowMode");
        if (arrow != e.end() && (!arrow->is_string() || !arrowModes.contains(qs(*arrow)))) {
            out.error = at + QStringLiteral(": arrowMode");
            return out;
        }
        const auto link = e.find("link");
        if (link != e.end() && !link->is_boolean()) {
            out.error = at + QStringLiteral(": link");
            return out;
        }
        QString id;
        const auto given = e.find("id");
        // An unsuitable or repeated id is not an error: the connector just gets a new one, from
        // edgeId if given, otherwise from its index, such as se_3.
        if (given != e.end() && given->is_string() && idPattern.match(qs(*given)).hasMatch() &&
            !ids.contains(qs(*given)))
            id = qs(*given);
        else
            id = edgeId ? edgeId(i) : QStringLiteral("se_%1").arg(i);
        // Generated ids are recorded as well, so a later connector that asks for the same id is
        // given another.
        ids.insert(id);
        // Only values that differ from the default are stored: an empty label, a forward arrow and
        // a false link leave no key. The input key arrowMode becomes arrow_mode.
        Json stored = Json::object();
        stored["id"] = id.toStdString();
        stored["from"] = cf.toStdString();
        stored["to"] = ct.toStdString();
        if (label != e.end()) {
            const QString cleaned = cleanLabel(qs(*label));
            if (!cleaned.isEmpty())
                stored["label"] = cleaned.toStdString();
        }
        if (arrow != e.end() && qs(*arrow) != QLatin1String("forward"))
            stored["arrow_mode"] = arrow->get<std::string>();
        if (link != e.end() && link->get<bool>())
            stored["link"] = true;
        out.list.push_back(std::move(stored));
    }
    return out;
}

double estimatedHeight(const Json *block) {
    if (block && block->is_object()) {
        const auto content = block->find("content");
        if (content != block->end() && content->is_object()) {
            const auto text = content->find("text");
            if (text != content->end() && text->is_string()) {
                const double len = double(qs(*text).size());
                // For 100 UTF-16 units, 900 / 296 is about 3.04, rounded up to 4, so the height is
                // 4 * 24 + 16 = 112. Empty text still counts as 1 and gives 40.
                return std::max(1.0, std::ceil(len * 9 / 296)) * 24 + 16;
            }
        }
    }
    // Blocks without a content.text string, and unknown blocks, get this fixed height.
    return 200;
}

// Boxes for the cards, from stored records merged with their patches; defaults for the rest.
FreeBoxMap freeBoxes(const Doc &d, const QStringList &cards, const QHash<QString, Json> &patches, bool *estimated) {
    // Computes boxes without writing them. *estimated turns true when at least one card had no
    // usable box of its own and had to be given one.
    FreeBoxMap placed;
    for (const QString &id : cards) {
        // The patch is merged over the stored record before the box is read, so a caller can send
        // only x and keep the stored values for the rest.
        const Json merged = mergeSpatial(spatialOf(*blockOf(d, id)), patches.value(id, Json::object()));
        if (const std::optional<FreeCardBox> box = rawFreeCardBoxOf(merged))
            placed.insert(id, *box);
    }
    *estimated = placed.size() < cards.size();
    return fillUnplacedCards(
        cards, placed, [&](const QString &id) { return estimatedHeight(blockOf(d, id)); },
        std::numeric_limits<double>::infinity());
}

// The record to write for one card: its computed box, plus the column if the caller sent one.
// Without the second step a column sent along with a free layout would be lost.
Json boxPatch(const FreeCardBox &box, const QHash<QString, Json> &patches, const QString &id) {
    Json patch = box.toSpatialPatch();
    const auto it = patches.constFind(id);
    if (it != patches.cend() && it->contains("column"))
        patch["column"] = (*it)["column"];
    return patch;
}

// Member ids come from root, which can name an id that has no block. Checking them all up front
// keeps the writing loops from failing halfway through.
bool membersAreMaps(const Doc &d, const QStringList &members) {
    for (const QString &id : members) {
        const Json *block = blockOf(d, id);
        if (!block || !block->is_object())
            return false;
    }
    return true;
}

} // namespace

SectionOpResult createSectionInPrimaryJson(Json &document, const Json &blockIds, const Json &columnCount,
                                           const Json &edges, const QString &layout,
                                           const EdgeIdGenerator &edgeId, const QString &newSectionId,
                                           const Json &positions) {
    std::optional<Doc> d = openDocument(document);
    if (!d)
        return failure(QStringLiteral("invalid_document"));
    // The layout name is compared exactly; anything but "free" and "columns" is refused.
    const bool free = layout == QLatin1String("free");
    if (!free && layout != QLatin1String("columns"))
        return failure(QStringLiteral("invalid_layout"));
    if (!columnCount.is_null() && !validColumnCount(columnCount))
        return failure(QStringLiteral("invalid_column_count"));
    // The count also limits the column values in positions, even for a free section.
    const int count = columnCount.is_null() ? 2 : int(columnCount.get<long long>());
    if (!blockIds.is_array() || blockIds.size() < 2 || blockIds.size() > 200)
        return failure(QStringLiteral("invalid_block_ids"));
    QStringList given;
    for (const Json &id : blockIds) {
        if (!id.is_string())
            return failure(QStringLiteral("invalid_block_ids"));
        given << qs(id);
    }
    if (QSet<QString>(given.cbegin(), given.cend()).size() != given.size())
        return failure(QStringLiteral("invalid_block_ids: duplicates"));

    // Sections already in root, in root order, with their raw children lists. A header without a
    // children array owns nothing and is skipped.
    std::vector<std::pair<QString, Json>> headers;
    for (const QString &id : d->rootIds) {
        const Json *block = blockOf(*d, id);
        if (block && block->is_object() && typeOf(*block) == QLatin1String("spatial_section")) {
            const Json &attrs = attrsOf(*block);
            const auto children = attrs.find("children");
            if (children != attrs.end() && children->is_array())
                headers.emplace_back(id, *children);
        }
    }
    const QHash<QString, QString> owners = resolveSectionOwners(headers, d->rootIds);
    std::vector<qsizetype> places;
    for (const QString &id : given) {
        const qsizetype place = d->rootIds.indexOf(id);
        const Json *block = blockOf(*d, id);
        if (place < 0 || !block || !block->is_object())
            return failure(QStringLiteral("block_not_found: ") + id);
        const auto type = block->find("type");
        if (type == block->end() || !type->is_string() || !eligibleTypes().contains(qs(*type)))
            return failure(QStringLiteral("block_not_eligible: ") + id);
        // A block belongs to one section at most, so a member of another section has to be
        // released before it can be used here.
        if (owners.contains(id))
            return failure(QStringLiteral("block_already_in_section: ") + id);
        places.push_back(place);
    }
    // Ids may arrive in any order; sorting their root places makes the gap test simple. Places 4,
    // 2, 3 become 2, 3, 4 and pass, while 2 and 4 fail because 3 is left out.
    std::sort(places.begin(), places.end());
    for (std::size_t i = 1; i < places.size(); ++i)
        if (places[i] != places[i - 1] + 1)
            return failure(QStringLiteral("blocks_not_contiguous"));
    // Members are taken in document order, not in the order the caller listed them. Columns and
    // children are built from this list.
    QStringList members;
    for (const qsizetype p : places)
        members << d->rootIds[p];
    // Both places are checked, since the new header is written to blocks and to root, and an
    // existing block under that id would be overwritten.
    if (d->blocks->contains(newSectionId.toStdString()) || d->rootIds.contains(newSectionId))
        return failure(QStringLiteral("section_id_collision"));
    // With no card map each block is its own card, so a position may name any member and a
    // connector may join any two.
    const Positions pos = parsePositions(positions, members, {}, count);
    if (pos.error)
        return failure(*pos.error);
    Edges parsedEdges;
    if (!edges.is_null()) {
        parsedEdges = parseEdges(edges, members, {}, edgeId);
        if (parsedEdges.error)
            return failure(*parsedEdges.error);
    }

    // All checks are done by this point; the document is changed only from here on.
    SectionOpResult result;
    Json attrs = Json::object();
    attrs["layout"] = free ? "free" : "columns";
    if (!free)
        attrs["column_count"] = count;
    Json children = Json::array();
    for (const QString &id : members)
        children.push_back(id.toStdString());
    attrs["children"] = std::move(children);
    if (!edges.is_null() && !parsedEdges.list.empty())
        attrs["edges"] = parsedEdges.list;

    if (!free) {
        const ColumnAssignment chunks = chunkIntoColumns(members, count);
        for (std::size_t c = 0; c < chunks.size(); ++c) {
            for (const QString &id : chunks[c]) {
                const auto patch = pos.patches.constFind(id);
                Json column = Json::object();
                // A column named in positions wins over the one from the even split, for that
                // block only.
                column["column"] = (patch != pos.patches.cend() && patch->contains("column")) ? (*patch)["column"]
                                                                                            : Json(int(c));
                writeSpatial(*d, id, column);
            }
        }
    } else {
        bool estimated = false;
        const FreeBoxMap boxes = freeBoxes(*d, members, pos.patches, &estimated);
        // Each member is written, because each one is a card here. The dereference relies on
        // freeBoxes having a box for each id it was given.
        for (const QString &id : members)
            writeSpatial(*d, id, boxPatch(*boxes.constFind(id), pos.patches, id));
        if (estimated)
            result.warnings << QString::fromLatin1(kPositionsEstimated);
    }

    Json header = Json::object();
    header["id"] = newSectionId.toStdString();
    header["type"] = "spatial_section";
    header["content"] = Json::object();
    header["attrs"] = std::move(attrs);
    (*d->blocks)[newSectionId.toStdString()] = std::move(header);
    Json root = Json::array();
    // The header goes directly before its first member: root p, a, b, q with members a and b and
    // new id s becomes p, s, a, b, q.
    for (const QString &id : d->rootIds) {
        if (id == members.constFirst())
            root.push_back(newSectionId.toStdString());
        root.push_back(id.toStdString());
    }
    *d->root = std::move(root);
    result.sectionId = newSectionId;
    result.members = members;
    return result;
}

// Null columnCount, edges or positions and an absent layout mean that the caller did not ask for a
// change there. A free section still gets boxes written for cards that had none.
SectionOpResult updateSectionInPrimaryJson(Json &document, const Json &columnCount, const Json &edges,
                                           const std::optional<QString> &layout, const EdgeIdGenerator &edgeId,
                                           const Json &positions, const Json &sectionIdValue) {
    std::optional<Doc> d = openDocument(document);
    if (!d)
        return failure(QStringLiteral("invalid_document"));
    const std::optional<QString> found = findSection(*d, sectionIdValue);
    if (!found)
        return failure(QStringLiteral("section_not_found"));
    const QString sectionId = *found;
    const QStringList members = sectionMembers(*d, sectionId);
    // A member whose stored block is missing or not a map: refuse before touching anything.
    if (!membersAreMaps(*d, members))
        return failure(QStringLiteral("invalid_document"));
    // Card runs are worked out from the blocks as stored, before any write. Each run pairs a head
    // with the ids of its card, and cardOf leads from a member back to its head.
    QHash<QString, const Json *> blocksById;
    for (const QString &id : members)
        blocksById.insert(id, blockOf(*d, id));
    const CardRuns runs = cardRunsFromBlocks(members, blocksById);
    const QHash<QString, QString> cardOf = cardOfMember(runs);
    QStringList heads;
    for (const auto &run : runs)
        heads << run.first;

    // Refers into the document, not to a copy; the new attributes are built separately from it
    // below.
    const Json &storedAttrs = attrsOf(*blockOf(*d, sectionId));
    const bool wasFree = sectionLayoutOf(storedAttrs) == QLatin1String("free");
    if (layout && *layout != QLatin1String("free") && *layout != QLatin1String("columns"))
        return failure(QStringLiteral("invalid_layout"));
    const bool free = layout ? *layout == QLatin1String("free") : wasFree;
    if (!columnCount.is_null() && !validColumnCount(columnCount))
        return failure(QStringLiteral("invalid_column_count"));
    // Without a new count the stored one is used, brought into the range 2 to 3, so an
    // out-of-range stored value cannot lead to an impossible number of columns.
    const int count = columnCount.is_null() ? std::clamp(sectionColumnCount(storedAttrs), 2, 3)
                                            : int(columnCount.get<long long>());
    const Positions pos = parsePositions(positions, members, cardOf, count);
    if (pos.error)
        return failure(*pos.error);
    Edges parsedEdges;
    if (!edges.is_null()) {
        parsedEdges = parseEdges(edges, members, cardOf, edgeId);
        if (parsedEdges.error)
            return failure(*parsedEdges.error);
    }

    SectionOpResult result;
    // Starting from the stored attributes keeps the keys this call does not set. A free section
    // therefore keeps the column_count it already had.
    Json attrs = storedAttrs;
    attrs["layout"] = free ? "free" : "columns";
    // The resolved list replaces the stored one, so entries that sectionMembers dropped, such as
    // the header's own id, disappear from children.
    Json children = Json::array();
    for (const QString &id : members)
        children.push_back(id.toStdString());
    attrs["children"] = std::move(children);
    // Null keeps the stored connectors, an empty array removes them, and a filled array replaces
    // the whole set.
    if (!edges.is_null()) {
        if (parsedEdges.list.empty())
            attrs.erase("edges");
        else
            attrs["edges"] = parsedEdges.list;
    }

    if (!free) {
        attrs["column_count"] = count;
        // Members are dealt out again only when the section leaves the free layout or the caller
        // names a layout or a count. A call that changes only connectors or positions leaves the
        // other columns alone, but naming "columns" again does redistribute.
        if (wasFree || layout || !columnCount.is_null()) {
            ColumnAssignment columns;
            if (wasFree) {
                // Coming from the free board, the stored boxes decide the columns, so they are
                // collected before anything is written. Heads without a usable box are left out of
                // the map.
                FreeBoxMap stored;
                for (const QString &head : heads)
                    if (const auto box = rawFreeCardBoxOf(spatialOf(*blockOf(*d, head))))
                        stored.insert(head, *box);
                columns = chunkCardsByX(runs, stored, count);
            } else {
                QHash<QString, QStringList> cardMembers;
                for (const auto &[head, ids] : runs)
                    cardMembers.insert(head, ids);
                // Whole cards are dealt out by their heads and then expanded, so a card is never
                // split between columns. With cards a, b and c alone, a column holding head a
                // becomes a, b.
                columns = chunkIntoColumns(heads, count);
                for (QStringList &column : columns) {
                    QStringList expanded;
                    for (const QString &head : column)
                        expanded << cardMembers.value(head);
                    column = expanded;
                }
            }
            // Followers get the column number as well as heads, so all lines of a card agree.
            for (std::size_t c = 0; c < columns.size(); ++c)
                for (const QString &id : columns[c]) {
                    Json column = Json::object();
                    column["column"] = int(c);
                    writeSpatial(*d, id, column);
                }
        }
        // Runs after the redistribution, so a column sent for a card replaces the one just
        // assigned to its head.
        for (auto it = pos.patches.cbegin(); it != pos.patches.cend(); ++it)
            writeSpatial(*d, it.key(), *it);
    } else {
        bool estimated = false;
        const FreeBoxMap boxes = freeBoxes(*d, heads, pos.patches, &estimated);
        // On the free board only heads carry a box; the records of the other lines in a card are
        // left untouched.
        for (const QString &head : heads)
            writeSpatial(*d, head, boxPatch(*boxes.constFind(head), pos.patches, head));
        if (estimated)
            result.warnings << QString::fromLatin1(kPositionsEstimated);
    }

    // Only attrs is replaced; the header's id, type, content and place in root stay as they are.
    Json &header = (*d->blocks)[sectionId.toStdString()];
    header["attrs"] = std::move(attrs);
    result.sectionId = sectionId;
    result.members = members;
    return result;
}

// Removes the header and clears its members' records. The member blocks keep their places in root,
// and the connectors go with the header that stored them.
SectionOpResult dissolveSectionInPrimaryJson(Json &document, const Json &sectionIdValue) {
    std::optional<Doc> d = openDocument(document);
    if (!d)
        return failure(QStringLiteral("invalid_document"));
    const std::optional<QString> found = findSection(*d, sectionIdValue);
    if (!found)
        return failure(QStringLiteral("section_not_found"));
    const QString sectionId = *found;
    const QStringList members = sectionMembers(*d, sectionId);
    if (!membersAreMaps(*d, members))
        return failure(QStringLiteral("invalid_document"));
    for (const QString &id : members) {
        Json &block = (*d->blocks)[id.toStdString()];
        Json attrs = attrsOf(block);
        // The record is set to null outright, not merged, so no column or box stays behind to be
        // picked up if the block joins a section again.
        attrs["spatial"] = nullptr;
        block["attrs"] = std::move(attrs);
    }
    d->blocks->erase(sectionId.toStdString());
    // The root entry is found by comparing ids, skipping entries that are not strings. The loop
    // must stop after the erase, because id refers to an element of the array that has just
    // shifted.
    for (std::size_t i = 0; i < d->root->size(); ++i) {
        const Json &id = (*d->root)[i];
        if (id.is_string() && qs(id) == sectionId) {
            d->root->erase(d->root->begin() + std::ptrdiff_t(i));
            break;
        }
    }
    SectionOpResult result;
    result.sectionId = sectionId;
    result.members = members;
    return result;
}

} // namespace zd
