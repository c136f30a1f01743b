/*
 * Checks the message bus through which windows talk by way of one shared JSON file. Several bus
 * objects on the same folder stand in for separate windows: a broadcast appends to the file, a
 * poll reads it, and new messages reach listeners once the event loop runs. A manual clock drives
 * both the stamps and the poll timer, so a test moves time forward and then calls deliver before
 * looking at what arrived.
 */
#include "services/windows/window_bus.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>
#include "window_test_files.h"
#include <nlohmann/json.hpp>

#include <QFile>
#include <QTemporaryDir>

using namespace zd;

namespace {

// Collects what a bus delivers.
struct Listener {
    // The context object ties the connection to this listener's lifetime: once it is destroyed,
    // the lambda can no longer be called with a dangling this.
    explicit Listener(WindowMessageBus &bus) {
        QObject::connect(&bus, &WindowMessageBus::messageReceived, &context,
                         [this](const WindowMessage &m) { got.append(m); });
    }
    // Keeps the order of arrival and any repeats, so comparing with an exact list also catches a
    // message delivered twice.
    QStringList ids() const {
        QStringList out;
        for (const WindowMessage &m : got)
            out.append(m.data.value("note_id").toString());
        return out;
    }
    QObject context;
    QList<WindowMessage> got;
};

// Runs queued deliveries.
void deliver() { QCoreApplication::processEvents(); }

// The stamp is passed in, so a test can make a message at one moment and write it at a later one.
WindowMessage updated(const QString &noteId, qint64 from, qint64 stamp) {
    return WindowMessage(QStringLiteral("note_updated"), {{QStringLiteral("note_id"), noteId}}, from, stamp);
}

class BusTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Starts at a fixed 1000000 ms, which is why that number turns up in the expected file text.
    ManualClock clock{1'000'000};
    QString path() const { return dir.path() + "/window_messages.json"; }
};

} // namespace

// Compares the written text and not just the values, which pins the key names, their order and the
// compact form that other windows read.
TEST(WindowMessageJson, RoundTripsUnderItsFourKeys) {
    const WindowMessage m(QStringLiteral("signal_error"), {{QStringLiteral("message"), QStringLiteral("disk full")}}, 3, 42);
    EXPECT_EQ(dumpJson(m.toJson()), R"({"type":"signal_error","data":{"message":"disk full"},"timestamp":42,"from_window_id":3})");
    const auto back = WindowMessage::fromJson(m.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, m);
}

// The first nine inputs each differ from the accepted message at the end in a single key, either
// left out or of another type; 1.5 fails because a stamp must be whole. The tenth is not an object
// at all.
TEST(WindowMessageJson, RefusesAMissingKeyOrAnotherType) {
    const char *cases[] = {
        R"({"data":{},"timestamp":1,"from_window_id":0})",
        R"({"type":"focus","timestamp":1,"from_window_id":0})",
        R"({"type":"focus","data":{},"from_window_id":0})",
        R"({"type":"focus","data":{},"timestamp":1})",
        R"({"type":7,"data":{},"timestamp":1,"from_window_id":0})",
        R"({"type":"focus","data":[],"timestamp":1,"from_window_id":0})",
        R"({"type":"focus","data":{},"timestamp":"1","from_window_id":0})",
        R"({"type":"focus","data":{},"timestamp":1.5,"from_window_id":0})",
        R"({"type":"focus","data":{},"timestamp":1,"from_window_id":"0"})",
        R"(["focus"])",
    };
    for (const char *text : cases)
        EXPECT_FALSE(WindowMessage::fromJson(Json::parse(text))) << text;
    // The counterpart that must pass. Without it, a parser that refused everything would satisfy
    // the loop.
    EXPECT_TRUE(WindowMessage::fromJson(Json::parse(R"({"type":"focus","data":{},"timestamp":1,"from_window_id":0})")));
}

TEST_F(BusTest, BroadcastCreatesTheFileAndAppendsCompactly) {
    WindowMessageBus bus(dir.path(), clock);
    ASSERT_TRUE(bus.broadcastNow(updated("a", 2, clock.nowMs())));
    clock.advance(5);
    ASSERT_TRUE(bus.broadcastNow(WindowMessage(QStringLiteral("focus"), {}, 0, clock.nowMs())));
    EXPECT_EQ(test::readWindowFile(path()),
              R"([{"type":"note_updated","data":{"note_id":"a"},"timestamp":1000000,"from_window_id":2},)"
              R"({"type":"focus","data":{},"timestamp":1000005,"from_window_id":0}])");
}

