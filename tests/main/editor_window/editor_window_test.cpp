// The editor child window over a scripted main window: it loads its note through the main
// window (or from a plain file), saves typed text with "write_primary_json", answers and
// sends the window messages, watches the main window's liveness, and closes only after its
// edits are written, staying open with its text when they cannot be.
#include "fake_window_link.h"

#include "core/media/media_test_support.h"
#include "core/overlay/app_toast.h"
#include "main/editor_window/editor_child_window.h"
#include "support/handed_note_tags.h"
#include "models/note/note_meta.h"
#include "services/notes/note_service.h"
#include "services/saving/save_manager.h"
#include "services/vault/attachment_ids.h"
#include "services/vault/auto_lock_activity.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "views/pane/editor_pane.h"
#include "views/editor/image_proxy_builder.h"
#include "views/editor/rich_doc_editor.h"
#include "views/find/find_replace_panel_overlay.h"
#include "views/find/rich_doc_find.h"
#include "views/pane/rich_body.h"
#include "views/print/print_preview_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include "folivane/view/folivane_view.h"

#include <nlohmann/json.hpp>

using namespace zd;
using namespace std::chrono_literals;
using zd::test::FakeWindowLink;
using zd::test::waitUntil;

namespace {

// Drives one EditorWindow per test inside the test process, with FakeWindowLink taking the main
// window's place. A test scripts replies by method name in link.answers, then reads link.requests,
// link.broadcasts, link.calls and link.registry to see what the window sent. The usual path is
// touch() for the note's file, serveVaultNote() for its contents, open() to build and start the
// window, a wait until loadedNote() is set, and then typing, a request through link.handler or a
// message through link.listener. File and answers have to be in place before the step that needs
// them, since loading starts inside open(). The native close is replaced by a counter that hides
// the window, so it can still be inspected afterwards.
void touch(const QString &path, const QByteArray &bytes = "sealed") {
    QFile f(path);
    // A fatal assertion in a helper leaves that helper alone: the failure is recorded, but the
    // calling test runs on with its next line.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file is flushed and closed when f goes out of scope, so the bytes are on disk by the
    // time touch() returns.
    f.write(bytes);
}

// Builds the header and body through NoteService, so the plain files and the "decrypt_note" answer
// carry the text form the application itself writes, with the "---" header that the Markdown test
// looks for.
QString noteText(const QString &title, const QString &body) {
    NoteMeta meta(title);
    return NoteService::instance().serialize(meta, body);
}

class EditorWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The toast is one object for the whole process. A message left by an earlier test would
        // otherwise be read as this test's own by the checks on AppToast::instance().message().
        AppToast::instance().dismiss();
    }
    void TearDown() override {
        // The window holds a pointer to link and callbacks that capture this fixture, so it has to
        // go here, before the fixture's members are destroyed. Deleting a null pointer does
        // nothing, which covers a test that failed before open().
        delete window;
        window = nullptr;
        // A save a failing test left behind must not reach the next window.
        NoteService::instance().clearAllDebounceMetadata();
    }

    // A window for `id`, whose file `fileName` is in the temporary folder.
    EditorWindow &open(const QString &id, const QString &fileName, Clock *clock = nullptr) {
        // The services bind the window to the fixture. A test that depends on elapsed time passes
        // its own clock; the others leave it null.
        EditorWindow::Services services;
        services.link = &link;
        services.clock = clock;
        // The members settings and ui are read at each call, so a test can change them and then
        // send "settings_changed" to have the new values picked up. The counter tells the load at
        // start (1) from the one after the message (2).
        services.loadSettings = [this]() -> QCoro::Task<std::pair<AppSettings, Json>> {
            ++settingsLoads;
            co_return std::pair<AppSettings, Json>(settings, ui);
        };
        services.closeNative = [this] {
            ++nativeCloses;
            // Taken at the moment of closing. A method found in this list was requested before the
            // window went, which a later look at link.requests could not prove.
            closedWithRequests = link.methods(link.requests);
            // Hiding keeps the object alive, so tests can still read its state and its requests
            // after the close; TearDown() deletes it.
            window->hide();
        };
        // The id 7 returns in the expectations: the registry shows "register reg 7", and a bus
        // message whose sender is 7 counts as the window's own. TearDown() deletes the window this
        // pointer holds, so a test opens one window.
        window = new EditorWindow(7, id, dir.filePath(fileName), services);
        window->show();
        window->initState();
        return *window;
    }

    // Serves a vault note: its text through "decrypt_note", its stored document of one
    // paragraph through "read_primary_json".
    void serveVaultNote(const QString &title, const QString &body) {
        // Title and body are captured by value because the answer runs long after this call has
        // returned. Calling serveVaultNote() again replaces both answers, which is how the reload
        // test changes the note under an open window.
        link.answers[QStringLiteral("decrypt_note")] = [=](const Json &) { return Json(toStd(noteText(title, body))); };
        link.answers[QStringLiteral("read_primary_json")] = [=](const Json &) {
            // The document keeps its order in "root", a list of block ids, and the blocks
            // themselves in "blocks" under those ids. Both have to name "b1". Json::array states
            // outright that "root" is a list, as a bare brace list is read as array or object by
            // its shape.
            Json block = {{"id", "b1"}, {"type", "paragraph"}, {"content", {{"text", toStd(body)}}}};
            Json doc = {{"root", Json::array({"b1"})}, {"blocks", {{"b1", block}}}};
            return Json{{"doc", doc}, {"meta", {{"title", toStd(title)}, {"updated_at", 1'700'000'000'000LL}}}};
        };
    }

    // Appends text through real key events. It waits for the input widget, moves the cursor to the
    // end, sends the keys and then waits until the exported Markdown holds the text without its
    // outer spaces. Typing a single space trims to an empty string, which is found in any text, so
    // that call serves to wait for the editor and focus it.
    void typeIntoPane(const QString &typed) {
        ASSERT_TRUE(waitUntil([&] { return window->pane() && window->pane()->body() && window->pane()->body()->inputWidget(); }, 10s));
        QTest::qWait(50);
        window->pane()->body()->focusAtEnd();
        QApplication::processEvents();
        QTest::keyClicks(window->pane()->body()->inputWidget(), typed);
        ASSERT_TRUE(waitUntil([&] { return window->pane()->body()->exportMarkdown().contains(typed.trimmed()); }))
            << "the editor did not take the keys";
    }

    // The texts of every "write_primary_json" request's stored document for the open note (a
    // save an earlier window left behind may go through this window too).
    QStringList writtenDocuments() const {
        QStringList out;
        // The list keeps the order of sending, so last() is the newest write. Each entry is the
        // whole document as text, so a search finds words in any block. Without a window the list
        // is empty.
        for (const auto &r : link.requests)
            if (r.method == QLatin1String("write_primary_json") && window && r.args["note_id"] == toStd(window->noteId()))
                out << QString::fromUtf8(dumpJson(r.args["primary_json"]));
        return out;
    }

    zd::test::HandedNoteTags handedNoteTags;
    QTemporaryDir dir;
    FakeWindowLink link;
    AppSettings settings;
    // An empty object and not null. With it the settings test sees the theme mode "system" before
    // anything is changed.
    Json ui = Json::object();
    int settingsLoads = 0;
    // Zero means the window has not been closed. Tests compare with exactly 1 so that a close that
    // ran twice is noticed too.
    int nativeCloses = 0;
    QStringList closedWithRequests;
    EditorWindow *window = nullptr;
};

// ---------------------------------------------------------------- loading

struct LoadCase {
    const char *name;
    const char *launchFile;  // the path the window is started with
    const char *presentFile; // the file that exists, or null
    // True expects exactly one "decrypt_note" request, false expects none.
    bool asksMainWindow;
    bool loads;
};

class EditorWindowLoad : public EditorWindowTest, public ::testing::WithParamInterface<LoadCase> {};

