/*
 * Pins how a stored canvas is read, held and written back. The strict reader throws on a field of
 * the wrong type; the tolerant one keeps the stored JSON and hands it back on writing, so a board
 * that cannot be read is not overwritten with an empty one. Fixture pairs and inline documents are
 * compared as dumped text where key order and number form matter. The later tests cover lookup by
 * id, partial copies and the making of new ids.
 */
#include "core/canvas/canvas_data.h"
#include "utils/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QFile>

namespace zd {
namespace {

// Bad text fails the test but does not stop it: the caller goes on with a null Json, so later
// checks may fail as well.
Json parse(const char *text) {
    auto j = parseJson(QByteArray(text));
    EXPECT_TRUE(j.has_value()) << text;
    return j.value_or(Json());
}

Json fixture(const QString &name) {
    // The macro and the literal after it join into one string at compile time, so ZD_FIXTURES_DIR
    // has to be a string literal.
    QFile f(QStringLiteral(ZD_FIXTURES_DIR "/canvas/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    auto j = parseJson(f.readAll());
    EXPECT_TRUE(j.has_value()) << name.toStdString();
    return j.value_or(Json());
}

// Each stored canvas read and written back, compared as text so that key order counts.
class CanvasFixtureRoundTrip : public ::testing::TestWithParam<const char *> {};

// The .out.json file holds the expected form, which may differ from .in.json where reading drops
// or renames something. Writing that form again must leave it as it is.
TEST_P(CanvasFixtureRoundTrip, WritesBackWhatTheFormatKeeps) {
    const QString name = QString::fromLatin1(GetParam());
    const Json in = fixture(name + QStringLiteral(".in.json"));
    const Json expected = fixture(name + QStringLiteral(".out.json"));
    const CanvasData data = CanvasData::fromJson(in);
    EXPECT_FALSE(data.isUnreadable());
    EXPECT_EQ(dumpJson(data.toJson()).toStdString(), dumpJson(expected).toStdString());
    // A second pass changes nothing more.
    EXPECT_EQ(dumpJson(CanvasData::fromJson(data.toJson()).toJson()).toStdString(),
              dumpJson(expected).toStdString());
}

INSTANTIATE_TEST_SUITE_P(StoredCanvases, CanvasFixtureRoundTrip,
                         ::testing::Values("legacy_from_node", "junk_waypoints", "unknown_types_and_enums",
                                           "pending_auto_layout", "decorations_kept"));

TEST(CanvasData, ReadsWhatTheFixturesHold) {
    const CanvasData legacy = CanvasData::fromJson(fixture(QStringLiteral("legacy_from_node.in.json")));
    ASSERT_EQ(legacy.edges.size(), 2);
    EXPECT_EQ(legacy.edges[0].fromNode, "a");
    EXPECT_EQ(legacy.edges[0].toNode, "b");
    EXPECT_EQ(legacy.edges[1].fromNode, "b") << "\"from\" wins over \"from_node\"";
    EXPECT_EQ(legacy.edges[1].dashed, std::optional<bool>(false));

    const CanvasData junk = CanvasData::fromJson(fixture(QStringLiteral("junk_waypoints.in.json")));
    ASSERT_TRUE(junk.edges[0].waypoints.has_value());
    // The usable points remain in order. An edge can also end up with no waypoints value at all,
    // as the next one does, which differs from an empty list.
    EXPECT_EQ(*junk.edges[0].waypoints, (QList<QPointF>{{1, 2}, {5, 6}}));
    EXPECT_FALSE(junk.edges[1].waypoints.has_value());
    EXPECT_EQ(junk.version, 1);

    const CanvasData unknown = CanvasData::fromJson(fixture(QStringLiteral("unknown_types_and_enums.in.json")));
    ASSERT_EQ(unknown.nodes.size(), 1) << "the number 5 in the node list is skipped";
    EXPECT_EQ(unknown.nodes[0].type, "sticky");
    EXPECT_EQ(unknown.nodes[0].zIndex, -1);
    EXPECT_EQ(unknown.align, "center");

    const CanvasData pending = CanvasData::fromJson(fixture(QStringLiteral("pending_auto_layout.in.json")));
    EXPECT_TRUE(pending.pendingAutoLayout);
    EXPECT_EQ(pending.align, "right");
    // The string "true" counts as false here and does not throw, unlike the wrong types listed for
    // CanvasWrongTypes.
    EXPECT_FALSE(CanvasData::fromJson(parse(R"({"pending_auto_layout":"true"})")).pendingAutoLayout);

    const CanvasData decorated = CanvasData::fromJson(fixture(QStringLiteral("decorations_kept.in.json")));
    ASSERT_EQ(decorated.decorations.size(), 3);
    EXPECT_EQ(decorated.decorations.idAt(1), "d2");
    EXPECT_EQ(decorated.nodes.size(), 1);
}

TEST(CanvasData, NewDocumentWritesVersionTwoAndTheDefaults) {
    EXPECT_EQ(dumpJson(CanvasData().toJson()).toStdString(),
              R"({"version":2,"nodes":[],"edges":[],"decorations":[],"viewport":{"x":0.0,"y":0.0,"zoom":1.0}})");
}

TEST(CanvasData, OneBadFieldKeepsTheStoredCanvas) {
    // The x of node a is a string, which is enough to refuse the whole document, node b included.
    const Json stored = parse(R"({"version":2,"nodes":[{"id":"a","x":"12"},{"id":"b","text":"keep me"}],"edges":[]})");
    EXPECT_THROW(CanvasData::fromJson(stored), FormatError);
    CanvasData data = CanvasData::tryFromJson(stored);
    EXPECT_TRUE(data.isUnreadable());
    EXPECT_FALSE(data.readError().isEmpty());
    EXPECT_TRUE(data.nodes.isEmpty());
    // Written back unchanged, even after the board was touched, until the user starts over.
    data.nodes.append(CanvasNode{});
    EXPECT_EQ(dumpJson(data.toJson()), dumpJson(stored));
    EXPECT_EQ(dumpJson(data.copyWith(std::nullopt).toJson()), dumpJson(stored));
    // startOver drops the kept JSON, so from here on toJson writes the live fields: the one node
    // appended above.
    data.startOver();
    EXPECT_FALSE(data.isUnreadable());
    EXPECT_EQ(CanvasData::fromJson(data.toJson()).nodes.size(), 1);
}

class CanvasWrongTypes : public ::testing::TestWithParam<const char *> {};
TEST_P(CanvasWrongTypes, FailTheStrictReader) {
    const Json j = parse(GetParam());
    EXPECT_THROW(CanvasData::fromJson(j), FormatError) << GetParam();
    EXPECT_TRUE(CanvasData::tryFromJson(j).isUnreadable());
}
// Each text breaks one field, from the top level down to a single child id or waypoint coordinate.
// One such value makes the whole document unreadable.
INSTANTIATE_TEST_SUITE_P(
    Stored, CanvasWrongTypes,
    ::testing::Values(R"({"version":"2"})", R"({"nodes":{}})", R"({"edges":3})", R"({"decorations":{}})",
                      R"({"viewport":[]})", R"({"viewport":{"zoom":"2"}})", R"({"viewport":{"snap_to_grid":1}})",
                      R"({"nodes":[{"children":["a",3]}]})", R"({"nodes":[{"pinned":"yes"}]})",
                      R"({"edges":[{"from":7}]})", R"({"edges":[{"to_node":false}]})",
                      R"({"edges":[{"waypoints":[["1",2]]}]})", R"({"edges":[{"dashed":"no"}]})"));

TEST(CanvasData, BlockMetadataOfEveryShape) {
    // A null pointer and a JSON null both count as no canvas stored, which is readable; a value of
    // another kind, such as the text below, is kept as unreadable.
    EXPECT_FALSE(canvasDataFromBlockMetadata(nullptr).isUnreadable());
    const Json null;
    EXPECT_FALSE(canvasDataFromBlockMetadata(&null).isUnreadable());
    const Json text = "not a canvas";
    const CanvasData fromText = canvasDataFromBlockMetadata(&text);
    EXPECT_TRUE(fromText.isUnreadable());
    EXPECT_EQ(fromText.toJson(), text) << "kept, not replaced by an empty board";
    const Json good = parse(R"({"nodes":[{"id":"a"}]})");
    EXPECT_EQ(canvasDataFromBlockMetadata(&good).nodes.size(), 1);
}

TEST(CanvasData, NodeDefaultsAreNotWritten) {
    // The five optional keys hold their default values and are left out on writing, while type,
    // position and size are written although the input lacks them.
    const CanvasNode n = CanvasNode::fromJson(
        parse(R"({"id":"x","z_index":0,"children":[],"collapsed":false,"is_frame":false,"pinned":false})"));
    EXPECT_EQ(dumpJson(n.toJson()).toStdString(),
              R"({"id":"x","type":"text","x":0.0,"y":0.0,"width":200.0,"height":120.0})");
}

TEST(CanvasData, NodeByIdTakesTheFirstAndTheIndexAgrees) {
    CanvasData d = CanvasData::fromJson(parse(R"({"nodes":[{"id":"a","x":1},{"id":"a","x":2}],"edges":[{"id":"e"},{"id":"e","label":"2"}]})"));
    ASSERT_NE(d.nodeById("a"), nullptr);
    EXPECT_EQ(d.nodeById("a")->x, 1);
    EXPECT_EQ(d.nodeById("zz"), nullptr);
    // The index points into the lists of d and not at copies, so d must outlive it and its lists
    // must not be reallocated meanwhile.
    const CanvasIndex index(d);
    EXPECT_EQ(index.node("a"), &d.nodes[0]);
    EXPECT_EQ(index.edge("e"), &d.edges[0]);
    EXPECT_EQ(index.node("zz"), nullptr);
    EXPECT_EQ(index.nodeIndex("a"), 0);
}

// In a Changes value an unset field means keep, so removing a value needs its own flag. When both
// are given, the flag wins over the new value.
TEST(CanvasData, CopyWithClearFlagsWin) {
    CanvasNode n;
    n.color = QStringLiteral("#fff");
    n.emojiBadge = QStringLiteral("x");
    CanvasNode::Changes c;
    c.color = QStringLiteral("#000");
    c.clearColor = true;
    c.clearEmojiBadge = true;
    const CanvasNode copy = n.copyWith(c);
    EXPECT_FALSE(copy.color.has_value());
    EXPECT_FALSE(copy.emojiBadge.has_value());

    CanvasEdge e;
    e.label = QStringLiteral("l");
    e.strokeWidth = 2;
    CanvasEdge::Changes ec;
    ec.label = QStringLiteral("new");
    ec.clearLabel = true;
    ec.clearStrokeWidth = true;
    const CanvasEdge ecopy = e.copyWith(ec);
    EXPECT_FALSE(ecopy.label.has_value());
    EXPECT_FALSE(ecopy.strokeWidth.has_value());

    CanvasViewport v;
    v.embedHeight = 300;
    v.snapToGrid = true;
    CanvasViewport::Changes vc;
    vc.zoom = 2;
    const CanvasViewport vcopy = v.copyWith(vc);
    EXPECT_EQ(vcopy.zoom, 2);
    EXPECT_EQ(vcopy.embedHeight, std::optional<double>(300));
    EXPECT_TRUE(vcopy.snapToGrid);
}

TEST(CanvasData, NewIdsPassOverIdsInUse) {
    CanvasData d = CanvasData::fromJson(parse(R"({"nodes":[{"id":"n_101"}],"edges":[{"id":"e_103"}]})"));
    QSet<QString> taken = canvasTakenIds(d);
    // n_101 is passed over, so counting from 100 gives 100, 102 and 103. Whole ids are compared:
    // e_103 does not block n_103.
    EXPECT_EQ(canvasNewIds(QStringLiteral("n_"), 100, 3, taken), (QStringList{"n_100", "n_102", "n_103"}));
    EXPECT_EQ(canvasNewIds(QStringLiteral("e_"), 103, 2, taken), (QStringList{"e_104", "e_105"}));
}

} // namespace
} // namespace zd
