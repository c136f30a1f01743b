// New vault creation against real folders: the steps in order, the nesting guard, a refused
// or failed creation leaving the disk as it was, and the renaming of id-named vault folders.
#include "services/vault/create_vault_steps.h"
#include "vault_fixture.h"

#include <QCoro/QCoroTimer>

using namespace zd;
using namespace zd::test;

namespace {

// The vault session as the home page keeps it, reduced to what the creation steps touch,
// with the onboarding's folder preparation (nesting check against the recent vaults, then
// the folder with its parents).
class CreateVaultTest : public ::testing::Test {
protected:
    // The keychain backend is set process-wide, so it is replaced before a store can open and
    // cleared in TearDown. root lies one level below the temporary folder, which leaves a place to
    // look for anything that climbs out with "..".
    void SetUp() override {
        keychain = std::make_shared<MemoryKeychainBackend>();
        setKeychainBackendForTesting(keychain);
        root = QDir(dir.path()).filePath(QStringLiteral("root"));
        QDir().mkpath(root);
    }
    void TearDown() override { setKeychainBackendForTesting(nullptr); }

    QString at(const QString &rel) const { return QDir(root).filePath(rel); }

    // Builds the steps handed to runCreateVaultSteps. Each one first adds its name to calls, which
    // is how the tests check the order and which steps ran. The lambdas hold this, so they must
    // not outlive the fixture.
    CreateVaultOps ops() {
        CreateVaultOps o;
        o.prepareNewVaultDir = [this](QString path) -> QCoro::Task<std::optional<QString>> {
            calls << QStringLiteral("prepare");
            // Stands for the open vault saving while the creation is still being checked: the file
            // appears after the run began but does not belong to it.
            if (liveWriteDuringPrepare)
                writeBytes(QDir(path).filePath(QStringLiteral("index.json.enc.tmp")), "live vault's own write");
            // The check runs before mkpath, so a refused location gains no folder. Issues other
            // than insideVault, containsVault included, share the second message.
            if (const auto conflict = checkVaultNesting(recent, path))
                co_return conflict->issue == VaultNestingIssue::insideVault
                    ? QStringLiteral("This directory is inside vault \"x\". Cannot create a vault inside another vault")
                    : QStringLiteral("This directory is already a vault");
            if (!QDir().mkpath(path))
                co_return QStringLiteral("Failed to create directory: ") + path;
            co_return std::nullopt;
        };
        o.setSessionPassword = [this](QString path, QString password) {
            calls << QStringLiteral("password");
            sessionPath = path;
            sessionPassword = password;
        };
        o.setPendingHint = [this](std::optional<QString> hint) {
            calls << QStringLiteral("hint");
            pendingHint = hint;
        };
        // Opens a real store, whose files land on disk during init. A StateError from init, such
        // as a cancelled prompt, becomes false, while openThrows lets the error out, so the caller
        // meets both ways of failing.
        o.openQuietly = [this](QString path) -> QCoro::Task<bool> {
            calls << QStringLiteral("open");
            if (openThrows)
                throw StateError(QStringLiteral("session gone"));
            // The password is given out only for the exact path string stored by the password
            // step; another path gets an empty answer, which ask turns into a cancelled prompt.
            const QString answer = path == sessionPath ? sessionPassword : QString();
            PasswordPrompt ask = [answer, this](QString) -> QCoro::Task<std::optional<QString>> {
                if (cancelPrompt || answer.isEmpty())
                    co_return std::nullopt;
                co_return answer;
            };
            AtomicWriter writer = [](QString p, QString text) -> QCoro::Task<void> {
                writeFileAtomic(p, text.toUtf8());
                co_return;
            };
            auto repo = std::make_unique<EncryptedRepo>(ask, writer, false);
            try {
                co_await repo->init(path);
            } catch (const StateError &) {
                co_return false;
            }
            // By now init has succeeded and its files exist. repo is destroyed on this return, so
            // the store is closed and undoing the files is left to the creation steps.
            if (failAfterStoreOpened)
                co_return false; // a later step of the session's open failed
            current = std::move(repo);
            co_return true;
        };
        o.restoreSession = [this] {
            calls << QStringLiteral("restore");
            sessionPath.clear();
            sessionPassword.clear();
            pendingHint.reset();
        };
        o.writeLabel = [this](QString path, QString name) -> QCoro::Task<void> {
            calls << QStringLiteral("label");
            writeBytes(QDir(path).filePath(QStringLiteral(".sync/vault.label")), name.toUtf8());
            co_return;
        };
        return o;
    }

