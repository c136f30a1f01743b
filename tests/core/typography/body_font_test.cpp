#include "core/typography/body_font.h"
#include "core/diagnostics/diagnostic_log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QFont>
#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace zd;
using folivane::QuotePolicy;

namespace {

struct FontCase {
    std::optional<int> level;
    std::optional<QString> family;
    QString expectedFamily;
    QStringList expectedFallback;
    QuotePolicy expectedPolicy;
};

TEST(BodyFont, FamilyFallbackAndPolicyByLevel) {
    const QStringList sans{"daveruznotesSans"};
    const QStringList latin{"daveruznotesLatin", "daveruznotesSans"};
    const QuotePolicy none{false, std::nullopt}, prop{true, std::nullopt}, cjk{true, QStringLiteral("daveruznotesSans")};
    const FontCase cases[] = {
        {std::nullopt, std::nullopt, "daveruznotesSans", sans, none},
        {0, QString(), "daveruznotesSans", sans, none},
        {1, QStringLiteral("   "), "daveruznotesSans", sans, prop},
        {2, QStringLiteral("System Default"), "daveruznotesLatin", latin, cjk},
        {4, QStringLiteral(" 系统默认 "), "daveruznotesLatin", latin, cjk},
        {2, QStringLiteral("Systemstandard"), "daveruznotesLatin", latin, cjk},
        {4, QStringLiteral(" Georgia"), " Georgia", sans, prop},
        {std::nullopt, QStringLiteral("Georgia"), "Georgia", sans, none},
        {2, QStringLiteral("system default"), "system default", sans, prop},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("level %1 family [%2]")
                         .arg(c.level ? *c.level : -1)
                         .arg(c.family ? *c.family : QStringLiteral("none"))
                         .toStdString());
        EXPECT_EQ(bodyFontFamilyFor(c.level, c.family), c.expectedFamily);
        EXPECT_EQ(bodyFontFallbackFor(c.level, c.family), c.expectedFallback);
        EXPECT_EQ(quotePolicyFor(c.level, c.family), c.expectedPolicy);
    }
}

TEST(BodyFont, PolicyFromAFinishedStyle) {
    folivane::TextStyle sansStyle;
    sansStyle.fontFamilyFallback = QStringList{"daveruznotesSans"};
    folivane::TextStyle latinStyle;
    latinStyle.fontFamilyFallback = QStringList{"daveruznotesLatin", "daveruznotesSans"};
    folivane::TextStyle emptyList;
    emptyList.fontFamilyFallback = QStringList{};
    EXPECT_EQ(quotePolicyForStyle(sansStyle), (QuotePolicy{true, std::nullopt}));
    EXPECT_EQ(quotePolicyForStyle(latinStyle), (QuotePolicy{true, QStringLiteral("daveruznotesSans")}));
    EXPECT_EQ(quotePolicyForStyle(emptyList), (QuotePolicy{true, std::nullopt}));
    EXPECT_EQ(quotePolicyForStyle(folivane::TextStyle{}), (QuotePolicy{true, std::nullopt}));
    EXPECT_EQ(quotePolicyForStyle(std::nullopt), (QuotePolicy{true, std::nullopt}));
    EXPECT_NE(quotePolicyForStyle(std::nullopt), quotePolicyFor(std::nullopt, std::nullopt));
}

// Quotation marks beside CJK text take the policy's CJK family; beside Latin text they get
// the proportional-width feature; without the proportional flag one run covers all.
TEST(BodyFont, QuotationMarksBesideCjkText) {
    folivane::TextStyle base;
    base.fontFamily = bodyFontFamilyFor(2, std::nullopt);
    base.fontFamilyFallback = bodyFontFallbackFor(2, std::nullopt);
    const QString text = QStringLiteral("他说“你好”and “hi”");
    std::vector<folivane::TextRunSpan> spans;
    folivane::addQuoteAwareTextRun(spans, text, 0, int(text.size()), base, quotePolicyFor(2, std::nullopt));
    QString joined;
    int cjkMarks = 0, proportionalMarks = 0;
    for (const auto &s : spans) {
        joined += s.text;
        if (s.text == QStringLiteral("“") || s.text == QStringLiteral("”")) {
            if (s.style->fontFamily == QStringLiteral("daveruznotesSans")) ++cjkMarks;
            else if (s.style->hasFeature(QStringLiteral("pwid"), 1)) ++proportionalMarks;
        }
    }
    EXPECT_EQ(joined, text);
    EXPECT_EQ(cjkMarks, 2) << "the marks around 你好";
    EXPECT_EQ(proportionalMarks, 2) << "the marks around hi take the proportional width";

    spans.clear();
    folivane::addQuoteAwareTextRun(spans, text, 0, int(text.size()), base, quotePolicyFor(std::nullopt, std::nullopt));
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans.front().style, base);

    // Level 1: proportional without a CJK family: marks beside CJK text keep the base style.
    spans.clear();
    folivane::addQuoteAwareTextRun(spans, text, 0, int(text.size()), base, quotePolicyFor(1, std::nullopt));
    int featured = 0;
    for (const auto &s : spans)
        if (s.style->hasFeature(QStringLiteral("pwid"), 1)) ++featured;
    EXPECT_EQ(featured, 2);
    for (const auto &s : spans) EXPECT_NE(s.style->fontFamily, QStringLiteral("daveruznotesSans")) << s.text.toStdString();
}

struct LaidOutRun {
    QString family;
    QString style;
    double advance = 0; // of the first glyph, in pixels
};

