// Merging the vault's index records with the remote "vault_meta.enc" over a shared folder.
#include "core/sync/encrypted_index_codec.h"
#include "core/sync/local_folder_sync_adapter.h"
#include "core/sync/vault_meta_sync.h"
#include "core/sync/vault_sync_service.h"

#include "support/qcoro_wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace zd;
using namespace zd::sync;
using zd::test::wait;

namespace {

const QString kVault = QStringLiteral("v1");

// The parse result is dereferenced unchecked, so the text must be valid JSON.
OwnedJson item(const char *text) { return OwnedJson(*parseJson(QByteArray(text))); }

// Wraps that "open" are the ones marked good; a real controller asks the vault key.
bool opens(const Json &wrap) { return wrap.is_object() && wrap.value("good", false); }

// Plays one device against a shared folder: a temporary directory is the remote, and m_local,
// m_written and m_writes stand in for the local index. Writes are only recorded and not fed back
// into m_local, so a test can run several rounds from the same local state.
class VaultMetaSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // The vault folder has to exist first, because QFile creates a file but not its directory
        // when a test puts the remote document there.
        QDir().mkpath(m_dir.filePath(kVault));
        m_client = std::make_shared<LocalFolderSyncAdapter>(m_dir.path(), [] { return true; });
    }
    // The callbacks read the members when they are called, so a test may change m_local or
    // m_seenSealed right up to the round. Single callbacks can be replaced in the returned config.
    VaultMetaSyncConfig config() {
        VaultMetaSyncConfig c;
        c.client = m_client;
        c.vaultId = kVault;
        c.masterKey = m_key;
        c.sources.localItems = [this] { return m_local; };
        c.sources.writeLocalIndex = [this](MetaItems items) -> QCoro::Task<void> {
            m_written = items;
            ++m_writes;
            co_return;
        };
        c.sources.mkWrapOpens = opens;
        c.remoteSeenSealed = [this] { return m_seenSealed; };
        c.log = [this](const QString &t) { m_log << t; };
        c.error = [this](const QString &t) { m_errors << t; };
        return c;
    }
    QString metaPath() const { return m_dir.filePath(kVault + QStringLiteral("/vault_meta.enc")); }
    QByteArray remoteBytes() const {
        QFile f(metaPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Truncation removes the content of an earlier case. The ASSERT returns from this helper only,
    // so the calling test goes on after a failed open.
    void putRemotePlain(const QByteArray &plain) {
        QFile f(metaPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(plain);
    }
    // Seals with the same key that config() hands to the sync, so the round can open the document.
    void putRemoteSealed(const QByteArray &plain) {
        EncryptedIndexCodec codec(m_key);
        putRemotePlain(wait(codec.encodeAsync(plain)).toUtf8());
    }
    // The remote document opened with the key; fails the test when it is not sealed.
    Json remoteDoc() {
        // Finding the file in the clear does not stop the test, and a decode result without a
        // document gives a null value.
        EncryptedIndexCodec codec(m_key);
        DecodedIndex d = wait(codec.decodeAsync(QString::fromUtf8(remoteBytes())));
        EXPECT_FALSE(d.readInClear) << "vault_meta.enc left in the clear";
        return d.document ? *d.document : Json();
    }

    QTemporaryDir m_dir;
    crypto::SecretKey m_key{QByteArray(32, 'k')};
    std::shared_ptr<LocalFolderSyncAdapter> m_client;
    MetaItems m_local;
    MetaItems m_written;
    int m_writes = 0;
    bool m_seenSealed = false;
    QStringList m_log, m_errors;
};

} // namespace

TEST(VaultMetaMerge, NewerItemsWinAndKeepTheOtherSidesWrapsAndNewerTitle) {
    const MetaItems local = {item(R"({"id":"a","updated":100,"title":"local","title_updated":50,
                                      "wraps":{"mk":{"good":true},"x":1,"np":{"n":1}}})")};
    // Local has updated 100 and title_updated 50. In the first case remote wins at 200, but its
    // title time 40 is older, so the title stays local; mk comes from remote, x is carried over,
    // and np is not, since the record lacks has_np. The second case sets has_np, so np is carried
    // over, and title time 60 beats 50. In the third the winner's mk does not open, so the local
    // one replaces it. With equal times local stays and gains y.
    const struct {
        const char *name;
        const char *remote;
        const char *expectedTitle;
        std::vector<std::string> expectedWraps;
        bool mkFromLocal;
    } cases[] = {
        {"remote newer, no np", R"({"id":"a","updated":200,"title":"remote","title_updated":40,"wraps":{"mk":{"good":true,"r":1}}})",
         "local", {"mk", "x"}, false},
        {"remote newer with has_np", R"({"id":"a","updated":200,"has_np":true,"title":"remote","title_updated":60,"wraps":{"mk":{"good":true,"r":1}}})",
         "remote", {"mk", "np", "x"}, false},
        {"remote newer, its mk does not open", R"({"id":"a","updated":200,"wraps":{"mk":{"good":false}}})",
         "local", {"mk", "x"}, true},
        {"same updated: local stays", R"({"id":"a","updated":100,"title":"remote","wraps":{"y":2}})",
         "local", {"mk", "x", "np", "y"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const MetaItems merged = VaultMetaSync::mergeVaultMetaItems(local, {item(c.remote)}, opens);
        ASSERT_EQ(merged.size(), 1);
        const Json &m = *merged[0];
        EXPECT_EQ(m.value("title", std::string()), c.expectedTitle);
        std::vector<std::string> wraps;
        for (auto it = m["wraps"].begin(); it != m["wraps"].end(); ++it)
            wraps.push_back(it.key());
        std::sort(wraps.begin(), wraps.end());
        auto expected = c.expectedWraps;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(wraps, expected);
        // Compares the whole mk value: the remote ones carry r or a false good, so equality shows
        // which side it came from.
        EXPECT_EQ(m["wraps"]["mk"] == (*local[0])["wraps"]["mk"], c.mkFromLocal) << m.dump();
        EXPECT_TRUE(opens(m["wraps"]["mk"])) << "the merged record lost the wrap that opens";
    }
    // Items only on one side are kept, in local order then remote order; items without an id dropped.
    const MetaItems merged = VaultMetaSync::mergeVaultMetaItems(
        {item(R"({"id":"b","updated":1})"), item(R"({"updated":3})")}, {item(R"({"id":"c","updated":2})")}, opens);
    ASSERT_EQ(merged.size(), 2);
    EXPECT_EQ((*merged[0])["id"], "b");
    EXPECT_EQ((*merged[1])["id"], "c");
    // A missing id drops the record, but an id of the wrong type raises.
    EXPECT_THROW(VaultMetaSync::mergeVaultMetaItems({item(R"({"id":"b"})")}, {item(R"({"id":5})")}, opens), FormatError);
}

TEST_F(VaultMetaSyncTest, RemoteItemsReachAnEmptyLocalIndexWithoutAnUpload) {
    putRemoteSealed(R"({"version":1,"items":[{"id":"a","updated":1},{"id":"b","updated":2},{"id":"c","updated":3}]})");
    // The merge equals what the remote already holds, so the file must stay byte for byte the
    // same.
    const QByteArray before = remoteBytes();
    VaultMetaSyncConfig c = config();
    // The filter limits only what is written locally: c is not among the two written items, yet it
    // stays in the remote file.
    c.sources.ownItemsFilter = [](MetaItems items) -> QCoro::Task<MetaItems> {
        MetaItems own;
        for (const auto &i : items)
            if ((*i)["id"] != "c")
                own << i;
        co_return own;
    };
    wait(VaultMetaSync(c).syncVaultMeta());
    EXPECT_EQ(m_writes, 1);
    EXPECT_EQ(m_written.size(), 2);
    EXPECT_EQ(remoteBytes(), before);
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(VaultMetaSyncTest, AnEmptyLocalIndexTakesRemoteRecordsOnlyByTheirOwnIds) {
    struct Case {
        const char *name;
        const char *items;
        QStringList ids; // empty: the round refuses the file and writes nothing
        QList<qint64> updated;
    };
    // In the duplicate case both records collapse into one with updated 2, the newer of 1 and 2.
    // The last case has no ids, which marks the expected FormatError.
    const Case cases[] = {
        {"a record without id is dropped", R"([{"updated":3,"title":"x"},{"id":"b","updated":4}])", {QStringLiteral("b")}, {4}},
        {"an empty id is dropped", R"([{"id":"","updated":3},{"id":"c","updated":5}])", {QStringLiteral("c")}, {5}},
        {"an id twice is one record", R"([{"id":"a","updated":1},{"id":"a","updated":2}])", {QStringLiteral("a")}, {2}},
        {"an id that is no text is refused", R"([{"id":5,"updated":1}])", {}, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        putRemoteSealed(QByteArray(R"({"version":1,"items":)") + k.items + "}");
        m_local = {};
        m_written = {};
        m_writes = 0;
        bool refused = false;
        try {
            wait(VaultMetaSync(config()).syncVaultMeta());
        } catch (const FormatError &) {
            refused = true;
        }
        EXPECT_EQ(refused, k.ids.isEmpty());
        if (k.ids.isEmpty()) {
            EXPECT_EQ(m_writes, 0);
            continue;
        }
        EXPECT_EQ(m_writes, 1);
        QStringList ids;
        QList<qint64> updated;
        for (const OwnedJson &i : m_written) {
            // Checked before get, which would throw on a wrong type and hide the record at fault.
            if (!i->is_object() || !i->contains("id") || !(*i)["id"].is_string()) {
                ADD_FAILURE() << "a record without a text id was written: " << i->dump();
                continue;
            }
            ids << QString::fromStdString((*i)["id"].get<std::string>());
            updated << (*i)["updated"].get<qint64>();
        }
        EXPECT_EQ(ids, k.ids);
        EXPECT_EQ(updated, k.updated);
    }
}

// The first round has nothing on either side and must not create the file. In the second the
// remote file is absent, so local a is uploaded sealed. m_writes stays 0 over both rounds, since
// the merge brings nothing new to the local index.
TEST_F(VaultMetaSyncTest, AbsentRemoteGetsTheLocalItemsSealedAndAnEmptyMergeUploadsNothing) {
    wait(VaultMetaSync(config()).syncVaultMeta());
    EXPECT_FALSE(QFileInfo::exists(metaPath())) << "an empty merge was uploaded";
    m_local = {item(R"({"id":"a","updated":5,"wraps":{"mk":{"good":true}}})")};
    wait(VaultMetaSync(config()).syncVaultMeta());
    const Json doc = remoteDoc();
    ASSERT_TRUE(doc.contains("items"));
    EXPECT_EQ(doc["items"].size(), 1u);
    EXPECT_EQ(m_writes, 0);
}

// The plain record a is newer, 9 against 5, but in the upgrade round its wraps are left out and
// the local mk with own 1 is kept; b arrives without wraps, giving 2 items. In the refused round
// the remote content is ignored and only local a is uploaded, giving 1. Both rounds leave the file
// sealed.
TEST_F(VaultMetaSyncTest, APlainRemoteFileGivesNoKeyWrapsAndIsRefusedOnceSeenSealed) {
    m_local = {item(R"({"id":"a","updated":5,"wraps":{"mk":{"good":true,"own":1}}})")};
    const QByteArray plain =
        R"({"version":1,"items":[{"id":"a","updated":9,"title":"evil","title_updated":99,"wraps":{"mk":{"good":true,"evil":1}}},
                                 {"id":"b","updated":9,"wraps":{"mk":{"good":true,"evil":1}}}]})";
    struct Case {
        const char *name;
        bool seenSealed;
        size_t expectedItems;
    };
    for (const Case c : {Case{"never seen sealed: a one-time upgrade", false, 2u},
                         Case{"seen sealed: refused", true, 1u}}) {
        SCOPED_TRACE(c.name);
        putRemotePlain(plain);
        m_seenSealed = c.seenSealed;
        m_errors.clear();
        wait(VaultMetaSync(config()).syncVaultMeta());
        const Json doc = remoteDoc();
        ASSERT_EQ(doc["items"].size(), c.expectedItems) << doc.dump();
        for (const Json &i : doc["items"]) {
            // A record taken from the plain file can lack wraps altogether.
            if (i.contains("wraps"))
                EXPECT_FALSE(i["wraps"]["mk"].contains("evil")) << "a key wrap was taken from a plain file";
        }
        EXPECT_EQ(doc["items"][0]["wraps"]["mk"]["own"], 1);
        // Refusal is reported through the error callback, not thrown, and the round still finishes
        // with an upload.
        EXPECT_EQ(m_errors.isEmpty(), !c.seenSealed) << m_errors.join(QLatin1Char('\n')).toStdString();
    }
}

// The remote label dates from 10:00. Local at 09:00 is older, so Work is applied locally and stays
// on the remote; local at 11:00 is newer, so nothing is applied and Home replaces the remote
// label.
TEST_F(VaultMetaSyncTest, TheNewerLabelWinsAndADifferingLocalLabelIsUploaded) {
    m_local = {item(R"({"id":"a","updated":5})")};
    const QDateTime ten = QDateTime::fromString(QStringLiteral("2026-05-01T10:00:00.000Z"), Qt::ISODateWithMs);
    struct Case {
        const char *name;
        QDateTime localTime;
        QString expectedRemote;
        bool applied;
    };
    for (const Case &c : {Case{"remote newer", ten.addSecs(-3600), QStringLiteral("Work"), true},
                          Case{"local newer", ten.addSecs(3600), QStringLiteral("Home"), false}}) {
        SCOPED_TRACE(c.name);
        putRemoteSealed(R"({"version":1,"items":[{"id":"a","updated":5}],"vaultLabel":"Work","vaultLabelUpdatedAt":"2026-05-01T10:00:00.000Z"})");
        std::optional<VaultLabel> applied;
        VaultMetaSyncConfig cfg = config();
        // Both callbacks capture locals by reference, which holds because wait runs the round to
        // its end inside this iteration.
        cfg.sources.localLabel = [&] { return VaultLabel{QStringLiteral("Home"), c.localTime}; };
        cfg.sources.applyRemoteLabel = [&](const VaultLabel &l) { applied = l; };
        wait(VaultMetaSync(cfg).syncVaultMeta());
        EXPECT_EQ(applied.has_value(), c.applied);
        if (applied)
            EXPECT_EQ(applied->text, QStringLiteral("Work"));
        EXPECT_EQ(fromStd(remoteDoc()["vaultLabel"].get<std::string>()), c.expectedRemote);
    }
}

// Repeats the plain-file rule through VaultSyncService, where the seen-sealed state is the
// service's own and not the fixture's flag.
TEST_F(VaultMetaSyncTest, TheServiceRefusesAPlainFileOnceItsEndpointWasSeenSealed) {
    const QString vaultDir = m_dir.filePath(QStringLiteral("local"));
    QDir().mkpath(vaultDir);
    QFile idx(vaultDir + QStringLiteral("/index.json.enc"));
    ASSERT_TRUE(idx.open(QIODevice::WriteOnly));
    idx.write("sealed index");
    idx.close();
    m_local = {item(R"({"id":"a","updated":5,"wraps":{"mk":{"good":true,"own":1}}})")};
    // Each call builds a fresh service over the same vault folder and endpoint fingerprint, so
    // whatever a later one knows about the endpoint was stored outside the object.
    auto makeService = [&] {
        VaultSyncServiceConfig c;
        c.vaultDir = vaultDir;
        c.vaultId = kVault;
        c.client = m_client;
        c.masterKey = m_key;
        c.endpointFingerprint = QString(64, QLatin1Char('b'));
        c.log = [this](const QString &t) { m_log << t; };
        c.error = [this](const QString &t) { m_errors << t; };
        c.vaultMeta.localItems = [this] { return m_local; };
        c.vaultMeta.writeLocalIndex = [this](MetaItems items) -> QCoro::Task<void> {
            m_written = items;
            ++m_writes;
            co_return;
        };
        c.vaultMeta.mkWrapOpens = opens;
        return std::make_unique<VaultSyncService>(c);
    };
    const QByteArray plain = R"({"version":1,"items":[{"id":"b","updated":9,"wraps":{"mk":{"good":true,"evil":1}}}]})";

    // Never seen sealed: the plain file is taken once, without its wraps, and sealed.
    putRemotePlain(plain);
    auto service = makeService();
    wait(service->syncVaultMeta());
    Json doc = remoteDoc();
    ASSERT_EQ(doc["items"].size(), 2u) << doc.dump();
    EXPECT_FALSE(doc["items"][1].contains("wraps")) << doc.dump();

    // Once the endpoint's index was read sealed, a plain file is refused, even by a new service.
    wait(service->writeRemoteIndex({}, std::nullopt));
    // Publishing a sealed index.json leaves this state set, and the same state then decides about
    // vault_meta.enc.
    ASSERT_TRUE(service->remoteSeenSealed());
    service = makeService();
    putRemotePlain(R"({"version":1,"items":[{"id":"c","updated":9}]})");
    m_errors.clear();
    wait(service->syncVaultMeta());
    doc = remoteDoc();
    // The round did not merge c and replaced the plain file with local a alone, sealed.
    ASSERT_EQ(doc["items"].size(), 1u) << doc.dump();
    EXPECT_EQ(doc["items"][0]["id"], "a");
    EXPECT_FALSE(m_errors.isEmpty());
}
