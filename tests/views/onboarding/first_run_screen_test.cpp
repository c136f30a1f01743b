/*
 * Drives the first-run screen and the create-vault form, shown as a page or as a dialog, with
 * mouse and key events in shown windows. A scripted form, which can be held busy and released,
 * stands in where a test needs control over timing; other tests build the default form. The
 * fixture's own actions only record their calls, so a test acts, waits for the event loop to bring
 * the effect, then reads the records and the visible widgets. A separate test compares the
 * spinner's picture with a ring drawn in one go.
 */
#include "views/onboarding/first_run_screen.h"
#include "ui/common/busy_spinner.h"

#include "onboarding_test_support.h"
#include "services/vault/password_policy.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/frosted_menu.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/movable_dialog.h"
#include "l10n/localization_scope.h"

#include "views/vault_onboarding/vault_onboarding.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace zd;
using zd::test::ScriptedForm;

namespace {

// A top-level window that is shown and activated at once. Activation matters where a test relies
// on keyboard focus.
struct Window {
    QWidget widget;
    Window(int w, int h) {
        widget.resize(w, h);
        widget.show();
        widget.activateWindow();
    }
};

// Returns null both when no menu is open and when the row is missing or hidden, so it can be
// polled while the menu is still opening. The search starts at the panel's window, not at the
// panel itself.
QWidget *menuRow(const QString &id) {
    QWidget *panel = openFrostedMenuPanel();
    if (!panel)
        return nullptr;
    for (QWidget *w : panel->window()->findChildren<QWidget *>(id))
        if (w->isVisible())
            return w;
    return nullptr;
}

// Picks out the visible widgets of the menu by their name prefix, in child order. The menu's
// header carries the prefix too, so it comes back with the rows.
QStringList menuRowIds() {
    QStringList ids;
    QWidget *panel = openFrostedMenuPanel();
    if (!panel)
        return ids;
    for (QWidget *w : panel->findChildren<QWidget *>())
        if (w->objectName().startsWith(QStringLiteral("first_run_")) && w->isVisible())
            ids << w->objectName();
    return ids;
}

// Owns the window, and through it the screen and the form. screen and scripted are plain pointers
// into that widget tree and are stale once the window is reset or replaced.
struct FirstRunFixture : ::testing::Test {
    QTemporaryDir tmp;
    // The temporary folder is resolved first, so that a symbolic link in its path cannot make
    // later comparisons with root fail. It is done on the folder that exists, because
    // canonicalPath gives an empty text for a missing one.
    QString root = QDir(tmp.path()).canonicalPath() + QStringLiteral("/Vaults");
    std::unique_ptr<Window> window;
    FirstRunCreateVaultScreen *screen = nullptr;
    ScriptedForm *scripted = nullptr;
    // Names of the actions run through note(), in the order they ran.
    QStringList ran;
    std::vector<CreateVaultRequest> created;
    // The answer of the recorded create action: no value means the vault was made, a text is the
    // error message for the form.
    std::optional<QString> createAnswer;

    void SetUp() override { QDir().mkpath(root); }
    void TearDown() override {
        dismissFrostedMenu();
        // A dialog still open ends with its window: the waiting test coroutine then writes
        // its result while the fixture is still whole.
        window.reset();
    }

