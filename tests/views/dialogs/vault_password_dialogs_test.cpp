// The dialogs around the vault's password protection, driven with clicks in a window: the
// upgrade to Argon2id with its confirmation and modes, the notices after it, and removing a
// note's own password, whose confirmation comes only after the right password.
#include "support/wait_until.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/movable_dialog.h"
#include "views/dialogs/kdf_upgrade_dialog.h"
#include "views/dialogs/master_password_dialog.h"
#include "views/dialogs/remove_note_password_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace zd;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// Runs the vault's password dialogs over a real window, clicks through them and checks what each
// one answers. A test opens the window, starts a dialog in a lambda coroutine that stores the
// awaited result in a shared slot, waits for a named widget to become visible, clicks, and waits
// for the slot to fill. openWindow has to come first, because the lookups search the window's
// children. RemoveNotePasswordTest adds a scripted password check and typing for the flow that
// asks for a password before its confirmation.
class VaultPasswordDialogsTest : public ::testing::Test {
protected:
    // A second call destroys the former window together with any dialog still inside it, so each
    // round of a loop starts clean.
    void openWindow(QSize size = QSize(900, 700)) {
        window = std::make_unique<QWidget>();
        window->resize(size);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        // The window goes first and events are processed afterwards, so whatever its destruction
        // posted is handled here and does not reach the next test.
        window.reset();
        QApplication::processEvents();
    }
    // Several children can share a name, for instance while a closed dialog waits to be deleted,
    // so the first visible one is taken. Null means none is showing, which suits both polling and
    // checks for absence.
    template <typename T = QWidget> T *shown(const QString &name) const {
        for (T *w : window->findChildren<T *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    // A null widget is reported as a failure, but the assertion leaves only this helper; the
    // calling test carries on.
    void click(QWidget *w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
        QApplication::processEvents();
    }
    void clickOutside() {
        DialogRoute *route = window->findChild<DialogRoute *>();
        ASSERT_TRUE(route);
        // The point is in the route's own coordinates, close to its top-left corner. The test
        // counts on the dialog's panel not reaching that far.
        QTest::mouseClick(route, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
        QApplication::processEvents();
    }

    std::unique_ptr<QWidget> window;
};

TEST_F(VaultPasswordDialogsTest, UpgradeIsOfferedOnlyWhileAllDevicesAreConfirmed) {
    openWindow();
    // The outer optional says whether the dialog has closed; the inner one is its answer, empty
    // when the user cancelled.
    auto answer = std::make_shared<std::optional<std::optional<KdfUpgradeMode>>>();
    // Window and slot are parameters, not captures: the lambda object is gone after this
    // statement, while the coroutine lives on until the dialog closes.
    [](QWidget *w, auto out) -> QCoro::Task<void> { *out = co_await showKdfUpgradeDialog(w); }(window.get(), answer);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("kdfUpgradeDialog")) != nullptr; }, 5s));
    auto *upgrade = shown<QPushButton>(QStringLiteral("kdfUpgradeConfirmButton"));
    ASSERT_TRUE(upgrade);
    EXPECT_FALSE(upgrade->isEnabled());
    // A click outside does not close it.
    clickOutside();
    EXPECT_FALSE(answer->has_value());
    EXPECT_TRUE(shown(QStringLiteral("kdfUpgradeDialog")));

    // The line flips the confirmation; the box sets it.
    click(shown(QStringLiteral("kdfUpgradeConfirmText")));
    // The three clicks go on, off, on: the text ticks the box, then the box clears itself and is
    // ticked again. The button must follow each change.
    EXPECT_TRUE(upgrade->isEnabled());
    click(shown<QCheckBox>(QStringLiteral("kdfUpgradeConfirm")));
    EXPECT_FALSE(upgrade->isEnabled());
    click(shown<QCheckBox>(QStringLiteral("kdfUpgradeConfirm")));
    ASSERT_TRUE(upgrade->isEnabled());

    // Without touching the modes, "Upgrade" answers a new password.
    click(upgrade);
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }, 5s));
    EXPECT_EQ(**answer, KdfUpgradeMode::changePassword);
}

