/*
 * Checks how a new deck is placed into a document's JSON, either after the decks already there or
 * in place of them. One parameterized test runs both modes on the same document of two paragraphs
 * and two decks, then reads the result back to see which deck a reader gets. A last case starts
 * from an empty document.
 */
#include "models/slides/deck_document.h"
#include "models/slides/deck_record.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

Json parseDoc(const char *text) { return Json::parse(text); }

const char *kDocument = R"({"meta":{"updated_at":1},"doc":{"root":["p1","d1","p2","d2"],"blocks":{
    "p1":{"type":"paragraph"},"d1":{"type":"deck","content":{"deck_data":{"title":"old"}}},
    "p2":{"type":"paragraph"},"d2":{"type":"deck","content":{"deck_data":{"title":"older"}}}}}})";

// root and replaced are expected results: the block order as JSON text and the number of old decks
// removed.
struct InjectCase {
    const char *name;
    DeckInjectMode mode;
    const char *root;
    int replaced;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
// struct's bytes.
void PrintTo(const InjectCase &c, std::ostream *os) { *os << c.name; }

class DeckInjectionModes : public ::testing::TestWithParam<InjectCase> {};

TEST_P(DeckInjectionModes, TheDeckBlockAndItsTrailingParagraphGoAtTheEnd) {
    const InjectCase &c = GetParam();
    Json document = parseDoc(kDocument);
    const Json deck = parseDoc(R"({"title":"New","slides":[{"layout":"cover","title":"A"}]})");
    // Changes document in place: 77 ends both new block ids, and 5000 becomes updated_at.
    const DeckInjection r = injectDeckIntoPrimaryJson(document, deck, c.mode, 77, 5000);
    EXPECT_EQ(r.blockId, QStringLiteral("b_deck_77"));
    EXPECT_EQ(r.replacedCount, c.replaced);
    EXPECT_EQ(document["doc"]["root"], parseDoc(c.root));
    // A replaced deck must leave the blocks map as well as root, or its data would stay behind
    // unreferenced.
    EXPECT_EQ(document["doc"]["blocks"].contains("d1"), c.replaced == 0);
    EXPECT_EQ(document["meta"], parseDoc(R"({"updated_at":5000,"is_deck":true})"));
    EXPECT_EQ(document["doc"]["blocks"]["b_deck_trail_77"]["type"], "paragraph");
    // A document with the replaced decks gone reads back the new deck as its deck.
    const Json *read = deckDataOfDocument(document);
    ASSERT_NE(read, nullptr);
    // The first deck is the one read, so after an append that is still d1 with "old".
    EXPECT_EQ((*read)["title"], c.replaced == 0 ? "old" : "New");
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DeckInjectionModes,
    ::testing::Values(InjectCase{"append", DeckInjectMode::append, R"(["p1","d1","p2","d2","b_deck_77","b_deck_trail_77"])", 0},
                      InjectCase{"replace_decks", DeckInjectMode::replaceDecks, R"(["p1","p2","b_deck_77","b_deck_trail_77"])",
                                 2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DeckInjection, AnEmptyDocumentGetsADocWithTheDeckAndNoMeta) {
    Json document = Json::object();
    injectDeckIntoPrimaryJson(document, parseDoc(R"({"title":"T"})"), DeckInjectMode::replaceDecks, 9, 1);
    EXPECT_EQ(document["doc"]["root"], parseDoc(R"(["b_deck_9","b_deck_trail_9"])"));
    // doc is created when absent, but meta is only updated where it exists.
    EXPECT_FALSE(document.contains("meta"));
    ASSERT_NE(deckDataOfDocument(document), nullptr);
}

} // namespace
