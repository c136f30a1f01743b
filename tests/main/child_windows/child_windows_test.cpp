// The main window's side of notes in child windows, against recording stand-ins for the
// platform, the registry and the home page: opening, popping out, merging, the bus
// messages, reloading, and the open-or-editing checks.
#include "main/child_windows/child_windows.h"

#include "support/child_window_fakes.h"

#include <gtest/gtest.h>

#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace zd {
namespace {

using namespace std::chrono_literals;
using test::FakePage;
using test::FakePlatform;
using test::FakeRegistry;
using test::makeNote;

// Turns a literal into the payload type that ChildWindowMessage carries, so the message cases can
// be written as plain JSON text.
SharedJson data(const char *text) { return SharedJson(Json::parse(text)); }

// The fakes are declared before the object under test because it receives them at construction:
// member order makes them exist before it and outlive it.
class ChildWindowsTest : public ::testing::Test {
protected:
    FakePage page;
    FakePlatform platform;
    FakeRegistry registry;
    ChildWindows windows{page, platform, registry};
    std::shared_ptr<NoteEntry> a = makeNote(QStringLiteral("a"), QStringLiteral("Alpha"));
    std::shared_ptr<NoteEntry> b = makeNote(QStringLiteral("b"), QStringLiteral("Beta"));
    // This note and the next differ from a and b in their trailing flags: the first flag makes a
    // note hidden, the second gives it a password of its own. Both serve as notes that must be
    // passed over when a replacement tab is chosen.
    std::shared_ptr<NoteEntry> hidden = makeNote(QStringLiteral("h"), QStringLiteral("Hidden"), QStringLiteral("/v"), true);
    std::shared_ptr<NoteEntry> locked = makeNote(QStringLiteral("p"), QStringLiteral("Locked"), QStringLiteral("/v"), false, true);
};

TEST_F(ChildWindowsTest, OpeningANoteStartsAnEditorWindowPlacedAndTitledAndRegistersIt) {
    page.library = {a, b};
    platform.mainPos = QPoint(200, 100);
    test::wait(windows.openNoteInNewWindow(b));
    ASSERT_EQ(platform.created.size(), 1);
    const auto &made = platform.created.first();
    // The launch arguments are compared as one exact string, so the order of the keys and the lack
    // of spaces count as well as the values.
    EXPECT_EQ(made.args, QStringLiteral(R"({"type":"editor","note_id":"b","note_path":"/v/b.md.enc"})"));
    // Measured from the main window at (200, 100), the expected corner lies 100 to the left and 40
    // up, with a size of 1200 by 800.
    EXPECT_EQ(made.frame, QRect(100, 60, 1200, 800));
    EXPECT_EQ(made.title, QStringLiteral("Beta"));
    EXPECT_TRUE(made.shown);
    EXPECT_EQ(registry.lookup(QStringLiteral("b")), made.id);
}

TEST_F(ChildWindowsTest, ANoteAlreadyInALiveWindowIsFocusedThereAndAGoneWindowsEntryIsReplaced) {
    page.library = {a};
    platform.live = {4};
    // The entry and the live list have to agree before a note counts as open: the registry says
    // window 4, and the platform says window 4 exists. The second half of the test keeps the entry
    // and takes away the window.
    registry.entries = {{QStringLiteral("a"), 4}};
    QSignalSpy info(&windows, &ChildWindows::information);
    test::wait(windows.openNoteInNewWindow(a));
    // Comparing the whole list of calls proves that window 4 was focused once and asked for
    // nothing else.
    EXPECT_EQ(platform.methodsTo(4), QStringList{QStringLiteral("focus")});
    EXPECT_TRUE(platform.created.isEmpty());
    ASSERT_EQ(info.size(), 1);
    EXPECT_EQ(info[0][0].toString(), QStringLiteral("Note is already open in another window"));

    platform.live.clear(); // window 4 has gone
    // A new id different from 4 lets the lookup below tell a replaced entry from the stale one.
    platform.nextId = 9;
    test::wait(windows.openNoteInNewWindow(a));
    EXPECT_EQ(platform.created.size(), 1);
    EXPECT_EQ(registry.lookup(QStringLiteral("a")), 9);
    // The count is still the one from the first request, so replacing a gone window gives no
    // "already open" notice.
    EXPECT_EQ(info.size(), 1);
}

TEST_F(ChildWindowsTest, OpeningANoteShownInATabPopsThatTabOutAndAnotherNoteTakesItsPlace) {
    // The order matters: hidden and locked stand before b, so choosing simply the next listed note
    // would open the wrong one, and a itself is already leaving for its window.
    page.library = {a, hidden, locked, b};
    page.tabs = {a};
    test::wait(windows.openNoteInNewWindow(a));
    ASSERT_EQ(platform.created.size(), 1) << "one window, not a second copy";
    EXPECT_EQ(registry.lookup(QStringLiteral("a")), platform.created.first().id);
    // The first listed note that is neither hidden nor locked by its own password.
    EXPECT_EQ(page.opened, QStringList{b->file()});
    EXPECT_EQ(page.tabs, (QList<std::shared_ptr<NoteEntry>>{b}));
}

TEST_F(ChildWindowsTest, PoppingOutTheLastTabOfALibraryOfOneOpensNothing) {
    page.library = {a};
    page.tabs = {a};
    // The tab at index 0 is the library's sole note, so once it has left no candidate remains and
    // the tab list may end up empty.
    test::wait(windows.popoutTab(0));
    EXPECT_EQ(platform.created.size(), 1);
    EXPECT_TRUE(page.tabs.isEmpty());
    EXPECT_TRUE(page.opened.isEmpty());
    test::wait(windows.popoutTab(3)); // outside the tabs
    EXPECT_EQ(platform.created.size(), 1);
}

TEST_F(ChildWindowsTest, ATabWhoseEditsCouldNotBeWrittenStaysOpenWithTheError) {
    page.library = {a, b};
    page.tabs = {a};
    // Pending edits have to be written before anything else happens. After a failed write there
    // must be no window, no closed tab and no registry entry, or the edits would be lost with the
    // tab.
    page.flushError = QStringLiteral("disk full");
    test::wait(windows.popoutTab(0));
    EXPECT_TRUE(platform.created.isEmpty());
    EXPECT_EQ(page.tabs, (QList<std::shared_ptr<NoteEntry>>{a}));
    EXPECT_FALSE(registry.lookup(QStringLiteral("a")));
    EXPECT_EQ(page.toastTexts(), QStringList{QStringLiteral("Failed to create window: disk full")});
}

TEST_F(ChildWindowsTest, AWindowThatCannotBeCreatedIsToldAndNothingIsRegistered) {
    page.library = {a};
    platform.createFails = true;
    test::wait(windows.openNoteInNewWindow(a));
    // Registration has to follow a successful creation; an entry made earlier would point at a
    // window that never existed.
    EXPECT_TRUE(registry.entries.isEmpty());
    EXPECT_EQ(page.toastTexts(), QStringList{QStringLiteral("Failed to create window: no windows today")});
}

TEST_F(ChildWindowsTest, MergingClosesEveryChildAndOpensItsNotesByIdOrPath) {
    // Each case gives the live windows, the registry entries, the files expected to open, in
    // order, and the toast. A slides window without an entry is still closed and counts 0 notes.
    // With the entries for b and then a, a still opens first. With c already in a tab, just b
    // opens, yet the toast counts 2.
    const struct {
        const char *name;
        QList<qint64> live;
        QList<QPair<QString, qint64>> entries;
        QStringList opened;
        const char *toast;
    } cases[] = {
        {"none", {}, {}, {}, "No other windows"},
        {"only a slides window", {7}, {}, {}, "Merged 0 notes"},
        {"one note", {2}, {{"b", 2}}, {"/v/b.md.enc"}, "Merged 1 note"},
        {"a key that is a path", {2, 3}, {{"/v/b.md.enc", 3}, {"a", 2}}, {"/v/a.md.enc", "/v/b.md.enc"}, "Merged 2 notes"},
        {"one already in a tab", {2}, {{"c", 2}, {"b", 2}}, {"/v/b.md.enc"}, "Merged 2 notes"},
    };
    // Each case gets its own fakes and its own ChildWindows, so calls and toasts of one case
    // cannot leak into the next. Of the fixture, the notes a and b are reused.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakePage p;
        FakePlatform pl;
        FakeRegistry r;
        ChildWindows w{p, pl, r};
        const auto c1 = makeNote(QStringLiteral("c"), QStringLiteral("Gamma"));
        p.library = {a, b, c1};
        p.tabs = {c1};
        pl.live = c.live;
        r.entries = c.entries;
        test::wait(w.mergeAllWindows());
        // The ids come from the case's own list, because the platform's live list is expected to
        // be empty by this time.
        for (qint64 id : c.live)
            EXPECT_EQ(pl.methodsTo(id), QStringList{QStringLiteral("close")}) << id;
        EXPECT_TRUE(pl.live.isEmpty());
        EXPECT_EQ(p.opened, c.opened);
        EXPECT_EQ(p.toastTexts(), QStringList{QString::fromUtf8(c.toast)});
    }
}

