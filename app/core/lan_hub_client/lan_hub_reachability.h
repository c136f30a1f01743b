#pragma once
// Why a LAN hub cannot be reached: the hub itself is off (this device is on the hub's
// network), or this device is not on the hub's network at all. A hub is "on the same
// network" when its IPv4 address shares the first three parts with one of this device's
// private IPv4 addresses.
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

namespace zd::sync {

enum class LanHubUnreachableKind { hubOffline, offNetwork };

// A hub not addressed by a dotted-quad IPv4 literal counts as offline.
LanHubUnreachableKind classifyLanHubUnreachable(const QString &hubHost, const QStringList &localAddresses);
// "192.168.1" for 192.168.1.20; none unless four parts of 0 to 255.
std::optional<QString> lanSubnetKey(const QString &address);
// 10/8, 172.16/12, 192.168/16 and link-local 169.254/16; the last two parts are not examined.
bool isPrivateIpv4(const QString &address);
// This device's private IPv4 addresses in interface order (loopback not listed); empty when
// the interfaces cannot be listed.
QCoro::Task<QStringList> currentPrivateIpv4s();
// A socket failure, a time-out, a failed TLS connection, or the adapter's refusal of a target
// that is no private LAN address. A refused status, login or a closed client is not.
bool isLanHubUnreachableError(const std::exception &error);
bool isLanHubUnreachableError(const std::exception_ptr &error);

} // namespace zd::sync
