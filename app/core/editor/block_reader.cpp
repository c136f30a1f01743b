// A draft payload back into document nodes.
#include "core/editor/block_reader.h"

#include "core/editor/draft_payload.h"
#include "core/editor/inline_codec.h"
#include "core/editor/json_text_reader.h"
#include "core/editor/markdown_syntax.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/styled_display.h"
#include "core/editor/table_node.h"
#include "utils/errors.h"
#include "utils/json_util.h"
#include "utils/large_buffer.h"

#include <QUrl>
#include <QtGlobal>

#include <optional>
#include <string_view>
#include <unordered_map>
#include <nlohmann/json.hpp>

namespace zd {

using namespace folivane;

namespace {

// A type listed here must also have a branch in the reading loop. A name that is listed but has no
// branch falls through to the end of the loop and yields no node, so the block is lost, while an
// unlisted type is kept whole as an opaque node. "spatial_section" is handled before this set is
// consulted.
const QSet<QString> &knownTypes() {
    static const QSet<QString> types = {
        "paragraph", "heading",     "blockquote", "list_item", "todo_item", "code_block",      "asset",
        "math_block", "diagram",    "ref_block",  "image_caption", "embed", "hr",              "canvas",
        "deck",      "ink_canvas",  "spatial_section", "image", "table",    "collapsible",     "raw"};
    return types;
}

// A missing key, a value that is not a string and an `obj` that is not an object all give an empty
// string, so the result cannot tell "absent" from "empty". Use isStr() where that difference
// matters.
QString jstr(const Json &obj, const char *key) {
    if (!obj.is_object())
        return {};
    auto it = obj.find(key);
    return (it != obj.end() && it->is_string()) ? fromStd(it->get_ref<const std::string &>()) : QString();
}

// Tells a stored empty string from a missing or mistyped value, which jstr() folds together. The
// text blocks depend on it: one with empty text is read, one without a text is skipped.
bool isStr(const Json &obj, const char *key) {
    if (!obj.is_object())
        return false;
    auto it = obj.find(key);
    return it != obj.end() && it->is_string();
}

// The pointer refers into `obj` and lasts no longer than it. A key stored as JSON null gives a
// non-null pointer to a null value, so callers test the value's kind as well as the pointer.
const Json *field(const Json &obj, const char *key) {
    if (!obj.is_object())
        return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// A long text left in the payload by the reader (see DraftSpanArrays::longTexts) at `key`.
const QStringView *longTextAt(const Json &obj, const char *key, const DraftSpanArrays *spanArrays) {
    // Without span arrays, as when the value did not come through the fast reader, no text is a
    // placeholder and the callers fall back to the plain string.
    return spanArrays ? spanArrays->longTextOf(field(obj, key)) : nullptr;
}

// jstr() of a content record's text, a long one taken from the payload.
QString textAt(const Json &obj, const char *key, const DraftSpanArrays *spanArrays) {
    if (const QStringView *text = longTextAt(obj, key, spanArrays))
        return largeStringCopy(*text);
    return jstr(obj, key);
}

// "left" counts as the default and comes back empty like a missing alignment, so the callers then
// store no textAlign. The math block reads its alignment itself, because there "left" is a choice
// worth keeping.
QString alignOrEmpty(const Json &attrs) {
    const QString a = jstr(attrs, "align");
    return a == QStringLiteral("left") ? QString() : a;
}

// Collects the formula sources by start position, then puts a placeholder where such a start
// coincides with an object character in the text. For the text "a", object character, "b", a
// formula starting at 1 becomes a placeholder, while one starting at 0 is ignored because a letter
// stands there.
AttributedText buildAtWithMathPlaceholders(const QString &t, const InlineSpanRecords &spans) {
    QMap<int, QString> latexAt;
    for (const InlineSpanRecord &r : spans) {
        if (r.kind != InlineSpanRecord::Kind::mathInlineNew || !r.startIsInteger || !r.dataIsObject)
            continue;
        if (r.value == InlineSpanRecord::Value::nullOrAbsent)
            continue;
        // A source that is present but not text is treated as a broken payload: the exception
        // leaves the block loop, so the whole read is given up, not just this block. A null or
        // absent source merely skips the record.
        if (r.value == InlineSpanRecord::Value::other)
            throw FormatError(QStringLiteral("Inline formula source is not text"));
        // The clamp keeps a start beyond the int range from wrapping round to a valid position
        // when it is narrowed; the clamped value matches no character. When two formulas share a
        // start, the later record wins.
        if (!r.text.isEmpty())
            latexAt[int(std::clamp<qint64>(r.start, INT_MIN, INT_MAX))] = r.text;
    }
    if (latexAt.isEmpty() || !t.contains(QChar(kObjectChar)))
        return AttributedText(t);
    QMap<int, QVariant> placeholders;
    for (int i = 0; i < t.size(); ++i)
        if (t.at(i).unicode() == kObjectChar && latexAt.contains(i))
            placeholders.insert(i, mathPlaceholder(latexAt.value(i)));
    return AttributedText(t, {}, placeholders);
}

// The spans of a text block: its span records, or what they add, made as the payload was read.
struct TextSpans {
    // This is a reference, so the records must outlive the TextSpans. In the reading loop they
    // live either in `converted`, declared earlier in the same pass, or in the span arrays handed
    // in by the caller.
    const InlineSpanRecords &records; // none when made: made spans hold no inline formula
    const DraftSpanArrays::Array *made = nullptr;

    // As applyInlineSpanRecords(at, records, 0, at.length()).
    void applyTo(AttributedText &at) const {
        // Spans made during reading take precedence; `records` is then empty and would add
        // nothing.
        if (made)
            made->applyTo(at);
        else
            applyInlineSpanRecords(at, records, 0, at.length());
    }
};

// Placeholders go in when the text is built and the spans are laid over it afterwards. Both use
// positions in the same text, so neither step shifts the other. `onlyWhenNotEmpty` leaves an empty
// text without spans, as captions, table cells and collapsible parts want it.
AttributedText withPlaceholders(const QString &t, const TextSpans &spans, bool onlyWhenNotEmpty = false) {
    AttributedText at = buildAtWithMathPlaceholders(t, spans.records);
    if (!onlyWhenNotEmpty || !t.isEmpty())
        spans.applyTo(at);
    return at;
}

// For blocks whose text holds no inline formulas. An empty text becomes a single kZwsp character
// and its spans are dropped, since they would have no stored character to cover. Later code has to
// treat that lone character as "no text", as sanitizeCaptionOrphanage() does.
AttributedText plainWithSpans(const QString &t, const TextSpans &spans) {
    if (t.isEmpty())
        return AttributedText(QString(QChar(kZwsp)));
    AttributedText at(t);
    spans.applyTo(at);
    return at;
}

// Reads the small text records inside a block: table cells and the title and body of a
// collapsible. A missing text or span list gives an empty text without spans, so an incomplete
// record still produces a usable part.
AttributedText textRecordAt(const Json &rec) {
    const QString t = jstr(rec, "text");
    const Json *s = field(rec, "spans");
    const InlineSpanRecords records = s ? inlineSpanRecords(*s) : InlineSpanRecords();
    return withPlaceholders(t, TextSpans{records}, true);
}

// The block with the long text its content's placeholder stands for.
const Json &withLongText(const Json &block, const DraftSpanArrays *spanArrays, Json &copy) {
    // Returns either `block` itself or `copy`, so `copy` must live as long as the result is used.
    // The block is duplicated only when there is a long text to put back, and the caller can tell
    // which happened by comparing addresses.
    const Json *c = spanArrays ? field(block, "content") : nullptr;
    const QStringView *text = c ? longTextAt(*c, "text", spanArrays) : nullptr;
    if (!text)
        return block;
    copy = block;
    copy["content"]["text"] = toStd(text->toString());
    return copy;
}

// The block with the span array and the long text its content's placeholders stand for.
const Json &withSpanArrays(const Json &block, const DraftSpanArrays *spanArrays, Json &copy) {
    const Json *c = spanArrays ? field(block, "content") : nullptr;
    const int index = c ? spanArrays->indexOf(field(*c, "spans")) : -1;
    if (index < 0)
        return withLongText(block, spanArrays, copy);
    Json spans = spanArrays->json(index);
    const Json &whole = withLongText(block, spanArrays, copy);
    // If withLongText() has already filled `copy`, assigning the block again would put the
    // placeholder back over the restored text. The block is therefore copied here only when that
    // call returned it unchanged.
    if (&whole != &copy)
        copy = block;
    copy["content"]["spans"] = std::move(spans);
    return copy;
}

std::optional<QString> resourceIdFromUrl(const QString &url) {
    if (url.startsWith(QStringLiteral("att://")))
        return QUrl::fromPercentEncoding(url.mid(6).toUtf8());
    if (url.startsWith(QStringLiteral("attachment://")))
        return QUrl::fromPercentEncoding(url.mid(13).toUtf8());
    return std::nullopt;
}

// The start, the size or count word and the closing dots must all be there. "Loading document (12
// KB)..." qualifies, while a user's own line "Loading document formats" does not, so ordinary text
// with the same beginning is kept.
bool isLoadingPlaceholderText(const QString &text) {
    const QString t = md::trim(text);
    const bool begins = t.startsWith(QStringLiteral("正在加载文档")) || t.startsWith(QStringLiteral("Loading document")) ||
                        t.startsWith(QStringLiteral("Dokument wird geladen"));
    const bool contains = t.contains(QStringLiteral("KB")) || t.contains(QStringLiteral("blocks")) ||
                          t.contains(QStringLiteral("Blöcke"));
    const bool ends = t.endsWith(QStringLiteral("...")) || t.endsWith(QStringLiteral("…"));
    return begins && contains && ends;
}

// False when the text (UTF-8) cannot be a loading placeholder, read without converting it:
// its first character after ASCII blanks is ASCII and begins none of the placeholders. A
// pasted line of millions of characters is then not converted, trimmed and searched just to
// learn that it is no placeholder. Anything else is left to isLoadingPlaceholderText().
bool mayBeLoadingPlaceholder(const std::string &utf8) {
    // The letters tested here must stay in step with the prefixes in isLoadingPlaceholderText():
    // 'L' and 'D' for the Latin ones, anything from 0x80 up for the Chinese one. A new prefix
    // beginning with another ASCII letter would be turned away here before the full test sees it.
    for (const char c : utf8) {
        // Plain char may be signed, and a UTF-8 lead byte would then be negative and fail the
        // comparison with 0x80.
        const auto u = static_cast<unsigned char>(c);
        if (u == ' ' || (u >= '\t' && u <= '\r'))
            continue;
        return u >= 0x80 || u == 'L' || u == 'D';
    }
    return true;
}

// The same test over UTF-16 units, for a long text that is still a view of the payload. It has to
// accept the same first letters as the UTF-8 form, or the answer would depend on how long the text
// is.
bool mayBeLoadingPlaceholder(QStringView text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == ' ' || (u >= '\t' && u <= '\r'))
            continue;
        return u >= 0x80 || u == 'L' || u == 'D';
    }
    return true;
}

// An empty markdown source does not count, so it can neither displace a loading placeholder nor be
// converted into nodes.
bool isRawMarkdownBlock(const Json &b) {
    if (!b.is_object() || jstr(b, "type") != QStringLiteral("raw"))
        return false;
    const Json *c = field(b, "content");
    return c && c->is_object() && jstr(*c, "raw_kind") == QStringLiteral("markdown") && isStr(*c, "raw") &&
           !jstr(*c, "raw").isEmpty();
}

} // namespace

