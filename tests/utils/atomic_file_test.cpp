#include "utils/atomic_file.h"
#include "utils/errors.h"

#include "support/regular_files.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

using namespace zd;

namespace {

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

struct AtomicFile : ::testing::TestWithParam<AtomicWriteStep> {
    void TearDown() override { setAtomicWriteFaultHookForTesting({}); }
};

} // namespace

TEST(AtomicFileBasics, CreatesFoldersAndReplacesContent) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a/b/c/file.json"));
    writeFileAtomic(target, "first");
    EXPECT_EQ(readAll(target), "first");
    writeFileAtomic(target, "second, longer");
    EXPECT_EQ(readAll(target), "second, longer");
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("a/b/c"))).entryList(QDir::Files), QStringList{"file.json"});
    EXPECT_TRUE(atomicTempSibling(target).startsWith(target + QLatin1Char('.')));
    EXPECT_TRUE(atomicTempSibling(target).endsWith(QStringLiteral(".tmp")));
}

// Every way of writing here leaves what it made for the owner alone (files 0600, folders
// 0700), whatever the process's umask lets through; a folder that was there keeps its mode.
TEST(AtomicFileBasics, WhatTheWritesMakeIsOwnerOnly) {
    const mode_t previous = ::umask(022);
    struct Case {
        const char *name;
        std::function<void(const QString &root)> write;
    };
    const Case cases[] = {
        {"atomic write into new folders", [](const QString &root) { writeFileAtomic(root + "/a/b/file.json", "x"); }},
        {"atomic write over a world-readable file",
         [](const QString &root) {
             QFile old(root + "/old.json");
             ASSERT_TRUE(old.open(QIODevice::WriteOnly));
             old.close();
             ASSERT_TRUE(old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
             writeFileAtomic(old.fileName(), "y");
         }},
        {"unsynced atomic write", [](const QString &root) { writeFileAtomicUnsynced(root + "/c/file", "x"); }},
        {"atomic write flushed after", [](const QString &root) { writeFileAtomicFlushedAfter(root + "/d/file", "x"); }},
        {"folders", [](const QString &root) { ASSERT_TRUE(makeOwnerOnlyPath(root + "/e/f/g")); }},
        {"appending to a new file",
         [](const QString &root) {
             QFile f(root + "/log.txt");
             ASSERT_TRUE(openOwnerOnly(f, QIODevice::WriteOnly | QIODevice::Append));
             f.write("line\n");
         }},
        {"appending to a world-readable file",
         [](const QString &root) {
             QFile f(root + "/old.log");
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.close();
             ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
             ASSERT_TRUE(openOwnerOnly(f, QIODevice::WriteOnly | QIODevice::Append));
             EXPECT_EQ(f.write("line\n"), 5);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        c.write(dir.path());
        EXPECT_FALSE(test::entriesUnder(dir.path()).isEmpty());
        EXPECT_EQ(test::openToOthersUnder(dir.path()).join(", ").toStdString(), "");
    }
    // A folder that is there keeps its mode; one in the way as a file is no folder.
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkdir(dir.filePath("shared")));
    ASSERT_TRUE(QFile::setPermissions(dir.filePath("shared"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                                   QFile::ReadOther | QFile::ExeOther));
    EXPECT_TRUE(makeOwnerOnlyPath(dir.filePath("shared")));
    EXPECT_TRUE(makeOwnerOnlyPath(dir.filePath("shared/inner")));
    EXPECT_EQ(test::openToOthersUnder(dir.path()).join(", ").toStdString(), "shared 705");
    writeFileAtomic(dir.filePath("blocker"), "x");
    EXPECT_FALSE(makeOwnerOnlyPath(dir.filePath("blocker/inner")));
    ::umask(previous);
}

TEST(AtomicFileBasics, UnwritableFolderIsAClearError) {
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("file"));
    writeFileAtomic(blocker, "x");
    try {
        writeFileAtomic(blocker + QStringLiteral("/child.json"), "y");
        FAIL() << "expected an error";
    } catch (const IoError &e) {
        EXPECT_FALSE(e.message().isEmpty());
    }
    EXPECT_EQ(readAll(blocker), "x");
}

TEST_P(AtomicFile, InterruptedWriteLeavesTheOldContent) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("note.json.enc"));
    writeFileAtomic(target, "old content");
    const AtomicWriteStep failAt = GetParam();
    setAtomicWriteFaultHookForTesting([failAt](AtomicWriteStep step, const QString &) { return step != failAt; });
    EXPECT_THROW(writeFileAtomic(target, "new content that never lands"), IoError);
    setAtomicWriteFaultHookForTesting({});
    const QByteArray now = readAll(target);
    if (failAt == AtomicWriteStep::Renamed)
        EXPECT_EQ(now, "new content that never lands"); // already in place when the fault hit
    else
        EXPECT_EQ(now, "old content");
    // A later write of the same target succeeds.
    writeFileAtomic(target, "after");
    EXPECT_EQ(readAll(target), "after");
}

