// The attachment registry over an in-memory blob: load and merge, the plain file taken in,
// saves serialised and held back by batches and the touch timer, and the look-ups the store
// and attachment recovery rely on.
#include "services/resources/resource_registry.h"
#include "support/qcoro_wait.h"
#include "utils/errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

namespace zd {
namespace {

using test::wait;

// Each test gets its own instance, so the temporary folder, the clock, the failure switches and
// the write counter start afresh. The stored blob lives in memory behind shared pointers.
// Registries made one after another in a test therefore see the same blob, much as a vault opened
// again would.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.path();
        QDir().mkpath(QDir(root).filePath(QStringLiteral("notes/attachments")));
    }

    std::unique_ptr<ResourceRegistryV1> make() {
        // The locals shadow the members so that the lambdas capture the shared pointers by value
        // and not the fixture. A switch flipped after make() still reaches a registry that already
        // exists, because both sides point at the same bool.
        auto readFails = this->readFails;
        auto blob = this->blob;
        auto writes = this->writes;
        auto writeFails = this->writeFails;
        ResourceRegistryV1::ReadBlob read = [readFails, blob]() -> QCoro::Task<std::optional<QString>> {
            // Thrown inside a coroutine, so the error reaches the registry when it awaits the
            // read, not when it calls it.
            if (*readFails)
                throw StateError(QStringLiteral("Vault not unlocked"));
            co_return *blob;
        };
        ResourceRegistryV1::WriteBlob write = [blob, writes, writeFails](QString text) -> QCoro::Task<void> {
            // The check comes before the blob and the counter change: a failed write leaves the
            // old text in place, and writes counts successful saves only.
            if (*writeFails)
                throw IoError(QStringLiteral("disk full"));
            *blob = text;
            ++*writes;
            // Nothing else in this lambda is a coroutine keyword, and without one it could not
            // return a Task.
            co_return;
        };
        // With a blob set, a file must also stand at the encrypted path given to the registry. Its
        // content is a dummy, since the text comes from the read lambda. Set the blob before
        // calling make(), or this file is not created.
        if (blob->has_value())
            touchFile(QStringLiteral("resource_registry_v1.enc.json"), "x");
        return std::make_unique<ResourceRegistryV1>(root, path(QStringLiteral("resource_registry_v1.json")),
                                                    path(QStringLiteral("resource_registry_v1.enc.json")), read, write,
                                                    clock);
    }

