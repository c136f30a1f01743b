// The direct reader of the index text against the JSON path it stands in for: whatever it
// reads must be exactly what parseJson + IndexRecord::fromJson read, and whatever it does
// not take is left to that path.
#include "services/vault/index_text_reader.h"
#include "services/vault/vault_index.h"
#include "utils/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

// The records the JSON path reads from `text`; nullopt where it refuses the text.
std::optional<QList<IndexRecord>> jsonPathRecords(const QByteArray &text) {
    // Text that does not parse and text whose root is not an object, such as [], end the same way
    // here: as nullopt, the answer also given when adopt throws FormatError. A nullopt never
    // equals a record list, so the comparisons below fail if the direct reader takes a text this
    // path refuses.
    const auto root = parseJson(text);
    if (!root || !root->is_object())
        return std::nullopt;
    // FormatError is the one refusal expected of adopt. Another exception type is let through, so
    // it fails the test instead of passing for a refusal.
    try {
        VaultIndex index;
        index.adopt(*root);
        return index.records();
    } catch (const FormatError &) {
        return std::nullopt;
    }
}

// The items are pasted in as they come, without escaping or checks, so a case can hold broken
// JSON. An empty string gives an empty items array.
QByteArray indexOf(const std::string &items) {
    return QByteArray::fromStdString(R"({"version":1,"items":[)" + items + "]}");
}

// The fields have no braces and no trailing comma, so whatever follows them inside the record must
// bring its own leading comma.
const std::string kHead = R"("id":"n1","kind":"note","title":"T")";
const std::string kMk = R"("wraps":{"mk":{"ct":"Y3Q=","nonce":"bm9uY2U=","mac":"bWFj"}})";

struct ReaderCase {
    const char *name;
    QByteArray text;
    // False does not mean invalid JSON: a record with an unknown key is well formed and still left
    // alone. For such rows the test checks just that the direct reader declines, not what the JSON
    // path makes of the text.
    bool direct; // the direct reader takes it (else the JSON path reads it alone)
};

std::vector<ReaderCase> readerCases() {
    // For example, rec of ,"pinned":1 gives one record with the fields id, kind, title and pinned,
    // inside a version 1 root.
    const auto rec = [](const std::string &fields) { return indexOf("{" + kHead + fields + "}"); };
    // remind_fired as true comes with no remind_at, before it and after it, because a reader going
    // through the text in order must reach the same record either way. The 19-digit time would fit
    // a signed 64-bit integer, yet it is left to the JSON path. The truncated row loses its last
    // three characters, the ones that close the record, the array and the root.
    return {
        {"empty index", indexOf(""), true},
        {"plain record", rec("," + kMk), true},
        {"optional fields null or empty",
         rec(R"(,"aliases":null,"tags":null,"pinned":null,"np_hint":null,"created":null,"updated":null,)"
             R"("due_date":null,"reminder_minutes":null,"remind_at":null,"remind_fired":null,"recurring_pattern":"",)"
             R"("recurring_end":null,"recurring_days":null,"task_status":null,"task_priority":"","title_updated":null,)"
             R"("is_deck":null,"origin":null,"import_key":"","wraps":null)"),
         true},
        {"kind null falls back to note", indexOf(R"({"id":"a","kind":null,"title":"t"})"), true},
        {"every field set",
         rec(R"(,"aliases":["x","y"],"tags":["t1"],"pinned":true,"hidden":true,"has_np":false,"np_hint":"h",)"
             R"("created":-5,"updated":1765000000123,"trashed":true,"due_date":0,"reminder_minutes":15,)"
             R"("remind_at":1700000000000,"remind_fired":1700000000001,"recurring_pattern":"weekly","recurring_end":9,)"
             R"("recurring_days":"1,3","task_status":"done","task_priority":"high","title_updated":7,"is_deck":true,)"
             R"("origin":"import","import_key":"k","wraps":{"np":{"ct":"a","nonce":"b","mac":"c","salt":"c2FsdA==",)"
             R"("iter":200000},"mk":{"ct":"Y3Q=","nonce":"bm9uY2U=","mac":"bWFj"}})"),
         true},
        {"note password wrap without salt and iter", rec(R"(,"wraps":{"np":{"ct":"a","nonce":"b","mac":"c","salt":null,"iter":null}})"), true},
        {"has_np without a wrap", rec(R"(,"has_np":true)"), true},
        {"fired as true", rec(R"(,"remind_fired":true)"), true},
        {"fired as false", rec(R"(,"remind_fired":false)"), true},
        {"fired as true before its time", rec(R"(,"remind_fired":true,"remind_at":77)"), true},
        {"fired as true after its time", rec(R"(,"remind_at":77,"remind_fired":true)"), true},
        {"escapes", indexOf(R"({"id":"a\"b\\c\/d","title":"line\nnext\ttab\r\b\f \u00e9 \ud83d\ude00 \u0041"})"), true},
        {"raw UTF-8", indexOf("{\"id\":\"n\",\"title\":\"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80\"}"), true},
        {"white space between tokens", QByteArray(" \n{ \"items\" : [ { \"id\" : \"a\" ,\t\"title\":\"b\" } ] ,\r\n \"version\" : 1 } \n"),
         true},
        {"several records", indexOf("{" + kHead + "},{\"id\":\"n2\",\"title\":\"U\"},{\"id\":\"n3\",\"title\":\"\"}"), true},
        {"no version", QByteArray(R"({"items":[{"id":"a","title":"b"}]})"), true},
        // Left to the JSON path.
        {"unknown record key", rec(R"(,"future":[1,{"a":2}])"), false},
        {"repeated key", indexOf(R"({"id":"a","title":"b","title":"c"})"), false},
        {"fractional time", rec(R"(,"created":1.5)"), false},
        {"exponent time", rec(R"(,"updated":1e3)"), false},
        {"time as text", rec(R"(,"created":"soon")"), false},
        {"19-digit time", rec(R"(,"created":1234567890123456789)"), false},
        {"leading zero", rec(R"(,"created":012)"), false},
        {"missing title", indexOf(R"({"id":"a"})"), false},
        {"id not a text", indexOf(R"({"id":5,"title":"t"})"), false},
        {"record not an object", indexOf(R"("a")"), false},
        {"bool as number", rec(R"(,"pinned":1)"), false},
        {"alias not a text", rec(R"(,"aliases":["a",2])"), false},
        {"mk wrap missing mac", rec(R"(,"wraps":{"mk":{"ct":"a","nonce":"b"}})"), false},
        {"mk wrap with extra key", rec(R"(,"wraps":{"mk":{"ct":"a","nonce":"b","mac":"c","x":1}})"), false},
        {"unknown wraps key", rec(R"(,"wraps":{"other":{}})"), false},
        {"invalid UTF-8", indexOf("{\"id\":\"n\",\"title\":\"bad \xc3\x28\"}"), false},
        {"overlong UTF-8", indexOf("{\"id\":\"n\",\"title\":\"\xc0\xaf\"}"), false},
        {"encoded surrogate", indexOf("{\"id\":\"n\",\"title\":\"\xed\xa0\x80\"}"), false},
        {"lone surrogate escape", indexOf(R"({"id":"n","title":"\ud83d"})"), false},
        {"raw control character", indexOf("{\"id\":\"n\",\"title\":\"a\x01\"}"), false},
        {"escaped key", indexOf(R"({"i\u0064":"n","title":"t"})"), false},
        {"extra root key", QByteArray(R"({"version":1,"items":[],"note":"x"})"), false},
        {"no items", QByteArray(R"({"version":1})"), false},
        {"trailing text", indexOf("") + "x", false},
        {"truncated", indexOf("{" + kHead + "}").chopped(3), false},
        {"not an object", QByteArray("[]"), false},
        {"empty", QByteArray(), false},
    };
}

} // namespace

