// The AI chat route and the "ai_chat" tool over real HTTP, against a loopback server that
// speaks the OpenAI-compatible protocol with scripted replies; provider error texts reach
// the client with keys masked.
#include "agent_api_fixture.h"

#include "../../core/ai/loopback_ai_server.h"
#include "core/ai/ai_service.h"
#include "core/ai/ai_text_stream.h"
#include "core/ai/ai_types.h"
#include "support/qcoro_wait.h"

namespace zd {
namespace {

using test::replyJson;
using test::ScriptedReply;

const QString kKey = QStringLiteral("sk-agentchatkey0123456789abcdefghij");

// One event of the provider's stream, with the text at choices[0].delta.content. "Hel" becomes
// data: {"choices":[{"delta":{"content":"Hel"}}]}, and the blank line after it ends the event.
QByteArray sse(const QByteArray &text) {
    Json j{{"choices", Json::array({Json{{"delta", Json{{"content", text.toStdString()}}}}})}};
    return "data: " + QByteArray::fromStdString(j.dump()) + "\n\n";
}

// Scripts one event per text. Only a stream that closes normally gets the [DONE] marker; with the
// other endings the answer stays visibly unfinished.
ScriptedReply streamOf(QList<QByteArray> texts, ScriptedReply::Ending ending = ScriptedReply::Ending::close) {
    ScriptedReply r;
    for (const QByteArray &t : texts)
        r.pieces.append(sse(t));
    if (ending == ScriptedReply::Ending::close)
        r.pieces.append("data: [DONE]\n\n");
    r.ending = ending;
    return r;
}

// A non-streamed answer. Its model name differs from both the configured and the requested one, so
// a test can tell whether a reply reports the model that served it or the one that was asked for.
ScriptedReply wholeAnswer(const char *content) {
    ScriptedReply r;
    r.contentType = "application/json";
    Json j{{"model", "m-served"},
           {"choices", Json::array({Json{{"message", Json{{"role", "assistant"}, {"content", content}}}}})},
           {"usage", Json{{"prompt_tokens", 11}, {"completion_tokens", 3}}}};
    r.pieces.append(QByteArray::fromStdString(j.dump()));
    return r;
}

// A provider whose every call fails with a text that carries the configured key.
class LeakyProvider : public AiProvider {
public:
    static AiProviderException failure() {
        return AiProviderException(QStringLiteral("Incorrect API key provided: ") + kKey, 401);
    }
    QString id() const override { return QStringLiteral("leaky"); }
    QCoro::Task<AiResult> complete(AiRequest) override {
        // The co_return below is never reached, but it makes this function a coroutine. The
        // exception is therefore kept in the task and surfaces when the task is awaited; without
        // it the throw would leave the call itself.
        throw failure();
        co_return AiResult();
    }
    // Here the failure travels inside the returned stream, so the streaming route meets it while
    // reading and not when it makes the call.
    std::shared_ptr<AiTextStream> completeStream(AiRequest, AiUsageCallback) override {
        return AiTextStream::failing(std::make_exception_ptr(failure()));
    }
    QCoro::Task<Json> completeWithTools(Json, QString, Json) override { co_return Json(); }
    QCoro::Task<std::optional<AiEmbedResult>> embed(AiEmbedRequest) override { co_return std::nullopt; }
    QCoro::Task<QList<AiModelInfo>> listModels() override { co_return {}; }
    QCoro::Task<AiProbeOutcome> probeConnection() override { co_return AiProbeOutcome{}; }
    void dispose() override {}
    bool supportsEmbedding() const override { return false; }
};

// Adds a scripted AI provider to the API server of the base fixture. A request goes from the test
// to the API server, through AiService and on to the loopback server, whose recorded bodies show
// what was really sent.
class AgentApiChatTest : public test::AgentApiFixture {
public:
    void SetUp() override {
        AgentApiFixture::SetUp();
        configure(true);
    }
    void TearDown() override {
        // AiService is a singleton that outlives the test. The factory is reset before the service
        // is initialised again, so that a provider planted by one test is not carried into the
        // next.
        AiService::instance().setProviderFactoryForTesting({});
        configure(false);
        AgentApiFixture::TearDown();
    }
    // Initialises the service anew and waits until that is done. With false the rest of the
    // configuration stays the same, so the tests for a missing provider differ in the enabled flag
    // alone.
    void configure(bool enabled) {
        AiConfig c;
        c.providerType = AiProviderType::openaiCompatible;
        c.apiKey = kKey;
        c.baseUrl = ai.baseUrl();
        c.model = QStringLiteral("m-configured");
        c.enabled = enabled;
        test::wait(AiService::instance().init(c));
    }
    // For streamed answers, which arrive in chunks; the inherited call() serves the plain ones.
    // Empty when no complete answer came in time.
    std::optional<test::StreamedReply> chat(const QByteArray &body) {
        return test::streamedExchange(AgentApiServer::instance().port(), test::apiRequest("POST", "/api/v1/ai/chat", body));
    }
    // The index must exist and the body must be valid JSON, as neither is checked here; tests
    // assert the number of recorded bodies first where it matters.
    Json sentBody(int i = 0) const { return *parseJson(ai.bodies.at(i)); }

