// The local agent API of the real application on a real display (Xvfb), spoken to as outside
// tools do: curl for the REST routes and the MCP client library (Node) over its
// streamable-HTTP transport with the bearer token. The vault holds a garden note that names
// "[[Compost bin]]" in plain text, the compost note, a hidden note and one with its own
// password; the settings turn the API on, on a free port of 127.0.0.1, with consent given. The
// application serves the status without a token and nothing else; a wrong token is refused;
// the hidden note is in no answer; the protected one answers 403 "note_password_protected";
// "..%2Fmk" touches no file; an oversize body is refused before it is read. The MCP client
// initializes, lists the tools and calls them; the running application shows what they
// wrote, and its open editor keeps what the user typed. The token is in the keyring of the
// test's own session bus, and in no settings file, vault file or log.
#include "app_session.h"
#include "private_bus.h"
#include "stored_vault.h"

#include "../core/ai/loopback_embedding_server.h"
#include "core/ai/embedding_service.h"
#include "core/ai/embedding_store.h"

#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "models/note/note_entry.h"
#include "services/agent_api/agent_api_config.h"
#include "services/agent_api/agent_api_server.h"
#include "services/files/file_service.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_service.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_crypto.h"
#include "ui/library/library_list_body.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace agent_api_acceptance {

// Two processes share this code: the test case prepares a vault, settings and a loopback AI
// server, then starts the program again as the "agent-api" phase and judges what comes back. The
// phase drives the running application with curl and a Node client and hands each outcome over as
// a tagged report, leaving the verdict to the test. The tags, such as "LOCKED" or "MCP_CALL_6",
// are therefore the contract between the two halves and have to change on both sides together.
// Preparation has an order: the vault is written and closed before the application opens it, and
// the settings file must exist before the AI part is put into it.
const QString kGarden = QStringLiteral("Garden plan");
const QString kCompost = QStringLiteral("Compost bin");
const QString kTyped = QStringLiteral(" Typed by hand.");

// ---------------------------------------------------------------- inside the application

struct ToolRun {
    // Stays -1 when the tool did not start, ran out of time or crashed, so it cannot be mistaken
    // for a clean exit with 0.
    int exitCode = -1;
    QByteArray out;
};

// Runs a command line tool to its end while the application goes on serving.
ToolRun runTool(const QString &program, const QStringList &args, const QProcessEnvironment &env, int timeoutMs) {
    // The server that the tool talks to lives in this same process, so the wait is made of short
    // pauses rather than one blocking waitForFinished, which would hold up the thread while the
    // tool waits for its answer. Standard error is merged into the output, so the tool's
    // complaints arrive among its result lines.
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    ToolRun run;
    if (!p.waitForStarted(5000))
        return run;
    // The limit counts nominal steps of 20 ms: 60000 allows 3000 rounds, and the real time can be
    // somewhat longer when a pause overruns.
    for (int waited = 0; p.state() != QProcess::NotRunning && waited < timeoutMs; waited += 20)
        AppSession::pause(20);
    if (p.state() != QProcess::NotRunning) {
        // Out of time: the tool is killed and what it printed so far is kept for the report, while
        // the exit code remains -1.
        p.kill();
        p.waitForFinished(2000);
        run.out = p.readAll();
        return run;
    }
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = p.readAll();
    return run;
}

// "<status> <body>" of a curl request; the token only through the environment of the child.
QString curl(quint16 port, const QString &method, const QString &path, const QString &token,
             const QStringList &extra = {}) {
    // The "-w" format puts the status code on a line of its own behind the body, which is how the
    // two are told apart below. "--path-as-is" stops curl from tidying dot segments, so the server
    // receives the path as it is written here.
    QStringList args{QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("-"), QStringLiteral("-w"),
                     QStringLiteral("\n%{http_code}"), QStringLiteral("-X"), method, QStringLiteral("--path-as-is")};
    // "-H @-" makes curl read header lines from standard input. With an empty token the option is
    // left out, so the request carries no Authorization header at all rather than an empty bearer
    // value.
    if (!token.isEmpty())
        args << QStringLiteral("-H") << QStringLiteral("@-");
    args << extra << QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(QStringLiteral("curl"), args);
    if (!p.waitForStarted(5000))
        return QStringLiteral("curl did not start");
    // The header goes in on standard input, never on the command line.
    if (!token.isEmpty())
        p.write(QStringLiteral("Authorization: Bearer %1\n").arg(token).toUtf8());
    // curl reads headers until end of file, so without this close it would wait for more of them
    // and the request would not be sent before the 20 second limit.
    p.closeWriteChannel();
    for (int waited = 0; p.state() != QProcess::NotRunning && waited < 20000; waited += 20)
        AppSession::pause(20);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // The last line break is the one written by "-w"; a body may hold others, hence the search
    // from the end. An output of {"a":1}, a line break and 200 becomes "200 {"a":1}".
    const qsizetype cut = out.lastIndexOf(QLatin1Char('\n'));
    return out.mid(cut + 1) + QLatin1Char(' ') + out.left(cut);
}

