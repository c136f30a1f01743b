// Pasted image addresses against a loopback server: the body arrives in memory, a 404, a body
// over the cap and a server that never answers all end in "no bytes", and the paste handler
// imports the picture once or hands the address on.
#include "core/media/image_download.h"
#include "core/media/media_paste.h"

#include "core/media/media_test_support.h"
#include "support/wait_until.h"

#include <QMimeData>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace zd {
namespace {

// Answers GET /<name> from a table; "/hang.png" is never answered.
class LoopbackServer {
public:
    QByteArray png = test::encodedImage("PNG", 30, 30);
    QByteArray lastUserAgent;

    LoopbackServer() {
        // One newConnection signal may stand for several waiting sockets, so the loop drains the
        // queue. Each socket is also the context object of its own readyRead connection, which
        // therefore ends with the socket.
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection())
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { serve(s); });
        });
        // With no port given the system picks a free one, which is why url() asks the server for
        // the port each time.
        m_server.listen(QHostAddress::LocalHost);
    }
    QUrl url(const QString &path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

private:
    void serve(QTcpSocket *s) {
        const QByteArray request = s->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        // The name with its colon and space is 12 characters long. With the header at 40 and its
        // line end at 64, the value starts at 52 and is 64 - 40 - 12 = 12 characters long.
        const int ua = request.indexOf("User-Agent: ");
        if (ua >= 0)
            lastUserAgent = request.mid(ua + 12, request.indexOf("\r\n", ua) - ua - 12);
        // The request line "GET /a.png?x=1 HTTP/1.1" splits at spaces, so item 1 is "/a.png?x=1".
        // The prefix tests below then match whatever query follows.
        const QByteArray path = request.split(' ').value(1);
        if (path.startsWith("/hang"))
            return;
        QByteArray status = "200 OK", body;
        if (path.startsWith("/a.png"))
            body = png;
        else if (path.startsWith("/big.png"))
            body = QByteArray(50 * 1024 * 1024 + 10, 'x');
        else
            status = "404 Not Found";
        s->write("HTTP/1.1 " + status + "\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // Qt closes the socket only after the queued bytes are written, so even the 50 MiB body is
        // sent in full to a client that keeps reading.
        s->disconnectFromHost();
    }
    QTcpServer m_server;
};

// Keeps "called back without bytes" apart from "not called back yet"; both leave the optional
// empty.
struct Outcome {
    bool answered = false;
    std::optional<QByteArray> bytes;
};

// Turns the callback download into a blocking call. The outcome is shared with the callback, so an
// answer arriving after the 15 second wait still writes to live memory.
Outcome fetch(const QUrl &url, ImageDownloadLimits limits = {}) {
    auto out = std::make_shared<Outcome>();
    downloadUrlBytes(url, [out](std::optional<QByteArray> b) {
        EXPECT_FALSE(out->answered) << "answered twice";
        out->answered = true;
        out->bytes = std::move(b);
    }, limits);
    EXPECT_TRUE(test::waitUntil([&] { return out->answered; }, std::chrono::milliseconds(15000)));
    return *out;
}

TEST(ImageDownload, BodyStatusCapAndDeadline) {
    LoopbackServer server;
    const Outcome ok = fetch(server.url("/a.png?size=large"));
    ASSERT_TRUE(ok.bytes);
    EXPECT_EQ(*ok.bytes, server.png);
    EXPECT_EQ(server.lastUserAgent, QByteArray("daveruznotes"));
    EXPECT_FALSE(fetch(server.url("/missing.png")).bytes);
    EXPECT_FALSE(fetch(server.url("/big.png")).bytes) << "over 50 MiB";
    ImageDownloadLimits quick;
    // Far below the 15 seconds fetch() waits, so the download's own deadline has to end the
    // request that gets no reply.
    quick.responseTimeoutMs = 300;
    EXPECT_FALSE(fetch(server.url("/hang.png"), quick).bytes);
}

TEST(ImageUrlPaste, DownloadsIntoTheAttachmentsOrHandsTheAddressOn) {
    LoopbackServer server;
    std::vector<std::pair<QByteArray, QString>> imports;
    std::vector<std::tuple<QString, QString, bool>> inserted;
    QStringList fallbacks, toasts;
    int snacks = 0, dismissed = 0;
    MediaPasteHost host;
    // Answers within the call, so the reference is there at once; the only real wait in this test
    // is the download.
    host.importAttachmentBytes = [&](const QByteArray &b, const QString &name, MediaPasteHost::ReferenceDone done) {
        imports.emplace_back(b, name);
        done(QStringLiteral("att://f_dl.png"));
    };
    host.insertAsset = [&](const QString &n, const QString &r, bool i) { inserted.emplace_back(n, r, i); };
    host.pasteTextFallback = [&](const QString &t) { fallbacks << t; };
    host.showToast = [&](const QString &m, int) { toasts << m; };
    // Hands out 1, 2 and so on as snack bar ids, so the counter also tells how many downloads were
    // announced.
    host.showSnackBar = [&](const QString &, int) { return ++snacks; };
    host.dismissSnackBarIfCurrent = [&](int) { ++dismissed; };
    MediaPaste paste(host);

    QMimeData ok;
    ok.setText(server.url("/a.png?x=1").toString());
    // The handler claims the paste before the bytes are there, so the result is checked only after
    // waiting.
    ASSERT_TRUE(paste.handleImageUrlPaste(ok));
    ASSERT_TRUE(test::waitUntil([&] { return !inserted.empty(); }, std::chrono::milliseconds(15000)));
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_EQ(imports[0].first, server.png);
    // The attachment name comes from the path of the address, without the query "?x=1".
    EXPECT_EQ(imports[0].second, QStringLiteral("a.png"));
    EXPECT_EQ(inserted[0], std::make_tuple(QStringLiteral("a.png"), QStringLiteral("att://f_dl.png"), true));
    EXPECT_EQ(dismissed, 1);

    QMimeData missing;
    missing.setText(server.url("/missing.png").toString());
    ASSERT_TRUE(paste.handleImageUrlPaste(missing));
    ASSERT_TRUE(test::waitUntil([&] { return !fallbacks.isEmpty(); }, std::chrono::milliseconds(15000)));
    // The address goes on exactly as pasted, and the import count below stays at 1 from the first
    // paste.
    EXPECT_EQ(fallbacks, QStringList{missing.text()});
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Image download failed")});
    EXPECT_EQ(imports.size(), 1u);

    // Refused in turn for a path that is no picture, a scheme other than http or https, words
    // around the address, and a missing host.
    for (const char *no : {"https://example.com/page.html", "ftp://example.com/a.png", "see https://x.com/a.png", "https:///a.png"}) {
        QMimeData d;
        d.setText(QString::fromLatin1(no));
        EXPECT_FALSE(paste.handleImageUrlPaste(d)) << no;
    }
    // One snack bar for each of the two accepted addresses; the refused texts showed none.
    EXPECT_EQ(snacks, 2);
}

} // namespace
} // namespace zd