    QString path(const QString &rel) const { return QDir(root).filePath(rel); }
    // Replaces a file that is already there and creates missing parent folders. A failed ASSERT
    // returns from this helper only, and the calling test goes on. The file is closed on return,
    // so its size on disk is final by then.
    void touchFile(const QString &rel, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path(rel)).absolutePath());
        QFile f(path(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // A stored attachment file of `size` bytes for the note.
    QString attachment(const QString &noteId, const QString &name, int size) {
        const QString rel = QStringLiteral("notes/attachments/%1/%2.enc").arg(noteId, name);
        // Only the length matters to these tests; the bytes are filler and not real ciphertext.
        touchFile(rel, QByteArray(size, 'e'));
        return path(rel);
    }
    // Call it only once the blob is known to hold valid JSON: each dereference here relies on a
    // value being present.
    Json blobJson() const { return *parseJson(**blob); }

    QTemporaryDir dir;
    QString root;
    // In milliseconds. It moves only through setNow() and advance(), which the registry sees too,
    // so timer tests need no real waiting.
    ManualClock clock{1'000'000};
    std::shared_ptr<bool> readFails = std::make_shared<bool>(false);
    std::shared_ptr<bool> writeFails = std::make_shared<bool>(false);
    // A shared pointer to an empty optional: the pointer is never null, and the empty optional
    // stands for a vault with no stored registry yet.
    std::shared_ptr<std::optional<QString>> blob = std::make_shared<std::optional<QString>>();
    std::shared_ptr<int> writes = std::make_shared<int>(0);
};

// Builds a registry with one entry, the id being used as key, resource_id and file name: "a.png"
// gives notes/attachments/n1/a.png.enc. The extra text lands inside the entry after its last
// field, so it has to begin with a comma.
QString registryText(const QString &id, qint64 lastSeen, const QString &extra = QString()) {
    return QStringLiteral(R"({"version":1,"updated_at":5,"resources":{"%1":{"resource_id":"%1","byte_size":3,)"
                          R"("last_seen_at":%2,"storage_relpath":"notes/attachments/n1/%1.enc"%3}}})")
        .arg(id)
        .arg(lastSeen)
        .arg(extra);
}

TEST(ResourceRegistryNames, InferTable) {
    struct Case {
        const char *name;
        const char *kind;
        const char *mime;
        std::optional<QString> ext;
    };
    // Kind and MIME type are settled separately: .heic counts as an image although its type falls
    // back to application/octet-stream. The extension is lowercased, and a leading dot alone, as
    // in ".hidden", makes no extension.
    const Case cases[] = {
        {"a.PNG", "image", "image/png", QStringLiteral(".png")},
        {"dir.x/b.jpeg", "image", "image/jpeg", QStringLiteral(".jpeg")},
        {"c.heic", "image", "application/octet-stream", QStringLiteral(".heic")},
        {"d.md", "asset", "text/markdown", QStringLiteral(".md")},
        {"e.zip", "asset", "application/octet-stream", QStringLiteral(".zip")},
        {".hidden", "asset", "application/octet-stream", std::nullopt},
        {"noext", "asset", "application/octet-stream", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto got = ResourceRegistryV1::inferFromName(QString::fromUtf8(c.name));
        EXPECT_EQ(got.kind, QString::fromUtf8(c.kind)) << c.name;
        EXPECT_EQ(got.mime, QString::fromUtf8(c.mime)) << c.name;
        EXPECT_EQ(got.ext, c.ext) << c.name;
    }
}

// A top level that is no object, or a known field of the wrong type, makes the whole parse fail.
// Milder faults are dropped in place: a "resources" that is no object gives an empty map, the
// entry "b":7 is left out, and 5 disappears from note_refs while the order n2, n1 stays.
TEST(ResourceRegistryNames, ParseRejectsWrongTypesAndKeepsTextRefs) {
    EXPECT_FALSE(ResourceRegistryV1::parse(QStringLiteral("[]")));
    EXPECT_FALSE(ResourceRegistryV1::parse(QStringLiteral("not json")));
    EXPECT_FALSE(ResourceRegistryV1::parse(QStringLiteral(R"({"resources":{"a":{"byte_size":"3"}}})")));
    EXPECT_TRUE(ResourceRegistryV1::parse(QStringLiteral(R"({"resources":[]})"))->empty());
    const auto parsed = ResourceRegistryV1::parse(QStringLiteral(R"({"resources":{"a":{"note_refs":["n2",5,"n1"]},"b":7}})"));
    // These two must stop the test on failure, because at() below needs the optional to be filled
    // and the key to exist.
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 1u);
    EXPECT_EQ(parsed->at(QStringLiteral("a")).noteRefs, (QStringList{QStringLiteral("n2"), QStringLiteral("n1")}));
    EXPECT_EQ(parsed->at(QStringLiteral("a")).kind, QStringLiteral("asset"));
}

TEST(ResourceRegistryNames, StoredPathsStayInsideTheVaultFolder) {
    struct Case {
        const char *path;
        std::optional<QString> taken;
    };
    // The path is resolved first and judged afterwards. "a/b/../../c" climbs back to the root and
    // ends as "c", while "a/b/../../../x" takes one step too many and is refused. A path that
    // resolves to the root itself is refused too, and "..a" is an ordinary folder name.
    const Case cases[] = {
        {"a/../b", QStringLiteral("b")},
        {"notes/attachments/n1/a.png.enc", QStringLiteral("notes/attachments/n1/a.png.enc")},
        {"./a//b/./c", QStringLiteral("a/b/c")},
        {"a/b/../../c", QStringLiteral("c")},
        {"..a/b", QStringLiteral("..a/b")},
        {"../x", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"a/../../x", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"a/..", std::nullopt},
        {"a/b/../../../x", std::nullopt},
        {"..", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ResourceRegistryV1::vaultRelativePath(QString::fromUtf8(c.path)), c.taken) << c.path;
}

TEST_F(RegistryTest, LoadedEntriesOutsideTheVaultAreNotTaken) {
    // Carries the temporary folder's own name, so runs side by side do not share this sibling
    // file.
    const QString outsideName = QFileInfo(root).fileName() + QStringLiteral(".outside.enc");
    const QString outside = QDir::cleanPath(QDir(root).filePath(QStringLiteral("../") + outsideName));
    {
        // The file really exists and its 8 bytes exceed the recorded size of 3, so a missing or
        // short file cannot be what makes the skip check below say no. The block closes it before
        // the registry is made.
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8, 'e'));
    }
    *blob = QStringLiteral(R"({"resources":{)"
                           R"("up.png":{"resource_id":"up.png","byte_size":3,"sha256":"aa","note_refs":["n1"],"storage_relpath":"../%2"},)"
                           R"("abs.png":{"resource_id":"abs.png","sha256":"aa","storage_relpath":"%1"},)"
                           R"("deep.png":{"resource_id":"deep.png","sha256":"aa","storage_relpath":"notes/../../%2"},)"
                           R"("none.png":{"resource_id":"none.png","sha256":"aa"},)"
                           R"("ok.png":{"resource_id":"ok.png","sha256":"aa","storage_relpath":"notes/x/../attachments/n1/ok.png.enc"}}})")
                .arg(outside, outsideName);
    auto reg = make();
    wait(reg->load());
    ASSERT_TRUE(reg->isLoaded());
    // Four of the five entries go: three whose path leaves the vault by "..", by an absolute path
    // or by a deeper climb, and one with no path at all. The rest of the registry still loads.
    EXPECT_EQ(reg->entries().size(), 1u);
    ASSERT_TRUE(reg->get(QStringLiteral("ok.png")));
    // The entry keeps the resolved path, not the text it was loaded from.
    EXPECT_EQ(reg->get(QStringLiteral("ok.png"))->storageRelpath, QStringLiteral("notes/attachments/n1/ok.png.enc"));
    // Never read: the file outside does not count as stored content.
    EXPECT_FALSE(wait(reg->canSkipAttachmentWriteBySha256(3, QStringLiteral("n1"), QStringLiteral("up.png"),
                                                          QStringLiteral("aa"), outside)));
    // It lies beside the temporary folder, which therefore does not remove it.
    QFile::remove(outside);
}

