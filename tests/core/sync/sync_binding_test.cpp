// Endpoint descriptions, the per-vault sync settings, endpoint fingerprints and the resets
// of local sync state.
#include "core/sync/sync_binding.h"
#include "core/sync/sync_conflicts.h"
#include "core/crypto/crypto.h"
#include "support/qcoro_wait.h"
#include "utils/atomic_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::sync;
using Json = nlohmann::ordered_json;

namespace {

void putFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The order of arguments changes here: the helper takes the vault last, endpointFingerprintFor
// takes it second. The two empty values at the end are the folder and the hub fingerprint, which a
// WebDAV endpoint does not have.
QString fpWebdav(const QString &url, const QString &user, const QString &vault) {
    return endpointFingerprintFor(QStringLiteral("webdav"), vault, url, user, {}, {});
}

} // namespace

TEST(SyncBinding, ReadsTrimsAndTellsWhenComplete) {
    // A blank provider and JSON that is not an object both mean "no binding" and give an empty
    // optional instead of an exception.
    EXPECT_FALSE(SyncBinding::fromJson(Json{{"provider", "   "}}).has_value());
    EXPECT_FALSE(SyncBinding::fromJson(Json::array()).has_value());
    // A field of the wrong type is not the same as no binding: it throws, so a caller can tell the
    // two apart.
    EXPECT_THROW(SyncBinding::fromJson(Json{{"provider", "webdav"}, {"connectionProfileId", 5}}), std::invalid_argument);

    // Both values are trimmed, and the fingerprint is also put in lower case, so "  ABCDEF  " is
    // held as "abcdef" and later comparisons need no further cleaning.
    const auto hub = SyncBinding::fromJson(Json{{"provider", " lan_hub "}, {"lanHubFingerprint", "  ABCDEF  "}});
    ASSERT_TRUE(hub);
    EXPECT_EQ(hub->provider, QStringLiteral("lan_hub"));
    EXPECT_EQ(hub->lanHubFingerprint, std::optional<QString>(QStringLiteral("abcdef")));
    EXPECT_TRUE(hub->isComplete());
    // The text can be compared as a whole because ordered_json keeps the order in which keys were
    // inserted. Reading it back must give an equal binding, so the normalised values survive a
    // second pass unchanged.
    const Json written = hub->toJson();
    EXPECT_EQ(written.dump(), R"({"provider":"lan_hub","lanHubFingerprint":"abcdef"})");
    EXPECT_EQ(SyncBinding::fromJson(written), hub);

    // What counts as complete depends on the provider: webdav needs more than its name,
    // local_folder is satisfied by a folder path, and an unknown provider such as "ftp" stays
    // incomplete even with the other fields filled.
    EXPECT_FALSE(SyncBinding{QStringLiteral("webdav")}.isComplete());
    EXPECT_TRUE((SyncBinding{QStringLiteral("local_folder"), std::nullopt, QStringLiteral("  /srv/share ")}.isComplete()));
    EXPECT_FALSE((SyncBinding{QStringLiteral("ftp"), QStringLiteral("p"), QStringLiteral("/x"), QStringLiteral("f")}.isComplete()));
    // An empty text is written, an absent value is not.
    EXPECT_EQ((SyncBinding{QStringLiteral("webdav"), QString()}.toJson().dump()),
              R"({"provider":"webdav","connectionProfileId":""})");
}

