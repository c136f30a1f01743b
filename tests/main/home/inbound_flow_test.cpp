// Notes packages handed to the running application and the example vault, through the real
// main window over real vaults: a package the host is asked to open reaches the import sheet
// of the window, is imported into the open vault and opens; a refused file shows its notice;
// the example vault is installed, opened without a password and given its tag hierarchy.
#include "support/vault_window.h"
#include "support/notes_package_bytes.h"

#include "core/inbound/inbound_file_service.h"
#include "core/keychain/vault_keychain.h"
#include "core/settings/vault_paths.h"
#include "core/platform/host_channels.h"
#include "core/tags/tag_service.h"
#include "host/channel_hub.h"
#include "host/inbound_file_plugin.h"
#include "main/home/home_page_maintenance.h"
#include "main/home/home_page_note_creation.h"
#include "main/home/home_page_state.h"
#include "main/vault/example_vault_open.h"
#include "main/vault/vault_folders.h"
#include "main/vault/vault_labels.h"
#include "main/vault/vault_open_maintenance.h"
#include "main/vault/vault_session.h"
#include "services/demo_vault/demo_vault_installer.h"
#include "services/demo_vault/demo_vault_tag_repair.h"
#include "services/vault_registry/vault_registry.h"
#include "views/dialogs/master_password_dialog.h"
#include "views/maintenance/maintenance_center.h"
#include "views/onboarding/open_vault_rules.h"
#include "views/dialogs/inbound_import_sheet.h"

#include <QLabel>
#include <QPushButton>

using namespace zd;
using namespace std::chrono_literals;
using test::waitUntil;

namespace {

// Joins the host's side to the application's: a file given to the plugin travels through the
// channel hub and HostChannels to InboundFileService, and from there to the window that the base
// class opens. SetUp() builds this chain before a test opens its window, so a file can be handed
// over earlier than that. The helpers find widgets by object name and click them as a user would.
class InboundFlow : public test::VaultWindowTest {
protected:
    void SetUp() override {
        VaultWindowTest::SetUp();
        // The service is one for the whole process, so files or callbacks left by an earlier test
        // would otherwise show up in this one.
        InboundFileService::instance().resetForTesting();
        // The plugin puts its channel on the hub before the application is given the hub, so the
        // channel is there from the first call.
        plugin.attachInboundChannel();
        HostChannels::instance().attach(hub.api(nullptr));
    }
    void TearDown() override {
        // The window goes first, while the service and the channels it uses are still in place.
        closeWindow();
        InboundFileService::instance().resetForTesting();
        // HostChannels outlives the fixture but the hub is a member of it, so the link has to be
        // cut before the hub is destroyed.
        HostChannels::instance().attach(nullptr);
        VaultWindowTest::TearDown();
    }
    // Writes a file below the test's root folder and returns its path. The QFile is closed as the
    // function returns, so the bytes are on disk before a caller uses the path. A failure to open
    // is an EXPECT, because ASSERT cannot be used in a function that returns a value.
    QString file(const QString &name, const QByteArray &bytes) {
        const QString path = m_root.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    // Several widgets may share a name, some of them hidden, so the first one that is visible and
    // has a size is taken. Null means that the user sees none.
    template <typename T = QWidget> T *shown(const QString &name) const {
        for (T *w : m_window->findChildren<T *>(name))
            if (w->isVisible() && !w->rect().isEmpty())
                return w;
        return nullptr;
    }
    // Waits up to 20 seconds for the widget. The ASSERT leaves only this helper, so a caller that
    // must not go on without the click wraps it in ASSERT_NO_FATAL_FAILURE.
    void click(const QString &name) {
        ASSERT_TRUE(waitUntil([&] { return shown(name) != nullptr; }, 20s)) << name.toStdString();
        QWidget *w = shown(name);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
        QApplication::processEvents();
    }
    // An absent label reads as an empty string, so a comparison fails with a message where a null
    // pointer would crash.
    QString textOf(const QString &name) const {
        auto *label = shown<QLabel>(name);
        return label ? label->text() : QString();
    }

    host::ChannelHub hub;
    // Built on the hub, so it has to be declared after it.
    host::InboundFilePlugin plugin{hub};
    // The id inside the package. The test compares with it to show that the imported note does not
    // take it over.
    const QString noteId = QStringLiteral("4f1c2b3a-5d6e-4f70-8a9b-0c1d2e3f4a5b");
};

} // namespace

TEST_F(InboundFlow, APackageOpenedBeforeTheWindowIsImportedIntoTheOpenVaultAndOpens) {
    // Opened with the application while it starts: the host keeps it for App.
    ASSERT_TRUE(plugin.openFile(file("from-a-friend.qxn", test::oneNotePackage(noteId, QStringLiteral("Trip notes"), QStringLiteral("From a friend")))));
    ASSERT_NO_FATAL_FAILURE(openWindow());
    EXPECT_TRUE(plugin.appReady());

    ASSERT_TRUE(waitUntil([&] { return shown("inboundImport") != nullptr; }, 20s)) << "the sheet never showed";
    EXPECT_TRUE(textOf("inboundFileCalloutText").startsWith(QStringLiteral("from-a-friend.qxn · ")));
    EXPECT_EQ(textOf("inboundTarget"), QStringLiteral("Will be imported into the current vault \"vault\""));
    // The sheet only offers the import: until the button is clicked, the library is unchanged.
    EXPECT_FALSE(listedIds().contains(noteId));

    click("inboundImport");
    ASSERT_TRUE(waitUntil([&] { return shown("inboundDoneCallout") != nullptr; }, 20s));
    EXPECT_EQ(textOf("inboundDoneCalloutText"), QStringLiteral("Received 1 note"));
    // The import makes a new copy with an id of its own, listed in the library.
    std::shared_ptr<NoteEntry> imported;
    // Looked for by title, since the new id is not known beforehand. The loop leaves the entry in
    // imported for the checks that follow.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &n : m_page->state().notes())
            if (n->title() == QLatin1String("Trip notes"))
                imported = n;
        return imported != nullptr;
    }, 20s));
    EXPECT_NE(imported->id(), noteId);

    click("inboundOpen");
    // There may be no current note while the opening is under way, so null is checked before the
    // id.
    ASSERT_TRUE(waitUntil([&] {
        const auto current = m_page->state().currentNote();
        return current && current->id() == imported->id();
    }, 20s)) << "Open did not open the imported note";
    EXPECT_EQ(shown("inboundImportSheet"), nullptr);
}

