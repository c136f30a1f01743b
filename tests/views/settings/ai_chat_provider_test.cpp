#include "ai_section_fixture.h"

#include "core/ai/loopback_ai_server.h"
#include "core/settings/settings_service.h"
#include "views/settings/ai_embedding_picker.h"
#include "views/chrome/url_input_field.h"

#include <QCheckBox>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QWidgetAction>

namespace zd::test {
namespace {

using ChatProvider = AiSectionFixture;

TEST_F(ChatProvider, WithTheAssistantOffOnlyTheMasterSwitchShows) {
    open(AppSettings());
    auto *master = find<QCheckBox>("aiEnabled");
    auto *capsule = find<QCheckBox>("aiCapsuleEnabled");
    auto *provider = find<QComboBox>("aiProvider");
    EXPECT_TRUE(shown(master));
    EXPECT_FALSE(shown(capsule));
    EXPECT_FALSE(shown(provider));

    click(master);
    ASSERT_EQ(applied.size(), 1);
    EXPECT_TRUE(applied.last().aiEnabled);
    ASSERT_EQ(reinits.size(), 1);
    EXPECT_TRUE(reinits.last().main.enabled);
    EXPECT_TRUE(shown(capsule));
    EXPECT_TRUE(shown(provider));

    // The capsule switch applies without re-initialising the service.
    click(capsule);
    ASSERT_EQ(applied.size(), 2);
    EXPECT_TRUE(applied.last().aiCapsuleEnabled);
    EXPECT_TRUE(applied.last().aiEnabled);
    EXPECT_EQ(reinits.size(), 1);

    click(master);
    EXPECT_FALSE(applied.last().aiEnabled);
    EXPECT_FALSE(shown(capsule));
}

TEST_F(ChatProvider, ChoosingAPresetResetsEndpointModelListAndTestResult) {
    AppSettings start = aiOn();
    start.aiProviderType = "openai";
    start.aiBaseUrl = AiConfig::defaultUrlForPreset("openai");
    start.aiApiKey = "sk-kept";
    start.aiModel = "gpt-4o";
    open(start);
    section->state()->aiModels = {AiModelInfo{"gpt-4o", "gpt-4o", {}, {}}};
    section->state()->aiTestResult = QStringLiteral("ok");
    section->state()->touch();
    EXPECT_TRUE(shown(find<QLabel>("aiTestOk")));
    EXPECT_TRUE(shown(find<QLineEdit>("aiApiKey")));
    EXPECT_FALSE(shown(find<QLineEdit>("aiModelManual")));

    choose(find<QComboBox>("aiProvider"), "ollama");
    EXPECT_EQ(s().aiProviderType, "ollama");
    EXPECT_EQ(s().aiBaseUrl, AiConfig::defaultUrlForPreset("ollama"));
    EXPECT_EQ(s().aiModel, "");
    EXPECT_EQ(s().aiApiKey, "sk-kept");
    EXPECT_EQ(find<UrlInputField>("aiBaseUrl")->fullUrl(), AiConfig::defaultUrlForPreset("ollama"));
    EXPECT_FALSE(shown(find<QLabel>("aiTestOk")));
    EXPECT_FALSE(shown(find<QLineEdit>("aiApiKey")));
    EXPECT_TRUE(shown(find<QLineEdit>("aiModelManual")));
    EXPECT_EQ(find<QLineEdit>("aiModelManual")->placeholderText(), "llama3.2");
    EXPECT_TRUE(section->state()->aiModels.isEmpty());
    ASSERT_FALSE(reinits.isEmpty());
    EXPECT_EQ(reinits.last().main.providerType, AiProviderType::ollama);
    EXPECT_FALSE(reinits.last().backup.has_value());

    choose(find<QComboBox>("aiProvider"), "custom");
    EXPECT_EQ(find<UrlInputField>("aiBaseUrl")->fullUrl(), "");
    EXPECT_FALSE(shown(find<QToolButton>("aiBaseUrlReset")));
    EXPECT_TRUE(shown(find<QLineEdit>("aiApiKey")));
    EXPECT_EQ(find<QLineEdit>("aiApiKey")->placeholderText(), "sk-…");
}

TEST_F(ChatProvider, AnUnknownStoredProviderShowsCustomAndStaysStored) {
    AppSettings start = aiOn();
    start.aiProviderType = "mistral";
    open(start);
    EXPECT_EQ(find<QComboBox>("aiProvider")->currentData().toString(), "custom");
    EXPECT_EQ(s().aiProviderType, "mistral");
    EXPECT_TRUE(applied.isEmpty());
}

TEST_F(ChatProvider, TheResetButtonShowsOnlyWhileTheEndpointDiffersFromTheDefault) {
    AppSettings start = aiOn();
    start.aiProviderType = "openai";
    start.aiBaseUrl = AiConfig::defaultUrlForPreset("openai");
    open(start);
    auto *url = find<UrlInputField>("aiBaseUrl");
    auto *reset = find<QToolButton>("aiBaseUrlReset");
    EXPECT_FALSE(shown(reset));
    // The address field: the scheme apart, host and path typed; the hint is the default's rest.
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->lineEdit()->placeholderText(), "api.openai.com/v1");
    typeInto(url->lineEdit(), "http://proxy.local/v1 ");
    EXPECT_EQ(url->scheme(), "http");
    EXPECT_EQ(url->lineEdit()->text(), "proxy.local/v1 ");
    EXPECT_EQ(s().aiBaseUrl, "http://proxy.local/v1 "); // the endpoint is stored untrimmed
    EXPECT_TRUE(shown(reset));
    typeInto(url->lineEdit(), AiConfig::defaultUrlForPreset("openai"));
    EXPECT_EQ(s().aiBaseUrl, AiConfig::defaultUrlForPreset("openai"));
    EXPECT_FALSE(shown(reset));
    typeInto(url->lineEdit(), "http://other");
    EXPECT_EQ(s().aiBaseUrl, "http://other");
    const int before = section->state()->aiUrlFieldGeneration;
    click(reset);
    EXPECT_EQ(s().aiBaseUrl, AiConfig::defaultUrlForPreset("openai"));
    // The field is made anew with the default address.
    ASSERT_TRUE(test::waitUntil([&] {
        auto *now = section->findChild<UrlInputField *>(QStringLiteral("aiBaseUrl"));
        return now && now != url && now->isVisible() && now->fullUrl() == AiConfig::defaultUrlForPreset("openai");
    }));
    EXPECT_EQ(section->state()->aiUrlFieldGeneration, before + 1);
    EXPECT_FALSE(shown(reset));
}

TEST_F(ChatProvider, TheKeyIsTrimmedMaskedAndAppliedWithoutReinitialising) {
    AppSettings start = aiOn();
    start.aiProviderType = "anthropic";
    open(start);
    auto *key = find<QLineEdit>("aiApiKey");
    EXPECT_EQ(key->placeholderText(), "sk-ant-…");
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    const int reinitsBefore = int(reinits.size());
    typeInto(key, " sk-ant-123 ");
    EXPECT_EQ(s().aiApiKey, "sk-ant-123");
    EXPECT_EQ(applied.last().aiApiKey, "sk-ant-123");
    EXPECT_EQ(int(reinits.size()), reinitsBefore);
    auto *eye = find<QToolButton>("aiApiKeyEye");
    EXPECT_EQ(eye->toolTip(), "Show password");
    click(eye);
    EXPECT_EQ(key->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(eye->toolTip(), "Hide password");
}

TEST_F(ChatProvider, MaxTokensTakesOnlyWholeNumbersAboveZero) {
    open(aiOn());
    click(find<QToolButton>("aiAdvancedOptions"));
    auto *tokens = find<QLineEdit>("aiMaxTokens");
    ASSERT_TRUE(shown(tokens));
    for (const char *bad : {"0", "-5", "abc", "x12"}) {
        typeInto(tokens, bad);
        EXPECT_EQ(s().aiMaxTokens, 2048) << bad;
    }
    typeInto(tokens, "4096");
    EXPECT_EQ(s().aiMaxTokens, 4096);
    auto *slider = find<QSlider>("aiTemperature");
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_DOUBLE_EQ(s().aiTemperature, 0.8);
    EXPECT_EQ(slider->value(), 8);
}

// The chat provider tested and listed against a scripted OpenAI-compatible server.
class ChatProviderServer : public AiSectionFixture {
protected:
    void openOn(LoopbackAiServer &server) {
        AppSettings start = aiOn();
        start.aiProviderType = "custom";
        start.aiBaseUrl = server.baseUrl() + "/v1";
        start.aiApiKey = "sk-test-key";
        start.aiModel = "gpt-4o";
        start.aiEmbeddingModel = "text-embedding-3-small";
        open(start);
    }
    static ScriptedReply json(int status, const QByteArray &body) {
        ScriptedReply r;
        r.status = status;
        r.contentType = "application/json";
        r.pieces = {body};
        return r;
    }
};

TEST_F(ChatProviderServer, DetectModelsTestsThenListsTheModels) {
    LoopbackAiServer server;
    const QByteArray list = R"({"data":[{"id":"gpt-4o"},{"id":"llama3.2"},{"id":"text-embedding-3-small"},{"id":"nomic-embed-text"}]})";
    server.replies = {json(200, list), json(200, list)};
    openOn(server);
    auto *detect = find<QPushButton>("aiDetectModels");
    click(detect);
    EXPECT_FALSE(detect->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return shown(find<QLabel>("aiTestOk")) && find<QComboBox>("aiModel")->count() == 4; }));
    EXPECT_TRUE(detect->isEnabled());
    EXPECT_EQ(server.requests.size(), 2);
    EXPECT_TRUE(server.requests.first().startsWith("GET /v1/models"));
    EXPECT_TRUE(server.requests.first().contains("Bearer sk-test-key"));
    auto *models = find<QComboBox>("aiModel");
    EXPECT_EQ(models->currentData().toString(), "gpt-4o");
    EXPECT_FALSE(shown(find<QLineEdit>("aiModelManual")));
    choose(models, "llama3.2");
    EXPECT_EQ(s().aiModel, "llama3.2");
    EXPECT_EQ(reinits.last().main.model, "llama3.2");

