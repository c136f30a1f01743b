/*
 * Reads a note's index document into tag, backlink and resource entries and maintains the maps
 * that group them by tag id, target note id and resource id. The `from` functions pick the
 * relevant part of the document and keep pointers into it, so the document must stay alive and
 * unchanged while they are in use. The readers turn that JSON into plain data, `buildForNote`
 * turns the data into entries carrying the note's id and time, and the update functions swap a
 * note's old entries for the new. Links drawn on canvases take a separate path, appended to the
 * backlink map by `extractCanvasEdgeBacklinks`.
 */
#include "core/derived/index_builders.h"

#include "core/derived/index_content_readers.h"
#include "core/derived/strict_json.h"

#include <QSet>

namespace zd {

// Null when the part is absent or is not an object, so a note without usable tags, refs or
// resources gives no entries instead of an error.
const Json *indexDocumentPart(const Json &document, const char *key) {
    const Json *v = strict::member(document, key);
    return v && v->is_object() ? v : nullptr;
}

QList<const Json *> indexDocumentBlocks(const Json &document) {
    QList<const Json *> out;
    const Json *doc = strict::member(document, "doc");
    const Json *blocks = doc ? strict::member(*doc, "blocks") : nullptr;
    // Blocks may be keyed by id or listed; either way only the values are collected. A bare text
    // or number must be turned away here, because iterating one yields the value itself as a
    // single block.
    if (!blocks || !(blocks->is_object() || blocks->is_array()))
        return out;
    out.reserve(qsizetype(blocks->size()));
    for (const Json &b : *blocks)
        out << &b;
    return out;
}

// Only a JSON true counts; the text "true" or the number 1 does not.
bool isGraphGeneratedNote(const Json &document) {
    const Json *meta = strict::member(document, "meta");
    const Json *flag = meta ? strict::member(*meta, "graph_generated") : nullptr;
    return flag && flag->is_boolean() && flag->get<bool>();
}

// ---------------------------------------------------------------- inputs

NoteTagData NoteTagData::from(const NoteDocumentRef &note) {
    NoteTagData d;
    static_cast<NoteDocumentRef &>(d) = note;
    d.tags = note.document ? indexDocumentPart(*note.document, "tags") : nullptr;
    return d;
}

NoteRefData NoteRefData::from(const NoteDocumentRef &note) {
    NoteRefData d;
    static_cast<NoteDocumentRef &>(d) = note;
    d.refs = note.document ? indexDocumentPart(*note.document, "refs") : nullptr;
    return d;
}

NoteResourceData NoteResourceData::from(const NoteDocumentRef &note) {
    NoteResourceData d;
    static_cast<NoteDocumentRef &>(d) = note;
    if (note.document) {
        d.resources = indexDocumentPart(*note.document, "resources");
        d.blocks = indexDocumentBlocks(*note.document);
    }
    return d;
}

// Items that are not objects or have no tag id are dropped. An item holding just a tag id reads as
// a confirmed static tag set by the user.
QList<TagAssignmentData> NoteTagData::assignments() const {
    QList<TagAssignmentData> out;
    const Json *list = tags ? strict::optArray(*tags, "assignments") : nullptr;
    if (!list)
        return out;
    for (const Json &a : *list) {
        if (!a.is_object())
            continue;
        TagAssignmentData t;
        t.tagId = strict::text(a, "tag_id");
        t.kind = strict::text(a, "kind", QStringLiteral("static"));
        t.source = strict::text(a, "source", QStringLiteral("user"));
        t.confidence = strict::optNumber(a, "confidence");
        t.confirmed = strict::boolean(a, "confirmed", true);
        if (!t.tagId.isEmpty())
            out << std::move(t);
    }
    return out;
}

// The older form is a plain list of ids, so everything but the id keeps the defaults of
// `TagAssignmentData`.
QList<TagAssignmentData> NoteTagData::legacyTags() const {
    QList<TagAssignmentData> out;
    const Json *list = tags ? strict::optArray(*tags, "tag_ids") : nullptr;
    if (!list)
        return out;
    for (const Json &id : *list) {
        if (!id.is_string() || id.get_ref<const std::string &>().empty())
            continue;
        TagAssignmentData t;
        t.tagId = fromStd(id.get_ref<const std::string &>());
        out << std::move(t);
    }
    return out;
}

// The two forms are never merged. The choice rests on what could be read, not on the key being
// there: assignments [x] with tag_ids [a, b] gives x alone, while an assignments list whose items
// all lack a tag id falls back to a and b.
QList<TagAssignmentData> NoteTagData::allTags() const {
    QList<TagAssignmentData> a = assignments();
    return a.isEmpty() ? legacyTags() : a;
}

QList<RefDeclData> NoteRefData::declaredRefs() const {
    QList<RefDeclData> out;
    const Json *declared = refs ? strict::optObject(*refs, "declared") : nullptr;
    if (!declared)
        return out;
    for (auto it = declared->begin(); it != declared->end(); ++it) {
        // A null declaration reads as an empty one and is dropped below for lack of a target note;
        // any other value that is not an object fails the whole note.
        const Json &decl = it.value().is_null() ? strict::emptyObject() : it.value();
        if (!decl.is_object())
            throw FormatError(QStringLiteral("a declared reference is not an object"));
        const Json *target = strict::optObject(decl, "target");
        const Json &t = target ? *target : strict::emptyObject();
        RefDeclData r;
        r.refId = fromStd(it.key());
        r.targetNoteId = strict::text(t, "note_id");
        r.targetBlockId = strict::optText(t, "block_id");
        r.heading = strict::optText(t, "heading");
        strict::optText(decl, "mode"); // must be text when present; not indexed
        r.context = strict::optText(decl, "context");
        r.sourceBlock = strict::optText(decl, "source_block");
        r.kind = strict::optText(decl, "kind");
        // Tested after every field is read, so a malformed field raises even in a declaration that
        // would be dropped.
        if (!r.targetNoteId.isEmpty())
            out << std::move(r);
    }
    return out;
}

QList<ResourceUsageData> NoteResourceData::resourceUsages() const {
    QList<ResourceUsageData> out;
    for (const Json *b : blocks) {
        if (!b->is_object())
            continue;
        // Id, type and attrs are read before the type test, so their form is checked on every
        // block object and not just on images and files.
        const std::optional<QString> id = strict::optText(*b, "id");
        const QString type = strict::text(*b, "type");
        const Json *attrs = strict::optObject(*b, "attrs");
        if (type != QLatin1String("image") && type != QLatin1String("file"))
            continue;
        const std::optional<QString> resourceId = attrs ? strict::optText(*attrs, "resource_id") : std::nullopt;
        if (resourceId)
            out << ResourceUsageData{*resourceId, type, id};
    }
    return out;
}

QList<ResourceEntryData> NoteResourceData::declaredResources() const {
    QList<ResourceEntryData> out;
    if (!resources)
        return out;
    // The keys are the resource ids and their values are not looked at. Images come first, so an
    // id found under both kinds is indexed as an image.
    for (const char *kind : {"images", "files"}) {
        const Json *obj = strict::optObject(*resources, kind);
        if (!obj)
            continue;
        const QString type = kind[0] == 'i' ? QStringLiteral("image") : QStringLiteral("file");
        for (auto it = obj->begin(); it != obj->end(); ++it)
            out << ResourceEntryData{fromStd(it.key()), type};
    }
    return out;
}

// ---------------------------------------------------------------- tags

QList<TagIndexEntry> TagIndexBuilder::buildForNote(const NoteTagData &note) {
    QList<TagIndexEntry> out;
    for (const TagAssignmentData &a : note.allTags()) {
        // No assignment is left out for being unconfirmed.
        TagIndexEntry e;
        e.noteId = note.noteId;
        e.updatedAt = note.updatedAt;
        e.tagId = a.tagId;
        e.isStatic = a.isStatic();
        e.confidence = a.confidence;
        out << std::move(e);
    }
    return out;
}

// Scans the whole map, since the note's earlier tags are not known here. A list that runs empty
// goes with its key: removing n1 from {t: [n1, n2], u: [n1]} leaves {t: [n2]}.
void TagIndexBuilder::removeNoteFromIndex(TagMap &map, const QString &noteId) {
    map.removeIf([&noteId](const QString &, QList<TagIndexEntry> &list) {
        list.removeIf([&noteId](const TagIndexEntry &e) { return e.noteId == noteId; });
        return list.isEmpty();
    });
}

// Entries are built before the old ones are removed, so a document that raises leaves the map as
// it was.
void TagIndexBuilder::updateNoteInIndex(TagMap &map, const NoteTagData &note) {
    const QList<TagIndexEntry> entries = buildForNote(note);
    removeNoteFromIndex(map, note.noteId);
    appendEntries(map, entries, [](const TagIndexEntry &e) { return e.tagId; });
}

// Nothing removes earlier entries of the same note here, so the list should name each note once.
TagMap TagIndexBuilder::buildFull(const QList<NoteTagData> &notes) {
    TagMap map;
    for (const NoteTagData &n : notes)
        appendEntries(map, buildForNote(n), [](const TagIndexEntry &e) { return e.tagId; });
    return map;
}

// ---------------------------------------------------------------- backlinks

QList<BacklinkIndexEntry> BacklinksBuilder::buildForNote(const NoteRefData &note) {
    QList<BacklinkIndexEntry> out;
    for (const RefDeclData &r : note.declaredRefs()) {
        BacklinkIndexEntry e;
        e.noteId = note.noteId;
        e.updatedAt = note.updatedAt;
        e.targetNoteId = r.targetNoteId;
        e.targetBlockId = r.targetBlockId;
        e.refId = r.refId;
        e.context = r.context;
        e.sourceBlockId = r.sourceBlock;
        e.targetHeading = r.heading;
        e.kind = r.kind;
        out << std::move(e);
    }
    return out;
}

// Matches the owner and not `noteId`: an entry from a canvas edge carries the note of the card it
// starts at, so matching `noteId` would take away links drawn on other notes' canvases and leave
// those drawn on this one.
void BacklinksBuilder::removeNoteFromIndex(BacklinkMap &map, const QString &noteId) {
    map.removeIf([&noteId](const QString &, QList<BacklinkIndexEntry> &list) {
        list.removeIf([&noteId](const BacklinkIndexEntry &e) { return e.ownerNoteId() == noteId; });
        return list.isEmpty();
    });
}

// Rebuilds declared references only, yet the removal also takes the note's canvas links. They have
// to be appended again afterwards with `extractCanvasEdgeBacklinks`; doing that first would lose
// them.
void BacklinksBuilder::updateNoteInIndex(BacklinkMap &map, const NoteRefData &note) {
    const QList<BacklinkIndexEntry> entries = buildForNote(note);
    removeNoteFromIndex(map, note.noteId);
    appendEntries(map, entries, [](const BacklinkIndexEntry &e) { return e.targetNoteId; });
}

BacklinkMap BacklinksBuilder::buildFull(const QList<NoteRefData> &notes) {
    BacklinkMap map;
    for (const NoteRefData &n : notes)
        appendEntries(map, buildForNote(n), [](const BacklinkIndexEntry &e) { return e.targetNoteId; });
    return map;
}

// ---------------------------------------------------------------- resources

QList<ResourceIndexEntry> ResourceIndexBuilder::buildForNote(const NoteResourceData &note) {
    QList<ResourceIndexEntry> out;
    // One entry per resource id and note; the first one added wins.
    QSet<QString> seen;
    auto add = [&](const QString &id, const QString &type, const std::optional<QString> &blockId) {
        if (seen.contains(id))
            return;
        seen.insert(id);
        ResourceIndexEntry e;
        e.noteId = note.noteId;
        e.updatedAt = note.updatedAt;
        e.resourceId = id;
        e.resourceType = type;
        e.blockId = blockId;
        out << std::move(e);
    };
    // Usages go first because they know their block. With r1 shown in block b1 and both r1 and r2
    // declared, r1 keeps b1 and r2 gets no block.
    for (const ResourceUsageData &u : note.resourceUsages())
        add(u.resourceId, u.type, u.blockId);
    for (const ResourceEntryData &d : note.declaredResources())
        add(d.resourceId, d.type, std::nullopt);
    return out;
}

void ResourceIndexBuilder::removeNoteFromIndex(ResourceMap &map, const QString &noteId) {
    map.removeIf([&noteId](const QString &, QList<ResourceIndexEntry> &list) {
        list.removeIf([&noteId](const ResourceIndexEntry &e) { return e.noteId == noteId; });
        return list.isEmpty();
    });
}

void ResourceIndexBuilder::updateNoteInIndex(ResourceMap &map, const NoteResourceData &note) {
    const QList<ResourceIndexEntry> entries = buildForNote(note);
    removeNoteFromIndex(map, note.noteId);
    appendEntries(map, entries, [](const ResourceIndexEntry &e) { return e.resourceId; });
}

ResourceMap ResourceIndexBuilder::buildFull(const QList<NoteResourceData> &notes) {
    ResourceMap map;
    for (const NoteResourceData &n : notes)
        appendEntries(map, buildForNote(n), [](const ResourceIndexEntry &e) { return e.resourceId; });
    return map;
}

// ---------------------------------------------------------------- canvases

QList<BacklinkIndexEntry> canvasEdgeBacklinksFor(const QString &noteId, qint64 updatedAt, const Json &document) {
    QList<BacklinkIndexEntry> out;
    if (isGraphGeneratedNote(document))
        return out;
    const Json *doc = strict::member(document, "doc");
    const Json *blocks = doc ? strict::member(*doc, "blocks") : nullptr;
    // Only blocks keyed by id are searched for canvases; the list form that `indexDocumentBlocks`
    // accepts gives no canvas links.
    if (!blocks || !blocks->is_object())
        return out;
    static const QString noteRef = QStringLiteral("note_ref");
    // Accepts null, so an edge end that names no node can be passed straight in.
    auto isNoteCard = [](const IndexCanvasNode *n) {
        return n && n->type == noteRef && n->targetNoteId && !n->targetNoteId->isEmpty();
    };
    for (const Json &block : *blocks) {
        if (!block.is_object() || strict::text(block, "type") != QLatin1String("canvas"))
            continue;
        const Json *content = strict::optObject(block, "content");
        const Json *data = content ? strict::optObject(*content, "canvas_data") : nullptr;
        if (!data)
            continue;
        // An unreadable canvas comes back empty and adds no links, while the other blocks are
        // still indexed.
        const IndexCanvas canvas = IndexCanvas::tryFromJson(*data);
        // Points into `canvas.nodes`, which is const and so does not move while the hash is used.
        // If two nodes share an id, edges resolve to the later one.
        QHash<QString, const IndexCanvasNode *> byId;
        for (const IndexCanvasNode &n : canvas.nodes)
            byId.insert(n.id, &n);
        // Each note card links the canvas's own note to the card's note. Two cards for one note
        // stay apart through the node id in `refId`.
        for (const IndexCanvasNode &n : canvas.nodes) {
            if (!isNoteCard(&n))
                continue;
            BacklinkIndexEntry e;
            e.noteId = noteId;
            e.updatedAt = updatedAt;
            e.targetNoteId = *n.targetNoteId;
            e.refId = QStringLiteral("canvas_") + n.id;
            e.context = n.targetTitle;
            e.kind = QStringLiteral("canvas_node");
            out << std::move(e);
        }
        // An edge links the two cards' notes to each other. On a canvas in note C with card n1 for
        // A, card n2 for B and edge e1 from n1 to n2, the result is C to A (canvas_n1), C to B
        // (canvas_n2) and A to B (canvas_edge_e1).
        for (const IndexCanvasEdge &edge : canvas.edges) {
            const IndexCanvasNode *from = byId.value(edge.from);
            const IndexCanvasNode *to = byId.value(edge.to);
            if (!isNoteCard(from) || !isNoteCard(to))
                continue;
            BacklinkIndexEntry e;
            e.noteId = *from->targetNoteId;
            e.updatedAt = updatedAt;
            e.targetNoteId = *to->targetNoteId;
            e.refId = QStringLiteral("canvas_edge_") + edge.id;
            // A card without a title shows as its note id in the joined fallback.
            e.context = edge.label ? *edge.label
                                   : from->targetTitle.value_or(*from->targetNoteId) + QStringLiteral(" → ") +
                                         to->targetTitle.value_or(*to->targetNoteId);
            e.kind = QStringLiteral("canvas_edge");
            // Records the note whose canvas drew the edge, which `noteId` does not show here.
            e.viaNoteId = noteId;
            out << std::move(e);
        }
    }
    return out;
}

// Only appends, so the note's earlier canvas links must already be gone from the map or they would
// appear twice.
void extractCanvasEdgeBacklinks(const QString &noteId, qint64 updatedAt, const Json &document, BacklinkMap &map) {
    appendEntries(map, canvasEdgeBacklinksFor(noteId, updatedAt, document),
                  [](const BacklinkIndexEntry &e) { return e.targetNoteId; });
}

} // namespace zd
