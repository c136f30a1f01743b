// Sync on the real home page: the open vault syncs through a shared folder once its sync is
// set up, a typed note reaches the shared folder by a push round, and switching to another
// vault stops the first vault's sync.
#include "core/settings/settings_service.h"
#include "core/sync/local_folder_sync_adapter.h"
#include "core/sync/sync_binding.h"
#include "core/sync/sync_conflicts.h"
#include "core/sync/sync_controller.h"
#include "core/sync/sync_status.h"
#include "core/sync/vault_sync_service.h"
#include "main/home/home_page_sync.h"
#include "main/home/home_page.h"
#include "main/vault/vault_switch.h"
#include "services/files/file_service.h"
#include "services/notes/note_service.h"
#include "services/notes/note_sync_merge.h"
#include "services/vault/encrypted_repo.h"
#include "utils/atomic_file.h"
#include "support/qcoro_wait.h"
#include "support/two_vault_window.h"
#include "support/wait_until.h"
#include "views/dialogs/master_password_dialog.h"
#include "views/pane/displaced_notice_bar.h"
#include "views/pane/editor_pane.h"
#include "core/diff_utils/diff_utils.h"
#include "core/history/note_history_service.h"
#include "main/home/home_page_conflicts.h"
#include "services/history/vault_history.h"
#include "ui/common/movable_dialog.h"
#include "views/conflicts/conflict_compare_dialog.h"
#include "views/conflicts/conflict_manager_dialog.h"
#include "ui/library/library_list_body.h"
#include "ui/library/title_tile_delegate.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace zd;
using namespace std::chrono_literals;
using zd::test::waitUntil;

namespace {

// Runs sync between the page's vault and a plain folder on disk, with a second device played by a
// copied vault that has its own store and controller. The base fixture marks a vault as syncing,
// opens the window and points the settings at the folder; the tests then run rounds on either side
// and look at files, conflict records and widgets. The derived fixture stages both devices
// changing one block and follows the result into the notice, the toast or the conflict manager. A
// failed assertion in a helper only leaves that helper, hence the ASSERT_NO_FATAL_FAILURE around
// setup calls.
class SyncWiring : public test::TwoVaultWindowTest {
protected:
    QString shared() { return m_root.filePath(QStringLiteral("shared")); }
    // Saves an enabled config for the vault and gives it the fixed id "v1". Two folders prepared
    // this way carry the same id, so both devices meet in the same "v1" subfolder of the shared
    // folder.
    void enableSync(const QString &vault) {
        sync::VaultSyncConfig config;
        config.enabled = true;
        test::wait(config.save(vault));
        // Opening a file for writing does not create its parent folder, so the folder has to be
        // there first.
        QDir().mkpath(vault + QStringLiteral("/.sync"));
        QFile id(vault + QStringLiteral("/.sync/active_vault_id"));
        ASSERT_TRUE(id.open(QIODevice::WriteOnly | QIODevice::Truncate));
        id.write("v1");
    }
    // Vault A open and syncing through the shared folder; `used` gets the settings it syncs with.
    void syncAThroughTheSharedFolder(AppSettings *used = nullptr) {
        ASSERT_TRUE(QDir().mkpath(shared()));
        // The config and id are on disk before the window opens on the vault; the provider and
        // folder are page settings and can only be set once the window is open.
        ASSERT_NO_FATAL_FAILURE(enableSync(m_vaultA));
        ASSERT_NO_FATAL_FAILURE(openWindowOnA());
        AppSettings settings = state().settings();
        settings.syncProvider = QStringLiteral("local_folder");
        settings.localFolderPath = shared();
        state().setSettings(settings);
        test::wait(state().vaultSync().configureSyncForCurrentVault(), 30s);
        ASSERT_NE(state().vaultSync().syncController(), nullptr);
        // The controller can exist without a service, as after a switch to a vault that does not
        // sync, so the service is what shows that sync came up. The status number is printed to
        // tell why it did not.
        ASSERT_NE(state().vaultSync().syncController()->service(), nullptr)
            << "status " << int(state().vaultSync().syncStatus().status().state);
        if (used)
            *used = settings;
    }
};

// Returns false when no password dialog shows up within 20 seconds. True means only that the
// password was typed and confirmed, not that it was accepted, so callers still have to wait for
// the outcome.
bool typePassword(const QString &password) {
    MasterPasswordDialog *dialog = nullptr;
    if (!waitUntil([&] { return (dialog = test::visibleWidget<MasterPasswordDialog>()) != nullptr; }, 20s))
        return false;
    QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("passwordField")), password);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    return true;
}

