#pragma once
// The standard binary codec of the message channels between host and App.
// A call is a method name and a map of plain values; a reply is a value, an error
// (code and message) or "not implemented". Plain values are null, bool, integers,
// doubles, strings, byte arrays, lists and string-keyed maps, carried as QVariant
// through QDataStream.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

namespace zd::channel {

struct MethodCall {
    QString method;
    QVariantMap arguments;
};

struct Reply {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    QVariant value;       // Success
    QString errorCode;    // Error
    QString errorMessage; // Error

    static Reply success(const QVariant &value) { return {Kind::Success, value, {}, {}}; }
    static Reply error(const QString &code, const QString &message) {
        return {Kind::Error, {}, code, message};
    }
    static Reply notImplemented() { return {}; }
    bool operator==(const Reply &) const = default;
};

// True when the value is made only of the plain kinds the channels carry.
bool isPlainValue(const QVariant &value);

QByteArray encodeCall(const MethodCall &call);
std::optional<MethodCall> decodeCall(const QByteArray &bytes);
QByteArray encodeReply(const Reply &reply);
std::optional<Reply> decodeReply(const QByteArray &bytes);

} // namespace zd::channel
