#include "core/media/image_download.h"

#include "core/http/http_client.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

namespace zd {

void downloadUrlBytes(const QUrl &url, std::function<void(std::optional<QByteArray>)> done, ImageDownloadLimits limits) {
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
    request.setRawHeader("User-Agent", "daveruznotes");
    request.setTransferTimeout(limits.connectTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    d->reply = d->client->get(request);
    // Ends the download once; the client and reply are released on the next turn of the loop.
    auto finish = [d](std::optional<QByteArray> result, const char *why) {
        if (d->finished)
            return;
        d->finished = true;
        d->responseTimer.stop();
        d->overallTimer.stop();
        if (why)
            qWarning("[ImageDownload] %s: %s", why, qPrintable(d->reply->url().toDisplayString(QUrl::RemoveQuery)));
        QObject::disconnect(d->reply, nullptr, nullptr, nullptr);
        QObject::disconnect(&d->responseTimer, nullptr, nullptr, nullptr);
        QObject::disconnect(&d->overallTimer, nullptr, nullptr, nullptr);
        d->reply->abort();
        d->reply->deleteLater();
        auto callback = std::move(d->done);
        QTimer::singleShot(0, [d] { d->client.reset(); });
        callback(std::move(result));
    };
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
    d->responseTimer.start(limits.responseTimeoutMs);
    d->overallTimer.start(limits.overallTimeoutMs);
    QObject::connect(d->reply, &QNetworkReply::metaDataChanged, [head] { head(); });
    QObject::connect(d->reply, &QNetworkReply::readyRead, [d, head, finish, limits] {
        if (!head() || d->finished)
            return;
        d->body += d->reply->read(limits.maxBytes + 1 - d->body.size());
        if (d->body.size() > limits.maxBytes)
            finish(std::nullopt, "body above the size cap");
    });
    QObject::connect(d->reply, &QNetworkReply::finished, [d, head, finish, limits] {
        if (d->finished)
            return;
        if (!head() || d->finished)
            return;
        if (d->reply->error() != QNetworkReply::NoError) {
            qWarning("[ImageDownload] %s", qPrintable(d->reply->errorString()));
            finish(std::nullopt, "transfer failed");
            return;
        }
        d->body += d->reply->read(limits.maxBytes + 1 - d->body.size());
        if (d->body.size() > limits.maxBytes) {
            finish(std::nullopt, "body above the size cap");
            return;
        }
        finish(std::move(d->body), nullptr);
    });
}

} // namespace zd
