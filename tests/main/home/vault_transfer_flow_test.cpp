// Moving and copying notes into a second vault from the library's note menus, in the main
// window over real vaults: the menu entries, the vault picker with its password field, and
// what ends up in both vaults (the target opened afterwards with its own password).
#include "main/home/home_page_vault_transfer.h"
#include "main/home/note_tabs.h"

#include "services/vault/encrypted_repo.h"
#include "services/vault_registry/vault_registry.h"
#include "support/qcoro_wait.h"
#include "support/vault_window.h"
#include "ui/common/frosted_menu.h"
#include "ui/library/library_list_body.h"
#include "utils/atomic_file.h"
#include "views/dialogs/vault_picker_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zd::test {
namespace {

using namespace std::chrono_literals;

// Both the registered target vault and the one built by makeUnlistedVault() are created with this
// password, so pickTarget() and browseTo() can type the same text for either.
const QString kTargetPassword = QStringLiteral("other vault pw");

// A file that cannot be opened reads as empty bytes. Comparing two calls therefore proves that a
// file did not change, and a file missing before must still be missing or empty after.
QByteArray readBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Fixture with two real vaults: m_vault, open in the window as the source, and m_target, which
// starts empty. A test creates notes, calls rescan(), opens a note's menu with openMenuOn(), goes
// through its entries with choose() and answers the dialog with pickTarget() or browseTo(). The
// transfer then runs on its own, so the test waits for transfer()->lastMessage() before it looks
// at either vault.
class VaultTransferFlow : public VaultWindowTest {
protected:
    void SetUp() override {
        VaultWindowTest::SetUp();
        // The target is built before the window exists by running the FileService singleton on it
        // once. The singleton is then reset, because the window needs it for the source vault.
        m_target = m_root.filePath(QStringLiteral("Archive"));
        QDir().mkpath(m_target);
        const QString typed = kTargetPassword;
        QCoro::waitFor(FileService::instance().init(m_target, [typed](QString) -> QCoro::Task<std::optional<QString>> {
            co_return typed;
        }));
        FileService::instance().resetForTesting();
        // canonicalPath() returns an empty string for a path that does not exist, so it has to
        // come after mkpath(). It also resolves symbolic links, which keeps later comparisons of
        // path strings reliable.
        m_target = QDir(m_target).canonicalPath();
        Json registry = Json::object();
        // Both vaults are recent and the source is the last used one. The picker leaves out the
        // vault that is open, which is why pickTarget() can count on exactly one row.
        registry["recents"] = toJsonArray(QStringList{m_vault, m_target});
        registry["lastUsed"] = toStd(m_vault);
        QCoro::waitFor(SettingsService::instance().saveVaultRegistry(registry));
    }
    void TearDown() override {
        // The menu and the folder chooser are not owned by the fixture: the chooser is static and
        // would answer the Browse button of a later test if it stayed set.
        dismissFrostedMenu();
        VaultPickerDialog::setFolderChooserForTesting({});
        VaultWindowTest::TearDown();
    }

    HomePageVaultTransfer *transfer() const { return m_page->findChild<HomePageVaultTransfer *>(); }
    // Gives the row in the list as it stands now, or -1 if the file is not listed. The number goes
    // stale with the next scan or transfer, so callers look it up again instead of keeping it.
    int rowOf(const QString &file) const {
        for (int i = 0; i < list()->titles().size(); ++i)
            if (list()->titles().at(i)->file() == file)
                return i;
        return -1;
    }
    // Polls until the note has a row, since the list may fill after a scan has returned, and keeps
    // the row found by the last poll. The result is true once a menu panel is visible, whichever
    // note it belongs to, so a menu left open must be dismissed first.
    bool openMenuOn(const QString &file) {
        int row = -1;
        if (!waitUntil([&] { return (row = rowOf(file)) >= 0; }, 10s))
            return false;
        // The click goes to the viewport, not to the list view itself, because an item view
        // receives its mouse events there and the row's rectangle is in viewport coordinates.
        QTest::mouseClick(list()->titlesView()->viewport(), Qt::RightButton, Qt::NoModifier, list()->rowRect(row).center());
        return waitUntil([] { return openFrostedMenuPanel() && openFrostedMenuPanel()->isVisible(); });
    }
    // Finds an entry by object name in the panel open at this moment. A hidden entry counts as
    // absent, so a test cannot click something the user would not see.
    QWidget *menuEntry(const QString &name) const {
        QWidget *panel = openFrostedMenuPanel();
        QWidget *w = panel ? panel->findChild<QWidget *>(name) : nullptr;
        return w && w->isVisible() ? w : nullptr;
    }
    // Waits for the entry because a submenu, such as the one behind noteMenu_more, may appear some
    // time after the click that opens it. False means it never showed up within 5 seconds, and the
    // caller's ASSERT_TRUE then ends the test.
    bool choose(const QString &name) {
        QWidget *w = nullptr;
        if (!waitUntil([&] { return (w = menuEntry(name)) != nullptr; }, 5s))
            return false;
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
        return true;
    }
    // Runs the page's scan to its end. Tests call it after creating or changing notes through the
    // services and before they look for rows.
    void rescan() { wait(m_page->state().scan()); }

