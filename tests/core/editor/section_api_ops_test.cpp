/*
 * Runs the operations that create, update and dissolve a section on small JSON documents, and
 * compares the error text, member list, warnings and resulting JSON. The operations change the
 * document they are given, so the refusal checks keep a copy and require both to be equal
 * afterwards. Blocks are stored by id under "blocks" and ordered by "root"; a section is a header
 * block whose "children" name its members, and each member holds its own place in "spatial".
 */
#include "core/editor/section_api_ops.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

// A stored document with paragraphs p0..p(n-1) in root order; `extra` blocks merged in.
Json document(int n, const char *extraBlocks = "{}", const char *root = nullptr) {
    // Extra blocks go into "blocks" only. One that needs a place in the order must also be named
    // in `root`, which replaces the default order as a whole; a paragraph left out of it still
    // exists as a block.
    Json doc = Json::object();
    Json blocks = Json::object();
    Json order = Json::array();
    for (int i = 0; i < n; ++i) {
        const std::string id = "p" + std::to_string(i);
        blocks[id] = {{"id", id}, {"type", "paragraph"}, {"content", {{"text", "short"}}}};
        order.push_back(id);
    }
    const Json extra = Json::parse(extraBlocks);
    for (auto it = extra.begin(); it != extra.end(); ++it)
        blocks[it.key()] = it.value();
    doc["doc"] = {{"root", root ? Json::parse(root) : order}, {"blocks", blocks}};
    doc["meta"] = {{"title", "t"}};
    return doc;
}

QString gen(int i) { return QStringLiteral("se_gen_%1").arg(i); }

// Reads through a const reference, where operator[] cannot add a missing key and requires it to
// exist. Callers must know that "attrs" and "spatial" are present.
const Json &spatial(const Json &doc, const char *id) { return doc["doc"]["blocks"][id]["attrs"]["spatial"]; }

// `count` is a Json so that a row can pass a wrong type, such as the string "2"; JSON null stands
// for not given, here and in the two JSON texts. Positions come before edges here, while the
// operation takes edges third and positions last.
SectionOpResult create(Json &doc, const char *ids, const char *layout = "columns", const Json &count = nullptr,
                       const char *positions = "null", const char *edges = "null") {
    return createSectionInPrimaryJson(doc, Json::parse(ids), count, Json::parse(edges), QString::fromLatin1(layout),
                                      gen, QStringLiteral("b_sec_1"), Json::parse(positions));
}

} // namespace

