/*
 * Checks how the font cache loads asset fonts, resolves a family and variant to a font, and builds
 * a font set with fallbacks. The first tests run on small fonts made in memory: a fake reader
 * serves and counts the assets, a fake finder knows one system family, and results are compared by
 * reference with what cached() holds under a key. The fixture tests at the end share one cache and
 * one set built from the installed fonts, and look at the families Qt lays text out with and the
 * fonts a written PDF embeds. These need the fonts and the pdffonts tool installed.
 */
#include "export/typography/pdf_font_cache.h"
#include "export/typography/pdf_font_metrics.h"
#include "export/typography/pdf_qt_fonts.h"
#include "pdf_font_test_fonts.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QGlyphRun>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRawFont>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextLayout>

#include <atomic>
#include <map>
#include <memory>

namespace zd {
namespace {

// The position in this list sets the ascender of the fake font: the first path gets 701,
// Inter-Regular as the fifth gets 705, the last 708. Reordering changes which font has which
// metrics.
const QStringList kAssetPaths{
    "assets/fonts/NotoSansSC-Regular.ttf", "assets/fonts/NotoSansSC-Bold.ttf", "assets/fonts/NotoEmoji-Regular.ttf",
    "assets/fonts/NotoSans-Regular.ttf",   "assets/fonts/Inter-Regular.ttf",   "assets/fonts/Inter-Bold.ttf",
    "assets/fonts/Inter-Italic.ttf",       "assets/fonts/Inter-BoldItalic.ttf"};

// Asset files made in memory, each a font of its own with its own ascender so they differ.
struct FakeAssets {
    // Held by shared pointer so that the reader handed to a cache and the test look at the same
    // map and counter, also after this struct is copied or gone.
    std::shared_ptr<std::map<QString, QByteArray>> files = std::make_shared<std::map<QString, QByteArray>>();
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);

