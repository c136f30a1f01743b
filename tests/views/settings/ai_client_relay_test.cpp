// Connecting an outside AI client from the AI settings, then starting the relay exactly as the
// client's configuration file says, as the client does: its command, its arguments and its
// environment over the client's own. The relay is the one the build puts beside the
// executable; the agent API runs on loopback and its token lies in a keyring of the test's
// own, on a private session bus. The relay answers each protocol message on its own line,
// notifications with nothing, and a wrong token with an error answer.
#include "ai_section_fixture.h"

#include "acceptance/private_bus.h"
#include "core/tags/tag_service.h"
#include "services/agent_api/agent_api_config.h"
#include "services/agent_api/agent_api_controller.h"
#include "../../services/agent_api/fake_agent_api_host.h"
#include "services/agent_api/agent_api_server.h"
#include "services/vault/encrypted_repo.h"
#include "support/free_port.h"
#include "support/qcoro_wait.h"
#include "utils/json_util.h"
#include "views/settings/agent_api_section.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

namespace zd::test {
namespace {

const QString kToken = QStringLiteral("a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90");

class AiClientRelay : public AiSectionFixture {
protected:
    void SetUp() override {
        QString why;
        if (!bus.start(&why) || !bus.startKeyring(&why))
            GTEST_SKIP() << "no private keyring: " << why.toStdString();
        previousBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        // The app keeps the token where the relay is to find it.
        wait(AgentApiTokenStorage::write(kToken), std::chrono::seconds(20));

        settings.aiAgentApiConsentGiven = true;
        test::FakeAgentApiHost h;
        h.hook.getNotes = [] {
            AgentNoteInfo note;
            note.id = QStringLiteral("n1");
            note.title = QStringLiteral("Relayed note");
            return QList<AgentNoteInfo>{note};
        };
        h.hook.getSettings = [this] { return settings; };
        h.hook.vaultRoot = [] { return QStringLiteral("/vaults/main"); };
        h.hook.hiddenNoteIds = [] { return QSet<QString>(); };
        controller = std::make_unique<AgentApiController>(std::make_unique<test::FakeAgentApiHost>(std::move(h)), [] { return &TagService::instance(); },
                                                          [] { return EncryptedRepo::currentOrNull(); });
        controller->registerHandlers();
        AgentApiServer &server = AgentApiServer::instance();
        server.stop();
        server.resetLimitersForTesting();
        AgentApiConfig config;
        config.port = freeLoopbackPort();
        config.token = kToken;
        server.start(config);
        ASSERT_TRUE(server.isRunning());

        hooks.home = [this] { return home.path(); };
        hooks.executableDir = QStringLiteral(ZD_RELAY_DIR);
    }
    void TearDown() override {
        AiSectionFixture::TearDown();
        AgentApiServer::instance().stop();
        AgentApiServer::instance().clearHandlers();
        controller.reset();
        if (!previousBus.isNull())
            qputenv("DBUS_SESSION_BUS_ADDRESS", previousBus);
    }

