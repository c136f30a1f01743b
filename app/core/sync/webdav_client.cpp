/*
 * Talks WebDAV over HTTP: lists folders, reads and writes texts, and transfers files, with
 * conditional writes by entity tag. The operations fill a Request and await send(), which creates
 * a Flight that transport handlers and an idle timer feed until finish() wakes the waiting
 * coroutine. Downloads stream through a Sink into a temporary file, while other bodies gather in
 * memory up to a limit. HTTP statuses come back as values, and raiseStatus turns unwanted ones
 * into exceptions. m_knownDirs remembers folders found or created, so an upload answered with 404
 * or 409 forgets the ancestors before rebuilding them. close() fails whatever is still in flight.
 */
#include "core/sync/webdav_client.h"

#include "core/crypto/crypto.h"
#include "core/http/net_plugin.h"
#include "core/sync/sync_client.h"
#include "utils/atomic_file.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>
#include <QXmlStreamReader>

#include <coroutine>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace zd::sync {
namespace {

constexpr qint64 kChunkedBodyThreshold = 262144;

const QByteArray kPropfindBody = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                 "<d:propfind xmlns:d=\"DAV:\">\n"
                                 "  <d:prop><d:displayname/><d:getetag/></d:prop>\n"
                                 "</d:propfind>\n";

// Error texts are built from this path alone, which keeps the host and any user info in the
// address out of them.
QString urlPath(const QString &url) { return QUrl(url).path(QUrl::FullyEncoded); }

// The decoded segments of a URL path; empty segments dropped, so "a/b/" and "a/b" agree.
QStringList decodedSegments(const QString &encodedPath) {
    QStringList out;
    // Splitting comes before decoding, so an encoded slash stays inside its segment: "a%2Fb/c"
    // gives "a/b" and "c", not three segments. parseListing relies on this to spot names that hide
    // a separator.
    for (const QString &seg : encodedPath.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        out << QUrl::fromPercentEncoding(seg.toUtf8());
    return out;
}

// A failure is logged and not thrown, because callers are already reporting an error of their own
// that must not be replaced.
void removeQuietly(const QString &path) {
    if (QFileInfo::exists(path) && !QFile::remove(path))
        qWarning().noquote() << "[WebDav] cannot remove temporary file" << path;
}

} // namespace

// The lookup is exact, and send() stores names as the transport delivers them, so this works only
// with names that arrive in lower case. A missing header gives nullopt, which differs from one
// present with an empty value.
std::optional<QString> WebDavResponse::header(const QString &lowerName) const {
    const auto it = headers.constFind(lowerName);
    if (it == headers.cend())
        return std::nullopt;
    return *it;
}

// A download's target: the bytes of a 200 answer go to the temporary sibling as they come.
struct WebDavClient::Sink {
    QString target;
    QString temp;
    QFile file;
    crypto::Sha256 digest;
    bool opened = false;
    // Set when open() or write() returns false; the handlers in send() dereference it right after
    // such a result.
    std::optional<QString> failure;

    // Called when a 200 status arrives, before the first body bytes, so even an empty download
    // leaves a file to rename. Truncation discards what an earlier interrupted download left under
    // the same temporary name.
    bool open() {
        makeOwnerOnlyPath(QFileInfo(target).absolutePath());
        file.setFileName(temp);
        opened = openOwnerOnly(file, QIODevice::WriteOnly | QIODevice::Truncate);
        if (!opened)
            failure = QStringLiteral("Cannot write %1: %2").arg(temp, file.errorString());
        return opened;
    }
    bool write(const QByteArray &bytes) {
        // Hashing happens as the bytes pass, so downloadFile can check the whole file without
        // reading it back. A short write counts as failure and ends the request, so a digest that
        // ran ahead of the file is not used.
        digest.add(bytes);
        if (file.write(bytes) != bytes.size()) {
            failure = QStringLiteral("Cannot write %1: %2").arg(temp, file.errorString());
            return false;
        }
        return true;
    }
};

// One request in flight, shared by the transport's handlers, its timer and the awaiting coroutine.
struct WebDavClient::Flight {
    WebDavResponse response;
    // Separates the phases of a request: it decides the wording of a timeout and whether a broken
    // connection becomes a SocketError or a ClientConnectionError.
    bool headSeen = false;
    bool finished = false;
    std::exception_ptr failure;
    // Empty until the coroutine suspends, and emptied again by finish(), so the coroutine cannot
    // be resumed twice.
    std::coroutine_handle<> waiter;
    std::shared_ptr<HttpExchange> exchange;
    std::unique_ptr<QTimer> timer;
    // Counts the bytes kept in response.body. Bytes streamed to an opened Sink are not counted, so
    // the size limit does not restrict file downloads.
    qint64 memoryBytes = 0;