TEST_F(SyncWiring, TheOpenVaultSyncsAndPushesTypedNotesAndASwitchStopsIt) {
    ASSERT_NO_FATAL_FAILURE(syncAThroughTheSharedFolder());
    // No round is started by hand before this: configuring alone has to bring the status to
    // synced.
    EXPECT_EQ(state().vaultSync().syncStatus().status().state, sync::SyncState::synced)
        << state().vaultSync().syncStatus().status().errorText.toStdString();
    // A fingerprint must exist before the note is typed; otherwise the first appearance of an
    // index would pass for the change waited for below.
    const auto before = sync::LocalFolderSyncAdapter::repoIndexFingerprint(shared(), QStringLiteral("v1"));
    ASSERT_TRUE(before.has_value());

    // A typed note is saved; its save asks for a push round, which publishes a new index.
    const NoteCreationResult note = createNote(QStringLiteral("Synced"), test::kPasswordA);
    ASSERT_NO_FATAL_FAILURE(makeCurrent(note.entry));
    type(QStringLiteral("words for the other device"));
    ASSERT_TRUE(waitUntil(
        [&] { return sync::LocalFolderSyncAdapter::repoIndexFingerprint(shared(), QStringLiteral("v1")) != before; },
        30s));
    // The folder is named by the vault id and the file by the note id: a note "abc" is expected at
    // shared/v1/notes/abc.json.enc.
    const QString remoteNote = shared() + QStringLiteral("/v1/notes/") + note.record.id + QStringLiteral(".json.enc");
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(remoteNote); }, 30s)) << remoteNote.toStdString();

    // Switching to vault B (sync not set up there) stops vault A's sync.
    auto done = std::make_shared<bool>(false);
    // Started without waiting, because the switch asks for a password that is typed only after
    // this statement. The lambda captures nothing: a coroutine keeps its parameters alive but not
    // its closure, and this closure is gone once the statement ends. The shared flag stays valid
    // even if the test leaves early.
    [](HomePageState &s, QString target, std::shared_ptr<bool> out) -> QCoro::Task<void> {
        co_await s.vaultSwitch().switchOrCreateVault(false, target);
        *out = true;
    }(state(), m_vaultB, done);
    ASSERT_TRUE(typePassword(test::kPasswordB));
    ASSERT_TRUE(waitUntil([&] { return *done; }, 30s));
    ASSERT_EQ(state().vaultFolder(), std::optional<QString>(m_vaultB));
    // The controller stays in place across the switch; it is its service that has to go.
    ASSERT_TRUE(waitUntil([&] { return state().vaultSync().syncController()->service() == nullptr; }, 10s));
    EXPECT_TRUE(waitUntil([&] { return state().vaultSync().syncStatus().status().state == sync::SyncState::notConfigured; }, 10s))
        << int(state().vaultSync().syncStatus().status().state);
}

