/*
 * Turns LaTeX into images on a worker thread. A request is checked against the source limits,
 * looked up in the cache and otherwise queued with a promise; the worker runs the script on it,
 * takes an SVG out of the JSON answer, draws it and fulfils the promise. A second thread watches
 * the deadline and interrupts the engine when it passes. One mutex guards the queue and the cache,
 * another the deadline and the pointer to the watched engine. Shutting down ends both threads and
 * answers what is still queued with an error.
 */
#include "core/math/math_typesetter.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/math/math_svg_rasterizer.h"

#include <QCache>
#include <QFile>
#include <QJSEngine>
#include <QJSValue>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPainter>
#include <QPromise>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zd {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr qsizetype kWorkerStackBytes = 64LL * 1024 * 1024;
const char16_t *const kBundlePath = u":/zd/math/mathjax.js";

// The source is appended last and not passed to arg(), so a % or | in a formula cannot disturb the
// other fields. For x^2 in display style, opaque black, 16 pixels and ratio 1 the key is
// 1|ff000000|16|1|x^2.
QString cacheKeyOf(const MathTypesetRequest &request) {
    return QStringLiteral("%1|%2|%3|%4|")
               .arg(request.display ? 1 : 0)
               .arg(request.color.rgba(), 8, 16, QLatin1Char('0'))
               .arg(request.fontSize, 0, 'g', 6)
               .arg(request.devicePixelRatio, 0, 'g', 6) +
           request.latex;
}

MathTypesetResult failure(const QString &message, bool parse = false, std::optional<int> offset = std::nullopt) {
    MathTypesetResult result;
    result.error = MathTypesetError{message, parse, offset};
    return result;
}

// The result has to be added between start() and finish(); a promise destroyed unfinished would
// cancel the future instead.
QFuture<MathTypesetResult> finishedFuture(MathTypesetResult result) {
    QPromise<MathTypesetResult> promise;
    QFuture<MathTypesetResult> future = promise.future();
    promise.start();
    promise.addResult(std::move(result));
    promise.finish();
    return future;
}

// The control word that starts at `at` (just after a backslash), or empty.
QStringView controlWordAt(const QString &text, qsizetype at) {
    qsizetype end = at;
    while (end < text.size() && ((text[end] >= u'a' && text[end] <= u'z') || (text[end] >= u'A' && text[end] <= u'Z'))) {
        ++end;
    }
    // The view points into the text, which must outlive it.
    return QStringView(text).mid(at, end - at);
}

// The script engine's compiler warns about every minified variable it meets before its
// declaration, hundreds of lines for the bundled typesetter; those say nothing about a fault.
QLoggingCategory::CategoryFilter g_previousCategoryFilter = nullptr;

// The earlier filter runs first, so its choices stand for everything except this one category's
// warnings.
void quietScriptCompiler(QLoggingCategory *category) {
    if (g_previousCategoryFilter) {
        g_previousCategoryFilter(category);
    }
    if (qstrcmp(category->categoryName(), "qt.qml.compiler") == 0) {
        category->setEnabled(QtWarningMsg, false);
    }
}

std::atomic<void (*)(const QString &)> g_logSink{nullptr};

void recordTypesetterLine(const QString &line) {
    if (auto *sink = g_logSink.load())
        sink(line);
    else
        DiagnosticLog::instance().record(line);
}

// The diagnostics log belongs to the interface thread: the worker hands its lines over.
void logTypesetterProblem(const QString &message) {
    const QString line = QStringLiteral("Math typesetter: ") + message;
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        // The line is captured by value, because the worker moves on before the interface thread's
        // event loop runs the lambda.
        QMetaObject::invokeMethod(app, [line] { recordTypesetterLine(line); }, Qt::QueuedConnection);
        return;
    }
    if (app) {
        recordTypesetterLine(line);
        return;
    }
    qWarning("%s", qPrintable(line)); // the application is gone: only the console is left
}

// Installed once only: a second installation would return quietScriptCompiler itself as the
// previous filter, and it would then call itself without end.
void installQuietScriptCompiler() {
    static std::once_flag once;
    std::call_once(once, [] { g_previousCategoryFilter = QLoggingCategory::installFilter(quietScriptCompiler); });
}

} // namespace