TEST_F(RegistryTest, AttachmentOutsideTheVaultIsNotRecorded) {
    auto reg = make();
    wait(reg->load());
    QTemporaryDir elsewhere;
    // No file is created here, but that is not the reason for the refusal: the batch test records
    // entries whose files do not exist either.
    const QString file = QDir(elsewhere.path()).filePath(QStringLiteral("a.png.enc"));
    wait(reg->upsertAttachment(4, QStringLiteral("n1"), QStringLiteral("a.png"), QStringLiteral("a.png"),
                               QStringLiteral("ab"), file));
    EXPECT_FALSE(reg->get(QStringLiteral("a.png")));
    // A refused entry causes no save, so the blob stays unset.
    EXPECT_EQ(*writes, 0);
    const QString inside = attachment(QStringLiteral("n1"), QStringLiteral("b.png"), 4);
    wait(reg->upsertAttachment(4, QStringLiteral("n1"), QStringLiteral("b.png"), QStringLiteral("b.png"),
                               QStringLiteral("ab"), inside));
    ASSERT_TRUE(reg->get(QStringLiteral("b.png")));
    EXPECT_EQ(reg->get(QStringLiteral("b.png"))->storageRelpath, QStringLiteral("notes/attachments/n1/b.png.enc"));
}

TEST_F(RegistryTest, PlainFileIsTakenInStoredEncryptedAndDeletedWithLeftovers) {
    touchFile(QStringLiteral("resource_registry_v1.json"), registryText(QStringLiteral("a.png"), 10).toUtf8());
    touchFile(QStringLiteral("resource_registry_v1.json.123.tmp"), "t");
    touchFile(QStringLiteral("resource_registry_v1.json.__tmp__x"), "t");
    // Has no dot after ".json", so it is not a leftover of the plain file and must survive the
    // clean-up.
    touchFile(QStringLiteral("resource_registry_v1.jsonother.tmp"), "kept");
    auto reg = make();
    wait(reg->load());
    EXPECT_TRUE(reg->isLoaded());
    ASSERT_TRUE(reg->get(QStringLiteral("a.png")));
    // load() has finished the encrypted save by the time it returns; blobJson() below needs the
    // blob to be set.
    ASSERT_TRUE(blob->has_value());
    EXPECT_TRUE(blobJson()["resources"].contains("a.png"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("resource_registry_v1.json"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("resource_registry_v1.json.123.tmp"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("resource_registry_v1.json.__tmp__x"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("resource_registry_v1.jsonother.tmp"))));
}

// One text has the wrong top level, the other a wrongly typed field. Both files are deleted, and
// as nothing was taken in, no empty registry is written.
TEST_F(RegistryTest, PlainFileThatIsNoRegistryIsDeletedWithoutEntries) {
    for (const QByteArray &bad : {QByteArray("[1,2]"), QByteArray(R"({"resources":{"a":{"byte_size":"3"}}})")}) {
        touchFile(QStringLiteral("resource_registry_v1.json"), bad);
        auto reg = make();
        wait(reg->load());
        EXPECT_TRUE(reg->entries().empty()) << bad.constData();
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("resource_registry_v1.json")))) << bad.constData();
        EXPECT_EQ(*writes, 0);
    }
}

