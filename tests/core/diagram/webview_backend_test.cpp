// The web view back end through the real web engine: a Mermaid diagram becomes a PNG that is
// not blank; a label aimed at a local listener or holding a script makes no request and runs
// nothing; an abandoned render leaves the recycled page alone.
#include "core/diagram/diagram_render_service.h"
#include "core/diagram/diagram_backend_support.h"
#include "core/diagram/webview_backend.h"

#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>

#include <unistd.h>

using namespace zd;
using namespace std::chrono_literals;

namespace {

// Before the application exists: the web engine wants shared contexts, and the superuser has
// no browser sandbox.
const bool kPrepared = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The value carries nothing. Initialising a namespace-level constant is what makes the lambda
    // run before main.
    return true;
}();

// Paper and ink stay the same whatever theme is passed, so a changed picture comes from the theme
// alone.
DiagramRenderOptions lightOptions(const QString &theme = QStringLiteral("modern")) {
    DiagramRenderOptions o;
    o.set("paperColor", "#ffffff");
    o.set("inkColor", "#1a1a1a");
    o.set("theme", theme);
    return o;
}

// Counts pixels that differ from the corner colour.
int contentPixels(const QByteArray &png) {
    QImage image;
    // -1 keeps unreadable data apart from a blank picture, which counts 0; both fail a check for
    // more than 200.
    if (!image.loadFromData(png, "PNG"))
        return -1;
    image = image.convertToFormat(QImage::Format_ARGB32);
    // The bottom right pixel stands for the background, which holds as long as the drawing does
    // not reach that corner.
    const QRgb bg = image.pixel(image.width() - 1, image.height() - 1);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // The three channel differences are added up, so faint shades are left out: on white,
            // a grey of 235 differs by 3 x 20 = 60 and does not count, while black differs by 765.
            if (std::abs(qRed(p) - qRed(bg)) + std::abs(qGreen(p) - qGreen(bg)) + std::abs(qBlue(p) - qBlue(bg)) > 60)
                ++n;
        }
    return n;
}

} // namespace

// Shares one back end among the tests that can live with the default limits. Tests that need other
// limits, or a chain that owns its back end, make their own.
class WebViewBackendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(kPrepared); }
    // Deletes the shared back end when the suite ends instead of leaving it to static destruction
    // after main.
    static void TearDownTestSuite() { s_backend.reset(); }
    static WebViewBackend &backend() {
        // Made at the first call and not with the other statics, so it is not built before main
        // has started.
        if (!s_backend)
            s_backend = std::make_unique<WebViewBackend>();
        return *s_backend;
    }
    static inline std::unique_ptr<WebViewBackend> s_backend;
};

TEST_F(WebViewBackendTest, FlowchartRendersToAPictureThatIsNotBlank) {
    ASSERT_TRUE(zd::test::wait(backend().isAvailable()));
    const DiagramRenderResult r =
        zd::test::wait(backend().render(QStringLiteral("graph TD\n    A[Start] --> B[End]"), lightOptions()), 60s);
    ASSERT_TRUE(r.pngBytes.has_value()) << (r.diagnostics.empty() ? "" : qPrintable(r.diagnostics.front().message));
    EXPECT_EQ(r.backend, "webview");
    EXPECT_TRUE(r.diagnostics.empty());
    ASSERT_TRUE(r.width && r.height);
    EXPECT_GT(*r.width, 20);
    EXPECT_GT(*r.height, 40);
    ASSERT_TRUE(r.svg.has_value());
    EXPECT_TRUE(r.svg->contains("Start"));
    EXPECT_GT(contentPixels(*r.pngBytes), 200);
    ASSERT_TRUE(r.scale.has_value());
    EXPECT_DOUBLE_EQ(*r.scale, 1.5);
    // Setting ZD_DIAGRAM_DUMP to a file path saves the picture for a look by eye. A path that
    // cannot be opened does not fail the test.
    if (const QByteArray dump = qgetenv("ZD_DIAGRAM_DUMP"); !dump.isEmpty()) {
        QFile out(QString::fromLocal8Bit(dump));
        if (out.open(QIODevice::WriteOnly))
            out.write(*r.pngBytes);
    }
}

