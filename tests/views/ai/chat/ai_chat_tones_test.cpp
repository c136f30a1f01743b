/*
 * Pins the colours AiChatTones derives from just two inputs, a paper colour and an ink colour. A
 * tone is a mix of the two, so fraction 0 must give the paper and 1 the ink, with alpha mixed
 * along with the colour channels. The role table fixes the results for white paper with black ink,
 * and later cases cover translucent ink, near-black paper and the contrast of the status amber.
 * The objects share no state, so the cases can run in any order.
 */
#include "views/ai/chat/ai_chat_tones.h"

#include "theme/colors.h"

#include <gtest/gtest.h>

#include <functional>

using zd::AiChatTones;

namespace {

struct RoleCase {
    const char *name;
    std::function<QColor(const AiChatTones &)> role;
    QRgb expected;
};

// Pads to eight digits so alpha is always visible: 0x1F000000 prints as 1F000000, and a failure
// shows which channel differs.
QString hex(QRgb v) { return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')).toUpper(); }

} // namespace

TEST(AiChatTones, RolesOnWhitePaperWithBlackInk) {
    const AiChatTones t(QColor(0xFF, 0xFF, 0xFF), QColor(0, 0, 0));
    const RoleCase cases[] = {
        {"paperCardFill", &AiChatTones::paperCardFill, 0xFFF9F9F9},
        {"surfaceSunken", &AiChatTones::surfaceSunken, 0xFFF4F4F4},
        {"hairline", &AiChatTones::hairline, 0xFFE0E0E0},
        {"toolCardEdge", &AiChatTones::toolCardEdge, 0xFFD6D6D6},
        {"paperCardEdge", &AiChatTones::paperCardEdge, 0xFFD1D1D1},
        {"iconSecondary", &AiChatTones::iconSecondary, 0xFF808080},
        {"textSecondary", &AiChatTones::textSecondary, 0xFF575757},
        {"accent", &AiChatTones::accent, 0xFF424242},
        {"activeInk", &AiChatTones::activeInk, 0xDD000000},
        {"activeFill", &AiChatTones::activeFill, 0x1F000000},
        {"activeEdge", &AiChatTones::activeEdge, 0x47000000},
        {"selectionHighlight", &AiChatTones::selectionHighlight, 0x575B7553},
        {"paperCardShadow", &AiChatTones::paperCardShadow, 0x24000000},
        {"successFg", &AiChatTones::successFg, 0xFF506749},
        {"dangerFg", &AiChatTones::dangerFg, 0xFF9E3E35},
        {"successEdge", &AiChatTones::successEdge, 0xFFD1D8CF},
        {"dangerEdge", &AiChatTones::dangerEdge, 0xFFEACBC8},
        {"successBg", &AiChatTones::successBg, 0xFFEFF1EE},
        {"dangerBg", &AiChatTones::dangerBg, 0xFFF7EDEC},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hex(c.role(t).rgba()), hex(c.expected)) << c.name;
}

// When paper and ink are equal, every listed fraction must return that exact colour, so rounding
// in the mix may not shift a channel.
TEST(AiChatTones, EndsOfTheToneScaleAreThePaperAndTheInk) {
    const QColor paper(0xEF, 0xF3, 0xE8), ink(0x2A, 0x34, 0x20);
    const AiChatTones t(paper, ink);
    EXPECT_EQ(t.tone(0).rgba(), paper.rgba());
    EXPECT_EQ(t.tone(1).rgba(), ink.rgba());
    const AiChatTones same(ink, ink);
    for (double f : {0.0, 0.025, 0.12, 0.5, 0.74, 1.0})
        EXPECT_EQ(same.tone(f).rgba(), ink.rgba()) << f;
}

// Alpha runs from 255 down to 0 here: half way is 127.5, which rounds to 128, and the hairline
// keeps 224, matching its 0xE0 grey on white.
TEST(AiChatTones, TranslucentInkGivesTranslucentTones) {
    const AiChatTones t(QColor(255, 255, 255, 255), QColor(0, 0, 0, 0));
    EXPECT_EQ(t.tone(0.5).alpha(), 128);
    EXPECT_EQ(t.hairline().alpha(), 224);
}

TEST(AiChatTones, DarkPaperTakesWhiteActiveInkAndDarkAmber) {
    const AiChatTones t(QColor(0x12, 0x14, 0x10), QColor(0xEE, 0xEE, 0xEE));
    EXPECT_EQ(hex(t.activeInk().rgba()), hex(0xF2FFFFFF));
    EXPECT_EQ(hex(t.activeFill().rgba()), hex(0x1FFFFFFF));
    EXPECT_EQ(hex(t.activeEdge().rgba()), hex(0x47FFFFFF));
    // The dark amber already reads against near-black paper.
    EXPECT_EQ(hex(t.aiStatusOn().rgba()), hex(0xFFFFD54F));
}

// The first assertion proves the plain amber falls short of a 3.0 ratio on white; otherwise the
// darkening checks below would prove nothing.
TEST(AiChatTones, StatusAmberOnWhitePaperIsDarkenedKeepingItsHue) {
    const AiChatTones t(QColor(255, 255, 255), QColor(0, 0, 0));
    const QColor amber = QColor::fromRgba(AiChatTones::kAmberLight);
    const QColor on = t.aiStatusOn();
    ASSERT_LT(zd::contrastRatio(amber, Qt::white), 3.0);
    EXPECT_GE(zd::contrastRatio(on, Qt::white), 3.0);
    EXPECT_LT(on.lightnessF(), amber.lightnessF());
    EXPECT_NEAR(on.hslHueF(), amber.hslHueF(), 0.01);
}
