// The embedding group: the separate provider (choice, endpoint, key that a change of
// provider keeps, connection test and model list) and the embedding model field over the
// list of the source in force, with its report of a changed model and the privacy notice.
#include "views/chrome/url_input_field.h"
#include "ai_section_fixture.h"

#include "views/settings/ai_embedding_picker.h"
#include "views/settings/ai_embedding_provider_state.h"

#include <QMenu>
#include <QPushButton>

namespace zd::test {
namespace {

// Fixture that swaps the section's service hooks for recording ones. Each hook notes its call in a
// member, so a test can tell which provider was asked, how often and with what configuration. The
// answers come from plain members too, which a test may change before it opens the section.
class AiEmbedding : public AiSectionFixture {
protected:
    void SetUp() override {
        // The hook is a coroutine lambda. Its parameter is copied into the coroutine frame, but
        // the captured this stays in the closure, so the function object held by hooks has to
        // outlive a running call. The configuration is therefore taken by value.
        hooks.probeEmbedding = [this](AiConfig c) -> QCoro::Task<AiProbeOutcome> {
            probed << c;
            AiProbeOutcome o;
            o.ok = probeOk;
            if (!probeOk)
                o.failure = AiProbeFailure::unreachable;
            co_return o;
        };
        hooks.listEmbeddingModels = [this](AiConfig c) -> QCoro::Task<QList<AiModelInfo>> {
            listed << c;
            co_return separateModels;
        };
        // Only counts its calls. A test that expects the separate provider to be asked checks that
        // this counter stays at zero.
        hooks.listModels = [this](AiConfig) -> QCoro::Task<QList<AiModelInfo>> {
            ++chatListed;
            co_return chatModels;
        };
        // Keeps previous and next model as a pair in call order, so a test can check both the
        // number of reports and what each one named as the old model.
        hooks.onEmbeddingModelChanged = [this](QString previous, QString next) { reported.append({previous, next}); };
    }
    // Builds settings with both providers at their preset endpoints. An empty embedding id stands
    // for "no separate provider", and its endpoint is then left empty as well, which is how the
    // section itself stores that choice.
    AppSettings withProvider(const QString &main, const QString &embedding) {
        AppSettings s = aiOn();
        s.aiProviderType = main;
        s.aiBaseUrl = AiConfig::defaultUrlForPreset(main);
        s.aiEmbeddingProviderType = embedding;
        s.aiEmbeddingBaseUrl = embedding.isEmpty() ? QString() : AiConfig::defaultUrlForPreset(embedding);
        return s;
    }