TEST_F(InboundFlow, AFileThatIsNoPackageShowsItsNoticeAndImportsNothing) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    // The number of notes to compare with at the end, taken before the file is handed over.
    const int before = int(m_page->state().notes().size());
    // Settled and ready: the host pushes it at once.
    ASSERT_TRUE(waitUntil([&] { return InboundFileService::instance().bootSettled(); }, 20s));
    // The name has the right suffix, so it is the content that gets the file refused.
    ASSERT_TRUE(plugin.openFile(file("letter.qxn", "Dear friend, this is no archive.")));
    ASSERT_TRUE(waitUntil([&] { return shown("inboundNoticeText") != nullptr; }, 20s));
    EXPECT_EQ(textOf("inboundNoticeText"),
              QStringLiteral("This isn't an Zodozad erire package. Only .qxn files can be opened with Daveruz."));
    click("inboundNoticeOk");
    ASSERT_TRUE(waitUntil([&] { return shown("inboundNoticeText") == nullptr; }, 10s));
    EXPECT_EQ(int(m_page->state().notes().size()), before);
    EXPECT_TRUE(QFileInfo::exists(m_root.filePath("letter.qxn"))) << "the user's file is left alone";
}

// ---- the example vault

namespace {

// Adds the example vault to the inbound fixture: helpers that install it below the default vaults
// folder, open it through the same command the user runs, and work the password dialogs. These
// dialogs are found among all top-level widgets, not just inside the window.
class ExampleVaultFlow : public InboundFlow {
protected:
    // Built from the same root and folder name that the installs in these tests use, so it is the
    // folder where the copy ends up.
    QString exampleFolder() const {
        return QDir(test::wait(defaultVaultsRoot())).filePath(exampleVaultFolderName());
    }
    // Installs a fresh example vault and opens it from the open window, without a password.
    void openExample() {
        const QString target = exampleFolder();
        ASSERT_TRUE(test::wait(DemoVaultInstaller::install(exampleVaultFolderName(), true,
                                                           test::wait(defaultVaultsRoot())))
                        .has_value());
        // The example is already installed by now, so the command asks whether to replace it.
        // Answering No opens the fresh copy as it is.
        runOpenExampleVault(m_page->state());
        ASSERT_NO_FATAL_FAILURE(click("exampleVaultReplaceNo"));
        // The folder alone is not enough: the page must also show the vault's body before a test
        // goes on. Canonical paths are compared because one folder can be spelled in two ways, for
        // example through a symbolic link.
        ASSERT_TRUE(waitUntil([&] {
            const auto &folder = m_page->state().vaultFolder();
            return folder && QDir(*folder).canonicalPath() == QDir(target).canonicalPath() &&
                   m_page->body() == HomePage::Body::Vault;
        }, 30s)) << "the example vault did not open";
    }
    // The change of password shows two dialogs of the same class one after the other, so the mode
    // tells them apart. Null means that no visible one has this mode.
    MasterPasswordDialog *passwordDialog(MasterPasswordMode mode) const {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            // findChildren() leaves out the widget it is called on, so a dialog that is itself a
            // top-level widget is added by the cast below.
            QList<MasterPasswordDialog *> found = top->findChildren<MasterPasswordDialog *>();
            if (auto *d = qobject_cast<MasterPasswordDialog *>(top))
                found << d;
            for (MasterPasswordDialog *d : found)
                if (d->isVisible() && d->mode() == mode)
                    return d;
        }
        return nullptr;
    }
    void typeInto(QWidget *dialog, const char *field, const QString &text) {
        auto *edit = dialog->findChild<QLineEdit *>(QLatin1String(field));
        ASSERT_NE(edit, nullptr) << field;
        edit->setFocus();
        QTest::keyClicks(edit, text);
    }
    // Only starts the flow. The note and any question after it come later, so callers wait for
    // them.
    void newNote() { m_page->state().noteCreation().runNewNoteFlow(); }
};

} // namespace

