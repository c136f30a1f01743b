/*
 * Runs the analysis phases of the suggestion engine: titles, vault health, tag taxonomy, link
 * anchors, pair review, wiki links, incremental tags and tag styles. Pure functions are checked
 * directly, several of them through case tables. The AI phases follow one pattern: queue replies
 * on the scripted provider, call the phase, then compare the suggestions, the recorded prompts or
 * both. Replies are consumed in call order, so their position in the queue decides which batch or
 * call gets them.
 */
#include "knowledge_fixture.h"

using namespace zd;
using namespace zd::knowledge;
using zd::test::KnowledgeTest;
using Json = KnowledgeSuggestionEngine::Json;

namespace {

struct TitleCase {
    const char *name;
    QString title;
    bool weak;
    bool issue;
};

void PrintTo(const TitleCase &c, std::ostream *os) { *os << c.name; }

class TitleChecks : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitleChecks, WeakAndIssue) {
    EXPECT_EQ(KnowledgeSuggestionEngine::isWeakTitle(GetParam().title), GetParam().weak);
    EXPECT_EQ(KnowledgeSuggestionEngine::hasTitleIssue(GetParam().title), GetParam().issue);
}

// The short titles fit a weight of 2 per CJK character and 1 per letter: "Cat" and "猫a" weigh 3
// and have an issue, "猫狗" weighs 4 and has none. A date makes a title weak even with words after
// it, as in "March 5, 2024 recap".
INSTANTIATE_TEST_SUITE_P(
    Titles, TitleChecks,
    ::testing::Values(TitleCase{"blank", "   ", true, true}, TitleCase{"untitled_3", "Untitled 3", true, true},
                      TitleCase{"memo", "memo", true, true}, TitleCase{"cjk_note_number", "笔记12", true, true},
                      TitleCase{"slash_date", "2024/03/05", true, true},
                      TitleCase{"date_underscore_words", "20240305_meeting notes", true, true},
                      TitleCase{"month_day_year", "March 5, 2024 recap", true, true},
                      TitleCase{"cjk_date", "2024年3月5日 周会", true, true},
                      TitleCase{"twelve_digits", "202403051230", true, true},
                      TitleCase{"camera", "IMG_2041", true, true}, TitleCase{"screen_shot", "Screen Shot 7", true, true},
                      TitleCase{"hyphens", "---", true, true}, TitleCase{"note_hash", "note #4", true, true},
                      TitleCase{"three_letters", "Cat", false, true},
                      TitleCase{"cjk_and_letter", "猫a", false, true}, TitleCase{"two_cjk", "猫狗", false, false},
                      TitleCase{"descriptive", "Quarterly budget review", false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(KnowledgeTitles, IssueTypesAndWeights) {
    EXPECT_EQ(KnowledgeSuggestionEngine::classifyTitleIssue(""), TitleIssueType::defaultTitle);
    EXPECT_EQ(KnowledgeSuggestionEngine::classifyTitleIssue(" untitled "), TitleIssueType::defaultTitle);
    EXPECT_EQ(KnowledgeSuggestionEngine::classifyTitleIssue("2024-01-02"), TitleIssueType::dateOnly);
    EXPECT_EQ(KnowledgeSuggestionEngine::classifyTitleIssue("IMG-12"), TitleIssueType::importResidue);
    EXPECT_EQ(KnowledgeSuggestionEngine::classifyTitleIssue("Screen Shot 7"), TitleIssueType::lowInfo);
    // The first character lies outside the basic plane and takes two UTF-16 units, but must be
    // weighed once: 2 for it plus 1 for the letter.
    EXPECT_EQ(KnowledgeSuggestionEngine::titleWeight(QString::fromUcs4(U"\U00020000a")), 3);
}

TEST_F(KnowledgeTest, VaultHealthWeighsTagsTitlesAndLinks) {
    // Notes 0 and 1 get a weak title and a backlink, notes 2 and 3 a good title and none.
    for (int i = 0; i < 4; ++i)
        addNote(QString("n%1").arg(i), i < 2 ? QString("memo") : QString("Garden planning notes"), QString(), {"t"});
    const auto backlinks = [](const QString &title) {
        return title == QLatin1String("memo") ? QSet<QString>{"x"} : QSet<QString>{};
    };
    const VaultHealth h = KnowledgeSuggestionEngine::computeVaultHealth(TagService::instance(), notes, backlinks, true, {"n3"});
    EXPECT_DOUBLE_EQ(h.tagScore, 0.5);
    EXPECT_DOUBLE_EQ(h.titleScore, 0.5);
    // Only n2 counts: n3 has no backlinks either but is in the set passed last. One of four
    // unlinked gives 0.75.
    EXPECT_EQ(h.unlinked, 1);
    EXPECT_DOUBLE_EQ(*h.linkScore, 0.75);
    // Weights of 0.5, 0.3 and 0.2 for tags, titles and links give 0.25 + 0.15 + 0.15.
    EXPECT_NEAR(h.score, 0.55, 1e-12);
    EXPECT_EQ(h.tagIssues, 4);
    EXPECT_EQ(h.titleIssues, 2);
    const VaultHealth pending = KnowledgeSuggestionEngine::computeVaultHealth(TagService::instance(), notes, backlinks, false, {});
    EXPECT_TRUE(pending.linksPending);
    EXPECT_FALSE(pending.linkScore.has_value());
    EXPECT_FALSE(pending.unlinked.has_value());
    // While links are pending their weight is left out of the divisor too, so the score is 0.4 /
    // 0.8 = 0.5 and is not dragged down by a zero.
    EXPECT_NEAR(pending.score, (0.25 + 0.15) / 0.8, 1e-12);
    // With no notes there is nothing to divide by; the scores are defined as 1.0 and the counts as
    // zero.
    const VaultHealth empty = KnowledgeSuggestionEngine::computeVaultHealth(TagService::instance(), {}, backlinks, true, {});
    EXPECT_EQ(empty, (VaultHealth{1.0, 1.0, false, 0, 1.0, 0, 1.0, 0, 0}));
}

TaxonomyNode node(QString name, std::optional<QString> parent = std::nullopt, QList<int> notes = {}) {
    TaxonomyNode n;
    n.name = std::move(name);
    n.parent = std::move(parent);
    n.noteIndices = std::move(notes);
    return n;
}

// Writes each node as its name, its parent in angle brackets (a dash for none) and its note
// indices, in list order. A comparison thus also fixes the order of nodes and notes.
QString dump(const QList<TaxonomyNode> &nodes) {
    QStringList out;
    for (const TaxonomyNode &n : nodes) {
        QStringList idx;
        for (int i : n.noteIndices)
            idx << QString::number(i);
        out << n.name + QLatin1Char('<') + n.parent.value_or(QStringLiteral("-")) + QLatin1Char('>') + idx.join(',');
    }
    return out.join(QLatin1Char(' '));
}

// Names are compared without case, spaces, hyphens and underscores, and the first spelling is
// kept. Notes 3,1 and 2 of the two Machine Learning spellings join as 1,2,3. A parent that has no
// node of its own appears in its reduced form, as science does, and "---" reduces to nothing and
// is dropped.
TEST(KnowledgeTaxonomyMerge, SpellingsMergeVotesPickParentsAndCyclesBreak) {
    const QList<TaxonomyNode> shards{node("Machine Learning", std::nullopt, {3, 1}), node("machine-learning", "Tech", {2}),
                                     node("Tech", "Machine_Learning", {4}), node("Tech", "Science", {5}),
                                     node("Tech", "Science"), node("Cooking", "Life Style", {6}), node("---")};
    // Machine Learning's single vote makes it a child of Tech, Tech's two votes for Science
    // beat its one for Machine Learning; Life Style was only ever a parent.
    EXPECT_EQ(dump(KnowledgeSuggestionEngine::mergeShardNodes(shards)),
              QString("Machine Learning<Tech>1,2,3 Tech<science>4,5 Cooking<lifestyle>6"));
    // Each is the other's parent; the first in the list becomes a root and the second keeps its
    // parent.
    const QList<TaxonomyNode> loop{node("A", "B"), node("B", "A")};
    EXPECT_EQ(dump(KnowledgeSuggestionEngine::mergeShardNodes(loop)), QString("A<-> B<A>"));
}

struct ConsolidationCase {
    const char *name;
    QString entries;
    QString expected;
};

void PrintTo(const ConsolidationCase &c, std::ostream *os) { *os << c.name; }

class Consolidation : public ::testing::TestWithParam<ConsolidationCase> {};

// The list is changed in place, so an error halfway through must leave it as it was. The last case
// checks this: its first two entries are valid, the third has a number for a name, and the
// expected text is the starting tree.
TEST_P(Consolidation, AppliesWholeOrNotAtAll) {
    QList<TaxonomyNode> nodes{node("Tech", std::nullopt, {1}), node("Coding", "Tech", {2}), node("Programming", std::nullopt, {3}),
                              node("Web", "Programming", {4}), node("Life", std::nullopt, {5})};
    QList<Json> entries;
    for (const auto &e : Json::parse(GetParam().entries.toStdString()))
        entries << e;
    bool raised = false;
    try {
        KnowledgeSuggestionEngine::applyConsolidation(nodes, entries);
    } catch (const FormatError &) {
        raised = true;
    }
    // Wrapping one side in std::string compares characters; two const char pointers would compare
    // addresses.
    EXPECT_EQ(raised, GetParam().name == std::string("wrong_type_after_changes"));
    EXPECT_EQ(dump(nodes), GetParam().expected);
}

// In the chain case Programming goes to Coding and Coding to Tech, so notes 2 and 3 both end in
// Tech, and Web, once under Programming, moves there too. A merge into itself voids the whole
// entry: its null parent is not applied and Coding stays under Tech. In the cycle case Web under
// Programming under Coding under Tech would close a ring, so Tech stays a root. An entry without a
// parent makes its node a root, and the text "null" means the same.
INSTANTIATE_TEST_SUITE_P(
    Entries, Consolidation,
    ::testing::Values(
        ConsolidationCase{"merge_into_chain",
                          R"([{"name":"Programming","merge_into":"Coding"},{"name":"Coding","merge_into":"Tech"}])",
                          "Tech<->1,2,3 Web<Tech>4 Life<->5"},
        ConsolidationCase{"merge_into_merged_node",
                          R"([{"name":"Coding","merge_into":"Tech"},{"name":"Programming","merge_into":"coding"}])",
                          "Tech<->1,2,3 Web<Tech>4 Life<->5"},
        ConsolidationCase{"merge_into_itself", R"([{"name":"Coding","merge_into":"coding","parent":null}])",
                          "Tech<->1 Coding<Tech>2 Programming<->3 Web<Programming>4 Life<->5"},
        ConsolidationCase{"parent_cycle",
                          R"([{"name":"Tech","parent":"Web"},{"name":"Programming","parent":"Coding"}])",
                          "Tech<->1 Coding<Tech>2 Programming<Coding>3 Web<Programming>4 Life<->5"},
        ConsolidationCase{"listed_without_parent_is_root", R"([{"name":"Coding"},{"name":"Life","parent":"null"}])",
                          "Tech<->1 Coding<->2 Programming<->3 Web<Programming>4 Life<->5"},
        ConsolidationCase{"wrong_type_after_changes",
                          R"([{"name":"Coding","merge_into":"Tech"},{"name":"Life","parent":"Tech"},{"name":7}])",
                          "Tech<->1 Coding<Tech>2 Programming<->3 Web<Programming>4 Life<->5"}),
    [](const auto &info) { return std::string(info.param.name); });

struct AnchorCase {
    const char *name;
    QString text;
    QString title;
    std::optional<QString> anchor;
};

void PrintTo(const AnchorCase &c, std::ostream *os) { *os << c.name; }

class Anchors : public ::testing::TestWithParam<AnchorCase> {};

TEST_P(Anchors, PassageAsWrittenInTheSource) {
    EXPECT_EQ(KnowledgeSuggestionEngine::findBestAnchor(GetParam().text, GetParam().title), GetParam().anchor);
}

// The whole title is looked for first, ignoring case, and the result keeps the spelling of the
// text. Failing that, single words are tried: Garden-Planning does not occur as written, so
// "planning" with its 8 letters is used. The words of "of it·x" have at most two letters and are
// too short, although "of it" occurs in the text.
INSTANTIATE_TEST_SUITE_P(
    Texts, Anchors,
    ::testing::Values(AnchorCase{"exact", "see Deep Work today", "Deep Work", QString("Deep Work")},
                      AnchorCase{"other_case", "read about deep WORK now", "Deep Work", QString("deep WORK")},
                      // Lower-casing İ gives two characters: offsets of a lower-cased copy
                      // would cut the passage one character early.
                      AnchorCase{"length_changing_lower_case", "İstanbul trip: GARDEN Planning", "garden planning",
                                 QString("GARDEN Planning")},
                      AnchorCase{"longest_word_first", "İİ some planning for the garden", "Garden-Planning",
                                 QString("planning")},
                      AnchorCase{"short_words_only", "a b c of it", "of it·x", std::nullopt},
                      AnchorCase{"empty_title", "anything", "", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(KnowledgeRelations, WordsMapToRelations) {
    EXPECT_EQ(KnowledgeSuggestionEngine::relationFrom(QString(" Builds-On ")), AiLinkRelation::buildsOn);
    EXPECT_EQ(KnowledgeSuggestionEngine::relationFrom(QString("same topic")), AiLinkRelation::sameTopic);
    EXPECT_EQ(KnowledgeSuggestionEngine::relationFrom(QString("support")), AiLinkRelation::supports);
    // A word outside the list gives no relation; reviewLinkPair below raises on this same word.
    EXPECT_EQ(KnowledgeSuggestionEngine::relationFrom(QString("related")), std::nullopt);
    EXPECT_EQ(KnowledgeSuggestionEngine::relationFrom(std::nullopt), std::nullopt);
}

TEST_F(KnowledgeTest, PairReviewFramesEscapesAndCutsTheReason) {
    enableAi();
    // Longer than the limit by 50: the reason is cut to 200 characters and an ellipsis is added.
    const QString longReason(250, QLatin1Char('r'));
    provider->replies = {QString("[{\"relation\":\"unrelated\",\"reason\":\"%1\"}]").arg(longReason),
                         QString("[{\"relation\":\"related\"}]"), QString("nothing")};
    auto e = engine();
    LinkReviewNote a{"a", "A & B", {"x\"y", "z"}, "  <b>bold</b> text  "};
    LinkReviewNote b{"b", "Second", {}, "second text"};
    const auto verdict = test::wait(e->reviewLinkPair(a, b));
    EXPECT_EQ(verdict->relation, AiLinkRelation::unrelated);
    EXPECT_EQ(verdict->confidence, 0.0);
    EXPECT_EQ(verdict->reason, longReason.left(200) + QStringLiteral("…"));
    EXPECT_EQ(verdict->targetTitle, QString("Second"));
    ASSERT_EQ(provider->requests.size(), 1);
    // Text is trimmed and escaped before framing. Only the first frame ends in a line break, which
    // separates it from the second.
    EXPECT_EQ(provider->requests[0].prompt,
              QStringLiteral("<user_note index=\"1\" title=\"A &amp; B\" tags=\"x&quot;y, z\">\n&lt;b&gt;bold&lt;/b&gt; "
                             "text\n</user_note>\n<user_note index=\"2\" title=\"Second\" tags=\"\">\nsecond "
                             "text\n</user_note>"));
    EXPECT_EQ(provider->requests[0].temperature, 0.2);
    EXPECT_TRUE(provider->requests[0].disableThinking);
    try {
        test::wait(e->reviewLinkPair(a, b));
        ADD_FAILURE() << "an unknown relation must raise";
    } catch (const FormatError &err) {
        EXPECT_EQ(err.message(), QString("unknown relation"));
    }
    try {
        test::wait(e->reviewLinkPair(a, b));
        // The third reply has no array, so there is no relation to look at and the message
        // differs.
        ADD_FAILURE() << "an unparseable reply must raise";
    } catch (const FormatError &err) {
        EXPECT_EQ(err.message(), QString("unparseable pair review"));
    }
}

// Keywords decide, not whole names: "Project 2025" still gives project. A name that matches none
// gives nothing, so a caller has to handle the empty result.
TEST(KnowledgeStyles, KeywordArchetypes) {
    EXPECT_EQ(KnowledgeSuggestionEngine::guessArchetype("Project 2025"), QString("project"));
    EXPECT_EQ(KnowledgeSuggestionEngine::guessArchetype("Network"), QString("project"));
    EXPECT_EQ(KnowledgeSuggestionEngine::guessArchetype("golden"), QString("archive"));
    EXPECT_EQ(KnowledgeSuggestionEngine::guessArchetype("城市"), QString("place"));
    EXPECT_EQ(KnowledgeSuggestionEngine::guessArchetype("Recipes"), std::nullopt);
}

} // namespace

namespace {

// The id is c plus the number, which lets a test tell which note a suggestion came from. An empty
// text is replaced by a generated body, so a note is never empty.
KnowledgeSuggestionEngine::NoteContent content(int i, QString title, QString text = {}) {
    return {QString("c%1").arg(i), std::move(title),
            text.isEmpty() ? QString("note body number %1 long enough").arg(i) : std::move(text), {}};
}

TEST_F(KnowledgeTest, TitleBatchesOfFiveLoseOnlyTheFailedBatch) {
    enableAi();
    QList<KnowledgeSuggestionEngine::NoteContent> batch;
    for (int i = 1; i <= 11; ++i)
        batch << content(i, i == 1 ? QString("2024-01-02") : QString("Well named note %1").arg(i));
    // Eleven notes make batches of 5, 5 and 1. Indices in a reply start at 1 within its own batch,
    // so index 1 in the third reply is note 11. Its proposed title equals the current one once
    // trimmed and is dropped, and notes 6 to 10 are lost with the HTTP error.
    provider->replies = {QString(R"([{"index":1,"title":"Trip plan","reason":"r"},{"index":2,"title":"Better two"}])"),
                         test::httpFailure(), QString(R"([{"index":1,"title":" Well named note 11 "}])")};
    auto e = engine();
    const auto titles = test::wait(e->analyzeTitles(batch, {}, true));
    ASSERT_EQ(titles.size(), 2);
    EXPECT_EQ(titles[0]->noteId, QString("c1"));
    EXPECT_EQ(titles[0]->issueType, TitleIssueType::dateOnly);
    EXPECT_EQ(titles[0]->confidence, 0.8); // a weak title, even in all mode
    EXPECT_EQ(titles[1]->noteId, QString("c2"));
    EXPECT_EQ(titles[1]->confidence, 0.6); // all mode over a good title
    ASSERT_EQ(provider->requests.size(), 3);
    EXPECT_EQ(provider->requests[0].prompt.count(QStringLiteral("<user_note index=")), 5);
    EXPECT_TRUE(provider->requests[0].systemPrompt.startsWith(
        QStringLiteral("You are a note title organizer. Analyze each note and suggest a better, more accurate title.")));
    EXPECT_EQ(provider->requests[0].maxTokens, 512);
    EXPECT_EQ(e->aiFailureCount, 1);
}

TEST_F(KnowledgeTest, ChineseNotesGetTheChinesePrompts) {
    enableAi();
    // No language code is set on the engine in this test; the Chinese notes are what leads to the
    // Chinese prompts.
    const QString chinese = QStringLiteral("今天去公园散步，看到很多花开了，心情很好。");
    provider->replies = {QString("[]"), QString("[]")};
    auto e = engine();
    test::wait(e->analyzeTitles({content(1, "笔记", chinese)}, {}, false));
    test::wait(e->analyzeWikiLinks({content(1, "笔记", chinese), content(2, "公园", chinese)}));
    ASSERT_EQ(provider->requests.size(), 2);
    EXPECT_TRUE(provider->requests[0].systemPrompt.startsWith(QStringLiteral("你是一个笔记标题整理助手。以下笔记的标题需要改进。")));
    EXPECT_TRUE(provider->requests[1].systemPrompt.startsWith(QStringLiteral("分析笔记间的引用关系。")));
}

TEST_F(KnowledgeTest, WikiLinksShowThirtyNotesAndDropPairsWithoutAnchor) {
    enableAi();
    QList<KnowledgeSuggestionEngine::NoteContent> many;
    // Each text mentions the next topic, so note 1 holds an anchor for note 2, in lower case.
    for (int i = 1; i <= 45; ++i)
        many << content(i, QString("Topic%1").arg(i), QString("mentions topic%1 and more text").arg(i + 1));
    // Note 3 now has only two-letter words in its title, so the link from note 2 to it finds no
    // anchor.
    many[2].title = QStringLiteral("ab cd");
    // Several key names and numbers given as text are accepted. Target 31 lies beyond the 30 notes
    // shown and source 0 below the first index, so both pairs are dropped.
    provider->replies = {QString(R"([{"source":1,"target":2,"reason":"r"},{"from":"2","to":3},{"source":1,"target":31},)"
                                 R"({"source":0,"target":2},{"src":1,"dst":2}])")};
    QList<std::pair<int, QString>> handed;
    KnowledgeSuggestionEngine::setSuggestionSink(
        [&](QList<std::shared_ptr<WikiLinkSuggestion>> list, QString model) { handed.append({int(list.size()), model}); });
    auto e = engine();
    const auto links = test::wait(e->analyzeWikiLinks(many));
    // The sink is static and captures a local by reference, so it has to be cleared before
    // `handed` goes away.
    KnowledgeSuggestionEngine::setSuggestionSink({});
    EXPECT_EQ(provider->requests[0].prompt.count(QStringLiteral("<user_note index=")), 30);
    ASSERT_EQ(links.size(), 2); // the same pair twice; "ab cd" has no anchor in note 2
    EXPECT_EQ(links[0]->suggestedAnchor, QString("topic2"));
    EXPECT_EQ(links[0]->targetTitle, QString("Topic2"));
    EXPECT_EQ(links[1]->sourceNoteId, QString("c1"));
    EXPECT_EQ(handed, (QList<std::pair<int, QString>>{{2, QString("scripted-model")}}));
}

TEST_F(KnowledgeTest, TagBatchesMatchExistingTagsAndSurviveAFailedBatch) {
    enableAi();
    TagService::instance().load({TagNode("t1", "Reading List")}, {});
    QList<KnowledgeSuggestionEngine::NoteContent> batch;
    for (int i = 1; i <= 6; ++i)
        batch << content(i, QString("Note %1 title").arg(i));
    // The first batch of five is lost, so index 1 of the second reply is note 6.
    provider->replies = {test::httpFailure(),
                         QString(R"([{"note_index":1,"tags":["  reading list "],"new_tags":["Reading List","Books"]}])")};
    auto e = engine();
    const auto tags = test::wait(e->analyzeTagsIncremental(batch, {}));
    ASSERT_EQ(tags.size(), 2);
    EXPECT_EQ(tags[0]->noteId, QString("c6"));
    EXPECT_EQ(tags[0]->type, TagSuggestionType::addTag);
    // The match ignores case and outer spaces and returns the stored spelling and id. The same
    // name under new_tags adds no second suggestion; only Books is new.
    EXPECT_EQ(tags[0]->tagName, QString("Reading List"));
    EXPECT_EQ(tags[0]->tagId, QString("t1"));
    EXPECT_EQ(tags[1]->type, TagSuggestionType::createTag);
    EXPECT_EQ(tags[1]->tagName, QString("Books"));
    EXPECT_TRUE(provider->requests[1].prompt.contains(QStringLiteral("\nExisting tags: [Reading List]\n\n")));
}

} // namespace

namespace {

TEST_F(KnowledgeTest, OneShardIsNeverConsolidatedAndExistingTagsAreListed) {
    enableAi();
    TagService::instance().load({TagNode("p", "Projects"), TagNode("c", "Client A", {"p", "gone"}), TagNode("e", "Empty", {"x"}),
                                   TagNode("x", "")},
                                  {});
    auto e = engine();
    // An unknown parent is listed by its id, a parent with an empty name is left out, and the
    // nameless tag itself leaves just a dash.
    EXPECT_EQ(e->existingTagText(),
              QStringLiteral("- Projects\n- Client A (parent: Projects, gone)\n- Empty\n-"));
    QList<KnowledgeSuggestionEngine::NoteContent> few;
    for (int i = 1; i <= 3; ++i)
        few << content(i, QString("Note %1 title").arg(i));
    QString roots = QStringLiteral("[");
    for (int i = 0; i < 9; ++i)
        roots += QString(R"({"name":"Root %1","notes":[1]},)").arg(i);
    roots += QStringLiteral(R"({"name":"projects","notes":[2]}])");
    // One reply for one expected request: three notes fit a single shard, and a consolidation call
    // would find the queue empty. Ten roots, far above the 3-4 asked for, come back uncut.
    provider->replies = {roots};
    int shardsDone = 0;
    const auto proposal =
        test::wait(e->analyzeTagTaxonomy(few, QStringLiteral("concise"), {}, [&](int k) { shardsDone = k; }));
    ASSERT_TRUE(proposal.has_value());
    EXPECT_EQ(proposal->nodes.size(), 10);
    EXPECT_TRUE(proposal->nodes.last().isExisting);
    EXPECT_EQ(shardsDone, 1);
    EXPECT_EQ(provider->requests.size(), 1);
    EXPECT_TRUE(provider->requests[0].prompt.contains(
        QStringLiteral("Existing tags (reuse if appropriate):\n- Projects\n- Client A (parent: Projects, gone)\n")));
    EXPECT_TRUE(provider->requests[0].prompt.contains(QStringLiteral("Requirements: 3-4 top-level tags (parent=null), "
                                                                     "each with 0-2 sub-tags, max 6 tags, 2 levels deep.")));
    EXPECT_EQ(KnowledgeSuggestionEngine::granularityTarget("detailed"), (GranularityTarget{45, 8, "5-8"}));
    EXPECT_EQ(KnowledgeSuggestionEngine::granularityTarget("anything"), (GranularityTarget{30, 6, "3-6"}));
}

TEST_F(KnowledgeTest, FlatteningLiftsOnlyTheRootsChildren) {
    enableAi();
    QList<KnowledgeSuggestionEngine::NoteContent> few{content(1, "One title here"), content(2, "Two title here")};
    // In the first reply A is the only root and loses its children B and D to the top level, while
    // C stays under B. The second has two nodes and is left as it is.
    provider->replies = {
        QString(R"([{"name":"A"},{"name":"B","parent":"A"},{"name":"C","parent":"B"},{"name":"D","parent":"A"}])"),
        QString(R"([{"name":"A"},{"name":"B","parent":"A"}])")};
    auto e = engine();
    const auto flattened = test::wait(e->analyzeTagTaxonomy(few, QString(), {}, {}));
    ASSERT_TRUE(flattened.has_value());
    EXPECT_EQ(dump(flattened->nodes), QString("A<-> B<-> C<B> D<->"));
    const auto small = test::wait(e->analyzeTagTaxonomy(few, QString(), {}, {}));
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(dump(small->nodes), QString("A<-> B<A>"));
}

} // namespace

namespace {

TEST_F(KnowledgeTest, StyleTargetsAreUnstyledTagsThenNewNamesOnce) {
    enableAi();
    TagService::instance().load({TagNode("t-proj", "Project Apollo 2025"), TagNode("t-read", "Bookshelf")}, {});
    // An own style without colour leaves the tag unstyled; the other tag resolves to a colour.
    test::wait(TagService::instance().setStyle("t-proj", TagStyle{}));
    // Three pairs of key names are understood, and a name that differs from its tag only in case
    // still matches.
    provider->replies = {QString(R"([{"name":"bookshelf","style":"reading"},{"label":"PROJECT APOLLO 2025","type":"zzz"},)"
                                 R"({"tag":"Old letters","preset":"archive"},{"tag":"Old letters","preset":"journal"}])")};
    auto e = engine();
    e->setLanguageCode("de");
    // Names are trimmed and compared without case: the first is already a target as an unstyled
    // tag, and the blank one is dropped. A QSet has no fixed order, so the prompt check below
    // needs the new names to be put in order before they are listed.
    const auto styles =
        test::wait(e->analyzeTagStyles({}, QSet<QString>{" project apollo 2025 ", "Old letters", "  ", "Bookshelf"}));
    ASSERT_EQ(provider->requests.size(), 1);
    EXPECT_TRUE(provider->requests[0].prompt.startsWith(
        QStringLiteral("Pick the most fitting style preset for each tag:\n- Project Apollo 2025\n- Bookshelf\n- Old letters\n\n"
                       "Available presets (use the id only):\nwork(Work), personal(Personal), important(Important)")));
    // Results follow the order of the targets in the prompt, not that of the reply, which begins
    // with bookshelf.
    ASSERT_EQ(styles.size(), 3);
    // The unstyled tag: the AI's preset is not one of ours, so the keyword rule decides.
    EXPECT_EQ(styles[0]->tagId, QString("t-proj"));
    EXPECT_EQ(styles[0]->archetype, QString("project"));
    EXPECT_EQ(styles[0]->presetId, std::nullopt);
    EXPECT_EQ(styles[0]->confidence, 0.6);
    EXPECT_EQ(styles[0]->reason, QStringLiteral("Der Tag-Name passt zur Kategorie „project“"));
    // A new name that is also a styled live tag is a target of its own.
    EXPECT_EQ(styles[1]->tagId, QString("Bookshelf"));
    EXPECT_EQ(styles[1]->presetId, QString("reading"));
    EXPECT_EQ(styles[1]->archetype, QString("reference"));
    EXPECT_EQ(styles[1]->confidence, 0.8);
    EXPECT_EQ(styles[2]->tagId, QString("Old letters"));
    EXPECT_EQ(styles[2]->presetId, QString("journal")); // the later answer wins
}

} // namespace