// Titles come from the home page's live state, not from disk, so they tell what the running
// application knows. Sorting makes the report independent of the order in which the library holds
// its notes.
QStringList libraryTitles(AppSession &s) {
    QStringList titles;
    for (const auto &n : s.page()->state().notes())
        titles << n->title();
    titles.sort();
    return titles;
}

// The steps build on each other: the vault is unlocked, the server is up, the editor holds unsaved
// text and the embeddings are ready before the first request goes out. A missing precondition ends
// the phase early; wrong answers from the API do not, they are reported and compared by the test.
void agentApiPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock())
        return;
    AgentApiServer &server = AgentApiServer::instance();
    // Up to 200 rounds of 100 ms, about 20 seconds, for the server to come up after the unlock.
    for (int i = 0; i < 200 && !server.isRunning(); ++i)
        AppSession::pause(100);
    if (!server.isRunning())
        return void(s.fail(QStringLiteral("the agent API did not start")));
    const quint16 port = server.port();
    AppSession::report(QStringLiteral("PORT"), QString::number(port));
    const std::optional<QString> token = QCoro::waitFor(AgentApiTokenStorage::readEffective());
    if (!token || token->isEmpty())
        return void(s.fail(QStringLiteral("no token")));
    // The report is itself searched for the token at the end of the test, so just its SHA-256
    // leaves this process. The test hashes what it finds in the keyring and compares the two.
    AppSession::report(QStringLiteral("TOKEN_SHA"),
                       QString::fromLatin1(QCryptographicHash::hash(token->toUtf8(), QCryptographicHash::Sha256).toHex()));

    // The user has the garden note open and types into it, unsaved yet when the tools write.
    if (!s.openListedNote(phaseArg(args, QStringLiteral("garden"))))
        return;
    if (!s.giveKeyboardTo(window))
        return;
    // Ctrl+End moves the cursor behind the existing text, so the typed sentence, which begins with
    // a space, follows it instead of splitting it.
    s.key(Qt::Key_End, Qt::ControlModifier);
    s.typeText(kTyped);

    // The notes the tools may see are embedded before the client asks by meaning.
    const int embeddable = phaseArg(args, QStringLiteral("embeddable")).toInt();
    // Waits up to about 30 seconds for both conditions: enough stored embeddings and no indexing
    // still in progress. The count alone could be reached while work goes on. Running out of time
    // is no failure here, since the count is reported next and the test expects exactly 3.
    for (int i = 0; i < 300 && (EmbeddingStore::instance().count() < embeddable || EmbeddingService::instance().progress()); ++i)
        AppSession::pause(100);
    AppSession::report(QStringLiteral("EMBEDDED"), QString::number(EmbeddingStore::instance().count()));

    // REST, as curl speaks it.
    const QString hidden = phaseArg(args, QStringLiteral("hidden"));
    const QString locked = phaseArg(args, QStringLiteral("locked"));
    // These requests run before the MCP client writes anything, so the "NOTES" and "SEARCH"
    // answers describe the vault as the test prepared it.
    AppSession::report(QStringLiteral("STATUS_NO_TOKEN"), curl(port, QStringLiteral("GET"), QStringLiteral("/api/v1/status"), {}));
    AppSession::report(QStringLiteral("NOTES_NO_TOKEN"), curl(port, QStringLiteral("GET"), QStringLiteral("/api/v1/notes"), {}));
    AppSession::report(QStringLiteral("NOTES_WRONG_TOKEN"),
                       curl(port, QStringLiteral("GET"), QStringLiteral("/api/v1/notes"), QStringLiteral("0123456789abcdef")));
    AppSession::report(QStringLiteral("NOTES"), curl(port, QStringLiteral("GET"), QStringLiteral("/api/v1/notes"), *token));
    AppSession::report(QStringLiteral("HIDDEN"), curl(port, QStringLiteral("GET"), QStringLiteral("/api/v1/notes/") + hidden, *token));
    AppSession::report(QStringLiteral("LOCKED"), curl(port, QStringLiteral("GET"), QStringLiteral("/api/v1/notes/") + locked, *token));
    // "%2F" is an encoded slash. If the server decoded it and used the result as a file name, the
    // id would become "../mk" and point outside the notes; the test expects a plain 404.
    AppSession::report(QStringLiteral("TRAVERSAL"),
                       curl(port, QStringLiteral("GET"), QStringLiteral("/api/v1/notes/..%2Fmk"), *token));
    AppSession::report(QStringLiteral("SEARCH"),
                       curl(port, QStringLiteral("GET"), QStringLiteral("/api/v1/search?q=quokka"), *token));
    // The header announces 99999999999 bytes, roughly 100 GB, while two are sent. A server that
    // waited for the announced body would leave curl hanging until its limit, so a 413 shows that
    // the decision was made from the header.
    AppSession::report(QStringLiteral("OVERSIZE"),
                       curl(port, QStringLiteral("POST"), QStringLiteral("/api/v1/notes"), *token,
                            {QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"), QStringLiteral("-H"),
                             QStringLiteral("Content-Length: 99999999999"), QStringLiteral("--data-binary"), QStringLiteral("{}")}));

    // The MCP client library.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The client gets the token through its environment, as command line arguments can be seen in
    // the process list.
    env.insert(QStringLiteral("ZD_AGENT_TOKEN"), *token);
    const ToolRun mcp = runTool(QStringLiteral("node"),
                                {phaseArg(args, QStringLiteral("client")), phaseArg(args, QStringLiteral("npm")),
                                 QStringLiteral("http://127.0.0.1:%1/api/v1/mcp").arg(port), phaseArg(args, QStringLiteral("steps"))},
                                env, 60000);
    AppSession::report(QStringLiteral("MCP_EXIT"), QString::number(mcp.exitCode));
    // The client prints a tag, a tab and a value per line. Lines without a tab, or with nothing
    // before it, are passed over, which drops stray messages from the merged error output.
    for (const QByteArray &line : mcp.out.split('\n')) {
        const QString text = QString::fromUtf8(line);
        const qsizetype tab = text.indexOf(QLatin1Char('\t'));
        if (tab <= 0)
            continue;
        QString tag = QStringLiteral("MCP_") + text.left(tab);
        QString rest = text.mid(tab + 1);
        // Call results carry their step number as a second field, and it moves into the tag:
        // "CALL", "6" and the JSON, separated by tabs, are reported as "MCP_CALL_6" with the JSON
        // as value. Without this the answers of different steps would share one tag.
        if (tag == QLatin1String("MCP_CALL") || tag == QLatin1String("MCP_CALLERR")) {
            const qsizetype second = rest.indexOf(QLatin1Char('\t'));
            tag += QLatin1Char('_') + rest.left(second);
            rest = rest.mid(second + 1);
        }
        AppSession::report(tag, rest);
    }

    // What the running application shows after the tools wrote.
    for (int i = 0; i < 50 && !libraryTitles(s).contains(QStringLiteral("Seed order")); ++i)
        AppSession::pause(100);
    AppSession::report(QStringLiteral("LIBRARY"), libraryTitles(s).join(QStringLiteral(" | ")));
    // The loop above watches the library alone, so the open editor gets another half second to
    // take in the appended line before its text is read.
    AppSession::pause(500);
    AppSession::report(QStringLiteral("EDITOR"), s.shownText());
    s.screenshot(QStringLiteral("after_tools"));
    closeMainWindow(s, window);
}

