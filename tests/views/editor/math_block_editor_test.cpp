// Math blocks in the real rich editor: a stored formula shows as a typeset block drawn in the
// editor's ink at its alignment, a press selects the block whole (or clears the selection beside
// the formula), two presses within the double-click time open the formula dialog, whose result
// replaces the source under the same id while everything else in the stored draft stays as it
// was; a formula wider than the editor scrolls sideways.
#include "core/editor/inline_attributions.h"
#include "views/editor/rich_doc_editor.h"
#include "views/math/math_edit_dialog.h"
#include "views/editor/math_block_builder.h"
#include "views/editor/block_clean_menu.h"

#include "folivane/editor/composer.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

namespace zd {
namespace {

using namespace folivane;

// Drives math blocks from stored draft to screen and back: nodes are built, written out as a draft
// and loaded into a shown editor, whose viewport then gets real mouse, key and wheel events.
// Results are read from the selection, the document nodes, the draft JSON, the formula dialog, the
// block menu or the grabbed pixels. surfaceOf is the gate before geometry is used, because
// formulas become ready some time after loading. Presses meant to be separate are held 450 ms
// apart, and two presses without a wait count as a double press. The last two tests use
// MathBlockSurface without an editor.
const QColor kMathInk(0x14, 0x28, 0xA0);

DocumentNodePtr mbPara(const QString &id, const QString &text, QVariantMap meta = {}) {
    return std::make_shared<ParagraphNode>(id, AttributedText(text), meta);
}

// A math block is a ParagraphNode whose text is the LaTeX source, with its kind stored under two
// metadata keys. An invalid align leaves the textAlign key out altogether, which is how the
// default alignment is tested.
DocumentNodePtr mbMath(const QString &id, const QString &latex, const QVariant &align = QVariant()) {
    QVariantMap meta{{"blockType", "math_block"}, {"qxBlockType", "math_block"}};
    if (align.isValid())
        meta.insert("textAlign", align);
    return mbPara(id, latex, meta);
}

// The stored draft of a document, as the editor writes it.
QString mbDraftOf(const NodeList &nodes) {
    // Expected drafts come from the same writer that the editor's own snapshot uses, so a later
    // comparison shows differences in content and not in format.
    RichDocEditorState writer;
    writer.open().initEditorWithNodes(nodes);
    return writer.history().captureDraftJsonForSnapshot();
}

// The first JSON object anywhere under `value` whose "id" is `id`, as a path of keys and indices.
bool mbFindById(const QJsonValue &value, const QString &id, QStringList &path) {
    if (value.isObject()) {
        const QJsonObject o = value.toObject();
        if (o.value("id").toString() == id)
            return true;
        for (auto it = o.begin(); it != o.end(); ++it) {
            // The step is pushed before the descent and popped when that branch fails. On success
            // the path leads from the root to the object; on failure it is back to what the caller
            // passed in.
            path.push_back(it.key());
            if (mbFindById(it.value(), id, path))
                return true;
            path.pop_back();
        }
    } else if (value.isArray()) {
        const QJsonArray a = value.toArray();
        for (int i = 0; i < a.size(); ++i) {
            // Indices are stored as decimal text beside the object keys: in
            // {"a":[{"id":"p1"},{"id":"m"}]} the search for "m" yields "a", "1". mbAt and
            // mbReplaced turn such a step back into a number when they stand on an array.
            path.push_back(QString::number(i));
            if (mbFindById(a.at(i), id, path))
                return true;
            path.pop_back();
        }
    }
    return false;
}

// Follows a path made by mbFindById. The container at each step decides whether the step is an
// index or a key, and a step that does not exist leads to an undefined value, not to an error.
QJsonValue mbAt(const QJsonValue &root, const QStringList &path) {
    QJsonValue v = root;
    for (const QString &step : path)
        v = v.isArray() ? v.toArray().at(step.toInt()) : v.toObject().value(step);
    return v;
}

// Returns a copy of root in which the value at the path is replaced. Each level copies its
// container, puts the rebuilt child in and returns it, so root itself stays as it was. Callers
// start at depth 0; an empty path yields the replacement itself.
QJsonValue mbReplaced(const QJsonValue &root, const QStringList &path, int depth, const QJsonValue &with) {
    if (depth == path.size())
        return with;
    if (root.isArray()) {
        QJsonArray a = root.toArray();
        const int i = path[depth].toInt();
        // The index must lie inside the array, which holds for a path found in this same document.
        a[i] = mbReplaced(a.at(i), path, depth + 1, with);
        return a;
    }
    QJsonObject o = root.toObject();
    o[path[depth]] = mbReplaced(o.value(path[depth]), path, depth + 1, with);
    return o;
}

// Finds the formula dialog whether it is a window of its own or a child of one. Hidden dialogs are
// passed over, so a closed dialog that has not been destroyed yet counts as gone; null means none
// is showing.
MathEditDialogState *openDialog() {
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *state = qobject_cast<MathEditDialogState *>(top))
            if (state->isVisible())
                return state;
        for (auto *state : top->findChildren<MathEditDialogState *>())
            if (state->isVisible())
                return state;
    }
    return nullptr;
}

