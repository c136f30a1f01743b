#pragma once
// One file handed to the application from outside (opened with it, or named on the command
// line), where it came from, whether the application owns it, and the rules that admit or
// refuse it as a notes package.
#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace zd {

enum class InboundSource { iosOpenIn, macosOpenWith, androidContent, androidFile, desktopArgv };
// A copy made for the application may be deleted once handled; the user's own file never.
enum class InboundOwnership { ownedCopy, foreignReference };
enum class InboundReject { notPackage, tooLarge, empty };

QString inboundSourceName(InboundSource source);
std::optional<InboundSource> inboundSourceFromName(const QString &name);
QString inboundOwnershipName(InboundOwnership ownership);
InboundOwnership ownershipOf(InboundSource source);

class InboundFileHandle {
public:
    InboundSource source = InboundSource::desktopArgv;
    std::optional<QString> path;   // non-empty when present
    std::optional<QByteArray> bytes;
    std::optional<qint64> sizeBytes;
    std::optional<qint64> mtimeMs;
    std::optional<QString> name;   // non-empty when present

    InboundOwnership ownership() const { return ownershipOf(source); }
    bool mayDelete() const { return ownership() == InboundOwnership::ownedCopy; }
    // `name`, else the last segment of `path`, else "".
    QString effectiveName() const;
    // path|size|mtime (-1 for a missing value); "empty|" + source without path and bytes;
    // "bytes|" + count + "|" + the first 16 hex digits of the bytes' SHA-256 otherwise.
    QString dedupeKey() const;
    QString toString() const;

    // The handle a host payload describes; nothing without a known "source", or without
    // both a usable "path" and "bytes".
    static std::optional<InboundFileHandle> fromChannelMap(const QVariantMap &map);
};

// Files up to this size pass.
inline constexpr qint64 kInboundMaxBytes = 536870912;

bool hasNotesPackageExtension(const QString &name);
bool hasZipMagic(const QByteArray &bytes);
// Nothing when the file is accepted, else why it is refused: by the declared size first,
// then by the name's extension (no head bytes) or by the content's signature.
std::optional<InboundReject> routeInbound(const QString &name, std::optional<qint64> size,
                                          const std::optional<QByteArray> &headBytes);
std::optional<InboundReject> routeInboundHandle(const InboundFileHandle &handle);

} // namespace zd