    CreateVaultRequest request(const QString &rel, const QString &name = QStringLiteral("Work")) const {
        return {name, at(rel), QStringLiteral("a long enough password"), QStringLiteral("the usual")};
    }

    QTemporaryDir dir;
    QString root;
    std::shared_ptr<MemoryKeychainBackend> keychain;
    QStringList recent;
    QStringList calls;
    QString sessionPath, sessionPassword;
    std::optional<QString> pendingHint;
    bool cancelPrompt = false, failAfterStoreOpened = false, openThrows = false, liveWriteDuringPrepare = false;
    // Declared last and so destroyed first: the store closes before dir removes the folder under
    // it.
    std::unique_ptr<EncryptedRepo> current;
};

TEST_F(CreateVaultTest, CreatesOpensAndLabelsANewVaultInStepOrder) {
    const auto result = wait(runCreateVaultSteps(request(QStringLiteral("vaults/Work")), ops()));
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("prepare"), QStringLiteral("password"), QStringLiteral("hint"),
                                  QStringLiteral("open"), QStringLiteral("label")}));
    EXPECT_EQ(pendingHint, QStringLiteral("the usual"));
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(current->isUnlocked());
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("vaults/Work/mk.json"))).isFile());
    EXPECT_TRUE(crypto::looksLikeBox(readBytes(at(QStringLiteral("vaults/Work/index.json.enc")))));
    EXPECT_EQ(readBytes(at(QStringLiteral("vaults/Work/.sync/vault.label"))), "Work");
    current.reset();
    // Only the request's password opens it.
    sessionPath = at(QStringLiteral("vaults/Work"));
    sessionPassword = QStringLiteral("another password");
    // A wrong password must fail although the vault exists. The temporary from ops() outlives the
    // call of wait, which keeps the lambda's captures valid while the task runs.
    EXPECT_FALSE(wait(ops().openQuietly(at(QStringLiteral("vaults/Work")))));
    sessionPassword = QStringLiteral("a long enough password");
    EXPECT_TRUE(wait(ops().openQuietly(at(QStringLiteral("vaults/Work")))));
}

// Compares a dump of the whole root before and after each run. The cases share one root, so
// something left behind by one would also become the starting point of the next.
TEST_F(CreateVaultTest, RefusedOrFailedCreationLeavesTheDiskAsItWas) {
    QDir().mkpath(at(QStringLiteral("A/notes")));
    writeBytes(at(QStringLiteral("A/mk.json")), "{}");
    QDir().mkpath(at(QStringLiteral("existing")));
    // A user's file in a folder that existed beforehand: undoing a failed creation has to remove
    // the vault's files and keep this one.
    writeBytes(at(QStringLiteral("existing/readme.txt")), "mine");
    recent = {at(QStringLiteral("A"))};
    struct Case {
        const char *what;
        QString rel;
        bool cancel, failLate, throws;
        // nullopt stands for success, so a failure without message text still needs a value here;
        // other text is the failure's message.
        std::optional<QString> result;
        QStringList calls;
    };
    const QStringList all{QStringLiteral("prepare"), QStringLiteral("password"), QStringLiteral("hint"),
                          QStringLiteral("open"), QStringLiteral("restore")};
    // The two refusals end after prepare, before any session state is set, so they need no
    // restore. The others fail at open and must then run restore; the label step is never reached.
    const QList<Case> cases{
        {"folder inside another vault", QStringLiteral("A/inner/deeper"), false, false, false,
         QStringLiteral("This directory is inside vault \"x\". Cannot create a vault inside another vault"),
         {QStringLiteral("prepare")}},
        {"the vault itself, spelled with a trailing slash", QStringLiteral("A/"), false, false, false,
         QStringLiteral("This directory is already a vault"), {QStringLiteral("prepare")}},
        {"password prompt cancelled", QStringLiteral("new/parents/Work"), true, false, false, QString(), all},
        {"store opened, session open failed later", QStringLiteral("new/parents/Work"), false, true, false, QString(), all},
        {"an existing folder, session open failed later", QStringLiteral("existing"), false, true, false, QString(), all},
        {"session open raised", QStringLiteral("new/Work"), false, false, true, QStringLiteral("session gone"), all},
    };
    for (const auto &c : cases) {
        calls.clear();
        cancelPrompt = c.cancel;
        failAfterStoreOpened = c.failLate;
        openThrows = c.throws;
        const std::string before = folderDump(root);
        const auto result = wait(runCreateVaultSteps(request(c.rel), ops()));
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(calls, c.calls) << c.what;
        EXPECT_EQ(folderDump(root), before) << c.what;
        EXPECT_EQ(current, nullptr) << c.what;
        // With prepare as the single call no password was set in this run; in the longer runs
        // restore has cleared it.
        EXPECT_TRUE(sessionPassword.isEmpty() || c.calls.size() == 1) << c.what;
        EXPECT_FALSE(pendingHint.has_value()) << c.what;
    }
}

