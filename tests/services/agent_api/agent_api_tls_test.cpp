// Remote access: every address but loopback is served over TLS with the certificate kept in
// the keychain; without one, only loopback is served.
#include "raw_http.h"

#include "core/keychain/keychain.h"
#include "services/agent_api/agent_api_config.h"
#include "services/agent_api/agent_api_server.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QSslCertificate>
#include <QSslSocket>

namespace zd {
namespace {

// Serves both as the server's configured token and as the bearer token that tlsGet sends, so the
// two cannot drift apart.
const QString kTlsToken = QStringLiteral("feedfeedfeedfeedfeedfeedfeedfeedfeedfeedfeedfeedfeedfeedfeedfeed");

// One GET over TLS, the server's certificate pinned by its fingerprint; the status or 0.
int tlsGet(const QString &address, quint16 port, const QString &fingerprint) {
    QSslSocket socket;
    // Qt's own chain and host name checks are turned off, since the digest comparison below
    // decides whether this is the expected server.
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.connectToHostEncrypted(address, port);
    if (!test::waitUntil([&] { return socket.isEncrypted(); })) {
        std::printf("[AgentApiTlsTest] no TLS session: %s\n", qPrintable(socket.errorString()));
        return 0;
    }
    // A SHA-256 digest has 32 bytes, so this gives 64 upper-case hex digits and 31 colons, 95
    // characters. It must match the form of AgentApiTlsStorage::fingerprint exactly, or the
    // comparison fails.
    const QString seen =
        QString::fromLatin1(socket.peerCertificate().digest(QCryptographicHash::Sha256).toHex(':').toUpper());
    // -1 tells a different certificate from 0, which stands for no session or no reply. The return
    // comes before the write, so the token is not sent to such a peer.
    if (seen != fingerprint)
        return -1;
    socket.write("GET /api/v1/notes HTTP/1.1\r\nHost: " + address.toUtf8() + "\r\nAuthorization: Bearer " +
                 kTlsToken.toUtf8() + "\r\n\r\n");
    // readAll empties the socket on each poll, so the pieces are collected until the blank line
    // that ends the head.
    QByteArray got;
    if (!test::waitUntil([&] {
            got += socket.readAll();
            return got.contains("\r\n\r\n");
        }))
        return 0;
    // From "HTTP/1.1 501 ..." the second word gives 501; a missing or non-numeric word gives 0.
    return got.split(' ').value(1).toInt();
}

TEST(AgentApiTlsTest, CertificateIsKeptAndRemoteAddressesSpeakTlsOnly) {
    auto backend = std::make_shared<MemoryKeychainBackend>();
    setKeychainBackendForTesting(backend);
    const HttpTlsIdentity first = test::wait(AgentApiTlsStorage::loadOrCreate());
    const HttpTlsIdentity again = test::wait(AgentApiTlsStorage::loadOrCreate());
    EXPECT_EQ(first.certificatePem, again.certificatePem) << "the kept certificate is used again";
    const QString fingerprint = AgentApiTlsStorage::fingerprint(first);
    EXPECT_EQ(fingerprint.size(), 95);
    ASSERT_TRUE(backend->items.count(QString::fromLatin1(AgentApiTlsStorage::kAccount)));

    AgentApiServer &server = AgentApiServer::instance();
    // The server is one shared instance, so what an earlier test left running or counted is
    // dropped before this configuration starts. Port 0 lets the system choose a free port, read
    // back through port().
    server.stop();
    server.resetLimitersForTesting();
    AgentApiConfig config;
    config.port = 0;
    config.token = kTlsToken;
    config.allowRemote = true;
    // Without a certificate: loopback only.
    server.start(config);
    EXPECT_TRUE(server.remoteAddresses().isEmpty());
    test::RawHttp loopback(server.port());
    auto plain = loopback.exchange("GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 200);
    server.stop();

    // Only the identity is added to the earlier configuration, so remote addresses that appear now
    // are due to it.
    config.tls = first;
    server.start(config);
    const QStringList remote = server.remoteAddresses();
    const QStringList all = netPlugin()->nonLoopbackIpv4Addresses();
    EXPECT_EQ(remote, all);
    if (remote.isEmpty())
        std::printf("[AgentApiTlsTest] no address besides loopback on this machine; TLS checked on a listener alone\n");
    for (const QString &address : remote) {
        SCOPED_TRACE(address.toStdString());
        // tlsGet gives 0 or -1 when the session or the fingerprint fails, so 501 also shows that a
        // request got through on this address.
        EXPECT_EQ(tlsGet(address, server.port(), fingerprint), 501) << "the notes route has no handler here";
        QTcpSocket clear;
        clear.connectToHost(address, server.port());
        ASSERT_TRUE(test::waitUntil([&] { return clear.state() == QAbstractSocket::ConnectedState; }));
        clear.write("GET /api/v1/status HTTP/1.1\r\nHost: " + address.toUtf8() + "\r\n\r\n");
        QByteArray got;
        // The wait stops early on a closed connection or a 200. Its result is left unread because
        // a server that stays silent for two seconds passes as well.
        test::waitUntil([&] {
            got += clear.readAll();
            return clear.state() == QAbstractSocket::UnconnectedState || got.contains("HTTP/1.1 200");
        }, std::chrono::milliseconds(2000));
        EXPECT_FALSE(got.contains("HTTP/1.1 200")) << "no clear-text answer off loopback";
    }
    server.stop();

    // The TLS listener itself, on loopback.
    HttpListenerHandlers handlers;
    handlers.onHead = [](const HttpServerRequestHead &, const std::shared_ptr<HttpServerResponse> &) { return qint64(0); };
    handlers.onRequest = [](const HttpServerRequestHead &h, const QByteArray &, const std::shared_ptr<HttpServerResponse> &r) {
        // The status carries the listener's tls flag to the client: 204 if the request head was
        // marked as TLS, 500 if not.
        r->send(h.tls ? 204 : 500, {}, {});
    };
    auto listener = netPlugin()->createHttpListener(handlers);
    QString error;
    ASSERT_TRUE(listener->listen(QStringLiteral("127.0.0.1"), 0, first, &error)) << error.toStdString();
    EXPECT_EQ(tlsGet(QStringLiteral("127.0.0.1"), listener->port(), fingerprint), 204);
    setKeychainBackendForTesting(nullptr);
}

} // namespace
} // namespace zd