// Closes an open block menu with a press beside it.
void dismissFrostedBlockMenu(RichDocEditor &editor) {
    if (QWidget *panel = openBlockCleanMenuPanel()) {
        // The guard turns null when the panel is destroyed, so the wait ends with its destruction
        // and not merely with its hiding. With no menu open the function does nothing.
        QPointer<QWidget> guard(panel);
        QTest::mouseClick(editor.editorView()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
        test::waitUntil([&] { return guard.isNull(); });
    }
}

// Shared helpers for opening an editor on a list of nodes and for acting on one block. The draft
// callback holds a pointer to the fixture, which is sound because the tests keep their editors in
// locals that are destroyed before the fixture.
class MathBlockEditorTest : public ::testing::Test {
protected:
    std::unique_ptr<RichDocEditor> openEditor(const NodeList &nodes, int width = 800) {
        RichDocEditorParams params;
        params.draftJson = mbDraftOf(nodes);
        // Blue ink on white paper lets inkIn tell formula pixels from the background by colour.
        params.fontColor = kMathInk.name();
        params.paperColorHex = QStringLiteral("#FFFFFF");
        params.onDraftChanged = [this](const DraftPayload &p) { drafts.push_back(p.text); };
        auto editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(width, 600);
        editor->show();
        editor->activateWindow();
        return editor;
    }

    // The laid-out math block once its formula (or hint, or error) is ready.
    static MathBlockSurface *surfaceOf(RichDocEditor &editor, const QString &id) {
        MathBlockSurface *surface = nullptr;
        // Polls for up to 20 seconds and looks the component up afresh each time, since the view
        // may not exist yet. A timeout gives null even if a pending surface was found, so callers
        // must assert the result before using it.
        const bool ready = test::waitUntil(
            [&] {
                if (!editor.editorView())
                    return false;
                surface = dynamic_cast<MathBlockSurface *>(
                    editor.editorView()->documentLayout().getViewComponentByNodeId(id));
                // A formula also needs a non-empty rect, as tests aim presses at its centre. The
                // component rect must be known because viewportBox dereferences it without a
                // check.
                return surface && surface->content() != MathBlockSurface::Content::pending &&
                       (surface->content() != MathBlockSurface::Content::formula ||
                        !surface->formulaRect().isEmpty()) &&
                       editor.editorView()->documentLayout().componentRect(id).has_value();
            },
            std::chrono::milliseconds(20000));
        return ready ? surface : nullptr;
    }

    // Needs a block that is already laid out, so call it after surfaceOf has succeeded. The box
    // holds for the current scroll offset and layout.
    static QRectF viewportBox(RichDocEditor &editor, const QString &id) {
        return editor.editorView()->documentToViewport(*editor.editorView()->documentLayout().componentRect(id));
    }

    // Sends a press and a release at the same point, without modifiers. Two calls in a row with no
    // wait between them form the double press that opens the dialog.
    static void press(RichDocEditor &editor, QPointF at, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mousePress(editor.editorView()->viewport(), button, Qt::NoModifier, at.toPoint());
        QTest::mouseRelease(editor.editorView()->viewport(), button, Qt::NoModifier, at.toPoint());
    }

    // Columns of pixels drawn in the ink inside the block's box: first and last, and the count.
    struct Ink {
        // Both columns are device pixels counted from the left edge of the scanned area; -1 means
        // that no ink was found.
        int first = -1;
        int last = -1;
        int pixels = 0;
    };
    static Ink inkIn(RichDocEditor &editor, const QRectF &box) {
        const QImage shot = editor.editorView()->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const double dpr = shot.devicePixelRatio();
        Ink ink;
        // A pixel row off each edge: the caret of the line next to the block may reach into it.
        const QRectF inner = box.adjusted(0, 2, 0, -2);
        // The grabbed image is in device pixels while the box is in logical ones, hence the
        // scaling. Clipping to the image keeps pixelColor within its bounds when the box reaches
        // past the viewport.
        const QRect r = QRectF(inner.topLeft() * dpr, inner.size() * dpr).toAlignedRect().intersected(shot.rect());
        for (int x = r.left(); x <= r.right(); ++x) {
            for (int y = r.top(); y <= r.bottom(); ++y) {
                // Pure ink has red 20 and blue 160 and passes. An even mix with white has about
                // red 138 and blue 208 and passes too; greys, black and white fail because their
                // blue equals their red.
                const QColor c = shot.pixelColor(x, y);
                // Dark blue of the ink, anti-aliased edges included.
                if (c.blue() > c.red() + 40 && c.red() < 160) {
                    ++ink.pixels;
                    // Columns are visited from left to right, so the first hit fixes the left end
                    // and the latest hit is the right end so far.
                    ink.first = ink.first < 0 ? x - r.left() : ink.first;
                    ink.last = x - r.left();
                }
            }
        }
        return ink;
    }

    // Texts of the drafts reported by the editors of this test, oldest first. A test that waits
    // for a new draft has to clear the list beforehand.
    std::vector<QString> drafts;
};

TEST_F(MathBlockEditorTest, StoredFormulaIsTypesetInInkAtItsAlignment) {
    struct Case {
        QVariant align;
        const char *where; // "left", "center", "right"
    };
    // A missing alignment and "justify" must both end up centred; left and right are taken as
    // stored.
    const std::vector<Case> cases{{QVariant(), "center"},
                                  {QVariant(QStringLiteral("justify")), "center"},
                                  {QVariant(QStringLiteral("left")), "left"},
                                  {QVariant(QStringLiteral("right")), "right"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        auto editor = openEditor({mbPara("p1", "before"), mbMath("m", "\\frac{a}{b}+x^2", c.align), mbPara("p2", "after")});
        MathBlockSurface *surface = surfaceOf(*editor, "m");
        ASSERT_TRUE(surface);
        ASSERT_EQ(surface->content(), MathBlockSurface::Content::formula) << surface->contentText().toStdString();
        QTest::qWait(30);
        const QRectF box = viewportBox(*editor, "m");
        const Ink ink = inkIn(*editor, box);
        ASSERT_GT(ink.pixels, 40) << "the typeset formula shows ink pixels";
        // The ink columns are device pixels, so their middle is divided by the pixel ratio before
        // it is compared with the logical width of the box.
        const double middle = (ink.first + ink.last) / 2.0 / editor->editorView()->viewport()->devicePixelRatioF();
        // In a box 600 px wide the middle must lie below 200 for left and above 400 for right,
        // while a centred formula has to fall within 8 px of 300.
        const double third = box.width() / 3;
        if (QString(c.where) == u"left") {
            EXPECT_LT(middle, third);
        } else if (QString(c.where) == u"right") {
            EXPECT_GT(middle, 2 * third);
        } else {
            EXPECT_NEAR(middle, box.width() / 2, 8);
        }
    }
}

TEST_F(MathBlockEditorTest, PressSelectsTheWholeBlockAndBesideTheFormulaClears) {
    auto editor = openEditor({mbPara("p1", "before"), mbMath("m", "x^2"), mbPara("p2", "after")});
    MathBlockSurface *surface = surfaceOf(*editor, "m");
    ASSERT_TRUE(surface);
    ASSERT_EQ(surface->content(), MathBlockSurface::Content::formula);
    const QRectF box = viewportBox(*editor, "m");
    // formulaRect is measured from the block's own corner, so the block's place in the viewport is
    // added to get a point to press.
    const QPointF formula = box.topLeft() + surface->formulaRect().center();
    // This point is 12 px from the block's edge; the assertion below keeps it at least 28 px clear
    // of the formula.
    const QPointF beside(box.left() + 12, box.center().y());
    ASSERT_GT(surface->formulaRect().left(), 40) << "a short centred formula leaves room beside it";
    const QImage before = editor->editorView()->viewport()->grab().toImage();

    press(*editor, formula);
    const auto selection = editor->state().composer()->selection();
    ASSERT_TRUE(selection.has_value());
    // The selection runs over offsets 0 to 3 because "x^2" has three characters; the end offset
    // follows the source's length, not the width of the drawn formula.
    EXPECT_EQ(*selection, DocumentSelection(DocumentPosition("m", TextNodePosition(0)),
                                            DocumentPosition("m", TextNodePosition(3))))
        << "the whole block, from before it to after it";
    EXPECT_EQ(surface->selectionState(), BlockSelectionState::solo);
    QTest::qWait(30);
    const QImage selected = editor->editorView()->viewport()->grab().toImage();
    // The probe sits 20 px into the block, left of the formula, so a changed colour there comes
    // from the overlay and not from glyphs.
    const QPoint probe = (QPointF(box.left() + 20, box.center().y()) * selected.devicePixelRatio()).toPoint();
    EXPECT_NE(selected.pixelColor(probe), before.pixelColor(probe)) << "the selection overlay fills the block";

    // Shift on the press extends a caret in the text before to the whole block.
    QTest::qWait(450);
    editor->state().caretGuards().setSelection(DocumentSelection::collapsed(DocumentPosition("p1", TextNodePosition(2))));
    // Sent by hand because press() passes no modifiers.
    QTest::mousePress(editor->editorView()->viewport(), Qt::LeftButton, Qt::ShiftModifier, formula.toPoint());
    QTest::mouseRelease(editor->editorView()->viewport(), Qt::LeftButton, Qt::ShiftModifier, formula.toPoint());
    const auto extended = editor->state().composer()->selection();
    ASSERT_TRUE(extended.has_value());
    EXPECT_EQ(extended->base().nodeId(), QStringLiteral("p1"));
    // The extent goes to the block's far edge, offset 3, since the base lies before the block;
    // stopping at offset 0 would leave the formula out of the selection.
    EXPECT_EQ(extended->extent(), DocumentPosition("m", TextNodePosition(3)));

    QTest::qWait(450); // a separate first click, not a double click
    press(*editor, beside);
    EXPECT_FALSE(editor->state().composer()->selection().has_value()) << "a press far beside the formula clears";
    EXPECT_EQ(openDialog(), nullptr);

    // A secondary press is not a click of the block: it neither selects it nor opens the dialog
    // (it opens the block's menu, tested on its own).
    QTest::qWait(450);
    press(*editor, formula, Qt::RightButton);
    press(*editor, formula, Qt::RightButton);
    // The press beside the formula has just cleared the selection, so a whole-block selection here
    // could come from the right presses alone.
    EXPECT_NE(editor->state().composer()->selection(),
              std::optional(DocumentSelection(DocumentPosition("m", TextNodePosition(0)),
                                              DocumentPosition("m", TextNodePosition(3)))));
    QTest::qWait(50);
    EXPECT_EQ(openDialog(), nullptr);
    dismissFrostedBlockMenu(*editor);
}

TEST_F(MathBlockEditorTest, DoublePressOpensTheDialogWhoseResultReplacesTheSourceUnderTheSameId) {
    const NodeList nodes{mbPara("p1", "before"), mbMath("m", "x^2", QStringLiteral("left")), mbPara("p2", "after")};
    // Taken from the same nodes that the editor opens; it is the reference for the comparison at
    // the end of the test.
    const QString stored = mbDraftOf(nodes);
    auto editor = openEditor(nodes);
    MathBlockSurface *surface = surfaceOf(*editor, "m");
    ASSERT_TRUE(surface);
    const QPointF at = viewportBox(*editor, "m").topLeft() + surface->formulaRect().center();

    // Presses 450 ms apart are two first clicks.
    press(*editor, at);
    QTest::qWait(450);
    press(*editor, at);
    QTest::qWait(100);
    EXPECT_EQ(openDialog(), nullptr) << "two presses 450 ms apart do not open the dialog";

    // Cancel changes nothing.
    QTest::qWait(450);
    press(*editor, at);
    press(*editor, at);
    MathEditDialogState *dialog = nullptr;
    // The condition stores the dialog as it finds it, so the pointer is set once the wait
    // succeeds. The dialog may appear some time after the second press.
    ASSERT_TRUE(test::waitUntil([&] { return (dialog = openDialog()) != nullptr; })) << "a double press opens the dialog";
    EXPECT_EQ(dialog->input()->toPlainText(), QStringLiteral("x^2"));
    QTest::keyClick(dialog->input(), Qt::Key_Escape);
    QTest::keyClick(dialog->input(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return openDialog() == nullptr; }));
    // Gives a late change the time to arrive, so that an unchanged source means more than a check
    // made too early.
    QTest::qWait(50);
    EXPECT_EQ(nodeAs<ParagraphNode>(editor->state().tryGetNodeById("m"))->text().text(), QStringLiteral("x^2"))
        << "Cancel changes nothing";

    // Without this a draft reported earlier could satisfy the check that OK writes one.
    drafts.clear();
    // OK replaces the source under the same id; kind and alignment stay.
    QTest::qWait(450);
    // Waits again for a ready formula and its geometry before the next double press.
    surface = surfaceOf(*editor, "m");
    ASSERT_TRUE(surface);
    press(*editor, at);
    press(*editor, at);
    ASSERT_TRUE(test::waitUntil([&] { return (dialog = openDialog()) != nullptr; }));
    // The old source is selected first so that typing replaces it; otherwise the new text would be
    // added to "x^2".
    QTest::keyClick(dialog->input(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(dialog->input(), QStringLiteral("a+b=c"));
    ASSERT_EQ(dialog->input()->toPlainText(), QStringLiteral("a+b=c"));
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return openDialog() == nullptr; }));
    ASSERT_TRUE(test::waitUntil([&] {
        // The node is looked up by id on each poll, so the test does not depend on whether the
        // edit changes the node object or puts a new one in its place.
        const auto node = nodeAs<ParagraphNode>(editor->state().tryGetNodeById("m"));
        return node && node->text().text() == u"a+b=c";
    })) << "the block keeps its id and takes the new source";
    const auto node = nodeAs<ParagraphNode>(editor->state().tryGetNodeById("m"));
    EXPECT_EQ(node->blockType(), QStringLiteral("math_block"));
    EXPECT_EQ(node->getMetadataValue("textAlign").toString(), QStringLiteral("left"));
    ASSERT_FALSE(drafts.empty());
    EXPECT_TRUE(drafts.back().contains(QStringLiteral("a+b=c"))) << "the draft is written at once";

    // The stored draft is the one read, but for the edited source.
    const QJsonValue before = QJsonDocument::fromJson(stored.toUtf8()).object();
    // Both drafts are parsed before they are compared, so key order and white space do not count
    // as differences.
    const QJsonValue after = QJsonDocument::fromJson(editor->state().history().captureDraftJsonForSnapshot().toUtf8()).object();
    QStringList pathBefore, pathAfter;
    ASSERT_TRUE(mbFindById(before, "m", pathBefore));
    ASSERT_TRUE(mbFindById(after, "m", pathAfter));
    // Equal paths mean the same parents and the same index, so an edit that removed the block and
    // inserted it elsewhere would fail here.
    ASSERT_EQ(pathBefore, pathAfter) << "the block stays where it was";
    const QJsonObject blockAfter = mbAt(after, pathAfter).toObject();
    EXPECT_EQ(blockAfter.value("content").toObject().value("text").toString(), QStringLiteral("a+b=c"))
        << QJsonDocument(blockAfter).toJson().toStdString();
    // The expected block is the old one with the new content put in. A change to its other keys,
    // such as the alignment, or to a neighbouring block then makes the whole-document comparison
    // fail.
    QJsonObject expected = mbAt(before, pathBefore).toObject();
    expected["content"] = blockAfter.value("content");
    EXPECT_EQ(mbReplaced(before, pathBefore, 0, expected), after);
}

