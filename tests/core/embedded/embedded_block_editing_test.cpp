/*
 * Drives the editing of ink canvas, diagram and canvas blocks against a live editor state and
 * checks the node metadata, the undo stack and the drafts sent out. Blocks are ordinary paragraphs
 * marked by the "qxBlockType" metadata value, so a test can open plain paragraphs and swap one for
 * a block under the same id. The swap is drafted before the change under test, because the undo
 * and auto-layout checks build on that draft. Settings such as paper style and content width come
 * in through host functions, while size and ink colour are worked out by static functions tested
 * without a document.
 */
#include "core/embedded/embedded_block_editing.h"

#include "editor_state_fixture.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace zd::test {
namespace {

using folivane::ParagraphNode;

// The text of a block's paragraph and of a paragraph that looks empty: one zero-width space, not
// an empty string.
const QString kZwsp = QString(QChar(0x200B));

class EmbeddedBlocksTest : public EditorStateFixture {
public:
    EmbeddedBlockHost host;
    EmbeddedBlockEditing editing() { return EmbeddedBlockEditing(state, host); }

    // Without ink storage an insert does nothing, so it is reported as present unless a test says
    // otherwise.
    void SetUp() override { host.inkIoAvailable = [] { return true; }; }

    // Opens paragraphs, then turns paragraph `index` into an ink canvas block.
    void openWithInkCanvas(const QStringList &texts, int index) {
        open(texts);
        const QString id = QStringLiteral("p%1").arg(index);
        const QVariantMap meta{{"qxBlockType", "ink_canvas"}, {"qxInkCanvasAttrs", jsonVariant(InkCanvasAttrs().toJson())}};
        run(std::make_shared<folivane::ReplaceNodeRequest>(id, std::make_shared<ParagraphNode>(id, AttributedText(kZwsp), meta)));
        state.drafts().emitDraftNowFromDoc(QStringLiteral("test"));
        clock.advance(0);
        // Drops the drafts of the set-up, so that whatever `emitted` holds later comes from the
        // call under test.
        emitted.clear();
    }

    // Gives the block as the writer would store it, which shows the attributes after serialising
    // rather than the raw metadata.
    std::optional<Json> storedBlock(const QString &id) const {
        return state.blockWriter().serializeNodeToBlock(state.tryGetDocumentOrNull()->getNodeById(id));
    }
    QString blockTypeOf(int bodyIndex) const {
        return state.bodyNodes().getCurrentBodyNodes()[bodyIndex]->getMetadataValue(QStringLiteral("qxBlockType")).toString();
    }
};

TEST_F(EmbeddedBlocksTest, InsertedInkCanvasIsStoredAsInkCanvasBlockWithTheNewAttributes) {
    open({"one", "two"});
    caret(QStringLiteral("p0"), 3);
    host.paperStyle = [] { return QStringLiteral("grid"); };
    host.lineStyle = [] { return QStringLiteral("dashed"); };
    host.lineColor = [] { return QStringLiteral("#C0C0C0"); };
    host.contentWidth = [] { return std::optional<double>(900); };
    const size_t undoBefore = state.history().undoStack().size();
    editing().insertInkCanvasBlock();
    clock.advance(0);

    const NodeList body = state.bodyNodes().getCurrentBodyNodes();
    ASSERT_EQ(body.size(), 4u);
    EXPECT_EQ(body[0]->id(), QStringLiteral("p0"));
    EXPECT_EQ(blockTypeOf(1), QStringLiteral("ink_canvas"));
    EXPECT_EQ(textOf(body[2]->id()), kZwsp);
    EXPECT_EQ(body[3]->id(), QStringLiteral("p1"));
    const auto record = storedBlock(body[1]->id());
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["type"], "ink_canvas");
    const Json &attrs = (*record)["attrs"];
    EXPECT_EQ(attrs["width"], 900);
    EXPECT_EQ(attrs["height"], 675);
    EXPECT_EQ(attrs["paper_style"], "grid");
    EXPECT_EQ(attrs["line_style"], "dashed");
    EXPECT_EQ(attrs["page_mode"], "auto");
    // The stored block may leave the alignment out; a missing one counts as centred.
    EXPECT_EQ(attrs.value("align", "center"), "center");
    EXPECT_EQ(attrs["stroke_count"], 0);
    // The caret waits in the new paragraph after the block; one undo step; the draft went out.
    const auto sel = state.composer()->selection();
    ASSERT_TRUE(sel);
    EXPECT_EQ(sel->extent().nodeId(), body[2]->id());
    // Block and following paragraph go in together, so a single undo step covers both.
    EXPECT_EQ(state.history().undoStack().size(), undoBefore + 1);
    ASSERT_FALSE(emitted.empty());
    EXPECT_TRUE(emitted.back().contains(QLatin1String("\"ink_canvas\"")));
}

