/*
 * Pins down the built-in sticker catalogue: the order and size of the packs, chosen entries with
 * their extras, asset paths, and the titles of the user's library pack. Many checks go by position
 * or by exact JSON text, so adding, moving or reordering entries or keys means updating the
 * numbers and strings here. The last test goes through the glyphs that packs and placeholders name
 * and looks each one up in the icon font files, whose folder comes from an environment variable.
 */
#include "core/stickers/sticker_pack.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

TEST(StickerPacks, BuiltInPacksInOrderWithTheirCounts) {
    const QList<StickerPack> packs = buildBuiltInPacks();
    QStringList ids;
    QList<qsizetype> counts;
    for (const StickerPack &p : packs) {
        ids << p.id;
        counts << p.items.size();
        EXPECT_TRUE(p.isBuiltIn) << p.id.toStdString();
        for (const StickerSpec &s : p.items)
            EXPECT_EQ(s.packId, p.id) << s.resourceId.toStdString();
    }
    EXPECT_EQ(ids, (QStringList{"builtin.stickers", "builtin.stamps", "builtin.tape", "builtin.stickyNotes", "builtin.inky"}));
    // The first pack's 82 items are 70 grouped images followed by 12 icon stickers, at positions
    // 70 to 81.
    EXPECT_EQ(counts, (QList<qsizetype>{82, 34, 13, 4, 12}));
}

