// The Vault Center's security section over a real vault, driven by clicks and typing: the
// vault password changes, the key derivation moves to Argon2id keeping the password, and an
// unlock mode that cannot be applied goes back to the one before.
#include "main/home/home_page_maintenance.h"
#include "main/library/library_note_actions.h"
#include "views/note_list_menu/note_context_menu.h"
#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/mk_params.h"
#include "support/vault_window.h"
#include "views/dialogs/master_password_dialog.h"
#include "views/vault/new_password_fields.h"
#include "views/maintenance/maintenance_center.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace zd;
using namespace std::chrono_literals;
using zd::test::waitUntil;

namespace {

// Fixture for flows that cross two kinds of window: the centre's widgets are looked up by name
// inside the test window, while password dialogs are sought among the application's top-level
// widgets and told apart by their mode. answer() waits for a dialog of the given mode and passes
// it to answerIn(), which types and submits. Both use fatal assertions, so the tests wrap them in
// ASSERT_NO_FATAL_FAILURE to stop at the first failure.
class VaultSecurityTest : public zd::test::VaultWindowTest {
protected:
    MaintenanceCenterPanel *center() const { return m_page->state().maintenance().maintenanceCenter(); }
    template <typename T = QWidget> T *shown(const QString &name) const {
        if (!m_window)
            return nullptr;
        for (T *w : m_window->findChildren<T *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    // Does not wait: the widget is looked up before the call, so a test first waits for whatever
    // appears late. A null widget fails here instead of crashing.
    void click(QWidget *w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
        QApplication::processEvents();
    }
    // Returns the first visible dialog of the mode, or null. A dialog that was closed but still
    // exists is passed over.
    MasterPasswordDialog *passwordDialog(MasterPasswordMode mode) const {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<MasterPasswordDialog *>(w); d && d->isVisible() && d->mode() == mode)
                return d;
        return nullptr;
    }
    // Types the password (and for a new one its confirmation and the hint) and submits.
    void answer(MasterPasswordMode mode, const QString &typed, std::optional<QString> hint = std::nullopt) {
        MasterPasswordDialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = passwordDialog(mode)) != nullptr; }, 10s)) << "no password dialog";
        answerIn(dialog, typed, hint);
    }
    // Takes the dialog itself, for the case where the mode alone does not say which of two dialogs
    // is meant.
    void answerIn(MasterPasswordDialog *dialog, const QString &typed, std::optional<QString> hint = std::nullopt) {
        ASSERT_TRUE(dialog);
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("passwordField"));
        ASSERT_TRUE(field);
        // After a refused attempt the same dialog is answered again, and leftover text would be
        // joined to the new password.
        field->clear();
        QTest::keyClicks(field, typed);
        // Only a dialog that sets a new password needs this field; where it is absent the step is
        // skipped, so one helper serves every mode used here.
        if (auto *confirm = dialog->findChild<QLineEdit *>(QStringLiteral("confirmField")))
            QTest::keyClicks(confirm, typed);
        if (hint)
            if (auto *hintField = dialog->findChild<PasswordHintField *>())
                QTest::keyClicks(hintField->field(), *hint);
        QPushButton *submit = nullptr;
        // The button is recognised by the caption the dialog itself reports, so the helper needs
        // no list of captions per mode.
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->isVisible() && b->text() == dialog->confirmButtonText())
                submit = b;
        ASSERT_TRUE(submit) << "no " << dialog->confirmButtonText().toStdString() << " button";
        QTest::mouseClick(submit, Qt::LeftButton);
        QApplication::processEvents();
    }
    // A rebuild of the centre leaves its old widgets until they are deleted.
    void settle() {
        // Deferred deletions wait for control to return to the event loop, which a plain
        // processEvents() call from the test does not amount to. They are therefore sent
        // explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    void openSecurity() {
        m_page->state().maintenance().runOpenMaintenanceCenter(QStringLiteral("security"));
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("securitySection")) != nullptr; }, 10s));
    }
    // Asks the repository directly, so the result does not depend on what the page displays.
    bool verifies(const QString &password) { return zd::test::wait(FileService::instance().repo().verifyVaultPassword(password)); }
};