INSTANTIATE_TEST_SUITE_P(EveryStep, AtomicFile,
                         ::testing::Values(AtomicWriteStep::TempOpened, AtomicWriteStep::TempWritten,
                                           AtomicWriteStep::TempSynced, AtomicWriteStep::BeforeRename,
                                           AtomicWriteStep::Renamed));

// Content handed over in pieces lands whole, also across the points where the written part
// is handed to the disk, with bytes patched after they were written; a producer that fails
// leaves the old content, and so does a fault or a patch past the written bytes.
TEST(AtomicFileBasics, StreamedPiecesLandWholeOrNotAtAll) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("big.json.enc"));
    writeFileAtomic(target, "old content");
    QByteArray expected;
    writeFileAtomicStreamed(target, [&](const AtomicWriteSink &sink, const AtomicWritePatch &patch) {
        for (int i = 0; i < 40; ++i) {
            const QByteArray piece(300'000 + i, static_cast<char>('a' + i % 26));
            expected += piece;
            sink(piece);
        }
        const QByteArray large(9 * 1024 * 1024, 'z'); // one piece above the hand-over size
        expected += large;
        sink(large);
        patch(3, "PATCH");
        expected.replace(3, 5, "PATCH");
        patch(expected.size() - 2, "ZY");
        expected.replace(expected.size() - 2, 2, "ZY");
    });
    EXPECT_TRUE(readAll(target) == expected);

    writeFileAtomic(target, "old content");
    EXPECT_THROW(writeFileAtomicStreamed(target,
                                         [](const AtomicWriteSink &sink, const AtomicWritePatch &patch) {
                                             sink("abc");
                                             patch(2, "xy");
                                         }),
                 IoError);
    EXPECT_EQ(readAll(target), "old content");

    writeFileAtomic(target, "old content");
    EXPECT_THROW(writeFileAtomicStreamed(target,
                                         [](const AtomicWriteSink &sink, const AtomicWritePatch &) {
                                             sink(QByteArray(5 * 1024 * 1024, 'x'));
                                             throw IoError(QStringLiteral("sealing failed"));
                                         }),
                 IoError);
    EXPECT_EQ(readAll(target), "old content");
    setAtomicWriteFaultHookForTesting([](AtomicWriteStep step, const QString &) { return step != AtomicWriteStep::TempSynced; });
    EXPECT_THROW(writeFileAtomicStreamed(target, [](const AtomicWriteSink &sink, const AtomicWritePatch &) { sink("new"); }),
                 IoError);
    setAtomicWriteFaultHookForTesting({});
    EXPECT_EQ(readAll(target), "old content");
}

// A reader looking at any moment of a write finds the target whole: the old content up to
// the rename, the new one from then on, never no file at all.
TEST(AtomicFileBasics, TargetNeverDisappearsBetweenSteps) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("index.json.enc"));
    writeFileAtomic(target, "old content");
    std::vector<std::pair<AtomicWriteStep, QByteArray>> seen;
    setAtomicWriteFaultHookForTesting([&](AtomicWriteStep step, const QString &) {
        seen.emplace_back(step, readAll(target));
        return true;
    });
    writeFileAtomic(target, "new content");
    setAtomicWriteFaultHookForTesting({});
    const std::vector<std::pair<AtomicWriteStep, QByteArray>> expected{
        {AtomicWriteStep::TempOpened, "old content"},   {AtomicWriteStep::TempWritten, "old content"},
        {AtomicWriteStep::TempSynced, "old content"},   {AtomicWriteStep::BeforeRename, "old content"},
        {AtomicWriteStep::Renamed, "new content"}};
    EXPECT_EQ(seen, expected);
}