// Owns the two threads, the queue, the cache and the engine. The engine and m_function are
// created, called and destroyed on m_thread alone; other threads reach the engine only through
// m_watched, under m_watchMutex, to interrupt it.
class MathTypesetter::Worker {
public:
    explicit Worker(Limits limits) : m_limits(limits) {
        // Costs are counted in KiB, so the default 64 MiB gives 65536. The floor of 1 keeps a
        // limit under 1024 bytes from becoming zero.
        m_cache.setMaxCost(std::max<qint64>(1, m_limits.cacheBytes / 1024));
        // The threads start in the constructor's body, when all the members they use already
        // exist.
        m_thread.reset(QThread::create([this] { runJobs(); }));
        m_thread->setObjectName(QStringLiteral("zd-math-typesetter"));
        // Has to be set before start(); a running thread keeps the stack it has.
        m_thread->setStackSize(static_cast<uint>(kWorkerStackBytes));
        m_thread->start();
        m_watchdog = std::thread([this] { watch(); });
    }

    // Tells the worker to stop, asks a running script to break off, then waits for the worker and
    // last for the watchdog. Each flag is set under the mutex its waiter checks it with, so a
    // wake-up cannot be lost between the check and the wait.
    ~Worker() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        {
            std::lock_guard lock(m_watchMutex);
            m_watchStopping = true;
            if (m_watched) {
                m_watched->setInterrupted(true);
            }
        }
        m_watchWake.notify_all();
        m_thread->wait();
        m_watchdog.join();
    }

    // Lookup and queueing share one lock, so a result stored by the worker is either found here or
    // by the second lookup in runJobs().
    QFuture<MathTypesetResult> enqueue(const MathTypesetRequest &request) {
        const QString key = cacheKeyOf(request);
        std::lock_guard lock(m_mutex);
        // The pointer belongs to the cache and may die with a later insert(), so the result is
        // copied while the lock is held.
        if (const MathTypesetResult *hit = m_cache.object(key)) {
            return finishedFuture(*hit);
        }
        Job job{request, key, {}};
        QFuture<MathTypesetResult> future = job.promise.future();
        job.promise.start();
        m_jobs.push_back(std::move(job));
        m_wake.notify_one();
        return future;
    }

    std::optional<MathTypesetResult> cached(const MathTypesetRequest &request) const {
        std::lock_guard lock(m_mutex);
        if (const MathTypesetResult *hit = m_cache.object(cacheKeyOf(request))) {
            return *hit;
        }
        return std::nullopt;
    }

    int scriptRuns() const {
        std::lock_guard lock(m_mutex);
        return m_scriptRuns;
    }

    const Limits &limits() const { return m_limits; }

    bool stopping() const {
        std::lock_guard lock(m_mutex);
        return m_stopping;
    }