// Levels outside 1 to 6 are pulled to the nearest end, so 0 gives "h1_body" and 9 gives "h6_body".
AttributionPtr BlockReader::headingBodyAttrForLevel(int level) {
    return named(QStringLiteral("h%1_body").arg(std::clamp(level, 1, 6)));
}

std::optional<NodeList> BlockReader::tryBuildParagraphNodesFromBlocksV1Sub(const QString &payload,
                                                                               bool clearReminders,
                                                                               bool fromUndoSnapshot) {
    // Payloads of styled text hold a small object per span; the fast reader builds the same
    // value as parseJson() at a fraction of its cost per member.
    // The span arrays of the blocks are read straight into span records, and the text is read
    // as it stands, without a UTF-8 copy.
    DraftSpanArrays spanArrays;
    auto j = readDraftJsonText(QStringView(payload), spanArrays);
    if (!j || !j->is_object()) {
        // The call below clears the reminders itself but is not reached when the text cannot be
        // parsed, so this path has to do it too.
        if (clearReminders)
            m_state.listTasks().clearAllTaskReminders();
        return std::nullopt;
    }
    // The value holds placeholders that are resolved through `spanArrays`, so the two belong
    // together and both must live until the call returns.
    return tryBuildParagraphNodesFromBlocksV1SubFromMap(*j, clearReminders, fromUndoSnapshot, &spanArrays);
}

