/*
 * Exercises a set of optional style fields: reading them from JSON, writing them back, joining
 * them into a canonical string, and comparing and copying them. Reading has three outcomes, namely
 * a value, no value for an empty object or null, and a FormatError for certain wrong types. Many
 * checks dump toJson, because it writes the fields that are set and so shows at once what was kept
 * and what was dropped. The fields have a fixed order there, which the expected strings rely on.
 */
#include "models/note/note_style_override.h"

#include "utils/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {
// The fallback to an empty override lets the caller's checks go on after a failed read, where
// dereferencing an empty optional would be undefined.
NoteStyleOverride read(const char *text) {
    auto o = NoteStyleOverride::fromJson(Json::parse(text));
    EXPECT_TRUE(o.has_value()) << text;
    return o.value_or(NoteStyleOverride{});
}
} // namespace

TEST(NoteStyleOverride, ClampsNumbersIntoTheirRanges) {
    const auto o = read(R"({"font_size": 100, "line_height": 0.5, "page_margin_top_mm": -5, "page_width_mm": 5000})");
    EXPECT_EQ(o.fontSize, 72.0);
    EXPECT_EQ(o.lineHeight, 1.0);
    EXPECT_EQ(o.pageMarginTopMm, 0.0);
    EXPECT_EQ(o.pageWidthMm, 2000.0);
}

struct FieldCase {
    const char *json;
    const char *expectedOut; // toJson of what was read
};

class StyleOverrideReadTable : public ::testing::TestWithParam<FieldCase> {};

TEST_P(StyleOverrideReadTable, ReadsAsExpected) {
    const auto o = NoteStyleOverride::fromJson(Json::parse(GetParam().json));
    // An object whose fields are all dropped still gives a value, one that dumps as "{}". No value
    // at all is the answer to an object that was empty from the start.
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(dumpJsonString(o->toJson()).toStdString(), GetParam().expectedOut) << GetParam().json;
}

