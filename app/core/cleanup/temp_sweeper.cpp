/*
 * Empties the share folder inside the temporary directory while sparing files that are still in
 * use. On vault open the registered provider supplies the keep set, sweepAllTransientArtifacts()
 * finds the temporary folder and purgeNamedDir() does the deleting. The provider lives in one
 * static shared by its setter and its reader, so it has to be registered before the first vault
 * opens; until then the keep set is empty and the whole folder goes.
 */
#include "core/cleanup/temp_sweeper.h"

#include "utils/errors.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zd {

namespace temp_sweeper_detail {

std::function<QSet<QString>()> &keepSetProvider() {
    static std::function<QSet<QString>()> provider;
    return provider;
}

// Removes one entry: a link or file itself, a folder with everything in it (links inside
// are removed, never followed).
bool removeEntry(const QFileInfo &entry) {
    // isDir() follows links, so a link to a folder would pass as a folder. Testing isSymLink()
    // first deletes the link and leaves its target alone.
    if (entry.isSymLink() || !entry.isDir())
        return QFile::remove(entry.absoluteFilePath());
    return QDir(entry.absoluteFilePath()).removeRecursively();
}

// Whether a kept path lies inside the entry (so the entry must stay for it to survive).
bool holdsKeptPath(const QString &entryPath, const QSet<QString> &keep) {
    // The slash stops a mere name prefix from matching: entry "ab" must not be spared because of a
    // kept "abc/x".
    const QString prefix = entryPath + QLatin1Char('/');
    for (const QString &k : keep)
        if (k.startsWith(prefix))
            return true;
    return false;
}

} // namespace temp_sweeper_detail

using namespace temp_sweeper_detail;

void setTransientKeepSetProvider(std::function<QSet<QString>()> provider) { keepSetProvider() = std::move(provider); }

std::optional<QSet<QString>> transientKeepSet() {
    const auto &provider = keepSetProvider();
    if (!provider)
        return QSet<QString>{};
    try {
        return provider();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[TempSweeper] keep set unavailable, sweep skipped: ") + errorMessage(e);
        return std::nullopt;
    }
}

QCoro::Task<void> sweepTransientArtifactsOnVaultOpen() {
    std::optional<QSet<QString>> keep = transientKeepSet();
    if (!keep)
        co_return;
    QCoro::Task<void> sweeping = sweepAllTransientArtifacts(std::move(*keep));
    co_await std::move(sweeping);
}

// Both parameters are taken by value, so the coroutine owns them even if the caller's copies are
// gone when it runs.
QCoro::Task<void> purgeNamedDir(QString tempDir, QSet<QString> keep) {
    const QString name = QString::fromLatin1(kTransientExportDirName);
    try {
        const QString target = QDir(tempDir).filePath(name);
        const QFileInfo info(target);
        // exists() follows links and is false for a dangling one; the second test lets such a link
        // through to be removed.
        if (!info.exists() && !info.isSymLink())
            co_return;
        if (keep.isEmpty()) {
            if (!removeEntry(info))
                throw IoError(QStringLiteral("cannot remove ") + target);
            co_return;
        }
        // With paths to spare, the folder has to be listed entry by entry, which a link or plain
        // file does not allow. The throw ends in the catch below, so nothing is deleted.
        if (info.isSymLink() || !info.isDir())
            throw IoError(target + QStringLiteral(" is not a folder"));
        // Hidden and system entries are left out unless asked for. NoDotAndDotDot matters for
        // safety: removing ".." would wipe the temporary folder itself.
        const QFileInfoList entries =
            QDir(target).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries) {
            const QString full = entry.filePath();
            // The comparison is textual, so kept paths must be spelled as tempDir plus the folder
            // name. A kept "s1/a.zip" spares the whole of s1, other files included, while s2 is
            // removed.
            if (keep.contains(full) || holdsKeptPath(full, keep))
                continue;
            if (!removeEntry(entry))
                qWarning().noquote() << QStringLiteral("[TempSweeper] skip \"") + entry.fileName() + QLatin1Char('"');
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[TempSweeper] purge \"") + name + QStringLiteral("\" failed: ") +
                                    errorMessage(e);
    }
}

QCoro::Task<void> sweepAllTransientArtifacts(QSet<QString> keep) {
    QString tempDir;
    try {
        tempDir = QDir::tempPath();
        if (tempDir.isEmpty() || !QFileInfo(tempDir).isDir())
            throw IoError(QStringLiteral("no temporary folder"));
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[TempSweeper] temp dir sweep failed: ") + errorMessage(e);
        co_return;
    }
    QCoro::Task<void> purging = purgeNamedDir(tempDir, std::move(keep));
    co_await std::move(purging);
}

} // namespace zd
