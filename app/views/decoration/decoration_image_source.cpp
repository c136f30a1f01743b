/*
 * Hands out the bytes of user images and turns encoded bytes into pictures no larger than the box
 * they are shown in. The standard source keeps no state and forwards to the material library and
 * the vault; decoding is a set of free functions that share one size rule, fitted(). An image goes
 * from its header size to a target size and only then to pixels, so the cost follows the box for
 * formats that can scale while reading. Very large PNGs take a separate row-by-row path first.
 */
#include "views/decoration/decoration_image_source.h"

#include "core/stickers/material_library_service.h"
#include "services/vault_ipc/vault_ipc.h"
#include "views/decoration/png_downscale.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

class StandardImageSource final : public DecorationImageSource {
public:
    bool isNoteNpLockedSyncOrConservative(const QString &noteId) override {
        return VaultIpc::isNoteNpLockedSyncOrConservative(noteId);
    }
    QCoro::Task<bool> isNoteNpLocked(QString noteId) override { return VaultIpc::isNoteNpLocked(std::move(noteId)); }
    std::optional<QByteArray> cachedBytes(const QString &resourceId) override {
        return MaterialLibraryService::instance().cachedBytes(resourceId);
    }
    QCoro::Task<std::optional<QByteArray>> readBytes(QString resourceId) override {
        return MaterialLibraryService::instance().readBytes(std::move(resourceId));
    }
    QCoro::Task<std::optional<QByteArray>> readDecorationBlob(QString sha256) override {
        return VaultIpc::readDecorationBlob(std::move(sha256));
    }
    QCoro::Task<void> addPng(QByteArray bytes) override {
        // The first half of the result holds a message when filing failed. It is only logged, so a
        // caller awaiting this cannot tell success from failure.
        const auto result = co_await MaterialLibraryService::instance().addPng(std::move(bytes));
        if (result.first)
            qWarning().noquote() << QStringLiteral("[UserStickerImage] backfill not filed: ") + *result.first;
    }
};

// Pictures above this many pixels are never decoded whole.
constexpr qint64 kRowByRowPixels = 16'000'000;

// Contain fit that never enlarges: 4000x3000 in a 400x400 box gives 400x300, while 100x50 in the
// same box would grow to 400x200 and so stays 100x50. An empty image or box gives an empty size,
// which callers take as "no picture".
QSize fitted(const QSize &image, const QSize &box) {
    if (image.isEmpty() || box.isEmpty())
        return {};
    QSize out = image.scaled(box, Qt::KeepAspectRatio);
    // Never larger than the image itself.
    if (out.width() > image.width() || out.height() > image.height())
        out = image;
    // A very flat image can round to nothing: 10000x10 in 100x100 comes out as 100x0. Raising it
    // to 100x1 keeps the result from reading as empty.
    return out.expandedTo(QSize(1, 1));
}

QImage decodeFrom(QImageReader &reader, const QSize &box) {
    reader.setAutoTransform(true);
    // The size comes from the header, before any pixels. An unreadable header gives an invalid
    // size, fitted() then returns an empty one and the caller gets a null image.
    const QSize size = reader.size();
    const QSize target = fitted(size, box);
    if (target.isEmpty())
        return {};
    // Must be set before read(), so that a format able to shrink while decoding never builds the
    // full picture.
    if (target != size)
        reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.size() != target && !target.isEmpty())
        image = image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Premultiplied ARGB is the format QPainter blends fastest, so the conversion is paid once
    // here and not at each paint.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

DecorationImageSource &DecorationImageSource::standard() {
    // Built on the first call and kept until the program ends, so the returned reference may be
    // stored.
    static StandardImageSource source;
    return source;
}

namespace DecorationImageDecoding {

QImage decodeFitted(const QByteArray &bytes, const QSize &box) {
    // A PNG too large to hold as a picture is averaged down row by row.
    if (const std::optional<QSize> size = pngSize(bytes); size && qint64(size->width()) * size->height() > kRowByRowPixels) {
        // The product is taken in 64 bits because 60000x60000 is beyond a 32-bit int. At 5000x4000
        // (20 million pixels) this path runs; at exactly 4000x4000 it does not. A null result
        // falls through to the general reader below.
        const QImage image = decodePngDownscaled(bytes, fitted(*size, box));
        if (!image.isNull())
            return image;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return decodeFrom(reader, box);
}

QImage decodeFileFitted(const QString &path, const QSize &box) {
    QImageReader reader(path);
    return decodeFrom(reader, box);
}

std::optional<double> aspectOf(const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The header alone: a huge photo is never decoded just for its shape.
    const QSize size = reader.size();
    // A zero or negative width gives no aspect, while a zero height passes on and counts as
    // square, which avoids the division by zero. A 4000x3000 header gives about 1.33.
    if (!size.isValid() || size.width() <= 0 || size.height() < 0)
        return std::nullopt;
    const double aspect = size.height() == 0 ? 1.0 : double(size.width()) / size.height();
    if (!std::isfinite(aspect) || aspect <= 0)
        return 1.0;
    return aspect;
}

QImage fitImage(const QImage &image, const QSize &box) {
    const QSize target = fitted(image.size(), box);
    if (target.isEmpty())
        return {};
    // At the right size already, the image is returned sharing its pixels, without a resampling
    // pass.
    if (target == image.size())
        return image;
    return image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace DecorationImageDecoding

QString resolvePackagedStickerFile(const QString &assetPath) {
    // The path must stay below a root: absolute paths and any path containing two dots in a row
    // are refused, even where the dots are part of a file name.
    if (assetPath.isEmpty() || assetPath.contains(QLatin1String("..")) || QDir::isAbsolutePath(assetPath))
        return {};
    QStringList roots;
    const QByteArray env = qgetenv("ZD_ASSETS_DIR");
    if (!env.isEmpty())
        roots << QString::fromLocal8Bit(env);
    roots << QCoreApplication::applicationDirPath();
    // The first root holding a regular file wins, so the environment folder overrides the
    // program's own; a directory of that name does not count.
    for (const QString &root : std::as_const(roots)) {
        const QString file = QDir(root).filePath(assetPath);
        if (QFileInfo(file).isFile())
            return file;
    }
    return {};
}

} // namespace zd
