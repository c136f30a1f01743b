// The agent API over real HTTP on loopback: the pipeline's refusals, the controller's
// visibility rules and the read, reminder and wiki-link routes against a host of the test's.
#include "raw_http.h"

#include "core/ai/ai_note_visibility.h"
#include "core/settings/app_settings.h"
#include "core/tags/tag_service.h"
#include "services/agent_api/agent_api_controller.h"
#include "fake_agent_api_host.h"
#include "services/agent_api/agent_api_server.h"
#include "services/reminders/reminder_store.h"
#include "services/vault/encrypted_repo.h"
#include "support/qcoro_wait.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCoro/QCoroTimer>
#include <QTemporaryDir>
#include <QTimer>

namespace zd {
namespace {

using test::RawHttp;
using test::RawReply;

// The token has 64 characters. The wrong-token case below uses the same length, so it is refused
// for its content and not for its size.
const QString kToken = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// A body that is no JSON gives a null value, so the checks after it fail instead of throwing. The
// result is a temporary, so a loop over one of its members needs it stored in a variable first, as
// the tests below do.
Json bodyOf(const RawReply &r) {
    auto j = parseJson(r.body);
    return j ? *j : Json();
}

// The path goes into the request exactly as given, so encoded characters reach the server still
// encoded. Passing an empty auth leaves the header out altogether, which is not the same as
// sending an empty one.
QByteArray get(const QByteArray &path, const QByteArray &auth = "Bearer " + kToken.toUtf8()) {
    QByteArray out = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!auth.isEmpty())
        out += "Authorization: " + auth + "\r\n";
    return out + "\r\n";
}

// The length is taken from the body's bytes, so an empty body is declared as zero bytes, as the
// DELETE request of the reminder test does.
QByteArray withBody(const QByteArray &method, const QByteArray &path, const QByteArray &body) {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kToken.toUtf8() +
           "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
           body;
}

// The host's state, as the home page would hand it over.
struct FakeVault {
    QList<AgentNoteInfo> notes;
    QSet<QString> hidden;
    // When set, asking the host for the hidden notes throws, as if the list could not be read.
    bool hiddenUnreadable = false;
    QHash<QString, Json> docs;
    QStringList fileAccess;  // every stored-document read or write, by id
    QStringList events;      // flush / write / reload, in order
    // Handed out afresh on each call of the host's settings hook, so a test can change a
    // permission between two requests.
    AppSettings settings;
};

// Each test talks over a real socket to the one server of the process, whose routes are served by
// a controller built on the fake host. The server, the search hook and the reminder store outlive
// a test, so SetUp puts the server into a known state and TearDown clears what was set.
class AgentApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without consent the notes route is refused with "consent_required", so the fixture
        // grants it and the gate test takes it away again.
        vault.settings.aiAgentApiConsentGiven = true;
        // The four notes cover one open, one hidden, one password-protected and one linking note.
        // The body of each contains "cats", so whatever is absent from a search for that word was
        // filtered out and not simply unmatched.
        vault.notes = {
            note("cats", "Cats", "All about cats"),
            note("secret", "Secret plans", "cats everywhere"),
            note("locked", "Locked diary", "cats in the diary", true),
            note("dogs", "Dogs", "See [[cats]]"),
        };
        vault.hidden = {QStringLiteral("secret")};
        // One link fits a visible title once blanks and case are ignored, one names the hidden
        // note and one matches no note at all. This is where the counts of the link test come
        // from: one resolved and two unresolved.
        vault.docs[QStringLiteral("dogs")] = doc({{"w1", " Cats "}, {"w2", "secret plans"}, {"w3", "nowhere"}});
        vault.docs[QStringLiteral("cats")] = doc({});
        AiNoteVisibility::instance().setKeywordSearch([this](const QString &q, int) {
            QList<AiSearchHit> hits;
            for (const AgentNoteInfo &n : vault.notes)
                if (n.body.contains(q, Qt::CaseInsensitive))
                    hits.append({n.id, n.title, n.body, 1});
            return hits;
        });
        controller = std::make_unique<AgentApiController>(std::make_unique<test::FakeAgentApiHost>(host()), [] { return &TagService::instance(); },
                                                          [] { return EncryptedRepo::currentOrNull(); });
        controller->registerHandlers();
        AgentApiServer &server = AgentApiServer::instance();
        // The server may still be running or hold request counts from an earlier test. Without the
        // reset, the writes of one test would use up the limit of the next, and the short timeout
        // of the slow-handler test would stay in force.
        server.stop();
        server.resetLimitersForTesting();
        server.setHandlerTimeoutForTesting(60'000);
        AgentApiConfig config;
        // Port 0 lets the system pick a free one, so the real number is known only after the start
        // and has to be asked of the server.
        config.port = 0;
        config.token = kToken;
        server.start(config);
        ASSERT_TRUE(server.isRunning());
        client = std::make_unique<RawHttp>(server.port());
    }
    void TearDown() override {
        // The server stops and drops its handlers here, before the controller and the vault they
        // refer to are destroyed along with the fixture.
        AgentApiServer::instance().stop();
        AgentApiServer::instance().clearHandlers();
        AiNoteVisibility::instance().setKeywordSearch({});
        // Only the reminder fixture opens the store, but closing it here covers each test built on
        // this one.
        ReminderStore::instance().dispose();
    }

