// The favourite symbols travel from the pane's settings to the tables of its editor, and a
// changed list travels back to the page, which stores it.
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"
#include "views/editor/rich_doc_editor.h"
#include "views/editor/table_edit_host.h"

#include "services/notes/note_service.h"
#include "services/saving/note_drafts.h"
#include "support/wait_until.h"
#include "pane_window_test.h"

#include <gtest/gtest.h>

#include <QVBoxLayout>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

// Follows the list of favourite symbols both ways between a pane and its table host: what the
// settings hold at opening is read through one hook, and a list sent through the other reaches the
// page's callback, the pane's settings and the first hook again.
class PaneSymbolFavourites : public test::PaneWindowTest {
protected:
    PaneSymbolFavourites() : PaneWindowTest(QStringLiteral("Symbols")) {}
};

TEST_F(PaneSymbolFavourites, TheSettingsFavouritesReachTheTablesAndChangesGoBackToThePage) {
    QList<QStringList> told;
    EditorPaneInputs inputs;
    inputs.settings.latexFavoriteIds = {QStringLiteral("alpha"), QStringLiteral("u_yen")};
    inputs.onLatexFavoritesChanged = [&](const QStringList &ids) { told << ids; };
    ASSERT_TRUE(openPane(std::move(inputs)));
    TableEditHostImpl &host = m_pane->body()->editor()->tableHost();
    // The hook has to be set before it can be called on the next line.
    ASSERT_TRUE(host.viewHooks.latexFavoriteIds);
    EXPECT_EQ(host.viewHooks.latexFavoriteIds(), (QStringList{QStringLiteral("alpha"), QStringLiteral("u_yen")}));
    // The new list drops "alpha", keeps "u_yen" and adds "pi", so merging it with the old list
    // instead of replacing that would fail the comparisons below.
    host.viewHooks.updateLatexFavorites({QStringLiteral("u_yen"), QStringLiteral("pi")});
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0], (QStringList{QStringLiteral("u_yen"), QStringLiteral("pi")}));
    EXPECT_EQ(m_pane->settings().latexFavoriteIds, (QStringList{QStringLiteral("u_yen"), QStringLiteral("pi")}));
    EXPECT_EQ(host.viewHooks.latexFavoriteIds(), (QStringList{QStringLiteral("u_yen"), QStringLiteral("pi")}))
        << "the editor's own list follows the change";
}

} // namespace
} // namespace zd
