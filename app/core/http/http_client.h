#pragma once
// The HTTP client the WebDAV client and the AI report sender use. Every client has the
// same request interface (QNetworkAccessManager, awaited through QCoro::Network).
#include <QNetworkAccessManager>
#include <functional>
#include <memory>

namespace zd {

using HttpClientFactory = std::function<std::unique_ptr<QNetworkAccessManager>()>;

// The client for this platform: the native URL loading service inside the macOS sandbox
// (absent on Linux), else the client installed by an `HttpClientOverride`, else the
// default client.
std::unique_ptr<QNetworkAccessManager> createPlatformHttpClient();

// Installs a client factory on the current thread while it lives (tests, overrides).
class HttpClientOverride {
public:
    explicit HttpClientOverride(HttpClientFactory factory);
    ~HttpClientOverride();
    HttpClientOverride(const HttpClientOverride &) = delete;
    HttpClientOverride &operator=(const HttpClientOverride &) = delete;

private:
    HttpClientFactory m_previous;
};

} // namespace zd
