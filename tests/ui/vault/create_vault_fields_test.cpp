/*
 * Exercises the form that creates a vault, typing into its real widgets and watching the messages,
 * the request it hands over and the folders on disk. The fixture builds a controller and the
 * fields on top of it, with replaceable answers for caps lock, the folder picker and the creation
 * itself. Enter runs the controller's submit, which either refuses the input or calls the creation
 * callback, and the outcome lands in one shared result that tests wait for. Each test works in its
 * own temporary folder, and tests of refusals compare folder listings to show that nothing was
 * written.
 */
#include "views/vault_onboarding/create_vault_fields.h"

#include "core/settings/settings_service.h"
#include "services/vault/password_policy.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "ui/vault/vault_form_test_support.h"
#include "views/vault_onboarding/create_vault_form_controller.h"
#include "views/vault_onboarding/vault_onboarding.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace zd;

namespace {

// The default source of recent vaults in these tests. It keeps the folder check independent of the
// settings stored on the machine.
QCoro::Task<QStringList> noRecentVaults() { co_return QStringList{}; }

// Lists the paths below root, relative to it and with hidden entries, so two listings can be
// compared before and after an action. A folder holding Existing/mk.json gives "Existing" and
// "Existing/mk.json". File contents are not compared. Sorting is needed because the iterator
// promises no order.
QStringList treeOf(const QString &root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

// Simple stand-ins for the password views, so the tests see what the form passes them.
struct FakeFeedback {
    QLabel *strength = nullptr;
    QLabel *common = nullptr;
    QLabel *match = nullptr;
    QWidget *hint = nullptr;
    QLineEdit *hintEdit = nullptr;
    QLabel *hintWarning = nullptr;

    // The callbacks capture this object and not copies of the pointers, so it must stay in place
    // while the form can still call them. The widgets belong to the parent the form passes in, and
    // the pointers kept here are for the tests to look at.
    NewPasswordFeedbackFactory factory() {
        return [this](QWidget *parent) {
            NewPasswordFeedback f;
            strength = new QLabel(parent);
            f.strength = strength;
            f.setStrength = [this](const QString &p, bool common) {
                // Puts both arguments into the label, so a test can check exactly what the form
                // passed, for example "Password123 common=1".
                strength->setText(QStringLiteral("%1 common=%2").arg(p).arg(common));
            };
            common = new QLabel(QStringLiteral("common"), parent);
            f.commonNotice = common;
            match = new QLabel(parent);
            f.match = match;
            f.setMatch = [this](const QString &p, const QString &c) {
                // Compares the two texts exactly, so a difference in letter case gives "Mismatch".
                match->setText(p == c ? QStringLiteral("Match") : QStringLiteral("Mismatch"));
            };
            hint = new QWidget(parent);
            hintEdit = new QLineEdit(hint);
            hintWarning = new QLabel(QStringLiteral("too similar"), hint);
            f.hint = hint;
            f.hintEdit = hintEdit;
            // Toggles the warning alone, leaving the rest of the hint row as the form set it.
            f.setHintWarning = [this](bool shown) { hintWarning->setVisible(shown); };
            f.setHintReadOnly = [this](bool ro) { hintEdit->setReadOnly(ro); };
            return f;
        };
    }
};

// Member order matters. The paths are built from each other in order of declaration, and the
// fields, which hold a plain pointer to the controller, are declared after it so that they are
// destroyed first.
struct FieldsFixture : ::testing::Test {
    QTemporaryDir tmp;
    // Canonical, so that expected paths still match where the temporary folder is reached through
    // a symbolic link.
    QString base = QDir(tmp.path()).canonicalPath();
    QString root = base + QStringLiteral("/QuenVaults");
    std::unique_ptr<CreateVaultFormController> controller;
    std::unique_ptr<CreateVaultFields> fields;
    FakeFeedback feedback;
    // Read each time the form asks about caps lock. It has to be set before open to affect the
    // first answer, and empty means the state is unknown.
    std::optional<bool> capsAnswer;
    int created = 0;
    std::optional<CreateVaultRequest> lastRequest;
    // The owner's creation: the simple new-vault dialog's folder check-and-create.
    CreateVaultCallback onCreate = [this](CreateVaultRequest r) -> QCoro::Task<std::optional<QString>> {
        ++created;
        lastRequest = r;
        co_return co_await prepareNewVaultDir(r.path);
    };
    // Three states: outer empty means submit has not finished, inner empty means it finished
    // without a request, and a value is the accepted request. That is why tests check
    // *submitResult for refusal and read the request through **submitResult.
    std::optional<std::optional<CreateVaultRequest>> submitResult;
    // The answer the folder picker gives when Browse is clicked. Empty stands for a cancelled
    // picker.
    std::optional<QString> pickerAnswer;

    void SetUp() override {
        QDir().mkpath(root);
        // The list is a single shared instance, so whatever an earlier test loaded is dropped
        // before the new path is set and loaded. Its one entry, password123, is the reason
        // variants of that word count as common in the tests below.
        CommonPasswordList::instance().resetForTesting();
        const QString list = tmp.filePath(QStringLiteral("common.txt"));
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("password123\n");
        // Closing writes the buffered line to disk before the list is read from that path.
        f.close();
        CommonPasswordList::instance().setAssetPathForTesting(list);
        test::wait(CommonPasswordList::instance().ensureLoaded());
    }

    void open(std::optional<QString> locked = std::nullopt, std::function<QCoro::Task<QStringList>()> recents = &noRecentVaults,
              CreateVaultFormStyle style = CreateVaultFormStyle::dialog) {
        // Meant for one call per test: a second one would destroy the controller while the earlier
        // fields still point to it.
        controller = std::make_unique<CreateVaultFormController>(root, locked, std::move(recents));
        CreateVaultFieldsConfig config;
        config.controller = controller.get();
        config.style = style;
        // The result is assigned once submit has run to its end, which is what the tests wait for.
        // The creation callback is read at submit time, so a test may replace it after opening the
        // form.
        config.onSubmit = [this]() -> QCoro::Task<void> { submitResult = co_await controller->submit(onCreate); };
        config.capsLockQuery = [this](CapsLockTracker::Answer answer) { answer(capsAnswer); };
        config.folderPicker = [this](QWidget *, QString) -> QCoro::Task<std::optional<QString>> { co_return pickerAnswer; };
        config.feedback = feedback.factory();
        fields = std::make_unique<CreateVaultFields>(std::move(config));
        fields->resize(520, 900);
        fields->show();
        // Focus needs an active window, and the focus check would otherwise depend on the window
        // system.
        QApplication::setActiveWindow(fields.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(fields.get()));
    }

    // A wrong name is recorded as a test failure with the name in the message, and the caller then
    // gets null.
    template <typename T = QWidget> T *find(const char *name) {
        auto *w = fields->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QLineEdit *field(const char *name) { return find<QLineEdit>(name); }
    QString text(const char *name) { return find<QLabel>(name)->text(); }
    // Visibility is judged relative to the form, so a widget inside the collapsed section counts
    // as not shown.
    bool shown(const char *name) { return find<QWidget>(name)->isVisibleTo(fields.get()); }

    // Adds to the text already there, as a user's typing does: "a" followed by "b" gives "ab".
    // Call clear first to replace the text.
    void type(const char *name, const QString &text) { QTest::keyClicks(field(name), text); }
    // Uses key presses rather than QLineEdit::clear, because a line edit reports a change made in
    // code as changed but not as edited by the user.
    void clear(const char *name) {
        QLineEdit *f = field(name);
        f->setFocus();
        QTest::keyClick(f, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(f, Qt::Key_Backspace);
    }
    // Enter in the confirmation field, then the submit run to its end.
    void enterToSubmit() {
        // Without the reset, a result left from an earlier submit would end the wait at once.
        submitResult.reset();
        QTest::keyClick(field("create_vault_confirm"), Qt::Key_Return);
        ASSERT_TRUE(test::waitUntil([&] { return submitResult.has_value(); }));
    }
};

} // namespace

TEST(CreateVaultShake, TheOffsetSwingsTenEachWayAndComesToRest) {
    EXPECT_DOUBLE_EQ(createVaultShakeOffsetAt(0), 0);
    EXPECT_DOUBLE_EQ(createVaultShakeOffsetAt(1), 0);
    EXPECT_NEAR(createVaultShakeOffsetAt(0.5), 0, 1e-6); // the eased midpoint is the middle of the third step
    double lo = 0, hi = 0;
    // Samples the curve at 401 points, 0.0025 apart. A sample can miss the exact peak, hence the
    // tolerance of 0.2 around 10.
    for (int i = 0; i <= 400; ++i) {
        lo = std::min(lo, createVaultShakeOffsetAt(i / 400.0));
        hi = std::max(hi, createVaultShakeOffsetAt(i / 400.0));
    }
    EXPECT_NEAR(lo, -10, 0.2);
    EXPECT_NEAR(hi, 10, 0.2);
}

TEST_F(FieldsFixture, OpensWithThePasswordFocusedAndTellsCapsLock) {
    capsAnswer = true;
    open(std::nullopt, &noRecentVaults, CreateVaultFormStyle::firstRun);
    // Waited for, since the focus may arrive some event loop turns after the window is shown.
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == field("create_vault_password"); }));
    EXPECT_TRUE(shown("create_vault_caps"));
    // With caps lock on, its notice is shown in place of the guidance. The next test has the
    // opposite answer and expects the opposite pair.
    EXPECT_FALSE(shown("pwd_guidance"));
    EXPECT_EQ(text("create_vault_title"), QStringLiteral("Set a password for your notes"));
    EXPECT_EQ(field("create_vault_password")->echoMode(), QLineEdit::Password);
    // Collapsed: the summary names the vault and its folder.
    EXPECT_FALSE(field("create_vault_name")->isVisibleTo(fields.get()));
    // The location is shortened to the last two folders of the root. With a base of /tmp/abc the
    // line reads "My Notes · abc › QuenVaults".
    EXPECT_EQ(text("create_vault_more_summary"),
              QStringLiteral("My Notes \u00B7 ") + QFileInfo(base).fileName() + QStringLiteral(" \u203A QuenVaults"));
}