// Runs during static initialization, before main looks at "--phase=", so the name is known when
// the program is started again for the phase. It has to match the name passed to
// runApplicationPhase.
const bool kAgentApiPhases = registerPhase(QStringLiteral("agent-api"), agentApiPhase);

// ---------------------------------------------------------------- the test's side

Json paragraph(const QString &text) {
    // A block map with a single paragraph. Its key and its "id" are both "p0", the same name the
    // callers pass beside it as Json{"p0"}; the two have to agree.
    Json blocks = Json::object();
    blocks["p0"] = {{"id", "p0"}, {"type", "paragraph"}, {"content", {{"text", text.toStdString()}, {"spans", Json::array()}}}};
    return blocks;
}

QString settingsPath() {
    // GenericDataLocation follows XDG_DATA_HOME, which the program's entry points into its private
    // home before the cases run. The test and the application it starts thereby reach the same
    // file, apart from the user's own settings.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(kApplicationName + QStringLiteral("/app_settings.json"));
}


// Changes an existing file, so it must run after something has created the settings, here
// rememberVaultAtLaunch; without the file it returns false. The "ai" object is replaced as a whole
// and the other settings are kept.
bool writeAgentSettings(quint16 port, const QString &aiBaseUrl) {
    QFile f(settingsPath());
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // This parse throws on malformed JSON, unlike the ones below that pass false as their last
    // argument.
    Json settings = Json::parse(f.readAll().toStdString());
    f.close();
    settings["app"]["ai"] = {{"enabled", true},
                             {"providerType", "openai"},
                             {"baseUrl", aiBaseUrl.toStdString()},
                             {"model", "chat-model"},
                             {"apiKey", "sk-acceptance-0123456789abcdefghij"},
                             {"embeddingModel", "word-vectors"},
                             {"agentApiEnabled", true},
                             {"agentApiPort", port},
                             {"agentApiConsentGiven", true}};
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(QByteArray::fromStdString(settings.dump())) > 0;
}

