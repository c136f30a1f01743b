// A main window with an open vault (this test) and a child window process that edits its
// notes through it.
#include "services/windows/window_session.h"

#include "import/markdown_importer.h"
#include "models/note/note_entry.h"
#include "models/note/note_meta.h"
#include "services/files/file_service.h"
#include "services/notes/note_resolver.h"
#include "services/notes/signal_service.h"
#include "services/vault_ipc/vault_ipc.h"
#include "services/windows/window_requests.h"
#include "unlocked_vault_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QProcess>

using namespace zd;
using namespace std::chrono_literals;

namespace {

// Plays the main window within the test process: it puts the fixture's unlocked vault behind the
// request handlers and lets WindowIpc start real child processes. Requests travel in both
// directions, since a test calls the child and the child calls back into these handlers to reach
// the vault.
class SessionTest : public test::UnlockedVaultTest {
protected:
    void SetUp() override {
        UnlockedVaultTest::SetUp();
        // The handlers work on the vault held by FileService, so it has to be in place before a
        // child can ask for anything.
        FileService::instance().injectRepo(repo.get(), vault);
        WindowRequestHome home;
        home.emitSaving = [this] { emitted << "saving"; };
        home.emitSaved = [this] { emitted << "saved"; };
        home.emitError = [this](const QString &m) { emitted << "error " + m; };
        // Held by the fixture because the session is given a reference to it, and children may
        // send requests throughout the test.
        handlers = std::make_unique<WindowRequestHandlers>(WindowRequestStore::openVault(MarkdownImporter::instance()), home);
        QString error;
        ASSERT_TRUE(startMainWindowSession(*handlers, &error)) << error.toStdString();
        // The build defines this macro as the path of the peer program, which is started in place
        // of the real application.
        WindowIpc::instance().setChildProgram(QStringLiteral(ZD_WINDOW_SESSION_PEER));
        NoteService::instance().primaryJsonEnabledReader = []() -> QCoro::Task<bool> { co_return true; };
    }
    void TearDown() override {
        // Children go first: one that is still running could send requests while the vault is
        // being taken away. Each gets up to five seconds to end.
        for (qint64 id : WindowIpc::instance().childWindowIds()) {
            QProcess *p = WindowIpc::instance().childProcess(id);
            p->kill();
            p->waitForFinished(5'000);
        }
        // Detached before the base class tears down, so that FileService is not left pointing at a
        // repository that is gone.
        FileService::instance().injectRepo(nullptr, QString());
        UnlockedVaultTest::TearDown();
    }

    // The request's own limit of 20 seconds is shorter than the 30 seconds of the outer wait, so a
    // silent child shows up as a failed call and not as a stuck test.
    QVariant callChild(qint64 id, const QString &method, QVariantMap args = {}) {
        return test::wait(WindowIpc::instance().invoke(id, method, std::move(args), 20s), 30s);
    }

    // Only WindowCallError is turned into text; the fixed marker makes an unexpected success
    // visible in the comparison.
    QString childFailure(qint64 id, const QString &method, QVariantMap args) {
        try {
            callChild(id, method, std::move(args));
        } catch (const WindowCallError &e) {
            return e.message();
        }
        return QStringLiteral("<no failure>");
    }

    std::unique_ptr<WindowRequestHandlers> handlers;
    QStringList emitted;
};

} // namespace

TEST_F(SessionTest, AChildWindowsSaveLandsInTheVaultThroughTheMainWindow) {
    const IndexRecord record = test::wait(repo->notes().create(QStringLiteral("note"), {}, QStringLiteral("Before")));
    // The ids in this JSON are placeholders: the peer does not use them and gets the real note id
    // with each request.
    const qint64 child = WindowIpc::instance().createWindow(QStringLiteral(R"({"type":"editor","note_id":"x","note_path":"x"})"));
    // The document has no metadata, so the title "After" can only come from the separate argument.
    const QString doc = R"({"root":["b1"],"blocks":{"b1":{"id":"b1","type":"paragraph","content":{"text":"typed in the child"},"attrs":{}}}})";
    callChild(child, "save_document", {{"note_id", record.id}, {"title", "After"}, {"doc", doc}});

    // Read straight from the repository, past the handlers, to prove what was really stored.
    const std::optional<Json> stored = test::wait(repo->notes().readPrimaryJson(record.id));
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["meta"]["title"], "After");
    EXPECT_NE(stored->dump().find("typed in the child"), std::string::npos);
    // The index keeps its own copy of the title, which the same save must have updated from
    // "Before".
    EXPECT_EQ(test::wait(repo->index().getRecord(record.id)).title, "After");
    // One save gives exactly one pair of signals, and in this process, not in the child's.
    EXPECT_EQ(emitted, (QStringList{"saving", "saved"}));
    // And it reads back through the main window.
    EXPECT_EQ(callChild(child, "read_title", {{"note_id", record.id}}).toString(), "After");

    // The main window's flush barrier reaches the child.
    test::wait(NoteService::instance().flushAllPrimaryJsonBarrier());
    // Exactly one: the barrier asked the child once, and the earlier save flushed through a path
    // that is not counted.
    EXPECT_EQ(callChild(child, "flushes").toInt(), 1);
}

