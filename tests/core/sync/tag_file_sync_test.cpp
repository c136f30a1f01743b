/*
 * Checks how encrypted tag files are merged between a vault folder and a remote that is itself a
 * folder in the same temporary directory. A test places local, remote and base copies, runs the
 * sync object's coroutines to completion, then compares file bytes, decrypted JSON and log lines.
 * The base copy under .sync/base_tags ties the rounds together: it moves forward when a file is
 * settled and stays put when a merge is deferred. The later tests cover leftover plain-text files
 * and uploads that depend on the remote version. The client has to be in place before the sync
 * object is made, because the configuration takes its pointer at that moment.
 */
#include "core/sync/local_folder_sync_adapter.h"
#include "core/sync/sync_errors.h"
#include "core/sync/tag_file_sync.h"
#include "support/qcoro_wait.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace zd::sync::tag_file_sync_test {
namespace {

// Shared by the sync object's cipher and by the helpers that seal and open files, so each can read
// what the other wrote.
const QByteArray kKey(32, 'k');

// Holds one device's folders and collects what the sync object reports through its callbacks.
// Those callbacks capture this and write to the fixture's members, so logs and counters carry on
// when a test replaces the sync object.
class TagFileSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        QDir().mkpath(local(QString()));
        QDir().mkpath(remote(QString()));
        // The adapter gets the parent folder and adds the vault id itself, so its files land in
        // remote/v1/, the place the remote() helper points to.
        m_client = std::make_shared<LocalFolderSyncAdapter>(m_tmp.path() + QStringLiteral("/remote"),
                                                            [] { return true; });
        m_sync = make(true);
    }
    // Builds a sync object on the current client and the fixture's callbacks. Call it again after
    // changing the client, since an existing object keeps the pointer it was given.
    std::unique_ptr<TagFileSync> make(bool unlocked) {
        TagFileSyncConfig config;
        // local() with an empty name ends in a slash, so one character is cut to give the plain
        // directory path.
        config.vaultDir = local(QString()).chopped(1);
        config.vaultId = QStringLiteral("v1");
        config.client = m_client;
        m_unlocked = unlocked;
        // The key is looked up when the cipher asks for it, not when it is built. An empty result
        // stands for a locked vault. The flag belongs to the fixture, so the latest call to make()
        // decides it for each cipher made here.
        config.cipher = TagFileCipher([this]() -> std::optional<QByteArray> {
            if (!m_unlocked)
                return std::nullopt;
            return kKey;
        });
        config.log = [this](const QString &l) { m_logs << l; };
        config.error = [this](const QString &l) { m_errors << l; };
        config.countDownload = [this] { ++m_downloadsCounted; };
        config.markLegacyTagWriterSeen = [this] { ++m_olderWriterSeen; };
        return std::make_unique<TagFileSync>(std::move(config));
    }
    QString local(const QString &rel) const { return m_tmp.path() + QStringLiteral("/local/") + rel; }
    QString remote(const QString &rel) const { return m_tmp.path() + QStringLiteral("/remote/v1/") + rel; }
    QString base(const QString &rel) const { return local(QStringLiteral(".sync/base_tags/") + rel); }
    // Creates missing parent folders first, because .sync/base_tags does not exist until something
    // is put there. It returns void because a gtest ASSERT may only be used in such a function; a
    // failure there leaves this helper but does not end the calling test.
    static void put(const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // A missing file yields a marker instead of empty bytes, so it cannot be mistaken for an empty
    // file, and two reads of an absent file compare equal.
    static QByteArray get(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Uses a cipher of its own that has the key at all times, so files can be prepared even for
    // the case where the sync object finds the vault locked.
    QByteArray sealed(const char *json) const {
        const TagFileCipher cipher([] { return std::optional<QByteArray>(kKey); });
        return test::wait(cipher.encrypt(QString::fromUtf8(json)))->toUtf8();
    }
    // Gives a null value when the text cannot be decrypted or parsed, so a damaged file shows up
    // as a failed comparison.
    Json opened(const QString &path) const {
        const TagFileCipher cipher([] { return std::optional<QByteArray>(kKey); });
        const std::optional<QString> plain = test::wait(cipher.decrypt(QString::fromUtf8(get(path))));
        return plain ? parseJson(*plain).value_or(Json()) : Json();
    }
    // A directory that was never created counts as empty too, so this also holds for merges that
    // stop before writing scratch files.
    bool scratchLeft() const { return !QDir(local(QStringLiteral(".sync/merge_tmp"))).isEmpty(); }

    QTemporaryDir m_tmp;
    std::shared_ptr<LocalFolderSyncAdapter> m_client;
    std::unique_ptr<TagFileSync> m_sync;
    bool m_unlocked = true;
    QStringList m_logs, m_errors;
    int m_downloadsCounted = 0;
    int m_olderWriterSeen = 0;
};

// Both names serve as the relative path under the local, remote and base folders and appear
// unchanged in the log lines.
const char *kGraph = "tag_graph_v2.json.enc";
const char *kStyles = "tag_styles_v2.json.enc";

TEST_F(TagFileSyncTest, HierarchiesEditedOnBothSidesMergeUploadAndBecomeTheBase) {
    // The base has a and b unlinked. This device links a to b and adds l; the remote links b to a
    // and adds r, whose parent l exists only on this side. Either new link alone is fine, but
    // together they form a cycle.
    put(base(kGraph), sealed(R"({"version":3,"tags":{"a":{"tag_id":"a"},"b":{"tag_id":"b"}}})"));
    put(local(kGraph), sealed(R"({"version":3,"tags":{"a":{"tag_id":"a","parents":["b"]},"b":{"tag_id":"b"},
                                   "l":{"tag_id":"l"}}})"));
    put(remote(kGraph), sealed(R"({"version":3,"tags":{"a":{"tag_id":"a"},"b":{"tag_id":"b","parents":["a"]},
                                    "r":{"tag_id":"r","parents":["l"]}}})"));
    const TagMergeOutcome outcome = test::wait(m_sync->tryTagFileMerge(kGraph, local(kGraph)));
    EXPECT_EQ(outcome, TagMergeOutcome::merged);

    const Json merged = opened(local(kGraph));
    // Both additions are in; of the two new links that close a cycle only a -> b stays.
    EXPECT_EQ(dumpJson(merged["tags"]), QByteArray(R"({"a":{"tag_id":"a","parents":["b"]},"b":{"tag_id":"b"},)"
                                                   R"("l":{"tag_id":"l"},"r":{"tag_id":"r","parents":["l"]}})"));
    // Compares the encrypted bytes, not the JSON: one sealed result has to end up in all three
    // places, so the next round starts with local, remote and base in agreement.
    EXPECT_EQ(get(remote(kGraph)), get(local(kGraph)));
    EXPECT_EQ(get(base(kGraph)), get(local(kGraph)));
    EXPECT_FALSE(scratchLeft());
    // l and r are the two additions. a changed on this side only and b on the other only, so no
    // tag needs a last-writer decision despite the cycle.
    EXPECT_TRUE(m_logs.contains(QStringLiteral("🔀 tag_graph_v2.json.enc (tag merge: 2 added, 2 auto, 0 LWW)")))
        << m_logs.join('\n').toStdString();
    EXPECT_TRUE(m_errors.isEmpty());
}

