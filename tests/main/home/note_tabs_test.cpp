// The main window's note tabs over a real vault: notes opened from the library become tabs,
// a tab is dragged to another place with the mouse, the tab menu closes the others, and the
// window started again with the same settings shows the same tabs with the same one active.
// Damaged session values in the settings file start the window without losing anything.
#include "support/pseudo_texts.h"
#include "support/vault_window.h"
#include "support/wait_until.h"

#include "core/settings/settings_service.h"
#include "main/home/home_page_tabs.h"
#include "main/home/note_tabs.h"
#include "services/notes/note_service.h"
#include "services/notes/signal_service.h"
#include "services/windows/window_registry.h"
#include "ui/library/library_list_body.h"
#include "ui/library/live_note_preview.h"
#include "ui/tabs/tab_preview_card.h"
#include "services/files/file_service.h"
#include "models/note/shared_json.h"
#include "ui/tabs/tab_bar.h"
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"
#include "views/editor/rich_doc_editor.h"
#include "main/library/library_sidebar.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QLabel>
#include <QFile>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace zd;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// Drives the tabs through the same input a user gives and checks three places that must agree: the
// NoteTabs model, the TabBar widgets and the session values in the settings file. Notes are made
// and scanned first, then opened from the library, and later steps poll because the bar, the
// current note and the file follow the model with a delay. The accessors go through m_page on each
// call, so they stay usable after the window is closed and opened again, while a tab pointer kept
// from the old window does not.
class NoteTabsFlow : public zd::test::VaultWindowTest {
protected:
    NoteTabs &tabs() const { return m_page->state().tabs(); }
    TabBar *bar() const { return m_page->noteTabs()->bar(); }
    // Lists the tabs from left to right by note file, the same form the session stores, so one
    // list can be compared with either.
    QStringList tabFiles() const {
        QStringList files;
        for (const auto &n : tabs().tabs())
            files << n->file();
        return files;
    }
    // Waits for the note's row before clicking, since a new note reaches the list some time after
    // the scan. A failed ASSERT leaves just this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void clickRow(const QString &id) {
        LibraryListBody *list = m_page->libraryList();
        int row = -1;
        ASSERT_TRUE(waitUntil(
            [&] {
                // Titles are read afresh on each poll, and row keeps its -1 until the id turns up.
                for (int i = 0; i < list->titles().size(); ++i)
                    if (list->titles().at(i)->id() == id)
                        row = i;
                return row >= 0;
            },
            10s));
        // The click goes to the viewport, which is the widget that receives a list view's mouse
        // events.
        QTest::mouseClick(list->titlesView()->viewport(), Qt::LeftButton, Qt::NoModifier, list->rowRect(row).center());
    }
    // Opens the note from the library and waits until its tab is the active one.
    void openFromLibrary(const QString &id) {
        ASSERT_NO_FATAL_FAILURE(clickRow(id));
        ASSERT_TRUE(waitUntil(
            [&] {
                // The index is tested before it is used, because it is -1 while no tab is active.
                // The tab list and the current note must both name the note, so a switch that is
                // half done does not pass.
                const int active = tabs().activeIndex();
                return active >= 0 && tabs().tabs()[active]->id() == id && m_page->state().currentNote() &&
                       m_page->state().currentNote()->id() == id;
            },
            10s))
            << "the note " << id.toStdString() << " never became the active tab";
    }
    // Returns the ids in the order of the titles. The scan puts the new notes into the page's
    // state, where listed() looks for them.
    QList<QString> makeNotes(const QStringList &titles) {
        QList<QString> ids;
        for (const QString &t : titles)
            ids << createNote(t).record.id;
        QCoro::waitFor(m_page->state().scan());
        // EXPECT rather than ASSERT, because a fatal assertion can be used only in a function that
        // returns void.
        for (const QString &id : ids)
            EXPECT_TRUE(waitUntil([&] { return listed(id) != nullptr; }, 10s));
        return ids;
    }
    // Gives an empty string for a note that is not listed.
    QString fileOf(const QString &id) const { return listed(id) ? listed(id)->file() : QString(); }
    // Opens each note in a tab (the scan may have opened one of them already); the last one
    // opened is the rightmost, active tab.
    void openAll(const QList<QString> &ids) {
        // A note that already has a tab is skipped, not activated, so the resulting order can
        // differ from that of ids when one was open before.
        for (const QString &id : ids)
            if (tabs().indexOfFile(fileOf(id)) < 0)
                ASSERT_NO_FATAL_FAILURE(openFromLibrary(id));
        // Also fails when a tab beyond the requested notes is open, so tests can rely on exact
        // indexes.
        ASSERT_EQ(tabs().count(), ids.size()) << tabFiles().join(QLatin1Char(' ')).toStdString();
    }
    QString joined() const { return tabFiles().join(QLatin1Char(' ')); }
    // The session values as the settings file holds them once every queued write landed.
    AppSettings storedSettings() {
        // The flush has to come first, or the load could read the file as it was before a queued
        // write.
        QCoro::waitFor(SettingsService::instance().flush());
        return QCoro::waitFor(SettingsService::instance().loadApp());
    }
    // Replaces keys of the file's "app" section (the file must exist).
    void writeAppKeys(const Json &keys) {
        // Queued writes are let through before the file is read; one landing later would overwrite
        // the keys put in here.
        QCoro::waitFor(SettingsService::instance().flush());
        const QString path = SettingsService::defaultFilePath();
        QFile in(path);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << path.toStdString();
        std::optional<Json> root = parseJson(in.readAll());
        in.close();
        ASSERT_TRUE(root && root->is_object());
        // Indexing adds a null value when the section is missing, and the next check turns that,
        // or a value of another kind, into an empty object.
        Json &app = (*root)["app"];
        if (!app.is_object())
            app = Json::object();
        // Each key is replaced whole; keys that are not named here keep their values, which the
        // damaged-session test depends on.
        for (auto it = keys.begin(); it != keys.end(); ++it)
            app[it.key()] = *it;
        // The file closes when the function returns, so the new text is on disk before the caller
        // opens a window.
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QByteArray::fromStdString(root->dump()));
    }
    // Right-clicks the tab and waits for the menu. The result is null for an index without a tab,
    // and after a timeout it is whatever openMenu() gave last, so callers assert on it.
    QMenu *openTabMenu(int index) {
        TabWithPopout *t = bar()->tab(index);
        if (!t)
            return nullptr;
        QTest::mousePress(t, Qt::RightButton, Qt::NoModifier, t->rect().center());
        QTest::mouseRelease(t, Qt::RightButton, Qt::NoModifier, t->rect().center());
        QMenu *menu = nullptr;
        waitUntil([&] { return (menu = m_page->noteTabs()->openMenu()) && menu->isVisible(); }, 5s);
        return menu;
    }
    // Null means the menu has no such entry, which some tests expect.
    static QAction *actionNamed(QMenu *menu, const QString &name) {
        for (QAction *a : menu->actions())
            if (a->objectName() == name)
                return a;
        return nullptr;
    }
    // Clicks inside the entry's rectangle; the menu must be showing for its geometry to be of use.
    static void clickAction(QMenu *menu, QAction *action) {
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
    }
};

