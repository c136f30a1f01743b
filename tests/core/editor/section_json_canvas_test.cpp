// A free section written as a JSON Canvas document: which cards and connectors go in, what
// each node carries, and the clean-up of card text. The written text is parsed back.
#include "core/editor/section_json_canvas.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

namespace zd {
namespace {

// The document as the export writes it (indented by two) and read back.
Json writtenAndRead(const SectionCanvasInput &input) { return Json::parse(sectionToJsonCanvas(input).dump(2)); }

// Keeps the order of the list, so comparing the result checks order as well as content. at()
// throws when an entry has no id, which fails the test.
QStringList idsIn(const Json &list) {
    QStringList ids;
    for (const Json &e : list)
        ids.push_back(QString::fromStdString(e.at("id").get<std::string>()));
    return ids;
}

// The base document that the rows below alter. b has fractions in x and width so that rounding
// shows, and a layer of 2 so that a written layer would show. No heights, frames or colours are
// given, which leaves those to their defaults. e1 has a label and e2 has none.
SectionCanvasInput threeCards() {
    SectionCanvasInput in;
    in.cardIds = {"a", "b", "c"};
    in.boxes = {{"a", FreeCardBox(0, 0, 320)}, {"b", FreeCardBox(400.4, 16, 240.6, 2)}, {"c", FreeCardBox(0, 200, 320)}};
    in.texts = {{"a", "First"}, {"b", "Second"}, {"c", "Third"}};
    in.attrs = Json::parse(R"({"layout": "free", "edges": [{"id": "e1", "from": "a", "to": "b", "label": "next"},
                                                           {"id": "e2", "from": "b", "to": "c"}]})");
    return in;
}