    // The picker of the page, once it listed the vaults.
    VaultPickerDialog *picker() {
        // A timeout is recorded as a failure but does not stop the test. The result may then be
        // null, which callers check with ASSERT_TRUE before using it.
        VaultPickerDialog *dialog = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (dialog = m_window->findChild<VaultPickerDialog *>()) && !dialog->loading(); }, 10s));
        return dialog;
    }
    // Looks the dialog up anew on each call and gives null when the dialog, the child or its
    // visibility is missing. That makes it usable as a polling condition while the dialog is still
    // building or already closing.
    template <typename W>
    W *inPicker(const QString &name) {
        VaultPickerDialog *dialog = m_window->findChild<VaultPickerDialog *>();
        W *w = dialog ? dialog->findChild<W *>(name) : nullptr;
        return w && w->isVisible() ? w : nullptr;
    }
    // Picks the target row and confirms with `password`.
    void pickTarget(const QString &password) {
        // Returns right after the confirming click, without waiting for the password check or the
        // transfer, so each caller waits for the outcome it expects: an error in the dialog or a
        // final message.
        VaultPickerDialog *dialog = picker();
        ASSERT_TRUE(dialog);
        ASSERT_EQ(dialog->rows().size(), 1) << "only the other vault is offered";
        EXPECT_EQ(dialog->rows().first().label, QStringLiteral("Archive"));
        QWidget *tile = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (tile = inPicker<QWidget>(QStringLiteral("vaultPickerRow_0"))); }, 5s));
        QTest::mouseClick(tile, Qt::LeftButton, Qt::NoModifier, tile->rect().center());
        QLineEdit *field = nullptr;
        // The password field is awaited after the click on the row, as it becomes visible for the
        // chosen vault and keys sent earlier would have no field to go to.
        ASSERT_TRUE(waitUntil([&] { return (field = inPicker<QLineEdit>(QStringLiteral("vaultPickerPassword"))); }, 5s));
        QTest::keyClicks(field, password);
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    }

    // The target vault, opened with its password.
    std::unique_ptr<EncryptedRepo> openTarget() {
        // Uses a repo of its own instead of FileService, which stays on the source vault. What a
        // test reads here thus comes from the target's files and not from state the window holds.
        // Call it after the transfer has reported its end.
        auto repo = std::make_unique<EncryptedRepo>(
            [](QString) -> QCoro::Task<std::optional<QString>> { co_return kTargetPassword; },
            [](QString p, QString text) -> QCoro::Task<void> {
                writeFileAtomic(p, text.toUtf8());
                co_return;
            },
            false);
        wait(repo->init(m_target));
        return repo;
    }
    // Together with trashedInSource() this tells the outcomes apart: after a move the id is
    // missing here and present in the trash, while after a copy or a refused move it is still
    // listed here.
    bool listedInSource(const QString &id) {
        for (const IndexRecord &r : wait(FileService::instance().repo().list()))
            if (r.id == id)
                return true;
        return false;
    }
    bool trashedInSource(const QString &id) {
        for (const IndexRecord &r : wait(FileService::instance().repo().listTrash()))
            if (r.id == id)
                return true;
        return false;
    }
    // Serialises the whole document body, so a contains() check finds text in any block. The
    // result is JSON: quotes or backslashes in the searched text would have to be given in escaped
    // form.
    static QString textOf(const Json &doc) { return QString::fromStdString(doc["doc"].dump()); }

    // Gives the note an attachment its document refers to, then breaks the attachment's file.
    QString breakAttachmentOf(const QString &id, const QString &name) {
        EncryptedRepo &repo = FileService::instance().repo();
        // The repo chooses the name under which it stores the attachment. The names are listed
        // before and after saving, and the one that is new is the stored name; if none was added,
        // the expectation below fails.
        const QStringList before = wait(repo.notes().listAttachmentNames(id));
        wait(repo.saveAttachment(QByteArray("bytes of ") + name.toUtf8(), id, name, false));
        QString stored;
        for (const QString &n : wait(repo.notes().listAttachmentNames(id)))
            if (!before.contains(n))
                stored = n;
        EXPECT_FALSE(stored.isEmpty());
        // The optional is dereferenced unchecked, so the note must already have a primary
        // document, as notes from createNote() do.
        Json doc = *wait(repo.notes().readPrimaryJson(id));
        // The block needs both steps: the entry in the block table holds the reference to the
        // attachment, and the id in root places the block in the document. The id is fixed, so
        // call this once per note.
        doc["doc"]["blocks"]["img"] = {{"id", "img"}, {"type", "image"}, {"attrs", {{"resource_id", toStd(stored)}}}};
        doc["doc"]["root"].push_back("img");
        wait(repo.notes().writePrimaryJson(id, SharedJson(doc)));
        // The document was written straight through the repo, past NoteService. Without clearing
        // its cache a later read could return the document that lacks the image block.
        NoteService::instance().clearPrimaryJsonCache(id);
        // The file stays in place but its content is replaced by plain bytes, so the attachment
        // exists and is referred to, yet reading it fails. The QFile closes, and so flushes, when
        // the function returns.
        QFile file(repo.notes().attPath(id, stored));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("damaged");
        return stored;
    }
    // Selects the notes through the menu's Select and the selection itself.
    void selectAll(const QList<NoteCreationResult> &notes) {
        // The menu's Select turns on selection mode with the clicked note already selected. The
        // loop therefore starts at 1, since toggling the first note again would deselect it. With
        // one note the loop does nothing; an empty list is not allowed.
        ASSERT_TRUE(openMenuOn(notes.first().entry->file()));
        ASSERT_TRUE(choose(QStringLiteral("noteMenu_select")));
        ASSERT_TRUE(waitUntil([&] { return m_page->state().isMultiSelectMode(); }));
        for (int i = 1; i < notes.size(); ++i)
            m_page->state().toggleNoteSelection(*listed(notes.at(i).record.id));
    }
    QStringList recentVaults() { return wait(VaultRegistry().listRecent()); }
    // A vault the registry does not know, reached by browsing.
    QString makeUnlistedVault() {
        // The vault is created directly with a repo and never entered in the registry, so the
        // picker cannot list it and a test has to reach it through browseTo(). The canonical path
        // is returned because tests compare it with the registry's strings.
        const QString folder = m_root.filePath(QStringLiteral("Elsewhere"));
        QDir().mkpath(folder);
        const QString typed = kTargetPassword;
        auto repo = std::make_unique<EncryptedRepo>(
            [typed](QString) -> QCoro::Task<std::optional<QString>> { co_return typed; },
            [](QString p, QString text) -> QCoro::Task<void> {
                writeFileAtomic(p, text.toUtf8());
                co_return;
            },
            false);
        wait(repo->init(folder));
        return QDir(folder).canonicalPath();
    }
    void browseTo(const QString &folder) {
        VaultPickerDialog *dialog = picker();
        ASSERT_TRUE(dialog);
        // The chooser replaces the native folder dialog, which a test could not operate, and must
        // be installed before Browse is clicked. The folder is captured by value because the
        // stored function outlives this call.
        VaultPickerDialog::setFolderChooserForTesting([folder](QWidget *) -> QCoro::Task<std::optional<QString>> {
            co_return folder;
        });
        QWidget *browse = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (browse = inPicker<QWidget>(QStringLiteral("vaultPickerBrowse"))); }, 5s));
        QTest::mouseClick(browse, Qt::LeftButton, Qt::NoModifier, browse->rect().center());
        // A browsed folder becomes the first row and is selected at once, so no click on a row is
        // needed here, unlike in pickTarget().
        ASSERT_TRUE(waitUntil([&] { return dialog->selectedRow() == 0 && dialog->rows().first().isBrowsed; }, 5s));
        QLineEdit *field = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (field = inPicker<QLineEdit>(QStringLiteral("vaultPickerPassword"))); }, 5s));
        QTest::keyClicks(field, kTargetPassword);
        // Confirms with Return where pickTarget() clicks the button, so both ways of confirming
        // are exercised.
        QTest::keyClick(field, Qt::Key_Return);
    }

    // Canonical path of the registered target vault, set in SetUp(). Its folder name, Archive, is
    // the label in the picker and in the final messages.
    QString m_target;
};

