#include "core/http/image_url_check.h"

#include "core/http/http_client.h"

#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace zd {

namespace {

Q_LOGGING_CATEGORY(lcImageCheck, "zd.http.imagecheck")

bool judge(QNetworkReply &reply, qint64 maxBytes) {
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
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
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > maxBytes) {
        qCDebug(lcImageCheck) << "Image is larger than" << maxBytes << "bytes:" << length.toLongLong();
        return false;
    }
    return true;
}

} // namespace

ImageUrlCheck httpImageUrlCheck(ImageUrlCheckOptions options) {
    return [options](const QUrl &url, std::function<void(bool)> done) {
        const QString scheme = url.scheme().toLower();
        if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) {
            qCDebug(lcImageCheck) << "Not a web address:" << url.scheme();
            done(false);
            return;
        }
        QNetworkAccessManager *client = createPlatformHttpClient().release();
        QNetworkReply *reply = client->head(QNetworkRequest(url));
        // A whole-answer deadline: a server that accepts and then stays silent, or trickles
        // its headers, is cut off at the same time.
        QTimer::singleShot(options.timeoutMs, reply, [reply] {
            qCDebug(lcImageCheck) << "No answer in time";
            reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::finished, client, [reply, client, done, maxBytes = options.maxBytes] {
            const bool isImage = judge(*reply, maxBytes);
            reply->deleteLater();
            client->deleteLater();
            done(isImage);
        });
    };
}

} // namespace zd
