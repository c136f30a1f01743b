// Atomic writes through per-path chains, the stale temporary sweep, the storage trace and
// the resolution of attachments through the image cache.
#include "core/cache/image_lru_cache.h"
#include "core/crypto/crypto.h"
#include "core/diagnostics/diagnostic_log.h"
#include "core/keychain/keychain.h"
#include "services/files/file_service.h"
#include "services/vault/vault_crypto.h"
#include "support/qcoro_wait.h"
#include "utils/atomic_file.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <QSet>
#include <algorithm>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;
using zd::test::wait;

namespace {
QByteArray readBytes(const QString &p) {
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
void writeAged(const QString &p, int hoursAgo) {
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("stale");
    f.flush();
    f.setFileTime(QDateTime::currentDateTime().addSecs(-hoursAgo * 3600), QFileDevice::FileModificationTime);
}

class FileServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileService::instance().resetForTesting();
        keychain = std::make_shared<MemoryKeychainBackend>();
        setKeychainBackendForTesting(keychain);
    }
    void TearDown() override {
        setAtomicWriteFaultHookForTesting({});
        setKeychainBackendForTesting(nullptr);
        DiagnosticLog::instance().disposeFileLog();
        FileService::instance().resetForTesting();
    }
    QString p(const QString &rel) const { return QDir(dir.path()).filePath(rel); }
    QTemporaryDir dir;
    std::shared_ptr<MemoryKeychainBackend> keychain;
};
} // namespace

TEST_F(FileServiceTest, WritesOfOnePathRunInOrderAndAfterAFailure) {
    auto &fs = FileService::instance();
    const QString target = p("deep/er/file.txt"); // missing folders are created
    QStringList tempsSeen;
    bool firstFails = true;
    setAtomicWriteFaultHookForTesting([&](AtomicWriteStep s, const QString &temp) {
        if (s == AtomicWriteStep::TempOpened)
            tempsSeen.append(QString::fromUtf8(readBytes(target)));
        if (firstFails && s == AtomicWriteStep::TempWritten) {
            firstFails = false;
            return false;
        }
        Q_UNUSED(temp);
        return true;
    });
    auto t1 = fs.writeAtomic(target, "one");
    auto t2 = fs.writeAtomic(target, "two");
    auto t3 = fs.writeAtomic(target, "three");
    EXPECT_THROW(wait(std::move(t1)), IoError);
    wait(std::move(t2));
    wait(std::move(t3));
    EXPECT_EQ(readBytes(target), QByteArray("three"));
    // Each write opened its temporary file only after the previous one finished.
    EXPECT_EQ(tempsSeen, (QStringList{"", "", "two"}));
}

TEST_F(FileServiceTest, LargeTextsTakeTheWorkerAndWriteTheSameBytes) {
    auto &fs = FileService::instance();
    const QString big(FileService::kBackgroundEncodeUnits, QChar(0x00e9));
    const QString justBelow(FileService::kBackgroundEncodeUnits - 1, QChar(0x00e9));
    wait(fs.writeAtomic(p("big.txt"), big));
    wait(fs.writeAtomic(p("below.txt"), justBelow));
    EXPECT_EQ(readBytes(p("big.txt")), big.toUtf8());
    EXPECT_EQ(readBytes(p("below.txt")), justBelow.toUtf8());
}

// Writes of bytes join the chain of their path: one asked for while a large text is still
// being encoded on the worker lands after it, and the text lands after a byte write asked
// for before it. The trace of a note file written as bytes is the one of the same text.
TEST_F(FileServiceTest, ByteWritesKeepTheOrderOfTheirPathAndItsTrace) {
    auto &fs = FileService::instance();
    const QString target = p("chain.txt");
    const QString big(FileService::kBackgroundEncodeUnits, QChar(0x00e9));
    auto t1 = fs.writeAtomic(target, big);
    auto t2 = fs.writeAtomicBytes(target, "bytes");
    wait(std::move(t1));
    wait(std::move(t2));
    EXPECT_EQ(readBytes(target), QByteArray("bytes"));
    auto t3 = fs.writeAtomicBytes(target, "first");
    auto t4 = fs.writeAtomic(target, big);
    wait(std::move(t3));
    wait(std::move(t4));
    EXPECT_EQ(readBytes(target), big.toUtf8());

    auto &log = DiagnosticLog::instance();
    log.initFileLog(p("vault"), true);
    wait(fs.writeAtomicBytes(p("vault/notes/0123456789abcdef.json.enc"), "hello"));
    log.flushAppends();
    const QString text = QString::fromUtf8(readBytes(*log.logFilePath()));
    EXPECT_TRUE(text.contains("action=atomicNoteWrite noteId=01234567 result=written caller="));
    EXPECT_TRUE(text.contains(" size=5 sha8=2cf24dba")) << text.toStdString();
}