TEST(SectionJsonCanvas, OneTextNodePerBoxedCardAndOneEdgePerConnectorBetweenThem) {
    struct Row {
        const char *name;
        // Edits a fresh copy from threeCards() for each row, so one row's change does not reach
        // the next.
        std::function<void(SectionCanvasInput &)> change;
        QStringList nodes, edges;
    };
    // A card must be both in cardIds and in boxes to become a node, and a connector needs both its
    // ends among the nodes. Taking c out of either one therefore also drops e2, which runs from b
    // to c, and leaves e1. Where two connectors share an id, the second is dropped although its
    // ends are both present.
    const Row rows[] = {
        {"every card boxed", [](SectionCanvasInput &) {}, {"a", "b", "c"}, {"e1", "e2"}},
        {"a card without a box is left out with its connectors", [](SectionCanvasInput &in) { in.boxes.remove("c"); },
         {"a", "b"}, {"e1"}},
        {"two connectors with one id: the first counts",
         [](SectionCanvasInput &in) {
             in.attrs = Json::parse(R"({"edges": [{"id": "e1", "from": "a", "to": "b"}, {"id": "e1", "from": "b", "to": "c"}]})");
         },
         {"a", "b", "c"}, {"e1"}},
        {"a connector to a card not given is left out",
         [](SectionCanvasInput &in) { in.cardIds = {"a", "b"}; }, {"a", "b"}, {"e1"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        SectionCanvasInput in = threeCards();
        r.change(in);
        const Json out = writtenAndRead(in);
        EXPECT_EQ(idsIn(out.at("nodes")), r.nodes);
        EXPECT_EQ(idsIn(out.at("edges")), r.edges);
    }
    const Json out = writtenAndRead(threeCards());
    // Compares the whole node, so any extra key fails the test. 400.4 becomes 400 and 240.6
    // becomes 241. The index relies on nodes following the order of cardIds.
    EXPECT_EQ(out.at("nodes").at(1), Json::parse(R"({"id": "b", "x": 400, "y": 16, "width": 241, "height": 40,
                                                      "type": "text", "text": "Second"})"))
        << "the box rounded, the layer not written, 40 high without a height";
    // The stored keys from and to are written as fromNode and toNode, while the id and the label
    // keep their names.
    EXPECT_EQ(out.at("edges").at(0), Json::parse(R"({"id": "e1", "fromNode": "a", "toNode": "b", "label": "next"})"));
}

TEST(SectionJsonCanvas, CardsCarryTheirHeightColourAndFrame) {
    // The JSON library writes NaN as null, so a height passed on unchecked would be read back as
    // null and not as the expected 40.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char *name;
        // An empty optional or a null pointer means that the card gets no entry in that map, which
        // is a different case from an entry of 0 or NaN.
        std::optional<double> height;
        const char *frame;
        const char *color;
        Json want; // height, then border style and colour when written
    };
    // 88.6 is rounded to 89, while a height that is missing, NaN or 0 becomes 40. Of the frames,
    // dashed, solid and none are written under their own names; "none" is written out and differs
    // from a card without a frame entry, which gets no border key, just like the unsupported
    // "sketch".
    const Row rows[] = {
        {"measured height", 88.6, nullptr, nullptr, Json::parse(R"({"height": 89})")},
        {"no height", std::nullopt, nullptr, nullptr, Json::parse(R"({"height": 40})")},
        {"a height that is not a number", nan, nullptr, nullptr, Json::parse(R"({"height": 40})")},
        {"a height of 0", 0.0, nullptr, nullptr, Json::parse(R"({"height": 40})")},
        {"dashed frame", 50.0, "dashed", nullptr, Json::parse(R"({"height": 50, "daveruz:borderStyle": "dashed"})")},
        {"solid frame", 50.0, "solid", nullptr, Json::parse(R"({"height": 50, "daveruz:borderStyle": "solid"})")},
        {"no frame", 50.0, "none", nullptr, Json::parse(R"({"height": 50, "daveruz:borderStyle": "none"})")},
        {"a frame the format has no style for", 50.0, "sketch", nullptr, Json::parse(R"({"height": 50})")},
        {"colour", 50.0, nullptr, "#3366ff", Json::parse(R"({"height": 50, "color": "#3366ff"})")},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        SectionCanvasInput in;
        in.cardIds = {"a"};
        in.boxes = {{"a", FreeCardBox(0, 0, 320)}};
        if (r.height) in.heights.insert("a", *r.height);
        if (r.frame) in.frames.insert("a", r.frame);
        if (r.color) in.colors.insert("a", r.color);
        const Json node = writtenAndRead(in).at("nodes").at(0);
        EXPECT_EQ(node.at("height"), r.want.at("height"));
        // Presence is compared first, so that a key written without need fails as well. The value
        // is read only when the row expects it, because at() on the row's own object would throw
        // otherwise.
        EXPECT_EQ(node.contains("daveruz:borderStyle"), r.want.contains("daveruz:borderStyle"));
        if (r.want.contains("daveruz:borderStyle")) EXPECT_EQ(node.at("daveruz:borderStyle"), r.want.at("daveruz:borderStyle"));
        EXPECT_EQ(node.contains("color"), r.want.contains("color"));
        if (r.want.contains("color")) EXPECT_EQ(node.at("color"), r.want.at("color"));
        EXPECT_EQ(node.at("text"), "") << "a card without a text is written with an empty one";
    }
}

TEST(SectionJsonCanvas, NodeTextTurnsMarksIntoEqualsPairsAndDropsSpans) {
    struct Row {
        const char *in, *out;
    };
    // A mark is turned into equals signs only as a complete pair: attributes are dropped and the
    // text may run over a line break, but an opening tag without its end stays as it is. The
    // second row shows that each pair ends at its own closing tag, not at the last one. The tag
    // name must match exactly and in lower case, so marker and MARK are left alone. A span loses
    // its tags and keeps its text.
    const Row rows[] = {
        {"a <mark class=\"hl\" data-c=\"y\">bright\nwords</mark> here", "a ==bright\nwords== here"},
        {"<mark>one</mark> and <mark>two</mark>", "==one== and ==two=="},
        {"<span style=\"color: red\">red</span> text", "red text"},
        {"open <mark>never closed", "open <mark>never closed"},
        {"<marker>not a mark</marker>", "<marker>not a mark</marker>"},
        {"<MARK>upper</MARK>", "<MARK>upper</MARK>"},
        {"plain", "plain"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.in);
        EXPECT_EQ(jsonCanvasNodeText(QString::fromUtf8(r.in)), QString::fromUtf8(r.out));
    }
}

} // namespace
} // namespace zd
