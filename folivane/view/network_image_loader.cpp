/*
 * Serves web images from a cache or through an injected transfer and leaves other schemes to the
 * base loader. Requests for one address share a transfer: each adds its callback to the waiting
 * list, and only the first on the list starts the fetch.
 */
#include "folivane/view/network_image_loader.h"

#include <QDebug>

namespace folivane {

NetworkImageLoader::NetworkImageLoader(Fetch fetch) : m_fetch(std::move(fetch)) {}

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
    if (!m_fetch) {
        qWarning("[Images] No network access to load %s", qPrintable(url.toDisplayString(QUrl::RemoveQuery)));
        done(QImage());
        return;
    }
    auto &waiting = m_waiting[url];
    waiting.push_back(std::move(done));
    if (waiting.size() > 1) return;
    m_fetch(url, [this, alive = std::weak_ptr<bool>(m_alive), url](std::optional<QByteArray> body) {
        if (alive.expired()) return;
        QImage image;
        if (body) image.loadFromData(*body);
        if (!image.isNull()) m_cache.insert(url, new QImage(image));
        // The list leaves the map before the calls, so a callback that loads this address again
        // starts a new one.
        auto callbacks = std::move(m_waiting[url]);
        m_waiting.erase(url);
        for (auto &callback : callbacks) callback(image);
    });
}

} // namespace folivane