TEST_F(ChildWindowsTest, BusMessagesOfChildrenReachThePageAndTheMainWindowsOwnAreIgnored) {
    page.library = {a, b};
    page.tabs = {a, b};
    // The second column is the sending window, where 0 stands for the main window: the same
    // note_updated that gives a toast from window 3 gives none from 0. A null error message is
    // treated like a missing one and falls back to "Save failed". An unknown note id, a missing
    // one and an unknown type pass silently.
    const struct {
        const char *type;
        qint64 from;
        const char *data;
        QStringList events;
        QStringList toasts;
    } cases[] = {
        {"user_activity", 3, "{}", {"activity"}, {}},
        {"signal_saving", 3, "{}", {"saving"}, {}},
        {"signal_saved", 3, "{}", {"saved"}, {}},
        {"signal_error", 3, R"({"message":"disk full"})", {"error:disk full"}, {}},
        {"signal_error", 3, R"({"message":null})", {"error:Save failed"}, {}},
        {"signal_error", 3, "{}", {"error:Save failed"}, {}},
        {"note_updated", 3, R"({"note_id":"b"})", {}, {"Note \"Beta\" has been modified in another window"}},
        {"note_updated", 3, R"({"note_id":"zzz"})", {}, {}},
        {"note_updated", 3, "{}", {}, {}},
        {"note_updated", 0, R"({"note_id":"b"})", {}, {}},
        {"user_activity", 0, "{}", {}, {}},
        {"something_else", 3, "{}", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.data);
        // The page is shared by all cases, so both records are emptied first; otherwise each case
        // would also see what the earlier ones left.
        page.events.clear();
        page.toasts.clear();
        test::wait(windows.onWindowMessage(ChildWindowMessage{QString::fromUtf8(c.type), c.from, data(c.data)}));
        EXPECT_EQ(page.events, c.events);
        EXPECT_EQ(page.toastTexts(), c.toasts);
    }
    // An id of the wrong type is not handled like a missing one: the exception has to leave the
    // coroutine and reach the caller through the wait.
    EXPECT_THROW(test::wait(windows.onWindowMessage(
                     ChildWindowMessage{QStringLiteral("note_updated"), 3, data(R"({"note_id":5})")})),
                 std::exception);
}