TEST_F(ExampleVaultFlow, TheCommandInstallsAndOpensTheExampleWithoutAPasswordAndNestsItsTags) {
    ASSERT_TRUE(exampleVaultAvailable());
    // This record is static, so what an earlier test left in it would otherwise carry over into
    // this one.
    DemoVaultTagRepair::checked().clear();
    ASSERT_NO_FATAL_FAILURE(openWindow());
    const QString root = test::wait(defaultVaultsRoot());
    const QString target = QDir(root).filePath(exampleVaultFolderName());

    // No copy is installed yet, so there is no question about replacing one and nothing to click.
    runOpenExampleVault(m_page->state());
    // Waits for the full number of notes as well as the folder, since the folder can change before
    // the notes are listed.
    ASSERT_TRUE(waitUntil([&] {
        const auto &folder = m_page->state().vaultFolder();
        return folder && QDir(*folder).canonicalPath() == QDir(target).canonicalPath() &&
               qint64(m_page->state().notes().size()) == DemoVaultInstaller::metaNow()->noteCount;
    }, 30s)) << "the example vault did not open";
    // Looks for hidden dialogs too, so not even one that was made and put away again passes.
    EXPECT_EQ(m_window->findChild<QWidget *>(QStringLiteral("masterPasswordDialog")), nullptr);
    EXPECT_TRUE(test::wait(DemoVaultInstaller::isInstalledDemo(target)));

    // The flat tags of the bundle were given their parents.
    TagService &tags = m_page->state().session()->tags();
    // The parents are added after the vault has opened, so this polls. The order of the checks
    // matters: the name may not resolve yet, the id may have no tag, and the tag may still be
    // flat.
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<QString> math = tags.findActiveTagIdByName(QStringLiteral("Math"));
        return math && tags.getTag(*math) && !tags.getTag(*math)->parents.isEmpty();
    }, 20s));
    const std::optional<QString> writing = tags.findActiveTagIdByName(QStringLiteral("Writing"));
    ASSERT_TRUE(writing.has_value());
    // Parents are held as tag ids and not as names, hence the lookup of Writing first.
    EXPECT_EQ(tags.getTag(*tags.findActiveTagIdByName(QStringLiteral("Math")))->parents, QStringList{*writing});
    ASSERT_TRUE(tags.findActiveTagIdByName(QStringLiteral("Guide")).has_value()) << "a missing ancestor is created";
}

