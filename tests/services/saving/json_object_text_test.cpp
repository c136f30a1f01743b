// Members set in the text of a JSON object: the result reads as the object the tree road
// (parse, set with operator[], dump) gives, member order included; anything but an object
// is refused.
#include "services/saving/json_object_text.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

// What the tree road makes of `object` with `members` set.
std::optional<Json> throughTree(const QByteArray &object, const std::vector<JsonMemberText> &members) {
    std::optional<Json> d = parseJson(object);
    if (!d || !d->is_object())
        return std::nullopt;
    for (const JsonMemberText &m : members) {
        // The contains test must come first, because operator[] on a missing key would insert a
        // null member. A flagged member keeps a value that is already there: schema_version 3
        // stays 3, while a null format becomes "qxnote.draft".
        if (m.onlyIfMissingOrNull && d->contains(m.key) && !(*d)[m.key].is_null())
            continue;
        (*d)[m.key] = Json::parse(m.value.toStdString());
    }
    return d;
}

TEST(JsonObjectText, SetsMembersAsTheTreeRoadDoes) {
    // Values are JSON text, so a string brings its own quotes and escapes. Members without the
    // third field overwrite whatever the object holds.
    const std::vector<JsonMemberText> stamps{{"format", "\"qxnote.draft\"", true},
                                             {"schema_version", "1", true},
                                             {"base_markdown_hash", "\"ab\\\"c\""},
                                             {"updated_at", "1700000000000"}};
    const char *const objects[] = {
        R"({})",
        R"(  { }  )",
        R"({"doc":{"root":["a"],"blocks":{"a":{"text":"x, } ] \" {"}}}})",
        R"({"format":null,"schema_version":3,"updated_at":5,"doc":[1,{"a":[]},"}"]})",
        R"({ "format" : "other" , "updated_at" : true , "z" : -1.5e3 , "n" : null })",
        R"({"upd\u0061ted_at":1,"k":"v"})",
        R"({"updated_at":1,"k":2,"updated_at":3})",
        "{\"t\":\"caf\xC3\xA9 \\u00e9\\n\",\"e\":{}}",
    };
    for (const char *object : objects) {
        SCOPED_TRACE(object);
        const std::optional<QByteArray> set = setJsonObjectMembers(QByteArray(object), stamps);
        ASSERT_TRUE(set.has_value());
        const std::optional<Json> read = parseJson(*set);
        ASSERT_TRUE(read.has_value()) << set->toStdString();
        const std::optional<Json> expected = throughTree(QByteArray(object), stamps);
        ASSERT_TRUE(expected.has_value());
        // Both sides are dumped again after parsing, so spacing and escape spelling in the edited
        // text do not count.
        EXPECT_EQ(read->dump(), expected->dump()) << set->toStdString();
    }
}

TEST(JsonObjectText, RefusesWhatIsNoObject) {
    // A complete object followed by more text is refused too, as is a string that merely contains
    // braces.
    for (const char *text : {"", "[]", "\"{}\"", "{", "{\"a\":}", "{\"a\":1}}", "{\"a\":1} x", "null"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(setJsonObjectMembers(QByteArray(text), {{"k", "1"}}).has_value());
    }
}

} // namespace