// With the flush after the rename, the target holds the new content from the rename on, while
// the flush is still to come; a fault before the rename leaves the old content, and a flush
// that fails is reported although the new content is in place.
TEST(AtomicFileBasics, FlushedAfterTheRenameTheNewContentIsInPlaceBeforeTheFlush) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("n.draft.json.enc"));
    writeFileAtomic(target, "old content");
    std::vector<std::pair<AtomicWriteStep, QByteArray>> seen;
    setAtomicWriteFaultHookForTesting([&](AtomicWriteStep step, const QString &) {
        seen.emplace_back(step, readAll(target));
        return true;
    });
    writeFileAtomicFlushedAfter(target, "new content");
    setAtomicWriteFaultHookForTesting({});
    const std::vector<std::pair<AtomicWriteStep, QByteArray>> expected{
        {AtomicWriteStep::TempOpened, "old content"},   {AtomicWriteStep::TempWritten, "old content"},
        {AtomicWriteStep::BeforeRename, "old content"}, {AtomicWriteStep::Renamed, "new content"},
        {AtomicWriteStep::TempSynced, "new content"}};
    EXPECT_EQ(seen, expected);

    for (const AtomicWriteStep failAt : {AtomicWriteStep::TempWritten, AtomicWriteStep::BeforeRename, AtomicWriteStep::TempSynced}) {
        setAtomicWriteFaultHookForTesting({});
        writeFileAtomic(target, "old content");
        setAtomicWriteFaultHookForTesting([failAt](AtomicWriteStep step, const QString &) { return step != failAt; });
        EXPECT_THROW(writeFileAtomicFlushedAfter(target, "newer"), IoError);
        EXPECT_EQ(readAll(target), failAt == AtomicWriteStep::TempSynced ? "newer" : "old content") << int(failAt);
    }
    setAtomicWriteFaultHookForTesting({});
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"n.draft.json.enc"}) << "no temporary file is left";
}

// Writes made while the process exits: a service made before the first write (the settings
// worker, say) can still be writing after the function-local statics made later are gone.
// The child run below makes such a writer, writes once, and writes again from the writer's
// destructor; freed memory is overwritten in the child so a dead token would show.
namespace {

const char *const kExitDirVariable = "ZD_ATOMIC_EXIT_DIR";

struct LateWriter {
    QString folder;
    ~LateWriter() {
        if (folder.isEmpty())
            return;
        const QString target = folder + QStringLiteral("/late.json");
        try {
            writeFileAtomic(target, atomicTempSibling(target).toUtf8());
        } catch (const ZdError &e) {
            std::fprintf(stderr, "late write failed: %s\n", qPrintable(e.message()));
            std::_Exit(4);
        }
    }
};

} // namespace

TEST(AtomicFileAtExit, DISABLED_ChildWritesFromAStaticDestructor) {
    const QString folder = qEnvironmentVariable(kExitDirVariable);
    ASSERT_FALSE(folder.isEmpty());
    static LateWriter writer; // made before the token below, so destroyed after it would be
    writer.folder = folder;
    const QString early = folder + QStringLiteral("/early.json");
    writeFileAtomic(early, atomicTempSibling(early).toUtf8());
}