TEST_F(ExampleVaultFlow, AnInstalledExampleIsReplacedOnlyWhenTheUserAgrees) {
    const QString root = test::wait(defaultVaultsRoot());
    const QString target = QDir(root).filePath(exampleVaultFolderName());
    ASSERT_TRUE(test::wait(DemoVaultInstaller::install(exampleVaultFolderName(), true, root)).has_value());
    // A file that the bundle does not contain. It survives if the folder is kept and would vanish
    // if the folder were replaced, so it tells the two outcomes apart.
    const QString mine = QDir(target).filePath(QStringLiteral("my-notes.txt"));
    QFile f(mine);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("kept?");
    f.close();
    ASSERT_NO_FATAL_FAILURE(openWindow());

    // Kept: the installed copy opens as it is.
    runOpenExampleVault(m_page->state());
    click("exampleVaultReplaceNo");
    ASSERT_TRUE(waitUntil([&] {
        const auto &folder = m_page->state().vaultFolder();
        return folder && QDir(*folder).canonicalPath() == QDir(target).canonicalPath();
    }, 30s));
    EXPECT_TRUE(QFileInfo::exists(mine));

    // Asked again while it is the open vault: nothing is replaced under its open store.
    runOpenExampleVault(m_page->state());
    // Nothing signals that a question will not come, so the test gives it a moment to show before
    // checking that it is absent.
    QTest::qWait(200);
    EXPECT_EQ(shown("exampleVaultReplaceYes"), nullptr);
    EXPECT_TRUE(QFileInfo::exists(mine));

}

TEST_F(ExampleVaultFlow, AFreshCopyReplacesTheInstalledOneOnRequest) {
    const QString root = test::wait(defaultVaultsRoot());
    const QString target = QDir(root).filePath(exampleVaultFolderName());
    ASSERT_TRUE(test::wait(DemoVaultInstaller::install(exampleVaultFolderName(), true, root)).has_value());
    // The same kind of marker as in the test before, here to show that the installed folder really
    // gives way.
    const QString stray = QDir(target).filePath(QStringLiteral("stray.txt"));
    QFile f(stray);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("gone after a fresh start");
    f.close();
    ASSERT_NO_FATAL_FAILURE(openWindow());

    runOpenExampleVault(m_page->state());
    click("exampleVaultReplaceYes");
    ASSERT_TRUE(waitUntil([&] {
        const auto &folder = m_page->state().vaultFolder();
        return folder && QDir(*folder).canonicalPath() == QDir(target).canonicalPath();
    }, 30s));
    // The new copy replaces the folder as a whole. Were it merely written over the old one, this
    // file would still be there.
    EXPECT_FALSE(QFileInfo::exists(stray));
    EXPECT_TRUE(test::wait(DemoVaultInstaller::isInstalledDemo(target)));
    EXPECT_EQ(qint64(m_page->state().notes().size()), DemoVaultInstaller::metaNow()->noteCount);
}
TEST_F(ExampleVaultFlow, TheExampleVaultIsMarkedNotPrivateWhereverItIsNamed) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    // The path of the user's own vault, kept for the comparison at the end, once the window has
    // moved on to the example.
    const QString mine = m_vault;
    ASSERT_NO_FATAL_FAILURE(openExample());
    const QString target = exampleFolder();
    // Read without the marking. The marked form is put together here by hand, so the test does not
    // depend on the code it checks.
    const QString label = VaultLabels::readVaultLabelSync(target);
    const QString marked = label + QStringLiteral(" (Example — not private)");

    // The page's header, the Vault Center's card, the recent vaults of the open-vault dialog
    // and the welcome screen, and the vault picker's rows.
    auto *header = m_window->findChild<QLabel *>(QStringLiteral("vaultName"));
    ASSERT_NE(header, nullptr);
    // The header is polled because it follows the opening of the vault. The other places work out
    // their text when called, so they are checked directly.
    EXPECT_TRUE(waitUntil([&] { return header->text() == marked; }, 10s)) << header->text().toStdString();
    EXPECT_EQ(m_page->state().maintenance().maintenanceCenterInputs(std::nullopt).vaultLabel, marked);
    EXPECT_EQ(defaultOpenVaultPathRules().readVaultLabel(target), marked);
    EXPECT_EQ(readVaultDisplayLabelSync(target), marked);
    // The label itself stays the user's: renaming starts from it.
    EXPECT_EQ(label, VaultLabels::readVaultLabelSync(target));
    EXPECT_FALSE(label.contains(QStringLiteral("not private")));
    // Any other vault is named as it is.
    EXPECT_EQ(readVaultDisplayLabelSync(mine), readVaultLabelSync(mine));
    EXPECT_EQ(defaultOpenVaultPathRules().readVaultLabel(mine), readVaultLabelSync(mine));
}

