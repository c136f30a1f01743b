// Child windows from the real home page over a real vault, with the platform's windows
// recorded: the note menu's "Open in New Window" pops the open note out (its typing written
// first) and opens another, "Merge All Windows Here" closes the child and shows its note
// again, and a child's change of the shown note offers "Reload", which loads what the child
// stored.
#include "support/qcoro_wait.h"
#include "core/decorations/decoration_list.h"
#include "main/home/home_page_locks.h"
#include "main/home/home_page_child_windows.h"
#include "core/commands/command_registry.h"
#include "main/pages/settings_center_entry.h"
#include "utils/detached_task.h"
#include "main/home/note_tabs.h"
#include "views/pane/pane_decorations.h"
#include "services/windows/window_bus.h"
#include "services/windows/window_registry.h"
#include "services/windows/window_requests.h"
#include "services/saving/secure_temp_manager.h"
#include "services/vault/attachment_ids.h"
#include "support/child_window_fakes.h"
#include "support/vault_window.h"
#include "ui/common/frosted_menu.h"
#include "ui/library/library_list_body.h"

#include <QListView>

namespace zd::test {
namespace {

using namespace std::chrono_literals;

// Runs the page's child-window features against a FakePlatform that records the windows it is
// asked to create and the methods sent to them. Each test starts with openWithRecordedWindows,
// which puts the fake in place before anything can ask for a window. After that a test acts as the
// user, with clicks on list rows and menu entries, or as another window, with registry entries,
// bus messages and requests to the handlers. The outcome is read from the fake's records, the
// toast, the editor and the note stored in the vault.
class HomeChildWindows : public VaultWindowTest {
protected:
    // A test that stops at a failed assertion can leave its menu open, so the menu is dismissed
    // first, while the window still exists, and the base teardown follows.
    void TearDown() override {
        dismissFrostedMenu();
        VaultWindowTest::TearDown();
    }
    // An ASSERT in a helper returns from the helper alone, so callers wrap this in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well. The raw pointer is taken before the move,
    // since the unique_ptr is empty afterwards.
    void openWithRecordedWindows() {
        ASSERT_NO_FATAL_FAILURE(openWindow());
        ASSERT_NE(m_page->childWindows(), nullptr);
        auto platform = std::make_unique<FakePlatform>();
        m_platform = platform.get();
        m_page->childWindows()->setPlatformForTesting(std::move(platform));
    }
    // Opens the context menu of the row whose note has this file and clicks the entry with this
    // object name. It returns false when the row does not turn up within 10 seconds or the entry
    // is not visible within 5, so the caller's ASSERT_TRUE separates a missing entry from an entry
    // that does the wrong thing.
    bool choose(const QString &file, const QString &entryName) {
        int row = -1;
        if (!waitUntil(
                [&] {
                    // The titles are walked again on each poll, so a list that is still filling is
                    // no problem. For titles with the files x, y and z, looking for y sets row to
                    // 1; until there is a match it stays at -1 and the wait goes on.
                    for (int i = 0; i < list()->titles().size(); ++i)
                        if (list()->titles().at(i)->file() == file)
                            row = i;
                    return row >= 0;
                },
                10s))
            return false;
        // A Qt item view gets its mouse events through its viewport, so the click is sent there
        // and not to the view itself.
        QTest::mouseClick(list()->titlesView()->viewport(), Qt::RightButton, Qt::NoModifier, list()->rowRect(row).center());
        QWidget *entry = nullptr;
        if (!waitUntil(
                [&] {
                    // The panel may not exist yet right after the click, so it is looked up anew
                    // on each poll; without a panel, or without this entry in it, entry is null
                    // and the wait continues.
                    QWidget *panel = openFrostedMenuPanel();
                    entry = panel ? panel->findChild<QWidget *>(entryName) : nullptr;
                    return entry && entry->isVisible();
                },
                5s))
            return false;
        QTest::mouseClick(entry, Qt::LeftButton, Qt::NoModifier, entry->rect().center());
        return true;
    }
    // Gives an empty string when there is no message, which lets a test state that nothing was
    // reported by comparing with QString().
    QString toastText() const {
        const auto &m = AppToast::instance().message();
        return m ? m->text : QString();
    }
    // Not owned: the page's child windows hold the fake. Null until openWithRecordedWindows has
    // run.
    FakePlatform *m_platform = nullptr;
};

TEST_F(HomeChildWindows, OpenInNewWindowPopsTheTypedNoteOutAndMergeBringsItBack) {
    ASSERT_NO_FATAL_FAILURE(openWithRecordedWindows());
    const NoteCreationResult a = createNote(QStringLiteral("Alpha"));
    const NoteCreationResult b = createNote(QStringLiteral("Beta"));
    // The scan is awaited so that both notes are in the library list, where listed() and choose()
    // look for them.
    QCoro::waitFor(m_page->state().scan());
    ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(a.record.id)));
    type(QStringLiteral("typed before the window"));

