// The sync activity log and the foreground / background rules around rounds.
#include "core/sync/sync_activity_log.h"
#include "core/sync/sync_foreground.h"
#include "support/qcoro_wait.h"
#include "utils/atomic_file.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::sync;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// An unreadable file gives a null value, whose size is 0, so a missing log fails the size checks
// instead of ending the test run. Text that does not parse throws.
Json readFile(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Json();
    const QByteArray bytes = f.readAll();
    return Json::parse(bytes.constBegin(), bytes.constEnd());
}

// Writes past the log's own code, so a test can plant content the log would not produce. The
// folder is made first, since the log may not have written anything yet. A failed assertion here
// leaves only this helper; the calling test goes on.
void writeRaw(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

SyncActivityEntry entry(qint64 ms, SyncActivityType type, const QString &msg) {
    return SyncActivityEntry{QDateTime::fromMSecsSinceEpoch(ms), type, msg, std::nullopt};
}

} // namespace

// The marker counts only as the very first character: a blank before the arrow turns an upload
// line into plain info. The completion words, by contrast, are found in the middle of a line too.
TEST(SyncActivityLog, ClassifiesByLeadingMarker) {
    const struct {
        QString message;
        SyncActivityType type;
    } cases[] = {
        {QStringLiteral("↑ notes/a.json"), SyncActivityType::upload},
        {QStringLiteral("↓ notes/a.json"), SyncActivityType::download},
        {QStringLiteral("🔀 merged a"), SyncActivityType::merge},
        {QStringLiteral("⚠️ conflict copy kept"), SyncActivityType::conflict},
        {QStringLiteral("🗑 moved aside"), SyncActivityType::deletion},
        {QStringLiteral("Round done. Sync complete (3 files)"), SyncActivityType::syncComplete},
        {QStringLiteral("本轮同步完成"), SyncActivityType::syncComplete},
        {QStringLiteral(" ↑ leading blank"), SyncActivityType::info},
        {QStringLiteral(""), SyncActivityType::info},
        // A marker decides before the completion words.
        {QStringLiteral("↑ Sync complete"), SyncActivityType::upload},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SyncActivityLog::classify(c.message), c.type) << c.message.toStdString();
}

TEST(SyncActivityLog, KeepsTheNewestHundredInTheFileAndAfterReload) {
    QTemporaryDir dir;
    SyncActivityLog log(dir.path());
    // Counting from 1 makes the message, the time offset and the position agree: entry 101 has the
    // message "101" and a time ending in 101. One addition over the limit of 100 must push out
    // exactly the message "1".
    for (int i = 1; i <= 101; ++i)
        test::wait(log.add(entry(1'700'000'000'000 + i, SyncActivityType::upload, QString::number(i))));
    ASSERT_EQ(log.entries().size(), 100);
    EXPECT_EQ(log.entries().first().msg, QStringLiteral("2"));
    EXPECT_EQ(log.entries().last().msg, QStringLiteral("101"));

    const Json file = readFile(log.filePath());
    ASSERT_TRUE(file.is_array());
    ASSERT_EQ(file.size(), 100u);
    EXPECT_EQ(file.front()["msg"], "2");
    EXPECT_EQ(file.back()["msg"], "101");
    EXPECT_EQ(file.back()["type"], "upload");
    EXPECT_FALSE(file.back().contains("path")) << "no path member without a path";
    EXPECT_EQ(file.back()["ts"], 1'700'000'000'101LL);

    // A second log on the same folder knows nothing of the first one's memory, so what it shows
    // after loading came from the file.
    SyncActivityLog again(dir.path());
    test::wait(again.load());
    ASSERT_EQ(again.entries().size(), 100);
    EXPECT_EQ(again.entries().last().ts.toMSecsSinceEpoch(), 1'700'000'000'101LL);
}