TEST_F(TagFileSyncTest, StylesWithoutABaseTakeTheRemoteWhereTheyDiffer) {
    // With no base there is no telling which side changed s1, so the remote's green replaces red.
    // An entry present on one side could be an addition or the other side's deletion; both such
    // entries are kept, so nothing is lost.
    put(local(kStyles), sealed(R"({"s1":{"color":"red"},"mine":{"color":"blue"}})"));
    put(remote(kStyles), sealed(R"({"s1":{"color":"green"},"theirs":{"color":"grey"}})"));
    EXPECT_EQ(test::wait(m_sync->tryTagFileMerge(kStyles, local(kStyles))), TagMergeOutcome::merged);
    EXPECT_EQ(dumpJson(opened(local(kStyles))),
              QByteArray(R"({"s1":{"color":"green"},"mine":{"color":"blue"},"theirs":{"color":"grey"}})"));
    EXPECT_TRUE(m_logs.contains(QStringLiteral("🔀 tag_styles_v2.json.enc (style merge succeeded)")));
}

// Whatever the reason, a deferred merge must leave local, remote and base byte for byte as they
// were, so that a later round can try again from the same state.
TEST_F(TagFileSyncTest, DefersWithoutChangingAnythingWhenItCannotMerge) {
    struct Case {
        const char *name;
        bool unlocked;
        const char *localJson; // nullptr: garbage bytes
        bool remoteThere;
        const char *expectedLine;
        bool asError;
    };
    // The expected lines are prefixes: those ending in a colon leave the reason after it open.
    // Only the failed download is reported as an error; the locked vault and the malformed graphs
    // go to the ordinary log.
    const Case cases[] = {
        {"the vault is locked", false, R"({"version":3,"tags":{}})", true,
         "[TagMerge] tag_graph_v2.json.enc skipped this round (vault locked, tag data cannot be decrypted)", false},
        {"the remote file is gone", true, R"({"version":3,"tags":{}})", false,
         "[TagMerge] Download remote tag_graph_v2.json.enc failed: ", true},
        {"the local graph is not an object", true, R"([1,2])", true, "[TagMerge] tag_graph_v2.json.enc merge failed: ",
         false},
        {"the local tags member is malformed", true, R"({"tags":[]})", true,
         "[TagMerge] tag_graph_v2.json.enc merge failed: ", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_logs.clear();
        m_errors.clear();
        // A fresh sync object per case sets the lock state, and clearing both lists above keeps
        // lines of the previous case out of the count.
        m_sync = make(c.unlocked);
        put(base(kGraph), sealed(R"({"version":3,"tags":{"x":{"tag_id":"x"}}})"));
        put(local(kGraph), sealed(c.localJson));
        // The previous case may have left a remote file behind, so it is removed first and put
        // back only where the case wants one.
        QFile::remove(remote(kGraph));
        if (c.remoteThere)
            put(remote(kGraph), sealed(R"({"version":3,"tags":{"y":{"tag_id":"y"}}})"));
        // For the case without a remote file this records the missing marker, so the comparison
        // after the merge also proves that nothing was uploaded in its place.
        const QByteArray localBefore = get(local(kGraph)), baseBefore = get(base(kGraph)),
                         remoteBefore = get(remote(kGraph));
        EXPECT_EQ(test::wait(m_sync->tryTagFileMerge(kGraph, local(kGraph))), TagMergeOutcome::deferred);
        EXPECT_EQ(get(local(kGraph)), localBefore);
        EXPECT_EQ(get(base(kGraph)), baseBefore);
        EXPECT_EQ(get(remote(kGraph)), remoteBefore);
        EXPECT_FALSE(scratchLeft());
        const QStringList &lines = c.asError ? m_errors : m_logs;
        // Has to be fatal: reading the first line of an empty list below would be invalid.
        ASSERT_EQ(lines.size(), 1) << (m_logs + m_errors).join('\n').toStdString();
        EXPECT_TRUE(lines.first().startsWith(QString::fromUtf8(c.expectedLine))) << lines.first().toStdString();
    }
    // A path that is not a tag file is declined, which is a different answer from deferred: the
    // merge does not apply to it at all.
    EXPECT_EQ(test::wait(m_sync->tryTagFileMerge(QStringLiteral("notes/a.json.enc"), local(kGraph))),
              TagMergeOutcome::declined);
}

TEST_F(TagFileSyncTest, BaseCopiesFollowTheSettledActions) {
    struct Case {
        MergeAction action;
        bool baseAfter;    // a base copy exists afterwards
        bool fromLocal;    // and it holds the local file's bytes
    };
    // Deleting a file drops its base, and deferring keeps the old one because the two sides are
    // not reconciled yet. The other four actions, conflict included, take the local bytes as the
    // new base.
    const Case cases[] = {
        {MergeAction::deleteFile, false, false}, {MergeAction::defer, true, false},
        {MergeAction::noop, true, true},         {MergeAction::download, true, true},
        {MergeAction::upload, true, true},       {MergeAction::conflict, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(mergeActionName(c.action));
        // All files are written anew for each action, since the previous pass may have removed or
        // replaced the base. Plain words are enough because the copy is compared as bytes and not
        // decrypted.
        put(base(kStyles), "old base");
        put(local(kStyles), "local now");
        put(local(QStringLiteral("notes/n.json.enc")), "note");
        MergeResult plan;
        plan.insert(kStyles, MergeEntry{Idx{1, 1, std::nullopt, false}, c.action});
        // An ordinary note settled in the same plan, there to show that base copies are kept for
        // tag files alone.
        plan.insert(QStringLiteral("notes/n.json.enc"), MergeEntry{Idx{1, 1, std::nullopt, false}, MergeAction::upload});
        m_sync->saveBaseTagFiles(plan);
        EXPECT_EQ(QFileInfo::exists(base(kStyles)), c.baseAfter);
        if (c.baseAfter)
            EXPECT_EQ(get(base(kStyles)), c.fromLocal ? QByteArray("local now") : QByteArray("old base"));
        EXPECT_FALSE(QFileInfo::exists(base(QStringLiteral("n.json.enc"))));
    }
}

// Builds a remote listing in which rows differ only by name and hash; a null hash becomes an
// absent one. The listing is independent of the folder, so a test can list a file that is not
// there.
Catalogue catalogue(std::initializer_list<std::pair<const char *, const char *>> rows) {
    Catalogue c;
    for (const auto &[name, hash] : rows)
        c.insert(QString::fromUtf8(name), Idx{1, 1, hash ? std::optional<QString>(QString::fromUtf8(hash)) : std::nullopt,
                                              false});
    return c;
}

TEST_F(TagFileSyncTest, FetchesAPlainTextTagFileNoDeviceConvertedYet) {
    put(remote(QStringLiteral("tag_styles.json")), R"({"s":{}})");
    test::wait(m_sync->pullUnmigratedPlaintextTagFiles(catalogue({{"tag_styles.json", nullptr}})));
    EXPECT_EQ(get(local(QStringLiteral("tag_styles.json"))), QByteArray(R"({"s":{}})"));
    EXPECT_EQ(m_downloadsCounted, 1);
    EXPECT_TRUE(m_logs.contains(QStringLiteral("[TagMerge] Fetched not-yet-migrated tag file tag_styles.json; it "
                                               "will be re-stored encrypted on this device")));

    // Not again once it is here, nor while the encrypted file exists on either side.
    put(remote(QStringLiteral("tag_graph_v2.json")), "{}");
    // Neither plain file is fetched: tag_styles.json is already in the local folder, and
    // tag_graph_v2.json has an encrypted counterpart in the listing. That row alone is enough, as
    // no encrypted file was put in the remote folder. The download count therefore stays at 1.
    test::wait(m_sync->pullUnmigratedPlaintextTagFiles(
        catalogue({{"tag_styles.json", nullptr}, {"tag_graph_v2.json", nullptr}, {"tag_graph_v2.json.enc", nullptr}})));
    EXPECT_EQ(m_downloadsCounted, 1);
    EXPECT_FALSE(QFileInfo::exists(local(QStringLiteral("tag_graph_v2.json"))));

    // A row whose file is gone is logged as "404", not as an error.
    test::wait(m_sync->pullUnmigratedPlaintextTagFiles(catalogue({{"tag_styles_v2.json", nullptr}})));
    // Unlike the missing remote file in the merge test, which is reported as an error, this one
    // goes to the ordinary log.
    EXPECT_TRUE(m_logs.contains(QStringLiteral("[TagMerge] Download remote tag_styles_v2.json failed: 404")));
    EXPECT_TRUE(m_errors.isEmpty());
}

TEST_F(TagFileSyncTest, DeletesPlainTextLeftoversAndNoticesAnOlderWriter) {
    put(remote(QStringLiteral("tag_graph_v2.json")), "{}");
    put(remote(QStringLiteral("tag_styles.json")), "{}");
    // tag_styles.json stays: its data is not yet on the remote in encrypted form.
    const Catalogue first = catalogue({{"tag_graph_v2.json", "h1"}, {"tag_graph_v2.json.enc", "e"},
                                       {"tag_styles.json", "s"}});
    test::wait(m_sync->purgeLegacyPlaintextTagFiles(first));
    EXPECT_FALSE(QFileInfo::exists(remote(QStringLiteral("tag_graph_v2.json"))));
    EXPECT_TRUE(QFileInfo::exists(remote(QStringLiteral("tag_styles.json"))));
    // The hash of the deleted version is remembered. It is what later tells a stale listing from a
    // file that was written again.
    EXPECT_EQ(m_sync->purgedLegacyHashes().value(QStringLiteral("tag_graph_v2.json")), QStringLiteral("h1"));
    EXPECT_EQ(m_olderWriterSeen, 0);
    EXPECT_TRUE(m_logs.contains(QStringLiteral("[TagMerge] Removed leftover plaintext tag file tag_graph_v2.json from the remote")));

    // The same version listed again (an index not yet republished) is left alone.
    put(remote(QStringLiteral("tag_graph_v2.json")), "{}");
    // The listing still says h1, the hash just purged, so the file stays although it exists and
    // its encrypted counterpart is listed.
    test::wait(m_sync->purgeLegacyPlaintextTagFiles(first));
    EXPECT_TRUE(QFileInfo::exists(remote(QStringLiteral("tag_graph_v2.json"))));
    EXPECT_EQ(m_olderWriterSeen, 0);

    // Another version came back: an older device still writes it.
    test::wait(m_sync->purgeLegacyPlaintextTagFiles(
        catalogue({{"tag_graph_v2.json", "h2"}, {"tag_graph_v2.json.enc", "e"}})));
    // Only the listed hash changed from h1 to h2; the file on disk is the one put back above. The
    // decision thus rests on the listing and not on the bytes, and h2 replaces h1 as the
    // remembered hash.
    EXPECT_EQ(m_olderWriterSeen, 1);
    EXPECT_FALSE(QFileInfo::exists(remote(QStringLiteral("tag_graph_v2.json"))));
    EXPECT_EQ(m_sync->purgedLegacyHashes().value(QStringLiteral("tag_graph_v2.json")), QStringLiteral("h2"));
}

// A server with version tags where another device writes the file right after this one
// fetched it for the merge.
class BusyTaggedFolder : public LocalFolderSyncAdapter {
public:
    using LocalFolderSyncAdapter::LocalFolderSyncAdapter;
    bool supportsConditionalUploads() const override { return true; }
    // The tag is a hash of the content, so rewriting the same bytes keeps it and other bytes are
    // expected to change it. A missing file has no tag.
    QCoro::Task<std::optional<QString>> remoteFileEtag(QString vault, QString rel) override {
        QFile f(filePath(vault, rel));
        if (!f.open(QIODevice::ReadOnly))
            co_return std::nullopt;
        co_return QString::number(qHash(f.readAll()));
    }
    // The other device's write lands after the real download has finished, so the caller holds the
    // old bytes while the folder has the new ones. A tag read only after this returns would match
    // the new bytes and let the merge overwrite them.
    QCoro::Task<void> downloadFile(QString vault, QString rel, QString localFile,
                                   std::optional<QString> expected) override {
        co_await LocalFolderSyncAdapter::downloadFile(vault, rel, localFile, expected);
        if (!otherWrite.isEmpty()) {
            QFile f(filePath(vault, rel));
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                f.write(otherWrite);
        }
    }
    // Compares the current tag with the expected one just before writing. Two absent values are
    // equal, so an upload without an expected tag passes when the file does not exist and is
    // refused when it does.
    QCoro::Task<void> uploadFileIf(QString vault, QString rel, QString localFile, UploadPrecondition p) override {
        const std::optional<QString> now = co_await remoteFileEtag(vault, rel);
        if (now != p.ifMatch)
            throw HttpError(QStringLiteral("HTTP 412 Precondition Failed"));
        co_await uploadFile(vault, rel, localFile);
    }
    QByteArray otherWrite;
};

TEST_F(TagFileSyncTest, AMergeNeverOverwritesAVersionWrittenMeanwhile) {
    auto busy = std::make_shared<BusyTaggedFolder>(m_tmp.path() + QStringLiteral("/remote"), [] { return true; });
    // Replaces the client before the sync object is rebuilt; busy keeps the derived type so the
    // test can change the pending write.
    m_client = busy;
    m_sync = make(true);
    put(base(kStyles), sealed(R"({"a":{"c":1}})"));
    put(local(kStyles), sealed(R"({"a":{"c":2}})"));
    put(remote(kStyles), sealed(R"({"a":{"c":1},"b":{}})"));
    busy->otherWrite = sealed(R"({"a":{"c":1},"b":{},"c":{}})");
    const QByteArray baseBefore = get(base(kStyles));
    EXPECT_EQ(test::wait(m_sync->tryTagFileMerge(kStyles, local(kStyles))), TagMergeOutcome::deferred);
    EXPECT_EQ(get(remote(kStyles)), busy->otherWrite);
    // Had the base moved on, the retry would compare against a version that did not reach the
    // remote.
    EXPECT_EQ(get(base(kStyles)), baseBefore);
    // Finding 412 in the line ties the deferral to the refused upload and not to some earlier
    // failure.
    EXPECT_TRUE(std::any_of(m_logs.begin(), m_logs.end(), [](const QString &l) {
        return l.startsWith(QStringLiteral("[TagMerge] tag_styles_v2.json.enc merge failed: ")) && l.contains("412");
    })) << m_logs.join('\n').toStdString();

    // Nobody writing meanwhile: the merge goes up.
    busy->otherWrite.clear();
    EXPECT_EQ(test::wait(m_sync->tryTagFileMerge(kStyles, local(kStyles))), TagMergeOutcome::merged);
    EXPECT_EQ(get(remote(kStyles)), get(local(kStyles)));
    // Against the unchanged base, a.c is 1 on the remote and 2 here, so the local edit stands; b
    // and c exist only on the remote and are added. The other device's write, refused an overwrite
    // before, is now part of the result.
    EXPECT_EQ(dumpJson(opened(local(kStyles))), QByteArray(R"({"a":{"c":2},"b":{},"c":{}})"));
}

} // namespace
} // namespace zd::sync::tag_file_sync_test