    // Built before SetUp and destroyed after TearDown, so the server is still there while the
    // service is being switched off.
    test::LoopbackAiServer ai;
};

TEST_F(AgentApiChatTest, StreamIsTheDefaultAndCarriesTheConversationAsSent) {
    ai.replies = {streamOf({"Hel", "lo", "!"})};
    // No "stream" field is given, so this takes the default path. The 256.9 tells truncation from
    // rounding: the provider must be sent 256, not 257.
    auto reply = chat(R"({"systemPrompt":"Be brief.","userPrompt":"Hi","maxTokens":256.9,"temperature":0.25,
                          "history":[{"role":"user","content":"Before"},{"role":"assistant","content":"Yes"}]})");
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->head.startsWith("HTTP/1.1 200")) << reply->head.toStdString();
    EXPECT_TRUE(reply->head.contains("Content-Type: text/event-stream"));
    EXPECT_TRUE(reply->head.contains("Cache-Control: no-cache"));
    const auto events = test::sseEvents(reply->body);
    QList<std::pair<QString, Json>> expected = {
        {"token", Json{{"content", "Hel"}}},
        {"token", Json{{"content", "lo"}}},
        {"token", Json{{"content", "!"}}},
        {"done", Json{{"finished", true}}},
    };
    // Each piece from the provider becomes its own token event, neither merged nor split, and one
    // done event closes the stream.
    EXPECT_EQ(events, expected) << reply->body.toStdString();
    ASSERT_EQ(ai.bodies.size(), 1);
    const Json sent = sentBody();
    EXPECT_EQ(sent["max_tokens"], 256);
    EXPECT_EQ(sent["temperature"], 0.25);
    EXPECT_EQ(sent["model"], "m-configured");
    QStringList roles, texts;
    for (const Json &m : sent["messages"]) {
        roles << jsonString(m, "role");
        texts << jsonString(m, "content");
    }
    // The order matters to the provider: system prompt first, then the history as given, then the
    // new user prompt.
    EXPECT_EQ(roles, (QStringList{"system", "user", "assistant", "user"}));
    EXPECT_EQ(texts, (QStringList{"Be brief.", "Before", "Yes", "Hi"})) << "nothing is added to what the client sent";
    // Asserted because taking the last entry of an empty list is undefined.
    ASSERT_FALSE(controller->auditLog().isEmpty());
    EXPECT_EQ(controller->auditLog().last().action, QStringLiteral("ai_chat_stream"));
}

TEST_F(AgentApiChatTest, WithoutStreamingOneObjectComesBack) {
    ai.replies = {wholeAnswer("All fine.")};
    auto reply = call("POST", "/api/v1/ai/chat", R"({"userPrompt":"How are you?","stream":false,"model":"m-asked"})");
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200) << reply->body.toStdString();
    // The provider's prompt_tokens and completion_tokens come back as inputTokens and
    // outputTokens, here 11 and 3, and the model is the one named in the provider's answer.
    EXPECT_EQ(replyJson(*reply), (Json{{"content", "All fine."},
                                        {"model", "m-served"},
                                        {"usage", Json{{"inputTokens", 11}, {"outputTokens", 3}}}}));
    // The model in the request wins over the configured one.
    EXPECT_EQ(sentBody()["model"], "m-asked");
    EXPECT_EQ(controller->auditLog().last().action, QStringLiteral("ai_chat"));
}