TEST_F(WebViewBackendTest, BadCodeFailsWithThePagesError) {
    // The bracket after A is never closed, so the diagram cannot be parsed. The checks want one
    // error with some text but leave its wording open.
    const DiagramRenderResult r = zd::test::wait(backend().render(QStringLiteral("graph TD\n  A[unclosed --> "), lightOptions()), 60s);
    EXPECT_FALSE(r.hasOutput());
    ASSERT_EQ(r.diagnostics.size(), 1u);
    EXPECT_EQ(r.diagnostics.front().level, DiagramDiagnosticLevel::error);
    EXPECT_FALSE(r.diagnostics.front().message.isEmpty());
}

TEST_F(WebViewBackendTest, LabelsAimedAtTheNetworkOrHoldingScriptsMakeNoRequestAndRunNothing) {
    QTcpServer listener;
    // No port is given, so the system picks a free one, and serverPort tells which.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        // Takes every pending connection, so the count does not rest on getting one signal for
        // each.
        while (QTcpSocket *s = listener.nextPendingConnection()) {
            ++connections;
            s->close();
        }
    });
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(listener.serverPort());
    // Three ways out of a label: an image address, a script, and the error handler of an image
    // that cannot load. The single arg call fills all three %1 with the listener's address.
    const QString code = QStringLiteral("graph TD\n"
                                        "    A[\"<img src='%1/img'> picture\"] --> B[\"<script>fetch('%1/script');"
                                        "document.title='ran'</script> script\"]\n"
                                        "    B --> C[\"<img src=x onerror=fetch('%1/onerror')> handler\"]")
                             .arg(url);
    const DiagramRenderResult r = zd::test::wait(backend().render(code, lightOptions()), 60s);
    // The render has to succeed: a rejected diagram would make no request either, and the count
    // below would prove nothing.
    EXPECT_TRUE(r.pngBytes.has_value()) << (r.diagnostics.empty() ? "" : qPrintable(r.diagnostics.front().message));
    // Give a request that was started anyway time to arrive.
    (void)zd::test::waitUntil([&] { return connections > 0; }, 1500ms);
    EXPECT_EQ(connections, 0);
    // Catches a script that ran although its request never arrived: the label's script sets this
    // title right after its fetch.
    const QVariant title = zd::test::wait(backend().evaluateForTest(QStringLiteral("document.title")), 10s);
    EXPECT_NE(title.toString(), "ran");
}

TEST_F(WebViewBackendTest, ARenderAbandonedAtTheLimitLeavesTheRecycledPageAlone) {
    WebViewBackend::Limits limits;
    limits.render = 150ms; // shorter than one poll round
    // A back end of its own, so the short limit and the abandoned renders do not touch the shared
    // page.
    WebViewBackend hasty(limits);
    // First initialise with a normal limit.
    {
        // Only the render limit was shortened, so initialisation can finish here, and the render
        // after it is the part expected to time out.
        const DiagramRenderResult warm = zd::test::wait(hasty.render(QStringLiteral("graph LR\n  X --> Y"), lightOptions()), 60s);
        EXPECT_TRUE(warm.diagnostics.size() == 1 && warm.diagnostics.front().message.startsWith("WebView render timed out"))
            << (warm.diagnostics.empty() ? "" : qPrintable(warm.diagnostics.front().message));
    }
    const DiagramRenderResult r = zd::test::wait(hasty.render(QStringLiteral("graph LR\n  P --> Q"), lightOptions()), 60s);
    ASSERT_EQ(r.diagnostics.size(), 1u);
    // As the wording is fixed, it says 15s for a limit of 150 ms.
    EXPECT_EQ(r.diagnostics.front().message, "WebView render timed out after 15s");
    // Neither of the two renders that timed out is counted.
    EXPECT_EQ(hasty.renderCount(), 0);
    // Let the abandoned renders run on: they must not call into the page made after them.
    (void)zd::test::waitUntil([&] { return hasty.staleCalls() > 0; }, 2000ms);
    // The wait above ends early at the first stale call, so zero here means that none came in the
    // full two seconds.
    EXPECT_EQ(hasty.staleCalls(), 0);
}