    // The request is recorded before the answer is given, so a failed creation counts in created
    // as well.
    CreateVaultAction onCreate() {
        return [this](CreateVaultRequest r) -> QCoro::Task<std::optional<QString>> {
            created.push_back(r);
            // Read when the action runs, not when it is built, so a test may still set
            // createAnswer after opening the screen.
            co_return std::optional<QString>(createAnswer);
        };
    }
    // Fills in only the root, the create action and the action for opening an existing vault. The
    // optional actions stay unset, and a test adds those it wants offered.
    FirstRunCreateVaultConfig config() {
        FirstRunCreateVaultConfig c;
        c.root = root;
        c.onCreate = onCreate();
        c.onOpenExisting = note(QStringLiteral("open"));
        return c;
    }
    std::function<void()> note(const QString &what) {
        return [this, what] { ran << what; };
    }
    // Keeps a pointer to the form while handing it over, so scripted is set as soon as the screen
    // has built its form.
    CreateVaultFormFactory scriptedFactory() {
        return [this](const CreateVaultFormSpec &spec, QWidget *parent) -> CreateVaultForm * {
            return scripted = new ScriptedForm(spec, parent);
        };
    }
    // Puts the screen into a fresh window without margins, so the screen gets the full 900 by 900
    // pixels. Calling it again replaces the window, and the earlier screen goes with it.
    void open(FirstRunCreateVaultConfig config, CreateVaultFormFactory factory) {
        window = std::make_unique<Window>(900, 900);
        auto *layout = new QVBoxLayout(&window->widget);
        layout->setContentsMargins(0, 0, 0, 0);
        screen = new FirstRunCreateVaultScreen(std::move(config), std::move(factory), &window->widget);
        layout->addWidget(screen);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window->widget));
    }
    // A missing widget is recorded as a failure under its name and null is returned. To check that
    // something is absent, use shown() or findChild.
    template <typename T = QWidget> T *find(const char *name) {
        auto *w = window->widget.findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // False both for a widget that does not exist and for a hidden one.
    bool shown(const char *name) {
        auto *w = window->widget.findChild<QWidget *>(QString::fromLatin1(name));
        return w && w->isVisibleTo(&window->widget);
    }
};

} // namespace

// The other ways to start list only the actions given, in their fixed order; choosing one
// runs it and leaves the screen as it was.
TEST_F(FirstRunFixture, OtherWaysMenuOffersTheGivenActionsAndRunsTheChosenOne) {
    // Each case switches on one more action than the one before, and ids gives the rows expected
    // for it. Opening an existing vault is in all of them because config() always sets it.
    const struct {
        bool cloud, hub, example;
        QStringList ids;
    } cases[] = {
        {false, false, false, {QStringLiteral("first_run_open_existing")}},
        {true, false, false, {QStringLiteral("first_run_open_existing"), QStringLiteral("first_run_sync_cloud")}},
        {true, true, false,
         {QStringLiteral("first_run_open_existing"), QStringLiteral("first_run_sync_cloud"),
          QStringLiteral("first_run_sync_hub")}},
        {true, true, true,
         {QStringLiteral("first_run_open_existing"), QStringLiteral("first_run_sync_cloud"),
          QStringLiteral("first_run_sync_hub"), QStringLiteral("first_run_open_example")}},
    };
    for (const auto &c : cases) {
        ran.clear();
        FirstRunCreateVaultConfig cfg = config();
        if (c.cloud)
            cfg.onSyncCloud = note(QStringLiteral("cloud"));
        if (c.hub)
            cfg.onSyncHub = note(QStringLiteral("hub"));
        if (c.example)
            cfg.onOpenExample = note(QStringLiteral("example"));
        open(cfg, scriptedFactory());
        QTest::mouseClick(find<QPushButton>("first_run_other"), Qt::LeftButton);
        // The menu does not have to be there when the click returns, so its first row is awaited
        // before the ids are read.
        ASSERT_TRUE(test::waitUntil([] { return menuRow(QStringLiteral("first_run_open_existing")) != nullptr; }));
        EXPECT_EQ(menuRowIds(), QStringList{QStringLiteral("first_run_other_header")} + c.ids);
        // Picks the cloud row where there is one, so both an optional action and the one always
        // present get chosen.
        const QString pick = c.cloud ? QStringLiteral("first_run_sync_cloud") : QStringLiteral("first_run_open_existing");
        QTest::mouseClick(menuRow(pick), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([&] { return !ran.isEmpty(); }));
        EXPECT_EQ(ran, QStringList{c.cloud ? QStringLiteral("cloud") : QStringLiteral("open")});
        // The screen is unchanged: still the form, nothing created.
        EXPECT_TRUE(shown("scriptedForm"));
        EXPECT_TRUE(created.empty());
        // A dismissed menu runs nothing.
        QTest::mouseClick(find<QPushButton>("first_run_other"), Qt::LeftButton);
        ASSERT_TRUE(test::waitUntil([] { return openFrostedMenuPanel() != nullptr; }));
        dismissFrostedMenu();
        // A fixed wait, because the point is that nothing happens. The count of 1 after it is the
        // pick made before.
        QTest::qWait(50);
        EXPECT_EQ(ran.size(), 1);
    }
}

