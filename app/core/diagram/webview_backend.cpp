/*
 * Draws Mermaid diagrams in one hidden web engine page and returns the SVG together with a trimmed
 * PNG. A render leases the page instance, loads the HTML, mermaid and the protocol script into it
 * if it is not ready, starts the drawing by script and polls for a JSON answer, then starts and
 * polls a canvas capture the same way. The state shared between these steps is the instance: its
 * busy flag lets one render in at a time, and its generation number tells a resumed coroutine that
 * the page it began with has been replaced. A page that times out, crashes or throws is recycled,
 * and the next initialisation builds a new one.
 */
#include "core/diagram/webview_backend.h"

#include "core/diagram/diagram_backend_support.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QtDebug>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace zd {

namespace {

using webview_detail::Signal;

// Every request the page makes other than its own data is refused: diagram code comes from
// sync, imports and agents, and must not reach the network or local files.
class RefuseOutsideRequests final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    // The page's HTML itself arrives as a data: URL, because that is how setHtml delivers it, so
    // refusing that scheme would stop the render page from loading at all.
    void interceptRequest(QWebEngineUrlRequestInfo &info) override {
        const QString scheme = info.requestUrl().scheme();
        if (scheme == QLatin1String("data") || scheme == QLatin1String("about"))
            return;
        qWarning() << "[WebViewBackend] refused a request of the render page:" << info.requestUrl().toDisplayString();
        info.block(true);
    }
};

// Passes console lines to a callback and accepts a single document in its whole life, so a fresh
// load needs a new page object, not a second setHtml on this one.
class RenderPage final : public QWebEnginePage {
public:
    RenderPage(QWebEngineProfile *profile, std::function<void(int, const QString &)> onConsole)
        : QWebEnginePage(profile), m_onConsole(std::move(onConsole)) {}

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int, const QString &) override {
        if (m_onConsole)
            m_onConsole(int(level), message);
    }
    // The first main-frame data: navigation is the one setHtml causes, and it sets m_loaded. From
    // then on a link, a script redirect or a second data: document is refused, so the injected
    // scripts stay in the document they were put in.
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override {
        // Only the page's own document (set as data) may load.
        if (url.scheme() == QLatin1String("data") && isMainFrame && !m_loaded) {
            m_loaded = true;
            return true;
        }
        qWarning() << "[WebViewBackend] refused a navigation of the render page:" << url.toDisplayString().left(80);
        return false;
    }

private:
    std::function<void(int, const QString &)> m_onConsole;
    bool m_loaded = false;
};

// One profile serves every page this back end makes. It is built on first use and belongs to the
// application object, so the pages, which are owned by their instances, have to be gone before the
// application is destroyed.
QWebEngineProfile *renderProfile() {
    static QWebEngineProfile *profile = [] {
        // Chromium does not start as root with its sandbox on, and it reads the variable when the
        // engine starts, so this has to come before the profile is created. A value that is
        // already set is left as it is.
        if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        auto *p = new QWebEngineProfile(QCoreApplication::instance()); // off the record
        // The profile does not take ownership of an interceptor, so it is made a child of the
        // profile to live exactly as long.
        p->setUrlRequestInterceptor(new RefuseOutsideRequests(p));
        p->setHttpCacheType(QWebEngineProfile::NoCache);
        p->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        p->setSpellCheckEnabled(false);
        QWebEngineSettings *s = p->settings();
        // Scripts must stay enabled: injecting mermaid, starting a render and polling for its
        // answer all go through runJavaScript.
        s->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
        s->setAttribute(QWebEngineSettings::AutoLoadImages, true);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
        s->setAttribute(QWebEngineSettings::WebGLEnabled, false);
        s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
        return p;
    }();
    return profile;
}

struct Assets {
    QString html, mermaid, protocol;
};

// Reads the three resources once per process. A file that cannot be opened becomes an empty string
// instead of an error, and ensureInit turns an empty asset into a failed start.
const Assets &assets() {
    static const Assets loaded = [] {
        auto read = [](const char *path) {
            QFile file(QString::fromLatin1(path));
            if (!file.open(QIODevice::ReadOnly))
                return QString();
            return QString::fromUtf8(file.readAll());
        };
        return Assets{read(":/zd/diagram/render.html"), read(":/zd/diagram/mermaid.min.js"),
                      read(":/zd/diagram/render.js")};
    }();
    return loaded;
}

// Quotes the text without escaping, which holds only for Base64: its alphabet has no quote,
// backslash or line break. Plain text must be encoded before it is passed here.
QString jsString(const QByteArray &base64) { return QLatin1Char('"') + QString::fromLatin1(base64) + QLatin1Char('"'); }

