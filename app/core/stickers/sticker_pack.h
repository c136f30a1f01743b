#pragma once
// Sticker packs: the built-in icon stickers, stamps, tapes and sticky notes, the packs of
// packaged sticker images, and the pack of the user's material library. A pack's items are
// StickerSpec records; a chosen spec becomes a decoration (sticker_decorations.h).
#include "core/decorations/decoration.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace zd {

enum class StickerCategory { basic, mood, season, stickyNote };
enum class PackKind { stickers, stamps, tape, stickyNotes };

// "StickerCategory." + the value name.
QString stickerCategoryText(StickerCategory category);

// The icon font's two static faces (made at set-up from npm's Material Symbols): glyphs
// drawn outlined come from the first, filled ones from the second.
inline const QString kStickerOutlinedFamily = QStringLiteral("Material Symbols Outlined");
inline const QString kStickerFilledFamily = QStringLiteral("Material Symbols Outlined Filled");
inline QString stickerGlyphFamily(bool outline) { return outline ? kStickerOutlinedFamily : kStickerFilledFamily; }

// A glyph of the Material Symbols Outlined icon font.
struct StickerGlyph {
    char32_t codePoint = 0;
    // Follows the text direction (drawn mirrored in right-to-left text).
    bool mirrors = false;
    QString fontFamily = kStickerOutlinedFamily;
    bool operator==(const StickerGlyph &o) const { return codePoint == o.codePoint && mirrors == o.mirrors; }
};

// A title in the interface's language: Chinese for Chinese, English for English and
// French, German for every other language.
struct LocalizedTitle {
    QString en;
    QString zh;
    QString de;
    // `localeName` as QLocale names it ("zh_CN", "en_US", "de_DE"); the default locale when empty.
    QString text(const QString &localeName = {}) const;
};

struct StickerGroup {
    QString id;
    LocalizedTitle title;
};

struct StickerSpec {
    QString resourceId;
    std::optional<StickerGlyph> icon;
    StickerCategory category = StickerCategory::basic;
    // Null when the sticker has none.
    DecorationExtras defaultExtras;
    std::optional<QString> packId;
    std::optional<StickerGroup> group;
};

struct StickerPack {
    QString id;
    LocalizedTitle title;
    StickerGlyph icon;
    PackKind kind = PackKind::stickers;
    QList<StickerSpec> items;
    bool isBuiltIn = true;
};

struct AssetStickerGroupDef {
    StickerGroup group;
    QStringList itemIds;
};

struct AssetStickerPackDef {
    QString id;
    QString assetDir;
    StickerGlyph icon;
    LocalizedTitle title;
    int defaultScore = 0;
    StickerCategory defaultCategory = StickerCategory::basic;
    QStringList items;
    QList<AssetStickerGroupDef> groups;
    std::optional<QString> hostPackId;

    // The flat items without groups, else every group's ids in group order.
    QStringList itemIds() const;
};

inline const QString kMaterialLibraryPackId = QStringLiteral("user.library");

StickerPack stickersPack();
StickerPack stampsPack();
StickerPack tapePack();
StickerPack stickyNotesPack();
// Stickers, stamps, tape and sticky notes, then the packaged packs that have a tab.
QList<StickerPack> buildBuiltInPacks();

const QList<AssetStickerPackDef> &kAssetStickerPacks();
QList<StickerPack> buildAssetStickerPacks();
QList<StickerSpec> assetSpecs(const AssetStickerPackDef &def);
// The stickers of every definition hosted by "builtin.stickers", in definition order.
QList<StickerSpec> hostedAssetStickerSpecs();
// Every packaged sticker id (hosted ones included) to its definition's asset folder.
const QHash<QString, QString> &assetDirById();
// The asset folder + "/" + id + ".quendeco" of a packaged sticker; nothing for any other id.
std::optional<QString> assetPathForStickerResourceId(const QString &resourceId);
// Pack id to default score, for the definitions that have a tab of their own.
QHash<QString, int> assetPackDefaultScores();

// The pack of the user's material library over the given stickers.
StickerPack buildMaterialLibraryPack(const QList<StickerSpec> &items = {});
// The sticker of a library image: its "user-" resource id, category basic, pack "user.library".
StickerSpec specFromMaterialItemId(const QString &resourceId);

} // namespace zd
