// The table node's normalisation, the table edit requests run through an open editor, and how
// index-keyed settings follow rows and columns when they are inserted, removed, moved or sorted.
#include "editor_state_fixture.h"

#include "core/editor/metadata_json.h"
#include "core/editor/table_formula_evaluator.h"
#include "core/editor/table_metadata.h"
#include "core/editor/table_node.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <set>

using namespace zd;
using namespace zd::test;
using namespace folivane;

namespace {

using Grid = std::vector<QStringList>;

// Keeps the grid exactly as given: ragged rows stay ragged and an empty list becomes a row without
// cells, so any padding a test sees was done by TableNode.
std::vector<TableNode::Row> tableRows(const Grid &g) {
    std::vector<TableNode::Row> rows;
    for (const QStringList &r : g) {
        TableNode::Row row;
        for (const QString &c : r)
            row.push_back(AttributedText(c));
        rows.push_back(row);
    }
    return rows;
}

// Cells as "a,b/c,d", images after a cell as "+id".
QString gridText(const TableNode &t) {
    // Separators are not escaped, so the expected strings tell shapes apart only by their count:
    // "" is one empty cell, "," one row of two empty cells, and ",/," a 2 x 2 table of empty
    // cells.
    QStringList rows;
    for (int r = 0; r < t.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < t.colCount(); ++c)
            cells << t.cellAt(r, c).text() + (t.cellImageAt(r, c) ? QStringLiteral("+") + *t.cellImageAt(r, c) : QString());
        rows << cells.join(u',');
    }
    return rows.join(u'/');
}

// Tells a missing key ("<absent>") from a key that holds no value ("null"). The result is compared
// as text, so the order of keys inside an object counts: the tests expect a range written by a
// merge to start with endCol, and one shifted by a row or column edit to keep the order it was
// given in.
QString metaJson(const TableNode &t, const char *key) {
    const QVariantMap m = t.metadata();
    if (!m.contains(QString::fromLatin1(key)))
        return QStringLiteral("<absent>");
    return QString::fromStdString(variantToJson(m.value(QString::fromLatin1(key))).dump());
}

// Turns literal JSON into the variant form the metadata map holds, so index-keyed lists, maps and
// ranges can be written as they appear in the expected strings.
QVariant jv(const char *json) { return jsonToVariant(Json::parse(json)); }

// Fixture for requests that run through an open editor. The document is a paragraph "p0" followed
// by the table "tb"; the paragraph doubles as an existing node of the wrong type for requests that
// must refuse it.
class TableEditing : public EditorStateFixture {
protected:
    // Can be called again within one test: each call opens a new document with a new "tb", so
    // table-driven cases do not see each other's edits. A table pointer taken earlier still refers
    // to the earlier node.
    void openTable(const Grid &g, QVariantMap meta = {}) {
        state.onDraftPayloadChanged = [this](const DraftPayload &p) { emitted.push_back(p.text); };
        state.open().initEditorWithNodes({std::make_shared<ParagraphNode>("p0", AttributedText("above")),
                                   std::make_shared<TableNode>("tb", tableRows(g), std::move(meta))});
        clock.advance(0);
    }
    // Looks the node up afresh on each call, because an edit puts a new node in the document
    // instead of changing the old one. Equal pointers from two calls therefore mean that nothing
    // was replaced. The result is null when "tb" is missing or is not a table.
    std::shared_ptr<const TableNode> table() const {
        return std::dynamic_pointer_cast<const TableNode>(state.tryGetDocumentOrNull()->getNodeById("tb"));
    }
};