// Covers both forms of the menu: a single note offers noteMenu_move_to_vault and
// noteMenu_copy_to_vault, while a selection offers the noteMenu_batch entries with the number of
// notes.
TEST_F(VaultTransferFlow, TheMenusOfferMovingAndCopyingToAnotherVault) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult a = createNote(QStringLiteral("Alpha"));
    const NoteCreationResult b = createNote(QStringLiteral("Beta"));
    rescan();
    ASSERT_TRUE(openMenuOn(a.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_more")));
    for (const char *shown : {"noteMenu_move_to_vault", "noteMenu_copy_to_vault"})
        EXPECT_TRUE(waitUntil([&] { return menuEntry(QString::fromLatin1(shown)) != nullptr; }, 5s)) << shown;
    // openMenuOn() accepts any visible panel, so the first menu has to go before the next one is
    // opened.
    dismissFrostedMenu();
    ASSERT_TRUE(openMenuOn(a.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_select")));
    ASSERT_TRUE(waitUntil([&] { return m_page->state().isMultiSelectMode(); }));
    m_page->state().toggleNoteSelection(*listed(b.record.id));
    ASSERT_TRUE(openMenuOn(a.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_more")));
    QWidget *move = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (move = menuEntry(QStringLiteral("noteMenu_batch_move"))) != nullptr; }, 5s));
    // Alpha was selected by Select and Beta by the toggle, which gives the 2 in the label.
    EXPECT_EQ(move->accessibleName(), QStringLiteral("Move to Another Vault (2)"));
    EXPECT_NE(menuEntry(QStringLiteral("noteMenu_batch_copy")), nullptr);
}

TEST_F(VaultTransferFlow, AMoveWritesTheEditedNoteIntoTheOtherVaultThenTrashesItHereAndClosesItsTab) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult a = createNote(QStringLiteral("Alpha"));
    rescan();
    ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(a.record.id)));
    // Nothing saves this text explicitly. It can reach the target only if the transfer stores
    // pending edits before it reads the note, which the last check of this test proves.
    type(QStringLiteral("typed just before the move"));
    const QString file = a.entry->file();

    ASSERT_TRUE(openMenuOn(file));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_more")));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_move_to_vault")));
    VaultPickerDialog *dialog = picker();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("Move to…"));
    // A wrong password keeps the dialog open and moves nothing.
    ASSERT_NO_FATAL_FAILURE(pickTarget(QStringLiteral("wrong")));
    // The text is matched exactly, so another error, such as one about a busy vault, does not pass
    // for a wrong password. The long limit leaves room for deriving the key.
    ASSERT_TRUE(waitUntil([&] {
        QLabel *error = inPicker<QLabel>(QStringLiteral("vaultPickerPasswordError"));
        return error && error->text() == QStringLiteral("Wrong vault password");
    }, 20s));
    EXPECT_TRUE(listedInSource(a.record.id));
    QLineEdit *field = inPicker<QLineEdit>(QStringLiteral("vaultPickerPassword"));
    ASSERT_TRUE(field);
    // The dialog stayed open with the same field. Clearing it first keeps the right password from
    // being added to whatever is left of the wrong one.
    field->clear();
    QTest::keyClicks(field, kTargetPassword);
    QTest::keyClick(field, Qt::Key_Return);

    ASSERT_TRUE(waitUntil([&] { return transfer()->lastMessage() == QStringLiteral("Note moved to Archive"); }, 30s))
        << transfer()->lastMessage().toStdString();
    EXPECT_FALSE(listedInSource(a.record.id));
    EXPECT_TRUE(trashedInSource(a.record.id)) << "the source goes to the trash, not away";
    EXPECT_LT(m_page->state().tabs().indexOfFile(file), 0) << "its tab is closed";
    // Closing the tab may leave no current note at all or show another one; both are fine as long
    // as the moved note is not shown.
    EXPECT_TRUE(!m_page->state().currentNote() || m_page->state().currentNote()->file() != file);
    ASSERT_TRUE(waitUntil([&] { return rowOf(file) < 0; }, 10s));

    std::unique_ptr<EncryptedRepo> target = openTarget();
    const QList<IndexRecord> records = wait(target->list());
    // Exactly one record also shows that the attempt with the wrong password wrote no note.
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().title, QStringLiteral("Alpha"));
    // The note gets a new id in the target, so it has to be found by title or position and not by
    // its source id.
    EXPECT_NE(records.first().id, a.record.id);
    const std::optional<Json> doc = wait(target->notes().readPrimaryJson(records.first().id));
    ASSERT_TRUE(doc);
    EXPECT_TRUE(textOf(*doc).contains(QStringLiteral("typed just before the move"))) << textOf(*doc).toStdString();
}

