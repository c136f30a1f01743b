#pragma once
// The sticker pictures of a drawing made off screen in one frame: the user's own sticker
// images are read into the material library's memory cache first, then every sticker
// picture (packaged and the user's own) is decoded and pinned, so that the decoration views
// find it ready when the frame is painted. The caller releases every pin after the drawing.
#include "core/decorations/decoration.h"
#include "export/image_pin.h"

#include <QList>

#include <QCoro/QCoroTask>

namespace zd {

class DecorationImageSource;

// Reads the bytes of every distinct user sticker (resource id "user-…") into the library's
// cache; one that cannot be read is logged and skipped.
QCoro::Task<void> prewarmUserStickerBytes(QList<Decoration> decorations, DecorationImageSource &images);

// Pins the picture of every distinct sticker: a packaged one ("render" "asset") from its
// file, a user sticker from the library's cache only (nothing is read). A picture that is
// missing or does not decode is left out.
QCoro::Task<QList<ImagePin>> pinUserStickerImages(QList<Decoration> decorations, DecorationImageSource &images);

} // namespace zd