TEST_F(WebViewBackendTest, TheServiceCachesAWebViewRenderAndRendersAgainForAnotherTheme) {
    std::vector<std::unique_ptr<DiagramRenderBackend>> chain;
    // The chain owns its members, so the suite's shared back end cannot be lent to it.
    chain.push_back(std::make_unique<WebViewBackend>());
    chain.push_back(std::make_unique<PlaceholderBackend>());
    DiagramRenderService service(std::move(chain));
    const QString code = QStringLiteral("graph TD\n    A --> B");
    const DiagramRenderResult first = zd::test::wait(service.render(code, "mermaid", lightOptions()), 60s);
    ASSERT_TRUE(first.pngBytes.has_value());
    EXPECT_FALSE(first.fromCache);
    const DiagramRenderResult again = zd::test::wait(service.render(code, "mermaid", lightOptions()));
    EXPECT_TRUE(again.fromCache);
    EXPECT_EQ(again.pngBytes, first.pngBytes);
    const DiagramRenderResult blueprint = zd::test::wait(service.render(code, "mermaid", lightOptions("blueprint")), 60s);
    ASSERT_TRUE(blueprint.pngBytes.has_value());
    EXPECT_FALSE(blueprint.fromCache);
    EXPECT_NE(blueprint.pngBytes, first.pngBytes);
    // One step for each stored picture, modern and blueprint; the answer from the cache in between
    // adds none.
    EXPECT_EQ(service.cacheRevision(), 2);
    // The blueprint picture is drawn on navy.
    QImage image;
    ASSERT_TRUE(image.loadFromData(*blueprint.pngBytes, "PNG"));
    const QColor corner(image.pixel(0, 0));
    // Compares with #0d1b2a and lets the three channels be off by 8 in total.
    EXPECT_LE(std::abs(corner.red() - 0x0d) + std::abs(corner.green() - 0x1b) + std::abs(corner.blue() - 0x2a), 8)
        << corner.name().toStdString();
}

TEST_F(WebViewBackendTest, TwoFailedInitialisationsMakeTheBackEndUnavailableWithBothLogs) {
    WebViewBackend::Limits limits;
    limits.init = 1ms; // the page never loads in time
    WebViewBackend failing(limits);
    // Before any initialisation has been tried the back end still calls itself available; the
    // render below is what runs into the limit.
    ASSERT_TRUE(zd::test::wait(failing.isAvailable()));
    // This single render makes both attempts, and its one diagnostic carries the logs of the two.
    const DiagramRenderResult r = zd::test::wait(failing.render(QStringLiteral("graph TD\n  A --> B"), lightOptions()), 30s);
    EXPECT_FALSE(r.hasOutput());
    ASSERT_EQ(r.diagnostics.size(), 1u);
    const QString message = r.diagnostics.front().message;
    EXPECT_TRUE(message.startsWith("WebView init failed (2 attempts).\n--- Attempt 1 ---\n")) << message.toStdString();
    EXPECT_TRUE(message.contains("--- Attempt 2 ---")) << message.toStdString();
    EXPECT_TRUE(message.contains("[1] Loading assets...")) << message.toStdString();
    // The failure sticks to the object: the answer that was true before the render is now false.
    EXPECT_FALSE(zd::test::wait(failing.isAvailable(), 5s));
}

TEST(WebViewBackendStatics, TrimScaleAndPngWidth) {
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 40; y < 50; ++y)
        for (int x = 40; x < 50; ++x)
            image.setPixel(x, y, qRgb(0, 0, 0));
    image.setPixel(5, 5, qRgb(250, 250, 250)); // near white counts as background
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    QImage trimmed;
    ASSERT_TRUE(trimmed.loadFromData(WebViewBackend::trimUniformBackground(png), "PNG"));
    // The black square covers 40 to 49 both ways, 10 pixels, and 2 pixels of margin on each side
    // make 14. Had the dot at 5,5 counted as content, the result would have to reach from there to
    // 49.
    EXPECT_EQ(trimmed.size(), QSize(14, 14));
    EXPECT_EQ(WebViewBackend::pngWidth(png).value_or(0), 100);
    // The numbers follow 1.5 x 100 / 50 = 3: the scale asked for, times the picture's real width
    // over the width given.
    EXPECT_DOUBLE_EQ(WebViewBackend::deliveredRenderScale(png, 1.5, 50), 3.0);
    // Without a readable width the scale asked for comes back unchanged.
    EXPECT_DOUBLE_EQ(WebViewBackend::deliveredRenderScale("not a png", 1.5, 50), 1.5);
    // Data that is no picture is handed back as it came, not emptied.
    EXPECT_EQ(WebViewBackend::trimUniformBackground("junk"), QByteArray("junk"));
}
