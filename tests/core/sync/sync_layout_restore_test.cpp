/*
 * Checks restoreMleFields, which takes a base, this device's document and an incoming one, and
 * puts back layout attributes and sections that the incoming version lost. A table of JSON texts
 * drives one test body: each row is parsed, run through the function and compared with the
 * expected document and report. A second test feeds malformed documents to the root and block
 * readers. kBaseDoc and kLocalDoc serve several rows, so a change to either moves several
 * expectations at once.
 */
#include "core/sync/sync_layout_restore.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd::sync::sync_layout_restore_test {
namespace {

// A text that does not parse is reported as a failure and read as JSON null, so the test goes on
// to its comparisons. ASSERT_TRUE cannot be used here because the function returns a value.
Json j(const char *text) {
    auto v = parseJson(QByteArray(text));
    EXPECT_TRUE(v.has_value()) << text;
    return v.value_or(Json());
}

// Blocks "p1" and "p2" in a section "s" at root positions after "h" and before "t".
const char *kBaseDoc = R"({"doc":{"root":["h","s","t"],"blocks":{
  "h":{"type":"paragraph","content":{"text":"head"}},
  "s":{"type":"spatial_section","attrs":{"children":["p1","p2"]}},
  "p1":{"type":"paragraph","attrs":{"spatial":{"x":1},"ink_overlay":{"strokes":[1]}}},
  "p2":{"type":"paragraph","attrs":{"spatial":{"x":2}}},
  "t":{"type":"paragraph"}}}})";
// This device drew more ink on p1 and moved p2 since.
const char *kLocalDoc = R"({"doc":{"root":["h","s","t"],"blocks":{
  "h":{"type":"paragraph","content":{"text":"head"}},
  "s":{"type":"spatial_section","attrs":{"children":["p1","p2"],"w":5}},
  "p1":{"type":"paragraph","attrs":{"spatial":{"x":1},"ink_overlay":{"strokes":[1,2]}}},
  "p2":{"type":"paragraph","attrs":{"spatial":{"x":3}}},
  "t":{"type":"paragraph"}}}})";

struct RestoreCase {
    const char *name;
    const char *base; // nullptr: no base
    const char *local;
    const char *incoming;
    // nullptr means the incoming "doc" must come back as it was.
    const char *expectedDoc; // the restored "doc"
    // Compared with the report's text in full, and also searched to learn whether the report
    // should call itself empty.
    const char *expectedReport;
};

// Restored values come from the local document, while the base only proves that the field once
// existed. In the first row p1 gets strokes [1,2] and not the base's [1], p2 gets x 3 and not 2,
// and the incoming k stays. Section s returns right after h, its neighbour in the base root, yet
// p1 and p2 keep their own root entries. In the fourth row p1 still has a placement, {"x":9}, so s
// is left out.
const RestoreCase kCases[] = {
    {"an older writer flattened the section and dropped the layout attributes", kBaseDoc, kLocalDoc,
     R"({"doc":{"root":["h","p1","p2","t"],"blocks":{"h":{"type":"paragraph","content":{"text":"head"}},
       "p1":{"type":"paragraph","attrs":{"k":1}},"p2":{"type":"paragraph"},"t":{"type":"paragraph"}}},"meta":{}})",
     R"({"root":["h","s","p1","p2","t"],"blocks":{"h":{"type":"paragraph","content":{"text":"head"}},
       "p1":{"type":"paragraph","attrs":{"k":1,"ink_overlay":{"strokes":[1,2]},"spatial":{"x":1}}},
       "p2":{"type":"paragraph","attrs":{"spatial":{"x":3}}},"t":{"type":"paragraph"},
       "s":{"type":"spatial_section","attrs":{"children":["p1","p2"],"w":5}}}})",
     "MleRestoreReport(attrs={p1: {ink_overlay, spatial}, p2: {spatial}}, sections={s})"},
    {"an attribute only this device added since the base is not copied",
     R"({"doc":{"root":["a"],"blocks":{"a":{"type":"paragraph","attrs":{}}}}})",
     R"({"doc":{"root":["a"],"blocks":{"a":{"type":"paragraph","attrs":{"ink_overlay":{"s":1}}}}}})",
     R"({"doc":{"root":["a"],"blocks":{"a":{"type":"paragraph"}}}})",
     R"({"root":["a"],"blocks":{"a":{"type":"paragraph"}}})", "MleRestoreReport(attrs={}, sections={})"},
    {"a null attribute in the incoming block counts as present",
     R"({"doc":{"root":["a"],"blocks":{"a":{"attrs":{"ink_overlay":{"s":1}}}}}})",
     R"({"doc":{"root":["a"],"blocks":{"a":{"attrs":{"ink_overlay":{"s":2}}}}}})",
     R"({"doc":{"root":["a"],"blocks":{"a":{"attrs":{"ink_overlay":null}}}}})",
     R"({"root":["a"],"blocks":{"a":{"attrs":{"ink_overlay":null}}}})", "MleRestoreReport(attrs={}, sections={})"},
    {"a section whose members kept their placement stays removed", kBaseDoc, kLocalDoc,
     R"({"doc":{"root":["h","p1","t"],"blocks":{"h":{"type":"paragraph","content":{"text":"head"}},
       "p1":{"type":"paragraph","attrs":{"spatial":{"x":9},"ink_overlay":{}}},"t":{"type":"paragraph"}}}})",
     R"({"root":["h","p1","t"],"blocks":{"h":{"type":"paragraph","content":{"text":"head"}},
       "p1":{"type":"paragraph","attrs":{"spatial":{"x":9},"ink_overlay":{}}},"t":{"type":"paragraph"}}})",
     "MleRestoreReport(attrs={}, sections={})"},
    {"a section whose members all vanished is not restored", kBaseDoc, kLocalDoc,
     R"({"doc":{"root":["h","t"],"blocks":{"h":{"type":"paragraph","content":{"text":"head"}},"t":{"type":"paragraph"}}}})",
     R"({"root":["h","t"],"blocks":{"h":{"type":"paragraph","content":{"text":"head"}},"t":{"type":"paragraph"}}})",
     "MleRestoreReport(attrs={}, sections={})"},
    {"a restored section lists only surviving members and goes before its next neighbour", kBaseDoc, kLocalDoc,
     R"({"doc":{"root":["p2","t"],"blocks":{"p2":{"type":"paragraph","attrs":"bad"},"t":{"type":"paragraph"}}}})",
     R"({"root":["p2","s","t"],"blocks":{"p2":{"type":"paragraph","attrs":{"spatial":{"x":3}}},"t":{"type":"paragraph"},
       "s":{"type":"spatial_section","attrs":{"children":["p2"],"w":5}}}})",
     "MleRestoreReport(attrs={p2: {spatial}}, sections={s})"},
    {"a restored section without any base neighbour in the root goes to the end", kBaseDoc, kLocalDoc,
     R"({"doc":{"root":["x"],"blocks":{"x":{"type":"paragraph"},"p2":{"type":"paragraph"}}}})",
     R"({"root":["x","s"],"blocks":{"x":{"type":"paragraph"},"p2":{"type":"paragraph","attrs":{"spatial":{"x":3}}},
       "s":{"type":"spatial_section","attrs":{"children":["p2"],"w":5}}}})",
     "MleRestoreReport(attrs={p2: {spatial}}, sections={s})"},
    {"a base equal to the incoming version restores nothing", kBaseDoc, kLocalDoc, kBaseDoc,
     nullptr, "MleRestoreReport(attrs={}, sections={})"},
    {"without a base nothing is restored", nullptr, kLocalDoc,
     R"({"doc":{"root":["p1"],"blocks":{"p1":{"type":"paragraph"}}}})",
     R"({"root":["p1"],"blocks":{"p1":{"type":"paragraph"}}})", "MleRestoreReport(attrs={}, sections={})"},
    {"an incoming version without a block map is left alone", kBaseDoc, kLocalDoc, R"({"doc":{"root":["p1"]}})",
     R"({"root":["p1"]})", "MleRestoreReport(attrs={}, sections={})"},
};