TEST_F(FieldsFixture, FeedbackFollowsWhatIsTyped) {
    capsAnswer = false;
    open();
    EXPECT_TRUE(shown("pwd_guidance"));
    EXPECT_FALSE(shown("create_vault_caps"));
    EXPECT_FALSE(feedback.strength->isVisibleTo(fields.get()));
    EXPECT_FALSE(feedback.match->isVisibleTo(fields.get()));
    type("create_vault_password", QStringLiteral("Password123"));
    EXPECT_FALSE(shown("pwd_guidance"));
    EXPECT_TRUE(feedback.strength->isVisibleTo(fields.get()));
    // The list holds password123 in small letters, so the flag of 1 shows that the lookup ignores
    // case, while the text reaches the view as typed.
    EXPECT_EQ(feedback.strength->text(), QStringLiteral("Password123 common=1"));
    EXPECT_TRUE(feedback.common->isVisibleTo(fields.get()));
    // Differs from the password in its first letter alone, which has to be enough for a mismatch.
    type("create_vault_confirm", QStringLiteral("password123"));
    EXPECT_TRUE(feedback.match->isVisibleTo(fields.get()));
    EXPECT_EQ(feedback.match->text(), QStringLiteral("Mismatch"));

    // The eye shows and hides the text.
    QAction *eye = fields->findChild<QAction *>(QStringLiteral("create_vault_password_eye"));
    ASSERT_NE(eye, nullptr);
    EXPECT_EQ(eye->toolTip(), QStringLiteral("Show password"));
    eye->trigger();
    EXPECT_EQ(field("create_vault_password")->echoMode(), QLineEdit::Normal);
    // The tooltip names what the next click will do, not the present state.
    EXPECT_EQ(eye->toolTip(), QStringLiteral("Hide password"));

    // Caps lock learned from typing: a capital without shift.
    QTest::keyClick(field("create_vault_password"), Qt::Key_Q, Qt::NoModifier);
    EXPECT_FALSE(shown("create_vault_caps"));
    // Built by hand because a simulated key click without shift gives a small letter. The capital
    // without shift overrides the earlier answer that caps lock is off.
    QKeyEvent capital(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, QStringLiteral("Q"));
    QApplication::sendEvent(field("create_vault_password"), &capital);
    EXPECT_TRUE(shown("create_vault_caps"));
}

