/*
 * Pins the data forms that actions are exchanged in: parameter and tool schemas, results as JSON,
 * enum names, the registry's views and the workspace context. Most JSON checks compare dumped
 * text, so key order counts along with content. Definitions are turned into schemas directly and
 * also by way of the tool adapter, and both ways must give the same text. The last test reads note
 * visibility through a singleton and puts it back afterwards.
 */
#include "core/actions/action_model.h"
#include "core/actions/workspace_context.h"
#include "core/ai/tool_calling_adapter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd {
namespace {

Json parse(const char *text) { return Json::parse(text); }

ActionParam param(QString name, ActionParamType type, QString description, bool required = false) {
    ActionParam p;
    p.name = std::move(name);
    p.type = type;
    p.description = std::move(description);
    p.required = required;
    return p;
}

ActionDefPtr action(QString name, QList<ActionParam> params = {}, bool hidden = false, bool mcp = false) {
    auto a = std::make_shared<ActionDef>();
    a->name = std::move(name);
    // Reads the name from the new object, because the parameter was moved from on the line before.
    a->description = QStringLiteral("Does ") + a->name;
    a->params = std::move(params);
    a->hiddenFromAi = hidden;
    a->mcpExposed = mcp;
    return a;
}

// schema is parsed and dumped again before the comparison, so its spacing doesn't matter but its
// key order does.
struct ParamCase {
    const char *label;
    ActionParam param;
    const char *schema;
};

// The published type names differ from the enum: int_ becomes integer, double_ number, bool_
// boolean, and an enum is a string with a list of allowed values.
TEST(ActionParamTest, PublishesEachTypeAsItsSchema) {
    ActionParam limit = param("limit", ActionParamType::int_, "Max results");
    limit.defaultValue = SharedJson(Json(10));
    ActionParam lang = param("targetLanguage", ActionParamType::enum_, "Target");
    lang.enumValues = QStringList{"English", "Chinese", "Japanese", "Korean", "French", "Spanish", "German"};
    ActionParam tags = param("tags", ActionParamType::stringArray, "List of tag names to assign");
    ActionParam anchor = param("anchor", ActionParamType::object, "Where");
    // The object schema is merged over the generated one. Its description replaces "Where" but
    // keeps that key's place before properties, and properties is added at the end.
    anchor.objectSchema = SharedJson(parse(R"({"properties":{"x":{"type":"number"}},"description":"Override"})"));
    // The Chinese description has no part in the schema; the expected text holds only the English
    // one.
    anchor.descriptionZh = QStringLiteral("位置");
    const ParamCase cases[] = {
        {"integer with default", limit, R"({"type":"integer","description":"Max results","default":10})"},
        {"enum", lang,
         R"({"type":"string","description":"Target","enum":["English","Chinese","Japanese","Korean","French","Spanish","German"]})"},
        {"string list", tags, R"({"type":"array","description":"List of tag names to assign","items":{"type":"string"}})"},
        {"object merged", anchor, R"({"type":"object","description":"Override","properties":{"x":{"type":"number"}}})"},
        {"number", param("scale", ActionParamType::double_, "S"), R"({"type":"number","description":"S"})"},
        {"boolean", param("on", ActionParamType::bool_, "B"), R"({"type":"boolean","description":"B"})"},
    };
    for (const ParamCase &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.param.toJsonSchema().dump(), parse(c.schema).dump());
    }
}

// With no required parameter the required key is left out, not published as an empty list. A
// parameter with a default, such as limit, isn't listed as required.
TEST(ActionDefTest, ToolSchemaListsRequiredParamsOnlyWhenAny) {
    const ActionDefPtr none = action("get_current_note");
    EXPECT_EQ(none->toJsonSchema().dump(),
              parse(R"({"type":"function","function":{"name":"get_current_note","description":"Does get_current_note",)"
                    R"("parameters":{"type":"object","properties":{}}}})")
                  .dump());
    ActionParam limit = param("limit", ActionParamType::int_, "Max");
    limit.defaultValue = SharedJson(Json(10));
    const ActionDefPtr search = action("search_notes", {param("query", ActionParamType::string, "Q", true), limit});
    const Json params = search->toJsonSchema()["function"]["parameters"];
    EXPECT_EQ(params["required"].dump(), R"(["query"])");
    EXPECT_EQ(params["properties"]["limit"]["type"], "integer");
    EXPECT_EQ(params["properties"]["limit"]["default"], 10);
    // The schema keeps the order in which its keys were added; a sorted object would begin with
    // properties.
    EXPECT_EQ(params.begin().key(), "type");
}

