// The backup scheduler on a hand-moved clock: the daily time across daylight-saving changes,
// library-open runs, the once-a-day rule, retries, pruning, and two vaults whose names share
// a prefix in one backups folder.
#include "backup_fixture.h"
#include "services/backup/backup_scheduler.h"
#include "services/backup/backup_service.h"
#include "support/qcoro_wait.h"
#include "utils/calendar_days.h"

#include <QTimeZone>

#include <cstdlib>
#include <ctime>

using namespace zd;
using namespace zd::test;

namespace {

// The daylight-saving cases need a zone that has such changes; CTest runs the table under
// more than one.
const bool kZoneSet = [] {
    // A TZ already in the environment wins, which lets CTest choose the zone. As the initializer
    // of a namespace constant this runs before the test bodies, so their local times are worked
    // out in the chosen zone.
    if (!qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", "Europe/Berlin");
        ::tzset();
    }
    return true;
}();

constexpr qint64 kSecond = 1000;
constexpr qint64 kHour = 3600 * kSecond;
// A fixed 24 hours, not a calendar day. Expected times across a clock change are built with
// localMs instead.
constexpr qint64 kDay = 24 * kHour;

qint64 localMs(const QDate &date, const QTime &time) { return localDateTimeFromWallClock(date, time).toMSecsSinceEpoch(); }

// The texts passed to the scheduler's callbacks, in the order they arrived. Tests that start a
// second phase reset both lists by assigning {}.
struct Outcomes {
    QStringList successes;
    QStringList errors;
};

// A small vault beside a backups folder, and schedulers for it on a manual clock.
class SchedulerTest : public ::testing::Test {
protected:
    // Only the vault is created. The backups folder appears when a backup or fakeArchive first
    // writes there, so archives() finds nothing before that.
    void SetUp() override {
        vault = root.filePath(QStringLiteral("Notes"));
        backups = root.filePath(QStringLiteral("backups"));
        makeVault(vault);
    }

    // Service and scheduler share the fixture's clock, so moving it changes archive ages and
    // timers together. The retention of 10 days is what the pruning cases count on.
    BackupService service(const QString &vaultPath, const QString &backupsPath) {
        BackupOptions o;
        o.clock = &clock;
        o.retention = std::chrono::milliseconds(10 * kDay);
        // Archives are written first in a folder of this test's own: the test clock's times
        // name them alike in every run, and another run's leftovers stay out of the way.
        o.tempDir = root.filePath(QStringLiteral("tmp"));
        QDir().mkpath(o.tempDir);
        return BackupService(vaultPath, backupsPath, o);
    }

    // A path left out means the fixture's own. The callbacks hold a pointer to the fixture, so the
    // scheduler must not outlive the test.
    std::unique_ptr<BackupScheduler> scheduler(bool retry = true, const QString &vaultPath = QString(),
                                               const QString &backupsPath = QString()) {
        BackupSchedulerOptions o;
        o.clock = &clock;
        o.retryOnFail = retry;
        o.onSuccess = [this](const QString &m) { outcomes.successes.append(m); };
        o.onError = [this](const QString &e) { outcomes.errors.append(e); };
        return std::make_unique<BackupScheduler>(
            service(vaultPath.isEmpty() ? vault : vaultPath, backupsPath.isEmpty() ? backups : backupsPath), o);
    }

    // A backups "folder" that is a file: every attempt fails.
    QString brokenBackups() {
        const QString path = root.filePath(QStringLiteral("not-a-folder"));
        writeFile(path, "a file in the way");
        return path;
    }

    // Counts only archives that belong to the named vault, so the files of "Notes_old" do not show
    // up under "Notes".
    QStringList archives(const QString &vaultName = QStringLiteral("Notes")) const {
        QStringList out;
        for (const QString &f : QDir(backups).entryList(QDir::Files))
            if (isBackupArchiveOf(f, vaultName))
                out.append(f);
        return out;
    }