TEST_F(VaultTransferFlow, ACopyOfTwoSelectedNotesKeepsThemHereAndReportsTheCount) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult a = createNote(QStringLiteral("One"));
    const NoteCreationResult b = createNote(QStringLiteral("Two"));
    rescan();
    ASSERT_TRUE(openMenuOn(a.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_select")));
    ASSERT_TRUE(waitUntil([&] { return m_page->state().isMultiSelectMode(); }));
    m_page->state().toggleNoteSelection(*listed(b.record.id));
    ASSERT_TRUE(openMenuOn(a.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_more")));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_batch_copy")));
    VaultPickerDialog *dialog = picker();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("Copy to… (2)"));
    ASSERT_NO_FATAL_FAILURE(pickTarget(kTargetPassword));

    ASSERT_TRUE(waitUntil([&] { return transfer()->lastMessage() == QStringLiteral("2 notes copied to Archive"); }, 30s))
        << transfer()->lastMessage().toStdString();
    EXPECT_TRUE(listedInSource(a.record.id));
    EXPECT_TRUE(listedInSource(b.record.id));
    std::unique_ptr<EncryptedRepo> target = openTarget();
    QStringList titles;
    for (const IndexRecord &r : wait(target->list()))
        titles << r.title;
    // The order in which the target lists its notes is not part of the expectation, so the titles
    // are sorted before comparing.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("One"), QStringLiteral("Two")}));
}