TEST(TableNode, NormalisesItsGridAndImages) {
    // Each case gives raw cells and image rows that may disagree in shape; the expected text shows
    // both after the constructor has brought them to one rectangle.
    struct Case {
        const char *name;
        Grid cells;
        std::vector<TableNode::ImageRow> images;
        QString expected;
    };
    const std::optional<QString> none;
    // The cell grid decides the final size and the images are fitted to it. In the last case the
    // table is 2 x 1, so the second image of row 0 and the whole third image row are dropped,
    // leaving only "i2" on cell (1,0). A table without rows becomes 2 x 2, while one empty row
    // counts as a row and only gains a cell.
    const std::vector<Case> cases = {
        {"no rows give 2 x 2 empty cells", {}, {}, ",/,"},
        {"one empty row gives one empty cell", {{}}, {}, ""},
        {"ragged rows are padded to the longest", {{"a", "b", "c"}, {"d"}, {"e", "f"}}, {}, "a,b,c/d,,/e,f,"},
        {"images for fewer rows leave the rest without", {{"a", "b"}, {"c", "d"}}, {{QStringLiteral("i1"), none}}, "a+i1,b/c,d"},
        {"an image row longer than the columns is cut", {{"a"}, {"b"}}, {{none, QStringLiteral("cut")}, {QStringLiteral("i2")}, {QStringLiteral("gone")}}, "a/b+i2"},
    };
    for (const Case &c : cases) {
        TableNode t("t", tableRows(c.cells), {}, c.images);
        EXPECT_EQ(gridText(t), c.expected) << c.name;
        // The image grid must have the shape of the cell grid even when no images were given, so
        // that one pair of indices is valid in both.
        EXPECT_EQ(int(t.cellImages().size()), t.rowCount()) << c.name;
        for (const auto &r : t.cellImages())
            EXPECT_EQ(int(r.size()), t.colCount()) << c.name;
    }
    // Rows times ten plus columns folds both sizes into one number: 1 * 10 + 1 = 11. A request for
    // 0 x 0 is raised to a single cell here, unlike the constructor, which turns a missing grid
    // into 2 x 2.
    EXPECT_EQ(TableNode::empty("e", 0, 0)->rowCount() * 10 + TableNode::empty("e", 0, 0)->colCount(), 11);
    auto e = TableNode::empty("e", 3, 4);
    EXPECT_EQ(std::make_pair(e->rowCount(), e->colCount()), std::make_pair(3, 4));
}

TEST(TableNode, CopiesAreIndependentAndCopyWithKeepsTheRest) {
    TableNode t("t", tableRows({{"a", "b"}, {"c", "d"}}), {{"columnWidths", QVariantList{100, 200}}}, {{QStringLiteral("img"), std::nullopt}});
    // cells() and cellImages() hand out copies, so changing the text and clearing the image below
    // must leave the node reading "a+img" in its first cell.
    auto cells = t.cells();
    cells[0][0] = AttributedText("changed");
    auto images = t.cellImages();
    images[0][0].reset();
    EXPECT_EQ(gridText(t), "a+img,b/c,d");
    // A copy without arguments is equal in content but is another object, hence the check on
    // equality and the one on addresses.
    auto same = t.copyWith();
    EXPECT_TRUE(same->equals(t));
    EXPECT_NE(same.get(), &t);
    // An argument left as nullopt keeps that part of the table, but a metadata map that is given
    // replaces the old one whole: columnWidths is gone afterwards, not merged with frameWidth.
    auto withMeta = t.copyWith(std::nullopt, std::nullopt, QVariantMap{{"frameWidth", 500}});
    EXPECT_EQ(withMeta->id(), "t");
    EXPECT_EQ(gridText(*withMeta), "a+img,b/c,d");
    EXPECT_EQ(metaJson(*withMeta, "frameWidth"), "500");
    EXPECT_EQ(metaJson(*withMeta, "columnWidths"), "<absent>");
    // The adding variant works key by key: columnWidths, already [100,200], is overwritten with
    // [1], and frameWidth is put in beside it. The result comes back as a more general node type,
    // so it is cast before its cells can be read.
    auto added = std::dynamic_pointer_cast<const TableNode>(t.copyWithAddedMetadata({{"frameWidth", 300}, {"columnWidths", QVariantList{1}}}));
    EXPECT_EQ(metaJson(*added, "columnWidths"), "[1]");
    EXPECT_EQ(metaJson(*added, "frameWidth"), "300");
    EXPECT_EQ(gridText(*added), "a+img,b/c,d");
    // The whole table is copied and selected, whatever the positions.
    const auto sel = t.computeSelection(t.beginningPosition(), t.beginningPosition());
    // Cells are joined by tabs and rows by newlines; the image on the first cell leaves no trace
    // in the copied text.
    EXPECT_EQ(*t.copyContent(sel), QStringLiteral("a\tb\nc\td"));
    EXPECT_EQ(sel, t.computeSelection(t.endPosition(), t.beginningPosition()));
    // A small overshoot is tolerated before scrolling starts: 0.4 over the available width does
    // not count, 0.6 does.
    EXPECT_FALSE(tableNeedsHScroll(100.4, 100));
    EXPECT_TRUE(tableNeedsHScroll(100.6, 100));
}

