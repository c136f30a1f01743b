// The header's cover area on a test clock, driven by hover and clicks: the retry schedule of a
// cover that never loads (slow after the seventh attempt, one timeout event at the
// sixteenth), a cover that loads on the third attempt, the removal that needs a second press
// within 2 s, and the retry's recovery, which removes only the recovery's own staging folder.
#include "views/header/cover_image_area.h"

#include "core/diagnostics/diagnostic_log.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace zd {
namespace {

using namespace std::chrono_literals;

// Encodes a small solid image as PNG in memory, giving tests bytes that really decode. The 20 x 10
// size matters: the third-attempt test compares the loaded image's size with it.
QByteArray pngBytes() {
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Each test installs its callbacks, sets a cover id, moves m_clock by hand and then reads the
// area's state and the storage log. No real time passes for the retry waits. The member order
// counts: m_start reads m_clock when it is initialised, and m_area comes last so that it is
// destroyed before the clock whose address it was given.
class CoverImageAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_logDir.isValid());
        DiagnosticLog::instance().initFileLog(m_logDir.path(), true);
        // The clock goes in before a test sets a cover id, because the first load attempt and its
        // waits start from setCoverId.
        m_area.setClock(&m_clock);
        m_area.resize(600, 200);
        m_area.show();
    }
    void TearDown() override { DiagnosticLog::instance().disposeFileLog(); }
    // The storage log's lines holding `needle`.
    QStringList storageLines(const QString &needle) {
        // The file is read straight afterwards, so pending lines have to be written out first.
        DiagnosticLog::instance().flushAppends();
        QStringList out;
        // The path is dereferenced without a check and so relies on SetUp having started the file
        // log.
        QFile file(*DiagnosticLog::instance().logFilePath());
        if (file.open(QIODevice::ReadOnly))
            for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
                if (line.contains(needle))
                    out << line;
        // A log that can't be opened also gives an empty list. The callers expect at least one
        // line, so they would notice.
        return out;
    }
    // Sends the enter event straight to the area, so the result doesn't depend on where the real
    // pointer is. Tests call it before they look up the action buttons.
    void hover() {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), m_area.mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(&m_area, &enter);
    }
    void leave() {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&m_area, &leave);
    }
    // Answers nothing at once every time; the attempts' clock times are kept.
    void neverLoads() {
        CoverCallbacks c;
        c.resolveResourceBytes = [this](const QString &, CoverCallbacks::BytesDone done) {
            // Times are kept relative to the clock's starting value, so the attempt made inside
            // setCoverId is recorded as 0. The time is noted before done() runs, since done() is
            // what lets the area go on to its next wait.
            m_attemptsAt << m_clock.nowMs() - m_start;
            done(std::nullopt, QStringLiteral("missing"));
        };
        m_area.setCallbacks(std::move(c));
    }

    QTemporaryDir m_logDir;
    ManualClock m_clock;
    qint64 m_start = m_clock.nowMs();
    QList<qint64> m_attemptsAt;
    CoverImageArea m_area;
};

TEST_F(CoverImageAreaTest, ACoverThatNeverLoadsTurnsSlowAfterTheSeventhAttemptAndGivesUpAtTheSixteenth) {
    neverLoads();
    m_area.setCoverId(QStringLiteral("f_missing.png"));
    // The first attempt has already failed here, as the callback answers within the call, yet one
    // failure still counts as loading.
    EXPECT_EQ(m_area.shows(), CoverImageArea::Shows::loading);
    // Step through the waits one by one: the area is slow (and shows the failed box) only
    // once the seventh attempt has failed.
    while (m_attemptsAt.size() < 16 && !m_area.failed()) {
        // The count is taken before the clock moves, so the checks below see the state left by the
        // previous step. With six attempts made they run on each step from 2870 to 4860 ms, and
        // with seven from 4870 to 7860 ms.
        const int before = m_attemptsAt.size();
        if (before == 6)
            EXPECT_FALSE(m_area.slow()) << "six attempts take 2.87 s";
        if (before == 7) {
            EXPECT_TRUE(m_area.slow());
            EXPECT_EQ(m_area.shows(), CoverImageArea::Shows::failed);
        }
        // All the expected times are multiples of 10 ms, so each attempt falls exactly on a step.
        m_clock.advance(10);
    }
    // The waits between these times are 120, 250, 500, 800, 1200 and 2000 ms, then 3000 ms for
    // each of the remaining nine. For example, 2870 + 2000 = 4870 is the seventh attempt, and 4870
    // + 3000 = 7870 the eighth.
    const QList<qint64> expected = {0, 120, 370, 870, 1670, 2870, 4870, 7870, 10870, 13870, 16870, 19870, 22870, 25870, 28870, 31870};
    EXPECT_EQ(m_attemptsAt, expected);
    EXPECT_TRUE(m_area.failed());
    // A minute is twenty times the longest wait, so a retry still scheduled would show up in the
    // count.
    m_clock.advance(60000);
    EXPECT_EQ(m_attemptsAt.size(), 16) << "no attempt after giving up";
    const QStringList timeouts = storageLines(QStringLiteral("action=coverResolve"));
    ASSERT_EQ(timeouts.size(), 1);
    EXPECT_TRUE(timeouts[0].contains(QStringLiteral("result=timeout")));
    // The space after the number makes it match as a whole; without it, 160 would pass too.
    EXPECT_TRUE(timeouts[0].contains(QStringLiteral("attempts=16 "))) << timeouts[0].toStdString();
    // The event carries the error text that neverLoads() hands to done().
    EXPECT_TRUE(timeouts[0].contains(QStringLiteral("last=missing")));

    // Hovering the failed cover offers Retry.
    hover();
    ASSERT_TRUE(m_area.actionButton(QStringLiteral("coverRetry")));
    EXPECT_EQ(m_area.actionButton(QStringLiteral("coverRetry"))->text(), QStringLiteral("Retry"));
}