TEST(SyncActivityLog, LoadsALongFileWholeAndTrimsOnTheNextAddition) {
    QTemporaryDir dir;
    Json array = Json::array();
    // Builds 150 rows, above the limit of 100, with three odd ones at the front: row 0 has an
    // unknown type, row 1 gains a path and row 2 loses its message. These are tolerated one by
    // one, unlike a bad time, which costs the whole history in the next test.
    for (int i = 0; i < 150; ++i)
        array.push_back(Json{{"ts", 1000 + i}, {"type", i == 0 ? "bogus" : "delete"}, {"msg", std::to_string(i)}});
    array[1]["path"] = "notes/x.json";
    array[2].erase("msg");
    array.push_back(7); // not an object: skipped
    SyncActivityLog log(dir.path());
    writeRaw(log.filePath(), QByteArray::fromStdString(array.dump()));
    test::wait(log.load());
    ASSERT_EQ(log.entries().size(), 150);
    EXPECT_EQ(log.entries()[0].type, SyncActivityType::info) << "an unknown type reads as info";
    EXPECT_EQ(log.entries()[1].type, SyncActivityType::deletion);
    EXPECT_EQ(log.entries()[1].path, std::optional<QString>(QStringLiteral("notes/x.json")));
    EXPECT_TRUE(log.entries()[2].msg.isEmpty());

    // The addition makes 151 entries, so the oldest 51 go, numbers 0 to 50, and the file then
    // starts with "51".
    test::wait(log.add(entry(5000, SyncActivityType::info, QStringLiteral("new"))));
    EXPECT_EQ(log.entries().size(), 100);
    EXPECT_EQ(readFile(log.filePath()).size(), 100u);
    EXPECT_EQ(readFile(log.filePath())[0]["msg"], "51");
}

TEST(SyncActivityLog, ADamagedFileGivesAnEmptyHistory) {
    // Each sample breaks something the loader does not forgive: a time that is text, missing or
    // too large for a 64-bit integer, a top level that is not a list, or text that is not JSON. In
    // the first sample a good row comes before the bad one, and it must not survive alone.
    const QByteArray damaged[] = {
        R"([{"ts": 1, "msg": "ok"}, {"ts": "yesterday", "msg": "bad"}])",
        R"({"ts": 1})",
        "not json at all",
        R"([{"msg": "no time"}])",
        R"([{"ts": 1e300}])",
    };
    for (const QByteArray &bytes : damaged) {
        QTemporaryDir dir;
        SyncActivityLog log(dir.path());
        // An entry is in memory before the damaged file is loaded, so an empty list afterwards
        // shows that loading replaces the old entries and does not merely add nothing.
        test::wait(log.add(entry(1, SyncActivityType::info, QStringLiteral("before"))));
        writeRaw(log.filePath(), bytes);
        test::wait(log.load());
        EXPECT_TRUE(log.entries().isEmpty()) << bytes.toStdString();
    }
}

// The file is replaced whole or not at all: a write cut short keeps the old history on
// disk, and the next addition writes the full list.
TEST(SyncActivityLog, AFailedWriteKeepsTheOldFileAndTheNextAdditionCatchesUp) {
    QTemporaryDir dir;
    SyncActivityLog log(dir.path());
    test::wait(log.add(entry(1, SyncActivityType::upload, QStringLiteral("one"))));
    // The hook answers false at the TempWritten step alone, which makes the write fail there. The
    // addition itself must not throw.
    setAtomicWriteFaultHookForTesting([](AtomicWriteStep step, const QString &) { return step != AtomicWriteStep::TempWritten; });
    test::wait(log.add(entry(2, SyncActivityType::upload, QStringLiteral("two"))));
    // The hook is set through a free function and not on this log, so it has to be cleared before
    // the next addition, which must reach the disk.
    setAtomicWriteFaultHookForTesting({});
    EXPECT_EQ(log.entries().size(), 2);
    EXPECT_EQ(readFile(log.filePath()).size(), 1u) << "the old file stays whole";
    test::wait(log.add(entry(3, SyncActivityType::upload, QStringLiteral("three"))));
    // The file goes from one entry to three: "two" was kept in memory through the failure and is
    // written together with "three".
    EXPECT_EQ(readFile(log.filePath()).size(), 3u);
}