private:
    struct Job {
        MathTypesetRequest request;
        QString key;
        QPromise<MathTypesetResult> promise;
    };

    // The worker thread's loop. It takes the oldest job and releases the lock while typesetting,
    // so callers can queue and look up meanwhile. Jobs still queued at shutdown are answered too,
    // so their futures finish.
    void runJobs() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                // Stopping wins over waiting jobs: they are answered below without being typeset.
                if (m_stopping) {
                    break;
                }
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
                // The same formula may have been queued twice before the first was done.
                if (const MathTypesetResult *hit = m_cache.object(job.key)) {
                    job.promise.addResult(*hit);
                    job.promise.finish();
                    continue;
                }
                // Counted after the second lookup, so two equal requests queued together make one
                // run, provided the first result was cached.
                ++m_scriptRuns;
            }
            bool timedOut = false;
            MathTypesetResult result = typesetNow(job.request, timedOut);
            // A timeout is not cached, so asking again makes a new attempt. Other errors are
            // stored just like images.
            if (!timedOut) {
                std::lock_guard lock(m_mutex);
                // The extra 1 gives results without an image a cost as well. A 200 x 50 image with
                // 4 bytes a pixel has 40000 bytes and costs 1 + 39 = 40.
                const qint64 cost = 1 + result.image.sizeInBytes() / 1024;
                // The cache owns this copy and deletes it at once if its cost alone is above the
                // maximum, so the promise is served from the separate result.
                m_cache.insert(job.key, new MathTypesetResult(result), cost);
            }
            job.promise.addResult(std::move(result));
            job.promise.finish();
        }
        // Callers still waiting learn that the typesetter closed.
        std::deque<Job> left;
        {
            std::lock_guard lock(m_mutex);
            left.swap(m_jobs);
        }
        for (Job &job : left) {
            job.promise.addResult(failure(QStringLiteral("the typesetter was closed")));
            job.promise.finish();
        }
        dropEngine(); // the entry function goes before its engine, on the engine's thread
    }

    // Loads the script typesetter into a fresh engine; empty on success, else the reason.
    QString loadEngine() {
        QFile file(QString::fromUtf16(kBundlePath));
        if (!file.open(QIODevice::ReadOnly)) {
            return QStringLiteral("the typesetter script is missing (%1)").arg(file.errorString());
        }
        const QString script = QString::fromUtf8(file.readAll());
        installQuietScriptCompiler();
        auto engine = std::make_unique<QJSEngine>();
        {
            // The watchdog must know the engine before evaluate() starts, or a script stuck while
            // loading could not be interrupted.
            std::lock_guard lock(m_watchMutex);
            m_watched = engine.get();
        }
        const QJSValue loaded = engine->evaluate(script, QStringLiteral("mathjax.js"));
        if (loaded.isError()) {
            // Cleared before the local engine is destroyed on return, so the watchdog cannot call
            // into a dead object.
            std::lock_guard lock(m_watchMutex);
            m_watched = nullptr;
            return QStringLiteral("the typesetter script failed to start: %1").arg(loaded.toString());
        }
        m_function = engine->globalObject().property(QStringLiteral("zdTypesetLatex"));
        if (!m_function.isCallable()) {
            std::lock_guard lock(m_watchMutex);
            m_watched = nullptr;
            return QStringLiteral("the typesetter script has no entry point");
        }
        // Kept only after every check has passed. A failed load leaves m_engine null, and the next
        // formula that reaches the script loads it afresh.
        m_engine = std::move(engine);
        return {};
    }

    // The order matters: the watchdog loses its pointer first, then the function value goes, then
    // the engine it belongs to.
    void dropEngine() {
        {
            std::lock_guard lock(m_watchMutex);
            m_watched = nullptr;
        }
        m_function = QJSValue();
        m_engine.reset();
    }

    // Starts the time for one formula and clears what the last one left: an old m_timedOut would
    // count this formula as late, and an old interrupt would stop its script.
    void armDeadline() {
        {
            std::lock_guard lock(m_watchMutex);
            m_deadline = SteadyClock::now() + std::chrono::milliseconds(m_limits.timeoutMs);
            m_timedOut = false;
            if (m_watched) {
                m_watched->setInterrupted(false);
            }
        }
        // The watchdog may be sleeping without a limit and has to start timing the new deadline.
        m_watchWake.notify_all();
    }

    // Clears the deadline and reads the outcome under one lock, so the watchdog cannot fire
    // between the two.
    bool disarmDeadline() {
        std::lock_guard lock(m_watchMutex);
        m_deadline.reset();
        return m_timedOut;
    }

    // The watchdog thread's loop. It sleeps without limit while no deadline is set, and otherwise
    // until the deadline. The mutex is released only during the waits.
    void watch() {
        std::unique_lock lock(m_watchMutex);
        while (!m_watchStopping) {
            if (!m_deadline) {
                m_watchWake.wait(lock);
                continue;
            }
            const SteadyClock::time_point deadline = *m_deadline;
            // The deadline may have been cleared or replaced during the wait, so a timeout counts
            // only if it is still the same one. If one formula finishes and the next is armed just
            // as the first one's time runs out, the time points differ and the loop starts again
            // with the new one.
            if (m_watchWake.wait_until(lock, deadline) == std::cv_status::timeout && m_deadline == deadline) {
                m_timedOut = true;
                m_deadline.reset();
                if (m_watched) {
                    m_watched->setInterrupted(true);
                }
            }
        }
    }

    // Runs one formula through the script and turns each outcome into a result. The script answers
    // with JSON text: ok with an svg, or a message and, for a source it could not parse, parse and
    // offset. The timedOut flag tells runJobs() not to cache the result.
    MathTypesetResult typesetNow(const MathTypesetRequest &request, bool &timedOut) {
        armDeadline();
        if (!m_engine) {
            const QString problem = loadEngine();
            if (!problem.isEmpty()) {
                timedOut = disarmDeadline();
                // An interrupted load also reports a problem of its own; the timeout is the real
                // cause and replaces it.
                const QString message = timedOut ? timeoutMessage() : problem;
                if (!stopping()) { // closing interrupts a load on purpose
                    logTypesetterProblem(message);
                }
                dropEngine();
                return failure(message);
            }
            std::lock_guard lock(m_watchMutex);
            timedOut = m_timedOut; // loading used up the time
        }
        QJSValue answer;
        if (!timedOut) {
            answer = m_function.call({QJSValue(request.latex), QJSValue(request.display)});
        }
        timedOut = disarmDeadline() || timedOut;
        if (timedOut) {
            logTypesetterProblem(timeoutMessage());
            dropEngine(); // an interrupted script may have left its state half-changed
            return failure(timeoutMessage());
        }
        // Unlike an interruption, a script error leaves the engine in use for the next formula.
        if (answer.isError()) {
            const QString message = answer.toString();
            logTypesetterProblem(QStringLiteral("script error: ") + message);
            return failure(message);
        }
        QJsonParseError jsonError;
        const QJsonDocument document = QJsonDocument::fromJson(answer.toString().toUtf8(), &jsonError);
        if (!document.isObject()) {
            const QString message = QStringLiteral("unreadable typesetter answer (%1)").arg(jsonError.errorString());
            logTypesetterProblem(message);
            return failure(message);
        }
        const QJsonObject object = document.object();
        // A missing ok reads as false, so such an answer counts as a failure.
        if (!object.value(QStringLiteral("ok")).toBool()) {
            const bool parse = object.value(QStringLiteral("parse")).toBool();
            std::optional<int> offset;
            if (parse && object.value(QStringLiteral("offset")).isDouble()) {
                // Keeps the offset inside the source, its end included: for a formula of 5 units,
                // 9 becomes 5 and -1 becomes 0.
                offset = std::clamp(object.value(QStringLiteral("offset")).toInt(), 0,
                                    static_cast<int>(request.latex.size()));
            }
            return failure(object.value(QStringLiteral("message")).toString(), parse, offset);
        }
        return draw(object.value(QStringLiteral("svg")).toString(), request);
    }

    QString timeoutMessage() const {
        return QStringLiteral("typesetting took longer than %1 ms").arg(m_limits.timeoutMs);
    }

    // Takes the size from the SVG's viewBox, whose baseline is at y = 0. At 16 pixels per em, 0
    // -750 1025 1010 means 16.4 x 16.16 logical pixels with an ascent of 12; at ratio 1.5 that is
    // 24.6 x 24.24, rounded up to 25 x 25 device pixels.
    MathTypesetResult draw(QString svg, const MathTypesetRequest &request) {
        static const QRegularExpression viewBoxPattern(
            QStringLiteral(R"re(viewBox="(-?[\d.]+) (-?[\d.]+) (-?[\d.]+) (-?[\d.]+)")re"));
        const QRegularExpressionMatch viewBox = viewBoxPattern.match(svg);
        if (!viewBox.hasMatch()) {
            return failure(QStringLiteral("the typeset picture has no size"));
        }
        const qreal em = request.fontSize / 1000.0; // the picture's units are thousandths of an em
        const qreal minY = viewBox.captured(2).toDouble();
        const qreal width = viewBox.captured(3).toDouble() * em;
        const qreal height = viewBox.captured(4).toDouble() * em;
        const qreal ratio = request.devicePixelRatio > 0 ? request.devicePixelRatio : 1;
        const qreal pixelWidth = std::ceil(width * ratio);
        const qreal pixelHeight = std::ceil(height * ratio);
        // The negated comparison also refuses NaN, for which >= is false. The product is computed
        // in floating point, so it cannot overflow an int, and its limit keeps the casts below in
        // range.
        if (!(pixelWidth >= 0 && pixelHeight >= 0) || pixelWidth * pixelHeight > m_limits.maxPixels) {
            return failure(QStringLiteral("the formula is too large to draw"));
        }
        MathTypesetResult result;
        result.ascent = -minY * em;
        if (pixelWidth < 1 || pixelHeight < 1) { // an empty formula
            // This counts as success: the image stays null and the width is 0, but height and
            // ascent are kept.
            result.size = QSizeF(0, std::max<qreal>(0, height));
            return result;
        }
        // HexRgb drops the alpha, which is applied after drawing.
        svg.replace(QStringLiteral("currentColor"), request.color.name(QColor::HexRgb));
        std::variant<QImage, QString> drawn =
            rasterizeMathSvg(svg.toUtf8(), QSize(static_cast<int>(pixelWidth), static_cast<int>(pixelHeight)));
        if (const QString *problem = std::get_if<QString>(&drawn)) {
            logTypesetterProblem(QStringLiteral("drawing failed: ") + *problem);
            return failure(QStringLiteral("the formula cannot be drawn: ") + *problem);
        }
        QImage image = std::get<QImage>(std::move(drawn));
        // The opacity is applied to the finished picture as a whole, so overlapping strokes do not
        // look darker where they cross.
        if (request.color.alpha() < 255) {
            QImage faded(image.size(), QImage::Format_ARGB32_Premultiplied);
            faded.fill(Qt::transparent);
            QPainter painter(&faded);
            painter.setOpacity(request.color.alphaF());
            painter.drawImage(0, 0, image);
            painter.end();
            image = faded;
        }
        image.setDevicePixelRatio(ratio);
        // Computed from the rounded pixels, so that the image covers whole device pixels: 25 at
        // ratio 1.5 gives 16.67 logical pixels, not 16.4.
        result.size = QSizeF(pixelWidth / ratio, pixelHeight / ratio);
        result.image = image;
        return result;
    }

    const Limits m_limits;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    QCache<QString, MathTypesetResult> m_cache;
    int m_scriptRuns = 0;

    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QJSEngine> m_engine; // used on the worker thread only
    QJSValue m_function;

    std::thread m_watchdog;
    // No path holds this mutex and m_mutex together, so there is no lock order to keep.
    std::mutex m_watchMutex;
    std::condition_variable m_watchWake;
    // Empty while nothing is being timed, and again once the deadline has fired.
    std::optional<SteadyClock::time_point> m_deadline;
    // Not owned. Null whenever there is no engine that may be interrupted.
    QJSEngine *m_watched = nullptr;
    bool m_timedOut = false;
    bool m_watchStopping = false;
};

