// Index documents made from stored note documents: declared references from wiki links
// and reference blocks, and what the builders then read of them.
#include "core/derived/index_builders.h"
#include "core/derived/index_document.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd {
namespace {

struct SplitCase {
    const char *raw;
    const char *title;
    const char *heading;
    const char *block;
};

class SplitWikiTarget : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitWikiTarget, TitleHeadingAndBlock) {
    const WikiTarget t = splitWikiTarget(QString::fromUtf8(GetParam().raw));
    EXPECT_EQ(t.title, QString::fromUtf8(GetParam().title));
    EXPECT_EQ(t.heading.value_or("<none>"), QString::fromUtf8(GetParam().heading));
    EXPECT_EQ(t.blockId.value_or("<none>"), QString::fromUtf8(GetParam().block));
}

// The part after # is a heading, or a block id when it starts with ^, and both sides are trimmed:
// " Plan # ^b12 " gives Plan and b12. Nothing after # or ^ gives neither, and a leading # leaves
// the whole text as the title.
INSTANTIATE_TEST_SUITE_P(Table, SplitWikiTarget,
                         ::testing::Values(SplitCase{"Plan#Goals", "Plan", "Goals", "<none>"},
                                           SplitCase{" Plan # ^b12 ", "Plan", "<none>", "b12"},
                                           SplitCase{"Plan#^", "Plan", "<none>", "<none>"},
                                           SplitCase{"#Plan", "#Plan", "<none>", "<none>"},
                                           SplitCase{"Plan#", "Plan", "<none>", "<none>"}));

TEST(IndexDocument, WikiLinksAndReferenceBlocksBecomeBacklinks) {
    const Json stored = *parseJson(QByteArray(R"({"meta":{"title":"A","created_at":5,"updated_at":9,"tags":["t"]},
        "doc":{"blocks":{
          "k1":{"type":"paragraph","content":{"text":"go to Beta now","spans":[
              {"kind":"bold","start":0,"end":2},
              {"kind":"wiki","data":{"target":"Beta#Intro"},"start":6,"end":10},
              {"kind":"wiki","data":{"target":"Unknown"},"start":0,"end":1}]}},
          "k2":{"id":"r1","type":"ref_block","attrs":{"target_note_id":"Beta","target_block_id":"^x","ref_mode":"embed"}},
          "k3":{"type":"paragraph","content":{"text":"x","spans":[{"type":"wikilink","data":{"target":"Gamma","targetNoteId":"g-id"}}]}}}},
        "resources":{"images":{"img":{}}},"tags":{"assignments":[{"tag_id":"t","kind":"static"}]}})"));
    // Knows one title. For others it returns nullopt, so "Unknown" stays in the reference as its
    // own note_id, while Gamma gets its id from the span's targetNoteId.
    const NoteTitleResolver resolve = [](const QString &title) -> std::optional<QString> {
        if (title == u"Beta")
            return QStringLiteral("b-id");
        return std::nullopt;
    };
    const Json index = primaryJsonToIndexJson("a", stored, resolve, 100);
    // dump compares key order as well as values. The tags in meta are not carried over, and the
    // stored times 5 and 9 are kept rather than the 100 passed in.
    EXPECT_EQ(index["meta"].dump(), R"({"title":"A","created_at":5,"updated_at":9})");
    // The number in the ref key runs on across blocks, and the bold span uses none up.
    // source_block is the block's own id where it has one, r1 for k2, and otherwise its key, as
    // for k1 and k3. The ref_block target Beta goes through the resolver too, and "^x" loses its
    // caret.
    EXPECT_EQ(index["refs"]["declared"].dump(),
              R"({"ref_a_0":{"target":{"note_id":"b-id","block_id":null,"heading":"Intro"},"mode":"reference","kind":"wiki","source_block":"k1","context":"go to Beta now"},)"
              R"("ref_a_1":{"target":{"note_id":"Unknown","block_id":null},"mode":"reference","kind":"wiki","source_block":"k1"},)"
              R"("ref_a_2":{"target":{"note_id":"b-id","block_id":"x"},"mode":"embed","kind":"ref_block","source_block":"r1"},)"
              R"("ref_a_3":{"target":{"note_id":"g-id","block_id":null},"mode":"reference","kind":"wiki","source_block":"k3"}})");

    const NoteDocumentRef ref{"a", 9, std::make_shared<const Json>(index)};
    QStringList targets;
    for (const BacklinkIndexEntry &e : BacklinksBuilder::buildForNote(NoteRefData::from(ref)))
        targets << e.targetNoteId + '/' + e.kind.value_or("-") + '/' + e.targetHeading.value_or("-");
    EXPECT_EQ(targets, (QStringList{"b-id/wiki/Intro", "Unknown/wiki/-", "b-id/ref_block/-", "g-id/wiki/-"}));
    EXPECT_EQ(TagIndexBuilder::buildForNote(NoteTagData::from(ref)).size(), 1);
    EXPECT_EQ(ResourceIndexBuilder::buildForNote(NoteResourceData::from(ref)).first().resourceId, QStringLiteral("img"));
}

TEST(IndexDocument, GeneratedNotesDeclareNothingAndMarkdownNotesKeepTheirFrontMatter) {
    // The block does hold a wiki span, so the empty result comes from graph_generated.
    const Json generated = *parseJson(QByteArray(R"({"meta":{"graph_generated":true},"doc":{"blocks":{"k":{"content":{"text":"x","spans":[{"kind":"wiki","data":{"target":"B"}}]}}}}})"));
    EXPECT_TRUE(projectDeclaredRefs("a", generated, {}).empty());

    // created_at falls back to the 7 passed in because the front matter has none, while updated_ms
    // gives 42. Quotes are stripped, and the trailing comma in tags adds no empty tag.
    const Json md = markdownToIndexJson("---\ntitle: \"Old note\"\ntags: [a, 'b', ]\nupdated_ms: 42\n---\nbody text", 7);
    EXPECT_EQ(md["meta"].dump(), R"({"title":"Old note","created_at":7,"updated_at":42})");
    EXPECT_EQ(md["tags"].dump(), R"({"tag_ids":["a","b"]})");
    EXPECT_EQ(md["doc"]["blocks"][0]["text"], "body text");
    // Without front matter the title comes from the heading line, minus its # mark.
    EXPECT_EQ(markdownToIndexJson("# Heading one\ntext", 1)["meta"]["title"], "Heading one");
}

} // namespace
} // namespace zd
