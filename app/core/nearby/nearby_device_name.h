#pragma once
// The name peers see for this device when the user has chosen none, and the computer's model
// name it may be built from.
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace zd {

// The platform word this system sends to peers, and the label its device names start with.
inline constexpr const char *kNearbyPlatformWord = "linux";
inline constexpr const char *kNearbyPlatformLabel = "Linux";

// "Linux (host)" for a meaningful host name; otherwise the meaningful model name (else
// "Linux") followed by " · " and the first four characters of the fingerprint prefix.
QString nearbyDefaultDeviceName(const QString &fingerprintPrefix, const QString &hostName,
                                const std::optional<QString> &modelName = std::nullopt);

// The host name with its ".local" ending and a network's number removed, or none when what
// is left names no particular machine.
std::optional<QString> nearbyMeaningfulHostName(const QString &hostName);
std::optional<QString> nearbyMeaningfulModelName(const QString &modelName);

// The computer's model name (its product line, from the firmware's DMI table), or none.
// Probed once per run; never fails.
QCoro::Task<std::optional<QString>> probeDeviceModelName();

// The folder whose DMI files the probe reads ("/sys/class/dmi/id"); tests point it elsewhere
// and forget the cached answer.
void setDeviceModelSourceForTesting(const QString &dmiFolder);

// The model name the DMI files in `dmiFolder` give, or none; raises IoError when the folder
// cannot be read at all.
std::optional<QString> readDmiModelName(const QString &dmiFolder);

} // namespace zd
