// Extra WebDAV endpoints over real Apache servers with mod_dav on 127.0.0.1: the primary on
// one server, "also sync to" a second one. After a round the second server holds the same
// encrypted files; an endpoint that answers 500 shows its error on the board while the
// primary keeps syncing; the endpoint's password comes from the secure store only.
#include "core/keychain/keychain.h"
#include "core/sync/connection_profiles.h"
#include "core/sync/secondary_leg_status.h"
#include "core/sync/secondary_sync_legs.h"
#include "core/sync/sync_binding.h"
#include "core/sync/sync_controller.h"
#include "core/sync/vault_sync_service.h"
#include "support/apache_dav_server.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "utils/clock.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTemporaryDir>

namespace zd::sync {
namespace {

using namespace std::chrono_literals;

// Runs the extra endpoints against two local Apache servers and reads the results straight from
// the servers' folders on disk. The fixture plays one device whose vault folder, settings,
// preferences and keychain outlive the controller, so building a new controller acts like a
// restart of the app. A test writes profiles, bindings and secrets first, then configures, then
// polls the board until the walk has settled. Qt's log output is captured for the test that
// searches it for passwords; messages can come from several threads, so this mutex guards the
// list.
QMutex g_davLegLogMutex;
QStringList g_davLegLog;
QtMessageHandler g_davLegPrevious = nullptr;

// Keeps each Qt message and passes it on to the handler installed before. The lock covers only the
// append, so other threads that log don't have to wait for the older handler's output.
void davLegCapture(QtMsgType type, const QMessageLogContext &context, const QString &msg) {
    {
        QMutexLocker lock(&g_davLegLogMutex);
        g_davLegLog.append(msg);
    }
    if (g_davLegPrevious)
        g_davLegPrevious(type, context, msg);
}

void davPut(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray davGet(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every file below `root`, relative path → bytes.
QMap<QString, QByteArray> davTree(const QString &root) {
    QMap<QString, QByteArray> out;
    // Hidden is needed to list dot files as well, and Subdirectories makes the walk recursive. The
    // keys are paths relative to root, so the trees of two servers can be compared key by key.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.insert(QDir(root).relativeFilePath(path), davGet(path));
    }
    return out;
}

ConnectionProfile davProfile(const QString &id, const QString &name, const QString &url, const QString &user) {
    ConnectionProfile p;
    p.id = id;
    p.kind = ConnectionKind::webdav;
    p.name = name;
    p.url = url;
    p.user = user;
    return p;
}

// The binding names the profile by its id and holds no address or user. Those come from the
// profile, and the password from the secure store under the same id.
SyncBinding davBinding(const QString &profileId) {
    SyncBinding b;
    b.provider = QStringLiteral("webdav");
    b.connectionProfileId = profileId;
    return b;
}

class SecondarySyncWebDavTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(m_primary.start(&error)) << "cannot start Apache with mod_dav: " << error.toStdString();
        ASSERT_TRUE(m_second.start(&error)) << "cannot start a second Apache: " << error.toStdString();
        ASSERT_TRUE(m_tmp.isValid());
        // Puts an in-memory keychain in place before a secret is written, so the tests neither
        // read nor change the machine's own.
        setKeychainBackendForTesting(m_keychain);
        {
            QMutexLocker lock(&g_davLegLogMutex);
            g_davLegLog.clear();
        }
        // The list is emptied before the handler goes in, so a test searches only its own
        // messages. The former handler is kept for passing messages on and for TearDown.
        g_davLegPrevious = qInstallMessageHandler(davLegCapture);

        m_dir = m_tmp.path() + QStringLiteral("/A");
        davPut(m_dir + QStringLiteral("/index.json.enc"), "local index");
        davPut(m_dir + QStringLiteral("/.sync/active_vault_id"), "v1");
        VaultSyncConfig vc;
        vc.enabled = true;
        test::wait(vc.save(m_dir));
        m_settings.syncProvider = QStringLiteral("webdav");
        m_settings.webdavUrl = m_primary.davUrl();
        m_settings.webdavUser = m_primary.user();
    }
    void TearDown() override {
        // The controller goes first, while the keychain and the log capture it may still use are
        // in place.
        m_controller.reset();
        qInstallMessageHandler(g_davLegPrevious);
        setKeychainBackendForTesting(nullptr);
    }

