// Moving a note into another vault in the real application on a real display (Xvfb): a right
// click on the note's row, "More", "Move to Another Vault", the other vault's row in the
// picker, its password typed and Return. Afterwards the other vault, opened with its own
// password, holds the note with its text, and the first vault has it in the trash.
#include "support/qcoro_wait.h"
#include "app_session.h"
#include "stored_vault.h"

#include "main/home/home_page.h"
#include "main/home/home_page_vault_transfer.h"
#include "models/note/note_entry.h"
#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"
#include "support/wait_until.h"
#include "ui/common/frosted_menu.h"
#include "ui/library/library_list_body.h"
#include "views/dialogs/vault_picker_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QStandardPaths>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace {

// Used three times for the same vault: to create the archive, to type into the picker, and to open
// the archive again for the checks.
const QString kTransferArchivePassword = QStringLiteral("archive vault pw");

// `at` is in the coordinates of `window`, which must be a shown top-level widget, because the
// click goes to its window handle. Pending events are processed before returning, so the reaction
// to the click is already under way for the caller.
void transferClickAt(QWidget &window, QPoint at, Qt::MouseButton button) {
    QTest::mouseClick(window.windowHandle(), button, Qt::NoModifier, at);
    QApplication::processEvents();
}

// Clicks the entry of the open frosted menu.
bool chooseInTransferMenu(AppSession &s, const QString &entryName) {
    // Stays null when no menu opens or it lacks the entry within 5 seconds, which is then reported
    // as a failure.
    QWidget *entry = nullptr;
    (void)test::waitUntil(
        [&] {
            if (QWidget *panel = openFrostedMenuPanel())
                entry = panel->findChild<QWidget *>(entryName);
            return entry && entry->isVisible();
        },
        5s);
    if (!entry)
        return s.fail(QStringLiteral("the menu shows no ") + entryName);
    AppSession::pause(300);
    s.screenshot(QStringLiteral("menu-") + entryName);
    // Sent to the entry's own window and mapped into it, so it works whether the panel lies inside
    // the main window or is a window by itself.
    transferClickAt(*entry->window(), entry->mapTo(entry->window(), entry->rect().center()), Qt::LeftButton);
    return true;
}

// Runs inside the application: finds the note's row, goes through the two menus and the picker,
// then reports what the page says and lists. What has really been stored is checked by the test
// afterwards.
void vaultTransferPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.giveKeyboardTo(window))
        return;
    auto *page = static_cast<HomePage *>(s.page());
    LibraryListBody *list = page->libraryList();
    const QString file = phaseArg(args, QStringLiteral("file"));
    int row = -1;
    (void)test::waitUntil(
        [&] {
            // Reset on each poll, because the list may still be filling and an index from an
            // earlier pass could by now belong to another note.
            row = -1;
            for (int i = 0; i < list->titles().size(); ++i)
                if (list->titles().at(i)->file() == file)
                    row = i;
            return row >= 0;
        },
        20s);
    if (row < 0) {
        s.fail(QStringLiteral("the library does not list ") + file);
        return;
    }
    // The row's rectangle is relative to the list's viewport, while the click needs window
    // coordinates, hence the mapping.
    transferClickAt(window, list->titlesView()->viewport()->mapTo(&window, list->rowRect(row).center()), Qt::RightButton);
    if (!chooseInTransferMenu(s, QStringLiteral("noteMenu_more")) || !chooseInTransferMenu(s, QStringLiteral("noteMenu_move_to_vault")))
        return;

    VaultPickerDialog *picker = nullptr;
    // A picker that is still loading may not have its rows yet, and they are counted right below,
    // so the wait asks for both.
    if (!test::waitUntil([&] { return (picker = window.findChild<VaultPickerDialog *>()) && !picker->loading(); }, 10s)) {
        s.fail(QStringLiteral("no vault picker"));
        return;
    }
    AppSession::report(QStringLiteral("PICKER_TITLE"), picker->titleLabel()->text());
    AppSession::report(QStringLiteral("PICKER_ROWS"), QString::number(picker->rows().size()));
    // Row 0 is the archive: the settings name two vaults and the open one is not offered, which is
    // why PICKER_ROWS must be 1.
    QWidget *tile = nullptr;
    (void)test::waitUntil([&] { return (tile = picker->findChild<QWidget *>(QStringLiteral("vaultPickerRow_0"))) && tile->isVisible(); }, 5s);
    if (!s.click(tile, QStringLiteral("the other vault's row")))
        return;
    QLineEdit *field = nullptr;
    (void)test::waitUntil([&] {
        // The field is waited for because it is needed only after a vault was chosen; the click
        // then gives it the focus for the typed password.
        return (field = picker->findChild<QLineEdit *>(QStringLiteral("vaultPickerPassword"))) && field->isVisible();
    }, 5s);
    if (!s.click(field, QStringLiteral("the password field")))
        return;
    s.typeText(kTransferArchivePassword);
    s.screenshot(QStringLiteral("picker"));
    s.key(Qt::Key_Return);

    auto *transfer = page->findChild<HomePageVaultTransfer *>();
    (void)test::waitUntil([&] { return transfer && !transfer->lastMessage().isEmpty(); }, 30s);
    AppSession::report(QStringLiteral("MESSAGE"), transfer ? transfer->lastMessage() : QString());
    // Read once and without waiting, so the note must have left the list by the time the message
    // is set.
    bool listed = false;
    for (const std::shared_ptr<NoteEntry> &n : list->titles())
        listed |= n->file() == file;
    AppSession::report(QStringLiteral("STILL_LISTED"), listed ? QStringLiteral("yes") : QStringLiteral("no"));
    AppSession::pause(300);
    s.screenshot(QStringLiteral("moved"));
    closeMainWindow(s, window);
}

