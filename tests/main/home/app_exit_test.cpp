// Quitting and going to the background: the exit waits for every write however long it
// takes (with a notice after 3 s), quits early only after the user saw a failure, asks
// once, answers the host's quit request only once everything is written, and a real
// draft pending at quit reaches its file; disposing clears the private temporary folder.
#include "core/platform/host_channels.h"
#include "main/startup/app_exit.h"
#include "services/saving/note_drafts.h"
#include "services/saving/secure_temp_manager.h"
#include "support/qcoro_wait.h"
#include "utils/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace zd;
using zd::test::wait;

namespace {

// One exit request as the tests see it. `response` is stored before `done` is set, so a test that
// has checked `done` may dereference `response`.
struct Watched {
    bool done = false;
    std::optional<ExitResponse> response;
};

// Lets queued coroutine steps and events run. The number of rounds is fixed, so with a write still
// held at a gate it returns and the test can check the waiting state instead of hanging.
void settle() {
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

// Runs the exit controller with scripted hooks. A null gate lets its hook run straight through; a
// gate set by the test holds the hook until `complete()`. The hooks capture the fixture, so each
// controller is a local of the test body and is gone before these members are.
class AppExitTest : public ::testing::Test {
protected:
    AppExitController::Hooks hooks() {
        AppExitController::Hooks h;
        h.mainWindow = [this]() -> QWidget * { return &window; };
        h.shown = [] { return true; };
        h.confirmQuit = [this]() -> QCoro::Task<bool> {
            ++asked;
            // With a gate set the quit question stays open, which is how a test gets a second
            // request in while the first is still asking.
            if (confirmGate)
                co_await Completion::wait(confirmGate);
            co_return confirmAnswer;
        };
        h.showProgress = [this](bool shown) { progress << shown; };
        h.askQuitAfterFailure = [this](QStringList errors) -> QCoro::Task<bool> {
            failuresSeen << errors;
            co_return quitAfterFailure;
        };
        h.flushAllActiveEditorDrafts = [this] { ++editorFlushes; };
        // The only write is counted before it waits at the gate, so `flushRuns` tells how many
        // writes have started, not how many have ended.
        h.flushes = {{"slow", [this]() -> QCoro::Task<void> {
                          ++flushRuns;
                          if (writeGate)
                              co_await Completion::wait(writeGate);
                          if (failuresLeft > 0) {
                              // Counted down before the throw, so each failure is used up once:
                              // with 2 left, runs one and two throw and run three succeeds.
                              --failuresLeft;
                              throw IoError("disk full");
                          }
                      }}};
        return h;
    }
    // Starts an exit request without waiting for its answer. The returned copy is a snapshot taken
    // after `settle()`; a test that completes a gate later has to read the outcome through
    // `last()`, which shares the object the coroutine writes to.
    Watched request(AppExitController &c) {
        auto w = std::make_shared<Watched>();
        // The lambda captures nothing and gets its data as parameters, because parameters are
        // copied into the coroutine frame while captures would vanish with this temporary lambda
        // at the first suspension.
        [](AppExitController *c, std::shared_ptr<Watched> w) -> QCoro::Task<void> {
            w->response = co_await c->didRequestAppExit();
            w->done = true;
        }(&c, w);
        settle();
        m_watched.append(w);
        return *w;
    }
    // The newest request, still updated while its coroutine runs. It needs at least one earlier
    // `request()`, since the list must not be empty.
    std::shared_ptr<Watched> last() const { return m_watched.last(); }

    // Time for the three-second notice moves only when a test advances it, so no test has to
    // sleep. It is handed over by address and has to outlive the controller.
    ManualClock clock{1'700'000'000'000};
    QWidget window;
    int asked = 0;
    bool confirmAnswer = true;
    CompletionPtr confirmGate;
    CompletionPtr writeGate;
    int failuresLeft = 0;
    bool quitAfterFailure = false;
    int flushRuns = 0;
    int editorFlushes = 0;
    QList<bool> progress;
    QList<QStringList> failuresSeen;
    QList<std::shared_ptr<Watched>> m_watched;
};

TEST_F(AppExitTest, QuitWaitsForASlowWriteAndShowsProgressAfterThreeSeconds) {
    AppExitController c(hooks(), &clock);
    window.show();
    writeGate = std::make_shared<Completion>();
    request(c);
    EXPECT_FALSE(window.isVisible()) << "the window hides while writes finish";
    EXPECT_EQ(editorFlushes, 1);
    // One millisecond short of the limit nothing may show; the next step makes it exactly 3000 ms
    // and the notice is due.
    clock.advance(2999);
    EXPECT_TRUE(progress.isEmpty());
    clock.advance(1);
    EXPECT_EQ(progress, QList<bool>{true});
    // Another minute passes with the write still held. It must neither end the quit nor show the
    // notice again: the final list holds a single true followed by a single false.
    clock.advance(60'000);
    settle();
    EXPECT_FALSE(last()->done) << "a slow write is waited for, however long";
    writeGate->complete();
    settle();
    ASSERT_TRUE(last()->done);
    EXPECT_EQ(*last()->response, ExitResponse::exit);
    EXPECT_EQ(progress, QList<bool>({true, false}));
    EXPECT_TRUE(c.appExitGuard().authorised());
}

// Without a host of its own, the notice is a small window of the app that the user sees while
// the main window is hidden.
TEST_F(AppExitTest, TheProgressNoticeIsAWindowShownAfterThreeSecondsAndHiddenWhenWritten) {
    AppExitController::Hooks h = hooks();
    // Without this hook the controller has to put up its own window, which the test finds by
    // object name.
    h.showProgress = nullptr;
    AppExitController c(std::move(h), &clock);
    window.show();
    writeGate = std::make_shared<Completion>();
    request(c);
    // Looks the notice up afresh on each call, because it may not exist before the limit and may
    // be gone after the writes. Both checks for "not shown" therefore accept a missing window as
    // well as a hidden one.
    const auto notice = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("exitProgress"))
                return qobject_cast<QLabel *>(w);
        return static_cast<QLabel *>(nullptr);
    };
    clock.advance(2999);
    EXPECT_TRUE(!notice() || !notice()->isVisible());
    clock.advance(1);
    ASSERT_NE(notice(), nullptr);
    EXPECT_TRUE(notice()->isVisible());
    EXPECT_FALSE(notice()->text().isEmpty());
    writeGate->complete();
    settle();
    ASSERT_TRUE(last()->done);
    EXPECT_FALSE(notice() && notice()->isVisible());
}

TEST_F(AppExitTest, FailureIsShownAndTriedAgainBeforeQuittingAnyway) {
    AppExitController c(hooks(), &clock);
    // Two failures give three runs: the first two throw and each raises a question, the third
    // succeeds and ends the flush without asking.
    failuresLeft = 2;
    quitAfterFailure = false; // "Try again" each time
    request(c);
    ASSERT_EQ(failuresSeen.size(), 2);
    EXPECT_TRUE(failuresSeen[0].first().contains("disk full"));
    EXPECT_EQ(flushRuns, 3) << "tried again until the writes succeeded";
    ASSERT_TRUE(last()->done);
    EXPECT_EQ(*last()->response, ExitResponse::exit);

    // A failure the user chose to quit over ends the flush.
    quitAfterFailure = true;
    // A new controller is needed, because one that has already confirmed an exit answers further
    // requests at once without flushing.
    AppExitController c2(hooks(), &clock);
    // More failures than one run can use up, so a wrongly repeated flush would show as a second
    // question or a second run.
    failuresLeft = 100;
    failuresSeen.clear();
    flushRuns = 0;
    request(c2);
    ASSERT_TRUE(last()->done);
    EXPECT_EQ(failuresSeen.size(), 1);
    EXPECT_EQ(flushRuns, 1);
}

// The open note's own save (its debounce still running when the quit comes) is one of the
// writes the quit waits for; when it fails, the user sees it before the app quits.
TEST_F(AppExitTest, QuitSavesTheOpenNoteWithUnsavedChangesAndWaitsForIt) {
    // `saves` and `dialogs` are the expected counts. For an unsaved note each failed attempt adds
    // one question and one more save, so one failure means 2 saves and 1 dialog; a clean note is
    // not saved at all.
    struct Case {
        const char *name;
        bool dirty;
        int failures;
        int saves, dialogs;
    } cases[] = {
        {"nothing unsaved", false, 0, 0, 0},
        {"unsaved changes", true, 0, 1, 0},
        {"a save that fails once", true, 1, 2, 1},
    };
    for (const Case &k : cases) {
        bool dirty = k.dirty;
        int failures = k.failures, saves = 0;
        // Each case gets a closed gate of its own. Once completed it lets later waits through, so
        // the retry after a failed save does not stop here again.
        auto saveGate = std::make_shared<Completion>();
        AppExitController::Hooks h = hooks();
        h.currentNoteDirty = [&dirty] { return dirty; };
        h.saveCurrentNote = [&]() -> QCoro::Task<bool> {
            ++saves;
            co_await Completion::wait(saveGate);
            if (failures > 0) {
                --failures;
                // A failed save reports false and leaves `dirty` set, which is what makes the next
                // attempt save the note again.
                co_return false;
            }
            dirty = false;
            co_return true;
        };
        failuresSeen.clear();
        quitAfterFailure = false;
        AppExitController c(std::move(h), &clock);
        request(c);
        // Only an unsaved note can hold the quit at the gate; in the clean case nothing waits
        // there and the request may already be answered.
        if (k.dirty) {
            EXPECT_FALSE(last()->done) << k.name << ": the quit waits for the note's save";
        }
        saveGate->complete();
        settle();
        ASSERT_TRUE(last()->done) << k.name;
        EXPECT_EQ(*last()->response, ExitResponse::exit) << k.name;
        EXPECT_EQ(saves, k.saves) << k.name;
        EXPECT_FALSE(dirty) << k.name;
        ASSERT_EQ(failuresSeen.size(), k.dialogs) << k.name;
        if (k.dialogs) {
            // The failure text has to tell the user that it is the note that was not saved.
            EXPECT_TRUE(failuresSeen[0].join(" ").contains("note")) << k.name;
        }
    }
}

TEST_F(AppExitTest, GoingToTheBackgroundSavesTheOpenNoteOnce) {
    bool dirty = true;
    int saves = 0;
    auto h = hooks();
    h.currentNoteDirty = [&dirty] { return dirty; };
    auto saveGate = std::make_shared<Completion>();
    h.saveCurrentNote = [&]() -> QCoro::Task<bool> {
        ++saves;
        co_await Completion::wait(saveGate);
        dirty = false;
        co_return true;
    };
    AppExitController c(std::move(h), &clock);
    c.didChangeAppLifecycleState(AppLifecycleState::inactive);
    settle();
    // The depth counts background flushes still running, so 1 here shows that the flush has
    // started and has not ended ahead of the save.
    EXPECT_EQ(c.bgFlushCoordinator().depth(), 1) << "the background flush waits for the note's save";
    saveGate->complete();
    settle();
    EXPECT_EQ(saves, 1);
    // The regular writes run once as well, beside the save of the open note.
    EXPECT_EQ(flushRuns, 1);
    EXPECT_EQ(c.bgFlushCoordinator().depth(), 0);
}

TEST_F(AppExitTest, CancelFlushesNothingAndASecondRequestWhileAskingIsCancelled) {
    AppExitController c(hooks(), &clock);
    confirmGate = std::make_shared<Completion>();
    confirmAnswer = false;
    request(c);
    // The first request is still held at the question, so this one is answered with cancel at once
    // and `asked` stays at 1.
    request(c);
    ASSERT_TRUE(last()->done);
    EXPECT_EQ(*last()->response, ExitResponse::cancel);
    EXPECT_EQ(asked, 1);
    confirmGate->complete();
    settle();
    // The first request gets its own answer only now, from the user's refusal, and the refusal
    // must start no write and authorise no exit.
    EXPECT_EQ(*m_watched.first()->response, ExitResponse::cancel);
    EXPECT_EQ(flushRuns, 0);
    EXPECT_FALSE(c.appExitGuard().authorised());

    // Without the gate the question is answered immediately, so the next request runs through to
    // its end inside `request()`.
    confirmGate.reset();
    confirmAnswer = true;
    request(c);
    EXPECT_EQ(*last()->response, ExitResponse::exit);
    // The exit is already authorised, so this request is answered without a question or another
    // flush. The two questions counted are the refused one and the confirmed one.
    request(c);
    EXPECT_EQ(*last()->response, ExitResponse::exit);
    EXPECT_EQ(asked, 2) << "after a confirmed exit no one is asked again";
    EXPECT_EQ(flushRuns, 1);
}

TEST_F(AppExitTest, OverlappingBackgroundFlushesSignalOnceWhenTheLastEnds) {
    auto h = hooks();
    int signalled = 0;
    h.notifyBackgroundFlushComplete = [&signalled]() -> QCoro::Task<void> {
        ++signalled;
        co_return;
    };
    AppExitController c(std::move(h), &clock);
    writeGate = std::make_shared<Completion>();
    c.didChangeAppLifecycleState(AppLifecycleState::hidden);
    EXPECT_EQ(flushRuns, 0) << "hidden alone flushes nothing";
    // Both states arrive while the write is held, so two flushes overlap. The counts are read
    // without `settle()`, which means each flush must start its write within the state call
    // itself.
    c.didChangeAppLifecycleState(AppLifecycleState::inactive);
    c.didChangeAppLifecycleState(AppLifecycleState::paused);
    EXPECT_EQ(flushRuns, 2);
    EXPECT_EQ(c.bgFlushCoordinator().depth(), 2);
    writeGate->complete();
    settle();
    EXPECT_EQ(c.bgFlushCoordinator().depth(), 0);
    // Two flushes ended but one signal was sent: it belongs to the moment the depth returns to 0,
    // not to each flush.
    EXPECT_EQ(signalled, 1);
}

// The host asks "shouldTerminate" on every way out; App answers no, flushes, then calls
// "terminate".
struct FakeHost {
    // Filled in by `setHandler` and called by `ask`; it stays null until the app has registered,
    // so a test checks it before asking.
    ZdAppHandlerFn handler = nullptr;
    void *handlerCtx = nullptr;
    QStringList calls;
    // Plays the host's side of a call from the app. It notes the call as "channel:method", with
    // "?" for a call that cannot be decoded, and replies with success before it returns.
    static void invoke(void *ctx, const char *channel, const char *data, size_t size, ZdReplyFn reply, void *replyCtx) {
        auto *self = static_cast<FakeHost *>(ctx);
        const auto call = channel::decodeCall(QByteArray(data, qsizetype(size)));
        self->calls << QString::fromUtf8(channel) + ":" + (call ? call->method : QString("?"));
        const QByteArray out = channel::encodeReply(channel::Reply::success(QVariant()));
        reply(replyCtx, out.constData(), out.size());
    }
    // The channel name is ignored, so the handler kept is the one registered last, whatever
    // channel it was meant for.
    static void setHandler(void *ctx, const char *, ZdAppHandlerFn fn, void *appCtx) {
        auto *self = static_cast<FakeHost *>(ctx);
        self->handler = fn;
        self->handlerCtx = appCtx;
    }
    // Sends a question from the host to the app and returns the decoded answer. The reply callback
    // copies the bytes into a local that is read as soon as the handler returns, so the app has to
    // reply during the call.
    std::optional<channel::Reply> ask(const QString &method) {
        const QByteArray call = channel::encodeCall({method, {}});
        QByteArray out;
        handler(handlerCtx, call.constData(), call.size(),
                [](void *ctx, const char *d, size_t n) { *static_cast<QByteArray *>(ctx) = QByteArray(d, qsizetype(n)); }, &out);
        return channel::decodeReply(out);
    }
};

TEST_F(AppExitTest, HostQuitIsRefusedUntilEverythingIsWrittenThenTerminated) {
    FakeHost host;
    ZdHostApi api{};
    api.abiVersion = ZD_HOST_ABI_VERSION;
    api.hostCtx = &host;
    api.invokeHost = &FakeHost::invoke;
    api.setAppHandler = &FakeHost::setHandler;
    HostChannels::instance().attach(&api);
    {
        // The inner scope destroys the controller before the host is detached below, so it never
        // outlives the host it registered with.
        AppExitController c(hooks(), &clock);
        writeGate = std::make_shared<Completion>();
        c.installHostQuitHandler();
        ASSERT_TRUE(host.handler);
        const auto first = host.ask("shouldTerminate");
        ASSERT_TRUE(first);
        // The answer is no although the user has agreed: the host would otherwise end the process
        // with the write still held at the gate.
        EXPECT_FALSE(first->value.toBool());
        settle();
        EXPECT_TRUE(host.calls.isEmpty()) << "no terminate while a write is pending";
        writeGate->complete();
        settle();
        // Only after the write has ended does the app itself ask the host to terminate, and it
        // does so once.
        EXPECT_EQ(host.calls, QStringList{"daveruz/app_lifecycle:terminate"});
        // The terminate call makes the host ask again. This time the exit is authorised and the
        // answer must be a real true, or the app could not close.
        const auto second = host.ask("shouldTerminate");
        ASSERT_TRUE(second);
        EXPECT_EQ(int(second->kind), int(channel::Reply::Kind::Success));
        EXPECT_TRUE(second->value.toBool()) << second->value.typeName();
    }
    // `HostChannels` lives as long as the process, while `api` and `host` are locals of this test,
    // so they are detached before they go.
    HostChannels::instance().attach(nullptr);
}

TEST(AppExitRealWrites, DraftPendingAtQuitIsWrittenAndDisposeClearsTheTemporaryFolder) {
    QTemporaryDir drafts, temp, notes;
    NoteDrafts::instance().setRootDirForTesting(drafts.path());
    SecureTempManager::instance().setTempBaseForTesting(temp.path());
    auto entry = std::make_shared<NoteEntry>(notes.filePath("loose.md"), std::make_shared<NoteMeta>(), QString("body"));
    // The draft's debounce has not run when the quit comes.
    NoteDrafts::instance().saveDraftPayloadJson(entry, R"({"doc":{"typed":"last words"}})", false);
    const QString file = wait(NoteDrafts::instance().draftFileForNote(entry));
    // Proves the draft is still only pending; if the file existed already, finding the text in it
    // later would say nothing about the quit.
    EXPECT_FALSE(QFile::exists(file));
    const QString handedOut = wait(SecureTempManager::instance().createTrackedFile("export.pdf"));
    // Opening for writing creates the file on disk, so that its absence after disposal means it
    // was deleted.
    QFile(handedOut).open(QIODevice::WriteOnly);
    {
        // No flushes are given here, so the pending draft has to be covered by what the controller
        // does without them.
        AppExitController::Hooks h;
        h.confirmQuit = []() -> QCoro::Task<bool> { co_return true; };
        h.shown = [] { return true; };
        AppExitController c(std::move(h));
        EXPECT_EQ(wait(c.didRequestAppExit()), ExitResponse::exit);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().contains("last words"));
    }
    // Checked after the scope has ended, because the controller's destruction is what clears the
    // temporary files.
    EXPECT_FALSE(QFile::exists(handedOut));
    EXPECT_FALSE(QDir(temp.path() + "/" + SecureTempManager::rootName() + "/" + SecureTempManager::instance().sessionId()).exists());
    SecureTempManager::instance().setTempBaseForTesting(QString());
}

} // namespace

