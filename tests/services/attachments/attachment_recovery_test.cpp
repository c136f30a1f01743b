// Recovery of a missing attachment: the three routes over a scripted vault, what is trusted
// (the recorded digest, or one distinct content), notes with their own password, and the
// landing of the bytes in the note. The last tests run over a real vault folder.
#include "services/attachments/attachment_recovery_service.h"
#include "services/resources/resource_registry.h"
#include "services/vault/note_files.h"

#include "../vault/vault_fixture.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <map>
#include <set>

namespace zd::test {
namespace {

// Gives lower-case hex; the fake compares digests as plain strings, so recorded values must have
// this form.
QString sha(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A missing file and an empty one both give an empty array, so tests compare with bytes that are
// not empty where the file must exist.
QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A vault as plain maps.
class FakeSource : public AttachmentRecoverySource {
public:
    QStringList notes;                                      // index order
    std::map<QString, std::map<QString, QByteArray>> files; // note → name → bytes (empty: unreadable)
    // Notes with a password of their own: their attachments are listed, but reading one throws.
    std::set<QString> protectedNotes;
    std::map<QString, QString> aliases;                     // "note/name" → target
    std::map<QString, QString> recorded;                    // name → sha
    QList<OrphanCandidate> orphans;
    std::map<QString, QByteArray> orphanBytes;              // path → bytes
    // Holds the recovered files and goes away with the fake, so a result's path must be read while
    // the fixture is alive.
    QTemporaryDir temp;
    // Counts attempts to read attachments and orphans, including those that fail, so a test can
    // show that nothing was read or that reading stopped at a limit.
    int reads = 0;

    // Names come out sorted, as the map keeps them, and unreadable files are listed too. An
    // unknown note gives an empty list.
    QCoro::Task<QStringList> listAttachmentNames(QString noteId) override {
        QStringList out;
        for (const auto &[name, bytes] : files[noteId])
            out.append(name);
        co_return out;
    }
    QCoro::Task<QStringList> listCandidateNoteIds() override { co_return QStringList(notes); }
    QCoro::Task<QList<OrphanCandidate>> listOrphanCandidates(QString name) override {
        QList<OrphanCandidate> out;
        // Matches by prefix, so p.png finds /x/p.png.enc.1, whatever follows the name.
        for (const OrphanCandidate &c : orphans)
            if (QFileInfo(c.path).fileName().startsWith(name))
                out.append(c);
        co_return out;
    }
    QCoro::Task<std::optional<QByteArray>> readOrphanCandidate(OrphanCandidate c, QString) override {
        ++reads;
        // An orphan without bytes gives no value rather than an exception, unlike readAttachment
        // below.
        const auto it = orphanBytes.find(c.path);
        co_return it == orphanBytes.end() ? std::nullopt : std::optional<QByteArray>(it->second);
    }
    QCoro::Task<bool> hasNotePassword(QString noteId) override {
        // Asking about a note that is not in the index throws, so a test has to list every note it
        // uses, including the one that misses the file.
        if (!notes.contains(noteId))
            throw StateError(QStringLiteral("Index missing record for id=") + noteId + QStringLiteral(" in ") + notes.join(QLatin1Char(',')));
        co_return protectedNotes.count(noteId) > 0;
    }
    QCoro::Task<QList<std::pair<QString, QString>>> resourcesWithSha256(QString digest) override {
        QList<std::pair<QString, QString>> out;
        // Digests are recorded by name and not by note, so every note that holds a recorded name
        // is returned with it. The count check comes first because the index operator would add an
        // entry.
        for (const auto &[note, names] : files)
            for (const auto &[name, bytes] : names)
                if (recorded.count(name) && recorded[name] == digest)
                    out.append({note, name});
        co_return out;
    }
    QCoro::Task<std::optional<QString>> recordedSha256(QString name) override {
        const auto it = recorded.find(name);
        co_return it == recorded.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    QCoro::Task<QString> writeTempFile(QString fileName, QByteArray bytes) override {
        // No folders are made here, so a name such as dir/alias.png could not be opened; the
        // caller must pass a bare file name.
        const QString path = temp.filePath(fileName);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw IoError(QStringLiteral("cannot write"));
        f.write(bytes);
        // The file is a local of the coroutine, so it is closed and flushed before the awaiting
        // code goes on with the path.
        co_return path;
    }
    QCoro::Task<std::optional<QString>> localAliasTarget(QString noteId, QString name) override {
        // Note and name are joined with a slash, so alias.png in the folder dir of note me is
        // stored under me/dir/alias.png.
        const auto it = aliases.find(noteId + "/" + name);
        co_return it == aliases.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    QCoro::Task<bool> isReadableInNote(QString noteId, QString name) override {
        const auto &names = files[noteId];
        const auto it = names.find(name);
        // Empty bytes stand for a file that is there but cannot be read. The note's password plays
        // no part, and the check does not count as a read.
        co_return it != names.end() && !it->second.isEmpty();
    }
    QCoro::Task<QByteArray> readAttachment(QString noteId, QString name) override {
        ++reads;
        // The password comes before the content, so a protected note throws even for a name it
        // does not hold.
        if (protectedNotes.count(noteId))
            throw StateError(QStringLiteral("Note password required"));
        const QByteArray bytes = files[noteId][name];
        if (bytes.isEmpty())
            throw IoError(QStringLiteral("Attachment not found: ") + name);
        co_return bytes;
    }
};

struct Fixture {
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
    AttachmentRecoveryResult recover(const QString &note, const QString &name) {
        // Each call builds a new service over the same source, so only the source carries anything
        // from one recovery to the next.
        AttachmentRecoveryService service(source);
        return wait(service.recover(note, name));
    }
    QByteArray recoveredBytes(const AttachmentRecoveryResult &r) const {
        // A result without a temporary file gives empty bytes, which is what the ambiguous cases
        // expect.
        return r.tempPath ? readFile(*r.tempPath) : QByteArray();
    }
};

TEST(AttachmentRecovery, BlankNameAndPresentFile) {
    Fixture f;
    f.source->notes = {QStringLiteral("me"), QStringLiteral("locked")};
    f.source->files[QStringLiteral("me")][QStringLiteral("p.png")] = "bytes";
    f.source->files[QStringLiteral("locked")][QStringLiteral("q.png")] = "x";
    f.source->protectedNotes = {QStringLiteral("locked")};
    // A name of blanks alone is turned down before any file is read.
    EXPECT_EQ(f.recover(QStringLiteral("me"), QStringLiteral("   ")), AttachmentRecoveryResult::notFound());
    EXPECT_EQ(f.source->reads, 0);
    // The blanks around the name are dropped before the lookup.
    EXPECT_EQ(f.recover(QStringLiteral("me"), QStringLiteral(" p.png ")).status, AttachmentRecoveryStatus::alreadyPresent);
    // The file is in the protected note itself, so it counts as present without its password being
    // needed.
    EXPECT_EQ(f.recover(QStringLiteral("locked"), QStringLiteral("q.png")).status, AttachmentRecoveryStatus::alreadyPresent);
}

TEST(AttachmentRecovery, WhatOtherNotesHoldDecides) {
    // The contents two other notes hold under the missing name, and what recovery must make of
    // them. An empty content stands for an unreadable file.
    struct Case {
        const char *what;
        QByteArray first, second;
        std::optional<QByteArray> recordedFrom; // the bytes whose digest the registry recorded
        AttachmentRecoveryStatus status;
        QByteArray bytes; // recovered
        int candidates;
    };
    // Equal contents count as one, so "same" twice is recovered without a digest. Two different
    // contents need a recorded digest to choose between them: the digest of "two" picks the
    // second, while that of "three" fits neither and leaves two candidates. An unreadable copy is
    // no candidate, so "only" remains as the single content.
    const Case cases[] = {
        {"identical", "same", "same", std::nullopt, AttachmentRecoveryStatus::recovered, "same", 0},
        {"different, none recorded", "one", "two", std::nullopt, AttachmentRecoveryStatus::ambiguous, "", 2},
        {"different, one matches", "one", "two", QByteArray("two"), AttachmentRecoveryStatus::recovered, "two", 0},
        {"different, neither matches", "one", "two", QByteArray("three"), AttachmentRecoveryStatus::ambiguous, "", 2},
        {"one unreadable", "", "only", std::nullopt, AttachmentRecoveryStatus::recovered, "only", 0},
    };
    for (const Case &c : cases) {
        Fixture f;
        // The note me holds nothing, so the outcome rests on notes a and b alone.
        f.source->notes = {QStringLiteral("me"), QStringLiteral("a"), QStringLiteral("b")};
        f.source->files[QStringLiteral("a")][QStringLiteral("p.png")] = c.first;
        f.source->files[QStringLiteral("b")][QStringLiteral("p.png")] = c.second;
        if (c.recordedFrom)
            f.source->recorded[QStringLiteral("p.png")] = sha(*c.recordedFrom);
        const AttachmentRecoveryResult r = f.recover(QStringLiteral("me"), QStringLiteral("p.png"));
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.candidateCount, c.candidates) << c.what;
        EXPECT_EQ(f.recoveredBytes(r), c.bytes) << c.what;
        // Recovery by itself only writes a temporary file; putting the bytes into the note is a
        // separate step.
        EXPECT_FALSE(r.inPlace) << c.what;
    }
}

TEST(AttachmentRecovery, ProtectedHoldersBlockUnlessTheDigestIsFoundElsewhere) {
    Fixture f;
    f.source->notes = {QStringLiteral("me"), QStringLiteral("locked"), QStringLiteral("open")};
    f.source->files[QStringLiteral("locked")][QStringLiteral("p.png")] = "secret";
    f.source->protectedNotes = {QStringLiteral("locked")};
    // The only holder of the name cannot be read without its password, and that is reported as
    // blocked rather than as not found.
    EXPECT_EQ(f.recover(QStringLiteral("me"), QStringLiteral("p.png")).status, AttachmentRecoveryStatus::blockedByNp);

    // The registry recorded the missing name's digest, and an unprotected note holds that
    // content under another name.
    f.source->recorded[QStringLiteral("p.png")] = sha("secret");
    f.source->files[QStringLiteral("open")][QStringLiteral("copy.png")] = "secret";
    f.source->recorded[QStringLiteral("copy.png")] = sha("secret");
    const AttachmentRecoveryResult r = f.recover(QStringLiteral("me"), QStringLiteral("p.png"));
    EXPECT_EQ(r.status, AttachmentRecoveryStatus::recovered);
    EXPECT_EQ(f.recoveredBytes(r), QByteArray("secret"));
    // The content was found as copy.png, but the result carries the name that was missing.
    EXPECT_EQ(QFileInfo(*r.tempPath).fileName(), QStringLiteral("p.png"));
}

TEST(AttachmentRecovery, AliasTargetIsLookedForAndResultKeepsTheMissingName) {
    Fixture f;
    f.source->notes = {QStringLiteral("me"), QStringLiteral("other")};
    // With readable bytes here the answer would be alreadyPresent and the alias would not matter.
    f.source->files[QStringLiteral("me")][QStringLiteral("dir/alias.png")] = ""; // present, unreadable
    f.source->aliases[QStringLiteral("me/dir/alias.png")] = QStringLiteral("target.png");
    f.source->files[QStringLiteral("other")][QStringLiteral("target.png")] = "pixels";
    const AttachmentRecoveryResult r = f.recover(QStringLiteral("me"), QStringLiteral("dir/alias.png"));
    EXPECT_EQ(r.status, AttachmentRecoveryStatus::recovered);
    // The folder part of the missing name is dropped, and the alias target's name does not show.
    EXPECT_EQ(QFileInfo(*r.tempPath).fileName(), QStringLiteral("alias.png"));
    EXPECT_EQ(f.recoveredBytes(r), QByteArray("pixels"));
}

TEST(AttachmentRecovery, OrphansAndBoundedReads) {
    Fixture f;
    f.source->notes = {QStringLiteral("me"), QStringLiteral("locked")};
    f.source->protectedNotes = {QStringLiteral("locked")};
    // The orphan belongs to a protected note, so its bytes stay out of reach even though the fake
    // could supply them.
    f.source->orphans = {{QStringLiteral("locked"), QStringLiteral("/x/p.png.enc.1")}};
    f.source->orphanBytes[QStringLiteral("/x/p.png.enc.1")] = "orphan";
    EXPECT_EQ(f.recover(QStringLiteral("me"), QStringLiteral("p.png")).status, AttachmentRecoveryStatus::blockedByNp);

    // Forty distinct orphans: at most sixteen are read, and they stay ambiguous.
    Fixture many;
    many.source->notes = {QStringLiteral("me")};
    for (int i = 0; i < 40; ++i) {
        const QString path = QStringLiteral("/x/p.png.enc.%1").arg(i);
        many.source->orphans.append({QStringLiteral("me"), path});
        // Each orphan holds its own number, so no two contents are equal and none can be merged.
        many.source->orphanBytes[path] = QByteArray::number(i);
    }
    const AttachmentRecoveryResult r = many.recover(QStringLiteral("me"), QStringLiteral("p.png"));
    EXPECT_EQ(r.status, AttachmentRecoveryStatus::ambiguous);
    // Counts the distinct contents that were read, not the forty orphans that were found.
    EXPECT_EQ(r.candidateCount, 16);
    EXPECT_EQ(many.source->reads, 16);
}

TEST(AttachmentRecovery, LandingInPlace) {
    QTemporaryDir dir;
    const QString temp = dir.filePath(QStringLiteral("p.png"));
    {
        QFile f(temp);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("landed");
    }
    AttachmentRecoveryResult recovered;
    recovered.status = AttachmentRecoveryStatus::recovered;
    recovered.tempPath = temp;
    // Stands in for the note's stored attachment. The writing and the reading lambda share it, so
    // what one writes the other reads back.
    auto written = std::make_shared<QByteArray>();
    auto write = [written](QByteArray bytes) -> QCoro::Task<void> {
        *written = bytes;
        co_return;
    };
    auto readBack = [written]() -> QCoro::Task<std::optional<QByteArray>> { co_return QByteArray(*written); };
    // Has the length of "landed" and differs only in the last byte, so comparing sizes would not
    // notice it.
    auto readOther = []() -> QCoro::Task<std::optional<QByteArray>> { co_return QByteArray("landee"); };

    const AttachmentRecoveryResult ambiguous{AttachmentRecoveryStatus::ambiguous, false, std::nullopt, 2};
    // A result that is not recovered comes back unchanged, and the write function is not called.
    EXPECT_EQ(wait(landRecoveredInPlace(readBack, ambiguous, write)), ambiguous);
    EXPECT_TRUE(written->isEmpty());

    // The bytes were written, but reading them back gave something else, so the result does not
    // claim to be in place.
    EXPECT_FALSE(wait(landRecoveredInPlace(readOther, recovered, write)).inPlace);
    const AttachmentRecoveryResult landed = wait(landRecoveredInPlace(readBack, recovered, write));
    EXPECT_TRUE(landed.inPlace);
    EXPECT_EQ(*written, QByteArray("landed"));
    // Landing keeps the temporary file and its path; removing it is left to the caller.
    EXPECT_EQ(landed.tempPath, recovered.tempPath);

    EXPECT_TRUE(sameBytes("ab", "ab"));
    EXPECT_FALSE(sameBytes("ab", "abc"));
}

TEST(AttachmentRecoveryNames, ParkedOrphanNames) {
    struct Case {
        const char *file;
        std::optional<QString> name;
    };
    // The note's id and an underscore are cut from the front, then a closing .enc with or without
    // a numeric stamp. A number without .enc before it belongs to the name, as in .123, and so
    // does .enc followed by something that is no number. A file that starts with another note's id
    // has no name here.
    const Case cases[] = {
        {"n1_photo.png.enc.1700000000", QStringLiteral("photo.png")},
        {"n1_photo.png.enc", QStringLiteral("photo.png")},
        {"n1_photo.png", QStringLiteral("photo.png")},
        {"n1_.123", QStringLiteral(".123")},
        {"n1_a.b.enc.x", QStringLiteral("a.b.enc.x")},
        {"n2_photo.png.enc", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EncryptedRepoRecoverySource::parkedOrphanName(QString::fromUtf8(c.file), QStringLiteral("n1")), c.name)
            << c.file;
}

// ---------------------------------------------------------------- over a real vault

class RecoveryVaultTest : public VaultTest {
protected:
    void SetUp() override {
        VaultTest::SetUp();
        useFastKdf();
        repo = open(QStringLiteral("pw"));
        me = wait(repo->notes().create(QStringLiteral("note"), {}, QStringLiteral("Me"))).id;
    }
    // The encrypted file of an attachment lies in a folder named after the note's id, so moving it
    // away makes the attachment go missing.
    QString attFile(const QString &note, const QString &name) const {
        return path(QStringLiteral("notes/attachments/%1/%2.enc").arg(note, name));
    }
    std::unique_ptr<EncryptedRepo> repo;
    QString me;
};

TEST_F(RecoveryVaultTest, ParkedOrphanIsRecoveredAndLandedWithoutLeftovers) {
    const QByteArray bytes = QByteArray("photo-bytes-").repeated(100);
    wait(repo->saveAttachment(bytes, me, QStringLiteral("photo.png")));
    // The cleanup parked the file in the trash under the note's id and a time stamp.
    const QString parked = path(QStringLiteral(".trash/orphans/%1_photo.png.enc.1700000000").arg(me));
    // The rename does not create folders, so the target's folder has to exist first.
    QDir().mkpath(QFileInfo(parked).absolutePath());
    ASSERT_TRUE(QFile::rename(attFile(me, QStringLiteral("photo.png")), parked));

    EncryptedRepoRecoverySource source(*repo, vault);
    const QList<OrphanCandidate> candidates = wait(source.listOrphanCandidates(QStringLiteral("photo.png")));
    // The note is found from the id at the start of the parked file's name.
    ASSERT_EQ(candidates, (QList<OrphanCandidate>{{me, parked}}));

    // Runs the whole path: find the orphan, write it to a temporary file, store it in the note,
    // read it back and clean up.
    const AttachmentRecoveryResult r = wait(recoverMissingAttachment(*repo, vault, me, QStringLiteral("photo.png")));
    EXPECT_EQ(r.status, AttachmentRecoveryStatus::recovered);
    EXPECT_TRUE(r.inPlace);
    EXPECT_FALSE(r.tempPath); // deleted once the bytes were in place
    EXPECT_EQ(wait(repo->notes().readAttachment(me, QStringLiteral("photo.png"))), bytes);
    EXPECT_TRUE(QFile::exists(parked)); // the parked file stays where the cleanup put it
}

TEST_F(RecoveryVaultTest, ParkedOrphanReadLeavesNoCopyInTheNote) {
    const QByteArray bytes("orphaned");
    wait(repo->saveAttachment(bytes, me, QStringLiteral("photo.png")));
    // The shorter stamp works as well: any digits after .enc will do.
    const QString parked = path(QStringLiteral(".trash/orphans/%1_photo.png.enc.42").arg(me));
    QDir().mkpath(QFileInfo(parked).absolutePath());
    ASSERT_TRUE(QFile::rename(attFile(me, QStringLiteral("photo.png")), parked));
    // Uses the service directly, without the landing step, so the temporary file is still there to
    // be examined.
    AttachmentRecoveryService service(std::make_shared<EncryptedRepoRecoverySource>(*repo, vault));
    const AttachmentRecoveryResult r = wait(service.recover(me, QStringLiteral("photo.png")));
    EXPECT_EQ(r.status, AttachmentRecoveryStatus::recovered);
    EXPECT_EQ(readFile(*r.tempPath), bytes);
    EXPECT_TRUE(QFileInfo(*r.tempPath).absoluteDir().dirName().startsWith(QStringLiteral("qx_recover_")));
    // The plain copy stays inside the vault's folder, readable by its owner only.
    EXPECT_TRUE(QFileInfo(*r.tempPath).absoluteFilePath().startsWith(QDir(vault).absolutePath() + QLatin1Char('/')))
        << r.tempPath->toStdString();
    // Keeps only the group and other bits and expects none of them; what the owner may do is not
    // checked here.
    EXPECT_EQ(QFileInfo(*r.tempPath).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                                      QFileDevice::WriteOther),
              QFileDevice::Permissions());
    // Decrypting the orphan must not leave its file in the note's attachment folder.
    EXPECT_FALSE(QFile::exists(attFile(me, QStringLiteral("photo.png"))));
    // Whoever calls the service without landing has to remove the temporary folder; the check
    // after this looks at the folder and not only the file.
    removeRecoveryTempFolder(*r.tempPath);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(*r.tempPath).absolutePath()));
}

TEST_F(RecoveryVaultTest, SyncDeletionCopyIsACandidate) {
    wait(repo->saveAttachment("synced", me, QStringLiteral("photo.png")));
    // This copy keeps the note's id as a folder and not as a prefix of the file name, and its
    // suffix is deleted_ with a number, so it is found by another rule than the parked files.
    const QString moved = path(QStringLiteral("daveruznotesBackups/notes/attachments/%1/photo.png.enc.deleted_1700").arg(me));
    QDir().mkpath(QFileInfo(moved).absolutePath());
    ASSERT_TRUE(QFile::rename(attFile(me, QStringLiteral("photo.png")), moved));
    EncryptedRepoRecoverySource source(*repo, vault);
    EXPECT_EQ(wait(source.listOrphanCandidates(QStringLiteral("photo.png"))), (QList<OrphanCandidate>{{me, moved}}));
    // The scan goes by name: the copy of photo.png is no candidate for other.png.
    EXPECT_TRUE(wait(source.listOrphanCandidates(QStringLiteral("other.png"))).isEmpty());
    // Without a vault folder there is nowhere to look, so the scan gives an empty list instead of
    // failing.
    EXPECT_TRUE(EncryptedRepoRecoverySource(*repo, std::nullopt).scanSyncDeletedBackups(QStringLiteral("photo.png")).isEmpty());
    AttachmentRecoveryService service(std::make_shared<EncryptedRepoRecoverySource>(*repo, vault));
    const AttachmentRecoveryResult r = wait(service.recover(me, QStringLiteral("photo.png")));
    EXPECT_EQ(r.status, AttachmentRecoveryStatus::recovered);
    EXPECT_EQ(readFile(*r.tempPath), QByteArray("synced"));
    removeRecoveryTempFolder(*r.tempPath);
}

TEST_F(RecoveryVaultTest, CopyInAnotherNoteIsFound) {
    const QString other = wait(repo->notes().create(QStringLiteral("note"), {}, QStringLiteral("Other"))).id;
    // Only the other note gets the file, so its copy is the single content that can be found.
    wait(repo->saveAttachment("from-other", other, QStringLiteral("pic.png")));
    const AttachmentRecoveryResult r = wait(recoverMissingAttachment(*repo, vault, me, QStringLiteral("pic.png")));
    EXPECT_EQ(r.status, AttachmentRecoveryStatus::recovered);
    EXPECT_TRUE(r.inPlace);
    EXPECT_EQ(wait(repo->notes().readAttachment(me, QStringLiteral("pic.png"))), QByteArray("from-other"));
    // The first call stored the file in the note, so a second one finds it present and has nothing
    // to recover.
    EXPECT_EQ(wait(recoverMissingAttachment(*repo, vault, me, QStringLiteral("pic.png"))).status,
              AttachmentRecoveryStatus::alreadyPresent);
}

} // namespace
} // namespace zd::test