TEST_F(NoteTabsFlow, TabsDraggedAndClosedFromTheMenuComeBackAfterARestart) {
    openWindow(QSize(1200, 800));
    const QList<QString> ids = makeNotes({QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")});
    ASSERT_NO_FATAL_FAILURE(openAll(ids));
    ASSERT_TRUE(waitUntil([&] { return bar()->count() == 3 && bar()->tab(2)->isVisible(); }, 5s));
    // Later checks compare with this recorded order and not with ids, because a note opened by the
    // scan may stand elsewhere than its title suggests.
    const QStringList opened = tabFiles();
    EXPECT_EQ(tabs().activeIndex(), 2);
    // Held as the entry itself, so the note can be followed while its index changes from 0 to 1.
    const std::shared_ptr<NoteEntry> dragged = tabs().tabs()[0];

    // Tab 0 held for the long press, dragged onto tab 2 and let go: it lands left of it.
    TabWithPopout *first = bar()->tab(0);
    const QPoint grab = first->rect().center();
    QTest::mousePress(first, Qt::LeftButton, Qt::NoModifier, grab);
    // The drag begins by time, not by movement, so the pointer must not move before dragging()
    // reports it.
    ASSERT_TRUE(waitUntil([&] { return first->dragging(); }, 3s)) << "the long press started no drag";
    TabWithPopout *third = bar()->tab(2);
    // The pressed tab keeps receiving the mouse events during the drag, so the point over the
    // third tab is expressed in the first tab's coordinates.
    const QPoint overThird = first->mapFromGlobal(third->mapToGlobal(third->rect().center()));
    QTest::mouseMove(first, overThird);
    EXPECT_TRUE(third->dropIndicatorShown());
    QTest::mouseRelease(first, Qt::LeftButton, Qt::NoModifier, overThird);
    // Going from A, B, C the drop gives B, A, C: the dragged tab lands before the one it was
    // dropped on. value(1) gives an empty string for a short list, so polling cannot index past
    // the end.
    ASSERT_TRUE(waitUntil([&] { return tabFiles().value(1) == opened[0]; }, 5s)) << joined().toStdString();
    EXPECT_EQ(joined(), (QStringList{opened[1], opened[0], opened[2]}).join(QLatin1Char(' ')));
    // The press that started the drag activated the dragged tab; it stays active where it landed.
    EXPECT_EQ(tabs().activeIndex(), 1);
    EXPECT_EQ(m_page->state().currentNote(), dragged);
    EXPECT_TRUE(bar()->tab(1)->active());
    EXPECT_EQ(bar()->tab(1)->title(), dragged->title()) << "the bar shows the new order";

    // Every open tab is recorded as open in the main window.
    const auto inMainWindow = [](const QString &id) {
        for (const auto &entry : WindowRegistry::instance().readEntries())
            if (entry.first == id && entry.second == 0)
                return true;
        return false;
    };
    for (const auto &n : tabs().tabs())
        EXPECT_TRUE(waitUntil([&] { return inMainWindow(n->id()); }, 5s)) << n->title().toStdString();
    // A copy of the list made before the close, so the notes whose tabs go away can still be
    // checked against the registry.
    const QList<std::shared_ptr<NoteEntry>> beforeClose = tabs().tabs();

    // "Close Other Tabs" from the menu of the middle tab keeps that note alone and shows it.
    QMenu *menu = openTabMenu(1);
    ASSERT_TRUE(menu);
    QAction *others = actionNamed(menu, QStringLiteral("tabMenuCloseOthers"));
    ASSERT_TRUE(others);
    clickAction(menu, others);
    ASSERT_TRUE(waitUntil([&] { return tabs().count() == 1; }, 5s));
    ASSERT_TRUE(waitUntil([&] { return m_page->state().currentNote() == dragged; }, 5s));
    EXPECT_EQ(tabs().activeIndex(), 0);
    // Each closed tab left the registry as a single close leaves it.
    for (const auto &n : beforeClose)
        if (n != dragged)
            EXPECT_TRUE(waitUntil([&] { return !inMainWindow(n->id()); }, 5s)) << n->title().toStdString();
    EXPECT_TRUE(inMainWindow(dragged->id()));

    // The two others again; the middle one is made active from the bar.
    QList<QString> again;
    for (const QString &id : ids)
        if (id != dragged->id())
            again << id;
    // New tabs are added at the right, so the order becomes the dragged note, again[0], again[1].
    ASSERT_NO_FATAL_FAILURE(openFromLibrary(again[0]));
    ASSERT_NO_FATAL_FAILURE(openFromLibrary(again[1]));
    ASSERT_TRUE(waitUntil([&] { return bar()->count() == 3; }, 5s));
    // Press and release follow each other at once, which is too short for the long press, so this
    // activates the tab without dragging it.
    QTest::mousePress(bar()->tab(1), Qt::LeftButton, Qt::NoModifier, bar()->tab(1)->rect().center());
    QTest::mouseRelease(bar()->tab(1), Qt::LeftButton, Qt::NoModifier, bar()->tab(1)->rect().center());
    ASSERT_TRUE(waitUntil([&] { return m_page->state().currentNote() && m_page->state().currentNote()->id() == again[0]; }, 5s));
    const QStringList expected{dragged->file(), fileOf(again[0]), fileOf(again[1])};
    ASSERT_EQ(joined(), expected.join(QLatin1Char(' ')));
    // Each poll flushes and loads the file again. Both values must match in the same read, since
    // the restart below takes its tabs and its active index from them.
    ASSERT_TRUE(waitUntil(
        [&] {
            const AppSettings stored = storedSettings();
            return stored.openedNotePaths == expected && stored.lastActiveTabIndex == 1;
        },
        5s))
        << storedSettings().openedNotePaths.join(QLatin1Char(' ')).toStdString() << " / "
        << storedSettings().lastActiveTabIndex;

    // Started again with the same settings: the same tabs, the same one active and shown.
    closeWindow();
    openWindow(QSize(1200, 800));
    // The index and the order are checked after all three tabs are back, because the session is
    // restored while the window is already up.
    ASSERT_TRUE(waitUntil([&] { return tabs().count() == 3; }, 10s)) << tabs().count();
    EXPECT_EQ(joined(), expected.join(QLatin1Char(' ')));
    ASSERT_TRUE(waitUntil([&] { return m_page->state().currentNote() && m_page->state().currentNote()->id() == again[0]; }, 10s));
    EXPECT_EQ(tabs().activeIndex(), 1);
    EXPECT_EQ(bar()->count(), 3);
    EXPECT_TRUE(bar()->tab(1)->active());
}

TEST_F(NoteTabsFlow, ClosingTheLastTabLeavesNoNoteAndARescanOpensNone) {
    openWindow(QSize(1200, 800));
    const QList<QString> ids = makeNotes({QStringLiteral("One"), QStringLiteral("Two")});
    ASSERT_NO_FATAL_FAILURE(openFromLibrary(ids[0]));
    // Opening the second note leaves it at index 1 and active, so the shortcut below has a
    // neighbour to hand over to.
    ASSERT_NO_FATAL_FAILURE(openFromLibrary(ids[1]));
    ASSERT_TRUE(waitUntil([&] { return tabs().count() == 2 && bar()->count() == 2; }, 5s));
    // Control+W typed in the note's editor closes the active tab; the one left becomes the
    // current note.
    ASSERT_NO_FATAL_FAILURE(makeCurrent(tabs().tabs()[1]));
    QTest::keyClick(body()->inputWidget(), Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return tabs().count() == 1; }, 5s)) << "Control+W closed no tab";
    // With one tab left, index 0 is the survivor whichever of the two was closed.
    ASSERT_TRUE(waitUntil([&] { return m_page->state().currentNote() && m_page->state().currentNote()->id() == tabs().tabs()[0]->id(); }, 5s));
    // The last one closed with its close button.
    ASSERT_TRUE(waitUntil([&] { return bar()->count() == 1 && bar()->tab(0)->closeButton()->isVisible(); }, 5s));
    // The wait above matters here: a click sent before the bar has rebuilt could go to a button of
    // the old layout.
    QTest::mouseClick(bar()->tab(0)->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return tabs().count() == 0; }, 5s));
    // The editor pane goes together with the current note; an empty pane left standing would fail
    // here.
    ASSERT_TRUE(waitUntil([&] { return m_page->state().currentNote() == nullptr && pane() == nullptr; }, 5s));
    EXPECT_EQ(tabs().activeIndex(), -1);
    EXPECT_TRUE(bar()->isVisible()) << "the bar stays for the new-note button";
    // A scan may open a note by itself at the start, so this one proves that it does not do so
    // once the user has closed every tab.
    QCoro::waitFor(m_page->state().scan());
    EXPECT_EQ(m_page->state().currentNote(), nullptr) << "a rescan opened a note after the user closed them all";
    EXPECT_EQ(tabs().count(), 0);
    EXPECT_TRUE(storedSettings().openedNotePaths.isEmpty());
}

