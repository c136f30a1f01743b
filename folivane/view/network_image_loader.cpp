#include "folivane/view/network_image_loader.h"

#include <QCoreApplication>
#include <QNetworkReply>

namespace folivane {

NetworkImageLoader::NetworkImageLoader() = default;

void NetworkImageLoader::load(const QUrl &url, std::function<void(const QImage &)> done) {
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        ImageLoader::load(url, std::move(done));
        return;
    }
    if (QImage *cached = m_cache.object(url)) {
        done(*cached);
        return;
    }
    auto &waiting = m_waiting[url];
    waiting.push_back(std::move(done));
    if (waiting.size() > 1) return;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (!m_network) m_network = new QNetworkAccessManager(QCoreApplication::instance());
    QNetworkReply *reply = m_network->get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, url] {
        reply->deleteLater();
        QImage image;
        if (reply->error() == QNetworkReply::NoError) image.loadFromData(reply->readAll());
        if (!image.isNull()) m_cache.insert(url, new QImage(image));
        auto callbacks = std::move(m_waiting[url]);
        m_waiting.erase(url);
        for (auto &callback : callbacks) callback(image);
    });
}

} // namespace folivane
