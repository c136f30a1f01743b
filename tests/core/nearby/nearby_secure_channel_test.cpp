// The secure channel on loopback: a server presenting the device certificate, clients that
// pin a fingerprint or learn it, port fallback, and the private-address policy.
#include "core/nearby/nearby_secure_channel.h"

#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

using namespace zd;

TEST(NearbyAddressPolicy, PrivateRangesOnly) {
    struct Case {
        const char *address;
        bool isPrivate;
    };
    const Case cases[] = {
        {"127.0.0.1", true},         {"127.255.0.9", true},      {"::1", true},
        {"10.1.2.3", true},          {"172.15.255.255", false},  {"172.16.0.1", true},
        {"172.31.255.255", true},    {"172.32.0.1", false},      {"192.168.0.1", true},
        {"192.169.0.1", false},      {"169.254.10.10", true},    {"100.64.0.1", false},
        {"8.8.8.8", false},          {"::ffff:192.168.1.20", true}, {"::ffff:8.8.8.8", false},
        {"fe80::1", true},           {"fe80::1%eth0", true},     {"[fd12::1]", true},
        {"fc00::5", true},           {"febf::1", true},          {"fec0::1", false},
        {"2001:db8::1", false},      {"::", false},              {"::2", false},
        {"printer.local", false},    {"", false},                {"192.168.1", false},
    };
    for (const Case &k : cases)
        EXPECT_EQ(isPrivateLanAddressText(QString::fromLatin1(k.address)), k.isPrivate) << k.address;
    // The raw-byte form takes 4 bytes for IPv4 or 16 for IPv6, so five bytes are no address at
    // all. The hex below is 192.168.1.1.
    EXPECT_FALSE(isPrivateLanAddress(QByteArray(5, '\0')));
    EXPECT_TRUE(isPrivateLanAddress(QByteArray::fromHex("c0a80101")));
}

namespace {

// Outcome of one GET, filled in by the handlers that get() installs. A status still at 0 means no
// response head arrived, which is how the refusal cases tell a failed handshake from an HTTP
// error.
struct Answer {
    bool ended = false;
    int status = 0;
    QByteArray body;
    QString error;
};

// The peer address of the last request the hello server answered.
QByteArray &lastPeer() {
    // One value for the whole process, overwritten by each request, so read it after the exchange
    // of interest and before the next one.
    static QByteArray peer;
    return peer;
}

HttpListenerHandlers helloHandlers() {
    HttpListenerHandlers h;
    h.onHead = [](const HttpServerRequestHead &, const std::shared_ptr<HttpServerResponse> &) -> qint64 { return 1024; };
    h.onRequest = [](const HttpServerRequestHead &head, const QByteArray &, const std::shared_ptr<HttpServerResponse> &response) {
        // Stored before the answer is sent, so it is in place once the client's exchange has
        // ended. The body names the transport the server saw, which lets the client side check
        // that TLS was really in use.
        lastPeer() = head.peerAddress;
        response->send(200, {{"Content-Type", "text/plain"}}, QByteArray("hello over ") + (head.tls ? "tls" : "plain"));
    };
    return h;
}

// Runs one request to its end and returns a copy of what arrived. The handlers hold the answer
// through a shared pointer, so a callback that comes after the wait has given up still writes to
// live memory.
Answer get(HttpSession &client, quint16 port) {
    auto answer = std::make_shared<Answer>();
    HttpExchangeRequest request;
    request.method = "GET";
    request.url = QUrl(QStringLiteral("https://127.0.0.1:%1/v1/hello").arg(port));
    HttpExchangeHandlers handlers;
    handlers.onHead = [answer](int status, const QByteArray &) { answer->status = status; };
    handlers.onData = [answer](const QByteArray &bytes) { answer->body += bytes; };
    handlers.onEnd = [answer](const QString &error) {
        answer->error = error;
        answer->ended = true;
    };
    // Held in a local for the length of the wait, because letting go of the exchange cancels it.
    const auto exchange = client.exchange(request, handlers);
    EXPECT_TRUE(test::waitUntil([&] { return answer->ended; }));
    return *answer;
}

// Two fresh identities for each test: one is served, the other supplies a fingerprint or a key
// that does not belong to the server.
struct ChannelFixture : ::testing::Test {
    NearbyDeviceIdentity server = NearbyDeviceIdentity::generate();
    NearbyDeviceIdentity stranger = NearbyDeviceIdentity::generate();
    NearbyBindOptions loopback() const {
        NearbyBindOptions o;
        o.bindAddress = QStringLiteral("127.0.0.1");
        return o;
    }
};

} // namespace

