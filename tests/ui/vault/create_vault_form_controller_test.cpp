/*
 * Drives the form controller for creating a vault through its setters, edit notifications and
 * submit(), and reads back the derived location, the error texts and the shake counter. The
 * fixture gives each test a temporary vault root and loads a two-entry common-password list before
 * any controller is built. submit() is a coroutine that test::wait runs to its end. It yields the
 * finished request only when its own checks pass and the creation callback answers nullopt. The
 * password list is one shared instance, so a test that repoints it relies on the next SetUp to
 * restore it.
 */
#include "views/vault_onboarding/create_vault_form_controller.h"

#include "services/vault/password_policy.h"
#include "support/qcoro_wait.h"
#include "ui/vault/vault_form_test_support.h"
#include "utils/errors.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <chrono>
#include <sys/stat.h>
#include <memory>

using namespace zd;
using namespace std::chrono_literals;


namespace {

// The default source of recent vaults: it finishes at once with an empty list, so nesting is
// judged without any registry entries.
QCoro::Task<QStringList> noRecents() { co_return QStringList{}; }

// Members are initialised in declaration order, so tmp must stay first: root and commonList are
// both computed from its path.
struct ControllerFixture : ::testing::Test {
    QTemporaryDir tmp;
    QString root = QDir(tmp.path()).canonicalPath() + QStringLiteral("/QuenVaults");
    QString commonList = tmp.filePath(QStringLiteral("common.txt"));

    void SetUp() override {
        QDir().mkpath(root);
        QFile f(commonList);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("password123\nletmein12\n");
        f.close();
        // The list outlives a single test, so it is reset before the new path is set, and the load
        // is awaited so that most tests submit with it ready. None of the passwords typed below is
        // in it.
        auto &list = CommonPasswordList::instance();
        list.resetForTesting();
        list.setAssetPathForTesting(commonList);
        test::wait(list.ensureLoaded());
    }

    std::unique_ptr<CreateVaultFormController> make(std::optional<QString> locked = std::nullopt,
                                                    std::function<QCoro::Task<QStringList>()> recents = &noRecents) {
        return std::make_unique<CreateVaultFormController>(root, locked, std::move(recents));
    }

    // Sets both fields because the confirmation is compared on submit; passing two different
    // strings lets a test vary them separately.
    static void fill(CreateVaultFormController &c, const QString &password, const QString &confirm) {
        c.setPassword(password);
        c.setConfirmation(confirm);
    }

    // The nested "x" folder is what makes the named folder count as occupied; mkpath on the name
    // alone would leave it empty and therefore free.
    void mkdirWithEntry(const QString &name) {
        QDir().mkpath(root + QLatin1Char('/') + name + QStringLiteral("/x"));
    }
};

// Builds a creation callback that reports success. The count shows whether submit() got past its
// own checks, and the optional copy shows what was handed over. Both pointers must outlive the
// callback.
CreateVaultCallback accepting(int *calls, std::optional<CreateVaultRequest> *seen = nullptr) {
    return [calls, seen](CreateVaultRequest r) -> QCoro::Task<std::optional<QString>> {
        ++*calls;
        if (seen)
            *seen = r;
        co_return std::nullopt;
    };
}

} // namespace

// A name counts as taken only when its folder has content. The controller picks its default while
// being constructed, so the folders have to be in place before make() is called.
TEST_F(ControllerFixture, TheDefaultNameSkipsFoldersThatHoldSomething) {
    QDir().mkpath(root + QStringLiteral("/My Notes"));
    EXPECT_EQ(defaultVaultNameFor(root), QStringLiteral("My Notes")); // empty folder is free
    mkdirWithEntry(QStringLiteral("My Notes"));
    mkdirWithEntry(QStringLiteral("My Notes 2"));
    EXPECT_EQ(defaultVaultNameFor(root), QStringLiteral("My Notes 3"));
    auto c = make();
    EXPECT_EQ(c->name(), QStringLiteral("My Notes 3"));
    EXPECT_EQ(c->location(), root + QStringLiteral("/My Notes 3"));
    // Numbers 1 (the bare name) and 2 are already occupied. Filling 3 to 99 uses up the
    // candidates, and the search then falls back to the plain name instead of going on to 100.
    for (int n = 3; n <= 99; ++n)
        mkdirWithEntry(QStringLiteral("My Notes %1").arg(n));
    EXPECT_EQ(defaultVaultNameFor(root), QStringLiteral("My Notes"));
}

