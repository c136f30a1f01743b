/*
 * Feeds JSON documents to V2SchemaValidator and compares the findings it returns, in order, with
 * expected codes and paths. validDocument() supplies a document that yields no findings, the table
 * test damages a fresh one for each case, and codes() reduces a result to short strings that
 * compare as a list. Errors make a document invalid, while the warning for an unknown block type
 * leaves it valid. Because documents are rebuilt for each case, one edit cannot leak into the
 * next.
 */
#include "core/derived/v2_schema_validator.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace zd;

namespace schema_validator_test {

// A version 4 UUID: the third group starts with 4. The table's v1 case changes just that digit to
// 1 and expects a rejection.
const char *const kNoteId = "0b5e7c1a-3f2d-4a6b-9c8d-1e2f3a4b5c6d";

// Brace depth decides the JSON shape: a list made up of pairs led by a string becomes an object,
// so the single span and the single tag assignment need an extra pair of braces to become arrays
// holding one object. The span runs from 0 to 4 over the four characters of "abcd", which puts its
// end exactly on the limit. security, resources and refs are optional and left out; the cases that
// test them add them.
Json validDocument() {
    return Json{{"format", "qxnote.primary"},
                {"schema_version", 2},
                {"note_id", kNoteId},
                {"meta", {{"title", "T"}, {"created_at", 1}, {"updated_at", 1}}},
                {"doc",
                 {{"payload_kind", "blocks_v2_primary"},
                  {"root", {"p1"}},
                  {"blocks",
                   {{"p1",
                     {{"id", "p1"},
                      {"type", "paragraph"},
                      {"content", {{"text", "abcd"}, {"spans", {{{"kind", "bold"}, {"start", 0}, {"end", 4}}}}}}}}}}}},
                {"tags", {{"assignments", {{{"tag_id", "t1"}, {"source", "import"}, {"confidence", 1}}}}}}};
}

// Turns findings into CODE@path strings such as MISSING_DOC@doc and keeps their order, so a
// comparison also checks the sequence. Passing false includes warnings, which the failure messages
// use to show the full result.
QStringList codes(const ValidationResult &r, bool errorsOnly = true) {
    QStringList out;
    for (const ValidationError &e : errorsOnly ? r.errorsOnly() : r.errors)
        out.append(e.code + QLatin1Char('@') + e.path);
    return out;
}

} // namespace schema_validator_test

using namespace schema_validator_test;

TEST(V2SchemaValidator, EmptyDocumentGivesTheHeaderAndSectionFindingsInOrder) {
    // A missing doc gives one finding for the section and none for the fields inside it.
    const ValidationResult r = V2SchemaValidator::instance().validate(Json::object());
    EXPECT_EQ(codes(r), (QStringList{"INVALID_FORMAT@format", "INVALID_SCHEMA_VERSION@schema_version",
                                     "INVALID_NOTE_ID@note_id", "MISSING_META@meta", "MISSING_DOC@doc"}));
    // An absent field is reported as null in the message, as if it had been set to null.
    EXPECT_EQ(r.errors[0].message, QStringLiteral("format must be \"qxnote.primary\", got: null"));
    EXPECT_EQ(r.errors[2].toString(),
              QStringLiteral("[ValidationSeverity.error] note_id: note_id must be a valid UUID, got: null (INVALID_NOTE_ID)"));
    EXPECT_FALSE(r.isValid());
}

TEST(V2SchemaValidator, ValidDocumentHasNoFindings) {
    const ValidationResult r = V2SchemaValidator::instance().validate(validDocument());
    // Checks the unfiltered list, so a warning would fail here too. The table below relies on this
    // baseline: whatever it finds must come from the edit.
    EXPECT_TRUE(r.errors.isEmpty()) << codes(r, false).join(", ").toStdString();
    EXPECT_TRUE(r.isValid());
}