TEST_F(ExampleVaultFlow, TheExampleVaultsPasswordIsNeverKeptInTheKeychain) {
    // The keychain has to work here. With one that refuses every write, the checks below for an
    // absent password would pass without proving anything.
    m_keychain->failing = false;
    const QString target = exampleFolder();
    const QString root = test::wait(defaultVaultsRoot());
    ASSERT_TRUE(test::wait(DemoVaultInstaller::install(exampleVaultFolderName(), true, root)).has_value());
    // Taken after the install, because canonicalPath() is empty for a folder that does not exist.
    const QString canonical = QDir(target).canonicalPath();
    // Both vaults ask for the keychain.
    test::wait(SettingsService::instance().updateApp([&](AppSettings &stored) {
        stored = stored.withVaultUnlockMode(m_vault, QStringLiteral("keychain"))
                     .withVaultUnlockMode(canonical, QStringLiteral("keychain"));
        return true;
    }));
    ASSERT_NO_FATAL_FAILURE(openWindow());
    AppSettings settings = m_page->state().settings();
    // The page holds settings of its own, so the mode is set there as well and not only in the
    // stored ones.
    m_page->state().setSettings(
        settings.withVaultUnlockMode(m_vault, QStringLiteral("keychain")).withVaultUnlockMode(canonical, QStringLiteral("keychain")));
    // The typed password of the user's own vault is kept, as asked.
    ASSERT_TRUE(waitUntil([&] { return test::wait(VaultKeychain::instance().readPassword(m_vault)).has_value(); }, 20s));

    runOpenExampleVault(m_page->state());
    click("exampleVaultReplaceNo");
    ASSERT_TRUE(waitUntil([&] {
        const auto &folder = m_page->state().vaultFolder();
        return folder && QDir(*folder).canonicalPath() == canonical && m_page->body() == HomePage::Body::Vault;
    }, 30s));
    // Time for a late write to happen, since nothing announces that none will.
    QTest::qWait(1500);
    EXPECT_EQ(test::wait(VaultKeychain::instance().readPassword(canonical)), std::nullopt);
    // Goes through every stored item, in case the password was kept under another key than the
    // canonical path.
    for (const auto &[key, value] : m_keychain->items)
        EXPECT_FALSE(value.contains(kDemoVaultPassword())) << key.toStdString();
}

