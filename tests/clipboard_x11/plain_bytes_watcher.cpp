/*
 * Watches folders through inotify and reports files in which registered byte strings turn up.
 * Events reach drain() from a Qt notifier, or from a direct call in findings() and reset(), and
 * name the files that inspect() then reads and searches. Since events can be late or lost,
 * findings() also rereads files already seen and scans the roots by modification time. That scan
 * depends on a cutoff time held at file scope, which construction and reset() both move.
 */
#include "plain_bytes_watcher.h"

#include "support/regular_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

#include <array>

namespace zd::test {

namespace {

constexpr uint32_t kFileEvents = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MODIFY;

QDateTime g_resetAt;

// The regular files under `root` written since the last reset.
QStringList writtenSinceReset(const QString &root, bool recursive) {
    QStringList out;
    for (const QString &file : regularFilesUnder(root, recursive ? Walk::Recursive : Walk::TopLevelOnly))
        if (QFileInfo(file).lastModified() >= g_resetAt)
            out << file;
    return out;
}

} // namespace

PlainBytesWatcher::PlainBytesWatcher() : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (m_fd < 0)
        qFatal("inotify_init1 failed");
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { drain(); });
    // The second of slack admits files whose timestamp lags slightly behind this clock: with a
    // reset at 12:00:05.200, a file stamped 12:00:04.200 still counts.
    g_resetAt = QDateTime::currentDateTime().addSecs(-1);
}

PlainBytesWatcher::~PlainBytesWatcher() {
    // The notifier goes first, so that it never polls a closed descriptor.
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

void PlainBytesWatcher::watch(const QString &root, bool recursive, bool transient) {
    const QString path = QDir(root).absolutePath();
    // inotify can only watch a folder that exists, so it is created before the watch is added.
    QDir().mkpath(path);
    m_roots << path;
    m_rootRecursive.insert(path, recursive);
    if (transient)
        m_transientRoots << path;
    addFolder(path, recursive, transient);
}

void PlainBytesWatcher::addFolder(const QString &path, bool recursive, bool transient) {
    const int wd = inotify_add_watch(m_fd, QFile::encodeName(path).constData(), kFileEvents);
    if (wd < 0)
        return; // gone already, or not a folder
    m_folders.insert(wd, path);
    m_recursive.insert(wd, recursive);
    // Files made before the watch began in a folder that has just appeared.
    for (const QString &file : writtenSinceReset(path, false))
        inspect(file);
    // An inotify watch covers one folder, not its tree, so each subfolder gets its own. Listing
    // after the watch is in place leaves no gap: a subfolder made meanwhile shows up in the list
    // or as an event. Links are skipped, which avoids cycles and leaving the root.
    const QDir dir(path);
    if (recursive)
        for (const QFileInfo &info : dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
            if (!info.isSymLink())
                addFolder(info.absoluteFilePath(), true, transient);
}

void PlainBytesWatcher::forbid(const QString &name, const QByteArray &bytes) {
    // An empty pattern is contained in any file and would turn each one into a hit.
    if (!bytes.isEmpty())
        m_forbidden.append({name, bytes});
}

bool PlainBytesWatcher::isTransient(const QString &path) const {
    // The added slash keeps root /tmp/a from matching /tmp/ab/x.
    for (const QString &root : m_transientRoots)
        if (path.startsWith(root + QLatin1Char('/')))
            return true;
    return false;
}

void PlainBytesWatcher::drain() {
    alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer.data(), buffer.size());
        // The descriptor is non-blocking, so an emptied queue gives -1 here and ends the loop.
        if (n <= 0)
            return;
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer.data() + at);
            // Records vary in length, as len counts the padded name: a 16-byte header with len 16
            // moves on by 32. Stepping before the checks lets each continue below reach the next
            // record.
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost: every watched folder is read again.
                for (const QString &root : std::as_const(m_roots))
                    for (const QString &file : writtenSinceReset(root, m_rootRecursive.value(root)))
                        inspect(file);
                continue;
            }
            const QString folder = m_folders.value(event->wd);
            if (folder.isEmpty() || event->len == 0)
                continue;
            const QString path = folder + QLatin1Char('/') + QFile::decodeName(event->name);
            if (event->mask & IN_ISDIR) {
                if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && m_recursive.value(event->wd))
                    addFolder(path, true, isTransient(path));
                continue;
            }
            if (event->mask & IN_MODIFY) {
                // Noted now, read once written whole.
                m_seen.insert(path);
                continue;
            }
            inspect(path);
        }
    }
}

void PlainBytesWatcher::inspect(const QString &path) {
    m_seen.insert(path);
    // Only regular files hold bytes worth reading: opening a pipe or a device node that
    // another program left in the shared temporary folder could block for good.
    const std::optional<QByteArray> bytes = readRegularFile(path);
    if (!bytes) {
        // A missing file is noted only under a transient root; elsewhere its removal passes
        // silently.
        if (entryKind(path) == FolderEntry::Kind::Gone && isTransient(path))
            m_vanished.insert(path);
        return;
    }
    // A path that was missing earlier but can now be read is no longer reported as lost.
    m_vanished.remove(path);
    for (const auto &[name, forbidden] : std::as_const(m_forbidden))
        if (bytes->contains(forbidden)) {
            const QString line = path + QStringLiteral(" holds ") + name;
            if (!m_hits.contains(line))
                m_hits << line;
        }
}

QStringList PlainBytesWatcher::findings() {
    drain();
    // Iterates over a copy because inspect() inserts into m_seen.
    for (const QString &path : QSet<QString>(m_seen))
        if (QFileInfo::exists(path))
            inspect(path);
    // A last look at every watched folder, for anything the events missed.
    for (const QString &root : std::as_const(m_roots))
        for (const QString &file : writtenSinceReset(root, m_rootRecursive.value(root)))
            inspect(file);
    QStringList out = m_hits;
    for (const QString &path : std::as_const(m_vanished))
        out << path + QStringLiteral(" was written and removed before it could be read");
    return out;
}

void PlainBytesWatcher::reset() {
    // Queued events are used up first, so that writes from before the reset don't surface as
    // findings after it. Watches and forbidden patterns stay in place.
    drain();
    m_seen.clear();
    m_vanished.clear();
    m_hits.clear();
    g_resetAt = QDateTime::currentDateTime().addSecs(-1);
}

} // namespace zd::test