    static AgentNoteInfo note(const char *id, const char *title, const char *body, bool np = false) {
        AgentNoteInfo n;
        n.id = QString::fromLatin1(id);
        n.title = QString::fromLatin1(title);
        n.body = QString::fromLatin1(body);
        n.hasNotePassword = np;
        n.createdMs = 1000;
        n.updatedMs = 2000;
        return n;
    }
    // A stored document with one paragraph per wiki link (id, link text).
    static Json doc(const QList<std::pair<const char *, const char *>> &links) {
        // The blocks are stored by id while the root list holds their order, so each link adds to
        // both.
        Json blocks = Json::object();
        Json root = Json::array();
        for (const auto &[id, text] : links) {
            // The span's range is a fixed filler and the paragraph has no text of its own. The
            // link's title is carried by the target in the span's data.
            Json span{{"kind", "wiki"}, {"start", 0}, {"end", 3}, {"data", Json{{"target", text}}}};
            blocks[id] = Json{{"id", id}, {"type", "paragraph"}, {"content", Json{{"spans", Json::array({span})}}}};
            root.push_back(id);
        }
        return Json{{"format", "qxnote.primary"}, {"doc", Json{{"root", root}, {"blocks", blocks}}}, {"meta", Json::object()}};
    }

    // The hooks capture the fixture and read the vault when they are called, so changes made in
    // the middle of a test are seen by the next request.
    test::FakeAgentApiHost host() {
        test::FakeAgentApiHost h;
        h.hook.getNotes = [this] { return vault.notes; };
        h.hook.getSettings = [this] { return vault.settings; };
        // Written with backslashes on purpose: the gate test lists the same folder with forward
        // slashes, and the two have to be recognised as one vault.
        h.hook.vaultRoot = [] { return QStringLiteral("C:\\vaults\\main"); };
        h.hook.hiddenNoteIds = [this] {
            if (vault.hiddenUnreadable)
                throw IoError(QStringLiteral("hidden list unreadable"));
            return vault.hidden;
        };
        h.hook.readPrimaryJson = [this](QString id) -> QCoro::Task<std::optional<Json>> {
            // Recorded before the lookup, so even an attempt to read a document that does not
            // exist counts as file access.
            vault.fileAccess.append(id);
            if (!vault.docs.contains(id))
                co_return std::nullopt;
            co_return vault.docs.value(id);
        };
        h.hook.writePrimaryJson = [this](QString id, Json d) -> QCoro::Task<void> {
            vault.fileAccess.append(id);
            // A write is noted both as a file access and in the event list, while flushing and
            // reloading appear only among the events.
            vault.events.append(QStringLiteral("write ") + id);
            vault.docs[id] = std::move(d);
            co_return;
        };
        h.hook.flushNoteEditors = [this](QString id) -> QCoro::Task<void> {
            vault.events.append(QStringLiteral("flush ") + id);
            co_return;
        };
        h.hook.reloadNoteEditors = [this](QString id) -> QCoro::Task<void> {
            vault.events.append(QStringLiteral("reload ") + id);
            co_return;
        };
        h.hook.searchReady = [] { return true; };
        return h;
    }

    FakeVault vault;
    std::unique_ptr<AgentApiController> controller;
    std::unique_ptr<RawHttp> client;
};

struct HostileCase {
    const char *name;
    QByteArray request;
    int status;
    const char *error; // expected "error", or null
};

TEST_F(AgentApiTest, HostileRequestsAreRefusedBeforeAnyFileIsTouched) {
    // A route whose handler would open a file named by the id.
    AgentApiServer::instance().setHandler(AgentApiSlot::updateTag, [this](AgentApiRequestPtr, AgentApiParams p) -> QCoro::Task<Json> {
        // The id is recorded as the router passed it on. If an id with a slash or a dot got this
        // far, the check after the table would show it.
        vault.fileAccess.append(p.value(QStringLiteral("id")));
        co_return Json{{"ok", true}};
    });
    const QByteArray good = "Bearer " + kToken.toUtf8();
    // The declared length is 8,388,608 bytes, which is 8 MiB, plus one. No body follows, so the
    // refusal has to come from the header alone; a server waiting for the bytes would leave the
    // client without an answer.
    const QByteArray huge = "POST /api/v1/notes HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + good +
                            "\r\nContent-Length: 8388609\r\n\r\n";
    // A GET has a smaller limit of its own: 70,000 bytes are too many here although they are far
    // below the 8 MiB allowed for a POST.
    const QByteArray getWithBody = "GET /api/v1/notes HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + good +
                                   "\r\nContent-Length: 70000\r\n\r\n";
    // This request has no token either, so its 431 in place of a 401 shows that the size of the
    // head is judged before the token.
    const QByteArray bigHead = "GET /api/v1/notes HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + QByteArray(70'000, 'a') + "\r\n\r\n";
    // The token is judged before the path, so a caller without one gets 401 for known and unknown
    // paths alike. With a token, a malformed id, an unknown path and a hidden note all get the
    // same "Not found", which gives no hint that the hidden note exists.
    const std::vector<HostileCase> cases = {
        {"no token", get("/api/v1/notes", {}), 401, "Unauthorized"},
        {"wrong token", get("/api/v1/notes", "Bearer " + QByteArray(64, 'f')), 401, "Unauthorized"},
        {"lower-case scheme", get("/api/v1/notes", "bearer " + kToken.toUtf8()), 401, "Unauthorized"},
        {"token with trailing space", get("/api/v1/notes", good + " "), 401, "Unauthorized"},
        {"token prefix only", get("/api/v1/notes", good.left(40)), 401, "Unauthorized"},
        {"unknown path without token", get("/api/v1/nothing", {}), 401, "Unauthorized"},
        {"unknown path", get("/api/v1/nothing"), 404, "Not found"},
        {"notes with trailing slash", get("/api/v1/notes/"), 404, "Not found"},
        {"encoded slash in an id", get("/api/v1/notes/..%2Fmk"), 404, "Not found"},
        {"encoded slash alone", get("/api/v1/notes/%2F"), 404, "Not found"},
        {"dot-dot path", get("/api/v1/notes/../mk"), 404, "Not found"},
        {"encoded dot-dot", get("/api/v1/notes/%2E%2E"), 404, "Not found"},
        {"tag id with encoded slash", withBody("PATCH", "/api/v1/tags/..%2Fmk", "{}"), 404, "Not found"},
        {"tag id of one encoded slash", withBody("PATCH", "/api/v1/tags/%2F", "{}"), 404, "Not found"},
        {"tag id with a dot", withBody("PATCH", "/api/v1/tags/mk.json", "{}"), 404, "Not found"},
        {"hidden note", get("/api/v1/notes/secret"), 404, "Not found"},
        {"declared oversize body, unread", huge, 413, "Payload Too Large"},
        {"GET body over the read cap", getWithBody, 413, "Payload Too Large"},
        {"head over its cap", bigHead, 431, nullptr},
    };
    for (const HostileCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own connection, because the server closes it after some refusals and
        // the next case would then fail for the wrong reason.
        RawHttp fresh(AgentApiServer::instance().port());
        const auto reply = fresh.exchange(c.request);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->status, c.status);
        if (c.error) {
            EXPECT_EQ(jsonString(bodyOf(*reply), "error"), QString::fromLatin1(c.error));
        }
    }
    EXPECT_TRUE(vault.fileAccess.isEmpty()) << vault.fileAccess.join(QLatin1Char(',')).toStdString();
    // The same route with an id of the store's shape does reach its handler.
    RawHttp fresh(AgentApiServer::instance().port());
    // This is the counter-check: without it, the empty access list above could also mean that the
    // handler had not been installed.
    const auto shaped = fresh.exchange(withBody("PATCH", "/api/v1/tags/tag-1_a", "{}"));
    ASSERT_TRUE(shaped);
    EXPECT_EQ(shaped->status, 200);
    EXPECT_EQ(vault.fileAccess, (QStringList{"tag-1_a"}));
}

