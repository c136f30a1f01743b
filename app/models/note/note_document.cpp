/*
 * Assembles a note's stored JSON document from its metadata and block document, and reads back
 * from a stored document the creation times of its tags and the meta entries it does not
 * recognise. Both readings have the types that the build options take, so a caller can pass them
 * to the next build, where tags keep their dates and foreign entries survive. The builder lays
 * such extras down first and then writes its own keys over them.
 */
#include "models/note/note_document.h"

#include "models/note/note_tag_resolver.h"
#include "utils/json_object_builder.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

// Has to name every meta key that the builder can write. A key missing here would be reported as
// unknown and could return as an extra, and since the builder omits unset fields instead of
// removing them, a subtitle the user cleared would then come back.
const char *const kKnownMetaKeys[] = {
    "title", "aliases", "created_at", "updated_at", "status", "pinned", "kind", "sort_hints", "flags",
    "header_preset_id", "subtitle", "author_line", "abstract_text", "cover_image_id", "custom_preset_id",
    "title_align", "drop_cap_enabled", "page_zoom", "due_date_ms", "ai_topic", "style_override",
    "decorations", "page_ink_blob_id", "page_ink_anchors", "page_ink_layout_width", "page_layout_typeset",
    "page_layout_lock_pending", "is_deck", "origin", "import_key",
};

template <size_t N> bool isOneOf(const std::string &key, const char *const (&keys)[N]) {
    return std::any_of(std::begin(keys), std::end(keys), [&](const char *k) { return key == k; });
}

bool nonEmpty(const std::optional<QString> &s) {
    return s && !s->isEmpty();
}

} // namespace

Json buildV2PrimaryJson(const Json &doc, const NoteMeta &meta, const QString &noteId,
                        const PrimaryJsonBuildOptions &options, qint64 nowMs, const NoteTagResolver &tagResolver) {
    // Works on a copy, since the other overload moves the members out of the document it gets.
    return buildV2PrimaryJson(Json(doc), meta, noteId, options, nowMs, tagResolver);
}

