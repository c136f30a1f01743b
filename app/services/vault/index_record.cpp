/*
 * Converts note index records and their sealed keys to JSON and back. Reading insists on an id and
 * a title, gives absent fields their defaults and sets keys it does not recognise aside as text in
 * extraJson. Writing puts out the known fields first and then merges those set-aside keys back in,
 * never over a known one. The list of known keys joins the two directions, so a field added to one
 * of them has to be added to the other and to the list.
 */
#include "services/vault/index_record.h"

#include "utils/errors.h"

#include <nlohmann/json.hpp>

namespace zd {
namespace {

// Every key that toJson writes has to be listed. A missing one would also be copied into extraJson
// on reading, and after the field was cleared its old value would come back from there on the next
// save.
const char *const kKnownKeys[] = {"id", "kind", "title", "aliases", "tags", "pinned", "hidden", "has_np", "np_hint",
                                  "created", "updated", "trashed", "due_date", "reminder_minutes", "remind_at",
                                  "remind_fired", "recurring_pattern", "recurring_end", "recurring_days",
                                  "task_status", "task_priority", "title_updated", "is_deck", "origin", "import_key",
                                  "wraps"};

bool isKnown(const std::string &k) {
    for (const char *known : kKnownKeys)
        if (k == known)
            return true;
    return false;
}

// An absent or null time reads as 0; used for "created" and "updated", which have no unset state.
// Any other non-number raises FormatError.
qint64 requiredTime(const Json &j, const char *key) {
    if (!j.contains(key) || j[key].is_null())
        return 0;
    if (!j[key].is_number())
        throw FormatError(QStringLiteral("Index record field %1 is not a number").arg(QLatin1String(key)));
    // A time written as a floating-point number is accepted and cut towards zero: 1500.9 gives
    // 1500.
    return j[key].is_number_float() ? static_cast<qint64>(j[key].get<double>()) : j[key].get<qint64>();
}

// Unlike requiredTime, this keeps "not set" apart from 0. It serves "reminder_minutes" as well,
// which is a number but not a point in time.
std::optional<qint64> optTime(const Json &j, const char *key) {
    if (!j.contains(key) || j[key].is_null())
        return std::nullopt;
    if (!j[key].is_number())
        throw FormatError(QStringLiteral("Index record field %1 is not a number").arg(QLatin1String(key)));
    return j[key].is_number_float() ? static_cast<qint64>(j[key].get<double>()) : j[key].get<qint64>();
}

// "remind_fired" holds the time the reminder fired; older writers stored a boolean, whose
// true reads as fired at the reminder time ("remind_at", 0 without one) and false as pending.
std::optional<qint64> firedTime(const Json &j, const std::optional<qint64> &remindAt) {
    if (!j.contains("remind_fired"))
        return std::nullopt;
    const Json &v = j["remind_fired"];
    // With "remind_at" 5000, true gives 5000; without one it gives 0, which still counts as fired
    // because the optional holds a value.
    if (v.is_boolean())
        return v.get<bool>() ? std::optional<qint64>(remindAt.value_or(0)) : std::nullopt;
    // Null ends up here as well and reads as not fired.
    return optTime(j, "remind_fired");
}

void putTime(Json &j, const char *key, const std::optional<qint64> &v) {
    if (v)
        j[key] = *v;
}

void putText(Json &j, const char *key, const QString &v) {
    if (!v.isEmpty())
        j[key] = toStd(v);
}

} // namespace

Json Wrapped::toJson() const {
    Json j = Json::object();
    j["ct"] = toStd(ct);
    j["nonce"] = toStd(nonce);
    j["mac"] = toStd(mac);
    return j;
}

Wrapped Wrapped::fromJson(const Json &j) {
    if (!j.is_object())
        throw FormatError(QStringLiteral("Wrapped key is not an object"));
    // Only the presence and type of the texts are checked; whether they are valid base64 does not
    // show here.
    for (const char *k : {"ct", "nonce", "mac"})
        if (!j.contains(k) || !j[k].is_string())
            throw FormatError(QStringLiteral("Wrapped key misses text field %1").arg(QLatin1String(k)));
    return Wrapped{fromStd(j["ct"].get<std::string>()), fromStd(j["nonce"].get<std::string>()),
                   fromStd(j["mac"].get<std::string>())};
}

// The flag hasNp is taken as given and np stays empty. The trash flag stays false, so a record
// meant for the trash has to be marked by the caller.
IndexRecord IndexRecord::make(const QString &id, const QString &kind, const QString &title, const QStringList &tags,
                              bool pinned, bool hidden, bool hasNp, qint64 created, qint64 updated,
                              std::optional<Wrapped> mkWrap) {
    IndexRecord r;
    r.id = id;
    r.kind = kind;
    r.title = title;
    r.tags = tags;
    r.pinned = pinned;
    r.hidden = hidden;
    r.hasNp = hasNp;
    r.created = created;
    r.updated = updated;
    r.mkWrap = std::move(mkWrap);
    return r;
}

Json IndexRecord::toJson() const {
    Json j = Json::object();
    j["id"] = toStd(id);
    j["kind"] = toStd(kind);
    j["title"] = toStd(title);
    j["aliases"] = toJsonArray(aliases);
    j["tags"] = toJsonArray(tags);
    j["pinned"] = pinned;
    j["hidden"] = hidden;
    // A stored password wrap forces the flag to true, so the two cannot contradict each other in
    // the written record.
    j["has_np"] = hasNp || np.has_value();
    if (!npHint.isEmpty())
        j["np_hint"] = toStd(npHint);
    j["created"] = created;
    j["updated"] = updated;
    j["trashed"] = trashed;
    putTime(j, "due_date", dueDate);
    putTime(j, "reminder_minutes", reminderMinutes);
    putTime(j, "remind_at", remindAt);
    putTime(j, "remind_fired", remindFiredMs);
    putText(j, "recurring_pattern", recurringPattern);
    putTime(j, "recurring_end", recurringEnd);
    putText(j, "recurring_days", recurringDays);
    putText(j, "task_status", taskStatus);
    putText(j, "task_priority", taskPriority);
    putTime(j, "title_updated", titleUpdated);
    j["is_deck"] = isDeck;
    putText(j, "origin", origin);
    putText(j, "import_key", importKey);
    // Written even when the record has no keys, as an empty object.
    Json wraps = Json::object();
    if (mkWrap)
        wraps["mk"] = mkWrap->toJson();
    if (np) {
        // Salt and iteration count sit in the same object as ct, nonce and mac, which is why
        // fromJson can hand that object to Wrapped::fromJson unchanged.
        Json n = np->wrap.toJson();
        if (np->salt)
            n["salt"] = toStd(*np->salt);
        if (np->iter)
            n["iter"] = *np->iter;
        wraps["np"] = n;
    }
    j["wraps"] = wraps;
    // Set-aside keys fill gaps only; a known field already written wins. Text that does not parse
    // to an object is ignored.
    if (!extraJson.isEmpty())
        if (auto extra = parseJson(extraJson); extra && extra->is_object())
            for (auto it = extra->begin(); it != extra->end(); ++it)
                if (!j.contains(it.key()))
                    j[it.key()] = it.value();
    return j;
}

IndexRecord IndexRecord::fromJson(const Json &j) {
    if (!j.is_object())
        throw FormatError(QStringLiteral("Index record is not an object"));
    if (!j.contains("id") || !j["id"].is_string())
        throw FormatError(QStringLiteral("Index record without id"));
    if (!j.contains("title") || !j["title"].is_string())
        throw FormatError(QStringLiteral("Index record without title"));
    IndexRecord r;
    r.id = fromStd(j["id"].get<std::string>());
    r.kind = jsonString(j, "kind", QStringLiteral("note"));
    r.title = fromStd(j["title"].get<std::string>());
    r.aliases = jsonStringList(j, "aliases");
    r.tags = jsonStringList(j, "tags");
    r.pinned = jsonBool(j, "pinned");
    r.hidden = jsonBool(j, "hidden");
    r.hasNp = jsonBool(j, "has_np");
    r.npHint = jsonString(j, "np_hint");
    r.created = requiredTime(j, "created");
    r.updated = requiredTime(j, "updated");
    r.trashed = jsonBool(j, "trashed");
    r.dueDate = optTime(j, "due_date");
    r.reminderMinutes = optTime(j, "reminder_minutes");
    r.remindAt = optTime(j, "remind_at");
    // Has to follow the reading of remindAt, which stands in for a boolean true.
    r.remindFiredMs = firedTime(j, r.remindAt);
    r.recurringPattern = jsonString(j, "recurring_pattern");
    r.recurringEnd = optTime(j, "recurring_end");
    r.recurringDays = jsonString(j, "recurring_days");
    r.taskStatus = jsonString(j, "task_status");
    r.taskPriority = jsonString(j, "task_priority");
    r.titleUpdated = optTime(j, "title_updated");
    r.isDeck = jsonBool(j, "is_deck");
    r.origin = jsonString(j, "origin");
    r.importKey = jsonString(j, "import_key");
    if (j.contains("wraps") && j["wraps"].is_object()) {
        const Json &w = j["wraps"];
        // A null or other non-object "mk" counts as no key, but an object lacking one of its texts
        // raises FormatError and fails the whole record.
        if (w.contains("mk") && w["mk"].is_object())
            r.mkWrap = Wrapped::fromJson(w["mk"]);
        if (w.contains("np") && w["np"].is_object()) {
            NotePasswordWrap np{Wrapped::fromJson(w["np"]), jsonOptString(w["np"], "salt"), jsonOptInt(w["np"], "iter")};
            r.np = np;
            // The presence of the wrap overrides a "has_np" that says false.
            r.hasNp = true;
        }
    }
    // For a record with "id", "title" and "color", only "color" lands here and returns on the next
    // toJson.
    Json extra = Json::object();
    for (auto it = j.begin(); it != j.end(); ++it)
        if (!isKnown(it.key()))
            extra[it.key()] = it.value();
    // Without unknown keys extraJson stays empty, so toJson has nothing to parse.
    if (!extra.empty())
        r.extraJson = dumpJson(extra);
    return r;
}

} // namespace zd