TEST_F(VaultTransferFlow, MovingTheNoteOfTheLastTabLeavesTheTabBeforeItActive) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult a = createNote(QStringLiteral("Stays"));
    const NoteCreationResult b = createNote(QStringLiteral("Goes"));
    rescan();
    NoteTabs &tabs = m_page->state().tabs();
    ASSERT_TRUE(tabs.enabled());
    wait(tabs.openNoteInTab(listed(a.record.id)));
    // The note to move opens last (the vault may have shown it already in a tab of its own).
    if (const int open = tabs.indexOfFile(b.entry->file()); open >= 0)
        wait(tabs.closeTab(open, true));
    wait(tabs.openNoteInTab(listed(b.record.id)));
    ASSERT_TRUE(waitUntil([&] { return tabs.count() >= 2 && tabs.activeIndex() == tabs.indexOfFile(b.entry->file()); }, 10s));
    // The expectations below are counted from this value. With 2 tabs the moved note is at index
    // 1, and afterwards 1 tab remains with index 0 active; with 3 tabs it is at 2 and index 1
    // becomes active, hence before - 2.
    const int before = tabs.count();
    ASSERT_EQ(tabs.indexOfFile(b.entry->file()), before - 1) << "the moved note is in the last tab";

    ASSERT_TRUE(openMenuOn(b.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_more")));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_move_to_vault")));
    ASSERT_NO_FATAL_FAILURE(pickTarget(kTargetPassword));
    ASSERT_TRUE(waitUntil([&] { return transfer()->lastMessage() == QStringLiteral("Note moved to Archive"); }, 30s))
        << transfer()->lastMessage().toStdString();
    EXPECT_EQ(tabs.count(), before - 1);
    EXPECT_LT(tabs.indexOfFile(b.entry->file()), 0);
    EXPECT_EQ(tabs.activeIndex(), before - 2);
    // The tab index changes with the closing, but the note shown may follow later, so this is
    // polled instead of checked once.
    ASSERT_TRUE(waitUntil([&] { return m_page->state().currentNote() && m_page->state().currentNote()->file() == tabs.tabs().at(before - 2)->file(); }, 10s));
}

TEST_F(VaultTransferFlow, ALockedNoteIsRefusedBeforeThePickerOpens) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult note = createNote(QStringLiteral("Diary"));
    wait(FileService::instance().repo().setNotePassword(note.record.id, QStringLiteral("note pw")));
    // Guards the setup: setting a password must not leave it cached, or the note would count as
    // unlocked and the refusal could not be tested.
    ASSERT_FALSE(FileService::instance().getCachedNpPassword(note.record.id));
    rescan();
    ASSERT_TRUE(openMenuOn(note.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_more")));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_copy_to_vault")));
    ASSERT_TRUE(waitUntil([&] { return transfer()->lastMessage() == QStringLiteral("Please unlock the note first"); }, 10s))
        << transfer()->lastMessage().toStdString();
    EXPECT_EQ(m_window->findChild<VaultPickerDialog *>(), nullptr) << "the picker is not shown";
}

