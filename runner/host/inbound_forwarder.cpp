/*
 * Carries file paths from a newly started process to the one already running, over a Unix stream
 * socket. The sender writes one path per line in forwardToRunning, shuts its writing side and
 * waits for "ok". The receiver calls listen once; from then on the notifier wakes acceptOne, which
 * reads up to that shutdown, gives the paths to the sink and answers. The half-close is the only
 * mark of a message's end, so both sides rely on it. Transfers wait in poll first, with a time-out
 * for each wait rather than for the whole exchange.
 */
#include "host/inbound_forwarder.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <optional>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zd::host {

namespace {

// The length counts encoded bytes and must leave room for the closing zero, which the memset
// supplies: with Linux's 108-byte sun_path, 107 bytes fit and 108 are refused.
bool addressOf(const QString &path, sockaddr_un &address) {
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.isEmpty() || bytes.size() >= qsizetype(sizeof(address.sun_path)))
        return false;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    return true;
}

// Waits for `events` on the socket; false at the time-out or on an error.
bool waitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    int r = 0;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    // A hang-up or error reported without the wanted event counts as failure, like the time-out.
    return r > 0 && (p.revents & events);
}

bool writeAll(int fd, const QByteArray &bytes, int timeoutMs) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        if (!waitFor(fd, POLLOUT, timeoutMs))
            return false;
        // With MSG_NOSIGNAL a peer that has gone gives an error here; the default SIGPIPE would
        // end the process. A partial send is continued from `done`.
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Reads until the peer closes its side, at most `limit` bytes; none past the limit or the
// time-out.
std::optional<QByteArray> readAll(int fd, qsizetype limit, int timeoutMs) {
    QByteArray out;
    char buffer[4096];
    while (true) {
        if (!waitFor(fd, POLLIN, timeoutMs))
            return std::nullopt;
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        // The peer's end of writing is the one successful way out; an empty result is still a
        // result, unlike nullopt.
        if (n == 0)
            return out;
        out.append(buffer, n);
        // Exactly `limit` bytes pass: with a limit of 16, 16 are returned and 17 are dropped.
        if (out.size() > limit)
            return std::nullopt;
    }
}

// Whether the socket's folder belongs to this user and nobody else may enter it.
bool privateFolderOf(const QString &socketPath) {
    struct stat folder{};
    const QByteArray dir = QFile::encodeName(QFileInfo(socketPath).absolutePath());
    // The mask covers group and others: mode 0700 passes, while 0750 leaves 050 and fails.
    return ::stat(dir.constData(), &folder) == 0 && folder.st_uid == ::getuid() && (folder.st_mode & 077) == 0;
}

} // namespace

InboundForwarder::InboundForwarder(PathSink sink, QObject *parent) : QObject(parent), m_sink(std::move(sink)) {}

InboundForwarder::~InboundForwarder() {
    // The notifier goes before the descriptor is closed, so it never watches a closed or reused
    // number.
    m_notifier.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(QFile::encodeName(m_path).constData());
    }
}

QString InboundForwarder::defaultSocketPath() {
    const QString name = QStringLiteral("zodozad-erire-inbound.sock");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(name);
    // mkdir leaves an existing folder as it is; listen and forwardToRunning check its owner and
    // mode before using it.
    const QString folder = QDir(QDir::tempPath()).filePath(QStringLiteral("zodozad-erire-%1").arg(::getuid()));
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    return QDir(folder).filePath(name);
}

QStringList InboundForwarder::packagePaths(const QStringList &arguments) {
    QStringList paths;
    for (const QString &raw : arguments) {
        const QString arg = raw.trimmed();
        if (arg.isEmpty() || arg.startsWith(QLatin1Char('-')) || !arg.toLower().endsWith(QLatin1String(".qxn")))
            continue;
        // Made absolute here, where the working folder still gives a relative argument its
        // meaning; acceptOne skips relative paths.
        const QFileInfo info(arg);
        if (info.exists())
            paths.append(info.absoluteFilePath());
    }
    return paths;
}

bool InboundForwarder::forwardToRunning(const QStringList &paths, const QString &socketPath, int timeoutMs) {
    sockaddr_un address{};
    // A socket in a folder others can enter may not be the user's own host: no path goes there.
    if (paths.isEmpty() || !addressOf(socketPath, address) || !privateFolderOf(socketPath))
        return false;
    QByteArray message;
    for (const QString &path : paths)
        message += path.toUtf8() + '\n';
    // The receiver would drop a longer message, so none is sent.
    if (message.size() > kMaxMessageBytes)
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool confirmed = false;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 && writeAll(fd, message, timeoutMs)) {
        ::shutdown(fd, SHUT_WR);
        // False does not prove that the paths were not taken: an answer later than the time-out
        // ends the same way.
        const std::optional<QByteArray> answer = readAll(fd, 16, timeoutMs);
        confirmed = answer && answer->startsWith("ok");
    }
    ::close(fd);
    return confirmed;
}

bool InboundForwarder::listen(const QString &socketPath) {
    sockaddr_un address{};
    if (m_fd >= 0 || !addressOf(socketPath, address))
        return false;
    // The folder must be this user's alone.
    if (!privateFolderOf(socketPath)) {
        qWarning().noquote() << "[Inbound] not listening: the socket folder is not private:" << socketPath;
        return false;
    }
    // Non-blocking, because acceptOne accepts until nothing is left; a blocking socket would hold
    // the event loop there.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        if (errno != EADDRINUSE) {
            ::close(fd);
            return false;
        }
        // Someone answers there: another host runs. Nobody: a socket left behind.
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool answered = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
        if (probe >= 0)
            ::close(probe);
        // The order matters: the file is removed only when nobody answered, and the second bind
        // needs the name free.
        if (answered || ::unlink(address.sun_path) != 0 ||
            ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
            ::close(fd);
            return false;
        }
    }
    ::chmod(address.sun_path, 0600);
    if (::listen(fd, 8) != 0) {
        ::close(fd);
        ::unlink(address.sun_path);
        return false;
    }
    // Set only once everything has succeeded, since the destructor removes the socket file
    // whenever this is set.
    m_fd = fd;
    m_path = socketPath;
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { acceptOne(); });
    return true;
}

void InboundForwarder::acceptOne() {
    while (true) {
        const int peer = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            return; // nothing more waiting
        ucred credentials{};
        socklen_t length = sizeof(credentials);
        // The kernel recorded these credentials when the peer connected; the peer does not send
        // them itself.
        if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.uid != ::getuid()) {
            qWarning().noquote() << "[Inbound] refused a hand-over from another user";
            ::close(peer);
            continue;
        }
        const std::optional<QByteArray> message = readAll(peer, kMaxMessageBytes, 2000);
        if (!message) {
            qWarning().noquote() << "[Inbound] dropped an unreadable or oversized hand-over";
            ::close(peer);
            continue;
        }
        // The newline after the last path leaves an empty final piece: "/a.qxn\n" gives "/a.qxn"
        // and "", which is skipped.
        for (const QByteArray &line : message->split('\n')) {
            const QString path = QString::fromUtf8(line);
            // Only absolute paths: the sender's working folder is not this one.
            if (!path.isEmpty() && QDir::isAbsolutePath(path) && m_sink)
                m_sink(path);
        }
        // Confirms that the message was read and gone through, even when some lines were skipped.
        writeAll(peer, QByteArrayLiteral("ok\n"), 2000);
        ::close(peer);
    }
}

} // namespace zd::host
