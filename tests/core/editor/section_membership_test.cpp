// Section membership asked of a live document: damaged children lists, two headers naming one
// block, headers named as members, card runs with an orphan leader, and the node patches.
#include "core/editor/metadata_json.h"
#include "core/editor/section_membership.h"

#include "folivane/model/mutable_document.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;
using folivane::AttributedText;
using folivane::DocumentNodePtr;
using folivane::MutableDocument;
using folivane::ParagraphNode;

namespace {

// The id doubles as the text. Without a spatial argument the node has no qxSpatial entry at all,
// which the code under test may treat differently from an entry that is not a map.
DocumentNodePtr paragraph(const QString &id, const char *spatial = nullptr) {
    QVariantMap meta;
    if (spatial)
        meta.insert(QStringLiteral("qxSpatial"), jsonVariant(Json::parse(spatial)));
    return std::make_shared<ParagraphNode>(id, AttributedText(id), meta);
}

// A section header is an ordinary paragraph that is told apart by its metadata; its text is a
// single zero-width space. The members are not nested in it but named by id in the attributes'
// children list.
DocumentNodePtr header(const QString &id, const Json &attrs) {
    return std::make_shared<ParagraphNode>(id, AttributedText(QStringLiteral("\u200b")),
                                           QVariantMap{{"qxBlockType", "spatial_section"},
                                                       {"sectionAttrs", jsonVariant(attrs)},
                                                       {"isDeletable", false}});
}

// The word none stands for a missing record and cannot be confused with a stored string, since
// dump() would put that in quotes.
std::string spatialOf(const DocumentNodePtr &node) {
    const Json *j = variantJson(node->getMetadataValue(QStringLiteral("qxSpatial")));
    return j ? j->dump() : std::string("none");
}

// Parsing and dumping again removes the literal's spacing, so that the result can be compared with
// spatialOf() as plain text.
std::string dumped(const char *json) { return Json::parse(json).dump(); }

} // namespace