TEST_F(NoteTabsFlow, NextAndPreviousTabWrapAround) {
    openWindow(QSize(1200, 800));
    const QList<QString> ids = makeNotes({QStringLiteral("N1"), QStringLiteral("N2"), QStringLiteral("N3")});
    ASSERT_NO_FATAL_FAILURE(openAll(ids));
    ASSERT_EQ(tabs().activeIndex(), 2);
    const std::shared_ptr<NoteEntry> last = tabs().tabs()[2];
    // Typed in the editor, where Tab alone indents.
    ASSERT_NO_FATAL_FAILURE(makeCurrent(last));
    // From index 2 of three tabs the next one is index 0.
    QTest::keyClick(body()->inputWidget(), Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return tabs().activeIndex() == 0; }, 5s)) << "the last tab's next is the first";
    // Qt reports Shift+Tab as Key_Backtab. This one goes to the page and not to the editor, so the
    // shortcut is covered from both places.
    QTest::keyClick(m_page, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return tabs().activeIndex() == 2; }, 5s)) << "the first tab's previous is the last";
    EXPECT_EQ(m_page->state().currentNote(), last);
}

TEST_F(NoteTabsFlow, ARestoredSessionOfHiddenNotesShowsNoneUntilATabIsPicked) {
    openWindow(QSize(1200, 800));
    const QList<QString> ids = makeNotes({QStringLiteral("Secret A"), QStringLiteral("Secret B")});
    ASSERT_NO_FATAL_FAILURE(openFromLibrary(ids[0]));
    // The session names both notes, the second active, and both are hidden now.
    AppSettings settings = m_page->state().settings();
    settings.openedNotePaths = {fileOf(ids[0]), fileOf(ids[1])};
    settings.lastActiveTabIndex = 1;
    m_page->state().setSettings(settings);
    // The flag is set after the note was opened from the library, directly on the entries that the
    // restore will look up.
    listed(ids[0])->meta().hidden = true;
    listed(ids[1])->meta().hidden = true;
    // Current note and tabs are both emptied, so what the checks see comes from restoreSession()
    // and not from the tab opened above.
    m_page->state().clearCurrentNote();
    tabs().clearForVaultBoundary();
    ASSERT_TRUE(QCoro::waitFor(tabs().restoreSession()));
    EXPECT_EQ(tabs().count(), 2);
    // The stored index is 1, yet no tab becomes active, because activating it would put a hidden
    // note on screen.
    EXPECT_EQ(tabs().activeIndex(), -1) << "a hidden note was shown at start";
    EXPECT_EQ(m_page->state().currentNote(), nullptr);
    EXPECT_TRUE(listed(ids[1])->masked() || pane() == nullptr) << "nothing loads before a tab is picked";
    // Saving in this state has an active index of -1 to offer. Writing it would lose the user's
    // last tab, so the stored 1 has to survive.
    QCoro::waitFor(tabs().saveSessionState());
    EXPECT_EQ(storedSettings().lastActiveTabIndex, 1) << "the stored active tab stays stored";
    ASSERT_TRUE(waitUntil([&] { return bar()->count() == 2; }, 5s));
    // Picking the tab is the user's own choice to see the note, so now it may become current.
    QTest::mousePress(bar()->tab(1), Qt::LeftButton, Qt::NoModifier, bar()->tab(1)->rect().center());
    QTest::mouseRelease(bar()->tab(1), Qt::LeftButton, Qt::NoModifier, bar()->tab(1)->rect().center());
    ASSERT_TRUE(waitUntil([&] { return m_page->state().currentNote() && m_page->state().currentNote()->id() == ids[1]; }, 5s));
    EXPECT_EQ(tabs().activeIndex(), 1);
}