TEST(SectionApiOps, CreateRefusesBadInputLeavingTheDocumentAlone) {
    struct Row {
        const char *ids;
        const char *layout;
        Json count;
        const char *positions;
        const char *edges;
        const char *code;
    };
    const char *extra = R"({"s":{"id":"s","type":"spatial_section","attrs":{"children":["p5"]}},
                             "q":{"id":"q","type":"mystery"}})";
    // s stands next to p3, so ["p3","s"] has no gap and is refused for the kind of block alone.
    // ["p1","p3"] skips p2 and gets the gap error.
    const char *root = R"(["p0","p1","p2","p3","s","p5","q"])";
    // Column numbers start at 0. Column 2 is refused here with no count given, yet accepted in
    // CreateColumnsInRootOrder with a count of 3, so the limit depends on the count. The number in
    // invalid_edges[1] is the zero-based place of the bad entry. p1 to p0 is a duplicate of p0 to
    // p1, because direction does not tell pairs apart.
    const Row rows[] = {
        {R"(["p0","p1"])", "grid", nullptr, "null", "null", "invalid_layout"},
        {R"(["p0","p1"])", "columns", 4, "null", "null", "invalid_column_count"},
        {R"(["p0","p1"])", "columns", "2", "null", "null", "invalid_column_count"},
        {R"(["p0"])", "columns", nullptr, "null", "null", "invalid_block_ids"},
        {R"(["p0",1])", "columns", nullptr, "null", "null", "invalid_block_ids"},
        {R"(["p0","p0"])", "columns", nullptr, "null", "null", "invalid_block_ids: duplicates"},
        {R"(["p0","zz"])", "columns", nullptr, "null", "null", "block_not_found: zz"},
        {R"(["p3","s"])", "columns", nullptr, "null", "null", "block_not_eligible: s"},
        {R"(["p5","q"])", "columns", nullptr, "null", "null", "block_already_in_section: p5"},
        {R"(["p1","p3"])", "columns", nullptr, "null", "null", "blocks_not_contiguous"},
        {R"(["p0","p1"])", "columns", nullptr, R"({"p2":{"x":1}})", "null", "invalid_positions: p2 is not a member"},
        {R"(["p0","p1"])", "columns", nullptr, R"({"p0":{"column":2}})", "null", "invalid_positions: bad entry for p0"},
        {R"(["p0","p1"])", "free", nullptr, R"({"p0":{"w":100}})", "null", "invalid_positions: bad entry for p0"},
        {R"(["p0","p1"])", "free", nullptr, R"({"p0":{"x":1,"z":2}})", "null", "invalid_positions: bad entry for p0"},
        {R"(["p0","p1"])", "columns", nullptr, "[]", "null", "invalid_positions"},
        {R"(["p0","p1"])", "columns", nullptr, "null", "{}", "invalid_edges"},
        {R"(["p0","p1"])", "columns", nullptr, "null", R"([7])", "invalid_edges[0]"},
        {R"(["p0","p1"])", "columns", nullptr, "null", R"([{"from":"p0","to":"p0"}])",
         "invalid_edges[0]: from / to must be two different members"},
        {R"(["p0","p1"])", "columns", nullptr, "null", R"([{"from":"p0","to":"p1"},{"from":"p1","to":"p0"}])",
         "invalid_edges[1]: duplicate pair"},
        {R"(["p0","p1"])", "columns", nullptr, "null", R"([{"from":"p0","to":"p1","arrowMode":"up"}])",
         "invalid_edges[0]: arrowMode"},
        {R"(["p0","p1"])", "columns", nullptr, "null", R"([{"from":"p0","to":"p1","link":1}])",
         "invalid_edges[0]: link"},
        {R"(["p0","p1"])", "columns", nullptr, "null", R"([{"from":"p0","to":"p1","label":3}])",
         "invalid_edges[0]: label"},
    };
    for (const Row &r : rows) {
        Json doc = document(6, extra, root);
        const Json before = doc;
        const SectionOpResult res = create(doc, r.ids, r.layout, r.count, r.positions, r.edges);
        // value_or turns an unexpected success into "<ok>", so the row fails with a readable
        // message instead of reading an empty optional.
        EXPECT_EQ(res.error.value_or(QStringLiteral("<ok>")).toStdString(), r.code) << r.ids;
        EXPECT_EQ(doc, before) << r.code;
    }
    // The id collision is checked after the blocks.
    Json doc = document(3, R"({"b_sec_1":{"id":"b_sec_1","type":"paragraph"}})");
    EXPECT_EQ(create(doc, R"(["p0","p1"])").error, QStringLiteral("section_id_collision"));
    Json bad = Json::parse(R"({"doc":{"root":{},"blocks":{}}})");
    EXPECT_EQ(create(bad, R"(["p0","p1"])").error, QStringLiteral("invalid_document"));
}

TEST(SectionApiOps, CreateColumnsInRootOrder) {
    Json doc = document(7);
    const SectionOpResult res = create(doc, R"(["p4","p2","p3","p5","p6"])", "columns", 3, R"({"p2":{"column":2,"x":5}})");
    ASSERT_TRUE(res.ok()) << res.error->toStdString();
    EXPECT_EQ(res.members, QStringList({"p2", "p3", "p4", "p5", "p6"}));
    EXPECT_EQ(doc["doc"]["root"], Json::parse(R"(["p0","p1","b_sec_1","p2","p3","p4","p5","p6"])"));
    const Json &header = doc["doc"]["blocks"]["b_sec_1"];
    EXPECT_EQ(header, Json::parse(R"({"id":"b_sec_1","type":"spatial_section","content":{},
        "attrs":{"layout":"columns","column_count":3,"children":["p2","p3","p4","p5","p6"]}})"));
    // An even split of all five members over three columns is 2 + 2 + 1, giving 0, 0, 1, 1, 2; the
    // position given for p2 then replaces its 0 with 2. p2 still counts in the split: dividing
    // just the other four as 2 + 1 + 1 would put p4 in column 0.
    const int expected[] = {2, 0, 1, 1, 2};
    for (int i = 0; i < 5; ++i) {
        const std::string id = "p" + std::to_string(i + 2);
        EXPECT_EQ(spatial(doc, id.c_str()), Json({{"column", expected[i]}})) << id;
    }
    EXPECT_TRUE(res.warnings.isEmpty());
}