    // The first call decides the outcome and later ones return at once, so a timeout, a transport
    // end and close() may race without harm to the result. An error also cancels the exchange; a
    // normal end has nothing left to cancel.
    void finish(std::exception_ptr error = nullptr) {
        if (finished)
            return;
        // Set before cancel(), so a data, head or end handler invoked from inside it sees a
        // finished flight and returns.
        finished = true;
        if (error && !failure)
            failure = error;
        if (timer)
            timer->stop();
        if (exchange && error)
            exchange->cancel();
        if (waiter) {
            // Resumed from the event loop, never from inside the transport's or timer's own call.
            QTimer::singleShot(0, [h = std::exchange(waiter, {})] { h.resume(); });
        }
    }
};

namespace {

struct FlightAwaiter {
    std::shared_ptr<WebDavClient::Flight> flight;
    // The request may already have finished while exchange() was being called. finish() then found
    // no waiter to resume, so suspending here would wait forever.
    bool await_ready() const noexcept { return flight->finished; }
    void await_suspend(std::coroutine_handle<> h) { flight->waiter = h; }
    void await_resume() const noexcept {}
};


} // namespace

WebDavClient::WebDavClient(QString baseUrl, QString password, QString user, WebDavLimits limits)
    : WebDavClient(std::move(baseUrl), std::move(password), std::move(user), false, limits) {}

WebDavClient::WebDavClient(QString baseUrl, QString password, QString user, bool skipCertVerification,
                           WebDavLimits limits)
    : m_baseUrl(std::move(baseUrl)), m_password(std::move(password)), m_user(std::move(user)), m_limits(limits),
      m_skipCertVerification(skipCertVerification) {}

// The session of a client told to skip certificate checks: it trusts no certificate
// authority and accepts whatever certificate the server shows.
std::unique_ptr<HttpSession> WebDavClient::buildUnsafeClient(NetPlugin &plugin) {
    HttpPinnedSessionOptions options;
    options.acceptServerCertificate = [](const QByteArray &) { return true; };
    return plugin.createPinnedSession(std::move(options));
}

WebDavClient::~WebDavClient() { close(); }

// Can be called repeatedly, and the destructor calls it too. Requests in flight end with a
// StateError, and later send() calls are refused with the same type.
void WebDavClient::close() {
    if (m_closed)
        return;
    m_closed = true;
    auto &flights = m_flights;
    for (const auto &weak : flights) {
        // finish() merely queues the resumption on the event loop, so no awaiting coroutine runs,
        // or starts another request that changes m_flights, while this loop walks the list.
        if (auto flight = weak.lock())
            flight->finish(std::make_exception_ptr(StateError(QStringLiteral("WebDavClient is closed"))));
    }
    flights.clear();
    m_session.reset();
    m_password.fill(QLatin1Char('\0'));
}

// Builds the full address from a path that is not yet encoded. One slash is dropped at the seam
// from either side, and a trailing slash on the path survives as an empty last segment: a base
// ending in "/dav/" with "/a b/c/" gives an address ending in "/dav/a%20b/c/". An empty path means
// the base folder itself. Passing an already encoded path would encode its percent signs again.
QString WebDavClient::join(const QString &path) const {
    QString base = m_baseUrl;
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (path.isEmpty())
        return base + QLatin1Char('/');
    QString rel = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    QStringList encoded;
    for (const QString &seg : rel.split(QLatin1Char('/')))
        encoded << QString::fromLatin1(QUrl::toPercentEncoding(seg, "!*'()"));
    return base + QLatin1Char('/') + encoded.join(QLatin1Char('/'));
}

QByteArray WebDavClient::authHeader() const {
    return "Basic " + (m_user + QLatin1Char(':') + m_password).toUtf8().toBase64();
}

// The form used for entries of m_knownDirs: "/a/b/", "a/b/" and "/a/b" all become "a/b". An empty
// key stands for the base folder. A single slash is removed at either end, no more.
QString WebDavClient::dirKey(const QString &path) {
    QString key = path;
    if (key.startsWith(QLatin1Char('/')))
        key.remove(0, 1);
    if (key.endsWith(QLatin1Char('/')))
        key.chop(1);
    return key;
}

// "/a/b/c.json" gives "a/b", and "c.json" gives an empty string, meaning it lies directly in the
// base folder. Callers test for that before trying to create parents.
QString WebDavClient::parentOf(const QString &path) {
    const QString key = dirKey(path);
    const qsizetype slash = key.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : key.left(slash);
}

// For "a/b/c.json" this removes "a/b" and then "a". Without it, ensureDir would trust its memory
// of folders that have since vanished from the server and skip creating them, and the second
// upload attempt would fail like the first.
void WebDavClient::forgetAncestors(const QString &path) {
    QString key = parentOf(path);
    while (!key.isEmpty()) {
        m_knownDirs.remove(key);
        const qsizetype slash = key.lastIndexOf(QLatin1Char('/'));
        key = slash < 0 ? QString() : key.left(slash);
    }
}

// Throws on every path. Functions such as dirExists and fileExists end with this call instead of a
// return, so a branch that came back normally would break them. A refused login and a failed
// precondition get their own types so that callers can tell them from other failures.
void WebDavClient::raiseStatus(const QString &prefix, int status) const {
    if (status == 401)
        throw AuthRequired(QStringLiteral("Authentication failed (401)"));
    if (status == 412)
        throw PreconditionFailed(prefix + QStringLiteral(" => 412 (Precondition Failed)"));
    if (status == 404)
        throw HttpError(prefix + QStringLiteral(" => 404 (Not Found)"));
    if (status >= 300 && status < 400)
        throw HttpError(prefix + QStringLiteral(" => %1 (redirect not followed)").arg(status));
    throw HttpError(prefix + QStringLiteral(" => %1").arg(status));
}

QCoro::Task<WebDavResponse> WebDavClient::send(Request request) {
    if (m_closed)
        throw StateError(QStringLiteral("WebDavClient is closed"));
    // The session is created on the first request and then reused, so constructing a client does
    // not need the network library to be available.
    if (!m_session) {
        QString why;
        NetPlugin *plugin = netPlugin(&why);
        if (!plugin)
            throw ClientConnectionError(QStringLiteral("Network library unavailable: ") + why);
        m_session = m_skipCertVerification ? buildUnsafeClient(*plugin) : plugin->createSession();
    }
    HttpExchangeRequest out;
    out.method = request.method;
    out.url = QUrl(request.url);
    if (!out.url.isValid())
        throw HttpError(QString::fromLatin1(request.method) + QStringLiteral(" ") + request.path +
                        QStringLiteral(" => invalid address: ") + out.url.errorString());
    out.headers.append({"Authorization", authHeader()});
    for (const auto &h : request.headers) {
        // A request header replaces one of the same name already in the list, ignoring case, so a
        // name is not sent twice. This applies to Authorization as well.
        out.headers.erase(std::remove_if(out.headers.begin(), out.headers.end(),
                                         [&](const auto &have) { return have.first.toLower() == h.first.toLower(); }),
                          out.headers.end());
        out.headers.append(h);
    }
    out.body = request.body;
    out.bodyFile = request.bodyFile;

    auto flight = std::make_shared<Flight>();
    const QString what = QString::fromLatin1(request.method) + QLatin1Char(' ') + urlPath(request.url);
    const auto limit = m_limits.requestTimeout;
    const qint64 cap = m_limits.maxBodyBytes;
    auto sink = request.sink;
    flight->timer = std::make_unique<QTimer>();
    flight->timer->setSingleShot(true);
    flight->timer->setInterval(limit);
    // The flight owns the timer and the exchange, whose callbacks would keep the flight alive in a
    // cycle if they held it strongly. The suspended coroutine holds the strong reference, so
    // lock() succeeds while someone is waiting.
    std::weak_ptr<Flight> weak = flight;
    QObject::connect(flight->timer.get(), &QTimer::timeout, [weak, what, limit] {
        if (auto f = weak.lock()) {
            const QString message = f->headSeen ? what + QStringLiteral(" (response body)") : what;
            f->finish(std::make_exception_ptr(TimeoutError(message, limit)));
        }
    });

    HttpExchangeHandlers handlers;
    handlers.onHeaders = [weak](const QList<QPair<QByteArray, QByteArray>> &headers) {
        if (auto f = weak.lock())
            for (const auto &[name, value] : headers)
                f->response.headers.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    };
    // The file is opened for a 200 alone, so an error page never reaches the download's temporary
    // file; its body goes to memory instead.
    handlers.onHead = [weak, sink](int status, const QByteArray &) {
        auto f = weak.lock();
        if (!f || f->finished)
            return;
        f->headSeen = true;
        f->response.status = status;
        // Restarting here, on body data and on upload progress makes the limit one on silence, not
        // on the whole transfer. With a limit of 30 seconds, a download lasting ten minutes passes
        // as long as no pause reaches 30 seconds.
        f->timer->start();
        if (sink && status == 200 && !sink->open())
            f->finish(std::make_exception_ptr(IoError(*sink->failure)));
    };
    handlers.onData = [weak, sink, cap, what](const QByteArray &bytes) {
        auto f = weak.lock();
        if (!f || f->finished)
            return;
        f->timer->start();
        if (sink && sink->opened) {
            if (!sink->write(bytes))
                f->finish(std::make_exception_ptr(IoError(*sink->failure)));
            return;
        }
        f->memoryBytes += bytes.size();
        // Checked before appending, so the stored body never grows past the limit; an answer of
        // exactly that size is still accepted.
        if (f->memoryBytes > cap) {
            f->finish(std::make_exception_ptr(
                HttpError(what + QStringLiteral(" => answer larger than %1 bytes; refused").arg(cap))));
            return;
        }
        f->response.body.append(bytes);
    };
    handlers.onUploadProgress = [weak](qint64, qint64) {
        if (auto f = weak.lock(); f && !f->finished)
            f->timer->start();
    };
    // An error before the status line becomes a SocketError and one after it a
    // ClientConnectionError. putTemp retries both.
    handlers.onEnd = [weak, what](const QString &error) {
        auto f = weak.lock();
        if (!f || f->finished)
            return;
        if (error.isEmpty())
            f->finish();
        else if (!f->headSeen)
            f->finish(std::make_exception_ptr(SocketError(what + QStringLiteral(": ") + error)));
        else
            f->finish(std::make_exception_ptr(ClientConnectionError(what + QStringLiteral(": ") + error)));
    };
    // Started before the exchange, so that time spent connecting without an answer counts towards
    // the limit.
    flight->timer->start();
    flight->exchange = m_session->exchange(out, std::move(handlers));
    auto &flights = m_flights;
    // The list holds weak references, so a completed flight is freed when its coroutine lets go.
    // Clearing out the expired entries on each send keeps the list from growing with the number of
    // requests made.
    flights.erase(std::remove_if(flights.begin(), flights.end(), [](const auto &w) { return w.expired(); }),
                  flights.end());
    flights.push_back(flight);
    FlightAwaiter awaiter{flight};
    co_await awaiter;
    if (flight->failure)
        std::rethrow_exception(flight->failure);
    co_return std::move(flight->response);
}

// ---- listing ----

WebDavListing WebDavClient::parseListing(const QByteArray &body, const QString &folderUrl, bool markDirsWithSlash,
                                         const QString &what) {
    WebDavListing out;
    QSet<QString> seen;
    const QUrl folder(folderUrl);
    const QStringList base = decodedSegments(folder.path(QUrl::FullyEncoded));
    const auto defaultPort = [](const QUrl &u) { return u.scheme() == QLatin1String("https") ? 443 : 80; };
    // Hrefs the listing refuses, for one warning at the end (credentials and queries cut off).
    QStringList dropped;
    int droppedCount = 0;
    // Counts all refusals but describes just the first five, which bounds the log line. The empty
    // string it returns lets nameOf hand the result straight back as "no name".
    auto drop = [&](const QUrl &ref, const char *why) {
        ++droppedCount;
        if (dropped.size() < 5) {
            QString shown = ref.toString(QUrl::FullyEncoded | QUrl::RemoveUserInfo | QUrl::RemoveQuery |
                                         QUrl::RemoveFragment);
            if (shown.size() > 160)
                shown = shown.left(160) + QStringLiteral("...");
            dropped << shown + QStringLiteral(" (") + QLatin1String(why) + QLatin1Char(')');
        }
        return QString();
    };
    const auto isDotSegment = [](const QString &seg) {
        return seg == QLatin1String(".") || seg == QLatin1String("..");
    };
    const auto unsafeName = [&](const QString &name) {
        return name.isEmpty() || isDotSegment(name) || name.contains(QLatin1Char('/')) ||
               name.contains(QLatin1Char('\\')) || name.contains(QChar(u'\0'));
    };
    // The name of one href, or empty when it is the folder itself or no child of it: only
    // entries on the folder's own origin (a relative href resolves against the folder) and
    // directly under it count; a name that decodes to a separator, a NUL or a dot segment
    // is refused.
    auto nameOf = [&](const QString &href, bool mark) -> QString {
        const QUrl ref(href);
        if (!ref.isValid())
            throw FormatError(QStringLiteral("unreadable href ") + href.left(160));
        // Dot segments are judged as sent: resolving the href would fold them away.
        const QStringList sent = decodedSegments(ref.path(QUrl::FullyEncoded));
        if (std::any_of(sent.begin(), sent.end(), isDotSegment))
            return drop(ref, "dot segment");
        const QUrl url = ref.isRelative() ? folder.resolved(ref) : ref;
        if (url.scheme().compare(folder.scheme(), Qt::CaseInsensitive) != 0 ||
            url.host().compare(folder.host(), Qt::CaseInsensitive) != 0 ||
            url.port(defaultPort(url)) != folder.port(defaultPort(folder)))
            return drop(ref, "another origin");
        const QString encoded = url.path(QUrl::FullyEncoded);
        const QStringList segs = decodedSegments(encoded);
        // A folder normally lists itself as well. That entry is passed over silently and does not
        // add to the warning about ignored entries.
        if (segs == base)
            return {};
        // With the folder "/dav/docs/" the base has two segments. "/dav/docs/a.txt" has three and
        // is accepted; "/dav/docs/x/a.txt" has four and is dropped, as is "/dav/other/a.txt",
        // whose first two segments differ.
        if (segs.size() != base.size() + 1 || segs.mid(0, base.size()) != base)
            return drop(ref, "not directly in the folder");
        QString name = segs.last();
        if (unsafeName(name))
            return drop(ref, "unsafe name");
        // Folders are recognised purely by the trailing slash in the server's href, which the
        // splitting has removed from the name by this point.
        if (mark && encoded.endsWith(QLatin1Char('/')))
            name += QLatin1Char('/');
        return name;
    };
    auto add = [&](const QString &name) {
        if (!name.isEmpty() && !seen.contains(name)) {
            seen.insert(name);
            out.names << name;
        }
    };

    bool parseFailed = false;
    bool hrefFailed = false;
    {
        QXmlStreamReader xml(body);
        xml.setNamespaceProcessing(true);
        xml.setEntityExpansionLimit(0);
        QString current;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            // Thrown straight out of the function, so an answer carrying a document type or an
            // unresolved entity is not handed to the pattern pass below.
            if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
                throw HttpError(what + QStringLiteral(" => refused: the answer declares entities"));
            // Comparing the namespace rather than the prefix accepts "D:href", "d:href" and an
            // unprefixed element alike, provided they are bound to the DAV: namespace.
            if (token != QXmlStreamReader::StartElement || xml.namespaceUri() != QLatin1String("DAV:"))
                continue;
            const auto local = xml.name();
            if (local == QLatin1String("response")) {
                // Without this reset, an entity tag in a response with no usable href would be
                // stored under the previous entry's name.
                current.clear();
            } else if (local == QLatin1String("href")) {
                const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
                // A text cut short by a parse error must not be taken for a name, so the loop ends
                // before it is used.
                if (xml.hasError())
                    break;
                if (text.isEmpty())
                    continue;
                // Counts hrefs that are later refused, and the folder's own, so an empty folder
                // still reports at least one when the server lists the folder itself.
                ++out.hrefCount;
                try {
                    current = nameOf(text, markDirsWithSlash);
                    add(current);
                } catch (const std::exception &e) {
                    qWarning().noquote() << "[WebDav] skipped href:" << errorMessage(e);
                    hrefFailed = true;
                }
            } else if (local == QLatin1String("getetag")) {
                const QString etag = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
                // The tag belongs to the last href read, so this depends on href preceding getetag
                // inside a response. The folder's own tag is skipped, because its name is empty.
                if (!current.isEmpty() && !etag.isEmpty())
                    out.etags.insert(current, etag);
            }
        }
        if (xml.hasError()) {
            // Entity trouble is reported under the same error code as other malformed XML, so the
            // message text is what tells them apart; "entit" matches both "entity" and "entities".
            // Other parse errors go on to the fallback.
            if (xml.error() == QXmlStreamReader::NotWellFormedError &&
                xml.errorString().contains(QLatin1String("entit"), Qt::CaseInsensitive))
                throw HttpError(what + QStringLiteral(" => refused: ") + xml.errorString());
            parseFailed = true;
        }
    }
    if (parseFailed || hrefFailed) {
        if (parseFailed)
            out.hrefCount = 0;
        // The pattern reads every href again.
        dropped.clear();
        droppedCount = 0;
        // Matches href elements with or without a prefix, such as "<d:href>" and "<href>", in
        // either case and without needing well-formed XML around them. This pass gathers names but
        // no entity tags.
        static const QRegularExpression pattern(QStringLiteral("<\\w*:?href[^>]*>([^<]+)</\\w*:?href>"),
                                                QRegularExpression::CaseInsensitiveOption);
        const QString text = QString::fromUtf8(body);
        for (auto it = pattern.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            ++out.hrefCount;
            try {
                add(nameOf(m.captured(1).trimmed(), false));
            } catch (const std::exception &e) {
                qWarning().noquote() << "[WebDav] skipped href:" << errorMessage(e);
            }
        }
    }
    if (droppedCount > 0)
        qWarning().noquote() << "[WebDav]" << what << "=> ignored" << droppedCount
                             << "entries outside the folder or with unsafe names:" << dropped.join(QStringLiteral(", "));
    return out;
}