TEST(StickerPacks, StickersPackHostsTheGroupedImagesFirst) {
    const StickerPack p = stickersPack();
    for (int i = 0; i < 70; ++i) {
        const StickerSpec &s = p.items[i];
        EXPECT_EQ(s.category, StickerCategory::mood);
        EXPECT_FALSE(s.icon);
        // Checked with ASSERT because the next line dereferences it; a missing value would
        // otherwise be undefined behaviour.
        ASSERT_TRUE(s.defaultExtras);
        EXPECT_EQ(s.defaultExtras->dump(), R"({"render":"asset"})");
        ASSERT_TRUE(s.group);
    }
    EXPECT_EQ(p.items[0].resourceId, "fl-smiling-face-with-hearts");
    EXPECT_EQ(p.items[0].group->id, "fluent.faces");
    // Positions 69 and 70 are the border between the images and the icon stickers, so these checks
    // catch an image added or lost before it.
    EXPECT_EQ(p.items[69].group->id, "fluent.celebrate");
    EXPECT_EQ(p.items[70].resourceId, "sticker-heart");
    EXPECT_EQ(p.items[70].icon->codePoint, 0xE87Eu);
    EXPECT_EQ(p.items[70].defaultExtras->dump(), R"({"tint_color":"#E53935"})");
    EXPECT_EQ(p.items[81].resourceId, "sticker-cross");
}

TEST(StickerPacks, StampAndTapeExtras) {
    const StickerPack stamps = stampsPack();
    EXPECT_EQ(stamps.items[3].resourceId, "stamp-cn-linggan");
    EXPECT_EQ(stamps.items[3].defaultExtras->dump(),
              R"({"render":"stamp","stamp_border":true,"tint_color":"#E65100","stamp_shape":"circle","stamp_text_pos":"center","text":"灵感"})");
    const StickerSpec &label = stamps.items[23];
    EXPECT_EQ(label.resourceId, "stamp-label");
    // Tests that the icon is there before reading its mirrors flag.
    EXPECT_TRUE(label.icon && label.icon->mirrors);
    EXPECT_EQ(stamps.items.last().defaultExtras->dump(),
              R"({"render":"stamp","stamp_border":true,"tint_color":"#9E2B25","stamp_shape":"square","stamp_ink":"intaglio"})");
    const StickerPack tape = tapePack();
    EXPECT_EQ(tape.items[9].resourceId, "tape-pink-hearts");
    EXPECT_EQ(tape.items[9].defaultExtras->dump(), R"({"render":"tape","tape_color":"#F8BBD0","tape_pattern":"hearts"})");
    // Sticky notes carry no extras in their spec; their colours are filled in when
    // buildDecorationFromSpec() makes the record. Naming the items member directly keeps the
    // temporary pack alive for the whole loop.
    for (const StickerSpec &s : stickyNotesPack().items) {
        EXPECT_FALSE(s.defaultExtras);
        EXPECT_EQ(s.category, StickerCategory::stickyNote);
    }
}

TEST(StickerPacks, AssetPathsAndScores) {
    EXPECT_EQ(assetPathForStickerResourceId("fl-pencil"), QStringLiteral("assets/decorations/fluent/fl-pencil.quendeco"));
    EXPECT_EQ(assetPathForStickerResourceId("ink-cat-angry"), QStringLiteral("assets/decorations/inky/ink-cat-angry.quendeco"));
    // Icon stickers are drawn from the font and library items come from the user, so neither has
    // an asset path.
    EXPECT_FALSE(assetPathForStickerResourceId("sticker-heart"));
    EXPECT_FALSE(assetPathForStickerResourceId("user-0b0e6f0c-1f59-4b61-9d0f-6a8a3e2a4b11"));
    EXPECT_EQ(assetPackDefaultScores(), (QHash<QString, int>{{"builtin.inky", 0}}));
    EXPECT_EQ(assetDirById().size(), 82);
    EXPECT_EQ(stickerCategoryText(StickerCategory::stickyNote), "StickerCategory.stickyNote");
}

TEST(StickerPacks, MaterialLibraryPack) {
    const StickerPack empty = buildMaterialLibraryPack();
    EXPECT_EQ(empty.id, "user.library");
    EXPECT_TRUE(empty.items.isEmpty());
    EXPECT_FALSE(empty.isBuiltIn);
    EXPECT_EQ(empty.title.text("de_DE"), "Materialbibliothek");
    EXPECT_EQ(empty.title.text("zh_CN"), "素材库");
    // French has no title of its own here, so the English one is used.
    EXPECT_EQ(empty.title.text("fr_FR"), "Material Library");
    const StickerSpec s = specFromMaterialItemId("user-abc");
    EXPECT_EQ(s.packId, QStringLiteral("user.library"));
    EXPECT_FALSE(s.icon);
    EXPECT_FALSE(s.defaultExtras);
}

#include "core/stickers/sticker_decorations.h"

#include <QDir>
#include <QRawFont>

// Every glyph a pack or the placeholder table names is in both faces of the icon font the
// set-up script makes, so no sticker is drawn as a box.
TEST(StickerPacks, EveryGlyphIsInTheIconFontFaces) {
    // An unset variable fails the test instead of skipping it, so a missing font set-up cannot go
    // unnoticed.
    const QString dir = qEnvironmentVariable("ZD_ICON_FONTS_DIR");
    ASSERT_FALSE(dir.isEmpty());
    for (const char *file : {"MaterialSymbolsOutlined.ttf", "MaterialSymbolsOutlinedFilled.ttf"}) {
        const QRawFont font(QDir(dir).filePath(QString::fromLatin1(file)), 24);
        ASSERT_TRUE(font.isValid()) << file;
        // A control: if the font claimed to support any character asked for, the loop at the end
        // would prove nothing.
        EXPECT_FALSE(font.supportsCharacter(uint(0x4E2D))) << "a letter the icon font lacks";
        QList<StickerGlyph> glyphs;
        for (const StickerPack &p : buildBuiltInPacks()) {
            // The pack's own icon is drawn too, so it is checked along with those of its items.
            // Image stickers have no icon and are passed over.
            glyphs << p.icon;
            for (const StickerSpec &s : p.items)
                if (s.icon)
                    glyphs << *s.icon;
        }
        glyphs << buildMaterialLibraryPack().icon;
        // Placeholder icons are dereferenced without a check, so each placeholder spec must have
        // one.
        for (const StickerSpec &s : placeholderStickerSpecs())
            glyphs << *s.icon;
        // EXPECT keeps going after a miss, so one run lists each missing glyph with its file and
        // code point.
        for (const StickerGlyph &g : glyphs)
            EXPECT_TRUE(font.supportsCharacter(uint(g.codePoint))) << file << " U+" << std::hex << uint(g.codePoint);
    }
}
