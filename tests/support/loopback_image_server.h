#pragma once
// An HTTPS server on 127.0.0.1 for the image import tests. Its certificate is made with the
// openssl tool in the test's own folder, and `trustOnlyThisServer` makes the process's TLS
// trust that certificate and nothing else while the server lives. Each path answers as the
// test registered it; a lazy body is written in chunks only while the client still reads,
// so a huge announced body is never produced whole.
#include "core/http/net_plugin.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <memory>

namespace zd::test {

class LoopbackImageServer {
public:
    struct Answer {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // When above 0: the body is this long as announced and written lazily in chunks of
        // zeros (never more than `lazyWriteCap` bytes in all).
        qint64 lazyLength = 0;
    };
    static constexpr qint64 lazyWriteCap = 48ll * 1024 * 1024;

    ~LoopbackImageServer() {
        if (m_listener)
            m_listener->close();
        QSslConfiguration::setDefaultConfiguration(m_previousTls);
    }

    // Makes the certificate in `folder` and listens; false with `error` set otherwise.
    bool start(const QString &folder, QString *error) {
        const QString cert = QDir(folder).filePath(QStringLiteral("cert.pem"));
        const QString key = QDir(folder).filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("1"),
                       QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1")});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
            *error = QStringLiteral("openssl failed: ") + QString::fromUtf8(openssl.readAllStandardError());
            return false;
        }
        HttpTlsIdentity identity;
        identity.certificatePem = readAll(cert);
        identity.privateKeyPem = readAll(key);
        m_certificate = QSslCertificate(identity.certificatePem, QSsl::Pem);
        NetPlugin *plugin = netPlugin(error);
        if (!plugin)
            return false;
        HttpListenerHandlers handlers;
        handlers.onHead = [](const HttpServerRequestHead &, const std::shared_ptr<HttpServerResponse> &) { return qint64(1024); };
        handlers.onRequest = [this](const HttpServerRequestHead &head, const QByteArray &,
                                    const std::shared_ptr<HttpServerResponse> &response) { answer(head, response); };
        m_listener = plugin->createHttpListener(std::move(handlers));
        return m_listener->listen(QStringLiteral("127.0.0.1"), 0, identity, error);
    }
    void trustOnlyThisServer() {
        m_previousTls = QSslConfiguration::defaultConfiguration();
        QSslConfiguration tls = m_previousTls;
        tls.setCaCertificates({m_certificate});
        QSslConfiguration::setDefaultConfiguration(tls);
    }
    void on(const QByteArray &path, Answer answer) { m_answers.insert(path, std::move(answer)); }
    QString url(const QString &pathAndQuery) const {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(m_listener->port()).arg(pathAndQuery);
    }
    // Requests that reached the server, and the bytes written for lazy bodies.
    int served = 0;
    qint64 lazyBytesWritten = 0;

private:
    static QByteArray readAll(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void answer(const HttpServerRequestHead &head, const std::shared_ptr<HttpServerResponse> &response) {
        ++served;
        QByteArray path = head.target;
        const qsizetype q = path.indexOf('?');
        if (q >= 0)
            path = path.left(q);
        const auto it = m_answers.constFind(path);
        if (it == m_answers.constEnd()) {
            response->send(404, {{"Content-Type", "text/plain"}}, "missing");
            return;
        }
        const Answer &a = *it;
        if (a.lazyLength <= 0) {
            response->send(a.status, a.headers, a.body);
            return;
        }
        auto headers = a.headers;
        headers.append({"Content-Length", QByteArray::number(a.lazyLength)});
        response->begin(a.status, headers);
        auto *timer = new QTimer;
        timer->setInterval(2);
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, response] {
            if (!response->connected() || lazyBytesWritten >= lazyWriteCap) {
                timer->stop();
                timer->deleteLater();
                return;
            }
            const QByteArray chunk(256 * 1024, '\0');
            response->write(chunk);
            lazyBytesWritten += chunk.size();
        });
        timer->start();
    }

    std::unique_ptr<HttpListener> m_listener;
    QSslCertificate m_certificate;
    QSslConfiguration m_previousTls = QSslConfiguration::defaultConfiguration();
    QHash<QByteArray, Answer> m_answers;
};

} // namespace zd::test