// An unsaved edit made on a version of the note that has since been replaced, and that no
// merge can take in, is kept as a conflict copy of the vault and the note gets its marker.
TEST_F(SyncWiring, AnUnsavedEditOverAReplacedFileIsKeptAsAConflictCopy) {
    ASSERT_NO_FATAL_FAILURE(syncAThroughTheSharedFolder());
    sync::VaultSyncService *service = state().vaultSync().syncController()->service();
    const NoteCreationResult note = createNote(QStringLiteral("Set aside"), test::kPasswordA);
    EncryptedRepo *mine = EncryptedRepo::currentOrNull();
    ASSERT_NE(mine, nullptr);
    const std::optional<SharedJson> stored = test::wait(mine->notes().readPrimaryJson(note.record.id));
    ASSERT_TRUE(stored.has_value());
    // A separate copy of the "doc" part alone, which is what the debounced save takes. The direct
    // writes in the other tests pass the whole stored JSON instead.
    Json doc = (**stored)["doc"];
    const std::string first = doc["root"][0].get<std::string>();
    doc["blocks"][first]["content"]["text"] = "an edit made on the version before";
    // The text is replaced as a whole, so the spans that went with the old text are cleared with
    // it.
    doc["blocks"][first]["content"]["spans"] = Json::array();

    NoteService &notes = NoteService::instance();
    // The generation passed is one more than the one on disk: with 3 on disk the edit says 4. The
    // two do not match, so the save counts as made on another version of the file and must not
    // overwrite it.
    notes.savePrimaryJsonDebounced(note.record.id, note.entry, SharedJson(doc), notes.diskGenOf(note.record.id) + 1);
    // Forces the debounced save out now; this is the step in which the edit is turned down and set
    // aside as a copy.
    test::wait(notes.flushAllPrimaryJsonBarrier(), 20s);
    EXPECT_EQ(notes.pendingPrimaryJsonIds(), QStringList()) << "the edit is no longer held";
    const QList<sync::ConflictRecord> records = service->loadConflicts();
    // Fatal, because first() on an empty list is not allowed.
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().originalPath, QStringLiteral("notes/") + note.record.id + QStringLiteral(".json.enc"));
    EXPECT_EQ(records.first().mergeDeclineReason, std::optional<QString>(QStringLiteral("stale_pending")));
    // The copy is decrypted under the original note's id, with only the path pointing to the
    // conflict file. It holds the full stored JSON, so the text sits below "doc" again.
    const std::optional<Json> copy = test::wait(mine->notes().decryptPrimaryJsonFile(note.record.id, records.first().conflictPath));
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ((*copy)["doc"]["blocks"][first]["content"]["text"], "an edit made on the version before");
    EXPECT_TRUE(waitUntil([&] { return state().conflicts().hasConflict(*note.entry); }, 10s)) << "the note is marked";
}

// Copies recursively and includes hidden entries, which covers dot folders such as ".sync".
// QFile::copy does not overwrite, so the target should be a fresh folder. A failure in a nested
// call ends only that level, but the caller's ASSERT_NO_FATAL_FAILURE still sees it.
void copyFolder(const QString &from, const QString &to) {
    QDir().mkpath(to);
    for (const QFileInfo &info : QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString target = QDir(to).filePath(info.fileName());
        if (info.isDir())
            copyFolder(info.filePath(), target);
        else
            ASSERT_TRUE(QFile::copy(info.filePath(), target)) << info.filePath().toStdString();
    }
}