TEST_F(RegistryTest, PlainEntryWinsOnlyWhenSeenStrictlyLater) {
    // The blob's entry was seen at 10. A plain entry seen at 20 replaces it, while one seen at 10
    // ties and loses. Both sources are set up anew in each round, since the first round's load
    // deletes the plain file.
    for (const auto &[plainSeen, plainWins] : {std::pair{20, true}, std::pair{10, false}}) {
        *blob = registryText(QStringLiteral("a.png"), 10, QStringLiteral(R"(,"mime":"from/blob")"));
        touchFile(QStringLiteral("resource_registry_v1.json"),
                  registryText(QStringLiteral("a.png"), plainSeen, QStringLiteral(R"(,"mime":"from/plain")")).toUtf8());
        auto reg = make();
        wait(reg->load());
        EXPECT_EQ(reg->get(QStringLiteral("a.png"))->mime, plainWins ? QStringLiteral("from/plain") : QStringLiteral("from/blob"))
            << plainSeen;
    }
}

TEST_F(RegistryTest, FailedBlobReadLeavesItNotLoadedAndRefusesToOverwrite) {
    *blob = registryText(QStringLiteral("old.png"), 10);
    *readFails = true;
    auto reg = make();
    wait(reg->load());
    EXPECT_FALSE(reg->isLoaded());
    const QString file = attachment(QStringLiteral("n1"), QStringLiteral("new.png"), 8);
    try {
        // The upsert changes the entry in memory before its save is refused. That is why new.png
        // is still there after the later load, although this call throws.
        wait(reg->upsertAttachment(4, QStringLiteral("n1"), QStringLiteral("new.png"), QStringLiteral("new.png"),
                                   QStringLiteral("ab"), file));
        ADD_FAILURE() << "a save of a registry not loaded went through";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("resource registry not loaded; refusing to overwrite"));
    }
    EXPECT_EQ(*writes, 0);
    // Once the vault opens, the stored entries and the one changed meanwhile are both kept.
    *readFails = false;
    // A failed load is not final: calling load() again reads the blob and merges it with what
    // memory already holds.
    wait(reg->load());
    EXPECT_TRUE(reg->get(QStringLiteral("old.png")));
    EXPECT_TRUE(reg->get(QStringLiteral("new.png")));
}