TEST_F(CoverImageAreaTest, ACoverLoadingOnTheThirdAttemptLogsItAndAChangedCoverStopsTheOldLoad) {
    int calls = 0;
    CoverCallbacks c;
    // The lambda refers to a local of the test while m_area outlives the test body. A retry of the
    // last cover is still pending at the end, so the clock must not be advanced after the body
    // returns.
    c.resolveResourceBytes = [&](const QString &id, CoverCallbacks::BytesDone done) {
        ++calls;
        if (id == QStringLiteral("f_late.png") && calls >= 3)
            done(pngBytes(), QString());
        else
            done(std::nullopt, QString());
    };
    m_area.setCallbacks(c);
    m_area.setCoverId(QStringLiteral("f_late.png"));
    // The third attempt is due at 120 + 250 = 370 ms. The rest of the second shows that success
    // ends the retries, since the count stays at 3.
    m_clock.advance(1000);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(m_area.shows(), CoverImageArea::Shows::image);
    EXPECT_EQ(m_area.image().size(), QSize(20, 10));
    QStringList ok = storageLines(QStringLiteral("action=coverResolve"));
    ASSERT_EQ(ok.size(), 1);
    EXPECT_TRUE(ok[0].contains(QStringLiteral("result=ok_after_retry")) && ok[0].contains(QStringLiteral("attempts=3 ")));

    // Another cover while the first retries: the first stops without an event.
    calls = -100;
    m_area.setCoverId(QStringLiteral("f_a.png"));
    m_clock.advance(50);
    m_area.setCoverId(QStringLiteral("f_b.png"));
    const int afterSwitch = calls;
    // The old cover's second attempt would fall 70 ms into this step and the new one's falls at
    // 120 ms. The new one's third is due only at 370 ms, so exactly one call is expected; a
    // surviving old load would make it two.
    m_clock.advance(200);
    EXPECT_EQ(calls, afterSwitch + 1) << "only the new cover's load goes on (the old one's wait was due at 120 ms)";
    // The single line is still the earlier success; neither the dropped load nor the one under way
    // has logged anything.
    EXPECT_EQ(storageLines(QStringLiteral("action=coverResolve")).size(), 1);
}

TEST_F(CoverImageAreaTest, RemovingNeedsASecondPressWithinTwoSecondsWithoutLeaving) {
    int removed = 0;
    CoverCallbacks c;
    c.resolveResourceBytes = [](const QString &, CoverCallbacks::BytesDone done) { done(pngBytes(), QString()); };
    c.onCoverImageRemove = [&] { ++removed; };
    m_area.setCallbacks(c);
    m_area.setCoverId(QStringLiteral("f_cover.png"));
    hover();
    // Looks the button up on each use, so the test doesn't depend on the same widget surviving a
    // change of state.
    auto remove = [&] { return m_area.actionButton(QStringLiteral("coverRemove")); };
    ASSERT_TRUE(remove());
    EXPECT_EQ(remove()->text(), QStringLiteral("Remove Cover"));
    QTest::mouseClick(remove(), Qt::LeftButton);
    ASSERT_TRUE(remove());
    EXPECT_EQ(remove()->text(), QStringLiteral("Confirm Remove"));
    // Exactly 2000 ms is already too late, while the 1900 ms further down is still in time.
    // Together they bracket the limit.
    m_clock.advance(2000);
    EXPECT_EQ(remove()->text(), QStringLiteral("Remove Cover")) << "the timer disarms it";
    QTest::mouseClick(remove(), Qt::LeftButton);
    // The clock doesn't move between this press and the check, so only the leave can have disarmed
    // the button.
    leave();
    hover();
    EXPECT_EQ(remove()->text(), QStringLiteral("Remove Cover")) << "leaving disarms it";
    EXPECT_EQ(removed, 0);
    QTest::mouseClick(remove(), Qt::LeftButton);
    m_clock.advance(1900);
    QTest::mouseClick(remove(), Qt::LeftButton);
    EXPECT_EQ(removed, 1);
}