// A second device of the same vault, made from a copy of the first's folder, writes a note
// and syncs; the page's next round lists the note and opens it: its index record, with the
// note's key wrap, travelled in the vault metadata.
TEST_F(SyncWiring, ANoteMadeOnAnotherDeviceArrivesListedAndOpens) {
    AppSettings settings;
    ASSERT_NO_FATAL_FAILURE(syncAThroughTheSharedFolder(&settings));

    // The other device: its own copy of the vault, its own store, its own controller.
    const QString other = m_root.filePath(QStringLiteral("other-device"));
    ASSERT_NO_FATAL_FAILURE(copyFolder(m_vaultA, other));
    // The first device's sync state came along with the copy and would make this one look as if it
    // had synced already. It is removed before enableSync, which writes the config and id anew;
    // the other way round the id would be deleted again.
    QDir(other + QStringLiteral("/.sync")).removeRecursively();
    ASSERT_NO_FATAL_FAILURE(enableSync(other));
    // A store of its own beside the one the page uses. The password callback answers at once with
    // vault A's password, which also opens the copy, so no dialog appears for this device.
    auto store = std::make_unique<EncryptedRepo>(
        [](QString) -> QCoro::Task<std::optional<QString>> { co_return test::kPasswordA; },
        [](QString path, QString text) -> QCoro::Task<void> {
            writeFileAtomic(path, text.toUtf8());
            co_return;
        },
        false);
    test::wait(store->init(other), 30s);
    const IndexRecord made =
        test::wait(store->notes().create(QStringLiteral("note"), {}, QStringLiteral("Written on the other device")));
    // Kept as the reference: the page's copy is compared with it after the round, and the later
    // rewrite starts from it.
    const std::optional<SharedJson> written = test::wait(store->notes().readPrimaryJson(made.id));
    ASSERT_TRUE(written.has_value());
    // The status, the preferences and the store are declared before the controller because its
    // callbacks and config refer to them; locals are destroyed in reverse order, so the controller
    // goes first.
    sync::SyncStatusService otherStatus;
    QHash<QString, QString> otherPrefs;
    sync::SyncControllerConfig c;
    // The page's settings, held by value, so this device uses the same provider and the same
    // shared folder.
    c.getSettings = [settings] { return settings; };
    c.getVaultDir = [other]() -> std::optional<QString> { return other; };
    c.getVaultKey = [&store]() -> std::optional<crypto::SecretKey> { return store->tagFileKey(); };
    c.vaultMeta = vaultMetaSourcesFor([&store] { return store.get(); });
    // A key that was not written yet gives nullopt rather than an empty string, so the controller
    // can tell a missing preference from an empty one.
    c.readPreference = [&otherPrefs](const QString &key) -> std::optional<QString> {
        return otherPrefs.contains(key) ? std::optional<QString>(otherPrefs.value(key)) : std::nullopt;
    };
    c.writePreference = [&otherPrefs](const QString &key, const QString &value) { otherPrefs.insert(key, value); };
    c.status = &otherStatus;
    sync::SyncController otherController(std::move(c));
    test::wait(otherController.configureSyncForCurrentVault(), 30s);
    ASSERT_NE(otherController.service(), nullptr) << otherStatus.status().errorText.toStdString();
    // Its first round only pulls (it joins); the next one pushes the note.
    EXPECT_EQ(test::wait(otherController.runSyncCycle(), 30s), sync::SyncCycleOutcome::ok);
    EXPECT_TRUE(QFileInfo::exists(shared() + QStringLiteral("/v1/notes/") + made.id + QStringLiteral(".json.enc")));
    EXPECT_TRUE(QFileInfo::exists(shared() + QStringLiteral("/v1/vault_meta.enc")));

    (void)test::wait(state().vaultSync().syncController()->runSyncCycle(), 30s);
    std::shared_ptr<NoteEntry> arrived;
    // The library's list is polled after the round has returned, since the new entry may be added
    // a little later. The entry found is kept, as it is needed to open the note below.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto &n : state().notes())
                if (n->id() == made.id)
                    arrived = n;
            return arrived != nullptr;
        },
        20s))
        << "the note is not in the library";
    EXPECT_EQ(arrived->meta().title, QStringLiteral("Written on the other device"));
    EncryptedRepo *mine = EncryptedRepo::currentOrNull();
    ASSERT_NE(mine, nullptr);
    const std::optional<SharedJson> read = test::wait(mine->notes().readPrimaryJson(made.id));
    ASSERT_TRUE(read.has_value()) << "its key arrived too";
    // Compared as dumped text, so the whole document has to arrive unchanged, not just its title.
    EXPECT_EQ(dumpJson(**read), dumpJson(**written));

    // Open here and changed there: the next round replaces its file and the editor shows the
    // other device's words.
    ASSERT_NO_FATAL_FAILURE(makeCurrent(arrived));
    Json changed = **written;
    ASSERT_TRUE(changed.contains("doc") && !changed["doc"]["root"].empty());
    const std::string first = changed["doc"]["root"][0].get<std::string>();
    changed["doc"]["blocks"][first]["content"]["text"] = "rewritten on the other device";
    changed["doc"]["blocks"][first]["content"]["spans"] = Json::array();
    // Awaited before the other device's round, so that the round finds the new words on disk and
    // publishes them.
    test::wait(store->notes().writePrimaryJson(made.id, SharedJson(changed)), 30s);
    EXPECT_EQ(test::wait(otherController.runSyncCycle(), 30s), sync::SyncCycleOutcome::ok);
    (void)test::wait(state().vaultSync().syncController()->runSyncCycle(), 30s);
    // The editor may have no body for a moment while it reloads, so the pointer is checked on each
    // poll before its text is read.
    EXPECT_TRUE(waitUntil([&] { return body() && body()->shownText().contains(QStringLiteral("rewritten on the other")); },
                          20s))
        << "the open editor still shows " << (body() ? body()->shownText().toStdString() : std::string("nothing"));
    // Stopped while the store, preferences and status that its callbacks reach are still alive.
    otherController.dispose();
}