namespace {

// Finds a visible dialog by object name, running the event loop between looks. Hidden windows are
// skipped, so a closed dialog that still exists is not taken for a new one. After 50 rounds
// without a match it returns null.
QDialog *openDialogNamed(const QString &name) {
    for (int i = 0; i < 50; ++i) {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == name && w->isVisible())
                return qobject_cast<QDialog *>(w);
        QCoreApplication::processEvents();
    }
    return nullptr;
}

TEST(QuitDialog, AnswersTrueOnlyForQuit) {
    struct Case {
        const char *name;
        std::function<void(QDialog *)> act;
        bool expected;
    } cases[] = {
        {"Return", [](QDialog *d) { QTest::keyClick(d, Qt::Key_Return); }, true},
        {"Escape", [](QDialog *d) { QTest::keyClick(d, Qt::Key_Escape); }, false},
        {"Quit button", [](QDialog *d) { QTest::mouseClick(d->findChild<QPushButton *>("acceptButton"), Qt::LeftButton); }, true},
        {"Cancel button", [](QDialog *d) { QTest::mouseClick(d->findChild<QPushButton *>("rejectButton"), Qt::LeftButton); }, false},
    };
    for (const Case &c : cases) {
        // An empty value means no answer yet, which keeps a dialog that never finished apart from
        // one that answered false.
        auto answer = std::make_shared<std::optional<bool>>();
        [](std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> { *out = co_await confirmQuitDialog(nullptr); }(answer);
        QDialog *dialog = openDialogNamed("quitDialog");
        ASSERT_NE(dialog, nullptr) << c.name;
        EXPECT_EQ(dialog->windowTitle(), "Quit Zodozad Erire");
        EXPECT_EQ(dialog->findChild<QLabel *>("message")->text(), "Are you sure you want to quit Zodozad Erire?");
        c.act(dialog);
        for (int i = 0; i < 50 && !answer->has_value(); ++i)
            QCoreApplication::processEvents();
        ASSERT_TRUE(answer->has_value()) << c.name << ": the answer never came";
        EXPECT_EQ(**answer, c.expected) << c.name;
    }
    // The locale is passed in, so these checks do not depend on the machine's language. Entry 3 is
    // the quit button's text and entry 2 the cancel button's.
    EXPECT_EQ(quitDialogTexts(QLocale(QLocale::German)).at(3), "Beenden");
    EXPECT_EQ(quitDialogTexts(QLocale(QLocale::French)).at(2), "Annuler");
}

// The notice of writes that failed at quit: Return, Escape and closing it try again; only its
// "Quit anyway" button lets the app quit with the changes unsaved.
TEST_F(AppExitTest, OnlyTheQuitAnywayButtonOfTheFailureNoticeQuitsWithChangesUnsaved) {
    AppExitController::Hooks h = hooks();
    // Without this hook the controller shows its real dialog, which the steps below operate.
    h.askQuitAfterFailure = nullptr;
    // The writes keep failing, so each retry brings up a new notice for the next step to act on.
    failuresLeft = 1000;
    AppExitController c(std::move(h), &clock);
    request(c);
    // Escape normally rejects a QDialog, and here the button named `rejectButton` is the one that
    // quits. The dialog therefore has to tell a click on that button apart from a plain rejection.
    struct Step {
        const char *name;
        std::function<void(QDialog *)> act;
    } tryAgain[] = {
        {"Return", [](QDialog *d) { QTest::keyClick(d, Qt::Key_Return); }},
        {"Escape", [](QDialog *d) { QTest::keyClick(d, Qt::Key_Escape); }},
        {"window closed", [](QDialog *d) { d->close(); }},
        {"Try again", [](QDialog *d) { QTest::mouseClick(d->findChild<QPushButton *>("acceptButton"), Qt::LeftButton); }},
    };
    for (const Step &step : tryAgain) {
        const int runs = flushRuns;
        QDialog *notice = openDialogNamed("exitFailureDialog");
        ASSERT_NE(notice, nullptr) << step.name;
        EXPECT_TRUE(notice->findChild<QLabel *>("message")->text().contains("disk full")) << step.name;
        step.act(notice);
        settle();
        EXPECT_FALSE(last()->done) << step.name << " must not quit";
        // Exactly one more run for each step: the retry happened, and it stopped at the next
        // question instead of looping.
        EXPECT_EQ(flushRuns, runs + 1) << step.name << " tries the writes again";
    }
    QDialog *notice = openDialogNamed("exitFailureDialog");
    ASSERT_NE(notice, nullptr);
    auto *quit = notice->findChild<QPushButton *>("rejectButton");
    EXPECT_EQ(quit->text(), "Quit anyway");
    QTest::mouseClick(quit, Qt::LeftButton);
    settle();
    ASSERT_TRUE(last()->done);
    EXPECT_EQ(*last()->response, ExitResponse::exit);
}

// Writes that fail at quit bring the hidden window back with the question over it, and the
// question says what happens to the changes: the drafts hold the text of notes whose stored
// writes failed, so those are not lost; without the drafts written, they are.
TEST_F(AppExitTest, TheFailureNoticeComesWithTheWindowAndTellsWhatTheDraftsKeep) {
    struct Case {
        const char *failing;
        bool lost;
    } cases[] = {{"notes", false}, {"drafts", true}};
    for (const Case &k : cases) {
        AppExitController::Hooks h = hooks();
        h.askQuitAfterFailure = nullptr;
        // The same failing write runs under another name. The name alone decides the text: "notes"
        // means the drafts still hold the changes, "drafts" means they are lost.
        h.flushes.first().name = QString::fromLatin1(k.failing);
        failuresLeft = 1000;
        // Shown anew in each round, so that there is a visible window for the quit to hide and the
        // failure to bring back.
        window.show();
        AppExitController c(std::move(h), &clock);
        request(c);
        QDialog *notice = openDialogNamed("exitFailureDialog");
        ASSERT_NE(notice, nullptr) << k.failing;
        EXPECT_TRUE(window.isVisible()) << k.failing << ": the question is asked with the window hidden";
        EXPECT_EQ(notice->parentWidget(), &window) << k.failing;
        const QString text = notice->findChild<QLabel *>("message")->text();
        EXPECT_TRUE(text.contains(QStringLiteral("%1: disk full").arg(QString::fromLatin1(k.failing)))) << text.toStdString();
        EXPECT_EQ(text.contains(QStringLiteral("they are lost")), k.lost) << text.toStdString();
        EXPECT_EQ(text.contains(QStringLiteral("drafts of the edited notes keep their text")), !k.lost) << text.toStdString();
        // Answers the question so that the exit request finishes before the controller goes out of
        // scope at the end of the round.
        QTest::mouseClick(notice->findChild<QPushButton *>("rejectButton"), Qt::LeftButton);
        settle();
        ASSERT_TRUE(last()->done) << k.failing;
    }
}

} // namespace