// The arguments are configured, busy, last trigger, throttle and now. In the first call below, all
// three reasons to skip hold at once, and the missing account has to win.
TEST(ForegroundSync, RulesApplyInOrder) {
    const auto throttle = foregroundSyncThrottleFor(900);
    EXPECT_EQ(throttle, 180s);
    const qint64 t0 = 1'000'000;
    EXPECT_EQ(decideForegroundSync(false, true, t0, throttle, t0), ForegroundSyncSkipReason::notConfigured);
    EXPECT_EQ(decideForegroundSync(true, true, std::nullopt, throttle, t0), ForegroundSyncSkipReason::busy);
    // The throttle ends exactly at its length: 179,999 ms after the last trigger is too soon,
    // 180,000 ms is not.
    EXPECT_EQ(decideForegroundSync(true, false, t0, throttle, t0 + 179'999), ForegroundSyncSkipReason::throttled);
    EXPECT_EQ(decideForegroundSync(true, false, t0, throttle, t0 + 180'000), std::nullopt);
    EXPECT_EQ(decideForegroundSync(true, false, t0, throttle, t0 - 1), ForegroundSyncSkipReason::throttled)
        << "a clock that went back counts as too soon";
    EXPECT_EQ(decideForegroundSync(true, false, std::nullopt, throttle, t0), std::nullopt);

    const struct {
        int interval;
        std::chrono::seconds expected;
    } throttles[] = {{900, 180s}, {300, 60s}, {3600, 720s}, {0, 60s}, {-5, 60s}, {304, 60s}, {301, 60s}, {1000, 200s}};
    for (const auto &c : throttles)
        EXPECT_EQ(foregroundSyncThrottleFor(c.interval), c.expected) << c.interval;
}

TEST(ForegroundSync, TriggerRemembersOnlyRoundsItStarted) {
    // Time moves only when the test advances this clock, so the limits can be hit to the
    // millisecond.
    ManualClock clock;
    ForegroundSyncTrigger trigger(clock);
    bool busy = false;
    int started = 0;
    trigger.isConfigured = [] { return true; };
    trigger.isBusy = [&] { return busy; };
    trigger.throttle = [] { return foregroundSyncThrottleFor(900); };
    trigger.onTrigger = [&] { ++started; };

    EXPECT_EQ(trigger.maybeTrigger(), std::nullopt);
    EXPECT_EQ(started, 1);
    clock.advance(179'000);
    EXPECT_EQ(trigger.maybeTrigger(), ForegroundSyncSkipReason::throttled);
    // Together with the 179,000 ms before, this is exactly 180,000 ms since the first trigger, so
    // the throttle no longer holds and busy is the one reason left to skip.
    clock.advance(1'000);
    busy = true;
    EXPECT_EQ(trigger.maybeTrigger(), ForegroundSyncSkipReason::busy);
    busy = false;
    // The clock has not moved since the busy answer. Had either skip been stored as the last
    // trigger, this call would be throttled.
    EXPECT_EQ(trigger.maybeTrigger(), std::nullopt) << "the busy skip did not move the last trigger";
    EXPECT_EQ(started, 2);
    EXPECT_EQ(trigger.lastTriggerAtMs(), clock.nowMs());
}

// The depth goes 2, 1, 0 over two begins and two ends, and the host is told when an end leaves it
// at 0. A third end finds it at 0 already and must not take it below, or the next begin would no
// longer count from zero.
TEST(BackgroundFlush, OverlappingFlushesTellTheHostOnceAfterTheLast) {
    BackgroundFlushCoordinator flush;
    int told = 0;
    flush.onFlushed = [&]() -> QCoro::Task<void> {
        ++told;
        co_return;
    };
    flush.begin();
    flush.begin();
    test::wait(flush.end());
    EXPECT_EQ(told, 0);
    test::wait(flush.end());
    EXPECT_EQ(told, 1);
    test::wait(flush.end());
    EXPECT_EQ(told, 2) << "an unmatched end also tells the host";
    EXPECT_EQ(flush.depth(), 0);
}