TEST_F(SessionTest, ALegacyTextSavedFromAChildIsWrittenOrTheChildHearsTheFailure) {
    const IndexRecord record = test::wait(repo->notes().create(QStringLiteral("note"), {}, QStringLiteral("Legacy")));
    const qint64 child = WindowIpc::instance().createWindow(QStringLiteral(R"({"type":"editor","note_id":"x","note_path":"x"})"));
    callChild(child, "save_text", {{"note_id", record.id}, {"text", "---\ntitle: Legacy\n---\nwritten from the child\n"}});
    // The legacy text ends up inside the note's structured document, so its body is searched for
    // there.
    const std::optional<Json> stored = test::wait(repo->notes().readPrimaryJson(record.id));
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->dump().find("written from the child"), std::string::npos);

    // With no vault open the child's save fails with the main window's reason.
    FileService::instance().injectRepo(nullptr, QString());
    // Compared with contains because the child's client puts its own words around the main
    // window's reason.
    EXPECT_TRUE(childFailure(child, "save_text", {{"note_id", record.id}, {"text", "lost?"}}).contains("FileService not initialized"));
}

TEST_F(SessionTest, AChildWindowsAttachmentsAndLockChecksGoThroughTheMainWindow) {
    const IndexRecord record = test::wait(repo->notes().create(QStringLiteral("note"), {}, QStringLiteral("Pictures")));
    const qint64 child = WindowIpc::instance().createWindow(QStringLiteral(R"({"type":"editor","note_id":"x","note_path":"x"})"));
    // The length is given explicitly: one byte for the escape and 16 for the text after it.
    const QByteArray png("\x89PNG fake picture", 17);
    const QVariantMap out = callChild(child, "vault_ipc", {{"note_id", record.id}, {"bytes", png}}).toMap();
    EXPECT_FALSE(out.value("saved").toString().isEmpty());
    EXPECT_EQ(test::wait(repo->notes().readAttachment(record.id, "a1.png")), png) << "stored in the main window's vault";
    EXPECT_EQ(out.value("read").toByteArray(), png);
    // The match is reported by the attachment's name, the same one used to read it back.
    EXPECT_EQ(out.value("same").toString(), "a1.png");
    // Other bytes must not match, although the extension is the same.
    EXPECT_TRUE(out.value("other").isNull());
    EXPECT_EQ(out.value("locked"), false);
    EXPECT_EQ(out.value("lockedEmpty"), false);
    EXPECT_EQ(out.value("lockedSync"), true) << "a child window cannot tell at once";
    // No decoration exists under that hash, and this comes back as null rather than as a failure.
    EXPECT_TRUE(out.value("blob").isNull());
}

TEST(VaultIpcReplies, RepliesBecomeBytes) {
    EXPECT_EQ(VaultIpc::asBytes(QByteArray("ab")), QByteArray("ab"));
    // Bytes may also arrive as a list of numbers: 97, 98, 0 become "ab" and a zero byte. The
    // expected value needs its length of 3, or it would end before the zero.
    EXPECT_EQ(VaultIpc::asBytes(QVariantList{97, 98, 0}), QByteArray("ab\0", 3));
    EXPECT_EQ(VaultIpc::asBytes(QVariant()), std::nullopt);
    // Text is refused rather than encoded, so a reply of the wrong type cannot pass for data.
    EXPECT_EQ(VaultIpc::asBytes(QStringLiteral("ab")), std::nullopt);
}

// Uses the default home hooks, which answer from this process's note resolver and signal service.
// With the vault closed, resolving titles and ids still works, while a write fails but is
// signalled all the same.
TEST(WindowRequestDefaults, TitlesIdsAndSaveSignalsComeFromThisProcess) {
    auto meta = std::make_shared<NoteMeta>(QStringLiteral("Groceries"));
    auto entry = std::make_shared<NoteEntry>(QStringLiteral("n5.md.enc"), meta, QString());
    // The function turns a file name into a note id, so "n5.md.enc" is found as "n5".
    NoteResolver::instance().rebuild({entry}, [](const QString &file) { return QString(file).remove(".md.enc"); });
    WindowRequestStore store;
    store.isOpen = [] { return false; };
    WindowRequestHandlers handlers(store, WindowRequestHome::processDefaults());
    EXPECT_EQ(test::wait(handlers.handle("resolve_note_title", {{"note_id", "n5"}}, 1)), "Groceries");
    // The lookup ignores case: "groceries" finds "Groceries".
    EXPECT_EQ(test::wait(handlers.handle("resolve_note_id", {{"title", "groceries"}}, 1)), "n5");
    EXPECT_TRUE(test::wait(handlers.handle("resolve_note_id", {{"title", "other"}}, 1)).isNull());

    // Starts from a known state, and events already queued are handled before the listener is
    // connected, so that only this test's signals are collected.
    SignalService::instance().emitSignal(SignalType::Idle);
    QCoreApplication::processEvents();
    QStringList shown;
    QObject context;
    QObject::connect(&SignalService::instance(), &SignalService::stateChanged, &context, [&](SignalStatePtr state) {
        // A state without a message leaves just the number and a space, as the expected "Saving"
        // entry shows.
        shown << QString::number(int(state->type)) + " " + state->message.value_or(QString());
    });
    EXPECT_THROW(test::wait(handlers.handle("write_primary_json", {{"note_id", "n5"}, {"primary_json", QVariantMap()}}, 1)),
                 StateError);
    // The states may arrive through the event loop after the call has failed, so the test waits
    // for both before comparing them.
    EXPECT_TRUE(test::waitUntil([&] { return shown.size() >= 2; }));
    EXPECT_EQ(shown, (QStringList{QString::number(int(SignalType::Saving)) + " ",
                                  QString::number(int(SignalType::Error)) + " Save failed"}));
    // The resolver and the signal service are shared by the whole process, so both are reset for
    // the tests that follow.
    NoteResolver::instance().clearForTesting();
    SignalService::instance().emitSignal(SignalType::Idle);
}
