/*
 * Moves bytes over local Unix sockets without blocking, driven by the Qt event loop. A stream
 * starts in connectToServer() or, for an accepted descriptor, in adopt(), and both set up the
 * notifiers through watch(). Incoming bytes gather in m_in until readAll() takes them; outgoing
 * ones wait in m_out until flush() has sent them. The listener accepts what is waiting and holds
 * the streams in m_pending until they are taken. In both classes an m_fd of -1 means closed, and
 * the code tests it before acting on the socket or reporting.
 */
#include "services/windows/unix_stream.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zd {

namespace {

QString systemError(const char *what, int error) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(error)));
}

// The socket address of `path`; false when the path does not fit one.
bool addressOf(const QString &path, sockaddr_un &address) {
    const QByteArray bytes = QFile::encodeName(path);
    // The size test leaves room for the closing zero byte, which the memset below provides. On
    // Linux sun_path has 108 bytes, so a path of 107 encoded bytes fits and one of 108 is refused.
    // The length counts after encoding, so non-ASCII names use it up faster.
    if (bytes.isEmpty() || std::size_t(bytes.size()) >= sizeof address.sun_path)
        return false;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, bytes.constData(), std::size_t(bytes.size()));
    return true;
}

} // namespace

// ---- the stream

UnixStream::UnixStream(QObject *parent) : QObject(parent) {}

UnixStream::~UnixStream() { closeSocket(); }

void UnixStream::connectToServer(const QString &path) {
    // Reusing a stream drops the old connection and both buffers first, so no bytes of the former
    // peer mix with the new one's.
    closeSocket();
    m_in.clear();
    m_out.clear();
    sockaddr_un address{};
    if (!addressOf(path, address)) {
        fail(Error::Other, QStringLiteral("the socket path is too long or empty: ") + path);
        return;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fail(Error::Other, systemError("cannot make a socket", errno));
        return;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        // Saved at once, because close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        // A listener whose queue is full takes no more for now, as one that is not there yet.
        const Error kind = error == ENOENT   ? Error::ServerNotFound
                           : error == ECONNREFUSED || error == EAGAIN ? Error::ConnectionRefused
                                                                       : Error::Other;
        fail(kind, systemError("cannot connect", error));
        return;
    }
    m_fd = fd;
    m_errorString.clear();
    watch();
    // Put off to the event loop so that the caller can connect its slots after this call returns.
    // If abort() runs before then, m_fd no longer matches and nothing is emitted.
    QTimer::singleShot(0, this, [this, fd] {
        if (m_fd == fd)
            emit connected();
    });
}

// Takes over the descriptor, which closeSocket() will close. It neither closes an earlier one nor
// emits connected(), so it is meant for a newly built stream.
void UnixStream::adopt(int fd) {
    m_fd = fd;
    watch();
}

void UnixStream::watch() {
    m_readNotifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, [this] { onReadable(); });
    m_writeNotifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Write, this);
    // A socket with free room counts as writable all the time, so an enabled notifier would fire
    // without pause. flush() turns it on only while bytes are left that the socket would not take.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { onWritable(); });
}

bool UnixStream::write(const QByteArray &bytes) {
    if (m_fd < 0)
        return false;
    // Appending before the flush keeps the order when earlier bytes still wait. The result says
    // only that the bytes were queued: a send that fails in flush() is reported later through
    // errorOccurred().
    m_out.append(bytes);
    flush();
    return true;
}

QByteArray UnixStream::readAll() {
    QByteArray out;
    out.swap(m_in);
    return out;
}

void UnixStream::abort() {
    closeSocket();
    m_in.clear();
    m_out.clear();
}

