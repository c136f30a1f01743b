/*
 * Checks two parts of the AI page: the backup provider used for failover, and the panel that sums
 * up the session's AI usage. The failover tests change widgets and compare three views of the same
 * choice: the stored settings, the configuration passed when the service is restarted, and what
 * the widgets show. The usage tests feed events in and read the resulting text, first through the
 * headline function alone and then through the panel. Hooks and starting settings are put in place
 * before the section is opened, and results that arrive later are waited for.
 */
#include "views/chrome/url_input_field.h"
#include "ai_section_fixture.h"

#include "views/settings/ai_activity_panel.h"

#include <QCheckBox>
#include <QPushButton>

namespace zd::test {
namespace {

using Failover = AiSectionFixture;

// A stored backup provider and key are not enough: the service gets a backup only while the switch
// is on. Turning it on brings the stored values into use without entering them again.
TEST_F(Failover, OffShowsOnlyTheSwitchAndTheServiceGetsNoBackup) {
    AppSettings start = aiOn();
    start.aiBackupProviderType = "openai";
    start.aiBackupApiKey = "sk-backup";
    open(start);
    auto *sw = find<QCheckBox>("aiFailoverEnabled");
    auto *provider = find<QComboBox>("aiBackupProvider");
    EXPECT_TRUE(shown(sw));
    EXPECT_FALSE(shown(provider));
    // Switching AI off and on again ends in the starting state but makes the section restart the
    // service, which gives a configuration to inspect.
    click(find<QCheckBox>("aiEnabled"));
    click(find<QCheckBox>("aiEnabled"));
    ASSERT_FALSE(reinits.isEmpty());
    EXPECT_FALSE(reinits.last().backup.has_value());

    click(sw);
    EXPECT_TRUE(s().aiFailoverEnabled);
    EXPECT_TRUE(shown(provider));
    ASSERT_TRUE(reinits.last().backup.has_value());
    EXPECT_EQ(reinits.last().backup->apiKey, "sk-backup");
    // No backup endpoint was stored, so the preset's default is filled in.
    EXPECT_EQ(reinits.last().backup->baseUrl, AiConfig::defaultUrlForPreset("openai"));
}

// Choosing a preset always starts it from its defaults, even when it is the one already selected.
// The key and the last test result are outside that reset.
TEST_F(Failover, ChoosingAPresetEvenTheSameOneResetsEndpointAndModel) {
    AppSettings start = aiOn();
    start.aiFailoverEnabled = true;
    start.aiBackupProviderType = "qwen";
    // Endpoint and model differ from what a fresh preset has, so the reset can be seen in both.
    start.aiBackupBaseUrl = "http://mine/v1";
    start.aiBackupModel = "qwen-max";
    start.aiBackupApiKey = "sk-b";
    open(start);
    EXPECT_EQ(find<UrlInputField>("aiBackupBaseUrl")->fullUrl(), "http://mine/v1");
    EXPECT_EQ(find<UrlInputField>("aiBackupBaseUrl")->scheme(), "http");
    EXPECT_EQ(find<QLineEdit>("aiBackupModelManual")->text(), "qwen-max");
    // Planted directly in the state, without running a test, to see whether the choice below
    // leaves it alone.
    section->state()->backupTestResult = QStringLiteral("Server returned 500");
    choose(find<QComboBox>("aiBackupProvider"), "qwen");
    EXPECT_EQ(s().aiBackupBaseUrl, AiConfig::defaultUrlForPreset("qwen"));
    // Another preset: the field is made anew with its default address.
    EXPECT_TRUE(waitUntil([&] {
        auto *url = section->findChild<UrlInputField *>(QStringLiteral("aiBackupBaseUrl"));
        return url && url->fullUrl() == AiConfig::defaultUrlForPreset("qwen");
    }));
    EXPECT_EQ(s().aiBackupModel, "");
    EXPECT_EQ(find<QLineEdit>("aiBackupModelManual")->text(), "");
    EXPECT_EQ(s().aiBackupApiKey, "sk-b");
    EXPECT_EQ(section->state()->backupTestResult, QStringLiteral("Server returned 500"));

    choose(find<QComboBox>("aiBackupProvider"), "ollama");
    EXPECT_FALSE(shown(find<QLineEdit>("aiBackupApiKey")));
    // The spaces around the name are trimmed before it reaches the settings and the service's
    // configuration.
    typeInto(find<QLineEdit>("aiBackupModelManual"), " llama3.2 ");
    EXPECT_EQ(s().aiBackupModel, "llama3.2");
    EXPECT_EQ(reinits.last().backup->model, "llama3.2");
    EXPECT_EQ(reinits.last().backup->providerType, AiProviderType::ollama);
}

// An unknown id is displayed as custom, but the stored id stays "something" as long as the user
// chooses nothing. It has no default endpoint, so the connection test fails with a request for
// one.
TEST_F(Failover, AnUnknownBackupIdShowsCustomAndItsEmptyEndpointFailsTheProbe) {
    AppSettings start = aiOn();
    start.aiFailoverEnabled = true;
    start.aiBackupProviderType = "something";
    start.aiBackupApiKey = "sk-b";
    open(start);
    EXPECT_EQ(find<QComboBox>("aiBackupProvider")->currentData().toString(), "custom");
    EXPECT_EQ(s().aiBackupProviderType, "something");
    click(find<QPushButton>("aiBackupDetectModels"));
    auto *error = find<QLabel>("aiBackupTestError");
    ASSERT_TRUE(waitUntil([&] { return shown(error); }));
    EXPECT_EQ(error->text(), "Enter the endpoint URL first");
    // The probe loads no model list.
    EXPECT_TRUE(section->state()->backupModels.isEmpty());
}

// A stored model that the loaded list lacks leaves the list without a selection. Selecting the
// first entry instead would show a model that is not the one in the settings.
TEST_F(Failover, ALoadedListWithoutTheStoredModelSelectsNothing) {
    AppSettings start = aiOn();
    start.aiFailoverEnabled = true;
    start.aiBackupProviderType = "ollama";
    start.aiBackupModel = "missing";
    hooks.listModels = [](AiConfig) -> QCoro::Task<QList<AiModelInfo>> {
        co_return QList<AiModelInfo>{AiModelInfo{"a", "A", {}, {}}, AiModelInfo{"b", "B", {}, {}}};
    };
    open(start);
    click(find<QToolButton>("aiBackupLoadModels"));
    auto *models = find<QComboBox>("aiBackupModel");
    // Both conditions are needed: the list replaces the manual field only after loading, and it
    // must hold both models before its selection is checked.
    ASSERT_TRUE(waitUntil([&] { return shown(models) && models->count() == 2; }));
    EXPECT_EQ(models->currentIndex(), -1);
    EXPECT_EQ(s().aiBackupModel, "missing");
    EXPECT_FALSE(shown(find<QLineEdit>("aiBackupModelManual")));
    choose(models, "b");
    EXPECT_EQ(s().aiBackupModel, "b");
}

// One row of the headline test. The name becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores.
struct UsageCase {
    const char *name;
    QList<AiUsageEvent> events;
    AiTextLang lang;
    const char *headline;
};

class UsageHeadline : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageHeadline, CountsRateAndLatency) {
    const UsageCase &c = GetParam();
    EXPECT_EQ(aiUsageHeadline(AiUsageSummary::fromEvents(c.events), c.lang), QString::fromUtf8(c.headline));
}

// In "mixed", two of three calls succeed, 66.7 and so 67%. The average takes successful calls
// only: (100 + 201) / 2 = 150.5, shown as 151; with the failed 9 ms it would be about 103.
// "oneFailed" has no successful call, so the latency part is left out altogether. The German rows
// cover singular and plural.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageHeadline,
    ::testing::Values(UsageCase{"oneFailed", {AiUsageEvent{"chat", false, 40, 0, 0}}, AiTextLang::english,
                                "1 requests  ·  0% success"},
                      UsageCase{"mixed",
                                {AiUsageEvent{"chat", true, 100, 5, 7}, AiUsageEvent{"chat", true, 201, 0, 0},
                                 AiUsageEvent{"writing", false, 9, 0, 0}},
                                AiTextLang::english, "3 requests  ·  67% success  ·  151 ms avg"},
                      UsageCase{"germanOne", {AiUsageEvent{"chat", true, 10, 0, 0}}, AiTextLang::german,
                                "1 Anfrage  ·  100 % erfolgreich  ·  Ø 10 ms"},
                      UsageCase{"germanMany",
                                {AiUsageEvent{"chat", true, 10, 0, 0}, AiUsageEvent{"chat", false, 10, 0, 0}},
                                AiTextLang::german, "2 Anfragen  ·  50 % erfolgreich  ·  Ø 10 ms"},
                      UsageCase{"chinese", {AiUsageEvent{"chat", true, 10, 0, 0}}, AiTextLang::chinese,
                                "1 次请求  ·  成功率 100%  ·  平均 10 ms"}),
    [](const auto &info) { return std::string(info.param.name); });

