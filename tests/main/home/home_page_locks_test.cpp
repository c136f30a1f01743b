// Note password locks and the auto-lock on the home page with a real vault: a masked note
// opens through the note password dialog (wrong passwords shake with their message, the
// fifth blocks for 5 s on the page's clock), keeps its text byte for byte through locking
// and unlocking, and what is typed while it is open survives the re-lock; the idle watchdog
// on a test clock locks the vault after the idle minutes, holds postpone it and the note
// password idle check re-locks notes alone. The welcome note opens in the first vault.
#include "core/keychain/keychain.h"
#include "core/settings/settings_service.h"
#include "main/home/home_page_locks.h"
#include "main/startup/error_handlers.h"
#include "main/home/home_page.h"
#include "main/vault/launch_vault_services.h"
#include "services/files/file_service.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_service.h"
#include "services/notes/signal_service.h"
#include "services/vault/auto_lock_activity.h"
#include "services/vault/create_vault_steps.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_crypto.h"
#include "support/settings_file.h"
#include "support/startup_unlock.h"
#include "support/wait_until.h"
#include "views/dialogs/master_password_dialog.h"
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"

#include "ui/graph/graph_page.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <QCoro/QCoroTask>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QFile>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace zd;
using zd::test::unlockAtStartup;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace locks_test {

// SetUp creates the vault with this password and openWindow unlocks it with the same one, so the
// two must keep sharing the constant.
const QString kPassword = QStringLiteral("correct horse battery");
const QString kNotePassword = QStringLiteral("np-secret 7");

// Log lines of the run, for the watchdog's suppression line.
QStringList &capturedLines() {
    // A function-local static, because the message handler that fills it is a lambda without
    // captures and has no other way to reach the list.
    static QStringList lines;
    return lines;
}

// Runs the task to its end on the event loop, for at most ten seconds.
template <typename T>
std::optional<T> finish(QCoro::Task<T> task) {
    // The result lives on the heap and is shared with the wrapper coroutine. If the wait times
    // out, finish returns while the task may still be running, and a late write then lands in
    // memory the coroutine still owns instead of a dead stack frame. The wrapper takes its values
    // as parameters, not captures, since a coroutine frame copies its parameters but not the
    // closure.
    auto result = std::make_shared<std::optional<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> out) -> QCoro::Task<void> { *out = co_await std::move(t); }(
        std::move(task), result);
    // A timeout records a failure but does not throw. The caller goes on with nullopt, which
    // compares unequal to the value it expects.
    EXPECT_TRUE(waitUntil([&] { return result->has_value(); }, 10s)) << "the task did not finish";
    return result->has_value() ? std::optional<T>(**result) : std::nullopt;
}
// The form for tasks without a result: a shared flag takes the place of the value, for the same
// lifetime reason, and the return says whether the task ended in time.
bool finish(QCoro::Task<void> task) {
    auto done = std::make_shared<bool>(false);
    [](QCoro::Task<void> t, std::shared_ptr<bool> out) -> QCoro::Task<void> {
        co_await std::move(t);
        *out = true;
    }(std::move(task), done);
    const bool ended = waitUntil([&] { return *done; }, 10s);
    EXPECT_TRUE(ended) << "the task did not finish";
    return ended;
}

