/*
 * Runs the repair commands of an open vault window with scripted answers in place of dialogs, then
 * checks what the user would be told and what is left on disk and in the index. The fixture opens
 * the window and swaps in prompt hooks that record their arguments and return preset answers. A
 * test then lays out `.sync` files, conflict records or index entries, waits for the flow and
 * reads the recordings. The sync reset, the purge of foreign index entries and the legacy note
 * migration are covered, with the cases in which they must refuse or do nothing.
 */
#include "main/home/home_page_legacy_migration.h"
#include "core/sync/sync_scheduler.h"
#include "main/home/home_page_repair_flows.h"
#include "services/legacy_migration/migration_service.h"
#include "support/vault_window.h"

#include <QFile>
#include <QUuid>
#include <gtest/gtest.h>

using namespace zd;
using namespace zd::test;
using namespace std::chrono_literals;

namespace repair_flows_test {

// One recorded call of the notice prompt, kept so that a test can compare its parts after the flow
// has gone on.
struct Notice {
    QString title;
    QString text;
    QStringList lines;
    QStringList buttons;
};

// One recorded snack message. The callback is kept too, because a test has to call it by hand to
// play the click on the snack's button.
struct Snack {
    QString text;
    bool persistent = false;
    std::optional<QString> action;
    std::function<void()> onAction;
};

class RepairFlowsTest : public VaultWindowTest {
protected:
    // The window has to be open before the hooks are set, as they belong to the page's state. The
    // hooks read `answerYes` and `pressButton` when they are called, so a test can still change
    // both in its body.
    void SetUp() override {
        VaultWindowTest::SetUp();
        openWindow();
        HomePageRepairFlows &flows = m_page->state().repairFlows();
        // The count separates a reset refused before the question (0) from one stopped after it
        // (1). The closure stays stored in the prompts, which keeps the captured `this` usable
        // while the coroutine runs.
        flows.prompts.confirmSyncReset = [this]() -> QCoro::Task<bool> {
            ++confirmations;
            co_return answerYes;
        };
        // Keeps the number named in the question, so the list shows both how often the purge asked
        // and for how many entries.
        flows.prompts.confirmPurge = [this](int count) -> QCoro::Task<bool> {
            purgeAsked.append(count);
            co_return answerYes;
        };
        // The answer is the index of a button in `buttons`, or nothing. With the buttons "Remove
        // These Entries (2)" and "OK", 0 removes and the default 1 is OK.
        flows.prompts.notice = [this](QString title, QString text, QStringList lines,
                                      QStringList buttons) -> QCoro::Task<std::optional<int>> {
            notices.append(Notice{title, text, lines, buttons});
            co_return pressButton;
        };
        // Unlike the other hooks this one is a plain function: a flow gets no answer from a snack
        // and does not wait for it.
        flows.prompts.snack = [this](QString text, bool persistent, std::optional<QString> action,
                                     std::function<void()> onAction) {
            snacks.append(Snack{text, persistent, action, onAction});
        };
    }

