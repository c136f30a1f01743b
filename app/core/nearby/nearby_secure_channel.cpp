/*
 * Sets up both ends of the HTTPS link between devices and decides which addresses count as local.
 * The server end loads the device's PEM certificate and key into a listener, retrying on a
 * system-chosen port if allowed. The client end checks no certificate chain: the session calls
 * back with the server's DER certificate, and its fingerprint is compared with the pinned one. The
 * address helpers are independent of both: text is parsed to raw bytes, and the range check works
 * on those bytes.
 */
#include "core/nearby/nearby_secure_channel.h"

#include <QDebug>

#include <arpa/inet.h>

namespace zd {

// Failures before the first listen are raised with `socketError` false, as another port would not
// help; failures of listen itself are raised with it true.
QCoro::Task<std::unique_ptr<HttpListener>> NearbySecureChannel::bindServer(NearbyDeviceIdentity identity,
                                                                           HttpListenerHandlers handlers, quint16 port,
                                                                           NearbyBindOptions options) {
    // No certificate authority is involved: the server presents the device's own
    // certificate and key, and asks nothing of clients (they prove themselves by signature).
    if (!identity.keyMatchesCertificate())
        throw NearbyChannelError(QStringLiteral("the device certificate or key cannot be loaded"), false);
    QString pluginError;
    NetPlugin *net = netPlugin(&pluginError);
    if (!net)
        throw NearbyChannelError(QStringLiteral("no network library: ") + pluginError, false);
    HttpTlsIdentity tls;
    tls.certificatePem = identity.certificatePem().toUtf8();
    tls.privateKeyPem = identity.privateKeyPem().toUtf8();
    std::unique_ptr<HttpListener> listener = net->createHttpListener(std::move(handlers));
    QString error;
    if (listener->listen(options.bindAddress, port, tls, &error))
        co_return listener;
    // Without fallback the first error goes straight to the caller, for whom a listener on another
    // port would be of no use.
    if (!options.allowPortFallback)
        throw NearbyChannelError(error, true);
    qWarning().noquote() << QStringLiteral("[NearbyTransfer] port %1 unavailable (%2); letting the system choose one")
                                .arg(port)
                                .arg(error);
    // Port 0 asks the system for any free port. This path follows every failed listen, not just a
    // taken port, so an unusable bind address fails here a second time and the second error is the
    // one raised.
    QString fallbackError;
    if (listener->listen(options.bindAddress, 0, tls, &fallbackError))
        co_return listener;
    throw NearbyChannelError(fallbackError, true);
}

bool NearbySecureChannel::acceptServerCertificate(const QByteArray &der, const std::optional<QString> &pinnedFingerprint,
                                                  const std::function<void(const QString &)> &onServerFingerprint) {
    const QString seen = NearbyDeviceIdentity::fingerprintFromDer(der);
    if (onServerFingerprint)
        onServerFingerprint(seen);
    if (!pinnedFingerprint)
        return true;
    // The whole string must match, so the pin has to be a complete fingerprint in the form
    // `fingerprintFromDer` produces; a prefix is refused.
    if (seen == *pinnedFingerprint)
        return true;
    qWarning().noquote() << QStringLiteral("[NearbyTransfer] server certificate does not match the paired device");
    return false;
}

std::unique_ptr<HttpSession> NearbySecureChannel::createClient(std::optional<QString> pinnedFingerprint,
                                                               std::function<void(const QString &)> onServerFingerprint) {
    QString pluginError;
    NetPlugin *net = netPlugin(&pluginError);
    if (!net)
        throw NearbyChannelError(QStringLiteral("no network library: ") + pluginError, false);
    HttpPinnedSessionOptions options;
    options.connectTimeoutMs = kClientConnectTimeoutMs;
    // The pin and callback are moved into the lambda because it runs during a later handshake,
    // after this function's parameters are gone.
    options.acceptServerCertificate = [pin = std::move(pinnedFingerprint), hear = std::move(onServerFingerprint)](const QByteArray &der) {
        return acceptServerCertificate(der, pin, hear);
    };
    return net->createPinnedSession(std::move(options));
}

bool isPrivateLanAddress(const QByteArray &address) {
    // `char` may be signed, so without the cast a byte such as 0xfe could be negative and match
    // none of the constants below.
    const auto b = [&](int i) { return quint8(address[i]); };
    if (address.size() == 4) {
        return b(0) == 10 || b(0) == 127 || (b(0) == 172 && b(1) >= 16 && b(1) <= 31) || (b(0) == 192 && b(1) == 168) ||
               (b(0) == 169 && b(1) == 254);
    }
    if (address.size() != 16)
        return false;
    bool firstTenZero = true;
    for (int i = 0; i < 10; ++i)
        firstTenZero = firstTenZero && b(i) == 0;
    if (firstTenZero && b(10) == 0xff && b(11) == 0xff)
        return isPrivateLanAddress(address.right(4));
    bool loopback = firstTenZero && b(10) == 0 && b(11) == 0 && b(12) == 0 && b(13) == 0 && b(14) == 0 && b(15) == 1;
    if (loopback)
        return true;
    // The mask keeps the top two bits of the second byte, so fe80 through febf match, while fec0
    // gives 0xc0 and does not.
    if (b(0) == 0xfe && (b(1) & 0xc0) == 0x80)
        return true; // fe80::/10
    return b(0) == 0xfc || b(0) == 0xfd; // fc00::/7
}

std::optional<QByteArray> parseIpLiteral(const QString &literal) {
    QString text = literal.trimmed();
    if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')))
        text = text.mid(1, text.size() - 2);
    if (const qsizetype zone = text.indexOf(QLatin1Char('%')); zone > 0)
        text.truncate(zone); // "fe80::1%eth0": the interface does not change the range
    const QByteArray ascii = text.toLatin1();
    unsigned char buf[16];
    // IPv4 is tried first, then IPv6. The length of the result, 4 or 16, is what later tells
    // `isPrivateLanAddress` the family.
    if (inet_pton(AF_INET, ascii.constData(), buf) == 1)
        return QByteArray(reinterpret_cast<const char *>(buf), 4);
    if (inet_pton(AF_INET6, ascii.constData(), buf) == 1)
        return QByteArray(reinterpret_cast<const char *>(buf), 16);
    return std::nullopt;
}

bool isPrivateLanAddressText(const QString &literal) {
    const std::optional<QByteArray> raw = parseIpLiteral(literal);
    return raw && isPrivateLanAddress(*raw);
}

} // namespace zd
