/*
 * Writes calls and replies as a marker number followed by their fields, and reads them back only
 * when the whole buffer fits that layout. The order of fields in each encoder must equal the order
 * in its decoder, as nothing in the bytes names them. A failed decode yields nullopt, not a partly
 * filled message.
 */
#include "abi/message_codec.h"

#include <QDataStream>
#include <QIODevice>

namespace zd::channel {
namespace {

constexpr quint32 kMagic = 0x5A444331; // "ZDC1"

// Pinned because QDataStream's format depends on its version: host and App must use the same one
// even when their Qt releases differ.
QDataStream &configure(QDataStream &s) {
    s.setVersion(QDataStream::Qt_6_4);
    return s;
}

} // namespace

// Descends into lists and maps, so one other value at any depth rejects the whole, while an empty
// container passes.
bool isPlainValue(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return true;
    case QMetaType::QVariantList:
        for (const QVariant &v : value.toList())
            if (!isPlainValue(v))
                return false;
        return true;
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (!isPlainValue(it.value()))
                return false;
        return true;
    }
    default:
        return false;
    }
}

QByteArray encodeCall(const MethodCall &call) {
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    configure(s) << kMagic << call.method << call.arguments;
    return out;
}

std::optional<MethodCall> decodeCall(const QByteArray &bytes) {
    QDataStream s(bytes);
    configure(s);
    quint32 magic = 0;
    MethodCall call;
    s >> magic >> call.method >> call.arguments;
    // Bytes left over after the last field also make the message invalid.
    if (s.status() != QDataStream::Ok || magic != kMagic || !s.atEnd())
        return std::nullopt;
    return call;
}

QByteArray encodeReply(const Reply &reply) {
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    configure(s) << kMagic << static_cast<quint8>(reply.kind);
    switch (reply.kind) {
    case Reply::Kind::Success:
        s << reply.value;
        break;
    case Reply::Kind::Error:
        s << reply.errorCode << reply.errorMessage;
        break;
    case Reply::Kind::NotImplemented:
        break;
    }
    return out;
}

std::optional<Reply> decodeReply(const QByteArray &bytes) {
    QDataStream s(bytes);
    configure(s);
    quint32 magic = 0;
    quint8 kind = 0;
    s >> magic >> kind;
    // The byte follows the enum's order, 0 for Success to 2 for NotImplemented, so 3 is refused
    // before the cast. A new kind needs a higher bound.
    if (s.status() != QDataStream::Ok || magic != kMagic || kind > 2)
        return std::nullopt;
    Reply r;
    r.kind = static_cast<Reply::Kind>(kind);
    if (r.kind == Reply::Kind::Success)
        s >> r.value;
    else if (r.kind == Reply::Kind::Error)
        s >> r.errorCode >> r.errorMessage;
    if (s.status() != QDataStream::Ok || !s.atEnd())
        return std::nullopt;
    return r;
}

} // namespace zd::channel