using Activity = AiSectionFixture;

// The panel takes a snapshot: events added after it was opened appear once refresh is clicked.
TEST_F(Activity, ThePanelShowsTheSessionsUsageAndRereadsOnRefresh) {
    QList<AiUsageEvent> events;
    // Returns the local list through a reference, so the events appended below are what the next
    // reading gets.
    hooks.recentUsage = [&events] { return events; };
    open(aiOn());
    auto *toggle = find<QToolButton>("aiUsageToggle");
    click(toggle);
    auto *empty = section->findChild<QLabel *>("aiUsageEmpty");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(shown(empty));
    EXPECT_EQ(empty->text(), "No AI usage yet this session");

    for (int i = 0; i < 3; ++i)
        events.append(AiUsageEvent{"writing", true, 100, 0, 0});
    for (int i = 0; i < 5; ++i)
        events.append(AiUsageEvent{"extraction", false, 50, 0, 0});
    events.append(AiUsageEvent{"chat", true, 300, 12, 34});
    click(find<QToolButton>("aiUsageRefresh"));
    auto *headline = section->findChild<QLabel *>("aiUsageHeadline");
    ASSERT_NE(headline, nullptr);
    // Four of nine calls succeed, 44.4 and so 44%. The average is (3 × 100 + 300) / 4 = 150 ms;
    // the five failed calls at 50 ms do not lower it.
    EXPECT_EQ(headline->text(), "9 requests  ·  44% success  ·  150 ms avg");
    auto *succeeded = section->findChild<QWidget *>("aiUsageSucceeded");
    auto *failed = section->findChild<QWidget *>("aiUsageFailed");
    // The count labels in both boxes share one object name, so each is searched for within its own
    // box.
    EXPECT_EQ(succeeded->findChild<QLabel *>("aiUsageCount")->text(), "4");
    EXPECT_EQ(failed->findChild<QLabel *>("aiUsageCount")->text(), "5");
    auto *tokens = section->findChild<QLabel *>("aiUsageTokens");
    ASSERT_NE(tokens, nullptr);
    // Only the chat event carries tokens, so the sums are its own 12 and 34.
    EXPECT_TRUE(tokens->text().contains("12 ") && tokens->text().contains("34 ")) << tokens->text().toStdString();
    QStringList rows;
    for (QWidget *row : section->findChildren<QWidget *>("aiUsageLabelRow"))
        rows << row->findChild<QLabel *>("aiUsageLabel")->text() + "=" +
                    row->findChild<QLabel *>("aiUsageLabelCount")->text();
    // Rows run from the highest count to the lowest, not in order of arrival. The extraction row
    // has no latency because none of its calls succeeded.
    EXPECT_EQ(rows, (QStringList{"extraction=5", "writing=3  ·  100 ms", "chat=1  ·  300 ms"}));
}

// Without tokens the label is not created at all, hence the comparison with null and not a check
// for visibility. The count of successes, in contrast, is there and reads 0.
TEST_F(Activity, OneFailedCallShowsNoTokenLine) {
    hooks.recentUsage = [] { return QList<AiUsageEvent>{AiUsageEvent{"other", false, 20, 0, 0}}; };
    open(aiOn());
    click(find<QToolButton>("aiUsageToggle"));
    EXPECT_EQ(section->findChild<QLabel *>("aiUsageHeadline")->text(), "1 requests  ·  0% success");
    EXPECT_EQ(section->findChild<QLabel *>("aiUsageTokens"), nullptr);
    EXPECT_EQ(section->findChild<QWidget *>("aiUsageSucceeded")->findChild<QLabel *>("aiUsageCount")->text(), "0");
}

} // namespace
} // namespace zd::test