    QList<AiConfig> probed;
    QList<AiConfig> listed;
    int chatListed = 0;
    bool probeOk = true;
    // One embedding model and one chat model, as a provider's full list would hold both.
    QList<AiModelInfo> separateModels{{QStringLiteral("text-embedding-3-small"), QString()},
                                      {QStringLiteral("gpt-4o"), QString()}};
    QList<AiModelInfo> chatModels;
    QList<QPair<QString, QString>> reported;
};

// The list entry carries the data "same", but the settings hold an empty provider and an empty
// endpoint. The test covers both directions: choosing the entry writes the empty strings, and
// empty strings read back select the entry again.
TEST_F(AiEmbedding, SameAsChatIsStoredEmptyAndShownAgainOnReopening) {
    open(withProvider(QStringLiteral("openai"), QStringLiteral("openai")));
    auto *provider = find<QComboBox>("aiEmbeddingProvider");
    EXPECT_EQ(provider->currentData().toString(), "openai");
    EXPECT_TRUE(shown(find<UrlInputField>("aiEmbeddingBaseUrl")));
    choose(provider, QStringLiteral("same"));
    EXPECT_EQ(applied.last().aiEmbeddingProviderType, "");
    EXPECT_EQ(applied.last().aiEmbeddingBaseUrl, "");
    EXPECT_FALSE(shown(find<UrlInputField>("aiEmbeddingBaseUrl")));
    EXPECT_FALSE(reinits.isEmpty());
    // The settings pass through their JSON form, so the empty provider must survive writing and
    // parsing, not just stay in memory. The widgets are then looked up again, because the earlier
    // pointers belong to the section that was reset.
    const AppSettings back = AppSettings::fromJson(applied.last().toJson());
    section.reset();
    open(back);
    EXPECT_EQ(find<QComboBox>("aiEmbeddingProvider")->currentData().toString(), "same");
    EXPECT_EQ(find<QComboBox>("aiEmbeddingProvider")->currentText(), "Same as Chat AI");
}

// Walks the provider from openai to deepseek, to "same" and back to openai with one stored key.
// The key may change only through typing or the clear button, so a wrong pick in the list costs
// the user nothing.
TEST_F(AiEmbedding, AnotherProviderKeepsTheKeyUntilItIsClearedOrReplaced) {
    AppSettings start = withProvider(QStringLiteral("openai"), QStringLiteral("openai"));
    start.aiEmbeddingApiKey = QStringLiteral("sk-embedding-key-0123456789");
    start.aiEmbeddingModel = QStringLiteral("text-embedding-3-small");
    open(start);
    auto *key = find<QLineEdit>("aiEmbeddingApiKey");
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    // A slip on the list: the key stays, the endpoint is DeepSeek's, the model stays.
    choose(find<QComboBox>("aiEmbeddingProvider"), QStringLiteral("deepseek"));
    EXPECT_EQ(applied.last().aiEmbeddingProviderType, "deepseek");
    EXPECT_EQ(applied.last().aiEmbeddingApiKey, "sk-embedding-key-0123456789");
    EXPECT_EQ(applied.last().aiEmbeddingModel, "text-embedding-3-small");
    // The endpoint does follow the provider: it becomes the new preset's default while key and
    // model are left alone.
    EXPECT_EQ(find<UrlInputField>("aiEmbeddingBaseUrl")->fullUrl(), AiConfig::defaultUrlForPreset("deepseek"));
    EXPECT_EQ(key->text(), "sk-embedding-key-0123456789");
    // With "same" the separate provider is gone from the settings, yet its key is still stored.
    // That is what lets the return to openai below show it again.
    choose(find<QComboBox>("aiEmbeddingProvider"), QStringLiteral("same"));
    EXPECT_EQ(applied.last().aiEmbeddingApiKey, "sk-embedding-key-0123456789");
    choose(find<QComboBox>("aiEmbeddingProvider"), QStringLiteral("openai"));
    EXPECT_EQ(key->text(), "sk-embedding-key-0123456789");
    // A new key replaces it, trimmed; the clear button empties it.
    typeInto(key, QStringLiteral("  sk-new-embedding-key "));
    EXPECT_EQ(applied.last().aiEmbeddingApiKey, "sk-new-embedding-key");
    click(find<QToolButton>("aiEmbeddingClearKey"));
    EXPECT_EQ(applied.last().aiEmbeddingApiKey, "");
    EXPECT_EQ(key->text(), "");
    // With no key left there is nothing to clear, so the button is disabled as well.
    EXPECT_FALSE(find<QToolButton>("aiEmbeddingClearKey")->isEnabled());
}

// Ollama shows an endpoint but no key field; custom shows both and starts with an empty endpoint.
// Testing the connection in that state must end in a message that asks for the endpoint.
TEST_F(AiEmbedding, OllamaHasNoKeyFieldAndCustomWithoutEndpointAsksForIt) {
    hooks.probeEmbedding = nullptr; // the AI service's own probe
    open(withProvider(QStringLiteral("openai"), QStringLiteral("ollama")));
    EXPECT_FALSE(shown(find<QLineEdit>("aiEmbeddingApiKey")));
    EXPECT_TRUE(shown(find<UrlInputField>("aiEmbeddingBaseUrl")));
    choose(find<QComboBox>("aiEmbeddingProvider"), QStringLiteral("custom"));
    EXPECT_TRUE(shown(find<QLineEdit>("aiEmbeddingApiKey")));
    // The field is looked up afresh on each poll instead of being held in a pointer, since a
    // change of provider may replace it. The null check covers a moment without one.
    EXPECT_TRUE(waitUntil([&] {
        auto *url = section->findChild<UrlInputField *>(QStringLiteral("aiEmbeddingBaseUrl"));
        return url && url->fullUrl().isEmpty();
    }));
    click(find<QPushButton>("aiEmbeddingDetect"));
    auto *error = find<QLabel>("aiEmbeddingTestError");
    ASSERT_TRUE(waitUntil([&] { return shown(error); }, std::chrono::seconds(10)));
    // The message is read from the tooltip, not from the label's text.
    EXPECT_EQ(error->toolTip(), "Enter the endpoint URL first");
    // After the failure the button is usable again, so the user can enter an endpoint and retry.
    EXPECT_TRUE(find<QPushButton>("aiEmbeddingDetect")->isEnabled());
}

// One click runs two steps: the probe, then, as it succeeds, the loading of the model list. The
// picker offers that list, and a pick is both stored and reported.
TEST_F(AiEmbedding, ASuccessfulProbeLoadsTheSeparateProvidersModelsIntoThePicker) {
    open(withProvider(QStringLiteral("anthropic"), QStringLiteral("openai")));
    // Anthropic embeds nothing, but the separate provider does: the picker works on its list.
    EXPECT_TRUE(shown(find<QToolButton>("aiEmbeddingPicker")));
    EXPECT_FALSE(shown(find<QLabel>("aiEmbeddingUnsupported")));
    click(find<QPushButton>("aiEmbeddingDetect"));
    // Waiting for the list is enough to cover the probe too, because loading starts only after a
    // successful probe. The count of probes can then be checked without another wait.
    ASSERT_TRUE(waitUntil([&] { return listed.size() == 1; }));
    ASSERT_EQ(probed.size(), 1);
    EXPECT_EQ(probed.first().embeddingProviderType, "openai");
    EXPECT_TRUE(shown(find<QLabel>("aiEmbeddingTestOk")));
    EXPECT_EQ(chatListed, 0);
    // Once a list is loaded the picker takes over and the field for typing a model by hand goes
    // away.
    EXPECT_FALSE(shown(find<QLineEdit>("aiEmbeddingManual")));
    click(find<QToolButton>("aiEmbeddingPicker"));
    auto *picker = section->findChild<AiEmbeddingPicker *>();
    // The menu is opened outside the click's own call, so its pointer can still be null at first
    // and is checked before its visibility.
    ASSERT_TRUE(waitUntil([&] { return picker->openMenu() && picker->openMenu()->isVisible(); }));
    QAction *pick = nullptr;
    // The entry is found by the model id in its data, so the test does not depend on how the menu
    // words it.
    for (QAction *a : picker->openMenu()->actions())
        if (a->data().toString() == u"text-embedding-3-small")
            pick = a;
    ASSERT_NE(pick, nullptr);
    pick->trigger();
    EXPECT_EQ(applied.last().aiEmbeddingModel, "text-embedding-3-small");
    ASSERT_EQ(reported.size(), 1);
    // No embedding model was set beforehand, so the previous half of the pair is empty.
    EXPECT_EQ(reported.first(), qMakePair(QString(), QStringLiteral("text-embedding-3-small")));
    // "Load models" beside the picker asks the separate provider again.
    click(find<QToolButton>("aiEmbeddingLoadModels"));
    ASSERT_TRUE(waitUntil([&] { return listed.size() == 2; }));
    EXPECT_EQ(chatListed, 0);
}

// With an empty embedding provider the embedding field draws on the chat provider: "Load models"
// calls listModels and leaves listEmbeddingModels alone.
TEST_F(AiEmbedding, WithoutASeparateProviderThePickerLoadsTheChatProvidersList) {
    chatModels = {{QStringLiteral("llama3"), QString()}, {QStringLiteral("nomic-embed-text"), QString()}};
    open(withProvider(QStringLiteral("ollama"), QString()));
    EXPECT_TRUE(shown(find<QLineEdit>("aiEmbeddingManual")));
    click(find<QToolButton>("aiEmbeddingLoadModels"));
    ASSERT_TRUE(waitUntil([&] { return chatListed == 1; }));
    EXPECT_TRUE(listed.isEmpty());
    // A second wait is needed, because the counter rises inside the hook, before its result has
    // come back to the section and changed the widgets.
    ASSERT_TRUE(waitUntil([&] { return !shown(find<QLineEdit>("aiEmbeddingManual")); }));
    // The chat provider's own model list shows the same models.
    EXPECT_EQ(find<QComboBox>("aiModel")->count(), 2);
}

// An id outside the offered choices must not be lost or silently replaced: the list shows the raw
// id, the key field stays available, and merely opening the page applies no settings.
TEST_F(AiEmbedding, AStoredProviderOfNoChoiceIsShownAsItsId) {
    AppSettings start = withProvider(QStringLiteral("openai"), QString());
    start.aiEmbeddingProviderType = QStringLiteral("mistral");
    open(start);
    EXPECT_EQ(find<QComboBox>("aiEmbeddingProvider")->currentText(), "mistral");
    EXPECT_TRUE(shown(find<QLineEdit>("aiEmbeddingApiKey")));
    EXPECT_TRUE(applied.isEmpty());
}

// The chat provider offers no embeddings here and no other is set, so there is no model to choose.
// A field with a dash takes the place of picker, load button and manual field.
TEST_F(AiEmbedding, AnthropicWithoutASeparateProviderShowsOnlyTheExplanation) {
    open(withProvider(QStringLiteral("anthropic"), QString()));
    EXPECT_TRUE(shown(find<QLabel>("aiEmbeddingUnsupported")));
    EXPECT_TRUE(shown(find<QLineEdit>("aiEmbeddingDisabled")));
    EXPECT_EQ(find<QLineEdit>("aiEmbeddingDisabled")->text(), QStringLiteral("—"));
    EXPECT_FALSE(shown(find<QToolButton>("aiEmbeddingPicker")));
    EXPECT_FALSE(shown(find<QToolButton>("aiEmbeddingLoadModels")));
    EXPECT_FALSE(shown(find<QLineEdit>("aiEmbeddingManual")));
}

// Storing and reporting happen at different moments. Each edit is stored at once, but the change
// is reported only when the field is left or Return is pressed, so half-typed names are not
// reported.
TEST_F(AiEmbedding, TheManualModelIsReportedOnceWhenTheFieldIsLeft) {
    AppSettings start = withProvider(QStringLiteral("ollama"), QString());
    start.aiEmbeddingModel = QStringLiteral("nomic-embed-text");
    open(start);
    auto *manual = find<QLineEdit>("aiEmbeddingManual");
    ASSERT_TRUE(shown(manual));
    auto *other = find<QLineEdit>("aiModelManual");
    typeInto(manual, QStringLiteral("bge-m3"));
    EXPECT_EQ(applied.last().aiEmbeddingModel, "bge-m3");
    EXPECT_TRUE(reported.isEmpty());
    other->setFocus();
    ASSERT_TRUE(waitUntil([&] { return !manual->hasFocus(); }));
    ASSERT_EQ(reported.size(), 1);
    // The pair names the model from before the edit, nomic-embed-text, and not some intermediate
    // text.
    EXPECT_EQ(reported.first(), qMakePair(QStringLiteral("nomic-embed-text"), QStringLiteral("bge-m3")));
    // Entering and leaving the field without an edit must not repeat the report.
    manual->setFocus();
    other->setFocus();
    EXPECT_EQ(reported.size(), 1);
    // Emptied: recorded, not reported; a model typed afterwards reports the empty previous one.
    typeInto(manual, QString());
    other->setFocus();
    EXPECT_EQ(reported.size(), 1);
    typeInto(manual, QStringLiteral("mxbai-embed-large"));
    QTest::keyClick(manual, Qt::Key_Return);
    ASSERT_EQ(reported.size(), 2);
    EXPECT_EQ(reported.last(), qMakePair(QString(), QStringLiteral("mxbai-embed-large")));
}

// The two middle rows pair a local with a remote provider, once each way round. In both the notice
// goes by the chat provider: ollama with openai reads as local, openai with ollama as sent.
TEST_F(AiEmbedding, ThePrivacyNoticeFollowsTheChatProviderOnly) {
    const struct {
        const char *main;
        const char *embedding;
        const char *begins;
    } cases[] = {{"ollama", "", "ⓘ Ollama runs locally."},
                 {"ollama", "openai", "ⓘ Ollama runs locally."},
                 {"openai", "ollama", "ⓘ Note content will be sent"},
                 {"deepseek", "", "ⓘ Note content will be sent"}};
    for (const auto &c : cases) {
        open(withProvider(QString::fromLatin1(c.main), QString::fromLatin1(c.embedding)));
        EXPECT_TRUE(find<QLabel>("aiEmbeddingPrivacy")->text().startsWith(QString::fromUtf8(c.begins))) << c.main;
        section.reset();
    }
}

} // namespace
} // namespace zd::test