// Both devices changed the same words of a note: the page's round keeps the other device's
// version in the note and saves this device's as a conflict copy. Shown in the editor, the
// note gets the editor's notice; otherwise the page says so once in a toast.
class DisplacedVersion : public SyncWiring {
protected:
    // What the user does with the notice: nothing (the note is not shown), "Got it", or
    // "View my version" and keeping this device's version in the conflict manager.
    enum class Then { toast, dismiss, keepMine };
    // One scenario for all three outcomes. Both devices start from the same words, the other
    // device publishes its change first, and only then does this device change the words and run
    // its round; in another order there would be nothing to collide with. The parameter decides
    // whether the contested note is in the editor and what is done with the notice.
    void contest(Then then) {
        const bool openInEditor = then != Then::toast;
        // The setup is spelled out instead of calling syncAThroughTheSharedFolder, which would
        // configure sync at once; here the starting words must be written before that.
        ASSERT_TRUE(QDir().mkpath(shared()));
        ASSERT_NO_FATAL_FAILURE(enableSync(m_vaultA));
        ASSERT_NO_FATAL_FAILURE(openWindowOnA());
        AppSettings settings = state().settings();
        settings.syncProvider = QStringLiteral("local_folder");
        settings.localFolderPath = shared();
        state().setSettings(settings);
        EncryptedRepo *mine = EncryptedRepo::currentOrNull();
        ASSERT_NE(mine, nullptr);
        const NoteCreationResult note = createNote(QStringLiteral("Contested"), test::kPasswordA);
        const QString id = note.record.id;
        // Returns a changed copy whose root holds the single block "w". As both devices rewrite
        // this one block, their changes overlap and cannot be merged as edits to different blocks.
        auto withWords = [](Json doc, const char *words) {
            doc["doc"]["root"] = Json::array({"w"});
            doc["doc"]["blocks"]["w"] = {
                {"id", "w"}, {"type", "paragraph"}, {"content", {{"text", words}, {"spans", Json::array()}}}};
            return doc;
        };
        std::optional<SharedJson> start = test::wait(mine->notes().readPrimaryJson(id));
        ASSERT_TRUE(start.has_value());
        // Written before sync is configured, so the first rounds publish these words as the
        // version both devices share.
        test::wait(mine->notes().writePrimaryJson(id, SharedJson(withWords(**start, "the words both devices start from"))));
        test::wait(state().vaultSync().configureSyncForCurrentVault(), 30s);
        ASSERT_NE(state().vaultSync().syncController()->service(), nullptr);
        (void)test::wait(state().vaultSync().syncController()->runSyncCycle(), 30s);

        // The other device joins from a copy of the folder and changes the words first.
        const QString other = m_root.filePath(QStringLiteral("other-device"));
        // Copied after this device's round, so the other device starts from the same words that
        // are in the shared folder.
        ASSERT_NO_FATAL_FAILURE(copyFolder(m_vaultA, other));
        QDir(other + QStringLiteral("/.sync")).removeRecursively();
        ASSERT_NO_FATAL_FAILURE(enableSync(other));
        auto store = std::make_unique<EncryptedRepo>(
            [](QString) -> QCoro::Task<std::optional<QString>> { co_return test::kPasswordA; },
            [](QString path, QString text) -> QCoro::Task<void> {
                writeFileAtomic(path, text.toUtf8());
                co_return;
            },
            false);
        test::wait(store->init(other), 30s);
        sync::SyncStatusService otherStatus;
        QHash<QString, QString> otherPrefs;
        sync::SyncControllerConfig c;
        c.getSettings = [settings] { return settings; };
        c.getVaultDir = [other]() -> std::optional<QString> { return other; };
        // The key is fetched from the store on each call instead of being copied here, so the
        // store has to outlive the controller.
        c.getVaultKey = [&store]() -> std::optional<crypto::SecretKey> { return store->tagFileKey(); };
        c.vaultMeta = vaultMetaSourcesFor([&store] { return store.get(); });
        c.readPreference = [&otherPrefs](const QString &key) -> std::optional<QString> {
            return otherPrefs.contains(key) ? std::optional<QString>(otherPrefs.value(key)) : std::nullopt;
        };
        c.writePreference = [&otherPrefs](const QString &key, const QString &value) { otherPrefs.insert(key, value); };
        c.status = &otherStatus;
        sync::SyncController otherController(std::move(c));
        test::wait(otherController.configureSyncForCurrentVault(), 30s);
        ASSERT_NE(otherController.service(), nullptr) << otherStatus.status().errorText.toStdString();
        std::optional<SharedJson> theirs = test::wait(store->notes().readPrimaryJson(id));
        ASSERT_TRUE(theirs.has_value());
        // Built on the other store's own reading of the note, so apart from the words the document
        // stays as that device has it.
        test::wait(store->notes().writePrimaryJson(id, SharedJson(withWords(**theirs, "the other device's words"))));
        // This round has to finish well before this device writes: from here on the shared folder
        // holds the other device's words.
        EXPECT_EQ(test::wait(otherController.runSyncCycle(), 30s), sync::SyncCycleOutcome::ok);

        // This device changed the same words meanwhile; its next round meets the other version.
        QSignalSpy toasts(&state(), &HomePageState::toastShown);
        std::optional<SharedJson> ours = test::wait(mine->notes().readPrimaryJson(id));
        ASSERT_TRUE(ours.has_value());
        test::wait(mine->notes().writePrimaryJson(id, SharedJson(withWords(**ours, "this device's words"))));
        // The write above comes before the note is opened, so the editor loads this device's words
        // from disk and nothing has been typed when the round replaces the file.
        if (openInEditor) {
            ASSERT_NO_FATAL_FAILURE(makeCurrent(note.entry));
        } else {
            // Another note takes the editor, so the contested one changes out of sight and the
            // page has to announce it by toast.
            const NoteCreationResult elsewhere = createNote(QStringLiteral("Elsewhere"), test::kPasswordA);
            ASSERT_NO_FATAL_FAILURE(makeCurrent(elsewhere.entry));
        }
        (void)test::wait(state().vaultSync().syncController()->runSyncCycle(), 30s);
        const QString told = QStringLiteral("1 note now holds another device's version; yours was saved as a copy");
        // Counts only toasts whose text matches exactly; the spy records the page's other toasts
        // too, so its size alone would prove nothing.
        auto countTold = [&] {
            int n = 0;
            for (const QList<QVariant> &args : toasts)
                n += args.first().toString() == told ? 1 : 0;
            return n;
        };
        const std::optional<SharedJson> now = test::wait(mine->notes().readPrimaryJson(id));
        ASSERT_TRUE(now.has_value());
        // The note itself must hold the other device's words, and the single conflict record must
        // lead to this device's. Together the two checks show that neither version was lost.
        EXPECT_EQ((**now)["doc"]["blocks"]["w"]["content"]["text"], "the other device's words");
        const QList<sync::ConflictRecord> records = state().vaultSync().syncController()->service()->loadConflicts();
        ASSERT_EQ(records.size(), 1);
        const std::optional<Json> copy = test::wait(mine->notes().decryptPrimaryJsonFile(id, records.first().conflictPath));
        ASSERT_TRUE(copy.has_value());
        EXPECT_EQ((*copy)["doc"]["blocks"]["w"]["content"]["text"], "this device's words");

        if (openInEditor) {
            EditorPane *pane = m_page->editorPane();
            ASSERT_TRUE(waitUntil([&] { return pane->displacedNotice() && pane->displacedNotice()->isVisible(); }, 20s));
            // The notice refers to the conflict copy by its path, which ties it to this record and
            // not merely to the note.
            EXPECT_EQ(pane->displacedNoticeRef(), std::optional<QString>(records.first().conflictPath));
            const auto *title = pane->displacedNotice()->findChild<QLabel *>(QStringLiteral("displacedNoticeTitle"));
            ASSERT_NE(title, nullptr);
            EXPECT_EQ(title->text(), QStringLiteral("This note now holds the version saved on another device"));
            EXPECT_EQ(pane->displacedNotice()->findChild<QLabel *>(QStringLiteral("displacedNoticeBody"))->text(),
                      QStringLiteral("What you wrote was saved as a copy — it isn't lost."));
            EXPECT_TRUE(waitUntil([&] { return body() && body()->shownText().contains(QStringLiteral("the other device's")); },
                                  20s));
            if (then == Then::dismiss) {
                // "Got it" puts it away.
                QTest::mouseClick(pane->displacedNotice()->dismissButton(), Qt::LeftButton);
                // The reference is cleared by the click itself, while the widget may take a moment
                // to go, so only the widget is polled for.
                EXPECT_FALSE(pane->displacedNoticeRef().has_value());
                EXPECT_TRUE(waitUntil([&] { return pane->displacedNotice() == nullptr; }));
            } else {
                ASSERT_NO_FATAL_FAILURE(keepMineFromTheNotice(*note.entry, records.first().conflictPath));
                // Leaves before the repeated rounds below: the note has just been switched to the
                // other version, so further rounds would no longer be plain repeats.
                return otherController.dispose();
            }
        } else {
            ASSERT_TRUE(waitUntil([&] { return countTold() > 0; }, 20s)) << "toasts: " << toasts.size();
            EXPECT_EQ(m_page->editorPane()->displacedNotice(), nullptr); // the editor shows another note
        }

        // Later rounds move nothing aside and say nothing more.
        (void)test::wait(state().vaultSync().syncController()->runSyncCycle(), 30s);
        (void)test::wait(state().vaultSync().syncController()->runSyncCycle(), 30s);
        // That no further toast comes cannot be waited for as a condition, so a late one gets 300
        // ms to show up before the count.
        test::wait(QCoro::sleepFor(300ms));
        // With the note in the editor the notice stands in for the toast, so the count is 0.
        // Otherwise it is 1, even though three rounds have run since the change.
        EXPECT_EQ(countTold(), openInEditor ? 0 : 1);
        otherController.dispose();
    }