    explicit FakeAssets(QStringList missing = {}) {
        int ascender = 700;
        for (const QString &path : kAssetPaths) {
            // Raised before the missing check, so a font keeps its number whichever others are
            // left out: the emoji font has 703 with or without the bold CJK font at 702.
            ++ascender;
            if (missing.contains(path)) continue;
            test::TestFontSpec spec;
            spec.ascender = ascender;
            spec.advances = {500, 600};
            spec.cmap = {{U'A', 1}};
            (*files)[path] = test::makeTestFont(spec);
        }
    }
    // The lambda copies the two shared pointers instead of holding on to this struct, so it may
    // outlive it.
    PdfFontAssetReader reader() const {
        return [files = files, reads = reads](const QString &path) -> std::optional<PdfFontFile> {
            // Counted before the lookup, so a request for a path that isn't there counts as a read
            // too.
            ++*reads;
            const auto it = files->find(path);
            if (it == files->end()) return std::nullopt;
            return PdfFontFile{it->second, 0};
        };
    }
};

// A system font finder that knows one family, with a file written to a temporary folder.
struct FakeSystem {
    // Deletes the folder with the struct, so a FakeSystem has to live as long as fonts may still
    // be loaded from its path.
    QTemporaryDir dir;
    QString georgiaPath;
    FakeSystem() {
        georgiaPath = dir.filePath("Georgia.ttf");
        // Closed, and so written out in full, when the constructor ends; the path is handed out
        // only after that.
        QFile f(georgiaPath);
        f.open(QIODevice::WriteOnly);
        test::TestFontSpec spec;
        spec.advances = {500};
        f.write(test::makeTestFont(spec));
    }
    PdfSystemFontFinder finder() const {
        const QString path = georgiaPath;
        // A coroutine lambda keeps its captures in the closure object and takes the family by
        // reference. As nothing is awaited here, both are read at once; adding a co_await would
        // require them to outlive the suspension.
        return [path](const QString &family, const FontVariant &) -> QCoro::Task<std::optional<QString>> {
            // Matches the exact spelling and ignores the variant, so bold Georgia gets the same
            // file while "georgia" gets none.
            if (family == QLatin1String("Georgia")) co_return path;
            co_return std::nullopt;
        };
    }
};

// Returns a cache whose initialize() has finished, which the tests rely on when they ask for the
// asset fonts directly. Without a finder argument no system font can be found; latin decides
// whether the Inter family may be used.
std::unique_ptr<PdfFontCache> initialized(const FakeAssets &assets, PdfSystemFontFinder finder = {}, bool latin = true) {
    auto cache = std::make_unique<PdfFontCache>(assets.reader(), std::move(finder), latin);
    test::wait(cache->initialize());
    return cache;
}

TEST(PdfFontCache, InitializeLoadsTheAssetFontsOnceAndASecondCallThrows) {
    FakeAssets assets;
    auto cache = initialized(assets);
    EXPECT_EQ(cache->defaultSerif()->kind(), PdfFont::Kind::standard);
    EXPECT_EQ(static_cast<const PdfStandardFont &>(*cache->defaultSans()).baseName(), "Helvetica");
    EXPECT_EQ(static_cast<const PdfStandardFont &>(*cache->defaultMono()).baseName(), "Courier");
    ASSERT_TRUE(cache->cjkRegularFont());
    // The same font object is held under two keys, the short name and the full asset path.
    EXPECT_EQ(cache->cached("NotoSansSC-Regular"), cache->cjkRegularFont());
    EXPECT_EQ(cache->cached("assets/fonts/NotoSansSC-Regular.ttf"), cache->cjkRegularFont());
    EXPECT_NE(cache->cjkBoldFont(), cache->cjkRegularFont());
    EXPECT_TRUE(cache->emojiFont());
    EXPECT_TRUE(cache->latinFont());
    // Two CJK weights, the emoji font and the Latin font. The Inter faces aren't read yet, which
    // is why loading Inter-Bold below raises the count to 5.
    EXPECT_EQ(*assets.reads, 4);
    const PdfFontRef serif = cache->defaultSerif();
    EXPECT_THROW(test::wait(cache->initialize()), std::logic_error);
    EXPECT_EQ(cache->defaultSerif(), serif);
    EXPECT_EQ(*assets.reads, 4) << "a second initialisation loads nothing";
    // Each asset is read once per path.
    const auto first = test::wait(cache->loadFromAsset("assets/fonts/Inter-Bold.ttf"));
    const auto second = test::wait(cache->loadFromAsset("assets/fonts/Inter-Bold.ttf"));
    EXPECT_EQ(first, second);
    EXPECT_EQ(*assets.reads, 5);
}

TEST(PdfFontCache, FailedAssetsFallBackAlongTheStandBys) {
    {
        FakeAssets assets({"assets/fonts/NotoSansSC-Bold.ttf"});
        auto cache = initialized(assets);
        // The bold slot holds the regular font itself, not a second copy, and that identity is
        // what keeps it from being listed twice among the fallbacks below.
        EXPECT_EQ(cache->cjkBoldFont(), cache->cjkRegularFont());
        EXPECT_EQ(test::wait(cache->tryLoadFont("Noto Sans SC", kBoldUpright)), cache->cjkRegularFont());
        const auto set = test::wait(cache->buildFontSet("Georgia", "Georgia", "Menlo"));
        // Latin, CJK (held once), emoji.
        ASSERT_EQ(set.fallbacks.size(), 3);
        // Compares the font data by address rather than the references: without a system finder
        // Georgia isn't found, and the fallbacks may then be wrapped with other metrics. A wrapper
        // is a new object but shares the bytes of the font it wraps.
        const auto bytesOf = [](const PdfFontRef &f) { return static_cast<const PdfTtfFont &>(*f).bytes().constData(); };
        EXPECT_EQ(bytesOf(set.fallbacks[0]), bytesOf(cache->latinFont()));
        EXPECT_EQ(bytesOf(set.fallbacks[1]), bytesOf(cache->cjkRegularFont()));
        EXPECT_EQ(bytesOf(set.fallbacks[2]), bytesOf(cache->emojiFont()));
    }
    {
        FakeAssets assets({"assets/fonts/NotoSansSC-Bold.ttf", "assets/fonts/NotoSansSC-Regular.ttf"});
        auto cache = initialized(assets);
        // With both CJK files gone the plain getter gives null, while tryLoadFont() and
        // cjkRegular() still give a font to draw with, the default sans.
        EXPECT_FALSE(cache->cjkBoldFont());
        EXPECT_EQ(test::wait(cache->tryLoadFont("PingFang SC", kBoldUpright)), cache->defaultSans());
        EXPECT_EQ(cache->cjkRegular(), cache->defaultSans());
    }
}

// Which font a family and variant resolve to, named by the key it is cached under.
TEST(PdfFontCache, FamiliesResolveByTheRules) {
    FakeAssets assets;
    FakeSystem system;
    auto cache = initialized(assets, system.finder());
    struct Case {
        const char *family;
        FontVariant variant;
        // A null pointer stands for the system file. Its path lies in a temporary folder and isn't
        // known when the table is written.
        const char *expected;  // cache key, "" = none
    };
    // The Inter rows show that outer spaces and letter case don't matter. The CJK rows show that a
    // serif, Japanese or foreign CJK family lands on the one CJK face, and that only the weight
    // counts there: regular italic gives the regular file, bold italic the bold one.
    const Case cases[] = {
        {"  Inter ", kRegularUpright, "assets/fonts/Inter-Regular.ttf"},
        {"INTER", kBoldItalic, "assets/fonts/Inter-BoldItalic.ttf"},
        {"DaveruzNotesLatin", kBoldUpright, "assets/fonts/Inter-Bold.ttf"},
        {"daveruznotesLatin", kRegularItalic, "assets/fonts/Inter-Italic.ttf"},
        {"Noto Serif JP", kRegularUpright, "NotoSansSC-Regular"},
        {"Noto Sans SC", kBoldUpright, "NotoSansSC-Bold"},
        {"NotoSansSC", kRegularItalic, "NotoSansSC-Regular"},
        {"Microsoft YaHei", kBoldItalic, "NotoSansSC-Bold"},
        {"SimSun", kRegularUpright, "NotoSansSC-Regular"},
        {"PingFang SC", kRegularUpright, "NotoSansSC-Regular"},
        {"Noto Sans", kRegularUpright, "NotoSans-Regular"},
        {"Noto Sans", kBoldUpright, ""},        // no bold Noto Sans asset; no system file either
        {"Notorious", kRegularUpright, ""},     // "noto" without a CJK mark
        {"Georgia", kBoldUpright, nullptr},     // the system file
        {"georgia", kRegularUpright, ""},       // the system finder is asked with the family as written
        {"Source Serif Pro", kRegularUpright, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.family);
        const auto font = test::wait(cache->tryLoadFont(c.family, c.variant));
        // The null pointer has to be tested first, as the next branch reads through it.
        if (!c.expected) {
            EXPECT_TRUE(font);
            EXPECT_EQ(font, cache->cached(system.georgiaPath));
        } else if (!*c.expected) {
            EXPECT_FALSE(font);
        } else {
            // Needed next to the comparison, since two null references would compare equal and a
            // failed load could pass.
            EXPECT_TRUE(font);
            EXPECT_EQ(font, cache->cached(c.expected));
        }
    }
}

TEST(PdfFontCache, AskingForTheLatinFaceKeepsItForLaterFontSets) {
    FakeAssets assets;
    FakeSystem system;
    auto cache = initialized(assets, system.finder());
    const PdfFontRef latin = cache->latinFont();
    ASSERT_TRUE(latin);
    // The second round asks again after the face has been handed out once, so a request that
    // replaced or dropped the held font would show.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(test::wait(cache->tryLoadFont("Noto Sans", kRegularUpright)), latin);
        EXPECT_EQ(cache->latinFont(), latin);
    }
    const auto set = test::wait(cache->buildFontSet("Georgia", "Georgia", "Menlo"));
    // Finding it by reference works because the body resolves to the system's Georgia here; with
    // Inter as body the fallbacks would be wrapped objects.
    EXPECT_TRUE(set.fallbacks.contains(latin));
}

