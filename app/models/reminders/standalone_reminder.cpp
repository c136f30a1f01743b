/*
 * Converts standalone reminders and their occurrence exceptions to and from JSON, makes edited
 * copies, and answers questions about single occurrences. Reading goes through small typed
 * accessors that treat a JSON null like a missing key and throw FormatError on a wrong type, so a
 * reminder is read whole or not at all. Writing leaves out optional fields without a value, which
 * reading turns back into nullopt. The occurrence queries scan the exception list and match on the
 * exact start time.
 */
#include "models/reminders/standalone_reminder.h"

#include "utils/errors.h"

#include <nlohmann/json.hpp>

namespace zd {
namespace {

FormatError badField(const char *key, const char *what) {
    return FormatError(QStringLiteral("Reminder field \"%1\" %2").arg(QLatin1String(key), QLatin1String(what)));
}

// Must be tested before j[key] is used below: on a const Json, operator[] requires the key to
// exist.
bool absent(const Json &j, const char *key) {
    return !j.contains(key) || j[key].is_null();
}

// Any JSON number, truncated toward zero.
qint64 numberOf(const Json &v, const char *key) {
    if (!v.is_number())
        throw badField(key, "is not a number");
    // The cast drops the fraction, so 1500.9 becomes 1500 and -1.5 becomes -1.
    if (v.is_number_float())
        return static_cast<qint64>(v.get<double>());
    // The JSON parser stores non-negative integers as unsigned, so an ordinary parsed timestamp
    // takes this branch and a negative one falls to the last return.
    if (v.is_number_unsigned())
        return static_cast<qint64>(v.get<quint64>());
    return v.get<qint64>();
}

qint64 requiredInt(const Json &j, const char *key) {
    if (absent(j, key))
        throw badField(key, "is missing");
    return numberOf(j[key], key);
}

// Only a missing or null value gives nullopt; a present value of another type still throws, so bad
// data is not mistaken for an unset field.
std::optional<qint64> optInt(const Json &j, const char *key) {
    if (absent(j, key))
        return std::nullopt;
    return numberOf(j[key], key);
}

std::optional<QString> optText(const Json &j, const char *key) {
    if (absent(j, key))
        return std::nullopt;
    if (!j[key].is_string())
        throw badField(key, "is not a text");
    return fromStd(j[key].get<std::string>());
}

QString requiredText(const Json &j, const char *key) {
    if (absent(j, key))
        throw badField(key, "is missing");
    if (!j[key].is_string())
        throw badField(key, "is not a text");
    return fromStd(j[key].get<std::string>());
}

// Missing and null read as false, but a number such as 1 is refused rather than taken as true.
bool optBool(const Json &j, const char *key) {
    if (absent(j, key))
        return false;
    if (!j[key].is_boolean())
        throw badField(key, "is not a flag");
    return j[key].get<bool>();
}

// Only nullopt leaves the key out. An empty text is written as such and reads back as an empty
// text, not as nullopt.
void putText(Json &j, const char *key, const std::optional<QString> &v) {
    if (v)
        j[key] = toStd(*v);
}

void putInt(Json &j, const char *key, const std::optional<qint64> &v) {
    if (v)
        j[key] = *v;
}

} // namespace

QString reminderSourceName(ReminderSource source) {
    return source == ReminderSource::linkedNote ? QStringLiteral("linkedNote") : QStringLiteral("standalone");
}

QString reminderStatusName(ReminderStatus status) {
    switch (status) {
    case ReminderStatus::completed:
        return QStringLiteral("completed");
    case ReminderStatus::dismissed:
        return QStringLiteral("dismissed");
    // The active case shares the return after the switch, so every path yields a name.
    case ReminderStatus::active:
        break;
    }
    return QStringLiteral("active");
}

Json OccurrenceException::toJson() const {
    Json j = Json::object();
    j["occurrence_start"] = occurrenceStartMs;
    j["action"] = toStd(action);
    j["action_at"] = actionAtMs;
    putInt(j, "rescheduled_to", rescheduledToMs);
    putInt(j, "snoozed_until", snoozedUntilMs);
    return j;
}

OccurrenceException OccurrenceException::fromJson(const Json &j) {
    if (!j.is_object())
        throw FormatError(QStringLiteral("Occurrence exception is not an object"));
    OccurrenceException e;
    e.occurrenceStartMs = requiredInt(j, "occurrence_start");
    // The action is kept as read, without a check against the known names; the occurrence queries
    // just do not match an unfamiliar one.
    e.action = requiredText(j, "action");
    e.actionAtMs = requiredInt(j, "action_at");
    e.rescheduledToMs = optInt(j, "rescheduled_to");
    e.snoozedUntilMs = optInt(j, "snoozed_until");
    return e;
}

Json StandaloneReminder::toJson() const {
    Json j = Json::object();
    j["id"] = toStd(id);
    j["title"] = toStd(title);
    putText(j, "description", description);
    j["start_at"] = startAtMs;
    putInt(j, "end_at", endAtMs);
    j["is_all_day"] = isAllDay;
    // Written even when empty, because a missing list reads back as {0}; only an explicit [] keeps
    // a reminder without alerts that way.
    Json alerts = Json::array();
    for (int a : alertsBefore)
        alerts.push_back(a);
    j["alerts_before"] = alerts;
    putText(j, "recurring_pattern", recurringPattern);
    putText(j, "recurring_days", recurringDays);
    putInt(j, "recurring_end", recurringEndMs);
    putText(j, "linked_note_id", linkedNoteId);
    putText(j, "linked_note_title_snapshot", linkedNoteTitleSnapshot);
    j["source"] = toStd(reminderSourceName(source));
    j["status"] = toStd(reminderStatusName(status));
    putInt(j, "completed_at", completedMs);
    putInt(j, "dismissed_at", dismissedMs);
    // Leaving out an empty list loses nothing, since fromJson then keeps the default empty list.
    if (!exceptions.isEmpty()) {
        Json list = Json::array();
        for (const OccurrenceException &e : exceptions)
            list.push_back(e.toJson());
        j["exceptions"] = list;
    }
    putText(j, "color", color);
    j["created_at"] = createdMs;
    j["updated_at"] = updatedMs;
    return j;
}

StandaloneReminder StandaloneReminder::fromJson(const Json &j) {
    if (!j.is_object())
        throw FormatError(QStringLiteral("Reminder is not an object"));
    StandaloneReminder r;
    r.id = requiredText(j, "id");
    r.title = optText(j, "title").value_or(QString());
    r.description = optText(j, "description");
    r.startAtMs = requiredInt(j, "start_at");
    r.endAtMs = optInt(j, "end_at");
    r.isAllDay = optBool(j, "is_all_day");
    if (absent(j, "alerts_before")) {
        r.alertsBefore = {0};
    } else {
        const Json &a = j["alerts_before"];
        if (!a.is_array())
            throw badField("alerts_before", "is not a list");
        // The field starts out as {0}, so without this a stored [10, 30] would be read as [0, 10,
        // 30].
        r.alertsBefore.clear();
        for (const Json &v : a)
            r.alertsBefore.append(static_cast<int>(numberOf(v, "alerts_before")));
    }
    r.recurringPattern = optText(j, "recurring_pattern");
    r.recurringDays = optText(j, "recurring_days");
    r.recurringEndMs = optInt(j, "recurring_end");
    r.linkedNoteId = optText(j, "linked_note_id");
    r.linkedNoteTitleSnapshot = optText(j, "linked_note_title_snapshot");
    // An unknown or missing source becomes standalone, and an unknown or missing status becomes
    // active, instead of making the reminder unreadable. A later toJson writes the fallback name,
    // not the text that was read.
    const QString source = optText(j, "source").value_or(QString());
    r.source = source == QLatin1String("linkedNote") ? ReminderSource::linkedNote : ReminderSource::standalone;
    const QString status = optText(j, "status").value_or(QString());
    r.status = status == QLatin1String("completed")   ? ReminderStatus::completed
               : status == QLatin1String("dismissed") ? ReminderStatus::dismissed
                                                      : ReminderStatus::active;
    r.completedMs = optInt(j, "completed_at");
    r.dismissedMs = optInt(j, "dismissed_at");
    if (!absent(j, "exceptions")) {
        const Json &list = j["exceptions"];
        if (!list.is_array())
            throw badField("exceptions", "is not a list");
        // One malformed exception throws out of the loop and fails the whole reminder.
        for (const Json &e : list)
            r.exceptions.append(OccurrenceException::fromJson(e));
    }
    r.color = optText(j, "color");
    r.createdMs = requiredInt(j, "created_at");
    r.updatedMs = requiredInt(j, "updated_at");
    return r;
}

// In Changes, nullopt means "leave alone", so an optional field such as endAtMs can be replaced
// here but not reset. Only completedMs and dismissedMs have clear flags for that, and completedMs
// can be cleared but not set.
StandaloneReminder StandaloneReminder::copyWith(const Changes &c) const {
    StandaloneReminder r = *this;
    if (c.title)
        r.title = *c.title;
    if (c.description)
        r.description = c.description;
    if (c.startAtMs)
        r.startAtMs = *c.startAtMs;
    if (c.endAtMs)
        r.endAtMs = c.endAtMs;
    if (c.isAllDay)
        r.isAllDay = *c.isAllDay;
    if (c.alertsBefore)
        r.alertsBefore = *c.alertsBefore;
    if (c.recurringPattern)
        r.recurringPattern = c.recurringPattern;
    if (c.recurringDays)
        r.recurringDays = c.recurringDays;
    if (c.recurringEndMs)
        r.recurringEndMs = c.recurringEndMs;
    if (c.status)
        r.status = *c.status;
    if (c.dismissedMs)
        r.dismissedMs = c.dismissedMs;
    if (c.exceptions)
        r.exceptions = *c.exceptions;
    if (c.color)
        r.color = c.color;
    // The update time does not move by itself; a caller that wants it changed has to pass it.
    if (c.updatedMs)
        r.updatedMs = *c.updatedMs;
    if (c.clearCompletedMs)
        r.completedMs.reset();
    // Runs after the assignment of dismissedMs above, so the flag wins when a change carries both.
    if (c.clearDismissedMs)
        r.dismissedMs.reset();
    return r;
}

// One matching exception is enough, wherever it stands in the list, even if a later one snoozed
// the same occurrence. "skipped" and "snoozed" do not count as handled.
bool StandaloneReminder::isOccurrenceHandled(qint64 occurrenceStartMs) const {
    for (const OccurrenceException &e : exceptions)
        if (e.occurrenceStartMs == occurrenceStartMs &&
            (e.action == QLatin1String("completed") || e.action == QLatin1String("dismissed")))
            return true;
    return false;
}

std::optional<qint64> StandaloneReminder::getOccurrenceSnoozedUntil(qint64 occurrenceStartMs) const {
    const OccurrenceException *latest = nullptr;
    // Picks the newest action, not the furthest snooze time: a snooze made at 100 until 400 and
    // another made at 200 until 300 give 300. With equal action times the earlier list entry
    // stays, because the comparison is strict.
    for (const OccurrenceException &e : exceptions)
        if (e.occurrenceStartMs == occurrenceStartMs && e.action == QLatin1String("snoozed") && e.snoozedUntilMs &&
            (!latest || e.actionAtMs > latest->actionAtMs))
            latest = &e;
    return latest ? latest->snoozedUntilMs : std::nullopt;
}

} // namespace zd
