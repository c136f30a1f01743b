/*
 * Writes a caller's raw bytes to a local TCP port and turns what comes back into a status, headers
 * and a body. An exchange connects when no live connection is there, sends the bytes unchanged,
 * then polls, adding whatever has arrived to one buffer until a whole answer can be cut from it.
 * Socket and buffer outlive the call, so exchanges can share a connection, and bytes beyond one
 * answer wait for the next.
 */
#pragma once
// A plain HTTP/1.1 client over one loopback socket, for tests that send what a well-behaved
// client would not: declared lengths without bodies, oversize heads, encoded slashes.
#include "support/wait_until.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QTcpSocket>

#include <memory>
#include <optional>

namespace zd::test {

struct RawReply {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers; // names lower-cased
    QByteArray body;
    // Compares exactly, so ask in lower case. A repeated header gives its first value, an absent
    // one an empty array.
    QByteArray header(const QByteArray &name) const {
        for (const auto &h : headers)
            if (h.first == name)
                return h.second;
        return {};
    }
};

class RawHttp {
public:
    explicit RawHttp(quint16 port) : m_port(port) {}

    // Sends `bytes` and reads one answer; none when nothing whole came within `timeoutMs`.
    std::optional<RawReply> exchange(const QByteArray &bytes, int timeoutMs = 5000) {
        if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState) {
            m_socket = std::make_unique<QTcpSocket>();
            m_socket->connectToHost(QStringLiteral("127.0.0.1"), m_port);
            if (!waitUntil([&] { return m_socket->state() == QAbstractSocket::ConnectedState; },
                           std::chrono::milliseconds(timeoutMs)))
                return std::nullopt;
            // Bytes left from an earlier connection must not be read as the start of this one's
            // answer.
            m_buffer.clear();
        }
        m_socket->write(bytes);
        std::optional<RawReply> reply;
        const bool done = bool(waitUntil(
            [&] {
                m_buffer += m_socket->readAll();
                reply = parse();
                return reply.has_value();
            },
            std::chrono::milliseconds(timeoutMs)));
        if (!done)
            return std::nullopt;
        return reply;
    }

    bool closedByPeer(int timeoutMs = 2000) {
        return bool(waitUntil([&] { return !m_socket || m_socket->state() == QAbstractSocket::UnconnectedState; },
                              std::chrono::milliseconds(timeoutMs)));
    }

private:
    std::optional<RawReply> parse() {
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return std::nullopt;
        RawReply r;
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        // Reads 404 from "HTTP/1.1 404 Not Found"; value() yields an empty array when a part is
        // absent, so a broken status line gives 0.
        r.status = lines.value(0).split(' ').value(1).toInt();
        qint64 length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                continue;
            r.headers.append({line.left(colon).toLower(), line.mid(colon + 1).trimmed()});
        }
        length = r.header("content-length").toLongLong();
        // The body starts at end + 4. With end at 100 and a declared length of 20, parsing waits
        // for 124 bytes and leaves the buffer untouched until then.
        if (m_buffer.size() < end + 4 + length)
            return std::nullopt;
        r.body = m_buffer.mid(end + 4, length);
        m_buffer.remove(0, end + 4 + length);
        return r;
    }

    quint16 m_port;
    std::unique_ptr<QTcpSocket> m_socket;
    QByteArray m_buffer;
};

} // namespace zd::test