TEST_F(VaultPasswordDialogsTest, TheUpgradeAnswersTheChosenModeOrNothing) {
    openWindow();
    auto answer = std::make_shared<std::optional<std::optional<KdfUpgradeMode>>>();
    [](QWidget *w, auto out) -> QCoro::Task<void> { *out = co_await showKdfUpgradeDialog(w); }(window.get(), answer);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("kdfUpgradeDialog")) != nullptr; }, 5s));
    click(shown(QStringLiteral("kdfUpgradeConfirmText")));
    // Overrides the preselected mode, which the test above shows to be changePassword.
    click(shown<QRadioButton>(QStringLiteral("kdfModeKeep")));
    click(shown<QPushButton>(QStringLiteral("kdfUpgradeConfirmButton")));
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }, 5s));
    EXPECT_EQ(**answer, KdfUpgradeMode::keepPassword);

    // The slot is used again, and the old answer would end the next wait at once if it were left
    // in.
    answer->reset();
    [](QWidget *w, auto out) -> QCoro::Task<void> { *out = co_await showKdfUpgradeDialog(w); }(window.get(), answer);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("kdfUpgradeDialog")) != nullptr; }, 5s));
    click(shown(QStringLiteral("kdfUpgradeCancel")));
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }, 5s));
    // The wait above has shown that the outer optional is filled, so this empty value is the inner
    // one: the dialog closed without a mode.
    EXPECT_EQ(**answer, std::nullopt);
}

TEST_F(VaultPasswordDialogsTest, TheDoneNoticeNamesTheLostRecoveryKeyOnlyWhenItIsLost) {
    // Each round also tries a different way out: a click outside for the plain notice, OK for the
    // one with the warning. Unlike the upgrade dialog, this notice does close on a click outside.
    for (const bool invalidated : {false, true}) {
        openWindow();
        auto closed = std::make_shared<bool>(false);
        [](QWidget *w, bool flag, std::shared_ptr<bool> out) -> QCoro::Task<void> {
            co_await showKdfUpgradeDoneDialog(w, flag);
            *out = true;
        }(window.get(), invalidated, closed);
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("kdfUpgradeDoneDialog")) != nullptr; }, 5s));
        EXPECT_EQ(shown(QStringLiteral("vaultNoticeWarning")) != nullptr, invalidated);
        if (invalidated)
            click(shown(QStringLiteral("vaultNoticeOk")));
        else
            clickOutside();
        ASSERT_TRUE(waitUntil([&] { return *closed; }, 5s)) << "closed by " << (invalidated ? "OK" : "a click outside");
    }
}

TEST_F(VaultPasswordDialogsTest, ANarrowWindowShowsTheDialogOverItWholeAndAWideOneInAPanel) {
    // The last narrow width and the first wide one; the limit itself belongs to the panel form.
    for (const int width : {599, 600}) {
        openWindow(QSize(width, 700));
        [](QWidget *w) -> QCoro::Task<void> { co_await showKdfUpgradeDoneDialog(w, false); }(window.get());
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("kdfUpgradeDoneDialog")) != nullptr; }, 5s));
        if (width < 600) {
            QWidget *full = shown(QStringLiteral("vaultDialogFull"));
            ASSERT_TRUE(full);
            EXPECT_EQ(full->size(), window->size());
        } else {
            EXPECT_TRUE(shown<FrostedPanel>(QStringLiteral("vaultDialogPanel")));
            EXPECT_EQ(shown(QStringLiteral("vaultDialogFull")), nullptr);
        }
        click(shown(QStringLiteral("vaultNoticeOk")));
    }
}

