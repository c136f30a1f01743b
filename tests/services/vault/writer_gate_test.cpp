// The writer gate on the store's writes of stored note documents.
#include "core/diagnostics/diagnostic_log.h"
#include "models/note/primary_json_needs_newer_app_exception.h"
#include "vault_fixture.h"

#include <nlohmann/json.hpp>

namespace zd::test {
namespace {

// Each test starts from one freshly created note in an opened repo, with the app version pinned to
// 1.2.0 so that the stamps in the patches compare against a known number. Documents are derived
// from what is stored, written through the store, and the file's raw bytes are compared to tell
// whether a write got through.
class WriterGateTest : public VaultTest {
protected:
    void SetUp() override {
        VaultTest::SetUp();
        previousVersion = NoteFiles::appVersion();
        // The version is set through a static call and outlives the fixture, so the old value is
        // kept above and put back in TearDown.
        NoteFiles::setAppVersion(QStringLiteral("1.2.0"));
        useFastKdf();
        repo = open(QStringLiteral("pw"));
        id = wait(repo->notes().create(QStringLiteral("note"), {}, QStringLiteral("Gate"))).id;
        file = repo->notes().primaryJsonPath(id);
    }
    void TearDown() override {
        // The log one test opens lies under the vault, so it is let go before the repo and the
        // base fixture are torn down.
        DiagnosticLog::instance().disposeFileLog();
        repo.reset();
        NoteFiles::setAppVersion(previousVersion);
        VaultTest::TearDown();
    }

    // The note's current document with `patch` merged over it.
    Json document(const char *patch) {
        Json doc = *wait(repo->notes().readPrimaryJson(id));
        // Merge patch rules apply: objects merge key by key, null removes a key, other values
        // replace. {"doc":{"blocks":{"p9":null}}} therefore removes block p9 and leaves its
        // neighbours.
        doc.merge_patch(Json::parse(patch));
        return doc;
    }

    // Puts a document on disk as another writer would, behind the store's back.
    void writeBehindTheStore(const Json &doc) {
        // The content is encrypted by the repo so that it stays readable, but the bytes go
        // straight to the path and bypass writePrimaryJson.
        const auto box = wait(repo->notes().encryptPrimaryJsonContent(id, doc));
        ASSERT_TRUE(box);
        writeBytes(file, box->toUtf8());
    }

    QString previousVersion;
    std::unique_ptr<EncryptedRepo> repo;
    QString id;
    QString file;
};

struct GateCase {
    const char *name;
    const char *onDisk;   // merged over the created note's document
    const char *refused;  // merged over the document on disk
    const char *accepted; // merged over the document on disk
};

class WriterGateTable : public WriterGateTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(WriterGateTable, RefusesDroppingWritesAndLeavesTheFileAsItWas) {
    const auto &c = GetParam();
    // This write passes the gate itself: it adds the newer content and drops nothing.
    wait(repo->notes().writePrimaryJson(id, document(c.onDisk)));
    const QByteArray before = readBytes(file);
    const Json refused = document(c.refused);

    try {
        wait(repo->notes().writePrimaryJson(id, refused));
        // FAIL returns from the test, so the accepted half is not tried after a write that should
        // have been refused.
        FAIL() << "write was not refused";
    } catch (const PrimaryJsonNeedsNewerAppException &e) {
        EXPECT_EQ(e.noteId(), id);
        EXPECT_TRUE(e.verdict().needsNewerApp());
        EXPECT_EQ(e.message(), QStringLiteral("PrimaryJsonNeedsNewerAppException(note=") + id + QStringLiteral(", ") +
                                   e.verdict().toString() + QLatin1Char(')'));
    }
    EXPECT_EQ(readBytes(file), before);