TEST(PdfFontCache, DefaultThemeSetsBodyInInterWithClampedFallbacksAndCodeInTheCjkFace) {
    FakeAssets assets;
    auto cache = initialized(assets);
    const auto set = test::wait(cache->buildFontSet("Source Serif Pro", "Roboto", "JetBrains Mono"));
    EXPECT_EQ(set.bodyRegular, cache->cached("assets/fonts/Inter-Regular.ttf"));
    EXPECT_EQ(set.bodyBold, cache->cached("assets/fonts/Inter-Bold.ttf"));
    EXPECT_EQ(set.bodyItalic, cache->cached("assets/fonts/Inter-Italic.ttf"));
    EXPECT_EQ(set.bodyBoldItalic, cache->cached("assets/fonts/Inter-BoldItalic.ttf"));
    EXPECT_EQ(set.headingRegular, set.bodyRegular);
    EXPECT_EQ(set.headingBold, set.bodyBold);
    EXPECT_EQ(set.mono, cache->cjkRegularFont()) << "never the Latin asset family for code";
    EXPECT_EQ(set.monoBold, cache->cjkBoldFont());
    ASSERT_EQ(set.fallbacks.size(), 4);
    // The fake fonts differ in ascender, 705 for Inter-Regular against 701 to 704 for the four
    // fallbacks, so equal values can only come from the clamping.
    const auto inter = pdfFontAscentDescentEm(set.bodyRegular);
    for (const auto &fallback : set.fallbacks) {
        ASSERT_EQ(fallback->kind(), PdfFont::Kind::clampedMetrics);
        EXPECT_EQ(pdfFontAscentDescentEm(fallback), inter);
    }
}