    HomePageRepairFlows &flows() { return m_page->state().repairFlows(); }
    EncryptedRepo &store() { return FileService::instance().repo(); }
    // An empty `rel` gives the `.sync` folder itself, which the link test uses to create it.
    QString syncPath(const QString &rel) const { return QDir(m_vault).filePath(QStringLiteral(".sync/") + rel); }
    // Makes the missing parent folders as well, so touching `base_notes/inner.json` is enough to
    // get a filled folder. An existing file is cut to the single byte "x". The ASSERT leaves just
    // this helper, not the test that called it.
    void touch(const QString &file) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    void write(const QString &file, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // The vault's conflict list with one record per entry of `resolved`, and their copies.
    void listConflicts(const QList<bool> &resolved) {
        // Entry i becomes note `n<i>`, copy `copy<i>.json` and timestamp 1000 + i, so {true,
        // false} gives a resolved record at 1000 and an open one at 1001. Qt paths use forward
        // slashes, so the path brings no backslashes that JSON would need escaped.
        QStringList records;
        for (int i = 0; i < resolved.size(); ++i) {
            const QString copy = QDir(m_vault).filePath(QStringLiteral("conflicts/copy%1.json").arg(i));
            touch(copy);
            records.append(QStringLiteral(R"({"originalPath":"notes/n%1.json","conflictPath":"%2","timestamp":%3,"resolved":%4})")
                               .arg(i)
                               .arg(copy)
                               .arg(1000 + i)
                               .arg(resolved[i] ? QStringLiteral("true") : QStringLiteral("false")));
        }
        // Replaces whatever the list held before, so each call describes the full set of
        // conflicts. An empty `resolved` writes "[]".
        write(syncPath(QStringLiteral("conflicts.json")), (QLatin1Char('[') + records.join(QLatin1Char(',')) + QLatin1Char(']')).toUtf8());
    }
    // An index entry no key of this vault opens and without a note file.
    QString addForeignEntry(const QString &title) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        Wrapped bogus{QStringLiteral("AAAA"), QStringLiteral("AAAAAAAAAAAAAAAA"), QStringLiteral("AAAA")};
        store().index().insertIndexRecord(IndexRecord::make(id, QStringLiteral("note"), title, {}, false, false, false, 1, 1, bogus));
        // Waits for the save to end, so the flow under test does not start while the index is
        // still being written.
        QCoro::waitFor(store().index().saveIndex());
        return id;
    }
    // Builds a new list of ids from the current index, so it has to be called after the flow whose
    // effect is checked.
    QStringList indexIds() {
        QStringList ids;
        for (const IndexRecord &r : store().index().items())
            ids.append(r.id);
        return ids;
    }

    bool answerYes = true;
    std::optional<int> pressButton = 1;
    int confirmations = 0;
    QList<int> purgeAsked;
    QList<Notice> notices;
    QList<Snack> snacks;
};

} // namespace repair_flows_test

using namespace repair_flows_test;

// The question still comes when there is nothing to clear; what differs is the message after the
// yes.
TEST_F(RepairFlowsTest, SyncResetWithoutSyncFolderIsAlreadyClean) {
    test::wait(flows().resetSyncStateForCurrentVault());
    EXPECT_EQ(confirmations, 1);
    ASSERT_EQ(snacks.size(), 1);
    EXPECT_EQ(snacks[0].text, QStringLiteral("Sync state already clean (nothing to rebuild)"));
    EXPECT_FALSE(snacks[0].persistent);
}

// Both cases run in the same vault, one after the other. That works because the first reset clears
// its own files and the count of the second starts from nothing.
TEST_F(RepairFlowsTest, SyncResetRemovesTrackingStateAndKeepsTheRest) {
    struct Case {
        QStringList files;   // made under .sync
        QStringList folders; // made under .sync
        QString snack;
    };
    // A folder counts as one item whatever it holds: two files and two folders give 4, though each
    // folder has a file inside. The first case also covers the singular "1 item".
    const QList<Case> cases{
        {{QStringLiteral("index.etag")}, {}, QStringLiteral("Sync state rebuilt (1 item cleared)")},
        {{QStringLiteral("index.etag"), QStringLiteral("conflicts.json")},
         {QStringLiteral("base_notes"), QStringLiteral("merge_tmp")},
         QStringLiteral("Sync state rebuilt (4 items cleared)")},
    };
    for (const Case &c : cases) {
        // The recordings belong to the fixture and outlive a case, so they are emptied before the
        // next one.
        snacks.clear();
        for (const QString &f : c.files)
            touch(syncPath(f));
        // `touch` has just left "x" in the list, which would be refused as unreadable. A list with
        // one resolved record lets the reset go on.
        if (c.files.contains(QStringLiteral("conflicts.json")))
            listConflicts({true});
        for (const QString &d : c.folders)
            touch(syncPath(d + QStringLiteral("/inner.json")));
        // The sync configuration and the copies of conflicting notes are not tracking state. They
        // are put next to the removed files to show that the reset picks its targets by name.
        touch(syncPath(QStringLiteral("sync_config.json")));
        touch(QDir(m_vault).filePath(QStringLiteral("conflicts/copy.json")));
        test::wait(flows().resetSyncStateForCurrentVault());
        ASSERT_EQ(snacks.size(), 1) << c.snack.toStdString();
        EXPECT_EQ(snacks[0].text, c.snack);
        for (const QString &f : c.files + c.folders)
            EXPECT_FALSE(QFileInfo::exists(syncPath(f))) << f.toStdString();
        EXPECT_TRUE(QFileInfo::exists(syncPath(QStringLiteral("sync_config.json"))));
        EXPECT_TRUE(QFileInfo::exists(QDir(m_vault).filePath(QStringLiteral("conflicts/copy.json"))));
        // The hold on the vault's sync session must be given back when the reset ends; the refused
        // resets below are checked for the same.
        EXPECT_FALSE(sync::SyncSessionGuard::instance().isHeld(m_vault));
    }
}