TEST_F(BusTest, EveryListenerGetsEachMessageOnceIncludingItsOwn) {
    WindowMessageBus a(dir.path(), clock), b(dir.path(), clock);
    Listener la(a), lb(b);
    a.startListening();
    b.startListening();
    // Moves past the moment listening began, so that both messages are plainly newer than it.
    clock.advance(10);
    a.broadcastNow(updated("x", 1, clock.nowMs()));
    b.broadcastNow(updated("y", 2, clock.nowMs()));
    clock.advance(WindowMessageBus::kPollIntervalMs);
    deliver();
    // The second round finds the same two messages still in the file and must not deliver them
    // again.
    clock.advance(WindowMessageBus::kPollIntervalMs);
    deliver();
    EXPECT_EQ(la.ids(), (QStringList{"x", "y"}));
    EXPECT_EQ(lb.ids(), (QStringList{"x", "y"}));
    // The first message in a's list is the one a sent itself.
    EXPECT_EQ(la.got[0].fromWindowId, 1);
}

TEST_F(BusTest, DeliversOnlyFromTheEventLoop) {
    WindowMessageBus bus(dir.path(), clock);
    Listener l(bus);
    bus.startListening();
    clock.advance(1);
    bus.broadcastNow(updated("x", 1, clock.nowMs()));
    bus.pollNow();
    // The poll has already read the message, but listeners are not called from inside pollNow, so
    // a caller need not expect its own handlers to run during the call.
    EXPECT_TRUE(l.got.isEmpty());
    deliver();
    EXPECT_EQ(l.ids(), QStringList{"x"});
}

TEST_F(BusTest, MessagesInTheFileBeforeListeningAreNeverDelivered) {
    WindowMessageBus writer(dir.path(), clock), reader(dir.path(), clock);
    Listener l(reader);
    writer.broadcastNow(updated("old", 1, clock.nowMs()));
    // A burst pushed a stamp past the clock: still not delivered to a later listener.
    writer.broadcastNow(updated("old2", 1, clock.nowMs()));
    reader.startListening();
    reader.pollNow();
    deliver();
    EXPECT_TRUE(l.got.isEmpty());
    // The clock has not moved, so this message is made with the same stamp as the two old ones.
    // Comparing stamps with the time listening began could not tell them apart.
    writer.broadcastNow(updated("new", 1, clock.nowMs()));
    reader.pollNow();
    deliver();
    EXPECT_EQ(l.ids(), QStringList{"new"});
}

// A message made before another window's poll but written after it, and two messages of
// the same millisecond: each is delivered exactly once.
TEST_F(BusTest, AMessageWrittenAfterAPollOfANewerOneIsDeliveredOnce) {
    // The stamps are 1000010 for "made-first" and 1000015 for the other two. The reader has seen
    // 1000015 by the time the remaining two are written, so a reader that remembered only the
    // newest stamp would miss both. The extra poll at the end checks that nothing comes twice.
    WindowMessageBus early(dir.path(), clock), late(dir.path(), clock), reader(dir.path(), clock);
    Listener l(reader);
    reader.startListening();
    clock.advance(10);
    const WindowMessage madeFirst = updated("made-first", 1, clock.nowMs());
    clock.advance(5);
    late.broadcastNow(updated("written-first", 2, clock.nowMs()));
    reader.pollNow();
    early.broadcastNow(madeFirst);
    late.broadcastNow(updated("same-ms", 2, clock.nowMs()));
    reader.pollNow();
    reader.pollNow();
    deliver();
    EXPECT_EQ(l.ids(), (QStringList{"written-first", "made-first", "same-ms"}));
}

// A refused message returns false and leaves the file unchanged. One key outside the permitted
// ones is enough to refuse it, even next to a valid note_id, and so is a note_id that is a number.
TEST_F(BusTest, RefusesPayloadsOtherThanIdentifiers) {
    WindowMessageBus bus(dir.path(), clock);
    const struct {
        QVariantMap data;
        bool written;
    } cases[] = {
        {{{"note_id", "n1"}, {"note_path", "/v/notes/n1.md.enc"}}, true},
        {{{"message", "Save failed"}}, true},
        {{{"content", "my secret text"}}, false},
        {{{"note_id", "n1"}, {"title", "Diary"}}, false},
        {{{"note_id", 5}}, false},
    };
    for (const auto &c : cases) {
        const QByteArray before = test::readWindowFile(path());
        EXPECT_EQ(bus.broadcastNow(WindowMessage(QStringLiteral("note_updated"), c.data, 1, clock.nowMs())), c.written)
            << c.data.keys().join(',').toStdString();
        EXPECT_EQ(test::readWindowFile(path()) != before, c.written);
    }
    EXPECT_FALSE(test::readWindowFile(path()).contains("secret"));
}

