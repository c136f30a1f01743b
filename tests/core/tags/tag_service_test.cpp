/*
 * Exercises how the tag service loads, migrates and saves a vault's encrypted tag files, and when
 * it refuses to write. A test usually places plain or sealed JSON in the vault folder, loads it,
 * and awaits edits. It then compares the service's state with the files on disk and with the
 * recorded writes and failures. The writes list is cleared after set-up where only later saves
 * should count. Update events are queued, so tests that listen for them flush the queue before
 * they look.
 */
#include "core/tags/tag_service.h"
#include "tag_vault_fixture.h"

#include "core/crypto/crypto.h"
#include "support/qcoro_wait.h"
#include "utils/atomic_file.h"

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

using test::TagVault;
using test::kOtherKey;
using test::kVaultKey;
using test::enc;

// The plain files are read, stored again in encrypted form and then removed, so the content must
// be found both in the service and in the sealed files. A plain copy in the separate base copy
// folder has to go as well.
TEST_F(TagVault, PlaintextTagFilesMigrateAndVanish) {
    put("tag_graph_v2.json", R"({"version":3,"tags":{"a":{"tag_id":"a","name":"Alpha"}}})");
    put("tag_styles_v2.json", R"({"a":{"semantic":"work"}})");
    put("tag_usage.json", R"({"counts":{"a":3},"recent":["a"]})");
    // The folder is created first so that the plain base copy can be written into it.
    QDir().mkpath(tagBaseCopyFolder(dir.path()));
    const QString basePlain = QDir(tagBaseCopyFolder(dir.path())).filePath("tag_graph_v2.json");
    writeFileAtomic(basePlain, "{}");
    load();
    EXPECT_TRUE(service().isLoaded());
    for (const char *gone : {"tag_graph_v2.json", "tag_styles_v2.json", "tag_usage.json"})
        EXPECT_FALSE(exists(gone)) << gone;
    EXPECT_FALSE(QFileInfo::exists(basePlain));
    EXPECT_EQ(opened("tag_graph_v2")["tags"]["a"]["name"], "Alpha");
    EXPECT_EQ(opened("tag_styles_v2")["a"]["semantic"], "work");
    EXPECT_EQ(opened("tag_usage")["counts"]["a"], 3);
    EXPECT_EQ(service().getTag("a")->name, QStringLiteral("Alpha"));
    EXPECT_EQ(service().usageCounts().value("a"), 3);
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(TagVault, UnchangedSaveRewritesNothing) {
    load();
    service().ensureTagSync("work");
    test::wait(service().saveStyles());
    ASSERT_TRUE(exists(enc("tag_graph_v2")));
    // Time stamp, bytes and the recorded writes are all compared, so a rewrite with the same
    // content would be noticed too.
    const QDateTime stamp = QFileInfo(path(enc("tag_graph_v2"))).lastModified();
    const QByteArray before = bytes(enc("tag_graph_v2"));
    writes.clear();
    test::wait(service().saveStyles());
    test::wait(service().saveStyles());
    EXPECT_TRUE(writes.isEmpty()) << writes.join(",").toStdString();
    EXPECT_EQ(bytes(enc("tag_graph_v2")), before);
    EXPECT_EQ(QFileInfo(path(enc("tag_graph_v2"))).lastModified(), stamp);
    // A real change is written.
    service().ensureTagSync("home");
    test::wait(service().saveStyles());
    // The new tag changes only the graph, so the unchanged styles file is not written along with
    // it.
    EXPECT_EQ(writes, QStringList{enc("tag_graph_v2")});
}

// The file is intact but sealed with a different key. Saving the empty state in memory over it
// would destroy tags that the right key could still open, so the service must stay unloaded and
// refuse writes.
TEST_F(TagVault, FileUnderAnotherKeyReportsOnceAndWritesNothing) {
    putSealed("tag_graph_v2", R"({"version":3,"tags":{"x":{"tag_id":"x","name":"x"}},"purged_tag_ids":{"p":1}})",
              kOtherKey);
    const QByteArray before = bytes(enc("tag_graph_v2"));
    load();
    EXPECT_FALSE(service().isLoaded());
    EXPECT_TRUE(service().hasHardLoadFailure());
    EXPECT_EQ(failures, QList<TagSaveFailureKind>{TagSaveFailureKind::undecryptable});
    // Nothing of the unreadable file may be taken over, not even its list of purged ids.
    EXPECT_FALSE(service().isPurgedTagId("p"));
    service().ensureTagSync("new");
    // Three different routes to a save are tried, and none may write. The failure was reported by
    // the load, so the count has to stay at 1.
    test::wait(service().saveStyles());
    test::wait(service().saveImpl());
    test::wait(service().recordTagUsage("new"));
    EXPECT_TRUE(writes.isEmpty()) << writes.join(",").toStdString();
    EXPECT_EQ(failures.size(), 1);
    EXPECT_EQ(bytes(enc("tag_graph_v2")), before);
}

// The styles open with the right key but are cut short, and that is reported as the same kind of
// failure. The load as a whole then fails, so the graph, though readable, is not written either.
TEST_F(TagVault, SyncedFileThatDoesNotParseIsKeptAndRefusesWrites) {
    putSealed("tag_graph_v2", R"({"version":3,"tags":{"a":{"tag_id":"a","name":"Alpha"}}})");
    putSealed("tag_styles_v2", R"({"a":{"semantic":"work"},"b":)"); // cut short
    const QByteArray graphBefore = bytes(enc("tag_graph_v2"));
    const QByteArray stylesBefore = bytes(enc("tag_styles_v2"));
    load();
    EXPECT_FALSE(service().isLoaded());
    EXPECT_EQ(failures, QList<TagSaveFailureKind>{TagSaveFailureKind::undecryptable});
    test::wait(service().setStyle("a", TagStyle()));
    EXPECT_TRUE(writes.isEmpty());
    EXPECT_EQ(bytes(enc("tag_graph_v2")), graphBefore);
    EXPECT_EQ(bytes(enc("tag_styles_v2")), stylesBefore);
}

// One damaged file and whether it stops the load: graph and styles do, while the usage,
// suggestion, inference and domain files do not.
struct DamagedFile {
    const char *key;
    const char *json;
    bool hardFailure;
};
class TagVaultDamaged : public TagVault, public ::testing::WithParamInterface<DamagedFile> {};
TEST_P(TagVaultDamaged, WrongTypesAreRefusedOrLoggedAndNothingIsLost) {
    putSealed("tag_graph_v2", R"({"version":3,"tags":{"a":{"tag_id":"a","name":"Alpha"}}})");
    // For the rows that damage the graph this replaces the good graph stored just above; the other
    // rows keep it, so Alpha can still be found.
    putSealed(GetParam().key, GetParam().json);
    const QByteArray before = bytes(enc(GetParam().key));
    load();
    EXPECT_EQ(service().isLoaded(), !GetParam().hardFailure);
    test::wait(service().saveStyles());
    // The damaged file keeps its bytes through a save in both groups, so its content remains
    // available for repair.
    EXPECT_EQ(bytes(enc(GetParam().key)), before);
    // A damaged secondary file is dropped as a whole. In the suggestions row the entry for n1 is
    // well formed, but the text confidence under n2 makes the service start with no suggestions at
    // all. Likewise the 40 total notes are not kept when a tag count is a text.
    if (!GetParam().hardFailure) {
        EXPECT_EQ(service().getTag("a")->name, QStringLiteral("Alpha"));
        EXPECT_TRUE(service().usageCounts().isEmpty());
        EXPECT_TRUE(service().suggestions().isEmpty());
        EXPECT_TRUE(service().rejections().isEmpty());
        EXPECT_TRUE(TagDomainService::instance().domains().isEmpty());
        EXPECT_EQ(service().graph().totalNotes, 0);
    }
}
INSTANTIATE_TEST_SUITE_P(
    Table, TagVaultDamaged,
    ::testing::Values(
        DamagedFile{"tag_graph_v2", R"({"version":3,"tags":[]})", true},
        DamagedFile{"tag_graph_v2", R"({"version":3,"tags":{"a":{"tag_id":"a","created_at":"yesterday"}}})", true},
        DamagedFile{"tag_graph_v2", R"([1,2,3])", true},
        DamagedFile{"tag_styles_v2", R"({"a":{"font_weight":"bold"}})", true},
        DamagedFile{"tag_usage", R"({"counts":{"a":"3"},"recent":["a"]})", false},
        DamagedFile{"tag_usage", R"({"counts":{"a":3},"recent":"a"})", false},
        DamagedFile{"tag_suggestions",
                    R"({"suggestions":{"n1":[{"tag_id":"a","confidence":0.9}],"n2":[{"tag_id":"b","confidence":"high"}]}})",
                    false},
        DamagedFile{"tag_suggestions", R"({"suggestions":{},"rejections":{"n1":{"a":"now"}}})", false},
        DamagedFile{"tag_inference_cache", R"({"cache_version":1,"total_notes":40,"tag_counts":{"a":"x"}})", false},
        DamagedFile{"tag_domains", R"({"version":1,"domains":[{"id":"d","tagIds":"a"}]})", false},
        DamagedFile{"tag_usage", "counts: a=3", false},
        DamagedFile{"tag_suggestions", R"([{"tag_id":"a"}])", false},
        DamagedFile{"tag_inference_cache", "", false},
        DamagedFile{"tag_domains", "{\"version\":1,", false}));

TEST_F(TagVault, LegacyStylesBecomeTagsAndGoOnlyOnceWritten) {
    put("tag_styles.json", R"({"Garden":{"color":"#00FF00"},"Sea":{"filled":false}})");
    // First with no key: nothing can be written, so the legacy file stays.
    test::wait(service().loadForVault(dir.path(), TagFileCipher([] { return std::optional<QByteArray>(); })));
    EXPECT_TRUE(exists("tag_styles.json"));
    EXPECT_EQ(failures, QList<TagSaveFailureKind>{TagSaveFailureKind::locked});
    EXPECT_EQ(service().getTag("Garden")->name, QStringLiteral("Garden"));
    // Then unlocked: styles are written encrypted and the legacy file goes.
    load();
    EXPECT_FALSE(exists("tag_styles.json"));
    // The legacy fields are translated: color becomes color_hex, and filled set to false becomes
    // the outlined variant.
    EXPECT_EQ(opened("tag_styles_v2")["Garden"]["color_hex"], "#00FF00");
    EXPECT_EQ(opened("tag_styles_v2")["Sea"]["variant"], "outlined");
    EXPECT_TRUE(opened("tag_graph_v2")["tags"].contains("Sea"));
}

// The report is given once per locked stretch. The first save reports, the second stays quiet, the
// save with a key succeeds and resets this, and the next locked save reports again, which makes
// two.
TEST_F(TagVault, LockedSaveReportsOnceUntilASaveSucceeds) {
    load();
    bool keyGiven = false;
    // The cipher asks for the key through this function, so flipping keyGiven locks or unlocks the
    // vault without another load.
    test::wait(service().loadForVault(dir.path(), TagFileCipher([&keyGiven] {
        return keyGiven ? std::optional<QByteArray>(kVaultKey) : std::nullopt;
    })));
    service().ensureTagSync("a");
    test::wait(service().saveStyles());
    test::wait(service().saveStyles());
    EXPECT_EQ(failures, QList<TagSaveFailureKind>{TagSaveFailureKind::locked});
    keyGiven = true;
    test::wait(service().saveStyles());
    keyGiven = false;
    // A further tag gives the save something new to write; an unchanged graph would not need the
    // key.
    service().ensureTagSync("b");
    test::wait(service().saveStyles());
    EXPECT_EQ(failures, (QList<TagSaveFailureKind>{TagSaveFailureKind::locked, TagSaveFailureKind::locked}));
}

TEST_F(TagVault, BatchModeSavesOnce) {
    load();
    writes.clear();
    service().beginBatch();
    service().ensureTagSync("a");
    service().ensureTagSync("b");
    test::wait(service().addParent("b", "a"));
    // Inside the batch even an awaited edit that would normally save leaves the files alone.
    EXPECT_TRUE(writes.isEmpty());
    test::wait(service().endBatch());
    // Three edits end in one write of each file, and a batch without edits, below, writes nothing.
    EXPECT_EQ(writes, (QStringList{enc("tag_graph_v2"), enc("tag_styles_v2")}));
    writes.clear();
    service().beginBatch();
    test::wait(service().endBatch());
    EXPECT_TRUE(writes.isEmpty());
}

TEST_F(TagVault, CachesOfOneVaultNeverReachAnother) {
    putSealed("tag_suggestions", R"({"suggestions":{"n1":[{"tag_id":"a","confidence":0.9}]},"rejections":{}})");
    putSealed("tag_usage", R"({"counts":{"a":2},"recent":["a"]})");
    load();
    ASSERT_EQ(service().suggestions().size(), 1);
    QTemporaryDir other;
    // Loading a second, empty vault must replace the cached suggestions and usage, or the next
    // save would put the first vault's data into the second folder.
    test::wait(service().loadForVault(other.path(), cipher()));
    EXPECT_TRUE(service().suggestions().isEmpty());
    EXPECT_TRUE(service().usageCounts().isEmpty());
    service().ensureTagSync("only-b");
    test::wait(service().saveStyles());
    EXPECT_TRUE(QFileInfo::exists(QDir(other.path()).filePath(enc("tag_graph_v2"))));
    EXPECT_FALSE(exists(enc("tag_graph_v2")));
    service().unload();
    EXPECT_FALSE(service().isLoaded());
    EXPECT_TRUE(service().allTags().isEmpty());
    // After unloading there is no vault to save to, so even a direct save creates no file.
    test::wait(service().saveImpl());
    EXPECT_FALSE(exists(enc("tag_graph_v2")));
}

TEST_F(TagVault, NewerLoadSupersedesOneStillRunning) {
    // The first vault's load stops at its first cache migration write, which waits a moment;
    // its usage and suggestions come after that.
    put("tag_inference_cache.json", R"({"cache_version":1,"total_notes":12})");
    putSealed("tag_usage", R"({"counts":{"from-a":1},"recent":["from-a"]})");
    putSealed("tag_suggestions", R"({"suggestions":{"n":[{"tag_id":"from-a"}]}})");
    put("tag_graph_v2.json", R"({"version":3,"tags":{"from-a":{"tag_id":"from-a","name":"A"}}})");
    // Each write pauses for 20 ms, which gives the second load time to start while the first is
    // suspended inside its migration.
    service().setFileWriter([](QString p, QString text) -> QCoro::Task<void> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        writeFileAtomic(p, text.toUtf8());
    });
    // A QCoro task starts running when it is called, so the first load is already under way here
    // although nothing has awaited it yet.
    QCoro::Task<void> first = service().loadForVault(dir.path(), cipher());
    QTemporaryDir other;
    test::wait(service().loadForVault(other.path(), cipher()));
    // The older load is awaited before the checks so that its remaining steps have run. It has to
    // notice that it was superseded and leave the service's state alone.
    test::wait(std::move(first));
    EXPECT_TRUE(service().isLoaded());
    EXPECT_EQ(service().vaultFolder(), other.path());
    EXPECT_FALSE(service().getTag("from-a").has_value());
    EXPECT_TRUE(service().usageCounts().isEmpty());
    EXPECT_TRUE(service().suggestions().isEmpty());
    EXPECT_EQ(service().graph().totalNotes, 0);
    // The second vault was empty, so a file in its folder could only have come from the older
    // load.
    EXPECT_TRUE(QDir(other.path()).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(TagVault, AdoptionAndLegacyNames) {
    putSealed("tag_graph_v2", R"({"version":3,"tags":{
        "a":{"tag_id":"a","name":"Alpha"},"old":{"tag_id":"old","name":"old","deleted_at":5},
        "d2":{"tag_id":"d2","name":"Gone","deleted_at":5}},"purged_tag_ids":{"p":1}})");
    EXPECT_EQ(test::wait(service().adoptReferencedTags({"x"})), 0); // not loaded yet
    load();
    writes.clear();
    // Only "new" is adopted, after trimming its spaces. "a" exists already, the empty id is
    // skipped, "p" was purged, and "old" is in the recycle bin and stays there.
    EXPECT_EQ(test::wait(service().adoptReferencedTags({"a", "  new  ", "", "p", "old"})), 1);
    EXPECT_TRUE(service().getTag("new").has_value());
    EXPECT_EQ(writes, (QStringList{enc("tag_graph_v2"), enc("tag_styles_v2")})); // one save
    // The id old belongs to a deleted tag, so the name resolves to nothing until the second
    // argument lists that id.
    EXPECT_EQ(service().resolveLegacyTagNameSafe("old", {}), std::nullopt);
    EXPECT_EQ(service().resolveLegacyTagNameSafe("old", {"old"}), QStringLiteral("old"));
    // A deleted tag is named Gone too, but its id is d2. The name does not lead back to it; a live
    // tag with the id Gone is made instead.
    EXPECT_EQ(service().resolveLegacyTagNameSafe("Gone", {}), QStringLiteral("Gone"));
    EXPECT_TRUE(service().getTag("Gone")->isLive());
    // This lookup ignores case, so ALPHA finds the tag named Alpha and no new one is created.
    EXPECT_EQ(service().resolveOrCreateTagId("ALPHA"), QStringLiteral("a"));
    // Returns the existing id although the tag is deleted, and does not restore it.
    EXPECT_EQ(service().ensureTagSync("old"), QStringLiteral("old"));
    EXPECT_FALSE(service().getTag("old")->isLive());
    EXPECT_TRUE(service().isPurgedTagId("p"));
}

TEST_F(TagVault, ParentsThroughTheServiceRefuseCyclesWithoutSaving) {
    load();
    service().ensureTagSync("a");
    service().ensureTagSync("b");
    test::wait(service().addParent("b", "a"));
    // Delivers the events of the first addParent before the listener is connected; left in the
    // queue, they would reach it later and look like events of the refused edit.
    QCoreApplication::sendPostedEvents(&service(), QEvent::MetaCall);
    writes.clear();
    QList<TagUpdateEvent> events;
    QObject guard;
    QObject::connect(&service(), &TagService::updated, &guard,
                     [&events](const TagUpdateEvent &e) { events.append(e); });
    try {
        // b already has the parent a, so putting a under b would close the loop a, b, a that the
        // message spells out.
        test::wait(service().addParent("a", "b"));
        ADD_FAILURE() << "the cycle was accepted";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cycle detected: a → b → a"));
    }
    EXPECT_TRUE(writes.isEmpty());
    QCoreApplication::sendPostedEvents(&service(), QEvent::MetaCall);
    EXPECT_TRUE(events.isEmpty());
    // The stored graph still holds the earlier, valid parent.
    EXPECT_EQ(opened("tag_graph_v2")["tags"]["b"]["parents"], Json::array({"a"}));
}

TEST_F(TagVault, RejectionsExpireAfterSevenDays) {
    const qint64 now = 1'700'000'000'000;
    const qint64 day = 24LL * 3600 * 1000;
    // The load runs at a fixed time, so the age of each rejection is exact: 6 days for a, 8 days
    // for b and c.
    service().nowMs = [now] { return now; };
    putSealed("tag_suggestions",
              QStringLiteral(R"({"suggestions":{"n":[{"tag_id":"a","tag_name":"A","reason":"r","confidence":0.7}]},)"
                             R"("rejections":{"n1":{"a":%1,"b":%2},"n2":{"c":%2}}})")
                  .arg(now - 6 * day)
                  .arg(now - 8 * day)
                  .toUtf8());
    load();
    // The service gets a running clock back once the load has used the fixed one.
    service().nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // With a limit of seven days only a survives. n2 held nothing but the expired c, so its entry
    // disappears and one note remains.
    ASSERT_EQ(service().rejections().size(), 1);
    EXPECT_TRUE(service().rejections().find("n1")->contains("a"));
    EXPECT_FALSE(service().rejections().find("n1")->contains("b"));
    const TagSuggestion s = service().suggestions().find("n")->first();
    // The stored tag_name and reason arrive as suggestedName and evidence. The entry has neither a
    // time nor a state, so it takes the time of the load and counts as proposed.
    EXPECT_EQ(s.suggestedName, QStringLiteral("A"));
    EXPECT_EQ(s.evidence, QStringLiteral("r"));
    EXPECT_EQ(s.proposedAt, now);
    EXPECT_EQ(s.state, TagSuggestionState::proposed);
}

TEST_F(TagVault, CreateTagRefusesOnlyCyclesThroughTheNewTag) {
    // x and y already form a cycle; "orphan" names the tag-to-be as its parent.
    putSealed("tag_graph_v2", R"({"version":3,"tags":{
        "x":{"tag_id":"x","name":"x","parents":["y"]},"y":{"tag_id":"y","name":"y","parents":["x"]},
        "orphan":{"tag_id":"orphan","name":"orphan","parents":["n2"]}}})");
    load();
    // n1 hangs below the loop of x and y without being part of it, so the existing damage does not
    // block the new tag.
    EXPECT_EQ(test::wait(service().createTag("N1", "n1", {"x"})).tagId, QStringLiteral("n1"));
    EXPECT_TRUE(service().getTag("n1").has_value());
    try {
        // orphan already names n2 as its parent, so n2 under orphan would close a loop as soon as
        // it exists. The refusal leaves n2 neither in memory nor in the file.
        test::wait(service().createTag("N2", "n2", {"orphan"}));
        ADD_FAILURE() << "the cycle was accepted";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Creating tag would cause cycle: [n2, orphan, n2]"));
    }
    EXPECT_FALSE(service().getTag("n2").has_value());
    // A parent that does not exist is refused with the same error type.
    EXPECT_THROW(test::wait(service().createTag("N3", "n3", {"missing"})), StateError);
    EXPECT_FALSE(opened("tag_graph_v2")["tags"].contains("n2"));
}