    // The time in the name lies 1000 days before the file's modification time, so a test passes
    // only if the scheduler and the pruning go by the modification time. The number n keeps names
    // apart when two files share a time. The contents are no real archive, so these files must not
    // be given to readArchive.
    QString fakeArchive(const QString &vaultName, qint64 modifiedMs, int n) {
        const QString path = QDir(backups).filePath(backupArchiveName(vaultName, (modifiedMs - kDay * 1000 + n) * 1000));
        writeFile(path, "zip");
        setModified(path, modifiedMs);
        return QFileInfo(path).fileName();
    }

    QTemporaryDir root;
    QString vault;
    QString backups;
    // Starts early in the year: the cases only move it forward.
    ManualClock clock{localMs(QDate(2025, 1, 1), QTime(10, 0))};
    Outcomes outcomes;
};

} // namespace

TEST_F(SchedulerTest, DailyTimeFiresAtTheNextOccurrence) {
    struct Case {
        QTime now;
        // The wait from now until the next 03:00. At exactly 03:00:00 today's time counts as past,
        // so the wait is a whole day; one millisecond later it is a day less that millisecond.
        qint64 firesAfterMs;
    } cases[] = {
        {QTime(2, 59, 59), kSecond},
        {QTime(3, 0, 0), kDay},
        {QTime(3, 0, 0, 1), kDay - 1},
        {QTime(23, 0), 4 * kHour},
    };
    QDate day(2025, 6, 10);
    for (const Case &c : cases) {
        // Each case takes a later date, so the clock moves forward even when the next time of day
        // is earlier.
        day = day.addDays(1);
        clock.setNow(localMs(day, c.now));
        auto s = scheduler();
        s->startDailyAt(3, 0);
        // armedForMs is a point in time, not a delay, so the present time is taken off.
        EXPECT_EQ(s->armedForMs() - clock.nowMs(), c.firesAfterMs) << c.now.toString().toStdString();
    }
    // It really fires then, backs up and arms itself for the next day.
    day = day.addDays(1);
    clock.setNow(localMs(day, QTime(2, 59, 59)));
    auto s = scheduler();
    s->startDailyAt(3, 0);
    // Stops at 02:59:59.999, one millisecond short; the next advance lands on 03:00 exactly.
    clock.advance(kSecond - 1);
    EXPECT_TRUE(outcomes.successes.isEmpty());
    clock.advance(1);
    // The clock is moved by hand but the backup does real file work, so its end has to be waited
    // for.
    ASSERT_TRUE(waitUntil([&] { return !outcomes.successes.isEmpty(); }, std::chrono::seconds(30)));
    // The message carries the resolved path, which differs from the path given here when the
    // temporary folder is reached through a symbolic link.
    EXPECT_TRUE(outcomes.successes[0].startsWith(QStringLiteral("Backup complete: ") + QFileInfo(backups).canonicalFilePath()))
        << outcomes.successes[0].toStdString();
    ASSERT_TRUE(waitUntil([&] { return s->isArmed(); }));
    EXPECT_EQ(s->armedForMs(), localMs(day.addDays(1), QTime(3, 0)));
    EXPECT_EQ(archives().size(), 1);
}

TEST_F(SchedulerTest, DailyTimeKeepsTheWallClockAcrossDaylightSavingChanges) {
    // The zone's next two changes (one forward, one back) from the middle of 2025.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // The search starts on 1 January 2025, so in Berlin it finds the change of 30 March and then
    // that of 26 October.
    QDateTime from = QDateTime(QDate(2025, 1, 1), QTime(0, 0), QTimeZone::utc());
    QList<QDate> eves;
    for (int i = 0; i < 2; ++i) {
        const QTimeZone::OffsetData change = zone.nextTransition(from);
        ASSERT_TRUE(change.atUtc.isValid()) << "the local zone " << zone.id().toStdString() << " has no daylight saving";
        eves.append(change.atUtc.toLocalTime().date().addDays(-1));
        // Steps past the change just found, so that the next search gives the following one.
        from = change.atUtc.addSecs(60);
    }
    for (const QDate &eve : eves) {
        // From 20:00 to 03:00 is seven hours on the clock face. In Berlin the real wait is 6 hours
        // on the March eve, when 02:00 to 03:00 is skipped, and 8 on the October eve, when that
        // hour comes twice.
        clock.setNow(localMs(eve, QTime(20, 0)));
        outcomes = {};
        auto s = scheduler();
        s->startDailyAt(3, 0);
        const qint64 expected = localMs(eve.addDays(1), QTime(3, 0));
        EXPECT_EQ(s->armedForMs(), expected) << eve.toString().toStdString();
        // Not the naive seven hours: the day of the change is an hour shorter or longer.
        EXPECT_NE(expected - clock.nowMs(), 7 * kHour) << eve.toString().toStdString();
        EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(expected).time(), QTime(3, 0));
        clock.setNow(expected - 1);
        EXPECT_TRUE(outcomes.successes.isEmpty());
        clock.setNow(expected);
        // The timer is armed again only after the run, so once this holds the success can be
        // counted without another wait.
        ASSERT_TRUE(waitUntil([&] { return s->isArmed(); }, std::chrono::seconds(30)));
        EXPECT_EQ(outcomes.successes.size(), 1);
        EXPECT_EQ(s->armedForMs(), localMs(eve.addDays(2), QTime(3, 0)));
        // The change is over by 03:00, so the following day has its full 24 hours.
        EXPECT_EQ(s->armedForMs() - expected, kDay);
    }
}