std::optional<NodeList> BlockReader::tryBuildParagraphNodesFromBlocksV1SubFromMap(const Json &P,
                                                                                      bool clearReminders,
                                                                                      bool fromUndoSnapshot,
                                                                                      const DraftSpanArrays *spanArrays) {
    if (clearReminders)
        m_state.listTasks().clearAllTaskReminders();
    // Whatever throws below discards the nodes gathered so far: the caller gets a complete list or
    // none, not the first half of a document.
    try {
        if (!P.is_object() || jstr(P, "payload_kind") != QLatin1String(draft::kPayloadKind))
            return std::nullopt;
        const Json *doc = field(P, "doc");
        if (!doc || !doc->is_object())
            return std::nullopt;
        const Json *root = field(*doc, "root");
        const Json *blocks = field(*doc, "blocks");
        if (!root || !root->is_array() || !blocks || !blocks->is_object())
            return std::nullopt;

        // The ordered map finds keys by a linear search. Blocks are written in root order, so a
        // cursor over them finds each root entry's record in turn; the index of all the blocks
        // is built only when an entry is out of that order, and the set of their ids only when
        // a caption needs an id none of them has.
        const auto &members = blocks->get_ref<const Json::object_t &>();
        auto memberAt = [&members](size_t k) -> const Json::object_t::value_type & {
            return *(members.begin() + std::ptrdiff_t(k));
        };
        // The keys are views of the ids held in `members`, so the payload must not change while
        // this index is in use.
        std::unordered_map<std::string_view, size_t> byId;
        auto indexOf = [&](const std::string &id) -> std::optional<size_t> {
            if (byId.empty() && !members.empty()) {
                byId.reserve(members.size());
                for (size_t k = 0; k < members.size(); ++k)
                    byId.emplace(memberAt(k).first, k);
            }
            const auto it = byId.find(id);
            return it == byId.end() ? std::nullopt : std::optional<size_t>(it->second);
        };
        size_t cursor = 0;
        // The cursor advances on a direct hit only. With blocks a, b, c and root a, c, b, the
        // cursor finds a, c comes from the index while the cursor waits at b, and b is then a
        // direct hit again.
        auto nextIndexOf = [&](const std::string &id) -> std::optional<size_t> {
            if (cursor < members.size() && memberAt(cursor).first == id)
                return cursor++;
            return indexOf(id);
        };
        std::optional<QSet<QString>> knownIdsRead;
        auto knownIds = [&]() -> const QSet<QString> & {
            if (!knownIdsRead) {
                knownIdsRead.emplace();
                knownIdsRead->reserve(qsizetype(members.size()));
                for (const auto &member : members)
                    knownIdsRead->insert(fromStd(member.first));
            }
            return *knownIdsRead;
        };
        // True when some block has a type other than raw. It later decides whether the raw block
        // "_raw_md" is a second copy of the content to pass over or the content itself.
        bool structured = false;
        for (auto it = blocks->begin(); it != blocks->end(); ++it)
            if (it->is_object() && isStr(*it, "type") && jstr(*it, "type") != QStringLiteral("raw"))
                structured = true;

        QSet<QString> skip;
        if (structured) {
            const Json *firstRaw = nullptr;
            for (auto it = blocks->begin(); it != blocks->end() && !firstRaw; ++it)
                if (isRawMarkdownBlock(*it))
                    firstRaw = &*it;
            // Handles a draft saved while its document was still loading. With root p1, _raw_md,
            // where p1 reads "Loading document (12 KB)...", p1 is the single structured entry and
            // is skipped, and clearing `structured` lets the markdown in _raw_md become the body.
            // With two or more structured entries nothing is skipped, as the user's own blocks may
            // be among them.
            if (firstRaw) {
                QStringList collected;
                for (const Json &r : *root) {
                    if (!r.is_string())
                        continue;
                    const auto k = indexOf(r.get<std::string>());
                    const Json *b = k ? &memberAt(*k).second : nullptr;
                    if (b && b->is_object() && isStr(*b, "type") && jstr(*b, "type") != QStringLiteral("raw"))
                        collected << fromStd(r.get<std::string>());
                }
                if (collected.size() == 1) {
                    const Json &b = memberAt(*indexOf(toStd(collected.front()))).second;
                    const Json *c = field(b, "content");
                    const QStringView *longText = c ? longTextAt(*c, "text", spanArrays) : nullptr;
                    // The text is either a string in the value or a long text left in the payload,
                    // so both forms are tried. The cheap look at the first character comes before
                    // the full test in each case, which spares converting a huge text.
                    if (c && ((isStr(*c, "text") && mayBeLoadingPlaceholder(field(*c, "text")->get_ref<const std::string &>()) &&
                               isLoadingPlaceholderText(jstr(*c, "text"))) ||
                              (longText && mayBeLoadingPlaceholder(*longText) && isLoadingPlaceholderText(longText->toString())))) {
                        skip.insert(collected.front());
                        structured = false;
                    }
                }
            }
        }


        // The blocks already read, by their place among the blocks.
        std::vector<char> seen(members.size(), 0);
        // Ids given to captions made from an image's alternative text. They occur in no stored
        // block, so knownIds() cannot report a clash between two of them.
        QSet<QString> captionIds;
        RecordsById raw; // records of the payload, which outlives this read
        raw.reserve(root->size());
        NodeList out;

        for (const Json &entry : *root) {
            if (!entry.is_string())
                continue;
            const QString id = fromStd(entry.get_ref<const std::string &>());
            if (skip.contains(id))
                continue;
            const auto at = nextIndexOf(entry.get_ref<const std::string &>());
            // An entry naming no stored block is passed over, and so is a second mention of the
            // same block: two nodes with one id would make lookups by id ambiguous.
            if (!at || seen[*at])
                continue;
            seen[*at] = 1;
            if (!memberAt(*at).second.is_object() || !isStr(memberAt(*at).second, "type"))
                continue;
            const Json &B = memberAt(*at).second;
            const QString type = jstr(B, "type");
            const Json *attrsP = field(B, "attrs");
            // Read in place: a copy of every block's attributes cost an allocation each.
            static const Json kNoAttrs = Json::object();
            const Json &attrs = (attrsP && attrsP->is_object()) ? *attrsP : kNoAttrs;

            // Taken before the content check because this kind needs no content: its attributes
            // are carried whole in the metadata. It is not entered in `raw` either, so the
            // passthrough step finds no record for it and adds nothing.
            if (type == QStringLiteral("spatial_section")) {
                QVariantMap meta{{"qxBlockType", "spatial_section"},
                                 {"sectionAttrs", jsonVariant(attrs)},
                                 {"isDeletable", false}};
                out.push_back(std::make_shared<ParagraphNode>(id, AttributedText(QString(QChar(kZwsp))), meta));
                continue;
            }
            // A type this reader does not know is carried whole in the metadata instead of being
            // dropped. The placeholders are filled in first, so the kept block stands on its own
            // without the span arrays.
            if (!knownTypes().contains(type)) {
                Json copy;
                QVariantMap meta{{"qxBlockType", "opaque"}, {"opaqueBlock", jsonVariant(withSpanArrays(B, spanArrays, copy))},
                                 {"isDeletable", false}};
                out.push_back(std::make_shared<ParagraphNode>(id, AttributedText(QString(QChar(kZwsp))), meta));
                continue;
            }
            const Json *C = field(B, "content");
            if (!C || !C->is_object())
                continue;
            // Records go in by root order, the order in which the nodes are appended too. That
            // lets RecordsById::find() answer most later lookups from its cursor. The stored
            // pointer refers into the payload.
            raw.insert(id, &B);

            if (type == QStringLiteral("raw")) {
                // Raw markdown expands into as many nodes as the markdown reader makes. The block
                // "_raw_md" is passed over when structured blocks exist, since converting it as
                // well would show the text twice. Raw blocks with other ids are converted in
                // either case.
                if (isRawMarkdownBlock(B) && !(id == QStringLiteral("_raw_md") && structured)) {
                    const NodeList md = m_state.markdownReader().markdownToParagraphNodes(jstr(*C, "raw"));
                    out.insert(out.end(), md.begin(), md.end());
                }
                continue;
            }
            if (type == QStringLiteral("image")) {
                std::optional<QString> rid;
                if (!jstr(*C, "resource_id").isEmpty())
                    rid = jstr(*C, "resource_id");
                else
                    rid = resourceIdFromUrl(jstr(*C, "url"));
                QString url;
                if (rid && !rid->isEmpty())
                    url = QStringLiteral("att://") + QString::fromUtf8(QUrl::toPercentEncoding(*rid));
                else
                    url = jstr(*C, "url");
                if (url.isEmpty())
                    continue;
                QVariantMap meta;
                for (const char *k : {"width", "align"})
                    if (const Json *v = field(attrs, k); v && !v->is_null())
                        meta.insert(QString::fromLatin1(k), jsonToVariant(*v));
                if (rid && !rid->isEmpty())
                    meta.insert(QStringLiteral("resource_id"), *rid);
                out.push_back(std::make_shared<ImageNode>(id, url, QString(), meta));
                const QString alt = jstr(*C, "alt");
                // The alternative text becomes a caption paragraph of its own. It must follow its
                // image directly, because sanitizeCaptionOrphanage() turns a caption with anything
                // else before it into a plain paragraph.
                if (!alt.isEmpty()) {
                    QString capId = id + QStringLiteral("_cap");
                    // Looks for a free id among the stored blocks and the captions made so far.
                    // For image i1 it tries i1_cap, then i1_cap2, i1_cap3 and so on.
                    for (int k = 2; knownIds().contains(capId) || captionIds.contains(capId); ++k)
                        capId = id + QStringLiteral("_cap") + QString::number(k);
                    captionIds.insert(capId);
                    QVariantMap cm{{"qxBlockType", "image_caption"}, {"_captionFor", id}};
                    out.push_back(std::make_shared<ParagraphNode>(capId, AttributedText(alt), cm));
                }
                continue;
            }
            if (type == QStringLiteral("collapsible")) {
                const Json *t = field(*C, "title");
                const Json *b = field(*C, "body");
                const AttributedText title = textRecordAt(t && t->is_object() ? *t : Json::object());
                const AttributedText body = textRecordAt(b && b->is_object() ? *b : Json::object());
                const Json *e = field(attrs, "expanded");
                // Only a real boolean true expands the block; a missing value or one of another
                // kind leaves it collapsed.
                const bool expanded = e && e->is_boolean() && e->get<bool>();
                out.push_back(std::make_shared<CollapsibleBlockNode>(id, title, body, expanded));
                continue;
            }
            if (type == QStringLiteral("table")) {
                // A declared size counts only as an integer of at least 1 and is capped at 10000;
                // otherwise 2 is used. So 0, "3" and a missing value give 2, and 50000 gives
                // 10000.
                auto dim = [&](const char *k) {
                    const Json *v = field(*C, k);
                    return (v && v->is_number_integer() && v->get<qint64>() >= 1) ? int(std::min<qint64>(v->get<qint64>(), 10000))
                                                                                    : 2;
                };
                const Json *cells = field(*C, "cells");
                // The stored cells decide the size; the declared one pads them. Rows longer than
                // declared keep their cells; a grid past a million cells is cut to that many.
                qint64 presentRows = 0, widest = 0;
                if (cells && cells->is_array()) {
                    presentRows = qint64(cells->size());
                    for (const Json &row : *cells)
                        if (row.is_array())
                            widest = std::max(widest, qint64(row.size()));
                }
                // Takes the larger of the declared and the stored size on each axis. A table
                // declared 2 by 2 that stores three rows, the widest with four cells, becomes 3 by
                // 4, so no stored cell is lost here.
                qint64 rows64 = std::max<qint64>(dim("rows"), presentRows), cols64 = std::max<qint64>(dim("cols"), widest);
                constexpr qint64 kMaxTableCells = 1'000'000;
                // Past the limit the declared size is ignored and the stored cells alone count. A
                // table declared 10000 by 10000 with one stored row of three cells becomes 1 by 3.
                // With 2000 stored rows of 1000 cells, the rows stay and the columns are cut to
                // 1000000 / 2000 = 500. Since the rows are limited first, that quotient is at
                // least 1 and the second clamp's bounds stay in order.
                if (rows64 * cols64 > kMaxTableCells) {
                    rows64 = std::clamp<qint64>(presentRows, 1, kMaxTableCells);
                    cols64 = std::clamp<qint64>(widest, 1, kMaxTableCells / rows64);
                }
                const int rows = int(rows64), cols = int(cols64);
                // The grid is created at full size beforehand, so short rows, rows that are not
                // arrays and cells that are not objects simply leave default cells behind and the
                // grid stays rectangular.
                std::vector<TableNode::Row> grid(static_cast<size_t>(rows), TableNode::Row(static_cast<size_t>(cols)));
                QHash<QPair<int, int>, QString> images;
                if (cells && cells->is_array())
                    for (int r = 0; r < rows && r < int(cells->size()); ++r) {
                        const Json &row = (*cells)[size_t(r)];
                        if (!row.is_array())
                            continue;
                        for (int c = 0; c < cols && c < int(row.size()); ++c) {
                            const Json &cell = row[size_t(c)];
                            if (!cell.is_object())
                                continue;
                            // An image cell is noted by its row and column beside the grid, and
                            // its text is still read below, so a cell can carry both.
                            if (jstr(cell, "type") == QStringLiteral("asset") && !jstr(cell, "resource_id").isEmpty())
                                images.insert({r, c}, jstr(cell, "resource_id"));
                            grid[size_t(r)][size_t(c)] = textRecordAt(cell);
                        }
                    }
                QVariantMap meta;
                for (auto it = attrs.begin(); it != attrs.end(); ++it)
                    if (!it->is_null())
                        meta.insert(fromStd(it.key()), jsonToVariant(*it));
                out.push_back(std::make_shared<TableNode>(id, std::move(grid), meta, images));
                continue;
            }
            if (type == QStringLiteral("canvas") || type == QStringLiteral("deck")) {
                const bool canvas = type == QStringLiteral("canvas");
                QVariantMap meta{{"qxBlockType", type}};
                const Json *data = field(*C, canvas ? "canvas_data" : "deck_data");
                // A canvas keeps whatever it stored, so that one it cannot read is written back as
                // it was rather than dropped.
                if (data && (data->is_object() || (canvas && !data->is_null())))
                    meta.insert(canvas ? QStringLiteral("canvasData") : QStringLiteral("deckData"), jsonVariant(*data));
                out.push_back(std::make_shared<ParagraphNode>(id, AttributedText(QString(QChar(kZwsp))), meta));
                continue;
            }
            if (type == QStringLiteral("ink_canvas")) {
                QVariantMap meta{{"qxBlockType", "ink_canvas"}, {"qxInkCanvasAttrs", jsonVariant(attrs)}};
                out.push_back(std::make_shared<ParagraphNode>(id, AttributedText(QString(QChar(kZwsp))), meta));
                continue;
            }
            if (type == QStringLiteral("hr")) {
                const QString rule(7, QChar(0x2015));
                AttributedText t(rule);
                // The range includes its end: seven characters are covered by 0 to 6.
                t.addAttribution(named(QStringLiteral("hr_line")), {0, int(rule.size()) - 1});
                out.push_back(std::make_shared<ParagraphNode>(id, t, QVariantMap{{"qxBlockType", "hr"}}));
                continue;
            }
            if (type == QStringLiteral("embed")) {
                const QString target = jstr(attrs, "target");
                // An embed without a target points at nothing and yields no node. If it has a
                // target but no text, the text is made from the target: "Note" is shown as
                // "![[Note]]".
                if (target.isEmpty())
                    continue;
                const QString text = textAt(*C, "text", spanArrays);
                const QString shown = text.isEmpty() ? QStringLiteral("![[") + target + QStringLiteral("]]") : text;
                out.push_back(std::make_shared<ParagraphNode>(id, AttributedText(shown), QVariantMap{{"embedTarget", target}}));
                continue;
            }

            // Text blocks.
            if (!isStr(*C, "text") && !longTextAt(*C, "text", spanArrays))
                continue;
            // `t` is not const because the dollar repair further down may replace it. The spans
            // must then come from the same repair, since their positions refer to the shortened
            // text.
            QString t = textAt(*C, "text", spanArrays);
            const Json *sp = field(*C, "spans");
            static const Json noSpans = Json::array();
            // Code is finished before the spans are looked at: its dollar signs are left as they
            // are and stored spans are not applied.
            if (type == QStringLiteral("code_block")) {
                QVariantMap meta{{"blockType", "code_block"}, {"qxBlockType", "code_block"}};
                const QString lang = jstr(attrs, "language").trimmed();
                if (!lang.isEmpty())
                    meta.insert(QStringLiteral("language"), lang);
                out.push_back(std::make_shared<ParagraphNode>(id, MarkdownReader::buildCodeBlockText(t), meta));
                continue;
            }
            // The spans reach the block in one of three ways: finished during reading (`made`), as
            // records in the span arrays, or converted here from JSON. `records` starts at the
            // empty `converted`, so a block without spans needs no special case.
            const int spanArray = spanArrays ? spanArrays->indexOf(sp) : -1;
            InlineSpanRecords converted;
            const InlineSpanRecords *records = &converted;
            const DraftSpanArrays::Array *made = nullptr;
            // Without a lone dollar sign the repair changes nothing: spare the copy of the spans.
            if (t.contains(QLatin1Char('$')) && !t.contains(QStringLiteral("$$"))) {
                // The repair works on JSON, so a span array taken out by the fast reader is turned
                // back into JSON first. `read` has to outlive the repair call, as `spansIn` may
                // point at it.
                Json read;
                const Json *spansIn = (sp && sp->is_array()) ? sp : &noSpans;
                if (spanArray >= 0) {
                    read = spanArrays->json(spanArray);
                    spansIn = &read;
                }
                Json fixed = normalizeLegacyInlineMathDollarInBlocks(t, *spansIn);
                t = jstr(fixed, "text");
                converted = inlineSpanRecords(fixed["spans"]);
            } else if (spanArray >= 0) {
                const DraftSpanArrays::Array &array = spanArrays->arrays[size_t(spanArray)];
                if (array.made)
                    made = &array;
                else
                    records = &array.records;
            } else if (sp) {
                converted = inlineSpanRecords(*sp);
            }
            const TextSpans spans{*records, made};
            const QString align = alignOrEmpty(attrs);
            if (type == QStringLiteral("paragraph")) {
                QVariantMap meta{{"blockType", "paragraph"}};
                if (!align.isEmpty())
                    meta.insert(QStringLiteral("textAlign"), align);
                out.push_back(std::make_shared<ParagraphNode>(id, withPlaceholders(t, spans), meta));
            } else if (type == QStringLiteral("heading")) {
                const Json *lv = field(attrs, "level");
                // A level that is missing or not an integer counts as 1; 9 becomes 6.
                const int level = (lv && lv->is_number_integer()) ? int(std::clamp<qint64>(lv->get<qint64>(), 1, 6)) : 1;
                // withPlaceholders() is not used here because the heading attribution has to go in
                // between: over the whole text first, then the block's own spans. An empty text
                // gets no heading attribution, since its range would run from 0 to -1.
                AttributedText at = buildAtWithMathPlaceholders(t, spans.records);
                if (!at.isEmpty())
                    at.addAttribution(headingBodyAttrForLevel(level), {0, at.length() - 1});
                spans.applyTo(at);
                QVariantMap meta{{"qxHeadingLevel", level}};
                if (!align.isEmpty())
                    meta.insert(QStringLiteral("textAlign"), align);
                out.push_back(std::make_shared<ParagraphNode>(id, at, meta));
            } else if (type == QStringLiteral("blockquote")) {
                // An empty quote gets the kZwsp character, whereas an empty paragraph stays truly
                // empty.
                const AttributedText at = t.isEmpty() ? AttributedText(QString(QChar(kZwsp))) : withPlaceholders(t, spans);
                QVariantMap meta{{"blockType", "blockquote"}};
                if (!align.isEmpty())
                    meta.insert(QStringLiteral("textAlign"), align);
                out.push_back(std::make_shared<ParagraphNode>(id, at, meta));
            } else if (type == QStringLiteral("list_item")) {
                const Json *ind = field(attrs, "indent");
                // The indent is held between 0 and 64: -3 becomes 0, 100 becomes 64, and a value
                // that is not an integer becomes 0.
                const int indent = (ind && ind->is_number_integer()) ? int(std::clamp<qint64>(ind->get<qint64>(), 0, 64)) : 0;
                // The start number is kept by block id in the list state, not on the node, so it
                // is set as a side effect of reading.
                if (const Json *sn = field(attrs, "start_number"); sn && sn->is_number_integer())
                    m_state.listTasks().setListStartNumberOf(id, sn->get<qint64>());
                const auto kind = jstr(attrs, "list_type") == QStringLiteral("ordered") ? ListItemType::ordered
                                                                                         : ListItemType::unordered;
                out.push_back(std::make_shared<ListItemNode>(id, kind, withPlaceholders(t, spans), QVariantMap{}, indent));
            } else if (type == QStringLiteral("todo_item")) {
                const Json *ind = field(attrs, "indent");
                const int indent = (ind && ind->is_number_integer()) ? int(std::clamp<qint64>(ind->get<qint64>(), 0, 64)) : 0;
                const Json *ch = field(attrs, "checked");
                const bool checked = ch && ch->is_boolean() && ch->get<bool>();
                const Json *due = field(attrs, "dueDateMs");
                const Json *mins = field(attrs, "reminderMinutesBefore");
                const bool dueInt = due && due->is_number_integer(), minsInt = mins && mins->is_number_integer();
                // One of the two values is enough to set a reminder, and the other is then left
                // unset. The reminder is stored under the block's id, outside the node.
                if (dueInt || minsInt)
                    m_state.listTasks().setTaskReminder(id, TaskReminderData{dueInt ? std::optional<qint64>(due->get<qint64>()) : std::nullopt,
                                                           minsInt ? std::optional<qint64>(mins->get<qint64>()) : std::nullopt});
                out.push_back(std::make_shared<TaskNode>(id, withPlaceholders(t, spans), checked, QVariantMap{}, indent));
            } else if (type == QStringLiteral("asset")) {
                QVariantMap meta{{"blockType", "asset_block"},
                                 {"qxBlockType", "asset"},
                                 {"resource_id", jstr(attrs, "resource_id")},
                                 {"mime", jstr(attrs, "mime")}};
                if (const Json *sz = field(attrs, "size_bytes"); sz && sz->is_number())
                    meta.insert(QStringLiteral("size_bytes"),
                                sz->is_number_integer() ? sz->get<qint64>() : qint64(std::trunc(sz->get<double>())));
                out.push_back(std::make_shared<ParagraphNode>(id, plainWithSpans(t, spans), meta));
            } else if (type == QStringLiteral("math_block")) {
                QVariantMap meta{{"blockType", "math_block"}, {"qxBlockType", "math_block"}};
                const QString a = jstr(attrs, "align");
                // Unlike alignOrEmpty(), this keeps "left". Any other value, or none, leaves
                // textAlign out.
                if (a == QStringLiteral("left") || a == QStringLiteral("right"))
                    meta.insert(QStringLiteral("textAlign"), a);
                out.push_back(std::make_shared<ParagraphNode>(id, plainWithSpans(t, spans), meta));
            } else if (type == QStringLiteral("diagram")) {
                const Json *lang = field(attrs, "language");
                const Json *al = field(attrs, "align");
                // A value of the wrong kind here gives up the whole read. JSON null counts as the
                // wrong kind too, because field() returns a pointer for it; only a missing key is
                // accepted, and the language is then "mermaid".
                if ((lang && !lang->is_string()) || (al && !al->is_string()))
                    throw FormatError(QStringLiteral("Diagram language or alignment is not text"));
                QVariantMap meta{{"blockType", "diagram"},
                                 {"qxBlockType", "diagram"},
                                 {"diagramLanguage", lang ? fromStd(lang->get<std::string>()) : QStringLiteral("mermaid")}};
                if (const Json *o = field(attrs, "options"); o && o->is_object())
                    meta.insert(QStringLiteral("diagramOptions"), jsonVariant(*o));
                if (const Json *w = field(attrs, "displayWidth"); w && w->is_number())
                    meta.insert(QStringLiteral("diagramWidth"), w->get<double>());
                if (const Json *w = field(attrs, "renderWidth"); w && w->is_number())
                    meta.insert(QStringLiteral("diagramRenderWidth"),
                                w->is_number_integer() ? w->get<qint64>() : qint64(std::trunc(w->get<double>())));
                if (al)
                    meta.insert(QStringLiteral("diagramAlign"), fromStd(al->get<std::string>()));
                out.push_back(std::make_shared<ParagraphNode>(id, plainWithSpans(t, spans), meta));
            } else if (type == QStringLiteral("ref_block")) {
                QVariantMap meta{{"blockType", "ref_block"}, {"qxBlockType", "ref_block"}};
                // Keys are copied only when they hold a string. An empty string is kept as such,
                // and a missing key stays missing in the metadata.
                for (const char *k : {"ref_id", "ref_mode", "target_note_id", "target_block_id", "ref_preview", "target_title"})
                    if (isStr(attrs, k))
                        meta.insert(QString::fromLatin1(k), jstr(attrs, k));
                out.push_back(std::make_shared<ParagraphNode>(id, plainWithSpans(t, spans), meta));
            } else if (type == QStringLiteral("image_caption")) {
                QVariantMap meta{{"qxBlockType", "image_caption"}, {"_captionFor", jstr(attrs, "for_node_id")}};
                out.push_back(std::make_shared<ParagraphNode>(id, withPlaceholders(t, spans, true), meta));
            }
        }
        // Captions are settled first, because the passthrough compares the stored record with what
        // the writer makes of the node as it now stands. A caption that has become a plain
        // paragraph must be compared as a paragraph.
        sanitizeCaptionOrphanage(out, raw, fromUndoSnapshot);
        attachRawBlockPassthrough(out, raw);
        // A table saves back the record it was read from until it is edited. A record naming
        // another id is not kept: the fresh record repairs it.
        for (auto &node : out) {
            const auto tbl = nodeAs<TableNode>(node);
            const Json *stored = tbl ? raw.find(tbl->id()) : nullptr;
            if (!stored)
                continue;
            Json restored;
            const Json &rec = withLongText(*stored, spanArrays, restored);
            const auto idIt = rec.find("id");
            // A record without an id is accepted, while one with an id that is not a string is
            // not. The long text is put back beforehand, so the table does not keep a placeholder
            // that means nothing outside this read.
            if (idIt == rec.end() || (idIt->is_string() && fromStd(idIt->get<std::string>()) == tbl->id()))
                node = tbl->withStoredRecord(rec);
        }
        // A payload that yields no nodes is reported like an unreadable one; callers do not
        // receive an empty list.
        if (out.empty())
            return std::nullopt;
        return out;
    } catch (const std::exception &e) {
        qWarning("[RichDocEditorState] tryBuildParagraphNodesFromBlocksV1SubFromMap: unreadable blocks: %s", e.what());
        return std::nullopt;
    }
}