    // Read from disk again after the refusal, so the accepted patch builds on the content the gate
    // has just protected.
    const Json accepted = document(c.accepted);
    wait(repo->notes().writePrimaryJson(id, accepted));
    EXPECT_EQ(dumpJson(*wait(repo->notes().readPrimaryJson(id))), dumpJson(accepted));
}

// With the app at 1.2.0, a stamp of 9.0.0 may rise to 9.0.1 but not fall to 8.9, although 8.9 is
// still newer than the app. An ink overlay may go together with its whole block, but not be
// stripped from a block that stays.
INSTANTIATE_TEST_SUITE_P(
    Store, WriterGateTable,
    ::testing::Values(
        GateCase{"UnknownBlockType", R"({"doc":{"blocks":{"poll1":{"type":"poll","attrs":{"q":"?"}}}}})",
                 R"({"doc":{"blocks":{"poll1":null}}})", R"({"meta":{"title":"Kept the poll"}})"},
        GateCase{"NewerStamp", R"({"min_writer_version":"9.0.0"})", R"({"min_writer_version":"8.9"})",
                 R"({"min_writer_version":"9.0.1","meta":{"title":"Stamp raised"}})"},
        GateCase{"UnparsableStamp", R"({"min_writer_version":"next"})", R"({"min_writer_version":null})",
                 R"({"meta":{"title":"Stamp kept"}})"},
        GateCase{"InkOverlayAttribute",
                 R"({"doc":{"blocks":{"ink1":{"type":"paragraph","attrs":{"ink_overlay":{"s":[1]}}}}}})",
                 R"({"doc":{"blocks":{"ink1":{"attrs":{"ink_overlay":null}}}}})",
                 R"({"doc":{"blocks":{"ink1":null}}})"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WriterGateTest, OlderOrEqualStampsAndPlainContentPass) {
    // A stamp equal to the app's own version is not newer, so the next write may remove it.
    wait(repo->notes().writePrimaryJson(id, document(R"({"min_writer_version":"1.2.0"})")));
    const Json unstamped = document(R"({"min_writer_version":null,"meta":{"title":"No stamp"}})");
    wait(repo->notes().writePrimaryJson(id, unstamped));
    EXPECT_EQ(dumpJson(*wait(repo->notes().readPrimaryJson(id))), dumpJson(unstamped));
}

TEST_F(WriterGateTest, RefusalIsRecordedInTheStorageLog) {
    DiagnosticLog::instance().initFileLog(vault, true);
    wait(repo->notes().writePrimaryJson(id, document(R"({"doc":{"blocks":{"p9":{"type":"poll"}}}})")));
    EXPECT_THROW(wait(repo->notes().writePrimaryJson(id, document(R"({"doc":{"blocks":{"p9":null}}})"))),
                 PrimaryJsonNeedsNewerAppException);
    // Appends may still be pending; without the flush the file could be read before the refusal
    // reaches it.
    DiagnosticLog::instance().flushAppends();
    const QString log = QString::fromUtf8(readBytes(path(QStringLiteral("logs/storage.log"))));
    EXPECT_TRUE(log.contains(QStringLiteral("refused-newer-writer"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("unknownTypes={poll}"))) << log.toStdString();
}

TEST_F(WriterGateTest, ContentWrittenBehindTheStoreAfterACachedVerdictIsStillProtected) {
    // The store has a cached "nothing newer" verdict for the file it wrote ...
    wait(repo->notes().writePrimaryJson(id, document(R"({"meta":{"title":"Mine"}})")));
    // ... then a newer app (e.g. through sync) replaces the file.
    writeBehindTheStore(document(R"({"doc":{"blocks":{"sp":{"type":"hologram"}}}})"));
    // Taken after the outside write, so the bytes to be kept are the other writer's, not the
    // store's own.
    const QByteArray before = readBytes(file);
    const Json stale = document(R"({"doc":{"blocks":{"sp":null}}})");
    EXPECT_THROW(wait(repo->notes().writePrimaryJson(id, stale)), PrimaryJsonNeedsNewerAppException);
    EXPECT_EQ(readBytes(file), before);
}

TEST_F(WriterGateTest, PreEncodedTextIsWhatTheGateJudges) {
    const Json withPoll = document(R"({"doc":{"blocks":{"p1":{"type":"poll"}}}})");
    wait(repo->notes().writePrimaryJson(id, withPoll));
    const QByteArray before = readBytes(file);
    // The document argument still holds the poll and would pass by itself. The text in the options
    // lacks it, so a refusal shows that the text was judged.
    Json dropped = withPoll;
    dropped["doc"]["blocks"].erase("p1");
    PrimaryJsonWriteOptions options;
    options.preEncodedJson = dumpJson(dropped);
    EXPECT_THROW(wait(repo->notes().writePrimaryJson(id, withPoll, options)), PrimaryJsonNeedsNewerAppException);
    EXPECT_EQ(readBytes(file), before);
}

TEST_F(WriterGateTest, ReopenedStoreChecksTheFileItFinds) {
    wait(repo->notes().writePrimaryJson(id, document(R"({"min_writer_version":"3.0.0"})")));
    // The first store is closed before the second opens, so the refusal cannot lean on a verdict
    // held by the old object.
    repo.reset();
    repo = open(QStringLiteral("pw"));
    const QByteArray before = readBytes(file);
    Json doc = *wait(repo->notes().readPrimaryJson(id));
    doc.erase("min_writer_version");
    EXPECT_THROW(wait(repo->notes().writePrimaryJson(id, doc)), PrimaryJsonNeedsNewerAppException);
    EXPECT_EQ(readBytes(file), before);
}

} // namespace
} // namespace zd::test