TEST_F(SchedulerTest, RetriesAfter8Then16Then32Seconds) {
    auto s = scheduler(true, vault, brokenBackups());
    auto state = std::make_shared<bool>(false);
    // The pointer and the flag are passed as parameters because a coroutine keeps its own copies
    // of those. Captures would live in the lambda object, which is gone at the end of this
    // statement while the run is still waiting. The shared flag also stays valid if the test
    // returns early.
    [](BackupScheduler *sch, std::shared_ptr<bool> done) -> QCoro::Task<void> {
        co_await sch->run(true);
        *done = true;
    }(s.get(), state);
    // The first attempt needs no movement of the clock; only the retries do.
    ASSERT_TRUE(waitUntil([&] { return outcomes.errors.size() == 1; }));
    // Each delay counts from the failure before it, so the loop waits for that failure before
    // moving the clock again. One millisecond short of the delay nothing may happen, and the last
    // millisecond must bring exactly one more error.
    for (qint64 delay : {8 * kSecond, 16 * kSecond, 32 * kSecond}) {
        const qsizetype before = outcomes.errors.size();
        clock.advance(delay - 1);
        // Lets queued work run, so that a retry started too early would show up in the count.
        QCoreApplication::processEvents();
        EXPECT_EQ(outcomes.errors.size(), before) << "retried before " << delay << " ms";
        clock.advance(1);
        ASSERT_TRUE(waitUntil([&] { return outcomes.errors.size() == before + 1; })) << delay;
    }
    ASSERT_TRUE(waitUntil([&] { return *state; }));
    // Ten more minutes bring no fifth attempt: one first try and three retries make the 4 errors.
    clock.advance(10 * 60 * kSecond);
    EXPECT_EQ(outcomes.errors.size(), 4);
    EXPECT_TRUE(outcomes.errors[0].contains(QStringLiteral("Cannot create the backups folder"))) << outcomes.errors[0].toStdString();
    EXPECT_TRUE(outcomes.successes.isEmpty());

    // Without retries: one attempt, one report.
    outcomes = {};
    auto once = scheduler(false, vault, brokenBackups());
    wait(once->runOnce());
    EXPECT_EQ(outcomes.errors.size(), 1);
    clock.advance(10 * 60 * kSecond);
    EXPECT_EQ(outcomes.errors.size(), 1);
}