TEST_F(FieldsFixture, AShortPasswordIsRefusedBeforeTheNameIsJudged) {
    open();
    clear("create_vault_name");
    // Seven characters, one below the minimum. The confirmation is the same, so length is the one
    // fault in the passwords, and the emptied name is the second fault that must stay unmentioned.
    type("create_vault_password", QStringLiteral("1234567"));
    type("create_vault_confirm", QStringLiteral("1234567"));
    enterToSubmit();
    EXPECT_FALSE(*submitResult);
    EXPECT_TRUE(shown("create_vault_error"));
    EXPECT_EQ(text("create_vault_error"), QStringLiteral("Minimum 8 characters required"));
    EXPECT_EQ(fields->shakeRuns(), 1);
    // Still the neutral help text: the check stopped at the password and never reached the empty
    // name.
    EXPECT_EQ(text("create_vault_name_help"), QStringLiteral("Give your vault a memorable name"));
    EXPECT_EQ(created, 0);
    EXPECT_TRUE(treeOf(root).isEmpty());
    // The shake moves the password field and ends where it began.
    ASSERT_TRUE(test::waitUntil([&] { return std::abs(fields->shakeOffset()) > 1; }));
    ASSERT_TRUE(test::waitUntil([&] { return fields->shakeOffset() == 0; }));
}

