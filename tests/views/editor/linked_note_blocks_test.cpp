// Reference and embed blocks in the rich editor over a scripted note loader: what each card
// shows while and after its note loads, when it loads again, what a click opens, and how the
// cards read their stored metadata and paper colour.
#include "views/editor/embed_block_builder.h"
#include "views/editor/ref_block_builder.h"
#include "views/editor/rich_doc_editor.h"

#include "support/english_texts.h"
#include "support/wait_until.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/editor.h"
#include "folivane/editor/requests.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

namespace zd {
namespace {

using namespace folivane;
using test::waitUntil;

// Builds the paragraph that the other node helpers start from. References and embeds are
// paragraphs too: their metadata, not a node class of their own, makes the editor show a card.
DocumentNodePtr lnPara(const QString &id, const QString &text, QVariantMap meta = {}) {
    return std::make_shared<ParagraphNode>(id, AttributedText(text), meta);
}
// The target is stored twice, in the text and in the metadata. The card goes by the metadata, as a
// later test shows by changing the text alone. The text still sets the length: target "B" gives
// "![[B]]", 6 characters.
DocumentNodePtr lnEmbed(const QString &id, const QString &target) {
    return lnPara(id, QStringLiteral("![[") + target + QStringLiteral("]]"), {{"embedTarget", target}});
}
// The metadata is taken by value, so adding the block type keys leaves the caller's map as it was.
// A title becomes the paragraph's text; without one a single zero-width space stands in, so the
// text has length 1 and not 0.
DocumentNodePtr lnRef(const QString &id, QVariantMap meta) {
    meta.insert("blockType", "ref_block");
    meta.insert("qxBlockType", "ref_block");
    const QString shown = meta.value("target_title").toString();
    return lnPara(id, shown.isEmpty() ? QString(QChar(0x200B)) : shown, meta);
}

// Turns the nodes into the draft JSON that an editor is opened with, by way of a temporary editor
// state that is dropped afterwards.
QString lnDraftOf(const NodeList &nodes) {
    RichDocEditorState writer;
    writer.open().initEditorWithNodes(nodes);
    return writer.history().captureDraftJsonForSnapshot();
}

// Answers the cards' loads when the test says so.
struct ScriptedNotes {
    QStringList asked;
    std::vector<std::function<void(LinkedNoteAnswer)>> pending;
    // The returned function holds a pointer to this object, which must stay at its address while
    // an editor can still load. It notes the target and keeps the callback without calling it, so
    // a card remains loading until the test answers.
    LinkedNoteLoader loader() {
        return [this](const QString &target, std::function<void(LinkedNoteAnswer)> done) {
            asked << target;
            pending.push_back(std::move(done));
        };
    }
    void answerAll(const LinkedNoteAnswer &answer) {
        // The callbacks are moved out first because one of them may start another load, and adding
        // to the vector being walked would invalidate the loop. The clear gives the moved-from
        // vector a known, empty state; a load started meanwhile waits for the next answer.
        auto waiting = std::move(pending);
        pending.clear();
        for (auto &done : waiting)
            done(answer);
    }
};

// An answer has content, an error, or neither. Content leaves the error unset here; an answer with
// both unset means that the note was not found.
LinkedNoteAnswer lnContent(const QString &title, const QString &text, bool locked = false) {
    return LinkedNoteAnswer{EmbedContent{title, text, locked}, std::nullopt};
}

class LinkedNoteBlocks : public ::testing::Test {
protected:
    // Loads go to the script and opened links to a list, so a test can check both without real
    // notes. The view may not exist yet on return; laidOut waits for it.
    std::unique_ptr<RichDocEditor> openEditor(const NodeList &nodes) {
        RichDocEditorParams params;
        params.draftJson = lnDraftOf(nodes);
        params.paperColorHex = QStringLiteral("#FFFFFF");
        params.noteEmbedContent = notes.loader();
        params.onLinkClick = [this](const QString &link) { opened << link; };
        auto editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(800, 700);
        editor->show();
        editor->activateWindow();
        return editor;
    }
    // Waits until the node has both a component of type T and a rectangle in the layout. A
    // component of another type casts to null and counts as not there yet. Tests call this again
    // after replacing a node, since the earlier pointer may no longer be the one shown.
    template <typename T> static T *laidOut(RichDocEditor &editor, const QString &id) {
        T *found = nullptr;
        waitUntil([&] {
            if (!editor.editorView())
                return false;
            editor.editorView()->ensureLaidOut();
            found = dynamic_cast<T *>(editor.editorView()->documentLayout().getViewComponentByNodeId(id));
            return found && editor.editorView()->documentLayout().componentRect(id).has_value();
        });
        return found;
    }
    // The rectangle is read without a check, so the node must already have a component in the
    // layout. Layout is brought up to date first, and the result is in viewport coordinates, the
    // ones that clicks use.
    static QRectF viewportBox(RichDocEditor &editor, const QString &id) {
        editor.editorView()->ensureLaidOut();
        return editor.editorView()->documentToViewport(*editor.editorView()->documentLayout().componentRect(id));
    }
    static void click(RichDocEditor &editor, QPointF at) {
        QTest::mouseClick(editor.editorView()->viewport(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
        QApplication::processEvents();
    }
    // The request uses the new node's own id, so the replacement has to carry the id of the node
    // it replaces.
    static void replaceNode(RichDocEditor &editor, const DocumentNodePtr &node) {
        editor.state().editor()->execute(std::make_shared<ReplaceNodeRequest>(node->id(), node));
        QApplication::processEvents();
    }

    test::EnglishTexts texts;
    // The editors' loaders point here. Being a fixture member, it outlives the editors that the
    // test bodies create.
    ScriptedNotes notes;
    QStringList opened;
};

TEST_F(LinkedNoteBlocks, EmbedShowsLoadingThenWhatTheLoadGave) {
    const QString x301 = QString(301, QLatin1Char('x'));
    const QString y300 = QString(300, QLatin1Char('y'));
    struct Case {
        const char *name;
        QString target;
        LinkedNoteAnswer answer;
        EmbedBlockComponent::Body body;
        QString text;
        QString title;
    };
    // Loaded content brings its own title, "Bee". Without content the card keeps the target as its
    // title, including a part such as "#Part". The cut case shows 303 characters: 300 of the text
    // and three dots.
    const std::vector<Case> cases{
        {"301 characters are cut to 300", "B", lnContent("Bee", x301), EmbedBlockComponent::Body::text,
         QString(300, QLatin1Char('x')) + "...", "Bee"},
        {"300 characters show whole", "B", lnContent("Bee", y300), EmbedBlockComponent::Body::text, y300, "Bee"},
        {"a locked note", "B", lnContent("Bee", QString(), true), EmbedBlockComponent::Body::encrypted,
         "Note is encrypted, click to view", "Bee"},
        {"no such note", "B#Part", LinkedNoteAnswer{}, EmbedBlockComponent::Body::notFound, "Note not found: B#Part", "B#Part"},
        {"a failed load", "B", LinkedNoteAnswer{std::nullopt, QStringLiteral("disk gone")}, EmbedBlockComponent::Body::error,
         "Load failed: disk gone", "B"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning a fresh value clears the script but keeps its address. The editor of the
        // previous case is already destroyed here, so none of its callbacks are lost while still
        // needed.
        notes = ScriptedNotes{};
        auto editor = openEditor({lnPara("p", "before"), lnEmbed("e", c.target), lnPara("q", "after")});
        EmbedBlockComponent *embed = laidOut<EmbedBlockComponent>(*editor, "e");
        ASSERT_TRUE(embed);
        ASSERT_EQ(notes.asked, QStringList{c.target}) << "the card loads its target when first shown";
        EXPECT_EQ(embed->body(), EmbedBlockComponent::Body::loading);
        EXPECT_EQ(embed->bodyText(), QStringLiteral("Loading..."));
        EXPECT_EQ(embed->title(), c.target);
        // Must be measured before the answer arrives, as the card's height changes with its text.
        const double loadingHeight = viewportBox(*editor, "e").height();
        notes.answerAll(c.answer);
        // The component is looked up on each try, so the checks below use the one that is shown
        // after the load.
        ASSERT_TRUE(waitUntil([&] {
            embed = laidOut<EmbedBlockComponent>(*editor, "e");
            return embed && embed->body() != EmbedBlockComponent::Body::loading;
        }));
        EXPECT_EQ(embed->body(), c.body);
        EXPECT_EQ(embed->bodyText(), c.text);
        EXPECT_EQ(embed->title(), c.title);
        // Applies to the bodies of 303 and 300 characters. The short notices need not take more
        // room than the loading text.
        if (c.body == EmbedBlockComponent::Body::text && c.text.size() > 200)
            EXPECT_GT(viewportBox(*editor, "e").height(), loadingHeight) << "the loaded text takes more lines";
    }
}

TEST_F(LinkedNoteBlocks, EmbedLoadsOncePerTargetAndOpensItOnAClick) {
    auto editor = openEditor({lnPara("p", "before"), lnEmbed("e", "B"), lnPara("q", "after")});
    ASSERT_TRUE(laidOut<EmbedBlockComponent>(*editor, "e"));
    notes.answerAll(lnContent("B", "text of B"));

    // Another text with the same target: the card shows what it has.
    replaceNode(*editor, lnPara("e", "changed text", {{"embedTarget", "B"}}));
    EmbedBlockComponent *embed = laidOut<EmbedBlockComponent>(*editor, "e");
    ASSERT_TRUE(embed);
    EXPECT_EQ(embed->body(), EmbedBlockComponent::Body::text);
    EXPECT_EQ(notes.asked, QStringList{"B"}) << "a changed text does not load again";

    // Another target loads it.
    replaceNode(*editor, lnEmbed("e", "C"));
    // The new load is awaited before its target is read, as the list still ends with "B" until
    // then.
    ASSERT_TRUE(waitUntil([&] { return notes.asked.size() == 2; }));
    EXPECT_EQ(notes.asked.last(), QStringLiteral("C"));
    embed = laidOut<EmbedBlockComponent>(*editor, "e");
    ASSERT_TRUE(embed);
    // The card returns to loading instead of keeping the text of the old target.
    EXPECT_EQ(embed->body(), EmbedBlockComponent::Body::loading);

    // A click anywhere on the card opens the target, also while it loads; the caret stays.
    const auto before = editor->state().composer()->selection();
    const QRectF box = viewportBox(*editor, "e");
    // The point lies 20 pixels inside the left edge, away from the centre, to show that the card
    // needs no special spot to be clicked.
    click(*editor, QPointF(box.left() + 20, box.center().y()));
    EXPECT_EQ(opened, QStringList{"C"});
    EXPECT_EQ(editor->state().composer()->selection(), before) << "the click went to the card, not the text";

    // A load answered after the card is gone changes nothing.
    replaceNode(*editor, lnPara("e", "plain now"));
    // The callback for "C" is still pending, as it was never answered, and now runs after its card
    // was replaced by a plain paragraph.
    notes.answerAll(lnContent("C", "late"));
    QApplication::processEvents();
    editor->editorView()->ensureLaidOut();
    EXPECT_FALSE(dynamic_cast<EmbedBlockComponent *>(editor->editorView()->documentLayout().getViewComponentByNodeId("e")));
}

TEST_F(LinkedNoteBlocks, ReferenceCardReadsItsStoredMetadata) {
    struct Case {
        const char *name;
        QVariantMap meta;
        RefMode mode;
        RefPreview preview;
        QString title;
        QStringList asked;
        bool opens;
    };
    // Stored values are matched by exact case: "EMBED" and "Full" fall back to a reference with a
    // snippet, the same result as no value at all. A block id is asked for as "B#^abc" whether it
    // is stored with its caret or without, so the caret is not doubled.
    const std::vector<Case> cases{
        {"capitals name no value",
         {{"ref_mode", "EMBED"}, {"ref_preview", "Full"}, {"target_title", "B"}, {"target_note_id", "nb"},
          {"target_block_id", "^abc"}},
         RefMode::reference, RefPreview::snippet, "B", {"B#^abc"}, true},
        {"an embed in full",
         {{"ref_mode", "embed"}, {"ref_preview", "full"}, {"target_title", "B"}, {"target_note_id", "nb"},
          {"target_block_id", "abc"}},
         RefMode::embed, RefPreview::full, "B", {"B#^abc"}, true},
        {"the whole note, no note id",
         {{"target_title", "B"}}, RefMode::reference, RefPreview::snippet, "B", {"B"}, false},
        {"no metadata", {}, RefMode::reference, RefPreview::snippet, "Unknown reference", {"Unknown reference"}, false},
        {"the title preview loads nothing",
         {{"ref_preview", "title"}, {"target_title", "B"}, {"target_note_id", "nb"}}, RefMode::reference,
         RefPreview::title, "B", {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        notes = ScriptedNotes{};
        auto editor = openEditor({lnPara("p", "before"), lnRef("r", c.meta), lnPara("q", "after")});
        RefBlockSimpleSurface *ref = laidOut<RefBlockSimpleSurface>(*editor, "r");
        ASSERT_TRUE(ref);
        EXPECT_EQ(ref->card().mode, c.mode);
        EXPECT_EQ(ref->card().preview, c.preview);
        EXPECT_EQ(ref->card().targetTitle, c.title);
        EXPECT_EQ(notes.asked, c.asked);
        // A card is loading exactly when it asked for something. The title preview needs no
        // content, so it must not be left waiting.
        EXPECT_EQ(ref->loading(), !c.asked.isEmpty());
        // A click opens the note just in the cases that store a note id; a title alone is enough
        // to load the preview but not to open it.
        EXPECT_EQ(ref->opensOnClick(), c.opens);
    }
}

TEST_F(LinkedNoteBlocks, ReferenceSnippetIsCutAt150AndTheCardOpensTheNoteAtItsBlock) {
    const QVariantMap withId{{"target_title", "B"}, {"target_note_id", "nb"}, {"target_block_id", "^abc"}};
    const QVariantMap withoutId{{"target_title", "D"}, {"ref_preview", "full"}};
    auto editor = openEditor({lnPara("p", "before"), lnRef("r", withId), lnPara("m", "middle"), lnRef("s", withoutId),
                              lnPara("q", "after")});
    ASSERT_TRUE(laidOut<RefBlockSimpleSurface>(*editor, "s"));
    // The order matters: the two pending callbacks are answered by index below, the first for "r"
    // and the second for "s".
    ASSERT_EQ(notes.asked, (QStringList{"B#^abc", "D"}));
    const QString long151 = QString(151, QLatin1Char('z'));
    notes.pending[0](lnContent("B", long151));
    notes.pending[1](lnContent("D", long151));
    RefBlockSimpleSurface *ref = laidOut<RefBlockSimpleSurface>(*editor, "r");
    RefBlockSimpleSurface *full = laidOut<RefBlockSimpleSurface>(*editor, "s");
    ASSERT_TRUE(ref && full);
    // One character over the limit is enough for a cut, and the dots come on top of the 150
    // characters kept.
    EXPECT_EQ(ref->previewText(), QString(150, QLatin1Char('z')) + "...");
    EXPECT_EQ(full->previewText(), long151) << "the full preview is not cut";
    EXPECT_EQ(RefBlockSimpleSurface::getSnippet(QString(150, QLatin1Char('w'))), QString(150, QLatin1Char('w')));

    const QRectF box = viewportBox(*editor, "r");
    click(*editor, box.center());
    EXPECT_EQ(opened, QStringList{"B#^abc"}) << "the title and the block without its caret";

    // Without a target note the card does not open: the click places the caret at its edge.
    const QRectF other = viewportBox(*editor, "s");
    // Ten pixels inside the right edge is past the middle, so the caret goes to the end of the
    // block. Its text is the title "D", hence offset 1.
    click(*editor, QPointF(other.right() - 10, other.center().y()));
    EXPECT_EQ(opened.size(), 1);
    const auto selection = editor->state().composer()->selection();
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->extent(), DocumentPosition("s", TextNodePosition(1))) << "after the block, right of its middle";

    // A huge note in full is cut before it is laid out, and the layout ends.
    replaceNode(*editor, lnRef("s", {{"target_title", "Huge"}, {"ref_preview", "full"}}));
    ASSERT_TRUE(waitUntil([&] { return notes.asked.contains(QStringLiteral("Huge")); }));
    // Callbacks called directly stay in the list, since answerAll is what empties it, so the
    // newest load is the last entry. The text has 5 * 400000 = 2000000 characters.
    notes.pending.back()(lnContent("Huge", QStringLiteral("word ").repeated(400000)));
    full = laidOut<RefBlockSimpleSurface>(*editor, "s");
    ASSERT_TRUE(full && full->content());
    EXPECT_EQ(full->previewText().size(), 2000000);
    // The card keeps the whole text, but what it shows is cut to the limit plus three characters
    // for the dots.
    EXPECT_EQ(full->shownPreviewText().size(), RefBlockSimpleSurface::kFullMaxChars + 3);
    EXPECT_TRUE(full->shownPreviewText().endsWith(QStringLiteral("...")));
    EXPECT_LT(viewportBox(*editor, "s").height(), 10000) << "only the cut text is laid out";

    // A locked target shows the encrypted notice and no text.
    replaceNode(*editor, lnRef("r", {{"target_title", "L"}, {"target_note_id", "nl"}}));
    ASSERT_TRUE(waitUntil([&] { return notes.asked.contains(QStringLiteral("L")); }));
    // The answer carries text in spite of the lock, so the checks below prove that the card itself
    // holds it back.
    notes.pending.back()(lnContent("L", "secret", true));
    ref = laidOut<RefBlockSimpleSurface>(*editor, "r");
    ASSERT_TRUE(ref);
    EXPECT_TRUE(ref->showsEncryptedNotice());
    EXPECT_EQ(ref->previewText(), QString());
}

TEST_F(LinkedNoteBlocks, CardsAnswerPositionsOnlyAtTheirEdges) {
    auto editor = openEditor({lnPara("p", "before"), lnRef("r", {{"target_title", "Bee"}}), lnEmbed("e", "B"),
                              lnPara("q", "after")});
    auto *ref = laidOut<RefBlockSimpleSurface>(*editor, "r");
    auto *embed = laidOut<EmbedBlockComponent>(*editor, "e");
    ASSERT_TRUE(ref && embed);
    struct Case {
        AtomicBlockComponent *card;
        int length;
    };
    // The lengths come from the stored texts: "Bee" has 3 characters and "![[B]]" has 6.
    for (const Case &c : {Case{ref, 3}, Case{embed, 6}}) {
        const double half = c.card->size().width() / 2;
        // The exact middle belongs to the right half and gives the end; half a pixel less gives
        // the start. No offset in between is returned for these points.
        EXPECT_EQ(c.card->getPositionAtOffset(QPointF(half, 5))->asText().offset(), c.length);
        EXPECT_EQ(c.card->getPositionAtOffset(QPointF(half - 0.5, 5))->asText().offset(), 0);
        EXPECT_EQ(c.card->getEndPosition().asText().offset(), c.length);
    }
    // A block position that is not a text position leads to offset 0. From there one step crosses
    // the whole card to 3, and the next gives no position, which hands the caret on to the
    // following block.
    EXPECT_EQ(ref->movePositionRight(NodePosition(UpstreamDownstreamNodePosition::downstream()))->asText().offset(), 0);
    EXPECT_EQ(ref->movePositionRight(NodePosition(TextNodePosition(0)))->asText().offset(), 3);
    EXPECT_FALSE(ref->movePositionRight(NodePosition(TextNodePosition(3)))) << "at its end the caret moves on";

    // Right arrows from the end of the text before walk over the reference to the embed.
    editor->state().caretGuards().setSelection(DocumentSelection::collapsed(DocumentPosition("p", TextNodePosition(6))));
    QWidget *input = editor->inputWidget();
    input->setFocus();
    ASSERT_TRUE(waitUntil([&] { return input->hasFocus(); }));
    QStringList visited;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(input, Qt::Key_Right);
        const auto at = editor->state().composer()->selection();
        ASSERT_TRUE(at);
        // A position that is not a text offset is written as -1, so the list can tell it apart
        // from offset 0.
        visited << at->extent().nodeId() + ":" + QString::number(at->extent().nodePosition().isText() ? at->extent().nodePosition().asText().offset() : -1);
    }
    EXPECT_TRUE(visited.contains(QStringLiteral("r:3"))) << visited.join(' ').toStdString();
    // The number of stops inside a card is left open; being in the embed or in the paragraph after
    // it both prove that the reference does not trap the caret.
    EXPECT_TRUE(visited.last().startsWith(QStringLiteral("e:")) || visited.last().startsWith(QStringLiteral("q:")))
        << "the caret got past the reference: " << visited.join(' ').toStdString();
}

TEST(LinkedNoteColours, PaperHexReadsAndInks) {
    struct Case {
        QString hex;
        QColor paper;
    };
    // Spaces around the value and a missing "#" are accepted. Eight digits put the alpha first, so
    // 80FF0000 is red with alpha 128. Empty or unreadable input gives white.
    for (const Case &c : {Case{"", Qt::white}, Case{"#000000", Qt::black}, Case{" #1E1E1E ", QColor(0x1E, 0x1E, 0x1E)},
                          Case{"not a colour", Qt::white}, Case{"80FF0000", QColor(255, 0, 0, 128)}}) {
        SCOPED_TRACE(c.hex.toStdString());
        EXPECT_EQ(RefBlockSimpleSurface::colorFromHex(c.hex), c.paper);
    }
    // Light paper blends halfway towards the dark ink; dark paper most of the way to the light one.
    EXPECT_EQ(RefBlockSimpleSurface::getInkColor(Qt::white).name(), QColor(0x8F, 0x94, 0x9B).name());
    const QColor onBlack = RefBlockSimpleSurface::getInkColor(Qt::black);
    // Black paper adds nothing to the blend, so the red value is 65 % of the light ink's 0xE5:
    // 0.65 * 229 / 255, about 0.58.
    EXPECT_NEAR(onBlack.redF(), 0.65 * 0xE5 / 255.0, 0.01);

    EXPECT_EQ(EmbedBlockComponent::parseHex("#000000"), QColor(Qt::black));
    EXPECT_EQ(EmbedBlockComponent::parseHex("ffffff"), QColor(Qt::white));
    EXPECT_EQ(EmbedBlockComponent::parseHex("#zzz"), QColor(Qt::white)) << "an unreadable colour is white";
}

TEST_F(LinkedNoteBlocks, EmbedOnBlackPaperIsDrawnInWhite) {
    // The parameters are built here because the fixture's openEditor fixes the paper to white.
    RichDocEditorParams params;
    params.draftJson = lnDraftOf({lnPara("p", "before"), lnEmbed("e", "B")});
    params.paperColorHex = QStringLiteral("#000000");
    params.noteEmbedContent = notes.loader();
    auto editor = std::make_unique<RichDocEditor>(std::move(params));
    editor->resize(600, 400);
    editor->show();
    auto *embed = laidOut<EmbedBlockComponent>(*editor, "e");
    ASSERT_TRUE(embed);
    EXPECT_TRUE(embed->paperIsDark());
    // rgb() leaves the opacity out, so colour and alpha are checked apart. The border and the text
    // are the same white and differ in opacity, 0.24 against 0.70.
    EXPECT_EQ(embed->borderColor().rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(embed->borderColor().alphaF(), 0.24, 0.01);
    EXPECT_EQ(embed->textColor().rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(embed->textColor().alphaF(), 0.70, 0.01);
}

TEST(LinkedNoteBuilders, AnEmptyEmbedTargetIsStillAnEmbedAndOtherValuesAreNot) {
    // The null arguments are enough because the test asks for view models alone and creates no
    // component.
    EmbedBlockComponentBuilder builder(nullptr, nullptr, EmbedBlockStyle{}, nullptr, nullptr);
    MutableDocument document;
    const auto viewModelFor = [&](const QVariant &target) {
        return builder.createViewModel(document, lnPara("e", "", {{"embedTarget", target}}));
    };
    // An empty QString still makes a string value in the QVariant. The check is on the type, so
    // this differs from the number 3 and from a missing key, for which the builder returns null
    // and declines the node.
    const auto empty = std::dynamic_pointer_cast<EmbedBlockViewModel>(viewModelFor(QString()));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->embedTarget, QString());
    EXPECT_EQ(empty->textLength, 1) << "an empty text counts as one character";
    EXPECT_FALSE(viewModelFor(QVariant(3)));
    EXPECT_FALSE(builder.createViewModel(document, lnPara("p", "plain")));
}

} // namespace
} // namespace zd