TEST(TableRequestHandler, AnswersTheTableRequestsOnly) {
    ManualClock clock;
    RichDocEditorState state(clock);
    state.open().initEditorWithNodes({std::make_shared<ParagraphNode>("p", AttributedText("x"))});
    Editor &editor = *state.editor();
    // The document holds only the paragraph "p", so none of these requests can find its node "t".
    // The handler must still answer each one, which shows that it chooses by the type of the
    // request; whether the node exists matters only when the answer is carried out.
    const std::vector<EditRequestPtr> ours = {
        std::make_shared<UpdateTableCellTextRequest>("t", 0, 0, "x"),
        std::make_shared<UpdateTableCellAttributedTextRequest>("t", 0, 0, AttributedText("x")),
        std::make_shared<InsertTableRowRequest>("t", 0), std::make_shared<RemoveTableRowRequest>("t", 0),
        std::make_shared<InsertTableColumnRequest>("t", 0), std::make_shared<RemoveTableColumnRequest>("t", 0),
        std::make_shared<MoveTableRowRequest>("t", 0, 1), std::make_shared<MoveTableColumnRequest>("t", 0, 1),
        std::make_shared<MergeTableCellsRequest>("t", 0, 0, 1, 1), std::make_shared<UnmergeTableCellsRequest>("t", 0, 0),
        std::make_shared<SortTableByColumnRequest>("t", 0, true), std::make_shared<UpdateTableMetadataRequest>("t", "k", 1),
        std::make_shared<UpdateTableCellImageRequest>("t", 0, 0, std::nullopt)};
    for (const auto &r : ours)
        EXPECT_TRUE(tableRequestHandler(editor, *r)) << r->typeName().toStdString();
    // A request of another kind must get an empty answer, even though its target "p" does exist.
    EXPECT_FALSE(tableRequestHandler(editor, InsertTextRequest(DocumentPosition("p", TextNodePosition(0)), "x")));
}

