/*
 * Reads and writes slide decks as JSON, finds the deck stored in a note document, and edits slide
 * order and table rows and columns in place. The typed readers take a missing or null value as the
 * default and throw FormatError on a wrong type, while unfit list elements and nested parts that
 * are not objects are skipped. Reading runs from the deck through its slides to bullets, emphasis
 * and media, and writing takes the same path. The table helpers work directly on the JSON rows.
 */
#include "models/slides/deck_record.h"

#include "models/note/legacy_resource_id.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zd {

namespace {

// Callers use the value right after their type check, so they rely on this not returning.
[[noreturn]] void wrongType(const char *key, const char *expected) {
    throw FormatError(QStringLiteral("deck: \"%1\" must be %2").arg(QLatin1String(key), QLatin1String(expected)));
}

bool absent(const Json &obj, const char *key) {
    auto it = obj.find(key);
    return it == obj.end() || it->is_null();
}

std::optional<QString> optText(const Json &obj, const char *key) {
    if (absent(obj, key))
        return std::nullopt;
    const Json &v = obj.at(key);
    if (!v.is_string())
        wrongType(key, "a text");
    return fromStd(v.get<std::string>());
}

QString textOf(const Json &obj, const char *key, const QString &fallback = {}) {
    return optText(obj, key).value_or(fallback);
}

// A number cut toward zero to an integer, kept inside the int range.
int truncatedInt(double v) {
    // NaN and infinity have no integer counterpart, and casting them would be undefined behaviour.
    if (!std::isfinite(v))
        return 0;
    const double t = std::trunc(v);
    // The clamp has to come before the cast, because converting an out-of-range double to int is
    // undefined. So 3e9 becomes 2147483647, while -2.7 simply becomes -2.
    return int(std::clamp(t, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

int integer(const Json &obj, const char *key, int fallback) {
    if (absent(obj, key))
        return fallback;
    const Json &v = obj.at(key);
    if (!v.is_number())
        wrongType(key, "a number");
    if (v.is_number_integer()) {
        // 64-bit integers go through double to reach the same clamp. Nothing is lost for values
        // that fit, since a double holds every 32-bit int exactly.
        const auto i = v.is_number_unsigned() ? double(v.get<std::uint64_t>()) : double(v.get<std::int64_t>());
        return truncatedInt(i);
    }
    return truncatedInt(v.get<double>());
}

// The result points into obj, so it must not outlive it; nullptr lets callers skip a missing list.
const Json *array(const Json &obj, const char *key) {
    if (absent(obj, key))
        return nullptr;
    const Json &v = obj.at(key);
    if (!v.is_array())
        wrongType(key, "a list");
    return &v;
}

// A value that is not an object counts as missing.
const Json *objectOrNone(const Json &obj, const char *key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_object() ? &*it : nullptr;
}

QStringList textElements(const Json &obj, const char *key) {
    QStringList out;
    if (const Json *list = array(obj, key))
        for (const Json &e : *list)
            if (e.is_string())
                out.append(fromStd(e.get<std::string>()));
    return out;
}

void requireObject(const Json &json, const char *what) {
    if (!json.is_object())
        throw FormatError(QStringLiteral("deck: %1 must be an object").arg(QLatin1String(what)));
}

} // namespace

DeckBullet DeckBullet::fromJson(const Json &json) {
    requireObject(json, "bullet");
    return DeckBullet{textOf(json, "text"), integer(json, "level", 0)};
}

// Accepts a bullet as plain text or as an object, and drops blank ones. Plain text is trimmed,
// while the object form is only tested for blankness and keeps its spaces: "  Costs " becomes
// "Costs", but the same text under "text" stays as it is.
std::optional<DeckBullet> DeckBullet::fromAny(const Json &value) {
    if (value.is_string()) {
        const QString t = fromStd(value.get<std::string>()).trimmed();
        if (t.isEmpty())
            return std::nullopt;
        return DeckBullet{t, 0};
    }
    if (value.is_object()) {
        DeckBullet b = fromJson(value);
        if (b.text.trimmed().isEmpty())
            return std::nullopt;
        return b;
    }
    return std::nullopt;
}

Json DeckBullet::toJson() const {
    Json j = Json::object();
    j["text"] = toStd(text);
    // Level 0 is left out because fromJson defaults to it. The result is an object even for a
    // bullet that was read from plain text.
    if (level != 0)
        j["level"] = level;
    return j;
}

DeckEmphasis DeckEmphasis::fromJson(const Json &json) {
    requireObject(json, "emphasis");
    return DeckEmphasis{textOf(json, "value"), optText(json, "label")};
}

Json DeckEmphasis::toJson() const {
    Json j = Json::object();
    j["value"] = toStd(value);
    if (label)
        j["label"] = toStd(*label);
    return j;
}

DeckMedia DeckMedia::fromJson(const Json &json) {
    requireObject(json, "media");
    DeckMedia m;
    // The id kept is what the conversion returns, so toJson writes that result and not necessarily
    // the text that was read.
    m.resourceId = resourceIdFromLegacyStoragePath(textOf(json, "resource_id"));
    m.mime = optText(json, "mime");
    m.caption = optText(json, "caption");
    m.fit = textOf(json, "fit", QStringLiteral("contain"));
    return m;
}

Json DeckMedia::toJson() const {
    Json j = Json::object();
    j["resource_id"] = toStd(resourceId);
    if (mime)
        j["mime"] = toStd(*mime);
    if (caption)
        j["caption"] = toStd(*caption);
    // This default must match the one in fromJson; changing only one of them would alter the
    // meaning of stored media without a "fit".
    if (fit != QLatin1String("contain"))
        j["fit"] = toStd(fit);
    return j;
}

DeckSlide::DeckSlide(QString id_, QString layout_, DeckSlideArgs args)
    : id(std::move(id_)), layout(std::move(layout_)), title(std::move(args.title)), subtitle(std::move(args.subtitle)),
      bullets(std::move(args.bullets)), body(std::move(args.body)), emphasis(std::move(args.emphasis)),
      media(std::move(args.media)), table(std::move(args.table)), speakerNotes(std::move(args.speakerNotes)),
      sourceNoteIds(std::move(args.sourceNoteIds)), sourceBlockIds(std::move(args.sourceBlockIds)) {}

DeckSlide DeckSlide::fromJson(const Json &json) {
    requireObject(json, "slide");
    DeckSlide s;
    s.id = textOf(json, "id");
    s.layout = textOf(json, "layout", QStringLiteral("bullets"));
    s.title = textOf(json, "title");
    s.subtitle = optText(json, "subtitle");
    if (const Json *list = array(json, "bullets"))
        for (const Json &e : *list)
            if (auto b = DeckBullet::fromAny(e))
                s.bullets.append(*b);
    s.body = optText(json, "body");
    if (const Json *e = objectOrNone(json, "emphasis"))
        s.emphasis = DeckEmphasis::fromJson(*e);
    if (const Json *m = objectOrNone(json, "media"))
        s.media = DeckMedia::fromJson(*m);
    // The table stays JSON and its rows are not checked here, which is why the table helpers below
    // test the type of what they are given.
    if (const Json *t = objectOrNone(json, "table"))
        s.table = OwnedJson(*t);
    s.speakerNotes = textOf(json, "speaker_notes");
    s.sourceNoteIds = textElements(json, "source_note_ids");
    s.sourceBlockIds = textElements(json, "source_block_ids");
    return s;
}

// Builds a new object from the known fields, so slide keys that fromJson does not read are gone
// after a round trip. Id, layout and title are written even when empty.
Json DeckSlide::toJson() const {
    Json j = Json::object();
    j["id"] = toStd(id);
    j["layout"] = toStd(layout);
    j["title"] = toStd(title);
    if (subtitle)
        j["subtitle"] = toStd(*subtitle);
    if (!bullets.isEmpty()) {
        Json list = Json::array();
        for (const DeckBullet &b : bullets)
            list.push_back(b.toJson());
        j["bullets"] = std::move(list);
    }
    if (body)
        j["body"] = toStd(*body);
    if (emphasis)
        j["emphasis"] = emphasis->toJson();
    if (media)
        j["media"] = media->toJson();
    if (table)
        j["table"] = table->get();
    if (!speakerNotes.isEmpty())
        j["speaker_notes"] = toStd(speakerNotes);
    if (!sourceNoteIds.isEmpty())
        j["source_note_ids"] = toJsonArray(sourceNoteIds);
    if (!sourceBlockIds.isEmpty())
        j["source_block_ids"] = toJsonArray(sourceBlockIds);
    return j;
}

DeckSpec DeckSpec::fromJson(const Json &json) {
    requireObject(json, "deck");
    DeckSpec d;
    // Nothing here branches on the version; it is carried along and written back.
    d.version = integer(json, "version", 1);
    d.title = textOf(json, "title");
    d.subtitle = optText(json, "subtitle");
    d.theme = textOf(json, "theme", QStringLiteral("editorial"));
    d.aspectRatio = textOf(json, "aspect_ratio", QStringLiteral("16:9"));
    d.audience = optText(json, "audience");
    if (const Json *list = array(json, "slides"))
        for (const Json &e : *list)
            if (e.is_object())
                d.slides.append(DeckSlide::fromJson(e));
    return d;
}

Json DeckSpec::toJson() const {
    Json j = Json::object();
    j["version"] = version;
    j["title"] = toStd(title);
    if (subtitle)
        j["subtitle"] = toStd(*subtitle);
    j["theme"] = toStd(theme);
    j["aspect_ratio"] = toStd(aspectRatio);
    if (audience)
        j["audience"] = toStd(*audience);
    // Unlike the lists inside a slide, this one is written even when empty.
    Json list = Json::array();
    for (const DeckSlide &s : slides)
        list.push_back(s.toJson());
    j["slides"] = std::move(list);
    return j;
}

// Returns the first deck block whose "deck_data" is an object, or nullptr. The pointer leads into
// primary, so it is valid only while that document lives and is not changed.
const Json *deckDataOfDocument(const Json &primary) {
    if (!primary.is_object())
        return nullptr;
    auto doc = primary.find("doc");
    if (doc == primary.end() || !doc->is_object())
        return nullptr;
    auto blocks = doc->find("blocks");
    if (blocks == doc->end() || !blocks->is_object())
        return nullptr;
    // Blocks are visited in the order of the block map, not in that of the "root" list. A deck
    // block without usable data is passed over and the search goes on.
    for (const Json &block : *blocks) {
        if (!block.is_object())
            continue;
        auto type = block.find("type");
        if (type == block.end() || !type->is_string() || type->get<std::string>() != "deck")
            continue;
        auto content = block.find("content");
        if (content == block.end() || !content->is_object())
            continue;
        auto data = content->find("deck_data");
        if (data != content->end() && data->is_object())
            return &*data;
    }
    return nullptr;
}

int reorderDeckSlides(QList<DeckSlide> &slides, int from, int to) {
    const int n = int(slides.size());
    // Also catches an empty list, so the clamp below never gets an upper bound of -1.
    if (from < 0 || from >= n)
        return from;
    // Here `to` is a gap counted before the slide is taken out, so a move towards the end lands
    // one lower. With five slides, from 1 to 4 ends at index 3, from 3 to 1 ends at 1, and from 0
    // to 5 ends at 4. The caller gets the final index back.
    const int target = std::clamp(from < to ? to - 1 : to, 0, n - 1);
    slides.move(from, target);
    return target;
}

// Makes three rows of two empty cells. The helpers below expect the "rows" list inside this object
// and do nothing when given the object itself.
Json newDeckTable() {
    Json rows = Json::array();
    for (int r = 0; r < 3; ++r)
        rows.push_back(Json::array({"", ""}));
    Json table = Json::object();
    table["rows"] = std::move(rows);
    return table;
}

// Rows may differ in length, so the longest one counts: lengths 1 and 3 give 3. Anything that is
// not a list of rows gives 0.
int deckTableColumnCount(const Json &rows) {
    std::size_t longest = 0;
    if (rows.is_array())
        for (const Json &row : rows)
            if (row.is_array())
                longest = std::max(longest, row.size());
    return int(longest);
}

void addDeckTableRow(Json &rows) {
    if (!rows.is_array())
        return;
    // At least one cell, so that a table without rows, or with only empty ones, still gets a cell
    // to fill.
    const int cells = std::max(1, deckTableColumnCount(rows));
    Json row = Json::array();
    for (int i = 0; i < cells; ++i)
        row.push_back("");
    rows.push_back(std::move(row));
}

void addDeckTableColumn(Json &rows) {
    if (!rows.is_array())
        return;
    // Each row grows by one cell at its own end, so uneven rows stay uneven: lengths 1 and 3
    // become 2 and 4.
    for (Json &row : rows)
        if (row.is_array())
            row.push_back("");
}

void removeDeckTableRow(Json &rows, int index) {
    // The last remaining row cannot be removed, and an index outside the list changes nothing.
    if (!rows.is_array() || rows.size() <= 1 || index < 0 || std::size_t(index) >= rows.size())
        return;
    rows.erase(rows.begin() + index);
}

void removeDeckTableColumn(Json &rows, int index) {
    // Refused when the longest row has a single cell, so that a table keeps at least one column.
    if (!rows.is_array() || deckTableColumnCount(rows) <= 1 || index < 0)
        return;
    for (Json &row : rows)
        if (row.is_array() && std::size_t(index) < row.size())
            row.erase(row.begin() + index);
}

} // namespace zd
