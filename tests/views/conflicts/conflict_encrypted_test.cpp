// The conflict dialogs over an encrypted vault: both versions decrypted with the note's key,
// the recommendation from their stored times, and the version that leaves the note saved
// into its history - the other device's when switching, this device's copy when keeping.
#include "core/crypto/crypto.h"
#include "core/history/note_history_service.h"
#include "core/sync/local_folder_sync_adapter.h"
#include "core/sync/vault_sync_service.h"
#include "l10n/localization_scope.h"
#include "services/history/repo_history_vault.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/unlocked_vault_fixture.h"
#include "support/wait_until.h"
#include "utils/clock.h"
#include "views/conflicts/conflict_compare_dialog.h"
#include "views/conflicts/conflict_manager_dialog.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

// Gives plain JSON; the encryption happens when the repository writes it. Blocks are named p1, p2
// and so on, and root lists them in line order.
Json encryptedNote(const QStringList &lines, qint64 updatedMs) {
    Json doc{{"root", Json::array()}, {"blocks", Json::object()}};
    int n = 0;
    for (const QString &line : lines) {
        const std::string id = "p" + std::to_string(++n);
        doc["root"].push_back(id);
        doc["blocks"][id] = {{"id", id}, {"type", "paragraph"}, {"content", {{"text", toStd(line)}, {"spans", Json::array()}}},
                             {"attrs", Json::object()}};
    }
    return Json{{"format", "qxnote.primary"}, {"doc", doc}, {"meta", {{"updated_at", updatedMs}}}};
}

