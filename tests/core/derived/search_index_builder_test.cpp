// Searchable text of blocks, headings, scores and snippets of the keyword search.
#include "core/derived/search_index_builder.h"
#include "utils/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd {
namespace {

// Owns the array that list() points into. The pointers last as long as this object, so the tests
// hold it in a named variable through the call.
struct Blocks {
    Json json;
    QList<const Json *> list() const {
        QList<const Json *> out;
        for (const Json &b : json)
            out << &b;
        return out;
    }
};

Blocks blocks(const char *text) {
    return Blocks{*parseJson(QByteArray(text))};
}

struct PlainTextCase {
    const char *name;
    const char *blocks;
    const char *expected;
};

class PlainText : public ::testing::TestWithParam<PlainTextCase> {};

TEST_P(PlainText, FollowsTheBlockRules) {
    const Blocks b = blocks(GetParam().blocks);
    EXPECT_EQ(SearchIndexBuilder::extractPlainText(b.list()), QString::fromUtf8(GetParam().expected));
}

// Results are trimmed at both ends, hence "kept". Table rows in attrs run together with single
// spaces and drop empty cells, while a grid puts a space after each cell and a newline after each
// row, with the stray 5 skipped. An empty child still adds its line, so p and q are two newlines
// apart. An image gives nothing, not even its own text. Math joins text and latex, in that order.
// A canvas with an unreadable node gives an empty text instead of raising.
INSTANTIATE_TEST_SUITE_P(
    Table, PlainText,
    ::testing::Values(
        PlainTextCase{"code_text_wins", R"([{"type":"code","text":"x","attrs":{"code":"y"}}])", "x"},
        PlainTextCase{"code_attrs", R"([{"type":"code_block","attrs":{"code":"y"}}])", "y"},
        PlainTextCase{"math", R"([{"type":"math_block","text":"t","content":{"latex":"a^2"}},{"type":"math_block","attrs":{"latex":"b"}}])", "t\na^2\nb"},
        PlainTextCase{"table_rows", R"([{"type":"table","attrs":{"rows":[{"cells":[{"text":"a"},{"text":""},{"text":"b"}]},{"cells":[{"text":"c"}]}]}}])", "a b c"},
        PlainTextCase{"table_grid", R"([{"type":"table","content":{"cells":[[{"text":"a"},{"text":"b"}],[{"text":"c"},5]]}},{"text":"after"}])", "a b \nc \nafter"},
        PlainTextCase{"empty_children_add_a_line", R"([{"text":"p","children":[{"text":""}]},{"text":"q"}])", "p\n\nq"},
        PlainTextCase{"children_text", R"([{"text":"p","children":[{"text":"c1"},{"text":"c2"}]}])", "p\nc1\nc2"},
        PlainTextCase{"image_skips_children", R"([{"type":"image","text":"cap","children":[{"text":"hidden"}]}])", ""},
        PlainTextCase{"content_text", R"([{"type":"paragraph","content":{"text":"hello","spans":[]}},{"type":"hr"}])", "hello"},
        PlainTextCase{"canvas", R"([{"type":"canvas","text":"no","content":{"canvas_data":{"nodes":[{"id":"1","text":"n1","label":"L","target_title":"T"}],"edges":[{"id":"e","from":"1","to":"1","label":"E"}]}}}])", "n1\nL\nT\nE"},
        PlainTextCase{"unreadable_canvas_is_empty", R"([{"type":"canvas","content":{"canvas_data":{"nodes":[{"id":5}]}}}])", ""},
        PlainTextCase{"spatial_section", R"([{"type":"spatial_section","text":"no","attrs":{"edges":[{"label":"x"},{"label":3},4]}}])", "x"},
        PlainTextCase{"collapsible", R"([{"type":"collapsible","content":{"title":{"text":"T"},"body":{"text":"B"}}}])", "T\nB"},
        PlainTextCase{"raw", R"([{"type":"raw","content":{"raw":"<b>"}}])", "<b>"},
        PlainTextCase{"deck", R"([{"type":"deck","content":{"deck_data":{"title":"D","slides":[{"title":"S","bullets":[" b1 ",{"text":"b2"},""],"emphasis":{"value":"42","label":"L"},"speaker_notes":"N","table":{"rows":[["a","b"],["",3,"c"]]}}]}}}])", "D\nS\nb1\nb2\n42\nL\nN\na b \nc"},
        PlainTextCase{"unreadable_deck_adds_nothing", R"([{"type":"deck","content":{"deck_data":{"title":1}}},{"text":"z"}])", "z"},
        PlainTextCase{"non_objects_skipped", R"([3,"x",{"text":"  kept  "}])", "kept"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PlainText, WrongTypesEndTheExtraction) {
    // Here the wrong type sits in a field that must be right, and that raises. Compare the table
    // above: a numeric node id just empties the canvas text, but a canvas_data that is a list ends
    // the extraction.
    for (const char *bad : {R"([{"type":7}])", R"([{"text":1}])", R"([{"content":"x"}])", R"([{"children":{}}])",
                            R"([{"type":"canvas","content":{"canvas_data":[]}}])",
                            R"([{"type":"code","attrs":{"code":1}}])",
                            R"([{"type":"table","attrs":{"rows":[{"cells":[{"text":2}]}]}}])"}) {
        const Blocks b = blocks(bad);
        EXPECT_THROW(SearchIndexBuilder::extractPlainText(b.list()), FormatError) << bad;
    }
}

TEST(Headings, HeaderTypesAndNestedChildren) {
    // The empty header1 is left out, the header3 nested in a list item is found, and its text
    // keeps the surrounding spaces, which plain text would lose.
    const Blocks b = blocks(R"([{"type":"header2","text":"H2"},{"type":"heading","content":{"text":"H"}},
        {"type":"header1","text":""},{"type":"list_item","text":"li","children":[{"type":"header3","text":" Inner "}]}])");
    EXPECT_EQ(SearchIndexBuilder::extractHeadings(b.list()), (QStringList{"H2", "H", " Inner "}));
}

TEST(BuildForNote, ExtraTextJoinsOrReplacesAnEmptyText) {
    const Blocks none = blocks("[]");
    // With no blocks the extra text is trimmed and stands alone, without a leading newline, and
    // headings stays unset rather than becoming an empty list.
    SearchIndexEntry e = SearchIndexBuilder::buildForNote({"n", 3, "T", none.list(), QStringLiteral("  ink words \n")});
    EXPECT_EQ(e.plainText, QStringLiteral("ink words"));
    EXPECT_FALSE(e.headings.has_value());
    const Blocks some = blocks(R"([{"type":"heading","text":"Top"}])");
    e = SearchIndexBuilder::buildForNote({"n", 3, "T", some.list(), QStringLiteral("ink")});
    EXPECT_EQ(e.plainText, QStringLiteral("Top\nink"));
    EXPECT_EQ(e.headings, QStringList{"Top"});
}

// Ids follow the position in the list, so the third pair is n2; the expectations below depend on
// that.
SearchMap mapOf(const QList<std::pair<QString, QString>> &titleAndText) {
    SearchMap map;
    int i = 0;
    for (const auto &[title, text] : titleAndText) {
        SearchIndexEntry e;
        e.noteId = QStringLiteral("n%1").arg(i++);
        e.title = title;
        e.plainText = text;
        map.insertOrAssign(e.noteId, e);
    }
    return map;
}

TEST(KeywordSearch, ScoresOrderAndLiteralQueries) {
    const SearchMap map = mapOf({{"other", "mentions plan here"}, {"plan", "no"}, {"Plan", "the plan"},
                                 {"Planning", "x"}, {"a.b", "axb"}});
    QStringList got;
    // Ignoring case, an exact title scores 30 in total, a title that merely contains the query 10,
    // and a hit in the text adds 1. So n2 gets 30 + 1 = 31, n1 30, n3 10 and n0 1.
    for (const SearchResult &r : SearchIndexBuilder::search(map, QStringLiteral("PLAN"), 10))
        got << r.noteId + ':' + QString::number(r.score);
    EXPECT_EQ(got, (QStringList{"n2:31", "n1:30", "n3:10", "n0:1"}));
    // Read as a pattern, "a.b" would match the text "axb" too; contentMatch staying false shows
    // that the dot is taken literally.
    const auto dot = SearchIndexBuilder::search(map, QStringLiteral("a.b"), 10);
    ASSERT_EQ(dot.size(), 1);
    EXPECT_EQ(dot[0].noteId, QStringLiteral("n4"));
    EXPECT_TRUE(dot[0].titleMatch);
    EXPECT_FALSE(dot[0].contentMatch);
    // A title-only hit has no snippet and no "snippet" key.
    EXPECT_FALSE(dot[0].snippet.has_value());
    EXPECT_FALSE(dot[0].toJson().contains("snippet"));
    EXPECT_TRUE(SearchIndexBuilder::search(map, QString(), 10).isEmpty());
}

TEST(KeywordSearch, LimitKeepsTheBestAndOnlyThoseGetSnippets) {
    // k is in every text, so four notes tie at 1 and n2, whose title is k, leads. Of the tied ones
    // n0 is kept, the first in the map.
    const SearchMap map = mapOf({{"t", "k1"}, {"t", "k2"}, {"k", "k3"}, {"t", "k4"}, {"t", "k5"}});
    const auto r = SearchIndexBuilder::search(map, QStringLiteral("k"), 2);
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0].noteId, QStringLiteral("n2"));
    EXPECT_EQ(r[1].noteId, QStringLiteral("n0"));
    EXPECT_EQ(r[1].snippet, QStringLiteral("k1"));
    EXPECT_EQ(r[1].toJson().dump(), R"({"note_id":"n0","title":"t","snippet":"k1","score":1,"title_match":false,"content_match":true})");
}

