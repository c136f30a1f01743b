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

struct JsonText;

// What the lines of a stream show: the text a line adds is pushed to the stream as one
// piece once the line is done, or earlier, before anything that must come after it (usage,
// an error). Its buffer is reused while listeners do not keep the pieces.
class StreamOutput {
public:
    // Appended to by the line handler.
    QString &text() { return m_text; }
    // A buffer the handler may use for the text of one line (kept to be reused).
    QString &scratch() { return m_scratch; }
    // Pushes what is gathered; false when the stream is closed (its listener may cancel it).
    bool flush();

private:
    friend struct LineStreamState;
    AiTextStream *m_stream = nullptr;
    QString m_text;
    QString m_scratch;
};

// The think-tag filter over the pieces of one answer: text inside <think>...</think> is
// dropped, and a tag's beginning at the end of a piece is held back until the next one.
class ThinkTagFilter {
public:
    ThinkTagFilter() = default;
    ThinkTagFilter(bool inThink, QString pending) : m_inThink(inThink), m_pending(std::move(pending)) {}
    // Appends what `piece` shows to `out`.
    void feed(QStringView piece, QString &out);
    bool inThink() const { return m_inThink; }
    const QString &pending() const { return m_pending; }
    // Outside a think block with nothing held back: a piece without "<" shows as it is.
    bool idle() const { return !m_inThink && m_pending.isEmpty(); }
    // Whether `piece` would show as it is: idle, and no tag or tag's beginning in it.
    bool passesUnchanged(QStringView piece) const;

private:
    bool m_inThink = false;
    QString m_pending;
    // The held-back text joined with the next piece; kept to be reused.
    QString m_joined;
};

// Appends a streamed text value to `out` through the filter; the value is decoded once,
// straight into `out`.
void showText(const JsonText &value, ThinkTagFilter &filter, StreamOutput &out);

struct LineStreamSpec {
    AiHttpRequest request;
    QString timeoutMessage;
    // The error raised for a status other than 200, given the (capped) body.
    std::function<std::exception_ptr(int status, const QString &body)> onStatus;
    // Whether to read the body of a failed status (false: fail at once).
    bool readErrorBody = true;
    // One whole line, never an empty one; may add to what the stream shows, or raise to fail it.
    std::function<LineStep(QByteArrayView line, StreamOutput &out)> onLine;
    // Called at the normal end of the body (after the last line).
    std::function<void()> onBodyEnd;
};

std::shared_ptr<AiTextStream> openLineStream(const std::shared_ptr<AiHttpClient> &client, LineStreamSpec spec);

// Raises an AiProviderException for a transport failure of a whole-response request.
void raiseForTransport(const AiHttpResponse &response, const QString &timeoutMessage);

} // namespace zd::ai_detail
