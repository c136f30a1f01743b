// A note's history from the main window over a real vault: the tab bar's more menu opens the
// viewer on the note's versions, and restoring one puts its text back into the editor, with
// what the note held before kept as a "beforeRestore" version.
#include "support/vault_window.h"
#include "support/wait_until.h"

#include "core/history/note_history_service.h"
#include "main/home/home_page_tabs.h"
#include "main/home/note_tabs.h"
#include "services/history/vault_history.h"
#include "services/notes/note_service.h"
#include "services/saving/pane_save_road.h"
#include "ui/library/library_list_body.h"
#include "ui/tabs/tab_bar.h"
#include "views/dialogs/history_viewer_dialog.h"
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"

#include <gtest/gtest.h>

#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>

using namespace zd;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// Adds to the vault window fixture the lookups this flow polls: the open history viewer, named
// children of the window, and the triggers of a note's stored versions. The flow writes version
// one, snapshots it, writes more, and then goes through the menu, viewer and confirmation by
// mouse, so each step depends on the one before.
class NoteHistoryFlow : public zd::test::VaultWindowTest {
protected:
    // Null stands both for no window and for a viewer that is gone, so the same call can be polled
    // for opening and for closing.
    HistoryViewerDialog *viewer() const { return m_window ? m_window->findChild<HistoryViewerDialog *>() : nullptr; }
    template <typename T = QWidget> T *inWindow(const QString &name) const { return m_window->findChild<T *>(name); }
    // Waiting for the pane's flush makes the typed text settled before a snapshot or a menu
    // follows.
    void type(const QString &text) {
        QTest::keyClicks(body()->inputWidget(), text);
        QCoro::waitFor(pane()->flushAndWait());
    }
    // Keeps the order in which the history service lists the versions; the check at the end relies
    // on the newest coming first.
    QStringList triggers(const QString &id) {
        QStringList out;
        for (const SnapshotMeta &s : QCoro::waitFor(historyForStore(FileService::instance().repo())->getHistory(m_vault, id)).snapshots)
            out << s.trigger;
        return out;
    }
};

TEST_F(NoteHistoryFlow, TheMoreMenuOpensTheHistoryAndARestorePutsTheVersionBack) {
    openWindow(QSize(1200, 800));
    const QString id = createNote(QStringLiteral("Diary")).record.id;
    QCoro::waitFor(m_page->state().scan());
    ASSERT_TRUE(waitUntil([&] { return listed(id) != nullptr; }, 10s));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(id)));
    type(QStringLiteral("first words"));
    // Taken between the two typings, so this version holds "first words" alone and is the one
    // restored below.
    ASSERT_TRUE(QCoro::waitFor(pane()->saveRoad().recordHistorySnapshot(QStringLiteral("manual"), true)).saved());
    type(QStringLiteral(" and more"));
    ASSERT_TRUE(waitUntil([&] { return body()->shownText().contains(QStringLiteral("and more")); }, 5s));

    // The more menu's entry, clicked.
    QTest::mouseClick(m_page->noteTabs()->bar()->moreButton(), Qt::LeftButton);
    QMenu *menu = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (menu = m_page->noteTabs()->openMenu()) && menu->isVisible(); }, 5s));
    QAction *history = nullptr;
    for (QAction *a : menu->actions())
        if (a->objectName() == QStringLiteral("more_history"))
            history = a;
    ASSERT_TRUE(history) << "the more menu offers no history";
    // Clicks the entry's own rectangle, so the menu's mouse handling is covered too, unlike a
    // direct trigger().
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(history).center());
    // A visible viewer is not enough: the diff is read next, so a version must be selected with
    // its document loaded.
    ASSERT_TRUE(waitUntil([&] { return viewer() && viewer()->isVisible() && viewer()->selectedDocument(); }, 10s));
    auto *view = inWindow<DiffView>(QStringLiteral("historyDiffView"));
    ASSERT_TRUE(view);
    QStringList rows;
    // Each row becomes the numeric line type followed by the text. "2first words" is the version's
    // line and "1first words and more" the current one, so renumbering the enum breaks these
    // strings.
    for (const DiffLineData &l : view->lines())
        rows << QString::number(int(l.type)) + l.text;
    EXPECT_TRUE(rows.contains(QStringLiteral("2first words"))) << rows.join(u'|').toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("1first words and more"))) << rows.join(u'|').toStdString();

    QTest::mouseClick(inWindow(QStringLiteral("historyRestore")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return inWindow(QStringLiteral("historyRestoreConfirmYes")) != nullptr; }, 5s));
    QTest::mouseClick(inWindow(QStringLiteral("historyRestoreConfirmYes")), Qt::LeftButton);
    // Waits for the dialog to be deleted, since a merely hidden one would still be found.
    ASSERT_TRUE(waitUntil([&] { return viewer() == nullptr; }, 10s)) << "the viewer stayed after the restore";
    ASSERT_TRUE(waitUntil([&] { return body() && body()->shownText().trimmed() == QStringLiteral("first words"); }, 10s))
        << body()->shownText().toStdString();
    // Stored, and the text before the restore is a version of its own.
    NoteService::instance().clearAllPrimaryJsonCache();
    // The cache was just cleared, so text held only in memory cannot satisfy the checks.
    const auto stored = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(id));
    ASSERT_TRUE(stored);
    const QString storedText = QString::fromStdString(stored->get().dump());
    EXPECT_TRUE(storedText.contains(QStringLiteral("first words")));
    EXPECT_FALSE(storedText.contains(QStringLiteral("and more")));
    EXPECT_EQ(triggers(id).first(), QStringLiteral("beforeRestore"));
}

} // namespace
