// The AI chat's canvas: labels of the first canvas block, and AI nodes and edges merged on a
// grid (shapes, hub, colours, note references), existing nodes reached as "e_k", an edge given
// twice or both ways added once, a canvas block made when there is none.
#include "core/embedded/embedded_block_editing.h"

#include "editor_state_fixture.h"

#include <nlohmann/json.hpp>

namespace zd::test {
namespace {

using folivane::ParagraphNode;

class AiCanvasDataTest : public EditorStateFixture {
public:
    // A new object for each call: whatever must last between two calls has to live in `state`, as
    // the last test here relies on.
    EmbeddedBlockEditing editing() { return EmbeddedBlockEditing(state); }

    // Paragraphs, with paragraph `index` turned into a canvas block holding `canvas`.
    void openWithCanvas(const QStringList &texts, int index, const Json &canvas) {
        open(texts);
        const QString id = QStringLiteral("p%1").arg(index);
        const QVariantMap meta{{"qxBlockType", "canvas"}, {"canvasData", jsonVariant(canvas)}};
        // The node is replaced under its own id, so tests can go on naming the canvas by its
        // paragraph number; its text is one zero-width space.
        run(std::make_shared<folivane::ReplaceNodeRequest>(
            id, std::make_shared<ParagraphNode>(id, AttributedText(QString(QChar(0x200B))), meta)));
        state.drafts().emitDraftNowFromDoc(QStringLiteral("test"));
        clock.advance(0);
    }
    // Returns a copy, and a null Json when the node has no canvas data. The id must belong to a
    // node in the document.
    Json canvasOf(const QString &id) const {
        const Json *j = variantJson(state.tryGetDocumentOrNull()->getNodeById(id)->getMetadataValue(QStringLiteral("canvasData")));
        return j ? *j : Json();
    }
    static Json aiData(int nodes, const Json &edges = Json::array()) {
        Json list = Json::array();
        for (int i = 0; i < nodes; ++i)
            list.push_back({{"id", "a" + std::to_string(i)}, {"label", "L" + std::to_string(i)}});
        return {{"nodes", list}, {"edges", edges}};
    }
};

// The empty text in the middle makes the position among labels differ from the position among
// nodes: Dogs is label 1 but node 2.
const Json kExisting = {{"nodes", Json::array({{{"id", "x1"}, {"type", "text"}, {"text", "Cats"}},
                                               {{"id", "x2"}, {"type", "text"}, {"text", ""}},
                                               {{"id", "x3"}, {"type", "text"}, {"text", "Dogs"}}})},
                        {"edges", Json::array()}};

TEST_F(AiCanvasDataTest, LabelsAreTheTextsOfTheFirstCanvasWithoutEmptyOnes) {
    open({"no canvas"});
    EXPECT_TRUE(editing().getCanvasLabelsFromOutside().isEmpty());
    openWithCanvas({"one", "canvas", "two"}, 1, kExisting);
    EXPECT_EQ(editing().getCanvasLabelsFromOutside(), (QStringList{"Cats", "Dogs"}));
}

TEST_F(AiCanvasDataTest, FiveNodesWithoutEdgesGoOnTheGridWithAlternatingShapes) {
    openWithCanvas({"one", "canvas"}, 1, Json{{"nodes", Json::array()}, {"edges", Json::array()}});
    ASSERT_TRUE(editing().addAiCanvasDataFromOutside(aiData(5)));
    const Json canvas = canvasOf("p1");
    ASSERT_EQ(canvas["nodes"].size(), 5u);
    struct Want {
        double x, y;
        const char *shape;
        const char *color;
    };
    // Four columns 200 apart, then a new row 150 lower: node 4 is back at x 0, y 150. Shapes go by
    // turns, and none of the five colours repeats.
    const Want want[] = {{0, 0, "rounded", "#D0DEF0"},
                         {200, 0, "capsule", "#D0E8D0"},
                         {400, 0, "rounded", "#F0E8D0"},
                         {600, 0, "capsule", "#E0D0F0"},
                         {0, 150, "rounded", "#F5D0D0"}};
    // Ids are the clock's milliseconds times 1000 plus the node's place in the list, which keeps
    // nodes made within one millisecond apart. The clock stands still between the call and this
    // line, so the same value can be worked out here.
    const qint64 t = clock.nowMs() * 1000;
    for (size_t i = 0; i < 5; ++i) {
        const Json &n = canvas["nodes"][i];
        SCOPED_TRACE(i);
        EXPECT_EQ(n["x"].get<double>(), want[i].x);
        EXPECT_EQ(n["y"].get<double>(), want[i].y);
        EXPECT_EQ(n["shape"], want[i].shape);
        EXPECT_EQ(n["color"], want[i].color);
        EXPECT_EQ(n["type"], "text");
        EXPECT_EQ(n["text"], "L" + std::to_string(i));
        EXPECT_EQ(n["width"].get<double>(), 160);
        EXPECT_EQ(n["id"], "n_" + std::to_string(t + qint64(i)));
    }
    EXPECT_EQ(canvas["pending_auto_layout"], true);
}

TEST_F(AiCanvasDataTest, EdgesAreAddedOncePerPairAndTheBusiestNodeIsTheHub) {
    openWithCanvas({"one", "canvas"}, 1, kExisting);
    // a0 is named by four of these five edges, a1 by three and a2 by one, which makes a0 the hub.
    // Two edges survive, the first a0 to a1 and the one to e_1: a repeat, a reversed pair and an
    // unknown end add nothing.
    Json data = aiData(3, Json::array({{{"from", "a0"}, {"to", "a1"}, {"label", "first"}},
                                       {{"from", "a0"}, {"to", "a1"}, {"label", "again"}},
                                       {{"from", "a1"}, {"to", "a0"}, {"label", "back"}},
                                       {{"from", "a2"}, {"to", "e_1"}, {"label", "to dogs"}},
                                       {{"from", "a0"}, {"to", "missing"}}}));
    // "e_0" stands for the existing Cats node, so this entry adds no node.
    data["nodes"].push_back({{"id", "e_0"}, {"label", "Cats again"}});
    data["noteRefs"] = {{"a2", {{"noteId", "note-7"}, {"title", "Seven"}}}};
    ASSERT_TRUE(editing().addAiCanvasDataFromOutside(data));
    const Json canvas = canvasOf("p1");
    ASSERT_EQ(canvas["nodes"].size(), 6u) << "three existing, three new, e_0 already there";
    // New nodes are appended in the order given, so indices 3 to 5 are a0, a1 and a2.
    const Json &hub = canvas["nodes"][3];
    EXPECT_EQ(hub["shape"], "hexagon");
    EXPECT_EQ(hub["width"].get<double>(), 180);
    EXPECT_EQ(hub["height"].get<double>(), 70);
    const Json &ref = canvas["nodes"][5];
    EXPECT_EQ(ref["type"], "note_ref");
    EXPECT_EQ(ref["target_note_id"], "note-7");
    EXPECT_EQ(ref["target_title"], "Seven");
    ASSERT_EQ(canvas["edges"].size(), 2u) << canvas["edges"].dump();
    EXPECT_EQ(canvas["edges"][0]["label"], "first");
    EXPECT_EQ(canvas["edges"][0]["from"], hub["id"]);
    EXPECT_EQ(canvas["edges"][0]["color"], "#8AAED0");
    EXPECT_EQ(canvas["edges"][1]["from"], ref["id"]);
    EXPECT_EQ(canvas["edges"][1]["to"], "x3") << "e_1 is the second label, Dogs";
    EXPECT_EQ(canvas["edges"][1]["color"], "#C8B880");
}

TEST_F(AiCanvasDataTest, WithoutACanvasOneIsMadeAndStaysEvenWhenThereAreNoNodes) {
    open({"one", "two"});
    caret(QStringLiteral("p0"), 1);
    // False does not mean an unchanged document: the canvas block has been inserted by now,
    // although there was no node to put in it.
    EXPECT_FALSE(editing().addAiCanvasDataFromOutside(Json{{"nodes", Json::array()}}));
    const NodeList body = state.bodyNodes().getCurrentBodyNodes();
    // Two paragraphs, the canvas, and an empty paragraph after it that holds only a zero-width
    // space.
    ASSERT_EQ(body.size(), 4u);
    EXPECT_EQ(body[0]->id(), QStringLiteral("p0"));
    EXPECT_EQ(body[1]->getMetadataValue(QStringLiteral("qxBlockType")).toString(), QStringLiteral("canvas"));
    EXPECT_EQ(textOf(body[2]->id()), QString(QChar(0x200B)));
    EXPECT_EQ(body[3]->id(), QStringLiteral("p1"));
    // The next data goes into that canvas.
    ASSERT_TRUE(editing().addAiCanvasDataFromOutside(aiData(1)));
    // `body` was read before the second call, yet its id still finds the canvas, as the merged
    // data is stored under the same node id.
    EXPECT_EQ(canvasOf(body[1]->id())["nodes"].size(), 1u);
    EXPECT_EQ(state.bodyNodes().getCurrentBodyNodes().size(), 4u);
}

} // namespace
} // namespace zd::test
