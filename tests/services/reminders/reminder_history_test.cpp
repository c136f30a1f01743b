/*
 * Checks that the reminder history is kept encrypted in the vault and that a file it cannot read
 * is not lost. Each fixture test opens a vault, points the history singleton at whichever store is
 * current, records entries and then compares the service's list with the decrypted file. Swapping
 * the current store stands for locking and unlocking. A file that is damaged or sealed with
 * another key must be moved aside at the next save, while one that is unreadable only because the
 * vault is locked must stay in place and be extended.
 */
#include "services/reminders/reminder_history.h"

#include "../vault/vault_fixture.h"
#include "utils/clock.h"

#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::test;

namespace {

// These tests lock the vault by making another store the current one; the files follow it.
EncryptedRepo *historyFollowsCurrent() { return EncryptedRepo::currentOrNull(); }

class ReminderHistoryTest : public VaultTest {
protected:
    // The history service is a singleton, so state left by an earlier test is dropped before this
    // one's clock is installed.
    void SetUp() override {
        VaultTest::SetUp();
        useFastKdf();
        repo = open(QStringLiteral("pw"));
        EncryptedRepo::setCurrent(repo.get());
        history().dispose();
        history().setClockForTesting(&clock);
    }
    // The service holds a pointer to the fixture's clock and reaches the repo through the current
    // store; both links are cut before those members are destroyed.
    void TearDown() override {
        history().dispose();
        history().setClockForTesting(nullptr);
        EncryptedRepo::setCurrent(nullptr);
        VaultTest::TearDown();
    }
    static ReminderHistoryService &history() { return ReminderHistoryService::instance(); }
    QString file() const { return path(ReminderHistoryService::fileName()); }
    QString aside() const { return path(ReminderHistoryService::asideFileName()); }
    // Gives a null Json when the text does not decrypt with this vault's key, which then fails the
    // callers' is_array check.
    Json fileJson() {
        const auto plain = wait(repo->decryptWithMk(QString::fromUtf8(readBytes(file()))));
        return plain ? *parseJson(*plain) : Json();
    }
    ManualClock clock{1'000};
    std::unique_ptr<EncryptedRepo> repo;
};

} // namespace

TEST(ReminderHistoryEntryJson, DefaultsAndTheOptionalNewTime) {
    const ReminderHistoryEntry e = ReminderHistoryEntry::fromJson(*parseJson(QByteArray(R"({"noteId":null})")));
    EXPECT_EQ(e, ReminderHistoryEntry{});
    EXPECT_EQ(e.action, "dismissed");
    EXPECT_FALSE(e.toJson().contains("newRemindAtMs"));
    const ReminderHistoryEntry s = ReminderHistoryEntry::fromJson(
        *parseJson(QByteArray(R"({"noteId":"n","remindAtMs":5.7,"action":"snoozed","newRemindAtMs":9})")));
    // A fractional time is cut to whole milliseconds: 5.7 becomes 5.
    EXPECT_EQ(s.remindAtMs, 5);
    EXPECT_EQ(s.newRemindAtMs, std::optional<qint64>(9));
    EXPECT_EQ(ReminderHistoryEntry::fromJson(s.toJson()), s);
}

TEST_F(ReminderHistoryTest, RecordsAreSealedAndListedNewestFirst) {
    wait(history().init(vault, true, historyFollowsCurrent));
    for (int i = 0; i < 5; ++i) {
        clock.advance(10);
        wait(history().record(i == 3 ? "snoozed" : "dismissed", i % 2 ? "a" : "b", 100 + i, "Secret-Note-Title",
                              i == 3 ? std::optional<qint64>(500) : std::nullopt));
    }
    // The loop wrote times 100 to 104 for notes b, a, b, a, b, so the newest two are 104 and 103,
    // and "a" has two entries.
    const auto recent = history().getRecent(2);
    ASSERT_EQ(recent.size(), 2);
    EXPECT_EQ(recent[0].remindAtMs, 104);
    EXPECT_EQ(recent[1].remindAtMs, 103);
    EXPECT_EQ(history().getRecent(10, QString("a")).size(), 2);
    EXPECT_FALSE(readBytes(file()).contains("Secret-Note"));
    const Json j = fileJson();
    ASSERT_TRUE(j.is_array());
    // The file runs oldest first, unlike getRecent: index 3 is the fourth record, the snoozed one.
    EXPECT_EQ(j[3]["newRemindAtMs"], 500);
    EXPECT_FALSE(j[0].contains("newRemindAtMs"));
    wait(history().init(vault, true, historyFollowsCurrent));
    EXPECT_EQ(history().getRecent(100).size(), 5);
}

struct UnreadableCase {
    const char *name;
    std::function<QByteArray(EncryptedRepo &repo, EncryptedRepo &other)> bytes;
};

TEST_F(ReminderHistoryTest, AnUnreadableFileIsMovedAsideBeforeTheFirstSave) {
    QTemporaryDir otherDir;
    QDir().mkpath(otherDir.filePath("v"));
    writeBytes(otherDir.filePath("v/mk.json"),
               R"({"salt":"b3RoZXJzYWx0b3RoZXJzYQ==","iter":1000,"kdf":"pbkdf2-hmac-sha256"})");
    auto other = makeRepo({QStringLiteral("other")});
    wait(other->init(otherDir.filePath("v")));
    // The history follows the current store, so this vault's repo is made current again after the
    // other one has been opened.
    EncryptedRepo::setCurrent(repo.get());

    // The first two decrypt but have the wrong shape, the third is not sealed text at all, and the
    // last is sound but sealed with a key this vault lacks.
    const std::vector<UnreadableCase> cases = {
        {"an object", [](EncryptedRepo &r, EncryptedRepo &) { return wait(r.encryptWithMk("{\"a\":1}")).toUtf8(); }},
        {"bad entry", [](EncryptedRepo &r, EncryptedRepo &) { return wait(r.encryptWithMk("[{\"remindAtMs\":\"x\"}]")).toUtf8(); }},
        {"garbage", [](EncryptedRepo &, EncryptedRepo &) { return QByteArray("\x01\x02not a box"); }},
        {"another vault's key",
         [](EncryptedRepo &, EncryptedRepo &o) { return wait(o.encryptWithMk("[{\"noteId\":\"n\"}]")).toUtf8(); }},
    };
    for (const UnreadableCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray original = c.bytes(*repo, *other);
        writeBytes(file(), original);
        wait(history().init(vault, true, historyFollowsCurrent));
        EXPECT_TRUE(history().getRecent(10).isEmpty());
        EXPECT_EQ(readBytes(file()), original); // reading never touches it
        wait(history().record("dismissed", "n", 7, "t"));
        EXPECT_EQ(readBytes(aside()), original); // the last unreadable copy is kept
        const Json j = fileJson();
        ASSERT_TRUE(j.is_array());
        EXPECT_EQ(j.size(), 1u);
        // A second save does not move the now good file aside.
        wait(history().record("dismissed", "n", 8, "t"));
        EXPECT_EQ(readBytes(aside()), original);
        EXPECT_EQ(fileJson().size(), 2u);
    }
}

TEST_F(ReminderHistoryTest, AFileUnreadableOnlyWhileLockedIsKeptAndExtended) {
    wait(history().init(vault, true, historyFollowsCurrent));
    wait(history().record("snoozed", "n", 1, "t", 2));
    auto locked = makeRepo({});
    EncryptedRepo::setCurrent(locked.get());
    wait(history().init(vault, true, historyFollowsCurrent));
    EXPECT_TRUE(history().getRecent(10).isEmpty());
    wait(history().record("dismissed", "n", 3, "t")); // fails while locked, changes nothing
    EXPECT_FALSE(QFileInfo::exists(aside()));
    EncryptedRepo::setCurrent(repo.get());
    wait(history().record("dismissed", "n", 4, "t"));
    EXPECT_FALSE(QFileInfo::exists(aside()));
    // All three record calls are here, with times 1, 3 and 4: the entry made while locked did not
    // reach the file then, but the next successful save wrote it.
    EXPECT_EQ(fileJson().size(), 3u);
    EXPECT_EQ(history().getRecent(10).size(), 3);
}