TEST_F(VaultSecurityTest, TheVaultPasswordChangesFromTheCentre) {
    openWindow(QSize(1200, 800));
    ASSERT_NO_FATAL_FAILURE(openSecurity());
    click(shown(QStringLiteral("securityChangePassword")));
    // A wrong current password keeps the dialog open.
    ASSERT_NO_FATAL_FAILURE(answer(MasterPasswordMode::enterOldMaster, QStringLiteral("not it")));
    // The error text is the sign that the attempt was judged. Answering again before it appears
    // could type into a dialog still busy with the first password.
    ASSERT_TRUE(waitUntil([&] { return passwordDialog(MasterPasswordMode::enterOldMaster) &&
                                       !passwordDialog(MasterPasswordMode::enterOldMaster)->errorText().isEmpty(); }, 10s));
    ASSERT_NO_FATAL_FAILURE(answer(MasterPasswordMode::enterOldMaster, password()));
    const QString fresh = QStringLiteral("Tulip-Harbour-9472-quietly");
    ASSERT_NO_FATAL_FAILURE(answer(MasterPasswordMode::setNewMaster, fresh, QStringLiteral("flowers by the sea")));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("vaultNoticeDialog")) != nullptr; }, 30s)) << "no outcome shown";
    EXPECT_EQ(shown<QLabel>(QStringLiteral("vaultDialogTitle"))->text(), QStringLiteral("Password Changed"));
    EXPECT_EQ(shown(QStringLiteral("vaultNoticeWarning")), nullptr) << "the vault had no recovery key";
    click(shown(QStringLiteral("vaultNoticeOk")));
    EXPECT_TRUE(verifies(fresh));
    // Both directions matter: the new password being accepted does not by itself show that the old
    // one has stopped working.
    EXPECT_FALSE(verifies(password()));
    EXPECT_EQ(FileService::instance().repo().hint(), QStringLiteral("flowers by the sea"));
}

TEST_F(VaultSecurityTest, TheUpgradeToArgon2idKeepsThePassword) {
    openWindow(QSize(1200, 800));
    // Precondition: the vault must start with other key parameters, or the same cast succeeding at
    // the end would say nothing about the upgrade.
    ASSERT_FALSE(std::dynamic_pointer_cast<const Argon2idMkParams>(FileService::instance().repo().mkParams()));
    ASSERT_NO_FATAL_FAILURE(openSecurity());
    click(shown(QStringLiteral("securityUpgradeEncryption")));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("kdfUpgradeDialog")) != nullptr; }, 10s));
    click(shown(QStringLiteral("kdfUpgradeConfirmText")));
    // Keeping the password means only the current one is asked for, so a single password dialog is
    // answered below and none for a new password.
    click(shown<QRadioButton>(QStringLiteral("kdfModeKeep")));
    click(shown(QStringLiteral("kdfUpgradeConfirmButton")));
    ASSERT_NO_FATAL_FAILURE(answer(MasterPasswordMode::enterOldMaster, password()));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("kdfUpgradeDoneDialog")) != nullptr; }, 60s)) << "no notice after the upgrade";
    EXPECT_EQ(shown(QStringLiteral("vaultNoticeWarning")), nullptr);
    click(shown(QStringLiteral("vaultNoticeOk")));
    EXPECT_TRUE(std::dynamic_pointer_cast<const Argon2idMkParams>(FileService::instance().repo().mkParams()));
    EXPECT_TRUE(verifies(password()));
    // The section now says the protection is up to date.
    ASSERT_TRUE(waitUntil([&] {
        // The condition acts as well as looks: each poll asks the centre to refresh and then
        // clears the replaced widgets, so the lookup that follows does not hit a leftover of the
        // old section.
        center()->state().notify();
        settle();
        return shown(QStringLiteral("securityEncryptionUpToDate")) != nullptr;
    }, 10s));
    EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("securityUpgradeEncryption")) == nullptr; }, 5s));
}

TEST_F(VaultSecurityTest, AModeTheKeychainCannotTakeGoesBack) {
    openWindow(QSize(1200, 800));
    ASSERT_NO_FATAL_FAILURE(openSecurity());
    // May be null if the mode is not offered; click() turns that into a failure.
    QWidget *trust = shown(QStringLiteral("securityMode_trust_device"));
    click(trust);
    // No keychain here (or no password of this unlock): the page refuses and says why.
    ASSERT_TRUE(waitUntil([&] { return !m_page->state().lastToast().isEmpty(); }, 10s));
    // The row is looked up afresh in each poll, because a refresh of the section can replace it
    // and a kept pointer would dangle.
    ASSERT_TRUE(waitUntil([&] {
        QWidget *row = shown(QStringLiteral("securityMode_password"));
        return row && row->findChild<QRadioButton *>(QStringLiteral("securityModeRadio"))->isChecked();
    }, 10s));
    // The radio button shows only the display; the stored setting for this vault must be back at
    // the password mode as well.
    EXPECT_EQ(m_page->state().settings().getUnlockModeForVault(m_vault), QStringLiteral("password"));
}

} // namespace