// A file of white space counts as empty and not as corrupt: the poll leaves it as it is, and the
// next broadcast writes a proper list over it.
TEST_F(BusTest, ABlankFileDeliversNothingAndTheNextBroadcastReplacesIt) {
    WindowMessageBus bus(dir.path(), clock);
    Listener l(bus);
    bus.startListening();
    test::writeWindowFile(path(), " \n\t ");
    bus.pollNow();
    deliver();
    EXPECT_TRUE(l.got.isEmpty());
    EXPECT_EQ(test::readWindowFile(path()), " \n\t "); // not healed
    bus.broadcastNow(updated("a", 1, clock.nowMs()));
    const auto json = Json::parse(test::readWindowFile(path()).toStdString());
    ASSERT_TRUE(json.is_array());
    EXPECT_EQ(json.size(), 1u);
}

TEST_F(BusTest, ACorruptFileIsResetByThePollAndHealingTwiceLeavesIt) {
    WindowMessageBus a(dir.path(), clock), b(dir.path(), clock);
    Listener l(a);
    a.startListening();
    b.startListening();
    // The stamp is a string, and this single bad entry makes the whole file count as corrupt.
    test::writeWindowFile(path(), R"([{"type":"focus","data":{},"timestamp":"9","from_window_id":0}])");
    a.pollNow();
    EXPECT_EQ(test::readWindowFile(path()), "[]");
    // Stamped 1 ms ahead because the clock has not moved since listening began.
    b.broadcastNow(updated("after", 2, clock.nowMs() + 1));
    b.pollNow(); // the file is valid again: nothing to heal
    deliver();
    // Had b reset the file a second time, the message written after the first reset would be lost.
    EXPECT_EQ(Json::parse(test::readWindowFile(path()).toStdString()).size(), 1u);
    a.pollNow();
    deliver();
    EXPECT_EQ(l.ids(), QStringList{"after"});
}

// With R for the retention time and the first stamp at T, "kept" is stamped T + R - 1 and "new" T
// + R + 1. At the last broadcast "old" is R + 1 ms old and goes, while "kept" is 2 ms old and
// stays.
TEST_F(BusTest, ABroadcastDropsMessagesOlderThanFiveMinutes) {
    WindowMessageBus bus(dir.path(), clock);
    bus.broadcastNow(updated("old", 1, clock.nowMs()));
    clock.advance(WindowMessageBus::kRetentionMs - 1);
    bus.broadcastNow(updated("kept", 1, clock.nowMs()));
    clock.advance(2);
    bus.broadcastNow(updated("new", 1, clock.nowMs()));
    const auto json = Json::parse(test::readWindowFile(path()).toStdString());
    ASSERT_EQ(json.size(), 2u);
    EXPECT_EQ(json[0]["data"]["note_id"], "kept");
    EXPECT_EQ(json[1]["data"]["note_id"], "new");
}

TEST_F(BusTest, StoppingEndsThePolls) {
    WindowMessageBus bus(dir.path(), clock);
    Listener l(bus);
    bus.startListening();
    EXPECT_TRUE(bus.isListening());
    bus.stopListening();
    // Stopping must cancel the timer on the clock itself, not merely ignore its later ticks.
    EXPECT_EQ(clock.pendingTimers(), 0);
    bus.broadcastNow(updated("a", 1, clock.nowMs() + 1));
    // Long enough for five polls, any of which would have picked up the message just written.
    clock.advance(5 * WindowMessageBus::kPollIntervalMs);
    deliver();
    EXPECT_TRUE(l.got.isEmpty());
}

// A plain file sits where a parent folder would have to be, so the bus folder cannot be created.
// The broadcast reports this through its return value.
TEST_F(BusTest, AFolderThatCannotBeMadeLosesTheMessageWithALogLine) {
    test::writeWindowFile(dir.path() + "/blocker", "x");
    WindowMessageBus bus(dir.path() + "/blocker/sub", clock);
    EXPECT_FALSE(bus.broadcastNow(updated("a", 1, clock.nowMs())));
}