struct SnippetCase {
    const char *name;
    QString text;
    QString query;
    QString expected;
};

class Snippets : public ::testing::TestWithParam<SnippetCase> {};

TEST_P(Snippets, CutFromTheTextAroundTheHit) {
    const SnippetCase &c = GetParam();
    // The query has to be lower-cased by the caller, and the text is passed in both forms: the hit
    // is looked up in the lower-case copy but cut from the original.
    EXPECT_EQ(SearchIndexBuilder::extractSnippet(c.text, c.query.toLower(), c.text.toLower()), c.expected);
}

const QString kEmoji = QString::fromUtf8("😀");         // one surrogate pair
const QString kDottedI = QString::fromUtf8("İ");         // lower-cases to two units

// The cut takes 50 units either side of the hit, with "..." where text was left out. A bound that
// would fall inside a surrogate pair moves outwards. With x, the emoji and 49 a's, the hit is at
// 52 and the start at 52 - 50 = 2, the second half of the pair, so it moves to 1. Without the x it
// moves from 1 to 0 and no dots are needed. At the end, 3 + 50 = 53 would split the pair at 52 and
// 53, so it becomes 54.
INSTANTIATE_TEST_SUITE_P(
    Table, Snippets,
    ::testing::Values(
        SnippetCase{"start_of_long_text", QString(10, 'a') + "KEY" + QString(287, 'b'), "key",
                    QString(10, 'a') + "KEY" + QString(50, 'b') + "..."},
        SnippetCase{"middle", QString(100, 'a') + "key" + QString(100, 'b'), "key",
                    "..." + QString(50, 'a') + "key" + QString(50, 'b') + "..."},
        SnippetCase{"white_space_runs", "one\n\n  two\tkey", "KEY", "one two key"},
        SnippetCase{"not_found", "abc", "zzz", ""},
        // Each "İ" is one unit here and two in the lower-case copy: the hit must still be cut
        // from the text itself, around "key" and not 60 units to its right.
        SnippetCase{"length_changing_lower_case", kDottedI.repeated(60) + "key" + QString(60, 'z'), "key",
                    "..." + kDottedI.repeated(50) + "key" + QString(50, 'z') + "..."},
        SnippetCase{"query_inside_expanded_char", "ab" + kDottedI + "cd", kDottedI, "ab" + kDottedI + "cd"},
        SnippetCase{"surrogate_pair_at_start", kEmoji + QString(49, 'a') + "key", "key", kEmoji + QString(49, 'a') + "key"},
        SnippetCase{"surrogate_pair_at_cut_start", "x" + kEmoji + QString(49, 'a') + "key", "key",
                    "..." + kEmoji + QString(49, 'a') + "key"},
        SnippetCase{"surrogate_pair_at_cut_end", "key" + QString(49, 'a') + kEmoji + "tail", "key",
                    "key" + QString(49, 'a') + kEmoji + "..."}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace zd
