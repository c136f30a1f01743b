// Making and dissolving sections in the real editor through the pane's controller: the stored
// header and member records, the columns shown side by side, one Ctrl+Z back to plain blocks,
// free boards with a box per card, and what cannot become a section.
#include "section_editor_fixture.h"
#include "views/editor/rich_doc_editor.h"

#include "core/editor/metadata_json.h"
#include "core/editor/wys_controller.h"
#include "views/toolbar/mini_md_toolbar.h"

#include "folivane/editor/composer.h"
#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/wait_until.h"

#include <QApplication>
#include <QTest>

namespace zd {
namespace section_making_test {

using namespace folivane;

// meta becomes the node's metadata, where a block type can be given; left empty, the result is a
// plain paragraph.
DocumentNodePtr para(const QString &id, const QString &text, QVariantMap meta = {}) {
    return std::make_shared<ParagraphNode>(id, AttributedText(text), meta);
}

class SectionMakingTest : public test::SectionEditorFixture {
protected:
    // Stays optional because the tests poll it while a section is being made or undone, when a
    // block may have no rect yet.
    std::optional<QRectF> rect(const QString &id) { return editor->editorView()->documentLayout().componentRect(id); }
    // Runs from the start of one block to the end of the other, so both are wholly covered.
    // Passing the same id twice selects a single block. The last one must be a text node, as its
    // length gives the end position.
    void selectAcross(const QString &from, const QString &to) {
        const auto last = nodeAs<TextNode>(editor->state().tryGetNodeById(to));
        ASSERT_TRUE(last);
        editor->state().composer()->setSelectionWithReason(
            DocumentSelection(DocumentPosition(from, TextNodePosition(0)),
                              DocumentPosition(to, TextNodePosition(int(last->text().text().length())))));
        QApplication::processEvents();
    }
    // The blocks of the last stored draft in root order.
    std::vector<Json> storedBlocks() {
        // Works on what was saved and not on the live document. With no draft yet the list is
        // empty, so a test that searches it fails on its own check.
        std::vector<Json> out;
        if (drafts.empty())
            return out;
        const Json draft = Json::parse(drafts.back().toStdString());
        for (const Json &id : draft["doc"]["root"])
            out.push_back(draft["doc"]["blocks"][id.get<std::string>()]);
        return out;
    }
    // A missing record and one stored as null both come back as null; a test that must tell them
    // apart looks into attrs itself.
    static Json spatialOf(const Json &block) {
        return block.contains("attrs") && block["attrs"].contains("spatial") ? block["attrs"]["spatial"] : Json();
    }
    // Blocks stored as "raw" are left out, so the id lists compare without them.
    QStringList bodyIds() {
        QStringList out;
        for (const Json &b : storedBlocks())
            if (b["type"] != "raw")
                out.push_back(QString::fromStdString(b["id"].get<std::string>()));
        return out;
    }
    NodeList fourParagraphs() {
        return {para("p1", "First paragraph"), para("p2", "Second paragraph, going left"),
                para("p3", "Third paragraph, going right"), para("p4", "Fourth paragraph")};
    }
};

TEST_F(SectionMakingTest, TwoColumnsAreStoredShownSideBySideAndOneUndoRestores) {
    open(fourParagraphs());
    selectAcross("p2", "p3");
    // No flush is called before the count is checked again, so the command itself must have stored
    // the draft.
    const std::size_t before = drafts.size();
    controller.sections().makeSection(2);
    ASSERT_GT(drafts.size(), before) << "the draft is written at once";
    const std::vector<Json> blocks = storedBlocks();
    // Searched by type, since the header's id is made up by the command and not known beforehand.
    auto header = std::find_if(blocks.begin(), blocks.end(), [](const Json &b) { return b["type"] == "spatial_section"; });
    ASSERT_NE(header, blocks.end()) << drafts.back().toStdString();
    // Compares the whole object, so an extra or missing attribute fails too.
    EXPECT_EQ((*header)["attrs"], Json::parse(R"({"layout": "columns", "column_count": 2, "children": ["p2", "p3"]})"));
    const QString headerId = QString::fromStdString((*header)["id"].get<std::string>());
    // Looks at the first five ids alone, so whatever is stored after p4 does not matter.
    EXPECT_EQ(bodyIds().mid(0, 5), (QStringList{"p1", headerId, "p2", "p3", "p4"})) << "the header stands before its members";
    for (const Json &b : blocks) {
        // The two selected blocks are spread over the columns in order, p2 to 0 and p3 to 1. Their
        // neighbours outside the selection must not gain a record.
        if (b["id"] == "p2")
            EXPECT_EQ(spatialOf(b), Json::parse(R"({"column": 0})"));
        if (b["id"] == "p3")
            EXPECT_EQ(spatialOf(b), Json::parse(R"({"column": 1})"));
        if (b["id"] == "p1" || b["id"] == "p4")
            EXPECT_TRUE(spatialOf(b).is_null()) << b.dump();
    }
    // Tops may differ by less than half a pixel, and p3 has to start beyond the right edge of p2.
    ASSERT_TRUE(test::waitUntil([&] {
        const auto a = rect("p2"), b = rect("p3");
        return a && b && std::abs(a->top() - b->top()) < 0.5 && b->left() > a->right();
    })) << "the members show side by side";

    // One undo must take back the header and both member records together.
    QTest::keyClick(editor->inputWidget(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return !editor->state().tryGetNodeById(headerId); }));
    const auto *doc = editor->state().tryGetDocumentOrNull();
    for (const char *id : {"p1", "p2", "p3", "p4"})
        EXPECT_TRUE(doc->getNodeById(id)) << id;
    EXPECT_LT(doc->getNodeIndexById("p2"), doc->getNodeIndexById("p3"));
    // Writes the draft for the undone state now; otherwise the last entry could still be the one
    // with the section.
    controller.drafts().flushDraftNow();
    EXPECT_FALSE(drafts.back().contains("spatial_section")) << "one undo step removes the section";
    // Either no record or a null one is fine here; what must not remain is an object with a
    // column.
    for (const Json &b : storedBlocks())
        EXPECT_FALSE(spatialOf(b).is_object()) << "no block keeps a column record: " << b.dump();
    ASSERT_TRUE(test::waitUntil([&] {
        const auto a = rect("p2"), b = rect("p3");
        return a && b && b->top() >= a->bottom();
    })) << "the blocks stack again";
}

// The toolbar's Undo follows the step a section command pushed, without an edit typed after it.
TEST_F(SectionMakingTest, TheToolbarsUndoIsUsableRightAfterTheColumnsAreMade) {
    open(fourParagraphs());
    // The toolbar follows the controller's undo state through a pointer. The controller belongs to
    // the fixture and so outlives this local toolbar.
    MiniMdToolbarInputs in;
    in.wysUndoState = &controller.undoState();
    MiniMdToolbar toolbar(std::move(in));
    QApplication::processEvents();
    ASSERT_FALSE(toolbar.controlUsable(QStringLiteral("undo"))) << "fixture: nothing to undo after opening";
    // Looks for the header's block type in the live document on each call, so it can be polled
    // after an undo.
    auto hasSection = [&] {
        for (const auto &node : doc().nodes())
            if (node->getMetadataValue(QStringLiteral("qxBlockType")) == QStringLiteral("spatial_section"))
                return true;
        return false;
    };
    selectAcross("p2", "p3");
    controller.sections().makeSection(2);
    // Gives the toolbar a chance to take up the new state. Nothing is typed in between, so the
    // section command alone has to enable Undo.
    QApplication::processEvents();
    ASSERT_TRUE(hasSection()) << "fixture: the columns were made";
    EXPECT_TRUE(toolbar.controlUsable(QStringLiteral("undo"))) << "the columns can be undone from the toolbar";
    // Writing the draft and letting time pass must not disturb the undo state, since a save is not
    // an edit.
    controller.drafts().flushDraftNow();
    QTest::qWait(50);
    EXPECT_TRUE(toolbar.controlUsable(QStringLiteral("undo"))) << "also once the draft is written";
    EXPECT_FALSE(toolbar.controlUsable(QStringLiteral("redo")));
    QTest::keyClick(editor->inputWidget(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return !hasSection(); })) << "Ctrl+Z takes the section away";
    // The section was the one step there was, so Undo goes off again and Redo comes on.
    EXPECT_FALSE(toolbar.controlUsable(QStringLiteral("undo"))) << "back at the opened document";
    EXPECT_TRUE(toolbar.controlUsable(QStringLiteral("redo")));
}