// An explicit schema replaces the one built from the parameter list. noteId is declared as a
// required parameter here, yet only z is published.
TEST(ActionDefTest, ExplicitSchemaIsPublishedUnchanged) {
    auto a = std::make_shared<ActionDef>(*action("section.create", {param("noteId", ActionParamType::string, "N", true)}));
    a->parametersSchema = SharedJson(parse(R"({"type":"object","properties":{"z":{"type":"string"}},"required":["z"]})"));
    EXPECT_EQ(a->toJsonSchema()["function"]["parameters"].dump(), a->parametersSchema->get().dump());
    // The OpenAI adapter publishes the same schema through the converted spec.
    OpenAiToolAdapter openAi;
    const Json tools = openAi.formatTools(toToolActionSpecs({a}));
    EXPECT_EQ(tools[0].dump(), a->toJsonSchema().dump());
}

// Writing leaves out optional fields that aren't set. Reading is forgiving: a missing or null
// success counts as false, and an unknown or missing result type becomes simple.
TEST(ActionResultTest, JsonRoundTripAndLenientReading) {
    ActionResult bare;
    bare.success = true;
    bare.resultType = ActionResultType::noteList;
    EXPECT_EQ(bare.toJson().dump(), R"({"success":true,"resultType":"noteList"})");

    ActionResult full = bare;
    full.data = SharedJson(parse(R"({"ids":["a"]})"));
    full.message = QStringLiteral("ok");
    // The payload is set here and missing from the expected JSON: undo data stays in the process
    // and isn't sent out with the result.
    full.undoPayload = UndoPayload{QStringLiteral("x"), SharedJson(), SharedJson()};
    EXPECT_EQ(full.toJson().dump(), R"({"success":true,"resultType":"noteList","data":{"ids":["a"]},"message":"ok"})");

    struct ReadCase {
        const char *json;
        bool success;
        ActionResultType type;
        bool hasData;
        std::optional<QString> message;
    };
    const ReadCase cases[] = {
        {R"({"success":true,"resultType":"unknownKind"})", true, ActionResultType::simple, false, std::nullopt},
        {R"({})", false, ActionResultType::simple, false, std::nullopt},
        {R"({"success":null,"resultType":"exported","data":{"p":1},"message":"m"})", false, ActionResultType::exported,
         true, QStringLiteral("m")},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.json);
        const ActionResult r = ActionResult::fromJson(parse(c.json));
        EXPECT_EQ(r.success, c.success);
        EXPECT_EQ(r.resultType, c.type);
        EXPECT_EQ(r.data.has_value(), c.hasData);
        EXPECT_EQ(r.message, c.message);
        // Neither the undo payload nor the proposal stream can come from JSON, so a result that
        // was read back can't be undone from its own contents.
        EXPECT_FALSE(r.undoPayload.has_value());
        EXPECT_EQ(r.proposalStream, nullptr);
    }
    // The adapters' result form is the same JSON.
    EXPECT_EQ(toToolActionResult(full).toJson().dump(), full.toJson().dump());
}

// toString keeps the C++ spelling with its type in front, as in ActionParamType.int_. jsonName
// gives the bare word, without the underscore that keeps delete and export from clashing with C++
// keywords.
TEST(ActionEnumsTest, TextAndJsonForms) {
    EXPECT_EQ(toString(ActionSafety::safe), "ActionSafety.safe");
    EXPECT_EQ(jsonName(ActionMcpPermission::delete_), "delete");
    EXPECT_EQ(jsonName(ActionCategory::export_), "export");
    EXPECT_EQ(toString(ActionParamType::int_), "ActionParamType.int_");
    EXPECT_EQ(actionResultTypeFromName("syncStatus"), ActionResultType::syncStatus);
}

