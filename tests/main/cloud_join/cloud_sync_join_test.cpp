// The join of a vault found on a real Apache with mod_dav: keychain, settings file, key file,
// password check against the sealed metadata, the folder named after the label, the vault's
// identity and sync settings, and the progress overlay driven with clicks.
#include "main/vault/cloud_sync_join.h"

#include "core/crypto/crypto.h"
#include "core/keychain/keychain.h"
#include "core/settings/settings_service.h"
#include "core/sync/cloud_registry.h"
#include "core/sync/connection_profiles.h"
#include "core/sync/webdav_client.h"
#include "core/sync/sync_binding.h"
#include "l10n/localization_scope.h"
#include "services/vault/mk_params.h"
#include "services/vault/unlock_throttle.h"
#include "services/vault/vault_crypto.h"
#include "support/apache_dav_server.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace zd;
using namespace std::chrono_literals;

namespace {

// An id of 64 characters, which also names the vault's folder on the server and the first proposed
// local folder.
const QString kVaultId = QString(64, QLatin1Char('c'));
const QString kVaultPassword = QStringLiteral("correct horse");

// A file that cannot be opened gives the same empty result as an empty file. A check that some
// text is absent therefore needs a check for non-empty content first, as the settings file gets
// below.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class CloudSyncJoinTest : public ::testing::Test {
protected:
    void SetUp() override {
        l10nRoot = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(l10nRoot.get());
        scope->load(QLocale(QStringLiteral("en")));
        // The strings are taken from the scope under l10nRoot, so the scope has to be loaded
        // first. English is fixed because the tests compare whole messages.
        S::init(l10nRoot.get());
        keychain = std::make_shared<MemoryKeychainBackend>();
        // The in-memory keychain is put in place before any join runs, so the tests never touch
        // the real one and can read what was stored.
        setKeychainBackendForTesting(keychain);
        QString error;
        ASSERT_TRUE(server.start(&error)) << "cannot start Apache with mod_dav: " << error.toStdString();
        settingsService = std::make_unique<SettingsService>(dir.filePath(QStringLiteral("app_settings.json")));
        throttle = std::make_unique<UnlockThrottle>(dir.filePath(QStringLiteral("throttle.json")));
        QDir().mkpath(vaultsRoot());
        window.resize(900, 700);
        window.show();
        // The overlay appears over this window, and its buttons are found by visibility and then
        // clicked, which needs a window that is really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override {
        // Both settings reach beyond the fixture, so they are undone here, while the keychain and
        // the localization root still exist; the members are destroyed after this method.
        setKeychainBackendForTesting(nullptr);
        S::resetForTesting();
    }

    QString vaultsRoot() const { return dir.filePath(QStringLiteral("vaults")); }
    // Writes straight into the directory the server publishes, without going through HTTP. Missing
    // parent folders are made first, and the handover comes last, once the file is closed.
    void putRemote(const QString &rel, const QByteArray &bytes) {
        const QString path = server.davRoot() + QStringLiteral("/QuenVaults/") + rel;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        server.handOver(server.davRoot());
    }
    // An encrypted vault as another device leaves it on the server.
    void seedEncryptedVault(const QString &label) {
        const auto params = std::make_shared<MkKdfParams>(QString::fromLatin1(QByteArray(16, 's').toBase64()), 1000);
        // The parameters written here are the same ones the key is derived from below, so a join
        // that reads mk.json and is given kVaultPassword reaches the key that opens both sealed
        // files.
        putRemote(kVaultId + QStringLiteral("/mk.json"), dumpJson(params->toJson()));
        const QByteArray key = test::wait(deriveMkFromParams(kVaultPassword, params), 10s);
        // The label lies inside the sealed metadata, so it can be read only after the password was
        // accepted. That is why a join starts with a folder named after the id and takes the
        // label's name later.
        nlohmann::json meta = {{"version", 1}, {"items", nlohmann::json::array()}, {"vaultLabel", label.toStdString()}};
        putRemote(kVaultId + QStringLiteral("/vault_meta.enc"), crypto::sealBox(key, QByteArray::fromStdString(meta.dump())));
        putRemote(kVaultId + QStringLiteral("/notes/n1.json.enc"), crypto::sealBox(key, "{}"));
    }