TEST_F(CoverImageAreaTest, TheRetrysRecoveryRemovesOnlyItsOwnStagingFolder) {
    QTemporaryDir root;
    // A found file that sits in a folder of the user's (a recovery must never remove it) and
    // one in the recovery's own staging folder.
    const QString userFolder = root.filePath(QStringLiteral("Pictures"));
    const QString staging = root.filePath(QStringLiteral("qx_recover_1234"));
    // Both folders share a parent and hold the same cover.png. They differ in their name and in
    // the extra picture added to the user's folder below.
    for (const QString &folder : {userFolder, staging}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile f(folder + QStringLiteral("/cover.png"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pngBytes());
    }
    QFile keep(userFolder + QStringLiteral("/holiday.jpg"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("precious");
    keep.close();

    for (const QString &folder : {userFolder, staging}) {
        SCOPED_TRACE(folder.toStdString());
        QStringList imported;
        CoverCallbacks c;
        c.resolveResourceBytes = [](const QString &, CoverCallbacks::BytesDone done) { done(std::nullopt, QStringLiteral("gone")); };
        // The captured folder lives in the lambda object, not in the coroutine's frame. That works
        // because the body never awaits and so finishes before the call returns; adding a co_await
        // would make the lambda's lifetime matter.
        c.onRecoverMissingResource = [folder](QString) -> QCoro::Task<AttachmentRecoveryResult> {
            AttachmentRecoveryResult r;
            r.status = AttachmentRecoveryStatus::recovered;
            r.tempPath = folder + QStringLiteral("/cover.png");
            co_return r;
        };
        // Records the path and reports a new cover id, so the import counts as successful. The
        // reference to imported holds for one round only, which is why the loop waits for the
        // retry to end before the round closes.
        c.onCoverImageImport = [&imported](CoverImageSource source) -> QCoro::Task<std::optional<QString>> {
            imported << std::get<CoverImageFromPath>(source).path;
            co_return QStringLiteral("f_new.png");
        };
        m_area.setCallbacks(c);
        // The two folder names differ in length, so the path length gives each round its own id
        // and the second round starts with a real change of cover.
        m_area.setCoverId(QStringLiteral("f_missing_%1.png").arg(folder.size()));
        // Passes the sixteenth attempt at 31870 ms, so the area has given up and offers Retry.
        m_clock.advance(40000);
        ASSERT_TRUE(m_area.failed());
        hover();
        ASSERT_TRUE(m_area.actionButton(QStringLiteral("coverRetry")));
        QTest::mouseClick(m_area.actionButton(QStringLiteral("coverRetry")), Qt::LeftButton);
        // The recovery is waited for in real time with the event loop running, not on the test
        // clock.
        ASSERT_TRUE(test::waitUntil([&] { return !m_area.retrying(); }, 5s));
        EXPECT_EQ(imported, QStringList{folder + QStringLiteral("/cover.png")});
        leave();
    }
    EXPECT_TRUE(QFile::exists(userFolder + QStringLiteral("/holiday.jpg"))) << "the user's folder stays whole";
    EXPECT_TRUE(QFile::exists(userFolder + QStringLiteral("/cover.png")));
    EXPECT_FALSE(QDir(staging).exists()) << "the staging folder goes";
    const QStringList recovered = storageLines(QStringLiteral("action=coverRecover"));
    // One event for each round: the user's folder counts as recovered too, although nothing in it
    // is removed.
    ASSERT_EQ(recovered.size(), 2);
    for (const QString &line : recovered)
        EXPECT_TRUE(line.contains(QStringLiteral("result=recovered")) && line.contains(QStringLiteral("candidates=0"))) << line.toStdString();
}

} // namespace
} // namespace zd
