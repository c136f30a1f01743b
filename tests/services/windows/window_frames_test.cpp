// What a window frame announces is checked against its bytes before Qt reads it, so a frame of
// a few bytes never makes the reader ask for gigabytes. Qt's reader does not fail when such a
// request is refused; it only asks. So this program watches every request malloc gets.
#include "services/windows/window_frames.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QIODevice>
#include <QMetaType>

#include <atomic>
#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZD_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZD_OWN_ALLOCATOR 1
#endif

namespace {
std::atomic<std::size_t> largestRequest{0};
}

#ifndef ZD_OWN_ALLOCATOR
// glibc's own allocator under its exported name; the program's malloc only notes the size.
extern "C" void *__libc_malloc(std::size_t size);
extern "C" void *malloc(std::size_t size) {
    std::size_t seen = largestRequest.load(std::memory_order_relaxed);
    while (size > seen && !largestRequest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
    return __libc_malloc(size);
}
#endif

using namespace zd;

namespace {

QDataStream &qt64(QDataStream &s) {
    s.setVersion(QDataStream::Qt_6_4);
    return s;
}

// A call frame whose arguments are `arguments`, given as encoded bytes.
QByteArray callFrame(const QByteArray &arguments) {
    QByteArray body;
    QDataStream b(&body, QIODevice::WriteOnly);
    qt64(b) << quint32(0x5A444331) << QStringLiteral("ping");
    body += arguments;
    QByteArray payload;
    QDataStream s(&payload, QIODevice::WriteOnly);
    qt64(s) << quint32(0x5A445731) << quint8(3) << quint64(77) << body;
    return payload;
}

QByteArray u32(quint32 v) {
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << v;
    return out;
}

// A value's type and null flag, then a count or length.
QByteArray typed(quint32 type, quint32 count) {
    return u32(type) + QByteArray(1, '\0') + u32(count);
}

} // namespace

// Qt takes a text of odd length as damage but goes on reading right after its length, so a
// check that skipped the whole text would have passed bytes that Qt reads as something else:
// here a string list announcing four billion entries.
TEST(WindowFrames, ATextOfOddLengthIsRefusedBeforeQtReadsWhatFollowsIt) {
#ifdef ZD_OWN_ALLOCATOR
    GTEST_SKIP() << "the address checker keeps malloc to itself";
#endif
    const QByteArray stringList = typed(QMetaType::QStringList, 0xfffffff0u); // nine bytes
    const QByteArray key = u32(2) + QByteArray("\0k", 2);
    struct Case {
        const char *what;
        QByteArray arguments;
    };
    const Case cases[] = {
        {"an argument name", u32(1) + u32(9) + stringList + typed(QMetaType::Int, 5)},
        {"a key in a nested map", u32(1) + key + typed(QMetaType::QVariantMap, 1) + u32(9) + stringList + typed(QMetaType::Int, 5)},
        {"a key in a map in a list",
         u32(1) + key + typed(QMetaType::QVariantList, 1) + typed(QMetaType::QVariantMap, 1) + u32(9) + stringList +
             typed(QMetaType::Int, 5)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray frame = callFrame(c.arguments);
        largestRequest = 0;
        EXPECT_FALSE(window_frames::decodeCall(frame));
        EXPECT_LT(largestRequest.load(), std::size_t(1) << 20) << "for a frame of " << frame.size() << " bytes";
    }
    // The same argument with an even length reads, as does a plain text value.
    const auto call = window_frames::decodeCall(callFrame(u32(1) + key + typed(QMetaType::QString, 2) + QByteArray("\0x", 2)));
    ASSERT_TRUE(call);
    EXPECT_EQ(call->second.arguments.value(QStringLiteral("k")).toString(), QStringLiteral("x"));
}
