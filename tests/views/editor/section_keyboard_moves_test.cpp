// Alt+Up and Alt+Down in the real editor: the ends of the note, a move over a whole section, a
// line moved inside a free card with its leader handed over, and what does not move.
#include "section_editor_fixture.h"
#include "views/editor/editor_overlays.h"
#include "views/editor/rich_doc_editor.h"

#include "core/editor/metadata_json.h"
#include "core/editor/wys_controller.h"

#include "folivane/editor/composer.h"
#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/wait_until.h"

#include <QApplication>
#include <QTest>

namespace zd {
namespace section_keyboard_moves_test {

using namespace folivane;

// The text is never empty, so the offset 2 that caret() uses lies inside it. A null spatial gives
// a block with no record of its own; otherwise it is JSON text.
DocumentNodePtr block(const QString &id, const char *spatial = nullptr) {
    return test::sectionBlock(id, "Text of " + id, spatial);
}

DocumentNodePtr header(const char *attrs) { return test::sectionHeader(attrs); }

// The helpers read and drive the editor the fixture holds, so a test must call open() before using
// them.
class SectionKeyboardMovesTest : public test::SectionEditorFixture {
protected:
    // Walks the live document, not the stored draft. Ids starting with "__" and nodes that are not
    // text are left out, while a section header counts as a text node and shows up as "s".
    QStringList order() {
        QStringList out;
        for (int i = 0; i < doc().nodeCount(); ++i)
            if (nodeAs<TextNode>(doc().getNodeAt(i)) && !doc().getNodeAt(i)->id().startsWith("__"))
                out.push_back(doc().getNodeAt(i)->id());
        return out.mid(0, out.size());
    }
    // Events run before returning, so whatever reacts to the new selection has done so before the
    // next key arrives.
    void caret(const QString &id) {
        editor->state().composer()->setSelectionWithReason(DocumentSelection::collapsed(DocumentPosition(id, TextNodePosition(2))));
        QApplication::processEvents();
    }
    // The key goes to the input widget rather than to a command, so the test also covers the key
    // binding and its exact modifiers.
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::AltModifier) {
        QTest::keyClick(editor->inputWidget(), k, mods);
        QApplication::processEvents();
    }
    // An empty string stands both for no toast at all and for an entry of another type, so
    // isEmpty() means that no message is showing.
    QString toast() {
        auto *layer = qobject_cast<EditorToastLayer *>(editor->state().overlays().toastEntry());
        return layer ? layer->message() : QString();
    }
    // Gives a null Json when the block holds no record, which differs from every object the tests
    // compare with.
    Json spatial(const QString &id) {
        const Json *j = variantJson(doc().getNodeById(id)->getMetadataValue("qxSpatial"));
        return j ? *j : Json();
    }
    // The given ids in document order, leaving out every other block.
    QStringList orderOf(const QStringList &ids) {
        // The result follows the document and not the order of ids. An id that has gone missing
        // shortens the list, so comparing with a full list also catches a lost block.
        QStringList out;
        for (const QString &id : order())
            if (ids.contains(id))
                out.push_back(id);
        return out;
    }
};

TEST_F(SectionKeyboardMovesTest, TheEndsOfTheNoteTellAndOtherModifiersDoNothing) {
    open({block("p1"), block("p2"), block("p3")});
    const QStringList start = orderOf({"p1", "p2", "p3"});
    struct Row {
        const char *name;
        const char *at;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char *toast; // empty: none
    };
    // One editor serves all the rows, so a row that moved something would also upset the ones
    // after it. The modifier rows press Down on p1, a move that does succeed with Alt alone, as
    // the step after the loop shows.
    for (const Row &r : {Row{"down from the last block", "p3", Qt::Key_Down, Qt::AltModifier, "Already at the bottom"},
                         Row{"up from the first block", "p1", Qt::Key_Up, Qt::AltModifier, "Already at the top"},
                         Row{"with Shift", "p1", Qt::Key_Down, Qt::AltModifier | Qt::ShiftModifier, ""},
                         Row{"with Control", "p1", Qt::Key_Down, Qt::AltModifier | Qt::ControlModifier, ""}}) {
        SCOPED_TRACE(r.name);
        caret(r.at);
        key(r.key, r.mods);
        EXPECT_EQ(orderOf({"p1", "p2", "p3"}), start);
        // Rows without a text check the order alone.
        if (*r.toast)
            EXPECT_TRUE(test::waitUntil([&] { return toast() == QString(r.toast); })) << toast().toStdString();
        // Removes the message before the next row, which could otherwise pass on the toast of the
        // row before it. Deleting a null pointer does nothing.
        delete editor->state().overlays().toastEntry();
    }
    caret("p1");
    key(Qt::Key_Down);
    EXPECT_EQ(orderOf({"p1", "p2", "p3"}), (QStringList{"p2", "p1", "p3"}));
    EXPECT_EQ(editor->state().composer()->selection()->extent().nodeId(), "p1") << "the caret goes along";
    // The view shows the new order too.
    EXPECT_TRUE(test::waitUntil([&] {
        // Layout is brought up to date on every poll, since the rects would otherwise still be
        // those from before the move. Both are optional and must exist before they are compared.
        editor->editorView()->ensureLaidOut();
        const auto &layout = editor->editorView()->documentLayout();
        const auto first = layout.componentRect("p1"), second = layout.componentRect("p2");
        return first && second && first->top() > second->top();
    })) << "p1 is drawn below p2";
    // A single undo has to bring back the starting order, so the move may not be split into
    // several steps.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(test::waitUntil([&] { return orderOf({"p1", "p2", "p3"}) == start; })) << "one undo step";
}

TEST_F(SectionKeyboardMovesTest, AMoveTakesOrStepsOverAWholeSection) {
    // The header s owns m1 in column 0 and m2 in column 1, with p0 and p9 standing outside on
    // either side.
    open({block("p0"), header(R"({"layout": "columns", "column_count": 2, "children": ["m1", "m2"]})"),
          block("m1", R"({"column": 0})"), block("m2", R"({"column": 1})"), block("p9")});
    const QStringList all{"p0", "s", "m1", "m2", "p9"};
    caret("p9");
    // One key press passes three blocks (s, m1 and m2), because a block from outside may not land
    // between a header and its members.
    key(Qt::Key_Up);
    EXPECT_EQ(orderOf(all), (QStringList{"p0", "p9", "s", "m1", "m2"})) << "p9 jumps over the section";
    caret("m2");
    // m2 trades places with m1 although their records name different columns: the move follows
    // document order.
    key(Qt::Key_Up);
    EXPECT_EQ(orderOf(all), (QStringList{"p0", "p9", "s", "m2", "m1"})) << "inside the section it stays inside";
    caret("m2");
    // m2 is now the first member, right under s, so another step up would take it out of the
    // section.
    key(Qt::Key_Up);
    EXPECT_EQ(orderOf(all), (QStringList{"p0", "p9", "s", "m2", "m1"})) << "never above its header";
}

TEST_F(SectionKeyboardMovesTest, ALineMovedToTheTopOfItsCardLeadsIt) {
    // Two cards: a holds the box and b and c follow it, while d has a box of its own. The edge
    // runs from a to d, so it names the block that is about to lose the lead.
    open({header(R"({"layout": "free", "children": ["a", "b", "c", "d"],
                     "edges": [{"id": "e", "from": "a", "to": "d"}]})"),
          block("a", R"({"x": 40, "y": 8, "w": 240, "color": "red"})"), block("b", R"({"follow": true})"),
          block("c", R"({"follow": true})"), block("d", R"({"x": 400, "y": 8, "w": 200})"), block("p9")});
    caret("b");
    // b passes a and becomes the first line of the card. The whole record, colour included, goes
    // to b, and a is left with just the follow mark.
    key(Qt::Key_Up);
    EXPECT_EQ(orderOf({"a", "b", "c", "d"}), (QStringList{"b", "a", "c", "d"}));
    EXPECT_EQ(spatial("b"), Json::parse(R"({"x": 40, "y": 8, "w": 240, "color": "red"})"));
    EXPECT_EQ(spatial("a"), Json::parse(R"({"follow": true})"));
    // The edge lives in the header's attributes and not in the cards, so a change of leader has to
    // rewrite it there too.
    const Json *attrs = variantJson(doc().getNodeById("s")->getMetadataValue("sectionAttrs"));
    ASSERT_TRUE(attrs);
    EXPECT_EQ((*attrs)["edges"][0]["from"], "b") << "the connector follows the leader";