    // The relay's server entry, written by choosing the client in the section's menu.
    nlohmann::ordered_json connectClaudeCode() {
        AppSettings s = aiOn();
        s.aiAgentApiEnabled = true;
        s.aiAgentApiConsentGiven = true;
        s.aiAgentApiToken = kToken;
        s.aiAgentApiPort = AgentApiServer::instance().port();
        open(s);
        click(find<QPushButton>("connectAiClients"));
        auto *agent = section->findChild<AgentApiSection *>();
        EXPECT_TRUE(waitUntil([&] { return agent->clientMenu() && agent->clientMenu()->isVisible(); }));
        if (!agent->clientMenu())
            return {};
        for (QAction *a : agent->clientMenu()->actions())
            if (a->text() == u"Claude Code")
                a->trigger();
        EXPECT_TRUE(waitUntil([&] { return !results.isEmpty(); }));
        QFile f(home.filePath(QStringLiteral(".claude.json")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return nlohmann::ordered_json::parse(f.readAll().toStdString(), nullptr, false)["mcpServers"]["daveruz"];
    }

    // Starts the relay as the entry says, feeds it the lines and ends its input; the lines it
    // wrote once it ended by itself.
    QList<Json> relay(const nlohmann::ordered_json &entry, const QList<Json> &messages, const QProcessEnvironment &extra = {}) {
        QProcessEnvironment env = bus.environment();
        for (const auto &[key, value] : entry["env"].items())
            env.insert(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
        for (const QString &key : extra.keys())
            env.insert(key, extra.value(key));
        QStringList args;
        for (const auto &a : entry["args"])
            args << QString::fromStdString(a.get<std::string>());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QString::fromStdString(entry["command"].get<std::string>()), args);
        if (!p.waitForStarted(10'000)) {
            ADD_FAILURE() << "the relay did not start: " << p.errorString().toStdString();
            return {};
        }
        for (const Json &m : messages)
            p.write(dumpJson(m) + '\n');
        p.closeWriteChannel();
        EXPECT_TRUE(waitUntil([&] { return p.state() == QProcess::NotRunning; }, std::chrono::seconds(30)))
            << "the relay did not end after its input";
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        QList<Json> lines;
        for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
            if (!line.isEmpty())
                lines.append(parseJson(line).value_or(Json("not JSON: " + line.toStdString())));
        return lines;
    }
    static const Json *byId(const QList<Json> &lines, int id) {
        for (const Json &l : lines)
            if (l.is_object() && l.value("id", Json()) == Json(id))
                return &l;
        return nullptr;
    }

    acceptance::PrivateSessionBus bus;
    QByteArray previousBus;
    QTemporaryDir home;
    AppSettings settings;
    std::unique_ptr<AgentApiController> controller;
};

TEST_F(AiClientRelay, TheConfiguredRelayCarriesTheClientsMessagesToTheNotes) {
    const nlohmann::ordered_json entry = connectClaudeCode();
    const QString relayPath = QDir(QStringLiteral(ZD_RELAY_DIR)).absoluteFilePath(QStringLiteral("daveruz-mcp"));
    ASSERT_TRUE(entry.is_object()) << "no relay entry was written";
    EXPECT_EQ(entry["command"].get<std::string>(), relayPath.toStdString());
    ASSERT_TRUE(QFileInfo(relayPath).isExecutable()) << "the build put no relay beside the executable";
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.last().first, "Claude Code configured");
    EXPECT_TRUE(results.last().second.contains(relayPath)) << results.last().second.toStdString();
    EXPECT_FALSE(results.last().second.contains(QStringLiteral("npm"))) << results.last().second.toStdString();

    const QList<Json> messages = {
        Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", Json{{"protocolVersion", "2024-11-05"}}}},
        Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}},
        Json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/call"}, {"params", Json{{"name", "list_notes"}, {"arguments", Json::object()}}}},
        Json{{"jsonrpc", "2.0"}, {"id", 3}, {"method", "ping"}},
    };
    const QList<Json> lines = relay(entry, messages);
    EXPECT_EQ(lines.size(), 3) << "one line per message that awaits an answer";
    const Json *initialized = byId(lines, 1);
    ASSERT_TRUE(initialized);
    EXPECT_EQ((*initialized)["result"]["serverInfo"]["name"], "daveruz-notes");
    const Json *listed = byId(lines, 2);
    ASSERT_TRUE(listed);
    EXPECT_NE((*listed)["result"]["content"][0]["text"].get<std::string>().find("Relayed note"), std::string::npos)
        << listed->dump();
    const Json *missing = byId(lines, 3);
    ASSERT_TRUE(missing);
    EXPECT_EQ((*missing)["error"]["code"], -32601);

    // A token of the client's own comes first; a wrong one is refused and told as an answer.
    QProcessEnvironment wrong;
    wrong.insert(QStringLiteral("DAVERUZ_TOKEN"), QString(64, u'9'));
    const QList<Json> refused = relay(entry, {messages.first()}, wrong);
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused.first()["id"], 1);
    EXPECT_EQ(refused.first()["error"]["code"], -32603);
    EXPECT_NE(refused.first()["error"]["message"].get<std::string>().find("401"), std::string::npos) << refused.first().dump();
}

} // namespace
} // namespace zd::test
