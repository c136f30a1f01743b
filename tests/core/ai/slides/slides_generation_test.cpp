/*
 * Drives slide generation from topic to finished deck with scripted replies. A run first asks for
 * an outline and then for the filled slides, so the tests queue the outline reply first and the
 * deck replies after it. Tests about the first prompt answer with an empty object, which ends the
 * run after one request and leaves that prompt to be read. Parameterised suites cover the retry,
 * the prompt language, the slide count and the digest of long sources, while two tests call the
 * service directly for source selection and the digest.
 */
#include "slides_fixture.h"

using namespace zd;
using namespace zd::test;

namespace {

// No provider is configured in either run. The blank topic still reports the topic, so that check
// comes first; with the default topic the missing provider is reported.
TEST_F(SlidesTest, ABlankTopicFailsBeforeTheProviderIsLookedAt) {
    EXPECT_EQ(run({}, "en", {}, std::nullopt, "   ").error, std::optional<QString>("topic is required"));
    EXPECT_EQ(run().error, std::optional<QString>("AI provider is not configured"));
}

TEST_F(SlidesTest, AGeneratedDeckIsCleanedResolvedAndCounted) {
    enableAi();
    addNote("cats", "About cats", "Cats sleep sixteen hours a day.");
    addNote("dogs", "About dogs", "Dogs bark.");
    addDocument("cats", {"#Sleeping", "img:cat.png|A cat asleep"});
    // One reply with many faults at once: a code fence around the JSON, a blank title, a script
    // element, a layout other than the outline's, seven bullets, an event attribute, and source
    // references that are unknown, repeated or not in the given form.
    const QString deck = QStringLiteral(
        "```json\n"
        R"({"title":"  ","slides":[{"id":"s1","layout":"cover","title":"Cats <script>alert(1)</script>rule"},)"
        R"({"id":"s2","layout":"timeline","title":"Cats sleep","bullets":[{"text":"a"},{"text":"b"},{"text":"c"},)"
        R"({"text":"d"},{"text":"e"},{"text":"f"},{"text":"g"}],"speaker_notes":"S <b onclick='x()'>bold</b>",)"
        R"("source_note_ids":["nr_1","dogs","nr_7","nr_1"],"media":{"image_ref":"img_0","caption":" Asleep ","fit":"cover"}},)"
        R"({"id":"s3","layout":"closing","title":"Thanks"}]})"
        "\n```");
    // Consumed in order: the outline answers the first request, the deck the second.
    provider->replies = {QString(kOutline), deck};
    const SlidesGenerationResult r = run({"cats", "dogs"});
    ASSERT_FALSE(r.error) << r.error->toStdString();
    ASSERT_TRUE(r.deck);
    const Json &d = r.deck->get();
    EXPECT_EQ(r.slideCount, 3);
    EXPECT_TRUE(r.warnings.isEmpty());
    // The deck's own title is just blanks, so the outline's title takes its place.
    EXPECT_EQ(d["title"], "Outline title");
    EXPECT_EQ(d["version"], 1);
    EXPECT_EQ(d["theme"], "editorial");
    EXPECT_EQ(d["aspect_ratio"], "16:9");
    // The script element goes together with its content, not just its tags.
    EXPECT_EQ(d["slides"][0]["title"], "Cats rule");
    const Json &s2 = d["slides"][1];
    // The reply says timeline; the expected layout is the one the outline gave this slide.
    EXPECT_EQ(s2["layout"], "bullets");
    // Seven bullets were sent and five are kept.
    EXPECT_EQ(s2["bullets"].size(), 5u);
    // The tag stays and its onclick attribute goes, which leaves the blank before the bracket.
    EXPECT_EQ(s2["speaker_notes"], "S <b >bold</b>");
    // nr_1 is the second note passed to run, dogs. nr_7 points past the two notes and is dropped,
    // and the id appears once although nr_1 was given twice. The outline's nr_0 is not added.
    EXPECT_EQ(s2["source_note_ids"], J(R"(["dogs"])"));
    // The alias img_0 is turned back into the stored resource id, and the caption is trimmed.
    EXPECT_EQ(s2["media"], J(R"({"resource_id":"cat.png","caption":"Asleep","fit":"cover"})"));
    EXPECT_EQ(d["slides"][0]["source_note_ids"], Json::array());
    // Maps the slide to the note that holds its image. Here that is cats, although the slide's
    // text names dogs as its source.
    EXPECT_EQ(r.mediaRefs, (QHash<QString, QString>{{"s2", "cats"}}));

    const QList<AiRequest> steps = stepRequests();
    ASSERT_EQ(steps.size(), 2);
    // The model sees references and aliases, never the note or resource ids.
    EXPECT_TRUE(steps[0].prompt.contains("- \"About cats\" (id: nr_0)\n  Content: Cats sleep sixteen hours a day."));
    // The label joins the image's alt text with the heading that stands before it in the document.
    EXPECT_TRUE(steps[0].prompt.contains("- img_0（from nr_0）: A cat asleep — Sleeping"));
    EXPECT_FALSE(steps[0].prompt.contains("cat.png"));
    EXPECT_EQ(steps[0].maxTokens, std::optional<int>(1500));
    EXPECT_EQ(steps[1].maxTokens, std::optional<int>(4000));
    EXPECT_EQ(steps[0].temperature, std::optional<double>(0.7));
    EXPECT_FALSE(steps[0].model);
    EXPECT_TRUE(steps[1].prompt.startsWith("Topic: Cats\n\nApproved outline (keep order, layout and source_note_ids; fill "
                                           "each slide's content):\n[{\"id\":\"s1\""));
    // Two notes and no wished count give the range for few sources.
    EXPECT_TRUE(steps[0].systemPrompt.contains("8-15 slides; open with cover, end with closing."));
}

// One scripted course of the second step. The outline reply is always the same good one, so the
// differences between cases come from the deck replies.
struct AttemptCase {
    const char *name;
    QList<QString> stepB;
    QString error; // empty: accepted
    int stepBRequests;
    QString feedback; // start of the second attempt's feedback
};

// Without this, GoogleTest would print the bytes of the struct as the parameter's value.
void PrintTo(const AttemptCase &c, std::ostream *os) { *os << c.name; }

class SlidesAttempts : public SlidesTest, public ::testing::WithParamInterface<AttemptCase> {};

TEST_P(SlidesAttempts, StepBIsRetriedOnceWithTheViolationsSpelledOut) {
    const AttemptCase &c = GetParam();
    enableAi();
    provider->replies = {QString(kOutline)};
    // Exactly as many replies are queued as the case expects requests; one more request would find
    // the queue empty and fail the run.
    for (const QString &reply : c.stepB)
        provider->replies.push_back(reply);
    const SlidesGenerationResult r = run();
    EXPECT_EQ(r.error.value_or(QString()), c.error);
    // A deck and an error exclude each other: the result has a deck exactly when no error is
    // expected.
    EXPECT_EQ(r.deck.has_value(), c.error.isEmpty());
    if (!c.error.isEmpty()) {
        EXPECT_EQ(r.slideCount, 0);
        EXPECT_TRUE(r.mediaRefs.isEmpty());
    }
    const QList<AiRequest> steps = stepRequests();
    // The outline request plus those of the second step. Fatal, because the last element is read
    // below.
    ASSERT_EQ(steps.size(), 1 + c.stepBRequests);
    // The feedback must open a new paragraph of the last request's system prompt. Where no
    // feedback is expected, the phrase that introduces it must be absent.
    if (!c.feedback.isEmpty())
        EXPECT_TRUE(steps.last().systemPrompt.contains("\n\n" + c.feedback)) << steps.last().systemPrompt.toStdString();
    else
        EXPECT_FALSE(steps.last().systemPrompt.contains("Your previous output"));
}

// Three outcomes are told apart. A deck that breaks a hard rule is retried once and then refused;
// in kBrokenDeck the faulty slide is the sole one, hence slides[0]. A deck of titles alone is
// retried once but then accepted. A reply that is no JSON object ends the run at once with a
// single request. Cover and closing slides need no speaker notes, so a deck of just these passes.
INSTANTIATE_TEST_SUITE_P(
    Attempts, SlidesAttempts,
    ::testing::Values(
        AttemptCase{"valid_first_time", {kGoodDeck}, QString(), 1, QString()},
        AttemptCase{"broken_twice", {kBrokenDeck, kBrokenDeck}, "Generated deck failed quality gates (retried once)", 2,
                    "Your previous output violated hard constraints, fix them: slides[0].speaker_notes: speaker_notes is "
                    "required for content layouts. Every slide"},
        AttemptCase{"broken_then_valid", {kBrokenDeck, kGoodDeck}, QString(), 2, "Your previous output violated"},
        AttemptCase{"title_only_twice_is_accepted", {kTitleOnlyDeck, kTitleOnlyDeck}, QString(), 2,
                    "Your previous output left most slides title-only."},
        AttemptCase{"cover_and_closing_only",
                    {R"({"slides":[{"layout":"cover","title":"A"},{"layout":"closing","title":"B"}]})"}, QString(), 1,
                    QString()},
        AttemptCase{"array_is_no_answer", {"[1,2]"}, "AI returned no slide content", 1, QString()},
        AttemptCase{"not_json_is_no_answer", {"Sure! Here is the deck"}, "AI returned no slide content", 1, QString()}),
    [](const auto &info) { return std::string(info.param.name); });

// The title is a number where text is needed. Such an error has no message meant for users, so the
// result names the C++ type, unlike a provider's failure, whose message is passed on as it is.
TEST_F(SlidesTest, AFailureOfTheTypeOfErrorNamesTheErrorKind) {
    enableAi();
    provider->replies = {QString(kOutline), QString(R"({"slides":[{"layout":"cover","title":5}]})")};
    const SlidesGenerationResult r = run();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(*r.error, QStringLiteral("generation failed: zd::FormatError"));
}

TEST_F(SlidesTest, OutlineAndProviderFailuresComeBackInTheResult) {
    enableAi();
    // An outline without slides stops the run before the second step, so one reply is enough.
    provider->replies = {QString(R"({"title":"x","slides":[]})")};
    EXPECT_EQ(run().error, std::optional<QString>("AI returned an empty outline"));
    // Replaces the queue of the same provider, so enableAi need not be called again.
    provider->replies = {providerFailure("upstream refused")};
    EXPECT_EQ(run().error, std::optional<QString>("upstream refused"));
}

struct LanguageCase {
    const char *name;
    QString code;
    QString systemStart;
    QString languageLine; // empty: none
    QString emptyOutline;
};

void PrintTo(const LanguageCase &c, std::ostream *os) { *os << c.name; }

class SlidesLanguages : public SlidesTest, public ::testing::WithParamInterface<LanguageCase> {};

// The empty object ends each run at the outline, so one request is recorded and the error text
// shows which language was chosen.
TEST_P(SlidesLanguages, OnlyTheExactChineseCodeSelectsTheChinesePrompts) {
    const LanguageCase &c = GetParam();
    enableAi();
    provider->replies = {QString("{}")};
    EXPECT_EQ(run({}, c.code).error, std::optional<QString>(c.emptyOutline));
    ASSERT_EQ(provider->requests.size(), 1);
    const QString system = provider->requests[0].systemPrompt;
    EXPECT_TRUE(system.startsWith(c.systemStart)) << system.toStdString();
    if (c.languageLine.isEmpty())
        EXPECT_FALSE(system.contains("\n- Write the deck title"));
    else
        EXPECT_TRUE(system.endsWith(c.languageLine));
}

// zh-CN is treated as a language without its own prompts: English prompt, no line about the
// language of titles, English error. German combines the English prompt with such a line and a
// German error message.
INSTANTIATE_TEST_SUITE_P(
    Languages, SlidesLanguages,
    ::testing::Values(LanguageCase{"zh", "zh", "你是专业演示文稿的结构规划师。第一步只谋篇，不写正文。", QString(),
                                   "AI 未能规划出幻灯片骨架"},
                      LanguageCase{"zh_CN", "zh-CN", "You are a presentation architect.", QString(),
                                   "AI returned an empty outline"},
                      LanguageCase{"de", "de", "You are a presentation architect.",
                                   "\n- Write the deck title, subtitle and every slide title in German.",
                                   "Die KI hat keine Gliederung geliefert"},
                      LanguageCase{"en", "en", "You are a presentation architect.", QString(),
                                   "AI returned an empty outline"}),
    [](const auto &info) { return std::string(info.param.name); });

struct CountCase {
    const char *name;
    std::optional<int> wished;
    int notes;
    QString phrase;
};

void PrintTo(const CountCase &c, std::ostream *os) { *os << c.name; }

class SlidesCounts : public SlidesTest, public ::testing::WithParamInterface<CountCase> {};

// The result of the run is of no interest; the phrase is read from the prompt of the outline
// request. The dash before it and the words after it pin both of its ends.
TEST_P(SlidesCounts, TheSlideCountPhraseFollowsTheClampedTargetOrTheSourceCount) {
    const CountCase &c = GetParam();
    enableAi();
    QStringList ids;
    for (int i = 0; i < c.notes; ++i) {
        addNote(QString("n%1").arg(i), "T", "short");
        ids << QString("n%1").arg(i);
    }
    provider->replies = {QString("{}")};
    run(ids, "en", {}, c.wished);
    ASSERT_FALSE(provider->requests.isEmpty());
    EXPECT_TRUE(provider->requests[0].systemPrompt.contains("- " + c.phrase + "; open with cover"));
}

// Wished counts are moved into the range from 4 to 30, so 2 becomes 4 and 50 becomes 30. Without a
// wish the number of notes decides, and 8 and 9 lie on either side of the border.
INSTANTIATE_TEST_SUITE_P(Counts, SlidesCounts,
                         ::testing::Values(CountCase{"two_becomes_four", 2, 0, "target about 4 slides (±2)"},
                                           CountCase{"fifty_becomes_thirty", 50, 0, "target about 30 slides (±2)"},
                                           CountCase{"eight_notes", std::nullopt, 8, "8-15 slides"},
                                           CountCase{"nine_notes", std::nullopt, 9, "10-20 slides"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SlidesTest, SourcesAreCappedAtTenWithoutTagsAndTwentyWithThem) {
    QStringList ids;
    for (int i = 0; i < 25; ++i) {
        addNote(QString("n%1").arg(i), "T", "x");
        ids << QString("n%1").arg(i);
    }
    ids << "missing";
    protectedIds = {"n1"};
    // Twelve ids go in, n0 to n11. Without the protected n1 eleven remain, and the limit without
    // tags cuts them to ten.
    const QStringList plain = wait(slides.resolveNoteIds(ids.mid(0, 12), QString(), {}, AiReader::inAppAi, std::nullopt));
    EXPECT_EQ(plain.size(), 10);
    EXPECT_FALSE(plain.contains("n1"));
    // The tag brings n12 to n24 and one id with no entry. With the eleven usable selected notes
    // that makes 11 + 13 = 24 candidates, cut to twenty.
    tagged.insert("pets", ids.mid(12));
    // The blanks around the tag must be trimmed, because the fixture stores it as "pets". Selected
    // notes come before tagged ones, so n0 stays first.
    const QStringList withTag =
        wait(slides.resolveNoteIds(ids.mid(0, 12), QString(), {" pets "}, AiReader::inAppAi, std::nullopt));
    EXPECT_EQ(withTag.size(), 20);
    EXPECT_EQ(withTag.first(), "n0");
    EXPECT_FALSE(withTag.contains("missing"));
}

TEST_F(SlidesTest, WithoutSelectionThePreferredNoteOrTheTopicGroundsTheDeck) {
    enableAi();
    addNote("open", "Open note", "Lions are big cats.");
    addNote("other", "Other", "A note about Cats and naps.");
    // Each run uses one of these and stops at the outline, so requests[0], [1] and [2] belong to
    // the first, second and third run.
    provider->replies = {QString("{}"), QString("{}"), QString("{}")};
    run({}, "en", {}, std::nullopt, "Cats", QString("open"));
    EXPECT_TRUE(provider->requests[0].prompt.contains("(id: nr_0)\n  Content: Lions are big cats."));
    EXPECT_FALSE(provider->requests[0].prompt.contains("A note about"));
    // The last argument asks for grounding by the topic. The search ignores case, so both notes
    // match "Cats"; the check looks for the one that was not used in the first run.
    run({}, "en", {}, std::nullopt, "Cats", std::nullopt, true);
    EXPECT_TRUE(provider->requests[1].prompt.contains("Content: A note about Cats and naps."));
    // With no selection, no preferred note and no grounding, the prompt is the bare topic,
    // although matching notes exist.
    run({}, "en", {}, std::nullopt, "Cats");
    EXPECT_EQ(provider->requests[2].prompt, "Topic: Cats");
}

struct DigestCase {
    const char *name;
    QList<int> lengths;
    bool summaryFails;
    int summaryRequests;
    QString expectedContent; // of the first note; "<N>" stands for N 'a's
};

void PrintTo(const DigestCase &c, std::ostream *os) { *os << c.name; }

class SlidesDigest : public SlidesTest, public ::testing::WithParamInterface<DigestCase> {};

// Calls the digest directly, so each recorded request is a request for a summary.
TEST_P(SlidesDigest, LongSourcesAreSummarisedOrCut) {
    const DigestCase &c = GetParam();
    enableAi();
    QStringList ids;
    for (int i = 0; i < c.lengths.size(); ++i) {
        ids << QString("n%1").arg(i);
        addNote(ids.last(), "T", QString(c.lengths[i], u'a'));
    }
    // The conversion to ScriptedAnswer gives both branches the same type, which the conditional
    // operator needs.
    for (int i = 0; i < c.summaryRequests; ++i)
        provider->replies.push_back(c.summaryFails ? providerFailure("no summary") : ScriptedAnswer(QString("short summary")));
    const QString digest = wait(slides.buildSourceDigest(ids, false, false));
    EXPECT_EQ(provider->requests.size(), c.summaryRequests);
    QString expected = c.expectedContent;
    // Expands the shorthand for long texts: "<8000>..." becomes 8000 times the letter a, followed
    // by three dots.
    if (expected.startsWith(u'<')) {
        const int n = expected.mid(1, expected.indexOf(u'>') - 1).toInt();
        expected = QString(n, u'a') + expected.mid(expected.indexOf(u'>') + 1);
    }
    // With more than one note the content must be followed by a line break, so a text cut too late
    // would not match.
    EXPECT_TRUE(digest.contains("(id: nr_0)\n  Content: " + expected + (c.lengths.size() > 1 ? "\n" : "")))
        << digest.left(300).toStdString();
}

// A single note of 6000 is used whole and one of 9000 is summarised, or cut to 8000 when the
// summary fails. Two notes of 5000 are each summarised, though each is shorter than the 6000 a
// single note may have, and a failed summary leaves 1500 of each.
INSTANTIATE_TEST_SUITE_P(
    Digests, SlidesDigest,
    ::testing::Values(DigestCase{"one_of_6000_whole", {6000}, false, 0, "<6000>"},
                      DigestCase{"one_of_9000_summarised", {9000}, false, 1, "short summary"},
                      DigestCase{"one_of_9000_failed_cut", {9000}, true, 1, "<8000>..."},
                      DigestCase{"two_of_5000_summarised", {5000, 5000}, false, 2, "short summary"},
                      DigestCase{"two_of_5000_failed_cut", {5000, 5000}, true, 2, "<1500>..."}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