TEST_F(AgentApiChatTest, FailureMidStreamEndsWithOneErrorAndNoDone) {
    // The provider's connection breaks after two pieces without a [DONE]. What was already
    // streamed stays delivered, and the break is reported as an event because the response head
    // has long been sent.
    ai.replies = {streamOf({"One ", "two "}, ScriptedReply::Ending::drop)};
    auto reply = chat(R"({"userPrompt":"Count"})");
    ASSERT_TRUE(reply);
    const auto events = test::sseEvents(reply->body);
    QStringList names;
    for (const auto &e : events)
        names << e.first;
    EXPECT_EQ(names, (QStringList{"token", "token", "error"})) << reply->body.toStdString();
    EXPECT_FALSE(jsonString(events.last().second, "error").isEmpty());
    EXPECT_TRUE(controller->auditLog().isEmpty()) << "a failed stream writes no audit entry";
}

TEST_F(AgentApiChatTest, ClientLeavingMidStreamStopsTheProvider) {
    // The provider sends one piece and then holds the connection open, so the request does not
    // finish by itself and its closing can be put down to the client's leaving.
    ai.replies = {streamOf({"slow "}, ScriptedReply::Ending::stall)};
    {
        // A bare socket, since the exchange helpers wait for a complete answer and this test has
        // to leave in the middle of one.
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), AgentApiServer::instance().port());
        ASSERT_TRUE(test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        socket.write(test::apiRequest("POST", "/api/v1/ai/chat", R"({"userPrompt":"Go"})"));
        QByteArray seen;
        // Waits for the first token, which proves that the provider request is under way. Leaving
        // earlier could pass without there being anything to stop.
        ASSERT_TRUE(test::waitUntil([&] {
            seen += socket.readAll();
            return seen.contains("event: token");
        })) << seen.toStdString();
        socket.abort();
    }
    // The abort reaches the provider's side through the event loop, so the count has to be waited
    // for.
    EXPECT_TRUE(test::waitUntil([&] { return ai.closedByPeer == 1; })) << "the provider request was left running";
    EXPECT_TRUE(controller->auditLog().isEmpty());
}

TEST_F(AgentApiChatTest, RefusalsComeBeforeAnyProviderIsAsked) {
    // One refused request: arrange spoils a single precondition, then status and answer must match
    // exactly.
    struct RefusalCase {
        const char *name;
        QByteArray body;
        std::function<void(AgentApiChatTest &)> arrange;
        int status;
        Json answer;
    };
    const std::vector<RefusalCase> cases = {
        {"empty user prompt", R"({"userPrompt":"","stream":false})", [](AgentApiChatTest &) {}, 400,
         Json{{"error", "userPrompt is required"}}},
        {"no user prompt, streamed", R"({})", [](AgentApiChatTest &) {}, 400, Json{{"error", "userPrompt is required"}}},
        {"read permission off", R"({"userPrompt":"x"})",
         [](AgentApiChatTest &t) { t.settings.aiAgentApiAllowRead = false; }, 403,
         Json{{"error", "Read permission denied"}, {"status", 403}}},
        {"paused", R"({"userPrompt":"x"})", [](AgentApiChatTest &t) { t.settings.aiAgentApiPaused = true; }, 403,
         Json{{"error", "ai_paused"}, {"status", 403}}},
        {"no provider", R"({"userPrompt":"x"})", [](AgentApiChatTest &t) { t.configure(false); }, 503,
         Json{{"error", "AI provider is not configured"}, {"hint", "Configure an AI provider in Settings → AI"}}},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back a state in which requests are allowed, so that what one case switched off does
        // not decide the outcome of the next.
        settings.aiAgentApiAllowRead = true;
        settings.aiAgentApiPaused = false;
        configure(true);
        c.arrange(*this);
        // Most of these bodies ask for a stream by default, yet the refusal is a plain JSON answer
        // with its own status, since no stream has been opened.
        auto reply = call("POST", "/api/v1/ai/chat", c.body);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        EXPECT_EQ(replyJson(*reply), c.answer);
    }
    EXPECT_TRUE(ai.requests.isEmpty());
    // The last case left the provider switched off; without this the next request would get 503
    // instead of reaching its malformed history.
    configure(true);
    // The history entry has no content. The client gets a general 500 text without details, and
    // again nothing is sent to the provider.
    auto wrongType = call("POST", "/api/v1/ai/chat", R"({"userPrompt":"x","history":[{"role":"user"}]})");
    ASSERT_TRUE(wrongType);
    EXPECT_EQ(wrongType->status, 500);
    EXPECT_EQ(jsonString(replyJson(*wrongType), "error"), QStringLiteral("Internal server error"));
    EXPECT_TRUE(ai.requests.isEmpty());
}

