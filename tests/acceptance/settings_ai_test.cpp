// The AI page of the settings dialog in the real application on a real display (Xvfb):
// the chat provider set to a scripted OpenAI-compatible server, "Detect models" lists its
// models, the agent API is switched on through the data-flow consent, a token is made and
// the server restarted on the test's port, and "Connect to AI Clients" → "Claude Code"
// merges the relay's entry into the client's file: the other servers and keys stay, the file
// is owner-only and holds no token. The key and the token are in the keyring, not the files.
#include "app_session.h"
#include "private_bus.h"
#include "stored_vault.h"

#include "../core/ai/loopback_ai_server.h"
#include "views/chrome/url_input_field.h"
#include "views/settings/settings_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTest>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace settings_ai_acceptance {

// Both sides share this key: the phase types it into aiApiKey, and the test then expects it in the
// keyring but neither in app_settings.json nor in run.errors.
const QString kKey = QStringLiteral("sk-acceptance-ai-key-0123456789");

// ---------------------------------------------------------------- inside the application

QWidget *reveal(QWidget *w) {
    // Climbs from the widget's parent and stops at the nearest scroll area, so an outer one is
    // left alone. A null widget skips the loop and comes back as null, which lets callers check
    // after the call.
    for (QWidget *p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(p)) {
            area->ensureWidgetVisible(w, 20, 20);
            AppSession::pause(50);
            break;
        }
    return w;
}

// The name serves twice, to find the widget and to label the click. Nothing is scrolled or clicked
// if the widget does not show within five seconds.
bool clickShown(AppSession &s, const QString &name) {
    auto *w = s.waitForShown<QWidget>(name, 5s);
    return w && s.click(reveal(w), name);
}

// The address field shows the scheme apart: the whole address is typed into its text and the
// field answers it joined again.
bool typeIntoUrlField(AppSession &s, const QString &field, const QString &text) {
    // The name belongs to the composite field, while the click and the keys go to the line edit
    // inside it. A missing field leaves `edit` null, and the function gives up before any click.
    auto *url = s.waitForShown<UrlInputField>(field, 5s);
    QLineEdit *edit = url ? url->lineEdit() : nullptr;
    if (!edit || !s.click(reveal(edit), field))
        return false;
    // Selecting the old text and deleting it by key makes the typed text replace the content
    // instead of being added to it.
    edit->selectAll();
    s.key(Qt::Key_Backspace);
    s.type(text);
    return url->fullUrl() == text || s.fail(field + QStringLiteral(" shows ") + url->fullUrl());
}

bool typeInto(AppSession &s, const QString &field, const QString &text) {
    auto *edit = s.waitForShown<QLineEdit>(field, 5s);
    if (!edit || !s.click(reveal(edit), field))
        return false;
    edit->selectAll();
    s.key(Qt::Key_Backspace);
    s.type(text);
    // text() returns the real characters even in a line edit that masks them, so the comparison
    // also holds for a key field. On a mismatch the failure message carries what the field really
    // shows.
    return edit->text() == text || s.fail(field + QStringLiteral(" shows ") + edit->text());
}

// A click on the box of a switch, at its left end.
bool tick(AppSession &s, const QString &name) {
    auto *w = reveal(s.waitForShown<QWidget>(name, 5s));
    if (!w)
        return false;
    QWidget *top = w->window();
    if (!s.giveKeyboardTo(*top))
        return s.fail(name + QStringLiteral(": its window could not be given the keyboard"));
    // The event goes to the top-level window, so the point is mapped into its coordinates: in a
    // widget 20 pixels high it is (8, 10) from the widget's corner. The function does not check
    // that the switch moved; callers have to wait for the resulting state or for the next widget.
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, w->mapTo(top, QPoint(8, w->height() / 2)));
    QApplication::processEvents();
    return true;
}

// Polls every tenth of a second, so the default of 100 is about ten seconds and 30 about three.
// The condition is asked once more after the loop, so a change during the last pause still counts;
// it must therefore bear repeated calls without side effects.
template <typename Done> bool waitFor(Done done, int tenthsOfSeconds = 100) {
    for (int i = 0; i < tenthsOfSeconds && !done(); ++i)
        AppSession::pause(100);
    return done();
}

