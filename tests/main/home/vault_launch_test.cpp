#include "main/home_page_state.h"
#include "main/vault_launch.h"
#include "core/diagnostics/diagnostic_log.h"
#include "services/files/file_service.h"
#include "utils/atomic_file.h"
#include "utils/clock.h"
#include "support/qcoro_wait.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace zd;

namespace {

QString readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void write(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(VaultLabel, DisplayNameFromTheLabelElseTheFolderName) {
    QTemporaryDir dir;
    const QString vault = dir.filePath(QStringLiteral("Work Notes"));
    QDir().mkpath(vault);
    EXPECT_EQ(QCoro::waitFor(displayNameFor(vault)), QStringLiteral("Work Notes"));
    write(vault + QStringLiteral("/.sync/vault.label"), "  \n ");
    EXPECT_EQ(QCoro::waitFor(displayNameFor(vault)), QStringLiteral("Work Notes"));
    write(vault + QStringLiteral("/.sync/vault.label"), " Journal 日记\n");
    EXPECT_EQ(QCoro::waitFor(displayNameFor(vault)), QStringLiteral("Journal 日记"));
}

TEST(VaultLabel, EnsureWritesMyNotesOnlyWhenMissing) {
    QTemporaryDir dir;
    QCoro::waitFor(ensureVaultLabel(dir.path()));
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral(".sync/vault.label"))), QStringLiteral("My Notes"));
    write(dir.filePath(QStringLiteral(".sync/vault.label")), "Mine");
    QCoro::waitFor(ensureVaultLabel(dir.path()));
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral(".sync/vault.label"))), QStringLiteral("Mine"));
}

// The label is a vault file like any other: it goes through the file service's atomic
// write, so a write stopped before its rename leaves no label, torn or whole.
TEST(VaultLabel, WrittenThroughTheFileServiceAtomically) {
    QTemporaryDir dir;
    const QString label = QDir::cleanPath(dir.filePath(QStringLiteral(".sync/vault.label")));
    QStringList seen;
    FileService::instance().setWriteObserverForTesting([&seen](const QString &path) { seen.append(QDir::cleanPath(path)); });
    setAtomicWriteFaultHookForTesting([](AtomicWriteStep step, const QString &) { return step != AtomicWriteStep::BeforeRename; });
    QCoro::waitFor(ensureVaultLabel(dir.path()));
    setAtomicWriteFaultHookForTesting({});
    EXPECT_EQ(seen, QStringList{label});
    EXPECT_FALSE(QFileInfo::exists(label)); // the stopped write left only its temporary

    QCoro::waitFor(ensureVaultLabel(dir.path()));
    FileService::instance().setWriteObserverForTesting({});
    EXPECT_EQ(seen, (QStringList{label, label}));
    EXPECT_EQ(readAll(label), QStringLiteral("My Notes"));
}

namespace {

struct PromptFixture {
    ManualClock clock;
    int asks = 0;
    QStringList labels;
    std::optional<QString> answer = QStringLiteral("pw");
    std::optional<QString> keychain;
    bool shown = true;
    bool slowAsk = false;
    bool failAsk = false;

    std::shared_ptr<LaunchPasswordPrompt> make() {
        LaunchPasswordPrompt::Hooks h;
        h.pageShown = [this] { return shown; };
        h.tryKeychain = [this]() -> QCoro::Task<std::optional<QString>> { co_return keychain; };
        h.ask = [this](QString label, QString name, QString) -> QCoro::Task<std::optional<QString>> {
            ++asks;
            labels << label + QStringLiteral(" / ") + name;
            if (slowAsk)
                co_await QCoro::sleepFor(std::chrono::milliseconds(20));
            if (failAsk)
                throw std::runtime_error("dialog failed");
            co_return answer;
        };
        return std::make_shared<LaunchPasswordPrompt>(QStringLiteral("/v"), QStringLiteral("My Notes"), h, &clock);
    }
};

} // namespace