    delete editor->state().overlays().toastEntry();
    // c is the last line of its card and the next block, d, leads another one, so a step down
    // would cross into that card.
    caret("c");
    key(Qt::Key_Down);
    EXPECT_EQ(orderOf({"a", "b", "c", "d"}), (QStringList{"b", "a", "c", "d"})) << "the last line stays";
    EXPECT_TRUE(test::waitUntil([&] { return toast() == "Already at the bottom"; }));

    delete editor->state().overlays().toastEntry();
    // The selection runs from c, in the first card, to d, which is a card by itself.
    editor->state().composer()->setSelectionWithReason(
        DocumentSelection(DocumentPosition("c", TextNodePosition(0)), DocumentPosition("d", TextNodePosition(1))));
    key(Qt::Key_Down);
    EXPECT_EQ(orderOf({"a", "b", "c", "d"}), (QStringList{"b", "a", "c", "d"})) << "a selection leaving its card stays";
    // A toast that must not appear cannot be polled for, so the test gives it some time to show up
    // before checking.
    QTest::qWait(50);
    EXPECT_TRUE(toast().isEmpty());

    // A whole card on the board moves by its grip: the keys tell so and move nothing.
    caret("d");
    // d has its own box and no followers, so moving this one block would mean moving a whole card.
    key(Qt::Key_Up);
    EXPECT_EQ(orderOf({"a", "b", "c", "d"}), (QStringList{"b", "a", "c", "d"}));
    EXPECT_TRUE(test::waitUntil([&] { return toast() == "Drag the handle to move cards in a free layout"; }))
        << toast().toStdString();
}