// With an open conflict the flow stops before the question, and the state files, the list and the
// copies must all still be there.
TEST_F(RepairFlowsTest, SyncResetIsRefusedWhileConflictsAreListed) {
    struct Case {
        QList<bool> resolved;
        QString snack;
    };
    // Resolved records are left out of the number: three records with one resolved give "2
    // conflicts are", a single open one gives "1 conflict is".
    const QList<Case> cases{
        {{false}, QStringLiteral("Resolve the sync conflicts first: 1 conflict is still listed. The sync state was left as it is.")},
        {{true, false, false},
         QStringLiteral("Resolve the sync conflicts first: 2 conflicts are still listed. The sync state was left as it is.")},
    };
    for (const Case &c : cases) {
        snacks.clear();
        confirmations = 0;
        listConflicts(c.resolved);
        touch(syncPath(QStringLiteral("index.etag")));
        touch(syncPath(QStringLiteral("base_notes/inner.json")));
        // The bytes are taken before the reset and compared after it, so even rewriting the list
        // with equal content would fail.
        const QByteArray listed = [&] {
            QFile f(syncPath(QStringLiteral("conflicts.json")));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        test::wait(flows().resetSyncStateForCurrentVault());
        EXPECT_EQ(confirmations, 0) << c.snack.toStdString();
        ASSERT_EQ(snacks.size(), 1) << c.snack.toStdString();
        EXPECT_EQ(snacks[0].text, c.snack);
        EXPECT_TRUE(snacks[0].persistent);
        EXPECT_TRUE(QFileInfo::exists(syncPath(QStringLiteral("index.etag"))));
        EXPECT_TRUE(QFileInfo::exists(syncPath(QStringLiteral("base_notes/inner.json"))));
        QFile after(syncPath(QStringLiteral("conflicts.json")));
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), listed);
        EXPECT_TRUE(QFileInfo::exists(QDir(m_vault).filePath(QStringLiteral("conflicts/copy0.json"))));
        EXPECT_FALSE(sync::SyncSessionGuard::instance().isHeld(m_vault));
    }
}

// The list is still absent when the flow starts, so a check made before the question finds
// nothing. The conflict appears while the question is open, and the refusal needs another look
// after the answer.
TEST_F(RepairFlowsTest, AConflictListedWhileConfirmingStillRefusesTheReset) {
    touch(syncPath(QStringLiteral("index.etag")));
    flows().prompts.confirmSyncReset = [this]() -> QCoro::Task<bool> {
        ++confirmations;
        // Written before the answer is returned, so the list is already on disk when the flow
        // resumes.
        listConflicts({false});
        co_return true;
    };
    test::wait(flows().resetSyncStateForCurrentVault());
    EXPECT_EQ(confirmations, 1);
    ASSERT_EQ(snacks.size(), 1);
    EXPECT_EQ(snacks[0].text,
              QStringLiteral("Resolve the sync conflicts first: 1 conflict is still listed. The sync state was left as it is."));
    EXPECT_TRUE(QFileInfo::exists(syncPath(QStringLiteral("index.etag"))));
    EXPECT_TRUE(QFileInfo::exists(syncPath(QStringLiteral("conflicts.json"))));
    EXPECT_FALSE(sync::SyncSessionGuard::instance().isHeld(m_vault));
}

