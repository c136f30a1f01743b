/*
 * Maps the download limits onto the options of one httpGet call; the connect limit becomes the
 * transfer timeout, and the caller's callback is moved through unchanged.
 */
#include "core/media/image_download.h"

#include "core/http/net_plugin.h"

namespace zd {

void downloadUrlBytes(const QUrl &url, std::function<void(std::optional<QByteArray>)> done, ImageDownloadLimits limits) {
    HttpGetOptions options;
    options.userAgent = QByteArrayLiteral("daveruznotes");
    options.transferTimeoutMs = limits.connectTimeoutMs;
    options.responseTimeoutMs = limits.responseTimeoutMs;
    options.overallTimeoutMs = limits.overallTimeoutMs;
    options.maxBytes = limits.maxBytes;
    httpGet(url, options, std::move(done));
}

} // namespace zd