class RemoveNotePasswordTest : public VaultPasswordDialogsTest {
protected:
    // Accepts only "note secret": an empty optional means the password is right, and a text is the
    // error to show. Each attempt is recorded before it is judged, so checked also holds the wrong
    // ones.
    PasswordCheck check() {
        return [this](QString typed) -> QCoro::Task<std::optional<QString>> {
            checked << typed;
            co_return typed == QStringLiteral("note secret") ? std::nullopt
                                                              : std::optional<QString>(QStringLiteral("Incorrect note password. Please try again."));
        };
    }
    // Starts the whole flow and returns at once; the slot stays empty until the password step is
    // cancelled or the confirmation is answered. The optional paper is a colour for the
    // confirmation.
    std::shared_ptr<std::optional<bool>> start(std::optional<QString> paper = std::nullopt) {
        auto answer = std::make_shared<std::optional<bool>>();
        [](QWidget *w, PasswordCheck c, std::optional<QString> p, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
            QCoro::Task<bool> asking = showRemoveNotePasswordDialog(w, std::move(c), QStringLiteral("the usual"), std::move(p));
            *out = co_await std::move(asking);
        }(window.get(), check(), std::move(paper), answer);
        return answer;
    }
    // The password dialog is looked up among the top-level windows by its type, not by name below
    // the test window as the confirmation is.
    MasterPasswordDialog *passwordDialog() const {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<MasterPasswordDialog *>(w); d && d->isVisible())
                return d;
        return nullptr;
    }
    void type(const QString &password) {
        MasterPasswordDialog *dialog = passwordDialog();
        ASSERT_TRUE(dialog);
        QLineEdit *field = dialog->findChild<QLineEdit *>();
        ASSERT_TRUE(field);
        field->setFocus();
        // After a wrong attempt the field may still hold the old text, which would otherwise be
        // joined to the new.
        field->clear();
        QTest::keyClicks(field, password);
        QTest::keyClick(field, Qt::Key_Return);
        QApplication::processEvents();
    }
    // The passwords handed to the check, in the order they were tried.
    QStringList checked;
};

TEST_F(RemoveNotePasswordTest, TheConfirmationComesOnlyAfterTheRightPassword) {
    openWindow();
    auto answer = start();
    ASSERT_TRUE(waitUntil([&] { return passwordDialog() != nullptr; }, 5s));
    EXPECT_EQ(passwordDialog()->mode(), MasterPasswordMode::unlockNote);
    type(QStringLiteral("wrong"));
    // The error must appear in a password dialog that is still open, which is what allows the
    // second attempt.
    ASSERT_TRUE(waitUntil([&] { return !passwordDialog()->errorText().isEmpty(); }, 5s));
    EXPECT_EQ(shown(QStringLiteral("removeNotePasswordConfirm")), nullptr);
    type(QStringLiteral("note secret"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("removeNotePasswordConfirm")) != nullptr; }, 5s));
    // Compares the full list, so a repeated or skipped check would fail as well as a wrong order.
    EXPECT_EQ(checked, QStringList({"wrong", "note secret"}));
    // A click outside does not close it.
    clickOutside();
    EXPECT_FALSE(answer->has_value());
    click(shown(QStringLiteral("removeNpRemove")));
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }, 5s));
    EXPECT_TRUE(**answer);
}

TEST_F(RemoveNotePasswordTest, CancellingEitherStepAnswersNo) {
    openWindow();
    auto answer = start();
    ASSERT_TRUE(waitUntil([&] { return passwordDialog() != nullptr; }, 5s));
    // Cancels the first step directly, without a click. The flow must then answer false and not
    // leave the caller waiting.
    passwordDialog()->reject();
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }, 5s));
    EXPECT_FALSE(**answer);
    EXPECT_EQ(shown(QStringLiteral("removeNotePasswordConfirm")), nullptr) << "no confirmation after a cancelled password";

    // start() hands out a new slot, so the first run's answer cannot satisfy the waits below.
    answer = start(QStringLiteral("#203040"));
    ASSERT_TRUE(waitUntil([&] { return passwordDialog() != nullptr; }, 5s));
    type(QStringLiteral("note secret"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("removeNotePasswordConfirm")) != nullptr; }, 5s));
    // The paper colour given to start() has to reach the confirmation, which is the second step of
    // the flow.
    EXPECT_TRUE(shown<RemoveNotePasswordConfirm>(QStringLiteral("removeNotePasswordConfirm"))->paperColoured());
    EXPECT_TRUE(shown<FrostedPanel>(QStringLiteral("removeNpPanel")));
    // The right password alone removes nothing: cancelling at the confirmation still answers
    // false.
    click(shown(QStringLiteral("removeNpCancel")));
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }, 5s));
    EXPECT_FALSE(**answer);
}

} // namespace
