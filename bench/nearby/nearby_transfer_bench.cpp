// Sending a 50 MB package over the transfer protocol on loopback through the transfer client
// (offer with a session token, pinned TLS upload to the transfer server, the import hook,
// commit) against the same
// bytes written over a bare TLS socket, pinned to the same certificate, to a server that only
// counts them.
#include "core/nearby/nearby_client.h"
#include "core/nearby/nearby_protocol_server.h"
#include "support/ratio_reporter.h"
#include "utils/clock.h"
#include "utils/json_util.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include <cstdio>

using namespace zd;

namespace {

// Exits with status 1 straight from wherever it is called, so a broken run ends before any ratio
// is printed.
[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "[bench] %s\n", what);
    std::exit(1);
}

// Clients and servers share this thread, so nothing moves on either side unless the event loop
// runs here. processEvents() returns at once when nothing is pending, which makes this a busy
// poll: it costs processor time but adds no sleep to the measured rounds. The limit is checked
// between passes.
template <typename Condition> void spinUntil(Condition done, int limitMs = 60'000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs)
            fail("timed out");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Status stays 0 when the exchange ends before a response head arrives, so comparing it with 200
// also catches a connection that failed.
struct Reply {
    bool ended = false;
    int status = 0;
    QByteArray body;
    std::shared_ptr<HttpExchange> exchange;
};

// Turns the callback interface into a blocking call. The handlers share ownership of the Reply, so
// it stays valid for as long as the session keeps them; the caller gets a copy of status and body
// without the exchange handle.
Reply exchange(HttpSession &client, quint16 port, QByteArray method, const QString &path, QByteArray body, QByteArray type) {
    auto r = std::make_shared<Reply>();
    HttpExchangeRequest request;
    request.method = std::move(method);
    request.url = QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(path));
    request.headers = {{"Content-Type", type}};
    request.body = std::move(body);
    HttpExchangeHandlers h;
    h.onHead = [r](int status, const QByteArray &) { r->status = status; };
    h.onData = [r](const QByteArray &b) { r->body += b; };
    h.onEnd = [r](const QString &) { r->ended = true; };
    r->exchange = client.exchange(request, h);
    spinUntil([&] { return r->ended; });
    Reply out = *r;
    out.exchange.reset();
    return out;
}

// Accepts TLS with the device certificate and counts what arrives; answers one byte per
// whole payload.
class CountingServer {
public:
    // Uses the same identity as the transfer server, so both sides of the comparison present the
    // same certificate and key. Port 0 lets the system pick a free port, which port() then
    // reports.
    CountingServer(const NearbyDeviceIdentity &identity, qint64 expect) : m_expect(expect) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(identity.certificatePem().toUtf8(), QSsl::Pem));
        config.setPrivateKey(QSslKey(identity.privateKeyPem().toUtf8(), QSsl::Ec, QSsl::Pem));
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(config);
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            fail("bare server did not listen");
        // One signal may stand for several waiting connections, hence the loop until none is left.
        QObject::connect(&m_server, &QSslServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                // The count belongs to one connection and lives in the lambda, since a payload
                // arrives over many readyRead signals.
                auto got = std::make_shared<qint64>(0);
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, got] {
                    *got += s->readAll().size();
                    // With 52,428,800 expected, the "k" goes out on the read that completes that
                    // number, and the subtraction brings the count back to 0 for the next round on
                    // the same connection.
                    if (*got >= m_expect) {
                        *got -= m_expect;
                        s->write("k");
                    }
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    qint64 m_expect;
    QSslServer m_server;
};

