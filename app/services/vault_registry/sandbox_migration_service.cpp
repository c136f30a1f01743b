/*
 * Copies a vault folder file by file and compares two folders by file count and total size.
 * Copying and counting both list files through regularFiles, so a link that the copy leaves out is
 * left out of the count too. The disk work runs on pool threads while the coroutines wait.
 * migrateVault does not check its own result; verifyMigration is a separate call to make after it.
 */
#include "services/vault_registry/sandbox_migration_service.h"

#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace zd {

namespace {

// Regular files under `root`, recursively, links neither followed nor listed.
QStringList regularFiles(const QString &root) {
    QStringList out;
    // Hidden entries are asked for because vault data also lies in dot folders such as ".sync".
    // Without the FollowSymlinks flag the walk does not enter linked folders.
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // isFile() looks through a link at its target, so links need their own test.
        if (info.isSymLink() || !info.isFile())
            continue;
        out << info.filePath();
    }
    return out;
}

struct Tally {
    qint64 files = 0;
    qint64 bytes = 0;
};

// Two files of 10 and 20 bytes give files = 2 and bytes = 30; an empty folder gives zeros.
Tally tally(const QString &root) {
    Tally t;
    for (const QString &file : regularFiles(root)) {
        ++t.files;
        t.bytes += QFileInfo(file).size();
    }
    return t;
}

} // namespace

bool SandboxMigrationService::isSandboxed() { return false; }

QStringList SandboxMigrationService::vaultsInsideContainer(const QStringList &) { return {}; }

QCoro::Task<void> SandboxMigrationService::migrateVault(QString sourcePath, QString destPath, Progress onProgress) {
    if (!QFileInfo(sourcePath).isDir())
        throw StateError(QStringLiteral("Source vault does not exist: ") + sourcePath);
    // The list is complete before the first copy starts, which fixes the total for the progress
    // calls.
    QFuture<QStringList> listing = QtConcurrent::run([root = sourcePath] { return regularFiles(root); });
    const QStringList files = co_await listing;
    const QDir source(sourcePath);
    const QDir dest(destPath);
    const int total = static_cast<int>(files.size());
    int copied = 0;
    for (const QString &file : files) {
        // The path below the source is kept: "/a/v/notes/1" from "/a/v" goes to "/b/v/notes/1"
        // when the target folder is "/b/v".
        const QString target = dest.filePath(source.relativeFilePath(file));
        // Each copy is a crash-safe replacement like every other vault write: a copy cut
        // short leaves the target as it was, never a torn file.
        QFuture<QString> copy = QtConcurrent::run([file, target]() -> QString {
            // The worker hands a failure back as text, with an empty string for success, and the
            // coroutine turns that text into a StateError.
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly))
                return in.errorString();
            try {
                writeFileAtomic(target, in.readAll());
            } catch (const std::exception &e) {
                return errorMessage(e);
            }
            return {};
        });
        // Each copy is awaited before the next begins. The first failure ends the run, and files
        // copied before it stay in the target folder.
        const QString error = co_await copy;
        if (!error.isEmpty())
            throw StateError(error);
        ++copied;
        // Called after a finished copy: three files report 1, 2 and 3 of 3, and an empty source
        // reports nothing.
        if (onProgress)
            onProgress(copied, total);
    }
}

QCoro::Task<bool> SandboxMigrationService::verifyMigration(QString sourcePath, QString destPath) {
    if (!QFileInfo(sourcePath).isDir() || !QFileInfo(destPath).isDir())
        co_return false;
    QFuture<std::pair<Tally, Tally>> counting =
        QtConcurrent::run([sourcePath, destPath] { return std::make_pair(tally(sourcePath), tally(destPath)); });
    const auto [src, dst] = co_await counting;
    // Totals alone decide; paths and contents are not compared. Three files of 30 bytes against
    // three of 28 pass this test and fail the next one.
    if (src.files != dst.files) {
        qWarning().noquote() << QStringLiteral("[SandboxMigrationService] verifyMigration: file count mismatch: source=%1, dest=%2")
                                  .arg(src.files)
                                  .arg(dst.files);
        co_return false;
    }
    if (src.bytes != dst.bytes) {
        qWarning().noquote() << QStringLiteral("[SandboxMigrationService] verifyMigration: byte count mismatch: source=%1, dest=%2")
                                  .arg(src.bytes)
                                  .arg(dst.bytes);
        co_return false;
    }
    co_return true;
}

} // namespace zd