    // The embedding picker lists the chat provider's models, embedding-like ones first.
    auto *picker = section->findChild<AiEmbeddingPicker *>();
    auto *field = find<QToolButton>("aiEmbeddingPicker");
    EXPECT_TRUE(field->text().contains("text-embedding-3-small"));
    click(field);
    ASSERT_TRUE(waitUntil([&] { return picker->openMenu() && picker->openMenu()->isVisible(); }));
    QStringList texts;
    for (QAction *a : picker->openMenu()->actions())
        texts << a->text();
    EXPECT_EQ(texts, (QStringList{"— Embedding Models —", "text-embedding-3-small", "nomic-embed-text",
                                  "▾ Show other models (2)"}));
    auto *toggle = picker->openMenu()->findChild<QToolButton *>("aiEmbeddingToggleOthers");
    ASSERT_NE(toggle, nullptr);
    ASSERT_TRUE(waitUntil([&] { return toggle->isVisible(); }));
    click(toggle);
    ASSERT_TRUE(waitUntil([&] { return picker->openMenu() && picker->openMenu()->actions().size() == 7; }));
    texts.clear();
    for (QAction *a : picker->openMenu()->actions())
        texts << a->text();
    EXPECT_EQ(texts, (QStringList{"— Embedding Models —", "text-embedding-3-small", "nomic-embed-text",
                                  "— Other Models —", "gpt-4o", "llama3.2", "▴ Hide other models"}));
    picker->openMenu()->actions().at(2)->trigger();
    EXPECT_EQ(s().aiEmbeddingModel, "nomic-embed-text");
    EXPECT_EQ(reinits.last().main.embeddingModel, "nomic-embed-text");
}

