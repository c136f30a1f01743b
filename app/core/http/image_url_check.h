#pragma once
// The editor's check whether a web address typed alone on a line serves an image. It asks
// with HEAD, so no body is ever downloaded, gives up after a time-out and refuses images
// announced as larger than a cap. The application hands it to the editor state.
#include <QUrl>
#include <functional>

namespace zd {

// Answers through the callback, once, on the caller's thread.
using ImageUrlCheck = std::function<void(const QUrl &url, std::function<void(bool isImage)> done)>;

struct ImageUrlCheckOptions {
    // No answer within this time counts as "not an image".
    int timeoutMs = 5000;
    // An image whose announced Content-Length exceeds this counts as "not an image".
    qint64 maxBytes = 20 * 1024 * 1024;
};

// True for an http(s) address answering HEAD with a 2xx status, a content type starting
// with "image/" and no Content-Length above the cap; false for everything else, failures
// included. Each check goes through the network library (net_plugin.h); without it the
// answer is false and the reason is logged.
ImageUrlCheck httpImageUrlCheck(ImageUrlCheckOptions options = {});

} // namespace zd
