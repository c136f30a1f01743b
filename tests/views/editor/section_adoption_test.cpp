// Blocks joining sections as they are made in the real editor, and cards kept whole when their
// leader goes: Enter after a member, blocks inserted next to a header, a removed leader handing
// over its box and connectors, a replaced leader passing its record on, a record restored.
#include "section_editor_fixture.h"
#include "views/editor/rich_doc_editor.h"

#include "core/editor/metadata_json.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/editor.h"
#include "folivane/editor/requests.h"
#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/wait_until.h"

#include <QApplication>
#include <QTest>

namespace zd {
namespace section_adoption_test {

using namespace folivane;

// With spatial left null the block carries no record, so any record read back from it later was
// given by the editor.
DocumentNodePtr block(const QString &id, const QString &text, const char *spatial = nullptr) {
    return test::sectionBlock(id, text, spatial);
}

// No id is passed here; the log test below shows that the section gets the id s.
DocumentNodePtr header(const char *attrs) { return test::sectionHeader(attrs); }

class SectionAdoptionTest : public test::SectionEditorFixture {
protected:
    void run(EditRequests requests) { editor->state().editor()->execute(requests); }
    // Puts the caret behind the last character, so that a following Enter starts a new block
    // instead of splitting the text. The assertion leaves this helper and not the calling test.
    void caretAtEnd(const QString &id) {
        const auto text = nodeAs<TextNode>(doc().getNodeById(id));
        ASSERT_TRUE(text);
        editor->state().composer()->setSelectionWithReason(
            DocumentSelection::collapsed(DocumentPosition(id, TextNodePosition(int(text->text().text().length())))));
        QApplication::processEvents();
    }
    // Gives an empty string when no block follows, which lets a test tell a missing block from a
    // wrong one.
    QString idAfter(const QString &id) {
        const auto n = doc().getNodeAfterById(id);
        return n ? n->id() : QString();
    }
};

TEST_F(SectionAdoptionTest, EnterAfterTheLastMemberJoinsItsColumn) {
    open({block("p0", "Before"), header(R"({"layout": "columns", "column_count": 2, "children": ["a", "b"]})"),
          block("a", "Left", R"({"column": 0})"), block("b", "Right", R"({"column": 1})"), block("p9", "After")});
    caretAtEnd("b");
    // Enter goes through the real input widget, so the new block is made by the editor's own key
    // handling and its id has to be looked up afterwards.
    QTest::keyClick(editor->inputWidget(), Qt::Key_Return);
    QApplication::processEvents();
    const QString made = idAfter("b");
    ASSERT_FALSE(made.isEmpty());
    // Without a new block, p9 would directly follow b, so this proves that Enter inserted one
    // before it.
    ASSERT_NE(made, "p9");
    EXPECT_EQ(attrs()["children"], Json::parse(QStringLiteral(R"(["a", "b", "%1"])").arg(made).toStdString()));
    EXPECT_EQ(spatial(made)["column"], 1) << "it takes the column of the member before it";
    EXPECT_EQ(attrs()["column_count"], 2);
}

TEST_F(SectionAdoptionTest, BlocksInsertedNextToAHeaderJoinOnlyBeforeAMember) {
    struct Row {
        const char *name;
        // Positions count from p0: p0 is 0, the header 1, a 2, b 3 and p9 4. Index 2 thus falls
        // between the header and a, and index 4 between b and p9.
        int index;         // where the new block goes
        bool joins;
        const char *after; // the id of the member it stands before when it joins
    };
    for (const Row &r : {Row{"right after the header, a member next", 2, true, "a"},
                         Row{"before the header", 1, false, ""}, Row{"before the first block", 0, false, ""},
                         Row{"after the last member", 4, true, ""}}) {
        SCOPED_TRACE(r.name);
        open({block("p0", "Before"), header(R"({"layout": "columns", "column_count": 2, "children": ["a", "b"]})"),
              block("a", "Left", R"({"column": 0})"), block("b", "Right", R"({"column": 1})"), block("p9", "After")});
        // The index of p0 is added so that the rows stay right wherever p0 stands in the document.
        // The new block has no record of its own.
        run({std::make_shared<InsertNodeAtIndexRequest>(r.index + (doc().getNodeIndexById("p0")), block("n", "New"))});
        const Json kids = attrs()["children"];
        const bool listed = std::find(kids.begin(), kids.end(), Json("n")) != kids.end();
        EXPECT_EQ(listed, r.joins) << kids.dump();
        // The place in the list and the column are checked for the row that inserts before a. For
        // the row after the last member, being listed is enough.
        if (r.joins && std::string(r.after) == "a") {
            EXPECT_EQ(kids, Json::parse(R"(["n", "a", "b"])"));
            EXPECT_EQ(spatial("n")["column"], 0);
        }
        if (!r.joins)
            EXPECT_TRUE(spatial("n").is_null());
        // Each row needs a fresh document, so the editor is dropped before the next open.
        editor.reset();
    }
}

TEST_F(SectionAdoptionTest, ARemovedLeaderHandsItsCardToTheNextLine) {
    // Two cards: l leads f1 and f2, which follow it, and c stands alone. The connector e1 leaves
    // the leader, while e2 ends at the follower f2; this matters once f2 becomes the leader.
    const char *free = R"({"layout": "free", "children": ["l", "f1", "f2", "c"],
        "edges": [{"id": "e1", "from": "l", "to": "c"}, {"id": "e2", "from": "c", "to": "f2"}]})";
    const char *leader = R"({"x": 40, "y": 16, "w": 240, "color": "red"})";
    struct Row {
        const char *name;
        QStringList deleted;
        QString heir; // empty: nothing is handed over
    };
    // The heir is the first follower that survives. Deleting l gives f1, deleting l and f1 gives
    // f2, and deleting all three leaves nobody. Deleting f1 alone keeps l as leader, so nothing is
    // handed over.
    for (const Row &r : {Row{"the leader", {"l"}, "f1"}, Row{"the leader and the next line", {"l", "f1"}, "f2"},
                         Row{"the whole card", {"l", "f1", "f2"}, ""}, Row{"a follower", {"f1"}, ""}}) {
        SCOPED_TRACE(r.name);
        open({header(free), block("l", "Leader", leader), block("f1", "One", R"({"follow": true})"),
              block("f2", "Two", R"({"follow": true})"), block("c", "Other", R"({"x": 400, "y": 0, "w": 200})"),
              block("p9", "After")});
        // The deletions go into one execute call, so with l and f1 both gone the record must end
        // at f2, not at a block removed in the same edit.
        EditRequests requests;
        for (const QString &id : r.deleted)
            requests.push_back(std::make_shared<DeleteNodeRequest>(id));
        run(requests);
        if (r.heir.isEmpty()) {
            // Followers that were not deleted must keep exactly their follow mark. When the whole
            // card is gone this loop has nothing to check.
            for (const char *id : {"f1", "f2"})
                if (!r.deleted.contains(id))
                    EXPECT_EQ(spatial(id), Json::parse(R"({"follow": true})")) << id;
            EXPECT_EQ(attrs()["edges"][0]["from"], "l") << "no connector moves";
        } else {
            // Comparing the whole object also proves that the heir lost its follow mark, since an
            // extra key would make the two differ.
            EXPECT_EQ(spatial(r.heir), Json::parse(leader)) << "the whole record without follow";
            EXPECT_EQ(attrs()["edges"][0]["from"], r.heir.toStdString());
            // With f2 as heir, e1 becomes f2 to c, and e2 already joins c to f2. Both link the
            // same two cards, so one is dropped; the check above shows that the one left starts at
            // the heir.
            if (r.heir == "f2")
                EXPECT_EQ(attrs()["edges"].size(), 1u) << "one connector per pair of cards stays";
            else
                EXPECT_EQ(attrs()["edges"][1]["to"], "f2");
        }
        editor.reset();
    }
}