TEST_F(EmbeddedBlocksTest, InsertWithoutSelectionGoesAfterTheLastNodeAndNothingWithoutInkStorage) {
    open({"one", "two"});
    state.composer()->clearSelection();
    // With storage absent the document must keep its two paragraphs; the same call with storage
    // then adds two nodes.
    host.inkIoAvailable = [] { return false; };
    editing().insertInkCanvasBlock();
    EXPECT_EQ(state.bodyNodes().getCurrentBodyNodes().size(), 2u);
    host.inkIoAvailable = [] { return true; };
    state.composer()->clearSelection();
    editing().insertInkCanvasBlock();
    clock.advance(0);
    ASSERT_EQ(state.bodyNodes().getCurrentBodyNodes().size(), 4u);
    EXPECT_EQ(blockTypeOf(2), QStringLiteral("ink_canvas"));
}

struct SizeCase {
    std::optional<double> contentWidth;
    std::optional<QSizeF> window;
    double width, height;
};

TEST(NewInkCanvasAttrs, SizeFollowsContentWidthAndWindowShape) {
    // A usable content width is kept and the height follows the window: 900 * 3 / 4 = 675 when it
    // is wide, 900 * 4 / 3 = 1200 when it is tall. Without one the sides are 2000 and 1500, the
    // longer one along the window's longer side, and a missing window counts as wide. Zero and NaN
    // count as no width.
    const SizeCase cases[] = {
        {900, QSizeF(1600, 1000), 900, 675},
        {900, QSizeF(800, 1200), 900, 1200},
        {std::nullopt, QSizeF(1600, 1000), 2000, 1500},
        {std::nullopt, QSizeF(800, 1200), 1500, 2000},
        {std::nullopt, std::nullopt, 2000, 1500},
        {0, std::nullopt, 2000, 1500},
        {std::nan(""), QSizeF(800, 1200), 1500, 2000},
    };
    for (const SizeCase &c : cases) {
        const InkCanvasAttrs a = EmbeddedBlockEditing::newInkCanvasAttrs("blank", "solid", "", c.contentWidth, c.window);
        EXPECT_DOUBLE_EQ(a.width, c.width);
        EXPECT_DOUBLE_EQ(a.height, c.height);
    }
}

TEST(NewInkCanvasAttrs, PaperStyleOutsideTheKnownEightBecomesDotGrid) {
    // Four of the known names pass through unchanged; an unknown name and an empty one both fall
    // back to the dot grid.
    const std::pair<QString, QString> cases[] = {
        {"blank", "blank"}, {"line", "line"}, {"kraft", "kraft"}, {"cornell", "cornell"}, {"weird", "dotgrid"}, {"", "dotgrid"}};
    for (const auto &[in, out] : cases)
        EXPECT_EQ(EmbeddedBlockEditing::newInkCanvasAttrs(in, "solid", "", 500, std::nullopt).paperStyle, out) << in.toStdString();
}

TEST(InkColorForPaper, BlackOnLightWhiteOnDarkFontColourWithoutPaper) {
    struct Case {
        QString paper, font;
        QColor ink;
    };
    // The paper decides first: the font colour #123456 is ignored on white paper and used when the
    // paper is empty. With both empty the ink is black. "FF202020", eight digits without a hash
    // sign, is still read as a dark paper.
    const Case cases[] = {
        {"#FFFFFF", "#123456", Qt::black}, {"#FDF6E3", "", Qt::black}, {"#000000", "", Qt::white},
        {"#1E1E1E", "#FFFFFF", Qt::white}, {"", "#123456", QColor("#123456")}, {"", "", Qt::black},
        {"FF202020", "", Qt::white},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EmbeddedBlockEditing::getInkColorFor(c.paper, c.font).rgba(), c.ink.rgba())
            << c.paper.toStdString() << " / " << c.font.toStdString();
}