TEST_F(MathBlockEditorTest, InlineResultMovesTheFormulaIntoTheNeighbouringText) {
    struct Case {
        const char *name;
        NodeList nodes;
        QString target;    // the node that takes the formula; empty: a new paragraph where the block stood
        QString text;      // its text afterwards, U+FFFC standing for the formula
        bool blockRemains; // the block's id stays
    };
    const QString f(QChar(0xFFFC));
    // The cases show the order of preference: the text before the block takes the formula at its
    // end, even when text follows as well; otherwise the text after takes it at its start; with
    // neither, a paragraph takes the block's place.
    const std::vector<Case> cases{
        {"text before", {mbPara("p1", "before"), mbMath("m", "x^2"), mbPara("p2", "after")}, "p1", "before" + f, false},
        {"text after only", {mbMath("m", "x^2"), mbPara("p2", "after")}, "p2", f + "after", false},
        {"no text around", {mbMath("m", "x^2")}, "", f, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = openEditor(c.nodes);
        MathBlockSurface *surface = surfaceOf(*editor, "m");
        ASSERT_TRUE(surface);
        // Noted before the edit, because the block's id disappears with it and the index is then
        // the way to find the new paragraph.
        const int blockIndex = editor->state().tryGetDocumentOrNull()->getNodeIndexById("m");
        const QPointF at = viewportBox(*editor, "m").topLeft() + surface->formulaRect().center();
        press(*editor, at);
        press(*editor, at);
        MathEditDialogState *dialog = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (dialog = openDialog()) != nullptr; }));
        // The segment switches the dialog to an inline result, which OK then delivers; without
        // this click OK would replace the block's source as in the test above.
        QTest::mouseClick(dialog->inlineSegment(), Qt::LeftButton);
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        const auto targetNode = [&] {
            const auto *document = editor->state().tryGetDocumentOrNull();
            return c.target.isEmpty() ? nodeAs<ParagraphNode>(document->getNodeAt(blockIndex))
                                      : nodeAs<ParagraphNode>(editor->state().tryGetNodeById(c.target));
        };
        ASSERT_TRUE(test::waitUntil([&] {
            const auto node = targetNode();
            return node && node->text().text() == c.text;
        })) << "the formula lands in the neighbouring text";
        const auto target = targetNode();
        // Placeholders are keyed by text offset: "before" plus the formula has it at 6, and the
        // formula in front of "after" has it at 0. The LaTeX must have moved along, not just the
        // placeholder character.
        EXPECT_EQ(mathPlaceholderLatex(target->text().placeholders().value(c.text.indexOf(f))), QStringLiteral("x^2"));
        EXPECT_NE(target->blockType(), QStringLiteral("math_block"));
        EXPECT_EQ(editor->state().tryGetNodeById("m") != nullptr, c.blockRemains);
        QTest::qWait(450);
    }
}

