/*
 * Hands out private folders for temporary files and deletes them again. One manager per process
 * keeps a folder for its run under a common root, and each requested file gets a subfolder of its
 * own inside it. The caller receives only a path, writes the file itself and can then tighten its
 * mode. One cleanup removes what this run made; the other clears what else lies under the root and
 * spares the current run's folder.
 */
#include "services/saving/secure_temp_manager.h"
#include "utils/file_names.h"

#include "utils/errors.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <unistd.h>

namespace zd {

namespace {

constexpr QFileDevice::Permissions kDirMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kFileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Eight hex digits are short enough to repeat, which is why createTrackedFile checks each
// candidate and tries again.
QString shortUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

void setMode(const QString &path, QFileDevice::Permissions mode) {
    // A failure leaves the default mode in place.
    if (!QFile::setPermissions(path, mode))
        qDebug().noquote() << QStringLiteral("[SecureTemp] could not set the mode of ") + path;
}

// Resolves links so that two spellings of one folder compare equal. The canonical path is empty
// for something that does not exist, and the absolute path then stands in.
QString normalised(const QString &path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return QDir::cleanPath(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
}

} // namespace

SecureTempManager &SecureTempManager::instance() {
    static SecureTempManager manager;
    return manager;
}

SecureTempManager::SecureTempManager() : m_sessionId(shortUuid()) {}

QString SecureTempManager::tempBase() const {
    return m_tempBase.isEmpty() ? QDir::tempPath() : m_tempBase;
}

// Reduces a name to one plain path segment. " .re:port.pdf " loses its colon, then the leading
// space and dot, then the trailing space, and becomes "report.pdf"; ".." is stripped to nothing
// and becomes "file".
QString SecureTempManager::sanitizeFileName(const QString &name) {
    const QString last = lastPathSegment(name);
    QString out;
    out.reserve(last.size());
    for (const QChar c : std::as_const(last))
        if (c.unicode() >= 0x20 && c != QChar(0x7f) && c != QLatin1Char(':'))
            out.append(c);
    while (out.startsWith(QLatin1Char('.')) || out.startsWith(QLatin1Char(' ')))
        out.remove(0, 1);
    out = out.trimmed();
    if (out.size() > 200)
        out = out.right(200);
    return out.isEmpty() ? QStringLiteral("file") : out;
}

QString SecureTempManager::ensureSessionDir() {
    // The remembered folder may have been deleted from outside, so it is reused only while it
    // exists; otherwise it is made again under the same session id.
    if (m_sessionDir && QFileInfo(*m_sessionDir).isDir())
        return *m_sessionDir;
    const QString root = tempBase() + QLatin1Char('/') + rootName();
    const QString dir = root + QLatin1Char('/') + m_sessionId;
    if (!QDir().mkpath(dir))
        throw IoError(QStringLiteral("Cannot create the private temporary folder"));
    // The temporary folder is shared with other users: a root or run folder that is a link,
    // or that someone else owns, could hand our plain files to them.
    for (const QString &folder : {root, dir}) {
        const QFileInfo info(folder);
        // isDir follows links, so a link to a folder would pass it; isSymLink has to be asked
        // separately.
        if (info.isSymLink() || !info.isDir() || info.ownerId() != ::getuid())
            throw IoError(QStringLiteral("The private temporary folder is not ours; refusing to use it"));
    }
    // Remembered only after the checks, so a refused folder is examined afresh on the next call.
    m_sessionDir = dir;
    setMode(dir, kDirMode);
    return dir;
}

// Creates the subfolder but not the file. Separate subfolders let two files with the same name
// exist side by side.
QCoro::Task<QString> SecureTempManager::createTrackedFile(QString fileName) {
    const QString session = ensureSessionDir();
    QString sub;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString candidate = session + QLatin1Char('/') + shortUuid();
        if (!QFileInfo::exists(candidate) && QDir().mkdir(candidate)) {
            sub = candidate;
            break;
        }
    }
    if (sub.isEmpty())
        throw IoError(QStringLiteral("Cannot create a private temporary folder"));
    setMode(sub, kDirMode);
    m_tracked.insert(sub);
    co_return sub + QLatin1Char('/') + sanitizeFileName(fileName);
}

QCoro::Task<void> SecureTempManager::setStrictPermissions(QString file) {
    setMode(file, kFileMode);
    co_return;
}

// Counts the tracked subfolders it deleted, not the run's folder: with three tracked and one
// already gone, the answer is 2.
QCoro::Task<int> SecureTempManager::cleanupAll() {
    int count = 0;
    const QSet<QString> tracked = m_tracked;
    for (const QString &path : tracked) {
        if (!QFileInfo(path).isDir())
            continue;
        if (QDir(path).removeRecursively())
            ++count;
        else
            qWarning().noquote() << QStringLiteral("[SecureTemp] a private temporary folder could not be deleted");
    }
    // Forgotten even where deletion failed; removing the run's folder below tries those subfolders
    // once more.
    m_tracked.clear();
    if (m_sessionDir) {
        if (QFileInfo(*m_sessionDir).isDir() && !QDir(*m_sessionDir).removeRecursively())
            qWarning().noquote() << QStringLiteral("[SecureTemp] the run's temporary folder could not be deleted");
        m_sessionDir.reset();
    }
    co_return count;
}

QCoro::Task<int> SecureTempManager::cleanupOrphans() {
    // The configured base and the system's temporary folder can be the same place, so the second
    // root is added only if it differs.
    QStringList roots{normalised(tempBase() + QLatin1Char('/') + rootName())};
    const QString systemRoot = normalised(QDir::tempPath() + QLatin1Char('/') + rootName());
    if (!roots.contains(systemRoot))
        roots << systemRoot;
    const std::optional<QString> current = m_sessionDir ? std::optional<QString>(normalised(*m_sessionDir)) : std::nullopt;
    int count = 0;
    for (const QString &root : std::as_const(roots)) {
        if (!QFileInfo(root).isDir())
            continue;
        const QFileInfoList entries = QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QFileInfo &entry : entries) {
            const QString path = normalised(entry.absoluteFilePath());
            if (current && path == *current)
                continue;
            if (entry.isSymLink()) {
                // The link goes; what it points to is not ours to delete.
                if (QFile::remove(entry.absoluteFilePath()))
                    ++count;
                continue;
            }
            if (QDir(entry.absoluteFilePath()).removeRecursively())
                ++count;
            else
                qWarning().noquote() << QStringLiteral("[SecureTemp] a leftover temporary folder could not be deleted");
        }
        // Hidden and system entries count too, so the root goes only when nothing at all is left
        // in it.
        QDir dir(root);
        if (dir.exists() && dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            QDir().rmdir(root);
    }
    co_return count;
}

} // namespace zd
