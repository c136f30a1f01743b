/*
 * Drives the agent API settings from the user's side: the consent question, port and remote
 * access, restart, token, skill prompts and the setup of AI clients. The fixture replaces the
 * consent dialog, the server restart, the keychain and the home folder with hooks that count calls
 * or fail on demand. A test opens the section, clicks, and then polls, because most effects arrive
 * through coroutines after the click returns. It then compares the section's current settings with
 * those handed to the application, since some changes must reach the first and not the second.
 * Client setup writes real files in a temporary home, and the last test uses the real dialogs
 * without the fixture.
 */
#include "ai_section_fixture.h"

#include "utils/errors.h"
#include "views/settings/agent_api_section.h"
#include "views/settings/ai_settings_dialogs.h"

#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace zd::test {
namespace {

class AgentApi : public AiSectionFixture {
protected:
    // The lambdas read the fixture's flags when they run, so a test can switch an answer or a
    // failure after the section is open.
    void SetUp() override {
        hooks.askConsent = [this](QWidget *) -> QCoro::Task<bool> {
            ++consentAsked;
            co_return consentAnswer;
        };
        hooks.onRestartAgentApi = [this]() -> QCoro::Task<void> {
            // The call is counted before the possible throw, so restarts holds attempts and not
            // successes.
            ++restarts;
            if (restartFails)
                throw StateError(QStringLiteral("Failed to start: port in use"));
            co_return;
        };
        hooks.writeToken = [this](QString token) -> QCoro::Task<void> {
            if (keychainFails)
                throw KeychainLike(QStringLiteral("no Secret Service"));
            // Reached only when the write does not fail, so stored keeps its former value after a
            // keychain error.
            stored = token;
            co_return;
        };
        // A fixed token of 64 letters a is easy to tell from the 64 zeros that agentOn() starts
        // with.
        hooks.generateToken = [] { return QString(64, u'a'); };
        hooks.home = [this] { return homeDir; };
        hooks.executableDir = exeDir.path();
    }
    // An error type of the test's own, derived from ZdError, so the section cannot depend on
    // knowing the concrete keychain error in order to show its message.
    struct KeychainLike : ZdError {
        using ZdError::ZdError;
    };
    AppSettings agentOn() {
        AppSettings s = aiOn();
        s.aiAgentApiEnabled = true;
        s.aiAgentApiConsentGiven = true;
        s.aiAgentApiToken = QString(64, u'0');
        return s;
    }
    QString status() const { return section->findChild<QLabel *>("agentApiStatus")->text(); }