// A sealed write lands as the box of the plain bytes, short ones sealed whole and long ones
// streamed on the worker (its tag filled in last, or first when the storage log hashes the
// box as written), in the chain of its path; its trace gives the box's size and hash.
TEST_F(FileServiceTest, SealedWritesLandAsTheirBoxInTheChainOfTheirPath) {
    auto &fs = FileService::instance();
    const QByteArray key = crypto::randomBytes(32);
    const QByteArray big = crypto::randomBytes(5 * 1024 * 1024 + 1);
    wait(fs.writeAtomicSealed(p("unlogged.json.enc"), key, big));
    EXPECT_TRUE(crypto::openBox(key, readBytes(p("unlogged.json.enc"))) == big);
    auto &log = DiagnosticLog::instance();
    log.initFileLog(p("vault"), true);
    const QString target = p("vault/notes/0123456789abcdef.json.enc");
    auto t1 = fs.writeAtomicSealed(target, key, big);
    auto t2 = fs.writeAtomicBytes(target, "after the sealed one");
    wait(std::move(t1));
    EXPECT_TRUE(crypto::openBox(key, readBytes(target)) == big);
    wait(std::move(t2));
    EXPECT_EQ(readBytes(target), QByteArray("after the sealed one"));
    wait(fs.writeAtomicSealed(target, key, big));
    const QByteArray box = readBytes(target);
    EXPECT_TRUE(crypto::openBox(key, box) == big);
    wait(fs.writeAtomicSealed(target, key, "short"));
    EXPECT_EQ(crypto::openBox(key, readBytes(target)), QByteArray("short"));
    log.flushAppends();
    const QString text = QString::fromUtf8(readBytes(*log.logFilePath()));
    EXPECT_TRUE(text.contains(QStringLiteral(" size=%1 sha8=%2").arg(box.size()).arg(QString::fromLatin1(crypto::sha256(box).toHex().left(8)))))
        << text.toStdString();
    // A failed write leaves the file as it was and reaches the caller.
    setAtomicWriteFaultHookForTesting([](AtomicWriteStep step, const QString &) { return step != AtomicWriteStep::TempWritten; });
    const QByteArray before = readBytes(target);
    EXPECT_THROW(wait(fs.writeAtomicSealed(target, key, big)), IoError);
    EXPECT_THROW(wait(fs.writeAtomicSealed(target, key, "short")), IoError);
    EXPECT_EQ(readBytes(target), before);
}

// A long sealed write and a write made off the event loop leave the loop running while the disk
// is slow to take them: each write below is held until a timer of the loop has fired (and fails
// when none does within 3 s).
TEST_F(FileServiceTest, WritesOffTheEventLoopLeaveItRunningWhileTheDiskIsSlow) {
    auto &fs = FileService::instance();
    const QByteArray key = crypto::randomBytes(32);
    std::atomic<bool> loopRan = false;
    setAtomicWriteFaultHookForTesting([&](AtomicWriteStep step, const QString &) {
        if (step != AtomicWriteStep::TempWritten)
            return true;
        QElapsedTimer waited;
        waited.start();
        while (!loopRan && waited.elapsed() < 3000)
            QThread::msleep(2);
        return loopRan.load();
    });
    const QByteArray big = crypto::randomBytes(int(FileService::kInlineSealBytes) + 1);
    const std::vector<std::pair<QString, std::function<QCoro::Task<void>()>>> writes{
        {"long sealed", [&] { return fs.writeAtomicSealed(p("long.json.enc"), key, big); }},
        {"off the event loop", [&] { return fs.writeAtomicOffThreadFlushedAfter(p("after.json"), "after"); }},
    };
    for (const auto &[name, write] : writes) {
        loopRan = false;
        QTimer::singleShot(20, [&loopRan] { loopRan = true; });
        EXPECT_NO_THROW(wait(write())) << name.toStdString();
    }
    setAtomicWriteFaultHookForTesting({});
    EXPECT_TRUE(crypto::openBox(key, readBytes(p("long.json.enc"))) == big);
    EXPECT_EQ(readBytes(p("after.json")), QByteArray("after"));
}