TEST(AtomicFileAtExit, WriteFromAStaticDestructorUsesTheProcessToken) {
    QTemporaryDir dir;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kExitDirVariable), dir.path());
    // Freed blocks are filled with a pattern instead of being cached untouched.
    env.insert(QStringLiteral("MALLOC_PERTURB_"), QStringLiteral("165"));
    env.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.tcache_count=0"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=AtomicFileAtExit.DISABLED_ChildWritesFromAStaticDestructor")});
    ASSERT_TRUE(child.waitForStarted(60'000));
    const qint64 pid = child.processId();
    ASSERT_TRUE(child.waitForFinished(60'000));
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(child.exitCode(), 0);

    const QString early = readAll(dir.filePath(QStringLiteral("early.json")));
    const QString late = readAll(dir.filePath(QStringLiteral("late.json")));
    const QString token = QStringLiteral("%1-").arg(pid);
    ASSERT_TRUE(early.startsWith(dir.filePath(QStringLiteral("early.json.")) + token)) << early.toStdString();
    ASSERT_TRUE(early.endsWith(QStringLiteral(".tmp")));
    const QString earlyTemp = dir.filePath(QStringLiteral("early.json"));
    EXPECT_EQ(late.toStdString(), (dir.filePath(QStringLiteral("late.json")) + early.mid(earlyTemp.size())).toStdString());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
              QStringList({QStringLiteral("early.json"), QStringLiteral("late.json")}));
}

// While a hold covers a folder tree, new files below it leave their folder's sync (and that of
// a folder made for them, with its parent) to the flush; replacing a file, or a file outside
// the tree, syncs at once. The content is in place either way.
TEST(AtomicFileBasics, HeldFolderSyncsWaitForTheFlushOnlyForNewFilesInTheTree) {
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("vault"));
    const QString outside = dir.filePath(QStringLiteral("elsewhere/file"));
    writeFileAtomic(QDir(root).filePath(QStringLiteral("notes/existing")), "old");
    ASSERT_EQ(heldFolderSyncCount(), 0);
    struct Step {
        const char *label;
        QString target;
        qsizetype heldAfter;
    };
    const std::vector<Step> steps = {
        {"a new file in a held folder", QDir(root).filePath(QStringLiteral("notes/a")), 1},
        {"a second new file in the same folder", QDir(root).filePath(QStringLiteral("notes/b")), 1},
        {"a new file in a folder made for it", QDir(root).filePath(QStringLiteral("notes/att/n1/p")), 3},
        {"a file replaced", QDir(root).filePath(QStringLiteral("notes/existing")), 3},
        {"a new file outside the tree", outside, 3},
        {"a new file under a lookalike name", dir.filePath(QStringLiteral("vault2/x")), 3},
    };
    {
        FolderSyncHold hold(root + QStringLiteral("/"));
        for (const Step &s : steps) {
            writeFileAtomic(s.target, s.label);
            EXPECT_EQ(readAll(s.target), s.label);
            EXPECT_EQ(heldFolderSyncCount(), s.heldAfter) << s.label;
        }
        flushHeldFolderSyncs();
        EXPECT_EQ(heldFolderSyncCount(), 0);
        writeFileAtomic(QDir(root).filePath(QStringLiteral("notes/c")), "c");
        EXPECT_EQ(heldFolderSyncCount(), 1);
    }
    EXPECT_EQ(heldFolderSyncCount(), 0) << "the end of the hold syncs what it held";
    writeFileAtomic(QDir(root).filePath(QStringLiteral("notes/d")), "d");
    EXPECT_EQ(heldFolderSyncCount(), 0) << "no hold, no wait";
}

// A held folder that cannot be synced fails the flush, and stays held for the next one.
TEST(AtomicFileBasics, FailedHeldFolderSyncIsRaisedAndKept) {
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("vault"));
    FolderSyncHold hold(root);
    writeFileAtomic(QDir(root).filePath(QStringLiteral("gone/a")), "a");
    ASSERT_EQ(heldFolderSyncCount(), 2);
    ASSERT_TRUE(QDir(QDir(root).filePath(QStringLiteral("gone"))).removeRecursively());
    EXPECT_THROW(flushHeldFolderSyncs(), IoError);
    EXPECT_GE(heldFolderSyncCount(), 1);
    ASSERT_TRUE(QDir().mkpath(QDir(root).filePath(QStringLiteral("gone"))));
    flushHeldFolderSyncs();
    EXPECT_EQ(heldFolderSyncCount(), 0);
}