TEST_F(ChannelFixture, PinnedClientReachesItsDeviceAndRefusesAnother) {
    // Port 0 lets the system pick a free port, so tests do not compete for a fixed one; the number
    // in use is read back from the listener.
    auto listener = test::wait(NearbySecureChannel::bindServer(server, helloHandlers(), 0, loopback()));
    ASSERT_TRUE(listener);
    const quint16 port = listener->port();
    ASSERT_NE(port, 0);

    struct Case {
        const char *what;
        std::optional<QString> pin;
        bool reaches;
    };
    // The pin has to equal the full fingerprint character by character. The short form and the
    // upper-case form name the right device and are still refused, so a caller must store the
    // fingerprint exactly as it was reported.
    const Case cases[] = {
        {"pinned to the server", server.fingerprint(), true},
        {"no pin (first contact)", std::nullopt, true},
        {"pinned to another device", stranger.fingerprint(), false},
        {"pinned to the short form", server.fingerprintPrefix(), false},
        {"pinned in upper case", server.fingerprint().toUpper(), false},
    };
    for (const Case &k : cases) {
        QStringList heard;
        auto client = NearbySecureChannel::createClient(k.pin, [&](const QString &fp) { heard << fp; });
        const Answer a = get(*client, port);
        // The callback hears the presented fingerprint even when the pin then refuses it. value(0)
        // gives an empty string for an empty list, so a callback that never ran fails the check
        // instead of crashing the test.
        EXPECT_EQ(heard.value(0), server.fingerprint()) << k.what;
        if (k.reaches) {
            EXPECT_TRUE(a.error.isEmpty()) << k.what << ": " << a.error.toStdString();
            EXPECT_EQ(a.status, 200) << k.what;
            EXPECT_EQ(a.body, QByteArray("hello over tls")) << k.what;
            // What the server learns of its peer is what the address policy reads.
            EXPECT_TRUE(isPrivateLanAddressText(QString::fromLatin1(lastPeer()))) << lastPeer().toStdString();
        } else {
            EXPECT_FALSE(a.error.isEmpty()) << k.what;
            // No status and no body: the refusal comes during the handshake, before any HTTP
            // response reaches the client.
            EXPECT_EQ(a.status, 0) << k.what;
            EXPECT_TRUE(a.body.isEmpty()) << k.what;
        }
    }
}

TEST_F(ChannelFixture, TakenPortFallsBackOnlyWhenAllowed) {
    // Keeps its port occupied until the end of the test, so both binds below meet a taken port.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    const quint16 taken = holder.serverPort();

    auto fallback = test::wait(NearbySecureChannel::bindServer(server, helloHandlers(), taken, loopback()));
    ASSERT_TRUE(fallback);
    EXPECT_NE(fallback->port(), taken);
    EXPECT_NE(fallback->port(), 0);
    auto client = NearbySecureChannel::createClient(server.fingerprint());
    EXPECT_EQ(get(*client, fallback->port()).status, 200);

    NearbyBindOptions strict = loopback();
    strict.allowPortFallback = false;
    try {
        test::wait(NearbySecureChannel::bindServer(server, helloHandlers(), taken, strict));
        ADD_FAILURE() << "bound a port another socket holds";
    } catch (const NearbyChannelError &e) {
        // A socket error tells the caller that the port was the problem; the next test expects the
        // opposite answer for a bad identity.
        EXPECT_TRUE(e.isSocketError());
    }
}

TEST_F(ChannelFixture, UnusableIdentityIsRefusedBeforeBinding) {
    // Both PEM texts are valid on their own, but the key belongs to another device and does not
    // match the certificate. The second identity has a key that cannot be parsed at all.
    const NearbyDeviceIdentity mixed(server.id(), server.certificatePem(), stranger.privateKeyPem(), server.fingerprint());
    const NearbyDeviceIdentity noKey(server.id(), server.certificatePem(), QStringLiteral("garbage"), server.fingerprint());
    for (const auto &identity : {mixed, noKey}) {
        try {
            test::wait(NearbySecureChannel::bindServer(identity, helloHandlers(), 0, loopback()));
            ADD_FAILURE() << "served with an unusable identity";
        } catch (const NearbyChannelError &e) {
            EXPECT_FALSE(e.isSocketError());
        }
    }
}

