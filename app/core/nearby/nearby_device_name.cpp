/*
 * Builds the default name a device shows to its peers and finds the machine's model for it. A
 * usable host name wins; failing that, the model or the platform label is joined with a few
 * fingerprint digits. The naming functions are pure string work: the model comes in as an
 * argument, so a caller runs the probe first and passes on its result. The probe reads the DMI
 * folder of Linux sysfs and keeps its answer, even an empty one, in a static state for the rest of
 * the process.
 */
#include "core/nearby/nearby_device_name.h"

#include "utils/errors.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <array>

namespace zd {

namespace {

// Exact comparison, so the argument must already be lower case and stripped of number or hex tags.
bool isGenericName(const QString &lower) {
    static const std::array<const char *, 16> generic = {
        "localhost", "localdomain", "iphone",  "ipad",   "ipod",    "mac",    "macbook",  "macbook-pro",
        "macbook-air", "imac",      "macmini", "mac-mini", "android", "device", "computer", "desktop"};
    for (const char *name : generic)
        if (lower == QLatin1String(name))
            return true;
    return false;
}

QString labelLower() {
    return QString::fromLatin1(kNearbyPlatformLabel).toLower();
}

} // namespace

std::optional<QString> nearbyMeaningfulHostName(const QString &hostName) {
    QString name = hostName.trimmed();
    if (name.isEmpty())
        return std::nullopt;
    // Linux installs often keep the "localhost.localdomain" form; both endings name no machine.
    if (name.endsWith(QLatin1String(".local")))
        name.chop(6);
    else if (name.endsWith(QLatin1String(".localdomain")))
        name.chop(12);
    static const QRegularExpression numbered(QStringLiteral("^(.*?)[-.]\\d+$"));
    if (const auto m = numbered.match(name); m.hasMatch() && !m.captured(1).isEmpty())
        name = m.captured(1);
    static const QRegularExpression letter(QStringLiteral("[A-Za-z]"));
    if (!name.contains(letter))
        return std::nullopt;
    const QString lower = name.toLower();
    if (isGenericName(lower) || lower == labelLower())
        return std::nullopt;
    // Catches a generic word with a hexadecimal tag: "android-3fa9c1" is refused because "android"
    // is generic, while "studio-cafe" matches the pattern but stays whole. Matching the lower-case
    // copy lets the pattern list only a-f.
    static const QRegularExpression hexTagged(QStringLiteral("^(.*?)[-.][0-9a-f]+$"));
    if (const auto m = hexTagged.match(lower); m.hasMatch() && isGenericName(m.captured(1)))
        return std::nullopt;
    return name;
}

std::optional<QString> nearbyMeaningfulModelName(const QString &modelName) {
    const QString name = modelName.trimmed();
    const QString lower = name.toLower();
    if (name.isEmpty() || lower == QLatin1String("mac") || lower == labelLower() || isGenericName(lower) ||
        lower.startsWith(QLatin1String("unknown")))
        return std::nullopt;
    return name;
}

// With a usable host the fingerprint is left out. Otherwise model "ThinkPad X1 Carbon" and prefix
// "3fa9c1d2" give "ThinkPad X1 Carbon · 3fa9"; a blank prefix leaves the base alone.
QString nearbyDefaultDeviceName(const QString &fingerprintPrefix, const QString &hostName,
                                const std::optional<QString> &modelName) {
    const QString label = QString::fromLatin1(kNearbyPlatformLabel);
    if (const auto host = nearbyMeaningfulHostName(hostName))
        return label + QStringLiteral(" (") + *host + QLatin1Char(')');
    std::optional<QString> model;
    if (modelName)
        model = nearbyMeaningfulModelName(*modelName);
    const QString base = model ? *model : label;
    const QString prefix = fingerprintPrefix.trimmed();
    if (prefix.isEmpty())
        return base;
    return base + QStringLiteral(" \u00B7 ") + prefix.left(4);
}

// --- model probe --------------------------------------------------------------------------

namespace {

struct ProbeState {
    QString folder = QStringLiteral("/sys/class/dmi/id");
    bool probed = false;
    std::optional<QString> model;
};

ProbeState &probeState() {
    static ProbeState s;
    return s;
}

// Firmware fills fields it has no value for with such words.
bool isPlaceholder(const QString &value) {
    // Anchored at both ends, so only a value that is wholly filler is refused: "None" or "0000",
    // but not "None 5".
    static const QRegularExpression placeholder(
        QStringLiteral("^(to be filled by o\\.?e\\.?m\\.?|system product name|system version|default string|"
                       "not specified|not applicable|none|n/a|o\\.?e\\.?m\\.?|product name|type1productconfigid|"
                       "sku|0+|x+)$"),
        QRegularExpression::CaseInsensitiveOption);
    return value.isEmpty() || placeholder.match(value).hasMatch();
}

// A missing or unreadable field comes back empty, which isPlaceholder refuses, so the search
// simply moves on to the next field.
QString readField(const QString &folder, const char *name) {
    QFile f(QDir(folder).filePath(QString::fromLatin1(name)));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.read(256)).trimmed();
}

} // namespace

// Throws only when the folder itself is absent; a folder without a usable field gives nullopt.
std::optional<QString> readDmiModelName(const QString &dmiFolder) {
    if (!QDir(dmiFolder).exists())
        throw IoError(QStringLiteral("no DMI table at ") + dmiFolder);
    // The product line first: "product_family" ("ThinkPad X1 Carbon") or, where vendors put it
    // there, "product_version"; "product_name" is often a part number ("20HRCTO1WW") and comes
    // last.
    for (const char *field : {"product_family", "product_version", "product_name"}) {
        const QString value = readField(dmiFolder, field);
        if (isPlaceholder(value))
            continue;
        static const QRegularExpression letter(QStringLiteral("[A-Za-z]"));
        if (!value.contains(letter) || value.toLower().startsWith(QLatin1String("unknown")))
            continue; // a bare version number such as "1.0", or no answer
        return value;
    }
    return std::nullopt;
}

void setDeviceModelSourceForTesting(const QString &dmiFolder) {
    // The reset also restores the default folder, so the new one must be set afterwards. Clearing
    // the probed flag makes the next probe read again.
    probeState() = ProbeState{};
    probeState().folder = dmiFolder;
}

QCoro::Task<std::optional<QString>> probeDeviceModelName() {
    ProbeState &s = probeState();
    // Copies: a QCoro task moves out of an lvalue given to co_return, which would empty the cache.
    if (s.probed) {
        std::optional<QString> cached = s.model;
        co_return cached;
    }
    // Set before the read, so a failed probe is remembered too and neither repeated nor logged
    // again.
    s.probed = true;
    try {
        s.model = readDmiModelName(s.folder);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NearbyDeviceModel] probe failed: ") + errorMessage(e);
        s.model.reset();
    }
    std::optional<QString> probed = s.model;
    co_return probed;
}

} // namespace zd
