/*
 * Pins down the exact JSON that the block factories write. Each factory returns a complete block
 * with a random id, a type, its content and its attributes; the span helpers return the small
 * objects that go into a block's span list. Results are compared as serialized text, so a change
 * in key order fails just as a changed value does. The id is checked once for its form and removed
 * elsewhere, since it differs on each call.
 */
#include "core/md_blocks/block_json.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd::mdblocks {
namespace {

// Both paragraphs have the same text, so the ids cannot be derived from the content.
TEST(BlockJson, EveryBlockGetsAFreshVersion4Id) {
    const Json a = BlockJsonUtils::createParagraph(QStringLiteral("x"));
    const Json b = BlockJsonUtils::createParagraph(QStringLiteral("x"));
    EXPECT_NE(a["id"], b["id"]);
    // The fixed 4 is the version digit, and the group after it starts with 8, 9, a or b for the
    // variant. Letters are lower case and there are no surrounding braces.
    static const QRegularExpression uuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    EXPECT_TRUE(uuid.match(QString::fromStdString(a["id"].get<std::string>())).hasMatch()) << a["id"];
    // Keys in the order id, type, content, attrs.
    std::vector<std::string> keys;
    // Iteration has to follow insertion order. A container that sorts its keys would put attrs
    // first.
    for (auto it = a.begin(); it != a.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "type", "content", "attrs"}));
}

