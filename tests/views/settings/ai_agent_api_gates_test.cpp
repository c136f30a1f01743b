// The permission and privacy switches of the AI settings against the running agent API on
// loopback: the controller reads the settings the section applied at each request, so the
// first request after a click is answered by the new rule, without a restart.
#include "ai_section_fixture.h"

#include "../../services/agent_api/fake_agent_api_host.h"
#include "../../services/agent_api/raw_http.h"
#include "core/tags/tag_service.h"
#include "services/agent_api/agent_api_config.h"
#include "services/agent_api/agent_api_controller.h"
#include "services/agent_api/agent_api_server.h"
#include "services/vault/encrypted_repo.h"
#include "support/free_port.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QCheckBox>

namespace zd::test {
namespace {

const QString kGateToken = QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0");

class AgentApiGates : public AiSectionFixture {
protected:
    void SetUp() override {
        FakeAgentApiHost h;
        h.hook.getNotes = [] {
            AgentNoteInfo note;
            note.id = QStringLiteral("n1");
            note.title = QStringLiteral("Gate note");
            return QList<AgentNoteInfo>{note};
        };
        // The application's live settings: the last record the section applied.
        h.hook.getSettings = [this] { return applied.isEmpty() ? initial : applied.last(); };
        h.hook.vaultRoot = [] { return QStringLiteral("/vaults/gates"); };
        h.hook.hiddenNoteIds = [] { return QSet<QString>(); };
        controller = std::make_unique<AgentApiController>(std::make_unique<FakeAgentApiHost>(std::move(h)),
                                                          [] { return &TagService::instance(); },
                                                          [] { return EncryptedRepo::currentOrNull(); });
        controller->registerHandlers();
        AgentApiServer &server = AgentApiServer::instance();
        server.stop();
        server.resetLimitersForTesting();
        AgentApiConfig config;
        config.port = freeLoopbackPort();
        config.token = kGateToken;
        server.start(config);
        ASSERT_TRUE(server.isRunning());
        hooks.vaultFolder = []() -> std::optional<QString> { return QStringLiteral("/vaults/gates"); };

        initial = aiOn();
        initial.aiAgentApiEnabled = true;
        initial.aiAgentApiConsentGiven = true;
        initial.aiAgentApiToken = kGateToken;
        initial.aiAgentApiPort = server.port();
    }
    void TearDown() override {
        AiSectionFixture::TearDown();
        AgentApiServer::instance().stop();
        AgentApiServer::instance().clearHandlers();
        controller.reset();
    }
    // A client's request for the note list on loopback: its status and error text.
    std::pair<int, QString> listNotes() {
        RawHttp http(AgentApiServer::instance().port());
        const QByteArray request = "GET /api/v1/notes HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                                   kGateToken.toUtf8() + "\r\n\r\n";
        const std::optional<RawReply> reply = http.exchange(request, 10'000);
        if (!reply)
            return {0, QStringLiteral("no answer")};
        const Json body = parseJson(reply->body).value_or(Json());
        return {reply->status, body.is_object() && body.contains("error") && body["error"].is_string()
                                   ? QString::fromStdString(body["error"].get<std::string>())
                                   : QString()};
    }

    AppSettings initial;
    std::unique_ptr<AgentApiController> controller;
};

TEST_F(AgentApiGates, EachSwitchRefusesTheNextRequestAndTurningItBackAllowsIt) {
    const struct {
        const char *control;
        const char *error;
    } cases[] = {{"agentApiPaused", "ai_paused"},
                 {"agentApiDisableVault", "vault_ai_disabled"},
                 {"agentApiAllowRead", "Read permission denied"}};
    open(initial);
    ASSERT_EQ(listNotes().first, 200);
    for (const auto &c : cases) {
        auto *sw = find<QCheckBox>(c.control);
        ASSERT_TRUE(shown(sw)) << c.control;
        click(sw);
        const auto [status, error] = listNotes();
        EXPECT_EQ(status, 403) << c.control;
        EXPECT_EQ(error, QString::fromLatin1(c.error)) << c.control;
        click(sw);
        EXPECT_EQ(listNotes().first, 200) << c.control;
    }
    // A protocol request the server logs shows in the activity list, with its status.
    RawHttp http(AgentApiServer::instance().port());
    const QByteArray rpc = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
    const std::optional<RawReply> answered =
        http.exchange("POST /api/v1/mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kGateToken.toUtf8() +
                          "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(rpc.size()) +
                          "\r\n\r\n" + rpc,
                      10'000);
    ASSERT_TRUE(answered);
    ASSERT_EQ(answered->status, 200);
    click(find<QToolButton>("agentApiRecentActivity"));
    QStringList rows;
    for (QWidget *row : section->findChildren<QWidget *>(QStringLiteral("agentApiActivityRow")))
        if (shown(row))
            rows << row->findChild<QLabel *>(QStringLiteral("agentApiActivityPath"))->text() + u' ' +
                        row->findChild<QLabel *>(QStringLiteral("agentApiActivityStatus"))->text();
    // Newest first: the protocol request, then the four note lists that were served.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("/mcp 200"), QStringLiteral("/notes 200"), QStringLiteral("/notes 200"),
                                 QStringLiteral("/notes 200"), QStringLiteral("/notes 200")}));
}

} // namespace
} // namespace zd::test