TEST_F(VaultTransferFlow, AMoveWhoseCopyCannotBeWrittenKeepsTheNoteHere) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult a = createNote(QStringLiteral("Precious"));
    rescan();
    const QString targetIndex = QDir(m_target).filePath(QStringLiteral("index.json.enc"));
    const QByteArray indexBefore = readBytes(targetIndex);
    // The target's disk fails on its index: the note must stay where it is.
    setAtomicWriteFaultHookForTesting([targetIndex](AtomicWriteStep step, const QString &temp) {
        return !(step == AtomicWriteStep::TempWritten && temp.startsWith(targetIndex));
    });
    ASSERT_TRUE(openMenuOn(a.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_more")));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_move_to_vault")));
    ASSERT_NO_FATAL_FAILURE(pickTarget(kTargetPassword));
    ASSERT_TRUE(waitUntil([&] { return transfer()->lastMessage().startsWith(QStringLiteral("Transfer failed: ")); }, 30s))
        << transfer()->lastMessage().toStdString();
    // The hook is global, so it is removed before anything else writes files.
    setAtomicWriteFaultHookForTesting({});
    EXPECT_TRUE(listedInSource(a.record.id));
    EXPECT_FALSE(trashedInSource(a.record.id));
    // An atomic write replaces the old file only after its temporary file is complete, so a
    // failure at that step must leave the old index byte for byte.
    EXPECT_EQ(readBytes(targetIndex), indexBefore);
}

TEST_F(VaultTransferFlow, AMoveIntoATargetAnotherProcessHoldsIsRefusedAndKeepsTheNoteHere) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult a = createNote(QStringLiteral("Held"));
    rescan();
    const QString targetIndex = QDir(m_target).filePath(QStringLiteral("index.json.enc"));
    const QByteArray indexBefore = readBytes(targetIndex);
    // Names of the note files before the attempt. entryList() sorts by name by default, so the two
    // lists can be compared directly, and a missing folder simply gives an empty list.
    const QStringList notesBefore = QDir(QDir(m_target).filePath(QStringLiteral("notes"))).entryList(QDir::Files);
    // Another process holds the target's lock (a lock of another open file description).
    const QString lockFile = QDir(m_target).filePath(QStringLiteral(".sync/lock"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(lockFile).absolutePath()));
    // flock() ties a lock to the open file description, so this descriptor conflicts with one the
    // transfer opens even within the same process. No second process is needed to play the other
    // holder.
    const int fd = ::open(QFile::encodeName(lockFile).constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ASSERT_TRUE(openMenuOn(a.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_more")));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_move_to_vault")));
    ASSERT_NO_FATAL_FAILURE(pickTarget(kTargetPassword));
    // The result is kept in a variable so that the descriptor is closed, and the lock released,
    // before an assertion can leave the test.
    const bool told = waitUntil([&] {
        return transfer()->lastMessage() == QStringLiteral("The target vault is open right now. Close it there first, then try again");
    }, 30s);
    ::close(fd);
    ASSERT_TRUE(told) << transfer()->lastMessage().toStdString();
    EXPECT_TRUE(listedInSource(a.record.id));
    EXPECT_FALSE(trashedInSource(a.record.id));
    EXPECT_EQ(readBytes(targetIndex), indexBefore);
    EXPECT_EQ(QDir(QDir(m_target).filePath(QStringLiteral("notes"))).entryList(QDir::Files), notesBefore);
}

TEST_F(VaultTransferFlow, ABatchIntoATargetAnotherProcessHoldsSaysSoAndMovesNothing) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult a = createNote(QStringLiteral("One"));
    const NoteCreationResult b = createNote(QStringLiteral("Two"));
    rescan();
    const QString lockFile = QDir(m_target).filePath(QStringLiteral(".sync/lock"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(lockFile).absolutePath()));
    const int fd = ::open(QFile::encodeName(lockFile).constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ASSERT_NO_FATAL_FAILURE(selectAll({a, b}));
    ASSERT_TRUE(openMenuOn(a.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_more")));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_batch_move")));
    ASSERT_NO_FATAL_FAILURE(pickTarget(kTargetPassword));
    // A batch reports differently from a single note: counts come first and the reason follows on
    // the last line. Start and end are checked separately, leaving what stands between them open.
    const bool told = waitUntil([&] { return transfer()->lastMessage().startsWith(QStringLiteral("0 succeeded, 2 failed")); }, 30s);
    ::close(fd);
    ASSERT_TRUE(told) << transfer()->lastMessage().toStdString();
    EXPECT_TRUE(transfer()->lastMessage().endsWith(
        QStringLiteral("\nThe target vault is open right now. Close it there first, then try again")))
        << transfer()->lastMessage().toStdString();
    EXPECT_TRUE(listedInSource(a.record.id));
    EXPECT_TRUE(listedInSource(b.record.id));
}