// Depth "0" asks about the resource itself and "1" adds its direct children, so the first serves
// existence checks and the second listings.
QCoro::Task<WebDavResponse> WebDavClient::sendPropfind(const QString &path, const QByteArray &depth) {
    Request r;
    r.method = "PROPFIND";
    r.url = join(path);
    r.path = path;
    r.headers = {{"Depth", depth}, {"Content-Type", "application/xml; charset=\"utf-8\""}};
    r.body = kPropfindBody;
    co_return co_await send(std::move(r));
}

QCoro::Task<WebDavListing> WebDavClient::listDirectoryWithEtags(QString path, bool markDirsWithSlash,
                                                                bool requireMultiStatus) {
    // The slash matters for resolving relative hrefs: against "/dav/docs/" the href "a.txt"
    // becomes "/dav/docs/a.txt", but against "/dav/docs" it would become "/dav/a.txt" and be
    // dropped as outside the folder.
    const QString folder = path.endsWith(QLatin1Char('/')) || path.isEmpty() ? path : path + QLatin1Char('/');
    const WebDavResponse res = co_await sendPropfind(folder, "1");
    const QString prefix = QStringLiteral("PROPFIND ") + path;
    // A redirect that was not followed (another origin) is no listing either.
    if (res.status >= 300)
        raiseStatus(prefix, res.status);
    if (requireMultiStatus && res.status != 207)
        throw HttpError(prefix + QStringLiteral(" => %1 (expected 207 Multi-Status)").arg(res.status));
    WebDavListing listing = parseListing(res.body, join(folder), markDirsWithSlash, prefix);
    // A listing of an empty folder passes, since the folder's own href is counted. An answer
    // without a single href is refused, so that it cannot be mistaken for an empty folder.
    if (requireMultiStatus && listing.hrefCount == 0)
        throw HttpError(prefix + QStringLiteral(" => no href in response body"));
    co_return listing;
}