TEST_F(TagVault, DeleteStopsWhenNotesCouldNotBeUpdated) {
    load();
    service().ensureTagSync("t");
    int failed = 1;
    // The hook reads failed by reference, so the same hook first reports one failed note and then
    // none.
    service().removeTagFromNotesHook = [&failed](QString) -> QCoro::Task<TagRemovalResult> {
        co_return TagRemovalResult{2, failed};
    };
    EXPECT_FALSE(test::wait(service().deleteTag("t")));
    // The tag stays live because a note still carries it; deleting it now would leave that note
    // with a deleted tag.
    EXPECT_TRUE(service().getTag("t")->isLive());
    failed = 0;
    EXPECT_TRUE(test::wait(service().deleteTag("t")));
    EXPECT_FALSE(service().getTag("t")->isLive());
    EXPECT_TRUE(opened("tag_graph_v2")["tags"]["t"].contains("deleted_at"));
    // Clears the hook, which refers to a local variable of this test; restoring works without one.
    service().removeTagFromNotesHook = {};
    test::wait(service().restoreTag("t"));
    EXPECT_TRUE(service().getTag("t")->isLive());
}

TEST_F(TagVault, SuggestionsHonourTheRejectionCooldown) {
    load();
    TagSuggestion s;
    s.tagId = "t";
    s.confidence = 0.6;
    s.proposedAt = 1;
    test::wait(service().processSuggestion("n", s));
    s.confidence = 0.8;
    // The entry is still proposed, so the second call raises its confidence from 0.6 to 0.8
    // instead of adding another entry.
    test::wait(service().processSuggestion("n", s));
    ASSERT_EQ(service().suggestions().find("n")->size(), 1);
    EXPECT_EQ(service().suggestions().find("n")->first().confidence, 0.8);
    test::wait(service().rejectSuggestion("n", "t"));
    EXPECT_EQ(service().suggestions().find("n")->first().state, TagSuggestionState::rejected);
    test::wait(service().processSuggestion("n", s));
    EXPECT_EQ(service().suggestions().find("n")->size(), 1); // held back by the cool-down
    // Both the rejected state and the rejection itself are stored, so the cool-down can continue
    // after a reload.
    const Json stored = opened("tag_suggestions");
    EXPECT_EQ(stored["suggestions"]["n"][0]["state"], "rejected");
    EXPECT_TRUE(stored["rejections"]["n"].contains("t"));
}

// Encrypted styles exist, so the legacy file is out of date: it is removed without turning its
// entry Old into a tag. The stored 3 counts as equal to 3.0 in memory, so the styles are
// recognised as already saved and need no rewrite before the legacy file goes.
TEST_F(TagVault, StaleLegacyStylesGoOnceTheEncryptedStylesHoldTheRegistry) {
    putSealed("tag_styles_v2", R"({"a":{"elevation":3}})"); // written by another hand: 3, not 3.0
    put("tag_styles.json", R"({"Old":{"color":"#123456"}})");
    const QByteArray before = bytes(enc("tag_styles_v2"));
    load();
    EXPECT_FALSE(exists("tag_styles.json"));
    EXPECT_FALSE(service().getTag("Old").has_value());
    EXPECT_EQ(bytes(enc("tag_styles_v2")), before);
    EXPECT_TRUE(writes.isEmpty());
}
