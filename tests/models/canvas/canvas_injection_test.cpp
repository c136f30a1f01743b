/*
 * Tests what happens to a canvas before and while it is put into a note's document.
 * sanitizeInjectedCanvasInPlace edits the JSON it is given and throws on a wrong structure or web
 * address, while makeGeneratedCanvasSafe turns a refused embed into a text node instead. Both
 * remove markup from the texts of nodes and edges. injectCanvasIntoPrimaryJson then adds the
 * canvas to the document's root list and block map. The last test holds stripDangerous against
 * three regular expressions on random input.
 */
#include "models/canvas/canvas_injection.h"

#include "utils/errors.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

Json canvasWith(Json nodes, Json edges = Json::array()) { return Json{{"nodes", std::move(nodes)}, {"edges", std::move(edges)}}; }

// A null address leaves the key out altogether, so the null case in the address table stands for
// an embed without any url.
Json webEmbed(Json url) {
    Json n{{"id", "w"}, {"type", "web_embed"}};
    if (!url.is_null())
        n["url"] = std::move(url);
    return n;
}

} // namespace

TEST(CanvasInjection, NoteIdShape) {
    // The length limit is 128, tested on both sides. Letters must be plain ASCII, so "ä" is
    // refused, and so are dots, slashes and spaces.
    struct Case {
        QString id;
        bool ok;
    } cases[] = {{"aZ09-_x", true}, {QString(128, 'a'), true}, {QString(129, 'a'), false}, {"a.b", false},
                 {"", false},       {"a/b", false},            {"ä", false},              {"a b", false}};
    for (const Case &c : cases)
        EXPECT_EQ(isValidInjectCanvasNoteId(c.id), c.ok) << c.id.toStdString();
}

// Elements go together with their content, but a lone tag goes alone, so "z" survives after the
// iframe. A handler is cut out without its surrounding spaces, which leaves "<b >". The text
// "online=yes" stays because no quoted value follows the equals sign.
TEST(CanvasInjection, StripDangerousRemovesElementsTagsAndHandlers) {
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"one <script>alert(1)</script> two", "one  two"},
        {"a<SCRIPT src=x>b</ScRiPt>c", "ac"},
        {"x<iframe src='y'/>z", "xz"},
        {"<style>p{}</style>kept", "kept"},
        {"<b onclick=\"steal()\">bold</b>", "<b >bold</b>"},
        {"<img ONERROR = 'x' src=a>", "<img  src=a>"},
        {"plain text, online=yes", "plain text, online=yes"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(stripDangerous(QString::fromUtf8(c.in)).toStdString(), c.out) << c.in;
}

TEST(CanvasInjection, WebEmbedAddresses) {
    struct Case {
        Json url;
        bool ok;
    } cases[] = {{"https://a.example/x", true}, {"   https://a.example", true}, {"http://a", true},
                 {"qx://asset/abc", true},      {"HTTPS://a.example", false},  {"javascript:alert(1)", false},
                 {"file:///etc/passwd", false}, {nullptr, false},               {42, false}};
    for (const Case &c : cases) {
        Json data = canvasWith(Json::array({webEmbed(c.url)}));
        if (c.ok) {
            EXPECT_NO_THROW(sanitizeInjectedCanvasInPlace(data)) << c.url.dump();
            // The check tolerates the leading spaces without trimming them from the stored value.
            EXPECT_EQ(data["nodes"][0]["url"], c.url) << "stored unchanged";
        } else {
            EXPECT_THROW(sanitizeInjectedCanvasInPlace(data), CanvasSecurityError) << c.url.dump();
        }
    }
}

