#pragma once
// Downloads the body of a pasted image address into memory: a GET with the product's
// User-Agent, at most 10 s to connect (and between chunks), 30 s to the response head, an
// overall deadline, and a 50 MiB cap applied while reading.
#include <QByteArray>
#include <QUrl>

#include <functional>
#include <optional>

namespace zd {

struct ImageDownloadLimits {
    int connectTimeoutMs = 10'000;
    int responseTimeoutMs = 30'000;
    int overallTimeoutMs = 120'000;
    qint64 maxBytes = 50ll * 1024 * 1024;
};

// Answers once, on the caller's thread: the body, or none after a time-out, a status outside
// 200–299, a body above the cap, or a transfer error (logged).
void downloadUrlBytes(const QUrl &url, std::function<void(std::optional<QByteArray>)> done,
                      ImageDownloadLimits limits = {});

} // namespace zd