TEST_F(FileServiceTest, FirstWriteSweepsOnlyStaleSiblingsOfItsTarget) {
    auto &fs = FileService::instance();
    const QString target = p("note.json.enc");
    writeAged(target + ".123-456.tmp", 7);
    writeAged(target + ".789-1.tmp", 5);
    writeAged(target + ".tmp", 7);
    writeAged(p("other.json.enc.1-1.tmp"), 30);
    QDir().mkpath(target + ".dir.tmp");
    QFile::link(target + ".123-456.tmp", target + ".link.tmp");
    wait(fs.writeAtomic(target, "x"));
    EXPECT_FALSE(QFileInfo::exists(target + ".123-456.tmp"));
    EXPECT_TRUE(QFileInfo::exists(target + ".789-1.tmp"));
    EXPECT_FALSE(QFileInfo::exists(target + ".tmp"));
    EXPECT_TRUE(QFileInfo::exists(p("other.json.enc.1-1.tmp")));
    EXPECT_TRUE(QFileInfo(target + ".dir.tmp").isDir());
    EXPECT_TRUE(QFileInfo(target + ".link.tmp").isSymLink());
    // A second write of the same path does not sweep again.
    writeAged(target + ".555-5.tmp", 8);
    wait(fs.writeAtomic(target, "y"));
    EXPECT_TRUE(QFileInfo::exists(target + ".555-5.tmp"));
    EXPECT_EQ(FileService::writeTmpToken(), atomicWriteToken());
    EXPECT_TRUE(FileService::writeTmpToken().startsWith(QString::number(QCoreApplication::applicationPid()) + "-"));
}

TEST_F(FileServiceTest, StorageTraceRecordsNoteWritesOnlyWhileEnabled) {
    auto &fs = FileService::instance();
    auto &log = DiagnosticLog::instance();
    const QString notes = p("vault/notes");
    const QString id = "0123456789abcdef";
    wait(fs.writeAtomic(notes + "/" + id + ".json.enc", "disabled"));
    log.initFileLog(p("vault"), true);
    ASSERT_TRUE(log.fileLogEnabled());
    wait(fs.writeAtomic(notes + "/" + id + ".json.enc", "hello"));
    wait(fs.writeAtomic(p("vault/index.json.enc"), "index"));
    log.flushAppends();
    const QString text = QString::fromUtf8(readBytes(*log.logFilePath()));
    EXPECT_EQ(text.count("[STORAGE]"), 1) << text.toStdString();
    EXPECT_TRUE(text.contains("action=atomicNoteWrite noteId=01234567 result=written caller="));
    EXPECT_TRUE(text.contains(" size=5 sha8=2cf24dba")) << text.toStdString();
}