// Values of an unexpected kind are kept, not rejected: a numeric label, a node that is the number
// 7 and an edge that is a bare string all come through as they were.
TEST(CanvasInjection, CleansTextsAndKeepsOtherEntries) {
    Json data = canvasWith(Json::array({Json{{"id", "a"}, {"type", "text"}, {"text", "one<script>x()</script>two"},
                                             {"label", 5}, {"embed_title", "<form>f</form>t"}, {"custom", "<script>k</script>"}},
                                        7}),
                           Json::array({Json{{"id", "e"}, {"label", "go <a onclick='x()'>here</a>"}}, "raw"}));
    data["extra"] = "kept";
    sanitizeInjectedCanvasInPlace(data);
    EXPECT_EQ(data["nodes"][0]["text"], "onetwo");
    EXPECT_EQ(data["nodes"][0]["label"], 5);
    EXPECT_EQ(data["nodes"][0]["embed_title"], "t");
    EXPECT_EQ(data["nodes"][0]["custom"], "<script>k</script>") << "only the named texts are cleaned";
    EXPECT_EQ(data["nodes"][1], 7);
    EXPECT_EQ(data["edges"][0]["label"], "go <a >here</a>");
    EXPECT_EQ(data["edges"][1], "raw");
    EXPECT_EQ(data["extra"], "kept");
}

TEST(CanvasInjection, NodesAndEdgesMustBeLists) {
    // A missing node list is refused in the same way as an edge list of the wrong type.
    Json noNodes = Json::object();
    EXPECT_THROW(sanitizeInjectedCanvasInPlace(noNodes), CanvasSecurityError);
    Json badEdges{{"nodes", Json::array()}, {"edges", "x"}};
    EXPECT_THROW(sanitizeInjectedCanvasInPlace(badEdges), CanvasSecurityError);
}

TEST(CanvasInjection, AppendAddsCanvasAndTrailingParagraph) {
    Json document{{"doc", {{"root", {"p1"}}, {"blocks", {{"p1", {{"id", "p1"}, {"type", "paragraph"}}}}}}},
                  {"meta", {{"updated_at", 1}}}};
    const Json canvas = canvasWith(Json::array({Json{{"id", "n"}}}));
    // The last argument becomes the suffix of both new block ids, so 42 gives b_canvas_42 and
    // b_canvas_trail_42. The new blocks must appear in the root list as well as in the block map.
    const CanvasInjectionResult r = injectCanvasIntoPrimaryJson(QStringLiteral("append"), canvas, document, 42);
    EXPECT_EQ(r.blockId, QStringLiteral("b_canvas_42"));
    EXPECT_EQ(r.replacedCount, 0);
    EXPECT_EQ(document["doc"]["root"], Json::array({"p1", "b_canvas_42", "b_canvas_trail_42"}));
    EXPECT_EQ(document["doc"]["blocks"]["b_canvas_42"]["type"], "canvas");
    EXPECT_EQ(document["doc"]["blocks"]["b_canvas_42"]["content"]["canvas_data"], canvas);
    EXPECT_EQ(document["doc"]["blocks"]["b_canvas_trail_42"]["content"]["text"], "");
    EXPECT_GT(document["meta"]["updated_at"].get<qint64>(), 1);
}

TEST(CanvasInjection, ReplaceRemovesOnlyCanvasBlocks) {
    Json document{{"doc",
                   {{"root", {"c1", "d1", "c2"}},
                    {"blocks",
                     {{"c1", {{"type", "canvas"}}}, {"d1", {{"type", "deck"}}}, {"c2", {{"type", "canvas"}}}}}}}};
    // Both canvases leave the root list and the block map, while the deck stays. The new canvas
    // goes to the end and does not take the place of the first one removed.
    const CanvasInjectionResult r =
        injectCanvasIntoPrimaryJson(QStringLiteral("replace_canvases"), canvasWith(Json::array()), document, 7);
    EXPECT_EQ(r.replacedCount, 2);
    EXPECT_EQ(document["doc"]["root"], Json::array({"d1", "b_canvas_7", "b_canvas_trail_7"}));
    EXPECT_FALSE(document["doc"]["blocks"].contains("c1"));
    EXPECT_TRUE(document["doc"]["blocks"].contains("d1"));
    EXPECT_FALSE(document.contains("meta")) << "no meta is made up";
}

TEST(CanvasInjection, MissingDocIsCreatedAndBadRootRaises) {
    Json empty = Json::object();
    // A mode that is neither of the two names used above still adds the canvas and its trailing
    // paragraph, which makes the two root entries.
    injectCanvasIntoPrimaryJson(QStringLiteral("other"), canvasWith(Json::array()), empty, 1);
    EXPECT_EQ(empty["doc"]["root"].size(), 2u);
    // The root holds a number where a block id is expected.
    Json bad{{"doc", {{"root", {1}}}}};
    EXPECT_THROW(injectCanvasIntoPrimaryJson(QStringLiteral("append"), canvasWith(Json::array()), bad, 1), FormatError);
}