    // The hooks keep their records in the fixture and hold pointers to its services, so a join
    // built from them must not outlive the test. A test that needs other behaviour replaces single
    // hooks before handing them over.
    CloudJoinHooks hooks() {
        CloudJoinHooks h;
        h.shown = [] { return true; };
        h.context = [this]() -> QWidget * { return &window; };
        h.settings = [this] { return settings; };
        h.setSettings = [this](AppSettings s) { settings = s; };
        h.settingsService = settingsService.get();
        h.throttle = throttle.get();
        // No local vaults and empty fingerprints mean that the check for a vault already on this
        // device finds nothing unless a test replaces these two hooks.
        h.localVaultDirs = []() -> QCoro::Task<QStringList> { co_return QStringList(); };
        h.fingerprintOf = [](QString) { return QString(); };
        h.openVault = [this](QString folder) -> QCoro::Task<bool> {
            // The folder is recorded before the answer is given, so a refused opening shows up in
            // the list as well.
            opened << folder;
            co_return openAnswer;
        };
        h.setSessionPassword = [this](QString password, QString folder) { session = {password, folder}; };
        h.clearSessionPasswordFor = [this](QString) { session.reset(); };
        h.writeVaultLabel = [](QString, QString) -> QCoro::Task<void> { co_return; };
        // Plays the user at the password prompt. Each typed password goes through the join's own
        // check: a returned text is the refusal to show, no text means accepted. With the default
        // list, "guess" is refused and the second one ends the loop. Running out of passwords
        // answers like a cancelled prompt.
        h.askVaultPassword = [this](QString, std::optional<QString>, VaultPasswordCheck check)
            -> QCoro::Task<std::optional<QString>> {
            // The loop is suspended during each check, so the list must stay unchanged until the
            // prompt has been answered.
            for (const QString &typed : typedPasswords) {
                const std::optional<QString> problem = co_await check(typed);
                checkAnswers << problem.value_or(QStringLiteral("<accepted>"));
                if (!problem)
                    co_return typed;
            }
            co_return std::nullopt;
        };
        h.startSync = [this](QString folder) { syncStarted << folder; };
        return h;
    }
    CloudSyncWizardResult webdavResult() const {
        CloudSyncWizardResult r;
        r.provider = QStringLiteral("webdav");
        r.url = server.davUrl();
        r.username = server.user();
        r.password = server.password();
        r.vault.vaultId = kVaultId;
        r.vault.displayName = QStringLiteral("Vault cccccccc");
        r.vault.isEncrypted = true;
        // The path ends in the vault id, not in a readable name, which leaves the join to rename
        // the folder once it knows a better one.
        r.localPath = QDir(vaultsRoot()).filePath(kVaultId);
        return r;
    }
    // Gives null when there is no panel, no such button, or a button that is hidden. One call can
    // thus be polled until a button appears, and can also prove that it has gone.
    QPushButton *overlayButton(CloudSyncJoin &join, const char *name) const {
        auto *panel = join.overlay().panel();
        auto *b = panel ? panel->findChild<QPushButton *>(QString::fromLatin1(name)) : nullptr;
        return b && b->isVisible() ? b : nullptr;
    }

    std::unique_ptr<QObject> l10nRoot;
    std::shared_ptr<MemoryKeychainBackend> keychain;
    test::ApacheDavServer server;
    QTemporaryDir dir;
    std::unique_ptr<SettingsService> settingsService;
    std::unique_ptr<UnlockThrottle> throttle;
    AppSettings settings;
    QWidget window;
    QStringList opened, syncStarted, checkAnswers;
    QStringList typedPasswords{QStringLiteral("guess"), kVaultPassword};
    bool openAnswer = true;
    std::optional<std::pair<QString, QString>> session;
};

} // namespace