// Runs in the application's process and hands its findings to the test as tagged reports: TEST,
// MODELS, STATUS, TOKEN_LENGTH and RESULT. Each step needs the page as the step before left it, so
// a failed one returns early and the later tags are not reported.
void aiPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock())
        return;
    auto *button = s.waitForShown<QWidget>(QStringLiteral("activity_settings"), 10s);
    if (!button || !s.click(button, QStringLiteral("the settings button")))
        return;
    auto *dialog = s.waitForShown<SettingsDialog>(QStringLiteral("settingsDialog"), 10s);
    if (!dialog || !clickShown(s, QStringLiteral("settingsNav_aiSettings")) ||
        !s.waitForShown<QWidget>(QStringLiteral("settingsPage_aiSettings"), 5s))
        return;
    if (!tick(s, QStringLiteral("aiEnabled")) || !waitFor([&] { return dialog->state().s.aiEnabled; }, 30))
        return void(s.fail(QStringLiteral("the assistant did not turn on")));

    // The last preset, "Custom (OpenAI Compatible)", chosen in the open list.
    if (!clickShown(s, QStringLiteral("aiProvider")))
        return;
    // The list needs time to open, or End and Return would arrive before it can take them.
    AppSession::pause(300);
    // End picks by position, not by name. If another preset became the last one, the wait below
    // would run out and the failure would name the provider chosen instead.
    s.key(Qt::Key_End);
    s.key(Qt::Key_Return);
    if (!waitFor([&] { return dialog->state().s.aiProviderType == QLatin1String("custom"); }, 30))
        return void(s.fail(QStringLiteral("the provider is ") + dialog->state().s.aiProviderType));
    if (!typeIntoUrlField(s, QStringLiteral("aiBaseUrl"), phaseArg(args, QStringLiteral("url"))) ||
        !typeInto(s, QStringLiteral("aiApiKey"), kKey) || !clickShown(s, QStringLiteral("aiDetectModels")))
        return;
    waitFor([] { return findShown(QStringLiteral("aiTestOk"), "QLabel") || findShown(QStringLiteral("aiTestError"), "QLabel"); });
    auto *models = static_cast<QComboBox *>(findShown(QStringLiteral("aiModel"), "QComboBox"));
    // The labels and the list are waited for separately, since the list may fill later than the
    // result shows. Without a combo box this runs its five seconds, and MODELS is then reported
    // empty.
    waitFor([&] { return models && models->count() > 0; }, 50);
    QWidget *error = findShown(QStringLiteral("aiTestError"), "QLabel");
    AppSession::report(QStringLiteral("TEST"), findShown(QStringLiteral("aiTestOk"), "QLabel")
                                                   ? QStringLiteral("ok")
                                                   : (error ? static_cast<QLabel *>(error)->text() : QStringLiteral("<none>")));
    QStringList listed;
    // Reads the data stored with each item, not its visible label. The test compares the joined
    // string, so the order of the models counts too.
    for (int i = 0; models && i < models->count(); ++i)
        listed << models->itemData(i).toString();
    AppSession::report(QStringLiteral("MODELS"), listed.join(u','));
    s.screenshotScreen(QStringLiteral("detected"));

    // The agent API: the consent once, then a port of the test's and a new token.
    if (!tick(s, QStringLiteral("agentApiEnabled")) || !clickShown(s, QStringLiteral("aiConsentUnderstoodText")) ||
        !clickShown(s, QStringLiteral("aiConsentEnable")))
        return;
    // Switching on and consenting are two separate settings, and both must be set before the port
    // and token are touched.
    if (!waitFor([&] { return dialog->state().s.aiAgentApiEnabled && dialog->state().s.aiAgentApiConsentGiven; }, 50))
        return void(s.fail(QStringLiteral("the agent API did not turn on")));
    if (!typeInto(s, QStringLiteral("agentApiPort"), phaseArg(args, QStringLiteral("port"))) ||
        !clickShown(s, QStringLiteral("agentTokenRegenerate")))
        return;
    auto *status = s.waitForShown<QLabel>(QStringLiteral("agentApiStatus"), 5s);
    const QString before = dialog->state().s.aiAgentApiToken;
    waitFor([&] {
        auto *regenerate = findShown(QStringLiteral("agentTokenRegenerate"), "QToolButton");
        return regenerate && regenerate->isEnabled() && dialog->state().s.aiAgentApiToken.size() == 64 &&
               dialog->state().s.aiAgentApiToken != before;
    });
    AppSession::report(QStringLiteral("STATUS"), status ? status->text() : QStringLiteral("<none>"));
    // Only the length is reported, so the token itself stays out of the run's output.
    AppSession::report(QStringLiteral("TOKEN_LENGTH"), QString::number(dialog->state().s.aiAgentApiToken.size()));

    // Connect to AI Clients → Claude Code.
    if (!clickShown(s, QStringLiteral("connectAiClients")))
        return;
    auto *menu = s.waitForShown<QMenu>(QStringLiteral("connectAiClientsMenu"), 5s);
    if (!menu)
        return;
    // The menu must be showing before these keys are sent. They choose by position, so a reordered
    // menu would connect another client, which the title reported as RESULT would reveal.
    s.key(Qt::Key_Down);
    s.key(Qt::Key_Return);
    auto *title = s.waitForShown<QLabel>(QStringLiteral("aiResultTitle"), 10s);
    AppSession::report(QStringLiteral("RESULT"), title ? title->text() : QStringLiteral("<none>"));
    s.screenshotScreen(QStringLiteral("connected"));
    // The result is dismissed first, then the settings dialog that it was opened from.
    if (!clickShown(s, QStringLiteral("aiResultOk")) || !clickShown(s, QStringLiteral("settingsClose")))
        return;
    AppSession::pause(1500); // the keychain and the settings file take their writes
    closeMainWindow(s, window);
}

