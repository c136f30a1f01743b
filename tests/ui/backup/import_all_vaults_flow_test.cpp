// The import-all-vaults flow in a window, over real bundles made in the test: what the user
// sees while the import runs and afterwards, what each button does, and that every failure
// ends in exactly one message with nothing registered.
#include "ui/backup/import_all_vaults_flow.h"

#include "l10n/localization_scope.h"
#include "services/vault_bundle/bundle_fixture.h"
#include "support/wait_until.h"
#include "ui/common/movable_dialog.h"
#include "utils/detached_task.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QCoroFuture>

#include <cctype>
#include <memory>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

// Drives the import flow in a real window and judges it by an ordered log that the callbacks
// write, together with the dialogs found by object name. A run goes from the picker through the
// import under a progress dialog to registration, the result dialog and perhaps opening a vault; a
// failure leads to a message instead. start() launches the flow detached, so a test must wait for
// a dialog or for finished() before it checks anything. The callbacks read the fixture's members
// when they are called and hold a pointer to it, so the flow has to end before the fixture goes.
class ImportAllVaultsFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Temporary files of the import land inside m_dir and are removed with it. The old value
        // is kept because the environment belongs to the whole process.
        m_previousTmp = qgetenv("TMPDIR");
        const QString tmp = m_dir.filePath(QStringLiteral("tmp"));
        QDir().mkpath(tmp);
        qputenv("TMPDIR", tmp.toUtf8());
        // The path is only named here and not created, so tests can check that a cancelled or
        // refused import made no folder.
        m_root = m_dir.filePath(QStringLiteral("vaults"));
        m_bundle = m_dir.filePath(QStringLiteral("bundle.zip"));
        m_window = std::make_unique<QWidget>();
        m_window->resize(800, 600);
        m_window->show();
        // progress() and result() ask isVisible(), which is true for a child only while its window
        // is shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void TearDown() override {
        // The window goes first and pending events run after it, while TMPDIR still points into
        // m_dir. Resetting again is harmless for the test that has already destroyed the window.
        m_window.reset();
        QApplication::processEvents();
        qputenv("TMPDIR", m_previousTmp);
    }

    // The callbacks, each writing what it was given into the log.
    ImportAllVaultsCallbacks callbacks() {
        ImportAllVaultsCallbacks cb;
        cb.pickBundleFile = [this]() -> QCoro::Task<std::optional<QString>> {
            m_log << QStringLiteral("pick");
            // Thrown inside a coroutine, this does not leave the call itself; it is stored in the
            // task and comes out where the flow awaits it.
            if (m_pickerFails)
                throw StateError(QStringLiteral("no picker"));
            // An empty m_pick stands for a user who cancelled the picker.
            co_return m_pick;
        };
        cb.onImported = [this](std::vector<ImportedVault> vaults) -> QCoro::Task<void> {
            // Logged before the move below, after which the size of the vector could no longer be
            // relied on.
            m_log << QStringLiteral("register %1").arg(vaults.size());
            m_registered = std::move(vaults);
            co_return;
        };
        cb.openVault = [this](QString folder) -> QCoro::Task<void> {
            // Only the last part of the path is logged, so expected logs do not depend on the
            // temporary directory.
            m_log << QStringLiteral("open ") + QFileInfo(folder).fileName();
            co_return;
        };
        // If the progress dialog is still visible, the entry starts with "message over the
        // progress", and the exact log comparisons in the tests fail.
        cb.showMessage = [this](QString text) {
            // The progress dialog is gone before any message shows.
            m_log << QStringLiteral("message%1 ").arg(progress() ? QStringLiteral(" over the progress") : QString()) + text;
        };
        return cb;
    }
    QWidget *progress() const {
        // findChild also returns hidden widgets, so a dialog that is closed but not yet deleted
        // has to be ruled out by its visibility. One test destroys the window, hence the null
        // check.
        QWidget *w = m_window ? m_window->findChild<QWidget *>(QStringLiteral("importVaultsProgress")) : nullptr;
        return w && w->isVisible() ? w : nullptr;
    }
    QWidget *result() const {
        QWidget *w = m_window ? m_window->findChild<QWidget *>(QStringLiteral("importVaultsResult")) : nullptr;
        return w && w->isVisible() ? w : nullptr;
    }
    void start(ImportAllVaultsCallbacks cb) {
        m_done = std::make_shared<bool>(false);
        // The flag is shared with the coroutine, so it stays valid however long the flow runs.
        auto done = m_done;
        // The lambda captures nothing and takes everything as parameters. Parameters are moved
        // into the coroutine frame, while captures would die with this local lambda when start()
        // returns. If the flow throws, the flag stays false and finished() cannot succeed.
        auto run = [](QWidget *view, ImportAllVaultsCallbacks c, QString root, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
            QCoro::Task<void> flow = runImportAllVaultsFlow(view, std::move(c), std::move(root));
            co_await std::move(flow);
            *flag = true;
        };
        runDetachedTask(run(m_window.get(), std::move(cb), m_root, done), QStringLiteral("[Test] flow"));
    }
    bool finished() { return waitUntil([&] { return *m_done; }); }
    void click(const char *name) {
        auto *button = m_window->findChild<QPushButton *>(QString::fromLatin1(name));
        // Inside a helper, ASSERT leaves only the helper: the failure is recorded, but the calling
        // test carries on.
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Declared first and so destroyed last, after the window and the rest of the fixture's state.
    QTemporaryDir m_dir;
    QByteArray m_previousTmp;
    QString m_root;
    QString m_bundle;
    std::unique_ptr<QWidget> m_window;
    std::optional<QString> m_pick;
    bool m_pickerFails = false;
    QStringList m_log;
    std::vector<ImportedVault> m_registered;
    std::shared_ptr<bool> m_done = std::make_shared<bool>(false);
};

