/*
 * Tests the gate that decides whether a note needs a newer app than the one at hand. It starts
 * with parsing and comparing version strings, then covers how a minimum writer version is stamped
 * on a document, how a stored document is inspected for a too-new stamp, unknown block types and
 * newer attributes, and finally whether saving over it would lose such content. One rule runs
 * through all of these: a version that cannot be parsed ranks above those that can, so a doubtful
 * stamp leads to refusal rather than data loss. Most checks are tables of JSON text run through a
 * parameterized fixture.
 */
#include "models/note/writer_version_gate.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd {
namespace {

// Json::parse throws on malformed text, so a typing error in a table row fails that test instead
// of passing as an empty document.
Json parse(const char *text) {
    return Json::parse(text);
}

// ---------------------------------------------------------------- versions

TEST(AppVersions, ParseTriples) {
    // Missing parts count as zero, so "2" becomes 2.0.0.
    EXPECT_EQ(parseAppVersionTriple("2"), (AppVersionTriple{2, 0, 0}));
    EXPECT_EQ(parseAppVersionTriple("1.3"), (AppVersionTriple{1, 3, 0}));
    // Outer blanks are trimmed, and the pre-release and build suffixes are cut off.
    EXPECT_EQ(parseAppVersionTriple(" 1.1.4-beta.2+7 "), (AppVersionTriple{1, 1, 4}));
    // The cut falls at the first - or +, so a dash inside the build part does no harm.
    EXPECT_EQ(parseAppVersionTriple("1.1.4+build-3"), (AppVersionTriple{1, 1, 4}));
    // Inner blanks are rejected although outer ones are trimmed. The last entry has only digits
    // but is too large for a 64-bit integer, so overflow must give no value rather than a wrapped
    // number.
    for (const char *bad : {"1.2.3.4", "1..2", "v1.2.3", "1. 2", "", "   ", "-1.0", "+1", "1.x", "1.2.", "1 .2",
                            "99999999999999999999"})
        EXPECT_FALSE(parseAppVersionTriple(QString::fromLatin1(bad))) << bad;
}

struct CompareCase {
    const char *a;
    const char *b;
    // Exactly -1, 0 or 1, since the test compares for equality and not just for sign.
    int expected;
};

class CompareAppVersions : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompareAppVersions, Orders) {
    const auto &c = GetParam();
    EXPECT_EQ(compareAppVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign: "2" against "1.9.9" gives 1, and the reverse
    // gives -1. Equal pairs stay 0.
    EXPECT_EQ(compareAppVersions(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
}

// Parts compare as numbers, so 1.10.0 beats 1.9.0 although it sorts lower as text. Suffixes do not
// count, which makes 1.1.4-beta equal to 1.1.4. An unparsable string, the empty one included,
// ranks above 1.0.0 on either side, and two unparsable strings are equal.
INSTANTIATE_TEST_SUITE_P(
    Table, CompareAppVersions,
    ::testing::Values(CompareCase{"1.1.4", "1.1.4-beta", 0}, CompareCase{"1.1.4", "1.1.4+7", 0},
                      CompareCase{"1.1.4", "  1.1.4  ", 0}, CompareCase{"2", "1.9.9", 1},
                      CompareCase{"1.2", "1.2.0", 0}, CompareCase{"1.10.0", "1.9.0", 1},
                      CompareCase{"1.1.3", "1.1.4", -1}, CompareCase{"1.2.3.4", "1.0.0", 1},
                      CompareCase{"1..2", "1.0.0", 1}, CompareCase{"v1.2", "1.0.0", 1},
                      CompareCase{"1. 2", "1.0.0", 1}, CompareCase{"", "1.0.0", 1},
                      CompareCase{"1.2.3.4", "v1", 0}, CompareCase{"", "1. 2", 0}));

// ---------------------------------------------------------------- stamping

TEST(MleContent, OnlyTheDocObjectIsInspected) {
    const Json document = parse(R"({"doc":{"blocks":{"a":{"type":"spatial_section"}}}})");
    EXPECT_TRUE(docHasMleContent(document["doc"]));
    // blocks is looked up directly on the argument, so passing the whole document instead of its
    // doc value finds nothing.
    EXPECT_FALSE(docHasMleContent(document));
    EXPECT_FALSE(docHasMleContent(Json()));
    EXPECT_FALSE(docHasMleContent(parse(R"({"blocks":[]})")));
    // The entry that is not an object is skipped without ending the search, and the presence of
    // the spatial key is enough, even with an empty value on an ordinary paragraph.
    EXPECT_TRUE(docHasMleContent(parse(R"({"blocks":{"x":1,"a":{"type":"paragraph","attrs":{"spatial":{}}}}})")));
    EXPECT_FALSE(docHasMleContent(parse(R"({"blocks":{"a":{"type":"paragraph","attrs":{"other":1}}}})")));
}

struct StampCase {
    const char *stored; // nullptr = absent
    const char *doc;
    const char *expected; // nullptr = absent
};

class EffectiveMinWriterVersion : public ::testing::TestWithParam<StampCase> {};

TEST_P(EffectiveMinWriterVersion, Stamps) {
    const auto &c = GetParam();
    // Turns the null pointer of the table into an absent stamp, which is different from an empty
    // string.
    const std::optional<QString> stored = c.stored ? std::optional<QString>(c.stored) : std::nullopt;
    const auto got = effectiveMinWriterVersion(stored, parse(c.doc));
    // Has to stop the test on a mismatch: past this point a value in got guarantees that
    // c.expected is not null.
    ASSERT_EQ(got.has_value(), c.expected != nullptr);
    if (got) {
        EXPECT_EQ(*got, QString::fromLatin1(c.expected));
    }
}

// These texts are the value of doc, not a whole document, because that is what
// effectiveMinWriterVersion takes.
constexpr const char *kSpatialDoc = R"({"blocks":{"s":{"type":"spatial_section"}}})";
constexpr const char *kPlainDoc = R"({"blocks":{"p":{"type":"paragraph"}}})";

// Spatial content raises the stamp to at least 1.1.4 and does not lower a higher one: "1.1" reads
// as 1.1.0 and is raised, while 2.0.0 stays. "letters" stays because it is unparsable and so ranks
// higher. Without spatial content the stored stamp passes through unchanged, absent or not.
INSTANTIATE_TEST_SUITE_P(
    Table, EffectiveMinWriterVersion,
    ::testing::Values(StampCase{"1.0.0", kSpatialDoc, "1.1.4"}, StampCase{"2.0.0", kSpatialDoc, "2.0.0"},
                      StampCase{nullptr, kSpatialDoc, "1.1.4"}, StampCase{"1.1", kSpatialDoc, "1.1.4"},
                      StampCase{"letters", kSpatialDoc, "letters"}, StampCase{nullptr, kPlainDoc, nullptr},
                      StampCase{"1.0.0", kPlainDoc, "1.0.0"}, StampCase{nullptr, "null", nullptr}));

// ---------------------------------------------------------------- inspection

struct InspectCase {
    // Becomes part of the test name, so it must be unique in the table and contain only characters
    // GoogleTest accepts there.
    const char *name;
    const char *document;
    const char *selfVersion;
    // True passes an empty capability set, as if this app understood no newer attributes; false
    // uses the default argument.
    bool emptyCapabilities;
    const char *expected; // the verdict's text form
    // Block ids joined by commas, in the order they are reported; an empty string means none.
    const char *unknownIds;
    const char *newerAttrIds;
};

class InspectPrimaryJson : public ::testing::TestWithParam<InspectCase> {};

TEST_P(InspectPrimaryJson, Verdict) {
    const auto &c = GetParam();
    const WriterGateVerdict v = c.emptyCapabilities ? inspectPrimaryJson(parse(c.document), c.selfVersion, {})
                                                    : inspectPrimaryJson(parse(c.document), c.selfVersion);
    EXPECT_EQ(v.toString(), QString::fromUtf8(c.expected));
    EXPECT_EQ(v.unknownBlockIds().join(','), QString::fromLatin1(c.unknownIds));
    EXPECT_EQ(v.newerAttrBlockIds().join(','), QString::fromLatin1(c.newerAttrIds));
    // Ties the summary flag to its three causes, so it can be neither set without one nor left
    // unset when one is present.
    EXPECT_EQ(v.needsNewerApp(),
              v.minWriterVersionTooNew() || !v.unknownBlockIds().isEmpty() || !v.newerAttrBlockIds().isEmpty());
}

// In UnknownTypes, blocks a, c, d, e and g count as five, but poll is listed once for a and e, and
// <Null> stands for both the missing type of c and the null type of g. The string f is not a block
// and is skipped. With empty capabilities, block c appears in both id lists, because its type is
// unknown and it carries ink_overlay, while the level attribute of b is not reported. The numeric
// stamp 2 is read as version 2 and so exceeds 1.2.0.
INSTANTIATE_TEST_SUITE_P(
    Table, InspectPrimaryJson,
    ::testing::Values(
        InspectCase{"Absent", R"({"doc":{"blocks":{"a":{"type":"paragraph"}}}})", "1.2.0", false,
                    "WriterGateVerdict(needsNewerApp=false, min_writer_version=null, unknownTypes={}, "
                    "unknownBlocks=0, newerAttrBlocks=0)",
                    "", ""},
        InspectCase{"Older", R"({"min_writer_version":"1.0.0","doc":{"blocks":{}}})", "1.2.0", false,
                    "WriterGateVerdict(needsNewerApp=false, min_writer_version=1.0.0, unknownTypes={}, "
                    "unknownBlocks=0, newerAttrBlocks=0)",
                    "", ""},
        InspectCase{"Equal", R"({"min_writer_version":"1.2.0","doc":{}})", "1.2", false,
                    "WriterGateVerdict(needsNewerApp=false, min_writer_version=1.2.0, unknownTypes={}, "
                    "unknownBlocks=0, newerAttrBlocks=0)",
                    "", ""},
        InspectCase{"Newer", R"({"min_writer_version":"1.3.0"})", "1.2.0", false,
                    "WriterGateVerdict(needsNewerApp=true, min_writer_version=1.3.0, unknownTypes={}, "
                    "unknownBlocks=0, newerAttrBlocks=0)",
                    "", ""},
        InspectCase{"NumberStamp", R"({"min_writer_version":2})", "1.2.0", false,
                    "WriterGateVerdict(needsNewerApp=true, min_writer_version=2, unknownTypes={}, "
                    "unknownBlocks=0, newerAttrBlocks=0)",
                    "", ""},
        InspectCase{"Unparsable", R"({"min_writer_version":"abc"})", "99.0.0", false,
                    "WriterGateVerdict(needsNewerApp=true, min_writer_version=abc, unknownTypes={}, "
                    "unknownBlocks=0, newerAttrBlocks=0)",
                    "", ""},
        // This app counts as at least 1.1.4, also when its own version is older or unreadable.
        InspectCase{"SelfBelowFloor", R"({"min_writer_version":"1.1.4"})", "1.0.0", false,
                    "WriterGateVerdict(needsNewerApp=false, min_writer_version=1.1.4, unknownTypes={}, "
                    "unknownBlocks=0, newerAttrBlocks=0)",
                    "", ""},
        InspectCase{"SelfUnparsable", R"({"min_writer_version":"1.1.4"})", "dev", false,
                    "WriterGateVerdict(needsNewerApp=false, min_writer_version=1.1.4, unknownTypes={}, "
                    "unknownBlocks=0, newerAttrBlocks=0)",
                    "", ""},
        InspectCase{"NullStampIsAbsent", R"({"min_writer_version":null})", "1.2.0", false,
                    "WriterGateVerdict(needsNewerApp=false, min_writer_version=null, unknownTypes={}, "
                    "unknownBlocks=0, newerAttrBlocks=0)",
                    "", ""},
        InspectCase{"UnknownTypes",
                    R"({"doc":{"blocks":{"a":{"type":"poll"},"b":{"type":"paragraph"},"c":{},"d":{"type":7},)"
                    R"("e":{"type":"poll"},"f":"not a block","g":{"type":null}}}})",
                    "1.2.0", false,
                    "WriterGateVerdict(needsNewerApp=true, min_writer_version=null, unknownTypes={poll, <Null>, "
                    "<Number>}, unknownBlocks=5, newerAttrBlocks=0)",
                    "a,c,d,e,g", ""},
        InspectCase{"NewerAttrsWithDefaultCapabilities",
                    R"({"doc":{"blocks":{"a":{"type":"paragraph","attrs":{"spatial":{}}}}}})", "1.2.0", false,
                    "WriterGateVerdict(needsNewerApp=false, min_writer_version=null, unknownTypes={}, "
                    "unknownBlocks=0, newerAttrBlocks=0)",
                    "", ""},
        InspectCase{"NewerAttrsWithEmptyCapabilities",
                    R"({"doc":{"blocks":{"a":{"type":"paragraph","attrs":{"spatial":{}}},)"
                    R"("b":{"type":"heading","attrs":{"level":1}},"c":{"type":"odd","attrs":{"ink_overlay":1}}}}})",
                    "1.2.0", true,
                    "WriterGateVerdict(needsNewerApp=true, min_writer_version=null, unknownTypes={odd}, "
                    "unknownBlocks=1, newerAttrBlocks=2)",
                    "c", "a,c"},
        InspectCase{"MalformedDocAndBlocks", R"({"doc":{"blocks":[{"type":"poll"}]}})", "1.2.0", true,
                    "WriterGateVerdict(needsNewerApp=false, min_writer_version=null, unknownTypes={}, "
                    "unknownBlocks=0, newerAttrBlocks=0)",
                    "", ""},
        InspectCase{"NotAnObject", R"([1,2])", "1.2.0", true,
                    "WriterGateVerdict(needsNewerApp=false, min_writer_version=null, unknownTypes={}, "
                    "unknownBlocks=0, newerAttrBlocks=0)",
                    "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(InspectPrimaryJson, EveryKnownTypePassesAndPlainDocumentsGiveTheEmptyVerdict) {
    Json doc = parse(R"({"doc":{"blocks":{}}})");
    int i = 0;
    // Walks the gate's own list, so a type added there is covered without a change here. The
    // running number gives each type its own block id; a repeated key would overwrite an earlier
    // block.
    for (const char *type : knownBlockTypes())
        doc["doc"]["blocks"][std::to_string(i++)] = Json{{"type", type}};
    // Uses empty capabilities, which shows that recognizing a block type does not depend on them.
    EXPECT_EQ(inspectPrimaryJson(doc, "1.1.4", {}), WriterGateVerdict::empty());
}

// ---------------------------------------------------------------- dropping newer content

struct DropCase {
    const char *name;
    // The document already stored; incoming is the one about to replace it.
    const char *existing;
    const char *incoming;
    bool drops;
};

class WriteWouldDrop : public ::testing::TestWithParam<DropCase> {};

TEST_P(WriteWouldDrop, Decides) {
    const auto &c = GetParam();
    // The app version is fixed at 1.2.0, so a stored stamp of 9.0.0 is too new for it and one of
    // 1.0.0 is not.
    EXPECT_EQ(writeWouldDropNewerContent(parse(c.existing), parse(c.incoming), "1.2.0"), c.drops);
}

// The second block is of a known type, so a row can delete the inked block and still leave a
// document with content.
constexpr const char *kInkOnDisk =
    R"({"doc":{"blocks":{"a":{"type":"paragraph","attrs":{"ink_overlay":{"strokes":[1]}}},"b":{"type":"hr"}}}})";
constexpr const char *kUnknownOnDisk = R"({"doc":{"blocks":{"p":{"type":"poll"},"b":{"type":"hr"}}}})";
constexpr const char *kStampedOnDisk = R"({"min_writer_version":"9.0.0","doc":{"blocks":{}}})";

// Attributes and unknown blocks follow different rules. Deleting a whole inked block is allowed,
// but keeping the block without its ink_overlay key is a drop; a null value still counts as kept.
// An unknown block must survive under its id, whatever it then contains. A stamp that is too new
// may stay or rise, as from 9.0.0 to 9.1, but lowering it to 8.9.9, removing it or setting it to
// null is a drop.
INSTANTIATE_TEST_SUITE_P(
    Table, WriteWouldDrop,
    ::testing::Values(
        DropCase{"InkAttributeRemoved", kInkOnDisk, R"({"doc":{"blocks":{"a":{"type":"paragraph","attrs":{}}}}})", true},
        DropCase{"InkAttrsGone", kInkOnDisk, R"({"doc":{"blocks":{"a":{"type":"paragraph"}}}})", true},
        DropCase{"InkBlockDeleted", kInkOnDisk, R"({"doc":{"blocks":{"b":{"type":"hr"}}}})", false},
        DropCase{"InkKeptWithOtherValue", kInkOnDisk,
                 R"({"doc":{"blocks":{"a":{"type":"paragraph","attrs":{"ink_overlay":null}}}}})", false},
        DropCase{"UnknownBlockDropped", kUnknownOnDisk, R"({"doc":{"blocks":{"b":{"type":"hr"}}}})", true},
        DropCase{"UnknownBlockNoBlocksAtAll", kUnknownOnDisk, R"({"doc":{}})", true},
        DropCase{"UnknownBlockKept", kUnknownOnDisk, R"({"doc":{"blocks":{"p":{"anything":1}}}})", false},
        DropCase{"StampKept", kStampedOnDisk, R"({"min_writer_version":"9.0.0"})", false},
        DropCase{"StampRaised", kStampedOnDisk, R"({"min_writer_version":"9.1"})", false},
        DropCase{"StampLowered", kStampedOnDisk, R"({"min_writer_version":"8.9.9"})", true},
        DropCase{"StampRemoved", kStampedOnDisk, R"({"doc":{"blocks":{}}})", true},
        DropCase{"StampNulled", kStampedOnDisk, R"({"min_writer_version":null})", true},
        DropCase{"OldStampOnDiskMayGo", R"({"min_writer_version":"1.0.0"})", R"({})", false},
        DropCase{"PlainDocument", R"({"doc":{"blocks":{"a":{"type":"paragraph"}}}})", R"({})", false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace zd
