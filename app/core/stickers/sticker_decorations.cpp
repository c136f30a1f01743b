/*
 * Turns a sticker's spec into a decoration, either for placing or for a preview in the panel, and
 * answers which glyph a resource id is drawn with. Both kinds of decoration come from one helper,
 * which starts from the spec's default extras and adds the sticky-note and date-stamp values.
 * Glyph lookups ask the pack registry first and then the built-in placeholder list.
 */
#include "core/stickers/sticker_decorations.h"

#include "core/stickers/sticker_pack_registry.h"
#include "utils/date_display.h"

#include <nlohmann/json.hpp>

namespace zd {

namespace {

Decoration decorationFromSpec(const StickerSpec &spec, const QDateTime &now, bool preview) {
    Json extras = stickerSpecInsertExtras(spec, now);
    // The pack id is recorded only on a decoration meant for placing; a preview leaves it out.
    if (!preview && spec.packId)
        extras["pack_id"] = toStd(*spec.packId);
    if (spec.resourceId.startsWith(QLatin1String("sticky-note-"))) {
        // Written after the spec's own defaults, so these three values replace any defaults under
        // the same keys.
        extras["bg_color"] = toStd(stickyNoteColorForResourceId(spec.resourceId));
        extras["text_color"] = "#212121";
        extras["text"] = "";
    }
    Decoration d;
    // A preview gets a predictable id, such as "preview-placeholder-star". Otherwise the id is
    // left empty, and the caller has to supply one.
    d.id = preview ? QStringLiteral("preview-") + spec.resourceId : QString();
    d.kind = spec.resourceId.startsWith(QLatin1String("sticky-note-")) ? DecorationKind::stickyNote : DecorationKind::sticker;
    d.resourceId = spec.resourceId;
    // With nothing to store, extras stays unset instead of holding an empty object, so readers
    // must test it first, as isIconSticker does.
    if (!extras.empty())
        d.extras = makeDecorationExtras(std::move(extras));
    return d;
}

StickerSpec placeholder(const char *id, char32_t cp, bool mirrors, StickerCategory category) {
    StickerSpec s;
    s.resourceId = QLatin1String(id);
    StickerGlyph g;
    g.codePoint = cp;
    g.mirrors = mirrors;
    s.icon = g;
    s.category = category;
    return s;
}

} // namespace

QString stickyNoteColorForResourceId(const QString &resourceId) {
    if (resourceId == QLatin1String("sticky-note-pink"))
        return QStringLiteral("#F8BBD0");
    if (resourceId == QLatin1String("sticky-note-green"))
        return QStringLiteral("#C5E1A5");
    if (resourceId == QLatin1String("sticky-note-blue"))
        return QStringLiteral("#90CAF9");
    // "sticky-note-yellow" has no branch of its own and ends here, as does any unknown id.
    return QStringLiteral("#FFEB3B");
}

const QList<StickerSpec> &placeholderStickerSpecs() {
    using C = StickerCategory;
    // Built on first use and shared afterwards. The four sticky notes have the same glyph and
    // differ only by id, so these ids must stay in step with the ones compared in
    // stickyNoteColorForResourceId.
    static const QList<StickerSpec> specs{
        placeholder("placeholder-arrow-right", 0xE941, true, C::basic),
        placeholder("placeholder-check", 0xF0BE, false, C::basic),
        placeholder("placeholder-star", 0xF09A, false, C::basic),
        placeholder("placeholder-bookmark", 0xE8E7, false, C::basic),
        placeholder("placeholder-heart", 0xE87E, false, C::mood),
        placeholder("placeholder-smile", 0xE813, false, C::mood),
        placeholder("placeholder-fire", 0xEF55, false, C::mood),
        placeholder("placeholder-coffee", 0xEB44, false, C::mood),
        placeholder("placeholder-flower", 0xE545, false, C::season),
        placeholder("placeholder-sun", 0xE430, false, C::season),
        placeholder("placeholder-leaf", 0xEA35, false, C::season),
        placeholder("placeholder-snow", 0xEB3B, false, C::season),
        placeholder("sticky-note-yellow", 0xF1FC, true, C::stickyNote),
        placeholder("sticky-note-pink", 0xF1FC, true, C::stickyNote),
        placeholder("sticky-note-green", 0xF1FC, true, C::stickyNote),
        placeholder("sticky-note-blue", 0xF1FC, true, C::stickyNote),
    };
    return specs;
}

Json stickerSpecInsertExtras(const StickerSpec &spec, const QDateTime &now) {
    // Works on a copy, so the date text set below does not reach the spec, and each call stamps
    // the time it was given.
    Json extras = spec.defaultExtras ? *spec.defaultExtras : Json::object();
    if (spec.resourceId == QLatin1String("stamp-date"))
        extras["text"] = toStd(stampDate(now));
    return extras;
}

Decoration buildDecorationFromSpec(const StickerSpec &spec, const QDateTime &now) {
    return decorationFromSpec(spec, now, false);
}

Decoration previewDecoration(const StickerSpec &spec, const QDateTime &now) {
    return decorationFromSpec(spec, now, true);
}

std::optional<StickerGlyph> iconForResourceId(const QString &resourceId) {
    // A registry match ends the search with its icon as it stands; the placeholders are tried only
    // when the registry does not know the id.
    if (const auto spec = StickerPackRegistry::instance().findSpecByResourceId(resourceId))
        return spec->icon;
    for (const StickerSpec &s : placeholderStickerSpecs())
        if (s.resourceId == resourceId)
            return s.icon;
    return std::nullopt;
}

bool isIconSticker(const Decoration &decoration) {
    if (decoration.kind != DecorationKind::sticker || decoration.resourceId.startsWith(QLatin1String("user-")))
        return false;
    if (decoration.extras) {
        const auto render = decoration.extras->find("render");
        // A missing "render" key, or the string "sticker", lets the check go on to the glyph
        // lookup. Any other string, or a value that is not a string, means this is not an icon
        // sticker.
        if (render != decoration.extras->end() &&
            !(render->is_string() && render->get_ref<const std::string &>() == "sticker"))
            return false;
    }
    return iconForResourceId(decoration.resourceId).has_value();
}

} // namespace zd