TEST_F(CloudSyncJoinTest, JoinsStoresThePasswordInTheKeychainOnlyAndOpensASafelyNamedFolder) {
    seedEncryptedVault(QStringLiteral("Work: ../notes"));
    CloudSyncJoin join(hooks());
    // The task runs on to the final page and then waits for a click, so waiting for it right here
    // would time out. The order is always: start, wait for the button, click, then wait for the
    // task.
    auto task = join.handleCloudSyncResult(webdavResult());
    ASSERT_TRUE(test::waitUntil([&] { return overlayButton(join, "joinStartUsing") != nullptr; }, 30s))
        << "answers: " << checkAnswers.join(QLatin1Char('|')).toStdString();
    QTest::mouseClick(overlayButton(join, "joinStartUsing"), Qt::LeftButton);
    test::wait(task, 10s);

    // The wrong vault password was refused with the flow's message, the right one accepted.
    EXPECT_EQ(checkAnswers, (QStringList{QStringLiteral("Incorrect password. Please try again."),
                                         QStringLiteral("<accepted>")}));
    // The folder took the label's safe form.
    const QString folder = QDir(vaultsRoot()).filePath(QStringLiteral("Work ..notes"));
    // The label "Work: ../notes" loses its colon and its slash and becomes "Work ..notes", a
    // single folder name that cannot lead out of the vaults root.
    ASSERT_EQ(opened, QStringList{folder});
    EXPECT_EQ(syncStarted, QStringList{folder});
    // One folder in the root proves that the folder named after the id was renamed, not copied.
    EXPECT_EQ(QDir(vaultsRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QStringLiteral("Work ..notes")});
    EXPECT_EQ(readAll(folder + QStringLiteral("/mk.json")),
              readAll(server.davRoot() + QStringLiteral("/QuenVaults/") + kVaultId + QStringLiteral("/mk.json")));
    // The identity stays the id used on the server, even though the local folder now has another
    // name.
    EXPECT_EQ(readAll(folder + QStringLiteral("/.sync/active_vault_id")), kVaultId.toUtf8());
    const sync::VaultSyncConfig config = sync::VaultSyncConfig::loadSync(folder);
    EXPECT_TRUE(config.enabled);
    EXPECT_EQ(config.intervalSeconds, 300);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->first, kVaultPassword);

    // The sync password is in the keychain under its account, and nowhere in the settings file.
    const QString account = server.davUrl() + QLatin1Char('|') + server.user();
    // The presence is asserted first because the lookup on the next line throws for a missing key.
    ASSERT_TRUE(keychain->items.count(sync::SyncKeychain::keyFor(account)));
    EXPECT_EQ(keychain->items.at(sync::SyncKeychain::keyFor(account)), server.password());
    const QByteArray file = readAll(settingsService->filePath());
    // An unreadable file would read as empty and pass the search for the password below without
    // proving anything.
    ASSERT_FALSE(file.isEmpty());
    EXPECT_FALSE(file.contains(server.password().toUtf8()));
    const AppSettings stored = test::wait(settingsService->loadApp());
    EXPECT_EQ(stored.syncProvider, QStringLiteral("webdav"));
    EXPECT_EQ(stored.webdavUrl, server.davUrl());
    EXPECT_EQ(stored.webdavUser, server.user());
    EXPECT_FALSE(overlayButton(join, "joinStartUsing"));
}

TEST_F(CloudSyncJoinTest, FailuresAreShownAndCleanUpOnlyWhatTheJoinMade) {
    // The first three flags set up the failure; the last two fields describe what must be on disk
    // afterwards.
    struct Case {
        const char *name;
        bool seed;
        bool keychainFails;
        bool openFails;
        bool folderSurvives; // the created folder (empty before the join) stays
        QStringList leftInFolder;
    };
    const QList<Case> cases = {
        // No key file on the server: failure at connect with a retry, folder kept as created.
        {"no key file", false, false, false, true, {}},
        // The vault does not open: its artefacts are removed again.
        {"open fails", true, false, true, true, {}},
        // No keychain: nothing is created at all.
        {"keychain unavailable", true, true, false, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The server and the folders live as long as the test, so both sides are emptied before
        // each case, or a vault seeded earlier would supply the key file that the first case needs
        // to be missing.
        QDir(vaultsRoot()).removeRecursively();
        QDir().mkpath(vaultsRoot());
        QDir(server.davRoot() + QStringLiteral("/QuenVaults")).removeRecursively();
        if (c.seed)
            seedEncryptedVault(QStringLiteral("Label"));
        keychain->failing = c.keychainFails;
        openAnswer = !c.openFails;
        opened.clear();
        QStringList dialogs;
        CloudJoinHooks h = hooks();
        // Records the title and answers as if the dialog had been dismissed. A case that fails
        // before the overlay is shown reports through this dialog instead.
        h.resultDialog = [&dialogs](QString title, QString, QList<SyncResultButton>)
            -> QCoro::Task<std::optional<QVariant>> {
            dialogs << title;
            co_return std::nullopt;
        };
        CloudSyncJoin join(std::move(h));
        const CloudSyncWizardResult r = webdavResult();
        auto task = join.handleCloudSyncResult(r);
        // Without a keychain the join stops before there is an overlay to close, so the task has
        // to end without a click. The other two cases wait on "joinClose".
        if (!c.keychainFails) {
            ASSERT_TRUE(test::waitUntil([&] { return overlayButton(join, "joinClose") != nullptr; }, 30s));
            // A retry is demanded just for the missing key file; for the vault that does not open,
            // the test leaves the question open.
            if (!c.seed)
                EXPECT_TRUE(overlayButton(join, "joinRetry"));
            QTest::mouseClick(overlayButton(join, "joinClose"), Qt::LeftButton);
        }
        test::wait(task, 10s);
        EXPECT_EQ(dialogs.isEmpty(), !c.keychainFails);
        // The list is filled in exactly one case, the refused opening; the other two must stop
        // before the vault is opened.
        EXPECT_TRUE(opened.isEmpty() == !c.openFails);
        EXPECT_FALSE(session) << "a failed join keeps no session password";
        // By the time the opening fails, the folder has already been renamed to "Label". The other
        // two cases end before the label is known, so their folder is looked for under the id.
        const QString folderAfter = c.openFails ? QDir(vaultsRoot()).filePath(QStringLiteral("Label")) : r.localPath;
        EXPECT_EQ(QFileInfo(folderAfter).isDir(), c.folderSurvives);
        // Hidden entries are listed too, so a .sync folder left behind would fail the comparison.
        if (c.folderSurvives)
            EXPECT_EQ(QDir(folderAfter).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), c.leftInFolder);
        EXPECT_TRUE(keychain->items.empty() || !c.keychainFails);
        keychain->items.clear();
        keychain->failing = false;
    }
}

