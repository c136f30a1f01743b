/*
 * Sorts connection trouble with a LAN hub into two kinds by comparing IPv4 text alone, and picks
 * out which exceptions count as such trouble. lanSubnetKey() is the common measure: the hub's key
 * is compared with the key of each local address, which currentPrivateIpv4s() can supply. The
 * exception test relies on error types, and in one case on the wording of the adapter's message.
 */
#include "core/lan_hub_client/lan_hub_reachability.h"

#include "core/http/net_plugin.h"
#include "core/sync/sync_errors.h"
#include "utils/errors.h"

#include <QDebug>

namespace zd::sync {

namespace {

// A sign is accepted here: "-5" parses to -5, so the caller checks the range. Empty or non-numeric
// text gives none.
std::optional<int> lanHubAddressPart(const QString &part) {
    bool ok = false;
    const int value = part.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<QString> lanSubnetKey(const QString &address) {
    const QStringList parts = address.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    for (const QString &part : parts) {
        const std::optional<int> value = lanHubAddressPart(part);
        if (!value || *value < 0 || *value > 255)
            return std::nullopt;
    }
    return parts.mid(0, 3).join(QLatin1Char('.'));
}

bool isPrivateIpv4(const QString &address) {
    const QStringList parts = address.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    const std::optional<int> a = lanHubAddressPart(parts[0]);
    const std::optional<int> b = lanHubAddressPart(parts[1]);
    if (!a || !b)
        return false;
    return *a == 10 || (*a == 172 && *b >= 16 && *b <= 31) || (*a == 192 && *b == 168) || (*a == 169 && *b == 254);
}

LanHubUnreachableKind classifyLanHubUnreachable(const QString &hubHost, const QStringList &localAddresses) {
    const std::optional<QString> hubKey = lanSubnetKey(hubHost);
    if (!hubKey)
        return LanHubUnreachableKind::hubOffline;
    // A local entry that is no IPv4 address has no key and so cannot equal hubKey, which holds a
    // value here.
    for (const QString &local : localAddresses)
        if (lanSubnetKey(local) == hubKey)
            return LanHubUnreachableKind::hubOffline;
    // No local address at all, or none on the hub's subnet: this device is elsewhere.
    return LanHubUnreachableKind::offNetwork;
}

QCoro::Task<QStringList> currentPrivateIpv4s() {
    QStringList result;
    QString why;
    NetPlugin *net = netPlugin(&why);
    if (!net) {
        qWarning().noquote() << QStringLiteral("[LanHub] cannot list the network interfaces: ") + why;
        co_return result;
    }
    for (const QString &address : net->nonLoopbackIpv4Addresses())
        if (isPrivateIpv4(address))
            result << address;
    co_return result;
}

bool isLanHubUnreachableError(const std::exception &error) {
    if (dynamic_cast<const SocketError *>(&error) || dynamic_cast<const TimeoutError *>(&error) ||
        dynamic_cast<const ClientConnectionError *>(&error))
        return true;
    // An HttpError carries refused statuses too, so the text decides. It must stay in step with
    // the message of LanHubSyncAdapter::ensureAllowedTarget().
    if (dynamic_cast<const HttpError *>(&error))
        return errorMessage(error).contains(QStringLiteral("LAN hub target rejected"));
    return false;
}

bool isLanHubUnreachableError(const std::exception_ptr &error) {
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return isLanHubUnreachableError(e);
    } catch (...) {
        return false;
    }
}

} // namespace zd::sync