TEST_F(EmbeddedBlocksTest, AttributeChangeIsOneUndoStep) {
    openWithInkCanvas({"one", "ink", "two"}, 1);
    const size_t undoBefore = state.history().undoStack().size();
    InkCanvasAttrs changed;
    changed.strokeCount = 7;
    changed.strokeBlobId = QStringLiteral("blob-1");
    editing().onInkCanvasAttrsChanged(QStringLiteral("p1"), changed);
    clock.advance(0);
    ASSERT_EQ(state.history().undoStack().size(), undoBefore + 1);
    // The snapshot holds the document before the change.
    EXPECT_FALSE(state.history().undoStack().back().draftJson.contains(QLatin1String("blob-1")));
    ASSERT_FALSE(emitted.empty());
    EXPECT_TRUE(emitted.back().contains(QLatin1String("blob-1")));
    EXPECT_EQ((*storedBlock("p1"))["attrs"]["stroke_count"], 7);

    // Undo goes back to the snapshot checked above, in which the stroke count was still the
    // default 0.
    state.history().undo();
    clock.advance(1000);
    EXPECT_EQ((*storedBlock("p1"))["attrs"]["stroke_count"], 0);
}

TEST_F(EmbeddedBlocksTest, HooksIgnoreMissingOrNonParagraphBlocks) {
    openWithInkCanvas({"one", "ink"}, 1);
    const size_t undoBefore = state.history().undoStack().size();
    editing().onInkCanvasAttrsChanged(QStringLiteral("nope"), InkCanvasAttrs());
    editing().onDiagramCodeChanged(QStringLiteral("nope"), QStringLiteral("graph"));
    editing().onInkCanvasDeleteBlock(QStringLiteral("nope"));
    clock.advance(0);
    // An id that matches no node must leave no trace: neither an undo step nor a draft.
    EXPECT_EQ(state.history().undoStack().size(), undoBefore);
    EXPECT_TRUE(emitted.empty());
}