    // "View my version" opens the conflict manager at this conflict; keeping this device's
    // version there puts the other one into the note's history and takes the notice away.
    void keepMineFromTheNotice(const NoteEntry &entry, const QString &copyPath) {
        // Expects the note in the editor with its notice showing; contest() has waited for both
        // before calling.
        EditorPane *pane = m_page->editorPane();
        ASSERT_TRUE(waitUntil([&] { return state().conflicts().hasConflict(entry); }, 10s)) << "the note is marked";
        // The library tile's marker opens the note's compare; Cancel settles nothing.
        LibraryListBody *list = m_page->libraryList();
        // Stays -1 when the note is not listed, and the check after the loop stops the test before
        // a rectangle is asked for a row that is not there.
        int row = -1;
        for (int i = 0; i < list->titles().size(); ++i)
            if (list->titles().at(i)->id() == entry.id())
                row = i;
        ASSERT_GE(row, 0);
        // The click point comes from the delegate's own geometry, so it follows the marker if the
        // tile's layout changes.
        const QRect marker = TitleTileDelegate::leadingGlyphRect(list->rowRect(row));
        QTest::mouseClick(list->titlesView()->viewport(), Qt::LeftButton, Qt::NoModifier, marker.center());
        ConflictCompareDialog *compare = nullptr;
        // Being visible is not enough: the dialog is first shown loading, and its decrypt result
        // is read only once that has ended.
        ASSERT_TRUE(waitUntil([&] { return (compare = test::visibleWidget<ConflictCompareDialog>()) && !compare->state().loading; }, 10s));
        EXPECT_EQ(compare->record().conflictPath, copyPath);
        EXPECT_FALSE(compare->state().decryptFailed);
        QPushButton *cancel = compare->findChild<QPushButton *>(QStringLiteral("conflictCompareCancel"));
        ASSERT_NE(cancel, nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return test::visibleWidget<ConflictCompareDialog>() == nullptr; }, 10s));
        EXPECT_TRUE(state().conflicts().hasConflict(entry)) << "Cancel settles nothing";
        // Beside the marker, a click opens the note as before.
        EXPECT_EQ(test::visibleWidget<ConflictManagerDialog>(), nullptr);

        auto *viewMine = pane->displacedNotice()->findChild<QPushButton *>(QStringLiteral("displacedNoticeViewMine"));
        ASSERT_NE(viewMine, nullptr) << "the notice offers the conflict manager";
        QTest::mouseClick(viewMine, Qt::LeftButton);
        ConflictManagerDialog *manager = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (manager = test::visibleWidget<ConflictManagerDialog>()) && !manager->state().loading; }, 10s));
        ASSERT_NE(manager->focusedView(), nullptr) << "the notice's conflict is revealed";
        // No notice may be set yet, because its appearance is what later signals that the switch
        // is complete.
        EXPECT_EQ(manager->state().notice, std::nullopt);
        ASSERT_EQ(manager->state().unresolvedRecords.size(), 1);
        EXPECT_EQ(manager->state().unresolvedRecords.first().conflictPath, copyPath);
        QPushButton *switchButton = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            // Cleared on each poll, so that a button found earlier and since hidden or replaced is
            // not the one clicked.
            switchButton = nullptr;
            for (auto *b : manager->findChildren<QPushButton *>(QStringLiteral("conflictCopySwitch")))
                if (b->isVisible())
                    switchButton = b;
            return switchButton != nullptr;
        }, 5s));
        // Words typed a moment before the switch are written first and leave with the
        // version that goes into the history: no save of them is left over the new file.
        body()->focusAtEnd();
        type(QStringLiteral(" and a late word"));
        QTest::mouseClick(switchButton, Qt::LeftButton);
        // The confirmation is looked up under the main window and not under the manager, and again
        // only a visible button counts.
        QPushButton *yes = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            yes = nullptr;
            for (auto *b : m_window->findChildren<QPushButton *>(QStringLiteral("conflictManagerConfirmYes")))
                if (b->isVisible())
                    yes = b;
            return yes != nullptr;
        }, 5s));
        QTest::mouseClick(yes, Qt::LeftButton);
        // The switch runs on after the click; the manager's notice is set when it is done, so the
        // checks below wait for it.
        ASSERT_TRUE(waitUntil([&] { return manager->state().notice.has_value(); }, 10s));
        EXPECT_EQ(manager->state().notice, QStringLiteral("Switched to this device's version"));
        EXPECT_TRUE(waitUntil([&] { return pane->displacedNotice() == nullptr; }, 10s)) << "the notice goes with the conflict";
        EXPECT_FALSE(state().conflicts().hasConflict(entry));
        EXPECT_TRUE(waitUntil([&] { return body() && body()->shownText().contains(QStringLiteral("this device's words")); }, 20s));
        // Reads the text of every snapshot of this note back from the history. The texts are
        // joined with a bar for the checks, so the order of the snapshots does not matter, nor
        // whether the two phrases sit in one snapshot or in two.
        const auto history = historyForStore(*EncryptedRepo::currentOrNull());
        QStringList kept;
        for (const SnapshotMeta &snapshot : test::wait(history->getHistory(m_vaultA, entry.id())).snapshots)
            kept << extractTextFromDraft(test::wait(history->loadSnapshot(snapshot.filename, entry.id(), m_vaultA)));
        EXPECT_TRUE(kept.join(u'|').contains(QStringLiteral("the other device's words"))) << kept.join(u'|').toStdString();
        EXPECT_TRUE(kept.join(u'|').contains(QStringLiteral("and a late word"))) << kept.join(u'|').toStdString();
        DialogRoute::pop(manager);
        // The barrier pushes out what is still pending before the ids are read, so an id left in
        // the list would be a save that could not complete.
        test::wait(NoteService::instance().flushAllPrimaryJsonBarrier(), 20s);
        EXPECT_EQ(NoteService::instance().pendingPrimaryJsonIds(), QStringList()) << "no save is left behind";
        EXPECT_FALSE(NoteService::instance().savesFailing());
    }
};

TEST_F(DisplacedVersion, ANoteNotShownIsAnnouncedOnceInAToast) { contest(Then::toast); }

TEST_F(DisplacedVersion, AnOpenEditorShowsItsNoticeUntilDismissed) { contest(Then::dismiss); }

TEST_F(DisplacedVersion, ViewMyVersionOpensTheManagerWhereKeepingMineClearsTheNotice) { contest(Then::keepMine); }

} // namespace
