// The HTTP listener under a flood of connections that each send half a request head, as a
// hostile program on this machine (or a LAN peer of the nearby server) would: the process
// keeps the usual desktop limit of 1,024 descriptors, most of them already taken by its own
// files, while another process opens 1,100 connections from ten addresses. Other clients are
// still answered, the program's own file writes go on, and the half heads are cut off after a
// few seconds.
#include "core/http/net_plugin.h"
#include "support/wait_until.h"
#include "utils/atomic_file.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace zd;

namespace {

constexpr int kFloodConnections = 1100;
constexpr int kFloodPeers = 10;

qint64 nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

struct FloodReport {
    int connected = 0;     // connections the flooder had open, half a head sent on each
    int closed = 0;        // of those, closed by the listener before the flooder gave up
    qint64 maxCloseMs = 0; // longest time from half a head sent to the close
};

// Everything the flooding child touches is made before the fork: it only makes system calls.
struct Flood {
    std::vector<pollfd> fds = std::vector<pollfd>(kFloodConnections);
    std::vector<qint64> sentAt = std::vector<qint64>(kFloodConnections, 0);
    std::vector<int> state = std::vector<int>(kFloodConnections, 0); // 0 connecting, 1 open, 2 done
    int toParent = -1;
};

// The child: connects from 127.0.0.2 to 127.0.0.11, sends half a head on each connection,
// says so ('R'), then waits (30 s at most) for the listener to close them and reports.
[[noreturn]] void runFlood(Flood &flood, quint16 port) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max < 4096 ? limit.rlim_max : 4096;
    setrlimit(RLIMIT_NOFILE, &limit);
    static const char half[] = "GET /flood HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < kFloodConnections; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        flood.fds[size_t(i)] = {fd, POLLOUT, 0};
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + quint32(i % kFloodPeers));
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0 ||
            (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
            flood.state[size_t(i)] = 2;
            flood.fds[size_t(i)].fd = -1;
        }
    }
    FloodReport report;
    for (const qint64 until = nowMs() + 20'000; nowMs() < until;) {
        bool pending = false;
        for (int i = 0; i < kFloodConnections; ++i)
            pending = pending || flood.state[size_t(i)] == 0;
        if (!pending)
            break;
        if (::poll(flood.fds.data(), nfds_t(kFloodConnections), 100) <= 0)
            continue;
        for (int i = 0; i < kFloodConnections; ++i) {
            pollfd &p = flood.fds[size_t(i)];
            if (flood.state[size_t(i)] != 0 || !(p.revents & (POLLOUT | POLLERR | POLLHUP)))
                continue;
            int error = 0;
            socklen_t size = sizeof error;
            getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &size);
            if (error != 0 || ::send(p.fd, half, sizeof half - 1, MSG_NOSIGNAL) < 0) {
                flood.state[size_t(i)] = 2;
                p.fd = -1;
                continue;
            }
            flood.state[size_t(i)] = 1;
            flood.sentAt[size_t(i)] = nowMs();
            p.events = POLLIN;
            ++report.connected;
        }
    }
    for (int i = 0; i < kFloodConnections; ++i)
        if (flood.state[size_t(i)] == 0)
            flood.fds[size_t(i)].fd = -1;
    const char ready = 'R';
    (void)!::write(flood.toParent, &ready, 1);
    char sink[256];
    for (const qint64 until = nowMs() + 30'000; report.closed < report.connected && nowMs() < until;) {
        if (::poll(flood.fds.data(), nfds_t(kFloodConnections), 100) <= 0)
            continue;
        for (int i = 0; i < kFloodConnections; ++i) {
            pollfd &p = flood.fds[size_t(i)];
            if (flood.state[size_t(i)] != 1 || !p.revents)
                continue;
            if (::read(p.fd, sink, sizeof sink) > 0)
                continue; // not expected: a half head has no answer
            flood.state[size_t(i)] = 2;
            p.fd = -1;
            ++report.closed;
            const qint64 took = nowMs() - flood.sentAt[size_t(i)];
            report.maxCloseMs = took > report.maxCloseMs ? took : report.maxCloseMs;
        }
    }
    (void)!::write(flood.toParent, &report, sizeof report);
    _exit(0);
}

// Reads what the child wrote so far without blocking.
bool readSome(int fd, QByteArray &into) {
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0)
        into.append(buffer, qsizetype(n));
    return n > 0;
}

class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = soft;
        m_ok = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &m_saved); }
    bool ok() const { return m_ok; }

private:
    rlimit m_saved{};
    bool m_ok = false;
};

} // namespace