// While the vault is being made the create button shows its spinner and the other buttons
// are disabled; a failed creation ends the busy state with the form still there.
TEST_F(FirstRunFixture, CreateButtonShowsTheSpinnerAndBlocksTheOtherWaysWhileBusy) {
    bool imported = false;
    FirstRunCreateVaultConfig cfg = config();
    cfg.onImportAll = [&] { imported = true; };
    open(cfg, scriptedFactory());
    // Has to be set before the click: the scripted form then stays busy until release.go() is
    // emitted, which leaves time to look at the busy state.
    scripted->hold = true;
    createAnswer = QStringLiteral("Disk full");
    auto *create = find<QPushButton>("first_run_create");
    EXPECT_EQ(create->text(), QStringLiteral("Create and start writing"));
    EXPECT_FALSE(shown("first_run_create_spinner"));
    QTest::mouseClick(create, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return scripted->busy(); }));
    EXPECT_FALSE(create->isEnabled());
    EXPECT_TRUE(create->text().isEmpty());
    EXPECT_TRUE(shown("first_run_create_spinner"));
    EXPECT_FALSE(find<QPushButton>("first_run_other")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("first_run_import_all")->isEnabled());
    // "Open or sync a vault" does nothing meanwhile.
    QTest::mouseClick(find<QPushButton>("first_run_other"), Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_EQ(openFrostedMenuPanel(), nullptr);
    // Lets the held form go on to the create action, which answers "Disk full", so the busy state
    // ends through the failure path.
    emit scripted->release.go();
    ASSERT_TRUE(test::waitUntil([&] { return !scripted->busy(); }));
    EXPECT_EQ(created.size(), 1u);
    EXPECT_EQ(scripted->error, QStringLiteral("Disk full"));
    EXPECT_TRUE(create->isEnabled());
    EXPECT_EQ(create->text(), QStringLiteral("Create and start writing"));
    EXPECT_FALSE(shown("first_run_create_spinner"));
    // Clicked now that the busy state is over: the button must not only look enabled but run its
    // action.
    QTest::mouseClick(find<QPushButton>("first_run_import_all"), Qt::LeftButton);
    EXPECT_TRUE(imported);
}

TEST_F(FirstRunFixture, ImportAllShowsOnlyWhenGivenAndTheFormIsDisposedWithTheScreen) {
    open(config(), scriptedFactory());
    // Asks for the widget itself: without an import action the button is not built at all, rather
    // than hidden.
    EXPECT_EQ(window->widget.findChild<QWidget *>(QStringLiteral("first_run_import_all")), nullptr);
    EXPECT_EQ(scripted->spec.root, root);
    EXPECT_EQ(scripted->spec.look, CreateVaultFormLook::firstRun);
    EXPECT_EQ(scripted->spec.accent, QColor(kBrandGreen));
    EXPECT_FALSE(scripted->spec.lockedPath.has_value());
    bool disposed = false;
    bool destroyed = false;
    // The form writes to this local variable, so the window has to be reset before the test
    // function returns.
    scripted->disposedOut = &disposed;
    QObject::connect(scripted, &QObject::destroyed, [&] { destroyed = true; });
    // Deleting the window deletes its children at once, so both flags can be read on the next
    // lines without running the event loop.
    window.reset();
    EXPECT_TRUE(disposed);
    EXPECT_TRUE(destroyed);
}

namespace {
// Types text one code point at a time, also characters outside the keyboard's ASCII keys.
void typeText(QWidget *w, const QString &text) {
    // toUcs4 joins surrogate pairs, so an emoji arrives as one key event whose text has two UTF-16
    // units.
    for (const uint cp : text.toUcs4())
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString::fromUcs4(reinterpret_cast<const char32_t *>(&cp), 1),
                            Qt::NoModifier);
}

} // namespace

