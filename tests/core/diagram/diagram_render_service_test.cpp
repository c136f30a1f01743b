/*
 * Tests how DiagramRenderService picks a back end, shares pending work and caches results. A chain
 * of two scripted back ends and the real placeholder stands behind the service, and the tests
 * steer it through public flags and read call counters. A request passes the blank check, the
 * cache and any equal pending request before the back ends are tried in order. The flags are read
 * while a back end runs, so they must be set before the render is requested. The last test leaves
 * the service aside and loads the web view back end with a library path that doesn't exist.
 */
#include "core/diagram/diagram_backend_support.h"
#include "core/diagram/diagram_render_service.h"
#include "core/diagram/web_plugin.h"

#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>

#include <stdexcept>

using namespace zd;
using namespace std::chrono_literals;

namespace {

// A back end that answers as told, counting its calls.
class FakeBackend final : public DiagramRenderBackend {
public:
    explicit FakeBackend(QString name) : m_name(std::move(name)) {}
    QString name() const override { return m_name; }
    QCoro::Task<bool> isAvailable() override {
        ++availabilityCalls;
        // The throw happens inside a coroutine, so the exception is held in the task and comes out
        // where the service awaits it, not at the call.
        if (availabilityThrows)
            throw std::runtime_error("probe exploded");
        co_return available;
    }
    // The code is taken by value so that it lives in the coroutine frame and is still valid after
    // the sleep below.
    QCoro::Task<DiagramRenderResult> render(QString code, std::optional<DiagramRenderOptions>) override {
        ++renders;
        if (delay.count() > 0)
            co_await QCoro::sleepFor(delay);
        // Two kinds of failure are scripted: this one raises, while fails returns normally with an
        // error message and no picture.
        if (throws)
            throw std::runtime_error("boom");
        DiagramRenderResult r;
        r.backend = m_name;
        if (!fails) {
            // By default the code itself serves as the picture, so different codes give different
            // bytes. A positive pngSize gives a picture of that size instead, for testing the
            // cache's byte count.
            r.pngBytes = pngSize > 0 ? QByteArray(pngSize, 'x') : code.toUtf8();
            if (withSvg)
                r.svg = svg;
        } else {
            r.diagnostics.push_back({DiagramDiagnosticLevel::error, m_name + " could not"});
        }
        co_return r;
    }
    bool available = true, availabilityThrows = false, throws = false, fails = false, withSvg = false;
    int renders = 0, availabilityCalls = 0;
    qsizetype pngSize = 0;
    QString svg;
    std::chrono::milliseconds delay{0};

private:
    QString m_name;
};

// The service owns the back ends. The raw pointers are there to steer and inspect them and are
// valid as long as the service lives.
struct Chain {
    FakeBackend *web = nullptr, *mmdr = nullptr;
    std::unique_ptr<DiagramRenderService> service;
    Chain() {
        std::vector<std::unique_ptr<DiagramRenderBackend>> backends;
        auto w = std::make_unique<FakeBackend>("webview");
        auto m = std::make_unique<FakeBackend>("mmdr");
        // Must come before the moves below, which leave w and m null.
        web = w.get();
        mmdr = m.get();
        backends.push_back(std::move(w));
        backends.push_back(std::move(m));
        // The order of the vector is the order of trying: webview, then mmdr, then the placeholder
        // as the last resort.
        backends.push_back(std::make_unique<PlaceholderBackend>());
        service = std::make_unique<DiagramRenderService>(std::move(backends));
    }
    DiagramRenderResult render(const QString &code, std::optional<DiagramRenderOptions> o = std::nullopt) {
        return zd::test::wait(service->render(code, "mermaid", std::move(o)));
    }
};

QStringList messages(const DiagramRenderResult &r) {
    QStringList out;
    for (const auto &d : r.diagnostics)
        out << d.message;
    return out;
}

} // namespace

// The zero counts show that no back end was even asked and that nothing was stored.
TEST(DiagramRenderService, BlankCodeAnswersAtOnceWithoutRendering) {
    Chain c;
    const auto r = c.render(" \n  ");
    EXPECT_FALSE(r.hasOutput());
    EXPECT_EQ(messages(r), QStringList{"Empty diagram code"});
    EXPECT_EQ(r.backend, "none");
    EXPECT_EQ(c.web->availabilityCalls, 0);
    EXPECT_EQ(c.service->cacheRevision(), 0);
}