TEST_F(AgentApiTest, OversizeDeclaredLengthNamesTheLimitAndClosesUnread) {
    const QByteArray head = "POST /api/v1/reminders HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kToken.toUtf8() +
                            "\r\nContent-Length: 8388609\r\n\r\n";
    const auto reply = client->exchange(head);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 413);
    EXPECT_EQ(jsonInt(bodyOf(*reply), "maxBytes"), 8'388'608);
    // The declared body was not read, so the connection cannot be used again: its bytes, if they
    // came, would be taken for the start of the next request.
    EXPECT_TRUE(client->closedByPeer());
}

TEST_F(AgentApiTest, ChunkedBodyIsCappedWhileItArrives) {
    QByteArray request = "POST /api/v1/reminders HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kToken.toUtf8() +
                         "\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Nine chunks of 1 MiB make 9 MiB against a limit of 8. A chunked request declares no total
    // length, so the server can find out only by counting what arrives.
    const QByteArray chunk(1 << 20, 'x');
    for (int i = 0; i < 9; ++i)
        request += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    request += "0\r\n\r\n";
    // The client gets a longer wait than usual because several megabytes have to pass before the
    // answer.
    const auto reply = client->exchange(request, 10'000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 413);
    EXPECT_EQ(jsonInt(bodyOf(*reply), "maxBytes"), 8'388'608);
}

TEST_F(AgentApiTest, StatusAndPreflightNeedNoToken) {
    auto status = client->exchange(get("/api/v1/status", {}));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);
    EXPECT_EQ(jsonString(bodyOf(*status), "server_status"), QStringLiteral("ok"));
    // The number of listed endpoints is fixed here, so a route added to or removed from the list
    // needs this line changed too.
    EXPECT_EQ(bodyOf(*status)["endpoints"].size(), 22u);
    EXPECT_EQ(bodyOf(*status)["embedding"]["available"], false);
    AgentApiServer::instance().setEmbeddingStatusSource([] { return std::pair<bool, qint64>{true, 40}; });
    auto withVectors = client->exchange(get("/api/v1/status", {}));
    // The source is taken out before the checks, since a failed assertion leaves the test at once
    // and would otherwise keep it in the shared server.
    AgentApiServer::instance().setEmbeddingStatusSource({});
    ASSERT_TRUE(withVectors);
    EXPECT_EQ(bodyOf(*withVectors)["embedding"], (Json{{"available", true}, {"vectorCount", 40}}));
    // The path does not exist, yet the preflight is answered with 200, an empty body and no
    // cross-origin headers.
    auto options = client->exchange("OPTIONS /whatever HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(options);
    EXPECT_EQ(options->status, 200);
    EXPECT_TRUE(options->body.isEmpty());
    // No origin is allowed unless the settings list it.
    EXPECT_EQ(options->header("access-control-allow-origin"), QByteArray());
    EXPECT_EQ(options->header("access-control-allow-methods"), QByteArray());
}

struct HostCase {
    const char *name;
    QByteArray request;
    int status;
    QByteArray allowOrigin; // the Access-Control-Allow-Origin expected, empty: none
};

// A web page reaches the server through DNS rebinding with its own name in Host and its own
// Origin; only this machine's names are served, and only listed origins get CORS headers.
TEST_F(AgentApiTest, OtherHostsAreRefusedAndOnlyListedOriginsGetCrossOriginHeaders) {
    AgentApiServer &server = AgentApiServer::instance();
    // The server is started again because the fixture's configuration lists no origins. The new
    // port can differ, so the fixture's client is not used and each case connects afresh.
    server.stop();
    AgentApiConfig config;
    config.port = 0;
    config.token = kToken;
    // The entry ends in a slash while browsers send the origin without one, so this also checks
    // that the two forms are treated as equal.
    config.allowedOrigins = {QStringLiteral("http://localhost:3000/")};
    server.start(config);
    ASSERT_TRUE(server.isRunning());
    const QByteArray port = QByteArray::number(server.port());
    const QByteArray token = "Authorization: Bearer " + kToken.toUtf8() + "\r\n";
    // Adds no Host line of its own, which is what makes the cases with no host and with two hosts
    // possible.
    auto req = [](const QByteArray &method, const QByteArray &path, const QByteArray &headers) {
        return method + " " + path + " HTTP/1.1\r\n" + headers + "\r\n";
    };
    const QByteArray evil = "Origin: http://evil.example.com\r\n";
    const QByteArray listed = "Origin: http://localhost:3000\r\n";
    // The host is judged before anything else: a valid token or a preflight does not help a
    // foreign name. The name must match as a whole, in any case, and a port must be a number. An
    // unlisted origin does not change the status; it only gets no cross-origin headers.
    const std::vector<HostCase> cases = {
        {"rebound name", req("GET", "/api/v1/status", "Host: evil.example.com\r\n" + evil), 421, {}},
        {"rebound name with port", req("GET", "/api/v1/status", "Host: evil.example.com:" + port + "\r\n" + evil), 421, {}},
        {"rebound preflight", req("OPTIONS", "/api/v1/notes", "Host: evil.example.com\r\n" + evil), 421, {}},
        {"rebound with token", req("GET", "/api/v1/notes", "Host: evil.example.com\r\n" + token), 421, {}},
        {"loopback as a prefix", req("GET", "/api/v1/status", "Host: 127.0.0.1.evil.example.com\r\n"), 421, {}},
        {"localhost as a prefix", req("GET", "/api/v1/status", "Host: localhost.evil.example.com\r\n"), 421, {}},
        {"port that is no number", req("GET", "/api/v1/status", "Host: 127.0.0.1:80x\r\n"), 421, {}},
        {"no host", req("GET", "/api/v1/status", ""), 421, {}},
        {"two hosts", req("GET", "/api/v1/status", "Host: 127.0.0.1\r\nHost: evil.example.com\r\n"), 421, {}},
        {"loopback address", req("GET", "/api/v1/status", "Host: 127.0.0.1\r\n"), 200, {}},
        {"loopback address with port", req("GET", "/api/v1/status", "Host: 127.0.0.1:" + port + "\r\n"), 200, {}},
        {"localhost with port", req("GET", "/api/v1/status", "Host: LocalHost:" + port + "\r\n"), 200, {}},
        {"IPv6 loopback", req("GET", "/api/v1/status", "Host: [::1]:" + port + "\r\n"), 200, {}},
        {"unlisted origin", req("GET", "/api/v1/status", "Host: 127.0.0.1\r\n" + evil), 200, {}},
        {"unlisted origin, 401", req("GET", "/api/v1/notes", "Host: 127.0.0.1\r\n" + evil), 401, {}},
        {"unlisted origin, preflight", req("OPTIONS", "/api/v1/notes", "Host: 127.0.0.1\r\n" + evil), 200, {}},
        {"listed origin", req("GET", "/api/v1/status", "Host: localhost\r\n" + listed), 200, "http://localhost:3000"},
        {"listed origin, preflight", req("OPTIONS", "/api/v1/notes", "Host: localhost\r\n" + listed), 200,
         "http://localhost:3000"},
        {"listed origin, route", req("GET", "/api/v1/notes", "Host: localhost\r\n" + listed + token), 200,
         "http://localhost:3000"},
    };
    for (const HostCase &c : cases) {
        SCOPED_TRACE(c.name);
        RawHttp fresh(server.port());
        const auto reply = fresh.exchange(c.request);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->status, c.status);
        EXPECT_EQ(reply->header("access-control-allow-origin"), c.allowOrigin);
        // The headers are counted one by one because a lookup by name could hide a second copy,
        // and browsers reject an answer that carries this header twice.
        int allowOrigins = 0;
        for (const auto &h : reply->headers)
            allowOrigins += h.first == "access-control-allow-origin" ? 1 : 0;
        EXPECT_EQ(allowOrigins, c.allowOrigin.isEmpty() ? 0 : 1);
        // A refused host must not learn the list of routes from the body of the refusal.
        if (c.status == 421) {
            EXPECT_FALSE(reply->body.contains("endpoints")) << reply->body.toStdString();
        }
        if (!c.allowOrigin.isEmpty() && c.status == 200 && c.request.startsWith("OPTIONS")) {
            EXPECT_EQ(reply->header("access-control-allow-headers"), "Authorization, Content-Type");
        }
    }
}

