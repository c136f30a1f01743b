/*
 * Checks the list of recently used decorations and the outline preference, which are kept as two
 * JSON files in the vault folder. init() binds the service to a vault and dispose() releases it;
 * while unbound, reads come back empty and writes answer false. Several tests write a file by hand
 * or read it back as text, so the stored format is pinned down along with the behaviour.
 */
#include "core/stickers/recent_usage_service.h"

#include "support/qcoro_wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

void writeFile(const QString &path, const QByteArray &text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// A file that cannot be opened reads as empty, so a comparison with expected text fails instead of
// stopping the test.
QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(RecentUsage, MovesToFrontAndKeepsFifty) {
    QTemporaryDir vault;
    RecentUsageService s;
    s.init(vault.path());
    EXPECT_TRUE(zd::test::wait(s.getRecent()).isEmpty());
    ASSERT_TRUE(zd::test::wait(s.recordUsage("a")));
    ASSERT_TRUE(zd::test::wait(s.recordUsage("b")));
    ASSERT_TRUE(zd::test::wait(s.recordUsage("a")));
    // After a, b, a the repeat moves "a" to the front instead of adding a third entry.
    EXPECT_EQ(zd::test::wait(s.getRecent()), (QStringList{"a", "b"}));
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(zd::test::wait(s.recordUsage(QStringLiteral("id-%1").arg(i))));
    const QStringList list = zd::test::wait(s.getRecent());
    EXPECT_EQ(list.size(), 50);
    EXPECT_EQ(list.first(), "id-49");
    // The 50 new ids fill the list on their own, with "id-49" first, so both "a" and "b" have
    // dropped off the end.
    EXPECT_FALSE(list.contains("b"));
    // What is on disk is what a fresh service reads.
    RecentUsageService other;
    other.init(vault.path());
    EXPECT_EQ(zd::test::wait(other.getRecent()), list);
    // The temporary file must not be left beside the list once the writes have finished.
    EXPECT_FALSE(QFile::exists(QDir(vault.path()).filePath(".decoration_usage.json.tmp")));
}

TEST(RecentUsage, EachVaultHasItsOwnList) {
    QTemporaryDir one;
    QTemporaryDir two;
    RecentUsageService s;
    s.init(one.path());
    ASSERT_TRUE(zd::test::wait(s.recordUsage("sticker-star")));
    s.dispose();
    EXPECT_TRUE(zd::test::wait(s.getRecent()).isEmpty());
    EXPECT_FALSE(zd::test::wait(s.recordUsage("x")));
    s.init(two.path());
    EXPECT_TRUE(zd::test::wait(s.getRecent()).isEmpty());
    ASSERT_TRUE(zd::test::wait(s.recordUsage("tape-blue-stars")));
    s.dispose();
    // Binding to the first vault again shows that its list survived both dispose() and the use of
    // another vault.
    s.init(one.path());
    EXPECT_EQ(zd::test::wait(s.getRecent()), QStringList{"sticker-star"});
}

struct StoredRecents {
    const char *text;
    QStringList expected;
};

class RecentUsageFile : public ::testing::TestWithParam<StoredRecents> {};

TEST_P(RecentUsageFile, ReadsOnlyTextEntriesOfAnArray) {
    QTemporaryDir vault;
    writeFile(QDir(vault.path()).filePath(".decoration_usage.json"), GetParam().text);
    RecentUsageService s;
    s.init(vault.path());
    EXPECT_EQ(zd::test::wait(s.getRecent()), GetParam().expected);
}

// The number and the null are skipped and the text entry between them is kept. An object, or text
// that is not JSON, gives an empty list rather than an error.
INSTANTIATE_TEST_SUITE_P(Cases, RecentUsageFile,
                         ::testing::Values(StoredRecents{R"([3, "sticker-star", null])", {"sticker-star"}},
                                           StoredRecents{R"({"a": 1})", {}}, StoredRecents{"not json", {}}));

TEST(RecentUsage, UnboundAndEmptyIdsStoreNothing) {
    QTemporaryDir vault;
    RecentUsageService s;
    EXPECT_FALSE(zd::test::wait(s.recordUsage("a")));
    EXPECT_FALSE(zd::test::wait(s.setStickerOutlineDefault(true)));
    s.init(vault.path());
    // An empty id is refused even when a vault is bound.
    EXPECT_FALSE(zd::test::wait(s.recordUsage("")));
    // Both stored files have names starting with a dot, so without QDir::Hidden this check would
    // pass even if they had been written.
    EXPECT_TRUE(QDir(vault.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(RecentUsage, HitsInPack) {
    // Two of the three ids are stamps; "sticker-star" belongs to another pack and does not count.
    EXPECT_EQ(RecentUsageService::recentHitsInPack(stampsPack(), {"stamp-done", "sticker-star", "stamp-todo"}), 2);
    EXPECT_EQ(RecentUsageService::recentHitsInPack(stampsPack(), {}), 0);
}

TEST(RecentUsage, OutlineDefaultKeepsOtherPreferences) {
    QTemporaryDir vault;
    const QString prefs = QDir(vault.path()).filePath(".decoration_prefs.json");
    writeFile(prefs, R"({"keep":[1,2],"sticker_style":"filled"})");
    RecentUsageService s;
    s.init(vault.path());
    EXPECT_FALSE(zd::test::wait(s.getStickerOutlineDefault()));
    ASSERT_TRUE(zd::test::wait(s.setStickerOutlineDefault(true)));
    EXPECT_TRUE(zd::test::wait(s.getStickerOutlineDefault()));
    // The whole text is compared, so the unrelated "keep" entry must survive with its value.
    // Switching the default off removes the style key instead of storing "filled" again.
    EXPECT_EQ(readFile(prefs), R"({"keep":[1,2],"sticker_style":"outline"})");
    ASSERT_TRUE(zd::test::wait(s.setStickerOutlineDefault(false)));
    EXPECT_EQ(readFile(prefs), R"({"keep":[1,2]})");
    // Valid JSON that is not an object reads as the default, false.
    writeFile(prefs, "[1]");
    EXPECT_FALSE(zd::test::wait(s.getStickerOutlineDefault()));
}