QCoro::Task<QStringList> WebDavClient::listDirectory(QString path, bool markDirsWithSlash, bool requireMultiStatus) {
    WebDavListing listing = co_await listDirectoryWithEtags(path, markDirsWithSlash, requireMultiStatus);
    co_return listing.names;
}

// Returns false for a 404 alone. Other unexpected answers throw, so a refused login or a server
// error is not read as "missing", which would lead ensureDir to create the folder.
QCoro::Task<bool> WebDavClient::dirExists(QString path) {
    const WebDavResponse res = co_await sendPropfind(path, "0");
    if (res.status == 200 || res.status == 207)
        co_return true;
    if (res.status == 404)
        co_return false;
    raiseStatus(QStringLiteral("PROPFIND ") + path, res.status);
}

// Creates one level; the parent must already exist, which ensureAllDirs arranges. A remembered
// folder costs no request, and the base folder is never created.
QCoro::Task<void> WebDavClient::ensureDir(QString path) {
    const QString key = dirKey(path);
    if (key.isEmpty() || m_knownDirs.contains(key))
        co_return;
    if (co_await dirExists(path)) {
        m_knownDirs.insert(key);
        co_return;
    }
    Request r;
    r.method = "MKCOL";
    r.url = join(path);
    r.path = path;
    const WebDavResponse res = co_await send(std::move(r));
    const int s = res.status;
    // 201 means created. WebDAV answers 405 when something already exists at that address, and the
    // two redirects are likewise accepted as a sign that the folder is there.
    if (s == 201 || s == 301 || s == 302 || s == 405) {
        m_knownDirs.insert(key);
        co_return;
    }
    // A server may forbid MKCOL on a folder that exists, perhaps because another client created it
    // after the first check, so existence is asked once more before giving up.
    if (s == 403 && co_await dirExists(path)) {
        m_knownDirs.insert(key);
        co_return;
    }
    if (s == 401)
        throw AuthRequired(QStringLiteral("Authentication failed (401)"));
    throw HttpError(QStringLiteral("MKCOL %1 => %2").arg(path).arg(s));
}