// A request asking to switch protocols is an ordinary request here: the body it declares is
// its body, never taken for a further request on the same connection.
TEST_F(AgentApiTest, BodyOfAProtocolSwitchIsNotTakenForAnotherRequest) {
    // The hidden request asks for an unknown path, so it would be answered with an error. If the
    // server took it for a request, that answer would arrive in place of the 200 expected from the
    // next one.
    const QByteArray smuggled = "GET /api/v1/nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const QByteArray token = "Authorization: Bearer " + kToken.toUtf8() + "\r\n";
    const std::vector<std::pair<const char *, QByteArray>> cases = {
        {"CONNECT", "CONNECT 127.0.0.1:9721 HTTP/1.1\r\nHost: 127.0.0.1\r\n" + token},
        {"Upgrade", "GET /api/v1/notes/none HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: h2c\r\n" + token},
    };
    for (const auto &[name, head] : cases) {
        SCOPED_TRACE(name);
        RawHttp fresh(AgentApiServer::instance().port());
        const auto first =
            fresh.exchange(head + "Content-Length: " + QByteArray::number(smuggled.size()) + "\r\n\r\n" + smuggled);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->status, 404);
        // Sent on the same connection on purpose, since a leftover answer could be seen only
        // there.
        const auto next = fresh.exchange(get("/api/v1/status", {}));
        ASSERT_TRUE(next);
        EXPECT_EQ(next->status, 200) << "the answer to the body taken for a request";
        EXPECT_EQ(jsonString(bodyOf(*next), "server_status"), QStringLiteral("ok"));
    }
}

