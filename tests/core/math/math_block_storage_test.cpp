// Stored math blocks open and save back unchanged, hostile sources included.
#include "core/editor/draft_payload.h"
#include "core/editor/rich_doc_editor_state.h"
#include "utils/clock.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;
using Json = nlohmann::ordered_json;

namespace {

// Wraps the blocks as a draft document. The root list takes its ids from the keys of the map, so
// document order equals insertion order, which ordered_json keeps.
Json mathStoragePayload(const Json &blocks) {
    Json root = Json::array();
    for (auto it = blocks.begin(); it != blocks.end(); ++it) {
        root.push_back(it.key());
    }
    return Json{{"format", "qxnote.draft"}, {"schema_version", 1}, {"payload_kind", "blocks_v1_sub"}, {"updated_at", 1},
                {"doc", Json{{"root", root}, {"blocks", blocks}}}};
}

Json mathBlockRecord(const std::string &id, const std::string &latex, const Json &attrs) {
    return Json{{"id", id}, {"type", "math_block"}, {"content", Json{{"text", latex}, {"spans", Json::array()}}}, {"attrs", attrs}};
}

TEST(MathBlockStorage, HostileSourcesOpenAndSaveBackUnchanged) {
    // 200,001 characters in all: 100,000 braces on each side of one x. Code that recursed once per
    // brace would risk running out of stack here.
    const std::string nested = std::string(100'000, '{') + "x" + std::string(100'000, '}');
    const std::string megabyte = std::string(1'000'000, 'x');
    std::string unicode = "\\text{\xE2\xAC\x9A \xF0\x9D\x94\xB8 \\u0000}";
    const Json blocks = {
        {"m1", mathBlockRecord("m1", nested, Json{{"align", "left"}})},
        {"m2", mathBlockRecord("m2", megabyte, Json::object())},
        {"m3", mathBlockRecord("m3", unicode, Json{{"align", "right"}})},
        {"m4", mathBlockRecord("m4", "\\left( \\frac{1}{\\foo", Json::object())},
    };
    Json payload = mathStoragePayload(blocks);
    ManualClock clock(1'700'000'000'000);
    // The second round opens what the first one saved, so a change that appears only on reopening
    // is caught as well.
    for (int round = 0; round < 2; ++round) {
        RichDocEditorState reader(clock);
        const std::optional<NodeList> nodes = reader.blockReader().tryBuildParagraphNodesFromBlocksV1SubFromMap(payload);
        ASSERT_TRUE(nodes);
        ASSERT_EQ(nodes->size(), 4U);
        EXPECT_EQ(nodeAs<folivane::ParagraphNode>((*nodes)[0])->text().text().size(), 200'001);
        RichDocEditorState writer(clock);
        writer.open().initEditorWithNodes(*nodes, {});
        const std::optional<DraftPayload> out = writer.drafts().assembleIncrementalDraftJson(true);
        ASSERT_TRUE(out);
        payload = out->map();
        for (const char *id : {"m1", "m2", "m3", "m4"}) {
            SCOPED_TRACE(id);
            // The dumps are compared as text, so the order of the keys inside a block has to
            // survive too, not just their values.
            EXPECT_EQ(payload["doc"]["blocks"][id].dump(), blocks[id].dump());
        }
    }
}

} // namespace