// One send as the LAN transport makes it with a session token: offer, upload, commit.
QCoro::Task<void> sendOnce(NearbyTransferClient &client, QString token, QByteArray package, std::int64_t &lastProgress,
                           bool &done, std::exception_ptr &error) {
    // The caller drops the returned task and watches only the done flag, so an exception must be
    // stored here or it would be lost. The client, lastProgress, done and error are references and
    // have to outlive the coroutine, which the caller ensures by waiting for done.
    try {
        const QStringList titles{QStringLiteral("Bench")};
        const QString name = QStringLiteral("Sender");
        // The size is read before the package is moved into the upload below.
        const std::int64_t total = package.size();
        const QString tid = co_await client.sendOffer(name, titles, std::nullopt, token, total);
        auto onProgress = [&lastProgress](std::int64_t sent, std::int64_t) { lastProgress = sent; };
        co_await client.uploadPayload(std::move(package), onProgress, tid);
        co_await client.commit(tid);
    } catch (...) {
        error = std::current_exception();
    }
    // Set outside the try block, so a failed send also ends the caller's wait instead of running
    // into its time limit.
    done = true;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    qputenv("QT_LOGGING_RULES", "*.info=false");
    // 50 MiB, that is 52,428,800 bytes.
    const qint64 size = 50LL * 1024 * 1024;
    QByteArray package(size, '\0');
    // Fills the package with varied bytes instead of one repeated value: index 0 gives 0 and index
    // 1 gives 187. The product is computed in 64 bits and stays far below overflow for this size.
    for (qint64 i = 0; i < size; ++i)
        package[i] = char((i * 2654435761u) >> 13);

    // The trust store is kept in a temporary folder, so the run neither reads nor changes a user's
    // own pairings.
    QTemporaryDir dir;
    NearbyTrustStore trust(dir.filePath(QStringLiteral("nearby_trust.json")));
    const NearbyDeviceIdentity receiver = NearbyDeviceIdentity::generate();
    const NearbyDeviceIdentity sender = NearbyDeviceIdentity::generate();
    NearbyProtocolServer::Options o;
    o.deviceName = QStringLiteral("Receiver");
    o.platform = QStringLiteral("linux");
    o.identity = receiver;
    // The pairing proof computed further down must use this same PIN.
    o.pin = QStringLiteral("123456");
    o.trustStore = &trust;
    o.port = 0;
    o.bind.bindAddress = QStringLiteral("127.0.0.1");
    // The server's clock moves past the request rate limit between rounds; a real sender
    // offers a few times a minute, not ten times in ten seconds.
    ManualClock clock;
    // The server holds plain pointers to the clock and the trust store, so both are declared
    // before it and destroyed after it. Time stands still for the server except where a round
    // advances the clock.
    o.clock = &clock;
    qint64 imported = 0;
    o.onOffer = [](NearbyOffer) -> QCoro::Task<bool> { co_return true; };
    // The hook only adds up bytes, so the figures cover the transfer and not the work of storing
    // notes. The sum is checked against the rounds at the end.
    o.onPayload = [&imported](QByteArray bytes, NearbyOffer) -> QCoro::Task<NearbyImportSummary> {
        imported += bytes.size();
        co_return NearbyImportSummary{1, 0};
    };
    NearbyProtocolServer server(std::move(o));
    bool started = false;
    // The lambda captures nothing and takes references as parameters on purpose: the closure is a
    // temporary that dies at the end of this statement, while the coroutine may still be
    // suspended. Captures would then dangle; parameters are kept in the coroutine's own frame.
    [](NearbyProtocolServer &s, bool &done) -> QCoro::Task<void> {
        co_await s.start();
        done = true;
    }(server, started);
    spinUntil([&] { return started; });

    auto client = NearbySecureChannel::createClient(receiver.fingerprint());
    // The proof covers the PIN and both fingerprints, sender first and receiver second. Pairing
    // happens once, before any timing, and its session token then serves the offers of every
    // round.
    const Json pair{{"sender_cert", toStd(sender.certificatePem())},
                    {"proof", toStd(PairingCrypto::computeProof(QStringLiteral("123456"), sender.fingerprint(),
                                                                receiver.fingerprint()))}};
    const Reply paired = exchange(*client, server.port(), "POST", QStringLiteral("/v1/pair"), dumpJson(pair), "application/json");
    if (paired.status != 200)
        fail("pairing failed");
    const std::string token = parseJson(paired.body)->value("session_token", std::string());

    int round = 0;
    // The sender's client, pinned to the receiver, kept across rounds as the bare socket is.
    NearbyTransferClient sending(QStringLiteral("127.0.0.1"), sender, receiver.fingerprint(), server.port(), &trust);
    // The clock is advanced before the timer starts. The package is passed by value, but
    // QByteArray shares its data, so that copy does not duplicate 50 MiB.
    auto throughProtocol = [&]() -> double {
        clock.advance(10'001);
        QElapsedTimer t;
        t.start();
        std::int64_t lastProgress = 0;
        bool done = false;
        std::exception_ptr error;
        // The coroutine works on this function's locals, so the function must not return before
        // done is set.
        sendOnce(sending, fromStd(token), package, lastProgress, done, error);
        spinUntil([&] { return done; });
        if (error)
            std::rethrow_exception(error);
        // The last progress call has to report the full payload; a send that stopped early would
        // otherwise pass as a fast round.
        if (lastProgress != size)
            fail("progress did not reach the payload size");
        ++round;
        return double(t.nsecsElapsed()) / 1e9;
    };

    CountingServer bare(receiver, size);
    QSslSocket socket;
    // Certificate chain checks are off, so the fingerprint compared in the encrypted handler is
    // what identifies the server. The handler is connected before the connection starts, so that
    // the signal cannot be missed.
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    bool pinned = false;
    QObject::connect(&socket, &QSslSocket::encrypted, [&] {
        pinned = NearbyDeviceIdentity::fingerprintFromDer(socket.peerCertificate().toDer()) == receiver.fingerprint();
    });
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), bare.port());
    spinUntil([&] { return socket.isEncrypted(); });
    if (!pinned)
        fail("bare server certificate not the pinned one");
    // Hands the whole package to the socket in one write. The round ends when the server's
    // one-byte answer arrives, so it covers receipt and not just queueing; reading that byte away
    // keeps the next round from ending at once.
    auto bareSocket = [&]() -> double {
        QElapsedTimer t;
        t.start();
        socket.write(package);
        spinUntil([&] { return socket.bytesAvailable() > 0; });
        socket.readAll();
        return double(t.nsecsElapsed()) / 1e9;
    };

    // The bare socket again, fed in 256 KiB slices with at most 1 MiB queued, as the client
    // writes: the best a bare writer does on this machine.
    auto bareSliced = [&]() -> double {
        QElapsedTimer t;
        t.start();
        qint64 offset = 0;
        auto feed = [&] {
            // Counts both plain bytes not yet encrypted and encrypted bytes not yet sent, and adds
            // slices while their sum is below 1,048,576. The payload divides into exactly 200
            // slices of 262,144.
            while (offset < size && socket.encryptedBytesToWrite() + socket.bytesToWrite() < 4 * 262'144) {
                const qint64 n = std::min<qint64>(262'144, size - offset);
                socket.write(package.constData() + offset, n);
                offset += n;
            }
        };
        // Each time encrypted bytes leave, the queue is topped up. The direct call after this one
        // is needed because no such signal comes before the first write.
        const auto c = QObject::connect(&socket, &QSslSocket::encryptedBytesWritten, [&](qint64) { feed(); });
        feed();
        spinUntil([&] { return socket.bytesAvailable() > 0; });
        // The slot refers to this round's locals, so it must be gone before the function returns.
        QObject::disconnect(c);
        socket.readAll();
        return double(t.nsecsElapsed()) / 1e9;
    };

    // The same protocol with the upload written by a bare TLS socket: the receiving side alone.
    QSslSocket raw;
    raw.setPeerVerifyMode(QSslSocket::VerifyNone);
    raw.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port());
    spinUntil([&] { return raw.isEncrypted(); });
    if (NearbyDeviceIdentity::fingerprintFromDer(raw.peerCertificate().toDer()) != receiver.fingerprint())
        fail("transfer server certificate not the pinned one");
    // Offer and commit go through the HTTP client and only the payload through the raw socket. All
    // three are timed, as in throughProtocol, so the difference between the two lies in the
    // sending side.
    auto rawUpload = [&]() -> double {
        clock.advance(10'001);
        QElapsedTimer t;
        t.start();
        const Json offer{{"v", 1}, {"session_token", token}, {"note_titles", Json::array({"Bench"})}, {"total_bytes", size}};
        const Reply admitted =
            exchange(*client, server.port(), "POST", QStringLiteral("/v1/offer"), dumpJson(offer), "application/json");
        if (admitted.status != 200)
            fail("offer refused");
        const QByteArray tid = QByteArray::fromStdString(parseJson(admitted.body)->value("transfer_id", std::string()));
        // The connection stays open for further rounds, so Content-Length is what tells the server
        // where the body ends.
        raw.write("PUT /v1/payload?tid=" + tid + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/octet-stream\r\n"
                  "Content-Length: " + QByteArray::number(size) + "\r\n\r\n");
        raw.write(package);
        QByteArray answer;
        // For the same reason no close marks the end of the answer; the closing brace of its JSON
        // body does. The pieces are collected because the answer may come in several reads.
        spinUntil([&] {
            answer += raw.readAll();
            return answer.endsWith("}");
        });
        if (!answer.startsWith("HTTP/1.1 200"))
            fail("raw upload refused");
        exchange(*client, server.port(), "POST", QStringLiteral("/v1/commit"), dumpJson(Json{{"transfer_id", tid.toStdString()}}),
                 "application/json");
        ++round;
        return double(t.nsecsElapsed()) / 1e9;
    };
    zd::bench::InterleavedRatio serverSide("50 MB package received by the transfer server from a bare TLS sender",
                                           "the same bytes over a bare pinned TLS socket");
    serverSide.run(rawUpload, bareSocket, 1, 9);

    zd::bench::InterleavedRatio ratio("50 MB package received over the transfer protocol",
                                      "the same bytes over a bare pinned TLS socket");
    ratio.run(throughProtocol, bareSocket, 1, 9);
    zd::bench::InterleavedRatio sliced("50 MB package received over the transfer protocol",
                                       "the same bytes over a bare pinned TLS socket written in slices");
    sliced.run(throughProtocol, bareSliced, 1, 9);
    // The counter is raised inside the two protocol closures, so it matches however often they
    // were really run. Checking before the prints means that lost or partial payloads leave no
    // ratios behind.
    if (imported != qint64(round) * size)
        fail("the server did not hand over every payload whole");
    // The argument is the goal for the ratio: at 1.3, a bare round of 100 ms allows 130 ms.
    serverSide.print(1.3);
    ratio.print(1.3);
    sliced.print(1.3);
    return 0;
}
