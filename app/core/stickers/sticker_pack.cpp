/*
 * Turns fixed tables of stickers, stamps, tapes, sticky notes and packaged images into StickerPack
 * values. spec() makes a record from a table row, and a pack function collects the records under
 * its pack id. Packaged images start as definitions built by makeAssetPacks() and read through
 * kAssetStickerPacks(): one with a hostPackId lends its images to the pack so named, one without
 * becomes a pack of its own. The same definitions give an image's file path and a pack's default
 * score.
 */
#include "core/stickers/sticker_pack.h"

#include <QLocale>

#include <nlohmann/json.hpp>

namespace zd {

namespace {

StickerGlyph glyph(char32_t cp, bool mirrors = false) {
    StickerGlyph g;
    g.codePoint = cp;
    g.mirrors = mirrors;
    return g;
}

// The id must be plain Latin-1. Fields that are not passed here, such as the group, stay at their
// defaults.
StickerSpec spec(const char *id, StickerCategory category, std::optional<StickerGlyph> icon, Json extras,
                 const QString &packId) {
    StickerSpec s;
    s.resourceId = QLatin1String(id);
    s.icon = icon;
    s.category = category;
    // Only a non-empty object becomes extras. The null Json() that stickyNotesPack() passes fails
    // this test, so those specs keep null defaultExtras.
    if (extras.is_object() && !extras.empty())
        s.defaultExtras = makeDecorationExtras(std::move(extras));
    s.packId = packId;
    return s;
}

const LocalizedTitle kStickersTitle{QStringLiteral("Stickers"), QStringLiteral("贴纸"), QStringLiteral("Sticker")};

struct IconRow {
    const char *id;
    StickerCategory category;
    char32_t cp;
    const char *tint;
};

// Row order is the order in the pack, after the hosted images. Only the tint goes into the extras;
// without a "render" entry these remain plain icon stickers.
const IconRow kIconStickers[] = {
    {"sticker-heart", StickerCategory::mood, 0xE87E, "#E53935"},
    {"sticker-star", StickerCategory::basic, 0xF09A, "#FFB300"},
    {"sticker-thumb-up", StickerCategory::mood, 0xF577, "#1E88E5"},
    {"sticker-lightbulb", StickerCategory::basic, 0xE90F, "#FBC02D"},
    {"sticker-bookmark", StickerCategory::basic, 0xE8E7, "#D32F2F"},
    {"sticker-fire", StickerCategory::mood, 0xEF55, "#FB8C00"},
    {"sticker-celebration", StickerCategory::mood, 0xEA65, "#8E24AA"},
    {"sticker-trophy", StickerCategory::mood, 0xEA23, "#F9A825"},
    {"sticker-sparkle", StickerCategory::basic, 0xE65F, "#7B1FA2"},
    {"sticker-flag", StickerCategory::basic, 0xF0C6, "#C62828"},
    {"sticker-check", StickerCategory::basic, 0xF0BE, "#43A047"},
    {"sticker-cross", StickerCategory::basic, 0xE888, "#E53935"},
};

struct StampRow {
    const char *id;
    char32_t cp; // 0: no glyph
    bool mirrors;
    const char *tint;
    const char *shape;
    const char *textPos; // nullptr: none
    const char *text;
    const char *ink;
};

// A row can have a glyph, a text or neither. "stamp-date" has neither because its text is the
// date, filled in on insertion. The rows with an ink have neither as well, and some of them differ
// in nothing but the id.
const StampRow kStamps[] = {
    {"stamp-cn-zhongyao", 0, false, "#C62828", "rounded_rect", nullptr, "重要", nullptr},
    {"stamp-cn-daiban", 0, false, "#1565C0", "rounded_rect", nullptr, "待办", nullptr},
    {"stamp-cn-caogao", 0, false, "#616161", "oval", nullptr, "草稿", nullptr},
    {"stamp-cn-linggan", 0, false, "#E65100", "circle", "center", "灵感", nullptr},
    {"stamp-cn-daka", 0, false, "#2E7D32", "circle", "center", "打卡", nullptr},
    {"stamp-cn-jiayou", 0, false, "#D81B60", "starburst", nullptr, "加油", nullptr},
    {"stamp-cn-manfen", 0, false, "#C62828", "starburst", nullptr, "满分", nullptr},
    {"stamp-cn-fuxi", 0, false, "#6A1B9A", "hexagon", nullptr, "复习", nullptr},
    {"stamp-cn-kaoshi", 0, false, "#EF6C00", "shield", nullptr, "考试", nullptr},
    {"stamp-todo", 0, false, "#1565C0", "rounded_rect", nullptr, "TO DO", nullptr},
    {"stamp-draft", 0, false, "#616161", "oval", nullptr, "DRAFT", nullptr},
    {"stamp-idea", 0, false, "#E65100", "circle", "center", "IDEA", nullptr},
    {"stamp-read", 0, false, "#2E7D32", "circle", "center", "READ", nullptr},
    {"stamp-yay", 0, false, "#D81B60", "starburst", nullptr, "YAY!", nullptr},
    {"stamp-wow", 0, false, "#7B1FA2", "starburst", nullptr, "WOW", nullptr},
    {"stamp-love", 0, false, "#E53935", "circle", "center", "LOVE", nullptr},
    {"stamp-exam", 0, false, "#C62828", "hexagon", nullptr, "EXAM", nullptr},
    {"stamp-due", 0, false, "#EF6C00", "shield", nullptr, "DUE", nullptr},
    {"stamp-date", 0, false, "#455A64", "rounded_rect", nullptr, nullptr, nullptr},
    {"stamp-done", 0xE876, false, "#2E7D32", "rounded_rect", nullptr, nullptr, nullptr},
    {"stamp-urgent", 0xE645, false, "#C62828", "starburst", nullptr, nullptr, nullptr},
    {"stamp-info", 0xE88E, false, "#1565C0", "circle", nullptr, nullptr, nullptr},
    {"stamp-warning", 0xF083, false, "#EF6C00", "hexagon", nullptr, nullptr, nullptr},
    {"stamp-label", 0xE893, true, "#6A1B9A", "rounded_rect", nullptr, nullptr, nullptr},
    {"stamp-new", 0xF654, false, "#D81B60", "starburst", nullptr, nullptr, nullptr},
    {"stamp-verified", 0xEF76, false, "#0277BD", "shield", nullptr, nullptr, nullptr},
    {"stamp-pending", 0xEFD6, false, "#616161", "oval", nullptr, nullptr, nullptr},
    {"stamp-paid", 0xEF63, false, "#388E3C", "oval", nullptr, nullptr, nullptr},
    {"stamp-locked", 0xE899, false, "#424242", "shield", nullptr, nullptr, nullptr},
    {"stamp-cn-cang", 0, false, "#9E2B25", "square", nullptr, nullptr, "intaglio"},
    {"stamp-cn-yiyue", 0, false, "#9E2B25", "square", nullptr, nullptr, "intaglio"},
    {"stamp-cn-yuanchuang", 0, false, "#9E2B25", "square", nullptr, nullptr, "relief"},
    {"stamp-cn-yue", 0, false, "#9E2B25", "square", nullptr, nullptr, "relief"},
    {"stamp-cn-yin", 0, false, "#9E2B25", "square", nullptr, nullptr, "intaglio"},
};

// Columns are resource id, "tape_color" and "tape_pattern"; tapePack() reads them by index, so
// their order matters.
const char *const kTapes[][3] = {
    {"tape-yellow-solid", "#FFE082", "solid"},   {"tape-pink-solid", "#F8BBD0", "solid"},
    {"tape-green-solid", "#C5E1A5", "solid"},    {"tape-blue-solid", "#90CAF9", "solid"},
    {"tape-yellow-stripe", "#FFE082", "stripe"}, {"tape-pink-stripe", "#F8BBD0", "stripe"},
    {"tape-green-stripe", "#C5E1A5", "stripe"},  {"tape-blue-stripe", "#90CAF9", "stripe"},
    {"tape-yellow-dots", "#FFE082", "dots"},     {"tape-pink-hearts", "#F8BBD0", "hearts"},
    {"tape-green-gingham", "#C5E1A5", "gingham"}, {"tape-blue-stars", "#90CAF9", "stars"},
    {"tape-yellow-checker", "#FFE082", "checker"},
};

AssetStickerGroupDef group(const char *id, const char *en, const char *zh, const char *de, QStringList ids) {
    AssetStickerGroupDef g;
    g.group.id = QLatin1String(id);
    g.group.title = LocalizedTitle{QString::fromUtf8(en), QString::fromUtf8(zh), QString::fromUtf8(de)};
    g.itemIds = std::move(ids);
    return g;
}

// A definition fills either `items` or `groups`: once it has a group, its `items` are ignored by
// itemIds() and assetSpecs().
QList<AssetStickerPackDef> makeAssetPacks() {
    AssetStickerPackDef inky;
    inky.id = QStringLiteral("builtin.inky");
    inky.assetDir = QStringLiteral("assets/decorations/inky");
    inky.icon = glyph(0xE91D);
    inky.title = LocalizedTitle{QStringLiteral("Inky"), QStringLiteral("墨墨"), QStringLiteral("Inky")};
    inky.defaultScore = 0;
    inky.defaultCategory = StickerCategory::mood;
    inky.items = {"ink-cat-happy",    "ink-cat-curious", "ink-cat-blissful", "ink-cat-flower",
                  "ink-cat-sleeping", "ink-cat-angel",   "ink-cat-alert",    "ink-cat-nervous",
                  "ink-cat-startled", "ink-cat-sulking", "ink-cat-angry",    "ink-cat-crying"};

    AssetStickerPackDef fluent;
    fluent.id = QStringLiteral("builtin.fluent");
    fluent.assetDir = QStringLiteral("assets/decorations/fluent");
    fluent.icon = glyph(0xEA22);
    fluent.title = kStickersTitle;
    fluent.defaultScore = 0;
    fluent.defaultCategory = StickerCategory::mood;
    // Hosting has three effects: the images join the Stickers pack, their specs carry
    // "builtin.stickers" as pack id, and the definition gets neither a pack of its own nor a
    // default score.
    fluent.hostPackId = QStringLiteral("builtin.stickers");
    fluent.groups = {
        group("fluent.faces", "Faces & Moods", "表情心情", "Gesichter & Stimmungen",
              {"fl-smiling-face-with-hearts", "fl-star-struck", "fl-partying-face", "fl-pleading-face",
               "fl-smiling-face-with-sunglasses", "fl-face-holding-back-tears", "fl-melting-face", "fl-sleeping-face",
               "fl-exploding-head", "fl-loudly-crying-face"}),
        group("fluent.hearts", "Hearts & Sparkles", "爱心闪光", "Herzen & Funkeln",
              {"fl-pink-heart", "fl-sparkling-heart", "fl-two-hearts", "fl-heart-with-ribbon", "fl-light-blue-heart",
               "fl-purple-heart", "fl-sparkles", "fl-glowing-star", "fl-dizzy", "fl-love-letter"}),
        group("fluent.nature", "Sky & Flowers", "天空花草", "Himmel & Blumen",
              {"fl-crescent-moon", "fl-ringed-planet", "fl-rainbow", "fl-cloud", "fl-sun-with-face",
               "fl-cherry-blossom", "fl-tulip", "fl-sunflower", "fl-four-leaf-clover", "fl-mushroom"}),
        group("fluent.treats", "Sweets & Drinks", "甜品饮品", "Süßes & Getränke",
              {"fl-bubble-tea", "fl-strawberry", "fl-shortcake", "fl-doughnut", "fl-cherries", "fl-peach",
               "fl-avocado", "fl-hot-beverage", "fl-ice-cream", "fl-croissant"}),
        group("fluent.animals", "Animals", "萌宠", "Tiere",
              {"fl-cat-face", "fl-dog-face", "fl-rabbit-face", "fl-panda", "fl-hatching-chick", "fl-frog",
               "fl-penguin", "fl-unicorn", "fl-butterfly", "fl-hamster"}),
        group("fluent.study", "Study", "学习", "Lernen",
              {"fl-pencil", "fl-books", "fl-memo", "fl-graduation-cap", "fl-alarm-clock", "fl-spiral-calendar",
               "fl-pushpin", "fl-light-bulb", "fl-hundred-points", "fl-trophy"}),
        group("fluent.celebrate", "Celebrations & Life", "庆祝生活", "Feiern & Alltag",
              {"fl-ribbon", "fl-party-popper", "fl-wrapped-gift", "fl-balloon", "fl-camera-with-flash",
               "fl-headphone", "fl-musical-notes", "fl-airplane", "fl-crown", "fl-mirror-ball"}),
    };
    return {inky, fluent};
}

} // namespace

// The names are indexed by the enum's value, so they must stay in the enum's order and grow with
// it: season has value 2 and gives "StickerCategory.season".
QString stickerCategoryText(StickerCategory category) {
    static const char *const names[] = {"basic", "mood", "season", "stickyNote"};
    return QStringLiteral("StickerCategory.") + QLatin1String(names[int(category)]);
}

// Matches by prefix, so regions do not matter: "zh_TW" gives Chinese, "fr_CA" English and "it_IT"
// German. "C", the name of Qt's locale without a language, is compared whole and gives English
// instead of falling through to German.
QString LocalizedTitle::text(const QString &localeName) const {
    const QString name = localeName.isEmpty() ? QLocale().name() : localeName;
    if (name.startsWith(QLatin1String("zh")))
        return zh;
    if (name.startsWith(QLatin1String("en")) || name.startsWith(QLatin1String("fr")) || name == QLatin1String("C"))
        return en;
    return de;
}

QStringList AssetStickerPackDef::itemIds() const {
    if (groups.isEmpty())
        return items;
    QStringList out;
    for (const AssetStickerGroupDef &g : groups)
        out << g.itemIds;
    return out;
}

// The 70 hosted images come first, then the 12 icon stickers, 82 items in all. A hosted image
// already carries this pack's id through its hostPackId, so both sorts agree in packId.
StickerPack stickersPack() {
    StickerPack p;
    p.id = QStringLiteral("builtin.stickers");
    p.title = kStickersTitle;
    p.icon = glyph(0xEA22);
    p.kind = PackKind::stickers;
    p.items = hostedAssetStickerSpecs();
    for (const IconRow &r : kIconStickers) {
        Json extras = Json::object();
        extras["tint_color"] = r.tint;
        p.items.append(spec(r.id, r.category, glyph(r.cp), std::move(extras), p.id));
    }
    return p;
}

// Optional entries are left out of the extras, not set to null, where the row has nullptr.
// "stamp-cn-linggan" gets the shape "circle", the text position "center" and its text but no icon;
// "stamp-label" gets a mirrored icon but no text.
StickerPack stampsPack() {
    StickerPack p;
    p.id = QStringLiteral("builtin.stamps");
    p.title = LocalizedTitle{QStringLiteral("Stamps"), QStringLiteral("印章"), QStringLiteral("Stempel")};
    p.icon = glyph(0xEF76);
    p.kind = PackKind::stamps;
    for (const StampRow &r : kStamps) {
        Json extras = Json::object();
        // Some stamps have a glyph too, and this entry is what keeps them from counting as icon
        // stickers.
        extras["render"] = "stamp";
        extras["stamp_border"] = true;
        extras["tint_color"] = r.tint;
        extras["stamp_shape"] = r.shape;
        if (r.textPos)
            extras["stamp_text_pos"] = r.textPos;
        if (r.text)
            extras["text"] = r.text;
        if (r.ink)
            extras["stamp_ink"] = r.ink;
        // A code point of 0 must become an empty optional: a StickerGlyph with code point 0 would
        // still count as an icon that is present.
        p.items.append(spec(r.id, StickerCategory::basic,
                            r.cp ? std::optional<StickerGlyph>(glyph(r.cp, r.mirrors)) : std::nullopt, std::move(extras),
                            p.id));
    }
    return p;
}

// Tapes have no icon; colour and pattern describe them. "tape-pink-hearts" gets the colour
// "#F8BBD0" and the pattern "hearts".
StickerPack tapePack() {
    StickerPack p;
    p.id = QStringLiteral("builtin.tape");
    p.title = LocalizedTitle{QStringLiteral("Tape"), QStringLiteral("胶带"), QStringLiteral("Tape")};
    p.icon = glyph(0xF108);
    p.kind = PackKind::tape;
    for (const auto &r : kTapes) {
        Json extras = Json::object();
        extras["render"] = "tape";
        extras["tape_color"] = r[1];
        extras["tape_pattern"] = r[2];
        p.items.append(spec(r[0], StickerCategory::basic, std::nullopt, std::move(extras), p.id));
    }
    return p;
}

// All four notes share one mirrored glyph and have null extras. What tells them apart is the
// resource id, from which stickyNoteColorForResourceId() finds the background, so a changed id
// here needs the same change there.
StickerPack stickyNotesPack() {
    StickerPack p;
    p.id = QStringLiteral("builtin.stickyNotes");
    p.title = LocalizedTitle{QStringLiteral("Sticky Notes"), QStringLiteral("便签"), QStringLiteral("Haftnotizen")};
    p.icon = glyph(0xF1FC, true);
    p.kind = PackKind::stickyNotes;
    for (const char *id : {"sticky-note-yellow", "sticky-note-pink", "sticky-note-green", "sticky-note-blue"})
        p.items.append(spec(id, StickerCategory::stickyNote, glyph(0xF1FC, true), Json(), p.id));
    return p;
}

// Gives five packs: the four fixed ones and Inky, the only definition without a host. The order
// matters to the registry, which keeps the first spec of a repeated id and leaves packs of equal
// score in this order.
QList<StickerPack> buildBuiltInPacks() {
    QList<StickerPack> out{stickersPack(), stampsPack(), tapePack(), stickyNotesPack()};
    out << buildAssetStickerPacks();
    return out;
}

// Built on first use and kept for the life of the process, so references to its definitions stay
// valid.
const QList<AssetStickerPackDef> &kAssetStickerPacks() {
    static const QList<AssetStickerPackDef> packs = makeAssetPacks();
    return packs;
}

// Makes one spec per id, in the order of the definition, with no icon; the picture's file is found
// by the id, through assetPathForStickerResourceId().
QList<StickerSpec> assetSpecs(const AssetStickerPackDef &def) {
    QList<StickerSpec> out;
    const QString packId = def.hostPackId.value_or(def.id);
    const auto make = [&](const QString &id, const std::optional<StickerGroup> &g) {
        // nlohmann reads a list of pairs that start with a text as an object, so this is
        // {"render":"asset"} and passes the object test in spec(). The id follows separately
        // because it is a QString here.
        StickerSpec s = spec("", def.defaultCategory, std::nullopt, Json{{"render", "asset"}}, packId);
        s.resourceId = id;
        s.group = g;
        out.append(std::move(s));
    };
    if (def.groups.isEmpty()) {
        for (const QString &id : def.items)
            make(id, std::nullopt);
    } else {
        for (const AssetStickerGroupDef &g : def.groups)
            for (const QString &id : g.itemIds)
                make(id, g.group);
    }
    return out;
}

QList<StickerPack> buildAssetStickerPacks() {
    QList<StickerPack> out;
    for (const AssetStickerPackDef &def : kAssetStickerPacks()) {
        // A hosted definition is already part of its host's items; a pack for it here would show
        // its images twice.
        if (def.hostPackId)
            continue;
        StickerPack p;
        p.id = def.id;
        p.title = def.title;
        p.icon = def.icon;
        p.kind = PackKind::stickers;
        p.items = assetSpecs(def);
        p.isBuiltIn = true;
        out.append(std::move(p));
    }
    return out;
}

QList<StickerSpec> hostedAssetStickerSpecs() {
    QList<StickerSpec> out;
    for (const AssetStickerPackDef &def : kAssetStickerPacks())
        if (def.hostPackId == QStringLiteral("builtin.stickers"))
            out << assetSpecs(def);
    return out;
}

// insert() overwrites, so if two definitions had the same id the later folder would win, while the
// registry keeps the first spec; ids must therefore be unique across definitions.
const QHash<QString, QString> &assetDirById() {
    static const QHash<QString, QString> dirs = [] {
        QHash<QString, QString> out;
        for (const AssetStickerPackDef &def : kAssetStickerPacks())
            for (const QString &id : def.itemIds())
                out.insert(id, def.assetDir);
        return out;
    }();
    return dirs;
}

// "ink-cat-happy" gives "assets/decorations/inky/ink-cat-happy.quendeco"; "sticker-heart" gives
// nothing, since icon stickers have no file. The path is only put together, not checked to exist.
std::optional<QString> assetPathForStickerResourceId(const QString &resourceId) {
    const auto it = assetDirById().constFind(resourceId);
    if (it == assetDirById().cend())
        return std::nullopt;
    return *it + QLatin1Char('/') + resourceId + QStringLiteral(".quendeco");
}

QHash<QString, int> assetPackDefaultScores() {
    QHash<QString, int> out;
    for (const AssetStickerPackDef &def : kAssetStickerPacks())
        if (!def.hostPackId)
            out.insert(def.id, def.defaultScore);
    return out;
}

StickerPack buildMaterialLibraryPack(const QList<StickerSpec> &items) {
    StickerPack p;
    p.id = kMaterialLibraryPackId;
    p.title = LocalizedTitle{QStringLiteral("Material Library"), QStringLiteral("素材库"), QStringLiteral("Materialbibliothek")};
    p.icon = glyph(0xE431);
    p.kind = PackKind::stickers;
    p.items = items;
    // False keeps the user's images out of builtInResourceIdsByKind().
    p.isBuiltIn = false;
    return p;
}

// Leaves icon, extras and group unset. The id is taken as given, without a check of its prefix.
StickerSpec specFromMaterialItemId(const QString &resourceId) {
    StickerSpec s;
    s.resourceId = resourceId;
    s.category = StickerCategory::basic;
    s.packId = kMaterialLibraryPackId;
    return s;
}

} // namespace zd
