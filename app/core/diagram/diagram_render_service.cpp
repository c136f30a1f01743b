/*
 * Answers a render request from the cache, from a render of the same key already under way, or by
 * queueing a new one. One coroutine drains the queue: it walks the chain of back ends until one
 * yields output, stores that, then wakes the waiters. The cache list, its key index, the byte
 * total and the code index describe the same entries and must change together. No lock guards this
 * state, so its calls belong on one thread, and a coroutine can rely on it only between two
 * suspension points.
 */
#include "core/diagram/diagram_render_service.h"

#include "core/diagram/diagram_backend_support.h"
#include "core/diagram/mmdr_backend.h"

#include <QCoreApplication>

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QtDebug>

#include <QCoro/QCoroSignal>

#include <exception>

namespace zd {

// Holds copies of the inputs, as the render may start long after the call that queued it. The
// completion object is shared with m_inFlight and the waiting coroutines.
struct DiagramRenderService::Request {
    QString key, code, language;
    std::optional<DiagramRenderOptions> options;
    std::shared_ptr<DiagramPendingRender> pending;
};

namespace {
// Dropped from the code in visibleTextKey, so code with and without this invisible character
// shares one key.
const QChar kZwsp(0x200B);

// Turns every run of white space into one space, so "a \n\t b" becomes "a b". Labels and code both
// pass through it, which lets a label match code that breaks the line elsewhere.
QString collapse(const QString &text) {
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString out = text;
    out.replace(spaces, QStringLiteral(" "));
    return out.trimmed();
}

QString messagesOf(const DiagramRenderResult &result) {
    QStringList parts;
    for (const DiagramDiagnostic &d : result.diagnostics)
        parts << d.message;
    return parts.join(QStringLiteral("; "));
}
} // namespace

// Scans the text between tags rather than parsing the SVG, so a label split over several elements
// is tested piece by piece. Pieces keep their SVG order and repeats stay.
QString diagramVisibleText(const QString &svg, const QString &code) {
    // Style sheets go first, since a ">" in a selector would otherwise start a false label. The
    // lazy match ends at the nearest closing tag, and [\s\S] also spans line breaks.
    static const QRegularExpression style(QStringLiteral("<style[\\s\\S]*?</style>"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression label(QStringLiteral(">([^<]+)<"));
    const QString collapsedCode = collapse(code);
    QString rest = svg;
    rest.remove(style);
    QStringList kept;
    for (auto it = label.globalMatch(rest); it.hasNext();) {
        QString text = it.next().captured(1);
        text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
        text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
        text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
        text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
        text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
        // Decoded last: "&amp;lt;" must end as the text "&lt;", while decoding it earlier would go
        // on to produce "<".
        text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        text = collapse(text);
        // Text the renderer added itself is dropped unless it happens to occur in the code. The
        // empty check is needed because every string contains the empty one.
        if (!text.isEmpty() && collapsedCode.contains(text))
            kept << text;
    }
    return kept.join(QLatin1Char('\n'));
}

namespace {
// A static inside the function exists from the first call on, whatever order the program's globals
// start in. The reference lets the setter replace it.
std::function<std::unique_ptr<DiagramRenderBackend>()> &webBackendFactory() {
    static std::function<std::unique_ptr<DiagramRenderBackend>()> factory;
    return factory;
}
} // namespace

// The factory is read only while instance builds its chain, so setting it later leaves the
// existing service as it is.
void DiagramRenderService::setWebBackendFactory(std::function<std::unique_ptr<DiagramRenderBackend>()> factory) {
    webBackendFactory() = std::move(factory);
}

DiagramRenderService &DiagramRenderService::instance() {
    static DiagramRenderService *service = [] {
        // The order is the order of preference: renderViaBackends stops at the first back end with
        // output, so the placeholder has to stay last.
        std::vector<std::unique_ptr<DiagramRenderBackend>> chain;
        // The web view can be turned off for a run (ZD_DIAGRAM_WEBVIEW=0), leaving the outside renderer.
        if (webBackendFactory() && qEnvironmentVariable("ZD_DIAGRAM_WEBVIEW") != QLatin1String("0"))
            chain.push_back(webBackendFactory()());
        chain.push_back(std::make_unique<MmdrBackend>());
        chain.push_back(std::make_unique<PlaceholderBackend>());
        // Owned by the application, so a web page goes before the web engine does.
        return new DiagramRenderService(std::move(chain), QCoreApplication::instance());
    }();
    return *service;
}

DiagramRenderService::DiagramRenderService(std::vector<std::unique_ptr<DiagramRenderBackend>> backends, QObject *parent)
    : QObject(parent), m_backends(std::move(backends)) {}

DiagramRenderService::~DiagramRenderService() = default;

// Absent options and empty options give different keys: with language "x" and code "y" the hashed
// text is "x|0.0||y" for the first and "x|0.0|{}|y" for the second. The code enters untrimmed, so
// a trailing blank also makes a new key.
QString DiagramRenderService::cacheKey(const QString &code, const QString &language,
                                       const std::optional<DiagramRenderOptions> &options) {
    const QByteArray j = options ? options->toCompactJson() : QByteArray();
    const QByteArray text = language.toUtf8() + "|0.0|" + j + '|' + code.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

// Leaves out the options and the outer white space, so several cache keys can belong to one of
// these; m_codeIndex therefore maps it to a list.
QString DiagramRenderService::visibleTextKey(const QString &code, const QString &language) {
    QString cleaned = code;
    cleaned.remove(kZwsp);
    return language + QLatin1Char('|') + cleaned.trimmed();
}

QString DiagramRenderService::instantText(const QDateTime &instant) {
    return instant.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// The pointer leads into a list node and holds until that entry is erased. The lookup leaves the
// order of use alone, so const readers can share it.
const DiagramRenderService::CacheEntry *DiagramRenderService::findCache(const QString &key) const {
    const auto it = m_cacheIndex.constFind(key);
    return it == m_cacheIndex.constEnd() ? nullptr : &*it.value();
}

void DiagramRenderService::touchCache(const QString &key) {
    const auto it = m_cacheIndex.find(key);
    // Splicing relinks the node without copying it, and its iterator stays valid, so m_cacheIndex
    // needs no update.
    if (it != m_cacheIndex.end())
        m_cache.splice(m_cache.end(), m_cache, it.value());
}

// Parameters are taken by value because the coroutine may outlive the caller's arguments.
QCoro::Task<DiagramRenderResult> DiagramRenderService::render(QString code, QString language,
                                                              std::optional<DiagramRenderOptions> options) {
    if (code.trimmed().isEmpty()) {
        DiagramRenderResult empty;
        empty.diagnostics.push_back({DiagramDiagnosticLevel::info, QStringLiteral("Empty diagram code")});
        co_return empty;
    }
    const QString key = cacheKey(code, language, options);
    if (const CacheEntry *hit = findCache(key)) {
        // Copied before anything else can change the cache; only the copy is marked as cached, not
        // the stored entry.
        DiagramRenderResult cached = hit->result.asCached();
        touchCache(key);
        co_return cached;
    }
    // A request for a key already queued or rendering joins that render instead of adding a second
    // one.
    std::shared_ptr<DiagramPendingRender> pending = m_inFlight.value(key);
    if (!pending) {
        pending = std::make_shared<DiagramPendingRender>();
        auto request = std::make_shared<Request>();
        request->key = key;
        request->code = code;
        request->language = language;
        request->options = options;
        request->pending = pending;
        m_queue.push_back(request);
        m_inFlight.insert(key, pending);
        if (!m_processing) {
            // Set before the call, since processNext runs at once up to its first suspension; both
            // the queue and m_inFlight must be filled by then. The flag keeps later requests from
            // starting a second loop.
            m_processing = true;
            processNext();
        }
    }
    // The render may have finished inside processNext already, and waiting for a signal that has
    // fired would never end. The local pointer keeps the sender alive after m_inFlight lets go of
    // it.
    if (!pending->result)
        co_await qCoro(pending.get(), &DiagramPendingRender::finished);
    // Every waiter gets its own copy of the shared result.
    DiagramRenderResult shared = *pending->result;
    co_return shared;
}

QCoro::Task<void> DiagramRenderService::processNext() {
    // Expires with the service. The copy lives in the coroutine, so it can be tested after a
    // suspension without touching a destroyed object.
    const std::weak_ptr<int> alive = m_alive;
    while (!m_queue.empty()) {
        std::shared_ptr<Request> request = m_queue.front();
        m_queue.pop_front();
        if (!request->pending->result) {
            if (const CacheEntry *hit = findCache(request->key)) {
                DiagramRenderResult cached = hit->result.asCached();
                touchCache(request->key);
                request->pending->complete(cached);
            } else {
                DiagramRenderResult result = co_await renderViaBackends(request->code, request->options);
                if (alive.expired())
                    co_return;
                // Failures are not stored, so the next request for the same key tries the back
                // ends again.
                if (result.hasOutput()) {
                    putCache(request->key, result, visibleTextKey(request->code, request->language));
                    recordVisibleText(request->code, request->language, result);
                }
                // Removed before completing, since the signal may resume waiters immediately: one
                // that asks again after a failure must queue a new render, not find the finished
                // one.
                m_inFlight.remove(request->key);
                request->pending->complete(result);
                // Skips the removal below, which could drop a new request that a resumed waiter
                // has just registered under the same key.
                continue;
            }
        }
        m_inFlight.remove(request->key);
    }
    // Nothing suspends between finding the queue empty and this line, so no request can slip in
    // and be left without a loop.
    m_processing = false;
}

// The first output wins, and the diagnostics gathered until then are returned only when the whole
// chain fails.
QCoro::Task<DiagramRenderResult> DiagramRenderService::renderViaBackends(QString code,
                                                                         std::optional<DiagramRenderOptions> options) {
    std::vector<DiagramDiagnostic> diagnostics;
    QString lastBackend = QStringLiteral("none");
    for (const auto &backend : m_backends) {
        const QString name = backend->name();
        const auto degraded = m_degradedUntil.constFind(name);
        // An expired entry needs no removal, as the time comparison lets the back end be tried
        // again. With kDegradedMs at 10000, a crash at 12:00:00 means skipping until 12:00:10.
        if (degraded != m_degradedUntil.constEnd() && QDateTime::currentDateTime() < degraded.value()) {
            diagnostics.push_back({DiagramDiagnosticLevel::info, name + QStringLiteral(": skipped (degraded, retry after ") +
                                                                      instantText(degraded.value()) + QLatin1Char(')')});
            continue;
        }
        // An availability check that raises counts as "not available".
        bool available = false;
        try {
            available = co_await backend->isAvailable();
        } catch (const std::exception &e) {
            qWarning() << "[DiagramService] Backend" << name << "availability check failed:" << e.what();
            available = false;
        } catch (...) {
            qWarning() << "[DiagramService] Backend" << name << "availability check failed";
            available = false;
        }
        // Being unavailable starts no waiting period: the back end is asked again at the next
        // render.
        if (!available) {
            qDebug().noquote() << "[DiagramService] Backend " + name + ": not available, skipping";
            diagnostics.push_back({DiagramDiagnosticLevel::info, name + QStringLiteral(": not available")});
            continue;
        }
        qDebug().noquote() << "[DiagramService] Trying backend: " + name;
        QString crash;
        try {
            DiagramRenderResult result = co_await backend->render(code, options);
            if (result.hasOutput()) {
                qDebug().noquote() << "[DiagramService] Backend " + name + ": SUCCESS";
                m_degradedUntil.remove(name);
                co_return result;
            }
            qDebug().noquote() << "[DiagramService] Backend " + name + QStringLiteral(": failed — ") + messagesOf(result);
            // A result without output is an ordinary failure. Its diagnostics are kept and the
            // back end stays eligible, unlike one that throws.
            diagnostics.insert(diagnostics.end(), result.diagnostics.begin(), result.diagnostics.end());
            lastBackend = result.backend;
            continue;
        } catch (const std::exception &e) {
            crash = QString::fromUtf8(e.what());
        } catch (...) {
            crash = QStringLiteral("unknown error");
        }
        qWarning().noquote() << "[DiagramService] Backend " + name + QStringLiteral(": CRASH — ") + crash;
        m_degradedUntil.insert(name, QDateTime::currentDateTime().addMSecs(kDegradedMs));
        diagnostics.push_back({DiagramDiagnosticLevel::error, name + QStringLiteral(": ") + crash});
        lastBackend = name;
    }
    DiagramRenderResult failed;
    // Ensures that a failed result carries at least one error: two "not available" notes alone are
    // of level info, so "All diagram backends failed" is added.
    bool anyError = false;
    for (const DiagramDiagnostic &d : diagnostics)
        anyError = anyError || d.level == DiagramDiagnosticLevel::error;
    if (diagnostics.empty())
        diagnostics.push_back({DiagramDiagnosticLevel::error, QStringLiteral("No diagram render backend available")});
    else if (!anyError)
        diagnostics.push_back({DiagramDiagnosticLevel::error, QStringLiteral("All diagram backends failed")});
    failed.diagnostics = std::move(diagnostics);
    failed.backend = lastBackend;
    co_return failed;
}

void DiagramRenderService::putCache(const QString &key, const DiagramRenderResult &result, const QString &codeKey) {
    CacheEntry entry;
    entry.key = key;
    entry.result = result;
    // QString stores two bytes per UTF-16 unit, so an SVG of 10,000 units counts as 20,000 bytes.
    // Other fields are not counted.
    entry.sizeBytes = (result.pngBytes ? result.pngBytes->size() : 0) + (result.svg ? 2 * qint64(result.svg->size()) : 0);
    // A replaced entry first leaves the byte total and both indexes, or its size would be counted
    // twice.
    if (m_cacheIndex.contains(key)) {
        const auto it = m_cacheIndex.take(key);
        m_cacheBytes -= it->sizeBytes;
        m_cache.erase(it);
        dropFromCodeIndex(key);
    }
    // Makes room before adding: at 50 entries the oldest goes. A result larger than the byte limit
    // empties the cache and is then stored alone.
    while (!m_cache.empty() &&
           (int(m_cache.size()) >= kMaxCacheEntries || m_cacheBytes + entry.sizeBytes > kMaxCacheBytes)) {
        const CacheEntry &oldest = m_cache.front();
        m_cacheBytes -= oldest.sizeBytes;
        // Copied because the reference dies with the node, while the code index still needs the
        // key.
        const QString oldKey = oldest.key;
        m_cacheIndex.remove(oldKey);
        m_cache.pop_front();
        dropFromCodeIndex(oldKey);
    }
    m_cacheBytes += entry.sizeBytes;
    m_cache.push_back(std::move(entry));
    m_cacheIndex.insert(key, std::prev(m_cache.end()));
    QStringList &keys = m_codeIndex[codeKey];
    // Keeps each key once with the newest last, the end from which peekCacheForCode starts.
    keys.removeAll(key);
    keys.append(key);
    // Announced only when list, indexes and total agree, so a connected slot can read the cache
    // straight away.
    ++m_cacheRevision;
    emit cacheRevisionChanged(m_cacheRevision);
}

// Searches every list, because a hashed cache key does not reveal its code key. Emptied lists are
// erased so the index cannot outgrow the cache.
void DiagramRenderService::dropFromCodeIndex(const QString &key) {
    for (auto it = m_codeIndex.begin(); it != m_codeIndex.end();) {
        it.value().removeAll(key);
        it = it.value().isEmpty() ? m_codeIndex.erase(it) : std::next(it);
    }
}

void DiagramRenderService::recordVisibleText(const QString &code, const QString &language,
                                             const DiagramRenderResult &result) {
    if (!result.svg || result.svg->isEmpty())
        return;
    const QString key = visibleTextKey(code, language);
    const QString text = diagramVisibleText(*result.svg, code);
    for (auto it = m_visibleTexts.begin(); it != m_visibleTexts.end(); ++it)
        if (it->first == key) {
            // Unchanged text sends no signal and keeps its age; changed text is moved to the
            // newest place.
            if (it->second == text)
                return;
            m_visibleTexts.erase(it);
            break;
        }
    m_visibleTexts.emplace_back(key, text);
    while (int(m_visibleTexts.size()) > kMaxVisibleTexts)
        m_visibleTexts.pop_front();
    ++m_visibleTextRevision;
    emit visibleTextRevisionChanged(m_visibleTextRevision);
}

// An empty string means a render whose labels did not occur in the code; no value means nothing is
// on record.
std::optional<QString> DiagramRenderService::visibleText(const QString &code, const QString &language) const {
    const QString key = visibleTextKey(code, language);
    for (const auto &[k, text] : m_visibleTexts)
        if (k == key)
            return text;
    return std::nullopt;
}

// Options are ignored, so the answer may come from a render with other settings. Looking does not
// count as use for eviction.
std::optional<DiagramRenderResult> DiagramRenderService::peekCacheForCode(const QString &code,
                                                                          const QString &language) const {
    const QStringList keys = m_codeIndex.value(visibleTextKey(code, language));
    for (auto it = keys.crbegin(); it != keys.crend(); ++it)
        if (const CacheEntry *entry = findCache(*it))
            return entry->result.asCached();
    return std::nullopt;
}

} // namespace zd