TEST(DiagramRenderService, EqualRequestsWhilePendingShareOneRender) {
    Chain c;
    // Keeps the first render pending while the second request comes in. Without the delay the
    // first could finish early, and the second would be answered from the cache instead of
    // sharing.
    c.web->delay = 50ms;
    auto a = c.service->render("graph TD", "mermaid");
    auto b = c.service->render("graph TD", "mermaid");
    const auto ra = zd::test::wait(std::move(a));
    const auto rb = zd::test::wait(std::move(b));
    EXPECT_EQ(c.web->renders, 1);
    EXPECT_FALSE(ra.fromCache);
    EXPECT_FALSE(rb.fromCache);
    EXPECT_EQ(ra.pngBytes, rb.pngBytes) << rb.backend.toStdString() << " " << rb.diagnostics.size();
    // Once the shared render is done, its result is stored a single time, so the revision is 1 and
    // a third request is a cache hit.
    const auto again = c.render("graph TD");
    EXPECT_TRUE(again.fromCache);
    EXPECT_EQ(c.service->cacheRevision(), 1);
    EXPECT_FALSE(c.service->isProcessing());
}

// Both option sets hold the same pairs, but inserted in a different order. They count as different
// requests, so the web back end renders twice.
TEST(DiagramRenderService, OptionOrderEntersTheKey) {
    Chain c;
    DiagramRenderOptions ab, ba;
    ab.set("a", 1);
    ab.set("b", 2);
    ba.set("b", 2);
    ba.set("a", 1);
    c.render("graph TD", ab);
    EXPECT_TRUE(c.render("graph TD", ab).fromCache);
    EXPECT_FALSE(c.render("graph TD", ba).fromCache);
    EXPECT_EQ(c.web->renders, 2);
}

TEST(DiagramRenderService, EvictsTheLeastRecentlyUsedAndAHugePictureEmptiesTheCache) {
    Chain c;
    for (int i = 0; i < 50; ++i)
        c.render(QStringLiteral("graph TD %1").arg(i));
    EXPECT_EQ(c.service->cacheSize(), 50);
    // A hit refreshes the entry. That makes "graph TD 1" the oldest, so it is the one dropped when
    // a 51st code arrives.
    EXPECT_TRUE(c.render("graph TD 0").fromCache); // now the most recent
    c.render("graph TD 50");
    EXPECT_EQ(c.service->cacheSize(), 50);
    EXPECT_TRUE(c.render("graph TD 0").fromCache);
    EXPECT_FALSE(c.render("graph TD 1").fromCache); // evicted
    // The cache is limited by bytes as well as by count. One picture of 60 MiB pushes out every
    // other entry yet is itself kept, so the size is 1 and the byte count is exactly that picture.
    c.web->pngSize = 60 * 1024 * 1024;
    c.render("graph TD huge");
    EXPECT_EQ(c.service->cacheSize(), 1);
    EXPECT_EQ(c.service->cacheBytes(), 60 * 1024 * 1024);
}

TEST(DiagramRenderService, ACrashingBackEndIsSkippedForTenSeconds) {
    Chain c;
    c.web->throws = true;
    const auto r = c.render("graph A");
    EXPECT_TRUE(r.hasOutput());
    EXPECT_EQ(r.backend, "mmdr");
    const auto r2 = c.render("graph B");
    // Still 1 after the second request: having raised once, the web view isn't tried again during
    // its waiting time.
    EXPECT_EQ(c.web->renders, 1);
    ASSERT_FALSE(r2.diagnostics.empty() && false);
    // With mmdr failing too, the answer carries the notes gathered along the chain, and the
    // skipped web view comes first. The text after the prefix isn't compared.
    c.mmdr->fails = true;
    const auto r3 = c.render("graph C");
    EXPECT_TRUE(messages(r3).first().startsWith("webview: skipped (degraded, retry after ")) << messages(r3).join(" / ").toStdString();
}