// Compares the path the window is started with to the file that exists. In the jsonSibling case it
// starts with n1.md.enc while n1.json.enc is on disk: the note still loads through one
// "decrypt_note", and its file() stays n1.md.enc.
TEST_P(EditorWindowLoad, ReadsTheNoteFromItsFileOrThroughTheMainWindow) {
    const LoadCase c = GetParam();
    if (c.presentFile) {
        // A plain note is read from disk by the window, so it needs real note text. For the other
        // files the placeholder bytes are enough, because their text comes from the scripted
        // answer.
        if (QString::fromLatin1(c.presentFile).endsWith(QLatin1String(".md")))
            touch(dir.filePath(QString::fromLatin1(c.presentFile)), noteText(QStringLiteral("Plain"), QStringLiteral("plain body")).toUtf8());
        else
            touch(dir.filePath(QString::fromLatin1(c.presentFile)));
    }
    // Scripted in every case, including those that must not use it. The titles differ, so "Plain"
    // in the window proves the text came from the file and "Sealed" proves it came from the main
    // window.
    serveVaultNote(QStringLiteral("Sealed"), QStringLiteral("sealed body"));
    EditorWindow &w = open(QStringLiteral("n1"), QString::fromLatin1(c.launchFile));
    // Loading ends on success and on failure alike, so this one wait serves both branches below.
    ASSERT_TRUE(waitUntil([&] { return !w.isLoading(); }));
    EXPECT_EQ(link.countOf(link.requests, QStringLiteral("decrypt_note")), c.asksMainWindow ? 1 : 0);
    if (!c.loads) {
        ASSERT_TRUE(w.loadError().has_value());
        // The message names the path the window was started with, not the ".json.enc" sibling that
        // was looked for as well.
        EXPECT_EQ(*w.loadError(), QStringLiteral("Note file not found: ") + dir.filePath(QString::fromLatin1(c.launchFile)));
        auto *shown = w.findChild<QLabel *>(QStringLiteral("editorWindowErrorText"));
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->isVisible());
        EXPECT_EQ(shown->text(), *w.loadError());
        return;
    }
    ASSERT_TRUE(w.loadedNote());
    // The note keeps the launch path even when it was read from its ".json.enc" sibling.
    EXPECT_EQ(w.loadedNote()->file(), dir.filePath(QString::fromLatin1(c.launchFile)));
    EXPECT_EQ(w.windowTitle(), w.loadedNote()->title());
    EXPECT_EQ(w.windowTitle(), c.asksMainWindow ? QStringLiteral("Sealed") : QStringLiteral("Plain"));
}

// The case name becomes part of the test's name, where googletest accepts letters, digits and
// underscores and needs each one to be unique.
INSTANTIATE_TEST_SUITE_P(
    Files, EditorWindowLoad,
    ::testing::Values(LoadCase{"plainFile", "n1.md", "n1.md", false, true},
                      LoadCase{"vaultNote", "n1.md.enc", "n1.md.enc", true, true},
                      LoadCase{"jsonSibling", "n1.md.enc", "n1.json.enc", true, true},
                      LoadCase{"missing", "n1.md.enc", nullptr, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(EditorWindowTest, RetryLoadsTheNoteOnceItsFileIsThere) {
    serveVaultNote(QStringLiteral("Late"), QStringLiteral("late body"));
    EditorWindow &w = open(QStringLiteral("late"), QStringLiteral("late.md.enc"));
    ASSERT_TRUE(waitUntil([&] { return w.loadError().has_value(); }));
    // The file has to appear after the error was seen. Made any earlier, it could let the first
    // load succeed, and the button would not be tested.
    touch(dir.filePath(QStringLiteral("late.md.enc")));
    auto *retry = w.findChild<QPushButton *>(QStringLiteral("editorWindowRetry"));
    ASSERT_NE(retry, nullptr);
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return w.loadedNote() != nullptr; }));
    // A successful load must also clear the old error, or the window would hold a note and a
    // failure at the same time.
    EXPECT_FALSE(w.loadError().has_value());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Late"));
}

// Follows the window's entries in link.registry over its life: registered once the note is loaded,
// then unregistered and cleaned up during the close.
TEST_F(EditorWindowTest, RegistersItsNoteAndUnregistersWhenItCloses) {
    touch(dir.filePath(QStringLiteral("reg.md.enc")));
    serveVaultNote(QStringLiteral("Reg"), QStringLiteral("body"));
    EditorWindow &w = open(QStringLiteral("reg"), QStringLiteral("reg.md.enc"));
    ASSERT_TRUE(waitUntil([&] { return w.loadedNote() != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return link.registry.contains(QStringLiteral("register reg 7")); }));
    ASSERT_TRUE(link.handler);
    // The request's task is awaited, so the whole close has run when this line returns and the
    // checks below need no polling.
    test::wait(link.handler(QStringLiteral("close"), SharedJson(Json::object()), 0), 15s);
    EXPECT_EQ(nativeCloses, 1);
    // mid(1) drops the "register" entry. What remains has to be exactly these two entries in this
    // order: the note is given up first, then the window's own record.
    EXPECT_EQ(link.registry.mid(1), (QStringList{QStringLiteral("unregister reg"), QStringLiteral("cleanup 7")}));
}

// ---------------------------------------------------------------- saving and closing

TEST_F(EditorWindowTest, TypingSavesThroughTheMainWindowAndAnnouncesIt) {
    touch(dir.filePath(QStringLiteral("typed.md.enc")));
    serveVaultNote(QStringLiteral("Typed"), QStringLiteral("first line"));
    EditorWindow &w = open(QStringLiteral("typed"), QStringLiteral("typed.md.enc"));
    ASSERT_TRUE(waitUntil([&] { return w.loadedNote() != nullptr; }));
    typeIntoPane(QStringLiteral(" child words"));
    // No save is asked for here; the typed text has to set one off by itself after its delay. The
    // emptiness check comes first because last() needs an entry to return.
    ASSERT_TRUE(waitUntil([&] {
        const QStringList docs = writtenDocuments();
        return !docs.isEmpty() && docs.last().contains(QStringLiteral("child words"));
    }, 15s)) << link.methods(link.requests).join(QLatin1Char(',')).toStdString();
    // Each write is told to the other windows, for this note.
    ASSERT_TRUE(waitUntil([&] { return link.countOf(link.broadcasts, QStringLiteral("note_updated")) > 0; }));
    for (const auto &b : link.broadcasts)
        if (b.method == QLatin1String("note_updated"))
            EXPECT_EQ(b.args["note_id"], "typed");
}

// The note starts as "first line" and the typed words make it "first line then a second line", so
// a search for "line" has to find two matches. That shows the search covers fresh typing and not
// just the loaded text.
TEST_F(EditorWindowTest, ControlFOpensTheFindBarAndItFindsTheTypedWord) {
    touch(dir.filePath(QStringLiteral("find.md.enc")));
    serveVaultNote(QStringLiteral("Find"), QStringLiteral("first line"));
    EditorWindow &w = open(QStringLiteral("find"), QStringLiteral("find.md.enc"));
    ASSERT_TRUE(waitUntil([&] { return w.loadedNote() != nullptr; }));
    typeIntoPane(QStringLiteral(" then a second line"));
    // Keys sent to the window handle end up at the focus widget. The window therefore has to be
    // active and the editor's input focused before Ctrl+F is sent.
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 5000));
    RichDocEditor *editor = w.pane()->body()->editor();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == w.pane()->body()->inputWidget(); }));
    // As the keyboard sends it: to the window, which hands it to the widget with the focus.
    QTest::keyClick(w.windowHandle(), Qt::Key_F, Qt::ControlModifier);
    FindReplacePanelOverlay *bar = nullptr;
    // The bar can be null at the first look, so it is fetched again on each poll and left in the
    // variable for the lines that follow.
    ASSERT_TRUE(waitUntil([&] { return (bar = editor->find().bar()) && bar->isVisible(); }, 5s)) << "no find bar showed";
    // Focus has to have moved before the letters are sent, or they would be typed into the note
    // and not into the search field.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == bar->queryField(); }, 5s)) << "the find field has no keyboard";
    for (const char key : {'l', 'i', 'n', 'e'})
        QTest::keyClick(w.windowHandle(), key);
    EXPECT_EQ(bar->queryField()->text(), QStringLiteral("line"));
    // "first line" and the typed " then a second line".
    EXPECT_TRUE(waitUntil([&] { return editor->state().find().findMatches().size() == 2; }, 5s))
        << editor->state().find().findMatches().size();
}

TEST_F(EditorWindowTest, CloseWritesTheLastEditsBeforeTheWindowGoes) {
    touch(dir.filePath(QStringLiteral("quit.md.enc")));
    serveVaultNote(QStringLiteral("Quit"), QStringLiteral("start"));
    EditorWindow &w = open(QStringLiteral("quit"), QStringLiteral("quit.md.enc"));
    ASSERT_TRUE(waitUntil([&] { return w.loadedNote() != nullptr; }));
    typeIntoPane(QStringLiteral(" last words"));
    // Closed at once, inside every debounce.
    const bool closed = test::wait(w.cleanupAndClose(), 15s);
    EXPECT_TRUE(closed);
    EXPECT_EQ(nativeCloses, 1);
    // This list was recorded when the native close ran, so finding the write in it proves the
    // order: first written, then gone.
    ASSERT_TRUE(closedWithRequests.contains(QStringLiteral("write_primary_json")));
    const QStringList docs = writtenDocuments();
    ASSERT_FALSE(docs.isEmpty());
    EXPECT_TRUE(docs.last().contains(QStringLiteral("last words")));
}