// The JSON of a "<status> <body>" report; null when the body is not JSON.
Json bodyOf(const QString &reported) {
    // Parsing without exceptions gives a discarded value for text that is not JSON. is_object() is
    // false for it, so callers test that before they look up a member.
    const QString body = reported.mid(reported.indexOf(QLatin1Char(' ')) + 1);
    return Json::parse(body.toStdString(), nullptr, false);
}

// Takes what stands before the first space: "403 {...}" gives "403". The message "curl did not
// start" gives "curl", which equals no expected status and fails the comparison.
QString statusOf(const QString &reported) { return reported.left(reported.indexOf(QLatin1Char(' '))); }

// The JSON text an MCP tool call answered, parsed.
Json toolAnswer(const PhaseRun &run, int step) {
    // An MCP result wraps its answer twice: the outer JSON holds a "content" list, and the "text"
    // of its first entry is again JSON in a string. An outer
    // {"content":[{"type":"text","text":"{\"id\":\"a\"}"}]} yields {"id":"a"}. A result without
    // content yields null, which dumps as "null". The step is the position in the test's list of
    // calls, so inserting a call shifts the numbers used in the checks.
    const QString tag = QStringLiteral("MCP_CALL_%1").arg(step);
    const Json result = Json::parse(run.value(tag.toLatin1().constData()).toStdString(), nullptr, false);
    if (!result.is_object() || !result.contains("content") || result["content"].empty())
        return nullptr;
    return Json::parse(result["content"][0].value("text", std::string()), nullptr, false);
}

