/*
 * Runs the history service against a temporary vault folder, a clock set by hand and settings that
 * tests can change between calls. A save goes through the sealing test vault to disk; the tests
 * then read it back through the service's own list and load calls and also look at the files
 * directly, so record and folder are checked against each other. The cases cover throttling,
 * duplicates, pruning, shared ink, unreadable records, names that lead outside, cleanup and
 * locking. Time has to be moved on purpose: an implicit save soon after another is held back
 * unless the minimum interval is 0.
 */
#include "core/history/note_history_service.h"

#include "core/history/canonical_serialization.h"
#include "core/history/history_meta.h"
#include "core/history/history_test_vault.h"
#include "core/ink/ink_model.h"
#include "support/qcoro_wait.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zd {
namespace {

using test::fileBytes;
using test::filesUnder;
using test::putFile;
using test::TestHistoryVault;
using test::wait;

// Global because a Qt message handler is a plain function pointer and cannot capture the fixture.
// SetUp empties it, so each test sees its own messages only.
QStringList g_log;
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message) { g_log.append(message); }

// Local time, because snapshot file names and the calendar buckets of pruning are checked in local
// time; a UTC value would shift days near midnight.
qint64 localMs(int y, int mo, int d, int h = 12, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toMSecsSinceEpoch();
}

Json draft(const std::string &text, const Json &meta = Json::parse(R"({"title":"T","tags":["a"]})")) {
    Json d = Json::object();
    d["format"] = "qxnote.draft";
    d["doc"] = Json::object();
    d["doc"]["blocks"] = Json::object();
    d["doc"]["blocks"]["b1"] = Json::object({{"type", "paragraph"}, {"text", text}});
    d["meta"] = meta;
    return d;
}

QByteArray inkBlob(float x) {
    InkStroke s;
    s.id = 5;
    s.points = {InkPoint::at(x, 1)};
    return encodeEntityBlob({StrokeEntity::fromStroke(s)});
}

// Every test gets a fresh vault folder and service. The service shares the vault, clock and
// settings with the fixture, so a test can lock a note, move time or change a limit between two
// calls without rebuilding it.
class HistoryService : public ::testing::Test {
protected:
    void SetUp() override {
        vaultPath = dir.filePath(QStringLiteral("vault"));
        QDir().mkpath(vaultPath);
        vault = std::make_shared<TestHistoryVault>(vaultPath);
        service = make();
        g_log.clear();
        previousHandler = qInstallMessageHandler(captureLog);
    }
    void TearDown() override { qInstallMessageHandler(previousHandler); }

    // Calling this again stands for a restart: files, clock and settings stay, while whatever the
    // old service held in memory is gone. Settings are read from the fixture whenever the service
    // asks, so a change takes effect on the next save.
    std::unique_ptr<NoteHistoryService> make() {
        return std::make_unique<NoteHistoryService>(vault, &clock, [this]() -> QCoro::Task<AppSettings> { co_return settings; });
    }

    SnapshotSaveOutcome save(const std::string &text, const QString &trigger = QStringLiteral("periodic"),
                             bool manual = false, const QString &noteId = QStringLiteral("n1")) {
        SnapshotSaveRequest r;
        r.vaultFolder = vaultPath;
        r.noteId = noteId;
        r.document = SharedJson(draft(text));
        r.trigger = trigger;
        r.isManualSave = manual;
        return wait(service->saveHistorySnapshotDetailed(std::move(r)));
    }
    SnapshotSaveOutcome manualSave(const std::string &text) { return save(text, QStringLiteral("manual"), true); }

    // An unreadable record also comes back as an empty history here, so an empty result alone does
    // not prove that nothing is stored.
    HistoryMeta meta(const QString &noteId = QStringLiteral("n1")) { return wait(service->getHistory(vaultPath, noteId)); }
    QString historyDir(const QString &noteId = QStringLiteral("n1")) const {
        return NoteHistoryService::getHistoryDir(vaultPath, noteId);
    }
    QStringList snapshotFiles(const QString &noteId = QStringLiteral("n1")) const {
        return QDir(historyDir(noteId)).entryList({QStringLiteral("*.hist.enc")}, QDir::Files, QDir::Name);
    }
    // What the listed snapshots hold, newest first.
    QStringList listedTexts() {
        QStringList out;
        // The loop binds to a member of the temporary that meta() returns, which keeps the whole
        // temporary alive until the loop ends.
        for (const SnapshotMeta &s : meta().snapshots) {
            const Json doc = wait(service->loadSnapshot(s.filename, QStringLiteral("n1"), vaultPath));
            out.append(QString::fromStdString(doc["doc"]["blocks"]["b1"]["text"].get<std::string>()));
        }
        return out;
    }
    void sealMeta(const QByteArray &json, const QString &noteId = QStringLiteral("n1")) {
        putFile(QDir(historyDir(noteId)).filePath(QStringLiteral("meta.json.enc")),
                TestHistoryVault::seal(noteId, json).toUtf8());
    }
    bool logged(const QString &piece) const {
        return std::any_of(g_log.cbegin(), g_log.cend(), [&](const QString &l) { return l.contains(piece); });
    }

