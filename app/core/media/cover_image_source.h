#pragma once
// What a note's new cover image is made from, the texts a paste accepts as an image path or
// an image address, and the checks every outside image passes before it is stored: a local
// file is read only when it is a regular file within the size cap, and bytes are kept only
// when they decode as a picture.
#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

namespace zd {

struct CoverImageFromPath {
    QString path;
};
struct CoverImageFromBytes {
    QByteArray bytes;
};
struct CoverImageFromUrl {
    QString url;
};
using CoverImageSource = std::variant<CoverImageFromPath, CoverImageFromBytes, CoverImageFromUrl>;

// The largest image taken from a file, the clipboard or the web.
inline constexpr qint64 kMaxImportedImageBytes = 20ll * 1024 * 1024;

// The text, lower-cased, ends in .png, .jpg, .jpeg, .gif, .webp or .bmp.
bool isImagePath(const QString &text);
// An http(s) address that parses and whose path (query and fragment aside) is an image path.
bool isImageUrl(const QString &text);

// The extension with its dot of bytes that decode as a picture (named from the leading
// bytes); none for empty bytes and bytes that are no readable picture.
std::optional<QString> decodableImageExtension(const QByteArray &bytes);

// The bytes of a local image file, or why it was refused: not a regular file (a directory, a
// pipe, a device), larger than `maxBytes`, unreadable, or no picture.
struct LocalImageRead {
    std::optional<QByteArray> bytes;
    QString extension;
    QString error;
};
LocalImageRead readLocalImageFile(const QString &path, qint64 maxBytes = kMaxImportedImageBytes);

} // namespace zd
