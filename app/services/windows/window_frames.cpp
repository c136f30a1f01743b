#include "services/windows/window_frames.h"

#include <QDataStream>
#include <QIODevice>
#include <QMetaType>
#include <QtEndian>

namespace zd::window_frames {

namespace {

constexpr quint32 kMagic = 0x5A445731; // "ZDW1"

QDataStream &configure(QDataStream &s) {
    s.setVersion(QDataStream::Qt_6_4);
    return s;
}

// The stream after the magic and kind, when the payload is a window frame of `kind`.
bool openAs(QDataStream &s, Kind kind) {
    configure(s);
    quint32 magic = 0;
    quint8 named = 0;
    s >> magic >> named;
    return s.status() == QDataStream::Ok && magic == kMagic && named == static_cast<quint8>(kind);
}

// Checks the plain values of an encoded call or reply as they lie in the bytes, before Qt
// reads them: only the plain kinds, no count beyond what the bytes left can hold, and no
// nesting deeper than a note document may have. Qt's reader would otherwise reserve room for
// whatever count a frame announces (a few bytes asking for gigabytes), build any type a frame
// names and recurse as deep as the nesting goes.
class PlainScan {
public:
    explicit PlainScan(const QByteArray &bytes)
        : m_at(reinterpret_cast<const uchar *>(bytes.constData())), m_left(bytes.size()) {}

    bool call() {
        quint32 magic = 0;
        return u32(magic) && text() && map(1);
    }
    bool reply() {
        quint32 magic = 0;
        if (!u32(magic) || m_left < 1)
            return false;
        const uchar kind = *m_at;
        skip(1);
        switch (kind) {
        case 0: return value(1);
        case 1: return text() && text();
        default: return true; // the codec refuses other kinds itself
        }
    }

private:
    static constexpr int kMaxDepth = 600;
    static constexpr qsizetype kSmallestValue = 5; // type and null flag
    static constexpr qsizetype kSmallestEntry = 4 + kSmallestValue;

    bool skip(qsizetype n) {
        if (n < 0 || n > m_left)
            return false;
        m_at += n;
        m_left -= n;
        return true;
    }
    bool u32(quint32 &out) {
        if (m_left < 4)
            return false;
        out = qFromBigEndian<quint32>(m_at);
        return skip(4);
    }
    // A QByteArray: a length (all ones for a null one) and that many bytes.
    bool bytes() {
        quint32 length = 0;
        if (!u32(length))
            return false;
        return length == 0xffffffffu || skip(qsizetype(length));
    }
    // A QString: the same, in UTF-16. Qt takes an odd length as damage but goes on reading the
    // stream right after it, so from there it would read other values than the ones checked
    // here; such a string is refused.
    bool text() {
        quint32 length = 0;
        if (!u32(length))
            return false;
        return length == 0xffffffffu || (length % 2 == 0 && skip(qsizetype(length)));
    }
    bool map(int depth) {
        quint32 count = 0;
        if (depth > kMaxDepth || !u32(count) || qsizetype(count) > m_left / kSmallestEntry)
            return false;
        for (quint32 i = 0; i < count; ++i)
            if (!text() || !value(depth + 1))
                return false;
        return true;
    }
    bool list(int depth) {
        quint32 count = 0;
        if (depth > kMaxDepth || !u32(count) || qsizetype(count) > m_left / kSmallestValue)
            return false;
        for (quint32 i = 0; i < count; ++i)
            if (!value(depth + 1))
                return false;
        return true;
    }
    bool value(int depth) {
        quint32 type = 0;
        if (!u32(type) || !skip(1))
            return false;
        switch (type) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr: return true;
        case QMetaType::Bool: return skip(1);
        case QMetaType::Int:
        case QMetaType::UInt: return skip(4);
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double: return skip(8);
        case QMetaType::QString: return text();
        case QMetaType::QByteArray: return bytes();
        case QMetaType::QVariantList: return list(depth);
        case QMetaType::QVariantMap: return map(depth);
        default: return false; // not a plain value
        }
    }

