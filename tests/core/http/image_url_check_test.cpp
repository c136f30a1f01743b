// The editor's image-address check against a loopback server started here: it asks with
// HEAD only, honours its time-out and refuses non-images and images announced as too large.
#include "core/http/image_url_check.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <map>
#include <optional>

using namespace zd;

namespace {

// Answers each path with a fixed head; "/silent" accepts the request and never answers.
// Records every request line it receives.
class LoopbackServer {
public:
    // Port 0 lets the system choose a free port, so test programs running side by side do not
    // collide; url() reads the chosen port back.
    LoopbackServer() {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(*socket); });
        });
    }

    QUrl url(const QString &path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

    // Keyed by path. Each head is a status line and headers, each ending in CRLF but without the
    // closing blank line, because serve() appends "Connection: close" and that blank line.
    std::map<QString, QByteArray> heads;
    // Filled before the path is looked at, so requests to "/silent" count as well.
    QStringList requestLines;

private:
    // Runs on every readyRead. A request may arrive in pieces, so the bytes are gathered per
    // socket and nothing is answered until the blank line that ends the head is there.
    void serve(QTcpSocket &socket) {
        QByteArray &buffer = m_buffers[&socket];
        buffer += socket.readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QByteArray line = buffer.left(buffer.indexOf("\r\n"));
        requestLines << QString::fromLatin1(line);
        const QList<QByteArray> parts = line.split(' ');
        const QString path = parts.value(1).isEmpty() ? QString() : QString::fromLatin1(parts.value(1));
        // The connection stays open with no reply, so only the client's own time-out can end the
        // wait.
        if (path == QStringLiteral("/silent"))
            return;
        socket.write(heads.count(path) ? heads.at(path) : QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n"));
        socket.write("Connection: close\r\n\r\n");
        if (parts.value(0) == "GET")
            socket.write(QByteArray(64 * 1024, 'x')); // a body only a GET would have asked for
        // Closes only after the bytes written above have been sent.
        socket.disconnectFromHost();
    }

    QTcpServer m_server;
    std::map<QTcpSocket *, QByteArray> m_buffers;
};

// isImage stays empty until the callback runs, which tells "no answer yet" from "not an image";
// elapsedMs is the time of the latest call.
struct Answer {
    std::optional<bool> isImage;
    int calls = 0;
    qint64 elapsedMs = 0;
};

// Runs one check and waits for its answer. The loopback server lives on this same thread, so the
// waiting must keep the event loop turning or the request would never be served.
Answer runCheck(const QUrl &url, ImageUrlCheckOptions options = {}) {
    Answer answer;
    QElapsedTimer clock;
    clock.start();
    httpImageUrlCheck(options)(url, [&](bool isImage) {
        answer.isImage = isImage;
        ++answer.calls;
        answer.elapsedMs = clock.elapsed();
    });
    EXPECT_TRUE(zd::test::waitUntil([&] { return answer.isImage.has_value(); })) << "no answer for " << qPrintable(url.toString());
    QTest::qWait(20); // a second answer would arrive here
    return answer;
}

TEST(ImageUrlCheck, AsksWithHeadAndJudgesTheAnswer) {
    LoopbackServer server;
    server.heads["/cat.png"] = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 48213\r\n";
    server.heads["/page"] = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 900\r\n";
    server.heads["/untyped"] = "HTTP/1.1 200 OK\r\nContent-Length: 900\r\n";
    // 10 GiB, which does not fit in 32 bits: a length cut to 32 bits could slip under the cap.
    server.heads["/huge.jpg"] = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 10737418240\r\n";
    // Asked for twice below: a cap of 1001 admits it and a cap of 1000 refuses it, so the limit
    // itself is still allowed.
    server.heads["/capped.jpg"] = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 1001\r\n";
    // The type says image, but the status is an error, and the error decides.
    server.heads["/gone.png"] = "HTTP/1.1 410 Gone\r\nContent-Type: image/png\r\nContent-Length: 0\r\n";

    struct Case {
        const char *path;
        bool isImage;
        qint64 maxBytes;
    };
    const Case cases[] = {
        {"/cat.png", true, ImageUrlCheckOptions().maxBytes},
        {"/page", false, ImageUrlCheckOptions().maxBytes},
        {"/untyped", false, ImageUrlCheckOptions().maxBytes},
        {"/huge.jpg", false, ImageUrlCheckOptions().maxBytes},
        {"/capped.jpg", true, 1001},
        {"/capped.jpg", false, 1000},
        {"/gone.png", false, ImageUrlCheckOptions().maxBytes},
        {"/missing.png", false, ImageUrlCheckOptions().maxBytes},
    };
    for (const Case &c : cases) {
        ImageUrlCheckOptions options;
        options.maxBytes = c.maxBytes;
        const Answer answer = runCheck(server.url(QString::fromLatin1(c.path)), options);
        EXPECT_EQ(answer.isImage, std::optional<bool>(c.isImage)) << c.path << " cap " << c.maxBytes;
        EXPECT_EQ(answer.calls, 1) << c.path;
    }
    // One request for each case, eight in all with "/capped.jpg" counted twice: no retry and no
    // second try with GET after a refusal.
    ASSERT_EQ(server.requestLines.size(), int(std::size(cases)));
    for (const QString &line : server.requestLines)
        EXPECT_TRUE(line.startsWith(QStringLiteral("HEAD "))) << qPrintable(line);
}

TEST(ImageUrlCheck, ASilentServerIsGivenUpAtTheTimeOut) {
    LoopbackServer server;
    ImageUrlCheckOptions options;
    options.timeoutMs = 300;
    const Answer answer = runCheck(server.url(QStringLiteral("/silent")), options);
    EXPECT_EQ(answer.isImage, std::optional<bool>(false));
    EXPECT_EQ(answer.calls, 1);
    // At the limit set here, not at the default of 5 s (generous for a slow machine).
    EXPECT_GE(answer.elapsedMs, 250);
    EXPECT_LT(answer.elapsedMs, 4000);
    // The request did reach the server, so the "no" comes from the time-out and not from a failed
    // connection, and the check did not ask again.
    EXPECT_EQ(server.requestLines.size(), 1);
}

// A file address is answered "no" through the same callback, exactly once, so callers need no
// separate path for addresses that are never requested.
TEST(ImageUrlCheck, OnlyWebAddressesAreAsked) {
    const Answer answer = runCheck(QUrl(QStringLiteral("file:///etc/hostname")));
    EXPECT_EQ(answer.isImage, std::optional<bool>(false));
    EXPECT_EQ(answer.calls, 1);
}

} // namespace
