/*
 * Decides which pasted texts count as an image path or address, and admits image bytes only after
 * they have been decoded. A local file passes cheap checks first (existence, kind, size), then a
 * bounded read, then the decoding. The first check that fails ends the read with an error text and
 * no bytes.
 */
#include "core/media/cover_image_source.h"

#include "core/media/attachment_refs.h"
#include "core/media/image_decode.h"

#include <QFile>
#include <QUrl>

#include <sys/stat.h>

namespace zd {

bool isImagePath(const QString &text) {
    const QString lower = text.toLower();
    for (const char *ext : {".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp"})
        if (lower.endsWith(QLatin1String(ext)))
            return true;
    return false;
}

bool isImageUrl(const QString &text) {
    const QString lower = text.toLower();
    if (!lower.startsWith(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://")))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    // Only the path is tested: an address ending in "a.png?x=1" passes, one ending in
    // "view?f=a.png" does not.
    return isImagePath(url.path());
}

std::optional<QString> decodableImageExtension(const QByteArray &bytes) {
    if (bytes.isEmpty())
        return std::nullopt;
    // Decoding has to come first, because imageExtFromBytes answers ".png" for bytes it does not
    // know.
    if (!decodeImageBytes(bytes).ok())
        return std::nullopt;
    return imageExtFromBytes(bytes);
}

LocalImageRead readLocalImageFile(const QString &path, qint64 maxBytes) {
    LocalImageRead out;
    // Asked of the file itself before it is opened: opening a pipe would block, a directory
    // or a device is never an image.
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (path.isEmpty() || ::stat(native.constData(), &st) != 0) {
        out.error = QStringLiteral("no such file");
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        out.error = QStringLiteral("not a regular file");
        return out;
    }
    if (qint64(st.st_size) > maxBytes) {
        out.error = QStringLiteral("larger than %1 bytes").arg(maxBytes);
        return out;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.error = file.errorString();
        return out;
    }
    // The file may have grown since it was asked about.
    QByteArray bytes = file.read(maxBytes + 1);
    // One byte more than the cap is asked for, so a full read reveals an oversized file: with a
    // cap of 10, getting 11 bytes means refusal, and no more than that is held in memory.
    if (bytes.size() > maxBytes) {
        out.error = QStringLiteral("larger than %1 bytes").arg(maxBytes);
        return out;
    }
    const std::optional<QString> ext = decodableImageExtension(bytes);
    if (!ext) {
        out.error = QStringLiteral("not a picture");
        return out;
    }
    // The bytes are set only here, so their presence means that every check has passed.
    out.extension = *ext;
    out.bytes = std::move(bytes);
    return out;
}

} // namespace zd