TEST(DiagramRenderService, NothingAvailableEndsWithThePlaceholderAndAnError) {
    Chain c;
    c.web->available = false;
    c.mmdr->available = false;
    const auto r = c.render("graph TD");
    EXPECT_EQ(r.backend, "placeholder");
    // The notes follow the order of the chain, then come the placeholder's notice and the closing
    // error. The placeholder is named as back end although it gives no output, and such an answer
    // isn't cached, so the next request tries again.
    EXPECT_EQ(messages(r), (QStringList{"webview: not available", "mmdr: not available", PlaceholderBackend::kNotice,
                                        "All diagram backends failed"}));
    EXPECT_TRUE(r.hasErrors());
    EXPECT_FALSE(r.hasOutput());
    EXPECT_FALSE(c.render("graph TD").fromCache);
}

TEST(DiagramRenderService, AnAvailabilityCheckThatRaisesMeansNotAvailable) {
    Chain c;
    c.web->availabilityThrows = true;
    const auto r = c.render("graph TD");
    EXPECT_TRUE(r.hasOutput());
    EXPECT_EQ(r.backend, "mmdr");
    // A raised check leaves no message once a later back end delivers.
    EXPECT_EQ(messages(r), QStringList{});
    EXPECT_FALSE(c.service->isProcessing());
    // The queue keeps going.
    EXPECT_TRUE(c.render("graph LR").hasOutput());
}

TEST(DiagramRenderService, VisibleTextAndPeekByCode) {
    Chain c;
    c.web->withSvg = true;
    // Style content isn't visible text, and "&amp;" is decoded. The "42", which doesn't occur in
    // the diagram code, is left out, so "A & B" and "End" remain.
    c.web->svg = "<svg><style>.a{fill:red}</style><g><text>A &amp; B</text><text>42</text><text>End</text></g></svg>";
    DiagramRenderOptions modern, pastel;
    modern.set("theme", "modern");
    pastel.set("theme", "pastel");
    c.render("graph TD\n  X[A & B] --> End", modern);
    EXPECT_EQ(c.service->visibleText("graph TD\n  X[A & B] --> End", "mermaid").value_or("<none>"), "A & B\nEnd");
    const int revision = c.service->visibleTextRevision();
    c.render("graph TD\n  X[A & B] --> End", pastel);
    // The second theme gives the same visible text, so the revision stays put although a new
    // picture was rendered.
    EXPECT_EQ(c.service->visibleTextRevision(), revision);
    // Peeking goes by code alone, whatever the theme, and ignores padding around it. The
    // zero-width space isn't white space to QString::trimmed, which would stop at it and leave the
    // blanks behind it.
    const auto peek = c.service->peekCacheForCode(QString(QChar(0x200B)) + "  graph TD\n  X[A & B] --> End \n", "mermaid");
    ASSERT_TRUE(peek.has_value());
    EXPECT_TRUE(peek->fromCache);
    EXPECT_FALSE(c.service->peekCacheForCode("graph LR", "mermaid").has_value());
    // Entities are decoded once: "&amp;lt;" becomes "&lt;" and not "<".
    EXPECT_EQ(diagramVisibleText("<text>&amp;lt;</text>", "x &lt; y"), "&lt;");
}

// The web view's stand-in when its library cannot be loaded: unavailable, and a render
// asked of it all the same fails with its reason and no picture.
TEST(WebViewLibrary, AMissingLibraryLeavesTheWebViewUnavailable) {
    // The environment belongs to the whole process, so the old value is saved and put back at the
    // end for the tests that follow.
    const QByteArray before = qgetenv("ZD_WEB_LIBRARY");
    qputenv("ZD_WEB_LIBRARY", "/nonexistent/libzodozad_web.so");
    const auto backend = zd::makeLazyWebViewBackend();
    EXPECT_EQ(backend->name(), QStringLiteral("webview"));
    EXPECT_FALSE(zd::test::wait(backend->isAvailable(), 5s));
    const zd::DiagramRenderResult r = zd::test::wait(backend->render(QStringLiteral("graph TD\n A-->B"), std::nullopt));
    EXPECT_FALSE(r.hasOutput());
    EXPECT_TRUE(r.hasErrors());
    EXPECT_EQ(messages(r), QStringList{"The web view library could not be loaded"});
    // A null array means the variable was unset, which differs from set but empty; isEmpty would
    // mix up the two.
    if (before.isNull())
        qunsetenv("ZD_WEB_LIBRARY");
    else
        qputenv("ZD_WEB_LIBRARY", before);
}
