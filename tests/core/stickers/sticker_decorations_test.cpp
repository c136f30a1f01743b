/*
 * Covers the step from a sticker's spec to the decoration record placed on a page, and the look-up
 * of icons by resource id. specOf() fetches a built-in spec from the registry,
 * buildDecorationFromSpec() turns it into the record to insert, and previewDecoration() makes a
 * variant for display. Many checks compare dumped JSON, so the order of keys is part of what they
 * fix.
 */
#include "core/stickers/sticker_decorations.h"
#include "core/stickers/sticker_pack_registry.h"

#include <QLocale>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

// An unknown id is reported by name, and the test goes on with an empty spec instead of reading an
// empty optional.
StickerSpec specOf(const char *id) {
    const auto s = StickerPackRegistry::instance().findSpecByResourceId(QString::fromLatin1(id));
    EXPECT_TRUE(s) << id;
    return s.value_or(StickerSpec{});
}

// saved is default-constructed before the constructor body runs, so it holds the default locale
// from before the change. The destructor puts it back even if a test leaves its block early.
struct LocaleScope {
    QLocale saved;
    explicit LocaleScope(const char *name) { QLocale::setDefault(QLocale(QString::fromLatin1(name))); }
    ~LocaleScope() { QLocale::setDefault(saved); }
};

} // namespace

TEST(StickerDecorations, StickyNoteBecomesTheRecordOfItsColour) {
    const Decoration d = buildDecorationFromSpec(specOf("sticky-note-pink"));
    EXPECT_EQ(d.toJson().dump(),
              R"({"id":"","kind":"sticky_note","resource_id":"sticky-note-pink","anchor":{"block_id":null,"rel":"free","dx":0.0,"dy":0.0},)"
              R"("transform":{"scale":1.0,"rotation":0.0,"z_index":0,"opacity":1.0},"locked":false,)"
              R"("extras":{"pack_id":"builtin.stickyNotes","bg_color":"#F8BBD0","text_color":"#212121","text":""}})");
    // A colour with no entry of its own falls back to yellow, #FFEB3B. The spec names no pack, so
    // pack_id is left out.
    StickerSpec odd;
    odd.resourceId = "sticky-note-purple";
    EXPECT_EQ(buildDecorationFromSpec(odd).extras->dump(), R"({"bg_color":"#FFEB3B","text_color":"#212121","text":""})");
}

TEST(StickerDecorations, IconStickerInsertAndPreview) {
    const StickerSpec heart = specOf("sticker-heart");
    const Decoration d = buildDecorationFromSpec(heart);
    EXPECT_EQ(d.kind, DecorationKind::sticker);
    EXPECT_EQ(d.extras->dump(), R"({"tint_color":"#E53935","pack_id":"builtin.stickers"})");
    // The preview has its own "preview-" id and no pack_id, which is added just for the record
    // that gets inserted.
    const Decoration p = previewDecoration(heart);
    EXPECT_EQ(p.id, "preview-sticker-heart");
    EXPECT_EQ(p.extras->dump(), R"({"tint_color":"#E53935"})");

    StickerSpec outlined = heart;
    outlined.defaultExtras = decorationExtrasWithStickerStyle(heart.defaultExtras, true);
    EXPECT_TRUE(decorationStickerIsOutline(buildDecorationFromSpec(outlined).extras));

    StickerSpec bare;
    bare.resourceId = "placeholder-heart";
    EXPECT_FALSE(buildDecorationFromSpec(bare).extras); // absent, not an empty map
}

TEST(StickerDecorations, DateStampGetsTheDayItIsInserted) {
    // The moment is passed in, so the expected text does not depend on the day the test runs. 5
    // March gives "03.05" in Chinese, padded with zeros, and "MAR 5" in English, without padding.
    const QDateTime fifthOfMarch(QDate(2026, 3, 5), QTime(10, 0));
    const StickerSpec date = specOf("stamp-date");
    {
        LocaleScope zh("zh_CN");
        EXPECT_EQ(stickerSpecInsertExtras(date, fifthOfMarch)["text"], "03.05");
    }
    {
        LocaleScope en("en_US");
        EXPECT_EQ(stickerSpecInsertExtras(date, fifthOfMarch)["text"], "MAR 5");
        EXPECT_EQ(buildDecorationFromSpec(date, fifthOfMarch).extras->find("text")->get<std::string>(), "MAR 5");
    }
    const StickerSpec todo = specOf("stamp-todo");
    // A stamp without a date gets its default extras back unchanged.
    EXPECT_EQ(stickerSpecInsertExtras(todo, fifthOfMarch), *todo.defaultExtras);
}

TEST(StickerDecorations, IconLookUps) {
    EXPECT_EQ(iconForResourceId("sticker-star")->codePoint, 0xF09Au);
    EXPECT_FALSE(iconForResourceId("fl-pencil")); // an image sticker
    EXPECT_EQ(iconForResourceId("placeholder-heart")->codePoint, 0xE87Eu);
    EXPECT_TRUE(iconForResourceId("sticky-note-blue")->mirrors);
    EXPECT_FALSE(iconForResourceId("nothing"));

    Decoration icon = buildDecorationFromSpec(specOf("sticker-star"));
    EXPECT_TRUE(isIconSticker(icon));
    // The extras decide as well: with the same resource id, a render of "sticker" still counts as
    // an icon sticker and "tape" does not.
    EXPECT_TRUE(isIconSticker(icon.copyWith({.extras = makeDecorationExtras(Json{{"render", "sticker"}})})));
    EXPECT_FALSE(isIconSticker(icon.copyWith({.extras = makeDecorationExtras(Json{{"render", "tape"}})})));
    EXPECT_FALSE(isIconSticker(buildDecorationFromSpec(specOf("tape-blue-stars"))));
    EXPECT_FALSE(isIconSticker(buildDecorationFromSpec(specOf("fl-pencil"))));
    EXPECT_FALSE(isIconSticker(buildDecorationFromSpec(specFromMaterialItemId("user-1"))));
    // Having an icon is not enough: the look-up above finds one for a sticky note, yet a sticky
    // note is no icon sticker.
    EXPECT_FALSE(isIconSticker(buildDecorationFromSpec(specOf("sticky-note-yellow"))));
}