#include "core/tags/tag_service.h"
#include "main/vault/vault_session.h"
#include "services/notes/encrypted_repo_note_store.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_service.h"
#include "services/saving/ink_stroke_store.h"
#include "services/vault/vault_fixture.h"

namespace {

// These tests replace the scripted writes with the standard flushes over a vault on disk, so what
// they check is the stored data itself.
class QuitWithVault : public test::VaultTest {};

// Everything pending in the process-wide services at quit time reaches the vault before the
// exit is answered: the note's stored document and an ink stroke set.
TEST_F(QuitWithVault, PendingNoteAndInkAreInTheVaultWhenTheExitIsAnswered) {
    useFastKdf();
    auto repo = makeRepo({QStringLiteral("pw")}, true);
    test::wait(repo->init(vault));
    inkVaultStore().bind(*repo);
    notesVaultStore().bind(*repo);
    EncryptedRepoNoteStore::install();
    NoteService &notes = NoteService::instance();
    // `NoteService` is shared by the whole process, so the reader is kept here and put back at the
    // end for the tests that follow.
    const auto enabledBefore = notes.primaryJsonEnabledReader;
    notes.primaryJsonEnabledReader = []() -> QCoro::Task<bool> { co_return true; };
    auto &creation = NoteCreationService::instance();
    NoteCreationResult r = test::wait(creation.createInMemory("note", masterKeyFor("pw"), {}, "Plan", repo->rootPath()));
    test::wait(creation.persistToStorage(r, {}));
    const QString id = r.record.id;

    Json doc = Json::parse(R"({"root":["p"],"blocks":{"p":{"id":"p","type":"paragraph","content":{"text":"typed before quitting","spans":[]},"attrs":{}}}})");
    notes.savePrimaryJsonDebounced(id, r.entry, SharedJson(doc));
    InkStroke stroke;
    stroke.id = 9;
    stroke.points = {InkPoint::at(1, 1), InkPoint::at(5, 5)};
    // The returned name is kept because the stroke set is later read back from the vault as an
    // attachment of that name.
    const QString blob = InkStrokeStore::instance().schedule(id, {stroke});
    // The note must still be waiting for its debounce; otherwise the save would have happened
    // without the quit.
    ASSERT_TRUE(notes.hasPendingPrimaryJson(id));

    // The open vault's session, as the home page hands it to the flushes.
    VaultSession session(*repo, vault, TagService::instance());
    AppExitController::Hooks h;
    h.confirmQuit = []() -> QCoro::Task<bool> { co_return true; };
    h.shown = [] { return true; };
    // The flushes ask for the session through this function when they need it, so `session` is
    // declared before the controller and outlives it.
    h.flushes = standardWriteFlushes([&session] { return &session; });
    AppExitController c(std::move(h));
    EXPECT_EQ(test::wait(c.didRequestAppExit()), ExitResponse::exit);

    EXPECT_FALSE(notes.hasPendingPrimaryJson(id));
    EXPECT_FALSE(InkStrokeStore::instance().hasPending());
    // Read through the repository rather than `NoteService`, so the check rests on what was
    // written and not on the service's own copy.
    const auto stored = test::wait(repo->notes().readPrimaryJson(id));
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["doc"]["blocks"]["p"]["content"]["text"], "typed before quitting");
    const QByteArray inkBytes = test::wait(repo->notes().readAttachment(id, blob));
    const auto entities = decodeEntityBlob(inkBytes);
    ASSERT_EQ(entities.size(), 1);
    EXPECT_EQ(static_cast<const StrokeEntity &>(*entities[0]).toStroke(), stroke);
    // Guards the loop below, which would pass without checking anything if the vault folder were
    // empty.
    EXPECT_FALSE(test::folderBytes(vault).empty());
    // The typed text must not appear in the bytes of any vault file: the note is stored encrypted.
    for (const auto &[name, bytes] : test::folderBytes(vault))
        EXPECT_FALSE(bytes.contains("typed before quitting")) << name.toStdString();
    c.dispose();
    notes.primaryJsonEnabledReader = enabledBefore;
    repo.reset();
}

} // namespace