TEST_F(EmbeddedBlocksTest, AutoLayoutMovesTheSnapshotHoldingThePreviousDraft) {
    openWithInkCanvas({"one", "ink"}, 1);
    // The auto-layout path rewrites the newest snapshot only when it equals the current draft, so
    // the test first takes one and makes sure no edit is waiting to be drafted.
    state.history().pushHistorySnapshot(QStringLiteral("test"), true);
    ASSERT_FALSE(state.drafts().mdDirty());
    const QString before = state.history().undoStack().back().draftJson;
    const size_t undoBefore = state.history().undoStack().size();
    std::vector<bool> migrations;
    // This handler takes the place of the former one, so it has to fill `emitted` itself besides
    // noting the migration flag.
    state.onDraftPayloadChanged = [&](const DraftPayload &p) {
        emitted.push_back(p.text);
        migrations.push_back(p.migration);
    };
    InkCanvasAttrs grown;
    grown.height = 4321;
    editing().onInkCanvasAutoLayoutAttrs(QStringLiteral("p1"), grown);
    // The flag covers just the resize's own write; left on, the next typed edit would go out as a
    // migration too.
    EXPECT_FALSE(state.input().migrationWriteActive());
    // The snapshot is replaced in place: the number of steps is the same, but it now holds the
    // height 4321, so undoing to it does not bring the old size back.
    ASSERT_EQ(state.history().undoStack().size(), undoBefore);
    EXPECT_NE(state.history().undoStack().back().draftJson, before);
    EXPECT_TRUE(state.history().undoStack().back().draftJson.contains(QLatin1String("4321")));
    ASSERT_FALSE(emitted.empty());
    EXPECT_TRUE(emitted.back().contains(QLatin1String("4321")));
    // The pane hears the emission as a migration write; a later ordinary one is an edit.
    ASSERT_EQ(migrations, std::vector<bool>{true});
    typeAt(QStringLiteral("p0"), 3, QStringLiteral("!"));
    state.drafts().emitDraftNowFromDoc(QStringLiteral("test"));
    EXPECT_EQ(migrations, (std::vector<bool>{true, false}));
    // Dirty before the resize: no tracking, an ordinary write, the history untouched.
    typeAt(QStringLiteral("p0"), 4, QStringLiteral("?"));
    // The "?" is typed but not yet drafted. In this state the resize takes the ordinary path: the
    // third flag is false and the snapshot stays equal to `held`.
    ASSERT_TRUE(state.drafts().mdDirty());
    const QString held = state.history().undoStack().back().draftJson;
    grown.height = 5555;
    editing().onInkCanvasAutoLayoutAttrs(QStringLiteral("p1"), grown);
    EXPECT_EQ(migrations, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(state.history().undoStack().back().draftJson, held);
    EXPECT_TRUE(emitted.back().contains(QLatin1String("5555")));
}

TEST_F(EmbeddedBlocksTest, AutoLayoutLeavesASnapshotOfAnotherDraftAlone) {
    openWithInkCanvas({"one", "ink"}, 1);
    state.history().pushHistorySnapshot(QStringLiteral("test"), true);
    typeAt(QStringLiteral("p0"), 3, QStringLiteral("!"));
    // The draft is clean again but now reads "one!", while the snapshot still has "one". Writing
    // the new height into that snapshot would mix two states, so it has to stay untouched.
    state.drafts().emitDraftNowFromDoc(QStringLiteral("test"));
    const QString older = state.history().undoStack().back().draftJson;
    InkCanvasAttrs grown;
    grown.height = 4321;
    editing().onInkCanvasAutoLayoutAttrs(QStringLiteral("p1"), grown);
    EXPECT_EQ(state.history().undoStack().back().draftJson, older);
}

TEST_F(EmbeddedBlocksTest, DeletingPlacesTheCaretBesideTheBlock) {
    struct Case {
        QStringList texts;
        int inkIndex;
        QString caretNode;
        int caretOffset;
    };
    // The caret goes to the end of the paragraph before the block, offset 3 in "one". A block at
    // the top has none before it, so the end of the following paragraph is used, offset 3 in
    // "two".
    const Case cases[] = {{{"one", "ink", "two"}, 1, "p0", 3}, {{"ink", "two"}, 0, "p1", 3}};
    for (const Case &c : cases) {
        openWithInkCanvas(c.texts, c.inkIndex);
        const QString id = QStringLiteral("p%1").arg(c.inkIndex);
        const size_t undoBefore = state.history().undoStack().size();
        editing().onInkCanvasDeleteBlock(id);
        clock.advance(0);
        EXPECT_FALSE(state.tryGetDocumentOrNull()->getNodeById(id));
        EXPECT_EQ(state.history().undoStack().size(), undoBefore + 1);
        const auto sel = state.composer()->selection();
        ASSERT_TRUE(sel);
        EXPECT_EQ(sel->extent().nodeId(), c.caretNode);
        EXPECT_EQ(sel->extent().nodePosition().asText().offset(), c.caretOffset);
        ASSERT_FALSE(emitted.empty());
        EXPECT_FALSE(emitted.back().contains(QLatin1String("ink_canvas")));
    }
}

TEST_F(EmbeddedBlocksTest, DeletingTheOnlyNodeLeavesAnEmptyParagraphWithTheCaret) {
    openWithInkCanvas({"ink"}, 0);
    editing().onInkCanvasDeleteBlock(QStringLiteral("p0"));
    clock.advance(0);
    const NodeList body = state.bodyNodes().getCurrentBodyNodes();
    ASSERT_EQ(body.size(), 1u);
    // The body does not become empty: the deleted block gives way to a plain paragraph, which has
    // no block type and takes the caret.
    EXPECT_EQ(textOf(body[0]->id()), kZwsp);
    EXPECT_TRUE(blockTypeOf(0).isEmpty());
    const auto sel = state.composer()->selection();
    ASSERT_TRUE(sel);
    EXPECT_EQ(sel->extent().nodeId(), body[0]->id());
}

TEST_F(EmbeddedBlocksTest, RecognisedTextBecomesParagraphsAfterTheBlock) {
    openWithInkCanvas({"one", "ink", "two"}, 1);
    editing().onInkCanvasInsertText(QStringLiteral("p1"), {"alpha", "beta"});
    clock.advance(0);
    // The block's own zero-width space stands at index 1; the lines follow it in the given order,
    // ahead of "two".
    EXPECT_EQ(bodyTexts(), (QStringList{"one", kZwsp, "alpha", "beta", "two"}));
    EXPECT_EQ(state.history().undoStack().back().draftJson.contains(QLatin1String("alpha")), false);
}

TEST_F(EmbeddedBlocksTest, DiagramCodeThemeAndDuplicate) {
    open({"one", "graph TD"});
    const QVariantMap meta{{"qxBlockType", "diagram"},
                           {"diagramOptions", jsonVariant(Json{{"theme", "custom"}, {"accentColor", "#FF0000"}, {"layoutPadding", 8}})}};
    run(std::make_shared<folivane::ReplaceNodeRequest>(
        "p1", std::make_shared<ParagraphNode>("p1", AttributedText(QStringLiteral("graph TD")), meta)));
    state.drafts().emitDraftNowFromDoc(QStringLiteral("test"));
    const size_t undoBefore = state.history().undoStack().size();
    // The code equals the stored text, so no undo step is made.
    editing().onDiagramCodeChanged("p1", "graph TD");
    EXPECT_EQ(state.history().undoStack().size(), undoBefore);
    // Empty code is stored as a zero-width space, which keeps the paragraph's text from being
    // empty.
    editing().onDiagramCodeChanged("p1", "");
    EXPECT_EQ(textOf("p1"), kZwsp);
    EXPECT_EQ(state.history().undoStack().size(), undoBefore + 1);

    // Within the custom theme a change is merged: a missing accent colour keeps #FF0000, and the
    // font size is added to the stored options.
    editing().onDiagramThemeChanged("p1", "custom", std::nullopt, QVariantMap{{"layoutFontSize", 14}});
    auto options = [&] { return *variantJson(state.tryGetDocumentOrNull()->getNodeById("p1")->getMetadataValue("diagramOptions")); };
    EXPECT_EQ(options()["accentColor"], "#FF0000");
    EXPECT_EQ(options()["layoutFontSize"], 14);
    // Changing to the dark theme throws away the accent colour and the layout values, leaving just
    // the theme name.
    editing().onDiagramThemeChanged("p1", "dark");
    EXPECT_EQ(options(), (Json{{"theme", "dark"}}));

    editing().onDiagramWidthChanged("p1", 320);
    EXPECT_EQ(state.tryGetDocumentOrNull()->getNodeById("p1")->getMetadataValue("diagramWidth").toDouble(), 320);
    // No width removes the key altogether instead of storing an empty value.
    editing().onDiagramWidthChanged("p1", std::nullopt);
    EXPECT_FALSE(state.tryGetDocumentOrNull()->getNodeById("p1")->metadata().contains("diagramWidth"));

    editing().onDiagramDuplicate("p1");
    const NodeList body = state.bodyNodes().getCurrentBodyNodes();
    ASSERT_EQ(body.size(), 3u);
    EXPECT_NE(body[2]->id(), QStringLiteral("p1"));
    EXPECT_EQ(body[2]->metadata(), body[1]->metadata());
}

TEST_F(EmbeddedBlocksTest, CanvasDataIsStoredWithAnUndoStep) {
    open({"one", "c"});
    run(std::make_shared<folivane::ReplaceNodeRequest>(
        "p1", std::make_shared<ParagraphNode>("p1", AttributedText(kZwsp), QVariantMap{{"qxBlockType", "canvas"}})));
    state.drafts().emitDraftNowFromDoc(QStringLiteral("test"));
    const size_t undoBefore = state.history().undoStack().size();
    editing().onCanvasDataChanged("p1", Json{{"nodes", Json::array()}, {"marker", 5}});
    clock.advance(0);
    EXPECT_EQ(state.history().undoStack().size(), undoBefore + 1);
    EXPECT_EQ((*variantJson(state.tryGetDocumentOrNull()->getNodeById("p1")->getMetadataValue("canvasData")))["marker"], 5);
    ASSERT_FALSE(emitted.empty());
}

} // namespace
} // namespace zd::test