TEST_F(ChatProviderServer, ARefusedTestShowsTheStatusAndLoadsNoModels) {
    LoopbackAiServer server;
    server.replies = {json(404, "{}")};
    openOn(server);
    click(find<QPushButton>("aiDetectModels"));
    auto *error = find<QLabel>("aiTestError");
    ASSERT_TRUE(waitUntil([&] { return shown(error); }));
    EXPECT_EQ(error->text(), "Server returned 404");
    QTest::qWait(100);
    EXPECT_EQ(server.requests.size(), 1);
    EXPECT_EQ(find<QComboBox>("aiModel")->count(), 0);
    EXPECT_TRUE(shown(find<QLineEdit>("aiModelManual")));
    EXPECT_FALSE(shown(find<QLabel>("aiTestOk")));
}

TEST_F(ChatProviderServer, OnlyChatModelsAreListedWithoutHeadings) {
    LoopbackAiServer server;
    server.replies = {json(200, R"({"data":[{"id":"gpt-4o"},{"id":"o3"}]})")};
    openOn(server);
    click(find<QToolButton>("aiLoadModels"));
    ASSERT_TRUE(waitUntil([&] { return find<QComboBox>("aiModel")->count() == 2; }));
    // The stored embedding model is not listed: the field shows only its label.
    EXPECT_EQ(find<QToolButton>("aiEmbeddingPicker")->text(), "Embedding Model");
    auto *picker = section->findChild<AiEmbeddingPicker *>();
    click(find<QToolButton>("aiEmbeddingPicker"));
    ASSERT_TRUE(waitUntil([&] { return picker->openMenu() != nullptr; }));
    QStringList texts;
    for (QAction *a : picker->openMenu()->actions())
        texts << a->text();
    EXPECT_EQ(texts, (QStringList{"gpt-4o", "o3"}));
    EXPECT_EQ(s().aiEmbeddingModel, "text-embedding-3-small");
}

