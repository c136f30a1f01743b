// The launcher's font listing read ahead: handed over once, and only for the request it was
// read for, with exactly the faces the font library lists itself; and the default family
// resolved ahead to the family Qt draws it with.
#include "font_listing.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>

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

TEST(LauncherFontListing, ResolvesTheDefaultFamilyAheadAsQtDrawsIt) {
    ASSERT_EQ(zd_fonts_open("libfontconfig.so.1"), 1);
    zd_fonts_read();

    const char *resolved = zd_fonts_resolved_family(ZD_FONTS_FAMILY_AHEAD);
    ASSERT_NE(resolved, nullptr);
    EXPECT_EQ(std::string(resolved), QFontInfo(QFont(QStringLiteral(ZD_FONTS_FAMILY_AHEAD))).family().toStdString());
    // Only the family resolved ahead has an answer.
    EXPECT_EQ(zd_fonts_resolved_family("Serif"), nullptr);
    EXPECT_EQ(zd_fonts_resolved_family(nullptr), nullptr);

    zd_fonts_release();
}

namespace {

// Qt's rendering request for a face as it makes it: family, the face's file and index, pixel size.
FcPattern *madeRequest(const char *family, const FcChar8 *file, int index, double pixelSize) {
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family));
    FcPatternAddString(pattern, FC_FILE, file);
    FcPatternAddInteger(pattern, FC_INDEX, index);
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, pixelSize);
    return pattern;
}

// The same with the configuration's substitutions and defaults, by the library itself.
FcPattern *faceRequest(const char *family, const FcChar8 *file, int index, double pixelSize) {
    FcPattern *pattern = madeRequest(family, file, index, pixelSize);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    return pattern;
}

} // namespace

TEST(LauncherFontListing, HandsEachFaceMatchOverOnceForItsOwnRequest) {
    ASSERT_EQ(zd_fonts_open("libfontconfig.so.1"), 1);
    zd_fonts_read();
    // The default family's face at the default size (the first text) and its bold face at
    // twice that size (the start-up splash's product name).
    const struct {
        const char *name;
        int weight; // -1: the family's default face
        double pixelSize;
    } cases[] = {
        {"default face", -1, ZD_FONTS_PIXEL_SIZE_AHEAD},
        {"bold face", FC_WEIGHT_BOLD, ZD_FONTS_BOLD_PIXEL_SIZE_AHEAD},
    };
    ASSERT_EQ(zd_fonts_holds_face_match(), 2);
    const char *family = zd_fonts_resolved_family(ZD_FONTS_FAMILY_AHEAD);
    ASSERT_NE(family, nullptr);
    int held = 2;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The face the family is drawn with; of another weight, the resolved family's face of it.
        FcPattern *generic = FcPatternCreate();
        FcPatternAddString(generic, FC_FAMILY,
                           reinterpret_cast<const FcChar8 *>(c.weight >= 0 ? family : ZD_FONTS_FAMILY_AHEAD));
        if (c.weight >= 0)
            FcPatternAddInteger(generic, FC_WEIGHT, c.weight);
        FcConfigSubstitute(nullptr, generic, FcMatchPattern);
        FcDefaultSubstitute(generic);
        FcResult result = FcResultNoMatch;
        FcPattern *face = FcFontMatch(nullptr, generic, &result);
        ASSERT_NE(face, nullptr);
        FcChar8 *file = nullptr;
        int index = 0;
        ASSERT_EQ(FcPatternGetString(face, FC_FILE, 0, &file), FcResultMatch);
        FcPatternGetInteger(face, FC_INDEX, 0, &index);

        // Another size is matched by the library and leaves the answers where they are.
        FcPattern *larger = faceRequest(family, file, index, c.pixelSize + 1);
        FcPattern *largerMatch = zd_fonts_match(nullptr, larger, &result);
        FcPattern *largerExpected = FcFontMatch(nullptr, larger, &result);
        EXPECT_TRUE(FcPatternEqual(largerMatch, largerExpected));
        EXPECT_EQ(zd_fonts_holds_face_match(), held);

        // Qt's own request is substituted exactly as the library does it, another size too.
        FcPattern *request = faceRequest(family, file, index, c.pixelSize);
        FcPattern *made = madeRequest(family, file, index, c.pixelSize);
        const int ahead = zd_fonts_substituted_ahead();
        EXPECT_EQ(zd_fonts_substitute(nullptr, made, FcMatchPattern), FcTrue);
        EXPECT_EQ(zd_fonts_substituted_ahead(), ahead + 1);
        FcDefaultSubstitute(made);
        EXPECT_TRUE(FcPatternEqual(made, request));
        FcPattern *madeLarger = madeRequest(family, file, index, c.pixelSize + 1);
        EXPECT_EQ(zd_fonts_substitute(nullptr, madeLarger, FcMatchPattern), FcTrue);
        FcDefaultSubstitute(madeLarger);
        EXPECT_TRUE(FcPatternEqual(madeLarger, larger));
        EXPECT_EQ(zd_fonts_substituted_ahead(), ahead + 1);

        // The request itself takes its answer, the library's own answer to it, once.
        FcPattern *expected = FcFontMatch(nullptr, request, &result);
        result = FcResultNoMatch;
        FcPattern *handed = zd_fonts_match(nullptr, made, &result);
        EXPECT_EQ(result, FcResultMatch);
        EXPECT_TRUE(FcPatternEqual(handed, expected));
        EXPECT_EQ(zd_fonts_holds_face_match(), --held);
        FcPattern *again = zd_fonts_match(nullptr, request, &result);
        EXPECT_TRUE(FcPatternEqual(again, expected));

        // Once handed over, the library substitutes the request itself.
        FcPattern *madeAgain = madeRequest(family, file, index, c.pixelSize);
        EXPECT_EQ(zd_fonts_substitute(nullptr, madeAgain, FcMatchPattern), FcTrue);
        FcDefaultSubstitute(madeAgain);
        EXPECT_TRUE(FcPatternEqual(madeAgain, request));
        EXPECT_EQ(zd_fonts_substituted_ahead(), ahead + 1);

        for (FcPattern *p : {generic, face, larger, largerMatch, largerExpected, request, made, madeLarger, madeAgain,
                             expected, handed, again})
            FcPatternDestroy(p);
    }
    zd_fonts_release();
}