TEST_F(SectionAdoptionTest, AReplacedLeaderPassesItsRecordAndATakenOutBlockGetsItsBack) {
    open({header(R"({"layout": "free", "children": ["a", "x"]})"), block("a", "First", R"({"x": 0, "y": 0, "w": 300})"),
          block("x", "Replaced", R"({"x": 40, "y": 200, "w": 240, "color": "blue", "shape": "pill"})"),
          block("p9", "After")});
    // The replacement comes without a record, so the box, colour and shape found on y below can
    // only have been passed on from the replaced block.
    run({std::make_shared<ReplaceNodeRequest>("x", block("y", "Replacement"))});
    const Json kids = attrs()["children"];
    EXPECT_NE(std::find(kids.begin(), kids.end(), Json("y")), kids.end()) << kids.dump();
    const Json y = spatial("y");
    for (const char *k : {"x", "y", "w"})
        EXPECT_EQ(y[k], Json::parse(R"({"x": 40, "y": 200, "w": 240})")[k]) << k;
    EXPECT_EQ(y["color"], "blue");
    EXPECT_EQ(y["shape"], "pill");

    // The index is read before the edit, because a can no longer be looked up once it is deleted.
    // Delete and insert then run in one call and put a block with the same id, but no record, back
    // in the old place.
    const int at = doc().getNodeIndexById("a");
    run({std::make_shared<DeleteNodeRequest>("a"), std::make_shared<InsertNodeAtIndexRequest>(at, block("a", "First again"))});
    EXPECT_EQ(spatial("a"), Json::parse(R"({"x": 0, "y": 0, "w": 300})")) << "the lost record comes back";
}