// Heading levels are clamped to 1 through 6, so 0 becomes 1 and 9 becomes 6. A diagram gets the
// language mermaid without being asked. An image keeps its raw resource id and percent-encodes it
// only in the url, where photo 1.png becomes photo%201.png. A collapsible block starts closed, and
// the spans passed to it belong to the body, not the title.
TEST(BlockJson, FactoriesWriteTheirContentAndAttrs) {
    struct Case {
        Json block;
        const char *expected; // without "id"
    };
    // The span is empty, from 0 to 0, and is written out as given: the factories do not drop it.
    const Json spans = Json::parse(R"([{"kind":"bold","start":0,"end":0}])");
    const Json merged = Json::parse(R"([{"startRow":0,"startCol":0,"endRow":0,"endCol":1}])");
    // The table's optional attributes are passed by pointer. An empty object or list is left out
    // of attrs just as a null pointer is, so both table rows show only what holds data.
    const Json empty = Json::object();
    const Json emptyList = Json::array();
    const Json cells = Json::parse(R"([[{"text":"a","spans":[]}]])");
    const std::vector<Case> cases = {
        {BlockJsonUtils::createParagraph(QString()), R"({"type":"paragraph","content":{"text":"","spans":[]},"attrs":{}})"},
        {BlockJsonUtils::createHeading(0, QStringLiteral("h"), spans),
         R"({"type":"heading","content":{"text":"h","spans":[{"kind":"bold","start":0,"end":0}]},"attrs":{"level":1}})"},
        {BlockJsonUtils::createHeading(9, QStringLiteral("h"), emptyList), R"({"type":"heading","content":{"text":"h","spans":[]},"attrs":{"level":6}})"},
        {BlockJsonUtils::createListItem(QStringLiteral("ordered"), 2, QStringLiteral("i"), emptyList),
         R"({"type":"list_item","content":{"text":"i","spans":[]},"attrs":{"list_type":"ordered","indent":2}})"},
        {BlockJsonUtils::createTodoItem(true, 1, QStringLiteral("t"), emptyList),
         R"({"type":"todo_item","content":{"text":"t","spans":[]},"attrs":{"checked":true,"indent":1}})"},
        {BlockJsonUtils::createHr(), R"({"type":"hr","content":{},"attrs":{}})"},
        {BlockJsonUtils::createCodeBlock(QStringLiteral("py"), QStringLiteral("x=1")),
         R"({"type":"code_block","content":{"text":"x=1","spans":[]},"attrs":{"language":"py"}})"},
        {BlockJsonUtils::createDiagram(QStringLiteral("graph")),
         R"({"type":"diagram","content":{"text":"graph","spans":[]},"attrs":{"language":"mermaid"}})"},
        {BlockJsonUtils::createBlockquote(QStringLiteral("q")), R"({"type":"blockquote","content":{"text":"q","spans":[]},"attrs":{}})"},
        {BlockJsonUtils::createMathBlock(QStringLiteral("a+b")), R"({"type":"math_block","content":{"text":"a+b","spans":[]},"attrs":{}})"},
        {BlockJsonUtils::createImage(QStringLiteral("photo 1.png"), QStringLiteral("alt")),
         R"({"type":"image","content":{"resource_id":"photo 1.png","url":"att://photo%201.png","alt":"alt"},"attrs":{}})"},
        {BlockJsonUtils::createAsset(QStringLiteral("a.pdf"), QStringLiteral("application/pdf"), QStringLiteral("doc")),
         R"({"type":"asset","content":{"text":"doc","spans":[]},"attrs":{"resource_id":"a.pdf","mime":"application/pdf"}})"},
        {BlockJsonUtils::createCollapsible(QStringLiteral("T"), QStringLiteral("b"), spans),
         R"({"type":"collapsible","content":{"title":{"text":"T","spans":[]},"body":{"text":"b","spans":[{"kind":"bold","start":0,"end":0}]}},"attrs":{"expanded":false}})"},
        {BlockJsonUtils::createTable(1, 1, cells, &empty, &empty, &empty, &emptyList),
         R"({"type":"table","content":{"rows":1,"cols":1,"cells":[[{"text":"a","spans":[]}]]},"attrs":{}})"},
        {BlockJsonUtils::createTable(1, 1, cells, nullptr, nullptr, nullptr, &merged),
         R"({"type":"table","content":{"rows":1,"cols":1,"cells":[[{"text":"a","spans":[]}]]},"attrs":{"mergedCells":[{"startRow":0,"startCol":0,"endRow":0,"endCol":1}]}})"},
    };
    for (const auto &c : cases) {
        // Works on a copy because the rows are const and the random id has to go before comparing.
        Json b = c.block;
        b.erase("id");
        // Parsing and dumping the expected text gives both sides the same formatting while keeping
        // the order of the keys as written.
        EXPECT_EQ(b.dump(), Json::parse(c.expected).dump());
    }
}

// Missing optional values leave no trace. A wiki span without a note id has no targetNoteId key
// rather than a null one, and a highlight without a colour has no data object at all.
TEST(BlockJson, SpansCarryDataOnlyWhenGiven) {
    EXPECT_EQ(BlockJsonUtils::wikiSpan(0, 3, QStringLiteral("Note")).dump(),
              R"({"kind":"wiki","start":0,"end":3,"data":{"target":"Note"}})");
    EXPECT_EQ(BlockJsonUtils::wikiSpan(0, 3, QStringLiteral("Note"), QStringLiteral("n1")).dump(),
              R"({"kind":"wiki","start":0,"end":3,"data":{"target":"Note","targetNoteId":"n1"}})");
    EXPECT_EQ(BlockJsonUtils::highlightSpan(1, 2).dump(), R"({"kind":"highlight","start":1,"end":2})");
    EXPECT_EQ(BlockJsonUtils::highlightSpan(1, 2, QStringLiteral("#FFEB3B")).dump(),
              R"({"kind":"highlight","start":1,"end":2,"data":{"color":"#FFEB3B"}})");
}

TEST(BlockJson, UriComponentKeepsOnlyUnreservedMarks) {
    // The same set of characters stays unescaped as in JavaScript's encodeURIComponent. The slash
    // is escaped, so an id with one remains a single path segment, and ä becomes two escapes
    // because it is two bytes in UTF-8.
    EXPECT_EQ(BlockJsonUtils::encodeUriComponent(QStringLiteral("a-_.!~*'()b /ä#")), QStringLiteral("a-_.!~*'()b%20%2F%C3%A4%23"));
}

} // namespace
} // namespace zd::mdblocks