// A tab with edits asks before it closes: Escape keeps it, Discard closes it and puts back the
// text the note had when its tab opened, keeping the discarded text as a history snapshot.
TEST_F(NoteTabsFlow, DiscardPutsBackTheOpenedTextAndEscapeKeepsTheTab) {
    openWindow(QSize(1200, 800));
    const QList<QString> ids = makeNotes({QStringLiteral("Edited"), QStringLiteral("Other")});
    // "Edited" comes last in the list, so it is the note opened after "Other".
    ASSERT_NO_FATAL_FAILURE(openAll({ids[1], ids[0]}));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(ids[0])));
    type(QStringLiteral("zebra quokka words"));
    // The question appears only for a tab with edits, so the mark has to be there before the close
    // button is pressed.
    ASSERT_TRUE(waitUntil([&] { return tabs().edited(listed(ids[0])); }, 10s)) << "the typed text left no mark on the tab";
    // Looks for a visible dialog, since a dismissed one can still be a child of the window until
    // Qt deletes it.
    const auto dialog = [&]() -> QWidget * {
        for (QWidget *w : m_window->findChildren<QWidget *>(QStringLiteral("unsavedTabDialog")))
            if (w->isVisible())
                return w;
        return nullptr;
    };
    // Stays valid for both clicks, because Escape must leave the tabs as they are.
    const int index = tabs().indexOf(listed(ids[0]));
    ASSERT_TRUE(waitUntil([&] { return bar()->tab(index) && bar()->tab(index)->closeButton()->isVisible(); }, 5s));
    QTest::mouseClick(bar()->tab(index)->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 10s)) << "no question before closing an edited tab";
    QTest::keyClick(dialog(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }, 5s));
    // A count of 2 is true right away, so the pause gives a mistaken close the time to show
    // itself.
    QTest::qWait(200);
    EXPECT_EQ(tabs().count(), 2) << "Escape closed the tab";

    QTest::mouseClick(bar()->tab(index)->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 10s));
    auto *discard = dialog()->findChild<QPushButton *>(QStringLiteral("unsavedTabDiscard"));
    ASSERT_TRUE(discard);
    QTest::mouseClick(discard, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return tabs().count() == 1; }, 10s));
    // The order matters: pending writes finish, then the cache is dropped, then the note is read.
    // Reading sooner could see the text before the discard was written, or a copy from memory.
    QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
    NoteService::instance().clearAllPrimaryJsonCache();
    const std::optional<SharedJson> stored = QCoro::waitFor(NoteService::instance().readPrimaryJson(ids[0]));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->get().dump().find("zebra"), std::string::npos) << "the discarded text stayed in the note";
    // A note's snapshots are files in a folder named after its id under the vault's history
    // folder.
    const QString dir = QDir(m_vault).filePath(QStringLiteral("history/") + ids[0]);
    // Polled, because the snapshot file may appear after the tab has closed.
    EXPECT_TRUE(waitUntil([&] { return !QDir(dir).entryList({QStringLiteral("*.hist.enc")}, QDir::Files).isEmpty(); }, 10s))
        << "no snapshot kept the discarded text";
}

// Resting on a tab for 600 ms shows its preview under it; leaving earlier shows none, and
// Escape removes a shown one while the key still reaches the window.
TEST_F(NoteTabsFlow, ATabPreviewShowsAfterTheDelayAndEscapeRemovesIt) {
    openWindow(QSize(1200, 800));
    const QList<QString> ids = makeNotes({QStringLiteral("Peek"), QStringLiteral("Other")});
    ASSERT_NO_FATAL_FAILURE(openAll(ids));
    HomePageTabs *tabsView = m_page->noteTabs();
    TabWithPopout *first = bar()->tab(0);
    // The events are sent by hand, so the result does not depend on where the real pointer is. The
    // same local point serves as the scene position.
    const auto enter = [&](QWidget *w) {
        const QPointF at = QRectF(w->rect()).center();
        QEnterEvent e(at, at, w->mapToGlobal(at));
        QApplication::sendEvent(w, &e);
    };
    const auto leave = [&](QWidget *w) {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(w, &e);
    };
    enter(first);
    QTest::qWait(300);
    leave(first);
    // The pointer left after 300 ms of 600, so a timer that was not stopped would fire 300 ms
    // later, well within this wait of 800 ms.
    QTest::qWait(HomePageTabs::kPreviewDelayMs + 200);
    EXPECT_EQ(tabsView->shownPreview(), nullptr) << "a preview showed for a tab left within the delay";

    enter(first);
    // 200 ms is inside the delay; the wait after the check covers the rest.
    QTest::qWait(200);
    EXPECT_EQ(tabsView->shownPreview(), nullptr) << "the preview showed before the delay";
    ASSERT_TRUE(waitUntil([&] { return tabsView->shownPreview() != nullptr; }, 3s));
    QWidget *preview = tabsView->shownPreview();
    EXPECT_TRUE(preview->isVisible());
    EXPECT_GE(preview->mapToGlobal(QPoint(0, preview->height())).y(), first->mapToGlobal(QPoint(0, first->height())).y())
        << "the preview is not under its tab";
    // No wait follows, so the preview has to be gone by the time the key press returns.
    QTest::keyClick(m_page, Qt::Key_Escape);
    EXPECT_EQ(tabsView->shownPreview(), nullptr) << "Escape left the preview";
}

// Without tabs the bar goes, opening notes makes no tab and the session is not written.
TEST_F(NoteTabsFlow, WithTabsOffNothingIsWrittenToTheSession) {
    openWindow(QSize(1200, 800));
    const QList<QString> ids = makeNotes({QStringLiteral("Single A"), QStringLiteral("Single B")});
    AppSettings settings = m_page->state().settings();
    // Turning tabs off does not by itself empty the model here, so the current note and the tabs
    // are cleared below to start from a single, empty view.
    settings.enableMultiTab = false;
    settings.openedNotePaths = {};
    m_page->state().setSettings(settings);
    m_page->state().clearCurrentNote();
    tabs().clearForVaultBoundary();
    EXPECT_FALSE(bar()->isVisible());
    // Lets writes caused by the changed settings queue up first; otherwise they would land after
    // the baseline and look like session writes.
    QTest::qWait(300);
    // The baseline is read from the file, so the comparison is about what was stored and not about
    // values in memory.
    const AppSettings before = storedSettings();
    ASSERT_NO_FATAL_FAILURE(clickRow(ids[0]));
    ASSERT_TRUE(waitUntil([&] { return m_page->state().currentNote() && m_page->state().currentNote()->id() == ids[0]; }, 10s));
    ASSERT_NO_FATAL_FAILURE(clickRow(ids[1]));
    ASSERT_TRUE(waitUntil([&] { return m_page->state().currentNote() && m_page->state().currentNote()->id() == ids[1]; }, 10s));
    EXPECT_EQ(tabs().count(), 0);
    // Asks for a save outright, so the test does not pass merely because nothing had triggered
    // one.
    QCoro::waitFor(tabs().saveSessionState());
    const AppSettings after = storedSettings();
    EXPECT_EQ(after.openedNotePaths.join(QLatin1Char(' ')), before.openedNotePaths.join(QLatin1Char(' ')));
    EXPECT_EQ(after.lastActiveTabIndex, before.lastActiveTabIndex);
}