// Sanitizing trims the ends and turns each forbidden character into one underscore, so the seven
// after "x" become seven underscores. The location is rebuilt from the sanitized name, with "New
// Vault" standing in for an empty one.
TEST_F(ControllerFixture, TheLocationFollowsTheNameUntilTheUserEditsIt) {
    EXPECT_EQ(sanitizeVaultFolderName(QStringLiteral("  a/b:c  ")), QStringLiteral("a_b_c"));
    EXPECT_EQ(sanitizeVaultFolderName(QStringLiteral("x\\*?\"<>|")), QStringLiteral("x_______"));
    auto c = make();
    QSignalSpy changed(c.get(), &CreateVaultFormController::changed);
    c->setName(QStringLiteral("Work: 2024"));
    EXPECT_EQ(c->location(), root + QStringLiteral("/Work_ 2024"));
    c->setName(QString());
    EXPECT_EQ(c->location(), root + QStringLiteral("/New Vault"));
    EXPECT_EQ(c->locationSummary(),
              QStringLiteral("New Vault \u00B7 ") + QFileInfo(tmp.path()).fileName() + QStringLiteral(" \u203A QuenVaults"));
    // Once the path is set and reported as edited, the later setName leaves it alone. Without that
    // rule, renaming would throw away a folder the user had chosen.
    c->setLocation(QStringLiteral("/elsewhere/Mine"));
    c->onPathEdited();
    c->setName(QStringLiteral("Other"));
    EXPECT_EQ(c->location(), QStringLiteral("/elsewhere/Mine"));
    EXPECT_GE(changed.count(), 4);
}

// At most two trailing folders are kept. For an app container, the part up to and including the
// identifier is dropped first, so only "Documents" is left.
TEST_F(ControllerFixture, SummariesNameTheLastTwoFoldersAfterAnAppContainer) {
    EXPECT_EQ(friendlyFolder(QStringLiteral("/Users/me/Documents/QuenVaults")), QStringLiteral("Documents \u203A QuenVaults"));
    EXPECT_EQ(friendlyFolder(QStringLiteral("/Users/me/Library/Containers/Application/0A1B2C3D-4E5F-6789-ABCD-ef0123456789/Documents")),
              QStringLiteral("Documents"));
    EXPECT_EQ(friendlyFolder(QStringLiteral("/solo")), QStringLiteral("solo"));
    // Built directly rather than through make(), because the expected summary depends on a fixed
    // root and not on the temporary one.
    auto c = std::make_unique<CreateVaultFormController>(QStringLiteral("/Users/me/Documents/QuenVaults"), std::nullopt,
                                                         &noRecents);
    c->setName(QStringLiteral("My Notes"));
    EXPECT_EQ(c->locationSummary(), QStringLiteral("My Notes \u00B7 Documents \u203A QuenVaults"));
}

// With a locked folder, the initial name comes from its last component and the dependency ends
// there: renaming changes the requested name but not the path.
TEST_F(ControllerFixture, ALockedFolderIsNeitherDerivedNorValidated) {
    const QString locked = tmp.filePath(QStringLiteral("chosen/Vault Here"));
    auto c = make(locked);
    EXPECT_EQ(c->name(), QStringLiteral("Vault Here"));
    EXPECT_EQ(c->location(), locked);
    c->setName(QStringLiteral("Renamed"));
    EXPECT_EQ(c->location(), locked);
    EXPECT_EQ(c->pathError(), std::nullopt); // its parent does not even exist
    fill(*c, QStringLiteral("correct horse"), QStringLiteral("correct horse"));
    int calls = 0;
    std::optional<CreateVaultRequest> seen;
    const auto request = test::wait(c->submit(accepting(&calls, &seen)));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->path, locked);
    EXPECT_EQ(request->name, QStringLiteral("Renamed"));
}