// The real form on the first-run screen: a 7-character password is refused, 11, 12 and 15
// code points rate Weak, Medium and Strong, and "Create and start writing" makes the vault.
TEST_F(FirstRunFixture, RealFormRefusesShortPasswordsRatesStrengthAndCreatesTheVault) {
    // The list is one instance shared by the whole process. It is reset, pointed at a small file
    // and fully loaded before the form opens, so the ratings depend neither on other tests nor on
    // when the load ends.
    CommonPasswordList::instance().resetForTesting();
    const QString list = tmp.filePath(QStringLiteral("common.txt"));
    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("password123\n");
    f.close();
    CommonPasswordList::instance().setAssetPathForTesting(list);
    test::wait(CommonPasswordList::instance().ensureLoaded());

    // Starts with a text because no value means success. The wait further down can therefore not
    // pass before the action has run.
    std::optional<QString> madeError = QStringLiteral("unset");
    CreateVaultAction make = [&](CreateVaultRequest r) -> QCoro::Task<std::optional<QString>> {
        created.push_back(r);
        // Unlike the recording action, this one really prepares the folder, so the test can look
        // for it on disk.
        madeError = co_await prepareNewVaultDir(r.path);
        co_return madeError;
    };
    FirstRunCreateVaultConfig cfg = config();
    cfg.onCreate = make;
    open(cfg, defaultCreateVaultFormFactory());
    auto *password = find<QLineEdit>("create_vault_password");
    auto *confirm = find<QLineEdit>("create_vault_confirm");
    auto *create = find<QPushButton>("first_run_create");

    // Both fields get the same 7 characters, so the length is the only thing to refuse, one short
    // of the minimum of 8.
    QTest::keyClicks(password, QStringLiteral("1234567"));
    QTest::keyClicks(confirm, QStringLiteral("1234567"));
    QTest::mouseClick(create, Qt::LeftButton);
    // The error label may not exist before there is an error, so presence, visibility and text are
    // all asked on each try.
    ASSERT_TRUE(test::waitUntil([&] {
        auto *error = window->widget.findChild<QLabel *>(QStringLiteral("create_vault_error"));
        return error && error->isVisibleTo(&window->widget) && !error->text().isEmpty();
    }));
    EXPECT_EQ(find<QLabel>("create_vault_error")->text(), QStringLiteral("Minimum 8 characters required"));
    EXPECT_TRUE(created.empty());
    // SetUp made this folder empty, so anything in it now would come from the refused attempt.
    EXPECT_TRUE(QDir(root).isEmpty());

    // The first password has 9 letters and 2 emoji: 11 code points but 13 UTF-16 units. Counting
    // units would put it past the 12 at which the second one rates Medium.
    const struct {
        QString password;
        QString level;
    } levels[] = {// Emoji take two UTF-16 units: the rating counts code points.
                  {QStringLiteral("abcdéfghi\U0001F600\U0001F600"), QStringLiteral("Weak")},
                  {QStringLiteral("abcdéfghij\U0001F600\U0001F600"), QStringLiteral("Medium")},
                  {QStringLiteral("abcdéfghijklmno"), QStringLiteral("Strong")}};
    for (const auto &l : levels) {
        // Empties the field first, so each password is rated on its own and not joined to the one
        // before.
        password->selectAll();
        QTest::keyClick(password, Qt::Key_Backspace);
        typeText(password, l.password);
        auto *label = window->widget.findChild<QLabel *>(QStringLiteral("pwd_strength_label"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), l.level) << l.password.toStdString();
    }
    // The 15-code-point password, confirmed, makes the vault folder.
    confirm->selectAll();
    // The confirm field still holds "1234567" from the refused attempt, while the password field
    // keeps the last password of the loop.
    QTest::keyClick(confirm, Qt::Key_Backspace);
    typeText(confirm, QStringLiteral("abcdéfghijklmno"));
    QTest::mouseClick(create, Qt::LeftButton);
    // The request is recorded before the folder is prepared, so a filled created is not enough;
    // madeError loses its value only when the preparation has succeeded.
    ASSERT_TRUE(test::waitUntil([&] { return !created.empty() && !madeError.has_value(); }));
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].password, QStringLiteral("abcdéfghijklmno"));
    EXPECT_TRUE(created[0].path.startsWith(root + QLatin1Char('/')));
    EXPECT_TRUE(QFileInfo(created[0].path).isDir());
}