TEST_F(VaultTransferFlow, APbkdf2TargetThatHoldsNothingSealedYetAsksToBeOpenedOnceFirst) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const QString bare = m_root.filePath(QStringLiteral("Bare"));
    QDir().mkpath(bare);
    QFile mk(QDir(bare).filePath(QStringLiteral("mk.json")));
    ASSERT_TRUE(mk.open(QIODevice::WriteOnly));
    // Writes the key parameters and nothing else: no index and no notes. There is no encrypted
    // data against which a typed password could be checked.
    mk.write(R"({"salt":"YmFyZXNhbHRiYXJlc2FsdA==","iter":1000,"kdf":"pbkdf2-hmac-sha256"})");
    mk.close();
    const NoteCreationResult a = createNote(QStringLiteral("Kept"));
    rescan();
    ASSERT_TRUE(openMenuOn(a.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_more")));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_copy_to_vault")));
    // browseTo() types a password although this vault never had one set; the dialog has to answer
    // with the request to open the vault first, not with a wrong password.
    ASSERT_NO_FATAL_FAILURE(browseTo(QDir(bare).canonicalPath()));
    ASSERT_TRUE(waitUntil([&] {
        QLabel *error = inPicker<QLabel>(QStringLiteral("vaultPickerPasswordError"));
        return error && error->text() == QStringLiteral("Open this vault once first");
    }, 20s));
    // The refused attempt must not turn the bare folder into a vault by creating its index or its
    // notes folder.
    EXPECT_FALSE(QFileInfo::exists(QDir(bare).filePath(QStringLiteral("index.json.enc"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(bare).filePath(QStringLiteral("notes"))));
}

TEST(VaultTransferNames, UpToThreeNamesAreListedThenAnEllipsisFollowsTheThird) {
    struct Case {
        QStringList names;
        QString shown;
    };
    // The limit lies between the last two cases: three names are shown in full with no ellipsis,
    // and a fourth is replaced by an ellipsis directly after the third. An empty list gives an
    // empty string.
    const Case cases[] = {
        {{}, QString()},
        {{QStringLiteral("A")}, QStringLiteral("A")},
        {{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, QStringLiteral("A, B, C")},
        {{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")}, QStringLiteral("A, B, C…")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HomePageVaultTransfer::formatNameList(c.names), c.shown) << c.names.join(QLatin1Char('|')).toStdString();
}

TEST_F(VaultTransferFlow, ABatchOfLockedAndUnreadableNotesNamesThemAllAndMovesNothing) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    QList<NoteCreationResult> notes;
    // Four unreadable notes are one more than the message names, so the shortened list is
    // exercised. The two locked notes below stay under that limit and are both named.
    for (const char *title : {"U1", "U2", "U3", "U4"}) {
        notes << createNote(QString::fromLatin1(title));
        breakAttachmentOf(notes.last().record.id, QStringLiteral("scan.pdf"));
    }
    // The second title consists of blanks, which would be invisible in a message and must appear
    // as (Untitled).
    for (const char *title : {"L1", "  "}) {
        notes << createNote(QString::fromLatin1(title));
        wait(FileService::instance().repo().setNotePassword(notes.last().record.id, QStringLiteral("note pw")));
        ASSERT_FALSE(FileService::instance().getCachedNpPassword(notes.last().record.id));
    }
    rescan();
    const QString targetIndex = QDir(m_target).filePath(QStringLiteral("index.json.enc"));
    const QByteArray indexBefore = readBytes(targetIndex);
    ASSERT_NO_FATAL_FAILURE(selectAll(notes));
    ASSERT_TRUE(openMenuOn(notes.first().entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_more")));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_batch_move")));
    ASSERT_NO_FATAL_FAILURE(pickTarget(kTargetPassword));

    ASSERT_TRUE(waitUntil([&] { return transfer()->lastMessage().startsWith(QStringLiteral("0 succeeded")); }, 30s))
        << transfer()->lastMessage().toStdString();
    const QStringList lines = transfer()->lastMessage().split(QLatin1Char('\n'));
    // One line each for the counts, the unreadable notes and the locked notes. The 6 failures are
    // the 4 unreadable plus the 2 locked ones.
    ASSERT_EQ(lines.size(), 3) << transfer()->lastMessage().toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("0 succeeded, 6 failed"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Failed: U"))) << lines[1].toStdString();
    // U+FF09 is a full-width closing parenthesis: it ends the third entry, and the ellipsis
    // follows it directly.
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("\uFF09…"))) << "three named, then the ellipsis: " << lines[1].toStdString();
    // Each named note also shows its broken attachment, so the word appears 3 times although 4
    // notes failed.
    EXPECT_EQ(lines[1].count(QStringLiteral("scan")), 3);
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Unlock first: ")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("L1")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("(Untitled)"))) << "a blank title is named (Untitled)";
    EXPECT_EQ(readBytes(targetIndex), indexBefore) << "nothing reached the target";
    for (const NoteCreationResult &n : notes)
        EXPECT_TRUE(listedInSource(n.record.id)) << n.entry->title().toStdString();
}

TEST_F(VaultTransferFlow, ABrowsedTargetIsRememberedOnlyOnceANoteReachedIt) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const QString elsewhere = makeUnlistedVault();
    const NoteCreationResult broken = createNote(QStringLiteral("Broken"));
    breakAttachmentOf(broken.record.id, QStringLiteral("lost.png"));
    const NoteCreationResult good = createNote(QStringLiteral("Good"));
    rescan();
    // Makes sure the vault is unknown at the start; otherwise the checks on the recent vaults
    // would prove nothing.
    ASSERT_FALSE(recentVaults().contains(elsewhere));

    // A batch of one failing note: nothing reached the browsed vault, which stays unknown.
    ASSERT_NO_FATAL_FAILURE(selectAll({broken}));
    ASSERT_TRUE(openMenuOn(broken.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_more")));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_batch_copy")));
    ASSERT_NO_FATAL_FAILURE(browseTo(elsewhere));
    ASSERT_TRUE(waitUntil([&] { return transfer()->lastMessage().startsWith(QStringLiteral("0 succeeded, 1 failed")); }, 30s))
        << transfer()->lastMessage().toStdString();
    EXPECT_FALSE(recentVaults().contains(elsewhere));

    // One note that arrives: the browsed vault joins the recent vaults.
    ASSERT_TRUE(openMenuOn(good.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_more")));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_copy_to_vault")));
    // The vault has to be browsed to again, because the failed batch did not add it to the list.
    ASSERT_NO_FATAL_FAILURE(browseTo(elsewhere));
    ASSERT_TRUE(waitUntil([&] { return transfer()->lastMessage() == QStringLiteral("Note copied to Elsewhere"); }, 30s))
        << transfer()->lastMessage().toStdString();
    EXPECT_TRUE(recentVaults().contains(elsewhere));
    EXPECT_TRUE(listedInSource(good.record.id)) << "a copy keeps the note";
}