TEST_F(FieldsFixture, HostileNamesAndFoldersGetTheirMessageAndWriteNothing) {
    const QString vault = base + QStringLiteral("/Existing");
    QDir().mkpath(vault);
    {
        // The mk.json file is what makes this folder a vault. The inner scope closes it, so it is
        // on disk before the form checks anything.
        QFile mk(vault + QStringLiteral("/mk.json"));
        ASSERT_TRUE(mk.open(QIODevice::WriteOnly));
        mk.write("{}");
    }
    open();
    // Taken after the test's own folders exist, so a difference at the end can come from the form
    // alone.
    const QStringList before = treeOf(base);
    // Eleven characters and repeated correctly, so the refusals that follow are due to the name or
    // the folder.
    type("create_vault_password", QStringLiteral("long enough"));
    type("create_vault_confirm", QStringLiteral("long enough"));

    // An empty name: the section opens and the field says why; no error line, one shake.
    QTest::mouseClick(find("create_vault_more"), Qt::LeftButton);
    ASSERT_TRUE(field("create_vault_name")->isVisibleTo(fields.get()));
    clear("create_vault_name");
    // While the name is empty, the suggested location falls back to "New Vault".
    EXPECT_TRUE(field("create_vault_path")->text().endsWith(QStringLiteral("/New Vault")));
    enterToSubmit();
    EXPECT_EQ(text("create_vault_name_help"), QStringLiteral("Please enter vault name"));
    EXPECT_FALSE(shown("create_vault_error"));
    // The count runs on through the test: this refusal makes it 1, the reserved name 2 and the
    // folder 3.
    EXPECT_EQ(fields->shakeRuns(), 1);

    // A typed slash never reaches the name; the notice stays until the next clean edit.
    type("create_vault_name", QStringLiteral("a/"));
    EXPECT_EQ(field("create_vault_name")->text(), QStringLiteral("a"));
    ASSERT_TRUE(test::waitUntil([&] { return controller->nameCharNotice(); }));
    EXPECT_EQ(text("create_vault_name_help"), QStringLiteral("Vault name can't contain \\ / : * ? \" < > | or line breaks"));
    type("create_vault_name", QStringLiteral("b"));
    EXPECT_EQ(text("create_vault_name_help"), QStringLiteral("Give your vault a memorable name"));
    EXPECT_EQ(field("create_vault_name")->text(), QStringLiteral("ab"));

    // A reserved device name.
    clear("create_vault_name");
    // Windows reserves CON as a device name. The test has no platform condition, so the refusal is
    // expected on other systems too.
    type("create_vault_name", QStringLiteral("CON"));
    enterToSubmit();
    EXPECT_FALSE(*submitResult);
    EXPECT_TRUE(text("create_vault_name_help").contains(QStringLiteral("reserved system name")));
    EXPECT_EQ(fields->shakeRuns(), 2);

    // A folder inside another vault.
    clear("create_vault_name");
    type("create_vault_name", QStringLiteral("Work"));
    clear("create_vault_path");
    type("create_vault_path", vault + QStringLiteral("/Work"));
    const QString inside =
        QStringLiteral("This directory is inside vault \"Existing\". Cannot create a vault inside another vault");
    // The error appears while typing, before any Enter, and names the surrounding vault by its
    // folder.
    EXPECT_EQ(text("create_vault_path_error"), inside);
    QAction *status = fields->findChild<QAction *>(QStringLiteral("create_vault_path_status"));
    ASSERT_NE(status, nullptr);
    // The status icon carries its state as data, "error" or "ok", which lets a test tell them
    // apart without comparing images.
    EXPECT_EQ(status->data().toString(), QStringLiteral("error"));
    EXPECT_EQ(status->toolTip(), inside);
    EXPECT_FALSE(shown("create_vault_path_created"));
    // Name edits no longer move a location the user typed.
    type("create_vault_name", QStringLiteral("2"));
    EXPECT_EQ(field("create_vault_path")->text(), vault + QStringLiteral("/Work"));
    enterToSubmit();
    EXPECT_FALSE(*submitResult);
    EXPECT_EQ(fields->shakeRuns(), 3);

    EXPECT_EQ(created, 0);
    // No entry was added or removed below the base folder during the three refused attempts.
    EXPECT_EQ(treeOf(base), before);
}

