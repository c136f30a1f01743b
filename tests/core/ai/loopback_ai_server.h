#pragma once
// A small HTTP server on 127.0.0.1 that answers every request with a scripted reply: a
// status, headers and body pieces written one by one, then a normal end, a dropped
// connection, or silence (a stalled server). It records the requests it received.
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace zd::test {

struct ScriptedReply {
    int status = 200;
    QByteArray contentType = "text/event-stream";
    QList<QByteArray> pieces;
    enum class Ending { close, drop, stall } ending = Ending::close;
    // Send no head at all (for the time-out of the head).
    bool silent = false;
    // More header lines, each ending in CR LF.
    QByteArray extraHeaders;
};

class LoopbackAiServer : public QObject {
public:
    LoopbackAiServer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                s->setParent(this);
                QObject::connect(s, &QTcpSocket::disconnected, this, [this, s] {
                    if (!s->property("closedHere").toBool())
                        ++closedByPeer;
                });
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                    *buffer += s->readAll();
                    const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
                    if (headEnd < 0)
                        return;
                    qsizetype length = 0;
                    for (const QByteArray &line : buffer->left(headEnd).split('\n'))
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                    if (buffer->size() < headEnd + 4 + length)
                        return;
                    requests.append(*buffer);
                    bodies.append(buffer->mid(headEnd + 4, length));
                    buffer->clear();
                    answer(s);
                });
            }
        });
    }

    int connectedSockets() const {
        int n = 0;
        for (QTcpSocket *s : findChildren<QTcpSocket *>())
            n += s->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        return n;
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    QList<ScriptedReply> replies; // one per request; the last repeats
    QList<QByteArray> requests;
    QList<QByteArray> bodies;
    // Connections the client closed before the server ended them (a cancelled request).
    int closedByPeer = 0;

private:
    void answer(QTcpSocket *s) {
        const ScriptedReply reply = replies.isEmpty() ? ScriptedReply{}
                                                      : replies.at(std::min<qsizetype>(requests.size() - 1, replies.size() - 1));
        if (reply.silent)
            return;
        qint64 total = 0;
        for (const QByteArray &p : reply.pieces)
            total += p.size();
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\nContent-Type: " + reply.contentType + "\r\n";
        // A dropped or stalled connection promises more than it sends.
        const bool cut = reply.ending != ScriptedReply::Ending::close;
        head += "Content-Length: " + QByteArray::number(cut ? total + 100 : total) + "\r\n";
        head += reply.extraHeaders + "Connection: close\r\n\r\n";
        s->write(head);
        s->flush();
        QPointer<QTcpSocket> guard = s;
        int delay = 1;
        for (const QByteArray &p : reply.pieces) {
            QTimer::singleShot(delay++, s, [guard, p] {
                if (guard) {
                    guard->write(p);
                    guard->flush();
                }
            });
        }
        if (reply.ending != ScriptedReply::Ending::stall)
            QTimer::singleShot(delay + 1, s, [guard] {
                if (guard) {
                    guard->setProperty("closedHere", true);
                    guard->disconnectFromHost();
                }
            });
    }

    QTcpServer m_server;
};

} // namespace zd::test
