#pragma once
// The HTTP client the WebDAV client and the AI report sender use. Every client has the
// same request interface (QNetworkAccessManager, awaited through QCoro::Network).
// Part of the network library (libzodozad_net.so): only code inside it, and tests linking
// it, use this header; App reaches the network through net_plugin.h.
#include <QNetworkAccessManager>
#include <functional>
#include <memory>

#define ZD_NET_EXPORT __attribute__((visibility("default")))

namespace zd {

using HttpClientFactory = std::function<std::unique_ptr<QNetworkAccessManager>()>;

// The client for this platform: the native URL loading service inside the macOS sandbox
// (absent on Linux), else the client installed by an `HttpClientOverride`, else the
// default client.
ZD_NET_EXPORT std::unique_ptr<QNetworkAccessManager> createPlatformHttpClient();

// Installs a client factory on the current thread while it lives (tests, overrides).
class ZD_NET_EXPORT HttpClientOverride {
public:
    explicit HttpClientOverride(HttpClientFactory factory);
    ~HttpClientOverride();
    HttpClientOverride(const HttpClientOverride &) = delete;
    HttpClientOverride &operator=(const HttpClientOverride &) = delete;

private:
    HttpClientFactory m_previous;
};

// Set by the library's entry point: how to learn whether the process runs sandboxed.
void setHttpClientSandboxQuery(bool (*isMacSandbox)());

} // namespace zd