TEST(CanvasInjection, GeneratedCanvasWebEmbedsAreChecked) {
    Json data = canvasWith(Json::array({Json{{"type", "web_embed"}, {"url", "javascript:alert(1)"}, {"embed_title", "Ref<script>x</script>"}},
                                        Json{{"type", "web_embed"}, {"url", "https://ok.example"}, {"embed_title", "<iframe>f</iframe>Good"}},
                                        Json{{"type", "group"}, {"label", "<b onmouseover=\"x()\">G</b>"}}}),
                           Json::array({Json{{"label", "<script>s</script>rel"}}}));
    // The result counts the embeds that were turned into text, here only the javascript one. That
    // node takes its cleaned title as text and loses its url, while the embed with an accepted
    // address keeps its type and url.
    EXPECT_EQ(makeGeneratedCanvasSafe(data), 1);
    EXPECT_EQ(data["nodes"][0]["type"], "text");
    EXPECT_EQ(data["nodes"][0]["text"], "Ref");
    EXPECT_FALSE(data["nodes"][0].contains("url"));
    EXPECT_EQ(data["nodes"][1]["url"], "https://ok.example");
    EXPECT_EQ(data["nodes"][1]["embed_title"], "Good");
    EXPECT_EQ(data["nodes"][2]["label"], "<b >G</b>");
    EXPECT_EQ(data["edges"][0]["label"], "rel");
    EXPECT_NO_THROW(sanitizeInjectedCanvasInPlace(data)) << "what is stored passes the injection checks";
}

// The cleaning reads the text in one pass; it removes exactly what the three patterns
// (element, tag, handler; matched without regard to case, in this order) remove.
TEST(CanvasInjection, StripDangerousMatchesThePatternsOnMixedText) {
    // The closing tag must name the same element as the opening one, and the shortest content is
    // taken, so two elements in a row do not swallow the text between them.
    const QRegularExpression element(QStringLiteral(R"(<(script|iframe|object|embed|form|style)\b[^>]*>[\s\S]*?</\1>)"),
                                     QRegularExpression::CaseInsensitiveOption);
    // Style is absent from this list, unlike the one above, so a style tag that is never closed
    // stays in the text.
    const QRegularExpression tag(QStringLiteral(R"(<(script|iframe|object|embed|form)\b[^>]*/?>)"),
                                 QRegularExpression::CaseInsensitiveOption);
    const QRegularExpression handler(QStringLiteral(R"(\bon\w+\s*=\s*["'][^"']*["'])"), QRegularExpression::CaseInsensitiveOption);
    // Each removal works on what the one before left, so the order counts. For
    // "<script>x</script>" the element pattern removes everything, whereas the tag pattern first
    // would leave "x</script>".
    const auto reference = [&](QString s) {
        s.remove(element);
        s.remove(tag);
        s.remove(handler);
        return s;
    };
    // The pieces include near misses: "<scripts>" and "<form_" continue the word past the
    // element's name, and "</object >" has a space that keeps it from closing an object.
    const QStringList pieces = {"<script>", "</script>", "<SCRIPT a='b'>", "<style>", "</STYLE>", "<form", ">", "x",
                                "<scripts>", "</ScRiPt>", "<iframe/>", "<embed src=x>", "</embed>", "<", "</", "onclick='a'",
                                " ", "<object>", "</object >", "</object>", "\n", "<form_", "é", "<b>", "<Style x>"};
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    QRandomGenerator rng(21);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        // The upper bound is exclusive, so a text has 1 to 13 pieces.
        const int length = int(rng.bounded(1, 14));
        for (int k = 0; k < length; ++k)
            text += pieces.at(int(rng.bounded(pieces.size())));
        ASSERT_EQ(stripDangerous(text).toStdString(), reference(text).toStdString()) << text.toStdString();
    }
}