// Although const, it moves a cursor. Lookups in record order are answered by one comparison; the
// hash index is built at the first one that misses. An id without a record, such as a caption made
// from alternative text, returns null and leaves the cursor where it was, so the next node is
// found directly again.
const Json *RecordsById::find(const QString &id) const {
    if (m_cursor < m_order.size() && m_order[m_cursor].first == id)
        return m_order[m_cursor++].second;
    if (!m_byId) {
        m_byId.emplace();
        m_byId->reserve(qsizetype(m_order.size()));
        for (size_t i = 0; i < m_order.size(); ++i)
            m_byId->insert(m_order[i].first, i);
    }
    const auto it = m_byId->constFind(id);
    if (it == m_byId->cend())
        return nullptr;
    // Continues after the record just found, so a run of lookups that jumped ahead goes on by
    // cursor.
    m_cursor = *it + 1;
    return m_order[*it].second;
}

// A caption has three possible ends: it stays when it has text and directly follows an image;
// otherwise it becomes a plain paragraph with the same id and text; or, if it is empty and its
// record says it follows, it is dropped, except in an undo snapshot, where it is kept as it was.
void BlockReader::sanitizeCaptionOrphanage(NodeList &nodes, const RecordsById &raw, bool fromUndo) {
    NodeList out;
    out.reserve(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        auto p = nodeAs<ParagraphNode>(nodes[i]);
        if (!p || p->getMetadataValue(QStringLiteral("qxBlockType")).toString() != QStringLiteral("image_caption")) {
            out.push_back(nodes[i]);
            continue;
        }
        const QString &t = p->text().text();
        const bool hasText = !t.isEmpty() && t != QString(QChar(kZwsp));
        // Looks at the last node kept, not at the previous input node, so a dropped empty caption
        // does not separate an image from the next one. Of two captions with text after one image,
        // the first stays and the second finds a caption before it and becomes a paragraph.
        if (hasText && !out.empty() && nodeAs<ImageNode>(out.back())) {
            out.push_back(nodes[i]);
            continue;
        }
        bool follow = false;
        if (const Json *found = raw.find(p->id())) {
            const Json &rec = *found;
            const Json *attrs = field(rec, "attrs");
            const Json *spatial = attrs ? field(*attrs, "spatial") : nullptr;
            const Json *f = spatial && spatial->is_object() ? field(*spatial, "follow") : nullptr;
            // Needs a true boolean at attrs.spatial.follow. A missing record, or a missing or
            // mistyped step on the way there, counts as false, and the caption is then turned into
            // a paragraph rather than dropped.
            follow = f && f->is_boolean() && f->get<bool>();
        }
        if (hasText || !follow) {
            // Without these two entries the node is no longer a caption; the remaining metadata is
            // carried over.
            QVariantMap meta = p->metadata();
            meta.remove(QStringLiteral("qxBlockType"));
            meta.remove(QStringLiteral("_captionFor"));
            out.push_back(std::make_shared<ParagraphNode>(p->id(), p->text(), meta, p->indent()));
        } else if (fromUndo) {
            out.push_back(nodes[i]);
        }
    }
    nodes = std::move(out);
}

