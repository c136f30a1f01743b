// The Vault Center's trash section over a real vault, driven by clicks: a trashed note is
// listed, read, put back into the library, and deleted for good with its files.
#include "main/home/home_page_maintenance.h"
#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"
#include "support/vault_window.h"
#include "views/maintenance/maintenance_center.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

using namespace zd;
using namespace std::chrono_literals;
using zd::test::waitUntil;

namespace {

// Fixture that prepares notes through the services and then works the trash section by clicks.
// Rows are found by the note id they carry, so a test can name the note it means whatever the
// order of the list. Results are checked in three places: the section's rows, the library list and
// the files in the vault folder.
class VaultTrashTest : public zd::test::VaultWindowTest {
protected:
    MaintenanceCenterPanel *center() const { return m_page->state().maintenance().maintenanceCenter(); }
    // Finds hidden widgets too, so a test that needs the widget on screen asks isVisible() itself.
    template <typename T = QWidget> T *inWindow(const QString &name) const {
        return m_window ? m_window->findChild<T *>(name) : nullptr;
    }
    void click(QWidget *w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
        QApplication::processEvents();
    }
    // Null when the centre is not open, when the note has no row, or when its row is hidden; a
    // condition can therefore poll it at any time.
    QWidget *row(const QString &id) const {
        if (!center())
            return nullptr;
        for (QWidget *w : center()->findChildren<QWidget *>(QStringLiteral("trashRow")))
            if (w->isVisible() && w->property("noteId").toString() == id)
                return w;
        return nullptr;
    }
    // Goes through the repository, not the page, so the page learns of the move only from the scan
    // that follows. The assertion then guards the later steps against a list that is out of date.
    void trash(const QString &id) {
        QCoro::waitFor(FileService::instance().repo().moveToTrash(id));
        QCoro::waitFor(m_page->state().scan());
        ASSERT_FALSE(listed(id)) << "a trashed note is still listed";
    }
    NoteCreationResult createNoteWithText(const QString &title, const QString &text) {
        EncryptedRepo &repo = FileService::instance().repo();
        // The key is derived from the password with the vault's own parameters; other parameters
        // would give a key that does not belong to this vault.
        const QByteArray mk = deriveMkFromParamsNow(password(), *repo.mkParams());
        auto &creation = NoteCreationService::instance();
        // Creation has two steps: the note is first built in memory, then written together with
        // its first text. The text is what the preview must show later.
        NoteCreationResult r = QCoro::waitFor(creation.createInMemory(QStringLiteral("note"), mk, {}, title, repo.rootPath()));
        NotePersistOptions options;
        options.initialContent = text;
        QCoro::waitFor(creation.persistToStorage(r, options));
        return r;
    }
    // File names only. A trash folder that does not exist yet gives an empty list.
    QStringList trashFiles() const {
        return QDir(m_vault + QStringLiteral("/.trash")).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }
};

TEST_F(VaultTrashTest, ATrashedNoteIsReadRestoredAndDeletedForGood) {
    openWindow(QSize(1200, 800));
    const QString kept = createNote(QStringLiteral("Kept")).record.id;
    const QString back = createNoteWithText(QStringLiteral("Comes back"), QStringLiteral("Milk and bread")).record.id;
    const QString gone = createNote(QStringLiteral("Goes for good")).record.id;
    QCoro::waitFor(m_page->state().scan());
    // All three must be listed first; otherwise a note missing from the library later would not
    // prove that trashing removed it.
    ASSERT_TRUE(waitUntil([&] { return listed(kept) && listed(back) && listed(gone); }, 10s));
    ASSERT_NO_FATAL_FAILURE(trash(back));
    ASSERT_NO_FATAL_FAILURE(trash(gone));

    m_page->state().maintenance().runOpenMaintenanceCenter(QStringLiteral("trash"));
    ASSERT_TRUE(waitUntil([&] { return row(back) && row(gone); }, 10s)) << "the trashed notes are not listed";
    EXPECT_FALSE(row(kept));
    // The whole title once the centre has its size.
    EXPECT_TRUE(waitUntil([&] { return row(back)->findChild<QLabel *>(QStringLiteral("trashRowTitle"))->text() == QStringLiteral("Comes back"); }, 5s))
        << row(back)->findChild<QLabel *>(QStringLiteral("trashRowTitle"))->text().toStdString();
    EXPECT_TRUE(row(back)->findChild<QLabel *>(QStringLiteral("trashRowSubtitle"))->text().startsWith(u"Today · "));

    // Read from the trash as stored.
    click(row(back)->findChild<QToolButton *>(QStringLiteral("trashRowPreview")));
    QPlainTextEdit *text = nullptr;
    // The condition stores the editor and also requires it to be visible. On failure the section's
    // feedback and the files in the trash are printed, which helps tell a refused read from a
    // missing file.
    ASSERT_TRUE(waitUntil([&] { return (text = inWindow<QPlainTextEdit>(QStringLiteral("trashPreviewText"))) && text->isVisible(); }, 10s))
        << (center()->state().trashFeedback ? center()->state().trashFeedback->message.toStdString() : std::string("no feedback"))
        << " / " << trashFiles().join(u' ').toStdString();
    EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("Milk and bread"))) << text->toPlainText().toStdString();
    click(inWindow<QPushButton>(QStringLiteral("trashPreviewClose")));
    ASSERT_TRUE(waitUntil([&] { return !inWindow(QStringLiteral("trashPreview")); }));

    // Restored: back in the library, out of the list.
    click(row(back)->findChild<QToolButton *>(QStringLiteral("trashRowRestore")));
    ASSERT_TRUE(waitUntil([&] { return listed(back) != nullptr; }, 10s)) << "the restored note is not in the library";
    // The row of the restored note must go while the other stays, so a list that was merely
    // emptied does not pass.
    ASSERT_TRUE(waitUntil([&] { return !row(back) && row(gone); }, 10s));
    ASSERT_TRUE(center()->state().trashFeedback);
    EXPECT_EQ(center()->state().trashFeedback->message, QStringLiteral("Restored"));

    // Deleted for good after the confirmation: its files leave the trash folder, and so
    // does the encrypted copy of its card picture (the kept note's stays).
    const auto thumbCopy = [&](const QString &id) { return m_vault + QStringLiteral("/thumbnails/") + id + QStringLiteral(".enc.json"); };
    // Both notes get a copy, so the deletion can be seen to remove one and spare the other.
    for (const QString &id : {gone, kept})
        QCoro::waitFor(FileService::instance().repo().writeVaultBlob(QStringLiteral("thumbnails/") + id, QByteArray("{}")));
    ASSERT_TRUE(QFileInfo::exists(thumbCopy(gone)));
    // Shows that there are files to remove; without it the empty result after the deletion could
    // be true from the start.
    ASSERT_FALSE(trashFiles().filter(gone).isEmpty()) << trashFiles().join(u' ').toStdString();
    click(row(gone)->findChild<QToolButton *>(QStringLiteral("trashRowDelete")));
    ASSERT_TRUE(waitUntil([&] { return inWindow(QStringLiteral("trashDeleteConfirmYes")) != nullptr; }, 5s));
    click(inWindow(QStringLiteral("trashDeleteConfirmYes")));
    // The other trashed note was restored above, so deleting this one leaves the section empty.
    ASSERT_TRUE(waitUntil([&] { return center() && center()->findChild<QWidget *>(QStringLiteral("trashIsEmpty")); }, 10s));
    EXPECT_TRUE(trashFiles().filter(gone).isEmpty()) << trashFiles().join(u' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(thumbCopy(gone)));
    EXPECT_TRUE(QFileInfo::exists(thumbCopy(kept)));
    // The repository's own list is read as well, since a note could vanish from the page and still
    // be recorded in the vault.
    const QList<IndexRecord> left = QCoro::waitFor(FileService::instance().repo().list());
    EXPECT_TRUE(std::none_of(left.begin(), left.end(), [&](const IndexRecord &r) { return r.id == gone; }));
    EXPECT_TRUE(listed(kept) && listed(back));
}

TEST_F(VaultTrashTest, CardPictureCopiesOfGoneNotesLeaveAtOpen) {
    // A copy left behind by a note deleted elsewhere (another device, an older version).
    const QString ghost = m_vault + QStringLiteral("/thumbnails/ghost-note.enc.json");
    // The folder does not exist in a vault that has not been opened yet, and QFile does not create
    // missing folders.
    QDir().mkpath(QFileInfo(ghost).absolutePath());
    QFile file(ghost);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("sealed");
    file.close();
    // Opened only after the file is in place, because the clean-up under test belongs to opening
    // the vault. No note has the id "ghost-note", so its copy has no owner.
    openWindow(QSize(1200, 800));
    // Polled, as the removal need not be finished when openWindow() returns.
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(ghost); }, 10s));
}

} // namespace