TEST_F(SectionAdoptionTest, EnterOnAnEmptyLastLineSplitsOffANewCard) {
    // The empty b is the last line of a's card, and c sits below at y 60, close enough to be in
    // the way of a card split off between them.
    open({header(R"({"layout": "free", "children": ["a", "b", "c"]})"),
          block("a", "Card text", R"({"x": 40, "y": 0, "w": 240, "z": 2})"), block("b", "", R"({"follow": true})"),
          block("c", "Below", R"({"x": 40, "y": 60, "w": 240})"), block("p9", "After")});
    caretAtEnd("b");
    QTest::keyClick(editor->inputWidget(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_FALSE(doc().getNodeById("b")) << "the empty line is dropped";
    const QString made = idAfter("a");
    ASSERT_FALSE(made.isEmpty());
    // The new card takes x 40, w 240 and z 2 from a, the leader of the card it was split from, but
    // gets its own y further down.
    const Json box = spatial(made);
    EXPECT_EQ(box["x"], 40);
    EXPECT_EQ(box["w"], 240);
    EXPECT_EQ(box["z"], 2);
    EXPECT_FALSE(box.contains("follow"));
    // The type is asserted first because reading a non-number as double would throw.
    ASSERT_TRUE(box["y"].is_number());
    EXPECT_GT(box["y"].get<double>(), 0);
    // The new card needs at least 48 of vertical room, so c has to start that far below its top.
    EXPECT_GE(spatial("c")["y"].get<double>(), box["y"].get<double>() + 48) << "the card below moves down";
    const Json kids = attrs()["children"];
    EXPECT_EQ(std::find(kids.begin(), kids.end(), Json("b")), kids.end());
}

// Global because Qt's message handler is a plain function pointer, so the lambda that fills this
// list cannot capture anything.
QStringList g_warnings;

TEST_F(SectionAdoptionTest, ADamagedListIsLoggedOnOpenAndEditedAsTheExistingMembers) {
    g_warnings.clear();
    // The handler is process-wide. It is installed just around the open call and the previous one
    // is put back before the checks.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &m) {
        if (type == QtWarningMsg)
            g_warnings << m;
    });
    // The list names the section itself, one id without a block, and a twice. Passing those over
    // leaves a and b, which gives the counts in the expected warning.
    open({block("p0", "Before"),
          header(R"({"layout": "columns", "column_count": 2, "children": ["s", "gone", "a", "a", "b"]})"),
          block("a", "Left", R"({"column": 0})"), block("b", "Right", R"({"column": 1})"), block("p9", "After")});
    qInstallMessageHandler(previous);
    EXPECT_TRUE(g_warnings.contains(
        "[sections] section s lists names itself, 1 ids of no block, 1 repeats; they are passed over"))
        << g_warnings.join("\n").toStdString();
    caretAtEnd("a");
    QTest::keyClick(editor->inputWidget(), Qt::Key_Return);
    QApplication::processEvents();
    const QString made = idAfter("a");
    // The new block stands after a, so it takes column 0 from a even though the stored list is
    // damaged.
    EXPECT_EQ(spatial(made)["column"], 0) << "the new block joins the existing member's column";
    const Json kids = attrs()["children"];
    EXPECT_NE(std::find(kids.begin(), kids.end(), Json(made.toStdString())), kids.end()) << kids.dump();
}

} // namespace section_adoption_test
} // namespace zd