// Gives the shortest text that reads back as the same number, always with a sign that it is not an
// integer: 2 becomes "2.0", while 1.5 and 1e+21 stay as they are.
QString decimal(double value) {
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

// An invalid or null value becomes the word "null", which onLoadFinished compares against when it
// checks that mermaid is defined.
QString variantText(const QVariant &value) {
    if (!value.isValid() || value.isNull())
        return QStringLiteral("null");
    return value.toString();
}

} // namespace

// The state of one page and of its start-up. Coroutines hold it by shared pointer, while callbacks
// stored in the page hold it weakly. The controller flag means the document has loaded, ready
// means mermaid and the protocol functions are in as well, and dead means the page's process has
// ended. The busy flag belongs to the render that acquired the instance, and recycle leaves it
// alone.
struct WebViewBackend::Instance {
    std::unique_ptr<QWebEnginePage> page;
    bool controller = false;
    bool ready = false;
    bool dead = false;
    bool busy = false;
    // Shared by all who wait for the same start-up. It stays in place after it has fired, so a
    // failed start keeps failing for later callers until recycle clears it.
    std::shared_ptr<Signal> initCompleter;
    int renderCount = 0;
    QString initLog;
    QStringList consoleLines;
    // Raised by every recycle: work started for an older page stops instead of acting on this one.
    quint64 generation = 0;

    void log(const QString &line) { initLog += line + QLatin1Char('\n'); }
};

WebViewBackend::WebViewBackend() = default;
WebViewBackend::WebViewBackend(Limits limits) : m_limits(limits) {}

// A suspended coroutine can still hold a reference to an instance, so the pages are dropped here
// explicitly instead of with the last reference. Their signal handlers, one of which captures this
// object, go with them.
WebViewBackend::~WebViewBackend() {
    for (const auto &instance : m_instances)
        instance->page.reset();
}

// The first call answers yes without starting the web engine, so asking is cheap. Later calls
// return the stored answer, which render sets to false once two starts in a row have failed.
QCoro::Task<bool> WebViewBackend::isAvailable() {
    if (!m_availabilityChecked) {
        m_availabilityChecked = true;
        m_available = true;
    }
    co_return m_available;
}

// Counts the renders since the page was last recycled, not since the back end was created.
int WebViewBackend::renderCount() const { return m_instances.empty() ? 0 : m_instances.front()->renderCount; }

