// Puts the web view back end at the head of the process-wide render chain.
#include "core/diagram/diagram_render_service.h"
#include "core/diagram/web_plugin.h"
#include "utils/plugin_library.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QThread>
#include <QtDebug>

#include <unistd.h>

// Qt's own setter of the context every shared context shares with (exported by Qt Gui; Qt
// sets it while the application starts when Qt::AA_ShareOpenGLContexts is set by then).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace zd {

namespace {

// The back end of the library, made when first needed; unavailable when the library cannot be
// loaded (the reasons logged once).
class LazyWebViewBackend final : public DiagramRenderBackend {
public:
    QString name() const override { return QStringLiteral("webview"); }

    QCoro::Task<bool> isAvailable() override {
        DiagramRenderBackend *backend = loaded();
        if (!backend)
            co_return false;
        co_return co_await backend->isAvailable();
    }

    QCoro::Task<DiagramRenderResult> render(QString code, std::optional<DiagramRenderOptions> options) override {
        DiagramRenderBackend *backend = loaded();
        if (!backend)
            co_return DiagramRenderResult::failure(name(), QStringLiteral("The web view library could not be loaded"));
        co_return co_await backend->render(std::move(code), std::move(options));
    }

private:
    DiagramRenderBackend *loaded() {
        if (m_tried)
            return m_backend.get();
        m_tried = true;
        prepareWebEngineGraphics();
        QStringList failures;
        void *made = loadPluginObject(
            webPluginCandidatePaths(), ZD_WEB_ENTRY_SYMBOL,
            [](void *entry) -> void * { return reinterpret_cast<ZdWebPluginCreateFn>(entry)(ZD_WEB_INTERFACE_VERSION); },
            failures);
        m_backend.reset(static_cast<DiagramRenderBackend *>(made));
        if (!m_backend)
            qWarning().noquote() << QStringLiteral("[WebViewBackend] the web view library could not be loaded: ") +
                                        failures.join(QStringLiteral("; "));
        return m_backend.get();
    }

    bool m_tried = false;
    std::unique_ptr<DiagramRenderBackend> m_backend;
};

} // namespace

void prepareWebEngineGraphics() {
    // Only a GUI application has OpenGL contexts.
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread() || QOpenGLContext::globalShareContext())
        return;
    // Making the context loads the platform's whole OpenGL stack (with a software renderer,
    // tens of megabytes): made here, with the first diagram, rather than at start-up.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    auto *context = new QOpenGLContext(app);
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create())
        qWarning().noquote() << QStringLiteral("[WebViewBackend] no shared OpenGL context: the web view draws without one");
    qt_gl_set_global_share_context(context);
}

QStringList webPluginCandidatePaths() { return pluginCandidatePaths("ZD_WEB_LIBRARY", kWebLibraryName); }

std::unique_ptr<DiagramRenderBackend> makeLazyWebViewBackend() { return std::make_unique<LazyWebViewBackend>(); }

void registerWebViewDiagramBackend() {
    // The web engine shares its contexts with one the application holds: made when the web
    // view library loads (prepareWebEngineGraphics), not while the application starts.
    // The browser sandbox cannot start for the superuser.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    DiagramRenderService::setWebBackendFactory([] { return makeLazyWebViewBackend(); });
}

} // namespace zd
