/*
 * Keeps recognised text in an ordered map of notes, each holding an ordered map of blob names to
 * entries, and turns the whole to and from JSON. Loading is strict about schema and recogniser,
 * where a mismatch rejects the cache, and lenient below that, where a malformed entry is skipped
 * and the others still load. Eviction ranks entries by write time across all notes together.
 * Putting an entry does not enforce the bound, so the caller runs the eviction after it.
 */
#include "core/ink_text/ink_text_cache.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

// Appends a member whose key is known to be new, without the ordered map's linear search.
void appendMember(Json &object, const QString &key, Json value) {
    // Goes straight to the vector under the ordered object, so a repeated key would not be noticed
    // and would be written twice.
    object.get_ref<Json::object_t &>().emplace_back(toStd(key), std::move(value));
}

} // namespace

Json InkTextEntry::toJson() const {
    Json j = Json::object();
    appendMember(j, QStringLiteral("sha"), toStd(sha));
    appendMember(j, QStringLiteral("text"), toStd(text));
    appendMember(j, QStringLiteral("at"), at);
    appendMember(j, QStringLiteral("boxes"), toStd(boxes));
    appendMember(j, QStringLiteral("rec"), rec);
    // Entries without stroke ids leave the member out; reading then gives the same empty list.
    if (!ls.isEmpty()) {
        Json lines = Json::array();
        for (const QList<qint64> &ids : ls) {
            Json one = Json::array();
            for (qint64 id : ids)
                one.push_back(id);
            lines.push_back(std::move(one));
        }
        appendMember(j, QStringLiteral("ls"), std::move(lines));
    }
    return j;
}

std::optional<InkTextEntry> InkTextEntry::fromJson(const Json &value) {
    if (!value.is_object())
        return std::nullopt;
    // The hash and the text are required: without them an entry could neither be matched to its
    // blob nor searched. The other members fall back to their defaults.
    const auto sha = value.find("sha");
    const auto text = value.find("text");
    if (sha == value.end() || text == value.end() || !sha->is_string() || !text->is_string())
        return std::nullopt;
    InkTextEntry e;
    e.sha = fromStd(sha->get_ref<const std::string &>());
    e.text = fromStd(text->get_ref<const std::string &>());
    if (const auto at = value.find("at"); at != value.end() && at->is_number()) {
        const double v = at->get<double>();
        // Converting a double outside qint64's range is undefined, so it is clamped to 9.0e18,
        // just under the limit of about 9.22e18. A non-finite time becomes 0 and ranks as very
        // old.
        e.at = std::isfinite(v) ? qint64(std::clamp(v, -9.0e18, 9.0e18)) : 0;
    }
    if (const auto boxes = value.find("boxes"); boxes != value.end() && boxes->is_string())
        e.boxes = fromStd(boxes->get_ref<const std::string &>());
    // Only a literal false clears the flag; a missing member or one of another type leaves it
    // true.
    if (const auto rec = value.find("rec"); rec != value.end())
        e.rec = !(rec->is_boolean() && !rec->get<bool>());
    if (const auto ls = value.find("ls"); ls != value.end() && ls->is_array()) {
        for (const Json &element : *ls) {
            QList<qint64> ids;
            if (element.is_array())
                for (const Json &n : element)
                    if (n.is_number()) {
                        const double v = n.get<double>();
                        if (std::isfinite(v))
                            ids << qint64(std::clamp(v, -9.0e18, 9.0e18));
                    }
            // Appended even when the element was not an array, so that list i still belongs to
            // line i of the text.
            e.ls << ids;
        }
    }
    return e;
}

std::optional<InkTextEntry> InkTextCache::get(const QString &noteId, const QString &blobName) const {
    const OrderedMap<InkTextEntry> *blobs = m_notes.find(noteId);
    if (!blobs)
        return std::nullopt;
    const InkTextEntry *e = blobs->find(blobName);
    return e ? std::optional<InkTextEntry>(*e) : std::nullopt;
}

