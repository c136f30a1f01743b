/*
 * Checks the functions that read and rewrite the "edges" list in a section's attributes. Reading
 * is strict: an entry of the wrong shape gives no connector. Whether a rewrite keeps or drops such
 * an entry differs between the functions, and the cases here pin that down. pruneSectionEdges
 * changes the attributes it is given, while the edit functions return a new list, or none when
 * there is nothing to do.
 */
#include "core/editor/section_connectors.h"

#include <gtest/gtest.h>
#include <functional>
#include <optional>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

// `edges` may be any JSON value, since several tests need one that is not a list. "layout" is an
// unrelated key that a rewrite must carry over.
Json attrsWithEdges(const char *edges) {
    Json attrs = Json::object();
    attrs["layout"] = "free";
    attrs["edges"] = Json::parse(edges);
    return attrs;
}

QStringList drawn(const QList<CanvasEdge> &edges) {
    QStringList out;
    for (const CanvasEdge &e : edges)
        out << e.id + QLatin1Char(':') + e.fromNode + QLatin1String("->") + e.toNode;
    return out;
}

} // namespace

TEST(SectionConnectors, ParsesOnlyWellTypedConnectors) {
    struct Row {
        const char *json;
        bool parses;
        bool link;
    };
    // A label of the wrong type refuses the whole entry, while a link of the wrong type just
    // counts as unmarked, as with the string "true". sectionEdgeIsLink takes the raw value, so it
    // must also cope with entries that do not parse.
    const Row rows[] = {
        {R"({"id":"e","from":"a","to":"b"})", true, false},
        {R"({"id":"e","from":"a","to":"b","link":true,"label":"x"})", true, true},
        {R"({"id":"e","from":"a","to":"b","link":"true"})", true, false},
        {R"({"id":"e","from":"a","to":"b","label":7})", false, false},
        {R"({"id":"","from":"a","to":"b"})", false, false},
        {R"({"id":"e","from_node":"a","to":"b"})", false, false},
        {R"(["e","a","b"])", false, false},
    };
    for (const Row &r : rows) {
        const Json v = Json::parse(r.json);
        EXPECT_EQ(parseSectionEdge(v).has_value(), r.parses) << r.json;
        EXPECT_EQ(sectionEdgeIsLink(v), r.link) << r.json;
    }
    const auto edge = parseSectionEdge(Json::parse(R"({"id":"e","from":"a","to":"b","arrow_mode":"both"})"));
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->arrowMode, QStringLiteral("both"));
}

TEST(SectionConnectors, DrawsFirstOfEachIdBetweenValidEnds) {
    // The first entry that parses claims its id, even when it cannot be drawn. e1 leads to x,
    // which is no member, and so blocks the second e1 as well. The first e3 has a numeric label,
    // does not parse and claims nothing, so b to c is drawn. e2 joins a to itself and is left out.
    const Json attrs = attrsWithEdges(R"([
        {"id":"e1","from":"a","to":"x"},
        {"id":"e1","from":"a","to":"b"},
        {"id":"e2","from":"a","to":"a"},
        {"id":"e3","from":"a","to":"b","label":5},
        {"id":"e3","from":"b","to":"c"},
        {"id":"e4","from":"c","to":"a"}])");
    EXPECT_EQ(drawn(sectionEdgesOf(attrs, {"a", "b", "c"})), QStringList({"e3:b->c", "e4:c->a"}));
    EXPECT_TRUE(sectionEdgesOf(attrsWithEdges(R"({"id":"e"})"), {"a"}).isEmpty());
    EXPECT_TRUE(sectionEdgesOf(Json::object(), {"a"}).isEmpty());
}

