// The pane's outline side panel with real clicks in source mode: the toolbar's toggle opens
// it as a drawer on a narrow pane and docked beside the page on a wide one, a tapped heading
// puts the source caret on that heading's line, folding keeps to the panel, a click beside the
// drawer closes it, and the edge handle stays away in the source without an assistant to open.
#include "views/chrome/editor_edge_handle.h"
#include "views/chrome/outline_panel.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_outline.h"
#include "views/pane/pane_source_mode.h"
#include "views/source/markdown_source_editor.h"

#include "services/saving/pane_save_road.h"
#include "support/wait_until.h"
#include "pane_window_test.h"

#include <QToolButton>
#include <gtest/gtest.h>

#include <QTest>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

const QString kOutlineText = QStringLiteral("# Alpha\n\nwords\n\n## Beta\n\nmore\n\n### Gamma\n\n# Delta\n\nend");

class PaneOutlineTest : public test::PaneWindowTest {
protected:
    PaneOutlineTest() : PaneWindowTest(QStringLiteral("Outlined")) {}
    MarkdownSourceEditor *source() { return m_pane->sourceMode()->editor(); }
    bool open(int width) {
        EditorPaneInputs inputs;
        inputs.settings.previewMode = QStringLiteral("markdown");
        if (!openPane(std::move(inputs)))
            return false;
        m_window->resize(width, 600);
        if (!waitUntil([&] { return m_pane->sourceMode()->filled() && source()->isVisible(); }, 10s))
            return false;
        source()->setFocus();
        source()->selectAll();
        QTest::keyClick(source(), Qt::Key_Delete);
        source()->insertPlainText(kOutlineText);
        return waitUntil([&] { return m_pane->saveRoad().outline.headings.size() == 4; }, 10s);
    }
    OutlinePanel *panel() { return m_pane->outline().panel(); }
    void clickHeading(int row) {
        OutlineListView *list = panel()->outlineList();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(row).center() + QPoint(60, 0));
    }
};

TEST_F(PaneOutlineTest, ANarrowPaneOpensTheDrawerAndATapMovesTheCaretThere) {
    ASSERT_TRUE(open(800));
    m_pane->outline().toggleOutline();
    ASSERT_TRUE(panel());
    ASSERT_TRUE(waitUntil([&] { return panel()->isVisible(); }));
    EXPECT_FALSE(m_pane->outline().docked());
    // The drawer lies over the pane's right edge, over the page.
    QWidget *pageArea = m_pane->findChild<QWidget *>(QStringLiteral("editorPageArea"));
    EXPECT_TRUE(pageArea->geometry().intersects(panel()->geometry()));
    EXPECT_EQ(panel()->geometry().right(), m_pane->width() - 1);
    ASSERT_EQ(panel()->outlineList()->rowCount(), 4);
    clickHeading(2);
    EXPECT_EQ(source()->textCursor().position(), int(kOutlineText.indexOf(QStringLiteral("### Gamma"))));
    EXPECT_TRUE(source()->hasFocus());
    // A tap in the drawer closes it.
    ASSERT_TRUE(waitUntil([&] { return !panel(); }));
}

TEST_F(PaneOutlineTest, AWidePaneDocksThePanelBesideThePageAndItFollowsTheCaret) {
    ASSERT_TRUE(open(1200));
    m_pane->outline().toggleOutline();
    ASSERT_TRUE(panel());
    ASSERT_TRUE(waitUntil([&] { return panel()->isVisible() && panel()->width() == OutlinePanel::kWidth; }));
    EXPECT_TRUE(m_pane->outline().docked());
    // In the page's row, not over it.
    QWidget *pageArea = m_pane->findChild<QWidget *>(QStringLiteral("editorPageArea"));
    EXPECT_GE(panel()->geometry().left(), pageArea->geometry().right());
    // The page narrows beside the docked panel.
    QWidget *area = m_pane->findChild<QWidget *>(QStringLiteral("editorPageArea"));
    ASSERT_TRUE(waitUntil([&] { return area->width() <= m_pane->width() - OutlinePanel::kWidth; }));
    clickHeading(3);
    EXPECT_EQ(source()->textCursor().position(), int(kOutlineText.indexOf(QStringLiteral("# Delta"))));
    EXPECT_EQ(panel()->outlineList()->markedRow(), 3) << "the caret's heading";
    // The docked panel stays after a tap; folding "Alpha" hides "Beta" and "Gamma".
    ASSERT_TRUE(panel());
    QTest::mouseClick(panel()->outlineList()->viewport(), Qt::LeftButton, {}, panel()->outlineList()->toggleRect(0).center());
    EXPECT_EQ(panel()->outlineList()->rowCount(), 2);
    EXPECT_EQ(source()->textCursor().position(), int(kOutlineText.indexOf(QStringLiteral("# Delta")))) << "a fold moves nothing";
    // Clicking into the source elsewhere leaves a docked panel open; its close button hides it.
    QTest::mouseClick(source()->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    QTest::qWait(50);
    ASSERT_TRUE(panel());
    QTest::mouseClick(panel()->findChild<QToolButton *>(QStringLiteral("outlinePanelClose")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !panel(); }));
    ASSERT_TRUE(waitUntil([&] { return area->width() > m_pane->width() - OutlinePanel::kWidth; }));
}

TEST_F(PaneOutlineTest, NoAssistantMeansNoEdgeHandleInTheSource) {
    ASSERT_TRUE(open(1000));
    EXPECT_FALSE(m_pane->outline().edgeHandle()->isVisible());
    EXPECT_FALSE(m_pane->outline().edgeHandle()->toolboxZoneShown()) << "the toolbox belongs to the rich editor";
}

} // namespace
} // namespace zd