TEST(SectionApiOps, CreateFreeEstimatesMissingBoxes) {
    Json doc = document(3);
    doc["doc"]["blocks"]["p1"]["content"]["text"] = std::string(300, 'a'); // 10 lines
    const SectionOpResult res = create(doc, R"(["p0","p1","p2"])", "free", nullptr, R"({"p2":{"x":10}})",
                                       R"([{"from":"p0","to":"p2","id":"has space","label":"\u0001\u0002"},
                                           {"from":"p1","to":"p2","id":"keep_me","arrowMode":"forward","link":true,
                                            "label":"ok"}])");
    ASSERT_TRUE(res.ok()) << res.error->toStdString();
    EXPECT_EQ(res.warnings, QStringList({"positions_estimated"}));
    // The estimated height is 24 per line plus 16, so 40 for one line and 256 for ten. Cards are
    // stacked with a gap of 8, which puts p1 at 48.
    const double short_ = 1 * 24 + 16;
    const double long_ = 10 * 24 + 16;
    EXPECT_EQ(spatial(doc, "p0"), Json::parse(R"({"x":0.0,"y":0.0,"w":160.0})"));
    EXPECT_EQ(spatial(doc, "p1"), Json({{"x", 0.0}, {"y", short_ + 8}, {"w", 160.0}}));
    // p2 starts at 48 + 256 + 8 = 312. Its entry gave x 10 without a y, and the stored box has the
    // estimated x of 0 instead.
    EXPECT_EQ(spatial(doc, "p2"), Json({{"x", 0.0}, {"y", short_ + 8 + long_ + 8}, {"w", 160.0}}));
    // The id with a space is replaced by a generated one, and a label of control characters alone
    // is left out. The arrow mode "forward" is accepted but not written.
    EXPECT_EQ(doc["doc"]["blocks"]["b_sec_1"]["attrs"]["edges"],
              Json::parse(R"([{"id":"se_gen_0","from":"p0","to":"p2"},
                              {"id":"keep_me","from":"p1","to":"p2","label":"ok","link":true}])"));
}

namespace {

// A free section "s" over p0 (card head), p1 (follows p0), p2, p3 with stored boxes.
Json freeSectionDocument() {
    // The child "nowhere" has neither a block nor a place in the order, and the tests expect it to
    // drop out of the members without an error.
    Json doc = document(4, R"({"s":{"id":"s","type":"spatial_section","content":{},
        "attrs":{"layout":"free","column_count":7,"children":["p0","p1","p2","p3","nowhere"],
                 "edges":[{"id":"old","from":"p0","to":"p2"}]}}})",
                        R"(["s","p0","p1","p2","p3"])");
    auto &b = doc["doc"]["blocks"];
    b["p0"]["attrs"]["spatial"] = {{"x", 500.0}, {"y", 0.0}, {"w", 200.0}};
    b["p1"]["attrs"]["spatial"] = {{"follow", true}};
    b["p2"]["attrs"]["spatial"] = {{"x", 0.0}, {"y", 0.0}, {"w", 200.0}};
    b["p3"]["attrs"]["spatial"] = {{"x", 250.0}, {"y", 50.0}, {"w", 200.0}};
    return doc;
}

// For `edges`, "null" keeps the stored list, "[]" empties it and a filled list replaces it. An
// empty `layout` keeps the stored layout.
SectionOpResult update(Json &doc, const Json &count, const char *edges, std::optional<QString> layout,
                       const char *positions = "null") {
    return updateSectionInPrimaryJson(doc, count, Json::parse(edges), layout, gen, Json::parse(positions), Json("s"));
}

} // namespace

TEST(SectionApiOps, UpdateFreeToColumnsReadsCardsLeftToRight) {
    Json doc = freeSectionDocument();
    const SectionOpResult res = update(doc, 2, "[]", QStringLiteral("columns"));
    ASSERT_TRUE(res.ok()) << res.error->toStdString();
    EXPECT_EQ(res.members, QStringList({"p0", "p1", "p2", "p3"}));
    const Json &attrs = doc["doc"]["blocks"]["s"]["attrs"];
    EXPECT_EQ(attrs["layout"], "columns");
    EXPECT_EQ(attrs["column_count"], 2);
    EXPECT_EQ(attrs["children"], Json::parse(R"(["p0","p1","p2","p3"])"));
    // An empty connector list removes the key instead of storing [].
    EXPECT_FALSE(attrs.contains("edges"));
    // Centres: p2 100, p3 350, p0 600 -> [p2, p3] and [p0 with its follower p1].
    EXPECT_EQ(spatial(doc, "p2")["column"], 0);
    EXPECT_EQ(spatial(doc, "p3")["column"], 0);
    EXPECT_EQ(spatial(doc, "p0")["column"], 1);
    EXPECT_EQ(spatial(doc, "p1")["column"], 1);
    EXPECT_EQ(spatial(doc, "p1")["follow"], true);
}