TEST_F(ChildWindowsTest, TheReloadOfferReadsTheNoteAgainIntoItsTab) {
    QTemporaryDir dir;
    const QString plainFile = dir.filePath(QStringLiteral("plain.md"));
    {
        // The inner scope ends the life of the file object, which closes it and flushes the text
        // before the note is read back.
        QFile f(plainFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Plain changed\nbody");
    }
    auto plain = std::make_shared<NoteEntry>(plainFile, std::make_shared<NoteMeta>(), QString());
    page.library = {a, plain};
    page.tabs = {a, plain};
    // The two notes take different roads: the text of a comes from the page's decrypted texts,
    // looked up by note id, while plain is read from its file on disk. In both, the first line of
    // the text becomes the title.
    page.decrypted.insert(QStringLiteral("a"), QStringLiteral("Alpha changed\ntext"));
    test::wait(windows.onWindowMessage(ChildWindowMessage{QStringLiteral("note_updated"), 2, data(R"({"note_id":"a"})")}));
    ASSERT_EQ(page.toasts.size(), 1);
    EXPECT_EQ(page.toasts[0].options.actionLabel, QStringLiteral("Reload"));
    EXPECT_EQ(page.toasts[0].options.durationMs, 5000);
    // Calling the action stands for a click on "Reload". It hands back no task to wait for, so the
    // result is polled for below, unlike the direct reloadNote calls.
    page.toasts[0].options.onAction();
    ASSERT_TRUE(test::waitUntil([&] { return page.tabs[0]->title() == QStringLiteral("Alpha changed"); }));
    EXPECT_EQ(page.toastTexts().last(), QStringLiteral("Note reloaded"));

    test::wait(windows.reloadNote(1));
    EXPECT_EQ(page.tabs[1]->title(), QStringLiteral("Plain changed"));
    ASSERT_TRUE(QFile::remove(plainFile));
    // Keeping the pointer lets the last check prove that the tab still holds the very same entry,
    // not just one with an equal title.
    const auto before = page.tabs[1];
    test::wait(windows.reloadNote(1));
    EXPECT_EQ(page.toastTexts().last(), QStringLiteral("Reload failed: Note file not found"));
    EXPECT_EQ(page.tabs[1], before) << "the tab keeps its old entry";
}

TEST_F(ChildWindowsTest, ANoteHandedBackBecomesActiveAndItsWindowClosesAfterTheMainWindowCameForward) {
    page.library = {a, b};
    page.tabs = {a, b};
    page.active = 0;
    platform.live = {5, 6};
    QElapsedTimer timer;
    timer.start();
    test::wait(windows.onWindowMessage(ChildWindowMessage{QStringLiteral("open_note"), 5, data(R"({"note_path":"/v/b.md.enc"})")}));
    // The lower bound shows that the handler pauses before it finishes, which leaves the main
    // window time to come forward before the sender closes.
    EXPECT_GE(timer.elapsed(), 90);
    // The note b already sits at index 1, so handing it back moves the active index from 0 to 1
    // and opens no second tab.
    EXPECT_EQ(page.active, 1);
    EXPECT_EQ(platform.mainFocused, 1);
    EXPECT_EQ(platform.methodsTo(5), QStringList{QStringLiteral("close")});

    // A path no library note has: no tab, but the main window comes forward and the sender closes.
    test::wait(windows.onWindowMessage(ChildWindowMessage{QStringLiteral("open_note"), 6, data(R"({"note_path":"/v/zzz.md.enc"})")}));
    // This covers both messages so far: b was activated in its existing tab, and the unknown path
    // opened nothing.
    EXPECT_TRUE(page.opened.isEmpty());
    EXPECT_EQ(platform.mainFocused, 2);
    EXPECT_EQ(platform.methodsTo(6), QStringList{QStringLiteral("close")});

    // A library note not in a tab opens in one.
    page.tabs = {a};
    platform.live = {8};
    test::wait(windows.onWindowMessage(ChildWindowMessage{QStringLiteral("open_note"), 8, data(R"({"note_path":"/v/b.md.enc"})")}));
    EXPECT_EQ(page.opened, QStringList{b->file()});
}

TEST_F(ChildWindowsTest, OpenInAChildWindowAnswersFromTheLiveWindowsAndDropsStaleEntries) {
    // With window 3 alone alive, a is really open, b points at a window that has gone, and m is
    // registered to 0, the main window, which is not a child.
    registry.entries = {{QStringLiteral("a"), 3}, {QStringLiteral("b"), 4}, {QStringLiteral("m"), 0}};
    platform.live = {3};
    EXPECT_TRUE(test::wait(windows.isNoteOpenInChildWindow(QStringLiteral("a"))));
    EXPECT_FALSE(test::wait(windows.isNoteOpenInChildWindow(QStringLiteral("m"))));
    EXPECT_FALSE(test::wait(windows.isNoteOpenInChildWindow(QStringLiteral("zzz"))));
    // The question has a side effect: finding that window 4 is gone also removes the entry for b.
    EXPECT_FALSE(test::wait(windows.isNoteOpenInChildWindow(QStringLiteral("b"))));
    EXPECT_FALSE(registry.lookup(QStringLiteral("b"))) << "the stale entry is gone";
    platform.listingFails = true;
    EXPECT_TRUE(test::wait(windows.isNoteOpenInChildWindow(QStringLiteral("a")))) << "in doubt the note counts as open";

    platform.listingFails = false;
    // The entries are set anew because the question about b has already dropped one. The cleanup
    // must then remove b and keep two: a, whose window lives, and m, although 0 is not among the
    // live child windows.
    registry.entries = {{QStringLiteral("a"), 3}, {QStringLiteral("b"), 4}, {QStringLiteral("m"), 0}};
    test::wait(windows.cleanupStaleWindowRegistry());
    ASSERT_EQ(registry.entries.size(), 2) << registry.entries.first().first.toStdString() << registry.entries.first().second;
    EXPECT_FALSE(registry.lookup(QStringLiteral("b")));
}

TEST_F(ChildWindowsTest, ANoteInABackgroundTabCountsAsEditedOnlyWithTabsOn) {
    page.library = {a, b};
    page.tabs = {a};
    page.active = 0;
    // Both notes have an editor, but a is the active tab. So a counts as edited at once, while b
    // depends on the tabs setting, and in the last step on still having an editor.
    page.editorFiles = {a->file(), b->file()};
    EXPECT_TRUE(windows.isNoteEditing(QStringLiteral("a")));
    page.tabsOn = false;
    EXPECT_FALSE(windows.isNoteEditing(QStringLiteral("b")));
    page.tabsOn = true;
    EXPECT_TRUE(windows.isNoteEditing(QStringLiteral("b")));
    page.editorFiles = {a->file()};
    EXPECT_FALSE(windows.isNoteEditing(QStringLiteral("b")));
}

} // namespace
} // namespace zd
