// The shared font services: one initialisation of the font cache (also for overlapping
// first calls), one font set per theme id, and font files found by family.
#include "export/theme/export_theme.h"
#include "export/typography/typography_service.h"
#include "pdf_font_test_fonts.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <map>

using namespace zd;

namespace {

const QStringList kAssets{"assets/fonts/NotoSansSC-Regular.ttf", "assets/fonts/NotoSansSC-Bold.ttf",
                          "assets/fonts/NotoEmoji-Regular.ttf",  "assets/fonts/NotoSans-Regular.ttf",
                          "assets/fonts/Inter-Regular.ttf",      "assets/fonts/Inter-Bold.ttf",
                          "assets/fonts/Inter-Italic.ttf",       "assets/fonts/Inter-BoldItalic.ttf"};

// Serves test fonts from memory and counts the requests. Both fields are shared pointers so that
// each copy of the reader works on the same map and adds to the same count that the test checks.
struct CountingAssets {
    std::shared_ptr<std::map<QString, QByteArray>> files = std::make_shared<std::map<QString, QByteArray>>();
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
    CountingAssets() {
        int ascender = 700;
        for (const QString &path : kAssets) {
            test::TestFontSpec spec;
            // Ascenders run from 701 for the first path to 708 for the eighth, so each path has a
            // font of its own.
            spec.ascender = ++ascender;
            spec.advances = {500, 600};
            spec.cmap = {{U'A', 1}};
            (*files)[path] = test::makeTestFont(spec);
        }
    }
    PdfFontAssetReader reader() const {
        return [files = files, reads = reads](const QString &path) -> std::optional<PdfFontFile> {
            // Counted before the lookup, so a request for an unknown path counts too.
            ++*reads;
            const auto it = files->find(path);
            if (it == files->end())
                return std::nullopt;
            return PdfFontFile{it->second, 0};
        };
    }
};

// The reader is made here, once, and carries the shared map and counter with it, so the factory
// keeps no reference to assets. The resolver argument goes unused.
TypographyService::CacheFactory factoryOf(const CountingAssets &assets) {
    return [reader = assets.reader()](FontResolver &) { return std::make_unique<PdfFontCache>(reader, PdfSystemFontFinder{}, true); };
}

} // namespace

TEST(TypographyService, OverlappingFirstCallsShareOneInitialisation) {
    CountingAssets assets;
    TypographyService service(factoryOf(assets));
    // A QCoro task starts running as soon as it is called, so the first initialisation is already
    // under way when the second is asked for.
    QCoro::Task<void> first = service.initialize();
    QCoro::Task<void> second = service.initialize();
    EXPECT_NO_THROW(test::wait(std::move(first)));
    EXPECT_NO_THROW(test::wait(std::move(second)));
    EXPECT_NO_THROW(test::wait(service.initialize()));
    EXPECT_TRUE(service.initialized());
    // Three calls cost four reads in all; running the initialisation again would raise the count.
    EXPECT_EQ(*assets.reads, 4);
}

TEST(TypographyService, OneFontSetPerThemeId) {
    CountingAssets assets;
    TypographyService service(factoryOf(assets));
    const ExportTheme &theme = ExportTheme::professional();
    // No initialize() comes first: loading fonts has to work without it.
    const auto a = test::wait(service.loadFontsForTheme(theme));
    const auto b = test::wait(service.loadFontsForTheme(theme));
    EXPECT_EQ(a, b);
    // Only the id differs from the theme above, so the id alone decides which font set comes back.
    ExportTheme other = theme.copyWith({.id = QStringLiteral("professional-editor:Inter:_:_")});
    EXPECT_NE(test::wait(service.loadFontsForTheme(other)), a);
    const auto pdf1 = test::wait(service.loadPdfFonts());
    const auto pdf2 = test::wait(service.loadPdfFonts());
    EXPECT_NE(pdf1, pdf2); // not cached
    EXPECT_TRUE(pdf1->bodyRegular);
}

TEST(FontVariantKey, KeysAndTexts) {
    // Both style and weight must be part of the key: regular and bold upright share the style and
    // would otherwise collide.
    EXPECT_TRUE(kRegularItalic.variantKey().endsWith(QStringLiteral("_italic")));
    EXPECT_NE(kRegularUpright.variantKey(), kBoldUpright.variantKey());
    EXPECT_EQ(fontVariantText(kBoldItalic), QStringLiteral("FontVariant(bold, italic)"));
    EXPECT_EQ(qHash(kBoldItalic), qHash(FontVariant{ExportFontWeight::bold, ExportFontStyle::italic}));
    EXPECT_FALSE(kRegularUpright.isBold());
    EXPECT_TRUE(kBoldUpright.isBold());
}

TEST(FontResolver, KnownPathsFirstHitCachedMissesLookAgain) {
    QTemporaryDir dir;
    const QString monaco = dir.filePath(QStringLiteral("Monaco.ttf"));
    int systemAsks = 0;
    // Monaco has two candidate paths, and neither file exists yet. The first call therefore goes
    // on to the system lookup, as does the call for a family without known paths.
    FontResolver resolver({{QStringLiteral("Monaco"), {dir.filePath(QStringLiteral("missing.ttf")), monaco}}},
                          [&](const QString &, const FontVariant &) -> std::optional<QString> {
                              ++systemAsks;
                              return std::nullopt;
                          });
    EXPECT_FALSE(test::wait(resolver.resolveFont(QStringLiteral("Monaco"), kRegularUpright)).has_value());
    EXPECT_FALSE(test::wait(resolver.resolveFont(QStringLiteral("Nowhere Sans"), kRegularUpright)).has_value());
    // Misses are not stored, which is what lets the file written next be found.
    EXPECT_EQ(resolver.cacheSize(), 0);
    QFile f(monaco);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // These bytes are no real font: the resolver goes by the file being there, not by its
    // contents.
    f.write("font");
    f.close();
    const auto found = test::wait(resolver.resolveFont(QStringLiteral("Monaco"), kBoldUpright));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->path, monaco);
    EXPECT_EQ(resolver.cacheSize(), 1);
    QFile::remove(monaco);
    EXPECT_EQ(test::wait(resolver.resolveFont(QStringLiteral("Monaco"), kBoldUpright))->path, monaco); // cached
    // Both asks come from the two early misses. Neither the hit on a known path nor the cached
    // answer reaches the system lookup.
    EXPECT_EQ(systemAsks, 2);
}

TEST(FontResolver, FontconfigServesOnlyTheExactFamily) {
    // Fontconfig's own matching offers a substitute for an unknown family, so the lookup has to
    // compare the family before it returns a path.
    EXPECT_FALSE(FontResolver::fontconfigLookup(QStringLiteral("No Such Family Qx"), kRegularUpright).has_value());
    EXPECT_FALSE(FontResolver::fontconfigLookup(QStringLiteral("  "), kRegularUpright).has_value());
    const std::optional<QString> dejavu = FontResolver::fontconfigLookup(QStringLiteral("DejaVu Sans"), kRegularUpright);
    // Comes after the two refusals, so those are still checked on a machine without the font.
    if (!dejavu)
        GTEST_SKIP() << "DejaVu Sans is not installed";
    EXPECT_TRUE(dejavu->contains(QStringLiteral("DejaVu")));
}
