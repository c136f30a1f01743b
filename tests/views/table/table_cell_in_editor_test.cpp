// Cells of a table in an open editor, through the editor's own table edit host and the table's
// block: real keys type into cells and move through the grid, a draft flush takes the cell being
// typed, and the block paints cells with their stored colours and formula results.
#include "editor_state_fixture.h"

#include "views/editor/table_edit_host.h"
#include "views/table/inline_cell_editor.h"
#include "views/table/table_cell_content.h"
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/editor/cell_markup.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QToolTip>

using namespace zd;
using namespace zd::test;
using namespace folivane;

namespace {

void settleFrames() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

class CellsInEditor : public EditorStateFixture {
protected:
    QWidget viewport;
    QXTableEditHostImpl host{state};
    std::unique_ptr<QXTableBlockComponent> block;

    void SetUp() override {
        viewport.resize(800, 600);
        host.viewHooks.viewport = [this] { return &viewport; };
        host.viewHooks.blockDocRect = [this](const QString &) -> std::optional<QRectF> {
            if (!block)
                return std::nullopt;
            return QRectF(QPointF(0, 40), block->size());
        };
        host.viewHooks.paperColorHex = QStringLiteral("#ffffff");
    }

    void openTable(std::vector<QStringList> grid, QVariantMap meta = {}) {
        std::vector<QXTableNode::Row> rows;
        for (const QStringList &r : grid) {
            QXTableNode::Row row;
            for (const QString &m : r)
                row.push_back(qxCellTextToAttributed(m));
            rows.push_back(row);
        }
        state.onDraftPayloadChanged = [this](const DraftPayload &p) { emitted.push_back(p.text); };
        state.initEditorWithNodes({std::make_shared<ParagraphNode>("p0", AttributedText("above")),
                                   std::make_shared<QXTableNode>("tb", std::move(rows), std::move(meta)),
                                   std::make_shared<ParagraphNode>("p2", AttributedText("below"))});
        clock.advance(0);
        relayout();
        viewport.show();
        QApplication::setActiveWindow(&viewport);
        relayout();
    }

    std::shared_ptr<const QXTableNode> table() const {
        return std::dynamic_pointer_cast<const QXTableNode>(state.tryGetDocumentOrNull()->getNodeById("tb"));
    }
    QString cell(int r, int c) const { return qxCellEditText(table()->cellAt(r, c)); }

    // What the editor does after each change: a new component for the node, laid out and placed.
    void relayout() {
        QXTableComponentBuilder builder(state.editor(), &host, nullptr, std::nullopt, 16, Qt::black, 800);
        auto vm = builder.createViewModel(*state.tryGetDocumentOrNull(), table());
        auto component = builder.createComponent({QStringLiteral("tb-key"), {}}, vm);
        block.reset(static_cast<QXTableBlockComponent *>(component.release()));
        block->layout(800);
        host.placeStates([this](const QString &) -> std::optional<QRectF> { return QRectF(QPointF(0, 40), block->size()); });
    }
    QXTableComponentState *s() const { return block ? block->state() : nullptr; }

    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QWidget *target = s()->inlineEditing && s()->inlineCellEditor() ? static_cast<QWidget *>(s()->inlineCellEditor()) : s();
        QTest::keyClick(target, k, m);
        settleFrames();
        clock.advance(0); // the editor's frame: rebuild and undo snapshot
        relayout();
    }
    void type(const QString &text) {
        QWidget *target = s()->inlineEditing && s()->inlineCellEditor() ? static_cast<QWidget *>(s()->inlineCellEditor()) : s();
        QTest::keyClicks(target, text);
        settleFrames();
    }
    void selectTable() {
        s()->selectThisNode();
        settleFrames();
    }
};

TEST_F(CellsInEditor, TypingTabAndEnterWriteThroughTheEditorsHost) {
    openTable({{"Item", "n"}, {"", ""}, {"", ""}});
    selectTable();
    key(Qt::Key_Down);
    type("pears");
    ASSERT_TRUE(s()->inlineEditing);
    ASSERT_TRUE(waitUntil([&] { return s()->inlineCellEditor()->hasFocus(); }, std::chrono::milliseconds(3000)));
    EXPECT_TRUE(s()->inlineCellEditor()->isVisible());
    const QRect editorRect = s()->inlineCellEditor()->geometry();
    EXPECT_EQ(editorRect.topLeft(), s()->cellRectInComponent(1, 0).topLeft().toPoint()) << "the editor lies over its cell";
    EXPECT_EQ(s()->cellEditingController.text(), "pears");
    key(Qt::Key_Tab);

    EXPECT_FALSE(s()->inlineEditing);
    EXPECT_EQ(cell(1, 0), "pears");
    type("2");
    key(Qt::Key_Return);
    EXPECT_EQ(cell(1, 1), "2");
    EXPECT_EQ(std::pair(s()->activeRow, s()->activeCol), std::pair(2, 1));
    // The edit is undone in one step by the editor.
    clock.advance(0);
    host.requestEditorUndo();
    clock.advance(0);
    relayout();
    EXPECT_EQ(cell(1, 1), "");
    EXPECT_EQ(cell(1, 0), "pears");
}

TEST_F(CellsInEditor, ADraftFlushTakesTheCellBeingTyped) {
    openTable({{"H"}, {""}});
    selectTable();
    key(Qt::Key_Down);
    type("mid-edit");
    ASSERT_TRUE(s()->inlineEditing);
    EXPECT_FALSE(state.openCellEdits().isEmpty());
    // What the pane does on save, note switch, lock and quit.
    state.openCellEdits().commitAll();
    state.flushDraftNow(QStringLiteral("manual_flush"));
    EXPECT_TRUE(state.lastDraftText().contains(QStringLiteral("mid-edit")));
    EXPECT_TRUE(s()->inlineEditing) << "the user keeps typing";
    key(Qt::Key_Escape);
    EXPECT_TRUE(state.openCellEdits().isEmpty());
}