TEST_F(AgentApiChatTest, ToolSendsEvenAnEmptyPromptAndChecksNoPermission) {
    settings.aiAgentApiAllowRead = false;
    ai.replies = {wholeAnswer("Sure.")};
    // There is no userPrompt, which the HTTP route would refuse with 400. The maxTokens and stream
    // arguments are given only to show that they have no effect.
    const Json answer = test::wait(controller->mcpAiChat(Json{{"systemPrompt", "S"}, {"maxTokens", 5}, {"stream", true}}));
    EXPECT_EQ(answer, (Json{{"content", "Sure."}, {"model", "m-served"}, {"usage", Json{{"inputTokens", 11}, {"outputTokens", 3}}}}));
    ASSERT_EQ(ai.bodies.size(), 1);
    EXPECT_FALSE(sentBody().contains("max_tokens")) << "the tool reads only the prompts and the history";
    EXPECT_FALSE(sentBody().contains("stream") && sentBody()["stream"] == true);

    ai.replies = {wholeAnswer("Through the endpoint.")};
    // The same tool through the MCP endpoint, still with read permission off.
    const Json viaEndpoint = test::mcpToolCall(QStringLiteral("ai_chat"), Json{{"userPrompt", "x"}});
    EXPECT_EQ(jsonString(viaEndpoint, "content"), QStringLiteral("Through the endpoint.")) << viaEndpoint.dump();

    // Called directly, the tool reports a missing provider as an object with error and status
    // instead of throwing.
    configure(false);
    EXPECT_EQ(test::wait(controller->mcpAiChat(Json::object())),
              (Json{{"error", "AI provider is not configured"}, {"status", 503}}));
}

TEST_F(AgentApiChatTest, ProviderErrorsReachTheClientWithKeysMasked) {
    auto leaky = std::make_shared<LeakyProvider>();
    // The factory hands out the one shared instance, so the assertion below can compare pointers
    // and prove that the service really uses it.
    AiService::instance().setProviderFactoryForTesting([leaky](const AiConfig &) { return leaky; });
    // SetUp has already initialised the service, so it must be initialised again to take up the
    // factory.
    configure(true);
    ASSERT_EQ(AiService::instance().provider(), leaky);

    auto whole = call("POST", "/api/v1/ai/chat", R"({"userPrompt":"x","stream":false})");
    ASSERT_TRUE(whole);
    // The provider's own status, 401, becomes the status of the HTTP answer.
    EXPECT_EQ(whole->status, 401);
    const QString wholeError = jsonString(replyJson(*whole), "error");
    // Only the key is masked; the words before it stay readable for the user.
    EXPECT_TRUE(wholeError.startsWith(QStringLiteral("Incorrect API key provided: "))) << wholeError.toStdString();

    auto streamed = chat(R"({"userPrompt":"x"})");
    ASSERT_TRUE(streamed);
    const auto events = test::sseEvents(streamed->body);
    // The provider fails before any text, so the error is the only event, with no token and no
    // done.
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].first, QStringLiteral("error"));

    const Json tool = test::wait(controller->mcpAiChat(Json{{"userPrompt", "x"}}));
    EXPECT_EQ(tool["status"], 401);

    for (const QByteArray &text : {whole->body, streamed->body, dumpJson(tool)}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(text.contains(kKey.toUtf8()));
        // Looks for the twelve characters after the "sk-" prefix too, so a mask that hides only
        // the start or the end of the key does not pass.
        EXPECT_FALSE(text.contains(kKey.mid(3, 12).toUtf8()));
    }
}

} // namespace
} // namespace zd