// There is no load() call: the upsert reads the stored entry itself, or created_at 7 and the old
// hash could not survive. Passing no hash keeps the stored one, whereas width and height are
// cleared. The new note joins the old one in sorted order, and the path moves to the file just
// given.
TEST_F(RegistryTest, UpsertKeepsCreatedAndShaDropsSizeFieldsAndMergesNotes) {
    *blob = QStringLiteral(R"({"resources":{"a.png":{"resource_id":"a.png","created_at":7,"sha256":"aa","width":3,)"
                           R"("height":4,"note_refs":["n2"],"storage_relpath":"notes/attachments/n2/a.png.enc"}}})");
    auto reg = make();
    const QString file = attachment(QStringLiteral("n1"), QStringLiteral("a.png"), 20);
    clock.setNow(2'000'000);
    wait(reg->upsertAttachment(9, QStringLiteral("n1"), QStringLiteral("a.png"), QStringLiteral("a.png"), std::nullopt, file));
    const ResourceEntryV1 e = *reg->get(QStringLiteral("a.png"));
    EXPECT_EQ(e.createdAt, 7);
    EXPECT_EQ(e.lastSeenAt, 2'000'000);
    EXPECT_EQ(e.sha256, QStringLiteral("aa"));
    EXPECT_FALSE(e.width);
    EXPECT_FALSE(e.height);
    EXPECT_EQ(e.noteRefs, (QStringList{QStringLiteral("n1"), QStringLiteral("n2")}));
    EXPECT_EQ(e.storageRelpath, QStringLiteral("notes/attachments/n1/a.png.enc"));
    EXPECT_EQ(e.mime, QStringLiteral("image/png"));
    // Outside a batch, the upsert's task finishes only after its save.
    EXPECT_EQ(*writes, 1);
    // Keys are stored in their order.
    const Json stored = blobJson()["resources"]["a.png"];
    // The expected order is not alphabetical, so the check also relies on Json keeping keys in
    // insertion order. The cleared width and height do not appear as keys at all.
    std::vector<std::string> keys;
    for (auto it = stored.begin(); it != stored.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"resource_id", "kind", "mime", "byte_size", "created_at", "last_seen_at",
                                              "storage_relpath", "sha256", "original_name", "ext", "note_refs"}));
}

// Touches come at 0 and 500 ms. At 1299 ms nothing is written, although more than 800 ms have
// passed since the first touch, so the later touch restarted the wait. The save starts at 1300 ms.
TEST_F(RegistryTest, TouchAddsTheNoteAndSavesOnce800msAfterTheLast) {
    *blob = registryText(QStringLiteral("a.png"), 10);
    auto reg = make();
    wait(reg->touch(QStringLiteral("n9"), QStringLiteral("a.png")));
    clock.advance(500);
    wait(reg->touch(QStringLiteral("n3"), QStringLiteral("a.png")));
    // An unknown id is ignored: a touch never creates an entry.
    wait(reg->touch(QStringLiteral("n3"), QStringLiteral("missing.png")));
    clock.advance(799);
    EXPECT_EQ(*writes, 0);
    clock.advance(1);
    // The timer only starts the save; the count is reliable once the write has been awaited.
    wait(reg->whenSaved());
    EXPECT_EQ(*writes, 1);
    EXPECT_EQ(reg->get(QStringLiteral("a.png"))->noteRefs, (QStringList{QStringLiteral("n3"), QStringLiteral("n9")}));
    EXPECT_FALSE(reg->get(QStringLiteral("missing.png")));
}

