#include "core/http/pinned_upload.h"

#include <QDebug>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

namespace zd {

namespace {

class PinnedUpload final : public HttpExchange, public std::enable_shared_from_this<PinnedUpload> {
public:
    PinnedUpload(HttpExchangeHandlers handlers, HttpPinnedSessionOptions options)
        : m_h(std::move(handlers)), m_options(std::move(options)) {}
    ~PinnedUpload() override { cancel(); }

    void start(const HttpExchangeRequest &request) {
        const QUrl &url = request.url;
        QString host = url.host();
        const QString hostHeader = (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host) +
                                   QLatin1Char(':') + QString::number(url.port(443));
        m_total = request.body.size();
        QByteArray head = request.method + ' ' + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) +
                          " HTTP/1.1\r\nHost: " + hostHeader.toUtf8() + "\r\n";
        for (const auto &[name, value] : request.headers)
            if (name.compare("content-length", Qt::CaseInsensitive) != 0 && name.compare("connection", Qt::CaseInsensitive) != 0)
                head += name + ": " + value + "\r\n";
        head += "Content-Length: " + QByteArray::number(m_total) + "\r\nConnection: close\r\n\r\n";
        m_headBytes = head.size();

        m_socket = new QSslSocket();
        QSslConfiguration config = m_socket->sslConfiguration();
        config.setCaCertificates({});
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        config.setProtocol(QSsl::TlsV1_2OrLater);
        m_socket->setSslConfiguration(config);
        std::weak_ptr<PinnedUpload> weak = weak_from_this();
        QSslSocket *socket = m_socket;
        QObject::connect(socket, &QSslSocket::sslErrors, socket, [weak, socket](const QList<QSslError> &) {
            auto self = weak.lock();
            if (!self)
                return;
            const QSslCertificate peer = socket->peerCertificate();
            if (!peer.isNull() && self->m_options.acceptServerCertificate && self->m_options.acceptServerCertificate(peer.toDer())) {
                socket->ignoreSslErrors();
                return;
            }
            qWarning().noquote() << "[HttpClient] server certificate refused: " + socket->peerName();
            self->fail(QStringLiteral("server certificate refused"));
        });
        QObject::connect(socket, &QSslSocket::encrypted, socket, [weak, socket, head, body = request.body] {
            auto self = weak.lock();
            if (!self)
                return;
            if (self->m_timer)
                self->m_timer->stop();
            socket->write(head);
            self->m_body = body;
            self->m_bodyStarted = true;
            self->feed();
        });
        QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, [weak](qint64 n) {
            auto self = weak.lock();
            if (!self)
                return;
            self->m_written += n;
            self->feed();
            const qint64 sent = std::clamp<qint64>(self->m_written - self->m_headBytes, 0, self->m_total);
            if (sent > self->m_reportedSent && self->m_h.onUploadProgress) {
                self->m_reportedSent = sent;
                self->m_h.onUploadProgress(sent, self->m_total);
            }
        });
        QObject::connect(socket, &QSslSocket::readyRead, socket, [weak] {
            if (auto self = weak.lock())
                self->onReadable();
        });
        QObject::connect(socket, &QSslSocket::disconnected, socket, [weak] {
            if (auto self = weak.lock())
                self->onClosed(QStringLiteral("the connection was closed"));
        });
        QObject::connect(socket, &QSslSocket::errorOccurred, socket, [weak, socket](QAbstractSocket::SocketError e) {
            auto self = weak.lock();
            if (!self || e == QAbstractSocket::RemoteHostClosedError)
                return;
            self->onClosed(socket->errorString());
        });
        if (m_options.connectTimeoutMs > 0) {
            m_timer = new QTimer(socket);
            m_timer->setSingleShot(true);
            QObject::connect(m_timer, &QTimer::timeout, socket, [weak] {
                if (auto self = weak.lock()) {
                    qWarning().noquote() << "[HttpClient] no TLS connection in time";
                    self->fail(QStringLiteral("no TLS connection in time"));
                }
            });
            m_timer->start(m_options.connectTimeoutMs);
        }
        socket->connectToHostEncrypted(host, quint16(url.port(443)));
    }

