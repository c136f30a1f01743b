/*
 * Feeds small JSON texts to tagGraphMerge and tagStylesMerge and compares what comes back with
 * expected text, counts or exceptions. Many graph cases sit in one table of base, local, remote
 * and expected tags, where a null base means a merge without a common ancestor. Member order,
 * purges, edge lists and malformed input have tests of their own, because they need exact text or
 * an error. Each test builds its own documents, so the tests can run in any order.
 */
#include "core/sync/tag_graph_merge.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd::sync::tag_graph_merge_test {
namespace {

// Bad JSON is recorded as a non-fatal failure that shows the text, and a null value is returned so
// that the remaining cases still run.
Json j(const char *text) {
    auto v = parseJson(QByteArray(text));
    EXPECT_TRUE(v.has_value()) << text;
    return v.value_or(Json());
}

// The extra text is pasted right after the tags value, so it must start with a comma; without one
// the document would not parse.
Json graph(const char *tags, const char *extra = "") {
    return j((std::string(R"({"version":3,"tags":)") + tags + extra + "}").c_str());
}

Json mergedTags(const TagGraphMergeResult &r) {
    return parseJson(r.json).value_or(Json())["tags"];
}

// One merge with its expected outcome. In these rows a tag changed on one side adds to autoCount,
// one changed on both sides to lwwCount, and one that a single side has without a base row to
// addedCount. The tag removed remotely and edited locally counts once in autoCount.
struct GraphCase {
    const char *name;
    const char *base; // nullptr: no base
    const char *local;
    const char *remote;
    const char *expectedTags;
    int autoCount, lwwCount, addedCount;
};

// In the first row only local changed name and only remote changed style_id, so b and s2 are both
// taken and the later time 7 stays. In the agreed-edge row A>C comes from local, C>B from remote
// and B>A from all three: B>A is kept first, then A>C, and C>B would close the loop, so C loses
// its parent.
const GraphCase kCases[] = {
    {"name changed here, style there: both changes kept",
     R"({"t":{"tag_id":"t","name":"a","style_id":"s1","updated_at":1}})",
     R"({"t":{"tag_id":"t","name":"b","style_id":"s1","updated_at":5}})",
     R"({"t":{"tag_id":"t","name":"a","style_id":"s2","updated_at":7}})",
     R"({"t":{"tag_id":"t","name":"b","style_id":"s2","updated_at":7}})", 0, 1, 0},
    {"equal structural times: the local side wins a conflicting field",
     R"({"t":{"tag_id":"t","name":"a","updated_at":1}})", R"({"t":{"tag_id":"t","name":"L","updated_at":5}})",
     R"({"t":{"tag_id":"t","name":"R","updated_at":5}})", R"({"t":{"tag_id":"t","name":"L","updated_at":5}})", 0, 1,
     0},
    {"a parent removed on one side and another added on the other",
     R"({"p":{"tag_id":"p"},"q":{"tag_id":"q"},"r":{"tag_id":"r"},"t":{"tag_id":"t","parents":["p","q"],"updated_at":1}})",
     R"({"p":{"tag_id":"p"},"q":{"tag_id":"q"},"r":{"tag_id":"r"},"t":{"tag_id":"t","parents":["q"],"updated_at":3}})",
     R"({"p":{"tag_id":"p"},"q":{"tag_id":"q"},"r":{"tag_id":"r"},"t":{"tag_id":"t","parents":["p","q","r"],"updated_at":2}})",
     R"({"p":{"tag_id":"p"},"q":{"tag_id":"q"},"r":{"tag_id":"r"},"t":{"tag_id":"t","parents":["q","r"],"updated_at":3}})",
     0, 1, 0},
    {"without a base an empty description does not erase the other side's; an empty name wins", nullptr,
     R"({"t":{"tag_id":"t","name":"old","description":"keep me","created_at":9,"updated_at":2}})",
     R"({"t":{"tag_id":"t","name":"","description":"","created_at":4,"updated_at":8}})",
     R"({"t":{"tag_id":"t","name":"","created_at":4,"description":"keep me","updated_at":8}})", 0, 1, 0},
    {"removed remotely, edited locally: dropped",
     R"({"t":{"tag_id":"t","name":"a"},"u":{"tag_id":"u"}})", R"({"t":{"tag_id":"t","name":"edited"},"u":{"tag_id":"u"}})",
     R"({"u":{"tag_id":"u"}})", R"({"u":{"tag_id":"u"}})", 1, 0, 0},
    {"one-sided edits and additions", R"({"a":{"tag_id":"a","name":"a"},"b":{"tag_id":"b","name":"b"}})",
     R"({"a":{"tag_id":"a","name":"a2"},"b":{"tag_id":"b","name":"b"},"n":{"tag_id":"n"}})",
     R"({"a":{"tag_id":"a","name":"a"},"b":{"tag_id":"b","name":"b2"},"m":{"tag_id":"m"}})",
     R"({"a":{"tag_id":"a","name":"a2"},"b":{"tag_id":"b","name":"b2"},"n":{"tag_id":"n"},"m":{"tag_id":"m"}})", 2, 0,
     2},
    {"hierarchies edited on both sides into a cycle: the first edge by child id stays",
     R"({"A":{"tag_id":"A"},"B":{"tag_id":"B"}})", R"({"A":{"tag_id":"A","parents":["B"]},"B":{"tag_id":"B"}})",
     R"({"A":{"tag_id":"A"},"B":{"tag_id":"B","parents":["A"]}})",
     R"({"A":{"tag_id":"A","parents":["B"]},"B":{"tag_id":"B"}})", 2, 0, 0},
    {"an agreed edge beats a one-sided one in a cycle",
     R"({"A":{"tag_id":"A"},"B":{"tag_id":"B","parents":["A"]},"C":{"tag_id":"C"}})",
     R"({"A":{"tag_id":"A","parents":["C"]},"B":{"tag_id":"B","parents":["A"]},"C":{"tag_id":"C"}})",
     R"({"A":{"tag_id":"A"},"B":{"tag_id":"B","parents":["A"]},"C":{"tag_id":"C","parents":["B"]}})",
     R"({"A":{"tag_id":"A","parents":["C"]},"B":{"tag_id":"B","parents":["A"]},"C":{"tag_id":"C"}})", 2, 0, 0},
    {"a parent no tag has is dropped and an emptied list removed", nullptr,
     R"({"a":{"tag_id":"a","parents":["ghost"]},"b":{"tag_id":"b","parents":["a","ghost"]}})", R"({})",
     R"({"a":{"tag_id":"a"},"b":{"tag_id":"b","parents":["a"]}})", 0, 0, 2},
    {"soft-deleted tags stay and remain parents", nullptr,
     R"({"a":{"tag_id":"a","deleted_at":5},"b":{"tag_id":"b","parents":["a"]}})", R"({})",
     R"({"a":{"tag_id":"a","deleted_at":5},"b":{"tag_id":"b","parents":["a"]}})", 0, 0, 2},
};

TEST(TagGraphMerge, MergesTagByTagWithoutCycles) {
    for (const GraphCase &c : kCases) {
        SCOPED_TRACE(c.name);
        // The optional owns the parsed base while the merge runs. A null pointer, not an empty
        // graph, says that there is no base.
        const std::optional<Json> base = c.base ? std::optional<Json>(graph(c.base)) : std::nullopt;
        const TagGraphMergeResult r = tagGraphMerge(base ? &*base : nullptr, graph(c.local), graph(c.remote));
        // Both sides pass through canon, so this does not check the member order of the text; the
        // next test does.
        EXPECT_EQ(taggraph::canon(mergedTags(r)), taggraph::canon(j(c.expectedTags)));
        EXPECT_EQ(r.autoCount, c.autoCount);
        EXPECT_EQ(r.lwwCount, c.lwwCount);
        EXPECT_EQ(r.addedCount, c.addedCount);
    }
}

// Local starts with x and remote with name, yet the output has the known members in a fixed order
// and the unknown x last. Values are merged too: name b from local, style s from remote,
// created_at the smaller of 3 and 2, updated_at the larger of 4 and 5.
TEST(TagGraphMerge, MergedNodesKeepTheCanonicalMemberOrder) {
    const Json base = graph(R"({"t":{"tag_id":"t","name":"a","updated_at":1}})");
    const TagGraphMergeResult r =
        tagGraphMerge(&base, graph(R"({"t":{"x":1,"updated_at":4,"name":"b","tag_id":"t","created_at":3}})"),
                      graph(R"({"t":{"name":"a","style_id":"s","tag_id":"t","updated_at":5,"created_at":2}})"));
    EXPECT_EQ(dumpJson(mergedTags(r)["t"]),
              QByteArray(R"({"tag_id":"t","name":"b","style_id":"s","created_at":2,"updated_at":5,"x":1})"));
}

// Purge times take the later value, so old gets 20 from 20 and 5, and gone stays at 7 although no
// tag has that id. Suppressed edges do the same per key: x is 4 from 1 and 4, y is 9 from 9 and 2.
// Blocked edges are joined without repeating a>b, and the unknown top-level member extra is not
// carried over.
TEST(TagGraphMerge, PurgesEdgeListsAndTheResultShape) {
    const Json local = graph(R"({"old":{"tag_id":"old","created_at":10},"again":{"tag_id":"again","created_at":50}})",
                             R"(,"purged_tag_ids":{"old":20},"blocked_edges":["a>b"],"suppressed_edges":{"x":1,"y":9},
                               "allowed_super_parents":["p"],"extra":true)");
    const Json remote = graph(R"({"old":{"tag_id":"old","created_at":10,"name":"edited"},"again":{"tag_id":"again","created_at":50}})",
                              R"(,"purged_tag_ids":{"old":5,"again":30,"gone":7},"blocked_edges":["c>d","a>b"],
                                "suppressed_edges":{"x":4,"y":2})");
    const TagGraphMergeResult r = tagGraphMerge(nullptr, local, remote);
    const Json out = parseJson(r.json).value_or(Json());
    // "old" was purged (time 20 is not before its creation at 10) although edited remotely;
    // "again" was made again after its purge at 30, so it stays and its purge entry goes.
    EXPECT_EQ(dumpJson(out), QByteArray(R"({"version":3,"tags":{"again":{"tag_id":"again","created_at":50}},)"
                                        R"("blocked_edges":["a>b","c>d"],"suppressed_edges":{"x":4,"y":9},)"
                                        R"("allowed_super_parents":["p"],"purged_tag_ids":{"old":20,"gone":7},)"
                                        R"("inference_version":1})"));
    EXPECT_EQ(r.autoCount, 1);
    EXPECT_EQ(r.lwwCount, 1);

    // Empty lists and maps are left out.
    EXPECT_EQ(tagGraphMerge(nullptr, graph("{}"), graph("{}")).json,
              QStringLiteral(R"({"version":3,"tags":{},"inference_version":1})"));
}

TEST(TagGraphMerge, MalformedMembersRaise) {
    // A wrong container type raises on either side. Counting it as empty would make a damaged
    // document look like one without tags or edges.
    EXPECT_THROW(tagGraphMerge(nullptr, j(R"({"tags":[]})"), graph("{}")), FormatError);
    EXPECT_THROW(tagGraphMerge(nullptr, graph("{}", R"(,"blocked_edges":"x")"), graph("{}")), FormatError);
    EXPECT_THROW(tagGraphMerge(nullptr, graph("{}"), graph("{}", R"(,"allowed_super_parents":{})")), FormatError);
    // A node that is not a map counts as an empty node.
    const TagGraphMergeResult r = tagGraphMerge(nullptr, graph(R"({"t":5})"), graph("{}"));
    EXPECT_EQ(mergedTags(r), j(R"({"t":{}})"));
}

TEST(TagStylesMerge, StyleByStyle) {
    // These cases are decided per style and without timestamps. Unlike a removed tag, a style
    // missing on one side is restored from the other, and when both sides changed it the remote
    // value is taken.
    struct StyleCase {
        const char *name;
        const char *base;
        const char *local;
        const char *remote;
        const char *expected;
    };
    const StyleCase cases[] = {
        {"one side changed each style", R"({"a":{"c":1},"b":{"c":2}})", R"({"a":{"c":9},"b":{"c":2}})",
         R"({"a":{"c":1},"b":{"c":8}})", R"({"a":{"c":9},"b":{"c":8}})"},
        {"without a base the remote wins where they differ", nullptr, R"({"a":{"c":1},"l":{}})",
         R"({"a":{"c":2},"r":{}})", R"({"a":{"c":2},"l":{},"r":{}})"},
        {"a style removed on one side comes back", R"({"a":{"c":1}})", R"({})", R"({"a":{"c":1}})",
         R"({"a":{"c":1}})"},
        {"member order counts as a difference", R"({"a":{"x":1,"y":2}})", R"({"a":{"y":2,"x":1}})",
         R"({"a":{"x":1,"y":2}})", R"({"a":{"y":2,"x":1}})"},
        {"both changed: the remote side", R"({"a":{"c":1}})", R"({"a":{"c":2}})", R"({"a":{"c":3}})",
         R"({"a":{"c":3}})"},
    };
    for (const StyleCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Json> base = c.base ? std::optional<Json>(j(c.base)) : std::nullopt;
        // The result is compared as text, so member order matters: in the reordered case only
        // local differs from the base, and its y before x must come out.
        EXPECT_EQ(tagStylesMerge(base ? &*base : nullptr, j(c.local), j(c.remote)), QString::fromUtf8(c.expected));
    }
}

} // namespace
} // namespace zd::sync::tag_graph_merge_test