TEST_F(ImportAllVaultsFlowTest, CancelledPickerEndsSilently) {
    start(callbacks());
    ASSERT_TRUE(finished());
    EXPECT_EQ(m_log, QStringList{QStringLiteral("pick")});
    EXPECT_FALSE(QFileInfo::exists(m_root));
}

TEST_F(ImportAllVaultsFlowTest, PickerThatCannotOpenTellsSo) {
    m_pickerFails = true;
    start(callbacks());
    ASSERT_TRUE(finished());
    EXPECT_EQ(m_log, (QStringList{QStringLiteral("pick"),
                                  QStringLiteral("message ") + S::current().bundles_dialog_launch_failed()}));
}

TEST_F(ImportAllVaultsFlowTest, ThreeVaultsWithARenamedOneShowTheCountAndTheNewNameAndOkOpensNothing) {
    // An empty "Home" is already in place, which forces the bundle's vault of that name into "Home
    // (2)".
    ASSERT_TRUE(QDir().mkpath(QDir(m_root).filePath(QStringLiteral("Home"))));
    test::writeVaultBundle(m_bundle, {{QStringLiteral("Work"), 1}, {QStringLiteral("Home"), 2}, {QStringLiteral("Trip"), 3}});
    m_pick = m_bundle;
    ImportAllVaultsCallbacks cb = callbacks();
    // The real import, watched: the progress dialog covers it while it runs.
    auto coveredWhileRunning = std::make_shared<bool>(false);
    // Wraps the real import to log it and to look at the dialog just before the task returns its
    // vaults.
    cb.importBundle = [this, coveredWhileRunning](QString bundle, QString root) -> QCoro::Task<std::vector<ImportedVault>> {
        m_log << QStringLiteral("import");
        QCoro::Task<std::vector<ImportedVault>> work = importVaultBundleInBackground(bundle, root);
        std::vector<ImportedVault> vaults = co_await std::move(work);
        // The worker has finished; the dialog closes only once this task has ended.
        *coveredWhileRunning = progress() != nullptr;
        co_return vaults;
    };
    start(std::move(cb));
    // The log is printed on failure, because a message in it usually tells why no result appeared.
    ASSERT_TRUE(waitUntil([&] { return result() != nullptr; })) << m_log.join(u'|').toStdString();
    EXPECT_TRUE(*coveredWhileRunning) << "no progress dialog while the import ran";
    EXPECT_EQ(progress(), nullptr) << "the progress dialog stayed over the result";
    const QString text = m_window->findChild<QLabel *>(QStringLiteral("importVaultsResultText"))->text();
    EXPECT_TRUE(text.startsWith(S::current().bundles_imported_count(3))) << text.toStdString();
    EXPECT_TRUE(text.contains(S::current().bundles_saved_under_new_names(QStringLiteral("Home (2)"))))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Work"))) << "a vault that kept its name is listed as renamed";
    EXPECT_EQ(m_window->findChild<QLabel *>(QStringLiteral("importVaultsResultTitle"))->text(),
              S::current().bundles_vaults_imported());

    click("importVaultsResultOk");
    ASSERT_TRUE(finished());
    // The exact log also shows that OK led to no "open" entry and that no message was sent.
    EXPECT_EQ(m_log, (QStringList{QStringLiteral("pick"), QStringLiteral("import"), QStringLiteral("register 3")}));
    ASSERT_EQ(m_registered.size(), 3u);
    // The vaults are registered in the order of the bundle, so the renamed one stays at index 1.
    EXPECT_EQ(m_registered[1].folderName, QStringLiteral("Home (2)"));
    for (const char *name : {"Work", "Home (2)", "Trip"})
        EXPECT_TRUE(QFileInfo::exists(QDir(m_root).filePath(QString::fromUtf8(name) + QStringLiteral("/mk.json")))) << name;
    // Still empty, so the import wrote beside the existing folder and merged nothing into it.
    EXPECT_TRUE(QDir(QDir(m_root).filePath(QStringLiteral("Home"))).isEmpty()) << "the folder that was there changed";
}

