// Index records and key-derivation parameters in their stored JSON forms.
#include "services/vault/index_record.h"
#include "services/vault/mk_params.h"
#include "services/vault/vault_index.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

TEST(IndexRecordJson, RoundTripsEveryFieldAndKeepsUnknownKeys) {
    // make() covers the common fields; the optional ones are set by hand below, so that the round
    // trip does not pass merely because they are empty.
    IndexRecord r = IndexRecord::make("n1", "note", "Title", {"a", "b"}, true, false, false, 10, 20,
                                      Wrapped{"Y3Q=", "bm9uY2U=", "bWFj"});
    r.aliases = QStringList{"x"};
    r.dueDate = 99;
    r.np = NotePasswordWrap{Wrapped{"1", "2", "3"}, QString("c2FsdA=="), 200000};
    r.npHint = "hint";
    Json j = r.toJson();
    // has_np is derived from the password wrap being set; nothing here assigns it directly.
    EXPECT_EQ(j["has_np"], true);
    // Stands for a key this code does not know. It must be carried through fromJson and toJson, or
    // saving the index would erase another writer's data.
    j["future_field"] = Json::array({1, 2});
    const IndexRecord back = IndexRecord::fromJson(j);
    EXPECT_EQ(back.tags, (QStringList{"a", "b"}));
    EXPECT_EQ(back.aliases, QStringList{"x"});
    EXPECT_EQ(back.np, r.np);
    EXPECT_EQ(back.mkWrap, r.mkWrap);
    EXPECT_EQ(back.dueDate, std::optional<qint64>(99));
    // Comparing the whole text also covers the fields not checked one by one, the unknown key
    // among them.
    EXPECT_EQ(dumpJson(back.toJson()), dumpJson(j));
}

TEST(IndexRecordJson, RejectsMissingIdTitleOrNonNumericTimes) {
    // In turn: no id, no title, a time given as text, and a key wrap that has only one of its
    // three parts. The last shows that an incomplete wrap is an error and is not treated as
    // absent.
    for (const char *bad : {R"({"title":"t"})", R"({"id":"x"})", R"({"id":"x","title":"t","created":"soon"})",
                            R"({"id":"x","title":"t","wraps":{"mk":{"ct":"a"}}})"})
        EXPECT_THROW(IndexRecord::fromJson(*parseJson(QByteArray(bad))), FormatError) << bad;
    // An id and a title are enough for a valid record; a missing kind is read as "note".
    EXPECT_EQ(IndexRecord::fromJson(*parseJson(QByteArray(R"({"id":"x","title":"t"})"))).kind, "note");
}

// Optional fields are written only when present; null, "" and a false "remind_fired" read
// from another writer come back without the key, a fired time keeps its value.
struct OptionalFieldCase {
    const char *stored;   // the record's JSON as read
    const char *expected; // what toJson writes back after the fixed keys
};

class IndexRecordOptionalFields : public ::testing::TestWithParam<OptionalFieldCase> {};

// The fixed keys come first, the optional ones of the case are put in the middle and "wraps"
// closes the object, which is the order toJson writes.
TEST_P(IndexRecordOptionalFields, WrittenOnlyWhenPresent) {
    const std::string head = R"({"id":"n","kind":"note","title":"t","aliases":[],"tags":[],"pinned":false,)"
                             R"("hidden":false,"has_np":false,"created":1,"updated":2,"trashed":false)";
    const QByteArray in = QByteArray::fromStdString(head + GetParam().stored + R"(,"wraps":{}})");
    const IndexRecord r = IndexRecord::fromJson(*parseJson(in));
    const std::string out = dumpJson(r.toJson()).toStdString();
    // A text comparison, so a changed key order fails as much as a changed value.
    EXPECT_EQ(out, head + GetParam().expected + R"(,"wraps":{}})");
    // Written back and read again, the record is the same.
    EXPECT_EQ(IndexRecord::fromJson(r.toJson()), r);
}