// The base separates a lost field from one the other side never had: in the second row ink_overlay
// exists only locally, so it is neither copied nor reported.
TEST(RestoreMleFields, PutsBackOnlyWhatTheBaseProvesExisted) {
    for (const RestoreCase &c : kCases) {
        SCOPED_TRACE(c.name);
        const std::optional<Json> base = c.base ? std::optional<Json>(j(c.base)) : std::nullopt;
        const Json local = j(c.local);
        const Json incoming = j(c.incoming);
        const Json baseBefore = base.value_or(Json()), localBefore = local, incomingBefore = incoming;

        const MleRestoreResult r = restoreMleFields(base ? &*base : nullptr, local, incoming);

        // incoming is const, and nlohmann's const operator[] needs the key to exist, so a row with
        // a null expectedDoc must have a "doc".
        const Json expectedDoc = c.expectedDoc ? j(c.expectedDoc) : incoming["doc"];
        // Comparing dumped text is stricter than comparing values: 1 and 1.0 are equal as nlohmann
        // values but dump differently.
        EXPECT_EQ((*r.restored)["doc"].dump(), expectedDoc.dump());
        EXPECT_EQ(r.report.toString(), QString::fromUtf8(c.expectedReport));
        EXPECT_EQ(r.report.isEmpty(), QString::fromUtf8(c.expectedReport).contains("attrs={}, sections={}"));
        // Members outside "doc" travel unchanged; the inputs are not touched.
        for (auto it = incoming.begin(); it != incoming.end(); ++it)
            if (it.key() != "doc")
                EXPECT_EQ((*r.restored)[it.key()], it.value());
        EXPECT_EQ(base.value_or(Json()), baseBefore);
        EXPECT_EQ(local, localBefore);
        EXPECT_EQ(incoming, incomingBefore);
    }
}

TEST(RestoreMleFields, HelpersReadRootAndBlocksDefensively) {
    // Entries that are not strings are kept as their JSON text, 3 as "3" and the object in compact
    // form, so the list keeps the length and positions of the stored root.
    EXPECT_EQ(layout::rootOf(j(R"({"doc":{"root":["a",3,{"x":1}]}})")),
              (QStringList{"a", "3", R"({"x":1})"}));
    // A "doc" or "root" of the wrong type reads as an empty root, not as an error.
    EXPECT_TRUE(layout::rootOf(j(R"({"doc":[]})")).isEmpty());
    EXPECT_TRUE(layout::rootOf(j(R"({"doc":{"root":"a"}})")).isEmpty());
    // A block map of the wrong type gives no value, which a caller can tell from a map that is
    // present but empty.
    EXPECT_FALSE(layout::blocksOf(j(R"({"doc":{"blocks":[]}})")).has_value());
    EXPECT_FALSE(layout::blocksOf(j(R"({"doc":"x"})")).has_value());
    EXPECT_EQ(layout::blocksOf(j(R"({"doc":{"blocks":{"a":1}}})"))->dump(), R"({"a":1})");
}

} // namespace
} // namespace zd::sync::sync_layout_restore_test
