// Fuzz entry point: the bytes a window's socket delivers. They are cut into frames as a
// connection cuts them and every payload is read as each kind of frame (hello, welcome, call,
// reply). A frame that reads writes back to a frame that reads the same, a frame is only
// ever read as the kind it names, and what a call or reply carries is plain values alone.
// The same bytes are read as the message bus file the windows share: a message that reads
// writes back to the same JSON.
#include "services/windows/window_bus.h"
#include "services/windows/window_frames.h"

#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace zd;

namespace {

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "window frames: %s\n", what);
    std::abort();
}

bool named(const QByteArray &payload, window_frames::Kind kind) {
    return window_frames::kindOf(payload) == static_cast<quint8>(kind);
}

void readPayload(const QByteArray &payload) {
    using window_frames::Kind;
    if (const auto hello = window_frames::decodeHello(payload)) {
        if (!named(payload, Kind::Hello))
            fail("a hello read from another kind");
        const auto again = window_frames::decodeHello(window_frames::encodeHello(hello->windowId, hello->secret));
        if (!again || again->windowId != hello->windowId || again->secret != hello->secret)
            fail("a hello does not write back");
    }
    if (const auto call = window_frames::decodeCall(payload)) {
        if (!named(payload, Kind::Call))
            fail("a call read from another kind");
        if (!channel::isPlainValue(QVariant(call->second.arguments)))
            fail("a call carries a value that is not plain");
        // Bytes, not values, are compared: a NaN is not equal to itself.
        const QByteArray written = window_frames::encodeCall(call->first, call->second);
        const auto again = window_frames::decodeCall(written);
        if (!again || again->first != call->first || again->second.method != call->second.method ||
            window_frames::encodeCall(again->first, again->second) != written)
            fail("a call does not write back");
    }
    if (const auto reply = window_frames::decodeReply(payload)) {
        if (!named(payload, Kind::Reply))
            fail("a reply read from another kind");
        if (!channel::isPlainValue(reply->second.value))
            fail("a reply carries a value that is not plain");
        const QByteArray written = window_frames::encodeReply(reply->first, reply->second);
        const auto again = window_frames::decodeReply(written);
        if (!again || again->first != reply->first || again->second.kind != reply->second.kind ||
            window_frames::encodeReply(again->first, again->second) != written)
            fail("a reply does not write back");
    }
}

void readBusFile(const QByteArray &bytes) {
    const std::optional<Json> list = parseJson(bytes);
    if (!list || !list->is_array())
        return;
    for (const Json &element : *list) {
        const std::optional<WindowMessage> message = WindowMessage::fromJson(element);
        if (!message)
            continue;
        const Json written = message->toJson();
        const std::optional<WindowMessage> again = WindowMessage::fromJson(written);
        if (!again || dumpJson(again->toJson()) != dumpJson(written))
            fail("a bus message does not write back");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    QByteArray buffer(reinterpret_cast<const char *>(data), qsizetype(size));
    for (;;) {
        const qsizetype before = buffer.size();
        bool tooLarge = false;
        const std::optional<QByteArray> payload = window_frames::takeFrame(buffer, &tooLarge);
        if (tooLarge || !payload) {
            if (buffer.size() != before)
                fail("a frame that was not whole was taken");
            break;
        }
        if (buffer.size() != before - 4 - payload->size())
            fail("a frame took more or less than it announced");
        readPayload(*payload);
    }
    // The bytes as one payload too, as a connection that framed them already would read them.
    readPayload(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    readBusFile(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
