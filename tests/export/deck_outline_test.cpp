/*
 * Flattens presentation JSON into an ordered outline and checks the label and plain text made from
 * it, then checks the text fallback for single export blocks. buildDeckOutline does the reading,
 * and the label and text functions work from its result alone. The plain text opens with the
 * label, and a deck block passed to exportBlockPlainText comes out in that same form.
 */
#include "export/converters/deck_outline.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

TEST(DeckOutline, LinesInOrderAndPlainText) {
    // The input mixes good and useless values. Padding is trimmed, so " Q3 " gives "Q3", and a
    // subtitle of spaces gives no line. Row ["a "," b"] becomes "a | b", ["",""] and [" ",3]
    // vanish because they hold no usable text, "x" is not a row, and ["c",null,"d"] closes up to
    // "c | d".
    const Json deck = Json::parse(R"({"title":" Q3 ","subtitle":"Results","slides":[
        {"title":"Growth","subtitle":"  ","bullets":["Up", {"text":"Deeper","level":2}],"body":"Body text",
         "emphasis":{"value":"42%","label":"growth"},"media":{"resource_id":"deck_1.png","caption":"Chart"},
         "table":{"rows":[["a "," b"],["",""],[" ", 3],"x",["c",null,"d"]]},"speaker_notes":"Say it"},
        {"title":"Next","emphasis":{"value":"7","label":""}}]})");
    const DeckOutline o = buildDeckOutline(deck);
    EXPECT_EQ(o.title, QStringLiteral("Q3"));
    EXPECT_EQ(o.slideCount, 2);
    // Line order within a slide is fixed by the outline and not by the JSON keys. An emphasis with
    // an empty label is its value alone, without the dash.
    const QList<DeckOutlineLine> expected{
        {DeckOutlineKind::deckTitle, "Q3"},         {DeckOutlineKind::deckSubtitle, "Results"},
        {DeckOutlineKind::slideTitle, "Growth"},    {DeckOutlineKind::bullet, "Up"},
        {DeckOutlineKind::bullet, "Deeper"},        {DeckOutlineKind::body, "Body text"},
        {DeckOutlineKind::emphasis, QStringLiteral("42% \u2014 growth")},
        {DeckOutlineKind::caption, "Chart"},        {DeckOutlineKind::tableRow, "a | b"},
        {DeckOutlineKind::tableRow, "c | d"},       {DeckOutlineKind::speakerNotes, "Say it"},
        {DeckOutlineKind::slideTitle, "Next"},      {DeckOutlineKind::emphasis, "7"}};
    EXPECT_EQ(o.lines, expected);
    EXPECT_EQ(deckOutlineLabel(o), QStringLiteral("Presentation: \"Q3\" (2 slides)"));
    // A blank line precedes each slide title. Bullets and speaker notes are indented by two
    // spaces, and a level 2 bullet gets no deeper indent.
    EXPECT_EQ(deckOutlinePlainText(o),
              QStringLiteral("Presentation: \"Q3\" (2 slides)\n\nQ3\nResults\n\nGrowth\n  \u2022 Up\n  \u2022 Deeper\nBody text\n"
                             "42% \u2014 growth\nChart\na | b\nc | d\n  Say it\n\nNext\n7"));
}

TEST(DeckOutline, LabelsAndDamagedDecks) {
    EXPECT_EQ(deckOutlineLabel(buildDeckOutline(Json::parse(R"({"title":"Q3","slides":[{}]})"))),
              QStringLiteral("Presentation: \"Q3\" (1 slide)"));
    // Empty slides still count, and a missing title is replaced in the label.
    EXPECT_EQ(deckOutlineLabel(buildDeckOutline(Json::parse(R"({"slides":[{},{},{}]})"))),
              QStringLiteral("Presentation: \"Untitled\" (3 slides)"));
    // One field of the wrong type discards the whole outline, so the last deck reports 0 slides
    // although it lists one.
    for (const char *bad : {R"({"title":42})", R"([])", R"("deck")", R"({"slides":[{"bullets":{}}]})"}) {
        const DeckOutline o = buildDeckOutline(Json::parse(bad));
        EXPECT_EQ(o, DeckOutline{}) << bad;
        // With no lines to follow, the text is the label without a trailing blank line.
        EXPECT_EQ(deckOutlinePlainText(o), QStringLiteral("Presentation: \"Untitled\" (0 slides)"));
    }
}

#include "export/renderers/block_plain_text.h"

TEST(BlockPlainText, UndrawnKindsKeepTheirText) {
    auto block = [](ExportBlockType type, const char *text, const char *attrs) {
        ExportBlock b;
        b.type = type;
        b.run.text = QString::fromUtf8(text);
        b.attrs = OwnedJson(Json::parse(attrs));
        return b;
    };
    struct Case {
        ExportBlock block;
        QString text;
    };
    // Where the attributes and the run text differ, the cases show which one counts: a diagram
    // gives its code "graph TD" and not the text "graph". Maths without a latex attribute falls
    // back to the run text between dollar signs, and a collapsible puts its title above its body.
    const std::vector<Case> cases{
        {block(ExportBlockType::codeBlock, "int x;", R"({"language":"cpp"})"), "int x;"},
        {block(ExportBlockType::mathBlock, "x^2", R"({"latex":"x^2"})"), "$x^2$"},
        {block(ExportBlockType::mathBlock, "y", "{}"), "$y$"},
        {block(ExportBlockType::image, "", R"({"alt":"A cat"})"), "A cat"},
        {block(ExportBlockType::image, "", "{}"), ""},
        {block(ExportBlockType::deck, "", R"({"deckData":{"title":"Q3","slides":[{"title":"One"}]}})"),
         QStringLiteral("Presentation: \"Q3\" (1 slide)\n\nQ3\n\nOne")},
        {block(ExportBlockType::deck, "", "{}"), QStringLiteral("Presentation: \"Untitled\" (0 slides)")},
        {block(ExportBlockType::diagram, "graph", R"({"code":"graph TD"})"), "graph TD"},
        {block(ExportBlockType::collapsible, "Body", R"({"title":{"text":"More"}})"), "More\nBody"},
        {block(ExportBlockType::paragraph, "Plain", "{}"), "Plain"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(exportBlockPlainText(c.block), c.text) << exportBlockTypeName(c.block.type).toStdString();
}