TEST(SectionMembership, DamagedChildrenListsGiveEachExistingMemberOnceInDocumentOrder) {
    Json many = Json::array();
    for (int i = 0; i < 100000; ++i)
        many.push_back("gone" + std::to_string(i));
    // The two ids that exist come last and in reverse order, so the whole list has to be read and
    // the result still put in document order.
    many.push_back("b");
    many.push_back("a");
    struct Row {
        const char *name;
        Json children;
        QStringList members;
    };
    // Members come out in document order whatever the stored order, each once. The header's own
    // id, ids of no block, and entries that are not strings are passed over; an object holding an
    // id is not taken for that id. Children that are no list, even a string naming a real block,
    // give no members.
    const Row rows[] = {
        {"the header itself, a missing id and one id twice", Json::parse(R"(["s", "zz", "b", "a", "b"])"), {"a", "b"}},
        {"stored order differs from the document", Json::parse(R"(["c", "a"])"), {"a", "c"}},
        {"100000 ids of which two exist", many, {"a", "b"}},
        {"entries that are not strings", Json::parse(R"([1, null, {"id": "a"}, "c"])"), {"c"}},
        {"children not a list", Json::parse(R"("a")"), {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Json attrs = Json::object();
        attrs["layout"] = "columns";
        attrs["children"] = r.children;
        // p stands before the header and is in no children list, so it must turn up in neither
        // answer.
        MutableDocument doc({paragraph("p"), header("s", attrs), paragraph("a"), paragraph("b"), paragraph("c")});
        const SectionMembership m(doc);
        EXPECT_EQ(m.sectionMembers(doc.getNodeById("s")), r.members);
        // The ownership map holds the accepted members only; a section left without members adds
        // nothing to it.
        QHash<QString, QString> owners;
        for (const QString &id : r.members)
            owners.insert(id, "s");
        EXPECT_EQ(m.sectionMembership(), owners);
    }
}

// Both headers name b, and each names the other. Ownership goes to the header that comes first in
// the document, so b belongs to s1, yet sectionMembers() of s2 still lists it. Code that needs one
// owner per block has to ask sectionMembership() or sectionHeaderIdFor().
TEST(SectionMembership, FirstHeaderOwnsAndNoSectionInsideASection) {
    MutableDocument doc({header("s1", Json::parse(R"({"children": ["a", "s2", "b"]})")), paragraph("a"),
                         header("s2", Json::parse(R"({"layout": "free", "children": ["b", "c", "s1"]})")), paragraph("b"),
                         paragraph("c"), paragraph("p")});
    const SectionMembership m(doc);
    EXPECT_EQ(m.sectionMembers(doc.getNodeById("s1")), (QStringList{"a", "b"})) << "a header is never a member";
    EXPECT_EQ(m.sectionMembers(doc.getNodeById("s2")), (QStringList{"b", "c"})) << "lists every block it names";
    const QHash<QString, QString> owners{{"a", "s1"}, {"b", "s1"}, {"c", "s2"}};
    EXPECT_EQ(m.sectionMembership(), owners);
    struct Row {
        const char *id;
        std::optional<QString> header;
    };
    // A header id answers with itself, even for s2, which s1 lists as a child. A block in no
    // section and an unknown id both give no value.
    for (const Row &r : {Row{"b", QString("s1")}, Row{"c", QString("s2")}, Row{"s2", QString("s2")},
                         Row{"p", std::nullopt}, Row{"missing", std::nullopt}}) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(m.sectionHeaderIdFor(r.id), r.header);
    }
    // Index 1 is s2, the second header in document order. Its list still holds s1, which
    // sectionMembers() leaves out.
    EXPECT_EQ(m.sectionChildrenByHeader(m.documentIds()).at(1).second, (QStringList{"b", "c", "s1"}))
        << "the stored lists are given unfiltered";
}

// A card is a run of members: a leader and the members after it marked to follow. Here b and d
// follow, which gives the runs a, b and c, d. The first member has nobody before it, so it leads
// even when it is marked as a follower; such an orphan needs a box from orphanLeaderBoxes().
TEST(SectionMembership, CardRunsOrphanLeaderAndRunContaining) {
    const Json attrs = Json::parse(R"({"layout": "free", "children": ["a", "b", "c", "d"]})");
    struct Row {
        const char *name;
        const char *aRecord;
        std::optional<FreeCardBox> orphanBox;
    };
    // An orphan's own box is used when its record has one. Without one it is placed below the
    // other card: c stands at y 60, its height counts as 40, and 8 more gives 108, at the least
    // width of 160. A record that is a string cannot mark a follower, so a is then a plain leader
    // and no orphan box is given.
    const Row rows[] = {
        {"a plain leader", R"({"x": 0, "y": 0, "w": 200})", std::nullopt},
        {"a leader marked as follower, with a box", R"({"follow": true, "x": 16, "y": 24, "w": 240})",
         FreeCardBox(16, 24, 240)},
        {"a leader marked as follower, no box", R"({"follow": true})", FreeCardBox(0, 108, 160)},
        {"a record that is a string", R"("follow")", std::nullopt},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        MutableDocument doc({header("s", attrs), paragraph("a", r.aRecord), paragraph("b", R"({"follow": true})"),
                             paragraph("c", R"({"x": 400, "y": 60, "w": 200})"), paragraph("d", R"({"follow": true})")});
        const SectionMembership m(doc);
        const CardRuns runs = m.cardRunsOf(m.sectionMembers(doc.getNodeById("s")));
        // Stops the test here if the count is wrong, because the next lines index the runs
        // directly.
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[0], (std::pair<QString, QStringList>("a", {"a", "b"})));
        EXPECT_EQ(runs[1], (std::pair<QString, QStringList>("c", {"c", "d"})));
        EXPECT_EQ(m.freeCardRunContaining("d"), (QStringList{"c", "d"}));
        EXPECT_EQ(m.freeCardRunContaining("s"), std::nullopt);
        const auto orphan = m.orphanLeaderBoxes("s");
        if (r.orphanBox) {
            ASSERT_EQ(orphan.size(), 1);
            EXPECT_EQ(orphan.value("a", FreeCardBox(-1, -1, -1)), *r.orphanBox);
        } else {
            EXPECT_TRUE(orphan.isEmpty());
        }
    }
    // The attributes name no layout, which counts as columns, so b's follow mark has no effect.
    MutableDocument columns({header("s", Json::parse(R"({"children": ["a", "b"]})")), paragraph("a"),
                             paragraph("b", R"({"follow": true})")});
    EXPECT_EQ(SectionMembership(columns).freeCardRunContaining("b"), std::nullopt) << "column sections have no cards";
}

