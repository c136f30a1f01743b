// Room for large buffers and texts: what a buffer holds is kept, the room asked for is there, and the
// room is usable to its end, for small sizes and for sizes backed by huge pages.
#include "utils/large_buffer.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

class LargeBufferRoom : public ::testing::TestWithParam<qsizetype> {};

TEST_P(LargeBufferRoom, KeepsTheBytesAndGivesTheRoomAskedFor) {
    QByteArray buffer("head");
    const qsizetype bytes = GetParam();
    reserveLargeBuffer(buffer, bytes);
    EXPECT_EQ(buffer, QByteArray("head"));
    EXPECT_GE(buffer.capacity(), bytes);
    const char *const room = buffer.constData();
    buffer.resize(bytes);
    EXPECT_EQ(buffer.constData(), room) << "filling the reserved room moved the buffer";
    for (qsizetype i = 4; i < bytes; ++i)
        buffer[i] = char('a' + i % 26);
    EXPECT_TRUE(buffer.startsWith("head"));
    EXPECT_EQ(buffer.at(bytes - 1), char('a' + (bytes - 1) % 26));
    // Asking for less than the buffer has changes nothing.
    reserveLargeBuffer(buffer, 16);
    EXPECT_EQ(buffer.constData(), room);
    EXPECT_EQ(buffer.size(), bytes);
}

TEST_P(LargeBufferRoom, TextKeepsItsCharactersAndACopyIsMadeInItsOwnRoom) {
    const qsizetype characters = GetParam() / 2;
    QString text = QStringLiteral("head");
    reserveLargeBuffer(text, characters);
    EXPECT_EQ(text, QStringLiteral("head"));
    EXPECT_GE(text.capacity(), characters);
    const QChar *const room = text.constData();
    text.resize(characters);
    EXPECT_EQ(text.constData(), room) << "filling the reserved room moved the text";
    for (qsizetype i = 4; i < characters; ++i)
        text[i] = QChar(u'\u00e0' + char16_t(i % 26));
    // The copy holds every character, a surrogate pair at its end included, and shares no
    // data with what it was copied from.
    text.append(QStringLiteral("\U0001F600"));
    const QString copy = largeStringCopy(text);
    EXPECT_EQ(copy, text);
    EXPECT_NE(copy.constData(), text.constData());
    EXPECT_TRUE(largeStringCopy(QStringView()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeBufferRoom, ::testing::Values(qsizetype(64), qsizetype(5) << 20, qsizetype(40) << 20));

} // namespace
} // namespace zd