TEST_F(MathBlockEditorTest, BlockShowingTheHintIsSelectedByAnyPressAndAnswersItsEdges) {
    // A source of three spaces shows the hint instead of a formula, yet its text keeps its length,
    // so the block's end is still offset 3.
    auto editor = openEditor({mbPara("p1", "before"), mbMath("m", "   "), mbPara("p2", "after")});
    MathBlockSurface *surface = surfaceOf(*editor, "m");
    ASSERT_TRUE(surface);
    ASSERT_EQ(surface->content(), MathBlockSurface::Content::hint);
    const QRectF box = viewportBox(*editor, "m");
    // A press this close to the edge clears the selection when a short centred formula is shown;
    // with the hint it must select the block.
    press(*editor, QPointF(box.left() + 8, box.center().y()));
    EXPECT_EQ(editor->state().composer()->selection(),
              std::optional(DocumentSelection(DocumentPosition("m", TextNodePosition(0)),
                                              DocumentPosition("m", TextNodePosition(3)))))
        << "a press anywhere on the hint selects the block";

    // The caret never enters the block: the layout answers its two edges only.
    VisualComponent *component = editor->editorView()->documentLayout().getComponentByNodeId("m");
    ASSERT_TRUE(component) << "the block takes part in the document's geometry";
    // Offset 2 lies inside the source but gives the same rect as the end offset 3, so a caret
    // cannot appear in the middle of the block.
    EXPECT_EQ(component->getRectForPosition(TextNodePosition(2)), component->getRectForPosition(TextNodePosition(3)));
    EXPECT_EQ(component->getRectForPosition(TextNodePosition(0)).left(), 0);
    // Even the partial range 0 to 1 covers the full box, because the block is selected whole or
    // not at all.
    EXPECT_EQ(component->getRectForSelection(TextNodePosition(0), TextNodePosition(1)).size(), box.size());
}