TEST_F(ExampleVaultFlow, TheFirstNoteInTheExampleOffersAnOwnPasswordOnce) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    // A note in the user's own vault asks nothing.
    newNote();
    // Long enough for the question to appear if it were going to. The same check after
    // openExample() finds it, so the difference lies in the vault.
    QTest::qWait(500);
    EXPECT_EQ(shown("exampleVaultPasswordOfferYes"), nullptr);

    ASSERT_NO_FATAL_FAILURE(openExample());
    const QString target = exampleFolder();
    // Counted after the switch, so that it is the example's own number of notes.
    const int before = int(m_page->state().notes().size());
    newNote();
    ASSERT_TRUE(waitUntil([&] { return shown("exampleVaultPasswordOfferYes") != nullptr; }, 20s))
        << "no question after the first note";
    EXPECT_EQ(int(m_page->state().notes().size()), before + 1) << "the note is made before the question";
    // The offer is recorded when the question is shown and not when it is answered, so leaving it
    // unanswered counts as asked.
    EXPECT_TRUE(m_page->state().settings().exampleVaultPasswordOffered.contains(canonVaultPath(target)));
    click("exampleVaultPasswordOfferYes");

    // "Set Password" is the change of the vault password: the current one, then a new one.
    MasterPasswordDialog *old = nullptr;
    // The poll stores the dialog it finds in old, so the pointer is set once the wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return (old = passwordDialog(MasterPasswordMode::enterOldMaster)) != nullptr; }, 20s));
    ASSERT_NO_FATAL_FAILURE(typeInto(old, "passwordField", kDemoVaultPassword()));
    QTest::mouseClick(old->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    MasterPasswordDialog *fresh = nullptr;
    // This second dialog follows only after the current password has been confirmed in the first.
    ASSERT_TRUE(waitUntil([&] { return (fresh = passwordDialog(MasterPasswordMode::setNewMaster)) != nullptr; }, 30s));
    const QString mine = QStringLiteral("only I know this 42");
    ASSERT_NO_FATAL_FAILURE(typeInto(fresh, "passwordField", mine));
    // The new password goes into both fields, as the dialog asks for it twice.
    ASSERT_NO_FATAL_FAILURE(typeInto(fresh, "confirmField", mine));
    QTest::mouseClick(fresh->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    // Asks the vault on disk and not the window. The change goes on after the click, so the answer
    // is polled for up to a minute.
    ASSERT_TRUE(waitUntil([&] { return test::wait(EncryptedRepo::verifyPasswordForVault(target, mine)); }, 60s))
        << "the new password does not open the example vault";
    // The old password must stop working, or the vault would open with both.
    EXPECT_FALSE(test::wait(EncryptedRepo::verifyPasswordForVault(target, kDemoVaultPassword())));
    // Its own password makes it an ordinary private vault: no longer marked or named the example.
    ASSERT_TRUE(waitUntil([&] { return !DemoVaultInstaller::isInstalledDemoNow(target); }, 20s));
    // The label comes back as it was given, without the marking that the installed example gets.
    EXPECT_EQ(vaultDisplayLabel(target, QStringLiteral("Mine")), QStringLiteral("Mine"));

    // Asked once: the next note asks nothing, in this window or after a new start.
    newNote();
    QTest::qWait(800);
    EXPECT_EQ(shown("exampleVaultPasswordOfferYes"), nullptr);
    // Read from storage and not from the page, which is what a newly started application would
    // see.
    const AppSettings stored = test::wait(SettingsService::instance().loadApp());
    EXPECT_TRUE(stored.exampleVaultPasswordOffered.contains(canonVaultPath(target)));
}

TEST_F(ExampleVaultFlow, LaterLeavesTheExamplesPasswordAndAsksNoMore) {
    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_NO_FATAL_FAILURE(openExample());
    newNote();
    click("exampleVaultPasswordOfferNo");
    QTest::qWait(300);
    // After Later the change of password must not start, so its first dialog is not there.
    EXPECT_EQ(passwordDialog(MasterPasswordMode::enterOldMaster), nullptr);
    // The vault still opens with the password it was installed with.
    EXPECT_TRUE(test::wait(EncryptedRepo::verifyPasswordForVault(exampleFolder(), kDemoVaultPassword())));
    // A second note, to show that the refusal is remembered and not only the acceptance.
    newNote();
    QTest::qWait(800);
    EXPECT_EQ(shown("exampleVaultPasswordOfferYes"), nullptr);
}

TEST(VaultOpenMaintenanceInbound, QueuedFilesAreReleasedEvenWhenAnEarlierStepFails) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // No store: the history step of the maintenance fails.
    FileService::instance().resetForTesting();
    InboundFileService &service = InboundFileService::instance();
    service.resetForTesting();
    QStringList arrived;
    // The vault counts as ready, so the unsettled start is what holds the file back.
    service.isVaultReady = [] { return true; };
    // Takes the place of the window's import and notes the name of each file that gets through. It
    // refers to a local list, so it must not stay in the service after the test.
    service.importer = [&arrived](QByteArray, InboundFileHandle handle) -> QCoro::Task<void> {
        arrived << handle.effectiveName();
        co_return;
    };
    const QString path = dir.filePath(QStringLiteral("queued.qxn"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Starts with the signature of a ZIP archive, so the file passes for a package by its first
    // bytes.
    f.write("PK\x03\x04 package");
    f.close();
    InboundFileHandle handle;
    handle.source = InboundSource::desktopArgv;
    handle.path = path;
    test::wait(service.enqueue(handle));
    // Enqueued but not delivered: the file waits until the maintenance has settled the start.
    ASSERT_EQ(service.pending().size(), 1);

    // The failing step must not end the run early. The service has to be settled whatever happens
    // before, or files opened during the start would wait for ever.
    test::wait(VaultOpenMaintenance::runVaultOpenMaintenance(dir.path()));
    EXPECT_TRUE(service.bootSettled());
    EXPECT_EQ(arrived, QStringList{"queued.qxn"});
    // Also drops the importer, which still refers to the local list of names.
    service.resetForTesting();
}