TEST_F(SchedulerTest, AFileVanishingMidBackupFailsOnceAndTheRetrySucceeds) {
    // Raises the vault to 50 notes, so that note-30 exists and can vanish.
    makeVault(vault, 50);
    BackupService s = service(vault, backups);
    // Shared, so the count stays one and the same even if the service and its hook are copied into
    // the scheduler.
    auto listings = std::make_shared<int>(0);
    const QString doomed = QDir(vault).filePath(QStringLiteral("notes/note-30.json.enc"));
    // Runs once the files to archive have been listed, so the removed note is on the list but
    // missing on disk. Only the first listing removes it; the retry makes a new list without it
    // and can succeed.
    s.setAfterListingForTesting([listings, doomed](const QStringList &) {
        if ((*listings)++ == 0)
            QFile::remove(doomed);
    });
    BackupSchedulerOptions o;
    o.clock = &clock;
    o.onSuccess = [this](const QString &m) { outcomes.successes.append(m); };
    o.onError = [this](const QString &e) { outcomes.errors.append(e); };
    BackupScheduler scheduler(s, o);
    auto done = std::make_shared<bool>(false);
    [](BackupScheduler *sch, std::shared_ptr<bool> finished) -> QCoro::Task<void> {
        co_await sch->run(true);
        *finished = true;
    }(&scheduler, done);
    ASSERT_TRUE(waitUntil([&] { return outcomes.errors.size() == 1; }, std::chrono::seconds(30)));
    EXPECT_TRUE(outcomes.errors[0].contains(QStringLiteral("notes/note-30.json.enc"))) << outcomes.errors[0].toStdString();
    // The failed attempt must leave nothing in the backups folder that would pass for an archive.
    EXPECT_TRUE(archives().isEmpty());
    // Retrying is not set in these options, so this relies on it being on by default, with the
    // first retry after 8 seconds.
    clock.advance(8 * kSecond);
    ASSERT_TRUE(waitUntil([&] { return *done; }, std::chrono::seconds(30)));
    EXPECT_EQ(outcomes.errors.size(), 1);
    ASSERT_EQ(outcomes.successes.size(), 1);
    ASSERT_EQ(archives().size(), 1);
    // Six fixed files and 50 notes, less the removed one, make 55 entries.
    EXPECT_EQ(readArchive(QDir(backups).filePath(archives()[0])).size(), filesBelow(vault).size());
}

TEST_F(SchedulerTest, FailuresWithoutACallbackAreLogged) {
    // A message handler is a plain function pointer and its lambda can capture nothing, so the
    // list has to be static, and it is cleared in case the test is repeated.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &m) {
        if (type == QtWarningMsg && m.startsWith(QStringLiteral("[Backup]")))
            logged.append(m);
    });
    BackupSchedulerOptions o;
    o.clock = &clock;
    // With retries on, more than one line could be logged.
    o.retryOnFail = false;
    BackupScheduler s(service(vault, brokenBackups()), o);
    wait(s.runOnce());
    // Put back before the assertions, because a failed ASSERT returns at once and would leave this
    // handler in place for later tests.
    qInstallMessageHandler(previous);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].startsWith(QStringLiteral("[Backup] backup of "))) << logged[0].toStdString();
    EXPECT_TRUE(logged[0].contains(QStringLiteral("Cannot create the backups folder"))) << logged[0].toStdString();
}

