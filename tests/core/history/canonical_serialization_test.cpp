/*
 * Checks the canonical form of JSON documents and the hash taken from it, which lets two documents
 * that differ in unimportant ways count as equal. canonicalize() drops members such as timestamps
 * and empty values and rounds reals, writeCanonicalText() writes the result with sorted keys, and
 * computeHash() gives the SHA-256 of that text. Expected texts are written out by hand, and their
 * digests are computed here with Qt, apart from the serializer's hashing. A changed rule changes
 * the hashes of documents it touches, so a failing row means hashes no longer match earlier ones.
 */
#include "core/history/canonical_serialization.h"

#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QCryptographicHash>
#include <gtest/gtest.h>

namespace zd {
namespace {

Json parse(const char *text) { return Json::parse(text); }

// The digest of a text worked out apart from the serializer.
QString hashOfText(const QByteArray &canonicalText) {
    return QStringLiteral("sha256:") +
           QString::fromLatin1(QCryptographicHash::hash(canonicalText, QCryptographicHash::Sha256).toHex());
}

// The name becomes part of the test's name, where GoogleTest accepts only letters, digits and
// underscores and wants no duplicates.
struct TextCase {
    const char *name;
    const char *document;
    const char *canonicalText;
};

class CanonicalText : public ::testing::TestWithParam<TextCase> {};

TEST_P(CanonicalText, HashIsTheDigestOfTheCanonicalText) {
    const TextCase &c = GetParam();
    const Json doc = parse(c.document);
    // The text is checked apart from the hash, because a differing digest alone wouldn't show
    // which rule broke.
    EXPECT_EQ(CanonicalSerializer::writeCanonicalText(CanonicalSerializer::canonicalize(doc)), QByteArray(c.canonicalText));
    EXPECT_EQ(CanonicalSerializer::computeHash(doc), hashOfText(c.canonicalText));
}

// Empty strings and nulls are dropped as object members but kept in arrays, where dropping one
// would shift the rest. An object emptied by the cleaning, like n, stays as {}. Keys are matched
// exactly: updated_at and modified go, while updated and created_ms stay. Integers stay apart from
// reals, so 1 and 2.0 keep their forms, and -1e-7 rounds to -0.0 with its sign.
INSTANTIATE_TEST_SUITE_P(
    Documents, CanonicalText,
    ::testing::Values(
        TextCase{"defaults_and_order", R"({"b":"","a":1})", R"({"a":1})"},
        TextCase{"null_member_dropped", R"({"a":1,"b":null,"updated_at":5})", R"({"a":1})"},
        TextCase{"emptied_object_kept", R"({"n":{"created_at":3}})", R"({"n":{}})"},
        TextCase{"array_keeps_every_element", R"({"l":[1,"",null,[]]})", R"({"l":[1,"",null,[]]})"},
        TextCase{"schema_keys_dropped", R"({"version":2,"schemaVersion":1,"formatVersion":3,"schema_version":4,"format":"x"})",
                 R"({"format":"x","schema_version":4})"},
        TextCase{"lookalike_keys_kept", R"({"updated":1,"created_ms":2,"modified":3})", R"({"created_ms":2,"updated":1})"},
        TextCase{"timestamps_nested_in_arrays", R"({"l":[{"timestamp":1,"k":2}]})", R"({"l":[{"k":2}]})"},
        TextCase{"reals_shortest_with_point", R"({"a":2.0,"b":0.30000000000000004,"c":1,"d":-1e-7,"e":1e-7})",
                 R"({"a":2.0,"b":0.3,"c":1,"d":-0.0,"e":0.0})"},
        TextCase{"large_reals", R"({"a":1e20,"b":1e21,"c":-1.5e300})",
                 R"({"a":100000000000000000000.0,"b":1e+21,"c":-1.5e+300})"},
        TextCase{"escapes", "{\"s\":\"q\\\"b\\\\\\b\\t\\n\\f\\r\\u0001\\u001f\\u00e9/\"}",
                 "{\"s\":\"q\\\"b\\\\\\b\\t\\n\\f\\r\\u0001\\u001f\xC3\xA9/\"}"},
        // U+FF01 sorts after U+1F600 by UTF-16 code units (0xD83D < 0xFF01), before it by UTF-8 bytes.
        TextCase{"keys_by_utf16_units", "{\"\xEF\xBC\x81\":1,\"\xF0\x9F\x98\x80\":2,\"a\":3}",
                 "{\"a\":3,\"\xF0\x9F\x98\x80\":2,\"\xEF\xBC\x81\":1}"}),
    [](const ::testing::TestParamInfo<TextCase> &info) { return std::string(info.param.name); });

struct NumberCase {
    double value;
    const char *text;
};

class NumberWriter : public ::testing::TestWithParam<NumberCase> {};

// writeDouble() does no rounding of its own: 1e-7 is written as 1e-7 here, while in a canonical
// document it has already become 0.0.
TEST_P(NumberWriter, WritesTheShortestRoundTripText) {
    EXPECT_EQ(CanonicalSerializer::writeDouble(GetParam().value), QByteArray(GetParam().text));
}

// Whole values get ".0" so that they still read as reals. Exponents start at 1e21 and below
// 0.000001, and a text with an exponent gets no added ".0". 5e-324 is the smallest positive
// double.
INSTANTIATE_TEST_SUITE_P(Reals, NumberWriter,
                         ::testing::Values(NumberCase{2.0, "2.0"}, NumberCase{-0.0, "-0.0"}, NumberCase{0.0, "0.0"},
                                           NumberCase{0.1, "0.1"}, NumberCase{1e20, "100000000000000000000.0"},
                                           NumberCase{999999999999999900000.0, "999999999999999900000.0"},
                                           NumberCase{1e21, "1e+21"}, NumberCase{1.5e21, "1.5e+21"},
                                           NumberCase{123.456, "123.456"}, NumberCase{-0.000001, "-0.000001"},
                                           NumberCase{1e-7, "1e-7"}, NumberCase{5e-324, "5e-324"}));

TEST(CanonicalSerializer, PartExamplesHashAlikeOrApart) {
    const auto h = [](const char *t) { return CanonicalSerializer::computeHash(Json::parse(t)); };
    EXPECT_EQ(h(R"({"a":1,"b":""})"), h(R"({"b":null,"a":1})"));
    EXPECT_EQ(h(R"({"a":1,"b":""})"), h(R"({"a":1})"));
    EXPECT_EQ(h(R"({"a":1})"), h(R"({"a":1,"updated_at":"2025-01-01"})"));
    EXPECT_EQ(h(R"({"x":0.30000000000000004})"), h(R"({"x":0.3})"));
    // An integer and a real of equal value have different texts, "1" and "1.0", and so different
    // hashes.
    EXPECT_NE(h(R"({"x":1})"), h(R"({"x":1.0})"));
    // Both round to zero, but one is written as -0.0 and the other as 0.0.
    EXPECT_NE(h(R"({"x":-0.0000001})"), h(R"({"x":0.0000001})"));
    EXPECT_EQ(h(R"({"x":0.0000001})"), h(R"({"x":0.0})"));
    // n is kept as an empty object after its timestamp goes, so the texts are {"n":{}} and {}.
    EXPECT_NE(h(R"({"n":{"created_at":1}})"), h(R"({})"));
}

// A note far longer than a piece of the digest's input, with escapes and characters of every
// UTF-8 length falling across the piece boundaries.
TEST(CanonicalSerializer, ALongNoteHashesAsItsWholeCanonicalText) {
    Json blocks = Json::object();
    for (int i = 0; i < 5000; ++i) {
        // The growing number changes the length of the lines, so the multi-byte characters and
        // escapes fall at varying offsets.
        std::string text = "line " + std::to_string(i) + " \"q\"\t\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80 \x01";
        // created_at must vanish and 0.1 * i must be rounded in each block, so the cleaning is
        // exercised along with the length.
        blocks["b" + std::to_string(i)] = Json{{"type", "paragraph"}, {"text", text}, {"w", 0.1 * i}, {"created_at", i}};
    }
    const Json doc{{"doc", Json{{"blocks", blocks}}}, {"format", "qxnote.draft"}};
    const QByteArray whole = CanonicalSerializer::writeCanonicalText(CanonicalSerializer::canonicalize(doc));
    // Guards the test itself: with a text of 262144 bytes or less, it might no longer cross enough
    // piece boundaries.
    ASSERT_GT(whole.size(), 4 * 64 * 1024);
    EXPECT_EQ(CanonicalSerializer::computeHash(doc), hashOfText(whole));
}

struct MemberCase {
    const char *name;
    const char *document;
    const char *value;
};

class HashWithMember : public ::testing::TestWithParam<MemberCase> {};

// The hash of a document with one member set in place equals the hash of a copy with it set.
TEST_P(HashWithMember, EqualsTheHashOfACopyWithTheMemberSet) {
    const MemberCase &c = GetParam();
    const Json doc = parse(c.document);
    const Json before = doc;
    const Json value = parse(c.value);
    Json copy = doc;
    // The plain way to get the same result, a full copy with the member assigned, serves as the
    // reference.
    copy["meta"] = value;
    EXPECT_EQ(CanonicalSerializer::computeHashWithMember(doc, "meta", value), CanonicalSerializer::computeHash(copy));
    // The document is passed in whole and must come back unchanged, including its own meta member.
    EXPECT_EQ(doc, before);
}

// The new member must land in key order, between a and z in the first two rows, whether or not the
// document had one. An empty object is dropped like other empty members, leaving {"a":1}. Only the
// top level is meant: the meta inside b stays 3. The value is cleaned too, so x becomes 0.3.
INSTANTIATE_TEST_SUITE_P(
    Documents, HashWithMember,
    ::testing::Values(MemberCase{"replaces_the_own_member", R"({"z":1,"meta":{"title":"T","subtitle":"s"},"a":2})",
                                 R"({"subtitle":"s"})"},
                      MemberCase{"adds_a_missing_member", R"({"z":1,"a":[1.5,{"k":""}]})", R"({"subtitle":"s"})"},
                      MemberCase{"an_empty_value_leaves_it_out", R"({"meta":{"subtitle":"s"},"a":1})", R"({})"},
                      MemberCase{"nested_values_canonical", R"({"b":{"meta":3}})", R"({"decorations":[{"x":0.30000000000000004}]})"}),
    [](const ::testing::TestParamInfo<MemberCase> &info) { return std::string(info.param.name); });

TEST(CanonicalSerializer, OnlyAnObjectHashesWithAMember) {
    EXPECT_THROW((void)CanonicalSerializer::computeHashWithMember(Json::array({1}), "meta", Json::object()), FormatError);
    // Guards against the given value being ignored in favour of the document's own meta.
    EXPECT_NE(CanonicalSerializer::computeHashWithMember(parse(R"({"meta":{"subtitle":"a"}})"), "meta", parse(R"({"subtitle":"b"})")),
              CanonicalSerializer::computeHash(parse(R"({"meta":{"subtitle":"a"}})")));
}

// These are exact comparisons, as a hash has no tolerance. 1.0000006 has a 6 in its seventh
// decimal and rounds up to 1.000001, and 1.2345678e21 comes back unchanged.
TEST(CanonicalSerializer, NormalizeDoubleRoundsThroughSixDecimals) {
    EXPECT_EQ(CanonicalSerializer::normalizeDouble(0.1 + 0.2), 0.3);
    // -0.0 == 0.0 is true, so the sign has to be read with signbit.
    EXPECT_TRUE(std::signbit(CanonicalSerializer::normalizeDouble(-0.0000001)));
    EXPECT_EQ(CanonicalSerializer::normalizeDouble(0.0000004), 0.0);
    EXPECT_EQ(CanonicalSerializer::normalizeDouble(1.0000006), 1.000001);
    EXPECT_EQ(CanonicalSerializer::normalizeDouble(1.2345678e21), 1.2345678e21);
}

TEST(CanonicalSerializer, ArgumentsAreLeftAsTheyWere) {
    // Holds things that canonicalizing would change: a real to round, a timestamp key and an empty
    // string.
    const Json doc = Json::parse(R"({"b":[1.00000001,{"modified":1}],"a":""})");
    const Json before = doc;
    (void)CanonicalSerializer::computeHash(doc);
    (void)CanonicalSerializer::canonicalizeList(doc["b"]);
    // Compares the written texts, because Json's == treats 1 and 1.0 as equal and would miss a
    // changed number type.
    EXPECT_EQ(doc.dump(), before.dump());
}

TEST(CanonicalSerializer, ValuesJsonCannotHoldAreRefused) {
    Json doc = Json::object();
    // Set in code because JSON text has no way to write infinity or NaN. The library's own dump
    // would turn them into null, so the serializer has to refuse them itself.
    doc["x"] = std::numeric_limits<double>::infinity();
    EXPECT_ANY_THROW((void)CanonicalSerializer::computeHash(doc));
    doc["x"] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_ANY_THROW((void)CanonicalSerializer::computeHash(doc));
}

} // namespace
} // namespace zd
