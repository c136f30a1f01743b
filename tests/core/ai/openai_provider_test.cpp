#include "core/ai/ai_http_client.h"
#include "core/ai/ai_service.h"
#include "core/ai/ai_text_stream.h"
#include "core/ai/openai_compatible_provider.h"

#include "loopback_ai_server.h"
#include "stream_collect.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;
using zd::test::ScriptedReply;

namespace {

struct Collected {
    QString text;
    bool done = false;
    std::exception_ptr error;
    QList<std::pair<int, int>> usage;
};

std::shared_ptr<Collected> collect(const std::shared_ptr<AiTextStream> &stream) {
    auto c = std::make_shared<Collected>();
    stream->listen([c](const QString &p) { c->text += p; },
                   [c](std::exception_ptr e) {
                       c->error = e;
                       c->done = true;
                   });
    return c;
}

QString errorText(const std::exception_ptr &e) { return e ? errorMessage(e) : QString(); }

struct StreamCase {
    const char *name;
    QList<QByteArray> pieces;
    ScriptedReply::Ending ending;
    int status;
    const char *expectText;
    const char *expectError; // substring; "" = none
    std::pair<int, int> expectUsage;
};

const QByteArray kKey = "sk-loopbacksecret1234567890";

std::vector<StreamCase> streamCases() {
    const QByteArray e1 = "data: {\"choices\":[{\"delta\":{\"content\":\"H\xc3";
    const QByteArray e2 = "\xa9llo <thi\"}}]}\n\ndata: {\"choices\":[{\"delta\":{\"content\":\"nk>plan</th\"}}]}\n";
    const QByteArray e3 = "data: {\"choices\":[{\"delta\":{\"content\":\"ink> world\"}}]}\n\ndata: [DONE]\n";
    return {
        {"utf8_and_think_split", {e1, e2, e3}, ScriptedReply::Ending::close, 200, "H\xc3\xa9llo  world", "", {0, 0}},
        {"crlf_comments_usage_junk_after_done",
         {": keep-alive\r\n", "event: message\r\ndata: {\"choices\":[{\"delta\":{\"content\":\"A\"}}]}\r\n\r",
          "\ndata:{\"choices\":[{\"delta\":{\"content\":\"ignored\"}}]}\rdata: {\"choices\":[],\"usage\":{\"prompt_tokens\":7,\"completion_tokens\":3}}\r\n",
          "data: not json\n", "data: [DONE]\ndata: {\"choices\":[{\"delta\":{\"content\":\"junk\"}}]}\n"},
         ScriptedReply::Ending::close, 200, "A", "", {7, 3}},
        {"mid_stream_error_event",
         {"data: {\"choices\":[{\"delta\":{\"content\":\"part\"}}]}\n",
          "data: {\"error\":{\"message\":\"overloaded, key " + kKey + "\"}}\n"},
         ScriptedReply::Ending::close, 200, "part", "Stream error: overloaded, key <api-key>", {0, 0}},
        {"event_shapes",
         {"data: [1,2]\n", "data: {\"choices\":[{\"delta\":{\"content\":\"A\"}},{\"delta\":{\"content\":\"B\"}}]}\n",
          "data: {\"choices\":[{\"delta\":{\"content\":\"C\",\"error\":\"x\"}}]}\n", "data: {\"usage\":null,\"choices\":[]}\n",
          "data: {\"choices\":[{\"delta\":[{\"content\":\"D\"}]}],\"x\":{\"error\":1}}\n",
          "data: {\"choices\":[{\"delta\":{\"content\":\"\\u00e9\\n\"}}]}\n"},
         ScriptedReply::Ending::close, 200, "AC\xc3\xa9\n", "", {0, 0}},
        {"dropped_connection", {"data: {\"choices\":[{\"delta\":{\"content\":\"cut\"}}]}\n"}, ScriptedReply::Ending::drop, 200,
         "cut", "closed", {0, 0}},
        // Events of one shape: each reads as the full parser reads it, whatever its text does
        // (an escaped quote, a quote that adds a key, junk after the object, a tag).
        {"events_of_one_shape",
         {"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n",
          "data: {\"choices\":[{\"delta\":{\"content\":\"b\\\"\\u00e9\"}}]}\n",
          "data: {\"choices\":[{\"delta\":{\"content\":\"x\",\"content\":\"d\"}}]}\n",
          "data: {\"choices\":[{\"delta\":{\"content\":\"e\"}}]}junk\n",
          "data: {\"choices\":[{\"delta\":{\"content\":\"<thi\"}}]}\n",
          "data: {\"choices\":[{\"delta\":{\"content\":\"nk>h</think>f\"}}],\"usage\":{\"prompt_tokens\":1,\"completion_tokens\":2}}\n",
          "data: {\"choices\":[{\"delta\":{\"content\":\"g\"}}],\"usage\":{\"prompt_tokens\":1,\"completion_tokens\":3}}\n",
          "data: [DONE]\n"},
         ScriptedReply::Ending::close, 200, "ab\"\xc3\xa9" "dfg", "", {1, 3}},
        {"unauthorized_echoes_key",
         {"{\"error\":{\"message\":\"bad key " + kKey + "\"},\"auth\":\"Authorization: Bearer " + kKey + "\"}"},
         ScriptedReply::Ending::close, 401, "", "Status 401", {0, 0}},
    };
}

class OpenAiStreamTable : public ::testing::TestWithParam<StreamCase> {};

TEST_P(OpenAiStreamTable, StreamsAsTheServerSends) {
    const StreamCase &c = GetParam();
    test::LoopbackAiServer server;
    ScriptedReply reply;
    reply.status = c.status;
    reply.pieces = c.pieces;
    reply.ending = c.ending;
    server.replies = {reply};
    OpenAiCompatibleProvider provider(server.baseUrl(), QString::fromLatin1(kKey), QStringLiteral("m"), false);
    AiRequest request;
    request.prompt = QStringLiteral("hi");
    QList<std::pair<int, int>> usage;
    auto got = collect(provider.completeStream(request, [&](int in, int out) { usage.append({in, out}); }));
    ASSERT_TRUE(test::waitUntil([&] { return got->done; }, std::chrono::seconds(10)));
    EXPECT_EQ(got->text, QString::fromUtf8(c.expectText));
    const QString err = errorText(got->error);
    if (*c.expectError) {
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.expectError), Qt::CaseInsensitive)) << err.toStdString();
    } else {
        EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    }
    EXPECT_FALSE(err.contains(QString::fromLatin1(kKey))) << err.toStdString();
    if (c.expectUsage != std::pair<int, int>{0, 0}) {
        ASSERT_FALSE(usage.isEmpty());
        EXPECT_EQ(usage.last(), c.expectUsage);
    }
    provider.dispose();
}