TEST(PdfFontCache, SystemBodyFontKeepsTheFallbacksUnclamped) {
    FakeAssets assets;
    FakeSystem system;
    auto cache = initialized(assets, system.finder());
    const auto set = test::wait(cache->buildFontSet("Georgia", "Georgia", "JetBrains Mono"));
    EXPECT_EQ(set.bodyRegular, cache->cached(system.georgiaPath));
    // The order matters as well as the content: Latin, regular CJK, bold CJK, emoji. Comparing
    // references also shows that no font was wrapped.
    const QList<PdfFontRef> plain{cache->latinFont(), cache->cjkRegularFont(), cache->cjkBoldFont(), cache->emojiFont()};
    EXPECT_EQ(set.fallbacks, plain);
}

TEST(PdfFontCache, WithoutTheLatinAssetFamilyInterEndsInTheCjkStandBys) {
    FakeAssets assets;
    // The fake assets still contain the Inter files, so it is the flag and not a failed read that
    // keeps Inter from resolving.
    auto cache = initialized(assets, {}, false);
    EXPECT_FALSE(test::wait(cache->tryLoadFont("Inter", kRegularUpright)));
    const auto set = test::wait(cache->buildFontSet("Inter", "Roboto", "JetBrains Mono"));
    EXPECT_EQ(set.bodyRegular, cache->cjkRegularFont());
    EXPECT_EQ(set.bodyBold, cache->cjkBoldFont());
    // There is no italic CJK face, so bold italic keeps its weight and loses the slant.
    EXPECT_EQ(set.bodyBoldItalic, cache->cjkBoldFont());
    EXPECT_EQ(set.headingRegular, cache->cjkRegularFont());
    EXPECT_EQ(set.mono, cache->cjkRegularFont());
    EXPECT_EQ(set.fallbacks[0]->kind(), PdfFont::Kind::trueType) << "not clamped without Inter as body";
}