Json buildV2PrimaryJson(Json &&doc, const NoteMeta &meta, const QString &noteId, const PrimaryJsonBuildOptions &options,
                        qint64 nowMs, const NoteTagResolver &tagResolver) {
    // This time also stands in for a missing creation time of the note and, for flat tags, of an
    // assignment.
    const qint64 updatedAt = options.overrideUpdatedAt.value_or(nowMs);
    // Extras given in the options replace those of the metadata as a whole; the two are not
    // merged.
    const Json metaExtras = options.metaExtras ? options.metaExtras->get() : meta.metaExtras.value_or(SharedJson()).get();
    const Json topExtras =
        options.topLevelExtras ? options.topLevelExtras->get() : meta.topLevelExtras.value_or(SharedJson()).get();

    std::optional<QString> existingVersion;
    if (topExtras.is_object() && topExtras.contains("min_writer_version") && topExtras["min_writer_version"].is_string())
        existingVersion = fromStd(topExtras["min_writer_version"].get<std::string>());
    // Has to run while `doc` is still whole, because its members are moved out further down.
    const std::optional<QString> minWriter = effectiveMinWriterVersion(existingVersion, doc);

    // Tags.
    const NoteTagResolver &tagService = tagResolver;
    Json tags = Json::object();
    Json assignments = Json::array();
    Json policy;
    if (meta.tagsV2) {
        for (const TagAssignment &a : meta.tagsV2->assignments)
            if (!tagService.isPurgedTagId(a.tagId))
                assignments.push_back(a.toJson());
        policy = meta.tagsV2->policy.toJson();
    } else {
        // Without v2 tags the flat entries serve as tag ids. With a disk time of 100 for "a" only
        // and an update time of 500, the tags "a" and "b" get 100 and 500, so saving again does
        // not make an old tag look new.
        for (const QString &id : meta.tags) {
            if (tagService.isPurgedTagId(id))
                continue;
            Json a = Json::object();
            a["tag_id"] = toStd(id);
            a["kind"] = "static";
            a["source"] = "user";
            a["confirmed"] = true;
            qint64 created = updatedAt;
            if (options.diskTagCreatedAt && options.diskTagCreatedAt->contains(id))
                created = options.diskTagCreatedAt->value(id);
            a["created_at"] = created;
            assignments.push_back(std::move(a));
        }
        policy = Json::object();
        policy["dynamic_enabled"] = true;
        policy["allow_multi_parent"] = false;
    }
    tags["assignments"] = std::move(assignments);
    tags["policy"] = std::move(policy);
    tags["styles"] = Json::object();

    // Made with room for every key: growing an ordered object copies its members.
    Json top = objectWithRoom(topExtras.is_object() ? topExtras.size() + 10 : 10);
    // Extras go in first so that the keys set below win over an extra of the same name. The 10
    // places reserved beyond the extras are the top-level keys this function can set itself; a
    // further key should raise that number.
    if (topExtras.is_object())
        for (const auto &[k, v] : topExtras.items())
            top[k] = v;
    top["format"] = kPrimaryFormat;
    top["schema_version"] = kPrimarySchemaVersion;
    top["note_id"] = toStd(noteId);
    if (minWriter)
        top["min_writer_version"] = toStd(*minWriter);

    // Starts from the extras, and an unset field below leaves its key alone, so a known key among
    // the extras would stay in the document. unknownPrimaryMetaKeys filters such keys out.
    Json m = metaExtras.is_object() ? metaExtras : Json::object();
    m["title"] = toStd(meta.title);
    if (!meta.aliases.isEmpty())
        m["aliases"] = toJsonArray(meta.aliases);
    m["created_at"] = meta.createdMs.value_or(updatedAt);
    m["updated_at"] = updatedAt;
    m["status"] = meta.hidden ? "hidden" : "active";
    m["pinned"] = meta.pinned;
    m["kind"] = toStd(noteKindName(meta.kind));
    m["sort_hints"] = Json::object();
    m["flags"] = Json::object();
    if (meta.headerPresetId)
        m["header_preset_id"] = toStd(*meta.headerPresetId);
    // Unset and empty text are both left out, unlike the header preset id, which is written even
    // when empty.
    auto optText = [&m](const char *key, const std::optional<QString> &v) {
        if (nonEmpty(v))
            m[key] = toStd(*v);
    };
    optText("subtitle", meta.subtitle);
    optText("author_line", meta.authorLine);
    optText("abstract_text", meta.abstractText);
    optText("cover_image_id", meta.coverImageId);
    optText("custom_preset_id", meta.customPresetId);
    optText("title_align", meta.titleAlign);
    if (meta.dropCapEnabled)
        m["drop_cap_enabled"] = true;
    if (meta.pageZoom != 1.0)
        m["page_zoom"] = meta.pageZoom;
    if (meta.dueDateMs)
        m["due_date_ms"] = *meta.dueDateMs;
    if (meta.aiTopic)
        m["ai_topic"] = meta.aiTopic->get();
    if (meta.styleOverride && !meta.styleOverride->isEmpty())
        m["style_override"] = meta.styleOverride->toJson();
    if (meta.decorations && !meta.decorations->isEmpty()) {
        Json list = Json::array();
        for (const StoredDecoration &d : *meta.decorations)
            list.push_back(d.toJson());
        m["decorations"] = std::move(list);
    }
    optText("page_ink_blob_id", meta.pageInkBlobId);
    if (meta.pageInkAnchors && !meta.pageInkAnchors->isEmpty())
        m["page_ink_anchors"] = encodePageInkAnchors(*meta.pageInkAnchors);
    if (meta.pageInkLayoutWidth && *meta.pageInkLayoutWidth > 0)
        m["page_ink_layout_width"] = *meta.pageInkLayoutWidth;
    if (meta.pageLayoutTypeset && !meta.pageLayoutTypeset->isEmpty())
        m["page_layout_typeset"] = meta.pageLayoutTypeset->toJson();
    // Written only while no layout width is set, so these two fields never put both keys into one
    // document.
    if (meta.pageLayoutLockPending && !meta.pageInkLayoutWidth)
        m["page_layout_lock_pending"] = true;
    if (meta.isDeck)
        m["is_deck"] = true;
    optText("origin", meta.origin);
    optText("import_key", meta.importKey);

    Json d = objectWithRoom(doc.is_object() ? doc.size() + 1 : 1);
    // Comes before the block members, so a "payload_kind" in `doc` itself would replace it. If
    // `doc` is no object, this is the only member.
    d["payload_kind"] = "blocks_v2_primary";
    if (doc.is_object())
        for (auto &[k, v] : doc.items())
            d[k] = std::move(v);

    // Apart from the lock's "required", the security, resources and refs sections have fixed
    // contents, and they replace extras of the same names.
    Json security = Json::object();
    Json lock = Json::object();
    lock["required"] = meta.hasNp;
    lock["title_visible"] = true;
    lock["cache_policy"] = "session";
    security["secondary_lock"] = std::move(lock);
    security["access"] = Json::object();
    security["rules_version"] = 1;

    Json resources = Json::object();
    resources["registry_version"] = 1;
    resources["items"] = Json::object();
    resources["inline_refs"] = Json::array();
    resources["attachments"] = Json::array();

    Json refs = Json::object();
    refs["declared"] = Json::object();

    top["meta"] = std::move(m);
    top["doc"] = std::move(d);
    top["security"] = std::move(security);
    top["resources"] = std::move(resources);
    top["refs"] = std::move(refs);
    top["tags"] = std::move(tags);
    return top;
}

QHash<QString, qint64> parseTagCreatedAt(const Json &document) {
    QHash<QString, qint64> out;
    if (!document.is_object())
        return out;
    const auto tags = document.find("tags");
    if (tags == document.end() || !tags->is_object())
        return out;
    const auto list = tags->find("assignments");
    if (list == tags->end() || !list->is_array())
        return out;
    // A malformed assignment is skipped by itself and the rest are still read. When an id occurs
    // twice, the later time replaces the earlier one.
    for (const Json &a : *list) {
        if (!a.is_object())
            continue;
        const auto id = a.find("tag_id");
        const auto created = a.find("created_at");
        if (id == a.end() || !id->is_string() || created == a.end() || !created->is_number())
            continue;
        // A time stored as a floating-point number loses its fraction: 12.7 becomes 12.
        out.insert(fromStd(id->get<std::string>()),
                   created->is_number_integer() ? created->get<qint64>() : static_cast<qint64>(created->get<double>()));
    }
    return out;
}

// When every key is known the result is an empty object, not nothing. The builder treats the two
// differently: an empty object given as metaExtras suppresses the metadata's own extras, while
// nothing leaves them in use.
std::optional<SharedJson> unknownPrimaryMetaKeys(const Json &document) {
    if (!document.is_object() || !document.contains("meta") || !document["meta"].is_object())
        return std::nullopt;
    Json out = Json::object();
    for (const auto &[k, v] : document["meta"].items())
        if (!isOneOf(k, kKnownMetaKeys))
            out[k] = v;
    return out;
}

} // namespace zd
