// The thumbnail service over a real vault: copies are sealed with the vault's key, no PNG
// lies in clear anywhere in the folder, and damaged copies are refused and drawn again.
#include "views/thumbnails/vault_thumbnail_sources.h"

#include "../../services/vault/vault_fixture.h"
#include "core/diagnostics/diagnostic_log.h"
#include "fake_thumbnail_sources.h"
#include "views/thumbnails/note_thumbnail_service.h"

#include <QDirIterator>
#include <gtest/gtest.h>

namespace zd {
namespace {

using test::FakeThumbnailPainter;
using test::wait;

// What the sources below load, so the test does not read the user's settings file.
AppSettings fixedThumbSettings() {
    AppSettings s;
    // Has to agree with the "sections":false written into the hand-made copy of the non-Base64
    // case below, or that copy would be refused for more than its picture.
    s.sectionsEnabled = false;
    return s;
}

class FixedSettingsSources : public VaultThumbnailSources {
public:
    QCoro::Task<AppSettings> loadSettings() override { co_return fixedThumbSettings(); }
};

class VaultThumbnailSourcesTest : public test::VaultTest {
protected:
    // The repo is opened and made current before the service exists. The service gets no repo of
    // its own, so the sources have to reach the vault through EncryptedRepo's current pointer.
    void SetUp() override {
        VaultTest::SetUp();
        useFastKdf();
        repo = open(QStringLiteral("pw"));
        EncryptedRepo::setCurrent(repo.get());
        sources = std::make_shared<FixedSettingsSources>();
        painter = std::make_shared<FakeThumbnailPainter>();
        service = std::make_unique<NoteThumbnailService>(sources, painter);
    }
    // Runs in the reverse order of the set-up: the service goes first, then the current pointer is
    // cleared, and the repo is destroyed only after that, so the global pointer is not left
    // dangling.
    void TearDown() override {
        service.reset();
        EncryptedRepo::setCurrent(nullptr);
        repo.reset();
        VaultTest::TearDown();
    }
    // Creates a real record in the vault and writes a one-paragraph document for it. The returned
    // entry is built by hand with the same id and a fixed update time of 1000, so later changes to
    // the entry's meta do not touch the vault, and changes in the vault do not touch the entry.
    std::shared_ptr<NoteEntry> newNote(const QString &title) {
        const IndexRecord rec = wait(repo->notes().create(QStringLiteral("note"), {}, title));
        Json doc = test::thumbTestDocument(Json{{"p", {{"type", "paragraph"}}}});
        doc["note_id"] = rec.id.toStdString();
        wait(repo->notes().writePrimaryJson(rec.id, SharedJson(doc)));
        return test::thumbTestNote(rec.id, title, 1000);
    }
    // A blob written through the vault as "thumbnails/<id>" lands in this file, so tests may write
    // by blob name and check by path.
    QString copyPath(const QString &id) const { return path(QStringLiteral("thumbnails/") + id + QStringLiteral(".enc.json")); }
    // Every file of the vault folder (and its temporary files) that holds a PNG or its Base64 in clear.
    QStringList filesWithClearPng() const {
        QStringList hits;
        QDirIterator it(vault, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QByteArray bytes = test::readBytes(file);
            // The first pattern is the start of a PNG file. Base64 encodes from the first byte of
            // the picture, so the second one is how its encoded text begins.
            if (bytes.contains(QByteArray("\x89PNG", 4)) || bytes.contains("iVBORw0KGgo"))
                hits << file;
        }
        // Returning the paths rather than a flag makes a failed comparison print which files
        // leaked.
        return hits;
    }