TEST_F(FileServiceTest, StorageTraceRecordsTheOutcomeOnceTheWriteHasEnded) {
    auto &fs = FileService::instance();
    auto &log = DiagnosticLog::instance();
    log.initFileLog(p("vault"), true);
    ASSERT_TRUE(log.fileLogEnabled());
    const QString note = p("vault/notes/0123456789abcdef.json.enc");
    const auto logText = [&] {
        log.flushAppends();
        return QString::fromUtf8(readBytes(*log.logFilePath()));
    };
    // While the write is under way the log holds no line for it.
    QString duringWrite = QStringLiteral("not reached");
    bool fail = false;
    setAtomicWriteFaultHookForTesting([&](AtomicWriteStep step, const QString &) {
        if (step == AtomicWriteStep::TempSynced)
            duringWrite = logText();
        return !(fail && step == AtomicWriteStep::TempWritten);
    });
    wait(fs.writeAtomic(note, "hello"));
    EXPECT_FALSE(duringWrite.contains("atomicNoteWrite")) << duringWrite.toStdString();
    EXPECT_TRUE(logText().contains("action=atomicNoteWrite noteId=01234567 result=written caller="));

    // A write that fails is recorded as failed, with the error, and never as written.
    fail = true;
    EXPECT_THROW(wait(fs.writeAtomic(note, "lost")), IoError);
    const QStringList lines = logText().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << logText().toStdString();
    EXPECT_TRUE(lines[1].contains("action=atomicNoteWrite noteId=01234567 result=failed caller=")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(" size=4 sha8=")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(" error=")) << lines[1].toStdString();
    EXPECT_EQ(readBytes(note), QByteArray("hello"));
}

TEST_F(FileServiceTest, CallerLabelComesFromTheFirstFrameOutsideTheStorageLayers) {
    EXPECT_EQ(FileService::firstAppFrame("#0 zd::FileService::writeAtomic (/src/app/services/files/file_service.cpp:10)\n"
                                         "#1 zd::NoteFiles::x (/src/app/services/vault/note_files.cpp:7)\n"
                                         "#2 zd::EncryptedRepo::x (/src/app/services/vault/encrypted_repo.cpp:5:3)\n"
                                         "#3 garbage line\n"
                                         "#4 zd::NoteService::flush (QString const&) (/src/app/services/notes/note_service.cpp:42:7)\n"),
              "note_service.cpp:42(zd::NoteService::flush(QStringconst&))");
    EXPECT_EQ(FileService::firstAppFrame("#0 a (/x/file_service.cpp:1)\n#1 b (/x/note_files.cpp:2)\n#2 c (/x/encrypted_repo.cpp:3)"), "unknown");
}

TEST_F(FileServiceTest, InitOpensTheStoreAndFailureForgetsIt) {
    auto &fs = FileService::instance();
    EXPECT_THROW(fs.repo(), StateError);
    const QString vault = p("v");
    auto ask = [](QString) -> QCoro::Task<std::optional<QString>> { co_return QString("pw"); };
    wait(fs.init(vault, ask));
    EXPECT_TRUE(fs.repo().isUnlocked());
    EXPECT_EQ(&EncryptedRepo::to(), &fs.repo());
    // Files of the store went through the service's writer.
    EXPECT_TRUE(QFileInfo::exists(QDir(vault).filePath("index.json.enc")));

    auto wrong = [](QString) -> QCoro::Task<std::optional<QString>> { co_return QString("nope"); };
    EXPECT_THROW(wait(fs.init(vault, wrong)), StateError);
    EXPECT_THROW(fs.repo(), StateError);
}