// Adds a stored note, a sync service and a history service to the unlocked vault, so that a
// conflict can be decrypted, resolved and then checked in both the note's file and its history.
class EncryptedConflictTest : public test::UnlockedVaultTest {
protected:
    // The base set-up has to run first: the steps below use its repository and vault directory.
    void SetUp() override {
        UnlockedVaultTest::SetUp();
        S::resetForTesting();
        l10nRoot = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(l10nRoot.get());
        scope->load(QLocale(QStringLiteral("en")));
        S::init(l10nRoot.get());
        auto &creation = NoteCreationService::instance();
        // A real note is created and stored before any conflict exists, because the later writes
        // and reads go through the repository by this note's id.
        NoteCreationResult r = test::wait(creation.createInMemory("note", masterKeyFor("pw"), {}, "Plan", repo->rootPath()));
        test::wait(creation.persistToStorage(r, {}));
        id = r.record.id;
        // Relative to the vault, with forward slashes. The same string names the file in the
        // conflict record and, through path(), on disk.
        rel = QStringLiteral("notes/") + id + QStringLiteral(".json.enc");
        sync::VaultSyncServiceConfig config;
        config.vaultDir = vault;
        config.vaultId = QStringLiteral("v1");
        config.client = std::make_shared<sync::LocalFolderSyncAdapter>(dir.filePath(QStringLiteral("remote")));
        // The sync service gets a random key of its own, apart from the one the note was created
        // with. The note's content is read through the repository, not through this key.
        config.masterKey = crypto::SecretKey(crypto::randomBytes(32));
        service = std::make_shared<sync::VaultSyncService>(config);
        // The history service works over the same repository. It holds a pointer to clock, and its
        // settings callback reads the settings member at each call, so both members have to
        // outlive it.
        history = std::make_shared<NoteHistoryService>(
            std::make_shared<RepoHistoryVault>(*repo, [](const QString &) { return std::optional<QString>(); }), &clock,
            [this]() -> QCoro::Task<AppSettings> { co_return settings; });
    }
    // Runs in the reverse order of SetUp: the dialogs go first, then the history that uses the
    // repository, then the texts, and the base fixture last.
    void TearDown() override {
        host.reset();
        history.reset();
        S::resetForTesting();
        l10nRoot.reset();
        UnlockedVaultTest::TearDown();
    }
    // This device's version goes into the copy, the other device's stays in the note's file.
    sync::ConflictRecord conflict(const Json &mine, const Json &theirs) {
        // Both versions pass through the one note file. Mine is written and its encrypted file
        // copied aside, then theirs is written over it. Swapping these steps would put the wrong
        // version into the copy.
        test::wait(repo->notes().writePrimaryJson(id, SharedJson(mine)));
        const QString copy = vault + QStringLiteral("/conflicts/notes_") + id + QStringLiteral(".json.enc");
        QDir().mkpath(vault + QStringLiteral("/conflicts"));
        // QFile::copy refuses to overwrite an existing file, and the target name depends on the
        // note's id alone. A second call while the first copy still exists would therefore fail
        // this check.
        EXPECT_TRUE(QFile::copy(path(rel), copy));
        test::wait(repo->notes().writePrimaryJson(id, SharedJson(theirs)));
        service->recordConflict(rel, copy, 1000, std::nullopt);
        return service->loadConflicts().last();
    }
    // Unlike the plain fixture, this one also hands over the repository and the history, which the
    // dialogs need for decrypting and for saving the version that leaves. Ids other than the
    // test's note get an empty title.
    ConflictVaultAccess access() {
        ConflictVaultAccess a;
        a.sync = service;
        a.vaultPath = vault;
        a.repo = repo.get();
        a.history = history;
        a.titleResolver = [this](const QString &noteId) { return noteId == id ? QStringLiteral("Harbour plan") : QString(); };
        return a;
    }
    template <typename T = QWidget> T *shown(const QString &name) const {
        for (T *w : host->findChildren<T *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    QString text(const QString &name) const {
        auto *l = shown<QLabel>(name);
        return l ? l->text() : QStringLiteral("<none>");
    }
    void click(QWidget *w) {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(waitUntil([&] { return w->isVisible() && !w->rect().isEmpty(); }, 5s)) << w->objectName().toStdString();
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
        QApplication::processEvents();
    }
    // The access is taken by value, so a test can change a field first, as the one without a
    // repository does.
    ConflictCompareDialog *openCompare(const sync::ConflictRecord &record, ConflictVaultAccess a) {
        host = std::make_unique<QWidget>();
        host->resize(1100, 800);
        auto *dialog = new ConflictCompareDialog(record, std::move(a), host.get());
        QObject::connect(dialog, &ConflictCompareDialog::closeRequested, [this](bool resolved) { closes << resolved; });
        host->show();
        EXPECT_TRUE(waitUntil([&] { return !dialog->state().loading; }, 5s));
        return dialog;
    }
    // The texts of the note's history snapshots, newest first.
    QStringList historyTexts() {
        QStringList out;
        // Each snapshot is loaded by its file name and its blocks are read in root order. A note
        // of two lines becomes one entry, such as "Harbour plan|theirs, also offline", so the size
        // of the list is the number of snapshots.
        for (const SnapshotMeta &s : test::wait(history->getHistory(vault, id)).snapshots) {
            const Json snapshot = test::wait(history->loadSnapshot(s.filename, id, vault));
            QStringList lines;
            for (const auto &block : snapshot["doc"]["root"])
                lines << fromStd(snapshot["doc"]["blocks"][block.get<std::string>()]["content"]["text"].get<std::string>());
            out << lines.join(u'|');
        }
        return out;
    }
    // Decrypts the note's file from disk, so it shows what was really stored and not what a dialog
    // holds in memory. A file that cannot be decrypted gives an empty list.
    QStringList storedLines() {
        const std::optional<Json> doc = test::wait(repo->notes().decryptPrimaryJsonFile(id, path(rel)));
        QStringList lines;
        if (doc)
            for (const auto &block : (*doc)["doc"]["root"])
                lines << fromStd((*doc)["doc"]["blocks"][block.get<std::string>()]["content"]["text"].get<std::string>());
        return lines;
    }

    std::unique_ptr<QObject> l10nRoot;
    // A clock that the tests control, so the times given to the history do not depend on the real
    // time.
    ManualClock clock{1'700'000'000'000};
    AppSettings settings;
    QString id;
    QString rel;
    std::shared_ptr<sync::VaultSyncService> service;
    std::shared_ptr<NoteHistoryService> history;
    // Declared after the services, so that even without TearDown the dialogs would be destroyed
    // before the members they use.
    std::unique_ptr<QWidget> host;
    QList<bool> closes;
};

// Goes the whole way through the compare dialog: both versions are decrypted, the newer one is
// recommended, and applying it swaps the files. The checks before the click cover what is shown,
// those after it what is stored.
TEST_F(EncryptedConflictTest, TheNewerLocalVersionIsRecommendedAndApplyingKeepsTheOtherInHistory) {
    const sync::ConflictRecord record =
        conflict(encryptedNote({QStringLiteral("Harbour plan"), QStringLiteral("mine, written offline")}, 1'700'000'200'000),
                 encryptedNote({QStringLiteral("Harbour plan"), QStringLiteral("theirs, also offline")}, 1'700'000'000'000));
    ConflictCompareDialog *dialog = openCompare(record, access());
    EXPECT_FALSE(dialog->state().decryptFailed);
    EXPECT_EQ(text(QStringLiteral("conflictCompareTitle")), QStringLiteral("Harbour plan"));
    // The times differ by 200'000 ms, which is 200 seconds or 3 minutes 20 seconds; the text shows
    // the whole minutes.
    EXPECT_EQ(text(QStringLiteral("conflictCompareReasonText")), QStringLiteral("Local version is 3m newer than cloud"));
    ASSERT_NE(shown(QStringLiteral("conflictCompareLocalCard")), nullptr);
    // The badge alone would not tell which side it belongs to, so the property is read on both
    // cards.
    EXPECT_TRUE(shown(QStringLiteral("conflictCompareLocalCard"))->property("recommended").toBool());
    EXPECT_FALSE(shown(QStringLiteral("conflictCompareCloudCard"))->property("recommended").toBool());
    EXPECT_NE(shown(QStringLiteral("conflictCompareRecommendedBadge")), nullptr);
    EXPECT_FALSE(shown(QStringLiteral("conflictCompareUseCloud"))->property("filled").toBool());
    QStringList rows;
    auto *list = shown<QListWidget>(QStringLiteral("conflictCompareDiffLines"));
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < list->count(); ++i)
        rows << list->item(i)->text();
    // The diff reads from this device's version to the other's: a plus marks a line found in the
    // cloud version, a minus one found in the local version.
    EXPECT_TRUE(rows.contains(QStringLiteral("+ theirs, also offline"))) << rows.join(u'\n').toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("- mine, written offline"))) << rows.join(u'\n').toStdString();

    // The recommendation is this device's version: applied without a question.
    click(shown(QStringLiteral("conflictCompareApply")));
    // Applying runs on after the click returns. The stored files are read only once the dialog has
    // asked to be closed.
    ASSERT_TRUE(waitUntil([&] { return !closes.isEmpty(); }, 10s));
    EXPECT_EQ(closes, QList<bool>{true});
    EXPECT_EQ(storedLines(), (QStringList{QStringLiteral("Harbour plan"), QStringLiteral("mine, written offline")}));
    // The comparison is with a list of exactly one entry, so a second snapshot, for example of the
    // version just applied, would fail it.
    EXPECT_EQ(historyTexts(), QStringList{QStringLiteral("Harbour plan|theirs, also offline")})
        << "the other device's version is recoverable from the note's history";
    // The record stays in the list with its outcome, while the copy's file is removed.
    EXPECT_EQ(service->loadConflicts().first().resolution, QStringLiteral("used_copy"));
    EXPECT_FALSE(QFile::exists(record.conflictPath));
}