// The face the font system sets `text` in for a font with these families, and the advance of
// its first glyph: what a layout of body text actually uses.
LaidOutRun laidOut(const QString &text, const QStringList &families, bool bold = false, bool italic = false) {
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(20);
    font.setBold(bold);
    font.setItalic(italic);
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const auto runs = layout.glyphRuns();
    if (runs.isEmpty())
        return {};
    const QGlyphRun &run = runs.front();
    const auto advances = run.rawFont().advancesForGlyphIndexes(run.glyphIndexes().mid(0, 1));
    return {run.rawFont().familyName(), run.rawFont().styleName(), advances.isEmpty() ? 0 : advances.front().x()};
}

// The app's families are set in their own faces, made beside the application: Latin text in the
// Latin faces (bold and italic ones included), CJK text through the Sans family's substitutes
// (the installed Noto Sans CJK faces), and a quotation mark in the Sans family full width,
// the CJK form its role beside CJK text needs.
TEST(BodyFont, FamiliesAreSetInTheirOwnFaces) {
    const BodyFontRegistration &faces = registerBodyFontFamilies();
    ASSERT_TRUE(faces.sans) << "folder " << faces.folder.toStdString();
    ASSERT_TRUE(faces.latin);
    EXPECT_EQ(&registerBodyFontFamilies(), &faces) << "registered once";
    const QStringList latin = bodyFontFallbackFor(2, std::nullopt);
    const QStringList sans = bodyFontFallbackFor(std::nullopt, std::nullopt);
    const struct {
        const char *label;
        QString text;
        QStringList families;
        bool bold;
        bool italic;
        QString family;
        QString style;
    } cases[] = {
        {"Latin text, Latin list", QStringLiteral("Body"), latin, false, false, kBodyLatinFamily, QStringLiteral("Regular")},
        {"bold Latin text", QStringLiteral("Body"), latin, true, false, kBodyLatinFamily, QStringLiteral("Bold")},
        {"italic Latin text", QStringLiteral("Body"), latin, false, true, kBodyLatinFamily, QStringLiteral("Italic")},
        {"CJK text, Latin list", QStringLiteral("中文"), latin, false, false, QStringLiteral("Noto Sans CJK SC"), {}},
        {"Latin text, Sans list", QStringLiteral("Body"), sans, false, false, kBodySansFamily, QStringLiteral("Regular")},
        {"bold Latin text, Sans list", QStringLiteral("Body"), sans, true, false, kBodySansFamily, QStringLiteral("Bold")},
        {"CJK text, Sans list", QStringLiteral("中文"), sans, false, false, QStringLiteral("Noto Sans CJK SC"), {}},
        {"a custom family first", QStringLiteral("中文"), {QStringLiteral("DejaVu Serif"), kBodySansFamily}, false, false,
         QStringLiteral("Noto Sans CJK SC"), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const LaidOutRun run = laidOut(c.text, c.families, c.bold, c.italic);
        EXPECT_EQ(run.family, c.family);
        if (!c.style.isEmpty()) {
            EXPECT_EQ(run.style, c.style);
        }
    }
    // The quotation mark: full width in the Sans face, narrower in the Latin one.
    const LaidOutRun sansQuote = laidOut(QStringLiteral("“"), {kBodySansFamily});
    const LaidOutRun latinQuote = laidOut(QStringLiteral("“"), {kBodyLatinFamily});
    EXPECT_EQ(sansQuote.family, kBodySansFamily);
    EXPECT_NEAR(sansQuote.advance, 20, 0.5);
    EXPECT_EQ(latinQuote.family, kBodyLatinFamily);
    EXPECT_LT(latinQuote.advance, 12);
}

// Without faces in the folders the families are unavailable and each missing face is logged;
// registering from the application's folders again brings them back.
TEST(BodyFont, MissingFacesAreLoggedAndReportedUnavailable) {
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const int before = int(DiagnosticLog::instance().entries().size());
    const BodyFontRegistration none = registerBodyFontFaces({empty.path()});
    EXPECT_FALSE(none.sans);
    EXPECT_FALSE(none.latin);
    EXPECT_TRUE(none.folder.isEmpty());
    const QStringList entries = DiagnosticLog::instance().entries();
    ASSERT_GT(entries.size(), before);
    EXPECT_TRUE(entries.back().contains(QStringLiteral("Body font"))) << entries.back().toStdString();

    // A folder with only the Sans face: the Latin family is missing and logged.
    QTemporaryDir sansOnly;
    const BodyFontRegistration all = registerBodyFontFaces(bodyFontFolderCandidates());
    ASSERT_TRUE(all.sans && all.latin);
    ASSERT_TRUE(QFile::copy(QDir(all.folder).filePath(kBodySansRegularFile), QDir(sansOnly.path()).filePath(kBodySansRegularFile)));
    const BodyFontRegistration partial = registerBodyFontFaces({empty.path(), sansOnly.path()});
    EXPECT_EQ(partial.folder, sansOnly.path());
    EXPECT_TRUE(partial.sans);
    EXPECT_FALSE(partial.latin);
    EXPECT_TRUE(DiagnosticLog::instance().entries().back().contains(kBodyLatinFamily))
        << DiagnosticLog::instance().entries().back().toStdString();

    const BodyFontRegistration again = registerBodyFontFaces(bodyFontFolderCandidates());
    EXPECT_TRUE(again.sans);
    EXPECT_TRUE(again.latin);
    EXPECT_EQ(laidOut(QStringLiteral("Body"), {kBodyLatinFamily}).family, kBodyLatinFamily);
}

} // namespace
