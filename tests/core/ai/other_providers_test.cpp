#include "core/ai/ai_service.h"
#include "core/ai/anthropic_provider.h"
#include "core/ai/ollama_provider.h"

#include "loopback_ai_server.h"
#include "stream_collect.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;
using zd::test::ScriptedReply;

namespace {

const QByteArray kProviderKey = "sk-ant-api03-loopbackkey0123456789";

struct WireCase {
    const char *name;
    QList<QByteArray> pieces;
    ScriptedReply::Ending ending;
    int status;
    const char *expectText;
    const char *expectError; // substring; "" = none
    std::pair<int, int> expectUsage; // {-1,-1}: no usage report
};

void PrintTo(const WireCase &c, std::ostream *os) { *os << c.name; }

template <typename MakeProvider>
void runWireCase(const WireCase &c, MakeProvider make) {
    test::LoopbackAiServer server;
    ScriptedReply reply;
    reply.status = c.status;
    reply.pieces = c.pieces;
    reply.ending = c.ending;
    server.replies = {reply};
    auto provider = make(server.baseUrl());
    QList<std::pair<int, int>> usage;
    AiRequest request;
    request.prompt = QStringLiteral("hi");
    auto got = test::collect(provider->completeStream(request, [&](int in, int out) { usage.append({in, out}); }));
    ASSERT_TRUE(test::waitUntil([&] { return got->done; }, std::chrono::seconds(10)));
    EXPECT_EQ(got->text, QString::fromUtf8(c.expectText));
    const QString err = test::errorText(got->error);
    if (*c.expectError) {
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.expectError), Qt::CaseInsensitive)) << err.toStdString();
    } else {
        EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    }
    EXPECT_FALSE(err.contains(QString::fromLatin1(kProviderKey))) << err.toStdString();
    if (c.expectUsage.first < 0) {
        EXPECT_TRUE(usage.isEmpty());
    } else {
        ASSERT_EQ(usage.size(), 1);
        EXPECT_EQ(usage.first(), c.expectUsage);
    }
    provider->dispose();
}

QByteArray anthropicDelta(const QByteArray &text) {
    return "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"" + text + "\"}}\n";
}

std::vector<WireCase> anthropicCases() {
    const QByteArray start = "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"usage\":{\"input_tokens\":25,\"output_tokens\":1}}}\n\n";
    const QByteArray deltaUsage = "data: {\"type\":\"message_delta\",\"usage\":{\"output_tokens\":40}}\n";
    const QByteArray stop = "data: {\"type\":\"message_stop\"}\n";
    const QByteArray split = anthropicDelta("caf\xc3\xa9 <thi");
    return {
        {"utf8_and_think_split",
         {start, split.left(split.indexOf("\xc3") + 1), split.mid(split.indexOf("\xc3") + 1), anthropicDelta("nk>x</think>!"),
          deltaUsage, stop},
         ScriptedReply::Ending::close, 200, "caf\xc3\xa9 !", "", {25, 40}},
        {"crlf_comments_and_junk_after_stop",
         {": ping\r\n", "event: ping\r\ndata: {\"type\":\"ping\"}\r\n\r\n", start, anthropicDelta("A").replace("\n", "\r"),
          stop, anthropicDelta("junk"), "data: {\"type\":\"message_stop\"}\n"},
         ScriptedReply::Ending::close, 200, "A", "", {25, 1}},
        {"mid_stream_error_event",
         {start, anthropicDelta("part"), "event: error\ndata: {\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}\n"},
         ScriptedReply::Ending::close, 200, "part", "Stream error: Overloaded", {-1, -1}},
        {"dropped_connection", {start, anthropicDelta("cut")}, ScriptedReply::Ending::drop, 200, "cut", "closed", {-1, -1}},
        {"end_without_stop_reports_no_usage", {start, anthropicDelta("ok")}, ScriptedReply::Ending::close, 200, "ok", "", {-1, -1}},
        {"unauthorized_echoes_key", {"{\"error\":{\"message\":\"invalid x-api-key " + kProviderKey + "\"}}"}, ScriptedReply::Ending::close,
         401, "", "Status 401", {-1, -1}},
        // Deltas of one shape: each reads as the full parser reads it, whatever its text does.
        {"deltas_of_one_shape",
         {start, anthropicDelta("a"), anthropicDelta("\\\"q\\u00e9"), anthropicDelta("x\",\"text\":\"y"), anthropicDelta("z").replace("}}", "}},"),
          anthropicDelta("<thi"), anthropicDelta("nk>h</think>b"), stop},
         ScriptedReply::Ending::close, 200, "a\"q\xc3\xa9yb", "", {25, 1}},
    };
}