#include "utils/atomic_file.h"

namespace {

// An index save that failed before the quit (a full disk, say) is written again by the quit's
// flush; while it fails, the user sees it and is asked before the app quits.
TEST_F(QuitWithVault, AnIndexSaveThatFailedIsRetriedAndShownBeforeTheAppQuits) {
    useFastKdf();
    auto repo = makeRepo({QStringLiteral("pw")}, true);
    test::wait(repo->init(vault));
    notesVaultStore().bind(*repo);
    EncryptedRepoNoteStore::install();
    auto &creation = NoteCreationService::instance();
    NoteCreationResult r = test::wait(creation.createInMemory("note", masterKeyFor("pw"), {}, "Plan", repo->rootPath()));
    test::wait(creation.persistToStorage(r, {}));
    const QString id = r.record.id;

    // Returning false makes a write step fail. Only temporary files for the index match, so the
    // writes of other files go through.
    setAtomicWriteFaultHookForTesting([](AtomicWriteStep, const QString &temp) { return !temp.contains("index.json.enc"); });
    std::function<void(IndexRecord &)> rename = [](IndexRecord &rec) { rec.title = "Renamed"; };
    // The save fails but the new title stays in the open repository's index, and that is what the
    // quit has to write again.
    EXPECT_ANY_THROW(test::wait(repo->updateIndexMeta(id, rename, true)));

    QList<QStringList> seen;
    // The open vault's session, as the home page hands it to the flushes.
    VaultSession session(*repo, vault, TagService::instance());
    AppExitController::Hooks h;
    h.confirmQuit = []() -> QCoro::Task<bool> { co_return true; };
    h.shown = [] { return true; };
    h.flushes = standardWriteFlushes([&session] { return &session; });
    h.askQuitAfterFailure = [&seen](QStringList errors) -> QCoro::Task<bool> {
        seen << errors;
        // Clearing the fault inside the question makes the order certain: the first flush has
        // failed and been shown, and the retry is the first that can succeed.
        setAtomicWriteFaultHookForTesting({}); // the disk has room again: "Try again"
        co_return false;
    };
    AppExitController c(std::move(h));
    EXPECT_EQ(test::wait(c.didRequestAppExit()), ExitResponse::exit);
    ASSERT_EQ(seen.size(), 1) << "the failed index write is shown before quitting";
    // The failure is listed under the name of the flush it came from, here "notes", since the
    // index is written together with the notes.
    EXPECT_TRUE(seen[0].join(" ").contains("notes:")) << seen[0].join(" ").toStdString();
    c.dispose();
    // The repository is dropped before the vault is opened again, so the title below comes from
    // the file and not from memory.
    repo.reset();

    auto reopened = open(QStringLiteral("pw"));
    EXPECT_EQ(test::wait(reopened->index().getRecord(id)).title, "Renamed");
}

} // namespace