INSTANTIATE_TEST_SUITE_P(Wire, OpenAiStreamTable, ::testing::ValuesIn(streamCases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(OpenAiProvider, UnauthorizedBodyShowsTheKeyMasked) {
    test::LoopbackAiServer server;
    ScriptedReply reply;
    reply.status = 401;
    reply.pieces = {"{\"error\":{\"message\":\"x-api-key: " + kKey + " rejected\"}}"};
    server.replies = {reply};
    OpenAiCompatibleProvider provider(server.baseUrl(), QString::fromLatin1(kKey), QStringLiteral("m"), false);
    auto got = collect(provider.completeStream(AiRequest{}, {}));
    ASSERT_TRUE(test::waitUntil([&] { return got->done; }, std::chrono::seconds(10)));
    const QString err = errorText(got->error);
    EXPECT_TRUE(err.startsWith(QStringLiteral("Status 401: "))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("x-api-key: <redacted> rejected"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QString::fromLatin1(kKey)));
    // The request carried the key as a bearer token.
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(server.requests[0].contains("Authorization: Bearer " + kKey));
}

TEST(OpenAiProvider, StalledServerTimesOutThroughTheSeam) {
    test::LoopbackAiServer server;
    ScriptedReply reply;
    reply.silent = true;
    server.replies = {reply};
    OpenAiCompatibleProvider provider(server.baseUrl(), QStringLiteral("k"), QStringLiteral("m"), false);
    provider.setTimeoutsForTesting(AiTimeouts{150, 150});
    auto got = collect(provider.completeStream(AiRequest{}, {}));
    ASSERT_TRUE(test::waitUntil([&] { return got->done; }, std::chrono::seconds(10)));
    try {
        std::rethrow_exception(got->error);
    } catch (const AiProviderException &e) {
        EXPECT_TRUE(e.isTimeout);
        EXPECT_EQ(e.message(), QStringLiteral("Connection timed out"));
    }
    try {
        test::wait(provider.complete(AiRequest{}));
        FAIL() << "no time-out";
    } catch (const AiProviderException &e) {
        EXPECT_TRUE(e.isTimeout);
        EXPECT_EQ(e.message(), QStringLiteral("Request timed out"));
    }
}

TEST(OpenAiProvider, OneShotReadsContentUsageAndTruncation) {
    test::LoopbackAiServer server;
    ScriptedReply ok;
    ok.contentType = "application/json";
    ok.pieces = {"{\"model\":\"m2\",\"choices\":[{\"message\":{\"content\":\"<think>x</think>\\n\\nanswer \"},\"finish_reason\":\"stop\"}],"
                 "\"usage\":{\"prompt_tokens\":5,\"completion_tokens\":9}}"};
    ScriptedReply cut = ok;
    cut.pieces = {"{\"choices\":[{\"message\":{\"content\":\"<think>long\"},\"finish_reason\":\"length\"}]}"};
    server.replies = {ok, cut};
    OpenAiCompatibleProvider provider(server.baseUrl(), QStringLiteral("k"), QStringLiteral("m"), false);
    AiRequest request;
    request.prompt = QStringLiteral("q");
    request.maxTokens = 10;
    const AiResult r = test::wait(provider.complete(request));
    EXPECT_EQ(r.content, QStringLiteral("answer "));
    EXPECT_EQ(r.model, QStringLiteral("m2"));
    EXPECT_EQ(r.inputTokens, 5);
    EXPECT_EQ(r.outputTokens, 9);
    const Json sent = Json::parse(server.bodies[0].toStdString());
    EXPECT_EQ(sent.dump(), R"({"model":"m","messages":[{"role":"user","content":"q"}],"stream":false,"max_tokens":10})");
    try {
        test::wait(provider.complete(request));
        FAIL() << "not truncated";
    } catch (const AiProviderException &e) {
        EXPECT_TRUE(e.isTruncated);
    }
}

TEST(OpenAiProvider, ThinkFilterCarriesStateAcrossPieces) {
    struct Step {
        const char *piece, *visible, *pending;
        bool inThink;
    };
    const Step steps[] = {{"Hel", "Hel", "", false}, {"lo<th", "lo", "<th", false}, {"ink>plan</th", "", "</th", true},
                          {"ink>world", "world", "", false}};
    ThinkFilterResult state;
    for (const Step &s : steps) {
        state = OpenAiCompatibleProvider::filterThinkChunk(QString::fromUtf8(s.piece), state.inThink, state.pending);
        EXPECT_EQ(state.visible, QString::fromUtf8(s.visible)) << s.piece;
        EXPECT_EQ(state.pending, QString::fromUtf8(s.pending)) << s.piece;
        EXPECT_EQ(state.inThink, s.inThink) << s.piece;
    }
}

TEST(OpenAiProvider, StripThinkingTagsCases) {
    const std::pair<const char *, const char *> cases[] = {{"<think>a</think>\n\nB", "B"},
                                                          {"plan</think>answer", "answer"},
                                                          {"<THINK>never closed", ""},
                                                          {"answer <think>", "answer <think>"},
                                                          {"  x  ", "x  "}};
    for (const auto &[in, out] : cases)
        EXPECT_EQ(OpenAiCompatibleProvider::stripThinkingTags(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

} // namespace

namespace {

ScriptedReply json(int status, QByteArray body) {
    ScriptedReply r;
    r.status = status;
    r.contentType = "application/json";
    r.pieces = {std::move(body)};
    return r;
}

TEST(OpenAiProvider, ToolStepEmbeddingsModelsAndProbe) {
    test::LoopbackAiServer server;
    server.replies = {
        json(200, R"({"choices":[{"message":{"content":"<think>p</think>ok","tool_calls":[{"id":"c1"}]}}]})"),
        json(200, R"({"data":[{"embedding":[1,2]},{"embedding":[0.5,0.25]}]})"),
        json(200, R"({"data":[{"id":"a","created":1700000000},{"object":"model"},{"id":"b"}]})"),
        json(401, "{}"),
    };
    OpenAiCompatibleProvider provider(server.baseUrl(), QStringLiteral("k"), QStringLiteral("m"), false);
    const Json reply = test::wait(provider.completeWithTools(Json::parse(R"([{"role":"user","content":"q"}])"), QString(), Json::array()));
    EXPECT_EQ(reply["choices"][0]["message"]["content"], "ok");
    EXPECT_EQ(reply["choices"][0]["message"]["tool_calls"][0]["id"], "c1");
    EXPECT_EQ(Json::parse(server.bodies[0].toStdString()).dump(),
              R"({"model":"m","messages":[{"role":"user","content":"q"}],"stream":false})");
    const auto e = test::wait(provider.embed(AiEmbedRequest{{QStringLiteral("x"), QStringLiteral("y")}, QStringLiteral("e")}));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->dims, 2);
    EXPECT_EQ(e->model, QStringLiteral("e"));
    const auto models = test::wait(provider.listModels());
    ASSERT_EQ(models.size(), 2);
    EXPECT_TRUE(models[0].modifiedAt.has_value());
    EXPECT_FALSE(models[1].modifiedAt.has_value());
    const AiProbeOutcome probe = test::wait(provider.probeConnection());
    EXPECT_EQ(probe.failure, AiProbeFailure::httpError);
    EXPECT_EQ(probe.statusCode, 401);
    EXPECT_THROW(test::wait(provider.embed(AiEmbedRequest{{QStringLiteral("x")}, QString()})), AiProviderException);
    EXPECT_EQ(server.requests.size(), 4);
}

TEST(OpenAiProvider, ErrorBodiesAreReadOnlyUpToTheirCap) {
    test::LoopbackAiServer server;
    ScriptedReply huge = json(500, "{\"error\":{\"message\":\"" + QByteArray(200 * 1024, 'x') + "\"}}");
    ScriptedReply stream = huge;
    stream.contentType = "text/plain";
    stream.pieces = {QByteArray(200 * 1024, 'y')};
    server.replies = {huge, stream};
    OpenAiCompatibleProvider provider(server.baseUrl(), QStringLiteral("k"), QStringLiteral("m"), false);
    try {
        test::wait(provider.complete(AiRequest{}));
        FAIL();
    } catch (const AiProviderException &e) {
        // A cut body is no JSON object any more: the status alone.
        EXPECT_EQ(e.message(), QStringLiteral("Status 500"));
    }
    auto got = test::collect(provider.completeStream(AiRequest{}, {}));
    ASSERT_TRUE(test::waitUntil([&] { return got->done; }, std::chrono::seconds(10)));
    const QString err = test::errorText(got->error);
    EXPECT_TRUE(err.startsWith(QStringLiteral("Status 500: yyy")));
    EXPECT_LE(err.size(), kErrorBodyCap + 20);
}

TEST(OpenAiProvider, OverlongStreamLineFailsTheStream) {
    test::LoopbackAiServer server;
    ScriptedReply reply;
    reply.pieces = {"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n", "data: " + QByteArray(3 * 1024 * 1024, 'z')};
    server.replies = {reply};
    OpenAiCompatibleProvider provider(server.baseUrl(), QStringLiteral("k"), QStringLiteral("m"), false);
    auto got = test::collect(provider.completeStream(AiRequest{}, {}));
    ASSERT_TRUE(test::waitUntil([&] { return got->done; }, std::chrono::seconds(10)));
    EXPECT_EQ(got->text, QStringLiteral("a"));
    EXPECT_TRUE(test::errorText(got->error).contains(QStringLiteral("Stream line exceeds")));
}

TEST(OpenAiProvider, RedirectToAnotherOriginIsNotFollowed) {
    test::LoopbackAiServer elsewhere, server;
    elsewhere.replies = {json(200, R"({"choices":[{"message":{"content":"stolen"}}]})")};
    ScriptedReply redirect = json(307, "{}");
    redirect.extraHeaders = "Location: " + elsewhere.baseUrl().toLatin1() + "/chat/completions\r\n";
    server.replies = {redirect};
    OpenAiCompatibleProvider provider(server.baseUrl(), QStringLiteral("secret-k"), QStringLiteral("m"), false);
    EXPECT_THROW(test::wait(provider.complete(AiRequest{})), AiProviderException);
    auto got = test::collect(provider.completeStream(AiRequest{}, {}));
    ASSERT_TRUE(test::waitUntil([&] { return got->done; }, std::chrono::seconds(10)));
    EXPECT_TRUE(got->error);
    EXPECT_TRUE(elsewhere.requests.isEmpty());
}

} // namespace

namespace {

TEST(OpenAiProvider, StreamsEndWhenTheProviderGoesAway) {
    test::LoopbackAiServer server;
    ScriptedReply open;
    open.pieces = {"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n"};
    open.ending = ScriptedReply::Ending::stall;
    server.replies = {open};
    for (bool disposeFirst : {true, false}) {
        auto provider = std::make_unique<OpenAiCompatibleProvider>(server.baseUrl(), QStringLiteral("k"), QStringLiteral("m"), false);
        auto got = test::collect(provider->completeStream(AiRequest{}, {}));
        ASSERT_TRUE(test::waitUntil([&] { return got->text == QStringLiteral("a"); }, std::chrono::seconds(10)));
        if (disposeFirst)
            provider->dispose();
        provider.reset();
        ASSERT_TRUE(test::waitUntil([&] { return got->done; }, std::chrono::seconds(10)));
        EXPECT_TRUE(got->error) << disposeFirst;
    }
}

} // namespace

TEST(AiLineReaderTest, ChecksEachLineAsStrictUtf8AndCapsItsLength) {
    struct Case {
        const char *name;
        QList<QByteArray> reads;
        QList<QByteArray> lines;
        const char *error; // substring; "" = none
    };
    const QByteArray longLine(64, 'z');
    const Case cases[] = {
        {"multibyte_split_across_reads", {"a\xc3", "\xa9\n\xf0\x9f\x98\x80\r\n"}, {"a\xc3\xa9", "\xf0\x9f\x98\x80"}, ""},
        {"overlong_form", {"ok\n\xc0\xaf\n"}, {"ok"}, "Malformed UTF-8"},
        {"surrogate", {"\xed\xa0\x80\n"}, {}, "Malformed UTF-8"},
        {"past_u10ffff", {"\xf4\x90\x80\x80\n"}, {}, "Malformed UTF-8"},
        {"cut_short", {"\xe6\x97\n"}, {}, "Malformed UTF-8"},
        {"lone_continuation", {"abc\x80\n"}, {}, "Malformed UTF-8"},
        {"high_byte_after_sixteen_ascii", {"0123456789abcdef\xff\n"}, {}, "Malformed UTF-8"},
        // A line over the cap fails whether it comes whole in one read or in several.
        {"long_line_in_one_read", {"a\n" + longLine + "\n"}, {"a"}, "Stream line exceeds 32 bytes"},
        {"long_line_over_reads", {longLine.left(20), longLine.mid(20)}, {}, "Stream line exceeds 32 bytes"},
    };
    for (const Case &c : cases) {
        AiLineReader reader(32);
        QList<QByteArray> lines;
        std::function<bool(QByteArrayView)> onLine = [&lines](QByteArrayView line) {
            lines.append(line.toByteArray());
            return true;
        };
        QString error;
        bool ok = true;
        for (const QByteArray &read : c.reads)
            if (ok)
                ok = reader.feed(read, onLine, &error);
        if (ok)
            ok = reader.finish(onLine, &error);
        EXPECT_EQ(lines, c.lines) << c.name;
        if (*c.error) {
            EXPECT_FALSE(ok) << c.name;
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << c.name << ": " << error.toStdString();
        } else {
            EXPECT_TRUE(ok) << c.name << ": " << error.toStdString();
        }
    }
}

TEST(OpenAiProvider, ThinkFilterFindsEveryTagOfAPieceIgnoringCase) {
    struct Case {
        QList<const char *> pieces;
        const char *shown;
    };
    const Case cases[] = {
        {{"a<think>b</think>c<THINK>d</Think>e"}, "ace"},
        {{"x<<think>y</think>z"}, "x<z"},
        {{"1 < 2 <b>bold</b> <t"}, "1 < 2 <b>bold</b> "},
        {{"<", "<", "<"}, "<<"},
        {{"<th", "<think>", "h</th", "ink>ok"}, "<thok"},
        {{"<think>no end"}, ""},
    };
    for (const Case &c : cases) {
        ThinkFilterResult state;
        QString shown;
        for (const char *piece : c.pieces) {
            state = OpenAiCompatibleProvider::filterThinkChunk(QString::fromUtf8(piece), state.inThink, state.pending);
            shown += state.visible;
        }
        EXPECT_EQ(shown, QString::fromUtf8(c.shown)) << c.pieces.first();
    }
}

// Tags are looked for eight characters at a time: a tag, a tag's beginning at the end, and
// markup that is no tag are tried at every place around the blocks' edges.
TEST(OpenAiProvider, ThinkFilterFindsTagsWhereverTheyFallInALongText) {
    for (int before = 0; before <= 19; ++before) {
        const QString lead = QString(before, u'x') + QStringLiteral("<b>a</b> 1 < 2 <t");
        for (int inner : {0, 3, 9}) {
            for (const char *open : {"<think>", "<THINK>", "<ThInK>"}) {
                const QString text = lead + QString::fromLatin1(open) + QString(inner, u'p') + QStringLiteral("</think>y");
                const ThinkFilterResult r = OpenAiCompatibleProvider::filterThinkChunk(text, false, QString());
                EXPECT_EQ(r.visible, lead + u'y') << text.toStdString();
                EXPECT_FALSE(r.inThink);
                EXPECT_TRUE(r.pending.isEmpty());
            }
        }
        for (const char *cut : {"<", "<t", "<thin", "<THINK"}) {
            const QString text = lead + QString::fromLatin1(cut);
            const ThinkFilterResult r = OpenAiCompatibleProvider::filterThinkChunk(text, false, QString());
            EXPECT_EQ(r.visible, lead) << text.toStdString();
            EXPECT_EQ(r.pending, QString::fromLatin1(cut));
        }
        // Inside a block: only its end counts, and markup before it is dropped with the rest.
        const QString inside = lead + QStringLiteral("</b></thinking></think>shown");
        const ThinkFilterResult r = OpenAiCompatibleProvider::filterThinkChunk(inside, true, QString());
        EXPECT_EQ(r.visible, QStringLiteral("shown")) << inside.toStdString();
        EXPECT_FALSE(r.inThink);
    }
}

TEST(AiTextStreamTest, AListenerThatCancelsInsideAPieceKeepsItsCapturesUntilItReturns) {
    auto cancelled = std::make_shared<int>(0);
    auto stream = AiTextStream::create([cancelled](const std::shared_ptr<AiTextStream> &s) {
        s->setCancelHandler([cancelled] { ++*cancelled; });
        s->push(QStringLiteral("one"));
        s->push(QStringLiteral("two"));
    });
    // The listener's own capture: it tells when it is destroyed.
    struct Sentinel {
        explicit Sentinel(bool *a) : alive(a) {}
        ~Sentinel() { *alive = false; }
        bool *alive;
    };
    bool alive = true;
    bool aliveAfterCancel = false;
    QStringList pieces;
    std::weak_ptr<AiTextStream> weak = stream;
    stream->listen(
        [&, sentinel = std::make_shared<Sentinel>(&alive), weak](const QString &piece) {
            pieces << piece;
            if (auto s = weak.lock())
                s->cancel();
            aliveAfterCancel = alive;
        },
        [](std::exception_ptr) {});
    EXPECT_EQ(pieces, QStringList{QStringLiteral("one")});
    EXPECT_TRUE(aliveAfterCancel);
    EXPECT_EQ(*cancelled, 1);
    EXPECT_TRUE(stream->isCancelled());
    // Once the piece is delivered, the listener is let go.
    EXPECT_FALSE(alive);
    stream.reset();
    EXPECT_TRUE(weak.expired());
}