// Each patch function returns a changed copy. Becoming a follower drops the whole record, colour
// included, and keeps only the mark. Becoming a leader removes the mark and lays the given values
// over the old ones, so y goes from 2 to 9 while x, w and color stay. Setting a column adds one
// key and leaves the rest.
TEST(SectionMembership, NodePatchesWriteCopies) {
    const DocumentNodePtr leader = paragraph("a", R"({"x": 1, "y": 2, "w": 300, "color": "red", "follow": true})");
    EXPECT_EQ(spatialOf(asCardFollower(leader)), dumped(R"({"follow": true})"));
    EXPECT_EQ(spatialOf(asCardLeader(leader, Json::parse(R"({"y": 9})"))),
              dumped(R"({"x": 1, "y": 9, "w": 300, "color": "red"})"));
    EXPECT_EQ(spatialOf(withSectionColumn(leader, 1)),
              dumped(R"({"x": 1, "y": 2, "w": 300, "color": "red", "follow": true, "column": 1})"));
    // Checked after three patches of the same node, so a write into the shared node by any of them
    // would show here.
    EXPECT_EQ(spatialOf(leader), dumped(R"({"x": 1, "y": 2, "w": 300, "color": "red", "follow": true})"))
        << "the given node is not changed";
    // Column 0 is written out like any other and not left out as a default.
    EXPECT_EQ(spatialOf(withSectionColumn(paragraph("b", R"([1])"), 0)), dumped(R"({"column": 0})"))
        << "a record that is not a map counts as empty";
    EXPECT_TRUE(isSpatialTombstone(withSpatialTombstone(leader)->getMetadataValue("qxSpatial")));
    // Built by hand because header() would add sectionAttrs, and this case is about a header that
    // has none.
    const DocumentNodePtr bare = std::make_shared<ParagraphNode>(
        "s", AttributedText(QStringLiteral("\u200b")), QVariantMap{{"qxBlockType", "spatial_section"}});
    const DocumentNodePtr listed = withSectionChildren(bare, {"x", "y"});
    // Storing the children of such a header also writes the layout it had been counted as, so the
    // new attributes are complete.
    EXPECT_EQ(sectionAttrsOfNode(listed).dump(), dumped(R"({"layout": "columns", "children": ["x", "y"]})"));
    EXPECT_TRUE(isSectionHeader(bare));
    EXPECT_FALSE(isFreeSectionHeader(bare)) << "a header without attributes counts as columns";
}

