/*
 * Copies small vault folders between temporary directories and checks what arrives, what is
 * reported and what is left alone. Each test builds its source with write(), runs migrateVault()
 * to its end with waitFor, and compares the target through readAll() or verifyMigration().
 * Failures arrive as StateError when the task is awaited, so those tests catch them in a small
 * coroutine and hand the message out through a pointer.
 */
#include "services/vault_registry/sandbox_migration_service.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace zd;

namespace {

// Opening for writing truncates, so a second call replaces the content. The file is closed on
// return, which flushes it before the next step reads it. ASSERT_TRUE needs a void function and
// leaves just this helper, not the calling test.
void write(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened reads the same as an empty one, so callers compare with content
// that is not empty.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(SandboxMigration, CopiesRegularFilesSkipsLinksAndVerifies) {
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src"));
    const QString dst = dir.filePath(QStringLiteral("dst"));
    write(src + QStringLiteral("/mk.json"), "{\"v\":1}");
    write(src + QStringLiteral("/notes/a/b.md.enc"), QByteArray(1000, 'x'));
    write(src + QStringLiteral("/.sync/vault.label"), "Mine");
    ASSERT_TRUE(QFile::link(src + QStringLiteral("/mk.json"), src + QStringLiteral("/link.json")));
    // An older file already in the target, to show that the migration replaces it.
    write(dst + QStringLiteral("/mk.json"), "old");

    QList<QPair<int, int>> progress;
    QCoro::waitFor(SandboxMigrationService::migrateVault(src, dst, [&](int c, int t) { progress.append({c, t}); }));
    // The total is 3, not 4: the link is left out of the count as well as out of the copy.
    EXPECT_EQ(progress, (QList<QPair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(readAll(dst + QStringLiteral("/mk.json")), "{\"v\":1}");
    EXPECT_EQ(readAll(dst + QStringLiteral("/notes/a/b.md.enc")).size(), 1000);
    EXPECT_FALSE(QFileInfo::exists(dst + QStringLiteral("/link.json")));
    // The source still holds the link and the target does not, so links must not count as a
    // difference.
    EXPECT_TRUE(QCoro::waitFor(SandboxMigrationService::verifyMigration(src, dst)));

    // One extra file, or a file of another length, fails the check.
    write(dst + QStringLiteral("/extra"), "1");
    EXPECT_FALSE(QCoro::waitFor(SandboxMigrationService::verifyMigration(src, dst)));
    QFile::remove(dst + QStringLiteral("/extra"));
    // The number of files matches again, but this one is now 2 bytes long against 7 in the source.
    write(dst + QStringLiteral("/mk.json"), "{}");
    EXPECT_FALSE(QCoro::waitFor(SandboxMigrationService::verifyMigration(src, dst)));
    // A target that does not exist gives false, not an exception.
    EXPECT_FALSE(QCoro::waitFor(SandboxMigrationService::verifyMigration(src, dir.filePath(QStringLiteral("none")))));
}

TEST(SandboxMigration, MissingSourceIsRefused) {
    QTemporaryDir dir;
    QString message;
    QCoro::waitFor([](QString src, QString *out) -> QCoro::Task<void> {
        try {
            co_await SandboxMigrationService::migrateVault(src, src + QStringLiteral("-copy"));
        } catch (const StateError &e) {
            *out = e.message();
        }
    }(dir.filePath(QStringLiteral("missing")), &message));
    EXPECT_EQ(message, QStringLiteral("Source vault does not exist: ") + dir.filePath(QStringLiteral("missing")));
    // The refusal comes before anything is created at the destination.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("missing-copy"))));
}

// The copies are crash-safe replacements: a copy stopped before its rename fails the
// migration and leaves the file it would have replaced as it was.
TEST(SandboxMigration, CopyCutShortLeavesTheTargetAsItWas) {
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src"));
    const QString dst = dir.filePath(QStringLiteral("dst"));
    write(src + QStringLiteral("/mk.json"), "{\"v\":2}");
    write(dst + QStringLiteral("/mk.json"), "old");
    // Returning false stops the write at that step. This does so just before the rename, and just
    // for the temporary file of mk.json.
    setAtomicWriteFaultHookForTesting([](AtomicWriteStep step, const QString &temp) {
        return !(step == AtomicWriteStep::BeforeRename && temp.contains(QStringLiteral("mk.json")));
    });
    QString message;
    QCoro::waitFor([](QString from, QString to, QString *out) -> QCoro::Task<void> {
        try {
            co_await SandboxMigrationService::migrateVault(from, to);
        } catch (const StateError &e) {
            *out = e.message();
        }
    }(src, dst, &message));
    // The hook is global, so it is removed before the checks; otherwise it would also cut short
    // writes in later tests.
    setAtomicWriteFaultHookForTesting({});
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(readAll(dst + QStringLiteral("/mk.json")), "old");
}
