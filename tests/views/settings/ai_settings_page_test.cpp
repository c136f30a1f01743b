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
#include "views/chrome/url_input_field.h"

#include <nlohmann/json.hpp>
#include "core/ai/on_device_ai_bridge.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace zd {
namespace {

// Runs a real SettingsDialog over a settings file in a temporary folder and a keychain held in
// memory. Every change the dialog hands over is appended to changes and saved through service
// before the hook returns, so a test can send an event and read the file straight after it. A test
// calls open once, or again after resetting dialog, to see what a fresh dialog makes of the stored
// record.
class AiSettingsPageTest : public ::testing::Test {
protected:
    // The English scope is loaded before S::init looks at l10nRoot, and the memory keychain is
    // installed before anything can write a key. KeyedSecretWriter is one instance for the whole
    // process, so it is reset here or it would carry state over from the test before.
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
    // The order matters: the dialog goes first so that it can hand over no more changes, then key
    // writes still under way are waited for while the memory keychain is installed, and only then
    // is that keychain taken away.
    void TearDown() override {
        dialog.reset();
        test::wait(KeyedSecretWriter::instance().flush(), 10s);
        setKeychainBackendForTesting(nullptr);
        S::resetForTesting();
    }
    // With no section given, the dialog picks its own start page. The ASSERT at the end leaves
    // only this helper, so a window that never shows marks the test as failed but does not stop
    // the caller.
    void open(AppSettings settings, std::optional<QString> section, QSize host = QSize(1200, 900)) {
        test::FakeSettingsInputs inputs;
        inputs.settings = settings;
        inputs.initialSection = section;
        // The application stores every change it is handed.
        inputs.hook.onSettingsChanged = [this](const AppSettings &s) {
            // Recorded first, then saved and waited for, so once a simulated key press has
            // returned both changes and the file hold its effect.
            changes << s;
            test::wait(service->saveApp(s));
        };
        // A coroutine lambda reaches its captures through the closure and not through a copy in
        // its frame. The closure lives in the inputs, which the dialog shares, so it is still
        // there while the task runs.
        inputs.hook.onRestartAgentApi = [this]() -> QCoro::Task<void> {
            ++restarts;
            co_return;
        };
        // Reads the member at the time of the call, so a test sets vaultFolder before it opens the
        // dialog.
        inputs.hook.openVaultFolder = [this] { return vaultFolder; };
        dialog = std::make_unique<SettingsDialog>(std::make_shared<test::FakeSettingsInputs>(std::move(inputs)));
        // Host size and window size are set to the same value before the first show, so the dialog
        // is laid out for that width from the start.
        dialog->setHostSizeForTesting(host);
        dialog->resize(host);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    // Several widgets can carry the same object name, for instance on different pages, so the
    // first one really on screen is taken. A null result means either that no such widget exists
    // or that all of them are hidden.
    template <typename T = QWidget> T *visible(const QString &name) const {
        for (T *w : dialog->findChildren<T *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    // A null widget fails here and leaves only this helper. The x position is 10, or half the
    // width for a narrow widget: one 12 wide is clicked at 6, one 300 wide at 10.
    static void click(QWidget *w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(std::min(10, w->width() / 2), w->height() / 2));
    }
    // An unreadable or not yet written file gives empty bytes, in which nothing is ever found. A
    // check that some text is absent therefore needs one beside it that other text is present.
    QByteArray settingsFile() const {
        QFile f(dir.filePath("app_settings.json"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Declared first and so destroyed last: the folder is removed only after the dialog and the
    // service that use it are gone.
    QTemporaryDir dir;
    std::unique_ptr<SettingsService> service;
    std::unique_ptr<QObject> l10nRoot;
    // The same object that is installed as the backend, so tests can look directly into its items.
    std::shared_ptr<MemoryKeychainBackend> keychain;
    std::optional<QString> vaultFolder;
    std::unique_ptr<SettingsDialog> dialog;
    // Whole settings records, oldest first, not differences; last() is the state after the latest
    // event.
    QList<AppSettings> changes;
    int restarts = 0;
};

// Key and model are typed one after the other with no wait between them. The last change must hold
// both, which shows that storing the key in the background does not make the next edit lose it.
TEST_F(AiSettingsPageTest, TheRailOpensTheAiSectionAndAKeyTypedFastEndsInTheKeychainOnly) {
    AppSettings start;
    start.aiEnabled = true;
    start.aiProviderType = "openai";
    start.aiBaseUrl = AiConfig::defaultUrlForPreset("openai");
    open(start, QStringLiteral("security"));
    // Checked before the click, so that the wait below proves that the rail brought the page up.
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
    // Sends one press per character, so the field goes through every partly typed key before it
    // holds the full one.
    QTest::keyClicks(key, "sk-typed-quickly-0123456789");
    auto *model = visible<QLineEdit>(QStringLiteral("aiModelManual"));
    ASSERT_NE(model, nullptr);
    QTest::keyClicks(model, "gpt-4o-mini");
    // Guards last(), which must not be called on an empty list.
    ASSERT_FALSE(changes.isEmpty());
    EXPECT_EQ(changes.last().aiApiKey, "sk-typed-quickly-0123456789");
    EXPECT_EQ(changes.last().aiModel, "gpt-4o-mini");
    EXPECT_EQ(dialog->state().s.aiApiKey, "sk-typed-quickly-0123456789");
    // Keys are written apart from the settings file, so the writer has to finish before the
    // keychain is read.
    test::wait(KeyedSecretWriter::instance().flush(), 10s);
    EXPECT_EQ(keychain->items["ai-api-key"], "sk-typed-quickly-0123456789");
    const QByteArray file = settingsFile();
    // Finding the model name proves that the file was written, so the missing key below means that
    // it was left out. The search uses only the key's first characters, so a partly typed key
    // would be found as well.
    EXPECT_TRUE(file.contains("gpt-4o-mini"));
    EXPECT_FALSE(file.contains("sk-typed"));

    // The stored record comes back without the key; the keychain holds it.
    const AppSettings back = test::wait(service->loadApp());
    EXPECT_EQ(back.aiModel, "gpt-4o-mini");
    EXPECT_EQ(back.aiApiKey, "");
}

// At 420 wide the section itself is on screen but its title label is not. The click on the master
// switch then shows that changes from this narrow layout reach both the hook and the dialog's
// state.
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

// Follows a port number into the file and then the restart button to the onRestartAgentApi hook,
// which only counts its calls.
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
    // With the old port selected, the first digit replaces it; otherwise the digits would be added
    // to the old number.
    port->selectAll();
    QTest::keyClicks(port, "9830");
    EXPECT_EQ(changes.last().aiAgentApiPort, 9830);
    EXPECT_TRUE(settingsFile().contains("9830"));
    click(visible<QPushButton>(QStringLiteral("agentApiRestart")));
    ASSERT_TRUE(test::waitUntil([&] { return restarts == 1; }));
    // The hook finishes without an error, so the status line has to end up empty.
    ASSERT_TRUE(test::waitUntil([&] { return visible<QLabel>(QStringLiteral("agentApiStatus"))->text().isEmpty(); }));
}

// This machine has no on-device model, so the AI page never offers "Generated by".
TEST_F(AiSettingsPageTest, TheGeneratedByChooserIsAbsentWithoutTheDevicesModel) {
    // Asks the real bridge and not a fake, so the page below gets the same answer as this check.
    const OnDeviceAiCapability here = QCoro::waitFor(OnDeviceAiBridge::instance().capability());
    EXPECT_FALSE(here.available);
    EXPECT_FALSE(writingSourceOffered(here)) << onDeviceReasonName(here.reason).toStdString();
    AppSettings start;
    start.aiEnabled = true;
    start.aiGhostTextEnabled = true;
    open(start, QStringLiteral("aiSettings"));
    ASSERT_TRUE(test::waitUntil([&] { return visible(QStringLiteral("settingsPage_aiSettings")) != nullptr; }));
    // Absence cannot be waited for as a condition, so a fixed 200 ms gives the device's answer
    // time to arrive and a chooser time to appear.
    QTest::qWait(200);
    EXPECT_EQ(visible(QStringLiteral("writingSuggestionSource")), nullptr);
    // Looks for the text as well as the control's name, so a heading left behind without its
    // drop-down would also fail.
    for (QLabel *label : dialog->findChildren<QLabel *>())
        EXPECT_FALSE(label->isVisible() && label->text().contains(QStringLiteral("Generated by"))) << "shown: Generated by";
}

// Each control of the AI feature, agent API and embedding groups once, by real events: the
// settings file holds its key and value, and a dialog opened again from that file shows it.
class AiSettingsRoundTrip : public AiSettingsPageTest {
protected:
    // How act works a control: toggle clicks a check box once and ignores the row's value, choose
    // looks the value up as item data, and type replaces the field's text and presses Return.
    enum class Act { toggle, choose, type };
    // value is what goes into the control, stored is the JSON expected at pointer afterwards. They
    // can differ in type: the text "25" is chosen and the number 25 is stored. For a toggle,
    // stored is the state after one click.
    struct Row {
        const char *control;
        Act act;
        QString value;
        const char *pointer;
        Json stored;
    };
    // Home moves to the first entry and each Down one further, so entry 3 takes three presses. The
    // last check catches a list in which a press moved differently.
    static void chooseData(QComboBox *combo, const QString &data) {
        ASSERT_NE(combo, nullptr);
        const int target = combo->findData(data);
        ASSERT_GE(target, 0) << data.toStdString();
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Home);
        for (int i = 0; i < target; ++i)
            QTest::keyClick(combo, Qt::Key_Down);
        ASSERT_EQ(combo->currentIndex(), target);
    }
    // Looks the control up afresh on each call and only among visible ones, so a setting whose
    // control is hidden fails here. The ASSERTs leave only this helper; the caller's check of the
    // file then fails too.
    void act(const Row &row) {
        const QString name = QString::fromLatin1(row.control);
        switch (row.act) {
        case Act::toggle:
            click(visible<QCheckBox>(name));
            break;
        case Act::choose:
            chooseData(visible<QComboBox>(name), row.value);
            break;
        case Act::type: {
            // An address field takes the whole address in its text and shows the scheme apart.
            auto *url = visible<UrlInputField>(name);
            auto *field = url ? url->lineEdit() : visible<QLineEdit>(name);
            ASSERT_NE(field, nullptr) << row.control;
            field->setFocus();
            field->selectAll();
            QTest::keyClick(field, Qt::Key_Backspace);
            QTest::keyClicks(field, row.value);
            // Return makes a line edit report that editing is finished, so a field that stores
            // only then is covered as well as one that stores on each key.
            QTest::keyClick(field, Qt::Key_Return);
            break;
        }
        }
    }
    // Parses without exceptions: an empty or broken file gives a discarded value, in which
    // contains finds nothing. The file is read again on every call.
    Json fileJson() const { return Json::parse(settingsFile().toStdString(), nullptr, false); }
    void openAi(const AppSettings &s) {
        open(s, QStringLiteral("aiSettings"));
        ASSERT_TRUE(test::waitUntil([&] { return visible(QStringLiteral("settingsPage_aiSettings")) != nullptr; }));
    }
};

// Goes through the same rows twice: first each control is used and its key checked in the file,
// then a new dialog built from that file has to show the same values.
TEST_F(AiSettingsRoundTrip, EachControlIsStoredUnderItsKeyAndShownAfterReopening) {
    // Each toggle ends opposite to its start: aiGhostTextEnabled starts on, so one click stores
    // false, while aiVisionEnabled starts off and stores true. The rows share one dialog, so later
    // ones run with the earlier changes in place.
    const Row rows[] = {
        {"aiGhostTextEnabled", Act::toggle, {}, "/app/ai/ghostTextEnabled", false},
        {"aiRagWritingEnabled", Act::toggle, {}, "/app/ai/ragWritingEnabled", true},
        {"aiVisionEnabled", Act::toggle, {}, "/app/ai/visionEnabled", true},
        {"aiToolCallingEnabled", Act::toggle, {}, "/app/aiToolCallingEnabled", true},
        {"aiMaxToolRounds", Act::choose, QStringLiteral("25"), "/app/aiMaxToolRounds", 25},
        {"aiContextCharLimit", Act::choose, QStringLiteral("16000"), "/app/aiContextCharLimit", 16000},
        {"agentApiAllowModify", Act::toggle, {}, "/app/ai/agentApiAllowModify", false},
        {"agentApiAllowDelete", Act::toggle, {}, "/app/ai/agentApiAllowDelete", true},
        {"agentApiPaused", Act::toggle, {}, "/app/ai/agentApiPaused", true},
        {"aiEmbeddingProvider", Act::choose, QStringLiteral("deepseek"), "/app/ai/embeddingProviderType", "deepseek"},
        {"aiEmbeddingBaseUrl", Act::type, QStringLiteral("https://emb.example.test/v1"), "/app/ai/embeddingBaseUrl",
         "https://emb.example.test/v1"},
        {"aiEmbeddingManual", Act::type, QStringLiteral("bge-m3"), "/app/ai/embeddingModel", "bge-m3"},
    };
    // AI and the agent API start switched on, with consent given, because act reaches only
    // controls that are on screen.
    AppSettings start;
    start.aiEnabled = true;
    start.aiProviderType = "openai";
    start.aiBaseUrl = AiConfig::defaultUrlForPreset("openai");
    start.aiAgentApiEnabled = true;
    start.aiAgentApiConsentGiven = true;
    // The open vault, as the home page names it: stored in the form of the store's root.
    vaultFolder = dir.path() + QStringLiteral("/vaults/./main/");
    openAi(start);
    // Pointer and stored value stay empty because act does not read them; the list is compared by
    // hand below.
    act({"agentApiDisableVault", Act::toggle, {}, "", nullptr});
    // The folder was given as "/vaults/./main/" and is stored as "/vaults/main": the dot step and
    // the closing slash are gone.
    EXPECT_EQ(fileJson()["app"]["ai"]["agentApiDisabledVaults"],
              Json::array({(dir.path() + QStringLiteral("/vaults/main")).toStdString()}));
    for (const Row &row : rows) {
        act(row);
        const Json file = fileJson();
        // "/app/ai/visionEnabled" steps through app, then ai, then the key, while
        // "/app/aiMaxToolRounds" lies directly under app.
        const Json::json_pointer at(row.pointer);
        // The value is read only once it is known to exist, since file is const and reading cannot
        // add a missing entry.
        ASSERT_TRUE(file.contains(at)) << row.control << " → " << row.pointer;
        EXPECT_EQ(file[at], row.stored) << row.control << " → " << row.pointer;
    }
    // The key typed for the embedding provider goes to the keychain, never into the file.
    act({"aiEmbeddingApiKey", Act::type, QStringLiteral("sk-embedding-typed-5150"), "", nullptr});
    test::wait(KeyedSecretWriter::instance().flush(), 10s);
    EXPECT_EQ(keychain->items["ai-embedding-api-key"], "sk-embedding-typed-5150");
    EXPECT_FALSE(settingsFile().contains("sk-embedding-typed"));

    // The first dialog is gone before the file is loaded, so the second can show only what was
    // stored.
    dialog.reset();
    AppSettings back = test::wait(service->loadApp());
    EXPECT_EQ(back.aiEmbeddingApiKey, "");
    // loadApp returns the record without the key, so the test puts it back from the keychain
    // before the dialog opens.
    back.aiEmbeddingApiKey = keychain->items["ai-embedding-api-key"];
    openAi(back);
    for (const Row &row : rows) {
        const QString name = QString::fromLatin1(row.control);
        switch (row.act) {
        case Act::toggle:
            ASSERT_NE(visible<QCheckBox>(name), nullptr) << row.control;
            EXPECT_EQ(visible<QCheckBox>(name)->isChecked(), row.stored.get<bool>()) << row.control;
            break;
        case Act::choose:
            ASSERT_NE(visible<QComboBox>(name), nullptr) << row.control;
            // Item data is compared as text, so the entry for 25 matches "25" although the file
            // holds a number.
            EXPECT_EQ(visible<QComboBox>(name)->currentData().toString(), row.value) << row.control;
            break;
        case Act::type:
            // The address field's line edit shows the scheme apart, so the whole address is
            // compared through fullUrl. The break leaves the switch before the plain line edit
            // check.
            if (auto *url = visible<UrlInputField>(name)) {
                EXPECT_EQ(url->fullUrl(), row.value) << row.control;
                break;
            }
            ASSERT_NE(visible<QLineEdit>(name), nullptr) << row.control;
            EXPECT_EQ(visible<QLineEdit>(name)->text(), row.value) << row.control;
            break;
        }
    }
    EXPECT_EQ(visible<QComboBox>(QStringLiteral("aiContextCharLimit"))->currentText(), "16K");
    // vaultFolder still has its dot step and closing slash, so the switch is on only if the open
    // folder is brought to the stored form before it is looked up.
    EXPECT_TRUE(visible<QCheckBox>(QStringLiteral("agentApiDisableVault"))->isChecked());
    EXPECT_EQ(visible<QLineEdit>(QStringLiteral("aiEmbeddingApiKey"))->text(), "sk-embedding-typed-5150");
}

// A Qt message handler is a plain function pointer and can capture nothing, so the messages are
// gathered in a global.
QStringList g_roundTripLog;
void roundTripCollect(QtMsgType, const QMessageLogContext &, const QString &message) { g_roundTripLog << message; }

// Loads a hand-written file whose values have the wrong JSON types, checks what is logged and
// shown, then changes one switch and checks the whole file that this save writes.
TEST_F(AiSettingsRoundTrip, WrongTypesShowTheDefaultsAreLoggedAndASaveWritesValidTypesKeepingOtherKeys) {
    {
        // The block ends the file object's life, which writes out and closes the file before
        // loadApp reads it.
        QFile f(dir.filePath("app_settings.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Some wrong values look usable, such as "true" for a switch or "25" for a number, yet
        // they must count as wrong. futureAiKey, someOtherArea and ui_editor are there to see
        // whether a save keeps them.
        f.write(R"({"app":{"ai":{"enabled":true,"agentApiEnabled":true,"agentApiConsentGiven":true,
            "ghostTextEnabled":"no","ragWritingEnabled":1,"visionEnabled":[],
            "agentApiAllowRead":"yes","agentApiAllowCreate":0,"agentApiAllowModify":{},"agentApiAllowDelete":"true",
            "agentApiPaused":"true","agentApiDisabledVaults":"/vaults/main",
            "embeddingProviderType":7,"embeddingBaseUrl":false,"embeddingModel":[1],"futureAiKey":"kept"},
            "aiToolCallingEnabled":"true","aiMaxToolRounds":"25","aiContextCharLimit":"16K",
            "activeAiEmbeddingProfileId":3,"someOtherArea":{"x":1}},"ui_editor":{"zoom":2}})");
    }
    g_roundTripLog.clear();
    // Installed only around the load, so messages from the dialog are not counted, and put back
    // before an ASSERT can leave the test.
    const QtMessageHandler previous = qInstallMessageHandler(&roundTripCollect);
    const AppSettings loaded = test::wait(service->loadApp());
    qInstallMessageHandler(previous);
    // All wrong keys have to be named together in a single message, not in one message each.
    ASSERT_EQ(g_roundTripLog.size(), 1) << g_roundTripLog.join(u'\n').toStdString();
    for (const char *key : {"ai.ghostTextEnabled", "ai.agentApiPaused", "ai.agentApiDisabledVaults", "ai.embeddingModel",
                            "aiToolCallingEnabled", "aiMaxToolRounds", "aiContextCharLimit", "activeAiEmbeddingProfileId"})
        EXPECT_TRUE(g_roundTripLog.first().contains(QLatin1String(key))) << key;
    // ai.enabled holds a real boolean, so it must not be named among the wrong ones.
    EXPECT_FALSE(g_roundTripLog.first().contains(QLatin1String("ai.enabled")));

    openAi(loaded);
    // The expected states are the defaults and not a reading of the wrong value: the text "true"
    // for agentApiAllowDelete leaves it off, and 0 for agentApiAllowCreate leaves it on.
    const struct {
        const char *name;
        bool on;
    } switches[] = {{"aiGhostTextEnabled", true},     {"aiRagWritingEnabled", false}, {"aiVisionEnabled", false},
                    {"aiToolCallingEnabled", false},  {"agentApiAllowRead", true},    {"agentApiAllowCreate", true},
                    {"agentApiAllowModify", true},    {"agentApiAllowDelete", false}, {"agentApiPaused", false}};
    for (const auto &sw : switches) {
        ASSERT_NE(visible<QCheckBox>(QString::fromLatin1(sw.name)), nullptr) << sw.name;
        EXPECT_EQ(visible<QCheckBox>(QString::fromLatin1(sw.name))->isChecked(), sw.on) << sw.name;
    }
    // The text "16K" in the file is dropped, and the default of 8000 is shown as "8K".
    EXPECT_EQ(visible<QComboBox>(QStringLiteral("aiContextCharLimit"))->currentText(), "8K");
    EXPECT_EQ(visible<QComboBox>(QStringLiteral("aiEmbeddingProvider"))->currentData().toString(), "same");

    // One click on one switch saves the whole record, so the wrong types of all the other keys are
    // replaced as well.
    click(visible<QCheckBox>(QStringLiteral("agentApiAllowDelete")));
    const Json file = fileJson();
    const Json &app = file["app"];
    for (const char *key : {"ghostTextEnabled", "ragWritingEnabled", "visionEnabled", "agentApiAllowRead", "agentApiAllowCreate",
                            "agentApiAllowModify", "agentApiAllowDelete", "agentApiPaused"})
        EXPECT_TRUE(app["ai"][key].is_boolean()) << key;
    EXPECT_TRUE(app["ai"]["agentApiDisabledVaults"].is_array());
    EXPECT_TRUE(app["ai"]["embeddingProviderType"].is_string());
    EXPECT_TRUE(app["ai"]["embeddingModel"].is_string());
    EXPECT_TRUE(app["aiToolCallingEnabled"].is_boolean());
    // The default 10, not the 25 that the file held as text.
    EXPECT_EQ(app["aiMaxToolRounds"], 10);
    EXPECT_EQ(app["aiContextCharLimit"], 8000);
    // Shown as off after the load, so the single click turned it on.
    EXPECT_TRUE(app["ai"]["agentApiAllowDelete"].get<bool>());
    // The profile id may be missing altogether, but if it is there it has to be a string.
    EXPECT_FALSE(app.contains("activeAiEmbeddingProfileId") && !app["activeAiEmbeddingProfileId"].is_string());
    // What these pages do not know stays as it was.
    EXPECT_EQ(app["ai"]["futureAiKey"], "kept");
    EXPECT_EQ(app["someOtherArea"], Json({{"x", 1}}));
    // This block lies beside app and not inside it, so the save must also keep the top level of
    // the file.
    EXPECT_EQ(file["ui_editor"], Json({{"zoom", 2}}));
}

} // namespace
} // namespace zd