    ASSERT_TRUE(choose(a.entry->file(), QStringLiteral("noteMenu_open_in_new_window")));
    ASSERT_TRUE(waitUntil([&] { return !m_platform->created.isEmpty(); }, 10s));
    // A copy, so the id and the arguments stay at hand after the merge has closed the window.
    const auto made = m_platform->created.first();
    // The arguments are compared as text, so the order of the keys counts as well as their values.
    EXPECT_EQ(made.args, QStringLiteral(R"({"type":"editor","note_id":"%1","note_path":"%2"})")
                             .arg(a.record.id, listed(a.record.id)->file()));
    EXPECT_EQ(made.title, QStringLiteral("Alpha"));
    EXPECT_EQ(made.frame.size(), QSize(1200, 800));
    // The typing reached the vault before the window opened, and the page shows another note.
    const std::optional<Json> stored = ::zd::test::wait(FileService::instance().repo().notes().readPrimaryJson(a.record.id));
    ASSERT_TRUE(stored);
    // The whole document is dumped and searched, so the check does not depend on the block the
    // typing landed in.
    EXPECT_NE(QString::fromStdString(stored->dump()).indexOf(QStringLiteral("typed before the window")), -1);
    ASSERT_TRUE(waitUntil([&] { return m_page->state().currentNote() && m_page->state().currentNote()->id() == b.record.id; }, 10s));
    // The registry has to name the new window as the place where Alpha is open.
    ASSERT_TRUE(waitUntil([&] { return ::zd::test::wait(WindowRegistry::instance().findNoteWindow(a.record.id)) == made.id; }));

    // The entry is picked from Beta's menu although Alpha is the note in the child window: the
    // merge concerns the windows, not the row that was clicked.
    ASSERT_TRUE(choose(b.entry->file(), QStringLiteral("noteMenu_merge_all_windows")));
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("Merged 1 note"); }, 10s)) << toastText().toStdString();
    // The list must be equal, not just contain the call, so the child was told to close once and
    // was sent nothing else.
    EXPECT_EQ(m_platform->methodsTo(made.id), QStringList{QStringLiteral("close")});
    EXPECT_TRUE(m_platform->live.isEmpty());
    ASSERT_TRUE(m_page->state().currentNote());
    EXPECT_EQ(m_page->state().currentNote()->id(), a.record.id);

    // Nothing left to merge.
    ASSERT_TRUE(choose(a.entry->file(), QStringLiteral("noteMenu_merge_all_windows")));
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("No other windows"); }, 10s));
}

TEST_F(HomeChildWindows, ANoteShownInALiveChildWindowIsBroughtForwardThereInsteadOfOpeningHere) {
    ASSERT_NO_FATAL_FAILURE(openWithRecordedWindows());
    const NoteCreationResult a = createNote(QStringLiteral("Alpha"));
    const NoteCreationResult b = createNote(QStringLiteral("Beta"));
    QCoro::waitFor(m_page->state().scan());
    ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(a.record.id)));
    // Beta is not open here (the scan may have opened it in a tab) but in child window 5.
    if (const int tab = m_page->state().tabs().indexOfFile(b.entry->file()); tab >= 0)
        ::zd::test::wait(m_page->state().tabs().closeTab(tab, true));
    // With a tab for Beta in this window the click could simply show that tab, and the focus call
    // expected below would prove nothing about the child window.
    ASSERT_EQ(m_page->state().tabs().indexOfFile(b.entry->file()), -1);
    // Window 5 counts as showing Beta through two separate facts: the platform has 5 among its
    // live windows, and the registry maps the note to 5. Clearing the first alone, as happens
    // further down, leaves a registry entry that points to a window that is gone.
    m_platform->live = {5};
    ::zd::test::wait(WindowRegistry::instance().registerNote(b.record.id, 5));
    // Clicks nothing when the file is not listed; the wait after each call is then what fails.
    auto clickRow = [&](const QString &file) {
        for (int i = 0; i < list()->titles().size(); ++i)
            if (list()->titles().at(i)->file() == file)
                QTest::mouseClick(list()->titlesView()->viewport(), Qt::LeftButton, Qt::NoModifier, list()->rowRect(i).center());
    };
    clickRow(b.entry->file());
    ASSERT_TRUE(waitUntil([&] { return m_platform->methodsTo(5) == QStringList{QStringLiteral("focus")}; }));
    // This waits for something that must not happen: an opening that was started late gets 200 ms
    // to replace the current note before the check that Alpha is still shown.
    QTest::qWait(200);
    EXPECT_EQ(m_page->state().currentNote()->id(), a.record.id);

    // Once that window is gone the note opens here and its entry goes.
    m_platform->live.clear();
    clickRow(b.entry->file());
    ASSERT_TRUE(waitUntil([&] { return m_page->state().currentNote()->id() == b.record.id; }));
    // The stale entry went; the note is recorded as open in a tab of this window now.
    EXPECT_TRUE(waitUntil([&] {
        // 0 is the id of the main window, the same one its bus messages carry, so Beta's entry
        // moves from 5 to 0 and does not vanish.
        return ::zd::test::wait(WindowRegistry::instance().findNoteWindow(b.record.id)) == std::optional<qint64>(0);
    }));
    // Quitting waits for no child then.
    ::zd::test::wait(m_page->childWindows()->waitForChildWindowsToClose());
}

