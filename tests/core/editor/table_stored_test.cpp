// Stored tables of every shape load without a crash and save back what was stored, where
// nothing was edited: ragged rows, unreadable merges, sizes of the wrong type, huge cells and
// declared sizes far beyond the stored cells.
#include "codec_test_support.h"

#include "core/editor/table_node.h"

#include "folivane/editor/requests.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace zd;
using namespace folivane;

namespace {

using PlainJson = nlohmann::json; // compares objects regardless of key order

// Wraps one block as a whole note. The block's id is both the entry in the root list and the key
// in the block map, so the block must carry it as a string.
QString payloadWith(const PlainJson &block) {
    PlainJson p = {{"format", "qxnote.draft"}, {"schema_version", 1}, {"payload_kind", "blocks_v1_sub"}, {"updated_at", 1700000000000}};
    p["doc"]["root"] = PlainJson::array({block["id"]});
    p["doc"]["blocks"][block["id"].get<std::string>()] = block;
    return QString::fromStdString(p.dump());
}

// The empty spans list is written out because saved cells are compared with this record as a
// whole, and a saved cell carries that key too.
PlainJson cellRecord(const std::string &text) { return {{"text", text}, {"spans", PlainJson::array()}}; }

// Reads and writes single blocks through the editor's block reader and writer, without opening a
// note. A fresh instance has seen no earlier record, which is what the read-back checks rely on.
struct StoredTable {
    // Members are built in the order they are declared and destroyed in reverse, so the clock has
    // to stand before the state that is constructed with it.
    ManualClock clock{1700000000000};
    RichDocEditorState state{clock};
    // Null covers three outcomes: the payload was not read, it did not yield exactly one node, or
    // the node is not a table. Callers therefore assert the result before they use it.
    std::shared_ptr<const TableNode> load(const PlainJson &block) {
        auto nodes = state.blockReader().tryBuildParagraphNodesFromBlocksV1Sub(payloadWith(block));
        if (!nodes || nodes->size() != 1)
            return nullptr;
        return std::dynamic_pointer_cast<const TableNode>(nodes->front());
    }
    // A block that cannot be serialised comes back as JSON null, which equals none of the expected
    // records and so fails the comparison.
    PlainJson save(const DocumentNodePtr &node) {
        auto text = state.blockWriter().serializeNodeToBlockText(node);
        return text ? PlainJson::parse(text->json.toStdString()) : PlainJson();
    }
};

TEST(StoredTables, HostileShapesLoadAndSaveBackUnchanged) {
    // 1 << 20 is 1,048,576 characters, used both as a cell's text and as a setting.
    const std::string big(1 << 20, 'x');
    struct Case {
        const char *name;
        PlainJson attrs;
        PlainJson cells;
    };
    const PlainJson rect = {{cellRecord("a"), cellRecord("b")}, {cellRecord("c"), cellRecord("d")}};
    // Every entry spoils the settings, the sizes or both, while the cells stay well formed. The
    // merge that ends at 99 is readable but reaches far outside the two by two table.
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
        // Rows and columns are counted from the cells, so the declared size is true here and a
        // difference after saving can come only from the odd settings or the large texts.
        const PlainJson block = {{"id", "tb"}, {"type", "table"}, {"content", {{"rows", c.cells.size()}, {"cols", c.cells[0].size()}, {"cells", c.cells}}},
                                 {"attrs", c.attrs}};
        auto table = t.load(block);
        ASSERT_TRUE(table) << c.name;
        // This comparison ignores the order of keys; the order is checked further down, on the
        // text of a whole note.
        EXPECT_EQ(t.save(table), block) << c.name;
        // Structural edits of such a table end without a crash and keep every setting's key.
        t.state.open().initEditorWithNodes({table});
        // The requests run one after another on the same table. The insertions come first so that
        // the case with a single row also has rows 0 and 1 by the time one is moved onto the
        // other.
        for (const EditRequestPtr &r : std::vector<EditRequestPtr>{
                 std::make_shared<InsertTableRowRequest>("tb", 0), std::make_shared<InsertTableColumnRequest>("tb", 1),
                 std::make_shared<MoveTableColumnRequest>("tb", 0, 1), std::make_shared<MoveTableRowRequest>("tb", 0, 1),
                 std::make_shared<SortTableByColumnRequest>("tb", 0, false), std::make_shared<RemoveTableRowRequest>("tb", 0),
                 std::make_shared<RemoveTableColumnRequest>("tb", 0), std::make_shared<UnmergeTableCellsRequest>("tb", 0, 0)})
            t.state.editor()->execute(r);
        const PlainJson edited = t.save(t.state.tryGetDocumentOrNull()->getNodeById("tb"));
        for (auto it = c.attrs.begin(); it != c.attrs.end(); ++it) {
            // Merges are left out because the edits, the unmerge above all, may rewrite them. For
            // the others the type alone is compared, since an added or moved column may rightly
            // change the contents of a list.
            if (it.key() != "mergedCells") {
                EXPECT_STREQ(edited["attrs"][it.key()].type_name(), it->type_name()) << c.name << " " << it.key();
            }
        }
    }
}