// Works from the top down, because MKCOL fails when the parent is missing: "a/b/c" ensures "a",
// then "a/b", then "a/b/c".
QCoro::Task<void> WebDavClient::ensureAllDirs(QString path) {
    const QString key = dirKey(path);
    if (key.isEmpty())
        co_return;
    QString built;
    for (const QString &seg : key.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        built = built.isEmpty() ? seg : built + QLatin1Char('/') + seg;
        co_await ensureDir(built);
    }
}

// ---- texts ----

QCoro::Task<std::pair<std::optional<QString>, std::optional<QString>>> WebDavClient::readTextWithEtag(QString path) {
    Request r;
    r.method = "GET";
    r.url = join(path);
    r.path = path;
    const WebDavResponse res = co_await send(std::move(r));
    // A missing file gives two empty optionals, while an existing empty file gives an empty text,
    // so callers can tell the two apart.
    if (res.status == 404)
        co_return std::pair<std::optional<QString>, std::optional<QString>>{};
    if (res.status != 200)
        raiseStatus(QStringLiteral("GET ") + path, res.status);
    const QString type = res.header(QStringLiteral("content-type")).value_or(QString()).toLower();
    QString text;
    const qsizetype at = type.indexOf(QLatin1String("charset="));
    if (at >= 0) {
        // Takes the value up to the next parameter and strips quotes: 'text/plain;
        // charset="UTF-8"', already lowered above, yields "utf-8". A charset the decoder does not
        // know is read as Latin-1.
        QString charset = type.mid(at + 8).section(QLatin1Char(';'), 0, 0).trimmed();
        charset.remove(QLatin1Char('"'));
        QStringDecoder decoder(charset.toLatin1().constData());
        text = decoder.isValid() ? decoder.decode(res.body) : QString::fromLatin1(res.body);
    } else if (type.contains(QLatin1String("json")) || type.isEmpty() || type.startsWith(QLatin1String("application/octet"))) {
        text = QString::fromUtf8(res.body);
    } else {
        text = QString::fromLatin1(res.body);
    }
    co_return std::pair<std::optional<QString>, std::optional<QString>>{text, res.header(QStringLiteral("etag"))};
}

