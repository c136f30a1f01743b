#pragma once
// Pieces the three providers share: whole-body decoding by charset, JSON reading, the
// think-tag filter state and a line-by-line streamed request.
#include "core/ai/ai_http_client.h"
#include "core/ai/ai_types.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

namespace zd::ai_detail {

QString decodeBody(const QByteArray &body, const QByteArray &contentType);
// The body as a JSON value; raises std::runtime_error when it does not parse.
Json parseJson(const QByteArray &body, const QByteArray &contentType);
std::string utf8(const QString &s);
// Parses a JSON value from bytes; raises on a parse error.
Json parseView(QByteArrayView bytes);
QString qs(const Json &j);
// The text at key (empty when absent or not a text).
QString textAt(const Json &obj, const char *key);
qint64 intAt(const Json &obj, const char *key, qint64 fallback = 0);

// What a stream line handler asks for next.
enum class LineStep { next, done };

struct LineStreamSpec {
    AiHttpRequest request;
    QString timeoutMessage;
    // The error raised for a status other than 200, given the (capped) body.
    std::function<std::exception_ptr(int status, const QString &body)> onStatus;
    // Whether to read the body of a failed status (false: fail at once).
    bool readErrorBody = true;
    // One whole line; may push to the stream, or raise to fail it.
    std::function<LineStep(QByteArrayView line, AiTextStream &out)> onLine;
    // Called at the normal end of the body (after the last line).
    std::function<void()> onBodyEnd;
};

std::shared_ptr<AiTextStream> openLineStream(const std::shared_ptr<AiHttpClient> &client, LineStreamSpec spec);

// Raises an AiProviderException for a transport failure of a whole-response request.
void raiseForTransport(const AiHttpResponse &response, const QString &timeoutMessage);

} // namespace zd::ai_detail