const bool kVaultTransferPhases = registerPhase(QStringLiteral("vault-transfer"), vaultTransferPhase);

// The settings the application starts with: both vaults remembered, the first one opened.
bool rememberBothVaults(const QString &open, const QString &other) {
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                             .filePath(kApplicationName + QStringLiteral("/app_settings.json"));
    // Opening a file for writing does not create its folder, so the folder has to be made first.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray settings =
        QStringLiteral(R"({"vault_registry":{"recents":["%1","%2"],"lastUsed":"%1"}})").arg(open, other).toUtf8();
    return f.write(settings) == settings.size();
}

TEST(VaultTransferInTheApp, AMovedNoteOpensInTheOtherVaultAndWaitsInTheTrashHere) {
    ASSERT_TRUE(kVaultTransferPhases);
    const QString shots = freshScreenshotFolder();
    const QString archive = freshVaultFolder(QStringLiteral("VaultTransfer"), currentTestName() + QStringLiteral("-Archive"));
    // Opened and closed once just to create it. It stays empty, so the single record found after
    // the run can only be the moved note.
    openVaultService(archive, kTransferArchivePassword);
    closeVaultService();
    const QString vault = freshVaultFolder(QStringLiteral("VaultTransfer"), currentTestName());
    openVaultService(vault);
    // Nested pairs that begin with a string become JSON objects, so this is
    // {"p":{"id":"p","type":"paragraph","content":{"text":…}}}.
    const Json blocks = {{"p", {{"id", "p"}, {"type", "paragraph"}, {"content", {{"text", "packing list for the trip"}}}}}};
    const StoredNote note = createStoredNote(QStringLiteral("Trip"), Json::array({"p"}), blocks, Json::object());
    closeVaultService();
    ASSERT_TRUE(rememberBothVaults(vault, archive));

    PhaseRunOptions options;
    options.timeout = 120s;
    const PhaseRun r = runApplicationPhase(QStringLiteral("vault-transfer"), {QStringLiteral("file=") + note.file}, shots, options);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("PICKER_TITLE"), QStringLiteral("Move to…")) << r.all();
    EXPECT_EQ(r.value("PICKER_ROWS"), QStringLiteral("1")) << r.all();
    // The test gives the archive no name of its own, so the message is expected to use the
    // folder's name.
    const QString label = QFileInfo(archive).fileName();
    EXPECT_EQ(r.value("MESSAGE"), QStringLiteral("Note moved to ") + label) << r.all();
    EXPECT_EQ(r.value("STILL_LISTED"), QStringLiteral("no")) << r.all();

    openVaultService(archive, kTransferArchivePassword);
    const QList<IndexRecord> records = ::zd::test::wait(FileService::instance().repo().list());
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().title, QStringLiteral("Trip"));
    // Taken from the archive's own index, so the test does not assume that the note kept its id in
    // the move. It is copied before the service closes.
    const QString movedId = records.first().id;
    closeVaultService();
    const Json moved = readStoredDocument(archive, movedId, kTransferArchivePassword);
    // Searches the whole document as text, so the check holds whatever ids or layout the blocks
    // have in the archive.
    EXPECT_TRUE(QString::fromStdString(documentOf(moved).dump()).contains(QStringLiteral("packing list for the trip")));

    openVaultService(vault);
    bool trashed = false;
    // In the first vault the note is matched by the id it was created with: the move must put that
    // very note in the trash, not erase it.
    for (const IndexRecord &rec : ::zd::test::wait(FileService::instance().repo().listTrash()))
        trashed |= rec.id == note.id;
    closeVaultService();
    EXPECT_TRUE(trashed);
}

} // namespace