MathTypesetter::MathTypesetter() : MathTypesetter(Limits{}) {}

MathTypesetter::MathTypesetter(Limits limits) : m_worker(std::make_unique<Worker>(limits)) {}

// Defined here because unique_ptr needs the complete Worker to destroy it.
MathTypesetter::~MathTypesetter() = default;

MathTypesetter &MathTypesetter::shared() {
    static MathTypesetter typesetter;
    static std::once_flag closeWithTheApplication;
    // Registered once, however often shared() is called; the routine runs when the application
    // object is destroyed. The typesetter itself lives on without a worker, so late requests get
    // an error.
    std::call_once(closeWithTheApplication, [] { qAddPostRoutine([] { MathTypesetter::shared().shutdown(); }); });
    return typesetter;
}

// Destroying the worker ends its threads. A second call finds a null pointer and does nothing.
void MathTypesetter::shutdown() { m_worker.reset(); }

void MathTypesetter::setLogSink(void (*sink)(const QString &line)) { g_logSink.store(sink); }

QFuture<MathTypesetResult> MathTypesetter::typeset(const MathTypesetRequest &request) {
    if (!m_worker) {
        return finishedFuture(failure(QStringLiteral("the typesetter was closed")));
    }
    // Checked on the caller's thread, so an oversized source never reaches the queue, the cache or
    // the run count.
    if (std::optional<MathTypesetError> tooBig = checkSourceLimits(request.latex, m_worker->limits())) {
        MathTypesetResult result;
        result.error = std::move(tooBig);
        return finishedFuture(std::move(result));
    }
    return m_worker->enqueue(request);
}

