// The web view library as App loads it, with the first diagram: the application starts
// without a shared OpenGL context (making one loads the whole OpenGL stack), and the web view
// still renders once the context is made as its library loads.
#include "core/diagram/diagram_render_service.h"
#include "core/diagram/web_plugin.h"

#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QOpenGLContext>

#include <unistd.h>

using namespace std::chrono_literals;

TEST(WebViewLibrary, RendersWithTheSharedContextMadeWhenItLoads) {
    ASSERT_EQ(QOpenGLContext::globalShareContext(), nullptr);
    ASSERT_FALSE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    qputenv("ZD_WEB_LIBRARY", ZD_WEB_LIBRARY_FILE);
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    const auto backend = zd::makeLazyWebViewBackend();
    ASSERT_TRUE(zd::test::wait(backend->isAvailable(), 60s));
    EXPECT_NE(QOpenGLContext::globalShareContext(), nullptr);
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    zd::DiagramRenderOptions options;
    options.set("paperColor", "#ffffff");
    options.set("inkColor", "#1a1a1a");
    const zd::DiagramRenderResult r =
        zd::test::wait(backend->render(QStringLiteral("graph TD\n    A[Start] --> B[End]"), options), 60s);
    ASSERT_TRUE(r.pngBytes.has_value()) << (r.diagnostics.empty() ? "" : qPrintable(r.diagnostics.front().message));
    ASSERT_TRUE(r.svg.has_value());
    EXPECT_TRUE(r.svg->contains("Start"));
    QImage image;
    ASSERT_TRUE(image.loadFromData(*r.pngBytes, "PNG"));
    EXPECT_GT(image.width(), 20);
    EXPECT_GT(image.height(), 40);
}