// Finds what the stored record holds beyond what the writer would produce: the node is serialised,
// the written keys are subtracted from the stored ones, and the rest is attached as metadata. Keys
// are compared, not values, so for a key the writer knows the node's own value stands.
void BlockReader::attachRawBlockPassthrough(NodeList &nodes, const RecordsById &raw) const {
    // sanitizeCaptionOrphanage() has already moved the lookup cursor, and this loop goes through
    // the nodes from the front again.
    raw.rewind();
    for (auto &node : nodes) {
        const Json *found = raw.find(node->id());
        if (!found)
            continue;
        if (node->getMetadataValue(QStringLiteral("qxBlockType")).toString() == QStringLiteral("opaque"))
            continue;
        const Json &rec0 = *found;
        {
            // Nothing can be kept from a record holding only keys the writer always writes for
            // its type; the core writer need not run for it.
            static const std::unordered_map<std::string, std::vector<std::string>> alwaysWritten = {
                {"list_item", {"list_type", "number", "indent"}}, {"todo_item", {"checked", "indent"}},
                {"heading", {"level"}}, {"collapsible", {"expanded"}}};
            // A cheap test before the costly serialisation. A heading with only "level" is
            // skipped, while one with "level" and "align" goes on. Types missing from the table go
            // on as soon as they have an attribute. A key may be listed there only if the writer
            // writes it in every case, since otherwise its stored value would be dropped here
            // unnoticed.
            const auto typeIt = rec0.find("type");
            const std::string type = (typeIt != rec0.end() && typeIt->is_string()) ? typeIt->get<std::string>() : std::string();
            const auto known = alwaysWritten.find(type);
            bool mayKeep = false;
            for (auto it = rec0.begin(); it != rec0.end() && !mayKeep; ++it) {
                const std::string &k = it.key();
                if (k == "attrs") {
                    if (!it->is_object())
                        continue;
                    for (auto a = it->begin(); a != it->end() && !mayKeep; ++a)
                        mayKeep = known == alwaysWritten.end() ||
                                  std::find(known->second.begin(), known->second.end(), a.key()) == known->second.end();
                } else if (k != "id" && k != "type" && k != "content") {
                    mayKeep = true;
                }
            }
            if (!mayKeep)
                continue;
        }
        std::optional<Json> written;
        try {
            // A node the writer refuses, by exception or by an empty result, goes without the
            // extra metadata; the nodes after it are still handled.
            written = m_state.m_blockWriter.serializeNodeToBlockCore(node);
        } catch (const std::exception &e) {
            qWarning("[RichDocEditorState] attachRawBlockPassthrough: %s", e.what());
            continue;
        }
        if (!written)
            continue;
        const Json &rec = rec0;
        QSet<QString> writtenAttrKeys, writtenKeys;
        if (const Json *wa = field(*written, "attrs"); wa && wa->is_object())
            for (auto it = wa->begin(); it != wa->end(); ++it)
                writtenAttrKeys.insert(fromStd(it.key()));
        for (auto it = written->begin(); it != written->end(); ++it)
            writtenKeys.insert(fromStd(it.key()));
        Json rawAttrs = Json::object(), extras = Json::object();
        std::optional<QVariant> spatial;
        if (const Json *ra = field(rec, "attrs"); ra && ra->is_object()) {
            for (auto it = ra->begin(); it != ra->end(); ++it)
                if (!writtenAttrKeys.contains(fromStd(it.key())))
                    rawAttrs[it.key()] = *it;
            // A stored null differs from a missing key, so it is kept as a tombstone. An object is
            // kept under its own metadata key. Either way it leaves `rawAttrs`, so that it is not
            // carried twice; a value of another kind stays there like an unknown attribute.
            if (ra->contains("spatial")) {
                const Json &s = (*ra)["spatial"];
                if (s.is_null())
                    spatial = spatialTombstone();
                else if (s.is_object())
                    spatial = jsonVariant(s);
                if (spatial)
                    rawAttrs.erase("spatial");
            }
        }
        // The four skipped keys are covered by the node itself or by the attribute comparison
        // above. What remains are top-level keys the writer does not produce for this node.
        for (auto it = rec.begin(); it != rec.end(); ++it) {
            const QString k = fromStd(it.key());
            if (k == QStringLiteral("id") || k == QStringLiteral("type") || k == QStringLiteral("content") ||
                k == QStringLiteral("attrs") || writtenKeys.contains(k))
                continue;
            extras[it.key()] = *it;
        }
        if (rawAttrs.empty() && extras.empty() && !spatial)
            continue;
        QVariantMap add;
        if (!rawAttrs.empty())
            add.insert(QStringLiteral("_rawAttrs"), jsonVariant(rawAttrs));
        if (!extras.empty())
            add.insert(QStringLiteral("_rawBlockExtras"), jsonVariant(extras));
        if (spatial)
            add.insert(QStringLiteral("qxSpatial"), *spatial);
        // The node is replaced by a copy with the added entries, and `node` refers to the list's
        // own element, so the list is updated in place.
        node = node->copyWithAddedMetadata(add);
    }
}