namespace {

// The note menu's unlock entry: the note's own password goes after the right password and
// the confirmation, and the note opens without it afterwards.
TEST_F(VaultSecurityTest, TheNoteMenuRemovesANotesOwnPassword) {
    // Two password dialogs follow one another here, one that opens the note and one that
    // authorises the removal, so the test has to keep them apart by identity.
    openWindow(QSize(1200, 800));
    const QString id = createNote(QStringLiteral("Diary")).record.id;
    zd::test::wait(FileService::instance().repo().setNotePassword(id, QStringLiteral("note secret"), QStringLiteral("the usual")));
    zd::test::wait(m_page->state().scan());
    std::shared_ptr<NoteEntry> note;
    // The condition keeps the entry it finds, so the action below receives one that already
    // carries the password flag. An entry from before the scan might lack it.
    ASSERT_TRUE(waitUntil([&] { return (note = listed(id)) && note->meta().hasNp; }, 10s));

    // Shared with the coroutine, which can still be suspended when a failed assertion ends the
    // test; a reference to a local variable would then dangle.
    auto done = std::make_shared<bool>(false);
    // Everything is passed as a parameter and nothing captured. Parameters are copied into the
    // coroutine's frame, whereas captures belong to the temporary lambda object, which is gone
    // once this statement ends. The task is not waited for, since the test must go on to answer
    // the dialogs it opens.
    [](LibraryNoteActions *actions, std::shared_ptr<NoteEntry> n, std::shared_ptr<bool> out) -> QCoro::Task<void> {
        QCoro::Task<void> clearing = actions->callbacks().onClearNotePassword(std::move(n));
        co_await std::move(clearing);
        *out = true;
    }(m_page->noteActions(), note, done);
    // Opening the note asks for its password; then the removal asks for it again, and
    // confirms.
    ASSERT_TRUE(waitUntil([&] { return passwordDialog(MasterPasswordMode::unlockNote) != nullptr; }, 10s));
    // A QPointer turns null when the dialog is deleted, so the comparison below never touches a
    // dead object.
    const QPointer<MasterPasswordDialog> opening = passwordDialog(MasterPasswordMode::unlockNote);
    ASSERT_NO_FATAL_FAILURE(answer(MasterPasswordMode::unlockNote, QStringLiteral("note secret")));
    QPointer<MasterPasswordDialog> removal;
    // Waits for two things: a visible password dialog other than the first, and the note being the
    // open one. The second shows that the first password was accepted.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<MasterPasswordDialog *>(w); d && d != opening.data() && d->isVisible())
                removal = d;
        return removal && m_page->state().currentNote() && m_page->state().currentNote()->id() == id;
    }, 10s));
    // answer() would take any dialog of a mode; this goes to the one identified above.
    ASSERT_NO_FATAL_FAILURE(answerIn(removal, QStringLiteral("not it")));
    ASSERT_TRUE(waitUntil([&] { return removal && !removal->errorText().isEmpty(); }, 10s));
    EXPECT_EQ(removal->errorText(), QStringLiteral("Incorrect note password. Please try again."));
    // A wrong password must not get as far as the confirmation.
    EXPECT_EQ(shown(QStringLiteral("removeNpRemove")), nullptr);
    ASSERT_NO_FATAL_FAILURE(answerIn(removal, QStringLiteral("note secret")));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("removeNpRemove")) != nullptr; }, 10s));
    click(shown(QStringLiteral("removeNpRemove")));
    // The flag is set only after the whole action has returned, so the checks below see its final
    // state.
    ASSERT_TRUE(waitUntil([&] { return *done; }, 20s));
    EXPECT_EQ(m_page->state().lastToast(), QStringLiteral("Note unlocked"));
    // The index and the library entry are checked separately, because the entry follows only when
    // the page has caught up.
    EXPECT_FALSE(zd::test::wait(FileService::instance().repo().index().hasNotePassword(id)));
    ASSERT_TRUE(waitUntil([&] { return listed(id) && !listed(id)->meta().hasNp; }, 10s));
}

} // namespace