    std::unique_ptr<EncryptedRepo> repo;
    std::shared_ptr<FixedSettingsSources> sources;
    // Outlives each service that a test replaces, so its request count covers all draws of the
    // test, across simulated restarts.
    std::shared_ptr<FakeThumbnailPainter> painter;
    std::unique_ptr<NoteThumbnailService> service;
};

TEST_F(VaultThumbnailSourcesTest, CopyIsSealedAndServedAfterRestart) {
    const auto n = newNote(QStringLiteral("Sealed"));
    const auto png = wait(service->getThumbnail(n));
    ASSERT_TRUE(png);
    ASSERT_TRUE(QFileInfo::exists(copyPath(n->id())));
    EXPECT_EQ(filesWithClearPng(), QStringList());
    // The new service has nothing in memory but shares the sources and the painter. An equal
    // picture with the request count still at 1 must therefore come from the sealed file.
    service = std::make_unique<NoteThumbnailService>(sources, painter);
    EXPECT_EQ(wait(service->getThumbnail(n)), png);
    EXPECT_EQ(painter->requests.size(), 1);
}

// Each round plants one kind of damaged copy for a new note, then expects a redraw, a log line and
// a good replacement on disk.
TEST_F(VaultThumbnailSourcesTest, DamagedCopiesAreRefusedLoggedAndRedrawn) {
    struct Damage {
        const char *what;
        std::function<QByteArray(const QString &id, const QByteArray &sealedGood)> bytes;
        bool seal; // written through the vault (sealed with its key) or as raw file bytes
    };
    QTemporaryDir otherDir;
    const QString otherVault = otherDir.filePath(QStringLiteral("other"));
    QDir().mkpath(otherVault);
    // The second vault gets its own salt and key parameters before init runs on it.
    test::writeBytes(QDir(otherVault).filePath("mk.json"),
                     R"({"salt":"b3RoZXJzYWx0b3RoZXJzYWx0","iter":1000,"kdf":"pbkdf2-hmac-sha256"})");
    auto other = makeRepo({QStringLiteral("other")});
    wait(other->init(otherVault));
    const Damage damages[] = {
        {"wrong types", [](const QString &, const QByteArray &) {
             // Parses as JSON, so the refusal has to come from checking the field types: the
             // schema, for instance, is the string "36" and not the number 36.
             return QByteArray(R"({"schema":"36","updated_ms":[],"title":1,"png_b64":{}})");
         }, true},
        {"non-Base64", [&](const QString &, const QByteArray &) {
             // Fits the note in every other respect, so only the picture is at fault.
             const QString style = service->resolveEffectiveStyleWith(fixedThumbSettings(), *test::thumbTestNote("x", "T", 1000),
                                                                      nullptr).hash();
             return QByteArray(R"({"schema":36,"updated_ms":1000,"title":"T","sections":false,"style":")") +
                    style.toLatin1() + QByteArray(R"(","png_b64":"@@not base64@@"})");
         }, true},
        {"not JSON", [](const QString &, const QByteArray &) { return QByteArray("\x01\x02 not json"); }, true},
        {"another vault's key", [&](const QString &id, const QByteArray &) {
             // The other vault seals the blob under the same name and its raw file is then copied
             // over. Sealing it again with this vault's key would hide the fault, hence the false
             // flag.
             wait(other->writeVaultBlob(QStringLiteral("thumbnails/") + id, QByteArray(R"({"schema":36})")));
             return test::readBytes(QDir(otherVault).filePath(QStringLiteral("thumbnails/") + id + ".enc.json"));
         }, false},
        {"20 MB", [](const QString &, const QByteArray &) { return QByteArray(20 * 1024 * 1024, 'x'); }, false},
    };
    // Expected total of painter requests over all rounds: 1 after the first kind of damage, 5
    // after the last.
    int drawn = 0;
    for (const Damage &d : damages) {
        // A new note per round has no picture in memory and no earlier log lines under its id, so
        // results of one round cannot satisfy the next.
        const auto n = newNote(QStringLiteral("T"));
        const QByteArray bytes = d.bytes(n->id(), {});
        if (d.seal)
            wait(repo->writeVaultBlob(QStringLiteral("thumbnails/") + n->id(), bytes));
        else
            test::writeBytes(copyPath(n->id()), bytes);
        // Read back from disk because a sealed case does not store the plain bytes; the comparison
        // below needs the file as it really was.
        const QByteArray damaged = test::readBytes(copyPath(n->id()));
        const auto png = wait(service->getThumbnail(n));
        ASSERT_TRUE(png) << d.what;
        EXPECT_EQ(painter->requests.size(), ++drawn) << d.what;
        EXPECT_TRUE(test::thumbTestLogHas(QStringLiteral("[Thumb] disk_read_corrupt ") + n->id())) << d.what;
        if (QByteArray(d.what) == "20 MB") // refused for its size, without being read in
            EXPECT_TRUE(test::thumbTestLogHas(n->id() + QStringLiteral(": the file has")));
        // The damaged copy was replaced by a good one, which a new process accepts.
        EXPECT_NE(test::readBytes(copyPath(n->id())), damaged) << d.what;
        // With an empty memory cache the service must read the replacement from disk, and the
        // unchanged count proves that it accepted it without drawing.
        service = std::make_unique<NoteThumbnailService>(sources, painter);
        EXPECT_EQ(wait(service->getThumbnail(n)), png) << d.what;
        EXPECT_EQ(painter->requests.size(), drawn) << d.what;
    }
    EXPECT_EQ(filesWithClearPng(), QStringList());
}

TEST_F(VaultThumbnailSourcesTest, PasswordDeletedAndOrphanNotesLoseTheirCopies) {
    const auto locked = newNote(QStringLiteral("Locked"));
    const auto kept = newNote(QStringLiteral("Kept"));
    ASSERT_TRUE(wait(service->getThumbnail(locked)));
    ASSERT_TRUE(wait(service->getThumbnail(kept)));
    // Set on the entry only: asking for the thumbnail is then enough to get no picture and to have
    // the existing copy deleted.
    locked->meta().hasNp = true;
    EXPECT_FALSE(wait(service->getThumbnail(locked)).has_value());
    EXPECT_FALSE(QFileInfo::exists(copyPath(locked->id())));
    // Copies of notes gone from the vault, or that got a note password meanwhile, go at the
    // next sweep; the others stay.
    const auto protectedLater = newNote(QStringLiteral("Protected later"));
    ASSERT_TRUE(wait(service->getThumbnail(protectedLater)));
    // Set in the vault and not on the entry, after the copy was made, so the sweep has to learn of
    // the password from the vault.
    wait(repo->setNotePassword(protectedLater->id(), QStringLiteral("np")));
    test::writeBytes(path(QStringLiteral("thumbnails/gone-note.enc.json")), "sealed bytes");
    test::writeBytes(path(QStringLiteral("thumbnails/not.a.copy")), "x");
    // The two are gone-note and the note protected later. The locked note's copy is already gone,
    // the kept note's copy is valid, and not.a.copy lacks the .enc.json ending.
    EXPECT_EQ(service->sweepOrphanCopies(), 2);
    EXPECT_FALSE(QFileInfo::exists(copyPath(protectedLater->id())));
    EXPECT_FALSE(service->hasMemEntry(protectedLater->id()));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("thumbnails/gone-note.enc.json"))));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("thumbnails/not.a.copy"))));
    EXPECT_TRUE(QFileInfo::exists(copyPath(kept->id())));
    service->forgetNote(kept->id());
    EXPECT_FALSE(QFileInfo::exists(copyPath(kept->id())));
}

TEST_F(VaultThumbnailSourcesTest, WithoutAnOpenVaultTheStoreErrorIsRaised) {
    const auto n = newNote(QStringLiteral("T"));
    // Cleared only after the note was written; the repo itself stays open, so just the lookup of
    // the current vault fails.
    EncryptedRepo::setCurrent(nullptr);
    EXPECT_THROW(wait(service->getThumbnail(n)), std::exception);
    // A generation that ends in an exception must still be taken off the count.
    EXPECT_EQ(service->activeGenerations(), 0);
    EXPECT_EQ(sources->thumbnailNoteIds(), QStringList());
    // No value at all, as opposed to an empty set, lets a caller tell an unavailable vault from
    // one without notes.
    EXPECT_FALSE(sources->noteIds().has_value());
}

} // namespace
} // namespace zd