TEST_F(HomeChildWindows, RelockingNotesTellsTheChildWindowsOnTheBus) {
    ASSERT_NO_FATAL_FAILURE(openWithRecordedWindows());
    WindowMessageBus child; // another window's view of the same bus file
    QStringList heard;
    // Each message is noted with its type and sender, so a lock sent by the main window reads
    // "lock_all_notes from 0".
    QObject::connect(&child, &WindowMessageBus::messageReceived, [&](const WindowMessage &m) {
        heard.append(QStringLiteral("%1 from %2").arg(m.type).arg(m.fromWindowId));
    });
    // The second bus has to listen before the lock is triggered, so that the message is not sent
    // before there is anyone to hear it.
    child.startListening();
    m_page->state().locks().lockAllNotes();
    ASSERT_TRUE(waitUntil([&] { return heard.contains(QStringLiteral("lock_all_notes from 0")); })) << heard.join(", ").toStdString();
}

TEST_F(HomeChildWindows, DecorationsFromOutsideReachTheRecordAndOnlyTheEditorThatShowsTheNote) {
    ASSERT_NO_FATAL_FAILURE(openWithRecordedWindows());
    const NoteCreationResult a = createNote(QStringLiteral("Alpha"));
    const NoteCreationResult b = createNote(QStringLiteral("Beta"));
    QCoro::waitFor(m_page->state().scan());
    ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(a.record.id)));
    const Json sticker = Json::parse(
        R"([{"id":"s1","kind":"sticker","resource_id":"r1","anchor":{"rel":"free"},"transform":{}}])");
    // From here to the end of the test this name hides the fixture's list(), so the library list
    // cannot be reached by that name.
    const DecorationList list = DecorationList::fromJson(sticker);
    // Makes sure the sticker survived the parsing; with an empty list the counts of 1 below could
    // not be met.
    ASSERT_EQ(list.decorations().size(), 1);

    // A note open nowhere: only its record changes.
    m_page->onApplyDecorationsExternally(b.record.id, list);
    // The decorations in a note's meta are optional, so their presence is asserted before the size
    // is read through the arrow.
    ASSERT_TRUE(listed(b.record.id)->meta().decorations.has_value());
    EXPECT_EQ(listed(b.record.id)->meta().decorations->size(), 1);
    // Alpha is on screen while Beta's record changes, so its pane must still have no decorations.
    EXPECT_TRUE(pane()->decorations().decorations().isEmpty());

    // The shown note: its editor shows them too.
    m_page->onApplyDecorationsExternally(a.record.id, list);
    ASSERT_EQ(pane()->decorations().decorations().size(), 1);
    EXPECT_EQ(pane()->decorations().decorations().first().id, QStringLiteral("s1"));
}