TEST(SectionConnectors, NormalisesOntoCards) {
    // m2 follows m1 (one card), m3 its own card.
    const QHash<QString, QString> cards{{"m1", "m1"}, {"m2", "m1"}, {"m3", "m3"}};
    // e1 moves from m2 to its card m1 and becomes m1 to m3. e2 is the same pair reversed, so it
    // goes, label included, but its link mark passes to e1. e3 lies within one card and goes. e4
    // does not parse because of its label, and z has no card, so both entries stay as they are.
    const Json edges = Json::parse(R"([
        {"id":"e1","from":"m2","to":"m3","label":"first"},
        {"id":"e2","from":"m3","to":"m1","label":"lost","link":true},
        {"id":"e3","from":"m1","to":"m2"},
        {"id":"e4","from":"m1","to":"m3","label":9},
        "junk",
        {"id":"e5","from":"m3","to":"z"}])");
    const Json got = normalizeSectionEdgesToCards(edges, cards);
    const Json expected = Json::parse(R"([
        {"id":"e1","from":"m1","to":"m3","label":"first","link":true},
        {"id":"e4","from":"m1","to":"m3","label":9},
        "junk",
        {"id":"e5","from":"m3","to":"z"}])");
    EXPECT_EQ(got, expected) << got.dump();
    EXPECT_EQ(normalizeSectionEdgesToCards(Json("x"), cards), Json("x"));

    Json attrs = attrsWithEdges(R"([{"id":"a","from":"m1","to":"m2"}])");
    attrs["column_count"] = 2;
    const Json withCards = sectionAttrsWithCardEdges(attrs, cards);
    EXPECT_TRUE(withCards["edges"].empty());
    EXPECT_EQ(withCards["column_count"], 2);
    EXPECT_EQ(attrs["edges"].size(), 1u); // the input is left alone
}

TEST(SectionConnectors, PrunesToMembers) {
    // Pruning looks at the two ends and not at the label, so e1 stays although it would not parse.
    // "junk" and e3 lack an end and go.
    Json attrs = attrsWithEdges(R"([
        {"id":"e1","from":"a","to":"b","label":3},
        {"id":"e2","from":"a","to":"gone"},
        "junk",
        {"id":"e3","to":"b"}])");
    pruneSectionEdges(attrs, {"a", "b"});
    EXPECT_EQ(attrs["edges"], Json::parse(R"([{"id":"e1","from":"a","to":"b","label":3}])"));
    Json notList = attrsWithEdges(R"({"k":1})");
    EXPECT_EQ(pruneSectionEdges(notList, {"a"})["edges"], Json::parse(R"({"k":1})"));
}

TEST(SectionConnectors, RemapsChildrenAndEnds) {
    const Json attrs = attrsWithEdges(R"([
        {"id":"e1","from":"a","to":"b"},
        {"id":"e2","from":"a","to":"c"},
        7])");
    Json withChildren = attrs;
    withChildren["children"] = Json::parse(R"(["a","b","c"])");
    const QHash<QString, QString> ids{{"a", "A"}, {"b", "B"}};

    // With true, whatever the map does not cover is dropped: child c, e2 and the 7. With false
    // those stay, and c keeps its old id.
    const Json pasted = remapSectionRefs(withChildren, ids, true);
    EXPECT_EQ(pasted["children"], Json::parse(R"(["A","B"])"));
    EXPECT_EQ(pasted["edges"], Json::parse(R"([{"id":"e1","from":"A","to":"B"}])"));
    EXPECT_EQ(pasted["layout"], "free");

    const Json copied = remapSectionRefs(withChildren, ids, false);
    EXPECT_EQ(copied["children"], Json::parse(R"(["A","B","c"])"));
    EXPECT_EQ(copied["edges"], Json::parse(R"([{"id":"e1","from":"A","to":"B"},{"id":"e2","from":"A","to":"c"},7])"));
}

TEST(SectionConnectors, LinkPairs) {
    // e1 yields nothing, since its first entry claims the id and ends outside the members. e2
    // points backward, so a to b comes out as the pair b, a. e3 points both ways and still gives
    // one pair, in its stored direction. e4 has no mark, and e5 joins c to itself.
    const Json attrs = attrsWithEdges(R"([
        {"id":"e1","from":"a","to":"x","link":true},
        {"id":"e1","from":"a","to":"b","link":true},
        {"id":"e2","from":"a","to":"b","link":true,"arrow_mode":"backward"},
        {"id":"e3","from":"b","to":"c","link":true,"arrow_mode":"both"},
        {"id":"e4","from":"c","to":"a"},
        {"id":"e5","from":"c","to":"c","link":true}])");
    const std::vector<SectionLinkPair> expected{{"b", "a"}, {"b", "c"}};
    EXPECT_EQ(sectionLinkPairs(attrs, {"a", "b", "c"}), expected);
    EXPECT_TRUE(sectionLinkPairs(attrsWithEdges("null"), {"a"}).empty());
}

namespace {

// The connector of a stored entry, changed as a menu would.
std::optional<CanvasEdge> edited(const char *entry, const std::function<CanvasEdge(const CanvasEdge &)> &change) {
    const auto edge = parseSectionEdge(Json::parse(entry));
    // An entry that does not parse gives none, which replaceSectionEdge takes as a request to
    // delete, so callers must pass one that parses.
    return edge ? std::optional(change(*edge)) : std::nullopt;
}

} // namespace