// SetUp puts a real vault on disk and names it in the registry; openWindow then unlocks it through
// the page, and createNote and lockWithPassword work on that open vault. Tests that need no
// widgets leave openWindow out and build a HomePageState of their own on the same m_clock. The
// services are singletons, so whatever a test changes in them has to be undone in SetUp or
// TearDown.
class HomePageLocks : public ::testing::Test {
protected:
    void SetUp() override {
        ::zd::test::clearSettingsFile();
        m_keychain = std::make_shared<MemoryKeychainBackend>();
        // Set before the backend is installed, so that the services meet a keychain that already
        // fails.
        m_keychain->failing = true;
        setKeychainBackendForTesting(m_keychain);
        FileService::instance().resetForTesting();
        capturedLines().clear();
        QLoggingCategory::setFilterRules(QString()); // the tagged info lines are read here
        // While this handler is installed, messages go to the list and are not passed on to the
        // previous one, which is kept so that TearDown can put it back.
        m_previousHandler = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
            capturedLines() << message;
        });
        // The clock goes in before the reset, so that the idle time starts from the test clock's
        // present. The page and the bare states get the same clock, which keeps the watchdog's
        // ticks and the idle time in step.
        AutoLockActivity::instance().setClockForTesting(&m_clock);
        AutoLockActivity::instance().resetForTesting();
        const QString folder = m_root.filePath(QStringLiteral("vault"));
        QDir().mkpath(folder);
        const QString password = kPassword;
        // The folder is new, so this init creates the vault, asking for its password through the
        // callback; waitFor runs the event loop until that is done.
        QCoro::waitFor(FileService::instance().init(folder, [password](QString) -> QCoro::Task<std::optional<QString>> {
            co_return password;
        }));
        // The vault was opened just to get it onto the disk. The service is reset so that
        // openWindow has to unlock it as a start of the program would.
        FileService::instance().resetForTesting();
        // canonicalPath resolves symbolic links, which temporary folders may lie behind, and gives
        // an empty string for a path that does not exist, so the folder has to be there first.
        m_vault = QDir(folder).canonicalPath();
        Json registry = Json::object();
        // The vault is listed both as a recent one and as the last used, so the page finds it at
        // its start and asks for its password.
        registry["recents"] = toJsonArray(QStringList{m_vault});
        registry["lastUsed"] = toStd(m_vault);
        QCoro::waitFor(SettingsService::instance().saveVaultRegistry(registry));
    }
    void TearDown() override {
        // The window goes first: its page holds a pointer to m_clock, and the flush in closeWindow
        // needs the vault that the reset of FileService further down lets go of.
        closeWindow();
        // The singleton outlives the fixture and m_clock does not, so the pointer has to be taken
        // back here.
        AutoLockActivity::instance().setClockForTesting(nullptr);
        AutoLockActivity::instance().resetForTesting();
        qInstallMessageHandler(m_previousHandler);
        FileService::instance().resetForTesting();
        ::zd::test::clearSettingsFile();
    }

    void openWindow(AppSettings settings = AppSettings()) {
        // The page reads the settings given.
        struct SettingsHost : PageHomePageHost {
            AppSettings settings;
            // A copy: g++ 12 moves a member that a coroutine returns.
            QCoro::Task<AppSettings> loadSettings() override { co_return AppSettings(settings); }
        };
        m_window = new QMainWindow;
        // The settings go to the host as well as to the page's constructor, so that loading them
        // during the start gives the test's values again and not stored ones.
        auto host = std::make_unique<SettingsHost>();
        host->settings = settings;
        m_page = new HomePage(settings, std::move(host), &m_clock);
        // The window takes ownership of the page here. closeWindow therefore deletes the window
        // alone and just clears m_page.
        m_window->setCentralWidget(m_page);
        m_window->resize(1000, 760);
        m_window->show();
        m_page->start();
        // An ASSERT returns from the function it stands in, which is why this helper returns void.
        // The order matters: unlock first, then wait for the bootstrap to end, and only then is
        // the body the vault.
        ASSERT_TRUE(unlockAtStartup(m_page, kPassword));
        ASSERT_TRUE(waitUntil([&] { return !m_page->state().bootstrapping(); }, 20s));
        ASSERT_EQ(m_page->body(), HomePage::Body::Vault);
    }

    void closeWindow() {
        // Tests on a bare HomePageState have no window, and TearDown calls this for them too.
        if (!m_window)
            return;
        m_window->close();
        delete m_window;
        m_window = nullptr;
        m_page = nullptr;
        // The barrier waits for the writes still pending after the page is gone. The cache is
        // emptied after that, so no document of this test is left for the next one.
        QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
        NoteService::instance().clearAllPrimaryJsonCache();
    }

    // A note with the text, stored, and its library entry.
    std::shared_ptr<NoteEntry> createNote(const QString &title, const QString &text) {
        // This is the repo of the vault that the page unlocked, so openWindow must have run
        // before.
        EncryptedRepo &repo = FileService::instance().repo();
        auto &creation = NoteCreationService::instance();
        // Creation has two steps: the first makes the entry in memory, the second writes it with
        // the text as its first content. The entry returned is the one the service made, so a test
        // and the library can share the same object.
        NoteCreationResult r = QCoro::waitFor(creation.createInMemory(QStringLiteral("note"), QByteArray(), {}, title, repo.rootPath()));
        NotePersistOptions options;
        options.initialContent = text;
        QCoro::waitFor(creation.persistToStorage(r, options));
        return r.entry;
    }
    void lockWithPassword(const std::shared_ptr<NoteEntry> &note, const QString &hint = QString()) {
        // The repo is told the id alone and does not see the entry, so the entry's hasNp and
        // masked flags are set by hand below to match. An empty hint is passed as no hint.
        QCoro::waitFor(FileService::instance().repo().setNotePassword(note->id(), kNotePassword,
                                                                       hint.isEmpty() ? std::nullopt : std::optional(hint)));
        note->meta().hasNp = true;
        note->setMasked(true);
        // Without this a later read could be answered from the document cached before the password
        // was set, and would not need the password at all.
        NoteService::instance().clearPrimaryJsonCache(note->id());
    }

    // The texts of the note's stored blocks, read with its note password when it has one.
    QStringList storedTexts(const QString &id, std::optional<QString> np = std::nullopt) {
        // Cleared before the read so that it comes from the stored file, and again after it so
        // that the document read here does not serve a later read by the page.
        NoteService::instance().clearPrimaryJsonCache(id);
        const auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(id, np));
        NoteService::instance().clearPrimaryJsonCache(id);
        QStringList out;
        // A document that cannot be read gives an empty list, which is how a test sees that a
        // password was refused. A test that wants real content therefore has to check first that
        // its list is not empty.
        if (!doc)
            return out;
        const Json &d = doc->get()["doc"];
        // The texts follow the order of the root ids. A block without text adds an empty string,
        // so the list keeps one entry for each root block.
        for (const auto &bid : d["root"])
            out << fromStd(d["blocks"][bid.get<std::string>()]["content"].value("text", std::string()));
        return out;
    }

    MasterPasswordDialog *waitForNoteDialog() {
        MasterPasswordDialog *dialog = nullptr;
        const bool shown = waitUntil(
            [&] {
                // The dialog is a window of its own and not a child of the page, so it is searched
                // for among the top-level widgets. The mode leaves out the vault's own password
                // dialog, and the visibility leaves out a note dialog that was already closed but
                // still exists. Null after ten seconds, so callers assert on it.
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *d = qobject_cast<MasterPasswordDialog *>(w); d && d->isVisible() &&
                                                                          d->mode() == MasterPasswordMode::unlockNote)
                        dialog = d;
                return dialog != nullptr;
            },
            10s);
        EXPECT_TRUE(shown) << "no note password dialog";
        return dialog;
    }
    void submit(MasterPasswordDialog *dialog, const QString &password) {
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("passwordField"));
        // A wrong try may still stand in the field, and the new password would be typed after it.
        field->clear();
        QTest::keyClicks(field, password);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    }

    EditorPane *pane() const { return m_page->editorPane(); }
    RichBody *body() const { return pane() ? pane()->body() : nullptr; }
    void waitLoaded(const std::shared_ptr<NoteEntry> &note) {
        // The entry is compared too, because after a switch the pane may for a moment still show
        // the note before, already loaded.
        ASSERT_TRUE(waitUntil([&] { return pane() && pane()->entry() == note && body() && pane()->loaded(); }, 10s));
        QTest::qWait(50);
    }
    void type(const QString &text) {
        // Typing starts at the end of the text, which is why the tests can expect the typed words
        // as the ending of the last stored block.
        body()->focusAtEnd();
        QApplication::processEvents();
        QTest::keyClicks(body()->inputWidget(), text);
        QApplication::processEvents();
    }

    QTemporaryDir m_root;
    QString m_vault;
    // Moves only when a test advances it, so minutes of idle time cost no real waiting, and the
    // moments just before and after a limit can be met exactly.
    ManualClock m_clock;
    std::shared_ptr<MemoryKeychainBackend> m_keychain;
    QtMessageHandler m_previousHandler = nullptr;
    QMainWindow *m_window = nullptr;
    HomePage *m_page = nullptr;
};