// A renamed note's tab shows its new title.
TEST_F(NoteTabsFlow, ARenamedNoteShowsItsNewTitleOnItsTab) {
    openWindow(QSize(1200, 800));
    const QList<QString> ids = makeNotes({QStringLiteral("Old name"), QStringLiteral("Neighbour")});
    ASSERT_NO_FATAL_FAILURE(openAll(ids));
    // Taken before the rename, so the check looks at the same place in the bar without searching
    // by title.
    const int index = tabs().indexOfFile(fileOf(ids[0]));
    listed(ids[0])->setTitle(QStringLiteral("New name"));
    m_page->state().rebuildWith({});
    ASSERT_TRUE(waitUntil([&] { return bar()->tab(index)->title() == QStringLiteral("New name"); }, 5s));
}

// "Opened Notes" lists the tabs and activates the one picked; with no tab open the more menu
// offers it disabled, and the note rows too, while the import stays offered.
TEST_F(NoteTabsFlow, TheOpenedNotesListActivatesATabAndTheMoreMenuFollowsTheCurrentNote) {
    openWindow(QSize(1200, 800));
    const QList<QString> ids = makeNotes({QStringLiteral("Listed A"), QStringLiteral("Listed B")});
    ASSERT_NO_FATAL_FAILURE(openAll(ids));
    ASSERT_EQ(tabs().activeIndex(), 1);
    m_page->noteTabs()->showOpenedTabsList();
    QWidget *dialog = nullptr;
    // The pointer is set inside the condition, and visibility is tested on that same dialog.
    ASSERT_TRUE(waitUntil([&] { return (dialog = m_window->findChild<QWidget *>(QStringLiteral("openedNotesDialog"))) && dialog->isVisible(); }, 5s));
    auto *first = dialog->findChild<QPushButton *>(QStringLiteral("openedNote0"));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->text().contains(tabs().tabs()[0]->title()));
    // Bold type marks the active tab, which is index 1 after openAll.
    EXPECT_TRUE(dialog->findChild<QPushButton *>(QStringLiteral("openedNote1"))->font().bold()) << "the active tab is not marked";
    QTest::mouseClick(first, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return tabs().activeIndex() == 0; }, 5s));
    // Picking from the list must move the current note as well as the active index.
    EXPECT_EQ(m_page->state().currentNote(), tabs().tabs()[0]);

    // Closing the others first leaves the kept tab at index 0, so the second call can name it.
    QCoro::waitFor(tabs().closeOtherTabs(0));
    QCoro::waitFor(tabs().closeTab(0));
    ASSERT_EQ(tabs().count(), 0);
    QTest::mouseClick(bar()->moreButton(), Qt::LeftButton);
    QMenu *menu = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (menu = m_page->noteTabs()->openMenu()) && menu->isVisible(); }, 5s));
    // The entries named here need a current note or an open tab, so all of them are greyed out
    // rather than left out of the menu.
    for (const char *id : {"more_print", "more_export", "more_send_to_device", "more_copy_markdown", "more_duplicate",
                           "more_history", "more_trash", "more_opened_tabs"})
        EXPECT_FALSE(actionNamed(menu, QString::fromLatin1(id))->isEnabled()) << id;
    EXPECT_TRUE(actionNamed(menu, QStringLiteral("more_import"))->isEnabled());
    EXPECT_TRUE(actionNamed(menu, QStringLiteral("more_new_note"))->isEnabled());
    // The entry's text ends with the number of open tabs, which is 0 now.
    EXPECT_TRUE(actionNamed(menu, QStringLiteral("more_opened_tabs"))->text().endsWith(QStringLiteral("0")));
    menu->close();
    m_page->noteTabs()->showOpenedTabsList();
    QTest::qWait(100);
    // findChild also finds hidden children, so this requires the first list's dialog to be deleted
    // as well as no new one to open.
    EXPECT_EQ(m_window->findChild<QWidget *>(QStringLiteral("openedNotesDialog")), nullptr) << "a list of no tabs showed";
}

// Which tab is active after a single close, by where the closed tab stood; and a listed note
// that already has a tab is switched to, not opened twice.
TEST_F(NoteTabsFlow, AClosedTabHandsTheActiveTabOnByWhereItStood) {
    openWindow(QSize(1200, 800));
    const QList<QString> ids =
        makeNotes({QStringLiteral("C1"), QStringLiteral("C2"), QStringLiteral("C3"), QStringLiteral("C4")});
    // All indexes are positions before the close, so a row reads without working out how the tabs
    // shift.
    struct Case {
        const char *name;
        int active, closed;
        int activeAfter; // index in the list before the close of the note active afterwards
    };
    // In the first row tab 1 is active and closed; the note that was at 2 takes over and then
    // stands at 1. In the second the closed tab was the last, so the choice falls to the left.
    const std::vector<Case> cases{
        {"the active middle tab: its right neighbour", 1, 1, 2},
        {"the active rightmost tab: the new rightmost", 3, 3, 2},
        {"a tab left of the active one: the same note", 2, 0, 2},
        {"a tab right of the active one: the same note", 1, 3, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Brings back the tab closed in the round before. It returns at the right end, so the
        // order changes between rounds and is recorded anew.
        ASSERT_NO_FATAL_FAILURE(openAll(ids));
        const QList<std::shared_ptr<NoteEntry>> before = tabs().tabs();
        QCoro::waitFor(tabs().switchToTab(c.active));
        ASSERT_EQ(m_page->state().currentNote(), before[c.active]);
        QCoro::waitFor(tabs().closeTab(c.closed));
        ASSERT_TRUE(waitUntil([&] { return m_page->state().currentNote() == before[c.activeAfter]; }, 5s));
        // The index is looked up from the note. In the third row the active note moves from 2 to 1
        // because a tab to its left went away.
        EXPECT_EQ(tabs().activeIndex(), tabs().indexOf(before[c.activeAfter]));
        EXPECT_EQ(tabs().count(), 3);
        EXPECT_EQ(tabs().indexOf(before[c.closed]), -1);
    }
    // The library's row of a note with a tab switches to that tab and says so.
    ASSERT_NO_FATAL_FAILURE(openAll(ids));
    // Makes another tab active first, so ending at index 2 shows a real switch.
    QCoro::waitFor(tabs().switchToTab(0));
    const std::shared_ptr<NoteEntry> target = tabs().tabs()[2];
    ASSERT_NO_FATAL_FAILURE(openFromLibrary(target->id()));
    EXPECT_EQ(tabs().count(), 4);
    EXPECT_EQ(tabs().activeIndex(), 2);
    // The message must name the note, as nothing else tells the user that the click led to an
    // existing tab.
    const SignalStatePtr said = SignalService::instance().current();
    ASSERT_TRUE(said && said->message);
    EXPECT_TRUE(said->message->contains(target->title())) << said->message->toStdString();

    // A tab menu opened in the bottom-right corner stays 8 pixels inside the window.
    const QPoint corner = m_window->mapToGlobal(QPoint(m_window->width() - 2, m_window->height() - 2));
    m_page->noteTabs()->showTabMenu(0, corner);
    QMenu *menu = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (menu = m_page->noteTabs()->openMenu()) && menu->isVisible(); }, 5s));
    const QRect inside(m_window->mapToGlobal(QPoint(0, 0)), m_window->size());
    // QRect's right() is one less than left plus width, hence the + 1. For a window at 0,0 of 1200
    // by 800 the left edge may be at most 1199 - 240 - 8 + 1 = 952, and the top edge 572.
    EXPECT_LE(menu->geometry().left(), inside.right() - 240 - 8 + 1);
    EXPECT_LE(menu->geometry().top(), inside.bottom() - 220 - 8 + 1);
    menu->close();
}