TEST_F(VaultTransferFlow, OneNoteWithAnUnreadableAttachmentIsRefusedWithItsName) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult note = createNote(QStringLiteral("Scans"));
    // Keeps the stored name, not page.png, since the message names the attachment as the repo
    // stores it.
    const QString name = breakAttachmentOf(note.record.id, QStringLiteral("page.png"));
    rescan();
    ASSERT_TRUE(openMenuOn(note.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_more")));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_move_to_vault")));
    ASSERT_NO_FATAL_FAILURE(pickTarget(kTargetPassword));
    ASSERT_TRUE(waitUntil([&] { return transfer()->lastMessage().contains(QStringLiteral("could not be read")); }, 30s))
        << transfer()->lastMessage().toStdString();
    // The wait above looks for a fragment; here the whole text is compared, including the count
    // and the attachment's name at its end.
    EXPECT_EQ(transfer()->lastMessage(),
              QStringLiteral("1 attachment(s) could not be read, so nothing was transferred. Repair them in this vault first, "
                             "then try again: ") + name);
    EXPECT_TRUE(listedInSource(note.record.id));
    std::unique_ptr<EncryptedRepo> target = openTarget();
    // The refusal covers the note as a whole: the target gets no copy that merely lacks the
    // damaged attachment.
    EXPECT_TRUE(wait(target->list()).isEmpty());
}

} // namespace
} // namespace zd::test