TEST_F(FieldsFixture, AnAcceptedFormHandsOverTheRequestAndTheFolderIsMade) {
    open();
    // Spaces around the password are dropped before it is compared and handed over: this matches
    // the confirmation without spaces, and the request below holds "correct horse".
    type("create_vault_password", QStringLiteral("  correct horse  "));
    type("create_vault_confirm", QStringLiteral("correct horse"));
    QTest::mouseClick(find("create_vault_more"), Qt::LeftButton);
    clear("create_vault_name");
    type("create_vault_name", QStringLiteral("Journal"));
    // The location follows the name until the user edits the location itself.
    EXPECT_EQ(field("create_vault_path")->text(), root + QStringLiteral("/Journal"));
    EXPECT_TRUE(shown("create_vault_path_created"));
    QAction *status = fields->findChild<QAction *>(QStringLiteral("create_vault_path_status"));
    EXPECT_EQ(status->data().toString(), QStringLiteral("ok"));

    // A hint like the password: warned once, accepted on the next Enter (in the hint).
    QTest::mouseClick(find<QPushButton>("create_vault_add_hint"), Qt::LeftButton);
    ASSERT_TRUE(feedback.hint->isVisibleTo(fields.get()));
    EXPECT_FALSE(shown("create_vault_add_hint"));
    // "horse" is part of the password "correct horse", which is what triggers the warning.
    QTest::keyClicks(feedback.hintEdit, QStringLiteral("horse"));
    enterToSubmit();
    EXPECT_FALSE(*submitResult);
    EXPECT_TRUE(feedback.hintWarning->isVisibleTo(fields.get()));
    // The warning asks for a second Enter and is not treated as an error, so there is no shake.
    EXPECT_EQ(fields->shakeRuns(), 0);
    // Done by hand here because enterToSubmit presses Enter in the confirmation field, and this
    // step is about Enter in the hint.
    submitResult.reset();
    QTest::keyClick(feedback.hintEdit, Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return submitResult.has_value(); }));
    ASSERT_TRUE(*submitResult);
    // One call in total, so the attempt that ended in the warning did not reach the creation.
    EXPECT_EQ(created, 1);
    const CreateVaultRequest &r = **submitResult;
    EXPECT_EQ(r.name, QStringLiteral("Journal"));
    EXPECT_EQ(r.path, root + QStringLiteral("/Journal"));
    EXPECT_EQ(r.password, QStringLiteral("correct horse"));
    EXPECT_EQ(r.hint, QStringLiteral("horse"));
    // The folder was made by prepareNewVaultDir inside the fixture's creation callback.
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/Journal")).isDir());
    EXPECT_FALSE(shown("create_vault_error"));
}

