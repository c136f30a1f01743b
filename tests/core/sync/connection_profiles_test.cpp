// Saved WebDAV and AI accounts: records, activation per slot, the one-time migration of
// single-account settings and the keychain entries behind them.
#include "core/ai/ai_secret_storage.h"
#include "core/crypto/crypto.h"
#include "core/keychain/keychain.h"
#include "core/settings/app_settings.h"
#include "core/sync/connection_profiles.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::sync;
using Json = nlohmann::ordered_json;

namespace {

// Puts an in-memory keychain behind the static keychain calls, so the tests can read and set
// entries directly in store. gtest builds a new fixture for each test, so entries don't carry
// over.
class ConnectionProfilesTest : public ::testing::Test {
protected:
    void SetUp() override { setKeychainBackendForTesting(store); }
    // The backend is set outside the fixture; without this reset later tests could go on using
    // this test's store.
    void TearDown() override { setKeychainBackendForTesting(nullptr); }
    std::shared_ptr<MemoryKeychainBackend> store = std::make_shared<MemoryKeychainBackend>();

    // Gives no value when the entry is absent, which is not the same as an entry holding an empty
    // string. The check for a deleted secret relies on that.
    std::optional<QString> item(const QString &key) const {
        const auto it = store->items.find(key);
        return it == store->items.end() ? std::nullopt : std::optional<QString>(it->second);
    }
};

ConnectionProfile webdavProfile(const QString &id, const QString &url, const QString &user) {
    ConnectionProfile p;
    p.id = id;
    p.kind = ConnectionKind::webdav;
    p.name = QStringLiteral("Server");
    p.url = url;
    p.user = user;
    p.providerType = QStringLiteral("webdav");
    return p;
}

} // namespace

TEST(ConnectionProfile, ReadsOnlyWellFormedEntries) {
    AppSettings s;
    // Five entries in, two out: a blank id, the unknown kind ftp and an absent kind are each
    // dropped without stopping the read. Id and url are trimmed, so c comes back without its
    // spaces, and a null name reads as empty.
    s.connectionProfiles = {
        JsonBox(Json{{"id", "  "}, {"kind", "webdav"}}),
        JsonBox(Json{{"id", "a"}, {"kind", "ftp"}}),
        JsonBox(Json{{"id", "b"}}),
        JsonBox(Json{{"id", " c "}, {"kind", "webdav"}, {"url", " https://h/ "}, {"skipCertVerification", "true"}}),
        JsonBox(Json{{"id", "d"}, {"kind", "ai"}, {"providerType", "openai"}, {"model", "m"}, {"name", nullptr}}),
    };
    const QList<ConnectionProfile> profiles = profilesOf(s);
    ASSERT_EQ(profiles.size(), 2);
    EXPECT_EQ(profiles[0].id, QStringLiteral("c"));
    EXPECT_EQ(profiles[0].url, QStringLiteral("https://h/"));
    EXPECT_FALSE(profiles[0].skipCertVerification) << "only the JSON value true counts";
    EXPECT_EQ(profiles[1].kind, ConnectionKind::ai);
    EXPECT_TRUE(profiles[1].name.isEmpty());
    EXPECT_THROW(ConnectionProfile::fromJson(Json{{"id", "e"}, {"kind", "ai"}, {"url", 3}}), std::invalid_argument);

    // Written with all eight members, read back equal; copyWith never changes the kind,
    // provider type or model.
    const Json json = profiles[1].toJson();
    EXPECT_EQ(json.size(), 8u);
    EXPECT_EQ(ConnectionProfile::fromJson(json), profiles[1]);
    const ConnectionProfile renamed = profiles[1].copyWith(QStringLiteral("new"), std::nullopt, std::nullopt, true);
    EXPECT_EQ(renamed.name, QStringLiteral("new"));
    EXPECT_EQ(renamed.kind, ConnectionKind::ai);
    EXPECT_EQ(renamed.model, QStringLiteral("m"));
    EXPECT_EQ(renamed.id, QStringLiteral("d"));
    EXPECT_FALSE(renamed.toString().contains(QStringLiteral("openai")));
}