TEST_F(AgentApiTest, SixtyFirstWriteIsRefusedWithRetryAfterWhileReadsGoOn) {
    int admitted = 0;
    std::optional<RawReply> refused;
    // The client stays on one connection and stops at the first 429. Whatever else an empty note
    // gets as its answer, the request still counts as a write, so exactly 60 pass and the 61st is
    // refused.
    for (int i = 0; i < 61; ++i) {
        auto reply = client->exchange(withBody("POST", "/api/v1/notes", "{}"));
        ASSERT_TRUE(reply);
        if (reply->status == 429) {
            refused = reply;
            break;
        }
        ++admitted;
    }
    EXPECT_EQ(admitted, 60);
    ASSERT_TRUE(refused);
    // The wait must be at least one second and at most a minute, and the header and the body have
    // to give the same number.
    const int retry = refused->header("retry-after").toInt();
    EXPECT_GE(retry, 1);
    EXPECT_LE(retry, 60);
    EXPECT_EQ(jsonInt(bodyOf(*refused), "retryAfter"), retry);
    RawHttp other(AgentApiServer::instance().port());
    // Reads are not held back by the used-up write limit.
    auto read = other.exchange(get("/api/v1/notes"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->status, 200);
}

TEST_F(AgentApiTest, HiddenNotesAreAbsentAndProtectedNotesRefused) {
    auto list = client->exchange(get("/api/v1/notes"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->status, 200) << list->body.toStdString();
    QStringList ids;
    const Json listed = bodyOf(*list);
    for (const Json &n : listed["notes"])
        ids << jsonString(n, "id");
    // The locked note is listed although its content is refused below. Only the hidden one is left
    // out entirely.
    EXPECT_EQ(ids, (QStringList{"cats", "locked", "dogs"}));

    auto search = client->exchange(get("/api/v1/search?q=cats"));
    ASSERT_TRUE(search);
    QStringList found;
    const Json results = bodyOf(*search);
    for (const Json &n : results["results"])
        found << jsonString(n, "id");
    EXPECT_EQ(found, (QStringList{"cats", "dogs"})) << "hidden and protected notes are no search results";

    auto locked = client->exchange(get("/api/v1/notes/locked"));
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->status, 403);
    // A protected note gets a code and its id, unlike a hidden note, which looks as if it did not
    // exist. The refusal is written to the audit log as well.
    EXPECT_EQ(jsonString(bodyOf(*locked), "code"), QStringLiteral("note_password_protected"));
    EXPECT_EQ(jsonString(bodyOf(*locked), "noteId"), QStringLiteral("locked"));
    ASSERT_FALSE(controller->auditLog().isEmpty());
    EXPECT_EQ(controller->auditLog().last().status, 403);

    auto cats = client->exchange(get("/api/v1/notes/cats"));
    ASSERT_TRUE(cats);
    EXPECT_EQ(cats->status, 200);
    EXPECT_EQ(jsonString(bodyOf(*cats), "markdown"), QStringLiteral("All about cats"));
    // The answers must not depend on opening the files first: neither the hidden nor the locked
    // document may have been touched.
    EXPECT_FALSE(vault.fileAccess.contains(QStringLiteral("secret")));
    EXPECT_FALSE(vault.fileAccess.contains(QStringLiteral("locked")));
}

TEST_F(AgentApiTest, UnreadableHiddenSetFailsClosed) {
    vault.hiddenUnreadable = true;
    // Without the hidden list the server cannot tell which notes it may show, so all four routes
    // are refused with 503, even the backlinks of a note that is visible otherwise. The body must
    // not mention the hidden note either.
    for (const QByteArray &path : {QByteArray("/api/v1/notes"), QByteArray("/api/v1/notes/secret"),
                                   QByteArray("/api/v1/search?q=cats"), QByteArray("/api/v1/notes/cats/backlinks")}) {
        SCOPED_TRACE(path.constData());
        auto reply = client->exchange(get(path));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 503);
        EXPECT_FALSE(reply->body.contains("secret"));
    }
}