TEST_F(ImportAllVaultsFlowTest, OpenNowOpensTheFirstVaultAlsoWhenItWasRenamed) {
    ASSERT_TRUE(QDir().mkpath(QDir(m_root).filePath(QStringLiteral("Work"))));
    test::writeVaultBundle(m_bundle, {{QStringLiteral("Work"), 1}, {QStringLiteral("Home"), 2}});
    m_pick = m_bundle;
    start(callbacks());
    ASSERT_TRUE(waitUntil([&] { return result() != nullptr; })) << m_log.join(u'|').toStdString();
    click("importVaultsResultOpen");
    ASSERT_TRUE(finished());
    // The folder to open is the one on disk, "Work (2)", and not the name in the bundle. There is
    // no "import" entry because callbacks() leaves importBundle alone.
    EXPECT_EQ(m_log, (QStringList{QStringLiteral("pick"), QStringLiteral("register 2"), QStringLiteral("open Work (2)")}));
}

TEST_F(ImportAllVaultsFlowTest, TappingOutsideTheResultOpensNothing) {
    test::writeVaultBundle(m_bundle, {{QStringLiteral("Work"), 1}});
    m_pick = m_bundle;
    start(callbacks());
    ASSERT_TRUE(waitUntil([&] { return result() != nullptr; }));
    DialogRoute *route = DialogRoute::of(result());
    ASSERT_NE(route, nullptr);
    // The route reaches beyond the dialog, so a point 3 pixels from its top left corner falls
    // outside the dialog itself.
    QTest::mouseClick(route, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    ASSERT_TRUE(finished());
    // Registration comes before the result dialog, so dismissing the dialog does not take it back.
    EXPECT_EQ(m_log, (QStringList{QStringLiteral("pick"), QStringLiteral("register 1")}));
}

// The message is a function so that S::current() is asked when the test runs and not while the
// table is being built.
struct RefusedCase {
    const char *label;
    std::function<void(const QString &bundle)> make;
    std::function<QString()> message;
};

// Returns void because the ASSERT macros leave with a plain return. The file is closed, and so
// flushed, when f goes out of scope.
void writeText(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test beside the one from the base fixture.
class ImportAllVaultsRefusedTest : public ImportAllVaultsFlowTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ImportAllVaultsRefusedTest, OneMessageAndNothingElse) {
    const RefusedCase c = GetParam();
    c.make(m_bundle);
    m_pick = m_bundle;
    start(callbacks());
    ASSERT_TRUE(finished()) << c.label;
    // Comparing the whole log rules out a second message as well as a registration.
    EXPECT_EQ(m_log, (QStringList{QStringLiteral("pick"), QStringLiteral("message ") + c.message()})) << c.label;
    EXPECT_EQ(result(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(m_root)) << c.label << ": a folder was made";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ImportAllVaultsRefusedTest,
    ::testing::Values(
        RefusedCase{"version 2",
                    [](const QString &path) {
                        // Only the version in the manifest is changed, so the refusal comes from
                        // the version and not from a damaged bundle.
                        test::writeVaultBundle(path, {{QStringLiteral("Work"), 1}},
                                               [](nlohmann::ordered_json &m) { m["version"] = 2; });
                    },
                    [] { return S::current().bundles_made_by_newer_version(); }},
        RefusedCase{"a plain ZIP of notes",
                    [](const QString &path) {
                        // A readable archive without a vault bundle in it gets the same message as
                        // a file that is no archive.
                        test::writeFixtureZip(path, {{QStringLiteral("notes/a.md"), "# A"}, {QStringLiteral("notes/b.md"), "# B"}});
                    },
                    [] { return S::current().bundles_not_a_vault_export(); }},
        RefusedCase{"not a ZIP at all",
                    [](const QString &path) { writeText(path, "hello"); },
                    [] { return S::current().bundles_not_a_vault_export(); }}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) {
        std::string n = info.param.label;
        // GoogleTest names allow letters, digits and underscores, so "not a ZIP at all" becomes
        // "not_a_ZIP_at_all". The cast is needed because isalnum is undefined for negative char
        // values.
        for (char &ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

// A task whose end the test decides.
struct HeldImport {
    std::shared_ptr<QPromise<void>> promise = std::make_shared<QPromise<void>>();
    std::optional<QString> failWith;
    int runs = 0;
    // The returned function keeps a pointer to this object, which therefore has to outlive the
    // flow. The promise is started here, so call this once per object and before release().
    std::function<QCoro::Task<std::vector<ImportedVault>>(QString, QString)> seam() {
        promise->start();
        return [this](QString, QString) -> QCoro::Task<std::vector<ImportedVault>> {
            ++runs;
            QFuture<void> gate = promise->future();
            // The import stays suspended here until release() finishes the promise, which gives
            // the test time to inspect the progress dialog.
            co_await gate;
            if (failWith)
                throw IoError(*failWith);
            co_return std::vector<ImportedVault>{};
        };
    }
    void release() { promise->finish(); }
};

TEST_F(ImportAllVaultsFlowTest, ProgressCannotBeDismissedAndAFailureClosesItBeforeTheMessage) {
    // No file is written at this path; the replaced import ignores its arguments.
    m_pick = m_bundle;
    HeldImport held;
    held.failWith = QStringLiteral("disk full");
    ImportAllVaultsCallbacks cb = callbacks();
    cb.importBundle = held.seam();
    start(std::move(cb));
    ASSERT_TRUE(waitUntil([&] { return progress() != nullptr; }));
    EXPECT_EQ(m_window->findChild<QLabel *>(QStringLiteral("importVaultsProgressText"))->text(),
              S::current().bundles_importing_vaults());
    DialogRoute *route = DialogRoute::of(progress());
    ASSERT_NE(route, nullptr);
    QTest::mouseClick(route, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    QTest::keyClick(route, Qt::Key_Escape);
    // Gives the event loop 50 ms, so that a close set off by the click or by Escape would have
    // shown by the next check.
    QTest::qWait(50);
    EXPECT_NE(progress(), nullptr) << "a tap outside or Escape closed the progress";
    EXPECT_FALSE(*m_done);

    held.release();
    ASSERT_TRUE(finished());
    EXPECT_EQ(progress(), nullptr);
    // The error's own text, "disk full", is carried into the message, and nothing is registered.
    EXPECT_EQ(m_log, (QStringList{QStringLiteral("pick"),
                                  QStringLiteral("message ") + S::current().bundles_import_failed(QStringLiteral("disk full"))}));
}

TEST_F(ImportAllVaultsFlowTest, ImmediateFailureStillClosesTheProgress) {
    m_pick = m_bundle;
    ImportAllVaultsCallbacks cb = callbacks();
    cb.importBundle = [](QString, QString) -> QCoro::Task<std::vector<ImportedVault>> {
        throw VaultBundleException(VaultBundleError::notZip);
        // Never reached, but a co_return is what makes this lambda a coroutine. Without it the
        // exception would leave the call directly instead of arriving through the task.
        co_return std::vector<ImportedVault>{};
    };
    start(std::move(cb));
    ASSERT_TRUE(finished());
    EXPECT_EQ(progress(), nullptr);
    EXPECT_EQ(m_log, (QStringList{QStringLiteral("pick"), QStringLiteral("message ") + S::current().bundles_not_a_vault_export()}));
}

TEST_F(ImportAllVaultsFlowTest, ViewGoneDuringTheImportStillRegistersButShowsNoResult) {
    m_pick = m_bundle;
    HeldImport held;
    ImportAllVaultsCallbacks cb = callbacks();
    cb.importBundle = held.seam();
    start(std::move(cb));
    ASSERT_TRUE(waitUntil([&] { return progress() != nullptr; }));
    // Destroys the view and the progress dialog inside it while the import is still held, so the
    // flow resumes without a window.
    m_window.reset();
    held.release();
    ASSERT_TRUE(finished());
    // The held import returns an empty list, hence 0. Registration still happens, and the flow
    // ends without a click because no result dialog waits for one.
    EXPECT_EQ(m_log, (QStringList{QStringLiteral("pick"), QStringLiteral("register 0")}));
}

TEST(ImportAllVaultsTexts, RenamedFoldersJoinedInTheInterfaceLanguage) {
    // A vault counts as renamed when its second and third values differ, so "A" adds to the count
    // of 3 but is not listed.
    const std::vector<ImportedVault> vaults{{QStringLiteral("/v/A"), QStringLiteral("A"), QStringLiteral("A")},
                                            {QStringLiteral("/v/B (2)"), QStringLiteral("B (2)"), QStringLiteral("B")},
                                            {QStringLiteral("/v/C (3)"), QStringLiteral("C (3)"), QStringLiteral("C")}};
    const QString text = importAllVaultsResultText(vaults);
    EXPECT_EQ(text, S::current().bundles_imported_count(3) + QStringLiteral("\n\n") +
                        S::current().bundles_saved_under_new_names(QStringLiteral("B (2), C (3)")));
    // With nothing renamed, the text is the count alone, without the blank line and the second
    // sentence.
    EXPECT_EQ(importAllVaultsResultText({vaults[0]}), S::current().bundles_imported_count(1));
    EXPECT_EQ(importAllVaultsRefusalText(VaultBundleException(VaultBundleError::versionTooNew, QStringLiteral("2"))),
              S::current().bundles_made_by_newer_version());
    // A checksum error has no text of its own and shares the one for files that are not an export.
    EXPECT_EQ(importAllVaultsRefusalText(VaultBundleException(VaultBundleError::checksumMismatch)),
              S::current().bundles_not_a_vault_export());
}

} // namespace
} // namespace zd

namespace zd {
namespace {

TEST(ImportAllVaultsTexts, ChineseJoinsRenamedFoldersWithTheIdeographicComma) {
    // A root of its own holds the Chinese scope, so the localization used by other tests is not
    // reloaded.
    auto root = std::make_unique<QObject>();
    auto *scope = new LocalizationScope(root.get());
    scope->load(QLocale(QStringLiteral("zh_CN")));
    S::init(root.get());
    const std::vector<ImportedVault> vaults{{QStringLiteral("/v/B (2)"), QStringLiteral("B (2)"), QStringLiteral("B")},
                                            {QStringLiteral("/v/C (3)"), QStringLiteral("C (3)"), QStringLiteral("C")}};
    const QString text = importAllVaultsResultText(vaults);
    // Reset before the check and while root still exists, so that later tests do not keep using a
    // scope that is about to be destroyed. The text is already a finished string by then.
    S::resetForTesting();
    EXPECT_EQ(text, QStringLiteral("已导入 2 个笔记库。打开时用各自原来的库密码解锁。\n\n"
                                   "已有同名的库，下面这些换了个文件夹名保存：B (2)、C (3)"));
}

} // namespace
} // namespace zd