// Leases the instance, creating it on the first call. As one is made only while the list is empty,
// a second render waits here, looking again every 50 ms. Nothing suspends between testing busy and
// setting it, so two coroutines on the same thread cannot both get it. The caller must clear busy
// on every way out.
QCoro::Task<std::shared_ptr<WebViewBackend::Instance>> WebViewBackend::acquireInstance() {
    for (;;) {
        for (const auto &instance : m_instances) {
            if (!instance->busy) {
                instance->busy = true;
                // A page serves 20 finished renders. The 21st finds the count at 20 and gets an
                // emptied instance, which ensureInit then fills with a new page.
                if (instance->renderCount >= 20)
                    recycle(*instance);
                co_return instance;
            }
        }
        if (m_instances.empty()) {
            auto instance = std::make_shared<Instance>();
            instance->busy = true;
            m_instances.push_back(instance);
            co_return instance;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    }
}

// Returns the instance to its unstarted state. The generation goes up first, so that code woken by
// the steps below already sees that it is out of date. The logs are wiped too, so a caller that
// wants to report them must copy them beforehand.
void WebViewBackend::recycle(Instance &instance) {
    ++instance.generation;
    if (instance.page) {
        QWebEnginePage *page = instance.page.release();
        // The process-termination handler does not compare generations, so cutting the old page's
        // connections is what stops its late crash signal from marking the next page dead.
        // Deletion is left to the event loop because this can run in code resumed from one of the
        // page's own callbacks.
        QObject::disconnect(page, nullptr, nullptr, nullptr);
        page->deleteLater();
    }
    instance.controller = false;
    instance.ready = false;
    instance.dead = false;
    // Wakes anyone still waiting in ensureInit with an error, so they do not sit out the whole
    // time limit. They hold their own reference to the signal, so dropping the member afterwards
    // does not pull it away from them.
    if (instance.initCompleter)
        instance.initCompleter->fire({}, QStringLiteral("recycled"));
    instance.initCompleter.reset();
    instance.renderCount = 0;
    instance.initLog.clear();
    instance.consoleLines.clear();
}

// Runs a script and waits for its value. The outcomes differ: nullopt means the page has been
// replaced or is gone, an exception means no answer came within the poll limit, and an invalid
// QVariant is a real answer without a value. The generation is checked only before the call, so
// callers compare it again after awaiting.
QCoro::Task<std::optional<QVariant>> WebViewBackend::evaluate(std::shared_ptr<Instance> instance, quint64 generation,
                                                              QString script) {
    if (instance->generation != generation || !instance->page) {
        ++m_staleCalls;
        co_return std::nullopt;
    }
    auto signal = std::make_shared<Signal>();
    // The page may answer after this coroutine has given up. The weak pointer then finds no signal
    // and the late value is dropped.
    const std::weak_ptr<Signal> weak = signal;
    auto callback = [weak](const QVariant &value) {
        if (auto s = weak.lock())
            s->fire(value);
    };
    instance->page->runJavaScript(script, callback);
    // The callback may already have run by now, and waiting for a signal that has been emitted
    // would end in a timeout.
    if (!signal->fired) {
        const auto fired = co_await qCoro(signal.get(), &Signal::done, m_limits.poll);
        if (!fired)
            throw std::runtime_error("the page did not answer a script call");
    }
    co_return signal->value;
}

// Uses the first instance without leasing it, so it can run beside a render, and it gives an
// invalid value when no page exists yet.
QCoro::Task<QVariant> WebViewBackend::evaluateForTest(QString script) {
    if (m_instances.empty())
        co_return QVariant();
    const std::shared_ptr<Instance> instance = m_instances.front();
    const auto value = co_await evaluate(instance, instance->generation, script);
    co_return value.value_or(QVariant());
}

// Finishes the start-up once the document is in and wakes ensureInit by firing initCompleter, with
// or without an error. The one silent way out is a changed generation: recycle has then already
// fired the old completer, and the log belongs to the next page.
QCoro::Task<void> WebViewBackend::onLoadFinished(std::shared_ptr<Instance> instance, quint64 generation, bool ok) {
    Instance &in = *instance;
    if (!ok) {
        in.log(QStringLiteral("[ERR] page load failed"));
        if (in.initCompleter)
            in.initCompleter->fire({}, QStringLiteral("WebView load error (load failed): the render page did not load | diag: ") +
                                           in.initLog);
        co_return;
    }
    in.log(QStringLiteral("[5] Load stopped"));
    in.controller = true;
    QString failure;
    try {
        const Assets &a = assets();
        in.log(QStringLiteral("[5a] Injecting mermaid.js (%1 chars)...").arg(a.mermaid.size()));
        // The added line makes the script's result a plain true, so the engine does not have to
        // convert whatever the library's last expression yields. The line break keeps it from
        // being swallowed if the file ends in a line comment.
        const auto injected = co_await evaluate(instance, generation, a.mermaid + QStringLiteral("\n;true;"));
        // This test has to come before the value is used: for a replaced page evaluate gives
        // nullopt, which would otherwise be logged into the new page's start-up.
        if (instance->generation != generation)
            co_return;
        in.log(QStringLiteral("[5a] ") + variantText(injected.value_or(QVariant())).left(80));
        const auto type = co_await evaluate(instance, generation, QStringLiteral("typeof mermaid"));
        if (instance->generation != generation)
            co_return;
        const QString typeText = variantText(type.value_or(QVariant()));
        in.log(QStringLiteral("[5b] typeof mermaid = ") + typeText);
        // In JavaScript typeof gives a string, so "null" here is variantText's word for no value
        // at all, while "undefined" means the library ran without defining its global.
        if (typeText == QLatin1String("null") || typeText == QLatin1String("undefined") ||
            typeText == QLatin1String("\"undefined\""))
            throw std::runtime_error("mermaid not defined after injection (typeof=" + typeText.toStdString() + ")");
        in.log(QStringLiteral("[5c] Initializing mermaid..."));
        // With startOnLoad off, mermaid does not look for diagrams in the page by itself, and
        // drawing is left to the _startRender calls.
        co_await evaluate(instance, generation,
                          QStringLiteral("mermaid.initialize({startOnLoad:false,securityLevel:'antiscript',theme:'base'});true"));
        co_await evaluate(instance, generation, a.protocol + QStringLiteral("\n;true;"));
        if (instance->generation != generation)
            co_return;
        in.log(QStringLiteral("[5c] OK: mermaid initialized"));
        // Goes into the log only and does not decide whether the page is ready. When all three are
        // defined it reads "function|function|function".
        const auto functions = co_await evaluate(
            instance, generation,
            QStringLiteral("[typeof renderDiagram, typeof _startRender, typeof _pollRender].join('|')"));
        if (instance->generation != generation)
            co_return;
        in.log(QStringLiteral("[5d] JS functions: ") + variantText(functions.value_or(QVariant())));
        in.log(QStringLiteral("[6] READY"));
        // Must be set before the completer fires, because the code that wakes reads ready straight
        // away.
        in.ready = true;
        if (in.initCompleter)
            in.initCompleter->fire();
        co_return;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (instance->generation != generation)
        co_return;
    in.log(QStringLiteral("[5] FAILED: ") + failure);
    in.log(QStringLiteral("[5] JS console: ") + in.consoleLines.join(QStringLiteral(" | ")));
    qWarning().noquote() << "[WebViewBackend] mermaid.js injection failed: " + failure;
    if (in.initCompleter)
        in.initCompleter->fire({}, QStringLiteral("mermaid.js injection failed: ") + failure + QStringLiteral(" | diag: ") +
                                       in.initLog);
}

// Brings the page to the ready state or throws with the reason. The first caller starts the load
// and later ones wait on the same completer. A failure is remembered, so a new attempt needs a
// recycle first.
QCoro::Task<void> WebViewBackend::ensureInit(std::shared_ptr<Instance> instance) {
    Instance &in = *instance;
    if (in.ready)
        co_return;
    if (!in.initCompleter) {
        in.initCompleter = std::make_shared<Signal>();
        in.initLog.clear();
        in.consoleLines.clear();
        in.log(QStringLiteral("[1] Loading assets..."));
        const Assets &a = assets();
        // Firing at once, with no page made, sends this case through the same error path below as
        // a failed load.
        if (a.html.isEmpty() || a.mermaid.isEmpty() || a.protocol.isEmpty()) {
            in.initCompleter->fire({}, QStringLiteral("the render page assets are missing"));
        } else {
            in.log(QStringLiteral("[1] OK: HTML %1 chars, JS %2 chars").arg(a.html.size()).arg(a.mermaid.size()));
            in.log(QStringLiteral("[2] SKIP: env already created or not Windows"));
            in.log(QStringLiteral("[3] Creating the hidden render page"));
            // The instance owns the page and the page stores these callbacks, so a strong pointer
            // in them would form a cycle and neither would be freed.
            const std::weak_ptr<Instance> weak = instance;
            auto onConsole = [weak](int level, const QString &text) {
                auto self = weak.lock();
                if (!self)
                    return;
                const QString line = QStringLiteral("[JS %1] %2").arg(level).arg(text);
                self->consoleLines << line;
                while (self->consoleLines.size() > 20)
                    self->consoleLines.removeFirst();
                qDebug().noquote() << "[WebViewBackend] " + line;
            };
            in.page = std::make_unique<RenderPage>(renderProfile(), onConsole);
            in.log(QStringLiteral("[3] Render page created"));
            const quint64 generation = in.generation;
            QObject::connect(in.page.get(), &QWebEnginePage::loadStarted, in.page.get(), [weak] {
                if (auto self = weak.lock())
                    self->log(QStringLiteral("[4] Load started"));
            });
            // Connected before setHtml so that the result cannot be missed. The returned task is
            // dropped, which QCoro allows: a task starts at once and runs on without its handle.
            QObject::connect(in.page.get(), &QWebEnginePage::loadFinished, in.page.get(), [this, weak, generation](bool ok) {
                if (auto self = weak.lock(); self && self->generation == generation)
                    onLoadFinished(self, generation, ok);
            });
            QObject::connect(in.page.get(), &QWebEnginePage::renderProcessTerminated, in.page.get(),
                             [weak](QWebEnginePage::RenderProcessTerminationStatus, int) {
                                 auto self = weak.lock();
                                 if (!self)
                                     return;
                                 self->log(QStringLiteral("[CRASH] WebContent process terminated"));
                                 qWarning() << "[WebViewBackend] WebContent process terminated — marking dead for recycle";
                                 // A crash between renders is only noted here. The next render
                                 // sees dead and rebuilds the page, and a render that is polling
                                 // stops on the same flag.
                                 self->ready = false;
                                 self->dead = true;
                             });
            in.log(QStringLiteral("[4] Loading the render page"));
            in.page->setHtml(a.html);
            in.log(QStringLiteral("[4] Load requested; awaiting the page (12 s limit)"));
        }
    }
    // Keeps the signal alive through the wait, since recycle may reset the member in the meantime.
    const std::shared_ptr<Signal> completer = in.initCompleter;
    if (!completer->fired) {
        const auto fired = co_await qCoro(completer.get(), &Signal::done, m_limits.init);
        // Recording the timeout in the completer makes every other waiter, and any later call
        // before a recycle, fail with the same reason.
        if (!fired)
            completer->fire({}, QStringLiteral("WebView init timed out after 12s"));
    }
    if (!completer->error.isEmpty()) {
        in.log(QStringLiteral("[FATAL] ") + completer->error);
        in.log(QStringLiteral("[FATAL] JS console: ") + in.consoleLines.join(QStringLiteral(" | ")));
        in.ready = false;
        throw std::runtime_error(completer->error.toStdString());
    }
    in.log(QStringLiteral("[DONE] Init complete, ready=") + (in.ready ? QStringLiteral("true") : QStringLiteral("false")));
}

// Builds the JSON that _startRender receives: the theme configuration, with the render width,
// layout overrides and Sankey settings laid over it. An unusable renderWidth is ignored here,
// whereas an unusable scale makes renderWithInstance throw.
QByteArray WebViewBackend::pageConfig(const QString &code, const std::optional<DiagramRenderOptions> &options) {
    const MermaidRenderConfig config = diagramThemeConfig(options);
    QJsonObject json = QJsonDocument::fromJson(config.toJson()).object();
    if (options && options->contains(QStringLiteral("renderWidth"))) {
        bool ok = false;
        const double width = options->value(QStringLiteral("renderWidth")).toDouble(&ok);
        if (ok && width > 0)
            json.insert(QStringLiteral("renderWidth"), width);
    }
    // The overrides are applied to copies, and their results are then put back into the JSON by
    // hand: fontSize alone from the variables, and the diagram sections as a whole under
    // subConfig.
    OrderedMap<QString> vars = config.themeVariables;
    OrderedMap<DiagramSettings> sub = config.subConfig;
    diagramApplyLayoutOverrides(options, vars, sub);
    if (const QString *fs = vars.find(QStringLiteral("fontSize"))) {
        QJsonObject tv = json.value(QStringLiteral("themeVariables")).toObject();
        tv.insert(QStringLiteral("fontSize"), *fs);
        json.insert(QStringLiteral("themeVariables"), tv);
    }
    QJsonObject subJson;
    for (const auto &[section, settings] : sub.entries()) {
        QJsonObject s;
        for (const auto &[k, v] : settings.entries())
            s.insert(k, QJsonValue::fromVariant(v));
        subJson.insert(section, s);
    }
    json.insert(QStringLiteral("subConfig"), subJson);
    if (diagramIsSankey(code)) {
        QJsonArray colors;
        // Missing colours are skipped and the rest close up, so a theme with only cScale0 and
        // cScale2 gives a list of two.
        for (int i = 0; i < 12; ++i)
            if (const QString *c = vars.find(QStringLiteral("cScale%1").arg(i)))
                colors.append(*c);
        if (!colors.isEmpty())
            json.insert(QStringLiteral("sankeyColors"), colors);
        json.insert(QStringLiteral("sankeyFontSize"), vars.find(QStringLiteral("fontSize")) ? *vars.find(QStringLiteral("fontSize"))
                                                                                            : QStringLiteral("14px"));
    }
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

// Runs one diagram from lease to result and reports failures as results, not exceptions. Each
// return after the lease clears busy first; a path that forgot to would leave all later renders
// waiting in acquireInstance.
QCoro::Task<DiagramRenderResult> WebViewBackend::render(QString code, std::optional<DiagramRenderOptions> options) {
    std::shared_ptr<Instance> instance;
    QString error;
    try {
        instance = co_await acquireInstance();
        QString attempt1;
        bool initialised = false;
        try {
            co_await ensureInit(instance);
            initialised = true;
        } catch (const std::exception &) {
            // The log is copied now because the recycle before the second attempt erases it. The
            // retry itself stands outside the handler, since C++ does not allow co_await inside a
            // catch block.
            attempt1 = instance->initLog;
        }
        if (!initialised) {
            recycle(*instance);
            QString attempt2;
            try {
                co_await ensureInit(instance);
                initialised = true;
            } catch (const std::exception &) {
                attempt2 = instance->initLog;
            }
            if (!initialised) {
                instance->busy = false;
                m_available = false;
                co_return DiagramRenderResult::failure(
                    name(), QStringLiteral("WebView init failed (2 attempts).\n--- Attempt 1 ---\n") + attempt1 +
                                QStringLiteral("\n--- Attempt 2 ---\n") + attempt2);
            }
        }
        // ensureInit does not notice a crash: its completer fired without an error when the page
        // first started, so it returns normally for a dead page. This test is what gets the page
        // rebuilt.
        if (instance->dead) {
            qDebug() << "[WebViewBackend] WebContent was dead — recycling before render";
            recycle(*instance);
            try {
                co_await ensureInit(instance);
            } catch (const std::exception &e) {
                qWarning() << "[WebViewBackend] re-init after a crash failed:" << e.what();
            }
            if (!instance->controller || !instance->ready) {
                instance->busy = false;
                co_return DiagramRenderResult::failure(name(), QStringLiteral("WebView re-init failed after WebContent crash"));
            }
        }
        if (!instance->controller || !instance->ready) {
            instance->busy = false;
            co_return DiagramRenderResult::failure(name(), QStringLiteral("WebView controller not ready"));
        }
        // The render runs on its own; past the limit it is abandoned: the page is recycled and
        // the render, seeing a newer generation, stops without touching the new page.
        const quint64 generation = instance->generation;
        // Both are shared with the runner, which can outlive this call when the limit passes and
        // still writes its outcome and fires the signal.
        auto finished = std::make_shared<Signal>();
        auto outcome = std::make_shared<std::optional<DiagramRenderResult>>();
        // The lambda captures nothing and takes everything as parameters, because a coroutine
        // keeps copies of its parameters but not of the lambda's captures, and it may go on after
        // this function has returned.
        auto runner = [](WebViewBackend *self, std::shared_ptr<Instance> in, quint64 gen, QString c,
                         std::optional<DiagramRenderOptions> o, std::shared_ptr<Signal> done,
                         std::shared_ptr<std::optional<DiagramRenderResult>> out) -> QCoro::Task<void> {
            try {
                *out = co_await self->renderWithInstance(in, gen, c, o);
            } catch (const std::exception &e) {
                *out = DiagramRenderResult::failure(QStringLiteral("webview"),
                                                    QStringLiteral("WebView render error: ") + QString::fromUtf8(e.what()));
            }
            done->fire();
        };
        runner(this, instance, generation, code, options, finished, outcome);
        if (!finished->fired) {
            const auto fired = co_await qCoro(finished.get(), &Signal::done, m_limits.render);
            if (!fired) {
                recycle(*instance);
                instance->busy = false;
                co_return DiagramRenderResult::failure(name(), QStringLiteral("WebView render timed out after 15s"));
            }
        }
        DiagramRenderResult result = outcome->value_or(DiagramRenderResult::failure(name(), QStringLiteral("no result")));
        // This prefix is the one the runner puts on exceptions, and the two texts must stay the
        // same. A thrown error leaves the page in an unknown state, so it is replaced; an ordinary
        // failure, such as a diagram mermaid rejects, keeps the page and counts as a render.
        if (!result.hasOutput() && !result.diagnostics.empty() &&
            result.diagnostics.front().message.startsWith(QStringLiteral("WebView render error: "))) {
            recycle(*instance);
            instance->busy = false;
            co_return result;
        }
        ++instance->renderCount;
        instance->busy = false;
        co_return result;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    if (instance) {
        recycle(*instance);
        instance->busy = false;
    }
    co_return DiagramRenderResult::failure(name(), QStringLiteral("WebView render error: ") + error);
}

// Draws on a page that is already prepared. runJavaScript does not wait for asynchronous work, so
// one script starts the render and others ask for its answer. Expected failures come back as
// results, while exceptions go to the runner in render, which has the page replaced.
QCoro::Task<DiagramRenderResult> WebViewBackend::renderWithInstance(std::shared_ptr<Instance> instance, quint64 generation,
                                                                    QString code, std::optional<DiagramRenderOptions> options) {
    const QString backend = name();
    auto fail = [&backend](const QString &message) { return DiagramRenderResult::failure(backend, message); };
    double scale = 2;
    if (options && options->contains(QStringLiteral("scale"))) {
        bool ok = false;
        const double s = options->value(QStringLiteral("scale")).toDouble(&ok);
        if (!ok)
            throw std::runtime_error("option scale is not a number");
        scale = s;
    }
    // The cap also applies to the default: with no option the scale is 1.5 rather than 2, while a
    // requested 1 stays 1.
    scale = std::min(scale, 1.5);
    const QString themeId = options ? options->text(QStringLiteral("theme")).value_or(QStringLiteral("modern"))
                                    : QStringLiteral("modern");
    const QByteArray config = pageConfig(code, options);
    const QString renderId = QStringLiteral("r%1").arg(QDateTime::currentMSecsSinceEpoch() * 1000);
    // The diagram text and the configuration travel as Base64, so quotes, backslashes and line
    // breaks in them cannot end the string literal or change the script.
    const QString start = QStringLiteral("_startRender(\"%1\",%2,%3,%4)")
                              .arg(renderId, jsString(code.toUtf8().toBase64()), jsString(config.toBase64()), decimal(scale));
    co_await evaluate(instance, generation, start);

    QString answer;
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + m_limits.poll.count();
    const QString poll = QStringLiteral("_pollRender(\"%1\")").arg(renderId);
    while (QDateTime::currentMSecsSinceEpoch() < deadline) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        // The wait above is where render may time out and recycle the page, so this is tested
        // before the page is touched again.
        if (instance->generation != generation)
            co_return fail(QStringLiteral("WebView render abandoned"));
        if (instance->dead)
            co_return fail(QStringLiteral("WebContent process terminated during render"));
        const auto value = co_await evaluate(instance, generation, poll);
        // No value means the render has not finished. It also covers a page replaced during the
        // call, which the generation test then catches on the next round.
        if (!value || !value->isValid() || value->isNull() || value->toString() == QLatin1String("null"))
            continue;
        answer = value->toString();
        if (value->metaType().id() != QMetaType::QString) {
            co_return fail(QStringLiteral("WebView result unexpected type: ") + variantText(*value));
        }
        break;
    }
    if (answer.isEmpty())
        co_return fail(QStringLiteral("WebView render timed out after 15s (fire-and-poll)"));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(answer.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        co_return fail(QStringLiteral("WebView result parse error: ") + parseError.errorString());
    if (!doc.isObject())
        co_return fail(QStringLiteral("WebView result unexpected type: ") + answer);
    const QJsonObject object = doc.object();
    if (object.contains(QStringLiteral("_diag")))
        qDebug().noquote() << "[DIAG] Mermaid theme (" + themeId + "): " +
                                  QJsonDocument::fromVariant(object.value(QStringLiteral("_diag")).toVariant()).toJson();
    if (object.value(QStringLiteral("success")).toBool() != true) {
        const QString message = object.value(QStringLiteral("error")).toString();
        co_return fail(message.isEmpty() ? QStringLiteral("Unknown render error") : message);
    }
    const double width = object.value(QStringLiteral("width")).toDouble(0);
    const double height = object.value(QStringLiteral("height")).toDouble(0);
    const QString svg = object.value(QStringLiteral("svg")).toString();
    // Missing sizes read as 0 and stop here, before they are used as divisors below.
    if (!(width > 0) || !(height > 0))
        co_return fail(QStringLiteral("Rendered diagram has zero dimensions (%1 x %2)").arg(decimal(width), decimal(height)));

    // Lowers the scale until neither side exceeds 3072 pixels. A 6144 x 1024 diagram at 1.5 gives
    // min(0.5, 3, 1.5) = 0.5, so the SVG is resized to 3072 x 512. One of 1000 x 500 keeps 1.5 and
    // is not resized.
    const double budget = std::min({3072.0 / width, 3072.0 / height, scale});
    if (budget < scale) {
        const int w = int(std::ceil(width * budget)), h = int(std::ceil(height * budget));
        const QString resize =
            QStringLiteral("(function(){var s=document.querySelector('#container svg');if(s){s.setAttribute('width','%1');"
                           "s.setAttribute('height','%2');document.body.style.width='%1px';document.body.style.height='%2px';}"
                           "return true;})()")
                .arg(w)
                .arg(h);
        // A failed resize does not end the render: the capture goes ahead at the old size, and
        // deliveredRenderScale works from the width the PNG really has.
        try {
            co_await evaluate(instance, generation, resize);
        } catch (const std::exception &e) {
            qDebug() << "[WebViewBackend] fit-to-budget resize failed: " << e.what();
        }
    }
    scale = budget;
    // The pixel width the capture should have at this scale, which deliveredRenderScale compares
    // with the real one.
    const double viewWidth = std::clamp(std::ceil(width * scale), 1.0, 3072.0);
    if (instance->generation != generation)
        co_return fail(QStringLiteral("WebView render abandoned"));
    // The hidden page has no view to screenshot: the page draws the picture into a canvas.
    qDebug() << "[WebViewBackend] Using JS canvas fallback for PNG capture";
    const std::optional<QByteArray> png = co_await captureViaJsCanvas(instance, generation, renderId);
    if (!png || png->isEmpty())
        co_return fail(QStringLiteral("WebView screenshot returned empty (both native and JS canvas paths failed)"));
    DiagramRenderResult result;
    result.backend = backend;
    if (!svg.isEmpty())
        result.svg = svg;
    // Only the delivered bytes are trimmed. The scale below is measured on the untrimmed PNG,
    // because cutting the margins changes the width without changing the scale.
    result.pngBytes = trimUniformBackground(*png);
    result.width = width;
    result.height = height;
    result.scale = deliveredRenderScale(*png, scale, viewWidth);
    co_return result;
}

// Has the page draw its picture and polls for the PNG under an id of its own, so the answer is not
// mixed up with the render's. A failed start, a timeout or a bad answer gives nullopt, but a poll
// that throws is not caught here and ends as a render error, which replaces the page.
QCoro::Task<std::optional<QByteArray>> WebViewBackend::captureViaJsCanvas(std::shared_ptr<Instance> instance,
                                                                         quint64 generation, QString renderId) {
    const QString captureId = QStringLiteral("cap_") + renderId;
    try {
        co_await evaluate(instance, generation, QStringLiteral("_startCapture(\"%1\",1.0)").arg(captureId));
    } catch (const std::exception &e) {
        qDebug() << "[WebViewBackend] JS canvas capture start failed: " << e.what();
        co_return std::nullopt;
    }
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + m_limits.poll.count();
    const QString poll = QStringLiteral("_pollRender(\"%1\")").arg(captureId);
    while (true) {
        if (QDateTime::currentMSecsSinceEpoch() >= deadline) {
            qDebug() << "[WebViewBackend] JS canvas capture timed out";
            co_return std::nullopt;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        if (instance->generation != generation || instance->dead)
            co_return std::nullopt;
        const auto value = co_await evaluate(instance, generation, poll);
        if (!value || !value->isValid() || value->isNull() || value->toString() == QLatin1String("null"))
            continue;
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(value->toString().toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            qDebug() << "[WebViewBackend] JS canvas capture parse error: " << parseError.errorString();
            co_return std::nullopt;
        }
        const QJsonObject object = doc.object();
        // For JSON that is not an object, object() is empty, so such an answer falls through to
        // the failure below.
        if (doc.isObject() && object.value(QStringLiteral("success")).toBool()) {
            const QString png = object.value(QStringLiteral("png")).toString();
            if (png.isEmpty())
                co_return std::nullopt;
            co_return QByteArray::fromBase64(png.toLatin1());
        }
        qDebug() << "[WebViewBackend] JS canvas capture failed: " << object.value(QStringLiteral("error")).toString();
        co_return std::nullopt;
    }
}

// Reads the width from the header without decoding the picture: a big-endian number in bytes 16 to
// 19, so 00 00 06 00 is 1536. The casts to quint8 matter where char is signed, as a byte from 0x80
// up would otherwise extend its sign into the higher bits.
std::optional<int> WebViewBackend::pngWidth(const QByteArray &bytes) {
    if (bytes.size() < 24 || quint8(bytes[0]) != 0x89 || bytes[1] != 'P' || bytes[2] != 'N' || bytes[3] != 'G')
        return std::nullopt;
    const quint32 w = (quint32(quint8(bytes[16])) << 24) | (quint32(quint8(bytes[17])) << 16) |
                      (quint32(quint8(bytes[18])) << 8) | quint32(quint8(bytes[19]));
    return int(w);
}

// Corrects the requested scale by how far the real width is from the expected one: at 1.5 with
// 1500 expected, a PNG 750 wide gives 0.75. If the header cannot be read or a width is zero, the
// factor is 1 and the requested scale stands.
double WebViewBackend::deliveredRenderScale(const QByteArray &png, double requestedScale, double viewWidth) {
    double factor = 1;
    if (const auto w = pngWidth(png); w && viewWidth > 0)
        factor = *w / viewWidth;
    if (!(factor > 0) || !std::isfinite(factor))
        factor = 1;
    return requestedScale * factor;
}

// Cuts the margins down to the content plus 2 pixels. The bottom-right pixel sets the background
// colour, and a pixel within 8 of it in red, green and blue counts as background; alpha is not
// compared. A picture that cannot be decoded, is under 4 pixels on a side or is all background
// comes back unchanged.
QByteArray WebViewBackend::trimUniformBackground(const QByteArray &png) {
    QImage image;
    if (!image.loadFromData(png, "PNG") || image.width() < 4 || image.height() < 4)
        return png;
    // The row loop below reads each scan line as an array of QRgb, which fits only a 32-bit format
    // such as this one.
    image = image.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width(), h = image.height();
    const QRgb bg = image.pixel(w - 1, h - 1);
    auto isBackground = [bg](QRgb p) {
        return std::abs(qRed(p) - qRed(bg)) <= 8 && std::abs(qGreen(p) - qGreen(bg)) <= 8 && std::abs(qBlue(p) - qBlue(bg)) <= 8;
    };
    // The box starts inside out, so the first content pixel sets all four sides, and a right side
    // still at -1 means no content was found.
    int left = w, top = h, right = -1, bottom = -1;
    for (int y = 0; y < h; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            if (!isBackground(row[x])) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    if (right < 0)
        return png;
    // Content at x 10 to 50 and y 20 to 40 in a 100 x 80 picture widens to 8 to 52 and 18 to 42, a
    // box of 45 x 25. The clamps keep the margin inside the picture.
    left = std::max(0, left - 2);
    top = std::max(0, top - 2);
    right = std::min(w - 1, right + 2);
    bottom = std::min(h - 1, bottom + 2);
    const int boxW = right - left + 1, boxH = bottom - top + 1;
    // When at most one pixel would go from each dimension, the original bytes are kept and not
    // encoded again.
    if (boxW >= w - 1 && boxH >= h - 1)
        return png;
    QByteArray out;
    QBuffer buffer(&out);
    if (!buffer.open(QIODevice::WriteOnly) || !image.copy(left, top, boxW, boxH).save(&buffer, "PNG")) {
        qDebug() << "[WebViewBackend] trim whitespace failed: could not encode the picture";
        return png;
    }
    return out;
}

} // namespace zd