TEST_F(HomePageLocks, MaskedNoteOpensWithItsPasswordKeepsItsTextAndWhatIsTypedSurvivesTheRelock) {
    openWindow();
    // The text holds what a lossy path would change: a line break, leading spaces, a tab, quotes
    // and characters outside ASCII.
    const QString original = QStringLiteral("Grocery list ✓\n  two spaces, a tab\there, emoji 🔒 and \"quotes\"");
    const std::shared_ptr<NoteEntry> note = createNote(QStringLiteral("Private"), original);
    // What storage holds before the password is set is the measure for the later comparisons, so
    // the test does not depend on how the text is split into blocks.
    const QStringList before = storedTexts(note->id());
    ASSERT_FALSE(before.isEmpty());
    lockWithPassword(note, QStringLiteral("the usual"));

    // Without the password the masked note shows nothing: cancelling keeps the page as it was.
    QCoro::Task<void> first = m_page->state().switchToNote(note);
    // switchToNote was started without being waited for. It stays suspended on the dialog while
    // the test works the dialog, and finish runs it to its end afterwards; waiting for it first
    // would block, with nobody there to answer.
    MasterPasswordDialog *dialog = waitForNoteDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->options().passwordHint, std::optional<QString>(QStringLiteral("the usual")));
    dialog->reject();
    // Cancelling has to end the task as well. A switch that kept waiting for an answer would show
    // here as a timeout.
    finish(std::move(first));
    EXPECT_EQ(m_page->state().currentNote(), nullptr);
    EXPECT_TRUE(note->masked());
    EXPECT_FALSE(FileService::instance().getCachedNpPassword(note->id()));

    // Wrong passwords shake with their message; the fifth blocks the next try for 5 s.
    QCoro::Task<void> second = m_page->state().switchToNote(note);
    dialog = waitForNoteDialog();
    ASSERT_TRUE(dialog);
    for (int i = 1; i <= 5; ++i) {
        const int shakes = dialog->shakeBox()->shakeCount();
        submit(dialog, QStringLiteral("wrong %1").arg(i));
        // The password check runs asynchronously, so the count and the end of the busy state are
        // both waited for before the next try is submitted.
        ASSERT_TRUE(waitUntil([&] { return dialog->failCount() == i && !dialog->busy(); }, 10s)) << i;
        EXPECT_GT(dialog->shakeBox()->shakeCount(), shakes);
        // The exact message is checked for tries 1 and 2; for tries 3 to 5 the count and the shake
        // are enough.
        if (i < 3) {
            EXPECT_EQ(dialog->errorText(), QStringLiteral("Incorrect note password. Please try again."));
        }
    }
    // The full 5 can be read without a race, because the test clock stands still until the test
    // moves it.
    EXPECT_EQ(dialog->cooldownSeconds(), 5);
    EXPECT_FALSE(FileService::instance().getCachedNpPassword(note->id()));
    submit(dialog, kNotePassword); // refused while the wait runs
    QApplication::processEvents();
    EXPECT_EQ(dialog->failCount(), 5);
    // The right password would not raise the fail count either, so it is the dialog still being
    // open that shows the try was not accepted.
    EXPECT_TRUE(dialog->isVisible());
    // Five steps of 1000 ms make up the 5 s wait on the page's clock.
    for (int s = 0; s < 5; ++s)
        m_clock.advance(1000);
    ASSERT_TRUE(waitUntil([&] { return dialog->cooldownSeconds() == 0; }));

    // The right one opens the note intact.
    submit(dialog, kNotePassword);
    finish(std::move(second));
    ASSERT_EQ(m_page->state().currentNote(), note);
    EXPECT_FALSE(note->masked());
    EXPECT_EQ(FileService::instance().getCachedNpPassword(note->id()), std::optional<QString>(kNotePassword));
    waitLoaded(note);
    EXPECT_EQ(storedTexts(note->id(), kNotePassword), before);

    // What is typed while it is open is written before the re-lock forgets the password.
    type(QStringLiteral(" added"));
    QSignalSpy changed(&m_page->state(), &HomePageState::currentNoteChanged);
    // The checks that follow do not wait: when lockAllNotes returns, the note is closed and masked
    // and the password is forgotten. The write of the typed text may still be under way, hence the
    // barrier before the stored texts are read.
    m_page->state().locks().lockAllNotes();
    EXPECT_EQ(m_page->state().currentNote(), nullptr);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(note->masked());
    EXPECT_FALSE(FileService::instance().hasAnyNpCached());
    EXPECT_EQ(pane(), nullptr);
    QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
    QStringList expected = before;
    expected.last() += QStringLiteral(" added");
    // The password is handed in directly here, as the cached one is gone by now.
    EXPECT_EQ(storedTexts(note->id(), kNotePassword), expected);
    // Without its password the note stays closed.
    EXPECT_TRUE(storedTexts(note->id(), QStringLiteral("guess")).isEmpty());

    // Unlocked again, the note comes back with exactly that text.
    QCoro::Task<void> third = m_page->state().switchToNote(note);
    dialog = waitForNoteDialog();
    ASSERT_TRUE(dialog);
    submit(dialog, kNotePassword);
    finish(std::move(third));
    ASSERT_EQ(m_page->state().currentNote(), note);
    waitLoaded(note);
    EXPECT_EQ(storedTexts(note->id(), kNotePassword), expected);
}