TEST_F(FileServiceTest, ResolvesAttachmentsThroughTheCacheAndHonoursNotePasswords) {
    auto &fs = FileService::instance();
    auto ask = [](QString) -> QCoro::Task<std::optional<QString>> { co_return QString("pw"); };
    wait(fs.init(p("v"), ask));
    EncryptedRepo &repo = fs.repo();
    const QString id = wait(repo.notes().create("note", {}, "With image")).id;
    const QString file = wait(repo.saveAttachment("PNGDATA", id, "f_aaaaaaaaaaaaaaaa.png"));
    EXPECT_EQ(wait(fs.resolveResource(id, "f_aaaaaaaaaaaaaaaa.png")), std::optional<QByteArray>("PNGDATA"));
    EXPECT_TRUE(ImageLruCache::instance().contains(id + "/f_aaaaaaaaaaaaaaaa.png"));
    // A second resolution is served from the cache: the file's bytes no longer matter.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QDateTime mtime = f.fileTime(QFileDevice::FileModificationTime);
    f.resize(0);
    f.write(QByteArray(f.size(), ' '));
    f.close();
    {
        QFile g(file);
        ASSERT_TRUE(g.open(QIODevice::ReadOnly | QIODevice::Append));
        g.setFileTime(mtime, QFileDevice::FileModificationTime);
    }
    EXPECT_THROW((void)wait(fs.resolveResourceOrThrow(id, "f_aaaaaaaaaaaaaaaa.png", "imageResolve")), std::exception);
    // Rewritten file (new stamp): read again.
    (void)wait(repo.saveAttachment("NEWDATA", id, "f_aaaaaaaaaaaaaaaa.png"));
    EXPECT_EQ(wait(fs.resolveResource(id, "f_aaaaaaaaaaaaaaaa.png")), std::optional<QByteArray>("NEWDATA"));
    EXPECT_EQ(FileService::guessMime("A.JPEG"), "image/jpeg");
    EXPECT_EQ(FileService::guessMime("x.bin"), "application/octet-stream");
    fs.cacheNpPassword(id, "np");
    EXPECT_TRUE(fs.hasAnyNpCached());
    fs.clearSessionCache(id);
    EXPECT_FALSE(fs.getCachedNpPassword(id));
    EXPECT_FALSE(ImageLruCache::instance().contains(id + "/f_aaaaaaaaaaaaaaaa.png"));
}

// A note protected by its own password: nothing of it resolves until its password was
// entered in this run, and only a password that opens it is remembered.
TEST_F(FileServiceTest, NotePasswordGatesResolutionAndIsCachedOnlyWhenItWorks) {
    auto &fs = FileService::instance();
    auto ask = [](QString) -> QCoro::Task<std::optional<QString>> { co_return QString("pw"); };
    wait(fs.init(p("v"), ask));
    EncryptedRepo &repo = fs.repo();
    const IndexRecord rec = wait(repo.notes().create("note", {}, "Locked", QString("secret text")));
    (void)wait(repo.saveAttachment("IMG", rec.id, "f_bbbbbbbbbbbbbbbb.png"));
    EXPECT_EQ(wait(fs.resolveResource(rec.id, "f_bbbbbbbbbbbbbbbb.png")), std::optional<QByteArray>("IMG"));
    ASSERT_TRUE(ImageLruCache::instance().contains(rec.id + "/f_bbbbbbbbbbbbbbbb.png"));

    // Seal the same note key under a note password as well.
    const QByteArray noteKey = unwrapDekNow(deriveMkFromParamsNow("pw", *repo.mkParams()), *rec.mkWrap);
    const QByteArray salt = crypto::randomBytes(16);
    const QByteArray kek = crypto::pbkdf2Sha256("np-pass", salt, 1000, 32);
    wait(repo.updateIndexMeta(rec.id, [&](IndexRecord &r) {
        r.np = NotePasswordWrap{wrapDekNow(kek, noteKey), QString::fromLatin1(salt.toBase64()), 1000};
    }));

    EXPECT_EQ(wait(fs.resolveResource(rec.id, "f_bbbbbbbbbbbbbbbb.png")), std::nullopt);
    EXPECT_FALSE(ImageLruCache::instance().contains(rec.id + "/f_bbbbbbbbbbbbbbbb.png")); // dropped
    try {
        (void)wait(fs.resolveResourceOrThrow(rec.id, "f_bbbbbbbbbbbbbbbb.png", "inlineImageTap"));
        ADD_FAILURE();
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), "resolveResource dropped: noteId=" + rec.id +
                                   " resourceId=f_bbbbbbbbbbbbbbbb.png action=inlineImageTap");
    }
    EXPECT_THROW((void)wait(fs.readWithPasswordAndCache(rec.id, "wrong")), StateError);
    EXPECT_FALSE(fs.getCachedNpPassword(rec.id));
    EXPECT_EQ(wait(fs.readWithCacheOrNull(rec.id)), std::nullopt);
    EXPECT_EQ(wait(fs.readWithPasswordAndCache(rec.id, "np-pass")), "secret text");
    EXPECT_EQ(fs.getCachedNpPassword(rec.id), std::optional<QString>("np-pass"));
    EXPECT_EQ(wait(fs.resolveResource(rec.id, "f_bbbbbbbbbbbbbbbb.png")), std::optional<QByteArray>("IMG"));
    // A cached password that stops working is forgotten.
    fs.cacheNpPassword(rec.id, "stale");
    EXPECT_EQ(wait(fs.readWithCacheOrNull(rec.id)), std::nullopt);
    EXPECT_FALSE(fs.getCachedNpPassword(rec.id));
    // Switching vaults forgets every note password and image.
    fs.cacheNpPassword(rec.id, "np-pass");
    fs.injectRepo(&repo, p("v"));
    EXPECT_FALSE(fs.hasAnyNpCached());
    EXPECT_EQ(ImageLruCache::instance().size(), 0);
}

