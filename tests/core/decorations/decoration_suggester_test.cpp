// The sticker suggester: reading model answers, cleaning reasons, the local scoring and the
// fallback when the model fails, is slow or is not configured.
#include "core/decorations/decoration_suggester.h"

#include "core/ai/scripted_provider.h"
#include "core/stickers/sticker_pack_registry.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd::test {
namespace {

QStringList idsOf(const QList<DecorationSuggestion> &list) {
    QStringList out;
    for (const DecorationSuggestion &s : list)
        out << s.resourceId;
    return out;
}

// Builds an answer in the shape the parser reads: an object with a "suggestions" array of
// resourceId and reason pairs.
QString answerWith(const QStringList &ids) {
    Json items = Json::array();
    for (const QString &id : ids)
        items.push_back({{"resourceId", id.toStdString()}, {"reason", "fits"}});
    return QString::fromStdString(Json{{"suggestions", items}}.dump());
}

class DecorationSuggesterTest : public ::testing::Test {
protected:
    // The AI service and the suggester are shared by all tests in the process, so the
    // configuration, provider factory, jitter and time limit set by one test are put back here
    // before the next one runs.
    void TearDown() override {
        AiService &ai = AiService::instance();
        wait(ai.init(AiConfig::defaults()));
        ai.setProviderFactoryForTesting({});
        DecorationSuggester::instance().setJitterForTesting({});
        DecorationSuggester::instance().setTimeLimitForTesting(DecorationSuggester::kModelTimeLimit);
    }
    DecorationSuggester &suggester = DecorationSuggester::instance();
};

// One model answer, the number of suggestions wanted from it, and the ids that must come out in
// that order. An empty list means the answer is rejected or holds nothing usable.
struct ParseCase {
    const char *name;
    QString answer;
    int count;
    QStringList expected;
};

// An answer is thrown away when more than half of the ids looked at are unknown: 3 of 5 rejects
// it, while 2 of 4 still passes with the two known ids. Reading stops once enough known ids are
// found, so with a count of 2 the three unknown ids after them are not held against the answer.
TEST_F(DecorationSuggesterTest, ReadsModelAnswersAndRejectsMostlyUnknownIds) {
    const QList<ParseCase> cases = {
        {"fenced json block", "Here you go:\n```json\n" + answerWith({"sticker-heart", "stamp-done"}) + "\n```\nbye", 4,
         {"sticker-heart", "stamp-done"}},
        {"prose around the object", "Sure! " + answerWith({"tape-blue-solid"}) + " Enjoy.", 3, {"tape-blue-solid"}},
        {"3 of 5 unknown rejects all", answerWith({"sticker-heart", "nope-1", "stamp-new", "nope-2", "nope-3"}), 4, {}},
        {"2 of 4 unknown is accepted", answerWith({"sticker-heart", "nope-1", "stamp-new", "nope-2"}), 4,
         {"sticker-heart", "stamp-new"}},
        {"stops at the wanted count before later unknown ids",
         answerWith({"sticker-heart", "sticker-star", "nope-1", "nope-2", "nope-3"}), 2, {"sticker-heart", "sticker-star"}},
        {"no braces", "[\"sticker-heart\"]", 3, {}},
        {"brace order wrong", "} {", 3, {}},
        {"suggestions not an array", R"({"suggestions": {"resourceId": "sticker-heart"}})", 3, {}},
        {"not json", "{suggestions: [sticker-heart]}", 3, {}},
        {"elements without usable ids skipped",
         R"({"suggestions": [1, {"resourceId": ""}, {"resourceId": 5}, {"resourceId": "stamp-info", "reason": 7}]})", 3,
         {"stamp-info"}},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<DecorationSuggestion> out = suggester.parseLlmResponse(c.answer, c.count);
        EXPECT_EQ(idsOf(out), c.expected);
        // Each suggestion must carry the catalogue entry for its own id, because callers can read
        // the spec without looking it up again.
        for (const DecorationSuggestion &s : out)
            EXPECT_EQ(s.spec.resourceId, s.resourceId);
    }
    const QList<DecorationSuggestion> typed =
        suggester.parseLlmResponse(R"({"suggestions": [{"resourceId": "stamp-info", "reason": 7}]})", 1);
    ASSERT_EQ(typed.size(), 1);
    // A reason that is not a string becomes empty and does not cost the suggestion its place.
    EXPECT_EQ(typed[0].reason, QString());
    EXPECT_EQ(typed[0].toJson().dump(), R"({"resourceId":"stamp-info","reason":""})");
}

// A markdown link keeps its label and a bare address goes away, after which runs of white space
// shrink to one space. The limit is 100 characters, with a trim after the cut: 99 letters plus "
// b" make 101, the cut leaves 99 letters and a space, and the trim leaves 99.
TEST_F(DecorationSuggesterTest, CleansReasons) {
    const QString long150 = QString(150, u'a');
    const QList<std::pair<QString, QString>> cases = {
        {"  see [the docs](http://x.example/a) now ", "see the docs now"},
        {"visit https://evil.example/path?q=1 today", "visit today"},
        {"a\n\t  b", "a b"},
        {long150, QString(100, u'a')},
        {QString(99, u'a') + " b", QString(99, u'a')},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(DecorationSuggester::sanitizeReason(in), out) << in.toStdString();
}

TEST_F(DecorationSuggesterTest, FallbackScoresKeywordsAndKind) {
    // Jitter is added to the scores, so it is fixed at 0 to make the order repeatable.
    suggester.setJitterForTesting([] { return 0; });
    // Every category scores 3 for a plain note: the keyword alone decides the top.
    EXPECT_EQ(idsOf(suggester.fallback(1, "My BIRTHDAY party", NoteKind::Note)), QStringList{"sticker-celebration"});
    // "done" and "complete" give sticker-check 10; stamp-done gets 5 from "done".
    EXPECT_EQ(idsOf(suggester.fallback(2, "Done, complete.", NoteKind::Note)),
              (QStringList{"sticker-check", "stamp-done"}));
    // With no text no keyword can match, so the note kind alone decides: a journal must put the
    // mood category on top.
    const QList<DecorationSuggestion> journal = suggester.fallback(1, QString(), NoteKind::Journal);
    ASSERT_EQ(journal.size(), 1);
    EXPECT_EQ(journal[0].spec.category, StickerCategory::mood);
    EXPECT_EQ(DecorationSuggester::softKindMatch(NoteKind::Meeting).value(StickerCategory::stickyNote), 4);
    EXPECT_EQ(DecorationSuggester::softKindMatch(NoteKind::Reference).value(StickerCategory::season), 0);
    // Reasons are the catalogue descriptions.
    EXPECT_EQ(suggester.fallback(1, "birthday", NoteKind::Note)[0].reason,
              QStringLiteral("Celebration — congrats, milestone, party"));
}

TEST_F(DecorationSuggesterTest, FallbackClampsCountAndSpreadsOverPacks) {
    suggester.setJitterForTesting([] { return 0; });
    // The count is brought into the range 1 to 10: 0 and -3 become 1, 25 becomes 10, and 4 stays.
    const QList<std::pair<int, int>> counts = {{0, 1}, {25, 10}, {4, 4}, {-3, 1}};
    for (const auto &[asked, got] : counts)
        EXPECT_EQ(suggester.fallback(asked, "done", NoteKind::Task).size(), got) << asked;
    // A task favours basic stickers; still at most two of four from one pack.
    const QList<DecorationSuggestion> four = suggester.fallback(4, "done complete ok", NoteKind::Task);
    QHash<QString, int> perPack;
    QSet<QString> ids;
    for (const DecorationSuggestion &s : four) {
        // A spec without a pack is counted under "unknown", so such stickers share one limit as if
        // they were a pack.
        perPack[s.spec.packId.value_or("unknown")] += 1;
        ids.insert(s.resourceId);
        EXPECT_TRUE(StickerPackRegistry::instance().findSpecByResourceId(s.resourceId));
    }
    // Four different ids out of four suggestions: none is offered twice.
    EXPECT_EQ(ids.size(), 4);
    for (auto it = perPack.cbegin(); it != perPack.cend(); ++it)
        EXPECT_LE(it.value(), 2) << it.key().toStdString();
}

TEST_F(DecorationSuggesterTest, AsksTheModelWithCatalogueAndTakesItsAnswer) {
    // The scripted provider records the requests it gets and answers from the queued replies, so
    // the test can inspect the exact prompt.
    auto provider = useScriptedProvider(AiService::instance());
    provider->replies.push_back(answerWith({"sticker-lightbulb", "sticky-note-green"}));
    // 100 characters over the limit for note text. The prompt must hold the first 2000, and the
    // check for a run of 2001 shows that nothing more was sent.
    const QString longText = QString(2100, u'x');
    const QList<DecorationSuggestion> out =
        wait(suggester.suggest(QStringLiteral("zh-CN"), 25, longText, NoteKind::Note, QString()));
    // Two valid ids are returned as they are, although ten were asked for: a short answer is not
    // filled up from the fallback.
    EXPECT_EQ(idsOf(out), (QStringList{"sticker-lightbulb", "sticky-note-green"}));
    ASSERT_EQ(provider->requests.size(), 1);
    const AiRequest &r = provider->requests[0];
    EXPECT_EQ(r.systemPrompt, DecorationSuggester::systemPrompt());
    EXPECT_TRUE(r.systemPrompt.endsWith("- \"reason\" ≤ 80 chars, one short sentence.\n"));
    EXPECT_EQ(r.temperature, 0.3);
    EXPECT_EQ(r.maxTokens, 600);
    EXPECT_TRUE(r.jsonMode);
    EXPECT_TRUE(r.disableThinking);
    // An empty title is written as "(untitled)". The start of the prompt is compared as one piece,
    // so the order of title, note text and catalogue is fixed too.
    EXPECT_TRUE(r.prompt.startsWith("Note title: (untitled)\n\n<note_content>\n" + QString(2000, u'x') +
                                    "\n</note_content>\n\nCatalog (resourceId: short description):\n- "));
    EXPECT_FALSE(r.prompt.contains(QString(2001, u'x')));
    EXPECT_TRUE(r.prompt.contains("- sticker-heart: Heart — love, favorite, romance\n"));
    EXPECT_TRUE(r.prompt.contains("- sticky-note-blue: Blue sticky note — cool memo\n"));
    EXPECT_TRUE(r.prompt.contains("\n\nRecommend exactly 10 decorations from the catalog above.\n"));
    // The locale "zh-CN" asked for above turns into the language name Chinese in the last line of
    // the prompt.
    EXPECT_TRUE(r.prompt.endsWith("Write each `reason` in Chinese.\n"));

    provider->replies.push_back(answerWith({"stamp-new"}));
    // No locale and a count of 0: the prompt must ask for 1 decoration and leave the language to
    // follow the note.
    wait(suggester.suggest(std::nullopt, 0, "t", NoteKind::Note, QStringLiteral("Plan")));
    EXPECT_TRUE(provider->requests[1].prompt.startsWith("Note title: Plan\n"));
    EXPECT_TRUE(provider->requests[1].prompt.contains("Recommend exactly 1 decorations"));
    EXPECT_TRUE(provider->requests[1].prompt.endsWith("in the same language as the note (zh/en/etc.).\n"));
}

// Answers after a delay, long past the suggester's (shortened) time limit.
// Answers only once the test lets it: a suggestion that comes back before that was given up
// at the suggester's own limit, however slow the machine.
class SlowProvider : public ScriptedCompletionProvider {
public:
    // Set by the test. The loop in complete has no other end, so a test that starts a request must
    // set this before it finishes.
    bool released = false;
    // Turns true just before the answer is built, which tells a request still waiting from one
    // that has run to its end.
    bool finished = false;
    QCoro::Task<AiResult> complete(AiRequest request) override {
        requests << request;
        // Waits in short sleeps that give control back to the event loop. A blocking wait would
        // also stop the suggester's own timer, and the time limit could not run out.
        while (!released)
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        finished = true;
        AiResult r;
        r.content = answerWith({"sticker-heart"});
        co_return r;
    }
};

TEST_F(DecorationSuggesterTest, FallsBackWhenTheModelFailsIsSlowOrAbsent) {
    suggester.setJitterForTesting([] { return 0; });
    // Computed first with the jitter at 0, so each failing path below can be compared with the
    // same three ids.
    const QStringList expected = idsOf(suggester.fallback(3, "birthday", NoteKind::Note));
    ASSERT_EQ(expected.size(), 3);

    // Not configured: no request, the fallback.
    EXPECT_EQ(idsOf(wait(suggester.suggest(std::nullopt, 3, "birthday", NoteKind::Note, {}))), expected);

    // Three replies that fail in different ways: an error from the provider, a text without a JSON
    // object, and an answer whose two ids are both unknown.
    auto provider = useScriptedProvider(AiService::instance());
    provider->replies.push_back(providerFailure("boom"));
    provider->replies.push_back(QStringLiteral("no json here"));
    provider->replies.push_back(answerWith({"nope-1", "nope-2"}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(idsOf(wait(suggester.suggest(std::nullopt, 3, "birthday", NoteKind::Note, {}))), expected) << i;
    // Three calls made three requests in all, so a failed or unusable answer is not asked for
    // again.
    EXPECT_EQ(provider->requests.size(), 3);

    // Shared between the factory and this test, so the flags can still be read and set after the
    // suggester has given up.
    auto slow = std::make_shared<SlowProvider>();
    AiService &ai = AiService::instance();
    ai.setProviderFactoryForTesting([slow](const AiConfig &) { return slow; });
    AiConfig config = ai.config();
    // Starts the service again with the same configuration so that it takes its provider from the
    // factory just set.
    wait(ai.init(config));
    suggester.setTimeLimitForTesting(std::chrono::milliseconds(50));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(idsOf(wait(suggester.suggest(std::nullopt, 3, "birthday", NoteKind::Note, {}))), expected);
    // The bound is 5 ms under the limit of 50 ms, which leaves room for a timer that fires a
    // little early. A fallback that came at once, without asking the model, would fail here.
    EXPECT_GE(clock.elapsed(), 45) << "the suggester waits for the model up to its limit";
    EXPECT_FALSE(slow->finished) << "the fallback came without waiting for the model";
    slow->released = true;
    // Giving up does not end the provider's coroutine. Waiting for it here keeps its polling from
    // running on into the teardown and later tests.
    EXPECT_TRUE(waitUntil([&] { return slow->finished; }));
}

} // namespace
} // namespace zd::test