// A list that cannot be parsed may hide open conflicts, so it is treated like one that has them:
// no question, a message, and nothing removed.
TEST_F(RepairFlowsTest, SyncResetIsRefusedWhenTheConflictListCannotBeRead) {
    write(syncPath(QStringLiteral("conflicts.json")), "not a list");
    touch(syncPath(QStringLiteral("index.etag")));
    test::wait(flows().resetSyncStateForCurrentVault());
    EXPECT_EQ(confirmations, 0);
    ASSERT_EQ(snacks.size(), 1);
    EXPECT_EQ(snacks[0].text, QStringLiteral("The list of sync conflicts can't be read, so open conflicts might be lost. "
                                             "The sync state was left as it is."));
    EXPECT_TRUE(QFileInfo::exists(syncPath(QStringLiteral("index.etag"))));
    EXPECT_TRUE(QFileInfo::exists(syncPath(QStringLiteral("conflicts.json"))));
}

// The 2 cleared items are `conflicts.json` and `index.etag`. The two records inside the list are
// not counted, and their copies outside `.sync` stay.
TEST_F(RepairFlowsTest, SyncResetWithOnlyResolvedConflictsGoesOn) {
    listConflicts({true, true});
    touch(syncPath(QStringLiteral("index.etag")));
    test::wait(flows().resetSyncStateForCurrentVault());
    EXPECT_EQ(confirmations, 1);
    ASSERT_EQ(snacks.size(), 1);
    EXPECT_EQ(snacks[0].text, QStringLiteral("Sync state rebuilt (2 items cleared)"));
    EXPECT_FALSE(QFileInfo::exists(syncPath(QStringLiteral("conflicts.json"))));
    EXPECT_FALSE(QFileInfo::exists(syncPath(QStringLiteral("index.etag"))));
    EXPECT_TRUE(QFileInfo::exists(QDir(m_vault).filePath(QStringLiteral("conflicts/copy0.json"))));
}

TEST_F(RepairFlowsTest, SyncResetRemovesALinkedFolderAsALink) {
    QTemporaryDir outside;
    touch(QDir(outside.path()).filePath(QStringLiteral("keep.json")));
    // The link can be made only when its parent folder exists, and nothing has created `.sync` so
    // far.
    QDir().mkpath(syncPath(QString()));
    ASSERT_TRUE(QFile::link(outside.path(), syncPath(QStringLiteral("base_notes"))));
    test::wait(flows().resetSyncStateForCurrentVault());
    ASSERT_EQ(snacks.size(), 1);
    EXPECT_EQ(snacks[0].text, QStringLiteral("Sync state rebuilt (1 item cleared)"));
    // Asks about the link itself, since `QFileInfo::exists` follows a link and is also false for
    // one whose target is gone. The kept file shows that the removal did not go through the link
    // into the outside folder.
    EXPECT_FALSE(QFileInfo(syncPath(QStringLiteral("base_notes"))).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(QDir(outside.path()).filePath(QStringLiteral("keep.json"))));
}

