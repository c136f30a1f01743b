#include "core/inbound/inbound_file_handle.h"

#include <QCryptographicHash>
#include <QVariantList>

#include <cmath>

namespace zd {

namespace {

struct SourceName {
    InboundSource source;
    const char *name;
};

constexpr SourceName kSources[] = {
    {InboundSource::iosOpenIn, "iosOpenIn"},           {InboundSource::macosOpenWith, "macosOpenWith"},
    {InboundSource::androidContent, "androidContent"}, {InboundSource::androidFile, "androidFile"},
    {InboundSource::desktopArgv, "desktopArgv"},
};

// An integer as is, another number truncated; anything else none.
std::optional<qint64> integerOf(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        return static_cast<qint64>(std::trunc(d));
    }
    default:
        return std::nullopt;
    }
}

std::optional<QByteArray> bytesOf(const QVariant &value) {
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    if (value.typeId() == QMetaType::QVariantList) {
        QByteArray out;
        for (const QVariant &item : value.toList()) {
            const std::optional<qint64> n = integerOf(item);
            if (!n || *n < 0 || *n > 255)
                return std::nullopt;
            out.append(char(quint8(*n)));
        }
        return out;
    }
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text.isEmpty())
            return std::nullopt;
        const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return *decoded;
    }
    return std::nullopt;
}

} // namespace

QString inboundSourceName(InboundSource source) {
    for (const SourceName &s : kSources)
        if (s.source == source)
            return QString::fromLatin1(s.name);
    return QString();
}

std::optional<InboundSource> inboundSourceFromName(const QString &name) {
    for (const SourceName &s : kSources)
        if (name == QLatin1String(s.name))
            return s.source;
    return std::nullopt;
}

QString inboundOwnershipName(InboundOwnership ownership) {
    return ownership == InboundOwnership::ownedCopy ? QStringLiteral("ownedCopy") : QStringLiteral("foreignReference");
}

InboundOwnership ownershipOf(InboundSource source) {
    switch (source) {
    case InboundSource::iosOpenIn:
    case InboundSource::androidContent:
        return InboundOwnership::ownedCopy;
    case InboundSource::macosOpenWith:
    case InboundSource::androidFile:
    case InboundSource::desktopArgv:
        break;
    }
    return InboundOwnership::foreignReference;
}

QString InboundFileHandle::effectiveName() const {
    if (name)
        return *name;
    if (path) {
        const qsizetype slash = path->lastIndexOf(QLatin1Char('/'));
        return slash < 0 ? *path : path->mid(slash + 1);
    }
    return QString();
}

QString InboundFileHandle::dedupeKey() const {
    if (path)
        return *path + QLatin1Char('|') + QString::number(sizeBytes.value_or(-1)) + QLatin1Char('|') +
               QString::number(mtimeMs.value_or(-1));
    if (!bytes)
        return QStringLiteral("empty|") + inboundSourceName(source);
    const QByteArray digest = QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256).toHex();
    return QStringLiteral("bytes|") + QString::number(bytes->size()) + QLatin1Char('|') +
           QString::fromLatin1(digest.left(16));
}

QString InboundFileHandle::toString() const {
    return QStringLiteral("InboundFileHandle(%1, %2, name=%3, size=%4)")
        .arg(inboundSourceName(source), inboundOwnershipName(ownership()), effectiveName(),
             sizeBytes ? QString::number(*sizeBytes) : QStringLiteral("null"));
}

std::optional<InboundFileHandle> InboundFileHandle::fromChannelMap(const QVariantMap &map) {
    const QVariant sourceValue = map.value(QStringLiteral("source"));
    if (sourceValue.typeId() != QMetaType::QString)
        return std::nullopt;
    const std::optional<InboundSource> source = inboundSourceFromName(sourceValue.toString());
    if (!source)
        return std::nullopt;
    InboundFileHandle handle;
    handle.source = *source;
    const QVariant pathValue = map.value(QStringLiteral("path"));
    if (pathValue.typeId() == QMetaType::QString && !pathValue.toString().isEmpty())
        handle.path = pathValue.toString();
    if (map.contains(QStringLiteral("bytes")))
        handle.bytes = bytesOf(map.value(QStringLiteral("bytes")));
    if (!handle.path && !handle.bytes)
        return std::nullopt;
    handle.sizeBytes = integerOf(map.value(QStringLiteral("sizeBytes")));
    handle.mtimeMs = integerOf(map.value(QStringLiteral("mtimeMs")));
    const QVariant nameValue = map.value(QStringLiteral("name"));
    if (nameValue.typeId() == QMetaType::QString && !nameValue.toString().isEmpty())
        handle.name = nameValue.toString();
    return handle;
}

bool hasNotesPackageExtension(const QString &name) {
    return !name.isEmpty() && name.toLower().endsWith(QLatin1String(".qxn"));
}

bool hasZipMagic(const QByteArray &bytes) {
    return bytes.size() >= 4 && bytes.startsWith(QByteArray("PK\x03\x04", 4));
}

std::optional<InboundReject> routeInbound(const QString &name, std::optional<qint64> size,
                                          const std::optional<QByteArray> &headBytes) {
    if (size && *size < 1)
        return InboundReject::empty;
    if (size && *size > kInboundMaxBytes)
        return InboundReject::tooLarge;
    if (!headBytes)
        return hasNotesPackageExtension(name) ? std::nullopt : std::optional(InboundReject::notPackage);
    if (headBytes->isEmpty())
        return InboundReject::empty;
    return hasZipMagic(*headBytes) ? std::nullopt : std::optional(InboundReject::notPackage);
}

std::optional<InboundReject> routeInboundHandle(const InboundFileHandle &handle) {
    return routeInbound(handle.effectiveName(), handle.sizeBytes, std::nullopt);
}

} // namespace zd