TEST_F(ChatProvider, AMissingKeyFailsTheTestBeforeAnyRequest) {
    AppSettings start = aiOn();
    start.aiProviderType = "openai";
    start.aiBaseUrl = AiConfig::defaultUrlForPreset("openai");
    open(start);
    click(find<QPushButton>("aiDetectModels"));
    auto *error = find<QLabel>("aiTestError");
    ASSERT_TRUE(waitUntil([&] { return shown(error); }));
    EXPECT_EQ(error->text(), "Enter the API key first");
}

TEST_F(ChatProvider, ChangesReachTheSettingsFileWithoutSecrets) {
    QTemporaryDir dir;
    SettingsService service(dir.filePath("app_settings.json"));
    open(aiOn());
    // Save what the pages apply, as the application does.
    auto save = [&] {
        QCoro::waitFor(service.saveApp(s()));
    };
    choose(find<QComboBox>("aiProvider"), "deepseek");
    typeInto(find<QLineEdit>("aiApiKey"), "sk-secret-value-123");
    typeInto(find<QLineEdit>("aiModelManual"), "deepseek-chat");
    save();
    QFile file(dir.filePath("app_settings.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("deepseek-chat"));
    EXPECT_TRUE(text.contains("deepseek")) << text.toStdString();
    EXPECT_FALSE(text.contains("sk-secret-value-123"));
    const AppSettings back = QCoro::waitFor(service.loadApp());
    EXPECT_EQ(back.aiModel, "deepseek-chat");
    EXPECT_EQ(back.aiApiKey, "");
}

} // namespace
} // namespace zd::test

namespace zd::test {
namespace {

struct KindCase {
    const char *name;
    const char *preset;
    const char *path;    // the endpoint's path below the server
    int probeStatus;
    const char *firstRequest;
    bool ok;
    const char *error;   // shown when not ok
};

class DetectModelsByKind : public AiSectionFixture, public ::testing::WithParamInterface<KindCase> {};

TEST_P(DetectModelsByKind, ProbesTheKindsEndpointAndShowsItsAnswer) {
    const KindCase &c = GetParam();
    LoopbackAiServer server;
    ScriptedReply probe;
    probe.status = c.probeStatus;
    probe.contentType = "application/json";
    probe.pieces = {R"({"models":[{"name":"llama3.2"},{"name":"nomic-embed-text"}],"data":[{"id":"m1"}]})"};
    server.replies = {probe};
    AppSettings start = aiOn();
    start.aiProviderType = c.preset;
    start.aiBaseUrl = server.baseUrl() + c.path;
    start.aiApiKey = "sk-scripted-000";
    open(start);
    click(find<QPushButton>("aiDetectModels"));
    auto *ok = find<QLabel>("aiTestOk");
    auto *error = find<QLabel>("aiTestError");
    ASSERT_TRUE(waitUntil([&] { return shown(ok) || shown(error); }));
    ASSERT_FALSE(server.requests.isEmpty());
    EXPECT_TRUE(server.requests.first().startsWith(c.firstRequest)) << server.requests.first().left(40).toStdString();
    EXPECT_EQ(shown(ok), c.ok);
    if (c.ok) {
        ASSERT_TRUE(waitUntil([&] { return !section->state()->aiModels.isEmpty() && !section->state()->loadingAiModels; }));
        EXPECT_FALSE(shown(find<QLineEdit>("aiModelManual")));
    } else {
        EXPECT_EQ(error->text(), QString::fromUtf8(c.error));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DetectModelsByKind,
    ::testing::Values(KindCase{"ollama", "ollama", "", 200, "GET /api/tags", true, ""},
                      KindCase{"anthropicBadRequestCountsAsReached", "anthropic", "", 400, "POST /v1/messages", true, ""},
                      KindCase{"openAiUnauthorised", "openai", "/v1", 401, "GET /v1/models", false, "Server returned 401"},
                      KindCase{"anthropicServerError", "anthropic", "", 503, "POST /v1/messages", false,
                               "Server returned 503"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace zd::test