TEST(HttpListenerFlood, HalfHeadsFromManyConnectionsLeaveClientsAndFileWritesServed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    NetPlugin *net = netPlugin();
    ASSERT_NE(net, nullptr);
    HttpListenerHandlers handlers;
    handlers.onHead = [](const HttpServerRequestHead &, const std::shared_ptr<HttpServerResponse> &) { return qint64(0); };
    handlers.onRequest = [](const HttpServerRequestHead &head, const QByteArray &,
                            const std::shared_ptr<HttpServerResponse> &response) {
        response->send(head.target == "/legit" ? 200 : 404, {{"Content-Type", "text/plain"}}, "ok");
    };
    auto listener = net->createHttpListener(handlers);
    QString error;
    ASSERT_TRUE(listener->listen(QStringLiteral("127.0.0.1"), 0, std::nullopt, &error)) << error.toStdString();

    DescriptorLimit limit(1024);
    ASSERT_TRUE(limit.ok());
    // The program's own open files take the descriptors up to 820.
    struct OwnFiles {
        std::vector<int> fds;
        ~OwnFiles() {
            for (int fd : fds)
                ::close(fd);
        }
    } own;
    for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0; fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
        own.fds.push_back(fd);
        if (fd >= 820)
            break;
    }
    ASSERT_FALSE(own.fds.empty());
    ASSERT_GE(own.fds.back(), 820);

    Flood flood;
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    flood.toParent = pipeFds[1];
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        runFlood(flood, listener->port());
    ::close(pipeFds[1]);
    const int fromChild = pipeFds[0];
    ::fcntl(fromChild, F_SETFL, O_NONBLOCK);
    QByteArray said;
    struct Reap {
        pid_t pid;
        ~Reap() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reap{child};

    ASSERT_TRUE(test::waitUntil([&] {
        readSome(fromChild, said);
        return !said.isEmpty();
    }, std::chrono::milliseconds(40'000)));
    ASSERT_TRUE(said.startsWith('R'));
    const qint64 floodAt = nowMs();

    // (a) Another client is answered at once.
    QElapsedTimer legitTime;
    legitTime.start();
    QTcpSocket client;
    client.connectToHost(QStringLiteral("127.0.0.1"), listener->port());
    client.write("GET /legit HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    EXPECT_TRUE(test::waitUntil([&] {
        answer += client.readAll();
        return answer.contains("\r\n\r\nok");
    }, std::chrono::milliseconds(3000))) << "no answer during the flood";
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.left(200).toStdString();
    const qint64 legitMs = legitTime.elapsed();

    // (b) The writer note saves go through keeps working.
    int written = 0;
    QString firstFailure;
    QElapsedTimer writeTime;
    writeTime.start();
    for (int i = 0; i < 150; ++i) {
        try {
            writeFileAtomic(dir.filePath(QStringLiteral("note-%1.json").arg(i)), QByteArray(512, 'n'));
            ++written;
        } catch (const std::exception &e) {
            if (firstFailure.isEmpty())
                firstFailure = QString::fromUtf8(e.what());
        }
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(written, 150) << firstFailure.toStdString();
    const qint64 writesMs = writeTime.elapsed();

    // (c) Every half head is cut off within a few seconds.
    said.remove(0, 1);
    ASSERT_TRUE(test::waitUntil([&] {
        readSome(fromChild, said);
        return said.size() >= qsizetype(sizeof(FloodReport));
    }, std::chrono::milliseconds(40'000)));
    FloodReport report;
    std::memcpy(&report, said.constData(), sizeof report);
    EXPECT_EQ(report.connected, kFloodConnections);
    EXPECT_EQ(report.closed, report.connected) << "half-head connections still open after 30 s";
    EXPECT_LT(report.maxCloseMs, 12'000);
    std::printf("[HttpListenerFlood] %d connections; legit answer %lld ms; 150 writes %lld ms (%d ok); last half "
                "head closed after %lld ms; flood over %lld ms after it began\n",
                report.connected, qint64(legitMs), qint64(writesMs), written, qint64(report.maxCloseMs),
                qint64(nowMs() - floodAt));
    ::close(fromChild);
}

namespace {

struct CapCase {
    const char *name;
    int peers;        // addresses 127.0.0.2 and up
    int perPeer;      // half-head connections from each
    int mostKeptOpen; // the bound that applies
};

} // namespace

// Without any shortage of descriptors: one address keeps at most 64 connections, all of them at
// most 256; the surplus is closed at once (well before the head's deadline), and a client from
// another address is still answered.
TEST(HttpListenerFlood, ConnectionsPastTheCapsAreClosedAtOnce) {
    NetPlugin *net = netPlugin();
    ASSERT_NE(net, nullptr);
    HttpListenerHandlers handlers;
    handlers.onHead = [](const HttpServerRequestHead &, const std::shared_ptr<HttpServerResponse> &) { return qint64(0); };
    handlers.onRequest = [](const HttpServerRequestHead &, const QByteArray &,
                            const std::shared_ptr<HttpServerResponse> &response) { response->send(200, {}, "ok"); };
    const std::vector<CapCase> cases = {
        {"one address", 1, 100, 64},
        {"six addresses", 6, 50, 256},
    };
    for (const CapCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto listener = net->createHttpListener(handlers);
        QString error;
        ASSERT_TRUE(listener->listen(QStringLiteral("127.0.0.1"), 0, std::nullopt, &error)) << error.toStdString();
        std::vector<std::unique_ptr<QTcpSocket>> flood;
        for (int p = 0; p < c.peers; ++p) {
            for (int i = 0; i < c.perPeer; ++i) {
                auto socket = std::make_unique<QTcpSocket>();
                ASSERT_TRUE(socket->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + p))));
                socket->connectToHost(QStringLiteral("127.0.0.1"), listener->port());
                socket->write("GET /flood HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
                flood.push_back(std::move(socket));
            }
        }
        const int total = c.peers * c.perPeer;
        auto closed = [&] {
            return int(std::count_if(flood.begin(), flood.end(), [](const auto &s) {
                return s->state() == QAbstractSocket::UnconnectedState;
            }));
        };
        QElapsedTimer sinceFlood;
        sinceFlood.start();
        EXPECT_TRUE(test::waitUntil([&] { return closed() >= total - c.mostKeptOpen; }, std::chrono::milliseconds(3000)))
            << closed() << " of " << total << " closed";
        EXPECT_LT(sinceFlood.elapsed(), 4000) << "closed by the head's deadline, not by the caps";
        QTcpSocket other;
        ASSERT_TRUE(other.bind(QHostAddress(QStringLiteral("127.0.0.99"))));
        other.connectToHost(QStringLiteral("127.0.0.1"), listener->port());
        other.write("GET /legit HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray answer;
        EXPECT_TRUE(test::waitUntil([&] {
            answer += other.readAll();
            return answer.contains("\r\n\r\nok");
        }, std::chrono::milliseconds(3000)));
        listener->close();
    }
}
