/*
 * Builds the index document of a note from its stored JSON or from Markdown; both ways end in the
 * same five members, meta, tags, doc, refs and resources. For stored JSON, projectDeclaredRefs
 * walks the blocks and a Projection collects one declared reference for each wiki span or
 * ref_block it accepts. primaryJsonToIndexJson runs that projection first, while the document is
 * still whole, and only then moves doc and resources out of it. Stored members that are missing or
 * of the wrong type count as absent, so they are skipped or replaced by defaults. Markdown becomes
 * a single paragraph block with no declared references.
 */
#include "core/derived/index_document.h"

#include "core/derived/index_builders.h"
#include "utils/json_object_builder.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>
#include <QStringList>

namespace zd {

namespace {

// Null for a non-object as well as for a missing key, so lookups need no check of the parent's
// type. The pointer leads into `obj` and lasts only while that value is neither moved nor changed.
// A member holding JSON null still gives a pointer, hence the type tests in the callers.
const Json *child(const Json &obj, const char *key) {
    if (!obj.is_object())
        return nullptr;
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// An empty string counts as absent, but one of spaces does not; scanPack trims for itself where
// that matters.
std::optional<QString> nonEmptyText(const Json *v) {
    if (!v || !v->is_string() || v->get_ref<const std::string &>().empty())
        return std::nullopt;
    return fromStd(v->get_ref<const std::string &>());
}

// Appends a member whose key is known to be new, without the ordered object's search of its
// keys.
void putNew(Json &obj, const char *key, Json value) {
    // emplace_back does not look for the key, so a repeated one would leave two members of the
    // same name. get_ref throws when `obj` is not an object.
    obj.get_ref<Json::object_t &>().emplace_back(key, std::move(value));
}

// Collects the references of one note during one projectDeclaredRefs call. It keeps the resolver
// by reference and so must not outlive the caller's function object.
struct Projection {
    Projection(const QString &noteId, const NoteTitleResolver &resolve)
        : noteId(noteId), resolve(resolve), refPrefix("ref_" + toStd(noteId) + '_') {}

    QString noteId;
    const NoteTitleResolver &resolve;
    std::string refPrefix; // "ref_" + note id + "_"
    Json declared = Json::object();
    // Rises only in add, so skipped spans leave no gaps and no key repeats: note "n1" gets
    // ref_n1_0, ref_n1_1 and so on.
    int next = 0;

    void add(const std::string &sourceBlock, const QString &targetNote, const std::optional<QString> &targetBlock,
             const std::optional<QString> &heading, const char *kind, const char *mode,
             const std::optional<QString> &context) {
        Json target = Json::object();
        putNew(target, "note_id", toStd(targetNote));
        // block_id is written even without a block, as null, whereas heading and context are left
        // out when they have no value.
        putNew(target, "block_id", targetBlock ? Json(toStd(*targetBlock)) : Json(nullptr));
        if (heading)
            putNew(target, "heading", toStd(*heading));
        Json decl = Json::object();
        // Five is the most a declaration can hold: target, mode, kind, source_block and context.
        // Reserving them at once avoids copying the nested target when the object grows.
        decl.get_ref<Json::object_t &>().reserve(5);
        putNew(decl, "target", std::move(target));
        putNew(decl, "mode", mode);
        putNew(decl, "kind", kind);
        putNew(decl, "source_block", sourceBlock);
        if (context)
            putNew(decl, "context", toStd(*context));
        declared.get_ref<Json::object_t &>().emplace_back(refPrefix + std::to_string(next++), std::move(decl));
    }

    // The resolver may be an empty function. When it is, or when it knows no such note, the title
    // itself is returned, so a declared note_id can hold a title instead of an id.
    QString resolveTitle(const QString &title) const {
        if (resolve)
            if (const std::optional<QString> id = resolve(title))
                return *id;
        return title;
    }

    // One text-bearing part: {"text", "spans"}.
    void scanPack(const std::string &blockId, const Json &pack) {
        // A pack without a span array adds nothing; links are taken from spans and are not
        // searched for in the text.
        const Json *spans = child(pack, "spans");
        if (!spans || !spans->is_array())
            return;
        const Json *text = child(pack, "text");
        std::optional<QString> packText; // the text as UTF-16, made for the first link
        for (const Json &span : *spans) {
            if (!span.is_object())
                continue;
            const Json *kind = child(span, "kind");
            // "type" is consulted only when "kind" is missing. A "kind" of another JSON type does
            // not fall back and the span is skipped.
            if (!kind)
                kind = child(span, "type");
            if (!kind || !kind->is_string() || (*kind != "wiki" && *kind != "wikilink"))
                continue;
            const Json *data = child(span, "data");
            const std::optional<QString> raw = data && data->is_object() ? nonEmptyText(child(*data, "target")) : std::nullopt;
            // Drops targets made of spaces only, which nonEmptyText lets through.
            if (!raw || raw->trimmed().isEmpty())
                continue;
            const WikiTarget target = splitWikiTarget(*raw);
            const std::optional<QString> explicitId = nonEmptyText(child(*data, "targetNoteId"));
            // An id stored with the link wins and is not checked with the resolver. The title is
            // still needed below, to find the context.
            const QString note = explicitId ? *explicitId : resolveTitle(target.title);
            std::optional<QString> context;
            if (text && text->is_string()) {
                if (!packText)
                    packText = fromStd(text->get_ref<const std::string &>());
                // The search starts from the beginning of the text, not at the span, so two links
                // to the same title in one pack get the same context.
                context = extractRefContext(*packText, target.title);
            }
            add(blockId, note, target.blockId, target.heading, "wiki", "reference", context);
        }
    }

    void scanTable(const std::string &blockId, const Json &content) {
        // Tables come in two shapes: "rows" of objects that each hold "cells", and a bare grid
        // where "cells" is an array of arrays. Both are tried, and each cell is scanned as a pack
        // under the table's block id.
        if (const Json *rows = child(content, "rows"); rows && rows->is_array())
            for (const Json &row : *rows)
                if (const Json *cells = child(row, "cells"); cells && cells->is_array())
                    for (const Json &cell : *cells)
                        scanPack(blockId, cell);
        if (const Json *grid = child(content, "cells"); grid && grid->is_array())
            for (const Json &row : *grid)
                if (row.is_array())
                    for (const Json &cell : row)
                        scanPack(blockId, cell);
    }
};

} // namespace

WikiTarget splitWikiTarget(const QString &raw) {
    const QString text = raw.trimmed();
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    // Covers both no '#' at all (-1) and a leading one (0), where nothing would remain for the
    // title.
    if (hash <= 0)
        return {text, std::nullopt, std::nullopt};
    WikiTarget out{text.left(hash).trimmed(), std::nullopt, std::nullopt};
    // Only the first '#' splits, so "A#B#C" gives title A and heading "B#C". "Plan#" gives the
    // title alone.
    const QString rest = text.mid(hash + 1).trimmed();
    if (rest.isEmpty())
        return out;
    if (rest.startsWith(QLatin1Char('^'))) {
        // "Plan#^" has a caret but no id and yields neither block nor heading.
        const QString block = rest.mid(1).trimmed();
        if (!block.isEmpty())
            out.blockId = block;
        return out;
    }
    out.heading = rest;
    return out;
}

std::optional<QString> extractRefContext(const QString &text, const QString &title) {
    if (title.isEmpty())
        return std::nullopt;
    const qsizetype at = text.indexOf(title, 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    constexpr qsizetype kAround = 40;
    // Takes 40 UTF-16 units on each side, cut at the ends of the text. A 4-unit title at 100 in a
    // text of 300 gives 60 to 144.
    qsizetype start = std::max<qsizetype>(0, at - kAround);
    qsizetype end = std::min(text.size(), at + title.size() + kAround);
    // A low surrogate at either edge means the cut fell inside a pair; the window grows by one
    // unit to keep the character whole.
    if (start > 0 && text.at(start).isLowSurrogate())
        --start;
    if (end < text.size() && text.at(end).isLowSurrogate())
        ++end;
    // Line breaks and runs of spaces become single spaces, so the result can be shorter than the
    // window.
    const QString context = text.mid(start, end - start).simplified();
    return context.isEmpty() ? std::nullopt : std::optional<QString>(context);
}

Json projectDeclaredRefs(const QString &noteId, const Json &stored, const NoteTitleResolver &resolve) {
    Projection p(noteId, resolve);
    // A member of a local is not moved implicitly on return; std::move avoids copying the
    // collected object.
    if (isGraphGeneratedNote(stored))
        return std::move(p.declared);
    const Json *doc = child(stored, "doc");
    const Json *blocks = doc ? child(*doc, "blocks") : nullptr;
    // Only blocks stored as an object are projected; an array gives no references.
    if (!blocks || !blocks->is_object())
        return std::move(p.declared);
    for (auto it = blocks->begin(); it != blocks->end(); ++it) {
        const Json &block = it.value();
        if (!block.is_object())
            continue;
        // The block's own id names the source; its key in the map stands in when the id is
        // missing, empty or not text.
        const QString blockIdText = nonEmptyText(child(block, "id")).value_or(fromStd(it.key()));
        const std::string blockId = toStd(blockIdText);
        const Json *typeJson = child(block, "type");
        // Gives the reference below a lasting string to bind to, so the type is read without a
        // copy.
        static const std::string kNoType;
        const std::string &type = typeJson && typeJson->is_string() ? typeJson->get_ref<const std::string &>() : kNoType;
        const Json *attrs = child(block, "attrs");
        if (type == "spatial_section")
            continue; // connectors between section members come from the section layout
        if (type == "ref_block") {
            const std::optional<QString> target = attrs ? nonEmptyText(child(*attrs, "target_note_id")) : std::nullopt;
            if (!target)
                continue;
            // `attrs` cannot be null here, since a target was read from it.
            std::optional<QString> targetBlock = nonEmptyText(child(*attrs, "target_block_id"));
            // Stored block ids may carry the caret of the link syntax: "^b1" becomes "b1", and a
            // lone "^" counts as no block.
            if (targetBlock && targetBlock->startsWith(QLatin1Char('^')))
                targetBlock = targetBlock->mid(1);
            if (targetBlock && targetBlock->isEmpty())
                targetBlock.reset();
            const Json *mode = child(*attrs, "ref_mode");
            // Any mode other than "embed", including a missing one, is declared as "reference".
            const bool embed = mode && mode->is_string() && *mode == "embed";
            p.add(blockId, p.resolveTitle(*target), targetBlock, std::nullopt, "ref_block", embed ? "embed" : "reference",
                  std::nullopt);
            continue;
        }
        const Json *content = child(block, "content");
        if (!content || !content->is_object())
            continue;
        // The content is itself a pack, and its "title" and "body" may be further ones. This is
        // done for every type that gets here, and the order decides the reference numbers.
        p.scanPack(blockId, *content);
        for (const char *part : {"title", "body"})
            if (const Json *pack = child(*content, part); pack && pack->is_object())
                p.scanPack(blockId, *pack);
        if (type == "table")
            p.scanTable(blockId, *content);
    }
    return std::move(p.declared);
}

Json primaryJsonToIndexJson(const QString &noteId, Json stored, const NoteTitleResolver &resolve, qint64 nowMs) {
    // Must run before the moves below, which leave `stored` without its blocks.
    Json declared = projectDeclaredRefs(noteId, stored, resolve);
    const Json *meta = child(stored, "meta");
    Json outMeta = Json::object();
    const std::optional<QString> title = meta ? nonEmptyText(child(*meta, "title")) : std::nullopt;
    outMeta["title"] = toStd(title.value_or(QStringLiteral("Untitled")));
    const Json *created = meta ? child(*meta, "created_at") : nullptr;
    // Only integers are accepted as times. A missing creation time becomes nowMs, and a missing
    // update time becomes the creation time: created 1000 with no update gives 1000 for both.
    const qint64 createdAt = created && created->is_number_integer() ? created->get<qint64>() : nowMs;
    const Json *updated = meta ? child(*meta, "updated_at") : nullptr;
    outMeta["created_at"] = createdAt;
    outMeta["updated_at"] = updated && updated->is_number_integer() ? updated->get<qint64>() : createdAt;
    if (const std::optional<QString> ink = meta ? nonEmptyText(child(*meta, "page_ink_blob_id")) : std::nullopt)
        outMeta["page_ink_blob_id"] = toStd(*ink);
    if (const Json *generated = meta ? child(*meta, "graph_generated") : nullptr; generated && generated->is_boolean())
        outMeta["graph_generated"] = *generated;

    Json tags = Json::object();
    Json tagIds = Json::array();
    // Entries that are not text are dropped, and tag_ids is written even when it ends up empty.
    if (const Json *metaTags = meta ? child(*meta, "tags") : nullptr; metaTags && metaTags->is_array())
        for (const Json &t : *metaTags)
            if (t.is_string())
                tagIds.push_back(t);
    if (const Json *storedTags = child(stored, "tags"); storedTags && storedTags->is_object())
        if (const Json *assignments = child(*storedTags, "assignments"); assignments && assignments->is_array())
            tags["assignments"] = *assignments;
    tags["tag_ids"] = std::move(tagIds);

    // Made with room for every member: growing an ordered object copies its members, the
    // whole document among them.
    Json out = objectWithRoom(5);
    out["meta"] = std::move(outMeta);
    out["tags"] = std::move(tags);
    // Used when the stored document has no "doc" object. One that is an object moves over as it
    // is, even without "blocks".
    Json doc = Json{{"blocks", Json::object()}};
    if (stored.is_object())
        if (auto it = stored.find("doc"); it != stored.end() && it->is_object())
            doc = std::move(*it);
    out["doc"] = std::move(doc);
    out["refs"] = Json{{"declared", std::move(declared)}};
    Json resources = Json::object();
    if (stored.is_object())
        if (auto it = stored.find("resources"); it != stored.end() && it->is_object())
            resources = std::move(*it);
    out["resources"] = std::move(resources);
    return out;
}

Json markdownToIndexJson(const QString &markdown, qint64 nowMs) {
    QString title = QStringLiteral("Untitled");
    QStringList tags;
    std::optional<qint64> created, updated;
    QString body = markdown;
    const QStringList lines = markdown.split(QLatin1Char('\n'));
    // Removes one pair of matching quotes after trimming. The size test keeps a lone quote
    // character, which is both first and last, from being taken for a pair.
    auto unquote = [](QString s) {
        s = s.trimmed();
        if (s.size() >= 2 && (s.startsWith(QLatin1Char('"')) || s.startsWith(QLatin1Char('\''))) && s.back() == s.front())
            s = s.mid(1, s.size() - 2);
        return s;
    };
    if (!lines.isEmpty() && lines.first().trimmed() == u"---") {
        // The search starts after the opening line. Without a closing one the result is -1 and the
        // whole text, dashes included, stays the body.
        const qsizetype close = lines.indexOf(QStringLiteral("---"), 1);
        if (close > 0) {
            for (qsizetype i = 1; i < close; ++i) {
                const QString line = lines.at(i);
                // Keys count only at the very start of a line and in this spelling; the number
                // passed to mid is the length of the key with its colon.
                if (line.startsWith(QLatin1String("title:"))) {
                    title = unquote(line.mid(6));
                } else if (line.startsWith(QLatin1String("tags:"))) {
                    const QString v = line.mid(5).trimmed();
                    // Only the bracketed form on one line is read: [a, "b"] gives a and b. Commas
                    // split even inside quotes, and empty names are dropped.
                    if (v.startsWith(QLatin1Char('[')) && v.endsWith(QLatin1Char(']')))
                        for (const QString &t : v.mid(1, v.size() - 2).split(QLatin1Char(',')))
                            if (const QString name = unquote(t); !name.isEmpty())
                                tags << name;
                } else if (line.startsWith(QLatin1String("created_ms:"))) {
                    bool ok = false;
                    const qint64 v = line.mid(11).trimmed().toLongLong(&ok);
                    // A number that cannot be parsed leaves the time unset, or as an earlier line
                    // set it.
                    if (ok)
                        created = v;
                } else if (line.startsWith(QLatin1String("updated_ms:"))) {
                    bool ok = false;
                    const qint64 v = line.mid(11).trimmed().toLongLong(&ok);
                    if (ok)
                        updated = v;
                }
            }
            body = lines.mid(close + 1).join(QLatin1Char('\n'));
        }
    }
    if (title == u"Untitled") {
        // Falls back to the first level-one heading on any line of the body; "## Part" does not
        // match, as white space must follow the first '#'. The heading also stays in the body
        // text.
        static const QRegularExpression heading(QStringLiteral("^#\\s+(.+)$"), QRegularExpression::MultilineOption);
        if (const auto m = heading.match(body); m.hasMatch())
            title = m.captured(1).trimmed();
    }
    Json meta = Json::object();
    meta["title"] = toStd(title);
    meta["created_at"] = created.value_or(nowMs);
    meta["updated_at"] = updated.value_or(nowMs);
    // The same body goes into the block's "text" and its attrs. Unlike in a stored note, "blocks"
    // is an array here.
    const std::string text = toStd(body);
    Json block = Json::object();
    block["type"] = "paragraph";
    block["text"] = text;
    block["attrs"] = Json{{"text", text}};
    Json out = Json::object();
    out["meta"] = std::move(meta);
    out["tags"] = Json{{"tag_ids", toJsonArray(tags)}};
    out["doc"] = Json{{"blocks", Json::array({std::move(block)})}};
    out["refs"] = Json{{"declared", Json::object()}};
    out["resources"] = Json::object();
    return out;
}

} // namespace zd