// Each request on a fresh table; the grid and the named metadata keys afterwards.
TEST_F(TableEditing, EachRequestChangesTheGridAsItSays) {
    struct Case {
        const char *name;
        Grid grid;
        QVariantMap meta;
        EditRequestPtr request;
        QString expectedGrid;
        // Only the keys listed here are compared; an empty list means that the case checks the
        // grid alone.
        std::vector<std::pair<const char *, QString>> expectedMeta;
    };
    // One column of three rows makes moves easy to follow, since the target is the index the row
    // ends up at: moving 0 to 2 gives B/C/A. An index outside the table cancels a move, whereas
    // inserting and removing clamp it, so removing row 7 takes C.
    const Grid abc = {{"A"}, {"B"}, {"C"}};
    const Grid two = {{"a", "b"}, {"c", "d"}};
    // Row 0 is a header and stays on top in both directions. The blank cell sorts as the smallest
    // text, so it comes first going up and last going down.
    const Grid fruit = {{"Name"}, {"banana"}, {"Apple"}, {""}, {"cherry"}};
    // Merging reads row by row, skips blank texts and empties the other cells: "a", " ", "b", "c"
    // become "a\nb\nc" in the top left one. Corners are clamped and put in order first, so 5,5 to
    // 9,9 in a 2 x 2 table shrinks to the cell (1,1) and nothing happens. A new range drops those
    // it overlaps and is added after the rest. Unmerging does not split the joined text again, and
    // it leaves an empty list under the key. Aligns given as a map lose keys that are no column
    // index, such as "w".
    const std::vector<Case> cases = {
        {"insert row at -5 goes on top", two, {}, std::make_shared<InsertTableRowRequest>("tb", -5), ",/a,b/c,d", {}},
        {"insert row past the end goes last", two, {}, std::make_shared<InsertTableRowRequest>("tb", 9), "a,b/c,d/,", {}},
        {"remove row 7 of 3 removes the last", abc, {}, std::make_shared<RemoveTableRowRequest>("tb", 7), "A/B", {}},
        {"one row stays", {{"a", "b"}}, {}, std::make_shared<RemoveTableRowRequest>("tb", 0), "a,b", {}},
        {"one column stays", abc, {}, std::make_shared<RemoveTableColumnRequest>("tb", 0), "A/B/C", {}},
        {"insert column clamps", two, {}, std::make_shared<InsertTableColumnRequest>("tb", 7), "a,b,/c,d,", {}},
        {"remove column", two, {}, std::make_shared<RemoveTableColumnRequest>("tb", 0), "b/d", {}},
        {"move row 0 to 2", abc, {}, std::make_shared<MoveTableRowRequest>("tb", 0, 2), "B/C/A", {}},
        {"move row 2 to 0", abc, {}, std::make_shared<MoveTableRowRequest>("tb", 2, 0), "C/A/B", {}},
        {"move row outside does nothing", abc, {}, std::make_shared<MoveTableRowRequest>("tb", 0, 3), "A/B/C", {}},
        {"move column with aligns as a list", {{"x", "y", "z"}}, {{"columnAligns", jv(R"(["left","center","right"])")}},
         std::make_shared<MoveTableColumnRequest>("tb", 0, 2), "y,z,x", {{"columnAligns", R"(["center","right","left"])"}}},
        {"move column with aligns as a map", {{"x", "y", "z"}}, {{"columnAligns", jv(R"({"0":"right","2":"center","w":"left"})")}},
         std::make_shared<MoveTableColumnRequest>("tb", 0, 2), "y,z,x", {{"columnAligns", R"({"2":"right","1":"center"})"}}},
        {"merge joins the non-blank texts", {{"a", " "}, {"b", "c"}}, {}, std::make_shared<MergeTableCellsRequest>("tb", 0, 0, 1, 1),
         "a\nb\nc,/,", {{"mergedCells", R"([{"endCol":1,"endRow":1,"startCol":0,"startRow":0}])"}}},
        {"merge with the corners swapped", {{"a", " "}, {"b", "c"}}, {}, std::make_shared<MergeTableCellsRequest>("tb", 1, 1, 0, 0),
         "a\nb\nc,/,", {{"mergedCells", R"([{"endCol":1,"endRow":1,"startCol":0,"startRow":0}])"}}},
        {"merge replaces an overlapping range and keeps another", {{"a", "b", "c"}, {"d", "e", "f"}},
         {{"mergedCells", jv(R"([{"startRow":0,"startCol":1,"endRow":1,"endCol":1},{"startRow":0,"startCol":2,"endRow":1,"endCol":2}])")}},
         std::make_shared<MergeTableCellsRequest>("tb", 0, 0, 0, 1), "a\nb,,c/d,e,f",
         {{"mergedCells", R"([{"endCol":2,"endRow":1,"startCol":2,"startRow":0},{"endCol":1,"endRow":0,"startCol":0,"startRow":0}])"}}},
        {"merge of one cell after clamping does nothing", two, {}, std::make_shared<MergeTableCellsRequest>("tb", 5, 5, 9, 9), "a,b/c,d",
         {{"mergedCells", "<absent>"}}},
        {"unmerge any cell of a range", {{"a\nb", ""}, {"", ""}}, {{"mergedCells", jv(R"([{"startRow":0,"startCol":0,"endRow":1,"endCol":1}])")}},
         std::make_shared<UnmergeTableCellsRequest>("tb", 1, 1), "a\nb,/,", {{"mergedCells", "[]"}}},
        {"sort ascending as text", fruit, {}, std::make_shared<SortTableByColumnRequest>("tb", 0, true), "Name//Apple/banana/cherry", {}},
        {"sort descending", fruit, {}, std::make_shared<SortTableByColumnRequest>("tb", 0, false), "Name/cherry/banana/Apple/", {}},
        {"numbers sort as numbers", {{"n"}, {"10"}, {"9"}, {"2.5"}}, {}, std::make_shared<SortTableByColumnRequest>("tb", 0, true),
         "n/2.5/9/10", {}},
        {"a number and a word compare as texts", {{"n"}, {"apple"}, {"10"}}, {}, std::make_shared<SortTableByColumnRequest>("tb", 0, true),
         "n/10/apple", {}},
        {"sort of two rows does nothing", {{"h"}, {"b"}}, {}, std::make_shared<SortTableByColumnRequest>("tb", 0, true), "h/b", {}},
        {"metadata set to none keeps the key", two, {{"frameWidth", 300}}, std::make_shared<UpdateTableMetadataRequest>("tb", "frameWidth", QVariant()),
         "a,b/c,d", {{"frameWidth", "null"}}},
        {"cell image set", two, {}, std::make_shared<UpdateTableCellImageRequest>("tb", 1, 0, QStringLiteral("att://x")), "a,b/c+att://x,d", {}},
        {"cell image outside does nothing", two, {}, std::make_shared<UpdateTableCellImageRequest>("tb", 2, 0, QStringLiteral("x")), "a,b/c,d", {}},
        {"a formula stays literal", two, {}, std::make_shared<UpdateTableCellTextRequest>("tb", 0, 1, "=**A1**+1"), "a,=**A1**+1/c,d", {}},
        {"markup becomes styles", two, {}, std::make_shared<UpdateTableCellTextRequest>("tb", 0, 1, "**bold**"), "a,bold/c,d", {}},
    };
    for (const Case &c : cases) {
        openTable(c.grid, c.meta);
        run(c.request);
        // The lines below dereference the table, so a missing one has to end the test here instead
        // of merely being recorded.
        ASSERT_TRUE(table()) << c.name;
        EXPECT_EQ(gridText(*table()), c.expectedGrid) << c.name;
        for (const auto &[key, json] : c.expectedMeta)
            EXPECT_EQ(metaJson(*table(), key).toStdString(), json.toStdString()) << c.name << " " << key;
    }
}