    void makeController() {
        // Destroys the old controller before the new one is built, so two never work on the same
        // vault folder and board at once.
        m_controller.reset();
        SyncControllerConfig c;
        c.getSettings = [this] { return m_settings; };
        c.getVaultDir = [this] { return std::optional<QString>(m_dir); };
        c.getVaultKey = [this] { return std::optional<crypto::SecretKey>(m_key); };
        c.apply.onExternalNoteSwap = [](QString, std::optional<QByteArray>) -> QCoro::Task<void> { co_return; };
        c.readPreference = [this](const QString &k) -> std::optional<QString> {
            if (!m_prefs.contains(k))
                return std::nullopt;
            return m_prefs.value(k);
        };
        c.writePreference = [this](const QString &k, const QString &v) { m_prefs.insert(k, v); };
        // readPassword answers for the primary alone, under the key url|user. A leg that asked it
        // for the second server's password would get none, so a leg that logs in there must have
        // its secret from the keychain.
        const QString expectedKey = m_primary.davUrl() + QLatin1Char('|') + m_primary.user();
        const QString password = m_primary.password();
        c.readPassword = [expectedKey, password](QString key) -> QCoro::Task<std::optional<QString>> {
            if (key != expectedKey)
                co_return std::nullopt;
            co_return password;
        };
        c.clock = &m_clock;
        c.status = &m_status;
        c.legBoard = &m_board;
        m_controller = std::make_unique<SyncController>(c);
    }

    std::optional<SecondaryLegStatus> statusOf(const QString &label) const {
        for (const SecondaryLegStatus &s : m_board.statuses())
            if (s.label == label)
                return s;
        return std::nullopt;
    }
    // A leg counts as settled once it has either a success or an error, so a failing endpoint ends
    // the wait too; waiting for successes alone would time out on the broken one.
    bool walked(int legs) const {
        int settled = 0;
        for (const SecondaryLegStatus &s : m_board.statuses())
            if (s.lastSuccessAt || s.lastError)
                ++settled;
        return settled >= legs && !m_controller->secondaryLegs().running();
    }

