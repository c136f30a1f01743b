// The editor pane's side of the editor's context menu, driven with a real right click: the
// note history row opens the page's history of the open note, and is disabled in a window of
// its own.
#include "support/english_texts.h"
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"
#include "views/context_menu/context_menu_widgets.h"
#include "views/context_menu/editor_context_menu.h"
#include "views/editor/rich_doc_editor.h"

#include "l10n/localization_scope.h"
#include "pane_window_test.h"

#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

// Opens the editor's context menu with a real right click on typed text and presses its note
// history row. One test goes through two panes, first in a main window and then in a child window.
// The row must call the onShowHistory callback with the open note in the first and do nothing in
// the second. Pending writes are waited for before a pane is torn down.
class PaneContextMenuTest : public test::PaneWindowTest {
protected:
    PaneContextMenuTest() : PaneWindowTest(QStringLiteral("Context")) {}
    std::optional<test::EnglishTexts> m_texts;

    void SetUp() override {
        PaneWindowTest::SetUp();
        m_texts.emplace();
    }
    void TearDown() override {
        if (m_pane)
            QCoro::waitFor(m_pane->flushAndWait());
        PaneWindowTest::TearDown();
        m_texts.reset();
    }
    // Returns null until a visible row carries this accessible name, so it can be polled while the
    // menu opens. Hidden rows are passed over.
    ContextMenuCell *row(const QString &label) {
        for (auto *cell : m_window->window()->findChildren<ContextMenuCell *>(QStringLiteral("editorContextMenuRow")))
            if (cell->accessibleName() == label && cell->isVisible())
                return cell;
        return nullptr;
    }
};

TEST_F(PaneContextMenuTest, NoteHistoryOpensTheHostsHistoryOfTheOpenNote) {
    struct Case {
        bool childWindow;
        bool enabled;
    };
    std::vector<std::shared_ptr<NoteEntry>> shown;
    for (const Case &c : std::vector<Case>{{false, true}, {true, false}}) {
        SCOPED_TRACE(c.childWindow ? "child window" : "main window");
        // On the second pass the earlier pane has to finish its writes before it goes. It is
        // deleted with its window, and both pointers are cleared so that nothing uses them before
        // openPane() sets them again.
        if (m_pane) {
            QCoro::waitFor(m_pane->flushAndWait());
            delete m_window;
            m_window = nullptr;
            m_pane = nullptr;
        }
        EditorPaneInputs inputs;
        inputs.childWindow = c.childWindow;
        inputs.onShowHistory = [&shown](std::shared_ptr<NoteEntry> note) { shown.push_back(std::move(note)); };
        ASSERT_TRUE(openPane(std::move(inputs)));
        m_pane->body()->focusAtEnd();
        QApplication::processEvents();
        QTest::keyClicks(m_pane->body()->inputWidget(), QStringLiteral("words"));
        RichDocEditor *editor = m_pane->body()->editor();
        const QString id = editor->state().composer()->selection()->extent().nodeId();
        // The span from 1 to 2 is the "o" of "words". It has a rectangle only once the typed text
        // is laid out.
        ASSERT_TRUE(waitUntil([&] { return editor->globalRectForTextSpan(id, 1, 2).has_value(); }));
        QWidget *viewport = editor->editorView()->viewport();
        // The rectangle is in screen coordinates, while the mouse events take a position inside
        // the viewport.
        const QPoint local = viewport->mapFromGlobal(editor->globalRectForTextSpan(id, 1, 2)->center().toPoint());
        QTest::mousePress(viewport, Qt::RightButton, {}, local);
        QTest::mouseRelease(viewport, Qt::RightButton, {}, local);
        ASSERT_TRUE(waitUntil([&] { return row(QStringLiteral("Note History")) != nullptr; }));
        ContextMenuCell *history = row(QStringLiteral("Note History"));
        EXPECT_EQ(history->property("zdEnabled").toBool(), c.enabled);
        // The list runs on across both cases: it grows from 0 to 1 in the main window and must
        // stay at 1 in the child window.
        const size_t before = shown.size();
        QTest::mouseClick(history, Qt::LeftButton, {}, history->rect().center());
        QApplication::processEvents();
        if (c.enabled) {
            ASSERT_EQ(shown.size(), before + 1);
            EXPECT_EQ(shown.back(), m_pane->entry());
        } else {
            EXPECT_EQ(shown.size(), before);
            // No history was opened here, so the test closes the menu itself before the pane goes
            // away.
            if (auto *menu = dynamic_cast<EditorContextMenu *>(editor->contextMenu()))
                menu->closeAllMenus();
        }
    }
}

} // namespace
} // namespace zd