// Covers a close whose write is refused. cleanupAndClose() answers false, the window and its text
// stay, and the banner gives the reason; a second close of the same window then succeeds.
TEST_F(EditorWindowTest, AFailedWriteKeepsTheWindowOpenWithItsText) {
    touch(dir.filePath(QStringLiteral("full.md.enc")));
    serveVaultNote(QStringLiteral("Full"), QStringLiteral("start"));
    // An answer that throws makes the request fail in the window. The same text is looked for in
    // the banner below, so the reason must travel all the way to the user.
    link.answers[QStringLiteral("write_primary_json")] = [](const Json &) -> Json {
        throw StateError(QStringLiteral("main window gone"));
    };
    EditorWindow &w = open(QStringLiteral("full"), QStringLiteral("full.md.enc"));
    ASSERT_TRUE(waitUntil([&] { return w.loadedNote() != nullptr; }));
    typeIntoPane(QStringLiteral(" unsaved words"));
    const bool closed = test::wait(w.cleanupAndClose(), 20s);
    EXPECT_FALSE(closed);
    EXPECT_EQ(nativeCloses, 0);
    EXPECT_TRUE(w.isVisible());
    // The closing state has to be reset after the failure, so that a later close can start again.
    EXPECT_FALSE(w.closing());
    // Giving up the registration before the write had succeeded would leave an open window that no
    // longer holds its note.
    EXPECT_TRUE(link.registry.filter(QStringLiteral("unregister")).isEmpty()) << "the window still holds its note";
    auto *banner = w.findChild<QLabel *>(QStringLiteral("editorWindowSaveProblem"));
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisible());
    EXPECT_TRUE(banner->text().startsWith(QStringLiteral("Could not save this note: "))) << banner->text().toStdString();
    EXPECT_TRUE(banner->text().contains(QStringLiteral("main window gone")));
    ASSERT_TRUE(w.pane());
    EXPECT_TRUE(w.pane()->body()->exportMarkdown().contains(QStringLiteral("unsaved words")));

    // Once the main window takes writes again, the next close writes and closes.
    link.answers.remove(QStringLiteral("write_primary_json"));
    // The text was typed before the first attempt and nothing was typed since. A write that
    // contains it shows that the failed close kept the edits pending.
    EXPECT_TRUE(test::wait(w.cleanupAndClose(), 20s));
    EXPECT_EQ(nativeCloses, 1);
    EXPECT_TRUE(writtenDocuments().last().contains(QStringLiteral("unsaved words")));
}