// Opening the name and location section makes the form taller: the page lays out again and
// the create button moves down with it.
TEST_F(FirstRunFixture, RealFormGrowingMovesTheFooterDown) {
    open(config(), defaultCreateVaultFormFactory());
    auto *create = find<QPushButton>("first_run_create");
    // Measured in window coordinates, because the button's own position is relative to its parent
    // and need not change when the page moves it.
    const int before = create->mapTo(&window->widget, QPoint()).y();
    QTest::mouseClick(find<QWidget>("create_vault_more"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return shown("create_vault_name"); }));
    // Asks for more than 40 pixels, so a shift of a few pixels does not pass for the opened
    // section. The layout follows the click later, hence the wait.
    ASSERT_TRUE(test::waitUntil([&] { return create->mapTo(&window->widget, QPoint()).y() > before + 40; }));
    // Still in the window or reachable by scrolling, never over the form.
    auto *name = find<QWidget>("create_vault_path");
    // Compares the button's top edge with the bottom edge of the path field.
    EXPECT_GT(create->mapTo(&window->widget, QPoint()).y(),
              name->mapTo(&window->widget, QPoint()).y() + name->height());
}

// ---------------------------------------------------------------------------------------

struct ShellFixture : FirstRunFixture {
    // Owned also by the waiting coroutine, which may answer after the test has ended.
    std::shared_ptr<std::optional<std::optional<CreateVaultRequest>>> resultBox = std::make_shared<std::optional<std::optional<CreateVaultRequest>>>();
    // The outer optional tells whether the form has ended, the inner one how: with a request after
    // success, without one after a cancel. result()->has_value() may be asked only once the outer
    // one is filled.
    std::optional<std::optional<CreateVaultRequest>> &result() { return *resultBox; }
    QString lockedPath = QStringLiteral("/somewhere/Chosen");

    // Opens the form in a new window of the given width and returns once the form is built, while
    // its result is still open. scripted must be null beforehand, or the wait at the end passes at
    // once.
    void show(int width) {
        window = std::make_unique<Window>(width, 700);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window->widget));
        // A new box for each call, so an earlier form that ends late writes into its own box and
        // not into this one.
        resultBox = std::make_shared<std::optional<std::optional<CreateVaultRequest>>>();
        auto task = showCreateVaultForm(&window->widget, root, onCreate(), lockedPath, scriptedFactory());
        // The lambda captures nothing: the task and the box are parameters, so they live in the
        // coroutine's frame after the lambda itself is gone.
        [](auto task, auto out) -> QCoro::Task<void> { *out = co_await std::move(task); }(std::move(task), resultBox);
        ASSERT_TRUE(test::waitUntil([&] { return scripted != nullptr; }));
    }
};

TEST_F(ShellFixture, NarrowWindowsGetThePageAndWideOnesTheMovableDialog) {
    // 599 and 600 are the two sides of the limit: one pixel below 600 still gives the page, 600
    // itself the dialog.
    show(599);
    EXPECT_TRUE(shown("mobileFormScaffold"));
    EXPECT_EQ(find<QLabel>("mobileFormTitle")->text(), QStringLiteral("Create New Vault"));
    EXPECT_EQ(window->widget.findChild<MovableDialogFrame *>(), nullptr);
    EXPECT_EQ(scripted->spec.lockedPath, lockedPath);
    EXPECT_EQ(scripted->spec.look, CreateVaultFormLook::dialog);
    QTest::mouseClick(find<QPushButton>("create_vault_cancel"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return result().has_value(); }));
    // The form has ended, but without a request: this is how a cancel looks to the caller.
    EXPECT_FALSE(result()->has_value());

    // show() waits for scripted to be set, and the pointer left over from the first form would end
    // that wait too early.
    scripted = nullptr;
    show(600);
    EXPECT_FALSE(shown("mobileFormScaffold"));
    ASSERT_NE(window->widget.findChild<MovableDialogFrame *>(), nullptr);
    EXPECT_NE(window->widget.findChild<FrostedPanel *>(), nullptr);
    EXPECT_EQ(find<QLabel>("createVaultTitle")->text(), QStringLiteral("Create New Vault"));
    EXPECT_EQ(find<QToolButton>("createVaultClose")->toolTip(), QStringLiteral("Cancel"));
}