TEST_F(MathBlockEditorTest, ArrowKeysStepOverTheBlockEdgeByEdge) {
    auto editor = openEditor({mbPara("p1", "ab"), mbMath("m", "x^2"), mbPara("p2", "cd")});
    ASSERT_TRUE(surfaceOf(*editor, "m"));
    QWidget *input = editor->inputWidget();
    ASSERT_TRUE(input);
    editor->activateWindow();
    input->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    // The caret starts at the end of "ab", so the first Right key already has to leave the
    // paragraph.
    editor->state().caretGuards().setSelection(DocumentSelection::collapsed(DocumentPosition("p1", TextNodePosition(2))));
    std::vector<DocumentPosition> seen;
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(input, Qt::Key_Right);
        QApplication::processEvents();
        const auto selection = editor->state().composer()->selection();
        ASSERT_TRUE(selection.has_value());
        seen.push_back(selection->extent());
    }
    // The middle offsets 1 and 2 of "x^2" must not appear: one key press goes from the front edge
    // to the back edge.
    const std::vector<DocumentPosition> expected{DocumentPosition("m", TextNodePosition(0)),
                                                 DocumentPosition("m", TextNodePosition(3)),
                                                 DocumentPosition("p2", TextNodePosition(0))};
    EXPECT_EQ(seen, expected) << "before the block, after it, then the next text";
}

