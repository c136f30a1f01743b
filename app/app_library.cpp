// The one symbol libzodozad_app.so exports: the host calls it after loading the library.
#include "abi/zd_host_abi.h"
#include "core/diagram/web_plugin.h"
#include "core/http/net_plugin.h"
#include "folivane/view/network_image_loader.h"
#include "main/startup/app_main.h"

#include <QStringList>

extern "C" __attribute__((visibility("default"))) int zd_app_main(const ZdHostApi *host, int argc,
                                                                  const char *const *argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromUtf8(argv[i]);
    // Web images in the editor come through the network library, loaded on the first one.
    folivane::ImageLoader::setInstance(std::make_shared<folivane::NetworkImageLoader>(
        [](const QUrl &url, std::function<void(std::optional<QByteArray>)> done) {
            zd::httpGet(url, zd::HttpGetOptions{}, std::move(done));
        }));
    // Diagrams render in a hidden web page first.
    zd::registerWebViewDiagramBackend();
    return zd::appMain(host, args);
}