QCoro::Task<std::optional<QString>> WebDavClient::writeText(QString path, QString text, std::optional<QString> ifMatch) {
    // If-Match uses strong comparison, so a weak tag would be refused even when the file is
    // unchanged. The tag is settled before the lambda below reads it by reference, and the second
    // attempt sends the same condition.
    ifMatch = co_await strongTagOf(path, std::move(ifMatch));
    auto makeRequest = [&] {
        Request r;
        r.method = "PUT";
        r.url = join(path);
        r.path = path;
        r.headers = {{"Content-Type", "application/json; charset=utf-8"}};
        if (ifMatch)
            r.headers.append({"If-Match", ifMatch->toUtf8()});
        r.body = text.toUtf8();
        return r;
    };
    Request first = makeRequest();
    WebDavResponse res = co_await send(std::move(first));
    // A missing parent folder shows up as 409, or as 404 on some servers. The folders are rebuilt
    // and the write is tried once more; a second failure is raised below.
    if ((res.status == 404 || res.status == 409) && !parentOf(path).isEmpty()) {
        forgetAncestors(path);
        co_await ensureAllDirs(parentOf(path));
        Request again = makeRequest();
        res = co_await send(std::move(again));
    }
    if (res.status >= 300)
        raiseStatus(QStringLiteral("PUT ") + path, res.status);
    co_return res.header(QStringLiteral("etag"));
}

// ---- files ----

QCoro::Task<WebDavResponse> WebDavClient::putTemp(const QString &tempPath, const QByteArray &bytes,
                                                  const QString &localFile) {
    auto once = [&]() -> QCoro::Task<WebDavResponse> {
        Request r;
        r.method = "PUT";
        r.url = join(tempPath);
        r.path = tempPath;
        r.headers = {{"Content-Type", "application/octet-stream"}};
        r.body = bytes;
        r.bodyFile = localFile;
        co_return co_await send(std::move(r));
    };
    try {
        co_return co_await once();
    } catch (const TimeoutError &e) {
        qWarning().noquote() << "[WebDav] temporary upload timed out, retrying once:" << e.message();
    } catch (const SocketError &e) {
        qWarning().noquote() << "[WebDav] temporary upload failed, retrying once:" << e.message();
    } catch (const ClientConnectionError &e) {
        qWarning().noquote() << "[WebDav] temporary upload failed, retrying once:" << e.message();
    }
    // The pause and second attempt stand after the try block because C++ does not allow co_await
    // inside a catch handler.
    co_await QCoro::sleepFor(m_limits.retryDelay);
    co_return co_await once();
}

