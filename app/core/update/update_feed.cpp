/*
 * Fetches the update feed over HTTP and turns its JSON text into a record with a version, a build
 * number and download links. fetchUpdateFeed runs one GET as a coroutine: the exchange's handlers
 * and a timer write into one shared state, and whichever ends the fetch first decides the outcome.
 * UpdateInfo::fromJson reads the body and throws FormatError rather than return a half-read
 * record. isOfferableDownloadUrl is applied twice, when the feed is parsed and again when
 * downloadUrl picks a link.
 */
#include "core/update/update_feed.h"

#include "core/channel/distribution_channel.h"
#include "core/http/net_plugin.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QTimer>

#include <cmath>
#include <coroutine>
#include <memory>

namespace zd {

namespace {

QString feedFieldError(const char *key, const char *wanted) {
    return QStringLiteral("update feed: \"%1\" is not %2").arg(QLatin1String(key), QLatin1String(wanted));
}

// Reads an optional key; a missing or null value is none.
const Json *optionalField(const Json &root, const char *key) {
    const auto it = root.find(key);
    if (it == root.end() || it->is_null())
        return nullptr;
    // The pointer leads into `root`, so it is valid just as long as that object lives unchanged.
    return &*it;
}

// Shared between the waiting coroutine, which owns it, and the callbacks, which hold it weakly.
// The state itself owns the exchange and the timer, so a strong reference kept in their callbacks
// could form a cycle that is never freed.
struct UpdateFeedFetch {
    FeedResponse out;
    bool headSeen = false;
    bool done = false;
    std::coroutine_handle<> waiter;
    std::shared_ptr<HttpExchange> exchange;
    std::unique_ptr<HttpSession> session;
    std::unique_ptr<QTimer> timer;
};

// Resumes the waiting fetch once its exchange has ended.
struct UpdateFeedFetchEnd {
    std::shared_ptr<UpdateFeedFetch> state;
    // True when the fetch ended before it was awaited; suspending then would wait for a wake-up
    // that finish has already passed over, having found no waiter.
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
    void await_resume() const noexcept {}
};

} // namespace

UpdateInfo UpdateInfo::fromJson(const QByteArray &body) {
    Json root;
    try {
        root = Json::parse(body.constData(), body.constData() + body.size());
    } catch (const std::exception &e) {
        throw FormatError(QStringLiteral("update feed is not JSON: ") + QString::fromUtf8(e.what()));
    }
    if (!root.is_object())
        throw FormatError(QStringLiteral("update feed is not a JSON object"));
    UpdateInfo info;
    if (const Json *v = optionalField(root, "version")) {
        if (!v->is_string())
            throw FormatError(feedFieldError("version", "a string"));
        info.version = QString::fromStdString(v->get<std::string>());
    }
    if (const Json *v = optionalField(root, "build")) {
        if (!v->is_number())
            throw FormatError(feedFieldError("build", "a number"));
        const double build = v->get<double>();
        // The bound keeps the cast to qint64 in range and lies below 2^53, up to which a double
        // holds each whole number exactly. A build of 120.9 becomes 120.
        if (!std::isfinite(build) || std::fabs(build) > 9.0e15)
            throw FormatError(feedFieldError("build", "a build number"));
        info.build = static_cast<qint64>(std::trunc(build));
    }
    // The date and the notes are checked for their type but not kept in the record.
    if (const Json *v = optionalField(root, "release_date"); v && !v->is_string())
        throw FormatError(feedFieldError("release_date", "a string"));
    if (const Json *v = optionalField(root, "release_notes")) {
        if (!v->is_object())
            throw FormatError(feedFieldError("release_notes", "an object"));
        for (const auto &[key, note] : v->items())
            if (!note.is_string())
                throw FormatError(feedFieldError("release_notes", "an object of strings"));
    }
    if (const Json *v = optionalField(root, "downloads")) {
        if (!v->is_object())
            throw FormatError(feedFieldError("downloads", "an object"));
        for (const auto &[key, url] : v->items()) {
            if (!url.is_string())
                throw FormatError(feedFieldError("downloads", "an object of addresses"));
            const QString text = QString::fromStdString(url.get<std::string>());
            // One bad address rejects the whole feed, which keeps the promise that `downloads`
            // holds https addresses.
            if (!isOfferableDownloadUrl(text))
                throw FormatError(QStringLiteral("update feed: the download address for \"%1\" is not an https address")
                                      .arg(QString::fromStdString(key)));
            info.downloads.append({QString::fromStdString(key), text});
        }
    }
    return info;
}

QString UpdateInfo::platformKey() {
#if defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_WIN)
    return QStringLiteral("windows");
#else
    return QStringLiteral("linux");
#endif
}

// With entries for windows and then linux, a Mac finds no key of its own and gets the windows
// address, because that comes first. An empty list gives the download page.
QString UpdateInfo::downloadUrl() const {
    QString chosen;
    for (const auto &[key, url] : downloads)
        if (key == platformKey()) {
            chosen = url;
            break;
        }
    if (chosen.isEmpty() && !downloads.isEmpty())
        chosen = downloads.first().second;
    // Only an https address reaches the browser, whatever the record was built from.
    return isOfferableDownloadUrl(chosen) ? chosen : updateDownloadPageUrl();
}

QString updateDownloadPageUrl() { return kWebsiteUrl() + QStringLiteral("/download"); }

// Strict parsing refuses malformed text instead of repairing it. Comparing with lower-case "https"
// is enough because QUrl lower-cases the scheme it parses.
bool isOfferableDownloadUrl(const QString &text) {
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

// The url is taken by value because the coroutine's frame must own it across the suspension.
// Without a network plugin the answer comes at once, with the default outcome `failed`.
QCoro::Task<FeedResponse> fetchUpdateFeed(QUrl url, int timeoutMs, qint64 maxBytes) {
    auto state = std::make_shared<UpdateFeedFetch>();
    QString unavailable;
    NetPlugin *plugin = netPlugin(&unavailable);
    if (!plugin) {
        state->out.error = unavailable;
        co_return state->out;
    }
    state->session = plugin->createSession();
    const std::weak_ptr<UpdateFeedFetch> weak = state;
    // Ends the fetch once and wakes the caller.
    auto finish = [weak](FeedResponse::Outcome outcome, const QString &error) {
        const auto s = weak.lock();
        if (!s || s->done)
            return;
        // Set before the waiter is looked at: later calls from the handlers or the timer then
        // return early, and the first outcome stands.
        s->done = true;
        s->out.outcome = outcome;
        s->out.error = error;
        if (s->timer)
            s->timer->stop();
        // Resumed on the next turn of the event loop, outside the exchange's own handler.
        if (s->waiter)
            QTimer::singleShot(0, [handle = std::exchange(s->waiter, {})] { handle.resume(); });
    };
    HttpExchangeHandlers handlers;
    handlers.onHead = [weak](int status, const QByteArray &) {
        if (const auto s = weak.lock()) {
            s->headSeen = true;
            s->out.status = status;
        }
    };
    handlers.onData = [weak, finish, maxBytes](const QByteArray &bytes) {
        const auto s = weak.lock();
        if (!s || s->done)
            return;
        // Checked before appending, so the stored body stays within the cap. With a cap of
        // 1,048,576 bytes, 1,048,000 held and 600 arriving make 1,048,600: the fetch ends and the
        // partial body is dropped. Exactly the cap is still accepted.
        if (s->out.body.size() + bytes.size() > maxBytes) {
            s->out.body.clear();
            s->exchange->cancel();
            finish(FeedResponse::Outcome::tooLarge, QStringLiteral("the answer is larger than %1 bytes").arg(maxBytes));
            return;
        }
        s->out.body += bytes;
    };
    handlers.onEnd = [weak, finish](const QString &error) {
        const auto s = weak.lock();
        if (!s || s->done)
            return;
        // An exchange without an error counts as answered whatever its status, a 404 included;
        // judging the status is left to the caller. With an error, headSeen tells an answer that
        // broke off from a connection that never came about.
        if (error.isEmpty())
            finish(FeedResponse::Outcome::answered, QString());
        else
            finish(s->headSeen ? FeedResponse::Outcome::failed : FeedResponse::Outcome::noConnection, error);
    };
    HttpExchangeRequest request;
    request.method = "GET";
    request.url = url;
    request.headers = {{"Accept", "application/json"}};
    state->timer = std::make_unique<QTimer>();
    state->timer->setSingleShot(true);
    // A coarse timer may end up to 5 % early; the limit is the promised one.
    state->timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(state->timer.get(), &QTimer::timeout, [weak, finish, timeoutMs] {
        if (const auto s = weak.lock(); s && s->exchange)
            s->exchange->cancel();
        finish(FeedResponse::Outcome::timedOut, QStringLiteral("no answer within %1 ms").arg(timeoutMs));
    });
    // Started before the exchange and not restarted when data arrives, so the limit spans
    // connecting and reading together.
    state->timer->start(timeoutMs);
    state->exchange = state->session->exchange(request, std::move(handlers));
    UpdateFeedFetchEnd ended{state};
    co_await ended;
    // Reached for each outcome. After a timeout or an oversized body the exchange has been
    // cancelled before, so cancel must accept a second call.
    state->exchange->cancel();
    co_return state->out;
}

} // namespace zd