TEST(ConnectionProfile, KeychainKeysAndCredentialStep) {
    // URL and user are trimmed and joined with a bar. A trailing slash is kept, so the same
    // address with and without it gives two different accounts, and a secret stored under one
    // isn't found under the other.
    EXPECT_EQ(legacyWebdavKeychainKey(QStringLiteral(" https://h/dav "), QStringLiteral(" ann ")),
              QStringLiteral("https://h/dav|ann"));
    EXPECT_NE(legacyWebdavKeychainKey(QStringLiteral("https://h/dav/"), QStringLiteral("ann")),
              legacyWebdavKeychainKey(QStringLiteral("https://h/dav"), QStringLiteral("ann")));
    // The account is hashed with sync: in front, so neither URL nor user name is readable in the
    // entry's key.
    EXPECT_EQ(SyncKeychain::keyFor(QStringLiteral("u|a")),
              QStringLiteral("sync_pwd_") + crypto::sha256Hex(QByteArray("sync:u|a")));
    EXPECT_EQ(ConnectionSecretStorage::keyFor(QStringLiteral("x")), QStringLiteral("cp:x"));

    // The first password wins over the second, and a single space is enough for that. An empty one
    // falls back to the second, and two empty ones give no value.
    EXPECT_EQ(resolveEffectiveSyncPassword(QStringLiteral(" "), QStringLiteral("s")), std::optional<QString>(QStringLiteral(" ")));
    EXPECT_EQ(resolveEffectiveSyncPassword(QString(), QStringLiteral("s")), std::optional<QString>(QStringLiteral("s")));
    EXPECT_EQ(resolveEffectiveSyncPassword(QString(), QString()), std::nullopt);
    EXPECT_TRUE(shouldSkipSyncCredentialStep(true, QStringLiteral("s")));
    EXPECT_FALSE(shouldSkipSyncCredentialStep(true, QString()));
    EXPECT_FALSE(shouldSkipSyncCredentialStep(false, QStringLiteral("s")));
    // The arguments are pairs of value and label, password first, but the labels come back as
    // address, user, password. A blank address counts as missing, whereas the second call shows
    // that a password of one space counts as given.
    EXPECT_EQ(missingSyncCredentialFields({}, QStringLiteral("Password"), QStringLiteral(" "), QStringLiteral("WebDAV URL"),
                                          {}, QStringLiteral("Username")),
              (QStringList{QStringLiteral("WebDAV URL"), QStringLiteral("Username"), QStringLiteral("Password")}));
    EXPECT_EQ(missingSyncCredentialFields(QStringLiteral(" "), QStringLiteral("P"), QStringLiteral("u"), QStringLiteral("U"),
                                          QStringLiteral("n"), QStringLiteral("N")),
              QStringList());
}

TEST_F(ConnectionProfilesTest, ActivatingAWebdavProfileCopiesFieldsAndOnlyAStoredSecret) {
    AppSettings s;
    const ConnectionProfile p = webdavProfile(QStringLiteral("p1"), QStringLiteral("https://h/dav"), QStringLiteral("ann"));
    const QString account = legacyWebdavKeychainKey(p.url, p.user);

    // First without a secret for p1: the fields and the active id are copied into the returned
    // settings, and no entry is written for the account. Writing an empty one there would wipe a
    // password already saved for that account.
    AppSettings applied = test::wait(ConnectionProfileApplier::applySlot(s, p, ConnectionSlot::webdav));
    EXPECT_EQ(applied.syncProvider, QStringLiteral("webdav"));
    EXPECT_EQ(applied.webdavUrl, std::optional<QString>(p.url));
    EXPECT_EQ(applied.webdavUser, std::optional<QString>(p.user));
    EXPECT_EQ(applied.activeWebdavProfileId, std::optional<QString>(QStringLiteral("p1")));
    EXPECT_EQ(item(SyncKeychain::keyFor(account)), std::nullopt) << "no secret stored: the keychain is left alone";

    test::wait(ConnectionSecretStorage::write(QStringLiteral("p1"), QStringLiteral("pw")));
    // Starts from s again, now with a secret under cp:p1. It is copied to the entry derived from
    // URL and user, and currentSecretOf finds it with the returned settings.
    applied = test::wait(ConnectionProfileApplier::applySlot(s, p, ConnectionSlot::webdav));
    EXPECT_EQ(item(SyncKeychain::keyFor(account)), std::optional<QString>(QStringLiteral("pw")));
    EXPECT_EQ(test::wait(ConnectionSlots::currentSecretOf(applied, ConnectionSlot::webdav)), QStringLiteral("pw"));
    // The closing quote in the search text makes it match a JSON string ending in pw, such as a
    // saved password.
    EXPECT_FALSE(applied.toJson().dump().find("pw\"") != std::string::npos) << "the secret is not in the settings";

    // An empty secret deletes the profile's entry.
    test::wait(ConnectionSecretStorage::write(QStringLiteral("p1"), QString()));
    EXPECT_EQ(item(QStringLiteral("cp:p1")), std::nullopt);
}