// The temporary file is new compared with the moment the run began, so an undo that removed
// whatever had appeared in the folder would delete the live vault's data. A refusal at prepare
// must therefore leave the folder alone.
TEST_F(CreateVaultTest, RefusalForAnOpenVaultNeverTouchesWhatThatVaultWritesMeanwhile) {
    QDir().mkpath(at(QStringLiteral("A/notes")));
    writeBytes(at(QStringLiteral("A/mk.json")), "{}");
    recent = {at(QStringLiteral("A"))};
    liveWriteDuringPrepare = true;
    const auto result = wait(runCreateVaultSteps(request(QStringLiteral("A")), ops()));
    EXPECT_EQ(result, QStringLiteral("This directory is already a vault"));
    EXPECT_EQ(readBytes(at(QStringLiteral("A/index.json.enc.tmp"))), "live vault's own write");
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("A/notes"))).isDir());
}

TEST_F(CreateVaultTest, TheNameOnlyLabelsTheVaultAndNeverBecomesAPath) {
    for (const QString &name : {QStringLiteral("a/b"), QStringLiteral("CON"), QStringLiteral("../up")}) {
        // The folder name is "v" and the decimal digits of a hash, so it holds nothing of the
        // vault's name and an extra entry caused by that name would stand out.
        const QString rel = QStringLiteral("v") + QString::number(qHash(name));
        current.reset();
        EXPECT_EQ(wait(runCreateVaultSteps(request(rel, name), ops())), std::nullopt);
        EXPECT_EQ(readBytes(at(rel + QStringLiteral("/.sync/vault.label"))), name.toUtf8());
    }
    // Three names give three folders. A path built from "a/b" would add an entry without the
    // leading v, and "../up" taken from root would land beside root, where the last check looks.
    const QStringList top = QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(top.size(), 3);
    for (const QString &entry : top)
        EXPECT_TRUE(entry.startsWith(QLatin1Char('v'))) << entry.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(dir.path()).filePath(QStringLiteral("up"))));
}