TEST_F(SchedulerTest, BacksUpOnceADayUnlessForced) {
    QDate today = QDate(2025, 6, 10);
    QDate yesterday = today.addDays(-1);
    struct Case {
        const char *what;
        // Modification times of archives already there. The clock stands at 10:00, so 10:30 is
        // near enough ahead to count as today's backup, while 12:00 is over an hour ahead and is
        // ignored; the newest archive left then decides.
        QList<std::pair<QDate, QTime>> existing;
        bool runs;
    } cases[] = {
        {"none yet", {}, true},
        {"today 00:01", {{today, QTime(0, 1)}}, false},
        {"yesterday 23:59", {{yesterday, QTime(23, 59)}}, true},
        {"today 10:30, within the hour ahead", {{today, QTime(10, 30)}}, false},
        {"today 12:00 ignored, yesterday decides", {{today, QTime(12, 0)}, {yesterday, QTime(23, 0)}}, true},
        {"today 12:00 ignored, today 09:00 decides", {{today, QTime(12, 0)}, {today, QTime(9, 0)}}, false},
    };
    int shift = 0;
    for (const Case &c : cases) {
        // Each case on a later day, dates moved with it.
        shift += 3;
        // The table was filled from the first value of today, so the new value does not alter it.
        // The same shift is added to its dates below, which keeps "yesterday" one day before the
        // clock.
        today = QDate(2025, 6, 10).addDays(shift);
        // Clears the archives of the case before, which would otherwise count in this one.
        QDir(backups).removeRecursively();
        clock.setNow(localMs(today, QTime(10, 0)));
        int n = 0;
        for (const auto &[date, time] : c.existing)
            fakeArchive(QStringLiteral("Notes"), localMs(date.addDays(shift), time), ++n);
        outcomes = {};
        auto s = scheduler();
        const bool ran = wait(s->runOnceIfNotBackedUpToday(), std::chrono::seconds(30));
        EXPECT_EQ(ran, c.runs) << c.what;
        EXPECT_EQ(outcomes.successes.size(), c.runs ? 1 : 0) << c.what;
        EXPECT_EQ(archives().size(), c.existing.size() + (c.runs ? 1 : 0)) << c.what;
        // The library-open run without force follows the same rule; with force it always runs.
        clock.advance(kSecond);
        EXPECT_TRUE(wait(s->runOnLibraryOpen(true), std::chrono::seconds(30))) << c.what;
        // The forced run adds one archive whatever the first call did, so a case that ran ends
        // with two new ones and the others with one.
        EXPECT_EQ(archives().size(), c.existing.size() + (c.runs ? 2 : 1)) << c.what;
        // Archives written now count as today's.
        for (const QString &a : archives())
            setModified(QDir(backups).filePath(a), clock.nowMs());
        clock.advance(kSecond);
        EXPECT_FALSE(wait(s->runOnLibraryOpen(false), std::chrono::seconds(30))) << c.what;
        EXPECT_FALSE(s->isArmed()) << "library-open runs leave the timer alone";
    }
}

// Four archives exist after the run. The one of 11 days goes by the age limit of 10, leaving the
// new one and those of 2 and 3 days; the limit of two then drops the oldest of these, d3.
TEST_F(SchedulerTest, EachRunPrunesByAgeThenCount) {
    const qint64 now = clock.nowMs();
    const QString old = fakeArchive(QStringLiteral("Notes"), now - 11 * kDay, 1);
    const QString d2 = fakeArchive(QStringLiteral("Notes"), now - 2 * kDay, 2);
    const QString d3 = fakeArchive(QStringLiteral("Notes"), now - 3 * kDay, 3);
    BackupOptions o;
    o.clock = &clock;
    o.retention = std::chrono::milliseconds(10 * kDay);
    o.maxCount = 2;
    BackupSchedulerOptions so;
    so.clock = &clock;
    so.onSuccess = [this](const QString &m) { outcomes.successes.append(m); };
    BackupScheduler s(BackupService(vault, backups, o), so);
    wait(s.runOnce(), std::chrono::seconds(30));
    ASSERT_EQ(outcomes.successes.size(), 1);
    QStringList left = archives();
    EXPECT_EQ(left.size(), 2);
    EXPECT_TRUE(left.contains(d2));
    EXPECT_FALSE(left.contains(old));
    EXPECT_FALSE(left.contains(d3));
}

TEST_F(SchedulerTest, VaultsSharingANamePrefixNeverTouchEachOthersArchives) {
    const QString other = root.filePath(QStringLiteral("Notes_old"));
    makeVault(other);
    const qint64 now = clock.nowMs();
    // Notes_old was backed up today; Notes has old archives only.
    QStringList otherArchives;
    // Ages of one hour, then 20 and 40 days more. At 10:00 the first is from 09:00 today, and the
    // other two are past the retention of 10 days.
    for (int i = 0; i < 3; ++i)
        otherArchives.append(fakeArchive(QStringLiteral("Notes_old"), now - (i * 20) * kDay - kHour, i));
    otherArchives.sort();
    fakeArchive(QStringLiteral("Notes"), now - 30 * kDay, 9);

    auto notes = scheduler(false, vault, backups);
    EXPECT_TRUE(wait(notes->runOnceIfNotBackedUpToday(), std::chrono::seconds(30)))
        << "another vault's archive of today counted as this vault's";
    // Two of these are old enough to be pruned, so they survive only because a run for Notes
    // leaves the other vault's files alone.
    EXPECT_EQ(archives(QStringLiteral("Notes_old")), otherArchives) << "pruning Notes touched Notes_old";
    const QStringList notesArchives = archives(QStringLiteral("Notes"));
    // The archive of 30 days is pruned, and only the new one is left.
    ASSERT_EQ(notesArchives.size(), 1);
    for (const auto &[name, bytes] : readArchive(QDir(backups).filePath(notesArchives[0])))
        EXPECT_TRUE(name.startsWith(QStringLiteral("Notes/"))) << name.toStdString();

    clock.advance(kHour);
    auto old = scheduler(false, other, backups);
    // Forced, because Notes_old already has an archive from today. The new archive and the one
    // from this morning make the 2 expected below.
    EXPECT_TRUE(wait(old->runOnLibraryOpen(true), std::chrono::seconds(30)));
    EXPECT_EQ(archives(QStringLiteral("Notes")), notesArchives) << "Notes_old touched Notes";
    // 40 days old: gone by the retention of 10 days; the others' stay.
    EXPECT_EQ(archives(QStringLiteral("Notes_old")).size(), 2);
}