TEST_F(AgentApiTest, GatesRefuseInOrder) {
    struct Gate {
        bool consent, paused;
        QString disabled;
        const char *error;
    };
    // The first case lacks consent and is paused at the same time, and consent is what gets
    // reported. The third names the vault with forward slashes while the host reports backslashes,
    // so it passes only when the separators are made equal.
    const std::vector<Gate> gates = {
        {false, true, {}, "consent_required"},
        {true, true, {}, "ai_paused"},
        {true, false, QStringLiteral("C:/vaults/main"), "vault_ai_disabled"},
    };
    for (const Gate &g : gates) {
        SCOPED_TRACE(g.error);
        vault.settings.aiAgentApiConsentGiven = g.consent;
        vault.settings.aiAgentApiPaused = g.paused;
        vault.settings.aiAgentApiDisabledVaults = g.disabled.isEmpty() ? QSet<QString>() : QSet<QString>{g.disabled};
        auto reply = client->exchange(get("/api/v1/notes"));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 403);
        EXPECT_EQ(jsonString(bodyOf(*reply), "error"), QString::fromLatin1(g.error));
    }
}

TEST_F(AgentApiTest, HandlerFailureMessageCarriesNoPaths) {
    AgentApiServer::instance().setHandler(AgentApiSlot::getTags, [](AgentApiRequestPtr, AgentApiParams) -> QCoro::Task<Json> {
        throw IoError(QStringLiteral("cannot open /home/someone/.local/share/vault/mk.json: denied"));
        // Not reached, but needed: it makes the lambda a coroutine, so the exception travels
        // inside the task as it would from a real handler instead of escaping from the call
        // itself.
        co_return Json();
    });
    auto reply = client->exchange(get("/api/v1/tags"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 500);
    EXPECT_EQ(jsonString(bodyOf(*reply), "error"), QStringLiteral("Internal server error"));
    const QString message = jsonString(bodyOf(*reply), "message");
    // The path is taken out of the message while the reason after it stays, so the caller still
    // learns what went wrong.
    EXPECT_FALSE(message.contains(QStringLiteral("/home/someone"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("denied")));
}

TEST_F(AgentApiTest, SlowHandlerTimesOutAndKeepAliveCarriesOn) {
    // The handler needs 1000 ms and is allowed 200, so the 504 comes while it is still waiting.
    // The fixture sets the limit back before the next test.
    AgentApiServer::instance().setHandlerTimeoutForTesting(200);
    AgentApiServer::instance().setHandler(AgentApiSlot::getTags, [](AgentApiRequestPtr, AgentApiParams) -> QCoro::Task<Json> {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(1000);
        co_await timer;
        co_return Json{{"late", true}};
    });
    auto reply = client->exchange(get("/api/v1/tags"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 504);
    // Uses the same connection again: after a timeout it must stay open and give the next request
    // its own answer.
    auto next = client->exchange(get("/api/v1/notes"));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
}

TEST_F(AgentApiTest, ResolveLinksFlushesEditorsAroundTheWriteAndSkipsHiddenTargets) {
    // The dry run comes first, while the links are still unresolved, so that its count can be
    // compared with that of the real run.
    auto dry = client->exchange(withBody("POST", "/api/v1/links/resolve", R"({"dryRun":true})"));
    ASSERT_TRUE(dry);
    EXPECT_EQ(dry->status, 200);
    EXPECT_TRUE(vault.events.isEmpty()) << "a dry run writes nothing";
    auto real = client->exchange(withBody("POST", "/api/v1/links/resolve", "{}"));
    ASSERT_TRUE(real);
    const Json answer = bodyOf(*real);
    EXPECT_EQ(bodyOf(*dry)["totalResolved"], answer["totalResolved"]);
    EXPECT_EQ(jsonInt(answer, "totalResolved"), 1);
    EXPECT_EQ(jsonInt(answer, "totalUnresolved"), 2) << "the hidden note's title is no target";
    // This is the locked note, which is skipped and counted. The hidden note shows up in no count.
    EXPECT_EQ(jsonInt(answer, "skippedNpProtected"), 1);
    // The first entry is the dogs note, because the document of cats holds no links.
    const Json &links = answer["resolved"][0]["links"];
    EXPECT_EQ(jsonString(links[0], "targetNoteId"), QStringLiteral("cats"));
    EXPECT_TRUE(links[1]["targetNoteId"].is_null());
    // The order is the point: unsaved edits have to be in the document before it is changed, and
    // open editors have to load the result, or their older text could later overwrite the new link
    // ids. The cats note has nothing to resolve and so is neither flushed nor written.
    EXPECT_EQ(vault.events, (QStringList{"flush dogs", "write dogs", "reload dogs"}));
    EXPECT_EQ(vault.docs[QStringLiteral("dogs")]["doc"]["blocks"]["w1"]["content"]["spans"][0]["data"]["targetNoteId"],
              "cats");
    auto again = client->exchange(withBody("POST", "/api/v1/links/resolve", R"({"noteIds":["dogs"]})"));
    ASSERT_TRUE(again);
    // The first run stored the note id in the link, so a second run finds it there and does not
    // count it as new.
    EXPECT_EQ(jsonString(bodyOf(*again)["resolved"][0]["links"][0], "status"), QStringLiteral("already_resolved"));
}

// The store works in a temporary folder that outlives TearDown, so it is closed by the base class
// while its files still exist. The base SetUp runs first because the server and the vault have to
// be in place.
class AgentApiReminderTest : public AgentApiTest {
protected:
    void SetUp() override {
        AgentApiTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        test::wait(ReminderStore::instance().init(dir.path(), false, {}));
    }
    QTemporaryDir dir;
};

TEST_F(AgentApiReminderTest, CreateUpdateAndRefuseWrongTypesWithoutChange) {
    auto missing = client->exchange(withBody("POST", "/api/v1/reminders", R"({"title":"x"})"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 400);
    EXPECT_EQ(jsonString(bodyOf(*missing), "error"), QStringLiteral("startAt is required"));

    // Markup is removed from the title and the fraction of an alert is cut off, so 15.7 minutes
    // become 15.
    auto created = client->exchange(withBody(
        "POST", "/api/v1/reminders",
        R"({"startAt":"2027-03-01T09:00:00","title":"<b>Call</b> mum","alertsBefore":[15.7,60]})"));
    ASSERT_TRUE(created);
    ASSERT_EQ(created->status, 201);
    const QString id = jsonString(bodyOf(*created), "id");
    EXPECT_EQ(jsonString(bodyOf(*created), "title"), QStringLiteral("Call mum"));
    EXPECT_EQ(ReminderStore::instance().get(id)->alertsBefore, (QList<int>{15, 60}));

    // A later member of the wrong type: nothing of the update is kept.
    auto bad = client->exchange(withBody("PATCH", "/api/v1/reminders/" + id.toUtf8(),
                                         R"({"title":"Changed","isAllDay":"yes"})"));
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 500);
    EXPECT_EQ(ReminderStore::instance().get(id)->title, QStringLiteral("Call mum"));

    // An end time that cannot be read does not fail the update, unlike the wrong JSON type above,
    // and setting the status to completed also fills in the time of completion.
    auto done = client->exchange(withBody("PATCH", "/api/v1/reminders/" + id.toUtf8(),
                                          R"({"status":"completed","endAt":"not a time"})"));
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, 200);
    EXPECT_TRUE(ReminderStore::instance().get(id)->completedMs.has_value());

    // The create call still hands out an id here, which the test needs to show that the reminder
    // can be neither listed nor changed afterwards.
    auto hidden = client->exchange(withBody("POST", "/api/v1/reminders",
                                            R"({"startAt":"2027-03-01","linkedNoteId":"secret"})"));
    ASSERT_TRUE(hidden);
    const QString hiddenId = jsonString(bodyOf(*hidden), "id");
    auto list = client->exchange(get("/api/v1/reminders"));
    ASSERT_TRUE(list);
    EXPECT_EQ(jsonInt(bodyOf(*list), "count"), 1) << "a reminder of a hidden note is not listed";
    auto patchHidden = client->exchange(withBody("PATCH", "/api/v1/reminders/" + hiddenId.toUtf8(), "{}"));
    ASSERT_TRUE(patchHidden);
    EXPECT_EQ(patchHidden->status, 404);
    // Deleting needs a permission of its own, which is switched on only for this last step.
    vault.settings.aiAgentApiAllowDelete = true;
    auto del = client->exchange(withBody("DELETE", "/api/v1/reminders/" + id.toUtf8(), ""));
    ASSERT_TRUE(del);
    EXPECT_EQ(del->status, 200);
    EXPECT_FALSE(ReminderStore::instance().get(id).has_value());
}

} // namespace
} // namespace zd

