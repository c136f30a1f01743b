/*
 * Pins down the exact wire format that tool calls take for the OpenAI and Claude families, in both
 * directions: tool descriptions and results going out, and calls parsed from a reply. Most checks
 * compare dumped text, so the order of keys counts as well as their values. The last test covers
 * the provider-neutral form of a call and the choice of adapter by provider id.
 */
#include "core/ai/tool_calling_adapter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

ToolActionSpec createNote() {
    ToolActionSpec a;
    a.name = QStringLiteral("create_note");
    a.description = QStringLiteral("Create a note");
    // One required and one optional parameter, so the "required" list must name title and leave
    // out tags. Properties keep this order in the dumps.
    a.params = {{QStringLiteral("title"), true, std::make_shared<const Json>(Json{{"type", "string"}})},
                {QStringLiteral("tags"), false, std::make_shared<const Json>(Json{{"type", "array"}, {"items", {{"type", "string"}}}})}};
    return a;
}

TEST(ToolAdapters, FormatToolsPerFamily) {
    EXPECT_EQ(OpenAiToolAdapter().formatTools({createNote()}).dump(),
              R"([{"type":"function","function":{"name":"create_note","description":"Create a note","parameters":{"type":"object","properties":{"title":{"type":"string"},"tags":{"type":"array","items":{"type":"string"}}},"required":["title"]}}}])");
    // Claude takes the same schema under "input_schema", without the "function" wrapper.
    EXPECT_EQ(ClaudeToolAdapter().formatTools({createNote()}).dump(),
              R"([{"name":"create_note","description":"Create a note","input_schema":{"type":"object","properties":{"title":{"type":"string"},"tags":{"type":"array","items":{"type":"string"}}},"required":["title"]}}])");
}

TEST(ToolAdapters, OpenAiParseSkipsBadArgumentsOnly) {
    // Call a is well formed, b has arguments that are not JSON, and c has none at all. Dropping b
    // must not lose the others, and c counts as a call with empty parameters.
    const Json reply = Json::parse(R"({"choices":[{"message":{"content":null,"reasoning_content":"r","tool_calls":[
        {"id":"a","function":{"name":"create_note","arguments":"{\"title\":\"x\"}"}},
        {"id":"b","function":{"name":"create_note","arguments":"not json"}},
        {"id":"c","function":{"name":"list"}}]}}]})");
    OpenAiToolAdapter adapter;
    const auto calls = adapter.parseToolCalls(reply);
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].paramsJson().dump(), R"({"title":"x"})");
    EXPECT_EQ(calls[1].id, QStringLiteral("c"));
    EXPECT_TRUE(calls[1].paramsJson().empty());
    // A reply without choices and one without tool calls both mean no calls, not an error.
    EXPECT_TRUE(adapter.parseToolCalls(Json::parse(R"({"choices":[]})")).isEmpty());
    EXPECT_TRUE(adapter.parseToolCalls(Json::parse(R"({"choices":[{"message":{"content":"hi"}}]})")).isEmpty());
    // Built from the parsed calls, so the dropped b does not return to the conversation, where it
    // would have no result to answer it. Missing arguments are written as "{}", and
    // reasoning_content is carried over from the original message.
    const Json assistant = adapter.formatAssistantToolCallMessage(calls, reply["choices"][0]["message"]);
    EXPECT_EQ(assistant.dump(),
              R"({"role":"assistant","content":null,"tool_calls":[{"id":"a","type":"function","function":{"name":"create_note","arguments":"{\"title\":\"x\"}"}},{"id":"c","type":"function","function":{"name":"list","arguments":"{}"}}],"reasoning_content":"r"})");
    ToolActionResult result;
    result.success = true;
    result.message = QStringLiteral("ok");
    // The result travels as JSON text inside a string, hence the escaped quotes.
    EXPECT_EQ(adapter.formatToolResultMessage(QStringLiteral("a"), result).dump(),
              R"({"role":"tool","tool_call_id":"a","content":"{\"success\":true,\"resultType\":\"simple\",\"message\":\"ok\"}"})");
}

TEST(ToolAdapters, ClaudeParseAndResults) {
    ClaudeToolAdapter adapter;
    // The text block is skipped, and a tool_use block without "input" gives empty parameters.
    const auto calls = adapter.parseToolCalls(
        Json::parse(R"({"content":[{"type":"text","text":"t"},{"type":"tool_use","id":"u1","name":"search"}]})"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].toolName, QStringLiteral("search"));
    EXPECT_TRUE(calls[0].paramsJson().empty());
    // success is not set, and the default counts as a failure.
    ToolActionResult failed;
    failed.message = QStringLiteral("User declined this action.");
    failed.data = std::make_shared<const Json>(Json{{"ids", {"a", "b"}}, {"n", nullptr}});
    // Here the content is an unquoted map notation rather than JSON, with null spelled out and the
    // failure marked by is_error beside it.
    EXPECT_EQ(adapter.formatToolResultMessage(QStringLiteral("u1"), failed).dump(),
              R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"u1","content":"{success: false, resultType: simple, data: {ids: [a, b], n: null}, message: User declined this action.}","is_error":true}]})");
    ToolActionResult ok;
    ok.success = true;
    // On success the flag is left out altogether, not sent as false.
    EXPECT_FALSE(adapter.formatToolResultMessage(QStringLiteral("u1"), ok)["content"][0].contains("is_error"));
}

TEST(ToolAdapters, ParsedToolCallJsonAndChoice) {
    // Missing fields turn into empty strings and an empty object, so writing the call back still
    // gives the full shape.
    const ParsedToolCall empty = ParsedToolCall::fromJson(Json::object());
    EXPECT_EQ(empty.toJson().dump(), R"({"id":"","toolName":"","params":{}})");
    EXPECT_NE(dynamic_cast<ClaudeToolAdapter *>(ToolCallingAdapter::forProviderId(QStringLiteral("anthropic")).get()), nullptr);
    EXPECT_NE(dynamic_cast<OllamaToolAdapter *>(ToolCallingAdapter::forProviderId(QStringLiteral("ollama")).get()), nullptr);
    // An id that names no special family, here an empty one, falls back to the OpenAI format.
    EXPECT_NE(dynamic_cast<OpenAiToolAdapter *>(ToolCallingAdapter::forProviderId(QString()).get()), nullptr);
}

} // namespace
