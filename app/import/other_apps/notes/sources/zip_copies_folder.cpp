/*
 * Creates private scratch folders under the app cache and ties each one to a shared object whose
 * destructor deletes it. The folder name carries the process id of its maker, which is how a later
 * sweep tells a leftover from a folder still in use. The first create() in a process runs that
 * sweep before it makes a folder.
 */
#include "import/other_apps/notes/sources/zip_copies_folder.h"

#include "utils/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QtGlobal>

#include <mutex>

#include <signal.h>
#include <sys/stat.h>

namespace zd {

namespace {
const QString kPrefix = QStringLiteral("daveruz_import_zip_");
std::once_flag g_swept;

bool processRuns(qint64 pid) {
    // kill() reads zero and negative ids as process groups, so they are refused first. Signal 0
    // delivers nothing and only tests for existence; EPERM means the process exists under another
    // user.
    if (pid <= 0)
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}
} // namespace

QString ZipCopiesFolder::root() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/import_zip");
}

int ZipCopiesFolder::sweepStale() {
    QDir dir(root());
    if (!dir.exists())
        return 0;
    int removed = 0;
    const qint64 self = QCoreApplication::applicationPid();
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (!name.startsWith(kPrefix))
            continue;
        // For the prefix followed by "4711_k3x" this reads 4711. Text that is not a number gives
        // 0, which counts as not running, so that folder is removed.
        const qint64 pid = name.mid(kPrefix.size()).section(u'_', 0, 0).toLongLong();
        if (pid == self || processRuns(pid))
            continue;
        QDir stale(dir.filePath(name));
        if (stale.removeRecursively())
            ++removed;
        else
            qWarning().noquote() << "[NotesImport] cannot remove stale archive copies" << stale.path();
    }
    return removed;
}

std::shared_ptr<ZipCopiesFolder> ZipCopiesFolder::create() {
    std::call_once(g_swept, [] { sweepStale(); });
    const QString base = root();
    if (!QDir().mkpath(base))
        throw IoError(QStringLiteral("cannot create %1").arg(base));
    ::chmod(QFile::encodeName(base).constData(), 0700);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = kPrefix + QString::number(QCoreApplication::applicationPid()) + u'_' +
                             QString::number(QRandomGenerator::system()->generate64(), 36);
        const QString path = base + u'/' + name;
        // mkdir fails on an existing name, so a folder is never taken over. Only EEXIST earns
        // another random suffix.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0)
            return std::shared_ptr<ZipCopiesFolder>(new ZipCopiesFolder(path));
        if (errno != EEXIST)
            break;
    }
    throw IoError(QStringLiteral("cannot create a private folder under %1").arg(base));
}

ZipCopiesFolder::~ZipCopiesFolder() {
    QDir dir(m_path);
    if (dir.exists() && !dir.removeRecursively())
        qWarning().noquote() << "[NotesImport] cannot remove archive copies" << m_path;
}

} // namespace zd