// The installed fonts: which family each run of Latin, CJK, emoji and mixed text is drawn
// with, and that the PDF embeds every face it uses.
class PdfInstalledFonts : public ::testing::Test {
protected:
    // Runs once for the whole suite, so the large installed fonts are loaded a single time. The
    // cache must be initialised before a set is built from it.
    static void SetUpTestSuite() {
        s_cache = new PdfFontCache(readPdfFontAsset, {}, true);
        test::wait(s_cache->initialize());
        s_set = new PdfFontSet(test::wait(s_cache->buildFontSet("Source Serif Pro", "Roboto", "JetBrains Mono")));
    }
    static void TearDownTestSuite() {
        delete s_set;
        delete s_cache;
    }
    // Returns the families Qt really drew with, one entry per glyph run, rather than the family
    // the font asked for. A family can occur more than once: in "Tea 茶 🍵 “now”" the Latin text
    // stands on both sides of the others.
    static QStringList runFamilies(const QFont &font, const QString &text) {
        QTextLayout layout(text, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        QStringList families;
        for (const QGlyphRun &run : layout.glyphRuns()) families << run.rawFont().familyName();
        return families;
    }
    // Static because gtest makes a new fixture object for each test, while these two are shared by
    // the suite.
    static inline PdfFontCache *s_cache = nullptr;
    static inline PdfFontSet *s_set = nullptr;
};

TEST_F(PdfInstalledFonts, EveryAssetLoads) {
    EXPECT_TRUE(s_cache->latinFont());
    EXPECT_TRUE(s_cache->cjkRegularFont());
    EXPECT_TRUE(s_cache->cjkBoldFont());
    // A bold file that fails to load is replaced by the regular font, so a non-null bold font
    // alone wouldn't prove that the bold asset loaded.
    EXPECT_NE(s_cache->cjkBoldFont(), s_cache->cjkRegularFont());
    EXPECT_TRUE(s_cache->emojiFont()) << "the emoji outlines come from fonts-symbola";
    EXPECT_EQ(pdfQtFamily(s_set->bodyRegular), "Inter");
    EXPECT_EQ(pdfQtFamily(s_cache->cjkRegularFont()), "Noto Sans CJK SC");
    EXPECT_EQ(pdfQtFamily(s_cache->emojiFont()), "Symbola");
    EXPECT_EQ(pdfQtFamily(s_cache->latinFont()), "Noto Sans");
    EXPECT_EQ(pdfQtFamily(s_cache->defaultSerif()), "Nimbus Roman");
}

TEST_F(PdfInstalledFonts, RunsResolveAlongTheFallbacks) {
    const QFont body = pdfQtFont(s_set->bodyRegular, s_set->fallbacks, 11);
    const QFont code = pdfQtFont(s_set->mono, s_set->fallbacks, 10);
    struct Case {
        // Points at the body or code font declared above, which outlive the table.
        const QFont *font;
        QString text;
        QStringList families;
    };
    const Case cases[] = {
        {&body, "Plain Latin text", {"Inter"}},
        {&body, QString::fromUtf8("中文排版"), {"Noto Sans CJK SC"}},
        // Symbols the CJK face has come from it, as it stands before the emoji face.
        {&body, QString::fromUtf8("\u2603\u2602"), {"Noto Sans CJK SC"}},
        {&body, QString::fromUtf8("\U0001F600\U0001F680"), {"Symbola"}},
        {&body, QString::fromUtf8("Tea 茶 \U0001F375 “now”"), {"Inter", "Noto Sans CJK SC", "Symbola"}},
        {&body, QString::fromUtf8("Ελληνικά"), {"Inter"}},
        // A script none of the faces covers is left to the system's face for it, not dropped.
        {&body, QString::fromUtf8("देवनागरी"), {"Noto Sans Devanagari"}},
        {&code, QString::fromUtf8("int x; 数"), {"Noto Sans CJK SC"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QStringList got = runFamilies(*c.font, c.text);
        // Runs are compared as a set of families: duplicates go and both lists are sorted, so the
        // order of the runs isn't checked.
        got.removeDuplicates();
        QStringList want = c.families;
        got.sort();
        want.sort();
        EXPECT_EQ(got.join(", ").toStdString(), want.join(", ").toStdString());
    }
}

TEST_F(PdfInstalledFonts, PdfEmbedsEveryFaceItDrawsWith) {
    QTemporaryDir dir;
    const QString path = dir.filePath("fonts.pdf");
    {
        // The inner scope ends the painter and then the writer, in reverse order of declaration.
        // Only then is the file complete for pdffonts to read.
        QPdfWriter writer(path);
        QPainter painter(&writer);
        painter.setFont(pdfQtFont(s_set->bodyRegular, s_set->fallbacks, 11));
        painter.drawText(QPointF(200, 400), QString::fromUtf8("Latin 中文 \u2615 “quotes”"));
        // Takes the same fallback list as the regular text, yet the Chinese characters must now
        // come from the bold CJK face, as the expected names below show.
        painter.setFont(pdfQtFont(s_set->bodyBold, s_set->fallbacks, 11, kBoldUpright));
        painter.drawText(QPointF(200, 800), QString::fromUtf8("Bold 粗体"));
        painter.setFont(pdfQtFont(s_cache->defaultMono(), {}, 10));
        painter.drawText(QPointF(200, 1200), QStringLiteral("Courier text"));
    }
    QProcess pdffonts;
    pdffonts.start("pdffonts", {path});
    ASSERT_TRUE(pdffonts.waitForFinished(20000));
    // The first two lines are the column titles and the rule under them.
    const QStringList lines = QString::fromUtf8(pdffonts.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).mid(2);
    QStringList names;
    for (const QString &line : lines) {
        const QStringList cols = line.simplified().split(' ');
        ASSERT_GE(cols.size(), 7) << line.toStdString();
        names << cols[0];
        // name, type (two words), encoding, emb, sub, uni, id, gen
        EXPECT_EQ(cols[cols.size() - 5], "yes") << "not embedded: " << line.toStdString();
    }
    names.sort();
    // Subsets: the CJK faces alone are some 40 MB whole. (Qt names its subsets without the
    // six-letter tag, so pdffonts shows "sub" as no.)
    EXPECT_LT(QFileInfo(path).size(), 1024 * 1024);
    // Has to be kept in sorted order to match names. The match is exact, so an extra face fails
    // the test, and so does one face embedded twice.
    const QStringList expected{"Inter-Bold", "Inter-Regular", "NimbusMonoPS-Regular", "NotoSansCJKsc-Bold",
                               "NotoSansCJKsc-Regular", "Symbola"};
    EXPECT_EQ(names, expected);
}

} // namespace
} // namespace zd