TEST_F(CloudSyncJoinTest, ASharedFolderVaultJoinsThroughTheFolderAndBecomesTheSyncMethod) {
    // An unencrypted vault in a shared sync folder: no password asked, the folder's client
    // downloads, and the sync method becomes that folder.
    QTemporaryDir shared;
    const QString id = QStringLiteral("vault-x");
    ASSERT_TRUE(QDir(shared.path()).mkpath(id + QStringLiteral("/notes")));
    // With nothing typed, a prompt would be answered as cancelled and the join could not reach its
    // last page.
    typedPasswords.clear();
    CloudSyncWizardResult r;
    r.provider = QStringLiteral("local_folder");
    r.localFolderPath = shared.path();
    r.vault.vaultId = id;
    r.vault.displayName = QStringLiteral("Vault vault-x");
    r.vault.isEncrypted = false;
    r.localPath = QDir(vaultsRoot()).filePath(id);
    CloudSyncJoin join(hooks());
    auto task = join.handleWizardResult(r);
    ASSERT_TRUE(test::waitUntil([&] { return overlayButton(join, "joinStartUsing") != nullptr; }, 30s));
    QTest::mouseClick(overlayButton(join, "joinStartUsing"), Qt::LeftButton);
    test::wait(task, 10s);
    EXPECT_TRUE(checkAnswers.isEmpty());
    EXPECT_FALSE(session);
    // There is no sealed label to read here, so the folder named after the id takes the display
    // name from the wizard's result.
    const QString folder = QDir(vaultsRoot()).filePath(QStringLiteral("Vault vault-x"));
    EXPECT_EQ(opened, QStringList{folder});
    EXPECT_EQ(readAll(folder + QStringLiteral("/.sync/active_vault_id")), id.toUtf8());
    const AppSettings stored = test::wait(settingsService->loadApp());
    EXPECT_EQ(stored.syncProvider, QStringLiteral("local_folder"));
    EXPECT_EQ(stored.localFolderPath, shared.path());
    // A shared folder needs no sign-in, so nothing may be stored in the keychain.
    EXPECT_TRUE(keychain->items.empty());
}

TEST_F(CloudSyncJoinTest, AVaultAlreadyOnThisDeviceIsOpenedOrClonedOnlyWhenAsked) {
    seedEncryptedVault(QStringLiteral("Label"));
    const QString existing = QDir(vaultsRoot()).filePath(QStringLiteral("Mine"));
    ASSERT_TRUE(QDir().mkpath(existing));
    struct Case {
        QVariant answer;
        QStringList opened;
    };
    for (const Case &c : {Case{QStringLiteral("open"), {existing}}, Case{QStringLiteral("cancel"), {}}}) {
        SCOPED_TRACE(c.answer.toString().toStdString());
        opened.clear();
        QStringList messages;
        CloudJoinHooks h = hooks();
        h.localVaultDirs = [existing]() -> QCoro::Task<QStringList> { co_return QStringList{existing}; };
        // The existing folder reports the same id as the vault to be joined, which is how the join
        // recognises it under its own name "Mine".
        h.fingerprintOf = [existing](QString folder) { return folder == existing ? kVaultId : QString(); };
        // Title and message are recorded as one text, so a single check covers both and the list's
        // size shows that the question came once.
        h.resultDialog = [&messages, answer = c.answer](QString title, QString message, QList<SyncResultButton>)
            -> QCoro::Task<std::optional<QVariant>> {
            messages << title + QLatin1Char('|') + message;
            co_return answer;
        };
        CloudSyncJoin join(std::move(h));
        // No overlay button is clicked: the answer to the dialog alone has to bring the task to
        // its end.
        test::wait(join.handleCloudSyncResult(webdavResult()), 20s);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith(QStringLiteral("You already have this vault|\"Mine\" is the same vault")))
            << messages[0].toStdString();
        EXPECT_EQ(opened, c.opened);
        // Neither answer may leave a folder for a second copy behind.
        EXPECT_FALSE(QFileInfo::exists(webdavResult().localPath));
    }
}