class AnthropicWire : public ::testing::TestWithParam<WireCase> {};
TEST_P(AnthropicWire, Streams) {
    runWireCase(GetParam(), [](const QString &url) {
        return std::make_shared<AnthropicProvider>(url, QString::fromLatin1(kProviderKey), QStringLiteral("claude-x"));
    });
}
INSTANTIATE_TEST_SUITE_P(Table, AnthropicWire, ::testing::ValuesIn(anthropicCases()),
                         [](const auto &info) { return std::string(info.param.name); });

QByteArray ollamaLine(const QByteArray &text) { return "{\"message\":{\"role\":\"assistant\",\"content\":\"" + text + "\"},\"done\":false}\n"; }

std::vector<WireCase> ollamaCases() {
    const QByteArray done = "{\"done\":true,\"prompt_eval_count\":12,\"eval_count\":34}\n";
    const QByteArray split = ollamaLine("\xe4\xb8\xad<think");
    return {
        {"utf8_and_think_split",
         {split.left(split.indexOf("\xb8")), split.mid(split.indexOf("\xb8")), ollamaLine(">hidden</thi"), ollamaLine("nk>ok"), done},
         ScriptedReply::Ending::close, 200, "\xe4\xb8\xadok", "", {12, 34}},
        {"crlf_blank_and_junk_lines", {"\r\n", ollamaLine("A").replace("\n", "\r\n"), "not json\r", "  \n", ollamaLine("B"), done},
         ScriptedReply::Ending::close, 200, "AB", "", {12, 34}},
        {"done_without_counts", {ollamaLine("x"), "{\"done\":true}\n"}, ScriptedReply::Ending::close, 200, "x", "", {-1, -1}},
        {"mid_stream_error_line", {ollamaLine("part"), "{\"error\":\"model runner crashed\"}\n"}, ScriptedReply::Ending::close, 200,
         "part", "Stream error: model runner crashed", {-1, -1}},
        {"dropped_connection", {ollamaLine("cut")}, ScriptedReply::Ending::drop, 200, "cut", "closed", {-1, -1}},
        {"unauthorized", {"{\"error\":\"" + kProviderKey + "\"}"}, ScriptedReply::Ending::close, 401, "", "Ollama returned 401", {-1, -1}},
        // Lines of one shape: each reads as the full parser reads it, whatever its text does.
        {"lines_of_one_shape",
         {ollamaLine("a"), ollamaLine("\\\"q\\u00e9"), ollamaLine("x\",\"content\":\"y"), ollamaLine("z").replace("false}", "false"),
          ollamaLine("w").replace("false}", "false,\"error\":\"stop\"}"), ollamaLine("b"), done},
         ScriptedReply::Ending::close, 200, "a\"q\xc3\xa9ywb", "", {12, 34}},
    };
}

class OllamaWire : public ::testing::TestWithParam<WireCase> {};
TEST_P(OllamaWire, Streams) {
    runWireCase(GetParam(), [](const QString &url) { return std::make_shared<OllamaProvider>(url, QStringLiteral("llama")); });
}
INSTANTIATE_TEST_SUITE_P(Table, OllamaWire, ::testing::ValuesIn(ollamaCases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(OtherProviders, StalledServersTimeOutThroughTheSeam) {
    test::LoopbackAiServer server;
    ScriptedReply silent;
    silent.silent = true;
    server.replies = {silent};
    auto anthropic = std::make_shared<AnthropicProvider>(server.baseUrl(), QStringLiteral("k"), QStringLiteral("m"));
    anthropic->setTimeoutsForTesting(AiTimeouts{150, 150});
    auto ollama = std::make_shared<OllamaProvider>(server.baseUrl(), QStringLiteral("m"));
    ollama->setTimeoutsForTesting(AiTimeouts{150, 150});
    const std::pair<std::shared_ptr<AiProvider>, const char *> cases[] = {{anthropic, "Connection timed out"},
                                                                          {ollama, "Ollama connection timed out"}};
    for (const auto &[provider, message] : cases) {
        auto got = test::collect(provider->completeStream(AiRequest{}, {}));
        ASSERT_TRUE(test::waitUntil([&] { return got->done; }, std::chrono::seconds(10)));
        try {
            std::rethrow_exception(got->error);
        } catch (const AiProviderException &e) {
            EXPECT_TRUE(e.isTimeout);
            EXPECT_EQ(e.message(), QString::fromLatin1(message));
        }
    }
    EXPECT_EQ(test::wait(ollama->probeConnection()).failure, AiProbeFailure::unreachable);
}

TEST(AnthropicProvider, JsonModePrefillsAnObjectBrace) {
    test::LoopbackAiServer server;
    ScriptedReply reply;
    reply.contentType = "application/json";
    reply.pieces = {R"({"model":"c","content":[{"type":"text","text":"\"a\":1}"}],"usage":{"input_tokens":3,"output_tokens":4}})"};
    server.replies = {reply};
    AnthropicProvider provider(server.baseUrl(), QStringLiteral("k"), QStringLiteral("c"));
    AiRequest request;
    request.prompt = QStringLiteral("give json");
    request.jsonMode = true;
    request.images = QStringList{QStringLiteral("data:image/png;base64,AAAA")};
    const AiResult r = test::wait(provider.complete(request));
    EXPECT_EQ(r.content, QStringLiteral("{\"a\":1}"));
    EXPECT_EQ(r.inputTokens, 3);
    const Json sent = Json::parse(server.bodies[0].toStdString());
    EXPECT_EQ(sent.dump(),
              R"({"model":"c","messages":[{"role":"user","content":"give json"},{"role":"assistant","content":"{"}],"stream":false,"max_tokens":2048})");
    EXPECT_TRUE(server.requests[0].contains("x-api-key: k"));
}

