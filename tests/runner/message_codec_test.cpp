/*
 * Sends method calls and replies through the channel's byte encoding and back, and expects the
 * decoded value to equal the one that went in. Bytes that are cut short, extended or foreign must
 * decode to an empty optional. The last test covers the plain-value check, which the call test
 * also requires of its sample arguments before encoding them.
 */
#include "abi/message_codec.h"

#include <gtest/gtest.h>

#include <QPoint>

using namespace zd::channel;

namespace {

QVariantMap sampleArguments() {
    QVariantMap nested{{QStringLiteral("deep"), QVariantList{1, QStringLiteral("x"), QVariant()}}};
    return {
        {QStringLiteral("null"), QVariant()},
        {QStringLiteral("bool"), true},
        {QStringLiteral("int"), 42},
        {QStringLiteral("long"), qint64(1) << 40},
        {QStringLiteral("double"), 3.25},
        {QStringLiteral("string"), QStringLiteral("文字 and text")},
        {QStringLiteral("bytes"), QByteArray("\x00\x01\xff", 3)},
        {QStringLiteral("list"), QVariantList{1, 2.5, QStringLiteral("three")}},
        {QStringLiteral("map"), nested},
    };
}

} // namespace

TEST(MessageCodec, CallRoundTripKeepsEveryPlainKind) {
    const MethodCall call{QStringLiteral("send"), sampleArguments()};
    ASSERT_TRUE(isPlainValue(call.arguments));
    const auto decoded = decodeCall(encodeCall(call));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->method, call.method);
    EXPECT_EQ(decoded->arguments, call.arguments);
    // The value is 1099511627776, beyond 32 bits, so a codec that narrowed integers would lose it.
    EXPECT_EQ(decoded->arguments.value(QStringLiteral("long")).toLongLong(), qint64(1) << 40);
    // The length is given because the data begins with a zero byte, where a plain C string would
    // already end.
    EXPECT_EQ(decoded->arguments.value(QStringLiteral("bytes")).toByteArray(), QByteArray("\x00\x01\xff", 3));
}

TEST(MessageCodec, RepliesOfEachKindRoundTrip) {
    const QList<Reply> replies{Reply::success(QVariant(QVariantList{true, 7})), Reply::success(QVariant()),
                           Reply::error(QStringLiteral("E_CODE"), QStringLiteral("went wrong")),
                           Reply::notImplemented()};
    for (const Reply &r : replies) {
        const auto decoded = decodeReply(encodeReply(r));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, r);
    }
}

TEST(MessageCodec, DamagedBytesAreRefused) {
    const QByteArray good = encodeCall({QStringLiteral("isOn"), {}});
    EXPECT_FALSE(decodeCall(QByteArray()).has_value());
    EXPECT_FALSE(decodeCall(good.left(good.size() - 1)).has_value());
    // One byte too many is refused as well, so decoding has to account for the whole input.
    EXPECT_FALSE(decodeCall(good + QByteArray("x")).has_value());
    EXPECT_FALSE(decodeCall(QByteArray("garbage that is not a call")).has_value());
    EXPECT_FALSE(decodeReply(good).has_value() && decodeReply(good)->kind == Reply::Kind::Success);
}

TEST(MessageCodec, NonPlainValuesAreRecognised) {
    EXPECT_FALSE(isPlainValue(QVariant::fromValue(QPoint(1, 2))));
    // The check has to look inside lists: one non-plain element spoils the whole list.
    EXPECT_FALSE(isPlainValue(QVariant(QVariantList{QVariant(1), QVariant::fromValue(QPoint(1, 2))})));
    EXPECT_TRUE(isPlainValue(QVariantList{}));
}
