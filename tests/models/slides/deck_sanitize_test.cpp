// Cleaning a deck that comes from outside: which texts lose which markup, and which stay.
#include "models/slides/deck_sanitize.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

// The name becomes the last part of the test's name, so it must be unique in its suite and hold
// only letters, digits and underscores.
struct TextCase {
    const char *name;
    const char *input;
    const char *cleaned;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TextCase.
void PrintTo(const TextCase &c, std::ostream *os) { *os << c.name; }

class DeckTextCleaning : public ::testing::TestWithParam<TextCase> {};

TEST_P(DeckTextCleaning, EveryTextOfTheDeckIsCleanedAlike) {
    const TextCase &c = GetParam();
    const std::string in = c.input;
    // The same input stands beside values of other types: the slide 7, the bullet 3 and the cell 5
    // must come through unchanged. Json::array is spelled out because nlohmann/json reads a braced
    // list of pairs that each begin with a string as an object, which would turn table rows into
    // keys and values.
    Json deck = {{"title", in},
                 {"subtitle", in},
                 {"slides",
                  Json::array({7,
                               {{"title", in},
                                {"subtitle", in},
                                {"body", in},
                                {"speaker_notes", in},
                                {"layout", in},
                                {"bullets", Json::array({in, {{"text", in}, {"level", 1}}, 3})},
                                {"emphasis", {{"value", in}, {"label", in}}},
                                {"media", {{"resource_id", in}, {"caption", in}}},
                                {"table", {{"rows", Json::array({Json::array({in, in}), Json::array({in, 5})})},
                                           {"caption", in}}}}})}};
    sanitizeInjectedDeckInPlace(deck);
    const std::string out = c.cleaned;
    EXPECT_EQ(deck["title"], out);
    EXPECT_EQ(deck["subtitle"], out);
    EXPECT_EQ(deck["slides"][0], 7);
    const Json &s = deck["slides"][1];
    for (const char *key : {"title", "subtitle", "body", "speaker_notes"})
        EXPECT_EQ(s[key], out) << key;
    EXPECT_EQ(s["bullets"], Json::array({out, {{"text", out}, {"level", 1}}, 3})) << "bare text bullets too";
    EXPECT_EQ(s["emphasis"], Json({{"value", out}, {"label", out}}));
    EXPECT_EQ(s["media"]["caption"], out);
    EXPECT_EQ(s["table"], Json({{"rows", Json::array({Json::array({out, out}), Json::array({out, 5})})}, {"caption", out}}))
        << "table cells too";
    // Not shown as text: left for the validator.
    EXPECT_EQ(s["media"]["resource_id"], in);
    // Compared with the input, not the cleaned text: a script element given as the layout is still
    // there whole.
    EXPECT_EQ(s["layout"], in);
}

// Paired elements go with their content, so the second case loses in, p{} and x and keeps only a,
// b, c and d. A lone iframe or embed tag goes by itself and the text after it stays. A quoted
// handler is cut without the space before it, hence the blank left ahead of the closing bracket.
INSTANTIATE_TEST_SUITE_P(
    Markup, DeckTextCleaning,
    ::testing::Values(
        TextCase{"ScriptElementWithItsContent", "one <script type='x'>alert(1)</script>two", "one two"},
        TextCase{"ElementsAnyCaseNearestEnd", "a<IFRAME src=x>in</iframe>b<style>p{}</STYLE>c<script>x</script>d",
                 "abcd"},
        TextCase{"LoneIframeStartTag", "a<iframe src='x'>b", "ab"},
        TextCase{"SelfClosingEmbed", "a<embed src=x />b", "ab"},
        TextCase{"LoneStyleStartTagStays", "a<style>b", "a<style>b"},
        TextCase{"HandlerInSingleQuotes", "<img src=x onerror='alert(1)'>", "<img src=x >"},
        TextCase{"HandlerInDoubleQuotesWithSpaces", "<b onClick = \"go()\">x</b>", "<b >x</b>"},
        TextCase{"UnquotedHandlerStays", "<b onclick=go()>x</b>", "<b onclick=go()>x</b>"},
        TextCase{"PlainTextUnchanged", "Cats sleep 16 hours", "Cats sleep 16 hours"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DeckCleaning, ADeckThatIsNoObjectIsRefusedAndSlidesNotAListAreLeft) {
    Json notADeck = Json::array();
    EXPECT_THROW(sanitizeInjectedDeckInPlace(notADeck), std::exception);
    // The title becoming T proves that the cleaning ran on this deck; the same element in slides
    // stays, because a string there is not walked as a list.
    Json deck = {{"title", "<script>x</script>T"}, {"slides", "<script>x</script>"}};
    sanitizeInjectedDeckInPlace(deck);
    EXPECT_EQ(deck, Json({{"title", "T"}, {"slides", "<script>x</script>"}}));
}

struct MediaCase {
    const char *name;
    const char *slides;
    // Index in the slides array of the first slide whose id is refused, or nullopt when none is.
    std::optional<int> refused;
};

void PrintTo(const MediaCase &c, std::ostream *os) { *os << c.name; }

class RawMediaIds : public ::testing::TestWithParam<MediaCase> {};

TEST_P(RawMediaIds, OnlyPlainResourceNamesPass) {
    const MediaCase &c = GetParam();
    const Json deck = {{"slides", Json::parse(c.slides)}};
    EXPECT_EQ(firstInvalidRawDeckMediaResourceId(deck), c.refused);
}

// Indexes count skipped entries too: after 3 and the text x, the refused id is at 2. Its doubled
// backslash is JSON escaping and parses to one. The long id repeats a single plain letter, so only
// its length can get it refused.
INSTANTIATE_TEST_SUITE_P(
    Ids, RawMediaIds,
    ::testing::Values(
        MediaCase{"PlainNames", R"([{"media":{"resource_id":"cat-1_a.png"}},{"title":"x"}])", std::nullopt},
        MediaCase{"StoragePathWithEnc", R"([{"media":{"resource_id":"a.png"}},{"media":{"resource_id":"att/n/x.png.enc"}}])", 1},
        MediaCase{"EmptyIdLeftToTheValidator", R"([{"media":{"resource_id":""}}])", std::nullopt},
        MediaCase{"NotATextLeftToTheReader", R"([{"media":{"resource_id":5}}])", std::nullopt},
        MediaCase{"NonObjectSlidesSkipped", R"([3,"x",{"media":{"resource_id":"..\\up"}}])", 2},
        MediaCase{"TooLong", R"([{"media":{"resource_id":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}}])", 0},
        MediaCase{"FirstOfSeveral", R"([{"media":{"resource_id":"a b"}},{"media":{"resource_id":"c/d"}}])", 0}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
