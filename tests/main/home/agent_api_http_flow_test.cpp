// The agent API of the home page over a real vault, spoken to over loopback HTTP as an outside
// client does: the settings turn it on, the page starts the server with the keychain's token.
// A note typed in the editor, one made through the API and one changed through it read back
// with their text as Markdown, over the REST route and the protocol's note tool alike; note
// content that climbs out of a folder is refused by the protocol's tools, prose is not.
#include "support/free_port.h"
#include "support/vault_window.h"

#include "main/home/home_page_state.h"
#include "services/agent_api/agent_api_server.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

using namespace zd;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// Goes both into the keychain and into the Authorization header of each request, so the two sides
// agree.
const QString kToken = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// A request that got no HTTP answer keeps status 0, and a body that is not JSON reads as null, so
// a status check fails plainly in both cases.
struct HttpReply {
    int status = 0;
    Json body;
};

class AgentApiHttpFlow : public zd::test::VaultWindowTest {
protected:
    // Token, port and settings are all in place before a test opens the window, because the page
    // decides from them whether and where to start the server.
    void SetUp() override {
        VaultWindowTest::SetUp();
        m_keychain->failing = false;
        m_keychain->items["agent-api-token"] = kToken;
        m_port = zd::test::freeLoopbackPort();
        ASSERT_NE(m_port, 0);
        AppSettings s;
        s.aiEnabled = true;
        s.aiAgentApiEnabled = true;
        s.aiAgentApiConsentGiven = true;
        s.aiAgentApiPort = m_port;
        QCoro::waitFor(SettingsService::instance().saveApp(s));
    }

    // The server comes up some time after the window, hence the wait. The port check matters
    // because http() always talks to m_port. A failed ASSERT leaves only this helper, so callers
    // wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    void openWithServer() {
        ASSERT_NO_FATAL_FAILURE(openWindow());
        AgentApiServer &server = AgentApiServer::instance();
        ASSERT_TRUE(waitUntil([&] { return server.isRunning(); }, 20s)) << "the page never started the agent API";
        ASSERT_EQ(server.port(), m_port);
    }

    HttpReply http(const QByteArray &verb, const QString &path, const Json &body = Json()) {
        QNetworkAccessManager net;
        // Keeps a proxy configured for the machine or the application from standing between the
        // test and the loopback server.
        net.setProxy(QNetworkProxy::NoProxy);
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)));
        request.setRawHeader("Authorization", "Bearer " + kToken.toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // A null body, the default, sends no bytes at all; an empty object would go out as "{}".
        const QByteArray bytes = body.is_null() ? QByteArray() : dumpJson(body);
        // The manager is the reply's parent. Declared after it, the reply is destroyed first and
        // leaves its parent; the other order would delete it twice.
        std::unique_ptr<QNetworkReply> reply(net.sendCustomRequest(request, verb, bytes));
        EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, 30s)) << verb.toStdString() << " " << path.toStdString();
        HttpReply out;
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = parseJson(reply->readAll()).value_or(Json());
        return out;
    }

    // The object a protocol tool answered: the JSON text of the result's one content item.
    Json tool(const char *name, const Json &args) {
        const HttpReply r = http("POST", QStringLiteral("/api/v1/mcp"),
                                 Json{{"jsonrpc", "2.0"}, {"id", 5}, {"method", "tools/call"},
                                      {"params", Json{{"name", name}, {"arguments", args}}}});
        EXPECT_EQ(r.status, 200) << r.body.dump();
        // Two layers are unpacked here: the protocol's result object, then the text of its first
        // content item, which is JSON again and is parsed a second time. Without content the
        // caller gets null, on which value() throws.
        const Json &result = r.body["result"];
        if (!result.is_object() || !result.contains("content"))
            return Json();
        // A refused argument is expected as an ordinary result whose inner object has an "error"
        // member, so this holds for the refusal cases too.
        EXPECT_FALSE(result.contains("isError")) << r.body.dump();
        return parseJson(QByteArray::fromStdString(result["content"][0]["text"].get<std::string>())).value_or(Json());
    }

    QString markdownOverRest(const QString &id) {
        const HttpReply r = http("GET", QStringLiteral("/api/v1/notes/") + id);
        EXPECT_EQ(r.status, 200) << r.body.dump();
        // A missing member gives an empty string, which would satisfy a check that some text is
        // absent; the status expectation above guards against that.
        return QString::fromStdString(r.body.value("markdown", std::string()));
    }
    QString markdownOverTool(const QString &id) {
        return QString::fromStdString(tool("get_note", Json{{"id", toStd(id)}}).value("markdown", std::string()));
    }

    // Drops the cached copy before reading, so that typed text is not found merely because it is
    // still in memory. The result is the document as JSON text, in which quotes and backslashes
    // are escaped, so search it for plain words; it is empty when nothing could be read.
    QString storedText(const QString &id) {
        NoteService::instance().clearPrimaryJsonCache(id);
        const auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(id));
        return doc ? QString::fromStdString(doc->get()["doc"].dump()) : QString();
    }
    // Looks only at what the page lists at this moment, and gives null for a note it has not
    // picked up yet.
    std::shared_ptr<NoteEntry> listed(const QString &id) {
        for (const auto &e : m_page->state().notes())
            if (e->id() == id)
                return e;
        return nullptr;
    }

    quint16 m_port = 0;
};