TEST(AgentApiInTheApp, RestAndAnMcpClientReadAndWriteWhatTheRunningAppShows) {
    // Fails at once if the phase was not registered, instead of through a confusing run of the
    // application later.
    ASSERT_TRUE(kAgentApiPhases);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("AgentApi"), currentTestName());
    openVaultService(vault);
    // The link stands in the note as plain text and is not resolved yet. Step 11 resolves it, and
    // step 12 then expects this note among the backlinks of the compost note.
    const StoredNote garden =
        createStoredNote(kGarden, Json{"p0"}, paragraph(QStringLiteral("Tomatoes and basil. Feed them from [[Compost bin]].")), Json::object());
    const StoredNote compost = createStoredNote(kCompost, Json{"p0"}, paragraph(QStringLiteral("Greens and browns, turned weekly.")), Json::object());
    const StoredNote cat = createStoredNote(QStringLiteral("Whiskers"), Json{"p0"}, paragraph(QStringLiteral("My cat and the kitten.")), Json::object());
    QString hiddenId, lockedId;
    {
        EncryptedRepo &repo = FileService::instance().repo();
        // Creating a note through the creation service needs the vault's master key, which is
        // derived again from the password and the parameters stored in the repository.
        const QByteArray mk = deriveMkFromParamsNow(kVaultPassword, *repo.mkParams());
        auto &creation = NoteCreationService::instance();
        NoteCreationResult hidden =
            QCoro::waitFor(creation.createInMemory(QStringLiteral("note"), mk, {}, QStringLiteral("quokka diary"), repo.rootPath()));
        QCoro::waitFor(creation.persistToStorage(hidden, {}));
        // The note is first stored as an ordinary one; the flag is then set on its metadata and
        // saved again. "quokka" occurs in no other note, so meeting it in an answer points to this
        // one.
        hidden.entry->meta().hidden = true;
        ASSERT_TRUE(QCoro::waitFor(NoteService::instance().saveNote(hidden.entry, true)));
        hiddenId = hidden.entry->id();
        const StoredNote locked =
            createStoredNote(QStringLiteral("Bank codes"), Json{"p0"}, paragraph(QStringLiteral("wombat 4411")), Json::object());
        // The note is written first and then given its own password. "wombat" marks its text in
        // the same way as "quokka" marks the hidden note.
        QCoro::waitFor(repo.setNotePassword(locked.id, QStringLiteral("note secret")));
        lockedId = locked.id;
        // Pending note writes are awaited before the service closes, since the application will
        // read this vault from disk in another process.
        QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
    }
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));
    // The port is picked before the settings are written because it becomes part of them; 0 means
    // that none was obtained.
    const quint16 port = portForTheApplication();
    ASSERT_NE(port, 0);
    // One loopback server of the test's: embeddings by word vectors, and the deck generation's
    // two chat replies (an outline, then its filled deck).
    test::LoopbackEmbeddingServer ai;
    // Matches the "embeddingModel" that the settings name.
    ai.modelReported = QStringLiteral("word-vectors");
    QList<QByteArray> chatReplies = {
        R"({"title":"Outline title","slides":[{"id":"s1","layout":"cover","title":"Cats rule"},)"
        R"({"id":"s2","layout":"bullets","title":"Cats sleep a lot"},{"id":"s3","layout":"closing","title":"Thanks"}]})",
        R"({"title":"Cats","slides":[{"id":"s1","layout":"cover","title":"Cats rule"},)"
        R"({"id":"s2","layout":"bullets","title":"Cats sleep a lot","bullets":[{"text":"16 hours"}],"speaker_notes":"They sleep."},)"
        R"({"id":"s3","layout":"closing","title":"Thanks"}]})"};
    int chats = 0;
    // Serves chat requests and declines other paths by returning nothing. The pair holds the
    // content type and the body.
    ai.otherPaths = [&](const test::LoopbackEmbeddingServer::Request &r) -> std::optional<std::pair<QByteArray, QByteArray>> {
        if (!r.path.endsWith("/chat/completions"))
            return std::nullopt;
        // The first request gets reply 0, the outline, and the second gets reply 1, the filled
        // deck. The index is capped at the last reply, so a third request receives the deck again
        // instead of an empty text, while the counter keeps rising.
        const QByteArray content = chatReplies.value(std::min<qsizetype>(chats++, chatReplies.size() - 1));
        const Json asked = Json::parse(r.body.toStdString(), nullptr, false);
        // A client that asks for a stream gets the whole content as one server-sent event followed
        // by the closing [DONE]; otherwise it comes as one complete message.
        if (asked.is_object() && asked.value("stream", false)) {
            const Json delta = {{"choices", Json::array({{{"delta", {{"content", content.toStdString()}}}}})}};
            return std::make_pair(QByteArray("text/event-stream"),
                                  "data: " + QByteArray::fromStdString(delta.dump()) + "\n\ndata: [DONE]\n\n");
        }
        const Json whole = {{"choices", Json::array({{{"message", {{"role", "assistant"}, {"content", content.toStdString()}}}}})}};
        return std::make_pair(QByteArray("application/json"), QByteArray::fromStdString(whole.dump()));
    };
    ASSERT_TRUE(writeAgentSettings(port, ai.openAiBaseUrl()));

    // What the MCP client calls, in order ("{{k.path}}": a member of step k's answer).
    const Json steps = Json::array({
        {{"tool", "list_notes"}},                                                                 // 0
        {{"tool", "get_note"}, {"arguments", {{"id", compost.id.toStdString()}}}},                // 1
        {{"tool", "get_note"}, {"arguments", {{"id", hiddenId.toStdString()}}}},                  // 2
        {{"tool", "search_notes"}, {"arguments", {{"q", "browns"}}}},                             // 3
        {{"tool", "get_backlinks"}, {"arguments", {{"id", compost.id.toStdString()}}}},           // 4
        {{"tool", "list_reminders"}},                                                             // 5
        {{"tool", "create_note"},
         {"arguments", {{"title", "Seed order"}, {"content", "# Seed order\n\nTomato and basil seeds."}, {"tags", {"garden"}}}}}, // 6
        {{"tool", "update_note"}, {"arguments", {{"id", garden.id.toStdString()}, {"append", "Water at dawn."}}}}, // 7
        {{"tool", "get_note"}, {"arguments", {{"id", "{{6.id}}"}}}},                              // 8
        {{"tool", "search_notes"}, {"arguments", {{"q", "basil"}}}},                              // 9
        {{"tool", "semantic_search"}, {"arguments", {{"query", "feline"}}}},                      // 10
        {{"tool", "resolve_wikilinks"}, {"arguments", {{"noteIds", {garden.id.toStdString()}}}}}, // 11
        {{"tool", "get_backlinks"}, {"arguments", {{"id", compost.id.toStdString()}}}},           // 12
        {{"tool", "create_reminder"},
         {"arguments", {{"title", "Turn the compost"}, {"startAt", "2027-01-05T09:00:00Z"}, {"linkedNoteId", compost.id.toStdString()}}}}, // 13
        {{"tool", "list_reminders"}},                                                             // 14
        {{"tool", "inject_canvas"},
         {"arguments", {{"noteId", "{{6.id}}"},
                        {"canvasData", {{"version", 1},
                                        {"nodes", {{{"id", "n1"}, {"type", "text"}, {"x", 0}, {"y", 0}, {"text", "Seeds"}},
                                                   {{"id", "n2"}, {"type", "text"}, {"x", 300}, {"y", 0}, {"text", "<script>steal()</script>Beds"}}}},
                                        {"edges", {{{"id", "e1"}, {"from", "n1"}, {"to", "n2"}}}}}}}}}, // 15
        {{"tool", "get_note"}, {"arguments", {{"id", "{{6.id}}"}}}},                              // 16
        {{"tool", "generate_slides"}, {"arguments", {{"topic", "Cats"}, {"locale", "en"}}}}, // 17
    });
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString stepsFile = work.filePath(QStringLiteral("steps.json"));
    {
        // The inner scope closes the file, which flushes it, before the client is started and
        // reads it.
        QFile f(stepsFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(steps.dump()));
    }

    // The bus outlives the application run because the token is looked up on it again afterwards.
    // Both the application and secret-tool receive its environment; the address inherited from the
    // program's private home leads nowhere.
    PrivateSessionBus bus;
    QString why;
    ASSERT_TRUE(bus.start(&why)) << why.toStdString();
    ASSERT_TRUE(bus.startKeyring(&why)) << why.toStdString();
    PhaseRunOptions options;
    // Has to outlast the phase's own waits: about 20 seconds for the server, 30 for the embeddings
    // and 60 for the client come to 110 before the requests are counted.
    options.timeout = 150s;
    options.environment = bus.environment();
    // Passed as name=value pairs that the phase reads by name. "garden" is the note's file, while
    // "hidden" and "locked" are ids. The 3 embeddable notes are the garden, the compost and the
    // cat note; a further readable note in the vault would change this number and the "EMBEDDED"
    // check.
    const QStringList args{QStringLiteral("garden=") + garden.file,
                           QStringLiteral("hidden=") + hiddenId,
                           QStringLiteral("locked=") + lockedId,
                           QStringLiteral("client=") + QStringLiteral(ZD_ACCEPT_MCP_CLIENT),
                           QStringLiteral("npm=") + QStringLiteral(ZD_ACCEPT_NPM_DIR),
                           QStringLiteral("steps=") + stepsFile,
                           QStringLiteral("embeddable=3")};
    const PhaseRun run = runApplicationPhase(QStringLiteral("agent-api"), args, shots, options);
    ASSERT_EQ(run.failures(), QString()) << run.all();
    ASSERT_EQ(run.exitCode, 0) << run.all();

    // REST: the status alone is open; tokens are checked; hidden, protected and odd ids.
    EXPECT_EQ(statusOf(run.value("STATUS_NO_TOKEN")), QStringLiteral("200")) << run.all();
    EXPECT_EQ(statusOf(run.value("NOTES_NO_TOKEN")), QStringLiteral("401")) << run.all();
    EXPECT_EQ(statusOf(run.value("NOTES_WRONG_TOKEN")), QStringLiteral("401")) << run.all();
    ASSERT_EQ(statusOf(run.value("NOTES")), QStringLiteral("200")) << run.all();
    // The whole answer is searched as text, so a leak is noticed in whichever field it appears.
    const std::string listed = bodyOf(run.value("NOTES")).dump();
    EXPECT_NE(listed.find(kGarden.toStdString()), std::string::npos) << listed;
    EXPECT_NE(listed.find(kCompost.toStdString()), std::string::npos) << listed;
    EXPECT_EQ(listed.find(hiddenId.toStdString()), std::string::npos) << "the hidden note is listed: " << listed;
    EXPECT_EQ(listed.find("quokka"), std::string::npos) << listed;
    // A hidden note is answered like one that does not exist, whereas the protected note below
    // admits its existence and refuses its content with a code.
    EXPECT_EQ(statusOf(run.value("HIDDEN")), QStringLiteral("404")) << run.all();
    EXPECT_EQ(statusOf(run.value("LOCKED")), QStringLiteral("403")) << run.all();
    const Json lockedBody = bodyOf(run.value("LOCKED"));
    EXPECT_TRUE(lockedBody.is_object() && lockedBody.value("code", std::string()) == "note_password_protected") << run.all();
    EXPECT_EQ(run.value("LOCKED").indexOf(QStringLiteral("wombat")), -1) << run.all();
    EXPECT_EQ(statusOf(run.value("TRAVERSAL")), QStringLiteral("404")) << run.all();
    const Json searched = bodyOf(run.value("SEARCH"));
    EXPECT_TRUE(searched.is_object() && searched["results"].empty()) << "the hidden note was found: " << run.all();
    EXPECT_EQ(run.value("SEARCH").indexOf(hiddenId), -1) << run.all();
    EXPECT_EQ(statusOf(run.value("OVERSIZE")), QStringLiteral("413")) << run.all();

    // Only loopback listens: no other address of this machine answers on the port.
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.isLoopback() || address.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        QTcpSocket probe;
        probe.connectToHost(address, quint16(run.number("PORT")));
        EXPECT_FALSE(probe.waitForConnected(1000)) << "the API answers on " << address.toString().toStdString();
    }

    // MCP: the client initializes and lists the tools in their order.
    EXPECT_EQ(run.value("MCP_EXIT"), QStringLiteral("0")) << run.all();
    const Json server = Json::parse(run.value("MCP_SERVER").toStdString(), nullptr, false);
    EXPECT_TRUE(server.is_object() && server.value("name", std::string()) == "daveruz-notes") << run.all();
    const Json tools = Json::parse(run.value("MCP_TOOLS").toStdString(), nullptr, false);
    ASSERT_TRUE(tools.is_array()) << run.all();
    // Count and order are fixed here, so adding a tool means changing the 40. The size test that
    // follows protects the lookup at index 5 if the list is shorter than expected.
    EXPECT_EQ(tools.size(), 40u) << tools.dump();
    if (tools.size() >= 6) {
        EXPECT_EQ(tools[0], "list_notes");
        EXPECT_EQ(tools[1], "get_note");
        EXPECT_EQ(tools[5], "search_notes");
    }
    const std::string all = toolAnswer(run, 0).dump();
    EXPECT_NE(all.find(kCompost.toStdString()), std::string::npos) << all;
    EXPECT_EQ(all.find(hiddenId.toStdString()), std::string::npos) << "list_notes gave the hidden note: " << all;
    EXPECT_NE(toolAnswer(run, 1).dump().find("Greens and browns"), std::string::npos) << run.all();
    EXPECT_EQ(toolAnswer(run, 2).dump().find("quokka"), std::string::npos) << run.all();
    EXPECT_NE(toolAnswer(run, 3).dump().find(compost.id.toStdString()), std::string::npos) << run.all();
    EXPECT_TRUE(toolAnswer(run, 5).is_object() || toolAnswer(run, 5).is_array()) << run.all();

    // Writes: a new note, an append to the open note, search by keyword and by meaning, the
    // written link resolved into a backlink, a reminder, a canvas and a generated deck.
    const Json created = toolAnswer(run, 6);
    // Stops the test here when creation failed, because steps 8, 15 and 16 use this id through
    // "{{6.id}}" and the checks below depend on it.
    ASSERT_TRUE(created.is_object() && created.contains("id")) << run.value("MCP_CALL_6").toStdString();
    const std::string createdId = created["id"].get<std::string>();
    EXPECT_NE(toolAnswer(run, 8).dump().find("Tomato and basil seeds"), std::string::npos) << run.value("MCP_CALL_8").toStdString();
    const std::string basil = toolAnswer(run, 9).dump();
    // "basil" stands in both the note just created and the garden note, so this shows that the
    // keyword search already covers a note written moments earlier.
    EXPECT_NE(basil.find(createdId), std::string::npos) << basil;
    EXPECT_NE(basil.find(garden.id.toStdString()), std::string::npos) << basil;
    EXPECT_EQ(run.value("EMBEDDED"), QStringLiteral("3")) << run.all();
    const std::string meaning = toolAnswer(run, 10).dump();
    // No note contains "feline"; the cat note speaks of a cat and a kitten. A keyword match is
    // therefore impossible and the hit has to come from the vectors.
    EXPECT_NE(meaning.find(cat.id.toStdString()), std::string::npos) << "feline did not find the cat: " << meaning;
    EXPECT_EQ(meaning.find(lockedId.toStdString()), std::string::npos) << meaning;
    EXPECT_NE(toolAnswer(run, 12).dump().find(garden.id.toStdString()), std::string::npos)
        << "the resolved link is no backlink: " << run.value("MCP_CALL_11").toStdString() << run.value("MCP_CALL_12").toStdString();
    EXPECT_NE(toolAnswer(run, 14).dump().find("Turn the compost"), std::string::npos) << run.value("MCP_CALL_14").toStdString();
    const std::string canvas = toolAnswer(run, 16).dump();
    // The node's text was sent as a script element followed by "Beds": the harmless word must
    // survive and the element must be gone.
    EXPECT_NE(canvas.find("Beds"), std::string::npos) << run.value("MCP_CALL_15").toStdString() << canvas;
    EXPECT_EQ(canvas.find("<script"), std::string::npos) << canvas;
    const Json deck = toolAnswer(run, 17);
    EXPECT_TRUE(deck.is_object() && !deck.contains("error")) << run.value("MCP_CALL_17").toStdString();
    // One request for the outline and one for the deck make the minimum of two; more are accepted.
    EXPECT_GE(chats, 2) << "the deck generation did not ask the model";
    EXPECT_FALSE(ai.allBodies().contains("quokka")) << "the hidden note reached the AI server";
    EXPECT_FALSE(ai.allBodies().contains("wombat")) << "the protected note reached the AI server";

    // The running application lists the new note, and its open editor shows the append
    // beside what the user typed while the tools ran.
    EXPECT_TRUE(run.value("LIBRARY").contains(QStringLiteral("Seed order"))) << run.all();
    EXPECT_TRUE(run.value("EDITOR").contains(kTyped.trimmed())) << run.all();
    EXPECT_TRUE(run.value("EDITOR").contains(QStringLiteral("Water at dawn."))) << run.all();
    // Read from the vault after the application has ended, so it shows that the typed sentence and
    // the appended line both reached the disk and neither overwrote the other.
    const Json stored = readStoredDocument(vault, garden.id);
    const std::string storedText = stored.dump();
    EXPECT_NE(storedText.find("Typed by hand."), std::string::npos) << storedText;
    EXPECT_NE(storedText.find("Water at dawn."), std::string::npos) << storedText;

    // The token is in the test's keyring, and nowhere in the settings, the vault or the log.
    QProcess lookup;
    lookup.setProcessEnvironment(bus.environment());
    lookup.start(QStringLiteral("secret-tool"), {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--unlock"),
                                                 QStringLiteral("user"), QString::fromLatin1(AgentApiTokenStorage::kAccount)});
    ASSERT_TRUE(lookup.waitForFinished(10000));
    // Both output streams are joined, so it does not matter on which of them the tool prints the
    // secret.
    const QByteArray found = lookup.readAllStandardOutput() + lookup.readAllStandardError();
    QString token;
    // The prefix "secret = " is 9 characters long, which is where the value begins. If several
    // entries match, the last one is kept.
    for (const QByteArray &line : found.split('\n'))
        if (line.startsWith("secret = "))
            token = QString::fromUtf8(line.mid(9)).trimmed();
    // An empty token would make the searches below meaningless, since an empty text is contained
    // in any other, so the test stops here.
    ASSERT_FALSE(token.isEmpty()) << found.toStdString();
    // Equal hashes show that the keyring holds the very token the application worked with, which
    // gives the following searches the right text to look for.
    EXPECT_EQ(QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex()),
              run.value("TOKEN_SHA"));
    // Covers the folder around the settings file, not just the file, so a copy of the token in a
    // neighbouring file is noticed too.
    EXPECT_EQ(filesHolding(QFileInfo(settingsPath()).path(), token.toUtf8()), QStringList{});
    EXPECT_EQ(filesHolding(vault, token.toUtf8()), QStringList{});
    EXPECT_FALSE(run.errors.contains(token)) << "the token reached the log";
    EXPECT_FALSE(QString::fromStdString(run.all()).contains(token)) << "the token reached the report";
}

} // namespace agent_api_acceptance
