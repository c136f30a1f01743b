// The AI section inside the settings dialog: reached from the rail, its changes go through
// the dialog's apply step (keys to the keychain, never into the settings file).
#include "core/keychain/keychain.h"
#include "core/settings/settings_service.h"
#include "l10n/localization_scope.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "views/settings/ai_settings_page.h"
#include "views/settings/ai_settings_section.h"
#include "views/settings/keyed_secret_writer.h"
#include "views/settings/profile_bar.h"
#include "views/settings/settings_dialog.h"
#include "views/settings/fake_settings_inputs.h"
#include "views/settings/ai_writing_source_chooser.h"
#include "core/ai/on_device_ai_bridge.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace zd {
namespace {

class AiSettingsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        l10nRoot = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(l10nRoot.get());
        scope->load(QLocale(QStringLiteral("en")));
        S::init(l10nRoot.get());
        keychain = std::make_shared<MemoryKeychainBackend>();
        setKeychainBackendForTesting(keychain);
        KeyedSecretWriter::instance().resetForTesting();
        service = std::make_unique<SettingsService>(dir.filePath("app_settings.json"));
    }
    void TearDown() override {
        dialog.reset();
        test::wait(KeyedSecretWriter::instance().flush(), 10s);
        setKeychainBackendForTesting(nullptr);
        S::resetForTesting();
    }
    void open(AppSettings settings, std::optional<QString> section, QSize host = QSize(1200, 900)) {
        test::FakeSettingsInputs inputs;
        inputs.settings = settings;
        inputs.initialSection = section;
        // The application stores every change it is handed.
        inputs.hook.onSettingsChanged = [this](const AppSettings &s) {
            changes << s;
            test::wait(service->saveApp(s));
        };
        inputs.hook.onRestartAgentApi = [this]() -> QCoro::Task<void> {
            ++restarts;
            co_return;
        };
        dialog = std::make_unique<SettingsDialog>(std::make_shared<test::FakeSettingsInputs>(std::move(inputs)));
        dialog->setHostSizeForTesting(host);
        dialog->resize(host);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    template <typename T = QWidget> T *visible(const QString &name) const {
        for (T *w : dialog->findChildren<T *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    static void click(QWidget *w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(std::min(10, w->width() / 2), w->height() / 2));
    }
    QByteArray settingsFile() const {
        QFile f(dir.filePath("app_settings.json"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    std::unique_ptr<SettingsService> service;
    std::unique_ptr<QObject> l10nRoot;
    std::shared_ptr<MemoryKeychainBackend> keychain;
    std::unique_ptr<SettingsDialog> dialog;
    QList<AppSettings> changes;
    int restarts = 0;
};

TEST_F(AiSettingsPageTest, TheRailOpensTheAiSectionAndAKeyTypedFastEndsInTheKeychainOnly) {
    AppSettings start;
    start.aiEnabled = true;
    start.aiProviderType = "openai";
    start.aiBaseUrl = AiConfig::defaultUrlForPreset("openai");
    open(start, QStringLiteral("security"));
    EXPECT_EQ(visible(QStringLiteral("settingsPage_aiSettings")), nullptr);
    click(visible<QPushButton>(QStringLiteral("settingsNav_aiSettings")));
    ASSERT_TRUE(test::waitUntil([&] { return visible(QStringLiteral("settingsPage_aiSettings")) != nullptr; }));
    auto *page = static_cast<AiSettingsPage *>(visible(QStringLiteral("settingsPage_aiSettings")));
    EXPECT_NE(visible<QLabel>(QStringLiteral("aiSectionTitle")), nullptr);
    // The connection profile bar of the primary slot heads the chat provider.
    bool primaryBar = false;
    for (auto *bar : page->findChildren<ConnectionProfileBar *>())
        primaryBar = primaryBar || (bar->isVisible() && bar->objectName() == QLatin1String("conn-ai-"));
    EXPECT_TRUE(primaryBar);

    auto *key = visible<QLineEdit>(QStringLiteral("aiApiKey"));
    ASSERT_NE(key, nullptr);
    key->setFocus();
    QTest::keyClicks(key, "sk-typed-quickly-0123456789");
    auto *model = visible<QLineEdit>(QStringLiteral("aiModelManual"));
    ASSERT_NE(model, nullptr);
    QTest::keyClicks(model, "gpt-4o-mini");
    ASSERT_FALSE(changes.isEmpty());
    EXPECT_EQ(changes.last().aiApiKey, "sk-typed-quickly-0123456789");
    EXPECT_EQ(changes.last().aiModel, "gpt-4o-mini");
    EXPECT_EQ(dialog->state().s.aiApiKey, "sk-typed-quickly-0123456789");
    test::wait(KeyedSecretWriter::instance().flush(), 10s);
    EXPECT_EQ(keychain->items["ai-api-key"], "sk-typed-quickly-0123456789");
    const QByteArray file = settingsFile();
    EXPECT_TRUE(file.contains("gpt-4o-mini"));
    EXPECT_FALSE(file.contains("sk-typed"));

    // The stored record comes back without the key; the keychain holds it.
    const AppSettings back = test::wait(service->loadApp());
    EXPECT_EQ(back.aiModel, "gpt-4o-mini");
    EXPECT_EQ(back.aiApiKey, "");
}

TEST_F(AiSettingsPageTest, APhoneWidthWindowOpensOnTheSectionWithoutItsTitle) {
    AppSettings start;
    open(start, QStringLiteral("aiSettings"), QSize(420, 800));
    ASSERT_TRUE(test::waitUntil([&] { return visible(QStringLiteral("settingsPage_aiSettings")) != nullptr; }));
    EXPECT_EQ(visible<QLabel>(QStringLiteral("aiSectionTitle")), nullptr);
    auto *master = visible<QCheckBox>(QStringLiteral("aiEnabled"));
    ASSERT_NE(master, nullptr);
    click(master);
    ASSERT_FALSE(changes.isEmpty());
    EXPECT_TRUE(changes.last().aiEnabled);
    EXPECT_TRUE(dialog->state().s.aiEnabled);
}

TEST_F(AiSettingsPageTest, TheAgentApiRestartReachesTheApplication) {
    AppSettings start;
    start.aiEnabled = true;
    start.aiAgentApiEnabled = true;
    start.aiAgentApiConsentGiven = true;
    open(start, QStringLiteral("aiSettings"));
    ASSERT_TRUE(test::waitUntil([&] { return visible(QStringLiteral("settingsPage_aiSettings")) != nullptr; }));
    auto *port = visible<QLineEdit>(QStringLiteral("agentApiPort"));
    ASSERT_NE(port, nullptr);
    port->setFocus();
    port->selectAll();
    QTest::keyClicks(port, "9830");
    EXPECT_EQ(changes.last().aiAgentApiPort, 9830);
    EXPECT_TRUE(settingsFile().contains("9830"));
    click(visible<QPushButton>(QStringLiteral("agentApiRestart")));
    ASSERT_TRUE(test::waitUntil([&] { return restarts == 1; }));
    ASSERT_TRUE(test::waitUntil([&] { return visible<QLabel>(QStringLiteral("agentApiStatus"))->text().isEmpty(); }));
}

// This machine has no on-device model, so the AI page never offers "Generated by".
TEST_F(AiSettingsPageTest, TheGeneratedByChooserIsAbsentWithoutTheDevicesModel) {
    const OnDeviceAiCapability here = QCoro::waitFor(OnDeviceAiBridge::instance().capability());
    EXPECT_FALSE(here.available);
    EXPECT_FALSE(writingSourceOffered(here)) << onDeviceReasonName(here.reason).toStdString();
    AppSettings start;
    start.aiEnabled = true;
    start.aiGhostTextEnabled = true;
    open(start, QStringLiteral("aiSettings"));
    ASSERT_TRUE(test::waitUntil([&] { return visible(QStringLiteral("settingsPage_aiSettings")) != nullptr; }));
    QTest::qWait(200);
    EXPECT_EQ(dialog->findChild<QWidget *>(QStringLiteral("writingSuggestionSource")), nullptr);
    for (QLabel *label : dialog->findChildren<QLabel *>())
        EXPECT_FALSE(label->isVisible() && label->text().contains(QStringLiteral("Generated by"))) << "shown: Generated by";
}

} // namespace
} // namespace zd