    test::ApacheDavServer m_primary;
    test::ApacheDavServer m_second;
    QTemporaryDir m_tmp;
    std::shared_ptr<MemoryKeychainBackend> m_keychain = std::make_shared<MemoryKeychainBackend>();
    ManualClock m_clock;
    crypto::SecretKey m_key{QByteArray(32, '\x21')};
    QString m_dir;
    AppSettings m_settings;
    QHash<QString, QString> m_prefs;
    SyncStatusService m_status;
    SecondaryLegStatusBoard m_board;
    std::unique_ptr<SyncController> m_controller;
};

TEST_F(SecondarySyncWebDavTest, TheSecondServerGetsTheSameFilesAndAFailingOneShowsItsError) {
    // A profile without a stored secret comes first and resolves to the same endpoint as the
    // good one: it is skipped, and the good one still becomes a leg.
    const QList<ConnectionProfile> profiles = {
        davProfile(QStringLiteral("nokey"), QStringLiteral("No key"), m_second.davUrl(), m_second.user()),
        davProfile(QStringLiteral("nas"), QStringLiteral(" Home NAS "), m_second.davUrl(), m_second.user()),
        davProfile(QStringLiteral("bad"), QStringLiteral("Broken"), m_second.brokenUrl(), m_second.user()),
        davProfile(QStringLiteral("same"), QStringLiteral("Primary again"), m_primary.davUrl(), m_primary.user()),
    };
    // Of the four profiles two become legs: nokey lacks a secret and same is the primary, which
    // leaves nas and bad.
    m_settings = withProfiles(m_settings, profiles);
    m_settings = withSyncBindings(m_settings, {davBinding(QStringLiteral("nokey")), davBinding(QStringLiteral("nas")),
                                               davBinding(QStringLiteral("bad")), davBinding(QStringLiteral("same"))});
    // No secret is written for nokey. The one for same is the primary's right password, so that
    // binding is dropped for being the same endpoint and not for lacking a password.
    test::wait(ConnectionSecretStorage::write(QStringLiteral("nas"), m_second.password()));
    test::wait(ConnectionSecretStorage::write(QStringLiteral("bad"), m_second.password()));
    test::wait(ConnectionSecretStorage::write(QStringLiteral("same"), m_primary.password()));
    davPut(m_dir + QStringLiteral("/notes/n1.json.enc"), "sealed words");
    davPut(m_dir + QStringLiteral("/attachments/a1.bin.enc"), QByteArray(70'000, '\x7f'));
    makeController();

    test::wait(m_controller->configureSyncForCurrentVault(), 60s);
    ASSERT_NE(m_controller->service(), nullptr);
    ASSERT_EQ(m_controller->secondaryLegs().count(), 2);
    ASSERT_TRUE(test::waitUntil([&] { return walked(2); }, 60s));
    // A failing leg must not turn the primary's own state into an error.
    EXPECT_EQ(m_status.status().state, SyncState::synced) << m_status.status().errorText.toStdString();
    ASSERT_EQ(m_board.statuses().size(), 2);

    // The profile's name has a space at each end; the label on the board is trimmed.
    const std::optional<SecondaryLegStatus> nas = statusOf(QStringLiteral("Home NAS"));
    ASSERT_TRUE(nas.has_value());
    EXPECT_TRUE(nas->lastSuccessAt.has_value());
    EXPECT_FALSE(nas->lastError.has_value()) << nas->lastError.value_or(QString()).toStdString();
    const std::optional<SecondaryLegStatus> bad = statusOf(QStringLiteral("Broken"));
    ASSERT_TRUE(bad.has_value());
    ASSERT_TRUE(bad->lastError.has_value());
    EXPECT_TRUE(bad->lastError->contains(QStringLiteral("500"))) << bad->lastError->toStdString();
    EXPECT_LE(bad->lastError->size(), 120);
    EXPECT_FALSE(bad->lastSuccessAt.has_value());

    // The second server holds the same stored files as the primary.
    const QString onPrimary = m_primary.davRoot() + QStringLiteral("/QuenVaults/v1");
    const QString onSecond = m_second.davRoot() + QStringLiteral("/QuenVaults/v1");
    EXPECT_EQ(davGet(onSecond + QStringLiteral("/notes/n1.json.enc")), QByteArray("sealed words"));
    EXPECT_EQ(davGet(onSecond + QStringLiteral("/attachments/a1.bin.enc")), QByteArray(70'000, '\x7f'));
    QMap<QString, QByteArray> primaryFiles = davTree(onPrimary);
    QMap<QString, QByteArray> secondFiles = davTree(onSecond);
    // value() gives an empty array for a missing file, so two missing ones would compare equal;
    // the exact checks above rule that out.
    for (const QString &name : {QStringLiteral("notes/n1.json.enc"), QStringLiteral("attachments/a1.bin.enc")})
        EXPECT_EQ(primaryFiles.value(name), secondFiles.value(name)) << name.toStdString();
    const QByteArray index = secondFiles.value(QStringLiteral("index.json"));
    // Has to come first: a missing index would read as empty and pass the file name check below.
    ASSERT_FALSE(index.isEmpty());
    EXPECT_FALSE(index.contains("n1.json.enc")) << "the second server's index is in the clear";

    // The passwords reach neither the settings, the logs nor the status files.
    const QByteArray settingsText = QByteArray::fromStdString(m_settings.toJson().dump());
    // Gathers the places where a password could end up: settings, activity log, the status file of
    // each leg and the captured Qt messages.
    std::vector<QByteArray> stored = {settingsText, davGet(m_dir + QStringLiteral("/.sync/activity.json"))};
    for (const SecondaryLegStatus &s : m_board.statuses())
        stored.push_back(davGet(secondaryLegStatusFile(m_dir, s.fp)));
    {
        QMutexLocker lock(&g_davLegLogMutex);
        stored.push_back(g_davLegLog.join(QLatin1Char('\n')).toUtf8());
        // These two messages show that the capture worked and why two bindings were dropped: the
        // first belongs to nokey, the second to same.
        EXPECT_TRUE(g_davLegLog.join(QLatin1Char('\n')).contains(QStringLiteral("missing url/user/password")));
        EXPECT_TRUE(g_davLegLog.join(QLatin1Char('\n')).contains(QStringLiteral("equals primary")));
    }
    for (const QByteArray &text : stored) {
        EXPECT_FALSE(text.contains(m_second.password().toUtf8()));
        EXPECT_FALSE(text.contains(m_primary.password().toUtf8()));
    }

    // The primary keeps syncing while the broken endpoint keeps failing.
    davPut(m_dir + QStringLiteral("/notes/n2.json.enc"), "more words");
    // Puts the first walk 301 s back, so both legs are due again; within the gap n2 would reach
    // the primary but not the second server.
    m_clock.advance(SecondarySyncLegs::kMinGapMs + 1000);
    ASSERT_EQ(test::wait(m_controller->runSyncCycle(), 60s), SyncCycleOutcome::ok);
    EXPECT_EQ(m_status.status().state, SyncState::synced);
    EXPECT_EQ(davGet(onPrimary + QStringLiteral("/notes/n2.json.enc")), QByteArray("more words"));
    ASSERT_TRUE(test::waitUntil(
        [&] { return davGet(onSecond + QStringLiteral("/notes/n2.json.enc")) == QByteArray("more words"); }, 60s));
    // n2 arrives with the first leg's round; the walk has to end before the broken endpoint's
    // status is looked at.
    ASSERT_TRUE(test::waitUntil([&] { return !m_controller->secondaryLegs().running(); }, 30s));
    EXPECT_TRUE(statusOf(QStringLiteral("Broken"))->lastError.has_value());
    EXPECT_EQ(m_status.status().state, SyncState::synced);
}

TEST_F(SecondarySyncWebDavTest, ARenamedProfileRenewsConfiguredAtAndKeepsTheLastSuccess) {
    m_settings = withProfiles(m_settings, {davProfile(QStringLiteral("nas"), QStringLiteral("Home NAS"),
                                                      m_second.davUrl(), m_second.user())});
    m_settings = withSyncBindings(m_settings, {davBinding(QStringLiteral("nas"))});
    test::wait(ConnectionSecretStorage::write(QStringLiteral("nas"), m_second.password()));
    davPut(m_dir + QStringLiteral("/notes/n1.json.enc"), "sealed words");
    makeController();
    test::wait(m_controller->configureSyncForCurrentVault(), 60s);
    ASSERT_TRUE(test::waitUntil([&] { return walked(1); }, 60s));
    const SecondaryLegStatus first = m_board.statuses().first();
    ASSERT_TRUE(first.lastSuccessAt.has_value());

    // Same label on the next start: both times stay.
    m_clock.advance(3'600'000);
    makeController();
    // Folder, keychain and preferences stay, only the controller is new. The old one must have
    // emptied the shared board, so the entry seen after configuring is built from the status file.
    EXPECT_TRUE(m_board.statuses().isEmpty());
    test::wait(m_controller->configureSyncForCurrentVault(), 60s);
    ASSERT_EQ(m_board.statuses().size(), 1);
    // The clock is an hour further on, so an equal configuredAt means that the stored value was
    // kept and not set anew.
    EXPECT_EQ(m_board.statuses().first().configuredAt, first.configuredAt);
    ASSERT_TRUE(test::waitUntil([&] { return walked(1); }, 60s));
    const SecondaryLegStatus second = m_board.statuses().first();
    ASSERT_TRUE(second.lastSuccessAt.has_value());
    // Strictly later: a time merely loaded from disk would be equal, so this proves a new success
    // after the restart.
    EXPECT_GT(*second.lastSuccessAt, *first.lastSuccessAt);

    // A new name: set up afresh under it, the last success carried over.
    m_clock.advance(3'600'000);
    m_controller.reset();
    // Id, address and user stay the same, so the secret stored under nas still fits; only the name
    // differs.
    m_settings = withProfiles(m_settings, {davProfile(QStringLiteral("nas"), QStringLiteral("Office NAS"),
                                                      m_second.davUrl(), m_second.user())});
    makeController();
    // Taken after the advance. The clock stands still while configuring runs, so the renewed
    // configuredAt must match to the millisecond.
    const qint64 startedAt = m_clock.nowMs();
    test::wait(m_controller->configureSyncForCurrentVault(), 60s);
    ASSERT_EQ(m_board.statuses().size(), 1);
    const SecondaryLegStatus renamed = m_board.statuses().first();
    EXPECT_EQ(renamed.label, QStringLiteral("Office NAS"));
    EXPECT_EQ(renamed.configuredAt.toMSecsSinceEpoch(), startedAt);
    EXPECT_TRUE(renamed.lastSuccessAt.has_value());
    // The renewed status is on disk under the new label, the success kept.
    const std::optional<SecondaryLegStatus> onDisk =
        test::wait(loadSecondaryLegStatus(m_dir, renamed.fp));
    ASSERT_TRUE(onDisk.has_value());
    EXPECT_EQ(onDisk->label, QStringLiteral("Office NAS"));
    EXPECT_TRUE(onDisk->lastSuccessAt.has_value());
}

} // namespace
} // namespace zd::sync