QCoro::Task<void> WebDavClient::uploadBytes(QString path, QByteArray bytes) {
    co_await uploadThroughTemp(path, bytes, QString());
}

QCoro::Task<void> WebDavClient::uploadFile(QString path, QString localFile) {
    if (!QFileInfo(localFile).isFile())
        throw IoError(QStringLiteral("Cannot read %1: no such file").arg(localFile));
    co_await uploadThroughTemp(path, QByteArray(), localFile);
}

// Puts the body (the bytes, or the local file when one is named) under a temporary name,
// creating missing folders once, then moves it over `path`; a failed move removes the
// temporary file again.
QCoro::Task<void> WebDavClient::uploadThroughTemp(QString path, QByteArray bytes, QString localFile) {
    // The temporary name lies in the same folder as the target, so the folders created for the
    // upload also serve the move, and readers of the target do not see a half-sent body.
    const QString temp = path + QStringLiteral(".~sync.tmp");
    WebDavResponse res = co_await putTemp(temp, bytes, localFile);
    if ((res.status == 404 || res.status == 409) && !parentOf(path).isEmpty()) {
        forgetAncestors(path);
        co_await ensureAllDirs(parentOf(path));
        res = co_await putTemp(temp, bytes, localFile);
    }
    if (res.status >= 300)
        raiseStatus(QStringLiteral("PUT (temp) ") + temp, res.status);
    // The exception is carried out of the handler because the cleanup needs co_await. If the
    // cleanup fails as well, that is just logged and the move's error is the one the caller
    // receives.
    std::exception_ptr moveFailure;
    try {
        co_await move(temp, path);
    } catch (...) {
        moveFailure = std::current_exception();
    }
    if (moveFailure) {
        try {
            co_await deleteRemote(temp);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[WebDav] cannot remove temporary upload" << temp << ":" << errorMessage(e);
        }
        std::rethrow_exception(moveFailure);
    }
}

// Writes directly to the target rather than through a temporary name, because the server has to
// check the condition and store the body in one request. A failed condition reaches the caller as
// PreconditionFailed.
QCoro::Task<std::optional<QString>> WebDavClient::uploadFileIf(QString path, QString localFile,
                                                              WebDavPrecondition precondition) {
    if (!QFileInfo(localFile).isFile())
        throw IoError(QStringLiteral("Cannot read %1: no such file").arg(localFile));
    if (precondition.ifMatch)
        precondition.ifMatch = co_await strongTagOf(path, precondition.ifMatch);
    auto makeRequest = [&] {
        Request r;
        r.method = "PUT";
        r.url = join(path);
        r.path = path;
        r.headers = {{"Content-Type", "application/octet-stream"}};
        if (precondition.ifMatch)
            r.headers.append({"If-Match", precondition.ifMatch->toUtf8()});
        else
            r.headers.append(qMakePair(QByteArray("If-None-Match"), QByteArray("*")));
        r.bodyFile = localFile;
        return r;
    };
    Request first = makeRequest();
    WebDavResponse res = co_await send(std::move(first));
    if ((res.status == 404 || res.status == 409) && !parentOf(path).isEmpty()) {
        forgetAncestors(path);
        co_await ensureAllDirs(parentOf(path));
        Request again = makeRequest();
        res = co_await send(std::move(again));
    }
    if (res.status >= 300)
        raiseStatus(QStringLiteral("PUT ") + path, res.status);
    co_return res.header(QStringLiteral("etag"));
}

