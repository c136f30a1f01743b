#pragma once
// Where the decoration views get the bytes of the user's own images: the machine-local
// material library (by resource id), the vault's decoration images (by SHA-256), and whether
// the note they lie on is still locked by its own password. The standard source reads the
// process's material library and the vault of this window; tests give their own.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace zd {

class DecorationImageSource {
public:
    virtual ~DecorationImageSource() = default;
    virtual bool isNoteNpLockedSyncOrConservative(const QString &noteId) = 0;
    virtual QCoro::Task<bool> isNoteNpLocked(QString noteId) = 0;
    virtual std::optional<QByteArray> cachedBytes(const QString &resourceId) = 0;
    virtual QCoro::Task<std::optional<QByteArray>> readBytes(QString resourceId) = 0;
    virtual QCoro::Task<std::optional<QByteArray>> readDecorationBlob(QString sha256) = 0;
    // Files an image into the material library; the result is of no interest.
    virtual QCoro::Task<void> addPng(QByteArray bytes) = 0;

    // The material library service and the vault of this window.
    static DecorationImageSource &standard();
};

// Decoding, always off the interface thread and never at more than display size: a
// 20,000-pixel photo becomes a picture no larger than the box it is shown in.
namespace DecorationImageDecoding {
// The first frame of the image fitted (contain) into `box` device pixels; a null image when
// the bytes do not decode.
QImage decodeFitted(const QByteArray &bytes, const QSize &box);
// The image's width / height read from its header; none when unreadable or not positive.
std::optional<double> aspectOf(const QByteArray &bytes);
// The same for a file (a packaged sticker image).
QImage decodeFileFitted(const QString &path, const QSize &box);
// A decoded picture fitted (contain) into `box`, never larger than it is.
QImage fitImage(const QImage &image, const QSize &box);
} // namespace DecorationImageDecoding

// The file of a packaged sticker image from its asset path ("assets/decorations/…"): under
// the folder $ZD_ASSETS_DIR names, else beside the program; empty when none exists.
QString resolvePackagedStickerFile(const QString &assetPath);

} // namespace zd
