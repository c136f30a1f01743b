// HTTP/1.1 connections for the local servers, framed by HttpRequestParser. A request's head is
// handed over before a body byte is read, so a refused request is answered without reading
// what it declares. One request per connection runs at a time: the parser stops at the end of
// each request and goes on, on what was already received, once the answer is written.
//
// Connections are bounded, so that a flood of them cannot take every file descriptor of the
// process (and with them the note saves): a connection has a few seconds to send a whole
// request head; there are at most kMaxConnections per listener and kMaxConnectionsPerPeer per
// address; and no connection is kept once the process's open descriptors reach the last eighth
// of its limit, kept for its own files.
// Past a bound the oldest connection that is only waiting for a head makes room, else the new
// one is closed at once.
#include "core/http/http_listener.h"

#include "core/http/http_request_parser.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QDebug>
#include <QElapsedTimer>

#include <algorithm>
#include <deque>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <sys/resource.h>
#endif

namespace zd {

namespace {

// Between requests on a kept-alive connection.
constexpr int kIdleTimeoutMs = 120'000;
// From the connection, or from the first byte of a later request, to the end of its head.
constexpr int kHeadTimeoutMs = 5'000;
constexpr int kMaxConnections = 256;
constexpr int kMaxConnectionsPerPeer = 64;

// Connections of every listener of the process that are open (on the main thread only).
int s_openConnections = 0;

#ifdef Q_OS_UNIX
// The descriptors the process has open, counted; the limit itself when they cannot be.
qint64 countOpenDescriptors(qint64 limit) {
#ifdef Q_OS_LINUX
    DIR *dir = opendir("/proc/self/fd");
#else
    DIR *dir = opendir("/dev/fd");
#endif
    if (!dir)
        return limit;
    qint64 n = 0;
    while (const dirent *entry = readdir(dir))
        if (entry->d_name[0] != '.')
            ++n;
    closedir(dir);
    return n - 1; // the listing's own
}
#endif

// True when the process's open descriptors reach the part of its limit kept for its own
// files (an eighth, at least 64). They are counted at most every 100 ms; in between, the
// connections opened and closed since are added.
bool descriptorsInReserve() {
#ifdef Q_OS_UNIX
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    const qint64 soft = qint64(limit.rlim_cur);
    static QElapsedTimer countedAt;
    static qint64 counted = 0;
    static int connectionsThen = 0;
    if (!countedAt.isValid() || countedAt.elapsed() >= 100) {
        counted = countOpenDescriptors(soft);
        connectionsThen = s_openConnections;
        countedAt.start();
    }
    const qint64 open = counted + (s_openConnections - connectionsThen);
    const qint64 reserve = std::max<qint64>(64, soft / 8);
    return open >= soft - reserve;
#else
    return false;
#endif
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 421: return "Misdirected Request";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

class Connection;

class Response final : public HttpServerResponse {
public:
    explicit Response(Connection *c, bool keepAlive) : m_conn(c), m_keepAlive(keepAlive) {}
    void send(int status, const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body) override;
    void begin(int status, const QList<QPair<QByteArray, QByteArray>> &headers) override;
    void write(const QByteArray &bytes) override;
    void end() override;
    bool started() const override { return m_started; }
    bool connected() const override;
    void onDisconnected(std::function<void()> callback) override { m_onGone = std::move(callback); }

    void closeAfter() { m_keepAlive = false; }
    void peerGone() {
        if (!m_ended && m_onGone) {
            auto cb = std::move(m_onGone);
            cb();
        }
    }

private:
    QByteArray head(int status, const QList<QPair<QByteArray, QByteArray>> &headers) const;
    QPointer<Connection> m_conn;
    bool m_keepAlive;
    bool m_started = false;
    bool m_ended = false;
    std::function<void()> m_onGone;
};

class Connection final : public QObject {
public:
    Connection(QTcpSocket *socket, const HttpListenerHandlers *handlers, bool tls, QObject *parent)
        : QObject(parent), m_socket(socket), m_handlers(handlers), m_peer(socket->peerAddress().toString().toUtf8()),
          m_parser(parserHandlers(), m_peer, tls) {
        socket->setParent(this);
        ++s_openConnections;
        m_idle.setSingleShot(true);
        connect(&m_idle, &QTimer::timeout, this, [this] {
            if (!m_response && !m_headResponse)
                drop();
        });
        connect(socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { gone(); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { pump(); });
        if (auto *ssl = qobject_cast<QSslSocket *>(socket))
            connect(ssl, &QSslSocket::encryptedBytesWritten, this, [this] { pump(); });
        m_waitingSince = ++s_order;
        m_idle.start(kHeadTimeoutMs);
        if (socket->bytesAvailable() > 0)
            QTimer::singleShot(0, this, [this] { onReadyRead(); });
    }
    ~Connection() override {
        if (!m_gone)
            --s_openConnections;
    }

    // Answers are handed to the socket a few MiB at a time, as it sends them: a large body
    // is encrypted and sent while the peer reads, rather than all buffered first.
    void writeBytes(const QByteArray &bytes) {
        if (m_socket->state() != QAbstractSocket::ConnectedState || bytes.isEmpty())
            return;
        m_out.push_back(bytes);
        pump();
    }
    bool isConnected() const { return !m_gone && m_socket->state() == QAbstractSocket::ConnectedState; }

    // The answer to the running request is written whole.
    void responseDone(bool keepAlive) {
        m_response.reset();
        if (!keepAlive || m_closeAfter) {
            m_idle.stop();
            closeWhenWritten();
            return;
        }
        m_waitingForHead = true;
        m_waitingSince = ++s_order;
        m_betweenRequests = true;
        m_idle.start(kIdleTimeoutMs);
        m_parser.resume();
        if (!m_feeding && !m_pending.isEmpty())
            QTimer::singleShot(0, this, [this] { feed(); });
    }

    void abortAll() { m_socket->abort(); }

    // Closed at once and forgotten (the listener counts it no more).
    void drop() {
        if (m_gone)
            return;
        m_socket->abort();
        if (!m_gone)
            gone();
    }
    bool isGone() const { return m_gone; }
    const QByteArray &peer() const { return m_peer; }
    // Waiting for a request head (the first, or the next on a kept-alive connection), with
    // nothing of a request being answered: closing it loses nothing. The lower
    // `waitingSince`, the longer it has waited.
    bool waitingForHead() const { return !m_gone && m_waitingForHead; }
    quint64 waitingSince() const { return m_waitingSince; }

private:
    static constexpr qint64 kOutHighWater = 4 * 1024 * 1024;
    static constexpr qint64 kOutSlice = 1024 * 1024;

    qint64 socketBacklog() const {
        qint64 n = m_socket->bytesToWrite();
        if (const auto *ssl = qobject_cast<const QSslSocket *>(m_socket))
            n += ssl->encryptedBytesToWrite();
        return n;
    }

    void pump() {
        while (!m_out.empty() && m_socket->state() == QAbstractSocket::ConnectedState &&
               socketBacklog() < kOutHighWater) {
            const QByteArray &front = m_out.front();
            const qint64 n = std::min<qint64>(kOutSlice, front.size() - m_outOffset);
            m_socket->write(front.constData() + m_outOffset, n);
            m_outOffset += n;
            if (m_outOffset >= front.size()) {
                m_out.pop_front();
                m_outOffset = 0;
            }
        }
        if (m_out.empty() && m_closeWhenWritten)
            m_socket->disconnectFromHost();
    }

    void closeWhenWritten() {
        m_closeWhenWritten = true;
        pump();
    }

    HttpRequestParser::Handlers parserHandlers() {
        HttpRequestParser::Handlers h;
        h.onMessageBegin = [this] {
            if (m_betweenRequests) {
                // The first byte of a later request: its head has the same few seconds.
                m_betweenRequests = false;
                m_idle.start(kHeadTimeoutMs);
            }
        };
        h.onHead = [this](const HttpServerRequestHead &head, bool keepAlive) { return headArrived(head, keepAlive); };
        h.onBodyProgress = [this](const HttpServerRequestHead &head, qint64 bytes) {
            if (m_handlers->onBodyProgress)
                m_handlers->onBodyProgress(head, bytes);
        };
        return h;
    }

    void onReadyRead() {
        m_pending += m_socket->readAll();
        feed();
    }

    void feed() {
        if (m_feeding)
            return; // an answer written while a request is dispatched; the loop below goes on
        m_feeding = true;
        while (!m_response && !m_pending.isEmpty() && !m_closeAfter) {
            qsizetype used = 0;
            const HttpRequestParser::Outcome outcome = m_parser.parse(m_pending.constData(), m_pending.size(), &used);
            m_pending.remove(0, used);
            if (outcome == HttpRequestParser::Outcome::Refused) {
                refuse(m_parser.refusalStatus(), m_parser.refusalLimit());
                break;
            }
            if (outcome == HttpRequestParser::Outcome::Answered) {
                m_pending.clear();
                break;
            }
            if (outcome != HttpRequestParser::Outcome::Message)
                break;
            // Dispatched here, outside the parser's callbacks: an answer given at once
            // resumes the parser and the loop reads the next pipelined request.
            dispatch();
        }
        m_feeding = false;
    }

    void dispatch() {
        auto response = std::make_shared<Response>(this, m_parser.keepAlive());
        m_response = response;
        m_headResponse.reset();
        const QByteArray body = m_parser.takeBody();
        if (m_handlers->onRequest)
            m_handlers->onRequest(m_parser.head(), body, response);
        else
            response->send(404, {}, {});
    }

    void refuse(int status, qint64 limit) {
        if (auto head = std::exchange(m_headResponse, {}))
            head->peerGone();
        m_closeAfter = true;
        m_pending.clear();
        auto response = std::make_shared<Response>(this, false);
        m_response = response;
        const QByteArray body = m_handlers->errorBody ? m_handlers->errorBody(status, limit) : QByteArray();
        response->send(status, {{"Content-Type", "application/json; charset=utf-8"}}, body);
    }

    // The head is whole: the handler answers the body cap, or answers the request itself.
    qint64 headArrived(const HttpServerRequestHead &head, bool keepAlive) {
        m_idle.stop();
        m_waitingForHead = false;
        auto response = std::make_shared<Response>(this, keepAlive);
        m_response = response;
        const qint64 cap = m_handlers->onHead ? m_handlers->onHead(head, response) : 0;
        if (cap < 0) {
            // Answered from the head: the body is never read.
            m_closeAfter = true;
            response->closeAfter();
            if (response->started() && !m_response)
                closeWhenWritten();
            return cap;
        }
        if (head.contentLength && *head.contentLength > cap) {
            m_response.reset(); // the parser refuses it (413)
            return cap;
        }
        // Kept until the body is dispatched: when the request ends without reaching
        // onRequest (peer gone, body refused), its disconnect callback is told.
        m_headResponse = std::move(response);
        m_response.reset();
        return cap;
    }

    void gone() {
        if (m_gone)
            return;
        m_gone = true;
        --s_openConnections;
        m_idle.stop();
        if (auto head = std::exchange(m_headResponse, {}))
            head->peerGone();
        if (auto r = m_response)
            r->peerGone();
        m_response.reset();
        deleteLater();
    }

    QTcpSocket *m_socket;
    const HttpListenerHandlers *m_handlers;
    QByteArray m_peer;
    HttpRequestParser m_parser;
    QByteArray m_pending;
    std::deque<QByteArray> m_out; // answer bytes not yet handed to the socket
    qint64 m_outOffset = 0;       // of m_out.front()
    bool m_closeWhenWritten = false;
    bool m_closeAfter = false;
    bool m_gone = false;
    bool m_feeding = false;
    std::shared_ptr<Response> m_response;
    std::shared_ptr<Response> m_headResponse;
    // Runs while a head is awaited: the head's deadline, or the idle time between requests.
    QTimer m_idle;
    bool m_waitingForHead = true;
    bool m_betweenRequests = false;
    quint64 m_waitingSince = 0;
    static inline quint64 s_order = 0;

    friend class Response;
};

QByteArray Response::head(int status, const QList<QPair<QByteArray, QByteArray>> &headers) const {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &h : headers)
        out += h.first + ": " + h.second + "\r\n";
    out += m_keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    return out;
}

void Response::send(int status, const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body) {
    if (m_started)
        return;
    m_started = true;
    m_ended = true;
    if (!m_conn)
        return;
    QByteArray out = head(status, headers);
    // A length given by the caller stands (the answer to HEAD announces the length of what
    // GET would send, without a body).
    const bool lengthGiven = std::any_of(headers.begin(), headers.end(), [](const QPair<QByteArray, QByteArray> &h) {
        return h.first.compare("content-length", Qt::CaseInsensitive) == 0;
    });
    if (!lengthGiven)
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "\r\n";
    // The body goes as it stands (shared, not copied behind the head).
    m_conn->writeBytes(out);
    m_conn->writeBytes(body);
    m_conn->responseDone(m_keepAlive);
}

void Response::begin(int status, const QList<QPair<QByteArray, QByteArray>> &headers) {
    if (m_started)
        return;
    m_started = true;
    if (!m_conn)
        return;
    m_conn->writeBytes(head(status, headers) + "Transfer-Encoding: chunked\r\n\r\n");
}

void Response::write(const QByteArray &bytes) {
    if (!m_started || m_ended || !m_conn || bytes.isEmpty())
        return;
    m_conn->writeBytes(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
}

void Response::end() {
    if (!m_started || m_ended)
        return;
    m_ended = true;
    if (!m_conn)
        return;
    m_conn->writeBytes("0\r\n\r\n");
    m_conn->responseDone(m_keepAlive);
}

bool Response::connected() const { return m_conn && m_conn->isConnected(); }

class QtHttpListener final : public HttpListener {
public:
    explicit QtHttpListener(HttpListenerHandlers handlers) : m_handlers(std::move(handlers)) {}
    ~QtHttpListener() override { close(); }

    bool listen(const QString &address, quint16 port, const std::optional<HttpTlsIdentity> &tls,
                QString *error) override {
        std::unique_ptr<QTcpServer> server;
        if (tls) {
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            const QSslCertificate cert(tls->certificatePem, QSsl::Pem);
            const QSslKey key(tls->privateKeyPem, QSsl::Ec, QSsl::Pem);
            const QSslKey rsaKey = key.isNull() ? QSslKey(tls->privateKeyPem, QSsl::Rsa, QSsl::Pem) : key;
            if (cert.isNull() || rsaKey.isNull()) {
                if (error)
                    *error = QStringLiteral("the TLS certificate or key cannot be read");
                return false;
            }
            config.setLocalCertificate(cert);
            config.setPrivateKey(rsaKey);
            config.setPeerVerifyMode(QSslSocket::VerifyNone);
            auto ssl = std::make_unique<QSslServer>();
            ssl->setSslConfiguration(config);
            QObject::connect(ssl.get(), &QSslServer::sslErrors, ssl.get(),
                             [](QSslSocket *, const QList<QSslError> &errors) {
                                 for (const QSslError &e : errors)
                                     qWarning().noquote() << "[HttpListener] TLS error: " + e.errorString();
                             });
            server = std::move(ssl);
        } else {
            server = std::make_unique<QTcpServer>();
        }
        server->setMaxPendingConnections(64);
        // Room in the system's queue for a burst of connections: past it new ones wait for
        // the system to retry, seconds later, while the listener closes the surplus at once.
        server->setListenBacklogSize(1024);
        if (!server->listen(QHostAddress(address), port)) {
            if (error)
                *error = server->errorString();
            return false;
        }
        QTcpServer *raw = server.get();
        const bool isTls = tls.has_value();
        auto take = [this, raw, isTls] {
            while (QTcpSocket *socket = raw->nextPendingConnection())
                admit(socket, isTls);
        };
        // A TLS server hands over a connection once its handshake is done, and says so
        // with its own signal.
        if (isTls)
            QObject::connect(raw, &QTcpServer::pendingConnectionAvailable, raw, take);
        else
            QObject::connect(raw, &QTcpServer::newConnection, raw, take);
        // Without a free descriptor the server stops accepting for good: it is resumed
        // shortly, once the process may have closed some.
        QObject::connect(raw, &QTcpServer::acceptError, raw, [raw](QAbstractSocket::SocketError) {
            qWarning().noquote() << "[HttpListener] cannot accept a connection: " + raw->errorString();
            QTimer::singleShot(1000, raw, [raw] { raw->resumeAccepting(); });
        });
        m_servers.push_back(std::move(server));
        return true;
    }

    void close() override {
        for (auto &server : m_servers)
            server->close();
        m_servers.clear();
        for (QObject *child : m_connections.children())
            if (auto *c = dynamic_cast<Connection *>(child))
                c->abortAll();
    }

    quint16 port() const override { return m_servers.empty() ? 0 : m_servers.front()->serverPort(); }

private:
    // A new connection is kept while the bounds hold. Past one, the connection that has waited
    // longest for a head (of the same address, when that address has too many) is closed to
    // make room; when none is waiting, the new one is closed at once.
    void admit(QTcpSocket *socket, bool isTls) {
        const QByteArray peer = socket->peerAddress().toString().toUtf8();
        int total = 0;
        int fromPeer = 0;
        Connection *oldest = nullptr;
        Connection *oldestOfPeer = nullptr;
        for (QObject *child : m_connections.children()) {
            auto *c = dynamic_cast<Connection *>(child);
            if (!c || c->isGone())
                continue;
            ++total;
            const bool samePeer = c->peer() == peer;
            fromPeer += samePeer ? 1 : 0;
            if (!c->waitingForHead())
                continue;
            if (!oldest || c->waitingSince() < oldest->waitingSince())
                oldest = c;
            if (samePeer && (!oldestOfPeer || c->waitingSince() < oldestOfPeer->waitingSince()))
                oldestOfPeer = c;
        }
        const bool peerFull = fromPeer >= kMaxConnectionsPerPeer;
        const bool full = peerFull || total >= kMaxConnections || descriptorsInReserve();
        if (full) {
            Connection *room = peerFull ? oldestOfPeer : oldest;
            underPressure(peer, room != nullptr);
            if (!room) {
                socket->abort();
                socket->deleteLater();
                return;
            }
            room->drop();
        }
        new Connection(socket, &m_handlers, isTls, &m_connections);
    }

    // Logged once per burst, not once per connection of a flood.
    void underPressure(const QByteArray &peer, bool madeRoom) {
        ++(madeRoom ? m_droppedForRoom : m_refused);
        if (m_pressureLog.isValid() && m_pressureLog.elapsed() < 10'000)
            return;
        m_pressureLog.start();
        qWarning().noquote() << "[HttpListener] connection limit reached: " + QString::number(m_droppedForRoom) +
                                    " waiting connection(s) closed, " + QString::number(m_refused) +
                                    " refused (last from " + QString::fromUtf8(peer) + ")";
        m_droppedForRoom = 0;
        m_refused = 0;
    }

    HttpListenerHandlers m_handlers;
    QObject m_connections;
    qint64 m_droppedForRoom = 0;
    qint64 m_refused = 0;
    QElapsedTimer m_pressureLog;
    std::vector<std::unique_ptr<QTcpServer>> m_servers;
};

} // namespace

std::unique_ptr<HttpListener> makeQtHttpListener(HttpListenerHandlers handlers) {
    return std::make_unique<QtHttpListener>(std::move(handlers));
}

QStringList localNonLoopbackIpv4Addresses() {
    QStringList out;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (!(iface.flags() & QNetworkInterface::IsUp) || (iface.flags() & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress a = entry.ip();
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
                out.append(a.toString());
        }
    }
    return out;
}

} // namespace zd