TEST_F(ControllerFixture, SubmitChecksThePasswordFirstThenNameAndLocationThenTheHint) {
    auto c = make();
    int calls = 0;
    std::optional<CreateVaultRequest> seen;

    // A short password: error line and a shake; the name and location are not judged yet.
    c->setName(QString());
    c->setLocation(QString());
    c->onPathEdited();
    // Seven characters, one below the minimum. The fields match, so length is the only reason for
    // refusal.
    fill(*c, QStringLiteral("1234567"), QStringLiteral("1234567"));
    EXPECT_FALSE(test::wait(c->submit(accepting(&calls))));
    EXPECT_EQ(c->error(), QStringLiteral("Minimum 8 characters required"));
    EXPECT_EQ(c->shakeTick(), 1);
    EXPECT_FALSE(c->submitted());
    EXPECT_FALSE(c->locationExpanded);

    // A password that passes with an empty name and location: no error line, the section
    // opens and the field messages show; another shake.
    fill(*c, QStringLiteral("  long enough  "), QStringLiteral("long enough"));
    EXPECT_EQ(c->error(), std::nullopt); // typing cleared it
    EXPECT_FALSE(test::wait(c->submit(accepting(&calls))));
    EXPECT_EQ(c->error(), std::nullopt);
    EXPECT_TRUE(c->submitted());
    EXPECT_TRUE(c->locationExpanded);
    EXPECT_EQ(c->shakeTick(), 2);
    EXPECT_EQ(c->nameError(), QStringLiteral("Please enter vault name"));
    EXPECT_EQ(c->pathError(), QStringLiteral("Please enter storage directory"));

    // Hostile names are refused the same way.
    c->setLocation(root + QStringLiteral("/Fine"));
    for (const char *bad : {"CON", "a/b", ".."}) {
        c->setName(QString::fromUtf8(bad));
        EXPECT_FALSE(test::wait(c->submit(accepting(&calls))));
        EXPECT_TRUE(c->nameError().has_value()) << bad;
    }
    EXPECT_EQ(c->shakeTick(), 5);

    // A hint equal to the password stops the first submit only, without a shake.
    c->setName(QStringLiteral("  Journal "));
    c->setHint(QStringLiteral("long enough"));
    EXPECT_FALSE(test::wait(c->submit(accepting(&calls))));
    EXPECT_TRUE(c->hintWarned);
    EXPECT_TRUE(c->showHint);
    EXPECT_EQ(c->shakeTick(), 5);
    // Editing the password brings the warning back on the next submit.
    c->setPassword(QStringLiteral(" long enough "));
    EXPECT_FALSE(c->hintWarned);
    EXPECT_FALSE(test::wait(c->submit(accepting(&calls))));
    EXPECT_TRUE(c->hintWarned);
    EXPECT_EQ(calls, 0);

    // Nothing was edited since the warning, so this submit goes through. The hint is passed on
    // even though it equals the password, while the name arrives trimmed.
    const auto request = test::wait(c->submit(accepting(&calls, &seen)));
    ASSERT_TRUE(request);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(request->name, QStringLiteral("Journal"));
    EXPECT_EQ(request->path, root + QStringLiteral("/Fine"));
    EXPECT_EQ(request->password, QStringLiteral("long enough"));
    EXPECT_EQ(request->hint, QStringLiteral("long enough"));
    EXPECT_FALSE(c->busy());
}

// A text answer becomes the error line with a shake, an empty text refuses silently, and an
// exception is shown by its message. The three cases share one controller, so the second also
// proves that "Disk full" is cleared by a new submit.
TEST_F(ControllerFixture, TheCreationCallbacksAnswerShowsInTheForm) {
    auto c = make();
    fill(*c, QStringLiteral("long enough"), QStringLiteral("long enough"));
    const struct {
        std::function<QCoro::Task<std::optional<QString>>(CreateVaultRequest)> callback;
        std::optional<QString> error;
        int shakes;
    } cases[] = {
        {[](CreateVaultRequest) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("Disk full"); },
         QStringLiteral("Disk full"), 1},
        {[](CreateVaultRequest) -> QCoro::Task<std::optional<QString>> { co_return QString(); }, std::nullopt, 0},
        {[](CreateVaultRequest) -> QCoro::Task<std::optional<QString>> {
             // Suspending first makes the exception arrive after the callback has already returned
             // its task, not during the initial call.
             co_await QCoro::sleepFor(1ms);
             throw StateError(QStringLiteral("Vault creation refused"));
         },
         QStringLiteral("Vault creation refused"), 1},
    };
    for (const auto &k : cases) {
        // The shake counter keeps growing across cases, so the difference is compared, not the
        // total.
        const int before = c->shakeTick();
        EXPECT_FALSE(test::wait(c->submit(k.callback)));
        EXPECT_EQ(c->error(), k.error);
        EXPECT_EQ(c->shakeTick() - before, k.shakes);
        EXPECT_FALSE(c->busy());
    }
}