TEST_F(RepairFlowsTest, SyncResetFailuresStayOnScreenWithTheirDetails) {
    touch(syncPath(QStringLiteral("link_state.json")));
    // A folder where a file belongs cannot be removed as that file.
    touch(syncPath(QStringLiteral("index.etag/inner")));
    // One target goes and the other fails, so the reset carries on after an error and reports both
    // numbers.
    test::wait(flows().resetSyncStateForCurrentVault());
    ASSERT_GE(snacks.size(), 1);
    EXPECT_EQ(snacks[0].text, QStringLiteral("Sync state rebuilt (1 cleared, 1 failed)"));
    EXPECT_TRUE(snacks[0].persistent);
    ASSERT_TRUE(snacks[0].action.has_value());
    EXPECT_EQ(*snacks[0].action, QStringLiteral("View Details"));
    ASSERT_TRUE(snacks[0].onAction);
    snacks[0].onAction();
    // The callback returns nothing to wait on, so the notice it brings up is polled for.
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }, 5s));
    EXPECT_EQ(notices[0].title, QStringLiteral("Errors during rebuild"));
    // Only the failed item gets a line. Its name has to come first; the text after it is not
    // compared.
    ASSERT_EQ(notices[0].lines.size(), 1);
    EXPECT_TRUE(notices[0].lines[0].startsWith(QStringLiteral("index.etag"))) << notices[0].lines[0].toStdString();
    EXPECT_EQ(notices[0].buttons, QStringList{QStringLiteral("OK")});
}

// A no ends the flow without a message, unlike an empty reset, which does report.
TEST_F(RepairFlowsTest, CancellingTheSyncResetChangesNothing) {
    answerYes = false;
    touch(syncPath(QStringLiteral("index.etag")));
    test::wait(flows().resetSyncStateForCurrentVault());
    EXPECT_TRUE(QFileInfo::exists(syncPath(QStringLiteral("index.etag"))));
    EXPECT_TRUE(snacks.isEmpty());
}

TEST_F(RepairFlowsTest, AHealthyVaultHasNoForeignEntries) {
    createNote(QStringLiteral("one"));
    createNote(QStringLiteral("two"));
    test::wait(flows().diagnoseForeignIndexEntries());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].title, QStringLiteral("Scan Result"));
    // The number is read from the index rather than written as 2, so entries the vault already had
    // are counted too.
    EXPECT_EQ(notices[0].text,
              QStringLiteral("No problem entries found — all %1 entries in this vault are fine.").arg(store().index().items().size()));
    EXPECT_EQ(notices[0].buttons, QStringList{QStringLiteral("OK")});
    EXPECT_TRUE(purgeAsked.isEmpty());
}

TEST_F(RepairFlowsTest, ForeignEntriesAreListedAndRemovedAfterConfirmation) {
    const QString kept = createNote(QStringLiteral("mine")).record.id;
    const QString named = addForeignEntry(QStringLiteral("Stranger"));
    const QString untitled = addForeignEntry(QString());
    pressButton = 0; // "Remove These Entries"
    test::wait(flows().diagnoseForeignIndexEntries());
    ASSERT_GE(notices.size(), 2);
    // Takes the second word of the text: "Scanned 5 entries; ..." splits at spaces into "Scanned",
    // "5", "entries;", and field 1 is "5". The lower bound of 3 is the one own note plus the two
    // foreign entries.
    const int total = int(notices[0].text.section(QLatin1Char(' '), 1, 1).toInt());
    EXPECT_EQ(notices[0].text, QStringLiteral("Scanned %1 entries; 2 can't be opened (this vault's key can't decrypt them, "
                                              "usually from a sync glitch):").arg(total));
    EXPECT_GE(total, 3);
    EXPECT_TRUE(notices[0].lines.contains(QStringLiteral("• Stranger")));
    // An entry without a title is listed by its id, so the user can still tell it apart.
    EXPECT_TRUE(notices[0].lines.contains(QStringLiteral("• ") + untitled));
    EXPECT_EQ(notices[0].buttons, (QStringList{QStringLiteral("Remove These Entries (2)"), QStringLiteral("OK")}));
    // One question, with the same number as the scan. The result comes in a later notice, which is
    // why the next check reads the last one.
    EXPECT_EQ(purgeAsked, QList<int>{2});
    EXPECT_EQ(notices.last().text, QStringLiteral("Removed 2 entries. The note list is back to normal."));
    const QStringList ids = indexIds();
    EXPECT_FALSE(ids.contains(named));
    EXPECT_FALSE(ids.contains(untitled));
    EXPECT_TRUE(ids.contains(kept));
}