TEST_F(SectionMakingTest, EachSectionMadeIsItsOwnUndoStep) {
    open(fourParagraphs());
    // Ids come in document order, so front() is the section made from p1 and p2 and back() the one
    // made from p3 and p4.
    auto headers = [&] {
        QStringList out;
        const auto *doc = editor->state().tryGetDocumentOrNull();
        for (int i = 0; i < doc->nodeCount(); ++i)
            if (doc->getNodeAt(i)->getMetadataValue("qxBlockType").toString() == "spatial_section")
                out.push_back(doc->getNodeAt(i)->id());
        return out;
    };
    selectAcross("p1", "p2");
    controller.sections().makeSection(2);
    selectAcross("p3", "p4");
    // Asks for three columns with two blocks selected, and the header must then say 2.
    controller.sections().makeSection(3);
    ASSERT_EQ(headers().size(), 2);
    const QString first = headers().front();
    const Json *attrs = variantJson(editor->state().tryGetNodeById(headers().back())->getMetadataValue("sectionAttrs"));
    ASSERT_TRUE(attrs);
    EXPECT_EQ((*attrs)["column_count"], 2) << "never more columns than blocks";
    // The commands ran with no typing between them, yet they may not merge: the first undo leaves
    // the first section standing and the second removes it.
    QTest::keyClick(editor->inputWidget(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return headers().size() == 1; }));
    EXPECT_EQ(headers(), QStringList{first}) << "the undo takes back the second section only";
    QTest::keyClick(editor->inputWidget(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return headers().isEmpty(); }));
}