    void cancel() override {
        m_done = true;
        release();
    }

private:
    void release() {
        if (QSslSocket *s = std::exchange(m_socket, nullptr)) {
            QObject::disconnect(s, nullptr, nullptr, nullptr);
            s->abort();
            s->deleteLater();
        }
    }
    void end(const QString &error) {
        if (m_done)
            return;
        m_done = true;
        release();
        auto keep = shared_from_this(); // the handler may drop the last other reference
        if (m_h.onEnd)
            m_h.onEnd(error);
    }
    void fail(const QString &error) { end(error); }

    // Keeps a few slices queued in the socket: the body is neither copied whole into the
    // socket's buffer nor written in pieces too small for the TLS records.
    void feed() {
        static constexpr qint64 kSlice = 256 * 1024;
        static constexpr qint64 kQueued = 4 * kSlice;
        while (m_socket && m_bodyStarted && m_offset < m_total && m_socket->encryptedBytesToWrite() + m_socket->bytesToWrite() < kQueued) {
            const qint64 n = std::min(kSlice, m_total - m_offset);
            m_socket->write(m_body.constData() + m_offset, n);
            m_offset += n;
        }
        if (m_offset >= m_total)
            m_body = QByteArray();
    }

    void onReadable() {
        if (!m_socket || m_done)
            return;
        QByteArray bytes = m_socket->readAll();
        if (!m_headSeen) {
            m_headBuffer += bytes;
            const qsizetype endOfHead = m_headBuffer.indexOf("\r\n\r\n");
            if (endOfHead < 0) {
                if (m_headBuffer.size() > 64 * 1024)
                    fail(QStringLiteral("response head too long"));
                return;
            }
            if (!parseHead(m_headBuffer.left(endOfHead)))
                return fail(QStringLiteral("malformed response head"));
            bytes = m_headBuffer.mid(endOfHead + 4);
            m_headBuffer.clear();
        }
        deliver(bytes);
    }

    bool parseHead(const QByteArray &text) {
        const QList<QByteArray> lines = text.split('\n');
        const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
        bool ok = false;
        const int status = statusLine.value(1).toInt(&ok);
        if (!statusLine.value(0).startsWith("HTTP/1.") || !ok)
            return false;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray type;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = lines[i].left(colon).trimmed().toLower();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            headers.append({name, value});
            if (name == "content-length")
                m_contentLength = value.toLongLong();
            else if (name == "content-type")
                type = value;
            else if (name == "transfer-encoding" && value.toLower() != "identity")
                return false; // this path reads only sized or closing bodies
        }
        m_status = status;
        m_headSeen = true;
        if (m_h.onHeaders)
            m_h.onHeaders(headers);
        if (m_h.onHead)
            m_h.onHead(status, type);
        return true;
    }

    void deliver(const QByteArray &bytes) {
        if (m_done)
            return;
        if (!bytes.isEmpty()) {
            m_received += bytes.size();
            if (m_h.onData)
                m_h.onData(bytes);
        }
        if (!m_done && m_contentLength >= 0 && m_received >= m_contentLength)
            end({});
    }

    void onClosed(const QString &why) {
        if (m_done)
            return;
        if (m_socket && m_socket->bytesAvailable() > 0)
            onReadable();
        if (m_done)
            return;
        // A body without a length ends with the connection; a refusal's body may be cut.
        const bool whole = m_headSeen && (m_contentLength < 0 || m_status < 200 || m_status > 299);
        end(whole ? QString() : why);
    }

    HttpExchangeHandlers m_h;
    HttpPinnedSessionOptions m_options;
    QSslSocket *m_socket = nullptr;
    QTimer *m_timer = nullptr;
    QByteArray m_headBuffer;
    QByteArray m_body; // shared with the caller's request, not copied
    qint64 m_offset = 0;
    bool m_bodyStarted = false;
    qint64 m_total = 0, m_headBytes = 0, m_written = 0, m_reportedSent = 0, m_received = 0, m_contentLength = -1;
    int m_status = 0;
    bool m_headSeen = false;
    bool m_done = false;
};

} // namespace

std::shared_ptr<HttpExchange> startPinnedUpload(const HttpExchangeRequest &request, HttpExchangeHandlers handlers,
                                                const HttpPinnedSessionOptions &options) {
    auto upload = std::make_shared<PinnedUpload>(std::move(handlers), options);
    upload->start(request);
    return upload;
}

} // namespace zd
