#pragma once

#include "folivane/layout/block_components.h"

#include <QByteArray>
#include <QCache>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace folivane {

// Fetches images over HTTP(S) (local files as the default loader does), keeps recent ones
// in memory and answers every waiting component when one arrives. The transfer itself is
// the application's `Fetch`, so the editor does not bring a network stack with it; without
// one, web images stay empty and a warning is logged.
class NetworkImageLoader : public ImageLoader {
public:
    // Answers once, later, with the body of a web address or none when it cannot be had.
    using Fetch = std::function<void(const QUrl &url, std::function<void(std::optional<QByteArray>)> done)>;

    explicit NetworkImageLoader(Fetch fetch = {});
    void load(const QUrl &url, std::function<void(const QImage &)> done) override;

private:
    Fetch m_fetch;
    // Answers arriving after the loader is gone find this expired.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QCache<QUrl, QImage> m_cache{64};
    std::map<QUrl, std::vector<std::function<void(const QImage &)>>> m_waiting;
};

} // namespace folivane