void InkTextCache::put(const QString &noteId, const QString &blobName, InkTextEntry entry) {
    m_notes[noteId].insert(blobName, std::move(entry));
}

void InkTextCache::removeNote(const QString &noteId) {
    m_notes.remove(noteId);
}

int InkTextCache::entryCount() const {
    int n = 0;
    for (const auto &[note, blobs] : m_notes)
        n += int(blobs.size());
    return n;
}

void InkTextCache::evictIfNeeded() {
    const int count = entryCount();
    if (count <= kMaxEntries)
        return;
    struct Age {
        qint64 at;
        size_t order; // position over all entries: the earlier one goes first among equal times
        QString note;
        QString blob;
    };
    std::vector<Age> ages;
    ages.reserve(size_t(count));
    for (const auto &[note, blobs] : m_notes)
        for (const auto &[blob, entry] : blobs)
            ages.push_back({entry.at, ages.size(), note, blob});
    // At least 1 here, which keeps drop - 1 a valid index. With 4003 entries drop is 3:
    // nth_element settles index 2, and indexes 0 to 2 then hold the three oldest in no particular
    // order.
    const size_t drop = size_t(count - kMaxEntries);
    std::nth_element(ages.begin(), ages.begin() + std::ptrdiff_t(drop - 1), ages.end(), [](const Age &a, const Age &b) {
        return a.at != b.at ? a.at < b.at : a.order < b.order;
    });
    // Grouped by note so that each affected note is filtered in one pass.
    QHash<QString, QSet<QString>> gone;
    for (size_t i = 0; i < drop; ++i)
        gone[ages[i].note].insert(ages[i].blob);
    m_notes.removeIf([&gone](const QString &note, OrderedMap<InkTextEntry> &blobs) {
        const auto it = gone.constFind(note);
        if (it == gone.cend())
            return false;
        blobs.removeIf([&it](const QString &blob, const InkTextEntry &) { return it->contains(blob); });
        // Returning true removes the note itself, so hasNote does not report a note whose entries
        // are all gone.
        return blobs.isEmpty();
    });
}

Json InkTextCache::toJson() const {
    Json notes = Json::object();
    for (const auto &[note, blobs] : m_notes) {
        Json entries = Json::object();
        for (const auto &[blob, entry] : blobs)
            appendMember(entries, blob, entry.toJson());
        appendMember(notes, note, std::move(entries));
    }
    Json j = Json::object();
    appendMember(j, QStringLiteral("schema"), toStd(kSchema));
    appendMember(j, QStringLiteral("recognizer"), toStd(m_recognizer));
    appendMember(j, QStringLiteral("notes"), std::move(notes));
    return j;
}

std::optional<InkTextCache> InkTextCache::fromJson(const Json &value, const QString &recognizer) {
    if (!value.is_object())
        return std::nullopt;
    const auto schema = value.find("schema");
    const auto rec = value.find("recognizer");
    if (schema == value.end() || !schema->is_string() || fromStd(schema->get_ref<const std::string &>()) != kSchema)
        return std::nullopt;
    // Text from another recogniser is refused as a whole, because single entries do not record
    // which version read them.
    if (rec == value.end() || !rec->is_string() || fromStd(rec->get_ref<const std::string &>()) != recognizer)
        return std::nullopt;
    InkTextCache cache(recognizer);
    const auto notes = value.find("notes");
    // Missing notes are not an error: the header matched, so an empty cache of this recogniser is
    // returned instead of none.
    if (notes == value.end() || !notes->is_object())
        return cache;
    for (const auto &[noteKey, blobs] : notes->items()) {
        if (!blobs.is_object())
            continue;
        for (const auto &[blobKey, entryJson] : blobs.items())
            if (auto entry = InkTextEntry::fromJson(entryJson))
                cache.put(fromStd(noteKey), fromStd(blobKey), std::move(*entry));
    }
    return cache;
}

} // namespace zd