TEST_F(FieldsFixture, ACreationMessageShowsInTheErrorLine) {
    open();
    bool lockedWhileBusy = false;
    // Captures a local by reference, which holds because enterToSubmit waits until the creation
    // has ended. The state is recorded inside the callback, as the form is unlocked again by the
    // time the test can look.
    onCreate = [&](CreateVaultRequest) -> QCoro::Task<std::optional<QString>> {
        // While the creation runs, nothing can be edited and Browse is off.
        lockedWhileBusy = field("create_vault_password")->isReadOnly() && field("create_vault_confirm")->isReadOnly() &&
                          field("create_vault_name")->isReadOnly() && field("create_vault_path")->isReadOnly() &&
                          !find<QPushButton>("create_vault_browse")->isEnabled();
        co_return QStringLiteral("Failed to create directory: Permission denied");
    };
    type("create_vault_password", QStringLiteral("long enough"));
    type("create_vault_confirm", QStringLiteral("long enough"));
    enterToSubmit();
    EXPECT_EQ(text("create_vault_error"), QStringLiteral("Failed to create directory: Permission denied"));
    EXPECT_TRUE(lockedWhileBusy);
    EXPECT_EQ(fields->shakeRuns(), 1);
    // The lock is lifted after a failure as well, so the user can correct the input and try again.
    EXPECT_FALSE(field("create_vault_password")->isReadOnly());
    // Typing again clears the error line.
    type("create_vault_password", QStringLiteral("!"));
    EXPECT_FALSE(shown("create_vault_error"));
}

TEST_F(FieldsFixture, ALockedFolderIsShownButNotEditable) {
    // This folder is never created on disk, yet with a locked location the form shows neither the
    // note about creating it nor an error.
    const QString locked = base + QStringLiteral("/Chosen Folder");
    open(locked);
    QTest::mouseClick(find("create_vault_more"), Qt::LeftButton);
    EXPECT_EQ(field("create_vault_path")->text(), locked);
    EXPECT_TRUE(field("create_vault_path")->isReadOnly());
    EXPECT_FALSE(shown("create_vault_browse"));
    EXPECT_FALSE(shown("create_vault_path_created"));
    EXPECT_FALSE(shown("create_vault_path_error"));
    EXPECT_FALSE(fields->findChild<QAction *>(QStringLiteral("create_vault_path_status"))->isVisible());
    EXPECT_FALSE(shown("create_vault_sandbox_location"));
    // The name is taken from the last part of the locked path.
    EXPECT_EQ(field("create_vault_name")->text(), QStringLiteral("Chosen Folder"));
}

