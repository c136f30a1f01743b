/*
 * Converts the index of backlinks, resources, tags and search texts to and from JSON and answers
 * lookups on it. Reading goes through the strict helpers and throws FormatError on a wrong shape.
 * Writing exists twice: toJson() builds a tree, while toJsonText() writes the bytes straight from
 * the entries, with TextWriter escaping, ObjectText placing braces and commas, and appendMapText
 * splitting large maps over threads. The two must agree in members, order and conditions, so a new
 * field belongs in both and in fromJson(). Lower-case texts and outgoing links are caches filled
 * on first use, inside const methods.
 */
#include "core/derived/derived_index.h"

#include "core/derived/strict_json.h"
#include "utils/large_buffer.h"

#include <QDateTime>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <charconv>
#include <future>
#include <string>
#include <thread>

namespace zd {

namespace {

void writeBase(Json &j, const IndexEntry &e) {
    j["note_id"] = toStd(e.noteId);
    j["updated_at"] = e.updatedAt;
}

// Each entry's fromJson() calls this first, because it holds the check that the value is an object
// at all.
void readBase(IndexEntry &e, const Json &j) {
    if (!j.is_object())
        throw FormatError(QStringLiteral("an index entry is not an object"));
    e.noteId = strict::text(j, "note_id");
    e.updatedAt = strict::integer(j, "updated_at", 0);
}

// Appends a member whose key is known to be new; the ordered object's own insert would
// search its keys first, which makes large maps quadratic.
void appendMember(Json &obj, std::string key, Json value) {
    obj.get_ref<Json::object_t &>().emplace_back(std::move(key), std::move(value));
}

// An absent value leaves its key out and is not written as null; a present but empty text is still
// written.
void putOpt(Json &j, const char *key, const std::optional<QString> &v) {
    if (v)
        j[key] = toStd(*v);
}

template <typename Entry>
Json listMapToJson(const OrderedMap<QList<Entry>> &map) {
    Json out = Json::object();
    for (const auto &[key, list] : map) {
        Json arr = Json::array();
        for (const Entry &e : list)
            arr.push_back(e.toJson());
        appendMember(out, toStd(key), std::move(arr));
    }
    return out;
}

// One bad entry throws and ends the whole read, so a caller never gets a partly filled map. A
// missing object gives an empty map.
template <typename Entry>
OrderedMap<QList<Entry>> listMapFromJson(const Json &top, const char *key) {
    OrderedMap<QList<Entry>> out;
    const Json *obj = strict::optObject(top, key);
    if (!obj)
        return out;
    out.reserve(qsizetype(obj->size()));
    for (auto it = obj->begin(); it != obj->end(); ++it) {
        if (!it.value().is_array())
            throw FormatError(QStringLiteral("\"%1\" holds a value that is not an array").arg(QString::fromUtf8(key)));
        QList<Entry> list;
        list.reserve(qsizetype(it.value().size()));
        for (const Json &e : it.value())
            list.push_back(Entry::fromJson(e));
        out.insertOrAssign(fromStd(it.key()), std::move(list));
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------- entries

void SearchIndexEntry::makeLowerCopies() const {
    // The copies are made once and not refreshed, so title and plainText must have their final
    // values before the first call of either getter.
    if (m_lowerReady)
        return;
    m_titleLower = title.toLower();
    m_plainTextLower = plainText.toLower();
    m_lowerReady = true;
}

const QString &SearchIndexEntry::titleLower() const {
    makeLowerCopies();
    return m_titleLower;
}

const QString &SearchIndexEntry::plainTextLower() const {
    makeLowerCopies();
    return m_plainTextLower;
}

Json SearchIndexEntry::toJson() const {
    Json j = Json::object();
    writeBase(j, *this);
    j["title"] = toStd(title);
    j["plain_text"] = toStd(plainText);
    // An empty list is left out here and fromJson() reads an empty array as no headings, so the
    // two cases become one after a round trip.
    if (headings && !headings->isEmpty())
        j["headings"] = toJsonArray(*headings);
    return j;
}

SearchIndexEntry SearchIndexEntry::fromJson(const Json &j) {
    SearchIndexEntry e;
    readBase(e, j);
    e.title = strict::text(j, "title");
    e.plainText = strict::text(j, "plain_text");
    if (const Json *hs = strict::optArray(j, "headings")) {
        QStringList list;
        for (const Json &h : *hs) {
            // Checked before get_ref, which raises the JSON library's own type error for anything
            // but text.
            if (!h.is_string())
                strict::wrongType("headings", "a list of text");
            list << fromStd(h.get_ref<const std::string &>());
        }
        if (!list.isEmpty())
            e.headings = std::move(list);
    }
    return e;
}

Json TagIndexEntry::toJson() const {
    Json j = Json::object();
    writeBase(j, *this);
    j["tag_id"] = toStd(tagId);
    j["is_static"] = isStatic;
    if (confidence)
        j["confidence"] = *confidence;
    return j;
}

TagIndexEntry TagIndexEntry::fromJson(const Json &j) {
    TagIndexEntry e;
    readBase(e, j);
    e.tagId = strict::text(j, "tag_id");
    e.isStatic = strict::boolean(j, "is_static", true);
    e.confidence = strict::optNumber(j, "confidence");
    return e;
}

Json ResourceIndexEntry::toJson() const {
    Json j = Json::object();
    writeBase(j, *this);
    j["resource_id"] = toStd(resourceId);
    j["resource_type"] = toStd(resourceType);
    putOpt(j, "block_id", blockId);
    return j;
}

ResourceIndexEntry ResourceIndexEntry::fromJson(const Json &j) {
    ResourceIndexEntry e;
    readBase(e, j);
    e.resourceId = strict::text(j, "resource_id");
    e.resourceType = strict::text(j, "resource_type", QStringLiteral("unknown"));
    e.blockId = strict::optText(j, "block_id");
    return e;
}

// Optional members stand between the required ones; the writeEntryText overload for this type has
// to keep the same order.
Json BacklinkIndexEntry::toJson() const {
    Json j = Json::object();
    writeBase(j, *this);
    j["target_note_id"] = toStd(targetNoteId);
    putOpt(j, "target_block_id", targetBlockId);
    j["ref_id"] = toStd(refId);
    putOpt(j, "context", context);
    putOpt(j, "source_block_id", sourceBlockId);
    putOpt(j, "target_heading", targetHeading);
    putOpt(j, "kind", kind);
    putOpt(j, "via_note_id", viaNoteId);
    return j;
}

BacklinkIndexEntry BacklinkIndexEntry::fromJson(const Json &j) {
    BacklinkIndexEntry e;
    readBase(e, j);
    e.targetNoteId = strict::text(j, "target_note_id");
    e.targetBlockId = strict::optText(j, "target_block_id");
    e.refId = strict::text(j, "ref_id");
    e.context = strict::optText(j, "context");
    e.sourceBlockId = strict::optText(j, "source_block_id");
    e.targetHeading = strict::optText(j, "target_heading");
    e.kind = strict::optText(j, "kind");
    e.viaNoteId = strict::optText(j, "via_note_id");
    return e;
}

// ---------------------------------------------------------------- record

DerivedIndex::DerivedIndex() : builtAt(QDateTime::currentMSecsSinceEpoch()) {}

DerivedIndex::DerivedIndex(qint64 version, qint64 builtAt, BacklinkMap backlinks, ResourceMap resources, TagMap tags,
                           SearchMap search)
    : version(version), builtAt(builtAt), backlinks(std::move(backlinks)), resources(std::move(resources)),
      tags(std::move(tags)), search(std::move(search)) {}

// Turns the map keyed by target into one keyed by source, the entry's noteId. If A links to B and
// C, its entries lie under B and C in backlinks and come together under A here. The entries are
// copied, so changes made to backlinks after the build do not show in it.
void DerivedIndex::buildOutgoingIndex() const {
    QHash<QString, QList<BacklinkIndexEntry>> out;
    for (const auto &[target, list] : backlinks)
        for (const BacklinkIndexEntry &e : list)
            out[e.noteId].append(e);
    m_outgoing = std::move(out);
}

QList<BacklinkIndexEntry> DerivedIndex::getBacklinksTo(const QString &noteId) const {
    const auto *list = backlinks.find(noteId);
    return list ? *list : QList<BacklinkIndexEntry>{};
}

QList<BacklinkIndexEntry> DerivedIndex::getOutgoingLinksFrom(const QString &noteId) const {
    // The first call goes through every backlink; later ones are a single hash lookup. An unknown
    // note gives an empty list.
    if (!m_outgoing)
        buildOutgoingIndex();
    return m_outgoing->value(noteId);
}

// Counts entries, not distinct notes: two entries from one note under this target make 2.
int DerivedIndex::getInDegree(const QString &noteId) const {
    const auto *list = backlinks.find(noteId);
    return list ? int(list->size()) : 0;
}

int DerivedIndex::getOutDegree(const QString &noteId) const {
    return int(getOutgoingLinksFrom(noteId).size());
}

// No map is keyed by note for tags, so this scans the entries of every tag. The break lists a tag
// once even if the note has several entries under it.
QStringList DerivedIndex::getTagsForNote(const QString &noteId) const {
    QStringList out;
    for (const auto &[tagId, list] : tags)
        for (const TagIndexEntry &e : list)
            if (e.noteId == noteId) {
                out << tagId;
                break;
            }
    return out;
}

QList<TagIndexEntry> DerivedIndex::getNotesWithTag(const QString &tagId) const {
    const auto *list = tags.find(tagId);
    return list ? *list : QList<TagIndexEntry>{};
}

// A list of pairs keeps the order fixed for statsText(). The search map holds one entry per key,
// so its size is already its entry count.
QList<std::pair<QString, qint64>> DerivedIndex::stats() const {
    auto entries = [](const auto &map) {
        qint64 n = 0;
        for (const auto &item : map)
            n += item.second.size();
        return n;
    };
    return {
        {QStringLiteral("backlink_targets"), backlinks.size()}, {QStringLiteral("backlink_entries"), entries(backlinks)},
        {QStringLiteral("resource_ids"), resources.size()},     {QStringLiteral("resource_entries"), entries(resources)},
        {QStringLiteral("tag_ids"), tags.size()},               {QStringLiteral("tag_entries"), entries(tags)},
        {QStringLiteral("search_entries"), search.size()},
    };
}

QString DerivedIndex::statsText() const {
    QStringList parts;
    for (const auto &[key, count] : stats())
        parts << key + QLatin1Char('=') + QString::number(count);
    return parts.join(QLatin1Char(' '));
}

Json DerivedIndex::toJson() const {
    Json j = Json::object();
    j["version"] = version;
    j["built_at"] = builtAt;
    j["backlinks"] = listMapToJson(backlinks);
    j["resources"] = listMapToJson(resources);
    j["tags"] = listMapToJson(tags);
    Json s = Json::object();
    for (const auto &[noteId, entry] : search)
        appendMember(s, toStd(noteId), entry.toJson());
    j["search"] = std::move(s);
    return j;
}

DerivedIndex DerivedIndex::fromJson(const Json &j) {
    if (!j.is_object())
        throw FormatError(QStringLiteral("the derived index is not an object"));
    // Passing the stored time matters, as the default constructor would set the current one. The
    // version is only carried along here, not judged.
    DerivedIndex out(strict::integer(j, "version", 1), strict::integer(j, "built_at", 0));
    out.backlinks = listMapFromJson<BacklinkIndexEntry>(j, "backlinks");
    out.resources = listMapFromJson<ResourceIndexEntry>(j, "resources");
    out.tags = listMapFromJson<TagIndexEntry>(j, "tags");
    if (const Json *s = strict::optObject(j, "search")) {
        out.search.reserve(qsizetype(s->size()));
        for (auto it = s->begin(); it != s->end(); ++it)
            out.search.insertOrAssign(fromStd(it.key()), SearchIndexEntry::fromJson(it.value()));
    }
    return out;
}

namespace {

// Appends texts to one buffer as JSON strings, UTF-16 straight to escaped UTF-8 in one pass,
// byte for byte as dumpJson writes the same texts. A text with a lone surrogate half or a
// control character written as \u00XX is left to the general writer.
class TextWriter {
public:
    explicit TextWriter(QByteArray &out) : m_out(out) {}
    QByteArray &out() { return m_out; }

    void text(QStringView v) {
        // The four-unit step below takes the lowest 16 bits of a loaded word as the first unit,
        // which holds only on a little-endian machine.
        static_assert(std::endian::native == std::endian::little);
        // Start of this text in the buffer; textThroughUtf8() cuts back to it when the fast pass
        // has to give up.
        const qsizetype base = m_out.size();
        // Each UTF-16 unit makes at most three bytes (a pair four); the quotes two more.
        m_out.resize(base + 3 * v.size() + 2);
        // From here to the truncate at the end, bytes go through this raw pointer. Nothing may
        // append to m_out in between, since a reallocation would leave the pointer dangling.
        char *d = m_out.data() + base;
        *d++ = '"';
        const char16_t *p = v.utf16();
        const char16_t *const end = p + v.size();
        while (p < end) {
            // Four plain ASCII units at a time: none a quote, a backslash or below 0x20.
            while (end - p >= 4) {
                // Holds a 1 in each of the four 16-bit lanes, so multiplying it by a constant puts
                // that constant into every lane.
                constexpr std::uint64_t ones = 0x0001'0001'0001'0001ULL;
                std::uint64_t w;
                // memcpy reads the four units without any demand on the alignment of p.
                std::memcpy(&w, p, 8);
                // A bit at 7 or above in some lane means a unit of 0x80 or more, which the slow
                // path encodes.
                if (w & (ones * 0xFF80))
                    break;
                // The XOR leaves a lane zero exactly where the unit is the searched character.
                const std::uint64_t quote = w ^ (ones * '"');
                const std::uint64_t backslash = w ^ (ones * '\\');
                // Subtracting 1 sets a lane's top bit only if the lane was zero: a quote gives 0 -
                // 1 = 0xFFFF, while 'a' gives 0x61 ^ 0x22 = 0x43, then 0x42. A borrow can also
                // mark the lane above a zero one, but then a match exists anyway.
                if ((((quote - ones) & ~quote) | ((backslash - ones) & ~backslash)) & (ones * 0x8000))
                    break;
                // Adding 0x60 sets bit 7 just for units from 0x20 up: 0x20 gives 0x80, 0x1F gives
                // 0x7F. The largest sum, 0x7F + 0x60 = 0xDF, stays within its lane.
                if (((w + ones * 0x60) & (ones * 0x80)) != ones * 0x80)
                    break;
                // Each lane is below 0x80 by now, so its low byte is the whole character and also
                // its UTF-8 form.
                d[0] = char(w);
                d[1] = char(w >> 16);
                d[2] = char(w >> 32);
                d[3] = char(w >> 48);
                d += 4;
                p += 4;
            }
            // The fast loop may have used up the text exactly; reading on would pass its end.
            if (p == end)
                break;
            // One character takes the slow path, then the fast loop is tried again.
            const char16_t c = *p++;
            if (c < 0x80) {
                const char escape = escapeFor(c);
                if (escape) {
                    *d++ = '\\';
                    *d++ = escape;
                } else if (c < 0x20) {
                    // Only control characters without a short escape get here; the whole text is
                    // started over.
                    return textThroughUtf8(v, base);
                } else {
                    *d++ = char(c);
                }
            } else if (c < 0x800) {
                *d++ = char(0xC0 | (c >> 6));
                *d++ = char(0x80 | (c & 0x3F));
            } else if (QChar::isSurrogate(c)) {
                // A high half is valid only with a low half right after it; a low half met first
                // is alone as well.
                if (!QChar::isHighSurrogate(c) || p == end || !QChar::isLowSurrogate(*p))
                    return textThroughUtf8(v, base);
                // The pair D83D DE00 gives U+1F600 and the bytes F0 9F 98 80.
                const char32_t u = QChar::surrogateToUcs4(c, *p++);
                *d++ = char(0xF0 | (u >> 18));
                *d++ = char(0x80 | ((u >> 12) & 0x3F));
                *d++ = char(0x80 | ((u >> 6) & 0x3F));
                *d++ = char(0x80 | (u & 0x3F));
            } else {
                *d++ = char(0xE0 | (c >> 12));
                *d++ = char(0x80 | ((c >> 6) & 0x3F));
                *d++ = char(0x80 | (c & 0x3F));
            }
        }
        *d++ = '"';
        // Gives back the unused part of the worst-case room: "abc" reserved 11 bytes and keeps 5.
        // The capacity stays for the next text.
        m_out.truncate(d - m_out.constData());
    }
    void integer(qint64 v) {
        // The longest qint64 takes 20 characters, sign included. to_chars writes no terminator, so
        // the length comes from the end pointer.
        char digits[24];
        const auto r = std::to_chars(digits, digits + sizeof digits, v);
        m_out.append(digits, r.ptr - digits);
    }

private:
    // The letter after the backslash for characters with a short escape; 0 for others.
    static char escapeFor(char16_t c) {
        switch (c) {
        case '"':
            return '"';
        case '\\':
            return '\\';
        case '\b':
            return 'b';
        case '\t':
            return 't';
        case '\n':
            return 'n';
        case '\f':
            return 'f';
        case '\r':
            return 'r';
        default:
            return 0;
        }
    }
    void textThroughUtf8(QStringView v, qsizetype base) {
        // Drops everything written for this text, the opening quote included, because the general
        // writer produces it anew.
        m_out.truncate(base);
        const QByteArray utf8 = v.toUtf8();
        appendJsonString(m_out, std::string_view(utf8.constData(), size_t(utf8.size())));
    }

    QByteArray &m_out;
};

// Writes one JSON object member by member, as dumpJson writes the object the entries'
// toJson() build (keys in the same order, the same escapes and numbers).
class ObjectText {
public:
    // The destructor writes the closing brace, so an object ends where its scope ends. Anything
    // that follows the object in the buffer must be appended after that.
    explicit ObjectText(TextWriter &w) : m_w(w) { m_w.out().append('{'); }
    ~ObjectText() { m_w.out().append('}'); }
    ObjectText(const ObjectText &) = delete;
    ObjectText &operator=(const ObjectText &) = delete;

    // The member's name; its value is written next. Names are plain ASCII.
    TextWriter &name(const char *key) {
        separate();
        m_w.out().append('"').append(key).append("\":");
        return m_w;
    }
    void text(const char *key, const QString &v) { name(key).text(v); }
    void optText(const char *key, const std::optional<QString> &v) {
        if (v)
            text(key, *v);
    }
    void integer(const char *key, qint64 v) { name(key).integer(v); }
    void boolean(const char *key, bool v) { name(key).out().append(v ? "true" : "false"); }
    // Goes through the general JSON writer so that a double gets the same digits as in the tree's
    // text.
    void number(const char *key, double v) { appendJson(name(key).out(), Json(v)); }

private:
    void separate() {
        // A comma goes before each member but the first, so optional members can be left out
        // without upsetting the punctuation.
        if (!m_first)
            m_w.out().append(',');
        m_first = false;
    }
    TextWriter &m_w;
    bool m_first = true;
};

// Same members and order as writeBase().
void writeBaseText(ObjectText &o, const IndexEntry &e) {
    o.text("note_id", e.noteId);
    o.integer("updated_at", e.updatedAt);
}

void writeEntryText(TextWriter &w, const SearchIndexEntry &e) {
    ObjectText o(w);
    writeBaseText(o, e);
    o.text("title", e.title);
    o.text("plain_text", e.plainText);
    // The same condition as in toJson(): an empty list is left out, not written as [].
    if (e.headings && !e.headings->isEmpty()) {
        o.name("headings").out().append('[');
        for (qsizetype i = 0; i < e.headings->size(); ++i) {
            if (i > 0)
                w.out().append(',');
            w.text(e.headings->at(i));
        }
        w.out().append(']');
    }
}

void writeEntryText(TextWriter &w, const TagIndexEntry &e) {
    ObjectText o(w);
    writeBaseText(o, e);
    o.text("tag_id", e.tagId);
    o.boolean("is_static", e.isStatic);
    if (e.confidence)
        o.number("confidence", *e.confidence);
}

void writeEntryText(TextWriter &w, const ResourceIndexEntry &e) {
    ObjectText o(w);
    writeBaseText(o, e);
    o.text("resource_id", e.resourceId);
    o.text("resource_type", e.resourceType);
    o.optText("block_id", e.blockId);
}

void writeEntryText(TextWriter &w, const BacklinkIndexEntry &e) {
    ObjectText o(w);
    writeBaseText(o, e);
    o.text("target_note_id", e.targetNoteId);
    o.optText("target_block_id", e.targetBlockId);
    o.text("ref_id", e.refId);
    o.optText("context", e.context);
    o.optText("source_block_id", e.sourceBlockId);
    o.optText("target_heading", e.targetHeading);
    o.optText("kind", e.kind);
    o.optText("via_note_id", e.viaNoteId);
}

// This overload and the one for a single search entry let appendMapText() treat both kinds of map
// alike.
template <typename Entry> void writeValueText(TextWriter &w, const QList<Entry> &list) {
    w.out().append('[');
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0)
            w.out().append(',');
        writeEntryText(w, list.at(i));
    }
    w.out().append(']');
}

void writeValueText(TextWriter &w, const SearchIndexEntry &e) {
    writeEntryText(w, e);
}

// About the length of an entry's text: its texts' lengths (a UTF-16 unit makes one byte for
// the ASCII most texts are) and room for names, numbers and punctuation.
qsizetype optSize(const std::optional<QString> &v) {
    // The 24 covers comma, quoted name, colon and value quotes; source_block_id, among the longest
    // names, needs 21.
    return v ? v->size() + 24 : 0;
}
qsizetype textSizeEstimate(const SearchIndexEntry &e) {
    qsizetype n = 96 + e.noteId.size() + e.title.size() + e.plainText.size();
    // Each heading adds two quotes and a comma to its length.
    if (e.headings)
        for (const QString &h : *e.headings)
            n += h.size() + 3;
    return n;
}
qsizetype textSizeEstimate(const TagIndexEntry &e) {
    return 96 + e.noteId.size() + e.tagId.size();
}
qsizetype textSizeEstimate(const ResourceIndexEntry &e) {
    return 96 + e.noteId.size() + e.resourceId.size() + e.resourceType.size() + optSize(e.blockId);
}
qsizetype textSizeEstimate(const BacklinkIndexEntry &e) {
    return 96 + e.noteId.size() + e.targetNoteId.size() + e.refId.size() + optSize(e.targetBlockId) +
           optSize(e.context) + optSize(e.sourceBlockId) + optSize(e.targetHeading) + optSize(e.kind) +
           optSize(e.viaNoteId);
}
template <typename Entry> qsizetype textSizeEstimate(const QList<Entry> &list) {
    qsizetype n = 2;
    for (const Entry &e : list)
        n += textSizeEstimate(e) + 1;
    return n;
}
template <typename Map> qsizetype membersSizeEstimate(const Map &map, qsizetype from, qsizetype to) {
    // Two for the braces; each key then adds its quotes, a colon and a comma, which makes the 4
    // below.
    qsizetype n = 2;
    auto it = std::next(map.begin(), from);
    for (qsizetype i = from; i < to; ++i, ++it)
        n += it->first.size() + 4 + textSizeEstimate(it->second);
    return n;
}

// Room for a text of about `bytes`, with some to spare for texts that are not ASCII.
void reserveText(QByteArray &out, qsizetype bytes) {
    // An eighth is added, so 800 bytes ask for 900. Too low an estimate costs a reallocation, not
    // a wrong text.
    reserveLargeBuffer(out, bytes + bytes / 8);
}

// Members [from, to) of a map, comma-separated, without the braces.
template <typename Map> void writeMembersText(QByteArray &out, const Map &map, qsizetype from, qsizetype to) {
    TextWriter w(out);
    auto it = std::next(map.begin(), from);
    for (qsizetype i = from; i < to; ++i, ++it) {
        if (i > from)
            out.append(',');
        w.text(it->first);
        out.append(':');
        writeValueText(w, it->second);
    }
}

// A map of this many members is written in parts on worker threads, each into its own
// buffer, and the parts joined in order.
constexpr qsizetype kSplitMembers = 2'048;
constexpr qsizetype kMaxParts = 4;

template <typename Map> void appendMapText(QByteArray &out, const Map &map) {
    out.append('{');
    const qsizetype n = map.size();
    // hardware_concurrency() may return 0 when the number is unknown, and the clamp raises that to
    // 1. With eight hardware threads, 2047 members are written in one part and 2048 in four.
    const qsizetype parts =
        n < kSplitMembers ? 1 : std::clamp<qsizetype>(qsizetype(std::thread::hardware_concurrency()), 1, kMaxParts);
    if (parts == 1) {
        writeMembersText(out, map, 0, n);
    } else {
        // Rounded up so that the parts cover all members: 2050 in four parts gives 513 three times
        // and then 511.
        const qsizetype per = (n + parts - 1) / parts;
        std::vector<std::future<QByteArray>> rest;
        // Starts at the second part, because the calling thread writes the first one itself.
        for (qsizetype from = per; from < n; from += per) {
            const qsizetype to = std::min(n, from + per);
            // The async policy forces a thread instead of deferring the work to get(). The map is
            // captured by reference, so it must not change meanwhile; it cannot go away first,
            // since a future from std::async waits in its destructor.
            rest.push_back(std::async(std::launch::async, [&map, from, to] {
                QByteArray text;
                reserveText(text, membersSizeEstimate(map, from, to));
                writeMembersText(text, map, from, to);
                return text;
            }));
        }
        // Goes straight into the result while the workers run, which is possible because they
        // write only to their own buffers.
        writeMembersText(out, map, 0, std::min(per, n));
        std::vector<QByteArray> texts;
        texts.reserve(rest.size());
        qsizetype total = out.size() + 1;
        for (auto &part : rest) {
            // Waits for the parts in the order they were started, which keeps the map's order
            // whichever thread ends first. An exception from a worker is rethrown here.
            texts.push_back(part.get());
            total += texts.back().size() + 1;
        }
        out.reserve(total);
        // A range is started only when from < n, so no part is empty and the comma before each is
        // right.
        for (const QByteArray &text : texts)
            out.append(',').append(text);
    }
    out.append('}');
}

} // namespace

// The record of a large vault is tens of megabytes: its text is written straight from the
// entries, without building the JSON tree that toJson() gives, and its large maps in parts
// on worker threads.
QByteArray DerivedIndex::toJsonText() const {
    QByteArray out;
    // Sized for the whole record up front, so that appending the maps seldom has to move a large
    // buffer.
    reserveText(out, 128 + membersSizeEstimate(backlinks, 0, backlinks.size()) +
                         membersSizeEstimate(resources, 0, resources.size()) + membersSizeEstimate(tags, 0, tags.size()) +
                         membersSizeEstimate(search, 0, search.size()));
    TextWriter w(out);
    {
        // The inner block makes the destructor add the closing brace before the return; in the
        // function's own scope it could run after the result had been taken from the buffer.
        ObjectText o(w);
        o.integer("version", version);
        o.integer("built_at", builtAt);
        // name() writes the key and hands back the writer, so the map's text lands right behind
        // the colon.
        appendMapText(o.name("backlinks").out(), backlinks);
        appendMapText(o.name("resources").out(), resources);
        appendMapText(o.name("tags").out(), tags);
        appendMapText(o.name("search").out(), search);
    }
    return out;
}

} // namespace zd
