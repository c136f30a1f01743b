/*
 * Checks who gets to choose the source of writing suggestions, and that the AI section speaks the
 * interface language. The plain functions writingSourceOffered and writingSourceExplanation are
 * tested without a window. The chooser tests first open the section and then build a chooser on
 * the same state, with a made-up device answer, so a choice made in it can be read back through
 * s(). The language test opens the section once per locale and compares four of its texts.
 */
#include "ai_section_fixture.h"

#include "views/settings/ai_writing_source_chooser.h"

#include <QCheckBox>
#include <QPushButton>

namespace zd::test {
namespace {

TEST(WritingSource, IsOfferedOnlyWhereTheDevicesModelExists) {
    using R = OnDeviceAiUnavailableReason;
    const QList<QPair<R, bool>> cases = {{R::none, true},           {R::notEnabled, true},        {R::modelNotReady, true},
                                         {R::osTooOld, false},       {R::deviceNotEligible, false}, {R::platformUnsupported, false},
                                         {R::bridgeMissing, false}};
    // The capability counts as available only for the reason none, so notEnabled and modelNotReady
    // show that the offer does not simply follow that flag.
    for (const auto &[reason, offered] : cases)
        EXPECT_EQ(writingSourceOffered(OnDeviceAiCapability{reason == R::none, reason}), offered) << onDeviceReasonName(reason).toStdString();
    // No answer from the device yet counts as not offered.
    EXPECT_FALSE(writingSourceOffered(std::nullopt));
    EXPECT_EQ(writingSourceExplanation("service", R::none, AiTextLang::english), "Using your AI service.");
    EXPECT_EQ(writingSourceExplanation("auto", R::none, AiTextLang::english),
              "Using Apple Intelligence on this device. Your text stays here.");
    EXPECT_EQ(writingSourceExplanation("service", R::notEnabled, AiTextLang::german), "Dein KI-Dienst wird verwendet.");
}

// The chooser is a child of the section and also owned by the returned pointer. That works because
// the pointer is a local of the test: it dies before TearDown deletes the section, and a deleted
// child takes itself off its parent's list.
class WritingSourceChooser : public AiSectionFixture {
protected:
    std::unique_ptr<AiWritingSourceChooser> chooser(OnDeviceAiUnavailableReason reason,
                                                    std::optional<OnDeviceAiCapability> lastKnown = std::nullopt) {
        // Stands in for the question to the device and gives the wanted reason at once.
        auto query = [reason]() -> QCoro::Task<OnDeviceAiCapability> {
            co_return OnDeviceAiCapability{reason == OnDeviceAiUnavailableReason::none, reason};
        };
        // Inside the shown section: the chooser shows or hides itself.
        return std::make_unique<AiWritingSourceChooser>(section->state(), lastKnown, query, section.get());
    }
};

TEST_F(WritingSourceChooser, TheAnswerOfTheDeviceDecidesWhetherItShows) {
    open(aiOn());
    // The last known answer, notEnabled, would offer the choice, but the device now says osTooOld,
    // and that newer answer has to hide the chooser.
    auto tooOld = chooser(OnDeviceAiUnavailableReason::osTooOld,
                          OnDeviceAiCapability{false, OnDeviceAiUnavailableReason::notEnabled});
    EXPECT_TRUE(waitUntil([&] { return !tooOld->isVisible(); }));
    auto available = chooser(OnDeviceAiUnavailableReason::none);
    ASSERT_TRUE(waitUntil([&] { return available->isVisible(); }));
    EXPECT_EQ(available->findChild<QLabel *>("writingSuggestionExplanation")->text(),
              "Using Apple Intelligence on this device. Your text stays here.");
    auto *combo = available->findChild<QComboBox *>("writingSuggestionSource");
    EXPECT_EQ(combo->currentData().toString(), "auto");
    // Counted before the choice, since only a re-initialisation caused by the choice itself
    // matters here.
    const int reinitsBefore = int(reinits.size());
    choose(combo, "service");
    EXPECT_EQ(s().writingSuggestionSource, "service");
    EXPECT_EQ(int(reinits.size()), reinitsBefore);
    EXPECT_EQ(available->findChild<QLabel *>("writingSuggestionExplanation")->text(), "Using your AI service.");
}

// Here the model is not ready but the chooser still shows. The stored "service" differs from the
// "auto" seen in the test above, so the drop-down must really have read the setting.
TEST_F(WritingSourceChooser, WithSuggestionsOffItShowsTheStoredSourceButCannotChange) {
    AppSettings start = aiOn();
    start.aiGhostTextEnabled = false;
    start.writingSuggestionSource = "service";
    open(start);
    auto c = chooser(OnDeviceAiUnavailableReason::modelNotReady);
    ASSERT_TRUE(waitUntil([&] { return c->isVisible(); }));
    auto *combo = c->findChild<QComboBox *>("writingSuggestionSource");
    EXPECT_EQ(combo->currentData().toString(), "service");
    EXPECT_FALSE(combo->isEnabled());
}

} // namespace
} // namespace zd::test

namespace zd::test {
namespace {

// The expected texts are UTF-8 and read as such; the locale name is plain ASCII.
struct LanguageCase {
    const char *locale;
    const char *title;
    const char *detect;
    const char *failover;
    const char *restart;
};

// The fixture derives from Test and not from TestWithParam, so the parameter comes in through this
// second base.
class AiSectionLanguage : public AiSectionFixture, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(AiSectionLanguage, ShowsTheTextsOfTheInterfaceLanguage) {
    // Has to be set before open, which copies it into the section's hooks.
    locale = QString::fromLatin1(GetParam().locale);
    AppSettings start = aiOn();
    start.aiAgentApiEnabled = true;
    start.aiAgentApiConsentGiven = true;
    open(start);
    EXPECT_EQ(find<QLabel>("aiSectionTitle")->text(), QString::fromUtf8(GetParam().title));
    EXPECT_EQ(find<QPushButton>("aiDetectModels")->text(), QString::fromUtf8(GetParam().detect));
    EXPECT_EQ(find<QCheckBox>("aiFailoverEnabled")->text(), QString::fromUtf8(GetParam().failover));
    EXPECT_EQ(find<QPushButton>("agentApiRestart")->text(), QString::fromUtf8(GetParam().restart));
}

// The French row expects the English texts, the fallback for a language without its own. The
// locale also ends the test's name, where only letters, digits and underscores are allowed: zh_CN
// fits, a hyphen would not.
INSTANTIATE_TEST_SUITE_P(
    Languages, AiSectionLanguage,
    ::testing::Values(LanguageCase{"en", "AI Assistant", "Detect models", "Enable failover", "Restart Server"},
                      LanguageCase{"fr", "AI Assistant", "Detect models", "Enable failover", "Restart Server"},
                      LanguageCase{"zh_CN", "AI 助手", "检测可用模型", "启用故障转移", "重启服务器"},
                      LanguageCase{"de", "KI-Assistent", "Modelle erkennen", "Failover aktivieren", "Server neu starten"}),
    [](const auto &info) { return std::string(info.param.locale); });

} // namespace
} // namespace zd::test