TEST_F(HomePageLocks, TheNotePasswordIsCheckedAgainstItsWrapNotAgainstADocumentThatDoesNotRead) {
    openWindow();
    const std::shared_ptr<NoteEntry> note = createNote(QStringLiteral("Private"), QStringLiteral("text"));
    lockWithPassword(note);
    // The document's file is damaged; the password's own wrap in the index is intact.
    const QString file = QDir(FileService::instance().repo().rootPath()).filePath(QStringLiteral("notes/") + note->id() +
                                                                                  QStringLiteral(".json.enc"));
    QFile damaged(file);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("{\"not\": \"a box\"}");
    damaged.close();
    // The cache may still hold the document from before the damage, and it would hide the broken
    // file.
    NoteService::instance().clearPrimaryJsonCache(note->id());

    QCoro::Task<bool> unlocking = m_page->state().locks().unlockNoteDocument(note->id(), true);
    MasterPasswordDialog *dialog = waitForNoteDialog();
    ASSERT_TRUE(dialog);
    submit(dialog, QStringLiteral("wrong"));
    // The wrong try comes first to show that the check can still say no. An unlock that took any
    // password once the document is unreadable would otherwise pass this test.
    ASSERT_TRUE(waitUntil([&] { return dialog->failCount() == 1 && !dialog->busy(); }, 10s));
    EXPECT_EQ(dialog->errorText(), QStringLiteral("Incorrect note password. Please try again."));
    // The right password is taken as right; the damaged document is the note's own trouble,
    // told when it loads, not a reason to call the password wrong.
    submit(dialog, kNotePassword);
    EXPECT_EQ(finish(std::move(unlocking)), std::optional<bool>(true));
    EXPECT_EQ(FileService::instance().getCachedNpPassword(note->id()), std::optional<QString>(kNotePassword));
}