// is_deck is written even when false, unlike the other optional keys. A true remind_fired becomes
// a time: with remind_at 500 it is stored as 500, and without a reminder time as 0, which still
// counts as present and is written.
INSTANTIATE_TEST_SUITE_P(
    Table, IndexRecordOptionalFields,
    ::testing::Values(
        OptionalFieldCase{R"(,"due_date":null,"reminder_minutes":null,"remind_at":null,"remind_fired":false,)"
                          R"("recurring_pattern":"","recurring_end":null,"recurring_days":"","task_status":"",)"
                          R"("task_priority":"","title_updated":null,"is_deck":false,"origin":"","import_key":"")",
                          R"(,"is_deck":false)"},
        OptionalFieldCase{R"(,"is_deck":false)", R"(,"is_deck":false)"},
        OptionalFieldCase{R"(,"remind_at":1700000000000,"remind_fired":1700000000123,"is_deck":false)",
                          R"(,"remind_at":1700000000000,"remind_fired":1700000000123,"is_deck":false)"},
        OptionalFieldCase{R"(,"remind_fired":null,"is_deck":false)", R"(,"is_deck":false)"},
        OptionalFieldCase{R"(,"remind_fired":true,"is_deck":false)", R"(,"remind_fired":0,"is_deck":false)"},
        // An older writer's flag: true fired at the reminder time, false pending.
        OptionalFieldCase{R"(,"remind_at":500,"remind_fired":true,"is_deck":false)",
                          R"(,"remind_at":500,"remind_fired":500,"is_deck":false)"},
        OptionalFieldCase{R"(,"remind_at":500,"remind_fired":false,"is_deck":false)",
                          R"(,"remind_at":500,"is_deck":false)"},
        OptionalFieldCase{R"(,"due_date":5,"reminder_minutes":10,"recurring_pattern":"weekly","recurring_end":9,)"
                          R"("recurring_days":"1,3","task_status":"done","task_priority":"high","title_updated":7,)"
                          R"("is_deck":true,"origin":"import","import_key":"k1")",
                          R"(,"due_date":5,"reminder_minutes":10,"recurring_pattern":"weekly","recurring_end":9,)"
                          R"("recurring_days":"1,3","task_status":"done","task_priority":"high","title_updated":7,)"
                          R"("is_deck":true,"origin":"import","import_key":"k1")"}));

TEST(IndexRecordJson, FiredTimeSurvivesASaveOfTheIndex) {
    // Another device marked the reminder fired; this version saving the record keeps the mark.
    const IndexRecord r = IndexRecord::fromJson(
        *parseJson(QByteArray(R"({"id":"n","title":"t","remind_at":100,"remind_fired":250})")));
    // A number is taken as the fired time itself: 250 stays 250 and is not replaced by the
    // reminder time 100, as a plain true would be.
    EXPECT_EQ(r.remindFiredMs, std::optional<qint64>(250));
    EXPECT_EQ(r.toJson()["remind_fired"], 250);
    EXPECT_FALSE(IndexRecord::make("m", "note", "t", {}, false, false, false, 1, 1, std::nullopt).toJson().contains("remind_fired"));
}

// The index finds every record by id through any mix of changes to its list: records put in
// front (new notes), appended, removed, the list replaced, ids that are not there.
TEST(VaultIndexFind, FindsEachRecordThroughChangesToTheList) {
    // One index lives through all the changes, so each step starts from the list the previous one
    // left, and the order of the table matters.
    VaultIndex index;
    // The records have no key wrap, since finding by id does not need one.
    auto rec = [](const QString &id) { return IndexRecord::make(id, "note", "T " + id, {}, false, false, false, 1, 1, std::nullopt); };
    struct Change {
        const char *label;
        std::function<void(VaultIndex &)> apply;
        QStringList expectedOrder;
    };
    // Changes made through records() bypass prepend(), so find() cannot rely on being told about
    // them. In "one removed", position 2 of e, d, b, a, c is "b", and the records behind it move
    // up by one.
    const std::vector<Change> changes = {
        {"first record in front", [&](VaultIndex &x) { x.prepend(rec("a")); }, {"a"}},
        {"second in front", [&](VaultIndex &x) { x.prepend(rec("b")); }, {"b", "a"}},
        {"appended", [&](VaultIndex &x) { x.records().append(rec("c")); }, {"b", "a", "c"}},
        {"in front after an append", [&](VaultIndex &x) { x.prepend(rec("d")); }, {"d", "b", "a", "c"}},
        {"put in front through the list", [&](VaultIndex &x) { x.records().prepend(rec("e")); }, {"e", "d", "b", "a", "c"}},
        {"one removed", [&](VaultIndex &x) { x.records().removeAt(2); }, {"e", "d", "a", "c"}},
        {"list replaced", [&](VaultIndex &x) { x.records() = {rec("f"), rec("a")}; }, {"f", "a"}},
        {"in front of the new list", [&](VaultIndex &x) { x.prepend(rec("g")); }, {"g", "f", "a"}},
    };
    // Every id is asked for after every change, including those not added yet and those already
    // removed, so an outdated position for "b" or "e" would be caught.
    const QStringList everId = {"a", "b", "c", "d", "e", "f", "g", "missing"};
    for (const Change &c : changes) {
        c.apply(index);
        QStringList order;
        for (const IndexRecord &r : index.records())
            order.append(r.id);
        // Must stop the test on a mismatch, because the checks below use positions in
        // expectedOrder to index the real list.
        ASSERT_EQ(order, c.expectedOrder) << c.label;
        for (const QString &id : everId) {
            const IndexRecord *found = index.find(id);
            if (c.expectedOrder.contains(id)) {
                ASSERT_NE(found, nullptr) << c.label << ": " << id.toStdString();
                EXPECT_EQ(found->id, id) << c.label;
                // Compares addresses: find() has to return the element inside the list at its
                // current position, not a copy or a pointer left from before the change.
                EXPECT_EQ(found, &index.records()[c.expectedOrder.indexOf(id)]) << c.label;
            } else {
                EXPECT_EQ(found, nullptr) << c.label << ": " << id.toStdString();
            }
        }
    }
}