TEST_F(FieldsFixture, BrowsePutsThePickedFolderInTheLocation) {
    open();
    QTest::mouseClick(find("create_vault_more"), Qt::LeftButton);
    // Set after opening, which works because the picker callback reads it at the moment of the
    // click.
    pickerAnswer = base + QStringLiteral("/Picked");
    QTest::mouseClick(find<QPushButton>("create_vault_browse"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return field("create_vault_path")->text() == base + QStringLiteral("/Picked"); }));
    // A picked folder counts as edited by the user, just like a typed one, so later name edits
    // leave it alone.
    EXPECT_TRUE(controller->pathEdited());
    // A cancelled picker changes nothing.
    pickerAnswer.reset();
    QTest::mouseClick(find<QPushButton>("create_vault_browse"), Qt::LeftButton);
    // There is no change to wait for, so the event loop gets a short time in which a wrong change
    // could show up.
    QTest::qWait(10);
    EXPECT_EQ(field("create_vault_path")->text(), base + QStringLiteral("/Picked"));
}

TEST_F(FieldsFixture, AnUnreadableRegistryLeavesTheFormWorking) {
    const QString settingsPath = SettingsService::instance().filePath();
    QDir().mkpath(QFileInfo(settingsPath).path());
    QFile::remove(settingsPath);
    {
        QFile f(settingsPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x00\x01 not json {{{", 17);
    }
    const QString vault = base + QStringLiteral("/Existing");
    // This folder has no mk.json. A notes folder is enough for it to be recognised as a vault from
    // what is on disk, without help from the registry.
    QDir().mkpath(vault + QStringLiteral("/notes"));
    open(std::nullopt, {}); // the real registry
    type("create_vault_password", QStringLiteral("long enough"));
    type("create_vault_confirm", QStringLiteral("long enough"));
    QTest::mouseClick(find("create_vault_more"), Qt::LeftButton);
    clear("create_vault_path");
    type("create_vault_path", vault + QStringLiteral("/Inner"));
    enterToSubmit();
    EXPECT_FALSE(*submitResult);
    EXPECT_EQ(text("create_vault_path_error"),
              QStringLiteral("This directory is inside vault \"Existing\". Cannot create a vault inside another vault"));
    QFile f(settingsPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("\x00\x01 not json {{{", 17));
    // The refused folder Inner was not made, and nothing else was added to the existing vault.
    EXPECT_EQ(treeOf(vault), QStringList{QStringLiteral("notes")});
    f.close();
    // The settings path is shared with other tests, so the unreadable file must not stay behind.
    QFile::remove(settingsPath);
}

// With the password views built into the tree, the form shows them under its fields.
TEST_F(FieldsFixture, TheBuiltPasswordViewsRateAndMatchWhatIsTyped) {
    QWidget probe;
    // Without the views the returned strength widget is null, and there is nothing to check here.
    if (!makeNewPasswordFeedback(&probe).strength)
        GTEST_SKIP() << "the password feedback views are not part of this build";
    controller = std::make_unique<CreateVaultFormController>(root, std::nullopt, &noRecentVaults);
    CreateVaultFieldsConfig config;
    config.controller = controller.get();
    config.onSubmit = [this]() -> QCoro::Task<void> { submitResult = co_await controller->submit(onCreate); };
    config.capsLockQuery = [](CapsLockTracker::Answer answer) { answer(false); };
    fields = std::make_unique<CreateVaultFields>(std::move(config));
    fields->resize(520, 900);
    fields->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fields.get()));

    const struct {
        QString password;
        QString level;
    } levels[] = {{QStringLiteral("abcdefghijk"), QStringLiteral("Weak")},
                  {QStringLiteral("abcdefghijkl"), QStringLiteral("Medium")},
                  {QStringLiteral("abcdefghijklmno"), QStringLiteral("Strong")},
                  {QStringLiteral("PASSWORD123"), QStringLiteral("Weak")}};
    for (const auto &l : levels) {
        clear("create_vault_password");
        type("create_vault_password", l.password);
        EXPECT_EQ(find<QLabel>("pwd_strength_label")->text(), l.level) << l.password.toStdString();
    }
    EXPECT_TRUE(find<QLabel>("pwd_common_notice")->isVisibleTo(fields.get()));
    type("create_vault_confirm", QStringLiteral("password123"));
    EXPECT_TRUE(find("pwd_match")->isVisibleTo(fields.get()));
    // The hint field exists from the start but is hidden until the user asks for it.
    EXPECT_FALSE(find<QLineEdit>("pwd_hint_field")->isVisibleTo(fields.get()));
    QTest::mouseClick(find<QPushButton>("create_vault_add_hint"), Qt::LeftButton);
    EXPECT_TRUE(find<QLineEdit>("pwd_hint_field")->isVisibleTo(fields.get()));
}

// The form's request through the vault creation steps with this folder preparation: a folder
// refused on the way is reported in the form and nothing of a vault is written; an accepted
// one is made and opened.
TEST_F(FieldsFixture, TheCreationStepsPrepareTheFolderTheFormNames) {
    const QString vault = base + QStringLiteral("/Existing");
    QDir().mkpath(vault + QStringLiteral("/notes"));
    QStringList opened;
    std::optional<QString> sessionPath;
    onCreate = [&](CreateVaultRequest request) -> QCoro::Task<std::optional<QString>> {
        ++created;
        CreateVaultOps ops;
        ops.prepareNewVaultDir = &prepareNewVaultDir;
        ops.openQuietly = [&](QString path) -> QCoro::Task<bool> {
            opened << path;
            QFile mk(path + QStringLiteral("/mk.json"));
            // Reports success when both bytes of "{}" were written, so a folder that was not
            // prepared makes the opening fail.
            co_return mk.open(QIODevice::WriteOnly) && mk.write("{}") == 2;
        };
        // Clears the recorded session, so the path checked at the end also shows that no rollback
        // followed the successful opening.
        ops.restoreSession = [&] { sessionPath.reset(); };
        ops.setPendingHint = [](std::optional<QString>) {};
        ops.setSessionPassword = [&](QString path, QString) { sessionPath = path; };
        ops.writeLabel = [](QString, QString) -> QCoro::Task<void> { co_return; };
        co_return co_await runCreateVaultSteps(request, ops);
    };
    // Empty for now, so a new vault inside it is still allowed.
    QDir().mkpath(base + QStringLiteral("/Outer"));
    open();
    type("create_vault_password", QStringLiteral("long enough"));
    type("create_vault_confirm", QStringLiteral("long enough"));
    QTest::mouseClick(find("create_vault_more"), Qt::LeftButton);
    const QStringList before = treeOf(base);

    // Between the form's check and Enter, the folder became part of a vault on disk.
    clear("create_vault_path");
    type("create_vault_path", base + QStringLiteral("/Outer/Mine"));
    EXPECT_FALSE(shown("create_vault_path_error"));
    // A notes folder turns Outer into a vault behind the form's back. The form has already
    // accepted the path, so the refusal shows that submit checks the disk again.
    QDir().mkpath(base + QStringLiteral("/Outer/notes"));
    enterToSubmit();
    EXPECT_FALSE(*submitResult);
    // The form refuses it itself before the creation runs.
    EXPECT_EQ(created, 0);
    EXPECT_EQ(text("create_vault_path_error"),
              QStringLiteral("This directory is inside vault \"Outer\". Cannot create a vault inside another vault"));
    QDir(base + QStringLiteral("/Outer/notes")).removeRecursively();
    // With the added notes folder removed, the listing equals the earlier one, so Outer/Mine was
    // never made.
    EXPECT_EQ(treeOf(base), before);

    clear("create_vault_path");
    // Typed with a space at each end. Both are dropped, so the folder made and opened is "Fresh"
    // without a trailing space.
    type("create_vault_path", QStringLiteral(" ") + base + QStringLiteral("/Fresh "));
    enterToSubmit();
    ASSERT_TRUE(*submitResult);
    EXPECT_EQ(created, 1);
    // The list has a single entry, so the opening step ran once and not for the path refused
    // before.
    EXPECT_EQ(opened, QStringList{base + QStringLiteral("/Fresh")});
    EXPECT_EQ(sessionPath, base + QStringLiteral("/Fresh"));
    EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral("/Fresh/mk.json")));
}
