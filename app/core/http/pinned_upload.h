#pragma once
// A large request body to a server trusted by its certificate, written straight to one TLS
// socket on the caller's thread. The general client hands a body to its worker thread in
// small copied pieces, one thread hop each; a package of tens of megabytes is better written
// to the socket whole, as any TLS writer would.
#include "core/http/net_plugin.h"

#include <memory>

namespace zd {

// Bodies at least this large go through `startPinnedUpload`.
inline constexpr qsizetype kPinnedUploadMinBytes = 1024 * 1024;

// One HTTP/1.1 exchange on a new connection that closes after the answer. The answer is
// handed over as `HttpSession::exchange` hands it (head, data, end).
std::shared_ptr<HttpExchange> startPinnedUpload(const HttpExchangeRequest &request, HttpExchangeHandlers handlers,
                                                const HttpPinnedSessionOptions &options);

} // namespace zd
