#pragma once
// The error kinds that cross the sync client interface. Callers tell them apart by type;
// two outcomes of an HttpError are recognised by its text: "412" (a refused conditional
// index write) and "404" (a file that is not on the remote).
#include "utils/errors.h"

#include <chrono>
#include <exception>

namespace zd::sync {

// The remote refused the credentials or the session.
class AuthRequired : public ZdError {
public:
    using ZdError::ZdError;
};

// A status the operation does not accept, a refused conditional write, a missing file.
class HttpError : public ZdError {
public:
    using ZdError::ZdError;
};

// A conditional write was refused (412): the remote file is no longer the version the writer
// read, or a new file found one already there. Nothing was written; its text holds "412".
class PreconditionFailed : public HttpError {
public:
    using HttpError::HttpError;
};

// No progress within the time limit.
class TimeoutError : public ZdError {
public:
    TimeoutError(const QString &message, std::chrono::milliseconds limit) : ZdError(message), m_limit(limit) {}
    std::chrono::milliseconds limit() const { return m_limit; }

private:
    std::chrono::milliseconds m_limit;
};

// No connection was made, or it broke, at the socket level.
class SocketError : public ZdError {
public:
    using ZdError::ZdError;
};

// A failure the platform HTTP client reported itself (closed early, aborted).
class ClientConnectionError : public ZdError {
public:
    using ZdError::ZdError;
};

// A failure with a readable message that no other kind describes.
class MessageError : public ZdError {
public:
    using ZdError::ZdError;
};

// A downloaded file whose bytes do not hash to what the catalogue row promised: the local
// file was left as it was and the path waits for a later round.
class DownloadMismatch : public MessageError {
public:
    using MessageError::MessageError;
};

// The round's service was disposed (its vault closed or switched, sync stopped) while the
// round waited: it ends at once and writes nothing more.
class SyncStopped : public ZdError {
public:
    using ZdError::ZdError;
};

// Whether the text names one of the connection drops that mean "unreachable".
bool looksLikeConnectionDrop(const QString &text);
// Whether the failure means the remote cannot be reached (shown as offline, not failed).
bool isTransportUnreachableError(const std::exception &error);
bool isTransportUnreachableError(const std::exception_ptr &error);

// The two outcomes callers recognise by the text of an HttpError.
bool isPreconditionFailed(const std::exception &error);
bool isNotFound(const std::exception &error);

} // namespace zd::sync
