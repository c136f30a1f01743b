// Stored canvases a user can make or paste that must open and keep everything.
#include "core/canvas/canvas_data.h"
#include "core/canvas/canvas_geometry.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace zd {
namespace {

TEST(CanvasHostile, FiveThousandCardsAndAMillionCharacterTextRoundTrip) {
    Json nodes = Json::array();
    const std::string huge(1'000'000, 'x');
    for (int i = 0; i < 5000; ++i) {
        Json n = Json::object();
        // On a JSON object, push_back of a key and value pair adds a member. The members go in the
        // order in which toJson writes them, so that the documents can be compared whole below.
        n.push_back({"id", "n_" + std::to_string(i)});
        n.push_back({"type", "text"});
        // A grid of 100 columns and 50 rows: steps of 220 by 140 leave 20 between cards of 200 by
        // 120.
        n.push_back({"x", double(i % 100) * 220});
        n.push_back({"y", double(i / 100) * 140});
        n.push_back({"width", 200.0});
        n.push_back({"height", 120.0});
        n.push_back({"text", i == 17 ? huge + "\nsecond line" : "card " + std::to_string(i)});
        nodes.push_back(std::move(n));
    }
    Json edges = Json::array();
    // Cards are joined in pairs, 0 to 1, 2 to 3 and so on, which makes 2500 edges with both ends
    // present.
    for (int i = 0; i + 1 < 5000; i += 2)
        edges.push_back({{"id", "e_" + std::to_string(i)}, {"from", "n_" + std::to_string(i)}, {"to", "n_" + std::to_string(i + 1)}});
    Json doc = Json::object();
    doc.push_back({"version", 2});
    doc.push_back({"nodes", nodes});
    doc.push_back({"edges", edges});
    doc.push_back({"decorations", Json::array()});
    doc.push_back({"viewport", {{"x", 0.0}, {"y", 0.0}, {"zoom", 1.0}}});

    const CanvasData data = CanvasData::tryFromJson(doc);
    ASSERT_FALSE(data.isUnreadable());
    ASSERT_EQ(data.nodes.size(), 5000);
    // The 12 are the line break and the 11 characters of "second line".
    EXPECT_EQ(data.nodes[17].text->size(), 1'000'000 + 12);
    EXPECT_EQ(data.toJson(), doc);

    // The readable label is the first line only, and the index answers every edge end.
    EXPECT_EQ(canvasNodeLabel(data.nodes[17]).size(), 1'000'000);
    const CanvasIndex index(data);
    for (const CanvasEdge &e : data.edges)
        ASSERT_NE(index.node(e.toNode), nullptr) << e.id.toStdString();

    // Fitting measures each label through the given width; it ends with a zoom in range.
    int measured = 0;
    // At 6 per character the label of card 17 measures 6,000,000, far wider than the whole grid of
    // 99 * 220 + 200 = 21,980.
    const auto fit = computeCanvasFit(data, CanvasFitOptions{}, [&](const QString &l) {
        ++measured;
        return double(l.size()) * 6;
    });
    ASSERT_TRUE(fit.has_value());
    EXPECT_GE(fit->zoom, kCanvasMinZoom);
    EXPECT_LE(fit->zoom, 1);
    EXPECT_GT(measured, 0);
}

TEST(CanvasHostile, NonFiniteNumbersNeitherBreakFittingNorTheStoredForm) {
    CanvasData data;
    data.viewport.zoom = std::numeric_limits<double>::quiet_NaN();
    data.viewport.x = std::numeric_limits<double>::infinity();
    CanvasNode good;
    good.id = QStringLiteral("good");
    good.width = 100;
    good.height = 50;
    CanvasNode bad;
    bad.id = QStringLiteral("bad");
    bad.x = std::numeric_limits<double>::quiet_NaN();
    bad.width = std::numeric_limits<double>::infinity();
    data.nodes << good << bad;

    // NaN compares false with every number, so a plain clamp could let it through. It becomes 1
    // instead, while infinity goes to the upper limit.
    EXPECT_EQ(canvasClampZoom(data.viewport.zoom), 1);
    EXPECT_EQ(canvasClampZoom(std::numeric_limits<double>::infinity()), kCanvasMaxZoom);
    const auto raw = canvasRawBounds(data);
    ASSERT_TRUE(raw.has_value());
    // The node with NaN and infinity is left out, so the bounds are those of the good one alone.
    EXPECT_EQ(*raw, QRectF(0, 0, 100, 50));
    const auto fit = computeCanvasFit(data, CanvasFitOptions{}, {});
    ASSERT_TRUE(fit.has_value());
    EXPECT_TRUE(std::isfinite(fit->panOffset.x()));

    // JSON has no NaN: the written document still reads back, both nodes kept.
    const CanvasData back = CanvasData::fromJson(data.toJson());
    // Non-finite numbers come back as defaults, zoom 1 and width 200; the bad node loses those
    // numbers but is not dropped.
    EXPECT_EQ(back.nodes.size(), 2);
    EXPECT_EQ(back.viewport.zoom, 1);
    EXPECT_EQ(back.nodes[1].width, 200);
}

} // namespace
} // namespace zd