// The opposite outcome, through the manager: the note's file stays as it is and the copy is what
// leaves. The equal times play no part, since the choice is made by hand.
TEST_F(EncryptedConflictTest, KeepingTheCurrentContentSavesTheCopyIntoHistory) {
    const sync::ConflictRecord record = conflict(encryptedNote({QStringLiteral("mine")}, 5), encryptedNote({QStringLiteral("theirs")}, 5));
    host = std::make_unique<QWidget>();
    host->resize(1100, 800);
    int changes = 0;
    auto *manager = new ConflictManagerDialog(access(), [&changes] { ++changes; }, std::nullopt, host.get());
    host->show();
    ASSERT_TRUE(waitUntil([&] { return !manager->state().loading; }, 5s));
    auto *label = shown<QLabel>(QStringLiteral("conflictItemLabel"));
    ASSERT_NE(label, nullptr);
    // The label comes from titleResolver; the note's own first line is "mine" or "theirs", so a
    // title taken from the content would fail here.
    EXPECT_EQ(label->text(), QStringLiteral("Harbour plan"));
    click(shown(QStringLiteral("conflictItemKeepCurrent")));
    // The click only brings up the question. Nothing is resolved until its yes button is clicked.
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("conflictManagerConfirmYes")) != nullptr; }, 5s));
    click(shown(QStringLiteral("conflictManagerConfirmYes")));
    ASSERT_TRUE(waitUntil([&] { return changes == 1; }, 10s));
    // Together these two checks show that the versions were not swapped: theirs is still in the
    // file and mine is in the history.
    EXPECT_EQ(storedLines(), QStringList{QStringLiteral("theirs")});
    EXPECT_EQ(historyTexts(), QStringList{QStringLiteral("mine")}) << "this device's copy is recoverable";
    EXPECT_EQ(service->loadConflicts().first().resolution, QStringLiteral("discarded_copy"));
}

// The encrypted files are the same as in the other tests; only the access lacks the repository, so
// decryption fails and the dialog falls back to the raw bytes.
TEST_F(EncryptedConflictTest, WithoutTheStoreTheRawFilesShowUnderAWarning) {
    // The times are far apart, 5 against 9'000'000. Had they been read, one side would be newer,
    // so a recommendation of none shows that they were not.
    const sync::ConflictRecord record = conflict(encryptedNote({QStringLiteral("mine")}, 5), encryptedNote({QStringLiteral("theirs")}, 9'000'000));
    ConflictVaultAccess a = access();
    a.repo = nullptr;
    ConflictCompareDialog *dialog = openCompare(record, a);
    EXPECT_TRUE(dialog->state().decryptFailed);
    EXPECT_NE(shown(QStringLiteral("conflictCompareDecryptWarning")), nullptr);
    EXPECT_EQ(dialog->state().recommendation->side, RecommendSide::none) << "raw files carry no times";
    EXPECT_FALSE(dialog->state().localText.value_or(QString()).contains(QStringLiteral("mine"))) << "the cipher text, not the words";
}

} // namespace
} // namespace zd