// Registration happens while the program's globals are initialised, ahead of the test body. The
// name must equal the one passed to runApplicationPhase.
const bool kAiPhase = registerPhase(QStringLiteral("settings-ai"), aiPhase);

// ---------------------------------------------------------------- the test's side

QString settingsPath() {
    // Resolved in the test's process, so it finds the application's file only while both run with
    // the same data location.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(kApplicationName + QStringLiteral("/app_settings.json"));
}

// Asks the keyring on the test's own bus for items whose "user" attribute is the account, and
// returns the first secret listed. Empty means that none was found.
QString keyringSecret(const PrivateSessionBus &bus, const QString &account) {
    QProcess lookup;
    lookup.setProcessEnvironment(bus.environment());
    lookup.start(QStringLiteral("secret-tool"),
                 {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--unlock"), QStringLiteral("user"), account});
    // A marker text instead of an empty string keeps a failed lookup apart from an account without
    // a secret.
    if (!lookup.waitForFinished(10000))
        return QStringLiteral("<secret-tool timed out>");
    // Both output streams are searched, so it does not matter which one carries the line. The
    // prefix is nine characters long: "secret = abc" gives "abc".
    const QByteArray found = lookup.readAllStandardOutput() + lookup.readAllStandardError();
    for (const QByteArray &line : found.split('\n'))
        if (line.startsWith("secret = "))
            return QString::fromUtf8(line.mid(9)).trimmed();
    return QString();
}

TEST(SettingsAiInTheApp, DetectModelsAndConnectingClaudeCodeKeepOtherServersOwnerOnlyWithoutSecrets) {
    ASSERT_TRUE(kAiPhase);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("SettingsAi"), currentTestName());
    openVaultService(vault);
    createStoredNote(QStringLiteral("A note"));
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));

    test::LoopbackAiServer server;
    test::ScriptedReply list;
    list.status = 200;
    list.contentType = "application/json";
    // The two ids come back in this order in the MODELS report.
    list.pieces = {R"({"data":[{"id":"scripted-chat"},{"id":"scripted-embed"}]})"};
    server.replies = {list};

    // Claude Code's file as another tool left it: a server of its own and other keys.
    const QString claude = QDir::home().filePath(QStringLiteral(".claude.json"));
    {
        QFile f(claude);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(R"({"numStartups":4,"mcpServers":{"other":{"command":"other-relay","env":{"OTHER_KEY":"keep-me"}}}})");
        // Closing flushes the content to disk before the application reads it.
        f.close();
        // Starts the file at 0644, readable by group and others, so that 0600 at the end proves
        // that connecting narrowed the mode.
        ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    const int port = portForTheApplication();
    ASSERT_NE(port, 0);

    PrivateSessionBus bus;
    QString why;
    ASSERT_TRUE(bus.start(&why)) << why.toStdString();
    ASSERT_TRUE(bus.startKeyring(&why)) << why.toStdString();
    PhaseRunOptions options;
    // Puts the application on the private bus, so its secrets land in the keyring that
    // keyringSecret later asks, not in the user's own.
    options.environment = bus.environment();
    options.keyDelayMs = 5;
    const PhaseRun run = runApplicationPhase(
        QStringLiteral("settings-ai"),
        {QStringLiteral("url=") + server.baseUrl() + QStringLiteral("/v1"), QStringLiteral("port=") + QString::number(port)},
        shots, options);
    ASSERT_EQ(run.exitCode, 0) << run.all();
    EXPECT_EQ(run.value("TEST"), QStringLiteral("ok")) << run.all();
    EXPECT_EQ(run.value("MODELS"), QStringLiteral("scripted-chat,scripted-embed")) << run.all();
    // This has to stop the test on failure, because first() on an empty list is not allowed.
    ASSERT_GE(server.requests.size(), 2);
    EXPECT_TRUE(server.requests.first().startsWith("GET /v1/models")) << server.requests.first().toStdString();
    EXPECT_EQ(run.value("STATUS"), QString()) << "the restart failed: " << run.all();
    EXPECT_EQ(run.value("TOKEN_LENGTH"), QStringLiteral("64")) << run.all();
    EXPECT_EQ(run.value("RESULT"), QStringLiteral("Claude Code configured")) << run.all();

    // The client's file: the other server and key kept, the relay's entry added, owner-only.
    QFile merged(claude);
    ASSERT_TRUE(merged.open(QIODevice::ReadOnly));
    const QByteArray raw = merged.readAll();
    // With exceptions turned off, broken JSON gives a discarded value that is not an object, so
    // the next assertion fails and prints the raw text.
    const auto j = nlohmann::ordered_json::parse(raw.toStdString(), nullptr, false);
    ASSERT_TRUE(j.is_object()) << raw.toStdString();
    EXPECT_EQ(j.value("numStartups", 0), 4);
    EXPECT_EQ(j["mcpServers"]["other"]["env"]["OTHER_KEY"], "keep-me");
    EXPECT_EQ(j["mcpServers"]["daveruz"]["env"]["DAVERUZ_HTTP_URL"],
              QStringLiteral("http://127.0.0.1:%1/api/v1/mcp").arg(port).toStdString());
    EXPECT_EQ(j["mcpServers"]["daveruz"]["env"]["DAVERUZ_USE_KEYCHAIN"], "1");
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(claude).constData(), &st), 0);
    // st_mode also holds the file type, and the mask leaves the permission bits: 0100600 becomes
    // 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The key and the token live in the keyring only.
    const QString token = keyringSecret(bus, QStringLiteral("agent-api-token"));
    EXPECT_EQ(token.size(), 64) << token.toStdString();
    EXPECT_EQ(keyringSecret(bus, QStringLiteral("ai-api-key")), kKey);
    EXPECT_FALSE(raw.contains(token.toUtf8()));
    QFile settings(settingsPath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray stored = settings.readAll();
    EXPECT_FALSE(stored.contains(kKey.toUtf8()));
    EXPECT_FALSE(stored.contains(token.toUtf8()));
    // The raw bytes were searched first, which would find a secret under whatever name it was
    // stored; the parsed form is for the settings that should be there.
    const auto app = nlohmann::ordered_json::parse(stored.toStdString(), nullptr, false);
    ASSERT_TRUE(app.is_object() && app.contains("app")) << stored.toStdString();
    const auto &ai = app["app"]["ai"];
    // The defaults given to value() differ from the expected values, so a missing setting fails
    // the check instead of passing.
    EXPECT_EQ(ai.value("providerType", std::string()), "custom") << stored.toStdString();
    EXPECT_EQ(ai.value("agentApiEnabled", false), true);
    EXPECT_EQ(ai.value("agentApiConsentGiven", false), true);
    EXPECT_EQ(ai.value("agentApiPort", 0), port);
    EXPECT_FALSE(run.errors.contains(kKey)) << "the key reached the log";
}

} // namespace settings_ai_acceptance