TEST_F(MathBlockEditorTest, HostileSourcesOpenAndSaveBackUnchanged) {
    struct Case {
        const char *name;
        QString latex;
        MathBlockSurface::Content shows;
    };
    // The second source nests 100,000 braces and must end as a parse error instead of exhausting
    // the parser. The third, a lone zero-width space, counts as a formula and not as the hint,
    // unlike the spaces in the test above.
    const std::vector<Case> cases{
        {"unclosed", QStringLiteral("\\frac{a"), MathBlockSurface::Content::parseError},
        {"nested braces", QString(100000, QLatin1Char('{')) + QStringLiteral("x") + QString(100000, QLatin1Char('}')),
         MathBlockSurface::Content::parseError},
        {"empty marker", QString(QChar(0x200B)), MathBlockSurface::Content::formula},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const NodeList nodes{mbPara("p1", "before"), mbMath("m", c.latex, QStringLiteral("right")), mbPara("p2", "after")};
        const QString stored = mbDraftOf(nodes);
        auto editor = openEditor(nodes);
        MathBlockSurface *surface = surfaceOf(*editor, "m");
        ASSERT_TRUE(surface);
        // The failure message is cut to 200 characters because the text shown for the nested
        // source could be very long.
        EXPECT_EQ(surface->content(), c.shows) << surface->contentText().left(200).toStdString();
        if (c.shows == MathBlockSurface::Content::parseError) {
            EXPECT_TRUE(surface->contentText().startsWith(QStringLiteral("LaTeX: ")));
        }
        // Even a source that cannot be typeset must survive loading and saving, together with its
        // alignment and its neighbours; the parsed documents are compared as a whole.
        EXPECT_EQ(QJsonDocument::fromJson(editor->state().history().captureDraftJsonForSnapshot().toUtf8()),
                  QJsonDocument::fromJson(stored.toUtf8()))
            << "the stored block saves back as it was read";
    }
}

TEST_F(MathBlockEditorTest, FormulaFollowsTheEditorsFontSize) {
    auto editor = openEditor({mbPara("p1", "before"), mbMath("m", "\\frac{a}{b}"), mbPara("p2", "after")});
    MathBlockSurface *surface = surfaceOf(*editor, "m");
    ASSERT_TRUE(surface);
    ASSERT_EQ(surface->content(), MathBlockSurface::Content::formula);
    const double small = surface->formulaRect().height();
    // The size is doubled from the one in use, and the formula must grow to more than 1.6 times
    // its height, which leaves some room for parts that do not scale exactly.
    editor->setFontSize(editor->state().keys().runtimeFontSize() * 2);
    ASSERT_TRUE(test::waitUntil([&] {
        // The surface is fetched again on each poll, as the old pointer need not survive the new
        // font size.
        MathBlockSurface *now = surfaceOf(*editor, "m");
        return now && now->content() == MathBlockSurface::Content::formula &&
               now->formulaRect().height() > small * 1.6;
    })) << "a larger editor font typesets the formula larger";
}

