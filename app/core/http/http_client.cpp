/*
 * Chooses a client on each call from a process-wide sandbox query and a per-thread override, so a
 * factory installed on one thread does not affect another.
 */
#include "core/http/http_client.h"

#include <atomic>

namespace zd {

namespace {

thread_local HttpClientFactory currentOverride;
std::atomic<bool (*)()> sandboxQuery{nullptr};

// Linux has no native URL loading service to stand for the sandboxed client.
std::unique_ptr<QNetworkAccessManager> createNativeHttpClient() { return nullptr; }

} // namespace

void setHttpClientSandboxQuery(bool (*isMacSandbox)()) { sandboxQuery = isMacSandbox; }

std::unique_ptr<QNetworkAccessManager> createPlatformHttpClient() {
    // Loaded once, so the pointer tested is the pointer called.
    if (auto query = sandboxQuery.load(); query && query()) {
        if (auto native = createNativeHttpClient())
            return native;
    }
    if (currentOverride)
        return currentOverride();
    return std::make_unique<QNetworkAccessManager>();
}

// The previous factory is kept for the destructor, so nested overrides must end in reverse order,
// on the same thread.
HttpClientOverride::HttpClientOverride(HttpClientFactory factory) : m_previous(std::move(currentOverride)) {
    currentOverride = std::move(factory);
}

HttpClientOverride::~HttpClientOverride() { currentOverride = std::move(m_previous); }

} // namespace zd