TEST_F(ConnectionProfilesTest, ActivatingAnAiProfileWithoutSecretKeepsTheCurrentKey) {
    AppSettings s;
    s.aiBackupApiKey = QStringLiteral("old-key");
    ConnectionProfile p;
    p.id = QStringLiteral("ai1");
    p.kind = ConnectionKind::ai;
    p.url = QStringLiteral("https://api/");
    p.providerType = QStringLiteral("openai");
    p.model = QStringLiteral("m1");
    // No secret is stored for ai1 yet, so the backup key stays old-key while URL, model and active
    // id change.
    AppSettings applied = test::wait(ConnectionProfileApplier::applySlot(s, p, ConnectionSlot::aiBackup));
    EXPECT_EQ(applied.aiBackupApiKey, QStringLiteral("old-key"));
    EXPECT_EQ(applied.aiBackupBaseUrl, QStringLiteral("https://api/"));
    EXPECT_EQ(applied.aiBackupModel, QStringLiteral("m1"));
    EXPECT_EQ(applied.activeAiBackupProfileId, std::optional<QString>(QStringLiteral("ai1")));
    EXPECT_EQ(applied.aiApiKey, s.aiApiKey) << "other slots untouched";

    test::wait(ConnectionSecretStorage::write(QStringLiteral("ai1"), QStringLiteral("new-key")));
    // With a secret present, the key goes to two places: the returned settings and the keychain
    // entry of the backup slot.
    applied = test::wait(ConnectionProfileApplier::applySlot(s, p, ConnectionSlot::aiBackup));
    EXPECT_EQ(applied.aiBackupApiKey, QStringLiteral("new-key"));
    EXPECT_EQ(item(AiSecretSlots::account(AiSecretSlot::backup)), std::optional<QString>(QStringLiteral("new-key")));

    // A key typed into the account fields follows into the active profile.
    applied.aiBackupApiKey = QStringLiteral("typed");
    test::wait(ConnectionProfileApplier::mirrorAiSecretsToProfiles(applied));
    EXPECT_EQ(item(QStringLiteral("cp:ai1")), std::optional<QString>(QStringLiteral("typed")));
}

TEST_F(ConnectionProfilesTest, AnExternalWebdavSaveFollowsOnlyTheMatchingProfile) {
    AppSettings s = withProfiles(AppSettings{}, {webdavProfile(QStringLiteral("p1"), QStringLiteral("https://h/"), QStringLiteral("ann"))});
    s.activeWebdavProfileId = QStringLiteral("p1");
    AppSettings out = test::wait(ConnectionProfileApplier::syncProfileAfterExternalWebdavSave(
        s, QStringLiteral("pw"), QStringLiteral(" https://h/ "), QStringLiteral("ann")));
    EXPECT_EQ(out.activeWebdavProfileId, std::optional<QString>(QStringLiteral("p1")));
    EXPECT_EQ(item(QStringLiteral("cp:p1")), std::optional<QString>(QStringLiteral("pw")));

    // Starts from s again, where p1 is active. The address doesn't match, so the active id is
    // cleared to an empty string, not to no value, and cp:p1 keeps the first password.
    out = test::wait(ConnectionProfileApplier::syncProfileAfterExternalWebdavSave(
        s, QStringLiteral("other"), QStringLiteral("https://elsewhere/"), QStringLiteral("ann")));
    EXPECT_EQ(out.activeWebdavProfileId, std::optional<QString>(QString()));
    EXPECT_EQ(item(QStringLiteral("cp:p1")), std::optional<QString>(QStringLiteral("pw"))) << "no secret into the wrong profile";
}

TEST_F(ConnectionProfilesTest, EditingTheActiveWebdavProfileReappliesIt) {
    AppSettings s = withProfiles(AppSettings{}, {webdavProfile(QStringLiteral("p1"), QStringLiteral("https://h/"), QStringLiteral("ann"))});
    s.activeWebdavProfileId = QStringLiteral("p1");
    // Only the address changes. The id stays p1, so the edit replaces the stored profile with that
    // id and still counts as the active one; webdavUrl has to follow, or the settings would go on
    // pointing at the old address.
    const ConnectionProfile edited =
        profilesOf(s)[0].copyWith(std::nullopt, QStringLiteral("https://new/"), std::nullopt, std::nullopt);
    const AppSettings out = test::wait(ConnectionProfileApplier::reapplyAfterEdit(s, edited));
    EXPECT_EQ(profilesOf(out)[0].url, QStringLiteral("https://new/"));
    EXPECT_EQ(out.webdavUrl, std::optional<QString>(QStringLiteral("https://new/")));
}