TEST_F(ShellFixture, EscapeClosesTheDialogWithoutResultAndATapOutsideDoesNothing) {
    show(900);
    auto *route = window->widget.findChild<DialogRoute *>();
    ASSERT_NE(route, nullptr);
    // A point near the corner of the route, away from the dialog.
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::qWait(50);
    EXPECT_FALSE(result().has_value());
    EXPECT_TRUE(shown("createVaultFormShell"));
    // The key goes to a button inside the dialog, as it would with the focus there, not to the
    // route itself.
    QTest::keyClick(find<QPushButton>("create_vault_submit"), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return result().has_value(); }));
    EXPECT_FALSE(result()->has_value());
    EXPECT_TRUE(created.empty());
}

// A failed creation keeps the dialog open with its message; success closes it with the
// request; while busy, cancel and close do nothing.
TEST_F(ShellFixture, FailureKeepsTheDialogAndSuccessReturnsTheRequest) {
    show(900);
    createAnswer = QStringLiteral("This directory is already a vault");
    QTest::mouseClick(find<QPushButton>("create_vault_submit"), Qt::LeftButton);
    // The request is recorded before the form has its answer, so the end of the busy state is
    // awaited too; only then is the message in place.
    ASSERT_TRUE(test::waitUntil([&] { return created.size() == 1 && !scripted->busy(); }));
    // Both sides fall back to "none", so a missing message shows up as a readable difference.
    EXPECT_EQ(scripted->error.value_or(QStringLiteral("none")), createAnswer.value_or(QStringLiteral("none")));
    QTest::qWait(30);
    EXPECT_FALSE(result().has_value());
    EXPECT_TRUE(shown("createVaultFormShell"));

    // Without a value the action reports success, and holding the form keeps this second attempt
    // busy until it is released.
    createAnswer.reset();
    scripted->hold = true;
    QTest::mouseClick(find<QPushButton>("create_vault_submit"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return scripted->busy(); }));
    EXPECT_TRUE(shown("create_vault_submit_spinner"));
    EXPECT_FALSE(find<QPushButton>("create_vault_cancel")->isEnabled());
    EXPECT_FALSE(find<QToolButton>("createVaultClose")->isEnabled());
    auto *shell = find<CreateVaultFormShell>("createVaultFormShell");
    // Called directly, past the disabled button, to show that the shell itself refuses to close
    // while busy. Escape is the other way round the buttons.
    shell->cancel();
    QTest::keyClick(find<QPushButton>("create_vault_submit"), Qt::Key_Escape);
    QTest::qWait(30);
    EXPECT_FALSE(result().has_value()) << "nothing closes the form while the vault is being made";
    emit scripted->release.go();
    ASSERT_TRUE(test::waitUntil([&] { return result().has_value(); }));
    ASSERT_TRUE(result()->has_value());
    EXPECT_EQ((*result())->path, root + QStringLiteral("/Notes"));
    // The failed attempt and the successful one, with none added by the attempts to close.
    EXPECT_EQ(created.size(), 2u);
}

// In a French window the shell's cancel texts read "Annuler"; the rest stays English.
TEST_F(ShellFixture, CancelTextsFollowAFrenchWindow) {
    // The same steps run without a French scope first, so the French texts are set against the
    // English ones.
    for (const bool french : {false, true}) {
        scripted = nullptr;
        window = std::make_unique<Window>(900, 700);
        if (french) {
            auto *scope = new LocalizationScope(&window->widget);
            // Loaded before the form is shown, so its texts are already French when they are first
            // read.
            scope->load(QLocale(QLocale::French));
        }
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window->widget));
        // Everything the coroutine needs is passed as a parameter, so it stays alive while the
        // form is open. The result is dropped, because only the texts matter here.
        [](QWidget *w, QString root, CreateVaultAction a, CreateVaultFormFactory f) -> QCoro::Task<void> {
            co_await showCreateVaultForm(w, root, a, std::nullopt, f);
        }(&window->widget, root, onCreate(), scriptedFactory());
        ASSERT_TRUE(test::waitUntil([&] { return scripted != nullptr; }));
        const QString expected = french ? QStringLiteral("Annuler") : QStringLiteral("Cancel");
        EXPECT_EQ(find<QPushButton>("create_vault_cancel")->text(), expected);
        EXPECT_EQ(find<QToolButton>("createVaultClose")->toolTip(), expected);
        EXPECT_EQ(find<QPushButton>("create_vault_submit")->text(), QStringLiteral("Create Vault"));
        // Ends the open form before the next round replaces scripted and the window.
        window.reset();
    }
}