TEST_F(ControllerFixture, ASecondSubmitWhileOneRunsCreatesNothing) {
    auto c = make();
    fill(*c, QStringLiteral("long enough"), QStringLiteral("long enough"));
    int calls = 0;
    bool busyInside = false;
    // The captures live in the lambda object and not in the coroutine, so the callback must stay
    // alive across the sleep.
    auto slow = [&calls, &busyInside, ctl = c.get()](CreateVaultRequest) -> QCoro::Task<std::optional<QString>> {
        ++calls;
        busyInside = ctl->busy();
        co_await QCoro::sleepFor(30ms);
        co_return std::nullopt;
    };
    // The password list is still loading when both submits start (its file is a pipe that
    // gets its text only afterwards): the second must not slip through before the first is busy.
    const QString pipe = tmp.filePath(QStringLiteral("common.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    CommonPasswordList::instance().resetForTesting();
    CommonPasswordList::instance().setAssetPathForTesting(pipe);
    auto first = c->submit(slow);
    auto second = c->submit(slow);
    {
        // Opening a pipe for writing blocks until something opens it for reading, so this
        // continues only once the list load has reached the file. Closing the writer at the end of
        // the block gives the reader its end of file and lets the load finish.
        QFile writer(pipe);
        ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
        writer.write("password123\n");
    }
    EXPECT_FALSE(test::wait(std::move(second)));
    EXPECT_TRUE(test::wait(std::move(first)));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(busyInside);
    EXPECT_FALSE(c->busy());
}

// The known vault sits two levels below the tested folder, where only the recents can reveal it.
// Its "notes" folder also makes it recognisable on disk, which the second half depends on.
TEST_F(ControllerFixture, RecentVaultsFeedTheNestingCheckAndAnUnreadableListIsSkipped) {
    const QString deep = QDir(tmp.path()).canonicalPath() + QStringLiteral("/far/one/two");
    QDir().mkpath(deep + QStringLiteral("/notes"));
    auto c = make(std::nullopt, [deep]() -> QCoro::Task<QStringList> { co_return QStringList{deep}; });
    // The recents arrive asynchronously after construction, so the location is judged only once
    // they are in.
    ASSERT_TRUE(test::waitUntil([&] { return !c->knownVaults().isEmpty(); }));
    c->setLocation(QDir(tmp.path()).canonicalPath() + QStringLiteral("/far"));
    EXPECT_EQ(c->pathError(), QStringLiteral("This directory already contains vault \"two\". Cannot create a vault here"));

    auto broken = make(std::nullopt, []() -> QCoro::Task<QStringList> {
        co_await QCoro::sleepFor(1ms);
        throw IoError(QStringLiteral("registry unreadable"));
    });
    QSignalSpy changed(broken.get(), &CreateVaultFormController::changed);
    // Leaves time for the 1 ms delay and the throw, so the empty list below is the result of a
    // failed load and not of one still pending.
    QTest::qWait(20);
    broken->setLocation(QDir(tmp.path()).canonicalPath() + QStringLiteral("/far"));
    EXPECT_TRUE(broken->knownVaults().isEmpty());
    EXPECT_EQ(broken->pathError(), std::nullopt);
    // The failed load removes only the registry's knowledge. The direct parent is a vault on disk,
    // so this location is still refused.
    broken->setLocation(deep + QStringLiteral("/Inner"));
    EXPECT_EQ(broken->pathError(), QStringLiteral("This directory is inside vault \"two\". Cannot create a vault inside another vault"));
}

// The notice is raised later than the rejection, so the edit that comes straight after it cannot
// cancel it. A further edit, once the notice is visible, clears it.
TEST_F(ControllerFixture, RefusedNameCharactersShowANoticeUntilTheNextCleanEdit) {
    auto c = make();
    c->onNameCharRejected();
    c->onNameEdited();
    EXPECT_FALSE(c->nameCharNotice()); // shown after the current frame
    ASSERT_TRUE(test::waitUntil([&] { return c->nameCharNotice(); }));
    c->onNameEdited();
    EXPECT_FALSE(c->nameCharNotice());
}

// Disposal happens inside the callback while the controller object stays alive, so the late answer
// has somewhere to land and must be dropped there: no error line and no further change signal.
TEST_F(ControllerFixture, ADisposedControllerIgnoresLateCompletions) {
    auto c = make();
    fill(*c, QStringLiteral("long enough"), QStringLiteral("long enough"));
    QSignalSpy changed(c.get(), &CreateVaultFormController::changed);
    auto slow = [ctl = c.get()](CreateVaultRequest) -> QCoro::Task<std::optional<QString>> {
        ctl->dispose();
        co_await QCoro::sleepFor(5ms);
        co_return QStringLiteral("too late");
    };
    const int before = changed.count();
    EXPECT_FALSE(test::wait(c->submit(slow)));
    EXPECT_EQ(c->error(), std::nullopt);
    EXPECT_EQ(changed.count(), before + 1); // only the busy notice before the dispose
    // A rejection after disposal must not raise the deferred notice either; the short wait gives
    // it the chance to appear.
    c->onNameCharRejected();
    QTest::qWait(5);
    EXPECT_FALSE(c->nameCharNotice());
}
