// Several windows as real processes sharing the bus and the registry.
#include "services/windows/window_bus.h"
#include "services/windows/window_registry.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <vector>

using namespace zd;

// Runs in three steps: start every peer, wait until each reports ready, then release them
// together. Each window must hear all 3 * 200 = 600 messages, its own included.
TEST(WindowProcesses, ThreeWindowsBroadcastingTwoHundredEachDeliverEveryMessageOncePerListener) {
    constexpr int kWindows = 3;
    constexpr int kEach = 200;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<std::unique_ptr<QProcess>> peers;
    for (int w = 1; w <= kWindows; ++w) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::SeparateChannels);
        // The peer gets the shared folder, its window number, how many messages to send and how
        // many to expect in total.
        p->start(QStringLiteral(ZD_WINDOW_BUS_PEER),
                 {dir.path(), QString::number(w), QString::number(kEach), QString::number(kWindows * kEach)});
        ASSERT_TRUE(p->waitForStarted(10'000)) << p->errorString().toStdString();
        peers.push_back(std::move(p));
    }
    // No peer is released before all are ready; otherwise early messages could be sent before a
    // late window listens.
    for (auto &p : peers) {
        ASSERT_TRUE(p->waitForReadyRead(10'000)) << "a window never got ready";
        ASSERT_EQ(p->readLine().trimmed(), "ready");
    }
    for (auto &p : peers) {
        p->write("go\n");
        ASSERT_TRUE(p->waitForBytesWritten(5'000));
    }

    for (int w = 1; w <= kWindows; ++w) {
        QProcess &p = *peers[w - 1];
        ASSERT_TRUE(p.waitForFinished(60'000)) << "window " << w << " did not finish";
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
        QHash<QByteArray, int> seen;
        // Starts at -1 so that a peer which never prints its "heals" line fails the check too.
        int heals = -1;
        for (const QByteArray &line : lines) {
            if (line.startsWith("got "))
                ++seen[line.mid(4)];
            else if (line.startsWith("heals "))
                heals = line.mid(6).toInt();
        }
        EXPECT_EQ(heals, 0) << "window " << w << " found the file corrupt";
        int missing = 0, twice = 0;
        for (int from = 1; from <= kWindows; ++from)
            for (int i = 0; i < kEach; ++i) {
                // Both %1 are replaced by the sender, so message 5 of window 2 is looked up as "2
                // w2-5".
                const int n = seen.value(QStringLiteral("%1 w%1-%2").arg(from).arg(i).toUtf8());
                missing += n == 0;
                twice += n > 1;
            }
        EXPECT_EQ(missing, 0) << "window " << w << " missed messages";
        EXPECT_EQ(twice, 0) << "window " << w << " got messages twice";
        // Catches what the two counts cannot: a garbled or unknown message would add a key beyond
        // the expected 600.
        EXPECT_EQ(seen.size(), kWindows * kEach) << "window " << w;
    }

    QFile bus(dir.path() + "/window_messages.json");
    ASSERT_TRUE(bus.open(QIODevice::ReadOnly));
    // With exceptions turned off, broken text gives a value that is not an array, and the next
    // line reports it.
    const auto json = Json::parse(bus.readAll().toStdString(), nullptr, false);
    ASSERT_TRUE(json.is_array());
    EXPECT_EQ(json.size(), static_cast<std::size_t>(kWindows * kEach));
    std::int64_t previous = 0;
    for (const auto &m : json) {
        ASSERT_TRUE(WindowMessage::fromJson(m)) << m.dump();
        // Strictly greater, so even messages written within the same tick need different stamps.
        EXPECT_GT(m["timestamp"].get<std::int64_t>(), previous) << "stamps follow file order";
        previous = m["timestamp"].get<std::int64_t>();
    }

    // No registration was lost between the windows' changes.
    WindowRegistry registry(dir.path());
    for (int w = 1; w <= kWindows; ++w) {
        QStringList notes;
        // The peers registered their notes while the others did the same, so one overwritten
        // change would leave a window with fewer than 200.
        for (const auto &[note, window] : registry.readEntries())
            if (window == w)
                notes.append(note);
        EXPECT_EQ(notes.size(), kEach) << "window " << w;
    }
}