TEST_F(RegistryTest, BatchSavesOnceAtTheEndAlsoWhenTheActionFails) {
    auto reg = make();
    wait(reg->load());
    // Both rounds use the same registry, so the entries of the first are still there in the
    // second.
    for (const bool fails : {false, true}) {
        const int before = *writes;
        bool raised = false;
        try {
            wait(reg->batchSaves([&]() -> QCoro::Task<void> {
                const auto inner = [&]() -> QCoro::Task<void> {
                    for (int i = 0; i < 10; ++i) {
                        // The flag prints as 0 or 1, which gives f0_0.png to f9_0.png and then
                        // f0_1.png to f9_1.png, with no name shared between rounds.
                        const QString name = QStringLiteral("f%1_%2.png").arg(i).arg(fails);
                        // Arguments are named locals because these live in the coroutine frame and
                        // stay valid while the upsert is suspended.
                        const QString note = QStringLiteral("n1");
                        const QString file = path(QStringLiteral("notes/attachments/n1/") + name + ".enc");
                        const std::optional<QString> noSha;
                        QCoro::Task<void> upsert = reg->upsertAttachment(1, note, name, name, noSha, file);
                        co_await std::move(upsert);
                    }
                };
                QCoro::Task<void> nested = reg->batchSaves(std::function<QCoro::Task<void>()>(inner));
                co_await std::move(nested); // nested: no save of its own
                // Neither the ten upserts nor the end of the inner batch has saved; only the
                // outermost batch does.
                EXPECT_EQ(*writes, before);
                // Thrown after the upserts, so there are changes to save when the batch is left by
                // an exception. The save must happen and the error must still reach the caller.
                if (fails)
                    throw IoError(QStringLiteral("import failed"));
            }));
        } catch (const IoError &e) {
            raised = true;
            EXPECT_EQ(e.message(), QStringLiteral("import failed"));
        }
        EXPECT_EQ(raised, fails);
        EXPECT_EQ(*writes, before + 1) << fails;
    }
    // Ten entries from each round: a failing action does not undo the entries it had already
    // recorded.
    EXPECT_EQ(reg->entries().size(), 20u);
}

TEST_F(RegistryTest, FailedBatchFlushIsRetriedLater) {
    auto reg = make();
    wait(reg->load());
    *writeFails = true;
    // The write fails when the batch ends, yet no error comes out of batchSaves(). The change
    // stays pending in memory.
    wait(reg->batchSaves([&]() -> QCoro::Task<void> {
        const QString note = QStringLiteral("n1");
        const QString name = QStringLiteral("a");
        const QString file = path(QStringLiteral("notes/attachments/n1/a.enc"));
        const std::optional<QString> noSha;
        QCoro::Task<void> upsert = reg->upsertAttachment(1, note, name, name, noSha, file);
        co_await std::move(upsert);
    }));
    EXPECT_EQ(*writes, 0);
    *writeFails = false;
    wait(reg->flushBatchedSaves());
    EXPECT_EQ(*writes, 1);
    // Nothing is pending any more, so a further flush writes nothing.
    wait(reg->flushBatchedSaves());
    EXPECT_EQ(*writes, 1);
}

// Skipping needs the hash, the size and the file on disk to agree. The recorded "ABC" matches
// "abc", so hashes compare without regard to case, and an empty hash never allows a skip.
TEST_F(RegistryTest, SkipNeedsTheWholeFileOnDisk) {
    auto reg = make();
    const QString file = attachment(QStringLiteral("n1"), QStringLiteral("a.png"), 10);
    wait(reg->upsertAttachment(10, QStringLiteral("n1"), QStringLiteral("a.png"), QStringLiteral("a.png"),
                               QStringLiteral("ABC"), file));
    EXPECT_TRUE(wait(reg->canSkipAttachmentWriteBySha256(10, QStringLiteral("n1"), QStringLiteral("a.png"),
                                                         QStringLiteral("abc"), file)));
    EXPECT_FALSE(wait(reg->canSkipAttachmentWriteBySha256(10, QStringLiteral("n1"), QStringLiteral("a.png"),
                                                          QStringLiteral("abd"), file)));
    EXPECT_FALSE(wait(reg->canSkipAttachmentWriteBySha256(11, QStringLiteral("n1"), QStringLiteral("a.png"),
                                                          QStringLiteral("abc"), file)));
    EXPECT_FALSE(wait(reg->canSkipAttachmentWriteBySha256(10, QStringLiteral("n1"), QStringLiteral("a.png"),
                                                          QString(), file)));
    // Cuts the same file to 9 bytes while the entry still says 10. Hash and recorded size match as
    // before, so only the look at the disk can refuse.
    attachment(QStringLiteral("n1"), QStringLiteral("a.png"), 9); // shorter than the plain size
    EXPECT_FALSE(wait(reg->canSkipAttachmentWriteBySha256(10, QStringLiteral("n1"), QStringLiteral("a.png"),
                                                          QStringLiteral("abc"), file)));
}

