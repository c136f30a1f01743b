// The JSON Canvas writer: integer geometry, the type mapping, our own extension keys, edge
// keys only when set, and coordinates the format cannot hold.
#include "core/canvas/json_canvas_adapter.h"
#include "utils/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

namespace zd {
namespace {

// Other fields keep the defaults of CanvasNode, which is where the 0, 0, 200 and 120 in the
// expected output below come from.
CanvasNode node(const char *id, const char *type) {
    CanvasNode n;
    n.id = QString::fromLatin1(id);
    n.type = QString::fromLatin1(type);
    return n;
}

// One node of each type goes through the writer in a single canvas, and the whole result is
// compared, so an unexpected extra key fails as well as a missing one.
TEST(JsonCanvasAdapter, WritesNodesWithIntegerGeometryAndTheirOwnType) {
    CanvasData data;
    CanvasNode text = node("t", "text");
    // Halves round away from zero: 10.5 becomes 11 and -2.5 becomes -3, while 120.4 goes down to
    // 120.
    text.x = 10.5;
    text.y = -2.5;
    text.width = 199.5;
    text.height = 120.4;
    text.text = QStringLiteral("Hello");
    text.color = QStringLiteral("#ff0000");
    text.shape = QStringLiteral("diamond");
    text.borderStyle = QStringLiteral("dashed");
    text.emojiBadge = QStringLiteral("*");
    text.pinned = true;
    // Has no counterpart in the expected output, and neither do the group's children below.
    text.zIndex = 7;
    CanvasNode ref = node("r", "note_ref");
    ref.targetNoteId = QStringLiteral("abc");
    ref.targetTitle = QStringLiteral("Plan");
    CanvasNode image = node("i", "image");
    image.resourceId = QStringLiteral("r1.png");
    CanvasNode group = node("g", "group");
    group.label = QStringLiteral("Box");
    group.children = QStringList{"t"};
    CanvasNode embed = node("w", "web_embed");
    embed.url = QStringLiteral("https://example.org");
    data.nodes = {text, ref, image, group, embed};
    const Json out = JsonCanvasAdapter::toJsonCanvas(data);
    const Json want = Json::parse(R"({"nodes": [
        {"id": "t", "x": 11, "y": -3, "width": 200, "height": 120, "type": "text", "text": "Hello", "color": "#ff0000",
         "daveruz:shape": "diamond", "daveruz:borderStyle": "dashed", "daveruz:emojiBadge": "*", "daveruz:pinned": true},
        {"id": "r", "x": 0, "y": 0, "width": 200, "height": 120, "type": "file", "file": "abc", "label": "Plan"},
        {"id": "i", "x": 0, "y": 0, "width": 200, "height": 120, "type": "file", "file": "att://r1.png"},
        {"id": "g", "x": 0, "y": 0, "width": 200, "height": 120, "type": "group", "label": "Box"},
        {"id": "w", "x": 0, "y": 0, "width": 200, "height": 120, "type": "text"}], "edges": []})");
    EXPECT_EQ(out, want) << out.dump(2);
    // Sorted keys would put "edges" before "nodes", so this holds only while Json keeps insertion
    // order.
    EXPECT_EQ(out.begin().key(), "nodes") << "nodes come first";
}

TEST(JsonCanvasAdapter, WritesEdgeKeysOnlyWhenSet) {
    CanvasData data;
    CanvasEdge full;
    full.id = "e1";
    full.fromNode = "a";
    full.toNode = "b";
    full.fromSide = QStringLiteral("right");
    full.toSide = QStringLiteral("left");
    full.label = QStringLiteral("then");
    full.color = QStringLiteral("4");
    // Arrow mode, stroke width and dashes are set here but do not appear in the expected edge.
    full.arrowMode = QStringLiteral("both");
    full.strokeWidth = 3;
    full.dashed = true;
    // With no optional field set, just the id and the two ends are written, with no empty strings
    // or nulls for the rest.
    CanvasEdge bare;
    bare.id = "e2";
    bare.fromNode = "b";
    bare.toNode = "a";
    data.edges = {full, bare};
    const Json out = JsonCanvasAdapter::toJsonCanvas(data);
    EXPECT_EQ(out["edges"], Json::parse(R"([
        {"id": "e1", "fromNode": "a", "toNode": "b", "fromSide": "right", "toSide": "left", "label": "then", "color": "4"},
        {"id": "e2", "fromNode": "b", "toNode": "a"}])"));
}

// NaN and infinity have no integer value, and 1e300 is finite but far beyond 64 bits. Converting
// such a double to an integer is undefined in C++, so the writer has to refuse it with a
// FormatError before rounding to an integer type.
TEST(JsonCanvasAdapter, RefusesCoordinatesTheFormatCannotHold) {
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300}) {
        // Adds the current value to a failure message, since the three passes share the same
        // assertion.
        SCOPED_TRACE(bad);
        CanvasData data;
        CanvasNode n = node("t", "text");
        n.x = bad;
        data.nodes = {n};
        EXPECT_THROW(JsonCanvasAdapter::toJsonCanvas(data), FormatError);
    }
}

} // namespace
} // namespace zd