// Registering a name again swaps the definition but keeps its place. "a" comes first in the first
// batch and is replaced in the second, so it still leads the list and the five registrations give
// four actions.
TEST(ActionRegistryTest, KeepsFirstPlaceAndLaterDefinitionAndFiltersViews) {
    ActionRegistry registry;
    const ActionDefPtr first = action("a");
    const ActionDefPtr replacement = action("a", {param("p", ActionParamType::string, "P")});
    registry.registerAll({first, action("section.create", {}, true, true), action("decoration.generate")});
    registry.registerAll({action("b", {}, false, true), replacement});
    ASSERT_EQ(registry.size(), 4);
    EXPECT_EQ(registry.get("a"), replacement);
    EXPECT_EQ(registry.get("missing"), nullptr);

    auto names = [](const ActionList &list) {
        QStringList out;
        for (const ActionDefPtr &a : list)
            out.append(a->name);
        return out;
    };
    EXPECT_EQ(names(registry.allActions()), (QStringList{"a", "section.create", "decoration.generate", "b"}));
    // The two views filter on separate flags: section.create is hidden from the assistant and
    // still exposed over MCP, while b appears in both.
    EXPECT_EQ(names(registry.aiVisibleActions()), (QStringList{"a", "decoration.generate", "b"}));
    EXPECT_EQ(names(registry.mcpExposedActions()), (QStringList{"section.create", "b"}));
    QHash<QString, ActionDefPtr> map;
    registry.collectAll(map);
    EXPECT_EQ(map.size(), 4);
    EXPECT_EQ(map.value("a"), replacement);
}

TEST(WorkspaceContextTest, DefaultsAndCopiedValues) {
    const WorkspaceContext c = buildWorkspaceContext({}, QStringLiteral("n1"), QStringLiteral("T"), QStringLiteral("zh"));
    EXPECT_EQ(c.contextCharLimit, 8000);
    EXPECT_EQ(c.aiReader, AiReader::inAppAi);
    EXPECT_FALSE(c.selectedText);
    // Without callbacks the functions are empty, and calling an empty std::function throws, so a
    // handler has to test navigate before using it.
    EXPECT_FALSE(c.callbacks().navigate);
    WorkspaceContextOptions o;
    o.aiReader = AiReader::externalAgent;
    o.contextCharLimit = 12;
    // 40 characters against a limit of 12: the builder carries the limit along but doesn't apply
    // it, so cutting is left to the code that uses the text.
    o.selectedText = QString(40, QLatin1Char('x'));
    const WorkspaceContext d = buildWorkspaceContext({}, std::nullopt, std::nullopt, std::nullopt, o);
    EXPECT_EQ(d.selectedText->size(), 40); // not cut to the limit
    EXPECT_EQ(d.aiReader, AiReader::externalAgent);
}

TEST(WorkspaceContextTest, ReadChecksFollowTheReaderAndTheOpenNote) {
    AiNoteVisibility &v = AiNoteVisibility::instance();
    // Both sources are process-wide and are asked for their ids through a function, which is why
    // they are cleared at the end.
    v.setHiddenIdsSource([] { return QSet<QString>{QStringLiteral("hid")}; });
    v.setNpIdsSource([] { return QSet<QString>{QStringLiteral("np")}; });
    WorkspaceContextOptions ext;
    ext.aiReader = AiReader::externalAgent;
    // A protected open note: readable by the in-app assistant, never by an outside agent.
    const WorkspaceContext inApp = buildWorkspaceContext({}, QStringLiteral("np"), std::nullopt, std::nullopt);
    const WorkspaceContext outside = buildWorkspaceContext({}, QStringLiteral("np"), std::nullopt, std::nullopt, ext);
    EXPECT_TRUE(inApp.canReadNoteContent("np"));
    EXPECT_FALSE(outside.canReadNoteContent("np"));
    // A hidden note: unreadable in-app while hidden notes are not shown, readable while shown,
    // never for an outside agent.
    EXPECT_FALSE(inApp.canReadNote("hid"));
    // The contexts built earlier are used again after this change. The answer for inApp flips, so
    // visibility is looked up at the time of the check and not stored in the context.
    v.hiddenRevealed = true;
    EXPECT_TRUE(inApp.canReadNote("hid"));
    EXPECT_FALSE(outside.canReadNote("hid"));
    // Puts the shared flag and both sources back, since later tests would otherwise find these ids
    // hidden or protected.
    v.hiddenRevealed = false;
    v.setHiddenIdsSource({});
    v.setNpIdsSource({});
}

} // namespace
} // namespace zd