TEST_F(RegistryTest, ReusableIdIsTheSmallestAcceptedOneOfTheNote) {
    auto reg = make();
    const QString sha = QStringLiteral("cafe");
    // Added in reverse order, so that "a.png" can only win by sorting and not by having come
    // first.
    for (const QString &name : {QStringLiteral("c.png"), QStringLiteral("b.png"), QStringLiteral("a.png")})
        wait(reg->upsertAttachment(4, QStringLiteral("n1"), name, name, sha, attachment(QStringLiteral("n1"), name, 4)));
    // Same hash, and "0.png" sorts before "a.png": it would be the answer if entries of other
    // notes were considered.
    wait(reg->upsertAttachment(4, QStringLiteral("n2"), QStringLiteral("0.png"), QStringLiteral("0.png"), sha,
                               attachment(QStringLiteral("n2"), QStringLiteral("0.png"), 4)));
    EXPECT_EQ(wait(reg->findReusableResourceIdBySha256InNote(QStringLiteral("n1"), sha)), QStringLiteral("a.png"));
    EXPECT_EQ(wait(reg->findReusableResourceIdBySha256InNote(QStringLiteral("n1"), sha, QStringLiteral("a.png"))),
              QStringLiteral("b.png"));
    // "a.png" is excluded by id and "b.png" by the filter, so the search has to go on to the third
    // candidate instead of giving up at the first refusal.
    EXPECT_EQ(wait(reg->findReusableResourceIdBySha256InNote(QStringLiteral("n1"), sha, QStringLiteral("a.png"),
                                                             [](const QString &id) { return id != "b.png"; })),
              QStringLiteral("c.png"));
    EXPECT_FALSE(wait(reg->findReusableResourceIdBySha256InNote(QStringLiteral("n3"), sha)));
    EXPECT_FALSE(wait(reg->findReusableResourceIdBySha256InNote(QStringLiteral("n1"), QString())));
}

// The note id is the folder right below notes/attachments, so d belongs to n2 despite its
// subfolder, and its "FF" matches "ff". Entry b lies elsewhere, c has no note folder and e has
// another hash. No files are created, so the result rests on the entries alone.
TEST_F(RegistryTest, HoldersComeOnlyFromNoteFolders) {
    *blob = QStringLiteral(R"({"resources":{)"
                           R"("a":{"sha256":"ff","storage_relpath":"notes/attachments/n1/a.enc"},)"
                           R"("b":{"sha256":"ff","storage_relpath":"decoration_blobs/b.enc"},)"
                           R"("c":{"sha256":"ff","storage_relpath":"notes/attachments/c.enc"},)"
                           R"("d":{"sha256":"FF","storage_relpath":"notes/attachments/n2/sub/d.enc"},)"
                           R"("e":{"sha256":"00","storage_relpath":"notes/attachments/n1/e.enc"}}})");
    auto reg = make();
    const QList<ResourceHolder> got = wait(reg->findBySha256(QStringLiteral("ff")));
    EXPECT_EQ(got, (QList<ResourceHolder>{{QStringLiteral("n1"), QStringLiteral("a")}, {QStringLiteral("n2"), QStringLiteral("d")}}));
    // An empty hash finds no holders, so entries without a hash cannot be taken for copies of each
    // other.
    EXPECT_TRUE(wait(reg->findBySha256(QString())).isEmpty());
}

} // namespace
} // namespace zd
