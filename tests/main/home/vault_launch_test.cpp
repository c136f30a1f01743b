/*
 * Exercises the vault label, the file .sync/vault.label that gives a vault its display name, in
 * temporary folders on disk. displayNameFor reads the label and falls back to the folder name,
 * while ensureVaultLabel creates the file with a default text when it is missing. Both are
 * coroutines run to their end by QCoro::waitFor, so the checks that follow see the finished state
 * on disk. The last test sets hooks that outlive a single call, and clears each one again.
 */
#include "main/home/home_page_state.h"
#include "main/vault/vault_launch.h"
#include "core/diagnostics/diagnostic_log.h"
#include "services/files/file_service.h"
#include "utils/atomic_file.h"
#include "utils/clock.h"
#include "support/qcoro_wait.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace zd;

namespace {

// A file that cannot be opened reads as an empty string, so a missing label shows up as a failed
// comparison.
QString readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// ASSERT_TRUE returns from this helper only; the calling test runs on after a failed open.
void write(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(VaultLabel, DisplayNameFromTheLabelElseTheFolderName) {
    QTemporaryDir dir;
    const QString vault = dir.filePath(QStringLiteral("Work Notes"));
    QDir().mkpath(vault);
    EXPECT_EQ(QCoro::waitFor(displayNameFor(vault)), QStringLiteral("Work Notes"));
    // A label of nothing but whitespace counts as no label.
    write(vault + QStringLiteral("/.sync/vault.label"), "  \n ");
    EXPECT_EQ(QCoro::waitFor(displayNameFor(vault)), QStringLiteral("Work Notes"));
    write(vault + QStringLiteral("/.sync/vault.label"), " Journal 日记\n");
    EXPECT_EQ(QCoro::waitFor(displayNameFor(vault)), QStringLiteral("Journal 日记"));
}

TEST(VaultLabel, EnsureWritesMyNotesOnlyWhenMissing) {
    QTemporaryDir dir;
    QCoro::waitFor(ensureVaultLabel(dir.path()));
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral(".sync/vault.label"))), QStringLiteral("My Notes"));
    write(dir.filePath(QStringLiteral(".sync/vault.label")), "Mine");
    QCoro::waitFor(ensureVaultLabel(dir.path()));
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral(".sync/vault.label"))), QStringLiteral("Mine"));
}

// The label is a vault file like any other: it goes through the file service's atomic
// write, so a write stopped before its rename leaves no label, torn or whole.
TEST(VaultLabel, WrittenThroughTheFileServiceAtomically) {
    QTemporaryDir dir;
    const QString label = QDir::cleanPath(dir.filePath(QStringLiteral(".sync/vault.label")));
    QStringList seen;
    FileService::instance().setWriteObserverForTesting([&seen](const QString &path) { seen.append(QDir::cleanPath(path)); });
    // Returning false stops the write at that step, so here every step before the rename still
    // runs.
    setAtomicWriteFaultHookForTesting([](AtomicWriteStep step, const QString &) { return step != AtomicWriteStep::BeforeRename; });
    QCoro::waitFor(ensureVaultLabel(dir.path()));
    setAtomicWriteFaultHookForTesting({});
    // The observer is told of the write even though its rename never happened.
    EXPECT_EQ(seen, QStringList{label});
    EXPECT_FALSE(QFileInfo::exists(label)); // the stopped write left only its temporary

    QCoro::waitFor(ensureVaultLabel(dir.path()));
    FileService::instance().setWriteObserverForTesting({});
    EXPECT_EQ(seen, (QStringList{label, label}));
    EXPECT_EQ(readAll(label), QStringLiteral("My Notes"));
}