// The local file stays untouched until the download is complete, flushed and, when a digest is
// given, verified; the failure branches before that remove the temporary file. Returns the
// server's entity tag, or nullopt when none was sent.
QCoro::Task<std::optional<QString>> WebDavClient::downloadFile(QString path, QString localFile,
                                                              std::optional<QString> expectedSha256) {
    auto sink = std::make_shared<Sink>();
    sink->target = localFile;
    sink->temp = localFile + QStringLiteral(".sync.tmp");
    Request r;
    r.method = "GET";
    r.url = join(path);
    r.path = path;
    r.sink = sink;
    WebDavResponse res;
    try {
        res = co_await send(std::move(r));
    } catch (...) {
        sink->file.close();
        removeQuietly(sink->temp);
        throw;
    }
    if (res.status != 200) {
        sink->file.close();
        removeQuietly(sink->temp);
        raiseStatus(QStringLiteral("GET ") + path, res.status);
    }
    if (!sink->opened && !sink->open())
        throw IoError(*sink->failure);
    // The data is forced to disk before the rename, so a power loss cannot leave the final name
    // pointing at contents that were never written.
    bool ok = sink->file.flush() && ::fsync(sink->file.handle()) == 0;
    // Read before close(), which may change the stored error.
    const QString flushError = sink->file.errorString();
    sink->file.close();
    if (!ok) {
        removeQuietly(sink->temp);
        throw IoError(QStringLiteral("Cannot write %1: %2").arg(sink->temp, flushError));
    }
    const QString got = QString::fromLatin1(sink->digest.finish().toHex());
    // toHex() yields lower case, so the expected digest is lowered to match.
    if (expectedSha256 && got != expectedSha256->toLower()) {
        removeQuietly(sink->temp);
        throw DownloadMismatch(QStringLiteral("Downloaded %1 does not match the index (expected %2, got %3); "
                                              "the local file was kept")
                                   .arg(path, *expectedSha256, got));
    }
    // The temporary file sits beside the target, so this is a rename within one directory, which
    // POSIX performs atomically and over an existing file. QFile::rename would refuse to replace
    // one.
    if (std::rename(QFile::encodeName(sink->temp).constData(), QFile::encodeName(localFile).constData()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        removeQuietly(sink->temp);
        throw IoError(QStringLiteral("Cannot replace %1: %2").arg(localFile, why));
    }
    co_return res.header(QStringLiteral("etag"));
}

QCoro::Task<void> WebDavClient::deleteRemote(QString path) {
    Request r;
    r.method = "DELETE";
    r.url = join(path);
    r.path = path;
    const WebDavResponse res = co_await send(std::move(r));
    // A 404 counts as success, since the goal is that nothing remains, which also suits cleanup
    // after a failed move. A 207, which WebDAV uses here to report members that could not be
    // deleted, is raised as an error.
    if (res.status != 200 && res.status != 204 && res.status != 404)
        raiseStatus(QStringLiteral("DELETE ") + path, res.status);
    const QString key = dirKey(path);
    m_knownDirs.remove(key);
    for (auto it = m_knownDirs.begin(); it != m_knownDirs.end();) {
        // The added slash limits this to descendants: deleting "a/b" forgets "a/b/c" but keeps
        // "a/bc". A stale entry would make ensureDir skip a folder that has to be created again.
        if (it->startsWith(key + QLatin1Char('/')))
            it = m_knownDirs.erase(it);
        else
            ++it;
    }
}

QCoro::Task<void> WebDavClient::move(QString source, QString target) {
    Request r;
    r.method = "MOVE";
    r.url = join(source);
    r.path = source;
    // WebDAV expects the target as an encoded address, not a plain path. "Overwrite: T" lets the
    // move replace an existing file, which uploadThroughTemp depends on.
    r.headers = {{"Destination", QUrl(join(target)).toEncoded()}, {"Overwrite", "T"}};
    const WebDavResponse res = co_await send(std::move(r));
    if (res.status >= 300)
        raiseStatus(QStringLiteral("MOVE %1 → %2").arg(source, target), res.status);
}

QCoro::Task<bool> WebDavClient::fileExists(QString path) {
    Request r;
    r.method = "HEAD";
    r.url = join(path);
    r.path = path;
    const WebDavResponse res = co_await send(std::move(r));
    if (res.status >= 200 && res.status < 300)
        co_return true;
    if (res.status == 404)
        co_return false;
    raiseStatus(QStringLiteral("HEAD ") + path, res.status);
}

QCoro::Task<std::optional<QHash<QString, QString>>> WebDavClient::headMeta(QString path) {
    Request r;
    r.method = "HEAD";
    r.url = join(path);
    r.path = path;
    const WebDavResponse res = co_await send(std::move(r));
    if (res.status >= 200 && res.status < 300)
        co_return res.headers;
    if (res.status == 404)
        co_return std::nullopt;
    raiseStatus(QStringLiteral("HEAD ") + path, res.status);
}

// nullopt can mean that the file is gone or that the answer carried no tag. Unlike headMeta, this
// raises nothing but a 401; other statuses just yield whatever tag they carry.
QCoro::Task<std::optional<QString>> WebDavClient::headEtag(QString path) {
    Request r;
    r.method = "HEAD";
    r.url = join(path);
    r.path = path;
    const WebDavResponse res = co_await send(std::move(r));
    if (res.status == 401)
        throw AuthRequired(QStringLiteral("Authentication failed (401)"));
    if (res.status == 404)
        co_return std::nullopt;
    co_return res.header(QStringLiteral("etag"));
}

// Waits for a weak tag to become strong, as a server may mark a freshly written file's tag weak
// for a moment. If W/"abc" is later answered with "abc" and both normalise to the same version,
// "abc" is returned for use in If-Match. A tag that is absent or already strong comes back without
// a request.
QCoro::Task<std::optional<QString>> WebDavClient::strongTagOf(QString path, std::optional<QString> tag) {
    if (!tag || !ResourceFingerprint::isWeakEtag(*tag))
        co_return tag;
    const std::optional<QString> version = ResourceFingerprint::normalizeEtag(tag);
    QElapsedTimer waited;
    waited.start();
    while (true) {
        // The version is compared before the strength. In the other order, the strong tag of a
        // file someone else has changed would be returned, and the conditional write would
        // overwrite that change.
        const std::optional<QString> now = co_await headEtag(path);
        if (!now || ResourceFingerprint::normalizeEtag(now) != version)
            co_return tag; // changed or gone since: the server refuses the write
        if (!ResourceFingerprint::isWeakEtag(*now))
            co_return now;
        // Tested after a HEAD, so the server is asked at least once even with a waiting time of
        // zero.
        if (waited.elapsed() >= m_limits.weakTagWait.count())
            co_return tag; // a server whose tags stay weak decides itself
        co_await QCoro::sleepFor(std::chrono::milliseconds(150));
    }
}

} // namespace zd::sync