TEST(StoredTables, RaggedRowsKeepEveryCell) {
    StoredTable t;
    // The record declares two columns, but its rows hold three, one and two cells, so neither the
    // declared width nor the first guess from a short row would keep "c".
    const PlainJson block = {{"id", "tb"},
                             {"type", "table"},
                             {"content", {{"rows", 3}, {"cols", 2}, {"cells", {{cellRecord("a"), cellRecord("b"), cellRecord("c")}, {cellRecord("d")}, {cellRecord("e"), cellRecord("f")}}}}}};
    auto table = t.load(block);
    ASSERT_TRUE(table);
    ASSERT_EQ(table->colCount(), 3) << "the longest row decides the width";
    EXPECT_EQ(table->cellAt(0, 2).text(), "c");
    // The second row stores a single cell; the places it lacks read as empty text.
    EXPECT_EQ(table->cellAt(1, 1).text(), "");
    EXPECT_EQ(t.save(table), block) << "untouched, the table saves back as stored";
    // Metadata added without a change keeps the stored record; a changed setting does not.
    EXPECT_EQ(t.save(table->copyWithAddedMetadata({})), block);
    // One changed setting is enough to drop the stored record: the table is then written with its
    // real width of 3 instead of the stored 2.
    auto reframed = table->copyWithAddedMetadata({{"frameWidth", 3}});
    EXPECT_EQ(t.save(reframed)["attrs"]["frameWidth"], 3);
    EXPECT_EQ(t.save(reframed)["content"]["cols"], 3);
    // Once its cells are edited the table is written at its real size.
    const PlainJson saved = t.save(table->copyWith(table->cells()));
    EXPECT_EQ(saved["content"]["cols"], 3);
    EXPECT_EQ(saved["content"]["cells"][0][2], cellRecord("c"));
    // The gap in the short row is now written as a real empty cell, so the saved table is
    // rectangular.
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
    // Padding one cell to three by three is harmless, but ten thousand by ten thousand would mean
    // a hundred million cells. Such a size is dropped in favour of the stored cells, and with no
    // cells at all the table still gets one.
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

// The stored records below are written exactly as a note may hold them; what is compared is
// the record's own text inside the saved note.
const char *const kStoredParagraph = R"({"id":"p0","type":"paragraph","content":{"text":"hello","spans":[]}})";

// The record is searched for inside the saved note as a piece of text, so spacing and key order
// count, not just the values.
struct HostileTableCase {
    const char *name;
    const char *record; // compact JSON, as the note writes it
};

const std::vector<HostileTableCase> &hostileTableRecords() {
    // The last record has no id of its own and is known by its key in the note's block map alone.
    // The odd key order is here because a record that was parsed and rebuilt with sorted keys
    // would no longer match.
    static const std::vector<HostileTableCase> cases = {
        {"ragged rows",
         R"({"id":"tb","type":"table","content":{"rows":2,"cols":2,"cells":[[{"text":"a","spans":[]},{"text":"b","spans":[]},{"text":"c","spans":[]}],[{"text":"d","spans":[]}]]}})"},
        {"declared sizes not the real ones",
         R"({"id":"tb","type":"table","content":{"rows":7,"cols":1,"cells":[[{"text":"a","spans":[]},{"text":"b","spans":[]}],[{"text":"c","spans":[]},{"text":"d","spans":[]}]]}})"},
        {"sizes of the wrong type",
         R"({"id":"tb","type":"table","content":{"rows":"2","cols":null,"cells":[[{"text":"a","spans":[]}]]},"attrs":{"columnWidths":"wide","rowHeights":[null,"a",-5]}})"},
        {"unreadable merges",
         R"({"id":"tb","type":"table","content":{"rows":1,"cols":2,"cells":[[{"text":"a","spans":[]},{"text":"b","spans":[]}]]},"attrs":{"mergedCells":[{"startRow":"x"},5,null,{"startRow":0,"startCol":0,"endRow":99,"endCol":99}]}})"},
        {"unknown keys everywhere",
         R"({"id":"tb","type":"table","zzExtra":{"k":1},"content":{"rows":1,"cols":1,"note":"x","cells":[[{"text":"a","spans":[],"mood":"odd"}]]},"attrs":{"mystery":[1,2],"frameWidth":2}})"},
        {"keys in an odd order",
         R"({"attrs":{"rowHeights":[30,40],"mergedCells":[],"columnWidths":[100,80]},"content":{"cells":[[{"spans":[],"text":"a"},{"spans":[],"text":"b"}],[{"spans":[],"text":"c"},{"spans":[],"text":"d"}]],"cols":2,"rows":2},"type":"table","id":"tb"})"},
        {"no id in the record",
         R"({"type":"table","content":{"rows":1,"cols":3,"cells":[[{"text":"a","spans":[]}]]}})"},
    };
    return cases;
}

// Opens a whole note from a draft, the way that lets the stored record be kept, with a plain
// paragraph ahead of the table so that something other than the table can be edited.
struct OpenNote {
    ManualClock clock{1700000000000};
    RichDocEditorState state{clock};
    explicit OpenNote(const char *tableRecord) {
        Json note = Json::parse(R"({"format":"qxnote.draft","schema_version":1,"payload_kind":"blocks_v1_sub","updated_at":1,"doc":{"root":["p0","tb"],"blocks":{}}})");
        note["doc"]["blocks"]["p0"] = Json::parse(kStoredParagraph);
        note["doc"]["blocks"]["tb"] = Json::parse(tableRecord);
        DocumentOpen::OpenInput in;
        // The draft is moved into a shared constant object, so neither the test nor the editor can
        // alter the stored records through it.
        in.draftMap = std::make_shared<const Json>(std::move(note));
        state.open().startUp(in);
        clock.advance(0);
    }
    void edit(const EditRequestPtr &request) { state.editor()->execute(request); }
    // The note as the next save writes it.
    std::string saved() {
        // When there is no payload to save the text is empty, and the searches and parsing in the
        // tests then fail instead of passing by accident.
        auto payload = state.drafts().assembleIncrementalDraftJson(false);
        return payload ? payload->text.toStdString() : std::string();
    }
};

TEST(StoredTables, AnUntouchedTableSavesBackByteForByte) {
    for (const HostileTableCase &c : hostileTableRecords()) {
        SCOPED_TRACE(c.name);
        OpenNote note(c.record);
        ASSERT_TRUE(note.state.tryGetDocumentOrNull());
        ASSERT_TRUE(nodeAs<TableNode>(note.state.tryGetDocumentOrNull()->getNodeById("tb")));
        // The edit touches the paragraph alone. It gives the save something to write while the
        // table's record has to be carried over as it is.
        note.edit(std::make_shared<InsertTextRequest>(DocumentPosition("p0", TextNodePosition(0)), "X"));
        const std::string text = note.saved();
        // Asserted before the table is looked at: a save that had merely handed back the opened
        // note would contain the record as well and prove nothing.
        ASSERT_NE(text.find(R"("text":"Xhello")"), std::string::npos) << "the paragraph edit is saved\n" << text;
        EXPECT_NE(text.find(c.record), std::string::npos) << "the table record is saved as stored\n" << text;
    }
}

TEST(StoredTables, AnEditedTableIsWrittenAfreshAtItsRealSize) {
    struct Edit {
        const char *name;
        EditRequestPtr request;
        std::string cell00;
    };
    // The requests are built once and run against a new note for every record. cell00 is the text
    // expected in the first cell afterwards: "Z" where the edit sets it, and "a" where it changes
    // a setting or adds a row below.
    const std::vector<Edit> edits = {
        {"cell text", std::make_shared<UpdateTableCellTextRequest>("tb", 0, 0, "Z"), "Z"},
        {"setting", std::make_shared<UpdateTableMetadataRequest>("tb", "frameWidth", 3), "a"},
        {"row added", std::make_shared<InsertTableRowRequest>("tb", 1), "a"},
    };
    for (const HostileTableCase &c : hostileTableRecords())
        for (const Edit &e : edits) {
            SCOPED_TRACE(std::string(c.name) + " / " + e.name);
            OpenNote note(c.record);
            auto before = nodeAs<TableNode>(note.state.tryGetDocumentOrNull()->getNodeById("tb"));
            ASSERT_TRUE(before);
            note.edit(e.request);
            auto after = nodeAs<TableNode>(note.state.tryGetDocumentOrNull()->getNodeById("tb"));
            ASSERT_TRUE(after);
            // An edit puts a new node in the table's place, so equal pointers would mean that
            // nothing happened and that the checks below describe the unedited table.
            ASSERT_NE(after, before) << "the edit took place";
            const std::string text = note.saved();
            EXPECT_EQ(text.find(c.record), std::string::npos) << "the stored record is not kept after an edit";
            const Json saved = Json::parse(text);
            const Json &rec = saved["doc"]["blocks"]["tb"];
            ASSERT_TRUE(rec.is_object()) << text;
            // For the record stored without an id this shows that a fresh one is given the id from
            // its key.
            EXPECT_EQ(rec["id"], "tb");
            const Json &content = rec["content"];
            ASSERT_TRUE(content["cells"].is_array());
            // The sizes come from the edited table, not from the stored numbers: the record that
            // declares 7 by 1 over two by two cells is written as 2 by 2 after a text edit and as
            // 3 by 2 after a row is added.
            EXPECT_EQ(content["rows"], after->rowCount());
            EXPECT_EQ(content["cols"], after->colCount());
            ASSERT_EQ(int(content["cells"].size()), after->rowCount());
            for (const Json &row : content["cells"])
                EXPECT_EQ(int(row.size()), after->colCount()) << "every row holds every column";
            EXPECT_EQ(content["cells"][0][0]["text"], e.cell00);
            // The fresh record reads back to the edited table.
            StoredTable again;
            // Dumping and parsing again turns the order-keeping JSON type into the one the loader
            // helper takes.
            auto reread = again.load(PlainJson::parse(rec.dump()));
            ASSERT_TRUE(reread);
            EXPECT_EQ(reread->cells(), after->cells());
        }
}

} // namespace
