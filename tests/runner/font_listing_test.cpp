// The launcher's font listing read ahead: handed over once, and only for the request it was
// read for, with exactly the faces the font library lists itself.
#include "font_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Every face of `set`, as text, in order of the text (the library lists in no set order).
std::vector<std::string> faces(FcFontSet *set) {
    std::vector<std::string> out;
    if (!set)
        return out;
    for (int i = 0; i < set->nfont; ++i) {
        FcChar8 *text = FcNameUnparse(set->fonts[i]);
        out.emplace_back(text ? reinterpret_cast<const char *>(text) : "");
        FcStrFree(text);
    }
    FcFontSetDestroy(set);
    std::sort(out.begin(), out.end());
    return out;
}

// The request of Qt's font database, its properties added in its own order.
FcObjectSet *databaseProperties() {
    FcObjectSet *objects = FcObjectSetCreate();
    for (const char *name : {FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_SPACING, FC_FILE, FC_INDEX, FC_LANG,
                             FC_CHARSET, FC_FOUNDRY, FC_SCALABLE, FC_PIXEL_SIZE, FC_WIDTH, FC_FAMILYLANG,
                             FC_CAPABILITY})
        FcObjectSetAdd(objects, name);
    return objects;
}

} // namespace

TEST(LauncherFontListing, HandsTheListingReadAheadOverOnceForItsOwnRequest) {
    ASSERT_EQ(zd_fonts_open("libfontconfig.so.1"), 1);
    zd_fonts_read();
    ASSERT_EQ(zd_fonts_holds_listing(), 1);

    FcPattern *empty = FcPatternCreate();
    FcObjectSet *database = databaseProperties();
    const std::vector<std::string> expected = faces(FcFontList(nullptr, empty, database));
    ASSERT_FALSE(expected.empty());

    // Other requests are listed by the library and leave the listing where it is.
    FcObjectSet *familyOnly = FcObjectSetBuild(FC_FAMILY, static_cast<char *>(nullptr));
    EXPECT_EQ(faces(zd_fonts_list(nullptr, empty, familyOnly)), faces(FcFontList(nullptr, empty, familyOnly)));
    FcPattern *mono = FcPatternCreate();
    FcPatternAddInteger(mono, FC_SPACING, FC_MONO);
    EXPECT_EQ(faces(zd_fonts_list(nullptr, mono, database)), faces(FcFontList(nullptr, mono, database)));
    EXPECT_EQ(faces(zd_fonts_list(FcConfigGetCurrent(), empty, database)), expected);
    EXPECT_EQ(zd_fonts_holds_listing(), 1);

    // The database's own request takes it (the caller owns it), once; afterwards the library lists.
    EXPECT_EQ(faces(zd_fonts_list(nullptr, empty, database)), expected);
    EXPECT_EQ(zd_fonts_holds_listing(), 0);
    EXPECT_EQ(faces(zd_fonts_list(nullptr, empty, database)), expected);

    zd_fonts_release();
    FcObjectSetDestroy(familyOnly);
    FcObjectSetDestroy(database);
    FcPatternDestroy(mono);
    FcPatternDestroy(empty);
}