namespace zd {
namespace {

TEST_F(AgentApiTest, LongNoteTextComesBackExactlyAndFollowsChanges) {
    QString text;
    // The line mixes what JSON must escape, such as quotes, backslash, tab and newline, with an
    // accented letter, a line separator and an emoji that takes two UTF-16 units. Repeating it
    // past 40,000 units makes the note a long one.
    while (text.size() < 40'000)
        text += QStringLiteral("\"Caf\u00e9\"\t<b>\\ \u2028 \U0001F600 line\n");
    vault.notes[0].body = text;
    // The three rounds ask for the first text, then an equal text held in a different buffer, then
    // a longer one. An answer kept from an earlier round is right in the second and wrong in the
    // third.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto reply = client->exchange(get("/api/v1/notes/cats"));
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 200);
        const Json answer = bodyOf(*reply);
        EXPECT_EQ(jsonString(answer, "markdown"), vault.notes[0].body);
        EXPECT_EQ(jsonString(answer, "id"), QStringLiteral("cats"));
        // The same text in a new buffer, then another text.
        vault.notes[0].body = round == 0 ? QString(text.constData(), text.size()) : text + QStringLiteral(" more");
    }
}

} // namespace
} // namespace zd

namespace zd {
namespace {

TEST_F(AgentApiTest, ReadBodyCapsAndShapes) {
    struct BodyCase {
        const char *name;
        QByteArray body;
        bool ok;
        const char *message; // part of the error, when not ok
    };
    // The JSON around the filler takes 8 bytes, six before and two after, so the body is exactly
    // as long as the limit allows. The blank added in the next case keeps it valid JSON, so only
    // its size can be at fault.
    QByteArray exact = "{\"a\":\"" + QByteArray(AgentApiServer::maxRequestSize - 8, 'x') + "\"}";
    const std::vector<BodyCase> cases = {
        {"empty is an empty object", {}, true, nullptr},
        {"exactly the limit", exact, true, nullptr},
        {"one byte more", exact + " ", false, "Request body exceeds limit (8192KB)"},
        {"an array", "[1]", false, "JSON object"},
        {"null", "null", false, "JSON object"},
        {"broken JSON", "{", false, "not valid JSON"},
        {"broken UTF-8", "{\"a\":\"\xff\"}", false, "UTF-8"},
    };
    for (const BodyCase &c : cases) {
        SCOPED_TRACE(c.name);
        AgentApiRequest request;
        request.body = c.body;
        if (c.ok) {
            EXPECT_TRUE(AgentApiController::readBody(request).is_object());
            continue;
        }
        try {
            AgentApiController::readBody(request);
            // Reached only when no exception came. It records the failure without throwing, so the
            // remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const std::exception &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromLatin1(c.message))) << e.what();
        }
    }
}

TEST_F(AgentApiTest, AuditLogKeepsTheNewestThousand) {
    // The entries are numbered 0 to 1000, one more than the log holds. Number 0 has to go, which
    // leaves 1 as the oldest and 1000 as the newest.
    for (int i = 0; i < 1001; ++i)
        controller->logAudit(QStringLiteral("GET"), QStringLiteral("/notes/") + QString::number(i), 200);
    const auto log = controller->auditLog();
    ASSERT_EQ(log.size(), 1000);
    EXPECT_EQ(log.first().path, QStringLiteral("/notes/1"));
    EXPECT_EQ(log.last().path, QStringLiteral("/notes/1000"));
}

TEST_F(AgentApiTest, WikiTitlesMatchIgnoringCaseAndOuterBlanksFirstNoteWins) {
    // Its title equals that of the first note once case is ignored, so "CATS" fits both and the
    // note that comes earlier in the list has to win.
    vault.notes.append(note("cats2", "cats", "a second note of that title"));
    vault.notes.append(note("mn", "meeting notes", ""));
    struct TitleCase {
        const char *text;
        std::optional<QString> id;
    };
    // Blanks are dropped only at the ends: two blanks inside a title make it a different one. A
    // hidden note is not found by its title, whereas a password-protected one is, because a link
    // gives away its id and not its text.
    const std::vector<TitleCase> cases = {
        {"  Meeting Notes ", QStringLiteral("mn")},
        {"Meeting  Notes", std::nullopt},
        {"CATS", QStringLiteral("cats")},
        {"Secret plans", std::nullopt},
        {"Locked diary", QStringLiteral("locked")},
    };
    for (const TitleCase &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(controller->resolveWikiLinkTitle(QString::fromLatin1(c.text)), c.id);
    }
}

TEST_F(AgentApiReminderTest, NoteReminderIsCreatedOnceThenMovedAndCleared) {
    test::wait(controller->applyReminder(QStringLiteral("cats"), Json{{"at", "2027-05-01T08:00:00"}}));
    // The second call finds the reminder already linked to the note and changes it, so the list
    // below holds one entry with the new date and not two.
    test::wait(controller->applyReminder(QStringLiteral("cats"),
                                         Json{{"at", "2027-05-02T08:00:00"}, {"recurring", "custom"},
                                              {"recurringDays", "1,3,5"}, {"recurringEnd", "2027-12-31"}}));
    const auto linked = ReminderStore::instance().listByLinkedNote(QStringLiteral("cats"));
    ASSERT_EQ(linked.size(), 1);
    // No title was passed, so it comes from the note.
    EXPECT_EQ(linked[0].title, QStringLiteral("Cats"));
    // A time without a zone is read as local time, so the expected value is computed the same way
    // and the test holds in any zone.
    EXPECT_EQ(linked[0].startAtMs, QDateTime::fromString(QStringLiteral("2027-05-02T08:00:00"), Qt::ISODate).toMSecsSinceEpoch());
    EXPECT_EQ(linked[0].recurringPattern, QStringLiteral("custom"));
    EXPECT_EQ(linked[0].recurringDays, QStringLiteral("1,3,5"));
    EXPECT_TRUE(linked[0].recurringEndMs.has_value());
    test::wait(controller->clearReminder(QStringLiteral("cats")));
    EXPECT_TRUE(ReminderStore::instance().listByLinkedNote(QStringLiteral("cats")).isEmpty());
}

} // namespace
} // namespace zd

