// The editor's own gutter strip: blocks grabbed by real pointer events in the strip over the
// editor's left inset, moved and dropped, read back from the document; Escape and a lost
// window during a drag move nothing; the drag's scroll jumps go through the speed limit.
#include "section_editor_fixture.h"

#include "core/editor/block_drag_controller.h"
#include "views/editor/block_drag_layout_provider.h"
#include "views/editor/editor_gutter_drag.h"
#include "views/editor/page_frame_layer.h"

#include "folivane/view/scroll_position.h"

#include <QMouseEvent>

namespace zd {
namespace {

using namespace folivane;

class EditorGutterDragTest : public test::SectionEditorFixture {
protected:
    void openFour() {
        open({test::sectionBlock("p1", "First paragraph"), test::sectionBlock("p2", "Second paragraph"),
              test::sectionBlock("p3", "Third paragraph"), test::sectionBlock("p4", "Fourth paragraph")});
    }
    BlockDragGutterStrip *strip() { return editor->gutterDrag() ? editor->gutterDrag()->strip() : nullptr; }
    // The strip's point at the height of the block's middle (or `dy` below its top).
    QPoint at(const QString &id, std::optional<double> dy = std::nullopt) {
        editor->editorView()->ensureLaidOut();
        const auto r = editor->blockDragLayout().globalRectOf(id);
        EXPECT_TRUE(r.has_value()) << id.toStdString();
        const QRectF rect = r.value_or(QRectF());
        const double y = dy ? rect.top() + *dy : rect.center().y();
        return QPoint(strip()->width() / 2, strip()->mapFromGlobal(QPointF(0, y)).toPoint().y());
    }
    // Hover, press, a dozen moves and (unless told not to) the release, all in the strip.
    void drag(const QString &id, QPoint to, bool release = true) {
        const QPoint from = at(id);
        QTest::mouseMove(strip(), from);
        QTest::mousePress(strip(), Qt::LeftButton, {}, from);
        for (int i = 1; i <= 12; ++i) {
            QTest::mouseMove(strip(), from + (to - from) * i / 12);
            QApplication::processEvents();
        }
        if (release)
            QTest::mouseRelease(strip(), Qt::LeftButton, {}, to);
        QApplication::processEvents();
    }
    QStringList order() {
        QStringList out;
        for (const auto &node : doc().nodes())
            if (node->id().startsWith('p'))
                out << node->id();
        return out;
    }
    size_t undoSteps() { return editor->state().history().undoStack().size(); }
};

TEST_F(EditorGutterDragTest, TheStripLiesOverTheLeftInsetAndADraggedBlockLandsWhereItIsDroppedInOneUndoStep) {
    openFour();
    ASSERT_NE(strip(), nullptr);
    EXPECT_TRUE(strip()->isVisible());
    EXPECT_EQ(strip()->width(), RichDocEditor::sideMargins(editor->editorView()->viewport()->width(), false).first);
    EXPECT_EQ(strip()->parentWidget(), editor->editorView()->viewport());

    const size_t before = undoSteps();
    drag("p3", at("p1", 2.0));
    ASSERT_TRUE(test::waitUntil([&] { return order() == QStringList({"p3", "p1", "p2", "p4"}); }))
        << order().join(',').toStdString();
    EXPECT_EQ(undoSteps(), before + 1);
    EXPECT_FALSE(editor->blockDragController().isDragging());

    editor->inputWidget()->setFocus();
    QTest::keyClick(editor->inputWidget(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return order() == QStringList({"p1", "p2", "p3", "p4"}); }))
        << order().join(',').toStdString();
}

// On a fixed page the strip lies over the space beside the page and its left margin, and
// blocks are dragged through it there too.
TEST_F(EditorGutterDragTest, OnAFixedPageTheStripCoversTheLeftPageMargin) {
    RichDocEditorParams params;
    params.markdown = QStringLiteral("x");
    params.controller = &controller;
    params.fixedPageMode = true;
    EditorPageFrame page;
    page.width = 600;
    page.height = 800;
    page.margins = QMarginsF(56, 48, 56, 48);
    params.pageFrame = page;
    params.pageScale = 1.25;
    editor = std::make_unique<RichDocEditor>(std::move(params));
    editor->resize(900, 700);
    editor->show();
    editor->state().open().initEditorWithNodes({test::sectionBlock("p1", "First paragraph"), test::sectionBlock("p2", "Second paragraph"),
                                                test::sectionBlock("p3", "Third paragraph"), test::sectionBlock("p4", "Fourth paragraph")});
    ASSERT_TRUE(test::waitUntil([&] { return editor->editorView() && editor->editorView()->documentLayout().componentRect("p4"); }));
    ASSERT_NE(strip(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return strip()->isVisible(); })) << "a fixed page has no side padding, but a margin";
    const double textLeft = editor->editorView()->documentToViewport(QPointF(page.documentPadding().left(), 0)).x();
    EXPECT_NEAR(strip()->width(), textLeft, 1) << "up to where the text starts, at the page's scale";
    EXPECT_GT(strip()->width(), 60);

    drag("p4", at("p2", 2.0));
    EXPECT_TRUE(test::waitUntil([&] { return order() == QStringList({"p1", "p4", "p2", "p3"}); })) << order().join(',').toStdString();
}

// A drag whose release will not come (Escape, or the window going to the back) ends with
// nothing moved.
TEST_F(EditorGutterDragTest, EscapeOrALostWindowDuringADragMovesNothing) {
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "window deactivated");
        openFour();
        const size_t before = undoSteps();
        drag("p3", at("p1", 2.0), false);
        ASSERT_TRUE(editor->blockDragController().isDragging());
        if (escape) {
            QTest::keyClick(editor->inputWidget(), Qt::Key_Escape);
        } else {
            QEvent deactivate(QEvent::WindowDeactivate);
            QApplication::sendEvent(editor.get(), &deactivate);
        }
        QApplication::processEvents();
        EXPECT_FALSE(editor->blockDragController().isDragging());
        QTest::mouseRelease(strip(), Qt::LeftButton, {}, at("p1", 2.0));
        QApplication::processEvents();
        EXPECT_EQ(order(), QStringList({"p1", "p2", "p3", "p4"}));
        EXPECT_EQ(undoSteps(), before);
        editor.reset();
    }
}

// The controller's auto-scroll jumps through the editor's limited position: with the pointer
// down a jump goes no further than the speed allows.
TEST_F(EditorGutterDragTest, DragScrollJumpsAreHeldToTheSpeedLimitWhileThePointerIsDown) {
    NodeList nodes;
    for (int i = 0; i < 200; ++i)
        nodes.push_back(test::sectionBlock(QStringLiteral("p%1").arg(i), QStringLiteral("Paragraph %1").arg(i)));
    open(nodes);
    auto &position = editor->editorView()->documentScrollPosition();
    ASSERT_GT(position.maxScrollExtent(), 1000);
    auto &scroll = editor->gutterDrag()->scrollPosition();
    editor->blockDragLayout().jumpTo(10);
    ASSERT_DOUBLE_EQ(position.pixels(), 10);
    scroll.setPointerDown(true);
    editor->blockDragLayout().jumpTo(1000);
    // At most 33 ms at 600 px a second.
    EXPECT_LE(position.pixels(), 10 + 0.033 * 600 + 0.5);
    EXPECT_GT(position.pixels(), 10);
    scroll.setPointerDown(false);
    editor->blockDragLayout().jumpTo(1000);
    EXPECT_DOUBLE_EQ(position.pixels(), 1000);
}

} // namespace
} // namespace zd
