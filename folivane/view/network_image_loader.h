#pragma once

#include "folivane/layout/block_components.h"

#include <QCache>
#include <QNetworkAccessManager>
#include <QPointer>

#include <map>
#include <vector>

namespace folivane {

// Fetches images over HTTP(S) (local files as the default loader does), keeps recent ones
// in memory and answers every waiting component when one arrives.
class NetworkImageLoader : public ImageLoader {
public:
    NetworkImageLoader();
    void load(const QUrl &url, std::function<void(const QImage &)> done) override;

private:
    // Created on first use as a child of the application, so it goes before the application.
    QPointer<QNetworkAccessManager> m_network;
    QCache<QUrl, QImage> m_cache{64};
    std::map<QUrl, std::vector<std::function<void(const QImage &)>>> m_waiting;
};

} // namespace folivane
