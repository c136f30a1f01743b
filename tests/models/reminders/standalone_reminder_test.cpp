/*
 * Checks how a standalone reminder is read from JSON, written back, copied with changes and asked
 * about single occurrences. Reading has two outcomes, spelled out in a table of cases: unknown
 * names and null optional values fall back to defaults, while missing required keys and wrong
 * types throw FormatError. The occurrence and copy tests start from a minimal record and set only
 * the fields they examine, so the remaining fields hold their defaults.
 */
#include "models/reminders/standalone_reminder.h"

#include "utils/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

// The text must be well-formed JSON, since the result is dereferenced at once.
Json parse(const char *text) {
    return *parseJson(QByteArray(text));
}

// Holds just the keys a record can't be read without: the table of cases below shows a refusal for
// each of the four when it is missing.
const char *kMinimal = R"({"id":"r1","start_at":100,"created_at":1,"updated_at":2})";

// Keys come out in the object's iteration order, so comparing the result checks the order of
// writing as well as presence.
std::vector<std::string> keysOf(const Json &j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it)
        out.push_back(it.key());
    return out;
}

} // namespace

TEST(StandaloneReminderJson, MinimalRecordWritesOnlyTheAlwaysKeysInOrder) {
    const StandaloneReminder r = StandaloneReminder::fromJson(parse(kMinimal));
    // Four keys were given and nine are written: title, is_all_day, alerts_before, source and
    // status get defaults, while optional fields without a value leave no key, not even a null.
    EXPECT_EQ(keysOf(r.toJson()), (std::vector<std::string>{"id", "title", "start_at", "is_all_day", "alerts_before",
                                                            "source", "status", "created_at", "updated_at"}));
    EXPECT_EQ(r.alertsBefore, QList<int>{0});
}

TEST(StandaloneReminderJson, FullRecordRoundTripsInKeyOrder) {
    // The reminder's own time fields all hold different numbers, so two of them swapped in only
    // one direction would break the equality at the end. A field added later is covered only if it
    // is set here to something other than its default.
    StandaloneReminder r;
    r.id = "a";
    r.title = "T";
    r.description = "D";
    r.startAtMs = 10;
    r.endAtMs = 20;
    r.isAllDay = true;
    r.alertsBefore = {0, 15};
    r.recurringPattern = "custom";
    r.recurringDays = "1,3";
    r.recurringEndMs = 99;
    r.linkedNoteId = "n";
    r.linkedNoteTitleSnapshot = "N";
    r.source = ReminderSource::linkedNote;
    r.status = ReminderStatus::completed;
    r.completedMs = 5;
    r.dismissedMs = 6;
    r.exceptions = {OccurrenceException{10, "snoozed", 11, 12, 13}};
    r.color = "#112233";
    r.createdMs = 1;
    r.updatedMs = 2;
    const Json j = r.toJson();
    EXPECT_EQ(keysOf(j), (std::vector<std::string>{"id", "title", "description", "start_at", "end_at", "is_all_day",
                                                   "alerts_before", "recurring_pattern", "recurring_days",
                                                   "recurring_end", "linked_note_id", "linked_note_title_snapshot",
                                                   "source", "status", "completed_at", "dismissed_at", "exceptions",
                                                   "color", "created_at", "updated_at"}));
    EXPECT_EQ(keysOf(j["exceptions"][0]),
              (std::vector<std::string>{"occurrence_start", "action", "action_at", "rescheduled_to", "snoozed_until"}));
    EXPECT_EQ(StandaloneReminder::fromJson(j), r);
}

// One row of the table. check runs only when readable is true, so refused rows leave it empty;
// calling an empty std::function would throw.
struct ReadCase {
    const char *name;
    const char *json;
    bool readable;
    std::function<void(const StandaloneReminder &)> check;
};

