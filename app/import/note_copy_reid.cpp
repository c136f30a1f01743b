/*
 * Rewrites a stored note document so that it can live beside its source. Blocks are re-keyed under
 * new ids first, and references are rewritten in a second pass, because a reference may point at a
 * block that comes later. RefResolver therefore reads the id map only once it is complete. For a
 * set of notes the caller fills a ReIdRefContext beforehand, so that links into notes not yet
 * copied can be followed. A reference that cannot be tied to one new id is left as it was.
 */
#include "import/note_copy_reid.h"

#include "utils/errors.h"

#include <QRegularExpression>
#include <QSet>
#include <QUuid>
#include <nlohmann/json.hpp>

#include <optional>

namespace zd {

namespace note_reid {

// Gives nullopt for a value that is not an object, a missing key or a value that is not a string.
// Callers can pass unchecked JSON, and after a hit they know that the object can be indexed with
// that key.
std::optional<QString> stringAt(const Json &object, const char *key) {
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return fromStd(it->get<std::string>());
}

// Tests the shape only: 8-4-4-4-12 hex digits in either case, with outer spaces ignored. mapBlock
// uses it to tell a note id from a title written in the same field.
bool looksLikeNoteId(const QString &text) {
    static const QRegularExpression re(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return re.match(text.trimmed()).hasMatch();
}

// Looks up new ids for the references of one note. It keeps references to the block map and the
// context, so both must outlive it, and the map must be filled before the first lookup.
class RefResolver {
public:
    RefResolver(QString oldNoteId, const QHash<QString, QString> &blockIdMap, std::optional<QString> noteTitle,
                const ReIdRefContext &batch)
        : m_oldNoteId(std::move(oldNoteId)), m_own(blockIdMap), m_title(std::move(noteTitle)), m_batch(batch) {}

    const QHash<QString, QString> &ownMap() const { return m_own; }

    // An id outside the copied set comes back unchanged, so callers can store the result without
    // checking it.
    QString mapNote(const QString &noteId) const { return m_batch.noteIdMap.value(noteId, noteId); }

    // Finds the new id of a block in three steps: by the note id, then by title, and last by
    // searching all the maps when no owner was found. Nullopt means that the caller keeps the old
    // block id.
    std::optional<QString> mapBlock(const std::optional<QString> &noteId, const std::optional<QString> &title,
                                    const QString &blockId) const {
        const QHash<QString, QString> *owner = nullptr;
        if (noteId) {
            if (*noteId == m_oldNoteId)
                owner = &m_own;
            else if (const auto it = m_batch.blockIdMaps.constFind(*noteId); it != m_batch.blockIdMaps.cend())
                owner = &*it;
            // A well-formed note id with no block map settles the matter: the reference belongs to
            // another note. Going on to the search below could tie it to a copied block that
            // merely has the same old id.
            if (!owner && looksLikeNoteId(*noteId))
                return std::nullopt;
        }
        if (!owner) {
            // The noteId field is tried as a title too, since it got this far without looking like
            // an id. Blank candidates are skipped, so an empty note title can never match.
            for (const std::optional<QString> &candidate : {noteId, title}) {
                if (!candidate || candidate->trimmed().isEmpty())
                    continue;
                const QString c = candidate->trimmed();
                // The note's own title is compared before the shared table, so a link by that
                // title stays within the note even when another copied note has the same title and
                // uniqueTitles dropped it.
                if (m_title && c == *m_title) {
                    owner = &m_own;
                    break;
                }
                const auto hit = m_batch.titleToNoteId.constFind(c);
                if (hit == m_batch.titleToNoteId.cend())
                    continue;
                if (*hit == m_oldNoteId) {
                    owner = &m_own;
                    break;
                }
                // A title may name a copied note that has no block map, such as a Markdown note in
                // a package. The loop then goes on to the next candidate.
                if (const auto map = m_batch.blockIdMaps.constFind(*hit); map != m_batch.blockIdMaps.cend()) {
                    owner = &*map;
                    break;
                }
            }
        }
        // Once the owner is known, only its map counts. A block id missing there is not looked for
        // in other notes.
        if (owner) {
            const auto it = owner->constFind(blockId);
            if (it == owner->cend())
                return std::nullopt;
            return *it;
        }
        // Without an owner the block id must lead to exactly one new id. If "b1" occurs in two
        // copied notes, the set holds two new ids and the reference stays. The note's own map may
        // also be among the batch maps, but equal new ids collapse in the set.
        QSet<QString> found;
        if (const auto it = m_own.constFind(blockId); it != m_own.cend())
            found.insert(*it);
        for (const QHash<QString, QString> &map : m_batch.blockIdMaps)
            if (const auto it = map.constFind(blockId); it != map.cend())
                found.insert(*it);
        if (found.size() == 1)
            return *found.begin();
        return std::nullopt;
    }

    // Handles targets of the form "Plan#^b1": the part before '#' serves as the title and "b1" as
    // the block id, and the result is "Plan#^" plus the new id. A heading link such as
    // "Plan#Intro" has no caret and is returned as it is.
    QString remapWikiTarget(const QString &target, const std::optional<QString> &noteRef) const {
        const qsizetype hash = target.indexOf(QLatin1Char('#'));
        if (hash <= 0)
            return target;
        const QString fragment = target.mid(hash + 1).trimmed();
        if (!fragment.startsWith(QLatin1Char('^')))
            return target;
        const QString blockId = fragment.mid(1).trimmed();
        if (blockId.isEmpty())
            return target;
        const std::optional<QString> mapped = mapBlock(noteRef, target.left(hash).trimmed(), blockId);
        if (!mapped)
            return target;
        // The note part is copied with its spacing, while spaces around the fragment are dropped:
        // "Plan# ^b1" also becomes "Plan#^" plus the new id.
        return target.left(hash) + QStringLiteral("#^") + *mapped;
    }

private:
    QString m_oldNoteId;
    const QHash<QString, QString> &m_own;
    std::optional<QString> m_title;
    const ReIdRefContext &m_batch;
};

// Accepts any JSON value and does nothing unless it is an object with a "spans" list, so callers
// can hand over table cells and collapsible parts without checking them.
void remapWikiSpans(Json &pack, const RefResolver &resolver) {
    if (!pack.is_object())
        return;
    const auto spans = pack.find("spans");
    if (spans == pack.end() || !spans->is_array())
        return;
    for (Json &span : *spans) {
        if (!span.is_object())
            continue;
        std::optional<QString> kind = stringAt(span, "kind");
        // "type" stands in for "kind" only when "kind" is missing or null. A "kind" of another
        // type, such as a number, leaves the span alone.
        if (!kind && (!span.contains("kind") || span["kind"].is_null()))
            kind = stringAt(span, "type");
        if (!kind || (*kind != QLatin1String("wiki") && *kind != QLatin1String("wikilink")))
            continue;
        const auto data = span.find("data");
        if (data == span.end() || !data->is_object())
            continue;
        const std::optional<QString> o = stringAt(*data, "targetNoteId");
        // An empty "targetNoteId" counts as none, so the owner is then sought by the title in
        // "target". The lookup needs the old note id, which noteRef keeps while the field itself
        // is replaced below.
        const std::optional<QString> noteRef = o && !o->isEmpty() ? o : std::nullopt;
        if (const std::optional<QString> target = stringAt(*data, "target"))
            (*data)["target"] = toStd(resolver.remapWikiTarget(*target, noteRef));
        if (noteRef)
            (*data)["targetNoteId"] = toStd(resolver.mapNote(*noteRef));
    }
}

// Section children and edge ends name blocks of the same note, so the note's own map is enough
// here and no resolver is needed. Ids that are not in the map stay.
void remapSectionRefs(Json &attrs, const QHash<QString, QString> &map) {
    if (const auto children = attrs.find("children"); children != attrs.end() && children->is_array())
        for (Json &child : *children)
            if (child.is_string())
                if (const auto it = map.constFind(fromStd(child.get<std::string>())); it != map.cend())
                    child = toStd(*it);
    if (const auto edges = attrs.find("edges"); edges != attrs.end() && edges->is_array())
        for (Json &edge : *edges)
            for (const char *end : {"from", "to"})
                if (const std::optional<QString> id = stringAt(edge, end))
                    if (const auto it = map.constFind(*id); it != map.cend())
                        edge[end] = toStd(*it);
}

// Expects blocks that already have their new keys while their references still hold old ids. It
// must run once per copy, as a second run would look up new ids in maps keyed by old ones.
void remapRefsInDoc(Json &blocks, const RefResolver &resolver) {
    for (auto it = blocks.begin(); it != blocks.end(); ++it) {
        Json &block = *it;
        if (!block.is_object())
            continue;
        const QString type = stringAt(block, "type").value_or(QString());
        // The contains test comes first because operator[] on a mutable object would add a null
        // entry for a missing key.
        Json *attrs = block.contains("attrs") && block["attrs"].is_object() ? &block["attrs"] : nullptr;
        Json *content = block.contains("content") && block["content"].is_object() ? &block["content"] : nullptr;
        if (type == QLatin1String("ref_block") && attrs) {
            const std::optional<QString> tn = stringAt(*attrs, "target_note_id");
            if (std::optional<QString> tb = stringAt(*attrs, "target_block_id"); tb && !tb->isEmpty()) {
                // The block id may carry a leading caret, which the maps do not have. It is taken
                // off for the lookup and put back: "^b1" becomes "^" plus the new id.
                const bool caret = tb->startsWith(QLatin1Char('^'));
                if (caret)
                    tb->remove(0, 1);
                if (const std::optional<QString> mapped = resolver.mapBlock(tn, stringAt(*attrs, "target_title"), *tb))
                    (*attrs)["target_block_id"] = toStd((caret ? QStringLiteral("^") : QString()) + *mapped);
            }
            // The note id follows the copy even when the block id found no match. The lookup above
            // used tn, which still holds the old note id.
            if (tn)
                (*attrs)["target_note_id"] = toStd(resolver.mapNote(*tn));
        } else if (type == QLatin1String("embed") && attrs) {
            // An embed is resolved without a note id, so its owner has to come from the title part
            // of the target.
            if (const std::optional<QString> target = stringAt(*attrs, "target"))
                (*attrs)["target"] = toStd(resolver.remapWikiTarget(*target, std::nullopt));
        } else if (type == QLatin1String("image_caption") && attrs) {
            // A caption is looked up in its own note's map only, never in those of other copied
            // notes.
            if (const std::optional<QString> forId = stringAt(*attrs, "for_node_id"))
                if (const auto m = resolver.ownMap().constFind(*forId); m != resolver.ownMap().cend())
                    (*attrs)["for_node_id"] = toStd(*m);
        } else if (type == QLatin1String("canvas") && content) {
            Json *data = content->contains("canvas_data") && (*content)["canvas_data"].is_object() ? &(*content)["canvas_data"] : nullptr;
            if (data && data->contains("nodes") && (*data)["nodes"].is_array())
                for (Json &node : (*data)["nodes"])
                    if (const std::optional<QString> tn = stringAt(node, "target_note_id"))
                        node["target_note_id"] = toStd(resolver.mapNote(*tn));
        } else if (type == QLatin1String("deck") && content) {
            Json *data = content->contains("deck_data") && (*content)["deck_data"].is_object() ? &(*content)["deck_data"] : nullptr;
            if (data && data->contains("slides") && (*data)["slides"].is_array())
                for (Json &slide : (*data)["slides"]) {
                    if (!slide.is_object())
                        continue;
                    if (slide.contains("source_note_ids") && slide["source_note_ids"].is_array())
                        for (Json &id : slide["source_note_ids"])
                            if (id.is_string())
                                id = toStd(resolver.mapNote(fromStd(id.get<std::string>())));
                    // Slide block ids come without a note, so mapBlock falls through to its search
                    // over all the maps and changes an id only when one new id fits.
                    if (slide.contains("source_block_ids") && slide["source_block_ids"].is_array())
                        for (Json &id : slide["source_block_ids"])
                            if (id.is_string())
                                if (const auto m = resolver.mapBlock(std::nullopt, std::nullopt, fromStd(id.get<std::string>())))
                                    id = toStd(*m);
                }
        }
        if (!content)
            continue;
        // Runs for any block with a content object, whatever its type. Tables and collapsibles
        // hold further span packs one level deeper, which the branches below reach.
        remapWikiSpans(*content, resolver);
        if (type == QLatin1String("table") && content->contains("cells") && (*content)["cells"].is_array()) {
            for (Json &row : (*content)["cells"])
                if (row.is_array())
                    for (Json &cell : row)
                        remapWikiSpans(cell, resolver);
        } else if (type == QLatin1String("collapsible")) {
            for (const char *k : {"title", "body"})
                if (content->contains(k))
                    remapWikiSpans((*content)[k], resolver);
        }
    }
}

[[noreturn]] void typeError(const char *what) {
    throw FormatError(QStringLiteral("cannot copy the note document: ") + QString::fromLatin1(what));
}

} // namespace note_reid

using namespace note_reid;

QString newRandomUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

// Builds the title table in one pass. With notes A, B and C all titled "Plan", A enters it, B
// removes it and marks it ambiguous, and C is skipped; without that mark C would claim the title
// as if it were unique.
QHash<QString, QString> ReIdRefContext::uniqueTitles(const QList<std::pair<QString, QStringList>> &entries) {
    QHash<QString, QString> result;
    QSet<QString> ambiguous;
    for (const auto &[noteId, titles] : entries) {
        QStringList seen;
        for (const QString &t : titles) {
            const QString title = t.trimmed();
            // A note whose alias repeats its title counts once.
            if (title.isEmpty() || seen.contains(title))
                continue;
            seen.append(title);
            if (ambiguous.contains(title))
                continue;
            const auto it = result.constFind(title);
            if (it == result.cend() || *it == noteId) {
                result.insert(title, noteId);
            } else {
                result.remove(title);
                ambiguous.insert(title);
            }
        }
    }
    return result;
}

// Run over all notes of a set before the first one is copied, so that the new block ids of later
// notes are known to earlier ones. A document of another shape gives an empty map here instead of
// an error.
QHash<QString, QString> planBlockIdMap(const Json &document) {
    QHash<QString, QString> out;
    if (!document.is_object() || !document.contains("doc") || !document["doc"].is_object())
        return out;
    const Json &doc = document["doc"];
    if (!doc.contains("blocks") || !doc["blocks"].is_object())
        return out;
    for (auto it = doc["blocks"].begin(); it != doc["blocks"].end(); ++it)
        out.insert(fromStd(it.key()), newRandomUuid());
    return out;
}

Json deepCopyAndReId(const Json &document, const ReIdRefContext &context, const QString &oldNoteId) {
    Json result = document;
    // Starts from the planned ids when the caller made a plan. Otherwise the map is empty and the
    // loop below makes an id for each block.
    QHash<QString, QString> map = context.blockIdMaps.value(oldNoteId);
    if (result.contains("doc") && !result["doc"].is_null()) {
        Json &doc = result["doc"];
        if (!doc.is_object())
            typeError("doc is not an object");
        if (doc.contains("blocks") && !doc["blocks"].is_null()) {
            if (!doc["blocks"].is_object())
                typeError("blocks is not an object");
            // The keys themselves change, so the object is built anew in the order of the old one.
            Json blocks = Json::object();
            for (auto it = doc["blocks"].begin(); it != doc["blocks"].end(); ++it) {
                if (!it->is_object())
                    typeError("a block is not an object");
                const QString oldId = fromStd(it.key());
                QString newId = map.value(oldId);
                if (newId.isEmpty()) {
                    newId = newRandomUuid();
                    map.insert(oldId, newId);
                }
                Json block = *it;
                // The block's "id" field is set to the same value as its key, whatever it held
                // before.
                block["id"] = toStd(newId);
                blocks[toStd(newId)] = std::move(block);
            }
            doc["blocks"] = std::move(blocks);
        }
        if (doc.contains("root") && !doc["root"].is_null()) {
            if (!doc["root"].is_array())
                typeError("root is not a list");
            // Entries that name no block of this document, or are not strings, stay in the list as
            // they are.
            for (Json &id : doc["root"])
                if (id.is_string())
                    if (const auto it = map.constFind(fromStd(id.get<std::string>())); it != map.cend())
                        id = toStd(*it);
        }
        // From here on the map is complete, so references to earlier and later blocks resolve
        // alike.
        if (doc.contains("blocks") && doc["blocks"].is_object()) {
            for (Json &block : doc["blocks"])
                if (stringAt(block, "type") == QStringLiteral("spatial_section") && block.contains("attrs") &&
                    block["attrs"].is_object())
                    remapSectionRefs(block["attrs"], map);
            // The title is read from the source document and trimmed, as mapBlock compares trimmed
            // text. It lets links written with the note's own title find its blocks.
            std::optional<QString> title;
            if (document.contains("meta") && document["meta"].is_object())
                if (const std::optional<QString> t = stringAt(document["meta"], "title"))
                    title = t->trimmed();
            const RefResolver resolver(oldNoteId, map, title, context);
            remapRefsInDoc(doc["blocks"], resolver);
        }
    }
    // With an empty map the declared references are left as copied, their note ids included.
    if (!map.isEmpty() && result.contains("refs") && result["refs"].is_object() && result["refs"].contains("declared") &&
        result["refs"]["declared"].is_object()) {
        const RefResolver resolver(oldNoteId, map, std::nullopt, context);
        for (Json &value : result["refs"]["declared"]) {
            if (!value.is_object())
                continue;
            if (value.contains("target") && value["target"].is_object()) {
                Json &target = value["target"];
                const std::optional<QString> tn = stringAt(target, "note_id");
                // The block id is looked up under the old note id in tn, and the note id is then
                // mapped separately.
                if (const std::optional<QString> tb = stringAt(target, "block_id"))
                    if (const auto mapped = resolver.mapBlock(tn, std::nullopt, *tb))
                        target["block_id"] = toStd(*mapped);
                if (tn)
                    target["note_id"] = toStd(resolver.mapNote(*tn));
            }
            if (const std::optional<QString> source = stringAt(value, "source_block"))
                if (const auto it = map.constFind(*source); it != map.cend())
                    value["source_block"] = toStd(*it);
        }
    }
    if (map.isEmpty() || !result.contains("meta") || !result["meta"].is_object())
        return result;
    Json &meta = result["meta"];
    if (meta.contains("decorations") && meta["decorations"].is_array()) {
        // Entries that are not objects are dropped. A decoration whose anchor names an unknown
        // block is kept with that anchor.
        Json kept = Json::array();
        for (Json &d : meta["decorations"]) {
            if (!d.is_object())
                continue;
            if (d.contains("anchor") && d["anchor"].is_object())
                if (const std::optional<QString> b = stringAt(d["anchor"], "block_id"))
                    if (const auto it = map.constFind(*b); it != map.cend())
                        d["anchor"]["block_id"] = toStd(*it);
            kept.push_back(std::move(d));
        }
        meta["decorations"] = std::move(kept);
    }
    if (meta.contains("page_ink_anchors") && meta["page_ink_anchors"].is_array())
        for (Json &a : meta["page_ink_anchors"])
            if (const std::optional<QString> b = stringAt(a, "block"))
                if (const auto it = map.constFind(*b); it != map.cend())
                    a["block"] = toStd(*it);
    return result;
}

} // namespace zd