    const uchar *m_at;
    qsizetype m_left;
};

} // namespace

std::optional<QByteArray> takeFrame(QByteArray &buffer, bool *tooLarge) {
    *tooLarge = false;
    if (buffer.size() < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    if (length > kMaxFrame) {
        *tooLarge = true;
        return std::nullopt;
    }
    if (buffer.size() < 4 + static_cast<qsizetype>(length))
        return std::nullopt;
    QByteArray payload = buffer.mid(4, length);
    buffer.remove(0, 4 + length);
    return payload;
}

QByteArray frame(const QByteArray &payload) {
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(static_cast<quint32>(payload.size()), out.data());
    out.append(payload);
    return out;
}

std::optional<quint8> kindOf(const QByteArray &payload) {
    QDataStream s(payload);
    configure(s);
    quint32 magic = 0;
    quint8 kind = 0;
    s >> magic >> kind;
    if (s.status() != QDataStream::Ok || magic != kMagic)
        return std::nullopt;
    return kind;
}

std::optional<Hello> decodeHello(const QByteArray &payload) {
    QDataStream s(payload);
    if (!openAs(s, Kind::Hello))
        return std::nullopt;
    Hello hello;
    s >> hello.windowId >> hello.secret;
    if (s.status() != QDataStream::Ok)
        return std::nullopt;
    return hello;
}

namespace {

// A call or reply frame: its request id and body, the body checked before it is read.
template <class Decoded>
std::optional<std::pair<quint64, Decoded>> decodeFramed(const QByteArray &payload, Kind kind, bool (PlainScan::*plain)(),
                                                        std::optional<Decoded> (*decode)(const QByteArray &)) {
    QDataStream s(payload);
    if (!openAs(s, kind))
        return std::nullopt;
    quint64 requestId = 0;
    QByteArray body;
    s >> requestId >> body;
    if (s.status() != QDataStream::Ok)
        return std::nullopt;
    PlainScan scan(body);
    if (!(scan.*plain)())
        return std::nullopt;
    std::optional<Decoded> decoded = decode(body);
    if (!decoded)
        return std::nullopt;
    return std::pair{requestId, std::move(*decoded)};
}

} // namespace

std::optional<std::pair<quint64, channel::MethodCall>> decodeCall(const QByteArray &payload) {
    return decodeFramed<channel::MethodCall>(payload, Kind::Call, &PlainScan::call, &channel::decodeCall);
}

std::optional<std::pair<quint64, channel::Reply>> decodeReply(const QByteArray &payload) {
    return decodeFramed<channel::Reply>(payload, Kind::Reply, &PlainScan::reply, &channel::decodeReply);
}

QByteArray encodeHello(qint64 windowId, const QByteArray &secret) {
    QByteArray payload;
    QDataStream s(&payload, QIODevice::WriteOnly);
    configure(s) << kMagic << static_cast<quint8>(Kind::Hello) << windowId << secret;
    return payload;
}

QByteArray encodeWelcome() {
    QByteArray payload;
    QDataStream s(&payload, QIODevice::WriteOnly);
    configure(s) << kMagic << static_cast<quint8>(Kind::Welcome);
    return payload;
}

QByteArray encodeCall(quint64 requestId, const channel::MethodCall &call) {
    QByteArray payload;
    QDataStream s(&payload, QIODevice::WriteOnly);
    configure(s) << kMagic << static_cast<quint8>(Kind::Call) << requestId << channel::encodeCall(call);
    return payload;
}

QByteArray encodeReply(quint64 requestId, const channel::Reply &reply) {
    QByteArray payload;
    QDataStream s(&payload, QIODevice::WriteOnly);
    configure(s) << kMagic << static_cast<quint8>(Kind::Reply) << requestId << channel::encodeReply(reply);
    return payload;
}

} // namespace zd::window_frames