// Every file the store lays down, from the keys and their seals to the rotation copies,
// the index snapshots and the deferred-record journal, is written through this service.
TEST_F(FileServiceTest, EveryFileTheStoreWritesGoesThroughTheServiceWriter) {
    auto &fs = FileService::instance();
    QSet<QString> written;
    fs.setWriteObserverForTesting([&written](const QString &path) { written.insert(QDir::cleanPath(path)); });
    const QString vault = p("v");
    QDir().mkpath(vault);
    // A folder holding a file the store did not write, so that the check below can fail.
    const QString tags = QDir(vault).filePath("tags/t.enc");
    QDir().mkpath(QFileInfo(tags).absolutePath());
    {
        QFile f(tags);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("tag");
    }
    auto ask = [](QString) -> QCoro::Task<std::optional<QString>> { co_return QString("pw"); };
    wait(fs.init(vault, ask));
    EncryptedRepo &repo = fs.repo();

    const auto unrecorded = [&]() {
        QStringList missing;
        QDirIterator it(vault, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = QDir::cleanPath(it.next());
            // The open-vault marker is an empty lock file, held open rather than written.
            const bool marker = file == QDir::cleanPath(QDir(vault).filePath(QStringLiteral(".sync/open.lock")));
            if (file != QDir::cleanPath(tags) && !marker && !written.contains(file))
                missing.append(QDir(vault).relativeFilePath(file));
        }
        return missing.join(", ").toStdString();
    };

    const QString id = wait(repo.notes().create("note", {}, "First")).id;
    PrimaryJsonWriteOptions deferred;
    deferred.deferIndexSave = true;
    wait(repo.notes().writePrimaryJson(id, SharedJson(Json::parse(R"({"type":"doc","content":[]})")), deferred));
    wait(repo.index().journalDeferredIndexRecord(id));
    wait(repo.index().saveIndex()); // snapshots the index it replaces
    wait(repo.writeMkJson());
    repo.keys().backupMk();
    wait(repo.keys().sealMkIfChanged());
    wait(repo.writeVaultBlob("derived/x", "blob"));
    repo.keys().beginRotationJournal({"tags/t.enc"});
    EXPECT_EQ(unrecorded(), "");

    const QString keyguard = QDir::cleanPath(repo.keys().keyguardDir()) + '/';
    for (const QString &file :
         {repo.keys().mkJsonPath(), repo.index().indexPath(), repo.keys().vaultDekSealedPath(), keyguard + "vault_id",
          keyguard + "mk.sealed", keyguard + "mk.fingerprint", repo.keys().rotationJournalFile(), repo.keys().rotationMkOldFile(),
          repo.keys().rotationIndexOldFile(), repo.notes().primaryJsonPath(id)})
        EXPECT_TRUE(written.contains(QDir::cleanPath(file))) << file.toStdString();
    const auto anyUnder = [&](const QString &prefix) {
        return std::any_of(written.begin(), written.end(), [&](const QString &f) { return f.startsWith(prefix); });
    };
    EXPECT_TRUE(anyUnder(QDir::cleanPath(repo.keys().indexSnapshotsDir()) + '/'));
    EXPECT_TRUE(anyUnder(keyguard + "mk.json.bak."));
    EXPECT_TRUE(anyUnder(QDir::cleanPath(repo.keys().rotationTagsOldDir()) + '/'));

    repo.keys().endRotationJournal();
    EXPECT_EQ(unrecorded(), "");
}
