/*
 * Two coroutines that a drawing runs in order over the same decorations. The first awaits
 * `readBytes` for the user stickers, and the second takes those bytes back through `cachedBytes`,
 * so a user sticker not cached by then gets no pin. Packaged stickers skip the first pass and are
 * decoded from their files. Both hold their own copy of the list but only a reference to `images`,
 * which must outlive them.
 */
#include "views/thumbnails/thumbnail_sticker_pins.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/stickers/sticker_pack.h"
#include "utils/errors.h"
#include "views/decoration/decoration_image_source.h"

#include <QDebug>
#include <QImageReader>
#include <QSet>

namespace zd {

namespace {

bool thumbPinIsUserSticker(const Decoration &d) { return d.resourceId.startsWith(QLatin1String("user-")); }

bool thumbPinIsAssetSticker(const Decoration &d) {
    return decorationExtraString(d.extras, "render") == QStringLiteral("asset");
}

QImage thumbPinReadFile(const QString &path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace

QCoro::Task<void> prewarmUserStickerBytes(QList<Decoration> decorations, DecorationImageSource &images) {
    QSet<QString> seen;
    for (const Decoration &d : std::as_const(decorations)) {
        if (!thumbPinIsUserSticker(d) || seen.contains(d.resourceId))
            continue;
        // Marked before the read, so an id that fails is neither retried nor logged again for its
        // duplicates.
        seen.insert(d.resourceId);
        try {
            QCoro::Task<std::optional<QByteArray>> read = images.readBytes(d.resourceId);
            if (!co_await std::move(read))
                qDebug().noquote() << QStringLiteral("[Thumb] sticker %1 not in the library").arg(d.resourceId);
        } catch (const std::exception &e) {
            DiagnosticLog::instance().record(
                QStringLiteral("[Thumb] sticker %1 could not be read: %2").arg(d.resourceId, errorMessage(e)));
        }
    }
}

QCoro::Task<QList<ImagePin>> pinUserStickerImages(QList<Decoration> decorations, DecorationImageSource &images) {
    QList<ImagePin> pins;
    QSet<QString> seen;
    for (const Decoration &d : std::as_const(decorations)) {
        // A decoration of another kind still passes when its id starts with "user-".
        if (d.kind != DecorationKind::sticker && !thumbPinIsUserSticker(d))
            continue;
        ImagePin::Provider provider;
        if (thumbPinIsAssetSticker(d)) {
            const std::optional<QString> asset = assetPathForStickerResourceId(d.resourceId);
            if (!asset || seen.contains(d.resourceId))
                continue;
            // Both branches share `seen`: with user-a, user-a and user-b, where only user-a is
            // cached, the result is one pin.
            seen.insert(d.resourceId);
            const QString file = resolvePackagedStickerFile(*asset);
            if (file.isEmpty()) {
                DiagnosticLog::instance().record(QStringLiteral("[Thumb] sticker file %1 not found").arg(*asset));
                continue;
            }
            provider = [file] { return thumbPinReadFile(file); };
        } else if (thumbPinIsUserSticker(d)) {
            if (seen.contains(d.resourceId))
                continue;
            seen.insert(d.resourceId);
            std::optional<QByteArray> bytes = images.cachedBytes(d.resourceId);
            if (!bytes || bytes->isEmpty())
                continue;
            // The lambda keeps its own handle on the bytes, so it doesn't depend on this
            // iteration's locals or on the cache keeping its entry.
            provider = [data = *bytes] { return QImage::fromData(data); };
        } else {
            // A sticker that is neither packaged nor the user's own has no picture source here.
            continue;
        }
        QCoro::Task<std::optional<ImagePin>> pinning = ImagePin::pinAs(d.resourceId, std::move(provider));
        if (std::optional<ImagePin> pin = co_await std::move(pinning))
            pins.append(*pin);
    }
    co_return pins;
}

} // namespace zd
