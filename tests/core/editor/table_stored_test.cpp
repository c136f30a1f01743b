// Stored tables of every shape load without a crash and save back what was stored, where
// nothing was edited: ragged rows, unreadable merges, sizes of the wrong type, huge cells and
// declared sizes far beyond the stored cells.
#include "codec_test_support.h"

#include "core/editor/table_node.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace zd;
using namespace folivane;

namespace {

using PlainJson = nlohmann::json; // compares objects regardless of key order

QString payloadWith(const PlainJson &block) {
    PlainJson p = {{"format", "qxnote.draft"}, {"schema_version", 1}, {"payload_kind", "blocks_v1_sub"}, {"updated_at", 1700000000000}};
    p["doc"]["root"] = PlainJson::array({block["id"]});
    p["doc"]["blocks"][block["id"].get<std::string>()] = block;
    return QString::fromStdString(p.dump());
}

PlainJson cellRecord(const std::string &text) { return {{"text", text}, {"spans", PlainJson::array()}}; }

struct StoredTable {
    ManualClock clock{1700000000000};
    RichDocEditorState state{clock};
    std::shared_ptr<const QXTableNode> load(const PlainJson &block) {
        auto nodes = state.tryBuildParagraphNodesFromBlocksV1Sub(payloadWith(block));
        if (!nodes || nodes->size() != 1)
            return nullptr;
        return std::dynamic_pointer_cast<const QXTableNode>(nodes->front());
    }
    PlainJson save(const DocumentNodePtr &node) {
        auto text = state.serializeNodeToBlockText(node);
        return text ? PlainJson::parse(text->json.toStdString()) : PlainJson();
    }
};

TEST(StoredTables, HostileShapesLoadAndSaveBackUnchanged) {
    const std::string big(1 << 20, 'x');
    struct Case {
        const char *name;
        PlainJson attrs;
        PlainJson cells;
    };
    const PlainJson rect = {{cellRecord("a"), cellRecord("b")}, {cellRecord("c"), cellRecord("d")}};
    const std::vector<Case> cases = {
        {"unreadable merges", {{"mergedCells", {{{"startRow", "x"}}, 5, {{"startRow", 0}, {"startCol", 0}, {"endRow", 99}, {"endCol", 99}}, nullptr}}}, rect},
        {"merges of the wrong type", {{"mergedCells", "0,0:1,1"}}, rect},
        {"sizes of the wrong type",
         {{"columnWidths", "wide"}, {"rowHeights", {nullptr, "a", -5, 1e9}}, {"frameWidth", "x"}, {"cellColors", {1, 2}}, {"columnAligns", 7}},
         rect},
        {"a 1 MB cell and a 1 MB setting", {{"caption", big}}, {{cellRecord(big), cellRecord("b")}}},
    };
    for (const Case &c : cases) {
        StoredTable t;
        const PlainJson block = {{"id", "tb"}, {"type", "table"}, {"content", {{"rows", c.cells.size()}, {"cols", c.cells[0].size()}, {"cells", c.cells}}},
                                 {"attrs", c.attrs}};
        auto table = t.load(block);
        ASSERT_TRUE(table) << c.name;
        EXPECT_EQ(t.save(table), block) << c.name;
        // Structural edits of such a table end without a crash and keep every setting's key.
        t.state.initEditorWithNodes({table});
        for (const EditRequestPtr &r : std::vector<EditRequestPtr>{
                 std::make_shared<QXInsertTableRowRequest>("tb", 0), std::make_shared<QXInsertTableColumnRequest>("tb", 1),
                 std::make_shared<QXMoveTableColumnRequest>("tb", 0, 1), std::make_shared<QXMoveTableRowRequest>("tb", 0, 1),
                 std::make_shared<QXSortTableByColumnRequest>("tb", 0, false), std::make_shared<QXRemoveTableRowRequest>("tb", 0),
                 std::make_shared<QXRemoveTableColumnRequest>("tb", 0), std::make_shared<QXUnmergeTableCellsRequest>("tb", 0, 0)})
            t.state.editor()->execute(r);
        const PlainJson edited = t.save(t.state.tryGetDocumentOrNull()->getNodeById("tb"));
        for (auto it = c.attrs.begin(); it != c.attrs.end(); ++it) {
            if (it.key() != "mergedCells") {
                EXPECT_STREQ(edited["attrs"][it.key()].type_name(), it->type_name()) << c.name << " " << it.key();
            }
        }
    }
}

TEST(StoredTables, RaggedRowsKeepEveryCell) {
    StoredTable t;
    const PlainJson block = {{"id", "tb"},
                             {"type", "table"},
                             {"content", {{"rows", 3}, {"cols", 2}, {"cells", {{cellRecord("a"), cellRecord("b"), cellRecord("c")}, {cellRecord("d")}, {cellRecord("e"), cellRecord("f")}}}}}};
    auto table = t.load(block);
    ASSERT_TRUE(table);
    ASSERT_EQ(table->colCount(), 3) << "the longest row decides the width";
    EXPECT_EQ(table->cellAt(0, 2).text(), "c");
    EXPECT_EQ(table->cellAt(1, 1).text(), "");
    const PlainJson saved = t.save(table);
    EXPECT_EQ(saved["content"]["cols"], 3);
    EXPECT_EQ(saved["content"]["cells"][0][2], cellRecord("c"));
    EXPECT_EQ(saved["content"]["cells"][1][2], cellRecord(""));
    // Saved once, the table reads back as it is.
    StoredTable again;
    auto reread = again.load(saved);
    ASSERT_TRUE(reread);
    EXPECT_EQ(again.save(reread), saved);
}

TEST(StoredTables, DeclaredSizesPadButNeverExplode) {
    struct Case {
        const char *name;
        int rows, cols;
        PlainJson cells;
        int expectRows, expectCols;
    };
    const std::vector<Case> cases = {
        {"a declared size pads the cells", 3, 3, {{cellRecord("a")}}, 3, 3},
        {"a vast declared size keeps to the cells", 10000, 10000, {{cellRecord("a"), cellRecord("b")}}, 1, 2},
        {"no cells at all", 10000, 10000, PlainJson::array(), 1, 1},
    };
    for (const Case &c : cases) {
        StoredTable t;
        auto table = t.load({{"id", "tb"}, {"type", "table"}, {"content", {{"rows", c.rows}, {"cols", c.cols}, {"cells", c.cells}}}});
        ASSERT_TRUE(table) << c.name;
        EXPECT_EQ(std::make_pair(table->rowCount(), table->colCount()), std::make_pair(c.expectRows, c.expectCols)) << c.name;
    }
}

} // namespace