TEST_F(SectionKeyboardMovesTest, AMoveThatLeavesAnImageLastAddsACaretParagraphAndSavesIt) {
    // The image block holds a lone zero-width space as its text and is told apart by its "asset"
    // block type.
    open({block("p0"), std::make_shared<ParagraphNode>("img", AttributedText(QString(QChar(0x200B))),
                                                       QVariantMap{{"qxBlockType", "asset"}}),
          block("p9")});
    caret("p9");
    // Counted before the key press, so the later check proves that the move itself stored a draft.
    const size_t draftsBefore = drafts.size();
    key(Qt::Key_Up);
    ASSERT_EQ(orderOf({"p0", "img", "p9"}), (QStringList{"p0", "p9", "img"}));
    // Taken from the document directly: the added paragraph has an id the test cannot know, and
    // orderOf() would drop it.
    const DocumentNodePtr last = doc().getNodeAt(doc().nodeCount() - 1);
    EXPECT_NE(last->id(), QStringLiteral("img")) << "the caret can still go below the image";
    // No block type means a plain paragraph, not another special block.
    EXPECT_FALSE(last->getMetadataValue("qxBlockType").isValid());
    ASSERT_GT(drafts.size(), draftsBefore) << "the move is saved at once";
    // Compares where the two ids first appear in the draft text, which shows that the stored
    // version has the new order.
    EXPECT_LT(drafts.back().indexOf("p9"), drafts.back().indexOf("img")) << drafts.back().toStdString();
}

} // namespace section_keyboard_moves_test
} // namespace zd