// A colour needs # and six hex digits. Blank or non-text pack ids are dropped, but a kept one is
// not trimmed. block_rhythm is cut to a whole number, so 2.7 becomes 2, while 0.5 is dropped.
// Unknown words and keys are left out without harming their neighbours. In the last row the output
// follows the field order, not the input order.
INSTANTIATE_TEST_SUITE_P(
    Fields, StyleOverrideReadTable,
    ::testing::Values(
        FieldCase{R"({"font_color": "#abc"})", "{}"},
        FieldCase{R"({"font_color": "aabbcc"})", "{}"},
        FieldCase{R"({"font_color": "#aabbcc"})", R"({"font_color":"#aabbcc"})"},
        FieldCase{R"({"paper_color": "#AABBCCDD"})", "{}"},
        FieldCase{R"({"favorite_pack_ids": ["", "   ", 3]})", "{}"},
        FieldCase{R"({"favorite_pack_ids": [" p1 "]})", R"({"favorite_pack_ids":[" p1 "]})"},
        FieldCase{R"({"favorite_pack_ids": "p1"})", "{}"},
        FieldCase{R"({"block_rhythm": 2.7})", R"({"block_rhythm":2})"},
        FieldCase{R"({"block_rhythm": 0.5})", "{}"},
        FieldCase{R"({"block_rhythm": "2"})", "{}"},
        FieldCase{R"({"lined": "yes", "paper_style": 3, "ligature": false})", R"({"ligature":false})"},
        FieldCase{R"({"decoration_density": "lots", "page_size_mode": "fixed"})", R"({"page_size_mode":"fixed"})"},
        FieldCase{R"({"page_paper_preset": "a4", "page_orientation": "landscape"})", R"({"page_orientation":"landscape"})"},
        FieldCase{R"({"body_font": 3, "unknown": 1, "font_family": "Serif"})", R"({"font_family":"Serif","body_font":3})"}));

// These fields are stricter than lined or paper_style, which skip a wrong type in the table above.
// One bad value here loses the whole override, so a caller has to expect the throw.
TEST(NoteStyleOverride, TypedFieldOfAnotherTypeFailsTheWholeRead) {
    EXPECT_THROW(NoteStyleOverride::fromJson(Json::parse(R"({"font_family": 12})")), FormatError);
    EXPECT_THROW(NoteStyleOverride::fromJson(Json::parse(R"({"font_size": "big"})")), FormatError);
    EXPECT_THROW(NoteStyleOverride::fromJson(Json::parse(R"({"page_orientation": true})")), FormatError);
    EXPECT_FALSE(NoteStyleOverride::fromJson(Json::parse("{}")).has_value());
    EXPECT_FALSE(NoteStyleOverride::fromJson(Json()).has_value());
}

// 23 bars separate 24 fixed slots, and an unset field leaves its slot empty, so each position
// keeps its meaning. The fields after that carry a label and add their bar when set, as in
// "|limitwtrue". A style that does not use them thus keeps the same string. Pack ids are joined by
// commas in slot 15.
TEST(NoteStyleOverride, CanonicalStringSeparatorsAndOptionalTail) {
    NoteStyleOverride empty;
    EXPECT_EQ(empty.toCanonicalString(), QString(23, QLatin1Char('|')));

    NoteStyleOverride limit;
    limit.pageLimitLineWidth = true;
    EXPECT_EQ(limit.toCanonicalString(), QString(23, QLatin1Char('|')) + "|limitwtrue");

    NoteStyleOverride o;
    o.fontFamily = "Serif";
    o.fontSize = 16;
    o.lineHeight = 1.5;
    o.lined = false;
    o.favoritePackIds = QStringList{"a", "b"};
    o.pageHeightMm = 297;
    o.blockRhythm = 2;
    o.bodyFont = 1;
    EXPECT_EQ(o.toCanonicalString(),
              "Serif|16.0|1.5||||false||||||||a,b|||||||||297.0|rhythm2|bodyfont1");
}

// A set but empty pack list counts as nothing, whereas ligature = false is a real choice and makes
// the override non-empty.
TEST(NoteStyleOverride, EmptyPackListIsEmptyAndNotWritten) {
    NoteStyleOverride o;
    o.favoritePackIds = QStringList{};
    EXPECT_TRUE(o.isEmpty());
    EXPECT_EQ(dumpJsonString(o.toJson()), "{}");
    o.ligature = false;
    EXPECT_FALSE(o.isEmpty());
}

// 16.004 against 16.0 is close enough to count as equal, and 17 is not. Equal pack lists drop out,
// and text_align stays because the baseline lacks it. blockRhythm is left out of the result
// although the baseline has none.
TEST(NoteStyleOverride, DiffKeepsOnlyRealDifferences) {
    NoteStyleOverride candidate, baseline;
    candidate.fontSize = 16.004;
    baseline.fontSize = 16.0;
    EXPECT_FALSE(NoteStyleOverride::diff(candidate, baseline).has_value());

    candidate.fontSize = 17;
    candidate.favoritePackIds = QStringList{"a"};
    baseline.favoritePackIds = QStringList{"a"};
    candidate.textAlign = "left";
    candidate.blockRhythm = 3;
    const auto d = NoteStyleOverride::diff(candidate, baseline);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(dumpJsonString(d->toJson()), R"({"font_size":17.0,"text_align":"left"})");
}

// lined goes because its flag is set. blockRhythm and bodyFont go without a flag, so a caller that
// needs them must set them again on the copy.
TEST(NoteStyleOverride, CopyWithClearsFlaggedFieldsAndDropsTypesetFields) {
    NoteStyleOverride o;
    o.fontFamily = "Serif";
    o.lined = true;
    o.pageWidthMm = 200;
    o.blockRhythm = 2;
    o.bodyFont = 2;
    NoteStyleOverride::ClearFlags flags;
    flags.clearLined = true;
    const auto c = o.copyWith(flags);
    EXPECT_EQ(dumpJsonString(c.toJson()), R"({"font_family":"Serif","page_width_mm":200.0})");
}

// The text is compared character by character, so the input must already be in written form: keys
// in output order, values within their limits, and measures with a decimal, such as 10.0. A key
// that is moved or renamed in the output fails here.
TEST(NoteStyleOverride, JsonRoundTripKeepsTableOrder) {
    const char *text = R"({"font_family":"A","font_size":12.5,"line_height":1.7,"font_color":"#112233","paper_color":"#445566","paper_style":"grid","lined":true,"line_color":"#778899","line_style":"dashed","ligature":true,"text_align":"justify","first_line_indent":true,"show_decorations":false,"decoration_density":"minimal","favorite_pack_ids":["x"],"page_size_mode":"fixed","page_paper_preset":"Letter","page_orientation":"portrait","page_margin_top_mm":10.0,"page_margin_right_mm":11.0,"page_margin_bottom_mm":12.0,"page_margin_left_mm":13.0,"page_width_mm":210.0,"page_height_mm":297.0,"page_limit_line_width":true,"block_rhythm":2,"body_font":4})";
    const auto o = NoteStyleOverride::fromJson(Json::parse(text));
    ASSERT_TRUE(o);
    EXPECT_EQ(dumpJsonString(o->toJson()).toStdString(), text);
}
