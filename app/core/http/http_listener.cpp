// HTTP/1.1 framing for the local servers. A request's head is collected and capped first and
// handed over before a body byte is read, so a refused request is answered without reading
// what it declares; bodies are capped while they arrive, chunked ones included. One request
// per connection runs at a time: the parser pauses at the end of each message and resumes,
// on what was already received, once the answer is written.
#include "core/http/http_listener.h"

#include <http_parser.h>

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

namespace zd {

namespace {

constexpr int kIdleTimeoutMs = 120'000;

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
        : QObject(parent), m_socket(socket), m_handlers(handlers), m_tls(tls) {
        socket->setParent(this);
        http_parser_init(&m_parser, HTTP_REQUEST);
        m_parser.data = this;
        http_parser_settings_init(&m_settings);
        m_settings.on_message_begin = [](http_parser *p) { return self(p)->messageBegin(); };
        m_settings.on_url = [](http_parser *p, const char *at, size_t n) { return self(p)->url(at, n); };
        m_settings.on_header_field = [](http_parser *p, const char *at, size_t n) { return self(p)->field(at, n); };
        m_settings.on_header_value = [](http_parser *p, const char *at, size_t n) { return self(p)->value(at, n); };
        m_settings.on_headers_complete = [](http_parser *p) { return self(p)->headersComplete(); };
        m_settings.on_body = [](http_parser *p, const char *at, size_t n) { return self(p)->body(at, n); };
        m_settings.on_message_complete = [](http_parser *p) { return self(p)->messageComplete(); };
        m_idle.setSingleShot(true);
        m_idle.setInterval(kIdleTimeoutMs);
        connect(&m_idle, &QTimer::timeout, this, [this] {
            if (!m_response)
                m_socket->abort();
        });
        connect(socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { gone(); });
        m_idle.start();
        if (socket->bytesAvailable() > 0)
            QTimer::singleShot(0, this, [this] { onReadyRead(); });
    }

    void writeBytes(const QByteArray &bytes) {
        if (m_socket->state() == QAbstractSocket::ConnectedState)
            m_socket->write(bytes);
    }
    bool isConnected() const { return !m_gone && m_socket->state() == QAbstractSocket::ConnectedState; }

    // The answer to the running request is written whole.
    void responseDone(bool keepAlive) {
        m_response.reset();
        if (!keepAlive || m_closeAfter) {
            m_socket->disconnectFromHost();
            return;
        }
        m_idle.start();
        http_parser_pause(&m_parser, 0);
        if (!m_feeding && !m_pending.isEmpty())
            QTimer::singleShot(0, this, [this] { feed(); });
    }

    void abortAll() { m_socket->abort(); }

private:
    static Connection *self(http_parser *p) { return static_cast<Connection *>(p->data); }

    void onReadyRead() {
        m_pending += m_socket->readAll();
        feed();
    }

    void feed() {
        if (m_feeding)
            return; // an answer written while a request is dispatched; the loop below goes on
        m_feeding = true;
        while (!m_response && !m_pending.isEmpty() && !m_closeAfter) {
            const size_t n = http_parser_execute(&m_parser, &m_settings, m_pending.constData(), size_t(m_pending.size()));
            m_pending.remove(0, qsizetype(n));
            const auto err = HTTP_PARSER_ERRNO(&m_parser);
            if (m_overflowStatus) {
                checkOverflow();
                break;
            }
            if (m_ready) {
                // Dispatched here, outside the parser's callbacks: an answer given at once
                // resumes the parser and the loop reads the next pipelined request.
                m_ready = false;
                dispatch();
                continue;
            }
            if (err == HPE_PAUSED)
                break;
            if (err != HPE_OK) {
                if (!m_response)
                    refuse(400, 0);
                break;
            }
            if (n == 0)
                break;
        }
        m_feeding = false;
    }