TEST(ConnectionMigration, PlansOnlyKindsWithoutProfiles) {
    // The defaults are the yardstick: AI settings equal to them, with no stored key, give no
    // profile.
    const LegacyConnectionSnapshot defaults = LegacyConnectionSnapshot::of(AppSettings{});
    const MigrationLabels labels;

    LegacyConnectionSnapshot current = defaults;
    current.webdavUser = QStringLiteral(" ann ");
    ConnectionMigrationPlan plan = planConnectionMigration({}, defaults, labels, current);
    ASSERT_EQ(plan.profiles.size(), 1) << "a user without an address still gives a WebDAV profile; default AI gives none";
    EXPECT_TRUE(plan.profiles[0].url.isEmpty());
    EXPECT_EQ(plan.profiles[0].user, QStringLiteral("ann"));
    // The address is empty and the user is trimmed, so the key is nothing, a bar and ann. A job's
    // legacyKey must match the key the old entry was saved under, or the secret isn't found.
    EXPECT_EQ(plan.secretJobs[0].legacyKey, QStringLiteral("|ann"));
    EXPECT_EQ(plan.webdavProfileId, plan.profiles[0].id);

    current.hasAiSecret = true; // the default provider with a stored key does make a profile
    // The list already has a WebDAV profile, so that kind is left out although webdavUser is still
    // set. Only the AI account is planned, hence one secret job and no WebDAV id.
    plan = planConnectionMigration({webdavProfile(QStringLiteral("w"), QStringLiteral("u"), QStringLiteral("n"))}, defaults,
                                   labels, current);
    ASSERT_EQ(plan.profiles.size(), 2);
    EXPECT_EQ(plan.profiles[0].id, QStringLiteral("w")) << "existing profiles come first, unchanged";
    EXPECT_EQ(plan.profiles[1].kind, ConnectionKind::ai);
    EXPECT_EQ(plan.profiles[1].name, QStringLiteral("AI service"));
    EXPECT_EQ(plan.secretJobs.size(), 1);
    EXPECT_EQ(plan.secretJobs[0].legacyKey, QStringLiteral("ai-api-key"));
    EXPECT_FALSE(plan.webdavProfileId.has_value());
    EXPECT_FALSE(plan.aiBackupProfileId.has_value());

    current.aiBackupProviderType = QStringLiteral("anthropic");
    plan = planConnectionMigration({}, defaults, labels, current);
    EXPECT_TRUE(plan.aiBackupProfileId.has_value()) << "a non-default pair without a key migrates too";
}

TEST_F(ConnectionProfilesTest, MigrationCopiesSecretsAndSetsActiveIds) {
    AppSettings s;
    s.webdavUrl = QStringLiteral("https://h/");
    s.webdavUser = QStringLiteral("ann");
    test::wait(SyncKeychain::savePassword(legacyWebdavKeychainKey(QStringLiteral("https://h/"), QStringLiteral("ann")),
                                          QStringLiteral("dav-pw")));
    // The settings keep their AI defaults, so this keychain entry alone is what leads to an AI
    // profile.
    store->items[AiSecretSlots::account(AiSecretSlot::primary)] = QStringLiteral("ai-key");

    bool changed = false;
    const AppSettings out = test::wait(ConnectionProfileService::migrateIfNeeded(s, MigrationLabels{}, &changed));
    ASSERT_TRUE(changed);
    const QList<ConnectionProfile> profiles = profilesOf(out);
    ASSERT_EQ(profiles.size(), 2);
    // Both ids are dereferenced below, so the test must stop here if either has no value.
    ASSERT_TRUE(out.activeWebdavProfileId && out.activeAiProfileId);
    EXPECT_EQ(item(QStringLiteral("cp:") + *out.activeWebdavProfileId), std::optional<QString>(QStringLiteral("dav-pw")));
    EXPECT_EQ(item(QStringLiteral("cp:") + *out.activeAiProfileId), std::optional<QString>(QStringLiteral("ai-key")));

    // Run again: nothing left to migrate, the same settings come back.
    const AppSettings again = test::wait(ConnectionProfileService::migrateIfNeeded(out, MigrationLabels{}, &changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(again, out);

    // A keychain that fails ends the migration with the failure; the caller keeps its settings.
    store->failing = true;
    // Uses s, which still has accounts to migrate; out already has its profiles, so it would not
    // show what a failing copy does.
    EXPECT_THROW(test::wait(ConnectionProfileService::migrateIfNeeded(s, MigrationLabels{}, &changed)), KeychainError);
}