TEST_F(SectionMakingTest, FreeBoardGivesEveryCardABoxAndDissolvingClearsTheRecords) {
    open(fourParagraphs());
    // Three blocks are chosen, so each of them should become a card, with p1 left outside.
    selectAcross("p2", "p4");
    controller.sections().makeFreeSection();
    const std::vector<Json> made = storedBlocks();
    auto header = std::find_if(made.begin(), made.end(), [](const Json &b) { return b["type"] == "spatial_section"; });
    ASSERT_NE(header, made.end());
    EXPECT_EQ((*header)["attrs"]["layout"], "free");
    EXPECT_FALSE((*header)["attrs"].contains("column_count"));
    EXPECT_EQ((*header)["attrs"]["children"], Json::parse(R"(["p2", "p3", "p4"])"));
    for (const Json &b : made) {
        if (b["id"] != "p2" && b["id"] != "p3" && b["id"] != "p4")
            continue;
        const Json s = spatialOf(b);
        SCOPED_TRACE(b.dump());
        ASSERT_TRUE(s.is_object());
        // Every card needs its own position and width. None may carry a follow mark, which would
        // tie it to the card before it.
        for (const char *k : {"x", "y", "w"})
            EXPECT_TRUE(s.contains(k) && s[k].is_number()) << k;
        EXPECT_FALSE(s.contains("follow"));
    }
    const QString headerId = QString::fromStdString((*header)["id"].get<std::string>());
    // Read before the test lets events run again: making the board has to enter its header under
    // pendingSettles straight away.
    EXPECT_TRUE(editor->state().sections().pendingSettles.contains(headerId));

    // The caret in a member: dissolving keeps the blocks where they are and clears their records.
    editor->state().composer()->setSelectionWithReason(
        DocumentSelection::collapsed(DocumentPosition(QStringLiteral("p3"), TextNodePosition(2))));
    // This call is given no id, so the section to dissolve is found from the caret, which was put
    // into p3 for that reason.
    controller.sections().dissolveCurrentSection();
    EXPECT_FALSE(editor->state().tryGetNodeById(headerId));
    EXPECT_EQ(bodyIds().mid(0, 4), (QStringList{"p1", "p2", "p3", "p4"}));
    // Reads attrs directly because the record has to be there as an explicit null, which
    // spatialOf() cannot tell from a missing one.
    for (const Json &b : storedBlocks())
        if (b["id"] == "p2" || b["id"] == "p3" || b["id"] == "p4")
            EXPECT_TRUE(b["attrs"].contains("spatial") && b["attrs"]["spatial"].is_null())
                << "the stored record is cleared: " << b.dump();
}

