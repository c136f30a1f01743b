/*
 * Checks that the outlined and filled icon faces load from font folders, cover the glyphs that
 * screens draw, resolve names to code points, and degrade with a log line when files are missing
 * or wrong. Registering replaces the faces of the whole process, so the fixture puts the shipped
 * ones back before and after each test. Coverage is read from the raw font, while the difference
 * between outlined and filled is measured by drawing glyphs and counting dark pixels.
 */
#include "ui/common/material_icons.h"

#include "core/diagnostics/diagnostic_log.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zd;

namespace {

// Code points the screens draw: the tiles' kinds and marks, the password and recovery forms'
// icons, the toasts' and menus' icons.
constexpr char32_t kUsedCodePoints[] = {
    0xEF87, // note kind (filed under another code point by the font itself)
    0xF0BE, 0xE871, 0xE8AF, 0xEA19, 0xE742, 0xE41B, 0xE422, 0xE836, 0xF10D, 0xE899, 0xE8F5, // tiles
    0xE8F4, 0xE002, 0xE86C, 0xE000, 0xE73C, 0xE145, 0xE2C7, 0xE5CE, 0xE5CF,                 // vault forms
    0xE14D, 0xE877, 0xE161, 0xE8AD,                                                         // recovery key
};

// Dark pixels of one glyph drawn black on white at 48 px.
int inkOf(const QFont &font, char32_t codePoint) {
    // 64 px leaves a margin around a 48 px glyph, so that none of its ink is cut off.
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(image.rect(), Qt::AlignCenter, MaterialIcons::text(codePoint));
    // Painting has to end before the pixels are read.
    p.end();
    int ink = 0;
    // Antialiased edge pixels count only when darker than middle grey, which keeps the count close
    // to the area of the glyph.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ink += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    }
    return ink;
}

// A size in pixels, not points, keeps the ink counts independent of the screen's resolution.
QFont sized(const QString &family) {
    QFont f(family);
    f.setPixelSize(48);
    return f;
}

// Registration outlives a test, so a test that registers broken folders would otherwise leave the
// next one without icons.
class MaterialIconsTest : public ::testing::Test {
protected:
    void SetUp() override { MaterialIcons::registerFaces(MaterialIcons::fontFolderCandidates()); }
    // Later tests, and other suites in this executable, see the shipped faces again.
    void TearDown() override { MaterialIcons::registerFaces(MaterialIcons::fontFolderCandidates()); }
};

TEST_F(MaterialIconsTest, BothFacesRegisterFromTheBuildsFontFolder) {
    // SetUp already registered the faces but dropped the result. Registering again returns it, and
    // also shows that a repeat leaves both faces usable.
    const MaterialIcons::Registration r = MaterialIcons::registerFaces(MaterialIcons::fontFolderCandidates());
    ASSERT_FALSE(r.folder.isEmpty()) << "no icon font faces in " << qPrintable(MaterialIcons::fontFolderCandidates().join(", "));
    EXPECT_TRUE(r.outlined);
    EXPECT_TRUE(r.filled);
    EXPECT_TRUE(MaterialIcons::available());
    EXPECT_TRUE(MaterialIcons::filledAvailable());
    // Asks Qt's own database as well, so the flags are not merely trusted: the family names have
    // to match what the font files declare.
    const QStringList families = QFontDatabase::families();
    EXPECT_TRUE(families.contains(MaterialIcons::outlinedFamily()));
    EXPECT_TRUE(families.contains(MaterialIcons::filledFamily()));
    // The font the screens ask for resolves to the face itself, not to a substitute.
    EXPECT_EQ(QFontInfo(MaterialIcons::font(20)).family(), MaterialIcons::outlinedFamily());
    // QFontInfo reports the family that was matched, whereas QFont::family() would only echo the
    // name asked for.
    EXPECT_EQ(QFontInfo(MaterialIcons::font(20, true)).family(), MaterialIcons::filledFamily());
}

TEST_F(MaterialIconsTest, EveryGlyphTheScreensDrawIsInBothFaces) {
    // Without the filled face the family falls back to the outlined one, and the loop would check
    // the same face twice.
    ASSERT_TRUE(MaterialIcons::filledAvailable());
    for (const bool filled : {false, true}) {
        // A raw font is one physical face. Ordinary text drawing may borrow a missing glyph from
        // another font, which would hide a gap here.
        const QRawFont raw = QRawFont::fromFont(MaterialIcons::font(24, filled));
        ASSERT_TRUE(raw.isValid());
        ASSERT_EQ(raw.familyName(), filled ? MaterialIcons::filledFamily() : MaterialIcons::outlinedFamily());
        for (const char32_t cp : kUsedCodePoints)
            EXPECT_TRUE(raw.supportsCharacter(uint(cp))) << std::hex << uint(cp) << (filled ? " filled" : " outlined");
    }
}

TEST_F(MaterialIconsTest, NamesLookUpTheirCodePointsAndTheGlyphIsThere) {
    struct Case {
        const char *name;
        std::optional<char32_t> codePoint;
    };
    // Names must match whole and exactly: "Lock" differs only in case, "lock " only by a space,
    // and "visibility_" is the start of a real name. "aaa" and "zzz" try names near either end of
    // the alphabet.
    const Case cases[] = {
        {"lock", 0xE899},           {"visibility", 0xE8F4},  {"visibility_off", 0xE8F5}, {"push_pin", 0xF10D},
        {"account_tree", 0xE97A},   {"warning", 0xE002},     {"article", 0xEF42},        {"key", 0xE73C},
        {"Lock", std::nullopt},     {"", std::nullopt},      {"lock ", std::nullopt},    {"zzz", std::nullopt},
        {"aaa", std::nullopt},      {"visibility_", std::nullopt},
    };
    const QRawFont raw = QRawFont::fromFont(MaterialIcons::font(24));
    for (const Case &c : cases) {
        const auto found = MaterialIcons::codePoint(QString::fromLatin1(c.name));
        EXPECT_EQ(found, c.codePoint) << c.name;
        // Only found names have a glyph to look for; for the others the missing value is itself
        // the expected result.
        if (found) {
            EXPECT_TRUE(raw.supportsCharacter(uint(*found))) << c.name;
        }
    }
    // Non-Latin-1 text is no icon name.
    EXPECT_EQ(MaterialIcons::codePoint(QStringLiteral("lock\u00e9")), std::nullopt);
    // Neither a valid name followed by an accented letter nor a character beyond Latin-1 may be
    // cut down or converted into a match.
    EXPECT_EQ(MaterialIcons::codePoint(QStringLiteral("\u9501")), std::nullopt);
}

TEST_F(MaterialIconsTest, TheFilledFaceDrawsFilledGlyphs) {
    ASSERT_TRUE(MaterialIcons::filledAvailable());
    // A filled lock, pin and check circle carry far more ink than their outlines.
    for (const char32_t cp : {char32_t(0xE899), char32_t(0xF10D), char32_t(0xF0BE)}) {
        const int outlined = inkOf(sized(MaterialIcons::outlinedFamily()), cp);
        const int filled = inkOf(sized(MaterialIcons::filledFamily()), cp);
        // A floor for the outline: if both glyphs were almost blank, the ratio below could pass on
        // a handful of pixels.
        EXPECT_GT(outlined, 40) << std::hex << uint(cp);
        // Integer arithmetic: an outline of 100 dark pixels needs more than 150 in the filled
        // face. Both counts are printed on failure, since they depend on the rasteriser.
        EXPECT_GT(filled, outlined * 3 / 2) << std::hex << uint(cp) << ": " << std::dec << outlined << " vs " << filled;
    }
    // The same glyph in both faces is no filled variant: an eye stays an outline shape.
    EXPECT_GT(inkOf(sized(MaterialIcons::outlinedFamily()), 0xE8F4), 40);
}

TEST_F(MaterialIconsTest, MissingOrBrokenFacesAreLoggedAndScreensFallBack) {
    QTemporaryDir onlyOutlined;
    QTemporaryDir broken;
    QTemporaryDir empty;
    QTemporaryDir mislabelled;
    ASSERT_TRUE(onlyOutlined.isValid() && broken.isValid() && empty.isValid() && mislabelled.isValid());
    // Tells which candidate folder really holds the faces; the copies below are taken from there.
    const MaterialIcons::Registration shipped = MaterialIcons::registerFaces(MaterialIcons::fontFolderCandidates());
    ASSERT_FALSE(shipped.folder.isEmpty());
    ASSERT_TRUE(QFile::copy(QDir(shipped.folder).filePath(QString::fromLatin1(MaterialIcons::kOutlinedFile)),
                            onlyOutlined.filePath(QString::fromLatin1(MaterialIcons::kOutlinedFile))));
    // The outlined face under both names: the "filled" file holds the wrong family.
    for (const char *file : {MaterialIcons::kOutlinedFile, MaterialIcons::kFilledFile})
        ASSERT_TRUE(QFile::copy(QDir(shipped.folder).filePath(QString::fromLatin1(MaterialIcons::kOutlinedFile)),
                                mislabelled.filePath(QString::fromLatin1(file))));
    for (const char *file : {MaterialIcons::kOutlinedFile, MaterialIcons::kFilledFile}) {
        // The file object closes at the end of each pass, so the text is on disk before any face
        // is registered from this folder.
        QFile f(broken.filePath(QString::fromLatin1(file)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a font");
    }

    const QString outlinedFile = QString::fromLatin1(MaterialIcons::kOutlinedFile);
    const QString filledFile = QString::fromLatin1(MaterialIcons::kFilledFile);
    // One registration: the folders tried in order, the faces expected to load, and the texts
    // expected in the log.
    struct Case {
        const char *what;
        QStringList folders;
        bool outlined;
        bool filled;
        QStringList logged; // what the lines this registration logs must say
    };
    const QString unavailable = QStringLiteral("\"Material Symbols Outlined\" unavailable");
    // The last row shows that folders are not mixed. The empty one is passed over, the next holds
    // the outlined face and is chosen, and the filled face stays missing although the shipped
    // folder after it has one.
    const Case cases[] = {
        {"no such folder", {QStringLiteral("/nonexistent/zd-icon-fonts")}, false, false,
         {outlinedFile + QStringLiteral(" not found"), unavailable}},
        {"empty folder", {empty.path()}, false, false, {outlinedFile + QStringLiteral(" not found"), unavailable}},
        {"no folder at all", {}, false, false, {outlinedFile + QStringLiteral(" not found"), unavailable}},
        {"unreadable faces", {broken.path()}, false, false, {QStringLiteral("cannot load"), unavailable}},
        {"outlined face only", {onlyOutlined.path()}, true, false, {filledFile + QStringLiteral(" not found")}},
        {"filled file holding the outlined face", {mislabelled.path()}, true, false,
         {QStringLiteral("not \"Material Symbols Outlined Filled\"")}},
        {"first folder holding the faces wins", {empty.path(), onlyOutlined.path(), shipped.folder}, true, false,
         {filledFile + QStringLiteral(" not found")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString marker = QStringLiteral("--- %1").arg(QString::fromLatin1(c.what));
        // The log keeps the lines of earlier registrations, so a marker is written first and only
        // what follows it belongs to this case.
        DiagnosticLog::instance().record(marker);
        const MaterialIcons::Registration r = MaterialIcons::registerFaces(c.folders);
        EXPECT_EQ(r.outlined, c.outlined);
        EXPECT_EQ(r.filled, c.filled);
        EXPECT_EQ(MaterialIcons::available(), c.outlined);
        EXPECT_EQ(MaterialIcons::filledAvailable(), c.filled);
        // Faces from the previous registration must be gone from Qt's database too, or a screen
        // could still draw with a font reported as unavailable.
        const QStringList families = QFontDatabase::families();
        EXPECT_EQ(families.contains(MaterialIcons::outlinedFamily()), c.outlined);
        EXPECT_FALSE(families.contains(MaterialIcons::filledFamily()));
        // Filled glyphs fall back to the outlined face.
        EXPECT_EQ(MaterialIcons::family(true), MaterialIcons::outlinedFamily());
        // Every missing or broken face leaves a line in the diagnostics log.
        const QStringList entries = DiagnosticLog::instance().entries();
        // Walks back from the end and stops when the entry before `from` is the marker. With the
        // marker at index 7 of 10 entries, `from` ends at 8 and entries 8 and 9 are examined. The
        // match is on the end of the entry, which allows for a prefix.
        int from = int(entries.size());
        while (from > 0 && !entries[from - 1].endsWith(marker))
            --from;
        const QString logged = entries.mid(from).join(QLatin1Char('\n'));
        for (const QString &text : c.logged)
            EXPECT_TRUE(logged.contains(text)) << "missing \"" << qPrintable(text) << "\" in:\n" << qPrintable(logged);
    }

    // Back to the shipped faces: both draw again.
    const MaterialIcons::Registration again = MaterialIcons::registerFaces(MaterialIcons::fontFolderCandidates());
    // Earlier failures must not stick: after six broken or partial setups and more, a good folder
    // brings both faces back and ends the fallback.
    EXPECT_TRUE(again.outlined && again.filled);
    EXPECT_EQ(MaterialIcons::family(true), MaterialIcons::filledFamily());
}

} // namespace
