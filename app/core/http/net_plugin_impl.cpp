// The network library's side of net_plugin.h: HEAD checks and GETs over Qt Network.
#include "core/http/http_client.h"
#include "core/http/http_listener.h"
#include "core/http/net_plugin.h"
#include "core/http/pinned_upload.h"

#include <QFile>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QTimer>

#include <memory>

namespace zd {

namespace {

Q_LOGGING_CATEGORY(lcImageCheck, "zd.http.imagecheck")

bool judge(QNetworkReply &reply, qint64 maxBytes) {
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0 means that no status line came, and only then is the transport error the reason
    // given. An answer such as 404 also sets an error on the reply but is reported by its status
    // below.
    if (reply.error() != QNetworkReply::NoError && status == 0) {
        qCDebug(lcImageCheck).noquote() << "Failed to load URL:" << reply.errorString();
        return false;
    }
    if (status < 200 || status > 299) {
        qCDebug(lcImageCheck).noquote() << "Failed to load URL:" << status << "-"
                                        << reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        return false;
    }
    const QString type = reply.header(QNetworkRequest::ContentTypeHeader).toString();
    if (type.isEmpty()) {
        qCDebug(lcImageCheck) << "Failed to determine URL content type.";
        return false;
    }
    if (!type.startsWith(QStringLiteral("image/"))) {
        qCDebug(lcImageCheck) << "URL is not an image. Ignoring";
        return false;
    }
    // A missing length is no reason to refuse. With a cap of 1000, an announced 1000 passes and
    // 1001 does not.
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > maxBytes) {
        qCDebug(lcImageCheck) << "Image is larger than" << maxBytes << "bytes:" << length.toLongLong();
        return false;
    }
    return true;
}

// Ties a running reply to the handle the caller holds: dropping the last reference cancels the
// transfer, and released() cuts the tie once the reply has finished, so that a later cancel or
// destruction does nothing.
class QtExchange final : public HttpExchange {
public:
    explicit QtExchange(QNetworkReply *reply) : m_reply(reply) {}
    ~QtExchange() override { cancel(); }
    void cancel() override {
        if (!m_reply)
            return;
        // The member is cleared first, so a second cancel, even one made while abort() runs, finds
        // nothing to do. The reply goes through deleteLater because cancel may be called from one
        // of the reply's own handlers.
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        // Only the handlers (which live on the reply itself) are cut: a disconnect of every
        // receiver would also cut the reply from its transport, and the abort would never
        // close the connection.
        QObject::disconnect(reply, nullptr, reply, nullptr);
        reply->abort();
        reply->deleteLater();
    }
    void released() { m_reply = nullptr; }

private:
    // Turns null by itself when the reply is deleted elsewhere, so cancel never touches a dead
    // one.
    QPointer<QNetworkReply> m_reply;
};

// Starts exchanges on one shared access manager. Without m_pinned, certificates are judged by the
// usual authorities; with it, each exchange either gets applyPinning before and after sending, or
// is handed whole to startPinnedUpload.
class QtSession final : public HttpSession {
public:
    QtSession() : m_nam(createPlatformHttpClient()) {
        m_nam->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    }
    explicit QtSession(HttpPinnedSessionOptions pinned) : QtSession() { m_pinned = std::move(pinned); }
    std::shared_ptr<HttpExchange> exchange(const HttpExchangeRequest &request, HttpExchangeHandlers handlers) override;

private:
    void applyPinning(QNetworkRequest &request, QNetworkReply *reply) const;

    std::unique_ptr<QNetworkAccessManager> m_nam;
    std::optional<HttpPinnedSessionOptions> m_pinned;
};


// With no certificate authority trusted every server certificate raises an error, so the
// session's own decision is taken for each one; a certificate it refuses fails the handshake.
void QtSession::applyPinning(QNetworkRequest &request, QNetworkReply *reply) const {
    // Runs twice per exchange. Without a reply it only prepares the TLS configuration, which has
    // to be in the request before it is sent; with the reply it connects the handlers, which need
    // an object to listen to.
    if (!reply) {
        QSslConfiguration config = request.sslConfiguration();
        config.setCaCertificates({});
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(config);
        return;
    }
    const auto accept = m_pinned->acceptServerCertificate;
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply, accept](const QList<QSslError> &) {
        const QSslCertificate peer = reply->sslConfiguration().peerCertificate();
        // Refusal is the default: a missing certificate, a missing callback or a "no" leaves the
        // errors standing, and Qt then fails the handshake.
        if (!peer.isNull() && accept && accept(peer.toDer()))
            reply->ignoreSslErrors();
        else
            qWarning().noquote() << "[HttpClient] server certificate refused: " + reply->url().toDisplayString(QUrl::RemovePath);
    });
    if (m_pinned->connectTimeoutMs > 0) {
        // As a child of the reply the timer dies with it, so it cannot fire on a deleted reply.
        // The abort ends the exchange through the ordinary finished handler.
        auto *timer = new QTimer(reply);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, reply, [reply] {
            qWarning().noquote() << "[HttpClient] no TLS connection in time: " + reply->url().toDisplayString(QUrl::RemovePath);
            reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::encrypted, timer, &QTimer::stop);
        timer->start(m_pinned->connectTimeoutMs);
    }
}