namespace {

// Two notes edited before the quit, one of whose writes fails: whichever of the two writes
// runs first, the quit shows the failure (a later success of the other note does not hide
// it), and after "Try again" both notes hold what was typed.
TEST_F(QuitWithVault, AFailedNoteWriteIsShownEvenWhenAnotherNoteSavesAfterIt) {
    useFastKdf();
    auto repo = makeRepo({QStringLiteral("pw")}, true);
    test::wait(repo->init(vault));
    notesVaultStore().bind(*repo);
    EncryptedRepoNoteStore::install();
    NoteService &notes = NoteService::instance();
    const auto enabledBefore = notes.primaryJsonEnabledReader;
    notes.primaryJsonEnabledReader = []() -> QCoro::Task<bool> { co_return true; };
    auto &creation = NoteCreationService::instance();
    QList<NoteCreationResult> made;
    for (const char *title : {"One", "Two"}) {
        made << test::wait(creation.createInMemory("note", masterKeyFor("pw"), {}, title, repo->rootPath()));
        test::wait(creation.persistToStorage(made.last(), {}));
    }
    // Builds a one-paragraph document with the given text, so each note and round can be
    // recognised by its content.
    const auto doc = [](const QString &text) {
        Json d = Json::parse(R"({"root":["p"],"blocks":{"p":{"id":"p","type":"paragraph","content":{"text":"","spans":[]},"attrs":{}}}})");
        d["blocks"]["p"]["content"]["text"] = text.toStdString();
        return SharedJson(d);
    };
    // The order of the two writes is not fixed here, so each note fails in turn: in one of the
    // rounds the failing write comes before the successful one.
    for (int failing = 0; failing < 2; ++failing) {
        const QString bad = made[failing].record.id;
        for (const NoteCreationResult &r : made)
            notes.savePrimaryJsonDebounced(r.record.id, r.entry, doc(QString("round %1 of %2").arg(failing).arg(r.record.id)));
        // Matches only the file of the chosen note; the other note and the index can still be
        // written, which gives the later success that must not hide the failure.
        setAtomicWriteFaultHookForTesting([bad](AtomicWriteStep, const QString &temp) { return !temp.contains(bad + ".json.enc"); });
        QList<QStringList> seen;
        VaultSession session(*repo, vault, TagService::instance());
        AppExitController::Hooks h;
        h.confirmQuit = []() -> QCoro::Task<bool> { co_return true; };
        h.shown = [] { return true; };
        h.flushes = standardWriteFlushes([&session] { return &session; });
        h.askQuitAfterFailure = [&seen](QStringList errors) -> QCoro::Task<bool> {
            seen << errors;
            setAtomicWriteFaultHookForTesting({});
            co_return false;
        };
        // Each round needs a new controller, as one that has already authorised an exit would
        // answer without flushing.
        AppExitController c(std::move(h));
        EXPECT_EQ(test::wait(c.didRequestAppExit()), ExitResponse::exit);
        // One question exactly: none would mean the failure was hidden, two that the retry failed
        // although the fault was gone.
        EXPECT_EQ(seen.size(), 1) << "failing note " << failing;
        for (const NoteCreationResult &r : made) {
            const auto stored = test::wait(repo->notes().readPrimaryJson(r.record.id));
            ASSERT_TRUE(stored);
            // The text carries the round number, so in round 1 a leftover "round 0 of ..." from
            // the earlier save does not pass as the new one.
            EXPECT_EQ((*stored)["doc"]["blocks"]["p"]["content"]["text"],
                      QString("round %1 of %2").arg(failing).arg(r.record.id).toStdString());
        }
        // Cleared again for the case that no question was asked, so that the fault cannot reach
        // the next round or another test.
        setAtomicWriteFaultHookForTesting({});
        c.dispose();
    }
    notes.primaryJsonEnabledReader = enabledBefore;
    repo.reset();
}

} // namespace