TEST_F(CellsInEditor, TheBlockPaintsStoredColoursAndFormulaResults) {
    openTable({{"Sum", "x"}, {"2", ""}, {"3", ""}, {"=SUM(A2:A3)", ""}}, QVariantMap{{"cellColors", QVariantMap{{"1,1", "#ff0000"}}}});
    QImage image(block->size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        block->paint(painter, QPointF(0, 0));
    }
    const QRectF red = s()->cellRectInComponent(1, 1);
    const QColor mid = image.pixelColor(red.center().toPoint());
    EXPECT_GT(mid.red(), 230);
    EXPECT_LT(mid.green(), 30) << "the stored colour fills the cell";
    // The formula cell shows ink (its result, "5") and no source: count dark pixels in it.
    const QRect sum = s()->cellRectInComponent(3, 0).toRect().adjusted(2, 2, -2, -2);
    int dark = 0;
    for (int y = sum.top(); y <= sum.bottom(); ++y)
        for (int x = sum.left(); x <= sum.right(); ++x)
            dark += qGray(image.pixel(x, y)) < 100;
    EXPECT_GT(dark, 10);
    EXPECT_EQ(s()->cellContent(3, 0)->plainText(), "5");
    EXPECT_TRUE(s()->cellContent(3, 0)->italic());
    // Odd rows carry the stripe, even rows do not.
    const QColor odd = image.pixelColor(s()->cellRectInComponent(3, 1).center().toPoint());
    const QColor even = image.pixelColor(s()->cellRectInComponent(2, 1).center().toPoint());
    EXPECT_LT(odd.lightness(), even.lightness());
}

TEST_F(CellsInEditor, LongAndFormulaCellsShowTheirTextAsTooltip) {
    const QString longText(120, u'w');
    openTable({{"H", "x"}, {"=1+2", longText}, {"short", ""}});
    struct Case {
        int row, col;
        QString tip; // empty: none
    };
    for (const Case &c : std::vector<Case>{{1, 0, "=1+2"}, {1, 1, longText}, {2, 0, ""}}) {
        QToolTip::hideText();
        ASSERT_TRUE(waitUntil([] { return !QToolTip::isVisible(); }, std::chrono::milliseconds(3000)));
        const QPoint at = s()->cellRectInComponent(c.row, c.col).center().toPoint();
        QHelpEvent help(QEvent::ToolTip, at, s()->mapToGlobal(at));
        QApplication::sendEvent(s(), &help);
        if (c.tip.isEmpty()) {
            EXPECT_FALSE(QToolTip::isVisible()) << c.row << "," << c.col;
        } else {
            EXPECT_TRUE(QToolTip::isVisible()) << c.row << "," << c.col;
            EXPECT_EQ(QToolTip::text(), c.tip) << c.row << "," << c.col;
        }
    }
}

TEST_F(CellsInEditor, InlineFormulasAreTypesetIntoTheCell) {
    openTable({{"H"}, {"a $\\frac{x}{y}$ b"}, {"c $\\frac{x$ d"}});
    // The first paint asks the typesetter; the table repaints when the picture is there.
    ASSERT_NE(s()->cellContent(1, 0), nullptr);
    ASSERT_TRUE(waitUntil([&] { return s()->cellMathPending.isEmpty() && !s()->cellContent(1, 0)->plainText().contains("frac"); },
                          std::chrono::milliseconds(20000)))
        << s()->cellContent(1, 0)->plainText().toStdString();
    EXPECT_TRUE(s()->cellContent(1, 0)->plainText().startsWith("a "));
    // A formula the typesetter refuses shows its source between dollars, in the error colour.
    ASSERT_TRUE(waitUntil([&] { (void)s()->cellContent(2, 0); return s()->cellMathPending.isEmpty(); }, std::chrono::milliseconds(20000)));
    const auto failed = s()->cellContent(2, 0);
    EXPECT_TRUE(failed->plainText().contains("$\\frac{x$")) << failed->plainText().toStdString();
}

TEST_F(CellsInEditor, CellImageShapesGoWithTheDocument) {
    openTable({{"H"}});
    s()->onCellImageAspect("pic", 1.5);
    ASSERT_EQ(host.imageAspectCache().value("pic"), 1.5);
    host.dropTablesNotIn(state.tryGetDocumentOrNull());
    EXPECT_TRUE(host.imageAspectCache().contains("pic")) << "the same document keeps them";
    // Another note opens in the same editor: its images start unknown.
    state.initEditorWithNodes({std::make_shared<ParagraphNode>("p0", AttributedText("other note"))});
    host.dropTablesNotIn(state.tryGetDocumentOrNull());
    EXPECT_FALSE(host.imageAspectCache().contains("pic"));
}

TEST(CellLinks, OnlyWebAndMailAddressesLeaveTheApp) {
    for (const QString bad : {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", "smb://host/share", "not a url"}) {
        const int before = int(DiagnosticLog::instance().entries().size());
        EXPECT_FALSE(qxOpenCellUrl(bad)) << bad.toStdString();
        EXPECT_GT(int(DiagnosticLog::instance().entries().size()), before) << "the refusal is noted: " << bad.toStdString();
    }
}

} // namespace