TEST(SectionApiOps, UpdateChecksCardsAndKeepsWhatIsNotGiven) {
    struct Row {
        const char *edges;
        const char *positions;
        const char *code;
    };
    // p1 shares the card of p0, so connectors are judged with each end moved to its card's head.
    // p1 to p0 becomes p0 to p0, and p2 to p1 becomes p2 to p0, the reverse of the first entry.
    const Row rows[] = {
        {"null", R"({"p1":{"x":1}})", "invalid_positions: p1 is not a card (it follows p0)"},
        {R"([{"from":"p1","to":"p0"}])", "null", "invalid_edges[0]: from / to are in the same card"},
        {R"([{"from":"p0","to":"p2"},{"from":"p2","to":"p1"}])", "null", "invalid_edges[1]: duplicate pair"},
    };
    for (const Row &r : rows) {
        Json doc = freeSectionDocument();
        const Json before = doc;
        EXPECT_EQ(update(doc, nullptr, r.edges, std::nullopt, r.positions).error, QString::fromLatin1(r.code));
        EXPECT_EQ(doc, before);
    }
    Json doc = freeSectionDocument();
    EXPECT_EQ(update(doc, "3", "null", std::nullopt).error, QStringLiteral("invalid_column_count"));
    EXPECT_EQ(updateSectionInPrimaryJson(doc, nullptr, nullptr, std::nullopt, gen, nullptr, Json("p0")).error,
              QStringLiteral("section_not_found"));

    // Without edges the stored list stays; a follower's connector is stored from its head.
    Json kept = freeSectionDocument();
    ASSERT_TRUE(update(kept, nullptr, "null", std::nullopt, R"({"p3":{"x":16,"y":24}})").ok());
    EXPECT_EQ(kept["doc"]["blocks"]["s"]["attrs"]["edges"], Json::parse(R"([{"id":"old","from":"p0","to":"p2"}])"));
    // The new x and y are merged into the stored box, so the width of 200 survives.
    EXPECT_EQ(spatial(kept, "p3"), Json::parse(R"({"x":16.0,"y":24.0,"w":200.0})"));
    EXPECT_EQ(spatial(kept, "p1"), Json::parse(R"({"follow":true})"));
    Json moved = freeSectionDocument();
    const std::string longLabel = R"([{"from":"p1","to":"p3","id":"e","label":")" + std::string(300, 'L') + R"("}])";
    ASSERT_TRUE(update(moved, nullptr, longLabel.c_str(), std::nullopt).ok());
    const Json &edge = moved["doc"]["blocks"]["s"]["attrs"]["edges"][0];
    EXPECT_EQ(edge["from"], "p0");
    EXPECT_EQ(edge["label"].get<std::string>().size(), 200u);

    // A stored count of 7 is used as 3.
    Json cols = freeSectionDocument();
    ASSERT_TRUE(update(cols, nullptr, "null", QStringLiteral("columns")).ok());
    EXPECT_EQ(cols["doc"]["blocks"]["s"]["attrs"]["column_count"], 3);
}

TEST(SectionApiOps, DissolveClearsRecordsAndTheFirstHeaderOnly) {
    Json doc = freeSectionDocument();
    // Lists the header twice to show that one entry is removed. The block itself goes too, so the
    // "s" left in the root names no block.
    doc["doc"]["root"].push_back("s");
    const SectionOpResult res = dissolveSectionInPrimaryJson(doc, Json("s"));
    ASSERT_TRUE(res.ok());
    EXPECT_EQ(res.members, QStringList({"p0", "p1", "p2", "p3"}));
    EXPECT_EQ(doc["doc"]["root"], Json::parse(R"(["p0","p1","p2","p3","s"])"));
    EXPECT_FALSE(doc["doc"]["blocks"].contains("s"));
    for (const char *id : {"p0", "p1", "p2", "p3"}) {
        // The record is set to null and its key stays. This check must come first, because
        // spatial() needs the key to exist.
        ASSERT_TRUE(doc["doc"]["blocks"][id]["attrs"].contains("spatial"));
        EXPECT_TRUE(spatial(doc, id).is_null()) << id;
    }
    // A member without a stored block is refused before any change.
    Json broken = freeSectionDocument();
    // The root still names p2, so its missing block is an error, unlike "nowhere", which the root
    // does not name.
    broken["doc"]["blocks"].erase("p2");
    const Json before = broken;
    EXPECT_EQ(dissolveSectionInPrimaryJson(broken, Json("s")).error, QStringLiteral("invalid_document"));
    EXPECT_EQ(broken, before);
}