TEST_F(AgentApiHttpFlow, NotesReadBackWithTheirTextAsMarkdown) {
    ASSERT_NO_FATAL_FAILURE(openWithServer());

    // Typed in the editor by the user.
    const NoteCreationResult typedNote = createNote(QStringLiteral("Typed"));
    const QString typedId = typedNote.record.id;
    QCoro::waitFor(m_page->state().scan());
    ASSERT_TRUE(listed(typedId));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(typedId)));
    type(QStringLiteral("Words from the keyboard"));
    // Typed words must reach the stored document before they are asked for over HTTP, otherwise
    // the reads below could race the editor's saving.
    QCoro::waitFor(NoteService::instance().flushPrimaryJson(typedId));
    ASSERT_TRUE(waitUntil([&] { return storedText(typedId).contains("Words from the keyboard"); }, 20s));

    // Made through the API, and another changed through it afterwards.
    const HttpReply made = http("POST", QStringLiteral("/api/v1/notes"),
                                Json{{"title", "Posted"}, {"content", "Posted over HTTP"}});
    ASSERT_EQ(made.status, 201) << made.body.dump();
    const QString postedId = QString::fromStdString(made.body["id"].get<std::string>());
    const HttpReply second = http("POST", QStringLiteral("/api/v1/notes"), Json{{"title", "Edited"}, {"content", "first words"}});
    ASSERT_EQ(second.status, 201) << second.body.dump();
    const QString editedId = QString::fromStdString(second.body["id"].get<std::string>());
    const HttpReply patched = http("PATCH", QStringLiteral("/api/v1/notes/") + editedId, Json{{"content", "Changed over HTTP"}});
    ASSERT_EQ(patched.status, 200) << patched.body.dump();
    // No scan is requested here, unlike for the typed note: the page has to take up the API's
    // notes by itself.
    ASSERT_TRUE(waitUntil([&] { return listed(postedId) && listed(editedId); }, 20s)) << "the library never listed the API's notes";

    const struct {
        QString id;
        QString text;
    } notes[] = {{typedId, QStringLiteral("Words from the keyboard")},
                 {postedId, QStringLiteral("Posted over HTTP")},
                 {editedId, QStringLiteral("Changed over HTTP")}};
    for (const auto &n : notes) {
        SCOPED_TRACE(n.text.toStdString());
        // Three notes over two routes make six reads, each of which must show the real text and
        // not the "(Encrypted)" marker.
        for (const QString &markdown : {markdownOverRest(n.id), markdownOverTool(n.id)}) {
            EXPECT_TRUE(markdown.contains(n.text)) << markdown.toStdString();
            EXPECT_FALSE(markdown.contains(QStringLiteral("(Encrypted)"))) << markdown.toStdString();
        }
    }
    // The PATCH has to replace the content: "first words" may not survive beside "Changed over
    // HTTP".
    EXPECT_FALSE(markdownOverRest(editedId).contains(QStringLiteral("first words")));
}

TEST_F(AgentApiHttpFlow, ToolContentThatClimbsOutOfAFolderIsRefused) {
    ASSERT_NO_FATAL_FAILURE(openWithServer());
    const HttpReply made = http("POST", QStringLiteral("/api/v1/notes"), Json{{"title", "Target"}, {"content", "Kept words"}});
    ASSERT_EQ(made.status, 201) << made.body.dump();
    const std::string id = made.body["id"].get<std::string>();
    ASSERT_TRUE(waitUntil([&] { return listed(QString::fromStdString(id)) != nullptr; }, 20s));
    // Another note is the one shown, so that the target takes a whole new content.
    const NoteCreationResult shown = createNote(QStringLiteral("Shown"));
    QCoro::waitFor(m_page->state().scan());
    ASSERT_TRUE(listed(shown.record.id));
    ASSERT_NO_FATAL_FAILURE(makeCurrent(listed(shown.record.id)));
    // The default is true, so an answer without the member fails here instead of passing as not
    // being edited.
    ASSERT_EQ(http("GET", QStringLiteral("/api/v1/notes/") + QString::fromStdString(id)).body.value("isEditing", true), false);

    // Refused are ".." steps next to a slash or a backslash, at the start or in the middle of the
    // text. The passing rows come close: "and/or... we'll see" has a slash, but three dots after a
    // word, and "wait.. what" has two dots with no separator.
    const struct {
        const char *member;
        const char *text;
        bool passes;
    } cases[] = {
        {"content", "read ../../etc/passwd next", false},
        {"content", "..\\..\\windows\\win.ini", false},
        {"append", "notes/../../secret", false},
        {"content", "and/or... we'll see", true},
        {"append", "wait.. what", true},
    };
    // The rows share one note and run in order, so the last one appends "wait.. what" to the
    // content the row before it stored.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.member) + ": " + c.text);
        const Json answer = tool("update_note", Json{{"id", id}, {c.member, c.text}});
        // Read back after each call, so that a refusal is judged by what the note holds and not
        // only by the answer.
        const QString markdown = markdownOverRest(QString::fromStdString(id));
        if (c.passes) {
            EXPECT_EQ(answer.value("ok", false), true) << answer.dump();
            EXPECT_TRUE(markdown.contains(QString::fromUtf8(c.text))) << markdown.toStdString();
        } else {
            // The message names the offending member, so the third row expects "append" in it
            // where the first two expect "content".
            EXPECT_EQ(QString::fromStdString(answer.value("error", std::string())),
                      QStringLiteral("Invalid parameter \"%1\": path traversal not allowed.").arg(QLatin1String(c.member)))
                << answer.dump();
            EXPECT_FALSE(markdown.contains(QString::fromUtf8(c.text))) << markdown.toStdString();
        }
    }
    // The tools' writes reload the shown editor on a zero-delay follow-up; let it run before
    // the window closes.
    QTest::qWait(300);
}

} // namespace