TEST_F(SchedulerTest, DisposedDuringARunFinishesItAndArmsNothing) {
    auto s = scheduler(true, vault, brokenBackups());
    clock.setNow(localMs(QDate(2025, 6, 10), QTime(2, 59, 59)));
    s->startDailyAt(3, 0);
    clock.advance(kSecond);
    ASSERT_TRUE(waitUntil([&] { return outcomes.errors.size() == 1; }));
    // Called between the first failure and its retry. The daily timer is dropped at once, but the
    // run in progress keeps its retries, so the loop still sees three more errors.
    s->dispose();
    EXPECT_FALSE(s->isArmed());
    for (qint64 delay : {8 * kSecond, 16 * kSecond, 32 * kSecond}) {
        const qsizetype before = outcomes.errors.size();
        clock.advance(delay);
        ASSERT_TRUE(waitUntil([&] { return outcomes.errors.size() == before + 1; }));
    }
    // Two days would cover two daily runs, so an error count still at 4 shows that the finished
    // run did not arm the next one.
    clock.advance(2 * kDay);
    QCoreApplication::processEvents();
    EXPECT_EQ(outcomes.errors.size(), 4);
    EXPECT_FALSE(s->isArmed());
    // Checks the clock itself, so a timer left behind by a retry would be found too.
    EXPECT_EQ(clock.pendingTimers(), 0);
    s->startDailyAt(3, 0);
    EXPECT_FALSE(s->isArmed()) << "a disposed scheduler arms again";
}

TEST(BackupTexts, SuccessInTheInterfaceLanguage) {
    EXPECT_EQ(backupSuccessText(QStringLiteral("/b/x.nbk"), QStringLiteral("en")), QStringLiteral("Backup complete: /b/x.nbk"));
    // A language without a text of its own falls back to English.
    EXPECT_EQ(backupSuccessText(QStringLiteral("/b/x.nbk"), QStringLiteral("fr")), QStringLiteral("Backup complete: /b/x.nbk"));
    // The country part of the code does not get in the way, and this text uses a full-width colon
    // with no space after it.
    EXPECT_EQ(backupSuccessText(QStringLiteral("/b/x.nbk"), QStringLiteral("zh_CN")), QStringLiteral("备份完成：/b/x.nbk"));
    EXPECT_EQ(backupSuccessText(QStringLiteral("/b/x.nbk"), QStringLiteral("de")),
              QStringLiteral("Backup abgeschlossen: /b/x.nbk"));
    EXPECT_EQ(backupFailureText(QStringLiteral("disk full")), QStringLiteral("Backup failed: disk full"));
    EXPECT_TRUE(isSameLocalDay(QDateTime(QDate(2025, 1, 2), QTime(0, 0)), QDateTime(QDate(2025, 1, 2), QTime(23, 59))));
    // Only one minute apart but on two dates, whereas the pair above is almost a day apart on one
    // date: the calendar date decides, not the distance.
    EXPECT_FALSE(isSameLocalDay(QDateTime(QDate(2025, 1, 2), QTime(0, 0)), QDateTime(QDate(2025, 1, 1), QTime(23, 59))));
}