    void dispatch() {
        auto response = std::make_shared<Response>(this, m_keepAlive);
        m_response = response;
        m_headResponse.reset();
        const QByteArray body = std::exchange(m_body, QByteArray());
        if (m_handlers->onRequest)
            m_handlers->onRequest(m_head, body, response);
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

    int messageBegin() {
        m_head = HttpServerRequestHead();
        m_head.tls = m_tls;
        m_head.peerAddress = m_socket->peerAddress().toString().toUtf8();
        m_field.clear();
        m_value.clear();
        m_inValue = false;
        m_headBytes = 0;
        m_body.clear();
        m_cap = 0;
        m_idle.stop();
        return 0;
    }
    bool countHead(size_t n) {
        m_headBytes += qint64(n);
        if (m_headBytes > HttpListener::kMaxHeadBytes) {
            http_parser_pause(&m_parser, 1);
            m_overflowStatus = 431;
            return false;
        }
        return true;
    }
    int url(const char *at, size_t n) {
        if (!countHead(n))
            return 0;
        m_head.target.append(at, qsizetype(n));
        return 0;
    }
    void flushHeader() {
        if (!m_field.isEmpty())
            {
            // Leading blanks are the separator; trailing ones belong to the value as sent
            // (a token with a trailing blank is not the token).
            qsizetype b = 0;
            while (b < m_value.size() && (m_value[b] == ' ' || m_value[b] == '\t'))
                ++b;
            m_head.headers.append({m_field.toLower(), m_value.mid(b)});
        }
        m_field.clear();
        m_value.clear();
    }
    int field(const char *at, size_t n) {
        if (!countHead(n))
            return 0;
        if (m_inValue) {
            flushHeader();
            m_inValue = false;
        }
        m_field.append(at, qsizetype(n));
        return 0;
    }
    int value(const char *at, size_t n) {
        if (!countHead(n))
            return 0;
        m_inValue = true;
        m_value.append(at, qsizetype(n));
        return 0;
    }
    int headersComplete() {
        flushHeader();
        m_head.method = http_method_str(http_method(m_parser.method));
        if (m_head.hasHeader("content-length")) {
            bool ok = false;
            const qint64 length = m_head.header("content-length").toLongLong(&ok);
            if (ok && length >= 0)
                m_head.contentLength = length;
        }
        m_keepAlive = http_should_keep_alive(&m_parser) != 0;
        auto response = std::make_shared<Response>(this, m_keepAlive);
        m_response = response;
        const qint64 cap = m_handlers->onHead ? m_handlers->onHead(m_head, response) : 0;
        if (cap < 0) {
            // Answered from the head: the body is never read.
            m_closeAfter = true;
            m_pending.clear();
            http_parser_pause(&m_parser, 1);
            response->closeAfter();
            if (response->started() && !m_response)
                m_socket->disconnectFromHost();
            return 0;
        }
        if (m_head.contentLength && *m_head.contentLength > cap) {
            m_response.reset();
            m_overflowStatus = 413;
            m_overflowLimit = cap;
            http_parser_pause(&m_parser, 1);
            return 0;
        }
        m_cap = cap;
        // The announced body fits the cap the handler accepted: take its room at once rather
        // than regrowing (and copying) the buffer while a large upload arrives.
        if (m_head.contentLength && *m_head.contentLength > 0)
            m_body.reserve(qsizetype(*m_head.contentLength));
        // Kept until the body is dispatched: when the request ends without reaching
        // onRequest (peer gone, body refused), its disconnect callback is told.
        m_headResponse = std::move(response);
        m_response.reset();
        return 0;
    }
    int body(const char *at, size_t n) {
        if (qint64(m_body.size()) + qint64(n) > m_cap) {
            m_overflowStatus = 413;
            m_overflowLimit = m_cap;
            http_parser_pause(&m_parser, 1);
            return 0;
        }
        m_body.append(at, qsizetype(n));
        if (m_handlers->onBodyProgress)
            m_handlers->onBodyProgress(m_head, m_body.size());
        return 0;
    }
    int messageComplete() {
        http_parser_pause(&m_parser, 1);
        m_ready = true;
        return 0;
    }

public:
    // Checked after each parse: a head or body over its cap is answered here.
    void checkOverflow() {
        if (m_overflowStatus) {
            const int status = std::exchange(m_overflowStatus, 0);
            refuse(status, m_overflowLimit);
        }
    }

private:
    void gone() {
        m_gone = true;
        if (auto head = std::exchange(m_headResponse, {}))
            head->peerGone();
        if (auto r = m_response)
            r->peerGone();
        m_response.reset();
        deleteLater();
    }

    QTcpSocket *m_socket;
    const HttpListenerHandlers *m_handlers;
    bool m_tls;
    http_parser m_parser{};
    http_parser_settings m_settings{};
    HttpServerRequestHead m_head;
    QByteArray m_field, m_value, m_body, m_pending;
    bool m_inValue = false;
    qint64 m_headBytes = 0;
    qint64 m_cap = 0;
    int m_overflowStatus = 0;
    qint64 m_overflowLimit = 0;
    bool m_keepAlive = true;
    bool m_closeAfter = false;
    bool m_gone = false;
    bool m_ready = false;
    bool m_feeding = false;
    std::shared_ptr<Response> m_response;
    std::shared_ptr<Response> m_headResponse;
    QTimer m_idle;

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
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    out += body;
    m_conn->writeBytes(out);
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
        if (!server->listen(QHostAddress(address), port)) {
            if (error)
                *error = server->errorString();
            return false;
        }
        QTcpServer *raw = server.get();
        const bool isTls = tls.has_value();
        auto take = [this, raw, isTls] {
            while (QTcpSocket *socket = raw->nextPendingConnection())
                new Connection(socket, &m_handlers, isTls, &m_connections);
        };
        // A TLS server hands over a connection once its handshake is done, and says so
        // with its own signal.
        if (isTls)
            QObject::connect(raw, &QTcpServer::pendingConnectionAvailable, raw, take);
        else
            QObject::connect(raw, &QTcpServer::newConnection, raw, take);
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
    HttpListenerHandlers m_handlers;
    QObject m_connections;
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