void UnixStream::flush() {
    while (m_fd >= 0 && !m_out.isEmpty()) {
        // Never a signal for a peer that went: the failure comes back as EPIPE.
        const ssize_t sent = ::send(m_fd, m_out.constData(), std::size_t(m_out.size()), MSG_NOSIGNAL);
        if (sent > 0) {
            // send() may take only a part: of 100000 bytes with 60000 accepted, 40000 stay at the
            // front of the queue for the next turn.
            m_out.remove(0, qsizetype(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        // The socket's buffer is full. The rest stays in m_out, and onWritable() resumes here once
        // there is room.
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_writeNotifier->setEnabled(true);
            return;
        }
        const int error = errno;
        fail(error == EPIPE || error == ECONNRESET ? Error::PeerClosed : Error::Other, systemError("cannot write", error));
        return;
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
}

void UnixStream::onWritable() { flush(); }

void UnixStream::onReadable() {
    bool ended = false;
    int failure = 0;
    char chunk[65536];
    // Reads until the socket is empty or ended, so one activation may gather several chunks:
    // 150000 bytes need at least three calls with this buffer.
    for (;;) {
        const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (got > 0) {
            m_in.append(chunk, qsizetype(got));
            continue;
        }
        // Zero means the peer closed its end in order. It is only noted here, since bytes read in
        // the same pass have to be announced first.
        if (got == 0) {
            ended = true;
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            failure = errno;
            ended = true;
        }
        break;
    }
    // Remembered before the signal, to tell below whether a handler closed the stream. The signal
    // goes out whenever m_in holds something, including bytes left untaken from an earlier pass.
    const int fd = m_fd;
    if (!m_in.isEmpty())
        emit readyRead();
    // The handler may have closed or reused the stream.
    if (!ended || m_fd != fd)
        return;
    // The buffers survive this, so a slot on disconnected() can still fetch the last bytes with
    // readAll().
    closeSocket();
    // A reset by the peer is treated as an ordinary close and ends in disconnected(); other read
    // failures go out as errors.
    if (failure != 0 && failure != ECONNRESET) {
        m_errorString = systemError("cannot read", failure);
        emit errorOccurred(Error::Other);
        return;
    }
    m_errorString = QStringLiteral("the other end closed the connection");
    emit disconnected();
}

void UnixStream::fail(Error error, const QString &message) {
    // The stream is closed at once and only the signal waits, so isOpen() is already false when
    // the failing call returns. If a new connection has been opened by the time the timer fires,
    // the old error is dropped.
    closeSocket();
    m_errorString = message;
    QTimer::singleShot(0, this, [this, error] {
        if (m_fd < 0)
            emit errorOccurred(error);
    });
}

void UnixStream::closeSocket() {
    // The notifiers go before the descriptor is closed, since the event loop must not watch a
    // closed number that the system may hand out again. Calling this on a closed stream does
    // nothing.
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// ---- the listener

UnixStreamServer::UnixStreamServer(QObject *parent) : QObject(parent) {}

UnixStreamServer::~UnixStreamServer() {
    close();
    // Streams nobody took are still children of the server. Deleting them here removes them from
    // its child list, so QObject's destructor does not delete them again.
    qDeleteAll(m_pending);
}

bool UnixStreamServer::listen(const QString &path) {
    close();
    sockaddr_un address{};
    if (!addressOf(path, address)) {
        m_errorString = QStringLiteral("the socket path is too long or empty: ") + path;
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_errorString = systemError("cannot make a socket", errno);
        return false;
    }
    // Binding fails when the path already exists. That file is not this server's, so this branch
    // leaves it in place, unlike the one below, where bind() has just created it.
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        m_errorString = systemError("cannot bind", errno);
        ::close(fd);
        return false;
    }
    // Only the owner may connect (the folder it lies in is the owner's alone as well).
    if (::chmod(address.sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        m_errorString = systemError("cannot listen", errno);
        ::close(fd);
        ::unlink(address.sun_path);
        return false;
    }
    m_fd = fd;
    m_path = path;
    m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { onReadable(); });
    return true;
}

void UnixStreamServer::close() {
    delete m_notifier;
    m_notifier = nullptr;
    // The file is removed only when this object was listening, so a failed listen() or a second
    // close() cannot delete a socket file at that path.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        QFile::remove(m_path);
    }
}

UnixStream *UnixStreamServer::nextPendingConnection() {
    if (m_pending.isEmpty())
        return nullptr;
    UnixStream *stream = m_pending.takeFirst();
    // Without this the stream would be destroyed together with the server.
    stream->setParent(nullptr);
    return stream;
}

void UnixStreamServer::onReadable() {
    bool accepted = false;
    for (;;) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            break; // nothing more waits, or a connection went before it was taken
        }
        auto *stream = new UnixStream(this);
        stream->adopt(fd);
        // The stream is already watched while it waits here, so bytes can arrive and readyRead()
        // can pass before anyone has connected to it. Whoever takes it should also look at
        // bytesAvailable().
        m_pending.append(stream);
        accepted = true;
    }
    // One signal covers the whole pass: three clients waiting give a single newConnection(), so
    // the receiver has to call nextPendingConnection() until it returns null.
    if (accepted)
        emit newConnection();
}

} // namespace zd