TEST(AnthropicProvider, ToolStepConvertsToolMessagesAndProbeAcceptsBadRequest) {
    test::LoopbackAiServer server;
    ScriptedReply reply;
    reply.contentType = "application/json";
    reply.pieces = {R"({"content":[{"type":"text","text":"<think>p</think>Done"},{"type":"tool_use","id":"t1","name":"n","input":{}}]})"};
    ScriptedReply bad = reply;
    bad.status = 400;
    bad.pieces = {"{}"};
    server.replies = {reply, bad};
    AnthropicProvider provider(server.baseUrl(), QStringLiteral("k"), QString());
    const Json messages = Json::parse(R"([{"role":"system","content":"x"},{"role":"tool","tool_call_id":"t0","content":"r"}])");
    const Json out = test::wait(provider.completeWithTools(messages, QStringLiteral("sys"), Json::array()));
    EXPECT_EQ(out["content"][0]["text"], "Done");
    EXPECT_EQ(out["content"][1]["id"], "t1");
    EXPECT_EQ(Json::parse(server.bodies[0].toStdString()).dump(),
              R"({"model":"claude-sonnet-4-20250514","max_tokens":4096,"messages":[{"role":"user","content":[{"type":"tool_result","tool_use_id":"t0","content":"r"}]}],"system":"sys"})");
    EXPECT_TRUE(test::wait(provider.probeConnection()).ok);
    EXPECT_FALSE(provider.supportsEmbedding());
    EXPECT_EQ(test::wait(provider.listModels()).size(), 5);
}

TEST(OllamaProvider, ToolCallsOfOneFunctionInOneMillisecondGetDistinctIds) {
    const Json reply = Json::parse(
        R"({"message":{"content":"","tool_calls":[{"function":{"name":"create_note","arguments":{"title":"a"}}},{"function":{"name":"create_note","arguments":"{\"title\":\"b\"}"}}]}})");
    const Json out = OllamaProvider::toOpenAiShape(reply, 1700000000000);
    const Json &calls = out["choices"][0]["message"]["tool_calls"];
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(calls[0]["id"], calls[1]["id"]);
    for (const Json &c : calls) {
        const QString id = QString::fromStdString(c["id"].get<std::string>());
        EXPECT_TRUE(id.startsWith(QStringLiteral("call_")) && id.endsWith(QStringLiteral("_create_note"))) << id.toStdString();
    }
    EXPECT_EQ(calls[0]["function"]["arguments"], R"({"title":"a"})");
    EXPECT_EQ(calls[1]["function"]["arguments"], R"({"title":"b"})");
}

TEST(OllamaProvider, BodyImagesOptionsLatencyAndEmbeddings) {
    test::LoopbackAiServer server;
    ScriptedReply chat;
    chat.contentType = "application/json";
    chat.pieces = {R"({"model":"llama","message":{"content":"hi"},"prompt_eval_count":1,"eval_count":2,"total_duration":1500000})"};
    ScriptedReply emb = chat;
    emb.pieces = {R"({"embeddings":[[1,2.5],[3,4]]})"};
    server.replies = {chat, emb};
    OllamaProvider provider(server.baseUrl(), QStringLiteral("llama"));
    AiRequest request;
    request.prompt = QStringLiteral("p");
    request.temperature = 0.5;
    request.images = QStringList{QStringLiteral("data:image/png;base64,QUJD"), QStringLiteral("RAW")};
    const AiResult r = test::wait(provider.complete(request));
    EXPECT_EQ(r.latency.count(), 1500);
    EXPECT_EQ(Json::parse(server.bodies[0].toStdString()).dump(),
              R"({"model":"llama","messages":[{"role":"user","content":"p","images":["QUJD","RAW"]}],"stream":false,"options":{"temperature":0.5}})");
    const auto e = test::wait(provider.embed(AiEmbedRequest{{QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("emb")}));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->dims, 2);
    EXPECT_EQ(e->vectors[0][1], 2.5);
    EXPECT_THROW(test::wait(provider.embed(AiEmbedRequest{{QStringLiteral("a")}, QString()})), AiProviderException);
    EXPECT_EQ(server.bodies.size(), 2);
}

} // namespace
