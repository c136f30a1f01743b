#include "core/typography/body_font.h"

#include <QFont>
#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace zd;
using folivane::QxQuotePolicy;

namespace {

struct FontCase {
    std::optional<int> level;
    std::optional<QString> family;
    QString expectedFamily;
    QStringList expectedFallback;
    QxQuotePolicy expectedPolicy;
};

TEST(BodyFont, FamilyFallbackAndPolicyByLevel) {
    const QStringList sans{"daveruznotesSans"};
    const QStringList latin{"daveruznotesLatin", "daveruznotesSans"};
    const QxQuotePolicy none{false, std::nullopt}, prop{true, std::nullopt}, cjk{true, QStringLiteral("daveruznotesSans")};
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
        EXPECT_EQ(qxBodyFontFamilyFor(c.level, c.family), c.expectedFamily);
        EXPECT_EQ(qxBodyFontFallbackFor(c.level, c.family), c.expectedFallback);
        EXPECT_EQ(qxQuotePolicyFor(c.level, c.family), c.expectedPolicy);
    }
}

TEST(BodyFont, PolicyFromAFinishedStyle) {
    folivane::TextStyle sansStyle;
    sansStyle.fontFamilyFallback = QStringList{"daveruznotesSans"};
    folivane::TextStyle latinStyle;
    latinStyle.fontFamilyFallback = QStringList{"daveruznotesLatin", "daveruznotesSans"};
    folivane::TextStyle emptyList;
    emptyList.fontFamilyFallback = QStringList{};
    EXPECT_EQ(qxQuotePolicyForStyle(sansStyle), (QxQuotePolicy{true, std::nullopt}));
    EXPECT_EQ(qxQuotePolicyForStyle(latinStyle), (QxQuotePolicy{true, QStringLiteral("daveruznotesSans")}));
    EXPECT_EQ(qxQuotePolicyForStyle(emptyList), (QxQuotePolicy{true, std::nullopt}));
    EXPECT_EQ(qxQuotePolicyForStyle(folivane::TextStyle{}), (QxQuotePolicy{true, std::nullopt}));
    EXPECT_EQ(qxQuotePolicyForStyle(std::nullopt), (QxQuotePolicy{true, std::nullopt}));
    EXPECT_NE(qxQuotePolicyForStyle(std::nullopt), qxQuotePolicyFor(std::nullopt, std::nullopt));
}

// Quotation marks beside CJK text take the policy's CJK family; beside Latin text they get
// the proportional-width feature; without the proportional flag one run covers all.
TEST(BodyFont, QuotationMarksBesideCjkText) {
    folivane::TextStyle base;
    base.fontFamily = qxBodyFontFamilyFor(2, std::nullopt);
    base.fontFamilyFallback = qxBodyFontFallbackFor(2, std::nullopt);
    const QString text = QStringLiteral("他说“你好”and “hi”");
    std::vector<folivane::TextRunSpan> spans;
    folivane::qxAddQuoteAwareTextRun(spans, text, 0, int(text.size()), base, qxQuotePolicyFor(2, std::nullopt));
    QString joined;
    int cjkMarks = 0, proportionalMarks = 0;
    for (const auto &s : spans) {
        joined += s.text;
        if (s.text == QStringLiteral("“") || s.text == QStringLiteral("”")) {
            if (s.style.fontFamily == QStringLiteral("daveruznotesSans")) ++cjkMarks;
            else if (s.style.hasFeature(QStringLiteral("pwid"), 1)) ++proportionalMarks;
        }
    }
    EXPECT_EQ(joined, text);
    EXPECT_EQ(cjkMarks, 2) << "the marks around 你好";
    EXPECT_EQ(proportionalMarks, 2) << "the marks around hi take the proportional width";

    spans.clear();
    folivane::qxAddQuoteAwareTextRun(spans, text, 0, int(text.size()), base, qxQuotePolicyFor(std::nullopt, std::nullopt));
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans.front().style, base);

    // Level 1: proportional without a CJK family: marks beside CJK text keep the base style.
    spans.clear();
    folivane::qxAddQuoteAwareTextRun(spans, text, 0, int(text.size()), base, qxQuotePolicyFor(1, std::nullopt));
    int featured = 0;
    for (const auto &s : spans)
        if (s.style.hasFeature(QStringLiteral("pwid"), 1)) ++featured;
    EXPECT_EQ(featured, 2);
    for (const auto &s : spans) EXPECT_NE(s.style.fontFamily, QStringLiteral("daveruznotesSans")) << s.text.toStdString();
}

QString faceOf(const QString &text, const QStringList &families) {
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(20);
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const auto runs = layout.glyphRuns();
    return runs.isEmpty() ? QString() : runs.front().rawFont().familyName().toLower();
}

TEST(BodyFont, FamiliesResolveByScript) {
    qxRegisterBodyFontFamilies();
    qxRegisterBodyFontFamilies();
    const QStringList latin = qxBodyFontFallbackFor(2, std::nullopt);
    const QStringList sans = qxBodyFontFallbackFor(std::nullopt, std::nullopt);
    EXPECT_EQ(faceOf(QStringLiteral("Body"), latin), QStringLiteral("noto sans"));
    EXPECT_TRUE(faceOf(QStringLiteral("中文"), latin).startsWith(QStringLiteral("noto sans cjk")))
        << faceOf(QStringLiteral("中文"), latin).toStdString();
    EXPECT_TRUE(faceOf(QStringLiteral("Body"), sans).startsWith(QStringLiteral("noto sans cjk")))
        << faceOf(QStringLiteral("Body"), sans).toStdString();
    EXPECT_TRUE(faceOf(QStringLiteral("中文"), sans).startsWith(QStringLiteral("noto sans cjk")));
}

} // namespace