// A formula cell of a table shows its value, and shows the new one after an edit above it.
TEST_F(TableEditing, FormulaCellsShowTheirValues) {
    // Formula addresses count rows from 1, header included: A2:A3 are the grid rows 1 and 2,
    // holding 2 and 5.
    openTable({{"Qty"}, {"2"}, {"5"}, {"=SUM(A2:A3)"}});
    // Fetches the table inside the lambda, so every call evaluates against the current node and a
    // second call sees the edit made in between.
    auto shown = [this] {
        auto t = table();
        auto reader = [t](int r, int c) { return t->cellAt(r, c).text(); };
        // The evaluator gets other cells only through the reader. Column 0 and row 3 are the place
        // of the formula cell itself, column first, the reverse of the order cellAt takes.
        return TableFormulaEvaluator::evaluate(t->cellAt(3, 0).text(), reader, t->colCount(), 0, 3, t->rowCount());
    };
    // 2 + 5 is whole and shows without decimals; after the edit 2.5 + 5 shows with two, as "7.50".
    EXPECT_EQ(shown(), QStringLiteral("7"));
    run(std::make_shared<UpdateTableCellTextRequest>("tb", 1, 0, "2.5"));
    EXPECT_EQ(shown(), QStringLiteral("7.50"));
    EXPECT_EQ(table()->cellAt(3, 0).text(), "=SUM(A2:A3)") << "the cell keeps its formula";
}

TEST_F(TableEditing, RequestsForAMissingNodeOrAParagraphChangeNothing) {
    openTable({{"a", "b"}, {"c", "d"}});
    const auto before = state.tryGetDocumentOrNull()->getNodeById("p0");
    const auto tableBefore = table();
    // Two ways to miss: "p0" exists but is a paragraph, and "nope" is not in the document at all.
    for (const QString id : {"p0", "nope"}) {
        run(std::make_shared<InsertTableRowRequest>(id, 0));
        run(std::make_shared<MergeTableCellsRequest>(id, 0, 0, 1, 1));
        run(std::make_shared<SortTableByColumnRequest>(id, 0, true));
        run(std::make_shared<UpdateTableMetadataRequest>(id, "k", 1));
    }
    // Compares node pointers, which is stricter than comparing content: replacing a node with an
    // equal copy would also fail.
    EXPECT_EQ(state.tryGetDocumentOrNull()->getNodeById("p0"), before);
    EXPECT_EQ(table(), tableBefore);
}