    int consentAsked = 0;
    bool consentAnswer = false;
    int restarts = 0;
    bool restartFails = false;
    bool keychainFails = false;
    QString stored;
    QTemporaryDir home;
    QTemporaryDir exeDir;
    // This must stay declared after home: members are initialised in the order of declaration, and
    // the path is taken from the finished temporary folder. It is a copy, so a test can clear it
    // to act as if there were no home.
    QString homeDir = home.path();
};

TEST_F(AgentApi, TheConsentIsAskedOnceAndADeclineChangesNothing) {
    open(aiOn());
    auto *sw = find<QCheckBox>("agentApiEnabled");
    auto *port = find<QLineEdit>("agentApiPort");
    EXPECT_FALSE(shown(port));
    consentAnswer = false;
    click(sw);
    ASSERT_TRUE(waitUntil([&] { return consentAsked == 1; }));
    // The click has already ticked the box, so a decline has to untick it again. This happens only
    // after the answer has come back.
    ASSERT_TRUE(waitUntil([&] { return !sw->isChecked(); }));
    EXPECT_TRUE(applied.isEmpty());
    EXPECT_FALSE(s().aiAgentApiEnabled);

    consentAnswer = true;
    click(sw);
    ASSERT_TRUE(waitUntil([&] { return s().aiAgentApiEnabled; }));
    // The count is two because the decline was not remembered and the second click asked again.
    // After the acceptance, the off and on clicks below leave it at two.
    EXPECT_EQ(consentAsked, 2);
    EXPECT_TRUE(applied.last().aiAgentApiEnabled);
    EXPECT_TRUE(applied.last().aiAgentApiConsentGiven);
    EXPECT_TRUE(shown(port));

    click(sw);
    EXPECT_FALSE(s().aiAgentApiEnabled);
    click(sw);
    EXPECT_TRUE(s().aiAgentApiEnabled);
    EXPECT_EQ(consentAsked, 2);
}

TEST_F(AgentApi, PortChangesMarkTheConfigurationChangedUntilTheyMatchTheServer) {
    open(agentOn());
    auto *port = find<QLineEdit>("agentApiPort");
    EXPECT_EQ(status(), "");
    typeInto(port, "9800");
    EXPECT_EQ(s().aiAgentApiPort, 9800);
    EXPECT_EQ(status(), "⚠ Config changed — restart server to apply");
    // Zero, a negative number and a word are ignored while typing, and the last valid port, 9800,
    // stays in the settings.
    for (const char *bad : {"0", "-80", "port"}) {
        typeInto(port, bad);
        EXPECT_EQ(s().aiAgentApiPort, 9800) << bad;
    }
    // 9721 is the port the section was opened with, so nothing differs any more and the notice
    // goes without a restart.
    typeInto(port, "9721");
    EXPECT_EQ(status(), "");

    // Remote access marks it changed, twice as well; only a restart or a valid port clears it.
    auto *remote = find<QCheckBox>("agentApiAllowRemote");
    click(remote);
    click(remote);
    // The second click brings the value back to false, yet the notice stays: for remote access the
    // click counts, not a comparison with the old value.
    EXPECT_FALSE(s().aiAgentApiAllowRemote);
    EXPECT_EQ(status(), "⚠ Config changed — restart server to apply");
    click(find<QPushButton>("agentApiRestart"));
    ASSERT_TRUE(waitUntil([&] { return status().isEmpty(); }));
    EXPECT_EQ(restarts, 1);
}

TEST_F(AgentApi, AFailedRestartShowsItsShortenedError) {
    open(agentOn());
    restartFails = true;
    click(find<QPushButton>("agentApiRestart"));
    ASSERT_TRUE(waitUntil([&] { return !status().isEmpty(); }));
    EXPECT_EQ(status(), "⚠ restart: Failed to start: port in use");
    // The button must be usable again after a failure, or the user could not retry.
    EXPECT_TRUE(find<QPushButton>("agentApiRestart")->isEnabled());
}

TEST_F(AgentApi, RegeneratingWritesTheKeychainFirstAndKeepsTheOldTokenWhenItFails) {
    open(agentOn());
    auto *token = find<QLineEdit>("agentApiToken");
    // The mask is always 16 bullets here, although the token has 64 characters, so it does not
    // give the length away.
    EXPECT_EQ(token->text(), QString(16, QChar(0x2022)));
    click(find<QToolButton>("agentTokenEye"));
    EXPECT_EQ(token->text(), QString(64, u'0'));

    keychainFails = true;
    click(find<QToolButton>("agentTokenRegenerate"));
    ASSERT_TRUE(waitUntil([&] { return !status().isEmpty(); }));
    EXPECT_EQ(status(), "⚠ keychain: no Secret Service");
    // The keychain write comes first, so its failure stops the rest: the old token stays, no
    // restart is tried and no settings are applied.
    EXPECT_EQ(token->text(), QString(64, u'0'));
    EXPECT_EQ(restarts, 0);
    EXPECT_TRUE(applied.isEmpty());

    keychainFails = false;
    click(find<QToolButton>("agentTokenRegenerate"));
    // The restart is counted when its hook begins, so the empty status is awaited too, as the sign
    // that the whole sequence is over.
    ASSERT_TRUE(waitUntil([&] { return restarts == 1 && status().isEmpty(); }));
    EXPECT_EQ(stored, QString(64, u'a'));
    EXPECT_EQ(s().aiAgentApiToken, QString(64, u'a'));
    EXPECT_EQ(token->text(), QString(64, u'a'));
    // The state also records the new token as the applied one, which must match the settings after
    // the restart.
    EXPECT_EQ(section->state()->agentAppliedToken, QString(64, u'a'));
    click(find<QToolButton>("agentTokenCopy"));
    EXPECT_EQ(clipboard, QString(64, u'a'));
}

TEST_F(AgentApi, AnEmptyTokenShowsAutoGeneratedAndCopiesNothing) {
    AppSettings start = agentOn();
    start.aiAgentApiToken.clear();
    open(start);
    EXPECT_EQ(find<QLineEdit>("agentApiToken")->text(), "(auto-generated)");
    click(find<QToolButton>("agentTokenCopy"));
    // The words in the field only tell the user that there is no token yet and must not end up on
    // the clipboard as if they were one.
    EXPECT_EQ(clipboard, "");
}

TEST_F(AgentApi, TheKeychainTokenIsShownAfterOpeningWithoutSaving) {
    AppSettings start = agentOn();
    start.aiAgentApiToken.clear();
    hooks.readEffectiveToken = []() -> QCoro::Task<std::optional<QString>> { co_return QString(64, u'k'); };
    open(start);
    // The token is read by a coroutine and reaches the settings after opening, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return s().aiAgentApiToken == QString(64, u'k'); }));
    EXPECT_EQ(find<QLineEdit>("agentApiToken")->text(), QString(16, QChar(0x2022)));
    EXPECT_EQ(section->state()->agentAppliedToken, QString(64, u'k'));
    // The token found in the keychain is for display only; opening the section must not hand the
    // application changed settings.
    EXPECT_TRUE(applied.isEmpty());
}

TEST_F(AgentApi, SkillButtonsCopyThePromptAndSayWhatTheyDid) {
    open(agentOn());
    click(find<QPushButton>("skillDirectImport"));
    auto *feedback = find<QLabel>("skillFeedback");
    ASSERT_TRUE(waitUntil([&] { return shown(feedback); }));
    EXPECT_TRUE(clipboard.contains("Direct Import")) << clipboard.toStdString();
    EXPECT_EQ(feedback->text(), "✓ Direct Import skill copied! Paste it into your AI assistant to import files via the "
                                "Agent API.");
    click(find<QPushButton>("skillVaultGenerator"));
    // The feedback label is already visible from the first button, so the clipboard is the thing
    // to wait for here.
    ASSERT_TRUE(waitUntil([&] { return clipboard.contains("Vault Generator"); }));
}

// A file that cannot be opened fails the EXPECT and then gives the parser empty text, which makes
// it throw. The test ends there instead of going on with an empty object.
nlohmann::ordered_json readJson(const QString &path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return nlohmann::ordered_json::parse(f.readAll().toStdString());
}

TEST_F(AgentApi, ConnectingClaudeCodeMergesItsConfigurationOwnerOnlyWithoutTheToken) {
    const QString path = home.filePath(".claude.json");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file already holds another server and an unrelated key. Both must survive, so the
        // setup has to merge and not write the file anew.
        f.write(R"({"mcpServers":{"other":{"command":"o"}},"numStartups":3})");
    }
    // The relay lies beside the executable.
    QFile relay(exeDir.filePath("daveruz-mcp"));
    // An empty file is enough, as the test only expects its path to be found and written as the
    // command.
    ASSERT_TRUE(relay.open(QIODevice::WriteOnly));
    relay.close();
    open(agentOn());
    click(find<QPushButton>("connectAiClients"));
    auto *agent = section->findChild<AgentApiSection *>();
    // The menu pointer can still be null right after the click, so it is checked before its
    // visibility.
    ASSERT_TRUE(waitUntil([&] { return agent->clientMenu() && agent->clientMenu()->isVisible(); }));
    QStringList entries;
    for (QAction *a : agent->clientMenu()->actions())
        entries << a->text();
    EXPECT_EQ(entries, (QStringList{"Claude Code", "Cursor"}));
    agent->clientMenu()->actions().first()->trigger();
    ASSERT_TRUE(waitUntil([&] { return !results.isEmpty(); }));
    EXPECT_EQ(results.last().first, "Claude Code configured");
    EXPECT_TRUE(results.last().second.startsWith("Restart the app to connect Daveruz.\n\n"));
    const auto j = readJson(path);
    EXPECT_EQ(j["numStartups"], 3);
    EXPECT_EQ(j["mcpServers"]["other"]["command"], "o");
    EXPECT_EQ(j["mcpServers"]["daveruz"]["command"], exeDir.filePath("daveruz-mcp").toStdString());
    EXPECT_EQ(j["mcpServers"]["daveruz"]["env"]["DAVERUZ_HTTP_URL"], "http://127.0.0.1:9721/api/v1/mcp");
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The raw bytes are searched, so the token would be found under any key, not just in the entry
    // added for this application.
    EXPECT_FALSE(written.readAll().contains(QString(64, u'0').toUtf8()));
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask keeps the nine permission bits and drops the file type. The file was created above
    // with default permissions, so the setup has to narrow them to owner read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AgentApi, ConnectingRefusesWithoutServerTokenOrHome) {
    AppSettings off = agentOn();
    off.aiAgentApiEnabled = false;
    open(off);
    // waitFor runs the event loop until the coroutine has ended, so the results can be read on the
    // next line without polling.
    QCoro::waitFor(section->state()->connectToAiClient("Cursor", section->state()->cursorConfigPath(), section.get()));
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.last(), qMakePair(QString("Cursor"), QString("Please enable the Agent API server first.")));

    AppSettings noToken = agentOn();
    noToken.aiAgentApiToken.clear();
    // The settings are replaced directly in the state, so the next precondition can be tried
    // without a new section. The server is on this time, and the missing token is what stops the
    // setup.
    section->state()->setSettings(noToken);
    QCoro::waitFor(section->state()->connectToAiClient("Cursor", section->state()->cursorConfigPath(), section.get()));
    EXPECT_EQ(results.last().second, "Please generate an API token first (click Regenerate).");

    section->state()->setSettings(agentOn());
    homeDir.clear();
    EXPECT_EQ(section->state()->cursorConfigPath(), "");
    QCoro::waitFor(section->state()->connectToAiClient("Cursor", section->state()->cursorConfigPath(), section.get()));
    EXPECT_TRUE(results.last().second.startsWith("Failed to update config file: ")) << results.last().second.toStdString();
    // With an empty home, a path joined without a check would start at the root of the file
    // system. The setup must report an error and not write there.
    EXPECT_FALSE(QFile::exists("/.cursor/mcp.json"));

    // A file that is not a JSON object is reported and left as it was.
    homeDir = home.path();
    QDir().mkpath(home.filePath(".cursor"));
    QFile list(home.filePath(".cursor/mcp.json"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // This is valid JSON but an array, so there is no object into which the servers could be
    // merged.
    list.write("[1]");
    // Closing writes the buffered text to disk before the setup reads the file, and allows the
    // same object to be opened again below.
    list.close();
    QCoro::waitFor(section->state()->connectToAiClient("Cursor", section->state()->cursorConfigPath(), section.get()));
    EXPECT_TRUE(results.last().second.startsWith("Failed to update config file: "));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_EQ(list.readAll(), "[1]");
}

TEST_F(AgentApi, ConnectingWithoutConsentAsksAndADeclineStopsSilently) {
    AppSettings start = agentOn();
    start.aiAgentApiConsentGiven = false;
    open(start);
    consentAnswer = false;
    QCoro::waitFor(section->state()->connectToAiClient("Cursor", section->state()->cursorConfigPath(), section.get()));
    EXPECT_EQ(consentAsked, 1);
    // The user has just declined, so no result dialog follows and no file is written.
    EXPECT_TRUE(results.isEmpty());
    EXPECT_FALSE(QFile::exists(home.filePath(".cursor/mcp.json")));
    consentAnswer = true;
    QCoro::waitFor(section->state()->connectToAiClient("Cursor", section->state()->cursorConfigPath(), section.get()));
    EXPECT_TRUE(s().aiAgentApiConsentGiven);
    // Nothing in this test creates the .cursor folder, so the setup must make it before it can
    // write the file.
    EXPECT_TRUE(QFile::exists(home.filePath(".cursor/mcp.json")));
    EXPECT_EQ(results.last().first, "Cursor configured");
}

// The real dialogs, in a window of their own.
TEST(AiSettingsDialogs, TheConsentNeedsTheTickAndTheResultDialogCloses) {
    QWidget window;
    window.resize(800, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The optional tells a dialog that is still open from one that was answered with no.
    std::optional<bool> answer;
    // The coroutine reaches window and answer through the lambda's captures, so the lambda is kept
    // in a named variable that outlives it. Called as a temporary, it would leave the coroutine
    // with dangling captures.
    auto ask = [&]() -> QCoro::Task<void> { answer = co_await showAiDataFlowConsentDialog(&window); };
    // The task is not awaited: it runs until the dialog waits for an answer, and the test goes on
    // to operate that dialog.
    ask();
    QPushButton *enable = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (enable = window.findChild<QPushButton *>("aiConsentEnable")) != nullptr; }));
    EXPECT_FALSE(enable->isEnabled());
    // A click beside the dialog leaves it open.
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(5, 5));
    // Nothing is meant to happen, so there is no condition to wait for. The short pause gives a
    // wrongly closing dialog time to deliver an answer.
    QTest::qWait(50);
    EXPECT_FALSE(answer.has_value());
    auto *text = window.findChild<QLabel *>("aiConsentUnderstoodText");
    // The text beside the box ticks it as well. The click on the box then takes the tick away, and
    // Enable must follow in both directions.
    QTest::mouseClick(text, Qt::LeftButton, {}, text->rect().center());
    EXPECT_TRUE(enable->isEnabled());
    auto *box = window.findChild<QCheckBox *>("aiConsentUnderstood");
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    EXPECT_FALSE(enable->isEnabled());
    // The box was just cleared, so it is ticked once more; otherwise the click on Enable would
    // meet a disabled button.
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    QTest::mouseClick(enable, Qt::LeftButton, {}, enable->rect().center());
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);

    showAiResultDialog(&window, "Cursor configured", "Restart the app to connect Daveruz.");
    QPushButton *ok = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (ok = window.findChild<QPushButton *>("aiResultOk")) != nullptr; }));
    EXPECT_EQ(window.findChild<QLabel *>("aiResultTitle")->text(), "Cursor configured");
    QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
    // The button disappearing from the window's children shows that the dialog has been removed
    // and not just hidden.
    ASSERT_TRUE(waitUntil([&] { return window.findChild<QPushButton *>("aiResultOk") == nullptr; }));
}

} // namespace
} // namespace zd::test
