// The reminder routes: list, create, change and delete the open vault's standalone
// reminders, and set or clear a note's linked reminder for the note writers.
#include "services/agent_api/agent_api_controller.h"

#include "models/reminders/standalone_reminder.h"
#include "services/agent_api/input_sanitizer.h"
#include "services/reminders/reminder_store.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QUuid>

#include <cmath>

namespace zd {

namespace {

// The route wrappers turn an exception into this answer, which includes the type errors thrown by
// the member readers below.
Json reminderError(const std::exception &e) {
    return Json{{"error", toStd(AgentApiServer::sanitizeErrorMessage(QString::fromUtf8(e.what())))}, {"status", 500}};
}

Json notReady() { return Json{{"error", "Reminder store not ready"}, {"status", 503}}; }
Json notFound() { return Json{{"error", "Reminder not found"}, {"status", 404}}; }

// Tries the form with milliseconds first, then the plain one. Text without a zone is read as local
// time; with one, the offset counts: "1970-01-01T00:00:01.500Z" gives 1500. Text that fits neither
// form gives no value, and each caller decides what that means.
std::optional<qint64> parseIsoMs(const QString &text) {
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid())
        at = QDateTime::fromString(text, Qt::ISODate);
    if (!at.isValid())
        return std::nullopt;
    return at.toMSecsSinceEpoch();
}

// Writes local time without a zone suffix, which parseIsoMs reads as local time again, so a client
// can send back a time it was given.
QString isoLocal(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// A null member counts as absent, so sending null in an update does not clear a field. The
// contains test must come first, because indexing a const Json with a missing key is undefined. A
// body that is not an object has no members present.
bool present(const Json &body, const char *key) { return body.contains(key) && !body[key].is_null(); }

// The member as a string; a member of another type is an error.
std::optional<QString> optString(const Json &body, const char *key) {
    // No value means the member is absent, which an update takes as "leave unchanged" and a create
    // as "use the default".
    if (!present(body, key))
        return std::nullopt;
    if (!body[key].is_string())
        throw FormatError(QStringLiteral("\"") + QString::fromLatin1(key) + QStringLiteral("\" must be a string"));
    return fromStd(body[key].get<std::string>());
}

std::optional<bool> optBool(const Json &body, const char *key) {
    if (!present(body, key))
        return std::nullopt;
    // Nothing is converted: 1 or "true" is an error, not true.
    if (!body[key].is_boolean())
        throw FormatError(QStringLiteral("\"") + QString::fromLatin1(key) + QStringLiteral("\" must be a boolean"));
    return body[key].get<bool>();
}

// One bad element rejects the whole list, so a partly read list never reaches a reminder.
std::optional<QList<int>> optOffsets(const Json &body, const char *key) {
    if (!present(body, key))
        return std::nullopt;
    const Json &v = body[key];
    if (!v.is_array())
        throw FormatError(QStringLiteral("\"alertsBefore\" must be an array of numbers"));
    QList<int> out;
    for (const Json &n : v) {
        if (!n.is_number())
            throw FormatError(QStringLiteral("\"alertsBefore\" must be an array of numbers"));
        // Read as a double so that fractions and huge values can be examined before the conversion
        // to int.
        const double d = n.get<double>();
        // The bound must be checked before the conversion, since converting a double that does not
        // fit in an int is undefined.
        if (!std::isfinite(d) || std::fabs(d) > 1e7)
            throw FormatError(QStringLiteral("\"alertsBefore\" holds an out-of-range number"));
        // Fractions are cut towards zero: 15.9 becomes 15 and -15.9 becomes -15.
        out.append(int(std::trunc(d)));
    }
    return out;
}

} // namespace

// Unset optional fields are written as null, except "endAt", which is left out altogether. Times
// go out as local text, while the created and updated stamps stay in milliseconds.
Json AgentApiController::reminderToJson(const StandaloneReminder &r) {
    Json out;
    out["id"] = toStd(r.id);
    out["title"] = toStd(r.title);
    out["description"] = r.description ? Json(toStd(*r.description)) : Json(nullptr);
    out["startAt"] = toStd(isoLocal(r.startAtMs));
    if (r.endAtMs)
        out["endAt"] = toStd(isoLocal(*r.endAtMs));
    out["isAllDay"] = r.isAllDay;
    Json alerts = Json::array();
    for (int a : r.alertsBefore)
        alerts.push_back(a);
    out["alertsBefore"] = std::move(alerts);
    out["linkedNoteId"] = r.linkedNoteId ? Json(toStd(*r.linkedNoteId)) : Json(nullptr);
    out["linkedNoteTitle"] = r.linkedNoteTitleSnapshot ? Json(toStd(*r.linkedNoteTitleSnapshot)) : Json(nullptr);
    out["status"] = toStd(reminderStatusName(r.status));
    out["color"] = r.color ? Json(toStd(*r.color)) : Json(nullptr);
    out["createdMs"] = r.createdMs;
    out["updatedMs"] = r.updatedMs;
    return out;
}

QCoro::Task<Json> AgentApiController::handleListReminders(AgentApiRequestPtr, AgentApiParams) {
    if (auto refused = checkReadPermission())
        co_return std::move(*refused);
    try {
        ReminderStore &store = ReminderStore::instance();
        // With the store closed, listing answers with an empty list, while the create, update and
        // delete routes answer 503.
        if (!store.isOpen())
            co_return Json{{"reminders", Json::array()}, {"count", 0}};
        const QSet<QString> hidden = hiddenIds();
        Json list = Json::array();
        // A reminder linked to a hidden note is skipped, since its title snapshot would give the
        // note away. Reminders without a link are listed in any case.
        for (const StandaloneReminder &r : store.listAll())
            if (!r.linkedNoteId || !hidden.contains(*r.linkedNoteId))
                list.push_back(reminderToJson(r));
        // Counted before the move empties the list.
        const auto count = list.size();
        co_return Json{{"reminders", std::move(list)}, {"count", count}};
    } catch (const std::exception &e) {
        co_return reminderError(e);
    }
}

QCoro::Task<Json> AgentApiController::handleCreateReminder(AgentApiRequestPtr request, AgentApiParams) {
    if (auto refused = checkCreatePermission())
        co_return std::move(*refused);
    std::optional<Json> failure;
    try {
        Json body = readBody(*request);
        // The await has to be inside the try: createReminderFromBody catches nothing itself, and
        // its exceptions surface at this point.
        co_return co_await createReminderFromBody(std::move(body));
    } catch (const std::exception &e) {
        failure = reminderError(e);
    }
    co_return std::move(*failure);
}

// Builds and stores a reminder from a parsed body. Known refusals are returned as answers with a
// status, while members of the wrong type leave as exceptions for the caller to handle.
QCoro::Task<Json> AgentApiController::createReminderFromBody(Json body) {
    ReminderStore &store = ReminderStore::instance();
    if (!store.isOpen())
        co_return notReady();
    if (!present(body, "startAt"))
        co_return Json{{"error", "startAt is required"}, {"status", 400}};
    // The text is certain to hold a value here, because a missing or null member was refused above
    // and a member of another type throws.
    const std::optional<QString> startText = optString(body, "startAt");
    const std::optional<qint64> start = parseIsoMs(*startText);
    if (!start)
        co_return Json{{"error", "Invalid startAt format"}, {"status", 400}};
    // Every member is read and checked before anything is stored.
    const std::optional<QString> title = optString(body, "title");
    const std::optional<QString> description = optString(body, "description");
    const std::optional<QString> endText = optString(body, "endAt");
    const std::optional<bool> allDay = optBool(body, "isAllDay");
    const std::optional<QList<int>> alerts = optOffsets(body, "alertsBefore");
    const std::optional<QString> linked = optString(body, "linkedNoteId");
    const std::optional<QString> color = optString(body, "color");

    // One reading of the clock serves both stamps, so a new reminder has equal created and updated
    // times.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    StandaloneReminder r;
    r.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A missing title goes through the sanitizer as an empty string instead of being refused.
    r.title = InputSanitizer::sanitizeTitle(title.value_or(QString()));
    r.description = description;
    r.startAtMs = *start;
    // Unlike "startAt", an end time that cannot be parsed is not refused; the reminder is stored
    // without an end.
    r.endAtMs = endText ? parseIsoMs(*endText) : std::nullopt;
    r.isAllDay = allDay.value_or(false);
    // Without "alertsBefore" the reminder gets a single alert with offset 0. An empty array in the
    // body is kept as given and means no alerts.
    r.alertsBefore = alerts.value_or(QList<int>{0});
    r.linkedNoteId = linked;
    // The title is copied so the reminder can show it without looking up the note. It is taken
    // only from notes visible to the agent; without a match the snapshot stays unset.
    if (linked) {
        for (const AgentNoteInfo &n : agentVisibleNotes())
            if (n.id == *linked) {
                r.linkedNoteTitleSnapshot = n.title;
                break;
            }
    }
    r.source = linked ? ReminderSource::linkedNote : ReminderSource::standalone;
    r.status = ReminderStatus::active;
    r.color = color;
    r.createdMs = now;
    r.updatedMs = now;
    // The answer is built from what the store hands back, not from the local object. The audit
    // entry follows the wait, so a failed create records no 201.
    const StandaloneReminder stored = co_await store.create(r);
    logAudit(QStringLiteral("POST"), QStringLiteral("/reminders"), 201, std::nullopt, QStringLiteral("create_reminder"));
    Json out;
    out["id"] = toStd(stored.id);
    out["title"] = toStd(stored.title);
    out["createdMs"] = stored.createdMs;
    out["status"] = 201;
    co_return out;
}

QCoro::Task<Json> AgentApiController::handleUpdateReminder(AgentApiRequestPtr request, AgentApiParams params) {
    if (auto refused = checkModifyPermission())
        co_return std::move(*refused);
    Json body = readBody(*request);
    co_return co_await updateReminderImpl(params.value(QStringLiteral("id")), std::move(body));
}

// Applies a partial change: members absent from the body keep their stored values. The check on
// the linked note comes before any change.
QCoro::Task<Json> AgentApiController::updateReminderImpl(QString id, Json body) {
    std::optional<Json> failure;
    try {
        ReminderStore &store = ReminderStore::instance();
        if (!store.isOpen())
            co_return notReady();
        const std::optional<StandaloneReminder> found = store.get(id);
        // A reminder whose linked note the agent cannot read gets the same answer as an unknown
        // id, so its existence is not revealed.
        if (!found || (found->linkedNoteId && !agentCanRead(*found->linkedNoteId)))
            co_return notFound();
        // The changes go to a copy, checked whole; the stored reminder changes only through
        // the store's update, after every member was read without error.
        StandaloneReminder r = *found;
        if (auto v = optString(body, "title"))
            r.title = *v;
        if (auto v = optString(body, "description"))
            r.description = *v;
        // A start time that cannot be parsed leaves the old one in place, because a reminder must
        // have a start.
        if (auto v = optString(body, "startAt"))
            if (auto ms = parseIsoMs(*v))
                r.startAtMs = *ms;
        // The end time is optional, so text that cannot be parsed, such as "none", removes the
        // stored end instead of keeping it. Null would not do this, since it counts as absent.
        if (auto v = optString(body, "endAt"))
            r.endAtMs = parseIsoMs(*v);
        if (auto v = optBool(body, "isAllDay"))
            r.isAllDay = *v;
        if (auto v = optOffsets(body, "alertsBefore"))
            r.alertsBefore = *v;
        if (auto v = optString(body, "color"))
            r.color = *v;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Completing or dismissing also records when it happened. Text other than the three names
        // leaves the status as it was, without an error.
        if (auto v = optString(body, "status")) {
            if (*v == QLatin1String("completed")) {
                r.status = ReminderStatus::completed;
                r.completedMs = now;
            } else if (*v == QLatin1String("dismissed")) {
                r.status = ReminderStatus::dismissed;
                r.dismissedMs = now;
            } else if (*v == QLatin1String("active")) {
                r.status = ReminderStatus::active;
            }
        }
        // Set even when the body changed nothing, and equal to the completed or dismissed time
        // when that was set in the same call.
        r.updatedMs = now;
        co_await store.update(r);
        logAudit(QStringLiteral("PATCH"), QStringLiteral("/reminders/") + id, 200, std::nullopt,
                 QStringLiteral("update_reminder"));
        co_return Json{{"ok", true}};
    } catch (const std::exception &e) {
        failure = reminderError(e);
    }
    co_return std::move(*failure);
}

QCoro::Task<Json> AgentApiController::handleDeleteReminder(AgentApiRequestPtr, AgentApiParams params) {
    if (auto refused = checkDeletePermission())
        co_return std::move(*refused);
    std::optional<Json> failure;
    try {
        const QString id = params.value(QStringLiteral("id"));
        ReminderStore &store = ReminderStore::instance();
        if (!store.isOpen())
            co_return notReady();
        // The reminder is fetched before deletion to apply the same rule as in the update: missing
        // and linked to an unreadable note both answer 404.
        const std::optional<StandaloneReminder> found = store.get(id);
        if (!found || (found->linkedNoteId && !agentCanRead(*found->linkedNoteId)))
            co_return notFound();
        // The audit entry comes after the wait, so a deletion that throws is not recorded as done.
        co_await store.deleteReminder(id);
        logAudit(QStringLiteral("DELETE"), QStringLiteral("/reminders/") + id, 200, std::nullopt,
                 QStringLiteral("delete_reminder"));
        co_return Json{{"ok", true}};
    } catch (const std::exception &e) {
        failure = reminderError(e);
    }
    co_return std::move(*failure);
}

// Gives a note its linked reminder, changing the existing one if there is one. A null value, a
// closed store, or an "at" that is missing or cannot be parsed ends quietly with nothing stored. A
// member of the wrong type throws to the caller, as there is no try here.
QCoro::Task<void> AgentApiController::applyReminder(QString noteId, Json value) {
    ReminderStore &store = ReminderStore::instance();
    if (value.is_null() || !store.isOpen())
        co_return;
    const std::optional<QString> atText = optString(value, "at");
    const std::optional<qint64> at = atText ? parseIsoMs(*atText) : std::nullopt;
    if (!at)
        co_return;
    // These are read before the store is touched, so a wrong type in any of them leaves the
    // reminders unchanged.
    const std::optional<QString> recurring = optString(value, "recurring");
    const std::optional<QString> days = optString(value, "recurringDays");
    const std::optional<QString> endText = optString(value, "recurringEnd");
    const std::optional<qint64> recurEnd = endText ? parseIsoMs(*endText) : std::nullopt;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QList<StandaloneReminder> linked = store.listByLinkedNote(noteId);
    // Reusing the first linked reminder keeps repeated writes from piling up new ones. If a note
    // has two, the first is moved to the new time and the second is left alone.
    if (!linked.isEmpty()) {
        StandaloneReminder r = linked.first();
        r.startAtMs = *at;
        r.updatedMs = now;
        // The three recurrence fields are replaced together. A new pattern without days or end
        // clears the old ones; without "recurring" all three stay, and any days or end in the
        // value are ignored.
        if (recurring) {
            r.recurringPattern = recurring;
            r.recurringDays = days;
            r.recurringEndMs = recurEnd;
        }
        co_await store.update(r);
        co_return;
    }
    // Stays empty if the note is not in the list; the reminder is created even so. The same text
    // serves as title and as snapshot.
    QString title;
    const QList<AgentNoteInfo> notes = m_host->getNotes(); // const: walked without a copy
    for (const AgentNoteInfo &n : notes)
        if (n.id == noteId)
            title = n.title;
    StandaloneReminder r;
    r.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    r.title = title;
    r.startAtMs = *at;
    r.recurringPattern = recurring;
    r.recurringDays = days;
    r.recurringEndMs = recurEnd;
    r.linkedNoteId = noteId;
    r.linkedNoteTitleSnapshot = title;
    r.source = ReminderSource::linkedNote;
    r.createdMs = now;
    r.updatedMs = now;
    co_await store.create(r);
}

// Removes every reminder linked to the note, whereas applyReminder changes only the first. A
// closed store is passed over silently.
QCoro::Task<void> AgentApiController::clearReminder(QString noteId) {
    ReminderStore &store = ReminderStore::instance();
    if (!store.isOpen())
        co_return;
    // Deletions run one after another, so if one throws, the earlier ones stay deleted and the
    // rest are not tried.
    for (const StandaloneReminder &r : store.listByLinkedNote(noteId))
        co_await store.deleteReminder(r.id);
}

} // namespace zd