TEST(LaunchPassword, ReusesAPasswordForTwentySeconds) {
    PromptFixture fx;
    auto prompt = fx.make();
    EXPECT_EQ(QCoro::waitFor((*prompt)(QStringLiteral("Enter vault password to unlock"))), QStringLiteral("pw"));
    EXPECT_EQ(fx.labels, QStringList{QStringLiteral("Enter vault password to unlock / My Notes")});
    EXPECT_TRUE(prompt->typed());
    fx.clock.advance(19'999);
    EXPECT_EQ(QCoro::waitFor((*prompt)(QStringLiteral("again"))), QStringLiteral("pw"));
    EXPECT_EQ(fx.asks, 1);
    fx.clock.advance(1);
    QCoro::waitFor((*prompt)(QStringLiteral("again")));
    EXPECT_EQ(fx.asks, 2);
}

TEST(LaunchPassword, ConcurrentRequestsJoinOnePrompt) {
    PromptFixture fx;
    fx.slowAsk = true;
    auto prompt = fx.make();
    std::optional<QString> first, second;
    // Parameters, not captures: the coroutines outlive the lambda objects.
    const auto request = [](std::shared_ptr<LaunchPasswordPrompt> p, std::optional<QString> *out) -> QCoro::Task<void> {
        *out = co_await (*p)(QStringLiteral("x"));
    };
    auto a = request(prompt, &first);
    auto b = request(prompt, &second);
    QCoro::waitFor(std::move(a));
    QCoro::waitFor(std::move(b));
    EXPECT_EQ(fx.asks, 1);
    EXPECT_EQ(first, QStringLiteral("pw"));
    EXPECT_EQ(second, QStringLiteral("pw"));
}

TEST(LaunchPassword, AFailingDialogDoesNotLeaveJoinedRequestsWaiting) {
    PromptFixture fx;
    fx.slowAsk = true;
    fx.failAsk = true;
    auto prompt = fx.make();
    std::optional<QString> second = QStringLiteral("unset");
    bool firstFailed = false;
    const auto failing = [](std::shared_ptr<LaunchPasswordPrompt> p, bool *failed) -> QCoro::Task<void> {
        try {
            auto asked = (*p)(QStringLiteral("x"));
            co_await asked;
        } catch (const std::runtime_error &) {
            *failed = true;
        }
    };
    const auto joining = [](std::shared_ptr<LaunchPasswordPrompt> p, std::optional<QString> *out) -> QCoro::Task<void> {
        auto asked = (*p)(QStringLiteral("x"));
        *out = co_await asked;
    };
    auto a = failing(prompt, &firstFailed);
    auto b = joining(prompt, &second);
    QCoro::waitFor(std::move(a));
    QCoro::waitFor(std::move(b));
    EXPECT_TRUE(firstFailed);
    EXPECT_EQ(second, std::nullopt);
    EXPECT_EQ(fx.asks, 1);
}

TEST(LaunchPassword, CancelAnswersNothingAndTheNextRequestAsksAgain) {
    PromptFixture fx;
    fx.answer = QString();
    auto prompt = fx.make();
    EXPECT_FALSE(QCoro::waitFor((*prompt)(QStringLiteral("x"))).has_value());
    EXPECT_FALSE(prompt->typed());
    fx.answer = QStringLiteral("pw2");
    EXPECT_EQ(QCoro::waitFor((*prompt)(QStringLiteral("x"))), QStringLiteral("pw2"));
    EXPECT_EQ(fx.asks, 2);
}

TEST(LaunchPassword, KeychainAnswersFirstAndAGonePageGetsNothing) {
    PromptFixture fx;
    fx.keychain = QStringLiteral("stored");
    auto prompt = fx.make();
    EXPECT_EQ(QCoro::waitFor((*prompt)(QStringLiteral("x"))), QStringLiteral("stored"));
    EXPECT_TRUE(prompt->fromKeychain());
    EXPECT_FALSE(prompt->typed());
    EXPECT_EQ(fx.asks, 0);
    PromptFixture gone;
    gone.shown = false;
    EXPECT_FALSE(QCoro::waitFor((*gone.make())(QStringLiteral("x"))).has_value());
    EXPECT_EQ(gone.asks, 0);
}

namespace {

// A store stand-in that checks the password it is given.
LaunchVaultHooks checkingHooks(PromptFixture &fx, QStringList &toasts, QStringList &forgotten) {
    LaunchVaultHooks h;
    h.openStore = [](QString, std::function<QCoro::Task<std::optional<QString>>(QString)> ask) -> QCoro::Task<void> {
        const std::optional<QString> pw = co_await ask(QStringLiteral("Enter vault password to unlock"));
        if (pw != QStringLiteral("pw"))
            throw StateError(QStringLiteral("Password incorrect or canceled"));
    };
    LaunchPasswordPrompt::Hooks p;
    p.tryKeychain = [&fx]() -> QCoro::Task<std::optional<QString>> { co_return fx.keychain; };
    p.ask = [&fx](QString, QString, QString) -> QCoro::Task<std::optional<QString>> {
        ++fx.asks;
        co_return fx.answer;
    };
    h.prompt = p;
    h.toast = [&toasts](const QString &t) { toasts << t; };
    h.forgetKeychainPassword = [&forgotten](QString f) { forgotten << f; };
    return h;
}

} // namespace

TEST(LaunchVault, OpensWithTheRightPasswordAndStartsTheStorageLog) {
    QTemporaryDir vault;
    PromptFixture fx;
    QStringList toasts, forgotten;
    LaunchVaultHooks hooks = checkingHooks(fx, toasts, forgotten);
    hooks.storageLogEnabled = true;
    HomePageState page(AppSettings(), {});
    QCoro::waitFor(openVaultAtLaunch(page, vault.path(), hooks));
    EXPECT_EQ(page.vaultFolder(), vault.path());
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_TRUE(QDir(vault.filePath(QStringLiteral("notes"))).exists());
    EXPECT_EQ(readAll(vault.filePath(QStringLiteral(".sync/vault.label"))), QStringLiteral("My Notes"));
    EXPECT_EQ(DiagnosticLog::instance().logFilePath(), vault.filePath(QStringLiteral("logs/storage.log")));
    EXPECT_TRUE(DiagnosticLog::instance().fileLogEnabled());
    DiagnosticLog::instance().disposeFileLog();
}

TEST(LaunchVault, WrongPasswordFromTheKeychainIsForgottenAndToasted) {
    QTemporaryDir vault;
    PromptFixture fx;
    fx.keychain = QStringLiteral("old");
    QStringList toasts, forgotten;
    HomePageState page(AppSettings(), {});
    QCoro::waitFor(openVaultAtLaunch(page, vault.path(), checkingHooks(fx, toasts, forgotten)));
    EXPECT_FALSE(page.vaultFolder().has_value());
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Password incorrect or canceled")});
    EXPECT_EQ(forgotten, QStringList{vault.path()});
    EXPECT_EQ(QDir(vault.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// A remembered password that opened nothing for another reason (a vault of a newer
// version) was not refused: the keychain keeps it.
TEST(LaunchVault, KeychainPasswordIsKeptWhenTheOpenFailsForAnotherReason) {
    QTemporaryDir vault;
    PromptFixture fx;
    fx.keychain = QStringLiteral("pw");
    QStringList toasts, forgotten;
    LaunchVaultHooks hooks = checkingHooks(fx, toasts, forgotten);
    hooks.openStore = [](QString, std::function<QCoro::Task<std::optional<QString>>(QString)> ask) -> QCoro::Task<void> {
        (void)co_await ask(QStringLiteral("Enter vault password to unlock"));
        throw StateError(QStringLiteral("This vault was encrypted by a newer version."));
    };
    HomePageState page(AppSettings(), {});
    QCoro::waitFor(openVaultAtLaunch(page, vault.path(), hooks));
    EXPECT_FALSE(page.vaultFolder().has_value());
    EXPECT_EQ(toasts, QStringList{QStringLiteral("This vault was encrypted by a newer version.")});
    EXPECT_TRUE(forgotten.isEmpty());
}

TEST(LaunchVault, CancelledPromptOpensNothingAndKeepsTheKeychain) {
    QTemporaryDir vault;
    PromptFixture fx;
    fx.answer.reset();
    QStringList toasts, forgotten;
    HomePageState page(AppSettings(), {});
    QCoro::waitFor(openVaultAtLaunch(page, vault.path(), checkingHooks(fx, toasts, forgotten)));
    EXPECT_FALSE(page.vaultFolder().has_value());
    EXPECT_EQ(toasts.size(), 1);
    EXPECT_TRUE(forgotten.isEmpty());
    // Neither the notes folder nor the vault label is made for a vault that did not open.
    EXPECT_EQ(QDir(vault.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

TEST(LaunchVault, AnyOtherFailureOfTheStoreIsToastedAndKeepsTheKeychain) {
    struct Case {
        const char *what;
        std::function<void()> raise;
        QString toast;
    };
    const QList<Case> cases = {
        {"format", [] { throw FormatError(QStringLiteral("mk.json is not a JSON object")); },
         QStringLiteral("The vault could not be opened: mk.json is not a JSON object")},
        {"io", [] { throw IoError(QStringLiteral("Cannot read mk.json: denied")); },
         QStringLiteral("The vault could not be opened: Cannot read mk.json: denied")},
        {"other", [] { throw std::runtime_error("bad_alloc of a kind"); },
         QStringLiteral("The vault could not be opened: bad_alloc of a kind")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir vault;
        PromptFixture fx;
        fx.keychain = QStringLiteral("pw");
        QStringList toasts, forgotten;
        LaunchVaultHooks hooks = checkingHooks(fx, toasts, forgotten);
        const auto raise = c.raise;
        hooks.openStore = [raise](QString, std::function<QCoro::Task<std::optional<QString>>(QString)> ask)
            -> QCoro::Task<void> {
            (void)co_await ask(QStringLiteral("Enter vault password to unlock"));
            raise();
        };
        HomePageState page(AppSettings(), {});
        ASSERT_NO_THROW(zd::test::wait(openVaultAtLaunch(page, vault.path(), hooks)));
        EXPECT_FALSE(page.vaultFolder().has_value());
        EXPECT_EQ(toasts, QStringList{c.toast});
        EXPECT_TRUE(forgotten.isEmpty()); // the stored password was never judged
    }
}

TEST(LaunchVault, RealStoreAsksForThePasswordOfANewVault) {
    QTemporaryDir vault;
    QStringList labels;
    LaunchVaultHooks hooks;
    hooks.openStore = [](QString folder, std::function<QCoro::Task<std::optional<QString>>(QString)> ask)
        -> QCoro::Task<void> { co_await FileService::instance().init(folder, ask); };
    hooks.prompt.ask = [&](QString label, QString, QString) -> QCoro::Task<std::optional<QString>> {
        labels << label;
        co_return QStringLiteral("correct horse battery staple");
    };
    HomePageState page(AppSettings(), {});
    QCoro::waitFor(openVaultAtLaunch(page, vault.path(), hooks));
    EXPECT_EQ(labels, QStringList{QStringLiteral("Set vault password for new vault")});
    EXPECT_EQ(page.vaultFolder(), vault.path());
    EXPECT_TRUE(FileService::instance().hasRepo());
}