// A child window asks the main window to open an attachment of its own note: the file comes
// from that note, not from the note shown here, and no second question is asked (the child
// asked before a program would run).
TEST_F(HomeChildWindows, AnAttachmentAChildOpensComesFromTheChildsNoteWithoutAnotherQuestion) {
    ASSERT_NO_FATAL_FAILURE(openWithRecordedWindows());
    // Opened attachments are written out as plain files, so their base folder is moved to the
    // test's own.
    SecureTempManager::instance().setTempBaseForTesting(m_tmp);
    const NoteCreationResult shown = createNote(QStringLiteral("Shown here"));
    const NoteCreationResult child = createNote(QStringLiteral("In the child"));
    QCoro::waitFor(m_page->state().scan());
    ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(shown.record.id)));
    EncryptedRepo &repo = FileService::instance().repo();
    const QByteArray report("the child's report");
    const QByteArray script("#!/bin/sh\necho child\n");
    const QString reportId = newAttachmentResourceId(QStringLiteral("r.txt"));
    const QString scriptId = newAttachmentResourceId(QStringLiteral("t.sh"));
    // Both attachments are stored under the child's note alone. Looking them up under the note
    // shown here would find neither id.
    QCoro::waitFor(repo.saveAttachment(report, child.record.id, reportId, false));
    QCoro::waitFor(repo.saveAttachment(script, child.record.id, scriptId, false));
    QList<QPair<QString, QByteArray>> opened;
    // Stands in for starting a program. The file is read during the call and its name and bytes
    // are recorded, so the checks do not depend on how long the temporary file lives. The list is
    // captured by reference and must still exist whenever the command runs.
    m_page->setOpenFileCommand([&opened](QString path) -> QCoro::Task<void> {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        opened << qMakePair(QFileInfo(path).fileName(), file.readAll());
        co_return;
    });
    WindowRequestHandlers *handlers = m_page->childWindows()->requestHandlers();
    ASSERT_NE(handlers, nullptr);
    // An older toast is cleared, because the test ends by expecting that there is none.
    AppToast::instance().dismiss();
    // Plays the child window: the request carries the link and the child's note id, and that id is
    // what ties the attachment to its note.
    const auto openFromChild = [&](const QString &link) {
        ::zd::test::wait(handlers->handle(QStringLiteral("open_link"),
                                          {{QStringLiteral("url"), link}, {QStringLiteral("note_id"), child.record.id}}, 3));
    };
    openFromChild(QStringLiteral("att://%1?qx_name=Report.txt").arg(reportId));
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; })) << "the child's attachment was not opened";
    // The file name comes from qx_name in the link and not from the resource id: the id was made
    // for r.txt, yet the opened file is called Report.txt.
    EXPECT_EQ(opened[0], qMakePair(QStringLiteral("Report.txt"), report));
    // A shell script is the kind of file that can bring up the question. It has to open as
    // directly as the text file did, and a hidden question widget is acceptable at the end where a
    // visible one is not.
    openFromChild(QStringLiteral("att://%1?qx_name=tool.sh").arg(scriptId));
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; })) << "the main window asked again or opened nothing";
    EXPECT_EQ(opened[1], qMakePair(QStringLiteral("tool.sh"), script));
    for (QWidget *w : m_window->findChildren<QWidget *>(QStringLiteral("executableOpenQuestion")))
        EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(toastText(), QString());
    QCoro::waitFor(SecureTempManager::instance().cleanupAll());
}

TEST_F(HomeChildWindows, AChildsChangeOfTheShownNoteOffersReloadWhichShowsWhatItStored) {
    ASSERT_NO_FATAL_FAILURE(openWithRecordedWindows());
    const NoteCreationResult a = createNote(QStringLiteral("Alpha"));
    QCoro::waitFor(m_page->state().scan());
    ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(a.record.id)));
    // The editor has to be up and empty first, so that the child's text can only have come from
    // the reload.
    ASSERT_TRUE(waitUntil([&] { return body() && body()->shownText().trimmed().isEmpty(); }));

    // What a child window stores for the note: a paragraph of its own.
    std::optional<Json> doc = ::zd::test::wait(FileService::instance().repo().notes().readPrimaryJson(a.record.id));
    // The stored document is changed rather than built anew, which keeps its other fields. Block
    // c1 is added to the block map and root becomes a list that names c1 alone.
    ASSERT_TRUE(doc);
    (*doc)["doc"]["blocks"]["c1"] = {{"id", "c1"}, {"type", "paragraph"}, {"content", {{"text", "written in the child"}}}};
    (*doc)["doc"]["root"] = Json::array({"c1"});
    ::zd::test::wait(FileService::instance().repo().notes().writePrimaryJson(a.record.id, SharedJson(*doc)));

    // The main window's own message is ignored; the child's offers the reload.
    WindowMessage own(QStringLiteral("note_updated"), {{QStringLiteral("note_id"), a.record.id}}, 0);
    // The two messages differ in the sender alone: 0 for the main window, 3 for a child.
    WindowMessage child(QStringLiteral("note_updated"), {{QStringLiteral("note_id"), a.record.id}}, 3);
    ASSERT_TRUE(WindowMessageBus::instance().broadcastNow(own));
    ASSERT_TRUE(WindowMessageBus::instance().broadcastNow(child));
    const QString prompt = QStringLiteral("Note \"Alpha\" has been modified in another window");
    ASSERT_TRUE(waitUntil([&] { return toastText() == prompt; })) << toastText().toStdString();
    const auto &message = AppToast::instance().message();
    ASSERT_TRUE(message->actionLabel);
    EXPECT_EQ(*message->actionLabel, QStringLiteral("Reload"));
    // Runs the action behind the toast's button directly, without a click on it.
    message->onAction();
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("Note reloaded"); }, 10s)) << toastText().toStdString();
    // The toast and the editor are waited for separately, and body() is asked again on each poll,
    // so a body replaced by the reload is not read through an old pointer.
    ASSERT_TRUE(waitUntil([&] { return body() && body()->shownText().contains(QStringLiteral("written in the child")); }, 10s))
        << (body() ? body()->shownText().toStdString() : std::string("<no body>"));
}

} // namespace
} // namespace zd::test

