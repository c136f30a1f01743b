// Formulas in the document: new sources written into each inline form and into math blocks,
// inline formulas turned into math blocks and back, alignment, and the press and caret rules
// that open the formula dialog. Every edit is checked on the document, the undo history and
// the draft written at once.
#include "core/editor/math_editing.h"

#include "core/clipboard/block_insertion.h"
#include "core/editor/inline_attributions.h"
#include "editor_state_fixture.h"

#include "folivane/editor/composer.h"

#include <QJsonDocument>

namespace zd {
namespace {

using namespace folivane;

// Object replacement character. It stands in the text for one inline formula and takes one offset,
// so in "a", formula, "b", formula the formulas sit at offsets 1 and 3 and the letter "b" at 2.
const QChar kObj(0xFFFC);
// Left-to-right isolate, used here as the marker around a formula typed into plain text. The same
// character opens and closes the run, so a marked formula is found between two equal characters.
const QChar kIso(0x2066);

// Fixture for formula edits. The document state, the manual clock and the list of written drafts
// come from the base; this class adds the memo and the insertion log that outlive a single
// MathEditing object.
class MathEditingTest : public test::EditorStateFixture {
protected:
    // Opens a document and leaves `emitted` empty, so whatever a test finds there was written by
    // its own edit. The hook is set before the editor starts and the clock runs what is due now
    // before the list is cleared; clearing earlier would let a draft from the opening pass for one
    // from the edit. May be called again within a test to start over.
    void openNodes(const NodeList &nodes) {
        state.onDraftPayloadChanged = [this](const DraftPayload &p) { emitted.push_back(p.text); };
        state.open().initEditorWithNodes(nodes);
        state.setMounted(true);
        clock.advance(0);
        emitted.clear();
    }

    // Builds a new MathEditing on every call. Whatever must last from one call to the next, such
    // as the first of two presses, therefore has to live in `memo`, and the press tests work only
    // because it does.
    MathEditing editing() {
        MathInsertHooks hooks;
        // Logs the source and then performs the real insertion, so a test can check both how often
        // the hook was called and what ended up in the document.
        hooks.insertMathInlineAtCaret = [this](const QString &latex) {
            insertedInline.push_back(latex);
            BlockInsertion(state).insertMathInlineAtCaret(latex);
        };
        return MathEditing(state, memo, hooks);
    }

    std::shared_ptr<const TextNode> textNode(const QString &id) const {
        return nodeAs<TextNode>(state.tryGetNodeById(id));
    }
    // A missing node and a missing formula give different texts, so a failed comparison tells
    // which of the two happened. An offset without a placeholder is an ordinary result and not an
    // error.
    QString latexAt(const QString &id, int offset) const {
        const auto node = textNode(id);
        return node ? mathPlaceholderLatex(node->text().placeholders().value(offset)).value_or(QStringLiteral("<none>"))
                    : QStringLiteral("<no node>");
    }
    // Gives no value for an expanded selection as well as for none, so comparing the result with
    // an expected caret also proves that no range is selected.
    std::optional<DocumentPosition> caretNow() const {
        const auto s = state.composer()->selection();
        if (!s || !s->isCollapsed())
            return std::nullopt;
        return s->extent();
    }

    static DocumentNodePtr para(const QString &id, const AttributedText &text, QVariantMap meta = {}) {
        return std::make_shared<ParagraphNode>(id, text, meta);
    }
    // The extra entries are inserted after the standard ones, so on an equal key the extra value
    // wins.
    static DocumentNodePtr mathBlock(const QString &id, const QString &latex, QVariantMap extra = {}) {
        QVariantMap meta = MathEditing::mathBlockMetadata();
        meta.insert(extra);
        return para(id, AttributedText(latex), meta);
    }
    // "a" formula "b" formula, with "b" bold.
    static AttributedText twoFormulas(const QString &first, const QString &second) {
        // The placeholder map is keyed by text offset, and its keys must match the places of the
        // object characters: 1 and 3. Attribution ranges include both ends, so {2, 2} covers just
        // the letter "b".
        AttributedText t(QStringLiteral("a") + kObj + QStringLiteral("b") + kObj, {},
                         {{1, mathPlaceholder(first)}, {3, mathPlaceholder(second)}});
        t.addAttribution(named(QStringLiteral("bold")), {2, 2});
        return t;
    }