TEST_F(MathBlockEditorTest, WideFormulaScrollsSideways) {
    QString wide;
    // Builds x_{1}+x_{2}+ and so on up to x_{60}+, closed by y, which is far wider than the 500 px
    // editor opened below.
    for (int i = 1; i <= 60; ++i)
        wide += QStringLiteral("x_{%1}+").arg(i);
    wide += QStringLiteral("y");
    auto editor = openEditor({mbPara("p1", "before"), mbMath("m", wide), mbPara("p2", "after")}, 500);
    MathBlockSurface *surface = surfaceOf(*editor, "m");
    ASSERT_TRUE(surface);
    ASSERT_EQ(surface->content(), MathBlockSurface::Content::formula);
    ASSERT_GT(surface->maxScrollX(), 100) << "the formula is wider than the block";
    const QRectF box = viewportBox(*editor, "m");
    QTest::qWait(30);
    const QImage start = editor->editorView()->viewport()->grab().toImage();

    // A negative horizontal delta moves towards the end of the formula. The vertical part is zero,
    // so a change of scrollX cannot come from ordinary scrolling of the document.
    QWheelEvent turn(box.center(), editor->editorView()->viewport()->mapToGlobal(box.center()), QPoint(),
                     QPoint(-240, 0), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(editor->editorView()->viewport(), &turn);
    EXPECT_GT(surface->scrollX(), 0) << "a sideways turn over the block scrolls the formula";
    EXPECT_LE(surface->scrollX(), surface->maxScrollX());
    QTest::qWait(30);
    const QImage scrolled = editor->editorView()->viewport()->grab().toImage();
    // Only the block's own area is compared, so a repaint elsewhere in the viewport cannot pass
    // for a scrolled formula.
    const QRect band = (QRectF(box.topLeft() * start.devicePixelRatio(), box.size() * start.devicePixelRatio())).toAlignedRect();
    EXPECT_NE(start.copy(band), scrolled.copy(band)) << "the shown part of the formula moved";

    for (int i = 0; i < 100; ++i)
        QApplication::sendEvent(editor->editorView()->viewport(), &turn);
    // One hundred more turns go well past the end, so the offset must be clamped to the limit
    // exactly and not overshoot it.
    EXPECT_DOUBLE_EQ(surface->scrollX(), surface->maxScrollX()) << "it stops at the formula's end";
}

} // namespace
} // namespace zd

namespace zd {
namespace {

TEST_F(MathBlockEditorTest, RightPressOpensTheBlocksMenuWhoseChoicesAlignOrEdit) {
    auto editor = openEditor({mbPara("p1", "before"), mbMath("m", "x^2", QStringLiteral("justify")), mbPara("p2", "after")});
    MathBlockSurface *surface = surfaceOf(*editor, "m");
    ASSERT_TRUE(surface);
    // Computed once, while the formula is centred. After the choice of "right" the formula lies
    // elsewhere, so the following right press lands beside it and the menu must open there as
    // well.
    const QPointF at = viewportBox(*editor, "m").topLeft() + surface->formulaRect().center();
    struct Case {
        const char *choose;
        const char *checked; // the entry carrying the check mark when the menu opens
        QString align;       // the block's alignment afterwards
    };
    // The cases build on each other: "justify" opens with center checked, choosing right makes
    // right the checked entry of the next menu, and so on. Reordering them breaks the checked
    // column.
    const std::vector<Case> cases{{"right", "center", "right"}, {"left", "right", "left"}, {"center", "left", "center"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.choose);
        press(*editor, at, Qt::RightButton);
        QWidget *panel = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (panel = openBlockCleanMenuPanel()) != nullptr; })) << "the block's menu opens";
        const QStringList ids{"edit", "left", "center", "right"};
        for (const QString &id : ids)
            EXPECT_TRUE(panel->findChild<QWidget *>("blockCleanMenuRow_" + id)) << id.toStdString();
        // The entries are built from the alignment the block has now, before this round's choice
        // is made; exactly the entry for that alignment may carry a trailing mark.
        const auto items = MathBlockSurface::blockMenuItems(surfaceOf(*editor, "m")->align(), QStringLiteral("en"));
        for (const BlockMenuItem &item : items) {
            if (!item.divider) {
                EXPECT_EQ(item.trailing.has_value(), item.id == QLatin1String(c.checked)) << item.id.toStdString();
            }
        }
        QWidget *row = panel->findChild<QWidget *>(QStringLiteral("blockCleanMenuRow_") + c.choose);
        ASSERT_TRUE(row);
        QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(40, 17));
        ASSERT_TRUE(test::waitUntil([&] {
            const auto node = editor->state().tryGetNodeById("m");
            return node && node->getMetadataValue("textAlign").toString() == c.align;
        })) << "the chosen alignment is stored";
        // Waits until the block is laid out again with its new alignment, so the next press meets
        // a ready surface.
        ASSERT_TRUE(surfaceOf(*editor, "m"));
    }

    // "Edit" opens the formula dialog for the block.
    press(*editor, at, Qt::RightButton);
    QWidget *panel = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (panel = openBlockCleanMenuPanel()) != nullptr; }));
    QTest::mouseClick(panel->findChild<QWidget *>("blockCleanMenuRow_edit"), Qt::LeftButton, Qt::NoModifier, QPoint(40, 17));
    MathEditDialogState *dialog = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (dialog = openDialog()) != nullptr; }));
    EXPECT_EQ(dialog->input()->toPlainText(), QStringLiteral("x^2"));
    QTest::keyClick(dialog->input(), Qt::Key_Escape);
    QTest::keyClick(dialog->input(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return openDialog() == nullptr; }));

    // Dismissed: nothing changes.
    press(*editor, at, Qt::RightButton);
    ASSERT_TRUE(test::waitUntil([&] { return openBlockCleanMenuPanel() != nullptr; }));
    dismissFrostedBlockMenu(*editor);
    EXPECT_EQ(openBlockCleanMenuPanel(), nullptr);
    // "center" is what the last case stored, so dismissing the menu must have left it in place.
    EXPECT_EQ(editor->state().tryGetNodeById("m")->getMetadataValue("textAlign").toString(), QStringLiteral("center"));
    EXPECT_EQ(openDialog(), nullptr);
}

