// Moving and copying notes into a second vault from the library's note menus, in the main
// window over real vaults: the menu entries, the vault picker with its password field, and
// what ends up in both vaults (the target opened afterwards with its own password).
#include "main/home/home_page_vault_transfer.h"
#include "main/home/note_tabs.h"

#include "services/vault/encrypted_repo.h"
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

namespace zd::test {
namespace {

using namespace std::chrono_literals;

const QString kTargetPassword = QStringLiteral("other vault pw");

QByteArray readBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class VaultTransferFlow : public VaultWindowTest {
protected:
    void SetUp() override {
        VaultWindowTest::SetUp();
        m_target = m_root.filePath(QStringLiteral("Archive"));
        QDir().mkpath(m_target);
        const QString typed = kTargetPassword;
        QCoro::waitFor(FileService::instance().init(m_target, [typed](QString) -> QCoro::Task<std::optional<QString>> {
            co_return typed;
        }));
        FileService::instance().resetForTesting();
        m_target = QDir(m_target).canonicalPath();
        Json registry = Json::object();
        registry["recents"] = toJsonArray(QStringList{m_vault, m_target});
        registry["lastUsed"] = toStd(m_vault);
        QCoro::waitFor(SettingsService::instance().saveVaultRegistry(registry));
    }
    void TearDown() override {
        dismissFrostedMenu();
        VaultWindowTest::TearDown();
    }

    HomePageVaultTransfer *transfer() const { return m_page->findChild<HomePageVaultTransfer *>(); }
    int rowOf(const QString &file) const {
        for (int i = 0; i < list()->titles().size(); ++i)
            if (list()->titles().at(i)->file() == file)
                return i;
        return -1;
    }
    bool openMenuOn(const QString &file) {
        int row = -1;
        if (!waitUntil([&] { return (row = rowOf(file)) >= 0; }, 10s))
            return false;
        QTest::mouseClick(list()->titlesView()->viewport(), Qt::RightButton, Qt::NoModifier, list()->rowRect(row).center());
        return waitUntil([] { return openFrostedMenuPanel() && openFrostedMenuPanel()->isVisible(); });
    }
    QWidget *menuEntry(const QString &name) const {
        QWidget *panel = openFrostedMenuPanel();
        QWidget *w = panel ? panel->findChild<QWidget *>(name) : nullptr;
        return w && w->isVisible() ? w : nullptr;
    }
    bool choose(const QString &name) {
        QWidget *w = nullptr;
        if (!waitUntil([&] { return (w = menuEntry(name)) != nullptr; }, 5s))
            return false;
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
        return true;
    }
    void rescan() { wait(m_page->state().scan()); }

    // The picker of the page, once it listed the vaults.
    VaultPickerDialog *picker() {
        VaultPickerDialog *dialog = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (dialog = m_window->findChild<VaultPickerDialog *>()) && !dialog->loading(); }, 10s));
        return dialog;
    }
    template <typename W>
    W *inPicker(const QString &name) {
        VaultPickerDialog *dialog = m_window->findChild<VaultPickerDialog *>();
        W *w = dialog ? dialog->findChild<W *>(name) : nullptr;
        return w && w->isVisible() ? w : nullptr;
    }
    // Picks the target row and confirms with `password`.
    void pickTarget(const QString &password) {
        VaultPickerDialog *dialog = picker();
        ASSERT_TRUE(dialog);
        ASSERT_EQ(dialog->rows().size(), 1) << "only the other vault is offered";
        EXPECT_EQ(dialog->rows().first().label, QStringLiteral("Archive"));
        QWidget *tile = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (tile = inPicker<QWidget>(QStringLiteral("vaultPickerRow_0"))); }, 5s));
        QTest::mouseClick(tile, Qt::LeftButton, Qt::NoModifier, tile->rect().center());
        QLineEdit *field = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (field = inPicker<QLineEdit>(QStringLiteral("vaultPickerPassword"))); }, 5s));
        QTest::keyClicks(field, password);
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    }

    // The target vault, opened with its password.
    std::unique_ptr<EncryptedRepo> openTarget() {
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
    static QString textOf(const Json &doc) { return QString::fromStdString(doc["doc"].dump()); }

    QString m_target;
};

TEST_F(VaultTransferFlow, TheMenusOfferMovingAndCopyingToAnotherVault) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult a = createNote(QStringLiteral("Alpha"));
    const NoteCreationResult b = createNote(QStringLiteral("Beta"));
    rescan();
    ASSERT_TRUE(openMenuOn(a.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_more")));
    for (const char *shown : {"noteMenu_move_to_vault", "noteMenu_copy_to_vault"})
        EXPECT_TRUE(waitUntil([&] { return menuEntry(QString::fromLatin1(shown)) != nullptr; }, 5s)) << shown;
    dismissFrostedMenu();
    ASSERT_TRUE(openMenuOn(a.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_select")));
    ASSERT_TRUE(waitUntil([&] { return m_page->state().isMultiSelectMode(); }));
    m_page->state().toggleNoteSelection(*listed(b.record.id));
    ASSERT_TRUE(openMenuOn(a.entry->file()));
    ASSERT_TRUE(choose(QStringLiteral("noteMenu_more")));
    QWidget *move = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (move = menuEntry(QStringLiteral("noteMenu_batch_move"))) != nullptr; }, 5s));
    EXPECT_EQ(move->accessibleName(), QStringLiteral("Move to Another Vault (2)"));
    EXPECT_NE(menuEntry(QStringLiteral("noteMenu_batch_copy")), nullptr);
}

TEST_F(VaultTransferFlow, AMoveWritesTheEditedNoteIntoTheOtherVaultThenTrashesItHereAndClosesItsTab) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const NoteCreationResult a = createNote(QStringLiteral("Alpha"));
    rescan();
    ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(a.record.id)));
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
    ASSERT_TRUE(waitUntil([&] {
        QLabel *error = inPicker<QLabel>(QStringLiteral("vaultPickerPasswordError"));
        return error && error->text() == QStringLiteral("Wrong vault password");
    }, 20s));
    EXPECT_TRUE(listedInSource(a.record.id));
    QLineEdit *field = inPicker<QLineEdit>(QStringLiteral("vaultPickerPassword"));
    ASSERT_TRUE(field);
    field->clear();
    QTest::keyClicks(field, kTargetPassword);
    QTest::keyClick(field, Qt::Key_Return);

    ASSERT_TRUE(waitUntil([&] { return transfer()->lastMessage() == QStringLiteral("Note moved to Archive"); }, 30s))
        << transfer()->lastMessage().toStdString();
    EXPECT_FALSE(listedInSource(a.record.id));
    EXPECT_TRUE(trashedInSource(a.record.id)) << "the source goes to the trash, not away";
    EXPECT_LT(m_page->state().tabs().indexOfFile(file), 0) << "its tab is closed";
    EXPECT_TRUE(!m_page->state().currentNote() || m_page->state().currentNote()->file() != file);
    ASSERT_TRUE(waitUntil([&] { return rowOf(file) < 0; }, 10s));

    std::unique_ptr<EncryptedRepo> target = openTarget();
    const QList<IndexRecord> records = wait(target->list());
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().title, QStringLiteral("Alpha"));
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
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("One"), QStringLiteral("Two")}));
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
    setAtomicWriteFaultHookForTesting({});
    EXPECT_TRUE(listedInSource(a.record.id));
    EXPECT_FALSE(trashedInSource(a.record.id));
    EXPECT_EQ(readBytes(targetIndex), indexBefore);
}

} // namespace
} // namespace zd::test
