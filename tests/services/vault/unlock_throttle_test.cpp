/*
 * Checks how failed unlocks add up to a forced wait, how the counts are kept in a JSON file and
 * how a vault is named in it. Time comes from a manual clock that the tests advance themselves, so
 * waits can be compared to the millisecond. A restart is played by building a second
 * UnlockThrottle on the same file, which has to find there what the first one recorded.
 */
#include "services/vault/unlock_throttle.h"

#include "core/crypto/crypto.h"
#include "support/qcoro_wait.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

class UnlockThrottleTest : public ::testing::Test {
protected:
    // Each test gets a new fixture object and with it an empty folder, so no count carries over
    // from one test to the next.
    QTemporaryDir dir;
    ManualClock clock;
    QString file() const { return dir.filePath(QStringLiteral("unlock_throttle.json")); }
    QString vault() const { return dir.filePath(QStringLiteral("vault")); }
};

TEST_F(UnlockThrottleTest, WaitGrowsWithFailuresAndCountsFromTheLastOne) {
    UnlockThrottle throttle(file(), &clock);
    // failure number -> wait right after it
    const std::vector<std::pair<int, qint64>> table{{1, 0},     {4, 0},     {5, 5'000},  {9, 5'000},
                                                    {10, 30'000}, {11, 30'000}, {25, 30'000}};
    int done = 0;
    // done carries over between rows, so the row for 9 adds only failures 6 to 9. Rows must have
    // rising numbers: otherwise the inner loop would not run and state would keep its default.
    for (const auto &[n, wait] : table) {
        ThrottleState state;
        while (done < n) {
            state = test::wait(throttle.recordFail(vault()));
            ++done;
        }
        EXPECT_EQ(state, (ThrottleState{n, wait})) << "after failure " << n;
    }
    // The clock has not moved since failure 25, so 30,000 - 29,100 leaves 900 ms.
    clock.advance(29'100);
    EXPECT_EQ(test::wait(throttle.getState(vault())), (ThrottleState{25, 900}));
    // Whole seconds are rounded down: 900 ms gives 0 although the wait is still running.
    EXPECT_EQ(test::wait(throttle.getState(vault())).wholeSecondsRemaining(), 0);
    // This goes 4,100 ms past the end of the wait; the remainder stops at 0 instead of turning
    // negative, and the count stays.
    clock.advance(5'000);
    EXPECT_EQ(test::wait(throttle.getState(vault())), (ThrottleState{25, 0}));
}

TEST_F(UnlockThrottleTest, TheFifthFailureSurvivesARestart) {
    {
        UnlockThrottle throttle(file(), &clock);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(test::wait(throttle.recordFail(vault())).remainingMs, 0);
        // Puts the fifth failure later than the others, so the full 5,000 ms below shows that the
        // wait starts from it.
        clock.advance(1'000);
        EXPECT_EQ(test::wait(throttle.recordFail(vault())), (ThrottleState{5, 5'000}));
    }
    clock.advance(1'500);
    UnlockThrottle restarted(file(), &clock); // a new process reads the stored counts
    // 1,500 ms have passed since the fifth failure, which leaves 3,500 of the 5,000.
    EXPECT_EQ(test::wait(restarted.getState(vault())), (ThrottleState{5, 3'500}));
    // A failure during a running wait is counted too and starts the wait again at its full length.
    EXPECT_EQ(test::wait(restarted.recordFail(vault())), (ThrottleState{6, 5'000}));

    // The file keys the vault by the digest of its canonical path and stores count and time.
    QFile f(file());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const auto root = nlohmann::json::parse(f.readAll().toStdString());
    // The vault folder is not created in this test, so the path is made absolute and cleaned as
    // text, which needs no entry on disk.
    const std::string key = crypto::sha256Hex(QDir::cleanPath(QFileInfo(vault()).absoluteFilePath()).toUtf8()).toStdString();
    ASSERT_TRUE(root.contains(key)) << root.dump();
    EXPECT_EQ(root[key]["failCount"], 6);
    // The clock has stood still since the sixth failure, so its current time is the time that was
    // stored.
    EXPECT_EQ(root[key]["lastFailMs"], clock.nowMs());
}

TEST_F(UnlockThrottleTest, SuccessClearsOnlyItsOwnKeyAndIsStored) {
    UnlockThrottle throttle(file(), &clock);
    const QString other = dir.filePath(QStringLiteral("other"));
    // Six failures put both vaults past the threshold of five, so a reset that reached too far
    // would show in the other one's wait.
    for (int i = 0; i < 6; ++i) {
        (void)test::wait(throttle.recordFail(vault()));
        (void)test::wait(throttle.recordFail(other));
    }
    test::wait(throttle.recordSuccess(vault()));
    UnlockThrottle restarted(file(), &clock);
    EXPECT_EQ(test::wait(restarted.getState(vault())), ThrottleState{});
    EXPECT_EQ(test::wait(restarted.getState(other)), (ThrottleState{6, 5'000}));
}

TEST_F(UnlockThrottleTest, SpellingsOfOneFolderShareTheirCount) {
    QDir(dir.path()).mkpath(QStringLiteral("vault"));
    UnlockThrottle throttle(file(), &clock);
    (void)test::wait(throttle.recordFail(vault()));
    (void)test::wait(throttle.recordFail(dir.path() + QStringLiteral("/./vault/")));
    (void)test::wait(throttle.recordFail(dir.path() + QStringLiteral("/x/../vault")));
    EXPECT_EQ(test::wait(throttle.getState(vault())).failures, 3);
}

// A digest is used as the key unchanged. Resolved as a relative path, it would depend on the
// working folder, and the two failures would land under two keys with a count of 1 each.
TEST_F(UnlockThrottleTest, ADigestKeyIsKeyedByItselfWhateverTheWorkingFolder) {
    const QString digest = crypto::sha256Hex(QByteArrayLiteral("recovery:/some/vault"));
    EXPECT_EQ(UnlockThrottle::recordKey(digest), digest);
    const QString before = QDir::currentPath();
    UnlockThrottle throttle(file(), &clock);
    (void)test::wait(throttle.recordFail(digest));
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const ThrottleState elsewhere = test::wait(throttle.recordFail(digest));
    // The working folder belongs to the whole process, so it is put back before the fixture
    // deletes dir.
    ASSERT_TRUE(QDir::setCurrent(before));
    EXPECT_EQ(elsewhere.failures, 2);
    // A digest and a vault path never share a record.
    EXPECT_EQ(test::wait(throttle.getState(vault())).failures, 0);
}

TEST_F(UnlockThrottleTest, AnUnreadableFileCountsAsEmptyAndIsReplacedOnTheNextFailure) {
    // Three kinds of damage: text that does not parse, valid JSON that is not an object, and a
    // record whose count is a string.
    for (const QByteArray &bad : {QByteArrayLiteral("{not json"), QByteArrayLiteral("[1,2]"),
                                  QByteArrayLiteral("{\"k\":{\"failCount\":\"x\",\"lastFailMs\":1}}")}) {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bad);
        f.close();
        UnlockThrottle throttle(file(), &clock);
        EXPECT_EQ(test::wait(throttle.getState(vault())), ThrottleState{}) << bad.constData();
        EXPECT_EQ(test::wait(throttle.recordFail(vault())).failures, 1);
        UnlockThrottle restarted(file(), &clock);
        // A count of 1 read by a new object shows that the damaged content was replaced by a file
        // that parses.
        EXPECT_EQ(test::wait(restarted.getState(vault())).failures, 1) << bad.constData();
    }
}

} // namespace