// The spinner paints its ring a few rows at a time: the picture is the ring drawn whole, at
// sizes that take one band and several.
TEST(BusySpinnerPicture, IsTheRingDrawnWhole) {
    for (const int size : {12, 20, 36, 64}) {
        SCOPED_TRACE(size);
        // The colour is partly transparent, so a pixel painted twice where two bands meet would
        // come out stronger than in the whole ring.
        const QColor color(0x5B, 0x75, 0x53, 0x66);
        BusySpinner spinner(size, color);
        QImage painted(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined content, so both pictures are cleared before anything is
        // painted.
        painted.fill(Qt::transparent);
        spinner.render(&painted, QPoint(), QRegion(), QWidget::DrawChildren); // no window background

        QImage whole(size, size, QImage::Format_ARGB32_Premultiplied);
        whole.fill(Qt::transparent);
        {
            // The painter lives in its own block, so it has finished with the picture before the
            // pixels are read.
            QPainter p(&whole);
            p.setRenderHint(QPainter::Antialiasing);
            QPen pen(color, 2.0);
            pen.setCapStyle(Qt::RoundCap);
            p.setPen(pen);
            // drawArc counts in sixteenths of a degree, so this is 270 degrees, three quarters of
            // a circle. The inset of 2 keeps the 2-pixel pen inside the picture, since it reaches
            // 1 pixel beyond the line.
            p.drawArc(QRectF(2, 2, size - 4, size - 4), 0, 270 * 16);
        }
        int inked = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                inked += qAlpha(whole.pixel(x, y)) > 0;
        EXPECT_GT(inked, size); // the reference holds a ring, not an empty picture
        EXPECT_EQ(painted, whole);
    }
}

// In an 800-pixel window a password is typed and confirmed, "Add a password hint" is
// clicked and the hint typed at once: the keys land in the hint field (a Space elsewhere
// would open the name and location section), and "Create and start writing" stays in the
// window, nothing to scroll.
TEST_F(FirstRunFixture, AHintTypedAfterAddingItLandsInItAndTheButtonStaysInTheWindow) {
    // Does not use open(), whose window is 900 high: the claim here is about a height of 800.
    window = std::make_unique<Window>(1280, 800);
    auto *layout = new QVBoxLayout(&window->widget);
    layout->setContentsMargins(0, 0, 0, 0);
    screen = new FirstRunCreateVaultScreen(config(), defaultCreateVaultFormFactory(), &window->widget);
    layout->addWidget(screen);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window->widget));
    QApplication::setActiveWindow(&window->widget);
    // Types into whatever holds the focus instead of a named field, so keys that would go astray
    // for a user go astray here as well.
    const auto typeWhereTheFocusIs = [](const QString &text) {
        QWidget *focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClicks(focused, text);
    };
    QTest::mouseClick(find<QLineEdit>("create_vault_password"), Qt::LeftButton);
    typeWhereTheFocusIs(QStringLiteral("garden path 42"));
    QTest::mouseClick(find<QLineEdit>("create_vault_confirm"), Qt::LeftButton);
    typeWhereTheFocusIs(QStringLiteral("garden path 42"));
    QTest::mouseClick(find<QPushButton>("create_vault_add_hint"), Qt::LeftButton);
    // Nothing is awaited after the click, so the hint field must have the focus by the time the
    // click returns.
    typeWhereTheFocusIs(QStringLiteral("blue door"));
    QCoreApplication::processEvents();

    auto *hint = window->widget.findChild<QLineEdit *>(QStringLiteral("pwd_hint_field"));
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), QStringLiteral("blue door"));
    EXPECT_FALSE(shown("create_vault_name")) << "the location section stays closed";
    auto *create = find<QPushButton>("first_run_create");
    // Takes the button's bottom edge, not its top, so a button cut off by the window's edge does
    // not pass.
    ASSERT_TRUE(test::waitUntil([&] {
        return create->mapTo(&window->widget, QPoint(0, create->height())).y() <= window->widget.height();
    })) << "button bottom at " << create->mapTo(&window->widget, QPoint(0, create->height())).y();
    auto *scroll = window->widget.findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    // A maximum of 0 means the page fits and there is nothing to scroll.
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
}