TEST_F(HomePageLocks, RelockMasksProtectedLibraryEntriesAndKeepsAnUnprotectedCurrentNote) {
    openWindow();
    HomePageState &state = m_page->state();
    const auto first = createNote(QStringLiteral("First"), QStringLiteral("one"));
    const auto open = createNote(QStringLiteral("Open"), QStringLiteral("two"));
    const auto last = createNote(QStringLiteral("Last"), QStringLiteral("three"));
    // lockAllNotes finds the entries to mask through the library. The unprotected note stands
    // between the two protected ones, so a pass that stopped at it would leave the last one
    // unmasked.
    state.setNotes({first, open, last});
    for (const auto &note : {first, last}) {
        lockWithPassword(note);
        // Together with the cached password below this makes the state of a note already unlocked
        // in this session. It has to follow lockWithPassword, which masks the entry.
        note->setMasked(false);
        FileService::instance().cacheNpPassword(note->id(), kNotePassword);
    }
    finish(state.switchToNote(open));
    waitLoaded(open);
    QSignalSpy changed(&state, &HomePageState::currentNoteChanged);
    QSignalSpy signalled(&SignalService::instance(), &SignalService::stateChanged);

    state.locks().lockAllNotes();
    EXPECT_TRUE(first->masked());
    EXPECT_TRUE(last->masked());
    EXPECT_FALSE(open->masked());
    EXPECT_EQ(state.currentNote(), open);
    // The current note has no password, so the re-lock must not touch it, nor announce a change
    // that would make the page reload it.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(FileService::instance().hasAnyNpCached());
    ASSERT_TRUE(waitUntil([&] { return signalled.count() > 0; }));
    const auto shown = signalled.last().at(0).value<SignalStatePtr>();
    EXPECT_EQ(shown->type, SignalType::Saved);
    EXPECT_EQ(shown->message, std::optional<QString>(QStringLiteral("All notes have been re-locked")));
}

TEST_F(HomePageLocks, OlderWholeTextNoteReadsWithoutADialogUnlessItHasAPassword) {
    openWindow();
    HomePageState &state = m_page->state();
    EncryptedRepo &repo = FileService::instance().repo();
    const QString text = QStringLiteral("old form\nsecond line ✓");
    const QString id = QCoro::waitFor(repo.notes().create(QStringLiteral("note"), {}, QStringLiteral("Old"), text)).id;
    // The entry is built by hand around the older file name, .md.enc, while the document form used
    // by the other notes lies in .json.enc files.
    auto entry = std::make_shared<NoteEntry>(QDir(repo.notes().notesDir()).filePath(id + QStringLiteral(".md.enc")),
                                             std::make_shared<NoteMeta>(QStringLiteral("Old")), QStringLiteral("(Encrypted)"),
                                             std::nullopt, true);
    // No note password: read at once, no dialog.
    EXPECT_EQ(finish(state.locks().unlockMaskedNote(entry)), std::optional<std::optional<QString>>(text));
    EXPECT_FALSE(entry->masked());

    QCoro::waitFor(repo.setNotePassword(id, kNotePassword));
    // The read above unmasked the entry, so it is masked again to need an unlock.
    entry->setMasked(true);
    QCoro::Task<std::optional<QString>> unlocking = state.locks().unlockMaskedNote(entry);
    MasterPasswordDialog *dialog = waitForNoteDialog();
    ASSERT_TRUE(dialog);
    submit(dialog, QStringLiteral("nope"));
    ASSERT_TRUE(waitUntil([&] { return dialog->failCount() == 1 && !dialog->busy(); }, 10s));
    EXPECT_EQ(dialog->errorText(), QStringLiteral("Incorrect note password. Please try again."));
    submit(dialog, kNotePassword);
    // The outer optional says that the task ended in time, the inner one carries the text that the
    // unlock gave.
    EXPECT_EQ(finish(std::move(unlocking)), std::optional<std::optional<QString>>(text));
    EXPECT_FALSE(entry->masked());
    EXPECT_EQ(FileService::instance().getCachedNpPassword(id), std::optional<QString>(kNotePassword));
    // Cached now: the next read needs no dialog.
    entry->setMasked(true);
    // If a dialog did open here, nobody would answer it and finish would run into its timeout, so
    // the equality also shows that none was needed.
    EXPECT_EQ(finish(state.locks().unlockMaskedNote(entry)), std::optional<std::optional<QString>>(text));
}