// "Copy as Markdown" of the more menu copies the note's text; an empty note copies nothing.
TEST_F(NoteTabsFlow, CopyAsMarkdownCopiesTheTextAndLeavesTheClipboardForAnEmptyNote) {
    openWindow(QSize(1200, 800));
    const QList<QString> ids = makeNotes({QStringLiteral("Empty one"), QStringLiteral("Written one")});
    ASSERT_NO_FATAL_FAILURE(openAll(ids));
    // A known text is put there first, so a copy that cleared the clipboard would be noticed as
    // well as one that filled it.
    QApplication::clipboard()->setText(QStringLiteral("kept on the clipboard"));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(ids[0])));
    // The handler takes the action's id without the "more_" that the menu's object names carry.
    m_page->noteTabs()->handleMoreMenu(QStringLiteral("copy_markdown"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept on the clipboard"));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(ids[1])));
    type(QStringLiteral("walrus tusk"));
    m_page->noteTabs()->handleMoreMenu(QStringLiteral("copy_markdown"));
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("walrus tusk"))) << QApplication::clipboard()->text().toStdString();
}

// Damaged session values: the window starts in time, the notes named correctly come back as
// tabs, and the other settings of the file are kept.
TEST_F(NoteTabsFlow, DamagedSessionValuesStartTheWindowAndLoseNothing) {
    openWindow(QSize(1200, 800));
    const QList<QString> ids = makeNotes({QStringLiteral("Kept one"), QStringLiteral("Kept two")});
    // The files are looked up while the window is open, since fileOf() needs the page's list of
    // notes.
    const QString a = fileOf(ids[0]);
    const QString b = fileOf(ids[1]);
    closeWindow();
    // The two real notes follow the missing paths at indexes 10,000 and 10,001, so a restore that
    // gives up early would lose them.
    Json tenThousand = Json::array();
    for (int i = 0; i < 10'000; ++i)
        tenThousand.push_back(toStd(QStringLiteral("/nowhere/vault/notes/missing-%1.md.enc").arg(i)));
    tenThousand.push_back(toStd(a));
    tenThousand.push_back(toStd(b));
    struct Case {
        const char *name;
        Json paths;
        Json active;
        QStringList tabs;
        int activeTab; // -1: no check of the active tab
    };
    // Where the stored index lies outside the tabs that came back, the first tab is expected. In
    // "numbers and a note" index 1 pointed at the note in the stored list, but one tab remains, so
    // 0 is active.
    const std::vector<Case> cases{
        {"not a list", Json("/some/path.md.enc"), Json(0), {}, -1},
        {"numbers", Json::array({1, 2, 3}), Json(0), {}, -1},
        {"numbers and a note", Json::array({7, toStd(b)}), Json(1), {b}, 0},
        {"ten thousand paths", tenThousand, Json(10'001), {a, b}, 0},
        {"another vault's paths", Json::array({"/other/vault/notes/x.md.enc", toStd(a)}), Json(0), {a}, 0},
        {"active -5", Json::array({toStd(a), toStd(b)}), Json(-5), {a, b}, 0},
        {"active 10^9", Json::array({toStd(a), toStd(b)}), Json(1'000'000'000), {a, b}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json keys = Json::object();
        keys["openedNotePaths"] = c.paths;
        keys["lastActiveTabIndex"] = c.active;
        // A setting that has nothing to do with tabs. If reading the damaged values made the
        // service fall back to defaults, this name would be gone.
        keys["nearbyDeviceName"] = "Sentinel device";
        ASSERT_NO_FATAL_FAILURE(writeAppKeys(keys));
        // Runs from before the window is built until the tabs are checked, so the waits above
        // count towards the limit too.
        QElapsedTimer started;
        started.start();
        ASSERT_NO_FATAL_FAILURE(openWindow(QSize(1200, 800)));
        EXPECT_TRUE(waitUntil([&] { return listed(ids[0]) && listed(ids[1]); }, 10s));
        // With no usable path one tab is still allowed, because the scan may open a note on its
        // own.
        if (!c.tabs.isEmpty())
            EXPECT_TRUE(waitUntil([&] { return tabFiles() == c.tabs; }, 10s)) << joined().toStdString();
        else
            EXPECT_TRUE(waitUntil([&] { return tabs().count() <= 1; }, 10s)) << "tabs for paths that name no note";
        if (c.activeTab >= 0)
            EXPECT_TRUE(waitUntil([&] { return tabs().activeIndex() == c.activeTab; }, 10s)) << tabs().activeIndex();
        EXPECT_LT(started.elapsed(), 30'000) << "the start took too long";
        EXPECT_EQ(m_page->body(), HomePage::Body::Vault);
        EXPECT_EQ(storedSettings().nearbyDeviceName, QStringLiteral("Sentinel device")) << "another setting of the file was lost";
        // Closed within the round, so the next round edits the file while no window is using it.
        closeWindow();
    }
}

// The bar, the tab menu and the more menu take every text from the table.
TEST_F(NoteTabsFlow, TheTabBarAndItsMenusShowOnlyTextsOfTheTable) {
    // Set up before the window, so texts that are fetched while the widgets are built are covered
    // too.
    zd::test::PseudoLanguage pseudo;
    openWindow(QSize(1200, 800));
    const QList<QString> ids = makeNotes({QStringLiteral("Left"), QStringLiteral("Right")});
    ASSERT_NO_FATAL_FAILURE(openFromLibrary(ids[0]));
    ASSERT_NO_FATAL_FAILURE(openFromLibrary(ids[1]));
    // Note titles are the user's own words and not texts of the table, so the search leaves them
    // out.
    const auto titles = [](const QString &text) { return text == QLatin1String("Left") || text == QLatin1String("Right"); };
    ASSERT_TRUE(waitUntil([&] { return bar()->count() == 2; }, 5s));
    auto found = zd::test::unmarkedTexts(bar(), titles);
    EXPECT_TRUE(found.empty()) << zd::test::describe(found);
    // Two menus are opened because the entries depend on the tab's place: closing to the right is
    // offered for index 0 of two and missing for index 1.
    QMenu *menu = openTabMenu(0);
    ASSERT_TRUE(menu);
    EXPECT_TRUE(actionNamed(menu, QStringLiteral("tabMenuCloseRight"))) << "the left tab offers closing to its right";
    found = zd::test::unmarkedTexts(menu, titles);
    EXPECT_TRUE(found.empty()) << zd::test::describe(found);
    menu->close();
    menu = openTabMenu(1);
    ASSERT_TRUE(menu);
    EXPECT_FALSE(actionNamed(menu, QStringLiteral("tabMenuCloseRight"))) << "the rightmost tab has nothing to its right";
    menu->close();
    QTest::mouseClick(bar()->moreButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return m_page->noteTabs()->openMenu() && m_page->noteTabs()->openMenu()->isVisible(); }, 5s));
    found = zd::test::unmarkedTexts(m_page->noteTabs()->openMenu(), titles);
    EXPECT_TRUE(found.empty()) << zd::test::describe(found);
    m_page->noteTabs()->openMenu()->close();
    QWidget *newTab = bar()->newTabButton();
    // Sends the context request straight to the button, since a simulated right press does not
    // produce this event by itself.
    QContextMenuEvent context(QContextMenuEvent::Mouse, newTab->rect().center(), newTab->mapToGlobal(newTab->rect().center()));
    QApplication::sendEvent(newTab, &context);
    ASSERT_TRUE(waitUntil([&] { return m_page->noteTabs()->openMenu() && m_page->noteTabs()->openMenu()->isVisible(); }, 5s));
    found = zd::test::unmarkedTexts(m_page->noteTabs()->openMenu(), titles);
    EXPECT_TRUE(found.empty()) << zd::test::describe(found);
    m_page->noteTabs()->openMenu()->close();
}

} // namespace

// The new-note button's menu, opened by a secondary press or by holding the button: "New
// Note" makes a plain note, "New Whiteboard Note" a note that starts with a whiteboard. A
// held press that opened the menu makes no note when it is let go.
TEST_F(NoteTabsFlow, TheNewNoteButtonsMenuMakesANoteOrAWhiteboardNote) {
    openWindow(QSize(1200, 800));
    makeNotes({QStringLiteral("Existing")});
    QWidget *button = bar()->newTabButton();
    ASSERT_TRUE(waitUntil([&] { return button->isVisible(); }, 5s));
    // Later counts are relative to this one, so they do not depend on how many notes the vault
    // holds.
    const qsizetype before = m_page->state().notes().size();
    // Gives null or a menu that is not showing after 5 seconds, so each use is followed by an
    // assertion.
    const auto waitMenu = [&]() -> QMenu * {
        QMenu *menu = nullptr;
        waitUntil([&] { return (menu = m_page->noteTabs()->openMenu()) && menu->isVisible(); }, 5s);
        return menu;
    };
    // Held: the menu opens under the button, and letting go makes nothing.
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    // The button is still down here; the menu has to come from holding it, not from the release.
    QMenu *menu = waitMenu();
    ASSERT_TRUE(menu) << "holding the button opened no menu";
    EXPECT_EQ(menu->objectName(), QStringLiteral("newNoteMenu"));
    // At the button's bottom-left corner, moved left only as far as the screen asks.
    const QPoint corner = button->mapToGlobal(QPoint(0, button->height()));
    const QRect screen = button->screen()->availableGeometry();
    EXPECT_EQ(menu->geometry().top(), corner.y());
    // The left edge is the button's unless the menu would pass the screen's right side. With a
    // right() of 1919 and a menu 200 wide the limit is 1720, so a corner at 1800 gives 1720.
    EXPECT_EQ(menu->geometry().left(), std::min(corner.x(), screen.right() + 1 - menu->width()));
    QStringList labels;
    for (QAction *a : menu->actions())
        labels << a->text();
    EXPECT_EQ(labels, (QStringList{QStringLiteral("New Note"), QStringLiteral("New Whiteboard Note")}));
    menu->close();
    // The release comes after the menu has closed and so reaches the button, where an ordinary
    // click would make a note.
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    // The count is unchanged at first in either case, so the pause gives an unwanted note time to
    // appear.
    QTest::qWait(300);
    EXPECT_EQ(m_page->state().notes().size(), before) << "letting go of the held button made a note";
    // A secondary press, then the whiteboard entry.
    QContextMenuEvent context(QContextMenuEvent::Mouse, button->rect().center(), button->mapToGlobal(button->rect().center()));
    QApplication::sendEvent(button, &context);
    menu = waitMenu();
    ASSERT_TRUE(menu) << "a secondary press opened no menu";
    QAction *board = actionNamed(menu, QStringLiteral("newNoteMenuCanvas"));
    ASSERT_TRUE(board);
    clickAction(menu, board);
    ASSERT_TRUE(waitUntil([&] { return m_page->state().notes().size() == before + 1; }, 10s));
    // Answers false while the pane or its document is not ready, which lets it be polled. A
    // whiteboard is recognised by a block's qxBlockType metadata.
    const auto hasCanvas = [&] {
        EditorPane *p = m_page->editorPane();
        if (!p || !p->loaded() || !p->body()->editor()->state().tryGetDocumentOrNull())
            return false;
        for (const auto &n : p->body()->editor()->state().tryGetDocumentOrNull()->nodes())
            if (n->getMetadataValue(QStringLiteral("qxBlockType")).toString() == QStringLiteral("canvas"))
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(hasCanvas, 10s)) << "the new note got no whiteboard";
    // "New Note" makes a note without one.
    QApplication::sendEvent(button, &context);
    menu = waitMenu();
    ASSERT_TRUE(menu);
    clickAction(menu, actionNamed(menu, QStringLiteral("newNoteMenuNote")));
    ASSERT_TRUE(waitUntil([&] { return m_page->state().notes().size() == before + 2; }, 10s));
    ASSERT_TRUE(waitUntil([&] { return m_page->editorPane() && m_page->editorPane()->loaded(); }, 10s));
    // hasCanvas() is also false before a whiteboard has been added, so the check waits half a
    // second for one that might come late.
    QTest::qWait(500);
    EXPECT_FALSE(hasCanvas()) << "a plain new note got a whiteboard";
}

// In the phone layout the editor shows the current note alone: the bar goes, and comes back
// when the window is wide again.
TEST_F(NoteTabsFlow, ThePhoneLayoutHidesTheTabBar) {
    openWindow(QSize(1200, 800));
    const QList<QString> ids = makeNotes({QStringLiteral("Wide one"), QStringLiteral("Wide two")});
    ASSERT_NO_FATAL_FAILURE(openAll(ids));
    ASSERT_TRUE(bar()->isVisible());
    // The width alone decides between the layouts here; the height stays at 800.
    m_window->resize(500, 800);
    // The sidebar's state is awaited before the bar's, so a failure tells whether the layout or
    // the bar did not follow.
    ASSERT_TRUE(waitUntil([&] { return m_page->sidebar()->isPhoneLayout(); }, 5s));
    ASSERT_TRUE(waitUntil([&] { return !bar()->isVisible(); }, 5s)) << "the tab bar stayed in the phone layout";
    // Only the bar is hidden. The open tabs must survive, or widening the window would bring back
    // an empty bar.
    EXPECT_EQ(tabs().count(), 2) << "the tabs themselves stay open";
    m_window->resize(1200, 800);
    ASSERT_TRUE(waitUntil([&] { return !m_page->sidebar()->isPhoneLayout(); }, 5s));
    EXPECT_TRUE(waitUntil([&] { return bar()->isVisible(); }, 5s));
}

// Resting on a tab shows the note's own page drawn in a card 280 wide under the tab, every
// paragraph of it; a note with a password of its own shows only its title. Leaving the tab
// removes either.
TEST_F(NoteTabsFlow, ATabPreviewDrawsTheNotesPageAndOnlyTheTitleOfALockedNote) {
    openWindow(QSize(1200, 800));
    const QList<QString> ids = makeNotes({QStringLiteral("Drawn"), QStringLiteral("Locked")});
    EncryptedRepo &repo = FileService::instance().repo();
    Json doc = *QCoro::waitFor(repo.notes().readPrimaryJson(ids.first()));
    // The two parts that hold the page's content are replaced and the rest of the stored document
    // is kept, so it stays a valid note.
    doc["doc"]["root"] = Json::array();
    doc["doc"]["blocks"] = Json::object();
    for (int i = 0; i < 6; ++i) {
        const std::string id = "p" + std::to_string(i);
        // root gives the order of the blocks and blocks holds them by id, so each paragraph has to
        // be entered in both.
        doc["doc"]["root"].push_back(id);
        doc["doc"]["blocks"][id] = {{"id", id}, {"type", "paragraph"},
                                    {"content", {{"text", "Paragraph number " + std::to_string(i) + " of the page"}}}};
    }
    QCoro::waitFor(repo.notes().writePrimaryJson(ids.first(), SharedJson(doc)));
    // The document was written through the repository, past NoteService, so a copy the service may
    // hold is out of date and has to go before the preview asks for it.
    NoteService::instance().clearPrimaryJsonCache(ids.first());
    ASSERT_NO_FATAL_FAILURE(openAll(ids));
    HomePageTabs *tabsView = m_page->noteTabs();
    const auto enter = [&](QWidget *w) {
        const QPointF at = QRectF(w->rect()).center();
        QEnterEvent e(at, at, w->mapToGlobal(at));
        QApplication::sendEvent(w, &e);
    };
    const auto leave = [&](QWidget *w) {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(w, &e);
    };

    TabWithPopout *drawnTab = bar()->tab(tabs().indexOfFile(fileOf(ids.first())));
    ASSERT_NE(drawnTab, nullptr);
    enter(drawnTab);
    ASSERT_TRUE(waitUntil([&] { return tabsView->shownPreview() != nullptr; }, 5s));
    // A QPointer turns null when the card is deleted, so the later check can tell a deleted card
    // from a hidden one without touching freed memory.
    QPointer<TabPreviewCard> card = qobject_cast<TabPreviewCard *>(tabsView->shownPreview());
    ASSERT_TRUE(card) << "the note's page did not show in a preview card";
    auto *live = qobject_cast<LiveNotePreview *>(card->preview());
    ASSERT_NE(live, nullptr);
    // The card can exist before its page is ready, so the state is checked before the bundle is
    // read.
    ASSERT_EQ(live->shown(), LiveNotePreview::Shown::Content);
    ASSERT_NE(live->shownBundle(), nullptr);
    // Six root ids show that the whole note was loaded, and six drawn blocks that none was cut off
    // in the card.
    EXPECT_EQ(live->shownBundle()->inputs.rootIds.size(), 6u);
    EXPECT_EQ(live->drawnBlocks(), 6);
    EXPECT_EQ(card->cardRect().width(), 280);
    EXPECT_GE(card->mapToGlobal(card->cardRect().topLeft()).y(), drawnTab->mapToGlobal(QPoint(0, drawnTab->height())).y())
        << "the preview is not under its tab";
    // The page's text is drawn: the preview holds pixels far darker than its paper.
    QImage shot(live->size(), QImage::Format_ARGB32);
    // Filling first gives every pixel a defined value, since a new QImage starts with undefined
    // contents.
    shot.fill(Qt::white);
    live->render(&shot);
    // Samples the bottom-right corner, away from the paragraphs, as the paper's shade. On paper of
    // 255 a pixel counts as dark below 175, which leaves out faint tints and the softest edges of
    // letters.
    const int paper = qGray(shot.pixel(shot.width() - 3, shot.height() - 3));
    int dark = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            dark += qGray(shot.pixel(x, y)) < paper - 80 ? 1 : 0;
    EXPECT_GT(dark, 200) << "no text was drawn in the preview";
    leave(drawnTab);
    // Checked without waiting: leaving the tab has to remove the preview at once.
    EXPECT_EQ(tabsView->shownPreview(), nullptr);
    EXPECT_TRUE(card.isNull()) << "the card stayed after the pointer left";

    const int lockedIndex = tabs().indexOfFile(fileOf(ids.last()));
    // Sets the flag on the entry alone, which is enough for the preview to treat the note as
    // having a password.
    tabs().tabs()[lockedIndex]->meta().hasNp = true;
    TabWithPopout *lockedTab = bar()->tab(lockedIndex);
    enter(lockedTab);
    ASSERT_TRUE(waitUntil([&] { return tabsView->shownPreview() != nullptr; }, 5s));
    // The cast gives null for a preview card, so this tells the plain title from a drawn page.
    auto *title = qobject_cast<QLabel *>(tabsView->shownPreview());
    ASSERT_NE(title, nullptr) << "a locked note showed more than its title";
    EXPECT_EQ(title->text(), QStringLiteral("Locked"));
    // Searches the whole window, so a page drawn but kept out of sight would also be found.
    EXPECT_TRUE(m_window->findChildren<LiveNotePreview *>().isEmpty());
    leave(lockedTab);
    EXPECT_EQ(tabsView->shownPreview(), nullptr);
    // Puts the flag back, so the window closes with the note in its real state.
    tabs().tabs()[lockedIndex]->meta().hasNp = false;
}
