/*
 * Checks that cached bytes are served while their two-number stamp matches, that the least
 * recently used entries give way beyond a byte limit, and that one note's entries can be removed
 * together. A lookup changes state: a match renews the entry, a mismatch removes it. Byte totals
 * are checked along with presence, so the accounting has to follow each removal.
 */
#include "core/cache/image_lru_cache.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {
QByteArray mib(int n) {
    return QByteArray(n * 1024 * 1024, 'x');
}
} // namespace

TEST(ImageLruCache, HitsOnlyWhileTheStampIsUnchanged) {
    ImageLruCache c;
    c.put("n/a", "bytes", {10, 5});
    EXPECT_EQ(c.get("n/a", {10, 5}), std::optional<QByteArray>("bytes"));
    EXPECT_EQ(c.get("n/a", {11, 5}), std::nullopt); // the file changed: the entry is dropped
    EXPECT_EQ(c.get("n/a", {10, 5}), std::nullopt);
    EXPECT_EQ(c.totalBytes(), 0);
}

TEST(ImageLruCache, EvictsLeastRecentlyUsedBeyondCapacity) {
    ImageLruCache c;
    c.put("n/60", mib(60), {1, 1});
    c.put("n/50", mib(50), {1, 1});
    EXPECT_FALSE(c.contains("n/60"));
    EXPECT_TRUE(c.contains("n/50"));
    c.clear();
    c.put("n/a", mib(40), {1, 1});
    c.put("n/b", mib(40), {1, 1});
    (void)c.get("n/a", {1, 1}); // most recently used now
    // 40 + 40 + 30 = 110 MiB is too much. The lookup renewed n/a, so n/b goes and 70 MiB stay.
    c.put("n/c", mib(30), {1, 1});
    EXPECT_TRUE(c.contains("n/a"));
    EXPECT_FALSE(c.contains("n/b"));
    EXPECT_EQ(c.totalBytes(), qint64(70) * 1024 * 1024);
    // An entry over the limit by itself is not kept, and the ones stored before it go too.
    c.put("n/big", mib(101), {1, 1});
    EXPECT_EQ(c.size(), 0);
    EXPECT_EQ(c.totalBytes(), 0);
}

TEST(ImageLruCache, EvictForNoteMatchesTheWholeNoteId) {
    ImageLruCache c;
    c.put(ImageLruCache::cacheKey("ab", "r1"), "1", {1, 1});
    c.put(ImageLruCache::cacheKey("abc", "r1"), "22", {1, 1});
    c.evictForNote("ab");
    EXPECT_FALSE(c.contains("ab/r1"));
    EXPECT_TRUE(c.contains("abc/r1"));
    EXPECT_EQ(c.totalBytes(), 2);
    c.clear();
    EXPECT_EQ(c.totalBytes(), 0);
}