namespace zd {
namespace {

// The audit log hands its entries over in local time, in a zone away from UTC too: the
// entry's text is the local wall-clock time of the request.
TEST(AgentApiAudit, EntriesCarryTheLocalTimeOfTheRequest) {
    const QByteArray zoneBefore = qgetenv("TZ");
    // Asked separately because an unset variable and an empty one both read as an empty value, yet
    // they have to be restored differently.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    // This zone is five and a half hours ahead of UTC and has no summer time, so an entry written
    // in UTC would fall well outside the two times taken around the call.
    qputenv("TZ", "Asia/Kolkata");
    AgentApiController controller(std::make_unique<test::FakeAgentApiHost>(), [] { return &TagService::instance(); },
                                  [] { return EncryptedRepo::currentOrNull(); });
    // All parts have a fixed width and run from year to millisecond, so comparing two of these
    // texts as strings also compares them as times.
    const QString format = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");
    const QString before = QDateTime::currentDateTime().toString(format);
    controller.logAudit(QStringLiteral("GET"), QStringLiteral("/notes/a"), 200, QStringLiteral("a"));
    const QString after = QDateTime::currentDateTime().toString(format);
    const QList<AuditLogEntry> log = controller.auditLog();
    // The zone is put back before the first assertion, because a failed one leaves the test at
    // once and the changed zone would stay for the tests after it.
    if (hadZone)
        qputenv("TZ", zoneBefore);
    else
        qunsetenv("TZ");
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].ts.timeSpec(), Qt::LocalTime);
    // The checks use the text of the JSON entry, which is what a reader of the log sees, so a
    // right time written out in the wrong zone would be noticed as well.
    const QString shown = QString::fromStdString(log[0].toJson()["ts"].get<std::string>());
    EXPECT_GE(shown, before);
    EXPECT_LE(shown, after);
    EXPECT_EQ(log[0].path, QStringLiteral("/notes/a"));
    EXPECT_EQ(log[0].status, 200);
}

} // namespace
} // namespace zd