TEST_F(HomePageLocks, IdleWatchdogLocksTheVaultOnTheTestClockAndHoldsPostponeIt) {
    AppSettings settings;
    // Two minutes, so the limit for the steps below is 120 s without activity.
    settings.autoLockMinutes = 2;
    openWindow(settings);
    HomePageState &state = m_page->state();
    ASSERT_TRUE(state.locks().autoLockArmed());
    const std::shared_ptr<NoteEntry> plain = createNote(QStringLiteral("Plain"), QStringLiteral("first line"));
    const std::shared_ptr<NoteEntry> guarded = createNote(QStringLiteral("Guarded"), QStringLiteral("kept"));
    lockWithPassword(guarded);
    // A password is cached on purpose, so that the check for an empty cache after the lock has
    // something to show.
    FileService::instance().cacheNpPassword(guarded->id(), kNotePassword);
    state.setNotes({plain, guarded});
    finish(state.switchToNote(plain));
    waitLoaded(plain);
    QSignalSpy locked(&state, &HomePageState::vaultAutoLocked);

    // Input feeds the activity: 100 s, a key press, another 100 s — still open.
    m_clock.advance(100'000);
    type(QStringLiteral(" typed"));
    m_clock.advance(100'000);
    // Without the key press the idle time would be 200 s by now, past the 120 s. Counted from the
    // typing it is 100 s.
    EXPECT_EQ(locked.count(), 0);
    EXPECT_FALSE(state.locks().autoLocked());

    // A hold keeps it open past the minutes, and says so once per stretch.
    AutoLockActivity::HoldToken hold = AutoLockActivity::instance().acquire(QStringLiteral("backup"));
    m_clock.advance(120'000);
    // More ticks meet the same hold here, and the log must still have a single line for it.
    m_clock.advance(40'000);
    EXPECT_EQ(locked.count(), 0);
    EXPECT_EQ(capturedLines().filter(QStringLiteral("[AutoLock] suppressed by hold: holds=backup sync=false aiStream=false")).size(), 1);
    // Releasing does not lock by itself; the next tick does. That one further step of 20 s is
    // enough shows that the release does not start the 120 s again.
    AutoLockActivity::instance().release(hold);

    // Released, the next tick locks: the note's typing is saved, notes and passwords go.
    m_clock.advance(20'000);
    // The lock saves the open note first and so ends asynchronously; the signal is waited for
    // before the state is looked at.
    ASSERT_TRUE(waitUntil([&] { return locked.count() == 1; }));
    EXPECT_TRUE(state.locks().autoLocked());
    EXPECT_EQ(state.currentNote(), nullptr);
    EXPECT_EQ(pane(), nullptr);
    // The vault stays chosen while its notes are taken out of the state, so there is still a
    // folder to unlock again.
    EXPECT_TRUE(state.vaultFolder().has_value());
    EXPECT_TRUE(state.notes().isEmpty());
    EXPECT_TRUE(guarded->masked());
    EXPECT_FALSE(state.locks().autoLockArmed());
    EXPECT_FALSE(FileService::instance().hasAnyNpCached());
    EXPECT_EQ(capturedLines().filter(QStringLiteral("[AutoLock] fired: idle=")).size(), 1);
    QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
    EXPECT_EQ(storedTexts(plain->id()), QStringList{QStringLiteral("first line typed")});

    // Disarmed once fired; re-armed by the next start.
    m_clock.advance(600'000);
    // 600 s are five times the limit, and a watchdog still running would have fired again.
    EXPECT_EQ(locked.count(), 1);
    state.locks().startAutoLockWatchdog();
    EXPECT_TRUE(state.locks().autoLockArmed());
}

// With "clear the clipboard after" set, a copy or cut in the window (Control with C or X,
// not with Shift) empties the clipboard that many seconds after the last one, whatever it
// holds by then; Control+Shift+C arms nothing, and at 0 nothing is ever cleared.
TEST_F(HomePageLocks, ACopyInTheWindowEmptiesTheClipboardAfterTheSetSeconds) {
    AppSettings settings;
    settings.clearClipboardAfterSeconds = 30;
    openWindow(settings);
    auto *field = new QLineEdit(m_page);
    field->setText(QStringLiteral("a secret"));
    field->show();
    field->setFocus();
    // Copy and cut act on the selection. It survives the copy, so the cut further down takes the
    // same text without selecting again.
    field->selectAll();
    QClipboard *clipboard = QGuiApplication::clipboard();

    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("a secret")) << "the copy itself goes on";
    m_clock.advance(20'000);
    // Something else is put on the clipboard in between, so finding the secret there again proves
    // that the cut itself wrote it.
    clipboard->setText(QStringLiteral("copied elsewhere"));
    QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier); // a later cut starts the wait again
    EXPECT_EQ(clipboard->text(), QStringLiteral("a secret"));
    // Counted from the first copy: the cut comes at 20 s and moves the clearing from 30 s to 50 s.
    // At 40 s the text must still be there, and the next step of 10 s reaches 50 s and empties it.
    m_clock.advance(20'000);
    EXPECT_EQ(clipboard->text(), QStringLiteral("a secret")) << "30 s count from the last copy";
    m_clock.advance(10'000);
    EXPECT_EQ(clipboard->text(), QString());

    clipboard->setText(QStringLiteral("kept"));
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    // Twice the set delay, so a wait started by this key press would have ended by now.
    m_clock.advance(60'000);
    EXPECT_EQ(clipboard->text(), QStringLiteral("kept"));

    settings.clearClipboardAfterSeconds = 0;
    // The changed setting has to take effect in the running page, without a new start.
    m_page->state().setSettings(settings);
    field->setText(QStringLiteral("never cleared"));
    field->selectAll();
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    m_clock.advance(3'600'000);
    EXPECT_EQ(clipboard->text(), QStringLiteral("never cleared"));
}

TEST_F(HomePageLocks, WatchdogNeverFiresWithoutAVaultOrWithMinutesOff) {
    struct Case {
        int minutes;
        bool withVault;
    };
    // Each case takes away one of the two conditions: first the minutes are on but no vault is
    // open, then a vault is open but the minutes are 0.
    for (const Case c : {Case{1, false}, Case{0, true}}) {
        AppSettings settings;
        settings.autoLockMinutes = c.minutes;
        std::optional<QString> vault;
        if (c.withVault)
            vault = m_vault;
        // The state takes the host by reference, so the host is declared first and destroyed last.
        DefaultHomePageHost pageHost;
        HomePageState state(settings, pageHost, &m_clock);
        state.setVaultFolder(vault);
        QSignalSpy locked(&state, &HomePageState::vaultAutoLocked);
        state.locks().startAutoLockWatchdog();
        // Arming depends on the minutes alone. Without a vault the watchdog is armed all the same,
        // and the missing vault has to stop it when the time is up.
        EXPECT_EQ(state.locks().autoLockArmed(), c.minutes > 0);
        m_clock.advance(3'600'000);
        QApplication::processEvents();
        EXPECT_EQ(locked.count(), 0) << c.minutes;
        EXPECT_FALSE(state.locks().autoLocked());
    }
}

TEST_F(HomePageLocks, RunningSyncOrStreamedAnswerHoldsTheLockOff) {
    struct Case {
        bool sync;
        bool ai;
        const char *line; // the suppression line, or none when the lock fires
    };
    // No token is acquired in these cases, so the list after holds= is empty. The sync round and
    // the streamed answer are reported by the host instead.
    const Case cases[] = {
        {true, false, "[AutoLock] suppressed by hold: holds= sync=true aiStream=false idle=120s"},
        {false, true, "[AutoLock] suppressed by hold: holds= sync=false aiStream=true idle=120s"},
        {false, false, nullptr},
    };
    for (const Case &c : cases) {
        // The log and the idle clock are shared by the cases. Without the two resets the counts of
        // one line would add up and the idle time would carry over.
        capturedLines().clear();
        AutoLockActivity::instance().resetForTesting();
        AppSettings settings;
        settings.autoLockMinutes = 2;
        // A sync round and an AI answer run as the case says.
        struct HoldingHost : DefaultHomePageHost {
            const Case *c = nullptr;
            bool syncRoundActive() override { return c->sync; }
            bool aiStreaming() override { return c->ai; }
        } host;
        host.c = &c;
        HomePageState state(settings, host, &m_clock);
        state.setVaultFolder(m_vault);
        QSignalSpy locked(&state, &HomePageState::vaultAutoLocked);
        state.locks().startAutoLockWatchdog();
        // A tick is 20 s, so the sixth one reaches the 120 s and writes the suppression line with
        // idle=120s; ticks seven to nine meet the same hold and must stay silent.
        for (int tick = 0; tick < 9; ++tick) // 180 s: three ticks past the minutes
            m_clock.advance(HomePageState::kAutoLockTickMs);
        // With a hold the condition is true at once and nothing is waited for; without one it
        // waits for the lock to finish.
        ASSERT_TRUE(waitUntil([&] { return c.line || locked.count() == 1; }));
        EXPECT_EQ(locked.count(), c.line ? 0 : 1);
        EXPECT_EQ(state.locks().autoLocked(), !c.line);
        if (c.line) {
            EXPECT_EQ(capturedLines().filter(QString::fromLatin1(c.line)).size(), 1) << c.line;
            // The wider filter shows that no second suppression line with another idle time or
            // hold was written.
            EXPECT_EQ(capturedLines().filter(QStringLiteral("[AutoLock] suppressed")).size(), 1);
            EXPECT_TRUE(state.locks().autoLockArmed());
        }
    }
}

TEST_F(HomePageLocks, ChangedIdleMinutesRearmTheWatchdog) {
    AppSettings settings;
    settings.autoLockMinutes = 0;
    DefaultHomePageHost pageHost;
    HomePageState state(settings, pageHost, &m_clock);
    state.setVaultFolder(m_vault);
    QSignalSpy locked(&state, &HomePageState::vaultAutoLocked);
    state.locks().startAutoLockWatchdog();
    EXPECT_FALSE(state.locks().autoLockArmed());
    // Ten minutes pass while the watchdog is off. If they still counted after the change to one
    // minute, the next tick would lock at once.
    m_clock.advance(600'000);
    settings.autoLockMinutes = 1;
    state.setSettings(settings);
    EXPECT_TRUE(state.locks().autoLockArmed());
    m_clock.advance(40'000);
    EXPECT_EQ(locked.count(), 0); // the change counts as activity
    // 40 s and 20 s make exactly the one minute, so reaching the limit is enough to lock.
    m_clock.advance(20'000);
    ASSERT_TRUE(waitUntil([&] { return locked.count() == 1; }));
    settings.editorFontSize += 1; // other settings leave the fired watchdog off
    state.setSettings(settings);
    EXPECT_FALSE(state.locks().autoLockArmed());
}

TEST_F(HomePageLocks, NotePasswordIdleCheckRelocksNotesAloneAndRestartsTheIdleClock) {
    AppSettings settings;
    // The vault's own lock is off, so whatever is locked below was locked by the note password
    // check.
    settings.autoLockMinutes = 0;
    settings.npIdleTimeoutMinutes = 5;
    openWindow(settings);
    HomePageState &state = m_page->state();
    ASSERT_TRUE(state.locks().npIdleArmed());
    EXPECT_FALSE(state.locks().autoLockArmed());
    const std::shared_ptr<NoteEntry> guarded = createNote(QStringLiteral("Guarded"), QStringLiteral("kept"));
    lockWithPassword(guarded);
    guarded->setMasked(false);
    FileService::instance().cacheNpPassword(guarded->id(), kNotePassword);
    // The entry is unmasked and its password cached, so the switch opens the note without a
    // dialog.
    finish(state.switchToNote(guarded));
    ASSERT_EQ(state.currentNote(), guarded);
    waitLoaded(guarded);

    // 4 min 40 s is one 20 s step short of the five minutes; the next advance reaches them
    // exactly.
    m_clock.advance(4 * 60'000 + 40'000);
    EXPECT_TRUE(FileService::instance().hasAnyNpCached());
    m_clock.advance(20'000);
    EXPECT_FALSE(FileService::instance().hasAnyNpCached());
    EXPECT_TRUE(guarded->masked());
    EXPECT_EQ(state.currentNote(), nullptr);
    EXPECT_FALSE(state.locks().autoLocked());
    // The re-lock starts the idle clock again. Otherwise it would stand at 300 s, and later ticks
    // would find the limit passed again and again.
    EXPECT_LT(AutoLockActivity::instance().idleMs(), 20'000);

    // With nothing cached nothing is locked, but the idle clock still starts again.
    m_clock.advance(5 * 60'000);
    EXPECT_LT(AutoLockActivity::instance().idleMs(), 20'000);
}

TEST_F(HomePageLocks, WelcomeNoteOpensInTheFirstVaultWithItsTemplate) {
    openWindow();
    HomePageState &state = m_page->state();
    // The follow-up gets two steps, the opening of the welcome note and a second one that merely
    // sets this flag, so the test can tell that the second was run as well.
    bool pendingWaited = false;
    finish(runFirstVaultFollowUp([&state]() -> QCoro::Task<void> { co_await state.openWelcomeNoteAfterFirstVault(); },
                                         [&pendingWaited]() -> QCoro::Task<void> {
                                             pendingWaited = true;
                                             co_return;
                                         }));
    EXPECT_TRUE(pendingWaited);
    const std::shared_ptr<NoteEntry> note = state.currentNote();
    ASSERT_TRUE(note);
    EXPECT_EQ(note->title(), QStringLiteral("Welcome to Daveruz"));
    waitLoaded(note);
    // The page has just loaded the note and may have it cached; the checks below are meant for
    // what was stored.
    NoteService::instance().clearPrimaryJsonCache(note->id());
    const auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(note->id()));
    ASSERT_TRUE(doc);
    // The count and the colour are those of the welcome template, so a change to the template has
    // to be followed here.
    EXPECT_EQ(doc->get()["doc"]["root"].size(), 26u);
    EXPECT_EQ(doc->get()["meta"]["style_override"]["paper_color"], "#EFF3E8");
    EXPECT_EQ(doc->get()["meta"]["kind"], "note");
    const IndexRecord record = QCoro::waitFor(FileService::instance().repo().index().getRecord(note->id()));
    EXPECT_TRUE(record.tags.isEmpty());
    EXPECT_TRUE(record.mkWrap.has_value());
}

TEST_F(HomePageLocks, GraphOverlayOpensFromItsButtonAndGoesAwayWhenTheVaultLocks) {
    openWindow();
    HomePageState &state = m_page->state();
    state.setNotes({createNote(QStringLiteral("First"), QStringLiteral("one")), createNote(QStringLiteral("Second"), QStringLiteral("two"))});
    auto *button = m_page->findChild<QToolButton *>(QStringLiteral("graphPageButton"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(waitUntil([&] { return button->isVisible(); }));
    QTest::mouseClick(button, Qt::LeftButton);
    // Looked up right after the click without waiting, so the overlay has to be created within the
    // click's own handling.
    GraphPage *graph = m_page->findChild<GraphPage *>(QStringLiteral("graphPage"));
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->inputs().notes.size(), 2);
    EXPECT_FALSE(graph->inputs().embedded);
    EXPECT_EQ(graph->geometry(), m_page->rect());
    // The QPointer turns null when the page is destroyed, while the raw pointer would be left
    // dangling and could not be checked.
    QPointer<GraphPage> watched(graph);
    // The locked state is set directly, so the test needs no idle time and no armed watchdog.
    state.locks().setAutoLocked(true);
    ASSERT_TRUE(waitUntil([&] { return watched.isNull(); })) << "the graph shows titles and closes with the lock";
}

} // namespace locks_test
