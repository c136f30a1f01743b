/*
 * Checks how recognised text is stored as JSON, read back and kept within its bound. Entries are
 * filed by note and then by blob name, and the whole cache belongs to one recogniser version.
 * Reading is strict about the schema and the version, where a mismatch loads nothing, but lenient
 * inside the notes, where a damaged entry costs only itself. The bound is applied by
 * evictIfNeeded() and not by put().
 */
#include "core/ink_text/ink_text_cache.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

// Entries made here differ mainly in `at`, the value eviction sorts by; the sha is merely 64
// characters long, as a SHA-256 in hex is.
InkTextEntry entryAt(qint64 at, const char *text = "t") {
    InkTextEntry e;
    e.sha = QString(64, QLatin1Char('a'));
    e.text = QString::fromUtf8(text);
    e.at = at;
    return e;
}

// The parse result is dereferenced unchecked, so the text must be well-formed JSON.
Json parsed(const char *text) {
    return *parseJson(QByteArray(text));
}

} // namespace

TEST(InkTextCache, StoredFormKeepsOrderAndOmitsEmptyLineIds) {
    InkTextCache cache("v1");
    InkTextEntry first = entryAt(5, "hello\nworld");
    first.boxes = "box";
    first.ls = {{1, 2}, {3}};
    cache.put("n2", "res_ink_b", first);
    InkTextEntry second = entryAt(6, "");
    second.rec = false;
    cache.put("n1", "res_ink_a", second);
    const QByteArray text = dumpJson(cache.toJson());
    // Compared byte for byte, so member order counts and notes must keep the order they were put
    // in: n2 before n1. The second entry has no line ids and so no "ls" member.
    EXPECT_EQ(text, QByteArray(R"({"schema":"ink_text_v3","recognizer":"v1","notes":{"n2":{"res_ink_b":{"sha":")") +
                        QByteArray(64, 'a') + R"(","text":"hello\nworld","at":5,"boxes":"box","rec":true,"ls":[[1,2],[3]]}},)" +
                        R"("n1":{"res_ink_a":{"sha":")" + QByteArray(64, 'a') + R"(","text":"","at":6,"boxes":"","rec":false}}}})");
    const std::optional<InkTextCache> back = InkTextCache::fromJson(cache.toJson(), "v1");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->noteIds(), (QStringList{"n2", "n1"}));
    EXPECT_EQ(back->get("n2", "res_ink_b"), first);
    EXPECT_EQ(back->get("n1", "res_ink_a"), second);
}

TEST(InkTextCache, OtherSchemaOrRecogniserLoadsNothing) {
    const Json stored = parsed(R"({"schema":"ink_text_v3","recognizer":"v1","notes":{}})");
    EXPECT_TRUE(InkTextCache::fromJson(stored, "v1"));
    EXPECT_FALSE(InkTextCache::fromJson(stored, "v2"));
    EXPECT_FALSE(InkTextCache::fromJson(parsed(R"({"schema":"ink_text_v2","recognizer":"v1"})"), "v1"));
    EXPECT_FALSE(InkTextCache::fromJson(parsed(R"([1,2])"), "v1"));
    // Notes that are not an object give an empty cache of that version.
    const auto empty = InkTextCache::fromJson(parsed(R"({"schema":"ink_text_v3","recognizer":"","notes":7})"), "");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->entryCount(), 0);
}

// Entry 2 goes because its sha is a number. Entry 3 stays with what can be used: 12.9 becomes 12,
// boxes 3 becomes empty.
TEST(InkTextCache, DamagedEntriesAreSkippedOneByOne) {
    const auto cache = InkTextCache::fromJson(parsed(R"({"schema":"ink_text_v3","recognizer":"v","notes":{
        "a":{"res_ink_1":{"sha":"s","text":"x"},
             "res_ink_2":{"sha":1,"text":"x"},
             "res_ink_3":{"sha":"s","text":"x","rec":false,"at":12.9,"boxes":3,"ls":[[1,"x",2.7],5,[]]},
             "res_ink_4":{"sha":"s","text":"y","rec":"no","ls":"bad","at":"late"}},
        "b":"not a map",
        "c":{"res_ink_5":{"text":"no sha"}}}})"),
                                              "v");
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->noteIds(), QStringList{"a"}) << "a note without a usable entry is left out";
    EXPECT_EQ(cache->entryCount(), 3);
    EXPECT_TRUE(cache->get("a", "res_ink_1")->rec) << "a missing rec reads as recognised";
    EXPECT_TRUE(cache->get("a", "res_ink_1")->ls.isEmpty());
    const InkTextEntry third = *cache->get("a", "res_ink_3");
    EXPECT_FALSE(third.rec);
    EXPECT_EQ(third.at, 12);
    EXPECT_EQ(third.boxes, "");
    // List i belongs to text line i, so the bad element 5 turns into an empty list; removing it
    // would shift the later lines onto wrong strokes.
    EXPECT_EQ(third.ls, (QList<QList<qint64>>{{1, 2}, {}, {}})) << "positions stay aligned";
    const InkTextEntry fourth = *cache->get("a", "res_ink_4");
    EXPECT_TRUE(fourth.rec);
    EXPECT_EQ(fourth.at, 0);
    EXPECT_TRUE(fourth.ls.isEmpty());
}

TEST(InkTextCache, EvictionDropsTheOldestAndEmptiedNotes) {
    InkTextCache cache("v");
    cache.put("lonely", "res_ink_old", entryAt(1));
    for (int i = 0; i < InkTextCache::kMaxEntries; ++i)
        cache.put(QStringLiteral("n%1").arg(i % 50), QStringLiteral("res_ink_%1").arg(i), entryAt(100 + i));
    ASSERT_EQ(cache.entryCount(), InkTextCache::kMaxEntries + 1);
    cache.evictIfNeeded();
    EXPECT_EQ(cache.entryCount(), InkTextCache::kMaxEntries);
    EXPECT_FALSE(cache.hasNote("lonely"));
    EXPECT_TRUE(cache.get("n0", "res_ink_0"));

    // Far above the bound, the oldest go first.
    for (int i = 0; i < 3000; ++i)
        cache.put("late", QStringLiteral("res_ink_late_%1").arg(i), entryAt(1'000'000 + i));
    cache.evictIfNeeded();
    EXPECT_EQ(cache.entryCount(), InkTextCache::kMaxEntries);
    EXPECT_FALSE(cache.get("n0", "res_ink_0"));
    // The index falls in note n9 only while kMaxEntries is a multiple of 50, as entries are spread
    // by i % 50.
    EXPECT_TRUE(cache.get("n9", QStringLiteral("res_ink_%1").arg(InkTextCache::kMaxEntries - 41)));
    EXPECT_EQ(cache.entriesOf("late")->size(), 3000);
}