TEST(IndexTextReader, ReadsExactlyWhatTheJsonPathReadsOrLeavesItToIt) {
    for (const ReaderCase &c : readerCases()) {
        // All rows run inside one test, so the trace is what names the failing row.
        SCOPED_TRACE(c.name);
        const auto direct = readPlainIndexRecords(c.text);
        EXPECT_EQ(direct.has_value(), c.direct);
        // A wrong answer above does not stop the loop, so this guard keeps an empty result from
        // being dereferenced and lets the later rows run.
        if (direct) {
            EXPECT_EQ(*direct, jsonPathRecords(c.text));
        }
    }
}

// The other direction from the table: the text comes from serialize, so the direct reader has to
// take whatever form the index itself writes.
TEST(IndexTextReader, ReadsWhatTheIndexWritesBackToTheSameRecords) {
    VaultIndex index;
    // The different divisors mix the optional parts: record 12 is a task with a note password wrap
    // and reminder fields, while record 1 is a note with neither.
    for (int i = 0; i < 40; ++i) {
        // The title holds a quote, a non-ASCII letter, a backslash and a newline, so serialize has
        // to escape and the reader has to undo it.
        IndexRecord r = IndexRecord::make(QStringLiteral("id-%1").arg(i), i % 3 ? QStringLiteral("note") : QStringLiteral("task"),
                                          QStringLiteral("Title \"%1\" \u00e9\\ \n").arg(i), {QStringLiteral("tag%1").arg(i % 4)},
                                          i % 2 == 1, i % 5 == 0, false, 1765000000000 + i, 1765000000500 + i,
                                          Wrapped{QStringLiteral("Y3Q="), QStringLiteral("bm9uY2U="), QStringLiteral("bWFj")});
        if (i % 4 == 0)
            r.np = NotePasswordWrap{Wrapped{"1", "2", "3"}, QStringLiteral("c2FsdA=="), 200000 + i};
        // The two reminder times differ by 100 ms, so a mix-up of the two fields would show in the
        // comparison.
        if (i % 6 == 0) {
            r.remindAt = 1700000000000 + i;
            r.remindFiredMs = 1700000000100 + i;
            r.aliases = {QStringLiteral("alias %1").arg(i)};
            r.taskStatus = QStringLiteral("open");
        }
        index.records().append(r);
    }
    const QByteArray text = index.serialize();
    // Asserted, not just expected, because the next lines dereference the result.
    const auto direct = readPlainIndexRecords(text);
    ASSERT_TRUE(direct.has_value());
    // Comparing with the source records catches a field lost in writing or reading. Comparing with
    // the JSON path catches the two readers disagreeing over the same bytes.
    EXPECT_EQ(*direct, index.records());
    EXPECT_EQ(*direct, jsonPathRecords(text));
}