// Settings keyed by row, column or cell stay with their cells through structural edits.
TEST_F(TableEditing, IndexKeyedSettingsFollowTheirCells) {
    // The two blanks in row 2 are the cells covered by the merged range in the metadata below, and
    // column 0 is out of order (b, a, c) so that a sort has something to move.
    const Grid grid = {{"h0", "h1", "h2"}, {"b", "x", "y"}, {"a", "", ""}, {"c", "z", "w"}};
    // Covers each way a setting can be keyed: lists by row or column, maps by "row,column", and
    // ranges with inclusive ends. "note" is no cell index and has to survive every edit untouched;
    // frameWidth belongs to the whole table.
    const QVariantMap meta = {
        {"rowHeights", jv("[30,40,50,60]")},
        {"columnWidths", jv("[100,200,300]")},
        {"columnAligns", jv(R"(["left","center","right"])")},
        {"cellColors", jv(R"({"1,1":"#ff0000","3,2":"#00ff00","note":"kept"})")},
        {"cellFontSizes", jv(R"({"2,0":1.5})")},
        {"mergedCells", jv(R"([{"startRow":2,"startCol":1,"endRow":2,"endCol":2}])")},
        {"frameWidth", 640},
    };
    struct Case {
        const char *name;
        EditRequestPtr request;
        QString grid;
        // Lists the keys worth checking for the case; a setting left out here is not compared.
        std::vector<std::pair<const char *, QString>> expected;
    };
    // Indices at or after an inserted line go up by one, so colour "1,1" becomes "2,1"; those on a
    // removed line disappear. New lines get height 36, width 140 and align "left". The range over
    // columns 1 to 2 grows to 1 to 3 when a column is inserted at 2, and goes when only one cell
    // is left of it. Moving column 0 to 1 sends its columns to 0 and 2, which are no longer
    // adjacent, so it goes too. A sort can carry the range along because it lies within a single
    // row.
    const std::vector<Case> cases = {
        {"insert row 1", std::make_shared<InsertTableRowRequest>("tb", 1), "h0,h1,h2/,,/b,x,y/a,,/c,z,w",
         {{"rowHeights", "[30,36,40,50,60]"},
          {"cellColors", R"({"2,1":"#ff0000","4,2":"#00ff00","note":"kept"})"},
          {"cellFontSizes", R"({"3,0":1.5})"},
          {"mergedCells", R"([{"startRow":3,"startCol":1,"endRow":3,"endCol":2}])"},
          {"columnWidths", "[100,200,300]"}}},
        {"remove row 1", std::make_shared<RemoveTableRowRequest>("tb", 1), "h0,h1,h2/a,,/c,z,w",
         {{"rowHeights", "[30,50,60]"},
          {"cellColors", R"({"2,2":"#00ff00","note":"kept"})"},
          {"mergedCells", R"([{"startRow":1,"startCol":1,"endRow":1,"endCol":2}])"}}},
        {"remove the merged row drops the range", std::make_shared<RemoveTableRowRequest>("tb", 2), "h0,h1,h2/b,x,y/c,z,w",
         {{"mergedCells", "[]"}, {"cellFontSizes", "{}"}}},
        {"insert column 0", std::make_shared<InsertTableColumnRequest>("tb", 0), ",h0,h1,h2/,b,x,y/,a,,/,c,z,w",
         {{"columnWidths", "[140,100,200,300]"},
          {"columnAligns", R"(["left","left","center","right"])"},
          {"cellColors", R"({"1,2":"#ff0000","3,3":"#00ff00","note":"kept"})"},
          {"mergedCells", R"([{"startRow":2,"startCol":2,"endRow":2,"endCol":3}])"}}},
        {"insert a column inside a merge widens it", std::make_shared<InsertTableColumnRequest>("tb", 2), "h0,h1,,h2/b,x,,y/a,,,/c,z,,w",
         {{"mergedCells", R"([{"startRow":2,"startCol":1,"endRow":2,"endCol":3}])"}}},
        {"remove column 2 shrinks the merge to one cell, which goes", std::make_shared<RemoveTableColumnRequest>("tb", 2),
         "h0,h1/b,x/a,/c,z",
         {{"columnWidths", "[100,200]"}, {"columnAligns", R"(["left","center"])"},
          {"cellColors", R"({"1,1":"#ff0000","note":"kept"})"}, {"mergedCells", "[]"}}},
        {"move row 3 to 1", std::make_shared<MoveTableRowRequest>("tb", 3, 1), "h0,h1,h2/c,z,w/b,x,y/a,,",
         {{"rowHeights", "[30,60,40,50]"},
          {"cellColors", R"({"2,1":"#ff0000","1,2":"#00ff00","note":"kept"})"},
          {"mergedCells", R"([{"startRow":3,"startCol":1,"endRow":3,"endCol":2}])"}}},
        {"move column 0 to 2", std::make_shared<MoveTableColumnRequest>("tb", 0, 2), "h1,h2,h0/x,y,b/,,a/z,w,c",
         {{"columnWidths", "[200,300,100]"},
          {"cellColors", R"({"1,0":"#ff0000","3,1":"#00ff00","note":"kept"})"},
          {"cellFontSizes", R"({"2,2":1.5})"},
          {"mergedCells", R"([{"startRow":2,"startCol":0,"endRow":2,"endCol":1}])"}}},
        {"moving a column between the merged ones drops the range", std::make_shared<MoveTableColumnRequest>("tb", 0, 1),
         "h1,h0,h2/x,b,y/,a,/z,c,w", {{"mergedCells", "[]"}}},
        {"sort carries heights, colours and row merges along", std::make_shared<SortTableByColumnRequest>("tb", 0, true),
         "h0,h1,h2/a,,/b,x,y/c,z,w",
         {{"rowHeights", "[30,50,40,60]"},
          {"cellColors", R"({"2,1":"#ff0000","3,2":"#00ff00","note":"kept"})"},
          {"cellFontSizes", R"({"1,0":1.5})"},
          {"mergedCells", R"([{"startRow":1,"startCol":1,"endRow":1,"endCol":2}])"}}},
    };
    for (const Case &c : cases) {
        openTable(grid, meta);
        run(c.request);
        EXPECT_EQ(gridText(*table()), c.grid) << c.name;
        for (const auto &[key, json] : c.expected)
            EXPECT_EQ(metaJson(*table(), key).toStdString(), json.toStdString()) << c.name << " " << key;
        // Checked for every case, since no structural edit may touch a setting that is not keyed
        // by an index.
        EXPECT_EQ(metaJson(*table(), "frameWidth"), "640") << c.name;
    }
}

// An edit makes a new table that holds the rows it did not change as the very rows of the table
// before (a long table edits cheaply), while the table before still reads as it was (undo and
// the layout keep it).
TEST_F(TableEditing, EditsShareTheRowsTheyDoNotChangeAndLeaveTheOldTableAsItWas) {
    Grid grid = {{"head", "n"}};
    // Makes 200 rows with the header. The numbers run 37, 74, 10 and so on, so they are out of
    // order and the sort at the end has to move rows; they repeat after 101 rows, so there are
    // ties as well.
    for (int r = 1; r < 200; ++r)
        grid.push_back({QStringLiteral("r%1").arg(r), QString::number((r * 37) % 101)});
    // For each request: the row of the old table each new row is, or -1 for a row made anew.
    struct Case {
        const char *name;
        EditRequestPtr request;
        // Maps an index in the new table to one in the old. With row 3 removed, new row 3 is old
        // row 4; with row 10 moved to 190, new row 190 is old row 10 and new rows 10 to 189 are
        // each the old row one further down.
        std::function<int(int)> oldRowOf;
    };
    // A merge remakes both rows it spans, 5 and 6, because texts are joined into one and cleared
    // in the others. A changed setting gives a new table in which every row is still shared.
    const std::vector<Case> cases = {
        {"a cell edit in the last chunk", std::make_shared<UpdateTableCellTextRequest>("tb", 150, 1, "x"),
         [](int r) { return r == 150 ? -1 : r; }},
        {"a cell edit in the first row", std::make_shared<UpdateTableCellTextRequest>("tb", 0, 0, "H"),
         [](int r) { return r == 0 ? -1 : r; }},
        {"a cell image", std::make_shared<UpdateTableCellImageRequest>("tb", 70, 0, QStringLiteral("att://i")),
         [](int r) { return r == 70 ? -1 : r; }},
        {"a row inserted", std::make_shared<InsertTableRowRequest>("tb", 64), [](int r) { return r < 64 ? r : r == 64 ? -1 : r - 1; }},
        {"a row removed", std::make_shared<RemoveTableRowRequest>("tb", 3), [](int r) { return r < 3 ? r : r + 1; }},
        {"a row moved", std::make_shared<MoveTableRowRequest>("tb", 10, 190),
         [](int r) { return r < 10 || r > 190 ? r : r == 190 ? 10 : r + 1; }},
        {"a merge", std::make_shared<MergeTableCellsRequest>("tb", 5, 0, 6, 1), [](int r) { return r == 5 || r == 6 ? -1 : r; }},
        {"a setting", std::make_shared<UpdateTableMetadataRequest>("tb", "frameWidth", 700), [](int r) { return r; }},
    };
    for (const Case &c : cases) {
        openTable(grid);
        // Holding the old table keeps its rows alive while addresses are compared. Were it
        // released, a new row could be allocated at the address of an old one and pass for it.
        const auto before = table();
        const QString beforeText = gridText(*before);
        run(c.request);
        const auto after = table();
        // Without a new node the row checks would compare the table with itself, so the case must
        // stop here.
        ASSERT_NE(after, before) << c.name;
        EXPECT_EQ(gridText(*before), beforeText) << c.name << ": the table before is untouched";
        // Collects the addresses of all old rows, because a row made anew must differ from each of
        // them and not just from the one at its own index.
        std::set<const void *> oldRows;
        for (int r = 0; r < before->rowCount(); ++r)
            oldRows.insert(before->sharedRows().shared(size_t(r)).get());
        for (int r = 0; r < after->rowCount(); ++r) {
            const void *row = after->sharedRows().shared(size_t(r)).get();
            const int old = c.oldRowOf(r);
            if (old < 0)
                EXPECT_FALSE(oldRows.count(row)) << c.name << ": row " << r << " is new";
            else
                EXPECT_EQ(row, before->sharedRows().shared(size_t(old)).get()) << c.name << ": row " << r << " is old row " << old;
        }
    }
    // A sort keeps every row, in another order.
    openTable(grid);
    const auto unsorted = table();
    run(std::make_shared<SortTableByColumnRequest>("tb", 1, true));
    // Sets leave the order out: equal sets mean that the sort neither copied nor lost a row. The
    // last check of the test then shows that the order did change.
    std::set<const void *> before, after;
    for (int r = 0; r < unsorted->rowCount(); ++r) {
        before.insert(unsorted->sharedRows().shared(size_t(r)).get());
        after.insert(table()->sharedRows().shared(size_t(r)).get());
    }
    EXPECT_EQ(before, after);
    EXPECT_FALSE(table()->equals(*unsorted));
}

// Tables compare by content, whether their rows are shared or made separately.
TEST(TableNode, EqualityComparesContentWhateverTheRowsAreShared) {
    // With 130 rows the edit further down falls on the very last one, so a comparison that stopped
    // early would miss it.
    Grid grid;
    for (int r = 0; r < 130; ++r)
        grid.push_back({QString::number(r), QStringLiteral("x")});
    const auto table = std::make_shared<TableNode>("t", tableRows(grid));
    // Built from the copied cells, so it has the same content without taking over the row storage
    // of the first table.
    const auto rebuilt = std::make_shared<TableNode>("t", table->cells());
    EXPECT_TRUE(table->equals(*rebuilt));
    // Equal tables must have equal hashes, or they could not be found again in a hashed container.
    EXPECT_EQ(table->hash(), rebuilt->hash());
    const auto edited = table->withCell(129, 1, AttributedText("y"));
    // Asked from both sides, since equality has to be symmetric.
    EXPECT_FALSE(edited->equals(*table));
    EXPECT_FALSE(table->equals(*edited));
    // The row has been remade twice by now and is no longer the original object, yet with its old
    // text the table must compare equal again.
    EXPECT_TRUE(edited->withCell(129, 1, AttributedText("x"))->equals(*table)) << "the same text again";
    // From here on one thing differs at a time: an image, the metadata, then the id. Each alone is
    // enough to make the tables unequal.
    EXPECT_FALSE(table->withCellImage(0, 0, QStringLiteral("i"))->equals(*table));
    EXPECT_FALSE(table->copyWith(std::nullopt, std::nullopt, QVariantMap{{"frameWidth", 1}})->equals(*table));
    EXPECT_FALSE(std::make_shared<TableNode>("u", table->cells())->equals(*table));
}

TEST_F(TableEditing, SortAcrossARowMergeChangesNothing) {
    // The range spans rows 1 and 2, so sorting "a" to the top would have to move merged rows as a
    // block. The request is refused as a whole instead, unlike a sort where the merge stays within
    // one row.
    const QVariantMap meta = {{"mergedCells", jv(R"([{"startRow":1,"startCol":0,"endRow":2,"endCol":0}])")}, {"rowHeights", jv("[30,40,50,60]")}};
    openTable({{"h"}, {"z\ny"}, {""}, {"a"}}, meta);
    const auto before = table();
    run(std::make_shared<SortTableByColumnRequest>("tb", 0, true));
    // The same node is still in the document, so the heights and the range cannot have changed
    // either.
    EXPECT_EQ(table(), before);
    EXPECT_EQ(gridText(*table()), "h/z\ny//a");
}

TEST_F(TableEditing, MergeUnmergeSortAndUndoThroughSnapshots) {
    openTable({{"Name", "Qty"}, {"pear", "3"}, {"apple", "1"}, {"fig", "2"}});
    // Manual time moves on before and after each edit and again between the undos; under this
    // spacing every undo is expected to take back exactly one step.
    clock.advance(2100);
    const QString start = gridText(*table());
    run(std::make_shared<MergeTableCellsRequest>("tb", 0, 0, 0, 1));
    // Each of the three edits follows the same order: run the request, note the edit, then push
    // the snapshot, so that the snapshot is taken with the change already in the document.
    state.input().noteEdit();
    state.history().pushHistorySnapshot(QStringLiteral("tableMerge"));
    EXPECT_EQ(gridText(*table()), "Name\nQty,/pear,3/apple,1/fig,2");
    clock.advance(2100);
    // Names the covered cell (0,1), not the top left one; any cell of the range is enough to find
    // it.
    run(std::make_shared<UnmergeTableCellsRequest>("tb", 0, 1));
    state.input().noteEdit();
    state.history().pushHistorySnapshot(QStringLiteral("tableUnmerge"));
    // Unmerging leaves the texts alone, so its effect, and later its undo, can be seen only in the
    // metadata.
    EXPECT_EQ(metaJson(*table(), "mergedCells"), "[]");
    clock.advance(2100);
    run(std::make_shared<SortTableByColumnRequest>("tb", 0, true));
    state.input().noteEdit();
    state.history().pushHistorySnapshot(QStringLiteral("tableSort"));
    EXPECT_EQ(gridText(*table()), "Name\nQty,/apple,1/fig,2/pear,3");
    clock.advance(2100);

    // Undo walks back in reverse: first the row order, then the merged range, then the joined
    // header text.
    state.history().undo();
    EXPECT_EQ(gridText(*table()), "Name\nQty,/pear,3/apple,1/fig,2") << "the sort is undone";
    clock.advance(600);
    state.history().undo();
    EXPECT_EQ(metaJson(*table(), "mergedCells"), R"([{"endCol":1,"endRow":0,"startCol":0,"startRow":0}])") << "the unmerge is undone";
    clock.advance(600);
    state.history().undo();
    EXPECT_EQ(gridText(*table()), start) << "the merge is undone";
}

} // namespace