    // Press times, the armed formula and the dialog state, shared by the MathEditing objects of
    // one test. Table tests assign a new memo per case so that an earlier case cannot complete a
    // double press.
    MathEditingMemo memo;
    // Sources passed to the insertion hook, in call order. openNodes does not clear it, so a test
    // that counts insertions in a loop has to.
    std::vector<QString> insertedInline;
};

// Runs the same two edits on three kinds of text block. Replacing a source must not shift
// anything, while clearing it takes one character out of the text and moves the later formula and
// the bold range along.
TEST_F(MathEditingTest, NewPlaceholderSourceKeepsEverythingElseAndEmptySourceRemovesTheFormula) {
    struct Case {
        const char *name;
        DocumentNodePtr node;
    };
    // All three nodes use the id "n" and the same text, so one loop body serves them. The
    // alignment, the completed state, the indents and the ordered type are there to be lost if an
    // edit rebuilt the node as a plain paragraph.
    const std::vector<Case> cases{
        {"paragraph", para("n", twoFormulas("x", "y"), {{"textAlign", "right"}})},
        {"task", std::make_shared<TaskNode>("n", twoFormulas("x", "y"), true, QVariantMap(), 2)},
        {"list item", std::make_shared<ListItemNode>("n", ListItemType::ordered, twoFormulas("x", "y"), QVariantMap(), 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openNodes({para("p0", AttributedText("top")), c.node});

        // Offset 1 is the first formula. Its new source is three characters long but still takes
        // one character of text, so "b" stays at 2 and the second formula at 3.
        editing().replaceInlineMathPlaceholderContent(1, QStringLiteral("x^2"), "n");
        EXPECT_EQ(latexAt("n", 1), QStringLiteral("x^2"));
        EXPECT_EQ(latexAt("n", 3), QStringLiteral("y")) << "the other formula stays";
        EXPECT_TRUE(textNode("n")->text().hasAttributionAt(2, named(QStringLiteral("bold"))));
        // Checked before the clock moves: a draft that waited for a timer would fail here.
        ASSERT_FALSE(emitted.empty()) << "the draft is written at once";
        EXPECT_TRUE(emitted.back().contains(QStringLiteral("x^2")));
        // Lets work that is due now run before the caret is read.
        clock.advance(0);
        // The formula fills offset 1, so the place just after it is offset 2.
        EXPECT_EQ(caretNow(), std::optional(DocumentPosition("n", TextNodePosition(2)))) << "caret after the formula";

        // The kind of block stays with its own fields.
        const DocumentNodePtr node = state.tryGetNodeById("n");
        EXPECT_EQ(node->typeName(), c.node->typeName());
        // The casts choose the checks that fit the node, so one of the three branches applies to
        // each case; the type name was compared above, so a changed kind cannot slip by with no
        // branch taken.
        if (auto task = nodeAs<TaskNode>(node)) {
            EXPECT_TRUE(task->isComplete());
            EXPECT_EQ(task->indent(), 2);
        }
        if (auto item = nodeAs<ListItemNode>(node)) {
            EXPECT_EQ(item->type(), ListItemType::ordered);
            EXPECT_EQ(item->indent(), 1);
        }
        if (auto p = nodeAs<ParagraphNode>(node)) {
            EXPECT_EQ(p->getMetadataValue("textAlign").toString(), QStringLiteral("right"));
        }

        // Clearing removes the formula; what follows moves back by one.
        editing().replaceInlineMathPlaceholderContent(1, QString(), "n");
        // The text loses offset 1: the second formula goes from 3 to 2 and bold from 2 to 1. Bold
        // is also checked to be gone from its old place, since a range that grew instead of moving
        // would satisfy the first check alone.
        EXPECT_EQ(textNode("n")->text().text(), QStringLiteral("ab") + kObj);
        EXPECT_EQ(latexAt("n", 2), QStringLiteral("y"));
        EXPECT_TRUE(textNode("n")->text().hasAttributionAt(1, named(QStringLiteral("bold"))));
        EXPECT_FALSE(textNode("n")->text().hasAttributionAt(2, named(QStringLiteral("bold"))));
    }
}

// Takes each kind of formula edit through the same round: snapshot, edit, one undo, compare. An
// edit that recorded two history entries, for example one for removing the formula and one for
// adding the block, would come back only halfway.
TEST_F(MathEditingTest, EachEditIsOneUndoStep) {
    // The attribution form: the object character carries its source in an attribution and has no
    // entry in the placeholder map, so it is edited by other methods than the placeholders in "p".
    AttributedText attributed(QStringLiteral("c") + kObj + QStringLiteral("d"));
    attributed.addAttribution(folivane::makeAttribution<MathInlineAttribution>("old"), {1, 1});
    // The marker form without any attributions, so the formula has to be recognised by its two
    // marker characters at offsets 1 and 3. The edit below asks at offset 2, the "a" between them.
    const QString marked = QStringLiteral("x") + kIso + QStringLiteral("a") + kIso;
    const NodeList nodes{para("p", twoFormulas("x", "y")), para("r", attributed), para("k", AttributedText(marked)),
                         mathBlock("m", "z"), para("q", AttributedText("end"))};
    struct Case {
        const char *name;
        std::function<void(MathEditing &)> edit;
    };
    // The new sources differ from those in the document, "w" against "x", "old" and "z", and "bb"
    // against "a", so a case that does nothing cannot look like a success.
    const std::vector<Case> cases{
        {"placeholder source", [](MathEditing &e) { e.replaceInlineMathPlaceholderContent(1, "w", "p"); }},
        {"placeholder removed", [](MathEditing &e) { e.replaceInlineMathPlaceholderContent(1, "", "p"); }},
        {"placeholder to block", [](MathEditing &e) { e.convertInlinePlaceholderToBlock(1, "w", "p"); }},
        {"attributed source", [](MathEditing &e) { e.replaceInlineMathContent(1, "w", "r"); }},
        {"attributed to block", [](MathEditing &e) { e.convertInlineMathToBlock(1, "w", "r"); }},
        {"marked source", [](MathEditing &e) { e.replaceInlineMathContent(2, "bb", "k"); }},
        {"block source", [](MathEditing &e) { e.replaceBlockMathContent("w", "m"); }},
        {"block to inline", [](MathEditing &e) { e.convertBlockMathToInline("w", "m"); }},
        {"new block", [](MathEditing &e) { e.insertBlockMathAtIndex(1, "w"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The same node list opens the document for each case. This counts on edits putting new
        // nodes into the document; an edit that altered a node in place would spoil the start of
        // the next case.
        openNodes(nodes);
        // Gives delayed work from the opening a second to finish, so that it does not fall between
        // the snapshot and the edit.
        clock.advance(1000);
        const QString before = state.history().captureDraftJsonForSnapshot();
        MathEditing e = editing();
        c.edit(e);
        clock.advance(0);
        const QString edited = state.history().captureDraftJsonForSnapshot();
        // Without this check an edit that did nothing would pass the comparison after the undo.
        ASSERT_NE(edited, before) << "the edit changed the document";
        ASSERT_FALSE(emitted.empty()) << "the draft is written";
        // Called once on purpose; the comparison below then fails if any part of the edit sits in
        // a second history entry.
        state.history().undo();
        clock.advance(1000);
        // Compared as JSON: the writer may order a span's keys either way.
        EXPECT_EQ(QJsonDocument::fromJson(state.history().captureDraftJsonForSnapshot().toUtf8()),
                  QJsonDocument::fromJson(before.toUtf8()))
            << "one undo restores the document";
    }
}

// A stale or wrong target must be a complete no-op: no change to the document and no draft. This
// matters because a dialog can hand back an offset or id that the document no longer has.
TEST_F(MathEditingTest, EditsWithoutTheFormulaAtItsPlaceChangeNothing) {
    openNodes({para("p", twoFormulas("x", "y")), mathBlock("m", "z")});
    // Compared as plain text at the end, which is stricter than comparing parsed JSON.
    const QString before = state.history().captureDraftJsonForSnapshot();
    editing().replaceInlineMathPlaceholderContent(0, "q", "p");  // "a" is no formula
    editing().replaceInlineMathPlaceholderContent(1, "q", "gone");
    // Offset 2 is the "b" between the two formulas, so being next to a formula is not enough; the
    // offset has to be the formula's own.
    editing().convertInlinePlaceholderToBlock(2, "q", "p");
    editing().replaceInlineMathContent(0, "q", "p"); // neither an attributed formula nor markers
    editing().replaceBlockMathContent("q", "gone");
    editing().setMathBlockAlign("gone", "left");
    clock.advance(0);
    EXPECT_EQ(state.history().captureDraftJsonForSnapshot(), before);
    // The clock was advanced first, so a draft queued with no delay would show up here too.
    EXPECT_TRUE(emitted.empty());
}

// Covers the placeholder form and then the attribution form. In both, the formula's character
// leaves the paragraph, and a math block and an empty paragraph are inserted right after it.
TEST_F(MathEditingTest, InlineFormulaBecomesABlockAfterItsParagraphFollowedByAnEmptyParagraphWithTheCaret) {
    openNodes({para("p", twoFormulas("x", "y")), para("q", AttributedText("next"))});
    // The source contains a line break, which the new block has to keep as it is.
    editing().convertInlinePlaceholderToBlock(1, QStringLiteral("\\int f\n dx"), "p");
    clock.advance(0);
    const auto *doc = state.tryGetDocumentOrNull();
    // The paragraph "p", the new math block, the empty paragraph and the old neighbour "q".
    ASSERT_EQ(doc->nodeCount(), 4);
    EXPECT_EQ(textNode("p")->text().text(), QStringLiteral("ab") + kObj) << "the formula left its paragraph";
    const auto block = nodeAs<ParagraphNode>(doc->getNodeAt(1));
    EXPECT_EQ(block->text().text(), QStringLiteral("\\int f\n dx")) << "a block keeps its lines";
    // The kind is read through the node's own accessor and once more from the raw metadata key, so
    // both ways of asking agree.
    EXPECT_EQ(block->blockType(), QStringLiteral("math_block"));
    EXPECT_EQ(block->getMetadataValue("qxBlockType").toString(), QStringLiteral("math_block"));
    const auto empty = nodeAs<ParagraphNode>(doc->getNodeAt(2));
    // An empty paragraph holds one zero-width space instead of no text. The caret expected below
    // stands before it, at offset 0.
    EXPECT_EQ(empty->text().text(), QString(QChar(0x200B)));
    EXPECT_EQ(doc->getNodeAt(3)->id(), QStringLiteral("q"));
    EXPECT_EQ(caretNow(), std::optional(DocumentPosition(empty->id(), TextNodePosition(0))));
    ASSERT_FALSE(emitted.empty());
    // The draft is JSON, where a backslash is written as two. The four in this literal are those
    // two characters, and the text searched for ends before the line break, which JSON escapes as
    // well.
    EXPECT_TRUE(emitted.back().contains(QStringLiteral("\\\\int f")));

    // The attribution form: its character goes, the block follows.
    AttributedText attributed(QStringLiteral("c") + kObj + QStringLiteral("d"));
    attributed.addAttribution(folivane::makeAttribution<MathInlineAttribution>("w"), {1, 1});
    openNodes({para("r", attributed)});
    editing().convertInlineMathToBlock(1, QStringLiteral("w"), "r");
    clock.advance(0);
    // One paragraph became three nodes: the old paragraph, the math block and the empty paragraph,
    // which is added even though nothing followed the formula's paragraph.
    ASSERT_EQ(state.tryGetDocumentOrNull()->nodeCount(), 3);
    EXPECT_EQ(textNode("r")->text().text(), QStringLiteral("cd"));
    EXPECT_EQ(nodeAs<ParagraphNode>(state.tryGetDocumentOrNull()->getNodeAt(1))->text().text(), QStringLiteral("w"));
}

// The two forms treat an empty source differently. In the attribution form the formula's character
// disappears, while in the marker form both markers stay side by side with nothing between them.
TEST_F(MathEditingTest, AttributedAndMarkedFormulasTakeTheNewSource) {
    // Attribution form: the character keeps its place, the source changes; empty removes it.
    AttributedText attributed(QStringLiteral("c") + kObj + QStringLiteral("d"));
    attributed.addAttribution(folivane::makeAttribution<MathInlineAttribution>("old"), {1, 1});
    attributed.addAttribution(named(QStringLiteral("italics")), {2, 2});
    openNodes({para("r", attributed)});
    editing().replaceInlineMathContent(1, QStringLiteral("new"), "r");
    const AttributedText &after = textNode("r")->text();
    // The source is part of the attribution, so the old and the new one are two different
    // attributions. Both checks are needed: adding the new one without removing the old would
    // leave two sources on one character.
    EXPECT_TRUE(after.hasAttributionAt(1, folivane::makeAttribution<MathInlineAttribution>("new")));
    EXPECT_FALSE(after.hasAttributionAt(1, folivane::makeAttribution<MathInlineAttribution>("old")));
    ASSERT_FALSE(emitted.empty());
    clock.advance(0);
    EXPECT_EQ(caretNow(), std::optional(DocumentPosition("r", TextNodePosition(2))));
    // Removing offset 1 turns "c", formula, "d" into "cd", and the italic "d" moves from 2 to 1.
    editing().replaceInlineMathContent(1, QString(), "r");
    EXPECT_EQ(textNode("r")->text().text(), QStringLiteral("cd"));
    EXPECT_TRUE(textNode("r")->text().hasAttributionAt(1, named(QStringLiteral("italics"))));

    // Marker form, with a formula placeholder and a bold word after it that move with the length.
    struct Case {
        int offset; // where the edit was asked, inside the marked run
        QString source;
    };
    // The run covers offsets 1 to 5. The edit is asked for in the middle, on the opening marker
    // and on the last character of the source; each must find the same run. The sources are longer
    // than, shorter than and emptier than the old "a+b".
    for (const Case &c : {Case{3, QStringLiteral("a+b+c+d")}, Case{1, QStringLiteral("z")}, Case{4, QString()}}) {
        SCOPED_TRACE(c.source.toStdString());
        // Offsets: "x" 0, marker 1, "a+b" 2 to 4, marker 5, space 6, "y" 7, formula placeholder 8.
        const QString plain = QStringLiteral("x") + kIso + QStringLiteral("a+b") + kIso + QStringLiteral(" y") + kObj;
        AttributedText marked(plain, {}, {{8, mathPlaceholder("p")}});
        // The formula attribution includes both markers, and each marker also carries its own
        // attribution on a single character.
        marked.addAttribution(named(QStringLiteral("math_inline")), {1, 5});
        marked.addAttribution(named(QStringLiteral("inline_code_marker")), {1, 1});
        marked.addAttribution(named(QStringLiteral("inline_code_marker")), {5, 5});
        marked.addAttribution(named(QStringLiteral("bold")), {7, 7});
        openNodes({para("m", marked)});
        editing().replaceInlineMathContent(c.offset, c.source, "m");
        const AttributedText &t = textNode("m")->text();
        // Offset of the closing marker after the edit: the source starts at 2, so its length is
        // added. Seven characters give 9, "z" gives 3 and an empty source gives 2. The space, the
        // "y" and the placeholder follow at one, two and three places beyond.
        const int close = 2 + int(c.source.size());
        EXPECT_EQ(t.text(), QStringLiteral("x") + kIso + c.source + kIso + QStringLiteral(" y") + kObj);
        EXPECT_TRUE(t.hasAttributionsThroughout({named(QStringLiteral("math_inline"))}, {1, close}));
        // The space after the closing marker must stay outside the formula; a range stretched one
        // too far would fail here.
        EXPECT_FALSE(t.hasAttributionAt(close + 1, named(QStringLiteral("math_inline"))));
        EXPECT_TRUE(t.hasAttributionAt(1, named(QStringLiteral("inline_code_marker"))));
        EXPECT_TRUE(t.hasAttributionAt(close, named(QStringLiteral("inline_code_marker"))));
        EXPECT_TRUE(t.hasAttributionAt(close + 2, named(QStringLiteral("bold")))) << "the word after moved along";
        EXPECT_FALSE(t.hasAttributionAt(close + 1, named(QStringLiteral("bold"))));
        EXPECT_EQ(latexAt("m", close + 3), QStringLiteral("p")) << "the placeholder after moved along";
        ASSERT_FALSE(emitted.empty());
    }
}

// Emptying a math block does not delete it, unlike clearing an inline placeholder. The second half
// checks which alignment values are stored as given.
TEST_F(MathEditingTest, MathBlockTakesItsNewSourceUnderItsIdAndTheCaretGoesBelow) {
    // The alignment is "left" because "center" is the fallback; a block that lost its setting
    // would otherwise look the same as one that kept it.
    openNodes({para("p", AttributedText("above")), mathBlock("m", "x", {{"textAlign", "left"}}), para("q", AttributedText("below"))});
    editing().replaceBlockMathContent(QString(), "m");
    clock.advance(0);
    const auto block = nodeAs<ParagraphNode>(state.tryGetNodeById("m"));
    ASSERT_TRUE(block);
    EXPECT_EQ(block->text().text(), QString(QChar(0x200B))) << "an emptied block stays as an empty math block";
    EXPECT_EQ(block->blockType(), QStringLiteral("math_block"));
    EXPECT_EQ(block->getMetadataValue("textAlign").toString(), QStringLiteral("left")) << "the alignment stays";
    // The caret goes to the start of the next node and does not stay in the edited block.
    EXPECT_EQ(caretNow(), std::optional(DocumentPosition("q", TextNodePosition(0))));
    ASSERT_FALSE(emitted.empty());

    struct AlignCase {
        QString given;
        TextAlignment expected;
    };
    // "left", "right" and "center" are stored as given, while "justify" and the empty string end
    // up as "center".
    for (const AlignCase &c : {AlignCase{"left", TextAlignment::left}, AlignCase{"right", TextAlignment::right},
                               AlignCase{"center", TextAlignment::center}, AlignCase{"justify", TextAlignment::center},
                               AlignCase{"", TextAlignment::center}}) {
        SCOPED_TRACE(c.given.toStdString());
        editing().setMathBlockAlign("m", c.given);
        const QString stored = state.tryGetNodeById("m")->getMetadataValue("textAlign").toString();
        const QString expected = c.expected == TextAlignment::left    ? QStringLiteral("left")
                                 : c.expected == TextAlignment::right ? QStringLiteral("right")
                                                                      : QStringLiteral("center");
        EXPECT_EQ(stored, expected);
    }
}

// Order of choice for the formula's new home: the end of the text block before, else the start of
// the text block after, else a new paragraph where the block stood. Code blocks and math blocks do
// not count as text to insert into.
TEST_F(MathEditingTest, BlockBecomesInlineInTheTextBesideItOrInANewParagraphAtItsPlace) {
    struct Case {
        const char *name;
        NodeList nodes;
        QString target; // the node that takes the formula; empty: a new paragraph at the block's place
        int offset;     // where the caret stands for the insertion
    };
    // "before" has six characters, so the formula lands at offset 6. With a code block in front,
    // the choice passes on to "q" at offset 0. With math blocks on both sides or no neighbour at
    // all, a new paragraph takes the formula at offset 0.
    const std::vector<Case> cases{
        {"text before", {para("p", AttributedText("before")), mathBlock("m", "x"), para("q", AttributedText("after"))}, "p", 6},
        {"text after only", {mathBlock("m", "x"), para("q", AttributedText("after"))}, "q", 0},
        {"code block before", {para("c", AttributedText("code"), {{"qxBlockType", "code_block"}}), mathBlock("m", "x"),
                               para("q", AttributedText("after"))}, "q", 0},
        {"math blocks around", {mathBlock("a", "y"), mathBlock("m", "x"), mathBlock("b", "z")}, "", 0},
        {"alone", {mathBlock("m", "x")}, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openNodes(c.nodes);
        insertedInline.clear();
        // Taken before the conversion, because the id "m" is gone afterwards and the place can no
        // longer be looked up.
        const int index = state.tryGetDocumentOrNull()->getNodeIndexById("m");
        editing().convertBlockMathToInline(QStringLiteral("x + y"), "m");
        EXPECT_FALSE(state.tryGetNodeById("m")) << "the math block is gone";
        // Compares the whole list, so a second insertion or a different source fails as well.
        ASSERT_EQ(insertedInline, std::vector<QString>{QStringLiteral("x + y")}) << "the formula is inserted once";
        QString target = c.target;
        // The new paragraph has an id the test cannot know, so it is found by the block's old
        // index and its id is used for the last check.
        if (target.isEmpty()) {
            const DocumentNodePtr atPlace = state.tryGetDocumentOrNull()->getNodeAt(index);
            ASSERT_TRUE(nodeAs<ParagraphNode>(atPlace));
            EXPECT_NE(atPlace->blockType(), QStringLiteral("math_block"));
            target = atPlace->id();
        }
        // A formula inserted with the caret at offset n occupies offset n itself, so the caret's
        // place serves as the formula's place.
        EXPECT_EQ(latexAt(target, c.offset), QStringLiteral("x + y")) << "the formula stands where the caret was put";
    }
}

// Checks both time limits at their edges: a second press arms the dialog after 399 ms but not
// after 400, and a dialog closed 599 ms ago still blocks it while one closed 600 ms ago does not.
TEST_F(MathEditingTest, TwoPressesOnOneFormulaWithin400msArmItsDialogUnlessOneJustClosed) {
    const InlineMathRef first{"p", 1, "x"};
    // Differs from `first` in the offset alone. It still counts as the same formula for the double
    // press, and what gets armed is the place of the second press.
    const InlineMathRef sameSource{"p", 5, "x"};
    const InlineMathRef other{"p", 3, "y"};
    struct Press {
        InlineMathRef ref;
        qint64 at;
    };
    struct Case {
        const char *name;
        std::vector<Press> presses;
        qint64 closedAt; // when a dialog last closed
        std::optional<InlineMathRef> armed;
    };
    // Far enough from zero that a closing time of 0, used for "no dialog closed", lies well
    // outside the 600 ms limit.
    const qint64 t = 1'000'000;
    const std::vector<Case> cases{
        {"one press", {{first, t}}, 0, std::nullopt},
        {"399 ms apart", {{first, t}, {first, t + 399}}, 0, first},
        {"400 ms apart", {{first, t}, {first, t + 400}}, 0, std::nullopt},
        {"another formula", {{first, t}, {other, t + 100}}, 0, std::nullopt},
        {"same source elsewhere", {{first, t}, {sameSource, t + 100}}, 0, sameSource},
        {"dialog closed 599 ms before", {{first, t}, {first, t + 100}}, t + 100 - 599, std::nullopt},
        {"dialog closed 600 ms before", {{first, t}, {first, t + 100}}, t + 100 - 600, first},
        {"third press starts anew", {{first, t}, {first, t + 100}, {first, t + 200}}, t + 150, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the remembered press. The cases reuse the same times, so a press left over from
        // one case could pair with the first press of the next.
        memo = MathEditingMemo();
        memo.lastMathDialogClosedMs = c.closedAt;
        std::optional<InlineMathRef> armed;
        // Each press is followed at once by an attempt to take the armed formula. A press that
        // arms nothing leaves `armed` as it was, so the value at the end is the last one taken.
        for (const Press &p : c.presses) {
            editing().onInlineMathPointerDown(p.ref, p.at);
            if (auto taken = editing().takePendingMathPlaceholderTap())
                armed = taken;
        }
        EXPECT_EQ(armed, c.armed);
        // Taking the formula also clears it in the memo, so one double press cannot open two
        // dialogs.
        EXPECT_FALSE(memo.pendingMathPlaceholderTap) << "taken once";
    }
}

// Recognises a double click from selection changes instead of presses: a caret next to a formula
// arms it, and a further change in the same block soon afterwards opens it, unless the user has
// just typed or a dialog is open.
TEST_F(MathEditingTest, CaretBesideAFormulaArmsItAndASecondChangeInTheBlockOpensIt) {
    openNodes({para("p", twoFormulas("x", "y")), para("q", AttributedText("other"))});
    auto select = [&](const QString &id, int base, int extent) {
        state.caretGuards().setSelection(DocumentSelection(DocumentPosition(id, TextNodePosition(base)),
                                             DocumentPosition(id, TextNodePosition(extent))));
    };
    // `dt` is the time since the previous step. Equal `base` and `extent` make a caret, different
    // ones a range.
    struct Step {
        qint64 dt;
        QString id;
        int base, extent;
        std::optional<int> opens; // offset of the formula whose dialog opens
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        qint64 typedAgo = -1; // a key this long before the last step; -1: none
        bool dialogOpen = false;
    };
    // In the text, offset 2 is just after the formula at 1 and offset 3 just before the one at 3.
    // A caret at 2 followed by the range 2 to 3 opens formula 1; the same range after a caret at 3
    // opens formula 3, so the first step decides. A pause of 300 ms is still in time and 400 is
    // not; a key 150 ms before blocks the opening and one 250 ms before does not.
    const std::vector<Case> cases{
        {"double click after a formula", {{0, "p", 2, 2, std::nullopt}, {150, "p", 2, 3, 1}}},
        {"double click before a formula", {{0, "p", 3, 3, std::nullopt}, {150, "p", 2, 3, 3}}},
        {"too late", {{0, "p", 2, 2, std::nullopt}, {400, "p", 2, 3, std::nullopt}}},
        {"other block", {{0, "p", 2, 2, std::nullopt}, {100, "q", 0, 2, std::nullopt}}},
        {"caret away from formulas", {{0, "q", 1, 1, std::nullopt}, {100, "q", 0, 2, std::nullopt}}},
        {"just typed", {{0, "p", 2, 2, std::nullopt}, {300, "p", 2, 3, std::nullopt}}, 150},
        {"typed a while ago", {{0, "p", 2, 2, std::nullopt}, {300, "p", 2, 3, 1}}, 250},
        {"dialog open", {{0, "p", 2, 2, std::nullopt}, {100, "p", 2, 3, std::nullopt}}, -1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        memo = MathEditingMemo();
        memo.inlineMathDialogOpen = c.dialogOpen;
        // The clock keeps running from case to case, so this second puts the steps and key presses
        // of the previous case out of reach.
        clock.advance(1000);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step &s = c.steps[i];
            // Splits the last wait around the key press without changing its length. For 300 ms
            // with a key 150 ms before, the clock moves 150, the input is noted, and the clock
            // moves the other 150.
            if (c.typedAgo >= 0 && i + 1 == c.steps.size()) {
                clock.advance(s.dt - c.typedAgo);
                state.noteUserInput();
                clock.advance(c.typedAgo);
            } else {
                clock.advance(s.dt);
            }
            select(s.id, s.base, s.extent);
            const auto opens = editing().checkInlineMathPlaceholderClick(clock.nowMs());
            // Checked after the first step too: setting the caret beside a formula must not open
            // anything by itself.
            EXPECT_EQ(opens.has_value(), s.opens.has_value()) << "step " << i;
            if (opens && s.opens) {
                // In this document the offset determines the source: "x" belongs to 1 and "y" to
                // 3.
                EXPECT_EQ(*opens, (InlineMathRef{s.id, *s.opens, *s.opens == 1 ? "x" : "y"}));
            }
        }
    }
}

// A formula remembered by a dialog may have moved meanwhile. The exact place is tried first, and
// the source serves as a fallback.
TEST_F(MathEditingTest, AFormulaIsFoundAtItsPlaceElseByItsSource) {
    AttributedText twice(QStringLiteral("a") + kObj + QStringLiteral("b") + kObj, {},
                         {{1, mathPlaceholder("s")}, {3, mathPlaceholder("s")}});
    openNodes({para("p", AttributedText("x")), para("q", twice)});
    // Searching by source alone would return the formula at 1, so this shows that the place takes
    // precedence.
    EXPECT_EQ(editing().findInlinePlaceholder({"q", 3, "s"}), std::optional(InlineMathRef{"q", 3, "s"}))
        << "the second of two equal formulas is the second";
    // Offset 2 is the letter "b", so the search falls back to the source and finds the first match
    // at 1.
    EXPECT_EQ(editing().findInlinePlaceholder({"q", 2, "s"}), std::optional(InlineMathRef{"q", 1, "s"}))
        << "moved: the first with its source";
    // There is a formula at 3, but its source is "s". A matching place with a different source is
    // not accepted.
    EXPECT_EQ(editing().findInlinePlaceholder({"q", 3, "t"}), std::nullopt);
}

} // namespace
} // namespace zd
