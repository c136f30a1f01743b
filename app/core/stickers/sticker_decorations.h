#pragma once
// From a chosen sticker to a decoration record: the record to insert, the record drawn as a
// preview and the extras a placed sticker starts from; and which decorations are drawn
// from an icon glyph (the sticker panel's icon look-ups).
#include "core/decorations/decoration.h"
#include "core/stickers/sticker_pack.h"

#include <QDateTime>
#include <QList>

#include <optional>

namespace zd {

// The background of a new sticky note by its resource id ("#FFEB3B" for an unknown one).
QString stickyNoteColorForResourceId(const QString &resourceId);
// The 16 icon stickers for resource ids that no pack holds.
const QList<StickerSpec> &placeholderStickerSpecs();

// A copy of the default extras; "stamp-date" gets the date stamp of `now` as its "text".
Json stickerSpecInsertExtras(const StickerSpec &spec, const QDateTime &now = QDateTime::currentDateTime());
// The record to insert: empty id (the placing view assigns one), free anchor, identity
// transform, extras with "pack_id" and, for sticky notes, their colours and empty text.
Decoration buildDecorationFromSpec(const StickerSpec &spec, const QDateTime &now = QDateTime::currentDateTime());
// The same without "pack_id", with the id "preview-" + the resource id.
Decoration previewDecoration(const StickerSpec &spec, const QDateTime &now = QDateTime::currentDateTime());

// The glyph of the first sticker with the id in the registry's packs (none for an image
// sticker), else of the placeholder table; none when no item has the id.
std::optional<StickerGlyph> iconForResourceId(const QString &resourceId);
// A sticker that is not a library image, has no "render" other than "sticker", and has a glyph.
bool isIconSticker(const Decoration &decoration);

} // namespace zd
