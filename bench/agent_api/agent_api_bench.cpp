// GET "/api/v1/notes/:id" on one keep-alive loopback connection through the agent API
// (token check, limits, route match, gates, visibility, JSON answer) against a bare
// QTcpServer that answers every request with the very bytes the agent API sent.
#include "core/settings/app_settings.h"
#include "core/tags/tag_service.h"
#include "services/agent_api/agent_api_controller.h"
#include "services/agent_api/agent_api_server.h"
#include "../../tests/services/agent_api/fake_agent_api_host.h"
#include "services/vault/encrypted_repo.h"
#include "support/ratio_reporter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

namespace {

const QString kToken = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
// The limiters are reset once per round, so it is this count, not the total over all rounds, that
// has to fit the read limit.
constexpr int kRequestsPerRound = 200;

// Sends one request and reads its whole answer (the head's Content-Length).
QByteArray roundTrip(QTcpSocket &socket, const QByteArray &request) {
    socket.write(request);
    QByteArray got;
    QElapsedTimer guard;
    guard.start();
    while (guard.elapsed() < 10'000) {
        // The bare server lives on this same thread, so the event loop must keep turning while the
        // client waits; a plain blocking wait would keep it from answering.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        got += socket.readAll();
        const qsizetype end = got.indexOf("\r\n\r\n");
        if (end < 0)
            continue;
        const qsizetype at = got.indexOf("Content-Length: ");
        if (at < 0 || at > end)
            continue;
        // The header name with its colon and space is 16 characters, which is where the number
        // starts. The search is case-sensitive, so an answer that spells the header differently
        // runs into the timeout.
        const qint64 length = got.mid(at + 16, got.indexOf("\r\n", at) - at - 16).toLongLong();
        // The 4 is the blank line's two CRLF pairs: a head ending at 34 with a length of 5 is
        // whole at 43 bytes. Only one request may be outstanding, as anything read beyond the
        // answer is returned with it.
        if (got.size() >= end + 4 + length)
            return got;
    }
    std::fprintf(stderr, "[bench] no whole answer within 10 s\n");
    std::exit(1);
}

// Must stay in place once built, because its handlers capture this. The server is declared last
// and so destroyed first, taking its sockets and their handlers with it before the answer goes.
class BareServer {
public:
    explicit BareServer(QByteArray answer) : m_answer(std::move(answer)) {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                    *buffer += s->readAll();
                    qsizetype end;
                    // Each blank line counts as one whole request, which holds only for requests
                    // without a body, such as the GET used here. What remains is kept in the
                    // connection's own buffer for the next read.
                    while ((end = buffer->indexOf("\r\n\r\n")) >= 0) {
                        buffer->remove(0, end + 4);
                        s->write(m_answer);
                    }
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QByteArray m_answer;
    QTcpServer m_server;
};

void compare(const char *label, const QString &body) {
    zd::AgentNoteInfo note;
    note.id = QStringLiteral("note-1");
    note.title = QStringLiteral("Bench note");
    note.body = body;
    QList<zd::AgentNoteInfo> notes{note};
    // Makes 201 notes in all, with the requested one first, so the host does not hold just a
    // single note.
    for (int i = 0; i < 200; ++i) {
        zd::AgentNoteInfo other = note;
        other.id = QStringLiteral("other-") + QString::number(i);
        notes.append(other);
    }
    auto host = std::make_unique<zd::test::FakeAgentApiHost>();
    // Captured by reference, so the list must outlive the controller that owns the host; being
    // declared earlier, it is destroyed later.
    host->hook.getNotes = [&notes] { return notes; };
    host->hook.getSettings = [] {
        zd::AppSettings s;
        s.aiAgentApiConsentGiven = true;
        return s;
    };
    host->hook.vaultRoot = [] { return QStringLiteral("/vault"); };
    // Gives the visibility check a non-empty set while note-1, the one requested, stays visible.
    host->hook.hiddenNoteIds = [] { return QSet<QString>{QStringLiteral("other-7")}; };
    zd::AgentApiController controller(std::move(host), [] { return &zd::TagService::instance(); },
                                      [] { return zd::EncryptedRepo::currentOrNull(); });
    controller.registerHandlers();
    auto &server = zd::AgentApiServer::instance();
    zd::AgentApiConfig config;
    config.port = 0;
    config.token = kToken;
    server.start(config);

    const QByteArray request =
        "GET /api/v1/notes/note-1 HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kToken.toUtf8() + "\r\n\r\n";
    QTcpSocket agent;
    agent.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    agent.waitForConnected(5000);
    // Taken before any timing, because the bare server needs these bytes and every later answer is
    // checked against their size.
    const QByteArray answer = roundTrip(agent, request);
    BareServer bare(answer);
    QTcpSocket plain;
    plain.connectToHost(QStringLiteral("127.0.0.1"), bare.port());
    plain.waitForConnected(5000);

    auto rounds = [&](QTcpSocket &socket) {
        // A round stays within the read limit of 300 a minute.
        server.resetLimitersForTesting();
        // Started after the reset, so that clearing the limiters is not part of the measured time.
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kRequestsPerRound; ++i)
            if (roundTrip(socket, request).size() != answer.size()) {
                std::fprintf(stderr, "[bench] answers differ\n");
                std::exit(1);
            }
        return double(t.nsecsElapsed()) / 1e9;
    };
    zd::bench::InterleavedRatio ratio(std::string(label) + " through the agent API", "bare QTcpServer, same bytes");
    ratio.run([&] { return rounds(agent); }, [&] { return rounds(plain); }, 2, 15);
    std::printf("%s: %d keep-alive requests per round, %lld bytes per answer\n", label, kRequestsPerRound,
                (long long)answer.size());
    ratio.print(2.0);
    // The server is a shared instance that the next shape starts again, so it is stopped and its
    // limiters cleared here.
    server.stop();
    server.resetLimitersForTesting();
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    qputenv("QT_LOGGING_RULES", "*.info=false");
    QString small;
    // The sentence is 29 characters, so 35 copies make 1015, the first total to reach 1000.
    while (small.size() < 1000)
        small += QStringLiteral("A line of a note about cats. ");
    QString worst;
    // Counts UTF-16 units, not bytes: the 14-unit piece stops at 200,004, and its two non-ASCII
    // characters make it 17 bytes in UTF-8 even before JSON escaping.
    while (worst.size() < 200'000)
        worst += QStringLiteral("\"Caf\u00e9\"\t<b>\\ \u2028 ");
    // An argument picks the shapes whose label holds it (for profiling one of them).
    const QByteArray only = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    // The match is a case-sensitive substring: "10x" runs the second shape alone, "KB" runs all
    // three, and an argument found in no label runs nothing and still exits with 0.
    auto run = [&only](const char *label, const QString &body) {
        if (only.isEmpty() || QByteArray(label).contains(only))
            compare(label, body);
    };
    run("1 KB note", small);
    run("10 KB note (10x)", small.repeated(10));
    run("200 KB note of escapes and non-ASCII (worst shape)", worst);
    return 0;
}