// Calls the confirming step directly, without a scan before it, so the count in the question is
// the argument given here.
TEST_F(RepairFlowsTest, CancelledPurgeLeavesTheIndexAlone) {
    const QString foreign = addForeignEntry(QStringLiteral("Stranger"));
    answerYes = false;
    test::wait(flows().confirmAndPurgeForeignIndexEntries(1));
    EXPECT_EQ(purgeAsked, QList<int>{1});
    EXPECT_TRUE(indexIds().contains(foreign));
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(RepairFlowsTest, LegacyNotesOfTheOpenVaultAreConvertedQuietly) {
    HomePageLegacyMigration &migration = m_page->state().legacyMigration();
    EXPECT_EQ(migration.mark(), std::optional<QString>(m_vault));
    // The run that the opening scan started reads the notes after its 3 s wait.
    const QString legacy =
        QCoro::waitFor(store().notes().create(QStringLiteral("note"), {}, QStringLiteral("Old"), QStringLiteral("old body"))).id;
    // The limit of 15 s leaves room for the wait of 3 s and the conversion. The run must also have
    // ended before the hook is replaced below, so that `runs` counts new starts alone.
    ASSERT_TRUE(waitUntil([&] { return store().notes().primaryJsonExists(legacy); }, 15s));
    EXPECT_TRUE(waitUntil([] { return !MigrationService::instance().running(); }, 10s));
    // Another scan of the same vault starts no second run.
    int runs = 0;
    migration.silentRun = [&runs](MigrationVault, std::function<bool()>, std::function<QCoro::Task<bool>(QString)>) -> QCoro::Task<void> {
        ++runs;
        co_return;
    };
    // Tries both ways to a second run, a new scan and a direct request. The mark already names
    // this vault, so neither may start one.
    test::wait(m_page->state().scan());
    migration.scheduleLegacyMdAutoMigration();
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(migration.mark(), std::optional<QString>(m_vault));
}

TEST_F(RepairFlowsTest, ARunForAVaultNoLongerOpenDoesNotMigrate) {
    HomePageLegacyMigration &migration = m_page->state().legacyMigration();
    int runs = 0;
    // Replaced before the opening run gets as far as calling it, so that run is counted too and
    // brings `runs` to 1.
    migration.silentRun = [&runs](MigrationVault, std::function<bool()>, std::function<QCoro::Task<bool>(QString)>) -> QCoro::Task<void> {
        ++runs;
        co_return;
    };
    // The run the opening scan started comes first, for the open vault.
    ASSERT_TRUE(waitUntil([&] { return runs == 1; }, 10s));
    // Names a path that is not the open vault. The run has to notice this by itself and end
    // without calling the hook, which leaves the count at 1.
    test::wait(migration.runLegacyMdAutoMigration(m_root.filePath(QStringLiteral("elsewhere"))), 10s);
    EXPECT_EQ(runs, 1);
    // The mark belongs to the open vault's run and stays.
    EXPECT_EQ(migration.mark(), std::optional<QString>(m_vault));
}

TEST_F(RepairFlowsTest, TheOpenNoteTestSeesTheCurrentNote) {
    const QString id = createNote(QStringLiteral("shown")).record.id;
    // The new note has to be in the page's list before `listed` can find it; the check for null
    // guards the step that makes it current.
    test::wait(m_page->state().scan());
    std::shared_ptr<NoteEntry> note = listed(id);
    ASSERT_NE(note, nullptr);
    makeCurrent(note);
    HomePageLegacyMigration &migration = m_page->state().legacyMigration();
    EXPECT_TRUE(test::wait(migration.noteIsOpen(id)));
    EXPECT_FALSE(test::wait(migration.noteIsOpen(QStringLiteral("not-open"))));
}