// Each case edits the valid document at one place and names the error findings it expects.
TEST(V2SchemaValidator, EachRuleReportsItsCodeAtItsPath) {
    struct Case {
        const char *name;
        std::function<void(Json &)> edit;
        // Order matters. An empty list also means that isValid() must return true.
        QStringList expected;
    };
    // The explicit reference return type is needed: plain deduction would return a copy, and the
    // edit would never reach the document.
    auto block = [](Json &d) -> Json & { return d["doc"]["blocks"]["p1"]; };
    // The helpers are captured by reference, here and in the cases, so the cases have to run while
    // this function is still active, as the loop below does.
    auto span = [&](Json &d) -> Json & { return block(d)["content"]["spans"][0]; };
    const QString sp = QStringLiteral("doc.blocks.p1.content.spans[0]");
    // One edit can cause two findings: when text is the number 3 it counts as having length 0, so
    // the untouched span end of 4 is reported as beyond the text as well.
    const QList<Case> cases{
        {"upper-case v4 uuid", [](Json &d) { d["note_id"] = QString::fromLatin1(kNoteId).toUpper().toStdString(); }, {}},
        {"v1 uuid", [](Json &d) { d["note_id"] = "0b5e7c1a-3f2d-1a6b-9c8d-1e2f3a4b5c6d"; }, {"INVALID_NOTE_ID@note_id"}},
        {"schema 3", [](Json &d) { d["schema_version"] = 3; }, {"INVALID_SCHEMA_VERSION@schema_version"}},
        {"doc list", [](Json &d) { d["doc"] = Json::array(); }, {"INVALID_DOC_TYPE@doc"}},
        {"root and blocks wrong",
         [](Json &d) {
             // The edits touch root, blocks and then payload_kind, yet payload_kind is expected
             // first, because the validator sets the order of the findings.
             d["doc"]["root"] = "x";
             d["doc"]["blocks"] = Json::array();
             d["doc"]["payload_kind"] = "v1";
         },
         {"INVALID_PAYLOAD_KIND@doc.payload_kind", "INVALID_ROOT_TYPE@doc.root", "INVALID_BLOCKS_TYPE@doc.blocks"}},
        {"root ids", [](Json &d) { d["doc"]["root"] = Json{5, "zz"}; },
         {"INVALID_ROOT_ID_TYPE@doc.root[0]", "ROOT_ID_NOT_IN_BLOCKS@doc.root[1]"}},
        {"block not object", [&](Json &d) { block(d) = 1; }, {"INVALID_BLOCK_TYPE@doc.blocks.p1"}},
        {"id mismatch", [&](Json &d) { block(d)["id"] = "p2"; }, {"BLOCK_ID_MISMATCH@doc.blocks.p1.id"}},
        {"empty type", [&](Json &d) { block(d)["type"] = ""; }, {"INVALID_BLOCK_TYPE_VALUE@doc.blocks.p1.type"}},
        {"unknown type, no content",
         [&](Json &d) {
             // An unknown type may lack content, while a known type without it is an error. The
             // warning this type causes is filtered out by codes().
             block(d)["type"] = "hologram";
             block(d).erase("content");
         },
         {}},
        {"unknown type, list content",
         [&](Json &d) {
             // Content that is present must be an object even when the type is unknown.
             block(d)["type"] = "hologram";
             block(d)["content"] = Json::array();
         },
         {"INVALID_CONTENT_TYPE@doc.blocks.p1.content"}},
        {"known type, no content", [&](Json &d) { block(d).erase("content"); }, {"INVALID_CONTENT_TYPE@doc.blocks.p1.content"}},
        {"hr with empty content",
         [&](Json &d) {
             // An empty content object passes, so text and spans may both be absent.
             block(d)["type"] = "hr";
             block(d)["content"] = Json::object();
         },
         {}},
        {"text not string", [&](Json &d) { block(d)["content"]["text"] = 3; },
         {"INVALID_TEXT_TYPE@doc.blocks.p1.content.text", "SPAN_BEYOND_TEXT@" + sp + ".end"}},
        {"sentinel U+2061", [&](Json &d) { block(d)["content"]["text"] = "ab\u2061d"; },
         {"SENTINEL_IN_TEXT@doc.blocks.p1.content.text"}},
        {"sentinel U+E001", [&](Json &d) { block(d)["content"]["text"] = "ab\uE001d"; },
         {"SENTINEL_IN_TEXT@doc.blocks.p1.content.text"}},
        {"U+2060 allowed", [&](Json &d) { block(d)["content"]["text"] = "ab\u2060d"; }, {}},
        {"spans not list", [&](Json &d) { block(d)["content"]["spans"] = "x"; }, {"INVALID_SPANS_TYPE@doc.blocks.p1.content.spans"}},
        {"span not object", [&](Json &d) { span(d) = 1; }, {"INVALID_SPAN_TYPE@" + sp}},
        {"span kind", [&](Json &d) { span(d)["kind"] = "blink"; }, {"INVALID_SPAN_KIND@" + sp + ".kind"}},
        {"span beyond", [&](Json &d) { span(d)["end"] = 5; }, {"SPAN_BEYOND_TEXT@" + sp + ".end"}},
        {"emoji counts two units",
         [&](Json &d) {
             // Span offsets count UTF-16 units: this single code point is a surrogate pair, so an
             // end of 2 just fits.
             block(d)["content"]["text"] = "\U0001F600";
             span(d)["end"] = 2;
         },
         {}},
        {"no text, end 1",
         [&](Json &d) {
             // Without text the length is 0, so even an end of 1 lies beyond it.
             block(d)["content"].erase("text");
             span(d)["end"] = 1;
         },
         {"SPAN_BEYOND_TEXT@" + sp + ".end"}},
        {"start after end",
         [&](Json &d) {
             // Both offsets lie within the four characters, so only the ordering rule fires, and
             // it reports the span itself rather than one of its fields.
             span(d)["start"] = 3;
             span(d)["end"] = 2;
         },
         {"SPAN_START_AFTER_END@" + sp}},
        {"float start", [&](Json &d) { span(d)["start"] = 1.0; }, {"INVALID_SPAN_START@" + sp + ".start"}},
        {"negative end", [&](Json &d) { span(d)["end"] = -1; }, {"INVALID_SPAN_END@" + sp + ".end"}},
        {"security", [](Json &d) { d["security"] = {{"secondary_lock", {{"required", 1}, {"title_visible", "y"}, {"cache_policy", "disk"}}}}; },
         {"INVALID_LOCK_REQUIRED@security.secondary_lock.required", "INVALID_TITLE_VISIBLE@security.secondary_lock.title_visible",
          "INVALID_CACHE_POLICY@security.secondary_lock.cache_policy"}},
        {"security list", [](Json &d) { d["security"] = Json::array(); }, {"INVALID_SECURITY_TYPE@security"}},
        {"resources", [](Json &d) { d["resources"] = {{"items", {{"r1", {{"kind", "movie"}}}, {"r2", 3}}}}; },
         {"INVALID_RESOURCE_KIND@resources.items.r1.kind"}},
        {"refs", [](Json &d) { d["refs"] = {{"declared", {{"k", {{"ref_id", "j"}, {"target", {{"note_id", "x"}}}, {"mode", "copy"}}}}}}; },
         {"REF_ID_MISMATCH@refs.declared.k.ref_id", "INVALID_TARGET_NOTE_ID@refs.declared.k.target.note_id",
          "INVALID_REF_MODE@refs.declared.k.mode"}},
        {"tags",
         [](Json &d) {
             // 1.01 lies just above the upper limit. The valid document uses 1 and the last case
             // uses 0, so both ends of the range are accepted. The number 1 does not pass for a
             // boolean in confirmed or dynamic_enabled.
             d["tags"] = {{"assignments", {{{"tag_id", ""}, {"kind", "x"}, {"source", "robot"}, {"confidence", 1.01}, {"confirmed", 1}}}},
                          {"policy", {{"dynamic_enabled", 1}, {"allow_multi_parent", "no"}}}};
         },
         {"INVALID_TAG_ID@tags.assignments[0].tag_id", "INVALID_TAG_KIND@tags.assignments[0].kind",
          "INVALID_TAG_SOURCE@tags.assignments[0].source", "INVALID_CONFIDENCE@tags.assignments[0].confidence",
          "INVALID_CONFIRMED@tags.assignments[0].confirmed", "INVALID_DYNAMIC_ENABLED@tags.policy.dynamic_enabled",
          "INVALID_MULTI_PARENT@tags.policy.allow_multi_parent"}},
        {"confidence 0", [](Json &d) { d["tags"]["assignments"][0]["confidence"] = 0; }, {}},
    };
    for (const Case &c : cases) {
        Json doc = validDocument();
        c.edit(doc);
        const ValidationResult r = V2SchemaValidator::instance().validate(doc);
        // Only errors are compared, but a failure prints warnings too.
        EXPECT_EQ(codes(r), c.expected) << c.name << ": " << codes(r, false).join(", ").toStdString();
        EXPECT_EQ(r.isValid(), c.expected.isEmpty()) << c.name;
    }
}

// Repeats the hologram case without the filter, to show that the finding exists and is merely a
// warning.
TEST(V2SchemaValidator, UnknownBlockTypeIsOnlyAWarning) {
    Json doc = validDocument();
    doc["doc"]["blocks"]["p1"]["type"] = "hologram";
    doc["doc"]["blocks"]["p1"].erase("content");
    const ValidationResult r = V2SchemaValidator::instance().validate(doc);
    // Stops the test on a mismatch, since the next lines index the first finding.
    ASSERT_EQ(r.errors.size(), 1);
    EXPECT_EQ(r.errors[0].severity, ValidationSeverity::warning);
    EXPECT_EQ(r.errors[0].message, QStringLiteral("block type not known to this version (passed through): hologram"));
    EXPECT_TRUE(r.isValid());
    EXPECT_TRUE(r.errorsOnly().isEmpty());
}