TEST(StandaloneReminderJson, ReadsDefaultsAndRefusesBadRecords) {
    // "snoozed" and "note" are not known names here, so they read as active and standalone. Null
    // alerts count as absent and give {0}, but an empty array is a real value and stays empty.
    const std::vector<ReadCase> cases = {
        {"unknown status", R"({"id":"r","start_at":1,"created_at":1,"updated_at":1,"status":"snoozed"})", true,
         [](const StandaloneReminder &r) { EXPECT_EQ(r.status, ReminderStatus::active); }},
        {"unknown source", R"({"id":"r","start_at":1,"created_at":1,"updated_at":1,"source":"note"})", true,
         [](const StandaloneReminder &r) { EXPECT_EQ(r.source, ReminderSource::standalone); }},
        {"dismissed status", R"({"id":"r","start_at":1,"created_at":1,"updated_at":1,"status":"dismissed"})", true,
         [](const StandaloneReminder &r) { EXPECT_EQ(r.status, ReminderStatus::dismissed); }},
        {"null alerts", R"({"id":"r","start_at":1,"created_at":1,"updated_at":1,"alerts_before":null})", true,
         [](const StandaloneReminder &r) { EXPECT_EQ(r.alertsBefore, QList<int>{0}); }},
        {"empty alerts", R"({"id":"r","start_at":1,"created_at":1,"updated_at":1,"alerts_before":[]})", true,
         [](const StandaloneReminder &r) { EXPECT_TRUE(r.alertsBefore.isEmpty()); }},
        {"null title", R"({"id":"r","title":null,"start_at":1,"created_at":1,"updated_at":1})", true,
         [](const StandaloneReminder &r) { EXPECT_EQ(r.title, QString()); }},
        {"fraction truncated", R"({"id":"r","start_at":12.9,"created_at":-3.7,"updated_at":1})", true,
         [](const StandaloneReminder &r) {
             // Fractions are cut toward zero, not floored: -3.7 becomes -3, where flooring would
             // give -4.
             EXPECT_EQ(r.startAtMs, 12);
             EXPECT_EQ(r.createdMs, -3);
         }},
        {"no updated_at", R"({"id":"r","start_at":1,"created_at":1})", false, {}},
        {"no created_at", R"({"id":"r","start_at":1,"updated_at":1})", false, {}},
        {"no id", R"({"start_at":1,"created_at":1,"updated_at":1})", false, {}},
        {"no start_at", R"({"id":"r","created_at":1,"updated_at":1})", false, {}},
        {"id as number", R"({"id":5,"start_at":1,"created_at":1,"updated_at":1})", false, {}},
        {"start as text", R"({"id":"r","start_at":"1","created_at":1,"updated_at":1})", false, {}},
        {"all-day as text", R"({"id":"r","start_at":1,"created_at":1,"updated_at":1,"is_all_day":"yes"})", false, {}},
        {"exceptions as object", R"({"id":"r","start_at":1,"created_at":1,"updated_at":1,"exceptions":{}})", false, {}},
        {"exception without action",
         R"({"id":"r","start_at":1,"created_at":1,"updated_at":1,"exceptions":[{"occurrence_start":1,"action_at":2}]})",
         false, {}},
        {"array", R"([1,2])", false, {}},
    };
    for (const ReadCase &c : cases) {
        // Puts the row's name into failure messages, since the rows share the same assertion
        // lines.
        SCOPED_TRACE(c.name);
        if (!c.readable) {
            // Each refused text is valid JSON, so the error comes from reading the record, not
            // from parsing it.
            EXPECT_THROW(StandaloneReminder::fromJson(parse(c.json)), FormatError);
            continue;
        }
        c.check(StandaloneReminder::fromJson(parse(c.json)));
    }
}

TEST(StandaloneReminderOccurrences, LatestSnoozeDecidesAndHandledNeedsCompletedOrDismissed) {
    StandaloneReminder r = StandaloneReminder::fromJson(parse(kMinimal));
    // Occurrence 100 is snoozed four times, with action times 5, 9, 20 and 7, out of order on
    // purpose. The one at 20 is the latest but has no end time, so it is passed over and the one
    // at 9 decides, giving 900. Going by list position would give 700 instead.
    r.exceptions = {OccurrenceException{100, "snoozed", 5, std::nullopt, 500},
                    OccurrenceException{100, "snoozed", 9, std::nullopt, 900},
                    OccurrenceException{100, "snoozed", 20, std::nullopt, std::nullopt},
                    OccurrenceException{100, "snoozed", 7, std::nullopt, 700},
                    OccurrenceException{200, "skipped", 1, std::nullopt, std::nullopt},
                    OccurrenceException{300, "completed", 1, std::nullopt, std::nullopt},
                    OccurrenceException{400, "dismissed", 1, std::nullopt, std::nullopt}};
    EXPECT_EQ(r.getOccurrenceSnoozedUntil(100), std::optional<qint64>(900));
    EXPECT_EQ(r.getOccurrenceSnoozedUntil(200), std::nullopt);
    // Snoozed and skipped occurrences still count as unhandled; of the actions used here,
    // completed and dismissed settle one.
    EXPECT_FALSE(r.isOccurrenceHandled(100));
    EXPECT_FALSE(r.isOccurrenceHandled(200));
    EXPECT_TRUE(r.isOccurrenceHandled(300));
    EXPECT_TRUE(r.isOccurrenceHandled(400));
}

TEST(StandaloneReminderCopy, ReplacesGivenFieldsAndKeepsTheFirstListApart) {
    StandaloneReminder r = StandaloneReminder::fromJson(parse(kMinimal));
    r.completedMs = 3;
    r.dismissedMs = 4;
    StandaloneReminder::Changes c;
    // A new value and its clear flag are given together, and the flag wins: the copy has no
    // dismissedMs instead of 8. The flag exists because an unset field in Changes means "keep the
    // old value".
    c.dismissedMs = 8;
    c.clearDismissedMs = true;
    c.title = QStringLiteral("new");
    StandaloneReminder copy = r.copyWith(c);
    EXPECT_EQ(copy.dismissedMs, std::nullopt);
    EXPECT_EQ(copy.completedMs, std::optional<qint64>(3));
    EXPECT_EQ(copy.title, QStringLiteral("new"));
    EXPECT_EQ(copy.id, r.id);

    StandaloneReminder snapshot = r.copyWith();
    EXPECT_EQ(snapshot, r);
    // A copy must own its list: appending to the snapshot has to leave the source's exceptions
    // empty.
    snapshot.exceptions.append(OccurrenceException{1, "skipped", 2, std::nullopt, std::nullopt});
    EXPECT_TRUE(r.exceptions.isEmpty());

    StandaloneReminder::Changes clear;
    clear.clearCompletedMs = true;
    EXPECT_EQ(r.copyWith(clear).completedMs, std::nullopt);
    EXPECT_FALSE(r.isRecurring());
    // An empty pattern means not recurring, the same as one that was never set.
    r.recurringPattern = QString();
    EXPECT_FALSE(r.isRecurring());
    r.recurringPattern = QStringLiteral("daily");
    EXPECT_TRUE(r.isRecurring());
}