std::shared_ptr<HttpExchange> QtSession::exchange(const HttpExchangeRequest &request, HttpExchangeHandlers handlers) {
    // Large in-memory bodies over https take the separate upload path; a body of exactly
    // kPinnedUploadMinBytes already counts as large. Bodies read from a file and smaller ones go
    // through Qt Network below, pinned all the same.
    if (m_pinned && request.bodyFile.isEmpty() && request.body.size() >= kPinnedUploadMinBytes &&
        request.url.scheme() == QLatin1String("https"))
        return startPinnedUpload(request, std::move(handlers), *m_pinned);
    QNetworkRequest req(request.url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    for (const auto &[name, value] : request.headers)
        req.setRawHeader(name, value);
    if (m_pinned)
        applyPinning(req, nullptr);
    QNetworkReply *reply = nullptr;
    if (!request.bodyFile.isEmpty()) {
        auto *file = new QFile(request.bodyFile);
        if (!file->open(QIODevice::ReadOnly)) {
            const QString why = QStringLiteral("cannot read %1: %2").arg(request.bodyFile, file->errorString());
            delete file;
            // Handlers are called later, as for every other failure.
            QTimer::singleShot(0, [h = std::make_shared<HttpExchangeHandlers>(std::move(handlers)), why] { h->onEnd(why); });
            return std::make_shared<QtExchange>(nullptr);
        }
        req.setHeader(QNetworkRequest::ContentLengthHeader, file->size());
        reply = m_nam->sendCustomRequest(req, request.method, file);
        // The file is read while the request is being sent, so it has to live as long as the reply
        // and is freed with it.
        file->setParent(reply);
    } else {
        // HEAD goes through its own call: as a custom verb the reply would wait for a body.
        if (request.method == "GET")
            reply = m_nam->get(req);
        else if (request.method == "HEAD")
            reply = m_nam->head(req);
        else
            reply = m_nam->sendCustomRequest(req, request.method, request.body);
    }
    if (m_pinned)
        applyPinning(req, reply);
    auto exchange = std::make_shared<QtExchange>(reply);
    auto h = std::make_shared<HttpExchangeHandlers>(std::move(handlers));
    auto headSeen = std::make_shared<bool>(false);
    // Announces the head once and tells whether it is known. Three signals call it, because
    // whichever comes first must deliver onHead before any data. The flag is set before the
    // handlers run, so a nested call does not announce the head again.
    auto head = [reply, h, headSeen] {
        if (*headSeen)
            return true;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // No status yet, or none at all when the connection failed: nothing is announced, and
        // readyRead leaves its bytes in the reply for a later call.
        if (!status.isValid())
            return false;
        *headSeen = true;
        if (h->onHeaders) {
            QList<QPair<QByteArray, QByteArray>> all;
            for (const auto &[name, value] : reply->rawHeaderPairs())
                all.append({name.toLower(), value});
            h->onHeaders(all);
        }
        h->onHead(status.toInt(), reply->rawHeader("Content-Type"));
        return true;
    };
    // The finished handler gets only a weak reference. A shared one would let the reply's
    // connection keep the exchange alive, and dropping the caller's handle would no longer cancel
    // anything.
    std::weak_ptr<QtExchange> weak = exchange;
    if (h->onUploadProgress)
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                         [h](qint64 sent, qint64 total) { h->onUploadProgress(sent, total); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [head] { head(); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, h, head] {
        if (head())
            h->onData(reply->readAll());
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, h, head, weak] {
        // Covers answers whose head or last bytes were not delivered by an earlier signal, so
        // onEnd stays the last call.
        const bool hadHead = head();
        if (hadHead && reply->bytesAvailable() > 0)
            h->onData(reply->readAll());
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QString error;
        // Qt reports a 404 as an error, but its head has already told the caller, so onEnd gets an
        // empty text. A 200 that breaks off in its body, or a connection that never got a head,
        // passes the error text on.
        if (reply->error() != QNetworkReply::NoError && (!hadHead || (status >= 200 && status < 300)))
            error = reply->errorString();
        // Has to come before onEnd: a caller that drops the exchange there would otherwise cancel
        // a reply that is already finished and due for deletion.
        if (auto alive = weak.lock())
            alive->released();
        // A reference of its own keeps the handlers alive for the last call, whatever the
        // disconnect below releases.
        const auto handlers = h;
        QObject::disconnect(reply, nullptr, nullptr, nullptr);
        reply->deleteLater();
        handlers->onEnd(error);
    });
    return exchange;
}

class QtNetPlugin final : public NetPlugin {
public:
    std::unique_ptr<HttpSession> createSession() override { return std::make_unique<QtSession>(); }
    std::unique_ptr<HttpSession> createPinnedSession(HttpPinnedSessionOptions options) override {
        return std::make_unique<QtSession>(std::move(options));
    }
    std::unique_ptr<HttpListener> createHttpListener(HttpListenerHandlers handlers) override {
        return makeQtHttpListener(std::move(handlers));
    }
    QStringList nonLoopbackIpv4Addresses() override { return localNonLoopbackIpv4Addresses(); }
    std::optional<HttpTlsIdentity> makeSelfSignedIdentity(const QString &commonName, QString *error) override {
        // The zd:: prefix picks the free function; the bare name would find this method and
        // recurse without end. The same holds for certificateFingerprint below.
        return zd::makeSelfSignedIdentity(commonName, error);
    }
    QString certificateFingerprint(const QByteArray &certificatePem) override {
        return zd::certificateFingerprint(certificatePem);
    }
    void checkImageUrl(const QUrl &url, int timeoutMs, qint64 maxBytes, std::function<void(bool)> done) override;
    void get(const QUrl &url, const HttpGetOptions &options,
             std::function<void(std::optional<QByteArray>)> done) override;
};

// Uses a client of its own for each check. The client is taken out of its unique_ptr because it
// must outlive this call; the finished handler deletes it together with the reply.
void QtNetPlugin::checkImageUrl(const QUrl &url, int timeoutMs, qint64 maxBytes, std::function<void(bool)> done) {
    QNetworkAccessManager *client = createPlatformHttpClient().release();
    QNetworkReply *reply = client->head(QNetworkRequest(url));
    // A whole-answer deadline: a server that accepts and then stays silent, or trickles
    // its headers, is cut off at the same time.
    QTimer::singleShot(timeoutMs, reply, [reply] {
        qCDebug(lcImageCheck) << "No answer in time";
        // The abort makes the reply emit finished, so a time-out takes the same way through
        // judge() as any other end and done is called from one place.
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, client, [reply, client, done, maxBytes] {
        const bool isImage = judge(*reply, maxBytes);
        reply->deleteLater();
        client->deleteLater();
        done(isImage);
    });
}

// Downloads into a shared Download that the signal handlers and timers all hold. head() checks the
// status, take() reads within the cap, and each way out goes through finish(), which calls done
// once. Failures are logged there and answered with no body.
void QtNetPlugin::get(const QUrl &url, const HttpGetOptions &options,
                      std::function<void(std::optional<QByteArray>)> done) {
    struct Download {
        std::unique_ptr<QNetworkAccessManager> client;
        QNetworkReply *reply = nullptr;
        QByteArray body;
        bool finished = false;
        bool headReceived = false;
        std::function<void(std::optional<QByteArray>)> done;
        QTimer responseTimer;
        QTimer overallTimer;
    };
    auto d = std::make_shared<Download>();
    d->done = std::move(done);
    d->client = createPlatformHttpClient();
    QNetworkRequest request(url);
    if (!options.userAgent.isEmpty())
        request.setRawHeader("User-Agent", options.userAgent);
    if (options.transferTimeoutMs > 0)
        request.setTransferTimeout(options.transferTimeoutMs);
    // Redirects may lead to another host, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    d->reply = d->client->get(request);
    const qint64 maxBytes = options.maxBytes;
    // Reads what has arrived, at most one byte past the cap; false when the cap is passed.
    auto take = [d, maxBytes] {
        // Asking for one byte past the cap is what reveals a body that is too long. With a cap of
        // 100 and 90 bytes held it reads at most 11; a total of 101 fails, while exactly 100
        // passes.
        d->body += maxBytes < 0 ? d->reply->readAll() : d->reply->read(maxBytes + 1 - d->body.size());
        return maxBytes < 0 || d->body.size() <= maxBytes;
    };
    // Ends the download once; the client and reply are released on the next turn of the loop.
    auto finish = [d](std::optional<QByteArray> result, const char *why) {
        if (d->finished)
            return;
        d->finished = true;
        d->responseTimer.stop();
        d->overallTimer.stop();
        if (why)
            qWarning("[ImageDownload] %s: %s", why, qPrintable(d->reply->url().toDisplayString(QUrl::RemoveQuery)));
        // The handlers hold the Download, which in turn owns the timers and the client, so they
        // keep one another alive until these disconnects break the ring. They also come before
        // abort(), whose finished signal would otherwise run the handler again.
        QObject::disconnect(d->reply, nullptr, nullptr, nullptr);
        QObject::disconnect(&d->responseTimer, nullptr, nullptr, nullptr);
        QObject::disconnect(&d->overallTimer, nullptr, nullptr, nullptr);
        d->reply->abort();
        d->reply->deleteLater();
        auto callback = std::move(d->done);
        // finish() may be running inside a signal of the reply, so the client behind it must not
        // be destroyed here. The captured pointer keeps the Download, timers included, until that
        // later turn.
        QTimer::singleShot(0, [d] { d->client.reset(); });
        callback(std::move(result));
    };
    // True means "carry on", also while no status is known; false means that finish() has already
    // been called for a status outside 2xx.
    auto head = [d, finish] {
        if (d->headReceived)
            return true;
        const QVariant status = d->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return true;
        d->headReceived = true;
        d->responseTimer.stop();
        const int code = status.toInt();
        if (code < 200 || code > 299) {
            finish(std::nullopt, "status outside 2xx");
            return false;
        }
        return true;
    };
    d->responseTimer.setSingleShot(true);
    d->overallTimer.setSingleShot(true);
    QObject::connect(&d->responseTimer, &QTimer::timeout, [finish] { finish(std::nullopt, "no response in time"); });
    QObject::connect(&d->overallTimer, &QTimer::timeout, [finish] { finish(std::nullopt, "download deadline passed"); });
    // This timer covers only the wait for the head, which stops it; the overall one runs on
    // through the body until finish().
    if (options.responseTimeoutMs > 0)
        d->responseTimer.start(options.responseTimeoutMs);
    if (options.overallTimeoutMs > 0)
        d->overallTimer.start(options.overallTimeoutMs);
    QObject::connect(d->reply, &QNetworkReply::metaDataChanged, [head] { head(); });
    QObject::connect(d->reply, &QNetworkReply::readyRead, [d, head, finish, take] {
        if (!head() || d->finished)
            return;
        if (!take())
            finish(std::nullopt, "body above the size cap");
    });
    QObject::connect(d->reply, &QNetworkReply::finished, [d, head, finish, take] {
        if (d->finished)
            return;
        // The status is judged before the transport error, so a 404 is logged as a status and not
        // as a failed transfer.
        if (!head() || d->finished)
            return;
        if (d->reply->error() != QNetworkReply::NoError) {
            qWarning("[ImageDownload] %s", qPrintable(d->reply->errorString()));
            finish(std::nullopt, "transfer failed");
            return;
        }
        // Picks up bytes that came after the last readyRead, and they count against the cap as
        // well.
        if (!take()) {
            finish(std::nullopt, "body above the size cap");
            return;
        }
        finish(std::move(d->body), nullptr);
    });
}

} // namespace

} // namespace zd

// C linkage keeps the exported symbol equal to ZD_NET_ENTRY_SYMBOL, the plain name by which the
// library's entry point is known.
extern "C" ZD_NET_EXPORT zd::NetPlugin *zd_net_plugin_create(int interfaceVersion, const zd::NetPluginHost *host) {
    // The plugin is used through virtual calls, so both sides must be built against the same
    // interface; another version gets null instead of an object with a different layout.
    if (interfaceVersion != ZD_NET_INTERFACE_VERSION)
        return nullptr;
    // Set before the plugin is first created, so the query is in place before any client is made
    // through it. A null host leaves the setting alone.
    if (host)
        zd::setHttpClientSandboxQuery(host->isMacSandbox);
    // One per process, never destroyed: requests may be answered while the process exits.
    static zd::NetPlugin *const plugin = new zd::QtNetPlugin;
    return plugin;
}
