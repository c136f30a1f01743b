/*
 * Filters addresses by scheme and passes web ones to the network plugin; a rejected scheme or a
 * missing plugin calls done(false) before the check returns, whereas the plugin answers later.
 */
#include "core/http/image_url_check.h"

#include "core/http/net_plugin.h"

#include <QLoggingCategory>

namespace zd {

namespace {

Q_LOGGING_CATEGORY(lcImageCheck, "zd.http.imagecheck")

} // namespace

ImageUrlCheck httpImageUrlCheck(ImageUrlCheckOptions options) {
    // The options are captured by value, so the returned check does not depend on this call's
    // argument.
    return [options](const QUrl &url, std::function<void(bool)> done) {
        const QString scheme = url.scheme().toLower();
        if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) {
            qCDebug(lcImageCheck) << "Not a web address:" << url.scheme();
            done(false);
            return;
        }
        NetPlugin *plugin = netPlugin();
        if (!plugin) {
            // netPlugin() has logged why.
            done(false);
            return;
        }
        plugin->checkImageUrl(url, options.timeoutMs, options.maxBytes, std::move(done));
    };
}

} // namespace zd