namespace {

// A certificate authority the process trusts and a server certificate it issued for
// 127.0.0.1: a server the system itself would accept without complaint.
struct TrustedChain {
    // Only PEM text leaves makeTrustedChain(); the authority's private key is freed there, so
    // nothing more can be issued from this root.
    QString caPem, leafPem, leafKeyPem;
};

QString pemOf(X509 *cert) {
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    // The data pointer refers to the BIO's own buffer, so the text is copied out before BIO_free.
    QString out = QString::fromLatin1(data, n);
    BIO_free(bio);
    return out;
}

void addExtension(X509 *cert, X509 *issuer, int nid, const char *value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    ASSERT_NE(ext, nullptr);
    X509_add_ext(cert, ext, -1);
    // X509_add_ext stored a copy, so the original still belongs to this function.
    X509_EXTENSION_free(ext);
}

// Returns a certificate without issuer, extensions or signature; the caller adds these in that
// order and frees the result.
X509 *certificate(EVP_PKEY *key, const char *cn, long serial) {
    X509 *cert = X509_new();
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Valid from an hour before now to an hour after, so a small clock difference does not make it
    // invalid.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn), -1, -1, 0);
    return cert;
}

TrustedChain makeTrustedChain() {
    EVP_PKEY *caKey = EVP_EC_gen("P-256");
    EVP_PKEY *leafKey = EVP_EC_gen("P-256");
    X509 *ca = certificate(caKey, "Test Root", 1);
    X509_set_issuer_name(ca, X509_get_subject_name(ca));
    addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Signing comes last, since the signature covers the issuer name and the extensions; a change
    // after it would invalidate the certificate.
    X509_sign(ca, caKey, EVP_sha256());
    X509 *leaf = certificate(leafKey, "127.0.0.1", 2);
    X509_set_issuer_name(leaf, X509_get_subject_name(ca));
    // Clients match an IP address against this extension, so the common name alone would not make
    // the certificate fit 127.0.0.1.
    addExtension(leaf, ca, NID_subject_alt_name, "IP:127.0.0.1");
    addExtension(leaf, ca, NID_ext_key_usage, "serverAuth");
    X509_sign(leaf, caKey, EVP_sha256());
    TrustedChain out{pemOf(ca), pemOf(leaf), {}};
    BIO *bio = BIO_new(BIO_s_mem());
    // Writes the key in the EC-specific PEM form instead of PKCS#8, and unencrypted, as no cipher
    // or passphrase is given.
    PEM_write_bio_PrivateKey_traditional(bio, leafKey, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    out.leafKeyPem = QString::fromLatin1(data, n);
    BIO_free(bio);
    X509_free(ca);
    X509_free(leaf);
    EVP_PKEY_free(caKey);
    EVP_PKEY_free(leafKey);
    return out;
}

} // namespace

// A server whose certificate a trusted authority issued still has to match the pin: no
// authority is consulted, so the fingerprint decides for every certificate.
TEST_F(ChannelFixture, CertificateAuthoritiesTheSystemTrustsAreNotConsulted) {
    const TrustedChain chain = makeTrustedChain();
    // The default configuration is shared by the whole process, so it is kept here and put back
    // after both requests. The changed one is installed before the server and the clients are
    // created, so that either could pick it up.
    const QSslConfiguration previous = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = previous;
    trusting.addCaCertificate(QSslCertificate(chain.caPem.toUtf8(), QSsl::Pem));
    QSslConfiguration::setDefaultConfiguration(trusting);
    const NearbyDeviceIdentity issued(QStringLiteral("issued"), chain.leafPem, chain.leafKeyPem,
                                      NearbyDeviceIdentity::fingerprintFromCertPem(chain.leafPem));
    auto listener = test::wait(NearbySecureChannel::bindServer(issued, helloHandlers(), 0, loopback()));
    ASSERT_TRUE(listener);

    QStringList heard;
    auto other = NearbySecureChannel::createClient(stranger.fingerprint(), [&](const QString &fp) { heard << fp; });
    const Answer refused = get(*other, listener->port());
    auto unpinned = NearbySecureChannel::createClient(std::nullopt, [&](const QString &fp) { heard << fp; });
    const Answer learned = get(*unpinned, listener->port());
    QSslConfiguration::setDefaultConfiguration(previous);

    EXPECT_FALSE(refused.error.isEmpty());
    EXPECT_EQ(refused.status, 0);
    EXPECT_EQ(learned.status, 200);
    // Both clients append to the same list: the refused one reported the fingerprint too, hence
    // two equal entries.
    EXPECT_EQ(heard, (QStringList{issued.fingerprint(), issued.fingerprint()}));
}

// A peer that takes the connection and never answers the handshake is cut off.
TEST(NearbyChannelTimeout, SilentServerEndsTheExchangeAtTheConnectLimit) {
    // The system completes the TCP connection for a listening socket, but nothing here reads from
    // it, so the client's TLS hello stays unanswered.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    NetPlugin *net = netPlugin();
    ASSERT_NE(net, nullptr);
    HttpPinnedSessionOptions options;
    // The lower bound checked below is 250 ms, not 300, to leave room for a timer that fires
    // slightly early.
    options.connectTimeoutMs = 300;
    // Accepts whatever certificate comes, so a pin mismatch cannot be the cause of the error.
    options.acceptServerCertificate = [](const QByteArray &) { return true; };
    auto client = net->createPinnedSession(options);
    QElapsedTimer clock;
    clock.start();
    const Answer a = get(*client, silent.serverPort());
    EXPECT_TRUE(a.ended);
    EXPECT_FALSE(a.error.isEmpty());
    // Cut at the limit: not at once, and (generous for a slow machine) long before a wait
    // without one gives up.
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_LT(clock.elapsed(), 20000);
}
