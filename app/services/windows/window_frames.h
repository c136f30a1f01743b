#pragma once
// The frames two windows exchange on their socket: a big-endian length and a payload that
// names its kind: a hello (the caller's window id and session secret), a welcome, a call or
// a reply (a request id and the host channels' encoded call or reply). Reading them is kept
// apart from the sockets, so any bytes can be checked against it.
#include "abi/message_codec.h"

#include <QByteArray>
#include <QtGlobal>

#include <optional>
#include <utility>

namespace zd::window_frames {

constexpr quint32 kMaxFrame = 512u * 1024u * 1024u;

enum class Kind : quint8 { Hello = 1, Welcome = 2, Call = 3, Reply = 4 };

struct Hello {
    qint64 windowId = -1;
    QByteArray secret;
};

// The payload of the next whole frame at the front of `buffer`, taken off it; none while the
// buffer holds no whole frame yet, and none with `tooLarge` set (nothing taken) for a frame
// announced above kMaxFrame.
std::optional<QByteArray> takeFrame(QByteArray &buffer, bool *tooLarge);
// The length prefix and payload of one frame.
QByteArray frame(const QByteArray &payload);

// The kind a payload names; none when it is not a window frame at all.
std::optional<quint8> kindOf(const QByteArray &payload);
// Each none unless the payload is a window frame of that kind, whole; a call or reply also
// only when it carries plain values alone (as the host channels' codec names them), counts
// its bytes can hold and nesting no deeper than 600 levels.
std::optional<Hello> decodeHello(const QByteArray &payload);
std::optional<std::pair<quint64, channel::MethodCall>> decodeCall(const QByteArray &payload);
std::optional<std::pair<quint64, channel::Reply>> decodeReply(const QByteArray &payload);

QByteArray encodeHello(qint64 windowId, const QByteArray &secret);
QByteArray encodeWelcome();
QByteArray encodeCall(quint64 requestId, const channel::MethodCall &call);
QByteArray encodeReply(quint64 requestId, const channel::Reply &reply);

} // namespace zd::window_frames
