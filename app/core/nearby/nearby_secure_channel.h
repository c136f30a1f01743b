#pragma once
// HTTPS between devices without a certificate authority: servers present the device
// certificate, clients trust a server by its certificate fingerprint alone, and both keep
// to private local-network addresses.
#include "core/http/net_plugin.h"
#include "core/nearby/nearby_device_identity.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

// Binding or client creation failed. `socketError` marks a failure of the socket itself
// (port taken, address not on this machine) as opposed to an unusable certificate or key.
class NearbyChannelError : public ZdError {
public:
    NearbyChannelError(const QString &message, bool socketError) : ZdError(message), m_socketError(socketError) {}
    bool isSocketError() const noexcept { return m_socketError; }

private:
    bool m_socketError;
};

struct NearbyBindOptions {
    QString bindAddress = QStringLiteral("0.0.0.0");
    // When the port is taken, let the system choose one (the caller advertises the port bound).
    bool allowPortFallback = true;
};

class NearbySecureChannel {
public:
    static constexpr quint16 kNearbyPort = 47832;
    static constexpr quint16 kLanHubPort = 47833;
    static constexpr int kClientConnectTimeoutMs = 8000;

    // A listening HTTPS server presenting `identity`'s certificate; read the bound port from
    // it. Raises NearbyChannelError.
    static QCoro::Task<std::unique_ptr<HttpListener>> bindServer(NearbyDeviceIdentity identity, HttpListenerHandlers handlers,
                                                                 quint16 port, NearbyBindOptions options = {});

    // An HTTPS client that accepts a server only when its certificate's fingerprint equals
    // `pinnedFingerprint` (any server when none is pinned). `onServerFingerprint` hears every
    // fingerprint met, before the decision and whatever it is. Raises NearbyChannelError when
    // the network library is missing.
    static std::unique_ptr<HttpSession> createClient(std::optional<QString> pinnedFingerprint,
                                                     std::function<void(const QString &)> onServerFingerprint = {});

    // The decision the client makes for one server certificate, given as DER.
    static bool acceptServerCertificate(const QByteArray &der, const std::optional<QString> &pinnedFingerprint,
                                        const std::function<void(const QString &)> &onServerFingerprint);
};

// Loopback, IPv4 private and link-local ranges, IPv4-mapped forms of those, and IPv6
// link-local and unique-local addresses. `address` is the raw 4 or 16 bytes.
bool isPrivateLanAddress(const QByteArray &address);
// The same for an IP literal ("192.168.1.20", "fe80::1%eth0", "[fd12::1]"); a host name or
// anything unparsable is not private.
bool isPrivateLanAddressText(const QString &literal);
// The raw bytes of an IP literal (4 or 16), or none.
std::optional<QByteArray> parseIpLiteral(const QString &literal);

} // namespace zd