// Turns formulas written as $x$ into math_inline spans and removes the dollar signs. "a $x$ b"
// becomes "a x b" with a formula from 2 to 2, ends included. The result has the same two members
// whether or not something changed, and an unchanged text returns the spans as they came in.
Json BlockReader::normalizeLegacyInlineMathDollarInBlocks(const QString &text, const Json &spans) {
    auto unchanged = [&] { return Json{{"text", toStd(text)}, {"spans", spans}}; };
    if (!text.contains(QLatin1Char('$')) || text.contains(QStringLiteral("$$")))
        return unchanged();
    // One existing math_inline span shows that the formulas are already stored as spans, so the
    // dollar signs left in the text are taken literally.
    if (spans.is_array())
        for (const Json &s : spans)
            if (s.is_object() && jstr(s, "kind") == QStringLiteral("math_inline"))
                return unchanged();
    // The opening dollar must be followed by a non-blank and the closing one preceded by a
    // non-blank and not followed by a digit; neither a line break nor another dollar may lie
    // between. "$5 and $6" is therefore left alone, because a blank stands before the second
    // dollar.
    static const QRegularExpression re(QStringLiteral("\\$(?=\\S)([^\\$\\n]*?\\S)\\$(?![0-9])"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    std::vector<std::pair<int, int>> inner;
    const int n = int(text.size());
    std::vector<char> removed(n, 0);
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        // capturedEnd() is one past the match, so `b` is the closing dollar itself. The formula
        // then runs from a + 1 to b - 1, both included, and holds at least one character.
        const int a = int(m.capturedStart(0)), b = int(m.capturedEnd(0)) - 1;
        removed[a] = removed[b] = 1;
        inner.push_back({a + 1, b - 1});
    }
    if (inner.empty())
        return unchanged();
    QString out;
    // Maps old positions to new ones, with -1 for a removed dollar. For "a $x$ b" it holds 0, 1,
    // -1, 2, -1, 3, 4.
    std::vector<int> map(n, -1);
    for (int i = 0; i < n; ++i)
        if (!removed[i]) {
            map[i] = int(out.size());
            out += text.at(i);
        }
    std::vector<Json> recs;
    if (spans.is_array())
        for (const Json &s : spans) {
            if (!s.is_object() || !isStr(s, "kind"))
                continue;
            const Json *st = field(s, "start");
            const Json *en = field(s, "end");
            if (!st || !en || !st->is_number_integer() || !en->is_number_integer())
                continue;
            qint64 a = st->get<qint64>(), b = en->get<qint64>();
            // A span survives only if both its ends still exist in the new text. In "a $x$ b", a
            // span from 0 to 6 becomes 0 to 4 and one from 3 to 3 becomes 2 to 2, while one from 2
            // to 4 ends on removed dollars and is left out.
            if (a < 0 || b < 0 || a >= n || b >= n || map[size_t(a)] < 0 || map[size_t(b)] < 0)
                continue;
            qint64 ma = map[size_t(a)], mb = map[size_t(b)];
            // Puts a span stored back to front into ascending order.
            if (mb < ma)
                std::swap(ma, mb);
            Json c = s;
            c["start"] = ma;
            c["end"] = mb;
            recs.push_back(c);
        }
    if (!out.isEmpty())
        for (const auto &[a, b] : inner) {
            Json r = Json::object();
            r["kind"] = "math_inline";
            // These lookups cannot hit -1: texts with "$$" were turned away at the start, so the
            // characters next to the removed dollars are not dollars themselves.
            r["start"] = map[size_t(a)];
            r["end"] = map[size_t(b)];
            recs.push_back(r);
        }
    auto num = [](const Json &r, const char *k) -> qint64 {
        const Json *v = field(r, k);
        return (v && v->is_number_integer()) ? v->get<qint64>() : 0;
    };
    // Orders by start, then by end. The sort is stable and the new formulas were appended last, so
    // an earlier span with the same range stays ahead of the formula.
    std::stable_sort(recs.begin(), recs.end(), [&](const Json &x, const Json &y) {
        if (num(x, "start") != num(y, "start"))
            return num(x, "start") < num(y, "start");
        return num(x, "end") < num(y, "end");
    });
    Json arr = Json::array();
    for (auto &r : recs)
        arr.push_back(std::move(r));
    return Json{{"text", toStd(out)}, {"spans", arr}};
}

} // namespace zd