TEST(SectionConnectors, EdgeEditsGiveNewListsOrNoneWhenNothingChanges) {
    struct Row {
        const char *name;
        std::function<std::optional<Json>(const Json &)> edit;
        const char *edges;
        const char *result; // none: nothing to do
    };
    const char *labelled = R"({"id": "e1", "from": "a", "to": "b", "link": true, "label": "x"})";
    // Replacing keeps keys such as "link" and "k" in front and writes the connector's own keys
    // after them; the old "from_node" goes. None is not the same as an unchanged list: unmarking
    // an unmarked entry returns the list, while an unknown id returns none.
    const Row rows[] = {
        {"replacing keeps the reference mark first",
         [&](const Json &e) { return replaceSectionEdge(e, "e1", edited(labelled, [](const CanvasEdge &c) { return c.copyWith({.clearLabel = true}); })); },
         R"([{"id": "e1", "from": "a", "to": "b", "link": true, "label": "x"}])", R"([{"link": true, "id": "e1", "from": "a", "to": "b"}])"},
        {"a replace writes the end under its present name",
         [](const Json &e) { return replaceSectionEdge(e, "e1", parseSectionEdge(Json::parse(R"({"id": "e1", "from": "a", "to": "b"})"))); },
         R"([{"id": "e1", "from_node": "a", "from": "a", "to": "b", "k": 1}])", R"([{"k": 1, "id": "e1", "from": "a", "to": "b"}])"},
        {"deleting an id two entries share removes both",
         [](const Json &e) { return replaceSectionEdge(e, "e1", std::nullopt); },
         R"([{"id": "e1", "from": "a", "to": "b"}, {"id": "e2", "from": "b", "to": "c"}, {"id": "e1", "from": "c", "to": "a"}])",
         R"([{"id": "e2", "from": "b", "to": "c"}])"},
        {"replacing an unknown id", [](const Json &e) { return replaceSectionEdge(e, "zz", std::nullopt); },
         R"([{"id": "e1", "from": "a", "to": "b"}])", nullptr},
        {"replacing in a value that is not a list", [](const Json &e) { return replaceSectionEdge(e, "e1", std::nullopt); },
         R"({"id": "e1"})", nullptr},
        {"marking a reference", [](const Json &e) { return setSectionEdgeLink(e, "e1", true); },
         R"([7, {"id": "e1", "from": "a", "to": "b"}])", R"([{"id": "e1", "from": "a", "to": "b", "link": true}])"},
        {"unmarking an entry without a mark still gives a list", [](const Json &e) { return setSectionEdgeLink(e, "e1", false); },
         R"([{"id": "e1", "from": "a", "to": "b"}])", R"([{"id": "e1", "from": "a", "to": "b"}])"},
        {"marking an unknown id", [](const Json &e) { return setSectionEdgeLink(e, "zz", true); },
         R"([{"id": "e1", "from": "a", "to": "b"}])", nullptr},
        {"adding to an empty list", [](const Json &e) { return addSectionEdge(e, "a", "b", "n"); }, "[]",
         R"([{"id": "n", "from": "a", "to": "b"}])"},
        {"adding when there is no list", [](const Json &e) { return addSectionEdge(e, "a", "b", "n"); }, "null",
         R"([{"id": "n", "from": "a", "to": "b"}])"},
        {"adding drops entries that are not maps", [](const Json &e) { return addSectionEdge(e, "a", "c", "n"); },
         R"([5, {"id": "e1", "from": "a", "to": "b"}])", R"([{"id": "e1", "from": "a", "to": "b"}, {"id": "n", "from": "a", "to": "c"}])"},
        {"adding b to a when a to b exists", [](const Json &e) { return addSectionEdge(e, "b", "a", "n"); },
         R"([{"id": "e1", "from": "a", "to": "b"}])", nullptr},
        {"adding a to a", [](const Json &e) { return addSectionEdge(e, "a", "a", "n"); }, "[]", nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const Json input = Json::parse(r.edges);
        const Json before = input;
        const std::optional<Json> out = r.edit(input);
        EXPECT_EQ(input, before) << "the input stays as it was";
        // ASSERT leaves the test on a mismatch, so a null `result` never reaches Json::parse
        // below.
        ASSERT_EQ(out.has_value(), r.result != nullptr) << (out ? out->dump() : "none");
        // The expected text is parsed and dumped again, so its spacing does not count.
        if (out)
            EXPECT_EQ(out->dump(), Json::parse(r.result).dump()) << "keys in their order";
    }
}