namespace zd::test {
namespace {

// A visible widget of that name in any window.
QWidget *shownWidget(const char *name) {
    // Both the top-level window and the widget inside it have to be visible, so a dialog that is
    // kept but hidden counts as closed. findChild gives one match for each window, so a second
    // widget of the same name in that window is not considered. The result is null when nothing
    // matches.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible())
            if (QWidget *w = top->findChild<QWidget *>(QString::fromLatin1(name)); w && w->isVisible())
                return w;
    return nullptr;
}

// The user guide from each of its entries: the command (and with it the menu bar), the
// settings dialog's help section and the activity bar's help menu; each opens one more guide
// window beside the main window, in the language the main window has.
TEST_F(HomeChildWindows, EveryUserGuideEntryOpensOneMoreGuideWindow) {
    ASSERT_NO_FATAL_FAILURE(openWithRecordedWindows());
    // Picks the guide windows by their arguments and builds the list anew on each call, so windows
    // of another kind do not disturb the counts of 1, 2 and 3.
    const auto guides = [&] {
        QList<FakePlatform::Created> out;
        for (const auto &c : m_platform->created)
            if (c.args.contains(QStringLiteral("\"user_guide\"")))
                out.append(c);
        return out;
    };
    const QString locale = m_page->state().settings().locale;
    ASSERT_TRUE(CommandRegistry::instance().execute(QStringLiteral("help.userGuide")));
    ASSERT_TRUE(waitUntil([&] { return guides().size() == 1; }, 10s));
    EXPECT_EQ(guides()[0].args, QStringLiteral(R"({"type":"user_guide","locale":"%1"})").arg(locale));
    EXPECT_EQ(guides()[0].title, QStringLiteral("User Guide"));
    EXPECT_TRUE(guides()[0].shown);
    EXPECT_GE(guides()[0].frame.width(), 1100);

    // The task is started without being awaited, because the test has to go on and click inside
    // the dialog while it is open.
    runDetachedTask(openSettingsCenter(*m_page, QStringLiteral("helpAndInfo")), QStringLiteral("settings"));
    QWidget *tile = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (!tile && top->isVisible())
                if (QWidget *t = top->findChild<QWidget *>(QStringLiteral("helpUserGuide")); t && t->isVisible())
                    tile = t;
        return tile != nullptr;
    }, 10s)) << "the help section offers no user guide";
    QTest::mouseClick(tile, Qt::LeftButton, Qt::NoModifier, tile->rect().center());
    ASSERT_TRUE(waitUntil([&] { return guides().size() == 2; }, 10s));
    // Escape goes to the widget with the focus, or to the tile when nothing has it. The dialog has
    // to be gone before the next step clicks in the main window behind it.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : tile, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return shownWidget("settingsDialog") == nullptr; }, 10s));

    QWidget *help = shownWidget("activity_help");
    ASSERT_TRUE(help);
    QTest::mouseClick(help, Qt::LeftButton);
    QWidget *row = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The menu need not be a child of the main window, so its row is looked for in each
        // visible top-level window; once found, it is kept.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (!row && top->isVisible())
                row = top->findChild<QWidget *>(QStringLiteral("help_user_guide"));
        return row != nullptr;
    }, 10s));
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return guides().size() == 3; }, 10s));
}

} // namespace
} // namespace zd::test
