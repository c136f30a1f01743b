#pragma once
// An HTTPS server on loopback for tests of certificate checks.
#include "core/http/net_plugin.h"

#include <QString>

#include <memory>

namespace zd::test {

// An HTTPS server with a self-signed certificate, as a home server often has: it answers
// every request with 200 and counts the requests that reached it.
class SelfSignedServer {
public:
    bool start(QString *error) {
        NetPlugin *plugin = netPlugin(error);
        if (!plugin)
            return false;
        const std::optional<HttpTlsIdentity> identity = plugin->makeSelfSignedIdentity(QStringLiteral("127.0.0.1"), error);
        if (!identity)
            return false;
        HttpListenerHandlers handlers;
        handlers.onHead = [](const HttpServerRequestHead &, const std::shared_ptr<HttpServerResponse> &) {
            return qint64(1 << 20);
        };
        handlers.onRequest = [this](const HttpServerRequestHead &head, const QByteArray &,
                                    const std::shared_ptr<HttpServerResponse> &response) {
            ++served;
            response->send(head.tls ? 200 : 500, {{"Content-Type", "text/plain"}}, "hello");
        };
        m_listener = plugin->createHttpListener(std::move(handlers));
        return m_listener->listen(QStringLiteral("127.0.0.1"), 0, identity, error);
    }
    QString url() const { return QStringLiteral("https://127.0.0.1:%1/dav/").arg(m_listener->port()); }
    int served = 0;

private:
    std::unique_ptr<HttpListener> m_listener;
};

} // namespace zd::test