TEST_F(SectionMakingTest, DissolvingWithTheCaretInTheHeaderMovesItToTheFirstMember) {
    open(fourParagraphs());
    selectAcross("p2", "p3");
    controller.sections().makeSection(2);
    const auto *doc = editor->state().tryGetDocumentOrNull();
    // The header stands directly before its first member, so the block above p2 gives its id.
    const QString headerId = doc->getNodeAt(doc->getNodeIndexById("p2") - 1)->id();
    editor->state().composer()->setSelectionWithReason(
        DocumentSelection::collapsed(DocumentPosition(headerId, TextNodePosition(0))));
    // Called with the header's id, while the caret sits in the very block that is about to vanish.
    // It has to end up in p2, because a position in a deleted node would point nowhere.
    editor->state().sections().dissolveSection(headerId);
    const auto selection = editor->state().composer()->selection();
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->extent().nodeId(), "p2");
    EXPECT_FALSE(editor->state().tryGetNodeById(headerId));
}

TEST_F(SectionMakingTest, SelectionsWithoutTwoCandidatesMakeNothing) {
    struct Row {
        const char *name;
        const char *from, *to;
        int columns;
    };
    // b1 is empty and b2 holds just a zero-width space, and both count as blank. o is an opaque
    // block that may not be deleted, and it is no candidate either.
    open({para("p1", "One"), para("b1", ""), para("b2", "\u200b"), para("p4", "Four"),
          para("o", "\u200b", {{"qxBlockType", "opaque"}, {"isDeletable", false}})});
    // The first row offers one candidate and the other two none, so the wish for two or three
    // columns cannot be met.
    for (const Row &r : {Row{"one block", "p1", "p1", 2}, Row{"blank lines only", "b1", "b2", 2},
                         Row{"a blank line and an opaque block", "b2", "o", 3}}) {
        SCOPED_TRACE(r.name);
        selectAcross(r.from, r.to);
        const std::size_t before = drafts.size();
        controller.sections().makeSection(r.columns);
        // An unchanged count shows that a refused command does not even store a draft.
        EXPECT_EQ(drafts.size(), before);
        // The same selection is refused for a free board as well, so both kinds of section share
        // the need for two candidates.
        EXPECT_FALSE(editor->state().sections().canMakeFreeSection());
        for (int i = 0; i < editor->state().tryGetDocumentOrNull()->nodeCount(); ++i)
            EXPECT_NE(editor->state().tryGetDocumentOrNull()->getNodeAt(i)->getMetadataValue("qxBlockType").toString(),
                      "spatial_section");
    }
    SCOPED_TRACE("blank lines between two paragraphs are deleted in the same step");
    // Now p1 and p4 are real candidates, with the blank b1 and b2 between them. Those two are
    // removed rather than turned into members, so the children are p1 and p4 alone.
    selectAcross("p1", "p4");
    controller.sections().makeSection(2);
    EXPECT_FALSE(editor->state().tryGetNodeById("b1"));
    EXPECT_FALSE(editor->state().tryGetNodeById("b2"));
    const auto *doc = editor->state().tryGetDocumentOrNull();
    const QString headerId = doc->getNodeAt(doc->getNodeIndexById("p1") - 1)->id();
    const Json *attrs = variantJson(doc->getNodeById(headerId)->getMetadataValue("sectionAttrs"));
    ASSERT_TRUE(attrs);
    EXPECT_EQ((*attrs)["children"], Json::parse(R"(["p1", "p4"])"));
}

} // namespace section_making_test
} // namespace zd