    QTemporaryDir dir;
    QString vaultPath;
    std::shared_ptr<TestHistoryVault> vault;
    ManualClock clock{localMs(2024, 6, 1, 8, 0, 0)}; // moves forward only
    AppSettings settings;
    // Declared after the vault, clock and settings, hence destroyed before them: the service holds
    // a pointer to the clock and a callback that reads the fixture.
    std::unique_ptr<NoteHistoryService> service;
    QtMessageHandler previousHandler = nullptr;
};

TEST_F(HistoryService, DisabledHistoryTouchesNothing) {
    settings.historyEnabled = false;
    EXPECT_EQ(save("a"), SnapshotSaveOutcome::disabled);
    EXPECT_EQ(manualSave("a"), SnapshotSaveOutcome::disabled);
    EXPECT_FALSE(QFileInfo::exists(QDir(vaultPath).filePath(QStringLiteral("history"))));
}

TEST_F(HistoryService, ThrottleHoldsBackOnlyImplicitSaves) {
    EXPECT_EQ(save("a"), SnapshotSaveOutcome::saved);
    clock.advance(10'000);
    EXPECT_EQ(save("b"), SnapshotSaveOutcome::throttled);
    EXPECT_EQ(manualSave("b"), SnapshotSaveOutcome::saved);
    // Timeline in seconds: "a" at 0, "b" held back at 10, then saved by hand at 10. That manual
    // snapshot restarts the 30 second interval, so "c" is refused at 39.999 and accepted at 40.
    clock.advance(29'999);
    EXPECT_EQ(save("c", QStringLiteral("focusLoss")), SnapshotSaveOutcome::throttled);
    clock.advance(1);
    EXPECT_EQ(save("c", QStringLiteral("focusLoss")), SnapshotSaveOutcome::saved);
    // After a restart the first implicit save is not throttled.
    service = make();
    // Only one second has passed since "c". The save goes through because the time of the last
    // save lives in the service object and is not taken from the stored record.
    clock.advance(1'000);
    EXPECT_EQ(save("d", QStringLiteral("exit")), SnapshotSaveOutcome::saved);
    EXPECT_EQ(listedTexts(), (QStringList{"d", "c", "b", "a"}));
    QStringList triggers;
    for (const SnapshotMeta &s : meta().snapshots)
        triggers.append(s.trigger);
    EXPECT_EQ(triggers, (QStringList{"exit", "focusLoss", "manual", "periodic"}));
}

TEST_F(HistoryService, DuplicatesWriteNothingButAnExplicitSaveMarksTheLatest) {
    ASSERT_EQ(save("a"), SnapshotSaveOutcome::saved);
    // Covers the record as well as the snapshots, so a duplicate implicit save may not even change
    // the meta file.
    const auto before = filesUnder(vaultPath);
    clock.advance(60'000);
    EXPECT_EQ(save("a"), SnapshotSaveOutcome::duplicate);
    EXPECT_EQ(filesUnder(vaultPath), before);
    // Title and tags are not content: the same text with another title is a duplicate too.
    SnapshotSaveRequest r;
    r.vaultFolder = vaultPath;
    r.noteId = QStringLiteral("n1");
    r.document = SharedJson(draft("a", Json::parse(R"({"title":"Renamed","tags":["b"]})")));
    r.trigger = QStringLiteral("periodic");
    EXPECT_EQ(wait(service->saveHistorySnapshotDetailed(r)), SnapshotSaveOutcome::duplicate);
    r.document = SharedJson(draft("a", Json::parse(R"({"title":"T","subtitle":"new"})")));
    clock.advance(30'000);
    EXPECT_EQ(wait(service->saveHistorySnapshotDetailed(r)), SnapshotSaveOutcome::saved);

    clock.advance(5'000);
    ASSERT_EQ(manualSave("a2"), SnapshotSaveOutcome::saved);
    clock.advance(20'000);
    EXPECT_EQ(manualSave("a2"), SnapshotSaveOutcome::duplicate);
    EXPECT_EQ(manualSave("a2"), SnapshotSaveOutcome::duplicate);
    const SnapshotMeta latest = *meta().latestSnapshot();
    EXPECT_TRUE(latest.important);
    // One for the manual save that wrote the snapshot and one for each of the two explicit
    // duplicates. The list itself stays at three: "a", "a" with a subtitle, and "a2".
    EXPECT_EQ(latest.manualSaveCount, 3);
    EXPECT_EQ(meta().snapshots.size(), 3);
    // A duplicate does not renew the last save: 30 s after the last written snapshot an
    // implicit save goes through although explicit duplicates came 10 s before it.
    clock.advance(10'000);
    EXPECT_EQ(save("b"), SnapshotSaveOutcome::saved);
}

struct StoredCase {
    const char *name;
    const char *document;
    const char *noteMeta; // none: the document's own
    const char *stored;   // the snapshot file's text
};

// HistoryService already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class StoredSnapshot : public HistoryService, public ::testing::WithParamInterface<StoredCase> {};

// The snapshot file holds the document's compact text with its meta replaced by the history
// meta in place (or added last), and the hash is that of the document with the content meta.
TEST_P(StoredSnapshot, HoldsTheDocumentWithItsHistoryMeta) {
    const StoredCase &c = GetParam();
    SnapshotSaveRequest r;
    r.vaultFolder = vaultPath;
    r.noteId = QStringLiteral("n1");
    const Json document = Json::parse(c.document);
    r.document = SharedJson(document);
    if (c.noteMeta)
        r.noteMeta = JsonBox(Json::parse(c.noteMeta));
    r.trigger = QStringLiteral("manual");
    r.isManualSave = true;
    ASSERT_EQ(wait(service->saveHistorySnapshotDetailed(r)), SnapshotSaveOutcome::saved);
    const SnapshotMeta latest = *meta().latestSnapshot();
    const QByteArray box = fileBytes(QDir(historyDir()).filePath(latest.filename));
    const QByteArray prefix = "box:n1:";
    ASSERT_TRUE(box.startsWith(prefix));
    EXPECT_EQ(QByteArray::fromBase64(box.mid(prefix.size())), QByteArray(c.stored));
    // Rebuilds the hash input from the stored meta reduced to its content keys, so the title and
    // the version mark have no part in the hash. A document without any meta is hashed as given.
    Json hashInput = document;
    const Json stored = Json::parse(c.stored);
    if (stored.contains("meta") && stored["meta"].contains("history_meta_v"))
        hashInput["meta"] = contentMetaForHash(stored["meta"]);
    EXPECT_EQ(latest.contentHash, CanonicalSerializer::computeHash(hashInput));
    EXPECT_EQ(latest.size, box.size());
}

INSTANTIATE_TEST_SUITE_P(
    Documents, StoredSnapshot,
    ::testing::Values(
        StoredCase{"own_meta_replaced_in_place", R"({"format":"qxnote.draft","meta":{"title":"T","subtitle":"s"},"doc":{"root":["p"]}})",
                   nullptr,
                   R"({"format":"qxnote.draft","meta":{"title":"T","subtitle":"s","history_meta_v":1},"doc":{"root":["p"]}})"},
        StoredCase{"given_meta_replaces_the_own", R"({"meta":{"title":"old"},"doc":{"t":"x\"y"}})", R"({"title":"new"})",
                   R"({"meta":{"title":"new","history_meta_v":1},"doc":{"t":"x\"y"}})"},
        StoredCase{"given_meta_added_last", R"({"format":"qxnote.draft","doc":{"n":1.5}})", R"({"abstract_text":"a"})",
                   R"({"format":"qxnote.draft","doc":{"n":1.5},"meta":{"abstract_text":"a","history_meta_v":1}})"},
        StoredCase{"no_meta_stored_as_given", R"({"format":"qxnote.primary","doc":{"é":"ü"}})", nullptr,
                   R"({"format":"qxnote.primary","doc":{"é":"ü"}})"}),
    [](const ::testing::TestParamInfo<StoredCase> &info) { return std::string(info.param.name); });

TEST_F(HistoryService, SnapshotsOfOneSecondTakeCounters) {
    // An interval of 0 turns throttling off; without it the second and third save at the same
    // instant would be held back.
    settings.historyMinIntervalSeconds = 0;
    clock.setNow(localMs(2025, 3, 14, 9, 30, 5));
    for (const char *t : {"a", "b", "c"})
        ASSERT_EQ(save(t), SnapshotSaveOutcome::saved);
    EXPECT_EQ(snapshotFiles(), (QStringList{"20250314_093005.hist.enc", "20250314_093005_1.hist.enc",
                                            "20250314_093005_2.hist.enc"}));
    // A file left on disk but not listed still blocks its name.
    putFile(QDir(historyDir()).filePath(QStringLiteral("20250314_093005_3.hist.enc")), "left over");
    // Counters 1 and 2 are taken by listed files and 3 by the stray one, so the next free name
    // ends in _4. Overwriting the stray file would lose data that no record mentions.
    ASSERT_EQ(save("d"), SnapshotSaveOutcome::saved);
    EXPECT_EQ(meta().latestSnapshot()->filename, QStringLiteral("20250314_093005_4.hist.enc"));
    EXPECT_EQ(fileBytes(QDir(historyDir()).filePath(QStringLiteral("20250314_093005_3.hist.enc"))), "left over");
}

TEST_F(HistoryService, PruningOverFortyDaysKeepsOnePerBucket) {
    settings.historyMinIntervalSeconds = 0;
    clock.setNow(localMs(2025, 1, 1, 0, 0, 0));
    std::map<QString, qint64> savedAt; // text → time
    // Twelve saves a day for 40 days, two hours apart. Pruning runs along with the saves, so the
    // final list is the outcome of many passes in a row, not of one. The clock is not moved after
    // the last save, which therefore has age zero.
    for (int i = 0; i < 40 * 12; ++i) {
        const std::string text = "v" + std::to_string(i);
        ASSERT_EQ(save(text), SnapshotSaveOutcome::saved) << i;
        savedAt[QString::fromStdString(text)] = clock.nowMs();
        if (i + 1 < 40 * 12)
            clock.advance(2 * 3600 * 1000);
    }
    const qint64 now = clock.nowMs();
    const HistoryMeta m = meta();
    const QStringList texts = listedTexts();
    ASSERT_EQ(texts.size(), m.snapshots.size());

    constexpr qint64 day = 24LL * 3600 * 1000;
    // Every snapshot of the last 24 hours is there.
    int young = 0;
    for (const auto &[text, at] : savedAt)
        if (now - at < day) {
            ++young;
            EXPECT_TRUE(texts.contains(text)) << text.toStdString();
        }
    // Ages 0, 2, 4 up to 22 hours make twelve. The snapshot of exactly 24 hours is no longer
    // young, because the comparison is strict.
    EXPECT_EQ(young, 12);
    // Older ones: one per day (the newest of that day), per week key, per month.
    QSet<QString> keys;
    // m.snapshots and texts are both listed newest first from the same record, so one index names
    // the same snapshot in both, and its text leads back to the time of its save.
    for (qsizetype i = 0; i < m.snapshots.size(); ++i) {
        const qint64 at = savedAt[texts[i]];
        EXPECT_EQ(m.snapshots[i].timestamp.toMSecsSinceEpoch(), at);
        // Whole 24-hour periods, not calendar days: 47 hours count as 1. The tier depends on this
        // age, while the bucket inside a tier depends on the local calendar date.
        const qint64 ageDays = (now - at) / day;
        if (ageDays < 1)
            continue;
        const QDateTime t = QDateTime::fromMSecsSinceEpoch(at);
        QString key;
        if (ageDays < 7) {
            key = t.date().toString(Qt::ISODate);
            // The newest of that day among those at least a day old.
            for (const auto &[other, otherAt] : savedAt) {
                if (QDateTime::fromMSecsSinceEpoch(otherAt).date() == t.date() && now - otherAt >= day) {
                    EXPECT_LE(otherAt, at) << other.toStdString() << " is newer than kept " << texts[i].toStdString();
                }
            }
        } else if (ageDays < 30) {
            // Weeks are counted from 1 January starting at 0, whatever the weekday: 2 February is
            // day 33, and (33 - 1) / 7 gives W4.
            key = QStringLiteral("%1-W%2").arg(t.date().year()).arg((t.date().dayOfYear() - 1) / 7);
        } else {
            key = t.date().toString(QStringLiteral("yyyy-MM"));
        }
        // The three key forms differ in shape, such as 2025-02-03, 2025-W4 and 2025-01, so one set
        // can hold them all without a clash between tiers.
        EXPECT_FALSE(keys.contains(key)) << "two kept in " << key.toStdString();
        keys.insert(key);
    }
    // At least six days, three weeks and one month must be left, or pruning removed too much. The
    // bound in the next line is an upper limit, not an exact count: 480 saves must shrink to 26
    // entries or fewer.
    EXPECT_GE(keys.size(), 6 + 3 + 1);
    EXPECT_LE(m.snapshots.size(), 12 + 1 + 6 + 4 + 2 + 1);
    // Listed newest first, the files of dropped snapshots gone, sizes summed.
    for (qsizetype i = 1; i < m.snapshots.size(); ++i)
        EXPECT_GT(m.snapshots[i - 1].timestamp, m.snapshots[i].timestamp);
    QStringList listed;
    qint64 total = 0;
    for (const SnapshotMeta &s : m.snapshots) {
        listed.append(s.filename);
        total += s.size;
        EXPECT_EQ(QFileInfo(QDir(historyDir()).filePath(s.filename)).size(), s.size);
    }
    listed.sort();
    EXPECT_EQ(snapshotFiles(), listed);
    EXPECT_EQ(m.totalSize, total);
    ASSERT_TRUE(m.lastCleanup);
}

TEST_F(HistoryService, WeekKeysCountDaysFromTheFirstOfJanuary) {
    settings.historyMinIntervalSeconds = 0;
    // 3 and 4 January fall into week 0, since (3 - 1) / 7 and (4 - 1) / 7 are both 0, and 8
    // January into week 1. Up to the save of 8 January they are less than a week old and have a
    // day each, so nothing is dropped until 20 January. Then the older of the two in week 0 goes.
    for (int d : {3, 4, 8}) {
        clock.setNow(localMs(2025, 1, d));
        ASSERT_EQ(save("jan" + std::to_string(d)), SnapshotSaveOutcome::saved);
    }
    clock.setNow(localMs(2025, 1, 20));
    ASSERT_EQ(save("jan20"), SnapshotSaveOutcome::saved);
    EXPECT_EQ(listedTexts(), (QStringList{"jan20", "jan8", "jan4"}));
}

TEST_F(HistoryService, AnImportantSnapshotTakesNoBucket) {
    settings.historyRetentionDays = 365;
    clock.setNow(localMs(2025, 1, 10, 9));
    ASSERT_EQ(save("ordinary"), SnapshotSaveOutcome::saved);
    // Both snapshots lie in January and, 200 days later, in the same month bucket. If the
    // important one took that bucket, the ordinary one an hour older would be dropped.
    clock.setNow(localMs(2025, 1, 10, 10));
    ASSERT_EQ(manualSave("important"), SnapshotSaveOutcome::saved);
    clock.setNow(localMs(2025, 7, 29, 10)); // 200 days on
    ASSERT_EQ(save("now"), SnapshotSaveOutcome::saved);
    EXPECT_EQ(listedTexts(), (QStringList{"now", "important", "ordinary"}));
    // With a shorter retention the ordinary one goes, the important one stays.
    settings.historyRetentionDays = 90;
    // Moves past the throttle interval, since this save is implicit and it is the save that
    // applies the shorter retention.
    clock.advance(60'000);
    ASSERT_EQ(save("later"), SnapshotSaveOutcome::saved);
    EXPECT_EQ(listedTexts(), (QStringList{"later", "now", "important"}));
}

TEST_F(HistoryService, MaximumDropsTheOldestOrdinarySnapshots) {
    settings.historyMinIntervalSeconds = 0;
    settings.historyMaxEntriesPerNote = 3;
    // Trace with a limit of 3: I1, o1 and o2 fit; I2 pushes out o1; o3 pushes out o2. Manual saves
    // are important, so I1 survives although it is the oldest.
    ASSERT_EQ(manualSave("I1"), SnapshotSaveOutcome::saved);
    for (const char *t : {"o1", "o2"}) {
        clock.advance(1000);
        ASSERT_EQ(save(t), SnapshotSaveOutcome::saved);
    }
    clock.advance(1000);
    ASSERT_EQ(manualSave("I2"), SnapshotSaveOutcome::saved);
    clock.advance(1000);
    ASSERT_EQ(save("o3"), SnapshotSaveOutcome::saved);
    EXPECT_EQ(listedTexts(), (QStringList{"o3", "I2", "I1"}));
    // I3 pushes out o3, the last ordinary snapshot. I4 then finds only important ones, and the
    // list grows to four: the limit is exceeded rather than an important snapshot dropped.
    for (const char *t : {"I3", "I4"}) {
        clock.advance(1000);
        ASSERT_EQ(manualSave(t), SnapshotSaveOutcome::saved);
    }
    EXPECT_EQ(listedTexts(), (QStringList{"I4", "I3", "I2", "I1"}));
    EXPECT_EQ(snapshotFiles().size(), 4);
}

struct LimitCase {
    int retentionDays;
    int maxEntries;
};

class HistoryLimits : public HistoryService, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(HistoryLimits, LimitsBelowOneMeanTheDefaults) {
    ASSERT_EQ(save("a"), SnapshotSaveOutcome::saved);
    // Gets past the throttle and gives "a" an age above zero. Taken literally, a retention of 0
    // days or a maximum of 0 entries would leave no room for it.
    clock.advance(60'000);
    settings.historyRetentionDays = GetParam().retentionDays;
    settings.historyMaxEntriesPerNote = GetParam().maxEntries;
    EXPECT_EQ(save("b"), SnapshotSaveOutcome::saved);
    EXPECT_EQ(listedTexts(), (QStringList{"b", "a"}));
}

INSTANTIATE_TEST_SUITE_P(Settings, HistoryLimits,
                         ::testing::Values(LimitCase{0, 100}, LimitCase{-3, 100}, LimitCase{90, 0}, LimitCase{90, -1},
                                           LimitCase{0, 0}));

struct DamageCase {
    const char *name;
    const char *metaJson; // sealed under the note's key; empty: sealed under another note's key
};

class DamagedHistoryMeta : public HistoryService, public ::testing::WithParamInterface<DamageCase> {};

// The record is what lists the snapshots. Replacing an unreadable one with a fresh list would cut
// all earlier snapshots off, so a save has to fail before it leaves a new snapshot file.
TEST_P(DamagedHistoryMeta, IsLoggedKeptAsideAndNeverReplaced) {
    ASSERT_EQ(save("a"), SnapshotSaveOutcome::saved);
    const QString metaPath = QDir(historyDir()).filePath(QStringLiteral("meta.json.enc"));
    if (*GetParam().metaJson)
        sealMeta(GetParam().metaJson);
    else
        putFile(metaPath, TestHistoryVault::seal(QStringLiteral("other"), R"({"noteId":"n1"})").toUtf8());
    const QByteArray damaged = fileBytes(metaPath);
    const QStringList filesBefore = snapshotFiles();
    clock.advance(60'000);

    EXPECT_EQ(save("b"), SnapshotSaveOutcome::failed);
    EXPECT_EQ(manualSave("c"), SnapshotSaveOutcome::failed);
    EXPECT_TRUE(logged(QStringLiteral("[NoteHistoryService] Failed to load meta for n1")));
    EXPECT_TRUE(logged(QStringLiteral("[NoteHistoryService] Failed to save snapshot")));
    EXPECT_EQ(fileBytes(metaPath), damaged);
    EXPECT_EQ(snapshotFiles(), filesBefore);
    const QStringList aside = QDir(historyDir()).entryList({QStringLiteral("meta.json.enc.unreadable-*")}, QDir::Files);
    // Two saves have failed on the same record by now, yet just one copy was set aside, so
    // repeated tries do not fill the folder.
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(fileBytes(QDir(historyDir()).filePath(aside[0])), damaged);

    // The viewer sees an empty history; edits and reconcile refuse and change nothing.
    EXPECT_TRUE(meta().snapshots.isEmpty());
    EXPECT_THROW(wait(service->toggleSnapshotImportant(filesBefore[0], true, QStringLiteral("n1"), vaultPath)), StateError);
    EXPECT_THROW(wait(service->deleteSnapshot(filesBefore[0], QStringLiteral("n1"), vaultPath)), StateError);
    wait(service->reconcileAll(vaultPath));
    EXPECT_TRUE(logged(QStringLiteral("[NoteHistoryService] Failed to reconcile note n1")));
    EXPECT_EQ(fileBytes(metaPath), damaged);
    EXPECT_EQ(snapshotFiles(), filesBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Metas, DamagedHistoryMeta,
    ::testing::Values(DamageCase{"snapshots_text", R"({"noteId":"n1","snapshots":"oops"})"},
                      DamageCase{"size_text", R"({"noteId":"n1","snapshots":[{"filename":"20250101_000000.hist.enc","timestamp":"2025-01-01T00:00:00.000","contentHash":"h","size":"9","trigger":"manual"}]})"},
                      DamageCase{"no_trigger", R"({"noteId":"n1","snapshots":[{"filename":"20250101_000000.hist.enc","timestamp":"2025-01-01T00:00:00.000","contentHash":"h","size":9}]})"},
                      DamageCase{"note_id_number", R"({"noteId":5,"snapshots":[]})"},
                      DamageCase{"hostile_name", R"({"noteId":"n1","snapshots":[{"filename":"../../victim.hist.enc","timestamp":"2025-01-01T00:00:00.000","contentHash":"h","size":9,"trigger":"manual"}]})"},
                      DamageCase{"not_json", "{{{"}, DamageCase{"array", "[1,2]"}, DamageCase{"other_key", ""}),
    [](const ::testing::TestParamInfo<DamageCase> &info) { return std::string(info.param.name); });

TEST_F(HistoryService, AMetaOfALockedNoteIsNotReplaced) {
    ASSERT_EQ(save("a"), SnapshotSaveOutcome::saved);
    const QString metaPath = QDir(historyDir()).filePath(QStringLiteral("meta.json.enc"));
    const QByteArray before = fileBytes(metaPath);
    // From here the vault refuses to decrypt for n1. The save cannot read the record, so it must
    // fail even though it is a manual one; after unlocking, the old list is still there.
    vault->lockedNotes.insert(QStringLiteral("n1"));
    clock.advance(60'000);
    EXPECT_EQ(manualSave("b"), SnapshotSaveOutcome::failed);
    EXPECT_EQ(fileBytes(metaPath), before);
    vault->lockedNotes.clear();
    EXPECT_EQ(listedTexts(), QStringList{"a"});
}

TEST_F(HistoryService, HostileNamesAreRefused) {
    ASSERT_EQ(save("a"), SnapshotSaveOutcome::saved);
    const QString victim = dir.filePath(QStringLiteral("victim.hist.enc"));
    putFile(victim, "precious");
    const auto outside = filesUnder(dir.path());
    // Three ways out of the folder: climbing, an absolute path, and the parent itself. Names are
    // refused for reading, deleting and marking alike.
    for (const QString &name : {QStringLiteral("../../../victim.hist.enc"), victim, QStringLiteral("..")}) {
        EXPECT_THROW((void)wait(service->loadSnapshot(name, QStringLiteral("n1"), vaultPath)), StateError);
        EXPECT_THROW(wait(service->deleteSnapshot(name, QStringLiteral("n1"), vaultPath)), StateError);
        EXPECT_THROW(wait(service->toggleSnapshotImportant(name, true, QStringLiteral("n1"), vaultPath)), StateError);
    }
    for (const QString &id : {QStringLiteral("../.."), QStringLiteral(".."), dir.path(), QStringLiteral("a/../../x")}) {
        // A bad note id throws, unlike an unreadable record, for which a save returns failed.
        EXPECT_THROW((void)save("x", QStringLiteral("periodic"), false, id), StateError);
        EXPECT_THROW((void)wait(service->getHistory(vaultPath, id)), StateError);
    }
    EXPECT_THROW((void)wait(service->loadSnapshotInk(QStringLiteral("n1"), QStringLiteral("../../victim"), vaultPath)),
                 StateError);
    // History of another vault folder is not this service's.
    EXPECT_THROW((void)wait(service->getHistory(dir.path(), QStringLiteral("n1"))), StateError);
    EXPECT_EQ(filesUnder(dir.path()), outside);
}

TEST_F(HistoryService, OneInkBlobPerDistinctInk) {
    settings.historyMinIntervalSeconds = 0;
    const QByteArray page = inkBlob(1), canvas = inkBlob(2);
    const auto saveWithInk = [&](const std::string &text, std::optional<QByteArray> pageInk) {
        SnapshotSaveRequest r;
        r.vaultFolder = vaultPath;
        r.noteId = QStringLiteral("n1");
        r.document = SharedJson(draft(text));
        r.trigger = QStringLiteral("manual");
        r.isManualSave = true;
        // The anchor names stroke 5, the single stroke in inkBlob. It is stored as id 1, the
        // stroke's position, because ids do not take part in the content key and equal ink may
        // carry other ids.
        r.noteMeta = JsonBox(Json::parse(R"({"title":"T","page_ink_blob_id":"pib","page_ink_anchors":[{"id":5,"k":1}]})"));
        r.pageInk = std::move(pageInk);
        r.recordInk = true;
        // Two canvases with equal ink share one blob file and one entry in canvasInkShas, while
        // the stored meta still maps each canvas to its key.
        r.canvasInk = QMap<QString, QByteArray>{{QStringLiteral("c1"), canvas}, {QStringLiteral("c2"), canvas}};
        return wait(service->saveHistorySnapshotDetailed(std::move(r)));
    };
    ASSERT_EQ(saveWithInk("a", page), SnapshotSaveOutcome::saved);
    ASSERT_EQ(saveWithInk("b", page), SnapshotSaveOutcome::saved);
    const QString inkFolder = NoteHistoryService::inkDir(historyDir());
    const QString pageKey = pageInkContentKey(page), canvasKey = pageInkContentKey(canvas);
    QStringList blobs{pageKey + ".blob.enc", canvasKey + ".blob.enc"};
    blobs.sort();
    EXPECT_EQ(QDir(inkFolder).entryList(QDir::Files, QDir::Name), blobs);
    const SnapshotMeta latest = *meta().latestSnapshot();
    EXPECT_EQ(latest.inkSha, pageKey);
    EXPECT_EQ(latest.canvasInkShas, QStringList{canvasKey});
    const Json stored = wait(service->loadSnapshot(latest.filename, QStringLiteral("n1"), vaultPath));
    EXPECT_EQ(stored["meta"]["history_meta_v"], 1);
    EXPECT_EQ(stored["meta"]["history_ink_v"], 1);
    EXPECT_EQ(stored["meta"]["page_ink_blob_sha"], toStd(pageKey));
    EXPECT_EQ(stored["meta"]["page_ink_anchors"].dump(), R"([{"id":1,"k":1}])");
    EXPECT_EQ(stored["meta"]["page_ink_anchor_order"], 1);
    EXPECT_EQ(stored["meta"]["canvas_ink_shas"].dump(), "{\"c1\":\"" + toStd(canvasKey) + "\",\"c2\":\"" + toStd(canvasKey) + "\"}");
    EXPECT_EQ(wait(service->loadSnapshotInk(QStringLiteral("n1"), pageKey, vaultPath)), page);

    // A page ink blob the caller could not read is marked unrecorded.
    ASSERT_EQ(saveWithInk("c", std::nullopt), SnapshotSaveOutcome::saved);
    const SnapshotMeta unrecorded = *meta().latestSnapshot();
    EXPECT_EQ(unrecorded.inkSha, std::nullopt);
    const Json c = wait(service->loadSnapshot(unrecorded.filename, QStringLiteral("n1"), vaultPath));
    EXPECT_EQ(c["meta"]["page_ink_unrecorded"], true);
    EXPECT_FALSE(c["meta"].contains("page_ink_blob_sha"));

    // Deleting snapshots collects a blob once no snapshot uses it.
    const QList<SnapshotMeta> all = meta().snapshots; // c, b, a
    // Removes "a", the oldest. "b" still refers to the page ink, so its blob stays until "b" is
    // deleted too. The canvas blob is also used by "c" and outlives both.
    wait(service->deleteSnapshot(all[2].filename, QStringLiteral("n1"), vaultPath));
    EXPECT_TRUE(QFileInfo::exists(QDir(inkFolder).filePath(pageKey + ".blob.enc")));
    wait(service->deleteSnapshot(all[1].filename, QStringLiteral("n1"), vaultPath));
    EXPECT_FALSE(QFileInfo::exists(QDir(inkFolder).filePath(pageKey + ".blob.enc")));
    EXPECT_TRUE(QFileInfo::exists(QDir(inkFolder).filePath(canvasKey + ".blob.enc")));
    EXPECT_EQ(meta().snapshots.size(), 1);
    EXPECT_EQ(meta().totalSize, meta().snapshots[0].size);

    // A blob whose bytes were altered is refused on reading.
    putFile(QDir(inkFolder).filePath(canvasKey + ".blob.enc"),
            TestHistoryVault::seal(QStringLiteral("n1"), inkBlob(3).toBase64()).toUtf8());
    // The altered blob is sealed correctly for the note, so decryption succeeds. The change shows
    // only when the key of the decoded ink is compared with the key that was asked for.
    try {
        (void)wait(service->loadSnapshotInk(QStringLiteral("n1"), canvasKey, vaultPath));
        ADD_FAILURE() << "altered ink read back";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("ink blob content key mismatch: ") + canvasKey);
    }
    EXPECT_THROW(wait(service->deleteSnapshot(all[2].filename, QStringLiteral("n1"), vaultPath)), StateError);
}

TEST_F(HistoryService, ConflictSaveRecordsTheStoredMetaWithoutInk) {
    Json stored = draft("conflict", Json::parse(R"({"title":"T","page_ink_blob_id":"p"})"));
    stored["format"] = "qxnote.primary";
    EXPECT_TRUE(wait(service->saveHistorySnapshot(SharedJson(stored), QStringLiteral("n1"), vaultPath)));
    const SnapshotMeta s = *meta().latestSnapshot();
    EXPECT_EQ(s.trigger, QStringLiteral("conflict_resolve"));
    // The meta names a page blob, but no ink was handed over, so the members stay unset, not
    // empty, and no ink version mark is stored.
    EXPECT_EQ(s.inkSha, std::nullopt);
    EXPECT_EQ(s.canvasInkShas, std::nullopt);
    const Json back = wait(service->loadSnapshot(s.filename, QStringLiteral("n1"), vaultPath));
    EXPECT_EQ(back["meta"]["history_meta_v"], 1);
    EXPECT_FALSE(back["meta"].contains("history_ink_v"));
    EXPECT_FALSE(wait(service->saveHistorySnapshot(SharedJson(stored), QStringLiteral("n1"), vaultPath)));
}

TEST_F(HistoryService, ReconcileDropsMissingEntriesAndTemporaryFiles) {
    settings.historyMinIntervalSeconds = 0;
    for (const char *t : {"a", "b", "c"}) {
        ASSERT_EQ(save(t), SnapshotSaveOutcome::saved);
        clock.advance(1000);
    }
    const HistoryMeta before = meta();
    // Takes away the file of "b", the middle one, and leaves its entry, so the entry must be
    // dropped for its missing file and not for age or position.
    QFile::remove(QDir(historyDir()).filePath(before.snapshots[1].filename));
    const QString unlisted = QStringLiteral("20240101_000000.hist.enc");
    putFile(QDir(historyDir()).filePath(unlisted), "kept, never listed");
    putFile(QDir(historyDir()).filePath(QStringLiteral("meta.json.enc.1234-5.tmp")), "half");
    putFile(QDir(NoteHistoryService::inkDir(historyDir())).filePath(QString(64, 'a') + ".blob.enc.9.tmp"), "half");
    // The folder name starts with a dot, so it is not a valid note id, and reconcile must leave
    // even a .tmp file in it alone.
    const QString stray = QDir(vaultPath).filePath(QStringLiteral("history/.hidden-not-a-note/x.tmp"));
    putFile(stray, "not ours");
    wait(service->reconcileAll(vaultPath));
    const HistoryMeta after = meta();
    ASSERT_EQ(after.snapshots.size(), 2);
    EXPECT_EQ(after.snapshots[0], before.snapshots[0]);
    EXPECT_EQ(after.snapshots[1], before.snapshots[2]);
    EXPECT_EQ(after.totalSize, before.snapshots[0].size + before.snapshots[2].size);
    // Reconcile is no pruning: it corrects the list and the total but leaves the cleanup time.
    EXPECT_EQ(after.lastCleanup, before.lastCleanup);
    EXPECT_TRUE(QDir(historyDir()).entryList({QStringLiteral("*.tmp")}, QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(NoteHistoryService::inkDir(historyDir())).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(QDir(historyDir()).filePath(unlisted)));
    EXPECT_TRUE(QFileInfo::exists(stray));
}

TEST_F(HistoryService, PurgeDeletesOnlyHistoryOfNotesThatAreGone) {
    for (const char *id : {"live", "trashed", "gone"})
        ASSERT_EQ(save("a", QStringLiteral("manual"), true, QString::fromLatin1(id)), SnapshotSaveOutcome::saved);
    vault->existingNotes.insert(QStringLiteral("trashed")); // no record listed, a file in the trash
    const auto all = filesUnder(vaultPath);
    // An index that lists nothing deletes nothing.
    EXPECT_EQ(wait(service->purgeOrphans(vaultPath, {})), 0);
    EXPECT_EQ(filesUnder(vaultPath), all);
    EXPECT_EQ(wait(service->purgeOrphans(vaultPath, {QStringLiteral("live"), QStringLiteral("other")})), 1);
    EXPECT_TRUE(QFileInfo::exists(historyDir(QStringLiteral("live"))));
    EXPECT_TRUE(QFileInfo::exists(historyDir(QStringLiteral("trashed"))));
    EXPECT_FALSE(QFileInfo::exists(historyDir(QStringLiteral("gone"))));
}

} // namespace
} // namespace zd

namespace zd {
namespace {

// The request is taken by value because it has to live in the coroutine frame while the save
// waits. The pointers must outlive the task, which holds since the caller waits for all three.
QCoro::Task<void> saveInto(NoteHistoryService *service, SnapshotSaveRequest request, QStringList *order,
                           std::optional<SnapshotSaveOutcome> *outcome) {
    const QString trigger = request.trigger;
    *outcome = co_await service->saveHistorySnapshotDetailed(std::move(request));
    order->append(trigger);
}

TEST_F(HistoryService, SavesOfOneNoteRunOneAtATimeInTheOrderAsked) {
    settings.historyMinIntervalSeconds = 0;
    ASSERT_EQ(save("base"), SnapshotSaveOutcome::saved);
    // Closed only after the base save, which would otherwise never finish.
    vault->writes.closed = true;
    const auto request = [&](const std::string &text, const char *trigger) {
        SnapshotSaveRequest r;
        r.vaultFolder = vaultPath;
        r.noteId = QStringLiteral("n1");
        r.document = SharedJson(draft(text));
        r.trigger = QString::fromLatin1(trigger);
        return r;
    };
    QStringList order;
    std::optional<SnapshotSaveOutcome> first, second, third;
    // Each call runs at once up to its first suspension, so the three saves ask for the lock in
    // this order before the test waits for anything.
    auto t1 = saveInto(service.get(), request("same", "first"), &order, &first);
    auto t2 = saveInto(service.get(), request("same", "second"), &order, &second);
    auto t3 = saveInto(service.get(), request("other", "third"), &order, &third);
    // The first holds the note's lock while its write waits; the others wait for the lock.
    EXPECT_EQ(vault->writes.waiting.size(), 1u);
    EXPECT_TRUE(service->getLock(QStringLiteral("n1")).isLocked());
    EXPECT_EQ(service->getLock(QStringLiteral("n1")).waiterCount(), 2);
    // Resumes the first save; once the gate is open, the writes of the others pass straight
    // through. The waits below make sure the tasks have finished before the results are read.
    vault->writes.open();
    wait(std::move(t1));
    wait(std::move(t2));
    wait(std::move(t3));
    // The second ran after the first (it found its snapshot), the third after the second.
    EXPECT_EQ(order.size(), 3);
    EXPECT_EQ(first, SnapshotSaveOutcome::saved);
    EXPECT_EQ(second, SnapshotSaveOutcome::duplicate); // saw the first one's snapshot
    EXPECT_EQ(third, SnapshotSaveOutcome::saved);
    EXPECT_EQ(listedTexts(), (QStringList{"other", "same", "base"}));
    EXPECT_FALSE(service->getLock(QStringLiteral("n1")).isLocked());
}

} // namespace
} // namespace zd