TEST_F(EditorWindowTest, PlainNoteFileIsWrittenBeforeClosing) {
    touch(dir.filePath(QStringLiteral("plain.md")), noteText(QStringLiteral("Plain"), QStringLiteral("x")).toUtf8());
    EditorWindow &w = open(QStringLiteral("plain"), QStringLiteral("plain.md"));
    ASSERT_TRUE(waitUntil([&] { return w.loadedNote() != nullptr; }));
    // A source-mode save waits out the save manager's debounce; closing must not drop it.
    auto pendingSave = w.saveManager().save(dir.filePath(QStringLiteral("plain.md")), QStringLiteral("saved by close"));
    // The task is held and not awaited. Awaiting it would sit out the delay, and the test would no
    // longer show that closing writes a save that is still waiting.
    Q_UNUSED(pendingSave);
    EXPECT_TRUE(test::wait(w.cleanupAndClose(), 15s));
    QFile f(dir.filePath(QStringLiteral("plain.md")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The comparison is exact: a source save replaces the whole file, header included.
    EXPECT_EQ(f.readAll(), QByteArray("saved by close"));
}

// Rich edits of a note kept as Markdown text reach its file, its header kept.
TEST_F(EditorWindowTest, TypedTextOfAMarkdownNoteReachesItsFile) {
    const QString path = dir.filePath(QStringLiteral("kept.md"));
    touch(path, noteText(QStringLiteral("Kept"), QStringLiteral("first line")).toUtf8());
    EditorWindow &w = open(QStringLiteral("kept"), QStringLiteral("kept.md"));
    ASSERT_TRUE(waitUntil([&] { return w.loadedNote() != nullptr; }));
    typeIntoPane(QStringLiteral(" child words"));
    // Reads the file anew for each poll. A file that cannot be opened gives an empty text, so the
    // wait simply tries again.
    const auto fileText = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    ASSERT_TRUE(waitUntil([&] { return fileText().contains(QStringLiteral("child words")); }, 20s)) << fileText().toStdString();
    EXPECT_TRUE(fileText().startsWith(QStringLiteral("---"))) << "the header stays";
    EXPECT_TRUE(fileText().contains(QStringLiteral("Kept")));
    // A note kept as plain Markdown has to be written by this window itself; an "encrypt_note"
    // request would mean it was taken for a vault note.
    EXPECT_EQ(link.countOf(link.requests, QStringLiteral("encrypt_note")), 0);
}

struct SaveCase {
    const char *name;
    const char *file;
    // True makes the scripted "encrypt_note" throw, so it takes effect for a vault note and not
    // for a plain file.
    bool fails;
    // The expected signals in their order, after "user_activity" and "note_updated" have been
    // taken out of the sent list.
    QStringList broadcasts;
};

class EditorWindowSave : public EditorWindowTest, public ::testing::WithParamInterface<SaveCase> {};

// Saves through saveNote() and checks both the signals and where the text went. For s3.md.enc the
// refused "encrypt_note" gives "signal_saving" and then "signal_error" carrying "vault locked";
// for s2.md the text lands in the file itself.
TEST_P(EditorWindowSave, SourceSaveTellsTheMainWindowHowItWent) {
    const SaveCase c = GetParam();
    const QString file = QString::fromLatin1(c.file);
    const QString id = NoteEntry::idFromFile(file);
    touch(dir.filePath(file), noteText(QStringLiteral("S"), QStringLiteral("x")).toUtf8());
    serveVaultNote(QStringLiteral("S"), QStringLiteral("x"));
    if (c.fails)
        link.answers[QStringLiteral("encrypt_note")] = [](const Json &) -> Json { throw StateError(QStringLiteral("vault locked")); };
    EditorWindow &w = open(id, file);
    ASSERT_TRUE(waitUntil([&] { return w.loadedNote() != nullptr; }));
    // Loading may have broadcast something already. Clearing here limits both the list and the
    // last() below to this save.
    link.broadcasts.clear();
    test::wait(w.saveNote(QStringLiteral("source text")), 10s);
    QStringList sent = link.methods(link.broadcasts);
    // These two can be sent around a save for reasons of their own, so they are removed before the
    // exact comparison with the expected signals.
    sent.removeAll(QStringLiteral("user_activity"));
    sent.removeAll(QStringLiteral("note_updated"));
    EXPECT_EQ(sent, c.broadcasts);
    if (c.fails) {
        // last() looks at the unfiltered list, so the error signal has to be the final broadcast
        // of the save, with nothing sent after it.
        EXPECT_EQ(link.broadcasts.last().args["message"], "vault locked");
        EXPECT_TRUE(w.saveProblem().contains(QStringLiteral("vault locked")));
    } else if (file.endsWith(QLatin1String(".md.enc"))) {
        ASSERT_EQ(link.countOf(link.requests, QStringLiteral("encrypt_note")), 1);
        // The text goes to the main window exactly as given to saveNote(), and "encrypt_note" has
        // to be the last request made.
        EXPECT_EQ(link.requests.last().args["content"], "source text");
    } else {
        QFile f(dir.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("source text"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Saves, EditorWindowSave,
    ::testing::Values(SaveCase{"vaultNote", "s1.md.enc", false, {QStringLiteral("signal_saving"), QStringLiteral("signal_saved")}},
                      SaveCase{"plainFile", "s2.md", false, {QStringLiteral("signal_saving"), QStringLiteral("signal_saved")}},
                      SaveCase{"refused", "s3.md.enc", true, {QStringLiteral("signal_saving"), QStringLiteral("signal_error")}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the main window's liveness

TEST_F(EditorWindowTest, ThreeMissedPingsCloseTheWindowAndOneAnswerResetsTheCount) {
    touch(dir.filePath(QStringLiteral("live.md.enc")));
    serveVaultNote(QStringLiteral("Live"), QStringLiteral("x"));
    EditorWindow &w = open(QStringLiteral("live"), QStringLiteral("live.md.enc"));
    ASSERT_TRUE(waitUntil([&] { return w.loadedNote() != nullptr; }));
    link.pingsAnswered = false;
    // Two is one short of the limit. Answering again at this point tests that the count starts
    // over, and not merely that the window survives a few misses.
    ASSERT_TRUE(waitUntil([&] { return w.aliveFailures() == 2; }));
    link.pingsAnswered = true;
    // One answered ping brings the count from 2 straight to 0, so the close below needs three new
    // misses in a row.
    ASSERT_TRUE(waitUntil([&] { return w.aliveFailures() == 0; }));
    EXPECT_EQ(nativeCloses, 0);
    link.pingsAnswered = false;
    ASSERT_TRUE(waitUntil([&] { return nativeCloses == 1; }));
    // Pings can go on being missed between the close and this line, so the count may already be
    // above three.
    EXPECT_GE(w.aliveFailures(), 3);
}

TEST_F(EditorWindowTest, AMainWindowThatDiedLeavesTheTextAndSaysItCouldNotSave) {
    touch(dir.filePath(QStringLiteral("dead.md.enc")));
    serveVaultNote(QStringLiteral("Dead"), QStringLiteral("x"));
    EditorWindow &w = open(QStringLiteral("dead"), QStringLiteral("dead.md.enc"));
    ASSERT_TRUE(waitUntil([&] { return w.loadedNote() != nullptr; }));
    typeIntoPane(QStringLiteral(" orphan words"));
    // A dead main window shows itself in two ways, and both are needed here: the missed pings
    // start the close, and the throwing answer makes its write fail.
    link.pingsAnswered = false;
    link.answers[QStringLiteral("write_primary_json")] = [](const Json &) -> Json {
        throw StateError(QStringLiteral("main window not reachable"));
    };
    // The label exists before anything has gone wrong, so it can be fetched once. The wait below
    // also ends when the window closes, so a wrong close is reported at once and not after the
    // full 20 seconds.
    auto *banner = w.findChild<QLabel *>(QStringLiteral("editorWindowSaveProblem"));
    // Three missed pings start the close, whose writes fail: the window stays.
    ASSERT_TRUE(waitUntil([&] { return nativeCloses > 0 || banner->text().endsWith(QStringLiteral("Your text stays in this window.")); }, 20s));
    EXPECT_TRUE(banner->isVisible());
    EXPECT_TRUE(banner->text().startsWith(QStringLiteral("Could not save this note: "))) << banner->text().toStdString();
    EXPECT_EQ(nativeCloses, 0);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.pane()->body()->exportMarkdown().contains(QStringLiteral("orphan words")));
}

// ---------------------------------------------------------------- messages

struct MessageCase {
    const char *name;
    const char *type;
    // The sender's window id. The window under test has id 7, so 7 stands for its own message
    // coming back and 0 for one from elsewhere.
    qint64 from;
    // Null leaves "note_id" out of the message altogether.
    const char *noteId;
    bool hasNotePassword;
    // Whether the notice about a change in another window is expected, compared by its full text.
    bool prompts;
    bool closes;
};

class EditorWindowMessages : public EditorWindowTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(EditorWindowMessages, ReactsToTheBus) {
    const MessageCase c = GetParam();
    touch(dir.filePath(QStringLiteral("msg.md.enc")));
    link.answers[QStringLiteral("decrypt_note")] = [&](const Json &) {
        NoteMeta meta(QStringLiteral("Msg"));
        // The flag is part of the serialized header, so the window learns of the note's own
        // password from the decrypted text, as it would in use.
        meta.hasNp = c.hasNotePassword;
        return Json(toStd(NoteService::instance().serialize(meta, QStringLiteral("x"))));
    };
    EditorWindow &w = open(QStringLiteral("msg"), QStringLiteral("msg.md.enc"));
    ASSERT_TRUE(waitUntil([&] { return w.loadedNote() != nullptr; }));
    ASSERT_TRUE(link.listener);
    Json data = Json::object();
    if (c.noteId)
        data["note_id"] = c.noteId;
    link.listener(WindowBusMessage{QString::fromLatin1(c.type), SharedJson(data), c.from});
    if (c.closes) {
        ASSERT_TRUE(waitUntil([&] { return nativeCloses == 1; }, 10s));
    } else {
        // Where no close is expected there is nothing to wait for. The fixed 300 ms give a wrong
        // close time to happen before the count is checked.
        QTest::qWait(300);
        EXPECT_EQ(nativeCloses, 0);
        EXPECT_TRUE(w.isVisible());
    }
    const auto &toast = AppToast::instance().message();
    // Comparing the text keeps an unrelated toast from counting as the prompt, and has_value() has
    // to come first so that an absent message is not read.
    EXPECT_EQ(toast.has_value() && toast->text == QStringLiteral("Note \"Msg\" has been modified in another window"), c.prompts);
}

// The pairs carry the rules. An update prompts when it comes from another window and names this
// note. "lock_all_notes" closes the window when the note has its own password and leaves it open
// otherwise. The auto-lock and the main window's closing close it even without such a password.
INSTANTIATE_TEST_SUITE_P(
    Bus, EditorWindowMessages,
    ::testing::Values(MessageCase{"updatedElsewhere", "note_updated", 0, "msg", false, true, false},
                      MessageCase{"ownUpdate", "note_updated", 7, "msg", false, false, false},
                      MessageCase{"otherNote", "note_updated", 0, "other", false, false, false},
                      MessageCase{"lockWithoutOwnPassword", "lock_all_notes", 0, nullptr, false, false, false},
                      MessageCase{"lockWithOwnPassword", "lock_all_notes", 0, nullptr, true, false, true},
                      MessageCase{"autoLocked", "vault_auto_locked", 0, nullptr, false, false, true},
                      MessageCase{"mainClosing", "main_window_closing", 0, nullptr, false, false, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(EditorWindowTest, ReloadReadsTheNoteAgain) {
    touch(dir.filePath(QStringLiteral("re.md.enc")));
    serveVaultNote(QStringLiteral("Before"), QStringLiteral("x"));
    EditorWindow &w = open(QStringLiteral("re"), QStringLiteral("re.md.enc"));
    ASSERT_TRUE(waitUntil([&] { return w.loadedNote() != nullptr; }));
    // The new answers have to be in place before the reload is triggered, since it asks for the
    // note again.
    serveVaultNote(QStringLiteral("After"), QStringLiteral("y"));
    link.listener(WindowBusMessage{QStringLiteral("note_updated"), SharedJson(Json{{"note_id", "re"}}), 0});
    ASSERT_TRUE(AppToast::instance().message().has_value());
    ASSERT_TRUE(AppToast::instance().message()->onAction);
    EXPECT_EQ(AppToast::instance().message()->actionLabel.value_or(QString()), QStringLiteral("Reload"));
    // Runs the toast's action directly, so the test depends on what the button does and not on
    // where the toast is drawn.
    AppToast::instance().message()->onAction();
    ASSERT_TRUE(waitUntil([&] { return w.loadedNote()->title() == QStringLiteral("After"); }));
    // The pane has to hold the same entry object as the window. If it kept the first one, pane and
    // window would work on two different notes.
    EXPECT_EQ(w.pane()->entry(), w.loadedNote());
}

TEST_F(EditorWindowTest, SettingsChangedReloadsTheSettingsAndTheTheme) {
    touch(dir.filePath(QStringLiteral("set.md.enc")));
    serveVaultNote(QStringLiteral("Set"), QStringLiteral("x"));
    EditorWindow &w = open(QStringLiteral("set"), QStringLiteral("set.md.enc"));
    // Waiting for exactly one load settles the start, so the second load counted below can be put
    // down to the message.
    ASSERT_TRUE(waitUntil([&] { return settingsLoads == 1 && w.loadedNote() != nullptr; }));
    EXPECT_EQ(w.themeModePref(), QStringLiteral("system"));
    // Both sources change before the message is sent: ui carries the theme, settings carries the
    // language.
    ui = Json{{"seed", "#6495ED"}, {"mode", "dark"}, {"followEditorTint", true}};
    settings.locale = QStringLiteral("de_DE");
    link.listener(WindowBusMessage{QStringLiteral("settings_changed"), SharedJson(Json::object()), 0});
    ASSERT_TRUE(waitUntil([&] { return settingsLoads == 2; }));
    EXPECT_EQ(w.themeModePref(), QStringLiteral("dark"));
    EXPECT_EQ(w.seedColor(), QColor(QStringLiteral("#6495ED")));
    EXPECT_TRUE(w.followEditorTint());
    // The language has to reach texts looked up from now on and also the Retry button, which was
    // built while the old one was in use.
    EXPECT_EQ(w.text("reload"), QStringLiteral("Neu laden"));
    EXPECT_EQ(w.findChild<QPushButton *>(QStringLiteral("editorWindowRetry"))->text(), QStringLiteral("Erneut versuchen"));
    EXPECT_LT(w.palette().color(QPalette::Window).lightnessF(), 0.5) << "the dark theme";
}

TEST_F(EditorWindowTest, UnknownRequestsAnswerNoneAndFlushRequestsWrite) {
    touch(dir.filePath(QStringLiteral("rq.md.enc")));
    serveVaultNote(QStringLiteral("Rq"), QStringLiteral("x"));
    EditorWindow &w = open(QStringLiteral("rq"), QStringLiteral("rq.md.enc"));
    ASSERT_TRUE(waitUntil([&] { return w.loadedNote() != nullptr; }));
    // A request the window does not know is answered with null, not with an exception, so the
    // caller gets a reply.
    EXPECT_TRUE(test::wait(link.handler(QStringLiteral("nonsense"), SharedJson(Json::object()), 0)).get().is_null());
    // Typing the editor still holds is taken along at once, inside every debounce.
    typeIntoPane(QStringLiteral(" typed just now"));
    // The reply has to come after the write. As the task is awaited, nothing may be left pending
    // on the next line, although the text was typed a moment ago.
    test::wait(link.handler(QStringLiteral("flush_primary_json"), SharedJson(Json::object()), 0), 15s);
    EXPECT_FALSE(NoteService::instance().hasPendingPrimaryJson(QStringLiteral("rq")));
    ASSERT_FALSE(writtenDocuments().isEmpty());
    EXPECT_TRUE(writtenDocuments().last().contains(QStringLiteral("typed just now")));
}

// The times run as follows: after the first advance the clock is at 1,020,000 and the press sends;
// at 1,025,000 it sends nothing; at 1,040,000, exactly 20,000 after the first send, it sends
// again. The limit itself therefore already allows a new message.
TEST_F(EditorWindowTest, KeyPressesSendActivityAtMostEveryTwentySeconds) {
    touch(dir.filePath(QStringLiteral("act.md.enc")));
    serveVaultNote(QStringLiteral("Act"), QStringLiteral("x"));
    ManualClock clock(1'000'000);
    EditorWindow &w = open(QStringLiteral("act"), QStringLiteral("act.md.enc"), &clock);
    ASSERT_TRUE(waitUntil([&] { return w.loadedNote() != nullptr; }));
    link.broadcasts.clear();
    clock.advance(20'000); // past any activity the window's start made
    // Shift alone enters no text, so the press counts as activity without changing the note or
    // starting a save.
    const auto press = [&] { QTest::keyClick(&w, Qt::Key_Shift); };
    press();
    clock.advance(5'000);
    press();
    EXPECT_EQ(link.countOf(link.broadcasts, QStringLiteral("user_activity")), 1);
    clock.advance(15'000);
    press();
    EXPECT_EQ(link.countOf(link.broadcasts, QStringLiteral("user_activity")), 2);
}

} // namespace

namespace {

// ---------------------------------------------------------------- links and attachments

TEST_F(EditorWindowTest, AWikiLinkOpensItsNoteInTheMainWindowAndHandsThisNoteBack) {
    touch(dir.filePath(QStringLiteral("wl.md.enc")));
    serveVaultNote(QStringLiteral("Wl"), QStringLiteral("x"));
    // Any title but this one resolves to null, so a request with the wrong title would not lead to
    // the expected navigation.
    link.answers[QStringLiteral("resolve_note_id")] = [](const Json &args) {
        return args["title"] == "Other note" ? Json("other-id") : Json();
    };
    EditorWindow &w = open(QStringLiteral("wl"), QStringLiteral("wl.md.enc"));
    ASSERT_TRUE(waitUntil([&] { return w.loadedNote() != nullptr; }));
    // Loading has sent requests of its own. The list has to be empty here for the exact comparison
    // below to hold.
    link.requests.clear();
    link.broadcasts.clear();
    test::wait(w.openLink(QStringLiteral("Other note")));
    ASSERT_TRUE(waitUntil([&] { return link.countOf(link.requests, QStringLiteral("navigate_to_note")) == 1; }));
    // The order matters: the title is turned into an id first, and the navigation then uses that
    // id, "other-id", not the title.
    EXPECT_EQ(link.methods(link.requests), (QStringList{QStringLiteral("resolve_note_id"), QStringLiteral("navigate_to_note")}));
    EXPECT_EQ(link.requests.last().args["note_id"], "other-id");
    // The broadcast concerns the note that was open here, "wl", and not the link's target. It
    // carries the path as well as the id, which together with the "unregister" entry passes the
    // note on.
    ASSERT_EQ(link.countOf(link.broadcasts, QStringLiteral("open_note")), 1);
    for (const auto &b : link.broadcasts)
        if (b.method == QLatin1String("open_note")) {
            EXPECT_EQ(b.args["note_id"], "wl");
            EXPECT_EQ(b.args["note_path"], toStd(dir.filePath(QStringLiteral("wl.md.enc"))));
        }
    EXPECT_TRUE(link.registry.contains(QStringLiteral("unregister wl")));

    // A web address goes to the main window as it is.
    link.requests.clear();
    test::wait(w.openLink(QStringLiteral("https://example.org/a")));
    // No "resolve_note_id" may come first: a web address is not looked up as a note title.
    ASSERT_EQ(link.methods(link.requests), QStringList{QStringLiteral("open_link")});
    EXPECT_EQ(link.requests.last().args["url"], "https://example.org/a");
    EXPECT_EQ(link.requests.last().args["note_id"], "wl");
}

struct ImportCase {
    const char *name;
    bool fileExists;
    const char *sameAs; // what "find_same_attachment" answers, or null
    bool saveFails;
    // Whether the import returns link text; without it there is nothing to insert into the note.
    bool yieldsLink;
    // Whether "save_attachment" is requested at all. It is true for the failing save too, because
    // the request is made and then refused.
    bool saves;
};

class EditorWindowImport : public EditorWindowTest, public ::testing::WithParamInterface<ImportCase> {};

TEST_P(EditorWindowImport, FilesBecomeAttachmentsThroughTheMainWindow) {
    const ImportCase c = GetParam();
    touch(dir.filePath(QStringLiteral("im.md.enc")));
    serveVaultNote(QStringLiteral("Im"), QStringLiteral("x"));
    // The length is given because the content is not plain text: 17 characters up to the second
    // space and three raw bytes make 20. The last one, 0xff, is not valid UTF-8, so sending the
    // data as a string would damage it.
    const QByteArray bytes("attachment bytes \x01\x02\xff", 20);
    const QString file = dir.filePath(QStringLiteral("report.txt"));
    if (c.fileExists)
        touch(file, bytes);
    Json sentData;
    // Keeps a copy of the sent data for the checks after the import. A null reply means no
    // attachment has this content.
    link.answers[QStringLiteral("find_same_attachment")] = [&](const Json &args) {
        sentData = args["data"];
        return c.sameAs ? Json(c.sameAs) : Json();
    };
    link.answers[QStringLiteral("save_attachment")] = [&](const Json &args) -> Json {
        if (c.saveFails)
            throw StateError(QStringLiteral("disk full"));
        // Checked inside the answer, because this is where the request's arguments arrive.
        EXPECT_EQ(args["allow_alias"], false);
        EXPECT_EQ(args["note_id"], "im");
        return Json("/vault/attachments/stored");
    };
    EditorWindow &w = open(QStringLiteral("im"), QStringLiteral("im.md.enc"));
    ASSERT_TRUE(waitUntil([&] { return w.loadedNote() != nullptr; }));
    const std::optional<QString> linkText = test::wait(w.importAttachmentFromChildWindow(file));
    EXPECT_EQ(linkText.has_value(), c.yieldsLink);
    EXPECT_EQ(link.countOf(link.requests, QStringLiteral("save_attachment")), c.saves ? 1 : 0);
    if (!c.fileExists) {
        EXPECT_EQ(link.countOf(link.requests, QStringLiteral("find_same_attachment")), 0);
        return;
    }
    // The bytes travel as bytes.
    ASSERT_TRUE(sentData.is_binary());
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(sentData.get_binary().data()), qsizetype(sentData.get_binary().size())), bytes);
    if (c.sameAs)
        EXPECT_EQ(*linkText, QStringLiteral("att://") + QString::fromLatin1(c.sameAs));
    else if (c.yieldsLink)
        EXPECT_TRUE(linkText->startsWith(QStringLiteral("att://")) && isOpaqueAttachmentResourceId(linkText->mid(6)))
            << linkText->toStdString();
    if (c.saveFails) {
        ASSERT_TRUE(AppToast::instance().message().has_value());
        EXPECT_EQ(AppToast::instance().message()->text, QStringLiteral("\"report.txt\" could not be inserted — please try again"));
    }
}

INSTANTIATE_TEST_SUITE_P(Attachments, EditorWindowImport,
                         ::testing::Values(ImportCase{"missingFile", false, nullptr, false, false, false},
                                           ImportCase{"sameContentReused", true, "m_fexisting.txt", false, true, false},
                                           ImportCase{"newAttachment", true, nullptr, false, true, true},
                                           ImportCase{"saveFails", true, nullptr, true, false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the note's images

// The main window's attachment store: what the child saves is kept by name and read back.
class EditorWindowAttachments : public EditorWindowTest {
protected:
    // The colour the tests look for on the screen and on the printed page to tell that a picture
    // was drawn.
    static constexpr QColor kPicture = QColor(30, 120, 200);

    // The answers share the map: saving puts the bytes in under the name the window chose, and
    // reading takes them out under the same id. Searching for equal content always finds nothing,
    // so each inserted image is saved anew. A test that wants other behaviour replaces an answer
    // after this call.
    void serveAttachments() {
        link.answers[QStringLiteral("find_same_attachment")] = [](const Json &) { return Json(); };
        link.answers[QStringLiteral("save_attachment")] = [this](const Json &args) -> Json {
            const auto &data = args["data"].get_binary();
            stored[fromStd(args["name"].get<std::string>())] =
                QByteArray(reinterpret_cast<const char *>(data.data()), qsizetype(data.size()));
            return Json("/vault/attachments/" + args["name"].get<std::string>());
        };
        link.answers[QStringLiteral("read_attachment")] = [this](const Json &args) -> Json {
            const QString id = fromStd(args["resource_id"].get<std::string>());
            // An unknown id and a request made for another note both give null, so an image shows
            // just when the window asks with the right note id.
            if (!stored.contains(id) || args["note_id"] != toStd(noteId))
                return Json();
            const QByteArray &bytes = stored[id];
            return Json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        };
    }

    // A vault note of a paragraph and, when `imageId` is set, the image block of that attachment.
    void serveNoteWithImage(const QString &id, const QString &imageId) {
        // Kept for the check in the "read_attachment" answer and for open(), so this function has
        // to run before either is used.
        noteId = id;
        touch(dir.filePath(id + QStringLiteral(".md.enc")));
        serveVaultNote(QStringLiteral("Pic"), QStringLiteral("words"));
        // Replaces the document set by serveVaultNote() and leaves its "decrypt_note" answer in
        // place.
        link.answers[QStringLiteral("read_primary_json")] = [imageId](const Json &) {
            Json doc = {{"root", Json::array({"b1"})},
                        {"blocks", {{"b1", {{"id", "b1"}, {"type", "paragraph"}, {"content", {{"text", "words"}}}}}}}};
            // An empty id gives the paragraph alone. Otherwise "b2" is added to both the order and
            // the blocks; chipCentre() finds the image under that same id.
            if (!imageId.isEmpty()) {
                doc["root"].push_back("b2");
                doc["blocks"]["b2"] = {{"id", "b2"},
                                       {"type", "image"},
                                       {"content", {{"resource_id", toStd(imageId)}, {"url", "att://" + toStd(imageId)}}}};
            }
            return Json{{"doc", doc}, {"meta", {{"title", "Pic"}, {"updated_at", 1'700'000'000'000LL}}}};
        };
    }

    QWidget *editorViewport() const {
        RichBody *body = window && window->pane() ? window->pane()->body() : nullptr;
        // Each layer may still be missing while the window loads. A null result lets the callers
        // go on polling without reading through a null pointer.
        if (!body || !body->editor() || !body->editor()->editorView())
            return nullptr;
        return body->editor()->editorView()->viewport();
    }

    // Pixels of the picture's colour (or another) the editor shows.
    int picturePixelsShown(QColor colour = kPicture) const {
        QWidget *viewport = editorViewport();
        if (!viewport)
            return 0;
        // This draws the viewport as it is now, so a picture scrolled out of sight is not counted.
        const QImage shot = viewport->grab().toImage();
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // The sum is formed first, then compared, and the comparison adds 1 or 0. For the
                // default colour, (35, 125, 205) differs by 15 in total and counts, while (40,
                // 130, 210) differs by 30 and does not.
                n += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                         std::abs(c.blue() - colour.blue()) < 30;
            }
        return n;
    }

    // Copies the matching requests in their order of sending, so first() is the earliest one.
    QList<FakeWindowLink::Sent> requestsFor(const QString &method) const {
        QList<FakeWindowLink::Sent> out;
        for (const auto &r : link.requests)
            if (r.method == method)
                out << r;
        return out;
    }

    QHash<QString, QByteArray> stored;
    // Each test its own note: the drafts a pane keeps outlive its window.
    QString noteId;
};

TEST_F(EditorWindowAttachments, TheNotesImageShowsFromBytesTheMainWindowReads) {
    serveAttachments();
    // Put straight into the store, as an image the main window already has, so nothing needs to be
    // saved first.
    stored[QStringLiteral("m_pic.png")] = test::encodedImage("PNG", 200, 100);
    serveNoteWithImage(QStringLiteral("pic1"), QStringLiteral("m_pic.png"));
    open(noteId, noteId + QStringLiteral(".md.enc"));
    // The picture has 200 by 100, or 20,000 pixels. A quarter of them is enough, which leaves room
    // for scaling and blended edges.
    ASSERT_TRUE(waitUntil([&] { return picturePixelsShown() > 5000; }, 10s)) << "the picture is not drawn";
    const auto reads = requestsFor(QStringLiteral("read_attachment"));
    ASSERT_FALSE(reads.isEmpty());
    EXPECT_EQ(reads.first().args["note_id"], toStd(noteId));
    EXPECT_EQ(reads.first().args["resource_id"], "m_pic.png");
}

TEST_F(EditorWindowAttachments, APastedImageIsStoredThroughTheMainWindowAndShown) {
    serveAttachments();
    serveNoteWithImage(QStringLiteral("pic2"), QString());
    open(noteId, noteId + QStringLiteral(".md.enc"));
    typeIntoPane(QStringLiteral(" "));
    // The starting point: with no picture on view yet, the pixels found later have to come from
    // the paste.
    ASSERT_EQ(picturePixelsShown(), 0);
    const QByteArray png = test::encodedImage("PNG", 200, 100);
    auto *mime = new QMimeData();
    mime->setData(QStringLiteral("image/png"), png);
    // The clipboard takes ownership of the data, so it must not be deleted here.
    QGuiApplication::clipboard()->setMimeData(mime);
    QTest::keyClick(window->pane()->body()->inputWidget(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !stored.isEmpty(); }, 10s)) << "nothing was stored through the main window";
    ASSERT_EQ(stored.size(), 1);
    // The store's key is the name the window made up for the pasted image; the link in the note
    // and the later read have to use the same one.
    const QString id = stored.constBegin().key();
    EXPECT_TRUE(isOpaqueAttachmentResourceId(id)) << id.toStdString();
    const auto saves = requestsFor(QStringLiteral("save_attachment"));
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(saves.first().args["note_id"], toStd(noteId));
    // The image the main window stored is the one the note now shows, read back from there.
    ASSERT_TRUE(waitUntil([&] { return picturePixelsShown() > 5000; }, 10s)) << "the pasted picture is not drawn";
    EXPECT_TRUE(window->pane()->body()->exportMarkdown().contains(id))
        << window->pane()->body()->exportMarkdown().toStdString();
    // Pixels alone could come from bytes the window still held after pasting. A read of this id
    // shows that the picture made the full way through the store.
    bool readBack = false;
    for (const auto &r : requestsFor(QStringLiteral("read_attachment")))
        readBack = readBack || r.args["resource_id"] == toStd(id);
    EXPECT_TRUE(readBack);
}

TEST_F(EditorWindowAttachments, ADroppedImageFileIsStoredThroughTheMainWindowAndShown) {
    serveAttachments();
    serveNoteWithImage(QStringLiteral("pic6"), QString());
    open(noteId, noteId + QStringLiteral(".md.enc"));
    typeIntoPane(QStringLiteral(" "));
    const QByteArray png = test::encodedImage("PNG", 200, 100);
    const QString file = dir.filePath(QStringLiteral("dropped.png"));
    touch(file, png);
    window->dropFiles({file});
    ASSERT_TRUE(waitUntil([&] { return !stored.isEmpty(); }, 10s)) << "nothing was stored through the main window";
    ASSERT_EQ(stored.size(), 1);
    // A dropped file has to be stored byte for byte, not decoded and encoded again.
    EXPECT_EQ(stored.constBegin().value(), png);
    ASSERT_TRUE(waitUntil([&] { return picturePixelsShown() > 5000; }, 10s)) << "the dropped picture is not drawn";
}

// A refused store used to leave the paste waiting forever: the window must come back with
// the note as it was.
TEST_F(EditorWindowAttachments, APasteTheMainWindowRefusesLeavesTheNoteAsItWas) {
    serveAttachments();
    // Has to follow serveAttachments(), which sets the same answer and would overwrite this one.
    link.answers[QStringLiteral("save_attachment")] = [](const Json &) -> Json { throw StateError(QStringLiteral("vault locked")); };
    serveNoteWithImage(QStringLiteral("pic4"), QString());
    open(noteId, noteId + QStringLiteral(".md.enc"));
    typeIntoPane(QStringLiteral(" "));
    // Taken after the space was typed, so the comparison at the end shows the effect of the paste
    // alone.
    const QString before = window->pane()->body()->exportMarkdown();
    auto *mime = new QMimeData();
    mime->setData(QStringLiteral("image/png"), test::encodedImage("PNG", 200, 100));
    QGuiApplication::clipboard()->setMimeData(mime);
    QTest::keyClick(window->pane()->body()->inputWidget(), Qt::Key_V, Qt::ControlModifier);
    // Checked without waiting: the request has to go out while the key press is still being
    // handled.
    ASSERT_EQ(requestsFor(QStringLiteral("save_attachment")).size(), 1);
    // The user hears of it in the editor.
    QLabel *told = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (told = window->findChild<QLabel *>(QStringLiteral("editorToastMessage"))) != nullptr; }))
        << "the refusal was not shown";
    EXPECT_EQ(told->text(), QStringLiteral("The pasted image could not be inserted — please try again"));
    // Gives a late change time to reach the note before it is compared.
    QTest::qWait(100);
    EXPECT_EQ(window->pane()->body()->exportMarkdown(), before);
    EXPECT_TRUE(requestsFor(QStringLiteral("read_attachment")).isEmpty());
    EXPECT_EQ(picturePixelsShown(), 0);
}

// An attachment link is opened by the main window, which holds the attachment.
TEST_F(EditorWindowAttachments, AnAttachmentLinkOpensThroughTheMainWindow) {
    serveAttachments();
    serveNoteWithImage(QStringLiteral("pic5"), QString());
    EditorWindow &w = open(noteId, noteId + QStringLiteral(".md.enc"));
    ASSERT_TRUE(waitUntil([&] { return w.loadedNote() != nullptr; }));
    link.requests.clear();
    // The query part has to survive: the address is passed on whole and not cut down to the
    // attachment's id.
    const QString url = QStringLiteral("att://m_doc.pdf?qx_name=report.pdf");
    test::wait(w.openLink(url));
    ASSERT_EQ(link.methods(link.requests), QStringList{QStringLiteral("open_link")});
    EXPECT_EQ(link.requests.first().args["url"], toStd(url));
    EXPECT_EQ(link.requests.first().args["note_id"], toStd(noteId));
}

// A file in an image block that is no picture shows as a chip. A click on it asks the main
// window, which holds the file, to open it for this note; a program asks here first, and a
// refusal sends nothing.
struct ChipCase {
    const char *name;
    const char *resourceId;
    bool asks;
};

class EditorWindowChip : public EditorWindowAttachments, public ::testing::WithParamInterface<ChipCase> {
protected:
    // Answers where to click, or nothing while the chip is not ready. The image component has to
    // exist, to have found its bytes undrawable and to have been given an area. Until then a click
    // would miss it.
    std::optional<QPoint> chipCentre() const {
        RichBody *body = window && window->pane() ? window->pane()->body() : nullptr;
        folivane::FolivaneView *view = body && body->editor() ? body->editor()->editorView() : nullptr;
        if (!view)
            return std::nullopt;
        // The rectangles below are read from the layout, so it has to be up to date first.
        view->ensureLaidOut();
        auto *chip = dynamic_cast<EncryptedImageComponent *>(view->documentLayout().getViewComponentByNodeId(QStringLiteral("b2")));
        const auto box = view->documentLayout().componentRect(QStringLiteral("b2"));
        if (!chip || !box || chip->state().display() != EncryptedImageWidgetState::Display::notDrawable ||
            chip->contentRect().isEmpty())
            return std::nullopt;
        // The chip's area is relative to its own block. Adding the block's top left corner gives
        // document coordinates, which are then turned into viewport coordinates for the mouse.
        return view->documentToViewport(chip->contentRect().translated(box->topLeft()).center()).toPoint();
    }
    void clickChip() {
        std::optional<QPoint> at;
        ASSERT_TRUE(waitUntil([&] { return (at = chipCentre()).has_value(); }, 10s)) << "no chip";
        // The chip may be clicked twice in one test. Letting the double-click interval pass keeps
        // the second click from being joined to the first.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QTest::mouseClick(editorViewport(), Qt::LeftButton, {}, *at);
    }
    QWidget *question() const {
        // A question that was answered can still exist as a hidden child for a while, so just a
        // visible one counts.
        for (QWidget *w : window->findChildren<QWidget *>(QStringLiteral("executableOpenQuestion")))
            if (w->isVisible())
                return w;
        return nullptr;
    }
};

TEST_P(EditorWindowChip, AClickOnTheChipOpensTheFileThroughTheMainWindow) {
    const ChipCase c = GetParam();
    const QString resourceId = QString::fromLatin1(c.resourceId);
    serveAttachments();
    // Bytes that do not decode as an image, which is what turns the image block into a chip.
    stored[resourceId] = QByteArray("no picture in here");
    serveNoteWithImage(QStringLiteral("chip_") + QString::fromLatin1(c.name), resourceId);
    open(noteId, noteId + QStringLiteral(".md.enc"));
    const QString link = QStringLiteral("att://%1?qx_name=%1").arg(resourceId);
    const auto opened = [&] { return requestsFor(QStringLiteral("open_link")); };
    // Cases that ask go through two rounds: declining first, which must send nothing, and then the
    // same click again with the question accepted.
    if (c.asks) {
        ASSERT_NO_FATAL_FAILURE(clickChip());
        ASSERT_TRUE(waitUntil([&] { return question() != nullptr; })) << "a program opened without asking";
        QTest::mouseClick(question()->findChild<QPushButton *>(QStringLiteral("executableOpenCancel")), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return question() == nullptr; }));
        // A request sent in spite of the refusal gets a moment to show up before the list is
        // checked.
        QTest::qWait(100);
        EXPECT_TRUE(opened().isEmpty()) << "declining still sent the file to be opened";
    }
    ASSERT_NO_FATAL_FAILURE(clickChip());
    if (c.asks) {
        ASSERT_TRUE(waitUntil([&] { return question() != nullptr; }));
        QTest::mouseClick(question()->findChild<QPushButton *>(QStringLiteral("executableOpenOpen")), Qt::LeftButton);
    }
    ASSERT_TRUE(waitUntil([&] { return opened().size() == 1; })) << "the main window was not asked to open it";
    EXPECT_EQ(opened().first().args["url"], toStd(link));
    EXPECT_EQ(opened().first().args["note_id"], toStd(noteId));
    EXPECT_EQ(question(), nullptr);
}

// The capitals in "m_setup.EXE" and "m_tool.AppImage" are part of the test: a program has to be
// recognised whatever the case of its ending.
INSTANTIATE_TEST_SUITE_P(Files, EditorWindowChip,
                         ::testing::Values(ChipCase{"pdf", "m_report.pdf", false}, ChipCase{"desktop", "m_start.desktop", true},
                                           ChipCase{"exe", "m_setup.EXE", true}, ChipCase{"appimage", "m_tool.AppImage", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// This window has no vault: the print preview reads the note's images through the main
// window as the editor does, so the printed page shows the picture.
TEST_F(EditorWindowAttachments, ThePrintPreviewShowsTheImageTheMainWindowReads) {
    serveAttachments();
    stored[QStringLiteral("m_print.png")] = test::encodedImage("PNG", 300, 150);
    serveNoteWithImage(QStringLiteral("pic7"), QStringLiteral("m_print.png"));
    open(noteId, noteId + QStringLiteral(".md.enc"));
    ASSERT_TRUE(waitUntil([&] { return picturePixelsShown() > 5000; }, 10s)) << "the picture is not drawn";
    // The editor has already read the image. Clearing the list makes a read found below the
    // preview's own.
    link.requests.clear();
    auto *print = window->pane()->findChild<QToolButton *>(QStringLiteral("panePrintButton"));
    ASSERT_NE(print, nullptr);
    QTest::mouseClick(print, Qt::LeftButton);
    PrintPreviewDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = window->findChild<PrintPreviewDialog *>()) != nullptr; }));
    // Both conditions are needed: no generation is running before the first one starts either, so
    // the page count shows that there is a result.
    ASSERT_TRUE(waitUntil([&] { return !dialog->isGenerating() && dialog->pageCount() > 0; }, 60s));
    const QImage page = dialog->currentPageImage();
    ASSERT_FALSE(page.isNull());
    int picture = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // The same rule as in picturePixelsShown(): a pixel counts when its three channel
            // differences add up to less than 30.
            picture += std::abs(c.red() - kPicture.red()) + std::abs(c.green() - kPicture.green()) +
                           std::abs(c.blue() - kPicture.blue()) < 30;
        }
    EXPECT_GT(picture, 500) << "the printed page has no picture";
    bool readForPrint = false;
    for (const auto &r : requestsFor(QStringLiteral("read_attachment")))
        readForPrint = readForPrint || r.args["resource_id"] == "m_print.png";
    EXPECT_TRUE(readForPrint) << "the preview did not ask the main window for the image";
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("printPreviewCancel")), Qt::LeftButton);
}

TEST_F(EditorWindowAttachments, AnImageTheMainWindowCannotReadShowsTheFailureBox) {
    serveAttachments();
    // This id is missing from the store, so each read is answered with null.
    serveNoteWithImage(QStringLiteral("pic3"), QStringLiteral("m_gone.png"));
    open(noteId, noteId + QStringLiteral(".md.enc"));
    // Every read is tried again a few times, each through the main window.
    ASSERT_TRUE(waitUntil([&] { return requestsFor(QStringLiteral("read_attachment")).size() >= 4; }, 15s));
    // The grey differs from the picture's colour by 128, 38 and 42, or 208 in total. With a limit
    // of 30 no pixel can count for both, so the two checks do not disturb each other.
    ASSERT_TRUE(waitUntil([&] { return picturePixelsShown(QColor(0x9E, 0x9E, 0x9E)) > 20; })) << "no grey failure box";
    EXPECT_EQ(picturePixelsShown(), 0);
}

} // namespace

namespace {

TEST_F(EditorWindowTest, ALongOperationHereKeepsSendingActivity) {
    touch(dir.filePath(QStringLiteral("hold.md.enc")));
    serveVaultNote(QStringLiteral("Hold"), QStringLiteral("x"));
    ManualClock clock(5'000'000);
    EditorWindow &w = open(QStringLiteral("hold"), QStringLiteral("hold.md.enc"), &clock);
    ASSERT_TRUE(waitUntil([&] { return w.loadedNote() != nullptr; }));
    // Moves the clock past the 20 second limit, so a message would be allowed now. The silence
    // that follows is then due to the missing hold and not to the limit.
    clock.advance(20'000);
    link.broadcasts.clear();
    // No hold: the liveness ticks send nothing.
    QTest::qWait(1'200);
    EXPECT_EQ(link.countOf(link.broadcasts, QStringLiteral("user_activity")), 0);
    const AutoLockActivity::HoldToken hold = AutoLockActivity::instance().acquire(QStringLiteral("export"));
    // The clock stands still, so further ticks stay within the limit and the count remains at one
    // until the next advance.
    ASSERT_TRUE(waitUntil([&] { return link.countOf(link.broadcasts, QStringLiteral("user_activity")) == 1; }));
    clock.advance(20'000);
    ASSERT_TRUE(waitUntil([&] { return link.countOf(link.broadcasts, QStringLiteral("user_activity")) == 2; }));
    // The holds live in an object shared by the whole process; one left behind would make windows
    // of later tests send activity too.
    AutoLockActivity::instance().release(hold);
}

} // namespace

namespace {

TEST_F(EditorWindowTest, TheTitleBarsCloseWritesFirstAndASecondCloseAfterAFailureLetsTheWindowGo) {
    touch(dir.filePath(QStringLiteral("x.md.enc")));
    serveVaultNote(QStringLiteral("X"), QStringLiteral("start"));
    EditorWindow &w = open(QStringLiteral("x"), QStringLiteral("x.md.enc"));
    ASSERT_TRUE(waitUntil([&] { return w.loadedNote() != nullptr; }));
    // Set before the typing, so that no save of these words can succeed ahead of the close.
    link.answers[QStringLiteral("write_primary_json")] = [](const Json &) -> Json { throw StateError(QStringLiteral("refused")); };
    typeIntoPane(QStringLiteral(" kept words"));
    w.close();
    // This ending shows that the attempt to close has given up, which is what lets the next close
    // go through without another write.
    ASSERT_TRUE(waitUntil([&] { return w.saveProblem().endsWith(QStringLiteral("Your text stays in this window.")); }, 20s));
    EXPECT_EQ(nativeCloses, 0);
    EXPECT_TRUE(w.isVisible());
    // The user was told and closes again: the window goes, its unwritten words with it.
    w.close();
    // Checked without waiting: the second close has to take effect at once and not start a new
    // round of writes.
    EXPECT_EQ(nativeCloses, 1);
}

TEST_F(EditorWindowTest, ARenamedTitleReachesTheMainWindowAndTheTitleBar) {
    touch(dir.filePath(QStringLiteral("t.md.enc")));
    serveVaultNote(QStringLiteral("Old"), QStringLiteral("x"));
    EditorWindow &w = open(QStringLiteral("t"), QStringLiteral("t.md.enc"));
    ASSERT_TRUE(waitUntil([&] { return w.loadedNote() != nullptr; }));
    w.onTitleChanged(QStringLiteral("Old"), QStringLiteral("New"));
    // The window's title and the note change within the call itself. The message to the main
    // window may follow later, which is why it is waited for below.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("New"));
    EXPECT_EQ(w.loadedNote()->title(), QStringLiteral("New"));
    // These go to a list of their own, link.calls, where the recorded name carries the prefix "0:"
    // before the method.
    ASSERT_TRUE(waitUntil([&] { return link.countOf(link.calls, QStringLiteral("0:update_note_title")) == 1; }));
    const Json &args = link.calls.last().args;
    EXPECT_EQ(args["note_id"], "t");
    EXPECT_EQ(args["old_title"], "Old");
    EXPECT_EQ(args["new_title"], "New");
}

} // namespace

namespace {

TEST_F(EditorWindowTest, OnceSavesSucceedAgainTheTitleBarsCloseWritesFirstAgain) {
    touch(dir.filePath(QStringLiteral("y.md.enc")));
    serveVaultNote(QStringLiteral("Y"), QStringLiteral("start"));
    EditorWindow &w = open(QStringLiteral("y"), QStringLiteral("y.md.enc"));
    ASSERT_TRUE(waitUntil([&] { return w.loadedNote() != nullptr; }));
    link.answers[QStringLiteral("write_primary_json")] = [](const Json &) -> Json { throw StateError(QStringLiteral("refused")); };
    typeIntoPane(QStringLiteral(" first words"));
    w.close();
    ASSERT_TRUE(waitUntil([&] { return w.saveProblem().endsWith(QStringLiteral("Your text stays in this window.")); }, 20s));
    // The main window takes writes again and the next save goes through.
    link.answers.remove(QStringLiteral("write_primary_json"));
    typeIntoPane(QStringLiteral(" more words"));
    // A save that went through clears the problem. This has to happen before the next close, which
    // would otherwise still count as the second one after a failure and skip the write.
    ASSERT_TRUE(waitUntil([&] { return w.saveProblem().isEmpty(); }, 15s)) << w.saveProblem().toStdString();
    // Typed just before the close, so these words are the ones a close without writing would lose.
    typeIntoPane(QStringLiteral(" final words"));
    w.close();
    ASSERT_TRUE(waitUntil([&] { return nativeCloses == 1; }, 20s));
    EXPECT_TRUE(writtenDocuments().last().contains(QStringLiteral("final words")));
}

} // namespace

namespace {

TEST_F(EditorWindowTest, AWikiLinkTypedHereAsksNoLibraryThisWindowDoesNotHave) {
    touch(dir.filePath(QStringLiteral("wk.md.enc")));
    serveVaultNote(QStringLiteral("Wk"), QStringLiteral("x"));
    EditorWindow &w = open(QStringLiteral("wk"), QStringLiteral("wk.md.enc"));
    ASSERT_TRUE(waitUntil([&] { return w.loadedNote() != nullptr; }));
    typeIntoPane(QStringLiteral(" see [[Wk"));
    // Nothing is expected to appear, so there is no condition to poll for. The pause gives a
    // lookup started by "[[" time to run before the text is checked.
    QTest::qWait(300);
    EXPECT_TRUE(w.pane()->body()->exportMarkdown().contains(QStringLiteral("see [[Wk")));
}

} // namespace
