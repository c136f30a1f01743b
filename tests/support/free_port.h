#pragma once
// A loopback port for a server a test starts. Port 0's pick comes from the kernel's ephemeral
// range, where an outgoing connection of any other test may take it between the probe and
// the server's bind; this picks a random free port below that range instead.
#include <QDebug>
#include <QFile>
#include <QRandomGenerator>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace zd::test {

inline bool loopbackPortFree(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return bound;
}

// 0 when none is free (logged).
inline quint16 freeLoopbackPort() {
    // The kernel's range starts at 32768 unless the machine says otherwise.
    int firstEphemeral = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const int first = QString::fromLatin1(range.readAll()).simplified().section(QLatin1Char(' '), 0, 0).toInt(&ok);
        if (ok)
            firstEphemeral = first;
    } else {
        qWarning().noquote() << "test: the kernel's port range is unknown:" << range.errorString() << "- taking it to start at 32768";
    }
    const int low = std::max(1024, firstEphemeral - 12000);
    const int count = firstEphemeral - low;
    if (count < 100) {
        qWarning().noquote() << "test: the kernel hands out ports from" << firstEphemeral << "on; no room below it for a port of the test's";
        return 0;
    }
    // A random start, so that tests choosing at the same time seldom try the same port.
    const int start = int(QRandomGenerator::global()->bounded(quint32(count)));
    for (int i = 0; i < 200; ++i) {
        const quint16 port = quint16(low + (start + i) % count);
        if (loopbackPortFree(port))
            return port;
    }
    qWarning().noquote() << "test: no free port of 127.0.0.1 between" << low << "and" << firstEphemeral - 1;
    return 0;
}

} // namespace zd::test