TEST(VaultSyncConfig, ReadsDefaultsTruncatesAndFallsBackWhole) {
    QTemporaryDir dir;
    EXPECT_EQ(VaultSyncConfig::loadSync(dir.path()), VaultSyncConfig{}) << "no file: the defaults";

    // A fraction is cut, not rounded: 300.9 gives 300. A missing field takes its own default, such
    // as 900 seconds, but one field of the wrong type discards the whole file: with "yes" for
    // enabled, the valid 60 is lost too.
    const struct {
        QByteArray file;
        VaultSyncConfig expected;
    } cases[] = {
        {R"({"enabled": true, "intervalSeconds": 300.9})", VaultSyncConfig{true, 300}},
        {R"({"enabled": "yes", "intervalSeconds": 60})", VaultSyncConfig{}},
        {R"({"syncReminders": false, "remotePath": "/v", "conflictPolicy": "x"})",
         VaultSyncConfig{false, 900, QStringLiteral("/v"), QStringLiteral("x"), false}},
        {"garbage", VaultSyncConfig{}},
        {"[]", VaultSyncConfig{}},
    };
    for (const auto &c : cases) {
        putFile(VaultSyncConfig::configPath(dir.path()), c.file);
        EXPECT_EQ(VaultSyncConfig::loadSync(dir.path()), c.expected) << c.file.toStdString();
    }

    // The third argument sets syncReminders, as the expected file below shows; fields not passed
    // keep their values, here the keep_both policy.
    const VaultSyncConfig saved = VaultSyncConfig{}.copyWith(true, 120, false);
    test::wait(saved.save(dir.path()));
    EXPECT_EQ(VaultSyncConfig::loadSync(dir.path()), saved);
    QFile f(VaultSyncConfig::configPath(dir.path()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The comparison is exact to the byte: key order, two-space indent and no newline at the end.
    // remotePath was not set, so its key is left out.
    EXPECT_EQ(f.readAll(), QByteArray("{\n  \"enabled\": true,\n  \"intervalSeconds\": 120,\n  \"conflictPolicy\": "
                                      "\"keep_both\",\n  \"syncReminders\": false\n}"));
    EXPECT_EQ(saved.toString(), QStringLiteral("VaultSyncConfig(enabled: true, interval: 120s)"));
}

// A save cut short leaves the previous settings readable: the vault does not silently
// fall back to "sync off".
TEST(VaultSyncConfig, AnInterruptedSaveKeepsThePreviousFile) {
    QTemporaryDir dir;
    // The first save runs without a hook and puts the file in place that must survive.
    test::wait(VaultSyncConfig{true, 300}.save(dir.path()));
    // Returning false at the TempWritten step stops the save once the temporary file is written
    // but before it replaces the real one.
    setAtomicWriteFaultHookForTesting([](AtomicWriteStep step, const QString &) { return step != AtomicWriteStep::TempWritten; });
    EXPECT_ANY_THROW(test::wait(VaultSyncConfig{false, 60}.save(dir.path())));
    // The hook is set outside any object and stays until replaced, so it must be cleared here or
    // later saves in the same process would fail as well. EXPECT_ANY_THROW does not leave the
    // test, so this line runs even when that check fails.
    setAtomicWriteFaultHookForTesting({});
    EXPECT_EQ(VaultSyncConfig::loadSync(dir.path()), (VaultSyncConfig{true, 300}));
}

TEST(EndpointFingerprint, NamesOneEndpointForOneVault) {
    const QString base = fpWebdav(QStringLiteral("https://dav.example/notes/"), QStringLiteral("ann"), QStringLiteral("v1"));
    EXPECT_TRUE(isEndpointFingerprint(base));
    EXPECT_EQ(fpWebdav(QStringLiteral("https://dav.example/notes"), QStringLiteral("ann"), QStringLiteral("v1")), base);
    // Full-width colons, slashes and dots, as some input methods produce, count as their ASCII
    // forms, and blanks around the address and the user are dropped.
    EXPECT_EQ(fpWebdav(QStringLiteral(" https：／／dav．example／notes "), QStringLiteral(" ann "), QStringLiteral("v1")), base);
    // User and vault are both part of the fingerprint, so sync state of one account or vault does
    // not match another at the same address.
    EXPECT_NE(fpWebdav(QStringLiteral("https://dav.example/notes/"), QStringLiteral("bob"), QStringLiteral("v1")), base);
    EXPECT_NE(fpWebdav(QStringLiteral("https://dav.example/notes/"), QStringLiteral("ann"), QStringLiteral("v2")), base);

    const auto local = [](const QString &folder) {
        return endpointFingerprintFor(QStringLiteral("local_folder"), QStringLiteral("v1"), {}, {}, folder, {});
    };
    // The path is cleaned before hashing: "." goes, "x/.." cancels out and the last slash is
    // dropped, which leaves /srv/share.
    EXPECT_EQ(local(QStringLiteral("/srv/share")), local(QStringLiteral("/srv/./x/../share/")));
    // These two checks pin the hashed text: provider, normalised endpoint and vault, joined by
    // "|". A blank folder leaves the middle part empty, and " AB " becomes "ab". A change in this
    // layout would make stored fingerprints stop matching.
    EXPECT_EQ(local(QStringLiteral("  ")), crypto::sha256Hex(QByteArray("local_folder||v1")));
    EXPECT_EQ(endpointFingerprintFor(QStringLiteral("lan_hub"), QStringLiteral("v1"), {}, {}, {}, QStringLiteral(" AB ")),
              crypto::sha256Hex(QByteArray("lan_hub|ab|v1")));
    EXPECT_EQ(normalizeSyncBaseUrl(QStringLiteral(" http:\\\\h\\dav ")), QStringLiteral("http://h/dav/"));
}

TEST(EndpointMarker, ReadsWritesAndFlagsDamage) {
    QTemporaryDir dir;
    EXPECT_EQ(test::wait(readEndpointFingerprint(dir.path())), std::nullopt);
    const QString fp = QString(64, QLatin1Char('a'));
    test::wait(writeEndpointFingerprint(dir.path(), fp));
    EXPECT_EQ(test::wait(readEndpointFingerprint(dir.path())), std::optional<QString>(fp));
    // A damaged marker gives its own value, not the empty optional of a missing one. The cases are
    // a short value, no value, broken JSON and 64 capital letters; the last shows that capitals
    // are refused, not converted.
    for (const QByteArray &bad : {QByteArray(R"({"v":1,"fp":"ABC"})"), QByteArray(R"({"v":1})"), QByteArray("{"),
                                  QByteArray(R"({"v":1,"fp":")") + QByteArray(64, 'A') + "\"}"}) {
        putFile(endpointMarkerFile(dir.path()), bad);
        EXPECT_EQ(test::wait(readEndpointFingerprint(dir.path())), std::optional<QString>(kCorruptEndpointMarker))
            << bad.toStdString();
    }
}

TEST(SyncStateReset, RemovesMergeHistoryOnlyAndNeverFollowsLinks) {
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString sync = QDir(dir.path()).filePath(QStringLiteral(".sync"));
    EXPECT_TRUE(test::wait(resetSyncState(dir.path())).removed.isEmpty()) << "no sync folder: nothing to do";

    // The first three names are sync state that must go, including a leftover .tmp file. The last
    // four are settings and identity that must stay, as the loop at the end checks.
    for (const char *file : {"index.etag", "link_state.json", "mk.json.tmp", "sync_config.json", "endpoint.json",
                             "active_vault_id", "activity.json"})
        putFile(QDir(sync).filePath(QString::fromLatin1(file)), "x");
    putFile(QDir(sync).filePath(QStringLiteral("conflicts.json")), "[]");
    putFile(QDir(sync).filePath(QStringLiteral("base_notes/n.json")), "x");
    QDir(sync).mkpath(QStringLiteral("index.base.json")); // a folder where a file belongs
    putFile(QDir(outside.path()).filePath(QStringLiteral("keep.txt")), "keep");
    // Deleting recursively through this link would take keep.txt with it. Only the link itself may
    // go, which the result reports as "endpoints/ (link)".
    ASSERT_TRUE(QFile::link(outside.path(), QDir(sync).filePath(QStringLiteral("endpoints"))));

    const SyncStateResetResult result = test::wait(resetSyncState(dir.path()));
    EXPECT_EQ(result.removed, (QStringList{QStringLiteral("index.etag"), QStringLiteral("link_state.json"),
                                           QStringLiteral("conflicts.json"), QStringLiteral("mk.json.tmp"),
                                           QStringLiteral("base_notes/"), QStringLiteral("endpoints/ (link)")}));
    // An item that cannot be removed is reported as "name: reason" and does not stop the reset:
    // everything expected above was still removed.
    ASSERT_EQ(result.failed.size(), 1);
    EXPECT_TRUE(result.failed.first().startsWith(QStringLiteral("index.base.json: "))) << result.failed.first().toStdString();
    EXPECT_TRUE(QFile::exists(QDir(outside.path()).filePath(QStringLiteral("keep.txt")))) << "the link's target stays";
    for (const char *kept : {"sync_config.json", "endpoint.json", "active_vault_id", "activity.json"})
        EXPECT_TRUE(QFile::exists(QDir(sync).filePath(QString::fromLatin1(kept)))) << kept;
}

TEST(SyncStateReset, KeepsTheConflictListWhileItListsOpenConflicts) {
    // Records go through toJson and dumpJson, so the list has the format the program writes; the
    // cases below only add brackets and commas.
    const auto record = [](bool resolved) {
        ConflictRecord r;
        r.originalPath = QStringLiteral("notes/a.json.enc");
        r.conflictPath = QStringLiteral("/v/conflicts/a.json.enc");
        r.timestamp = 1000;
        r.resolved = resolved;
        return dumpJson(r.toJson());
    };
    struct Case {
        const char *name;
        QByteArray content;
        bool kept;
    };
    // The list is kept if one record is still open, or if it cannot be parsed, since a damaged
    // list cannot show that nothing is open.
    const Case cases[] = {
        {"empty list", "[]", false},
        {"resolved only", "[" + record(true) + "]", false},
        {"one open among resolved", "[" + record(true) + "," + record(false) + "]", true},
        {"damaged list", "{not json", true},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString sync = QDir(dir.path()).filePath(QStringLiteral(".sync"));
        const QString list = QDir(sync).filePath(QStringLiteral("conflicts.json"));
        putFile(list, c.content);
        putFile(QDir(sync).filePath(QStringLiteral("index.etag")), "x");
        const SyncStateResetResult result = test::wait(resetSyncState(dir.path()));
        // Keeping the list is not a failure, so the result is still clean, and index.etag is
        // removed in each case.
        EXPECT_TRUE(result.clean()) << c.name;
        EXPECT_EQ(result.keptConflictRecords, c.kept) << c.name;
        EXPECT_EQ(QFile::exists(list), c.kept) << c.name;
        EXPECT_EQ(result.removed.contains(QStringLiteral("conflicts.json")), !c.kept) << c.name;
        EXPECT_FALSE(QFile::exists(QDir(sync).filePath(QStringLiteral("index.etag")))) << c.name;
        if (c.kept) {
            QFile f(list);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            // The list is kept byte for byte; resolved records beside an open one are not weeded
            // out.
            EXPECT_EQ(f.readAll(), c.content) << c.name << ": the kept list changed";
        }
    }
}

TEST(SyncStateReset, LegacyFlatBindingIsCleanedOnlyWhenPresent) {
    QTemporaryDir dir;
    const QString sync = QDir(dir.path()).filePath(QStringLiteral(".sync"));
    // link_state.json alone does not count as a flat binding, so the first cleanup changes
    // nothing. Once the index files are there they are removed, yet link_state.json stays, unlike
    // in resetSyncState, which deletes it.
    putFile(QDir(sync).filePath(QStringLiteral("link_state.json")), "x");
    test::wait(cleanupLegacyFlatBinding(dir.path()));
    EXPECT_TRUE(QFile::exists(QDir(sync).filePath(QStringLiteral("link_state.json"))));
    putFile(QDir(sync).filePath(QStringLiteral("index.etag")), "x");
    putFile(QDir(sync).filePath(QStringLiteral("index.base.json")), "x");
    test::wait(cleanupLegacyFlatBinding(dir.path()));
    EXPECT_FALSE(QFile::exists(QDir(sync).filePath(QStringLiteral("index.etag"))));
    EXPECT_FALSE(QFile::exists(QDir(sync).filePath(QStringLiteral("index.base.json"))));
    EXPECT_TRUE(QFile::exists(QDir(sync).filePath(QStringLiteral("link_state.json"))));
}
