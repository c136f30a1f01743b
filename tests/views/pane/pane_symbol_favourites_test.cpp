// The favourite symbols travel from the pane's settings to the tables of its editor, and a
// changed list travels back to the page, which stores it.
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"
#include "views/editor/rich_doc_editor.h"
#include "views/editor/table_edit_host.h"

#include "services/notes/note_service.h"
#include "services/saving/note_drafts.h"
#include "support/wait_until.h"
#include "vault_note_test.h"

#include <gtest/gtest.h>

#include <QVBoxLayout>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

class PaneSymbolFavourites : public test::VaultNoteTest {
protected:
    PaneSymbolFavourites() : VaultNoteTest(QStringLiteral("Symbols")) {}
    void TearDown() override {
        delete m_window;
        VaultNoteTest::TearDown();
    }
    ManualClock m_clock;
    QWidget *m_window = nullptr;
    EditorPane *m_pane = nullptr;
};

TEST_F(PaneSymbolFavourites, TheSettingsFavouritesReachTheTablesAndChangesGoBackToThePage) {
    m_window = new QWidget;
    auto *layout = new QVBoxLayout(m_window);
    QList<QStringList> told;
    EditorPaneInputs inputs;
    inputs.clock = &m_clock;
    inputs.settings.latexFavoriteIds = {QStringLiteral("alpha"), QStringLiteral("u_yen")};
    inputs.onLatexFavoritesChanged = [&](const QStringList &ids) { told << ids; };
    m_pane = new EditorPane(m_note.entry, std::move(inputs), NoteService::instance(), NoteDrafts::instance(), m_window);
    layout->addWidget(m_pane);
    m_window->resize(800, 420);
    m_window->show();
    ASSERT_TRUE(waitUntil([&] { return m_pane->body() && m_pane->loaded(); }, 10s));
    QXTableEditHostImpl &host = m_pane->body()->editor()->tableHost();
    ASSERT_TRUE(host.viewHooks.latexFavoriteIds);
    EXPECT_EQ(host.viewHooks.latexFavoriteIds(), (QStringList{QStringLiteral("alpha"), QStringLiteral("u_yen")}));
    host.viewHooks.updateLatexFavorites({QStringLiteral("u_yen"), QStringLiteral("pi")});
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0], (QStringList{QStringLiteral("u_yen"), QStringLiteral("pi")}));
    EXPECT_EQ(m_pane->settings().latexFavoriteIds, (QStringList{QStringLiteral("u_yen"), QStringLiteral("pi")}));
    EXPECT_EQ(host.viewHooks.latexFavoriteIds(), (QStringList{QStringLiteral("u_yen"), QStringLiteral("pi")}))
        << "the editor's own list follows the change";
}

} // namespace
} // namespace zd