// The whole road with typed text and clicks: the wizard tests the server, lists the vault,
// proposes a safe folder, and the join fills and opens that folder.
TEST_F(CloudSyncJoinTest, TheWizardsAnswerJoinsTheVaultEndToEnd) {
    seedEncryptedVault(QStringLiteral("Work"));
    {
        // The wizard lists what the registry on the server holds, so the vault is registered
        // through a client of its own. Seeding the files alone would not supply the display name
        // used below.
        auto root = std::make_shared<sync::WebDavClient>(server.davUrl() + QStringLiteral("QuenVaults/"),
                                                         server.password(), server.user());
        sync::VaultMetadata meta;
        meta.vaultId = kVaultId;
        meta.displayName = QStringLiteral("Work: notes/2026");
        meta.createdAt = QDateTime::currentDateTimeUtc();
        meta.isEncrypted = true;
        test::wait(sync::CloudRegistry(root).registerVault(meta), 10s);
        root->close();
    }
    CloudSyncWizardInputs inputs;
    inputs.vaultsRoot = vaultsRoot();
    CloudSyncWizardDialog wizard(inputs);
    std::optional<CloudSyncWizardResult> answer;
    QObject::connect(&wizard, &CloudSyncWizardDialog::finished, [&](std::optional<CloudSyncWizardResult> r) { answer = r; });
    wizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    // Focus comes first, then single key events, so the fields go through the same editing steps
    // as with a user, including what they do when focus leaves them.
    const auto typeInto = [&](const char *name, const QString &text) {
        auto *edit = wizard.findChild<QLineEdit *>(QString::fromLatin1(name));
        ASSERT_TRUE(edit);
        edit->setFocus();
        QTest::keyClicks(edit, text);
    };
    const auto click = [&](const QString &name) {
        auto *w = wizard.findChild<QWidget *>(name);
        ASSERT_TRUE(w && w->isVisible()) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    };
    typeInto("wizardUrl", server.davUrl());
    typeInto("wizardUser", server.user());
    typeInto("wizardPassword", server.password());
    click(QStringLiteral("wizardForward"));
    // The first forward click starts a test of the server, so the step changes later and has to be
    // waited for. The clicks after it act at once.
    ASSERT_TRUE(test::waitUntil([&] { return wizard.state().step == 1; }, 15s));
    click(QStringLiteral("wizardVault_") + kVaultId);
    click(QStringLiteral("wizardForward"));
    // The first of these two clicks leaves the vault list, the second accepts the proposed folder
    // and ends the wizard with its answer.
    click(QStringLiteral("wizardForward"));
    ASSERT_TRUE(answer);
    const QString folder = answer->localPath;
    EXPECT_EQ(QFileInfo(folder).absolutePath(), QFileInfo(vaultsRoot()).absoluteFilePath());
    // The registered name "Work: notes/2026" loses its colon and slash, so it stays one folder
    // directly below the vaults root.
    EXPECT_EQ(QFileInfo(folder).fileName(), QStringLiteral("Work notes2026"));

    CloudSyncJoin join(hooks());
    auto task = join.handleWizardResult(*answer);
    ASSERT_TRUE(test::waitUntil([&] { return overlayButton(join, "joinStartUsing") != nullptr; }, 30s));
    QTest::mouseClick(overlayButton(join, "joinStartUsing"), Qt::LeftButton);
    test::wait(task, 10s);
    // The folder proposed by the wizard is kept, although the sealed label is just "Work". In the
    // first test, where the path ended in the vault id, the label replaced it.
    EXPECT_EQ(opened, QStringList{folder});
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/mk.json")).isFile());
    EXPECT_EQ(readAll(folder + QStringLiteral("/.sync/active_vault_id")), kVaultId.toUtf8());
    // Leaving the wizard's address field took the trailing "/" off the typed address.
    const QString account = server.davUrl().chopped(1) + QLatin1Char('|') + server.user();
    // The lookup throws for a missing key, so an account built from a differently written address
    // fails the test here.
    EXPECT_EQ(keychain->items.at(sync::SyncKeychain::keyFor(account)), server.password());
    EXPECT_FALSE(readAll(settingsService->filePath()).contains(server.password().toUtf8()));
}