TEST(MathBlockMenu, EntriesInOrderWithTheCurrentAlignmentCheckedAndMirroredIconsRightToLeft) {
    struct Case {
        QString align;
        bool rtl;
        QString checked;
    };
    // An empty alignment and "justify" both check the center entry. Each of left and right is
    // paired with one reading direction, and so are the two fallbacks.
    for (const Case &c : {Case{"left", false, "left"}, Case{"right", true, "right"}, Case{"", false, "center"},
                          Case{"justify", true, "center"}}) {
        SCOPED_TRACE(c.align.toStdString());
        const auto items = MathBlockSurface::blockMenuItems(c.align, QStringLiteral("de_DE"), c.rtl);
        QStringList ids;
        for (const BlockMenuItem &item : items)
            ids << (item.divider ? QStringLiteral("|") : item.id);
        EXPECT_EQ(ids, (QStringList{"edit", "|", "left", "center", "right"}));
        for (const BlockMenuItem &item : items) {
            if (item.divider)
                continue;
            EXPECT_TRUE(item.enabled);
            EXPECT_FALSE(item.danger);
            // Both sides are booleans: the checked entry must have the tick, and the others must
            // not have it. An entry without a trailing value compares unequal to the tick.
            EXPECT_EQ(item.trailing == std::optional<QString>(QStringLiteral("\u2713")), item.id == c.checked) << item.id.toStdString();
            if (item.id == u"left") {
                // Right to left, the left and right entries swap their icons, while ids, labels
                // and order stay the same.
                EXPECT_EQ(item.icon, c.rtl ? 0xE237 : 0xE236);
                EXPECT_EQ(item.label, QStringLiteral("Linksbündig"));
            }
            if (item.id == u"right") {
                EXPECT_EQ(item.icon, c.rtl ? 0xE236 : 0xE237);
            }
        }
    }
}

TEST(MathBlockBackground, PaperColourOnTheTypographysPaperElseClear) {
    struct Case {
        const char *name;
        std::optional<QColor> background;
    };
    for (const Case &c : {Case{"on ruled paper", QColor(0xF5, 0xEE, 0xDC)}, Case{"without typography", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        MathBlockStyle style;
        style.background = c.background;
        style.inkColorHex = QStringLiteral("#000000");
        MathBlockSurface surface("k", MathBlockViewModel("m", QStringLiteral(" "), 1, "center"), style, {}, {});
        // The surface has no size until it is laid out, and the image below takes its height from
        // that size.
        surface.layout(300);
        QImage image(300, int(surface.size().height()), QImage::Format_ARGB32_Premultiplied);
        // Starting from clear pixels makes an alpha of 0 at the corner proof that the surface
        // painted no background there.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        surface.paint(painter, QPointF(0, 0));
        // Painting is ended before the image is read, so the pixel below shows the finished
        // result.
        painter.end();
        const QColor corner = image.pixelColor(1, 1);
        if (c.background) {
            EXPECT_EQ(corner.rgba(), c.background->rgba()) << "the block is filled with the paper";
        } else {
            EXPECT_EQ(corner.alpha(), 0) << "the block is clear";
        }
        // The reported colour must agree with the painted one: opaque with a paper colour, fully
        // transparent without one.
        EXPECT_EQ(surface.backgroundColor().alpha(), c.background ? 255 : 0);
    }
}

} // namespace
} // namespace zd