// The first listed vault that equals or contains the candidate decides. A vault inside the
// candidate counts only when no such vault is listed, even if it comes earlier.
TEST(VaultNesting, FirstEqualOrContainingVaultWinsOverVaultsInside) {
    QTemporaryDir tmp;
    const QString r = tmp.path();
    QDir().mkpath(r + QStringLiteral("/real/outer/inner"));
    ASSERT_TRUE(QFile::link(r + QStringLiteral("/real"), r + QStringLiteral("/link")));
    const QString outer = r + QStringLiteral("/real/outer");
    const QString inner = r + QStringLiteral("/real/outer/inner");
    using I = VaultNestingIssue;
    struct Case {
        const char *what;
        QStringList recent;
        QString candidate;
        std::optional<VaultNestingConflict> conflict;
    };
    // For the list {inner, outer} and the candidate outer, inner lies inside it but outer is
    // equal, so the result is sameAsVault with outer. The conflict carries the list entry as it
    // was spelled, spaces and trailing slash included. outer + "2" shares the leading text of
    // outer but is a sibling, so there is no conflict.
    const QList<Case> cases{
        {"inside two, outer first", {outer, inner}, inner + QStringLiteral("/x"), VaultNestingConflict{I::insideVault, outer}},
        {"inside two, inner first", {inner, outer}, inner + QStringLiteral("/x"), VaultNestingConflict{I::insideVault, inner}},
        {"contains two: the first listed", {inner, r + QStringLiteral("/real/outer/b")}, outer,
         VaultNestingConflict{I::containsVault, inner}},
        {"same after trailing separator", {QStringLiteral(" ") + outer + QStringLiteral("/ ")}, outer,
         VaultNestingConflict{I::sameAsVault, QStringLiteral(" ") + outer + QStringLiteral("/ ")}},
        {"same through a symbolic link", {r + QStringLiteral("/link/outer")}, outer,
         VaultNestingConflict{I::sameAsVault, r + QStringLiteral("/link/outer")}},
        {"contained first, equal later", {inner, outer}, outer, VaultNestingConflict{I::sameAsVault, outer}},
        {"a later container does not change sameAsVault", {inner, r + QStringLiteral("/real")}, inner,
         VaultNestingConflict{I::sameAsVault, inner}},
        {"an earlier container gives insideVault", {r + QStringLiteral("/real"), inner}, inner,
         VaultNestingConflict{I::insideVault, r + QStringLiteral("/real")}},
        {"name prefix is not nesting", {outer}, outer + QStringLiteral("2"), std::nullopt},
        {"blank candidate", {outer}, QStringLiteral("   "), std::nullopt},
        {"blank entries skipped, missing folders fine", {QStringLiteral(""), QStringLiteral("  ")},
         r + QStringLiteral("/nowhere/yet"), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(checkVaultNesting(c.recent, c.candidate), c.conflict) << c.what;
}

TEST(VaultDirNaming, RenamesIdNamedFolderToAFreeSafeLabel) {
    QTemporaryDir tmp;
    const QString id = QStringLiteral("a").repeated(64);
    // Makes an id-named vault folder in its own parent, with mk.json inside as proof that a rename
    // moved the contents.
    auto fresh = [&](const QString &parent) {
        const QString f = QDir(tmp.path()).filePath(parent + QStringLiteral("/") + id);
        QDir().mkpath(f);
        writeBytes(f + QStringLiteral("/mk.json"), "{}");
        return f;
    };
    QStringList log;
    auto logger = [&](const QString &line) { log << line; };
    struct Case {
        const char *what;
        QString label;
        QStringList siblings;
        QString expectedName; // empty: unchanged
    };
    // With "L" and "L (2)" taken, the next number is tried and gives "L (3)". A label that is
    // blank, ".." or the id itself yields no rename and no log line.
    const QList<Case> cases{
        {"plain", QStringLiteral("Work"), {}, QStringLiteral("Work")},
        {"taken twice", QStringLiteral("L"), {QStringLiteral("L"), QStringLiteral("L (2)")}, QStringLiteral("L (3)")},
        {"slash removed", QStringLiteral("a/b"), {}, QStringLiteral("ab")},
        {"reserved name on other systems is still a name here", QStringLiteral("CON"), {}, QStringLiteral("CON")},
        {"parent folder", QStringLiteral(".."), {}, QString()},
        {"blank", QStringLiteral("   "), {}, QString()},
        {"the id itself", id, {}, QString()},
    };
    int n = 0;
    for (const auto &c : cases) {
        const QString parent = QStringLiteral("p%1").arg(n++);
        const QString folder = fresh(parent);
        for (const QString &s : c.siblings)
            QDir().mkpath(QDir(tmp.path()).filePath(parent + QStringLiteral("/") + s));
        log.clear();
        const QString out = wait(renameVaultDirToLabel(folder, c.label, logger, id));
        if (c.expectedName.isEmpty()) {
            EXPECT_EQ(out, folder) << c.what;
            EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/mk.json")).isFile()) << c.what;
            EXPECT_TRUE(log.isEmpty()) << c.what;
        } else {
            EXPECT_EQ(QFileInfo(out).fileName(), c.expectedName) << c.what;
            EXPECT_EQ(QFileInfo(out).absolutePath(), QFileInfo(folder).absolutePath()) << c.what;
            EXPECT_TRUE(QFileInfo(out + QStringLiteral("/mk.json")).isFile()) << c.what;
            EXPECT_FALSE(QFileInfo::exists(folder)) << c.what;
            EXPECT_EQ(log, QStringList{QStringLiteral("vault dir renamed: ") + id + QStringLiteral(" → ") + c.expectedName})
                << c.what;
        }
    }
    // A folder not named by the id keeps its name.
    const QString named = QDir(tmp.path()).filePath(QStringLiteral("Named"));
    QDir().mkpath(named);
    EXPECT_EQ(wait(renameVaultDirToLabel(named, QStringLiteral("Other"), logger, id)), named);
    // All 49 names taken: unchanged.
    const QString full = fresh(QStringLiteral("full"));
    // i = 1 makes "M" and the rest "M (2)" to "M (49)", which uses up the names tried; the folder
    // then keeps its id rather than the search going on.
    for (int i = 1; i <= 49; ++i)
        QDir().mkpath(QDir(tmp.path()).filePath(i == 1 ? QStringLiteral("full/M") : QStringLiteral("full/M (%1)").arg(i)));
    EXPECT_EQ(wait(renameVaultDirToLabel(full, QStringLiteral("M"), logger, id)), full);
}

TEST(VaultDirNaming, SanitizeDisplayName) {
    EXPECT_EQ(sanitizeVaultDisplayName(QStringLiteral("\x01/\\\x7f//")), QStringLiteral("Untitled"));
    EXPECT_EQ(sanitizeVaultDisplayName(QStringLiteral("  a<b>c:d*e?f\"g|h\ni  ")), QStringLiteral("abcdefghi"));
    // 99 letters, a space and 20 more are 120 units. A cut after 100 would end in the space, which
    // is trimmed, leaving 99.
    const QString longName = QStringLiteral("x").repeated(99) + QStringLiteral(" ") + QStringLiteral("y").repeated(20);
    EXPECT_EQ(sanitizeVaultDisplayName(longName), QStringLiteral("x").repeated(99));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x94\x91");
    // The emoji takes two UTF-16 units, so the name has 101 and a cut after 100 would split the
    // pair; the emoji is dropped whole.
    const QString cut = sanitizeVaultDisplayName(QStringLiteral("x").repeated(99) + emoji);
    EXPECT_EQ(cut, QStringLiteral("x").repeated(99)) << "never half a character";
}

TEST(FirstVaultFollowUp, OpensTheWelcomeNoteOnlyAfterThePendingWork) {
    QStringList order;
    auto pending = [&]() -> QCoro::Task<void> {
        // This wait suspends the pending step, so a follow-up that started it without waiting for
        // its end would log the welcome first.
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        order << QStringLiteral("recovery key shown");
    };
    auto welcome = [&]() -> QCoro::Task<void> {
        order << QStringLiteral("welcome");
        co_return;
    };
    wait(runFirstVaultFollowUp(welcome, pending));
    EXPECT_EQ(order, (QStringList{QStringLiteral("recovery key shown"), QStringLiteral("welcome")}));
    order.clear();
    wait(runFirstVaultFollowUp(welcome));
    EXPECT_EQ(order, QStringList{QStringLiteral("welcome")});
    // A failed pending step still leads to the welcome note.
    auto failing = []() -> QCoro::Task<void> {
        throw StateError(QStringLiteral("key set-up failed"));
        // Never reached, but it makes the lambda a coroutine: the error is then stored in the task
        // and raised where it is awaited, instead of at the call.
        co_return;
    };
    order.clear();
    wait(runFirstVaultFollowUp(welcome, failing));
    EXPECT_EQ(order, QStringList{QStringLiteral("welcome")});
}

} // namespace