std::optional<MathTypesetResult> MathTypesetter::cached(const MathTypesetRequest &request) const {
    return m_worker ? m_worker->cached(request) : std::nullopt;
}

int MathTypesetter::scriptRuns() const { return m_worker ? m_worker->scriptRuns() : 0; }

// Counts open levels in one pass: an opening brace, \left and \begin add one; a closing brace,
// \right and \end take one away. \left(\frac{a}{b}\right) goes 1, 2, 1, 2, 1, 0.
std::optional<MathTypesetError> MathTypesetter::checkSourceLimits(const QString &latex, const Limits &limits) {
    // With the default limit, 20000 units pass and 20001 are refused with offset 20000.
    if (latex.size() > limits.maxSourceLength) {
        return MathTypesetError{QStringLiteral("the formula is longer than %1 characters").arg(limits.maxSourceLength),
                                  true, limits.maxSourceLength};
    }
    int depth = 0;
    for (qsizetype i = 0; i < latex.size(); ++i) {
        const QChar c = latex[i];
        if (c == u'\\') {
            const QStringView word = controlWordAt(latex, i + 1);
            if (word.isEmpty()) {
                ++i; // an escaped character such as \{ opens nothing
                continue;
            }
            // The whole word is compared, so \leftarrow does not count as \left.
            if (word == u"left" || word == u"begin") {
                ++depth;
            } else if (word == u"right" || word == u"end") {
                --depth;
            }
            // Leaves i on the word's last letter, from which the loop steps on. An error raised
            // below reports that position.
            i += word.size();
        } else if (c == u'{') {
            ++depth;
        } else if (c == u'}') {
            --depth;
        } else {
            continue;
        }
        if (depth > limits.maxNesting) {
            return MathTypesetError{QStringLiteral("the formula nests deeper than %1 levels").arg(limits.maxNesting),
                                      true, static_cast<int>(i)};
        }
    }
    return std::nullopt;
}

} // namespace zd