TEST(SectionMembership, DamagedListsAreToldOncePerSection) {
    Json many = Json::array();
    for (int i = 0; i < 100000; ++i)
        many.push_back("gone" + std::to_string(i));
    struct Row {
        const char *name;
        Json first, second;
        QStringList reasons;
    };
    // Each damaged section gives one line that joins its kinds of damage with counts, so 100000
    // missing ids yield a number and not a list of ids. In the second row s1 names itself, zz is
    // no block, the second a is a repeat and 7 is no id. In the last row each section has its own
    // fault, and the lines follow document order.
    const Row rows[] = {
        {"sound lists", Json::parse(R"(["a"])"), Json::parse(R"(["b"])"), {}},
        {"itself, a missing id, a repeat and a number", Json::parse(R"(["s1", "zz", "a", "a", 7])"), Json::parse(R"(["b"])"),
         {"section s1 lists names itself, 1 ids of no block, 1 repeats, 1 entries that are not ids; they are passed over"}},
        {"100000 missing ids", many, Json::parse(R"(["b"])"),
         {"section s1 lists 100000 ids of no block; they are passed over"}},
        {"a header and a block the first section owns", Json::parse(R"(["a", "s2"])"), Json::parse(R"(["a", "b"])"),
         {"section s1 lists 1 section headers; they are passed over",
          "section s2 lists 1 blocks an earlier section owns; they are passed over"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Json a1 = Json::object(), a2 = Json::object();
        a1["children"] = r.first;
        a2["children"] = r.second;
        // s1 must stand before s2, since the earlier header is the one that owns a block both of
        // them list.
        MutableDocument doc({header("s1", a1), paragraph("a"), header("s2", a2), paragraph("b")});
        EXPECT_EQ(SectionMembership(doc).damageReasons(), r.reasons);
    }
}

// What a section's attributes and its members' records hold that the layout reads otherwise:
// one line for each kind of damage, none for sound records.
TEST(SectionMembership, DamagedCountsRecordsBoxesAndConnectorsAreTold) {
    // Takes a QVariant and not JSON text, so a row can store a plain string that was not wrapped
    // by jsonVariant(). An invalid QVariant leaves the record out altogether.
    auto member = [](const QString &id, const QVariant &record) {
        QVariantMap meta;
        if (record.isValid())
            meta.insert(QStringLiteral("qxSpatial"), record);
        return std::make_shared<ParagraphNode>(id, AttributedText(id), meta);
    };
    auto box = [](double x, double y, double w) { return jsonVariant(Json{{"x", x}, {"y", y}, {"w", w}}); };
    const QVariant none;
    struct Row {
        const char *name;
        Json attrs;
        // The text "kept aside" in the third place is a marker and not a record: the loop then
        // builds c without qxSpatial and puts the bad value under _rawAttrs.
        std::vector<QVariant> records; // of members a, b, c
        QStringList reasons;
    };
    // A column count must be a whole JSON number above 0: "3", -1 and 2.0 fall back to 2 columns,
    // while a valid count that is too large is held to 3. A missing count, or a card without a
    // box, is no damage. Among the connectors, k1 joins a and c, so k3 from c to a counts as
    // joining the same cards again; direction does not matter. k2 starts and ends in b, and k4
    // ends at zz, which is no member.
    const Row rows[] = {
        {"sound columns", Json::parse(R"({"column_count": 3})"), {none, none, none}, {}},
        {"one column", Json::parse(R"({"column_count": 1})"), {none, none, none}, {}},
        {"too many columns", Json::parse(R"({"column_count": 2000000000})"), {none, none, none},
         {"section s has the column count 2000000000; it is laid out with at most 3 columns"}},
        {"a text", Json::parse(R"({"column_count": "3"})"), {none, none, none},
         {"section s has the column count \"3\", not a whole number above 0; it is laid out with 2 columns"}},
        {"below one", Json::parse(R"({"column_count": -1})"), {none, none, none},
         {"section s has the column count -1, not a whole number above 0; it is laid out with 2 columns"}},
        {"a fraction", Json::parse(R"({"column_count": 2.0})"), {none, none, none},
         {"section s has the column count 2.0, not a whole number above 0; it is laid out with 2 columns"}},
        {"records no maps", Json::object(), {QVariant(QStringLiteral("sideways")), jsonVariant(Json::array({1, 2})), none},
         {"section s has 2 member records that are not maps; they count as none"}},
        {"a record kept aside as read", Json::object(), {none, none, QVariant(QStringLiteral("kept aside"))},
         {"section s has 1 member records that are not maps; they count as none"}},
        {"sound board", Json::parse(R"({"layout": "free"})"), {box(0, 0, 200), box(300, 0, 200), box(0, 3000, 200)}, {}},
        {"boxes out of bounds", Json::parse(R"({"layout": "free"})"),
         {box(1e300, 0, 200), box(0, 100, 1e9), jsonVariant(Json::parse(R"({"x": null, "y": 0, "w": 200})"))},
         {"free section s has 3 card boxes the layout cannot use as stored; they are shown within bounds and kept until the "
          "card is moved"}},
        {"a box far below", Json::parse(R"({"layout": "free"})"), {box(0, 0, 200), box(0, 1e12, 200), none},
         {"free section s has 1 card boxes the layout cannot use as stored; they are shown within bounds and kept until the "
          "card is moved"}},
        {"everyone follows", Json::parse(R"({"layout": "free"})"),
         {jsonVariant(Json{{"follow", true}}), jsonVariant(Json{{"follow", true}}), jsonVariant(Json{{"follow", true}})},
         {"free section s starts with a member marked to follow; it leads its card"}},
        {"connectors not a list", Json::parse(R"({"layout": "free", "edges": {"id": "k"}})"), {none, none, none},
         {"free section s keeps its connectors in a value that is not a list; none is drawn"}},
        {"damaged connectors", Json::parse(R"({"layout": "free", "edges": [5, "x", {"id": "k1", "from": "a", "to": "c"},
            {"id": "k2", "from": "b", "to": "b"}, {"id": "k3", "from": "c", "to": "a"}, {"id": "k4", "from": "a", "to": "zz"}]})"),
         {box(0, 0, 200), box(300, 0, 200), box(0, 200, 200)},
         {"free section s has connectors: 2 entries that are not connectors, 1 with an end outside the section, 1 with both ends "
          "in one card, 1 joining cards joined before; they are not drawn"}},
        {"sound connectors", Json::parse(R"({"layout": "free", "edges": [{"id": "k1", "from": "a", "to": "b"}]})"),
         {box(0, 0, 200), box(300, 0, 200), none}, {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Json attrs = r.attrs;
        // Set here for every row, so a row's attributes describe only the damage it is about and
        // the three records always belong to listed members.
        attrs["children"] = Json::array({"a", "b", "c"});
        // The reader keeps a record that is no map with the block's other stored attributes.
        auto third = r.records[2] == QVariant(QStringLiteral("kept aside"))
                         ? std::make_shared<ParagraphNode>(
                               QStringLiteral("c"), AttributedText(QStringLiteral("c")),
                               QVariantMap{{"_rawAttrs", jsonVariant(Json{{"spatial", "sideways"}, {"other", 1}})}})
                         : member("c", r.records[2]);
        MutableDocument doc({header("s", attrs), member("a", r.records[0]), member("b", r.records[1]), third});
        // The whole list is compared, so a row also fails when an unexpected extra line is
        // reported, which is what the sound rows with an empty list rely on.
        EXPECT_EQ(SectionMembership(doc).damageReasons(), r.reasons);
    }
}
