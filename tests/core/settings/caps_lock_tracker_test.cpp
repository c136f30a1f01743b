// The caps-lock state: host answers, stale and late answers, and learning from keys.
#include "core/settings/caps_lock_tracker.h"

#include <gtest/gtest.h>

#include <deque>

using namespace zd;

namespace {

// A system that answers when the test says so.
struct FakeSystem {
    // Questions not yet answered, oldest first. A test can leave several open to let answers
    // arrive late.
    std::deque<CapsLockTracker::Answer> pending;
    // The returned function keeps a pointer to this object, so the fake must outlive each tracker
    // that uses it; the tests declare it first for that reason.
    CapsLockTracker::Query query() {
        return [this](CapsLockTracker::Answer a) { pending.push_back(std::move(a)); };
    }
    // Answers the oldest open question, of which there must be one. The callback is taken out of
    // the queue before it runs, so a new question asked from inside it cannot disturb the removal.
    void answer(std::optional<bool> state) {
        auto a = std::move(pending.front());
        pending.pop_front();
        a(state);
    }
};

CapsKeyEvent key(const char *text, bool shift, CapsKeyEvent::Type type = CapsKeyEvent::Type::down) {
    return {type, false, QString::fromUtf8(text), shift};
}

CapsKeyEvent capsKey(CapsKeyEvent::Type type = CapsKeyEvent::Type::down) {
    return {type, true, QString(), false};
}

// With a host that answers, keys do not set the state themselves: a caps-lock press only asks
// again, and handleKeyEvent returns false because the change arrives later through the callback.
TEST(CapsLockTracker, HostAnswersSetTheStateAndOnlyTheLatestCounts) {
    FakeSystem system;
    CapsLockTracker tracker(system.query());
    int changes = 0;
    tracker.start([&] { ++changes; });
    EXPECT_FALSE(tracker.known());
    EXPECT_FALSE(tracker.isOn());
    EXPECT_FALSE(tracker.handleKeyEvent(capsKey())); // asks again
    // One question came from start and one from the key press. Only the second may still set the
    // state.
    ASSERT_EQ(system.pending.size(), 2u);
    system.answer(true); // the first, stale question
    EXPECT_FALSE(tracker.known());
    system.answer(true);
    EXPECT_TRUE(tracker.isOn());
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(tracker.handleKeyEvent(capsKey()));
    system.answer(true); // unchanged: no action
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(tracker.handleKeyEvent(capsKey()));
    system.answer(false);
    EXPECT_FALSE(tracker.isOn());
    EXPECT_EQ(changes, 2);
}

// An empty answer means the host cannot tell. The tracker then stops asking, and later events are
// judged from the typed letters alone.
TEST(CapsLockTracker, NoAnswerMeansKeysDecideFromThenOn) {
    FakeSystem system;
    CapsLockTracker tracker(system.query());
    tracker.start([] {});
    system.answer(std::nullopt);
    EXPECT_FALSE(tracker.maySystemBeAsked());
    EXPECT_FALSE(tracker.handleKeyEvent(capsKey())); // unknown state: nothing to flip
    EXPECT_TRUE(system.pending.empty());

    EXPECT_TRUE(tracker.handleKeyEvent(key("A", false))); // upper case without shift
    EXPECT_TRUE(tracker.isOn());
    EXPECT_FALSE(tracker.handleKeyEvent(key("B", false, CapsKeyEvent::Type::repeat)));
    EXPECT_TRUE(tracker.handleKeyEvent(capsKey())); // the key flips a known state
    EXPECT_FALSE(tracker.isOn());
    // Releasing the key must not flip the state again, or one full press would cancel itself.
    EXPECT_FALSE(tracker.handleKeyEvent(capsKey(CapsKeyEvent::Type::up)));
    EXPECT_TRUE(tracker.handleKeyEvent(key("a", true))); // lower case with shift
    EXPECT_TRUE(tracker.isOn());
    // Caps lock is on when the letter's case disagrees with shift: "a" with shift meant on, and an
    // upper-case "Ä" with shift means off. Letters beyond ASCII count too.
    EXPECT_TRUE(tracker.handleKeyEvent(key("Ä", true)));
    EXPECT_FALSE(tracker.isOn());
}

// None of these events tells anything: digits, Chinese characters and spaces have no case, two
// letters are not one key's text, and a release is not typing. The query answers at once with
// nothing, so keys alone could decide.
TEST(CapsLockTracker, KeysWithoutCaseOrOfOtherKindsChangeNothing) {
    CapsLockTracker tracker([](CapsLockTracker::Answer a) { a(std::nullopt); });
    tracker.start([] {});
    for (const CapsKeyEvent &e : {key("1", false), key("中", false), key("", false), key("ab", false),
                                  key("A", false, CapsKeyEvent::Type::up), key(" ", true)})
        EXPECT_FALSE(tracker.handleKeyEvent(e)) << e.text.toStdString();
    EXPECT_FALSE(tracker.known());
}

TEST(CapsLockTracker, AnswersAfterStopOrDestructionAreIgnored) {
    FakeSystem system;
    int changes = 0;
    {
        CapsLockTracker tracker(system.query());
        tracker.start([&] { ++changes; });
        tracker.stop();
        system.answer(true);
        EXPECT_FALSE(tracker.known());
        // Starting again asks a new question, which is still open when the tracker goes out of
        // scope.
        tracker.start([&] { ++changes; });
    }
    // The callback outlives its tracker, so it must notice that and neither touch the object nor
    // run the change action.
    system.answer(true); // the tracker is gone
    EXPECT_EQ(changes, 0);
}

TEST(CapsLockTracker, WithoutAHostTheChannelGivesNoAnswer) {
    CapsLockTracker tracker;
    tracker.start([] {});
    EXPECT_FALSE(tracker.maySystemBeAsked());
    EXPECT_FALSE(tracker.known());
}

} // namespace
